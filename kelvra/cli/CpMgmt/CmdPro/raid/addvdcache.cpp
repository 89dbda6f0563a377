// Membership of virtual drives in the pool of an SSD caching drive.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "CpController.h"
#include "DebugLog.h"
#include "RaidManager.h"
#include "VdLookup.h"
#include "addvdcp.h"
#include "TolvStatus.h"

namespace {

// The pool record is raw storage of variable length, so it is given back with ::operator delete
// and not as a typed object.
struct ListFree {
    void operator()(TZ_LD_TARGETID_LIST *p) const { ::operator delete(p); }
};

// The ids of a pool as read, within what was read.
std::vector<U8> poolIds(const TZ_LD_TARGETID_LIST *l) {
    std::vector<U8> ids;
    if (!l || l->count == 0)
        return ids;
    // The bound takes the record to be count times 16 bytes long, header included: for a count of
    // 4 that is 64 bytes less the offset of targetId. The product is formed in 64 bits so that a
    // large count cannot wrap round.
    U64 room = static_cast<U64>(l->count) * 16 - offsetof(TZ_LD_TARGETID_LIST, targetId);
    const U8 *p = reinterpret_cast<const U8 *>(l) + offsetof(TZ_LD_TARGETID_LIST, targetId);
    for (U32 i = 0; i < l->count && i < room; ++i)
        ids.push_back(p[i]);
    return ids;
}

// A pool record of `ids`: count + 15 bytes, zero-filled.
std::vector<U8> poolRecord(const std::vector<U8> &ids) {
    // The size field covers the whole record, so three ids give 18 bytes with size 18 and count 3.
    // Callers pass a pointer into this vector to the adapter and must keep it alive during that
    // call.
    std::vector<U8> rec(ids.size() + 15, 0);
    TZ_LD_TARGETID_LIST *l = reinterpret_cast<TZ_LD_TARGETID_LIST *>(rec.data());
    l->size = static_cast<U32>(rec.size());
    l->count = static_cast<U32>(ids.size());
    std::copy(ids.begin(), ids.end(), rec.begin() + offsetof(TZ_LD_TARGETID_LIST, targetId));
    return rec;
}

// The first caching drive of a list, or null.
VirtualDisk *firstCache(VdList *vds) {
    for (U16 k = 0; vds && k < vds->getCount(); ++k)
        if (vds->get(k)->isVdSSCD())
            return vds->get(k);
    return nullptr;
}

// The pool of caching drive `cache` as read from the firmware; 0 or the status.
int readPool(Adapter *adp, VirtualDisk *cache, std::vector<U8> &ids) {
    // A drive without an id is asked for as 0xFF. The vector is filled only when the read
    // succeeds, so callers must test the status before using it; an empty pool is a success with
    // no ids.
    VdId *cid = vdcmd::idOf(cache);
    TZ_LD_TARGETID_LIST *raw = nullptr;
    int st = adp->getSscdTargetIds(&raw, static_cast<U8>(cid ? cid->getTargetId() & 0xFF : 0xFF));
    std::unique_ptr<TZ_LD_TARGETID_LIST, ListFree> pool(raw);
    DEBUG_LOG(4, "getSscdTargetIds return status is %d", st);
    if (st == 0)
        ids = poolIds(pool.get());
    return st;
}

} // namespace

// Adds one target id to the pool of the first caching drive by reading the pool, extending it and
// writing it back whole. The write replaces the pool, so writing the new id alone would drop the
// other members. Failures come back as a low byte: -1 is seen by the caller as 255, which is why
// callers compare with zero and do not look for negative values.
int AddVDCp::associateVDToCachePool(CpController *cpControllerPtr, U8 ldNumber) {
    DEBUG_LOG(3, "Entering AddVDCp::associateVDToCachePool");
    if (cpControllerPtr)
        cpCtrlrPtr_ = cpControllerPtr;
    if (!rmPtr_ && cpCtrlrPtr_)
        rmPtr_ = RaidManager::getInstance(cpCtrlrPtr_->getController());
    if (!rmPtr_)
        return static_cast<U8>(returnStatus(-1, "", true, false));
    // Drives made earlier in this command must be seen.
    rmPtr_->initialize();
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return static_cast<U8>(returnStatus(-1, "", true, false));
    DEBUG_LOG(4, "Re initializing Raid Manager and adapter pointer");
    U8 supported = 0, full = 0;
    adp->isSSCSupported(&supported, &full);
    if (!supported)
        return static_cast<U8>(returnStatus(-1, "Controller has no Brevo support", true, false));
    bool manual = false;
    adp->isManualSSCAssociation(&manual);
    if (!manual)
        return static_cast<U8>(returnStatus(-1, "Controller doesn't support manual Brevo Association", true, false));
    VirtualDisk *cache = firstCache(vdcmd::sortedVdList(rmPtr_));
    if (!cache)
        return static_cast<U8>(returnStatus(-1, "No Brevo virtual drive is configured", true, false));
    std::vector<U8> ids;
    int st = readPool(adp, cache, ids);
    if (st != 0)
        return static_cast<U8>(returnStatus(statusByte(st), "", true, false));
    if (!rmPtr_->isTargetIdValid(ldNumber, true))
        return static_cast<U8>(returnStatus(-1, vdcmd::cliText(30), true, false));
    // A drive that is already a member is not added twice. The pool is then written back unchanged
    // and the call succeeds, unlike enblDsblSSDCaching, which reports such a drive as an error.
    if (std::find(ids.begin(), ids.end(), ldNumber) == ids.end())
        ids.push_back(ldNumber);
    std::vector<U8> rec = poolRecord(ids);
    st = adp->setSscdTargetIds(reinterpret_cast<TZ_LD_TARGETID_LIST *>(rec.data()));
    if (st != 0)
        return static_cast<U8>(returnStatus(statusByte(st), vdcmd::cliText(34), true, false));
    return 0;
}

// Turns caching on or off for one target id by rewriting the pool with that id added or removed.
// ldNumber is a target id, whereas ssdID is a display number, so the two must not be exchanged.
// Unlike associateVDToCachePool it does not read the manager again, so the caller must have done
// so after creating drives.
int AddVDCp::enblDsblSSDCaching(U8 ldNumber, bool enbl, CpController *cpControllerPtr, U8 ssdID) {
    DEBUG_LOG(3, "Entering AddVDCp::enblDsblSSDCaching");
    if (cpControllerPtr)
        cpCtrlrPtr_ = cpControllerPtr;
    if (!rmPtr_ && cpCtrlrPtr_)
        rmPtr_ = RaidManager::getInstance(cpCtrlrPtr_->getController());
    Adapter *adp = nullptr;
    if (!rmPtr_ || rmPtr_->getAdapter(&adp) != 0 || !adp)
        return static_cast<U8>(returnStatus(-1, "Cannot Find any Controller", true, false));
    U8 ssc = 0;
    bool manual = false;
    adp->isSSCSupported(&ssc);
    adp->isManualSSCAssociation(&manual);
    if (!ssc || !manual)
        return static_cast<U8>(returnStatus(-1, vdcmd::cliText(28), true, false));
    VdList *vds = vdcmd::sortedVdList(rmPtr_);
    // The caching drive of that display number; when the caller names none
    // (0xFF), the first caching drive.
    VirtualDisk *cache = nullptr;
    for (U16 k = 0; vds && k < vds->getCount() && !cache; ++k)
        if (vdcmd::displayIdOf(vds->get(k)) == ssdID)
            cache = vds->get(k);
    if (!cache)
        cache = firstCache(vds);
    if (!cache)
        return static_cast<U8>(returnStatus(-1, "No Brevo virtual drive is configured", true, false));
    std::vector<U8> ids;
    int st = readPool(adp, cache, ids);
    if (st != 0)
        return static_cast<U8>(returnStatus(statusByte(st), "", true, false));
    DEBUG_LOG(4, "Target ID of the VD for Caching is %d", ldNumber);
    if (!rmPtr_->isTargetIdValid(ldNumber, false))
        return static_cast<U8>(returnStatus(-1, vdcmd::cliText(30), true, false));
    DEBUG_LOG(4, "currentLdAssocCount is %d", static_cast<int>(ids.size()));
    // The iterator is valid only until the vector changes. It is used by erase alone; after
    // push_back it must not be touched.
    auto at = std::find(ids.begin(), ids.end(), ldNumber);
    if (ids.empty() && !enbl)
        return static_cast<U8>(returnStatus(-1, vdcmd::cliText(30), true, false));
    if (enbl && at != ids.end())
        return static_cast<U8>(returnStatus(-1, "SSD Caching is already enabled", true, false));
    if (!enbl && at == ids.end())
        return static_cast<U8>(returnStatus(-1, vdcmd::cliText(31), true, false));
    if (enbl)
        ids.push_back(ldNumber);
    else
        ids.erase(at);
    // These tests look at the drive itself after the local copy of the pool was edited but before
    // anything is sent, so a refusal leaves the pool in the firmware as it was. A caching drive
    // cannot become a member of a pool.
    for (U16 k = 0; vds && k < vds->getCount(); ++k) {
        VdId *id = vdcmd::idOf(vds->get(k));
        if (!id || (id->getTargetId() & 0xFF) != ldNumber)
            continue;
        if (vds->get(k)->isVdSSCD())
            return static_cast<U8>(returnStatus(-1, vdcmd::cliText(32), true, false));
        bool may = false;
        if (vds->get(k)->canBeAsstdToSSC(&may) != 0 || !may)
            return static_cast<U8>(returnStatus(-1, vdcmd::cliText(33), true, false));
    }
    std::vector<U8> rec = poolRecord(ids);
    st = adp->setSscdTargetIds(reinterpret_cast<TZ_LD_TARGETID_LIST *>(rec.data()));
    if (st != 0)
        return static_cast<U8>(returnStatus(
            statusByte(st), enbl ? vdcmd::cliText(34) : "Could not disassociate VD from cache pool", true, false));
    return st;
}
