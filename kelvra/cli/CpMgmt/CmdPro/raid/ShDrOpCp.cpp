/*
 * Answers the drive status command by choosing one view from the options, gathering the selected
 * drives and walking them one by one. PHY counters win over error counters, those over SMART data,
 * and the progress views come last. Helpers in ShDrOpCounters.cpp serve the first three, while
 * progress is turned into rows here. Status rows are added as the loop runs, result rows collect
 * in arrObjObj, objObj or a local table, and a final handleOuput call sends the answer with the
 * last recorded failure as its status.
 */
#include "ShDrOpCp.h"

#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "VdData.h"
#include "FailedReads.h"
#include "ReadObjects.h"

namespace {

// Ties an option to its operation name and to the bit that stands for it in both the active and
// the pause mask. hasPause is false where the pause mask is not to be consulted.
struct ProgressView {
    U16 token;
    const char *name;
    U32 activeBit;
    bool hasPause;
};

// In the order the options are tested.
const ProgressView kViews[] = {
    {TOKEN_REBUILD, "Show Drive Rebuild Status", 1u << 0, true},
    {TOKEN_COPYBACK, "Show Drive Copyback Status", 1u << 3, true},
    {TOKEN_INITIALIZATION, "Show Drive Initialization Status", 1u << 2, true},
    {TOKEN_ERASE, "Show Drive Erase Status", 1u << 4, true},
    {TOKEN_SANITIZE, "Show Drive Sanitize Status", 1u << 6, false},
    {TOKEN_PATROLREAD, "Show Drive Patrolread Status", 1u << 1, true},
};

// Several operations share a record: copyback uses the rebuild one, and initialization, erase and
// sanitize all use clear. The record does not tell which of them it describes, so the active bit
// must be tested before it is read.
const TZ_PROGRESS &recordOf(const PD_PROGRESS &p, U16 token) {
    if (token == TOKEN_REBUILD || token == TOKEN_COPYBACK)
        return p.rbld;
    if (token == TOKEN_PATROLREAD)
        return p.patrol;
    return p.clear;
}

// Integer division rounds down, so 65534 still shows 99 and only 65535 reaches 100.
long long percentOf(unsigned progress) { return static_cast<long long>(progress) * 100 / 65535; }

// Drops what is left below the smallest unit shown: 119 seconds read "1 Minutes". 90061 seconds
// are 1501 minutes, shown as "1 Days 1 Hours 1 Minutes".
void formatSeconds(unsigned long long secs, char *text, size_t room) {
    if (secs < 60) {
        std::snprintf(text, room, "%llu Seconds", secs);
        return;
    }
    unsigned long long m = secs / 60;
    if (m < 60)
        std::snprintf(text, room, "%d Minutes", static_cast<int>(m));
    else if (m < 1440)
        std::snprintf(text, room, "%d Hours %d Minutes", static_cast<int>(m / 60), static_cast<int>(m % 60));
    else
        std::snprintf(text, room, "%d Days %d Hours %d Minutes", static_cast<int>(m / 1440),
                      static_cast<int>((m % 1440) / 60), static_cast<int>((m % 1440) % 60));
}

} // namespace

// The text buffer must hold 64 bytes, the room passed on to formatSeconds. Point-in-time mode
// multiplies the seconds of the last percent by the percent left; otherwise the average pace so
// far is used. Progress 13107 is 20 percent, so 600 elapsed seconds give 30 per percent, 2400 for
// the remaining 80, and the text "40 Minutes".
void ShowDrvOpStatus::formatEstimatedTimeLeft(unsigned int progress, unsigned int lastPercentSecs, char *text,
                                              unsigned short elapsedSecs, bool pointInTime) {
    float p = static_cast<float>(progress) * 100.0f / 65535.0f;
    // Remains 0 when nothing has progressed yet and the average is wanted, which avoids a division
    // by zero and shows "0 Seconds".
    float e = 0;
    if (pointInTime)
        e = static_cast<float>(lastPercentSecs) * (100.0f - p);
    else if (p > 0)
        e = static_cast<float>(elapsedSecs) / p * (100.0f - p);
    // An estimate beyond a signed 32-bit count of seconds is shown at that limit.
    if (e > 2147483647.0f)
        e = 2147483647.0f;
    int estimate = static_cast<int>(e);
    formatSeconds(static_cast<unsigned long long>(estimate), text, 64);
}

int ShowDrvOpStatus::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "ShowDrvOpStatus::process");
    int answer = 0;
    // On a null return, answer already holds the result to give back.
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (cmd == nullptr)
        return answer;
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || adp == nullptr)
        return handleOuput(-1, "Failed to communicate with the Controller");
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (drvcmd::has(kv, TOKEN_SANITIZE)) {
        // Either kind of support is enough. Both start at 0, so a query that fills in nothing
        // counts as no support, and the command stops before any drive is selected.
        U32 basic = 0, ext = 0;
        adp->IsSanitizeSupported(&basic);
        adp->isSanitizeExtSupported(&ext);
        if (basic == 0 && ext == 0) {
            handleOuput(-1, "Sanitize is not supported on this controller.");
            return -1;
        }
    }
    const bool pointInTime = adp->isPointInTimeProgressSupported();
    U8 status = arrStat.Empty() ? 0 : 255;
    drvcmd::DriveList drives(4);
    ArrayList<EnclSlotId *> bays(4);
    // At most one of these three is true, which the branches in the drive loop rely on.
    const bool phy = drvcmd::has(kv, TOKEN_PHY_ERROR_COUNTERS);
    const bool counters = !phy && drvcmd::has(kv, TOKEN_ERRORCOUNTERS);
    const bool smart = !phy && !counters && drvcmd::has(kv, TOKEN_SMART);
    int sel = extractDriveList(cpController, cmd, &drives, &bays);
    // Looked at again after the selection, so that status rows present by then also mark the
    // answer as failed.
    if (!arrStat.Empty())
        status = 255;
    // Shared by empty bays and drives, so that both end up in one "Error Counters" table.
    json::Array counterRows;
    if (sel != 0) {
        // The bays must be freed on either path: by the loop here, or by reportMissingBays, which
        // deletes them as it goes.
        if (!drvcmd::has(kv, TOKEN_ERRORCOUNTERS)) {
            for (U16 i = 0; i < bays.getCount(); ++i)
                delete bays.get(i);
            handleOuput(-1, "No drive found!");
            return sel;
        }
        reportMissingBays(cpController, bays, counterRows, status);
    }
    const ProgressView *view = nullptr;
    if (phy)
        OprStr = "Show Phy Error Counters";
    else if (counters)
        OprStr = "Show Drive/Cable Error Counters";
    else if (smart)
        OprStr = "Show Drive Smart Information";
    if (!phy && !counters && !smart) {
        // The first match in table order is kept, so with rebuild and erase both given, rebuild is
        // shown.
        for (const ProgressView &v : kViews)
            if (view == nullptr && drvcmd::has(kv, v.token))
                view = &v;
        if (view == nullptr)
            return handleOuput(-1, "Un-supported command");
        OprStr = view->name;
    }
    bool legend = false;

    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        // The drive's row rests on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        std::string name = drvcmd::driveName(pd);
        U32 epd = 0;
        pd->isPdEpd(&epd);
        json::Object row;
        row["Drive-ID"] = json::String(name);
        // Progress is read for every view, so a drive that fails here gets a result row and is
        // skipped even for counters and SMART data.
        PD_PROGRESS progress;
        std::memset(&progress, 0, sizeof progress);
        int r = pd->getProgress(&progress);
        if (r != 0) {
            resultRow(name, r, status);
            continue;
        }
        if (phy) {
            int answer = 0;
            if (!phyCounterView(pd, name, row, legend, status, answer))
                return answer;
            continue;
        }
        if (counters) {
            errorCounterView(pd, name, counterRows, status);
            continue;
        }
        if (smart) {
            smartView(pd, name, status);
            continue;
        }
        // The dash stays for a drive that is idle, paused or completed; only a running operation
        // can replace it.
        char eta[64] = "-";
        // For a drive flagged by isPdEpd, these two operations are read from its volume instead of
        // the drive's own record.
        if (epd != 0 && (view->token == TOKEN_INITIALIZATION || view->token == TOKEN_ERASE)) {
            VirtualDisk *vd = nullptr;
            int c = pd->getPdVdConfig(&vd);
            if (c != 0 || vd == nullptr) {
                // A read that succeeds without giving a volume is turned into an error, so that it
                // is not reported with code 0.
                if (c == 0)
                    c = -1;
                buildDrvCmdStatus(name.c_str(), "failed reading drive config info ", c);
                status = static_cast<U8>(drvcmd::low8(c));
                continue;
            }
            VD_PROGRESS vp;
            std::memset(&vp, 0, sizeof vp);
            r = vd->getProgress(&vp);
            if (r != 0) {
                resultRow(name, r, status);
                continue;
            }
            buildDrvCmdStatus(name.c_str(), "-", 0);
            const bool init = view->token == TOKEN_INITIALIZATION;
            // Initialization is read from fgi and erase from cc, each with its own bit in the
            // volume's active mask.
            const TZ_PROGRESS &rec = init ? vp.fgi : vp.cc;
            const bool active = (vp.active & (init ? (1u << 2) : (1u << 4))) != 0;
            if (!active) {
                row["Progress%"] = json::String("-");
                row["Status"] = json::String("Not in progress");
            } else {
                row["Progress%"] = json::Number(static_cast<double>(percentOf(rec.progress)));
                if (rec.progress == 65535) {
                    row["Status"] = json::String("Completed");
                } else {
                    row["Status"] = json::String("In progress");
                    formatEstimatedTimeLeft(rec.progress, rec.elapsedSecs, eta, rec.elapsedSecs, pointInTime);
                }
            }
            row["Estimated Time Left"] = json::String(eta);
            arrObjObj.Insert(row);
            continue;
        }
        buildDrvCmdStatus(name.c_str(), "-", 0);
        const bool active = (progress.active & view->activeBit) != 0;
        // Pause is tested ahead of progress below, so an operation with both bits set shows as
        // paused, without a percentage.
        const bool paused = view->hasPause && (progress.pause & view->activeBit) != 0;
        if (!active && !paused) {
            row["Progress%"] = json::String("-");
            row["Status"] = json::String("Not in progress");
        } else if (paused) {
            row["Progress%"] = json::String("-");
            row["Status"] = json::String("Paused");
        } else {
            const TZ_PROGRESS &rec = recordOf(progress, view->token);
            row["Progress%"] = json::Number(static_cast<double>(percentOf(rec.progress)));
            if (rec.progress == 65535) {
                row["Status"] = json::String("Completed");
            } else {
                row["Status"] = json::String("In progress");
                // Sanitize, and a controller without point-in-time progress, keep the dash.
                // Otherwise 45 seconds for the last percent at progress 13107 give 45 * 80 = 3600,
                // shown as "1 Hours 0 Minutes".
                if (view->token != TOKEN_SANITIZE && pointInTime) {
                    float p = static_cast<float>(rec.progress) * 100.0f / 65535.0f;
                    float e = static_cast<float>(rec.elapsedSecsForLastPercent) * (100.0f - p);
                    formatSeconds(static_cast<unsigned long long>(e), eta, sizeof eta);
                }
            }
        }
        row["Estimated Time Left"] = json::String(eta);
        arrObjObj.Insert(row);
    }
    // Added after the loop, once empty bays and drives have both contributed their rows.
    if (!counterRows.Empty())
        objObj["Error Counters"] = counterRows;
    if (legend)
        objObj["Legacy Message"] = json::String(getLegends());
    return handleOuput(status, "");
}
