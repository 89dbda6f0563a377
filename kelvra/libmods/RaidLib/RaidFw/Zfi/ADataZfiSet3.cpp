// Controller settings of the set-property command: staged fields of the held
// properties, BIOS-data fields, and the requests that go out at once
// (firmware debug, maintenance mode, personality).
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
// The mode takes the low two bits of perfTuners, so it ranges from 0 to 3, the same range
// setPerfTunerValue accepts as a row index.
const U8 kPerfModeMask = 0x03;
// Three fields of one byte that do not overlap: bits 0-1, bit 2 and bits 4-5. stageDegradedMedia
// depends on that to replace one and keep the other two.
const U8 kDetectionMask = 0x03, kCorrectiveBit = 0x04, kThresholdMask = 0x30;
// The first bit has the opposite sense of the other two: set, it turns copy-back off, while the
// SMART bits turn their feature on.
const U32 kCopyBackDisabled = 1u << 0, kSmartHdd = 1u << 1, kSmartSsd = 1u << 5;
} // namespace

int AdapterDataZfi::setPerfMode(U8 mode) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setPerfMode");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    // A mode above 3 is cut to its low two bits, not refused. With perfTuners 0xA5 and mode 2 the
    // result is 0xA4 | 2 = 0xA6.
    tzCtrlPropPtr_->perfTuners =
        static_cast<U8>((tzCtrlPropPtr_->perfTuners & ~kPerfModeMask) | (mode & kPerfModeMask));
    // Nothing is sent here; the flag records that the held properties differ from what was read.
    tzAdpPropertiesChanged_ = true;
    return 0;
}

int AdapterDataZfi::setPerfTunerValue(U8 mode, U8 maxFlushLines, U8 second) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setPerfTunerValue");
    // The mode indexes perfTunerValues, so it is checked before use, and ahead of the fetch so
    // that a bad one costs no request.
    if (mode >= 4)
        return -1;
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    tzCtrlPropPtr_->perfTunerValues[mode][0] = maxFlushLines;
    tzCtrlPropPtr_->perfTunerValues[mode][1] = second;
    tzAdpPropertiesChanged_ = true;
    return 0;
}

// The degraded-media options share one byte: each setter keeps the others.
int AdapterDataZfi::stageDegradedMedia(U8 mask, U8 bits) {
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    U8 &b = tzCtrlPropPtr_->pdDegradedMediaOptions;
    // With b = 0x35, mask 0x30 and bits 0x20, the old threshold is cleared to leave 0x05 and the
    // result is 0x25.
    b = static_cast<U8>((b & ~mask) | (bits & mask));
    tzAdpPropertiesChanged_ = true;
    return 0;
}

int AdapterDataZfi::setPDDgdDetectionType(U8 v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setPDDgdDetectionType");
    return stageDegradedMedia(kDetectionMask, v);
}

int AdapterDataZfi::setPDDgdCorrectiveAction(U8 v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setPDDgdCorrectiveAction");
    // Only the lowest bit of v counts: 1 becomes 0x04 and 2 becomes 0.
    return stageDegradedMedia(kCorrectiveBit, static_cast<U8>((v & 1) << 2));
}

int AdapterDataZfi::setPDDgdErrorThreshold(U8 v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setPDDgdErrorThreshold");
    // The value is cut to two bits before the shift: 3 gives 0x30, 5 gives 0x10.
    return stageDegradedMedia(kThresholdMask, static_cast<U8>((v & 3) << 4));
}

int AdapterDataZfi::setAllCopyback(U32 *on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setAllCopyback");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    // Clearing all three bits first makes the outcome depend on *on alone: from 0x23, a nonzero
    // value gives 0x22 and zero gives 0x01.
    U32 w = tzCtrlPropPtr_->OnOffProperties & ~(kCopyBackDisabled | kSmartHdd | kSmartSsd);
    w |= *on != 0 ? (kSmartHdd | kSmartSsd) : kCopyBackDisabled;
    tzCtrlPropPtr_->OnOffProperties = w;
    tzAdpPropertiesChanged_ = true;
    return 0;
}

// BIOS-data fields: each reads the record when it is not held and marks it
// changed; endBIOSDataUpdate sends it.
#define KV_BIOS_SET(N, F, EXPR)                                                                                        \
    int AdapterDataZfi::N(U8 value) {                                                                                  \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #N);                                                                  \
        int st = getBIOSData();                                                                                        \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        tzBiosDataPtr_->F = static_cast<U8>(EXPR);                                                                     \
        tzBIOSDataChanged_ = true;                                                                                     \
        return 0;                                                                                                      \
    }
// Four of these setters write continueOnError, so the last one called decides:
// setbiosHCOEStatus(2) stores 2, and a following setbiosSOEStatus(1) replaces it with 0.
// setbiosABS stores the inverse of its argument.
KV_BIOS_SET(setBIOSBootMode, continueOnError, value)
KV_BIOS_SET(setbiosABS, autoSelectBootLd, value == 0 ? 1 : 0)
KV_BIOS_SET(setbiosDeviceExposure, deviceExposure, value)
KV_BIOS_SET(setbiosSOEStatus, continueOnError, value == 1 ? 0 : 1)
KV_BIOS_SET(setbiosHCOEStatus, continueOnError, value == 2 ? 2 : 0)
KV_BIOS_SET(setbiosHSMStatus, continueOnError, value == 3 ? 3 : 0)
#undef KV_BIOS_SET

int AdapterDataZfi::setFirmwareDebug(U16 type, U8 option, U64 level) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setFirmwareDebug");
    TZ_DEBUG_INPUTS in;
    // Zeroed as a whole so that the argument slots beyond the first go out as zeros, matching
    // argCount = 1.
    std::memset(&in, 0, sizeof in);
    in.debugVar = type;
    in.debugOpcode = option;
    in.argCount = 1;
    in.debugArgs[0] = level;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SET_DEBUG_ATTRIBUTES, zfi::mbox(), &in, sizeof in);
}

int AdapterDataZfi::setMaintenanceMode(U8 mode) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setMaintenanceMode");
    // The mode travels in the mailbox, so there is no data buffer, and the request goes out now
    // instead of being staged.
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MAINTENANCE_MODE_SET, zfi::mboxB0(mode), nullptr, 0);
}

// The profile-less form (the two-argument one is in ADataZfiProps3.cpp).
int AdapterDataZfi::setPersonality(U16 personality) { return setPersonality(personality, 0); }
