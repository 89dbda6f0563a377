#include "RmDataZfi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "ADataZfi.h"
#include "Controller.h"
#include "ControllerMgmt.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "PdDataZfi.h"
#include "TzDcmd.h"
#include "VdDataZfi.h"
#include "ZfiElemData.h"
#include "ZfiSend.h"

namespace {

template <class E>
E *make(U8 type, RaidElementData *data, Controller *controller) {
    RaidElement *e = RaidElementFactory::getInstance()->create(type, data, controller);
    E *typed = dynamic_cast<E *>(e);
    if (!typed) {
        delete e;
        if (!e)
            delete data;
    }
    return typed;
}

bool diskType(U8 t) { return t == 0 || t == 1; }

} // namespace

RmData *RmDataZfi::create(Controller *controller) { return controller ? new RmDataZfi(controller) : nullptr; }

RmDataZfi::RmDataZfi(Controller *controller)
    : RmDataUnserved(controller), zfiData_(ZfiData::getInstance(controller)), pdListPtr_(nullptr),
      spareListPtr_(nullptr) {}

RmDataZfi::~RmDataZfi() {
    freeDrives();
    ZfiData::freeInstance(controllerPtr_);
}

void RmDataZfi::retireDrives() {
    if (spareListPtr_)
        retiredSpares_.push_back(spareListPtr_);
    spareListPtr_ = nullptr;
    if (pdListPtr_)
        retiredPds_.push_back(pdListPtr_);
    pdListPtr_ = nullptr;
    pdIndex_.clear();
    pdIndexed_ = 0;
}

void RmDataZfi::freeDrives() {
    retireDrives();
    for (SpareList *spares : retiredSpares_) {
        for (U16 i = 0; i < spares->getCount(); ++i)
            delete spares->get(i);
        delete spares;
    }
    retiredSpares_.clear();
    for (PdList *pds : retiredPds_) {
        for (U16 i = 0; i < pds->getCount(); ++i)
            delete pds->get(i);
        delete pds;
    }
    retiredPds_.clear();
}

int RmDataZfi::initialize() {
    if (!zfiData_)
        return -1;
    zfiData_->initialize();
    retireDrives();
    PdList *l = nullptr;
    return getPdList(&l);
}

int RmDataZfi::createAdapter(Adapter **out) {
    Adapter *a = make<Adapter>(RE_TYPE_ADAPTER, new AdapterDataZfi(controllerPtr_, nullptr), controllerPtr_);
    if (!a)
        return -1;
    *out = a;
    return 0;
}

PhysicalDevice *RmDataZfi::newPd(PdIdZfi *id) {
    PhysicalDevice *pd =
        make<PhysicalDevice>(RE_TYPE_PHYSICAL_DEVICE, new PdDataZfi(controllerPtr_, id), controllerPtr_);
    if (pd) {
        if (!pdListPtr_)
            pdListPtr_ = new PdList(16);
        pdListPtr_->add(pd);
    }
    return pd;
}

int RmDataZfi::getPdList(PdList **out) {
    if (pdListPtr_) {
        *out = pdListPtr_;
        return 0;
    }
    if (!zfiData_)
        return -1;
    TZ_PD_LIST *list = nullptr;
    int st = zfiData_->getTzPdList(&list);
    if (st != 0)
        return st;
    pdListPtr_ = new PdList(16);
    for (U32 i = 0; i < list->count; ++i) {
        const TZ_PD_ADDRESS &a = list->addr[i];
        if (!newPd(new PdIdZfi(a.enclIndex, a.slotNumber, a.deviceId, a.enclDeviceId))) {
            retireDrives();
            return -1;
        }
    }
    *out = pdListPtr_;
    return 0;
}

bool RmDataZfi::indexDrives() {
    if (pdIndexed_ > pdListPtr_->getCount()) {
        pdIndex_.clear();
        pdIndexed_ = 0;
    }
    for (; pdIndexed_ < pdListPtr_->getCount(); ++pdIndexed_) {
        PdIdZfi *pid = dynamic_cast<PdIdZfi *>(pdListPtr_->get(pdIndexed_)->getId());
        if (!pid)
            return false;
        pdIndex_.emplace(pid->getDeviceId(), pdIndexed_);
    }
    return true;
}

PhysicalDevice *RmDataZfi::searchPd(U16 deviceId, bool *failed) {
    *failed = false;
    if (!pdListPtr_)
        return nullptr;
    if (indexDrives()) {
        auto it = pdIndex_.find(deviceId);
        if (it == pdIndex_.end())
            return nullptr;
        PhysicalDevice *pd = pdListPtr_->get(it->second);
        PdIdZfi *pid = dynamic_cast<PdIdZfi *>(pd->getId());
        if (pid && pid->getDeviceId() == deviceId)
            return pd;
        // The list changed under the index: index it again.
        pdIndex_.clear();
        pdIndexed_ = 0;
    }
    for (U16 i = 0; i < pdListPtr_->getCount(); ++i) {
        PhysicalDevice *pd = pdListPtr_->get(i);
        // The id object names the drive without asking the firmware (and
        // without a log line per drive: lookups run inside per-drive loops).
        U16 id = 0;
        if (PdIdZfi *pid = dynamic_cast<PdIdZfi *>(pd->getId()))
            id = pid->getDeviceId();
        else if (pd->getDeviceId(&id) != 0) {
            *failed = true;
            return nullptr;
        }
        if (id == deviceId)
            return pd;
    }
    return nullptr;
}

PhysicalDevice *RmDataZfi::getPd(U16 deviceId) {
    if (!pdListPtr_) {
        PdList *l = nullptr;
        if (getPdList(&l) != 0)
            return nullptr;
    }
    bool failed = false;
    PhysicalDevice *pd = searchPd(deviceId, &failed);
    if (pd || failed)
        return pd;
    return newPd(new PdIdZfi(255, 255, deviceId, 0xFFFF));
}

PhysicalDevice *RmDataZfi::getListedPd(U16 deviceId) {
    PdList *l = nullptr;
    if (!pdListPtr_ && getPdList(&l) != 0)
        return nullptr;
    bool failed = false;
    return searchPd(deviceId, &failed);
}

PhysicalDevice *RmDataZfi::getPd(EnclSlotId *addr) {
    if (!addr || !zfiData_)
        return nullptr;
    if (pdListPtr_) {
        for (U16 i = 0; i < pdListPtr_->getCount(); ++i) {
            PhysicalDevice *pd = pdListPtr_->get(i);
            U8 type = 0xFF;
            if (pd->getDeviceType(&type) != 0 || !diskType(type))
                continue;
            U16 e = 0;
            U8 s = 0;
            if (pd->getEnclDeviceId(&e) != 0 || pd->getSlotNumber(&s) != 0)
                return nullptr;
            if (e == addr->getEnclId() && s == addr->getSlotNumber())
                return pd;
        }
    }
    TZ_PD_LIST *list = nullptr;
    if (zfiData_->getTzPdList(&list) != 0)
        return nullptr;
    for (U32 i = 0; i < list->count; ++i) {
        const TZ_PD_ADDRESS &a = list->addr[i];
        if (a.enclDeviceId == addr->getEnclId() && a.slotNumber == addr->getSlotNumber() && a.scsiDevType == 0)
            return newPd(new PdIdZfi(a.enclIndex, addr->getSlotNumber(), a.deviceId, addr->getEnclId()));
    }
    return nullptr;
}

namespace {

// A drive's state for the unconfigured and system drive lists: a drive
// whose state cannot be read is in neither, and the list answers for that
// read (a write that names no drives still rests on it); an answer that
// cannot be so stays with the answer.
bool stateRead(PhysicalDevice *pd, U16 *state) {
    const FailureMark read;
    if (pd->getFwState(state) == 0)
        return true;
    read.answerFailed();
    return false;
}

} // namespace

int RmDataZfi::getUncfgPdList(PdList **out) {
    if (!zfiData_)
        return -1;
    TZ_PD_LIST *list = nullptr;
    int st = zfiData_->getTzPdList(&list);
    if (st != 0)
        return st;
    TZ_CONFIG_DATA *cfg = nullptr;
    if ((st = zfiData_->getTzCfgData(&cfg, false)) != 0)
        return st;
    CfgLayout l(cfg, zfiData_->getTzCfgLength());
    if (!l.ok())
        return -1;
    std::unique_ptr<PdList> result(new PdList(16));
    // The device ids of every array's members, gathered once.
    std::unordered_set<U16> members;
    for (U16 i = 0; i < l.arrayCount(); ++i)
        for (U16 j = 0; j < l.memberCount(i); ++j)
            members.insert(l.memberDeviceId(i, j));
    // Copy the entries first: making drive objects may re-read the list.
    std::vector<TZ_PD_ADDRESS> entries(list->addr, list->addr + list->count);
    for (const TZ_PD_ADDRESS &a : entries) {
        if (!diskType(a.scsiDevType))
            continue;
        if (members.count(a.deviceId) != 0)
            continue;
        PhysicalDevice *pd = getPd(a.deviceId);
        if (!pd)
            return 3;
        U16 state = 0;
        if (!stateRead(pd, &state))
            continue;
        if (state == TZ_PD_STATE_SYSTEM || state == TZ_PD_STATE_SHIELD_UNCONFIGURED ||
            state == TZ_PD_STATE_SHIELD_HOT_SPARE || state == TZ_PD_STATE_SHIELD_CONFIGURED)
            continue;
        result->add(pd);
    }
    *out = result.release();
    return 0;
}

int RmDataZfi::getSystemPdList(PdList **out) {
    if (!zfiData_)
        return -1;
    TZ_PD_LIST *list = nullptr;
    int st = zfiData_->getTzSystemPdList(&list);
    if (st != 0 || list->count == 0)
        return st != 0 ? st : -1;
    std::vector<TZ_PD_ADDRESS> entries(list->addr, list->addr + list->count);
    std::unique_ptr<PdList> result(new PdList(16));
    for (const TZ_PD_ADDRESS &a : entries) {
        PhysicalDevice *pd = getPd(a.deviceId);
        if (!pd)
            return 3;
        U16 state = 0;
        if (stateRead(pd, &state) && state == TZ_PD_STATE_SYSTEM)
            result->add(pd);
    }
    *out = result.release();
    return 0;
}

int RmDataZfi::getPdCount(U16 *out) {
    TZ_PD_LIST *list = nullptr;
    int st = zfiData_ ? zfiData_->getTzPdList(&list) : -1;
    if (st != 0)
        return st;
    U16 n = 0;
    for (U32 i = 0; i < list->count; ++i)
        if (diskType(list->addr[i].scsiDevType))
            ++n;
    *out = n;
    return 0;
}

int RmDataZfi::getVdCount(U16 *out) {
    TZ_LD_LIST *list = nullptr;
    int st = zfiData_ ? zfiData_->getTzLdList(&list) : -1;
    if (st == 0)
        *out = static_cast<U16>(list->ldCount);
    return st;
}

int RmDataZfi::getNonOptVdCount(U16 *out) {
    TZ_LD_LIST *list = nullptr;
    int st = zfiData_ ? zfiData_->getTzLdList(&list) : -1;
    if (st != 0)
        return st;
    U16 n = 0;
    for (U32 i = 0; i < list->ldCount; ++i)
        if (list->ldList[i].state != 3)
            ++n;
    *out = n;
    return 0;
}

int RmDataZfi::isVdOptimal(bool *optimal) {
    U16 n = 0;
    int st = getNonOptVdCount(&n);
    if (st == 0 && n > 0)
        *optimal = false;
    return st;
}

int RmDataZfi::isPdOptimal(bool *optimal) {
    TZ_PD_LIST *list = nullptr;
    int st = zfiData_ ? zfiData_->getTzPdList(&list) : -1;
    if (st != 0)
        return st;
    std::vector<TZ_PD_ADDRESS> entries(list->addr, list->addr + list->count);
    for (const TZ_PD_ADDRESS &a : entries) {
        PhysicalDevice *pd = getPd(a.deviceId);
        U16 state = 0;
        if (pd && pd->getFwState(&state) == 0 && (state == 1 || state == 0x10 || state == 0x11))
            *optimal = false;
    }
    return 0;
}

int RmDataZfi::getVd(VdId *id, VirtualDisk **out) {
    if (!id || id->getDisplayId() > 254 || !zfiData_)
        return -1;
    VdIdZfi *zid = dynamic_cast<VdIdZfi *>(id);
    TZ_LD_LIST *list = nullptr;
    int st = zfiData_->getTzLdList(&list);
    if (st != 0)
        return st;
    // An id of this back end names its drive by target id: the listed drive
    // of that target, never the one at its display position; an id that
    // names no listed drive builds nothing.
    U32 pos = id->getDisplayId();
    if (zid) {
        pos = list->ldCount;
        for (U32 i = 0; i < list->ldCount; ++i)
            if (list->ldList[i].ref.targetId == zid->getTargetId()) {
                pos = i;
                break;
            }
    }
    if (pos >= list->ldCount)
        return -1;
    U16 target = list->ldList[pos].ref.targetId;
    U16 seq = list->ldList[pos].ref.seqNum;
    if (zid) {
        if (zid->getSeqNumber() > 65534)
            zid->setSeqNumber(seq);
        seq = zid->getSeqNumber();
    }
    VirtualDisk *vd = make<VirtualDisk>(RE_TYPE_VIRTUAL_DISK,
                                        new VdDataZfi(controllerPtr_, new VdIdZfi(0, target, seq)), controllerPtr_);
    if (!vd)
        return -1;
    *out = vd;
    return 0;
}

int RmDataZfi::getVd(VdId *id, VirtualDisk **, bool complete) {
    if (!complete || !id || id->getDisplayId() == 255 || !zfiData_)
        return -1;
    TZ_LD_LIST *list = nullptr;
    int st = zfiData_->getTzLdList(&list);
    if (st != 0)
        return st;
    VdIdZfi *zid = dynamic_cast<VdIdZfi *>(id);
    if (zid && zid->getSeqNumber() > 65534)
        for (U32 i = 0; i < list->ldCount; ++i)
            if (list->ldList[i].ref.targetId == id->getDisplayId()) {
                zid->setSeqNumber(list->ldList[i].ref.seqNum);
                break;
            }
    return 0;
}

int RmDataZfi::getRmCfg(RmCfg **out) {
    TZ_CONFIG_DATA *cfg = nullptr;
    if (!zfiData_)
        return -1;
    int st = zfiData_->getTzCfgData(&cfg, false);
    if (st != 0)
        return st;
    return createRmCfg(cfg, zfiData_->getTzCfgLength(), out, false);
}

Array *RmDataZfi::newArray(const CfgLayout &l, int index, U16 ref) {
    ArrayIdZfi *id = new ArrayIdZfi(ref);
    ArrayDataZfi *data = new ArrayDataZfi(controllerPtr_, id);
    if (index >= 0) {
        if (TZ_ARRAY *a = l.array(static_cast<U16>(index)))
            data->setTzArray(a);
        else if (TZ_ARRAY_EXT *a = l.arrayExt(static_cast<U16>(index)))
            data->setTzArrayExt(a);
    }
    return make<Array>(RE_TYPE_ARRAY, data, controllerPtr_);
}

int RmDataZfi::assignPdToArray(const CfgLayout &l, U16 ref, Array *array, bool foreign) {
    int i = l.findArray(ref);
    if (i < 0)
        return 0;
    for (U16 j = 0; j < l.memberCount(static_cast<U16>(i)); ++j) {
        PhysicalDevice *pd = getPd(l.memberDeviceId(static_cast<U16>(i), j));
        if (!pd)
            return -1;
        if (foreign) {
            pd->setFrnFwState(l.memberFwState(static_cast<U16>(i), j));
            if (l.memberSeqNum(static_cast<U16>(i), j) == 0)
                pd->markStale();
        }
        array->assignPd(pd);
        pd->assignArray(array);
    }
    return 0;
}

int RmDataZfi::createRmCfg(TZ_CONFIG_DATA *cfg, size_t length, RmCfg **out, bool foreign) {
    if (!cfg || !out)
        return -1;
    CfgLayout l(cfg, length);
    if (!l.ok())
        return -1;
    if (!pdListPtr_) {
        PdList *pl = nullptr;
        int st = getPdList(&pl);
        if (st != 0)
            return st;
    }
    std::unique_ptr<RmCfg> rc(new RmCfg());
    DgList *dgs = new DgList(4);
    ReArrayList *arrays = new ReArrayList(4);
    VdList *vds = new VdList(4);
    SpareList *ghs = new SpareList(4);
    rc->setDgList(dgs);
    rc->setArrayList(arrays);
    rc->setVdList(vds);
    rc->setGhsList(ghs);
    U8 dgCounter = 0;
    // The first array made for each reference.
    std::unordered_map<U16, Array *> arrayOfRef;
    auto findArray = [&](U16 ref) -> Array * {
        auto it = arrayOfRef.find(ref);
        return it == arrayOfRef.end() ? nullptr : it->second;
    };
    auto keepArray = [&](Array *array) {
        arrays->add(array);
        if (ArrayIdZfi *aid = dynamic_cast<ArrayIdZfi *>(array->getId()))
            arrayOfRef.emplace(aid->getArrayRef(), array);
    };
    for (U16 i = 0; i < l.ldCount(); ++i) {
        TZ_LD_CONFIG *ld = l.ld(i);
        VdDataZfi *vdata = new VdDataZfi(controllerPtr_, new VdIdZfi(static_cast<U8>(i), ld->properties.ldRef.targetId,
                                                                     ld->properties.ldRef.seqNum));
        vdata->setTzLdParameters(&ld->params);
        vdata->setTzLdProperties(&ld->properties);
        VirtualDisk *vd = make<VirtualDisk>(RE_TYPE_VIRTUAL_DISK, vdata, controllerPtr_);
        if (!vd)
            return -1;
        vds->add(vd);
        DiskGroup *current = nullptr;
        for (U8 s = 0; s < ld->params.spanDepth; ++s) {
            TZ_SPAN *span = &ld->span[s];
            Array *array = findArray(span->arrayRef);
            if (!array) {
                array = newArray(l, l.findArray(span->arrayRef), span->arrayRef);
                if (!array)
                    return -1;
                keepArray(array);
                if (assignPdToArray(l, span->arrayRef, array, foreign) != 0)
                    return -1;
                if (!current) {
                    current = make<DiskGroup>(RE_TYPE_DISK_GROUP,
                                              new DgData(controllerPtr_, new DiskGroupId(dgCounter++)), controllerPtr_);
                    if (!current)
                        return -1;
                    dgs->add(current);
                }
                current->assignArray(array);
                array->assignDg(current);
            } else if (!current) {
                // A drive sliced from an existing array belongs to that array's group.
                array->getDiskGroup(&current);
            }
            array->assignVd(vd);
            SpanDataZfi *sdata = new SpanDataZfi(controllerPtr_, nullptr);
            sdata->setTzSpan(span);
            Span *sp = make<Span>(RE_TYPE_SPAN, sdata, controllerPtr_);
            if (!sp)
                return -1;
            sp->assignArray(array);
            vd->assignSpan(sp);
        }
    }
    for (U16 i = 0; i < l.spareCount(); ++i) {
        TZ_SPARE *rec = l.spare(i);
        SpareDataZfi *sdata = new SpareDataZfi(controllerPtr_, nullptr);
        sdata->setTzSpare(rec);
        Spare *spare = make<Spare>(RE_TYPE_SPARE, sdata, controllerPtr_);
        if (!spare)
            return -1;
        if (!spareListPtr_)
            spareListPtr_ = new SpareList(4);
        spareListPtr_->add(spare);
        PhysicalDevice *pd = getPd(rec->ref.deviceId);
        if (!pd)
            return -1;
        pd->assignSpare(spare);
        spare->assignPd(pd);
        if (rec->spareType.type & 0x01) {
            for (U8 k = 0; k < rec->arrayCount; ++k) {
                Array *array = findArray(rec->arrayRef[k]);
                if (!array)
                    return -1;
                array->assignHs(spare);
                spare->assignArray(array);
            }
        } else {
            ghs->add(spare);
        }
    }
    for (U16 i = 0; i < vds->getCount(); ++i) {
        bool f = false;
        int st = vds->get(i)->isVdForeign(&f);
        if (st != 0)
            return st;
        if (f)
            vds->get(i)->markVdForeign();
    }
    *out = rc.release();
    return 0;
}

int RmDataZfi::getPdListInLd(PdList *list, U8 targetId) {
    if (!list || !zfiData_)
        return -1;
    if (!pdListPtr_) {
        PdList *l = nullptr;
        if (getPdList(&l) != 0)
            return -1;
    }
    TZ_CONFIG_DATA *cfg = nullptr;
    int st = zfiData_->getTzCfgData(&cfg, false);
    if (st != 0)
        return st;
    // The member device ids of every logical drive, worked out once per
    // configuration record: its spans in order, each span's array members.
    if (!ldMembersValid_ || ldMembersGeneration_ != zfiData_->getTzCfgGeneration()) {
        ldMembers_.clear();
        ldMembersValid_ = false;
        CfgLayout l(cfg, zfiData_->getTzCfgLength());
        if (!l.ok())
            return -1;
        std::unordered_map<U16, int> arrayOfRef;
        for (U16 a = l.arrayCount(); a-- > 0;)
            arrayOfRef[l.arrayRef(a)] = a;
        for (U16 i = 0; i < l.ldCount(); ++i) {
            TZ_LD_CONFIG *ld = l.ld(i);
            std::vector<U16> &members = ldMembers_[ld->properties.ldRef.targetId];
            for (U8 s = 0; s < ld->params.spanDepth; ++s) {
                auto a = arrayOfRef.find(ld->span[s].arrayRef);
                if (a == arrayOfRef.end())
                    continue;
                for (U16 j = 0; j < l.memberCount(static_cast<U16>(a->second)); ++j)
                    members.push_back(l.memberDeviceId(static_cast<U16>(a->second), j));
            }
        }
        ldMembersGeneration_ = zfiData_->getTzCfgGeneration();
        ldMembersValid_ = true;
    }
    auto it = ldMembers_.find(targetId);
    if (it == ldMembers_.end())
        return 0;
    for (U16 dev : it->second) {
        bool failed = false;
        PhysicalDevice *pd = searchPd(dev, &failed);
        if (pd)
            list->add(pd);
    }
    return 0;
}

bool RmDataZfi::isDriveMissing(U16 arrayRef, U8 row) {
    TZ_CONFIG_DATA *cfg = nullptr;
    if (!zfiData_ || zfiData_->getTzCfgData(&cfg, false) != 0)
        return true;
    CfgLayout l(cfg, zfiData_->getTzCfgLength());
    if (!l.ok())
        return true;
    int a = l.findArray(arrayRef);
    if (a < 0)
        return true;
    if (row >= l.memberCount(static_cast<U16>(a)))
        return false;
    return l.memberDeviceId(static_cast<U16>(a), row) == 0xFFFF;
}

int RmDataZfi::getEnclListInfo(TZ_ENCL_LIST *list) {
    if (!list)
        return -1;
    std::memset(list, 0, sizeof *list);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_ENCL_GET_LIST, zfi::mbox(), list, sizeof *list);
}

int RmDataZfi::getEnclPDInfo(U16 deviceId, TZ_PD_INFO *info) {
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_INFO, zfi::mboxS0(deviceId), info, sizeof *info);
}

int RmDataZfi::getTzExtEnclList(TZ_ENCL_LIST_EXT **out) {
    TZ_ENCL_LIST_EXT probe;
    std::memset(&probe, 0, sizeof probe);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_ENCL_GET_LIST, zfi::mboxB0(1), &probe, sizeof probe, sizeof probe);
    if (st != 0)
        return st;
    size_t len = static_cast<size_t>(probe.totalSize & 0xFFFF) + 8;
    U8 *buf = static_cast<U8 *>(::operator new(len));
    std::memset(buf, 0, len);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_ENCL_GET_LIST, zfi::mboxB0(1), buf, len,
                       static_cast<U32>(probe.totalSize & 0xFFFF));
    if (st != 0) {
        ::operator delete(buf);
        return st;
    }
    *out = reinterpret_cast<TZ_ENCL_LIST_EXT *>(buf);
    return 0;
}

int RmDataZfi::getTzConfigData(TZ_CONFIG_DATA **out) { return zfiData_ ? zfiData_->getTzCfgData(out, false) : -1; }

namespace {
// Orders by display id; equal ids compare equal, as a sort needs.
int compareVdDisplayId(VirtualDisk **a, VirtualDisk **b) {
    VdId *ia = static_cast<VdId *>((*a)->getId());
    VdId *ib = static_cast<VdId *>((*b)->getId());
    int x = ia ? ia->getDisplayId() : 255;
    int y = ib ? ib->getDisplayId() : 255;
    return x < y ? -1 : x > y ? 1 : 0;
}
} // namespace

void RmDataZfi::sortVdList(VdList *list) {
    if (list)
        list->sort(&compareVdDisplayId);
}

int RmDataZfi::configAllowed(bool *allowed) {
    *allowed = true;
    return 0;
}

int RmDataZfi::configAllowedOnDg(DiskGroup *, bool *allowed) {
    *allowed = true;
    return 0;
}

int RmDataZfi::addVd(VD_ADD *request) { return zfiData_ ? zfiData_->addVd(request) : -1; }

int RmDataZfi::CreateSvd(VirtualDisk *vd, PdListList *lists, VD_ADD &request) {
    return zfiData_ ? zfiData_->CreateSvd(vd, lists, request) : -1;
}

int RmDataZfi::deleteVd(VdId *id, U8 skipExposure, U8 force, U8 discardCache) {
    if (!id || !zfiData_)
        return -1;
    U16 target = id->getTargetId();
    TZ_LD_LIST *list = nullptr;
    int st = zfiData_->getTzLdList(&list);
    if (st != 0)
        return st;
    const TZ_LD_LIST_ENTRY *entry = nullptr;
    for (U32 i = 0; i < list->ldCount; ++i)
        if (list->ldList[i].ref.targetId == (target & 0xFF))
            entry = &list->ldList[i];
    if (!entry)
        return -1;
    int result = 0;
    if (!skipExposure) {
        ExpLd *exp = ExpLd::GetInstance(id->getDisplayId());
        if (exp && exp->ExposeLdsToOs(controllerPtr_, target, 1) != 0)
            result = -2;
    }
    DCMD_MBOX m = zfi::mboxW0(entry->ref.ref);
    m.b[4] = force;
    m.b[6] = discardCache;
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_DELETE, m, nullptr, 0);
    return st != 0 ? st : result;
}
