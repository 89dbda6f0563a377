// RAID configuration of an IR controller: the RAID configuration and volume
// pages, the single RAID actions on volumes and hot spares, clearing the
// configuration, and foreign (inactive) volumes.
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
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
    const U32 st = ReadPage(ctrlId, page, length, 0x0F, 0x16, 0, address);
    // No configuration reads as a page without elements.
    if (st == 0x0022 || st == (0x0022 | ZV_IOC_STATUS_FLAG)) {
        std::memset(*page, 0, *length);
        return 0;
    }
    return st;
}

U32 GetRaidVolumePage0(U32 ctrlId, U32 address, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x08, 0, 0, address);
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

// Every volume, then every hot spare, is deleted; all are tried, and the
// first failure is the result (a later success does not hide it).
U32 ClearConfigFunc(U32 ctrlId) {
    ConfigPage page;
    U32 st = readConfigPage(ctrlId, kActiveConfig, page);
    if (st != 0)
        return st;
    U32 first = 0;
    for (U32 i = 0; i < page.elements(); ++i) {
        if (page.kind(i) != 0)
            continue;
        U8 target = 0;
        st = VolumeHandleToTarget(ctrlId, page.volHandle(i), &target);
        if (st == 0)
            st = DeleteRAIDVolume(ctrlId, target);
        if (st != 0 && first == 0)
            first = st;
    }
    for (U32 i = 0; i < page.elements(); ++i) {
        if (page.kind(i) != 2)
            continue;
        st = DeleteRAIDPhysicalDisk(ctrlId, page.physDiskNum(i));
        if (st != 0 && first == 0)
            first = st;
    }
    if (first != 0)
        DebugLog("ClearConfigFunc: clearing failed, rval 0x%x\n", first);
    return first;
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

U32 ImportForeignConfigFunc(U32 ctrlId, U32 index) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    if (!foreignIndex(c, index))
        return ZV_ERR_INVALID_PARAMETER;
    const U16 handle = foreignHandle(c, index);
    U32 len = 44;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetInactiveRaidVolumePage0(ctrlId, handle, &page, &len);
    std::free(page);
    return st != 0 ? st : raidAction(ctrlId, kActActivateVolume, handle, 0, 0);
}

U32 ClearForeignConfigFunc(U32 ctrlId, U32 index) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c) {
        DebugLog("ClearForeignConfigFunc: pCtrl is NULL, ctrlId %d", ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    if (!foreignIndex(c, index))
        return ZV_ERR_INVALID_PARAMETER;
    const U16 handle = foreignHandle(c, index);
    U32 len = 44;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetInactiveRaidVolumePage0(ctrlId, handle, &page, &len);
    std::free(page);
    return st != 0 ? st : raidAction(ctrlId, kActDeleteVolume, handle, 0, 1);
}

U32 GetNumberOfNativeVolumes(U32 ctrlId, U32 *count) {
    *count = 0;
    if (IsCtrlIT(ctrlId))
        return 0;
    ConfigPage page;
    const U32 st = readConfigPage(ctrlId, kActiveConfig, page);
    if (st == 0)
        *count = page.reader().u8(10);
    return st;
}

// ---- request handlers ----

U32 ClearConfig(ZV_LIB_CMD_PARAM_T *request) { return ClearConfigFunc(request->ctrlId); }

U32 ScanForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < 196)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    return ScanForeignConfigFunc(request->ctrlId, static_cast<U8 *>(request->pData));
}

U32 ImportForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    if (!GetCtrl(request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    U32 index = 0;
    std::memcpy(&index, &request->configGUIDRef, 4);
    return ImportForeignConfigFunc(request->ctrlId, index);
}

U32 ClearForeignConfig(ZV_LIB_CMD_PARAM_T *request) {
    U32 index = 0;
    std::memcpy(&index, &request->configGUIDRef, 4);
    return ClearForeignConfigFunc(request->ctrlId, index);
}

} // namespace parvelir
