// Query handlers: library versions and parameters, controller information,
// properties, PCI information, driver version, drive list, and the version
// helpers used at discovery.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "StrFunc.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

U32 GetLibVersion(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < 15)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    char *v = static_cast<char *>(request->pData);
    std::memset(v, 0, 15);
    // Fixed fields of a zeroed 15-byte record, ended by its zeros.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(v, "00-", 3);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(v + 7, "07", 2);
    return 0;
}

U32 GetExtLibVersion(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < 28)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    char *v = static_cast<char *>(request->pData);
    std::memset(v, 0, 28);
    const char *parts[] = {"07.", "33", "00.", "02", "00.", "02", "00"};
    for (int i = 0; i < 7; ++i)
        std::memcpy(v + 4 * i, parts[i], std::strlen(parts[i]));
    return 0;
}

U32 GetPartitionInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(request->pData, 0, request->dataSize);
    U32 st = GetPartitionInfoFunc(request->ctrlId, request->cmdParam_1b[0], request->pData, request->dataSize);
    if (st != 0)
        DebugLog(8, "%s: GetPartitionInfoFunc failed rval = 0x%x", __func__, st);
    return st;
}

U32 GetLibParameters(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < kLibParamSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    CZVSystem_GetLibParam(&gZVSystemIT, static_cast<U8 *>(request->pData));
    return 0;
}

U32 SetLibParameters(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < kLibParamSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U8 *in = static_cast<U8 *>(request->pData);
    U32 st = 0;
    {
        // The monitor threads log while the settings change.
        CZVDebugSettingsLock settings;
        const U8 oldLevel = CZVDebug_GetLevel();
        const int oldAppend = CZVDebug_IsAppend();
        st = CZVDebug_SetLevel(in[0]);
        if (st != 0)
            return st;
        CZVDebug_SetAppend(in[1] & 1);
        char dir[1024];
        std::memcpy(dir, in + 9, 1023);
        dir[1023] = 0;
        st = CZVDebug_SetDebugFileName(dir);
        if (st != 0) {
            CZVDebug_SetLevel(oldLevel);
            CZVDebug_SetAppend(oldAppend ? 0 : 1);
            return st;
        }
        CZVDebug_SetDisableLogVal(in[2089]);
    }
    U8 before[kLibParamSize];
    CZVSystem_GetLibParam(&gZVSystemIT, before);
    const bool wasOff = (before[2085] | before[2086]) == 0;
    U16 poll = static_cast<U16>(in[2085] | (in[2086] << 8));
    if (poll >= 1 && poll <= 9) {
        poll = 10;
        in[2085] = 10;
        in[2086] = 0;
    }
    CZVSystem_SetLibParam(&gZVSystemIT, in);
    if (wasOff && poll != 0 && CZVSystem_IsInitDone(&gZVSystemIT)) {
        st = setupEnclosureFaultMonitor();
        if (st != 0) {
            DebugLog(8, "%s: setupEnclosure Fault Monitor failed. rval =0x%x", __func__, st);
            return st;
        }
    }
    return 0;
}

U32 GetCtrlInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(request->pData, 0, request->dataSize);
    TZ_CTRL_INFO *info = static_cast<TZ_CTRL_INFO *>(std::calloc(1, sizeof(TZ_CTRL_INFO)));
    if (!info) {
        DebugLog(8, "%s: [pCtrlInfo] Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = GetCtrlInfoFunc(request->ctrlId, info);
    const U32 n = request->dataSize < sizeof(TZ_CTRL_INFO) ? request->dataSize : U32(sizeof(TZ_CTRL_INFO));
    std::memcpy(request->pData, info, n);
    std::free(info);
    return st;
}

U32 GetCtrlProp(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData) {
        DebugLog(8, "%s: [plcp] or [pData] NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (request->dataSize < sizeof(TZ_CTRL_PROP)) {
        DebugLog(8, "%s: dataSize (0x%x) < TZ_CTLR_PROP (0x%lx)", __func__, request->dataSize,
                 static_cast<unsigned long>(sizeof(TZ_CTRL_PROP)));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    TZ_CTRL_PROP *p = static_cast<TZ_CTRL_PROP *>(request->pData);
    std::memset(p, 0, sizeof *p);
    p->disableAutoRebuild = 1;
    p->loadBalanceMode = 1;
    p->disableBatteryWarning = 1;
    p->OnOffProperties = 1u | (1u << 13);
    U8 *page = static_cast<U8 *>(std::calloc(1, 48));
    if (!page) {
        DebugLog(8, "%s: [pIOUnitPage11] Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = GetIoUnitPage11(request->ctrlId, &page);
    if (st == 0) {
        p->spinupDriveCount = page[8];
        p->spinupDelay = page[9];
    } else {
        DebugLog(8, "%s: GetIoUnitPage11 failed rval 0x%x", __func__, st);
    }
    std::free(page);
    return st;
}

U32 GetPCIInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_DRV_PCI_INFORMATION))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, request->ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    U8 space[256];
    std::memset(space, 0, sizeof space);
    U32 st = GetPCIInfoFunc(request->ctrlId, space, sizeof space);
    if (st != 0)
        return st;
    TZ_DRV_PCI_INFORMATION *out = static_cast<TZ_DRV_PCI_INFORMATION *>(request->pData);
    std::memcpy(&out->pciHeaderInfo, space, 64);
    ByteReader cfg(space, sizeof space);
    // The capability list: each pointer is checked against the space, and a
    // list that loops ends after as many steps as the space can hold.
    U8 at = cfg.u8(0x34);
    for (int steps = 0; at && steps < 64; ++steps) {
        if (!cfg.has(at, 2))
            break;
        if (cfg.u8(at) == 0x10) {
            out->capability.linkCapability.linkCapability = cfg.le32(at + 12u);
            out->capability.linkStatusCapability.linkStatusCapability = cfg.le32(at + 18u);
            break;
        }
        at = cfg.u8(at + 1u);
    }
    out->busNumber = ctrl->bus;
    out->deviceNumber = ctrl->dev;
    out->functionNumber = ctrl->func;
    out->domainID = ctrl->domainId;
    DebugLog(2, "%s: pPciInfo->domainID 0x%x", __func__, ctrl->domainId);
    out->interruptVector = cfg.u8(60);
    return 0;
}

U32 GetPCIBusType(U32 ctrlId, U8 *type) {
    *type = 1;
    U8 space[256];
    std::memset(space, 0, sizeof space);
    U32 st = GetPCIInfoFunc(ctrlId, space, sizeof space);
    if (st != 0)
        return st;
    ByteReader cfg(space, sizeof space);
    U8 at = cfg.u8(0x34);
    for (int steps = 0; at && steps < 64 && cfg.has(at, 2); ++steps) {
        const U8 id = cfg.u8(at);
        if (id == 0x10) {
            DebugLog(2, "%s: PCI Express bus type detected!! cap Id 0x%x", __func__, id);
            *type = 2;
            break;
        }
        if (id == 0x07) {
            DebugLog(2, "%s: PCI X bus type detected!! cap Id 0x%x", __func__, id);
            *type = 3;
            break;
        }
        DebugLog(2, "%s: PCI cap Id 0x%x", __func__, id);
        at = cfg.u8(at + 1u);
    }
    return 0;
}

U32 GetDriverVersion(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < sizeof(TZ_DRV_DRIVER_VERSION))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    TZ_DRV_DRIVER_VERSION *v = static_cast<TZ_DRV_DRIVER_VERSION *>(request->pData);
    std::memset(v, 0, sizeof *v);
    U8 info[80];
    U32 st = GetAdapterInfo(request->ctrlId, info);
    if (st != 0)
        return st;
    char text[33];
    std::memcpy(text, info + 36, 32);
    text[32] = 0;
    SplitNameVersion(text, v->driverName, sizeof v->driverName, v->driverVersion, sizeof v->driverVersion);
    GetOSVersion(v);
    return 0;
}

U32 GetPDList(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < 4)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    return GetPDListIT(request->ctrlId, request->pData, request->dataSize);
}

U32 SendDCMDPassthru(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < sizeof(ZV_DCMD_INPUT_T))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    const ZV_DCMD_INPUT_T *in = static_cast<const ZV_DCMD_INPUT_T *>(request->pData);
    DebugLog(2, "%s Opcode: 0x%x", __func__, in->opCode);
    if (in->opCode == 0x01400100 || in->opCode == 0x07040000)
        return GetSASConfigPageFunc(request);
    U32 st = 0;
    if (SendDCMDEmulation(request, &st))
        return st;
    DebugLog(8, "%s Invalid Opcode (0x%x)", __func__, in->opCode);
    return ZV_ERR_INVALID_CMD;
}

void FormatSASAddr(U64 address, char *text) {
    std::snprintf(text, 17, "%.8x%.8x", static_cast<unsigned>(address >> 32), static_cast<unsigned>(address));
}

// Four bytes, most significant first, as two-digit groups; cut to the field.
static void fourBytes(const U8 *b, char *text, size_t n) {
    char full[32];
    std::snprintf(full, sizeof full, "%.2d.%.2d.%.2d.%.2d", b[3], b[2], b[1], b[0]);
    const size_t len = std::min(std::strlen(full), n - 1);
    std::memcpy(text, full, len);
    text[len] = 0;
}

// Reads `size` bytes of the firmware image from `offset`; a failure is logged
// under the caller's name.
static U32 readFirmwareImage(const char *caller, U32 ctrlId, U8 *buf, U32 size, U32 offset, U32 &got) {
    std::memset(buf, 0, size);
    U32 st = UploadImage(ctrlId, 1, buf, size, offset, &got);
    if (st != 0)
        DebugLog(8, "%s: UploadImage failed, rval:0x%x, bytesRead = 0x%x", caller, st, got);
    return st;
}

U32 GetPackageVersion(U32 ctrlId, char *text) {
    if (!GetCtrl(&gZVSystemIT, ctrlId)) {
        DebugLog(8, "%s: Invalid Controller ", __func__);
        return 0;
    }
    U8 head[48];
    U32 got = 0;
    U32 st = readFirmwareImage(__func__, ctrlId, head, sizeof head, 0, got);
    if (st != 0)
        return st;
    ByteReader r(head, sizeof head);
    DebugLog(2, "%s: Checkword 0x%x", __func__, r.le32(0));
    if (r.le32(0) == 0xEB000042u) {
        DebugHexDump(16, "CBB header", head, sizeof head);
        fourBytes(head + 44, text, 12);
    } else {
        fourBytes(head + 28, text, 12);
    }
    DebugLog(2, "%s: FW Package Ver [%s]", __func__, text);
    return 0;
}

U32 GetFirmwareVersion(U32 ctrlId, char *text) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: Invalid Controller ", __func__);
        return 0;
    }
    U8 head[256];
    U32 got = 0;
    U32 st = readFirmwareImage(__func__, ctrlId, head, sizeof head, 0, got);
    if (st != 0)
        return st;
    ByteReader r(head, sizeof head);
    if (r.le32(0) == 0xEB000042u) {
        fourBytes(head + 84, text, 32);
    } else if (const U32 facts = ReadIocFacts(ctrl)) {
        // Which header holds the version rests on the message version.
        return facts;
    } else if (ByteReader(ctrl->m_iocFactsReply, 68).le16(0) == 0x0206) {
        const U32 at = r.le32(44);
        U8 block[256];
        st = readFirmwareImage(__func__, ctrlId, block, sizeof block, at, got);
        if (st != 0)
            return st;
        fourBytes(block + 20, text, 32);
    } else {
        return 0;
    }
    DebugLog(2, "%s: FW Package Ver %s", __func__, text);
    return 0;
}

void PrintVersions() {
    char v[28];
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.pData = v;
    req.dataSize = sizeof v;
    GetExtLibVersion(&req);
    DebugLog(2, "%s: Library version :%.2s.%.2s%.2s.%.2s%.2s.%.2s%.2s", __func__, v, v + 4, v + 8, v + 12, v + 16,
             v + 20, v + 24);
    // The host and driver, as the first controller's driver reports them.
    CZVCtrl *first = GetCtrlByPosition(&gZVSystemIT, 0);
    TZ_DRV_DRIVER_VERSION drv;
    std::memset(&drv, 0, sizeof drv);
    req.ctrlId = first ? first->ctrlId : 0;
    req.pData = &drv;
    req.dataSize = sizeof drv;
    if (GetDriverVersion(&req) == 0)
        DebugLog(2, "%s: OS Name : %.16s  OS Version : %.12s  Driver Name : %.20s  Driver Version : %.32s", __func__,
                 drv.osName, drv.osVersion, drv.driverName, drv.driverVersion);
    TZ_CTRL_INFO *info = static_cast<TZ_CTRL_INFO *>(std::calloc(1, sizeof(TZ_CTRL_INFO)));
    if (!info)
        return;
    for (U32 pos = 0; pos < gZVSystemIT.count && pos < ZV_MAX_CONTROLLERS; ++pos) {
        CZVCtrl *c = GetCtrlByPosition(&gZVSystemIT, pos);
        if (!c || c->discoveryStatus != 0)
            continue;
        DebugLog(2, "%s: Controller 0x%x", __func__, c->ctrlId);
        if (GetCtrlInfoFunc(c->ctrlId, info) != 0)
            continue;
        for (U32 i = 0; i < info->imageComponentCount && i < 8; ++i)
            DebugLog(2, "%s: ImageComponent[0x%x] => Name : %.8s    Version : %.32s", __func__, i,
                     info->imageComponent[i].name, info->imageComponent[i].version);
        c->infoPciIds[0] = info->pci.devId;
        c->infoPciIds[1] = info->pci.vendorId;
        c->infoPciIds[2] = info->pci.subDevId;
        c->infoPciIds[3] = info->pci.subVendorId;
    }
    std::free(info);
}

} // namespace parvelit
