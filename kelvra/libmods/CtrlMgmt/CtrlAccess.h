#pragma once
// What the front end needs of controller discovery, the controller objects,
// the RAID manager and the controller-access libraries. The discovery layer
// installs its implementation with setCtrlAccess(); without one, no
// controller exists and no access library is loaded.
#include "ArList.h"
#include "TolvTypes.h"

#include <vector>

class Controller;
class ControllerId;
class RaidManager;
class Adapter;
class PhysicalDevice;
class VirtualDisk;
class DiskGroup;
class Array;
class EnclSlotId;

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
    // The status of the request that failed in the discovery of a listed
    // controller (0 none) and which one it was (ControllerId::FailedRequest).
    virtual U32 discoveryFailure(ControllerId *, U8 *request) {
        *request = 0;
        return 0;
    }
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
    // The same for a RAID controller its library lists but whose controller
    // object could not be made.
    virtual int executeDcmdForId(ControllerId *, U32, const U8 *, U8 *, U32) { return -1; }

    // IT (15) and IR (16) library providers.
    virtual bool itProviderExists(U32) { return false; }
    // Whether this run has made the provider already (none is made here).
    virtual bool itProviderMade(U32) { return false; }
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

    // RAID object model used by the drive and virtual-drive selection. Lists
    // handed out stay owned by the RAID manager.
    virtual ArrayList<PhysicalDevice *> *rmGetPdList(RaidManager *) { return nullptr; }
    // The drive list; 0, or the status of the failed read.
    virtual int rmReadPdList(RaidManager *rm, ArrayList<PhysicalDevice *> **list) {
        *list = rmGetPdList(rm);
        return 0;
    }
    virtual PhysicalDevice *rmGetPd(RaidManager *, U16, U8) { return nullptr; }
    // The virtual-drive list; 0, or the status of the failed read.
    virtual int rmGetVdList(RaidManager *, ArrayList<VirtualDisk *> **list);
    virtual void rmSortVdList(RaidManager *, ArrayList<VirtualDisk *> *) {}
    virtual int rmGetDgList(RaidManager *, ArrayList<DiskGroup *> **list);
    virtual int dgGetArrayList(DiskGroup *, ArrayList<Array *> **list);
    virtual int arrayGetVdList(Array *, ArrayList<VirtualDisk *> **list);
    virtual int arrayGetPdList(Array *, ArrayList<PhysicalDevice *> **list);
    virtual int pdGetEnclDeviceId(PhysicalDevice *, U16 *) { return -1; }
    virtual int pdGetSlotNumber(PhysicalDevice *, U8 *) { return -1; }
    virtual int pdGetDeviceId(PhysicalDevice *, U16 *) { return -1; }
    // A drive's enclosure and slot, and its device id, as the drive list
    // gave them, without a request; false when it gave none.
    virtual bool pdListedPlace(PhysicalDevice *, U16 *, U8 *) { return false; }
    virtual bool pdListedId(PhysicalDevice *, U16 *) { return false; }
    // The RAID manager's drives, and every disk of the controller's drive
    // list the manager's lists leave out because its information cannot be
    // read, as its entry gives it; 0, or the status of the failed list read.
    // The default: the RAID manager's list.
    virtual int rmReadListedDrives(RaidManager *rm, ArrayList<PhysicalDevice *> **list) {
        return rmReadPdList(rm, list);
    }
    virtual U16 vdGetTargetId(VirtualDisk *) { return 0xFFFF; }
    virtual bool vdIsEPD(VirtualDisk *) { return false; }
    // A new drive address (caller owns it).
    virtual EnclSlotId *newEnclSlotId(U16, U8) { return nullptr; }
    // Enclosure device ids: the complete list (partners kept) and the
    // displayed one; 0 on success.
    virtual int enclCompleteList(Controller *, std::vector<U16> &ids);
    virtual int enclDisplayedList(Controller *, std::vector<U16> &ids);

    // IT and IR query helpers: drive list (a TZ_PD_LIST record of every entry;
    // after a failure, of the devices a walk found before it failed, or
    // empty), logical-drive list (4104-byte record), enclosure device ids and
    // one enclosure's configuration; each returns the library status.
    virtual int itGetPdList(U32, U32, std::vector<U8> &) { return 1; }
    virtual int itGetLdList(U32, U32, U8 *) { return 1; }
    virtual int itGetEnclList(U32, U32, std::vector<U16> &) { return 1; }
    virtual int itGetEnclConfig(U32, U32, U16) { return 1; }
};

// The installed implementation, or one that finds nothing.
CtrlAccess *ctrlAccess();
// Installs an implementation (not owned); null restores the default.
void setCtrlAccess(CtrlAccess *access);
