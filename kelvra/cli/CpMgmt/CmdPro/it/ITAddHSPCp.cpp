/*
 * Adds or removes hot spares on an IT controller, one request per selected drive. runHsp() serves
 * both directions, chosen by `add`: it resolves the controller, extracts the drive list, reads
 * each drive's information and sends the request with the sequence number from that read. A failed
 * drive does not stop the others, but its status becomes the result.
 */
#include "ITAddHSPCp.h"

#include <cstdlib>
#include <cstring>

#include "CmdObject.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

namespace {

// Looks at the first value of the key only; an absent key counts as not "all".
bool firstIsAll(KeyValueAdapter &attrs, U16 key) {
    KeyValue *kv = attrs.get(key, 0);
    return kv != nullptr && std::atoi(kv->getValue().c_str()) == TOKEN_OBJ_ALL;
}

} // namespace

ITAddHSPCp *ITAddHSPCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITAddHSPCp() : nullptr;
}

ArrayList<unsigned short> *ITAddHSPCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_ADD_HSP_DRIVE); }

int ITAddHSPCp::runHsp(CpController *cpController, ParsedObject *parsedObject, bool add) {
    const char *name = add ? "ITAddHSPCp::process" : "ITDeleteHSPCp::process";
    DEBUG_LOG(INFO, "Entering %s", name);
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    TZ_CTRL_INFO info;
    if (!ctrlHoldsVolumes(*this, ctrlType, ctrlId, info))
        return -1;
    ArrayList<unsigned short> drives(4);
    const int rc = zvExtractDriveList(cpController, cmd, &drives);
    // These two statuses of the selection are reported in their own way, before the general "No
    // drive found!" answer can cover them.
    if (rc == 125 || rc == 126)
        return reportWriteSelection(*this, rc, -1);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const bool allSlots = firstIsAll(attrs, TOKEN_OBJ_SLOT), allEncl = firstIsAll(attrs, TOKEN_OBJ_ENCLOSURE);
    // Drives named over a controller that has none are not found.
    if (rc != 0)
        return handleOuput(allEncl && allSlots ? 0 : -1, "No drive found!");
    // Status rows present before the first drive make the command fail even if the drives below
    // succeed.
    int overall = arrStat.Empty() ? 0 : -1;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        TZ_PD_INFO pd;
        std::memset(&pd, 0, sizeof pd);
        // The spare rests on the drive's information read: a read inside it
        // that failed or cannot be so (a volume page the record passes over)
        // fails it before anything is sent.
        const FailureMark asked;
        int st = getPdInfo(ctrlType, ctrlId, drives.get(i), &pd, true);
        // The pending failure is looked at only when the call itself returned 0, so a direct error
        // keeps its own status.
        if (const FailedRead *failed = st == 0 ? asked.pending() : nullptr)
            st = static_cast<int>(failed->status);
        if (st != 0) {
            overall = st;
            continue;
        }
        const std::string row = pdPath(pd.enclDeviceId, pd.slotNumber);
        st = add ? makeHotspare(ctrlType, ctrlId, drives.get(i), pd.ref.seqNum)
                 : removeHotspare(ctrlType, ctrlId, drives.get(i), pd.ref.seqNum);
        // Success never clears an earlier failure, and the last failing status wins: results 0, 5,
        // 0 end as 5.
        if (st != 0)
            overall = st;
        buildDrvCmdStatus(row.c_str(), st == 0 ? "-" : add ? "Add hotspare failed" : "Delete hotspare failed", st);
    }
    DEBUG_LOG(INFO, "Exiting %s retCode=%d", name, overall);
    // An empty selection is a success only when all enclosures and all slots were asked for; named
    // drives that are missing are an error.
    if (drives.getCount() == 0)
        return handleOuput(allEncl && allSlots ? 0 : -1, "No drive found!");
    return handleOuput(overall, overall != 0 ? ""
                                : add        ? "Add hotspare Operation Success"
                                             : "Delete hotspare Operation Success");
}
