/*
 * Shows the drives an enclosure and slot address selects. process has zvExtractDriveList turn the
 * address into device ids, reads each drive, and adds either a detailed report or a table row,
 * along with a status row. Three small lambdas share its local state: one tests an address part
 * for "all", one words the answer when nothing was found, and one names a drive that could not be
 * read. A failing drive does not stop the others; its status becomes the result.
 */
#include "ITShwDrvCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvTokens.h"
#include "PdLegend.h"
#include "RunOptions.h"
#include "TolvStatus.h"

using namespace ITUtils;

ITShwDrvCp::ITShwDrvCp() { OprStr = "Show Drive Information"; }

ITShwDrvCp *ITShwDrvCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITShwDrvCp() : nullptr;
}

ArrayList<unsigned short> *ITShwDrvCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_SHOW_DRIVE_INFO);
    return list;
}

int ITShwDrvCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITShwDrvCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrlOf(cpController, ctrlType, ctrlId) || cmd == nullptr || cmd->getAttributeList() == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    if (attrs.count(TOKEN_KEYID) > 0 || attrs.count(TOKEN_POH) > 0)
        return handleOuput(-1, "Un-supported command");
    // A missing key gives false, so an address without an enclosure part does not count as "all
    // enclosures" and finding no drive then yields 255.
    auto firstIsAll = [&](U16 key) {
        KeyValue *kv = attrs.get(key, 0);
        return kv != nullptr && std::atoi(kv->getValue().c_str()) == TOKEN_OBJ_ALL;
    };
    const bool allSlots = firstIsAll(TOKEN_OBJ_SLOT);
    const bool allEncl = firstIsAll(TOKEN_OBJ_ENCLOSURE);
    // No drive to show fails unless every drive was asked for, also on a
    // controller without drives: a drive named that is not there is no success.
    const int noDrive = allSlots && allEncl ? 0 : 255;
    // No drive in the enclosures named, as an enclosure page left its
    // devices out, is that read's answer, as the enclosure views give it:
    // "No drive found!" would rest on it.
    KeyValue *firstEncl = attrs.get(TOKEN_OBJ_ENCLOSURE, 0);
    // Without an enclosure key, or with 0xFFFF as its value, noDriveFound skips the enclosure list
    // check.
    const bool enclosures = firstEncl != nullptr && std::atoi(firstEncl->getValue().c_str()) != 0xFFFF;
    // Called with -1 when the selection found nothing, and with 0 when it succeeded but left the
    // list empty. The enclosure check comes first, because a page that left devices out explains
    // the missing drives better than "No drive found!".
    auto noDriveFound = [&](int rc) {
        if (enclosures) {
            std::vector<CLI_ENCL_INFO> encls;
            U32 unlisted = 0;
            if (GetCLIEnclListFunc(ctrlType, ctrlId, encls, false, &unlisted) == 0 && encls.empty() && unlisted != 0) {
                // Rebuilds the address for the status row: controller 0, enclosure 252 and all
                // slots give "/c0/e252/sall". A missing key is also written as "all".
                auto part = [&](U16 key, const char *letter, bool all) {
                    KeyValue *kv = attrs.get(key, 0);
                    return std::string("/") + letter + (all || kv == nullptr ? "all" : kv->getValue());
                };
                const std::string where = "/c" + std::to_string(getctrlId()) + part(TOKEN_OBJ_ENCLOSURE, "e", allEncl) +
                                          part(TOKEN_OBJ_SLOT, "s", allSlots);
                buildDrvCmdStatus(where.c_str(), "Failed to read SAS enclosure page 0", static_cast<int>(unlisted));
                return handleOuput(statusByte(static_cast<int>(unlisted)), "");
            }
        }
        return rc != 0 ? reportSelection(*this, rc, noDrive) : handleOuput(noDrive, "No drive found!");
    };
    ArrayList<unsigned short> drives(4);
    // Only -1 is treated as "nothing found"; another nonzero code goes straight to
    // reportSelection.
    int rc = zvExtractDriveList(cpController, cmd, &drives);
    if (rc != 0)
        return rc == -1 ? noDriveFound(rc) : reportSelection(*this, rc, noDrive);
    const bool showAll = attrs.count(TOKEN_ALL) > 0;
    int overall = arrStat.Empty() ? 0 : 255;
    // A drive whose information cannot be read is named by its place in the
    // drive list, read for the first such drive.
    std::vector<TZ_PD_ADDRESS> places;
    bool placesRead = false;
    const auto placeOf = [&](U16 devId) {
        if (!placesRead) {
            std::vector<U8> list;
            if (GetPdList(ctrlType, ctrlId, list) == 0)
                places = pdListEntries(list);
            // Set even when the list could not be read, so the read is tried once per command.
            // Later drives then fall through to the "DID" form.
            placesRead = true;
        }
        for (const TZ_PD_ADDRESS &a : places)
            if (a.deviceId == devId)
                return pdPath(a.enclDeviceId, a.slotNumber);
        // The device id is the fallback name when the drive is not in the list: id 12 gives "DID
        // 12".
        return "DID " + std::to_string(devId);
    };
    json::Array rows;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        const U16 devId = drives.get(i);
        TZ_PD_INFO pd;
        std::memset(&pd, 0, sizeof pd);
        int st = getPdInfo(ctrlType, ctrlId, devId, &pd, true);
        if (st != 0) {
            buildDrvCmdStatus(placeOf(devId).c_str(), "Failed to get PD Info", st);
            // A later failure overwrites an earlier one, so the result carries the status of the
            // last drive that failed.
            overall = statusByte(st);
            continue;
        }
        const std::string pathText = pdPath(pd.enclDeviceId, pd.slotNumber);
        const char *path = pathText.c_str();
        if (showAll) {
            st = zvPdInfoDetail(cpController->getController(), objObj, devId, "", false);
            buildDrvCmdStatus(path, "-", st);
            if (st != 0)
                overall = statusByte(st);
            // The detailed view ends here for this drive, so the device type filter below applies
            // to the table only.
            continue;
        }
        // Types 0, 1, 5 and 20 get a table row. A device of another type, 13 for example, is
        // passed over without a status row and does not affect the result.
        const U8 t = pd.scsiDevType;
        if (t != 0 && t != 1 && t != 5 && t != 20)
            continue;
        json::Object row;
        bool isEncl = false;
        U64 logicalId = 0;
        st = zvGetPdInfo(ctrlType, ctrlId, devId, row, isEncl, logicalId);
        // Tested before st, so a device reported as an enclosure adds neither a row nor a failure.
        if (isEncl)
            continue;
        rows.Insert(row);
        buildDrvCmdStatus(path, "-", st);
        if (st != 0)
            overall = statusByte(st);
    }
    if (!rows.Empty()) {
        objObj["Drive Information"] = rows;
        objObj["Legacy Message"] = json::String(pdDriveLegend(runOptions().isOEMqarn));
    }
    DEBUG_LOG(INFO, "Exiting ITShwDrvCp::process");
    // Tests the selection, not the table: if drives were selected but the type filter dropped all
    // of them, the command ends below with overall.
    if (drives.getCount() == 0)
        return noDriveFound(0);
    return handleOuput(overall, "");
}
