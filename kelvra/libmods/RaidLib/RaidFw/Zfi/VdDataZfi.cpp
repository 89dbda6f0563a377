#include "VdDataZfi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ByteReader.h"
#include "RaidConfig.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "json/elements.h"

#include "DebugLog.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "RaidManager.h"
#include "TolvStatus.h"
#include "TzDcmd.h"
#include "ZfiData.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {
const U32 kSetConsistentOpcode = 0x0305E100;
} // namespace

VdDataZfi::VdDataZfi(Controller *controller, VdIdZfi *id)
    : VdDataUnserved(controller, id), vdIdPtr_(id), foreign_(false), changed_(false), ldInfoPtr_(nullptr),
      propsPtr_(nullptr), paramsPtr_(nullptr), spanListPtr_(nullptr) {}

VdDataZfi::~VdDataZfi() {
    if (spanListPtr_)
        for (U16 i = 0; i < spanListPtr_->getCount(); ++i)
            delete spanListPtr_->get(i);
    delete spanListPtr_;
}

std::string VdDataZfi::contradicts(const TZ_LD_INFO &rec, U8 target) {
    char what[128];
    const TZ_LD_REF &ref = rec.ldConfig.properties.ldRef;
    if (ref.targetId != target) {
        std::snprintf(what, sizeof what, "the information of virtual drive %u names target %u", target, ref.targetId);
        return what;
    }
    TZ_LD_LIST *list = nullptr;
    ZfiData *data = ZfiData::getInstance(controllerPtr_);
    if (data == nullptr || data->getTzLdList(&list) != 0 || list == nullptr)
        return "";
    const U32 n = list->ldCount < 256 ? list->ldCount : 256;
    for (U32 i = 0; i < n; ++i) {
        const TZ_LD_LIST_ENTRY &e = list->ldList[i];
        if (e.ref.targetId != target)
            continue;
        if (e.state != rec.ldConfig.params.state || e.size != rec.size) {
            std::snprintf(what, sizeof what,
                          "the information of virtual drive %u (state %u, %llu blocks) contradicts the virtual drive "
                          "list (state %u, %llu blocks)",
                          target, rec.ldConfig.params.state, static_cast<unsigned long long>(rec.size), e.state,
                          static_cast<unsigned long long>(e.size));
            return what;
        }
        break;
    }
    return "";
}

int VdDataZfi::getTzLdInfo() {
    if (ldInfoPtr_ && foreign_)
        return 0;
    U16 target = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    DEBUG_LOG(3, "VdDataZfi::getTzLdInfo targetId=%d", target);
    std::unique_ptr<TZ_LD_INFO> rec(new TZ_LD_INFO);
    std::memset(rec.get(), 0, sizeof *rec);
    // A record of another virtual drive, or one that contradicts the
    // virtual-drive list, is no answer; it is asked again when next needed.
    HeldCheck check;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_INFO, zfi::mboxB0(static_cast<U8>(target & 0xFF)), rec.get(),
                           sizeof *rec);
    if (st == 0 && !foreign_) {
        const std::string contradiction = contradicts(*rec, static_cast<U8>(target & 0xFF));
        if (!contradiction.empty()) {
            DEBUG_LOG(2, "VdDataZfi::getTzLdInfo %s", contradiction.c_str());
            failedReads().inconsistent(contradiction, false, ReadObject::vd(target & 0xFF));
            ldInfoPtr_ = nullptr;
            return TOLV_STATUS_INCONSISTENT_ANSWER;
        }
    }
    if (st == 0)
        check.accept();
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
KV_PARAM_GETTER(getPowerSavingsOptions, powerSavingOptions)
KV_PARAM_GETTER(getCurrentAccessPolicy, currentAccessPolicy)
KV_PARAM_GETTER(getAccessPolicyStatus, accessPolicyStatus)
KV_PARAM_GETTER(getSSCDType, SSCDType)

int VdDataZfi::isSnapshotEnabled() {
    int st = ldInfoPtr_ ? 0 : getTzLdInfo();
    return st == 0 && ldInfoPtr_->ldConfig.params.snapshotEnabled ? 1 : st;
}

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

namespace {
// The drives of a span's array, when the span, its array and their list exist.
bool arrayDrives(SpanList *spans, U16 i, U8 *n) {
    Array *array = nullptr;
    PdList *pds = nullptr;
    if (!spans || i >= spans->getCount() || !spans->get(i) || spans->get(i)->getArray(&array) != 0 || !array ||
        array->getPdList(&pds) != 0 || !pds)
        return false;
    *n = static_cast<U8>(pds->getCount());
    return true;
}

// What both size forms rest on: drives per span, span count and level.
int sizeGeometry(VdDataZfi &vd, U8 &n, U8 &depth, U8 &level) {
    int st = vd.getNumDrivesPerSpan(&n);
    if (st == 0)
        st = vd.getSpanDepth(&depth);
    if (st == 0)
        st = vd.getPrl(&level);
    return st;
}
} // namespace

int VdDataZfi::getSize(U64 *total) {
    U8 n = 0, depth = 0, level = 0;
    if (const int st = sizeGeometry(*this, n, depth, level))
        return st;
    *total = 0;
    for (U8 i = 0; i < depth; ++i) {
        U64 b = 0;
        getNumOfBlocks(&b, i);
        switch (level) {
        case 0:
            *total += b * n;
            break;
        case 1:
            // RAID-1E mirrors over every drive of the span's array.
            if (paramsPtr_->PRL == 0x11)
                arrayDrives(spanListPtr_, i, &n);
            *total += b * n / 2;
            break;
        case 5:
            *total += n > 1 ? b * (n - 1u) : 0;
            break;
        case 6:
            *total += n > 2 ? b * (n - 2u) : 0;
            break;
        default:
            return -1;
        }
    }
    return 0;
}

int VdDataZfi::getSize(U64 &data, U64 &redundancy) {
    U8 n = 0, depth = 0, level = 0;
    if (const int st = sizeGeometry(*this, n, depth, level))
        return st;
    data = 0;
    redundancy = 0;
    for (U8 i = 0; i < depth; ++i) {
        U64 b = 0;
        getNumOfBlocks(&b, i);
        switch (level) {
        case 0:
            data += b * n;
            break;
        case 1:
            data += b * n / 2;
            redundancy += b * n / 2;
            break;
        case 5:
            data += n > 1 ? b * (n - 1u) : 0;
            redundancy += b;
            break;
        case 6:
            data += n > 2 ? b * (n - 2u) : 0;
            redundancy += 2 * b;
            break;
        default:
            return -1;
        }
    }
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

bool VdDataZfi::isVdSSCDEC() {
    if (params() != 0)
        return true;
    return paramsPtr_->SSCDType == 2;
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
        if (members.get(i)->isPdMissingPassedOver(&missing) != 0 || missing)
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

int VdDataZfi::setBits(size_t offset, U8 mask, U8 value) {
    changed_ = true;
    if (!propsPtr_)
        return -1;
    U8 &b = reinterpret_cast<U8 *>(propsPtr_)[offset];
    b = static_cast<U8>((b & ~mask) | (value & mask));
    return 0;
}

int VdDataZfi::setScsiUnmap(U8 on) { return setBits(offsetof(TZ_LD_PROPERTIES, bits), 0x10, on ? 0x10 : 0); }
int VdDataZfi::setForceEmulation(U8 on) { return setBits(offsetof(TZ_LD_PROPERTIES, bits), 0x20, on ? 0x20 : 0); }
int VdDataZfi::setEmulationType(U8 type) {
    return setBits(offsetof(TZ_LD_PROPERTIES, bits), 0x08, static_cast<U8>((type & 1) << 3));
}
int VdDataZfi::setCbbypass(U8 size, U8 mode) {
    return setBits(offsetof(TZ_LD_PROPERTIES, cacheBypass), 0xFC,
                   static_cast<U8>(((size & 7) << 2) | ((mode & 7) << 5)));
}

int VdDataZfi::setPowerPolicy(U8 v) { return setProp(offsetof(TZ_LD_PROPERTIES, defaultPSPolicy), v); }

// The protection type lives in the parameters, so endUpdate does not carry it.
int VdDataZfi::setDsblPIInfo(U8 v) {
    changed_ = true;
    if (!propsPtr_ || !paramsPtr_)
        return -1;
    paramsPtr_->piType = v;
    return 0;
}

// Sent at once through the private table, not batched.
int VdDataZfi::setConsistentState(U32 state) {
    const U16 target = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    DCMD_MBOX m = zfi::mboxW0(target);
    m.b[4] = static_cast<U8>(state);
    int st = zfi::sendPrivateDcmd(controllerPtr_, kSetConsistentOpcode, m, nullptr, 0);
    DEBUG_LOG(4, "VdDataZfi::setConsistentState targetId=%d, state=%d retCode=%d", target,
              static_cast<int>(state & 0xFF), st);
    return st;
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

// ---- the virtual-drive row and legends ----

int VdDataZfi::getRAIDLvl(char *out) {
    U8 prl = 0, depth = 0;
    int st = getPrl(&prl);
    if (st == 0)
        st = getSpanDepth(&depth);
    if (st != 0)
        return st;
    DEBUG_LOG(4, "VdDataZfi::getRAIDLvl ID=%d prl=%d, spanDepth=%d", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, prl,
              depth);
    bool r10 = false;
    if (RaidManager *rm = RaidManager::getInstance(controllerPtr_)) {
        Adapter *adp = nullptr;
        if (rm->getAdapter(&adp) == 0 && adp)
            adp->isTreatR1EAsR10(&r10);
    }
    const char *text = nullptr;
    if (depth < 2) {
        switch (prl) {
        case 0:
            text = "0";
            break;
        case 1: {
            text = "1";
            PdList *pds = nullptr;
            Array *array = nullptr;
            if (r10 && spanListPtr_ && spanListPtr_->getCount() > 0 && spanListPtr_->get(0)->getArray(&array) == 0 &&
                array && array->getPdList(&pds) == 0 && pds && pds->getCount() >= 3)
                text = "10";
            break;
        }
        case 5:
            text = "5";
            break;
        case 6:
            text = "6";
            break;
        default:
            break;
        }
    } else {
        switch (prl) {
        case 0:
            text = "00";
            break;
        case 1:
            text = "10";
            break;
        case 5:
            text = "50";
            break;
        case 6:
            text = "60";
            break;
        default:
            break;
        }
    }
    if (text)
        std::strcpy(out, text);
    return 0;
}

bool VdDataZfi::isVdMadeOfSFM() {
    if (params() != 0)
        return true;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return false;
    PdList members(32);
    if (rm->getPdListInLd(&members, static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0)) != 0)
        return false;
    for (U16 i = 0; i < members.getCount(); ++i) {
        U8 media = 0;
        if (members.get(i)->getPhyDeviceType(&media) != 0 || media != 2)
            return false;
    }
    return true;
}

namespace {

// The walk of getDgIndex over the drive groups, their arrays and the arrays'
// virtual drives, made once for every target id of a snapshot. For a target
// the walk numbers the groups, one less for each array whose first EPD volume
// comes before the target's volume; the last array that names the target
// gives its number. A failure stops the walk for every target alike.
class GroupNumbers : public RmCfgDerived {
public:
    explicit GroupNumbers(DgList *dgs) : dgs_(dgs) { walk(); }
    bool fits(DgList *dgs) const { return dgs == dgs_; }

    // getDgIndex's status; `*number` is set when the walk met the target.
    int find(U16 targetId, U8 *number) const {
        auto it = arraysOf_.find(targetId);
        if (it != arraysOf_.end()) {
            const std::vector<U32> &met = it->second;
            U8 n = counterBefore_[met.back()];
            // Where the target came first the array's EPD volume was not counted.
            for (size_t i = 0; i + 1 < met.size(); ++i)
                if (hasEpd_[met[i]])
                    ++n;
            *number = n;
        }
        return status_;
    }

private:
    void walk() {
        U8 counter = 0;
        for (U16 g = 0; dgs_ && g < dgs_->getCount(); ++g, ++counter) {
            ReArrayList *arrays = nullptr;
            if ((status_ = dgs_->get(g)->getArrayList(&arrays)) != 0)
                return;
            for (U16 a = 0; arrays && a < arrays->getCount(); ++a) {
                if (!arrays->get(a)) {
                    status_ = 255;
                    return;
                }
                VdList *vds = nullptr;
                if ((status_ = arrays->get(a)->getVdList(&vds)) != 0)
                    return;
                const U32 index = static_cast<U32>(counterBefore_.size());
                counterBefore_.push_back(counter);
                hasEpd_.push_back(false);
                for (U16 v = 0; vds && v < vds->getCount(); ++v) {
                    VirtualDisk *vd = vds->get(v);
                    if (vd->isVolumeEPD()) {
                        hasEpd_[index] = true;
                        --counter;
                        break;
                    }
                    VdId *id = static_cast<VdId *>(vd->getId());
                    if (!id)
                        continue;
                    std::vector<U32> &met = arraysOf_[id->getTargetId()];
                    if (met.empty() || met.back() != index)
                        met.push_back(index);
                }
            }
        }
    }

    DgList *dgs_;
    std::vector<U8> counterBefore_; // the number entering each array, no target met
    std::vector<bool> hasEpd_;
    std::unordered_map<U16, std::vector<U32>> arraysOf_; // arrays naming each target, in walk order
    int status_ = 0;
};

} // namespace

int VdDataZfi::getDgIndex(U16 targetId, U8 *number) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    DgList *dgs = nullptr;
    int st = rm->getDgList(&dgs);
    if (st != 0)
        return st;
    // The walk is kept with the snapshot that holds the groups.
    RmCfg *cfg = nullptr;
    const GroupNumbers *numbers = nullptr;
    std::unique_ptr<GroupNumbers> own;
    if (rm->getRmCfg(&cfg) == 0 && cfg && cfg->getDgList() == dgs) {
        numbers = cfg->findDerived<GroupNumbers>();
        if (!numbers || !numbers->fits(dgs))
            numbers = cfg->keepDerived(std::unique_ptr<GroupNumbers>(new GroupNumbers(dgs)));
    } else {
        own.reset(new GroupNumbers(dgs));
        numbers = own.get();
    }
    if ((st = numbers->find(targetId, number)) != 0)
        return st;
    DEBUG_LOG(4, "VdDataZfi::getDgIndex targetId=%d, dgNum =%d", targetId, *number);
    return 0;
}

int VdDataZfi::vdRow(json::Object &row, bool foreign) {
    U16 t = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    int oem = 0;
    int st = 0;
    U8 g = 0;
    if (!foreign && (st = adp->getOem(&oem)) != 0)
        return st;
    if ((st = getDgIndex(t, &g)) != 0)
        return st;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d", g, t);
    row["DG/VD"] = json::String(buf);
    char level[8] = {};
    if ((st = getRAIDLvl(level)) != 0)
        return st;
    if (foreign)
        adp->getOem(&oem);
    std::string type;
    if (isVdSSCD()) {
        if (params() == 0 && paramsPtr_->SSCDType == 2)
            type = "R1-EC";
        else
            type = std::string(adp->isCtrlKestoTessarid() ? "KestoCache" : "Brv") + level;
    } else {
        bool rapid = params() == 0 && (paramsPtr_->characteristics & 1);
        type = std::string(rapid && isVdMadeOfSFM() ? "Kesto" : "RAID") + level;
    }
    row["TYPE"] = json::String(type);
    U8 state = 0;
    if ((st = getState(&state)) != 0)
        return st;
    row["State"] = json::String(state == 0 ? "OfLn" : state == 1 ? "Pdgd" : state == 2 ? "Dgrd" : "Optl");
    U8 access = paramsPtr_ ? paramsPtr_->currentAccessPolicy : 0;
    row["Access"] = json::String(access == 2    ? "RO"
                                 : access == 3  ? "B"
                                 : access == 14 ? "TRANS"
                                 : access == 15 ? "HD"
                                                : "RW");
    U8 consistent = 0;
    if ((st = getConsistentState(&consistent)) != 0)
        return st;
    row["Consist"] = json::String(consistent ? "Yes" : "No");
    if (!foreign && (st = getTzLdProperties()) != 0)
        return st;
    U8 cache = 0;
    if ((st = getCurrentCachePolicy(&cache)) != 0)
        return st;
    std::string c = ((cache & 0x0C) == 0x04 || (cache & 0x0C) == 0x0C) ? "R" : "NR";
    if (cache & 1)
        c += (cache & 0x10) ? (oem == 2 ? "FWB" : "AWB") : "WB";
    else
        c += "WT";
    c += (cache & 0x60) == 0x60 ? "C" : "D";
    row["Cache"] = json::String(c);
    U8 ssc = 0;
    if ((st = adp->isSSCSupported(&ssc)) != 0)
        return st;
    if (!ssc) {
        row["Brv"] = json::String("-");
    } else {
        bool enabled = false;
        if ((st = rm->getSSDCachingStatus(static_cast<U8>(t & 0xFF), &enabled)) != 0)
            return st;
        std::string text = "-";
        if (enabled) {
            U8 brevo = 0;
            if ((st = rm->getBrevoState(&brevo)) != 0)
                return st;
            text = brevo == 2 ? "RW" : brevo == 1 ? "R" : "-";
        }
        DEBUG_LOG(4, "VdDataZfi::getCacheDetails SSDCachingStatus=%s", text.c_str());
        if (!foreign) {
            TZ_CTRL_INFO info;
            std::memset(&info, 0, sizeof info);
            if ((st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info)) != 0)
                return st;
            if (info.currentSSCsize == 0)
                text = "-";
        }
        row["Brv"] = json::String(text);
    }
    U8 ccMode = 0;
    row["sCC"] = json::String(adp->getCcSchedMode(&ccMode) != 0 ? "-" : ccMode ? "ON" : "OFF");
    U64 blocks = 0;
    if (!foreign && params() == 0 && paramsPtr_->SSCDType != 0) {
        if ((st = getSscVdSize(&blocks)) != 0)
            return st;
    } else if ((st = getSize(&blocks)) != 0) {
        return st;
    }
    U64 kib = blocks / 2;
    if (!foreign) {
        U16 bs = 512;
        if (getBlockSizeOfVd(&bs) == 0 && bs != 0 && bs != 512)
            kib = blocks * (bs / 1024);
    }
    char size[64] = {};
    if ((st = ConvertVdSizeForEdition(kib, size)) != 0)
        return st;
    row["Size"] = json::String(size);
    char *name = nullptr;
    if ((st = getName(&name)) != 0)
        return st;
    row["Name"] = json::String(ByteReader(name, 16).text(0, 16));
    if (foreign)
        row["EPD"] = json::String(isVolumeEPD() ? "Y" : "N");
    return 0;
}

int VdDataZfi::getVdInfo(json::Object &row) {
    DEBUG_LOG(3, "VdDataZfi::getVdInfo displaying VD ID=%d ", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0);
    return static_cast<U8>(vdRow(row, false));
}

int VdDataZfi::getForeignVdInfo(json::Object &row) {
    DEBUG_LOG(3, "VdDataZfi::getForeignVdInfo displaying VD ID=%d ", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0);
    return static_cast<U8>(vdRow(row, true));
}

std::string VdDataZfi::getLegends(int oem) {
    if (runOptions().isOEMqarn)
        return "DG=Arrays|VD=Virtual Drive/Logical Drive|Rec=Recovery\nBrv=Brevo|OfLn=OffLine|Pdgd=Partially "
               "Degraded|Dgrd=Degraded\nOptl=Optimal|dflt=Default|RO=Read Only|RW=Read "
               "Write|HD=Hidden|TRANS=TransportReady\nB=Blocked|Consist=Consistent|R=Read Ahead Always|NR=No Read "
               "Ahead|WB=WriteBack\nAWB=Always WriteBack|WT=WriteThrough|C=Cached IO|D=Direct "
               "IO|sCC=Scheduled\nCheck Consistency\n";
    if (oem == 2)
        return "VD=Virtual Drive| DG=Drive Group|Rec=Recovery\nBrv=Brevo|Rec=Recovery|OfLn=OffLine|Pdgd=Partially "
               "Degraded|Dgrd=Degraded\nOptl=Optimal|dflt=Default|RO=Read Only|RW=Read "
               "Write|HD=Hidden|TRANS=TransportReady\nB=Blocked|Consist=Consistent|R=Read Ahead Always|NR=No Read "
               "Ahead|WB=WriteBack\nFWB=Force WriteBack|WT=WriteThrough|C=Cached IO|D=Direct IO|sCC=Scheduled\nCheck "
               "Consistency\n";
    return "VD=Virtual Drive| DG=Drive Group|Rec=Recovery\nBrv=Brevo|OfLn=OffLine|Pdgd=Partially "
           "Degraded|Dgrd=Degraded\nOptl=Optimal|dflt=Default|RO=Read Only|RW=Read "
           "Write|HD=Hidden|TRANS=TransportReady\nB=Blocked|Consist=Consistent|R=Read Ahead Always|NR=No Read "
           "Ahead|WB=WriteBack\nAWB=Always WriteBack|WT=WriteThrough|C=Cached IO|D=Direct IO|sCC=Scheduled\nCheck "
           "Consistency\n";
}

std::string VdDataZfi::getEPDLegends(bool epd) {
    if (runOptions().isOEMqarn)
        return epd ? "ID=EPD ID|EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|Onln=Online\nOffln-Offline|Intf-"
                     "Interface|Med-Media Type|SeSz-Sector Size\n"
                   : "ID=JBOD ID|EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|Onln=Online\nOffln=Offline|"
                     "Intf=Interface|Med=Media Type|SeSz=Sector Size\n";
    return epd ? "ID=EPD ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\nOffln=Offline|Intf="
                 "Interface|Med=Media Type|SeSz=Sector Size\n"
               : "ID=JBOD ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\nOffln=Offline|Intf="
                 "Interface|Med=Media Type|SeSz=Sector Size\n";
}

// ---- operations ----

TZ_LD_REF VdDataZfi::ldRef() {
    TZ_LD_REF r;
    r.ref = 0;
    r.targetId = static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0);
    U16 seq = vdIdPtr_ ? vdIdPtr_->getSeqNumber() : 0xFFFF;
    if (seq == 0xFFFF && props() == 0)
        seq = propsPtr_->ldRef.seqNum;
    r.seqNum = seq;
    return r;
}

int VdDataZfi::refOp(U32 opcode, U32 w1, const char *before, const char *after) {
    const int target = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    if (!before)
        before = "VdDataZfi::startVdOperations type=%d opcode=%lx";
    if (*before)
        DEBUG_LOG(3, before, target, static_cast<unsigned long>(opcode));
    DCMD_MBOX m = zfi::mboxW0(ldRef().ref);
    m.w[1] = w1;
    int st = zfi::sendDcmd(controllerPtr_, opcode, m, nullptr, 0);
    if (after)
        DEBUG_LOG(3, after, target, st);
    return st;
}

int VdDataZfi::getProgress(VD_PROGRESS *out) {
    if (!out)
        return -1;
    U8 target = static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_PROGRESS, zfi::mboxB0(target), out, sizeof(TZ_LD_PROGRESS));
}

int VdDataZfi::setRemoveBlockedAccess(U8 all) {
    TZ_LD_REF r = ldRef();
    if (all)
        r.targetId = 0xFF;
    int st = zfi::sendDcmd(controllerPtr_, 0x03040010, zfi::mboxW0(r.ref), nullptr, 0);
    DEBUG_LOG(3, "VdDataZfi::setRemoveBlockedAccess targetId=%d retcode=%d", r.targetId, st);
    return st;
}

int VdDataZfi::startSecureErase(U8 type, U8 extra, U8 patternA, U8 patternB) {
    DCMD_MBOX m = zfi::mboxW0(ldRef().ref);
    m.b[4] = type;
    m.b[5] = patternA ? patternA : 0xAA;
    m.b[6] = patternB ? patternB : 0x55;
    m.b[7] = extra;
    int st = zfi::sendDcmd(controllerPtr_, 0x03130100, m, nullptr, 0);
    DEBUG_LOG(3, "VdDataZfi::startSecureErase ID=%d retcode=%d", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, st);
    return st;
}
