/*
 * Declares the adapter between the front end's CtrlAccess interface and the real controller layer.
 * A caller usually gets controller ids first, then controllers from the ids, a RAID manager from a
 * controller, and drives or virtual drives from the manager, passing each pointer back into the
 * next call. The adapter holds no controller state of its own apart from one merged drive list.
 */
#pragma once
// The front end's view of controller discovery, the controller objects, the
// data providers, the RAID manager and the enclosure list, served by this
// layer. installRaidCtrlAccess() makes it the one the front end uses.
#include <memory>

#include "ArList.h"
#include "CtrlAccess.h"

// The IT and IR query helpers (itGetPdList, itGetLdList, itGetEnclList and itGetEnclConfig) are
// not overridden here, so through this class they keep the base default, a status of 1.
class RaidCtrlAccess : public CtrlAccess {
public:
    bool getInstance(U8 ctrlId) override;
    void initCtrlMgmt() override;
    void deregisterVdIdList() override;
    ArrayList<ControllerId *> *explore() override;
    Controller *detect(ControllerId *id) override;
    ArrayList<Controller *> *detectAllControllers(ArrayList<ControllerId *> *ids) override;

    // The id methods accept null: the getters answer with a fixed value and the setter does
    // nothing.
    U8 idControllerType(ControllerId *id) override;
    U8 getDisplayId(ControllerId *id) override;
    void setDisplayId(ControllerId *id, U8 displayId) override;
    U32 libCtrlId(ControllerId *id) override;
    U32 discoveryFailure(ControllerId *id, U8 *request) override;
    void deleteControllerId(ControllerId *id) override;

    ControllerId *getControllerId(Controller *c) override;
    U16 getControllerType(Controller *c) override;
    U8 getStartDisplayId(Controller *c) override;
    int getdisplayIdOffset() override;
    void deleteController(Controller *c) override;
    int executeDcmd(Controller *c, U32 opcode, const U8 *mailbox12, U8 *data, U32 dataLength) override;
    // Takes RAID ids only; another kind of id gives -1 without a request.
    int executeDcmdForId(ControllerId *id, U32 opcode, const U8 *mailbox12, U8 *data, U32 dataLength) override;

    // May start the library as a side effect, as may itInitStatus() and itLibCommand();
    // itProviderMade() does not.
    bool itProviderExists(U32 type) override;
    bool itProviderMade(U32 type) override;
    bool itInitStatus(U32 type) override;
    int itLibCommand(U32 type, U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 dataSize) override;

    bool raidProviderExists() override;
    int raidCleanUp() override;

    RaidManager *getRaidManager(Controller *c) override;
    int rmInitialize(RaidManager *rm) override;
    int rmGetAdapter(RaidManager *rm, Adapter **adapter) override;
    int adapterGetOem(Adapter *a, int *oem) override;
    int doesAppNeedToBeUpdated(Adapter *a, bool *needed, U16 *firmwareVersion, U16 *applicationVersion) override;
    int doesFwNeedToBeUpdated(Adapter *a, bool *needed, U16 *firmwareVersion, U16 *applicationVersion) override;
    void freeRmList() override;

    ArrayList<PhysicalDevice *> *rmGetPdList(RaidManager *rm) override;
    // Differs from rmGetPdList() in keeping the status of a failed read.
    int rmReadPdList(RaidManager *rm, ArrayList<PhysicalDevice *> **list) override;
    PhysicalDevice *rmGetPd(RaidManager *rm, U16 enclId, U8 slot) override;
    int rmGetVdList(RaidManager *rm, ArrayList<VirtualDisk *> **list) override;
    void rmSortVdList(RaidManager *rm, ArrayList<VirtualDisk *> *list) override;
    int rmGetDgList(RaidManager *rm, ArrayList<DiskGroup *> **list) override;
    int dgGetArrayList(DiskGroup *dg, ArrayList<Array *> **list) override;
    int arrayGetVdList(Array *a, ArrayList<VirtualDisk *> **list) override;
    int arrayGetPdList(Array *a, ArrayList<PhysicalDevice *> **list) override;
    int pdGetEnclDeviceId(PhysicalDevice *pd, U16 *out) override;
    int pdGetSlotNumber(PhysicalDevice *pd, U8 *out) override;
    int pdGetDeviceId(PhysicalDevice *pd, U16 *out) override;
    bool pdListedPlace(PhysicalDevice *pd, U16 *encl, U8 *slot) override;
    bool pdListedId(PhysicalDevice *pd, U16 *id) override;
    // The list handed out is valid until the next successful call on this object, which frees it;
    // a caller deletes neither the list nor its drives.
    int rmReadListedDrives(RaidManager *rm, ArrayList<PhysicalDevice *> **list) override;
    U16 vdGetTargetId(VirtualDisk *vd) override;
    bool vdIsEPD(VirtualDisk *vd) override;
    EnclSlotId *newEnclSlotId(U16 enclId, U8 slot) override;
    int enclCompleteList(Controller *c, std::vector<U16> &ids) override;
    int enclDisplayedList(Controller *c, std::vector<U16> &ids) override;

private:
    // The list the last rmReadListedDrives handed out (its drives are the
    // RAID manager's).
    std::unique_ptr<ArrayList<PhysicalDevice *>> listedDrives_;
};

// Makes this layer the front end's controller access.
void installRaidCtrlAccess();
