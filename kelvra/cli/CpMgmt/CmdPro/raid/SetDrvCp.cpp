#include "SetDrvCp.h"

#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdData.h"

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
} // namespace

int SetDrvStateCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering SetDrvStateCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    if (cpController != nullptr &&
        (cpController->getCpControllerType() == 15 || cpController->getCpControllerType() == 16))
        return handleOuput(-1, "Unsupported command for IT controller");
    std::memset(msgStr, 0, sizeof msgStr);
    Adapter *adp = nullptr;
    if (manager(cpController) == nullptr || rmPtr_->getAdapter(&adp) != 0 || adp == nullptr)
        return handleOuput(-1, "Memory Allocation Failed");
    U32 jbodMode = 0;
    if (adp->getJBODState(&jbodMode) != 0)
        jbodMode = 0;
    int answer = 0;
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    int status = arrStat.Empty() ? 0 : -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    using drvcmd::has;
    const Target target = targetOf(kv);
    const bool force = has(kv, TOKEN_FORCE);
    const bool bootOn = target == T_BOOT && has(kv, TOKEN_ON);
    if (bootOn && drives.getCount() > 1)
        return handleOuput(-1, "Only one drive can be set as Boot Drive.");
    Resource *res = Resource::getInstance();
    auto refuse = [&](const std::string &name, const char *text) {
        buildDrvCmdStatus(name.c_str(), text, -1);
        status = -1;
    };

    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        std::string name = drvcmd::driveName(pd);
        U16 fwState = 0;
        U32 epd = 0;
        pd->getFwState(&fwState);
        pd->isPdEpd(&epd);
        const bool isJbod = fwState == TZ_PD_STATE_SYSTEM;
        bool valid = true;
        U16 wanted = 0xFFFF;
        int result = 0;
        DEBUG_LOG(4, "SetDrvStateCp::process processing for drive=%s", name.c_str());
        // A state change destroys or exposes data: a validity query that
        // fails refuses the drive.
        auto query = [&](int r) {
            if (r != 0)
                valid = false;
        };
        switch (target) {
        case T_BOOT:
            OprStr = bootOn ? "Set Drive Boot Drive" : "Unset Drive Boot Drive";
            if (!isJbod && epd == 0) {
                refuse(name, res->getCliMessage(66));
                continue;
            }
            break;
        case T_ONLINE:
            query(pd->isPdValidToMakeOnLine(&valid));
            wanted = TZ_PD_STATE_ONLINE;
            OprStr = "Set Drive Online";
            break;
        case T_OFFLINE:
            query(pd->isPdValidToMakeOffLine(&valid));
            wanted = TZ_PD_STATE_OFFLINE;
            OprStr = "Set Drive Offline";
            break;
        case T_JBOD:
            if (jbodMode == 1) {
                query(pd->isMakesystemAllowed(&valid));
                wanted = TZ_PD_STATE_SYSTEM;
            } else {
                wanted = kMakeEpd;
            }
            OprStr = res->getCliMessage(63);
            break;
        case T_GOOD:
            query(pd->isPdValidToMakeUnConfigured(&valid));
            wanted = TZ_PD_STATE_UNCONFIGURED_GOOD;
            OprStr = "Set Drive Good";
            if (isJbod && !force) {
                refuse(name, res->getCliMessage(pd->scanPdPartitions() ? 64 : 65));
                continue;
            }
            if (epd != 0)
                valid = true;
            break;
        case T_TASK: {
            OprStr = "Drive Task MGMT";
            U8 type = has(kv, TOKEN_STOP) ? 1 : has(kv, TOKEN_RESET) ? 2 : 3;
            U16 dev = 0;
            pd->getDeviceId(&dev);
            DCMD_MBOX mbox;
            std::memset(&mbox, 0, sizeof mbox);
            mbox.b[0] = static_cast<U8>(dev & 0xFF);
            mbox.b[1] = static_cast<U8>(dev >> 8);
            mbox.b[3] = type;
            DcmdZfiDpPrvParams req(kTaskMgmtOpcode, mbox, nullptr, 0, 0, 0);
            result = cpController->getController()->execute(&req);
            break;
        }
        case T_MISSING:
            query(pd->isPdValidToMarkMissing(&valid));
            break;
        case T_SECURITY:
            result = pd->isenableSecurityOnJBODAllowed(&valid);
            if (result != 0)
                valid = false;
            if (!valid && epd != 0)
                valid = true;
            break;
        case T_DELETE:
            valid = epd != 0 || isJbod;
            OprStr = "Delete JBOD Drive";
            break;
        case T_NONE:
            return handleOuput(-1, "Un-supported command");
        }
        DEBUG_LOG(4, "SetDrvStateCp::process drvstr=%s isOpValid=%d fwState=%d usrDrvState=%d", name.c_str(),
                  valid ? 1 : 0, fwState, wanted);
        if (!valid) {
            refuse(name, "Operation not allowed.");
            continue;
        }
        if (wanted == fwState) {
            refuse(name, "Already in requested state.");
            continue;
        }
        VirtualDisk *vd = nullptr;
        // Deleting an EPD's volume: its partition check, then the delete.
        auto deleteEpd = [&]() -> bool {
            pd->getPdVdConfig(&vd);
            if (vd == nullptr) {
                refuse(name, "Operation not allowed.");
                return false;
            }
            if (!force && vd->isOSVD() != 0) {
                refuse(name, "JBOD has OS/FS, Use 'force' option.");
                return false;
            }
            result = rmPtr_->deleteVd(static_cast<VdId *>(vd->getId()), 0, 0, 0);
            return true;
        };
        switch (target) {
        case T_BOOT:
            result = adp->beginBIOSDataUpdate();
            if (result == 0) {
                if (!bootOn) {
                    result = adp->unsetBootVd();
                } else if (epd != 0) {
                    pd->getPdVdConfig(&vd);
                    result = vd != nullptr ? adp->setBootVd(vd) : -1;
                } else {
                    result = adp->setBootVd(pd);
                }
            }
            if (result == 0)
                result = adp->endBIOSDataUpdate();
            break;
        case T_MISSING:
            result = pd->markMissing();
            OprStr = "Set Drive Missing";
            break;
        case T_SECURITY:
            OprStr = "Set JBOD Security On";
            if (epd == 0) {
                result = pd->setJBODSecure();
            } else {
                pd->getPdVdConfig(&vd);
                result = vd != nullptr ? vd->LdMakeSecure() : -1;
            }
            break;
        case T_DELETE:
        case T_GOOD:
            if (epd != 0) {
                if (!deleteEpd())
                    continue;
            } else if (target == T_DELETE && !force && pd->scanPdPartitions()) {
                refuse(name, res->getCliMessage(64));
                continue;
            } else {
                result = pd->setState(TZ_PD_STATE_UNCONFIGURED_GOOD);
            }
            break;
        case T_ONLINE:
        case T_OFFLINE:
        case T_JBOD:
            result = wanted == kMakeEpd ? pd->makeDriveAsEPD() : pd->setState(static_cast<U8>(wanted));
            break;
        default:
            break;
        }
        if (result != 0) {
            status = result;
            char text[512];
            getFWErrorMsg(static_cast<unsigned>(result), text, sizeof text);
            buildDrvCmdStatus(name.c_str(), text, result);
        } else {
            buildDrvCmdStatus(name.c_str(), "-", 0);
        }
    }
    return handleOuput(status, "");
}
