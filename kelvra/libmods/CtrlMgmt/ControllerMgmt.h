/*
 * Declares the two-step path from access libraries to Controller objects. initCtrlMgmt() fills the
 * registry, explore() on the base singleton collects ids from the registered managers, and
 * detectAllControllers() turns those ids into controllers. The base class dispatches, while its
 * subclasses each work for one family through an explorer and a data provider. Managers, explorers
 * and providers are singletons reached through getInstance(), whereas the lists returned belong to
 * the caller.
 */
#pragma once
// Controller discovery: a registry of controller managers, one per family of
// access libraries, each with an explorer that lists controller ids and a
// detector data provider that reads one controller's identity.
#include "ArList.h"
#include "Controller.h"

// Holds plain pointers: whoever gives up a list must decide whether its ids are deleted or live on
// in another list.
typedef ArrayList<ControllerId *> ControllerIdList;
typedef ArrayList<Controller *> ControllerList;

class ControllerMgmt;
typedef ArrayList<ControllerMgmt *> ControllerMgmtList;

class ControllerMgmt {
public:
    // Hands out the dispatching base object, not a family's manager; getCtrlMgmtPtr() finds those.
    static ControllerMgmt *getInstance(U8 slot = 0);
    static void registerCtrl(ControllerMgmt *manager);
    // Empties the manager registry, as at process start (for tests that run
    // discovery more than once in one process).
    static void deregisterCtrls();
    static void registerVdIdList(VendorDeviceIdList *list);
    static void deregisterVdIdList();

    // Null stands for no controllers. On the base object this also removes managers without a
    // result from the registry.
    virtual ControllerIdList *explore();
    virtual ControllerList *detectAllControllers(ControllerIdList *ids);
    // Returns null when the controller cannot be read or has no known type; a failed request
    // leaves its status on the id.
    virtual Controller *detect(ControllerId *id);
    virtual ~ControllerMgmt();

    ControllerMgmt *getCtrlMgmtPtr(U8 libraryType);

protected:
    ControllerMgmt() {}
    ControllerList *commonDetectAllControllers(ControllerIdList *ids);
    // Static, so one registry and one id list serve the base object and all managers.
    static ControllerMgmtList *ctrlMgmtListPtr_;
    static VendorDeviceIdList *vdIdListPtr_;
};

void initCtrlMgmt();

class ZvControllerMgmt : public ControllerMgmt {
public:
    static ZvControllerMgmt *getInstance(U8 slot);
    ControllerIdList *explore() override;
    ControllerList *detectAllControllers(ControllerIdList *ids) override { return commonDetectAllControllers(ids); }
    Controller *detect(ControllerId *id) override;

protected:
    explicit ZvControllerMgmt(U8 slot) : zvCtMgmtId_(slot) {}
    // Any value but 0 makes explore() and detect() return null.
    U8 zvCtMgmtId_;
};

// Fixes the slot at 0, the value with which the RAID manager does its work.
class ZvZfiControllerMgmt : public ZvControllerMgmt {
public:
    ZvZfiControllerMgmt() : ZvControllerMgmt(0) {}
};

class ZvItControllerMgmt : public ControllerMgmt {
public:
    static ZvItControllerMgmt *getInstance(U8 slot);
    ControllerIdList *explore() override;
    ControllerList *detectAllControllers(ControllerIdList *ids) override { return commonDetectAllControllers(ids); }
    Controller *detect(ControllerId *id) override;

private:
    explicit ZvItControllerMgmt(U8 slot);
    U8 ZvItCtMgmtId_;
};

// Construction registers the manager's slot 0 object. Destruction does not undo it, so a
// short-lived local is enough.
template <class Manager>
struct ControllerMgmtRegistration {
    ControllerMgmtRegistration() { ControllerMgmt::registerCtrl(Manager::getInstance(0)); }
    ~ControllerMgmtRegistration() {}
};

class ControllerExplorer {
public:
    virtual ControllerIdList *explore(VendorDeviceIdList *ids) = 0;
    virtual ~ControllerExplorer() {}
};

class ZvControllerExplorer : public ControllerExplorer {
public:
    static ZvControllerExplorer *getInstance();
    ControllerIdList *explore(VendorDeviceIdList *ids) override;
};

class ZvItControllerExplorer : public ControllerExplorer {
public:
    static ZvItControllerExplorer *getInstance();
    ControllerIdList *explore(VendorDeviceIdList *ids) override;
};

class ControllerDetectorDataProvider {
public:
    // Called on the base class, this gives the RAID provider; IT and IR code must use
    // ZvItCddp::getInstance().
    static ControllerDetectorDataProvider *getInstance();
    virtual CddpData *getData(ControllerId *id) = 0;
    virtual U8 getPciInfo(ControllerId *id, TZ_DRV_PCI_INFORMATION *out) = 0;
    virtual ~ControllerDetectorDataProvider() {}
};

class ZvCddp : public ControllerDetectorDataProvider {
public:
    static ZvCddp *getInstance();
    CddpData *getData(ControllerId *id) override;
    U8 getPciInfo(ControllerId *id, TZ_DRV_PCI_INFORMATION *out) override;
};

class ZvItCddp : public ControllerDetectorDataProvider {
public:
    static ZvItCddp *getInstance();
    CddpData *getData(ControllerId *id) override;
    U8 getPciInfo(ControllerId *, TZ_DRV_PCI_INFORMATION *) override { return 0; }
};

// Operating-system exposure of virtual drives: nothing to do on this platform.
class ExpLd {
public:
    static ExpLd *GetInstance(U8 type);
    virtual U32 ExposeLdsToOs(Controller *ctrl, U16 targetId, int flag) = 0;
    virtual U32 GetOSDriveName(int targetId, char *name, Controller *ctrl) = 0;
    virtual U32 GetOSPDDriveName(int deviceId, char *name, Controller *ctrl) = 0;
    virtual U32 GetOSDriveNameForView(int targetId, char *name, Controller *ctrl) = 0;
    virtual ~ExpLd() {}
};

// The name buffers are not written, so callers must not read them without having filled them
// first.
class ZvExpLd : public ExpLd {
public:
    U32 ExposeLdsToOs(Controller *, U16, int) override { return 0; }
    U32 GetOSDriveName(int, char *, Controller *) override { return 0; }
    U32 GetOSPDDriveName(int, char *, Controller *) override { return 0; }
    U32 GetOSDriveNameForView(int, char *, Controller *) override { return 0; }
};
