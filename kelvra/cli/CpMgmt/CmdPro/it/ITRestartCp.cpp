/*
 * Resets one controller and reports the outcome. process looks up the controller type and id
 * behind cpController and passes the id to ResetController, which sends the reset and reports a
 * failure itself. Only when the status is 0 does process build a result row with formOpStat and
 * give the success message.
 */
#include "ITRestartCp.h"

#include <cstring>

#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvCpIds.h"

ITRestartCp *ITRestartCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITRestartCp() : nullptr;
}

ArrayList<unsigned short> *ITRestartCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_CTRL_RESTART);
    return list;
}

void ITRestartCp::formOpStat(U8 displayId, U32 count, json::Object &row) {
    row["Ctrl"] = json::Number(displayId);
    row["Property"] = json::String("Adapter Restart");
    row["Value"] = json::Number(count);
}

int ITRestartCp::ResetController(CpController *cpController, ParsedObject *, U32 ctrlId) {
    int ctrlType = 0;
    U32 id = 0;
    // Only the controller type is taken from this lookup; the reset goes to the ctrlId the caller
    // passed in, and id is dropped.
    if (!ITUtils::ctrlOf(cpController, ctrlType, id))
        return handleOuput(-1, "Reset Controller failed\n");
    const int st = ITUtils::zvResetCtrl(ctrlType, ctrlId);
    if (st != 0)
        handleOuput(st, "Reset Controller failed\n");
    return st;
}

int ITRestartCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ITRestartCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    if (!ITUtils::ctrlOf(cpController, ctrlType, ctrlId))
        return handleOuput(-1, "Reset Controller failed\n");
    const int st = ResetController(cpController, parsedObject, ctrlId);
    DEBUG_LOG(3, "Exiting ITRestartCp::process retCode=%d", st);
    // ResetController has already called handleOuput for this failure, so only the status is
    // passed on.
    if (st != 0)
        return st;
    json::Object row;
    formOpStat(getctrlId(), 0, row);
    // Rows left in arrStat are dropped first, so the restart row is the only one reported.
    arrStat.Clear();
    arrStat.Insert(row);
    SplFlag = true;
    return handleOuput(0, "Reset Controller successful");
}
