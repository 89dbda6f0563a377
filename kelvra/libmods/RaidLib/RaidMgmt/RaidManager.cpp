/*
 * Leads from a controller to its RAID manager and holds the configuration snapshot. The first
 * RaidManager::getInstance call runs initRaidLib, which registers the element creators and, if
 * linked, the firmware back end. It then has RmDataFactory make a back end, wraps it in a
 * SnapShotRaidManager and stores that in a static registry. Both factories try their creators in
 * the order of registration and take the first non-null result. RmCfg owns the lists it is given
 * and drops derived data whenever a list changes.
 */
#include "RaidManager.h"

#include "Controller.h"
#include "DebugLog.h"
#include "DisksetLogic.h"
#include "TolvError.h"

// The firmware back end is optional at link time; without it no RAID manager
// can be made.
class RmDataZfi {
public:
    // Being weak, this has a null address when no definition is linked, which initRaidLib tests
    // before registering it.
    static RmData *create(Controller *controller) __attribute__((weak));
};

// ---- element factory ----

RaidElementFactory::RaidElementFactory() {}

RaidElementFactory::~RaidElementFactory() {
    for (auto &l : reTypeList) {
        delete l;
        l = nullptr;
    }
}

RaidElementFactory *RaidElementFactory::getInstance() {
    static RaidElementFactory instance;
    return &instance;
}

void RaidElementFactory::registerCreateMethod(U8 type, ReCreateMethod method) {
    if (type >= TYPE_COUNT)
        return;
    // Lists are made on first use, so a type without creators has a null list, which create and
    // getCreatorCount both check for.
    if (!reTypeList[type])
        reTypeList[type] = new ArrayList<ReCreateMethod>(4);
    reTypeList[type]->add(method);
}

RaidElement *RaidElementFactory::create(U8 type, RaidElementData *data, Controller *controller) {
    if (type >= TYPE_COUNT || !reTypeList[type])
        return nullptr;
    for (U16 i = 0; i < reTypeList[type]->getCount(); ++i) {
        RaidElement *e = reTypeList[type]->get(i)(data, controller);
        if (e)
            return e;
    }
    return nullptr;
}

U16 RaidElementFactory::getCreatorCount(U8 type) const {
    return (type < TYPE_COUNT && reTypeList[type]) ? reTypeList[type]->getCount() : 0;
}

// ---- back end and its factory ----

RmData::RmData(Controller *controller)
    : controllerPtr_(controller), controllerIdPtr_(controller ? controller->getControllerId() : nullptr) {}

RmDataFactory *RmDataFactory::getInstance() {
    static RmDataFactory instance;
    return &instance;
}

RmData *RmDataFactory::create(Controller *controller) {
    for (U16 i = 0; i < methodList_.getCount(); ++i) {
        RmData *d = methodList_.get(i)(controller);
        if (d)
            return d;
    }
    return nullptr;
}

// Each call appends the creators again, so getInstance guards it with initialized_.
void initRaidLib() {
    RaidElementFactory *f = RaidElementFactory::getInstance();
    if (!f)
        return;
    // Always null: it can only tell makeFunctor which functor type to build.
    ReCreateMethod *kind = nullptr;
    f->registerCreateMethod(RE_TYPE_ADAPTER, makeFunctor(kind, &Adapter::create));
    f->registerCreateMethod(RE_TYPE_PHYSICAL_DEVICE, makeFunctor(kind, &PhysicalDevice::create));
    f->registerCreateMethod(RE_TYPE_VIRTUAL_DISK, makeFunctor(kind, &VirtualDisk::create));
    f->registerCreateMethod(RE_TYPE_ARRAY, makeFunctor(kind, &ArrayHmg::create));
    f->registerCreateMethod(RE_TYPE_DISK_GROUP, makeFunctor(kind, &DiskGroup::create));
    f->registerCreateMethod(RE_TYPE_SPARE, makeFunctor(kind, &Spare::create));
    f->registerCreateMethod(RE_TYPE_SPAN, makeFunctor(kind, &Span::create));
    RmDataFactory *rf = RmDataFactory::getInstance();
    if (rf && &RmDataZfi::create)
        rf->registerCreateMethod(makeFunctor(static_cast<RmDataCreateMethod *>(nullptr), &RmDataZfi::create));
}

// ---- configuration snapshot ----

RmCfg::RmCfg()
    : adpPtr_(nullptr), dgListPtr_(nullptr), arrayListPtr_(nullptr), vdListPtr_(nullptr), gHsListPtr_(nullptr),
      tzFrnCfgInfoPtr_(nullptr), isThisFrnRmCfg_(false) {}

RmCfg::~RmCfg() {
    // Members are destroyed after this body has run, so without the explicit clear the derived
    // data would outlive the lists it rests on. The adapter is not deleted here.
    derived_.clear();
    if (arrayListPtr_)
        for (U16 i = 0; i < arrayListPtr_->getCount(); ++i)
            delete arrayListPtr_->get(i);
    delete arrayListPtr_;
    if (dgListPtr_)
        for (U16 i = 0; i < dgListPtr_->getCount(); ++i)
            delete dgListPtr_->get(i);
    delete dgListPtr_;
    if (vdListPtr_)
        for (U16 i = 0; i < vdListPtr_->getCount(); ++i)
            delete vdListPtr_->get(i);
    delete vdListPtr_;
    delete gHsListPtr_;
    // Freed as a U8 array, so whatever setFrnCfg receives must have been allocated as one.
    delete[] reinterpret_cast<U8 *>(tzFrnCfgInfoPtr_);
}

// The snapshot takes ownership of the drive and deletes it in its destructor.
int RmCfg::addToVdList(VirtualDisk *vd) {
    derived_.clear();
    if (!vdListPtr_)
        vdListPtr_ = new VdList(4);
    vdListPtr_->add(vd);
    return 0;
}

int RmCfg::addToArrayList(Array *array) {
    derived_.clear();
    if (!arrayListPtr_)
        arrayListPtr_ = new ReArrayList(4);
    arrayListPtr_->add(array);
    return 0;
}

// ---- manager registry ----

RaidManager *RaidManager::rmList_[RaidManager::MAX_MANAGERS];
U8 RaidManager::noOfRms_ = 0;
bool RaidManager::initialized_ = false;

RaidManager::~RaidManager() { delete rmDataPtr_; }

RaidManager *RaidManager::getInstance(Controller *controller) {
    if (!initialized_) {
        for (auto &m : rmList_)
            m = nullptr;
        initRaidLib();
        initialized_ = true;
    }
    // Managers are matched by controller address, so one controller object gets the same manager
    // until freeRmList runs.
    for (U8 i = 0; i < noOfRms_; ++i)
        if (rmList_[i] && rmList_[i]->getController() == controller)
            return rmList_[i];
    // Slots are given back only by freeRmList, so with 32 managers registered a further controller
    // gets null.
    if (noOfRms_ >= MAX_MANAGERS)
        return nullptr;
    DEBUG_LOG(4, "initializing the RaidManager Instance ");
    RmDataFactory *f = RmDataFactory::getInstance();
    if (!f)
        return nullptr;
    RmData *data = f->create(controller);
    // Nothing has been registered yet, so a later call for this controller tries again.
    if (!data)
        return nullptr;
    RaidManager *m = new SnapShotRaidManager(data, controller);
    rmList_[noOfRms_++] = m;
    return m;
}

// Pointers from getInstance are invalid after this. The flag initialized_ stays true, since the
// factories keep their creators and a second registration would double them.
void RaidManager::freeRmList() {
    for (U8 i = 0; i < noOfRms_; ++i) {
        delete rmList_[i];
        rmList_[i] = nullptr;
    }
    noOfRms_ = 0;
    DisksetLogic::releaseAll();
}
