// Security, limit, configuration and mode queries of the controller back end
// that answer from the held records or from one firmware command.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "ByteReader.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

template <class L>
int fixedList(L **out, U8 first, U8 second) {
    L *l = new L(4);
    l->add(first);
    l->add(second);
    *out = l;
    return 0;
}

} // namespace

// ---- drive-encryption keys ----

int AdapterDataZfi::isSecurityOnJBODSupported(U32 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isSecurityOnJBODSupported");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *v = (tzCtrlInfoPtr_->adapterOperations3 >> 18) & 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isSecurityOnJBODSupported retCode = %d", st);
    return 0;
}

U32 AdapterDataZfi::isSecurityKeyMismatch(U32 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isSecurityKeyMismatch");
    int st = getCtlrInfo();
    if (st != 0)
        return static_cast<U32>(st);
    *v = (tzCtrlInfoPtr_->cluster >> 8) & 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isSecurityKeyMismatch");
    return 0;
}

int AdapterDataZfi::getbiosEKMStatus(U8 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getbiosEKMStatus");
    int st = getBIOSData();
    if (st != 0)
        return st;
    *v = tzBiosDataPtr_->EKMStatus;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getbiosEKMStatus");
    return 0;
}

bool AdapterDataZfi::isVolatileKeySupported() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isVolatileKeySupported ");
    if (getCtlrInfo() != 0)
        return false;
    return (tzCtrlInfoPtr_->adapterOperations6 >> 12) & 1;
}

bool AdapterDataZfi::isEncryptAlgorithmAES() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isEncryptAlgorithmAES");
    bool aes = getCtlrInfo() == 0 && ((tzCtrlInfoPtr_->adapterOperations4 >> 2) & 1);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isEncryptAlgorithmAES");
    return aes;
}

bool AdapterDataZfi::isEncryptedMfcSupported() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isEncryptedMfcSupported");
    if (getCtlrInfo() != 0)
        return false;
    bool v = (tzCtrlInfoPtr_->adapterOperations4 >> 3) & 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isEncryptedMfcSupported");
    return v;
}

// A controller that cannot be asked counts as provisioning certificates.
bool AdapterDataZfi::isCtrlInCertProvMode() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isCtrlInCertProvMode");
    if (getCtlrInfo() != 0)
        return true;
    int certProv = (tzCtrlInfoPtr_->adapterStatus2 >> 1) & 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isCtrlInCertProvMode certProv=%d", certProv);
    return certProv != 0;
}

// The four per-drive key settings hold no field of their own: they only
// make sure the properties are held.
int AdapterDataZfi::propsOnly(const char *name) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = getTzCtlrProp();
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s retCode = %d", name, st);
    return st;
}

int AdapterDataZfi::getSecurityKeyPerPD(U32 *) { return propsOnly("getSecurityKeyPerPD"); }
int AdapterDataZfi::setSecurityKeyPerPD(U32 *) { return propsOnly("setSecurityKeyPerPD"); }
int AdapterDataZfi::getSecureAllPDs(U32 *) { return propsOnly("getSecureAllPDs"); }
int AdapterDataZfi::setSecureAllPDs(U32 *) { return propsOnly("setSecureAllPDs"); }

// ---- virtual-drive limits ----

int AdapterDataZfi::getValidWrPolicyLst(WrPolicyList **out) { return fixedList(out, 1, 0); }
int AdapterDataZfi::getValidRdPolicyLst(RdPolicyList **out) { return fixedList(out, 2, 0); }
int AdapterDataZfi::getValidCachePolicy(CachePolicyList **out) { return fixedList(out, 1, 0); }

int AdapterDataZfi::isDskCachePlChnglb(bool *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isDskCachePlChnglb");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *v = (tzCtrlInfoPtr_->ldOperations >> 4) & 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isDskCachePlChnglb retCode = %d", st);
    return 0;
}

int AdapterDataZfi::getPartitionsInDDF(U8 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPartitionsInDDF");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO *i = tzCtrlInfoPtr_.get();
    *v = i->partitionsInDDF ? i->partitionsInDDF : i->maxLdsPerArray;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getPartitionsInDDF");
    return 0;
}

int AdapterDataZfi::getDiskCertificationPolicy(U8 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getDiskCertificationPolicy");
    int st = getMFCdata();
    if (st != 0)
        return st;
    *v = tzMFCDefPtr_->allowUnCertifiedHDDs;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getDiskCertificationPolicy");
    return 0;
}

bool AdapterDataZfi::getSupportedRaidLevelsForBV(U8 level) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSupportedRaidLevelsForBV");
    if (getCtlrInfo() != 0)
        return false;
    const U32 r = tzCtrlInfoPtr_->raidLevels;
    auto bit = [r](unsigned n) { return ((r >> n) & 1) != 0; };
    switch (level) {
    case 0:
        return bit(0) && !bit(12);
    case 1:
        return bit(1) && bit(13);
    case 5:
        return bit(2) && bit(14);
    case 35:
        return bit(3) && bit(15);
    default:
        return false;
    }
}

// The caller's record names its drives; the controller fills in the spans.
int AdapterDataZfi::getLDSpanList(TZ_CONFIG_SPAN **span) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getLDSpanList");
    if (!span || !*span || (*span)->size < sizeof(TZ_CONFIG_SPAN))
        return -1;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_SPAN_LIST, zfi::mbox(), *span, (*span)->size, (*span)->size);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getLDSpanList");
    return st;
}

// ---- configuration changes ----

int AdapterDataZfi::getConfigAllowedOps() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getConfigAllowedOps");
    std::memset(&tzCfgAllowedOps_, 0, sizeof tzCfgAllowedOps_);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_GET_ALLOWED_OPS, zfi::mbox(), &tzCfgAllowedOps_,
                           sizeof tzCfgAllowedOps_);
    if (st != 0)
        std::memset(&tzCfgAllowedOps_, 0, sizeof tzCfgAllowedOps_);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getConfigAllowedOps  retCode = %d", st);
    return st;
}

int AdapterDataZfi::doesFWSupportCfgValidation(bool *v) { return doesFWSupportAllowedOpValdation(v); }

int AdapterDataZfi::configAllowed(bool clear, bool *v) {
    bool validates = false;
    int st = doesFWSupportCfgValidation(&validates);
    if (st != 0)
        return st;
    if (!validates) {
        *v = true;
        return 0;
    }
    if ((st = getConfigAllowedOps()) != 0)
        return st;
    *v = clear ? tzCfgAllowedOps_.clearConfig : tzCfgAllowedOps_.addConfig;
    return 0;
}

int AdapterDataZfi::isClearConfigAllowed(bool *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isClearConfigAllowed");
    int st = configAllowed(true, v);
    if (st == 0)
        DEBUG_LOG(3, "Exiting AdapterDataZfi::isClearConfigAllowed retCode = %d", st);
    return st;
}

int AdapterDataZfi::isAddConfigAllowed(bool *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isAddConfigAllowed");
    int st = configAllowed(false, v);
    if (st == 0)
        DEBUG_LOG(3, "Exiting AdapterDataZfi::isAddConfigAllowed");
    return st;
}

// 1 when a virtual drive's target id is above 63, or when the list cannot
// be read.
bool AdapterDataZfi::isCtrlhas64VDLimit() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isCtrlhas64VDLimit");
    DCMD_MBOX m = zfi::mbox();
    m.b[2] = 1;
    TZ_LD_TARGETID_LIST head;
    std::memset(&head, 0, sizeof head);
    if (zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_LIST_QUERY, m, &head, sizeof head) != 0)
        return true;
    const size_t size = head.size < sizeof head ? sizeof head : head.size;
    std::vector<U8> buf(size, 0);
    if (zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_LIST_QUERY, m, buf.data(), buf.size(), static_cast<U32>(size)) != 0)
        return true;
    ByteReader r(buf.data(), buf.size());
    const size_t first = offsetof(TZ_LD_TARGETID_LIST, targetId);
    const U32 count = r.le32(offsetof(TZ_LD_TARGETID_LIST, count));
    bool over = false;
    for (U32 k = 0; k < count && first + k < buf.size() && !over; ++k)
        over = buf[first + k] > 63;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isCtrlhas64VDLimit retValue = %d", over ? 1 : 0);
    return over;
}

// ---- manufacturing serial, personality and high availability ----

int AdapterDataZfi::getCtrlManfactureSno(std::string **name, U8 deviceId) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getCtrlManfactureSno");
    TZ_MFC_MFG rec;
    std::memset(&rec, 0, sizeof rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_MFG_GET, zfi::mboxB0(deviceId), &rec, sizeof rec);
    if (name)
        *name = st == 0 ? new std::string(ByteReader(&rec, sizeof rec).text(offsetof(TZ_MFC_MFG, sn), 16)) : nullptr;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getCtrlManfactureSno");
    return st;
}

bool AdapterDataZfi::personalityBit(U8 mask, const char *name) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    TZ_CTRL_PERSONALITY_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PERSONALITY_GET, zfi::mbox(), &info, sizeof info);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    return st == 0 && (info.personalityBitmap & mask) != 0;
}

bool AdapterDataZfi::isSDSsupported() { return personalityBit(4, "isSDSsupported"); }
bool AdapterDataZfi::isJBODPersonalitysupported() { return personalityBit(8, "isJBODPersonalitysupported"); }

int AdapterDataZfi::getControllerHA(U8 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getControllerHA");
    U8 mode = 0;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CONTROL_HA_MODE_GET, zfi::mbox(), &mode, sizeof mode);
    if (v)
        *v = mode;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getControllerHA retCode = %d", st);
    return st;
}

int AdapterDataZfi::setControllerHA(U8 v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setControllerHA");
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CONTROL_HA_MODE_SET, zfi::mboxB0(v), nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setControllerHA retCode = %d", st);
    return st;
}

// ---- battery ----

int AdapterDataZfi::batteryStatus(const char *name, const TZ_BBU_STATUS **out) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = getBatteryInfo();
    if (st == 0) {
        *out = tzBatteryInfoPtr_.get();
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    }
    return st;
}

int AdapterDataZfi::getBatterySubType(U8 *v) {
    const TZ_BBU_STATUS *s = nullptr;
    int st = batteryStatus("getBatterySubType", &s);
    if (st == 0)
        *v = s->subType;
    return st;
}

int AdapterDataZfi::isBBUTransparentLearnSet(bool *v) {
    const TZ_BBU_STATUS *s = nullptr;
    int st = batteryStatus("isBBUTransparentLearnSet", &s);
    if (st == 0)
        *v = s->fwStatus.tzBbuFwStatus.transparentLearn;
    return st;
}

int AdapterDataZfi::isI2cErrorsDetected(bool *v) {
    const TZ_BBU_STATUS *s = nullptr;
    int st = batteryStatus("isI2cErrorsDetected", &s);
    if (st == 0)
        *v = s->fwStatus.tzBbuFwStatus.i2cErrorsDetected;
    return st;
}

// False also when the status cannot be read; the read's result is returned.
int AdapterDataZfi::isTindraPresent(bool *v) {
    const TZ_BBU_STATUS *s = nullptr;
    int st = batteryStatus("isTindraPresent", &s);
    *v = st == 0 && !s->fwStatus.tzBbuFwStatus.packMissing;
    return st;
}

// The held status of a controller with the battery hardware; `*out` stays
// null, with 0, on a board without it.
int AdapterDataZfi::fittedBatteryStatus(const char *name, const TZ_BBU_STATUS **out) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    *out = nullptr;
    int st = getCtlrInfo();
    if (st != 0 || (tzCtrlInfoPtr_->hwPresent & 1u) == 0)
        return st;
    if ((st = getBatteryInfo()) == 0) {
        *out = tzBatteryInfoPtr_.get();
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    }
    return st;
}

int AdapterDataZfi::getBatteryTemperature(U8 *v) {
    const TZ_BBU_STATUS *s = nullptr;
    int st = fittedBatteryStatus("getBatteryTemperature", &s);
    if (s)
        *v = static_cast<U8>(s->temperature);
    return st;
}

int AdapterDataZfi::getBatteryTemperatureStatus(int *v) {
    const TZ_BBU_STATUS *s = nullptr;
    int st = fittedBatteryStatus("getBatteryTemperatureStatus", &s);
    if (s)
        *v = s->fwStatus.tzBbuFwStatus.temperatureHigh ? 1 : 0;
    return st;
}

int AdapterDataZfi::getBatteryAutoLearnMode(U8 *v) {
    int st = getBBUProperties();
    if (st == 0)
        *v = tzBBUPropPtr_->autoLearnMode;
    return st;
}

int AdapterDataZfi::getBatteryAutoLearnPeriod(U32 *v) {
    int st = getBBUProperties();
    if (st == 0)
        *v = tzBBUPropPtr_->autoLearnPeriod;
    return st;
}

int AdapterDataZfi::getBatteryNextLearnTime(U32 *v) {
    int st = getBBUProperties();
    if (st == 0)
        *v = tzBBUPropPtr_->nextLearnTime;
    return st;
}

// Written at once; the held copy keeps the new mode even when the write fails.
int AdapterDataZfi::setBatteryAutoLearnMode(U8 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setBatteryAutoLearnMode");
    int st = getBBUProperties();
    if (st != 0)
        return st;
    tzBBUPropPtr_->autoLearnMode = *v;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_BBU_PROPERTIES_SET, zfi::mbox(), tzBBUPropPtr_.get(),
                         sizeof *tzBBUPropPtr_);
}

int AdapterDataZfi::startManualLearnCycle() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::startManualLearnCycle");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_BBU_LEARN, zfi::mbox(), nullptr, 0);
}

// ---- properties, BIOS data and manufacturing defaults ----

namespace {
const size_t kSnapSpaceAt = 36; // one byte, shared by the snapshot and view spaces
const int kInvalidDcmd = 2;
} // namespace

int AdapterDataZfi::biosMode(const char *name, U8 *v, U8 (*answer)(U8)) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = getBIOSData();
    if (st != 0)
        return st;
    *v = answer(tzBiosDataPtr_->continueOnError);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    return 0;
}

int AdapterDataZfi::getbiosSOEStatus(U8 *v) {
    return biosMode("getbiosSOEStatus", v, [](U8 m) -> U8 { return m == 1 ? 1 : 0; });
}
int AdapterDataZfi::getbiosBEStatus(U8 *v) {
    return biosMode("getbiosBEStatus", v, [](U8 m) -> U8 { return m != 0 ? 1 : 0; });
}
int AdapterDataZfi::getbiosHCOEStatus(U8 *v) {
    return biosMode("getbiosHCOEStatus", v, [](U8 m) -> U8 { return m == 2 ? 2 : 0; });
}
int AdapterDataZfi::getbiosHSMStatus(U8 *v) {
    return biosMode("getbiosHSMStatus", v, [](U8 m) -> U8 { return m == 3 ? 3 : 0; });
}

int AdapterDataZfi::setbiosBEStatus(U8 value) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setbiosBEStatus");
    int st = getBIOSData();
    if (st != 0)
        return st;
    tzBiosDataPtr_->continueOnError = value != 0 ? 1 : 0;
    tzBIOSDataChanged_ = true;
    return 0;
}

int AdapterDataZfi::propByte(const char *name, size_t offset, U8 *get, const U8 *set) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    U8 *b = reinterpret_cast<U8 *>(tzCtrlPropPtr_.get()) + offset;
    if (get)
        *get = *b;
    if (set) {
        *b = *set;
        tzAdpPropertiesChanged_ = true;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    return 0;
}

int AdapterDataZfi::getclusterState(U8 *v) {
    int st = propByte("getclusterState", offsetof(TZ_CTRL_PROP, clusterEnable), v, nullptr);
    if (st == 0)
        *v = *v != 0 ? 1 : 0;
    return st;
}
int AdapterDataZfi::setclusterState(U8 v) {
    return propByte("setclusterState", offsetof(TZ_CTRL_PROP, clusterEnable), nullptr, &v);
}
int AdapterDataZfi::getAutoSnapshotSpace(U8 *v) { return propByte("getAutoSnapshotSpace", kSnapSpaceAt, v, nullptr); }
int AdapterDataZfi::setAutoSnapshotSpace(U8 v) { return propByte("setAutoSnapshotSpace", kSnapSpaceAt, nullptr, &v); }
int AdapterDataZfi::getDefaultViewSpace(U8 *v) { return propByte("getDefaultViewSpace", kSnapSpaceAt, v, nullptr); }
int AdapterDataZfi::setDefaultViewSpace(U8 v) { return propByte("setDefaultViewSpace", kSnapSpaceAt, nullptr, &v); }

int AdapterDataZfi::isJoinMirrorSupported(U8 *v) {
    int st = getMFCdata();
    if (st == 0)
        *v = tzMFCDefPtr_->disableJoinMirror == 0 ? 1 : 0;
    return st;
}

int AdapterDataZfi::is512EmulMFCSupported(U8 *v) {
    int st = getMFCdata();
    if (st == 0)
        *v = tzMFCDefPtr_->enable512eSupport == 0 ? 1 : 0;
    return st;
}

// The mask of power-saving features that are off, as stored.
int AdapterDataZfi::isPowerSavingsSupported(U8 *v) {
    int st = getMFCdata();
    if (st == 0)
        *v = tzMFCDefPtr_->disablePowerSavings;
    return st;
}

int AdapterDataZfi::isSetLinkSpeedSupported(U8 *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isSetLinkSpeedSupported");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *v = (tzCtrlInfoPtr_->adapterOperations2 >> 9) & 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isSetLinkSpeedSupported");
    return 0;
}

// ---- schedules ----

U32 AdapterDataZfi::getPrConcurrentPd() {
    if (getPrProperties() != 0)
        return 0;
    return tzPrProp_ ? tzPrProp_->maxPD : tzPrPropExt_ ? tzPrPropExt_->maxPD : 0;
}

// Only a controller that does not know the schedule request lacks it.
bool AdapterDataZfi::ccSchedSupported() {
    tzCcScProp_.reset();
    tzCcScPropExt_.reset();
    return getCcScProperties() != kInvalidDcmd;
}
