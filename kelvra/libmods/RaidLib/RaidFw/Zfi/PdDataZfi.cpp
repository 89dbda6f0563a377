/*
 * Answers questions about one physical drive and sends the firmware the operations on it. Nearly
 * everything goes through getTzPdInfo, which reads the drive's record once and keeps it in
 * tzPdInfoPtr_. State changes address the drive by the reference in that record, and those that
 * may move its sequence number drop the record once accepted. A second piece of shared state,
 * pdAllowedOps_, is filled by doesFWSupportPdValidation and must be loaded before its bits mean
 * anything. The rest scans the drive for partitions, builds its table row, and finds its place
 * among the drive groups.
 */
#include "PdDataZfi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "ByteReader.h"
#include "Controller.h"
#include "DpParams.h"

#include "DebugLog.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "OwnValueRead.h"
#include "PdLegend.h"
#include "RaidConfig.h"
#include "RunOptions.h"
#include "RaidManager.h"
#include "StrFunc.h"
#include "ZfiData.h"
#include "json/elements.h"
#include "TolvError.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {
// The record's type word, read bit by bit throughout: bit 1 part of a virtual drive, bit 2 global
// spare, bit 3 dedicated spare, bit 4 foreign, and the top four bits the interface. 0x3002 is thus
// a SATA drive (3) that belongs to a virtual drive.
U16 pdType(const TZ_PD_INFO *p) { return p->state.ddf.pdType; }
// The place of a missing member in an array, and the firmware's status for
// a device that is not there.
const U16 kMissingMember = 0xFFFF;
const int kDeviceNotFound = 0x0C;
} // namespace

// Sends nothing; the record is read at first use. A frnFwState_ of 0xFFFF means no foreign state
// has been set, so PdInfo shows the record's own.
PdDataZfi::PdDataZfi(Controller *controller, PdIdZfi *id)
    : PdDataUnserved(controller, id), pdIdZfiPtr_(id), frnFwState_(0xFFFF), isStale_(false) {}

// True when a single entry of the drive list matches id, enclosure and slot together. A list that
// cannot be read gives false, the same as a drive that is not there.
bool PdDataZfi::listedAt(U16 id, U16 encl, U8 slot) {
    ZfiData *data = ZfiData::getInstance(controllerPtr_);
    TZ_PD_LIST *list = nullptr;
    if (data == nullptr || data->getTzPdList(&list) != 0 || list == nullptr)
        return false;
    for (U32 i = 0; i < list->count; ++i)
        if (list->addr[i].deviceId == id && list->addr[i].enclDeviceId == encl && list->addr[i].slotNumber == slot)
            return true;
    return false;
}

// Loads the record on first use and returns 0 at once while it is held. Callers may dereference
// tzPdInfoPtr_ after a 0 and not otherwise. A failed or refused read stores nothing, so the next
// call asks the firmware again.
int PdDataZfi::getTzPdInfo() {
    if (!pdIdZfiPtr_)
        return -1;
    if (tzPdInfoPtr_)
        return 0;
    U16 id = pdIdZfiPtr_->getDeviceId();
    // A missing member's place names no device: it is not asked about.
    if (id == kMissingMember)
        return kDeviceNotFound;
    std::unique_ptr<TZ_PD_INFO> rec(new TZ_PD_INFO);
    // Cleared first, so whatever the reply does not fill reads as zero.
    std::memset(rec.get(), 0, sizeof *rec);
    // A record of another drive is no answer: what would be sent by it would
    // reach that drive. It is asked again when next needed.
    HeldCheck check;
    // Its failure is about this drive alone.
    const FailureSubject subject(FailureSubject::drive(id));
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_INFO, zfi::mboxS0(id), rec.get(), sizeof *rec);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getTzPdInfo) retCode=%d", id, st);
    // Nor is one that places the drive elsewhere than the drive list does.
    U16 encl = 0;
    U8 slot = 0;
    // Stays empty unless the reply contradicts itself or the drive list. If the list has drive 12
    // at 252:3 while the record says 252:4, the record is refused, unless another entry of the
    // list does place drive 12 at 252:4.
    char what[128] = "";
    if (st == 0 && rec->ref.deviceId != id)
        std::snprintf(what, sizeof what, "the information of drive %u names device %u", id, rec->ref.deviceId);
    else if (st == 0 && listedPlace(&encl, &slot) && (rec->enclDeviceId != encl || rec->slotNumber != slot) &&
             !listedAt(id, rec->enclDeviceId, rec->slotNumber))
        std::snprintf(what, sizeof what, "the information of drive %u places it at %u:%u, the drive list at %u:%u", id,
                      rec->enclDeviceId, rec->slotNumber, encl, slot);
    // A contradictory record is reported and dropped with a status of its own, although the
    // firmware had answered 0.
    if (*what != '\0') {
        DEBUG_LOG(2, "PdDataZfi::getTzPdInfo %s", what);
        failedReads().inconsistent(what);
        return TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    // The record becomes the cached one only after the checks above, since later requests are
    // addressed by the reference inside it.
    if (st == 0) {
        check.accept();
        tzPdInfoPtr_ = std::move(rec);
    }
    return st;
}

// Generates a getter that loads the record and then evaluates EXPR with `p` pointing at it. When
// the read fails the status is returned and *v is left as it was. The value is cast to T, so T
// must be wide enough for the field.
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
KV_PD_GETTER(getDeviceIdRead, U16, p->ref.deviceId)

// The place of a missing member (device id 0xFFFF) names no device: its id
// is that, without a request the firmware can only refuse.
int PdDataZfi::getDeviceId(U16 *v) {
    if (pdIdZfiPtr_ && pdIdZfiPtr_->getDeviceId() == kMissingMember) {
        *v = kMissingMember;
        return 0;
    }
    // Any other drive takes its id from the record, so this fails when the record cannot be read.
    return getDeviceIdRead(v);
}
// The getters below pick their bits out of packed words, so a new one should shift and mask like
// its neighbours. getBlockSize turns a stored 0 into 512, which lets its callers divide by the
// result.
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
    // Hands out a pointer into the cached record, not a copy. It stays valid after
    // dropStaleRecord, which retires the record instead of freeing it, but then shows the old
    // addresses.
    int st = getTzPdInfo();
    if (st == 0)
        *v = tzPdInfoPtr_->pathInfo.sasAddr;
    return st;
}

// A foreign drive needs attention, and so does one in a state that PdInfo labels UBad, Sntze,
// Offln, Failed, Rbld or Cpybck.
int PdDataZfi::doesItNdAttn(bool *v) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    U16 s = tzPdInfoPtr_->fwState;
    *v = ((pdType(tzPdInfoPtr_.get()) >> 4) & 1) || s == 0x01 || s == 0x10 || s == 0x11 || s == 0x14 || s == 0x20 ||
         s == 0x04;
    return 0;
}

// A drive can be configured when it is supported, unconfigured good and of SCSI type 0, with none
// of type bits 1 to 4 set. The mask 0x1E covers those four: a dedicated spare has 0x08 and is
// turned down. `others` leaves out the SCSI type so that the log can tell that reason apart.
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

// These yes-or-no tests answer false for a drive whose record cannot be read; a caller that must
// tell the two apart has to call getTzPdInfo itself.
bool PdDataZfi::isForeign() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 4) & 1); }

bool PdDataZfi::isPartOfVD() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 1) & 1); }

// Bit 7 of isPathBroken is the wide-port flag; the low bits of the same byte mark broken paths.
bool PdDataZfi::isPdWidePortCapable() { return getTzPdInfo() == 0 && ((tzPdInfoPtr_->pathInfo.isPathBroken >> 7) & 1); }

bool PdDataZfi::isCommissionedSpare() { return getTzPdInfo() == 0 && ((tzPdInfoPtr_->properties >> 7) & 1); }

bool PdDataZfi::isEmergencySpare() { return getTzPdInfo() == 0 && ((tzPdInfoPtr_->properties >> 8) & 1); }

// These two fetch the record too, so an uncached drive answers instead of
// reading through a null record.
bool PdDataZfi::isGlobalHSP() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 2) & 1); }

bool PdDataZfi::isDedicatedHSP() { return getTzPdInfo() == 0 && ((pdType(tzPdInfoPtr_.get()) >> 3) & 1); }

// The return value tells of failure, not of the lock: true means the record could not be read and
// *v was not written, false means *v holds the answer. isLocked works the same way.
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

// Turns any failure to read the record into the answer "missing" and returns 0 itself, so callers
// look at *v alone.
int PdDataZfi::isPdMissing(bool *v) {
    // A drive whose information cannot be read is missing: that is the
    // answer for the read.
    const FailureMark read;
    int st = getTzPdInfo();
    *v = st != 0;
    read.answerFailed();
    // 12 is kDeviceNotFound, which getTzPdInfo also gives for id 0xFFFF. For an absent drive that
    // is the expected reply, so the error is set back to 0; other failures leave it standing.
    if (st == 12)
        SET_TOLVERROR(0);
    return 0;
}

// A null `out` is accepted and then only tests whether the record can be read.
int PdDataZfi::getPDInfo(TZ_PD_INFO *out) {
    int st = getTzPdInfo();
    if (st == 0 && out)
        std::memcpy(out, tzPdInfoPtr_.get(), sizeof *out);
    return st;
}

// Copies the vendor field of the standard INQUIRY data, bytes 8 to 15. `out` needs 9 bytes, and
// the padding spaces are kept.
int PdDataZfi::getPDVendorName(char *out) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    std::memcpy(out, tzPdInfoPtr_->inquiryData + 8, 8);
    out[8] = 0;
    return 0;
}

// Only changes what PdInfo shows as the state; nothing is sent to the drive. 0xFFFF restores the
// record's own state.
void PdDataZfi::setFrnFwState(U16 s) {
    frnFwState_ = s;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::setFrnFwState) frnFwState=%d",
              pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0, s);
}

// ---- state changes, spares and operations ----

int PdDataZfi::startPdOperations(U32 opcode, DCMD_MBOX mbox) {
    return zfi::sendDcmd(controllerPtr_, opcode, mbox, nullptr, 0);
}

// `line` takes the device id; with `after` it is logged after the request
// and takes its status as well.
int PdDataZfi::refOp(U32 opcode, int level, const char *line, bool after) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    // `line` is used as a format string, so it must take one integer, or two when `after` is set.
    // The id is fetched before the request, because an accepted one drops the record.
    const int device = pdIdZfiPtr_->getDeviceId();
    if (!after)
        DEBUG_LOG(level, line, device);
    // The first word of the mailbox carries the drive's reference from the record, which holds the
    // sequence number the firmware checks.
    st = startPdOperations(opcode, zfi::mboxW0(tzPdInfoPtr_->ref.ref));
    if (after)
        DEBUG_LOG(level, line, device, st);
    if (st == 0)
        dropStaleRecord();
    return st;
}

// The cached record keeps the sequence number it was read with. A request
// that the firmware accepted may have moved the number on, so the record is
// dropped then and the next use reads it afresh; requests carrying a stale
// number are refused by the firmware rather than applied. Dropped records
// stay allocated, so a pointer handed out into one stays valid.
void PdDataZfi::dropStaleRecord() {
    if (tzPdInfoPtr_)
        retired_.push_back(std::move(tzPdInfoPtr_));
}

// This and the short operations after it differ in opcode and log text; reading the record,
// sending its reference and dropping it on success all happen in refOp.
int PdDataZfi::startRebuild() {
    return refOp(TZ_DCMD_PD_REBUILD_START, 4,
                 "Drive deviceID=%d (PdDataZfi::startRebuild) calling TZ_DCMD_PD_REBUILD_START ");
}
int PdDataZfi::abortRebuild() {
    return refOp(TZ_DCMD_PD_REBUILD_ABORT, 4,
                 "Drive deviceID=%d (PdDataZfi::abortRebuild) calling TZ_DCMD_PD_REBUILD_ABORT ");
}
int PdDataZfi::startClear() {
    return refOp(TZ_DCMD_PD_CLEAR_START, 4,
                 "Drive deviceID=%d (PdDataZfi::startClear) calling TZ_DCMD_PD_CLEAR_START ");
}
int PdDataZfi::abortClear() {
    return refOp(TZ_DCMD_PD_CLEAR_ABORT, 4,
                 "Drive deviceID=%d (PdDataZfi::abortClear) calling TZ_DCMD_PD_CLEAR_ABORT ");
}
int PdDataZfi::markMissing() {
    return refOp(TZ_DCMD_PD_MISSING_MARK, 3, "Drive deviceID=%d (PdDataZfi::markMissing) ");
}
int PdDataZfi::prepareForRemoval() {
    return refOp(TZ_DCMD_PD_REMOVE_PREP, 3, "Drive deviceID=%d (PdDataZfi::prepareForRemoval) ");
}
int PdDataZfi::undoPrepareForRemoval() {
    return refOp(TZ_DCMD_PD_REMOVE_UNDO, 3, "Drive deviceID=%d (PdDataZfi::undoPrepareForRemoval) ");
}
int PdDataZfi::abortCopyBack() {
    return refOp(TZ_DCMD_PD_COPYBACK_ABORT, 4, "Drive deviceID=%d (PdDataZfi::abortCopyBack) ");
}
int PdDataZfi::setJBODSecure() {
    return refOp(TZ_DCMD_PD_SECURE_JBOD, 4,
                 "Drive deviceID=%d (PdDataZfi::setJBODSecure) calling DCMD TZ_DCMD_PD_SECURE_JBOD");
}
int PdDataZfi::pdReprovision() {
    return refOp(TZ_DCMD_PD_REPROVISION, 4,
                 "Drive deviceID=%d (PdDataZfi::pdReprovision) calling DCMD TZ_DCMD_PD_REPROVISION");
}
int PdDataZfi::RecoverLocked() {
    return refOp(TZ_DCMD_PD_RECOVER_LOCKED, 4,
                 "Drive deviceID=%d (PdDataZfi::RecoverLocked) calling DCMD TZ_DCMD_PD_RECOVER_LOCKED");
}
int PdDataZfi::removeHsp() {
    return refOp(TZ_DCMD_CFG_REMOVE_SPARE, 4, "Remove HSP on drive deviceID=%d (PdDataZfi::removeHsp)");
}
// Logged after the request, so the text has a second number for the status; the same holds for
// stopSecureErase.
int PdDataZfi::makeDriveAsEPD() {
    return refOp(TZ_DCMD_CFG_MAKE_EPD, 4,
                 "Drive deviceID=%d (PdDataZfi::makeDriveAsEPD) TZ_DCMD_CFG_MAKE_EPD retcode=%d ", true);
}
int PdDataZfi::stopSecureErase() {
    return refOp(TZ_DCMD_PD_SECURE_ERASE_ABORT, 4,
                 "Drive deviceID=%d (PdDataZfi::stopSecureErase) start erase TZ_DCMD_PD_SECURE_ERASE_ABORT retCode=%d",
                 true);
}

// Addressed by device id rather than by reference: the id goes in the first 16-bit word and the
// duration in the second. The record is read first, so a drive that cannot be read fails before
// anything is sent.
int PdDataZfi::startLocate(U16 seconds) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::startLocate) calling TZ_DCMD_PD_LOCATE_START ",
              pdIdZfiPtr_->getDeviceId());
    DCMD_MBOX m = zfi::mboxS0(pdIdZfiPtr_->getDeviceId());
    m.s[1] = seconds;
    return startPdOperations(TZ_DCMD_PD_LOCATE_START, m);
}

int PdDataZfi::stopLocate() {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::stopLocate) calling TZ_DCMD_PD_LOCATE_STOP ",
              pdIdZfiPtr_->getDeviceId());
    return startPdOperations(TZ_DCMD_PD_LOCATE_STOP, zfi::mboxS0(pdIdZfiPtr_->getDeviceId()));
}

// The mailbox names two drives: the target's reference in the first word and this drive's in the
// second. Swapping them would exchange their roles. The target's reference comes from its own
// object, and a failure there ends the call with nothing sent.
int PdDataZfi::startCopyBack(PhysicalDevice *target) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    if (!target)
        return -1;
    U32 targetRef = 0;
    st = target->getTzPdRef(&targetRef);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::startCopyBack) ret=%d", pdIdZfiPtr_->getDeviceId(), st);
    if (st != 0)
        return st;
    DCMD_MBOX m = zfi::mboxW0(targetRef);
    m.w[1] = tzPdInfoPtr_->ref.ref;
    return startPdOperations(TZ_DCMD_PD_COPYBACK_START, m);
}

// Suspend and resume share one opcode; byte 4, just after the four-byte reference, tells them
// apart, with 1 for resume and 0 for suspend. `name` and `dcmd` serve the log alone.
int PdDataZfi::suspendResume(U32 opcode, U8 resume, const char *name, const char *dcmd) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    const int device = pdIdZfiPtr_->getDeviceId();
    U32 ref = 0;
    st = getTzPdRef(&ref);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::%s) ret=%d", device, name, st);
    if (st != 0)
        return st;
    DCMD_MBOX m = zfi::mboxW0(ref);
    m.b[4] = resume;
    st = startPdOperations(opcode, m);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::%s) DCMD=%s return with=%d", device, name, dcmd, st);
    return st;
}

namespace {
const char kRebuildSR[] = "TZ_DCMD_PD_REBUILD_SUSPEND_RESUME";
const char kCopyBackSR[] = "TZ_DCMD_PD_COPYBACK_SUSPEND_RESUME";
} // namespace

int PdDataZfi::suspendRebuild() {
    return suspendResume(TZ_DCMD_PD_REBUILD_SUSPEND_RESUME, 0, "suspendRebuild", kRebuildSR);
}
int PdDataZfi::resumeRebuild() {
    return suspendResume(TZ_DCMD_PD_REBUILD_SUSPEND_RESUME, 1, "resumeRebuild", kRebuildSR);
}
int PdDataZfi::suspendCopyBack() {
    return suspendResume(TZ_DCMD_PD_COPYBACK_SUSPEND_RESUME, 0, "suspendCopyBack", kCopyBackSR);
}
int PdDataZfi::resumeCopyBack() {
    return suspendResume(TZ_DCMD_PD_COPYBACK_SUSPEND_RESUME, 1, "resumeCopyBack", kCopyBackSR);
}

// Asking for the state the drive already has is refused with -1 and nothing is sent. That
// comparison uses the cached record, one more reason to drop it after a change has been accepted.
int PdDataZfi::setState(U8 state) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    if (tzPdInfoPtr_->fwState == state)
        return -1;
    DCMD_MBOX m = zfi::mboxW0(tzPdInfoPtr_->ref.ref);
    m.w[1] = state;
    st = startPdOperations(TZ_DCMD_PD_STATE_SET, m);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::setState) reqState=%d retCode=%d", pdIdZfiPtr_->getDeviceId(), state,
              st);
    if (st == 0)
        dropStaleRecord();
    return st;
}

// Puts this drive in the place of a missing member. The mailbox holds the reference in bytes 0 to
// 3, the array reference in bytes 4 and 5 and the row in byte 6, so the three do not overlap.
int PdDataZfi::replaceMissingDrive(U16 arrayRef, U8 row) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DCMD_MBOX m = zfi::mboxW0(tzPdInfoPtr_->ref.ref);
    m.s[2] = arrayRef;
    m.b[6] = row;
    st = startPdOperations(TZ_DCMD_PD_MISSING_REPLACE, m);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::replaceMissingDrive) DCMD TZ_DCMD_PD_MISSING_REPLACE retCode=%d",
              pdIdZfiPtr_->getDeviceId(), st);
    if (st == 0)
        dropStaleRecord();
    return st;
}

int PdDataZfi::startSecureErase(U8 type, U8 patternA, U8 patternB) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DCMD_MBOX m = zfi::mboxW0(tzPdInfoPtr_->ref.ref);
    m.b[4] = type;
    // A pattern of 0 stands for "not given" and becomes 0xAA for the first or 0x55 for the second,
    // so a pattern of zeros cannot be asked for here. Patterns 0 and 0x0F are sent as 0xAA and
    // 0x0F.
    m.b[5] = patternA ? patternA : 0xAA;
    m.b[6] = patternB ? patternB : 0x55;
    st = startPdOperations(TZ_DCMD_PD_SECURE_ERASE_START, m);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::startSecureErase) start erase TZ_DCMD_PD_SECURE_ERASE_START retCode=%d",
              pdIdZfiPtr_->getDeviceId(), st);
    return st;
}

// Uses the opcode of startSecureErase with another kind in byte 4 and the `ause` flag in byte 7;
// no patterns are filled in. The flag is taken by reference but only read.
int PdDataZfi::startSanitize(U8 type, bool &ause) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DCMD_MBOX m = zfi::mboxW0(tzPdInfoPtr_->ref.ref);
    m.b[4] = type;
    m.b[7] = ause ? 1 : 0;
    return startPdOperations(TZ_DCMD_PD_SECURE_ERASE_START, m);
}

// The extended request carries four pattern bytes, 6 to 9, after the type and byte5. They are sent
// as given: a zero stays zero here, unlike in startSecureErase.
int PdDataZfi::startSanitizeExt(U8 type, U8 byte5, U8 a, U8 b, U8 c, U8 d) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DCMD_MBOX m = zfi::mboxW0(tzPdInfoPtr_->ref.ref);
    m.b[4] = type;
    m.b[5] = byte5;
    m.b[6] = a;
    m.b[7] = b;
    m.b[8] = c;
    m.b[9] = d;
    DEBUG_LOG(4, "PdDataZfi::startSanitizeExt  deviceID=%d byte7=%d, pattA=%d, pattB=%d, pattC=%d, pattD=%d",
              pdIdZfiPtr_->getDeviceId(), byte5, a, b, c, d);
    return startPdOperations(TZ_DCMD_PD_SECURE_ERASE_START_EXT, m);
}

// An unreadable record ends the call with 0 before any request, so a 0 does not by itself show
// that the firmware accepted one.
int PdDataZfi::ScClearNvram() {
    if (getTzPdInfo() != 0)
        return 0;
    return startPdOperations(TZ_DCMD_PD_SC_CLEAR_NVRAM, zfi::mboxW0(tzPdInfoPtr_->ref.ref));
}

// The reply lands in a local structure and reaches `out` only on success. `out` is cleared once
// the record is read, so a failed progress request leaves zeros, not old progress.
int PdDataZfi::getProgress(PD_PROGRESS *out) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getProgress) ", pdIdZfiPtr_->getDeviceId());
    int st = getTzPdInfo();
    if (st != 0 || !out)
        return st != 0 ? st : -1;
    std::memset(out, 0, sizeof *out);
    TZ_PD_PROGRESS p;
    std::memset(&p, 0, sizeof p);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_PROGRESS, zfi::mboxS0(pdIdZfiPtr_->getDeviceId()), &p, sizeof p);
    // PD_PROGRESS is built on TZ_PD_PROGRESS; only that part is filled from the reply, and
    // whatever PD_PROGRESS adds stays zero.
    if (st == 0)
        std::memcpy(static_cast<TZ_PD_PROGRESS *>(out), &p, sizeof p);
    return st;
}

// Makes the drive a spare: a dedicated one for the listed arrays, or a global one when `arrays` is
// null. Controller settings, record and list length are all checked before the request is built,
// so a refusal leaves the configuration as it was.
int PdDataZfi::makeSpare(ReArrayList *arrays, bool revertible, bool enclAffinity) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    int st = rm->getAdapter(&adp);
    if (st != 0)
        return st;
    if (!adp)
        return -1;
    U16 revertibleState = 1;
    if ((st = adp->getRevertibleHotSparesState(&revertibleState)) != 0)
        return st;
    if ((st = getTzPdInfo()) != 0)
        return st;
    // The record names at most 16 arrays; a longer list is refused rather
    // than cut short.
    if (arrays && arrays->getCount() > 16)
        return -1;
    TZ_SPARE spare;
    std::memset(&spare, 0, sizeof spare);
    spare.ref = tzPdInfoPtr_->ref;
    // Bit 0 marks a dedicated spare, bit 1 a revertible one and bit 2 enclosure affinity.
    // Revertible needs the controller's setting as well as the caller's wish. A list of arrays
    // with both of these and no affinity gives 0x03.
    U8 type = 0;
    if (arrays)
        type |= 0x01;
    if (revertible && revertibleState)
        type |= 0x02;
    if (enclAffinity)
        type |= 0x04;
    spare.spareType.type = type;
    if (arrays) {
        spare.arrayCount = static_cast<U8>(arrays->getCount());
        for (U16 i = 0; i < arrays->getCount(); ++i) {
            U16 ref = 0;
            if (!arrays->get(i) || arrays->get(i)->getArrRef(&ref) != 0)
                ref = 0;
            spare.arrayRef[i] = ref;
        }
    }
    DEBUG_LOG(4, "Making HSP on drive deviceID=%d (PdDataZfi::makeSpare) with isRevertible=%d, isEnclAffinity=%d",
              pdIdZfiPtr_->getDeviceId(), revertible, enclAffinity);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_MAKE_SPARE, zfi::mbox(), &spare, sizeof spare);
    if (st == 0)
        dropStaleRecord();
    return st;
}

int PdDataZfi::spinDown() {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::spinDown) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    return -1;
}

// Returns 0 without a request when the controller lacks the operation (bit 9 of pdOperations) or
// the drive is already up (power state 0). Otherwise it asks for the change and may block the
// caller for several waits of 5 seconds.
int PdDataZfi::spinUp() {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::spinUp) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return st;
    if (!((info.pdOperations >> 9) & 1))
        return 0;
    U16 power = 0;
    if ((st = getPDPowerState(&power)) != 0)
        return st;
    if (power == 0)
        return 0;
    U16 id = 0;
    if ((st = getDeviceId(&id)) != 0)
        return st;
    // A device list with a single entry, laid over a plain 12-byte buffer; `size` gives the length
    // of the whole buffer.
    U8 copy[12];
    std::memset(copy, 0, sizeof copy);
    TZ_PD_DEVICEID_LIST *l = reinterpret_cast<TZ_PD_DEVICEID_LIST *>(copy);
    l->size = sizeof copy;
    l->count = 1;
    l->deviceId[0] = id;
    U8 list[12];
    // While the firmware reports the change in progress or busy, try again
    // every 5 seconds, a bounded number of times; then the last status stands.
    for (int tries = 0;; ++tries) {
        // The request is copied afresh for each try because the firmware may write its reply into
        // the same buffer; the count is read back from there after the loop.
        std::memcpy(list, copy, sizeof list);
        st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_POWER_STATE_SET, zfi::mbox(), list, sizeof list, sizeof list);
        // Tries count from 0, so a limit of 3 would send three requests with two waits between
        // them. Any status other than 0x55 and 0x56 ends the loop at once.
        if ((st != 0x55 && st != 0x56) || tries + 1 >= MAX_SPINUP_TRIES)
            break;
        kelvra::seams::sleepMs(5000);
    }
    // A status of 0 with an empty list in the reply means that no drive was taken on, which is
    // reported as -1.
    if (st == 0 && reinterpret_cast<TZ_PD_DEVICEID_LIST *>(list)->count == 0)
        return -1;
    return st;
}

// Does more than its name says: when the firmware validates operations, it also loads this drive's
// mask into pdAllowedOps_. The mask can be trusted only when the status is 0 and *val is true.
// Preset *val, since it is logged whatever the status.
int PdDataZfi::doesFWSupportPdValidation(bool *val) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    int st = adp->doesFWSupportAllowedOpValdation(val);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::doesFWSupportPdValidation) val=%d", pdIdZfiPtr_->getDeviceId(), *val);
    if (st != 0 || !*val)
        return st;
    // Cleared before the request, so a failed one does not leave the bits of an earlier answer
    // behind.
    pdAllowedOps_.w = 0;
    U16 id = 0;
    if ((st = getDeviceId(&id)) != 0)
        return st;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_ALLOWED_OPS, zfi::mboxS0(id), &pdAllowedOps_,
                         sizeof pdAllowedOps_);
}

// Reads one bit of the freshly loaded mask. Firmware that does not validate operations says
// nothing about them, so everything then counts as allowed.
int PdDataZfi::allowed(bool *v, unsigned bit, const char *name) {
    bool validates = false;
    int st = doesFWSupportPdValidation(&validates);
    if (st != 0)
        return st;
    *v = validates ? ((pdAllowedOps_.w >> bit) & 1) != 0 : true;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::%s) valid=%d", pdIdZfiPtr_->getDeviceId(), name, *v);
    return 0;
}

// Here a set bit forbids: *v is true when the download is not allowed. Without validation it is
// false, which again means allowed.
int PdDataZfi::isPdFwDownloadNotAllowed(bool *v) {
    bool validates = false;
    int st = doesFWSupportPdValidation(&validates);
    if (st != 0)
        return st;
    *v = validates && ((pdAllowedOps_.w >> 16) & 1);
    return 0;
}

// The status is ignored and two failures come out differently. If support cannot be learnt,
// `validates` stays false and the erase is allowed; if support is known but the mask request
// fails, the cleared mask answers no. isStopSecureEraseAllowed behaves the same with bit 25.
bool PdDataZfi::isStartSecureEraseAllowed() {
    bool validates = false;
    doesFWSupportPdValidation(&validates);
    return !validates || ((pdAllowedOps_.w >> 24) & 1);
}

bool PdDataZfi::isStopSecureEraseAllowed() {
    bool validates = false;
    doesFWSupportPdValidation(&validates);
    return !validates || ((pdAllowedOps_.w >> 25) & 1);
}

// Reads the operation mask inside the cached record, not pdAllowedOps_. The bits are as old as the
// record, and the firmware is not asked whether it validates operations. On failure *v is left
// unwritten.
int PdDataZfi::infoBit(unsigned bit, bool *v) {
    int st = getTzPdInfo();
    if (st == 0)
        *v = (tzPdInfoPtr_->allowedOps.w >> bit) & 1;
    return st;
}

int PdDataZfi::isPdValidToMakeGHS(bool *v) { return infoBit(5, v); }
int PdDataZfi::isCopyBackAllowedToStart(bool *v) { return infoBit(14, v); }
int PdDataZfi::isCopyBackAllowedToStop(bool *v) { return infoBit(15, v); }
int PdDataZfi::isReprovisionAllowed(bool *v) { return infoBit(17, v); }
int PdDataZfi::isMakesystemAllowed(bool *v) {
    int st = infoBit(18, v);
    if (st == 0)
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::isMakesystemAllowed) makeSystemAllowed=%d",
                  pdIdZfiPtr_->getDeviceId(), *v ? 1 : 0);
    return st;
}
// The suspend and resume questions take a reference where the ones above take a pointer; both end
// in infoBit, which leaves the value alone on failure.
int PdDataZfi::isRebuildSuspendAllowed(bool &v) { return infoBit(20, &v); }
int PdDataZfi::isRebuildResumeAllowed(bool &v) { return infoBit(21, &v); }
int PdDataZfi::isCopyBackSuspendAllowed(bool &v) { return infoBit(22, &v); }
int PdDataZfi::isCopyBackResumeAllowed(bool &v) { return infoBit(23, &v); }
int PdDataZfi::isenableSecurityOnJBODAllowed(bool *v) {
    int st = infoBit(28, v);
    if (st == 0)
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::isenableSecurityOnJBODAllowed) allowed=%d",
                  pdIdZfiPtr_->getDeviceId(), *v ? 1 : 0);
    return st;
}

// A failed read comes back in place of the answer: -1 arrives as 0xFFFFFFFF, while the answer
// itself is 0 or 1.
U32 PdDataZfi::isPDprepareforRemoval() {
    int st = getTzPdInfo();
    if (st != 0)
        return static_cast<U32>(st);
    return (tzPdInfoPtr_->allowedOps.w >> 27) & 1;
}

// Here too a failed read takes the place of the flag, cut to eight bits, so -1 arrives as 0xFF.
U8 PdDataZfi::isPDdisabledForRemoval() {
    int st = getTzPdInfo();
    if (st != 0)
        return static_cast<U8>(st & 0xFF);
    return tzPdInfoPtr_->disabledForRemoval;
}

// ---- blocks and partitions ----

int PdDataZfi::readSector(U8 *buffer, size_t capacity, U32 lba, U32 count) {
    U16 bs = 512;
    int st = getBlockSize(&bs);
    if (st != 0)
        return st;
    if (bs == 0)
        bs = 512;
    // Multiplied in 64 bits so that a large count cannot wrap and slip under the capacity of the
    // buffer.
    if (static_cast<U64>(count) * bs > capacity)
        return -1;
    U16 target = pdIdZfiPtr_->getDeviceId();
    // One READ (10) is sent per block, each landing at its own offset in the buffer. The first
    // failure ends the read with its status, leaving the earlier blocks filled in.
    for (U32 k = 0; k < count; ++k) {
        U32 at = lba + k;
        U8 cdb[10];
        zfi::read10Cdb(at, cdb);
        U8 sense[32] = {};
        DcdbZfiDpParams req(ZFI_CMD_OP_PD_SCSI, target, 0, sizeof cdb, cdb, bs, buffer + static_cast<size_t>(k) * bs,
                            ZFI_DIR_READ, sizeof sense, sense, 0, 0);
        st = controllerPtr_ ? controllerPtr_->execute(&req) : -1;
        if (st != 0)
            return st;
    }
    return 0;
}

// Drops the status and keeps the answer. When a read fails that answer is still true, as
// readPdPartitions sets it before it starts.
bool PdDataZfi::scanPdPartitions() {
    bool osOrFs = true;
    readPdPartitions(&osOrFs);
    return osOrFs;
}

// Reports whether the drive seems to hold a boot or data partition, from the MBR and, behind a
// protective entry, the GUID partition table. A non-zero status means a block could not be read. A
// missing id, block size or capacity returns 0 and leaves the answer at true.
int PdDataZfi::readPdPartitions(bool *osOrFs) {
    // What cannot be learnt counts as data, so the destructive operations ask
    // for force.
    *osOrFs = true;
    if (!pdIdZfiPtr_)
        return 0;
    U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::scanPdPartitions) ", id);
    U16 bs = 512;
    if (getBlockSize(&bs) != 0)
        return 0;
    if (bs == 0)
        bs = 512;
    U64 capacity = 0;
    if (getCoercedSize(&capacity) != 0)
        return 0;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::scanPdPartitions) coercedSize=%llu ", id,
              static_cast<unsigned long long>(capacity));
    // Never smaller than 4096 bytes; the readers over it are limited to one block of the drive.
    std::vector<U8> block(bs > 4096 ? bs : 4096, 0);
    // A block that cannot be read: the scan fails with its status.
    int st = readSector(block.data(), block.size(), 0, 1);
    if (st != 0)
        return st;
    ByteReader b0(block.data(), bs);
    bool gpt = false, boot = false, user = false;
    // Without the signature 55 AA at the end of the first 512 bytes there is no MBR, and the drive
    // counts as holding no partition.
    if (b0.u8(510) == 0x55 && b0.u8(511) == 0xAA) {
        for (int e = 0; e < 4; ++e) {
            // The four entries are 16 bytes each from offset 446. Entry 2 starts at 478, with its
            // status there, its type at 482, its first block at 486 and its block count at 490.
            size_t o = 446 + 16 * e;
            U8 status = b0.u8(o), type = b0.u8(o + 4);
            // Type 0xEE is the protective entry that stands in front of a GUID partition table;
            // the table itself is read further down.
            if (status == 0x00 && type == 0xEE) {
                gpt = true;
                break;
            }
            // Counts as data when it starts inside the drive and is not empty, so an unused entry
            // of zeros does not count.
            if (b0.le32(o + 8) < capacity && b0.le32(o + 12) != 0)
                user = true;
            // 0x80 marks the active entry. It settles the answer, so the entries after it need no
            // look.
            if (status == 0x80) {
                boot = true;
                break;
            }
        }
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::scanPdPartitions) _hasGPT=%d ", id, gpt);
    // No GUID partition table behind a protective entry (no header, an entry
    // array beyond the drive) holds no partition; what the MBR's entries
    // before it found stays.
    if (gpt) {
        // The buffer still holds block 0; it is cleared before block 1, where the table's header
        // lies, is read into it.
        std::fill(block.begin(), block.end(), 0);
        if ((st = readSector(block.data(), block.size(), 1, 1)) != 0)
            return st;
        ByteReader h(block.data(), bs);
        // The header gives the first block of the entry array at offset 72 and the number of
        // entries at offset 80. The start must lie inside the drive and fit 32 bits, because
        // readSector takes a 32-bit block address.
        const U64 entryLba = h.le64(72), entries = h.le32(80);
        if (std::memcmp(block.data(), "EFI PART", 8) == 0 && entryLba < capacity && entryLba <= 0xFFFFFFFFull) {
            // The array of up to 1024 entries is read whole; a larger count
            // reads its size in 16 bits.
            const U64 bytes = entries <= 1024 ? entries * 128 : (entries * 128) & 0xFFFF;
            // Rounded up to whole blocks: 128 entries of 128 bytes are 16384 bytes, which makes 32
            // blocks of 512 or 4 of 4096. With no entries nothing is read.
            const U64 blocks = (bytes + bs - 1) / bs;
            std::vector<U8> table(static_cast<size_t>(blocks * bs), 0);
            if (blocks != 0 && (st = readSector(table.data(), table.size(), static_cast<U32>(entryLba),
                                                static_cast<U32>(blocks))) != 0)
                return st;
            static const U8 kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                              0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
            ByteReader t(table.data(), table.size());
            // Bounded by the bytes really read as well as by the header's count, so a count larger
            // than the table cannot lead beyond it.
            for (U64 e = 0; e < entries && t.has(e * 128, 128); ++e) {
                size_t o = static_cast<size_t>(e * 128);
                // An entry begins with its type GUID; a match with the system partition's means
                // the drive can boot, and the search ends there.
                if (std::memcmp(table.data() + o, kEfiSystem, 16) == 0) {
                    boot = true;
                    break;
                }
                // First and last block are at offsets 32 and 40 of the entry. An unused entry has
                // zeros in both and fails the first comparison.
                U64 first = t.le64(o + 32), last = t.le64(o + 40);
                if (last > first && first < capacity && last < capacity)
                    user = true;
            }
        }
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::scanPdPartitions) _hasBootPartition=%d, _hasUserPartition=%d ", id,
              boot, user);
    *osOrFs = boot || user;
    return 0;
}

// ---- the drive row and legends ----

namespace {

// Replaces each byte outside printable ASCII by a space, so the text keeps its length and drive
// data cannot put control characters into the report.
std::string printable(const U8 *p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : ' ';
    return s;
}

const char *interfaceName(unsigned code) {
    static const char *const names[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe", "AHCI"};
    return code < 7 ? names[code] : "Unknown";
}

} // namespace

// Fills one row of the drive table. Only an unreadable record fails the call; what cannot be
// learnt afterwards turns into a dash or another text, or its column is left out.
int PdDataZfi::PdInfo(json::Object &row) {
    int st = getTzPdInfo();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::PdInfo) retCode=%d ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0, st);
    if (st != 0)
        return st;
    // A copy, so the row describes a single reading of the drive whatever the calls below do to
    // the cached record.
    const TZ_PD_INFO rec = *tzPdInfoPtr_;
    Adapter *adp = nullptr;
    if (RaidManager *rm = RaidManager::getInstance(controllerPtr_))
        if (rm->getAdapter(&adp) != 0)
            adp = nullptr;
    // A drive in slot 3 of enclosure 252 shows as "252:3", and one without an enclosure (id
    // 0xFFFF) as " :3".
    char loc[24];
    if (rec.enclDeviceId == 0xFFFF)
        std::snprintf(loc, sizeof loc, " :%d", rec.slotNumber);
    else
        std::snprintf(loc, sizeof loc, "%d:%d", rec.enclDeviceId, rec.slotNumber);
    U16 intf = (rec.state.ddf.pdType >> 12) & 0xF;

    // SCSI device type 1 is tape. It has a short row of its own, mostly dashes, and returns before
    // the disk logic.
    if (rec.scsiDevType == 1) {
        row["EID:Slt"] = json::String(loc);
        row["DID"] = json::Number(rec.ref.deviceId);
        row["State"] = json::String(rec.fwState == 0 ? "UGood" : rec.fwState == 1 ? "UBad" : "-");
        row["DG"] = json::String("-");
        row["Size"] = json::String("-");
        row["Intf"] = json::String(rec.interfaceType < 6 ? interfaceName(rec.interfaceType) : "Unknown");
        row["Med"] = json::String("TAPE");
        row["SED"] = json::String("-");
        row["PI"] = json::String("-");
        row["SeSz"] = json::String("-");
        row["Model"] = json::String(ByteReader(rec.inquiryData, sizeof rec.inquiryData).text(16, 16));
        row["Sp"] = json::String("-");
        row["Type"] = json::String("-");
        return 0;
    }

    // A state given through setFrnFwState takes precedence over the one in the record.
    U16 state = frnFwState_ != 0xFFFF ? frnFwState_ : rec.fwState;
    const char *stateText = "-";
    switch (state) {
    case 0:
        stateText = rec.notSupported ? "UGUnsp" : "UGood";
        break;
    case 1:
        stateText = rec.notSupported ? "UBUnsp" : "UBad";
        break;
    case 2:
        // The state says only that the drive is a spare; the type word tells which kind, and "HSP"
        // remains when neither bit is set.
        stateText = isGlobalHSP() ? "GHS" : isDedicatedHSP() ? "DHS" : "HSP";
        break;
    case 4:
        stateText = "Sntze";
        break;
    case 0x10:
        stateText = "Offln";
        break;
    case 0x11:
        stateText = "Failed";
        break;
    case 0x14:
        stateText = "Rbld";
        break;
    case 0x18:
        stateText = "Onln";
        break;
    case 0x20:
        stateText = "Cpybck";
        break;
    case 0x40:
        stateText = "JBOD";
        break;
    case 0x80:
        stateText = "UGShld";
        break;
    case 0x82:
        stateText = "HSPShld";
        break;
    case 0x90:
        stateText = "CFShld";
        break;
    default:
        break;
    }
    row["EID:Slt"] = json::String(loc);
    row["DID"] = json::Number(rec.ref.deviceId);
    row["State"] = json::String(stateText);

    // The DG column has three sources: a foreign drive shows "F", a dedicated spare lists the
    // groups it serves, and any other drive shows the group it is a member of, or a dash when it
    // is in none.
    if ((rec.state.ddf.pdType >> 4) & 1) {
        row["DG"] = json::String("F");
    } else if (isDedicatedHSP()) {
        ArrayList<U8> groups(4);
        getDedicatedDGList(&groups);
        std::string text;
        for (U16 i = 0; i < groups.getCount(); ++i) {
            std::string n = std::to_string(groups.get(i));
            // The list stops before a number that would take it past 63 characters, counting the
            // comma, so no number is cut in half. Groups 0 and 2 give "0,2".
            if (text.size() + (i ? 1 : 0) + n.size() > 63)
                break;
            text += (i ? "," : "") + n;
        }
        row["DG"] = json::String(text);
    } else {
        U8 dg = 0, span = 0, arm = 0;
        if (getPdConfigInfo(&dg, &span, &arm) == 0)
            row["DG"] = json::Number(dg);
        else
            row["DG"] = json::String("-");
    }

    U16 sector = rec.userDataBlockSize ? rec.userDataBlockSize : 512;
    bool epd = (rec.properties >> 15) & 1;
    char size[64] = {};
    if (runOptions().isOEMqarn) {
        ConvertSizetoGibUnits(rec.rawSize, size, sector);
    } else {
        // JBOD drives and those with the EPD property show their raw size, the others the coerced
        // size that the configuration works with. The count is then turned into KiB: 2000 blocks
        // of 512 bytes are 1000, and 2000 blocks of 4096 are 8000.
        U64 blocks = (state == 0x40 || epd) ? rec.rawSize : rec.coercedSize;
        U64 kib = sector == 512 ? blocks >> 1 : blocks * (sector / 1024);
        ConvertSizetoUnits(kib, size);
    }
    row["Size"] = json::String(size);
    row["Intf"] = json::String(interfaceName(intf));
    // A media type other than 0, 1 and 255 adds no Med entry at all.
    if (rec.mediaType == 1)
        row["Med"] = json::String("SSD");
    else if (rec.mediaType == 0)
        row["Med"] = json::String("HDD");
    else if (rec.mediaType == 255)
        row["Med"] = json::String("Unknown");
    row["SED"] = json::String((rec.security & 1) ? "Y" : "N");
    row["PI"] = json::String(((rec.properties >> 4) & 1) ? "Y" : "N");
    if (sector == 512) {
        row["SeSz"] = json::String("512B");
    } else {
        // The converter takes KiB, so a sector of 4096 bytes is passed as 4.
        char sz[32] = {};
        ConvertSizetoUnits(sector / 1024, sz);
        row["SeSz"] = json::String(sz);
    }
    // Starts with the product field of the INQUIRY data, bytes 16 to 31. SAS drives and SATA
    // drives behind a bridge keep it; the others try for a better source.
    std::string model = printable(rec.inquiryData + 16, 16);
    if (intf == 2 || rec.satBridgeExists) {
    } else if (intf == 3) {
        U8 block[68] = {};
        U8 n = 0;
        // Without the identity block, the product text: that failure fails nothing.
        if (zfi::ownValue([&] { return getSATAPDRevision(block, &n); }) == 0) {
            // The model is 40 characters from offset 20 of the block. Trailing spaces go, but one
            // character is kept, so an all-blank model becomes a single space.
            model = printable(block + 20, 40);
            while (model.size() > 1 && model.back() == ' ')
                model.pop_back();
        }
    } else if (intf == 5) {
        // An NVMe controller keeps its model number in bytes 24 to 63 of its 4096-byte identify
        // data. If that cannot be read, the INQUIRY text stays.
        std::vector<U8> identify(4096, 0);
        if (getNVMeIdentityData(identify.data()) == 0)
            model = printable(identify.data() + 24, 40);
    } else {
        model = "N/A";
    }
    row["Model"] = json::String(model);
    row["Sp"] = json::String(rec.powerState == 0 ? "U" : rec.powerState == 1 ? "D" : rec.powerState == 255 ? "T" : "-");
    // The column is decided only for a drive with the EPD property, and then by the controller's
    // cache option. If the controller or the option cannot be had, the row has no Type entry.
    if (!epd) {
        row["Type"] = json::String("-");
    } else if (adp) {
        U8 option = 0;
        if (adp->getAutoPDCache(&option) == 0)
            row["Type"] = json::String(option == 5 ? "EPD" : "JBOD");
    }
    return 0;
}

std::string PdDataZfi::getLegends() { return pdDriveLegend(runOptions().isOEMqarn); }

std::string PdDataZfi::getJBODLegends() {
    std::string first = runOptions().isOEMqarn
                            ? "ID=JBOD Target ID|EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|Onln=Online\n"
                            : "ID=JBOD Target ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\n";
    return first + "Offln=Offline|Intf=Interface|Med=Media Type|SeSz=Sector Size\n"
                   "SED=Self Encryptive Drive|PI=Protection Info|Sp=Spun|U=Up|D=Down\n";
}

namespace {

// The walk of getPdConfigInfo over the drive groups, their arrays and their
// members, made once for all the drives of a snapshot: it goes only as far
// as the drives asked for so far need, and remembers where each drive stood.
// A drive's answer is the one its own walk would give, stopping at its first
// place; a failure ends the walk for every drive not placed before it.
class DrivePlacements : public RmCfgDerived {
public:
    struct Place {
        U8 status;     // 0 placed, 0xFF not in any group, else the failure
        bool answered; // false: the failure ends the call without an answer
        U8 dg, span, arm;
        // False makes getPdConfigInfo leave the caller's span and arm as they were.
        bool showSpan;
    };

    DrivePlacements(DgList *dgs, bool enhanced, U32 cfgGeneration)
        : dgs_(dgs), enhanced_(enhanced), cfgGeneration_(cfgGeneration) {}
    // All three must match. The generation is needed beside the pointer because a later list could
    // lie at the same address.
    bool fits(DgList *dgs, bool enhanced, U32 cfgGeneration) const {
        return dgs == dgs_ && enhanced == enhanced_ && cfgGeneration == cfgGeneration_;
    }

    // Looks among the drives already passed, then moves the walk on until it meets this one.
    // Drives placed before a failure keep their answers; the rest get the failure. A drive in no
    // group gets 0xFF, with the number of groups counted as its dg.
    Place find(RaidManager *rm, U16 deviceId) {
        auto it = placed_.find(deviceId);
        if (it != placed_.end())
            return it->second;
        while (!ended_)
            if (step(rm) && lastId_ == deviceId)
                return placed_[deviceId];
        if (failed_)
            return Place{status_, false, 0, 0, 0, false};
        return Place{0xFF, true, dgIndex_, 0, 0, showSpan_};
    }

private:
    void fail(int st) {
        status_ = static_cast<U8>(st);
        failed_ = ended_ = true;
    }
    // One step of the walk; true when it passed a member that is no EPD.
    bool step(RaidManager *rm) {
        // Each call opens a group or an array if none is open, then handles one member or closes
        // what has run out. False means only that no member was passed; find looks at ended_ to
        // learn whether to go on.
        if (!arrays_) {
            if (!dgs_ || g_ >= dgs_->getCount()) {
                ended_ = true;
                return false;
            }
            ReArrayList *arrays = nullptr;
            int st = dgs_->get(g_)->getArrayList(&arrays);
            if (st != 0) {
                fail(st);
                return false;
            }
            arrays_ = arrays;
            a_ = 0;
            if (!arrays_)
                return closeGroup();
        }
        if (!pds_ && !arrayOpen_) {
            if (a_ >= arrays_->getCount())
                return closeGroup();
            Array *array = arrays_->get(a_);
            if (!array) {
                fail(0xFF);
                return false;
            }
            VdList *vds = nullptr;
            array->getVdList(&vds);
            if (vds && vds->getCount() > 0) {
                VirtualDisk *vd = vds->get(0);
                if (!vd) {
                    fail(0xFF);
                    return false;
                }
                // The first virtual drive of the array stands for all of it. Its member count
                // replaces the one carried so far only when it is above zero, so a failed lookup
                // keeps the previous value.
                vd->getPrl(&prl_);
                VdId *id = static_cast<VdId *>(vd->getId());
                if (id) {
                    const U16 members = membersOf(rm, static_cast<U8>(id->getTargetId() & 0xFF));
                    if (members > 0)
                        drivesInVd_ = members;
                }
            }
            // On controllers with the enhanced RAID 1E feature, a volume of level 1 with more than
            // two drives shows no span and arm: four drives hide them, two do not. Nothing sets
            // the flag back, so it holds for the rest of the walk.
            if (enhanced_ && drivesInVd_ > 2 && prl_ == 1)
                showSpan_ = false;
            PdList *pds = nullptr;
            int st = array->getPdList(&pds);
            if (st != 0) {
                fail(st);
                return false;
            }
            pds_ = pds;
            arrayOpen_ = true;
            k_ = 0;
        }
        if (!pds_ || k_ >= pds_->getCount())
            return closeArray();
        // A member whose id cannot be read has 0xFFFF, and is no EPD drive.
        PhysicalDevice *pd = pds_->get(k_);
        const FailureMark reads;
        U16 id = 0xFFFF;
        if (pd->getDeviceId(&id) != 0)
            id = 0xFFFF;
        U32 isEpd = 0;
        pd->isPdEpd(&isEpd);
        reads.answerFailed();
        if (isEpd) {
            // Closing the group adds one again, so a group with a single EPD array takes no
            // number. At index 0 the U8 goes to 255 and then back to 0, and the next group is
            // numbered 0.
            --dgIndex_;
            return closeArray();
        }
        // emplace keeps an existing entry, so a drive met twice stays at its first place. The span
        // is the position of the array in the group, and the arm the position of the member in the
        // array.
        placed_.emplace(id, Place{0, true, dgIndex_, static_cast<U8>(a_), static_cast<U8>(k_), showSpan_});
        lastId_ = id;
        ++k_;
        return true;
    }
    // The drives found of a volume's members, 0 when the list fails; the
    // arrays of a spanned volume share one count.
    U16 membersOf(RaidManager *rm, U8 targetId) {
        auto known = memberCounts_.find(targetId);
        if (known != memberCounts_.end())
            return known->second;
        PdList members(32);
        const U16 count = rm->getPdListInLd(&members, targetId) == 0 ? members.getCount() : 0;
        memberCounts_.emplace(targetId, count);
        return count;
    }
    bool closeArray() {
        pds_ = nullptr;
        arrayOpen_ = false;
        ++a_;
        return false;
    }
    bool closeGroup() {
        arrays_ = nullptr;
        ++dgIndex_;
        ++g_;
        return false;
    }

    DgList *dgs_;
    bool enhanced_;
    U32 cfgGeneration_;
    std::unordered_map<U16, Place> placed_;
    std::unordered_map<U8, U16> memberCounts_;
    // Where the walk stands and what it carries from array to array.
    U16 g_ = 0, a_ = 0, k_ = 0;
    ReArrayList *arrays_ = nullptr;
    PdList *pds_ = nullptr;
    bool arrayOpen_ = false;
    U8 dgIndex_ = 0, prl_ = 0;
    U16 drivesInVd_ = 0;
    bool showSpan_ = true;
    U16 lastId_ = 0xFFFF;
    bool ended_ = false, failed_ = false;
    U8 status_ = 0;
};

} // namespace

// Returns 0 when the drive is placed, 0xFF when it is in no group or the controller cannot be
// reached, and otherwise the failing status cut to eight bits. Preset *span and *arm: they can
// stay unwritten and are logged all the same.
U8 PdDataZfi::getPdConfigInfo(U8 *dskGrp, U8 *span, U8 *arm, bool *displayData) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return 0xFF;
    bool enhanced = false;
    adp->isEnhancedRaid1Esupported(&enhanced);
    DgList *dgs = nullptr;
    int st = rm->getDgList(&dgs);
    if (st != 0)
        return static_cast<U8>(st);
    U16 me = pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0xFFFF;
    // The walk is kept with the snapshot that holds the groups; without one
    // this call walks on its own.
    ZfiData *zd = ZfiData::getInstance(controllerPtr_);
    const U32 generation = zd ? zd->getTzCfgGeneration() : 0;
    RmCfg *cfg = nullptr;
    DrivePlacements *walk = nullptr;
    std::unique_ptr<DrivePlacements> own;
    // The walk is kept only when the groups belong to this snapshot, so the two go together. A
    // kept walk that no longer fits is replaced; otherwise a temporary one, owned here, serves
    // this call.
    if (rm->getRmCfg(&cfg) == 0 && cfg && cfg->getDgList() == dgs) {
        walk = cfg->findDerived<DrivePlacements>();
        if (!walk || !walk->fits(dgs, enhanced, generation))
            walk = cfg->keepDerived(std::unique_ptr<DrivePlacements>(new DrivePlacements(dgs, enhanced, generation)));
    } else {
        own.reset(new DrivePlacements(dgs, enhanced, generation));
        walk = own.get();
    }
    const DrivePlacements::Place p = walk->find(rm, me);
    // A failed walk writes none of the outputs. A drive merely not found does have them written,
    // so callers must test for 0 before using them.
    if (!p.answered)
        return p.status;
    *dskGrp = p.dg;
    if (p.showSpan) {
        *span = p.span;
        *arm = p.arm;
    }
    if (displayData)
        *displayData = p.showSpan;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPdConfigInfo) DG=%d span=%d arm=%d", me, *dskGrp, *span, *arm);
    return p.status;
}

// Adds the numbers of the drive groups this dedicated spare serves. The spare's array references
// come from the configuration data, and a group is served when they cover all of its arrays.
U8 PdDataZfi::getDedicatedDGList(ArrayList<U8> *groups) {
    U16 me = pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0xFFFF;
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getDedicatedDGList) ", me);
    ZfiData *zd = ZfiData::getInstance(controllerPtr_);
    TZ_CONFIG_DATA *cfg = nullptr;
    int st = zd ? zd->getTzCfgData(&cfg, false) : -1;
    if (st != 0)
        return static_cast<U8>(st);
    CfgLayout l(cfg, zd->getTzCfgLength());
    if (!l.ok())
        return 0xFF;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    DgList *dgs = nullptr;
    if (!rm || (st = rm->getDgList(&dgs)) != 0 || !dgs)
        return static_cast<U8>(st);
    std::vector<DiskGroup *> regular;
    // Groups made of an EPD volume, and groups without arrays, are left out before numbering. With
    // an ordinary, an EPD and another ordinary group, the last is number 1, not 2.
    for (U16 g = 0; g < dgs->getCount(); ++g) {
        ReArrayList *arrays = nullptr;
        if (dgs->get(g)->getArrayList(&arrays) != 0 || !arrays || arrays->getCount() == 0)
            continue;
        VdList *vds = nullptr;
        if (arrays->get(0)->getVdList(&vds) == 0 && vds && vds->getCount() > 0 && vds->get(0)->isVolumeEPD())
            continue;
        regular.push_back(dgs->get(g));
    }
    std::vector<U16> refs;
    // The first spare record with this device id is used, and no more than the 16 references a
    // record can hold are taken from it.
    for (U16 i = 0; i < l.spareCount(); ++i)
        if (l.spare(i)->ref.deviceId == me) {
            for (U8 k = 0; k < l.spare(i)->arrayCount && k < 16; ++k)
                refs.push_back(l.spare(i)->arrayRef[k]);
            break;
        }
    for (size_t j = 0; j < regular.size(); ++j) {
        ReArrayList *arrays = nullptr;
        if ((st = regular[j]->getArrayList(&arrays)) != 0)
            return static_cast<U8>(st);
        bool found = arrays && arrays->getCount() > 0;
        // One array outside the list rules the group out. With references 0, 1 and 2, a group of
        // arrays 0 and 1 is served, while a group of arrays 2 and 3 is not.
        for (U16 a = 0; found && a < arrays->getCount(); ++a) {
            U16 ref = 0xFFFF;
            if (arrays->get(a)->getArrRef(&ref) != 0 || std::find(refs.begin(), refs.end(), ref) == refs.end())
                found = false;
        }
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getDedicatedDGList) found=%d in dg=%zu", me, found, j);
        if (found)
            groups->add(static_cast<U8>(j));
    }
    return 0;
}

// ---- world-wide name ----

void PdDataZfi::getWWN(char *buffer, size_t room) {
    if (!buffer || room == 0 || getTzPdInfo() != 0)
        return;
    // The page is stored in two 64-byte parts. They are joined first, so that a descriptor lying
    // across the boundary can be read in one piece.
    U8 image[128];
    std::memcpy(image, tzPdInfoPtr_->vpdPage83, 64);
    std::memcpy(image + 64, tzPdInfoPtr_->vpdPage83Ext, 64);
    U8 intf = tzPdInfoPtr_->interfaceType;
    static const char *hexd = "0123456789ABCDEF";
    if (intf == 3) {
        size_t n = 0;
        // SATA: eight bytes from offset 8 become 16 hex digits, which takes a room of 17. In a
        // smaller buffer whole bytes are dropped: a room of 9 holds four of them and the
        // terminator.
        for (int k = 8; k < 16 && n + 2 < room; ++k) {
            buffer[n++] = hexd[image[k] >> 4];
            buffer[n++] = hexd[image[k] & 15];
        }
        buffer[n] = 0;
        return;
    }
    if (intf != 2 && intf != 5)
        return;
    // The page has a four-byte header with its length in byte 3. Descriptors follow, each with a
    // four-byte header whose last byte is its own length; one of length 8 at offset 4 puts the
    // next at 16.
    int remaining = image[3];
    size_t pos = 4;
    while (remaining > 0 && pos + 4 <= sizeof image) {
        size_t len = image[pos + 3];
        // A descriptor that claims to run past the image ends the walk, whatever the page length
        // says.
        if (pos + 4 + len > sizeof image)
            break;
        U8 type = image[pos + 1] & 0x0F;
        // For SAS the SCSI name string, type 8, is wanted. Copying starts four characters in, past
        // its prefix such as "naa.", hence the test for a length above 4.
        if (intf == 2 && type == 8 && len > 4) {
            size_t n = 0;
            for (size_t k = pos + 8; k < pos + 4 + len && image[k] && n + 1 < room; ++k)
                buffer[n++] = static_cast<char>(image[k]);
            // The walk goes on after a match, and a later descriptor of the same type writes over
            // the earlier text.
            buffer[n] = 0;
        } else if (intf == 5 && type == 3) {
            size_t n = 0;
            for (size_t k = pos + 4; k < pos + 4 + len && n + 2 < room; ++k) {
                buffer[n++] = hexd[image[k] >> 4];
                buffer[n++] = hexd[image[k] & 15];
            }
            buffer[n] = 0;
        }
        // At least four is taken off each time, so the loop ends even when descriptors have length
        // 0.
        remaining -= static_cast<int>(len + 4);
        pos += len + 4;
    }
}

int PdDataZfi::getKeyID(std::string &keyId) {
    U16 id = 0;
    int st = getDeviceId(&id);
    if (st != 0)
        return st;
    // One byte longer than the reply. A key id that fills all 256 bytes has no terminator, so its
    // length is measured within that limit.
    char reply[257] = {};
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_KEYID_GET, zfi::mboxS0(id), reply, 256);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getKeyID) calling TZ_DCMD_CTRL_LOCK_KEY_KEYID_GET returned with=%d", id,
              st);
    if (st == 0)
        keyId.assign(reply, strnlen(reply, 256));
    return st;
}

// Finds the array that has this drive as a member and returns the first virtual drive of that
// array. An array without one is passed over even if the drive is in it, and the search goes on;
// -1 means nothing was found. *vd is written on success only.
int PdDataZfi::getPdVdConfig(VirtualDisk **vd) {
    DEBUG_LOG(3, "PdDataZfi::getPdVdConfig Entering");
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    DEBUG_LOG(3, "PdDataZfi::getPdVdConfig - Getting getDgList");
    DgList *dgs = nullptr;
    int st = rm->getDgList(&dgs);
    if (st != 0)
        return st;
    const U16 me = pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0xFFFF;
    VirtualDisk *candidate = nullptr;
    for (U16 g = 0; dgs && g < dgs->getCount(); ++g) {
        ReArrayList *arrays = nullptr;
        if ((st = dgs->get(g)->getArrayList(&arrays)) != 0)
            return st;
        DEBUG_LOG(3, "PdDataZfi::getPdVdConfig getArrayList");
        if (!arrays)
            continue;
        DEBUG_LOG(3, "PdDataZfi::getPdVdConfig Got getArrayList");
        for (U16 a = 0; a < arrays->getCount(); ++a) {
            Array *array = arrays->get(a);
            if (!array)
                return -1;
            VdList *vds = nullptr;
            array->getVdList(&vds);
            // Only a virtual drive of this very array holds the drive.
            candidate = nullptr;
            if (vds && vds->getCount() > 0) {
                candidate = vds->get(0);
                if (!candidate)
                    return -1;
            }
            PdList *pds = nullptr;
            if ((st = array->getPdList(&pds)) != 0)
                return st;
            for (U16 k = 0; pds && k < pds->getCount(); ++k) {
                PhysicalDevice *pd = pds->get(k);
                if (!pd)
                    continue;
                U16 id = 0xFFFF;
                // An unreadable member gets the id of a missing one and the search continues.
                if (pd->getDeviceId(&id) != 0)
                    id = 0xFFFF;
                if (id == me && candidate) {
                    DEBUG_LOG(3, "PdDataZfi::getPdVdConfig Exiting");
                    *vd = candidate;
                    return 0;
                }
            }
        }
    }
    DEBUG_LOG(3, "PdDataZfi::getPdVdConfig Exiting with -1");
    return -1;
}

// -1 also stands for a drive that has no copy-back partner, whose id is then 0xFFFF. The manager
// may not know the partner, so *pd has to be checked for null even after a 0.
int PdDataZfi::getCpyBkPartnerPD(PhysicalDevice **pd) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm || tzPdInfoPtr_->copyBackPartnerId == 0xFFFF)
        return -1;
    *pd = rm->getPd(tzPdInfoPtr_->copyBackPartnerId);
    return 0;
}

// Reads bit 13 of pdAllowedOps_ as it was last loaded, without asking the firmware; the answer is
// as current as the last doesFWSupportPdValidation call. A set bit means not supported.
bool PdDataZfi::isForeignSupported() {
    if (getTzPdInfo() != 0)
        return false;
    return isForeign() && !((pdAllowedOps_.w >> 13) & 1);
}
