#include "HspCp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdData.h"
#include "FailedReads.h"
#include "ReadObjects.h"

namespace {
// The spare record names at most this many arrays.
const U16 kMaxSpareArrays = 16;

std::string cliMessage(int row, int number) {
    char text[160];
    std::snprintf(text, sizeof text, Resource::getInstance()->getCliMessage(row), number);
    return text;
}

} // namespace

int AddHSPCp::getDedicatedArrayList(CmdObject *cmd, ReArrayList **out) {
    *out = nullptr;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const bool byDg = drvcmd::has(kv, TOKEN_DG);
    std::vector<DiskGroup *> groups;
    if (byDg) {
        DgList *dgs = nullptr;
        if (rmPtr_->getDgList(&dgs) != 0 || dgs == nullptr || dgs->getCount() == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "No %s found.", Resource::getInstance()->STR_DG_OBJ);
            handleOuput(-1, text);
            return -1;
        }
        groups = regularDiskGroups(rmPtr_);
    }
    ReArrayList *arrays = nullptr;
    if (!byDg && (rmPtr_->getArrayList(&arrays) != 0 || arrays == nullptr || arrays->getCount() == 0)) {
        handleOuput(-1, Resource::getInstance()->getCliMessage(11));
        return -1;
    }
    std::unique_ptr<ReArrayList> result(new ReArrayList(4));
    for (U32 n = 0; n < kv.count(TOKEN_ARRAYS); ++n) {
        // The number as typed: cut to 16 bits it would name another group
        // or array.
        const unsigned long long typed = drvcmd::typed(kv, TOKEN_ARRAYS, n);
        const int number = static_cast<int>(std::min<unsigned long long>(typed, 0x7FFFFFFF));
        if (byDg) {
            if (typed >= groups.size()) {
                handleOuput(-1, cliMessage(14, number));
                return -1;
            }
            ReArrayList *own = nullptr;
            if (groups[number]->getArrayList(&own) != 0 || own == nullptr) {
                handleOuput(-1, cliMessage(15, number));
                return -1;
            }
            for (U16 a = 0; a < own->getCount(); ++a)
                result->add(own->get(a));
        } else {
            U16 before = result->getCount();
            for (U16 a = 0; typed <= 0xFFFF && a < arrays->getCount(); ++a) {
                U16 ref = 0xFFFF;
                if (arrays->get(a)->getArrRef(&ref) == 0 && ref == typed) {
                    result->add(arrays->get(a));
                    break;
                }
            }
            if (result->getCount() == before) {
                handleOuput(-1, cliMessage(13, number));
                return -1;
            }
        }
    }
    // The firmware record holds 16 array references: a longer list is
    // refused, never cut short.
    if (result->getCount() > kMaxSpareArrays) {
        char text[96];
        std::snprintf(text, sizeof text, "A dedicated %s can serve at most %u arrays.",
                      Resource::getInstance()->STR_OBJ_SPARE, kMaxSpareArrays);
        handleOuput(-1, text);
        return -1;
    }
    *out = result.release();
    return 0;
}

int AddHSPCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering AddHSPCp::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory allocation failed", answer);
    if (cmd == nullptr)
        return answer;
    std::memset(msgStr, 0, sizeof msgStr);
    KeyValueAdapter kv(*cmd->getAttributeList());
    std::unique_ptr<ReArrayList> arrays;
    if (drvcmd::has(kv, TOKEN_DG) || drvcmd::has(kv, TOKEN_ARRAYS)) {
        ReArrayList *list = nullptr;
        if (getDedicatedArrayList(cmd, &list) != 0 || list == nullptr)
            return -1;
        arrays.reset(list);
    }
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    U8 status = arrStat.Empty() ? 0 : 255;
    const bool revertible = !drvcmd::has(kv, TOKEN_NONREVERTIBLE);
    const bool affinity = drvcmd::has(kv, TOKEN_ENCL_AFFINITY);
    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        // The drive's writes and row rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        std::string name = drvcmd::driveName(pd);
        bool valid = false, configurable = false;
        pd->isPdValidToMakeSpare(&valid);
        if (valid)
            pd->isConfigurable(&configurable);
        if (!valid || !configurable) {
            refuseRow(name, Resource::getInstance()->getCliMessage(10), status);
            continue;
        }
        int r = pd->makeSpare(arrays.get(), revertible, affinity);
        resultRow(name, r, status);
    }
    return handleOuput(status, "");
}

int DeleteHSPCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering DeleteHSPCp::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory allocation failed", answer);
    if (cmd == nullptr)
        return answer;
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    U8 status = arrStat.Empty() ? 0 : 255;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        // The drive's writes and row rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        std::string name = drvcmd::driveName(pd);
        bool valid = false;
        pd->isPdValidToRemoveSpare(&valid);
        if (!valid) {
            refuseRow(name, "Device state invalid", status);
            continue;
        }
        int r = pd->removeSpare();
        resultRow(name, r, status);
    }
    return handleOuput(status, "");
}
