/*
 * Answers a request to show properties of a RAID controller. process first loads the controller
 * information and the adapter, because the support tests and the readers depend on them, then
 * walks the property tokens of the command one by one. Most tokens are looked up in a table whose
 * rows name a reader, an optional support test and a way to turn the raw number into text; tokens
 * that do not fit this pattern have handlers of their own, which are tried first. Rows of shown
 * properties and rows of refused or failed ones gather in two separate arrays and are filed
 * together at the end, so a failed table property leaves the others on display.
 */
#include "SwCtPrCp.h"

#include <cstdio>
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
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "TzDcmd.h"
#include "TolvStatus.h"

namespace {

// How a raw value becomes text in valueText. The on/off shapes differ in how they treat unexpected
// values: a 2 is OFF under OnIfOne and OnIfZero, but ON under OnIfNonZero and OffIfOne. A new
// shape needs its own case in valueText, otherwise its property shows an empty text.
enum class Shape {
    Percent,
    Number,
    Seconds,
    Sec,
    Minutes,
    OnIfOne,
    OnIfZero,
    OnIfNonZero,
    OffIfOne,
    Coercion,
    Alarm,
    LoadBalance,
    JbodCache,
    RefClock,
    Perst,
    DriveClasses,
    Maintenance,
    LdLimit
};

// Common signature of all table readers: returns the status, 0 for success, and stores the value
// widened to 32 bits, so one table can hold getters of different value types.
typedef int (*Reader)(Adapter *, U32 *);

// Turns an adapter getter into a plain function that fits Reader. The getter is a template
// argument, not a run-time one, so each use in the table yields its own function and no state has
// to be stored beside the pointer.
template <class T, int (Adapter::*Get)(T *)>
int readAs(Adapter *a, U32 *out) {
    // Starts at zero so that the conversion below never reads an unset variable if the getter
    // fails without storing anything. The output is written even then, so callers must test the
    // status before using it.
    T v = 0;
    int rc = (a->*Get)(&v);
    *out = static_cast<U32>(v);
    return rc;
}

int readAlarm(Adapter *a, U32 *out) {
    U8 v = 2; // a state the firmware does not name stays unknown
    int rc = a->getalarmState(&v);
    *out = v;
    return rc;
}

// Written by hand because this getter takes a bool by reference, which does not match the pointer
// parameter readAs expects. The flag is passed on as 1 or 0, which Shape::LdLimit shows as
// "Default" or "Max".
int readLdLimit(Adapter *a, U32 *out) {
    bool defaultLimit = false;
    int rc = a->getLDRestriction(defaultLimit);
    *out = defaultLimit ? 1 : 0;
    return rc;
}

// Support tests: a bit of the controller information, or an adapter query.
enum class Cap { None, Bit, ThermalPoll, NvmeThermalPoll, LimitMaxRateSata, LdExtension, Maintenance };
// Texts of a failed read: the row's own, the firmware's, or the firmware's
// with the row's own when it has none.
enum class Fail { Own, Fw, FwOrOwn };

// One property of the table: how to read it, how to show it, when to refuse it and which texts go
// with each outcome. The members after `failText` have defaults that mean no support test and the
// row's own failure text, so plain rows leave them alone and the helpers below change just what
// differs.
struct ShowRow {
    U16 token;
    const char *label; // null: formed by the handler
    Shape shape;
    Reader read;
    // Null where showProperty forms the text together with the label, as it does for
    // TOKEN_RECONRATE; an empty text is used by rows that show only the firmware's description.
    const char *failText;
    Cap cap = Cap::None;
    size_t capOffset = 0; // Cap::Bit: the 32-bit word of the controller information
    unsigned capBit = 0;
    const char *refusal = nullptr; // null: the terminology message `refusalMsg`
    int refusalMsg = 0;
    bool capAfterRead = false; // the read comes first, the refusal carries its status
    Fail fail = Fail::Own;
    int labelMsg = 0; // non-zero: the label is this terminology message
};

// Offsets handed to ctrlInfoBit together with a bit number. They are plain numbers, not field
// names, so the compiler cannot notice when the layout of the controller information changes; they
// have to be kept in step with it by hand.
const size_t kLdOperations = 1508;
const size_t kAdapterOperations2 = 1956;
const size_t kAdapterOperations3 = 2024;
const size_t kAdapterOperations4 = 2044;
const size_t kAdapterOperations5 = 2120;
const size_t kAdapterOperations6 = 2124;

// Base of every table entry. The helpers that follow take such a row by value and return a changed
// copy, so they can be nested inside the initializer list.
ShowRow row(U16 token, const char *label, Shape shape, Reader read, const char *failText) {
    ShowRow r;
    r.token = token;
    r.label = label;
    r.shape = shape;
    r.read = read;
    r.failText = failText;
    return r;
}

// Adds a support test answered by the adapter instead of by a bit. The capability needs a matching
// case in showProperty's switch, because a value without one would go on to the read untested.
ShowRow capped(ShowRow r, Cap cap, const char *refusal) {
    r.cap = cap;
    r.refusal = refusal;
    return r;
}

// Adds a support test on one bit of the controller information. For example, the Scsi Unmap row is
// refused unless bit 20 at offset 1508 is set, and its failed reads prefer the firmware's text
// because it passes Fail::FwOrOwn.
ShowRow bit(ShowRow r, size_t offset, unsigned bitNo, const char *refusal, Fail fail = Fail::Own) {
    r.cap = Cap::Bit;
    r.capOffset = offset;
    r.capBit = bitNo;
    r.refusal = refusal;
    r.fail = fail;
    return r;
}

// Like bit, but leaves `refusal` null, which is what makes showProperty fetch the numbered
// message. The JBOD row, for instance, is refused with message 120 when its bit is clear.
ShowRow bitMsg(ShowRow r, size_t offset, unsigned bitNo, int refusalMsg) {
    r = bit(r, offset, bitNo, nullptr);
    r.refusalMsg = refusalMsg;
    return r;
}

// Must wrap a row that already has a support test; without one the early read still happens, but
// no refusal exists that could carry its status.
ShowRow afterRead(ShowRow r) {
    r.capAfterRead = true;
    return r;
}

// A non-zero message number takes precedence over `label`, so a row wrapped here can leave that
// null, as the JBOD write cache row does with message 121.
ShowRow labelMsg(ShowRow r, int msg) {
    r.labelMsg = msg;
    return r;
}

// The table is built on the first call and then lives until the program ends, so returned
// references and pointers into it stay valid. The rows hold bare character pointers, which works
// because they point at string literals; a text built at run time would need storage that lasts as
// long.
const std::vector<ShowRow> &showRows() {
    static const std::vector<ShowRow> rows = {
        row(TOKEN_REBUILDRATE, "Rebuildrate", Shape::Percent, readAs<U8, &Adapter::getRebuildRate>,
            "getRebuildRate failed"),
        row(TOKEN_ABORTCCONERROR, "AbortCCOnError", Shape::OnIfOne, readAs<U8, &Adapter::getAbortCCOnError>,
            "getAbortCCOnError failed"),
        row(TOKEN_ECCBUCKETSIZE, "EccBucketSize", Shape::Number, readAs<U8, &Adapter::getEccBucketSize>,
            "getEccBucketSize failed"),
        row(TOKEN_SPINUPDELAY, "Spin Up Delay", Shape::Seconds, readAs<U8, &Adapter::getspinupDelay>,
            "getspinupDelay failed"),
        row(TOKEN_PATROLREADRATE, "Patrol Read Rate", Shape::Percent, readAs<U8, &Adapter::getpatrolReadRate>,
            "Failed to get Patrol Read Rate"),
        row(TOKEN_BGIRATE, "BGI Rate", Shape::Percent, readAs<U8, &Adapter::getbgiRate>, "getbgiRate failed"),
        row(TOKEN_SGPIOFORCE, "SGPIOFORCE", Shape::OnIfOne, readAs<U8, &Adapter::getForceSGPIO>, "SGPIOFORCE failed"),
        row(TOKEN_RECONRATE, nullptr, Shape::Percent, readAs<U8, &Adapter::getreconRate>, nullptr),
        row(TOKEN_AUTOREBUILD, "AutoRebuild", Shape::OffIfOne, readAs<U8, &Adapter::getautoRbldState>,
            "getautoRbldState failed"),
        row(TOKEN_USEFDEONLYENCRYPT, "Use FDE Only Encrypt", Shape::OnIfOne,
            readAs<U32, &Adapter::getUseFDEOnlyEncrypt>, "getUseFDEOnlyEncrypt failed"),
        row(TOKEN_ECCBUCKETLEAKRATE, "EccBucketLeakRate", Shape::Minutes, readAs<U16, &Adapter::getEccBucketLeakRate>,
            "getEccBucketLeakRate failed"),
        row(TOKEN_ALLOWBOOTWITHPINNEDCACHE, "Boot With Pinned Cache", Shape::OnIfOne,
            readAs<U8, &Adapter::getBootWithPinnedCacheState>, "getBootWithPinnedCacheState failed"),
        row(TOKEN_LOADBALANCE, "Load Balance", Shape::LoadBalance, readAs<U32, &Adapter::getLoadBalanceState>,
            "getLoadBalanceState failed"),
        row(TOKEN_SPINUPDRVCNT, "Spin Up Drive Count", Shape::Number, readAs<U8, &Adapter::getspinupDriveCount>,
            "getSpinupDriveCount failed"),
        row(TOKEN_SMARTPOLLINTERVAL, "SmartPollInterval", Shape::Sec, readAs<U16, &Adapter::getpredFailPollInterval>,
            "getpredFailPollInterval failed"),
        row(TOKEN_OCR, "Online Controller Reset", Shape::OnIfZero, readAs<U8, &Adapter::getOnlineCtrlResetState>,
            "getOnlineCtrlResetState failed"),
        bitMsg(row(TOKEN_JBOD, "JBOD", Shape::OnIfOne, readAs<U32, &Adapter::getJBODState>, "getJBODState failed"),
               kAdapterOperations2, 11, 120),
        row(TOKEN_CACHEBYPASS, "Cache By Pass", Shape::OnIfZero, readAs<U32, &Adapter::getCacheBypassState>,
            "getCacheBypassState failed"),
        row(TOKEN_PRCORRECTCONFGUREDAREAS, "PR Correct UnConfigured Areas", Shape::OnIfOne,
            readAs<U32, &Adapter::getPrCorrectUncfgdAreas>, "getPrCorrectUncfgdAreas failed"),
        row(TOKEN_MNCQ, "NCQ", Shape::OnIfZero, readAs<U32, &Adapter::getNCQState>, "getNCQState failed"),
        row(TOKEN_MAINTAINPDFAILHISTORY, "maintainPdFailHistory", Shape::OnIfOne,
            readAs<U8, &Adapter::getMaintPDFailHistState>, "getMaintPDFailHistState failed"),
        row(TOKEN_RESTOREHOTSPAREONINSERTION, nullptr, Shape::OnIfOne,
            readAs<U8, &Adapter::getRestoreHotSpareOnInsertState>, "getRestoreHotSpareOnInsertState failed"),
        row(TOKEN_BATTERYWARNING, "BatteryWarning", Shape::OnIfZero, readAs<U8, &Adapter::getBatteryWarningState>,
            "getBatteryWarningState failed"),
        row(TOKEN_CACHEFLUSH_INTERVAL, "Cache Flush Interval", Shape::Sec, readAs<U8, &Adapter::getcacheFlushInterval>,
            "getcacheFlushInterval failed"),
        row(TOKEN_MCOERCIONMODE, "Coercion Mode", Shape::Coercion, readAs<U8, &Adapter::getcoercionMode>,
            "getcoercionMode failed"),
        row(TOKEN_ACTIVITYFORLOCATE, "Use Disk Activity For Locate", Shape::OnIfOne,
            readAs<U8, &Adapter::isDiskActivityUsedForLocate>, "isDiskActivityUsedForLocate failed"),
        bit(row(TOKEN_UNMAP, "Scsi Unmap Support", Shape::OnIfOne, readAs<U8, &Adapter::getScsiUnmap>,
                "getScsiUnmap failed"),
            kLdOperations, 20, "Controller does not support enable/disable Scsi Unmap", Fail::FwOrOwn),
        bit(row(TOKEN_LARGEQDEPTH, "Large Queue Depth", Shape::OnIfOne, readAs<U8, &Adapter::getLargeQDepth>,
                "getLargeQDepth failed"),
            kAdapterOperations3, 28, "Controller does not support enable/disable Large Queue Depth"),
        row(TOKEN_LARGEIOSUPPORT, "Large IO Support", Shape::OnIfOne, readAs<U8, &Adapter::getLargeIOSupport>,
            "getLargeIoSupport failed"),
        capped(row(TOKEN_MAINTENANCE, "Maintenance mode Support", Shape::Maintenance,
                   readAs<U8, &Adapter::getMaintenanceMode>, "getMaintenanceMode failed"),
               Cap::Maintenance, "Controller does not support Maintenance mode."),
        capped(row(TOKEN_LIMIT_SATA_3G, "LimitMaxRateSATAto3G", Shape::OnIfNonZero,
                   readAs<U8, &Adapter::getLimitMaxRateSATA3G>, "get LimitMaxRateSATAto3G failed"),
               Cap::LimitMaxRateSata, "Controller does not support LimitMaxRateSATAto3G"),
        capped(row(TOKEN_HDDTHERMALPOLLINT, "HDD ThermalPollInterval", Shape::Sec,
                   readAs<U16, &Adapter::getHDDThermalPollInterval>, "getHDDThermalPollInterval failed"),
               Cap::ThermalPoll, "Controller does not support ThermalPollInterval"),
        capped(row(TOKEN_SSDTHERMALPOLLINT, "SSD ThermalPollInterval", Shape::Sec,
                   readAs<U16, &Adapter::getSSDThermalPollInterval>, "getSSDThermalPollInterval failed"),
               Cap::ThermalPoll, "Controller does not support ThermalPollInterval"),
        bit(row(TOKEN_IMMEDIATE_IO, "Immediate IO", Shape::OnIfZero, readAs<U8, &Adapter::getImmediateIO>,
                "getImmediateIO failed"),
            kAdapterOperations3, 3, "Controller does not support enable/disable Legacy ImmeditateIO"),
        bit(row(TOKEN_DRIVEACTIVITY_LED, "Drive Activity LED", Shape::OnIfOne,
                readAs<U8, &Adapter::getDriveActivityLED>, "getDriveActivityLED failed"),
            kAdapterOperations3, 13, "Controller does not support Drive activity LED setting"),
        bit(row(TOKEN_SESMONITORING, "SesMonitoring", Shape::OnIfZero, readAs<U8, &Adapter::getDisableSESMonitoring>,
                "getDisableSESMonitoring failed"),
            kAdapterOperations3, 16, "Controller does not support sesMonitoring"),
        row(TOKEN_SMARTERROR, "failPdOnSmartError", Shape::OnIfOne, readAs<U8, &Adapter::getfailPdOnSmartError>,
            "failPdOnSmartError failed"),
        labelMsg(bitMsg(row(TOKEN_JBODWRITECACHE, nullptr, Shape::JbodCache, readAs<U8, &Adapter::getJbodWriteCache>,
                            "getJbodWriteCache failed"),
                        kAdapterOperations3, 22, 122),
                 121),
        row(TOKEN_CTRL_ALARM, "Alarm", Shape::Alarm, readAlarm, "getalarmState failed"),
        row(TOKEN_FOREIGNAUTOIMPORT, "ForeignAutoImport", Shape::OnIfOne,
            readAs<U32, &Adapter::getAutoEnhancedImportState>, "getAutoEnhancedImportState failed"),
        row(TOKEN_CCRATE, "CC Rate", Shape::Percent, readAs<U8, &Adapter::getccRate>, "getccRate failed"),
        afterRead(bit(row(TOKEN_CONFIGAUTOBALANCE, "CONFIGAUTOBALANCE", Shape::OnIfOne,
                          readAs<U32, &Adapter::getConfigAutoBalance>, "getConfigAutoBalance  failed"),
                      kAdapterOperations2, 24, "Configuration AutoBalance Not Supported ")),
        capped(row(TOKEN_LDRESTRICT, "LDLimit", Shape::LdLimit, readLdLimit, "getLDLimit failed"), Cap::LdExtension,
               "Unsupported"),
        bitMsg(row(TOKEN_ENABLEFLUSHWRITEVERIFY, "Flush Write Verify", Shape::OnIfOne,
                   readAs<U8, &Adapter::getFlushWriteVerify>, "get FlushWriteVerify failed"),
               kAdapterOperations3, 27, 123),
        afterRead(bit(row(TOKEN_SESMULTIPATHCFG, "SesMultiPathCfg", Shape::OnIfOne,
                          readAs<U8, &Adapter::getSesMultiPathConfig>, "getSesMultiPathCfg  failed"),
                      kAdapterOperations4, 5, "SesMultipathConfig Not Supported ")),
        bit(row(TOKEN_FIRMWAREDEVICEORDER, "Firmware based device ordering", Shape::OnIfOne,
                readAs<U8, &Adapter::getFirmwareBasedDeviceOrdering>, ""),
            kAdapterOperations5, 21, "Controller does not support firmware based device ordering", Fail::Fw),
        bit(row(TOKEN_PARITYREAD_CACHEBYPASS, "Parity Read Cache bypass", Shape::OnIfOne,
                readAs<bool, &Adapter::getParityReadCacheByPass>, ""),
            kAdapterOperations6, 7, "Controller does not support Parity Read Cache bypass", Fail::Fw),
        bit(row(TOKEN_OVERRIDE_SLOWARRAYTHRESHOLDS, "Slow array threshold calculation", Shape::OnIfOne,
                readAs<bool, &Adapter::getOverRideSlowArrayThreshold>, ""),
            kAdapterOperations6, 14, "Controller does not support Override Slow array threshold logic", Fail::Fw),
        bit(row(TOKEN_REFCLOCK, "PCIe Reference Clock", Shape::RefClock, readAs<U8, &Adapter::getReferenceClockSetting>,
                "Failed to get PCIe Reference Clock setting"),
            kAdapterOperations6, 15, "Controller does not support PCIe Reference clock setting feature", Fail::FwOrOwn),
        bit(row(TOKEN_PERST, "PERST", Shape::Perst, readAs<U8, &Adapter::getPerstSetting>, "Failed to get PERST"),
            kAdapterOperations6, 17, "Controller does not support PERST Override feature", Fail::FwOrOwn),
        bit(row(TOKEN_CAPTURE_SODPLLOGS, "Capture Start of day PL logs", Shape::OnIfOne,
                readAs<U8, &Adapter::getCaptureSodPlLogsSetting>,
                "Failed to get the state of Capture Start of day PL logs"),
            kAdapterOperations6, 20, "Controller does not support Capture Start of day PL logs", Fail::FwOrOwn),
        bit(row(TOKEN_ENABLE_PDSPINDOWN_AT_SHUTDOWN, "Spin Down PDs At Shutdown", Shape::DriveClasses,
                readAs<U8, &Adapter::getEnablePdSpindownAtShutdown>, "Unable to get the requested information."),
            kAdapterOperations6, 23, "FW doesn't support PD spin down at shutdown"),
        bit(row(TOKEN_ENABLE_INACTIVITY_PRINT, "Inactivity Print", Shape::OnIfOne,
                readAs<U8, &Adapter::getEnableInactivityPrint>, "Failed to get Inactivity Print property"),
            kAdapterOperations6, 29, "Controller does not support Inactivity Print property", Fail::FwOrOwn),
        capped(row(TOKEN_NVMETHERMALPOLLINTERVAL, "NVMe ThermalPollInterval", Shape::Seconds,
                   readAs<U16, &Adapter::getNVMeThermalPollInterval>, "getNVMeThermalPollInterval failed"),
               Cap::NvmeThermalPoll, "Controller does not support NVMe ThermalPollInterval"),
    };
    return rows;
}

// Each of the five lowest bits stands for one drive class, listed in the order of the array. A
// value of 5 has bits 0 and 2 set and gives "SATA HDDs, SATA SSDs". Higher bits are ignored, so 0
// and 32 both give "None".
std::string driveClassesText(U32 v) {
    static const char *const classes[] = {"SATA HDDs", "SAS HDDs", "SATA SSDs", "SAS SSDs", "NVME SSDs"};
    std::string text;
    // The bound has to match the number of entries in `classes`, since the bit number is also the
    // index.
    for (unsigned b = 0; b < 5; ++b)
        if ((v >> b) & 1u)
            text += (text.empty() ? "" : ", ") + std::string(classes[b]);
    return text.empty() ? "None" : text;
}

// Converts a successfully read value; showProperty calls it only after the status has been
// checked. Numeric shapes fill the buffer and break out to the final return, while word shapes
// return directly.
std::string valueText(Shape shape, U32 v) {
    // The longest numeric text is a ten-digit number with " second(s)", 20 characters, so 64 bytes
    // leave ample room. Starting with zeros makes the final return an empty string if no case has
    // written to the buffer.
    char text[64] = {0};
    switch (shape) {
    case Shape::Percent:
        std::snprintf(text, sizeof text, "%u%%", v);
        break;
    case Shape::Number:
        std::snprintf(text, sizeof text, "%u", v);
        break;
    case Shape::Seconds:
        std::snprintf(text, sizeof text, "%u second(s)", v);
        break;
    case Shape::Sec:
        std::snprintf(text, sizeof text, "%u sec", v);
        break;
    case Shape::Minutes:
        std::snprintf(text, sizeof text, "%u min", v);
        break;
    case Shape::OnIfOne:
        return v == 1 ? "ON" : "OFF";
    case Shape::OnIfZero:
        return v == 0 ? "ON" : "OFF";
    case Shape::OnIfNonZero:
        return v != 0 ? "ON" : "OFF";
    case Shape::OffIfOne:
        return v == 1 ? "OFF" : "ON";
    case Shape::Coercion:
        // Only 0 and 2 are tested; 1 and any other value show as "128MB".
        return v == 0 ? "Disabled" : v == 2 ? "1GB" : "128MB";
    case Shape::Alarm:
        return v == 0 ? "OFF" : v == 1 ? "ON" : v == 3 ? "ABSENT" : "UNKNOWN";
    case Shape::LoadBalance:
        // Values other than 0 and 1 give an empty text here, so the property still gets a row but
        // without a value. JbodCache does the same above 2, whereas RefClock and Perst say
        // "Unknown".
        return v == 0 ? "ON" : v == 1 ? "OFF" : "";
    case Shape::JbodCache:
        return v == 0 ? "Disk's Default" : v == 1 ? "Enabled" : v == 2 ? "Disabled" : "";
    case Shape::RefClock:
        return v == 0 ? "Default" : v == 1 ? "Enable" : v == 2 ? "Disable" : "Unknown";
    case Shape::Perst:
        return v == 0 ? "Default (No Override)" : v == 1 ? "Deasserted" : v == 2 ? "Asserted" : "Unknown";
    case Shape::DriveClasses:
        return driveClassesText(v);
    case Shape::Maintenance:
        return v == 0 ? "Normal" : "NoDevices";
    case Shape::LdLimit:
        return v != 0 ? "Default" : "Max";
    }
    return text;
}

} // namespace

// Returns a new object for controller type 7 and null for any other type, so callers have to check
// the result before using it.
MWCliRootCp *SwCtPrCp::create(unsigned short controllerType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == controllerType)
            return new SwCtPrCp(controllerType);
    return nullptr;
}

// Allocates a new list on each call, so a change to one returned list does not affect another.
ArrayList<unsigned short> *SwCtPrCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_INFO);
    return ids;
}

void SwCtPrCp::formOpStat(U8 ctrlId, int status, const std::string &label, const std::string &text, json::Object &row) {
    formCtrlPropRow(ctrlId, status, label, text, row);
}

// Adds an error row and marks the whole command as partly failed, which makes process finish with
// status 1. It does not touch `retCode`, so a property refused before any read leaves the status
// of the previous one in place.
void SwCtPrCp::refused(const std::string &label, const std::string &text, int status) {
    json::Object row;
    formOpStat(ctrlID, status, label, text, row);
    arrErr.Insert(row);
    partialErr = true;
}

// For reads that went wrong, as opposed to properties the controller does not offer: it also
// stores the status in `retCode`, so the row and the return code agree.
void SwCtPrCp::failed(const std::string &label, int status, const std::string &text) {
    // The status is held in one byte, as the firmware reports it.
    retCode = statusByte(status);
    refused(label, text, retCode);
}

// Status 0 marks the row as a success. It goes to the array that process files under "Controller
// Properties", apart from the refusals.
void SwCtPrCp::shown(const std::string &label, const std::string &text) {
    json::Object row;
    formOpStat(ctrlID, 0, label, text, row);
    arrSuccess.Insert(row);
}

// Handles the properties that need more than one read and one text. The result says only whether
// the token is known here; a handler whose read fails still counts as having dealt with it.
// Because this runs before the table lookup, a token listed in both places would use the handler.
bool SwCtPrCp::showSpecial(U16 token) {
    switch (token) {
    case TOKEN_AUTOBACKPLANE:
        showBackplane();
        return true;
    case TOKEN_ENBL_GHSP:
        showEmergencySpares();
        return true;
    case TOKEN_COPYBACK:
        showCopyBack();
        return true;
    case TOKEN_PERFMODE:
        showPerfMode();
        return true;
    case TOKEN_TIME:
        showTime();
        return true;
    case TOKEN_DIRECTPDMAPPING:
        showDirectPdMapping();
        return true;
    case TOKEN_PATROLREAD:
        showPatrolRead();
        return true;
    case TOKEN_CC:
        showConsistencyCheck();
        return true;
    case TOKEN_BOOTDRIVE:
        showBootDrive();
        return true;
    case TOKEN_BIOS:
        showBios();
        return true;
    case TOKEN_PI:
        showPi();
        return true;
    case TOKEN_PERSONALITY:
        showPersonality();
        return true;
    case TOKEN_PERFMODEVALUES:
        showPerfModeValues();
        return true;
    case TOKEN_PDFAILEVENT_OPT:
        showPdFailEventOptions();
        return true;
    // Both tokens go to one handler, which receives the token so that it can tell them apart.
    case TOKEN_AUTOCONFIG:
    case TOKEN_AUTOPDCACHE:
        showAutoConfig(token);
        return true;
    case TOKEN_PCI:
        showPci();
        return true;
    case TOKEN_TEMPERATURE:
        showTemperature();
        return true;
    case TOKEN_POWER_MONITORING:
        // `cpCtrl` and `attrs` are set by process before its loop starts; calling this function
        // earlier would dereference a pointer that has not been prepared.
        showPowerMonitoring(cpCtrl, *attrs);
        return true;
    case TOKEN_SBR:
        showSbr();
        return true;
    case TOKEN_KEYID:
        showKeyId();
        return true;
    case TOKEN_DPM:
        showDpm();
        return true;
    case TOKEN_CTRL_IOV:
        showIov();
        return true;
    case TOKEN_BADBLOCKS:
        showBadBlocks();
        return true;
    case TOKEN_JBODHOSTLEDMGMT:
        showJbodHostLed();
        return true;
    case TOKEN_WBSUPPORT:
        showWbSupport(cpCtrl);
        return true;
    case TOKEN_DS:
        showDs(cpCtrl);
        return true;
    default:
        return false;
    }
}

// Returns false only for a token that neither the handlers nor the table know, which process
// reports as an unsupported command. Refused and failed properties return true, since their error
// row has already been added.
bool SwCtPrCp::showProperty(U16 token) {
    if (showSpecial(token))
        return true;
    const ShowRow *row = nullptr;
    // The scan does not stop at a match, so if a token were entered twice the later row would be
    // used.
    for (const ShowRow &r : showRows())
        if (r.token == token)
            row = &r;
    if (row == nullptr)
        return false;

    Resource *terms = Resource::getInstance();
    // Null is replaced by an empty string because constructing a std::string from a null pointer
    // is undefined behaviour.
    std::string label = row->label != nullptr ? row->label : "";
    std::string failText = row->failText != nullptr ? row->failText : "";
    if (row->labelMsg != 0) {
        label = terms->getCliMessage(row->labelMsg);
    } else if (token == TOKEN_RECONRATE) {
        // The label depends on a run option, so it cannot be a literal in the table. The failure
        // text is derived from it to keep the two alike: "getReconRate failed" or "getTransRate
        // failed".
        label = runOptions().isOEMqarn ? "TransRate" : "ReconRate";
        failText = "get" + label + " failed";
    } else if (token == TOKEN_RESTOREHOTSPAREONINSERTION) {
        // The spare's name comes from the terminology at run time and is set into the middle of
        // the label. snprintf cuts the result at 199 characters rather than running past the
        // buffer.
        char text[200] = {0};
        std::snprintf(text, sizeof text, "restore%sOnInsertion", terms->STR_OBJ_SPARE);
        label = text;
    }
    std::string refusal = row->refusal != nullptr ? row->refusal
                          : row->refusalMsg != 0  ? terms->getCliMessage(row->refusalMsg)
                                                  : "";

    U32 value = 0;
    int rc = 0;
    bool readDone = false;
    // For these rows the read precedes the support test, so that a refusal can report what the
    // firmware answered. `readDone` then prevents a second read further down.
    if (row->capAfterRead) {
        rc = row->read(adpP, &value);
        retCode = statusByte(rc);
        readDone = true;
    }
    // An unsupported property leaves the function here with a refusal row, before its value is
    // read unless the row asked for the early read.
    switch (row->cap) {
    case Cap::None:
        break;
    case Cap::Bit:
        if (!ctrlInfoBit(tzCtrlInfo, row->capOffset, row->capBit)) {
            // If an early read returned 3 and the bit is clear, the refusal row carries 3; for a
            // row without an early read, such as JBOD, it carries 0.
            refused(label, refusal, readDone ? statusByte(rc) : 0);
            return true;
        }
        break;
    case Cap::ThermalPoll:
        if (!adpP->isSupportThermalPollInterval()) {
            refused(label, refusal);
            return true;
        }
        break;
    case Cap::LimitMaxRateSata:
        if (!adpP->isSupportLimitMaxRateSATA()) {
            refused(label, refusal);
            return true;
        }
        break;
    case Cap::LdExtension:
        if (!adpP->isLDExtensionSupported()) {
            refused(label, refusal);
            return true;
        }
        break;
    case Cap::NvmeThermalPoll:
        if (!adpP->isSupportNVMeThermalPollInterval()) {
            // This refusal passes 255 explicitly, unlike the other adapter queries, which rely on
            // the default status of refused.
            refused(label, refusal, 255);
            return true;
        }
        break;
    case Cap::Maintenance: {
        // The support test is a read: a failed one refuses with its status.
        bool supported = false;
        // `supported` is meaningful only when the call succeeds, so the status is tested first.
        // `retCode` takes this status for now; if the mode is supported, the read of the value
        // below replaces it.
        int st = adpP->isMaintenanceModeSupported(&supported);
        retCode = statusByte(st);
        if (st != 0 || !supported) {
            refused(label, refusal, st != 0 ? statusByte(st) : 0);
            return true;
        }
        break;
    }
    }

    if (!readDone) {
        rc = row->read(adpP, &value);
        retCode = statusByte(rc);
    }
    if (rc != 0) {
        // The firmware is asked for a description only when the row may use it. Fail::Fw shows
        // that description even if it is empty, while Fail::FwOrOwn falls back to the row's own
        // text in that case. A Fail::Own row never shows it.
        std::string fw = row->fail == Fail::Own ? "" : getfwerrordescription(statusByte(rc));
        failed(label, rc, row->fail == Fail::Own || (row->fail == Fail::FwOrOwn && fw.empty()) ? failText : fw);
        return true;
    }
    shown(label, valueText(row->shape, value));
    return true;
}

// Two rows, both attempted: the detection mode and the exposure switch.
void SwCtPrCp::showBackplane() {
    // Indexed directly by the mode the firmware returns, so the four entries must stay in the
    // order 0 to 3 and the range test below must follow any change in their number.
    static const char *const modes[] = {"auto detect logic of backplanes like SGPIO & i2c SEP",
                                        "disable auto detect SGPIO", "disable i2c SEP auto detect",
                                        "disable both auto detect"};
    U8 mode = 0;
    int rc = adpP->getautoDetectBackPlaneState(&mode);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("BackPlaneState", rc, "getautoDetectBackPlaneState failed");
    } else if (mode > 3) {
        // An unknown mode is listed with the properties in the failure shape.
        retCode = 255;
        json::Object row;
        formOpStat(ctrlID, 255, "BackPlaneState", "", row);
        arrSuccess.Insert(row);
    } else {
        shown("BackPlaneState", modes[mode]);
    }
    // Read regardless of how the first row turned out, so one failure does not hide the other
    // property. `retCode` then holds the status of this second read.
    U8 expose = 0;
    rc = adpP->getExposeEnclDevicesState(&expose);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("Expose Backplane", rc, "getExposeEnclDevicesState failed");
    else
        shown("Expose Backplane", expose == 1 ? "ON" : "OFF");
}

int SwCtPrCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwCtPrCp::process");
    controller = cpControllerPtr->getController();
    ctrlID = controller->getControllerId()->getDisplayId();

    // Clears the structure first, so that fields the command does not fill read as zero and their
    // support bits count as not set.
    std::memset(&tzCtrlInfo, 0, sizeof tzCtrlInfo);
    // The command is sent with an all-zero mailbox. It has to run before any property is shown,
    // because the Cap::Bit tests look at the structure it fills.
    const U8 mbox[12] = {0};
    int code = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mbox, reinterpret_cast<U8 *>(&tzCtrlInfo),
                                         static_cast<U32>(sizeof tzCtrlInfo));
    if (code != 0) {
        handleOuput(code, "Failed to get information from controller");
        return code;
    }
    raidManager = RaidManager::getInstance(controller);
    // A missing manager is turned into -1 here, so the test below covers both it and a failed
    // adapter lookup.
    code = raidManager != nullptr ? raidManager->getAdapter(&adpP) : -1;
    if (code != 0 || adpP == nullptr) {
        // A lookup that reports success but leaves a null adapter would otherwise return 0, and
        // the caller would take the command as done.
        code = code != 0 ? code : -1;
        handleOuput(code, "Failed to Communicate with the Controller");
        return code;
    }

    // The cast gives null both for a null argument and for an object of another type, so one test
    // rejects either before the attribute list is used.
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr) {
        handleOuput(-1, "Un-supported command");
        return -1;
    }
    KeyValueAdapter keyValues(*cmd->getAttributeList());
    // Becomes the end index of the property loop once the run options are subtracted, with
    // `objCnt` as its start. With one controller entry, two properties and one log option the
    // count is 4, the end becomes 3 and the loop visits indexes 1 and 2. This relies on the
    // controller entries standing first and the options last.
    int attrCount = static_cast<int>(keyValues.count());
    int objCnt = static_cast<int>(keyValues.count(TOKEN_OBJ_CONTROLLER));
    int oem = 0;
    code = adpP->getOem(&oem);
    if (code != 0) {
        handleOuput(code, "getOem failed");
        return code;
    }
    oemId = oem;
    cpCtrl = cpControllerPtr;
    // Points at a local object, so the handlers may use it only while process is running; it must
    // not be kept for later.
    attrs = &keyValues;
    for (U16 option : {static_cast<U16>(TOKEN_LOG_FILE), static_cast<U16>(TOKEN_TZONLY), static_cast<U16>(TOKEN_NOLOG)})
        if (keyValues.count(option) > 0)
            --attrCount;

    // Nothing but controller entries is left, so no property was named and the summary is shown
    // instead.
    if (attrCount == objCnt)
        return showSummary(cpControllerPtr, keyValues);

    for (int counter = objCnt; counter < attrCount; ++counter) {
        // Only the text the last property leaves becomes the description.
        tmpBuf.clear();
        KeyValue *kv = keyValues.get(static_cast<U32>(counter));
        // A missing entry becomes token 0 instead of being dereferenced.
        U16 subtokenid = kv != nullptr ? kv->getKey() : 0;
        DEBUG_LOG(4, "SwCtPrCp::process subtokenid=%d", subtokenid);
        // Kept out of showProperty because it can end the whole command. In that case its answer
        // is returned at once, and the final steps below, which file the collected rows, do not
        // run.
        if (subtokenid == TOKEN_LINK_INFO) {
            int answer = 0;
            if (!showLinkConfig(cpControllerPtr, answer))
                return answer; // the command has ended; nothing more shows
            continue;
        }
        if (!showProperty(subtokenid))
            handleOuput(-1, "Un-supported command");
    }

    // Filed only when there are errors, so a fully successful command does not overwrite `arrStat`
    // with an empty array.
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty())
        objObj["Controller Properties"] = arrSuccess;
    if (printlegends && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    // The output gets 1 if any property was refused or failed, and 0 otherwise. The return value
    // is separate: it is whatever `retCode` was last set to, so it reflects the latest read rather
    // than the whole list.
    handleOuput(partialErr ? 1 : 0, tmpBuf);
    return retCode;
}
