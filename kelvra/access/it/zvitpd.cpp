// The drive cache's rebuild from the SAS device and enclosure pages, the
// device records, and the drive list of the firmware interface.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ByteReader.h"
#include "DeviceIds.h"
#include "DriveWalkCheck.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::access::DeviceIds;
using kelvra::util::ByteReader;

U32 FireSCSIInquiry(U32 ctrlId, U16 targetId, U8 allocLen, U8 *buffer, U8 pageCode);
void AddPd(CZVCtrl *ctrl, DeviceIds &ids, const U8 *devicePage, const U8 *enclosurePage);

namespace {

// SAS device page 0 and SAS enclosure page 0 fields used here.
struct DevPage {
    U16 slot, enclHandle, devHandle;
    U64 sas;
    U8 access;
    U32 deviceInfo;
    char connector[4];
};

DevPage devPage(const U8 *p) {
    ByteReader r(p, 56);
    DevPage d;
    d.slot = r.le16(8);
    d.enclHandle = r.le16(10);
    d.sas = r.le64(12);
    d.access = r.u8(23);
    d.devHandle = r.le16(24);
    d.deviceInfo = r.le32(28);
    r.copy(48, 4, d.connector);
    return d;
}

struct EnclPage {
    U64 logicalId;
    U16 flags, handle, slots, sep;
    U8 chassisSlot, level, byte32;
};

EnclPage enclPage(const U8 *p) {
    ByteReader r(p, 40);
    EnclPage e;
    e.logicalId = r.le64(12);
    e.flags = r.le16(20);
    e.handle = r.le16(22);
    e.slots = r.le16(24);
    e.chassisSlot = r.u8(28);
    e.level = r.u8(29);
    e.sep = r.le16(30);
    e.byte32 = r.u8(32);
    return e;
}

void resetEntry(ItPdInfo &e) {
    std::memset(&e, 0, sizeof e);
    e.deviceId = e.deviceHandle = e.altDeviceHandle = e.targetId = e.volumeTargetId = 0xFFFF;
    e.enclDeviceId = e.sepDeviceHandle = 0xFFFF;
    e.slotNumber = 0xFF;
    e.scsiDevType = 0x1F;
    e.physDiskNum = 0xFF;
    e.partnerEnclHandle = e.partnerTargetId = e.partnerEnclDeviceId = 0xFFFF;
    e.enclLogicalId = 0xFFFFFFFF;
    e.zonedSepDevHandle = 0xFFFF;
    e.mediaType = 0xFF;
}

ItPdInfo *bySasAddress(ItDriveCache *cache, U64 sas) {
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i)
        for (U64 a : cache->m_itPdInfo[i].sasAddr)
            if (a && a == sas)
                return &cache->m_itPdInfo[i];
    return nullptr;
}

// 0 not in the removed list, 1 found at *position, 2 seen through several paths.
int inRemovedList(ItDriveCache *cache, U32 *position, const ItPdInfo &e) {
    static const char *const kFn = "CheckIfPdInRemovedList";
    for (U64 addr : e.sasAddr) {
        if (!addr)
            continue;
        for (U32 r = 0; r < cache->m_pdRmvdCount && r < kMaxPds; ++r) {
            const ItPdInfo &old = cache->m_removed_pdInfo[r];
            for (int j = 0; j < 2; ++j) {
                if (e.deviceId == e.enclDeviceId && old.sasAddr[1] == e.sasAddr[0] && old.sasAddr[1]) {
                    DebugLog(2, "%s: : 1. PD id %d in multipath hence dont remove it", kFn, e.deviceId);
                    return 2;
                }
                if (old.sasAddr[j] == addr) {
                    if (e.sasAddr[1] != 0 || old.sasAddr[1] == 0) {
                        DebugLog(2, "%s: PD entry found in list at position 0x%x", kFn, r);
                        *position = r;
                        return 1;
                    }
                    DebugLog(2, "%s: : 2. PD id %d in multipath hence dont remove it", kFn, e.deviceId);
                    return 2;
                }
            }
        }
    }
    DebugLog(2, "%s: PD not in the Removed List", kFn);
    return 0;
}

void savePdInfo(ItDriveCache *cache) {
    for (U32 i = 0; i < cache->m_count && i < kMaxPds && cache->m_pdRmvdCount < kMaxPds; ++i) {
        U32 pos = 0;
        switch (inRemovedList(cache, &pos, cache->m_itPdInfo[i])) {
        case 0:
            cache->m_removed_pdInfo[cache->m_pdRmvdCount++] = cache->m_itPdInfo[i];
            DebugLog(2, "%s: Adding the PD to the end of the m_removed_PD_List Count %d", "SavePdInfo",
                     cache->m_pdRmvdCount);
            break;
        case 1:
            DebugLog(2, "%s: PD already in removed list : updating the PD Info", "SavePdInfo");
            cache->m_removed_pdInfo[pos] = cache->m_itPdInfo[i];
            break;
        default:
            DebugLog(2, "%s: already saved m_itPdInfo[0x%x] : PD in multipath", "SavePdInfo", i);
            break;
        }
    }
}

void cleanRemovedPdInfo(ItDriveCache *cache) {
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i) {
        U32 pos = 0;
        const int found = inRemovedList(cache, &pos, cache->m_itPdInfo[i]);
        if (found == 2)
            DebugLog(2, "%s: no need to remove m_itPdInfo[0x%x] : PD in multipath", "CleanRemovedPdInfo", i);
        if (found != 1)
            continue;
        for (U32 k = pos; k + 1 < cache->m_pdRmvdCount; ++k)
            cache->m_removed_pdInfo[k] = cache->m_removed_pdInfo[k + 1];
        ItPdInfo &last = cache->m_removed_pdInfo[cache->m_pdRmvdCount - 1];
        std::memset(&last, 0, sizeof last);
        last.deviceId = last.deviceHandle = last.altDeviceHandle = 0xFFFF;
        --cache->m_pdRmvdCount;
        DebugLog(2, "%s: Removed entry at pos:0x%x m_pdRmvdCount:0x%x", "CleanRemovedPdInfo", pos,
                 cache->m_pdRmvdCount);
    }
}

U32 readEnclosure(U32 ctrlId, U16 handle, U8 form, U8 **page) {
    ZV_IT_CONFIG_PAGE_T icp;
    const U32 address = (form == 1 ? 0x10000000u : 0u) + handle;
    InitConfigPage(&icp, ctrlId, 0x0F, 0, 0x15, address, *page, 40);
    U32 st = GetConfigPage(&icp, 1, ReadKind::RestsOn);
    *page = icp.pData;
    return st;
}

// The enclosure's position value: the chassis slot (kind 2), or with flag
// 0x80 the byte at 0x20, unless the position is still settling (0x40): then
// the page is read again after 5 s and its level taken while it still is;
// else the enclosure level. `kind` is the kind of a non-chassis position.
void enclosurePosition(U32 ctrlId, const EnclPage &e, U8 kind, U8 &position, U8 &positionKind) {
    positionKind = kind;
    if (e.flags & 0x20) {
        position = e.chassisSlot;
        positionKind = 2;
        return;
    }
    if (!(e.flags & 0x80)) {
        position = e.level;
        return;
    }
    position = e.byte32;
    if (!(e.flags & 0x40))
        return;
    Sleep(5000);
    U8 *again = static_cast<U8 *>(std::calloc(1, 40));
    if (!again)
        return;
    if (readEnclosure(ctrlId, e.handle, 1, &again) == 0) {
        const EnclPage later = enclPage(again);
        position = (later.flags & 0x40) ? later.level : later.byte32;
    }
    std::free(again);
}

// The device is the second path of the entry's drive.
void secondPath(ItPdInfo &entry, const DevPage &d) {
    entry.altDeviceHandle = d.devHandle;
    entry.sasAddr[1] = d.sas;
    entry.partnerTargetId = d.devHandle;
    if (entry.pathCount < 2)
        ++entry.pathCount;
}

// The entry's SEP seen again under another enclosure handle with its own address: one enclosure in two zones.
void zonedSep(ItDriveCache *cache, const ItPdInfo &entry, const DevPage &d, const EnclPage &e) {
    DebugLog(2, "%s: Zoned enclosure handles: 0x%x & 0x%x", "CollectSasDevInfo", entry.enclIndex, d.enclHandle);
    DebugLog(2, "%s: Zoned enclosure dev handles: 0x%x & 0x%x", "CollectSasDevInfo", entry.sepDeviceHandle, e.sep);
    if (ItPdInfo *t = GetPdInfoByTargetId(cache, entry.targetId, 1)) {
        t->zonedEnclIndex = d.enclHandle;
        t->zonedSepDevHandle = e.sep;
    }
}

// A second SEP of the same enclosure: both are kept and name each other; the
// lower device id then describes the path with the lower connector name.
void pairSeps(CZVCtrl *ctrl, DeviceIds &ids, ItPdInfo &E, const U8 *devicePage, const U8 *enclosurePage,
              const DevPage &d) {
    ItDriveCache *cache = &ctrl->cache;
    AddPd(ctrl, ids, devicePage, enclosurePage);
    ItPdInfo *found = GetPdInfoByTargetId(cache, d.devHandle, 1);
    if (!found || found == &E) {
        secondPath(E, d);
        return;
    }
    ItPdInfo &N = *found;
    // Kept ids may give the one added later the lower id; the pair's ids go
    // in walk order, as on the walk that gave them.
    if (N.deviceId < E.deviceId) {
        std::swap(E.deviceId, N.deviceId);
        E.enclDeviceId = E.deviceId;
        N.enclDeviceId = N.deviceId;
    }
    E.partnerEnclDeviceId = N.deviceId;
    E.altDeviceHandle = N.deviceHandle;
    E.partnerEnclIndex = N.enclIndex;
    N.altDeviceHandle = E.deviceHandle;
    N.partnerEnclDeviceId = E.deviceId;
    N.sasAddr[1] = E.sasAddr[0];
    N.partnerTargetId = E.targetId;
    N.partnerEnclIndex = E.enclIndex;
    if (N.pathCount < 2)
        ++N.pathCount;
    E.sasAddr[1] = d.sas;
    E.partnerTargetId = d.devHandle;
    if (E.pathCount < 2)
        ++E.pathCount;
    if (std::strncmp(E.connectorName, N.connectorName, sizeof E.connectorName) <= 0)
        return;
    char eName[5] = {0}, nName[5] = {0};
    std::memcpy(eName, E.connectorName, 4);
    std::memcpy(nName, N.connectorName, 4);
    DebugLog(2,
             "%s: encl dev handle 0x%x has connector name %s, alt encl dev handle 0x%x has connector name %s, swap "
             "dev ids",
             "CollectSasDevInfo", E.deviceHandle, eName, N.deviceHandle, nName);
    struct Kept {
        U16 deviceId, partnerEnclDeviceId, targetId;
    };
    const Kept e{E.deviceId, E.partnerEnclDeviceId, E.targetId}, n{N.deviceId, N.partnerEnclDeviceId, N.targetId};
    std::swap(E, N);
    for (auto p : {std::make_pair(&E, e), std::make_pair(&N, n)}) {
        p.first->deviceId = p.second.deviceId;
        p.first->partnerEnclDeviceId = p.second.partnerEnclDeviceId;
        p.first->targetId = p.second.targetId;
        p.first->enclDeviceId = p.second.deviceId;
    }
}

// A device whose enclosure page cannot be read is left out of the walk, which
// goes on with the next one. It keeps the id it would have had, so that no
// device after it moves; one whose address the walk already holds (another
// path of a device) takes none.
void leaveOut(ItDriveCache *cache, DeviceIds &ids, U16 handle, U64 sas, U32 st) {
    if (!cache->m_leftOut)
        cache->m_leftOutStatus = st;
    cache->m_leftOut = 1;
    if (bySasAddress(cache, sas))
        return;
    for (U32 i = 0; sas != 0 && i < cache->m_leftOutIdCount; ++i)
        if (cache->m_leftOutIds[i].sas == sas)
            return;
    const U16 id = ids.next(handle, sas);
    if (cache->m_leftOutIdCount < kMaxPds)
        cache->m_leftOutIds[cache->m_leftOutIdCount++] = {sas, id};
    DebugLog(4, "%s: DevHandle 0x%x left out, its id 0x%x kept", "CollectSasDevInfo", handle, id);
}

// The id of a device the walk adds: the one a device of its SAS address that
// the walk left out keeps (another view of that device), else the next.
U16 idOf(ItDriveCache *cache, DeviceIds &ids, U16 handle, U64 sas) {
    for (U32 i = 0; sas != 0 && i < cache->m_leftOutIdCount; ++i)
        if (cache->m_leftOutIds[i].sas == sas) {
            const U16 id = cache->m_leftOutIds[i].id;
            cache->m_leftOutIds[i] = cache->m_leftOutIds[--cache->m_leftOutIdCount];
            return id;
        }
    return ids.next(handle, sas);
}

// The step of a walk that failed with `st` after device `after` (0xFFFF: its
// first), as the answers name it.
void failedStep(ItDriveCache *cache, const char *kind, U32 after, U32 st) {
    if (st == 0 || st == ZV_ERR_INVALID_CTRL || st == ZV_ERR_MEMORY_ALLOC_FAILED || cache->m_failedStep[0] != '\0')
        return;
    if (after == 0xFFFF)
        std::snprintf(cache->m_failedStep, sizeof cache->m_failedStep, "%s device page 0 of the first device", kind);
    else
        std::snprintf(cache->m_failedStep, sizeof cache->m_failedStep, "%s device page 0 after device 0x%x", kind,
                      after);
}

// A device page that names enclosure handle 0, which no enclosure has: the
// walk ends there (the collector's ZV_ERR_INVALID_CTRL) and its pages are no
// answer.
void namesNoEnclosure(ItDriveCache *cache, const char *kind, U16 handle) {
    if (cache->m_inconsistent[0] == '\0')
        std::snprintf(cache->m_inconsistent, sizeof cache->m_inconsistent,
                      "%s device page 0 of device 0x%x names enclosure handle 0", kind, handle);
}

} // namespace

U32 GetSASEnclosurePage0(U32 ctrlId, U16 handle, U8 form, U8 **page) {
    return readEnclosure(ctrlId, handle, form, page);
}

// Adds the device to the cache, or completes the entry holding its SAS
// address. A device that does not answer INQUIRY is kept all the same, its
// type unknown, so that no device's id depends on what another one answered;
// the drive list leaves it out until it answers.
void AddPd(CZVCtrl *ctrl, DeviceIds &ids, const U8 *devicePage, const U8 *enclosurePage) {
    ItDriveCache *cache = &ctrl->cache;
    if (!enclosurePage) {
        DebugLog(8, "%s: [pSasEnclPg0] Memory alloc failed", __func__);
        return;
    }
    const DevPage d = devPage(devicePage);
    const EnclPage e = enclPage(enclosurePage);
    ItPdInfo *entry = bySasAddress(cache, d.sas);
    const bool fresh = entry == nullptr;
    if (fresh) {
        if (cache->m_count >= kMaxPds)
            return;
        entry = &cache->m_itPdInfo[cache->m_count];
        resetEntry(*entry);
        entry->deviceId = idOf(cache, ids, d.devHandle, d.sas);
    }
    const U8 method = e.flags & 0x0F;
    entry->deviceHandle = d.devHandle;
    entry->targetId = d.devHandle;
    entry->bus = 0;
    entry->sepDeviceHandle = e.sep;
    entry->enclHandle = e.handle;
    entry->enclIndex = method == 2 ? 0 : e.handle;
    entry->slotNumber = static_cast<U8>(d.slot);
    if (d.devHandle == e.sep) {
        entry->enclDeviceId = entry->deviceId;
        entry->sepBus = 0;
        entry->sepTargetId = static_cast<U8>(e.sep);
        if (method == 1 || method == 4)
            entry->enclType = 1;
    }
    if (method == 2)
        entry->enclType = 2;
    if (fresh)
        entry->sasAddr[entry->pathCount++] = d.sas;
    entry->enclLogicalId = e.logicalId;
    entry->enclFlags = e.flags;
    enclosurePosition(ctrl->ctrlId, e, entry->enclType == 1 ? 5 : 0, entry->enclPosition, entry->enclPositionKind);
    U8 inq[36];
    // A failed INQUIRY leaves the device flagged (asked again when listed)
    // or with the type read before: the walk answers for it.
    const LibraryReads::Mark inquiry;
    U32 st = FireSCSIInquiry(ctrl->ctrlId, d.devHandle, sizeof inq, inq, 0);
    inquiry.answer();
    if (st == 0) {
        U8 type = inq[0] & 0x1F;
        entry->scsiDevType = type == 0x14 ? 0 : type;
        entry->inquiryFailed = 0;
    } else if (fresh || entry->inquiryFailed) {
        DebugLog(4, "%s: INQUIRY failed for DevHandle 0x%x, rval 0x%x: asked again when listed", __func__, d.devHandle,
                 st);
        entry->scsiDevType = 0x1F;
        entry->inquiryFailed = 1;
    } else {
        DebugLog(4, "%s: INQUIRY failed for DevHandle 0x%x, rval 0x%x: the device keeps its type", __func__,
                 d.devHandle, st);
    }
    entry->deviceInfo = d.deviceInfo;
    std::memcpy(entry->connectorName, d.connector, 4);
    if (fresh)
        ++cache->m_count;
}

// Adds a PCIe-attached device (NVMe or SCSI over PCIe) in the next slot; one
// that does not answer INQUIRY is kept, as AddPd keeps it.
void AddPciePd(CZVCtrl *ctrl, DeviceIds &ids, const U8 *devicePage, const U8 *enclosurePage) {
    ItDriveCache *cache = &ctrl->cache;
    if (!enclosurePage || cache->m_count >= kMaxPds)
        return;
    ByteReader r(devicePage, 56);
    const EnclPage e = enclPage(enclosurePage);
    ItPdInfo *entry = &cache->m_itPdInfo[cache->m_count];
    resetEntry(*entry);
    const U16 handle = r.le16(24);
    entry->deviceId = idOf(cache, ids, handle, r.le64(12));
    const U8 method = e.flags & 0x0F;
    entry->deviceHandle = handle;
    entry->targetId = handle;
    entry->bus = 0;
    entry->sepDeviceHandle = e.sep;
    entry->enclHandle = e.handle;
    entry->enclIndex = method == 2 ? 0 : e.handle;
    entry->slotNumber = static_cast<U8>(r.le16(8));
    if (handle == e.sep) {
        entry->enclDeviceId = entry->deviceId;
        entry->sepTargetId = static_cast<U8>(e.sep);
        if (method == 1 || method == 6)
            entry->enclType = 1;
    }
    if (method == 2)
        entry->enclType = 2;
    entry->sasAddr[entry->pathCount++] = r.le64(12);
    entry->enclLogicalId = e.logicalId;
    entry->enclFlags = e.flags;
    enclosurePosition(ctrl->ctrlId, e, entry->enclType == 1 ? 7 : 0, entry->enclPosition, entry->enclPositionKind);
    U8 inq[36];
    // A failed INQUIRY leaves the device flagged, asked again when listed.
    const LibraryReads::Mark inquiry;
    U32 st = FireSCSIInquiry(ctrl->ctrlId, handle, sizeof inq, inq, 0);
    inquiry.answer();
    entry->inquiryFailed = st != 0;
    if (st == 0) {
        entry->scsiDevType = inq[0] & 0x0F;
    } else {
        DebugLog(4, "%s: INQUIRY failed for DevHandle 0x%x, rval 0x%x: asked again when listed", __func__, handle, st);
        entry->scsiDevType = 0x1F;
    }
    entry->deviceInfo = r.le32(28) & 0x0F;
    r.copy(44, 4, entry->connectorName);
    ++cache->m_count;
}

// Walks every PCIe device of the controller into the cache.
U32 CollectPcieDevInfo(CZVCtrl *ctrl, DeviceIds &ids) {
    ItDriveCache *cache = &ctrl->cache;
    U8 *dev = static_cast<U8 *>(std::calloc(1, 56));
    U8 *encl = static_cast<U8 *>(std::calloc(1, 40));
    if (!dev || !encl) {
        std::free(dev);
        std::free(encl);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    auto read = [&](U16 handle, U8 form) {
        ZV_IT_CONFIG_PAGE_T icp;
        InitConfigPage(&icp, ctrl->ctrlId, 0x0F, 0, 0x1D, (form == 2 ? 0x20000000u : 0u) + handle, dev, 56);
        U32 rs = GetConfigPage(&icp, 1, ReadKind::RestsOn);
        dev = icp.pData;
        return rs;
    };
    U32 asked = 0xFFFF;
    U32 st = read(0xFFFF, 0);
    while (st == 0 && cache->m_count < kMaxPds) {
        ByteReader r(dev, 56);
        const U32 info = r.le32(28);
        const U16 handle = r.le16(24), enclHandle = r.le16(10);
        if (!kelvra::access::walkAdvances(cache->m_inconsistent, sizeof cache->m_inconsistent, static_cast<U16>(asked),
                                          handle))
            break;
        DebugLog(2, "%s: [pPcieDevPage0->DeviceInfo] 0x%x ", __func__, info);
        bool take = (info & 0x0F) == 3 || (info & 0x0F) == 4;
        if (take && r.u8(23) == 7)
            take = false;
        if (take && enclHandle == 0) {
            DebugLog(8, "%s: Enclosure handle was 0 for DevHandle 0x%x. This should not happen", __func__, handle);
            namesNoEnclosure(cache, "PCIe", handle);
            st = ZV_ERR_INVALID_CTRL;
            break;
        }
        if (take && enclHandle != enclPage(encl).handle) {
            DebugLog(2, "%s: pSasEnclPg0->EnclosureHandle != pPcieDevPage0->EnclosureHandle", __func__);
            U32 es = LibraryReads::answering([&] { return readEnclosure(ctrl->ctrlId, enclHandle, 1, &encl); });
            if (es != 0) {
                DebugLog(8, "%s: GetSasEnclosurePage0 returned rval: 0x%x", __func__, es);
                std::memset(encl, 0, 40);
                leaveOut(cache, ids, handle, r.le64(12), es);
                take = false;
            }
        }
        if (take) {
            DebugLog(2, "%s: No Mutipathing supported as of now ", __func__);
            AddPciePd(ctrl, ids, dev, encl);
        }
        // As in the SAS walk: a next handle that does not advance ends it.
        if (handle == 0xFFFF || (asked != 0xFFFF && handle <= asked)) {
            DebugLog(8, "%s: DevHandle 0x%x does not advance", __func__, handle);
            break;
        }
        asked = handle;
        st = read(handle, 0);
    }
    if ((st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG))
        st = 0;
    failedStep(cache, "PCIe", asked, st);
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i) {
        const ItPdInfo &e = cache->m_itPdInfo[i];
        DebugLog(2, "%s: DeviceId:0x%x DevH:0x%x enclType:0x%x sasAddr:0x%llx scsiDevType:0x%x  slotNumber:0x%x",
                 __func__, e.deviceId, e.deviceHandle, e.enclType, static_cast<unsigned long long>(e.sasAddr[0]),
                 e.scsiDevType, e.slotNumber);
    }
    std::free(dev);
    std::free(encl);
    return st;
}

// Walks every SAS device of the controller into the cache.
U32 CollectSasDevInfo(CZVCtrl *ctrl, DeviceIds &ids) {
    ItDriveCache *cache = &ctrl->cache;
    U8 *dev = static_cast<U8 *>(std::calloc(1, 56));
    U8 *encl = static_cast<U8 *>(std::calloc(1, 40));
    if (!dev || !encl) {
        DebugLog(8, "%s: [pDevPage0] Memory alloc failed", __func__);
        std::free(dev);
        std::free(encl);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 asked = 0xFFFF;
    U32 st = GetSASDevicePage0(ctrl->ctrlId, asked, 0, &dev);
    for (U32 loop = 0; st == 0 && cache->m_count < kMaxPds; ++loop) {
        const DevPage d = devPage(dev);
        if (!kelvra::access::walkAdvances(cache->m_inconsistent, sizeof cache->m_inconsistent, static_cast<U16>(asked),
                                          d.devHandle))
            break;
        cache->m_walkLast = d.devHandle;
        DebugLog(2, "%s: loop = 0x%x devHandle 0x%x devicetype = 0x%x", __func__, loop, d.devHandle, d.deviceInfo & 7);
        bool take = (d.deviceInfo & 7) == 1 && (d.deviceInfo & 0x6680);
        if (take && d.access == 7) {
            DebugLog(4, "%s: Device status is blocked for DevHandle 0x%x. Continuing to the next", __func__,
                     d.devHandle);
            take = false;
        }
        if (take && d.enclHandle == 0) {
            DebugLog(8, "%s: Enclosure handle was 0 for DevHandle 0x%x. This should not happen", __func__, d.devHandle);
            namesNoEnclosure(cache, "SAS", d.devHandle);
            st = ZV_ERR_INVALID_CTRL;
            break;
        }
        if (take && d.enclHandle != enclPage(encl).handle) {
            U32 es = LibraryReads::answering([&] { return readEnclosure(ctrl->ctrlId, d.enclHandle, 1, &encl); });
            if (es != 0) {
                DebugLog(8, "%s: GetSasEnclosurePage0 returned rval: 0x%x", __func__, es);
                std::memset(encl, 0, 40);
                leaveOut(cache, ids, d.devHandle, d.sas, es);
                take = false;
            }
        }
        if (take) {
            const EnclPage e = enclPage(encl);
            // A drive may hold no address another device of the walk holds;
            // an enclosure's processor only that of another view of a
            // processor.
            const ItPdInfo *held = bySasAddress(cache, d.sas);
            const bool heldBySep = held != nullptr && held->deviceHandle == held->sepDeviceHandle;
            if (d.devHandle != e.sep)
                kelvra::access::checkWalkedDevice(cache->m_inconsistent, sizeof cache->m_inconsistent, d.devHandle,
                                                  d.slot, d.sas, held ? held->deviceHandle : -1);
            else if (held && !heldBySep)
                kelvra::access::checkSharedAddress(cache->m_inconsistent, sizeof cache->m_inconsistent, d.devHandle,
                                                   d.sas, held->deviceHandle);
            ItPdInfo *same = nullptr;
            for (U32 i = 0; i < cache->m_count && i < kMaxPds && !same; ++i)
                if (cache->m_itPdInfo[i].deviceHandle != 0xFFFF && cache->m_itPdInfo[i].enclLogicalId == e.logicalId &&
                    cache->m_itPdInfo[i].slotNumber == static_cast<U8>(d.slot))
                    same = &cache->m_itPdInfo[i];
            if (!same) {
                AddPd(ctrl, ids, dev, encl);
            } else {
                DebugLog(2, "%s: Device exists slotNumber:0x%x devHandle:0x%x", __func__, d.slot, d.devHandle);
                if (d.devHandle != e.sep)
                    secondPath(*same, d);
                else if ((e.flags & 0x0F) == 0)
                    AddPd(ctrl, ids, dev, encl);
                else if (same->sasAddr[0] == d.sas)
                    zonedSep(cache, *same, d, e);
                else
                    pairSeps(ctrl, ids, *same, dev, encl, d);
            }
        }
        // The walk ends where the next handle does not advance: it would
        // start again or go round.
        if (d.devHandle == 0xFFFF || (asked != 0xFFFF && d.devHandle <= asked)) {
            DebugLog(8, "%s: DevHandle 0x%x does not advance", __func__, d.devHandle);
            break;
        }
        asked = d.devHandle;
        st = GetSASDevicePage0(ctrl->ctrlId, asked, 0, &dev);
    }
    if ((st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG))
        st = 0;
    failedStep(cache, "SAS", asked, st);
    std::free(dev);
    std::free(encl);
    DebugLog(1, "%s: Exit rval 0x%x", __func__, st);
    return st;
}

// Enclosure data from each enclosure entry to the entries of its enclosure.
void UpdateEnclInfo(CZVCtrl *ctrl) {
    ItDriveCache *cache = &ctrl->cache;
    for (ItPdInfo *e = GetFirstPD(cache, 1); e; e = GetNextPD(cache, e, 1)) {
        if (e->deviceId != e->enclDeviceId)
            continue;
        // A zoned index of 0 was never set: enclosure handles are not 0.
        const bool zoned = e->zonedEnclIndex != 0 && e->zonedEnclIndex != e->enclIndex;
        for (ItPdInfo *d = GetFirstPD(cache, 1); d; d = GetNextPD(cache, d, 1)) {
            const bool inZone = zoned && d->enclIndex == e->zonedEnclIndex;
            if ((d->enclIndex == e->enclIndex && e->enclDeviceId != 0xFFFF) || inZone) {
                if (d->deviceId != d->enclDeviceId) {
                    const U16 a = e->enclDeviceId, b = e->partnerEnclDeviceId;
                    d->enclDeviceId = a < b ? a : b;
                    d->partnerEnclDeviceId = a < b ? b : a;
                }
                d->enclType = e->enclType;
                d->partnerEnclHandle = e->partnerEnclHandle;
                if (inZone) {
                    d->sepDeviceHandle = e->sepDeviceHandle;
                    d->zonedEnclIndex = e->zonedEnclIndex;
                    d->zonedSepDevHandle = e->zonedSepDevHandle;
                }
                d->enclIndex = e->enclIndex;
            } else if (d->sepDeviceHandle != 0xFFFF && d->sepDeviceHandle == e->sepDeviceHandle &&
                       e->enclDeviceId != 0xFFFF) {
                d->enclDeviceId = e->enclDeviceId;
                d->partnerEnclDeviceId = e->partnerEnclDeviceId;
                d->enclType = e->enclType;
                d->partnerEnclHandle = e->partnerEnclHandle;
            }
        }
    }
}

namespace {

// A drive whose enclosure names a processor after the last device the walk
// brought, which the walk so did not reach: its enclosure id is unknown, and
// its place (a slot outside any enclosure) is not its own.
bool unplaced(const ItDriveCache *cache, const ItPdInfo &e) {
    const U16 sep = e.sepDeviceHandle;
    return e.deviceHandle != 0xFFFF && e.enclDeviceId == 0xFFFF && sep != 0 && sep != 0xFFFF && e.deviceHandle != sep &&
           (cache->m_walkLast == 0xFFFF || sep > cache->m_walkLast);
}

// A walk that ended as the controller ends it before the processor an
// enclosure of its drives names: when that processor's device page by handle
// answers, the walk and that page contradict each other (248,
// `m_endedEarly` saying so); when it cannot be read, its status; a processor
// the controller has no page of is absent, its drives shown by slot.
U32 endedBeforeProcessor(CZVCtrl *ctrl) {
    ItDriveCache *cache = &ctrl->cache;
    U16 sep = 0xFFFF, enclHandle = 0;
    for (U32 i = 0; i < cache->m_count && i < kMaxPds && sep == 0xFFFF; ++i)
        if (unplaced(cache, cache->m_itPdInfo[i])) {
            sep = cache->m_itPdInfo[i].sepDeviceHandle;
            enclHandle = cache->m_itPdInfo[i].enclHandle;
        }
    if (sep == 0xFFFF)
        return 0;
    U8 *page = static_cast<U8 *>(std::calloc(1, 56));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = LibraryReads::answering([&] { return GetSASDevicePage0(ctrl->ctrlId, sep, 2, &page); });
    std::free(page);
    if ((st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG))
        return 0;
    if (st == 0) {
        std::snprintf(cache->m_endedEarly, sizeof cache->m_endedEarly,
                      "enclosure %u names processor 0x%x, a device after the walk's last 0x%x", enclHandle, sep,
                      cache->m_walkLast);
        st = TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    DebugLog(8, "%s: the walk ended before processor 0x%x, rval 0x%x", "RebuildDriveCache", sep, st);
    return st;
}

} // namespace

void RebuildDriveCache(CZVCtrl *ctrl) {
    ItDriveCache *cache = &ctrl->cache;
    // The ids of this walk: those the devices listed now and the drives that
    // left before had.
    std::vector<DeviceIds::Known> before, gone;
    for (U32 i = 0; cache->m_idsKept && i < cache->m_count && i < kMaxPds; ++i) {
        const ItPdInfo &e = cache->m_itPdInfo[i];
        if (e.deviceHandle != 0xFFFF)
            before.push_back({e.deviceId, e.deviceHandle, e.sasAddr[0]});
    }
    for (U32 i = 0; cache->m_idsKept && i < cache->m_pdRmvdCount && i < kMaxPds; ++i) {
        const ItPdInfo &e = cache->m_removed_pdInfo[i];
        gone.push_back({e.deviceId, e.deviceHandle, e.sasAddr[0]});
    }
    DeviceIds ids(std::move(before), std::move(gone));
    savePdInfo(cache);
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i)
        resetEntry(cache->m_itPdInfo[i]);
    cache->m_count = 0;
    cache->m_inconsistent[0] = '\0';
    cache->m_endedEarly[0] = '\0';
    cache->m_failedStep[0] = '\0';
    cache->m_walkLast = 0xFFFF;
    cache->m_leftOut = 0;
    cache->m_leftOutStatus = 0;
    cache->m_leftOutIdCount = 0;
    U32 sas = CollectSasDevInfo(ctrl, ids);
    U32 pcie = CollectPcieDevInfo(ctrl, ids);
    // A device without an enclosure handle ends the walk: its page is noted
    // as one that cannot be so.
    if (sas == ZV_ERR_INVALID_CTRL)
        sas = 0;
    if (pcie == ZV_ERR_INVALID_CTRL)
        pcie = 0;
    cache->m_buildStatus = sas != 0 ? sas : pcie;
    if (cache->m_buildStatus == 0 && cache->m_inconsistent[0] != '\0') {
        DebugLog(8, "%s: inconsistent pages: %s", __func__, cache->m_inconsistent);
        cache->m_buildStatus = TOLV_STATUS_INCONSISTENT_ANSWER;
        // The pages read are no answer: the next walk reads them again.
        ++heldAnswers().generation;
    }
    cache->m_built = 1;
    UpdateEnclInfo(ctrl);
    if (cache->m_buildStatus == 0)
        cache->m_buildStatus = endedBeforeProcessor(ctrl);
    // A cache of the whole topology numbers the rebuilds after it.
    if (cache->m_buildStatus == 0 && !cache->m_leftOut)
        cache->m_idsKept = 1;
    if (cache->m_buildStatus != 0)
        DebugLog(8, "%s: drive walk incomplete rval 0x%x", __func__, cache->m_buildStatus);
    cleanRemovedPdInfo(cache);
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i) {
        const ItPdInfo &e = cache->m_itPdInfo[i];
        DebugLog(2,
                 "%s: DeviceId:0x%x DevH:0x%x AltDevH:0x%x EnclDeviceId:0x%x PartnerEnclDeviceId:0x%x EnclIndex:0x%x "
                 "PartnerEnclIndex:0x%x",
                 "PrintDeviceList", e.deviceId, e.deviceHandle, e.altDeviceHandle, e.enclDeviceId,
                 e.partnerEnclDeviceId, e.enclIndex, e.partnerEnclIndex);
    }
}

U8 InquiryDevType(const ItPdInfo &e, const U8 *inquiry) {
    const U8 kind = e.deviceInfo & 0x0F;
    if (kind == 3 || kind == 4)
        return inquiry[0] & 0x0F;
    const U8 type = inquiry[0] & 0x1F;
    return type == 0x14 ? 0 : type;
}

void TakeInquiryType(CZVCtrl *ctrl, ItPdInfo &e, const U8 *inquiry) {
    e.scsiDevType = InquiryDevType(e, inquiry);
    e.inquiryFailed = 0;
    const U8 type = e.scsiDevType;
    ChangeLiveEntry(&ctrl->cache, e.deviceId, e.deviceHandle, [type](ItPdInfo &live) {
        live.scsiDevType = type;
        live.inquiryFailed = 0;
    });
}

// A device kept without its INQUIRY is asked again, once in a command; once it
// answers, its type goes into the cache. One that still does not answer keeps
// its place in the cache, so that no other device's id moves, and its drive
// information fails.
U32 AskInquiryAgain(CZVCtrl *ctrl, ItPdInfo &e) {
    const unsigned long long key = Unanswered::device(1, ctrl->ctrlId, e.targetId);
    U32 st = 0;
    if (Unanswered::already(key, st))
        return st;
    U8 inq[36];
    st = FireSCSIInquiry(ctrl->ctrlId, e.targetId, sizeof inq, inq, 0);
    Unanswered::note(key, st);
    if (st != 0) {
        DebugLog(4, "%s: INQUIRY failed again for DeviceId 0x%x, rval 0x%x", __func__, e.deviceId, st);
        return st;
    }
    TakeInquiryType(ctrl, e, inq);
    return 0;
}

namespace {

// The drive list of these devices, as far as the caller's buffer goes; in
// receptacle mode an enclosure's own entry carries its position.
void writePdList(const std::vector<ItPdInfo> &live, bool receptacle, void *buffer, U32 size) {
    // The list's size counts one spare entry after the last.
    const size_t bytes = sizeof(TZ_PD_ADDRESS) * live.size() + 32;
    std::vector<U8> out(bytes, 0);
    TZ_PD_LIST *list = reinterpret_cast<TZ_PD_LIST *>(out.data());
    list->size = static_cast<U32>(bytes);
    list->count = static_cast<U32>(live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        TZ_PD_ADDRESS a;
        std::memset(&a, 0, sizeof a);
        const ItPdInfo &e = live[i];
        a.deviceId = e.deviceId;
        a.enclDeviceId = e.enclDeviceId;
        a.enclIndex = static_cast<U8>(e.enclIndex);
        a.slotNumber = e.slotNumber;
        if (receptacle && e.deviceId == e.enclDeviceId) {
            a.enclIndex = e.enclPosition;
            a.slotNumber = 0;
        }
        a.scsiDevType = e.scsiDevType;
        a.sasAddr[0] = e.sasAddr[0];
        a.sasAddr[1] = e.sasAddr[1];
        std::memcpy(out.data() + 8 + sizeof a * i, &a, sizeof a);
    }
    std::memcpy(buffer, out.data(), bytes < size ? bytes : size);
}

} // namespace

U32 LeftOutStatus(U32 ctrlId) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return 0;
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    const U32 st = ctrl->cache.m_leftOut ? ctrl->cache.m_leftOutStatus : 0;
    StopAccess(&gZVCacheInfo, 0);
    return st;
}

U32 GetPDListIT(U32 ctrlId, void *buffer, U32 size) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    ItDriveCache *cache = &ctrl->cache;
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    U32 built = cache->m_built ? cache->m_buildStatus : 1;
    const bool leftOut = cache->m_leftOut != 0;
    StopAccess(&gZVCacheInfo, 0);
    // A walk that failed (or never ran), or left a device out, is walked
    // now; a list that is still incomplete is no answer, one without the
    // devices left out is.
    if (built != 0 || leftOut)
        UpdateCtrlCache(ctrl);
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    built = cache->m_buildStatus;
    const std::string inconsistent(cache->m_inconsistent, strnlen(cache->m_inconsistent, sizeof cache->m_inconsistent));
    const std::string endedEarly(cache->m_endedEarly, strnlen(cache->m_endedEarly, sizeof cache->m_endedEarly));
    const std::string step(cache->m_failedStep, strnlen(cache->m_failedStep, sizeof cache->m_failedStep));
    std::vector<ItPdInfo> live;
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i)
        if (cache->m_itPdInfo[i].deviceHandle != 0xFFFF && (built == 0 || !unplaced(cache, cache->m_itPdInfo[i])))
            live.push_back(cache->m_itPdInfo[i]);
    StopAccess(&gZVCacheInfo, 0);
    // A walk whose pages contradict each other; a step whose page came back
    // as another page or short (noted as it was read) is a step that failed,
    // as is one that ended before a processor its drives' enclosure names.
    const bool contradicts = built == TOLV_STATUS_INCONSISTENT_ANSWER && !inconsistent.empty();
    if (contradicts)
        failedReads().inconsistent(inconsistent);
    else if (built == TOLV_STATUS_INCONSISTENT_ANSWER && !endedEarly.empty())
        failedReads().inconsistent(endedEarly);
    else if (built != 0 && built != TOLV_STATUS_INCONSISTENT_ANSWER && !step.empty()) {
        char what[96];
        std::snprintf(what, sizeof what, "%s (status 0x%X)", step.c_str(), built);
        failedReads().note(std::hash<std::string>()(what), built, what);
    }
    if (built != 0) {
        // A walk that failed on its way fails the list; the list holds the
        // devices found before the failed step whose place the walk gave
        // (none for a walk that contradicts itself), for the answers about
        // them alone: a drive of an enclosure whose processor the walk did
        // not reach is left out, not shown by slot under another's number.
        if (!contradicts) {
            live.erase(std::remove_if(live.begin(), live.end(), [](const ItPdInfo &e) { return !IsListedPd(e); }),
                       live.end());
            writePdList(live, false, buffer, size);
        }
        return built;
    }
    if (live.empty())
        return 0;
    {
        // The list answers for an INQUIRY that fails again: without unknown
        // devices supported that device is left out, else listed as unknown.
        const LibraryReads::Mark asked;
        for (ItPdInfo &e : live)
            if (e.inquiryFailed)
                AskInquiryAgain(ctrl, e);
        asked.answer();
    }
    live.erase(std::remove_if(live.begin(), live.end(), [](const ItPdInfo &e) { return !IsListedPd(e); }), live.end());
    if (live.empty())
        return 0;
    U8 *page = static_cast<U8 *>(std::calloc(1, 64));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetManufacturingPage7(ctrlId, &page, 1);
    bool receptacle = false;
    if (st == 0)
        for (U32 i = 0; i < page[32]; ++i) {
            const U8 rid = page[36 + 28 * i + 21];
            if (rid >= 1 && rid <= 8)
                receptacle = true;
            else
                DebugLog(8, "%s: Error Invalid ReceptacleID 0x%x for Ph 0x%x in Man Page 7 must be between (1..%x)",
                         __func__, rid, i, 8u);
        }
    std::free(page);
    writePdList(live, receptacle, buffer, size);
    return st;
}

} // namespace parvelit
