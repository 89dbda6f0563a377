// Controller properties shown in rows of their own shape: emergency spares,
// copy back, performance mode, controller time, direct drive mapping, patrol
// read, consistency-check schedule, boot drive.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "AdapterData.h"
#include "CtMesg.h"
#include "PdData.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "VdData.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "SwCtPrCp.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "TolvStatus.h"

namespace {
// Reads controller properties and files them as label and value rows through shown, failed or
// refused. Emergency spares and performance mode first test a capability bit in tzCtrlInfo, while
// the time and the direct drive mapping are read with a direct controller command. Views with
// several rows mostly go on after a failed read, so retCode usually ends as the status of the last
// read that set it. The patrol-read view differs: it saves one status, finishes in
// showPatrolReadRest and puts that status back there. Patrol state and boot drive rows may carry a
// failing status, so these two build them with formOpStat and insert them into arrSuccess
// themselves.
const size_t kAdapterOperations2 = 1956;
const unsigned kSupportEmergencySparesBit = 8;
const unsigned kSupportPerfTuningBit = 13;
const size_t kPerfTunersAt = 1583; // in the properties held in the controller information
const size_t kMfcDefaultsSize = 80;
const size_t kDirectPdMappingAt = 31;

// Exactly 1 reads as ON; a value such as 2 reads as OFF.
std::string onOff(U32 v) { return v == 1 ? "ON" : "OFF"; }
} // namespace

// Three rows, each read on its own; a failed one does not stop the next.
void SwCtPrCp::showEmergencySpares() {
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations2, kSupportEmergencySparesBit)) {
        refused("EmergencySmarter", "Controller does not support Emergency Spare");
        return;
    }
    // Ties a row label to the Adapter getter that fills it, so the loop below can treat the three
    // policies alike.
    struct Policy {
        const char *label;
        int (Adapter::*get)(U8 *);
        const char *failText;
    };
    static const Policy policies[] = {
        {"EmergencySmarter", &Adapter::getUseEmergencySparesForSMARTer, "getUseEmergencySparesForSMARTer failed"},
        {"EmergencyGHS", &Adapter::getUseGlobalSparesForEmergency, "getUseGlobalSparesForEmergency failed"},
        {"EmergencyUG", &Adapter::getUseUnconfGoodForEmergency, "getUseUnconfGoodForEmergency failed"},
    };
    for (const Policy &p : policies) {
        U8 v = 0;
        // Calls the getter through its member pointer. v starts at 0 on each pass, so one policy's
        // value cannot show up under the next label.
        int rc = (adpP->*p.get)(&v);
        // After the loop retCode is the status of the third read; an earlier failure is reported
        // by its own row.
        retCode = statusByte(rc);
        if (rc != 0)
            failed(p.label, rc, p.failText);
        else
            shown(p.label, onOff(v));
    }
}

// Copy back, then the two SMART switches whatever the first says; every
// failure row is labelled "Copy Back".
void SwCtPrCp::showCopyBack() {
    U32 v = 0;
    int rc = adpP->getCopyBackState(&v);
    retCode = statusByte(rc);
    // A failed first read ends the view, so neither SMART row appears. A failure of the second
    // read still lets the third run.
    if (rc != 0) {
        failed("Copy Back", rc, "getCopyBackState failed");
        return;
    }
    // This state counts the other way round from the two SMART switches below: 0 is ON here, while
    // onOff needs 1 for ON.
    shown("Copy Back", v == 0 ? "ON" : "OFF");
    rc = adpP->getSSDSMARTCopyBackState(&v);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("Copy Back", rc, "getSSDSMARTCopyBackState failed");
    else
        shown("SSDSMARTerEnabled", onOff(v));
    rc = adpP->getSMARTCopyBackState(&v);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("Copy Back", rc, "getSMARTCopyBackState failed");
    else
        shown("SMARTerEnabled", onOff(v));
}

// No read: the mode of the properties held in the controller information.
void SwCtPrCp::showPerfMode() {
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations2, kSupportPerfTuningBit)) {
        refused("Perf Mode", "FW doesn't support Perf Tuning");
        return;
    }
    // The mode sits in the low two bits, so a byte of 0x05 is mode 1. Modes 2 and 3 have no text
    // and show an empty value.
    U8 mode = reinterpret_cast<const U8 *>(&tzCtrlInfo)[kPerfTunersAt] & 0x03;
    shown("Perf Mode", mode == 0   ? "0 - tuned to provide Best IOPS"
                       : mode == 1 ? "1 - tuned to provide Least Latency"
                                   : "");
}

void SwCtPrCp::showTime() {
    U8 stamp[8] = {0};
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_TIME_GET, mbox, stamp, sizeof stamp);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("Time", rc, "CTRL_TIME_GET failed");
        return;
    }
    char text[64] = {0};
    // The year is two bytes, low byte first: 0xE8 and 0x07 give 0x07E8, which is 2024. Bytes 2 to
    // 6 follow in order, and byte 7 is not shown.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", stamp[0] | (stamp[1] << 8), stamp[2], stamp[3],
                  stamp[4], stamp[5], stamp[6]);
    shown("Time", text);
}

// Read anew each time from the manufacturing defaults.
void SwCtPrCp::showDirectPdMapping() {
    U8 defaults[kMfcDefaultsSize] = {0};
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, mbox, defaults, sizeof defaults);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("Directpdmapping", rc, "Failed to get data on Controller");
        return;
    }
    // Any non-zero byte is ON here, unlike onOff, which accepts 1 alone.
    shown("Directpdmapping", defaults[kDirectPdMappingAt] != 0 ? "ON" : "OFF");
}

namespace {

const U8 kPrStateActive = 2;
const U8 kPrStateAborted = 255;
const U16 kPdStateOnline = 24;
const U8 kPrIncludeSsd = 1;
const U16 kNoEnclosure = 0xFFFF;

// "%02d/%02d/%02d, %02d:00:00" of month, day, year and hour.
std::string startTimeText(const tm &t) {
    char text[64] = {0};
    // A tm counts months from 0 and years from 1900, so month 0, day 5, year 125 and hour 3 give
    // "01/05/2025, 03:00:00". Minutes and seconds are fixed text.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d, %02d:00:00", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour);
    return text;
}

// Ids 3 and 7 give "3,7", and an empty list gives "None" so that the row is not blank.
std::string idListText(ArrayList<U16> &ids) {
    if (ids.getCount() == 0)
        return "None";
    std::string text;
    for (U32 i = 0; i < ids.getCount(); ++i)
        text += (i == 0 ? "" : ",") + std::to_string(ids.get(i));
    return text;
}

// Whether an online drive has its patrol read active and paused.
bool patrolPausedOnADrive(PdList *drives) {
    // A null list has no drives to check and answers false.
    for (U32 i = 0; drives != nullptr && i < drives->getCount(); ++i) {
        PhysicalDevice *pd = drives->get(i);
        // The start value differs from the online state, so a drive whose state is not filled in
        // is passed over.
        U16 state = 0xFF;
        pd->getFwState(&state);
        if (state != kPdStateOnline)
            continue;
        PD_PROGRESS progress;
        // Zeroed so that a progress read that fills nothing leaves both bits clear and the drive
        // does not count as paused.
        std::memset(&progress, 0, sizeof progress);
        pd->getProgress(&progress);
        const U8 *raw = reinterpret_cast<const U8 *>(&progress);
        const unsigned kPatrolBit = 1;
        // Bit 1 of byte 0 marks the patrol read as active and bit 1 of byte 16 marks it as paused.
        // Both must be set, as with 0x02 in each byte, and the first such drive ends the search.
        if (((raw[0] >> kPatrolBit) & 1u) != 0 && ((raw[16] >> kPatrolBit) & 1u) != 0)
            return true;
    }
    return false;
}

} // namespace

void SwCtPrCp::showPatrolRead() {
    printlegends = true;
    // This getter returns the mode itself rather than a status, so a value above 2 is taken as a
    // failed read.
    U8 mode = adpP->getPrMode();
    if (mode <= 2)
        shown("PR Mode", mode == 0 ? "Auto" : mode == 1 ? "Manual" : "Disable");
    else
        refused("PR Mode", "getPrMode failed");

    U32 delay = adpP->getPrExecDelay();
    char text[64] = {0};
    // The delay is in seconds and the division drops the remainder: 604800 gives "168 hours" and
    // 5400 gives "1 hours".
    std::snprintf(text, sizeof text, "%u hours", delay / 3600);
    // The two special values are tested before the hours text is used: 0 is unknown and all bits
    // set is continuous.
    shown("PR Execution Delay", delay == 0 ? "unknown" : delay == 0xFFFFFFFFu ? "Continuous" : text);
    // The status record answers the iteration count and the state; a failed
    // read of it is shown as such, not as 0 iterations and "Paused".
    U8 prStatus[16] = {0};
    const U8 mbox[12] = {0};
    // Only the return code of this read is used. The shown values come from getPrNumIteration and
    // getPrState, which return plain numbers with no status of their own.
    const int statusRc =
        ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_PR_GET_STATUS, mbox, prStatus, sizeof prStatus);
    if (statusRc != 0)
        failed("PR iterations completed", statusRc, "getPrNumIteration failed");
    else
        shown("PR iterations completed", std::to_string(adpP->getPrNumIteration()));

    tm start;
    std::memset(&start, 0, sizeof start);
    int rc = adpP->getPatrolReadSchedStartTime(&start);
    retCode = statusByte(rc);
    // Saved here so that showPatrolReadRest can restore it. The view therefore ends with the
    // status of the start-time read.
    U8 lastStatus = retCode;
    if (rc != 0)
        failed("PR Next Start time", rc, "getPatrolReadSchedStartTime failed");
    else
        shown("PR Next Start time", startTimeText(start));

    U8 options = 0, ssd = 0;
    const int optionsRc = adpP->getSSDPrStatus(&options);
    // The state says whether SSDs are covered at all, and the options tell "Enabled" from
    // "OnlyMixed". A failed options read therefore matters only when the state is non-zero.
    if (int ssdRc = adpP->getSSDPatrolReadState(&ssd))
        failed("PR on SSD", ssdRc, "getSSDPatrolReadState failed");
    else if (ssd != 0 && optionsRc != 0)
        failed("PR on SSD", optionsRc, "getSSDPrStatus failed");
    else
        shown("PR on SSD", ssd != 0 ? ((options & kPrIncludeSsd) != 0 ? "Enabled" : "OnlyMixed") : "Disabled");

    // Without a status record getPrState is not asked, but the excluded volumes and the drive
    // count are still shown.
    if (statusRc != 0) {
        failed("PR Current State", statusRc, "getPrState failed");
        showPatrolReadRest(lastStatus);
        return;
    }
    U8 state = adpP->getPrState();
    PdList *drives = nullptr;
    int second = raidManager->getPdList(&drives);
    // A drive list that cannot be read leaves the state unchecked.
    if (second != 0)
        partialErr = true;
    // The drives are consulted for states 3 to 254. State 7 reads "Paused" if an online drive is
    // paused and "Unknown" otherwise, while 0, 1, 2 and 255 are judged by the number alone.
    bool paused = second == 0 && state > 2 && state < kPrStateAborted && patrolPausedOnADrive(drives);
    std::string stateText;
    if (paused) {
        stateText = "Paused";
    } else if (state == 0) {
        stateText = "Stopped";
    } else if (state == 1) {
        stateText = "Ready";
        PRINT_MESSAGE(MSGID_CP_ADP_PR_INFOSTATE, "Ready");
    } else if (state == kPrStateActive) {
        // The count of finished drives is part of the text: with 5 done the row reads "Active 5".
        stateText = "Active " + std::to_string(adpP->getPrNumPdComplete());
    } else if (state == 3 || state == 4) {
        stateText = "Paused";
    } else if (state == kPrStateAborted) {
        stateText = "Aborted";
    } else {
        stateText = "Unknown";
        // An unknown state passes -1 to formOpStat, so the row carries a failing status even
        // though the drive list was read.
        second = -1;
    }
    // Listed with the properties whatever the status.
    json::Object stateRow;
    // second is non-zero if the drive list failed or the state is unknown; the state text is
    // passed along either way.
    formOpStat(ctrlID, second, "PR Current State", stateText, stateRow);
    arrSuccess.Insert(stateRow);
    showPatrolReadRest(lastStatus);
}

// The excluded drives and the concurrent-drive count.
void SwCtPrCp::showPatrolReadRest(U8 lastStatus) {
    ArrayList<U16> excluded(4);
    int st = adpP->getPRSchedExcludedLdList(&excluded);
    if (st != 0) {
        refused("PR Excluded VDs", "getPRproperties failed", statusByte(st));
    } else {
        shown("PR Excluded VDs", idListText(excluded));
    }

    U8 count = 0;
    // The status is not looked at, so a read that leaves the count untouched shows 0.
    adpP->getMaxConcurrentPD(&count);
    shown("PR MaxConcurrentPd", std::to_string(count));
    // Undoes nothing but retCode: the rows filed here keep their own results, and the caller sees
    // the status saved in showPatrolRead.
    retCode = lastStatus;
}

void SwCtPrCp::showConsistencyCheck() {
    static const char *const modes[] = {"Disabled", "Sequential", "Concurrent", "Invalid"};
    static const char *const states[] = {"Stopped", "Ready", "Active", "Aborted", "Unknown"};
    printlegends = true;
    // The start value is not 0, so a failed mode read does not suppress the start-time row further
    // down.
    U8 mode = 0xFF;
    U32 delay = 0xFFFFFFFFu;
    int rc = adpP->getCcSchedMode(&mode);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("CC Operation Mode", rc, "getCcSchedMode failed");
    else
        shown("CC Operation Mode", mode < 4 ? modes[mode] : "Invalid");

    rc = adpP->getCcSchedExecDelay(&delay);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("CC Execution Delay", rc, "getCcSchedExecDelay failed");
    } else {
        char text[64] = {0};
        std::snprintf(text, sizeof text, "%u hours", delay / 3600);
        // Unlike the patrol-read delay, 0 is not special here and shows as "0 hours".
        shown("CC Execution Delay", delay == 0xFFFFFFFFu ? "Continuous" : text);
    }

    tm start;
    std::memset(&start, 0, sizeof start);
    rc = adpP->getCcSchedStartTime(&start);
    retCode = statusByte(rc);
    // Mode 0 is "Disabled", and then a successful read files no start-time row at all. A failed
    // read is reported in any mode.
    if (rc != 0)
        failed("CC Next Starttime", rc, "getCcSchedStartTime failed");
    else if (mode != 0)
        shown("CC Next Starttime", startTimeText(start));

    U8 state = 0;
    rc = adpP->getCcSchedState(&state);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("CC Current State", rc, "getCcSchedState failed");
    else
        shown("CC Current State", state < 5 ? states[state] : "Unknown");

    U32 iterations = 0;
    rc = adpP->getCcSchedNumIteration(&iterations);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("CC Number of iterations", rc, "getCcSchedNumIteration failed");
    else
        shown("CC Number of iterations", std::to_string(iterations));

    U8 done = 0;
    rc = adpP->getCcSchedNumLdDone(&done);
    retCode = statusByte(rc);
    std::string doneLabel = Resource::getInstance()->getCliMessage(119);
    if (rc != 0)
        failed(doneLabel, rc, "getCcSchedNumLdDone failed");
    else
        shown(doneLabel, std::to_string(done));

    ArrayList<U16> excluded(4);
    // This is the last read of the view, so its status is what retCode holds afterwards.
    rc = adpP->getCcSchedExcludedLdList(&excluded);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("CC Excluded VDs", rc, "getCcSchedExcludedLdList failed");
    else
        shown("CC Excluded VDs", idListText(excluded));
}

void SwCtPrCp::showBootDrive() {
    Resource *terms = Resource::getInstance();
    VirtualDisk *vd = nullptr;
    PhysicalDevice *pd = nullptr;
    int rc = adpP->getBootVd(&vd);
    retCode = statusByte(rc);
    // Kept apart from rc so that retCode still reflects the volume read. It is consulted at the
    // end, when neither a volume nor a drive was found.
    const int pdRc = adpP->getBootPd(&pd);
    if (vd != nullptr && vd->isVolumeEPD()) {
        // An EPD boot volume is shown as its drive.
        PdList drives(32);
        VdId *id = dynamic_cast<VdId *>(vd->getId());
        // Without a usable id the list stays empty, pd becomes null and the view ends in the "No
        // Boot Drive" row.
        if (id != nullptr)
            raidManager->getPdListInLd(&drives, static_cast<U8>(id->getTargetId()));
        pd = drives.getCount() > 0 ? drives.get(0) : nullptr;
        // Clearing vd steers the code below into the drive branch. The drive found here also
        // replaces one returned by getBootPd.
        vd = nullptr;
    }
    char text[64] = {0};
    if (vd != nullptr) {
        VdId *id = dynamic_cast<VdId *>(vd->getId());
        // The row is named by the target id, so a volume whose id is of another type is refused.
        if (id == nullptr) {
            refused("BootDrive", terms->getCliMessage(118), retCode);
            return;
        }
        std::snprintf(text, sizeof text, "%s:%d", terms->STR_VD_OBJ, id->getTargetId());
        shown("BootDrive", text);
    } else if (pd != nullptr) {
        U16 encl = 0;
        U8 slot = 0;
        pd->getEnclDeviceId(&encl);
        rc = pd->getSlotNumber(&slot);
        retCode = statusByte(rc);
        if (rc != 0) {
            failed("BootDrive", rc, runOptions().isOEMqarn ? "PD get failed" : "Drive get failed");
            return;
        }
        // A drive without an enclosure is named by its slot alone. After the prefix, slot 5 gives
        // ":5", and slot 5 in enclosure 32 gives ":32_5".
        if (encl == kNoEnclosure)
            std::snprintf(text, sizeof text, "%s:%d", terms->STR_PD_OBJ, slot);
        else
            std::snprintf(text, sizeof text, "%s:%d_%d", terms->STR_PD_OBJ, encl, slot);
        shown("BootDrive", text);
    } else {
        // Listed with the properties, in the failed shape when a read failed;
        // the command then fails: the boot device is not known.
        const int st = rc != 0 ? rc : pdRc;
        json::Object none;
        // The volume read's status takes precedence over the drive read's. If both are 0 there
        // simply is no boot device: the row carries status 0 and partialErr is left as it was.
        formOpStat(ctrlID, statusByte(st), "BootDrive", "No Boot Drive", none);
        arrSuccess.Insert(none);
        if (st != 0)
            partialErr = true;
    }
}
