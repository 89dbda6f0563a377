#include "SetDrvCp.h"

#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdData.h"
#include "ReadObjects.h"

namespace {
enum Target { T_NONE, T_BOOT, T_ONLINE, T_OFFLINE, T_JBOD, T_GOOD, T_TASK, T_MISSING, T_SECURITY, T_DELETE };

Target targetOf(KeyValueAdapter &kv) {
    using drvcmd::has;
    if (has(kv, TOKEN_BOOTDRIVE))
        return T_BOOT;
    if (has(kv, TOKEN_ONLINE))
        return T_ONLINE;
    if (has(kv, TOKEN_OFFLINE))
        return T_OFFLINE;
    if (has(kv, TOKEN_DELETE))
        return T_DELETE;
    if (has(kv, TOKEN_JBOD))
        return T_JBOD;
    if (has(kv, TOKEN_GOOD))
        return T_GOOD;
    if (has(kv, TOKEN_TASKMGMT))
        return T_TASK;
    if (has(kv, TOKEN_MISSING))
        return T_MISSING;
    if (has(kv, TOKEN_SECURITY))
        return T_SECURITY;
    return T_NONE;
}

const U32 kTaskMgmtOpcode = 0x0200E100;
const U16 kMakeEpd = 65;

// Why a JBOD is not overwritten without force: a partition found (message
// 64), blocks that could not be read, or (`refuseEmpty`) none found (65);
// null when it may be.
const char *jbodRefusal(PhysicalDevice *pd, Resource *res, bool refuseEmpty) {
    bool osOrFs = true;
    if (pd->readPdPartitions(&osOrFs) != 0)
        return kPdPartitionsUnreadText;
    if (osOrFs || refuseEmpty)
        return res->getCliMessage(osOrFs ? 64 : 65);
    return nullptr;
}
} // namespace

// What one command knows for all its drives.
struct SetDrvStateCp::CommandRun {
    CpController *cpController = nullptr;
    KeyValueAdapter *kv = nullptr;
    Adapter *adp = nullptr;
    Resource *res = nullptr;
    U32 jbodMode = 0;
    Target target = T_NONE;
    bool force = false, bootOn = false;
    int status = 0;
    // Set when a drive's check ended the whole command.
    bool ended = false;
    int answer = 0;
};

// One drive of the loop.
struct SetDrvStateCp::DriveRun {
    PhysicalDevice *pd = nullptr;
    std::string name;
    U16 fwState = 0;
    U32 epd = 0;
    bool isJbod = false;
    bool valid = true;
    U16 wanted = 0xFFFF;
    int result = 0;
};

int SetDrvStateCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering SetDrvStateCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    if (cpController != nullptr &&
        (cpController->getCpControllerType() == 15 || cpController->getCpControllerType() == 16))
        return handleOuput(-1, "Unsupported command for IT controller");
    std::memset(msgStr, 0, sizeof msgStr);
    CommandRun run;
    run.cpController = cpController;
    if (manager(cpController) == nullptr || rmPtr_->getAdapter(&run.adp) != 0 || run.adp == nullptr)
        return handleOuput(-1, "Memory Allocation Failed");
    if (run.adp->getJBODState(&run.jbodMode) != 0)
        run.jbodMode = 0;
    int answer = 0;
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    run.status = arrStat.Empty() ? 0 : -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    using drvcmd::has;
    run.kv = &kv;
    run.target = targetOf(kv);
    run.force = has(kv, TOKEN_FORCE);
    run.bootOn = run.target == T_BOOT && has(kv, TOKEN_ON);
    if (run.bootOn && drives.getCount() > 1)
        return handleOuput(-1, "Only one drive can be set as Boot Drive.");
    run.res = Resource::getInstance();

    for (U16 i = 0; i < drives.getCount(); ++i) {
        DriveRun d;
        d.pd = drives.get(i);
        // The drive's writes and row rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(d.pd));
        d.name = drvcmd::driveName(d.pd);
        d.pd->getFwState(&d.fwState);
        d.pd->isPdEpd(&d.epd);
        d.isJbod = d.fwState == TZ_PD_STATE_SYSTEM;
        DEBUG_LOG(4, "SetDrvStateCp::process processing for drive=%s", d.name.c_str());
        if (!checkPhase(run, d)) {
            if (run.ended)
                return run.answer;
            continue;
        }
        if (!executionPhase(run, d))
            continue;
        if (d.result != 0) {
            run.status = d.result;
            char text[512] = {};
            getFWErrorMsg(static_cast<unsigned>(d.result), text, sizeof text);
            buildDrvCmdStatus(d.name.c_str(), text, d.result);
        } else {
            buildDrvCmdStatus(d.name.c_str(), "-", 0);
        }
    }
    return handleOuput(run.status, "");
}

void SetDrvStateCp::refuseDrive(CommandRun &run, const DriveRun &d, const char *text) {
    failedReads().refuse();
    buildDrvCmdStatus(d.name.c_str(), text, -1);
    run.status = -1;
}

// The target's validity query and requested state; false when the drive is
// done (refused), or the command ended.
bool SetDrvStateCp::checkPhase(CommandRun &run, DriveRun &d) {
    PhysicalDevice *pd = d.pd;
    bool &valid = d.valid;
    // The state change rests on its validity query: one that cannot be read
    // refuses the drive with its status, and nothing is sent.
    const FailureMark query;
    int q = 0;
    switch (run.target) {
    case T_BOOT:
        OprStr = run.bootOn ? "Set Drive Boot Drive" : "Unset Drive Boot Drive";
        if (!d.isJbod && d.epd == 0) {
            refuseDrive(run, d, run.res->getCliMessage(66));
            return false;
        }
        break;
    case T_ONLINE:
        q = pd->isPdValidToMakeOnLine(&valid);
        d.wanted = TZ_PD_STATE_ONLINE;
        OprStr = "Set Drive Online";
        break;
    case T_OFFLINE:
        q = pd->isPdValidToMakeOffLine(&valid);
        d.wanted = TZ_PD_STATE_OFFLINE;
        OprStr = "Set Drive Offline";
        break;
    case T_JBOD:
        if (run.jbodMode == 1) {
            q = pd->isMakesystemAllowed(&valid);
            d.wanted = TZ_PD_STATE_SYSTEM;
        } else {
            d.wanted = kMakeEpd;
        }
        OprStr = run.res->getCliMessage(63);
        break;
    case T_GOOD:
        q = pd->isPdValidToMakeUnConfigured(&valid);
        d.wanted = TZ_PD_STATE_UNCONFIGURED_GOOD;
        OprStr = "Set Drive Good";
        if (d.isJbod && !run.force) {
            refuseDrive(run, d, jbodRefusal(pd, run.res, true));
            return false;
        }
        // An EPD's change does not rest on the drive's query.
        if (d.epd != 0) {
            valid = true;
            q = 0;
        }
        break;
    case T_TASK: {
        OprStr = "Drive Task MGMT";
        U8 type = drvcmd::has(*run.kv, TOKEN_STOP) ? 1 : drvcmd::has(*run.kv, TOKEN_RESET) ? 2 : 3;
        U16 dev = 0;
        pd->getDeviceId(&dev);
        DCMD_MBOX mbox;
        std::memset(&mbox, 0, sizeof mbox);
        mbox.b[0] = static_cast<U8>(dev & 0xFF);
        mbox.b[1] = static_cast<U8>(dev >> 8);
        mbox.b[3] = type;
        DcmdZfiDpPrvParams req(kTaskMgmtOpcode, mbox, nullptr, 0, 0, 0);
        d.result = run.cpController->getController()->execute(&req);
        break;
    }
    case T_MISSING:
        q = pd->isPdValidToMarkMissing(&valid);
        break;
    case T_SECURITY:
        d.result = pd->isenableSecurityOnJBODAllowed(&valid);
        if (!valid && d.epd != 0)
            valid = true;
        break;
    case T_DELETE:
        valid = d.epd != 0 || d.isJbod;
        OprStr = "Delete JBOD Drive";
        break;
    case T_NONE:
        run.ended = true;
        run.answer = handleOuput(-1, "Un-supported command");
        return false;
    }
    query.answer();
    if (q != 0) {
        run.status = q;
        char text[512] = {};
        getFWErrorMsg(static_cast<unsigned>(q), text, sizeof text);
        buildDrvCmdStatus(d.name.c_str(), text, q);
        return false;
    }
    DEBUG_LOG(4, "SetDrvStateCp::process drvstr=%s isOpValid=%d fwState=%d usrDrvState=%d", d.name.c_str(),
              valid ? 1 : 0, d.fwState, d.wanted);
    if (!valid) {
        refuseDrive(run, d, "Operation not allowed.");
        return false;
    }
    if (d.wanted == d.fwState) {
        refuseDrive(run, d, "Already in requested state.");
        return false;
    }
    return true;
}

// Deleting an EPD's volume: its partition check, then the delete.
bool SetDrvStateCp::deleteEpd(CommandRun &run, DriveRun &d) {
    VirtualDisk *vd = nullptr;
    d.pd->getPdVdConfig(&vd);
    if (vd == nullptr) {
        refuseDrive(run, d, "Operation not allowed.");
        return false;
    }
    if (const char *refusal = run.force ? nullptr : drvcmd::jbodOsRefusal(vd, "JBOD has OS/FS, Use 'force' option.")) {
        refuseDrive(run, d, refusal);
        return false;
    }
    d.result = rmPtr_->deleteVd(static_cast<VdId *>(vd->getId()), 0, 0, 0);
    return true;
}

// The change itself; false when the drive was refused on the way.
bool SetDrvStateCp::executionPhase(CommandRun &run, DriveRun &d) {
    PhysicalDevice *pd = d.pd;
    Adapter *adp = run.adp;
    VirtualDisk *vd = nullptr;
    switch (run.target) {
    case T_BOOT:
        // An EPD boots from its volume: without one there is nothing to set.
        if (run.bootOn && d.epd != 0) {
            pd->getPdVdConfig(&vd);
            if (vd == nullptr) {
                refuseDrive(run, d, "Operation not allowed.");
                return false;
            }
        }
        d.result = adp->beginBIOSDataUpdate();
        if (d.result == 0) {
            if (!run.bootOn) {
                d.result = adp->unsetBootVd();
            } else if (d.epd != 0) {
                d.result = adp->setBootVd(vd);
            } else {
                d.result = adp->setBootVd(pd);
            }
        }
        if (d.result == 0)
            d.result = adp->endBIOSDataUpdate();
        break;
    case T_MISSING:
        d.result = pd->markMissing();
        OprStr = "Set Drive Missing";
        break;
    case T_SECURITY:
        OprStr = "Set JBOD Security On";
        if (d.epd == 0) {
            d.result = pd->setJBODSecure();
        } else {
            pd->getPdVdConfig(&vd);
            if (vd == nullptr) {
                refuseDrive(run, d, "Operation not allowed.");
                return false;
            }
            d.result = vd->LdMakeSecure();
        }
        break;
    case T_DELETE:
    case T_GOOD:
        if (d.epd != 0) {
            if (!deleteEpd(run, d))
                return false;
        } else if (const char *refusal =
                       run.target == T_DELETE && !run.force ? jbodRefusal(pd, run.res, false) : nullptr) {
            refuseDrive(run, d, refusal);
            return false;
        } else {
            d.result = pd->setState(TZ_PD_STATE_UNCONFIGURED_GOOD);
        }
        break;
    case T_ONLINE:
    case T_OFFLINE:
    case T_JBOD:
        d.result = d.wanted == kMakeEpd ? pd->makeDriveAsEPD() : pd->setState(static_cast<U8>(d.wanted));
        break;
    default:
        break;
    }
    return true;
}
