// Event registrations of the IR library: the registration table, the
// driver's event controls, the count of new events and the delivery threads
// that call each registration's callback once per event record.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "KlvSeams.h"
#include "zvcircularqueue.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    kRegOutputSize = 264,
    kEventRecordSize = 268,
    kMaxEntries = 64,
    kMaxRegistrations = 64,
    kLibraryRegId = 0xFFFFFFFE,
};

typedef int (*AenCallback)(void *record);

struct CAenProcessor {
    U32 m_newEventFound = 0; // under m_mutex
    U32 threadActive = 0;    // under m_mutex
    U32 count = 0;
    U32 ctrlId[kMaxEntries] = {};
    TZ_EVT_CLASS_LOCALE filter[kMaxEntries] = {};
    // Read by the new-event count, written by the delivery thread.
    std::atomic<U32> nextFwSeq[kMaxEntries] = {};
    std::atomic<U32> fwClearsSeen[kMaxEntries] = {};
    std::atomic<U32> m_drvEvtSeqNum[kMaxEntries] = {};
    std::atomic<U32> libEvtSeqNum[kMaxEntries] = {};
    AenCallback callback = nullptr;
    pthread_mutex_t m_mutex;
    U32 regId = 0;
};

struct CAenRegistration {
    U32 count = 0;
    CAenProcessor *procs[kMaxRegistrations] = {};
    U32 nextRegId = 0;
    bool started = false;
};

CAenRegistration gAenRegIR;
// Made once per process: upcalls may arrive while the library closes.
pthread_mutex_t gAenMutex;
pthread_once_t gAenMutexOnce = PTHREAD_ONCE_INIT;
U32 gAenMutexStatus = 0;
// Clears of each controller's firmware log; an entry that saw fewer starts again at 0.
std::atomic<U32> gFwLogClears[ZV_MAX_CONTROLLERS];

void makeAenMutex() { gAenMutexStatus = ZVInitMutex(&gAenMutex); }

U32 lockReg() {
    pthread_once(&gAenMutexOnce, makeAenMutex);
    return gAenMutexStatus ? gAenMutexStatus : ZVAcquireMutex(&gAenMutex);
}
void unlockReg() { ZVReleaseMutex(&gAenMutex); }

U32 position(U32 ctrlId) { return (ctrlId & 0xFFFFFF) % ZV_MAX_CONTROLLERS; }

U16 queueDepth() {
    const U16 depth = gMaxDriverEvents.load();
    return depth ? depth : 200;
}

U32 GetEventQuery(U32 ctrlId, U8 *query20) {
    std::memset(query20, 0, 20);
    return DriverPassThru(ctrlId, 0x13, query20, 20);
}

U32 EnableEvent(U32 ctrlId, const U32 *masks) {
    U8 rec[16];
    std::memcpy(rec, masks, 16);
    return DriverPassThru(ctrlId, 0x14, rec, 16);
}

U32 GetEventsPageFunc(U32 ctrlId, U8 *buffer, U32 size) {
    std::memset(buffer, 0, size);
    const U32 st = DriverPassThru(ctrlId, 0x15, buffer, size);
    DebugLog("GetEventsPage : Exit returned %d events with rval = %x\n", static_cast<int>(size / 200), st);
    return st;
}

// A read under the controller's request mutex.
template <typename Read>
U32 withCtrlMutex(U32 ctrlId, const char *fn, Read read) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c) {
        DebugLog("%s: pCtrl for ctrlId %d is NULL\n", fn, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    U32 st = ZVAcquireMutex(&c->m_mutex);
    if (st != 0) {
        DebugLog("%s: ZVAcquireMutex Failed %d\n", fn, static_cast<int>(st));
        return st;
    }
    const U32 work = read();
    st = ZVReleaseMutex(&c->m_mutex);
    if (st != 0)
        DebugLog("%s: ZVReleaseMutex Failed %d\n", fn, static_cast<int>(st));
    return work != 0 ? work : st;
}

U32 GetDriverEventsWithMutex(U32 ctrlId, std::vector<U8> &buf) {
    buf.assign(static_cast<size_t>(queueDepth()) * 200, 0);
    return withCtrlMutex(ctrlId, "GetDriverEventsWithMutex", [&] {
        const U32 st = GetEventsPageFunc(ctrlId, buf.data(), static_cast<U32>(buf.size()));
        if (st != 0)
            DebugLog("GetDriverEventsWithMutex: GetEventsPage Failed %d\n", static_cast<int>(st));
        return st;
    });
}

// The firmware log's entries as a queue.
U32 GetFirmwareLogWithMutex(U32 ctrlId, CCircularQueue &q) {
    return withCtrlMutex(ctrlId, "GetFirmwareLogWithMutex", [&] {
        const U32 st = ReadFirmwareLogQueue(ctrlId, "GetFirmwareLogWithMutex", q);
        if (st != 0)
            DebugLog("GetFirmwareLogWithMutex: GetLogPage0 Failed %d\n", static_cast<int>(st));
        return st;
    });
}

CCircularQueue driverQueue(const std::vector<U8> &buf) {
    return CCircularQueue(kDriverEvents, buf.data(), static_cast<U16>(buf.size() / 200));
}

// The next sequence number after the newest record, 0 for an empty queue.
U32 nextAfterNewest(const CCircularQueue &q) {
    const int newest = q.GetNewestElementIndex();
    return newest < 0 ? 0 : q.sequence(static_cast<U32>(newest)) + 1;
}

bool validFilter(TZ_EVT_CLASS_LOCALE f) {
    return f.eventClass >= -2 && f.eventClass <= 4 && (f.locale <= 0xFF || f.locale == 0xFFFF);
}

// Where the entry reads the firmware log from: 0 after a clear it has not seen.
U32 fwStart(CAenProcessor *p, U32 i) {
    const U32 clears = gFwLogClears[position(p->ctrlId[i])].load();
    if (p->fwClearsSeen[i].exchange(clears) != clears)
        p->nextFwSeq[i].store(0);
    return p->nextFwSeq[i].load();
}

void deliver(CAenProcessor *p, std::vector<TZ_EVT_DETAIL> &records, U16 n, U8 source, U32 i, U16 status) {
    if (!p->callback)
        return;
    for (U16 k = 0; k < n; ++k) {
        U8 rec[kEventRecordSize] = {};
        std::memcpy(rec, &status, 2);
        rec[2] = source;
        std::memcpy(rec + 4, &p->ctrlId[i], 4);
        std::memcpy(rec + 8, &p->regId, 4);
        std::memcpy(rec + 12, &records[k], 256);
        const int ret = p->callback(rec);
        DebugLog("GetEventsCallback: App callback cRet %d\n", ret);
    }
}

void *GetEventsCallback(void *arg) {
    CAenProcessor *p = static_cast<CAenProcessor *>(arg);
    for (;;) {
        ZVAcquireMutex(&p->m_mutex);
        p->m_newEventFound = 0;
        ZVReleaseMutex(&p->m_mutex);
        for (U32 i = 0; i < p->count && i < kMaxEntries && gQuitAEN.load() == 0; ++i) {
            const U32 ctrlId = p->ctrlId[i];
            std::vector<U8> buf;
            if (GetDriverEventsWithMutex(ctrlId, buf) == 0) {
                const CCircularQueue q = driverQueue(buf);
                const U32 start = p->m_drvEvtSeqNum[i].load();
                U32 seq = start;
                const U32 n = q.GetCount(seq, ctrlId);
                DebugLog("GetEventsCallback: saved driver evt seq# = %d drvCount = %d\n", start, n);
                if (n) {
                    // A topology list makes one record per entry.
                    U32 records = n;
                    for (U32 k = q.count() - n; k < q.count(); ++k) {
                        ByteReader r(q.record(k), 200);
                        if (r.le32(0) == 0x1C && r.u8(8 + 8) > 1)
                            records += r.u8(8 + 8) - 1u;
                    }
                    const U16 room = static_cast<U16>(records > 0xFFFF ? 0xFFFF : records);
                    std::vector<TZ_EVT_DETAIL> out(room);
                    U16 count = room;
                    withCtrlMutex(ctrlId, "MapDriverEventsWithMutex", [&] {
                        MapDriverEvents(q, ctrlId, p->filter[i], start, &count, out.data());
                        return U32(0);
                    });
                    deliver(p, out, count, 1, i, 0);
                }
                p->m_drvEvtSeqNum[i] = nextAfterNewest(q);
            }
            CCircularQueue lq;
            const U32 fst = GetFirmwareLogWithMutex(ctrlId, lq);
            if (fst != 0)
                DebugLog("GetEventsCallback: GetFirmwareLogWithMutex failed 0x%x\n", fst);
            if (lq.count()) {
                const U32 next = fwStart(p, i);
                U32 seq = next;
                const U32 n = lq.GetCount(seq, ctrlId);
                if (n) {
                    std::vector<TZ_EVT_DETAIL> out(n);
                    U16 count = static_cast<U16>(n > 0xFFFF ? 0xFFFF : n);
                    withCtrlMutex(ctrlId, "MapFirmwareLogWithMutex", [&] {
                        MapFirmwareLog(lq, ctrlId, p->filter[i], next, &count, out.data());
                        return U32(0);
                    });
                    deliver(p, out, count, 0, i, 0);
                }
                p->nextFwSeq[i].store(nextAfterNewest(lq) & 0xFFFF);
            }
            // Library-made events: the whole buffer, unfiltered, when one is new.
            std::vector<TZ_EVT_DETAIL> lib;
            U32 next = 0;
            CopyLibraryEvents(ctrlId, lib, &next);
            bool fresh = false;
            for (const TZ_EVT_DETAIL &d : lib)
                fresh = fresh || d.seqNum >= p->libEvtSeqNum[i].load();
            if (fresh)
                deliver(p, lib, static_cast<U16>(lib.size()), 3, i, static_cast<U16>(fst));
            p->libEvtSeqNum[i].store(next);
        }
        ZVAcquireMutex(&p->m_mutex);
        if (p->m_newEventFound != 0 && gQuitAEN.load() == 0) {
            DebugLog("GetEventsCallback: m_newEventFound = %d, continuing with next iteration\n", p->m_newEventFound);
            ZVReleaseMutex(&p->m_mutex);
            continue;
        }
        p->threadActive = 0;
        ZVReleaseMutex(&p->m_mutex);
        DebugLog("GetEventsCallback: m_newEventFound is zero, breaking from loop\n");
        return nullptr;
    }
}

U32 startDelivery(CAenProcessor *p) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        DebugLog("ZVCreateThread:pthread_attr_init failed, ret %d, errno %d\n", rc, errno);
        return 0x801D;
    }
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc != 0) {
        DebugLog("ZVCreateThread:pthread_attr_setdetachstate failed, ret %d, errno %d\n", rc, errno);
    } else {
        pthread_t t;
        rc = pthread_create(&t, &attr, GetEventsCallback, p);
        if (rc != 0)
            DebugLog("ZVCreateThread:pthread_create failed, ret %d, errno %d\n", rc, errno);
    }
    const int destroyed = pthread_attr_destroy(&attr);
    if (destroyed != 0)
        DebugLog("ZVCreateThread:pthread_attr_destroy failed, ret %d, errno %d\n", destroyed, errno);
    return rc != 0 ? 0x801D : 0;
}

// The driver events the library maps, enabled on every controller of the request.
U32 EnableIRAEN(const U8 *input) {
    ByteReader in(input, 780);
    const U32 n = in.le32(0) < kMaxEntries ? in.le32(0) : kMaxEntries;
    U32 st = 0;
    for (U32 i = 0; i < n; ++i) {
        const U32 ctrlId = in.le32(4 + 12 * i);
        U8 query[20];
        st = GetEventQuery(ctrlId, query);
        gMaxDriverEvents = st == 0 ? ByteReader(query, 20).le16(0) : 0;
        if (st != 0) {
            DebugLog("EnableIRAEN : GetEventQuery failed; regId = %d, rval = %x\n", static_cast<int>(i), st);
            continue;
        }
        ByteReader q(query, 20);
        if (q.le32(4) == 0x30508000u && (q.le32(16) & 0x4000))
            continue;
        const U32 masks[4] = {0x30508000u, 0, 0, 0x4000};
        const U32 en = EnableEvent(ctrlId, masks);
        if (en != 0) {
            DebugLog("EnableIRAEN : EnableEvent failed; regId = %d, rval = %x\n", static_cast<int>(i), en);
            return en;
        }
        if (gMaxDriverEvents == 0) {
            st = GetEventQuery(ctrlId, query);
            if (st != 0)
                DebugLog("EnableIRAEN : GetEventQuery failed; regId = %d, rval = %x\n", static_cast<int>(i), st);
            const U16 depth = st == 0 ? ByteReader(query, 20).le16(0) : 0;
            gMaxDriverEvents = depth ? depth : 200;
        }
    }
    return st;
}

// Starts the event monitor for the first registration.
U32 InitAEN() { return SetupAenHandler(); }

U32 unregisterLocked(U32 regId, bool *empty) {
    *empty = false;
    for (U32 k = 0; k < gAenRegIR.count; ++k) {
        CAenProcessor *p = gAenRegIR.procs[k];
        if (p->regId != regId)
            continue;
        ZVAcquireMutex(&p->m_mutex);
        const bool busy = p->threadActive != 0;
        ZVReleaseMutex(&p->m_mutex);
        if (busy) {
            DebugLog("UnRegister: Event callback is in progress. Aborting unregister command\n");
            return 0x8005;
        }
        ZVDestroyMutex(&p->m_mutex);
        delete p;
        for (U32 j = k; j + 1 < gAenRegIR.count; ++j)
            gAenRegIR.procs[j] = gAenRegIR.procs[j + 1];
        gAenRegIR.procs[--gAenRegIR.count] = nullptr;
        *empty = gAenRegIR.count == 0;
        return 0;
    }
    DebugLog("Could not find the registration id 0x%x\n", regId);
    return 0x8005;
}

} // namespace

// Rewinds every reader of the controller's log; called when the log is cleared.
void NoteFirmwareLogCleared(U32 ctrlId) { gFwLogClears[position(ctrlId)].fetch_add(1); }

// A registration while the library is not started.
const U32 kNotStarted = 0x8001;

U32 RegisterAEN(const U8 *input780, U8 *output264) {
    if (!output264)
        return ZV_ERR_INVALID_PARAMETER;
    U32 outRegId = 0;
    std::memcpy(&outRegId, output264 + 260, 4);
    std::memset(output264, 0, 260);
    std::vector<U8> in(input780, input780 + 780);
    if (!gZVSystemIR.initDone) {
        DebugLog("ParvelIR not yet initialized\n");
        return kNotStarted;
    }
    U32 st = lockReg();
    if (st != 0)
        return st;
    struct Unlock {
        ~Unlock() { unlockReg(); }
    } unlock;
    if (!gAenRegIR.started) {
        if ((st = InitAEN()) != 0 || (st = EnableIRAEN(in.data())) != 0)
            return st;
        gAenRegIR.started = true;
    }
    if (gAenRegIR.count >= kMaxRegistrations) {
        DebugLog("Register: Max. registration reached\n");
        return 0x8004;
    }
    CAenProcessor *p = new (std::nothrow) CAenProcessor;
    if (!p || ZVInitMutex(&p->m_mutex) != 0) {
        delete p;
        DebugLog("Memory allocation of sink object failed\n");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    ByteReader r(in.data(), in.size());
    const U32 n = r.le32(0) < kMaxEntries ? r.le32(0) : kMaxEntries;
    U32 found = 0, regCount = 0;
    auto fail = [&](U32 status) {
        ZVDestroyMutex(&p->m_mutex);
        delete p;
        return status;
    };
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 4 + 12 * static_cast<size_t>(i);
        const U32 ctrlId = r.le32(e);
        TZ_EVT_CLASS_LOCALE f;
        f.w = r.le32(e + 4);
        if (!GetCtrl(ctrlId) || !validFilter(f))
            continue;
        std::memcpy(output264 + 4 + 4 * regCount, &ctrlId, 4);
        const U32 k = p->count++;
        p->ctrlId[k] = ctrlId;
        p->filter[k] = f;
        p->nextFwSeq[k].store(r.le32(e + 8));
        p->fwClearsSeen[k].store(gFwLogClears[position(ctrlId)].load());
        p->libEvtSeqNum[k].store(NextLibraryEventSeq(ctrlId));
        std::vector<U8> buf;
        if ((st = GetDriverEventsWithMutex(ctrlId, buf)) != 0) {
            DebugLog("CAenRegistration: GetDriverEventsWithMutex failed nReturn %X\n", st);
            return fail(st);
        }
        const CCircularQueue q = driverQueue(buf);
        p->m_drvEvtSeqNum[k].store(nextAfterNewest(q));
        U32 seq = p->m_drvEvtSeqNum[k].load();
        found += q.GetCount(seq, ctrlId);
        CCircularQueue lq;
        if ((st = GetFirmwareLogWithMutex(ctrlId, lq)) != 0) {
            DebugLog("CAenRegistration: GetFirmwareLogWithMutex failed nReturn %X\n", st);
            return fail(st);
        }
        U32 fseq = p->nextFwSeq[k].load();
        if (lq.count())
            found += lq.GetCount(fseq, ctrlId);
        ++regCount;
    }
    if (regCount == 0)
        return fail(ZV_ERR_INVALID_CTRL);
    std::memcpy(output264, &regCount, 4);
    p->callback = reinterpret_cast<AenCallback>(static_cast<uintptr_t>(r.le64(772)));
    if (outRegId != kLibraryRegId) {
        // The smallest id no registration holds, so a removed id is used again.
        U32 next = 0;
        for (; next < kLibraryRegId; ++next) {
            bool used = false;
            for (U32 k = 0; k < gAenRegIR.count; ++k)
                used = used || gAenRegIR.procs[k]->regId == next;
            if (!used)
                break;
        }
        if (next == kLibraryRegId) {
            DebugLog("Register: Max. registration reached\n");
            return fail(0x8004);
        }
        gAenRegIR.nextRegId = next;
    }
    p->regId = outRegId == kLibraryRegId ? kLibraryRegId : gAenRegIR.nextRegId;
    if (outRegId != kLibraryRegId)
        std::memcpy(output264 + 260, &p->regId, 4);
    if (found) {
        p->m_newEventFound = p->threadActive = 1;
        DebugLog("Register: Creating Thread...\n");
        if (startDelivery(p) != 0) {
            DebugLog("CAenRegistration::Register: CreateThread failed, ret %d\n", 0x801D);
            std::memset(output264, 0, 4);
            return fail(0x8004);
        }
    }
    gAenRegIR.procs[gAenRegIR.count++] = p;
    DebugLog("Register: count %d, nextRegId %d", static_cast<int>(gAenRegIR.count), gAenRegIR.nextRegId);
    return 0;
}

U32 UnRegisterAEN(U32 regId) {
    U32 st = lockReg();
    if (st != 0)
        return st;
    bool empty = false;
    st = unregisterLocked(regId, &empty);
    unlockReg();
    if (!empty)
        return st;
    // The last registration gone: both monitors stop (waited for outside the
    // table lock, which the event monitor takes), and the next registration
    // starts the event monitor and enables the driver events again.
    CleanupAenHandler();
    const U32 relock = lockReg();
    if (relock != 0)
        return relock;
    gAenRegIR.started = false;
    unlockReg();
    return st;
}

void RetrieveNewAens() {
    if (lockReg() != 0)
        return;
    struct Unlock {
        ~Unlock() { unlockReg(); }
    } unlock;
    if (gAenRegIR.count == 0 || gQuitAEN.load() != 0)
        return;
    std::vector<U32> counts(ZV_MAX_CONTROLLERS, 0);
    std::vector<bool> counted(ZV_MAX_CONTROLLERS, false);
    for (U32 k = 0; k < gAenRegIR.count; ++k) {
        CAenProcessor *p = gAenRegIR.procs[k];
        for (U32 i = 0; i < p->count; ++i) {
            const U32 ctrlId = p->ctrlId[i], pos = position(ctrlId);
            if (counted[pos])
                continue;
            if (!GetCtrl(ctrlId))
                return;
            kelvra::seams::sleepMs(2000);
            std::vector<U8> buf;
            U32 n = 0;
            if (GetDriverEventsWithMutex(ctrlId, buf) == 0) {
                const CCircularQueue q = driverQueue(buf);
                U32 seq = p->m_drvEvtSeqNum[i].load();
                n = q.GetCount(seq, ctrlId);
            }
            if (n == 0) {
                CCircularQueue lq;
                const U32 st = GetFirmwareLogWithMutex(ctrlId, lq);
                if (st != 0) {
                    DebugLog("RetrieveNewAens: Get events from driver or firmware failed with nResult 0x%x on "
                             "registration %d with input %d\n",
                             st, static_cast<int>(k), static_cast<int>(i));
                    return;
                }
                U32 fseq = fwStart(p, i);
                if (lq.count())
                    n = lq.GetCount(fseq, ctrlId);
            }
            n += LibraryEventsNewerThan(ctrlId, p->libEvtSeqNum[i].load());
            counts[pos] = n;
            counted[pos] = true;
        }
    }
    for (U32 k = 0; k < gAenRegIR.count; ++k) {
        CAenProcessor *p = gAenRegIR.procs[k];
        if (ZVAcquireMutex(&p->m_mutex) != 0)
            return;
        for (U32 i = 0; i < p->count; ++i)
            p->m_newEventFound += counts[position(p->ctrlId[i])];
        if (p->m_newEventFound != 0 && !p->threadActive) {
            p->threadActive = 1;
            DebugLog("RetrieveNewAens: Creating Thread...\n");
            if (startDelivery(p) != 0) {
                p->threadActive = 0;
                DebugLog("AENSignalHandler::CreateThread failed, err %d\n", 0x801D);
                ZVReleaseMutex(&p->m_mutex);
                return;
            }
        }
        ZVReleaseMutex(&p->m_mutex);
    }
}

U32 InitAenMutex() {
    pthread_once(&gAenMutexOnce, makeAenMutex);
    return gAenMutexStatus;
}

// The library's own registration over every controller found, from the newest log entry on.
U32 InternalRegisterForAEN(const ZV_CTRL_LIST_T *list) {
    std::vector<U8> in(780, 0), out(kRegOutputSize, 0);
    const U32 n = list->count < U32(kMaxEntries) ? list->count : U32(kMaxEntries);
    std::memcpy(in.data(), &n, 4);
    for (U32 i = 0; i < n; ++i) {
        const U32 ctrlId = list->ctrlId[i];
        TZ_EVT_LOG_INFO info;
        U32 st =
            withCtrlMutex(ctrlId, "InternalRegisterForAEN", [&] { return GetEventSequenceInfoFunc(ctrlId, &info); });
        if (st != 0) {
            DebugLog("InternalRegisterForAEN: GetEventSequenceInfoFunc failed, rval 0x%x", st);
            return st;
        }
        const U32 filter = 0xFF00FFFFu, next = info.newestSeqNum + 1;
        std::memcpy(&in[4 + 12 * i], &ctrlId, 4);
        std::memcpy(&in[8 + 12 * i], &filter, 4);
        std::memcpy(&in[12 + 12 * i], &next, 4);
    }
    const U32 lib = kLibraryRegId;
    std::memcpy(&out[260], &lib, 4);
    const U32 st = RegisterAEN(in.data(), out.data());
    if (st != 0) {
        DebugLog("InternalRegisterForAEN: RegisterAENCall failed, rval 0x%x", st);
        return st;
    }
    const U32 mon = setupEnclosureFaultMonitor();
    if (mon != 0)
        DebugLog("InternalRegisterForAEN: setupEnclosure Fault Monitor failed. retVal = %x", mon);
    return st;
}

// Removes every registration, waiting up to eleven seconds for running deliveries.
void CAenRegistration_CleanUp() {
    if (lockReg() != 0)
        return;
    const bool started = gAenRegIR.started;
    unlockReg();
    if (!started)
        return;
    U32 failures = 0;
    for (;;) {
        if (lockReg() != 0)
            return;
        if (gAenRegIR.count == 0) {
            gAenRegIR.started = false;
            unlockReg();
            return;
        }
        const U32 regId = gAenRegIR.procs[0]->regId;
        unlockReg();
        const U32 st = UnRegisterAEN(regId);
        if (st == 0) {
            failures = 0;
            continue;
        }
        DebugLog("CAenRegistration::CleanUp():UnRegister failed rval = 0x%x for regId = %d. Sleeping for %d sec(s) "
                 "and retrying...",
                 st, static_cast<int>(regId), 1);
        if (++failures > 11)
            return;
        kelvra::seams::sleepMs(1000);
    }
}

U32 RegisterForAEN(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < kRegOutputSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (!request->pCmdParam)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    return RegisterAEN(static_cast<const U8 *>(request->pCmdParam), static_cast<U8 *>(request->pData));
}

U32 UnRegisterAEN(ZV_LIB_CMD_PARAM_T *request) { return UnRegisterAEN(request->cmdParam_4b[0]); }

} // namespace parvelir
