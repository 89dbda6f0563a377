/*
 * Changes battery settings and starts battery actions on a controller. The process method first
 * reads presence, design data, properties and status, then walks through the attributes in the
 * order given. Settings are changed in one shared properties record that is written back whole
 * after each change, while sleep, seal and learn are sent as plain commands. Each step adds a
 * success or error row, and the battery type read from the status decides which attributes are
 * allowed and, through isVlt, how rows and tables are named.
 */
#include "StBbuCp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FailedReads.h"
#include "ReadObjects.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "FwLocalTime.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "json/elements.h"

namespace {

const U8 kTypeIbbu = 1;
const U8 kTypePlovik = 5;
const U8 kTypeModule = 6;
const char *const kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

std::string upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Ends the command with its message; answers given so far are dropped.
struct Stop {
    std::string msg;
};

} // namespace

StBbuCp::StBbuCp(unsigned short) : isVlt(false) {}

// Returns a new object for controller type 7 and null for any other type.
StBbuCp *StBbuCp::create(unsigned short ctrlType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == ctrlType)
            return new StBbuCp(ctrlType);
    return nullptr;
}

ArrayList<unsigned short> *StBbuCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_BBUSET);
    return ids;
}

// The buffer is used for both reads and writes, depending on the command; null is passed for
// commands that carry no data, such as sleep, seal and learn.
int StBbuCp::sendCmd(U32 cmd, U8 *dataBuffer, CpController *cpControllerPtr) {
    DcmdZfiDpParams req(cmd, 0, 0, 0, dataBuffer, 0, 0, 0);
    return cpControllerPtr->getController()->execute(&req);
}

// Fills just one of the two objects: objErrStat for a nonzero code, objStat for 0. The caller must
// insert the one that matches. isVlt has to be set from the battery status before this is called.
void StBbuCp::formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                         json::Object &objErrStat, json::Object &objStat) {
    if (retCode != 0) {
        objErrStat["Ctrl"] = json::Number(adpDisplayId);
        objErrStat["Status"] = json::String("Failed");
        objErrStat[isVlt ? "Veltro-Prop" : "Bbu-Prop"] = json::String(key);
        objErrStat["ErrMsg"] = json::String(msg);
        objErrStat["ErrCd"] = json::Number(retCode);
        return;
    }
    objStat[isVlt ? "Veltro-Prop" : "BBU-Prop"] = json::String(key);
    objStat["Description"] = json::String(msg);
}

// Gives the controller's clock in seconds, built from four bytes with the lowest first: 0x10,
// 0x0E, 0, 0 is 0x0E10, or 3600. On failure the message has already been put out, so the caller
// just returns the code.
int StBbuCp::getCurrentTime(CpController *cpControllerPtr, U32 *currentTimeInSec) {
    U8 buf[4] = {0};
    int code = sendCmd(TZ_DCMD_CTRL_TIME_SECS_GET, buf, cpControllerPtr);
    if (code != 0) {
        handleOuput(-1, "BBU Mode not supported ");
        return code;
    }
    *currentTimeInSec = static_cast<U32>(buf[0]) | static_cast<U32>(buf[1]) << 8 | static_cast<U32>(buf[2]) << 16 |
                        static_cast<U32>(buf[3]) << 24;
    return 0;
}

long StBbuCp::CalcdstInSec() { return fwtime::dstShiftSeconds(); }

int StBbuCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering StBbuCp::process");
    // Before the first write, a refusal rests on a read that failed.
    auto stop = [this](const std::string &msg) {
        // Marks the refusal for the failed-read record before answering. The lambda returns -1 so
        // that callers can leave with it in one statement.
        failedReads().refuse();
        handleOuput(-1, msg);
        return -1;
    };
    if (runOptions().isOEMqarn)
        return stop("Unsupported Command");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    const U8 ctrlID = cpControllerPtr->getController()->getControllerId()->getDisplayId();
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const U32 count = attrs.count();

    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    if (rm == nullptr)
        return stop("Memory Allocation Failed");
    rmPtr_ = rm;
    rm->initialize();
    // The battery rests on no drive's information.
    failedReads().restsOn(raidobj::allButDevices());
    Adapter *adp = nullptr;
    int code = rm->getAdapter(&adp);
    if (code != 0 || adp == nullptr)
        return stop("Failed to communicate with the controller");
    // Left as it is when the answer is unknown; the status read decides then.
    bool present = true;
    adp->isBBUPresent(&present);
    if (!present)
        return stop(attrs.count(TOKEN_OBJ_VLT) ? "Veltro not present" : "BBU not present");

    TZ_BBU_DESIGN_INFO design;
    std::memset(&design, 0, sizeof design);
    if (sendCmd(TZ_DCMD_BBU_GET_DESIGN_INFO, reinterpret_cast<U8 *>(&design), cpControllerPtr) != 0) {
        // Design data matters to two attributes only, so a failed read ends the command just for
        // those; other attributes go on with a zeroed record.
        std::memset(&design, 0, sizeof design);
        if (attrs.count(TOKEN_BBUMODE) || attrs.count(TOKEN_BBUAUTOLEARNMODE))
            return stop("Get BBU Design Info Failed");
    }
    TZ_BBU_PROPERTIES props;
    // This record is the base for every later write. The controller gets it whole, so it must be
    // read first or the settings not named in the command would be overwritten with zeros.
    std::memset(&props, 0, sizeof props);
    if (sendCmd(TZ_DCMD_BBU_PROPERTIES_GET, reinterpret_cast<U8 *>(&props), cpControllerPtr) != 0)
        return stop("Get BBU Properties Failed");
    TZ_BBU_STATUS status;
    std::memset(&status, 0, sizeof status);
    if (sendCmd(TZ_DCMD_BBU_GET_STATUS, reinterpret_cast<U8 *>(&status), cpControllerPtr) != 0)
        return stop("Get BBU Status Failed");
    const U8 type = status.batteryType;
    // Set before the first row is built, because formOpStat picks its key names by it.
    isVlt = type == kTypeModule;
    // The object named in the command must fit the battery found: a module is reached through vlt,
    // other types through bbu.
    if (attrs.count(TOKEN_OBJ_VLT)) {
        if (type != kTypeModule)
            return stop("Veltro doesn't exist");
    } else if (attrs.count(TOKEN_OBJ_BBU) && type == kTypeModule) {
        return stop("use /cx/vlt");
    }

    json::Array arrErr, arrSuccess;
    bool partialErr = false;
    int last = 0;
    auto writeProps = [&]() {
        return sendCmd(TZ_DCMD_BBU_PROPERTIES_SET, reinterpret_cast<U8 *>(&props), cpControllerPtr);
    };
    // Records the outcome of one attribute. A failure does not end the loop, so later attributes
    // are still tried, and last always holds the status of the latest row.
    auto row = [&](int st, const std::string &key, const std::string &failMsg, const std::string &okText) {
        json::Object objErr, objResp;
        last = st;
        if (st != 0) {
            failedReads().refuse();
            formOpStat(ctrlID, st, key, failMsg, objErr, objResp);
            arrErr.Insert(objErr);
            partialErr = true;
        } else {
            formOpStat(ctrlID, 0, key, okText, objErr, objResp);
            arrSuccess.Insert(objResp);
        }
    };
    char msgBuf[200];
    try {
        // Each attribute is written before the next is checked. If a later one throws Stop, the
        // earlier writes remain in force and only their rows are lost.
        for (U32 i = 0; i < count; ++i) {
            KeyValue *kv = attrs[i];
            if (kv == nullptr)
                continue;
            // A negative number becomes a large unsigned one, so "-1" turns into 4294967295 and
            // fails the upper limits below. Text without a number gives 0.
            const U32 val = static_cast<U32>(std::atoi(kv->getValue().c_str()));
            switch (kv->getKey()) {
            case TOKEN_BBULEARN_INT: {
                if (type == kTypeModule)
                    throw Stop{"learnDelayInterval Not supported "};
                if (val > 168)
                    throw Stop{"learnDelayInterval shouldn't be not greater than 168 hours (7days)"};
                props.learnDelayInterval = static_cast<U8>(val);
                std::snprintf(msgBuf, sizeof msgBuf, "%u hour(s)", val);
                row(writeProps(), "learnDelayInterval", "BBU set prop failed", msgBuf);
                break;
            }
            case TOKEN_BBUMODE: {
                // Needs both a mode in the design data and battery type 5. The design read has
                // succeeded by now, as its failure ends the command when this attribute is
                // present.
                if (design.bbuMode == 0 || type != kTypePlovik)
                    throw Stop{"BBU Mode not supported "};
                if (val > 255)
                    throw Stop{"bbuMode range 0-255"};
                props.bbuMode = static_cast<U8>(val);
                std::snprintf(msgBuf, sizeof msgBuf, "%u", val);
                row(writeProps(), "bbuMode", "BBUMode set prop failed", msgBuf);
                break;
            }
            case TOKEN_BBUAUTOLEARNMODE: {
                const U8 m = static_cast<U8>(val & 0xFF);
                // Mode 2 is refused on batteries with transparent learns, and modes above 2 are
                // accepted for battery type 1 only.
                if (design.transparentLearns != 0 && m == 2)
                    throw Stop{"Invalid AutoLearn mode."};
                if (m > 2 && type != kTypeIbbu)
                    throw Stop{"Invalid AutoLearn mode."};
                props.autoLearnMode = m;
                std::snprintf(msgBuf, sizeof msgBuf, "%u", val);
                row(writeProps(), "autolearnmode", "autoLearnmode set prop failed", msgBuf);
                break;
            }
            case TOKEN_BBULEARN_STARTTIME: {
                const std::string text = upper(kv->getValue());
                if (type == kTypeModule)
                    throw Stop{"learnStartTime Not supported "};
                // "OFF" stands alone with no hour after it, and is stored as auto-learn mode 1;
                // setting a start time stores mode 0.
                if (text == "OFF") {
                    props.autoLearnMode = 1;
                    row(writeProps(), "learnStartTime", "startlearntime set prop failed", text);
                    break;
                }
                int day = -1;
                for (int d = 0; d < 7; ++d)
                    if (text == kDayNames[d])
                        day = d;
                // Day and hour come as two neighbouring attributes with the same key. The extra
                // step of i uses up the hour, which would otherwise be read as a day on the next
                // pass.
                KeyValue *hourKv = i + 1 < count ? attrs[i + 1] : nullptr;
                ++i;
                if (hourKv == nullptr || hourKv->getKey() != TOKEN_BBULEARN_STARTTIME || day < 0)
                    throw Stop{"not valid hour."};
                const int hour = std::atoi(hourKv->getValue().c_str());
                if (hour < 0 || hour > 23)
                    throw Stop{"not valid hour."};
                // The controller counts its seconds from this moment. It is added to get a time_t
                // for the calendar functions and taken off again before the result is stored.
                const time_t y2k = fwtime::y2kLocal();
                U32 clock = 0;
                int st = getCurrentTime(cpControllerPtr, &clock);
                if (st != 0)
                    return st;
                const time_t now = y2k + static_cast<time_t>(clock);
                struct tm t;
                localtime_r(&now, &t);
                // Counts days forward, wrapping at the week's end: from Friday (5) to Monday (1)
                // it is 7 - 5 + 1 = 3.
                int daysAhead = t.tm_wday == day ? 0 : t.tm_wday < day ? day - t.tm_wday : 7 - t.tm_wday + day;
                // The sums below count whole hours from the start of the current hour, so the
                // minutes and seconds already gone are taken off. On Wednesday at 22:15, "FRI" and
                // 3 give 86400 + 5 * 3600 - 900 = 103500 seconds, which is Friday 03:00. If
                // today's hour has passed, 518400 seconds, or six days, are added to the rest of
                // today and the target hour, which lands on the same weekday next week.
                const long past = t.tm_min * 60L + t.tm_sec;
                long ahead;
                if (daysAhead == 0 && t.tm_hour < hour)
                    ahead = (hour - t.tm_hour) * 3600L - past;
                else if (daysAhead == 0 && (t.tm_hour > hour || t.tm_min != 0))
                    ahead = 518400L + (24 - t.tm_hour + hour) * 3600L - past;
                else if (daysAhead == 0)
                    return -1; // the hour has just begun: no answer of its own
                else
                    ahead = (daysAhead - 1) * 86400L + (24 - t.tm_hour + hour) * 3600L - past;
                U32 next = static_cast<U32>(now + ahead);
                time_t nextT = static_cast<time_t>(next);
                struct tm n;
                localtime_r(&nextT, &n);
                // Daylight time is tested at the target moment, not now, since a clock change may
                // lie between the two.
                if (n.tm_isdst == 1)
                    next += static_cast<U32>(CalcdstInSec());
                props.nextLearnTime = static_cast<U32>(next - static_cast<U32>(y2k));
                props.autoLearnMode = 0;
                std::snprintf(msgBuf, sizeof msgBuf, "%s %02d", text.c_str(), hour);
                row(writeProps(), "learnStartTime", "startlearntime set prop failed", msgBuf);
                break;
            }
            case TOKEN_POWERMODE:
                if (type == kTypeModule)
                    throw Stop{"Power Mode Not supported "};
                // Acts at once on the battery and leaves the properties record alone, so no
                // writeProps call is needed.
                row(sendCmd(TZ_DCMD_BBU_MFG_SLEEP, nullptr, cpControllerPtr), "Power Mode Sleep",
                    "Set bbu sleep prop failed", "Success");
                break;
            case TOKEN_WRITEACCESS:
                if (type == kTypeModule)
                    throw Stop{"write access Not supported "};
                row(sendCmd(TZ_DCMD_BBU_MFG_SEAL, nullptr, cpControllerPtr), "set write access to Sealed",
                    "Set bbu seal prop failed", "Success");
                break;
            case TOKEN_LEARNJOB:
                row(sendCmd(TZ_DCMD_BBU_LEARN, nullptr, cpControllerPtr), "Start Learn",
                    isVlt ? "Start Veltro learn failed" : "Start bbu learn failed", "Success");
                break;
            default:
                break;
            }
        }
    } catch (const Stop &s) {
        // Leaves before the tables are handed over, so rows collected so far do not reach the
        // answer.
        return stop(s.msg);
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty())
        objObj[isVlt ? "Veltro_Set_Prop" : "BBU_Set_Prop"] = arrSuccess;
    // The output gets 1 if any row failed, while the return value is the status of the last row,
    // or 0 when no attribute produced one.
    handleOuput(partialErr ? 1 : 0, "");
    return last;
}
