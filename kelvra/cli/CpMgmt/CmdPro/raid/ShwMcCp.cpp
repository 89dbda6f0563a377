#include "ShwMcCp.h"

#include <cstring>

#include "AdapterData.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvCpIds.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "TzDcmd.h"
#include "json/elements.h"

ShwMcCp::ShwMcCp(unsigned short) : adpPtr(nullptr) { std::memset(&tzBbuStatus_, 0, sizeof tzBbuStatus_); }

ShwMcCp *ShwMcCp::create(unsigned short ctrlType) { return new ShwMcCp(ctrlType); }

ArrayList<unsigned short> *ShwMcCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_MCINFO);
    return ids;
}

void ShwMcCp::formOpStat(const std::string &valStr, json::Object &objStat) {
    objStat["Property"] = json::String("State");
    objStat["Value"] = json::String(valStr);
}

int ShwMcCp::process(CpController *cpControllerPtr, ParsedObject *) {
    DEBUG_LOG(3, "Entering ShwMcCp::process");
    json::Array rows;
    json::Object row;
    if (!runOptions().isOEMqarn) {
        handleOuput(-1, "Unsupported Command");
        return -1;
    }
    rmPtr_ = RaidManager::getInstance(cpControllerPtr->getController());
    if (rmPtr_ == nullptr) {
        handleOuput(-1, "Memory allocation failed");
        return -1;
    }
    rmPtr_->initialize();
    adpPtr = nullptr;
    int code = rmPtr_->getAdapter(&adpPtr);
    if (code != 0 || adpPtr == nullptr) {
        code = code != 0 ? code : -1;
        handleOuput(code, "Failed to Communicate with the Controller");
        return code;
    }
    if (!adpPtr->isBatteryHWPresent()) {
        handleOuput(-1, "Unsupported command as energy pack hardware is not present");
        return -1;
    }
    std::memset(&tzBbuStatus_, 0, sizeof tzBbuStatus_);
    DcmdZfiDpParams req(TZ_DCMD_BBU_GET_STATUS, 0, 0, 0, &tzBbuStatus_, 0, 0, 0);
    code = cpControllerPtr->getController()->execute(&req);
    if (code != 0) {
        handleOuput(code, "Battery is absent!");
        return code;
    }
    // The first rule that holds names the state.
    static const struct {
        unsigned bit;
        const char *text;
    } kRules[] = {{0, "Missing"}, {3, "charging"},       {9, "Failed"},
                  {10, "Failed"}, {19, "Missing cable"}, {1, "Power Loss"}};
    const U32 fw = tzBbuStatus_.fwStatus.w;
    const char *state = "Optimal";
    for (const auto &r : kRules)
        if ((fw >> r.bit) & 1u) {
            state = r.text;
            break;
        }
    formOpStat(state, row);
    rows.Insert(row);
    objObj["Energy Pack Status"] = rows;
    handleOuput(0, "");
    return 0;
}
