// Controller reads of the property views: BIOS settings, drive-failure event
// options, performance-tuning values, the auto-configuration parameters and
// the IOV information.
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
const unsigned kPerfModes = 4;
const U32 kAutoCfgSupportQuery = 3;
} // namespace

int AdapterDataZfi::getbiosABS(U8 *on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getbiosABS");
    int st = getBIOSData();
    if (st == 0)
        *on = tzBiosDataPtr_->autoSelectBootLd != 0 ? 1 : 0;
    return st;
}

int AdapterDataZfi::getBIOSBootMode(U8 *mode) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBIOSBootMode");
    int st = getBIOSData();
    if (st == 0)
        *mode = tzBiosDataPtr_->continueOnError;
    return st;
}

int AdapterDataZfi::getbiosDeviceExposure(U8 *exposure) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getbiosDeviceExposure");
    int st = getBIOSData();
    if (st == 0)
        *exposure = tzBiosDataPtr_->deviceExposure;
    return st;
}

// Bits 0-1 detection type, bit 2 corrective action, bits 4-5 error threshold.
int AdapterDataZfi::getPDDgdDetectionType(U8 *type) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPDDgdDetectionType");
    int st = getTzCtlrProp();
    if (st == 0)
        *type = tzCtrlPropPtr_->pdDegradedMediaOptions & 0x03;
    return st;
}

int AdapterDataZfi::getPDDgdCorrectiveAction(U8 *action) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPDDgdCorrectiveAction");
    int st = getTzCtlrProp();
    if (st == 0)
        *action = (tzCtrlPropPtr_->pdDegradedMediaOptions >> 2) & 0x01;
    return st;
}

int AdapterDataZfi::getPDDgdErrorThreshold(U8 *threshold) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPDDgdErrorThreshold");
    int st = getTzCtlrProp();
    if (st == 0)
        *threshold = (tzCtrlPropPtr_->pdDegradedMediaOptions >> 4) & 0x03;
    return st;
}

// The two bytes of one mode's entry in the properties of the controller
// information; a mode beyond the entries is refused.
int AdapterDataZfi::getPerfTunerValue(U8 mode, U8 *maxFlushLines, U8 *second) {
    capEntry("getPerfTunerValue");
    if (mode >= kPerfModes)
        return -1;
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *maxFlushLines = tzCtrlInfoPtr_->properties.perfTunerValues[mode][0];
    *second = tzCtrlInfoPtr_->properties.perfTunerValues[mode][1];
    capExit("getPerfTunerValue", 0);
    return 0;
}

int AdapterDataZfi::getAutoConfigParam(TZ_AUTO_CFG_PARAMETER *param, bool support, U8 target, bool flag) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getAutoConfigParam");
    if (param == nullptr)
        return -1;
    std::memset(param, 0, sizeof *param);
    DCMD_MBOX m = zfi::mboxW0(support ? kAutoCfgSupportQuery : 0);
    m.b[4] = target;
    m.b[5] = flag ? 1 : 0;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_AUTOCFG, m, param, sizeof *param);
}

int AdapterDataZfi::getIOVPrivateInfo(TZ_CTRL_IOV_PRIVATE_INFO *info) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getIOVPrivateInfo");
    if (info == nullptr)
        return -1;
    std::memset(info, 0, sizeof *info);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_IOV_PRIVATE_INFO_GET, zfi::mbox(), info, sizeof *info);
}

int AdapterDataZfi::getProfileData(U8 *buffer, U16 length) {
    if (buffer == nullptr)
        return -1;
    if (length == 0)
        length = sizeof(TZ_CTRL_PROFILE_LIST);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROFILE_LIST_GET, zfi::mbox(), buffer, length, length);
}

int AdapterDataZfi::setPersonality(U16 personality, U16 profileId) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setPersonality");
    DCMD_MBOX m = zfi::mbox();
    m.s[0] = personality;
    m.s[1] = profileId;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PERSONALITY_SET, m, nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setPersonality");
    return st;
}

// Mailbox word 0: 2 applies the record once, now; 1 keeps it.
int AdapterDataZfi::setAutoConfigParam(TZ_AUTO_CFG_PARAMETER *param, bool immediate) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setAutoConfigParam");
    if (param == nullptr)
        return -1;
    TZ_AUTO_CFG_PARAMETER copy = *param;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_AUTOCFG, zfi::mboxW0(immediate ? 2 : 1), &copy, sizeof copy);
}

// Out-of-band method record: payload size, packet size, transport.
int AdapterDataZfi::getOOBInfo(U8 *mode, U16 *maxPayloadSize, U16 *maxPacketSize, bool defaults) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getOOBInfo");
    U8 rec[8] = {0};
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_OOB_METHOD_GET, zfi::mboxB0(defaults ? 1 : 0), rec, sizeof rec);
    if (st != 0)
        return st;
    *maxPayloadSize = static_cast<U16>(rec[0] | (rec[1] << 8));
    *maxPacketSize = static_cast<U16>(rec[2] | (rec[3] << 8));
    *mode = rec[4];
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getOOBInfo retCode = %d", st);
    return 0;
}

int AdapterDataZfi::setOOBInfo(U8 mode, U16 maxPayloadSize, U16 maxPacketSize) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setOOBInfo");
    U8 rec[8] = {static_cast<U8>(maxPayloadSize), static_cast<U8>(maxPayloadSize >> 8), static_cast<U8>(maxPacketSize),
                 static_cast<U8>(maxPacketSize >> 8), mode};
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_OOB_METHOD_SET, zfi::mbox(), rec, sizeof rec);
}
