// Event registrations and their delivery: the registration table, the driver
// event enabling, the count of new events and the event threads; the event
// requests and the driver's event controls.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

U16 gMaxDriverEvents = 0;
U8 gZVEvent[ZV_MAX_CONTROLLERS][kLibEventSlots][kEventDetailSize];
U32 gZVEventCount[ZV_MAX_CONTROLLERS];
U32 gMaxZvitEvents[ZV_MAX_CONTROLLERS];
pthread_mutex_t gZVEventMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

enum : U32 {
    kRegInputSize = 780,
    kRegOutputSize = 264,
    kCallbackRecordSize = 268,
    kMaxEntries = 64,
};

typedef U32 (*AenCallback)(void *record);

struct CAenProcessor {
    U32 m_newEventFound;
    U32 inProgress;
    U32 count;
    U32 ctrlId[kMaxEntries];
    U32 classLocale[kMaxEntries];
    U32 nextFwSeq[kMaxEntries];
    U32 fwClearSeen[kMaxEntries];
    U32 nextDriverSeq[kMaxEntries];
    U32 nextLibSeq[kMaxEntries];
    AenCallback pFunc;
    pthread_mutex_t m_mutex;
    U32 regId;
};

struct CAenRegistration {
    U32 m_count;
    CAenProcessor *regs[kMaxRegistrations];
    U32 driverMarks[ZV_MAX_CONTROLLERS];
    U32 fwInitMarks[ZV_MAX_CONTROLLERS];
    U32 nextRegId;
    U32 m_initAenDOne;
};

CAenRegistration gAenRegIT;
// Made once per process: the driver's upcalls may arrive while the library closes.
pthread_mutex_t gAenRegMutex;
// Clears of each controller's firmware log; an entry that saw fewer starts again at 0.
std::atomic<U32> gFwLogClears[ZV_MAX_CONTROLLERS];
pthread_once_t gAenRegMutexOnce = PTHREAD_ONCE_INIT;
U32 gAenRegMutexStatus = 0;

void makeRegMutex() { gAenRegMutexStatus = ZVInitMutex(&gAenRegMutex); }

U32 lockReg() {
    pthread_once(&gAenRegMutexOnce, makeRegMutex);
    return gAenRegMutexStatus ? gAenRegMutexStatus : ZVAcquireMutex(&gAenRegMutex);
}
void unlockReg() { ZVReleaseMutex(&gAenRegMutex); }

// A driver-event buffer of the driver's queue depth.
U8 *driverBuffer(U32 *size) {
    *size = static_cast<U32>(gMaxDriverEvents ? gMaxDriverEvents : 200) * kDriverEventSize;
    return static_cast<U8 *>(std::calloc(1, *size));
}

U16 queueDepth() { return gMaxDriverEvents ? gMaxDriverEvents : 200; }

// New driver events of `ctrlId` from `*seq` on (0 when none or on failure).
int countDriver(U32 ctrlId, U8 *buf, U32 size, U32 *seq, U32 *status, U32 *newestNext = nullptr) {
    std::memset(buf, 0, size);
    *status = GetDriverEventsWithMutex(ctrlId, buf, size);
    if (*status != 0)
        return 0;
    CCircularQueue *q = nullptr;
    if (CCircularQueue_Constructor(&q, 0, buf, queueDepth()) != 0)
        return 0;
    if (newestNext) {
        const int n = GetNewestElementIndex(q);
        *newestNext = n >= 0 ? QueueSeqAt(q, n) + 1 : 0;
    }
    const int c = GetQueueCount(q, seq, ctrlId);
    CCircularQueue_dtor(q);
    return c > 0 ? c : 0;
}

// New firmware log entries of `ctrlId` from `*seq` on. Firmware without log
// page 0 has no firmware log: none, and no failure.
int countFirmware(U32 ctrlId, U32 *seq, U32 *status) {
    U8 *page = static_cast<U8 *>(std::calloc(1, 68));
    if (!page) {
        *status = ZV_ERR_MEMORY_ALLOC_FAILED;
        return 0;
    }
    *status = GetFirmwareLogWithMutex(ctrlId, &page);
    if (*status == kNoSuchPage) {
        DebugLog(4, "%s: controller 0x%x has no firmware log: its firmware events are not available", __func__, ctrlId);
        *status = 0;
        std::free(page);
        return 0;
    }
    int c = 0;
    const U16 n = *status == 0 ? ByteReader(page, 20).le16(16) : 0;
    const U32 room = *status == 0 ? (static_cast<U32>(ByteReader(page, 8).le16(4)) * 4 > 20
                                         ? (static_cast<U32>(ByteReader(page, 8).le16(4)) * 4 - 20) / 48
                                         : 0)
                                  : 0;
    if (n && room) {
        CCircularQueue *q = nullptr;
        if (CCircularQueue_Constructor(&q, 1, page + 20, static_cast<U16>(n < room ? n : room)) == 0) {
            c = GetQueueCount(q, seq, ctrlId);
            CCircularQueue_dtor(q);
        }
    }
    std::free(page);
    return c > 0 ? c : 0;
}

// New library-made events of the controller at `pos` from `*seq` on.
int countLibrary(U32 ctrlId, U32 pos, U32 *seq) {
    ZVAcquireMutex(&gZVEventMutex);
    const U32 n = gZVEventCount[pos] < kLibEventSlots ? gZVEventCount[pos] : U32(kLibEventSlots);
    CCircularQueue *q = nullptr;
    int c = 0;
    if (CCircularQueue_Constructor(&q, 2, gZVEvent[pos], static_cast<U16>(n)) == 0) {
        c = n ? GetQueueCount(q, seq, ctrlId) : 0;
        CCircularQueue_dtor(q);
    }
    ZVReleaseMutex(&gZVEventMutex);
    return c > 0 ? c : 0;
}

// The next firmware-log sequence number of entry k, rewound after a clear; under m_mutex.
U32 &fwSeq(CAenProcessor *p, U32 k) {
    const U32 pos = GetCtrlIndex(&gZVSystemIT, p->ctrlId[k]);
    if (pos < ZV_MAX_CONTROLLERS) {
        const U32 clears = gFwLogClears[pos].load();
        if (p->fwClearSeen[k] != clears) {
            p->fwClearSeen[k] = clears;
            p->nextFwSeq[k] = 0;
        }
    }
    return p->nextFwSeq[k];
}

void freeProcessor(CAenProcessor *p) {
    ZVDestroyMutex(&p->m_mutex);
    std::free(p);
}

// Ends an event thread early: the registration can be removed again.
void endThread(CAenProcessor *p, U8 *buf) {
    std::free(buf);
    ZVAcquireMutex(&p->m_mutex);
    p->inProgress = 0;
    ZVReleaseMutex(&p->m_mutex);
}

void deliver(CAenProcessor *p, U8 *rec, const char *fn) {
    const U32 r = p->pFunc(rec);
    DebugLog(2, "%s: App callback cret 0x%x", fn, r);
}

// A source that could not be read: its status goes to the callback once.
void reportFailure(CAenProcessor *p, U8 *rec, U32 st, const char *fn) {
    const U16 s16 = static_cast<U16>(st);
    std::memcpy(rec, &s16, 2);
    const U32 r = p->pFunc ? p->pFunc(rec) : 0;
    DebugLog(8, "%s: GetEvents failed!! nResult 0x%x, App callback cret 0x%x", fn, st, r);
}

// Maps the queue from `seq` into `details` (room for `room`) and hands each
// record to the callback: driver events with source flag 1, log entries with 0.
void mapAndDeliver(CAenProcessor *p, U8 *rec, CCircularQueue *q, U32 c, TZ_EVT_CLASS_LOCALE cl, U32 seq, U32 room,
                   TZ_EVT_DETAIL *details, bool driver) {
    ZV_IT_MAP_EVENT_T w;
    std::memset(&w, 0, sizeof w);
    w.queue = q;
    w.ctrlId = c;
    w.cl = cl;
    w.startSeqNum = seq;
    w.count = room;
    if (driver)
        MapDriverEventsWithMutex(c, &w, details);
    else
        MapFirmwareLogWithMutex(c, &w, details);
    if (p->pFunc)
        for (U32 i = 0; i < w.count; ++i) {
            std::memcpy(rec + 12, &details[i], sizeof(TZ_EVT_DETAIL));
            rec[2] = driver ? 1 : 0;
            deliver(p, rec, "CAenProcessor_GetEventsCallback");
        }
}

U32 nextFreeRegId() {
    for (U32 id = 0; id < kOwnRegId; ++id) {
        bool used = false;
        for (U32 i = 0; i < gAenRegIT.m_count && !used; ++i)
            used = gAenRegIT.regs[i]->regId == id;
        if (!used)
            return id;
    }
    return kOwnRegId;
}

} // namespace

// ---- registration table ----

void CAenRegistration_Initialize() {
    lockReg();
    std::memset(&gAenRegIT, 0, sizeof gAenRegIT);
    unlockReg();
}

U32 CAenRegistration_InitMutex() {
    pthread_once(&gAenRegMutexOnce, makeRegMutex);
    if (gAenRegMutexStatus)
        DebugLog(8, "%s: [CAenRegistration_GetMutex] ZVInitMutex failed, retVal 0x%x", "InitLib", gAenRegMutexStatus);
    return gAenRegMutexStatus;
}

U32 CAenRegistration_GetDriverMark(U32 pos) { return pos < ZV_MAX_CONTROLLERS ? gAenRegIT.driverMarks[pos] : 0; }
void CAenRegistration_SetDriverMark(U32 pos, U32 v) {
    if (pos < ZV_MAX_CONTROLLERS)
        gAenRegIT.driverMarks[pos] = v;
}
U32 CAenRegistration_GetFirmwareMark(U32 pos) { return pos < ZV_MAX_CONTROLLERS ? gAenRegIT.fwInitMarks[pos] : 0; }
void CAenRegistration_SetFirmwareMark(U32 pos, U32 v) {
    if (pos < ZV_MAX_CONTROLLERS)
        gAenRegIT.fwInitMarks[pos] = v;
}

// Runs under the controller's mutex, which ranks below the registration
// mutex: the entries catch up when they are next read (fwSeq).
void RewindFirmwareLogRegistrations(U32 ctrlId) {
    const U32 pos = GetCtrlIndex(&gZVSystemIT, ctrlId);
    if (pos < ZV_MAX_CONTROLLERS)
        ++gFwLogClears[pos];
}

bool IsEventMaskValid(U32 classLocale) {
    TZ_EVT_CLASS_LOCALE cl;
    cl.w = classLocale;
    return cl.eventClass >= -2 && cl.eventClass <= 4 && (cl.locale <= 0xFF || cl.locale == 0xFFFF);
}

bool IsEventValid(U32 eventClassLocale, U32 filterClassLocale) {
    TZ_EVT_CLASS_LOCALE e, f;
    e.w = eventClassLocale;
    f.w = filterClassLocale;
    return e.eventClass >= f.eventClass && (e.locale & f.locale) != 0;
}

static U32 EnableIRAEN(const U8 *input) {
    static const U8 kMask[16] = {0x00, 0x80, 0x40, 0x30, 0x00, 0x00, 0x0F, 0x00};
    const U32 count = ld32(input);
    U32 st = 0;
    for (U32 k = 0; k < count && k < kMaxEntries; ++k) {
        const U32 ctrlId = ld32(input + 4 + 12 * k);
        U8 reply[20];
        std::memset(reply, 0, sizeof reply);
        st = GetEventQuery(ctrlId, reply);
        if (st != 0) {
            DebugLog(8, "%s: GetEventQuery failed, regId %d, rval 0x%x", __func__, k, st);
            continue;
        }
        ByteReader r(reply, sizeof reply);
        gMaxDriverEvents = r.le16(0);
        if (r.le32(4) != 0x30408000u || r.le32(8) != 0x000F0000u) {
            U32 e = EnableEvent(ctrlId, kMask);
            if (e != 0) {
                DebugLog(8, "%s: EnableEvent failed, regId 0x%x, rval 0x%x", __func__, k, e);
                return e;
            }
            if (gMaxDriverEvents == 0) {
                std::memset(reply, 0, sizeof reply);
                st = GetEventQuery(ctrlId, reply);
                if (st != 0)
                    DebugLog(8, "%s: GetEventQuery failed, regId %d, rval 0x%x", __func__, k, st);
                gMaxDriverEvents = st == 0 && r.le16(0) ? r.le16(0) : 200;
            }
        } else if (gMaxDriverEvents == 0) {
            gMaxDriverEvents = 200;
        }
    }
    return st;
}

U32 CAenRegistration_Register(const U8 *inputIn, U8 *output) {
    if (!output)
        return ZV_ERR_INVALID_PARAMETER;
    const U32 presetId = ld32(output + 260);
    std::memset(output, 0, kRegOutputSize);
    st32(output + 260, presetId);
    U8 input[kRegInputSize];
    std::memcpy(input, inputIn, kRegInputSize);
    if (!CZVSystem_IsInitDone(&gZVSystemIT)) {
        DebugLog(8, "%s: ParvelIT not yet initialized", __func__);
        return ZV_ERR_AEN_NOT_INITIALIZED;
    }
    U32 st = lockReg();
    if (st != 0)
        return st;
    if (!gAenRegIT.m_initAenDOne) {
        st = SetupAenHandler();
        const bool handlerUp = st == 0;
        if (handlerUp)
            st = EnableIRAEN(input);
        if (st != 0) {
            unlockReg();
            // The monitor set up for this registration goes with it; the next
            // registration sets up its own.
            if (handlerUp)
                CleanupAenHandler();
            return st;
        }
        gAenRegIT.m_initAenDOne = 1;
    }
    if (gAenRegIT.m_count >= kMaxRegistrations) {
        DebugLog(8, "%s: Max. registration reached", __func__);
        unlockReg();
        return ZV_ERR_AEN_REGISTER_FAILED;
    }
    auto *p = static_cast<CAenProcessor *>(std::calloc(1, sizeof(CAenProcessor)));
    if (!p) {
        unlockReg();
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    st = ZVInitMutex(&p->m_mutex);
    if (st != 0) {
        std::free(p);
        unlockReg();
        return st;
    }
    U32 size = 0;
    U8 *buf = driverBuffer(&size);
    if (!buf) {
        freeProcessor(p);
        unlockReg();
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 total = 0;
    const U32 count = ld32(input);
    for (U32 i = 0; i < count && i < kMaxEntries; ++i) {
        const U8 *e = input + 4 + 12 * i;
        const U32 ctrlId = ld32(e), cl = ld32(e + 4);
        if (!GetCtrl(&gZVSystemIT, ctrlId) || !IsEventMaskValid(cl))
            continue;
        const U32 k = p->count;
        st32(output + 4 + 4 * k, ctrlId);
        p->ctrlId[k] = ctrlId;
        p->classLocale[k] = cl;
        p->nextFwSeq[k] = ld32(e + 8);
        const U32 pos0 = GetCtrlIndex(&gZVSystemIT, ctrlId);
        p->fwClearSeen[k] = pos0 < ZV_MAX_CONTROLLERS ? gFwLogClears[pos0].load() : 0;
        U32 rs = 0, next = 0;
        U32 seq = 0;
        std::memset(buf, 0, size);
        rs = GetDriverEventsWithMutex(ctrlId, buf, size);
        if (rs == 0) {
            CCircularQueue *q = nullptr;
            rs = CCircularQueue_Constructor(&q, 0, buf, queueDepth());
            if (rs == 0) {
                const int n = GetNewestElementIndex(q);
                next = n >= 0 ? QueueSeqAt(q, n) + 1 : 0;
                seq = next;
                const int c = GetQueueCount(q, &seq, ctrlId);
                total += static_cast<U16>(c > 0 ? c : 0);
                CCircularQueue_dtor(q);
            }
        }
        if (rs != 0) {
            std::free(buf);
            freeProcessor(p);
            unlockReg();
            return rs;
        }
        p->nextDriverSeq[k] = next;
        seq = p->nextFwSeq[k];
        total += static_cast<U32>(countFirmware(ctrlId, &seq, &rs));
        if (rs != 0) {
            DebugLog(8, "%s: GetFirmwareLogWithMutex failed nReturn 0x%x", __func__, rs);
            std::free(buf);
            freeProcessor(p);
            unlockReg();
            return rs;
        }
        const U32 pos = GetCtrlIndex(&gZVSystemIT, ctrlId);
        if (pos < ZV_MAX_CONTROLLERS) {
            ZVAcquireMutex(&gZVEventMutex);
            p->nextLibSeq[k] = gMaxZvitEvents[pos];
            ZVReleaseMutex(&gZVEventMutex);
        }
        ++p->count;
    }
    std::free(buf);
    st32(output, p->count);
    if (p->count == 0) {
        freeProcessor(p);
        unlockReg();
        return ZV_ERR_INVALID_CTRL;
    }
    std::memcpy(&p->pFunc, input + 772, sizeof p->pFunc);
    const bool own = presetId == kOwnRegId;
    // The smallest id no registration uses, so that freed ids come back.
    p->regId = own ? U32(kOwnRegId) : nextFreeRegId();
    if (!own)
        st32(output + 260, p->regId);
    if (total != 0) {
        p->m_newEventFound = 1;
        p->inProgress = 1;
        if (ZVCreateEventThread(p) != 0) {
            st32(output, 0);
            freeProcessor(p);
            unlockReg();
            return ZV_ERR_AEN_REGISTER_FAILED;
        }
    }
    gAenRegIT.regs[gAenRegIT.m_count++] = p;
    st = 0;
    if (!own) {
        gAenRegIT.nextRegId = nextFreeRegId();
        if (gAenRegIT.nextRegId == kOwnRegId) {
            DebugLog(8, "%s: Max. registration reached", __func__);
            st = ZV_ERR_AEN_REGISTER_FAILED;
        }
    }
    unlockReg();
    return st;
}

U32 CAenRegistration_UnRegister(U32 regId) {
    U32 st = lockReg();
    if (st != 0)
        return st;
    U32 at = gAenRegIT.m_count;
    for (U32 i = 0; i < gAenRegIT.m_count; ++i)
        if (gAenRegIT.regs[i]->regId == regId)
            at = i;
    if (at == gAenRegIT.m_count) {
        DebugLog(8, "%s: Could not find the registration id 0x%x", __func__, regId);
        unlockReg();
        return ZV_ERR_INVALID_REG_ID;
    }
    CAenProcessor *p = gAenRegIT.regs[at];
    ZVAcquireMutex(&p->m_mutex);
    const U32 busy = p->inProgress;
    ZVReleaseMutex(&p->m_mutex);
    if (busy) {
        DebugLog(8, "%s: Event callback is in progress. Aborting unregister command", __func__);
        unlockReg();
        return ZV_ERR_INVALID_REG_ID;
    }
    freeProcessor(p);
    for (U32 i = at; i + 1 < gAenRegIT.m_count; ++i)
        gAenRegIT.regs[i] = gAenRegIT.regs[i + 1];
    gAenRegIT.regs[--gAenRegIT.m_count] = nullptr;
    if (gAenRegIT.m_count == 0) {
        unlockReg();
        CleanupAenHandler();
        st = lockReg();
        if (st != 0)
            return st;
        gAenRegIT.m_initAenDOne = 0;
    }
    unlockReg();
    return 0;
}

// Unregisters one by one without holding the table: removing the last
// registration joins the monitors, which take the table themselves.
void CAenRegistration_CleanUp() {
    if (lockReg() != 0)
        return;
    const bool on = gAenRegIT.m_initAenDOne != 0;
    unlockReg();
    U32 waits = 0;
    while (on) {
        if (lockReg() != 0)
            return;
        const U32 left = gAenRegIT.m_count;
        const U32 id = left ? gAenRegIT.regs[0]->regId : 0;
        unlockReg();
        if (!left)
            break;
        const U32 st = CAenRegistration_UnRegister(id);
        if (st == 0) {
            waits = 0;
            continue;
        }
        if (++waits > 11)
            break;
        DebugLog(4, "%s: UnRegister failed rval = 0x%x for regId = 0x%x. Sleeping for 0x%x millisec(s) and retrying...",
                 __func__, st, id, 1000u);
        Sleep(1000);
    }
    // A registration that failed after it set up the monitor left no
    // registration whose removal takes the monitor down.
    if (lockReg() != 0)
        return;
    const bool orphaned = gAenRegIT.m_initAenDOne != 0 && gAenRegIT.m_count == 0;
    unlockReg();
    if (!orphaned)
        return;
    CleanupAenHandler();
    if (lockReg() != 0)
        return;
    gAenRegIT.m_initAenDOne = 0;
    unlockReg();
}

// ---- new events ----

void RetrieveNewAens() {
    DebugLog(1, "%s: Entry", __func__);
    if (lockReg() != 0) {
        DebugLog(8, "%s: ZVAcquireMutex failed", __func__);
        return;
    }
    U32 size = 0;
    U8 *buf = gAenRegIT.m_count ? driverBuffer(&size) : nullptr;
    if (!buf) {
        unlockReg();
        return;
    }
    bool done[ZV_MAX_CONTROLLERS] = {false};
    U32 fresh[ZV_MAX_CONTROLLERS] = {0};
    bool stop = false;
    for (U32 r = 0; r < gAenRegIT.m_count && !stop; ++r) {
        CAenProcessor *p = gAenRegIT.regs[r];
        for (U32 k = 0; k < p->count && !stop; ++k) {
            const U32 ctrlId = p->ctrlId[k];
            const U32 pos = GetCtrlIndex(&gZVSystemIT, ctrlId);
            if (!GetCtrl(&gZVSystemIT, ctrlId) || pos >= ZV_MAX_CONTROLLERS) {
                stop = true;
                break;
            }
            if (done[pos])
                continue;
            Sleep(2000);
            U32 st = 0;
            U32 seq = p->nextDriverSeq[k];
            int n = countDriver(ctrlId, buf, size, &seq, &st);
            if (st != 0 || n == 0) {
                ZVAcquireMutex(&p->m_mutex);
                seq = fwSeq(p, k);
                ZVReleaseMutex(&p->m_mutex);
                n = countFirmware(ctrlId, &seq, &st);
                if (st != 0) {
                    DebugLog(8,
                             "%s: Get events from driver or firmware failed with nResult 0x%x on registration 0x%x "
                             "with input 0x%x",
                             __func__, st, p->regId, k);
                    stop = true;
                    break;
                }
            }
            seq = p->nextLibSeq[k];
            n += countLibrary(ctrlId, pos, &seq);
            done[pos] = true;
            fresh[pos] = static_cast<U32>(n);
        }
    }
    std::free(buf);
    for (U32 r = 0; r < gAenRegIT.m_count && !stop; ++r) {
        CAenProcessor *p = gAenRegIT.regs[r];
        if (ZVAcquireMutex(&p->m_mutex) != 0) {
            DebugLog(8, "%s: ZVAcquireMutex failed", __func__);
            break;
        }
        for (U32 k = 0; k < p->count; ++k) {
            const U32 pos = GetCtrlIndex(&gZVSystemIT, p->ctrlId[k]);
            if (pos >= ZV_MAX_CONTROLLERS) {
                DebugLog(8, "%s: Invalid ctrlIndex 0x%x", __func__, pos);
                stop = true;
                break;
            }
            p->m_newEventFound += fresh[pos];
        }
        if (!stop && p->m_newEventFound && !p->inProgress) {
            p->inProgress = 1;
            if (ZVCreateEventThread(p) != 0) {
                p->inProgress = 0;
                DebugLog(8, "%s: ZVCreateEventThread failed, err 0x%x", __func__, ZV_ERR_THREAD_CREATE_FAILED);
                stop = true;
            }
        }
        ZVReleaseMutex(&p->m_mutex);
    }
    unlockReg();
}

// The body of a registration's event thread.
void AenEventThreadBody(void *arg) {
    static const char *const fn = "CAenProcessor_GetEventsCallback";
    auto *p = static_cast<CAenProcessor *>(arg);
    U32 size = 0;
    U8 *buf = driverBuffer(&size);
    if (!buf) {
        endThread(p, nullptr);
        return;
    }
    const U16 depth = queueDepth();
    U8 rec[kCallbackRecordSize];
    for (;;) {
        ZVAcquireMutex(&p->m_mutex);
        p->m_newEventFound = 0;
        ZVReleaseMutex(&p->m_mutex);
        for (U32 k = 0; k < p->count; ++k) {
            const U32 c = p->ctrlId[k];
            const U32 pos = GetCtrlIndex(&gZVSystemIT, c);
            if (pos >= ZV_MAX_CONTROLLERS) {
                endThread(p, buf);
                return;
            }
            std::memset(rec, 0, sizeof rec);
            st32(rec + 4, c);
            st32(rec + 8, p->regId);
            TZ_EVT_CLASS_LOCALE cl;
            cl.w = p->classLocale[k];
            // driver events
            std::memset(buf, 0, size);
            U32 st = GetDriverEventsWithMutex(c, buf, size);
            if (st != 0) {
                reportFailure(p, rec, st, fn);
            } else {
                CCircularQueue *q = nullptr;
                if (CCircularQueue_Constructor(&q, 0, buf, depth) != 0) {
                    endThread(p, buf);
                    return;
                }
                U32 seq = p->nextDriverSeq[k];
                const int n = GetQueueCount(q, &seq, c);
                if (n > 0) {
                    U32 expect = static_cast<U32>(n);
                    int idx = GetElementIndex(q, seq);
                    if (idx < 0)
                        idx = GetOldestElementIndex(q);
                    for (int i = 0; i < n && idx >= 0; ++i) {
                        const U8 *e = QueueRecordAt(q, (idx + i) % q->m_count);
                        if (e && ld32(e) == 0x1C && e[8 + 8] > 0)
                            expect += static_cast<U32>(e[8 + 8]) - 1;
                        if (e && ld32(e) == 0x32 && e[8 + 8] > 0)
                            expect += static_cast<U32>(e[8 + 8]) - 1;
                    }
                    auto *details = static_cast<TZ_EVT_DETAIL *>(std::calloc(2 * expect, sizeof(TZ_EVT_DETAIL)));
                    if (!details) {
                        CCircularQueue_dtor(q);
                        endThread(p, buf);
                        return;
                    }
                    mapAndDeliver(p, rec, q, c, cl, seq, 2 * expect, details, true);
                    std::free(details);
                    const int newest = GetNewestElementIndex(q);
                    p->nextDriverSeq[k] = QueueSeqAt(q, newest) + 1;
                }
                CCircularQueue_dtor(q);
            }
            // firmware log
            U8 *page = static_cast<U8 *>(std::calloc(1, 68));
            if (!page) {
                endThread(p, buf);
                return;
            }
            std::memset(rec + 12, 0, sizeof(TZ_EVT_DETAIL));
            rec[2] = 0;
            st = GetFirmwareLogWithMutex(c, &page);
            if (st != 0) {
                reportFailure(p, rec, st, fn);
            } else {
                std::memset(rec, 0, 2);
                ByteReader pr(page, static_cast<U32>(ByteReader(page, 8).le16(4)) * 4);
                U32 entries = pr.le16(16);
                const U32 room = pr.size() > 20 ? static_cast<U32>((pr.size() - 20) / 48) : 0;
                if (entries > room)
                    entries = room;
                if (entries) {
                    CCircularQueue *q = nullptr;
                    if (CCircularQueue_Constructor(&q, 1, page + 20, static_cast<U16>(entries)) == 0) {
                        ZVAcquireMutex(&p->m_mutex);
                        U32 seq = fwSeq(p, k);
                        ZVReleaseMutex(&p->m_mutex);
                        const int n = GetQueueCount(q, &seq, c);
                        if (n > 0) {
                            auto *details = static_cast<TZ_EVT_DETAIL *>(std::calloc(n, sizeof(TZ_EVT_DETAIL)));
                            if (details) {
                                mapAndDeliver(p, rec, q, c, cl, seq, static_cast<U32>(n), details, false);
                                std::free(details);
                            }
                            ZVAcquireMutex(&p->m_mutex);
                            fwSeq(p, k) = QueueSeqAt(q, GetNewestElementIndex(q)) + 1;
                            ZVReleaseMutex(&p->m_mutex);
                        }
                        CCircularQueue_dtor(q);
                    }
                } else if (p->pFunc) {
                    U32 r = p->pFunc(rec);
                    DebugLog(2, "%s: GetEvents failed!! nResult 0x%x, App callback cret 0x%x", fn, 0u, r);
                }
            }
            std::free(page);
            // library-made events: only those not delivered yet
            ZVAcquireMutex(&gZVEventMutex);
            const U32 stored = gZVEventCount[pos] < kLibEventSlots ? gZVEventCount[pos] : U32(kLibEventSlots);
            if (p->pFunc)
                for (U32 i = 0; i < stored; ++i) {
                    U32 seq;
                    std::memcpy(&seq, gZVEvent[pos][i], 4);
                    if (seq - p->nextLibSeq[k] >= 0x80000000u)
                        continue;
                    std::memcpy(rec + 12, gZVEvent[pos][i], kEventDetailSize);
                    rec[2] = 3;
                    std::memset(rec, 0, 2);
                    deliver(p, rec, fn);
                }
            p->nextLibSeq[k] = gMaxZvitEvents[pos];
            ZVReleaseMutex(&gZVEventMutex);
        }
        ZVAcquireMutex(&p->m_mutex);
        if (p->m_newEventFound) {
            DebugLog(2, "%s: This->m_newEventFound = 0x%x, Continuing with next iteration", fn, p->m_newEventFound);
            ZVReleaseMutex(&p->m_mutex);
            continue;
        }
        std::free(buf);
        p->inProgress = 0;
        ZVReleaseMutex(&p->m_mutex);
        return;
    }
}

// ---- driver event controls ----

U32 GetEventQuery(U32 ctrlId, U8 *reply20) {
    std::memset(reply20, 0, 20);
    return DriverPassThru(ctrlId, 0x13, reply20, 20, nullptr);
}

U32 EnableEvent(U32 ctrlId, const U8 *mask16) {
    U8 mask[16];
    std::memcpy(mask, mask16, 16);
    return DriverPassThru(ctrlId, 0x14, mask, 16, nullptr);
}

U32 GetEventsPageFunc(U32 ctrlId, U8 *buffer, U32 size) {
    std::memset(buffer, 0, size);
    U32 st = DriverPassThru(ctrlId, 0x15, buffer, size, nullptr);
    DebugLog(1, "%s: Exit returned 0x%x events (eventPageSize/sizeof(ZMI_EVENTS_QUEUE) = 0x%x/0x%x) with rval 0x%x",
             __func__, size / kDriverEventSize, size, kDriverEventSize, st);
    return st;
}

// ---- requests ----

U32 RegisterForAEN(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData) {
        DebugLog(8, "%s: [plcp] OR [pData] was NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (request->dataSize < kRegOutputSize) {
        DebugLog(8, "%s: dataSize (0x%x) < ZV_REG_AEN_OUTPUT_S (0x%lx) ", __func__, request->dataSize,
                 static_cast<unsigned long>(kRegOutputSize));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    const U8 *input = static_cast<const U8 *>(request->pCmdParam);
    if (!input) {
        DebugLog(8, "%s: [pRegAenInput] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    void *fnPtr = nullptr;
    std::memcpy(&fnPtr, input + 772, sizeof fnPtr);
    if (!fnPtr) {
        DebugLog(8, "%s: [pRegAenInput->pFunc] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    DebugHexDump(16, "RegAenInput", input, kRegInputSize);
    return CAenRegistration_Register(input, static_cast<U8 *>(request->pData));
}

U32 UnRegisterAEN(U32 regId) { return CAenRegistration_UnRegister(regId); }

U32 GetEventSequenceInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData) {
        DebugLog(8, "%s: [plcp] OR [pData] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (request->dataSize < sizeof(TZ_EVT_LOG_INFO)) {
        DebugLog(8, "%s: dataSize (0x%x) < TZ_EVT_LOG_INFO (0x%lx)", __func__, request->dataSize,
                 static_cast<unsigned long>(sizeof(TZ_EVT_LOG_INFO)));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    return GetEventSequenceInfoFunc(request->ctrlId, static_cast<TZ_EVT_LOG_INFO *>(request->pData));
}

U32 GetEventDetails(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData) {
        DebugLog(8, "%s: [plcp] OR [pData] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return GetEventDetailsFunc(request->ctrlId, request->evtRef.seqNum, request->dataSize, request->cmdParam_4b[0],
                               static_cast<TZ_EVT_LIST *>(request->pData));
}

U32 ClearEvents(ZV_LIB_CMD_PARAM_T *request) { return ClearLogPage0(request->ctrlId); }

U32 InternalRegisterForAEN(ZV_CTRL_LIST_T *list) {
    U8 input[kRegInputSize], output[kRegOutputSize];
    std::memset(input, 0, sizeof input);
    std::memset(output, 0, sizeof output);
    const U32 count = list->count < kMaxEntries ? list->count : U32(kMaxEntries);
    st32(input, count);
    for (U32 k = 0; k < count; ++k) {
        U8 *e = input + 4 + 12 * k;
        st32(e, list->ctrlId[k]);
        TZ_EVT_CLASS_LOCALE cl;
        cl.w = 0;
        cl.locale = 0xFFFF;
        cl.eventClass = 0;
        st32(e + 4, cl.w);
        TZ_EVT_LOG_INFO info;
        U32 st = GetEventSequenceInfoFunc(list->ctrlId[k], &info);
        if (st != 0)
            DebugLog(8, "%s: GetEventSequenceInfoFunc failed, rval 0x%x", __func__, st);
        else
            st32(e + 8, info.newestSeqNum + 1);
    }
    st32(output + 260, kOwnRegId);
    U32 st = CAenRegistration_Register(input, output);
    if (st != 0) {
        DebugLog(8, "%s: CAenRegistration_Register failed, rval 0x%x", __func__, st);
        return st;
    }
    U8 params[kLibParamSize];
    CZVSystem_GetLibParam(&gZVSystemIT, params);
    if (params[2085] | params[2086]) {
        st = setupEnclosureFaultMonitor();
        if (st != 0)
            DebugLog(8, "%s: setupEnclosure Fault Monitor failed. retVal =0x%x", __func__, st);
    }
    return 0;
}

} // namespace parvelit
