// The controller's firmware log (log page 0) as firmware-style event
// records: reading and clearing the log, its sequence summary, the mapping
// of the IR firmware's log codes, the description texts and time stamps.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "ByteReader.h"
#include "zvcircularqueue.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

// These values pick the branch in describe and are also copied into each record's argType, so
// readers of the records see them. Renumbering one changes the output, and the gaps in the
// sequence are harmless.
enum : U8 {
    kArgNone = 0,
    kArgCdbSense = 1,
    kArgLd = 2,
    kArgLdLbaPdLba = 6,
    kArgLdProg = 7,
    kArgLdState = 8,
    kArgPd = 10,
    kArgPdLba = 12,
    kArgPdLbaLd = 13,
    kArgPdProg = 14,
    kArgPdState = 15,
    kArgPci = 16,
    kArgStr = 18,
    kArgLdProp = 21,
    kArgPdSpare = 22,
    kArgPdLbaLba = 26,
    kArgPortPhy = 27,
    kArgPdPathInfo = 34,
};

// One event code with its filter keys and its text. The text is a printf format, and its
// conversions must match, in number and type, what describe passes for argType; the compiler's
// check for this is switched off there. A kArgPdLba row, for example, needs one %s followed by one
// %lx.
struct EventRow {
    U32 code;
    // A bit mask: a row passes when it shares at least one bit with the filter. 0x42 passes a
    // filter of 0x02 as well as one of 0x40.
    U16 locale;
    // Signed, because the progress rows use -1. A filter class of 0 therefore drops progress
    // events and keeps everything else in the table.
    S8 eventClass;
    U8 argType;
    const char *text;
};

// The rows of the codes the firmware log produces.
const EventRow kRows[] = {
    {0, 0x20, 0, kArgPci, "Firmware initialization started (PCI ID %04x/%04x/%04x/%04x)"},
    {20, 0x20, 2, kArgNone, "Flash error"},
    {21, 0x20, 0, kArgStr, "Flashing image: %s"},
    {22, 0x20, 0, kArgNone, "Flash of new firmware image(s) complete"},
    {47, 0x01, 0, kArgLdLbaPdLba, "Background Initialization corrected medium error (%s at %lx, %s at %lx)"},
    {48, 0x01, 0, kArgLd, "Background Initialization completed on %s"},
    {50, 0x01, 3, kArgPdLbaLd,
     "Background Initialization detected uncorrectable multiple medium errors (%s at %lx on %s)"},
    {53, 0x01, 0, kArgLd, "Background Initialization started on %s"},
    {56, 0x01, 0, kArgLd, "Consistency Check aborted on %s"},
    {58, 0x01, 0, kArgLd, "Consistency Check done on %s"},
    {60, 0x01, 3, kArgPdLbaLd, "Consistency Check detected uncorrectable multiple medium errors (%s at %lx on %s)"},
    {61, 0x01, 2, kArgLd, "Consistency Check failed on %s"},
    {66, 0x01, 0, kArgLd, "Consistency Check started on %s"},
    {68, 0x01, 2, kArgLd, "Initialization failed on %s"},
    {70, 0x01, 0, kArgLd, "Fast initialization started on %s"},
    {72, 0x01, 0, kArgLd, "Initialization complete on %s"},
    {73, 0x01, 0, kArgLdProp, "%s Properties updated to %s"},
    {74, 0x01, 0, kArgLd, "Reconstruction complete on %s"},
    {80, 0x01, 0, kArgLd, "Reconstruction started on %s"},
    {81, 0x01, 0, kArgLdState, "State change on %s from %s to %s"},
    {91, 0x02, 0, kArgPd, "Inserted: %s"},
    {92, 0x02, 1, kArgPd, "%s is not supported"},
    {96, 0x02, 1, kArgPd, "Predictive failure: %s"},
    {100, 0x02, 0, kArgPd, "Rebuild complete on %s"},
    {102, 0x02, 2, kArgPd, "Rebuild failed on %s due to target drive error"},
    {105, 0x02, 0, kArgPd, "Rebuild started on %s"},
    {109, 0x02, 3, kArgPdLba, "Unrecoverable medium error during rebuild on %s at %lx"},
    {112, 0x02, 1, kArgPd, "Removed: %s"},
    {113, 0x02, 0, kArgCdbSense, "Unexpected sense: %s, CDB:%s, Sense:%s"},
    {114, 0x02, 0, kArgPdState, "State change on %s from %s to %s"},
    {135, 0x42, 0, kArgPdSpare, "Global Hot Spare created on %s (%s)"},
    {136, 0x42, 0, kArgPdSpare, "Global Hot Spare %s (%s) disabled"},
    {137, 0x42, 1, kArgPd, "Global Hot Spare %s does not cover all arrays"},
    {138, 0x41, 0, kArgLd, "Created %s"},
    {139, 0x41, 0, kArgLd, "Deleted %s"},
    {189, 0x06, 1, kArgPd, "SAS/SATA mixing not supported in enclosure; %s disabled"},
    {193, 0x02, 0, kArgPd, "PD too small to be used for auto-rebuild on %s"},
    {196, 0x02, 1, kArgPd, "Bad block table on %s is 80%% full"},
    {197, 0x02, 3, kArgPdLba, "Bad block table on %s is full; unable to log block %lx"},
    {219, 0x40, 0, kArgNone, "Foreign Configuration Imported"},
    {220, 0x40, 0, kArgNone, "Foreign Configuration Cleared"},
    {222, 0x20, 1, kArgNone, "NVRAM mismatch occurred"},
    {226, 0x02, 0, kArgPdLbaLba, "Bad block reassigned on %s at %lx to %lx"},
    {236, 0x02, 1, kArgPd, "%s is not a certified drive"},
    {245, 0x42, 0, kArgPd, "%s rebuild not possible as SAS/SATA is not supported in an array"},
    {288, 0x12, 0, kArgPdPathInfo, "Redundant path restored for %s"},
    {289, 0x12, 1, kArgPdPathInfo, "Redundant path broken for %s"},
    {299, 0x02, 0, kArgPd, "Microcode update started on %s"},
    {300, 0x02, 0, kArgPd, "Microcode update completed on %s"},
    // Codes of the driver's events.
    {52, 0x01, -1, kArgLdProg, "Background Initialization progress on %s is %s"},
    {65, 0x01, -1, kArgLdProg, "Consistency Check progress on %s is %s"},
    {77, 0x01, -1, kArgLdProg, "Reconstruction progress on %s is %s"},
    {103, 0x02, -1, kArgPdProg, "Rebuild progress on %s is %s"},
    {119, 0x10, 2, kArgNone, "SAS topology error: Loop detected"},
    {120, 0x10, 2, kArgNone, "SAS topology error: Unaddressable device"},
    {121, 0x10, 2, kArgNone, "SAS topology error: Multiple ports to the same SAS address"},
    {123, 0x10, 2, kArgNone, "SAS topology error: SMP timeout"},
    {124, 0x10, 2, kArgNone, "SAS topology error: Out of route entries"},
    {125, 0x10, 2, kArgNone, "SAS topology error: Index not found"},
    {126, 0x10, 2, kArgNone, "SAS topology error: SMP function failed"},
    {127, 0x10, 2, kArgNone, "SAS topology error: SMP CRC error"},
    {128, 0x10, 2, kArgNone, "SAS topology error: Multiple subtractive"},
    {129, 0x10, 2, kArgNone, "SAS topology error: Table to table"},
    {130, 0x10, 2, kArgNone, "SAS topology error: Multiple paths"},
    {164, 0x04, 0, kArgPd, "Enclosure (SES) discovered on %s"},
    {166, 0x04, 2, kArgPd, "Enclosure %s communication lost"},
    {223, 0x10, 1, kArgPortPhy, "SAS wide port %d lost link on PHY %d"},
    {224, 0x10, 0, kArgPortPhy, "SAS wide port %d restored link on PHY %d"},
    {0xFFFF, 0x20, 0, kArgNone, "Diagnostic trigger fired"},
};

// Scans from the top, since the rows are not in order of code: 52 comes after 300. The pointer is
// into a constant table and stays valid; null means the code has no row, and callers then report
// nothing.
const EventRow *rowOf(U32 code) {
    for (const EventRow &r : kRows)
        if (r.code == code)
            return &r;
    return nullptr;
}

// Per controller: the sequence number of the last log entry that refreshed the drive list.
U32 gFwLogMark[ZV_MAX_CONTROLLERS];

// Keeps the index inside the per-controller arrays for whatever id is passed. The top byte is
// dropped first, so 0x01000002 and 2 share one slot.
U32 markIndex(U32 ctrlId) { return (ctrlId & 0xFFFFFF) % ZV_MAX_CONTROLLERS; }

// Best effort: an unknown controller is ignored and a failed update is only logged, so callers
// carry on with the list as it stands.
void refreshDriveList(U32 ctrlId) {
    if (CZVCtrl *c = GetCtrl(ctrlId)) {
        const U32 st = UpdateCtrlCache(c);
        if (st != 0)
            DebugLog("UpdateCtrlCache failed, rval 0x%x\n", st);
    }
}

// A refresh once per log entry, however often the entry is mapped.
void gatedRefresh(U32 ctrlId, U32 seq) {
    // Zero stands for "no entry yet", so an entry whose sequence number is 0 refreshes each time
    // it is mapped.
    U32 &mark = gFwLogMark[markIndex(ctrlId)];
    if (mark != 0 && mark == seq)
        return;
    // Stored before the refresh, so a refresh that fails is not tried again for the same entry.
    mark = seq;
    refreshDriveList(ctrlId);
}

// An LBA as the texts' %lx prints it, capped at 32 bits.
unsigned long cap32(U64 lba) { return lba > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<unsigned long>(lba); }

// Target id 5 becomes "LD 05".
std::string ldText(const TZ_EVT_ARG_LD &ld) {
    char b[16];
    std::snprintf(b, sizeof b, "LD %02x", ld.targetId);
    return b;
}

std::string propText(const TZ_LD_PROPERTIES &p) {
    char b[64];
    std::snprintf(b, sizeof b, "[ID=%02x,cp=%02x,ap=%x,dc=%x,dbgi=%x]", p.ldRef.targetId, p.currentCachePolicy,
                  p.accessPolicy, p.diskCachePolicy, p.noBGI);
    return b;
}

// Puts a space before each byte, so 12 00 comes out as " 12 00"; that is why the sense text has no
// space after "CDB:". The four-byte buffer holds exactly the space, two digits and the terminator.
std::string bytesText(const U8 *p, U32 n) {
    std::string s;
    char b[4];
    for (U32 i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, " %02x", p[i]);
        s += b;
    }
    return s;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The row's text with the record's arguments; nothing for a kind without a layout.
void describe(char *out, size_t size, const EventRow &row, const TZ_EVT_DETAIL &d) {
    DebugLog("GenerateDescStr : Entry argType = %d\n", row.argType);
    const auto &a = d.args;
    // The StrArg functions write up to 32 bytes and take no size, so these buffers must not be
    // made smaller.
    char pd[32], pd2[32], s1[32], s2[32];
    switch (row.argType) {
    case kArgNone:
        // The text is used as a format with no arguments, so a kArgNone row must not contain a
        // conversion.
        std::snprintf(out, size, row.text);
        break;
    case kArgPci:
        std::snprintf(out, size, row.text, a.pci.deviceId, a.pci.vendorId, a.pci.subDeviceId, a.pci.subVendorId);
        break;
    case kArgStr: {
        // One byte longer than the field and zeroed, so the name is terminated even when it fills
        // all 20 bytes.
        char str[21] = {};
        std::memcpy(str, a.str, 20);
        std::snprintf(out, size, row.text, str);
        break;
    }
    case kArgCdbSense:
        StrArgPd(a.cdbSense.pd.w, pd);
        // The lengths come from the record, so they are capped at 16 and 64 bytes before printing.
        // The temporary strings live until the end of this statement, which is long enough for
        // snprintf to read them.
        std::snprintf(out, size, row.text, pd,
                      bytesText(a.cdbSense.cdb, a.cdbSense.cdbLength > 16 ? 16 : a.cdbSense.cdbLength).c_str(),
                      bytesText(a.cdbSense.sense, a.cdbSense.senseLength > 64 ? 64 : a.cdbSense.senseLength).c_str());
        break;
    case kArgLd:
        std::snprintf(out, size, row.text, ldText(a.ld).c_str());
        break;
    case kArgLdLbaPdLba:
        StrArgPd(a.ldLbaPdLba.pd.w, pd);
        std::snprintf(out, size, row.text, ldText(a.ldLbaPdLba.ld).c_str(), cap32(a.ldLbaPdLba.ldLba), pd,
                      cap32(a.ldLbaPdLba.pdLba));
        break;
    case kArgLdProg:
        StrArgProg(a.ldProg.prog.w, s1);
        std::snprintf(out, size, row.text, ldText(a.ldProg.ld).c_str(), s1);
        break;
    case kArgPdProg:
        StrArgPd(a.pdProg.pd.w, pd);
        StrArgProg(a.pdProg.prog.w, s1);
        std::snprintf(out, size, row.text, pd, s1);
        break;
    case kArgPortPhy:
        std::snprintf(out, size, row.text, a.portPhy.port, a.portPhy.phy);
        break;
    case kArgLdState:
        StrArgLdState(static_cast<U16>(a.ldState.prevState), s1);
        StrArgLdState(static_cast<U16>(a.ldState.newState), s2);
        std::snprintf(out, size, row.text, ldText(a.ldState.ld).c_str(), s1, s2);
        break;
    case kArgPd:
        StrArgPd(a.pd.w, pd);
        std::snprintf(out, size, row.text, pd);
        break;
    case kArgPdLba:
        StrArgPd(a.pdLba.pd.w, pd);
        std::snprintf(out, size, row.text, pd, cap32(a.pdLba.lba));
        break;
    case kArgPdLbaLd:
        StrArgPd(a.pdLbaLd.pd.w, pd);
        std::snprintf(out, size, row.text, pd, cap32(a.pdLbaLd.lba), ldText(a.pdLbaLd.ld).c_str());
        break;
    case kArgPdState:
        StrArgPd(a.pdState.pd.w, pd);
        StrArgPdState(static_cast<U16>(a.pdState.prevState), s1);
        StrArgPdState(static_cast<U16>(a.pdState.newState), s2);
        std::snprintf(out, size, row.text, pd, s1, s2);
        break;
    case kArgLdProp:
        std::snprintf(out, size, row.text, ldText(a.ldProp.ld).c_str(), propText(a.ldProp.prevProp).c_str(),
                      propText(a.ldProp.newProp).c_str());
        break;
    case kArgPdSpare:
        StrArgPd(a.pdSpare.pd.w, pd);
        // The second %s of the spare rows takes this constant, as nothing in the record is
        // consulted for it.
        std::snprintf(out, size, row.text, pd, "global");
        break;
    case kArgPdLbaLba:
        StrArgPd(a.pdLbaLba.pd.w, pd);
        std::snprintf(out, size, row.text, pd, cap32(a.pdLbaLba.pdLba1), cap32(a.pdLbaLba.pdLba2));
        break;
    case kArgPdPathInfo: {
        // The row has a single %s, so path number, drive and SAS address are first joined into one
        // string and then put into the row's text.
        StrArgPd(a.pdPathInfo.pd.w, pd2);
        char path[96];
        std::snprintf(path, sizeof path, "Path: %d (PD: %s SasAddr: %" PRIx64 ")", static_cast<int>(a.pdPathInfo.path),
                      pd2, static_cast<uint64_t>(a.pdPathInfo.sasAddr));
        std::snprintf(out, size, row.text, path);
        break;
    }
    default:
        // Leaves `out` untouched. Both callers pass a zeroed buffer, so such a record gets an
        // empty description.
        return;
    }
    DebugLog("GenerateDescStr : Exit str = %s\n", out);
}
#pragma GCC diagnostic pop

// Drive arguments that name no drive are written with 0xFFFF, 0xFF and 0xFF through this same
// helper.
void setPd(TZ_EVT_ARG_PD &pd, U16 deviceId, U8 enclIndex, U8 slot) {
    pd.deviceId = deviceId;
    pd.enclIndex = enclIndex;
    pd.slotNumber = slot;
}

// The live record of a target id through its first path, else through its second.
std::optional<ZV_IR_PD_INFO_T> livePath(const CZVIRPDInfo *list, U16 target, bool *second) {
    *second = false;
    // Held over both searches, so they see one state of the list. The result is a copy made before
    // the access ends, so the caller may keep it when the list changes.
    ReadAccess read;
    if (std::optional<ZV_IR_PD_INFO_T> r = GetPdInfoByTargetId(list, target))
        return r;
    // A target of 0xFFFF is kept out of this search, because it would match any record whose
    // partnerTargetId holds 0xFFFF. The limit of 256 bounds the walk even if m_count is larger.
    for (U32 i = 0; i < list->m_count && i < 256 && target != 0xFFFF; ++i)
        if (list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].partnerTargetId == target) {
            *second = true;
            return list->m_pdInfo[i];
        }
    return std::nullopt;
}

// The volume's target id for a volume handle (0 when it does not map).
void ldFromHandle(U32 ctrlId, U16 handle, TZ_EVT_ARG_LD &ld) {
    U8 target = 0;
    // On failure ld is left as it was, so the 0 for an unmapped handle comes from the record
    // having been cleared beforehand. Calling this on a record already in use would leave an old
    // target id there.
    if (handle != 0 && VolumeHandleToTarget(ctrlId, handle, &target) == 0)
        ld.targetId = target;
}

// Translates the firmware's volume state into the index StrArgLdState prints. 4 becomes 2, shown
// as "DEGRADED(2)", 5 becomes 3, shown as "OPTIMAL(3)", and every other value becomes 0, shown as
// "OFFLINE(0)".
U8 ldState(U8 volumeState) {
    switch (volumeState) {
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return 0;
    }
}

struct LogMap {
    // Used for lookups in the live lists, which refreshes during the walk can change.
    U32 ctrlId;
    // A copy of the drive list taken before the walk. Fillers that search it see the drives as
    // they were then, even if an earlier entry has refreshed the live list meanwhile.
    const CZVIRPDInfo *snapshot;
};

// One firmware log entry being mapped: its LogData (from byte 0x14) and the
// record it fills.
struct LogEntry {
    // The members up to d are references or a bare pointer, so a LogEntry must not outlive the
    // mapEntry call that builds it.
    const LogMap &m;
    const U8 *entry;
    TZ_EVT_DETAIL &d;
    ByteReader e;
    U32 logCode;
    // The offsets given to the readers below count from here, so u16(8) reads entry byte 0x1C.
    // With entries of 48 bytes that leaves offsets 0 to 27.
    static constexpr size_t kLogData = 0x14;
    U8 u8(size_t o) const { return e.u8(kLogData + o); }
    U16 u16(size_t o) const { return e.le16(kLogData + o); }
    U64 u64(size_t o) const { return e.le64(kLogData + o); }
    // The logical-drive argument from the volume handle at LogData offset o.
    void ld(size_t o, TZ_EVT_ARG_LD &out) const { ldFromHandle(m.ctrlId, u16(o), out); }
    // The drive argument from the firmware's drive reference at offset o.
    void pd(size_t o, TZ_EVT_ARG_PD &out) const { FillDeviceAddress(m.ctrlId, entry + kLogData + o, out); }
};

// The argument fillers of the mapping table; false: the entry is not reported.
bool fillNone(const LogEntry &) { return true; }

bool fillBoot(const LogEntry &x) {
    auto &a = x.d.args;
    a.pci.vendorId = x.u16(8);
    a.pci.deviceId = x.u16(10);
    a.pci.subVendorId = x.u16(12);
    a.pci.subDeviceId = x.u16(14);
    // Marks the boot entry as handled without refreshing the drive list, so a gated refresh for
    // this same sequence number does nothing.
    gFwLogMark[markIndex(x.m.ctrlId)] = x.d.seqNum;
    return true;
}

bool fillFlashImage(const LogEntry &x) {
    // Offset 8 plus 20 bytes ends exactly at the last byte of the 48-byte entry; a longer copy
    // would read into the next one.
    std::memcpy(x.d.args.str, x.entry + LogEntry::kLogData + 8, 20);
    return true;
}

bool fillBgiCorrected(const LogEntry &x) {
    auto &a = x.d.args;
    x.ld(24, a.ldLbaPdLba.ld);
    a.ldLbaPdLba.ldLba = x.u64(8);
    // The entry names the drive by enclosure index and slot only, so the device id is looked up in
    // the snapshot. It stays 0 when no drive sits in that place.
    U16 id = 0;
    for (U32 i = 0; i < x.m.snapshot->m_count && i < 256; ++i) {
        const ZV_IR_PD_INFO_T &r = x.m.snapshot->m_pdInfo[i];
        // Records with a deviceHandle of 0xFFFF are passed over, as in the other walks of the
        // current list.
        if (r.deviceHandle != 0xFFFF && r.enclIndex == x.u8(26) && r.slotNumber == x.u8(27)) {
            id = r.deviceId;
            break;
        }
    }
    setPd(a.ldLbaPdLba.pd, id, x.u8(26), x.u8(27));
    return true;
}

bool fillBgiDoubleErrors(const LogEntry &x) {
    auto &a = x.d.args;
    a.pdLbaLd.lba = x.u64(8);
    setPd(a.pdLbaLd.pd, x.u16(16), x.u8(18), x.u8(19)); // the handle's target id is the handle
    // The volume handle lies behind the drive here; the consistency check variant has it at offset
    // 16.
    x.ld(20, a.pdLbaLd.ld);
    return true;
}

// For entries that carry the volume handle at LogData offset 8. fillLd16 does the same for those
// that carry it at 16, and a rule has to name the one that fits its log code.
bool fillLd8(const LogEntry &x) {
    x.ld(8, x.d.args.ld);
    return true;
}

bool fillLd16(const LogEntry &x) {
    x.ld(16, x.d.args.ld);
    return true;
}

bool fillLdProp(const LogEntry &x) {
    auto &a = x.d.args;
    x.ld(8, a.ldProp.ld);
    // Only the disk cache policy is in the entry. The other properties in the text print as zero,
    // because the record was cleared before it was filled.
    a.ldProp.prevProp.diskCachePolicy = x.u8(12);
    a.ldProp.newProp.diskCachePolicy = x.u8(13);
    return true;
}

bool fillLdState(const LogEntry &x) {
    auto &a = x.d.args;
    x.ld(8, a.ldState.ld);
    // The previous state is at offset 12 and the new one at 16, each reduced to the three values
    // ldState can give.
    a.ldState.prevState = ldState(x.u8(12));
    a.ldState.newState = ldState(x.u8(16));
    return true;
}

// Takes the four-byte drive reference at offset 8 and resolves it against the live list, not the
// snapshot.
bool fillPd8(const LogEntry &x) {
    x.pd(8, x.d.args.pd);
    return true;
}

bool fillPdState(const LogEntry &x) {
    // Comes first for two reasons: the drive is looked up in the live list further down, and an
    // entry that is dropped by the next test still refreshes that list.
    gatedRefresh(x.m.ctrlId, x.d.seqNum);
    if (x.e.le32(LogEntry::kLogData + 16) == 1)
        return false; // the firmware's missing state
    auto &a = x.d.args;
    x.pd(8, a.pdState.pd);
    a.pdState.prevState = MapPdState(x.u8(12), 0, 0);
    a.pdState.newState = MapPdState(x.u8(16), 0, 0);
    return true;
}

// Just the drive is filled in. The refresh for these entries follows in MapFirmwareLog, after the
// text has been made.
bool fillPdSpare(const LogEntry &x) {
    x.pd(8, x.d.args.pdSpare.pd);
    return true;
}

bool fillLdCreated(const LogEntry &x) {
    // Done before the volume handle is resolved, whereas a deleted volume is resolved first and
    // refreshed afterwards in MapFirmwareLog.
    gatedRefresh(x.m.ctrlId, x.d.seqNum);
    x.ld(8, x.d.args.ld);
    return true;
}

bool fillBadBlockRemapped(const LogEntry &x) {
    auto &a = x.d.args;
    a.pdLbaLba.pdLba1 = x.u64(8);
    a.pdLbaLba.pdLba2 = x.u64(16);
    // The four-byte drive reference takes up the last bytes of the entry, behind the old and the
    // new block address.
    x.pd(24, a.pdLbaLba.pd);
    return true;
}

// Rebuilds a CDB and sense data from the four bytes the entry holds. With 28 03 11 00 at offsets
// 12 to 15, the CDB begins with 28 and the sense data has 70 at byte 0, 03 at byte 2, 11 at byte
// 12 and 00 at byte 13. All other bytes stay zero.
bool fillSense(const LogEntry &x) {
    auto &a = x.d.args;
    x.pd(8, a.cdbSense.pd);
    // Full lengths are set although few bytes are filled, so the zero bytes appear in the text
    // too.
    a.cdbSense.cdbLength = 16;
    a.cdbSense.senseLength = 64;
    a.cdbSense.cdb[0] = x.u8(12);
    a.cdbSense.sense[0] = 0x70;
    // In fixed format sense data the key is the low four bits of byte 2, so the upper bits are
    // masked off.
    a.cdbSense.sense[2] = x.u8(13) & 0x0F;
    a.cdbSense.sense[12] = x.u8(14);
    a.cdbSense.sense[13] = x.u8(15);
    return true;
}

bool fillBbmFull(const LogEntry &x) {
    auto &a = x.d.args;
    a.pdLba.lba = x.u64(8);
    x.pd(24, a.pdLba.pd);
    return true;
}

bool fillRebuildMediumError(const LogEntry &x) {
    auto &a = x.d.args;
    a.pdLba.lba = x.u64(8);
    U16 id = 0;
    // Searches the live list by the first path's target id only. Without a match the id stays 0,
    // while enclosure and slot still come from the entry.
    if (CZVCtrl *c = GetCtrl(x.m.ctrlId))
        if (const std::optional<ZV_IR_PD_INFO_T> r = GetPdInfoByTargetId(&c->m_irPdInfo, x.u16(16)))
            id = r->deviceId;
    setPd(a.pdLba.pd, id, GetPDEnclIndexByFWEnclIndex(x.m.ctrlId, x.u8(18)), x.u8(19));
    return true;
}

bool fillForeignRefresh(const LogEntry &x) {
    // Not gated by sequence number: each time such an entry is mapped, the list is refreshed
    // again.
    refreshDriveList(x.m.ctrlId);
    return true;
}

bool fillPathInfo(const LogEntry &x) {
    auto &a = x.d.args;
    const U16 target = x.u16(8);
    for (U32 i = 0; i < x.m.snapshot->m_count && i < 256; ++i) {
        const ZV_IR_PD_INFO_T &r = x.m.snapshot->m_pdInfo[i];
        // Skips a record when neither of its paths has the target. A target of 0xFFFF is compared
        // with the first path alone, as in livePath.
        if (r.deviceHandle == 0xFFFF || (r.targetId != target && (target == 0xFFFF || r.partnerTargetId != target)))
            continue;
        // For a record with targetId 9 and partnerTargetId 12, a target of 12 gives path 1 and
        // sasAddr2, and a target of 9 gives path 0 and sasAddr. Without any match, device id, path
        // and address remain zero.
        const bool second = r.targetId != target;
        a.pdPathInfo.pd.deviceId = r.deviceId;
        a.pdPathInfo.path = second ? 1 : 0;
        a.pdPathInfo.sasAddr = second ? r.sasAddr2 : r.sasAddr;
        break;
    }
    a.pdPathInfo.pd.enclIndex = GetPDEnclIndexByFWEnclIndex(x.m.ctrlId, x.u8(10));
    a.pdPathInfo.pd.slotNumber = x.u8(11);
    // Refreshes the live list once the argument is complete; the snapshot searched above is not
    // affected.
    refreshDriveList(x.m.ctrlId);
    return true;
}

bool fillCcDoubleErrors(const LogEntry &x) {
    auto &a = x.d.args;
    a.pdLbaLd.lba = x.u64(8);
    x.ld(16, a.pdLbaLd.ld);
    // No drive is taken from this entry, so the text shows "PD ffff(e255/s255)".
    setPd(a.pdLbaLd.pd, 0xFFFF, 0xFF, 0xFF);
    return true;
}

// Firmware log code, the event code it becomes, and the filler of its arguments.
struct LogRule {
    // More than one log code may lead to the same event: 49 and 52 both become 66. A log code
    // itself should appear once, as the first match ends the search.
    U32 logCode;
    U32 code;
    bool (*fill)(const LogEntry &);
};

// Each event code used here must have a row in kRows. Without one rowOf returns null and the entry
// is dropped, with no log line to show for it.
const LogRule kLogRules[] = {
    {1, 0, fillBoot},
    {2, 20, fillNone},
    {3, 21, fillFlashImage},
    {4, 22, fillNone},
    {5, 47, fillBgiCorrected},
    {7, 50, fillBgiDoubleErrors},
    {8, 68, fillLd8},
    {9, 70, fillLd8},
    {10, 72, fillLd8},
    {11, 73, fillLdProp},
    {12, 81, fillLdState},
    {13, 92, fillPd8},
    {14, 96, fillPd8},
    {15, 100, fillPd8},
    {17, 102, fillPd8},
    {19, 105, fillPd8},
    {21, 114, fillPdState},
    {22, 135, fillPdSpare},
    {23, 136, fillPdSpare},
    {24, 137, fillPd8},
    {25, 138, fillLdCreated},
    {26, 139, fillLd8},
    {27, 189, fillPd8},
    {28, 196, fillPd8},
    {30, 222, fillNone},
    {31, 226, fillBadBlockRemapped},
    {32, 193, fillPd8},
    {33, 245, fillPd8},
    {34, 113, fillSense},
    {35, 197, fillBbmFull},
    {36, 91, fillPd8},
    {37, 112, fillPd8},
    {39, 109, fillRebuildMediumError},
    {41, 219, fillForeignRefresh},
    {42, 220, fillForeignRefresh},
    {43, 289, fillPathInfo},
    {44, 288, fillPathInfo},
    {47, 53, fillLd16},
    {48, 48, fillLd8},
    {49, 66, fillLd16},
    {50, 58, fillLd8},
    {51, 60, fillCcDoubleErrors},
    {52, 66, fillLd16},
    {53, 58, fillLd8},
    {54, 60, fillCcDoubleErrors},
    {55, 56, fillLd16},
    {57, 61, fillLd16},
    {59, 236, fillPd8},
    {61, 80, fillLd8},
    {62, 74, fillLd8},
    {93, 299, fillPd8},
    {94, 300, fillPd8},
};

// Maps one log entry into `d` (seqNum and timeStamp set); the row, or none when not reported.
const EventRow *mapEntry(const LogMap &m, const U8 *entry, TZ_EVT_DETAIL &d) {
    // The reader is bound to a single entry of 48 bytes, and the log code is the first word of its
    // LogData.
    const ByteReader e(entry, 48);
    const LogEntry x{m, entry, d, e, e.le32(LogEntry::kLogData)};
    for (const LogRule &rule : kLogRules) {
        if (rule.logCode != x.logCode)
            continue;
        // Runs before the caller applies its filter, so the refreshes made inside the fillers
        // happen even for events the caller did not ask for.
        if (!rule.fill(x))
            return nullptr;
        d.code = rule.code;
        return rowOf(rule.code);
    }
    DebugLog("MapFirmwareLog : Event not mapped; pLogDetail->EventCode = 0x%x\n", x.logCode);
    return nullptr;
}

} // namespace

// Unpacks the device id from the low 16 bits, then the enclosure index, then the slot from the top
// byte. 0x03010008 gives "PD 08(e1/s3)". `out` must have room for 32 bytes.
void StrArgPd(U32 pd, char *out) {
    std::snprintf(out, 32, "PD %02x(e%u/s%u)", pd & 0xFFFF, (pd >> 16) & 0xFF, (pd >> 24) & 0xFF);
}

void StrArgLdState(U16 state, char *out) {
    static const char *const kNames[] = {"OFFLINE(%x)", "PARTIALLY DEGRADED(%x)", "DEGRADED(%x)", "OPTIMAL(%x)"};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The state is the index into kNames, so the order of the names matters. A value of 4 or more
    // prints as UNKNOWN with its number, and the array is not touched.
    std::snprintf(out, 32, state < 4 ? kNames[state] : "UNKNOWN(%x)", state);
#pragma GCC diagnostic pop
}

// The number in brackets is hexadecimal while the cases here are decimal, so state 24 prints as
// "ONLINE(18)" and state 16 as "OFFLINE(10)".
void StrArgPdState(U16 state, char *out) {
    const char *name = "UNKNOWN(%x)";
    switch (state) {
    case 0:
        name = "UNCONFIGURED_GOOD(%x)";
        break;
    case 1:
        name = "UNCONFIGURED_BAD(%x)";
        break;
    case 2:
        name = "HOT SPARE(%x)";
        break;
    case 16:
        name = "OFFLINE(%x)";
        break;
    case 17:
        name = "FAILED(%x)";
        break;
    case 20:
        name = "REBUILD(%x)";
        break;
    case 24:
        name = "ONLINE(%x)";
        break;
    default:
        break;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, 32, name, state);
#pragma GCC diagnostic pop
}

// The low half is a fraction of 65535 and the high half the elapsed seconds. For 0x000C7FFF, 32767
// * 10000 / 65535 is 4999, which prints as "49.99%(12s)". The largest product, 655350000, still
// fits in 32 bits.
void StrArgProg(U32 progress, char *out) {
    const U32 h = ((progress & 0xFFFF) * 10000u) / 65535u;
    std::snprintf(out, 32, "%u.%02u%%(%us)", h / 100, h % 100, progress >> 16);
}

U64 getLocalTime(U64 t) {
    const time_t now = static_cast<time_t>(t);
    struct tm parts;
    localtime_r(&now, &parts);
    // tzset has to run before `timezone` is read below, since localtime_r is not bound to set that
    // variable.
    tzset();
    // `timezone` counts seconds west of UTC, so it is subtracted. One hour east it is -3600, which
    // adds 3600, and daylight saving adds another 3600. Signed arithmetic keeps the negative
    // offset correct.
    int64_t local = static_cast<int64_t>(t) - static_cast<int64_t>(timezone);
    if (parts.tm_isdst > 0)
        local += 3600;
    DebugLog("getLocalTime: utc %llu, timezone %ld, dst %d\n", static_cast<unsigned long long>(t),
             static_cast<long>(timezone), parts.tm_isdst);
    return static_cast<U64>(local);
}

U32 GetCurrentTimeStamp() {
    // Subtracts the same base as GetFwEventTime does for wall-clock times, so the stamps of driver
    // events and of such log entries can be compared.
    return static_cast<U32>(getLocalTime(static_cast<U64>(std::time(nullptr))) - 946684800ull);
}

U32 GetFwEventTime(U64 ts) {
    // Anything in the upper half means the value is taken as milliseconds of wall-clock time and
    // is converted to local seconds.
    if (ts >> 32)
        return static_cast<U32>(getLocalTime(ts / 1000) - 946684800ull);
    // A smaller value is kept and flagged by setting its top byte: 5000 becomes 0xFF001388. Zero
    // stays zero and is not flagged.
    return ts ? static_cast<U32>(ts) | 0xFF000000u : 0;
}

// Confirms an index rather than translating it: the result is the given index when a record that
// is its own enclosure carries it, and 0 otherwise or for an unknown controller.
U16 GetPDEnclIndexByFWEnclIndex(U32 ctrlId, U16 fwEnclIndex) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return 0;
    ReadAccess read;
    for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256; ++i) {
        const ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
        if (r.deviceHandle != 0xFFFF && r.deviceId == r.enclDeviceId && r.enclIndex == fwEnclIndex)
            return r.enclIndex;
    }
    return 0;
}

// The drive of a firmware drive reference (device handle, enclosure index, slot).
void FillDeviceAddress(U32 ctrlId, const U8 *ref, TZ_EVT_ARG_PD &pd) {
    ByteReader r(ref, 4);
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return;
    bool second = false;
    // Either path may match, and which one did is not used here.
    const std::optional<ZV_IR_PD_INFO_T> rec = livePath(&c->m_irPdInfo, r.le16(0), &second);
    // Only the device id depends on the list. Enclosure and slot are copied from the reference, so
    // a drive that is not listed still gets its place in the text, with device id 0.
    pd.deviceId = rec ? rec->deviceId : 0;
    pd.enclIndex = r.u8(2);
    pd.slotNumber = r.u8(3);
}

U32 GetLogPage0(U32 ctrlId, U8 **page, U32 *length) {
    const U32 st = ReadPage(ctrlId, page, length, 0x0F, 0x14, 0, 0, ReadKind::RestsOn);
    // The status is still returned, so a controller without this page makes the caller fail and is
    // not taken for an empty log.
    if (st == kNoSuchPage)
        DebugLog("GetLogPage0: LogPage0 may not be supported by this version of the firmware.\n");
    return st;
}

U32 ReadFirmwareLogQueue(U32 ctrlId, const char *fn, CCircularQueue &q) {
    // Emptied first, so a caller never sees old entries after a failure.
    q = CCircularQueue();
    // Room for the 0x14 byte header and one 48-byte entry.
    PageBuf page(68);
    if (!page.p) {
        DebugLog("%s: Memory alloc failed\n", fn);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    const U32 st = GetLogPage0(ctrlId, &page.p, &page.len);
    if (st != 0)
        return st;
    // The entries the page holds, however many it claims.
    ByteReader r(page.p, page.len);
    // A page of 500 bytes holds (500 - 20) / 48 = 10 entries. If its header claims 12, only 10 go
    // into the queue.
    const U32 fit = page.len > 0x14 ? (page.len - 0x14) / 48 : 0;
    const U32 n = r.le16(0x10) < fit ? r.le16(0x10) : fit;
    // An empty log leaves the queue empty and still returns 0, which is why callers test q.count()
    // besides the status.
    if (n)
        q = CCircularQueue(kFirmwareLog, page.p + 0x14, static_cast<U16>(n));
    return 0;
}

// Clears the log by writing an empty page over it: query the page's header and size, build a page
// without entries, write it, then tell the readers. Any failure returns before that last step, so
// their positions are kept unless the earlier steps went through.
U32 ClearLogPage0(U32 ctrlId) {
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, 0x0F, 0, 0x14, 0, nullptr, 0);
    U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    if (st != 0)
        return st;
    const U8 *hdr = icp.zmiRequest + 20; // PageVersion, reserved, PageNumber, PageType
    // The write takes place only when the upper half of the type byte is 1; for other types
    // control goes straight on to the note to the readers.
    if ((hdr[3] & 0xF0) == 0x10) {
        // An empty log: the header as returned and no entries, over the page's whole length.
        PageBuf page(icp.dataLen > 68 ? icp.dataLen : 68);
        if (!page.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        std::memcpy(page.p, hdr, 4);
        std::memcpy(page.p + 4, icp.zmiRequest + 4, 2); // ExtPageLength
        page.p[6] = 0x14;
        ZV_IR_CMD_PARAM_T w;
        InitConfigRequest(&w, ctrlId, 0x0F, 0, 0x14, 0, page.p, page.len);
        st = WriteConfigPage(&w, 2);
        if (st != 0)
            return st;
    }
    // Every registered reader starts this controller's log again from the beginning.
    NoteFirmwareLogCleared(ctrlId);
    return 0;
}

U32 GetEventSequenceInfoFunc(U32 ctrlId, TZ_EVT_LOG_INFO *info) {
    // Cleared up front, so a failed read or an empty log leaves every number at 0.
    std::memset(info, 0, sizeof *info);
    CCircularQueue q;
    const U32 st = ReadFirmwareLogQueue(ctrlId, "GetEventSequenceInfoFunc", q);
    if (st != 0 || q.count() == 0)
        return st;
    const int newest = q.GetNewestElementIndex(), oldest = q.GetOldestElementIndex();
    if (newest >= 0) {
        info->newestSeqNum = q.sequence(static_cast<U32>(newest));
        info->oldestSeqNum = info->clearSeqNum = q.sequence(0);
        // Walks back from the newest entry to the latest one whose time stamp is 0 and takes its
        // number for both boot and shutdown. If there is none, both stay 0.
        for (int i = newest; i >= 0; --i)
            if (ByteReader(q.record(static_cast<U32>(i)), 48).le64(0) == 0) {
                info->shutdownSeqNum = info->bootSeqNum = q.sequence(static_cast<U32>(i));
                break;
            }
    } else if (oldest >= 0) {
        // Reached when only an oldest element is known; the newest, boot and shutdown numbers then
        // remain 0.
        info->oldestSeqNum = info->clearSeqNum = q.sequence(static_cast<U32>(oldest));
    }
    return 0;
}

namespace {

// The records to walk from the start sequence number and the index of the
// first; 0 for an unknown controller or nothing new.
U32 walkStart(const CCircularQueue &q, U32 ctrlId, U32 startSeq, const char *fn, int *index) {
    U32 seq = startSeq;
    *index = q.GetElementIndex(seq);
    // How many records are newer than the start. The walk is limited to 16 bits, like the record
    // counts of the two mappers.
    const U32 toWalk = q.GetCount(seq, ctrlId) & 0xFFFF;
    if (!GetCtrl(ctrlId)) {
        DebugLog("%s: Invalid Ctrl Id %d\n", fn, ctrlId);
        return 0;
    }
    if (toWalk == 0 || q.count() == 0)
        return 0;
    // A negative index means the start number is not in the queue. With 10 records of which 4 are
    // to be walked, the walk starts at index 6 and ends at 9.
    if (*index < 0)
        *index = static_cast<int>(q.count() - toWalk); // the first record newer than the start
    return toWalk;
}

} // namespace

// Turns queue entries into event records. `count` carries the room in `out` on entry and the
// number of records written on return, and it is set to 0 before the early returns. Every walked
// entry is mapped first and filtered afterwards, so its side effects do not depend on the filter.
void MapFirmwareLog(const CCircularQueue &q, U32 ctrlId, TZ_EVT_CLASS_LOCALE filter, U32 startSeq, U16 *count,
                    TZ_EVT_DETAIL *out) {
    const U16 room = *count;
    *count = 0;
    int index = 0;
    const U32 toWalk = walkStart(q, ctrlId, startSeq, "MapFirmwareLog", &index);
    CZVCtrl *c = GetCtrl(ctrlId);
    if (toWalk == 0 || room == 0 || !c)
        return;
    std::vector<CZVIRPDInfo> snapshot(1);
    {
        // The access ends with this block, before the walk starts, as the fillers refresh the list
        // and take read access of their own.
        ReadAccess read;
        std::memcpy(static_cast<void *>(snapshot.data()), &c->m_irPdInfo, sizeof(CZVIRPDInfo));
    }
    const LogMap m{ctrlId, snapshot.data()};
    U16 written = 0;
    // Two limits apply: entries walked and records written. Once `out` is full the walk stops, and
    // the entries left over are not mapped or refreshed in this call.
    for (U32 walked = 0; walked < toWalk && written < room; ++walked) {
        TZ_EVT_DETAIL &d = out[written];
        // Needed on each turn, because an entry that was filtered out leaves its arguments in the
        // slot the next one reuses.
        std::memset(&d, 0, sizeof d);
        const U8 *entry = q.record(static_cast<U32>(index));
        ByteReader e(entry, 48);
        // The sequence number is set before mapping because the fillers use it to gate their
        // refreshes.
        d.seqNum = e.le16(0x0C);
        d.timeStamp = GetFwEventTime(e.le64(0));
        const EventRow *row = mapEntry(m, entry, d);
        // With class 0 and locale 0x02, "Removed" (class 1, locale 0x02) passes and "Deleted"
        // (locale 0x41) does not.
        if (row && row->eventClass >= filter.eventClass && (row->locale & filter.locale)) {
            d.cl.locale = row->locale;
            d.cl.eventClass = row->eventClass;
            d.argType = row->argType;
            char text[512] = {};
            describe(text, sizeof text, *row, d);
            // Longer texts are cut to 127 characters. The zeroed 512-byte buffer makes it valid to
            // copy all 127 from a short text too.
            std::memcpy(d.description, text, 127);
            d.description[127] = 0;
            ++written;
        }
        // Entries that refresh after their text.
        if (row && (row->code == 139 || row->code == 91 || row->code == 112))
            gatedRefresh(ctrlId, d.seqNum);
        // Hot spare changes refresh without the sequence gate. Like the refresh above, this one
        // runs whether or not the entry passed the filter.
        if (row && (row->code == 135 || row->code == 136))
            refreshDriveList(ctrlId);
        // The oldest entries may sit behind the newest ones in the queue, so the index wraps at
        // the end.
        index = (index + 1) % static_cast<int>(q.count());
    }
    *count = written;
}

// Fills the caller's buffer with a 32-bit record count, then records of 256 bytes starting at byte
// 8.
U32 GetEventDetailsFunc(U32 ctrlId, U32 startSeq, U32 size, TZ_EVT_CLASS_LOCALE filter, U8 *list) {
    // Done before the log is read, so a failure or an empty log leaves a count of 0.
    std::memset(list, 0, size);
    CCircularQueue q;
    const U32 st = ReadFirmwareLogQueue(ctrlId, "GetEventDetailsFunc", q);
    if (st != 0 || q.count() == 0)
        return st;
    // 264 is the 8-byte head plus one record. A size of 264 gives 1, 519 still gives 1, 520 gives
    // 2, and anything below 264 gives none.
    const U32 fit = size >= 264 ? (size - 264) / 256 + 1 : 0;
    // Limited to what the 16-bit count can carry, so a very large buffer does not wrap to a small
    // number.
    U16 count = static_cast<U16>(fit > 0xFFFF ? 0xFFFF : fit);
    MapFirmwareLog(q, ctrlId, filter, startSeq, &count, reinterpret_cast<TZ_EVT_DETAIL *>(list + 8));
    const U32 n = count;
    std::memcpy(list, &n, 4);
    return 0;
}

// ---- request handlers ----

U32 GetEventSequenceInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, sizeof(TZ_EVT_LOG_INFO)))
        return bad;
    return GetEventSequenceInfoFunc(request->ctrlId, static_cast<TZ_EVT_LOG_INFO *>(request->pData));
}

U32 GetEventDetails(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    TZ_EVT_CLASS_LOCALE filter;
    // The class and locale filter arrives packed in one 32-bit parameter, and the union splits it.
    filter.w = request->cmdParam_4b[0];
    return GetEventDetailsFunc(request->ctrlId, request->evtRef.seqNum, request->dataSize, filter,
                               static_cast<U8 *>(request->pData));
}

U32 ClearEvents(ZV_LIB_CMD_PARAM_T *request) { return ClearLogPage0(request->ctrlId); }

// ---- the driver's event queue as event records ----

std::atomic<U16> gMaxDriverEvents{0};
// Holds the number of the last driver event that refreshed the drive list or, for a topology list,
// was worked through. Zero stands for none so far.
std::atomic<U32> gDrvEventMark[ZV_MAX_CONTROLLERS];

namespace {

// A refresh once per driver event, however often the event is mapped.
bool gatedDriverRefresh(U32 ctrlId, U32 seq) {
    // Same gate as for log entries, but it tells the caller whether a refresh was attempted, so
    // that follow-up work can be tied to it.
    std::atomic<U32> &mark = gDrvEventMark[markIndex(ctrlId)];
    if (mark.load() != 0 && mark.load() == seq)
        return false;
    mark.store(seq);
    refreshDriveList(ctrlId);
    return true;
}

// 0xFFFF as device id also serves as the "not found yet" test in topologyList.
void unknownPd(TZ_EVT_ARG_PD &pd) { setPd(pd, 0xFFFF, 0xFF, 0xFF); }

// The drive of a target id, through either path; `partnerEncl`: the second
// path names its own enclosure.
bool liveByTarget(U32 ctrlId, U16 target, TZ_EVT_ARG_PD &pd, bool partnerEncl) {
    CZVCtrl *c = GetCtrl(ctrlId);
    bool second = false;
    const std::optional<ZV_IR_PD_INFO_T> r = c ? livePath(&c->m_irPdInfo, target, &second) : std::nullopt;
    // On false, pd keeps what the caller put there, which is how the unknown marks survive a
    // failed lookup.
    if (!r)
        return false;
    // The partner's enclosure index is taken only when the match came through the second path and
    // the caller asked for it.
    setPd(pd, r->deviceId, second && partnerEncl ? r->partnerEnclIndex : r->enclIndex, r->slotNumber);
    return true;
}

// Writes records for one driver event; filtered and counted one by one.
struct DriverMap {
    U32 ctrlId;
    TZ_EVT_CLASS_LOCALE filter;
    TZ_EVT_DETAIL *out;
    U16 room, written;
    U32 seq;
    // Hands out the next free record, cleared and stamped, or null when `out` is full. It does not
    // count the record: until commit accepts it, the next call returns the same one.
    TZ_EVT_DETAIL *slot() {
        if (written >= room)
            return nullptr;
        TZ_EVT_DETAIL *d = &out[written];
        std::memset(d, 0, sizeof *d);
        d->seqNum = seq;
        d->timeStamp = GetCurrentTimeStamp();
        return d;
    }
    // Applies the filter and counts the record if it passes. The arguments must be filled in
    // before this call, because the description is built from them here.
    void commit(TZ_EVT_DETAIL *d, U32 code) {
        const EventRow *row = rowOf(code);
        d->code = code;
        if (!row || row->eventClass < filter.eventClass || !(row->locale & filter.locale))
            return;
        d->cl.locale = row->locale;
        d->cl.eventClass = row->eventClass;
        d->argType = row->argType;
        char text[512] = {};
        describe(text, sizeof text, *row, *d);
        std::memcpy(d->description, text, 127);
        d->description[127] = 0;
        ++written;
    }
};

void progress(const ByteReader &ed, TZ_PROGRESS &p) {
    // Scales a percentage to the 65535 range that StrArgProg expects: 50 becomes 32767, which
    // later prints as 49.99%.
    p.progress = static_cast<U16>(ed.u8(5) * 65535u / 100u);
    const U32 elapsed = ed.le32(8);
    // Capped, as the field has 16 bits and a longer time would otherwise wrap to a small one.
    p.elapsedSecs = static_cast<U16>(elapsed > 65535 ? 65535 : elapsed);
}

// Handles an event that lists several phys, so one event can produce several records with the same
// sequence number. Each entry takes four bytes from offset 12: a handle, a rate byte and a status
// byte, whose low half selects link change, arrival or removal.
void topologyList(DriverMap &m, const ByteReader &ed) {
    const U16 enclHandle = ed.le16(0);
    const U8 entries = ed.u8(8), startPhy = ed.u8(9), port = ed.u8(11);
    // Stops at the stated number of entries, at the end of the event data or when `out` is full.
    // The last test is also why the slot() results in this loop are used without a null check.
    for (U32 i = 0; i < entries && ed.has(12 + 4 * i, 4) && m.written < m.room; ++i) {
        const U16 h = ed.le16(12 + 4 * i);
        const U8 rate = ed.u8(14 + 4 * i), status = ed.u8(15 + 4 * i) & 0x0F;
        if (status == 0x3) {
            const U8 now = rate >> 4, before = rate & 0x0F;
            // Compares the new rate in the upper half with the old one in the lower, taking 8 and
            // above as a working link. 0x0A gives 223 for a lost link, 0xA0 gives 224 for a
            // restored one, and 0x9A gives no event.
            const U32 code = now == before ? 0 : (now <= 7 && before >= 8) ? 223 : (now >= 8 && before <= 7) ? 224 : 0;
            if (!code)
                continue;
            TZ_EVT_DETAIL *d = m.slot();
            d->args.portPhy.port = port;
            d->args.portPhy.phy = startPhy + i;
            m.commit(d, code);
        } else if (status == 0x1) {
            // Runs for the first arrival of an event only: the gate then closes for its other
            // entries, and the addresses are not set again.
            if (gatedDriverRefresh(m.ctrlId, m.seq))
                if (CZVCtrl *c = GetCtrl(m.ctrlId))
                    SetSASAddresses(c);
            TZ_EVT_DETAIL *d = m.slot();
            unknownPd(d->args.pd);
            // Looks the drive up as many as three times and refreshes the list after each miss.
            // After the third miss the event is still written, with 0xFFFF as device id.
            for (int attempt = 1;; ++attempt) {
                liveByTarget(m.ctrlId, h, d->args.pd, false);
                // A handle whose low byte is above 1 overrides the enclosure index from the list,
                // so handle 0x0012 yields index 0x12. It is applied before the exit test, so it
                // holds with or without a match.
                if ((enclHandle & 0xFF) > 1)
                    d->args.pd.enclIndex = static_cast<U8>(enclHandle);
                if (d->args.pd.deviceId != 0xFFFF || attempt > 3)
                    break;
                DebugLog("Invalid device id!!! Retry count = %d", attempt);
                refreshDriveList(m.ctrlId);
                if (attempt == 3)
                    break;
            }
            m.commit(d, 91);
        } else if (status == 0x2) {
            gatedDriverRefresh(m.ctrlId, m.seq);
            TZ_EVT_DETAIL *d = m.slot();
            unknownPd(d->args.pd);
            if (CZVCtrl *c = GetCtrl(m.ctrlId)) {
                // The removed drive is looked up by its first path, then by its partner path. Only
                // enclosure and slot are taken over; the device id stays 0xFFFF.
                std::optional<ZV_IR_PD_INFO_T> gone = GetPdInfoForEventByTargetId(&c->m_irPdInfo, h);
                if (!gone)
                    gone = GetPdInfoForEventByPartnerTargetId(&c->m_irPdInfo, h);
                if (gone) {
                    d->args.pd.enclIndex = gone->enclIndex;
                    d->args.pd.slotNumber = gone->slotNumber;
                }
            }
            if ((enclHandle & 0xFF) > 1)
                d->args.pd.enclIndex = static_cast<U8>(enclHandle);
            m.commit(d, 112);
        }
    }
    // Marks the event as done even if none of its entries caused a refresh.
    gDrvEventMark[markIndex(m.ctrlId)].store(m.seq);
}

void enclosureStatus(DriverMap &m, const ByteReader &ed) {
    const U16 handle = ed.le16(0);
    // Handles 0 and 1 are ignored, matching topologyList, which does not take an enclosure index
    // from them either.
    if (handle < 2)
        return;
    // The refresh precedes both searches below, so they look at the updated current and removed
    // lists.
    gatedDriverRefresh(m.ctrlId, m.seq);
    CZVCtrl *c = GetCtrl(m.ctrlId);
    if (!c)
        return;
    const U8 reason = ed.u8(2);
    if (reason != 0x01 && reason != 0x02) {
        DebugLog("MapDriverEvents: IOPI_EVENT_SAS_DEVICE_STATUS_CHANGE -> Unknown reasonCode %d\n", reason);
        return;
    }
    // The SEP's record is copied out under read access; the event is written after.
    std::optional<ZV_IR_PD_INFO_T> sep;
    {
        ReadAccess read;
        // Only one of the two loops runs: reason 0x01 searches the current drives, reason 0x02 the
        // removed ones. `!sep` ends either at its first match.
        for (U32 i = 0; reason == 0x01 && !sep && i < c->m_irPdInfo.m_count && i < 256; ++i) {
            const ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
            // An enclosure's own record is the one whose device id equals its enclosure device id.
            if (r.deviceHandle != 0xFFFF && r.deviceId == r.enclDeviceId && r.enclIndex == (handle & 0xFF))
                sep = r;
        }
        for (U32 k = 0; reason == 0x02 && !sep && k < c->m_irPdInfo.m_pdRmvdCount && k < 256; ++k) {
            const ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_removed_pdInfo[k];
            if (r.deviceId == r.enclDeviceId && (r.enclIndex == handle || r.partnerEnclIndex == handle))
                sep = r;
        }
    }
    // A discovered enclosure is reported only if its enclMgmtType is 1; a lost one is reported
    // without that test.
    if (!sep || (reason == 0x01 && sep->enclMgmtType != 1))
        return;
    TZ_EVT_DETAIL *d = m.slot();
    if (!d)
        return;
    if (reason == 0x01) {
        setPd(d->args.pd, sep->deviceId, sep->enclIndex, sep->slotNumber);
        m.commit(d, 164);
    } else {
        // The index comes from the handle here, as the record may have matched through its partner
        // enclosure.
        setPd(d->args.pd, sep->deviceId, static_cast<U8>(handle), sep->slotNumber);
        m.commit(d, 166);
    }
}

// Decodes one 200-byte queue record: event type at byte 0, sequence number at 4, event data from
// 8. Apart from the topology list, an event yields at most one record, and one without a matching
// drive or volume may yield none.
void mapDriverEvent(DriverMap &m, const U8 *rec) {
    ByteReader r(rec, 200);
    const U32 event = r.le32(0);
    ByteReader ed(rec + 8, 192);
    switch (event) {
    case 0x0F: {
        if (ed.u8(2) != 0x05)
            return;
        TZ_EVT_DETAIL *d = m.slot();
        if (!d)
            return;
        // Set before the lookup, so a drive that is not found is still reported, with the unknown
        // marks.
        unknownPd(d->args.pd);
        liveByTarget(m.ctrlId, ed.le16(6), d->args.pd, true);
        m.commit(d, 96);
        return;
    }
    case 0x14: {
        const U16 vol = ed.le16(0);
        const U8 op = ed.u8(4);
        if (op == 0x00) {
            // The rebuilding drive is found before a slot is taken; without one, or without room,
            // nothing is written.
            const std::optional<ZV_IR_PD_INFO_T> p = GetPhysDiskNumOfRbldDrive(m.ctrlId, vol);
            TZ_EVT_DETAIL *d = p ? m.slot() : nullptr;
            if (!d)
                return;
            setPd(d->args.pdProg.pd, p->deviceId, p->enclIndex, p->slotNumber);
            progress(ed, d->args.pdProg.prog);
            m.commit(d, 103);
            return;
        }
        // 1 maps to reconstruction, 2 and 4 to consistency check, 3 to background initialisation.
        // Any other value gives 0, and the event is dropped.
        const U32 code = op == 0x01 ? 77 : (op == 0x02 || op == 0x04) ? 65 : op == 0x03 ? 52 : 0;
        U8 target = 0;
        if (!code || VolumeHandleToTarget(m.ctrlId, vol, &target) != 0)
            return;
        TZ_EVT_DETAIL *d = m.slot();
        if (!d)
            return;
        d->args.ldProg.ld.targetId = target;
        progress(ed, d->args.ldProg.prog);
        m.commit(d, code);
        return;
    }
    case 0x16: {
        // Checked from top to bottom, and the first bit that is set decides. A status of 0x0006
        // therefore reports 120 only, not 121 as well.
        static const std::pair<U32, U32> kBits[] = {{0x0001, 119}, {0x0002, 120}, {0x0004, 121}, {0x0010, 123},
                                                    {0x0020, 124}, {0x0040, 125}, {0x0080, 126}, {0x0100, 127},
                                                    {0x0200, 128}, {0x1000, 129}, {0x2000, 130}};
        const U32 status = ed.le32(4);
        for (const auto &b : kBits)
            if (status & b.first) {
                if (TZ_EVT_DETAIL *d = m.slot())
                    m.commit(d, b.second);
                return;
            }
        return;
    }
    case 0x1C:
        topologyList(m, ed);
        return;
    case 0x1D:
        enclosureStatus(m, ed);
        return;
    case 0x6E: {
        TZ_EVT_DETAIL *d = m.slot();
        if (!d)
            return;
        // The first 12 bytes of event data go into the arguments unparsed. The row takes no
        // arguments, so its text is the same for every trigger.
        std::memcpy(d->args.b, rec + 8, 12);
        m.commit(d, 0xFFFF);
        return;
    }
    default:
        DebugLog("MapDriverEvents : Event not mapped; pInfo->EventType = 0x%x\n", event);
        return;
    }
}

} // namespace

// The member of the volume that rebuilds, from the drive list or the volume's disk pages.
std::optional<ZV_IR_PD_INFO_T> GetPhysDiskNumOfRbldDrive(U32 ctrlId, U16 volHandle) {
    // Works in two stages: first the cached list, then, if no member there shows state 6, the
    // volume's page and the page of each member disk. The result is a copy in both cases.
    CZVCtrl *c = GetCtrl(ctrlId);
    U8 target = 0;
    if (!c || VolumeHandleToTarget(ctrlId, volHandle, &target) != 0)
        return std::nullopt;
    {
        // Confined to this block, so it is given up before the page reads and before the write
        // access further down.
        ReadAccess read;
        for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256; ++i) {
            const ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
            if (r.deviceHandle != 0xFFFF && r.volTargetId == target && r.physDiskState == 6)
                return r;
        }
    }
    // 40 bytes of fixed fields plus one four-byte member entry.
    PageBuf vol(44);
    if (!vol.p) {
        DebugLog("GetPhysDiskNumOfRbldDrive: Memory alloc failed\n");
        return std::nullopt;
    }
    if (ReadPage(ctrlId, &vol.p, &vol.len, 0x08, 0, 0, 0x10000000u | volHandle, ReadKind::RestsOn) != 0)
        return std::nullopt;
    ByteReader v(vol.p, vol.len);
    // A page of 60 bytes has room for (60 - 40) / 4 = 5 members, so a larger count at byte 36 is
    // cut to 5.
    const U32 fit = vol.len > 40 ? (vol.len - 40) / 4 : 0;
    const U32 n = v.u8(36) < fit ? v.u8(36) : fit;
    for (U32 k = 0; k < n; ++k) {
        const U8 num = v.u8(40 + 4 * static_cast<size_t>(k) + 2);
        PageBuf pd(120);
        if (!pd.p) {
            DebugLog("IsPdOutOfSync: Memory alloc failed\n");
            return std::nullopt;
        }
        // A member whose page cannot be read is skipped like one in another state, so one bad read
        // does not end the search.
        if (GetPhysDiskPage0(ctrlId, num, &pd.p, &pd.len) != 0 || ByteReader(pd.p, pd.len).u8(kPd0PhysDiskState) != 6)
            continue;
        DebugLog("GetPhysDiskNumOfRbldDrive: pd with physdisknum %d is rebuilding", num);
        // The member's state is written under write access.
        ListsWrite write;
        for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256; ++i) {
            ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
            if (r.deviceHandle != 0xFFFF && r.physDiskNum == num) {
                // Records the state in the cached list, where the first stage of a later call can
                // find it without reading pages.
                r.physDiskState = 6;
                return r;
            }
        }
        // The rebuilding disk has no record in the list. The search ends here and does not go on
        // to the other members.
        return std::nullopt;
    }
    return std::nullopt;
}

// Counterpart of MapFirmwareLog for the driver's queue, with the same use of `count`. Filtering
// and counting happen in DriverMap::commit, since one event may write several records or none.
void MapDriverEvents(const CCircularQueue &q, U32 ctrlId, TZ_EVT_CLASS_LOCALE filter, U32 startSeq, U16 *count,
                     TZ_EVT_DETAIL *out) {
    const U16 room = *count;
    *count = 0;
    int index = 0;
    const U32 toWalk = walkStart(q, ctrlId, startSeq, "MapDriverEvents", &index);
    if (toWalk == 0 || room == 0)
        return;
    DriverMap m{ctrlId, filter, out, room, 0, 0};
    for (U32 walked = 0; walked < toWalk && m.written < room; ++walked) {
        // Tested before each record, so a library exit ends a long walk early. Records already
        // written are kept and counted.
        if (gQuitAEN == 1) {
            DebugLog("MapDriverEvents: Library Exit is called %d\n", 1);
            break;
        }
        const U8 *rec = q.record(static_cast<U32>(index));
        // Must be set before the event is mapped: slot() stamps it on each record, and the refresh
        // gate compares it.
        m.seq = ByteReader(rec, 200).le32(4);
        mapDriverEvent(m, rec);
        // The walk wraps at the queue's own count.
        index = (index + 1) % static_cast<int>(q.count());
    }
    *count = m.written;
}

} // namespace parvelir
