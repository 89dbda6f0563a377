// The drive map: the controller's drives matched to the host's disks by VPD
// page 0x83, after checking that the host sees every disk.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HostDiskMap.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

namespace kp = kelvra::access;

namespace {

// True when key management asks for host-mapped drives and the driver maps
// one of the disks to no target.
bool oneDriveNotExposed(U32 ctrlId, const std::vector<ItPdInfo> &disks) {
    U8 *ekm = static_cast<U8 *>(std::calloc(1, 16));
    if (!ekm) {
        DebugLog(8, "%s: [pEkmPag0] Memory alloc failed", "GetDriveMapInfoFunc");
        return false;
    }
    // A page or a mapping that cannot be read skips the check.
    const LibraryReads::Mark reads;
    const U32 st = GetEKMHelperExtendedPage(ctrlId, 0, &ekm);
    reads.answer();
    // The flags are taken out before the page is freed, and the page is freed before the status is
    // looked at, so no path leaks it.
    const U8 flags = st == 0 ? ekm[10] : 0;
    std::free(ekm);
    if (st != 0) {
        DebugLog(8, "%s: GetEKMHelperExtendedPage failed rval 0x%x", "GetDriveMapInfoFunc", st);
        return false;
    }
    DebugLog(2, "%s: pEkmPage0->Flags: %d", "GetDriveMapInfoFunc", flags);
    bool hidden = false;
    // Both low bits are required: 0x03 and 0x07 start the check, 0x01 does not.
    if ((flags & 0x03) == 0x03)
        for (const ItPdInfo &d : disks) {
            // Target id and bus preset to all ones, then the device handle.
            U8 map[12] = {0};
            std::memset(map, 0xFF, 8);
            std::memcpy(map + 8, &d.deviceHandle, 2);
            const U32 mapped = DriverPassThru(ctrlId, 0x17, map, sizeof map, nullptr);
            reads.answer();
            if (mapped != 0)
                continue;
            DebugLog(2, "%s: vmk_MgmtUserCallbackInvoke successful handle:0x%x, id:0x%x, bus:0x%x",
                     "GetDriveMapInfoFunc", d.deviceHandle, ld32(map), ld32(map + 4));
            // The driver writes the target id to bytes 0-3 and the bus to bytes 4-7. If both still
            // hold the preset, no target was assigned to this disk, and one such disk settles the
            // answer.
            if (ld32(map) == 0xFFFFFFFFu && ld32(map + 4) == 0xFFFFFFFFu) {
                hidden = true;
                break;
            }
        }
    DebugLog(2, "%s: isOneDriveNotExposed is %d", "GetDriveMapInfoFunc", hidden ? 1 : 0);
    return hidden;
}

} // namespace

// Copies the controller's drive list, reads page 0x83 from each drive, then reads the same page
// from each host disk and records the pairs that match. map must have room for kDriveMapSize
// bytes.
U32 GetDriveMapInfoFunc(U32 ctrlId, U8 *map) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    // Cleared before any work, so the later early returns hand back an empty map rather than old
    // entries.
    std::memset(map, 0, kp::kDriveMapSize);
    std::vector<ItPdInfo> all;
    // The entries are copied under read access and used after it is released, so the slow
    // inquiries below do not hold up the cache.
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    for (U32 i = 0; i < ctrl->cache.m_count && i < kMaxPds; ++i)
        if (ctrl->cache.m_itPdInfo[i].deviceHandle != 0xFFFF)
            all.push_back(ctrl->cache.m_itPdInfo[i]);
    StopAccess(&gZVCacheInfo, 0);
    struct Drive {
        U16 deviceId;
        std::vector<U8> page;
    };
    std::vector<Drive> drives;
    std::vector<ItPdInfo> disks;
    for (const ItPdInfo &d : all) {
        // Collected before the enclosure test and whether or not the drive answers the inquiry,
        // because the exposure check concerns every disk.
        if (d.scsiDevType == 0)
            disks.push_back(d);
        // An entry that is its own enclosure is not a drive to be mapped.
        if (d.deviceId == d.enclDeviceId)
            continue;
        // A drive that does not answer is left out of the map.
        std::vector<U8> page(96, 0);
        if (LibraryReads::answering([&] { return FireSCSIInquiry(ctrlId, d.targetId, 96, page.data(), 0x83); }) == 0)
            drives.push_back({d.deviceId, page});
    }
    DebugLog(2, "%s: After FIRESCSI ", __func__);
    // With no page to compare there is nothing to match; this counts as success, and the exposure
    // check is not made.
    if (drives.empty()) {
        DebugLog(2, "%s: No VPD83 for any dev ", __func__);
        return 0;
    }
    const bool hidden = oneDriveNotExposed(ctrlId, disks);
    DebugLog(2, "%s: VMWARE SECTION ", __func__);
    U32 st = 0;
    kp::HostAdapterDisks host;
    // Any failure sets st, which keeps the matching loop below from starting.
    switch (host.open(GetCtrlBus(ctrlId), GetCtrlDev(ctrlId), GetCtrlFunc(ctrlId))) {
    case kp::HostAdapterDisks::Failure::None:
        break;
    case kp::HostAdapterDisks::Failure::NoLocation:
        DebugLog(8, "%s: bus, slot and function are 0 for hostNum: %d", __func__, 0);
        st = 0xFFFFFFFF;
        break;
    case kp::HostAdapterDisks::Failure::NoAdapter:
        DebugLog(8, "%s: Problem gathering bus, slot and function information from OS", __func__);
        st = 0xFFFFFFFF;
        break;
    case kp::HostAdapterDisks::Failure::NoDevices:
        DebugLog(8, "%s: Problem gathering active Device UID information for %s", __func__, host.name());
        st = 0xFFFFFFFF;
        break;
    }
    for (int u = 0; st == 0 && u < host.count(); ++u) {
        std::vector<U8> page;
        // One unreadable host disk ends the matching; pairs found before it stay in the map.
        if (!kp::hostVpd83(host.uid(u), page)) {
            DebugLog(8, "%s: Problem gathering vpd83 info for path: %s", __func__, host.uid(u));
            st = 0xFFFFFFFF;
            break;
        }
        // The first drive with the same page takes the host disk, so a disk yields at most one
        // entry. When its path cannot be resolved, no entry is made and no other drive is tried.
        for (const Drive &d : drives) {
            if (!kp::sameVpd83(page, d.page))
                continue;
            const kp::HostDiskPath p = kp::firstHostPath(host.uid(u));
            if (p.ok)
                kp::addDriveMapEntry(map, d.deviceId, static_cast<U32>(p.lun), p, host.uid(u));
            break;
        }
    }
    DebugLog(2, "%s: Returning status=%d", __func__, static_cast<int>(st));
    // A hidden disk outranks any other status, but the map still holds the pairs that were found.
    return hidden ? U32(ZV_ERR_LD_MAP_INCOMPLETE) : st;
}

U32 GetDriveMapInfo(U32 ctrlId, U8 *map) { return GetDriveMapInfoFunc(ctrlId, map); }

U32 GetPDDistribution(ZV_LIB_CMD_PARAM_T *request) {
    // The size has to be checked here, because the map function clears kDriveMapSize bytes without
    // knowing how large the buffer is.
    if (request->dataSize < kp::kDriveMapSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const U32 st = GetDriveMapInfo(request->ctrlId, static_cast<U8 *>(request->pData));
    // The status goes to the log only; the request answers 0 with whatever entries were made.
    if (st != 0)
        DebugLog(4, "%s: GetDriveMapInfo rval 0x%x", __func__, st);
    return 0;
}

} // namespace parvelit
