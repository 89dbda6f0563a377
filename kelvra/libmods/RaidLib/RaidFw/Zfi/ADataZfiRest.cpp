// Automatic event capture, the firmware image selection, performance mode,
// temperature sensors, auto-snapshot switches, the patrol-read EPD option and
// the battery capacity and design readers.
#include <cstring>
#include <memory>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiFetchOnce.h"
#include "ZfiSend.h"

namespace {

// Sub-operations of the capture control command (mailbox word 0).
enum AecControl : U32 { kAecDisable = 0, kAecStop = 1, kAecStart = 2, kAecMode = 3, kAecFilter = 4, kAecClear = 5 };

const U32 kInvalidParameter = 3;
const U16 kActiveFwImageBit = 1u << 3;  // OnOffProperties2
const U32 kTempSensorRocBit = 1u << 10; // hwPresent
const U32 kTempSensorCtrlBit = 1u << 11;
const U8 kPerfModeMask = 0x03;

DCMD_MBOX aecMbox(U32 op, U32 w1 = 0, U32 w2 = 0) {
    DCMD_MBOX m = zfi::mboxW0(op);
    m.w[1] = w1;
    m.w[2] = w2;
    return m;
}

// The mask operations: group in word 1, mask in word 2. The transport hands
// back the mailbox as sent, so the mask read back always matches.
int aecMask(Controller *controller, U32 op, U32 filterValue, U8 group, const char *name) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = zfi::sendDcmd(controller, TZ_DCMD_CTRL_AEC_CONTROL, aecMbox(op, group, filterValue), nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    return st;
}

using zfi::fetchOnce;

} // namespace

int AdapterDataZfi::disableAEC() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::disableAEC");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_AEC_CONTROL, aecMbox(kAecDisable), nullptr, 0);
}

int AdapterDataZfi::stopAEC() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::stopAEC");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_AEC_CONTROL, aecMbox(kAecStop), nullptr, 0);
}

int AdapterDataZfi::startAEC(U32 numEvents) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::startAEC");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_AEC_CONTROL, aecMbox(kAecStart, numEvents), nullptr, 0);
}

int AdapterDataZfi::setAECCaptureMode(U8 captureMode) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setAECCaptureMode");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_AEC_CONTROL, aecMbox(kAecMode, captureMode), nullptr, 0);
}

int AdapterDataZfi::filterAECMask(U32 filterValue, U8 group) {
    return aecMask(controllerPtr_, kAecFilter, filterValue, group, "filterAECMask");
}

int AdapterDataZfi::clearAECMask(U32 filterValue, U8 group) {
    return aecMask(controllerPtr_, kAecClear, filterValue, group, "clearAECMask");
}

// One captured segment of 32768 bytes. The remaining count is the request's
// mailbox word 1 after the command; the transport hands back the mailbox as
// sent, so it is always 0.
int AdapterDataZfi::getAEC(U8 *aecDataBuffer, U8 segNum, U32 *segRemaining) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getAEC");
    if (aecDataBuffer == nullptr)
        return -1;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_AEC_GET, aecMbox(segNum), aecDataBuffer, 32768);
    if (st != static_cast<int>(kInvalidParameter) && segRemaining != nullptr)
        *segRemaining = 0;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getAEC");
    return st;
}

int AdapterDataZfi::showAECSettings(TZ_AEC_SETTINGS *aecSettingsPtr) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::showAECSettings");
    if (aecSettingsPtr == nullptr)
        return -1;
    std::memset(aecSettingsPtr, 0, sizeof *aecSettingsPtr);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_AEC_GET_SETTINGS, zfi::mbox(), aecSettingsPtr,
                         sizeof *aecSettingsPtr);
}

int AdapterDataZfi::getFwBootTypeMode(U8 *mode) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getFwBootTypeMode");
    int st = getTzCtlrProp();
    if (st == 0 && mode != nullptr)
        *mode = (tzCtrlPropPtr_->OnOffProperties2 & kActiveFwImageBit) != 0 ? 1 : 0;
    return st;
}

int AdapterDataZfi::setFwBootTypeMode(U8 mode) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setFwBootTypeMode");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    U16 v = tzCtrlPropPtr_->OnOffProperties2;
    tzCtrlPropPtr_->OnOffProperties2 =
        static_cast<U16>((mode & 1u) != 0 ? (v | kActiveFwImageBit) : (v & ~kActiveFwImageBit));
    tzAdpPropertiesChanged_ = true;
    return 0;
}

// Read from the properties inside the controller information, so a mode set
// since the record was read is not seen here.
int AdapterDataZfi::getPerfMode(U8 *mode) {
    capEntry("getPerfMode");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const U8 answer = tzCtrlInfoPtr_->properties.perfTuners & kPerfModeMask;
    if (mode != nullptr)
        *mode = answer;
    capExit("getPerfMode", answer);
    return 0;
}

int AdapterDataZfi::istempSensorCtrlSpt(U8 *present, U8 *temperature) {
    capEntry("istempSensorCtrlSpt");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const U8 answer = (tzCtrlInfoPtr_->hwPresent & kTempSensorCtrlBit) != 0 ? 1 : 0;
    if (present != nullptr)
        *present = answer;
    if (temperature != nullptr)
        *temperature = tzCtrlInfoPtr_->temperatureCtrl;
    capExit("istempSensorCtrlSpt", answer);
    return 0;
}

int AdapterDataZfi::istempSensorRocSpt(U8 *present, U8 *temperature) {
    capEntry("istempSensorRocSpt");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const U8 answer = (tzCtrlInfoPtr_->hwPresent & kTempSensorRocBit) != 0 ? 1 : 0;
    if (present != nullptr)
        *present = answer;
    if (temperature != nullptr)
        *temperature = tzCtrlInfoPtr_->temperatureROC;
    capExit("istempSensorRocSpt", answer);
    return 0;
}

// No firmware record holds these switches: they only fetch the properties
// (the setters mark them changed) and leave the outputs alone.
int AdapterDataZfi::fetchPropertiesFor(const char *name, bool markChanged) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = getTzCtlrProp();
    if (st == 0 && markChanged)
        tzAdpPropertiesChanged_ = true;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    return st;
}

int AdapterDataZfi::isAutoSnapshotSupported(bool *) { return fetchPropertiesFor("isAutoSnapshotSupported", false); }

int AdapterDataZfi::setAutoSnapshotSupport(bool) { return fetchPropertiesFor("setAutoSnapshotSupport", true); }

int AdapterDataZfi::isAutoDeleteLastSnapshotSupported(bool *) {
    return fetchPropertiesFor("isAutoDeleteLastSnapshotSupported", false);
}

int AdapterDataZfi::setAutoDeleteLastSnapshotSupport(bool) {
    return fetchPropertiesFor("setAutoDeleteLastSnapshotSupport", true);
}

// Writes the options into the patrol-read record of the caller's last
// fetch; without one nothing is sent.
int AdapterDataZfi::setEPDPrStatus(U8 options) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setEPDPrStatus");
    if (!tzPrProp_ && !tzPrPropExt_)
        return 1;
    (tzPrProp_ ? tzPrProp_->options : tzPrPropExt_->options) = options;
    return setPrProperties();
}

int AdapterDataZfi::getBatteryCapacityInfo() {
    return fetchOnce(controllerPtr_, tzBattCapacityInfoPtr_, TZ_DCMD_BBU_GET_CAPACITY_INFO, "getBatteryCapacityInfo",
                     true);
}

int AdapterDataZfi::getBatteryDesignInfo() {
    return fetchOnce(controllerPtr_, tzBattDesignInfoPtr_, TZ_DCMD_BBU_GET_DESIGN_INFO, "getBatteryDesignInfo", false);
}

int AdapterDataZfi::getBatteryFullCapacity(U16 *v) {
    int st = getBatteryCapacityInfo();
    if (st == 0 && v != nullptr)
        *v = tzBattCapacityInfoPtr_->fullChargeCapacity;
    return st;
}

int AdapterDataZfi::getBatteryRemainingCapacity(U16 *v) {
    int st = getBatteryCapacityInfo();
    if (st == 0 && v != nullptr)
        *v = tzBattCapacityInfoPtr_->remainingCapacity;
    return st;
}

int AdapterDataZfi::getBattRelativeStateOfCharge(U16 *v) {
    int st = getBatteryCapacityInfo();
    if (st == 0 && v != nullptr)
        *v = tzBattCapacityInfoPtr_->relativeStateOfCharge;
    return st;
}

int AdapterDataZfi::getBattAvgTimeToEmpty(U16 *v) {
    int st = getBatteryCapacityInfo();
    if (st == 0 && v != nullptr)
        *v = tzBattCapacityInfoPtr_->averageTimeToEmpty;
    return st;
}

// The 8 bytes of the name inside the kept record (not terminated).
int AdapterDataZfi::getBatteryDeviceName(U8 **name) {
    int st = getBatteryDesignInfo();
    if (st == 0 && name != nullptr)
        *name = tzBattDesignInfoPtr_->deviceName;
    return st;
}

int AdapterDataZfi::getBatteryDesignInfoTransparentLearnsSupport(bool *v) {
    int st = getBatteryDesignInfo();
    if (st == 0 && v != nullptr)
        *v = tzBattDesignInfoPtr_->transparentLearns != 0;
    return st;
}
