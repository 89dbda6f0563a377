#include "VdDataZfi.h"

#include <cstring>

#include "DebugLog.h"
#include "RaidManager.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

VdDataZfi::VdDataZfi(Controller *controller, VdIdZfi *id)
    : VdDataUnserved(controller, id), vdIdPtr_(id), foreign_(false), changed_(false), ldInfoPtr_(nullptr),
      propsPtr_(nullptr), paramsPtr_(nullptr), spanListPtr_(nullptr) {}

VdDataZfi::~VdDataZfi() {
    if (spanListPtr_)
        for (U16 i = 0; i < spanListPtr_->getCount(); ++i)
            delete spanListPtr_->get(i);
    delete spanListPtr_;
}

int VdDataZfi::getTzLdInfo() {
    if (ldInfoPtr_ && foreign_)
        return 0;
    U16 target = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    DEBUG_LOG(3, "VdDataZfi::getTzLdInfo targetId=%d", target);
    std::unique_ptr<TZ_LD_INFO> rec(new TZ_LD_INFO);
    std::memset(rec.get(), 0, sizeof *rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_INFO, zfi::mboxB0(static_cast<U8>(target & 0xFF)), rec.get(),
                           sizeof *rec);
    if (st != 0) {
        if (foreign_) {
            infos_.push_back(std::move(rec));
            ldInfoPtr_ = infos_.back().get();
            std::memset(ldInfoPtr_, 0, sizeof *ldInfoPtr_);
            return 0;
        }
        ldInfoPtr_ = nullptr;
        return st;
    }
    infos_.push_back(std::move(rec));
    ldInfoPtr_ = infos_.back().get();
    propsPtr_ = &ldInfoPtr_->ldConfig.properties;
    if (!foreign_)
        paramsPtr_ = &ldInfoPtr_->ldConfig.params;
    return 0;
}

int VdDataZfi::getTzLdProperties() {
    if (propsPtr_ && foreign_)
        return 0;
    int st = getTzLdInfo();
    if (st != 0)
        return st;
    propsPtr_ = &ldInfoPtr_->ldConfig.properties;
    return 0;
}

int VdDataZfi::getTzLdParameters() {
    if (paramsPtr_ && foreign_)
        return 0;
    if (!ldInfoPtr_) {
        int st = getTzLdInfo();
        if (st != 0)
            return st;
    }
    paramsPtr_ = &ldInfoPtr_->ldConfig.params;
    return 0;
}

int VdDataZfi::props() { return propsPtr_ ? 0 : getTzLdProperties(); }

int VdDataZfi::params() { return paramsPtr_ ? 0 : getTzLdParameters(); }

#define KV_PROP_GETTER(N, F)                                                                                           \
    int VdDataZfi::N(U8 *v) {                                                                                          \
        int st = props();                                                                                              \
        if (st == 0)                                                                                                   \
            *v = propsPtr_->F;                                                                                         \
        return st;                                                                                                     \
    }
#define KV_PARAM_GETTER(N, F)                                                                                          \
    int VdDataZfi::N(U8 *v) {                                                                                          \
        int st = params();                                                                                             \
        if (st == 0)                                                                                                   \
            *v = paramsPtr_->F;                                                                                        \
        return st;                                                                                                     \
    }

KV_PROP_GETTER(getDefaultCachePolicy, defaultCachePolicy)
KV_PROP_GETTER(getAccessPolicy, accessPolicy)
KV_PROP_GETTER(getDiskCachePolicy, diskCachePolicy)
KV_PROP_GETTER(getCurrentCachePolicy, currentCachePolicy)
KV_PROP_GETTER(getNoBgi, noBGI)
KV_PROP_GETTER(getPowerPolicy, defaultPSPolicy)
KV_PROP_GETTER(getCurrentPowerSavingsPolicy, currentPSPolicy)
KV_PARAM_GETTER(getPrlR1E, PRL)
KV_PARAM_GETTER(getRlq, RLQ)
KV_PARAM_GETTER(getSrl, SRL)
KV_PARAM_GETTER(getStripeSize, stripeSize)
KV_PARAM_GETTER(getNumDrivesPerSpan, numDrives)
KV_PARAM_GETTER(getSpanDepth, spanDepth)
KV_PARAM_GETTER(getState, state)
KV_PARAM_GETTER(getConsistentState, isConsistent)
KV_PARAM_GETTER(getEncryptionType, encryptionType)
KV_PARAM_GETTER(getBadBlockStatus, badBlocksExist)
KV_PARAM_GETTER(getDsblPIInfo, piType)

int VdDataZfi::getName(char **out) {
    int st = props();
    if (st == 0)
        *out = propsPtr_->name;
    return st;
}

int VdDataZfi::getPrl(U8 *v) {
    int st = params();
    if (st != 0)
        return st;
    U8 prl = paramsPtr_->PRL;
    if (prl == 0x11)
        prl = (paramsPtr_->RLQ == 1 && paramsPtr_->SSCDType == 2) ? 0 : 1;
    *v = prl;
    return 0;
}

int VdDataZfi::getSscVdSize(U64 *v) {
    if (!ldInfoPtr_) {
        int st = getTzLdInfo();
        if (st != 0)
            return st;
    }
    *v = ldInfoPtr_->size;
    return 0;
}

int VdDataZfi::getSize(U64 *total) {
    U64 data = 0, redundancy = 0;
    int st = getSize(data, redundancy);
    if (st == 0)
        *total = data;
    return st;
}

int VdDataZfi::getSize(U64 &data, U64 &redundancy) {
    int st = params();
    if (st != 0)
        return st;
    if (!spanListPtr_)
        return -1;
    U64 d = 0, r = 0;
    U8 n = paramsPtr_->numDrives;
    for (U16 i = 0; i < spanListPtr_->getCount(); ++i) {
        U64 blocks = 0;
        st = spanListPtr_->get(i)->getNumberOfBlocks(&blocks);
        if (st != 0)
            return st;
        U64 total = blocks * n;
        U64 dataBlocks;
        switch (paramsPtr_->PRL) {
        case 0:
            dataBlocks = total;
            break;
        case 1:
        case 0x11:
            dataBlocks = total / 2;
            break;
        case 5:
            dataBlocks = n > 1 ? blocks * (n - 1) : 0;
            break;
        case 6:
            dataBlocks = n > 2 ? blocks * (n - 2) : 0;
            break;
        default:
            dataBlocks = total;
            break;
        }
        d += dataBlocks;
        r += total - dataBlocks;
    }
    data = d;
    redundancy = r;
    return 0;
}

int VdDataZfi::assignSpan(Span *span) {
    if (!spanListPtr_)
        spanListPtr_ = new SpanList(4);
    spanListPtr_->add(span);
    return 0;
}

int VdDataZfi::getSpanList(SpanList **out) {
    if (!spanListPtr_)
        return -1;
    *out = spanListPtr_;
    return 0;
}

int VdDataZfi::getStartBlock(U64 *v) {
    if (!spanListPtr_ || spanListPtr_->getCount() == 0)
        return -1;
    return spanListPtr_->get(0)->getStartBlock(v);
}

int VdDataZfi::getNumOfBlocks(U64 *v, U8 span) {
    if (!spanListPtr_ || span >= spanListPtr_->getCount())
        return -1;
    return spanListPtr_->get(span)->getNumberOfBlocks(v);
}

bool VdDataZfi::isVdSSCD() {
    if (params() != 0)
        return true;
    return paramsPtr_->SSCDType == 1 || paramsPtr_->SSCDType == 2;
}

bool VdDataZfi::isVolumeEPD() {
    if (params() != 0)
        return true;
    return (paramsPtr_->characteristics & 0x04) != 0;
}

int VdDataZfi::getBlockSizeOfVd(U16 *v) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    PdList members(32);
    int st = rm->getPdListInLd(&members, static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0));
    if (st != 0)
        return st;
    for (U16 i = 0; i < members.getCount(); ++i) {
        bool missing = true;
        if (members.get(i)->isPdMissing(&missing) != 0 || missing)
            continue;
        U16 bs = 0;
        st = members.get(i)->getBlockSize(&bs);
        if (st != 0)
            return st;
        *v = bs;
        return 0;
    }
    *v = 0;
    return 0;
}

int VdDataZfi::setName(const char *name) {
    // The name field holds 15 characters and its terminator; a longer name is
    // refused rather than cut.
    if (!name || std::strlen(name) > sizeof(propsPtr_->name) - 1)
        return -1;
    changed_ = true;
    if (!propsPtr_)
        return -1;
    std::memset(propsPtr_->name, 0, sizeof propsPtr_->name);
    std::memcpy(propsPtr_->name, name, std::strlen(name));
    return 0;
}

int VdDataZfi::setProp(size_t offset, U8 value) {
    changed_ = true;
    if (!propsPtr_)
        return -1;
    reinterpret_cast<U8 *>(propsPtr_)[offset] = value;
    return 0;
}

int VdDataZfi::setdefaultCachePolicy(U8 v) { return setProp(offsetof(TZ_LD_PROPERTIES, defaultCachePolicy), v); }
int VdDataZfi::setAccessPolicy(U8 v) { return setProp(offsetof(TZ_LD_PROPERTIES, accessPolicy), v); }
int VdDataZfi::setDiskCachePolicy(U8 v) { return setProp(offsetof(TZ_LD_PROPERTIES, diskCachePolicy), v); }
int VdDataZfi::setCurrentCachePolicy(U8 v) { return setProp(offsetof(TZ_LD_PROPERTIES, currentCachePolicy), v); }

int VdDataZfi::endUpdate() {
    if (!changed_)
        return 0;
    changed_ = false;
    if (!propsPtr_)
        return -1;
    U16 target = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    DEBUG_LOG(3, "VdDataZfi::endUpdate targetId=%d", target);
    TZ_LD_REF ref;
    ref.ref = 0;
    ref.targetId = static_cast<U8>(target & 0xFF);
    ref.seqNum = propsPtr_->ldRef.seqNum;
    TZ_LD_PROPERTIES copy;
    std::memcpy(&copy, propsPtr_, sizeof copy);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SET_PROPERTIES, zfi::mboxW0(ref.ref), &copy, sizeof copy);
}
