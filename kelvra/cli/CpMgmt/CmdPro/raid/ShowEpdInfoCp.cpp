/*
 * Shows the volumes exposed as drives, worded as EPD or JBOD depending on which object the command
 * names. After the common selection check, process resolves each id to a volume in the sorted list
 * and produces the detailed report, the unmap state or the plain list. Rows collect in a local
 * table that is attached to objObj after the loop, while status rows go straight to arrStat.
 * extractVDorEPDList is a separate selection that hands matching volumes, virtual disks included,
 * to its caller.
 */
#include "ShowEpdInfoCp.h"

#include <cstdio>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdLookup.h"
#include "json/elements.h"

namespace {

// Uses the fallback when there are no resource strings or the wanted one is null. Callers test
// gResStr themselves before naming a member, since the argument is evaluated before this check
// runs.
std::string term(const char *t, const char *fallback) { return gResStr && t ? t : fallback; }

// isVD takes precedence; isEPD matters only when it is false.
std::string word(bool isVD, bool isEPD) {
    if (isVD)
        return term(gResStr ? gResStr->STR_VD_OBJ : nullptr, "VD");
    return isEPD ? term(gResStr ? gResStr->STR_EPD_OBJ : nullptr, "EPD")
                 : term(gResStr ? gResStr->STR_JBOD_OBJ : nullptr, "JBOD");
}

} // namespace

// Gives null for any controller type other than 7. The caller owns the new object.
ShowEpdInfoCp *ShowEpdInfoCp::create(unsigned short t) { return t == 7 ? new ShowEpdInfoCp(t) : nullptr; }

// The list is newly allocated on each call and belongs to the caller.
ArrayList<unsigned short> *ShowEpdInfoCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(77);
    return list;
}

// The return value and the reported result differ: once the loop has finished, this returns 0 even
// if volumes failed, and the failure is carried by the code given to handleOuput.
int ShowEpdInfoCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ShowEpdInfoCp::process");
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, "Failed to get Raid Manager instance.");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed communicating with adapter.");
        return -1;
    }
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd) {
        handleOuput(-1, "Dynamic Cast failed.");
        return -1;
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    // Anything not addressed through the JBOD object counts as EPD. The flag picks the wording and
    // is passed to the volume checks; the ids are read from TOKEN_OBJ_EPD in both cases.
    const bool isEPD = kv.count(TOKEN_OBJ_JBOD) == 0;
    const bool showAll = kv.count(TOKEN_ALL) > 0;
    const bool unmap = kv.count(TOKEN_UNMAP) > 0;
    const std::string kind = word(false, isEPD);
    U16 vdCount = 0;
    int s = rm->getVdCount(&vdCount);
    if (s != 0) {
        std::string t = getfwerrordescription(s);
        handleOuput(s, t.empty() ? "Show Operation failed" : t);
        return -1;
    }
    bool isVD = false, all = false;
    int answered = 0;
    // The selection has answered; as in the VD show, its answer stands.
    if (validateVDorEPDList(cpController, kv, "Show", isVD, all, &answered) == -1)
        return answered;
    // The number of ids given, replaced by the controller's volume count when all are wanted.
    U32 count = kv.count(TOKEN_OBJ_EPD);
    DEBUG_LOG(4, "ShowEpdInfoCp::process userldCount=%d allLDorEPD=%d", count, all);
    if (all)
        count = vdCount;
    VdList *vds = vdcmd::sortedVdList(rm);
    if (!vds) {
        handleOuput(-1, "Show " + kind + " Operation failed");
        return -1;
    }
    json::Array table;
    // Text for the overall answer. Failures that already explain themselves in a status row clear
    // it, so it survives only when a failed list read is not followed by one of those.
    std::string message;
    bool failed = false;
    VirtualDisk *last = nullptr;
    // Every status row of process goes through here, with the virtual disk flag fixed to false.
    auto status = [&](U32 id, const char *op, int code, const std::string &text) {
        json::Object row;
        crtDtldStatusForLdOp(static_cast<U8>(id), op, code, text, row, false, isEPD);
        arrStat.Insert(row);
    };
    for (U32 i = 0; i < count; ++i) {
        U32 id = 0;
        if (all) {
            // The volume count and the list come from separate calls, so the index is checked
            // against the list before it is used.
            if (i >= vds->getCount())
                break;
            id = vdcmd::displayIdOf(vds->get(static_cast<U16>(i)));
        } else {
            // Kept to the low byte, as the validity check and the status rows take the id as a U8.
            id = static_cast<U32>(kv.get(TOKEN_OBJ_EPD, i)->getIntValue()) & 0xFF;
            if (!rm->isTargetIdValid(static_cast<U8>(id), false)) {
                status(id, "", -1, "Invalid " + kind + " number");
                failed = true;
                message.clear();
                continue;
            }
        }
        DEBUG_LOG(4, "ShowEpdInfoCp::process processing ldnumber=%d", id);
        VirtualDisk *vd = nullptr;
        // The list position is not the id, so the volume is searched by display id; the loop stops
        // at the first match.
        for (U16 k = 0; k < vds->getCount() && !vd; ++k)
            if (vdcmd::displayIdOf(vds->get(k)) == id)
                vd = vds->get(k);
        if (!vd)
            return -1;
        // When all volumes are shown, one of the other kind is simply passed over; when it was
        // asked for by id, the command counts as failed.
        if (validateIsVDorEPD(vd, isVD, "", all, static_cast<U16>(id), isEPD) == -1) {
            if (!all)
                failed = true;
            continue;
        }
        // Remembered because the legend is asked from a volume after the loop. Only volumes that
        // passed the kind check qualify.
        last = vd;
        if (showAll) {
            // Writes its report directly into objObj, so this view adds nothing to the table and a
            // status row only on failure.
            int r = vd->getJbodDetldInfo(objObj);
            if (r != 0) {
                std::string t = getfwerrordescription(r);
                status(id, "show", r, t.empty() ? "Failed to get Jbod information" : t);
                failed = true;
                message.clear();
            }
        } else if (unmap) {
            U8 supported = 0;
            int r = adp->isUnmapVDSupported(&supported);
            if (r != 0)
                return r;
            if (!supported) {
                status(id, "Show", -1, "SCSI Unmap not supported.");
                failed = true;
                message.clear();
                continue;
            }
            // Both settings have to be read before a row is built; if either read fails, the
            // volume gets a failed status row and no table row.
            U8 ctrlUnmap = 0, volUnmap = 0;
            if ((r = adp->getScsiUnmap(&ctrlUnmap)) != 0) {
                std::string t = getfwerrordescription(r);
                status(id, "Show", r, t.empty() ? "Failed to get controller Unmap Configuration." : t);
                failed = true;
                message.clear();
                continue;
            }
            if ((r = vd->getScsiUnmapConfig(&volUnmap)) != 0) {
                std::string t = getfwerrordescription(r);
                status(id, "Show", r, t.empty() ? "Failed to set SCSI Unmap Information." : t);
                failed = true;
                message.clear();
                continue;
            }
            json::Object row;
            row["JBOD"] = json::Number(id);
            // The controller's setting decides first: with it off the volume's own value is not
            // shown and the row reads "N/A". With it on, the volume's value gives "Yes" or "No".
            row["Unmap Enabled"] = json::String(ctrlUnmap ? (volUnmap ? "Yes" : "No") : "N/A");
            table.Insert(row);
            status(id, "Show", 0, "");
        } else {
            json::Object row;
            int r = vd->getVdEPDInfo(row);
            DEBUG_LOG(4, "ShowEpdInfoCp::process getting EPD info data ret=%d", r);
            if (r == 0) {
                status(id, "Show", 0, "");
                table.Insert(row);
            } else {
                std::string t = getfwerrordescription(r);
                // Also becomes the overall message, unlike the other failures, which leave their
                // text to the status row. The firmware's description is preferred, with a fixed
                // text when it is empty.
                message = !t.empty() ? t : isEPD ? "Failed to get EPD information" : "Failed to get JBOD information";
                status(id, "show", r, message);
                failed = true;
            }
        }
    }
    // An empty table is left out, so a command in which every volume failed shows status rows
    // only. The legend belongs to the plain list, not to the unmap table.
    if (!showAll && !table.Empty()) {
        if (unmap) {
            objObj[isEPD ? "EPD Operation Status" : "JBOD Operation Status"] = table;
        } else {
            objObj[isEPD ? "Emulated Physical Drives" : "JBOD List"] = table;
            if (last)
                objObj["Legacy Message"] = json::String(last->getEPDLegends(isEPD));
        }
    }
    handleOuput(failed ? 1 : 0, message);
    return 0;
}

// Returns -1 only when there is no volume list. A bad id does not stop the walk: it adds a status
// row, sets failed and the call still returns 1, so the caller has to look at failed as well. That
// flag is never reset here.
int ShowEpdInfoCp::extractVDorEPDList(CpController *cpController, KeyValueAdapter &kv, ArrayList<VirtualDisk *> *out,
                                      bool &failed) {
    const bool isVD = kv.count(TOKEN_OBJ_VD) > 0;
    const bool isEPD = kv.count(TOKEN_OBJ_JBOD) == 0;
    // Holds nine characters; a longer resource string is cut, which keeps the 64-byte message
    // below large enough.
    char w[10];
    std::snprintf(w, sizeof w, "%s", word(isVD, isEPD).c_str());
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    VdList *vds = vdcmd::sortedVdList(rm);
    if (!vds) {
        handleOuput(-1, std::string("Show ") + w + " failed");
        return -1;
    }
    const U16 key = isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD;
    // Must come before the first value is read below; with no ids given, out stays as it was and
    // the call succeeds.
    if (kv.count(key) == 0)
        return 1;
    // Only the first value is compared, so "all" followed by further ids still means all. The
    // inequality keeps volumes of the requested kind: EPD ones when isVD is false, the others when
    // it is true.
    if (kv.get(key, 0)->getIntValue() == TOKEN_OBJ_ALL) {
        for (U16 k = 0; k < vds->getCount(); ++k)
            if (vds->get(k)->isVolumeEPD() != isVD)
                out->add(vds->get(k));
        return 1;
    }
    for (U32 i = 0; i < kv.count(key); ++i) {
        unsigned id = static_cast<unsigned>(kv.get(key, i)->getIntValue()) & 0xFF;
        json::Object row;
        if (!rm->isTargetIdValid(static_cast<U8>(id), false)) {
            crtDtldStatusForLdOp(static_cast<U8>(id), "show", -1, std::string("Invalid ") + w + " number", row, isVD,
                                 isEPD);
            arrStat.Insert(row);
            failed = true;
            continue;
        }
        VirtualDisk *vd = nullptr;
        for (U16 k = 0; k < vds->getCount() && !vd; ++k)
            if (vdcmd::displayIdOf(vds->get(k)) == id)
                vd = vds->get(k);
        if (!vd)
            continue;
        // Equal flags mean the wrong kind, the reverse of the test used for "all".
        if (vd->isVolumeEPD() == isVD) {
            char text[64];
            if (isVD)
                std::snprintf(text, sizeof text, "ID %u is not a Virtual disk", id);
            else
                std::snprintf(text, sizeof text, "ID %u is not a %s", id, w);
            crtDtldStatusForLdOp(static_cast<U8>(id), "show", -1, text, row, isVD, isEPD);
            arrStat.Insert(row);
            failed = true;
            continue;
        }
        out->add(vd);
    }
    return 1;
}
