/*
 * Shows virtual drives and starts, stops, pauses and resumes their operations. The commands share
 * one path: get the manager, the adapter and the volume count, let select turn the tokens into a
 * Selection, then call visit for each index, which yields a volume or null for one to pass over.
 * The commands that change something ask the volume whether the operation is valid before they
 * send it. Result rows gather in arrStat, and a failed volume sets a flag while the loop goes on;
 * migration is the case that can end a command early.
 */
#include "VdOpsCp.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "Resource.h"
#include "RunOptions.h"
#include "VdLookup.h"
#include "json/elements.h"
#include "json/writer.h"

namespace {

// Null for a controller type other than 7, so a caller must test the result.
template <class P>
P *createFor7(unsigned short type) {
    return type == 7 ? new P(type) : nullptr;
}

// Makes a new list on each call and keeps no pointer to it, so the receiver is left to release it.
ArrayList<unsigned short> *idList(unsigned short id) {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(id);
    return list;
}

bool has(KeyValueAdapter &kv, U16 key) { return kv.count(key) > 0; }

using vdcmd::displayIdOf;

// The resource table may be absent or lack the entry, hence the built-in word.
// StartVdOpCp::process also compares its operation name with this word to recognise a migration.
std::string migrateWord() { return gResStr && gResStr->STR_OBJ_MIGRATE ? gResStr->STR_OBJ_MIGRATE : "Migrate"; }
std::string reconWord() { return gResStr && gResStr->STR_RECON_OBJ ? gResStr->STR_RECON_OBJ : "Reconstruction"; }

// The firmware text of a status, else the fallback.
std::string fwOr(MWCliRootCp &cp, int status, const std::string &fallback) {
    std::string t = cp.getfwerrordescription(status);
    return t.empty() ? fallback : t;
}

} // namespace

// ---- selection ----

std::string VdCmdBase::cliMessage(int row) { return vdcmd::cliText(row); }

// Needs three consecutive messages in the order VD, EPD, JBOD: base 90 gives 90, 91 or 92. isVD is
// tested first because isEPD is also true for a VD selection.
std::string VdCmdBase::byKind(int base, const Selection &sel) {
    return cliMessage(base + (sel.isVD ? 0 : sel.isEPD ? 1 : 2));
}

// An empty result means the write may go ahead. A failed partition scan refuses as well, with a
// text of its own, and os starts as true so that only a scan that clears it lets the volume pass.
// A volume with an operating system gives message 55, 56 or 57 by its kind.
std::string VdCmdBase::osRefusal(VirtualDisk *vd, const Selection &sel) {
    bool os = true;
    if (vd->readVdPartitions(&os) != 0)
        return vdPartitionsUnreadText(sel.isVD ? Resource::getInstance()->STR_VD_OBJ : sel.isEPD ? "EPD" : "JBOD");
    return os ? byKind(55, sel) : std::string();
}

// Fills sel from the command. On -1 the caller must stop and return sel.answered, the value the
// validation left there. The list may still be null after a return of 0, so each command tests
// sel.list before its loop.
int VdCmdBase::select(CpController *cpController, KeyValueAdapter &kv, const char *operation, U16 vdCount,
                      Selection &sel, bool forWrite) {
    sel.isEPD = !has(kv, TOKEN_OBJ_JBOD);
    if (validateVDorEPDList(cpController, kv, operation, sel.isVD, sel.all, &sel.answered, forWrite) == -1)
        return -1;
    sel.vdCount = vdCount;
    // For an all-selection the count comes from the caller's earlier read and not from the list
    // fetched below, so the two can differ; volume() checks each index against the list for that
    // reason.
    sel.count = sel.all ? vdCount : kv.count(sel.isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD);
    sel.list = vdcmd::sortedVdList(rmPtr_);
    // The number index holds positions in the list just fetched. It has to be reset together with
    // the list, or volume() would look up positions that belong to an earlier one.
    sel.firstOfNumber.clear();
    sel.numbered = false;
    return 0;
}

// Common opening of the start and stop commands. A failure in the manager, adapter or count step
// is reported here with the command's own text from texts, so the caller only returns.
// vdCountStatus becomes the caller's running status, which is 0 when the selection begins.
int VdCmdBase::prologue(CpController *cpController, KeyValueAdapter &kv, const char *operation, const Texts &texts,
                        Adapter **adp, Selection &sel, int *vdCountStatus) {
    // A null controller takes the same way out as a manager that could not be had.
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, texts.noManager);
        return -1;
    }
    int s = rm->getAdapter(adp);
    if (s != 0 || !*adp) {
        // A status of 0 with no adapter is reported as -1, so that the failure does not go out
        // under a success code.
        handleOuput(s ? s : -1, fwOr(*this, s, texts.noAdapter));
        return -1;
    }
    U16 vdCount = 0;
    *vdCountStatus = rm->getVdCount(&vdCount);
    if (*vdCountStatus != 0) {
        handleOuput(*vdCountStatus, fwOr(*this, *vdCountStatus, texts.noCount));
        return -1;
    }
    return select(cpController, kv, operation, vdCount, sel);
}

// Resolves pass i to a volume. There are two kinds of null: with *invalid set, the named number is
// absent or not a valid target; without it, there is no list, the index lies past its end, or no
// volume carries the number. Callers report only the first kind.
VirtualDisk *VdCmdBase::volume(KeyValueAdapter &kv, const Selection &sel, U32 i, U32 *number, bool *invalid) {
    *invalid = false;
    if (!sel.list)
        return nullptr;
    if (sel.all) {
        // The count was read separately from the list, so an index may lie past the list's end.
        if (i >= sel.list->getCount())
            return nullptr;
        *number = displayIdOf(sel.list->get(static_cast<U16>(i)));
    } else {
        // Every kind other than VD is read under the EPD key, the same key select counted.
        KeyValue *v = kv.get(sel.isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD, i);
        *number = v ? static_cast<U32>(v->getIntValue()) : 0xFFFFFFFFu;
        // The number is a target id; the drive is found by its display number.
        if (!v || !rmPtr_->isTargetIdValid(static_cast<U8>(*number & 0xFF), false)) {
            *invalid = true;
            return nullptr;
        }
    }
    // The index is built at the first lookup and then serves all later passes, which saves a walk
    // through the list for each volume. sel is const here, so these fields have to be mutable.
    // emplace keeps the first position when two volumes show the same number.
    if (!sel.numbered) {
        for (U16 k = 0; k < sel.list->getCount(); ++k)
            sel.firstOfNumber.emplace(displayIdOf(sel.list->get(k)), k);
        sel.numbered = true;
    }
    auto it = sel.firstOfNumber.find(*number);
    return it == sel.firstOfNumber.end() ? nullptr : sel.list->get(it->second);
}

// Returns a volume of the wanted kind, or null when the caller should go on to the next index.
// *failed is only ever set to true, so the caller's flag adds up over the loop. *number is filled
// in before invalidRow runs, which lets that callback use the caller's variable.
VirtualDisk *VdCmdBase::visit(KeyValueAdapter &kv, const Selection &sel, U32 i, U32 *number, bool *failed,
                              const std::function<void(U32)> &invalidRow) {
    bool invalid = false;
    VirtualDisk *vd = volume(kv, sel, i, number, &invalid);
    if (invalid) {
        invalidRow(*number);
        *failed = true;
        return nullptr;
    }
    // Not found in the list: no row is written and no failure is noted here.
    if (!vd)
        return nullptr;
    if (validateIsVDorEPD(vd, sel.isVD, "", sel.all, static_cast<U16>(*number), sel.isEPD) == -1) {
        // A volume of the wrong kind is a failure when it was named, but is expected in an
        // all-selection.
        if (!sel.all)
            *failed = true;
        return nullptr;
    }
    return vd;
}

// ---- show ----

ShowVdInfoCp *ShowVdInfoCp::create(unsigned short t) { return createFor7<ShowVdInfoCp>(t); }
ArrayList<unsigned short> *ShowVdInfoCp::getSupportedTokenId() { return idList(25); }

// The text is used only for a non-zero code; a success always shows "-".
void ShowVdInfoCp::crtDtldStatus(unsigned char number, int code, const std::string &text, json::Object &row, bool isVD,
                                 bool isEPD) {
    row[isVD ? "VD" : isEPD ? "EPD" : "JBOD"] = json::Number(number);
    row["Status"] = json::String(code == 0 ? "Success" : "Failed");
    row["ErrCd"] = json::Number(code);
    row["ErrMsg"] = json::String(code != 0 ? text : "-");
}

// Writes the remaining time into text, which must hold at least 128 bytes. Progress runs from 0 to
// 65535, so 13107 is 20 percent. With pointInTime the seconds of the last percent are multiplied
// by the percent left: 45 * 80 = 3600, shown as "1 Hours 0 Minutes". Otherwise the time spent so
// far is scaled up: 300 / 20 * 80 = 1200, shown as "20 Minutes".
void ShowVdInfoCp::formatEstimatedTimeLeft(unsigned int progress, unsigned int lastPercentSecs, char *text,
                                           unsigned short elapsed, bool pointInTime) {
    DEBUG_LOG(3, "Entering ShowVdInfoCp::formatEstimatedTimeLeft progVal=%d", progress);
    float p = static_cast<float>(progress) * 100.0f / 65535.0f;
    float estimate;
    // At zero percent there is no rate to scale from, and the test avoids a division by zero; the
    // estimate is then "0 Seconds".
    if (pointInTime)
        estimate = static_cast<float>(lastPercentSecs) * (100.0f - p);
    else
        estimate = p == 0.0f ? 0.0f : static_cast<float>(elapsed) / p * (100.0f - p);
    // Beyond the range of the seconds count the estimate is shown as the largest one.
    long long s = estimate >= 2147483647.0f ? 2147483647LL : static_cast<long long>(estimate);
    // Progress above 65535 would make the percentage exceed 100 and the estimate negative.
    if (s < 0)
        s = 0;
    if (s <= 59) {
        std::snprintf(text, 128, "%d Seconds", static_cast<int>(s));
        return;
    }
    // Seconds are dropped from a full minute on: 119 seconds read "1 Minutes". 1439 is the last
    // minute below a day, and 1500 minutes become "1 Days 1 Hours 0 Minutes".
    long long m = s / 60;
    if (m <= 59)
        std::snprintf(text, 128, "%d Minutes", static_cast<int>(m));
    else if (m <= 1439)
        std::snprintf(text, 128, "%d Hours %d Minutes", static_cast<int>(m / 60), static_cast<int>(m % 60));
    else
        std::snprintf(text, 128, "%d Days %d Hours %d Minutes", static_cast<int>(m / 1440),
                      static_cast<int>((m % 1440) / 60), static_cast<int>((m % 1440) % 60));
}

// Fills one row for one operation of the volume. progress is a copy, and the entry pointers set
// below point into it, so they are good only within this call.
void ShowVdInfoCp::showVdOpProgress(unsigned char number, VD_PROGRESS progress, unsigned char op, json::Object &row,
                                    bool pointInTime, bool isVD, bool isEPD) {
    DEBUG_LOG(3, "Entering ShowVdInfoCp::showVdOpProgress ldNumber=%d VdOp=%d", number, op);
    char text[128] = {0};
    row[isVD ? "VD" : isEPD ? "EPD" : "JBOD"] = json::Number(number);
    // bit is the operation's place in both the active and the pause mask. pausable tells whether
    // the pause bit is looked at. A null name stands for the migration word, which is looked up at
    // run time.
    struct OpInfo {
        const char *name;
        U32 bit;
        bool pausable;
        const TZ_PROGRESS *entry;
    };
    OpInfo info;
    switch (op) {
    case 0:
        info = {"INIT", 1u << 2, false, &progress.fgi};
        break;
    case 1:
        info = {"CC", 1u << 0, true, &progress.cc};
        break;
    case 2:
        info = {"BGI", 1u << 1, true, &progress.bgi};
        break;
    case 4:
        info = {nullptr, 1u << 3, true, &progress.recon};
        break;
    case 5:
        info = {"ERASE", 1u << 4, false, &progress.erase};
        break;
    // An unknown operation code leaves the row with the volume number alone.
    default:
        return;
    }
    row["Operation"] = json::String(info.name ? std::string(info.name) : migrateWord());
    if (progress.active & info.bit) {
        U32 prog = info.entry->progress;
        // The integer division rounds down: 32768 gives 50 and 65534 gives 99, so 100 appears only
        // once the operation is complete.
        row["Progress%"] = json::Number(static_cast<long>(prog * 100 / 65535));
        if (prog < 65535) {
            // The same field is passed for both time arguments; pointInTime decides whether it is
            // read as the seconds of the last percent or as the whole time spent.
            formatEstimatedTimeLeft(prog, info.entry->elapsedSecs, text, info.entry->elapsedSecs, pointInTime);
            row["Status"] = json::String("In progress");
            row["Estimated Time Left"] = json::String(text);
        } else {
            row["Status"] = json::String("Completed");
            row["Estimated Time Left"] = json::String("-");
        }
    } else {
        // The pause bit matters only when the operation is not active, and it is ignored for INIT
        // and ERASE.
        bool paused = info.pausable && (progress.pause & info.bit);
        row["Progress%"] = json::String("-");
        row["Status"] = json::String(paused ? "Paused" : "Not in progress");
        row["Estimated Time Left"] = json::String("-");
    }
}

// Reads each selected volume and shows one view of it. If several view tokens are present, the
// order of the branches decides: operation progress, then AutoBGI, then Unmap, then full details,
// then the plain list. Data rows go to table and a status row per volume goes to arrStat.
int ShowVdInfoCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ShowVdInfoCp::process");
    printlegends = false;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const bool showAll = has(kv, TOKEN_ALL);
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, "Memory allocation failed");
        return -1;
    }
    U16 vdCount = 0;
    int last = rm->getVdCount(&vdCount);
    if (last != 0) {
        handleOuput(-1, fwOr(*this, last, "Failed to get information"));
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to Communicate with the Controller");
        return -1;
    }
    int oem = 0;
    adp->getOem(&oem);
    // Chooses which of the two estimates formatEstimatedTimeLeft makes.
    bool pit = adp->isPointInTimeProgressSupported();
    Selection sel;
    if (select(cpController, kv, "Show", vdCount, sel, false) == -1)
        return sel.answered;
    if (!sel.list) {
        handleOuput(-1, cliMessage(sel.isVD ? 84 : 85));
        return -1;
    }
    // The volumes are taken from the virtual-drive list and the
    // configuration: a failed read of those fails the whole answer. Each
    // volume's row rests on that volume's own objects.
    failedReads().restsOn({ReadObject::list(ReadObject::kVds), ReadObject::list(ReadObject::kConfiguration)});
    const bool opView = has(kv, TOKEN_INIT) || has(kv, TOKEN_ERASE) || has(kv, TOKEN_CC) || has(kv, TOKEN_BGI) ||
                        has(kv, TOKEN_MIGRATE);
    const bool otherView = has(kv, TOKEN_AUTOBGI) || has(kv, TOKEN_UNMAP);
    json::Array table;
    bool failed = false;
    VirtualDisk *lastListed = nullptr;
    for (U32 i = 0; i < sel.count; ++i) {
        json::Object status;
        U32 number = 0;
        VirtualDisk *vd = visit(kv, sel, i, &number, &failed, [&](U32 n) {
            crtDtldStatus(static_cast<U8>(n), -1, cliMessage(sel.isVD ? 90 : 92), status, sel.isVD, sel.isEPD);
            arrStat.Insert(status);
        });
        if (!vd)
            continue;
        failedReads().restsOn(raidobj::vd(vd));
        DEBUG_LOG(4, "Entering ShowVdInfoCp::process processing the respective action on VD");
        // Holds the fallback text of a failed read. The common end of the pass takes a non-empty
        // text or a non-zero status as failure and prefers the firmware's text to this one.
        std::string fixed;
        json::Object row;
        if (opView) {
            VD_PROGRESS progress;
            std::memset(&progress, 0, sizeof progress);
            last = vd->getProgress(&progress);
            if (last == 0) {
                // Codes understood by showVdOpProgress. ERASE needs no test of its own, because
                // opView already guarantees that one of the five tokens is present.
                U8 op = has(kv, TOKEN_INIT)      ? 0
                        : has(kv, TOKEN_CC)      ? 1
                        : has(kv, TOKEN_BGI)     ? 2
                        : has(kv, TOKEN_MIGRATE) ? 4
                                                 : 5;
                showVdOpProgress(static_cast<U8>(number), progress, op, row, pit, sel.isVD, sel.isEPD);
                table.Insert(row);
            } else {
                fixed = "Could not get the progress";
            }
        } else if (has(kv, TOKEN_AUTOBGI)) {
            U8 noBgi = 0;
            last = vd->getNoBgi(&noBgi);
            if (last == 0) {
                row["VD"] = json::Number(number);
                row["AutoBGI"] = json::String(noBgi ? "OFF" : "ON");
                table.Insert(row);
            } else {
                fixed = "Failed to get AutoBGI Information";
            }
        } else if (has(kv, TOKEN_UNMAP)) {
            U8 supported = 0;
            last = adp->isUnmapVDSupported(&supported);
            if (last != 0)
                return last;
            // A missing feature gives the volume a failed row of its own, and the pass ends before
            // the common status row, which would otherwise be a second one.
            if (!supported) {
                crtDtldStatus(static_cast<U8>(number), -1, "SCSI Unmap not supported.", status, sel.isVD, sel.isEPD);
                arrStat.Insert(status);
                failed = true;
                continue;
            }
            U8 ctrlUnmap = 0, vdUnmap = 0;
            last = adp->getScsiUnmap(&ctrlUnmap);
            if (last != 0) {
                // Both reads store their status in last, so the common end of the pass sees
                // whichever failed.
                fixed = "Failed to get controller Unmap Configuration.";
            } else if ((last = vd->getScsiUnmapConfig(&vdUnmap)) != 0) {
                fixed = "Failed to get VD Unmap Configuration.";
            } else {
                row["VD"] = json::Number(number);
                // The volume's own setting counts only while the controller's is on; with the
                // controller's off the answer is "N/A" whatever the volume says.
                row["Unmap Enabled"] = json::String(ctrlUnmap ? (vdUnmap ? "Yes" : "No") : "N/A");
                table.Insert(row);
            }
        } else if (showAll) {
            // The details go straight into the answer object and not into table, which is why the
            // code after the loop handles this view separately.
            last = vd->getVdDetldInfo(objObj);
            if (last != 0)
                fixed = cliMessage(86);
        } else {
            last = vd->getVdInfo(row);
            if (last == 0) {
                // A volume that yields an empty row is left out altogether, without a status row.
                if (row.Empty())
                    continue;
                table.Insert(row);
                // Kept because the legend text after the loop is asked from a listed volume.
                lastListed = vd;
                printlegends = true;
            } else {
                fixed = cliMessage(86);
            }
        }
        if (!fixed.empty() || last != 0) {
            crtDtldStatus(static_cast<U8>(number), last, fwOr(*this, last, fixed), status, sel.isVD, sel.isEPD);
            failed = true;
        } else {
            crtDtldStatus(static_cast<U8>(number), 0, "", status, sel.isVD, sel.isEPD);
        }
        arrStat.Insert(status);
    }
    const bool textWriter = static_cast<int>(json::WriterFactory::getWriterType()) == 2;
    if (showAll && !opView && !otherView) {
        if (runOptions().isOEMqarn && textWriter)
            objObj["Legacy Message"] = json::String(DunmarGetLegends());
    } else {
        if (!opView && !otherView && !table.Empty()) {
            objObj["Virtual Drives"] = table;
            if (printlegends && lastListed)
                objObj["Legacy Message"] = json::String(lastListed->getLegends(oem));
        } else if ((opView || otherView) && !table.Empty()) {
            objObj[sel.isVD ? "VD Operation Status" : "JBOD Operation Status"] = table;
        }
        // printlegends is set only by the plain list, so this legend cannot overwrite the one
        // taken from the last listed volume.
        if (!printlegends && runOptions().isOEMqarn && textWriter)
            objObj["Legacy Message"] = json::String(DunmarGetLegends());
    }
    // A failure on any volume gives code 1 here. The returned status is that of the latest read,
    // so a failure on an earlier volume shows in this code and in the rows.
    handleOuput(failed ? 1 : 0, "");
    return last;
}

// ---- start ----

StartVdOpCp *StartVdOpCp::create(unsigned short t) { return createFor7<StartVdOpCp>(t); }
ArrayList<unsigned short> *StartVdOpCp::getSupportedTokenId() { return idList(36); }

namespace {

// An initialisation or an erase rests on the volume's members (it spins
// them up): each member's information is asked (as the command read it
// before), so that one whose read failed refuses the write.
void askMembers(RaidManager *rm, VirtualDisk *vd) {
    VdId *id = vdcmd::idOf(vd);
    PdList members(32);
    if (rm == nullptr || id == nullptr || rm->getPdListInLd(&members, static_cast<U8>(id->getTargetId() & 0xFF)) != 0)
        return;
    // The state itself is not used; what matters is that the read is made and its failure
    // recorded. Missing entries are passed over.
    for (U16 i = 0; i < members.getCount(); ++i) {
        U16 state = 0;
        if (members.get(i) != nullptr)
            members.get(i)->getFwState(&state);
    }
}

// An erase pattern of up to eight characters, built left to right in 8-bit
// arithmetic; -1 for a longer text.
int erasePattern(const std::string &text) {
    // The text "101" goes through 1 and 2 to 5, and an empty text gives 0. Values fit 0 to 255, so
    // -1 cannot be mistaken for a pattern.
    if (text.size() > 8)
        return -1;
    U8 v = 0;
    for (char c : text)
        v = static_cast<U8>(v * 2 + (static_cast<unsigned char>(c) - '0'));
    return v;
}

} // namespace

// Starts one operation on each selected volume. The first token found in the order INIT, CC,
// ERASE, MIGRATE decides which. The first three follow the same steps: ask whether the start is
// valid, apply the refusals, send the command and write a row. Migration has its own method and
// may end the whole command.
int StartVdOpCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering StartVdOpCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    Selection sel;
    int last = 0;
    const Texts texts = {"Memory Allocation Failed", "Failed to communicate with the controller",
                         "Start Operation failed"};
    // last receives the status of the volume count, so it is 0 when the loop begins.
    if (prologue(cpController, kv, "Start", texts, &adp, sel, &last) != 0)
        return sel.answered;
    DEBUG_LOG(4, "StartVdOpCp::process isEPD=%d totVDCnt=%d", sel.isEPD ? 1 : 0, static_cast<int>(sel.vdCount));
    DEBUG_LOG(4, "StartVdOpCp::process allLDorEPD=%d", sel.all ? 1 : 0);
    if (!sel.list) {
        handleOuput(-1, byKind(100, sel));
        return -1;
    }
    std::string opName;
    bool failed = false;
    const bool force = has(kv, TOKEN_FORCE);
    for (U32 i = 0; i < sel.count; ++i) {
        json::Object row;
        U32 number = 0;
        VirtualDisk *vd = visit(kv, sel, i, &number, &failed, [&](U32 n) {
            crtDtldStatusForLdOp(static_cast<U8>(n), "", -1, byKind(90, sel), row, sel.isVD, sel.isEPD);
            arrStat.Insert(row);
        });
        if (!vd)
            continue;
        // The volume's writes and row rest on its own reads.
        const WriteRestsOn rests(raidobj::vdAlone(vd));
        // Inserts the pass's row, so it may run at most once per volume; each use is followed by
        // continue or ends the branch. It reads opName when called, which is why every branch sets
        // that name first.
        auto fail = [&](int code, const std::string &text) {
            failedReads().refuse();
            crtDtldStatusForLdOp(static_cast<U8>(number), opName, code, text, row, sel.isVD, sel.isEPD);
            arrStat.Insert(row);
            failed = true;
        };
        auto success = [&]() {
            crtDtldStatusForLdOp(static_cast<U8>(number), opName, 0, "", row, sel.isVD, sel.isEPD);
            arrStat.Insert(row);
        };
        // A validity check fails the volume with the status of an
        // allowed-operations read that failed, and nothing is sent for it.
        bool valid = false;
        if (has(kv, TOKEN_INIT)) {
            opName = "INIT";
            last = vd->isVdValidToStartInit(&valid);
            DEBUG_LOG(4, "StartVdOpCp::process validToStartFastFGI=%d retVal=%d", valid ? 1 : 0, last);
            if (last != 0) {
                fail(last, fwOr(*this, last, "Failed to start INIT"));
                continue;
            }
            if (!valid) {
                fail(-1, "Start FGI not possible");
                continue;
            }
            // force lifts only the operating system check. The validity answer above stands with
            // or without it.
            if (!force) {
                const std::string refusal = osRefusal(vd, sel);
                if (!refusal.empty()) {
                    fail(-1, refusal);
                    continue;
                }
            }
            // Comes after the refusals and before the first write, so that members are read only
            // for a volume that is about to be initialised.
            askMembers(rmPtr_, vd);
            if (has(kv, TOKEN_FULL)) {
                // Reset so that the answer to the earlier question cannot pass for an answer to
                // this one.
                valid = false;
                last = vd->isVdValidToFullFGInit(&valid);
                DEBUG_LOG(4, "StartVdOpCp::process validToStartFullFGI=%d retVal=%d", valid ? 1 : 0, last);
                if (last != 0) {
                    fail(last, fwOr(*this, last, "Failed to start Full INIT"));
                    continue;
                }
                if (!valid) {
                    fail(-1, "Start FGI not possible");
                    continue;
                }
                last = vd->startFullInit();
            } else {
                last = vd->startFastInit();
                DEBUG_LOG(4, "StartVdOpCp::process startFastInit retVal=%d", last);
            }
            if (last == 0)
                success();
            else
                fail(last, fwOr(*this, last, "Failed to start Init"));
        } else if (has(kv, TOKEN_CC)) {
            opName = "CC";
            last = vd->isVdValidToStartCC(&valid);
            DEBUG_LOG(4, "StartVdOpCp::process validToStartCC=%d retVal=%d", valid ? 1 : 0, last);
            if (last != 0) {
                fail(last, fwOr(*this, last, "Failed to start CC"));
                continue;
            }
            if (!valid) {
                fail(-1, "Start CC not possible");
                continue;
            }
            U8 consistent = 0;
            last = vd->getConsistentState(&consistent);
            DEBUG_LOG(4, "StartVdOpCp::process consistentState=%d retVal=%d", consistent, last);
            if (last != 0) {
                fail(last, fwOr(*this, last, "Failed to start CC"));
                continue;
            }
            // force allows a check of a volume that is not yet consistent, but a failed read of
            // that state has already ended the pass.
            if (!consistent && !force) {
                fail(-1, sel.isVD ? "VD not Initialized" : sel.isEPD ? "EPD not Initialized" : "JBOD not Initialized");
                continue;
            }
            last = vd->startCc();
            if (last == 0)
                success();
            else
                fail(last, fwOr(*this, last, "Failed to start CC"));
        } else if (has(kv, TOKEN_ERASE)) {
            opName = "ERASE";
            // Zeroed before the read. Bit 0x10 tested below is 1u << 4, the bit showVdOpProgress
            // uses for ERASE.
            VD_PROGRESS progress;
            std::memset(&progress, 0, sizeof progress);
            // An unreadable progress record or state refuses the erase.
            if (vd->getProgress(&progress) != 0 || (progress.active & 0x10)) {
                fail(-1, "Erase in progress");
                continue;
            }
            bool allowed = false;
            last = vd->isVdValidToStartErase(&allowed);
            DEBUG_LOG(4, "StartVdOpCp::process validToStartErase=%d ", allowed ? 1 : 0);
            if (last != 0) {
                fail(last, fwOr(*this, last, "Failed to start ERASE"));
                continue;
            }
            if (!allowed) {
                fail(-1, "Start ERASE not possible");
                continue;
            }
            U8 state = 0;
            if (vd->getState(&state) != 0 || state == 0) {
                fail(-1, "Invalid VD state");
                continue;
            }
            // The first type token found wins. 255 means that none was given and is refused below,
            // so it is never sent.
            int type = has(kv, TOKEN_SIMPLE)     ? 0
                       : has(kv, TOKEN_NORMAL)   ? 1
                       : has(kv, TOKEN_THOROUGH) ? 2
                       : has(kv, TOKEN_STANDARD) ? 0x80
                                                 : 255;
            DEBUG_LOG(4, "StartVdOpCp::process eraseType=%d ", type);
            if (type == 255) {
                fail(-1, "Invalid Erase option");
                continue;
            }
            // A pattern that was not given is 0. Both are kept as int until the test for -1, since
            // a cast to U8 would turn -1 into the valid pattern 0xFF.
            int a = has(kv, TOKEN_ERASEPATTERN_A) ? erasePattern(kv.get(TOKEN_ERASEPATTERN_A, 0)->getValue()) : 0;
            int b = has(kv, TOKEN_ERASEPATTERN_B) ? erasePattern(kv.get(TOKEN_ERASEPATTERN_B, 0)->getValue()) : 0;
            if (a == -1 || b == -1) {
                fail(-1, "Erase pattern exceeds 8 bits");
                continue;
            }
            if (!force) {
                const std::string refusal = osRefusal(vd, sel);
                if (!refusal.empty()) {
                    fail(-1, refusal);
                    continue;
                }
            }
            DEBUG_LOG(4, "StartVdOpCp::process eraseType=%d erasePatternA=%x,erasePatternB=%x", type,
                      static_cast<unsigned>(a), static_cast<unsigned>(b));
            askMembers(rmPtr_, vd);
            last = vd->startSecureErase(static_cast<U8>(type), 0, static_cast<U8>(a), static_cast<U8>(b));
            if (last == 0)
                success();
            else
                fail(last, fwOr(*this, last, "Failed to start ERASE"));
        } else if (has(kv, TOKEN_MIGRATE)) {
            opName = migrateWord();
            // migrate writes its own rows and updates failed and last. Its result tells how to go
            // on: kNext continues the loop, and the other three leave the command here.
            int r = migrate(cpController, kv, sel, vd, static_cast<U8>(number), adp, &failed, &last);
            // The message has already been handed out by migrate, so the common ending must not be
            // reached.
            if (r == kAnswered)
                return -1;
            // Also answered already; last carries the status of the spin-up.
            if (r == kSpinUpFailed)
                return last;
            if (r == kEnded) {
                if (runOptions().isOEMqarn)
                    objObj["Legacy Message"] = json::String(DunmarGetLegends());
                return last;
            }
        }
    }
    // A closing text is given only when no volume failed. An empty opName means that no volume
    // reached an operation, and the general message 103, 104 or 105 is used.
    std::string desc;
    if (!failed) {
        if (opName == "INIT")
            desc = "Start INIT Operation Success";
        else if (opName == "CC")
            desc = "Start CC Operation Success";
        else if (opName == "ERASE")
            desc = "Start ERASE Operation Success";
        else if (opName == migrateWord())
            desc = "Start " + reconWord() + " Operation Success";
        else if (opName.empty())
            desc = byKind(103, sel);
    }
    if (failed && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    handleOuput(failed ? 1 : 0, desc);
    return last;
}

// Migration of one volume to another level, with drives added or removed.
int StartVdOpCp::migrate(CpController *cpController, KeyValueAdapter &kv, const Selection &sel, VirtualDisk *vd,
                         U8 number, Adapter *adp, bool *failed, int *last) {
    // Checks that the volume can be rebuilt at another level, gathers the drives to add or remove,
    // spins up added drives and starts the reconstruction. A volume that does not qualify gets a
    // row and kNext. A command that cannot be carried out as given is answered at once and gives
    // kAnswered.
    const std::string word = migrateWord();
    auto row = [&](int code, const std::string &text) {
        json::Object r;
        crtDtldStatusForLdOp(number, word, code, text, r, sel.isVD, sel.isEPD);
        arrStat.Insert(r);
        if (code != 0)
            *failed = true;
    };
    VdId *id = vdcmd::idOf(vd);
    PdList members(32);
    rmPtr_->getPdListInLd(&members, static_cast<U8>(id ? id->getTargetId() & 0xFF : 0));
    bool valid = false;
    int st = vd->isVdValidToStartRecon(&valid);
    DEBUG_LOG(4, "StartVdOpCp::process validToStartRecon=%d retVal=%d", valid ? 1 : 0, st);
    if (st != 0) {
        *last = st;
        row(st, getfwerrordescription(st));
        return kNext;
    }
    if (!valid) {
        row(-1, "Start " + word + " not possible.");
        return kNext;
    }
    U16 vdBlock = 0;
    // The block size comes from the first member known to be present; missing starts as true, so a
    // member whose answer could not be read does not qualify. With no such member vdBlock stays 0,
    // and a drive with any other block size is then refused below.
    if (has(kv, TOKEN_DG)) {
        for (U16 k = 0; k < members.getCount(); ++k) {
            bool missing = true;
            const int r = members.get(k)->isPdMissing(&missing);
            DEBUG_LOG(4, "StartVdOpCp::process TOKEN_MIGRATE PD idx=%d isMissing=%d ", k, missing ? 1 : 0);
            if (r == 0 && !missing) {
                members.get(k)->getBlockSize(&vdBlock);
                break;
            }
        }
    }
    const U16 key = sel.isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD;
    // Migration works on a single named volume, so a second number or an all-selection ends the
    // command with message 107, 108 or 109.
    if (kv.count(key) > 1 || sel.all) {
        handleOuput(-1, byKind(107, sel));
        return kAnswered;
    }
    if (!has(kv, TOKEN_RAID_TYPE)) {
        handleOuput(-1, "Start " + word + " not possible.");
        return kAnswered;
    }
    U8 level = static_cast<U8>(kv.get(TOKEN_RAID_TYPE, 0)->getIntValue());
    // With both tokens present, add wins.
    const bool add = has(kv, TOKEN_ADD), remove = !add && has(kv, TOKEN_REMOVE);
    PdList drives(4);
    if (add || remove) {
        // The value of TOKEN_DG is the number of drives listed; enclosures and slots are paired by
        // position. If it says 2 but only one slot is there, the count drops to 0 and the command
        // ends below for want of drives.
        U32 listed = has(kv, TOKEN_DG) ? static_cast<U32>(kv.get(TOKEN_DG, 0)->getIntValue()) : 0;
        // Only drives the command names are read.
        if (listed > kv.count(TOKEN_OBJ_ENCLOSURE) || listed > kv.count(TOKEN_OBJ_PD))
            listed = 0;
        for (U32 i = 0; i < listed; ++i) {
            U16 encl = static_cast<U16>(kv.get(TOKEN_OBJ_ENCLOSURE, i)->getIntValue());
            U8 slot = static_cast<U8>(kv.get(TOKEN_OBJ_PD, i)->getIntValue());
            EnclSlotId where(encl, slot);
            PhysicalDevice *pd = rmPtr_->getPd(&where);
            if (!pd) {
                char name[40];
                // Enclosure 65535 stands for a drive without one: slot 3 reads "/c0/s3", and with
                // enclosure 252 it reads "/c0/e252/s3".
                if (encl == 65535)
                    std::snprintf(name, sizeof name, "/c%d/s%d", getctrlId(), slot);
                else
                    std::snprintf(name, sizeof name, "/c%d/e%d/s%d", getctrlId(), encl, slot);
                buildDrvCmdStatus(name, "Failed to access Physical Device", -1);
                *failed = true;
                continue;
            }
            if (add) {
                U16 bs = 0;
                pd->getBlockSize(&bs);
                DEBUG_LOG(4, "StartVdOpCp::process TOKEN_MIGRATE blockSizeOfPd=%d blockSizeOfVd=%d ", bs, vdBlock);
                // An added drive must match the block size of the existing member: a 4096 drive is
                // refused for a 512 volume, and the whole command ends.
                if (bs != vdBlock) {
                    handleOuput(-1, word + " operation failed due to block size mismatch.");
                    return kAnswered;
                }
                // The size the volume would reach with all listed drives: two members and two
                // listed drives give 4.
                U8 newCount = static_cast<U8>(members.getCount() + listed);
                U8 prl = 0;
                vd->getPrlR1E(&prl);
                bool uneven = false;
                adp->isEnhancedRaid1Esupported(&uneven);
                DEBUG_LOG(4, "StartVdOpCp::process TOKEN_MIGRATE supportUnevenSpans=%d  ", uneven ? 1 : 0);
                if (uneven) {
                    bool refuse = prl != 0x11 ? (level == 1 && newCount > 2) : (level != 1 && level != 10);
                    if (refuse) {
                        handleOuput(-1, "Conversion to this Raid level is not possible.");
                        return kAnswered;
                    }
                    if (prl == 0x11 && level == 10)
                        level = 0x11;
                }
                U8 encryption = 0;
                U16 secured = 0;
                vd->getEncryptionType(&encryption);
                // A secured drive joins a volume whose encryption type is not 1 only with force.
                // The type starts as 0, so one that was not filled in also counts as not 1.
                if (encryption != 1 && pd->getPDSecuredState(&secured) == 0 && secured == 1 && !has(kv, TOKEN_FORCE)) {
                    handleOuput(-1, cliMessage(110));
                    return kAnswered;
                }
            }
            drives.add(pd);
        }
        // Adding or removing needs at least one drive that was found. The text is empty; drives
        // that could not be reached have their own status from the loop above.
        if (drives.getCount() == 0) {
            handleOuput(-1, "");
            return kAnswered;
        }
    }
    // 1 adds the listed drives, 2 removes them, and 0 changes the level alone with an empty drive
    // list.
    const U8 code = add ? 1 : remove ? 2 : 0;
    DEBUG_LOG(4, "StartVdOpCp::process TOKEN_MIGRATE AddRem=%d  ", code);
    // Only drives that join the volume are spun up, and this must succeed before the
    // reconstruction starts. The call takes a list of lists, so the single list is wrapped.
    if (code == 1) {
        DEBUG_LOG(3, "Entering StartVdOpCp::SpinUpDrives");
        PdListList lists(4);
        lists.add(&drives);
        U32 spun = 0, total = 0;
        st = rmPtr_->SpinUpPds(&lists, &spun, &total);
        DEBUG_LOG(4,
                  "StartVdOpCp::SpinUpDrives called rmPtr->SpinUpPds with totalDriveCnt=%d DrvSpunUpCnt=%d retCode=%d",
                  static_cast<int>(total), static_cast<int>(spun), st);
        // A success status is not enough: 3 of 4 drives spun up counts as a failure. A total of 0
        // is accepted.
        if (st == 0 && total != 0 && total != spun)
            st = -1;
        if (st != 0) {
            std::string t = getfwerrordescription(st);
            // The message goes out with -1, while *last keeps the status that process returns.
            handleOuput(-1, t.empty() ? "Failed to Spin up drives." : t);
            *last = st;
            return kSpinUpFailed;
        }
    }
    (void)cpController;
    st = vd->startRecons(level, code, &drives, 0);
    DEBUG_LOG(4, "StartVdOpCp::process TOKEN_MIGRATE perCentage=%d retVal=%d ", 0, st);
    if (st == 0) {
        row(0, "");
        return kNext;
    }
    // Unlike the refusals above, a start that the controller rejects ends the command through
    // kEnded, after the volume's row is written.
    std::string t = getfwerrordescription(st);
    row(st, t.empty() ? "Failed to start " + reconWord() : t);
    *last = st;
    return kEnded;
}

// ---- stop ----

StopVdOpCp *StopVdOpCp::create(unsigned short t) { return createFor7<StopVdOpCp>(t); }
ArrayList<unsigned short> *StopVdOpCp::getSupportedTokenId() { return idList(37); }

// Stops one operation on each selected volume, driven by the table below. For each volume it asks
// whether the operation is running, then, except for BGI, whether it may be stopped, and only then
// sends the stop.
int StopVdOpCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering StopVdOpCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    Selection sel;
    int last = 0;
    const Texts texts = {"Memory allocation Failed", "Stop Operation failed", "Stop Operation failed"};
    if (prologue(cpController, kv, "Stop", texts, &adp, sel, &last) != 0)
        return sel.answered;
    DEBUG_LOG(4, "StopVdOpCp::process isEPD=%d allLDorEPD=%d userLdCount=%d logDrvCnt=%d", sel.isEPD ? 1 : 0,
              sel.all ? 1 : 0, static_cast<int>(kv.count(sel.isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD)),
              static_cast<int>(sel.vdCount));
    if (!sel.list) {
        handleOuput(-1, sel.isVD    ? "Stop VD Operation failed"
                        : sel.isEPD ? "Stop EPD Operation failed"
                                    : "Stop JBOD Operation failed");
        return -1;
    }
    // validFail and notAllowed are null where the code does not use them: BGI has no question
    // about validity, and ERASE reports a failed question with failText. A new entry that is asked
    // needs a notAllowed text.
    struct StopOp {
        U16 token;
        const char *name;
        const char *failText;
        const char *notRunning;
        const char *validFail;
        const char *notAllowed;
        const char *progressCall; // the in-progress query, as logged
    };
    const StopOp ops[] = {
        {TOKEN_INIT, "INIT", "Failed to stop Init", "Init not in progress", "Failed to stop INIT",
         "Stop Init not possible", "isFGIInProgress"},
        {TOKEN_CC, "CC", "Failed to stop CC", "CC not in progress", "Failed to stop CC", "Stop CC not possible",
         "isCCInProgress"},
        {TOKEN_BGI, "BGI", "Failed to stop BGI", "BGI not in progress", nullptr, nullptr, "isBGIInProgress"},
        {TOKEN_ERASE, "ERASE", "Failed to stop ERASE", "ERASE not in progress", nullptr, "Stop ERASE not possible",
         "isERASEInProgress"},
    };
    std::string opName;
    bool failed = false;
    for (U32 i = 0; i < sel.count; ++i) {
        json::Object row;
        U32 number = 0;
        VirtualDisk *vd = visit(kv, sel, i, &number, &failed, [&](U32 n) {
            crtDtldStatusForLdOp(static_cast<U8>(n), "", -1, byKind(90, sel), row, sel.isVD, sel.isEPD);
            arrStat.Insert(row);
        });
        if (!vd)
            continue;
        const WriteRestsOn rests(raidobj::vdAlone(vd));
        const StopOp *op = nullptr;
        // The first entry whose token is present wins, so the order of the table is the order of
        // precedence.
        for (const StopOp &o : ops)
            if (!op && has(kv, o.token))
                op = &o;
        // Without a known token the volume gets no row and opName stays empty, which selects the
        // general closing text.
        if (!op)
            continue;
        opName = op->name;
        auto fail = [&](int code, const std::string &text) {
            failedReads().refuse();
            crtDtldStatusForLdOp(static_cast<U8>(number), opName, code, text, row, sel.isVD, sel.isEPD);
            arrStat.Insert(row);
            failed = true;
        };
        bool running = false;
        // default stands for ERASE, the one token of the table without a case of its own.
        switch (op->token) {
        case TOKEN_INIT:
            last = vd->isFGIInProgress(&running);
            break;
        case TOKEN_CC:
            last = vd->isCCInProgress(&running);
            break;
        case TOKEN_BGI:
            last = vd->isBGIInProgress(&running);
            break;
        default:
            last = vd->isERASEInProgress(&running);
            break;
        }
        DEBUG_LOG(4, "StopVdOpCp::process %s prog=%d retVal=%d", op->progressCall, running ? 1 : 0, last);
        if (last != 0) {
            fail(last, fwOr(*this, last, op->failText));
            continue;
        }
        // Stopping an operation that is not running is a failure with -1, and nothing is sent.
        if (!running) {
            fail(-1, op->notRunning);
            continue;
        }
        // Must start as true: BGI is not asked, and with false it would reach the refusal below
        // and build a string from its null notAllowed text.
        bool valid = true;
        if (op->token == TOKEN_INIT || op->token == TOKEN_CC) {
            last = op->token == TOKEN_INIT ? vd->isVdValidToStopInit(&valid) : vd->isVdValidToStopCC(&valid);
            DEBUG_LOG(4,
                      op->token == TOKEN_INIT ? "StopVdOpCp::process validToStopFGI=%d retVal=%d"
                                              : "StopVdOpCp::process validToStopCC=%d retVal=%d",
                      valid ? 1 : 0, last);
            if (last != 0) {
                fail(last, fwOr(*this, last, op->validFail));
                continue;
            }
        } else if (op->token == TOKEN_ERASE) {
            last = vd->isVdValidToStopErase(&valid);
            DEBUG_LOG(4, "StopVdOpCp::process isStopSecureEraseAllowed=%d ", valid ? 1 : 0);
            if (last != 0) {
                fail(last, fwOr(*this, last, op->failText));
                continue;
            }
        }
        if (!valid) {
            fail(-1, op->notAllowed);
            continue;
        }
        switch (op->token) {
        case TOKEN_INIT:
            last = vd->abortInit();
            break;
        case TOKEN_ERASE:
            last = vd->stopSecureErase();
            break;
        // Covers CC and BGI, which are both stopped through abortCc.
        default:
            last = vd->abortCc();
            break;
        }
        if (last != 0) {
            fail(last, fwOr(*this, last, op->failText));
            continue;
        }
        crtDtldStatusForLdOp(static_cast<U8>(number), opName, 0, "", row, sel.isVD, sel.isEPD);
        arrStat.Insert(row);
    }
    std::string desc;
    if (!failed)
        desc = opName.empty() ? (sel.isVD    ? "Stop VD Operation Success"
                                 : sel.isEPD ? "Stop EPD Operation Success"
                                             : "Stop JBOD Operation Success")
                              : "Stop " + opName + " Operation Success";
    if (failed && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    // As in the other commands, the code is 1 if any volume failed, while the return value is the
    // status of the latest call.
    handleOuput(failed ? 1 : 0, desc);
    return last;
}

// ---- pause and resume ----

SuspendVdOpCp *SuspendVdOpCp::create(unsigned short t) { return createFor7<SuspendVdOpCp>(t); }
ArrayList<unsigned short> *SuspendVdOpCp::getSupportedTokenId() { return idList(38); }
ResumeVdOpCp *ResumeVdOpCp::create(unsigned short t) { return createFor7<ResumeVdOpCp>(t); }
ArrayList<unsigned short> *ResumeVdOpCp::getSupportedTokenId() { return idList(39); }

// Common body of pause and resume; resume_ selects the calls and the wording. The controller is
// asked for support before the volumes are counted, so on one without the feature no selection is
// made. Failures before the selection go out with -1, and the firmware's text tells the cause
// where it has one.
int SuspendResumeVdOpCp::run(CpController *cpController, ParsedObject *parsedObject) {
    const char *verb = resume_ ? "Resume" : "Pause";
    DEBUG_LOG(3, "Entering %s::process", resume_ ? "ResumeVdOpCp" : "SuspendVdOpCp");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const std::string opFailed = std::string(verb) + " Operation failed";
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, resume_ ? opFailed : "Memory Allocation Failed");
        return -1;
    }
    Adapter *adp = nullptr;
    int s = rm->getAdapter(&adp);
    if (s != 0 || !adp) {
        handleOuput(-1, fwOr(*this, s, opFailed));
        return -1;
    }
    bool supported = false;
    s = adp->isSuspendResumeBGOpsSupported(supported);
    if (!resume_)
        DEBUG_LOG(4, "SuspendVdOpCp::process supportedSRdBGOps=%d retCode=%d", supported ? 1 : 0, s);
    if (s != 0) {
        handleOuput(-1, fwOr(*this, s, resume_ ? opFailed : "Failed to Communicate with the Controller"));
        return -1;
    }
    // Separate from the status test above: the query worked, and the answer was no.
    if (!supported) {
        handleOuput(-1, "Not supported by FW");
        return -1;
    }
    U16 vdCount = 0;
    int last = rm->getVdCount(&vdCount);
    if (last != 0) {
        handleOuput(-1, fwOr(*this, last, opFailed));
        return -1;
    }
    Selection sel;
    if (select(cpController, kv, verb, vdCount, sel) == -1)
        return sel.answered;
    DEBUG_LOG(4, "SuspendVdOpCp::process userLdCount=%d allLDorEPD=%d isVD=%d", static_cast<int>(sel.count),
              sel.all ? 1 : 0, sel.isVD ? 1 : 0);
    if (!sel.list) {
        handleOuput(-1, resume_ ? (sel.isVD    ? "Resume Vd Operation failed"
                                   : sel.isEPD ? "Resume EPD Operation failed"
                                               : "Resume JBOD Operation failed")
                                : byKind(111, sel));
        return -1;
    }
    std::string opName;
    bool failed = false;
    const std::string word = migrateWord();
    for (U32 i = 0; i < sel.count; ++i) {
        json::Object row;
        U32 number = 0;
        // Defined before visit because the callback for an invalid number uses it. number is
        // captured by reference and has been filled in by the time the callback runs. The row's
        // code is always -1; the firmware status shows only through the text and the return value.
        auto fail = [&](const std::string &op, const std::string &text) {
            failedReads().refuse();
            crtDtldStatusForLdOp(static_cast<U8>(number), op, -1, text, row, sel.isVD, sel.isEPD);
            arrStat.Insert(row);
            failed = true;
        };
        VirtualDisk *vd = visit(kv, sel, i, &number, &failed, [&](U32) {
            fail("", resume_ ? (sel.isVD    ? "Invalid VD number"
                                : sel.isEPD ? "Invalid EPD number"
                                            : "Invalid JBOD number")
                             : byKind(90, sel));
        });
        if (resume_ && vd)
            DEBUG_LOG(4, "ResumeVdOpCp::process processing the ldnumber=%u", number);
        if (!vd)
            continue;
        const WriteRestsOn rests(raidobj::vdAlone(vd));
        // CC and BGI share one set of calls and a migration has another; recon chooses between
        // them for both the question and the command.
        bool recon = false;
        if (has(kv, TOKEN_CC))
            opName = "CC";
        else if (has(kv, TOKEN_BGI))
            opName = "BGI";
        else if (has(kv, TOKEN_MIGRATE)) {
            opName = word;
            // Without one of the three tokens the volume is passed over without a row.
            recon = true;
        } else
            continue;
        const std::string what = recon ? word : opName;
        std::string failText;
        if (resume_)
            failText = opName == "CC" ? "Failed to Resume CC" : "Failed to resume " + what;
        else
            failText = "Failed to Pause " + what;
        // Starts as false, so the operation is sent only after the volume has said that it is
        // possible.
        bool valid = false;
        if (recon)
            last = resume_ ? vd->validToResumeRecon(&valid) : vd->validToSuspendRecon(&valid);
        else
            last = resume_ ? vd->validToResumeCCBGI(&valid) : vd->validToSuspendCCBGI(&valid);
        if (!resume_)
            DEBUG_LOG(4,
                      recon ? "SuspendVdOpCp::process validToSuspendRecon=%d retVal=%d"
                            : "SuspendVdOpCp::process validToSuspendCCBGI=%d retVal=%d",
                      valid ? 1 : 0, last);
        if (last != 0) {
            fail(opName, fwOr(*this, last, failText));
            continue;
        }
        if (!valid) {
            fail(opName, std::string(verb) + " " + what + " not possible");
            continue;
        }
        // Reached only with status 0 and a positive answer from the matching question above.
        if (recon)
            last = resume_ ? vd->resumeReconstruction() : vd->suspendReconstruction();
        else
            last = resume_ ? vd->resumeCCBGI() : vd->suspendCCBGI();
        if (last != 0) {
            fail(opName, fwOr(*this, last, failText));
            continue;
        }
        crtDtldStatusForLdOp(static_cast<U8>(number), opName, 0, "", row, sel.isVD, sel.isEPD);
        arrStat.Insert(row);
    }
    std::string desc;
    // An empty opName means that no volume got as far as an operation; the general text is then
    // used, for a pause message 114, 115 or 116 by the kind of volume.
    if (!failed) {
        if (opName.empty())
            desc = resume_ ? (sel.isVD    ? "Resume VD Operation Success"
                              : sel.isEPD ? "Resume EPD Operation Success"
                                          : "Resume JBOD Operation Success")
                           : byKind(114, sel);
        else
            desc = std::string(verb) + " " + opName + " Operation Success";
    }
    if (failed && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    handleOuput(failed ? 1 : 0, desc);
    return last;
}
