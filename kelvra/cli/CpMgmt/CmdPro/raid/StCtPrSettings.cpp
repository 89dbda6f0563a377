// Settings of "/cx set" with sub-options of their own or records written at
// once: performance tuning, firmware debug, automatic configuration, JBOD and
// personality, copyback, drive power saving, PCIe links, drive-failure
// events, polling intervals, BIOS data and the direct drive mapping.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvTokens.h"
#include "PdData.h"
#include "RaidManager.h"
#include "Resource.h"
#include "ReadObjects.h"
#include "StCtPrCp.h"
#include "TzDcmd.h"

namespace {

// Firmware code for a change that was accepted but takes effect after a restart. setPersonality
// and setLinkConfig count it as success and clear retCode.
const int kRebootRequired = 116;
// Gets a message of its own in setPersonality, in place of the general firmware text.
const int kNotPossibleNow = 118;
// Firmware state by which setJbod recognises a JBOD drive.
const U8 kPdStateSystem = 64;

// Byte offsets into the controller information, used with a bit number to test a capability. They
// depend on the layout of TZ_CTRL_INFO and must move with it.
const size_t kLdOperations = 1508;
const size_t kPdOperations = 1516;
const size_t kAdapterOperations2 = 1956;
const size_t kAdapterOperations3 = 2024;
const size_t kAdapterOperations5 = 2120;
const size_t kAdapterOperations6 = 2124;
// Offset of a single byte whose low two bits setPerfMode takes as the performance mode in force.
const size_t kInfoPerfTuners = 1583;

std::string upper(const std::string &s) { return StCtPrCp::valueOf(s).text; }

// The format must hold exactly one int conversion. Results longer than 119 characters are cut, not
// overrun.
std::string printed(const char *fmt, int v) {
    char text[120] = {0};
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// The string counterpart: one %s in the format, and at most 299 characters in the result.
std::string printed(const char *fmt, const char *v) {
    char text[300] = {0};
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// The typed number of a sub-option, held at the 32-bit maximum beyond it.
U32 number(const KeyValue *kv) { return StCtPrCp::valueOf(kv->getValue()).v32; }

// Polling intervals and PCIe settings: one value each, behind a capability.
enum class PollCap { None, Thermal, NvmeThermal, Bit };
// Seconds prints the number followed by its unit in the success row; Typed repeats the word or
// number as valueOf gave it.
enum class PollText { Seconds, Typed };
// One row describes a whole setting. setSetting reads it in the order capability, range, setter,
// immediate write, and the first step that fails supplies the message.
struct PollCase {
    // A token added to the table also needs a case in setPoll, whose default branch goes to the
    // inactivity-print setter.
    U16 token;
    const char *prop;
    // Selects the support test. With None there is no test, so such a row can leave capMsg null.
    PollCap cap;
    unsigned capBit; // of adapterOperations6
    const char *capMsg;
    U32 low, high; // 0, 0: an on/off switch
    // A null message is what marks the row as an on/off switch in setSetting; low and high are
    // then not looked at.
    const char *rangeMsg;
    const char *setFailMsg;
    // When null, the setting stays staged and is not written by setSetting itself.
    const char *writeFailMsg; // written at once with the extended block
    PollText text;
};

const PollCase kPolls[] = {
    {TOKEN_HDDTHERMALPOLLINT, "HDD ThermalPollInterval", PollCap::Thermal, 0,
     "Controller does not support ThermalPollInterval", 1, 65535,
     "Valid range for ThermalPollInterval is from 1 to 65535", "setHDDThermalPollInterval failed", nullptr,
     PollText::Seconds},
    {TOKEN_SSDTHERMALPOLLINT, "SSD ThermalPollInterval", PollCap::Thermal, 0,
     "Controller does not support ThermalPollInterval", 1, 65535,
     "Valid range for SSD ThermalPollInterval is from 1 to 65535", "setSSDThermalPollInterval failed", nullptr,
     PollText::Seconds},
    {TOKEN_NVMETHERMALPOLLINTERVAL, "NVMe ThermalPollInterval", PollCap::NvmeThermal, 0,
     "Controller does not support NVMe ThermalPollInterval feature", 1, 65535,
     "Valid range for NVMe ThermalPollInterval is from 1 to 65535", "Set NVMe ThermalPollInterval failed",
     "Set NVMe ThermalPollInterval failed", PollText::Seconds},
    {TOKEN_SMARTPOLLINTERVAL, "SmartPollInterval", PollCap::None, 0, nullptr, 0, 65535,
     "Valid range for SmartPollInterval is from 0 to 65535", "setpredFailPollInterval failed", nullptr,
     PollText::Seconds},
    {TOKEN_REFCLOCK, "PCIe Reference Clock", PollCap::Bit, 15,
     "Controller does not support PCIe Reference Clock settings", 0, 2,
     "Valid range for PCIe reference clock setting is from 0 to 2", "Set PCIe Reference clock setting failed", nullptr,
     PollText::Typed},
    {TOKEN_PERST, "PERST", PollCap::Bit, 17, "Controller does not support PERST Override feature", 0, 2,
     "Valid range for PERST setting is from 0 to 2", "Set PERST setting failed", nullptr, PollText::Typed},
    {TOKEN_CAPTURE_SODPLLOGS, "Capture Start of day PL logs", PollCap::Bit, 20,
     "Controller does not support Capture Start of day PL logs", 0, 0, nullptr, "set Capture Sod PL Logs failed",
     nullptr, PollText::Typed},
    {TOKEN_ENABLE_INACTIVITY_PRINT, "Inactivity Print", PollCap::Bit, 29,
     "Controller does not support Inactivity Print property", 0, 0, nullptr, "Failed to set Inactivity Print property",
     "Failed to configure Inactivity Print property.", PollText::Typed},
};

// Expects a value that setSetting has already checked against the row's range, so the narrowing to
// 16 or 8 bits loses nothing.
int setPoll(Adapter *a, U16 token, U32 v) {
    U16 v16 = static_cast<U16>(v);
    switch (token) {
    case TOKEN_HDDTHERMALPOLLINT:
        return a->setHDDThermalPollInterval(&v16);
    case TOKEN_SSDTHERMALPOLLINT:
        return a->setSSDThermalPollInterval(&v16);
    case TOKEN_NVMETHERMALPOLLINTERVAL:
        // Whatever nonzero result this setter gives, the caller sees -1.
        return a->setNVMeThermalPollInterval(v16) != 0 ? -1 : 0;
    case TOKEN_SMARTPOLLINTERVAL:
        return a->setpredFailPollInterval(&v16);
    case TOKEN_REFCLOCK:
        return a->setReferenceClockSetting(static_cast<U8>(v));
    case TOKEN_PERST:
        return a->setPerstSetting(static_cast<U8>(v));
    case TOKEN_CAPTURE_SODPLLOGS:
        return a->setCaptureSodPlLogsSetting(static_cast<U8>(v));
    default:
        return a->setEnableInactivityPrint(static_cast<U8>(v));
    }
}

// BIOS-data cases: each change is written at once.
struct BiosCase {
    // setSetting looks the row up by this token, calls the setter with on or off, and lets
    // writeBios finish the job.
    U16 token;
    const char *prop;
    U8 on, off; // the setter's argument for "ON" and for other text
    // Pointer to an Adapter member, called on adpP, so that settings with the same course need no
    // code of their own.
    int (Adapter::*set)(U8);
    const char *failMsg;
};

// The arguments are not uniformly 1 and 0: ABS is inverted and sends 0 for ON, while the two
// headless settings send 2 and 3.
const BiosCase kBios[] = {
    {TOKEN_BIOS, "BIOS", 1, 0, &Adapter::setbiosStatus, "setbiosStatus failed"},
    {TOKEN_ABS, "Auto Select Boot Logical Drive", 0, 1, &Adapter::setbiosABS, "setbiosABS failed"},
    {TOKEN_STOPONERROR, "Stop On Error", 1, 0, &Adapter::setbiosSOEStatus, "setbiosSOEStatus failed"},
    {TOKEN_HEADLESSCONTINUEONERROR, "Head Less Continue On Error", 2, 0, &Adapter::setbiosHCOEStatus,
     "setbiosIEStatus failed"},
    {TOKEN_HEADLESSAFEMODE, "HeadLess Safe Mode", 3, 0, &Adapter::setbiosHSMStatus, "setbiosSMEStatus failed"},
};

// Drive classes of the spin-down at shutdown, in the order of the row text.
struct SpinClass {
    U16 token;
    // Position of the class in the controller's mask. It does not follow the table order: SAS HDDs
    // come first in the row text but own bit 1, SATA HDDs bit 0.
    unsigned bit;
    const char *name;
};
const SpinClass kSpinClasses[] = {{TOKEN_PD_SAS_HDD, 1, "SAS HDDs"},
                                  {TOKEN_PD_SATA_HDD, 0, "SATA HDDs"},
                                  {TOKEN_PD_SAS_SSD, 3, "SAS SSDs"},
                                  {TOKEN_PD_SATA_SSD, 2, "SATA SSDs"},
                                  {TOKEN_PD_NVME_SSD, 4, "NVME SSDs"}};

} // namespace

// Tests the controller information held in tzCtrlInfo, so it costs no command to the controller.
bool StCtPrCp::infoBit(size_t offset, unsigned bit) const { return ctrlInfoBit(tzCtrlInfo, offset, bit); }

// The first attribute with that token, or null when it was not typed; callers use the null to tell
// an option left out from one given.
KeyValue *StCtPrCp::option(U16 token) const { return (*attrs)(token, 0); }

std::string StCtPrCp::fwText(int code) { return getfwerrordescription(code); }

// The extended properties block, written at once: staged settings of other
// attributes are then not written by the end of the command.
int StCtPrCp::writeExtNow() {
    retCode = adpP->endCtlrPropExtUpdate();
    // Set whether or not the write succeeded, so a failed write is not followed by another one at
    // the end of the command.
    splFlagAlreadHandled = true;
    return retCode;
}

// Tries the two tables first and then the switch. True means that the token belongs here, even if
// the setting was refused and reported; false is left for tokens this function does not know.
bool StCtPrCp::setSetting(U16 token, const Value &value) {
    for (const PollCase &c : kPolls)
        if (c.token == token) {
            // Stays true for rows with PollCap::None, which skip all three tests below.
            bool capable = true;
            if (c.cap == PollCap::Thermal)
                capable = adpP->isSupportThermalPollInterval();
            else if (c.cap == PollCap::NvmeThermal)
                capable = adpP->isSupportNVMeThermalPollInterval();
            else if (c.cap == PollCap::Bit)
                capable = infoBit(kAdapterOperations6, c.capBit);
            // Switch rows take 1 for ON and 0 for other text; rows with a range replace this by
            // the typed number.
            U32 v = value.text == "ON" ? 1 : 0;
            if (c.rangeMsg != nullptr)
                v = value.v32; // the whole typed number: beyond the field is refused, never cut
            // The chain ends in exactly one row. Its order matters: an unsupported or out-of-range
            // value must not reach the setter, and the extended block is written just after the
            // setter accepted the value.
            if (!capable)
                failure(c.prop, -1, c.capMsg);
            else if (c.rangeMsg != nullptr && (v < c.low || v > c.high))
                failure(c.prop, -1, c.rangeMsg);
            else if (int rc = setPoll(adpP, c.token, v))
                failure(c.prop, rc, c.setFailMsg);
            else if (c.writeFailMsg != nullptr && writeExtNow() != 0)
                failure(c.prop, retCode, c.writeFailMsg);
            else
                success(c.prop,
                        c.text == PollText::Seconds ? printed("%d second(s)", static_cast<int>(v)) : value.text);
            return true;
        }
    for (const BiosCase &c : kBios)
        if (c.token == token) {
            // BIOS data is written by writeBios straight away, so the general write at the end of
            // the command is switched off, also when the setter fails.
            splFlagAlreadHandled = true;
            int rc = (adpP->*c.set)(value.text == "ON" ? c.on : c.off);
            writeBios(c.prop, rc, c.failMsg, value.text);
            return true;
        }
    switch (token) {
    case TOKEN_PERFMODE:
        setPerfMode(value);
        return true;
    case TOKEN_DEBUG:
        setDebug();
        return true;
    // Both tokens run the same code; the argument changes just the property name shown in the
    // rows.
    case TOKEN_AUTOCONFIG:
    case TOKEN_AUTOPDCACHE:
        setAutoConfig(token == TOKEN_AUTOPDCACHE);
        return true;
    case TOKEN_JBOD:
        setJbod(value);
        return true;
    case TOKEN_PERSONALITY:
        setPersonality(value);
        return true;
    case TOKEN_JBODWRITECACHE: {
        const char *prop = "JBOD Write Cache";
        if (!infoBit(kAdapterOperations3, 22)) {
            failure(prop, -1, "Controller does not support write cache for JBODs");
            return true;
        }
        // This setter takes three states: 1 for ON, 2 for OFF and 0 for another word.
        U8 v = value.text == "ON" ? 1 : value.text == "OFF" ? 2 : 0;
        answer(prop, adpP->setJbodWriteCache(&v), "set JBOD write cache failed", value.text);
        return true;
    }
    case TOKEN_JBODHOSTLEDMGMT:
        setJbodHostLed(value);
        return true;
    case TOKEN_COPYBACK:
        setCopyBack(value);
        return true;
    case TOKEN_RESTOREHOTSPAREONINSERTION: {
        // The term for a spare comes from the resources, and both the property name and the
        // failure text are built from it.
        const char *term = Resource::getInstance()->STR_OBJ_SPARE;
        std::string prop = printed("restore%sOnInsertion", term);
        answer(prop, adpP->setRestoreHotSpareOnInsertState(value.text == "ON" ? 1 : 0),
               printed("setRestore%sOnInsertState failed", term), value.text);
        return true;
    }
    case TOKEN_DS:
        // The handler fills both arrays itself, possibly with successes and failures side by side,
        // so just the error flag is left to set here.
        if (handleSetDSCommand(arrSuccess, arrErr) != 0)
            partialErr = true;
        return true;
    case TOKEN_ENABLE_PDSPINDOWN_AT_SHUTDOWN:
        setSpinDownAtShutdown();
        return true;
    case TOKEN_LINK_INFO:
        setLinkConfig();
        return true;
    case TOKEN_PDFAILEVENT_OPT:
        setDriveFailureEvents();
        return true;
    case TOKEN_BIOSMODE: {
        splFlagAlreadHandled = true;
        static const char *const words[] = {"SOE", "PE", "IE", "SME"};
        KeyValue *kv = option(TOKEN_BIOSMODE);
        // The value is the number of another token, not a word. A missing option gives code 0 and
        // ends in mode 0.
        U32 code = kv != nullptr ? number(kv) : 0;
        U8 mode = code == TOKEN_BYPASSERROR               ? 1
                  : code == TOKEN_HEADLESSCONTINUEONERROR ? 2
                  : code == TOKEN_HEADLESSAFEMODE         ? 3
                                                          : 0;
        // words is indexed by the mode just chosen, so the two must stay in step:
        // TOKEN_HEADLESSCONTINUEONERROR gives mode 2 and prints "IE".
        writeBios("BIOS Mode", adpP->setBIOSBootMode(mode), "Set BIOS Boot Mode failed", words[mode]);
        return true;
    }
    case TOKEN_DEVICEEXPOSURE: {
        const char *prop = "Device Exposure";
        splFlagAlreadHandled = true;
        // The wide number is tested before the 8-bit one is used; 300 would otherwise arrive as
        // 44. The controller's own maximum is the second, possibly lower, limit.
        if (value.v32 > 255) {
            failure(prop, -1, "Valid range for  Maximum device is from 0 to 255");
        } else if (value.v32 > tzCtrlInfo.maxLDs) {
            failure(prop, -1, printed("MaxLDs supported by the Controller is %d", static_cast<int>(tzCtrlInfo.maxLDs)));
        } else {
            writeBios(prop, adpP->setbiosDeviceExposure(value.v8), "setbios Device exposure failed",
                      printed("%d", static_cast<int>(value.v32)));
        }
        return true;
    }
    case TOKEN_PI: {
        const char *term = Resource::getInstance()->STR_OBJ_PI;
        U8 supported = 0;
        int st = adpP->isPISupported(&supported);
        if (st != 0 || supported == 0) {
            // When the query itself worked but reports no support, there is no error code to show,
            // so -1 stands in for it.
            failure("Enable PI", st != 0 ? st : -1, printed("Controller does not support %s", term));
            return true;
        }
        U8 v = value.text == "ON" ? 1 : 0;
        answer("Enable PI", adpP->setPreventEnablePI(&v), "setPreventEnablePI failed", value.text);
        return true;
    }
    case TOKEN_IMPORT: {
        // The setter takes the opposite sense of the typed word: ON is sent as 0 and other text as
        // 1.
        U8 v = value.text == "ON" ? 0 : 1;
        if (int rc = adpP->setPreventPIImport(&v))
            failure("PI Import", rc, printed("%s Import failed", Resource::getInstance()->STR_OBJ_PI));
        else
            success("PI Import", value.text);
        return true;
    }
    case TOKEN_OVERRIDE_SLOWARRAYTHRESHOLDS: {
        const char *prop = "Slow array threshold calculation";
        if (!infoBit(kAdapterOperations6, 14)) {
            failure(prop, -1, "Controller does not support Override Slow array threshold logic");
            return true;
        }
        bool on = value.text == "ON";
        // Force is asked for when switching on; switching off goes through without it.
        if (on && (*attrs)(TOKEN_FORCE) == 0) {
            failure(prop, -1, "This command can have side effects. Please use 'force' option to confirm");
            return true;
        }
        if (int rc = adpP->setOverRideSlowArrayThreshold(on))
            failure(prop, rc, fwText(rc));
        else
            success(prop, value.text);
        return true;
    }
    case TOKEN_MAINTENANCE: {
        const char *prop = "Maintenance Mode";
        bool supported = false;
        int st = adpP->isMaintenanceModeSupported(&supported);
        if (st != 0 || !supported) {
            failure(prop, st != 0 ? st : -1, "Controller don't support Maintenance mode");
            return true;
        }
        // NORMAL is sent as 0 and another word as 1.
        answer(prop, adpP->setMaintenanceMode(value.text == "NORMAL" ? 0 : 1), "setMaintenanceMode failed", value.text);
        return true;
    }
    case TOKEN_DIRECTPDMAPPING:
        setDirectMapping(value);
        return true;
    default:
        return false;
    }
}

// Turns a setter's return code into one row: failMsg with the code on failure, the given text on
// zero.
void StCtPrCp::answer(const std::string &prop, int rc, const std::string &failMsg, const std::string &text) {
    if (rc != 0)
        failure(prop, rc, failMsg);
    else
        success(prop, text);
}

void StCtPrCp::writeBios(const char *prop, int rc, const char *failMsg, const std::string &text) {
    // The BIOS data is written just when the setter returned 0. Otherwise the setter's own code
    // goes on to answer, so both kinds of failure share one message.
    answer(prop, rc == 0 ? adpP->endBIOSDataUpdate() : rc, failMsg, text);
}

// Works in two steps: settle the mode, then write that mode's pair of tuning values. A typed
// number changes the mode first, while the bare PERFMODE word keeps the present mode and changes
// the pair alone.
void StCtPrCp::setPerfMode(const Value &value) {
    std::string prop = "Perf Mode";
    if (!infoBit(kAdapterOperations2, 13)) {
        failure(prop, -1, "FW does not support Perf Tuning");
        return;
    }
    kelvra::util::ByteReader info(reinterpret_cast<const U8 *>(&tzCtrlInfo), sizeof tzCtrlInfo);
    U8 mode;
    if (value.text != "PERFMODE") {
        mode = value.v8;
        if (infoBit(kAdapterOperations5, 15)) {
            failure(prop, -1, "FW does not support setting Perf Mode");
            // The function goes on instead of returning, so the other options are still checked
            // and reported. A mode of 4 or more then skips both the read and the write of the
            // pair.
            mode = 0xFF; // nothing of the pair is written
        } else if (value.v32 > 1) {
            // Tested on the 32-bit number, since 256 cut to 8 bits would pass as 0.
            failure(prop, -1, "Valid range for Performance tuning parameter is from 0 to 1");
            return;
        } else if (int rc = adpP->setPerfMode(mode)) {
            failure(prop, rc, fwText(rc));
            return;
        } else {
            success(prop, printed("%d", static_cast<int>(mode)));
        }
    } else {
        // The mask gives a mode from 0 to 3, so the pair can be read and written below.
        mode = info.u8(kInfoPerfTuners) & 3;
    }
    // The pair as the controller holds it; the second byte is in units of
    // 25 ms (edition 2) or of 10 I/Os.
    bool latency = oem_ == 2;
    U32 flushLines = 255, second = 255;
    // Both halves are written together later. Reading them first lets an option that was not typed
    // keep its present value.
    if (mode < 4) {
        U8 flush = 255, byte = 255;
        adpP->getPerfTunerValue(mode, &flush, &byte);
        flushLines = flush;
        // Scaled to the unit the user types: a stored 4 becomes 100 ms in edition 2 and 40 I/Os
        // elsewhere.
        second = byte * (latency ? 25u : 10u);
    }
    bool flushGiven = false, secondGiven = false;
    if (KeyValue *kv = option(TOKEN_MAXFLUSHLINES)) {
        prop = "Max Flush Lines";
        if (number(kv) > 255) {
            failure(prop, -1, "Valid range for Max Flush Lines is from 0 to 255");
            return;
        }
        flushLines = number(kv);
        flushGiven = true;
    }
    if (KeyValue *kv = option(TOKEN_NUMIOSTOORDER)) {
        prop = "Number Order IOs";
        secondGiven = true;
        // The second byte means I/Os or latency depending on the edition, so each edition accepts
        // one of the two options and refuses the other.
        if (latency) {
            failure(prop, -1, "numOrderIOs is an Invalid option");
            return;
        }
        if (number(kv) > 255) {
            failure(prop, -1, "Valid range for Number Order IOs is from 0 to 255");
            return;
        }
        second = number(kv);
    }
    if (KeyValue *kv = option(TOKEN_MAXPDLATENCYMS)) {
        prop = "Max PD I/O Latency(ms)";
        secondGiven = true;
        if (!latency) {
            failure(prop, -1, "maxPDLatency is an Invalid option");
            return;
        }
        if (number(kv) > 255) {
            failure(prop, -1, "Valid range for Max PD I/O Latency(ms) is from 0 to 255");
            return;
        }
        second = number(kv);
    }
    // partialErr is a member shared by the settings, so an error noted earlier in the command can
    // stop this write too.
    if (partialErr || mode >= 4)
        return;
    // Back to the stored unit, rounding down: 130 ms is stored as 5 and 47 I/Os as 4. A value that
    // was read and not changed returns to the same byte.
    U8 byte = static_cast<U8>(latency ? second / 25 : second / 10);
    if (int rc = adpP->setPerfTunerValue(mode, static_cast<U8>(flushLines), byte)) {
        failure("Perf Mode values", rc, fwText(rc));
        return;
    }
    // Rows appear for typed options; a half that was merely written back is not mentioned.
    if (flushGiven)
        success("Max Flush Lines", printed("%d", static_cast<int>(flushLines)));
    if (secondGiven)
        success(latency ? "Max PD I/O Latency(ms)" : "Number of Order IOs", printed("%d", static_cast<int>(second)));
}

// Splits typed hexadecimal text into two 32-bit halves. The outputs are assigned on success alone,
// and unreadable text is answered here through handleOuput, so the caller just returns on false.
bool StCtPrCp::ConvertHex(char *str, U32 *low, U32 *high) {
    DEBUG_LOG(3, "Entering StCtPrCp::ConvertHex str=%s", str != nullptr ? str : "");
    if (str == nullptr)
        return false;
    U32 lo = 0, hi = 0;
    if (!ITUtils::ConvertHex(str, &lo, &hi)) {
        handleOuput(1, "Given String is not a valid number!");
        return false;
    }
    *low = lo;
    *high = hi;
    return true;
}

// Builds the debug command's own row shape, with the firmware text placed in Status and a
// Description added just for bad parameters. It sets partialErr but leaves retCode to the caller.
void StCtPrCp::debugEntry(const std::string &status, bool invalid) {
    json::Object row;
    row["Ctrl"] = json::Number(ctrlID);
    row["Status"] = json::String(status);
    if (invalid)
        row["Description"] = json::String("Invalid Input Parameter");
    arrErr.Insert(row);
    partialErr = true;
}

// Accepts two forms: a type with an option and perhaps a level, or a reset. If neither is present,
// or the type comes without its option, it returns without a row.
void StCtPrCp::setDebug() {
    const char *prop = "FW Debug Option";
    if (KeyValue *typeKv = option(TOKEN_RAID_TYPE)) {
        KeyValue *optKv = option(TOKEN_OPTION);
        if (optKv == nullptr)
            return;
        U32 type = number(typeKv), opt = number(optKv);
        // Option 3 is kept out of this form because it is the code that the reset form sends
        // below. The limits are tested before the casts, so 65537 is not taken for type 1.
        if (opt == 3 || type > 128 || opt > 4) {
            retCode = -1;
            debugEntry("Failed", true);
            return;
        }
        U64 level = 0;
        if (KeyValue *levelKv = option(TOKEN_LEVEL)) {
            // Option 2, CLEAR, does not go together with a level; SET and DUMP may have one, and
            // without it 0 is sent.
            if (opt == 2) {
                retCode = -1;
                debugEntry("Failed", true);
                return;
            }
            // A copy is taken because ConvertHex wants a writable character pointer.
            std::string typed = levelKv->getValue();
            U32 lo = 0, hi = 0;
            if (!ConvertHex(&typed[0], &lo, &hi))
                return;
            // The high half is widened before the shift, as shifting a 32-bit value by 32 is
            // undefined. Halves of 1 and 0x10 give 0x100000010.
            level = (static_cast<U64>(hi) << 32) | lo;
        }
        if (int rc = adpP->setFirmwareDebug(static_cast<U16>(type), static_cast<U8>(opt), level)) {
            retCode = rc;
            debugEntry(fwText(rc), false);
            return;
        }
        // Indexed by the option number, so the empty entry at 3 has to stay for DUMP to remain at
        // 4.
        static const char *const words[] = {"", "SET", "CLEAR", "", "DUMP"};
        success(prop, words[opt]);
        return;
    }
    if (option(TOKEN_RESET) == nullptr)
        return;
    if (int rc = adpP->setFirmwareDebug(0, 3, 0)) {
        retCode = rc;
        debugEntry(fwText(rc), false);
        return;
    }
    success(prop, "RESET");
}

// Reads the whole automatic-configuration record, changes the mode and single fields in memory,
// and writes it back once. The mode comes first and the typed sub-options last, so that they win
// over what the mode brought along.
void StCtPrCp::setAutoConfig(bool pdCache) {
    const char *prop = pdCache ? "AutoPDCache" : "AutoConfig";
    splFlagAlreadHandled = true;
    // Some codes have no firmware text; a fixed message then keeps the row from being empty.
    auto readFailed = [&](int rc) {
        std::string msg = fwText(rc);
        failure(prop, rc, msg.empty() ? "getautoconfig failed" : msg);
    };
    TZ_AUTO_CFG_PARAMETER target, current, supported;
    std::memset(&current, 0, sizeof current);
    std::memset(&supported, 0, sizeof supported);
    // This first read supplies the mode in force and the fields that are kept when no mode is
    // typed.
    if (int rc = adpP->getAutoConfigParam(&target, false, 0, false)) {
        readFailed(rc);
        return;
    }
    bool useCurrent = option(TOKEN_USECURRENT) != nullptr;
    bool noneMode = infoBit(kAdapterOperations5, 31);
    const char *word = nullptr;
    bool modeGiven = false;
    U8 mode = 0;
    // If several mode words were given, the first one tested wins: TOKEN_NONSSCR, then JBOD, OFF
    // and NONE. OFF and NONE both choose mode 0 and differ in the none flag.
    if (option(TOKEN_NONSSCR) || option(TOKEN_TAG_JBOD) || option(TOKEN_OFF) || option(TOKEN_NONE)) {
        modeGiven = true;
        U8 currentMode = static_cast<U8>(target.autoCfgOption & 0xFF);
        bool none = false;
        if (option(TOKEN_NONSSCR)) {
            mode = 2;
            word = "R0";
        } else if (option(TOKEN_TAG_JBOD)) {
            mode = 6;
            word = "JBOD";
        } else if (option(TOKEN_OFF)) {
            mode = 0;
            word = "OFF";
        } else {
            mode = 0;
            word = "NONE";
            none = true;
        }
        DEBUG_LOG(4, "StCtPrCp::process usecurrent=%d ivalue8=%d currMode=%d suppNone=%d", useCurrent ? 1 : 0, mode,
                  currentMode, noneMode ? 1 : 0);
        if (useCurrent && !noneMode && option(TOKEN_NONE)) {
            failure(prop, 1, "suboption useCurrent is not supported in this controller");
            return;
        }
        // A controller without the none mode has no record to fetch for it, so these fields are
        // cleared by hand when the mode really changes.
        if (!noneMode && none && mode != currentMode) {
            target.reserved = 0;
            target.autoSecureSED = 0;
            target.disableSESManagement = 0;
            target.rsvd = 0;
        } else if (mode != currentMode) {
            // A change of mode needs three records: the settings in force, the fields the new mode
            // supports, and the new mode's own values, which become the new target. A failure in
            // one of them stops before anything is written.
            int rc = adpP->getAutoConfigParam(&current, false, 0, false);
            if (rc == 0)
                rc = adpP->getAutoConfigParam(&supported, true, mode, noneMode);
            if (rc == 0)
                rc = adpP->getAutoConfigParam(&target, false, mode, noneMode);
            if (rc != 0) {
                readFailed(rc);
                return;
            }
            // With useCurrent a field is carried over just if the new mode supports it; the others
            // keep the values read for the new mode.
            if (useCurrent) {
                if (supported.disableSESManagement)
                    target.disableSESManagement = current.disableSESManagement;
                if (supported.autoSecureSED)
                    target.autoSecureSED = current.autoSecureSED;
                if (supported.EPDParams.lowLatencyOptions)
                    target.EPDParams.lowLatencyOptions = current.EPDParams.lowLatencyOptions;
                if (supported.EPDParams.failPDOnReadME)
                    target.EPDParams.failPDOnReadME = current.EPDParams.failPDOnReadME;
                if (supported.EPDParams.pinnedCacheDiscardTimerOptions)
                    target.EPDParams.pinnedCacheDiscardTimerOptions = current.EPDParams.pinnedCacheDiscardTimerOptions;
                if (supported.EPDParams.multiInitSupport)
                    target.EPDParams.multiInitSupport = current.EPDParams.multiInitSupport;
                if (supported.EPDParams.exposeMultipath)
                    target.EPDParams.exposeMultipath = current.EPDParams.exposeMultipath;
            }
        }
        // Assigned after the reads above, since reading the new mode's record into target would
        // overwrite it.
        target.autoCfgOption = mode;
    }
    DEBUG_LOG(4, "StCtPrCp::process autoCfgChngd=%d, targetMode=%d execOnce=%d", modeGiven ? 1 : 0,
              target.autoCfgOption, target.cannotExecuteOnce);
    auto on = [](const KeyValue *kv) { return upper(kv->getValue()) == "ON"; };
    if (KeyValue *kv = option(TOKEN_SECURE_SED))
        target.autoSecureSED = on(kv) ? 1 : 0;
    if (KeyValue *kv = option(TOKEN_LOW_LATENCY))
        target.EPDParams.lowLatencyOptions = upper(kv->getValue()) == "LOW" ? 1 : 0;
    if (KeyValue *kv = option(TOKEN_FAILPDONREADME))
        target.EPDParams.failPDOnReadME = on(kv) ? 1 : 0;
    if (KeyValue *kv = option(TOKEN_AUTOPINNEDCACHEDISCARD))
        target.EPDParams.pinnedCacheDiscardTimerOptions = std::atoi(kv->getValue().c_str()) & 3;
    // The field is a disable flag, so ON clears it and other text sets it.
    if (KeyValue *kv = option(TOKEN_SESMGMT))
        target.disableSESManagement = on(kv) ? 0 : 1;
    if (KeyValue *kv = option(TOKEN_MULTI_INIT))
        target.EPDParams.multiInitSupport = on(kv) ? 1 : 0;
    if (KeyValue *kv = option(TOKEN_MULTIPATH))
        target.EPDParams.exposeMultipath = on(kv) ? 1 : 0;

    // Mode and sub-options travel in this one write, which is why its single return code decides
    // each row below.
    int rc = adpP->setAutoConfigParam(&target, option(TOKEN_IMMEDIATE) != nullptr);
    retCode = rc;
    if (modeGiven) {
        std::string msg = fwText(rc);
        if (rc != 0)
            failure(prop, rc, msg.empty() ? "setautoPDCache failed" : msg);
        else
            success(prop, word);
    }
    if (rc != 0)
        partialErr = true;
    static const std::pair<U16, const char *> options[] = {{TOKEN_SECURE_SED, "Secure SED"},
                                                           {TOKEN_SESMGMT, "SES Management"},
                                                           {TOKEN_MULTI_INIT, "Multi Init"},
                                                           {TOKEN_MULTIPATH, "Multi Path"},
                                                           {TOKEN_LOW_LATENCY, "Low Latency"},
                                                           {TOKEN_FAILPDONREADME, "Fail Pd On Read Error"},
                                                           {TOKEN_AUTOPINNEDCACHEDISCARD, "Discard PinnedCache"}};
    // Each typed sub-option gets its own row, with the typed text on success and the common
    // firmware error otherwise.
    for (const auto &o : options)
        if (KeyValue *kv = option(o.first)) {
            if (rc == 0)
                success(o.second, kv->getValue());
            else
                failure(o.second, rc, fwText(rc));
        }
}

// Switching JBOD on needs the capability and nothing more from the drives. Switching it off first
// walks the drive list, to collect what the write depends on and to refuse when a JBOD drive holds
// data.
void StCtPrCp::setJbod(const Value &value) {
    const char *prop = "JBOD";
    if (!infoBit(kAdapterOperations2, 11)) {
        failure(prop, -1, "Controller does not support JBOD");
        return;
    }
    U32 state = value.text == "ON" ? 1 : 0;
    // jbod=off rests on the controller's records and the drive list, each
    // JBOD drive it changes and each drive whose state cannot be read (it
    // may be one) but those the configuration places in an array or as a
    // spare; force passes over the drives' partitions only.
    ReadObjects restsOn = raidobj::allButDevices();
    const bool force = option(TOKEN_FORCE) != nullptr;
    if (state == 0) {
        const ReadObjects placed = raidobj::placedDrives(raidManager);
        const auto isPlaced = [&placed](PhysicalDevice *pd) {
            U16 id = 0;
            // A drive whose id cannot be read counts as not placed, which leads to it being
            // included in what the write rests on.
            if (!pd->listedId(&id))
                return false;
            for (const ReadObject &o : placed)
                if (o == ReadObject::device(id))
                    return true;
            return false;
        };
        // Every disk of the drive list, one whose information cannot be read among them.
        ArrayList<PhysicalDevice *> *pds = nullptr;
        // Without a manager, or when the call leaves pds null, the loop below has nothing to walk.
        if (raidManager != nullptr)
            ctrlAccess()->rmReadListedDrives(raidManager, &pds);
        for (U16 i = 0; pds != nullptr && i < pds->getCount(); ++i) {
            PhysicalDevice *pd = pds->get(i);
            U16 fwState = 0;
            if (pd == nullptr)
                continue;
            const bool read = pd->getFwState(&fwState) == 0;
            // A readable drive counts when its state is 64. One with an unreadable state counts
            // unless the configuration places it, as it might be a JBOD drive.
            if ((!read && !isPlaced(pd)) || fwState == kPdStateSystem)
                raidobj::add(restsOn, raidobj::driveAlone(pd));
            // The partition test is for drives known to be JBOD and is skipped under force; the
            // dependency added above is kept in both cases.
            if (!read || fwState != kPdStateSystem || force)
                continue;
            // Starts as true, so a drive is taken as occupied until the read says otherwise.
            bool osOrFs = true;
            if (pd->readPdPartitions(&osOrFs) != 0) {
                failure(prop, -1, kPdPartitionsUnreadText);
                // One drive is enough to refuse the change, so the walk ends with a single row for
                // it.
                break;
            }
            if (osOrFs) {
                failure(prop, -1, "Drive has OS/FS! Use 'force' option to confirm");
                break;
            }
        }
    }
    // A named object lives until the function returns, so it is still there during the write
    // below; a temporary would be gone at the end of this statement.
    const WriteRestsOn rests(restsOn);
    if (partialErr)
        return;
    answer(prop, adpP->setJBODState(&state), "setJBODState failed", value.text);
}

// Maps the word to a personality code, checks that the controller allows the change, and writes
// it. After the write it builds the whole answer and ends the command.
void StCtPrCp::setPersonality(const Value &value) {
    const char *prop = "Set Personality";
    U16 personality = 0;
    if (value.text == "RAID")
        personality = 1;
    else if (value.text == "HBA")
        personality = 2;
    else if (value.text == "SDS")
        personality = 4;
    else if (value.text == "JBOD" || value.text == "EHBA") {
        // JBOD and EHBA are two names for code 8, one per edition: edition 2 accepts EHBA and the
        // others JBOD. The two comparisons are equal exactly when the word belongs to the other
        // edition.
        if ((value.text == "JBOD") == (oem_ == 2)) {
            finished = true;
            finishedCode = handleOuput(-1, "Invalid input");
            return;
        }
        personality = 8;
    }
    splFlagAlreadHandled = true;
    // Starts at 0, so a query that does not fill it in counts as no support.
    U8 support = 0;
    adpP->getsupportPersonalityChange(&support);
    if (support != 1) {
        failure(prop, -1, "Controller does not support setting personality");
        return;
    }
    int rc = adpP->setPersonality(personality);
    retCode = rc;
    if (rc == kNotPossibleNow) {
        failure(prop, rc, printed("%s (The requested operation is not possible at this time.)", value.text.c_str()));
    } else if (rc == kRebootRequired) {
        success(prop, printed("%s (Reboot the system for the change to take effect.)", value.text.c_str()));
        // Cleared because the test below adds the success rows to the answer just for a retCode of
        // 0.
        retCode = 0;
    } else if (rc != 0) {
        failure(prop, rc, fwText(rc));
    } else {
        success(prop, value.text);
    }
    // The personality ends the command: later attributes are not processed.
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty() && retCode == 0)
        objObj["Controller Properties"] = arrSuccess;
    finished = true;
    finishedCode = handleOuput(retCode, description);
}

// Two settings carry this switch: the SES field of the automatic-configuration record and the
// exposure of enclosure devices. The second is written after the first was accepted, and success
// is reported when both were.
void StCtPrCp::setJbodHostLed(const Value &value) {
    const char *prop = "Host LED Management for JBOD";
    TZ_AUTO_CFG_PARAMETER supported, current;
    adpP->getAutoConfigParam(&supported, true, 0, false);
    if (!supported.disableSESManagement) {
        failure(prop, -1, "Controller does not support Host LED Management for JBOD");
        return;
    }
    // The whole record is read so that the write below changes one field and returns the rest as
    // it was.
    if (int rc = adpP->getAutoConfigParam(&current, false, 0, false)) {
        failure(prop, rc, fwText(rc));
        return;
    }
    U8 flag = value.text == "ON" ? 1 : 0;
    current.disableSESManagement = flag;
    if (int rc = adpP->setAutoConfigParam(&current, false)) {
        failure(prop, rc, fwText(rc));
        return;
    }
    if (int rc = adpP->setExposeEnclDevicesState(&flag)) {
        failure(prop, rc, fwText(rc));
        return;
    }
    success(prop, value.text);
}

// Handles two attributes at once: the ON/OFF value and the type behind it, which picks the setter.
// A missing or unknown type ends without a row.
void StCtPrCp::setCopyBack(const Value &value) {
    const char *prop = "Copy Back";
    U32 on = value.text == "ON" ? 1 : 0;
    // The type is the attribute that follows; it is taken here, not on its own.
    if (cursor == nullptr || *cursor + 1 >= attrs->count())
        return;
    // cursor is the caller's own position, so moving it makes the caller's walk pass over the
    // type.
    ++*cursor;
    std::string type = upper(attrs->get(*cursor)->getValue());
    int rc;
    if (type == "ALL") {
        rc = adpP->setAllCopyback(&on);
    } else if (type == "SMARTSSD" || type == "SMARTHDD") {
        U32 disabled = 0;
        adpP->getCopyBackState(&disabled);
        // The SMART variants cannot be switched on while copyback as a whole is disabled.
        // Switching them off is not held back by that.
        if (disabled == 1 && on == 1) {
            failure(prop, -1, "Copyback is in disabled state");
            return;
        }
        rc = type == "SMARTSSD" ? adpP->setSSDSMARTCopyBackState(&on) : adpP->setSMARTCopyBackState(&on);
    } else if (type == "CTRL") {
        // The controller-wide setting is a disable flag, so ON is sent as 0.
        U32 disabled = on == 0 ? 1 : 0;
        rc = adpP->setCopyBackState(&disabled);
    } else {
        return;
    }
    if (rc != 0)
        failure(prop, rc, fwText(rc));
    else
        success(prop, type);
}

// Gathers the typed drive power-saving options into one setDS, then lets processSetDSCmd check and
// apply them. Options that were not typed keep the values setDS starts with.
int StCtPrCp::handleSetDSCommand(json::Array &arrOk, json::Array &arrBad) {
    DEBUG_LOG(3, "Entering StCtPrCp::handleSetDSCommand");
    setDS ds;
    if (KeyValue *kv = option(TOKEN_DS)) {
        std::string v = upper(kv->getValue());
        // A word other than ON or OFF gives -1, which makes processSetDSCmd skip the switches and
        // go on to the timers.
        ds.ds_on = v == "ON" ? 1 : v == "OFF" ? 0 : -1;
    }
    if (KeyValue *kv = option(TOKEN_RAID_TYPE))
        ds.type = static_cast<int>(number(kv));
    if (KeyValue *kv = option(TOKEN_SPINDOWNTIME))
        ds.spinDownTime = number(kv);
    if (KeyValue *kv = option(TOKEN_SPINUPENCDRVCNT))
        ds.spinUpEncDrvCnt = number(kv);
    if (KeyValue *kv = option(TOKEN_SPINUPENCDELAY))
        ds.spinUpEncDelay = number(kv);
    DEBUG_LOG(4, "StCtPrCp::handleSetDSCommand ds_on=%d type=%d spinDownTime=%u spinUpEncDrvCnt=%u spinUpEncDelay=%u",
              ds.ds_on, ds.type, ds.spinDownTime, ds.spinUpEncDrvCnt, ds.spinUpEncDelay);
    return processSetDSCmd(ds, arrOk, arrBad);
}

// Applies the switches and timers one after the other, with a row for each outcome. A failure does
// not stop the later settings, and the code returned is that of the last failed row, or 0.
int StCtPrCp::processSetDSCmd(setDS &ds, json::Array &arrOk, json::Array &arrBad) {
    DEBUG_LOG(3, "Entering StCtPrCp::processSetDSCmd ");
    int code = 0;
    bool failed = false;
    // Sorts the row by its code into the failed or the successful array and remembers a failure
    // for the return value.
    auto row = [&](const std::string &prop, int rc, const std::string &text) {
        json::Object r;
        formOpStat(ctrlID, rc, prop, text, r);
        if (rc != 0) {
            arrBad.Insert(r);
            code = rc;
            failed = true;
        } else {
            arrOk.Insert(r);
        }
    };
    TZ_CTRL_INFO info;
    // A read that fills in nothing leaves the capability bit at 0, so the power-saving options
    // then count as unsupported.
    std::memset(&info, 0, sizeof info);
    const U8 mbox[12] = {0};
    ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mbox, reinterpret_cast<U8 *>(&info),
                              static_cast<U32>(sizeof info));
    bool ldPowerSavings = ctrlInfoBit(info, kLdOperations, 12);
    bool powerState = false;
    int st = adpP->isPowerStateSupported(&powerState);
    DEBUG_LOG(4, "StCtPrCp::processSetDSCmd isPowerStateSupported=%d supportPowerSavings=%d", powerState ? 1 : 0,
              ldPowerSavings ? 1 : 0);
    // Without power-state support no option can work, so the command is answered as a whole and no
    // rows are made.
    if (st != 0 || !powerState) {
        handleOuput(-1, "Controller does not support PowerState");
        return -1;
    }
    if (ds.ds_on == 1 || ds.ds_on == 0) {
        bool on = ds.ds_on == 1;
        const char *word = on ? "Enabled" : "Disabled";
        // Type 4 stands for all classes and therefore passes this test and the two that follow;
        // types 1, 2 and 3 match one each.
        if (ds.type == 1 || ds.type == 4) {
            int rc = adpP->setEnableSpinDnUnconfState(on ? 1 : 0);
            row(rc != 0 ? "EnblSpnUpUncDrv" : "SpnDwnUncDrv", rc, rc != 0 ? "setEnableSpinDnUnconfState failed" : word);
        }
        if (ds.type == 2 || ds.type == 4) {
            // The hot-spare setter takes a disable flag, so the value is the reverse of the one
            // sent for unconfigured drives.
            int rc = adpP->setDisableSpinDnHSState(on ? 0 : 1);
            row(rc != 0 ? "DsblSpnDnHS" : "SpnDwnHS", rc, rc != 0 ? "setDisableSpinDnHSState failed" : word);
        }
        // The virtual-drive policy is touched just when switching off, where 0xFE is sent and
        // reported as "NONE".
        if (!on && (ds.type == 3 || ds.type == 4)) {
            if (ldPowerSavings) {
                int rc = adpP->setDefaultLDPSPolicy(0xFE);
                row(rc != 0 ? "DefaultLdType" : "DfltLdPSPol", rc, rc != 0 ? "setDefaultLDPSPolicy failed" : "NONE");
            } else {
                row("DfltLdPSPol", -1, "LD Power savings is unsupported.");
            }
        }
        // A bad type is reported, yet the timers below are still handled, as they do not depend on
        // it.
        if (ds.type < 1 || ds.type > 4)
            row("Type", -1, "Parameter type should be 1(UncDrv),2(HS),3(VD) or 4(all)");
    }
    const U32 notGiven = 0xFFFFFFFFu;
    if (ds.spinDownTime != notGiven) {
        // Both ends are allowed. The test precedes the cast to 16 bits, so 65566 is not taken for
        // 30.
        if (ds.spinDownTime < 30 || ds.spinDownTime > 1440) {
            row("SpnDwnTm", -1, "SpinDown time value should be with in 30-1440 minutes");
        } else {
            int rc = adpP->setSpinDownTime(static_cast<U16>(ds.spinDownTime));
            row("SpnDwnTm", rc,
                rc != 0 ? "setSpinDownTime failed" : printed("%d minutes", static_cast<int>(ds.spinDownTime)));
        }
    }
    if (ds.spinUpEncDelay != notGiven || ds.spinUpEncDrvCnt != notGiven) {
        // Both spin-up settings depend on this capability, so one row answers for the two of them.
        if (!ldPowerSavings) {
            row("DfltLdPSPol", -1, "LD Power savings is unsupported.");
        } else {
            if (ds.spinUpEncDelay != notGiven) {
                // Checked at full width before the cast to 8 bits; 260 is refused rather than
                // stored as 4.
                if (ds.spinUpEncDelay > 255) {
                    row("SpnUpEncDly", -1, "spinUpEncDelay value range is from 0 to 255");
                } else {
                    int rc = adpP->setSpinUpEncDelay(static_cast<U8>(ds.spinUpEncDelay));
                    row("SpnUpEncDly", rc,
                        rc != 0 ? "setSpinUpEncDelay failed" : printed("%d", static_cast<int>(ds.spinUpEncDelay)));
                }
            }
            if (ds.spinUpEncDrvCnt != notGiven) {
                if (ds.spinUpEncDrvCnt > 255) {
                    row("SpnUpEncDrvCnt", -1, "spinUpEncDrvCnt value range is from 0 to 255");
                } else {
                    int rc = adpP->setSpinUpEncDrvCnt(static_cast<U8>(ds.spinUpEncDrvCnt));
                    row(rc != 0 ? "SpnUpEncDrvCnt" : "SpinUpEncDrvCnt", rc,
                        rc != 0 ? "setSpinUpEncDrvCnt failed" : printed("%d", static_cast<int>(ds.spinUpEncDrvCnt)));
                }
            }
        }
    }
    return code != 0 ? code : failed ? -1 : 0;
}

// Reads the controller's mask, changes the bits of the drive classes that were typed, and writes
// the mask back at once. Classes that were not typed keep their setting.
void StCtPrCp::setSpinDownAtShutdown() {
    const char *prop = "Spin Down PDs At Shutdown";
    if (!infoBit(kAdapterOperations6, 23)) {
        failure(prop, -1, "FW doesn't support PD spin down at shutdown.");
        return;
    }
    U8 mask = 0;
    // Without the present mask the untouched classes would be written as off, so a failed read
    // ends the setting.
    if (adpP->getEnablePdSpindownAtShutdown(&mask) != 0) {
        failure(prop, -1, "failed to read current config of EnablePdSpindownAtShutdown.");
        return;
    }
    std::string text;
    for (const SpinClass &c : kSpinClasses) {
        KeyValue *kv = option(c.token);
        if (kv == nullptr)
            continue;
        if (upper(kv->getValue()) == "ON") {
            // With a mask of 0x01, switching SAS HDDs on sets bit 1 and gives 0x03; switching SATA
            // HDDs off then clears bit 0 and leaves 0x02.
            mask = static_cast<U8>(mask | (1u << c.bit));
            text += (text.empty() ? "" : ", ") + std::string(c.name);
        } else {
            mask = static_cast<U8>(mask & ~(1u << c.bit));
        }
    }
    if (int rc = adpP->setEnablePdSpindownAtShutdown(mask)) {
        failure(prop, rc, "Failed to Set EnablePdSpindownAtShutdown property.");
        return;
    }
    if (writeExtNow() != 0) {
        failure(prop, retCode, "Failed to config the EnablePdSpindownAtShutdown.");
        return;
    }
    retCode = 0;
    // The text names the classes switched on by this command, not those that were on before;
    // "None" means that no class was switched on.
    success(prop, text.empty() ? "None" : text);
}

// Three independent sub-options share one course, driven by a table: range test, setter, row. One
// being refused does not keep the next from being applied.
void StCtPrCp::setDriveFailureEvents() {
    std::string prop = "Drive Failure Event Options";
    if (!infoBit(kPdOperations, 16)) {
        failure(prop, -1, "Controller does not support Drive Failure Event Options");
        return;
    }
    struct Sub {
        U16 token;
        U32 high;
        const char *rangeMsg;
        const char *name;
        // The setter takes 8 bits, which is why the range has to be tested on the wide number
        // first.
        int (Adapter::*set)(U8);
        const char *failMsg;
    };
    static const Sub subs[] = {
        {TOKEN_DETECTION_TYPE, 3, "Valid range for Detection Physical drive is from 0 to 3", "Drive Detection Type",
         &Adapter::setPDDgdDetectionType, "setPDDgdDetectionType failed"},
        {TOKEN_CORRECTIVE_ACTION, 1, "Valid range for Drive corrective Action is from 0 to 1",
         "Drive Corrective Action", &Adapter::setPDDgdCorrectiveAction, "setPDDgdCorrectiveAction failed"},
        {TOKEN_ERROR_THRESOLD, 3, "Valid range for Drive Error Threshold is from 0 to 3", "Drive Error Threshold",
         &Adapter::setPDDgdErrorThreshold, "setPDDgdErrorThreshold failed"}};
    for (const Sub &s : subs) {
        KeyValue *kv = option(s.token);
        if (kv == nullptr)
            continue;
        // The whole typed number is tested, so 259 is not taken for 3.
        U32 v = number(kv);
        if (v > s.high) {
            failure(prop, -1, s.rangeMsg);
            continue;
        }
        prop = s.name;
        answer(prop, (adpP->*s.set)(static_cast<U8>(v)), s.failMsg, printed("%d", static_cast<int>(v)));
    }
}

// Changes one field of the controller's defaults by reading the whole record, setting the field
// and writing the record back.
void StCtPrCp::setDirectMapping(const Value &value) {
    const char *prop = "Directpdmapping";
    TZ_MFC_DEFAULTS mfc;
    std::memset(&mfc, 0, sizeof mfc);
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, mbox, reinterpret_cast<U8 *>(&mfc),
                                       static_cast<U32>(sizeof mfc));
    // Stopping here matters: the record may still hold the zeros from above, and writing it would
    // replace the other defaults with them.
    if (rc != 0) {
        failure(prop, rc, "Directpdmapping failed for get cmd");
        return;
    }
    mfc.directPdMapping = value.text == "ON" ? 1 : 0;
    rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_MFC_DEFAULTS_SET, mbox, reinterpret_cast<U8 *>(&mfc),
                                   static_cast<U32>(sizeof mfc));
    if (rc != 0) {
        failure(prop, rc, "Directpdmapping failed for set cmd");
        return;
    }
    success(prop, printed("%s (Requires reboot for effect)", value.text.c_str()));
}

// Builds the row for a link change. The code decides its shape: ErrMsg and ErrCd for a failure,
// otherwise a Description, which is "-" when there is no text. An empty connector name leaves
// ConnName out.
void StCtPrCp::formLinkOpStat(U8 adpDisplayId, int code, int linkCfgId, const std::string &connName,
                              const std::string &msg, json::Object &objResp) {
    objResp.Clear();
    objResp["Ctrl"] = json::Number(adpDisplayId);
    objResp["Status"] = json::String(code != 0 ? "Failed" : "Success");
    if (!connName.empty())
        objResp["ConnName"] = json::String(connName);
    objResp["LinkCfgId"] = json::Number(linkCfgId);
    if (code != 0) {
        objResp["ErrMsg"] = json::String(msg);
        objResp["ErrCd"] = json::Number(code);
    } else {
        objResp["Description"] = json::String(msg.empty() ? "-" : msg);
    }
}

// Ends the command with a message. The code shown in the document and the one kept in finishedCode
// are separate, so a general -1 can be shown while a firmware code is returned.
void StCtPrCp::endNow(int documentCode, const std::string &text, int code) {
    finished = true;
    handleOuput(documentCode, text);
    finishedCode = code;
}

// Checks support, reads the link configurations on offer, resolves the typed connectors and id,
// and hands them to processLinkConfig. Problems found before that call end the command through
// endNow; later ones become rows.
void StCtPrCp::setLinkConfig() {
    // Layout of the reply: a 48-byte head with the entry count in its last byte and the support
    // flags at byte 4, followed by 32-byte entries.
    const size_t kHead = 48, kEntry = 32, kCountAt = 47, kSupportAt = 4;
    bool pcie = false;
    if (adpP->isPCIESupported(&pcie) != 0 || !pcie) {
        endNow(-1, printed("%s does not support Lane Configuration", Resource::getInstance()->STR_CTRL_OBJ), -1);
        return;
    }
    const U8 mbox[12] = {0};
    // The size is not known in advance, so a first read has room for one entry and yields the
    // count.
    std::vector<U8> first(kHead + kEntry, 0);
    if (ctrlAccess()->executeDcmd(controller, TZ_DCMD_PCIE_LINK_CONFIG_GET, mbox, first.data(),
                                  static_cast<U32>(first.size())) != 0) {
        endNow(-1, "Failed to connect with Adapter", -1);
        return;
    }
    size_t n = first[kCountAt];
    // Sized for the second read: 3 entries need 48 + 3 * 32 = 144 bytes, and none leaves the head
    // alone.
    std::vector<U8> all(n == 0 ? kHead : kHead + n * kEntry, 0);
    if (int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_PCIE_LINK_CONFIG_GET, mbox, all.data(),
                                           static_cast<U32>(all.size()))) {
        endNow(-1, "Failed to connect with Adapter", rc);
        return;
    }
    // Three bits can give 0 to 7. Zero means that changes are not supported, 1 and 2 are handled,
    // and the rest are refused as unknown.
    U8 support = first[kSupportAt] & 7;
    if (support == 0) {
        endNow(-1, "Link Configuration changes not supported", -1);
        return;
    }
    if (support != 1 && support != 2) {
        endNow(-1, "Unknown link configuration", -1);
        return;
    }
    std::string names;
    U16 connectors[2] = {0, 0};
    if ((*attrs)(TOKEN_CONNECTOR_NAME) != 0) {
        for (U32 k = 0; k < 2; ++k) {
            KeyValue *kv = (*attrs)(TOKEN_CONNECTOR_NAME, k);
            std::string name = kv != nullptr ? kv->getValue() : "";
            names += (k == 0 ? "" : ",") + name;
            // The first character is skipped and the rest read as a number, so "C1" gives 1 and
            // "C12" gives 12. An empty or longer name leaves the connector at 0.
            if (!name.empty() && name.size() <= 3)
                connectors[k] = static_cast<U16>(std::atoi(name.c_str() + 1));
        }
    }
    KeyValue *idKv = option(TOKEN_LINK_CONFIG_ID);
    // The all-ones default cannot equal an entry's id, which is a single byte, so a missing id
    // ends as "Invalid config index".
    U32 id = idKv != nullptr ? number(idKv) : 0xFFFFFFFFu;
    bool offered = false;
    // An id is accepted when an entry begins with it. This also proves that it fits in a byte,
    // which the casts further on rely on.
    for (size_t k = 0; k < n; ++k)
        offered = offered || all[kHead + k * kEntry] == id;
    if (!offered) {
        endNow(-1, "Invalid config index", -1);
        return;
    }
    // The size must agree with kErrRoom in processLinkConfig, which gets just a pointer and writes
    // up to that many bytes.
    char msg[50] = {0};
    int code = processLinkConfig(1, static_cast<U16>(id), connectors, support, msg);
    splFlagAlreadHandled = true;
    retCode = code;
    json::Object row;
    // A required reboot is the successful outcome here: retCode is cleared, the row goes to the
    // successes, and the description asks for the restart.
    if (code == kRebootRequired) {
        retCode = 0;
        formLinkOpStat(ctrlID, 0, static_cast<int>(id), names, msg, row);
        arrSuccess.Insert(row);
        description = "System reboot required";
    } else if (code != 0) {
        formLinkOpStat(ctrlID, code, static_cast<int>(id), names, msg, row);
        arrErr.Insert(row);
        partialErr = true;
    }
}

// Finds the lane group that the connectors belong to and sends it with the configuration id. The
// return value is the controller's code, or -1 when the connectors do not share a group.
int StCtPrCp::processLinkConfig(U8 configType, U16 configID, const U16 *connectorId, U8 cfgSup, char *errorStr) {
    DEBUG_LOG(3, "Entering StCtPrCp::processLinkConfig");
    (void)configType;
    const size_t kErrRoom = 50;
    TZ_PCIE_LANE_CONNECTIONS lanes;
    std::memset(&lanes, 0, sizeof lanes);
    int rc = adpP->getAllLaneConnectionInfo(reinterpret_cast<U8 *>(&lanes));
    DEBUG_LOG(4, "StCtPrCp::processLinkConfig called getAllLaneConnectionInfo retcode=%d", rc);
    if (rc != 0) {
        std::snprintf(errorStr, kErrRoom, "%s", "Failed to get Lane Information");
        return rc;
    }
    // 0xFF means that no group has been found. When cfgSup is 1 the search is skipped and this
    // value is sent as it is.
    U8 group = 0xFF;
    if (cfgSup != 1) {
        // However large the reported count is, at most 24 lane entries are read.
        U32 count = lanes.count < 24 ? lanes.count : 24;
        for (U32 lane = 0; lane < count; ++lane) {
            U8 c = lanes.lane[lane].connectorIndex;
            if (c != connectorId[0] && c != connectorId[1])
                continue;
            // Eight lanes form a group: lanes 0 to 7 are group 0, and lane 17 belongs to group 2.
            U8 g = static_cast<U8>(lane / 8);
            if (group == 0xFF) {
                group = g;
            } else if (g != group) {
                // One request can name a single group. Matching lanes 3 and 9 fall into groups 0
                // and 1, so the choice is refused before anything is sent.
                std::snprintf(errorStr, kErrRoom, "%s", "Invalid connector index specified");
                return -1;
            }
        }
    }
    DEBUG_LOG(4, "StCtPrCp::processLinkConfig CSW Index:%d, configID:%d", group, configID);
    U8 mbox[12] = {0};
    // The request has no data block; the group in byte 0 and the configuration id in byte 1 say it
    // all.
    mbox[0] = group;
    mbox[1] = static_cast<U8>(configID);
    rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_PCIE_LINK_CONFIG_SET, mbox, nullptr, 0);
    // The reboot code comes with the firmware's own text, which the caller shows as the
    // description of a successful row.
    if (rc == kRebootRequired)
        std::snprintf(errorStr, kErrRoom, "%s", getfwerrordescription(rc).c_str());
    return rc;
}
