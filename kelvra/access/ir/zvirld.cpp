// Logical drives of an IR controller: the volume list, information,
// properties and progress emulated from the RAID pages; the configuration as
// a firmware-interface TZ_CONFIG_DATA; deleting a volume.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kActiveConfig = 0x20000000, kByHandle = 0x10000000;

U32 read(U32 ctrlId, PageBuf &b, U8 type, U8 ext, U8 number, U32 address) {
    if (!b.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    if (IsCtrlIT(ctrlId))
        return ZV_ERR_INVALID_CONFIG_PAGE;
    return ReadPage(ctrlId, &b.p, &b.len, type, ext, number, address, ReadKind::RestsOn);
}

// Volume elements of the active configuration, in page order.
U32 volumeHandles(U32 ctrlId, std::vector<U16> &handles, std::vector<U8> *spareDisks = nullptr) {
    handles.clear();
    PageBuf page(56);
    if (!page.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    const U32 st = GetRaidConfigPage(ctrlId, kActiveConfig, &page.p, &page.len);
    if (st != 0)
        return st;
    ByteReader r = ByteReader(page.p, page.len);
    const U32 fit = page.len > 48 ? (page.len - 48) / 8 : 0;
    const U32 n = r.u8(44) < fit ? r.u8(44) : fit;
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        if ((r.le16(e) & 0x0F) == 0)
            handles.push_back(r.le16(e + 2));
        else if ((r.le16(e) & 0x0F) == 2 && spareDisks)
            spareDisks->push_back(r.u8(e + 5));
    }
    return 0;
}

U64 volumeSize(const ByteReader &v) {
    const U64 maxLba = v.le64(16);
    return maxLba ? maxLba + 1 : 0;
}

U8 MapLdState(U8 volumeState, U8 state) {
    switch (volumeState) {
    case 0:
    case 1:
        return 0;
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return state;
    }
}

} // namespace

U32 GetActiveRaidVolumePage0(U32 ctrlId, U16 handle, PageBuf &page) {
    const U32 st = read(ctrlId, page, 0x08, 0, 0, kByHandle | handle);
    if (st != 0)
        return st;
    return (ByteReader(page.p, page.len).le32(8) & 0x04) ? U32(0x8232) : 0u;
}

namespace {

U32 GetLdPropFunc(U32 ctrlId, TZ_LD_PROPERTIES *prop, const ByteReader &vol, char *wwidText) {
    std::memset(prop, 0, offsetof(TZ_LD_PROPERTIES, noBGI) + 1);
    U8 target = 0;
    U32 st = VolumeHandleToTarget(ctrlId, vol.le16(4), &target);
    if (st != 0)
        return st;
    prop->ldRef.targetId = target;
    switch (vol.le32(12) & 0x3) {
    case 1:
        prop->diskCachePolicy = 2;
        break;
    case 2:
        prop->diskCachePolicy = 1;
        break;
    default:
        prop->diskCachePolicy = 0;
        break;
    }
    prop->noBGI = vol.u8(7) == 0 ? 1 : 0;
    PageBuf page1(64);
    st = read(ctrlId, page1, 0x08, 0, 1, kByHandle | vol.le16(4));
    if (st == 0) {
        ByteReader(page1.p, page1.len).copy(32, 16, prop->name);
        if (wwidText)
            for (int i = 0; i < 8; ++i)
                std::snprintf(wwidText + 2 * i, 3, "%.2x", ByteReader(page1.p, page1.len).u8(48 + i));
    }
    return st;
}

} // namespace

// Progress of the volume's running operation, from the firmware's indicator.
U32 FillLdProgressInfo(U32 ctrlId, U8 targetId, TZ_LD_PROGRESS *prog) {
    std::memset(prog, 0, sizeof *prog);
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, targetId, &handle);
    if (st != 0)
        return st;
    ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = ctrlId;
    icp.zmiRequest[0] = 0x01; // INDICATOR_STRUCT
    icp.zmiRequest[4] = static_cast<U8>(handle);
    icp.zmiRequest[5] = static_cast<U8>(handle >> 8);
    st = RaidActionRequest(&icp);
    if (st != 0) {
        DebugLog("FillLdProgressInfo: pRaidVolIndicator is NULL\n");
        return st;
    }
    ByteReader r(icp.zmiReply, sizeof icp.zmiReply);
    const U64 total = r.le64(20), remaining = r.le64(28);
    const U32 flags = r.le32(36);
    const U16 value = total ? static_cast<U16>(static_cast<float>(total - (remaining < total ? remaining : total)) *
                                               65535.0f / static_cast<float>(total))
                            : 0;
    const U32 elapsed = (flags & 0x80000000u) ? (r.le32(40) > 65535 ? 65535 : r.le32(40)) : 0;
    U8 *raw = reinterpret_cast<U8 *>(prog);
    auto setProgress = [&](size_t at, unsigned bit) {
        raw[0] = static_cast<U8>(raw[0] | (1u << bit));
        std::memcpy(raw + at, &value, 2);
        const U16 e = static_cast<U16>(elapsed);
        std::memcpy(raw + at + 2, &e, 2);
    };
    switch (flags & 0x0F) {
    case 2:
    case 4:
        setProgress(4, 0); // cc
        break;
    case 0:
        setProgress(8, 1); // bgi
        break;
    case 1:
    case 3:
        setProgress(16, 3); // recon
        break;
    default:
        break;
    }
    return 0;
}

// A resync runs on a volume that has not failed.
U32 IsLdRebuildActive(U32 ctrlId, U8 targetId, U8 *flag) {
    *flag = 0;
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, targetId, &handle);
    if (st != 0)
        return st;
    PageBuf vol(44);
    st = GetActiveRaidVolumePage0(ctrlId, handle, vol);
    if (st != 0)
        return st;
    ByteReader v(vol.p, vol.len);
    *flag = v.u8(6) != 1 && (v.le32(8) & 0x00010000u) ? 1 : 0;
    return 0;
}

U32 GetLDListFunc(U32 ctrlId, TZ_LD_LIST *list) {
    std::memset(list, 0, sizeof *list);
    PageBuf ioc6(60);
    if (!ioc6.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetIOCPage6(ctrlId, &ioc6.p, &ioc6.len);
    if (st != 0)
        return st;
    if (ByteReader(ioc6.p, ioc6.len).u8(22) == 0)
        return 0;
    std::vector<U16> handles;
    if (volumeHandles(ctrlId, handles) != 0)
        return 0;
    // A volume whose page cannot be read is skipped and its status is not
    // the list's, unless no volume's page could be read at all.
    st = 0;
    U32 skipped = 0;
    bool anyRead = false;
    const LibraryReads::Mark pages;
    for (U16 h : handles) {
        PageBuf vol(44);
        const U32 page = read(ctrlId, vol, 0x08, 0, 0, kByHandle | h);
        if (page != 0) {
            DebugLog("GetLDListFunc: GetRaidVolumePage0 failed for handle 0x%x, rval 0x%x\n", h, page);
            skipped = page;
            continue;
        }
        anyRead = true;
        U8 target = 0;
        st = VolumeHandleToTarget(ctrlId, h, &target);
        if (st != 0 || list->ldCount >= 256)
            continue;
        TZ_LD_LIST_ENTRY &e = list->ldList[list->ldCount++];
        e.ref.targetId = target;
        e.size = volumeSize(ByteReader(vol.p, vol.len));
        e.state = MapLdState(ByteReader(vol.p, vol.len).u8(6), 0);
    }
    if (!anyRead)
        return skipped;
    pages.answer();
    return st;
}

namespace {

// Protection information type 2 when the controller handles it (manufacturing
// page 10), the volume is enabled and active, and the compatibility check of
// the volume with its first member reports both protection bits.
U32 volumePiType(U32 ctrlId, const ByteReader &v, U8 *piType) {
    *piType = 0;
    PageBuf mfg10(104);
    if (!mfg10.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    if (ReadPage(ctrlId, &mfg10.p, &mfg10.len, 0x09, 0, 10, 0, ReadKind::RestsOn) != 0)
        return 0;
    const ByteReader m(mfg10.p, mfg10.len);
    const U32 flags = v.le32(8);
    if (m.u8(4) == 0 || !(m.u8(13) & 0x01) || !(flags & 0x01) || (flags & 0x04))
        return 0;
    const U8 first = v.u8(40 + 2);
    const CZVCtrl *c = GetCtrl(ctrlId);
    U16 memberHandle = 0xFFFF;
    {
        ReadAccess read;
        for (U32 i = 0; c && i < c->m_irPdInfo.m_count && i < 256 && memberHandle == 0xFFFF; ++i)
            if (c->m_irPdInfo.m_pdInfo[i].deviceHandle != 0xFFFF && c->m_irPdInfo.m_pdInfo[i].physDiskNum == first)
                memberHandle = c->m_irPdInfo.m_pdInfo[i].deviceHandle;
    }
    if (memberHandle == 0xFFFF)
        return 0;
    const U16 volHandle = v.le16(4);
    U8 reply[44];
    if (CompatibilityCheck(ctrlId, volHandle, first, volHandle, memberHandle, 2, reply) == 0 &&
        (ByteReader(reply, sizeof reply).le32(28) & 0x03) == 0x03)
        *piType = 2;
    return 0;
}

} // namespace

U32 GetLDInfoFunc(U32 ctrlId, U8 targetId, TZ_LD_INFO *info, U16 arrayRefOverride, bool foreign) {
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, targetId, &handle);
    if (st != 0)
        return st;
    U16 arrayRef = 0xFFFF;
    std::vector<U16> handles;
    if (volumeHandles(ctrlId, handles) == 0 && !handles.empty()) {
        arrayRef = static_cast<U16>(handles.size() - 1);
        for (size_t i = 0; i < handles.size(); ++i)
            if (handles[i] == handle) {
                arrayRef = static_cast<U16>(i);
                break;
            }
    }
    if (arrayRefOverride != 0xFFFF)
        arrayRef = arrayRefOverride;
    PageBuf vol(44);
    st = foreign ? GetInactiveRaidVolumePage0(ctrlId, handle, &vol.p, &vol.len)
                 : GetActiveRaidVolumePage0(ctrlId, handle, vol);
    std::memset(info, 0, sizeof *info);
    if (st != 0)
        return st;
    ByteReader v = ByteReader(vol.p, vol.len);
    char wwid[17] = {};
    // Without its properties the record says nothing true of the volume.
    st = GetLdPropFunc(ctrlId, &info->ldConfig.properties, v, wwid);
    if (st != 0)
        return st;
    info->allowedOps.deleteLD = 1;
    info->allowedOps.startCC = IsCcAllowed(v, ctrlId) ? 1 : 0;
    info->allowedOps.stopCC = (v.le32(8) & 0x00080000) ? 1 : 0;
    info->allowedOps.startRecon = (v.le32(8) & 0x40) ? 1 : 0;
    const U64 size = volumeSize(v);
    const U32 disks = v.u8(36);
    const U8 type = v.u8(7);
    if (size && disks) {
        info->size = size;
        if (type == 0)
            info->ldConfig.span[0].numBlocks = size / disks;
        else if (type == 1 || type == 2)
            info->ldConfig.span[0].numBlocks = size * 2 / disks;
        else {
            DebugLog("GetLDInfoFunc: Invalid RAID Vol Type: %d", type);
            return 0x821E;
        }
        info->ldConfig.span[0].arrayRef = arrayRef;
        std::memcpy(info->logicalVPDPage83, wwid, 16);
    }
    TZ_LD_PARAMETERS &p = info->ldConfig.params;
    p.PRL = type == 0 ? 0 : type == 2 ? 1 : 0x11;
    p.RLQ = type == 1 && !(v.le32(8) & 0x10) ? 1 : 0;
    p.stripeSize = 7;
    p.numDrives = static_cast<U8>(disks);
    p.spanDepth = 1;
    p.state = MapLdState(v.u8(6), 0);
    // A read the type rests on that fails leaves it 0.
    st = LibraryReads::answering([&] { return volumePiType(ctrlId, v, &p.piType); });
    if (st != 0)
        return st;
    return FillLdProgressInfo(ctrlId, info->ldConfig.properties.ldRef.targetId, &info->progInfo);
}

// One volume as an array and a logical drive of the emulated configuration.
U32 FillArrayAndLd(U32 ctrlId, TZ_ARRAY *array, TZ_LD_CONFIG *ld, U16 index, U16 volHandle, bool foreign) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    U8 target = 0;
    U32 st = VolumeHandleToTarget(ctrlId, volHandle, &target);
    if (st != 0)
        return st;
    TZ_LD_INFO info;
    st = GetLDInfoFunc(ctrlId, target, &info, index, foreign);
    if (st != 0) {
        DebugLog("FillArrayAndLd: GetLDInfoFunc failed, nLogDrvIndex: %d, rval: 0x%x", index, st);
        return st;
    }
    std::memcpy(ld, &info.ldConfig, sizeof *ld);
    std::memset(array, 0, sizeof *array);
    array->arrayRef = index;
    array->size = ld->span[0].numBlocks;
    PageBuf vol(44);
    st = read(ctrlId, vol, 0x08, 0, 0, kByHandle | volHandle);
    if (st != 0)
        return st;
    ByteReader v = ByteReader(vol.p, vol.len);
    const U32 fit = vol.len > 40 ? (vol.len - 40) / 4 : 0;
    const U32 disks = v.u8(36) < fit ? v.u8(36) : fit;
    for (U32 k = 0; k < disks && k < 32; ++k) {
        const U8 num = v.u8(40 + 4 * k + 2);
        PageBuf pd0(120), pd1(36);
        st = read(ctrlId, pd0, 0x0A, 0, 0, kByHandle | num);
        if (st != 0)
            return st;
        ByteReader p0 = ByteReader(pd0.p, pd0.len);
        // The page of another member says nothing of this one.
        if (p0.u8(kPd0PhysDiskNum) != num)
            return InconsistentAnswer("FillArrayAndLd", "RAID physical disk page 0 of member %u names member %u", num,
                                      p0.u8(kPd0PhysDiskNum));
        TZ_ARRAY_PD &pd = array->pd[k];
        pd.ref.deviceId = 0xFFFF;
        if (p0.u8(kPd0OfflineReason) != 1) {
            // A member the drive list does not hold is missing only when
            // the list is whole; one that a walk ending at a failed device
            // page found before it is found.
            const RecordMark walk;
            const U32 listed = DriveListStatus(c);
            if (listed != 0 && !DriveWalkEndedAtStep(c, listed))
                return listed;
            {
                ReadAccess read;
                for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256; ++i) {
                    const ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
                    if (r.deviceHandle != 0xFFFF && r.physDiskNum == num && r.volTargetId == target) {
                        pd.ref.deviceId = r.deviceId;
                        pd.enclPd = static_cast<U8>(r.enclDeviceId);
                        break;
                    }
                }
            }
            if (listed != 0 && pd.ref.deviceId == 0xFFFF)
                return listed;
            if (listed != 0)
                walk.answer();
        }
        pd.fwState = MapPdState(p0.u8(kPd0PhysDiskState), p0.u8(kPd0OfflineReason), pd.fwState);
        st = read(ctrlId, pd1, 0x0A, 0, 1, kByHandle | num);
        if (st != 0)
            return st;
        ByteReader p1 = ByteReader(pd1.p, pd1.len);
        // Path 0's owner, unless the page lists no path or that path is invalid.
        if (p1.u8(kPd1NumPhysDiskPaths) != 0 && p1.le16(kPd1Paths + kPd1PathFlags) != kPd1PathInvalid)
            pd.slot = p1.u8(kPd1Paths + kPd1PathOwnerIdentifier);
        array->numDrives = static_cast<U8>(k + 1);
    }
    return 0;
}

U32 ReadConfigFunc(U32 ctrlId, U8 *out, U32 size) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    std::vector<U16> handles;
    std::vector<U8> spareDisks;
    U32 result = volumeHandles(ctrlId, handles, &spareDisks);
    if (result != 0) {
        handles.clear();
        spareDisks.clear();
    }
    std::vector<TZ_ARRAY> arrays(handles.size());
    std::vector<TZ_LD_CONFIG> lds(handles.size());
    std::vector<TZ_SPARE> spares;
    for (size_t i = 0; i < handles.size(); ++i) {
        const U32 st = FillArrayAndLd(ctrlId, &arrays[i], &lds[i], static_cast<U16>(i), handles[i], false);
        if (st != 0)
            return st;
    }
    for (U8 num : spareDisks) {
        PageBuf pd0(120);
        const U32 st = read(ctrlId, pd0, 0x0A, 0, 0, kByHandle | num);
        if (st != 0)
            return st;
        TZ_SPARE s;
        std::memset(&s, 0, sizeof s);
        const std::optional<ZV_IR_PD_INFO_T> r =
            GetPdInfoByTargetId(&c->m_irPdInfo, ByteReader(pd0.p, pd0.len).le16(kPd0DevHandle));
        s.ref.deviceId = r ? r->deviceId : 0xFFFF;
        spares.push_back(s);
        DebugLog("ReadConfigFunc: HSP added nHotSpareCount = %d, physdiskstate = %d", static_cast<int>(spares.size()),
                 ByteReader(pd0.p, pd0.len).u8(kPd0PhysDiskState));
    }
    const U32 total = static_cast<U32>(32 + handles.size() * (288 + 256) + spares.size() * 40);
    std::memset(out, 0, size);
    TZ_CONFIG_DATA header;
    std::memset(&header, 0, 32);
    header.size = total;
    header.arrayCount = header.logDrvCount = static_cast<U16>(handles.size());
    header.arraySize = 288;
    header.logDrvSize = 256;
    header.sparesCount = static_cast<U16>(spares.size());
    header.sparesSize = 40;
    std::memcpy(out, &header, size < 32 ? size : 32);
    if (total <= size) {
        U8 *p = out + 32;
        for (const TZ_ARRAY &a : arrays)
            std::memcpy(p, &a, 288), p += 288;
        for (const TZ_LD_CONFIG &l : lds)
            std::memcpy(p, &l, 256), p += 256;
        for (const TZ_SPARE &s : spares)
            std::memcpy(p, &s, 40), p += 40;
    }
    return result;
}

// Deletes the volume; the last volume takes the hot spares with it. A spare
// that stays fails the request with that status (all spares are tried). The
// deletion went in: a read after it that fails (the configuration, the
// drive list walked again) is logged, and the list is walked again when
// next asked.
U32 DeleteLdFunc(U32 ctrlId, U8 targetId) {
    U32 st = DeleteRAIDVolume(ctrlId, targetId);
    if (st != 0)
        return st;
    std::vector<U16> handles;
    std::vector<U8> spares;
    U32 failed = 0;
    const U32 read = LibraryReads::answering([&] { return volumeHandles(ctrlId, handles, &spares); });
    if (read != 0)
        DebugLog("DeleteLDFunc: configuration read failed after the deletion, rval: 0x%x\n", read);
    else if (handles.empty())
        for (U8 num : spares) {
            const U32 rv = DeleteRAIDPhysicalDisk(ctrlId, num);
            if (rv != 0) {
                DebugLog("DeleteLDFunc: Error deleting hot spare %d rval: %d\n", num, static_cast<int>(rv));
                failed = failed != 0 ? failed : rv;
            }
        }
    if (CZVCtrl *c = GetCtrl(ctrlId))
        if ((st = LibraryReads::answering([c] { return UpdateCtrlCache(c); })) != 0)
            DebugLog("DeleteLDFunc: the drive list could not be walked again after the deletion, rval: 0x%x\n", st);
    return failed;
}

U32 ReadForeignVolume(U32 ctrlId, U16 handle) {
    TZ_ARRAY array;
    TZ_LD_CONFIG ld;
    return FillArrayAndLd(ctrlId, &array, &ld, 0, handle, true);
}

// One foreign volume as an array and a logical drive with index `ldIndex`,
// with the hot spares of the foreign configurations.
U32 ReadForeignConfigFunc(U32 ctrlId, U32 index, U16 ldIndex, U8 *out, U32 size) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    U32 kept = 0;
    std::memcpy(&kept, c->foreignGuids, 4);
    if (index >= kept || index >= 8)
        return ZV_ERR_INVALID_PARAMETER;
    const U16 handle = static_cast<U16>(c->foreignGuids[4 + 24 * index] | (c->foreignGuids[5 + 24 * index] << 8));
    PageBuf vol(44);
    if (!vol.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetInactiveRaidVolumePage0(ctrlId, handle, &vol.p, &vol.len);
    if (st != 0)
        return st;
    TZ_ARRAY array;
    TZ_LD_CONFIG ld;
    st = FillArrayAndLd(ctrlId, &array, &ld, ldIndex, handle, true);
    if (st != 0)
        return st;
    std::vector<TZ_SPARE> spares;
    U32 address = 0xFF;
    for (int guard = 0; guard < 64; ++guard) {
        PageBuf cfg(56);
        if (!cfg.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        st = GetRaidConfigPage(ctrlId, address, &cfg.p, &cfg.len);
        if (st != 0)
            break;
        ByteReader r(cfg.p, cfg.len);
        if (r.u8(44) == 0)
            break;
        if (r.le32(12) & 1) {
            const U32 fit = cfg.len > 48 ? (cfg.len - 48) / 8 : 0;
            const U32 n = r.u8(44) < fit ? r.u8(44) : fit;
            for (U32 i = 0; i < n && spares.size() < 256; ++i) {
                const size_t e = 48 + 8 * static_cast<size_t>(i);
                if ((r.le16(e) & 0x0F) != 2)
                    continue;
                // A spare whose disk page cannot be read ends this page's
                // spares, not the request.
                PageBuf pd0(120);
                if (LibraryReads::answering([&] { return read(ctrlId, pd0, 0x0A, 0, 0, kByHandle | r.u8(e + 5)); }) !=
                    0)
                    break;
                TZ_SPARE s;
                std::memset(&s, 0, sizeof s);
                const std::optional<ZV_IR_PD_INFO_T> d =
                    GetPdInfoByTargetId(&c->m_irPdInfo, ByteReader(pd0.p, pd0.len).le16(4));
                s.ref.deviceId = d ? d->deviceId : 0xFFFF;
                spares.push_back(s);
            }
        }
        if (r.u8(11) == address)
            break;
        address = r.u8(11);
    }
    const U32 total = static_cast<U32>(576 + 40 * spares.size());
    std::memset(out, 0, size);
    TZ_CONFIG_DATA header;
    std::memset(&header, 0, 32);
    header.size = total;
    header.arrayCount = header.logDrvCount = 1;
    header.arraySize = 288;
    header.logDrvSize = 256;
    header.sparesCount = static_cast<U16>(spares.size());
    header.sparesSize = 40;
    std::memcpy(out, &header, size < 32 ? size : 32);
    if (total <= size) {
        std::memcpy(out + 32, &array, 288);
        std::memcpy(out + 320, &ld, 256);
        for (size_t k = 0; k < spares.size(); ++k)
            std::memcpy(out + 576 + 40 * k, &spares[k], 40);
    }
    return st;
}

// The native configuration followed by the foreign volume as it would be after an import.
U32 ReadConfigAfterImportFunc(U32 ctrlId, U32 index, U8 *out, U32 size) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    U32 kept = 0;
    std::memcpy(&kept, c->foreignGuids, 4);
    if (index >= kept || index >= 8)
        return ZV_ERR_INVALID_PARAMETER;
    std::vector<U8> native(616), foreign(616);
    U32 st = ReadConfigFunc(ctrlId, native.data(), U32(native.size()));
    if (st != 0)
        return st;
    TZ_CONFIG_DATA n, f;
    std::memcpy(&n, native.data(), 32);
    st = ReadForeignConfigFunc(ctrlId, index, n.logDrvCount, foreign.data(), U32(foreign.size()));
    if (st != 0)
        return st;
    std::memcpy(&f, foreign.data(), 32);
    // Each side at its full size when it did not fit the first buffer.
    if (n.size > native.size()) {
        native.assign(n.size, 0);
        if ((st = ReadConfigFunc(ctrlId, native.data(), n.size)) != 0)
            return st;
    }
    if (f.size > foreign.size()) {
        foreign.assign(f.size, 0);
        if ((st = ReadForeignConfigFunc(ctrlId, index, n.logDrvCount, foreign.data(), f.size)) != 0)
            return st;
    }
    TZ_CONFIG_DATA h;
    std::memset(&h, 0, 32);
    h.size = n.size + f.size - 32;
    h.arraySize = 288;
    h.logDrvSize = 256;
    h.sparesSize = 40;
    h.arrayCount = static_cast<U16>(n.arrayCount + f.arrayCount);
    h.logDrvCount = static_cast<U16>(n.logDrvCount + f.logDrvCount);
    h.sparesCount = static_cast<U16>(n.sparesCount + f.sparesCount);
    std::memset(out, 0, size);
    std::memcpy(out, &h, size < 32 ? size : 32);
    if (h.size > size)
        return 0;
    U8 *p = out + 32;
    auto take = [&p](const std::vector<U8> &from, size_t at, size_t len) {
        std::memcpy(p, from.data() + at, len);
        p += len;
    };
    const size_t nLd = 32 + 288 * static_cast<size_t>(n.arrayCount);
    const size_t nSp = nLd + 256 * static_cast<size_t>(n.logDrvCount);
    take(native, 32, 288 * static_cast<size_t>(n.arrayCount));
    take(foreign, 32, 288);
    take(native, nLd, 256 * static_cast<size_t>(n.logDrvCount));
    take(foreign, 320, 256);
    take(native, nSp, 40 * static_cast<size_t>(n.sparesCount));
    take(foreign, 576, 40 * static_cast<size_t>(f.sparesCount));
    return 0;
}

// Write cache, then the name, through RAID actions.
U32 SetLDProperties(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_LD_PROPERTIES))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const TZ_LD_PROPERTIES *prop = static_cast<const TZ_LD_PROPERTIES *>(request->pData);
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(request->ctrlId, request->ldRef.targetId, &handle);
    if (st != 0)
        return st;
    ZV_IR_CMD_PARAM_T icp;
    if (prop->diskCachePolicy != 0) {
        std::memset(&icp, 0, sizeof icp);
        icp.ctrlId = request->ctrlId;
        icp.zmiRequest[0] = 0x17; // CHANGE_VOL_WRITE_CACHE
        std::memcpy(icp.zmiRequest + 4, &handle, 2);
        const U32 setting = prop->diskCachePolicy == 1 ? 2 : 1;
        std::memcpy(icp.zmiRequest + 16, &setting, 4);
        st = RaidActionRequest(&icp);
        if (st != 0)
            return st;
    }
    char name[17] = {};
    std::memcpy(name, prop->name, 16);
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = request->ctrlId;
    icp.zmiRequest[0] = 0x18; // SET_VOLUME_NAME
    std::memcpy(icp.zmiRequest + 4, &handle, 2);
    icp.pData = reinterpret_cast<U8 *>(name);
    icp.dataLen = static_cast<U32>(std::strlen(name) + 1);
    icp.dir = 1;
    return RaidActionRequest(&icp);
}

namespace {

U32 volumeAction(U32 ctrlId, U8 targetId, U8 action, U32 actionData) {
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, targetId, &handle);
    if (st != 0)
        return st;
    ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = ctrlId;
    icp.zmiRequest[0] = action;
    std::memcpy(icp.zmiRequest + 4, &handle, 2);
    std::memcpy(icp.zmiRequest + 16, &actionData, 4);
    return RaidActionRequest(&icp);
}

} // namespace

// One consistency check per controller, on a redundant optimal volume that
// runs no expansion or background initialisation.
int IsCcAllowed(const ByteReader &vol, U32 ctrlId) {
    if (vol.le32(8) & 0x00080000) {
        DebugLog("CC already in progress\n");
        return 0;
    }
    std::vector<U16> handles;
    if (volumeHandles(ctrlId, handles) != 0)
        return 0;
    // A volume page that cannot be read answers "not allowed".
    for (U16 h : handles) {
        PageBuf other(44);
        if (LibraryReads::answering([&] { return GetActiveRaidVolumePage0(ctrlId, h, other); }) != 0)
            return 0;
        if (ByteReader(other.p, other.len).le32(8) & 0x00080000)
            return 0;
    }
    if (vol.u8(7) == 0) {
        DebugLog("PRL is raid 0\n");
        return 0;
    }
    return vol.u8(6) == 5 && !(vol.le32(8) & 0x00060000) ? 1 : 0;
}

U32 GetLDAllowedOperation(U32 ctrlId, U8 targetId, void *out, U32 size) {
    if (size < 4)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!out)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    TZ_LD_ALLOWED_OPS ops;
    ops.w = 0;
    std::memcpy(out, &ops, 4);
    TZ_LD_LIST list;
    U32 st = GetLDListFunc(ctrlId, &list);
    if (st != 0)
        return st;
    for (U32 i = 0; i < list.ldCount; ++i)
        if (list.ldList[i].ref.targetId == targetId)
            ops.deleteLD = 1;
    U16 handle = 0;
    if ((st = VolumeTargetToHandle(ctrlId, targetId, &handle)) != 0)
        return st;
    PageBuf vol(44);
    if ((st = GetActiveRaidVolumePage0(ctrlId, handle, vol)) != 0)
        return st;
    ByteReader v(vol.p, vol.len);
    ops.startCC = IsCcAllowed(v, ctrlId) ? 1 : 0;
    ops.stopCC = (v.le32(8) & 0x00080000) ? 1 : 0;
    ops.startRecon = (v.le32(8) & 0x40) ? 1 : 0;
    std::memcpy(out, &ops, 4);
    return 0;
}

namespace {

// The emulated configuration at its full size.
U32 wholeConfig(U32 ctrlId, std::vector<U8> &cfg) {
    cfg.assign(616, 0);
    U32 st = ReadConfigFunc(ctrlId, cfg.data(), U32(cfg.size()));
    if (st != 0)
        return st;
    U32 size = 0;
    std::memcpy(&size, cfg.data(), 4);
    if (size > cfg.size()) {
        cfg.assign(size, 0);
        st = ReadConfigFunc(ctrlId, cfg.data(), size);
    }
    return st;
}

const TZ_ARRAY *arrayAt(const std::vector<U8> &cfg, U32 i) {
    return reinterpret_cast<const TZ_ARRAY *>(cfg.data() + 32 + 288 * static_cast<size_t>(i));
}
const TZ_LD_CONFIG *ldAt(const std::vector<U8> &cfg, U32 arrays, U32 i) {
    return reinterpret_cast<const TZ_LD_CONFIG *>(cfg.data() + 32 + 288 * static_cast<size_t>(arrays) +
                                                  256 * static_cast<size_t>(i));
}

} // namespace

namespace {

// The logical drives holding the drive from its own volumes alone: those
// whose member elements in the active configuration name its disk number,
// each holding it in its array. A read about another volume or a spare
// is not read.
U32 ownLds(U32 ctrlId, U16 deviceId, U8 *out260) {
    CZVCtrl *c = GetCtrl(ctrlId);
    U8 num = 0xFF;
    if (!c || GetPhysDiskNumByDeviceId(&c->m_irPdInfo, deviceId, &num) != 0)
        return ZV_ERR_DEVICE_NOT_FOUND;
    PageBuf page(56);
    if (!page.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetRaidConfigPage(ctrlId, kActiveConfig, &page.p, &page.len);
    if (st != 0)
        return st;
    const ByteReader r(page.p, page.len);
    const U32 fit = page.len > 48 ? (page.len - 48) / 8 : 0;
    const U32 n = r.u8(44) < fit ? r.u8(44) : fit;
    std::vector<U16> volumes;
    for (U32 i = 0; i < n; ++i)
        if ((r.le16(48 + 8 * i) & 0x0F) == 0)
            volumes.push_back(r.le16(48 + 8 * i + 2));
    U32 count = 0;
    for (size_t v = 0; v < volumes.size(); ++v) {
        bool member = false;
        for (U32 i = 0; i < n; ++i) {
            const size_t e = 48 + 8 * static_cast<size_t>(i);
            member = member || ((r.le16(e) & 0x0F) == 1 && r.le16(e + 2) == volumes[v] && r.u8(e + 5) == num);
        }
        if (!member)
            continue;
        TZ_ARRAY array;
        TZ_LD_CONFIG ld;
        if ((st = FillArrayAndLd(ctrlId, &array, &ld, static_cast<U16>(v), volumes[v], false)) != 0)
            return st;
        for (U32 k = 0; k < array.numDrives && k < 32 && count < 256; ++k)
            if (array.pd[k].ref.deviceId == deviceId) {
                out260[4 + count++] = ld.properties.ldRef.targetId;
                break;
            }
    }
    std::memcpy(out260, &count, 4);
    return count ? 0u : U32(ZV_ERR_INVALID_PARAMETER);
}

} // namespace

// Target ids of the logical drives on the drive's array, once per span. A
// configuration that cannot be read whole (another volume's or a spare's
// page failing) answers from the drive's own volumes: that failure is not
// theirs.
U32 GetLDOfPDFunc(U32 ctrlId, U16 deviceId, U8 *out260) {
    std::memset(out260, 0, 260);
    std::vector<U8> cfg;
    const LibraryReads::Mark whole;
    const U32 st = wholeConfig(ctrlId, cfg);
    if (st != 0) {
        if (ownLds(ctrlId, deviceId, out260) != 0) {
            std::memset(out260, 0, 260);
            return st;
        }
        whole.answer();
        return 0;
    }
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(cfg.data());
    int arrayRef = -1;
    for (U32 a = 0; a < h->arrayCount && arrayRef < 0; ++a)
        for (U32 k = 0; k < arrayAt(cfg, a)->numDrives && k < 32; ++k)
            if (arrayAt(cfg, a)->pd[k].ref.deviceId == deviceId)
                arrayRef = arrayAt(cfg, a)->arrayRef;
    if (arrayRef < 0)
        return 0;
    U32 count = 0;
    for (U32 l = 0; l < h->logDrvCount; ++l) {
        const TZ_LD_CONFIG *ld = ldAt(cfg, h->arrayCount, l);
        for (U32 s = 0; s < ld->params.spanDepth && s < 8 && count < 256; ++s)
            if (ld->span[s].arrayRef == arrayRef)
                out260[4 + count++] = ld->properties.ldRef.targetId;
    }
    std::memcpy(out260, &count, 4);
    return 0;
}

namespace {

// Device ids of the drives of one volume from its own array alone.
U32 ownDrives(U32 ctrlId, U8 targetId, U8 *out516) {
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, targetId, &handle);
    if (st != 0)
        return st;
    std::vector<U16> handles;
    if ((st = volumeHandles(ctrlId, handles)) != 0)
        return st;
    U32 count = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] != handle)
            continue;
        TZ_ARRAY array;
        TZ_LD_CONFIG ld;
        if ((st = FillArrayAndLd(ctrlId, &array, &ld, static_cast<U16>(i), handle, false)) != 0)
            return st;
        if (ld.properties.ldRef.targetId != targetId || ld.span[0].arrayRef != array.arrayRef)
            continue;
        for (U32 k = 0; k < array.numDrives && k < 32 && count < 256; ++k) {
            std::memcpy(out516 + 4 + 2 * count, &array.pd[k].ref.deviceId, 2);
            ++count;
        }
    }
    std::memcpy(out516, &count, 4);
    return count ? 0u : U32(ZV_ERR_INVALID_PARAMETER);
}

} // namespace

// Device ids of the drives of a logical drive. A configuration that cannot
// be read whole (another volume's or a spare's page failing) answers from
// the volume's own array: that failure is not this volume's, and one of the
// volume's own reads fails it with its own status.
U32 GetPDInLDFunc(U32 ctrlId, U8 targetId, U8 *out516) {
    std::memset(out516, 0, 516);
    std::vector<U8> cfg;
    const LibraryReads::Mark whole;
    const U32 st = wholeConfig(ctrlId, cfg);
    if (st != 0) {
        const U32 ownSt = ownDrives(ctrlId, targetId, out516);
        if (ownSt != 0 && ownSt != ZV_ERR_INVALID_PARAMETER) {
            std::memset(out516, 0, 516);
            whole.answer();
            return ownSt;
        }
        if (ownSt != 0) {
            std::memset(out516, 0, 516);
            return st;
        }
        whole.answer();
        return 0;
    }
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(cfg.data());
    U32 count = 0;
    for (U32 l = 0; l < h->logDrvCount; ++l) {
        const TZ_LD_CONFIG *ld = ldAt(cfg, h->arrayCount, l);
        if (ld->properties.ldRef.targetId != targetId)
            continue;
        for (U32 s = 0; s < ld->params.spanDepth && s < 8; ++s)
            for (U32 a = 0; a < h->arrayCount; ++a) {
                const TZ_ARRAY *arr = arrayAt(cfg, a);
                if (arr->arrayRef != ld->span[s].arrayRef)
                    continue;
                for (U32 k = 0; k < arr->numDrives && k < 32 && count < 256; ++k) {
                    std::memcpy(out516 + 4 + 2 * count, &arr->pd[k].ref.deviceId, 2);
                    ++count;
                }
            }
    }
    std::memcpy(out516, &count, 4);
    return count ? 0u : U32(ZV_ERR_INVALID_PARAMETER);
}

// ---- request handlers ----

U32 GetLDOfPD(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 260))
        return bad;
    return GetLDOfPDFunc(request->ctrlId, request->pdRef.deviceId, static_cast<U8 *>(request->pData));
}

U32 GetPDInLD(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 516))
        return bad;
    return GetPDInLDFunc(request->ctrlId, request->ldRef.targetId, static_cast<U8 *>(request->pData));
}

U32 GetAllLDsAllowedOperation(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 2052))
        return bad;
    if (IsCtrlIT(request->ctrlId))
        return ZV_ERR_INVALID_CMD;
    U8 *out = static_cast<U8 *>(request->pData);
    std::memset(out, 0, 2052);
    TZ_LD_LIST list;
    U32 st = GetLDListFunc(request->ctrlId, &list);
    if (st != 0)
        return st;
    U32 n = 0;
    for (U32 i = 0; i < list.ldCount && i < 256; ++i) {
        const U32 target = list.ldList[i].ref.targetId;
        U32 ops = 0;
        st = GetLDAllowedOperation(request->ctrlId, static_cast<U8>(target), &ops, 4);
        if (st != 0)
            continue; // the position is used by the next volume
        std::memcpy(out + 4 + 8 * n, &target, 4);
        std::memcpy(out + 8 + 8 * n, &ops, 4);
        ++n;
    }
    std::memcpy(out, &n, 4);
    return st;
}

U32 StartCC(ZV_LIB_CMD_PARAM_T *request) { return volumeAction(request->ctrlId, request->ldRef.targetId, 0x21, 2); }
U32 CancelCC(ZV_LIB_CMD_PARAM_T *request) { return volumeAction(request->ctrlId, request->ldRef.targetId, 0x22, 2); }
U32 GetLDAllowedOperation(ZV_LIB_CMD_PARAM_T *request) {
    return GetLDAllowedOperation(request->ctrlId, request->ldRef.targetId, request->pData, request->dataSize);
}

U32 ReadConfigAfterImport(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 16))
        return bad;
    std::memset(request->pData, 0, request->dataSize);
    U32 index = 0;
    std::memcpy(&index, &request->configGUIDRef, 4);
    return ReadConfigAfterImportFunc(request->ctrlId, index, static_cast<U8 *>(request->pData), request->dataSize);
}

U32 ReadForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 16))
        return bad;
    std::memset(request->pData, 0, request->dataSize);
    U32 index = 0;
    std::memcpy(&index, &request->configGUIDRef, 4);
    return ReadForeignConfigFunc(request->ctrlId, index, 0, static_cast<U8 *>(request->pData), request->dataSize);
}

// Clearing needs a volume; adding needs room for a volume and two unconfigured drives.
U32 GetConfigAllowedOperation(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 4))
        return bad;
    U32 ops = 0;
    std::memcpy(request->pData, &ops, 4);
    if (IsCtrlIT(request->ctrlId))
        return 0;
    TZ_LD_LIST list;
    U32 st = GetLDListFunc(request->ctrlId, &list);
    if (st != 0)
        return st;
    if (list.ldCount)
        ops |= 2;
    // Unconfigured good disks; enclosures and drives of any other state do not count.
    std::vector<U8> unconfig(4 + 2 * 256, 0);
    GetUnconfigPds(request->ctrlId, unconfig.data());
    CZVCtrl *c = GetCtrl(request->ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const U32 unconfigured = ByteReader(unconfig.data(), unconfig.size()).le32(0);
    if (list.ldCount < c->m_maxVolumes && unconfigured >= 2)
        ops |= 1;
    std::memcpy(request->pData, &ops, 4);
    return 0;
}

U32 GetLDList(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_LD_LIST))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (IsCtrlIT(request->ctrlId))
        return ZV_ERR_INVALID_CMD;
    return GetLDListFunc(request->ctrlId, static_cast<TZ_LD_LIST *>(request->pData));
}

U32 GetLDInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_LD_INFO))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    return GetLDInfoFunc(request->ctrlId, request->ldRef.targetId, static_cast<TZ_LD_INFO *>(request->pData), 0xFFFF,
                         false);
}

U32 GetLDProperties(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_LD_PROPERTIES))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(request->ctrlId, request->ldRef.targetId, &handle);
    if (st != 0)
        return st;
    PageBuf vol(44);
    st = GetActiveRaidVolumePage0(request->ctrlId, handle, vol);
    if (st != 0)
        return st;
    return GetLdPropFunc(request->ctrlId, static_cast<TZ_LD_PROPERTIES *>(request->pData), ByteReader(vol.p, vol.len),
                         nullptr);
}

U32 DeleteLD(ZV_LIB_CMD_PARAM_T *request) {
    const U32 st = DeleteLdFunc(request->ctrlId, request->ldRef.targetId);
    Rescan(request->ctrlId);
    return st;
}

U32 ReadConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 16))
        return bad;
    std::memset(request->pData, 0, request->dataSize);
    return ReadConfigFunc(request->ctrlId, static_cast<U8 *>(request->pData), request->dataSize);
}

// ---- locate, capacity expansion, array information, progress ----

namespace {

U32 pdInLd(U32 ctrlId, U8 targetId, std::vector<U16> &ids) {
    U8 out[516];
    const U32 st = GetPDInLDFunc(ctrlId, targetId, out);
    ids.clear();
    if (st != 0)
        return st;
    U32 n = 0;
    std::memcpy(&n, out, 4);
    for (U32 i = 0; i < n && i < 256; ++i) {
        U16 id = 0;
        std::memcpy(&id, out + 4 + 2 * i, 2);
        ids.push_back(id);
    }
    return 0;
}

} // namespace

U32 StartLocateLD(ZV_LIB_CMD_PARAM_T *request) {
    std::vector<U16> ids;
    U32 st = pdInLd(request->ctrlId, request->ldRef.targetId, ids);
    if (st != 0)
        return st;
    st = 0x8108;
    for (U16 id : ids) {
        if (id >= 0xFFFF)
            continue;
        st = LocatePD(request->ctrlId, id, false);
        if (st != 0)
            DebugLog("StartLocateLD: LocatePD failed for device %d, rval 0x%x\n", id, st);
    }
    return st;
}

U32 StopLocateLD(ZV_LIB_CMD_PARAM_T *request) {
    std::vector<U16> ids;
    const U32 st = pdInLd(request->ctrlId, request->ldRef.targetId, ids);
    if (st != 0)
        return st;
    for (U16 id : ids) {
        const U32 rv = LocatePD(request->ctrlId, id, true);
        if (rv != 0)
            DebugLog("StopLocateLD: LocatePD failed for device %d, rval 0x%x\n", id, rv);
    }
    return st;
}

// Online capacity expansion without added drives.
U32 StartRecon(ZV_LIB_CMD_PARAM_T *request) {
    const TZ_RECON *recon = static_cast<const TZ_RECON *>(request->pData);
    if (request->dataSize < sizeof(TZ_RECON))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!recon)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    TZ_CTRL_INFO info;
    U32 st = GetCtrlInfoFunc(request->ctrlId, &info);
    if (st != 0)
        return st;
    if (!(info.adapterOperations & (1u << 28))) {
        DebugLog("OCE is not allowed on the controller\n");
        return ZV_ERR_INVALID_PARAMETER;
    }
    if (recon->operation != 0) {
        DebugLog("StartRecon: operation specified is invalid %d\n", recon->operation);
        return ZV_ERR_INVALID_PARAMETER;
    }
    U16 handle = 0;
    if ((st = VolumeTargetToHandle(request->ctrlId, recon->ldRef.targetId, &handle)) != 0)
        return st;
    PageBuf vol(44);
    if ((st = GetActiveRaidVolumePage0(request->ctrlId, handle, vol)) != 0)
        return st;
    if (!(ByteReader(vol.p, vol.len).le32(8) & 0x40)) {
        DebugLog("IsReconAllowed returned false\n");
        return ZV_ERR_INVALID_PARAMETER;
    }
    return SendRaidAction(request->ctrlId, 0x21, handle, 0, 1);
}

U32 GetReconstructionInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, sizeof(TZ_RECON)))
        return bad;
    TZ_RECON *recon = static_cast<TZ_RECON *>(request->pData);
    std::memset(recon, 0, sizeof *recon);
    const U8 target = request->ldRef.targetId;
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(request->ctrlId, target, &handle);
    if (st != 0)
        return st;
    PageBuf vol(44);
    if ((st = GetActiveRaidVolumePage0(request->ctrlId, handle, vol)) != 0)
        return st;
    if (!(ByteReader(vol.p, vol.len).le32(8) & 0x00060000))
        return 50; // wrong state
    TZ_LD_INFO info;
    GetLDInfoFunc(request->ctrlId, target, &info, 0xFFFF, false);
    recon->ldRef.targetId = target;
    recon->operation = 0;
    recon->newRaidLevel = info.ldConfig.params.PRL;
    return 0;
}

// The array, its raw and used sizes, and the logical drives on it.
U32 GetArrayInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 6976))
        return bad;
    U8 *out = static_cast<U8 *>(request->pData);
    std::memset(out, 0, 6976);
    std::vector<U8> cfg;
    U32 st = wholeConfig(request->ctrlId, cfg);
    if (st != 0)
        return st;
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(cfg.data());
    const U16 wanted = request->arrayRef.ref;
    const TZ_ARRAY *array = nullptr;
    for (U32 a = 0; a < h->arrayCount && !array; ++a)
        if (arrayAt(cfg, a)->arrayRef == wanted)
            array = arrayAt(cfg, a);
    if (!array)
        return 0;
    std::memcpy(out, array, sizeof *array);
    const U64 raw = U64(array->numDrives) * array->size;
    std::memcpy(out + 288, &raw, 8);
    U64 used = 0;
    U32 entries = 0;
    for (U32 l = 0; l < h->logDrvCount && entries < (6976 - 832) / 24; ++l) {
        const TZ_LD_CONFIG *ld = ldAt(cfg, h->arrayCount, l);
        for (U32 s = 0; s < ld->params.spanDepth && s < 8; ++s) {
            if (ld->span[s].arrayRef != wanted)
                continue;
            used += U64(array->numDrives) * ld->span[s].numBlocks;
            U8 *e = out + 832 + 24 * static_cast<size_t>(entries++);
            e[0] = ld->properties.ldRef.targetId;
            e[1] = ld->params.PRL;
            std::memcpy(e + 8, &ld->span[s].startBlock, 8);
            std::memcpy(e + 16, &ld->span[s].numBlocks, 8);
            break;
        }
    }
    std::memcpy(out + 296, &used, 8);
    std::memcpy(out + 828, &entries, 4);
    return 0;
}

U32 GetLDProgress(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, sizeof(TZ_LD_PROGRESS)))
        return bad;
    return FillLdProgressInfo(request->ctrlId, request->ldRef.targetId, static_cast<TZ_LD_PROGRESS *>(request->pData));
}

} // namespace parvelir
