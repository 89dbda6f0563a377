// Firmware log and driver events turned into firmware-interface event
// records: log page 0, the event-log summary, the two mappers, the
// description texts and the time stamps.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ByteReader.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

// Turns firmware log entries and driver event records into filtered, time-stamped records with
// finished text. A mapper call passes a queue and a work block to walk, which finds the start
// entry and hands entries one by one to mapLogEntry or mapDriverEvent; these take a slot from the
// Emitter, fill in arguments, build the text from a kRows row and commit it. Driver events also
// refresh the shared drive cache, gated by sequence marks per controller, so that the look-ups
// after them work on a current list. Cache look-ups run under read access, and the WithMutex
// functions put the controller mutex around the plain ones. The enum values tell GenerateDescStr
// how to read its variable arguments.
enum : U8 {
    kArgNone = 0,
    kArgCdbSense = 1,
    kArgPd = 10,
    kArgPdLba = 12,
    kArgPdState = 15,
    kArgPci = 16,
    kArgStr = 18,
    kArgPdIndex = 23,
    kArgPdLbaLba = 26,
    kArgPortPhy = 27,
    kArgPdAddress = 29,
    kArgPdPathInfo = 34,
};

// The rows of the description table this library's mappings and monitors produce.
const ZvEventDescription kRows[] = {
    {0, 0x20, 0, kArgPci, "Firmware initialization started (PCI ID %04x/%04x/%04x/%04x)"},
    {20, 0x20, 2, kArgNone, "Flash error"},
    {21, 0x20, 0, kArgStr, "Flashing image: %s"},
    {22, 0x20, 0, kArgNone, "Flash of new firmware image(s) complete"},
    {91, 0x02, 0, kArgPd, "Inserted: %s"},
    {96, 0x02, 1, kArgPd, "Predictive failure: %s"},
    {112, 0x02, 1, kArgPd, "Removed: %s"},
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
    {167, 0x04, 0, kArgPdIndex, "Enclosure %s communication restored"},
    {168, 0x04, 2, kArgPdIndex, "Enclosure %s fan %d failed"},
    {169, 0x04, 0, kArgPdIndex, "Enclosure %s fan %d inserted"},
    {170, 0x04, 1, kArgPdIndex, "Enclosure %s fan %d removed"},
    {171, 0x04, 2, kArgPdIndex, "Enclosure %s power supply %d failed"},
    {172, 0x04, 0, kArgPdIndex, "Enclosure %s power supply %d inserted"},
    {173, 0x04, 1, kArgPdIndex, "Enclosure %s power supply %d removed"},
    {177, 0x04, 1, kArgPdIndex, "Enclosure %s temperature sensor %d below warning threshold"},
    {178, 0x04, 2, kArgPdIndex, "Enclosure %s temperature sensor %d below error threshold"},
    {179, 0x04, 1, kArgPdIndex, "Enclosure %s temperature sensor %d above warning threshold"},
    {180, 0x04, 2, kArgPdIndex, "Enclosure %s temperature sensor %d above error threshold"},
    {189, 0x06, 1, kArgPd, "SAS/SATA mixing not supported in enclosure; %s disabled"},
    {204, 0x04, 1, kArgPdIndex, "Enclosure %s Power supply %d switched off"},
    {205, 0x04, 0, kArgPdIndex, "Enclosure %s Power supply %d switched on"},
    {206, 0x04, 1, kArgPdIndex, "Enclosure %s Power supply %d cable removed"},
    {207, 0x04, 0, kArgPdIndex, "Enclosure %s Power supply %d cable inserted"},
    {208, 0x04, 0, kArgPdIndex, "Enclosure %s Fan %d returned to normal"},
    {222, 0x20, 1, kArgNone, "NVRAM mismatch occurred"},
    {223, 0x10, 1, kArgPortPhy, "SAS wide port %d lost link on PHY %d"},
    {224, 0x10, 0, kArgPortPhy, "SAS wide port %d restored link on PHY %d"},
    {233, 0x04, 0, kArgPdIndex, "Enclosure %s temperature sensor %d returned to normal"},
    {243, 0x04, 0, kArgPdIndex, "Enclosure %s fan %d speed changed"},
    {247, 0x02, 0, kArgPdAddress, "Inserted: %s Info: %s"},
    {248, 0x02, 0, kArgPdAddress, "Removed: %s Info: %s"},
    {268, 0x02, 1, kArgPd, "%s reset (Type %02x)"},
    {299, 0x02, 0, kArgPd, "Microcode update started on %s"},
    {300, 0x02, 0, kArgPd, "Microcode update completed on %s"},
    {622, 0x20, 0, kArgStr, "Certificate chain loaded in %s"},
    {623, 0x20, 0, kArgStr, "Certificate chain invalidated in %s"},
    {624, 0x20, 0, kArgStr, "Certificate slot %s sealed"},
    {625, 0x20, 2, kArgNone, "Certificate chain import failed."},
    {626, 0x20, 2, kArgStr, "Certificate is bad %s "},
    {627, 0x20, 2, kArgNone, "Key pair is bad."},
    {646, 0x20, 2, kArgNone,
     "NAND refresh in progress: changing WB virtual disks to WT, Forced WB VDs are not affected"},
    {647, 0x20, 2, kArgNone, "NAND refresh complete: changing WT virtual disks to WB"},
    {648, 0x10, 2, kArgPortPhy, "PHY state changed on port %d and PHY %d"},
    {649, 0x02, 0, kArgPd, "Enable Makers Authority failed on PD %s"},
    {650, 0x02, 0, kArgPd, "Disable Makers Authority failed on PD %s"},
};

// Unix seconds at the start of 2000, 10957 days of 86400 seconds. Subtracting it makes the result
// fit the 32-bit time stamp of a record.
const U32 kEpoch2000 = 946684800u;

CZVCtrl *ctrlOf(U32 ctrlId) { return GetCtrl(&gZVSystemIT, ctrlId); }

// The registration marks are kept by the low 24 bits of the controller id: 0x01000002 gives
// position 2.
U32 positionOf(U32 ctrlId) { return ctrlId & 0xFFFFFF; }

// A device handle of 0xFFFF means that a slot of the live list holds no usable drive; findLive
// passes over it.
bool valid(const ItPdInfo &e) { return e.deviceHandle != 0xFFFF; }
// An enclosure's own entry in the drive list is known by its device id being equal to its
// enclosure device id. The enclosure look-ups here depend on this test.
bool isSep(const ItPdInfo &e) { return e.deviceId == e.enclDeviceId; }

// Drive look-ups under the cache's read protocol; the record is copied out.
template <class Match>
bool findLive(CZVCtrl *ctrl, Match m, ItPdInfo *out) {
    // The predicate runs while read access is held, and the match is copied before access ends, so
    // a later refresh of the cache does not change what the caller holds.
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    bool found = false;
    ItDriveCache &c = ctrl->cache;
    // Stops at the stored count or at kMaxPds, whichever is smaller, and at the first match, so
    // the lowest index wins when two drives fit.
    for (U32 i = 0; i < c.m_count && i < kMaxPds && !found; ++i)
        if (valid(c.m_itPdInfo[i]) && m(c.m_itPdInfo[i])) {
            *out = c.m_itPdInfo[i];
            found = true;
        }
    StopAccess(&gZVCacheInfo, 0);
    return found;
}

// Follows the same protocol over the removed drives, but without the valid test: a predicate that
// must exclude handle 0xFFFF has to do so itself, as zonedTarget does. Without a match, *out stays
// untouched.
template <class Match>
bool findRemoved(CZVCtrl *ctrl, Match m, ItPdInfo *out) {
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    bool found = false;
    ItDriveCache &c = ctrl->cache;
    for (U32 i = 0; i < c.m_pdRmvdCount && i < kMaxPds && !found; ++i)
        if (m(c.m_removed_pdInfo[i])) {
            *out = c.m_removed_pdInfo[i];
            found = true;
        }
    StopAccess(&gZVCacheInfo, 0);
    return found;
}

bool zonedTarget(CZVCtrl *ctrl, U16 h, ItPdInfo *out) {
    // A drive is zoned when its zoned enclosure index differs from its plain one; h is then
    // compared with the zoned handle, not with the drive's own.
    auto zoned = [h](const ItPdInfo &e) { return e.zonedEnclIndex != e.enclIndex && e.zonedSepDevHandle == h; };
    if (findLive(ctrl, zoned, out))
        return true;
    return findRemoved(
        ctrl, [&](const ItPdInfo &e) { return e.deviceHandle != 0xFFFF && zoned(e); }, out);
}

// A drive-list refresh, waiting out one that reports itself aborted.
void refresh(CZVCtrl *ctrl) {
    UpdateCtrlCache(ctrl);
    // Returns once the completion flag is seen true, so callers may read the cache right after
    // refresh.
    while (!gZVCacheInfo.updateCompleted.load()) {
        DebugLog(2, "%s: Waiting for UpdateCtrlCache to complete", __func__);
        Sleep(1000);
    }
}

// The gated refresh: runs when the mark is 0 or differs from seq.
bool gatedRefresh(CZVCtrl *ctrl, bool driverMark, U32 seq, bool run = true) {
    const U32 pos = positionOf(ctrl->ctrlId);
    const U32 mark = driverMark ? CAenRegistration_GetDriverMark(pos) : CAenRegistration_GetFirmwareMark(pos);
    // A mark of 0 means that nothing is recorded yet and never holds back a refresh. With mark 7,
    // event 7 returns here and event 8 goes on.
    if (mark != 0 && mark == seq)
        return false;
    // The mark moves before the refresh, and also when run is false. Further drives in the same
    // event then find it equal to seq and do not refresh again.
    if (driverMark)
        CAenRegistration_SetDriverMark(pos, seq);
    else
        CAenRegistration_SetFirmwareMark(pos, seq);
    if (run)
        refresh(ctrl);
    return true;
}

void setPd(TZ_EVT_ARG_PD &pd, U16 deviceId, U8 enclIndex, U8 slot) {
    pd.deviceId = deviceId;
    pd.enclIndex = enclIndex;
    pd.slotNumber = slot;
}

// All ones stand for a drive that was not found; StrArgPd prints it as PD ffff(e255/s255).
void unknownPd(TZ_EVT_ARG_PD &pd) { setPd(pd, 0xFFFF, 0xFF, 0xFF); }

// Output slots of one mapping call with the filter of the walk.
struct Emitter {
    TZ_EVT_DETAIL *out;
    // Number of records kept, and at the same time the index of the next free slot.
    U32 written;
    // Capacity of out in records, taken from the count the caller put into the work block.
    U32 limit;
    // Lowest class to keep and the locale bits wanted; commit tests both.
    TZ_EVT_CLASS_LOCALE filter;

    bool full() const { return written >= limit; }
    // Hands out the next free record, cleared, without claiming it, since written moves only in
    // commit. A record that is filtered out or never committed is cleared and used again by the
    // next call.
    TZ_EVT_DETAIL *slot(U32 seq, U32 ts) {
        if (full())
            return nullptr;
        TZ_EVT_DETAIL *d = &out[written];
        std::memset(d, 0, sizeof *d);
        d->seqNum = seq;
        d->timeStamp = ts;
        return d;
    }
    // Fills the row's fields and keeps the record when it passes the filter.
    void commit(TZ_EVT_DETAIL *d, U32 code, const char *text) {
        const ZvEventDescription *row = EventDescriptionOf(code);
        d->code = code;
        // Drops a record whose class is below the filter's or that shares no locale bit with it.
        // Code 96 has class 1 and locale 0x02, so a filter with class 2, or with locale 0x10
        // alone, rejects it.
        if (!row || row->eventClass < filter.eventClass || !(row->locale & filter.locale))
            return;
        d->cl.locale = row->locale;
        d->cl.eventClass = row->eventClass;
        d->argType = row->argType;
        // The text buffers hold up to 512 bytes, so the precision cuts a longer text to 127
        // characters.
        std::snprintf(d->description, sizeof d->description, "%.127s", text);
        ++written;
    }
};

// ---- firmware log ----

// The drive argument of a firmware log entry's drive reference.
void FillDeviceAddress(U32 ctrlId, const U8 *ref, TZ_EVT_ARG_PD &pd) {
    // The reference is four bytes: the device handle in bytes 0 and 1, low byte first, then the
    // enclosure index and the slot.
    ByteReader r(ref, 4);
    CZVCtrl *ctrl = ctrlOf(ctrlId);
    U32 target = 0;
    // If the controller is unknown or the handle has no target id, pd stays as the caller passed
    // it.
    if (!ctrl || MapDevHandleToTargetId(ctrlId, r.le16(0), &target) != 0)
        return;
    ItPdInfo e;
    const U16 t = static_cast<U16>(target);
    // The drive's own target id is tried first, then that of its partner path. Enclosure and slot
    // come from the reference, so they are filled in even when neither matches.
    if (findLive(
            ctrl, [t](const ItPdInfo &x) { return x.targetId == t; }, &e) ||
        findLive(
            ctrl, [t](const ItPdInfo &x) { return x.partnerTargetId == t; }, &e))
        pd.deviceId = e.deviceId;
    // The enclosure index becomes 0 when the cache has no enclosure entry with that number.
    pd.enclIndex = static_cast<U8>(GetPDEnclIndexByFWEnclIndex(ctrl, r.u8(2)));
    pd.slotNumber = r.u8(3);
}

void mapLogEntry(ZV_IT_MAP_EVENT_T *w, const U8 *entry, Emitter &em) {
    ByteReader r(entry, kFirmwareLogEntrySize);
    // The time stamp is at byte 0 of the entry and the sequence number at byte 12. The 28 data
    // bytes from byte 20 begin with the log code, and the arguments of the code start at data byte
    // 8.
    const U8 *data = entry + 20;
    ByteReader ld(data, 28);
    const U32 code = ld.le32(0);
    TZ_EVT_DETAIL *d = em.slot(r.le16(12), GetFwEventTime(r.le64(0)));
    if (!d)
        return;
    char text[512] = {0};
    const ZvEventDescription *row = nullptr;
    // The row is used without a null test here and in the helpers below, so a code passed to them
    // must have its row in kRows.
    auto pdRow = [&](U32 evt) {
        FillDeviceAddress(w->ctrlId, data + 8, d->args.pd);
        row = EventDescriptionOf(evt);
        GenerateDescStr(text, kArgPd, row->description, 1, d->args.pd.w);
        em.commit(d, evt, text);
    };
    auto plain = [&](U32 evt) {
        row = EventDescriptionOf(evt);
        // The description is an argument and not the format, so a percent sign in such a text
        // would print as it stands.
        std::snprintf(text, sizeof text, "%s", row->description);
        em.commit(d, evt, text);
    };
    auto slotText = [&](U32 evt) {
        std::snprintf(d->args.str, sizeof d->args.str, "Slot %x Group %x", ld.u8(8), ld.u8(9));
        row = EventDescriptionOf(evt);
        std::snprintf(text, sizeof text, row->description, d->args.str);
        em.commit(d, evt, text);
    };
    // Log codes and record codes are separate numberings: log code 30 becomes record 222, and log
    // code 1 becomes record 0.
    switch (code) {
    case 1: {
        CZVCtrl *ctrl = ctrlOf(w->ctrlId);
        d->args.pci.vendorId = ld.le16(8);
        d->args.pci.deviceId = ld.le16(10);
        d->args.pci.subVendorId = ld.le16(12);
        d->args.pci.subDeviceId = ld.le16(14);
        // The firmware mark moves to this entry even if the filter then drops the record.
        if (ctrl)
            CAenRegistration_SetFirmwareMark(positionOf(w->ctrlId), d->seqNum);
        // The text gives the device id before the vendor id in each pair, while the entry holds
        // the vendor first.
        std::snprintf(text, sizeof text, EventDescriptionOf(0)->description, d->args.pci.deviceId, d->args.pci.vendorId,
                      d->args.pci.subDeviceId, d->args.pci.subVendorId);
        em.commit(d, 0, text);
        break;
    }
    case 2:
        plain(20);
        break;
    case 3:
        // Bytes 8 to 27 are all that is left of the 28 data bytes after the code and the word that
        // follows it.
        ld.copy(8, 20, d->args.str);
        std::snprintf(text, sizeof text, EventDescriptionOf(21)->description, d->args.str);
        em.commit(d, 21, text);
        break;
    case 4:
        plain(22);
        break;
    case 27:
        pdRow(189);
        break;
    case 30:
        plain(222);
        break;
    case 93:
        pdRow(299);
        break;
    case 94:
        pdRow(300);
        break;
    case 96:
        slotText(626);
        break;
    case 97:
        plain(627);
        break;
    case 98:
        slotText(624);
        break;
    case 99:
        plain(625);
        break;
    case 100:
        slotText(622);
        break;
    case 101:
        slotText(623);
        break;
    default:
        DebugLog(2, "%s: MapFirmwareLog : Event not mapped; pLogDetail->EventCode = 0x%x", __func__, code);
        break;
    }
}

// ---- driver events ----

struct DriverCtx {
    ZV_IT_MAP_EVENT_T *w;
    CZVCtrl *ctrl;
    // Sequence number of the event being mapped. The address record of a drive gets seq + 1, and
    // several entries of one topology list share the same numbers.
    U32 seq;
    // Held by reference, so that the records of one event reduce the room left for the next one in
    // the same walk.
    Emitter &em;
};

// The enclosure-handle rule: a non-zero low byte that is not zoned becomes the enclosure index.
void enclosureHandleRule(CZVCtrl *ctrl, U16 enclHandle, TZ_EVT_ARG_PD &pd) {
    // Only the low byte counts. Handle 0x0109 sets the index to 9 unless 9 is a zoned enclosure,
    // and 0x0100 leaves the index from the drive look-up in place.
    const U8 low = static_cast<U8>(enclHandle);
    if (low != 0 && !isZonedEnclosureHandle(&ctrl->cache, low))
        pd.enclIndex = low;
}

void copyPd(const ItPdInfo &e, TZ_EVT_ARG_PD &pd) { setPd(pd, e.deviceId, static_cast<U8>(e.enclIndex), e.slotNumber); }

// The two records of an added or removed drive: the plain one and the one with its address.
void emitPair(DriverCtx &c, bool added, const TZ_EVT_ARG_PD &pd, TZ_EVT_ARG_PD pd2, TZ_PD_ADDRESS addr,
              U16 enclHandle) {
    char text[512] = {0};
    // With a single slot left, the plain record is written and the address record is given up. If
    // the filter drops the plain one, its slot serves the second.
    TZ_EVT_DETAIL *d = c.em.slot(c.seq, GetCurrentTimeStamp());
    if (!d)
        return;
    const U32 code = added ? 91 : 112;
    d->args.pd = pd;
    GenerateDescStr(text, kArgPd, EventDescriptionOf(code)->description, 1, pd.w);
    c.em.commit(d, code, text);
    d = c.em.slot(c.seq + 1, GetCurrentTimeStamp());
    if (!d)
        return;
    const U32 ext = added ? 247 : 248;
    // A removed drive is reported without its device id, so the text shows ffff while enclosure,
    // slot and SAS addresses stay. Both structures are copies, so the caller's values do not
    // change.
    if (!added) {
        addr.deviceId = 0xFFFF;
        pd2.deviceId = 0xFFFF;
    }
    enclosureHandleRule(c.ctrl, enclHandle, pd2);
    d->args.pdAddr = addr;
    // Clears the first text so that no part of it can end up in the second record.
    std::memset(text, 0, sizeof text);
    GenerateDescStr(text, kArgPdAddress, EventDescriptionOf(ext)->description, 2, pd2.w, addr);
    c.em.commit(d, ext, text);
}

// Sets what the address record shows when no drive is found; FillMrPdAddressArgs replaces these
// values for a drive that is.
void freshAddress(TZ_PD_ADDRESS &a) {
    std::memset(&a, 0, sizeof a);
    a.deviceId = 0xFFFF;
    a.scsiDevType = 0x1F;
}

// An added SAS target or PCIe device: the two records of its drive, found in
// the cache (SAS by target id; PCIe by either handle, a zoned match included).
void targetAdded(DriverCtx &c, U16 enclHandle, U16 h, bool pcie) {
    // With run false this moves the mark and reports whether the event is new. A new event
    // refreshes at once if refreshAfterDiscovery is clear; if it is set, the refresh is left to
    // event 0x16 or to the retry loop below.
    if (gatedRefresh(c.ctrl, true, c.seq, false)) {
        if (!c.ctrl->refreshAfterDiscovery) {
            refresh(c.ctrl);
            c.ctrl->portsStatus = SetSASAddresses(c.ctrl);
        }
        // Set even after a refresh just now, because more drives may follow before the discovery
        // event brings the list up to date once more.
        c.ctrl->refreshAfterDiscovery = 1;
    }
    TZ_EVT_ARG_PD pd, pd2;
    pd.w = pd2.w = 0;
    unknownPd(pd);
    TZ_PD_ADDRESS addr;
    freshAddress(addr);
    auto lookup = [&]() -> bool {
        ItPdInfo e;
        // The two kinds treat a zoned handle differently: for PCIe it counts as a match and is
        // reported, while for SAS it makes lookup return false and no record is written.
        bool found;
        if (pcie)
            found = findLive(
                        c.ctrl, [h](const ItPdInfo &x) { return x.deviceHandle == h; }, &e) ||
                    findLive(
                        c.ctrl, [h](const ItPdInfo &x) { return x.altDeviceHandle == h; }, &e) ||
                    zonedTarget(c.ctrl, h, &e);
        else
            found = findLive(
                        c.ctrl, [h](const ItPdInfo &x) { return x.targetId == h; }, &e) ||
                    findRemoved(
                        c.ctrl, [h](const ItPdInfo &x) { return x.partnerTargetId == h; }, &e);
        if (found) {
            copyPd(e, pd);
            FillMrPdAddressArgs(&addr, c.w->ctrlId, &e, &pd2);
        } else if (zonedTarget(c.ctrl, h, &e)) {
            DebugLog(2, "%s: target = %d is zoned device handle; don't log event (TZ_EVT_PD_INSERTED)",
                     "MapDriverEvents", h);
            return false;
        }
        // Has to follow copyPd, which would otherwise overwrite the index taken from the enclosure
        // handle.
        enclosureHandleRule(c.ctrl, enclHandle, pd);
        return true;
    };
    if (!lookup())
        return;
    // A drive without a device id may not have reached the list yet, so the list is refreshed up
    // to three times with a new look-up in between. If the id is still 0xFFFF, the records are
    // written with the drive unknown.
    for (int attempt = 1; pd.deviceId == 0xFFFF && attempt <= 3; ++attempt) {
        DebugLog(4, "%s: Invalid device id!!! Retry count = %d", "MapDriverEvents", attempt);
        refresh(c.ctrl);
        if (attempt < 3 && !lookup())
            return;
    }
    emitPair(c, true, pd, pd2, addr, enclHandle);
}

// Serves PCIe removals as well, with zonedTest false. A handle found in neither look-up then still
// gives its two records, with an unknown drive.
void sasTargetRemoved(DriverCtx &c, U16 enclHandle, U16 h, bool zonedTest) {
    // The refresh comes before the look-ups because they search the removed list. Several removals
    // in one event share a single refresh through the mark.
    if (gatedRefresh(c.ctrl, true, c.seq))
        c.ctrl->refreshAfterDiscovery = 1;
    TZ_EVT_ARG_PD pd, pd2;
    pd.w = pd2.w = 0;
    unknownPd(pd);
    TZ_PD_ADDRESS addr;
    freshAddress(addr);
    ItPdInfo e;
    if (findRemoved(
            c.ctrl, [h](const ItPdInfo &x) { return x.targetId == h; }, &e) ||
        findRemoved(
            c.ctrl, [h](const ItPdInfo &x) { return x.partnerTargetId == h; }, &e)) {
        // The device id is left at 0xFFFF. A drive from enclosure 2, slot 5 reads "Removed: PD
        // ffff(e2/s5)" when the low byte of the enclosure handle is 0.
        pd.enclIndex = static_cast<U8>(e.enclIndex);
        pd.slotNumber = e.slotNumber;
        FillMrPdAddressArgs(&addr, c.w->ctrlId, &e, &pd2);
    } else if (zonedTest && zonedTarget(c.ctrl, h, &e)) {
        DebugLog(2, "%s: target = %d is zoned device handle; don't log event (TZ_EVT_PD_REMOVED)", "MapDriverEvents",
                 h);
        return;
    }
    enclosureHandleRule(c.ctrl, enclHandle, pd);
    emitPair(c, false, pd, pd2, addr, enclHandle);
}

// Formats its own text, as GenerateDescStr has no case for port and PHY arguments.
void portPhyRecord(DriverCtx &c, U32 code, U32 port, U32 phy) {
    TZ_EVT_DETAIL *d = c.em.slot(c.seq, GetCurrentTimeStamp());
    if (!d)
        return;
    d->args.portPhy.port = port;
    d->args.portPhy.phy = phy;
    char text[512];
    std::snprintf(text, sizeof text, EventDescriptionOf(code)->description, port, phy);
    c.em.commit(d, code, text);
}

void sasTopologyList(DriverCtx &c, const U8 *data) {
    ByteReader r(data, 192);
    const U16 enclHandle = r.le16(0);
    const U8 entries = r.u8(8), startPhy = r.u8(9), port = r.u8(11);
    // Stops at the entry count, at the end of the data or when the output is full. With four bytes
    // per entry from byte 12 on, the 192 data bytes hold at most 45 entries.
    for (U32 i = 0; i < entries && r.has(12 + 4 * i, 4) && !c.em.full(); ++i) {
        const U16 h = r.le16(12 + 4 * i);
        const U8 rate = r.u8(14 + 4 * i), status = r.u8(15 + 4 * i) & 0x0F;
        switch (status) {
        case 0x3: {
            // The high nibble is the rate now and the low nibble the rate before, with 8 and above
            // meaning a working link. 0xA0 goes from 0 to 10 and gives 224, 0x0A gives 223, and
            // 0x9A, a change between two working rates, gives no record.
            const U8 now = rate >> 4, before = rate & 0x0F;
            if (now == before)
                break;
            if (now <= 7 && before >= 8)
                portPhyRecord(c, 223, port, startPhy + i);
            else if (now >= 8 && before <= 7)
                portPhyRecord(c, 224, port, startPhy + i);
            break;
        }
        case 0x1:
            targetAdded(c, enclHandle, h, false);
            break;
        case 0x2:
            sasTargetRemoved(c, enclHandle, h, true);
            break;
        default:
            break;
        }
    }
    // A list that holds nothing but PHY changes never reaches gatedRefresh, so the mark is moved
    // here for it too.
    CAenRegistration_SetDriverMark(positionOf(c.ctrl->ctrlId), c.seq);
}

void pcieTopologyList(DriverCtx &c, const U8 *data) {
    ByteReader r(data, 192);
    const U16 enclHandle = r.le16(0);
    const U8 entries = r.u8(8), startPort = r.u8(9);
    // Entries are eight bytes long here, with the handle first and the status in the third byte,
    // so the 192 data bytes hold at most 22 of them.
    for (U32 i = 0; i < entries && r.has(12 + 8 * i, 8) && !c.em.full(); ++i) {
        const U16 h = r.le16(12 + 8 * i);
        switch (r.u8(14 + 8 * i)) {
        case 0x1:
            targetAdded(c, enclHandle, h, true);
            break;
        case 0x2:
            sasTargetRemoved(c, enclHandle, h, false);
            break;
        case 0x5:
            DebugLog(2, "%s: port %02x devH %04x pending removal event", "MapDriverEvents", startPort + i, h);
            break;
        default:
            DebugLog(2, "%s: port %02x status 0x%x", "MapDriverEvents", startPort + i, r.u8(14 + 8 * i));
            break;
        }
    }
}

void enclosureStatus(DriverCtx &c, const U8 *data) {
    ByteReader r(data, 192);
    const U16 handle = r.le16(0);
    if (handle == 0)
        return;
    // Taken before the refresh, which may wait for a while, so that the record carries the time at
    // which the event was handled.
    const U32 ts = GetCurrentTimeStamp();
    gatedRefresh(c.ctrl, true, c.seq);
    TZ_EVT_ARG_PD pd;
    pd.w = 0;
    unknownPd(pd);
    char text[512] = {0};
    const U8 reason = r.u8(2);
    // Asked after the refresh, so that the answer comes from the same drive list as the look-ups
    // below.
    const bool zoned = isZonedEnclosureHandle(&c.ctrl->cache, handle) != 0;
    if (reason == 0x01) {
        ItPdInfo e;
        // A new enclosure is reported when its own entry is in the live list with enclosure type
        // 1; otherwise the event gives no record.
        if (!findLive(
                c.ctrl, [handle](const ItPdInfo &x) { return isSep(x) && x.enclIndex == handle && x.enclType == 1; },
                &e))
            return;
        if (zoned) {
            DebugLog(2,
                     "%s: pDeviceStat->EnclosureHandle = %d is zoned device handle; don't log event "
                     "(TZ_EVT_ENCL_DISCOVERED_SES)",
                     "MapDriverEvents", handle);
            return;
        }
        TZ_EVT_DETAIL *d = c.em.slot(c.seq, ts);
        if (!d)
            return;
        copyPd(e, pd);
        d->args.pd = pd;
        GenerateDescStr(text, kArgPd, EventDescriptionOf(164)->description, 1, pd.w);
        c.em.commit(d, 164, text);
    } else if (reason == 0x02) {
        ItPdInfo e;
        if (!findRemoved(
                c.ctrl,
                [handle](const ItPdInfo &x) {
                    // A lost enclosure may be known by either of its two paths, so the partner's
                    // enclosure index is accepted as well.
                    return (isSep(x) && x.enclIndex == handle) || x.partnerEnclIndex == handle;
                },
                &e))
            return;
        // The record names the path that matched: the enclosure's own id and index, or those of
        // its partner. The slot is the same for both.
        if (isSep(e) && e.enclIndex == handle)
            setPd(pd, e.deviceId, static_cast<U8>(e.enclIndex), e.slotNumber);
        else
            setPd(pd, e.partnerEnclDeviceId, static_cast<U8>(e.partnerEnclIndex), e.slotNumber);
        if (e.enclType == 1 && zoned) {
            DebugLog(2,
                     "%s: pDeviceStat->EnclosureHandle = %d is zoned device handle; don't log event "
                     "(TZ_EVT_ENCL_COMMUNICATION_LOST)",
                     "MapDriverEvents", handle);
            return;
        }
        TZ_EVT_DETAIL *d = c.em.slot(c.seq, ts);
        if (!d)
            return;
        d->args.pd = pd;
        GenerateDescStr(text, kArgPd, EventDescriptionOf(166)->description, 1, pd.w);
        c.em.commit(d, 166, text);
    } else {
        DebugLog(2, "%s: IOPI_EVENT_SAS_DEVICE_STATUS_CHANGE -> Unknown reasonCode %d", "MapDriverEvents", reason);
    }
}

void mapDriverEvent(DriverCtx &c, const U8 *rec) {
    ByteReader r(rec, kDriverEventSize);
    // A driver record holds the event number at byte 0, the sequence number at byte 4 and 192
    // bytes of data from byte 8.
    const U32 event = r.le32(0);
    const U8 *data = rec + 8;
    ByteReader ed(data, 192);
    char text[512] = {0};
    switch (event) {
    case 0x0F: {
        if (ed.u8(2) != 0x05) {
            DebugLog(2, "%s: IOPI_EVENT_SAS_DEVICE_STATUS_CHANGE -> Unknown reasonCode %d", "MapDriverEvents",
                     ed.u8(2));
            return;
        }
        gatedRefresh(c.ctrl, true, c.seq);
        U32 target = 0;
        // An unmapped handle drops the event, though the refresh has already been done and the
        // mark has moved.
        if (MapDevHandleToTargetId(c.w->ctrlId, ed.le16(6), &target) != 0)
            return;
        TZ_EVT_DETAIL *d = c.em.slot(c.seq, GetCurrentTimeStamp());
        if (!d)
            return;
        // Starts out unknown, so that a drive missing from both lists still gets its predictive
        // failure record, with PD ffff in the text.
        unknownPd(d->args.pd);
        const U16 t = static_cast<U16>(target);
        ItPdInfo e;
        if (findLive(
                c.ctrl, [t](const ItPdInfo &x) { return x.targetId == t; }, &e) ||
            findRemoved(
                c.ctrl, [t](const ItPdInfo &x) { return x.partnerTargetId == t; }, &e))
            copyPd(e, d->args.pd);
        GenerateDescStr(text, kArgPd, EventDescriptionOf(96)->description, 1, d->args.pd.w);
        c.em.commit(d, 96, text);
        return;
    }
    case 0x16: {
        static const struct {
            U32 bit, code;
        } bits[] = {{0x0001, 119}, {0x0002, 120}, {0x0004, 121}, {0x0010, 123}, {0x0020, 124}, {0x0040, 125},
                    {0x0080, 126}, {0x0100, 127}, {0x0200, 128}, {0x1000, 129}, {0x2000, 130}};
        const U32 status = ed.le32(4);
        // The first set bit in table order wins, and one event gives at most one record: status
        // 0x0006 gives code 120 and nothing for bit 0x0004. Status 0 gives none.
        for (const auto &b : bits)
            if (status & b.bit) {
                TZ_EVT_DETAIL *d = c.em.slot(c.seq, GetCurrentTimeStamp());
                if (d) {
                    std::snprintf(text, sizeof text, "%s", EventDescriptionOf(b.code)->description);
                    c.em.commit(d, b.code, text);
                }
                break;
            }
        const U8 reason = ed.u8(1);
        // Reason 0x01 clears the flag, drives added or removed after it set the flag, and a reason
        // with bit 0 clear and bit 1 set, such as 0x02, then does one refresh for them all. If no
        // drive changed, the flag is still clear and the refresh is skipped.
        if (reason == 0x01) {
            c.ctrl->refreshAfterDiscovery = 0;
        } else if (!(reason & 1) && (reason & 2) && c.ctrl->refreshAfterDiscovery) {
            refresh(c.ctrl);
            c.ctrl->portsStatus = SetSASAddresses(c.ctrl);
            c.ctrl->refreshAfterDiscovery = 0;
        }
        return;
    }
    case 0x1C:
        sasTopologyList(c, data);
        return;
    case 0x1D:
        enclosureStatus(c, data);
        return;
    case 0x30: {
        // Moves the mark without a refresh, so the look-ups below work on the list as it is
        // cached.
        const U32 pos = positionOf(c.ctrl->ctrlId);
        if (CAenRegistration_GetDriverMark(pos) != c.seq)
            CAenRegistration_SetDriverMark(pos, c.seq);
        const U8 reason = ed.u8(2);
        U32 code;
        if (reason == 0x08 || reason == 0x0E)
            code = 268;
        else if (reason == 0x05)
            code = 96;
        else {
            DebugLog(2, "%s: ZMI2_EVENT_PCIE_DEVICE_STATUS_CHANGE -> Unknown reasonCode %d", "MapDriverEvents", reason);
            return;
        }
        TZ_EVT_DETAIL *d = c.em.slot(c.seq, GetCurrentTimeStamp());
        if (!d)
            return;
        unknownPd(d->args.pd);
        const U16 h = ed.le16(6);
        ItPdInfo e;
        if (findLive(
                c.ctrl, [h](const ItPdInfo &x) { return x.deviceHandle == h; }, &e) ||
            findLive(
                c.ctrl, [h](const ItPdInfo &x) { return x.altDeviceHandle == h; }, &e))
            copyPd(e, d->args.pd);
        // Built here because the kArgPd case of GenerateDescStr passes one value, and the text of
        // code 268 needs two. The text of code 96 has a single %s, and printf ignores the surplus
        // reason.
        char pdText[64];
        StrArgPd(d->args.pd.w, pdText);
        // The reset text's second value is the reason code.
        std::snprintf(text, sizeof text, EventDescriptionOf(code)->description, pdText, reason);
        c.em.commit(d, code, text);
        return;
    }
    case 0x31:
        DebugLog(2, "%s: ZMI2_EVENT_PCIE_ENUMERATION", "MapDriverEvents");
        return;
    case 0x32:
        pcieTopologyList(c, data);
        return;
    default:
        DebugLog(2, "%s: MapDriverEvents : Event not mapped; pInfo->EventType = 0x%x", "MapDriverEvents", event);
        return;
    }
}

// The walk shared by both mappers; `driver` selects the source.
template <class MapOne>
void walk(ZV_IT_MAP_EVENT_T *w, TZ_EVT_DETAIL *out, MapOne mapOne, bool driver) {
    CCircularQueue *q = w->queue;
    // On entry count is the capacity of out, on return the number of records written. It is set to
    // 0 first so that each early return below reports none.
    const U32 limit = w->count;
    w->count = 0;
    if (!q || q->m_count == 0)
        return;
    // The index is looked up before GetQueueCount gets the start number by address and is able to
    // change it.
    int index = GetElementIndex(q, w->startSeqNum);
    const U32 n = static_cast<U32>(GetQueueCount(q, &w->startSeqNum, w->ctrlId)) & 0xFFFF;
    if (!ctrlOf(w->ctrlId)) {
        DebugLog(8, driver ? "%s: Invalid Ctrl Id 0x%x" : "%s: Invalid Ctrl Id %d",
                 driver ? "MapDriverEvents" : "MapFirmwareLog", w->ctrlId);
        return;
    }
    // A start number without an entry in the queue falls back to the oldest entry instead of
    // ending the walk.
    if (n != 0 && index < 0)
        index = GetOldestElementIndex(q);
    if (n == 0 || limit == 0 || index < 0)
        return;
    Emitter em{out, 0, limit, w->cl};
    // The driver's queue stops at the library's exit, asked before the first
    // entry and after each one.
    auto exiting = [driver]() {
        if (!driver || gQuitAEN != 1)
            return false;
        DebugLog(2, "%s: Library Exit is called", "MapDriverEvents");
        return true;
    };
    // An entry may give no record, one or several, so the entries walked and the records written
    // are limited separately.
    for (U32 walked = 0; walked < n && !em.full() && (walked > 0 || !exiting());) {
        mapOne(QueueRecordAt(q, index), em);
        ++walked;
        // The sorted copy wraps at its own count.
        index = (index + 1) % q->m_count;
        if (exiting())
            break;
    }
    w->count = em.written;
}

template <class Map>
U32 withCtrlMutex(U32 ctrlId, const char *fn, Map map) {
    CZVCtrl *ctrl = ctrlOf(ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl for ctrlId 0x%x is NULL", fn, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    U32 st = ZVAcquireMutex(GetCtrlMutex(ctrl));
    if (st != 0) {
        DebugLog(8, "%s: ZVAcquireMutex Failed 0x%x", fn, st);
        return st;
    }
    // The result is kept until the mutex is released and then returned as it is. An unknown
    // controller or a failed lock returns earlier, without running map.
    st = map();
    ZVReleaseMutex(GetCtrlMutex(ctrl));
    DebugLog(1, "%s: Exit nResult 0x%x", fn, st);
    return st;
}

} // namespace

// Binary search over a range whose upper end is excluded, so kRows must stay sorted by code
// without duplicates; a row out of order might not be found. Code 122 has no row, and the search
// for it ends with an empty range and null.
const ZvEventDescription *EventDescriptionOf(U32 code) {
    size_t lo = 0, hi = sizeof kRows / sizeof kRows[0];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kRows[mid].code == code)
            return &kRows[mid];
        if (kRows[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Returns the index unchanged if the live list has an enclosure entry with it, and 0 otherwise.
U16 GetPDEnclIndexByFWEnclIndex(CZVCtrl *ctrl, U16 fwEnclIndex) {
    ItPdInfo e;
    return findLive(
               ctrl, [fwEnclIndex](const ItPdInfo &x) { return isSep(x) && x.enclIndex == fwEnclIndex; }, &e)
               ? fwEnclIndex
               : 0;
}

// True when some enclosure entry has this number as its zoned index and a different plain index.
// It takes read access itself and leaves it again before returning.
int isZonedEnclosureHandle(ItDriveCache *cache, U16 enclIndex) {
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    int zoned = 0;
    for (U32 i = 0; i < cache->m_count && i < kMaxPds && !zoned; ++i) {
        const ItPdInfo &e = cache->m_itPdInfo[i];
        zoned = valid(e) && isSep(e) && e.zonedEnclIndex != e.enclIndex && e.zonedEnclIndex == enclIndex;
    }
    StopAccess(&gZVCacheInfo, 0);
    return zoned;
}

// A handle the driver does not map leaves the event's drive unknown: the
// failure is answered for here.
U32 MapDevHandleToTargetId(U32 ctrlId, U16 devHandle, U32 *targetId) {
    U8 rec[12];
    // Request and reply share the 12 bytes: the handle goes in at byte 8, and the target id comes
    // back in the first four. These start as 0xFF, so a reply that was not filled in reads as no
    // mapping and becomes an error below.
    std::memset(rec, 0xFF, 8);
    std::memset(rec + 8, 0, 4);
    std::memcpy(rec + 8, &devHandle, 2);
    const LibraryReads::Mark map;
    U32 st = DriverPassThru(ctrlId, 0x17, rec, sizeof rec, nullptr);
    map.answer();
    // When the driver call fails, *targetId is not written.
    if (st != 0)
        return st;
    std::memcpy(targetId, rec, 4);
    return *targetId == 0xFFFFFFFFu ? U32(ZV_ERR_INVALID_PARAMETER) : 0u;
}

// ---- time stamps ----

U64 GetLocalTime(U64 seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm local;
    U64 result = seconds;
    // Adds one hour while daylight saving time is in force. No zone offset is added, so outside
    // that period the seconds come back unchanged.
    if (localtime_r(&t, &local) && local.tm_isdst > 0)
        result += 3600;
    DebugLog(2, "%s: seconds 0x%llx isdst %d zone 0 local 0x%llx", __func__, static_cast<unsigned long long>(seconds),
             local.tm_isdst, static_cast<unsigned long long>(result));
    return result;
}

U32 GetCurrentTimeStamp() { return static_cast<U32>(GetLocalTime(static_cast<U64>(std::time(nullptr))) - kEpoch2000); }

U32 GetFwEventTime(U64 ts) {
    // A value beyond 32 bits is taken as Unix milliseconds: 1700000000000 becomes 1700000000
    // seconds and then 753315200 after subtracting the 2000 offset, plus 3600 under daylight
    // saving time.
    if (ts >> 32)
        return static_cast<U32>(GetLocalTime(ts / 1000) - kEpoch2000);
    // A small value is no calendar time, so its top byte is forced to 0xFF: 5000, or 0x1388,
    // becomes 0xFF001388. Zero stays 0.
    if (ts != 0)
        return static_cast<U32>(ts) | 0xFF000000u;
    return 0;
}

// ---- texts ----

void StrArgPd(U32 pd, char *out) {
    // The low 16 bits are the device id in hex, the next byte is the enclosure and the top byte
    // the slot: 0x03020011 prints as PD 11(e2/s3). The longest result has 18 characters, and out
    // must have room for them and the terminator.
    std::sprintf(out, "PD %02x(e%u/s%u)", pd & 0xFFFF, (pd >> 16) & 0xFF, (pd >> 24) & 0xFF);
}

void StrArgPdState(U16 state, char *out) {
    // The longest result, for state 0, is 20 characters plus the terminator, which the smaller
    // 32-byte buffer in GenerateDescStr can hold.
    const char *f = state == 0 ? "UNCONFIGURED_GOOD(%x)" : state == 1 ? "UNCONFIGURED_BAD(%x)" : "UNKNOWN(%x)";
    std::sprintf(out, f, state);
}

// The caller must provide 512 bytes in out and pass arguments of exactly the types read in the
// case for argType, since va_arg cannot check them. A null format, an unhandled type or a count
// that does not fit the type leaves out unchanged.
void GenerateDescStr(char *out, U8 argType, const char *format, U8 count, ...) {
    DebugLog(1, "%s: GenerateDescStr : Entry argType = %d", __func__, argType);
    if (!format || argType >= 35)
        return;
    va_list ap;
    va_start(ap, count);
    char pd[64], a[320], b[32];
    // Block addresses are limited to 32 bits before printing: 0x100000000 is shown as 0xFFFFFFFF.
    auto cap = [](U64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v; };
    bool wrote = true;
    switch (argType) {
    case kArgCdbSense:
        if ((wrote = count == 2)) {
            StrArgPd(va_arg(ap, U32), pd);
            const ZvCdbSenseArg block = va_arg(ap, ZvCdbSenseArg);
            ByteReader r(block.bytes, sizeof block.bytes);
            // Writes three characters per byte, a space and two hex digits, so 12 00 becomes " 12
            // 00". With length 0, the terminator set first leaves an empty string.
            auto bytesText = [&r](char *to, size_t at, U8 n) {
                to[0] = 0;
                for (U8 i = 0; i < n; ++i)
                    std::sprintf(to + 3 * i, " %02x", r.u8(at + i));
            };
            // Room for 16 bytes of three characters and the terminator. The lengths in bytes 4 and
            // 5 of the block are cut to 16 and 64 to match the buffers; 64 bytes need 193
            // characters of the 320 in a.
            char cdb[3 * 16 + 1];
            bytesText(cdb, 8, r.u8(4) > 16 ? 16 : r.u8(4));
            bytesText(a, 24, r.u8(5) > 64 ? 64 : r.u8(5));
            std::snprintf(out, 512, format, pd, cdb, a);
        }
        break;
    case kArgPd:
        if ((wrote = count == 1)) {
            StrArgPd(va_arg(ap, U32), pd);
            std::snprintf(out, 512, format, pd);
        }
        break;
    case kArgPdLba:
        if ((wrote = count == 2)) {
            StrArgPd(va_arg(ap, U32), pd);
            std::snprintf(out, 512, format, pd, static_cast<unsigned long>(cap(va_arg(ap, U64))));
        }
        break;
    case kArgPdState:
        if ((wrote = count == 3)) {
            StrArgPd(va_arg(ap, U32), pd);
            StrArgPdState(static_cast<U16>(va_arg(ap, U32)), a);
            StrArgPdState(static_cast<U16>(va_arg(ap, U32)), b);
            std::snprintf(out, 512, format, pd, a, b);
        }
        break;
    case kArgPdIndex:
        if ((wrote = count == 2)) {
            // The enclosure is printed as a bare hex number without the PD form, so enclosure 18
            // appears as 12.
            std::snprintf(a, sizeof a, "%x", va_arg(ap, U32));
            std::snprintf(out, 512, format, a, va_arg(ap, U32));
        }
        break;
    case kArgPdLbaLba:
        if ((wrote = count == 3)) {
            StrArgPd(va_arg(ap, U32), pd);
            // Read in two statements because the order in which function arguments are evaluated
            // is not fixed in C++; two va_arg calls in one argument list could swap the addresses.
            const U64 l1 = cap(va_arg(ap, U64));
            const U64 l2 = cap(va_arg(ap, U64));
            std::snprintf(out, 512, format, pd, static_cast<unsigned long>(l1), static_cast<unsigned long>(l2));
        }
        break;
    case kArgPdAddress:
        if ((wrote = count == 2)) {
            StrArgPd(va_arg(ap, U32), pd);
            TZ_PD_ADDRESS addr = va_arg(ap, TZ_PD_ADDRESS);
            std::snprintf(a, sizeof a, "EnclPd: %02x, ScsiType: %x, SasAddr: %llx,%llx", addr.enclDeviceId,
                          addr.scsiDevType, static_cast<unsigned long long>(addr.sasAddr[0]),
                          static_cast<unsigned long long>(addr.sasAddr[1]));
            std::snprintf(out, 512, format, pd, a);
        }
        break;
    case kArgPdPathInfo:
        if ((wrote = count == 3)) {
            StrArgPd(va_arg(ap, U32), pd);
            // Read in a statement of its own before the SAS address, to keep to the order in which
            // the caller passed them.
            const int path = va_arg(ap, int);
            std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(va_arg(ap, U64)));
            std::snprintf(a, sizeof a, "Path: %d (PD: %s SasAddr: %s)", path, pd, b);
            std::snprintf(out, 512, format, a);
            DebugLog(2, "%s: TZ_EVT_ARGS_PD_PATHINFO: str %s, strPd %s, evtDesc %s strPath %s strSasAddr %s", __func__,
                     out, pd, format, a, b);
        }
        break;
    default:
        // String, PCI and port/PHY arguments end up here; their mappers format the text
        // themselves.
        wrote = false;
        break;
    }
    va_end(ap);
    if (wrote)
        DebugLog(1, "%s : Exit str:[%s]", __func__, out);
}

// ---- log page 0 ----

U32 GetLogPage0(U32 ctrlId, U8 **page) {
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, 0x0F, 0, 0x14, 0, *page, 68);
    // The buffer is taken back from icp afterwards, as it need not be the one passed in. Callers
    // have to use and free *page after this call, whether it succeeded or not.
    U32 st = GetConfigPage(&icp, 1, ReadKind::RestsOn);
    *page = icp.pData;
    if (st == kNoSuchPage)
        DebugLog(4, "%s: LogPage0 may not be supported by this version of the firmware.", __func__);
    // Its entries are found by its own length: one beyond the bytes read is no page.
    if (st == 0 && static_cast<U32>(ByteReader(*page, 8).le16(4)) * 4 > icp.dataLen) {
        DebugLog(8, "%s: page length beyond the %u bytes read", __func__, icp.dataLen);
        return ZV_ERR_INVALID_CONFIG_PAGE;
    }
    return st;
}

// Entries of a log page that lie inside the buffer the read returned.
static U16 logEntries(const U8 *page) {
    ByteReader r(page, 20);
    // The page length is counted in units of four bytes: 0x20 means 128 bytes.
    const U32 pageLen = static_cast<U32>(ByteReader(page, 8).le16(4)) * 4;
    // The entries follow a 20-byte header. The test against 20 keeps the subtraction from wrapping
    // below zero, and a page no longer than its header has room for no entry.
    const U32 room = pageLen > 20 ? (pageLen - 20) / kFirmwareLogEntrySize : 0;
    const U16 n = r.le16(16);
    // If the header claims 5 entries and the page has room for 3, the result is 3. The cast loses
    // nothing, since room is then smaller than a 16-bit count.
    return n > room ? static_cast<U16>(room) : n;
}

U32 ClearLogPage0(U32 ctrlId) {
    U8 *page = static_cast<U8 *>(std::calloc(1, 68));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, 0x0F, 0, 0x14, 0, page, 68);
    // Asks for the size and header only; the header bytes come back in icp.request and are used
    // for the write below.
    U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    if (st != 0) {
        std::free(page);
        return st;
    }
    // The page is written only when the high nibble of this header byte is 1. Otherwise the write
    // is skipped, and the registrations are still rewound.
    if ((icp.request[23] & 0xF0) == 0x10) {
        // Puts the header back into a page that is otherwise zero. The entry count at byte 16 is
        // therefore 0, which makes it a log without entries.
        std::memcpy(page, icp.request + 20, 4);
        page[4] = icp.request[4];
        page[5] = icp.request[5];
        page[6] = 0x14;
        icp.pData = page;
        icp.dataLen = 68;
        st = WriteConfigPage(&icp, 2);
        if (st != 0) {
            std::free(icp.pData);
            return st;
        }
        // The write may have put another buffer into icp, so that one has to be freed.
        page = icp.pData;
    }
    std::free(page);
    RewindFirmwareLogRegistrations(ctrlId);
    return 0;
}

U32 GetEventSequenceInfoFunc(U32 ctrlId, TZ_EVT_LOG_INFO *info) {
    // An empty log returns 0 with all numbers left at zero, so the caller cannot tell it from the
    // return code alone.
    std::memset(info, 0, sizeof *info);
    U8 *page = static_cast<U8 *>(std::calloc(1, 68));
    if (!page) {
        DebugLog(8, "%s: Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = GetLogPage0(ctrlId, &page);
    const U16 n = st == 0 ? logEntries(page) : 0;
    if (st != 0 || n == 0) {
        std::free(page);
        return st;
    }
    CCircularQueue *q = nullptr;
    st = CCircularQueue_Constructor(&q, 1, page + 20, n);
    if (st != 0) {
        std::free(page);
        return st;
    }
    const int newest = GetNewestElementIndex(q), oldest = GetOldestElementIndex(q);
    // The oldest entry still in the log also serves as the point of the last clear.
    if (oldest >= 0)
        info->oldestSeqNum = info->clearSeqNum = QueueSeqAt(q, oldest);
    if (newest >= 0) {
        info->newestSeqNum = QueueSeqAt(q, newest);
        // Goes back from the newest entry to the nearest one with time stamp 0 and uses it for
        // both shutdown and boot. With stamps 0, 900, 0, 40 and the newest at index 3, it picks
        // index 2; without a zero stamp both numbers stay 0.
        for (int i = newest; i >= 0; --i)
            if (ByteReader(QueueRecordAt(q, i), kFirmwareLogEntrySize).le64(0) == 0) {
                info->shutdownSeqNum = info->bootSeqNum = QueueSeqAt(q, i);
                break;
            }
    }
    CCircularQueue_dtor(q);
    std::free(page);
    return 0;
}

U32 GetFirmwareLogWithMutex(U32 ctrlId, U8 **page) {
    return withCtrlMutex(ctrlId, __func__, [&] { return GetLogPage0(ctrlId, page); });
}

U32 GetDriverEventsWithMutex(U32 ctrlId, U8 *buffer, U32 size) {
    return withCtrlMutex(ctrlId, __func__, [&] { return GetEventsPageFunc(ctrlId, buffer, size); });
}

void MapFirmwareLog(ZV_IT_MAP_EVENT_T *w, TZ_EVT_DETAIL *out) {
    walk(
        w, out, [w](const U8 *entry, Emitter &em) { mapLogEntry(w, entry, em); }, false);
}

void MapDriverEvents(ZV_IT_MAP_EVENT_T *w, TZ_EVT_DETAIL *out) {
    CZVCtrl *ctrl = ctrlOf(w->ctrlId);
    walk(
        w, out,
        [w, ctrl](const U8 *rec, Emitter &em) {
            // walk returns before calling this if the controller id is unknown, so ctrl is not
            // null here.
            DriverCtx c{w, ctrl, ByteReader(rec, 8).le32(4), em};
            mapDriverEvent(c, rec);
        },
        true);
}

U32 MapFirmwareLogWithMutex(U32 ctrlId, ZV_IT_MAP_EVENT_T *w, TZ_EVT_DETAIL *out) {
    return withCtrlMutex(ctrlId, __func__, [&] {
        MapFirmwareLog(w, out);
        return 0u;
    });
}

U32 MapDriverEventsWithMutex(U32 ctrlId, ZV_IT_MAP_EVENT_T *w, TZ_EVT_DETAIL *out) {
    return withCtrlMutex(ctrlId, __func__, [&] {
        MapDriverEvents(w, out);
        return 0u;
    });
}

U32 GetEventDetailsFunc(U32 ctrlId, U32 seqNum, U32 size, U32 classLocale, TZ_EVT_LIST *out) {
    U8 *page = static_cast<U8 *>(std::calloc(1, 68));
    if (!page) {
        DebugLog(8, "%s: Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    // Cleared before the log is read, so a failed read or an empty log leaves a list with count 0.
    std::memset(out, 0, size);
    U32 st = GetLogPage0(ctrlId, &page);
    const U16 n = st == 0 ? logEntries(page) : 0;
    if (st != 0 || n == 0) {
        std::free(page);
        return st;
    }
    CCircularQueue *q = nullptr;
    if (CCircularQueue_Constructor(&q, 1, page + 20, n) != 0) {
        DebugLog(8, "%s: Memory alloc failed", __func__);
        std::free(page);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    ZV_IT_MAP_EVENT_T w;
    std::memset(&w, 0, sizeof w);
    w.queue = q;
    w.ctrlId = ctrlId;
    w.cl.w = classLocale;
    w.startSeqNum = seqNum;
    // The list structure already includes the first record, and each further one takes 256 bytes:
    // 512 bytes beyond the structure give 3 records. A size below the structure gives 0, which
    // also avoids wrapping in the subtraction.
    w.count = size >= sizeof(TZ_EVT_LIST) ? static_cast<U16>((size - sizeof(TZ_EVT_LIST)) / 256 + 1) : 0;
    MapFirmwareLog(&w, out->event);
    out->count = w.count;
    CCircularQueue_dtor(q);
    std::free(page);
    return 0;
}

// ---- extended drive address ----

void FillMrPdAddressArgs(TZ_PD_ADDRESS *addr, U32 ctrlId, const ItPdInfo *pd, TZ_EVT_ARG_PD *arg) {
    CZVCtrl *ctrl = ctrlOf(ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: ERROR: Invalid ctrlId 0x%x", __func__, ctrlId);
        return;
    }
    U8 *m5 = static_cast<U8 *>(std::calloc(1, 32));
    if (!m5) {
        DebugLog(8, "%s: Memory alloc pMnfPage5 failed", __func__);
        return;
    }
    // A failed read counts as 16 PHYs or fewer, so the port bitmap is still worked out at the end.
    const bool manyPhys = GetManufacturingPage5(ctrlId, &m5) == 0 && ByteReader(m5, 32).u8(4) > 16;
    std::free(m5);
    U8 *m7 = static_cast<U8 *>(std::calloc(1, 64));
    if (!m7) {
        DebugLog(8, "%s:  Memory alloc pMnfPage7 failed", __func__);
        return;
    }
    bool receptacles = false;
    U32 m7len = 0;
    if (GetManufacturingPage7(ctrlId, &m7, 1) == 0) {
        // Byte 32 holds the number of connector entries, which are 28 bytes each from byte 36 on;
        // two entries make 92 bytes.
        m7len = 36 + 28u * m7[32];
        for (U32 i = 0; i < m7[32]; ++i) {
            const U8 id = ByteReader(m7, m7len).u8(57 + 28 * i);
            // One valid receptacle id is enough to take slot numbers from connectors; invalid ids
            // are logged and passed over.
            if (id >= 1 && id <= 8)
                receptacles = true;
            else
                DebugLog(8, "%s:  Error Invalid ReceptacleID 0x%x for Ph 0x%x in Man Page 7 must be between (1..%x)",
                         __func__, id, i, 8);
        }
    }
    addr->deviceId = pd->deviceId;
    ItPdInfo encl;
    const U16 enclIndex = pd->enclIndex;
    // Takes the device id of the enclosure entry with the drive's enclosure index, or the id
    // stored with the drive if the live list has no such entry.
    addr->enclDeviceId =
        findLive(
            ctrl, [enclIndex](const ItPdInfo &x) { return isSep(x) && x.enclIndex == enclIndex; }, &encl)
            ? encl.deviceId
            : pd->enclDeviceId;
    // Filled before the connector steps, so the caller has the drive's id, enclosure and slot even
    // when one of those steps returns early.
    setPd(*arg, pd->deviceId, static_cast<U8>(pd->enclIndex), pd->slotNumber);
    if (receptacles) {
        addr->enclIndex = pd->enclPosition;
        // Stays 0xFF unless a connector matches below.
        addr->slotNumber = 0xFF;
        const U16 enclDev = pd->enclDeviceId;
        // If the enclosure is missing or its device page cannot be read, the function ends here,
        // and the SAS addresses, device type and port bitmap keep the caller's defaults.
        if (!findLive(
                ctrl, [enclDev](const ItPdInfo &x) { return isSep(x) && x.deviceId == enclDev; }, &encl)) {
            DebugLog(8, "%s: Encl not present", __func__);
            std::free(m7);
            return;
        }
        U8 *dev = static_cast<U8 *>(std::calloc(1, 56));
        if (!dev || GetSASDevicePage0(ctrlId, encl.deviceHandle, 2, &dev) != 0) {
            std::free(dev);
            std::free(m7);
            return;
        }
        const char *name = reinterpret_cast<const char *>(dev + 48);
        ByteReader r7(m7, m7len);
        for (U32 i = 0; i < m7[32]; ++i) {
            const char *conn = reinterpret_cast<const char *>(m7 + 40 + 28 * i);
            // A device whose connector name starts with a space has no name to compare, so it
            // matches no entry.
            if (name[0] == ' ' || name[0] != conn[0])
                continue;
            bool same = true;
            // Compares up to four characters and stops at the space that pads the device's name or
            // at the zero that ends the entry's name, so "C1" padded with spaces matches "C1"
            // ended by zeros.
            for (int k = 1; k < 4 && name[k] != ' ' && conn[k] != 0; ++k)
                same = same && name[k] == conn[k];
            if (!same)
                continue;
            // Receptacle ids count from 1 and slots from 0, so id 3 gives slot 2. The first
            // matching connector ends the search.
            const U8 id = r7.u8(57 + 28 * i);
            if (id >= 1 && id <= 7)
                addr->slotNumber = static_cast<U8>(id - 1);
            break;
        }
        std::free(dev);
    } else {
        addr->enclIndex = static_cast<U8>(pd->enclIndex);
        addr->slotNumber = pd->slotNumber;
    }
    std::free(m7);
    addr->sasAddr[0] = pd->sasAddr[0];
    addr->sasAddr[1] = pd->sasAddr[1];
    addr->scsiDevType = pd->scsiDevType;
    U8 *dev = static_cast<U8 *>(std::calloc(1, 56));
    if (!dev) {
        DebugLog(8, "%s:  Memory alloc failed", __func__);
        return;
    }
    GetSASDevicePage0(ctrlId, pd->deviceHandle, 2, &dev);
    // With more than 16 PHYs the bitmap is not computed and keeps the caller's value, which is 0
    // after freshAddress.
    if (!manyPhys) {
        addr->connectedPortBitmap = static_cast<U8>(ByteReader(dev, 56).u8(34) & 0x0F);
        // A partner target id of 0xFFFF means that the drive has a single path, and the high half
        // of the bitmap stays 0.
        if (pd->partnerTargetId != 0xFFFF) {
            // Cleared so that no bytes of the first path's page are taken for the second. The
            // partner's ports go into the high nibble: 0x01 on the first path and 0x02 on the
            // second give 0x21.
            std::memset(dev, 0, 56);
            if (GetSASDevicePage0(ctrlId, pd->altDeviceHandle, 2, &dev) == 0)
                addr->connectedPortBitmap =
                    static_cast<U8>(addr->connectedPortBitmap | (ByteReader(dev, 56).u8(34) & 0x0F) << 4);
        }
    }
    std::free(dev);
}

} // namespace parvelit
