#include "LdErrorcounters.h"

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdLookup.h"
#include "json/elements.h"

namespace {

using vdcmd::cliText;

const char *const kOperation = "Reset LD rebuild error counter";
const char *const kFailed = "Failed to Reset LD rebuild error counter.";

} // namespace

ldErrorcounters *ldErrorcounters::create(unsigned short t) { return t == 7 ? new ldErrorcounters(t) : nullptr; }

ArrayList<unsigned short> *ldErrorcounters::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(115);
    return list;
}

void ldErrorcounters::crtDtldStatus(unsigned char ctrl, int code, const std::string &text, json::Object &row) {
    row["Ctrl"] = json::Number(ctrl);
    row["Status"] = json::String(code == 0 ? "Success" : "Failed");
    if (code != 0) {
        row["ErrCd"] = json::Number(code);
        row["ErrMsg"] = json::String(text);
    } else {
        row["Description"] = json::String(text);
    }
}

int ldErrorcounters::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ldErrorcounters::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const U8 ctrl = getctrlId();
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, "Failed to get RAID Manager Instance.");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, cliText(45));
        return -1;
    }
    U8 supported = 0;
    adp->isLdRbldErrCounterSupported(&supported);
    if (!supported) {
        handleOuput(-1, "LD Rebuild Errorcounter reset is not supported");
        return -1;
    }
    U16 vdCount = 0;
    int status = rm->getVdCount(&vdCount);
    if (status != 0) {
        std::string t = getfwerrordescription(status);
        handleOuput(-1, t.empty() ? "Reset LD counters failed" : t);
        return -1;
    }
    U32 count = kv.count(TOKEN_OBJ_VD);
    const bool all = count > 0 && kv.get(TOKEN_OBJ_VD, 0)->getIntValue() == TOKEN_OBJ_ALL;
    if (all)
        count = vdCount;
    const std::string vdTerm = gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ : "VD";
    if (all && vdCount == 0) {
        handleOuput(0, "No " + vdTerm + "s have been configured");
        return 0;
    }
    VdList *vds = vdcmd::sortedVdList(rm);
    if (!vds) {
        handleOuput(-1, cliText(46));
        return -1;
    }
    DEBUG_LOG(4, "Sorting Vd list");
    bool failed = false;
    status = 0;
    for (U32 i = 0; i < count; ++i) {
        unsigned number;
        if (all) {
            number = vds->getCount() ? vdcmd::displayIdOf(vds->get(0)) : 0xFF;
        } else {
            number = static_cast<unsigned>(kv.get(TOKEN_OBJ_VD, i)->getIntValue()) & 0xFF;
            if (!rm->isTargetIdValid(static_cast<U8>(number), false)) {
                json::Object row;
                crtDtldStatusForLdOp(static_cast<U8>(number), "", -1, cliText(30), row, true, false);
                arrStat.Insert(row);
                failed = true;
                continue;
            }
        }
        VirtualDisk *vd = vdcmd::vdByTarget(vds, number);
        if (!vd)
            continue;
        status = vd->clearLdCounters(all, 0);
        DEBUG_LOG(4, "ldErrorcounters::process retCode:%d", status);
        if (all) {
            std::string desc = status == 0 ? "Reset LD rebuild error counter success." : getfwerrordescription(status);
            if (desc.empty())
                desc = kFailed;
            json::Object row;
            crtDtldStatus(ctrl, status, desc, row);
            arrStat.Insert(row);
            return handleOuput(status, desc);
        }
        json::Object row;
        if (status == 0) {
            crtDtldStatusForLdOp(static_cast<U8>(number), kOperation, 0, "", row, true, false);
        } else {
            std::string t = getfwerrordescription(status);
            crtDtldStatusForLdOp(static_cast<U8>(number), kOperation, status, t.empty() ? kFailed : t, row, true,
                                 false);
            failed = true;
        }
        arrStat.Insert(row);
    }
    handleOuput(failed ? 1 : 0, "");
    return status;
}
