/*
 * Deletes virtual drives of a RAID controller, or clears its whole configuration. CpDelVD::process
 * turns the parsed command into key/value pairs and either hands over to process_vall or validates
 * the selected volumes and walks them one at a time. The walk collects result rows in arrStat and
 * notes a failure in partial_error, so that one refused volume does not as a rule stop the others.
 * Both paths end in returnStatus, which picks the final message from the caller's text, the
 * firmware's text and the recorded error.
 */
#include "VdCmds.h"

#include <cstdio>
#include <set>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "ZfiIds.h"
#include "VdLookup.h"
#include "json/elements.h"

namespace {

using vdcmd::cliText;

// Message `base`, `base + 1` or `base + 2` by the kind of volume.
std::string byKind(int base, bool isVD, bool isEPD) { return cliText(base + (isVD ? 0 : isEPD ? 1 : 2)); }

// isVD has to be tested first: process sets isEPD whenever the JBOD token is absent, so it is true
// for a VD command as well.
const char *kindKey(bool isVD, bool isEPD) { return isVD ? "VD" : isEPD ? "EPD" : "JBOD"; }

} // namespace

// Gives null for a controller type other than 7, so the result must be tested before use.
CpDelVD *CpDelVD::create(unsigned short controllerType) {
    return controllerType == 7 ? new CpDelVD(controllerType) : nullptr;
}

ArrayList<unsigned short> *CpDelVD::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(4);
    return list;
}

// On failure a firmware text for retCode replaces the caller's opStat. The caller's text is used
// when the firmware has none, and the recorded errorDesc comes in only when the caller passed
// nothing. On success a non-empty opStat is kept as it is.
int CpDelVD::returnStatus(int retCode, std::string opStat, bool isAssociatedVd, bool isVD, bool isEPD) {
    if (retCode != 0) {
        failedReads().refuse();
        std::string fw = getfwerrordescription(retCode);
        if (!opStat.empty()) {
            if (!fw.empty())
                opStat = fw;
        } else if (errorCode != 0 && !errorDesc.empty()) {
            opStat = errorDesc;
        } else {
            opStat = !fw.empty() ? fw : byKind(20, isVD, isEPD);
        }
    } else if (opStat.empty()) {
        // byKind(7) gives message 7 for a VD, 8 for an EPD and 9 for a JBOD.
        opStat = isAssociatedVd ? "Disassociation of the Brevo virtual drive is in progress and can take a few "
                                  "minutes to complete.\nThe Brevo virtual drive is deleted after the "
                                  "disassociation is complete."
                                : byKind(7, isVD, isEPD);
    }
    setError(retCode, opStat);
    handleOuput(retCode, opStat);
    return retCode;
}

// Clears the whole configuration. The volume count and the operating system check come before the
// clearing call, so a refusal leaves the configuration untouched. The fixed true flags make
// returnStatus use the VD wording.
int CpDelVD::process_vall(KeyValueAdapter &kv) {
    msgStr[0] = '\0';
    U16 count = 0;
    if (rmPtr_->getVdCount(&count) != 0)
        return returnStatus(-1, "", false, true, true);
    bool force = kv.count(TOKEN_FORCE) > 0;
    // Without volumes the operating system check is skipped and the configuration is cleared
    // directly.
    if (count > 0) {
        int st = rmPtr_->isAnyVDhasOS();
        // Status 12 refuses even with force; another non-zero status refuses only without it.
        if (st == 12)
            return returnStatus(12, cliText(20), false, true, true);
        if (st != 0 && !force)
            return returnStatus(-1, cliText(55), false, true, true);
    }
    int st = rmPtr_->clearConfiguration(force);
    // Status -2 is reported as success with the default text, message 7, while plain 0 below has
    // its own text.
    if (st == -2)
        return returnStatus(0, "", false, true, true);
    if (st == 102) {
        objObj["Legacy Message"] = json::String("Please use 'force' option");
        return returnStatus(102, "", false, true, true);
    }
    if (st == 0)
        return returnStatus(0, "Configuration cleared successfully", false, true, true);
    std::string fw = getfwerrordescription(st);
    return returnStatus(st, fw.empty() ? cliText(20) : fw, false, true, true);
}

int CpDelVD::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering CpDelVD::process");
    msgStr[0] = '\0';
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd || !rmPtr_)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    bool isVD = kv.count(TOKEN_OBJ_VD) > 0;
    // True for a VD command too; it only says that no JBOD was named.
    const bool isEPD = kv.count(TOKEN_OBJ_JBOD) == 0;
    rmPtr_->initialize();
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return -1;
    // Tested before the volume list is validated, because this form acts on the whole
    // configuration and needs no selection.
    if (kv.count(TOKEN_CONFIG) > 0)
        return process_vall(kv);
    bool allLDorEPD = false;
    int answered = -1;
    if (validateVDorEPDList(cpController, kv, "Delete", isVD, allLDorEPD, &answered, true) == -1)
        return answered;
    const bool cmdIsVD = isVD;
    VdList *vds = vdcmd::sortedVdList(rmPtr_);
    const U16 key = isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD;
    // A null list gives zero passes for an all-selection, so vds is never dereferenced without a
    // list. For named volumes the values under the key are counted: 3, 3 and 5 give three passes,
    // of which the second is dropped as a duplicate.
    U32 passes = allLDorEPD ? (vds ? vds->getCount() : 0) : kv.count(key);
    const bool brevo = kv.count(TOKEN_BREVO) > 0, force = kv.count(TOKEN_FORCE) > 0,
               discard = kv.count(TOKEN_DISCARDCACHE) > 0;
    // With a single named volume an unusable option ends the command with its message; with
    // several, the volume gets a failed row and the loop goes on.
    const bool single = !allLDorEPD && kv.count(key) < 2;
    bool partial_error = false, isAssociatedVd = false;
    std::set<U32> seen;
    for (U32 i = 0; i < passes; ++i) {
        json::Object row;
        U32 number;
        if (allLDorEPD) {
            VirtualDisk *vd = vds->get(static_cast<U16>(i));
            VdId *id = vd ? dynamic_cast<VdId *>(vd->getId()) : nullptr;
            number = id ? id->getDisplayId() : 0;
        } else {
            number = static_cast<U32>(kv.get(key, i)->getIntValue());
            if (!seen.insert(number).second)
                continue;
            if (!rmPtr_->isTargetIdValid(static_cast<U8>(number & 0xFF), false)) {
                crtDtldStatusForLdOp(static_cast<U8>(number), "Delete", -1, byKind(90, isVD, isEPD), row, isVD, isEPD);
                arrStat.Insert(row);
                partial_error = true;
                continue;
            }
        }
        // The number names the drive by its target id.
        VdIdZfi id(0, static_cast<U16>(number), 0xFFFF);
        VirtualDisk *vd = nullptr;
        rmPtr_->getVd(&id, &vd);
        // An unresolved or mismatching volume counts as a failure only when the command named it;
        // an all-selection passes over it.
        if (!vd || validateIsVDorEPD(vd, isVD, "Delete", allLDorEPD, static_cast<U16>(number), isEPD) != 0) {
            if (!allLDorEPD)
                partial_error = true;
            continue;
        }
        // The row starts out as a failure, so the refusals below only have to fill in the code and
        // the text.
        row[kindKey(isVD, isEPD)] = json::Number(number);
        row["Operation"] = json::String("Delete");
        row["Status"] = json::String("Failed");
        row["ErrCd"] = json::Number(0);
        row["ErrMsg"] = json::String("-");
        int snap = vd->isSnapshotEnabled();
        if (snap != 0) {
            // Status 1 and 250 are shown as -1 with a fixed text; another value, say 12, is kept
            // as the code and described by the firmware text.
            row["ErrCd"] = json::Number(snap == 1 || snap == 250 ? -1 : snap);
            row["ErrMsg"] = json::String(snap == 1     ? "Snapshot is Enabled"
                                         : snap == 250 ? "Command failed by OS"
                                                       : getfwerrordescription(snap));
            arrStat.Insert(row);
            partial_error = true;
            // Status 250 ends the loop, and the volumes after this one get no row.
            if (snap == 250)
                break;
            continue;
        }
        bool sscd = vd->isVdSSCD();
        U8 sscSupported = 0;
        adp->isSSCSupported(&sscSupported);
        // The test does not depend on the volume, so the first volume to get this far ends the
        // command.
        if (brevo && force)
            return returnStatus(-1, "'force' option is not supported", false, true, true);
        if (!brevo) {
            if (sscSupported && sscd) {
                if (single && kv.get(key, 0)->getIntValue() != TOKEN_OBJ_ALL)
                    return returnStatus(-1, "option cc|brevo missing", false, true, true);
                row["ErrCd"] = json::Number(-1);
                row["ErrMsg"] = json::String("option cc|brevo missing");
                arrStat.Insert(row);
                partial_error = true;
                continue;
            }
        } else {
            TZ_LD_TARGETID_LIST *assoc = nullptr;
            if (adp->getSscdTargetIds(&assoc, static_cast<U8>(id.getTargetId())) != 0)
                return returnStatus(1, "", false, true, true);
            // Once set, the flag stays for the rest of the loop: one volume with associations
            // gives the whole command the disassociation text if it succeeds.
            if (assoc && assoc->count > 0)
                isAssociatedVd = true;
            ::operator delete(assoc);
            if (!sscSupported)
                return returnStatus(-1, "Brevo is not supported", false, true, true);
            if (sscd) {
                if (discard)
                    return returnStatus(-1, cliText(54), false, true, true);
            } else {
                if (single && kv.get(key, 0)->getIntValue() != TOKEN_OBJ_ALL)
                    return returnStatus(-1, cliText(52), false, true, true);
                row["ErrCd"] = json::Number(-1);
                row["ErrMsg"] = json::String(cliText(52));
                arrStat.Insert(row);
                partial_error = true;
                continue;
            }
        }
        bool discardFlag = false;
        if (discard) {
            bool ok = false;
            // A failed support query is treated like a missing feature.
            if (adp->isDiscardcacheSupported(&ok) != 0 || !ok)
                return returnStatus(-1, cliText(53), false, cmdIsVD, isEPD);
            discardFlag = true;
        }
        int st;
        // os starts as true, so a volume counts as free of an operating system only when the scan
        // says so. With force no scan is made.
        bool os = true;
        const int scan = force ? 0 : vd->readVdPartitions(&os);
        if (force)
            st = rmPtr_->deleteVd(&id, sscd ? 1 : 0, 1, discardFlag ? 1 : 0);
        else if (scan != 0 || os)
            st = 3333;
        else
            st = rmPtr_->deleteVd(&id, sscd ? 1 : 0, 0, discardFlag ? 1 : 0);
        if (st == 0) {
            if (!sscd)
                row["Status"] = json::String("Success");
            else
                row["ErrMsg"] = json::String(runOptions().isOEMqarn
                                                 ? "Disassociation may take some time and BRLD will be deleted Later."
                                                 : "Disassociation may take some time and BRVD will be deleted Later.");
        } else {
            partial_error = true;
            if (st == 3333) {
                const char *kind = !isVD                            ? (isEPD ? "EPD" : "JBOD")
                                   : gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ
                                                                    : "VD";
                row["ErrMsg"] = json::String(scan != 0 ? vdPartitionsUnreadText(kind) : byKind(55, isVD, isEPD));
                // The firmware text takes precedence over the fixed texts for -2 and for other
                // codes.
                st = -1;
            } else if (!getfwerrordescription(st).empty()) {
                row["ErrMsg"] = json::String(getfwerrordescription(st));
            } else if (st == -2) {
                char text[64];
                std::snprintf(text, sizeof text, "Failed disassociating %s from OS",
                              gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ : "VD");
                row["ErrMsg"] = json::String(text);
            } else {
                row["ErrMsg"] = json::String(byKind(20, isVD, isEPD));
            }
        }
        // Written after the branches because the marker 3333 has become -1 by now.
        row["ErrCd"] = json::Number(st);
        arrStat.Insert(row);
    }
    if (partial_error && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(getLegends());
    // One failed volume makes the whole command return -1; the rows in arrStat tell which volume
    // it was.
    return returnStatus(partial_error ? -1 : 0, "", isAssociatedVd, cmdIsVD, isEPD);
}
