// The drive list of a controller: the SAS end devices behind it with their
// RAID membership, rebuilt from the device and RAID pages; and its lookups.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kMaxPds = 256;

void emptyRecord(ZV_IR_PD_INFO_T *r) {
    std::memset(r, 0, sizeof *r);
    r->deviceId = r->deviceHandle = r->targetId = r->volTargetId = r->enclDeviceId = 0xFFFF;
    r->partnerEnclDeviceId = r->sepDevHandle = 0xFFFF;
    r->physDiskNum = 0xFF;
}

// The enclosure fields of a record from its enclosure page 0; the status of
// a read that fails (the record then has none).
U32 addEnclosure(U32 ctrlId, ZV_IR_PD_INFO_T *rec) {
    if (rec->enclHandle == 0)
        return 0;
    PageBuf encl(40);
    if (!encl.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    const U32 st = GetSASEnclosurePage0(ctrlId, 0x10000000u | rec->enclHandle, &encl.p, &encl.len);
    if (st != 0)
        return st;
    ByteReader e(encl.p, encl.len);
    const U8 kind = e.le16(20) & 0x0F;
    const U16 sep = e.le16(30);
    const bool isSep = rec->deviceHandle == sep;
    if (kind == 0 && !isSep)
        return 0;
    rec->enclIndex = static_cast<U8>(rec->enclHandle);
    rec->enclLogicalId = e.le64(12);
    rec->sepDevHandle = sep;
    if (isSep) {
        rec->enclDeviceId = rec->deviceId;
        rec->enclMgmtType = (kind == 1 || kind == 4) ? 1 : 0;
    } else if (kind == 2) {
        rec->enclMgmtType = 2;
        rec->sgpioEnclIndex = static_cast<U8>(rec->enclHandle);
        rec->enclIndex = 0;
    }
    return 0;
}

// Every drive of a SEP's enclosure names that SEP.
void propagateEnclosures(CZVIRPDInfo *list) {
    const U32 n = list->m_count < kMaxPds ? list->m_count : kMaxPds;
    for (U32 i = 0; i < n; ++i) {
        const ZV_IR_PD_INFO_T &sep = list->m_pdInfo[i];
        if (sep.deviceHandle == 0xFFFF || sep.enclDeviceId != sep.deviceId)
            continue;
        for (U32 k = 0; k < n; ++k) {
            ZV_IR_PD_INFO_T &x = list->m_pdInfo[k];
            if (k == i || x.deviceHandle == 0xFFFF)
                continue;
            const bool sameIndex = x.enclIndex != 0 && x.enclIndex == sep.enclIndex;
            if (sameIndex || (x.sepDevHandle != 0xFFFF && x.sepDevHandle == sep.sepDevHandle)) {
                x.enclDeviceId = sep.enclDeviceId;
                x.partnerEnclDeviceId = sep.partnerEnclDeviceId;
                x.enclMgmtType = sep.enclMgmtType;
                x.sgpioEnclIndex = sep.sgpioEnclIndex;
                if (sameIndex)
                    x.enclIndex = sep.enclIndex;
            }
        }
    }
}

// The peripheral device type from a standard INQUIRY; false when the drive does not answer.
bool inquireType(U32 ctrlId, ZV_IR_PD_INFO_T *rec) {
    U8 data[96];
    if (FireSCSIInquiry(ctrlId, rec, 96, data, 0) != 0)
        return false;
    rec->devType = data[0] & 0x1F;
    if (rec->devType == 0x14)
        rec->devType = 0;
    return true;
}

// A device of SAS device page 0 (next-handle form from `after`); false at
// the end, or when the read fails (`*failed` then its status).
bool nextDevice(U32 ctrlId, U16 after, ZV_IR_PD_INFO_T *out, U32 *failed) {
    U32 len = 56;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    if (!page) {
        *failed = ZV_ERR_MEMORY_ALLOC_FAILED;
        return false;
    }
    const U32 st = ReadPage(ctrlId, &page, &len, 0x0F, 0x12, 0, after);
    // An invalid page past the last handle ends the walk.
    if (st != 0 && !((st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG)))
        *failed = st;
    ByteReader r(page, len);
    emptyRecord(out);
    out->slotNumber = static_cast<U8>(r.le16(8));
    out->enclHandle = r.le16(10);
    out->sasAddr = r.le64(12);
    out->deviceHandle = r.le16(24);
    out->targetId = out->deviceHandle;
    out->deviceInfo = r.le32(28);
    std::free(page);
    return st == 0 && out->deviceHandle != after;
}

ZV_IR_PD_INFO_T *byHandle(CZVIRPDInfo *list, U16 handle) {
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle == handle)
            return &list->m_pdInfo[i];
    return nullptr;
}

// Paths of RAID physical disk page 1 marked broken and not invalid.
void recordBrokenPaths(U32 ctrlId, ZV_IR_PD_INFO_T *rec) {
    PageBuf pg(36);
    rec->brokenPathMask = 0;
    rec->pathCount = 1;
    if (!pg.p || ReadPage(ctrlId, &pg.p, &pg.len, 0x0A, 0, 1, 0x10000000u | rec->physDiskNum) != 0)
        return;
    ByteReader p(pg.p, pg.len);
    const U32 fit = pg.len > 12 ? (pg.len - 12) / 24 : 0;
    const U32 paths = p.u8(4) < fit ? p.u8(4) : fit;
    for (U32 i = 0; i < paths && i < 8; ++i) {
        const size_t e = 12 + 24 * static_cast<size_t>(i);
        const U16 flags = p.le16(e + 20);
        if (!(flags & 0x0002) || (flags & 0x0001))
            continue;
        rec->brokenPathMask = static_cast<U8>(rec->brokenPathMask | (1u << i));
        if (rec->pathCount < 2) {
            rec->sasAddr2 = p.le64(e + 4);
            ++rec->pathCount;
        }
    }
}

// RAID member disks and hot spares of one configuration page.
void markMembers(CZVCtrl *ctrl, const ByteReader &cfg, U32 length) {
    const U32 fit = length > 48 ? (length - 48) / 8 : 0;
    const U32 n = cfg.u8(44) < fit ? cfg.u8(44) : fit;
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        const U8 kind = cfg.le16(e) & 0x0F;
        if (kind != 1 && kind != 2)
            continue;
        U32 plen = 120;
        U8 *pd = static_cast<U8 *>(std::calloc(1, plen));
        if (pd && GetPhysDiskPage0(ctrl->m_id, cfg.u8(e + 5), &pd, &plen) == 0) {
            ByteReader p(pd, plen);
            if (ZV_IR_PD_INFO_T *rec = byHandle(&ctrl->m_irPdInfo, p.le16(4))) {
                rec->physDiskNum = p.u8(7);
                rec->physDiskState = p.u8(116);
                rec->offlineReason = p.u8(117);
                recordBrokenPaths(ctrl->m_id, rec);
                if (kind == 1)
                    rec->volTargetId = static_cast<U16>(MaxDevHandle(ctrl) - cfg.le16(e + 2));
            }
        }
        std::free(pd);
    }
}

// Members of every configuration, the native one and the foreign ones, walked
// by next configuration number.
void markRaidMembers(CZVCtrl *ctrl) {
    U32 address = 0xFF;
    for (int guard = 0; guard < 64; ++guard) {
        U32 len = 56;
        U8 *page = static_cast<U8 *>(std::calloc(1, len));
        if (!page || GetRaidConfigPage(ctrl->m_id, address, &page, &len) != 0) {
            std::free(page);
            return;
        }
        ByteReader cfg(page, len);
        const bool last = cfg.u8(44) == 0 || cfg.u8(11) == address;
        markMembers(ctrl, cfg, len);
        address = cfg.u8(11);
        std::free(page);
        if (last)
            return;
    }
}

} // namespace

// Device ids stay with their drives across refreshes: a drive seen before
// (same handle and SAS address) keeps its id, a new one gets a free slot.
U32 UpdateCtrlCache(CZVCtrl *ctrl) {
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    CZVIRPDInfo *fresh = static_cast<CZVIRPDInfo *>(std::calloc(1, sizeof(CZVIRPDInfo)));
    if (!fresh)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    std::memcpy(static_cast<void *>(fresh), list, sizeof *fresh);
    bool seen[kMaxPds] = {};
    U16 after = 0xFFFF;
    ZV_IR_PD_INFO_T dev;
    U32 failed = 0;
    for (U32 guard = 0; guard < 1024 && nextDevice(ctrl->m_id, after, &dev, &failed); ++guard) {
        after = dev.deviceHandle;
        if ((dev.deviceInfo & 7) != 1 || !(dev.deviceInfo & 0x6680))
            continue;
        U32 slot = kMaxPds;
        for (U32 i = 0; i < fresh->m_count && i < kMaxPds; ++i)
            if (fresh->m_pdInfo[i].sasAddr == dev.sasAddr && fresh->m_pdInfo[i].deviceId != 0xFFFF)
                slot = i;
        if (slot == kMaxPds) {
            if (fresh->m_count >= kMaxPds)
                continue;
            slot = fresh->m_count++;
        }
        dev.deviceId = static_cast<U16>(slot);
        dev.pathCount = 1;
        if (const U32 st = addEnclosure(ctrl->m_id, &dev))
            failed = failed != 0 ? failed : st;
        fresh->m_pdInfo[slot] = dev;
        seen[slot] = true;
    }
    for (U32 i = 0; i < fresh->m_count && i < kMaxPds; ++i) {
        ZV_IR_PD_INFO_T &r = fresh->m_pdInfo[i];
        if (seen[i] || r.deviceHandle == 0xFFFF)
            continue;
        // Gone: kept findable in the removed list (the oldest entry makes room).
        if (fresh->m_pdRmvdCount >= kMaxPds) {
            std::memmove(&fresh->m_removed_pdInfo[0], &fresh->m_removed_pdInfo[1],
                         sizeof(ZV_IR_PD_INFO_T) * (kMaxPds - 1));
            fresh->m_pdRmvdCount = kMaxPds - 1;
        }
        fresh->m_removed_pdInfo[fresh->m_pdRmvdCount++] = r;
        r.deviceHandle = 0xFFFF;
    }
    if (failed != 0)
        DebugLog("UpdateCtrlCache: drive walk incomplete rval 0x%x\n", failed);
    fresh->m_buildStatus = failed;
    std::memcpy(static_cast<void *>(list), fresh, sizeof *fresh);
    std::free(fresh);
    markRaidMembers(ctrl);
    // A drive that does not answer INQUIRY is not listed.
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i) {
        ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
        if (r.deviceHandle != 0xFFFF && !inquireType(ctrl->m_id, &r)) {
            DebugLog("UpdateCtrlCache: INQUIRY failed for DevHandle 0x%x, not listed\n", r.deviceHandle);
            r.deviceHandle = 0xFFFF;
        }
    }
    propagateEnclosures(list);
    return 0;
}

// A record's id is its slot (ids stay with their slots), so that slot is
// looked at first; the walk is for a record that is not there.
const ZV_IR_PD_INFO_T *GetPdInfoByDeviceId(const CZVIRPDInfo *list, U16 deviceId) {
    if (deviceId < list->m_count && deviceId < kMaxPds && list->m_pdInfo[deviceId].deviceHandle != 0xFFFF &&
        list->m_pdInfo[deviceId].deviceId == deviceId)
        return &list->m_pdInfo[deviceId];
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].deviceId == deviceId)
            return &list->m_pdInfo[i];
    return nullptr;
}

const ZV_IR_PD_INFO_T *GetPdInfoByTargetId(const CZVIRPDInfo *list, U16 targetId) {
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].targetId == targetId)
            return &list->m_pdInfo[i];
    return nullptr;
}

U32 GetPhysDiskNumByDeviceId(const CZVIRPDInfo *list, U16 deviceId, U8 *physDiskNum) {
    const ZV_IR_PD_INFO_T *r = GetPdInfoByDeviceId(list, deviceId);
    if (!r || r->physDiskNum == 0xFF)
        return ZV_ERR_DEVICE_NOT_FOUND;
    *physDiskNum = r->physDiskNum;
    return 0;
}

U32 GetPdCount(const CZVIRPDInfo *list) {
    U32 n = 0;
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        n += list->m_pdInfo[i].deviceHandle != 0xFFFF;
    return n;
}

U32 GetPdDiskPresentCount(const CZVIRPDInfo *list) {
    U32 n = 0;
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        n += list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].devType == 0;
    return n;
}

U16 MapPdState(U8 physDiskState, U8 offlineReason, U16 state) {
    const bool failedReason = offlineReason == 0x01 || offlineReason == 0x03 || offlineReason == 0x06;
    switch (physDiskState) {
    case 0x01:
        return 17;
    case 0x02:
        return failedReason ? 17 : 16;
    case 0x03:
    case 0x07:
        return 24;
    case 0x04:
        return 2;
    case 0x05:
    case 0x06:
        return 20;
    default:
        return state == 16 && failedReason ? 17 : state;
    }
}

// The state is that of the drive's RAID record (unconfigured good without
// one). The block size comes from the firmware's compatibility check when it
// supports 4K sectors, else 512.
U32 GetDriveStateAndBlockSize(U32 ctrlId, const ZV_IR_PD_INFO_T *drive, U16 *fwState, U16 *blockSize) {
    *fwState = drive->physDiskNum == 0xFF ? 0 : MapPdState(drive->physDiskState, drive->offlineReason, 0);
    *blockSize = 512;
    CZVCtrl *ctrl = GetCtrl(ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    if (!(ctrl->m_ioc6CapabilitiesFlags & 0x20))
        return 0;
    ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = ctrlId;
    icp.zmiRequest[0] = 0x23; // COMPATIBILITY_CHECK
    icp.zmiRequest[4] = static_cast<U8>(drive->deviceHandle);
    icp.zmiRequest[5] = static_cast<U8>(drive->deviceHandle >> 8);
    icp.zmiRequest[6] = drive->physDiskNum;
    const U32 source = static_cast<U32>(drive->deviceHandle) | (1u << 16); // REPORT_SOURCE_INFO
    std::memcpy(icp.zmiRequest + 16, &source, 4);
    const U32 st = RaidActionRequest(&icp);
    if (st != 0)
        return st;
    if (ByteReader(icp.zmiReply, sizeof icp.zmiReply).le32(24) & 0x10)
        *blockSize = 4096;
    return 0;
}

} // namespace parvelir

namespace parvelir {

// The valid drive records as a firmware-interface drive list.
U32 GetPDListIR(U32 ctrlId, void *buffer, U32 length) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    // A walk that failed is walked once more; a list that is still
    // incomplete is no answer.
    if (c->m_irPdInfo.m_buildStatus != 0)
        UpdateCtrlCache(c);
    if (const U32 st = c->m_irPdInfo.m_buildStatus)
        return st;
    const CZVIRPDInfo *list = &c->m_irPdInfo;
    const U32 count = GetPdCount(list);
    std::vector<U8> out(24 * static_cast<size_t>(count) + 32, 0);
    TZ_PD_LIST *pl = reinterpret_cast<TZ_PD_LIST *>(out.data());
    pl->size = static_cast<U32>(out.size());
    pl->count = count;
    U32 k = 0;
    for (U32 i = 0; i < list->m_count && i < 256 && k < count; ++i) {
        const ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
        if (r.deviceHandle == 0xFFFF)
            continue;
        TZ_PD_ADDRESS *a = reinterpret_cast<TZ_PD_ADDRESS *>(out.data() + 8 + 24 * static_cast<size_t>(k++));
        a->deviceId = r.deviceId;
        a->enclDeviceId = r.enclDeviceId;
        a->enclIndex = r.enclIndex;
        a->slotNumber = r.slotNumber;
        a->scsiDevType = r.devType;
        a->sasAddr[0] = r.sasAddr;
    }
    std::memcpy(buffer, out.data(), length < out.size() ? length : out.size());
    return 0;
}

U32 GetPDList(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 4))
        return bad;
    return GetPDListIR(request->ctrlId, request->pData, request->dataSize);
}

} // namespace parvelir
