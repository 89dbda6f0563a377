#pragma once
// Command packets of the PSoC bootloader, their response parsers and the
// packet checksums. A packet is 0x01, command or status, a 16-bit length N,
// N data bytes, a 16-bit checksum over everything before it, and 0x17.
// Builders write into a buffer of BTLDR_PACKET_MAX bytes and return the
// packet size and the size of the answer to read.
#include <cstdint>

#include "cybtldr_utils.h"

enum CyBtldr_ChecksumType { SUM_CHECKSUM = 0, CRC_CHECKSUM = 1 };

// Selects the checksum of every later packet (process-wide; additive at start).
void CyBtldr_SetCheckSumType(CyBtldr_ChecksumType type);
// Packet checksum of the current type: the two's complement of the byte
// total, or CRC-16/X.25 with its two bytes swapped.
uint16_t CyBtldr_ComputeChecksum16bit(const uint8_t *buf, uint32_t size);
// CRC-32C of the version-1 row commands.
uint32_t CyBtldr_ComputeChecksum32bit(const uint8_t *buf, uint32_t size);

int CyBtldr_CreateEnterBootLoaderCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize, const uint8_t *securityKey);
int CyBtldr_CreateEnterBootLoaderCmd_v1(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize, uint32_t productId);
int CyBtldr_CreateExitBootLoaderCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateSyncBootLoaderCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateProgramRowCmd(uint8_t arrayId, uint16_t rowNum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                                uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateEraseRowCmd(uint8_t arrayId, uint16_t rowNum, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateVerifyRowCmd(uint8_t arrayId, uint16_t rowNum, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateGetFlashSizeCmd(uint8_t arrayId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateSendDataCmd(const uint8_t *data, uint16_t size, uint8_t *cmdBuf, uint32_t *cmdSize,
                              uint32_t *resSize);
int CyBtldr_CreateVerifyChecksumCmd(uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateVerifyChecksumCmd_v1(uint8_t appId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateGetAppStatusCmd(uint8_t appId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateSetActiveAppCmd(uint8_t appId, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateProgramDataCmd(uint32_t address, uint32_t chksum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                                 uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateVerifyDataCmd(uint32_t address, uint32_t chksum, const uint8_t *data, uint16_t size, uint8_t *cmdBuf,
                                uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateEraseDataCmd(uint32_t address, uint8_t *cmdBuf, uint32_t *cmdSize, uint32_t *resSize);
int CyBtldr_CreateSetApplicationMetadataCmd(uint8_t appId, const uint8_t *metadata, uint8_t *cmdBuf, uint32_t *cmdSize,
                                            uint32_t *resSize);
int CyBtldr_CreateSetEncryptionInitialVectorCmd(const uint8_t *vector, uint16_t size, uint8_t *cmdBuf,
                                                uint32_t *cmdSize, uint32_t *resSize);

// Response parsers: `size` is what was received; the status byte is always
// handed back. Wrong size 3, a bootloader status 0x4000 | status, a bad
// frame 4. The response checksum is not compared here.
int CyBtldr_ParseDefaultCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *status);
int CyBtldr_ParseEnterBootLoaderCmdResult(const uint8_t *cmdBuf, uint32_t size, uint32_t *siliconId,
                                          uint8_t *siliconRev, uint32_t *blVersion, uint8_t *status);
int CyBtldr_ParseVerifyRowCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *checksum, uint8_t *status);
int CyBtldr_ParseVerifyChecksumCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *checksumValid, uint8_t *status);
int CyBtldr_ParseGetFlashSizeCmdResult(const uint8_t *cmdBuf, uint32_t size, uint16_t *startRow, uint16_t *endRow,
                                       uint8_t *status);
int CyBtldr_ParseGetAppStatusCmdResult(const uint8_t *cmdBuf, uint32_t size, uint8_t *isValid, uint8_t *isActive,
                                       uint8_t *status);
// The status of any response packet: 0 when it is whole (its own length
// fits `size`, end byte and checksum right), else 15.
int CyBtldr_TryParseParketStatus(const uint8_t *packet, int size, uint8_t *status);
