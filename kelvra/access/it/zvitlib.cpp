// Entry of the IT library: the gates, the per-controller lock and the
// (cmdType, cmd) dispatch.
#include <cstring>

#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {
namespace {

U32 ValidateInput(const ZV_LIB_CMD_PARAM_T *request) {
    if (request->cmdType == ZV_SYSTEM_CMD_TYPE)
        return 0;
    if (request->cmdType == ZV_OOB_CMD_TYPE && request->cmd != 0)
        return 0;
    if (CZVCtrl *c = GetCtrl(&gZVSystemIT, request->ctrlId))
        return c->discoveryStatus;
    DebugLog(8, "%s: Error: Invalid ctrlId 0x%x", __func__, request->ctrlId);
    return ZV_ERR_INVALID_CTRL;
}

bool allowedBeforeInit(const ZV_LIB_CMD_PARAM_T *r) {
    if (r->cmdType == ZV_SYSTEM_CMD_TYPE && (r->cmd == ZV_INIT_LIB || r->cmd == ZV_GET_LIB_VER_EXT))
        return true;
    return r->cmdType == ZV_OOB_CMD_TYPE || r->cmd == 5;
}

// Flash types 0 to 3 and 5 are flashed; any other type is refused rather
// than reported done.
U32 DecideFlashCommand(ZV_LIB_CMD_PARAM_T *request) {
    const U8 *p = request->cmdParam_1b;
    DebugLog(2, "%s: cmdParam 0x%x 0x%x 0x%x 0x%x", __func__, p[0], p[1], p[2], p[3]);
    if (p[0] <= ZV_FLASH_TYPE_EFI_BIOS || p[0] == ZV_FLASH_TYPE_CPLD)
        return FlashCtrlFirmware(request);
    DebugLog(8, "%s: flash type 0x%x is not supported", __func__, p[0]);
    return ZV_ERR_INVALID_PARAMETER;
}

U32 DiagWrapper(ZV_LIB_CMD_PARAM_T *request, U32 minimum, U32 (*func)(U32, U8 *)) {
    if (request->dataSize < minimum)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    return func(request->ctrlId, static_cast<U8 *>(request->pData));
}

U32 systemCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_INIT_LIB:
        return InitLib(r, static_cast<ZV_CTRL_LIST_T *>(r->pData));
    case ZV_REGISTER_AEN:
        return RegisterForAEN(r);
    case ZV_UNREGISTER_AEN:
        return UnRegisterAEN(r->cmdParam_4b[0]);
    case ZV_GET_CTRL_LIST:
        return GetCtrlList(r);
    case ZV_GET_LIB_VER:
        return GetLibVersion(r);
    case ZV_GET_SYSTEM_HEALTH:
        return GetSystemHealth(r);
    case ZV_GET_LIB_PARAMETERS:
        return GetLibParameters(r);
    case ZV_SET_LIB_PARAMETERS:
        return SetLibParameters(r);
    case ZV_GET_PARTITION_INFO:
        return GetPartitionInfo(r);
    case ZV_GET_LIB_VER_EXT:
        return GetExtLibVersion(r);
    default:
        DebugLog(8, "%s: ZV_SYSTEM_CMD_TYPE: default case cmd 0x%x", "ProcessLibCommandIT", r->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}

U32 ctrlCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_CTRL_INFO:
        return GetCtrlInfo(r);
    case ZV_GET_CTRL_PROPERTIES:
        return GetCtrlProp(r);
    case ZV_FLASH_CTRL_FIRMWARE:
        return DecideFlashCommand(r);
    case ZV_GET_PD_LIST:
        return GetPDList(r);
    case ZV_GET_ENCL_LIST:
        return GetEnclList(r);
    case ZV_GET_TOPOLOGY_INFO:
        return GetTopologyInfo(r);
    case ZV_GET_PCI_INFO:
        return GetPCIInfo(r);
    case ZV_GET_DRIVER_VER:
        return GetDriverVersion(r);
    case ZV_GET_CTRL_HEALTH:
        return GetCtrlHealth(r);
    case ZV_PD_DISTRIBUTION:
        return GetPDDistribution(r);
    case ZV_RESET_CONTROLLER: {
        U32 st = ResetControllerFunc(r->ctrlId);
        if (st != 0)
            DebugLog(8, "%s: retVal = 0x%x ", "ResetController", st);
        return st;
    }
    case ZV_UPLOAD_CTRL_FLASH_IMAGES:
        return UploadCtrlImage(r);
    case ZV_CLEAR_CTRL_FLASH:
        return ClearCtrlFlash(r);
    case ZV_SPD_PROGRAMMING:
        return SpdProgramming(r);
    case ZV_SBR_PROGRAMMING:
        return SbrProgramming(r);
    case ZV_PHY_LINK_RESET:
        return ResetPhyLink(r);
    case ZV_PSOC_OPERATION:
        return PsocOperation(r);
    case ZV_PSOC_GETPSOCPARTNUM:
        return PsocGetPartNumber(r);
    case ZV_DIAGNOSTIC_BUFFER_QUERY_EXT:
        return DiagWrapper(r, 112, SendReceiveDiagBufferQueryExtFunc);
    case ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT:
        return DiagWrapper(r, 24, SendReceiveDiagBufferExtendedQueryExtFunc);
    case ZV_DIAGNOSTIC_BUFFER_REGISTER_EXT:
        return DiagWrapper(r, 108, SendDiagBufferRegisterExtFunc);
    case ZV_DIAGNOSTIC_BUFFER_READ_EXT:
        return DiagWrapper(r, 20, SendReceiveDiagBufferReadExtFunc);
    case ZV_DIAGNOSTIC_BUFFER_UNREGISTER_EXT:
        return DiagWrapper(r, 8, SendDiagBufferUnregisterExtFunc);
    case ZV_DIAGNOSTIC_BUFFER_RELEASE_EXT:
        return DiagWrapper(r, 8, SendDiagBufferReleaseExtFunc);
    case ZV_SEND_TRIGGER_EXT:
        return DiagWrapper(r, 20, SendDiagBufferTriggerExtFunc);
    default:
        DebugLog(8, "%s: default case cmd 0x%x", "ProcessLibCommandIT", r->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}

U32 pdCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_PD_INFO:
        return GetPDInfo(r);
    case ZV_START_LOCATE_PD:
        return LocatePD(r->ctrlId, r->pdRef.deviceId, 0);
    case ZV_STOP_LOCATE_PD:
        return LocatePD(r->ctrlId, r->pdRef.deviceId, 1);
    case ZV_GET_PD_ALLOWED_OPERATION:
        return GetPDAllowedOperation(r);
    default:
        DebugLog(8, "%s: default case cmd 0x%x", "ProcessLibCommandIT", r->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}

U32 passthruCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_DCMD_PASSTHRU:
        return SendDCMDPassthru(r);
    case ZV_SCSI_PASSTHRU:
        return SendSCSIPassthru(r);
    case ZV_SMP_PASSTHRU:
        return SendSMPPassthru(r, 0);
    case ZV_SMP_PASSTHRU_EXT:
        return SendSMPPassthru(r, 1);
    case ZV_STP_PASSTHRU:
        return SendSTPPassthru(r);
    case ZV_NVME_ENCAP_PASSTHRU:
        return SendNVMEEncapPassthru(r);
    default:
        DebugLog(8, "%s: ZV_PASSTHRU_CMD_TYPE: default case cmd 0x%x", "ProcessLibCommandIT", r->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}

U32 eventCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_EVENT_SEQUENCE_INFO:
        return GetEventSequenceInfo(r);
    case ZV_GET_EVENT_DETAILS:
        return GetEventDetails(r);
    case ZV_CLEAR_EVENTS:
        return ClearEvents(r);
    default:
        break;
    }
    DebugLog(8, "%s: ZV_EVENT_CMD_TYPE: default case cmd 0x%x", "ProcessLibCommandIT", r->cmd);
    return ZV_ERR_INVALID_CMD;
}

U32 enclCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_ENCL_CONFIG:
        return GetEnclConfig(r);
    case ZV_GET_ENCL_STATUS:
        return GetEnclStatus(r);
    case ZV_SET_ENCL_ELEMENT:
        return SetEnclElement(r);
    case ZV_SHUTDOWN_ENCL:
        return ShutdownEncl(r);
    case ZV_GET_ENCL_STATUS_EX:
        return GetEnclStatusEx(r);
    case ZV_LOCATE_ENCL:
        DebugLog(8, "%s: ZV_LOCATE_ENCL: Command not supported", "ProcessLibCommandIT");
        return ZV_ERR_INVALID_CMD;
    default:
        DebugLog(8, "%s: ZV_ENCL_CMD_TYPE: default case ctrlId 0x%x cmdType 0x%x, cmd 0x%x", "ProcessLibCommandIT",
                 r->ctrlId, r->cmdType, r->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}

} // namespace
} // namespace parvelit

using namespace parvelit;

U32 ProcessLibCommandIT(ZV_LIB_CMD_PARAM_T *request) {
    static const char *const fn = "ProcessLibCommandIT";
    if (!request)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (CZVSystem_IsInitDone(&gZVSystemIT)) {
        DebugLog(1, "%s: Entry: ctrlId = 0x%x, cmdType = 0x%x, cmd = 0x%x", fn, request->ctrlId, request->cmdType,
                 request->cmd);
    } else if (!allowedBeforeInit(request)) {
        DebugLog(8, "%s: Library Init has not been done yet", fn);
        return ZV_ERR_LIB_NOT_INITIALIZED;
    }
    U32 st = ValidateInput(request);
    if (st != 0) {
        DebugLog(8, "%s: Input not validated: retVal 0x%x", fn, st);
        return st;
    }
    if (request->cmdType == ZV_SYSTEM_CMD_TYPE) {
        if (request->cmd == ZV_EXIT_LIB) {
            ExitLib();
            return 0;
        }
        st = systemCommand(request);
        DebugLog(1, "%s: Exit cmdType = 0x%x, cmd = 0x%x, retVal = 0x%x", fn, request->cmdType, request->cmd, st);
        return st;
    }
    if (request->cmdType >= ZV_OOB_CMD_TYPE || request->cmdType == ZV_LD_CMD_TYPE ||
        request->cmdType == ZV_CONFIG_CMD_TYPE || request->cmdType == ZV_BBU_CMD_TYPE) {
        st = ZV_ERR_INVALID_CMD;
        DebugLog(8, "%s: cmdType = 0x%x, cmd = 0x%x, retVal = 0x%x", fn, request->cmdType, request->cmd, st);
        return st;
    }
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, request->ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    st = ZVAcquireMutex(GetCtrlMutex(ctrl));
    if (st != 0) {
        DebugLog(8, "%s: Ctrl mutex acquire failed 0x%x", fn, st);
        return st;
    }
    // A read made inside the request that failed and that nothing answered
    // for fails it.
    const LibraryReads::Request reads;
    switch (request->cmdType) {
    case ZV_CTRL_CMD_TYPE:
        st = ctrlCommand(request);
        break;
    case ZV_PD_CMD_TYPE:
        st = pdCommand(request);
        break;
    case ZV_PASSTHRU_CMD_TYPE:
        st = passthruCommand(request);
        break;
    case ZV_EVENT_CMD_TYPE:
        st = eventCommand(request);
        break;
    case ZV_ENCL_CMD_TYPE:
        st = enclCommand(request);
        break;
    default:
        st = ZV_ERR_INVALID_CMD;
        break;
    }
    if (const U32 failed = reads.result(st); failed != st) {
        DebugLog(8, "%s: a read inside the request failed with 0x%x", fn, failed);
        st = failed;
    }
    ZVReleaseMutex(GetCtrlMutex(ctrl));
    DebugLog(1, "%s: Exit cmdType = 0x%x, cmd = 0x%x, retVal = 0x%x", fn, request->cmdType, request->cmd, st);
    return st;
}
