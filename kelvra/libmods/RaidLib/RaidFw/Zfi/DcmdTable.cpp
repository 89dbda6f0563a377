/*
 * Answers, from the opcode alone or with its mailbox, how a command is to be sent and treated:
 * data direction, transfer length, flag word, command type, the object it concerns and whether its
 * answer may be kept. Three families have their own lookups: the listed commands, searched in
 * sorted tables; a short private table, scanned in order; and the driver opcodes, handled in
 * switches. An opcode no table knows still gets an answer, a default direction or a marker value,
 * so callers have to test for the marker. The functions hold no state and send nothing.
 */
#include "DcmdTable.h"
#include "DcmdTableData.h"
#include "ZvLibCmd.h"

#include <algorithm>

namespace zfi {

namespace {

// Binary search, so each table passed in must be sorted by opcode in ascending order; an entry out
// of place may not be found. findLength and dcmdCommandType rely on the same order.
bool listed(const U32 *table, unsigned count, U32 opcode) { return std::binary_search(table, table + count, opcode); }

const OpcodeLength *findLength(const OpcodeLength *table, unsigned count, U32 opcode) {
    const OpcodeLength *end = table + count;
    const OpcodeLength *it =
        std::lower_bound(table, end, opcode, [](const OpcodeLength &e, U32 op) { return e.opcode < op; });
    return (it != end && it->opcode == opcode) ? it : nullptr;
}

// Puts the two direction bits at bits 3 and 4 of the base word. Base 0x0007 with a direction value
// of 2 gives 0x0017.
U16 flagWord(U16 base, U8 dir) { return static_cast<U16>(base | ((dir & 3u) << 3)); }

} // namespace

// The tables are tried in this order and the first match wins. An opcode in none of them counts as
// a read.
U8 dcmdDirection(U32 opcode) {
    using namespace tables;
    if (listed(dirNone, dirNoneCount, opcode))
        return ZFI_DIR_NONE;
    if (listed(dirWrite, dirWriteCount, opcode))
        return ZFI_DIR_WRITE;
    if (listed(dirBoth, dirBothCount, opcode))
        return ZFI_DIR_BOTH;
    return ZFI_DIR_READ;
}

// A fixed length overrides the caller's, a default length applies only when the caller passes 0,
// and a listed caller's length is used as it is, even 0. With a default of 64, a caller passing 0
// gets 64 and one passing 16 gets 16. DCMD_LENGTH_UNLISTED tells an unknown opcode apart from a
// real length of 0.
U32 dcmdDataLength(U32 opcode, U32 callerLength) {
    using namespace tables;
    if (const OpcodeLength *f = findLength(fixedLength, fixedLengthCount, opcode))
        return f->length;
    if (const OpcodeLength *d = findLength(defaultLength, defaultLengthCount, opcode))
        return callerLength != 0 ? callerLength : d->length;
    // The tables:: prefix is needed because the parameter callerLength hides the table of the same
    // name.
    if (listed(tables::callerLength, callerLengthCount, opcode))
        return callerLength;
    return DCMD_LENGTH_UNLISTED;
}

// Returns the index of the mailbox byte that holds the flag, or -1 if the opcode has none, so
// check the result before using it as an index.
int dcmdMboxFlagByte(U32 opcode) {
    using namespace tables;
    if (listed(mboxFlagByte0, mboxFlagByte0Count, opcode))
        return 0;
    if (listed(mboxFlagByte1, mboxFlagByte1Count, opcode))
        return 1;
    if (listed(mboxFlagByte2, mboxFlagByte2Count, opcode))
        return 2;
    if (listed(mboxFlagByte4, mboxFlagByte4Count, opcode))
        return 4;
    if (listed(mboxFlagByte5, mboxFlagByte5Count, opcode))
        return 5;
    return -1;
}

U8 dcmdCommandType(U32 opcode) {
    using namespace tables;
    const OpcodeType *end = commandType + commandTypeCount;
    const OpcodeType *it =
        std::lower_bound(commandType, end, opcode, [](const OpcodeType &e, U32 op) { return e.opcode < op; });
    return (it != end && it->opcode == opcode) ? it->type : static_cast<U8>(ZV_MAX_CMD_TYPE);
}

U16 dcmdFlagWord(U32 opcode) { return flagWord(0x0007, dcmdDirection(opcode)); }

// For these opcodes the mailbox decides whether the command merely reads. Other opcodes give
// false, so a new two-way command counts as changing something until a case is added here.
bool dcmdBothWaysOnlyReads(U32 opcode, const DCMD_MBOX &mbox) {
    switch (opcode) {
    case TZ_DCMD_CFG_AUTOCFG:
        return mbox.w[0] == 0 || mbox.w[0] == 3;
    case TZ_DCMD_CTRL_NVCACHE_ERASE:
        return mbox.b[0] == 1;
    default:
        return false;
    }
}

bool dcmdReadChanges(U32 opcode) { return opcode == TZ_DCMD_LD_COUNTERS_CLEAR; }

bool dcmdReadIsKept(U32 opcode) {
    switch (opcode) {
    case TZ_DCMD_CTRL_GET_INFO:
    case 0x010E8481:
    case TZ_DCMD_CTRL_PROPERTIES_GET:
    case TZ_DCMD_PD_GET_LIST:
    case TZ_DCMD_PD_LIST_QUERY:
    case TZ_DCMD_PD_GET_INFO:
    case TZ_DCMD_LD_GET_LIST:
    case TZ_DCMD_LD_GET_INFO:
    case TZ_DCMD_CFG_READ:
    case TZ_DCMD_ENCL_GET_LIST:
    case TZ_DCMD_CTRL_MFC_DEFAULTS_GET:
    case TZ_DCMD_CTRL_CC_SCHEDULE_GET_PROPERTIES:
    case TZ_DCMD_SAS_CONFIG_GET_PHY_CONNECTIONS:
        return true;
    default:
        // Opcodes whose absence is kept also have their reads kept, so they need listing only in
        // dcmdAbsenceIsKept. The reverse does not hold.
        return dcmdAbsenceIsKept(opcode);
    }
}

bool dcmdAbsenceIsKept(U32 opcode) {
    switch (opcode) {
    case TZ_DCMD_BBU_GET_STATUS:
    case TZ_DCMD_BBU_GET_CAPACITY_INFO:
    case TZ_DCMD_BBU_GET_DESIGN_INFO:
    case TZ_DCMD_BBU_PROPERTIES_GET:
    case TZ_DCMD_BBU_MODES_GET:
    case TZ_DCMD_BBU_VPD_GET:
        return true;
    default:
        return false;
    }
}

namespace {

struct PrivateEntry {
    U32 opcode;
    U8 dir;
    bool callerLength; // the caller's length travels, 0 included
    U32 length;
};

// Searched from the top, so the order is free, but of two entries with the same opcode only the
// first would be found.
const PrivateEntry privateTable[] = {
    {0x010DE100, ZFI_DIR_NONE, false, 0},   {0x010E0182, ZFI_DIR_WRITE, false, 8},
    {0x010E0382, ZFI_DIR_WRITE, false, 32}, {0x010E0383, ZFI_DIR_WRITE, false, 32},
    {0x010E0482, ZFI_DIR_WRITE, true, 0},   {0x010E8481, ZFI_DIR_READ, false, 24},
    {0x010E8482, ZFI_DIR_WRITE, false, 24}, {0x010E8483, ZFI_DIR_READ, false, 24},
    {0x010E8486, ZFI_DIR_WRITE, true, 0},   {0x010EE100, ZFI_DIR_READ, true, 0},
    {0x010EE101, ZFI_DIR_WRITE, true, 0},   {0x010EE300, ZFI_DIR_READ, true, 0},
    {0x01120600, ZFI_DIR_READ, true, 0},    {0x011E0401, ZFI_DIR_WRITE, false, 0},
    {0x011E0402, ZFI_DIR_WRITE, false, 0},  {0x0200E100, ZFI_DIR_NONE, false, 0},
    {0x0305E100, ZFI_DIR_NONE, false, 0},   {0x0C041000, ZFI_DIR_NONE, false, 0},
};

const PrivateEntry *findPrivate(U32 opcode) {
    for (const PrivateEntry &e : privateTable)
        if (e.opcode == opcode)
            return &e;
    return nullptr;
}

} // namespace

U8 dcmdPrivateDirection(U32 opcode) {
    const PrivateEntry *e = findPrivate(opcode);
    return e ? e->dir : static_cast<U8>(ZFI_DIR_READ);
}

U32 dcmdPrivateDataLength(U32 opcode, U32 callerLength) {
    const PrivateEntry *e = findPrivate(opcode);
    if (!e)
        return DCMD_LENGTH_UNLISTED;
    // An entry with a fixed length ignores the caller: 0x010E0182 gives 8 whatever was passed, and
    // 0x010DE100 gives 0. For 0x010E0482 the caller's length is returned.
    return e->callerLength ? callerLength : e->length;
}

U16 dcmdPrivateFlagWord(U32 opcode) { return flagWord(0x0001, dcmdPrivateDirection(opcode)); }

ReadObject dcmdObject(U32 opcode, const DCMD_MBOX &mbox, bool *declared) {
    using namespace tables;
    const OpcodeObject *found = nullptr;
    // The first pass looks for the exact opcode, the second for an entry covering a whole
    // function, matched on the upper 16 bits. 0x010E8481 is thus tried as itself, then as
    // 0x010E0000, and an exact entry wins wherever it stands in the table.
    for (unsigned pass = 0; pass < 2 && found == nullptr; ++pass)
        for (unsigned i = 0; i < objectsCount && found == nullptr; ++i)
            if (objects[i].function == (pass == 1) &&
                objects[i].opcode == (pass == 1 ? (opcode & 0xFFFF0000u) : opcode))
                found = &objects[i];
    if (declared != nullptr)
        *declared = found != nullptr;
    if (found == nullptr)
        return ReadObject::unnamed();
    ReadObject o;
    o.kind = found->kind;
    o.id = found->id;
    // Takes the object's id from the mailbox place the entry names; otherwise the table's own id
    // stands. For OBJECT_STATS an id is present only if byte 1 is 1, with the low byte first:
    // bytes 0x34, 0x12 give 0x1234. In other cases it means any id.
    switch (found->in) {
    case OBJECT_WORD0:
        o.id = mbox.s[0];
        break;
    case OBJECT_BYTE0:
        o.id = mbox.b[0];
        break;
    case OBJECT_STATS:
        o.id = mbox.b[1] == 1 ? static_cast<unsigned>(mbox.b[2] | mbox.b[3] << 8) : ReadObject::kAnyId;
        break;
    default:
        break;
    }
    return o;
}

std::vector<U32> dcmdKnownOpcodes() {
    using namespace tables;
#define TZ_DCMD_VALUE(name, value) value,
    std::vector<U32> out = {TZ_DCMD_CATALOGUE(TZ_DCMD_VALUE)};
#undef TZ_DCMD_VALUE
    const auto add = [&out](const U32 *t, unsigned n) { out.insert(out.end(), t, t + n); };
    add(dirNone, dirNoneCount);
    add(dirWrite, dirWriteCount);
    add(dirBoth, dirBothCount);
    add(tables::callerLength, callerLengthCount);
    add(mboxFlagByte0, mboxFlagByte0Count);
    add(mboxFlagByte1, mboxFlagByte1Count);
    add(mboxFlagByte2, mboxFlagByte2Count);
    add(mboxFlagByte4, mboxFlagByte4Count);
    add(mboxFlagByte5, mboxFlagByte5Count);
    for (unsigned i = 0; i < fixedLengthCount; ++i)
        out.push_back(fixedLength[i].opcode);
    for (unsigned i = 0; i < defaultLengthCount; ++i)
        out.push_back(defaultLength[i].opcode);
    for (unsigned i = 0; i < commandTypeCount; ++i)
        out.push_back(commandType[i].opcode);
    for (const PrivateEntry &e : privateTable)
        out.push_back(e.opcode);
    // The driver opcodes exist only in the switches below, not in a table, so one added there must
    // be added here by hand as well.
    for (U32 op : {0xF0010100u, 0xF0010200u, 0xF0010300u, 0xF0020100u, 0xF0020200u, 0xF0020300u, 0xF0020B00u,
                   0xF0020C00u, 0xF0040200u, 0xF0040500u})
        out.push_back(op);
    // Many opcodes occur in several tables. Sorting has to come first, since std::unique removes
    // only equal neighbours.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Unlike the two lookups above, an unknown driver opcode counts as moving no data rather than as a
// read.
U8 driverDirection(U32 opcode) {
    switch (opcode) {
    case 0xF0010100:
    case 0xF0010200:
    case 0xF0010300:
    case 0xF0020100:
    case 0xF0020300:
    case 0xF0040500:
        return ZFI_DIR_READ;
    case 0xF0020B00:
    case 0xF0020C00:
        return ZFI_DIR_BOTH;
    default:
        return ZFI_DIR_NONE;
    }
}

U32 driverDataLength(U32 opcode, U32 callerLength) {
    switch (opcode) {
    case 0xF0010100:
    case 0xF0010200:
        return 112;
    case 0xF0010300:
        return 1536;
    case 0xF0020100:
        return 0;
    case 0xF0020200:
    case 0xF0020300:
        return 4;
    case 0xF0020B00:
        return callerLength ? callerLength : 12;
    case 0xF0020C00:
        return callerLength ? callerLength : 20;
    case 0xF0040200:
        return 64;
    default:
        // Also reached by 0xF0040500, which has no case of its own. A caller that gives no length
        // gets 65535.
        return callerLength ? callerLength : 65535;
    }
}

} // namespace zfi
