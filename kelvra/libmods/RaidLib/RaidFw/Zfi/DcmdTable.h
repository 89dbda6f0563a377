#pragma once
// What the firmware expects of each DCMD opcode: data direction, the data
// length that travels on the wire, and the mailbox byte that carries the
// extended virtual-drive count flag.
#include <vector>

#include "FailedReads.h"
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
// controller properties, the drive lists, the virtual-drive list, a drive's
// or a virtual drive's information, the configuration record, the enclosure
// list, the manufacturing defaults, the consistency check schedule, the PHY
// connections and the battery reads.
bool dcmdReadIsKept(U32 opcode);
// Kept reads whose refusal for hardware that is not present is kept as well:
// the battery reads.
bool dcmdAbsenceIsKept(U32 opcode);

// Library command type (ZV_CMD_TYPE) of the object a DCMD serves;
// ZV_MAX_CMD_TYPE for an unlisted opcode.
U8 dcmdCommandType(U32 opcode);

// Where a DCMD names the object it reads about.
enum ObjectIn : U8 {
    OBJECT_FIXED, // nowhere: the entry's object
    OBJECT_WORD0, // a device id in the mailbox's first 16 bits
    OBJECT_BYTE0, // a target id in the mailbox's first byte
    OBJECT_STATS, // the error statistics' mailbox: byte 1 kind 1, a device id in bytes 2-3; else any device
};

struct OpcodeObject {
    U32 opcode;    // the opcode, or with `function` the function 0xGGFF0000 it stands for whole
    bool function; // every opcode of that function
    ReadObject::Kind kind;
    unsigned id; // the record or list, or the fixed id
    ObjectIn in;
};

// The object a DCMD reads or writes: its opcode's entry of the object table,
// else its function's; the mailbox names the device or virtual drive.
// `declared`, when given, says whether the table has an entry for it (a read
// without one is of no object: everything rests on it).
ReadObject dcmdObject(U32 opcode, const DCMD_MBOX &mbox, bool *declared = nullptr);
// Every opcode the tool knows: the catalogue, the opcodes of the direction,
// length, mailbox-flag and command-type tables, of the private variant and
// of the driver requests.
std::vector<U32> dcmdKnownOpcodes();

// Private variant: 32-bit addressing, its own direction and lengths.
U8 dcmdPrivateDirection(U32 opcode);
U32 dcmdPrivateDataLength(U32 opcode, U32 callerLength);
U16 dcmdPrivateFlagWord(U32 opcode);

// Driver requests that travel in DCMD frames.
U8 driverDirection(U32 opcode);
U32 driverDataLength(U32 opcode, U32 callerLength);

} // namespace zfi
