#include "PdDataZfi.h"

#include <cstring>

#include "DebugLog.h"
#include "TolvError.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
U16 pdType(const TZ_PD_INFO *p) { return p->state.ddf.pdType; }
} // namespace

PdDataZfi::PdDataZfi(Controller *controller, PdIdZfi *id)
    : PdDataUnserved(controller, id), pdIdZfiPtr_(id), frnFwState_(0xFFFF), isStale_(false) {}

int PdDataZfi::getTzPdInfo() {
    if (!pdIdZfiPtr_)
        return -1;
    if (tzPdInfoPtr_)
        return 0;
    std::unique_ptr<TZ_PD_INFO> rec(new TZ_PD_INFO);
    std::memset(rec.get(), 0, sizeof *rec);
    U16 id = pdIdZfiPtr_->getDeviceId();
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_INFO, zfi::mboxS0(id), rec.get(), sizeof *rec);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getTzPdInfo) retCode=%d", id, st);
    if (st == 0)
        tzPdInfoPtr_ = std::move(rec);
    return st;
}

#define KV_PD_GETTER(N, T, EXPR)                                                                                       \
    int PdDataZfi::N(T *v) {                                                                                           \
        int st = getTzPdInfo();                                                                                        \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        const TZ_PD_INFO *p = tzPdInfoPtr_.get();                                                                      \
        *v = static_cast<T>(EXPR);                                                                                     \
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::" #N ") value=%llu", pdIdZfiPtr_->getDeviceId(),                   \
                  static_cast<unsigned long long>(*v));                                                                \
        return 0;                                                                                                      \
    }

KV_PD_GETTER(getDeviceType, U8, p->scsiDevType)
KV_PD_GETTER(getEnclDeviceId, U16, p->enclDeviceId)
KV_PD_GETTER(getSlotNumber, U8, p->slotNumber)
KV_PD_GETTER(getSeqNum, U16, p->ref.seqNum)
KV_PD_GETTER(getDeviceId, U16, p->ref.deviceId)
KV_PD_GETTER(getTzPdRef, U32, p->ref.ref)
KV_PD_GETTER(getRawSize, U64, p->rawSize)
KV_PD_GETTER(getNonCoercedSize, U64, p->nonCoercedSize)
KV_PD_GETTER(getCoercedSize, U64, p->coercedSize)
KV_PD_GETTER(getFwState, U16, p->fwState)
KV_PD_GETTER(getPdSpeed, U8, p->deviceSpeed)
KV_PD_GETTER(getPdLinkSpeed, U8, p->linkSpeed)
KV_PD_GETTER(getPdCertfiedStatus, U8, p->notCertified)
KV_PD_GETTER(getPdSuppordedStatus, U8, p->notSupported)
KV_PD_GETTER(getDeviceInterface, U8, (pdType(p) >> 12) & 0xF)
KV_PD_GETTER(getDeviceInterfaceType, U8, p->interfaceType)
KV_PD_GETTER(getPhyDeviceType, U8, p->mediaType)
KV_PD_GETTER(getBlockSize, U16, p->userDataBlockSize ? p->userDataBlockSize : 512)
KV_PD_GETTER(getEmulatedBlockSize, U16, p->emulatedBlockSize)
KV_PD_GETTER(getBoxId, U16, p->boxNumber)
KV_PD_GETTER(getPDPowerState, U16, p->powerState)
KV_PD_GETTER(getPDfdeState, U16, p->security & 1)
KV_PD_GETTER(getPDSecuredState, U16, (p->security >> 2) & 1)
KV_PD_GETTER(isLockedByEKM, bool, (p->security >> 5) & 1)
KV_PD_GETTER(isPDPIEligibile, U16, (p->properties >> 4) & 1)
KV_PD_GETTER(getPDPIType, U16, p->properties & 7)
KV_PD_GETTER(isPdEpd, U32, (p->properties >> 15) & 1)
KV_PD_GETTER(isSatBridgeExists, U8, p->satBridgeExists ? 1 : 0)
KV_PD_GETTER(doesPdContainFrnCfg, bool, (pdType(p) >> 4) & 1)
KV_PD_GETTER(getWidePortCapable, bool, (p->pathInfo.isPathBroken >> 7) & 1)

int PdDataZfi::getPathInfoSasAddr(U64 **v) {
    int st = getTzPdInfo();
    if (st == 0)
        *v = tzPdInfoPtr_->pathInfo.sasAddr;
    return st;
}

int PdDataZfi::doesItNdAttn(bool *v) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    U16 s = tzPdInfoPtr_->fwState;
    *v = ((pdType(tzPdInfoPtr_.get()) >> 4) & 1) || s == 0x01 || s == 0x10 || s == 0x11 || s == 0x14 || s == 0x20 ||
         s == 0x04;
    return 0;
}

int PdDataZfi::isConfigurable(bool *v) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    const TZ_PD_INFO *p = tzPdInfoPtr_.get();
    U16 t = pdType(p);
    bool others = p->notSupported == 0 && p->fwState == TZ_PD_STATE_UNCONFIGURED_GOOD && (t & 0x1E) == 0;
    *v = others && p->scsiDevType == 0;
    if (*v)
        DEBUG_LOG(4, "Drive is configurable deviceID=%d (PdDataZfi::isConfigurable)", p->ref.deviceId);
    else if (others)
        DEBUG_LOG(4, "Drive is not configurable deviceID=%d as its a non disk type (PdDataZfi::isConfigurable)",
                  p->ref.deviceId);
    else
        DEBUG_LOG(4, "Drive is not configurable deviceID=%d (PdDataZfi::isConfigurable)", p->ref.deviceId);
    return 0;
}

bool PdDataZfi::isForeign() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 4) & 1); }

bool PdDataZfi::isPartOfVD() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 1) & 1); }

bool PdDataZfi::isPdWidePortCapable() { return getTzPdInfo() == 0 && ((tzPdInfoPtr_->pathInfo.isPathBroken >> 7) & 1); }

bool PdDataZfi::isCommissionedSpare() { return getTzPdInfo() == 0 && ((tzPdInfoPtr_->properties >> 7) & 1); }

bool PdDataZfi::isEmergencySpare() { return getTzPdInfo() == 0 && ((tzPdInfoPtr_->properties >> 8) & 1); }

// These two fetch the record too, so an uncached drive answers instead of
// reading through a null record.
bool PdDataZfi::isGlobalHSP() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 2) & 1); }

bool PdDataZfi::isDedicatedHSP() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 3) & 1); }

bool PdDataZfi::isLockedByForeignKey(bool *v) {
    if (getTzPdInfo() != 0)
        return true;
    *v = (tzPdInfoPtr_->security >> 4) & 1;
    return false;
}

bool PdDataZfi::isLocked(bool *v) {
    if (getTzPdInfo() != 0)
        return true;
    *v = (tzPdInfoPtr_->security >> 3) & 1;
    return false;
}

int PdDataZfi::isPdMissing(bool *v) {
    int st = getTzPdInfo();
    *v = st != 0;
    if (st == 12)
        SET_TOLVERROR(0);
    return 0;
}

int PdDataZfi::getPDInfo(TZ_PD_INFO *out) {
    int st = getTzPdInfo();
    if (st == 0 && out)
        std::memcpy(out, tzPdInfoPtr_.get(), sizeof *out);
    return st;
}

int PdDataZfi::getPDVendorName(char *out) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    std::memcpy(out, tzPdInfoPtr_->inquiryData + 8, 8);
    out[8] = 0;
    return 0;
}

void PdDataZfi::setFrnFwState(U16 s) {
    frnFwState_ = s;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::setFrnFwState) frnFwState=%d",
              pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0, s);
}
