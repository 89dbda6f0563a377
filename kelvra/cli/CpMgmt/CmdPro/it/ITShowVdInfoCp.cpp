/*
 * Shows the volumes an address selects, either as table rows or as detailed reports. process turns
 * down options it does not serve, checks that the controller holds volumes, and lets selectVolumes
 * fill the id list. For each id it reads the volume information and hands it to zvLdInfoDetail
 * when "all" is given, otherwise to zvGetLdInfo. Results collect in objObj and arrObjObj, with a
 * status row per volume reported on.
 */
#include "ITShowVdInfoCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVdReport.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

ITShowVdInfoCp *ITShowVdInfoCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITShowVdInfoCp() : nullptr;
}

ArrayList<unsigned short> *ITShowVdInfoCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_SHOW_VD_INFO); }

int ITShowVdInfoCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITShowVdInfoCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const bool VdShowAll = attrs.count(TOKEN_ALL) > 0;
    const KeyValue *first = attrs.get(TOKEN_OBJ_VD, 0);
    // Looks at the first volume key only. It matters at the end, where finding no volume is an
    // error unless all were asked for.
    const bool allVds = first != nullptr && std::atoi(first->getValue().c_str()) == TOKEN_OBJ_ALL;
    // One of these attributes is enough to turn the command down, before the controller is read.
    for (U16 refused : {TOKEN_EXPANSION, TOKEN_UNMAP, TOKEN_INIT, TOKEN_INITIALIZATION, TOKEN_CC, TOKEN_ERASE,
                        TOKEN_MIGRATE, TOKEN_BGI, TOKEN_AUTOBGI, TOKEN_BBMT})
        if (attrs.count(refused) > 0)
            return handleOuput(-1, "Unsupported command");
    TZ_CTRL_INFO info;
    if (!ctrlHoldsVolumes(*this, ctrlType, ctrlId, info))
        return -1;
    ArrayList<unsigned short> lds(4);
    int answer = 0;
    if (!selectVolumes(*this, cpController, cmd, lds, answer))
        return answer;
    // Rows already in arrStat after the selection make the result -1, even when the volumes that
    // were found are shown without error.
    int overallStat = arrStat.Empty() ? 0 : -1;
    for (U16 i = 0; i < lds.getCount(); ++i) {
        const U8 target = static_cast<U8>(lds.get(i));
        TZ_LD_INFO ld;
        std::memset(&ld, 0, sizeof ld);
        int st = getLdInfo(ctrlType, ctrlId, target, &ld);
        if (st != 0) {
            // The loop goes on with the next volume, and a later failure replaces this status:
            // with 5, 0, 7 the command returns 7, with 5, 0 it returns 5.
            overallStat = st;
            continue;
        }
        char row[64];
        std::snprintf(row, sizeof row, "/c%d/v%d", getctrlId(), target);
        if (VdShowAll) {
            st = zvLdInfoDetail(ctrlType, ctrlId, ld, row, objObj);
        } else {
            json::Object vd;
            st = zvGetLdInfo(ctrlType, ctrlId, ld, vd);
            arrObjObj.Insert(vd);
            if (i + 1 == lds.getCount()) {
                objObj["Virtual Drives"] = arrObjObj;
                objObj["Legacy Message"] = json::String(getLdLegends());
            }
        }
        buildVdCmdStatus(row, "-", st);
        if (st != 0)
            overallStat = st;
    }
    // An empty selection is success for "all", since a controller may have no volumes, but -1 when
    // a volume was named.
    if (lds.getCount() == 0)
        return handleOuput(allVds ? 0 : -1, "No VD found!");
    DEBUG_LOG(INFO, "Exiting ITShowVdInfoCp::process retCode=%d", overallStat);
    return overallStat;
}
