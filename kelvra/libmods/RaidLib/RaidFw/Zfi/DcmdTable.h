#pragma once
// What the firmware expects of each DCMD opcode: data direction, the data
// length that travels on the wire, and the mailbox byte that carries the
// extended virtual-drive count flag.
#include "TzDcmd.h"
#include "ZfiFrame.h"

namespace zfi {

struct OpcodeLength {
    U32 opcode;
    U32 length;
};

struct OpcodeType {
    U32 opcode;
    U8 type;
};

enum : U32 { DCMD_LENGTH_UNLISTED = 65535 };

// Direction of a DCMD (ZFI_DIR value); unlisted opcodes read.
U8 dcmdDirection(U32 opcode);
// Wire data length of a DCMD for the length the caller gave.
U32 dcmdDataLength(U32 opcode, U32 callerLength);
// Mailbox byte set to 1 for the opcode, or -1 when none is.
int dcmdMboxFlagByte(U32 opcode);
// Flag word of a DCMD: 0x0007 with the direction in bits 3-4.
U16 dcmdFlagWord(U32 opcode);
// Whether a DCMD that moves data both ways only reads in this mailbox form:
// the automatic-configuration record's current, mode-base and supported
// reads (word 0 is 0 or 3) and the flash-cache examine (byte 0 is 1).
bool dcmdBothWaysOnlyReads(U32 opcode, const DCMD_MBOX &mbox);
// Whether a DCMD of the read direction changes the controller: the virtual
// drives' counter clear, which no table lists.
bool dcmdReadChanges(U32 opcode);
// Firmware reads whose answer one command keeps until something may have
// changed the controller: the controller information and OEM record, the
// drive lists, a drive's or a virtual drive's information, the configuration
// record, the enclosure list, the manufacturing defaults, the consistency
// check schedule and the battery reads.
bool dcmdReadIsKept(U32 opcode);
// Kept reads whose refusal for hardware that is not present is kept as well:
// the battery reads.
bool dcmdAbsenceIsKept(U32 opcode);

// Library command type (ZV_CMD_TYPE) of the object a DCMD serves;
// ZV_MAX_CMD_TYPE for an unlisted opcode.
U8 dcmdCommandType(U32 opcode);

// Private variant: 32-bit addressing, its own direction and lengths.
U8 dcmdPrivateDirection(U32 opcode);
U32 dcmdPrivateDataLength(U32 opcode, U32 callerLength);
U16 dcmdPrivateFlagWord(U32 opcode);

// Driver requests that travel in DCMD frames.
U8 driverDirection(U32 opcode);
U32 driverDataLength(U32 opcode, U32 callerLength);

} // namespace zfi
