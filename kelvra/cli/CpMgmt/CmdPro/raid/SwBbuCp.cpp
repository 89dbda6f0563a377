/*
 * Fetches the battery or module records of a RAID controller and turns them into JSON sections of
 * property and value rows. The command path reads status first, then design, capacity,
 * manufacturing and properties data into members, and after that runs the requested views in a
 * fixed order. Views collect rows in arrSuccess and then file them in objObj under a section name,
 * so pending rows have to be filed or cleared before an unrelated view starts. The module flag
 * isVlt picks section names and rows, and it has to be settled before a view runs. The overview
 * for controller reports stands apart: it obtains the adapter and reads its records itself, into
 * locals.
 */
#include "SwBbuCp.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FwLocalTime.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "TzDcmd.h"

namespace {

// As the answer to a status read, this code and kInvalidCommand mean that no unit is present,
// which ends the work at once. Other codes are treated as a failed read.
const int kNoHardware = 0x22;
const int kInvalidCommand = 0x01;
// Tested on the mode list read alone, where it selects the text for a controller without mode
// information.
const int kInvalidDcmd = 0x02;
// The battery type that sets isVlt. The types below it are handled as batteries.
const U8 kTypeModule = 6;
const U8 kTypePlovik = 5;
const U8 kTypeBbu = 2;
// Mode lists longer than this are read only up to it.
const U32 kMaxModes = 255;

// Indexed by tm_wday, which counts from Sunday as 0; kMonths is indexed by tm_mon, which counts
// from January as 0.
const char *const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// A fixed-width firmware text up to its first NUL.
std::string fieldText(const U8 *p, size_t width) {
    size_t n = 0;
    // The width is tested before the byte is read, so a field that fills its whole width without a
    // NUL is not read past its end.
    while (n < width && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// The format must hold exactly one conversion that takes an int. Text beyond 63 characters is cut
// off.
std::string fmt(const char *format, int a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

// n must be below 32, since a wider shift of a 32-bit word is undefined.
bool bit(U32 word, unsigned n) { return ((word >> n) & 1u) != 0; }

const char *yesNo(bool v) { return v ? "Yes" : "No"; }

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p. The casts come before the shifts to keep the top byte out of a signed int.
U32 le32(const U8 *p) {
    return static_cast<U32>(p[0]) | static_cast<U32>(p[1]) << 8 | static_cast<U32>(p[2]) << 16 |
           static_cast<U32>(p[3]) << 24;
}

struct MfgDate {
    unsigned day, month, year;
};

// Unpacks the first four bytes of the design record: day in bits 0 to 4, month in bits 5 to 8,
// full year from bit 9. For example 0x000FBCCF gives day 15, month 6, year 2014. The year needs no
// base here, unlike the VPD dates in printBbuDesignInfo.
MfgDate designDate(const TZ_BBU_DESIGN_INFO &d) {
    U32 w = le32(reinterpret_cast<const U8 *>(&d));
    return {w & 0x1F, (w >> 5) & 0xF, (w >> 9) & 0xFFFF};
}

// "Model" of the overview and "Type" of the status view: the kind's name, or
// the design record's device name (empty when `haveDesign` is false).
bool kindText(const TZ_BBU_STATUS &st, const TZ_BBU_DESIGN_INFO &d, bool haveDesign, bool upper, std::string &out) {
    static const char *const kUpper[] = {"NO_BATT", "iBBU", "BBU", "ZCR_LEGACY", "Sarnet"};
    static const char *const kLower[] = {"No_Batt", "iBBU", "BBU", "Zcr_Legacy", "Sarnet"};
    // The bound keeps the index inside both five-entry tables; `upper` chooses only between two
    // spellings of the same kinds.
    if (st.batteryType <= 4) {
        out = upper ? kUpper[st.batteryType] : kLower[st.batteryType];
        return true;
    }
    if (st.batteryType == kTypePlovik && st.subType == 0) {
        out = "Plovik";
        return true;
    }
    // Reached by type 5 with a nonzero subType and by types 6 and up. A false return tells the
    // caller that there is no name to show, and the overview then omits its Model row.
    out = haveDesign ? fieldText(d.deviceName, sizeof d.deviceName) : "";
    return haveDesign;
}

// Exactly 48 still prints as "48 hour(s)"; 49 and above print as "48 hours +". Zero becomes "N/A"
// under OEM code 6 only, and otherwise reads "0 hour(s)".
std::string retentionText(U8 r, int oemCode) {
    if (oemCode == 6 && r == 0)
        return "N/A";
    if (r > 48)
        return "48 hours +";
    return fmt("%d hour(s)", r);
}

} // namespace

// The flags start in two ways. Those of the five records read for both kinds start true and are
// cleared by a failed read, while the two VPD flags start false and are set by a successful read,
// because those reads are made for a module only.
SwBbuCp::SwBbuCp(unsigned short)
    : adpPtr(nullptr), _tz_bbu_fw_statusPtr(nullptr), ctrlID(0), stat_tz_bbu_status(true), stat_tz_bbu_fw_status(true),
      stat_tz_bbu_design_info(true), stat_tz_bbu_capacity_info(true), stat_tz_mfc_mfg_2(true),
      stat_tz_bbu_properties(true), stat_tz_tmm_vpd(false), stat_tz_scap_vpd(false), oem(0), isVlt(false) {
    std::memset(&_tz_bbu_status, 0, sizeof _tz_bbu_status);
    std::memset(&_tz_bbu_design_info, 0, sizeof _tz_bbu_design_info);
    std::memset(&_tz_bbu_capacity_info, 0, sizeof _tz_bbu_capacity_info);
    std::memset(&_tz_mfc_mfg_2, 0, sizeof _tz_mfc_mfg_2);
    std::memset(&_tz_bbu_properties, 0, sizeof _tz_bbu_properties);
    std::memset(&_tz_tfm_vpd_info, 0, sizeof _tz_tfm_vpd_info);
    std::memset(&_tz_scap_vpd_info, 0, sizeof _tz_scap_vpd_info);
}

// Gives a new object for controller type 7 and null for other types, so the caller has to test the
// result.
SwBbuCp *SwBbuCp::create(unsigned short ctrlType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == ctrlType)
            return new SwBbuCp(ctrlType);
    return nullptr;
}

ArrayList<unsigned short> *SwBbuCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_BBUINFO);
    return ids;
}

// ---- shared helpers ------------------------------------------------------------

int SwBbuCp::sendCmd(U32 cmd, U8 *dataBuffer, CpController *cpControllerPtr) {
    // Only the opcode and the buffer are passed on, with every other argument zero. Reads that
    // need mailbox bytes or an explicit size build their own DcmdZfiDpParams instead.
    DEBUG_LOG(3, "Entering SwBbuCp::sendCmd dcmd=0x%08X", cmd);
    DcmdZfiDpParams req(cmd, 0, 0, 0, dataBuffer, 0, 0, 0);
    return cpControllerPtr->getController()->execute(&req);
}

// Fills one of two members, chosen by retCode: objErr when it is nonzero, objResp when it is zero.
// The value is dropped on failure and the message on success. Nothing is added to an array here;
// the caller inserts the member that was filled.
void SwBbuCp::formOpStat(int retCode, const std::string &prop, const std::string &valStr, const std::string &msg) {
    if (retCode != 0) {
        objErr.Clear();
        objErr["Ctrl"] = json::Number(ctrlID);
        objErr["Status"] = json::String("Failed");
        objErr["Property"] = json::String(prop);
        objErr["ErrMsg"] = json::String(msg.empty() ? "-" : msg);
        objErr["ErrCd"] = json::Number(retCode);
        return;
    }
    objResp.Clear();
    objResp["Property"] = json::String(prop);
    objResp["Value"] = json::String(valStr);
}

// Same contract as formOpStat, but the value is stored as a JSON number instead of text. Failures
// are passed to formOpStat, so both kinds of row share one error layout.
void SwBbuCp::formNumOpStat(int retCode, const std::string &prop, int value, const std::string &msg) {
    if (retCode != 0) {
        formOpStat(retCode, prop, "", msg);
        return;
    }
    objResp.Clear();
    objResp["Property"] = json::String(prop);
    objResp["Value"] = json::Number(value);
}

// The row stays pending in arrSuccess until it is filed or cleared. Rows left behind would show up
// in the section of the next view.
void SwBbuCp::addRow(const std::string &prop, const std::string &value) {
    formOpStat(0, prop, value, "");
    arrSuccess.Insert(objResp);
}

void SwBbuCp::addNumRow(const std::string &prop, int value) {
    formNumOpStat(0, prop, value, "");
    arrSuccess.Insert(objResp);
}

// The rows have to be assigned before arrSuccess is cleared; in the other order an empty section
// would be filed.
void SwBbuCp::fileSection(const std::string &key) {
    objObj[key] = arrSuccess;
    arrSuccess.Clear();
    outputStr.clear();
}

// Records the failure, publishes it in arrStat and produces the output, then hands the code back
// so that a caller can return it in one statement. Since handleOuput has run by then, the direct
// uses in process return at once and do not reach the handleOuput call at its end. The code must
// be nonzero, or formOpStat would fill objResp instead of objErr.
int SwBbuCp::recordFailure(int code, const std::string &msg) {
    formOpStat(code, "-", "-", msg);
    arrErr.Insert(objErr);
    if (!arrErr.Empty())
        arrStat = arrErr;
    handleOuput(code, "");
    return code;
}

// Takes seconds since the start of 2000, with two special cases: 0 gives "None", and a top byte of
// 0xFF marks a relative time whose low 24 bits count. A relative time is printed with year 9999,
// so 0xFF015180 (86400 seconds, one day) gives "9999/01/02  00:00:00". No local time shift is
// applied here, unlike learnDateText.
void SwBbuCp::convertSecondstoDate(U32 seconds, char *out, size_t outSize) {
    if (seconds == 0) {
        std::snprintf(out, outSize, "None");
        return;
    }
    bool relative = (seconds >> 24) == 0xFF;
    U32 s = relative ? (seconds & 0xFFFFFF) : seconds;
    unsigned sec = s % 60, min = (s / 60) % 60, hour = (s / 3600) % 24;
    U32 days = s / 86400;
    unsigned year = 2000;
    auto leap = [](unsigned y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); };
    // Takes off whole years, starting with the 366 days of 2000, so 366 days gives 2001/01/01. A
    // relative time holds at most 194 days and never enters this loop.
    while (days >= (leap(year) ? 366u : 365u)) {
        days -= leap(year) ? 366u : 365u;
        ++year;
    }
    static const unsigned kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned month = 0;
    // Stopping at 11 keeps the index inside the table and leaves the remaining days to December.
    // With 59 days in 2000, January takes 31, and the remaining 28 are fewer than February's 29,
    // which gives 02/29.
    while (month < 11) {
        unsigned len = kLen[month] + (month == 1 && leap(year) ? 1 : 0);
        if (days < len)
            break;
        days -= len;
        ++month;
    }
    // Month and day are counted from 0 above, hence the added ones.
    std::snprintf(out, outSize, "%04u/%02u/%02u  %02u:%02u:%02u", relative ? 9999u : year, month + 1, days + 1, hour,
                  min, sec);
}

long SwBbuCp::CalcdstInSec() { return fwtime::dstShiftSeconds(); }

std::string SwBbuCp::learnDateText(U32 seconds) {
    const struct tm t = fwtime::localOf(seconds, true);
    char buf[100];
    // The remainders keep a weekday of 7 or a month of 12 from indexing past the name tables.
    // tm_year counts from 1900.
    std::snprintf(buf, sizeof buf, "%s, %s %d, %d at %.2d:%.2d:%.2d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  t.tm_mday, 1900 + t.tm_year, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// "Last Successful Learn ..." of the learn and properties views.
std::string SwBbuCp::lastLearnText(U32 seconds) {
    // 1 and 0xFFFFFFFF are markers and must not be formatted as dates. Zero is not handled here;
    // both callers leave out the row when the time is zero.
    if (seconds == 1)
        return "Unknown";
    if (seconds == 0xFFFFFFFFu)
        return "Completed, time unknown";
    return "Completed, " + learnDateText(seconds);
}

// The result of getOem is dropped and 0 is returned, so a caller has to preset oemOut to a value
// that matches no OEM; printBbuStatus uses -1.
int SwBbuCp::getBbuGetOem(int &oemOut) {
    adpPtr->getOem(&oemOut);
    DEBUG_LOG(3, "Entering SwBbuCp::getBbuGetOem oem=%d", oemOut);
    return 0;
}

U32 SwBbuCp::fwStatusWord() const {
    // A status read that failed leaves no word: nothing is set then.
    return _tz_bbu_fw_statusPtr != nullptr ? *_tz_bbu_fw_statusPtr : 0;
}

// ---- the command -----------------------------------------------------------------

int SwBbuCp::obtainAdapter(CpController *cpControllerPtr, int &code) {
    // Answers in three ways: 0 with adpPtr ready, 1 when the command is not supported under
    // isOEMqarn, and -1 when a failure has already been recorded and output, with its code in
    // `code`. After -1 the caller has nothing left to report.
    rmPtr_ = RaidManager::getInstance(cpControllerPtr->getController());
    if (rmPtr_ == nullptr) {
        code = recordFailure(-1, "Memory allocation failed");
        return -1;
    }
    // Tested before initialize and getAdapter, so adpPtr is not obtained on this path and the
    // caller must not use it.
    if (runOptions().isOEMqarn)
        return 1;
    rmPtr_->initialize();
    adpPtr = nullptr;
    code = rmPtr_->getAdapter(&adpPtr);
    if (code != 0 || adpPtr == nullptr) {
        // A null adapter with a zero code is turned into -1, because recordFailure needs a nonzero
        // code to build an error.
        code = recordFailure(code != 0 ? code : -1, "Failed to Communicate with the Controller");
        return -1;
    }
    return 0;
}

// Runs in a fixed order: adapter, status record, check of the requested object against the kind of
// unit, the remaining records, then the views. Each step relies on the ones before it, since the
// views mostly read the members filled here. Views run in the order of the tests below, whatever
// the order of the tokens, and `code` ends up holding the result of the last view that ran.
int SwBbuCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwBbuCp::process");
    opStat.clear();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    KeyValueAdapter attrs(*cmd->getAttributeList());
    auto has = [&attrs](U16 key) { return attrs.count(key) != 0; };
    isVlt = false;
    ctrlID = cpControllerPtr->getController()->getControllerId()->getDisplayId();

    int code = 0;
    int got = obtainAdapter(cpControllerPtr, code);
    if (got < 0)
        return code;
    if (got == 1) {
        handleOuput(-1, "Unsupported Command");
        return -1;
    }
    adpPtr->getOem(&oem);

    const bool vltObject = has(TOKEN_OBJ_VLT);
    int statusFailure = 0;
    std::memset(&_tz_bbu_status, 0, sizeof _tz_bbu_status);
    code = sendCmd(TZ_DCMD_BBU_GET_STATUS, reinterpret_cast<U8 *>(&_tz_bbu_status), cpControllerPtr);
    if (code == 0) {
        // Points into the member record, so fwStatusWord sees the status just read without a copy
        // of its own.
        _tz_bbu_fw_statusPtr = &_tz_bbu_status.fwStatus.w;
    } else {
        stat_tz_bbu_status = false;
        stat_tz_bbu_fw_status = false;
        if (code == kNoHardware || code == kInvalidCommand)
            return recordFailure(code, vltObject ? "Veltro is absent!" : "Battery is absent!");
        // Any other failure: the views see an all-zero record, and the
        // command reports the failure at its end.
        std::memset(&_tz_bbu_status, 0, sizeof _tz_bbu_status);
        statusFailure = code;
    }

    // The check needs the status record, as the kind of unit is known from batteryType alone.
    // After a failed status read the type is 0: a request for the module object then ends here,
    // while one for the battery object goes on to the views with a zeroed record.
    if (vltObject) {
        if (_tz_bbu_status.batteryType != kTypeModule)
            return recordFailure(-1, "Veltro doesn't exist");
        isVlt = true;
    } else if (has(TOKEN_OBJ_BBU)) {
        if (_tz_bbu_status.batteryType == kTypeModule)
            return recordFailure(-1, "use /cx/vlt");
        isVlt = false;
    }

    // One row per record, so a new record needs only an entry here with its own flag. None of
    // these reads is fatal: a failure clears the flag and the command goes on.
    struct Fetch {
        U32 opcode;
        void *record;
        size_t size;
        bool *flag;
    } fetches[] = {
        {TZ_DCMD_BBU_GET_DESIGN_INFO, &_tz_bbu_design_info, sizeof _tz_bbu_design_info, &stat_tz_bbu_design_info},
        {TZ_DCMD_BBU_GET_CAPACITY_INFO, &_tz_bbu_capacity_info, sizeof _tz_bbu_capacity_info,
         &stat_tz_bbu_capacity_info},
        {TZ_DCMD_CTRL_MFC_MFG_2_GET, &_tz_mfc_mfg_2, sizeof _tz_mfc_mfg_2, &stat_tz_mfc_mfg_2},
        {TZ_DCMD_BBU_PROPERTIES_GET, &_tz_bbu_properties, sizeof _tz_bbu_properties, &stat_tz_bbu_properties},
    };
    for (Fetch &f : fetches) {
        std::memset(f.record, 0, f.size);
        code = sendCmd(f.opcode, static_cast<U8 *>(f.record), cpControllerPtr);
        if (code != 0) {
            *f.flag = false;
            // Cleared again so that nothing a failed read may have left in the record reaches a
            // view.
            std::memset(f.record, 0, f.size);
        }
    }

    // Both VPD records come from the same opcode; mailbox byte 0 selects which one, 1 for
    // _tz_tfm_vpd_info and 2 for _tz_scap_vpd_info. printBbuDesignInfo shows a set only if its
    // flag was set here.
    if (isVlt) {
        struct Vpd {
            U8 type;
            TZ_BBU_VPD_INFO *record;
            bool *flag;
        } vpds[] = {{1, &_tz_tfm_vpd_info, &stat_tz_tmm_vpd}, {2, &_tz_scap_vpd_info, &stat_tz_scap_vpd}};
        for (Vpd &v : vpds) {
            std::memset(v.record, 0, sizeof *v.record);
            DCMD_MBOX mbox;
            std::memset(&mbox, 0, sizeof mbox);
            mbox.b[0] = v.type;
            DcmdZfiDpParams req(TZ_DCMD_BBU_VPD_GET, mbox, v.record, sizeof *v.record, 0, 0);
            code = cpControllerPtr->getController()->execute(&req);
            if (code == 0)
                *v.flag = true;
            else
                std::memset(v.record, 0, sizeof *v.record);
        }
    }

    // Guards the views meant for batteries. When it returns true, the failure is already recorded
    // and output and `code` holds -1, so the caller just returns `code`.
    auto refuseOnModule = [&]() {
        if (!isVlt)
            return false;
        code = recordFailure(-1, "Invalid command");
        return true;
    };
    if (has(TOKEN_ALL)) {
        handleGetBbuStatus(cpControllerPtr);
        handleGetBbuCapacityInfo();
        handleGetBbuDesignInfo();
        code = handleGetBbuProperties();
    }
    if (has(TOKEN_STATUS))
        code = handleGetBbuStatus(cpControllerPtr);
    if (has(TOKEN_BBU_SHOW)) {
        // The overview is built in a new object that then replaces objObj, so sections filed by
        // the views above are dropped, while views below add to it. The overview also sets isVlt
        // from its own status read, and later refuseOnModule tests see that value.
        json::Object fresh;
        code = handleBbuShowInfo(cpControllerPtr, fresh);
        objObj = fresh;
    }
    if (has(TOKEN_BBU_PROP)) {
        if (refuseOnModule())
            return code;
        code = handleGetBbuProperties();
    }
    if (has(TOKEN_MODES)) {
        if (refuseOnModule())
            return code;
        code = handleShowAvailableBbuModes(cpControllerPtr);
    }
    if (has(TOKEN_BBU_GASGAUGEGEEPDATA)) {
        if (refuseOnModule())
            return code;
        code = handleGetGasGaugeEEPData(cpControllerPtr, parsedObjectPtr);
    }
    if (has(TOKEN_LEARNJOB))
        code = handleShowBbuLearn(cpControllerPtr);
    // The status failure put aside earlier is reported only now, after the views have run. arrStat
    // is cleared first, so it holds this failure alone, while a nonzero code from a view is kept
    // as the return value.
    if (statusFailure != 0) {
        formOpStat(statusFailure, "-", "-", "Get BBU Status Failed");
        arrErr.Insert(objErr);
        arrStat.Clear();
        arrStat.Insert(objErr);
        if (code == 0)
            code = statusFailure;
    }
    handleOuput(code, opStat);
    return code;
}

// ---- overview for the controller reports -----------------------------------------

int SwBbuCp::handleBbuShowInfo(CpController *cpControllerPtr, json::Object &passedObj) {
    // Does not depend on process having run: it sets ctrlID, rmPtr_, adpPtr and isVlt itself and
    // keeps the records in locals. The result goes to passedObj, so a caller can collect it in an
    // object of its own.
    DEBUG_LOG(3, "Entering SwBbuCp::handleBbuShowInfo");
    int code = 0;
    arrSuccess.Clear();
    objResp.Clear();
    bool haveDesign = true;
    ctrlID = cpControllerPtr->getController()->getControllerId()->getDisplayId();

    rmPtr_ = RaidManager::getInstance(cpControllerPtr->getController());
    if (rmPtr_ == nullptr)
        return recordFailure(-1, "Memory allocation failed");
    rmPtr_->initialize();
    adpPtr = nullptr;
    code = rmPtr_->getAdapter(&adpPtr);
    if (code != 0 || adpPtr == nullptr)
        return recordFailure(code != 0 ? code : -1, "Failed to Communicate with the Controller");
    int oemCode = -1;
    // -1 matches neither of the OEM codes tested below, so an unknown OEM gets the default rows
    // and texts.
    if (adpPtr->getOem(&oemCode) != 0)
        oemCode = -1;

    TZ_BBU_STATUS st;
    std::memset(&st, 0, sizeof st);
    code = sendCmd(TZ_DCMD_BBU_GET_STATUS, reinterpret_cast<U8 *>(&st), cpControllerPtr);
    // An absent unit is no error for the overview: the code is returned with nothing recorded and
    // passedObj untouched. The same two codes in process lead to recordFailure.
    if (code == kNoHardware || code == kInvalidCommand)
        return code;
    int statusFailure = 0;
    if (code != 0) {
        // Shown as a unit of type 0; the failure is recorded and answered.
        std::memset(&st, 0, sizeof st);
        statusFailure = code;
        formOpStat(code, "-", "", "Get BBU Status Failed");
        arrErr.Insert(objErr);
    }
    // Has to be set before the design read, whose error text depends on it, as do the rows and the
    // section name further down.
    isVlt = st.batteryType == kTypeModule;

    TZ_BBU_DESIGN_INFO design;
    std::memset(&design, 0, sizeof design);
    code = sendCmd(TZ_DCMD_BBU_GET_DESIGN_INFO, reinterpret_cast<U8 *>(&design), cpControllerPtr);
    if (code != 0) {
        haveDesign = false;
        std::memset(&design, 0, sizeof design);
        formOpStat(code, "-", "", isVlt ? "Failed to get Veltro Design Info." : "Get BBU Design Info Failed!");
        arrErr.Insert(objErr);
    }

    std::string model;
    json::Object row;
    if (kindText(st, design, haveDesign, true, model))
        row["Model"] = json::String(model);

    int state = 0;
    code = adpPtr->getBatteryState(&state);
    if (code == 0) {
        // This wording belongs to the overview and is not interchangeable with that of
        // printBbuStatus: state 3 reads "Dgd" here and "Learning" there, and 8 and 9 have a text
        // only there.
        const char *text = state == 0                 ? "Missing"
                           : state == 1               ? "Optimal"
                           : state == 2               ? "Failed"
                           : state == 3               ? "Dgd"
                           : state >= 4 && state <= 7 ? "Dgd (Needs Attention)"
                           : state == 255             ? "Unknown"
                                                      : "";
        row["State"] = json::String(text);
    } else {
        formOpStat(code, isVlt ? "Veltro State" : "Battery State", "",
                   isVlt ? "Unable to get Status" : "Unable to get battery Status");
        arrErr.Insert(objErr);
    }
    if (!isVlt)
        row["RetentionTime"] = json::String(retentionText(st.detail.ibbu.retentionTime, oemCode));
    row["Temp"] = json::String(fmt("%dC", st.temperature));
    // Mode and date both come from the design record, so without it the two columns are left out
    // instead of being shown as zeros. The date is written year first, as in 2014/06/15, while the
    // design section writes it day first.
    if (haveDesign) {
        row["Mode"] = json::String(design.bbuMode == 0 ? std::string("-") : fmt("%d", design.bbuMode));
        MfgDate d = designDate(design);
        char date[32];
        std::snprintf(date, sizeof date, "%u/%02u/%02u", d.year, d.month, d.day);
        row["MfgDate"] = json::String(date);
    }
    if (!isVlt) {
        TZ_BBU_PROPERTIES props;
        std::memset(&props, 0, sizeof props);
        code = sendCmd(TZ_DCMD_BBU_PROPERTIES_GET, reinterpret_cast<U8 *>(&props), cpControllerPtr);
        if (code != 0) {
            formOpStat(code, "-", "", "Get BBU Properties Failed!");
            arrErr.Insert(objErr);
        } else {
            // "None" stands unless the learn mode is 0 or 2, the two for which nextLearnTime is
            // shown. Under OEM code 2 the column is omitted altogether.
            char date[32] = "None";
            if (props.autoLearnMode == 0 || props.autoLearnMode == 2)
                convertSecondstoDate(props.nextLearnTime, date, sizeof date);
            if (oemCode != 2)
                row["Next Learn"] = json::String(date);
        }
    }
    objResp = row;
    // The overview is a single row with many columns, so the section is an array of one object,
    // unlike the other views with one property per row.
    arrSuccess.Insert(objResp);
    passedObj[isVlt ? "Veltro_Info" : "BBU_Info"] = arrSuccess;

    std::string mode1, mode2;
    // A nonzero result with both texts empty means that mode 0 is set, and then no message is
    // added.
    if (printBbuDesignMode(cpControllerPtr, mode1, mode2) != 0 && (!mode1.empty() || !mode2.empty()))
        passedObj["Legacy Message"] = json::String("Mode " + mode1 + " \n        " + mode2);
    // A failed status read takes precedence. Otherwise the result is that of the last read
    // assigned to `code`: the properties for a battery, the battery state for a module.
    return statusFailure != 0 ? statusFailure : code;
}

// ---- status ------------------------------------------------------------------------

int SwBbuCp::handleGetBbuStatus(CpController *cpControllerPtr) {
    // The view gives no result, so 0 is returned in every case; a failed battery state read shows
    // up in arrErr only.
    printBbuStatus(cpControllerPtr);
    return 0;
}

void SwBbuCp::printBbuStatus(CpController *cpControllerPtr) {
    DEBUG_LOG(3, "Entering SwBbuCp::printBbuStatus");
    outputStr.clear();
    // Kept as bytes because one word is picked out by its offset further down. If the read fails,
    // the view ends before adding a row.
    std::vector<U8> info(sizeof(TZ_CTRL_INFO), 0);
    if (adpPtr->getControllerInfo(reinterpret_cast<TZ_CTRL_INFO *>(info.data())) != 0)
        return;
    const TZ_BBU_STATUS &st = _tz_bbu_status;
    std::string type;
    // Passing true for haveDesign keeps the Type row even when the design read failed: the zeroed
    // record then gives an empty name.
    kindText(st, _tz_bbu_design_info, true, false, type);
    addRow("Type", type);
    // A failed status read also ends here, since process zeroes the record in that case.
    if (st.batteryType == 0) {
        // Nothing more to show: the lone row is not kept for the next view.
        arrSuccess.Clear();
        return;
    }
    if (!isVlt) {
        addRow("Voltage", fmt("%d mV", st.voltage));
        addRow("Current", fmt("%d mA", st.current));
    }
    addRow("Temperature", fmt("%d C", st.temperature));
    outputStr.clear();
    int state = 0;
    int code = adpPtr->getBatteryState(&state);
    if (code == 0) {
        const char *text = state == 0                 ? "Missng"
                           : state == 1               ? "Optimal"
                           : state == 2               ? "Failed"
                           : state == 3               ? "Learning"
                           : state >= 4 && state <= 7 ? "Dgrd-NdAtn"
                           : state == 8               ? "Dgrd-Charging"
                           : state == 9               ? "Dgrd-Comm Fail"
                           : state == 255             ? "Unknown"
                                                      : "";
        addRow(isVlt ? "State" : "Battery State", text);
    } else {
        formOpStat(code, isVlt ? "State" : "Battery State", "",
                   isVlt ? "Unable to get Status" : "Unable to get battery Status");
        arrErr.Insert(objErr);
    }
    // Unlike the overview, this view adds the rows even when both texts are empty, as happens for
    // mode 0. The second row has no property name because it continues the sentence of the first.
    std::string mode1, mode2;
    if (printBbuDesignMode(cpControllerPtr, mode1, mode2) != 0) {
        addRow("Design Mode", mode1);
        addRow("", mode2);
    }
    fileSection(isVlt ? "Veltro_Info" : "BBU_Info");

    // Both kinds of unit use this word, and bits 10, 14 and 17 carry the same meaning in both
    // branches. A bit number changed in one branch has to be changed in the other as well.
    U32 fw = fwStatusWord();
    if (isVlt) {
        // The row appears only if bit 3 of the controller information word at byte 2120 is set,
        // for example when that byte is 0x08. The state itself comes from bit 18 of the firmware
        // word. The read touches bytes 2120 to 2123, so the record must be at least 2124 bytes
        // long.
        if (bit(le32(info.data() + 2120), 3))
            addRow("NVCache State", bit(fw, 18) ? "Faulty" : "OK");
        addRow("Replacement required", yesNo(bit(fw, 10)));
        addRow("No space to cache offload", yesNo(bit(fw, 14)));
        addRow("Module microcode update required", yesNo(bit(fw, 17)));
        fileSection("Firmware_Status");
    } else {
        // Bit 3 is tested first, so a word with both bits set (0x18) reads "Charging", while 0x10
        // alone reads "Discharging".
        addRow("Charging Status", bit(fw, 3) ? "Charging" : bit(fw, 4) ? "Discharging" : "None");
        addRow("Voltage", bit(fw, 1) ? "Low" : "OK");
        addRow("Temperature", bit(fw, 2) ? "High" : "OK");
        addRow("Learn Cycle Requested", yesNo(bit(fw, 5)));
        addRow("Learn Cycle Active", yesNo(bit(fw, 6)));
        addRow("Learn Cycle Status", bit(fw, 7) ? "Failed" : "OK");
        // The order of this table is the order of the rows in the output, not that of the bits.
        static const struct {
            const char *name;
            unsigned bit;
        } kFlags[] = {{"Learn Cycle Timeout", 8},
                      {"I2C Errors Detected", 9},
                      {"Battery Pack Missing", 0},
                      {"Replacement required", 10},
                      {"Remaining Capacity Low", 11},
                      {"Periodic Learn Required", 12},
                      {"Transparent Learn", 13},
                      {"No space to cache offload", 14},
                      {"Pack is about to fail & should be replaced", 15},
                      {"Module microcode update required", 17}};
        for (const auto &f : kFlags)
            addRow(f.name, yesNo(bit(fw, f.bit)));
        fileSection("BBU_Firmware_Status");
    }

    static const struct {
        const char *name;
        unsigned bit;
    } kGauge[] = {{"Fully Discharged", 4},  {"Fully Charged", 5},        {"Discharging", 6},
                  {"Initialized", 7},       {"Remaining Time Alarm", 8}, {"Terminate Discharge Alarm", 11},
                  {"Over Temperature", 12}, {"Charging Terminated", 14}, {"Over Charged", 15}};
    const U16 gauge = st.detail.ibbu.gasGuageStatus.s;
    const U8 type8 = st.batteryType;
    // For type 5, and for type 2 with a nonzero subType, the raw gauge word is shown in hex and
    // the single flags as "N/A". Types 1, 3, 4 and plain type 2 have the flags decoded. A module
    // matches neither branch and gets no gauge flag rows.
    if (type8 == kTypePlovik || (type8 == kTypeBbu && st.subType != 0)) {
        addRow("GasGauge StatusCode", fmt("0x%X", gauge));
        for (const auto &g : kGauge)
            addRow(g.name, "N/A");
    } else if (type8 == 1 || type8 == 3 || type8 == 4 || type8 == kTypeBbu) {
        for (const auto &g : kGauge)
            addRow(g.name, yesNo(bit(gauge, g.bit)));
    }
    outputStr.clear();
    // Each kind reads its own part of `detail`: types 1, 3, 4 and 5 the ibbu layout, type 2 the
    // bbu layout, and the module the tmmc layout. A new type has to be put in the branch whose
    // layout its firmware fills.
    if (type8 == 1 || type8 == 3 || type8 == 4 || type8 == kTypePlovik) {
        const TZ_IBBU_STATE &d = st.detail.ibbu;
        // Capped, so a reported 105 is shown as "100%". The absolute charge below is printed as it
        // was read.
        unsigned rel = d.relativeStateOfCharge > 100 ? 100 : d.relativeStateOfCharge;
        addRow("Relative State of Charge", fmt("%d%%", rel));
        addNumRow("Charger System State", d.tzIbbuCharger.chargerSystemState);
        addNumRow("Charger System Ctrl", d.tzIbbuCharger.chargerSystemCtrl);
        addRow("Charging current", fmt("%d mA", d.chargingCurrent));
        addRow("Absolute state of charge", fmt("%d%%", d.absoluteStateOfCharge));
        addRow("Max Error", fmt("%d%%", d.maxError));
    } else if (type8 == kTypeBbu) {
        const TZ_BBU_STATE &d = st.detail.bbu;
        addRow("Relative State of Charge", fmt("%d%%", d.relativeStateOfCharge));
        addRow("Charger System State", d.chargerStatus == 0   ? "Off"
                                       : d.chargerStatus == 1 ? "Complete"
                                       : d.chargerStatus == 2 ? "In Progress"
                                                              : "Unknown");
        addNumRow("Remaining Capacity", d.remainingCapacity);
        addNumRow("Full Charge Capacity", d.fullChargeCapacity);
        addRow("Is SOH Good", yesNo(d.isSOHGood != 0));
    } else if (type8 == kTypeModule) {
        const TZ_TMMC_STATE &d = st.detail.tmmc;
        // The energy is split into a high and a low part: high 1 and low 44 give 256 + 44 = 300 J.
        addRow("Pack Energy", fmt("%d J", d.packEnergyMSB * 256 + d.packEnergy));
        // Anything above 99 is shown as "100 %", so a reading of 120 does not appear as such.
        addRow("Capacitance", d.capacitance <= 99 ? fmt("%d %%", d.capacitance) : std::string("100 %"));
        addNumRow("Remaining Reserve Space", d.remainingReserveSpace);
    }
    if (!isVlt) {
        int oemCode = -1;
        getBbuGetOem(oemCode);
        addRow("Battery backup charge time", retentionText(st.detail.ibbu.retentionTime, oemCode));
    }
    fileSection("GasGaugeStatus");
}

// ---- capacity, design, properties ---------------------------------------------------

int SwBbuCp::handleGetBbuCapacityInfo() {
    // The section is built in two parts: the rows of printBbuCapInfo, which stay pending in
    // arrSuccess, and the alarm rows, which types 5 and 6 do not get. A module takes neither part,
    // and the test for an empty array then keeps an empty section out of the output.
    if (_tz_bbu_status.batteryType != kTypeModule && stat_tz_bbu_capacity_info)
        printBbuCapInfo();
    const U8 type = _tz_bbu_status.batteryType;
    if (type != kTypePlovik && type != kTypeModule) {
        const TZ_BBU_CAPACITY_INFO &c = _tz_bbu_capacity_info;
        addRow("Max Error", fmt("%d%%", c.maxError));
        addRow("Remaining Capacity Alarm", fmt("%d mAh", c.remainingCapacityAlarm));
        addRow("Remaining Time Alarm", fmt("%d minutes(s)", c.reminingTimeAlarm));
    }
    if (!arrSuccess.Empty())
        objObj[isVlt ? "Capacity_Info" : "BBU_Capacity_Info"] = arrSuccess;
    arrSuccess.Clear();
    return 0;
}

// Clears pending rows, adds its own and leaves them in arrSuccess for handleGetBbuCapacityInfo to
// file. It must therefore run before the alarm rows are added.
void SwBbuCp::printBbuCapInfo() {
    int oemCode = -1;
    if (adpPtr->getOem(&oemCode) != 0)
        oemCode = -1;
    arrSuccess.Clear();
    const TZ_BBU_CAPACITY_INFO &c = _tz_bbu_capacity_info;
    // 0xFFFF is the marker for a time that is not available; other values are minutes, so 90 gives
    // "90 min".
    auto minutes = [](U16 v) { return v == 0xFFFF ? std::string("Unavailable") : fmt("%d min", v); };
    std::string toFull = minutes(c.averageTimeToFull);
    if (oemCode == 6 && c.averageTimeToFull == 0)
        toFull = "N/A ";
    addRow("Relative State of Charge", fmt("%d%%", c.relativeStateOfCharge));
    addRow("Absolute State of charge", fmt("%d%%", c.absoluteStateOfCharge));
    addRow("Remaining Capacity", fmt("%d mAh", c.remainingCapacity));
    addRow("Full Charge Capacity", fmt("%d mAh", c.fullChargeCapacity));
    addRow("Run time to empty", minutes(c.runTimeToEmpty));
    addRow("Average time to empty", minutes(c.averageTimeToEmpty));
    addRow("Average Time to full", toFull);
    addRow("Cycle Count", fmt("%d", c.cycleCount));
}

int SwBbuCp::handleGetBbuDesignInfo() {
    // Without a design record the whole section is left out.
    if (stat_tz_bbu_design_info)
        printBbuDesignInfo();
    return 0;
}

// Modules and batteries share the manufacturing date and the names but differ in units and rows:
// joules against mAh for the capacity, with flash size and VPD sets for the module only.
void SwBbuCp::printBbuDesignInfo() {
    const TZ_BBU_DESIGN_INFO &d = _tz_bbu_design_info;
    const TZ_MFC_MFG_2 &m = _tz_mfc_mfg_2;
    // An empty part number, with a first byte of 0, is shown as "N/A". At most 8 characters are
    // taken, since the field need not end in a NUL.
    auto fru = [](const U8 *p) { return p[0] != 0 ? fieldText(p, 8) : std::string("N/A"); };
    MfgDate date = designDate(d);
    char dateText[32];
    std::snprintf(dateText, sizeof dateText, "%02u/%02u/%u", date.day, date.month, date.year);
    if (_tz_bbu_status.batteryType == kTypeModule) {
        addRow("Date of Manufacture", dateText);
        addNumRow("Serial Number", d.serialNumber);
        addRow("Manufacture Name", fieldText(d.mfgName, sizeof d.mfgName));
        addRow("Design Capacity", fmt("%d J", d.designCapacity));
        addRow("Device Name", fieldText(d.deviceName, sizeof d.deviceName));
        addRow("tmmFru", fru(reinterpret_cast<const U8 *>(m.tmmFRU)));
        U64 bad = 0, total = 0;
        std::string flash = "N/A";
        // Called here for the total it returns; `bad` is not used afterwards. The total is
        // multiplied by 1024 before it is turned into text, and a failed call leaves "N/A".
        if (adpPtr->adpFlashErase(&bad, false, &total) == 0) {
            char size[32] = {0};
            ConvertSizetoUnits(total * 1024, size);
            flash = size;
        }
        addRow("Veltro Flash Size", flash);
        // One entry per VPD record, holding the flag set in process, the record and the prefix of
        // its row names. pcbPrefix decides whether the PCB version is printed with a leading "0x".
        const struct {
            bool have;
            const TZ_BBU_VPD_INFO_FIXED &v;
            const char *prefix;
            bool pcbPrefix;
        } sets[] = {{stat_tz_tmm_vpd, _tz_tfm_vpd_info.fixed, "tmm", true},
                    {stat_tz_scap_vpd, _tz_scap_vpd_info.fixed, "scap", false}};
        for (const auto &s : sets) {
            if (!s.have)
                continue;
            const std::string p = s.prefix;
            // A version is two characters with the first in the low byte: 0x4241 gives "AB", or
            // "0xAB" with the prefix. Zero is caught first, because it would put NUL characters
            // into the text; it gives "0x0" either way.
            auto version = [](U16 field, bool prefix) {
                if (field == 0)
                    return std::string("0x0");
                char buf[16];
                std::snprintf(buf, sizeof buf, prefix ? "0x%c%c" : "%c%c", static_cast<char>(field & 0xFF),
                              static_cast<char>(field >> 8));
                return std::string(buf);
            };
            addRow(p + "BatversionNo", version(s.v.BATversionNo, true));
            // The serial number has its bytes in the opposite order and is swapped before
            // printing: 0x3412 becomes 0x1234, shown as "04660". The cast drops the bits that the
            // left shift moves above 16.
            U16 serial = static_cast<U16>((s.v.serialNo >> 8) | (s.v.serialNo << 8));
            addRow(p + "SerialNo", fmt("%05d", serial));
            char vd[32];
            // Day and month are packed as in the design date, but the year is a 7-bit count from
            // 1980: 0x44CF gives day 15, month 6 and 34 + 1980, printed as "15/06/2014".
            std::snprintf(vd, sizeof vd, "%02u/%02u/%u", s.v.dateOfMfg & 0x1Fu, (s.v.dateOfMfg >> 5) & 0xFu,
                          1980u + ((s.v.dateOfMfg >> 9) & 0x7F));
            addRow(p + " Date of Manufacture", vd);
            addRow(p + "PcbAssmNo", fieldText(s.v.pcbAssmNo, sizeof s.v.pcbAssmNo));
            addRow(p + "PCBversionNo", version(s.v.PCBversionNo, s.pcbPrefix));
            addRow(p + "BatPackAssmNo", fieldText(s.v.batPackAssmNo, sizeof s.v.batPackAssmNo));
        }
    } else {
        addRow("Date of Manufacture", dateText);
        addRow("Design Capacity", fmt("%d mAh", d.designCapacity));
        addRow("Design Voltage", fmt("%d mV", d.designVoltage));
        addNumRow("Specification Info", d.specificationInfo);
        addNumRow("Serial Number", d.serialNumber);
        addRow("Pack Stat Configuration", fmt("%0X", d.packStatConfiguration));
        addRow("Manufacture Name", fieldText(d.mfgName, sizeof d.mfgName));
        addRow("Device Name", fieldText(d.deviceName, sizeof d.deviceName));
        addRow("Device Chemistry", fieldText(d.deviceChemistry, sizeof d.deviceChemistry));
        addRow("Battery FRU", fru(reinterpret_cast<const U8 *>(m.batteryFRU)));
        addNumRow("Transparent Learn", d.transparentLearns);
        addNumRow("App Data", d.appData);
    }
    // Shared by both kinds and shown only if the field is not empty. It has to come before
    // fileSection, which closes the section.
    if (d.moduleVersion[0] != 0)
        addRow("Module Version", fieldText(d.moduleVersion, sizeof d.moduleVersion));
    fileSection(isVlt ? "Design_Info" : "BBU_Design_Info");
}

int SwBbuCp::handleGetBbuProperties() {
    printBbuProperties();
    return 0;
}

void SwBbuCp::printBbuProperties() {
    // After a failed read the section is omitted, so the zeroed record is not mistaken for mode 0
    // with a period of 0.
    if (!stat_tz_bbu_properties)
        return;
    const TZ_BBU_PROPERTIES &p = _tz_bbu_properties;
    char date[32] = "None";
    if (p.autoLearnMode == 0 || p.autoLearnMode == 2)
        convertSecondstoDate(p.nextLearnTime, date, sizeof date);
    char buf[100];
    // Mode 1 has no period to show. For the others the days are rounded down and the exact seconds
    // follow: 2592000 gives "30d (2592000 seconds)".
    if (p.autoLearnMode == 1) {
        addRow("Auto Learn Period", "None");
    } else {
        std::snprintf(buf, sizeof buf, "%ud (%u seconds)", p.autoLearnPeriod / 86400, p.autoLearnPeriod);
        addRow("Auto Learn Period", buf);
    }
    // Uses the OEM code that process stored. The raw seconds are added only when a time is set and
    // the mode is not 1; otherwise the text is the date alone, which is "None" in mode 1.
    if (oem != 2) {
        if (p.autoLearnMode != 1 && p.nextLearnTime != 0)
            std::snprintf(buf, sizeof buf, "%s (%u seconds)", date, p.nextLearnTime);
        else
            std::snprintf(buf, sizeof buf, "%s ", date);
        addRow("Next Learn time", buf);
    }
    addRow("Learn Delay Interval", fmt("%d hour(s)", p.learnDelayInterval));
    // Mode 0 needs the design record as well: with transparentLearns set it reads "Transparent",
    // otherwise "Enabled". Modes other than 0 and 2 read "Disabled".
    addRow("Auto-Learn Mode", p.autoLearnMode == 0
                                  ? (_tz_bbu_design_info.transparentLearns != 0 ? "Transparent" : "Enabled")
                              : p.autoLearnMode == 2 ? "Warn via Event"
                                                     : "Disabled");
    if (p.lastSuccessfulLearnTime != 0)
        addRow("Last Successful Learn Time", lastLearnText(p.lastSuccessfulLearnTime));
    // The design record decides whether the row appears, while the value shown is the mode in the
    // properties record.
    if (_tz_bbu_status.batteryType == kTypePlovik && _tz_bbu_design_info.bbuMode != 0)
        addRow("BBU Mode", fmt("%d", p.bbuMode));
    fileSection(isVlt ? "Properties" : "BBU_Properties");
}

// ---- gas gauge -------------------------------------------------------------------------

int SwBbuCp::handleGetGasGaugeEEPData(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    return printGaugeEEPData(cpControllerPtr, parsedObjectPtr);
}

int SwBbuCp::printGaugeEEPData(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    U16 offset = 0;
    U32 numBytes = 0;
    // The offset is parsed as hexadecimal and the byte count as decimal. An option that was not
    // given leaves its value at 0, and the command is still sent.
    if (cmd != nullptr) {
        KeyValueAdapter attrs(*cmd->getAttributeList());
        if (KeyValue *kv = attrs.get(TOKEN_OFFSET, 0))
            offset = static_cast<U16>(atoh(kv->getValue().c_str()));
        if (KeyValue *kv = attrs.get(TOKEN_NUMBYTES, 0))
            numBytes = static_cast<U32>(std::strtoul(kv->getValue().c_str(), nullptr, 10));
    }
    DCMD_MBOX mbox;
    std::memset(&mbox, 0, sizeof mbox);
    // Multi-byte mailbox values go low byte first, whatever the host's order: offset 0x1234 puts
    // 0x34 in byte 4 and 0x12 in byte 5, and a count of 300 fills bytes 8 to 11 with 0x2C, 0x01, 0
    // and 0.
    mbox.b[0] = 1;
    mbox.b[4] = static_cast<U8>(offset);
    mbox.b[5] = static_cast<U8>(offset >> 8);
    for (int k = 0; k < 4; ++k)
        mbox.b[8 + k] = static_cast<U8>(numBytes >> (8 * k));
    U8 data[9] = {0};
    DcmdZfiDpPrvParams req(0x010EE100, mbox, data, sizeof data, 0, 0);
    int code = cpControllerPtr->getController()->execute(&req);
    if (code != 0) {
        // Only the text is set here; process passes it to handleOuput together with the returned
        // code.
        opStat = "BBU GasGuage not supported.";
        return code;
    }
    // The value is taken from the last two bytes of the reply, low byte first: 0x10 and 0x02 give
    // 528.
    addRow("Data Received (in decimal) = ", fmt(" %d", data[7] | (data[8] << 8)));
    fileSection("GasGauge");
    return 0;
}

// ---- design mode, learn and modes -------------------------------------------------------

int SwBbuCp::getBBUModeList(CpController *cpControllerPtr, std::vector<U8> &list) {
    // Reads the list twice: first the head, for the count alone, then the whole list into a buffer
    // sized from that count. On a failure of the second read the list is emptied, so a caller
    // cannot take the zeroed buffer for a list.
    TZ_BBU_MODE_LIST head;
    std::memset(&head, 0, sizeof head);
    int code = sendCmd(TZ_DCMD_BBU_MODES_GET, reinterpret_cast<U8 *>(&head), cpControllerPtr);
    if (code != 0)
        return code;
    // Sized from the count in 32 bits, at most kMaxModes entries.
    U32 count = head.count > kMaxModes ? kMaxModes : head.count;
    // Four bytes for the count plus eight for each entry: 1 entry needs 12 bytes, 3 need 28, and
    // the limit of 255 needs 2044. A count of 0 leaves room for the count field only.
    U32 size = count == 0 ? 4u : 8u * (count - 1) + 12u;
    list.assign(size, 0);
    DCMD_MBOX mbox;
    std::memset(&mbox, 0, sizeof mbox);
    DcmdZfiDpParams req(TZ_DCMD_BBU_MODES_GET, mbox, list.data(), size, 0, 0);
    code = cpControllerPtr->getController()->execute(&req);
    if (code != 0)
        list.clear();
    return code;
}

namespace {

// Entries of a mode list that lie within the bytes read.
U32 modeEntries(const std::vector<U8> &list) {
    // The count in the buffer comes from the second read and may be larger than the buffer allows
    // for, so the smaller of the two limits counts. With 28 bytes there is room for (28 - 4) / 8 =
    // 3 entries, even if the count says 5.
    if (list.size() < 4)
        return 0;
    U32 count = le32(list.data());
    U32 room = static_cast<U32>((list.size() - 4) / 8);
    return count < room ? count : room;
}

// i must be below modeEntries(list), as nothing is checked here. Entries lie 8 bytes apart after
// the 4-byte count, so entry 2 starts at byte 20; copying it out avoids reading the struct from an
// unaligned address.
TZ_BBU_MODE modeAt(const std::vector<U8> &list, U32 i) {
    TZ_BBU_MODE m;
    std::memcpy(&m, list.data() + 4 + 8 * i, sizeof m);
    return m;
}

// 3 and 5 have their own words; any other value reads "moderate".
const char *lifeText(U8 serviceLife) { return serviceLife == 3 ? "balanced" : serviceLife == 5 ? "best" : "moderate"; }

} // namespace

// Writes straight to objObj, keyed by mode id as in "Mode-5", and leaves arrSuccess alone. A
// retention other than 24 or 48 is described as "12+".
void SwBbuCp::printBbuModes(const std::vector<U8> &list) {
    json::Object modes;
    for (U32 i = 0; i < modeEntries(list); ++i) {
        TZ_BBU_MODE m = modeAt(list, i);
        const char *retention = m.retentionTime == 24 ? "24+" : m.retentionTime == 48 ? "48+" : "12+";
        char key[32], text[200];
        std::snprintf(key, sizeof key, "Mode-%d", m.bbuModeId);
        std::snprintf(text, sizeof text, "%s Hrs retention with a %s learn cycle and %s service life.", retention,
                      m.transparentLearn ? "transparent" : "non-transparent", lifeText(m.serviceLife));
        modes[key] = json::String(text);
    }
    objObj["Available BBU Modes"] = modes;
}

// Returns 1 when the caller may show the mode and 0 when there is nothing to show: a failed read,
// an empty list, or a mode that is not in the list. Mode 0 returns 1 with both texts untouched,
// which the two callers treat differently. The properties are read anew instead of being taken
// from the member, because the overview can run without process having filled it.
int SwBbuCp::printBbuDesignMode(CpController *cpControllerPtr, std::string &Mode1, std::string &Mode2) {
    TZ_BBU_PROPERTIES props;
    std::memset(&props, 0, sizeof props);
    if (sendCmd(TZ_DCMD_BBU_PROPERTIES_GET, reinterpret_cast<U8 *>(&props), cpControllerPtr) != 0)
        return 0;
    std::vector<U8> list;
    TZ_BBU_MODE_LIST head;
    std::memset(&head, 0, sizeof head);
    if (sendCmd(TZ_DCMD_BBU_MODES_GET, reinterpret_cast<U8 *>(&head), cpControllerPtr) != 0 || head.count == 0)
        return 0;
    if (getBBUModeList(cpControllerPtr, list) != 0)
        return 0;
    if (props.bbuMode == 0)
        return 1;
    for (U32 i = 0; i < modeEntries(list); ++i) {
        TZ_BBU_MODE m = modeAt(list, i);
        if (m.bbuModeId != props.bbuMode)
            continue;
        const char *retention = m.retentionTime == 24 ? "24+ Hrs" : m.retentionTime == 48 ? "48+ Hrs" : "12+ Hrs";
        char text[200];
        std::snprintf(text, sizeof text, "%d: %s retention with a %s learn cycle", props.bbuMode, retention,
                      m.transparentLearn ? "transparent" : "non-transparent");
        Mode1 = text;
        // Continues the sentence in Mode1, hence the leading spaces and the "and": "5: 48+ Hrs
        // retention with a transparent learn cycle", then "   and best service life."
        std::snprintf(text, sizeof text, "   and %s service life.", lifeText(m.serviceLife));
        Mode2 = text;
        return 1;
    }
    return 0;
}

int SwBbuCp::handleShowBbuLearn(CpController *) {
    // Sends no command: everything comes from the status, design and properties records that
    // process read beforehand.
    outputStr.clear();
    OprStr = isVlt ? "Get Veltro Learn" : "Get BBU Learn";
    const TZ_BBU_PROPERTIES &p = _tz_bbu_properties;
    const U8 mode = p.autoLearnMode;
    // Splits the period into whole weeks and leftover days: 2592000 seconds are 30 days, shown as
    // "4 Weeks 2 Days".
    const U8 weeks = static_cast<U8>(p.autoLearnPeriod / 604800);
    const unsigned days = (p.autoLearnPeriod / 86400) % 7;
    const bool transparent = _tz_bbu_design_info.transparentLearns != 0;
    // A type 2 unit that does not report support for learn modes gets the mode row in mode 0 only;
    // in other modes the row is left out, not shown as disabled.
    if (_tz_bbu_status.batteryType == kTypeBbu && _tz_bbu_status.detail.bbu.autoLearnModeSupport == 0) {
        if (mode == 0)
            addRow("Auto Learn Mode", transparent ? "Transparent" : "Enabled");
    } else {
        addRow("Auto Learn Mode", transparent && mode == 0 ? "Transparent"
                                  : mode == 0              ? "Enabled"
                                  : mode == 2              ? "Warn via Event"
                                                           : "Disabled");
    }
    // Only mode 0 shows a date here, in the long local form. In mode 2 this view says "None",
    // although the properties view does show the next learn time.
    addRow("Schedule Time", mode == 0 ? learnDateText(p.nextLearnTime) : std::string("None"));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d Weeks %u Days", weeks, days);
    addRow("Interval", buf);
    addRow("Learn Cycle Active", yesNo(bit(fwStatusWord(), 6)));
    if (p.lastSuccessfulLearnTime != 0)
        addRow("Last Successful Learn status", lastLearnText(p.lastSuccessfulLearnTime));
    if (!arrSuccess.Empty())
        objObj[isVlt ? "Veltro Learn" : "BBU Learn"] = arrSuccess;
    arrSuccess.Clear();
    return 0;
}

// Mode 0 in the properties record is refused with -1 before any command is sent. The texts go to
// opStat, which process hands to handleOuput, and a controller that does not know the opcode gets
// a text of its own.
int SwBbuCp::handleShowAvailableBbuModes(CpController *cpControllerPtr) {
    OprStr = "Get BBU Modes";
    if (_tz_bbu_properties.bbuMode == 0) {
        opStat = "Undefined BBU Modes.";
        return -1;
    }
    std::vector<U8> list;
    int code = getBBUModeList(cpControllerPtr, list);
    if (code == kInvalidDcmd)
        opStat = "BBU Mode Information not available.";
    else if (code != 0)
        opStat = "Get BBU Mode Failed.";
    else
        printBbuModes(list);
    return code;
}
