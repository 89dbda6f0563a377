// RAID configuration of an IR controller: the RAID configuration and volume
// pages, the single RAID actions on volumes and hot spares, clearing the
// configuration, and foreign (inactive) volumes.
#include <cstdlib>
#include <cstring>

#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

enum : U8 {
    kActCreateVolume = 0x02,
    kActDeleteVolume = 0x03,
    kActActivateVolume = 0x11,
    kActCreateHotSpare = 0x1D,
    kActDeleteHotSpare = 0x1E,
};

enum : U32 { kActiveConfig = 0x20000000, kVolumeNextHandle = 0x00000000, kVolumeByHandle = 0x10000000 };

// One RAID action without data.
U32 raidAction(U32 ctrlId, U8 action, U16 volHandle, U8 physDiskNum, U32 actionData, U8 *reply44 = nullptr) {
    ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = ctrlId;
    icp.zmiRequest[0] = action;
    icp.zmiRequest[4] = static_cast<U8>(volHandle);
    icp.zmiRequest[5] = static_cast<U8>(volHandle >> 8);
    icp.zmiRequest[6] = physDiskNum;
    std::memcpy(icp.zmiRequest + 16, &actionData, 4);
    const U32 st = RaidActionRequest(&icp);
    if (reply44)
        std::memcpy(reply44, icp.zmiReply, sizeof icp.zmiReply);
    return st;
}

// Elements of a RAID configuration page 0, bounded by the bytes read.
struct ConfigPage {
    U8 *p = nullptr;
    U32 len = 56;
    ConfigPage() : p(static_cast<U8 *>(std::calloc(1, 56))) {}
    ~ConfigPage() { std::free(p); }
    ConfigPage(const ConfigPage &) = delete;
    ConfigPage &operator=(const ConfigPage &) = delete;
    ByteReader reader() const { return ByteReader(p, len); }
    U32 elements() const {
        const U32 n = reader().u8(44);
        const U32 fit = len > 48 ? (len - 48) / 8 : 0;
        return n < fit ? n : fit;
    }
    U8 kind(U32 i) const { return reader().le16(48 + 8 * i) & 0x0F; }
    U16 volHandle(U32 i) const { return reader().le16(48 + 8 * i + 2); }
    U8 physDiskNum(U32 i) const { return reader().u8(48 + 8 * i + 5); }
};

U32 readConfigPage(U32 ctrlId, U32 address, ConfigPage &page) {
    if (!page.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    return GetRaidConfigPage(ctrlId, address, &page.p, &page.len);
}

bool foreignIndex(const CZVCtrl *c, U32 index) {
    U32 count = 0;
    std::memcpy(&count, c->foreignGuids, 4);
    return index < count && index < 8;
}

U16 foreignHandle(const CZVCtrl *c, U32 index) {
    return static_cast<U16>(c->foreignGuids[4 + 24 * index] | (c->foreignGuids[5 + 24 * index] << 8));
}

} // namespace

U16 MaxDevHandle(const CZVCtrl *c) { return ByteReader(c->m_iocFactsReply, sizeof c->m_iocFactsReply).le16(56); }

U32 VolumeTargetToHandle(U32 ctrlId, U8 targetId, U16 *handle) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    *handle = static_cast<U16>(MaxDevHandle(c) - targetId);
    return 0;
}

U32 VolumeHandleToTarget(U32 ctrlId, U16 handle, U8 *targetId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    *targetId = static_cast<U8>(MaxDevHandle(c) - handle);
    return 0;
}

U32 GetRaidConfigPage(U32 ctrlId, U32 address, U8 **page, U32 *length) {
    if (IsCtrlIT(ctrlId))
        return ZV_ERR_INVALID_CONFIG_PAGE;
    std::memset(*page, 0, *length);
    const U32 st = ReadPage(ctrlId, page, length, 0x0F, 0x16, 0, address, ReadKind::RestsOn);
    // No configuration reads as a page without elements.
    if (st == 0x0022 || st == kNoSuchPage) {
        std::memset(*page, 0, *length);
        return 0;
    }
    return st;
}

U32 GetRaidVolumePage0(U32 ctrlId, U32 address, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x08, 0, 0, address, ReadKind::RestsOn);
}

// RAID volume page 0 of a volume that must still be inactive.
U32 GetInactiveRaidVolumePage0(U32 ctrlId, U16 handle, U8 **page, U32 *length) {
    U32 st = GetRaidVolumePage0(ctrlId, kVolumeByHandle | handle, page, length);
    if (st != 0)
        return st;
    return (ByteReader(*page, *length).le32(8) & 0x04) ? 0u : U32(0x8232);
}

U32 DeleteRAIDVolume(U32 ctrlId, U8 targetId) {
    U16 handle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, targetId, &handle);
    if (st != 0)
        return st;
    st = raidAction(ctrlId, kActDeleteVolume, handle, 0, 1);
    if (st != 0)
        DebugLog("DeleteRAIDVolume: RaidActionRequest failed, rval 0x%x\n", st);
    return st;
}

U32 DeleteRAIDPhysicalDisk(U32 ctrlId, U8 physDiskNum) {
    const U32 st = raidAction(ctrlId, kActDeleteHotSpare, 0, physDiskNum, 0);
    if (st != 0)
        DebugLog("DeleteRAIDPhysicalDisk: RaidActionRequest failed, rval 0x%x\n", st);
    return st;
}

namespace {
void refreshCache(U32 ctrlId);
} // namespace

// Every volume, then every hot spare, is deleted; all are tried, and the
// last failure is the result (a later success does not hide it).
U32 ClearConfigFunc(U32 ctrlId) {
    ConfigPage page;
    U32 st = readConfigPage(ctrlId, kActiveConfig, page);
    if (st != 0)
        return st;
    U32 failed = 0;
    for (U32 i = 0; i < page.elements(); ++i) {
        if (page.kind(i) != 0)
            continue;
        U8 target = 0;
        st = VolumeHandleToTarget(ctrlId, page.volHandle(i), &target);
        if (st == 0)
            st = DeleteRAIDVolume(ctrlId, target);
        if (st != 0)
            failed = st;
    }
    for (U32 i = 0; i < page.elements(); ++i) {
        if (page.kind(i) != 2)
            continue;
        st = DeleteRAIDPhysicalDisk(ctrlId, page.physDiskNum(i));
        if (st != 0)
            failed = st;
    }
    if (failed != 0)
        DebugLog("ClearConfigFunc: clearing failed, rval 0x%x\n", failed);
    // The deletions went in: the drive list read again after them is no
    // read they rest on.
    refreshCache(ctrlId);
    return failed;
}

U32 ScanForeignConfigFunc(U32 ctrlId, U8 *guids196) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    std::memset(c->foreignGuids, 0, sizeof c->foreignGuids);
    std::memset(guids196, 0, sizeof c->foreignGuids);
    U32 count = 0;
    U16 handle = 0xFFFF;
    for (int guard = 0; guard < 256; ++guard) {
        U32 len = 44;
        U8 *page = static_cast<U8 *>(std::calloc(1, len));
        if (!page)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        const U32 st = GetRaidVolumePage0(ctrlId, kVolumeNextHandle | handle, &page, &len);
        ByteReader r(page, len);
        const U16 next = r.le16(4);
        const bool foreign = (r.le32(8) & 0x04) && r.u8(6) != 0 && (r.u8(39) & 0x02);
        std::free(page);
        if (st != 0 || next == handle)
            break;
        if (foreign) {
            if (count < 8) {
                guids196[4 + 24 * count] = static_cast<U8>(next);
                guids196[5 + 24 * count] = static_cast<U8>(next >> 8);
                ++count;
            } else {
                DebugLog("ScanForeignConfigFunc: more than 8 foreign volumes, 0x%x left out\n", next);
            }
        }
        handle = next;
    }
    std::memcpy(guids196, &count, 4);
    if (count)
        std::memcpy(c->foreignGuids, guids196, sizeof c->foreignGuids);
    return 0;
}

namespace {

// The kept foreign volume `index`, still inactive; then one RAID action on it.
// Its members are drives of the walk: the action rests on the drive list, as
// the other writes do (a walk that ended at a failed device page, on its
// members being found before it), and on the volume as the foreign read
// gives it: its pages and its members' disk pages.
U32 foreignAction(U32 ctrlId, U32 index, U8 action, U32 actionData) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    if (!foreignIndex(c, index))
        return ZV_ERR_INVALID_PARAMETER;
    const RecordMark walk;
    if (const U32 listed = DriveListStatus(c)) {
        if (!DriveWalkEndedAtStep(c, listed))
            return listed;
        walk.answer();
    }
    const U16 handle = foreignHandle(c, index);
    PageBuf page(44);
    if (!page.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetInactiveRaidVolumePage0(ctrlId, handle, &page.p, &page.len);
    if (st == 0)
        st = ReadForeignVolume(ctrlId, handle);
    return st != 0 ? st : raidAction(ctrlId, action, handle, 0, actionData);
}

} // namespace

U32 ImportForeignConfigFunc(U32 ctrlId, U32 index) { return foreignAction(ctrlId, index, kActActivateVolume, 0); }

U32 ClearForeignConfigFunc(U32 ctrlId, U32 index) {
    if (!GetCtrl(ctrlId)) {
        DebugLog("ClearForeignConfigFunc: pCtrl is NULL, ctrlId %d", ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    return foreignAction(ctrlId, index, kActDeleteVolume, 1);
}

U32 GetNumberOfNativeVolumes(U32 ctrlId, U32 *count) {
    *count = 0;
    if (IsCtrlIT(ctrlId))
        return 0;
    ConfigPage page;
    const U32 st = readConfigPage(ctrlId, kActiveConfig, page);
    if (st == 0)
        *count = ByteReader(page.p, page.len).u8(10);
    return st;
}

// ---- request handlers ----

// The host rescans the adapter after every configuration change, whatever
// its outcome; the rescan's own status is dropped.
U32 ClearConfig(ZV_LIB_CMD_PARAM_T *request) {
    const U32 st = ClearConfigFunc(request->ctrlId);
    Rescan(request->ctrlId);
    return st;
}

U32 ScanForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 196))
        return bad;
    return ScanForeignConfigFunc(request->ctrlId, static_cast<U8 *>(request->pData));
}

U32 ImportForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (!GetCtrl(request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    U32 index = 0;
    std::memcpy(&index, &request->configGUIDRef, 4);
    const U32 st = ImportForeignConfigFunc(request->ctrlId, index);
    if (st != 0)
        return st;
    // The import's result stands: a refresh that fails, or a read of it, is
    // only logged.
    if (CZVCtrl *c = GetCtrl(request->ctrlId)) {
        const LibraryReads::Mark refresh;
        const U32 rv = UpdateCtrlCache(c);
        refresh.answer();
        if (rv != 0)
            DebugLog("ImportForeignConfig: UpdateCtrlCache failed. rval %x\n", rv);
    }
    return 0;
}

U32 ClearForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    U32 index = 0;
    std::memcpy(&index, &request->configGUIDRef, 4);
    return ClearForeignConfigFunc(request->ctrlId, index);
}

} // namespace parvelir

namespace parvelir {

namespace {

enum : U8 { kRaid0 = 0x00, kRaid1E = 0x01, kRaid1 = 0x02 };

// A page buffer of `n` zeroed bytes the read may enlarge.
// The firmware reports a new volume a little after creating it: what the
// volume's making can change is read again after the wait, the rest stands.
void settle() {
    kelvra::seams::sleepMsKeepingAnswers(5000);
    heldAnswers().raidChanged(false);
}

// The drives as a change left them: a read that fails there is no failure of
// the change, which went in; the list keeps the failure and is walked again
// when next asked.
void refreshCache(U32 ctrlId) {
    if (CZVCtrl *c = GetCtrl(ctrlId)) {
        const U32 st = LibraryReads::answering([c] { return UpdateCtrlCache(c); });
        if (st != 0)
            DebugLog("UpdateCtrlCache failed, rval 0x%x\n", st);
    }
}

// The records of a TZ_CONFIG_DATA as the caller sized them, checked to lie
// inside the buffer.
struct ConfigView {
    const U8 *base = nullptr;
    U32 size = 0;
    U16 arrays = 0, lds = 0, spares = 0;
    U16 arraySize = 0, ldSize = 0, spareSize = 0;
    bool ok = false;
    ConfigView(U8 *data, U32 bufSize) : base(data), size(bufSize) {
        ByteReader r(data, bufSize);
        arrays = r.le16(4);
        arraySize = r.le16(6);
        lds = r.le16(8);
        ldSize = r.le16(10);
        spares = r.le16(12);
        spareSize = r.le16(14);
        const U64 need = 32ull + U64(arrays) * arraySize + U64(lds) * ldSize + U64(spares) * spareSize;
        ok = data && arraySize >= sizeof(TZ_ARRAY) && (lds == 0 || ldSize >= sizeof(TZ_LD_CONFIG)) &&
             (spares == 0 || spareSize >= sizeof(TZ_SPARE)) && need <= bufSize;
    }
    TZ_ARRAY *array(U32 i) const { return reinterpret_cast<TZ_ARRAY *>(const_cast<U8 *>(base) + 32 + i * arraySize); }
    TZ_LD_CONFIG *ld(U32 i) const {
        return reinterpret_cast<TZ_LD_CONFIG *>(const_cast<U8 *>(base) + 32 + arrays * arraySize + i * ldSize);
    }
    TZ_SPARE *spare(U32 i) const {
        return reinterpret_cast<TZ_SPARE *>(const_cast<U8 *>(base) + 32 + arrays * arraySize + lds * ldSize +
                                            i * spareSize);
    }
};

U32 CreateRAIDVolume(U32 ctrlId, const std::vector<U16> &targets, U8 volumeType, U32 stripe, U64 size, U32 settings,
                     U32 actionData, U8 initType, U8 noBgi, U8 resyncRate, U16 scrub, const char *name, U8 *newTarget) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const U32 disks = static_cast<U32>(targets.size());
    std::vector<U8> data(kCreatePhysDisk + kCreatePhysDiskSize * static_cast<size_t>(disks), 0);
    data[kCreateNumPhysDisks] = static_cast<U8>(disks);
    data[kCreateVolumeType] = volumeType;
    U32 flags = initType == 1 ? 0x2 : initType == 2 ? 0x3 : 0x0;
    if (volumeType != kRaid0 || noBgi == 0)
        flags |= 0x4;
    flags |= 0x80000000u;
    std::memcpy(&data[kCreateVolumeCreationFlags], &flags, 4);
    std::memcpy(&data[kCreateVolumeSettings], &settings, 4);
    data[kCreateResyncRate] = resyncRate;
    std::memcpy(&data[kCreateDataScrubDuration], &scrub, 2);
    const U64 maxLba = size - 1;
    std::memcpy(&data[kCreateVolumeMaxLBA], &maxLba, 8);
    std::memcpy(&data[kCreateName], name, 16);
    bool known = true;
    auto handleOf = [&](U16 target) -> U16 {
        const std::optional<ZV_IR_PD_INFO_T> d = GetPdInfoByTargetId(&c->m_irPdInfo, target);
        if (!d) {
            DebugLog("CreateRAIDVolume: Invalid TargetId: %d", target);
            known = false;
        }
        return d ? d->deviceHandle : 0xFFFF;
    };
    // Each entry: RAIDSetNum 0, PhysDiskMap, PhysDiskDevHandle.
    auto entry = [&](U32 k, U8 map, U16 handle) {
        U8 *e = &data[kCreatePhysDisk + kCreatePhysDiskSize * static_cast<size_t>(k)];
        e[kCreateRAIDSetNum] = 0;
        e[kCreatePhysDiskMap] = map;
        std::memcpy(e + kCreatePhysDiskDevHandle, &handle, 2);
    };
    if (volumeType == kRaid1) {
        // The primary, then the secondary of the mirror.
        for (U32 k = 0; k < 2 && k < disks; ++k)
            entry(k, static_cast<U8>(k + 1), handleOf(targets[k]));
    } else {
        std::memcpy(&data[kCreateStripeSize], &stripe, 4);
        for (U32 k = 0; k < disks; ++k)
            entry(k, static_cast<U8>(k), handleOf(targets[k]));
    }
    if (!known)
        return 0xFFFF;
    ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = ctrlId;
    icp.zmiRequest[0] = kActCreateVolume;
    std::memcpy(icp.zmiRequest + 16, &actionData, 4);
    icp.pData = data.data();
    icp.dataLen = static_cast<U32>(data.size());
    icp.dir = 1;
    U32 st = RaidActionRequest(&icp);
    if (st != 0) {
        DebugLog("CreateRAIDVolume: RaidActionRequest failed, rval 0x%x\n", st);
        return st;
    }
    settle();
    U16 handle = 0;
    std::memcpy(&handle, icp.zmiReply + 20, 2);
    return VolumeHandleToTarget(ctrlId, handle, newTarget);
}

U32 AddLogicalDrive(U32 ctrlId, TZ_LD_CONFIG *ld, const TZ_ARRAY *array) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const U8 prl = ld->params.PRL;
    const U32 drives = array->numDrives < 32 ? array->numDrives : 32;
    if ((prl == 17 && ld->params.RLQ != 0) || (prl == 1 && drives > 2))
        return ZV_ERR_INVALID_PARAMETER;
    PageBuf ioc6(60);
    if (!ioc6.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    if (GetIOCPage6(ctrlId, &ioc6.p, &ioc6.len) != 0)
        std::memset(ioc6.p, 0, ioc6.len);
    U8 type;
    if (prl == 0) {
        if (drives < (ByteReader(ioc6.p, ioc6.len).u8(12) & 0x0F))
            return 0x821E;
        type = kRaid0;
    } else if (prl == 1) {
        ld->params.stripeSize = 0;
        type = kRaid1;
    } else if (prl == 17) {
        type = kRaid1E;
    } else {
        DebugLog("AddLogicalDrive: Incorrect RAID Level %d", prl);
        return 0x821E;
    }
    U32 n512 = 0, n4k = 0;
    U16 blockSize = 512;
    std::vector<U16> targets;
    for (U32 k = 0; k < drives; ++k) {
        // The drive as its drive information describes it: state, block
        // size and protection information.
        TZ_PD_INFO info;
        U32 st = GetPDInfoForVolume(ctrlId, array->pd[k].ref.deviceId, &info);
        // Nothing is sent: the answer fails with the read the volume rested on.
        if (st != 0) {
            failedReads().blocking(true);
            return st;
        }
        if (info.fwState != 0) {
            DebugLog("pd in wrong state deviceId %d, fwState %x", info.ref.deviceId, info.fwState);
            return 0x8232;
        }
        blockSize = static_cast<U16>(info.userDataBlockSize);
        n512 += blockSize == 512;
        n4k += blockSize == 4096;
    }
    // One selection per drive, from the drive list.
    for (U32 k = 0; k < drives; ++k) {
        const std::optional<ZV_IR_PD_INFO_T> d = GetPdInfoByDeviceId(&c->m_irPdInfo, array->pd[k].ref.deviceId);
        if (!d)
            return ZV_ERR_DEVICE_NOT_FOUND;
        targets.push_back(d->targetId);
    }
    if (n512 != drives && n4k != drives) {
        DebugLog("AddLogicalDrive: Participating PDs are of MIX sector. This configuration is not supported");
        return 0x8117;
    }
    U64 size = U64(drives) * ld->span[0].numBlocks;
    if (type != kRaid0)
        size /= 2;
    U32 stripeBlocks = 0;
    if (type != kRaid1) {
        const U8 code = ld->params.stripeSize;
        const U32 stripeBytes = code >= 1 && code <= 22 ? 1024u << (code - 1) : 0;
        stripeBlocks = blockSize ? stripeBytes / blockSize : 0;
        // A stripe of no whole block, or no drives: nothing sensible to create.
        if (stripeBlocks == 0 || drives == 0)
            return ZV_ERR_INVALID_PARAMETER;
        size -= size % stripeBlocks;
    } else if (drives < 2) {
        return ZV_ERR_INVALID_PARAMETER;
    }
    if (size == 0)
        return ZV_ERR_INVALID_PARAMETER;
    PageBuf mfg4(108);
    if (!mfg4.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = ReadPage(ctrlId, &mfg4.p, &mfg4.len, 0x09, 0, 4, 0, ReadKind::RestsOn);
    if (st != 0)
        return st;
    ByteReader m4 = ByteReader(mfg4.p, mfg4.len);
    const U32 settings = m4.le32(type == kRaid0    ? kMfg4Raid0VolumeSettings
                                 : type == kRaid1E ? kMfg4Raid1EVolumeSettings
                                                   : kMfg4Raid1VolumeSettings);
    U32 actionData = 0;
    PageBuf mfg10(104);
    if (mfg10.p && ReadPage(ctrlId, &mfg10.p, &mfg10.len, 0x09, 0, 10, 0, ReadKind::RestsOn) == 0 &&
        (ByteReader(mfg10.p, mfg10.len).le32(kMfg10Flags) & 0x100) && ld->params.piType == 8)
        actionData = 0x80000000u;
    char name[16];
    std::memcpy(name, ld->properties.name, 16);
    U8 target = 0;
    st = CreateRAIDVolume(ctrlId, targets, type, stripeBlocks, size, settings, actionData, ld->params.initState,
                          ld->properties.noBGI, m4.u8(kMfg4ResyncRate), m4.le16(kMfg4DataScrubDuration), name, &target);
    if (st == 0)
        ld->properties.ldRef.targetId = target;
    return st;
}

U32 CreateHotSpare(U32 ctrlId, const TZ_SPARE *spare) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const std::optional<ZV_IR_PD_INFO_T> d = GetPdInfoByDeviceId(&c->m_irPdInfo, spare->ref.deviceId);
    if (!d)
        return ZV_ERR_DEVICE_NOT_FOUND;
    const U32 actionData = 1u | (static_cast<U32>(d->deviceHandle) << 16);
    const U32 st = raidAction(ctrlId, kActCreateHotSpare, 0, 0, actionData);
    if (st == 0)
        refreshCache(ctrlId);
    return st;
}

// Deletes the volumes of logical drives 0..count-1, or in the spare stage all
// volumes of the request and the spares 0..count-1.
void CleanUp(U32 ctrlId, bool spareStage, U32 count, const ConfigView &cfg) {
    const U32 lds = spareStage ? cfg.lds : count;
    for (U32 i = 0; i < lds; ++i) {
        const U32 st = DeleteRAIDVolume(ctrlId, cfg.ld(i)->properties.ldRef.targetId);
        if (st != 0)
            DebugLog("CleanUp: DeleteRAIDVolume failed, rval %x", st);
    }
    if (!spareStage)
        return;
    refreshCache(ctrlId);
    CZVCtrl *c = GetCtrl(ctrlId);
    for (U32 k = 0; c && k < count; ++k) {
        U8 num = 0;
        if (GetPhysDiskNumByDeviceId(&c->m_irPdInfo, cfg.spare(k)->ref.deviceId, &num) == 0)
            DeleteRAIDPhysicalDisk(ctrlId, num);
        else
            DebugLog("CleanUp: hot spare %d not found\n", cfg.spare(k)->ref.deviceId);
    }
}

} // namespace

U32 GetPhysDiskPage0(U32 ctrlId, U8 physDiskNum, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x0A, 0, 0, 0x10000000u | physDiskNum, ReadKind::RestsOn);
}

U32 GetNumberOfForeignVolumes(U32 ctrlId, U32 *count) {
    *count = 0;
    U32 address = 0xFF;
    for (int guard = 0; guard < 256; ++guard) {
        ConfigPage page;
        const U32 st = readConfigPage(ctrlId, address, page);
        if (st != 0)
            return st;
        if (ByteReader(page.p, page.len).u8(44) == 0)
            return 0;
        if (ByteReader(page.p, page.len).le32(12) & 1)
            *count += ByteReader(page.p, page.len).u8(10);
        address = ByteReader(page.p, page.len).u8(11);
    }
    return 0;
}

U32 AddConfigFunc(U32 ctrlId, U8 *config, U32 size) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    ConfigView cfg(config, size);
    if (!cfg.ok) {
        DebugLog("AddConfigFunc: the configuration does not fit its buffer\n");
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    PageBuf ioc6(60);
    if (!ioc6.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 native = 0, foreign = 0;
    U32 st = GetIOCPage6(ctrlId, &ioc6.p, &ioc6.len);
    if (st == 0)
        st = GetNumberOfNativeVolumes(ctrlId, &native);
    if (st == 0)
        st = GetNumberOfForeignVolumes(ctrlId, &foreign);
    if (st != 0)
        return st;
    ByteReader p6 = ByteReader(ioc6.p, ioc6.len);
    if (cfg.lds + native > p6.u8(22)) {
        DebugLog("AddConfigFunc: Maximum volume supported by ctrl has reached, maxvol %d", p6.u8(22));
        return 0x821A;
    }
    for (U32 i = 0; i < cfg.lds; ++i) {
        if (cfg.ld(i)->params.spanDepth > 2)
            return 0x8101;
        if (cfg.ld(i)->params.spanDepth == 2 && cfg.ld(i)->params.PRL != 1)
            return 0x821E;
    }
    {
        ConfigPage page;
        st = readConfigPage(ctrlId, kActiveConfig, page);
        if (st != 0)
            return st;
        U32 wanted = ByteReader(page.p, page.len).u8(9) + ByteReader(page.p, page.len).u8(8) + cfg.spares;
        for (U32 a = 0; a < cfg.arrays; ++a)
            wanted += cfg.array(a)->numDrives;
        if (wanted > p6.u8(21))
            return 0x8103;
    }
    const U32 caps = p6.le32(4);
    for (U32 i = 0; i < cfg.lds; ++i) {
        TZ_LD_CONFIG *ld = cfg.ld(i);
        const TZ_ARRAY *array = nullptr;
        for (U32 a = 0; a < cfg.arrays && !array; ++a)
            if (cfg.array(a)->arrayRef == ld->span[0].arrayRef)
                array = cfg.array(a);
        if (!array)
            st = ZV_ERR_INVALID_PARAMETER;
        else if ((ld->params.PRL == 0 && !(caps & 0x02)) ||
                 (ld->params.PRL == 1 && array->numDrives == 2 && !(caps & 0x08)) ||
                 (ld->params.PRL == 17 && array->numDrives > 2 && !(caps & 0x04)))
            st = 0x821E;
        else
            st = AddLogicalDrive(ctrlId, ld, array);
        if (st != 0) {
            DebugLog("AddConfigFunc: logical drive %d failed, rval 0x%x; rolling back\n", i, st);
            CleanUp(ctrlId, false, i, cfg);
            refreshCache(ctrlId);
            return st;
        }
        // The next logical drive finds the drives as they are now; after
        // the last one the refresh at the end does.
        if (i + 1 < cfg.lds)
            refreshCache(ctrlId);
    }
    for (U32 k = 0; k < cfg.spares; ++k) {
        st = CreateHotSpare(ctrlId, cfg.spare(k));
        if (st != 0) {
            DebugLog("AddConfigFunc: hot spare %d failed, rval 0x%x; rolling back\n", k, st);
            CleanUp(ctrlId, true, k, cfg);
            refreshCache(ctrlId);
            return st;
        }
    }
    settle();
    refreshCache(ctrlId);
    return 0;
}

U32 AddConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 16))
        return bad;
    const U32 st = AddConfigFunc(request->ctrlId, static_cast<U8 *>(request->pData), request->dataSize);
    Rescan(request->ctrlId);
    return st;
}

} // namespace parvelir

namespace parvelir {

U32 SendRaidAction(U32 ctrlId, U8 action, U16 volHandle, U8 physDiskNum, U32 actionData, U8 *reply44) {
    return raidAction(ctrlId, action, volHandle, physDiskNum, actionData, reply44);
}

U32 CreateHotSpareFunc(U32 ctrlId, const TZ_SPARE *spare) { return CreateHotSpare(ctrlId, spare); }

} // namespace parvelir
