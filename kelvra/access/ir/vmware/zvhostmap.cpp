// Host-disk maps and adapter rescans: the controller's standalone drives and
// logical drives matched to the host's disks by VPD page 0x83, and the rescan
// of the controller's host adapter after a configuration change.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "HostDiskMap.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::access::addDriveMapEntry;
using kelvra::access::firstHostPath;
using kelvra::access::HostDiskPath;
using kelvra::access::hostVpd83;
using kelvra::util::ByteReader;

namespace {

const int kMaxUids = 1000;

// The host adapter of a controller and its active device UIDs (freed on destruction).
struct HostAdapter {
    char name[32] = {};
    char *uids[kMaxUids] = {};
    int count = 0;
    ~HostAdapter() {
        for (int i = 0; i < count && i < kMaxUids; ++i)
            std::free(uids[i]);
    }
    // -1 on a platform failure, as the callers expect.
    U32 open(U32 ctrlId, const char *fn) {
        const U8 bus = GetCtrlBus(ctrlId), dev = GetCtrlDev(ctrlId), func = GetCtrlFunc(ctrlId);
        if (bus == 0 && dev == 0 && func == 0) {
            DebugLog("%s: bus, slot and function are 0 for hostNum: %d\n", fn, 0);
            return 0xFFFFFFFF;
        }
        if (VmkuserStorage_MapBusSlotFuncToVmkernelAdapterIdentifier(bus, dev, func, name, sizeof name) != 0) {
            DebugLog("%s: Problem gathering bus, slot and function information from OS\n", fn);
            return 0xFFFFFFFF;
        }
        int n = 0;
        if (VmkuserStorage_GetActiveDeviceUIDsFromVmkernelAdapterIdentifier(name, uids, kMaxUids, &n) != 0) {
            DebugLog("%s: Problem gathering active Device UID information for %s\n", fn, name);
            return 0xFFFFFFFF;
        }
        count = n < 0 ? 0 : (n > kMaxUids ? kMaxUids : n);
        return 0;
    }
};

} // namespace

U32 GetDriveMapInfoFunc(U32 ctrlId, U8 *map, std::vector<U16> *unanswered) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    std::memset(map, 0, kDriveDistributionSize);
    struct Drive {
        U16 deviceId;
        std::vector<U8> page;
    };
    std::vector<Drive> drives;
    // The unconfigured drives, copied under read access; their pages are read after.
    std::vector<ZV_IR_PD_INFO_T> free;
    {
        ReadAccess read;
        for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256; ++i) {
            const ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
            if (r.deviceHandle != 0xFFFF && r.physDiskNum == 0xFF && r.volTargetId == 0xFFFF)
                free.push_back(r);
        }
    }
    for (const ZV_IR_PD_INFO_T &r : free) {
        std::vector<U8> buf(64 + 96, 0);
        ZV_SCSI_PASSTHRU_T *pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(buf.data());
        pt->targetId = r.targetId;
        pt->dir = ZV_DIR_READ;
        pt->cdbLength = 6;
        pt->cdb[0] = 0x12;
        pt->cdb[1] = 0x01;
        pt->cdb[2] = 0x83;
        pt->cdb[4] = 96;
        pt->dataSize = 96;
        if (LibraryReads::answering([&] { return FireScsiCmd(ctrlId, 0, pt, false); }) == 0)
            drives.push_back({r.deviceId, std::vector<U8>(pt->data, pt->data + 96)});
        else if (unanswered)
            unanswered->push_back(r.deviceId);
    }
    DebugLog("GetDriveMapInfoFunc:After FIRESCSI \n");
    if (drives.empty()) {
        DebugLog("GetDriveMapInfoFunc:No VPD83 for any dev \n");
        return 0;
    }
    DebugLog("GetDriveMapInfoFunc:VMWARE SECTION \n");
    HostAdapter host;
    U32 st = host.open(ctrlId, "GetDriveMapInfoFunc");
    if (st != 0)
        return st;
    for (int u = 0; u < host.count; ++u) {
        std::vector<U8> page;
        if (!hostVpd83(host.uids[u], page)) {
            DebugLog("GetDriveMapInfoFunc:Problem gathering vpd83 info for path: %s\n", host.uids[u]);
            return 0xFFFFFFFF;
        }
        // Equal page lengths, then equal pages, compared within the 96 bytes read from the drive.
        for (const Drive &d : drives) {
            if (!kelvra::access::sameVpd83(page, d.page))
                continue;
            const HostDiskPath p = firstHostPath(host.uids[u]);
            if (p.failed) {
                DebugLog("GetDriveMapInfoFunc:VmkuserStorage_GetAllChannelsTargetsLunsForVmkernelDeviceUID failed\n");
                return 0xFFFFFFFF;
            }
            if (p.ok)
                addDriveMapEntry(map, d.deviceId, static_cast<U32>(p.lun), p, host.uids[u]);
            break;
        }
    }
    DebugLog("Returning status=%d\n", 0);
    return 0;
}

U32 vmware_GetOSDriveFunc(const U8 *table, U8 *map, U32 ctrlId) {
    std::memset(map, 0, kDriveDistributionSize);
    if (ctrlId == kFreeCtrlId) {
        DebugLog("Got an invalid ctrlId: %d\n", static_cast<int>(ctrlId));
        return 0;
    }
    if (!GetCtrl(ctrlId)) {
        DebugLog("Got an invalid controller handle\n");
        return 0;
    }
    HostAdapter host;
    U32 st = host.open(ctrlId, "vmware_GetOSDriveFunc");
    if (st != 0)
        return st;
    U32 wanted = 0;
    std::memcpy(&wanted, table, 4);
    if (wanted > 256)
        wanted = 256;
    for (U32 i = 0; i < wanted; ++i) {
        const U8 *entry = table + 4 + 100 * static_cast<size_t>(i);
        U32 target = 0;
        std::memcpy(&target, entry, 4);
        // The WWID the table carries was read from the volume's RAID volume
        // page 1 by this same request; the page is not asked for again.
        U8 w[8] = {};
        std::memcpy(w, entry + 4, 8);
        for (int u = 0; u < host.count; ++u) {
            std::vector<U8> page;
            if (!hostVpd83(host.uids[u], page)) {
                DebugLog("Problem gathering vpd83 info for path: %s\n", host.uids[u]);
                return 0xFFFFFFFF;
            }
            DebugLog("vmware_GetOSDriveFunc: Read the osvpd page");
            if ((page[5] & 0x0F) != 3 || (page[8] >> 4) != 6)
                continue;
            if (std::memcmp(page.data() + 16, w, 8) != 0)
                continue;
            const HostDiskPath p = firstHostPath(host.uids[u]);
            if (!p.ok)
                continue;
            addDriveMapEntry(map, target, static_cast<U32>(u), p, host.uids[u]);
            break;
        }
    }
    U32 mapped = 0;
    std::memcpy(&mapped, map, 4);
    DebugLog("vmware_GetOsDriveFunc: mappedDevicesCount %d, ld count %d\n", mapped, wanted);
    if (mapped == wanted)
        return 0;
    DebugLog("vmware_GetOSDriveFunc: OS drive count less than # ld present OS drv cnt %d, num ld %d\n", mapped, wanted);
    return 0x801C;
}

U32 get_vm_os_device_name_from_device_number(U32 ctrlId, U32 deviceNumber, char *name) {
    if (ctrlId == kFreeCtrlId) {
        DebugLog("Got an invalid ctrlId: %d\n", static_cast<int>(ctrlId));
        return 0xFFFFFFFF;
    }
    HostAdapter host;
    if (host.open(ctrlId, "get_vm_os_device_name_from_device_number") != 0)
        return 0xFFFFFFFF;
    U32 st = 0xFFFFFFFF;
    for (int u = 0; u < host.count; ++u) {
        const size_t len = std::strlen(host.uids[u]);
        if (len > 255) {
            DebugLog("get_vm_os_device_name_from_device_number: deviceUIDs length %d is greater than 256 bytes "
                     "returning",
                     static_cast<int>(len));
            return 0xFFFFFFFF;
        }
        if (static_cast<U32>(u) == deviceNumber && firstHostPath(host.uids[u]).ok) {
            std::memcpy(name, host.uids[u], len + 1);
            st = 0;
        }
    }
    return st;
}

U32 map_deviceUID_to_device_node(const char *uid, char *node) {
    if (!uid || !node) {
        DebugLog("map_deviceUID_to_device_node: NULL arguments passed");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const std::string dir = kelvra::seams::hostPath("/dev/disk/by-id");
    DIR *d = opendir(dir.c_str());
    if (!d) {
        DebugLog("map_deviceUID_to_device_node: can't open the device directory");
        return 0xFFFFFFFF;
    }
    const char *key = std::strlen(uid) > 8 ? uid + 8 : "";
    U32 st = 0xFFFFFFFF;
    while (struct dirent *e = readdir(d)) {
        if (std::strstr(e->d_name, "part") || !*key || !std::strstr(e->d_name, key))
            continue;
        char link[16] = {};
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), link, 15);
        if (n < 1)
            continue;
        // The link leads up from /dev/disk/by-id: "../../sdb".
        const char *name = n > 6 ? link + 6 : "";
        DebugLog("devNode %s %d", name, static_cast<int>(n));
        if (*name && !std::strchr(name, '/')) {
            std::snprintf(node, 16, "%s", name);
            st = 0;
        }
        break;
    }
    closedir(d);
    return st;
}

U32 Rescan(U32 ctrlId) {
    int inCos = 0;
    if (VmkuserCompat_InCOS(&inCos) != 0)
        return 0xFFFFFFFF;
    if (!GetCtrl(ctrlId))
        return ZV_ERR_INVALID_CTRL;
    const U8 bus = GetCtrlBus(ctrlId), dev = GetCtrlDev(ctrlId), func = GetCtrlFunc(ctrlId);
    char name[32] = {};
    const int rc = VmkuserStorage_MapBusSlotFuncToVmkernelAdapterIdentifier(bus, dev, func, name, sizeof name);
    if (rc != 0) {
        errno = VmkuserStatus_CodeToErrno(rc);
        DebugLog("%s: Failed to map %u:%u:%u to vmkernel adapter\n", "Rescan", bus, dev, func);
        return ZV_ERR_INVALID_PARAMETER;
    }
    // The waits and the rescan change the host's view of the disks; what the
    // controller answered stands.
    for (int attempt = 0; attempt < 20; ++attempt) {
        kelvra::seams::sleepMsKeepingAnswers(3000);
        const int st = VmkuserCompat_RescanVmkernelHba(name);
        heldAnswers().hostChanged();
        if (st == 0)
            return 0;
        char text[32];
        VmkuserStatus_CodeToString(st, text, sizeof text, 0);
        DebugLog("zv_vmware_rescan: VmkuserCompat_RescanVmkernelHba failed; %s\n", text);
        DebugLog("%s: Failed  on %u:%u:%u vmkernel adapter\n", "Rescan", bus, dev, func);
    }
    return ZV_ERR_INVALID_PARAMETER;
}

U32 GetPDDistribution(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, kDriveDistributionSize))
        return bad;
    GetDriveMapInfoFunc(request->ctrlId, static_cast<U8 *>(request->pData));
    return 0;
}

U32 GetLDDistribution(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, kDriveDistributionSize))
        return bad;
    if (IsCtrlIT(request->ctrlId))
        return ZV_ERR_INVALID_CMD;
    U8 *map = static_cast<U8 *>(request->pData);
    std::memset(map, 0, kDriveDistributionSize);
    // The volumes and their WWIDs (RAID volume page 1). A list or page that
    // cannot be read fails the map: a deletion's check rests on it. Asked
    // for one volume (parameter bytes 1 and its target id), another
    // volume's page that cannot be read leaves that volume out of the map,
    // which the check of the one asked does not rest on.
    const bool one = request->cmdParam_1b[0] == 1;
    const U8 asked = request->cmdParam_1b[1];
    TZ_LD_LIST list;
    const U32 listed = GetLDListFunc(request->ctrlId, &list);
    if (listed != 0) {
        DebugLog("GetLDDistribution: the volume list cannot be read: 0x%x\n", listed);
        return listed;
    }
    if (list.ldCount == 0) {
        DebugLog("GetAllLdVpd83: No config present\n");
        return 0;
    }
    std::vector<U8> table(4 + 100 * 256, 0);
    U32 n = 0;
    for (U32 i = 0; i < list.ldCount && i < 256; ++i) {
        const bool another = one && list.ldList[i].ref.targetId != asked;
        U16 handle = 0;
        if (VolumeTargetToHandle(request->ctrlId, list.ldList[i].ref.targetId, &handle) != 0)
            continue;
        PageBuf page1(64);
        if (!page1.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        const LibraryReads::Mark page;
        const FailureMark answer;
        const U32 read =
            ReadPage(request->ctrlId, &page1.p, &page1.len, 0x08, 0, 1, 0x10000000u | handle, ReadKind::RestsOn);
        if (read == kNoSuchPage)
            continue;
        if (read != 0 && another) {
            DebugLog("GetLDDistribution: page 1 of volume 0x%x cannot be read: 0x%x, left out\n", handle, read);
            page.answer();
            answer.answer();
            continue;
        }
        if (read != 0) {
            DebugLog("GetLDDistribution: page 1 of volume 0x%x cannot be read: 0x%x\n", handle, read);
            return read;
        }
        const U32 target = list.ldList[i].ref.targetId;
        std::memcpy(&table[4 + 100 * n], &target, 4);
        ByteReader(page1.p, page1.len).copy(48, 8, &table[4 + 100 * n + 4]);
        ++n;
    }
    std::memcpy(table.data(), &n, 4);
    if (n == 0)
        return 0;
    U32 st = vmware_GetOSDriveFunc(table.data(), map, request->ctrlId);
    if (st == 0x801C) {
        kelvra::seams::sleepMs(1000);
        st = vmware_GetOSDriveFunc(table.data(), map, request->ctrlId);
    }
    return st;
}

} // namespace parvelir
