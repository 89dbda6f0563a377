/*
 * Answers questions about a controller, its drives and its configuration from one snapshot of the
 * back end behind rmDataPtr_, so that repeated calls work on the same objects. initialize drops
 * the old snapshot and builds adapter, configuration and drive lists anew; the getters then hand
 * out the cached pointers, and fall back to the back end or answer -1 where a piece is absent. On
 * top of this sit the checks that judge spares, copy-back pairs and disk groups before a change is
 * made. Cached pointers end with the next initialize, so callers must not keep them across it.
 */
#include <memory>

#include "DisksetLogic.h"
#include "FailedReads.h"
#include "RaidManager.h"
#include "TolvError.h"

namespace {

const int kInvalidParameter = 3;
const int kResourceConflict = 11;
const int kDeviceNotFound = 12;
const int kDriveTooSmall = 13;
const int kLdMaxConfigured = 26;
const int kRebuildInProgress = 28;
// getFWerror takes this number apart: bits 16 to 23 hold 1 and the low byte holds 0x1A, which is
// 26, the value of kLdMaxConfigured. Change the two together.
const U32 kLdMaxErrorNumber = 0x0201001A;

// Orders drives from smallest to largest. The sizes are compared, not subtracted, because a
// difference of two U64 values does not fit into an int.
int coercedSizeCompare(PhysicalDevice **a, PhysicalDevice **b) {
    U64 x = 0, y = 0;
    (*a)->getCoercedSize(&x);
    (*b)->getCoercedSize(&y);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Drive-mix index: 0 SAS hard disk, 1 SATA hard disk, 2 SAS SSD, 3 SATA SSD.
int GetTTableIndex(PhysicalDevice *pd) {
    // A value that stays at 255 counts as solid state and, as only 2 means SAS, as SATA, so a
    // drive with both unread gets index 3.
    U8 intf = 255, media = 255;
    pd->getDeviceInterface(&intf);
    pd->getPhyDeviceType(&media);
    if (media == 0)
        return intf == 2 ? 0 : 1;
    return intf == 2 ? 2 : 3;
}

// Frees the extents first, because the list is needed to reach them. A null list is accepted, so
// callers can pass on what a failed read left behind.
void deleteExtents(ArraySpaceInfoList *list) {
    if (!list)
        return;
    for (U16 i = 0; i < list->getCount(); ++i)
        delete list->get(i);
    delete list;
}

} // namespace

// Starts with nothing cached. foreignCfgCount_ begins at -1 because 0 is a real count, so only a
// negative value can mean that no scan has succeeded yet.
SnapShotRaidManager::SnapShotRaidManager(RmData *data, Controller *controller)
    : RaidManager(data, controller), adpPtr_(nullptr), pdListPtr_(nullptr), rmCfgPtr_(nullptr),
      pdUncfgListPtr_(nullptr), pdSystemListPtr_(nullptr), foreignCfgCount_(-1), fallbackUncfgList_(nullptr),
      fallbackSystemList_(nullptr) {}

SnapShotRaidManager::~SnapShotRaidManager() {
    delete pdListPtr_;
    delete pdUncfgListPtr_;
    delete rmCfgPtr_;
    delete adpPtr_;
    delete pdSystemListPtr_;
    delete fallbackUncfgList_;
    delete fallbackSystemList_;
}

namespace {

// Asks the back end for a new list and keeps it in `slot`, replacing the last one.
template <class Fn>
int keepBackEndList(PdList *&slot, PdList **out, Fn ask) {
    PdList *fresh = nullptr;
    int st = ask(&fresh);
    if (st != 0)
        return st;
    // The old list goes only after the new one has arrived, so a failed read leaves slot and *out
    // as they were. A successful read ends the life of the list handed out before.
    delete slot;
    slot = fresh;
    *out = fresh;
    return 0;
}

// Whether the controller holds as many virtual drives as it can take.
int vdLimitReached(RaidManager &rm, bool *full) {
    // *full is written only when each read has succeeded, so callers test the status first. With a
    // maximum of 64, a count of 64 is full and 63 is not.
    U16 count = 0;
    U8 maxVd = 0;
    int st = rm.getVdCount(&count);
    if (st != 0)
        return st;
    Adapter *adp = nullptr;
    st = rm.getAdapter(&adp);
    if (st != 0)
        return st;
    st = adp->getMaxAllowedVd(&maxVd);
    if (st != 0)
        return st;
    *full = count == maxVd;
    return 0;
}

} // namespace

// Operations handed to the back end unchanged.
#define KV_OP(R, N, P, A)                                                                                              \
    R SnapShotRaidManager::N P { return rmDataPtr_->N A; }
// Entries marked KV_OP_OWN expand to nothing here because they need a body of their own. Moving an
// entry from one macro to the other means adding or removing that body.
#define KV_OP_OWN(R, N, P, A)
#include "RaidManagerOps.inc"
#undef KV_OP
#undef KV_OP_OWN

// Builds the snapshot in the order adapter, unconfigured drives, system drives, configuration,
// array drives. The adapter, configuration and drive lists held so far are deleted first, so no
// pointer to them may be used after this call.
int SnapShotRaidManager::initialize() {
    delete pdListPtr_;
    // Each pointer is cleared right after its delete, because the steps below can return early and
    // the getters and the destructor take a non-null pointer as live.
    pdListPtr_ = nullptr;
    delete pdUncfgListPtr_;
    pdUncfgListPtr_ = nullptr;
    delete pdSystemListPtr_;
    pdSystemListPtr_ = nullptr;
    delete rmCfgPtr_;
    rmCfgPtr_ = nullptr;
    delete adpPtr_;
    adpPtr_ = nullptr;

    rmDataPtr_->initialize();
    int st = rmDataPtr_->createAdapter(&adpPtr_);
    if (st != 0)
        return st;
    st = rmDataPtr_->getUncfgPdList(&pdUncfgListPtr_);
    if (st == 0) {
        // Gathers unconfigured, system and array drives in one list. The findPd methods search it,
        // and getPd asks the back end for a drive that is not in it.
        pdListPtr_ = new PdList(4);
        for (U16 i = 0; i < pdUncfgListPtr_->getCount(); ++i)
            pdListPtr_->add(pdUncfgListPtr_->get(i));
        // System drives are optional: if they cannot be read, their list becomes null and the
        // build goes on without touching st.
        if (rmDataPtr_->getSystemPdList(&pdSystemListPtr_) == 0 && pdSystemListPtr_)
            for (U16 i = 0; i < pdSystemListPtr_->getCount(); ++i)
                pdListPtr_->add(pdSystemListPtr_->get(i));
        else
            pdSystemListPtr_ = nullptr;
        st = rmDataPtr_->getRmCfg(&rmCfgPtr_);
        if (st == 0 && rmCfgPtr_ && rmCfgPtr_->getArrayList()) {
            ReArrayList *arrays = rmCfgPtr_->getArrayList();
            for (U16 i = 0; i < arrays->getCount(); ++i) {
                PdList *pds = nullptr;
                st = arrays->get(i)->getPdList(&pds);
                if (st == 0)
                    for (U16 k = 0; k < pds->getCount(); ++k)
                        pdListPtr_->add(pds->get(k));
            }
        } else if (st != 0) {
            // The drive lists built so far stay in place, yet getPdList and the getters like it go
            // to the back end, because they test rmCfgPtr_ first.
            rmCfgPtr_ = nullptr;
        }
    } else {
        pdUncfgListPtr_ = nullptr;
    }
    // The drive-mix table of this controller, from its own permissions.
    diskGroupLogic = DisksetLogic::Getinstance(controllerPtr_);
    // The permissions go into the controller's DisksetLogic, which IsValidPDPair and the planners
    // in VdPlan.cpp consult. Each flag starts at false, so one that is not filled in forbids the
    // mix.
    if (adpPtr_) {
        bool hddSsd = false, ssdMix = false, mix = false;
        adpPtr_->isAllowHDDSSDMix(&hddSsd);
        adpPtr_->isAllowSSDMixInLd(&ssdMix);
        adpPtr_->isAllowMixInLd(&mix);
        diskGroupLogic->Init(hddSsd, ssdMix, mix);
    }
    return st;
}

// Loads the configuration alone, not the drive lists. After a failed read the pointer is null
// again, so the next call tries once more.
int SnapShotRaidManager::getRmCfg(RmCfg **out) {
    if (!rmCfgPtr_) {
        int st = rmDataPtr_->getRmCfg(&rmCfgPtr_);
        if (st != 0) {
            rmCfgPtr_ = nullptr;
            return st;
        }
    }
    *out = rmCfgPtr_;
    return 0;
}

int SnapShotRaidManager::getAdapter(Adapter **out) {
    if (!adpPtr_) {
        int st = rmDataPtr_->createAdapter(&adpPtr_);
        if (st != 0) {
            adpPtr_ = nullptr;
            return st;
        }
    }
    *out = adpPtr_;
    return 0;
}

int SnapShotRaidManager::getVdList(VdList **out) {
    // Without a snapshot the configuration is read again, so a failed read
    // answers with its own status.
    RmCfg *cfg = nullptr;
    int st = getRmCfg(&cfg);
    if (st != 0)
        return st;
    *out = cfg->getVdList();
    return 0;
}

// Unlike getVdList this never reads: without a cached configuration it answers -1 and leaves *out
// untouched.
int SnapShotRaidManager::getArrayList(ReArrayList **out) {
    if (!rmCfgPtr_)
        return -1;
    *out = rmCfgPtr_->getArrayList();
    return 0;
}

int SnapShotRaidManager::getGhsList(SpareList **out) {
    if (!rmCfgPtr_)
        return -1;
    *out = rmCfgPtr_->getGhsList();
    return 0;
}

// A missing configuration triggers a full initialize, whose own status is replaced by -1 if there
// is still none. That rebuild also deletes the adapter and the drive lists, so do not hold such
// pointers across this call.
int SnapShotRaidManager::getDgList(DgList **out) {
    if (!rmCfgPtr_)
        initialize();
    if (!rmCfgPtr_)
        return -1;
    *out = rmCfgPtr_->getDgList();
    return 0;
}

// A snapshot read on its own (getRmCfg before initialize) has no drive lists:
// those come from the back end until initialize builds them.
int SnapShotRaidManager::getPdList(PdList **out) {
    if (!rmCfgPtr_ || !pdListPtr_)
        return rmDataPtr_->getPdList(out);
    *out = pdListPtr_;
    return 0;
}

// The manager keeps the fallback list and frees it at the next fallback that succeeds, so callers
// must neither delete it nor hold it across calls.
int SnapShotRaidManager::getUncfgPdList(PdList **out) {
    if (!rmCfgPtr_ || !pdUncfgListPtr_)
        return keepBackEndList(fallbackUncfgList_, out, [this](PdList **l) { return rmDataPtr_->getUncfgPdList(l); });
    *out = pdUncfgListPtr_;
    return 0;
}

// Tests only rmCfgPtr_, because a null pdSystemListPtr_ is a normal outcome of initialize. Callers
// can get 0 together with a null list and must check the pointer.
int SnapShotRaidManager::getSystemPdList(PdList **out) {
    if (!rmCfgPtr_)
        return keepBackEndList(fallbackSystemList_, out, [this](PdList **l) { return rmDataPtr_->getSystemPdList(l); });
    *out = pdSystemListPtr_;
    return 0;
}

int SnapShotRaidManager::getUnsortedPdList(PdList **out) { return rmDataPtr_->getPdList(out); }

// Searches device types 0 and 1 only; entries of another or unreadable type are skipped. An
// unreadable enclosure or slot ends the search with null, and getPd then asks the back end.
PhysicalDevice *SnapShotRaidManager::findPd(U16 enclId, U8 slot) {
    if (!pdListPtr_)
        return nullptr;
    for (U16 i = 0; i < pdListPtr_->getCount(); ++i) {
        PhysicalDevice *pd = pdListPtr_->get(i);
        U8 type = 0xFF;
        if (pd->getDeviceType(&type) != 0 || (type != 0 && type != 1))
            continue;
        U16 e = 0;
        U8 s = 0;
        if (pd->getEnclDeviceId(&e) != 0 || pd->getSlotNumber(&s) != 0)
            return nullptr;
        if (e == enclId && s == slot)
            return pd;
    }
    return nullptr;
}

// A drive whose id cannot be read is passed over: the one asked for is
// then found by the back end, and another drive's failure stays its own.
PhysicalDevice *SnapShotRaidManager::findPd(U16 deviceId) {
    if (!pdListPtr_)
        return nullptr;
    for (U16 i = 0; i < pdListPtr_->getCount(); ++i) {
        U16 id = 0;
        const FailureMark read;
        const int st = pdListPtr_->get(i)->getDeviceId(&id);
        read.answerFailed();
        if (st == 0 && id == deviceId)
            return pdListPtr_->get(i);
    }
    return nullptr;
}

// The cached drive is preferred, so callers hold the same pointer as the drive lists. This matters
// where drives are compared by address, as in isValidCpyBackPair.
PhysicalDevice *SnapShotRaidManager::getPd(EnclSlotId *addr) {
    if (!addr)
        return nullptr;
    PhysicalDevice *pd = findPd(addr->getEnclId(), addr->getSlotNumber());
    return pd ? pd : rmDataPtr_->getPd(addr);
}

PhysicalDevice *SnapShotRaidManager::getPd(U16 deviceId) {
    PhysicalDevice *pd = findPd(deviceId);
    return pd ? pd : rmDataPtr_->getPd(deviceId);
}

// Matches on the low 16 bits of the target id alone. A cached disk without an id ends the search,
// and getVd then goes to the back end.
VirtualDisk *SnapShotRaidManager::findVd(VdId *id) {
    if (!rmCfgPtr_ || !rmCfgPtr_->getVdList() || !id)
        return nullptr;
    VdList *vds = rmCfgPtr_->getVdList();
    for (U16 i = 0; i < vds->getCount(); ++i) {
        VdId *other = static_cast<VdId *>(vds->get(i)->getId());
        if (!other)
            return nullptr;
        if (static_cast<U16>(other->getTargetId()) == static_cast<U16>(id->getTargetId()))
            return vds->get(i);
    }
    return nullptr;
}

// For a cached disk *out is set whatever the status says, so test the status before using it. A
// disk the snapshot does not know is made by the back end and recorded in madeVds_; a failure
// there is reduced to -1.
int SnapShotRaidManager::getVd(VdId *id, VirtualDisk **out) {
    VirtualDisk *found = findVd(id);
    if (found) {
        int st = rmDataPtr_->getVd(id, &found, true);
        *out = found;
        return st;
    }
    VirtualDisk *made = nullptr;
    if (rmDataPtr_->getVd(id, &made) != 0)
        return -1;
    madeVds_.emplace_back(made);
    *out = made;
    return 0;
}

// The back end deletes first and the snapshot follows only on success, so a refused deletion
// leaves the two in agreement.
int SnapShotRaidManager::deleteVd(VdId *id, U8 isSSCDld, U8 clearFlag, U8 discardcache) {
    int st = rmDataPtr_->deleteVd(id, isSSCDld, clearFlag, discardcache);
    if (st == 0 && rmCfgPtr_)
        rmCfgPtr_->deleteVd(id, isSSCDld, clearFlag, discardcache);
    return st;
}

// The first count of 0 or more is kept and answers the later calls, which then do not write
// *status.
int SnapShotRaidManager::getFrnCfgCount(U8 *status) {
    if (foreignCfgCount_ >= 0)
        return foreignCfgCount_;
    // A failed scan answers -1 and is not kept: the next call scans again.
    int count = rmDataPtr_->getFrnCfgCount(status);
    if (count >= 0)
        foreignCfgCount_ = count;
    return count;
}

// Index 255 depends on the newer foreign-configuration interface: with flag 1 and an adapter that
// lacks it, the call ends at -1 before it reaches the back end. Other flags skip this test, while
// importFrnCfg applies it without a flag.
int SnapShotRaidManager::getFrnRmCfg(RmCfg **out, U8 index, U8 flag) {
    if (flag == 1) {
        Adapter *adp = nullptr;
        int st = getAdapter(&adp);
        if (st != 0)
            return st;
        bool supported = false;
        st = adp->isNewFrnCfgAPISupported(&supported);
        if (st != 0)
            return st;
        if (!supported && index == 255)
            return -1;
    }
    return rmDataPtr_->getFrnRmCfg(out, index, flag);
}

int SnapShotRaidManager::importFrnCfg(U8 index) {
    Adapter *adp = nullptr;
    int st = getAdapter(&adp);
    if (st != 0)
        return st;
    bool supported = false;
    st = adp->isNewFrnCfgAPISupported(&supported);
    if (st != 0)
        return st;
    if (!supported && index == 255)
        return -1;
    return rmDataPtr_->importFrnCfg(index);
}

// Gives a code only if bits 16 to 23 of the error number are 1 and the low 16 bits are not 0. For
// 0x0201001A the shift gives 0x0201, its low byte is 1, and the result is 0x1A, or 26; 0x0202001A
// gives 0.
U8 SnapShotRaidManager::getFWerror() {
    U32 n = TolvError::getErrorNumber();
    if (n != 0 && ((n >> 16) & 0xFF) == 1 && (n & 0xFFFF) != 0)
        return static_cast<U8>(n & 0xFF);
    return 0;
}

// The address of rmCfgPtr_ goes along, so the back end can replace the cached configuration. Treat
// configuration pointers fetched earlier as stale afterwards.
int SnapShotRaidManager::setMirrorCfg(TZ_CONFIG_DATA *config) { return rmDataPtr_->setMirrorCfg(config, &rmCfgPtr_); }

// Builds a new list, smallest drive first, which the caller has to delete. A drive whose state or
// interface cannot be read is skipped, but a null entry ends the call with -1. If no drive
// qualifies, the status is 12 and *out is not set.
int SnapShotRaidManager::getSortedConfigurablePdList(PdList **out, bool sataOnly) {
    PdList *uncfg = nullptr;
    int st = getUncfgPdList(&uncfg);
    if (st != 0)
        return st;
    PdList *list = new PdList(4);
    for (U16 i = 0; uncfg && i < uncfg->getCount(); ++i) {
        PhysicalDevice *pd = uncfg->get(i);
        if (!pd) {
            delete list;
            return -1;
        }
        bool ok = false;
        if (pd->isConfigurable(&ok) != 0 || !ok)
            continue;
        if (sataOnly) {
            U8 intf = 0;
            if (pd->getDeviceInterface(&intf) != 0 || intf != 3)
                continue;
        }
        list->add(pd);
    }
    if (list->getCount() == 0) {
        delete list;
        return kDeviceNotFound;
    }
    list->sort(&coercedSizeCompare);
    *out = list;
    return 0;
}

// Refuses every pair while diskGroupLogic is null; initialize sets it. A SAS hard disk with a SAS
// SSD, for example, is looked up as the pair 0 and 2.
bool SnapShotRaidManager::IsValidPDPair(PhysicalDevice *a, PhysicalDevice *b) {
    if (!diskGroupLogic || !a || !b)
        return false;
    return diskGroupLogic->isValidDiskCombination(GetTTableIndex(a), GetTTableIndex(b));
}

// Needs a non-null pd. The drive must agree with each member that is present on block size, so 512
// next to 4096 fails, and on drive mix. A null or empty list raises no objection and gives true.
bool SnapShotRaidManager::isPDCompatibleWithPDlist(PhysicalDevice *pd, PdList *list) {
    U16 block = 0;
    pd->getBlockSize(&block);
    for (U16 i = 0; list && i < list->getCount(); ++i) {
        PhysicalDevice *other = list->get(i);
        // Starts at true so that a member whose state cannot be read is passed over like a missing
        // one.
        bool missing = true;
        if (!other || other->isPdMissingPassedOver(&missing) != 0 || missing)
            continue;
        U16 ob = 0;
        other->getBlockSize(&ob);
        if (ob != block || !IsValidPDPair(pd, other))
            return false;
    }
    return true;
}

// No array is named here, so size and mix are left to isGlobalHSPusableForArray, which tests them
// against one array.
int SnapShotRaidManager::isPdConfigurableAsGlobalHS(PhysicalDevice *pd, bool *out) { return pd->isConfigurable(out); }

// Last step for dedicated and global spares alike. A drive of exactly the array's size is enough:
// against 1000, a drive of 1000 passes and one of 999 fails. On a nonzero status *out is not set.
int SnapShotRaidManager::hsSuitable(PhysicalDevice *pd, Array *array, bool *out) {
    PdList *pds = nullptr;
    int st = array->getPdList(&pds);
    if (st != 0)
        return st;
    if (!isPDCompatibleWithPDlist(pd, pds)) {
        *out = false;
        return 0;
    }
    U64 size = 0, arraySize = 0;
    st = pd->getCoercedSize(&size);
    if (st != 0)
        return st;
    st = array->getSize(&arraySize);
    if (st != 0)
        return st;
    *out = size >= arraySize;
    return 0;
}

int SnapShotRaidManager::isPdConfigurableAsDedHSforArray(PhysicalDevice *pd, Array *array, bool *out) {
    bool rebuildable = false;
    int st = array->isArrayRebuildAble(&rebuildable);
    if (st != 0)
        return st;
    if (!rebuildable) {
        *out = false;
        return 0;
    }
    bool ok = false;
    st = pd->isConfigurable(&ok);
    if (st != 0)
        return st;
    if (!ok) {
        *out = false;
        return 0;
    }
    return hsSuitable(pd, array, out);
}

// The drive is a spare already, so its configurable flag is not asked for, unlike in the dedicated
// case.
int SnapShotRaidManager::isGlobalHSPusableForArray(Spare *spare, Array *array, bool *out) {
    bool rebuildable = false;
    int st = array->isArrayRebuildAble(&rebuildable);
    if (st != 0)
        return st;
    if (!rebuildable) {
        *out = false;
        return 0;
    }
    PhysicalDevice *pd = nullptr;
    st = spare->getPd(&pd);
    if (st != 0)
        return st;
    return hsSuitable(pd, array, out);
}

// *out is false from the start, so an early return with 0 is a refusal, not an error. Once dest
// fits the members of src's array, the firmware states pick the rule: 24 to 0 passes at once, 24
// to 2 needs dest to be a spare, and 0 or 2 to 24 needs the size and permission test.
int SnapShotRaidManager::isValidCpyBackPair(PhysicalDevice *src, PhysicalDevice *dest, bool *out) {
    *out = false;
    Array *array = nullptr;
    if (src->getArray(&array) != 0 || !array)
        return 0;
    PdList *pds = nullptr;
    if (array->getPdList(&pds) != 0 || !pds)
        return 0;
    if (!isPDCompatibleWithPDlist(dest, pds))
        return 0;
    U16 srcState = 0, destState = 0;
    U64 srcSize = 0, destSize = 0;
    src->getFwState(&srcState);
    dest->getFwState(&destState);
    src->getCoercedSize(&srcSize);
    dest->getCoercedSize(&destSize);
    if (srcState == 24) {
        if (destState == 0) {
            *out = true;
            return 0;
        }
        if (destState != 2)
            return 0;
        // Spares are recognised by pointer, not by id, so dest has to be the very object the
        // snapshot holds. Global spares are tried first, then those dedicated to src's array.
        SpareList *ghs = nullptr;
        if (getGhsList(&ghs) == 0 && ghs)
            for (U16 i = 0; i < ghs->getCount(); ++i) {
                PhysicalDevice *p = nullptr;
                if (ghs->get(i)->getPd(&p) == 0 && p == dest) {
                    *out = true;
                    return 0;
                }
            }
        Array *again = nullptr;
        int st = src->getArray(&again);
        if (st != 0)
            return st;
        if (!again)
            return -1;
        SpareList *ded = nullptr;
        again->getSpareList(&ded);
        if (!ded)
            return 0;
        for (U16 i = 0; i < ded->getCount(); ++i) {
            PhysicalDevice *p = nullptr;
            if (ded->get(i)->getPd(&p) == 0 && p == dest) {
                *out = true;
                return 0;
            }
        }
        return 0;
    }
    if (srcState == 0 || srcState == 2) {
        bool allowed = false;
        dest->isCopyBackAllowedToStart(&allowed);
        // dest may be as large as src but not larger: with src at 1000, a dest of 900 passes the
        // size test and one of 1100 is refused.
        if (srcSize < destSize || destState != 24 || !allowed)
            return 0;
        *out = true;
    }
    return 0;
}

// Checks the virtual drive limit, then looks for a configurable drive, and asks the back end only
// if both tests pass.
int SnapShotRaidManager::configAllowed(bool *allowed, bool *pdAllSecure) {
    *pdAllSecure = false;
    bool full = false;
    int st = vdLimitReached(*this, &full);
    if (st != 0)
        return st;
    if (full) {
        *allowed = false;
        return kLdMaxConfigured;
    }
    PdList *uncfg = nullptr;
    st = getUncfgPdList(&uncfg);
    if (st != 0)
        return st;
    bool found = false;
    for (U16 i = 0; uncfg && i < uncfg->getCount(); ++i) {
        PhysicalDevice *pd = uncfg->get(i);
        bool ok = false;
        st = pd->isConfigurable(&ok);
        if (st != 0)
            return st;
        // Starts at 1 so that a query without an answer does not set the flag. The test comes
        // before the break, so the configurable drive that ends the loop still counts.
        U16 eligible = 1;
        pd->isPDPIEligibile(&eligible);
        if (eligible == 0)
            *pdAllSecure = true;
        if (ok) {
            found = true;
            break;
        }
    }
    if (!found) {
        *allowed = false;
        return kResourceConflict;
    }
    return rmDataPtr_->configAllowed(allowed);
}

// Applies the limit to the controller and then to each array before the back end decides. Both
// refusals also set the error number, from which getFWerror derives the same 26.
int SnapShotRaidManager::configAllowedOnDg(DiskGroup *dg, bool *allowed) {
    bool full = false;
    int st = vdLimitReached(*this, &full);
    if (st != 0)
        return st;
    if (full) {
        *allowed = false;
        TolvError::setErrorNumber(kLdMaxErrorNumber);
        return kLdMaxConfigured;
    }
    ReArrayList *arrays = nullptr;
    st = dg->getArrayList(&arrays);
    if (st != 0)
        return st;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        Array *a = arrays->get(i);
        PdList *pds = nullptr;
        if (a->getPdList(&pds) == 0 && pds)
            for (U16 k = 0; k < pds->getCount(); ++k) {
                U16 state = 0;
                // Firmware state 20 on one drive ends the call with 28 and leaves *allowed
                // unwritten, so callers must go by the status.
                if (pds->get(k)->getFwState(&state) == 0 && state == 20)
                    return kRebuildInProgress;
            }
        VdList *vds = nullptr;
        if (a->getVdList(&vds) != 0 || !vds) {
            *allowed = false;
            return kInvalidParameter;
        }
        U8 maxOnArray = 0;
        a->getMaxVdAllowedOnArray(&maxOnArray);
        if (vds->getCount() >= maxOnArray) {
            *allowed = false;
            TolvError::setErrorNumber(kLdMaxErrorNumber);
            return kLdMaxConfigured;
        }
        // The extents are fetched only to learn whether they can be read. The list is freed before
        // the status test so that neither path leaks it.
        ArraySpaceInfoList *free = nullptr;
        st = a->getFreeSpaceInfo(&free);
        deleteExtents(free);
        if (st != 0)
            return st;
    }
    return rmDataPtr_->configAllowedOnDg(dg, allowed);
}

// Compares free extents without regard to their order: 11 if a list cannot be read, 12 if the
// counts differ or an extent of a has no equal in b. Both lists are owned here and freed on the
// way out.
int SnapShotRaidManager::matchFreeExtents(Array *a, Array *b) {
    ArraySpaceInfoList *fa = nullptr, *fb = nullptr;
    if (a->getFreeSpaceInfo(&fa) != 0 || !fa)
        return 11;
    if (b->getFreeSpaceInfo(&fb) != 0 || !fb) {
        deleteExtents(fa);
        return 11;
    }
    int result = 0;
    if (fa->getCount() != fb->getCount()) {
        result = 12;
    } else {
        for (U16 i = 0; i < fa->getCount() && result == 0; ++i) {
            bool matched = false;
            for (U16 k = 0; k < fb->getCount() && !matched; ++k)
                matched = *fa->get(i) == *fb->get(k);
            if (!matched)
                result = 12;
        }
    }
    deleteExtents(fa);
    deleteExtents(fb);
    return result;
}

// With equal counts and every array covered by the first drive of some span, two arrays and two
// spans can only pair up one to one. The spans must not be empty, which getDgFromPds has checked
// before.
int SnapShotRaidManager::checkAgainstDg(PdListList *spans, DiskGroup *dg) {
    ReArrayList *arrays = nullptr;
    if (dg->getArrayList(&arrays) != 0 || !arrays)
        return 9;
    if (arrays->getCount() != spans->getCount())
        return 10;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        if (!arrays->get(i))
            return 9;
        bool covered = false;
        for (U16 s = 0; s < spans->getCount() && !covered; ++s) {
            Array *spanArray = nullptr;
            if (spans->get(s)->get(0)->getArray(&spanArray) != 0 || !spanArray)
                return 9;
            DiskGroup *g = nullptr;
            if (spanArray->getDiskGroup(&g) != 0 || !g)
                return 8;
            covered = g == dg && spanArray == arrays->get(i);
        }
        if (!covered)
            return 10;
    }
    // A new virtual drive takes the same extent on each array, so all are compared with the first.
    // UnCfgdVdOnFreeSpOnPd::getAvailableVdSize relies on this when it applies one extent to the
    // whole group.
    for (U16 i = 1; i < arrays->getCount(); ++i) {
        int r = matchFreeExtents(arrays->get(0), arrays->get(i));
        if (r != 0)
            return r;
    }
    return 0;
}

// Status 0 with a null *out means that the drives are all unconfigured. The other codes tell what
// failed: 6 null list, 7 empty list, 3 uneven spans, 2 unusable drive, 1 configured and
// unconfigured drives mixed or no array, 5 span and array differ, 8 to 12 group checks.
int SnapShotRaidManager::getDgFromPds(PdListList *spans, DiskGroup **out, U8 raidLvl) {
    if (!spans)
        return 6;
    if (spans->getCount() == 0)
        return 7;
    bool first = true;
    bool unconfigured = false;
    U16 perSpan = 0;
    for (U16 s = 0; s < spans->getCount(); ++s) {
        PdList *span = spans->get(s);
        if (!span)
            return 6;
        if (span->getCount() == 0)
            return 7;
        // The first span sets the count for the rest. Level 1 alone may differ, so spans of 4 and
        // 2 drives pass this test there and give 3 for other levels.
        if (s == 0)
            perSpan = span->getCount();
        else if (raidLvl != 1 && span->getCount() != perSpan)
            return 3;
        for (U16 k = 0; k < span->getCount(); ++k) {
            PhysicalDevice *pd = span->get(k);
            bool cfgable = false;
            pd->isConfigurable(&cfgable);
            U32 epd = 0;
            pd->isPdEpd(&epd);
            if (first) {
                unconfigured = cfgable;
                first = false;
            }
            if (epd)
                return 2;
            U16 state = 0;
            if (pd->getFwState(&state) != 0 || state == 1 || state == 17)
                return 2;
            if (cfgable != unconfigured)
                return 1;
        }
    }
    if (unconfigured) {
        *out = nullptr;
        return 0;
    }
    bool notOptimal = false;
    Array *lastArray = nullptr;
    for (U16 s = 0; s < spans->getCount(); ++s) {
        PdList *span = spans->get(s);
        Array *array = nullptr;
        if (span->get(0)->getArray(&array) != 0 || !array)
            return 1;
        lastArray = array;
        PdList *arrayPds = nullptr;
        array->getPdList(&arrayPds);
        for (U16 k = 0; arrayPds && k < arrayPds->getCount(); ++k) {
            // When a member has no usable id, the array's first virtual disk decides: a state
            // other than 3 turns off the member comparison below.
            U16 id = 0xFFFF;
            if (arrayPds->get(k)->getDeviceId(&id) != 0 || id == 0xFFFF) {
                VdList *vds = nullptr;
                if (array->getVdList(&vds) != 0 || !vds)
                    return -1;
                U8 state = 0;
                vds->get(0)->getState(&state);
                if (state != 3)
                    notOptimal = true;
            }
        }
        // Equal counts and every member found in the span mean that the whole array was chosen,
        // not a part of it. Drives are matched by enclosure and slot, not by pointer.
        if (!notOptimal && arrayPds) {
            if (arrayPds->getCount() != span->getCount())
                return 5;
            for (U16 k = 0; k < arrayPds->getCount(); ++k) {
                U16 e = 0;
                U8 slot = 0;
                arrayPds->get(k)->getEnclDeviceId(&e);
                arrayPds->get(k)->getSlotNumber(&slot);
                bool inSpan = false;
                for (U16 m = 0; m < span->getCount() && !inSpan; ++m) {
                    U16 se = 0;
                    U8 ss = 0;
                    span->get(m)->getEnclDeviceId(&se);
                    span->get(m)->getSlotNumber(&ss);
                    inSpan = se == e && ss == slot;
                }
                if (!inSpan)
                    return 5;
            }
        }
    }
    // The group is taken from the last span alone; checkAgainstDg then rejects spans that belong
    // to another one.
    DiskGroup *dg = nullptr;
    if (!lastArray || lastArray->getDiskGroup(&dg) != 0 || !dg)
        return 8;
    int r = checkAgainstDg(spans, dg);
    if (r != 0)
        return r;
    *out = dg;
    return 0;
}
