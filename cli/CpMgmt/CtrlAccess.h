#pragma once
// What the front end needs of controller discovery, the controller objects,
// the RAID manager and the controller-access libraries. The discovery layer
// installs its implementation with setCtrlAccess(); without one, no
// controller exists and no access library is loaded.
#include "ArList.h"
#include "TolvTypes.h"

class Controller;
class ControllerId;
class RaidManager;
class Adapter;

class CtrlAccess {
public:
    virtual ~CtrlAccess() {}

    // Controller management singleton.
    virtual bool getInstance(U8 ctrlId);
    virtual void initCtrlMgmt() {}
    virtual void deregisterVdIdList() {}
    // Ids of every controller found (new list, caller owns it), or null.
    virtual ArrayList<ControllerId *> *explore() { return nullptr; }
    virtual Controller *detect(ControllerId *) { return nullptr; }
    // New list of controllers for the ids (caller owns it), or null.
    virtual ArrayList<Controller *> *detectAllControllers(ArrayList<ControllerId *> *) { return nullptr; }

    // Controller ids.
    virtual U8 idControllerType(ControllerId *) { return 0; }
    virtual U8 getDisplayId(ControllerId *) { return 255; }
    virtual void setDisplayId(ControllerId *, U8) {}
    virtual U32 libCtrlId(ControllerId *) { return 0; }
    virtual void deleteControllerId(ControllerId *) {}

    // Controller objects.
    virtual ControllerId *getControllerId(Controller *) { return nullptr; }
    virtual U16 getControllerType(Controller *) { return 0; }
    virtual U8 getStartDisplayId(Controller *) { return 0; }
    virtual int getdisplayIdOffset() { return 0; }
    virtual void deleteController(Controller *) {}
    // One DCMD on a caller-owned buffer (Controller::execute); -1 when no
    // provider fits, 250 busy, otherwise the library or firmware status.
    virtual int executeDcmd(Controller *, U32 opcode, const U8 *mailbox12, U8 *data, U32 dataLength);

    // IT (15) and IR (16) library providers.
    virtual bool itProviderExists(U32) { return false; }
    virtual bool itInitStatus(U32) { return false; }
    // One library request; 0 success, else the library status.
    virtual int itLibCommand(U32 type, U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 dataSize);

    // RAID library provider.
    virtual bool raidProviderExists() { return true; }
    // Exit request and unload; 0 when no library is loaded.
    virtual int raidCleanUp() { return 0; }

    // RAID manager and adapter of a RAID controller.
    virtual RaidManager *getRaidManager(Controller *) { return nullptr; }
    virtual int rmInitialize(RaidManager *) { return -1; }
    virtual int rmGetAdapter(RaidManager *, Adapter **adapter);
    virtual int adapterGetOem(Adapter *, int *oem);
    virtual int doesAppNeedToBeUpdated(Adapter *, bool *needed, U16 *firmwareVersion, U16 *applicationVersion);
    virtual int doesFwNeedToBeUpdated(Adapter *, bool *needed, U16 *firmwareVersion, U16 *applicationVersion);
    virtual void freeRmList() {}
};

// The installed implementation, or one that finds nothing.
CtrlAccess *ctrlAccess();
// Installs an implementation (not owned); null restores the default.
void setCtrlAccess(CtrlAccess *access);
