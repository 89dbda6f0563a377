// Entry of the IR library: the gates, the per-controller lock, the
// (cmdType, cmd) dispatch and the exception guard.
#include <cstring>
#include <exception>

#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {
namespace {

// Log prefix shared by the helpers, which puts their lines under the name of the public entry
// rather than their own.
const char *const kEntry = "ProcessLibCommandIR3";

// Gives 0 when the request may go on and any other value as the status to return at once. A
// controller that exists but whose discovery failed is turned away here with its stored
// discoveryStatus, so no handler runs against it.
U32 ValidateInput(const ZV_LIB_CMD_PARAM_T *request) {
    // System commands address the library and not a controller, so ctrlId is not looked at for
    // them.
    if (request->cmdType == ZV_SYSTEM_CMD_TYPE)
        return 0;
    const CZVCtrl *c = GetCtrl(request->ctrlId);
    return c != nullptr ? c->discoveryStatus : U32(ZV_ERR_INVALID_CTRL);
}

// Outcome of a dispatch: the status and whether the exit line is written.
struct Outcome {
    // Goes back to the caller unless a failed read or an exception in controllerRequest replaces
    // it.
    U32 status;
    // False where the refusal has already logged a line of its own, which then stands in for the
    // exit line.
    bool exitLine;
};

// Shared end of the dispatchers for a command they do not know. It logs the refusal itself and
// clears exitLine, so one line is written for the request and not two.
Outcome defaultHit(const char *typeName, U8 cmd) {
    DebugLog("%s->%s: default hit!! cmd 0x%X\n", kEntry, typeName, cmd);
    return {ZV_ERR_INVALID_CMD, false};
}

// Wraps the status of a command that reached its handler. The exit line is wanted even when that
// status is an error, since nothing else logs the result.
Outcome served(U32 st) { return {st, true}; }

// Runs a library-wide command without any controller lock. `known` does the work of
// Outcome::exitLine here: it turns false for an unknown command, and systemRequest then leaves out
// the exit line. ZV_EXIT_LIB has no case because systemRequest handles it before calling this.
U32 systemCommand(ZV_LIB_CMD_PARAM_T *r, bool &known) {
    known = true;
    switch (r->cmd) {
    case ZV_INIT_LIB:
        // InitLib alone gets the request's data pointer as a typed second argument; the other
        // handlers take just the request.
        return InitLib(r, static_cast<ZV_CTRL_LIST_T *>(r->pData));
    case ZV_REGISTER_AEN:
        return RegisterForAEN(r);
    case ZV_UNREGISTER_AEN:
        return UnRegisterAEN(r);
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
    case ZV_GET_PARTITION_INFO_EXT:
        return GetPartitionInfoExt(r);
    default:
        known = false;
        DebugLog("%s->ZV_SYSTEM_CMD_TYPE: default hit!! cmd 0x%X\n", kEntry, r->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}

// Each case hands the whole request to one handler and wraps its status with served. A new command
// needs a case here, or it ends in the default branch as ZV_ERR_INVALID_CMD.
Outcome ctrlCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_CTRL_INFO:
        return served(GetCtrlInfo(r));
    case ZV_GET_CTRL_PROPERTIES:
        return served(GetCtrlProp(r));
    case ZV_FLASH_CTRL_FIRMWARE:
        return served(DecideFlashCommand(r));
    case ZV_GET_PD_LIST:
        return served(GetPDList(r));
    case ZV_GET_ENCL_LIST:
        return served(GetEnclList(r));
    case ZV_GET_TOPOLOGY_INFO:
        return served(GetTopologyInfo(r));
    case ZV_GET_PCI_INFO:
        return served(GetPCIInfo(r));
    case ZV_LD_DISTRIBUTION:
        return served(GetLDDistribution(r));
    case ZV_GET_LD_LIST:
        return served(GetLDList(r));
    case ZV_GET_DRIVER_VER:
        return served(GetDriverVersion(r));
    case ZV_GET_CTRL_HEALTH:
        return served(GetCtrlHealth(r));
    case ZV_PD_DISTRIBUTION:
        return served(GetPDDistribution(r));
    case ZV_GET_ALL_LDS_ALLOWED_OPERATION:
        return served(GetAllLDsAllowedOperation(r));
    case ZV_RESET_CONTROLLER:
        return served(ResetController(r));
    case ZV_UPLOAD_CTRL_FLASH_IMAGES:
        return served(UploadCtrlImage(r));
    case ZV_DIAGNOSTIC_BUFFER_QUERY:
        return served(SendReceiveDiagBufferQuery(r));
    case ZV_DIAGNOSTIC_BUFFER_REGISTER:
        return served(SendDiagBufferRegister(r));
    case ZV_DIAGNOSTIC_BUFFER_READ:
        return served(SendDiagBufferRead(r));
    case ZV_DIAGNOSTIC_BUFFER_UNREGISTER:
        // Unregister and release share one sender, and the second argument alone tells it which of
        // the two to carry out.
        return served(SendDiagBufferSimple(r, 2));
    case ZV_DIAGNOSTIC_BUFFER_RELEASE:
        return served(SendDiagBufferSimple(r, 5));
    default:
        // The range is inclusive at both ends and relies on the trigger commands being numbered
        // without others between them. It is tested in the default branch, so a command given its
        // own case above would win over it.
        if (r->cmd >= ZV_SET_MASTER_TRIGGER && r->cmd <= ZV_CLEAR_ZMI_TRIGGERS)
            return served(0x8119); // diagnostic triggers are not supported
        return defaultHit("ZV_CTRL_CMD_TYPE", r->cmd);
    }
}

// Picks one of two command sets by the controller's kind. The IT set ends in a return on every
// path, so a command such as ZV_START_REBUILD is refused there and never falls through to the full
// switch below.
Outcome pdCommand(ZV_LIB_CMD_PARAM_T *r) {
    if (IsCtrlIT(r->ctrlId)) {
        switch (r->cmd) {
        case ZV_GET_PD_INFO:
            return served(GetPDInfo(r));
        case ZV_START_LOCATE_PD:
        case ZV_STOP_LOCATE_PD:
            return served(LocatePD(r));
        case ZV_GET_PD_ALLOWED_OPERATION:
            return served(GetPDAllowedOperation(r));
        default:
            // This refusal goes through served, so unlike defaultHit it is followed by the normal
            // exit line as well.
            DebugLog("%s->ZV_PD_CMD_TYPE: default hit (IT path)!! cmd 0x%X\n", kEntry, r->cmd);
            return served(ZV_ERR_INVALID_CMD);
        }
    }
    switch (r->cmd) {
    case ZV_GET_LD_OF_PD:
        return served(GetLDOfPD(r));
    case ZV_GET_PD_INFO:
        return served(GetPDInfo(r));
    case ZV_MAKE_ONLINE:
    case ZV_START_REBUILD:
        return served(StartRebuild(r));
    case ZV_MAKE_OFFLINE:
        return served(MakePDOffline(r));
    case ZV_GET_PD_PROGRESS:
        return served(GetPDProgress(r));
    case ZV_START_LOCATE_PD:
    case ZV_STOP_LOCATE_PD:
        return served(LocatePD(r));
    case ZV_MAKE_GLOBAL_HOTSPARE:
        return served(MakeGlobalHotspare(r));
    case ZV_REMOVE_HOTSPARE:
        return served(RemoveHotspare(r));
    case ZV_GET_PD_ALLOWED_OPERATION:
        return served(GetPDAllowedOperation(r));
    default:
        return defaultHit("ZV_PD_CMD_TYPE", r->cmd);
    }
}

Outcome ldCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_LD_INFO:
        return served(GetLDInfo(r));
    case ZV_GET_LD_PROPERTIES:
        return served(GetLDProperties(r));
    case ZV_SET_LD_PROPERTIES:
        return served(SetLDProperties(r));
    case ZV_START_CHECK_CONSISTENCY:
        return served(StartCC(r));
    case ZV_CANCEL_CHECK_CONSISTENCY:
        return served(CancelCC(r));
    case ZV_GET_LD_ALLOWED_OPERATION:
        return served(GetLDAllowedOperation(r));
    case ZV_GET_PD_IN_LD:
        return served(GetPDInLD(r));
    case ZV_DELETE_LD:
        return served(DeleteLD(r));
    case ZV_START_LOCATE_LD:
        return served(StartLocateLD(r));
    case ZV_STOP_LOCATE_LD:
        return served(StopLocateLD(r));
    case ZV_GET_LD_PROGRESS:
        return served(GetLDProgress(r));
    case ZV_START_RECONSTRUCTION:
        return served(StartRecon(r));
    case ZV_GET_RECONSTRUCTION_INFO:
        return served(GetReconstructionInfo(r));
    default:
        return defaultHit("ZV_LD_CMD_TYPE", r->cmd);
    }
}

// Not reached for IT controllers: controllerRequest refuses this command type and the logical
// drive type before it takes the lock.
Outcome configCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_READ_CONFIG:
        return served(ReadConfig(r));
    case ZV_ADD_CONFIG:
        return served(AddConfig(r));
    case ZV_CLEAR_CONFIG:
        return served(ClearConfig(r));
    case ZV_READ_CONFIG_AFTER_IMPORT:
        return served(ReadConfigAfterImport(r));
    case ZV_READ_FOREIGN_CONFIG:
        return served(ReadForeignConfig(r));
    case ZV_GET_CONFIG_ALLOWED_OPERATION:
        return served(GetConfigAllowedOperation(r));
    case ZV_SCAN_FOR_FOREIGN_CONFIG:
        return served(ScanForeignConfig(r));
    case ZV_IMPORT_FOREIGN_CONFIG:
        return served(ImportForeignConfig(r));
    case ZV_CLEAR_FOREIGN_CONFIG:
        return served(ClearForeignConfig(r));
    case ZV_GET_ARRAY_INFO:
        return served(GetArrayInfo(r));
    default:
        return defaultHit("ZV_CONFIG_CMD_TYPE", r->cmd);
    }
}

Outcome passthruCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_SCSI_PASSTHRU:
        return served(SendSCSIPassthru(r));
    case ZV_SMP_PASSTHRU:
        return served(SendSMPPassthru(r));
    case ZV_STP_PASSTHRU:
        return served(SendSTPPassthru(r));
    case ZV_DCMD_PASSTHRU:
        return served(SendDCMDPassthru(r));
    default:
        return defaultHit("ZV_PASSTHRU_CMD_TYPE", r->cmd);
    }
}

Outcome eventCommand(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmd) {
    case ZV_GET_EVENT_SEQUENCE_INFO:
        return served(GetEventSequenceInfo(r));
    case ZV_GET_EVENT_DETAILS:
        return served(GetEventDetails(r));
    case ZV_CLEAR_EVENTS:
        return served(ClearEvents(r));
    default:
        return defaultHit("ZV_EVENT_CMD_TYPE", r->cmd);
    }
}

// Filters in three steps: values above the highest command, then the locate command, then the
// switch. The order matters because the switch's default branch is a real command and not a
// refusal.
Outcome enclCommand(ZV_LIB_CMD_PARAM_T *r) {
    if (r->cmd > ZV_GET_ENCL_STATUS_EX) {
        DebugLog("%s->ZV_ENCL_CMD_TYPE: default hit!! cmdType 0x%X, cmd 0x%X\n", kEntry, r->cmdType, r->cmd);
        return {ZV_ERR_INVALID_CMD, false};
    }
    if (r->cmd == ZV_LOCATE_ENCL) {
        DebugLog("Locate Encl: Command not supported\n");
        return {ZV_ERR_INVALID_CMD, false};
    }
    switch (r->cmd) {
    case ZV_GET_ENCL_CONFIG:
        return served(GetEnclConfig(r));
    case ZV_GET_ENCL_STATUS:
        return served(GetEnclStatus(r));
    case ZV_SET_ENCL_ELEMENT:
        return served(SetEnclElement(r));
    case ZV_SHUTDOWN_ENCL:
        return served(ShutdownEncl(r));
    // ZV_GET_ENCL_STATUS_EX is served here, along with any lower value that has no case above. A
    // new enclosure command numbered below it therefore needs its own case, or it would be
    // answered as an extended status request.
    default:
        return served(GetEnclStatusEx(r));
    }
}

// Chooses the dispatcher by command type. It runs with the controller's mutex held and inside the
// try block of controllerRequest, so handlers may throw but must not release that mutex.
Outcome dispatch(ZV_LIB_CMD_PARAM_T *r) {
    switch (r->cmdType) {
    case ZV_CTRL_CMD_TYPE:
        return ctrlCommand(r);
    case ZV_PD_CMD_TYPE:
        return pdCommand(r);
    case ZV_LD_CMD_TYPE:
        return ldCommand(r);
    case ZV_CONFIG_CMD_TYPE:
        return configCommand(r);
    case ZV_PASSTHRU_CMD_TYPE:
        return passthruCommand(r);
    case ZV_EVENT_CMD_TYPE:
        return eventCommand(r);
    case ZV_ENCL_CMD_TYPE:
        return enclCommand(r);
    default:
        // No dispatcher has logged anything for an unknown type, so the exit line is asked for.
        return {ZV_ERR_INVALID_CMD, true};
    }
}

// Reads cmdType and cmd from the request after the handler has run, so the request must still be
// valid at that point.
void exitLine(const ZV_LIB_CMD_PARAM_T *r, U32 st) {
    DebugLog("%s Exit: cmdType = 0x%X, cmd = 0x%X, retVal = 0x%X", kEntry, r->cmdType, r->cmd, st);
}

U32 systemRequest(ZV_LIB_CMD_PARAM_T *r) {
    // Leaves before the exit line, and reports 0 whatever ExitLib did, as its outcome is not
    // looked at.
    if (r->cmd == ZV_EXIT_LIB) {
        ExitLib();
        return 0;
    }
    bool known = true;
    const U32 st = systemCommand(r, known);
    if (known)
        exitLine(r, st);
    return st;
}

// Brackets one controller command with the lock: refuse what needs no lock, acquire, dispatch,
// release, log. Once the mutex is held there is no return before the release, and new code must
// keep it that way or the controller stays locked for later requests.
U32 controllerRequest(ZV_LIB_CMD_PARAM_T *r) {
    if (IsCtrlIT(r->ctrlId) && (r->cmdType == ZV_LD_CMD_TYPE || r->cmdType == ZV_CONFIG_CMD_TYPE))
        return ZV_ERR_IT_FIRMWARE;
    // The lookup is repeated after ValidateInput because the pointer is needed for the lock. Here
    // a null result gives ZV_ERR_LIB_NOT_INITIALIZED, while the earlier check answers
    // ZV_ERR_INVALID_CTRL.
    CZVCtrl *ctrl = GetCtrl(r->ctrlId);
    if (!ctrl)
        return ZV_ERR_LIB_NOT_INITIALIZED;
    DebugLog("%s: pCtrl->iocState 0x%x\n", kEntry, ctrl->iocState);
    DebugLog("%s: Trying to get ctrl Mutex\n", kEntry);
    U32 st = ZVAcquireMutex(&ctrl->m_mutex);
    // Without the lock nothing is dispatched and nothing is released; the mutex status itself
    // becomes the request's status.
    if (st != 0) {
        DebugLog("%s: ZVAcquireMutex Failed %d\n", kEntry, static_cast<int>(st));
        return st;
    }
    DebugLog("%s: Ctrl Mutex Acquired\n", kEntry);
    Outcome out{ZV_ERR_INVALID_CMD, false};
    try {
        // A read made inside the request that failed and that nothing
        // answered for fails it.
        const LibraryReads::Request reads;
        out = dispatch(r);
        // A handler may return 0 although a read it made failed. result() then yields the failure
        // in place of the handler's status, and only the status changes: exitLine stays as the
        // dispatcher set it.
        if (const U32 failed = reads.result(out.status); failed != out.status) {
            DebugLog("%s: a read inside the request failed with 0x%x\n", kEntry, failed);
            out.status = failed;
        }
    } catch (...) {
        DebugLog("%s: Global Catch Hit!!! ctrlId 0x%X, cmdType 0x%X, cmd 0x%X \n", kEntry, r->ctrlId, r->cmdType,
                 r->cmd);
        // Swallowing the exception here is what lets control reach the release below. The outer
        // guard in ProcessLibCommandIR3 would also catch it, but only after the release had been
        // skipped.
        out = {ZV_ERR_INVALID_CMD, false};
    }
    // `reads` went out of scope with the try block, so its lifetime ends while the mutex is still
    // held. The release's own status never replaces that of the request.
    const U32 rel = ZVReleaseMutex(&ctrl->m_mutex);
    if (rel != 0 && !out.exitLine)
        DebugLog("%s: ZVReleaseMutex Failed %d\n", kEntry, static_cast<int>(rel));
    if (out.exitLine)
        exitLine(r, out.status);
    return out.status;
}

} // namespace
} // namespace parvelir

using namespace parvelir;

// Passes a request through four gates in order: non-null, library initialised, controller valid,
// then system or controller path. The initDone test has to come before ValidateInput, which
// already looks the controller up.
U32 ProcessLibCommandIR3(ZV_LIB_CMD_PARAM_T *request) {
    if (!request)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    try {
        if (!gZVSystemIR.initDone) {
            // Before initialisation just two system commands get through: the one that initialises
            // the library and the one that asks for its version. Such a request also gets no entry
            // line.
            const bool allowed = request->cmdType == ZV_SYSTEM_CMD_TYPE &&
                                 (request->cmd == ZV_INIT_LIB || request->cmd == ZV_GET_LIB_VER);
            if (!allowed)
                return ZV_ERR_LIB_NOT_INITIALIZED;
        } else {
            DebugLog("%s Entry: cmdType = 0x%X, cmd = 0x%X\n", "ProcessLibCommandIR3", request->cmdType, request->cmd);
        }
        const U32 st = ValidateInput(request);
        if (st != 0)
            return st;
        if (request->cmdType == ZV_SYSTEM_CMD_TYPE)
            return systemRequest(request);
        return controllerRequest(request);
    } catch (...) {
        // Covers the gates and the system commands; exceptions thrown by a controller's handler
        // are already dealt with under the lock in controllerRequest.
        DebugLog("%s: Global Catch Hit!!! ctrlId 0x%X, cmdType 0x%X, cmd 0x%X \n", "ProcessLibCommandIR3",
                 request->ctrlId, request->cmdType, request->cmd);
        return ZV_ERR_INVALID_CMD;
    }
}
