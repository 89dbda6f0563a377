#pragma once
// Result codes and the transport record shared by the PSoC bootloader host.
#include <cstdint>

// Results of every host operation.
enum : int {
    BTLDR_OK = 0,
    BTLDR_ERR_FILE = 1,     // no image open, bad line start, memory
    BTLDR_ERR_EOF = 2,      // end of the image
    BTLDR_ERR_LENGTH = 3,   // response length, odd hex text, short line or header
    BTLDR_ERR_DATA = 4,     // response frame, row length mismatch
    BTLDR_ERR_CMD = 5,      // line does not start with ':'
    BTLDR_ERR_DEVICE = 6,   // silicon id or revision differs from the image
    BTLDR_ERR_VERSION = 7,  // unsupported bootloader version
    BTLDR_ERR_CHECKSUM = 8, // row or application checksum
    BTLDR_ERR_ARRAY = 9,    // flash array id 64 or more
    BTLDR_ERR_ROW = 10,     // row outside the array's range
    BTLDR_ERR_APP = 12,     // the application to change is the active one
    BTLDR_ERR_UNKNOWN = 15,
    BTLDR_ABORTED = 0xFF,
    BTLDR_ERR_TRANSPORT = 0x2000, // ORed with the transport's result
    BTLDR_ERR_STATUS = 0x4000,    // ORed with the bootloader's status byte
};

// Sizes of the host's buffers.
const uint32_t BTLDR_PACKET_MAX = 512; // command and response packets
const uint32_t BTLDR_LINE_MAX = 1536;  // one image line with its NUL
const uint32_t BTLDR_ROW_MAX = 768;    // hex bytes decoded from one line

// The channel to the chip, supplied and owned by the caller.
struct CyBtldr_CommunicationsData {
    int (*OpenConnection)(void);
    int (*CloseConnection)(void);
    int (*ReadData)(unsigned char *buffer, int count);
    int (*WriteData)(unsigned char *buffer, int count);
    unsigned int MaxTransferSize;
};
