#include "ITDrlocateCp.h"

#include <cstring>

#include "CmdObject.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"
#include "TolvStatus.h"

using namespace ITUtils;

int ITLocateBase::pdlocate(int ctrlType, U32 ctrlId, U16 devId, U16) {
    OprStr = operation_;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PD_CMD_TYPE;
    req.cmd = request_;
    req.ctrlId = ctrlId;
    req.pdRef.deviceId = devId;
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    DEBUG_LOG(EVERYTHING, "%s devId=%d retCode=%d", operation_, devId, st);
    return st;
}

int ITLocateBase::runLocate(CpController *cpController, ParsedObject *parsedObject) {
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    if (attrs.count(TOKEN_LOCATE) == 0)
        return handleOuput(-1, "Unsupported command");
    ArrayList<unsigned short> drives(4);
    const int rc = zvExtractDriveList(cpController, cmd, &drives);
    if (rc != 0 && drives.getCount() == 0)
        return refuseUnselected(*this, rc);
    int overall = arrStat.Empty() ? 0 : 255;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        const U16 devId = drives.get(i);
        // The answer fails with a drive whose reads failed; the next drive's
        // locate does not rest on them (the last drive's stay, and the
        // answer names them).
        const FailureMark own;
        const bool more = i + 1 < drives.getCount();
        TZ_PD_INFO pd;
        std::memset(&pd, 0, sizeof pd);
        int st = getPdInfo(ctrlType, ctrlId, devId, &pd, true);
        if (st != 0) {
            overall = statusByte(st);
            if (more) {
                own.answerFailed();
                own.answerSpoilt();
            }
            continue;
        }
        // A device whose type no INQUIRY gave (0x1F, an answer no device
        // gives) is not passed over as another kind of device: it is not a
        // drive that can be located.
        if (pd.scsiDevType == 0x1F) {
            overall = statusByte(ZV_ERR_DEVICE_NOT_FOUND);
            continue;
        }
        if (pd.scsiDevType != 0)
            continue;
        st = pdlocate(ctrlType, ctrlId, devId, pd.slotNumber);
        buildDrvCmdStatus(pdPath(pd.enclDeviceId, pd.slotNumber).c_str(), "-", st);
        if (st != 0) {
            if (more)
                own.answer();
            overall = statusByte(st);
        }
    }
    if (overall != 0)
        return handleOuput(overall, "");
    return handleOuput(0, success_);
}

ITDrlocateCp::ITDrlocateCp() : ITLocateBase("Start Drive Locate", ZV_START_LOCATE_PD, "Start Drive Locate Succeeded") {}

ITDrlocateCp *ITDrlocateCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITDrlocateCp() : nullptr;
}

ArrayList<unsigned short> *ITDrlocateCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_START_DRV_OPERATION);
    list->add(TOKEN_CPID_STOP_DRV_OPERATION);
    return list;
}

int ITDrlocateCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITDrlocateCp::process");
    const int st = runLocate(cpController, parsedObject);
    DEBUG_LOG(INFO, "Exiting ITDrlocateCp::process retCode=%d", st);
    return st;
}

ITStopDrCp::ITStopDrCp() : ITLocateBase("Stop Drive Locate", ZV_STOP_LOCATE_PD, "Stop Drive Locate Succeeded") {}

ITStopDrCp *ITStopDrCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITStopDrCp() : nullptr;
}

ArrayList<unsigned short> *ITStopDrCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_STOP_DRV_OPERATION); }

int ITStopDrCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITStopDrCp::process");
    const int st = runLocate(cpController, parsedObject);
    DEBUG_LOG(INFO, "Exiting ITStopDrCp::process retCode=%d", st);
    return st;
}
