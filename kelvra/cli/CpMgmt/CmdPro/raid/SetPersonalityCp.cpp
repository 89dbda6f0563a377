#include "SetPersonalityCp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "TzStructs.h"

namespace {
const U16 kModeJbod = 6;
const U16 kModeNone = 0;
const int kRebootRequired = 116;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Writes one option into the record; false for a token that is no option.
bool applyOption(U16 token, const std::string &value, int oem, TZ_AUTO_CFG_PARAMETER &p, std::string &method) {
    bool on = value == "ON";
    TZ_CFG_EPD_PARAMS &e = p.EPDParams;
    switch (token) {
    case TOKEN_LOW_LATENCY:
        method = "Low Latency";
        e.lowLatencyOptions = value == "LOW" ? 1 : 0;
        return true;
    case TOKEN_SESMGMT:
        method = "SES Management";
        p.disableSESManagement = on ? 0 : 1;
        return true;
    case TOKEN_SECURE_SED:
        method = oem == 2 ? "Auto Secure JBOD SED" : "Secure SED";
        p.autoSecureSED = on ? 1 : 0;
        return true;
    case TOKEN_MULTI_INIT:
        method = "Multi Init";
        e.multiInitSupport = on ? 1 : 0;
        return true;
    case TOKEN_MULTIPATH:
        method = "Multipath";
        e.exposeMultipath = on ? 1 : 0;
        return true;
    case TOKEN_AUTOPINNEDCACHEDISCARD:
        method = "Discard PinnedCache ";
        e.pinnedCacheDiscardTimerOptions = static_cast<U16>(std::atoi(value.c_str())) & 0x3;
        return true;
    case TOKEN_FAILPDONREADME:
        method = "Fail Pd On Read Error";
        e.failPDOnReadME = on ? 1 : 0;
        return true;
    default:
        return false;
    }
}
} // namespace

SetPersonalityCp *SetPersonalityCp::create(unsigned short controllerType) {
    static ArrayList<unsigned short> types(2);
    if (types.getCount() == 0)
        types.add(7);
    for (U16 k = 0; k < types.getCount(); ++k)
        if (types.get(k) == controllerType)
            return new SetPersonalityCp(controllerType);
    return nullptr;
}

ArrayList<unsigned short> *SetPersonalityCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_SET_PERSONALITY);
    return ids;
}

void SetPersonalityCp::formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                                  json::Object &objStat) {
    objStat.Clear();
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["Method"] = json::String(key);
    if (retCode == 0) {
        objStat["Result"] = json::String(msg);
        return;
    }
    // Before the first write, a failure rests on a read that failed.
    failedReads().refuse();
    objStat["Result"] = json::String("-");
    objStat["ErrMsg"] = json::String(msg);
    objStat["ErrCd"] = json::Number(retCode);
}

// After a failed read of the new mode's parameters the command ends with
// that row: the record no longer holds the parameters in force.
int SetPersonalityCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SetPersonalityCp::process");
    Controller *controller = cpControllerPtr->getController();
    U8 ctrlId = controller->getControllerId()->getDisplayId();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    RaidManager *rm = RaidManager::getInstance(controller);
    if (rm == nullptr) {
        handleOuput(-1, "Failed to get RAID Manager Instance.");
        return -1;
    }
    Adapter *adapter = nullptr;
    if (rm->getAdapter(&adapter) != 0 || adapter == nullptr) {
        handleOuput(-1, "Failed to communicate with the adapter.");
        return -1;
    }
    int oem = 0;
    adapter->getOem(&oem);

    json::Array rows;
    json::Object row;
    bool partial = false;
    TZ_AUTO_CFG_PARAMETER record;
    int code = adapter->getAutoConfigParam(&record, false, 0, false);
    if (code != 0) {
        formOpStat(ctrlId, code, "Personality Options", getfwerrordescription(code), row);
        arrStat.Insert(row);
        handleOuput(1, "");
        return code;
    }
    bool immediate = attrs.count(TOKEN_IMMEDIATE) > 0;
    if (immediate && record.cannotExecuteOnce == 0) {
        handleOuput(-1, "Option Immediate is not supported in this behavior mode.");
        return -1;
    }
    KeyValue *behaviour = attrs.get(TOKEN_BEHAVIOR, 0);
    if (behaviour != nullptr && !behaviour->getValue().empty()) {
        std::string text = upper(behaviour->getValue());
        U16 mode = text == "JBOD" ? kModeJbod : kModeNone;
        int st = 0;
        if (mode != record.autoCfgOption)
            st = adapter->getAutoConfigParam(&record, false, static_cast<U8>(mode), false);
        if (st != 0) {
            formOpStat(ctrlId, st, "Behavior Mode", getfwerrordescription(st), row);
            arrStat.Insert(row);
            handleOuput(1, "");
            return st;
        }
        record.autoCfgOption = mode;
        formOpStat(ctrlId, 0, "Behavior Mode", text, row);
        rows.Insert(row);
    }
    for (U32 i = 0; i < attrs.count(); ++i) {
        KeyValue *kv = attrs.get(i);
        std::string method;
        std::string value = kv != nullptr ? upper(kv->getValue()) : "";
        if (kv == nullptr || !applyOption(kv->getKey(), value, oem, record, method))
            continue;
        formOpStat(ctrlId, 0, method, value, row);
        rows.Insert(row);
    }
    code = adapter->setAutoConfigParam(&record, immediate);
    if (code != 0) {
        std::string text = getfwerrordescription(code);
        if (text.empty())
            text = "Set personality property failed";
        if (code == kRebootRequired)
            code = 0;
        else
            partial = true;
        handleOuput(partial ? 1 : 0, text);
        return code;
    }
    if (!rows.Empty())
        objObj["Controller Properties"] = rows;
    handleOuput(0, "Set personality property success");
    return 0;
}
