#include "ITEraseCp.h"

#include <cstring>

#include "CmdObject.h"
#include "CtMesg.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "MessageIds.h"

ITEraseCp *ITEraseCp::create(unsigned short controllerType) { return controllerType == 15 ? new ITEraseCp() : nullptr; }

ArrayList<unsigned short> *ITEraseCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_CTRL_ERASE);
    return list;
}

int ITEraseCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ITEraseCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ITUtils::ctrlOf(cpController, ctrlType, ctrlId) || !ParvelItDp::getInstance(static_cast<U32>(ctrlType)))
        return handleOuput(-1, "Failed to get Parvel data provider");
    // An IR controller (its library's type 16) has no erase processor.
    if (ctrlType == 16)
        return handleOuput(-1, "Un-supported command");
    if (!cmd || !cmd->getAttributeList())
        return handleOuput(-1, "Unsupported erase option");
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (kv.count(TOKEN_PERCONFPAGE) == 0)
        return handleOuput(-1, "Unsupported erase option");
    const U8 region = kv.count(TOKEN_NVSRAM) > 0 ? 1 : kv.count(TOKEN_FWBACKUP) > 0 ? 2 : 3;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_CLEAR_CTRL_FLASH;
    req.ctrlId = ctrlId;
    req.cmdParam_1b[0] = region;
    req.reserved1 = 2;
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Erasing.Please wait...\n");
    const U32 st = ITUtils::sendRequest(ctrlType, req);
    DEBUG_LOG(3, "Exiting ITEraseCp::process region=%d status=0x%x", region, st);
    if (st != 0) {
        handleOuput(static_cast<int>(st), "Erase operation Failed");
        return -1;
    }
    return handleOuput(0, region == 1   ? "NVSRAM Erase Successful"
                          : region == 2 ? "FWBACKUP Erase Successful"
                                        : "PERCONFPAGE Erase Successful. Please reset the controller for the changes "
                                          "to take effect.");
}
