#include "RstDrPhyCp.h"

#include <cstring>
#include <memory>

#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "FailedReads.h"
#include "ReadObjects.h"

namespace {
const U32 kPdErrorStats = 0x02020200;
} // namespace

int ResetDrvPhyErrorCcounters::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ResetDrvPhyErrorCcounters::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (cmd == nullptr)
        return answer;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const bool counters = drvcmd::has(kv, TOKEN_ERRORCOUNTERS);
    drvcmd::DriveList drives(4);
    ArrayList<EnclSlotId *> bays(4);
    U8 status = 0;
    int sel = extractDriveList(cpController, cmd, &drives, &bays, true);
    if (sel != 0 && !counters) {
        handleOuput(-1, "No drive found!");
        return sel;
    }
    // Rows the selection left (bays it could not name) fail the command;
    // the rows of bays reset below carry their own outcome.
    const bool selectionRows = !arrStat.Empty();
    if (sel != 0) {
        OprStr = "Reset Cable Error Counters";
        // The type as typed: 258 is no slot counter reset.
        const unsigned long long type = drvcmd::typed(kv, TOKEN_RAID_TYPE);
        for (U16 i = 0; i < bays.getCount(); ++i) {
            std::unique_ptr<EnclSlotId> bay(bays.get(i));
            std::string name = drvcmd::bayName(bay->getEnclId(), bay->getSlotNumber());
            if (type != 2) {
                refuseRow(name, "Drive is not present. Please use type = 2", status);
                continue;
            }
            DCMD_MBOX m;
            std::memset(&m, 0, sizeof m);
            m.b[0] = 1;
            m.b[1] = 2;
            m.b[2] = bay->getSlotNumber();
            m.b[4] = static_cast<U8>(bay->getEnclId());
            m.b[5] = static_cast<U8>(bay->getEnclId() >> 8);
            // The length is the caller's: a reset carries no data.
            DcmdZfiDpParams req(kPdErrorStats, m, nullptr, 0, 0, 0);
            int r = cpController->getController()->execute(&req);
            resultRow(name, r, status);
        }
    }
    if (selectionRows)
        status = 255;
    if (drives.getCount() == 0)
        return handleOuput(-1, "No drives found\n");
    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        // The drive's writes and row rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        std::string name = drvcmd::driveName(pd);
        int r = 0;
        if (drvcmd::has(kv, TOKEN_PHY_ERROR_COUNTERS)) {
            OprStr = "Reset Drive PhyErrorCounters";
            r = pd->resetDrvErrCounters();
        } else if (counters) {
            OprStr = "Reset Cable/Drive Error Counters";
            KeyValue *t = kv.get(TOKEN_RAID_TYPE, 0);
            r = pd->resetCableDrvErrCounters(t != nullptr ? static_cast<int>(*t) : 0);
        }
        resultRow(name, r, status);
    }
    return handleOuput(status, "");
}
