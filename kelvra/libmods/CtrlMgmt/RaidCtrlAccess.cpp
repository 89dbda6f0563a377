/*
 * Answers the front end's controller questions by forwarding each one to the object that holds the
 * answer: the controller management singleton, a controller or its id, a library provider, the
 * RAID manager or the enclosure list. Most methods take a pointer handed out by an earlier call,
 * answer null with a fixed value or the base class's default, and otherwise pass the callee's
 * status through unchanged. DCMDs travel either through a controller object or, when only its id
 * exists, directly to the RAID provider. The one result kept between calls is the merged drive
 * list of rmReadListedDrives().
 */
#include "RaidCtrlAccess.h"

#include <cstring>

#include "Controller.h"
#include "ControllerMgmt.h"
#include "DataProvider.h"
#include "ExtEnclList.h"
#include "RaidManager.h"

bool RaidCtrlAccess::getInstance(U8 ctrlId) { return ControllerMgmt::getInstance(ctrlId) != nullptr; }

// The leading :: picks the free function; without it the name would resolve to this method and
// recurse without end.
void RaidCtrlAccess::initCtrlMgmt() { ::initCtrlMgmt(); }

void RaidCtrlAccess::deregisterVdIdList() { ControllerMgmt::deregisterVdIdList(); }

ArrayList<ControllerId *> *RaidCtrlAccess::explore() { return ControllerMgmt::getInstance()->explore(); }

Controller *RaidCtrlAccess::detect(ControllerId *id) { return ControllerMgmt::getInstance()->detect(id); }

ArrayList<Controller *> *RaidCtrlAccess::detectAllControllers(ArrayList<ControllerId *> *ids) {
    return ControllerMgmt::getInstance()->detectAllControllers(ids);
}

U8 RaidCtrlAccess::idControllerType(ControllerId *id) { return id ? id->getControllerType() : 0; }

U8 RaidCtrlAccess::getDisplayId(ControllerId *id) { return id ? id->getDisplayId() : 255; }

void RaidCtrlAccess::setDisplayId(ControllerId *id, U8 displayId) {
    if (id)
        id->setDisplayId(displayId);
}

// The id's dynamic type decides which class supplies the number. A null id fails both casts and
// gives 0, as does an id of another kind.
U32 RaidCtrlAccess::libCtrlId(ControllerId *id) {
    if (ZvCtrlId *zv = dynamic_cast<ZvCtrlId *>(id))
        return zv->getCtrlId();
    if (ZvItCtrlId *it = dynamic_cast<ZvItCtrlId *>(id))
        return it->getCtrlId();
    return 0;
}

// Both answers come from the id, and the request is written on every path, so a caller can read it
// even for a null id.
U32 RaidCtrlAccess::discoveryFailure(ControllerId *id, U8 *request) {
    *request = id ? id->getFailedRequest() : ControllerId::NoFailure;
    return id ? id->getDiscoveryStatus() : 0;
}

void RaidCtrlAccess::deleteControllerId(ControllerId *id) { delete id; }

ControllerId *RaidCtrlAccess::getControllerId(Controller *c) { return c ? c->getControllerId() : nullptr; }

// A null controller gives 255 here, while idControllerType() gives 0 for a null id, so the two
// need different tests.
U16 RaidCtrlAccess::getControllerType(Controller *c) { return c ? c->getControllerType() : 255; }

U8 RaidCtrlAccess::getStartDisplayId(Controller *c) { return c ? c->getStartDisplayId() : 0; }

int RaidCtrlAccess::getdisplayIdOffset() { return Controller::getdisplayIdOffset(); }

// A controller is ended through its own deleteSelf(), whereas deleteControllerId() deletes the id
// directly.
void RaidCtrlAccess::deleteController(Controller *c) {
    if (c)
        c->deleteSelf();
}

namespace {

// The mailbox of a DCMD: its 12 bytes, or zeros.
DCMD_MBOX mailboxOf(const U8 *mailbox12) {
    // A non-null mailbox is read at its full width, so a caller that uses just the first word must
    // still pass all the bytes.
    DCMD_MBOX mbox;
    std::memset(&mbox, 0, sizeof mbox);
    if (mailbox12)
        std::memcpy(mbox.b, mailbox12, sizeof mbox.b);
    return mbox;
}

} // namespace

int RaidCtrlAccess::executeDcmd(Controller *c, U32 opcode, const U8 *mailbox12, U8 *data, U32 dataLength) {
    if (!c)
        return -1;
    // The request object lives on this stack frame and refers to the caller's buffer, so both are
    // needed only until execute() returns.
    DcmdZfiDpParams req(opcode, mailboxOf(mailbox12), data, dataLength, 0, 0);
    return c->execute(&req);
}

// Without a controller object the request goes straight to the RAID provider. The cast admits RAID
// ids alone: null and IT or IR ids give -1 before anything is sent.
int RaidCtrlAccess::executeDcmdForId(ControllerId *id, U32 opcode, const U8 *mailbox12, U8 *data, U32 dataLength) {
    ParvelDp *dp = ParvelDp::getInstance(0);
    if (!dynamic_cast<ZvCtrlId *>(id) || !dp)
        return -1;
    DcmdZfiDpParams req(opcode, mailboxOf(mailbox12), data, dataLength, 0, 0);
    // The id must be set before execute(), because Send_ZfiFrame() refuses a request without one
    // and uses it to find the library's controller number.
    req.setControllerId(id);
    return dp->execute(&req);
}

// Asking can start the library, since getInstance() tries to make a provider that does not exist
// yet; itProviderMade() just looks.
bool RaidCtrlAccess::itProviderExists(U32 type) { return ParvelItDp::getInstance(type) != nullptr; }

bool RaidCtrlAccess::itProviderMade(U32 type) { return ParvelItDp::madeInstance(type) != nullptr; }

bool RaidCtrlAccess::itInitStatus(U32 type) {
    ParvelItDp *dp = ParvelItDp::getInstance(type);
    return dp && dp->getInitStatus();
}

// Builds a zeroed request around the caller's buffer, so fields not set here reach the library as
// 0. A type without a provider gives 1, the same status a provider without a library entry
// returns.
int RaidCtrlAccess::itLibCommand(U32 type, U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 dataSize) {
    ParvelItDp *dp = ParvelItDp::getInstance(type);
    if (!dp)
        return 1;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = cmdType;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.dataSize = dataSize;
    req.pData = data;
    return static_cast<int>(dp->processLibCommand(&req));
}

bool RaidCtrlAccess::raidProviderExists() { return ParvelZfiDp::getInstance() != nullptr; }

// The 0 for an unloaded library comes from cleanUp(), which checks its own handle.
int RaidCtrlAccess::raidCleanUp() {
    ParvelZfiDp *dp = ParvelZfiDp::getInstance();
    return dp ? dp->cleanUp() : 0;
}

RaidManager *RaidCtrlAccess::getRaidManager(Controller *c) { return c ? RaidManager::getInstance(c) : nullptr; }

int RaidCtrlAccess::rmInitialize(RaidManager *rm) { return rm ? rm->initialize() : -1; }

// A null manager is handed to the base class, so it gets the same answer as with no implementation
// installed. The other methods with a base call follow the same pattern.
int RaidCtrlAccess::rmGetAdapter(RaidManager *rm, Adapter **adapter) {
    if (!rm)
        return CtrlAccess::rmGetAdapter(rm, adapter);
    return rm->getAdapter(adapter);
}

int RaidCtrlAccess::adapterGetOem(Adapter *a, int *oem) {
    if (!a)
        return CtrlAccess::adapterGetOem(a, oem);
    return a->getOem(oem);
}

int RaidCtrlAccess::doesAppNeedToBeUpdated(Adapter *a, bool *needed, U16 *fw, U16 *app) {
    if (!a)
        return CtrlAccess::doesAppNeedToBeUpdated(a, needed, fw, app);
    return a->doesAppNeedToBeUpdated(needed, fw, app);
}

int RaidCtrlAccess::doesFwNeedToBeUpdated(Adapter *a, bool *needed, U16 *fw, U16 *app) {
    if (!a)
        return CtrlAccess::doesFwNeedToBeUpdated(a, needed, fw, app);
    return a->doesFwNeedToBeUpdated(needed, fw, app);
}

void RaidCtrlAccess::freeRmList() { RaidManager::freeRmList(); }

// A failed read and a null manager both end as null here; rmReadPdList() keeps the status that
// tells them apart.
ArrayList<PhysicalDevice *> *RaidCtrlAccess::rmGetPdList(RaidManager *rm) {
    PdList *list = nullptr;
    return (rm && rm->getPdList(&list) == 0) ? list : nullptr;
}

int RaidCtrlAccess::rmReadPdList(RaidManager *rm, ArrayList<PhysicalDevice *> **list) {
    *list = nullptr;
    if (!rm)
        return -1;
    PdList *pds = nullptr;
    int st = rm->getPdList(&pds);
    if (st == 0)
        *list = pds;
    return st;
}

PhysicalDevice *RaidCtrlAccess::rmGetPd(RaidManager *rm, U16 enclId, U8 slot) {
    if (!rm)
        return nullptr;
    // The address is needed only for the search, so it stays on the stack, unlike the one
    // newEnclSlotId() gives away.
    EnclSlotId addr(enclId, slot);
    return rm->getPd(&addr);
}

// A successful read that yields no list is turned into -1, so a result of 0 guarantees a non-null
// list. A failed read keeps its own status and sets the list to null.
int RaidCtrlAccess::rmGetVdList(RaidManager *rm, ArrayList<VirtualDisk *> **list) {
    if (!rm)
        return CtrlAccess::rmGetVdList(rm, list);
    VdList *vds = nullptr;
    int st = rm->getVdList(&vds);
    *list = st == 0 ? vds : nullptr;
    return st != 0 ? st : (vds ? 0 : -1);
}

void RaidCtrlAccess::rmSortVdList(RaidManager *rm, ArrayList<VirtualDisk *> *list) {
    if (rm && list)
        rm->sortVdList(list);
}

int RaidCtrlAccess::rmGetDgList(RaidManager *rm, ArrayList<DiskGroup *> **list) {
    if (!rm)
        return CtrlAccess::rmGetDgList(rm, list);
    return rm->getDgList(list);
}

int RaidCtrlAccess::dgGetArrayList(DiskGroup *dg, ArrayList<Array *> **list) {
    if (!dg)
        return CtrlAccess::dgGetArrayList(dg, list);
    return dg->getArrayList(list);
}

int RaidCtrlAccess::arrayGetVdList(Array *a, ArrayList<VirtualDisk *> **list) {
    if (!a)
        return CtrlAccess::arrayGetVdList(a, list);
    return a->getVdList(list);
}

int RaidCtrlAccess::arrayGetPdList(Array *a, ArrayList<PhysicalDevice *> **list) {
    if (!a)
        return CtrlAccess::arrayGetPdList(a, list);
    return a->getPdList(list);
}

int RaidCtrlAccess::pdGetEnclDeviceId(PhysicalDevice *pd, U16 *out) { return pd ? pd->getEnclDeviceId(out) : -1; }

int RaidCtrlAccess::pdGetSlotNumber(PhysicalDevice *pd, U8 *out) { return pd ? pd->getSlotNumber(out) : -1; }

bool RaidCtrlAccess::pdListedPlace(PhysicalDevice *pd, U16 *encl, U8 *slot) {
    return pd != nullptr && pd->listedPlace(encl, slot);
}

bool RaidCtrlAccess::pdListedId(PhysicalDevice *pd, U16 *id) { return pd != nullptr && pd->listedId(id); }

// Merges two lists: first the manager's drives in their order, then the disks it leaves out. With
// a model of A and B and a full list of A, B and C, C is added only if its entry is a disk and its
// state read fails.
int RaidCtrlAccess::rmReadListedDrives(RaidManager *rm, ArrayList<PhysicalDevice *> **list) {
    *list = nullptr;
    if (!rm)
        return -1;
    PdList *model = nullptr, *every = nullptr;
    int st = rm->getPdList(&model);
    if (st == 0)
        st = rm->getUnsortedPdList(&every);
    if (st != 0)
        return st;
    // Replacing the list frees the one handed out before, so a caller must not keep that pointer
    // across calls. Both reads have succeeded by now, so a failed call leaves the earlier list
    // intact.
    listedDrives_.reset(new ArrayList<PhysicalDevice *>(16));
    for (U16 i = 0; model != nullptr && i < model->getCount(); ++i)
        listedDrives_->add(model->get(i));
    // The model's lists leave out a drive whose state cannot be read: it is
    // taken from the drive list's own entry.
    for (U16 i = 0; every != nullptr && i < every->getCount(); ++i) {
        PhysicalDevice *pd = every->get(i);
        bool held = false;
        // Drives are matched by pointer, which relies on both lists holding the same objects
        // rather than copies.
        for (U16 k = 0; model != nullptr && k < model->getCount() && !held; ++k)
            held = model->get(k) == pd;
        U16 state = 0;
        // The state read stands last, so it is made only for disks the model does not hold. A disk
        // whose state can be read is left out.
        if (pd != nullptr && !held && pd->listedDisk() && pd->getFwState(&state) != 0)
            listedDrives_->add(pd);
    }
    *list = listedDrives_.get();
    return 0;
}

int RaidCtrlAccess::pdGetDeviceId(PhysicalDevice *pd, U16 *out) { return pd ? pd->getDeviceId(out) : -1; }

// The cast is unchecked: a virtual disk's id must be a VdId. A null disk or a missing id gives
// 0xFFFF.
U16 RaidCtrlAccess::vdGetTargetId(VirtualDisk *vd) {
    VdId *id = vd ? static_cast<VdId *>(vd->getId()) : nullptr;
    return id ? id->getTargetId() : 0xFFFF;
}

bool RaidCtrlAccess::vdIsEPD(VirtualDisk *vd) { return vd && vd->isVolumeEPD(); }

EnclSlotId *RaidCtrlAccess::newEnclSlotId(U16 enclId, U8 slot) { return new EnclSlotId(enclId, slot); }

// The list must be read before its count and entries are used. The ids are cleared first, so a
// failed read leaves the vector empty instead of holding an earlier result.
int RaidCtrlAccess::enclCompleteList(Controller *c, std::vector<U16> &ids) {
    ids.clear();
    ExtEnclList *l = ExtEnclList::getInstance(c);
    int st = l->EnclosureCompleteList(c);
    if (st != 0)
        return st;
    for (int i = 0; i < l->getAllEnclosureCount(); ++i) {
        U16 id = 0;
        l->getCompEnclDeviceId(static_cast<U8>(i), &id);
        ids.push_back(id);
    }
    return 0;
}

// Follows enclCompleteList(), but reads the displayed list with its own count and getter; the two
// sets of calls must not be mixed.
int RaidCtrlAccess::enclDisplayedList(Controller *c, std::vector<U16> &ids) {
    ids.clear();
    ExtEnclList *l = ExtEnclList::getInstance(c);
    int st = l->extractEnclosureList(c, false);
    if (st != 0)
        return st;
    for (int i = 0; i < l->getEnclosureCount(); ++i) {
        U16 id = 0;
        l->getEnclDeviceId(static_cast<U8>(i), &id);
        ids.push_back(id);
    }
    return 0;
}

void installRaidCtrlAccess() {
    // setCtrlAccess() does not take ownership, so the object is static and outlives this call.
    // Installing again reuses the same object.
    static RaidCtrlAccess access;
    setCtrlAccess(&access);
}
