/*
 * Carries out the "set" command on a controller: it walks the typed attributes in order, checks
 * each value and passes it to an Adapter setter, then closes the batch with one write. process
 * reads the controller information first, since capability bits and the drive limit come from it,
 * and opens the property batch before the loop. setProperty picks the case for a token, mostly by
 * looking it up in constant tables that pair it with a limit, a capability and a setter. Cases
 * report through failure and success, which collect answer rows and share retCode and partialErr
 * with process. A rejected value therefore costs its own row while the loop goes on, and process
 * settles the final code after the batch write.
 */
#include "StCtPrCp.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ReadObjects.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "TzDcmd.h"

namespace {

// endCtlrPropUpdate can answer with this code although the change was accepted; process turns it
// into 0 plus a reboot notice instead of a failure row.
const int kRebootRequired = 116;
// Offset into the controller information, handed to ctrlInfoBit together with a bit number; the
// rate rows all look up their capability here.
const size_t kAdapterOperations = 1504;

// One signature for all setters, so that a table row can hold any of them whatever the width or
// passing style of the Adapter method behind it.
typedef int (*Setter)(Adapter *, U32);

// Adapts an Adapter method that takes a pointer. The method is a template argument, so each
// instantiation is a plain function whose address fits a Setter field.
template <class T, int (Adapter::*Set)(T *)>
int setPtr(Adapter *a, U32 v) {
    // The cast narrows silently: with T = U8, 256 would become 0. Callers have to check the range
    // on the full 32-bit value beforehand. The pointer passed on refers to this local and is valid
    // during the call only.
    T x = static_cast<T>(v);
    return (a->*Set)(&x);
}
// The counterpart of setPtr for Adapter methods that take their argument by value.
template <class T, int (Adapter::*Set)(T)>
int setVal(Adapter *a, U32 v) {
    // Narrows like setPtr, except that for T = bool any nonzero value becomes true.
    return (a->*Set)(static_cast<T>(v));
}

// Background task rates: 0 to 100 percent, each behind its capability bit.
struct RateCase {
    // Key of the lookup in findCase, which returns the first row that matches, so a second row
    // with the same token would never be reached.
    U16 token;
    const char *prop; // null: the reconstruction rate, named by the edition
    // Bit number at kAdapterOperations; a clear bit rejects the property before its value is
    // looked at.
    unsigned capBit;
    // Used as a printf format with one string argument, the reconstruction wording from Resource.
    // A literal percent sign in this text would have to be doubled.
    const char *rangeMsg;
    Setter set;
    // Also a format, but here the argument is the property name shown in the row: "set%s failed"
    // becomes "setReconRate failed" where the name is ReconRate.
    const char *setFailMsg;
};

// A new rate needs just a row here, provided that it takes 0 to 100 and its capability sits at
// kAdapterOperations, because setProperty hard-codes both.
const RateCase kRates[] = {
    {TOKEN_REBUILDRATE, "Rebuildrate", 0, "Valid range for Rebuild rate is from 0 to 100",
     setPtr<U8, &Adapter::setRebuildRate>, "setRebuildRate failed"},
    {TOKEN_PATROLREADRATE, "Patrol Read Rate", 4, "Valid range for Patrol read rate is from 0 to 100",
     setPtr<U8, &Adapter::setpatrolReadRate>, "setpatrolReadRate failed"},
    {TOKEN_BGIRATE, "BGI Rate", 2, "Valid range for Background initialization rate is from 0 to 100",
     setPtr<U8, &Adapter::setbgiRate>, "setbgiRate failed"},
    {TOKEN_CCRATE, "CC Rate", 1, "Valid range for Check Consistency  is from 0 to 100", setPtr<U8, &Adapter::setccRate>,
     "Failed to set ccRate"},
    {TOKEN_RECONRATE, nullptr, 3, "Valid range for %s rate is from 0 to 100", setPtr<U8, &Adapter::setreconRate>,
     "set%s failed"},
};

// Numeric settings with an upper bound (0: the controller's drive limit).
enum class NumText { Typed, TypedSeconds, Minutes };
// One row per bounded number. The lower limit is implicitly 0, and a negative input is caught by
// the upper check because it turns into a large unsigned number.
struct NumberCase {
    U16 token;
    const char *prop;
    // Highest accepted value, inclusive. As 0 is taken for the drive limit, a setting whose real
    // maximum is 0 cannot be described by a row.
    U32 bound;
    // A printf format that receives the effective bound as an int, which the spin-up drive count
    // row prints with %d; the other rows spell out their limit, so text and bound must be changed
    // together.
    const char *rangeMsg;
    Setter set;
    const char *setFailMsg;
    // Selects the wording of the success row and has no effect on the value that is set.
    NumText text;
};

// Values are narrowed to 8 bits before the setter is called, except for the leak rate. A new row
// with a bound above 255 also needs its token added where setProperty chooses the staged width.
const NumberCase kNumbers[] = {
    {TOKEN_CACHEFLUSH_INTERVAL, "Cache Flush Interval", 255, "Valid range for Cache flush interval is from 0 to 255",
     setPtr<U8, &Adapter::setcacheFlushInterval>, "setcacheFlushInterval failed", NumText::Typed},
    {TOKEN_SPINUPDRVCNT, "Spin Up Drive Count", 0, "Valid range for spinup drive count is from 0 to %d",
     setPtr<U8, &Adapter::setspinupDriveCount>, "setspinupDriveCount failed", NumText::Typed},
    {TOKEN_SPINUPDELAY, "Spin Up Delay", 255, "Valid range for Spin up delay is from 0 to 255",
     setPtr<U8, &Adapter::setspinupDelay>, "setspinupDelay failed", NumText::TypedSeconds},
    {TOKEN_MCOERCIONMODE, "Coercion Mode", 2, "Valid range for Coercion mode is from 0 to 2",
     setPtr<U8, &Adapter::setcoercionMode>, "setcoercionMode failed", NumText::Typed},
    {TOKEN_ECCBUCKETSIZE, "EccBucketSize", 255, "Valid range for ECC Bucket size is from 0 to 255",
     setVal<U8, &Adapter::setEccBucketSize>, "Failed to set EccBucketSize", NumText::Typed},
    {TOKEN_ECCBUCKETLEAKRATE, "EccBucketLeakRate", 65535, "Valid range for ECC Bucket Leak is from 0 to 65535",
     setVal<U16, &Adapter::setEccBucketLeakRate>, "setEccBucketLeakRate failed", NumText::Minutes},
};

// On/off switches: the stored setting for the "on" word and for any other
// word, behind a capability where the controller must have one.
enum class SwitchCap { None, Bit, LimitMaxRateSata, SesMonitoring, LdExtension };
// Chooses the text of a failed setter: the row's own message, the firmware's description of the
// code, or that description with the own message as fallback when it is empty.
enum class SwitchFail { Own, Fw, FwOrOwn };
struct SwitchCase {
    U16 token;
    const char *prop;
    // Values passed to the setter, not truth values. Several rows are inverted: for NCQ the word
    // ON sends 0 and OFF sends 1.
    U32 on, off;
    Setter set;
    const char *setFailMsg;
    SwitchCap cap;
    // Offset and bit are read for SwitchCap::Bit alone; the capabilities that are asked through an
    // Adapter method leave them at 0.
    size_t capOffset;
    unsigned capBit;
    const char *capMsg;
    SwitchFail fail;
    // Compared with the upper-cased input, so it must be written in capitals or it would never
    // match.
    const char *onWord;
};

// Further offsets for ctrlInfoBit, used by the switch rows. A bit number has meaning only together
// with its offset, so the two must be changed as a pair.
const size_t kLdOperations = 1508;
const size_t kAdapterOperations2 = 1956;
const size_t kAdapterOperations3 = 2024;
const size_t kAdapterOperations4 = 2044;
const size_t kAdapterOperations5 = 2120;
const size_t kAdapterOperations6 = 2124;

// Passes false for 0, which is what the word MAX selects in the LDLimit row, and true for any
// other word.
int setLdLimit(Adapter *a, U32 v) { return a->setLDRestriction(v != 0); }

// Starting point of each switch row: no capability needed, own failure text, and ON as the
// switching word. The helpers below take such a row by value and return an altered copy, which is
// why they can be nested.
SwitchCase plain(U16 token, const char *prop, U32 on, U32 off, Setter set, const char *setFailMsg) {
    return SwitchCase{token, prop, on, off, set, setFailMsg, SwitchCap::None, 0, 0, nullptr, SwitchFail::Own, "ON"};
}
// Puts the row behind a bit of the controller information. The last parameter also resets the
// failure style, so a style set earlier on the row would be overwritten.
SwitchCase capBit(SwitchCase c, size_t offset, unsigned bit, const char *msg, SwitchFail fail = SwitchFail::Own) {
    c.cap = SwitchCap::Bit;
    c.capOffset = offset;
    c.capBit = bit;
    c.capMsg = msg;
    c.fail = fail;
    return c;
}
// For capabilities learned from an Adapter method. The kind given here needs its own branch in the
// capability switch of setProperty; without one the row would count as capable.
SwitchCase capAsk(SwitchCase c, SwitchCap cap, const char *msg) {
    c.cap = cap;
    c.capMsg = msg;
    return c;
}
SwitchCase onWord(SwitchCase c, const char *word) {
    c.onWord = word;
    return c;
}

// The table is built on the first call and stays unchanged afterwards, so pointers to its rows
// remain valid for the rest of the run. Rows with SwitchFail::Fw carry an empty own message
// because it is not used for them.
const std::vector<SwitchCase> &switchCases() {
    static const std::vector<SwitchCase> cases = {
        plain(TOKEN_ACTIVITYFORLOCATE, "Activity For Locate", 1, 0, setVal<U8, &Adapter::setUseDiskActivityForLocate>,
              "setUseDiskActivityForLocate failed"),
        plain(TOKEN_CACHEBYPASS, "Cache By Pass", 0, 1, setPtr<U32, &Adapter::setCacheBypassState>,
              "setCacheBypassState failed"),
        plain(TOKEN_FOREIGNAUTOIMPORT, "ForeignAutoImport", 1, 0, setVal<U32, &Adapter::setAutoEnhancedImportState>,
              "setAutoEnhancedImportState failed"),
        plain(TOKEN_MAINTAINPDFAILHISTORY, "maintainPdFailHistory", 1, 0, setPtr<U8, &Adapter::setMaintPDFailHistState>,
              "setMaintPDFailHistState failed"),
        plain(TOKEN_MNCQ, "NCQ", 0, 1, setVal<U32, &Adapter::setNCQState>, "setNCQState failed"),
        plain(TOKEN_OCR, "Online Controller Reset", 0, 1, setVal<U8, &Adapter::setOnlineCtrlResetState>,
              "setOnlineCtrlResetState failed"),
        plain(TOKEN_SGPIOFORCE, "SGPIOFORCE ", 1, 0, setPtr<U8, &Adapter::setForceSGPIO>, "SGPIOFORCE failed"),
        plain(TOKEN_USEFDEONLYENCRYPT, "Use FDE Only Encrypt", 1, 0, setPtr<U32, &Adapter::setUseFDEOnlyEncrypt>,
              "setUseFDEOnlyEncrypt failed"),
        plain(TOKEN_LOADBALANCE, "Load Balance", 1, 0, setPtr<U32, &Adapter::setLoadBalanceState>,
              "setLoadBalanceState failed"),
        plain(TOKEN_SMARTERROR, "failPdOnSmartError", 1, 0, setPtr<U8, &Adapter::setfailPdOnSmartError>,
              "failPdOnSmartError failed"),
        plain(TOKEN_ENBL_GHSP, "EmergencyGHS", 1, 0, setPtr<U8, &Adapter::setUseGlobalSparesForEmergency>,
              "setUseGlobalSparesForEmergency failed"),
        plain(TOKEN_ENBL_UG, "EmergencyUG", 1, 0, setPtr<U8, &Adapter::setUseUnconfGoodForEmergency>,
              "setUseUnconfGoodForEmergency failed"),
        capBit(plain(TOKEN_ENBL_SMARTER, "EmergencySmarter", 1, 0,
                     setPtr<U8, &Adapter::setUseEmergencySparesForSMARTer>, "setUseEmergencySparesForSMARTer failed"),
               kAdapterOperations2, 8, "Controller doesn't support Emergency Spare"),
        plain(TOKEN_AUTOREBUILD, "AutoRebuild", 0, 1, setPtr<U8, &Adapter::setautoRbldState>,
              "setautoRbldState failed"),
        plain(TOKEN_ALLOWBOOTWITHPINNEDCACHE, "Boot With Pinned Cache", 1, 0,
              setVal<U8, &Adapter::setBootWithPinnedCacheState>, "setBootWithPinnedCacheState failed"),
        plain(TOKEN_BATTERYWARNING, "BatteryWarning", 0, 1, setVal<U8, &Adapter::setBatteryWarningState>,
              "setBatteryWarningState failed"),
        capBit(plain(TOKEN_DRIVEACTIVITY_LED, "Drive Activity LED", 1, 0, setVal<U8, &Adapter::setDriveActivityLED>,
                     "setDriveActivityLED failed"),
               kAdapterOperations3, 13, "Controller does not support Drive activity LED setting"),
        capBit(plain(TOKEN_FIRMWAREDEVICEORDER, "Firmware based device ordering", 1, 0,
                     setVal<U8, &Adapter::setFirmwareBasedDeviceOrdering>, ""),
               kAdapterOperations5, 21, "Controller does not support enable/disable of firmware based device ordering",
               SwitchFail::Fw),
        capBit(plain(TOKEN_ENABLEFLUSHWRITEVERIFY, "Flush write verify", 1, 0,
                     setVal<U8, &Adapter::setFlushWriteVerify>, "set FlushWriteVerify failed"),
               kAdapterOperations3, 27, "Controller does not support write verify during cache flush"),
        capBit(plain(TOKEN_IMMEDIATE_IO, "Immediate IO", 0, 1, setVal<U8, &Adapter::setImmediateIO>,
                     "setImmediateIO failed"),
               kAdapterOperations3, 3, "Controller does not support enable/disable Legacy ImmeditateIO"),
        capBit(plain(TOKEN_LARGEQDEPTH, "Large Queue Depth", 1, 0, setVal<U8, &Adapter::setLargeQDepth>,
                     "setting Large Queue Depth failed"),
               kAdapterOperations3, 28, "Controller does not support enable/disable Large Queue Depth"),
        capAsk(plain(TOKEN_LIMIT_SATA_3G, "LimitMaxRateSATAto3G", 1, 0, setVal<U8, &Adapter::setLimitMaxRateSATA3G>,
                     "set LimitMaxRateSATAto3G failed"),
               SwitchCap::LimitMaxRateSata, "Controller does not support LimitMaxRateSATAto3G"),
        capBit(plain(TOKEN_PARITYREAD_CACHEBYPASS, "Parity Read Cache bypass", 1, 0,
                     setVal<bool, &Adapter::setParityReadCacheByPass>, ""),
               kAdapterOperations6, 7, "Controller does not support Parity Read Cache bypass", SwitchFail::Fw),
        capAsk(plain(TOKEN_SESMONITORING, "SesMonitoring", 0, 1, setVal<U8, &Adapter::setDisableSESMonitoring>,
                     "set SesMonitoring failed"),
               SwitchCap::SesMonitoring, "Controller does not support sesMonitoring"),
        onWord(capAsk(plain(TOKEN_LDRESTRICT, "LDLimit", 0, 1, setLdLimit, "setLDLimit failed"), SwitchCap::LdExtension,
                      "Unsupported"),
               "MAX"),
        capBit(plain(TOKEN_CONFIGAUTOBALANCE, "CONFIGAUTOBALANCE", 1, 0, setVal<U32, &Adapter::setConfigAutoBalance>,
                     "setConfigAutoBalance failed"),
               kAdapterOperations2, 24, "Configuration autobalance is not supported "),
        capBit(plain(TOKEN_SESMULTIPATHCFG, "SesMultiPathCfg", 1, 0, setVal<U8, &Adapter::setSesMultiPathConfig>,
                     "setMultiPathConfig failed"),
               kAdapterOperations4, 5, "Controller does not support SesMultiPathCfg config", SwitchFail::FwOrOwn),
        capBit(plain(TOKEN_UNMAP, "Scsi Unmap", 1, 0, setVal<U8, &Adapter::setScsiUnmap>, "setScsiUnmap failed"),
               kLdOperations, 20, "Controller does not support enable/disable Scsi Unmap", SwitchFail::FwOrOwn),
        capBit(plain(TOKEN_LARGEIOSUPPORT, "Large IO Support", 1, 0, setVal<U8, &Adapter::setLargeIOSupport>,
                     "SetLargeIOSupport failed"),
               kAdapterOperations3, 30, "Controller does not support enable/disable Large IO Support"),
    };
    return cases;
}

// Null means that the token is no switch, and setProperty then goes on to its individual cases.
const SwitchCase *findSwitch(U16 token) {
    for (const SwitchCase &c : switchCases())
        if (c.token == token)
            return &c;
    return nullptr;
}

// Options that accompany another property. When the loop meets one by itself, it passes over it
// without a row and without touching retCode.
const U16 kSubOptions[] = {TOKEN_MAXCONCURRENT_PD, TOKEN_MODE,        TOKEN_OBJ_CONTROLLER, TOKEN_INCLUDESSDS,
                           TOKEN_UNCFGAREAS,       TOKEN_STARTTIME,   TOKEN_EXCLUDE_VD,     TOKEN_DELAY,
                           TOKEN_PD_SAS_HDD,       TOKEN_PD_SATA_HDD, TOKEN_PD_SAS_SSD,     TOKEN_PD_SATA_SSD,
                           TOKEN_PD_NVME_SSD};
// Tokens that are recognised but refused here: process answers them with "Un-supported command"
// and marks the run as partly failed.
const U16 kItOnly[] = {TOKEN_UPDATE_VPD,     TOKEN_SASADD, TOKEN_SASADDHI, TOKEN_TRACERNUMBER,
                       TOKEN_ASSEMBLYNUMBER, TOKEN_SBR,    TOKEN_HTB,      TOKEN_DB};
// The array is taken by reference so that its length is deduced; the lists can grow without a
// separate count.
template <size_t N>
bool listed(const U16 (&list)[N], U16 token) {
    for (U16 t : list)
        if (t == token)
            return true;
    return false;
}

// Serves the rate and number tables, as both row types have a token field. The result points into
// the constant table itself, so nobody has to free it.
template <class Case, size_t N>
const Case *findCase(const Case (&table)[N], U16 token) {
    for (const Case &c : table)
        if (c.token == token)
            return &c;
    return nullptr;
}

// Fills at most one %s; a format without a conversion simply ignores the argument. Text beyond 299
// characters is cut off, not overrun.
std::string format(const char *fmt, const char *arg) {
    char text[300] = {0};
    std::snprintf(text, sizeof text, fmt, arg);
    return text;
}

} // namespace

// Numbers beyond 32 bits are held at the 32-bit maximum, so they fail every
// range check instead of wrapping into range.
StCtPrCp::Value StCtPrCp::valueOf(const std::string &typed) {
    Value v;
    v.text = typed;
    // toupper is undefined for negative arguments other than EOF, so a character above 127 has to
    // pass through unsigned char first.
    for (char &c : v.text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // make a good number look too large.
    errno = 0;
    char *end = nullptr;
    long long n = std::strtoll(typed.c_str(), &end, 10);
    // Text without leading digits, such as ON, gives 0, and "12abc" gives 12. A small negative
    // number wraps on purpose of the checks: -1 becomes 0xFFFFFFFF and fails a limit such as 100.
    U32 w;
    if (end == typed.c_str())
        w = 0;
    else if (errno == ERANGE || n > 0xFFFFFFFFLL || n < -0x80000000LL)
        w = 0xFFFFFFFFu;
    else
        w = static_cast<U32>(n);
    v.v32 = w;
    v.v16 = static_cast<U16>(w);
    // The narrow copies lose the high bits: 256 leaves 0 here. Range checks must therefore read
    // v32, and the copies are for use after the check.
    v.v8 = static_cast<U8>(w);
    return v;
}

// Returns a new object for controller type 7 and null for any other type.
MWCliRootCp *StCtPrCp::create(unsigned short controllerType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == controllerType)
            return new StCtPrCp(controllerType);
    return nullptr;
}

ArrayList<unsigned short> *StCtPrCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_SET_CTRL_PROPS);
    return ids;
}

void StCtPrCp::formOpStat(U8 adpDisplayId, int code, const std::string &key, const std::string &msg,
                          json::Object &objStat) {
    formCtrlPropRow(adpDisplayId, code, key, msg, objStat);
}

// Records a failed property without ending the command. partialErr stays set for the rest of the
// run, whereas retCode may be replaced by a later property or by the batch write.
void StCtPrCp::failure(const std::string &prop, int code, const std::string &msg) {
    // The row answers for the reads of its own property that failed; one
    // that failed before it (a write it stopped) still fails the answer and
    // is named by it. Either way the next property goes on.
    if (attribute != nullptr && attribute->pending() != nullptr)
        attribute->answer();
    else
        failedReads().refuse();
    retCode = code;
    json::Object row;
    formOpStat(ctrlID, code, prop, msg, row);
    arrErr.Insert(row);
    partialErr = true;
}

// Adds the row before the batch has been written, so it is provisional: process drops all success
// rows if that write fails. partialErr is left alone, so an earlier failure is not forgotten.
void StCtPrCp::success(const std::string &prop, const std::string &text) {
    retCode = 0; // the last step's result
    json::Object row;
    formOpStat(ctrlID, 0, prop, text, row);
    arrSuccess.Insert(row);
}

// Tries setSetting first, then the three tables, then the individual cases, and the first owner of
// the token wins. Handled means that the token had a case, not that the change succeeded; failures
// are told through the rows.
StCtPrCp::Outcome StCtPrCp::setProperty(U16 token, const Value &value) {
    if (setSetting(token, value))
        return Outcome::Handled;
    if (const RateCase *c = findCase(kRates, token)) {
        // The reconstruction rate has no fixed name in its row; the run option decides between
        // TransRate and ReconRate, and the failure text uses the same choice.
        std::string prop = c->prop != nullptr ? c->prop : runOptions().isOEMqarn ? "TransRate" : "ReconRate";
        // Capability comes before range, so an unsupported rate gets that answer even when its
        // number is wrong too. Neither rejection reaches the setter.
        if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations, c->capBit)) {
            failure(prop, -1, "Operation not supported");
        } else if (value.v32 > 100) {
            failure(prop, -1, format(c->rangeMsg, Resource::getInstance()->STR_RECON_OBJ));
        } else if (int rc = c->set(adpP, value.v8)) {
            failure(prop, rc, format(c->setFailMsg, prop.c_str()));
        } else {
            char text[120] = {0};
            // The rebuild rate is printed from the parsed number, the others as typed: 030 shows
            // as 30% for the rebuild rate but as 030% for the CC rate.
            if (token == TOKEN_REBUILDRATE)
                std::snprintf(text, sizeof text, "%d%%", value.v8);
            else
                std::snprintf(text, sizeof text, "%s%%", value.text.c_str());
            success(prop, text);
        }
        return Outcome::Handled;
    }
    if (const NumberCase *c = findCase(kNumbers, token)) {
        // The drive limit is known only at run time, which is why the table holds 0 for it and the
        // range message is formatted here.
        U32 bound = c->bound != 0 ? c->bound : tzCtrlInfo.maxPds;
        // The leak rate goes up to 65535 and needs 16 bits; in 8 bits a value of 300 would be set
        // as 44.
        U32 staged = token == TOKEN_ECCBUCKETLEAKRATE ? value.v16 : value.v8;
        if (value.v32 > bound) {
            char msg[120] = {0};
            std::snprintf(msg, sizeof msg, c->rangeMsg, static_cast<int>(bound));
            failure(c->prop, -1, msg);
        } else if (int rc = c->set(adpP, staged)) {
            failure(c->prop, rc, c->setFailMsg);
        } else {
            char text[120] = {0};
            if (c->text == NumText::TypedSeconds)
                std::snprintf(text, sizeof text, "%s second(s)", value.text.c_str());
            else if (c->text == NumText::Minutes)
                std::snprintf(text, sizeof text, "%d minutes", value.v16);
            else
                std::snprintf(text, sizeof text, "%s", value.text.c_str());
            success(c->prop, text);
        }
        return Outcome::Handled;
    }
    if (const SwitchCase *c = findSwitch(token)) {
        bool capable = true;
        // Decides whether the controller has the feature before the setter is called; a refused
        // switch gets its capMsg with code -1.
        switch (c->cap) {
        case SwitchCap::None:
            break;
        case SwitchCap::Bit:
            capable = ctrlInfoBit(tzCtrlInfo, c->capOffset, c->capBit);
            break;
        case SwitchCap::LimitMaxRateSata:
            capable = adpP->isSupportLimitMaxRateSATA();
            break;
        case SwitchCap::SesMonitoring:
            capable = adpP->isSupportDisableSESMonitoring() == 1;
            break;
        case SwitchCap::LdExtension:
            capable = adpP->isLDExtensionSupported();
            break;
        }
        if (!capable) {
            failure(c->prop, -1, c->capMsg);
            return Outcome::Handled;
        }
        // Any word other than the on word counts as off, including misspellings. For LDLimit the
        // on word is MAX, so even ON selects the off value there.
        U32 setting = value.text == c->onWord ? c->on : c->off;
        // Foreign auto import also takes a number, of which the lowest bit counts: 3 turns it on,
        // 2 turns it off. A word without digits parses as 0 and so means off.
        if (token == TOKEN_FOREIGNAUTOIMPORT && value.text != "ON" && value.text != "OFF")
            setting = value.v32 & 1u;
        if (int rc = c->set(adpP, setting)) {
            // The firmware text is fetched only for the styles that may show it. Under
            // SwitchFail::Fw it is shown even when empty.
            std::string fw = c->fail == SwitchFail::Own ? "" : getfwerrordescription(rc);
            bool own = c->fail == SwitchFail::Own || (c->fail == SwitchFail::FwOrOwn && fw.empty());
            failure(c->prop, rc, own ? c->setFailMsg : fw);
        } else {
            success(c->prop, value.text);
        }
        return Outcome::Handled;
    }
    if (token == TOKEN_CTRL_ALARM) {
        // The alarm takes its own firmware command at once.
        U8 op = value.text == "ON" ? 1 : value.text == "OFF" ? 0 : 2;
        if (int rc = adpP->setalarmState(op)) {
            std::string msg = getfwerrordescription(rc);
            failure("Alarm", rc, msg.empty() ? "setalarmState failed" : msg);
            splFlagAlreadHandled = true;
        } else {
            success("Alarm", value.text);
        }
        return Outcome::Handled;
    }
    if (token == TOKEN_AUTOBACKPLANE) {
        static const char *const modes[] = {"auto detect logic of backplanes like SGPIO & i2c SEP",
                                            "disable auto detect SGPIO", "disable i2c SEP auto detect",
                                            "disable both auto detect"};
        U8 mode = value.v8;
        // The check also guards the index into modes, which has exactly four entries. It reads v32
        // because 256 would look like mode 0 in v8.
        if (value.v32 > 3) {
            failure("BackPlaneState", -1, "Accetped value are 0,1,2 and 3");
        } else if (int rc = adpP->setautoDetectBackPlaneState(&mode)) {
            failure("BackPlaneState", rc, "setautoDetectBackPlaneState failed");
        } else {
            success("BackPlaneState", modes[value.v8]);
        }
        return Outcome::Handled;
    }
    if (token == TOKEN_EXPOSE) {
        // A number is accepted besides the two words and is passed on as its low 8 bits; a word
        // without digits becomes 0.
        U8 setting = value.text == "ON" ? 1 : value.text == "OFF" ? 0 : value.v8;
        if (int rc = adpP->setExposeEnclDevicesState(&setting))
            failure("ExposeEnclDevice", rc, "setExposeEnclDevicesState failed");
        else
            success("ExposeEnclDevice", value.text);
        return Outcome::Handled;
    }
    if (token == TOKEN_CC) {
        // setCcSchedule returns false when the command must end at once; process then returns
        // finishedCode right after this case, ahead of the batch write.
        finished = !setCcSchedule();
        return Outcome::Handled;
    }
    if (token == TOKEN_ABORTCCONERROR) {
        if (int rc = adpP->setAbortCCOnError(value.text == "ON" ? 1 : 0))
            failure("AbortCCOnError", rc, "setAbortCCOnError failed");
        else
            success("AbortCCOnError", value.text);
        return Outcome::Handled;
    }
    if (token == TOKEN_PATROLREAD) {
        setPatrolRead(value);
        return Outcome::Handled;
    }
    // The two switches share their parsing and reporting but not their setters: one takes the flag
    // by value, the other through a pointer.
    if (token == TOKEN_SUPPORTSSDPATROLREAD || token == TOKEN_PRCORRECTCONFGUREDAREAS) {
        bool ssd = token == TOKEN_SUPPORTSSDPATROLREAD;
        const char *prop = ssd ? "SUPPORTSSDPATROLREAD " : "PR Correct UnConfigured Areas";
        U32 flag = value.text == "ON" ? 1 : 0;
        int rc = ssd ? adpP->setSSDPatrolReadState(static_cast<U8>(flag)) : adpP->setPrCorrectUncfgdAreas(&flag);
        if (rc != 0)
            failure(prop, rc, ssd ? "SUPPORTSSDPATROLREAD failed" : "setPrCorrectUncfgdAreas failed");
        else
            success(prop, value.text);
        return Outcome::Handled;
    }
    if (listed(kSubOptions, token))
        return Outcome::SubOption;
    if (listed(kItOnly, token))
        return Outcome::ItOnly;
    return Outcome::NoCase;
}

// Runs the whole command. Up to the loop each failed step returns at once with a single message;
// inside it, failures become rows and the walk continues.
int StCtPrCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering StCtPrCp::process");
    controller = cpControllerPtr->getController();
    ctrlID = controller->getControllerId()->getDisplayId();

    raidManager = RaidManager::getInstance(controller);
    if (raidManager != nullptr) {
        raidManager->initialize();
        raidManager->getAdapter(&adpP);
    }
    // The cast gives null for a parsed object of another kind, which is answered below with the
    // same message as a missing Adapter.
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (adpP == nullptr || cmd == nullptr) {
        handleOuput(-1, "Failed to Communicate with the Controller");
        return -1;
    }
    KeyValueAdapter keyValues(*cmd->getAttributeList());
    // Lets the cases look up accompanying options. It points at a local object, so it may be used
    // only while process is running.
    attrs = &keyValues;
    // The controller's properties rest on no drive's information; jbod=off
    // rests on the drives it examines too (setJbod).
    failedReads().restsOn(raidobj::allButDevices());

    // Starts from zeros, so that a capability the controller does not fill in reads as absent.
    std::memset(&tzCtrlInfo, 0, sizeof tzCtrlInfo);
    const U8 mbox[12] = {0};
    int code = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mbox, reinterpret_cast<U8 *>(&tzCtrlInfo),
                                         static_cast<U32>(sizeof tzCtrlInfo));
    if (code != 0) {
        handleOuput(code, "CTRL_GET_INFO failed");
        return code;
    }
    // The properties are asked once: into the Adapter's copy, on which the
    // cases stage their changes (the batch below opens on it).
    code = adpP->beginCtlrPropUpdate();
    if (code != 0) {
        handleOuput(code, "CTRL_PROPERTIES_GET failed");
        return code;
    }
    code = adpP->getOem(&oem_);
    if (code != 0) {
        handleOuput(code, "getOem failed");
        return code;
    }
    // Opens the batch that endCtlrPropUpdate closes after the loop, so it has to come before the
    // first setter runs.
    code = adpP->beginCtlrPropUpdate();
    if (code != 0) {
        handleOuput(code, "beginCtlrPropUpdate failed with error code ");
        return code;
    }
    U32 attrCount = keyValues.count();
    DEBUG_LOG(4, "StCtPrCp::process OEM=%d attr_count=%d", oem_, static_cast<int>(attrCount));

    for (U32 i = 0; i < attrCount; ++i) {
        // Gives the cases access to the loop index itself: one that consumes the following
        // attribute advances it, and the loop then does not handle that entry again.
        cursor = &i;
        // A new mark for each attribute lets failure tell the failed reads of this property from
        // those of earlier ones.
        const FailureMark reads;
        attribute = &reads;
        KeyValue *kv = keyValues.get(i);
        if (kv == nullptr)
            continue;
        U16 token = kv->getKey();
        DEBUG_LOG(4, "StCtPrCp::process processing subTokenID=%d", token);
        // Time is handled ahead of setProperty because it can span several entries. If setTime at
        // index 2 took three more, i becomes 5 and the loop increment moves on to 6.
        if (token == TOKEN_TIME) {
            i += setTime(keyValues, i);
            continue;
        }
        Outcome outcome = setProperty(token, valueOf(kv->getValue()));
        if (finished) {
            // The mark is a local of this loop pass, so the member must not keep its address after
            // the return.
            attribute = nullptr;
            return finishedCode;
        }
        switch (outcome) {
        case Outcome::Handled:
        case Outcome::SubOption:
            break;
        case Outcome::ItOnly:
            description = "Un-supported command";
            splFlagAlreadHandled = true;
            partialErr = true;
            retCode = -1;
            break;
        case Outcome::NoCase:
            retCode = -1;
            break;
        }
    }

    cursor = nullptr;
    // From here on no attribute is in hand, and the last mark has already gone out of scope.
    attribute = nullptr;
    DEBUG_LOG(4, "StCtPrCp::process splFlagAlreadHandled=%d", splFlagAlreadHandled ? 1 : 0);
    if (!splFlagAlreadHandled)
        retCode = adpP->endCtlrPropUpdate();
    DEBUG_LOG(4, "StCtPrCp::process endCtlrPropUpdate return with=%d", retCode);
    // The success rows are hidden only when the one write that carries them
    // failed; a property written by its own means keeps its row whatever a
    // later property's write answered.
    bool endWriteFailed = false;
    // Separates a real write failure from the reboot answer, which becomes 0 and leaves the
    // success rows visible.
    if (retCode != 0 && !splFlagAlreadHandled) {
        std::string text = getfwerrordescription(retCode);
        if (retCode == kRebootRequired) {
            description = "Please reboot the system for the changes to take effect";
            retCode = 0;
        } else {
            endWriteFailed = true;
            if (text.empty())
                text = "Failed to set controller properties";
            json::Object row;
            formOpStat(ctrlID, retCode, "Failed to set controller properties", "-", row);
            arrErr.Insert(row);
            description = text;
            partialErr = true;
        }
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty() && !endWriteFailed)
        objObj["Controller Properties"] = arrSuccess;
    // Row failures must show in the exit code even if the batch write went well: one rejected rate
    // and a write answering 0 give -1. A specific code from the write is kept.
    if (partialErr && (retCode == 0 || retCode == -1))
        retCode = -1;
    DEBUG_LOG(3, "Exiting StCtPrCp::process");
    // retCode is passed on only if partialErr is set; otherwise the command answers 0, with the
    // reboot notice as its description where there is one.
    return handleOuput(partialErr ? retCode : 0, description);
}
