// Enclosure health: the controller and system health records, the previous
// status of each enclosure, the enclosure-fault monitor and the events it
// makes, and the drives' firmware revisions and their changes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    kHealthSize = 2070,
    kSystemHealthSize = 4 + 64 * 2070,
    kStatusExSize = 4096,
};

U16 pollSeconds() {
    U8 params[kLibParamSize];
    CZVSystem_GetLibParam(&gZVSystemIT, params);
    return static_cast<U16>(params[2085] | params[2086] << 8);
}

// An event with its description into the controller position's store.
void storeLibEvent(U32 pos, TZ_EVT_DETAIL &d, U8 argType, U8 count, U32 arg1, U32 arg2) {
    if (pos >= ZV_MAX_CONTROLLERS)
        return;
    const ZvEventDescription *row = EventDescriptionOf(d.code);
    char text[512] = {0};
    if (row)
        GenerateDescStr(text, argType, row->description, count, arg1, arg2);
    std::snprintf(d.description, sizeof d.description, "%.127s", text);
    ZVAcquireMutex(&gZVEventMutex);
    if (gZVEventCount[pos] >= kLibEventSlots) {
        ZVReleaseMutex(&gZVEventMutex);
        DebugLog(4, "%s: event store of position 0x%x is full; code %u dropped", __func__, pos, d.code);
        return;
    }
    d.seqNum = gMaxZvitEvents[pos]++;
    d.timeStamp = GetCurrentTimeStamp();
    std::memcpy(gZVEvent[pos][gZVEventCount[pos]++], &d, sizeof d);
    ZVReleaseMutex(&gZVEventMutex);
}

// One enclosure event into the controller position's store.
void fillEnclosureEventDetails(U32 pos, U32 code, S8 cls, U16 enclIndex, U16 enclDeviceId, U32 element) {
    TZ_EVT_DETAIL d;
    std::memset(&d, 0, sizeof d);
    d.code = code;
    d.cl.locale = 4;
    d.cl.eventClass = cls;
    d.argType = 23;
    d.args.pdIndex.pd.deviceId = enclDeviceId;
    d.args.pdIndex.pd.enclIndex = static_cast<U8>(enclIndex);
    d.args.pdIndex.index = element;
    storeLibEvent(pos, d, 23, 2, static_cast<U32>(enclIndex), element);
}

// One drive event, stored like an enclosure event.
void fillDfuEventDetails(U32 pos, U32 code, S8 cls, U8 enclIndex, U8 slotNumber, U16 deviceId) {
    TZ_EVT_DETAIL d;
    std::memset(&d, 0, sizeof d);
    d.code = code;
    d.cl.locale = 2;
    d.cl.eventClass = cls;
    d.argType = 10;
    d.args.pd.deviceId = deviceId;
    d.args.pd.enclIndex = enclIndex;
    d.args.pd.slotNumber = slotNumber;
    storeLibEvent(pos, d, 10, 1, d.args.pd.w, 0);
}

// Counts and entries of an extended status record.
struct StatusEx {
    const U8 *p;
    U8 count(U8 type) const { return p[type + 5]; }
    const U8 *entry(U8 type, U32 i) const {
        U32 at = 132;
        for (U8 t = 1; t < type; ++t)
            at += 8u * count(t);
        at += 8 * i;
        return at + 8 <= kStatusExSize ? p + at : nullptr;
    }
    U8 byte3(U8 type, U32 i) const {
        const U8 *e = entry(type, i);
        return e ? e[3] : 0;
    }
};

void compare(U32 pos, U16 enclIndex, U16 encl, const U8 *cur, const U8 *prev) {
    const StatusEx C{cur}, P{prev};
    auto ev = [&](U32 code, S8 cls, U32 i) { fillEnclosureEventDetails(pos, code, cls, enclIndex, encl, i); };
    auto setNow = [](U8 c, U8 p, U8 bit) { return (c & bit) && !(p & bit); };
    auto clearNow = [](U8 c, U8 p, U8 bit) { return !(c & bit) && (p & bit); };
    // power supplies
    if (C.count(2) > P.count(2)) {
        for (U32 i = P.count(2); i < C.count(2); ++i)
            ev(172, 0, i);
    } else if (C.count(2) < P.count(2)) {
        for (U32 i = C.count(2); i < P.count(2); ++i)
            ev(173, 1, i);
    } else {
        for (U32 i = 0; i < C.count(2); ++i) {
            const U8 c = C.byte3(2, i), p = P.byte3(2, i);
            if (setNow(c, p, 0x40))
                ev(171, 2, i);
            if (clearNow(c, p, 0x10))
                ev(205, 0, i);
            else if (setNow(c, p, 0x10))
                ev(204, 1, i);
            if (clearNow(c, p, 0x02))
                ev(207, 0, i);
            else if (setNow(c, p, 0x02))
                ev(206, 1, i);
        }
    }
    // fans
    if (C.count(3) > P.count(3)) {
        for (U32 i = P.count(3); i < C.count(3); ++i)
            ev(169, 0, i);
    } else if (C.count(3) < P.count(3)) {
        for (U32 i = C.count(3); i < P.count(3); ++i)
            ev(170, 1, i);
    } else {
        for (U32 i = 0; i < C.count(3); ++i) {
            const U8 c = C.byte3(3, i), p = P.byte3(3, i);
            if (setNow(c, p, 0x40))
                ev(168, 2, i);
            if (clearNow(c, p, 0x10))
                ev(208, 0, i);
            if ((c & 7) != (p & 7))
                ev(243, 0, i);
        }
    }
    // temperature sensors
    for (U32 i = 0; i < C.count(4); ++i) {
        const U8 c = C.byte3(4, i), p = i < P.count(4) ? P.byte3(4, i) : 0;
        if (c & 0x01)
            ev(177, 1, i);
        if (c & 0x02)
            ev(178, 2, i);
        if (c & 0x04)
            ev(179, 1, i);
        if (c & 0x08)
            ev(180, 2, i);
        if (!(c & 0x0F) && (p & 0x0F))
            ev(233, 0, i);
    }
    // communication ports
    for (U32 i = 0; i < C.count(17); ++i) {
        const U8 c = C.byte3(17, i), p = i < P.count(17) ? P.byte3(17, i) : 0;
        if (clearNow(c, p, 0x01))
            ev(167, 0, i);
        else if (setNow(c, p, 0x01))
            ev(166, 2, i);
    }
}

} // namespace

// ---- health ----

U32 GetCtrlHealthwithId(U32 ctrlId, U8 *health) {
    if (!health)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(health, 0, kHealthSize);
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: ERROR: Invalid ctrlId 0x%x", __func__, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    std::vector<U8> raw(sizeof(TZ_CTRL_INFO), 0);
    auto *info = reinterpret_cast<TZ_CTRL_INFO *>(raw.data());
    U32 st = GetCtrlInfoFunc(ctrlId, info);
    if (st == 0) {
        st16(health, static_cast<U16>(info->ldPresentCount - (info->ldDegradedCount + info->ldOfflineCount)));
        st16(health + 2, info->ldDegradedCount);
        st16(health + 4, info->ldOfflineCount);
        st16(health + 10, info->pdDiskPredFailureCount);
        st16(health + 12, info->pdDiskFailedCount);
        st16(health + 2068, info->memUnCorrectableErrorCount);
    } else {
        DebugLog(8, "%s: ERROR: GetCtrlInfoFunc failed, rval 0x%x", __func__, st);
    }
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    U16 present = 0;
    for (U32 i = 0; i < ctrl->cache.m_count && i < kMaxPds; ++i) {
        const ItPdInfo &e = ctrl->cache.m_itPdInfo[i];
        present += IsListedPd(e) && e.scsiDevType == 0 && e.osByte1 != 1 && e.osByte1 != 2;
    }
    StopAccess(&gZVCacheInfo, 0);
    st16(health + 8, present);
    std::vector<U8> status(2048, 0);
    TZ_ENCL_LIST list;
    st = GetEnclListFunc(ctrlId, &list);
    if (st != 0) {
        DebugLog(8, "%s: GetEnclListFunc failed rval 0x%x", __func__, st);
        return 0;
    }
    U16 blocks = 0;
    for (U32 i = 0; i < list.count && i < 32; ++i) {
        U8 *block = health + 16 + 64 * i;
        const TZ_ENCL_INFO &e = list.encl[i];
        std::fill(status.begin(), status.end(), 0);
        st = GetEnclStatusFunc(ctrlId, e.deviceId, 2048, status.data());
        if (st != 0) {
            DebugLog(8, "%s: GetEnclStatusFunc failed. Encl deviceId 0x%x may be turned off, rval 0x%x", __func__,
                     e.deviceId, st);
            const U8 unknown[4] = {e.psCount, e.fanCount, e.tempSensorCount, e.SIMCount};
            for (int g = 0; g < 4; ++g)
                st16(block + 16 * g + 2 * 5, unknown[g]);
        } else {
            // Entries: slots, power supplies, fans, sensors, alarms, SIMs; counters: ps, fan, sensor, SIM.
            const U32 counts[6] = {ld32(&status[4]),  ld32(&status[8]),  ld32(&status[12]),
                                   ld32(&status[16]), ld32(&status[20]), ld32(&status[24])};
            const int groupOf[6] = {-1, 0, 1, 2, -1, 3};
            U32 at = 28;
            for (int g = 0; g < 6; ++g)
                for (U32 k = 0; k < counts[g]; ++k, at += 8) {
                    if (groupOf[g] < 0 || at + 8 > status.size())
                        continue;
                    U16 counters[7];
                    for (int c = 0; c < 7; ++c)
                        counters[c] = ld16(block + 16 * groupOf[g] + 2 * c);
                    FillEnclElemHealth(ld32(&status[at + 4]), counters);
                    for (int c = 0; c < 7; ++c)
                        st16(block + 16 * groupOf[g] + 2 * c, counters[c]);
                }
        }
        ++blocks;
    }
    st16(health + 14, blocks);
    return 0;
}

U32 GetCtrlHealth(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < kHealthSize) {
        DebugLog(8, "%s: Error: dataSize (0x%x) < ZV_CTRL_HEALTH_S (0x%lx)", __func__, r->dataSize,
                 static_cast<unsigned long>(kHealthSize));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (!r->pData) {
        DebugLog(8, "%s: Error: [plcp->pData] is NULL ", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return GetCtrlHealthwithId(r->ctrlId, static_cast<U8 *>(r->pData));
}

U32 GetSystemHealth(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < kSystemHealthSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U8 *rec = static_cast<U8 *>(r->pData);
    std::memset(rec, 0, kSystemHealthSize);
    U32 st = 0;
    U16 count = 0;
    const U32 ctrls = CZVSystem_GetCount(&gZVSystemIT);
    for (U32 k = 0; k < ZV_MAX_CONTROLLERS && count < ctrls; ++k) {
        CZVCtrl *c = GetCtrlByPosition(&gZVSystemIT, k);
        if (!c)
            continue;
        st = GetCtrlHealthwithId(c->ctrlId, rec + 4 + kHealthSize * k);
        if (st != 0)
            DebugLog(8, "%s: GetCtrlHealthwithId failed rval 0x%x", __func__, st);
        ++count;
    }
    st16(rec, count);
    return st;
}

// ---- previous status and the monitor ----

U32 initEnclosureStatus(U32 ctrlId, U16 encl, U16 enclIndex) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (enclIndex >= 32)
        return 0;
    U8 *cur = static_cast<U8 *>(std::calloc(1, kStatusExSize));
    if (!cur) {
        DebugLog(8, "%s: [ptrCurEnclStatus] Memory alloc failed.", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *prev = static_cast<U8 *>(std::calloc(1, kStatusExSize));
    if (!prev) {
        DebugLog(8, "%s: [ptrPrevEnclStatus] Memory alloc failed", __func__);
        std::free(cur);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    std::free(ctrl->cache.enclStatus[enclIndex]);
    ctrl->cache.enclStatus[enclIndex] = prev;
    U32 st = GetEnclStatusExFunc(ctrlId, encl, kStatusExSize, cur);
    if (st == 0)
        std::memcpy(prev, cur, kStatusExSize);
    std::free(cur);
    return st;
}

U32 getEnclosureFault(U32 ctrlId, U16 encl, U16 enclIndex) {
    DebugLog(1, "%s: %d, CtrlId: %d, DeviceId: %d, EnclIndex: %d", __func__, __LINE__, ctrlId, encl, enclIndex);
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: Null controller pointer.", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const U32 pos = GetCtrlIndex(&gZVSystemIT, ctrlId);
    if (pos >= ZV_MAX_CONTROLLERS) {
        DebugLog(8, "%s: Error: Invalid ctrlId (for ctrlIndex) 0x%x", __func__, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    if (enclIndex >= 32) {
        DebugLog(4, "%s: enclosure index 0x%x has no status record", __func__, enclIndex);
        return 0;
    }
    U8 *cur = static_cast<U8 *>(std::calloc(1, kStatusExSize));
    if (!cur)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    void *&slot = ctrl->cache.enclStatus[enclIndex];
    if (!slot) {
        DebugLog(2, "%s: [ptrPrevEnclStatus] is NULL", __func__);
        U8 *fresh = static_cast<U8 *>(std::calloc(1, kStatusExSize));
        if (!fresh) {
            std::free(cur);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        U32 st = GetEnclStatusExFunc(ctrlId, encl, kStatusExSize, cur);
        if (st != 0) {
            std::free(cur);
            std::free(fresh);
            return st;
        }
        slot = fresh;
    }
    std::memset(cur, 0, kStatusExSize);
    U32 st = GetEnclStatusExFunc(ctrlId, encl, kStatusExSize, cur);
    // A status that could not be read says nothing: the last one seen stays.
    if (st == 0) {
        compare(pos, enclIndex, encl, cur, static_cast<U8 *>(slot));
        std::memcpy(slot, cur, kStatusExSize);
    }
    std::free(cur);
    return st;
}

// One pass over every controller's enclosures, then the events go out.
static void monitorPass() {
    const U32 ctrls = CZVSystem_GetCount(&gZVSystemIT);
    for (U32 k = 0; k < ctrls && k < ZV_MAX_CONTROLLERS && !gZVExitEnclosureMonitor.load(); ++k) {
        CZVCtrl *c = GetCtrlByPosition(&gZVSystemIT, k);
        if (!c) {
            DebugLog(4, "%s: Following controller not found : ctrlInd 0x%x", "monitorEnclosureFault", k);
            continue;
        }
        const U32 ctrlId = c->ctrlId;
        const bool locked = ZVAcquireMutex(GetCtrlMutex(c)) == 0;
        if (!locked)
            DebugLog(8, "%s: ZVAcquireMutex failed", "monitorEnclosureFault");
        ZVAcquireMutex(&gZVEventMutex);
        gZVEventCount[k] = 0;
        ZVReleaseMutex(&gZVEventMutex);
        std::vector<U8> list(kPdListSize, 0);
        const U32 st = GetPDListIT(ctrlId, list.data(), kPdListSize);
        if (locked)
            ZVReleaseMutex(GetCtrlMutex(c));
        if (st == 0) {
            ByteReader r(list.data(), list.size());
            for (U32 i = 0; i < r.le32(4) && r.has(8 + 24 * i, 24); ++i) {
                TZ_PD_ADDRESS a;
                std::memcpy(&a, list.data() + 8 + 24 * i, sizeof a);
                if (a.deviceId != a.enclDeviceId || IsEnclHavingMultipleScdnrySubEncl(ctrlId, a.deviceId))
                    continue;
                WaitAndGetReadAccess(&gZVCacheInfo, 0);
                ItPdInfo *e = GetPdInfoByDeviceId(&c->cache, a.deviceId);
                const U16 index = e ? static_cast<U8>(e->enclIndex) : 0;
                StopAccess(&gZVCacheInfo, 0);
                if (!e)
                    continue;
                const U32 f = getEnclosureFault(ctrlId, a.deviceId, index);
                if (f != 0)
                    DebugLog(8, "%s: Error getEnclosureFault CtrlID:0x%x Result 0x%x", "monitorEnclosureFault", ctrlId,
                             f);
            }
        }
    }
    RetrieveNewAens();
}

void monitorEnclosureFault() {
    DebugLog(1, "%s: entry", __func__);
    while (!gZVExitEnclosureMonitor.load()) {
        monitorPass();
        const U16 secs = pollSeconds();
        if (gZVExitEnclosureMonitor.load() || secs == 0)
            break;
        // Short naps, so that the library's end is seen at once.
        for (U32 waited = 0; waited < secs * 10u && !gZVExitEnclosureMonitor.load(); ++waited)
            Sleep(100);
    }
    DebugLog(1, "%s: exit", __func__);
}

// ---- firmware revisions ----

namespace {

// A drive-cache entry's copy; false when the drive is not in the cache.
bool cachedPd(CZVCtrl *ctrl, U16 deviceId, ItPdInfo &out) {
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    const ItPdInfo *p = GetPdInfoByDeviceId(&ctrl->cache, deviceId);
    if (p)
        out = *p;
    StopAccess(&gZVCacheInfo, 0);
    return p != nullptr;
}

// A drive whose inquiry failed at discovery gets its device type from the INQUIRY data.
void updateDeviceType(CZVCtrl *ctrl, const ItPdInfo &e, const U8 *inq, const char *fn) {
    if (!(gZVSystemIT.supportUnknownScsi && e.inquiryFailed && e.scsiDevType == 0x1F))
        return;
    if ((inq[0] & 0x1F) == 0x14)
        DebugLog(2, "%s: targetId 0x%x is SMR harddisk", fn, e.targetId);
    ItPdInfo rec = e;
    TakeInquiryType(ctrl, rec, inq);
}

} // namespace

U32 initPdFwRevList(U32 ctrlId, U16 deviceId) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: ivalid CtrlId: %x", __func__, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    ItPdInfo e;
    if (!cachedPd(ctrl, deviceId, e))
        return 0;
    if (e.scsiDevType == 0x1F && !e.inquiryFailed) {
        DebugLog(2, "%s: (SPC_UNKNOWN) Exit ", __func__);
        return 0;
    }
    U8 inq[96];
    U32 st = FireSCSIInquiry(ctrlId, e.targetId, 96, inq, 0);
    if (ctrl->pdFwRevCount >= kMaxPds)
        return st;
    ItPdFwRev &rec = ctrl->pdFwRev[ctrl->pdFwRevCount];
    if (st == 0) {
        std::memcpy(rec.revision, inq + 32, 4);
        rec.sasAddr = e.sasAddr[0];
        DebugLog(2, "%s: DeviceId 0x%x Firmware Revision %.4s", __func__, deviceId, rec.revision);
        updateDeviceType(ctrl, e, inq, __func__);
    } else {
        // The entry is counted but holds nothing of an earlier drive.
        std::memset(&rec, 0, sizeof rec);
        DebugLog(8, "%s: FireSCSIInquiry failed!! pageCode 0, deviceId 0x%x, rval0x%x", __func__, deviceId, st);
    }
    ++ctrl->pdFwRevCount;
    return st;
}

U32 monitorPdFwRev(U32 ctrlId, const U8 *pdList, U32 size) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: ivalid CtrlId: %x", __func__, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    if (!pdList)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const U32 pos = GetCtrlIndex(&gZVSystemIT, ctrlId);
    const ByteReader r(pdList, size);
    // The list's count, bounded by the entries its bytes hold.
    const U32 count = std::min<U32>(r.le32(4), size > 8 ? (size - 8) / 24 : 0);
    std::vector<TZ_PD_ADDRESS> drives(count);
    for (U32 i = 0; i < count; ++i)
        std::memcpy(&drives[i], pdList + 8 + 24 * i, sizeof drives[i]);
    // Drives no longer present leave the list.
    U32 kept = 0;
    for (U32 k = 0; k < ctrl->pdFwRevCount && k < kMaxPds; ++k) {
        const bool present = std::any_of(drives.begin(), drives.end(), [&](const TZ_PD_ADDRESS &a) {
            return a.sasAddr[0] == ctrl->pdFwRev[k].sasAddr;
        });
        if (present)
            ctrl->pdFwRev[kept++] = ctrl->pdFwRev[k];
    }
    ctrl->pdFwRevCount = kept;
    for (const TZ_PD_ADDRESS &a : drives) {
        ItPdInfo e;
        if (!cachedPd(ctrl, a.deviceId, e))
            continue;
        const bool unknown = e.scsiDevType == 0x1F && e.inquiryFailed && gZVSystemIT.supportUnknownScsi;
        if (e.scsiDevType != 0 && !unknown)
            continue;
        U8 inq[96];
        const U32 st = FireSCSIInquiry(ctrlId, e.targetId, 96, inq, 0);
        if (st != 0) {
            DebugLog(8, "%s: FireSCSIInquiry failed!! pageCode 0, deviceId %d, rval %x", __func__, a.deviceId, st);
            continue;
        }
        updateDeviceType(ctrl, e, inq, __func__);
        ItPdFwRev *rec = nullptr;
        for (U32 k = 0; k < ctrl->pdFwRevCount; ++k)
            if (ctrl->pdFwRev[k].sasAddr == e.sasAddr[0])
                rec = &ctrl->pdFwRev[k];
        if (!rec) {
            if (ctrl->pdFwRevCount >= kMaxPds)
                continue;
            rec = &ctrl->pdFwRev[ctrl->pdFwRevCount++];
            std::memcpy(rec->revision, inq + 32, 4);
            rec->sasAddr = e.sasAddr[0];
            continue;
        }
        if (std::memcmp(rec->revision, inq + 32, 4) == 0) {
            DebugLog(2, "%s: Firmware Revision same as previous ", __func__);
            continue;
        }
        std::memcpy(rec->revision, inq + 32, 4);
        DebugLog(2, "%s: Firmware Revision updated to %.4s", __func__, rec->revision);
        fillDfuEventDetails(pos, 300, 0, static_cast<U8>(e.enclIndex), e.slotNumber, a.deviceId);
    }
    return 0;
}

} // namespace parvelit
