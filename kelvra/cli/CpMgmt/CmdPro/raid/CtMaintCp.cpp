/*
 * Runs one-shot controller commands for a command-line tool: six maintenance operations and four
 * patrol-read actions. Each maintenance class supplies its texts through plan(), its controller
 * call through run() and an optional veto through refusal(), while CtMaintBase::process drives
 * them in one fixed order. The patrol-read classes differ only in kind_, on which
 * CtPrBase::process switches for each matching attribute. Both drivers obtain the adapter first,
 * build JSON rows, leave them in the inherited arrStat or objObj, and only then call handleOuput.
 * The status handed to handleOuput often differs from the one process returns, so the two must be
 * changed separately.
 */
#include "CtMaintCp.h"

#include <cstdio>
#include <cstring>

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "json/elements.h"

namespace {

// Status that SetFacDefaultsCp::run turns into 0, so that the reset counts as done and the plan's
// reboot text is shown.
const int kRebootRequired = 116;

// Gives an empty string when there is no Resource or no text, because building a std::string from
// a null pointer is undefined.
std::string message61() {
    Resource *r = Resource::getInstance();
    const char *m = r ? r->getCliMessage(61) : nullptr;
    return m ? m : "";
}

// Each call allocates a fresh list holding one id and hands out the raw pointer; nothing here
// keeps or frees it.
ArrayList<unsigned short> *idList(unsigned short id) {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(id);
    return list;
}

} // namespace

// ---- maintenance ---------------------------------------------------------

void CtMaintBase::formOpStat(U8 ctrl, int status, const std::string &text, json::Object &row) {
    // A success adds nothing unless the class asks for a row. The row then stays empty, and
    // process relies on that when it tests row.Empty().
    if (status == 0 && !successRow())
        return;
    row["Ctrl"] = json::Number(ctrl);
    row["Status"] = json::String(status != 0 ? "Failed" : "Success");
    row["Ctrl_Oper"] = json::String(text);
    if (status != 0)
        row["ErrCd"] = json::Number(status);
}

// Obtains manager and adapter, asks refusal(), then calls run() and turns its status into rows and
// a description. The return value is the raw status of run(), whatever was reported: a cache flush
// that ends with 5 puts 5 in ErrCd, reports 1 and returns 5.
int CtMaintBase::process(CpController *ctrl, ParsedObject *) {
    const Plan &p = plan();
    DEBUG_LOG(3, "Entering %s::process", p.className);
    const U8 ctrlNo = getctrlId();
    std::memset(msgStr, 0, sizeof msgStr);
    // A null controller ends in the same branch as a missing manager, so ctrl is not dereferenced
    // before this test.
    RaidManager *rm = ctrl ? RaidManager::getInstance(ctrl->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, p.noManager);
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        // A plan with a null noAdapter falls back to tool message 61; testing the pointer here
        // keeps a null from reaching handleOuput as its text.
        if (p.noAdapter) {
            handleOuput(-1, p.noAdapter);
        } else {
            std::snprintf(msgStr, sizeof msgStr, "%s", message61().c_str());
            handleOuput(-1, msgStr);
        }
        return -1;
    }
    // Asked before run(), since the operation cannot be taken back once sent. A refusal is
    // reported as 1 yet returned as 0.
    if (const char *why = refusal(adp)) {
        // Nothing is sent; the reason is the answer's description.
        handleOuput(1, why);
        return 0;
    }
    // Starts at 0 because FlashEraseCp::run is the one run() that writes it; the Restart and
    // ShutDown property rows therefore show 0.
    unsigned long long value = 0;
    int st = run(adp, value);
    DEBUG_LOG(4, "%s status=%d", p.operation, st);
    json::Array rows;
    json::Object row;
    bool failed = false;
    std::string description;
    if (st != 0) {
        formOpStat(ctrlNo, st, p.operation, row);
        rows.Insert(row);
        failed = true;
        // Only the restart plan sets this flag: its failure also carries the firmware's text for
        // the status, or a fixed sentence when that text is empty.
        if (p.statusAsReport) {
            description = getfwerrordescription(st);
            if (description.empty())
                description = "Failed to perform adapter restart.";
        }
    } else {
        description = p.successText ? p.successText : "";
        // The success text goes either into the row or into the description; clearing the
        // description keeps it from appearing twice.
        if (successRow()) {
            formOpStat(ctrlNo, 0, p.successText, row);
            description.clear();
        } else if (p.property) {
            row["Ctrl"] = json::Number(ctrlNo);
            row["Property"] = json::String(p.property);
            // The choice of number type hangs on the property's text, so this literal and the one
            // in FlashEraseCp::plan must stay identical. Otherwise the count would go through the
            // cast to long.
            if (std::strcmp(p.property, "Bad Block Count") == 0)
                row["Value"] = json::RealNumber(value, json::RealNumber::NoDecimal);
            else
                row["Value"] = json::Number(static_cast<long>(value));
        }
        // Cache flush and factory defaults have neither a success row nor a property, so they
        // arrive here with an empty row and answer with the description alone.
        if (!row.Empty()) {
            rows.Insert(row);
            SplFlag = true;
        }
    }
    // arrStat is left as it was when there is no row to show.
    if (!rows.Empty())
        arrStat = rows;
    // With statusAsReport the operation's own status is reported; the other plans reduce it to 1
    // for failure and 0 for success.
    handleOuput(p.statusAsReport ? st : (failed ? 1 : 0), description);
    DEBUG_LOG(3, "Exiting %s::process retCode=%d", p.className, st);
    return st;
}

// Defines the two static functions that are alike in all six classes. create() gives null for a
// controller type other than 7, so its caller must test the result.
#define KV_MAINT_COMMON(NAME, ID)                                                                                      \
    NAME *NAME::create(unsigned short t) { return t == 7 ? new NAME(t) : nullptr; }                                    \
    ArrayList<unsigned short> *NAME::getSupportedTokenId() { return idList(ID); }

KV_MAINT_COMMON(FlushCacheCp, 47)
KV_MAINT_COMMON(FlashEraseCp, 48)
KV_MAINT_COMMON(DownGradeCp, 52)
KV_MAINT_COMMON(RestartCp, 49)
KV_MAINT_COMMON(ShutDownCp, 54)
KV_MAINT_COMMON(SetFacDefaultsCp, 59)
#undef KV_MAINT_COMMON

const CtMaintBase::Plan &FlushCacheCp::plan() const {
    // The initialisers follow the order of the fields in Plan: manager text, adapter text,
    // operation, success text, property, statusAsReport, class name. Adjacent fields share a type,
    // so a swap would still compile.
    static const Plan p = {"Memory Allocation Failed.",
                           "Failed to communicate with the Controller.",
                           "Cache Flush",
                           "Controller and/or disk caches flushed successfully.",
                           nullptr,
                           false,
                           "FlushCacheCp"};
    return p;
}
int FlushCacheCp::run(Adapter *adp, unsigned long long &) { return adp->flushCache(); }
const char *FlushCacheCp::refusal(Adapter *) { return nullptr; }
bool FlushCacheCp::successRow() const { return false; }

const CtMaintBase::Plan &FlashEraseCp::plan() const {
    // The null second field selects message 61 when the adapter cannot be obtained.
    static const Plan p = {"Failed to get RAID Manager Instance.",
                           nullptr,
                           "Flash Erase",
                           "Flash Erase Completed. Please reboot the system.",
                           "Bad Block Count",
                           false,
                           "FlashEraseCp"};
    return p;
}
// The count is taken in a U64 of its own, as the adapter call wants a pointer to that type, and
// then copied. It is copied on failure too, but process reads it only after status 0.
int FlashEraseCp::run(Adapter *adp, unsigned long long &value) {
    U64 bad = 0;
    int st = adp->adpFlashErase(&bad, true, nullptr);
    value = bad;
    return st;
}
const char *FlashEraseCp::refusal(Adapter *adp) {
    return adp->isSupportNVCacheErase() ? nullptr : "Adapter does not support NV Cache Erase.";
}
bool FlashEraseCp::successRow() const { return false; }

const CtMaintBase::Plan &DownGradeCp::plan() const {
    // DownGradeCp is the one class whose successRow() is true, so this success text ends up in the
    // Ctrl_Oper column and not in the description.
    static const Plan p = {"Failed to get RAID Manager Instance.",
                           nullptr,
                           "Firmware Downgrade",
                           "Firmware Downgrade Completed. Please Shutdown the system and remove Memory Module to boot "
                           "into iTZ.",
                           nullptr,
                           false,
                           "DownGradeCp"};
    return p;
}
int DownGradeCp::run(Adapter *adp, unsigned long long &) { return adp->downgrade(); }
const char *DownGradeCp::refusal(Adapter *) { return nullptr; }
bool DownGradeCp::successRow() const { return true; }

const CtMaintBase::Plan &RestartCp::plan() const {
    static const Plan p = {"Failed to get RAID Manager Instance.",
                           "Failed to communicate with the adapter.",
                           "Restart",
                           "Controller Restart in progress, wait for few moments.",
                           "Adapter Restart",
                           true,
                           "RestartCp"};
    return p;
}
int RestartCp::run(Adapter *adp, unsigned long long &) { return adp->adpRestart(true); }
const char *RestartCp::refusal(Adapter *) { return nullptr; }
bool RestartCp::successRow() const { return false; }

const CtMaintBase::Plan &ShutDownCp::plan() const {
    static const Plan p = {"Failed to get RAID Manager Instance.",
                           "Failed to communicate with the adapter.",
                           "ShutDown",
                           "Adapter ShutDown Success",
                           "Adapter ShutDown",
                           false,
                           "ShutDownCp"};
    return p;
}
int ShutDownCp::run(Adapter *adp, unsigned long long &) { return adp->adpShutDown(true); }
const char *ShutDownCp::refusal(Adapter *) { return nullptr; }
bool ShutDownCp::successRow() const { return false; }

const CtMaintBase::Plan &SetFacDefaultsCp::plan() const {
    static const Plan p = {"Memory Allocation Failed",
                           "Failed to communicate with the Controller",
                           "SetFactoryDefaults",
                           "Please reboot for the system changes to take effect",
                           nullptr,
                           false,
                           "SetFacDefaultsCp"};
    return p;
}
// Status 116 becomes 0 here, before process sees it; left alone it would produce a Failed row with
// ErrCd 116. Other statuses pass unchanged.
int SetFacDefaultsCp::run(Adapter *adp, unsigned long long &) {
    int st = adp->setfactoryDefaults();
    return st == kRebootRequired ? 0 : st;
}
const char *SetFacDefaultsCp::refusal(Adapter *) { return nullptr; }
bool SetFacDefaultsCp::successRow() const { return false; }

// ---- patrol read -----------------------------------------------------------

void CtPrBase::formOpStat(U8 ctrl, int status, const std::string &method, const std::string &text, json::Object &row) {
    // The text lands in ErrMsg on failure and in Result on success. For a failed start or stop
    // Result holds "-", for a failed pause or resume it holds "Failed".
    row["Ctrl"] = json::Number(ctrl);
    row["Method"] = json::String(method);
    if (status != 0) {
        row["Result"] = json::String(kind_ == Start || kind_ == Stop ? "-" : "Failed");
        row["ErrMsg"] = json::String(text);
        row["ErrCd"] = json::Number(status);
    } else {
        row["Result"] = json::String(text);
    }
}

// Sends one request for each TOKEN_PATROLREAD attribute, so a repeated attribute sends it again.
// The status returned is that of the last one, while the reported status is 1 as soon as one row
// went to the failures.
int CtPrBase::process(CpController *ctrl, ParsedObject *parsedObject) {
    // Both tables are indexed by kind_ and must keep the order of the Kind enumerators.
    static const char *const methods[] = {"Start PatrolRead", "Stop PatrolRead", "Pause PatrolRead",
                                          "Resume PatrolRead"};
    static const char *const classes[] = {"StrtCtrP", "StopCtrP", "SusCtrP", "ResCtrP"};
    const std::string method = methods[kind_];
    DEBUG_LOG(3, "Entering %s::process", classes[kind_]);
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    const U8 ctrlNo = getctrlId();
    // The manager is fetched only if the command object is valid as well, so the later use of cmd
    // needs no test of its own.
    RaidManager *rm = ctrl && cmd ? RaidManager::getInstance(ctrl->getController()) : nullptr;
    Adapter *adp = nullptr;
    int st = -1;
    if (rm) {
        rm->initialize();
        st = rm->getAdapter(&adp);
    }
    // A zero status with a null adapter is turned into -1, so that this exit cannot look like
    // success.
    if (st != 0 || !adp) {
        // Without the controller nothing can be sent, for any of the four.
        st = st != 0 ? st : -1;
        std::snprintf(msgStr, sizeof msgStr, "%s", message61().c_str());
        handleOuput(st, msgStr);
        return st;
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    json::Array failures, successes;
    bool failed = false;
    st = 0;
    for (U32 i = 0; i < kv.count(); ++i) {
        if (kv.get(i)->getKey() != TOKEN_PATROLREAD)
            continue;
        json::Object row;
        std::string text;
        bool toFailures = false;
        switch (kind_) {
        case Start:
            st = adp->startPr();
            text = st == 0 ? "Success" : getfwerrordescription(st);
            if (text.empty())
                text = "startPr failed";
            toFailures = st != 0;
            break;
        case Stop: {
            // A state that cannot be read is taken as running: the stop is
            // sent and its own answer tells.
            const FailureMark state;
            const bool stopped = adp->getPrState() == 0;
            state.answer();
            // Nothing is sent when patrol read is already idle. The row is listed among the
            // failures with status 0, so it has a Result but no ErrCd; the report says 1 and the
            // return value is 0.
            if (stopped) {
                st = 0;
                text = "Patrol Read not in progress";
                toFailures = true;
                break;
            }
            st = adp->stopPr();
            text = st == 0 ? "Success" : "stopPr failed";
            toFailures = st != 0;
            break;
        }
        case Pause:
        case Resume: {
            bool supported = false;
            int cst = adp->isSuspendResumeBGOpsSupported(supported);
            if (cst != 0)
                return cst;
            if (!supported) {
                // An unsupported pause is an error: its row shows Failed with ErrCd -1. An
                // unsupported resume keeps status 0 and shows "Not Supported" as its Result. Both
                // rows are listed as failures.
                st = kind_ == Pause ? -1 : 0;
                text = "Not Supported";
                toFailures = true;
                break;
            }
            st = kind_ == Pause ? adp->suspendPr() : adp->resumePr();
            // An empty firmware text is replaced by "-", so ErrMsg is not left blank.
            text = st == 0 ? "Success" : getfwerrordescription(st);
            if (text.empty())
                text = "-";
            toFailures = st != 0;
            break;
        }
        }
        formOpStat(ctrlNo, st, method, text, row);
        if (toFailures) {
            failures.Insert(row);
            failed = true;
        } else {
            successes.Insert(row);
        }
    }
    arrStat = failures;
    if (!successes.Empty())
        objObj["Controller Properties"] = successes;
    handleOuput(failed ? 1 : 0, "");
    DEBUG_LOG(3, "Exiting %s::process retCode=%d", classes[kind_], st);
    return st;
}

StrtCtrP *StrtCtrP::create(unsigned short t) { return t == 7 ? new StrtCtrP(t) : nullptr; }
ArrayList<unsigned short> *StrtCtrP::getSupportedTokenId() { return idList(10); }
StopCtrP *StopCtrP::create(unsigned short t) { return t == 7 ? new StopCtrP(t) : nullptr; }
ArrayList<unsigned short> *StopCtrP::getSupportedTokenId() { return idList(8); }
SusCtrP *SusCtrP::create(unsigned short t) { return new SusCtrP(t); }
ArrayList<unsigned short> *SusCtrP::getSupportedTokenId() { return idList(9); }
ResCtrP *ResCtrP::create(unsigned short t) { return t == 7 ? new ResCtrP(t) : nullptr; }
ArrayList<unsigned short> *ResCtrP::getSupportedTokenId() { return idList(6); }
