#include "ITForeignCp.h"

#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVdReport.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

ITForeignCp::ITForeignCp() : fcCount(0), isAll(false) { std::memset(&frnGuid, 0, sizeof frnGuid); }

ITForeignCp *ITForeignCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITForeignCp() : nullptr;
}

ArrayList<unsigned short> *ITForeignCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_FOREIGN); }

int ITForeignCp::returnStatus(int retCode, const std::string &opStat) {
    std::string desc = opStat;
    if (retCode != 0) {
        const std::string lib = getZVErrorString(retCode);
        if (!lib.empty())
            desc = lib;
        else if (desc.empty())
            desc = "Operation on foreign configuration failed";
    } else if (desc.empty()) {
        desc = "Operation on foreign configuration Succeeded";
    }
    setError(retCode, desc);
    return retCode;
}

int ITForeignCp::process_show(int ctrlType, U32 ctrlId) {
    const int st = ITUtils::readForeignConfig(ctrlType, ctrlId, objObj, ZV_READ_FOREIGN_CONFIG, isAll);
    return st != 0 ? returnStatus(st, "Foreign show failed") : returnStatus(0, "");
}

int ITForeignCp::process_importPreview(int ctrlType, U32 ctrlId) {
    const int st = ITUtils::readForeignConfig(ctrlType, ctrlId, objObj, ZV_READ_CONFIG_AFTER_IMPORT, false);
    return st != 0 ? returnStatus(st, "Foreign preview failed") : returnStatus(0, "");
}

int ITForeignCp::process_del(int ctrlType, U32 ctrlId) {
    // The scan's count is the library's: hold it to the list it fills.
    const U32 n = frnGuid.count < 8 ? frnGuid.count : 8;
    for (U32 i = 0; i < n; ++i) {
        const int st = clearForeignCfg(ctrlType, ctrlId, static_cast<U8>(i));
        if (st != 0)
            return returnStatus(st, "Foreign delete failed");
    }
    return 0;
}

int ITForeignCp::process_import(int ctrlType, U32 ctrlId) {
    const U32 n = frnGuid.count < 8 ? frnGuid.count : 8;
    for (U32 i = 0; i < n; ++i) {
        const int st = importForeignCfg(ctrlType, ctrlId, static_cast<U8>(i));
        if (st != 0)
            return returnStatus(st, "Foreign import failed");
    }
    return 0;
}

int ITForeignCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITForeignCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    TZ_CTRL_INFO info;
    if (!ctrlHoldsVolumes(*this, ctrlType, ctrlId, info))
        return -1;
    int st = getForeignCfgCount(ctrlType, ctrlId, fcCount, &frnGuid);
    if (st != 0)
        return returnStatus(st, "");
    if (fcCount == 0)
        return returnStatus(0, "Couldn't find any foreign Configuration");
    isAll = attrs.count(TOKEN_ALL) > 0;
    int rc = 0;
    if (attrs.count(TOKEN_SHOW) > 0)
        rc = process_show(ctrlType, ctrlId);
    else if (attrs.count(TOKEN_DEL) > 0 || attrs.count(TOKEN_DELETE) > 0) // both spellings delete
        rc = process_del(ctrlType, ctrlId);
    else if (attrs.count(TOKEN_PREVIEW) > 0)
        rc = process_importPreview(ctrlType, ctrlId);
    else if (attrs.count(TOKEN_IMPORT) > 0)
        rc = process_import(ctrlType, ctrlId);
    DEBUG_LOG(INFO, "Exiting ITForeignCp::process retCode=%d", rc);
    return rc == 0 ? returnStatus(0, "") : rc;
}
