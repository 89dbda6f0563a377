// Controller properties shown in rows of their own shape: BIOS settings,
// data protection, personality, performance-tuning values, drive-failure
// event options, auto-configuration, PCI address, temperatures, power use
// and the SBR device dump.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "Resource.h"
#include "RunOptions.h"
#include "SwCtPrCp.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "TolvStatus.h"

namespace {
// Turns controller reads and bytes of the held controller information into property rows, using
// small text tables whose indexes are checked first. showPersonality and showAutoConfig both fetch
// the auto-configuration record twice, as capabilities and as current settings, and pass the pair
// to showBehaviours. That method relies on behaviourBits, behaviourLabel and behaviourValue to
// pick, name and word each setting. Temperatures need no command, power use is gathered in an
// object of its own, and the SBR view writes the answer itself before printing its dump. Views
// with several reads overwrite retCode as they go.
const size_t kHwPresent = 1456;
const unsigned kTempSensorRocBit = 10;
const unsigned kTempSensorCtrlBit = 11;
const size_t kTemperatureRoc = 1993;
const size_t kTemperatureCtrl = 1994;
const size_t kPdOperations = 1516;
const unsigned kSupportDegradedMediaBit = 16;
const size_t kAdapterOperations2 = 1956;
const unsigned kSupportPerfTuningBit = 13;
const size_t kAdapterOperations5 = 2120;
const unsigned kDisableLeastLatencyBit = 15;
const int kHalmorOem = 2;
// Both codes mean that auto-configuration is absent, and showPersonality turns them into status 0.
const int kFwInvalidCommand = 0x01, kFwInvalidDcmd = 0x02; // the firmware has no such command
const U32 kSbrReadOpcode = 0x010EE100;
const U8 kSbrDevice = 4;
const U32 kSbrBytes = 256;
// Bytes that precede the data in the SBR reply; they add to the buffer size and are skipped in the
// dump.
const U32 kRawHeader = 7;

std::string onOff(bool on) { return on ? "ON" : "OFF"; }

std::string number(long v) {
    char text[32] = {0};
    std::snprintf(text, sizeof text, "%ld", v);
    return text;
}

// Names of the personality bits 1, 2, 4 and 8, one after the other.
std::string personalityNames(U8 bits, int oem) {
    // Most names bring their own trailing blank, so bits 3 give "RAID HBA ". No bits give an empty
    // text, and bits above 8 are ignored.
    std::string text;
    if (bits & 1)
        text += "RAID ";
    if (bits & 2)
        text += "HBA ";
    if (bits & 4)
        text += "SDS ";
    // The same bit has a different name for one OEM, and that name comes without the trailing
    // blank.
    if (bits & 8)
        text += oem == kHalmorOem ? "eHBA" : "JBOD ";
    return text;
}

// The allowed auto-configuration options, one blank between names.
std::string allowedOptionNames(U16 allowed) {
    static const char *const names[] = {"NONE", "SSCR0", "R0", "ALLR0", "-", "EPD", "JBOD"};
    std::string text;
    // Bit numbers index the names: 0x0024 has bits 2 and 5 set and gives "R0 EPD". Bits 7 to 15
    // have no entry and show as "-", as does bit 4.
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (!((allowed >> bit) & 1u))
            continue;
        if (!text.empty())
            text += " ";
        text += bit < 7 ? names[bit] : "-";
    }
    return text;
}

// Behaviour settings of the auto-configuration record: shown when the
// capability copy has the setting, the value from the current copy.
enum class Behaviour {
    Ses,
    Sed,
    LowLatency,
    BadBbu,
    ErrorRecovery,
    FailPd,
    Smart,
    PinnedCache,
    Multipath,
    XCopy,
    MultiInit,
    FailPdOnReadMe,
    DiscardPinned
};

// Maps a setting to its field, so the same lookup serves the capability record and the current
// one. A new enumerator without a case here yields 0, which showBehaviours takes as not supported,
// and its row would not appear.
U32 behaviourBits(const TZ_AUTO_CFG_PARAMETER &p, Behaviour b) {
    const TZ_CFG_EPD_PARAMS &e = p.EPDParams;
    switch (b) {
    case Behaviour::Ses:
        return p.disableSESManagement;
    case Behaviour::Sed:
        return p.autoSecureSED;
    case Behaviour::LowLatency:
        return e.lowLatencyOptions;
    case Behaviour::BadBbu:
        return e.lowLatencyBadBBU;
    case Behaviour::ErrorRecovery:
        return e.disableErrorRecovery;
    case Behaviour::FailPd:
        return e.dontFailPDOnError;
    case Behaviour::Smart:
        return e.TZIEMode;
    case Behaviour::PinnedCache:
        return e.disablePinnedCache;
    case Behaviour::Multipath:
        return e.exposeMultipath;
    case Behaviour::XCopy:
        return e.supportXCopy;
    case Behaviour::MultiInit:
        return e.multiInitSupport;
    case Behaviour::FailPdOnReadMe:
        return e.failPDOnReadME;
    case Behaviour::DiscardPinned:
        return e.pinnedCacheDiscardTimerOptions;
    }
    return 0;
}

// The OEM number changes the SED label, and personalityView matters just for the fail-on-error
// label, together with the isOEMqarn option.
std::string behaviourLabel(Behaviour b, int oem, bool personalityView) {
    switch (b) {
    case Behaviour::Ses:
        return "SES Management";
    case Behaviour::Sed:
        return oem == kHalmorOem ? "Auto Secure JBOD SED" : "Secure SED";
    case Behaviour::LowLatency:
        return "Low Latency";
    case Behaviour::BadBbu:
        return "BadBBU Latency";
    case Behaviour::ErrorRecovery:
        return "Error Recovery";
    case Behaviour::FailPd:
        return personalityView && runOptions().isOEMqarn ? "Fail Drive on Error" : "Fail PD on Error";
    case Behaviour::Smart:
        return "SMART Mode";
    case Behaviour::PinnedCache:
        return "Pinned Cache";
    case Behaviour::Multipath:
        return "Multipath";
    case Behaviour::XCopy:
        return "Extended copy";
    case Behaviour::MultiInit:
        return "Multi Init";
    case Behaviour::FailPdOnReadMe:
        return "Fail Pd On Read MEError";
    case Behaviour::DiscardPinned:
        return "Discard PinnedCache ";
    }
    return "";
}

// The wording depends on the sense of the flag. A current value of 1 is "OFF" for Pinned Cache,
// "LOW" for Low Latency, "1" for SMART Mode and "ON" for Multipath.
std::string behaviourValue(Behaviour b, U32 v) {
    switch (b) {
    case Behaviour::Ses:
    case Behaviour::ErrorRecovery:
    case Behaviour::FailPd:
    case Behaviour::PinnedCache:
        return v != 0 ? "OFF" : "ON"; // "disable" flags
    case Behaviour::LowLatency:
    case Behaviour::BadBbu:
        return v != 0 ? "LOW" : "OFF";
    case Behaviour::Smart:
    case Behaviour::DiscardPinned:
        return number(static_cast<long>(v));
    default:
        return onOff(v != 0);
    }
}

// The order of this list is the order of the rows. A setting missing from it is not shown in the
// personality view.
const Behaviour kPersonalityBehaviours[] = {
    Behaviour::Ses,           Behaviour::Sed,    Behaviour::LowLatency, Behaviour::BadBbu,
    Behaviour::ErrorRecovery, Behaviour::FailPd, Behaviour::Smart,      Behaviour::PinnedCache,
    Behaviour::Multipath,     Behaviour::XCopy,  Behaviour::MultiInit,  Behaviour::FailPdOnReadMe,
    Behaviour::DiscardPinned};
// A different order from the list above, and without FailPdOnReadMe and DiscardPinned, which
// therefore appear in the personality view alone.
const Behaviour kAutoConfigBehaviours[] = {Behaviour::Ses,           Behaviour::Sed,        Behaviour::Multipath,
                                           Behaviour::MultiInit,     Behaviour::LowLatency, Behaviour::BadBbu,
                                           Behaviour::ErrorRecovery, Behaviour::FailPd,     Behaviour::Smart,
                                           Behaviour::PinnedCache,   Behaviour::XCopy};
} // namespace

// Four rows from the BIOS data, each read on its own.
void SwCtPrCp::showBios() {
    U8 v = 0;
    int rc = adpP->getbiosStatus(&v);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("Basic Input/Output System (BIOS)", rc, "Bios failed");
    else
        shown("Basic Input/Output System (BIOS)", onOff(v == 1));
    // v is shared by the four reads and set back to 0 before each of the later ones, so an old
    // value cannot pass for a new answer.
    v = 0;
    rc = adpP->getbiosABS(&v);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("Auto Boot Select(ABS)", rc, "getbiosABS failed");
    else
        shown("Auto Boot Select(ABS)", onOff(v == 1));
    // Indexed by the mode number; a value of 4 or more falls back to the first text.
    static const char *const modes[] = {"Stop on errors", "Pause on errors", "Ignore errors", "Safe mode on errors"};
    v = 0;
    rc = adpP->getBIOSBootMode(&v);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("BIOS Boot Mode", rc, "getBIOSBootMode failed");
    else
        shown("BIOS Boot Mode", v < 4 ? modes[v] : modes[0]);
    v = 0;
    rc = adpP->getbiosDeviceExposure(&v);
    retCode = statusByte(rc);
    // Values 0 and 1 both read "Expose All", and a larger one is shown as a number, so 4 gives
    // "4".
    if (rc != 0)
        failed("Device Exposure", rc, "get bios Device Exposure failed");
    else
        shown("Device Exposure", v <= 1 ? "Expose All" : number(v));
}

// "PI Support" (refused without support), then "PI Import" in any case.
void SwCtPrCp::showPi() {
    U8 support = 0;
    int rc = adpP->isPISupported(&support);
    retCode = statusByte(rc);
    // The decision rests on the flag, which starts at 0. A support read that fails without setting
    // it is therefore refused as well, and the refusal carries that read's status.
    if (support == 0) {
        refused("PI Support", std::string("Controller does not support ") + Resource::getInstance()->STR_OBJ_PI,
                statusByte(rc));
    } else {
        U8 enabled = 0;
        rc = adpP->getPreventEnablePI(&enabled);
        retCode = statusByte(rc);
        if (rc != 0)
            failed("PI Support", rc, "getPreventEnablePI failed");
        else
            shown("PI Support", onOff(enabled != 0));
    }
    U8 prevent = 0;
    rc = adpP->getPreventPIImport(&prevent);
    retCode = statusByte(rc);
    // The controller stores the prevention of the import, so the shown value is inverted: prevent
    // 0 reads ON.
    if (rc != 0)
        failed("PI Import", rc, "getPreventPIImport failed");
    else
        shown("PI Import", onOff(prevent == 0));
}

void SwCtPrCp::showBehaviours(const TZ_AUTO_CFG_PARAMETER &support, const TZ_AUTO_CFG_PARAMETER &current,
                              bool personalityView) {
    // Without multi-behaviour support no behaviour rows are filed and the capability record is not
    // touched, which both callers rely on when its read failed.
    if (!current.supportMultiBehaviorMode)
        return;
    const Behaviour *list = personalityView ? kPersonalityBehaviours : kAutoConfigBehaviours;
    size_t count = personalityView ? sizeof kPersonalityBehaviours / sizeof kPersonalityBehaviours[0]
                                   : sizeof kAutoConfigBehaviours / sizeof kAutoConfigBehaviours[0];
    for (size_t k = 0; k < count; ++k)
        if (behaviourBits(support, list[k]) != 0)
            shown(behaviourLabel(list[k], oemId, personalityView),
                  behaviourValue(list[k], behaviourBits(current, list[k])));
}

void SwCtPrCp::showPersonality() {
    U8 support = 0;
    adpP->getsupportPersonalityChange(&support);
    // The status of the query is not examined; support starts at 0, so an unanswered query leads
    // to the refusal.
    if (support == 0) {
        refused("Current Personality", "Controller does not support personality");
        return;
    }
    TZ_CTRL_PERSONALITY_INFO info;
    std::memset(&info, 0, sizeof info);
    int rc = adpP->getPersonality(&info);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("Current Personality", rc, "getPersonality failed");
        return;
    }
    shown("Current Personality", personalityNames(info.personalityBitmap, oemId));
    // A requested personality of 0 means that no request is recorded, and the row is left out.
    if (info.requestedPersonality != 0)
        shown("Requested Personality", personalityNames(info.requestedPersonality, oemId));
    std::string supported;
    // Looks for the entry whose personality equals the current bitmap exactly; the first match
    // supplies the compatible set and ends the search.
    for (const auto &entry : info.supportedPersonalities) {
        if (entry.personality != info.personalityBitmap)
            continue;
        if (info.personalityBitmap != 0)
            supported = personalityNames(entry.compatiblePersonalities, oemId);
        break;
    }
    // Drops the row when no entry matched or the matching one named nothing; the shortest name is
    // longer than one character.
    if (supported.size() > 1)
        shown("Supported Personalities", supported);

    TZ_AUTO_CFG_PARAMETER caps, current;
    // The second argument selects the copy: true for the capabilities, false for the current
    // settings. This status is kept aside and matters only if behaviour rows are due.
    const int capsRc = adpP->getAutoConfigParam(&caps, true, 0, false);
    rc = adpP->getAutoConfigParam(&current, false, 0, false);
    // The behaviour rows are left out without a message; a firmware without
    // auto-configuration is no failure.
    retCode = rc == kFwInvalidCommand || rc == kFwInvalidDcmd ? 0 : statusByte(rc);
    // The personality rows are already filed at this point, so a missing auto-configuration merely
    // ends the view early.
    if (rc != 0)
        return;
    // Options without a text here, such as 1 or 3, show an empty value, although
    // allowedOptionNames has names for them.
    const char *mode = current.autoCfgOption == 0   ? "NONE"
                       : current.autoCfgOption == 2 ? "SINGLE DRIVE R0 "
                       : current.autoCfgOption == 5 ? "EPD "
                       : current.autoCfgOption == 6 ? "JBOD "
                                                    : "";
    shown(oemId == kHalmorOem ? "Auto Configure Behavior" : "Behavior mode", mode);
    DEBUG_LOG(3, "SwCtPrCp::process allowedcfg=0x%x multiBehavior=%d", current.allowedCfgOptions,
              current.supportMultiBehaviorMode);
    if (current.allowedCfgOptions != 0)
        shown("Supported Auto Configure Behaviors", allowedOptionNames(current.allowedCfgOptions));
    // The behaviour rows rest on the capability record: without it the
    // command fails as quietly as without the current one.
    if (current.supportMultiBehaviorMode && capsRc != 0) {
        // Only the status reports this failure; no row is filed, and the rows shown so far stay.
        retCode = static_cast<U8>(capsRc);
        return;
    }
    // caps is not initialised before its read, but it is used only when filled: a failed read has
    // returned above, or multi-behaviour is off and showBehaviours returns first.
    showBehaviours(caps, current, true);
}

// Two rows per mode: mode 0, and mode 1 unless least latency is not offered.
void SwCtPrCp::showPerfModeValues() {
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations2, kSupportPerfTuningBit)) {
        refused("Perf Mode Values", "FW doesn't support Perf Tuning");
        return;
    }
    // The capability bit is negative: when set, least latency is not offered and mode 0 alone is
    // read.
    U8 modes = ctrlInfoBit(tzCtrlInfo, kAdapterOperations5, kDisableLeastLatencyBit) ? 1 : 2;
    for (U8 m = 0; m < modes; ++m) {
        U8 flushLines = 255, second = 255;
        int rc = adpP->getPerfTunerValue(m, &flushLines, &second);
        retCode = statusByte(rc);
        // A failure ends the view, so if mode 1 fails, the two rows of mode 0 remain beside the
        // failure row.
        if (rc != 0) {
            failed("Perf Mode Values", rc, getfwerrordescription(statusByte(rc)));
            return;
        }
        char label[50] = {0};
        std::snprintf(label, sizeof label, "%s: %d, %s", "Perf Tuned Mode", m, "Max Flush lines");
        shown(label, number(flushLines));
        bool halmor = oemId == kHalmorOem;
        // The longest label, "Perf Tuned Mode: 1, Max PD I/O Latency(ms)", takes 42 characters and
        // fits the 50-byte buffer. A longer text would be cut short by snprintf.
        std::snprintf(label, sizeof label, "%s: %d, %s", "Perf Tuned Mode", m,
                      halmor ? "Max PD I/O Latency(ms)" : "Number Order IOs");
        // The controller reports this value in steps of 25 for one OEM and of 10 otherwise: a raw
        // 4 is shown as 100 or as 40.
        shown(label, number(static_cast<long>(second) * (halmor ? 25 : 10)));
    }
}

void SwCtPrCp::showPdFailEventOptions() {
    if (!ctrlInfoBit(tzCtrlInfo, kPdOperations, kSupportDegradedMediaBit)) {
        refused("Drive Failure Event Options", Resource::getInstance()->getCliMessage(124));
        return;
    }
    static const char *const detection[] = {"Disabled", "Enabled, High latency is OK",
                                            "Enabled, High latency is Not OK", "Enabled, Use NVDATA value"};
    static const char *const action[] = {"Only Log Events", "Take Corrective Action"};
    static const char *const threshold[] = {"Every 8 Hours", "Every 1 Hours", "Every 15 minutes", "Every 5 minutes"};
    // Joins a getter with its text table. count must match the table's length, since it is the
    // sole bound on the index below.
    struct Setting {
        const char *label;
        int (Adapter::*get)(U8 *);
        const char *const *texts;
        U8 count;
        const char *failText;
    };
    static const Setting settings[] = {
        {"Drive Detection Type", &Adapter::getPDDgdDetectionType, detection, 4, "getPDDgdDetectionType failed"},
        {"Drive Corrective Action", &Adapter::getPDDgdCorrectiveAction, action, 2, "getPDDgdCorrectiveAction failed"},
        {"Drive Error Threshold", &Adapter::getPDDgdErrorThreshold, threshold, 4, "getPDDgdErrorThreshold failed"},
    };
    // A failed read does not stop the next one. Its row carries the common label, so the fail text
    // is what tells which setting failed.
    for (const Setting &s : settings) {
        U8 v = 0;
        int rc = (adpP->*s.get)(&v);
        retCode = statusByte(rc);
        if (rc != 0)
            failed("Drive Failure Event Options", rc, s.failText);
        else
            shown(s.label, v < s.count ? s.texts[v] : "");
    }
}

void SwCtPrCp::showAutoConfig(U16 token) {
    // The token changes the label alone; both properties are answered from the same two reads.
    const char *label = token == TOKEN_AUTOPDCACHE ? "AutoPDCache" : "AutoConfig";
    TZ_AUTO_CFG_PARAMETER caps, current;
    const int capsRc = adpP->getAutoConfigParam(&caps, true, 0, false);
    int rc = adpP->getAutoConfigParam(&current, false, 0, false);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed(label, rc, "getautoPDcache failed");
        return;
    }
    static const char *const names[] = {"NONE", "SSCR0", "R0", "ALLR0", "", "EPD", "JBOD"};
    // Option 4 has an empty name and options from 7 up are outside the table, so both show a blank
    // value.
    shown(label, current.autoCfgOption < 7 ? names[current.autoCfgOption] : "");
    DEBUG_LOG(3, "SwCtPrCp::process allowedcfg=0x%x multiBehavior=%d R0Imm=%d", current.allowedCfgOptions,
              current.supportMultiBehaviorMode, current.cannotSetAutoR0Mode);
    if (current.allowedCfgOptions != 0)
        shown("Supported Auto Configure Behaviors", allowedOptionNames(current.allowedCfgOptions));
    // Bits 0 and 2 must both be allowed: 0x0005 or 0x0007 gives "Yes", while 0x0004 alone gives
    // "No".
    shown("Support R0 Immediate", (current.allowedCfgOptions & 0x5) == 0x5 ? "Yes" : "No");
    // The behaviour rows rest on the capability record.
    if (current.supportMultiBehaviorMode && capsRc != 0) {
        // The option rows are already filed, so the answer then holds them and this failure row
        // under the same label.
        failed(label, capsRc, "getautoPDcache failed");
        return;
    }
    showBehaviours(caps, current, false);
}

void SwCtPrCp::showPci() {
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    U8 rc = controller->getPciInfo(&pci);
    // getPciInfo already returns a one-byte status, so it is stored without statusByte.
    retCode = rc;
    if (rc != 0) {
        failed("PCI", rc, "getpciinfo failed");
        return;
    }
    shown("Bus Number", number(static_cast<int>(pci.busNumber)));
    shown("Device Number", number(pci.deviceNumber));
    shown("Function Number", number(pci.functionNumber));
    shown("Domain ID", number(static_cast<int>(pci.domainID)));
}

// No firmware command: the sensors and readings of the controller information.
void SwCtPrCp::showTemperature() {
    bool roc = ctrlInfoBit(tzCtrlInfo, kHwPresent, kTempSensorRocBit);
    bool ctrl = ctrlInfoBit(tzCtrlInfo, kHwPresent, kTempSensorCtrlBit);
    // One sensor is enough to continue; the refusal needs both bits clear.
    if (!roc && !ctrl) {
        // No command has run that could set a status, so the failure value is set by hand.
        retCode = 255;
        refused("Temperature", "Controller does not have temperature sensors", -1);
        return;
    }
    const U8 *info = reinterpret_cast<const U8 *>(&tzCtrlInfo);
    // A reading is shown only when its presence bit is set, as its byte is otherwise not backed by
    // a sensor. The byte is taken as unsigned degrees, so 55 shows "55".
    if (roc)
        shown("ROC temperature(Degree Celsius)", number(info[kTemperatureRoc]));
    if (ctrl)
        shown("Ctrl temperature(Degree Celsius)", number(info[kTemperatureCtrl]));
}

// Fills the object only on success and returns the raw code, leaving the caller to narrow it and
// to file a failure row. The first two parameters are not used.
int SwCtPrCp::processShowPowerMonitorCmd(CpController *, KeyValueAdapter, json::Object &object) {
    DEBUG_LOG(3, "Entering SwCtPrCp::processShowPowerMonitorCmd");
    TZ_CTRL_POWER_USAGE usage;
    std::memset(&usage, 0, sizeof usage);
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_POWER_USAGE_THROTTLE, mbox,
                                       reinterpret_cast<U8 *>(&usage), static_cast<U32>(sizeof usage));
    if (rc == 0) {
        object["Controller"] = json::Number(getctrlId());
        object["Power(milli watts)"] = json::Number(usage.powerUsed.powerUsed.actualPowerUsed);
    }
    return rc;
}

void SwCtPrCp::showPowerMonitoring(CpController *cpControllerPtr, KeyValueAdapter &keyValues) {
    U8 rc = statusByte(processShowPowerMonitorCmd(cpControllerPtr, keyValues, objPowerMonitor));
    retCode = rc;
    if (rc != 0) {
        failed("PowerMonitoring", rc, "Failed to get power information on Controller");
        return;
    }
    // The object goes in as one entry holding both the controller number and the power, rather
    // than as a label and value row.
    arrSuccess.Insert(objPowerMonitor);
}

// A successful read writes the answer at once and then the dump, so no row
// of the command is shown.
void SwCtPrCp::showSbr() {
    U8 mbox[12] = {0};
    // Byte 0 of the mailbox names the device and bytes 8 to 11 hold the length, low byte first:
    // 256 is sent as 00 01 00 00.
    mbox[0] = kSbrDevice;
    for (int k = 0; k < 4; ++k)
        mbox[8 + k] = static_cast<U8>(kSbrBytes >> (8 * k));
    // Room for the header and the data, 256 + 7 = 263 bytes. The command is given this full size,
    // while the mailbox asks for the 256 data bytes.
    std::vector<U8> buffer(kSbrBytes + kRawHeader, 0);
    int rc =
        ctrlAccess()->executeDcmd(controller, kSbrReadOpcode, mbox, buffer.data(), static_cast<U32>(buffer.size()));
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("SBR", rc, "Failed to get data on Controller");
        return;
    }
    // The answer must be written before the dump is printed, so that the raw text follows it
    // instead of landing inside it.
    handleOuput(0, "SBR");
    std::string dump;
    char text[8];
    for (U32 i = 0; i < kSbrBytes; ++i) {
        // A line break before every sixteenth byte, the first included, gives 16 lines of 16
        // values, with the first starting on a fresh line.
        if (i % 16 == 0)
            dump += "\n";
        // The header is skipped, so the indexes run from 7 to 262, the last byte of the buffer.
        // Two digits, a blank and the terminator take 4 of the 8 characters in text.
        std::snprintf(text, sizeof text, "%02x ", buffer[kRawHeader + i]);
        dump += text;
    }
    dump += "\n";
    printOutsideAnswer(dump);
}
