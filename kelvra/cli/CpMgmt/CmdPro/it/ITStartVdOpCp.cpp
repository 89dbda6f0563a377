/*
 * Starts or stops a consistency check on the chosen volumes of a controller. Both commands run
 * through runCc, and its start flag picks the request and the texts. Volumes are handled one after
 * another, and a failure on one does not keep the others from being tried.
 */
#include "ITStartVdOpCp.h"

#include <cstdio>
#include <cstring>

#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

ITStartVdOpCp *ITStartVdOpCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITStartVdOpCp() : nullptr;
}

ArrayList<unsigned short> *ITStartVdOpCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_START_VD_OPERATION); }

int ITStartVdOpCp::runCc(CpController *cpController, ParsedObject *parsedObject, bool start) {
    const char *name = start ? "ITStartVdOpCp::process" : "ITStopVdOpCp::process";
    DEBUG_LOG(INFO, "Entering %s", name);
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    if (attrs.count(TOKEN_CC) == 0)
        return handleOuput(-1, "Unsupported command");
    TZ_CTRL_INFO info;
    // The helper is given this object for its answer, so only the code is returned here;
    // selectVolumes hands its own back through answer.
    if (!ctrlHoldsVolumes(*this, ctrlType, ctrlId, info))
        return -1;
    ArrayList<unsigned short> lds(4);
    int answer = 0;
    if (!selectVolumes(*this, cpController, cmd, lds, answer))
        return answer;
    // Rows already present before the loop count as a failure, so the success text is not given
    // even if every request below succeeds.
    int overall = arrStat.Empty() ? 0 : -1;
    for (U16 i = 0; i < lds.getCount(); ++i) {
        const U8 target = static_cast<U8>(lds.get(i));
        TZ_LD_INFO ld;
        int st = getLdInfo(ctrlType, ctrlId, target, &ld);
        if (st != 0) {
            overall = st;
            continue;
        }
        char row[64];
        std::snprintf(row, sizeof row, "/c%d/v%d", MWCliRootCp::getctrlId(), target);
        // The request carries the sequence number just read for this volume, so the information
        // must be read first.
        const U16 seq = ld.ldConfig.properties.ldRef.seqNum;
        st = start ? startCCOnVD(ctrlType, ctrlId, target, seq) : stopCCOnVD(ctrlType, ctrlId, target, seq);
        if (st != 0)
            overall = st;
        buildDrvCmdStatus(row, st == 0 ? "-" : start ? "Start CC failed" : "Stop CC failed", st);
    }
    DEBUG_LOG(INFO, "Exiting %s retCode=%d", name, overall);
    // The latest failure gives the status: results 0, 3, 0 answer 3.
    return handleOuput(overall, overall != 0 ? "" : start ? "Start CC Operation Success" : "Stop CC Operation Success");
}
