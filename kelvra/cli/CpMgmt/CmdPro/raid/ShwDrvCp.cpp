/*
 * Shows drives in one of five views: full detail, power-on hours, key id, JBOD or the plain list.
 * process settles the view from the options, collects the drives and makes one pass over them,
 * writing status rows as it goes. The plain and JBOD views gather rows in arrObjObj and attach
 * them to objObj on the last drive, while detailed reports write into objObj directly. The status
 * returned is 0, 255 or the code of a failed read, with later failures replacing earlier ones.
 */
#include "ShwDrvCp.h"

#include <cstdio>

#include "AdapterData.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdData.h"
#include "json/writer.h"
#include "FailedReads.h"
#include "ReadObjects.h"

namespace {
const char *const kShowName = "Show Drive Information";
const char *const kPohName = "Show Drive's Accumulated power on hours Info";
const char *const kJbodName = "Show JBOD Information";
} // namespace

// The name holds for the detail, key id and plain views; the other two replace it inside the drive
// loop.
ShowDriveCp::ShowDriveCp() { OprStr = kShowName; }

int ShowDriveCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ShowDriveCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    if (manager(cpController) == nullptr)
        return handleOuput(-1, "Memory Allocation Failed.");
    KeyValueAdapter kv(*cmd->getAttributeList());
    // Each flag excludes those before it, so at most one is true and the order here is the
    // precedence. With none set, the plain list is shown.
    const bool all = drvcmd::has(kv, TOKEN_ALL);
    const bool poh = !all && drvcmd::has(kv, TOKEN_POH);
    const bool keyId = !all && !poh && drvcmd::has(kv, TOKEN_KEYID);
    const bool jbod = !all && !poh && !keyId && drvcmd::has(kv, TOKEN_JBOD);

    // Tests the option itself and not keyId, so a command that also asks for the full detail is
    // still refused while security is disabled.
    if (drvcmd::has(kv, TOKEN_KEYID)) {
        bool enabled = false;
        Adapter *adp = nullptr;
        // Without the adapter the security state is unknown: refuse.
        if (rmPtr_->getAdapter(&adp) != 0 || adp == nullptr || adp->isSecurityEnabled(&enabled) != 0 || !enabled) {
            char text[64];
            std::snprintf(text, sizeof text, "On Controller %d, Security is disabled.", getctrlId());
            return handleOuput(-1, text);
        }
    }

    drvcmd::DriveList drives(4);
    // Passes no list for bays, as this command has nothing to say about a bay without a drive.
    // Finding no drive is answered with code 0 and a message, not as a failure.
    if (extractDriveList(cpController, cmd, &drives, nullptr) != 0) {
        handleOuput(0, "No drive found!");
        return 0;
    }
    KeyValue *firstSlot = kv.get(TOKEN_OBJ_SLOT, 0);
    // A first slot value of 500 silences the "not a JBOD" rows below, so a listing over a whole
    // range is not filled with failures for ordinary drives.
    const bool allSlots = firstSlot != nullptr && static_cast<U32>(*firstSlot) == 500;
    U8 status = arrStat.Empty() ? 0 : 255;
    bool jbodDetail = false;
    std::string legend;
    // Success leaves status alone, so an earlier failure is not hidden by a later drive that
    // works.
    auto fail = [&](int r) {
        if (r != 0)
            status = static_cast<U8>(drvcmd::low8(r));
    };

    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        // The drive's rows rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        // The JBOD and plain branches attach their table when this is true. They must therefore
        // reach their end for every drive: a continue added there would lose the whole table if
        // the last drive took it.
        const bool last = i + 1 == drives.getCount();
        std::string name = drvcmd::driveName(pd);
        U32 epd = 0;
        U16 fwState = 0;
        pd->isPdEpd(&epd);
        // Kept for the JBOD branch, where a failed read must not be mistaken for a state of 0.
        const int stateRead = pd->getFwState(&fwState);
        json::Object row;
        if (all) {
            // r is held back until the kind of drive is known, because a spare gets its status row
            // only after its spare information has been read too.
            int r = pd->PdInfoDetail(objObj);
            // A drive that is neither kind of spare is finished here, with the detailed report's
            // result.
            if (!pd->isGlobalHSP() && !pd->isDedicatedHSP()) {
                buildDrvCmdStatus(name.c_str(), "-", r);
                fail(r);
                continue;
            }
            const char *term = Resource::getInstance()->STR_OBJ_SPARE;
            U16 encl = 0;
            U8 slot = 0;
            pd->getEnclDeviceId(&encl);
            pd->getSlotNumber(&slot);
            char title[65];
            // 0xFFFF marks a drive without an enclosure, whose path leaves out the /e part.
            if (encl == 0xFFFF)
                std::snprintf(title, sizeof title, "Drive /c%d/s%d %s Information", getctrlId(), slot, term);
            else
                std::snprintf(title, sizeof title, "Drive /c%d/e%d/s%d %s Information", getctrlId(), encl, slot, term);
            json::Object spare;
            int s = pd->getSpareInfo(spare);
            // The row then carries the code of the spare read, not that of the detailed report, so
            // each drive still has one status row.
            if (s != 0) {
                char text[51];
                std::snprintf(text, sizeof text, "Failed to get %s Information", term);
                buildDrvCmdStatus(name.c_str(), text, s);
                fail(s);
                continue;
            }
            objObj[title] = spare;
            // A failed detailed report stays visible on the spare's row.
            buildDrvCmdStatus(name.c_str(), "-", r);
            fail(r);
        } else if (poh) {
            std::string error;
            U64 hours = 0;
            const bool ignore = drvcmd::has(kv, TOKEN_IGNORESELFTEST);
            // The warning is printed for the legacy text writer only, and not when the self-test
            // is to be ignored.
            if (!ignore && json::WriterFactory::getWriterType() == json::LegacyWriter)
                PRINT_MESSAGE(MSGID_CP_WARN_SELF_TEST);
            int r = pd->getPDPowerOnHours(&hours, error, ignore);
            OprStr = kPohName;
            if (r != 0) {
                fail(r);
                char text[256] = {};
                // A text supplied by the read itself is preferred; the firmware message is fetched
                // only when there is none.
                if (error.empty())
                    getFWErrorMsg(static_cast<unsigned>(r), text, sizeof text);
                buildDrvCmdStatus(name.c_str(), error.empty() ? text : error.c_str(), r);
                continue;
            }
            row["Drive-ID"] = json::String(name);
            row["POH"] = json::Number(static_cast<double>(static_cast<long long>(hours)));
            arrObjObj.Insert(row);
            buildDrvCmdStatus(name.c_str(), "-", 0);
        } else if (keyId) {
            std::string key;
            int r = pd->getKeyID(key);
            if (r != 0) {
                fail(r);
                char text[256] = {};
                getFWErrorMsg(static_cast<unsigned>(r), text, sizeof text);
                buildDrvCmdStatus(name.c_str(), text, r);
                continue;
            }
            row["Drive-ID"] = json::String(name);
            row["Key-ID"] = json::String(key);
            arrObjObj.Insert(row);
            buildDrvCmdStatus(name.c_str(), "-", 0);
        } else if (jbod) {
            OprStr = kJbodName;
            VirtualDisk *vd = nullptr;
            // The result is not looked at: vd stays null if nothing was filled in, and the branch
            // for a drive without a volume reports that.
            pd->getPdVdConfig(&vd);
            const bool detail = drvcmd::value(kv, TOKEN_JBOD) == "1";
            // Comes first because the next test compares fwState, which means nothing if the read
            // failed.
            if (stateRead != 0) {
                // A drive whose state cannot be read keeps its row, failed.
                char text[256] = {};
                getFWErrorMsg(static_cast<unsigned>(stateRead), text, sizeof text);
                buildDrvCmdStatus(name.c_str(), text, stateRead);
                fail(stateRead);
            } else if (epd == 0 && fwState != TZ_PD_STATE_SYSTEM) {
                if (!allSlots) {
                    buildDrvCmdStatus(name.c_str(), "Drive is not a JBOD", -1);
                    status = 255;
                }
            } else if (epd == 0) {
                int r = pd->pdJbodInfo(row);
                // Each listed drive replaces the legend, so the one shown belongs to the last
                // drive that added a row.
                legend = pd->getJBODLegends();
                arrObjObj.Insert(row);
                buildDrvCmdStatus(name.c_str(), "-", r);
                fail(r);
            } else if (vd == nullptr) {
                // An EPD that no volume holds has no JBOD report.
                buildDrvCmdStatus(name.c_str(), "failed reading drive config info ", -1);
                status = 255;
            } else if (detail) {
                // The detailed report goes to objObj and leaves arrObjObj empty; this flag keeps
                // the closing check from claiming that there are no JBODs.
                jbodDetail = true;
                int r = vd->getJbodDetldInfo(objObj);
                buildDrvCmdStatus(name.c_str(), "-", r);
                fail(r);
            } else {
                int r = vd->getVdEPDInfo(row);
                legend = vd->getEPDLegends(false);
                arrObjObj.Insert(row);
                fail(r);
                buildDrvCmdStatus(name.c_str(), "-", r);
            }
            // Skipped when no drive added a row, so that a table is not created just to be empty.
            if (last && !arrObjObj.Empty()) {
                objObj["JBOD List"] = arrObjObj;
                objObj["Legacy Message"] = json::String(legend);
            }
        } else {
            int r = pd->PdInfo(row);
            // A drive whose information cannot be read has its status row
            // alone: an empty row would leave the text view's table empty.
            if (r == 0 || !row.Empty())
                arrObjObj.Insert(row);
            buildDrvCmdStatus(name.c_str(), "-", r);
            fail(r);
            // Unlike the JBOD list, this table is attached even when it has no rows, along with
            // the legend.
            if (last) {
                objObj["Drive Information"] = arrObjObj;
                objObj["Legacy Message"] = json::String(pd->getLegends());
            }
        }
    }
    // Reached with nothing listed and no detailed report. status is passed along, so failures met
    // on the way are still reported beside the message.
    if (jbod && arrObjObj.Empty() && !jbodDetail)
        return handleOuput(status, "No JBODs have been configured");
    return handleOuput(status, "");
}
