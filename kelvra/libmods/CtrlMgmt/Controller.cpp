/*
 * Composes controllers from several class facets and finds a device's type code by walking chains
 * of detect methods. initOemCtrl has to run before detection and creation: it fills the detect
 * lists, the create slots of ControllerFactory and the vendor/device ids handed to ControllerMgmt.
 * A detect call starts at the root's list and descends through the list of each class it reaches;
 * the code it returns is the kind of index ControllerFactory::create expects. A built object keeps
 * the codes of its facets for bestMatch and passes requests to its data providers in order.
 * Throughout, 255 means that no type was found.
 */
#include "Controller.h"

#include <cstring>

#include "ControllerMgmt.h"
#include "DataProvider.h"

// ---- ControllerTypeList ----

ControllerTypeList::ControllerTypeList(U16 size) : listSize_(size), currentListCount_(0), list_(new U16[size]()) {}

ControllerTypeList::~ControllerTypeList() { delete[] list_; }

// Codes beyond the capacity are dropped without a sign to the caller, and duplicates are kept. The
// order of calls matters, because bestMatch reads the list from its end.
void ControllerTypeList::add(U16 type) {
    if (currentListCount_ < listSize_)
        list_[currentListCount_++] = type;
}

U16 ControllerTypeList::getControllerType(U16 index) const { return index < currentListCount_ ? list_[index] : 255; }

bool ControllerTypeList::contains(U16 type) const {
    for (U16 i = 0; i < currentListCount_; ++i)
        if (list_[i] == type)
            return true;
    return false;
}

// ---- detect methods ----

ControllerDetectMethodList::ControllerDetectMethodList()
    : detectMethodCount_(0),
      defaultDetectMethod_(makeFunctor(static_cast<ControllerDetectMethod *>(nullptr), &defaultDetectMethod)) {}

void ControllerDetectMethodList::add(const ControllerDetectMethod &method) {
    if (detectMethodCount_ < MAX_METHODS)
        detectMethodList_[detectMethodCount_++] = method;
}

ControllerDetectMethod ControllerDetectMethodList::get(U8 index) const {
    if (index >= detectMethodCount_ || index >= MAX_METHODS)
        return defaultDetectMethod_;
    return detectMethodList_[index];
}

// The first method that answers anything but 255 decides, so registration order is priority. An
// empty list gives 255, not the default method's answer; that one is reached only through get().
U16 ControllerDetectMethodList::detect(CddpData *data) const {
    for (U8 i = 0; i < detectMethodCount_; ++i) {
        U16 t = detectMethodList_[i](data);
        if (t != 255)
            return t;
    }
    return 255;
}

U16 ControllerDetectMethodList::defaultDetectMethod(CddpData *) { return 6; }

ControllerDetectMethodListContainer *ControllerDetectMethodListContainer::getInstance() {
    static ControllerDetectMethodListContainer instance;
    return &instance;
}

// The container owns the lists that registerIn creates; the classes' static pointers merely refer
// to them. As a function-local static it is destroyed at program exit.
ControllerDetectMethodListContainer::~ControllerDetectMethodListContainer() {
    for (U16 i = 0; i < detectMethodListList_.getCount(); ++i)
        delete detectMethodListList_.get(i);
}

namespace {

// The pointer is taken by reference so that the first registration can create the class's own list
// and store it in that class's static member. Later registrations append to the same list.
void registerIn(ControllerDetectMethodList *&list, const ControllerDetectMethod &method) {
    if (!list) {
        list = new ControllerDetectMethodList();
        ControllerDetectMethodListContainer::getInstance()->add(list);
    }
    list->add(method);
}

// A class with no registered subclasses answers with its own code; once it has some, their answer
// is final, even when it is 255. For DvnController that means 4 with an empty list, but 7 after
// VarIreHwrController has registered with it.
U16 detectWith(const ControllerDetectMethodList *list, CddpData *data, U16 ownType) {
    if (list && list->getCount() > 0)
        return list->detect(data);
    return ownType;
}

// The null pointer is never followed; it only tells makeFunctor which functor type to build.
ControllerDetectMethod detectFunctor(U16 (*f)(CddpData *)) {
    return makeFunctor(static_cast<ControllerDetectMethod *>(nullptr), f);
}

ControllerCreateMethod createFunctor(Controller *(*f)(ControllerId *)) {
    return makeFunctor(static_cast<ControllerCreateMethod *>(nullptr), f);
}

} // namespace

// ---- factory ----

ControllerFactory *ControllerFactory::getInstance() {
    static ControllerFactory instance;
    return &instance;
}

// A second registration for the same type replaces the first, and a type of 32 or more is ignored.
void ControllerFactory::registerCreateMethod(U16 type, const ControllerCreateMethod &method) {
    if (type < MAX_TYPES)
        createMethodList_[type] = method;
}

// Returns null for a type out of range or a slot nobody registered, so callers must check. The
// create functions registered here allocate with new, which leaves the object to the caller.
Controller *ControllerFactory::create(U16 type, ControllerId *id) {
    if (type >= MAX_TYPES || !createMethodList_[type])
        return nullptr;
    return createMethodList_[type](id);
}

// ---- Controller ----

ControllerDetectMethodList *Controller::detectMethodListPtr_ = nullptr;
U8 Controller::displayIdOffset = 0;

// As a virtual base this runs once, before the facets' constructors, so code 0 is always the first
// entry in the type list. The id pointer is kept as given and is not deleted by the destructor.
Controller::Controller(ControllerId *id) : typeList_(32), controllerIdPtr_(id), dpListPtr_(new DPList(4)) {
    std::memset(&pciInfo_, 0, sizeof pciInfo_);
    typeList_.add(controllerType_);
}

Controller::~Controller() { delete dpListPtr_; }

int Controller::execute(DpParams *params) {
    if (!params)
        return -1;
    int type = params->getPrmType();
    // The id is set before the search, so the chosen provider sees which controller is meant. It
    // stays set in the params even when no provider takes the request.
    params->setControllerId(getControllerId());
    for (U16 i = 0; i < dpListPtr_->getCount(); ++i) {
        DataProvider *dp = dpListPtr_->get(i);
        if (dp && dp->isSupported(type))
            return dp->execute(params);
    }
    return -1;
}

void Controller::addDataProvider(DataProvider *provider) { dpListPtr_->add(provider); }

// Asks the detector on each call and refreshes the member copy. 255 means there is no detector
// instance; another non-zero status comes from the provider and leaves `out` untouched. `out` may
// be null when only the status matters.
U8 Controller::getPciInfo(TZ_DRV_PCI_INFORMATION *out) {
    ControllerDetectorDataProvider *cddp = ControllerDetectorDataProvider::getInstance();
    if (!cddp)
        return 255;
    U8 status = cddp->getPciInfo(getControllerId(), &pciInfo_);
    if (status != 0)
        return status;
    if (out)
        std::memcpy(out, &pciInfo_, sizeof pciInfo_);
    return 0;
}

U16 Controller::detect(CddpData *data) {
    if (!detectMethodListPtr_)
        return 255;
    return detectMethodListPtr_->detect(data);
}

void Controller::registerDetectMethod(const ControllerDetectMethod &method) {
    registerIn(detectMethodListPtr_, method);
}

U16 Controller::bestMatch(const ControllerTypeList &wanted) {
    // The index is signed so that the countdown can pass 0 and stop. A VarIreHwrController holds
    // 0, 1, 4, 2, 5, 10, 11, 7; with 5 and 10 wanted, the search tries 7 and 11, then returns 10.
    // The order of `wanted` plays no part.
    for (int i = typeList_.getControllerTypeCount() - 1; i >= 0; --i) {
        U16 t = typeList_.getControllerType(static_cast<U16>(i));
        if (wanted.contains(t))
            return t;
    }
    return 255;
}

// ---- maker facet ----

ControllerDetectMethodList *DvnController::detectMethodListPtr_ = nullptr;

U16 DvnController::detect(CddpData *data) { return detectWith(detectMethodListPtr_, data, controllerType_); }

void DvnController::registerDetectMethod(const ControllerDetectMethod &method) {
    registerIn(detectMethodListPtr_, method);
}

// ---- RAID-library controllers ----

ControllerDetectMethodList *VarIreHwrController::detectMethodListPtr_ = nullptr;

// The most derived class must initialise the virtual base itself; the Controller(id) in the other
// constructors is skipped here. The bases run in declaration order and each adds its codes, so
// adding 7 in the body makes it the last and most specific entry.
VarIreHwrController::VarIreHwrController(ControllerId *id)
    : Controller(id), DvnController(id), SasController(id), HwrController(id) {
    addControllerType(controllerType_);
}

std::string &VarIreHwrController::toString() {
    static std::string name = "Dvn Sas Controller";
    return name;
}

U16 VarIreHwrController::detect(CddpData *data) { return detectWith(detectMethodListPtr_, data, controllerType_); }

void VarIreHwrController::registerDetectMethod(const ControllerDetectMethod &method) {
    registerIn(detectMethodListPtr_, method);
}

Controller *VarIreHwrController::create(ControllerId *id) { return new VarIreHwrController(id); }

namespace {
const U32 kMakerVendor = 0x1000;
const U32 kOemVendor = 0x7A10;
// The IT devices are also listed among the RAID ones.
const U32 kRaidDevices[] = {0x7A01, 0x7A02, 0x7A03, 0x7A04, 0x7A05, 0x7A06, 0x7A07,
                            0x7A08, 0x7A09, 0x7A0A, 0x00AF, 0x00E6, 0x7A0B, 0x7A0C};
const U32 kItDevices[] = {0x00AF, 0x00E6};
} // namespace

// Returns a new list on every call, which the caller must delete. It holds 15 entries: one under
// kOemVendor and the 14 RAID devices under kMakerVendor.
VendorDeviceIdList *VarIreHwrController::getSupportedVdIdList() {
    VendorDeviceIdList *list = new VendorDeviceIdList(4);
    list->add(new CtVendorDeviceId(kOemVendor, 0x7A15));
    for (U32 d : kRaidDevices)
        list->add(new CtVendorDeviceId(kMakerVendor, d));
    return list;
}

// ---- IT and IR library controllers ----

ControllerDetectMethodList *ZvItController::detectMethodListPtr_ = nullptr;

std::string &ZvItController::toString() {
    static std::string name = "Parvel IT Controller";
    return name;
}

U16 ZvItController::detect(CddpData *data) { return detectWith(detectMethodListPtr_, data, controllerType_); }

void ZvItController::registerDetectMethod(const ControllerDetectMethod &method) {
    registerIn(detectMethodListPtr_, method);
}

Controller *ZvItController::create(ControllerId *id) { return new ZvItController(id); }

ControllerDetectMethodList *ITSasHwrController::detectMethodListPtr_ = nullptr;

ITSasHwrController::ITSasHwrController(ControllerId *id)
    : Controller(id), ZvItController(id), SasController(id), HwrController(id) {
    addControllerType(controllerType_);
}

std::string &ITSasHwrController::toString() {
    static std::string name = "Parvel IT Sas Controller";
    return name;
}

U16 ITSasHwrController::detect(CddpData *data) { return detectWith(detectMethodListPtr_, data, controllerType_); }

void ITSasHwrController::registerDetectMethod(const ControllerDetectMethod &method) {
    registerIn(detectMethodListPtr_, method);
}

Controller *ITSasHwrController::create(ControllerId *id) { return new ITSasHwrController(id); }

VendorDeviceIdList *ITSasHwrController::getSupportedVdIdList() {
    VendorDeviceIdList *list = new VendorDeviceIdList(4);
    for (U32 d : kItDevices)
        list->add(new CtVendorDeviceId(kMakerVendor, d));
    return list;
}

// ---- registrations ----

template <class C, class Base>
struct OemControllerRegistration {
    OemControllerRegistration() { Base::registerDetectMethod(detectFunctor(&C::detect)); }
    ~OemControllerRegistration() {}
};

// C needs static detect, create and getSupportedVdIdList plus its type code; Base is the class
// whose detect chain C joins. The list is deleted right after its registration, so
// getSupportedVdIdList must hand out a fresh heap object or null.
template <class C, class Base>
struct OemProtocolRaidBaseControllerRegistration {
    OemProtocolRaidBaseControllerRegistration() {
        VendorDeviceIdList *ids = C::getSupportedVdIdList();
        if (ids) {
            ControllerMgmt::registerVdIdList(ids);
            delete ids;
        }
        Base::registerDetectMethod(detectFunctor(&C::detect));
        if (ControllerFactory *f = ControllerFactory::getInstance())
            f->registerCreateMethod(C::controllerType_, createFunctor(&C::create));
    }
    ~OemProtocolRaidBaseControllerRegistration() {}
};

// The work happens in the constructors of the three locals; their destructors undo nothing, so the
// registrations outlast this call. The flag matters because a second run would append the same
// detect methods again. Afterwards Controller::detect goes to DvnController, from there to
// VarIreHwrController, and yields 7.
void initOemCtrl() {
    static bool done = false;
    if (done)
        return;
    done = true;
    OemControllerRegistration<DvnController, Controller> dvn;
    OemProtocolRaidBaseControllerRegistration<VarIreHwrController, DvnController> raid;
    OemProtocolRaidBaseControllerRegistration<ITSasHwrController, ZvItController> it;
    (void)dvn;
    (void)raid;
    (void)it;
}
