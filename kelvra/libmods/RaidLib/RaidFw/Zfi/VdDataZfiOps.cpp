// Allowed-operation and in-progress queries of a virtual drive, and the
// clearing of its counters.
#include <cstddef>
#include <cstring>
#include <memory>

#include "ADataZfi.h"
#include "ByteReader.h"
#include "Controller.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FailedReads.h"
#include "RaidManager.h"
#include "TzDcmd.h"
#include "VdDataZfi.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {
// No configuration of the largest firmware (1024 arrays, 256 drives, 256
// spares) comes near this.
const U64 kMaxMirrorView = 16u << 20;
} // namespace

// Besides answering the question, this loads the masks of this drive, which the callers below then
// read. When the adapter has no validation it returns 0 with *supported false and leaves the masks
// as they were, so a caller has to look at *supported before trusting a bit.
int VdDataZfi::doesFWSupportVdValidation(bool *supported) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    int st = adp->doesFWSupportAllowedOpValdation(supported);
    if (st != 0 || !*supported)
        return st;
    // Cleared before the commands so that a failed one does not leave the bits of an earlier query
    // standing.
    allowedOps_.w = 0;
    std::memset(allowedOpsExt_, 0, sizeof allowedOpsExt_);
    U8 target = static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_ALLOWED_OPS, zfi::mboxB0(target), &allowedOps_,
                       sizeof allowedOps_);
    // The same opcode with a longer record, asked only after the first succeeded. On an adapter
    // without it the extended mask stays zero, and allowedFlag then answers false for an extended
    // bit.
    if (st == 0 && adp->isSupportExtLDAllowedOps())
        st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_ALLOWED_OPS, zfi::mboxB0(target), allowedOpsExt_,
                           sizeof allowedOpsExt_, sizeof allowedOpsExt_);
    return st;
}

// A return of 0 does not mean that *out was written: without validation support it is left alone,
// so the caller should preset it.
int VdDataZfi::getVdAllowedOperations(TZ_LD_ALLOWED_OPS *out) {
    bool supported = false;
    int st = doesFWSupportVdValidation(&supported);
    if (st == 0 && supported && out)
        *out = allowedOps_;
    return st;
}

// Turns one bit of the mask into a yes or no. With inverted a set bit means "not allowed". Without
// validation support the answer is yes in both forms, and on failure *v is untouched. For bit 21
// and a mask of 0x00200000 the plain form gives true and the inverted one false.
int VdDataZfi::allowed(unsigned bit, bool inverted, bool *v, const char *name) {
    bool supported = false;
    int st = doesFWSupportVdValidation(&supported);
    if (st != 0)
        return st;
    bool set = ((allowedOps_.w >> bit) & 1) != 0;
    *v = !supported || (inverted ? !set : set);
    DEBUG_LOG(3, "VdDataZfi::%s ID=%d valid=%d", name, vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, *v ? 1 : 0);
    return 0;
}

// The flag forms: a validation step that fails counts as allowed, the value
// its failure is answered with (the firmware still refuses what is not).
bool VdDataZfi::flagForm(unsigned bit, const char *name) {
    const FailureMark query;
    bool v = true;
    if (allowed(bit, false, &v, name) != 0) {
        query.answer();
        return true;
    }
    return v;
}

// The numbers are bit positions in the first, unextended mask.
bool VdDataZfi::isStartSecureEraseAllowed() { return flagForm(21, "isStartSecureEraseAllowed"); }
bool VdDataZfi::isJoinMirrorSet() { return flagForm(16, "isJoinMirrorSet"); }
bool VdDataZfi::isBreakMirrorSet() { return flagForm(15, "isBreakMirrorSet"); }
bool VdDataZfi::isStopSecureEraseAllowed() { return flagForm(22, "isStopSecureEraseAllowed"); }

// A paused operation still counts as in progress: with active 0 and pause 0x02, bit 1 answers
// true. The positions are those detailProps tests, from 0 for the consistency check to 4 for
// erase. *v is set only on success.
int VdDataZfi::inProgress(unsigned bit, bool *v, const char *name) {
    VD_PROGRESS p;
    std::memset(&p, 0, sizeof p);
    int st = getProgress(&p);
    if (st != 0)
        return st;
    *v = (((p.active | p.pause) >> bit) & 1) != 0;
    DEBUG_LOG(3, "VdDataZfi::%s ID=%d prog=%d ", name, vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, *v ? 1 : 0);
    return 0;
}

int VdDataZfi::clearLdCounters(bool all, U8 counterType) {
    DEBUG_LOG(3, "VdDataZfi::clearLdCounters TargetId=%d allVd=%d ldCounterType:%d",
              vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, all ? 1 : 0, counterType);
    // For all drives the word is 0xFF in place of a drive's reference. The counter type goes into
    // byte 4, just behind that 32-bit word, so setting it does not disturb the reference.
    DCMD_MBOX m = zfi::mboxW0(all ? 0x000000FFu : ldRef().ref);
    m.b[4] = counterType;
    DEBUG_LOG(3, "VdDataZfi::clearLdCounters LD mbox.w[0]=0%0x mbox.b[4]=%d", m.w[0], m.b[4]);
    // An opcode of no table: a read of the unlisted length, with no data,
    // which the guard of zfi::sendDcmd would refuse.
    int st = -1;
    // This command goes to the controller directly, so the null test has to be made here; without
    // a controller st stays -1.
    if (controllerPtr_) {
        DcmdZfiDpParams req(TZ_DCMD_LD_COUNTERS_CLEAR, m, nullptr, 0, 0, 0);
        st = controllerPtr_->execute(&req);
    }
    DEBUG_LOG(3, "VdDataZfi::clearLdCounters LD Ref=0x%0x retcode=%d", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, st);
    return st;
}

int VdDataZfi::setNoBgi(U8 v) { return setProp(offsetof(TZ_LD_PROPERTIES, noBGI), v); }

// Changes bit 2 and hands the whole byte on, so the other settings must come from loaded
// properties; without them the call fails. With bits 0x11, a nonzero v sends 0x15 and zero sends
// 0x11.
int VdDataZfi::setNonShared(U8 v) {
    if (!propsPtr_) {
        changed_ = true;
        return -1;
    }
    U8 bits = static_cast<U8>(v ? (propsPtr_->bits | 0x04) : (propsPtr_->bits & ~0x04));
    return setProp(offsetof(TZ_LD_PROPERTIES, bits), bits);
}

// Fills the whole record before anything is sent, so a drive whose id or sequence number cannot be
// read ends the call with no command issued. A null list is accepted and gives a record without
// drives.
int VdDataZfi::startRecons(U8 newRaidLevel, U8 type, PdList *drives, U8 percentage) {
    DEBUG_LOG(3, "VdDataZfi::startRecons ID=%dtype=%d perCentage=%d", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, type,
              percentage);
    TZ_RECON rec;
    std::memset(&rec, 0, sizeof rec);
    U16 n = drives ? drives->getCount() : 0;
    // The record holds 32 drives; a longer list is refused, never cut.
    if (n > sizeof rec.newPd / sizeof rec.newPd[0])
        return -1;
    rec.ldRef = ldRef();
    rec.newRaidLevel = newRaidLevel;
    rec.newPdCount = static_cast<U8>(n);
    for (U16 i = 0; i < n; ++i) {
        U16 id = 0, seq = 0;
        int st = drives->get(i)->getDeviceId(&id);
        if (st == 0)
            st = drives->get(i)->getSeqNum(&seq);
        if (st != 0)
            return st;
        rec.newPd[i].deviceId = id;
        rec.newPd[i].seqNum = seq;
    }
    // For types 1 and 2 the percentage is ignored and stays 0 from the memset; for any other type
    // the operation stays 0 and the percentage is passed on.
    if (type == 1)
        rec.operation = 1;
    else if (type == 2)
        rec.operation = 2;
    else
        rec.percentExpansion = percentage;
    DCMD_MBOX m = zfi::mboxW0(rec.ldRef.ref);
    m.b[4] = 1;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_RECONS_START, m, &rec, sizeof rec);
}

// Unlike allowed, this does not turn missing validation support into a yes: *v is bit 14 of the
// mask in either case.
int VdDataZfi::canBeAsstdToSSC(bool *v) {
    bool supported = false;
    int st = doesFWSupportVdValidation(&supported);
    if (st != 0)
        return st;
    *v = ((allowedOps_.w >> 14) & 1) != 0;
    DEBUG_LOG(3, "VdDataZfi::canBeAsstdToSSC ID=%d valid=%d", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, *v ? 1 : 0);
    return 0;
}

// Three outcomes: a failed query answers true, an adapter without validation answers with the
// caller's unvalidated value, and otherwise the bit decides. In the extended mask bit 10 is byte
// 1, bit 2, so bit must stay below eight times the array's size.
bool VdDataZfi::allowedFlag(unsigned bit, bool extended, bool unvalidated) {
    const FailureMark query;
    bool supported = false;
    if (doesFWSupportVdValidation(&supported) != 0) {
        query.answer();
        return true;
    }
    if (!supported)
        return unvalidated;
    if (extended)
        return ((allowedOpsExt_[bit / 8] >> (bit % 8)) & 1) != 0;
    return ((allowedOps_.w >> bit) & 1) != 0;
}

// Handed out as a U8 array (released with delete[]): the first 872-byte
// read, or the whole configuration when it does not fit.
int VdDataZfi::VdViewMirror(TZ_CONFIG_DATA **out) {
    // *out is written only on success, and the caller then owns the array. On every other path the
    // unique_ptr frees it.
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!out || !rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    const U32 ref = ldRef().ref;
    const size_t first = sizeof(TZ_CONFIG_DATA);
    std::unique_ptr<U8[]> rec(new U8[first]());
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_MIRROR_VIEW, zfi::mboxW0(ref), rec.get(), first);
    if (st != 0)
        return st;
    ByteReader h(rec.get(), first);
    // Widened to U64 before multiplying: three products of 16-bit values and the small constants
    // cannot overflow it.
    const U64 arrays = h.le16(4), arraySize = h.le16(6), lds = h.le16(8), ldSize = h.le16(10), spares = h.le16(12),
              spareSize = h.le16(14);
    U64 full;
    // With a logical drive in the record a second read follows in every case. Two arrays of 288
    // bytes, one drive of 256 and one spare of 40 give 576 + 32 + 256 + 40 = 904; a single array
    // gives 616, which is raised to the first length below. Without logical drives and with fewer
    // than two spares the first record is handed out as it is.
    if (lds != 0)
        full = arrays * arraySize + 32 + lds * ldSize + spares * spareSize;
    else if (spares < 2) {
        *out = reinterpret_cast<TZ_CONFIG_DATA *>(rec.release());
        return 0;
    } else
        full = arraySize + ldSize + spares * spareSize + first;
    // The record read first must still fit; a length no configuration has is refused.
    if (full < first)
        full = first;
    if (full > kMaxMirrorView)
        return -1;
    // At most 16 MiB at this point, so the cast to U32 in the call below loses nothing.
    std::unique_ptr<U8[]> all(new U8[full]());
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_MIRROR_VIEW, zfi::mboxW0(ref), all.get(), full,
                       static_cast<U32>(full));
    if (st != 0)
        return st;
    *out = reinterpret_cast<TZ_CONFIG_DATA *>(all.release());
    return 0;
}
