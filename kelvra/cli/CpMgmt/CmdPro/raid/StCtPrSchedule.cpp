// "/cx set patrolread ..." and "/cx set cc ...": the patrol-read and
// consistency-check schedules, written option by option, and the staged
// switches that belong to them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "AdapterData.h"
#include "CmdObject.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "StCtPrCp.h"
#include "VdData.h"

namespace {

// Return code of the two start-time setters that setStartTime words as a time beyond the limit;
// other nonzero codes get the plain setter message.
const int kNotInRange = -2;
// Upper bound for concurrent drives when the controller answers the limit query successfully but
// reports 0.
const U16 kDefaultConcurrentLimit = 16;

// A missing option and text without leading digits both come back as 0, so a caller cannot tell
// them from a typed 0.
int intOf(KeyValue *kv) { return kv != nullptr ? std::atoi(kv->getValue().c_str()) : 0; }

std::string upper(const std::string &s) { return StCtPrCp::valueOf(s).text; }

// A calendar hour the schedule can hold; years divisible by 4 are leap years.
bool validHour(int year, int month, int day, int hour) {
    // February's 28 is not consulted, because month 2 is decided separately below.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it is used as an index into days; month 0 or 13 would
    // read outside the table.
    if (year < 2000 || month < 1 || month > 12 || day < 1 || hour > 23 || hour < 0)
        return false;
    // 29 February passes for 2024, since 2024 % 4 is 0, and is refused for 2023.
    if (month == 2)
        return day < 29 || (day == 29 && year % 4 == 0);
    return day <= days[month - 1];
}

// The first drive of the list with that display id, or null.
VdId *vdWithDisplayId(VdList *vds, U32 number) {
    for (U32 i = 0; i < vds->getCount(); ++i) {
        // The cast gives null for an id of another type, and such an entry is passed over instead
        // of being compared.
        VdId *id = dynamic_cast<VdId *>(vds->get(i)->getId());
        if (id != nullptr && id->getDisplayId() == number)
            return id;
    }
    return nullptr;
}

// The controller's virtual drives, or null when it has none.
VdList *configuredVds(RaidManager *rm) {
    // The count starts at 0, so a query that leaves it untouched is treated like a controller
    // without drives.
    U16 count = 0;
    rm->getVdCount(&count);
    VdList *vds = nullptr;
    // The tests run left to right: the list is requested after a nonzero count, and its length is
    // read once the pointer is known to be set. A failed list read also ends in null, so callers
    // report both cases as having no VD.
    if (count == 0 || rm->getVdList(&vds) != 0 || vds == nullptr || vds->getCount() == 0)
        return nullptr;
    return vds;
}

} // namespace

// Common to patrol read and consistency check; patrolRead picks the setter. parts holds year,
// month, day and hour in that order, and each outcome is reported as one row under prop.
void StCtPrCp::setStartTime(const char *prop, const int (&parts)[4], bool patrolRead) {
    if (!validHour(parts[0], parts[1], parts[2], parts[3])) {
        failure(prop, -1, "Invalid Time");
        return;
    }
    struct tm start;
    // Clearing the structure leaves minutes and seconds at 0, so the schedule starts on the full
    // hour.
    std::memset(&start, 0, sizeof start);
    // struct tm counts years from 1900 and months from 0: 2025 and 3 become 125 and 2.
    start.tm_year = parts[0] - 1900;
    start.tm_mon = parts[1] - 1;
    start.tm_mday = parts[2];
    start.tm_hour = parts[3];
    int rc = patrolRead ? adpP->setPrStartTime(&start) : adpP->setCcScStartTime(&start);
    if (rc == kNotInRange) {
        failure(prop, kNotInRange, "StartTime exceeds the limit");
    } else if (rc != 0) {
        failure(prop, rc, patrolRead ? "setPrStartTime failed" : "setCcScStartTime failed");
    } else {
        char text[64] = {0};
        // The row is built from the typed parts, not from the shifted tm fields: 2025, 3, 9, 14
        // prints as "2025/03/09 14:00:00".
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:00:00", parts[0], parts[1], parts[2], parts[3]);
        success(prop, text);
    }
}

// Replaces the patrol-read exclusion list. The word "none" sends an empty list; otherwise the
// drive numbers are collected from the TOKEN_OBJ_VD attributes and go out in a single write.
void StCtPrCp::setPrExcludedVds(const std::string &word) {
    const char *prop = "PR ExcludeVD";
    // The drive list is needed before the word is looked at, so even "none" is refused on a
    // controller without drives.
    VdList *vds = configuredVds(raidManager);
    if (vds == nullptr) {
        failure(prop, -1, "Controller doesn't have any VD");
        return;
    }
    ArrayList<U16> ids(4);
    if (word == "none") {
        int rc = adpP->setPRSchedExcludedLdList(&ids);
        if (rc != 0)
            failure("PR ExcludeVD(None)", rc, "set PR ExcludeVD failed");
        else
            success("PR ExcludeVD(None)", "Success");
        return;
    }
    for (U32 n = 0; n < attrs->count(TOKEN_OBJ_VD); ++n) {
        int number = intOf(attrs->get(static_cast<U16>(TOKEN_OBJ_VD), n));
        char label[64] = {0};
        std::snprintf(label, sizeof label, "PR ExcludeVD(%d)", number);
        // A number refused here costs just its own row; the remaining numbers are still collected
        // and written.
        if (!raidManager->isTargetIdValid(static_cast<U8>(number), false)) {
            failure(label, -1, "Invalid Vd Number");
            continue;
        }
        // The lookup compares the whole typed number, while the check above saw its low byte. 261
        // is therefore not taken for drive 5.
        VdId *found = vdWithDisplayId(vds, static_cast<U32>(number));
        if (found == nullptr) {
            // A number naming no drive drops the whole option.
            failure(label, -1, "Invalid VD Number");
            return;
        }
        // The user types display ids, but the exclusion list is made of target ids.
        ids.add(found->getTargetId());
    }
    // With no usable number nothing is sent, because an empty list is what "none" sends and would
    // clear the exclusions.
    if (ids.getCount() == 0)
        return;
    int rc = adpP->setPRSchedExcludedLdList(&ids);
    if (rc != 0)
        failure(prop, rc, "set PR ExcludeVD failed");
    else
        success(prop, "Success");
}

// OFF writes the mode and ignores the other options. With other values the attributes are walked
// in typed order, each reporting its own result, and a failed option does not stop those after it.
void StCtPrCp::setPatrolRead(const Value &value) {
    DEBUG_LOG(3, "Entering StCtPrCp::setPatrolRead");
    if (value.text == "OFF") {
        int rc = adpP->setPrMode(2);
        if (rc != 0)
            failure("patrolread mode", rc, "setPrMode failed");
        else
            success("patrolread mode", "disabled");
        return;
    }
    int running = 0;
    // The start time arrives as four separate TOKEN_STARTTIME attributes, so the parts and their
    // count must outlive one pass of the loop.
    int parts[4] = {0, 0, 0, 0};
    int partCount = 0;
    for (U32 i = 0; i < attrs->count(); ++i) {
        KeyValue *kv = attrs->get(i);
        if (kv == nullptr)
            continue;
        switch (kv->getKey()) {
        case TOKEN_MODE: {
            bool automatic = upper(attrs->get(static_cast<U16>(TOKEN_MODE), 0u)->getValue()) == "AUTO";
            // Mode 0 is automatic and 1 manual, next to the 2 sent for OFF above. A word other
            // than AUTO selects manual.
            running = adpP->setPrMode(automatic ? 0 : 1);
            if (running != 0)
                failure("Patrol Read Mode", running, "setPrMode failed");
            else
                success("Patrol Read Mode", automatic ? "auto" : "manual");
            break;
        }
        case TOKEN_INCLUDESSDS: {
            const char *prop = "PR IncludeSSDs";
            std::string word = upper(kv->getValue());
            if (word == "ON" || word == "ONLYMIXED") {
                // The SSD switch goes out first: the record option is refused
                // while the controller does not allow it.
                running = adpP->setSSDPatrolReadState(1);
                // Ending the property update sends what is staged so far, the SSD switch included;
                // a new one is begun so that later options can be staged again.
                adpP->endCtlrPropUpdate();
                adpP->beginCtlrPropUpdate();
                // ON and ONLYMIXED both turn the SSD switch on and differ in the record option,
                // which is 1 for ON and 0 for ONLYMIXED.
                if (running == 0)
                    running = adpP->setSSDPrStatus(word == "ON" ? 1 : 0);
                if (running != 0)
                    failure(prop, running, "IncludeSSDs failed");
                else
                    success(prop, word);
            } else {
                // The order is reversed for switching off: the record option is cleared while the
                // switch may still allow it, then the switch goes off. The row reports the result
                // of the switch.
                adpP->setSSDPrStatus(0);
                running = adpP->setSSDPatrolReadState(0);
                if (running != 0)
                    failure(prop, running, "IncludeSSDs failed");
                else
                    success(prop, word);
            }
            break;
        }
        case TOKEN_UNCFGAREAS: {
            std::string word = upper(kv->getValue());
            U32 flag = word == "ON" ? 1 : 0;
            running = adpP->setPrCorrectUncfgdAreas(&flag);
            if (running != 0)
                failure("PR UnCfgAreas", running, "setPrCorrectUncfgdAreas failed");
            else
                success("PR UnCfgAreas", word);
            break;
        }
        case TOKEN_MAXCONCURRENT_PD: {
            const char *prop = "PR MaxConcurrentPd";
            int n = intOf(kv);
            U16 limit = 0;
            running = adpP->getMaxConfigurablePDs(&limit);
            if (running == 0 && limit == 0)
                limit = kDefaultConcurrentLimit;
            // A limit of 0 has become 16 by now, so 17 is refused with "1 to 16". With a limit of
            // 300, 280 passes the first range test and is stopped by the one-byte test.
            if (running != 0) {
                failure(prop, running, getfwerrordescription(running));
            } else if (n < 1 || n > limit) {
                char msg[100] = {0};
                std::snprintf(msg, sizeof msg, "Valid range for Concurrent Physical drive is from 1 to %d", limit);
                failure(prop, -1, msg);
            } else if (n > 255) {
                // The record holds the count in one byte.
                failure(prop, -1, "Valid range for Concurrent Physical drive is from 1 to 255");
            } else if ((running = adpP->setMaxConcurrentPD(static_cast<U8>(n))) != 0) {
                failure(prop, running, getfwerrordescription(running));
            } else {
                success(prop, std::to_string(n));
            }
            break;
        }
        case TOKEN_STARTTIME:
            if (partCount < 4)
                parts[partCount] = intOf(kv);
            // The fourth part triggers the write. The count keeps rising after that, so a fifth
            // part is neither stored nor causes a second write.
            if (++partCount == 4)
                setStartTime("PR Starttime", parts, true);
            break;
        case TOKEN_DELAY: {
            const char *prop = "PR delay";
            // The 64-bit parse keeps a large typed number large, so the range test sees it before
            // it is narrowed.
            long long n = std::atoll(kv->getValue().c_str());
            if (n > 65535) {
                failure(prop, -1, "Invalid value provided! Valid range is from 0 to 65535");
            } else if (n < 0) {
                failure(prop, -1, "Invalid Delay");
            } else {
                // Hours become seconds; the largest, 65535 * 3600 = 235926000, fits in 32 bits.
                // Zero hours is sent as the all-ones value instead of 0.
                U32 delay = n == 0 ? 0xFFFFFFFFu : static_cast<U32>(n) * 3600u;
                running = adpP->setPrExecDelay(delay);
                if (running != 0) {
                    failure(prop, running, "setPrExecDelay failed");
                } else {
                    char text[64] = {0};
                    // Going through a signed int turns the all-ones value into -1, and -1 / 3600
                    // is 0, so a typed 0 prints "0 hours". A typed 5 is 18000 seconds and prints
                    // "5 hours".
                    std::snprintf(text, sizeof text, "%ld hours", static_cast<long>(static_cast<int>(delay) / 3600));
                    success(prop, text);
                }
            }
            break;
        }
        case TOKEN_EXCLUDE_VD:
            setPrExcludedVds(kv->getValue());
            break;
        default:
            break;
        }
    }
}

// The consistency-check schedule, option by option; false when the mode
// cannot be read and the command has been answered.
bool StCtPrCp::setCcSchedule() {
    DEBUG_LOG(3, "Entering StCtPrCp::setCcSchedule");
    // The present mode decides whether exclusions, start time and delay are accepted, so it is
    // read before the options are walked.
    U8 mode = 0;
    int rc = adpP->getCcSchedMode(&mode);
    if (rc != 0) {
        json::Object row;
        formOpStat(ctrlID, rc, "", getfwerrordescription(rc), row);
        arrStat.Insert(row);
        finishedCode = handleOuput(rc, description);
        return false;
    }
    Resource *terms = Resource::getInstance();
    // Kept across options so that a mode typed after the exclusions carries the same list into its
    // write; it stays null while no exclusion has been taken.
    std::unique_ptr<ArrayList<U16>> excluded;
    // Four attributes make up one start time; this flag limits the refusal to one row instead of
    // four.
    bool startRefused = false;
    int parts[4] = {0, 0, 0, 0};
    int partCount = 0;
    for (U32 i = 0; i < attrs->count(); ++i) {
        KeyValue *kv = attrs->get(i);
        if (kv == nullptr)
            continue;
        switch (kv->getKey()) {
        case TOKEN_MODE: {
            const char *prop = "CC Mode";
            std::string word = upper(kv->getValue());
            bool startFollows = false;
            // The scan begins at the mode itself: a start time typed earlier does not count, as it
            // was already handled, and refused if the schedule was off.
            for (U32 j = i; j < attrs->count(); ++j)
                if (attrs->get(j) != nullptr && attrs->get(j)->getKey() == TOKEN_STARTTIME)
                    startFollows = true;
            // The start time is demanded just for the step from off to a running schedule; going
            // from SEQ to CONC passes without one. A refusal leaves mode at 0, so later schedule
            // options are refused as well.
            if (mode == 0 && (word == "SEQ" || word == "CONC") && !startFollows) {
                failure(prop, -1, "Set start time while enabling CC");
                break;
            }
            U8 value = word == "OFF" ? 0 : word == "SEQ" ? 1 : 2;
            rc = adpP->setCcSchedMode(value, excluded.get(), nullptr, 0xFFFFFFFFu);
            if (rc != 0) {
                failure(prop, rc, "setCcSchedMode failed");
            } else {
                success(prop, word);
                // The update is ended before the mode is read again, so that the options still to
                // come are judged by the mode the controller now reports.
                adpP->endCtlrPropUpdate();
                adpP->getCcSchedMode(&mode);
            }
            break;
        }
        case TOKEN_EXCLUDE_VD: {
            if (mode == 0) {
                failure("CC ExcludeVD", -1, "CC Schedule mode Disabled");
                break;
            }
            VdList *vds = configuredVds(raidManager);
            if (vds == nullptr) {
                failure("CC ExcludeVD", -1, "Controller doesn't have any VD");
                break;
            }
            if (kv->getValue() == "none") {
                excluded.reset(new ArrayList<U16>(4));
                U32 delay = 0;
                // The same call sets mode, list and delay, so the present delay is read and handed
                // back to keep the list change from altering it.
                adpP->getCcSchedExecDelay(&delay);
                rc = adpP->setCcSchedMode(mode, excluded.get(), nullptr, delay);
                if (rc != 0)
                    failure("CC ExcludeVD(None)", rc, "set CC SchedMode failed");
                else
                    success("CC ExcludeVD(None)", "Success");
                break;
            }
            // A new list replaces the one from an earlier exclusion option instead of adding to
            // it.
            excluded.reset(new ArrayList<U16>(4));
            char invalid[64] = {0};
            std::snprintf(invalid, sizeof invalid, "Invalid %s Number", terms->STR_VD_OBJ);
            for (U32 n = 0; n < attrs->count(static_cast<U16>(TOKEN_OBJ_VD)); ++n) {
                U32 number = static_cast<U32>(intOf(attrs->get(static_cast<U16>(TOKEN_OBJ_VD), n)));
                char prop[64] = {0};
                std::snprintf(prop, sizeof prop, "CC ExcludeVD(%d)", static_cast<int>(number));
                if (!raidManager->isTargetIdValid(static_cast<U8>(number), false)) {
                    failure(prop, -1, invalid);
                    continue;
                }
                VdId *found = vdWithDisplayId(vds, number);
                if (found == nullptr) {
                    // Dropping the list keeps a later mode option from carrying it. The numbers
                    // before this one have already been written.
                    excluded.reset();
                    failure(prop, -1, invalid);
                    break;
                }
                excluded->add(found->getTargetId());
                U32 delay = 0;
                adpP->getCcSchedExecDelay(&delay);
                // The list so far is written after each number, which gives each its own row:
                // three drives are sent as lists of one, two and three ids.
                rc = adpP->setCcSchedMode(mode, excluded.get(), nullptr, delay);
                if (rc != 0) {
                    failure(prop, rc, "set CC SchedMode failed");
                    break;
                }
                success(prop, "Success");
            }
            break;
        }
        case TOKEN_STARTTIME: {
            const char *prop = "CC Starttime";
            if (mode == 0) {
                if (!startRefused)
                    failure(prop, -1, "CC Schedule mode Disabled");
                startRefused = true;
                break;
            }
            if (partCount < 4)
                parts[partCount] = intOf(kv);
            if (++partCount != 4)
                break;
            setStartTime(prop, parts, false);
            break;
        }
        case TOKEN_DELAY: {
            const char *prop = "CC delay";
            if (mode == 0) {
                failure(prop, -1, "CC Schedule mode Disabled");
                break;
            }
            U32 hours = static_cast<U32>(intOf(kv));
            // The largest accepted value gives 1193046 * 3600 = 4294965600, which just fits in 32
            // bits; 1193047 would wrap. A typed -1 has become 4294967295 and is refused here too.
            if (hours != 0 && hours > 1193046u) {
                failure(prop, -1, "Invalid Delay");
                break;
            }
            U32 seconds = hours == 0 ? 0xFFFFFFFFu : hours * 3600u;
            rc = adpP->setCcScExecDelay(seconds);
            if (rc != 0)
                failure(prop, rc, "setCcScExecDelay failed");
            else
                success(prop, std::to_string(seconds / 3600u));
            break;
        }
        default:
            break;
        }
    }
    // Options that failed have reported their own rows; true just means that the caller may go on.
    return true;
}
