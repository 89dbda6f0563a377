/*
 * Reads or clears the bad-block logs of virtual drives and turns the results into JSON rows.
 * process resolves the controller, the drive count and the sorted drive list, then takes the show
 * or the delete branch according to the command's token. Log values gather in arrObjObj and
 * per-drive outcomes in arrStat, so a failure on one drive can stand beside the results of the
 * others. handleOuput gives the closing text after the loops, or earlier when the whole command is
 * refused.
 */
#include "BbmtCp.h"

#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "Resource.h"
#include "RunOptions.h"
#include "TzDcmd.h"
#include "VdLookup.h"
#include "ZfiIds.h"
#include "json/elements.h"

namespace {

// Clears the buffer first, so a failed read leaves zeros instead of old bytes. len sizes only that
// clearing and is not handed to the request, so the buffer must be large enough for what the
// opcode transfers. Without a controller the result is -1.
int readDcmd(Controller *c, U32 opcode, U32 w0, void *buf, U32 len) {
    std::memset(buf, 0, len);
    DcmdZfiDpParams p(opcode, w0, 0, 0, buf, 0, 0, 0);
    return c ? c->execute(&p) : -1;
}

using vdcmd::cliText;
using vdcmd::displayIdOf;
using vdcmd::vdByTarget;

void vdRow(json::Array &rows, VirtualDisk *vd, U8 number, const TZ_LD_BBM_LOG &log) {
    json::Object row;
    // Starts as null, so a name that is not filled in shows as an empty text.
    char *name = nullptr;
    vd->getName(&name);
    row["VD"] = json::Number(number);
    row["Name"] = json::String(name ? name : "");
    row["Corrected entries"] = json::Number(static_cast<long>(log.numCorrected));
    row["Un-Corrected entries"] = json::Number(static_cast<long>(log.numUnCorrected));
    rows.Insert(row);
}

} // namespace

// Types other than 7 give null, so the caller has to test the result.
BbmtCp *BbmtCp::create(unsigned short t) { return t == 7 ? new BbmtCp(t) : nullptr; }

ArrayList<unsigned short> *BbmtCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(68);
    return list;
}

// Sets the same five keys on each call, so process can reuse one row object for drive after drive
// without leftovers. Code 0 gives "Success" with "-" and drops the text; another code, such as -1,
// gives "Failed" with the text.
void BbmtCp::PartialOpStatus(unsigned char ctrl, unsigned char vd, int code, const std::string &text,
                             json::Object &row) {
    row["Ctrl"] = json::Number(ctrl);
    row["VD"] = json::Number(vd);
    row["Status"] = json::String(code != 0 ? "Failed" : "Success");
    row["ErrCd"] = json::Number(code);
    row["ErrMsg"] = json::String(code != 0 ? text : "-");
}

int BbmtCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering BbmtCp::process");
    msgStr[0] = '\0';
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    // A null object or one of another type ends here without an answer.
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    Controller *controller = cpController ? cpController->getController() : nullptr;
    RaidManager *rm = RaidManager::getInstance(controller);
    if (!rm) {
        handleOuput(-1, "Memory allocation failed");
        return -1;
    }
    U16 vdCount = 0;
    int last = rm->getVdCount(&vdCount);
    DEBUG_LOG(4, "getVdCount return value is %d and Vd count is %d", last, vdCount);
    if (last != 0) {
        std::string t = getfwerrordescription(last);
        handleOuput(-1, t.empty() ? "Show BBMT failed" : t);
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, cliText(45));
        return -1;
    }
    U32 count = kv.count(TOKEN_OBJ_VD);
    // The count test comes first because entry 0 exists only when a drive was given. With the all
    // value, count changes its meaning from listed tokens to configured drives: one token and 12
    // drives give 12.
    const bool all = count > 0 && kv.get(TOKEN_OBJ_VD, 0)->getIntValue() == TOKEN_OBJ_ALL;
    if (all)
        count = vdCount;
    // Having no drives is answered with status 0, not as an error. Drives named one by one pass on
    // and are checked by their ids instead.
    if (all && count == 0) {
        handleOuput(0, "No VDs have been configured");
        return 0;
    }
    VdList *vds = vdcmd::sortedVdList(rm);
    if (!vds) {
        handleOuput(-1, cliText(46));
        return -1;
    }
    DEBUG_LOG(4, "Sorting Vd list");
    const U8 ctrl = getctrlId();
    bool partialErr = false;
    int showFailed = 0;
    std::string desc;
    json::Object status;
    if (cmd->getTokenId() == TOKEN_SHOW) {
        if (all) {
            DEBUG_LOG(4, "Processing SHOW suboption");
            // One read fetches the whole log list, so the loop below needs no log command per
            // drive.
            std::vector<U8> buf(sizeof(TZ_LD_BBM_LOG_LIST), 0);
            last = readDcmd(controller, TZ_LD_BBM_LOG_LIST_GET, 0, buf.data(), static_cast<U32>(buf.size()));
            DEBUG_LOG(4, "BBMLogGet returns %d", last);
            if (last == 1) {
                handleOuput(-1, cliText(47));
                return 1;
            }
            if (last != 0) {
                PartialOpStatus(ctrl, 0, -1, cliText(48), status);
                arrStat.Insert(status);
                return last;
            }
            // The rows rest on the log list (of the virtual-drive list) alone.
            failedReads().restsOn({ReadObject::list(ReadObject::kVds)});
            const TZ_LD_BBM_LOG_LIST *list = reinterpret_cast<const TZ_LD_BBM_LOG_LIST *>(buf.data());
            U16 epds = 0;
            U32 visited = 0;
            // The firmware's count is bounded by the entries the record holds.
            U32 entries = list->count < 8192 ? list->count : 8192;
            // k walks the sorted drive list, but the log entry is picked by the drive's number:
            // with drives 0 and 5, the pass with k = 1 uses bbmLog[5].
            for (U16 k = 0; k < vds->getCount() && k < entries; ++k, ++visited) {
                VirtualDisk *vd = vds->get(k);
                if (vd->isVolumeEPD()) {
                    ++epds;
                    continue;
                }
                U8 number = displayIdOf(vd);
                // 0xFF is no usable number, so it is sorted out before it could serve as an index.
                if (number == 0xFF) {
                    handleOuput(-1, cliText(30));
                    continue;
                }
                failedReads().restsOn(raidobj::vd(vd));
                vdRow(arrObjObj, vd, number, list->bbmLog[number]);
            }
            DEBUG_LOG(4, "totalEpd=%d, vdcount:%d", epds, vds->getCount());
            // If each visited drive was passed over as an EPD there is no row to show, and this
            // text becomes the answer.
            if (epds == visited)
                desc = cliText(2);
        } else {
            for (U32 i = 0; i < count; ++i) {
                unsigned number = static_cast<unsigned>(kv.get(TOKEN_OBJ_VD, i)->getIntValue()) & 0xFF;
                // An unknown id fails only its own row and the loop goes on. showFailed records
                // this case alone; a log that cannot be read sets just partialErr.
                if (!rm->isTargetIdValid(static_cast<U8>(number), false)) {
                    PartialOpStatus(ctrl, static_cast<U8>(number), -1, cliText(30), status);
                    arrStat.Insert(status);
                    showFailed = -1;
                    partialErr = true;
                    desc.clear();
                    continue;
                }
                VirtualDisk *vd = vdByTarget(vds, number);
                if (!vd)
                    continue;
                if (vd->isVolumeEPD()) {
                    PartialOpStatus(ctrl, static_cast<U8>(number), -1, cliText(30), status);
                    arrStat.Insert(status);
                    continue;
                }
                // The volume's row rests on its own reads.
                failedReads().restsOn(raidobj::vd(vd));
                VdIdZfi *id = dynamic_cast<VdIdZfi *>(vd->getId());
                TZ_LD_REF ref;
                // Zeroing the whole word first leaves no stray bits beside the target id and
                // sequence number, because ref.ref is what goes out as the mailbox word.
                ref.ref = 0;
                ref.targetId = static_cast<U8>(number);
                ref.seqNum = id ? id->getSeqNumber() : 0;
                TZ_LD_BBM_LOG log;
                last = readDcmd(controller, TZ_DCMD_LD_BBM_LOG_GET, ref.ref, &log, sizeof log);
                DEBUG_LOG(4, "BBMLogGet returns %d", last);
                if (last == 0) {
                    vdRow(arrObjObj, vd, static_cast<U8>(number), log);
                    continue;
                }
                if (last == 1) {
                    handleOuput(-1, cliText(47));
                    return 1;
                }
                // The volume whose log cannot be read fails its own row; the
                // next volumes go on.
                const std::string fw = getfwerrordescription(last);
                // Status 12 gets the same text as an unknown id. Other codes use the firmware's
                // description, and the general text 48 fills in when that is empty.
                PartialOpStatus(ctrl, static_cast<U8>(number), last,
                                last == 12   ? cliText(30)
                                : fw.empty() ? cliText(48)
                                             : fw,
                                status);
                arrStat.Insert(status);
                partialErr = true;
                desc.clear();
            }
        }
        if (runOptions().isOEMqarn && showFailed == 0) {
            objObj["VD Status"] = arrObjObj;
            objObj["Legacy Message"] = json::String(DunmarGetLegends());
        }
    } else if (cmd->getTokenId() == TOKEN_DELETE) {
        DEBUG_LOG(4, "Processing DELETE suboption");
        // Starts as false, so a query that sets nothing counts as no support.
        bool supported = false;
        adp->isBBMSupported(&supported);
        bool cleared = false;
        // Every drive's result is kept and the answer comes once at the end,
        // so a later failure is not hidden behind the first success.
        for (U32 i = 0; i < count; ++i) {
            unsigned number;
            if (all) {
                // The count was read separately from the list, so a shorter list ends the loop:
                // with a count of 5 and 4 entries, i = 4 stops here.
                if (i >= vds->getCount())
                    break;
                number = displayIdOf(vds->get(static_cast<U16>(i)));
            } else {
                number = static_cast<unsigned>(kv.get(TOKEN_OBJ_VD, i)->getIntValue()) & 0xFF;
                if (!rm->isTargetIdValid(static_cast<U8>(number), false)) {
                    json::Object row;
                    crtDtldStatusForLdOp(static_cast<U8>(number), "", -1, cliText(30), row, true, false);
                    arrStat.Insert(row);
                    partialErr = true;
                    desc.clear();
                    continue;
                }
            }
            VirtualDisk *vd = vdByTarget(vds, number);
            if (!vd)
                continue;
            // The volume's clear and row rest on its own reads.
            const WriteRestsOn rests(raidobj::vdAlone(vd));
            // Tested only once an existing drive is reached, so unknown ids before it still get
            // their rows. The flag does not change between passes, so this return happens before
            // any clear.
            if (!supported) {
                handleOuput(-1, cliText(48));
                return -1;
            }
            U8 bad = 0;
            last = vd->getBadBlockStatus(&bad);
            // The flag alone decides, not the returned status. A drive with nothing to clear gets
            // a failed row and counts as a partial error.
            if (!bad) {
                // A status that cannot be read refuses with that read.
                failedReads().refuse();
                PartialOpStatus(ctrl, static_cast<U8>(number), -1, "There is no Bad Block to clear.", status);
                arrStat.Insert(status);
                partialErr = true;
                desc.clear();
                continue;
            }
            last = vd->clearVdBadBlock();
            if (last != 0) {
                PartialOpStatus(ctrl, static_cast<U8>(number), -1, "Failed to Clear BBM log.", status);
                arrStat.Insert(status);
                partialErr = true;
                desc.clear();
                continue;
            }
            PartialOpStatus(ctrl, static_cast<U8>(number), 0, "", status);
            arrStat.Insert(status);
            cleared = true;
        }
        // The success text needs a cleared drive and no failure. If drives 0 and 2 are cleared and
        // drive 1 has no bad block, the text stays empty, the answer's status is 1 and the three
        // rows tell the outcome.
        if (cleared && !partialErr)
            desc = "Successfully cleared BBM Log.";
    }
    if (runOptions().isOEMqarn && partialErr)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    DEBUG_LOG(4, "partialErr= %d, opStat=%s", partialErr ? 1 : 0, desc.c_str());
    // The answer carries 1 for a partial failure, while the return value is the status of the last
    // call stored in last.
    handleOuput(partialErr ? 1 : 0, desc);
    return last;
}
