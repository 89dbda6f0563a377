/*
 * Declares a class lattice in which maker, protocol and RAID facets share one virtual Controller
 * base, and concrete controllers join one facet of each kind. Each constructor appends its type
 * code to the shared list, so the list records the path from root to concrete class. Static detect
 * lists, one per class that takes part, link a base to the subclasses registered with it, while
 * ControllerFactory maps the final code to a create function. Once built, a controller needs data
 * providers added before execute can serve a request.
 */
#pragma once
// A discovered controller: its identity, the type codes of the classes it is
// built from, and the ordered data providers every request travels through.
#include <string>

#include "ArList.h"
#include "ControllerId.h"
#include "TzStructs.h"
#include "callback.h"

class DataProvider;
class DpParams;
class Controller;

typedef ArrayList<DataProvider *> DPList;

class ControllerTypeList {
public:
    explicit ControllerTypeList(U16 size);
    ~ControllerTypeList();
    // The list owns a raw array, so a copy would lead to the same memory being deleted twice.
    ControllerTypeList(const ControllerTypeList &) = delete;
    ControllerTypeList &operator=(const ControllerTypeList &) = delete;

    void add(U16 type);
    U16 getControllerTypeCount() const { return currentListCount_; }
    // Gives 255 for an index past the entries added so far, even if it is within the capacity.
    U16 getControllerType(U16 index) const;
    bool contains(U16 type) const;

private:
    U16 listSize_;
    U16 currentListCount_;
    U16 *list_;
};

// PCI identity reported for a controller by a detector data provider.
class CddpData {
public:
    // Device ids come before vendor ids here, the reverse of CtVendorDeviceId. All four are U16,
    // so swapped arguments compile without complaint.
    CddpData(U16 deviceId, U16 subSystemDeviceId, U16 vendorId, U16 subSystemVendorId)
        : deviceId_(deviceId), subSystemDeviceId_(subSystemDeviceId), vendorId_(vendorId),
          subSystemVendorId_(subSystemVendorId) {}
    virtual ~CddpData() {}
    U16 getDeviceId() const { return deviceId_; }
    U16 getSubSystemDeviceId() const { return subSystemDeviceId_; }
    U16 getVendorId() const { return vendorId_; }
    U16 getSubSystemVendorId() const { return subSystemVendorId_; }

private:
    U16 deviceId_, subSystemDeviceId_, vendorId_, subSystemVendorId_;
};

class CtVendorDeviceId {
public:
    CtVendorDeviceId(U32 vendorId, U32 deviceId) : vendorId_(vendorId), deviceId_(deviceId) {}
    virtual ~CtVendorDeviceId() {}
    U32 getVendorId() const { return vendorId_; }
    U32 getDeviceId() const { return deviceId_; }

private:
    U32 vendorId_;
    U32 deviceId_;
};
typedef ArrayList<CtVendorDeviceId *> VendorDeviceIdList;

// A detect method returns a type code, or 255 to let the next method in the list try.
typedef CBFunctor1wRet<CddpData *, U16> ControllerDetectMethod;
typedef CBFunctor1wRet<ControllerId *, Controller *> ControllerCreateMethod;

// Holds up to 32 methods by value; further ones are dropped without notice. The methods are tried
// in the order they were added.
class ControllerDetectMethodList {
public:
    enum { MAX_METHODS = 32 };
    ControllerDetectMethodList();
    void add(const ControllerDetectMethod &method);
    U8 getCount() const { return detectMethodCount_; }
    // The default method for an index out of range.
    ControllerDetectMethod get(U8 index) const;
    U16 detect(CddpData *data) const;
    static U16 defaultDetectMethod(CddpData *data);

private:
    U8 detectMethodCount_;
    ControllerDetectMethod detectMethodList_[MAX_METHODS];
    ControllerDetectMethod defaultDetectMethod_;
};

class ControllerDetectMethodListContainer {
public:
    static ControllerDetectMethodListContainer *getInstance();
    void add(ControllerDetectMethodList *list) { detectMethodListList_.add(list); }
    ~ControllerDetectMethodListContainer();

private:
    ControllerDetectMethodListContainer() : detectMethodListList_(4) {}
    ArrayList<ControllerDetectMethodList *> detectMethodListList_;
};

// Type codes index the table directly, so a creatable class needs a code below 32 that no other
// registered class uses.
class ControllerFactory {
public:
    enum { MAX_TYPES = 32 };
    static ControllerFactory *getInstance();
    void registerCreateMethod(U16 type, const ControllerCreateMethod &method);
    Controller *create(U16 type, ControllerId *id);

private:
    ControllerFactory() {}
    ControllerCreateMethod createMethodList_[MAX_TYPES];
};

class Controller {
public:
    explicit Controller(ControllerId *id);
    virtual U16 getControllerType() { return controllerType_; }
    virtual ControllerTypeList *getControllerTypeList() { return &typeList_; }
    virtual std::string &toString() = 0;
    virtual ControllerId *getControllerId() { return controllerIdPtr_; }
    // Only for objects made with new, as the create functions do; the pointer must not be used
    // afterwards.
    virtual void deleteSelf() { delete this; }
    virtual U8 getStartDisplayId() = 0;
    virtual std::string getOemName() = 0;
    virtual ~Controller();

    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Hands the request to the first provider that supports its type; -1 when none does.
    int execute(DpParams *params);
    // Call order is priority: when two providers support the same type, execute uses the one added
    // first.
    void addDataProvider(DataProvider *provider);
    U8 getPciInfo(TZ_DRV_PCI_INFORMATION *out);
    void addControllerType(U16 type) { typeList_.add(type); }

    static U16 detect(CddpData *data);
    static void registerDetectMethod(const ControllerDetectMethod &method);
    static void deregisterDetectMethod() {}
    // One offset is shared by all controllers, not kept per object.
    static void setdisplayIdOffset(U8 offset) { displayIdOffset = offset; }
    static U8 getdisplayIdOffset() { return displayIdOffset; }

    // Each class hides this constant with its own, so unqualified use in a member means that
    // class's code. It has a value but no definition in Controller.cpp; pass it by value, since
    // binding it to a reference could fail to link.
    static const U16 controllerType_ = 0;

protected:
    // Walks this object's own type list from the most specific code back.
    U16 bestMatch(const ControllerTypeList &wanted);

private:
    // Shared by all facets of an object, as the base is virtual. The 32 entries leave ample room:
    // a VarIreHwrController uses eight.
    ControllerTypeList typeList_;
    ControllerId *controllerIdPtr_;
    DPList *dpListPtr_;
    TZ_DRV_PCI_INFORMATION pciInfo_;
    // Classes further down declare a static of the same name, and each is a separate list. A
    // subclass must therefore register with the class above it to be reached from there.
    static ControllerDetectMethodList *detectMethodListPtr_;
    static U8 displayIdOffset;
};

class OemController : public virtual Controller {
public:
    explicit OemController(ControllerId *id) : Controller(id) { addControllerType(controllerType_); }
    U16 getControllerType() override { return controllerType_; }
    // Concrete classes answer this with bestMatch. The three facet bases declare it separately,
    // and a single override in the joined class serves them all.
    virtual U16 getBestMatchControllerType(const ControllerTypeList &wanted) = 0;
    ~OemController() override {}
    static const U16 controllerType_ = 1;
};

class ProtocolController : public virtual Controller {
public:
    explicit ProtocolController(ControllerId *id) : Controller(id) { addControllerType(controllerType_); }
    U16 getControllerType() override { return controllerType_; }
    virtual U16 getBestMatchControllerType(const ControllerTypeList &wanted) = 0;
    ~ProtocolController() override {}
    static const U16 controllerType_ = 2;
};

class RaidBaseController : public virtual Controller {
public:
    explicit RaidBaseController(ControllerId *id) : Controller(id) { addControllerType(controllerType_); }
    U16 getControllerType() override { return controllerType_; }
    virtual U16 getBestMatchControllerType(const ControllerTypeList &wanted) = 0;
    ~RaidBaseController() override {}
    static const U16 controllerType_ = 10;
};

class SasController : public ProtocolController {
public:
    explicit SasController(ControllerId *id) : Controller(id), ProtocolController(id) {
        addControllerType(controllerType_);
    }
    U16 getControllerType() override { return controllerType_; }
    static const U16 controllerType_ = 5;
};

class HwrController : public RaidBaseController {
public:
    explicit HwrController(ControllerId *id) : Controller(id), RaidBaseController(id) {
        addControllerType(controllerType_);
    }
    U16 getControllerType() override { return controllerType_; }
    static const U16 controllerType_ = 11;
};

// Stays abstract, since toString and getBestMatchControllerType are left open. It can thus take
// part in detection but has no create function; VarIreHwrController supplies the missing parts.
class DvnController : public OemController {
public:
    explicit DvnController(ControllerId *id) : Controller(id), OemController(id) { addControllerType(controllerType_); }
    U16 getControllerType() override { return controllerType_; }
    ~DvnController() override {}
    U8 getStartDisplayId() override { return 0; }
    std::string getOemName() override { return "Dvn"; }

    static U16 detect(CddpData *data);
    static void registerDetectMethod(const ControllerDetectMethod &method);
    static void deregisterDetectMethod() {}
    static const U16 controllerType_ = 4;

private:
    static ControllerDetectMethodList *detectMethodListPtr_;
};

class VarIreHwrController : public DvnController, public SasController, public HwrController {
public:
    explicit VarIreHwrController(ControllerId *id);
    // This override is required: the bases each override the function of the shared Controller,
    // and without one final version the class would not compile.
    U16 getControllerType() override { return controllerType_; }
    U16 getBestMatchControllerType(const ControllerTypeList &wanted) override { return bestMatch(wanted); }
    ~VarIreHwrController() override {}
    std::string &toString() override;

    static U16 detect(CddpData *data);
    static void registerDetectMethod(const ControllerDetectMethod &method);
    static Controller *create(ControllerId *id);
    static VendorDeviceIdList *getSupportedVdIdList();
    static const U16 controllerType_ = 7;

private:
    static ControllerDetectMethodList *detectMethodListPtr_;
};

class ZvItController : public OemController {
public:
    explicit ZvItController(ControllerId *id) : Controller(id), OemController(id) {
        addControllerType(controllerType_);
    }
    U16 getControllerType() override { return controllerType_; }
    // Ignores the wanted list and answers 0, the root's code. ITSasHwrController replaces this
    // with the real search.
    U16 getBestMatchControllerType(const ControllerTypeList &) override { return 0; }
    ~ZvItController() override {}
    std::string &toString() override;
    U8 getStartDisplayId() override { return 0; }
    std::string getOemName() override { return "Dvn"; }

    static U16 detect(CddpData *data);
    static void registerDetectMethod(const ControllerDetectMethod &method);
    static void deregisterDetectMethod() {}
    static Controller *create(ControllerId *id);
    static const U16 controllerType_ = 15;

private:
    static ControllerDetectMethodList *detectMethodListPtr_;
};

// Its type list reads 0, 1, 15, 2, 5, 10, 11, 15. The code 15 appears twice because ZvItController
// uses the same number; bestMatch stops at the first hit from the end, so the repeat does not
// change its result.
class ITSasHwrController : public ZvItController, public SasController, public HwrController {
public:
    explicit ITSasHwrController(ControllerId *id);
    U16 getControllerType() override { return controllerType_; }
    U16 getBestMatchControllerType(const ControllerTypeList &wanted) override { return bestMatch(wanted); }
    ~ITSasHwrController() override {}
    std::string &toString() override;

    static U16 detect(CddpData *data);
    static void registerDetectMethod(const ControllerDetectMethod &method);
    static Controller *create(ControllerId *id);
    static VendorDeviceIdList *getSupportedVdIdList();
    // Equal to ZvItController's code, so both classes would claim the same factory slot.
    // initOemCtrl fills slot 15 with this class's create function.
    static const U16 controllerType_ = 15;

private:
    static ControllerDetectMethodList *detectMethodListPtr_;
};

// Registers the controller classes: detect chain, factory, vendor/device ids.
void initOemCtrl();
