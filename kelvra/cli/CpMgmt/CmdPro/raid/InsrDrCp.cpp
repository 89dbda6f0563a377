#include "InsrDrCp.h"

#include <cstdio>

#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "ReadObjects.h"

InsertDrvCp::InsertDrvCp() { OprStr = "Insert Drive"; }

int InsertDrvCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering InsertDrvCp::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (cmd == nullptr)
        return answer;
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (kv.count(TOKEN_OBJ_SLOT) > 1)
        return handleOuput(-1, "Invalid Drive Count");
    // The numbers as typed: cut to their fields they would name another
    // place, and the drive would go there.
    const unsigned long long dgNumber = drvcmd::typed(kv, TOKEN_DG);
    const unsigned long long arrayNumber = drvcmd::typed(kv, TOKEN_ARRAY);
    const unsigned long long row = drvcmd::typed(kv, TOKEN_ROWNUM);
    const char *term = Resource::getInstance()->STR_DG_OBJ;
    char text[512];
    DgList *dgs = nullptr;
    rmPtr_->getDgList(&dgs);
    if (dgs == nullptr || dgs->getCount() == 0) {
        std::snprintf(text, sizeof text, "No %s found.", term);
        return handleOuput(-1, text);
    }
    std::vector<DiskGroup *> groups = regularDiskGroups(rmPtr_);
    if (dgNumber >= groups.size()) {
        std::snprintf(text, sizeof text, "Invalid %s number.\n", term);
        return handleOuput(-1, text);
    }
    ReArrayList *arrays = nullptr;
    int r = groups[dgNumber]->getArrayList(&arrays);
    if (r != 0 || arrays == nullptr)
        return r != 0 ? r : -1;
    if (arrayNumber >= arrays->getCount())
        return handleOuput(-1, "Invalid Array number.\n");
    U16 ref = 0;
    arrays->get(arrayNumber)->getArrRef(&ref);
    if (row > 0xFF || !rmPtr_->isDriveMissing(ref, static_cast<U8>(row))) {
        std::snprintf(text, sizeof text, "There is no drive missing in DG %llu Array %llu Row %llu \n", dgNumber,
                      arrayNumber, row);
        return handleOuput(-1, text);
    }
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    if (!arrStat.Empty())
        return handleOuput(-1, "");
    PhysicalDevice *pd = drives.get(0);
    // The drive's write and row rest on its own reads.
    const WriteRestsOn rests(raidobj::driveAlone(pd));
    std::string name = drvcmd::driveName(pd);
    bool valid = false;
    int status = 0;
    // Replacing puts the drive into the array: a failed query refuses it,
    // and the answer fails with that read.
    if (pd->isPdValidToReplaceMissing(&valid) != 0)
        valid = false;
    if (!valid) {
        failedReads().refuse();
        buildDrvCmdStatus(name.c_str(), "Operation not allowed.", -1);
        status = -1;
    } else {
        status = pd->replaceMissingDrive(ref, static_cast<U8>(row));
        U8 unused = 0;
        resultRow(name, status, unused);
    }
    return handleOuput(status, "");
}
