// Drive lists and target-id lists of the RAID manager's back end: drives
// locked by a foreign key, drives foreign to every foreign configuration,
// the SSD-cache association list and the target ids the controller uses.
#include <cstring>
#include <memory>
#include <vector>

#include "ByteReader.h"
#include "RaidConfig.h"
#include "RmDataZfi.h"
#include "TzDcmd.h"
#include "VdDataZfi.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

struct ListFree {
    void operator()(TZ_LD_TARGETID_LIST *p) const { ::operator delete(p); }
};
using TargetList = std::unique_ptr<TZ_LD_TARGETID_LIST, ListFree>;

const size_t kIdsAt = offsetof(TZ_LD_TARGETID_LIST, targetId);

} // namespace

// Counted over the manager's drive objects: other elements may still point
// at them, so the list is not rebuilt.
int RmDataZfi::lockedForeign(U16 *count, bool ekmOnly) {
    if (!count)
        return -1;
    PdList *pds = nullptr;
    int st = getPdList(&pds);
    if (st != 0)
        return st;
    U16 n = 0;
    for (U16 i = 0; pds && i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        bool foreignKey = false, locked = false, ekm = false;
        if (pd->isLockedByForeignKey(&foreignKey) || !foreignKey || pd->isLocked(&locked) || !locked)
            continue;
        if (ekmOnly && (pd->isLockedByEKM(&ekm) != 0 || !ekm))
            continue;
        ++n;
    }
    *count = n;
    return 0;
}

int RmDataZfi::getLockedForeignPDCount(U16 *count) { return lockedForeign(count, false); }
int RmDataZfi::getEKMLockedFrgPDCnt(U16 *count) { return lockedForeign(count, true); }

// Foreign drives that no foreign configuration names as a member.
int RmDataZfi::getOrphanPdList(PdList *list) {
    if (!list)
        return -1;
    PdList *pds = nullptr;
    if (getPdList(&pds) != 0 || !pds)
        return -1;
    RmCfg *frn = nullptr;
    int st = getFrnRmCfg(&frn, 255, 1);
    if (st != 0)
        return st;
    std::unique_ptr<RmCfg> owned(frn);
    std::vector<U16> members;
    ReArrayList *arrays = frn ? frn->getArrayList() : nullptr;
    for (U16 a = 0; arrays && a < arrays->getCount(); ++a) {
        PdList *in = nullptr;
        if (arrays->get(a)->getPdList(&in) != 0 || !in)
            continue;
        for (U16 k = 0; k < in->getCount(); ++k) {
            U16 id = 0;
            if (in->get(k)->getDeviceId(&id) == 0)
                members.push_back(id);
        }
    }
    for (U16 i = 0; i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        U16 id = 0;
        if (!pd->isForeign() || !pd->isForeignSupported() || pd->getDeviceId(&id) != 0)
            continue;
        bool member = false;
        for (U16 m : members)
            member = member || m == id;
        if (!member)
            list->add(pd);
    }
    return 0;
}

// Adds `targetId` to, or removes it from, the SSD-cache association list;
// nothing is sent when the list already says so.
int RmDataZfi::setSscdTargetIdsList(U8 targetId, bool add) {
    TZ_LD_TARGETID_LIST *raw = nullptr;
    int st = getSscdTargetIdsList(&raw, targetId);
    if (st != 0)
        return st;
    TargetList held(raw);
    const bool present = zfi::sscdHas(raw, targetId);
    if (present == add)
        return 0;
    const U32 count = zfi::sscdCount(raw);
    std::vector<U8> ids;
    for (U32 i = 0; i < count; ++i)
        if (zfi::sscdId(raw, i) != targetId || add)
            ids.push_back(zfi::sscdId(raw, i));
    if (add)
        ids.push_back(targetId);
    const size_t len = add ? count + 16 : count + 15;
    std::vector<U8> buf(len < kIdsAt + ids.size() ? kIdsAt + ids.size() : len, 0);
    ByteReader r(raw, sizeof *raw);
    const U32 size = add ? r.le32(0) + 1 : r.le32(0) - 1;
    const U32 newCount = static_cast<U32>(ids.size());
    std::memcpy(buf.data(), &size, 4);
    std::memcpy(buf.data() + 4, &newCount, 4);
    if (!ids.empty())
        std::memcpy(buf.data() + kIdsAt, ids.data(), ids.size());
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SSCD_SET_LDS, zfi::mboxW0(targetId), buf.data(), buf.size(),
                         static_cast<U32>(buf.size()));
}

// The target ids the controller uses; the caller releases the list with
// operator delete.
int RmDataZfi::getPinnedTargetIdsList(TZ_LD_TARGETID_LIST **out) {
    return zfiData_ ? zfiData_->getPinnedTargetIdsList(out, ZfiData::TARGET_IDS_USED) : -1;
}
