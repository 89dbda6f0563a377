// The IR library's own watch over its controllers: a thread that compares
// each enclosure's element status and each disk's firmware revision with what
// it saw before, and turns every difference into an event record for the
// registered applications.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "ByteReader.h"
#include "KlvSeams.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    // Length of each stored snapshot. Short replies are padded with zeros to this size before they
    // are kept or compared, which lets compare() index the count bytes without checking the
    // length.
    kSnapshotSize = 4096,
    kSnapshotSlots = 32,
    kFwEntries = 256,
    kLibEvents = 128,
    // Offset of the first element in an extended status record. The element counts sit before it,
    // with the count of type t at byte t + 5.
    kStatusExHead = 132,
    // The thread wakes every kTurnMs and makes a pass after kPassMs worth of turns: 300000 / 3000
    // = 100 turns, five minutes when the waits are unscaled.
    kTurnMs = 3000,
    kPassMs = 300000,
};

// Four revision characters followed by zeros, so rev can be printed as a string. The drive is
// identified by sas, because device ids are not kept; sas is 0 in an entry whose INQUIRY failed.
struct FwRev {
    char rev[8];
    U64 sas;
};

// Snapshots and firmware revisions of one controller (by registry slot).
struct Watch {
    std::vector<U8> snapshot[kSnapshotSlots]; // empty: none taken
    // Only the first fwCount entries count. monitorPdFwRev() closes the gaps, so there are no
    // holes to skip.
    FwRev fw[kFwEntries];
    U32 fwCount;
};

// Never destroyed: the thread may still run while the process exits (the
// mutexes are constants with nothing to undo). A controller's watch and its
// event buffer are made when they are first used.
static_assert(std::is_trivially_destructible<std::mutex>::value, "a mutex outlives the process's exit");
// Held only for short reads and writes of the watches, not during a request to the controller. It
// is never held together with gEventMutex, so the two need no locking order; keep it that way.
std::mutex gWatchMutex; // the watches
Watch *gWatch[ZV_MAX_CONTROLLERS];

std::mutex gEventMutex; // the library-made event buffers, at most kLibEvents each
std::vector<TZ_EVT_DETAIL> *gZVEvent[ZV_MAX_CONTROLLERS];
// Next sequence number to hand out, not a limit. It starts at 0 and is not set back when the
// buffers are emptied, so numbers keep rising.
U32 gMaxZvirEvents[ZV_MAX_CONTROLLERS];

// The event buffer of a registry slot; the caller holds gEventMutex.
std::vector<TZ_EVT_DETAIL> &eventsAt(U32 pos) {
    if (!gZVEvent[pos])
        gZVEvent[pos] = new std::vector<TZ_EVT_DETAIL>();
    return *gZVEvent[pos];
}

// The watch of a registry slot; the caller holds gWatchMutex.
Watch &watchAt(U32 pos) {
    // The parentheses matter: they zero fwCount and the table, which a plain "new Watch" would
    // leave undefined.
    if (!gWatch[pos])
        gWatch[pos] = new Watch();
    return *gWatch[pos];
}

// The thread holds this mutex except while it waits or makes a pass, so whoever gets it knows the
// thread is in one of those two states or has not begun or has ended.
std::mutex gThreadMutex;                  // the thread and its stop signal
std::condition_variable *gStop = nullptr; // made with the thread
std::thread *gMonitor = nullptr;

// Description templates of the events the monitors make.
const struct {
    U32 code;
    const char *text;
} kTemplates[] = {
    {172, "Enclosure %s power supply %d inserted"},
    {173, "Enclosure %s power supply %d removed"},
    {171, "Enclosure %s power supply %d failed"},
    {204, "Enclosure %s Power supply %d switched off"},
    {205, "Enclosure %s Power supply %d switched on"},
    {206, "Enclosure %s Power supply %d cable removed"},
    {207, "Enclosure %s Power supply %d cable inserted"},
    {169, "Enclosure %s fan %d inserted"},
    {170, "Enclosure %s fan %d removed"},
    {168, "Enclosure %s fan %d failed"},
    {208, "Enclosure %s Fan %d returned to normal"},
    {243, "Enclosure %s fan %d speed changed"},
    {177, "Enclosure %s temperature sensor %d below warning threshold"},
    {178, "Enclosure %s temperature sensor %d below error threshold"},
    {179, "Enclosure %s temperature sensor %d above warning threshold"},
    {180, "Enclosure %s temperature sensor %d above error threshold"},
    {233, "Enclosure %s temperature sensor %d returned to normal"},
    {300, "Microcode update completed on %s"},
};

// An unknown code gives an empty string, not null, so the result can go straight to snprintf and
// the description just stays empty.
const char *templateOf(U32 code) {
    for (const auto &t : kTemplates)
        if (t.code == code)
            return t.text;
    return "";
}

// Callers must compare the result with ZV_MAX_CONTROLLERS before using it as an index.
U32 slotOf(U32 ctrlId) { return GetCtrlIndex(ctrlId); }

// Appends one record to the controller's buffer; the caller sets the text.
TZ_EVT_DETAIL *newEvent(U32 pos, U32 code, S8 eventClass, U16 locale, U8 argType) {
    std::vector<TZ_EVT_DETAIL> &events = eventsAt(pos);
    // A full buffer drops the new record and keeps the old ones. This comes before the number is
    // taken, so a dropped event leaves no gap in the sequence.
    if (events.size() >= kLibEvents) {
        DebugLog("monitorEnclosureFault: event buffer full, code %u dropped\n", code);
        return nullptr;
    }
    events.emplace_back();
    TZ_EVT_DETAIL *d = &events.back();
    d->seqNum = gMaxZvirEvents[pos]++;
    d->timeStamp = GetCurrentTimeStamp();
    d->code = code;
    d->cl.locale = locale;
    d->cl.eventClass = eventClass;
    d->argType = argType;
    return d;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The template of the code must take a string and then an int, in that order. The format warning
// is switched off here, so the compiler will not notice a mismatch.
void fillEnclosureEventDetails(U32 pos, U32 code, S8 eventClass, U8 enclIndex, U16 deviceId, U32 element) {
    std::lock_guard<std::mutex> lock(gEventMutex);
    TZ_EVT_DETAIL *d = newEvent(pos, code, eventClass, 4, 23);
    if (!d)
        return;
    d->args.pdIndex.pd.deviceId = deviceId;
    d->args.pdIndex.pd.enclIndex = enclIndex;
    d->args.pdIndex.index = element;
    char encl[16];
    // The enclosure is named in hexadecimal: index 12 appears as "c" in the text.
    std::snprintf(encl, sizeof encl, "%x", enclIndex);
    std::snprintf(d->description, 128, templateOf(code), encl, static_cast<int>(element));
}

// Counterpart for drives; its template takes the drive's name as the single string argument.
void fillDfuEventDetails(U32 pos, U32 code, U8 enclIndex, U8 slot, U16 deviceId) {
    std::lock_guard<std::mutex> lock(gEventMutex);
    TZ_EVT_DETAIL *d = newEvent(pos, code, 0, 2, 10);
    if (!d)
        return;
    // The ids go in first because StrArgPd() builds the drive's name from them.
    d->args.pd.deviceId = deviceId;
    d->args.pd.enclIndex = enclIndex;
    d->args.pd.slotNumber = slot;
    char pd[32];
    StrArgPd(d->args.pd.w, pd);
    std::snprintf(d->description, 128, templateOf(code), pd);
}
#pragma GCC diagnostic pop

// Byte 3 of element `index` of type `type` in an extended status record, or -1.
int statusBits(const std::vector<U8> &rec, U8 type, U32 index) {
    if (rec.size() < kStatusExHead || index >= rec[type + 5])
        return -1;
    // Elements are 8 bytes each and lie in order of type, so all lower types are skipped first.
    // With 10 elements of type 1 and 2 of type 2, fan 1 (type 3) starts at 132 + 80 + 16 + 8 =
    // 236, and byte 239 is returned.
    size_t at = kStatusExHead;
    for (U8 t = 1; t < type; ++t)
        at += 8u * rec[t + 5];
    at += 8u * index;
    return at + 4 <= rec.size() ? rec[at + 3] : -1;
}

// The events between an old and a new extended status record.
void compare(U32 pos, const std::vector<U8> &old, const std::vector<U8> &now, U8 enclIndex, U16 deviceId) {
    auto raise = [&](U32 code, S8 cls, U32 element) {
        fillEnclosureEventDetails(pos, code, cls, enclIndex, deviceId, element);
    };
    // The sign check keeps a missing element (-1) from reading as one with every bit set.
    auto bit = [](int bits, int b) { return bits >= 0 && ((bits >> b) & 1); };
    // Power supplies (2) and fans (3): insertions, removals, then per element.
    for (U8 type : {U8(2), U8(3)}) {
        // Elements are known only by position, so a change of count is reported at the end of the
        // range: going from 2 to 4 raises insertions for 2 and 3, going from 4 to 2 raises
        // removals for the same two.
        const U32 was = old[type + 5], is = now[type + 5];
        const bool ps = type == 2;
        for (U32 i = was; i < is; ++i)
            raise(ps ? 172 : 169, 0, i);
        for (U32 i = is; i < was; ++i)
            raise(ps ? 173 : 170, 1, i);
        // With different counts the same index may mean another element, so the bits are not
        // compared in this pass.
        if (was != is)
            continue;
        for (U32 i = 0; i < is; ++i) {
            const int a = statusBits(old, type, i), b = statusBits(now, type, i);
            if (a < 0 || b < 0)
                continue;
            // Bits are compared as edges: a supply that stays failed is reported once, when bit 6
            // goes from 0 to 1.
            if (!bit(a, 6) && bit(b, 6))
                raise(ps ? 171 : 168, 2, i);
            if (ps) {
                if (!bit(a, 4) && bit(b, 4))
                    raise(204, 1, i);
                if (bit(a, 4) && !bit(b, 4))
                    raise(205, 0, i);
                if (!bit(a, 1) && bit(b, 1))
                    raise(206, 1, i);
                if (bit(a, 1) && !bit(b, 1))
                    raise(207, 0, i);
            } else {
                if (bit(a, 4) && !bit(b, 4))
                    raise(208, 0, i);
                // The low three bits hold the fan's speed code; any change raises the event,
                // whether faster or slower.
                if ((a & 0x07) != (b & 0x07))
                    raise(243, 0, i);
            }
        }
    }
    // Temperature sensors (4): thresholds beyond, on every pass; back to normal once.
    for (U32 i = 0; i < now[4 + 5]; ++i) {
        // Example: 0x00 then 0x04 raises 179, another 0x04 raises 179 again, and a following 0x00
        // raises 233. The pass after that compares 0x00 with 0x00 and is silent.
        const int b = statusBits(now, 4, i), a = statusBits(old, 4, i);
        if (b < 0)
            continue;
        if (bit(b, 0))
            raise(177, 1, i);
        if (bit(b, 1))
            raise(178, 2, i);
        if (bit(b, 2))
            raise(179, 1, i);
        if (bit(b, 3))
            raise(180, 2, i);
        if (a >= 0 && (a & 0x0F) && !(b & 0x0F))
            raise(233, 0, i);
    }
}

// The drive's standard INQUIRY, through its volume for a RAID member.
U32 inquiry(U32 ctrlId, const ZV_IR_PD_INFO_T &rec, U8 *inq96, bool *member) {
    ZV_PD_VOLUME_INFO_T vi;
    GetPDVolumeInfo(ctrlId, rec.targetId, &vi);
    *member = vi.inVolume != 0;
    return FireSCSIInquiry(ctrlId, &rec, 96, inq96, 0, *member);
}

// Leaves *out untouched when it returns false, so callers must not read the record then.
bool driveRecord(U32 ctrlId, U16 deviceId, ZV_IR_PD_INFO_T *out) {
    CZVCtrl *c = GetCtrl(ctrlId);
    const std::optional<ZV_IR_PD_INFO_T> r = c ? GetPdInfoByDeviceId(&c->m_irPdInfo, deviceId) : std::nullopt;
    if (r)
        *out = *r;
    return r.has_value();
}

void readPdList(U32 ctrlId, std::vector<TZ_PD_ADDRESS> &pds, U32 *status) {
    // Room for an 8-byte header and 256 entries of 24 bytes: 8 + 256 * 24 = 6152.
    std::vector<U8> buf(6152, 0);
    *status = GetPDListIR(ctrlId, buf.data(), static_cast<U32>(buf.size()));
    if (*status != 0)
        return;
    const ByteReader r(buf.data(), buf.size());
    // The count comes from the reply, so each entry is also checked against the buffer; a count
    // above 256 stops at the buffer's end.
    for (U32 i = 0; i < r.le32(4) && r.has(8 + 24 * static_cast<size_t>(i), 24); ++i) {
        TZ_PD_ADDRESS a;
        std::memcpy(&a, buf.data() + 8 + 24 * static_cast<size_t>(i), sizeof a);
        pds.push_back(a);
    }
}

void pass() {
    const U32 n = GetCount();
    // The exit flag is checked between controllers, so a stop request during a pass waits for the
    // current controller at most.
    for (U32 pos = 0; pos < n && !gZVExitEnclosureMonitor.load(); ++pos) {
        CZVCtrl *c = GetCtrlByPosition(pos);
        if (!c) {
            DebugLog("monitorEnclosureFault: ptrCtrl for ctrlId %d is NULL\n", static_cast<int>(pos));
            continue;
        }
        const U32 ctrlId = c->m_id;
        DebugLog("monitorEnclosureFault: entry ctrlId %d\n", static_cast<int>(ctrlId));
        {
            // Each turn empties the buffers of every controller, not just this one's. A record
            // must therefore be copied out before the next turn gets here.
            std::lock_guard<std::mutex> lock(gEventMutex);
            for (std::vector<TZ_EVT_DETAIL> *events : gZVEvent)
                if (events)
                    events->clear();
        }
        // The whole turn holds the controller's request lock, so that the drive
        // records and the SES reads do not race the command thread.
        if (ZVAcquireMutex(&c->m_mutex) != 0) {
            DebugLog("monitorEnclosureFault: ZVAcquireMutex Failed %d\n", 0x8027);
        } else {
            std::vector<TZ_PD_ADDRESS> pds;
            U32 st = 0;
            readPdList(ctrlId, pds, &st);
            if (st == 0) {
                monitorPdFwRev(ctrlId, pds);
                // An entry whose device id equals its enclosure's id is the enclosure itself; only
                // those have element status to compare.
                for (const TZ_PD_ADDRESS &a : pds)
                    if (a.deviceId == a.enclDeviceId)
                        getEnclosureFault(ctrlId, a.deviceId, a.enclIndex);
            }
            if (ZVReleaseMutex(&c->m_mutex) != 0)
                DebugLog("monitorEnclosureFault: ZVReleaseMutex Failed %d\n", 0x8026);
        }
        // Runs even if the lock or the list failed.
        RetrieveNewAens();
    }
}

void monitorEnclosureFault() {
    long long counted = 0;
    std::unique_lock<std::mutex> lock(gThreadMutex);
    while (!gZVExitEnclosureMonitor.load()) {
        // The predicate ends the wait early on a stop and ignores spurious wake-ups, so each
        // return without the flag stands for a full turn.
        gStop->wait_for(lock, std::chrono::milliseconds(kelvra::seams::scaledMs(kTurnMs)),
                        [] { return gZVExitEnclosureMonitor.load() != 0; });
        if (gZVExitEnclosureMonitor.load())
            break;
        // Adds the nominal turn, not the scaled wait, so a pass always takes the same number of
        // turns.
        counted += kTurnMs;
        if (counted < kPassMs)
            continue;
        counted = 0;
        if (GetCount() == 0)
            continue;
        // Released for the pass so that StopEnclosureFaultMonitor() can set the exit flag
        // meanwhile; held again before the flag is tested and the next wait begins.
        lock.unlock();
        pass();
        lock.lock();
    }
}

} // namespace

// Takes the baseline that getEnclosureFault() needs; without it that function returns an error for
// the enclosure.
U32 initEnclosureStatus(U32 ctrlId, U16 deviceId, U8 enclIndex) {
    const U32 pos = slotOf(ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS) {
        DebugLog("initEnclosureStatus: Null controller pointer.");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (enclIndex >= kSnapshotSlots) {
        DebugLog("initEnclosureStatus: Null pointer for previous enclosure status");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    std::vector<U8> now;
    const U32 st = GetEnclStatusExFunc(ctrlId, deviceId, kSnapshotSize, now);
    now.resize(kSnapshotSize, 0);
    std::lock_guard<std::mutex> lock(gWatchMutex);
    std::vector<U8> &snap = watchAt(pos).snapshot[enclIndex];
    // A failed read leaves a record of zeros, not an empty one. The enclosure then counts as
    // watched, with no elements, and the next good read reports its supplies and fans as inserted.
    snap.assign(kSnapshotSize, 0);
    if (st == 0)
        snap = now;
    return st;
}

U32 getEnclosureFault(U32 ctrlId, U16 deviceId, U8 enclIndex) {
    if (!GetCtrl(ctrlId)) {
        DebugLog("getEnclosureFault: Null controller pointer.\n");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const U32 pos = slotOf(ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS)
        return ZV_ERR_INVALID_CTRL;
    // A copy, so that the mutex is free during the status request. It stays empty for an index
    // beyond kSnapshotSlots too, which is why the store at the end needs no range check.
    std::vector<U8> old;
    {
        std::lock_guard<std::mutex> lock(gWatchMutex);
        if (enclIndex < kSnapshotSlots)
            old = watchAt(pos).snapshot[enclIndex];
    }
    if (old.empty()) {
        DebugLog("getEnclosureFault: Null pointer for previous enclosure status");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    std::vector<U8> now;
    const U32 st = GetEnclStatusExFunc(ctrlId, deviceId, kSnapshotSize, now);
    // The old snapshot stays after a failed read, so changes made meanwhile show up at the next
    // good one.
    if (st != 0)
        return st;
    now.resize(kSnapshotSize, 0);
    compare(pos, old, now, enclIndex, deviceId);
    std::lock_guard<std::mutex> lock(gWatchMutex);
    watchAt(pos).snapshot[enclIndex] = now;
    return 0;
}

U32 initPdFwRevList(U32 ctrlId, U16 deviceId) {
    const U32 pos = slotOf(ctrlId);
    ZV_IR_PD_INFO_T rec;
    // A drive without a record takes no entry and is not an error.
    if (pos >= ZV_MAX_CONTROLLERS || !driveRecord(ctrlId, deviceId, &rec))
        return 0;
    U8 inq[96] = {};
    bool member = false;
    const U32 st = inquiry(ctrlId, rec, inq, &member);
    std::lock_guard<std::mutex> lock(gWatchMutex);
    Watch &w = watchAt(pos);
    if (w.fwCount >= kFwEntries) {
        DebugLog("initPdFwRevList: the list holds %u drives, DeviceId %d left out\n", kFwEntries, deviceId);
        return st;
    }
    // A failed INQUIRY still takes its place, empty.
    FwRev &e = w.fw[w.fwCount];
    std::memset(&e, 0, sizeof e);
    if (st == 0) {
        // Bytes 32 to 35 of standard INQUIRY data are the product revision.
        std::memcpy(e.rev, inq + 32, 4);
        e.sas = rec.sasAddr;
        DebugLog("initPdFwRevList: DeviceId %d ------ Firmware Revision %s", deviceId, e.rev);
    } else {
        DebugLog("monitorPdFwRev: FireSCSIInquiry failed!! pageCode 0, deviceId %d, rval %x\n", deviceId, st);
    }
    ++w.fwCount;
    return st;
}

U32 monitorPdFwRev(U32 ctrlId, const std::vector<TZ_PD_ADDRESS> &pds) {
    const U32 pos = slotOf(ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS)
        return ZV_ERR_INVALID_CTRL;
    U32 kept = 0;
    {
        std::lock_guard<std::mutex> lock(gWatchMutex);
        Watch &w = watchAt(pos);
        const U32 n = w.fwCount < kFwEntries ? w.fwCount : kFwEntries;
        // Drops drives no longer listed, moving the rest down in place. With entry 1 of 4 gone,
        // entries 2 and 3 move to 1 and 2; kept never passes i, so nothing unread is overwritten.
        // Entries left by a failed INQUIRY have address 0 and go too, unless a listed address is
        // 0.
        for (U32 i = 0; i < n; ++i) {
            bool listed = false;
            for (const TZ_PD_ADDRESS &a : pds)
                listed = listed || a.sasAddr[0] == w.fw[i].sas;
            if (listed)
                w.fw[kept++] = w.fw[i];
        }
        w.fwCount = kept;
    }
    U32 result = 0;
    for (const TZ_PD_ADDRESS &a : pds) {
        ZV_IR_PD_INFO_T rec;
        if (!driveRecord(ctrlId, a.deviceId, &rec) || rec.devType != 0)
            continue;
        U8 inq[96] = {};
        bool member = false;
        // The return value is that of the last drive asked, so a later success replaces an earlier
        // failure.
        result = inquiry(ctrlId, rec, inq, &member);
        if (result != 0) {
            DebugLog("monitorPdFwRev: FireSCSIInquiry failed!! pageCode 0, deviceId %d, rval %x\n", a.deviceId, result);
            continue;
        }
        bool raise = false;
        {
            std::lock_guard<std::mutex> lock(gWatchMutex);
            Watch &w = watchAt(pos);
            FwRev *found = nullptr;
            for (U32 i = 0; kept && i < w.fwCount; ++i)
                if (w.fw[i].sas == rec.sasAddr)
                    found = &w.fw[i];
            if (found) {
                if (std::memcmp(found->rev, inq + 32, 4) != 0) {
                    std::memset(found->rev, 0, sizeof found->rev);
                    std::memcpy(found->rev, inq + 32, 4);
                    DebugLog("monitorPdFwRev: Firmware Revision updated to %s", found->rev);
                    // The new revision of a RAID member is stored but raises no event. The event
                    // itself waits until gWatchMutex is released.
                    raise = !member;
                } else {
                    DebugLog("monitorPdFwRev: Firmware Revision same as previous ");
                }
            } else if (w.fwCount < kFwEntries) {
                // A drive seen for the first time has nothing to compare with, so it is noted
                // without an event. When the table is full it is not noted.
                FwRev &e = w.fw[w.fwCount++];
                std::memset(&e, 0, sizeof e);
                std::memcpy(e.rev, inq + 32, 4);
                e.sas = rec.sasAddr;
            }
        }
        if (raise)
            fillDfuEventDetails(pos, 300, rec.enclIndex, rec.slotNumber, rec.deviceId);
    }
    return result;
}

// A second call while the thread exists does nothing. The exit flag is not cleared here; if it is
// still set, the new thread ends at once.
U32 setupEnclosureFaultMonitor() {
    std::lock_guard<std::mutex> lock(gThreadMutex);
    if (gMonitor)
        return 0;
    try {
        if (!gStop)
            gStop = new std::condition_variable;
        // gMonitor stays null if this throws, so a later call can try again and reuse gStop.
        gMonitor = new std::thread(monitorEnclosureFault);
    } catch (...) {
        DebugLog("setupEnclosureFaultMonitor: pthread_create failed\n");
        return ZV_ERR_THREAD_FAILED;
    }
    return 0;
}

// Returns true only to the caller that took the thread over; a second or concurrent call finds
// gMonitor null and returns false.
bool StopEnclosureFaultMonitor() {
    std::thread *t = nullptr;
    {
        std::lock_guard<std::mutex> lock(gThreadMutex);
        // Set under the mutex, so the change cannot fall between the thread's test of the flag and
        // its sleep, where the notification would be lost.
        gZVExitEnclosureMonitor = 1;
        t = gMonitor;
        gMonitor = nullptr;
    }
    if (t) {
        gStop->notify_all();
        // Joined without the mutex, which the thread needs to come back from its wait or pass;
        // holding it here would deadlock.
        t->join();
        delete t;
    }
    return t != nullptr;
}

void ClearMonitorState() {
    {
        std::lock_guard<std::mutex> lock(gWatchMutex);
        for (Watch *w : gWatch) {
            if (!w)
                continue;
            for (auto &snap : w->snapshot)
                std::vector<U8>().swap(snap);
            w->fwCount = 0;
        }
    }
    std::lock_guard<std::mutex> lock(gEventMutex);
    for (std::vector<TZ_EVT_DETAIL> *events : gZVEvent)
        if (events)
            std::vector<TZ_EVT_DETAIL>().swap(*events);
}

// The number given is included: with 5, 6 and 7 in the buffer, seq 6 gives 2. Passing the value of
// NextLibraryEventSeq() gives 0 until another event is added.
U32 LibraryEventsNewerThan(U32 ctrlId, U32 seq) {
    const U32 pos = slotOf(ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS)
        return 0;
    std::lock_guard<std::mutex> lock(gEventMutex);
    U32 n = 0;
    if (gZVEvent[pos])
        for (const TZ_EVT_DETAIL &d : *gZVEvent[pos])
            n += d.seqNum >= seq;
    return n;
}

U32 CopyLibraryEvents(U32 ctrlId, std::vector<TZ_EVT_DETAIL> &out, U32 *next) {
    out.clear();
    *next = 0;
    const U32 pos = slotOf(ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS)
        return 0;
    // Records and next number are read under one lock, so *next follows the last record copied and
    // no event can slip in between. The buffer itself is not emptied.
    std::lock_guard<std::mutex> lock(gEventMutex);
    if (gZVEvent[pos])
        out = *gZVEvent[pos];
    *next = gMaxZvirEvents[pos];
    return static_cast<U32>(out.size());
}

U32 NextLibraryEventSeq(U32 ctrlId) {
    const U32 pos = slotOf(ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS)
        return 0;
    std::lock_guard<std::mutex> lock(gEventMutex);
    return gMaxZvirEvents[pos];
}

} // namespace parvelir
