/*
 * Finds the controllers behind the RAID, IT and IR access libraries and turns each one that can be
 * read into a Controller object. ControllerMgmt::explore() asks the registered managers in
 * registration order; each manager hands over to its explorer, which sends a list request to its
 * library and wraps the answers in ids. Detection then goes id by id: the library type picks the
 * manager, a data provider reads the PCI ids, and the factory creates the object for the type
 * found. A failed request is recorded on the id itself, so a listed controller keeps its place
 * even when no Controller comes of it. initCtrlMgmt() must run before explore(), since an empty
 * registry yields null.
 */
#include "ControllerMgmt.h"

#include <cstring>
#include <string>
#include <vector>

#include "DataProvider.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "RunOptions.h"

namespace {

// In this code the status only selects the log text; the failure is recorded on the id as for
// other statuses.
const U32 kInvalidCtrl = 0x800A;
// A controller answering this is listed without a discovery failure: with this value as its
// adapter status normally, or with 1, like a good one, when relaxedDiscovery() holds.
const U32 kRecoverable = 0x8135;
// The IT explorer keeps this as the adapter status and records no discovery failure, so detection
// still asks the controller once more.
const U32 kTampered = 0x8161;
// What a list that cannot be read fails with.
const U32 kUnreadableList = 0xFFFFFFFF;

// True for the three run options under which a controller that answers kRecoverable is treated as
// usable. Both the explorer and ZvItCddp::getData() depend on it, so that a controller listed as
// good is also detected.
bool relaxedDiscovery() {
    const RunOptions &o = runOptions();
    return o.isFWDownload || o.isEraseCommand || o.isGetCommand;
}

// Builds one library request. The whole structure is cleared first because callers reuse one
// request variable, and fields not set here would otherwise keep values from the previous request.
// The buffer behind data is not copied here, so it must stay alive until processLibCommand() has
// returned.
void zeroRequest(ZV_LIB_CMD_PARAM_T &req, U8 type, U8 cmd, U32 ctrlId, void *data, U32 size) {
    std::memset(&req, 0, sizeof req);
    req.cmdType = type;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.dataSize = size;
    req.pData = data;
}

// What a request that failed with an answer that cannot be so was told.
std::string inconsistency(U32 status) {
    // The text is looked up without naming a request, so callers fetch it directly after the
    // failing one, before another request is sent.
    return status == TOLV_STATUS_INCONSISTENT_ANSWER ? failedReads().lastInconsistent() : std::string();
}

// The cast yields null for a null id as well as for an id of another class; both give controller
// id 0.
U32 itCtrlId(ControllerId *id) {
    ZvItCtrlId *it = dynamic_cast<ZvItCtrlId *>(id);
    return it ? it->getCtrlId() : 0;
}

// A list holding only the place of a library's controllers that are not known.
ControllerIdList *unknownOnly(ControllerId *unknown) {
    // The caller takes over both the list and the placeholder in it.
    ControllerIdList *ids = new ControllerIdList(1);
    ids->add(unknown);
    return ids;
}

// Used where the library itself did not start, so that the start status is reported and not that
// of a later request.
ControllerIdList *unknownFrom(U8 libraryType, U32 status, ControllerId::FailedRequest request) {
    return unknownOnly(new UnknownCtrlsId(libraryType, status, request));
}

// The place of a library's controllers when its list request failed with
// `listStatus`, or (0) answered more controllers than a list holds.
ControllerId *unlistedCtrls(U8 libraryType, U32 listStatus) {
    return listStatus != 0 ? new UnknownCtrlsId(libraryType, listStatus, ControllerId::ControllerList)
                           : new UnknownCtrlsId(libraryType, kUnreadableList, ControllerId::UnreadableList);
}

// Frees the ids and then the list, for results that are given up. Where ids have moved to another
// list, a plain delete of the old list is used instead, since the pointers are still in use there.
void deleteIds(ControllerIdList *ids) {
    if (!ids)
        return;
    for (U16 i = 0; i < ids->getCount(); ++i)
        delete ids->get(i);
    delete ids;
}

// The IT (15) or IR (16) library's provider; a start that failed is asked
// once more before the library counts as not started, but one that found no
// driver interface on this host (that cannot change).
ParvelItDp *startedItLibrary(U32 type) {
    // The failure status is read after the first getInstance(), which is what sets off the start.
    // A null provider with status 0 is not asked again; callers take it as a missing library.
    ParvelItDp *dp = ParvelItDp::getInstance(type);
    const U32 failure = ParvelItDp::startFailure(type);
    if (!dp && failure != 0 && failure != ZV_ERR_NO_HOST_INTERFACE) {
        DEBUG_LOG(1, "ZvItControllerExplorer::explore - start of library %u failed with 0x%X, asking again", type,
                  failure);
        dp = ParvelItDp::getInstance(type);
    }
    return dp;
}

// The controller of a detected type; null where detection found none.
Controller *createOfType(U16 type, ControllerId *id) {
    // Type 255 is the detectors' answer for no match, so it is turned away before the factory sees
    // it.
    if (type == 255)
        return nullptr;
    ControllerFactory *f = ControllerFactory::getInstance();
    return f ? f->create(type, id) : nullptr;
}

} // namespace

// ---- ControllerMgmt ----

ControllerMgmtList *ControllerMgmt::ctrlMgmtListPtr_ = nullptr;
// Shared by the managers through the base class. The list owns its entries: deregisterVdIdList()
// deletes them.
VendorDeviceIdList *ControllerMgmt::vdIdListPtr_ = nullptr;

// The pointer is set before initOemCtrl() runs, so a call back into getInstance() from there gets
// the finished object and does not run the setup again. The slot argument has no effect here.
ControllerMgmt *ControllerMgmt::getInstance(U8) {
    static ControllerMgmt *instance = nullptr;
    if (!instance) {
        static ControllerMgmt singleton;
        instance = &singleton;
        initOemCtrl();
    }
    return instance;
}

// Derived managers pass through this destructor too; the comparison lets only the base singleton
// release the shared list.
ControllerMgmt::~ControllerMgmt() {
    if (this == getInstance(0))
        deregisterVdIdList();
}

// The list is created by the first registration. The order of calls is the order in which
// explore() asks the managers, and therefore the order of the controllers in its result.
void ControllerMgmt::registerCtrl(ControllerMgmt *manager) {
    if (!ctrlMgmtListPtr_)
        ctrlMgmtListPtr_ = new ControllerMgmtList(5);
    ctrlMgmtListPtr_->add(manager);
}

// The managers are function-local statics and must not be deleted; only the list goes. Resetting
// the pointer lets the next registerCtrl() build a new one.
void ControllerMgmt::deregisterCtrls() {
    delete ctrlMgmtListPtr_;
    ctrlMgmtListPtr_ = nullptr;
}

// Takes over the entries but not the list that carries them. The entries must come from new and
// must not be deleted by the caller, because deregisterVdIdList() does that; the passed list stays
// with the caller.
void ControllerMgmt::registerVdIdList(VendorDeviceIdList *list) {
    if (!list)
        return;
    if (!vdIdListPtr_)
        vdIdListPtr_ = new VendorDeviceIdList(4);
    for (U16 i = 0; i < list->getCount(); ++i)
        vdIdListPtr_->add(list->get(i));
}

// The pointer is nulled at the end, so a second call does nothing and a later registration starts
// a fresh list.
void ControllerMgmt::deregisterVdIdList() {
    if (!vdIdListPtr_)
        return;
    for (U16 i = 0; i < vdIdListPtr_->getCount(); ++i)
        delete vdIdListPtr_->get(i);
    delete vdIdListPtr_;
    vdIdListPtr_ = nullptr;
}

// IT and IR share one manager. Any type other than 15 or 16, including the default 0, goes to the
// RAID manager.
ControllerMgmt *ControllerMgmt::getCtrlMgmtPtr(U8 libraryType) {
    if (libraryType == 15 || libraryType == 16)
        return ZvItControllerMgmt::getInstance(0);
    return ZvControllerMgmt::getInstance(0);
}

// Joins the managers' answers into one list that the caller owns, ids included. With no RAID
// controllers and three IT ones, the result holds three ids and the RAID manager leaves the
// registry, so a later call asks only the IT manager. If the RAID library could not be listed, the
// result is its single placeholder and the IT manager is neither asked nor removed.
ControllerIdList *ControllerMgmt::explore() {
    ControllerIdList *result = new ControllerIdList(4);
    if (ctrlMgmtListPtr_) {
        ArrayList<ControllerMgmt *> emptyHanded(2);
        bool unknown = false;
        // The flag is tested before each manager, so the one that set it still has its whole list
        // taken over before the walk ends.
        for (U16 i = 0; i < ctrlMgmtListPtr_->getCount() && !unknown; ++i) {
            ControllerMgmt *m = ctrlMgmtListPtr_->get(i);
            ControllerIdList *ids = m->explore();
            if (!ids) {
                emptyHanded.add(m);
                continue;
            }
            // After controllers whose numbers are not known, no later
            // library's controller has a known number either.
            for (U16 k = 0; k < ids->getCount(); ++k) {
                result->add(ids->get(k));
                unknown = unknown || ids->get(k)->numbersUnknown();
            }
            // The ids now belong to the result; only their former container is released.
            delete ids;
        }
        // Removal waits until the walk above is finished, because taking entries out during it
        // would shift the following managers and skip one.
        for (U16 i = 0; i < emptyHanded.getCount(); ++i)
            for (U16 k = 0; k < ctrlMgmtListPtr_->getCount(); ++k)
                if (ctrlMgmtListPtr_->get(k) == emptyHanded.get(i)) {
                    ctrlMgmtListPtr_->remove(k);
                    break;
                }
    }
    // Callers are given null for nothing found, never an empty list.
    if (result->getCount() == 0) {
        delete result;
        return nullptr;
    }
    return result;
}

// Ids that give no Controller are left out, so positions in the two lists need not agree: three
// ids of which the second fails give two controllers. The result may be empty but is null only
// when there were no ids. Why one failed can be read from its id.
ControllerList *ControllerMgmt::commonDetectAllControllers(ControllerIdList *ids) {
    if (!ids || ids->getCount() == 0)
        return nullptr;
    ControllerList *list = new ControllerList(ids->getCount());
    for (U16 i = 0; i < ids->getCount(); ++i) {
        Controller *c = detect(ids->get(i));
        if (c)
            list->add(c);
    }
    return list;
}

ControllerList *ControllerMgmt::detectAllControllers(ControllerIdList *ids) { return commonDetectAllControllers(ids); }

// Only chooses the manager; the virtual call reaches that manager's own detect(). A placeholder
// stands for no single controller, so there is nothing to ask.
Controller *ControllerMgmt::detect(ControllerId *id) {
    if (!id || id->numbersUnknown())
        return nullptr;
    return getCtrlMgmtPtr(id->getControllerType())->detect(id);
}

// The constructors of the two locals do the registering, and their destructors leave it in place.
// Declaration order matters: RAID is registered first, so its controllers come before the IT and
// IR ones.
void initCtrlMgmt() {
    ControllerMgmtRegistration<ZvControllerMgmt> raid;
    ControllerMgmtRegistration<ZvItControllerMgmt> it;
    (void)raid;
    (void)it;
}

// ---- RAID-library manager ----

ZvControllerMgmt *ZvControllerMgmt::getInstance(U8 slot) {
    // Slots 0 and 255 share one object; other slots get null, which callers must check for.
    static ZvZfiControllerMgmt instance;
    return (slot == 0 || slot == 255) ? &instance : nullptr;
}

// Only a manager built for slot 0 explores.
ControllerIdList *ZvControllerMgmt::explore() {
    if (zvCtMgmtId_ != 0)
        return nullptr;
    return ZvControllerExplorer::getInstance()->explore(vdIdListPtr_);
}

// Each step may end in null: no identity, no known type, or no object from the factory. A failed
// identity request has by then been noted on the id by getData().
Controller *ZvControllerMgmt::detect(ControllerId *id) {
    if (zvCtMgmtId_ != 0)
        return nullptr;
    CddpData *data = ZvCddp::getInstance()->getData(id);
    if (!data)
        return nullptr;
    U16 type = Controller::detect(data);
    delete data;
    Controller *c = createOfType(type, id);
    // The data is already freed here; from now on the Controller works through the provider
    // attached to it.
    if (c)
        c->addDataProvider(ParvelDp::getInstance(0));
    return c;
}

ZvControllerExplorer *ZvControllerExplorer::getInstance() {
    static ZvControllerExplorer instance;
    return &instance;
}

// Lists the RAID controllers, or returns null when the library is absent, has no driver interface
// or counts none. A start that fails twice does not end the search: the list request is still
// sent, and if it is answered with two controllers, two ordinary ids result. Only when the list
// fails too is the start failure reported.
ControllerIdList *ZvControllerExplorer::explore(VendorDeviceIdList *) {
    ParvelZfiDp *dp = ParvelZfiDp::getInstance();
    // No library: no RAID controllers.
    if (!dp || !dp->isBound())
        return nullptr;
    // A start that failed is asked once more. Without its driver interface
    // on this host the library has no controllers, and asking again cannot
    // change that.
    if (dp->startStatus() != 0 && dp->startStatus() != ZV_ERR_NO_HOST_INTERFACE) {
        DEBUG_LOG(1, "ZvControllerExplorer::explore - start failed with 0x%X, asking again", dp->startStatus());
        dp->startAgain();
    }
    // Read again because startAgain() may have changed it.
    const U32 start = dp->startStatus();
    if (start == ZV_ERR_NO_HOST_INTERFACE)
        return nullptr;
    // Cleared so that the count checked below is 0 unless the library writes one.
    ZV_CTRL_LIST_T list;
    std::memset(&list, 0, sizeof list);
    ZV_LIB_CMD_PARAM_T req;
    zeroRequest(req, ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, &list, sizeof list);
    U32 status = dp->processLibCommand(&req);
    // A list that cannot be read, of a library that started or not, leaves
    // its controllers and every number after them unknown; the failed start
    // is named where there was one.
    if (status != 0 || list.count > ZV_MAX_CONTROLLERS)
        return start != 0 ? unknownFrom(0, start, ControllerId::LibraryStart) : unknownOnly(unlistedCtrls(0, status));
    if (list.count == 0)
        return nullptr;
    U16 count = list.count;
    // The ids keep controller type 0 from the base constructor, which later leads detection back
    // to this library. 255 is their display id until setDisplayId() gives them another.
    ControllerIdList *ids = new ControllerIdList(count);
    for (U16 i = 0; i < count; ++i)
        ids->add(new ZvCtrlId(list.ctrlId[i], 255));
    return ids;
}

ZvCddp *ZvCddp::getInstance() {
    static ZvCddp instance;
    return &instance;
}

ControllerDetectorDataProvider *ControllerDetectorDataProvider::getInstance() { return ZvCddp::getInstance(); }

// Asks for the controller information and keeps only its four PCI ids, which the caller must
// delete. Null with a status on the id means that the request failed; null without one means that
// the id is of another class or the library is absent.
CddpData *ZvCddp::getData(ControllerId *id) {
    ZvCtrlId *zv = dynamic_cast<ZvCtrlId *>(id);
    ParvelZfiDp *dp = ParvelZfiDp::getInstance();
    if (!zv || !dp)
        return nullptr;
    TZ_CTRL_INFO *info = new TZ_CTRL_INFO;
    std::memset(info, 0, sizeof *info);
    ZV_LIB_CMD_PARAM_T req;
    zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, zv->getCtrlId(), info, sizeof *info);
    U32 status = dp->processLibCommand(&req);
    CddpData *data = nullptr;
    if (status == 0)
        data = new CddpData(info->pci.devId, info->pci.subDevId, info->pci.vendorId, info->pci.subVendorId);
    else if (status == kInvalidCtrl)
        DEBUG_LOG(1, "Invalid controller\n");
    else
        DEBUG_LOG(1, "GetCtrlInfo : ProcessLibCommand failed; retCode = 0x%X\n", status);
    // Kept on the id so that commands addressed to the controller can answer with it after
    // detection has returned null.
    if (status != 0)
        zv->setDiscoveryFailure(status, ControllerId::CtrlInfoRequest, inconsistency(status));
    delete info;
    return data;
}

// Returns 0 for success and 1 when the id or the library does not fit. Otherwise the status is cut
// to its low byte: 0x800A becomes 0x0A, while 0x8100 would become 0 and is returned as 0xFF. The
// output is written only on success and may be null.
U8 ZvCddp::getPciInfo(ControllerId *id, TZ_DRV_PCI_INFORMATION *out) {
    ZvCtrlId *zv = dynamic_cast<ZvCtrlId *>(id);
    ParvelZfiDp *dp = ParvelZfiDp::getInstance();
    if (!zv || !dp)
        return 1;
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    ZV_LIB_CMD_PARAM_T req;
    zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, zv->getCtrlId(), &pci, sizeof pci);
    U32 status = dp->processLibCommand(&req);
    if (status == 0 && out) {
        out->busNumber = pci.busNumber;
        out->deviceNumber = pci.deviceNumber;
        out->functionNumber = pci.functionNumber;
        out->domainID = pci.domainID;
        out->capability = pci.capability;
    } else if (status == kInvalidCtrl) {
        DEBUG_LOG(1, "Invalid controller\n");
    }
    // The answer is one byte: a failure whose low byte is 0 must not read as success.
    if (status != 0 && (status & 0xFF) == 0)
        return 0xFF;
    return static_cast<U8>(status);
}

// ---- IT/IR-library manager ----

ZvItControllerMgmt::ZvItControllerMgmt(U8 slot) : ZvItCtMgmtId_(slot) {
    // Registering here means that the first getInstance(), needed to reach detect(), has already
    // told the factory how to create IT controllers.
    if (ControllerFactory *f = ControllerFactory::getInstance())
        f->registerCreateMethod(ZvItController::controllerType_,
                                makeFunctor(static_cast<ControllerCreateMethod *>(nullptr), &ZvItController::create));
}

// The static is built once, so the slot of the first call decides and later values are ignored.
ZvItControllerMgmt *ZvItControllerMgmt::getInstance(U8 slot) {
    static ZvItControllerMgmt instance(slot);
    return &instance;
}

ControllerIdList *ZvItControllerMgmt::explore() {
    if (ZvItCtMgmtId_ != 0)
        return nullptr;
    return ZvItControllerExplorer::getInstance()->explore(vdIdListPtr_);
}

// Ids with kRecoverable or kTampered as adapter status carry no discovery failure and so are asked
// here.
Controller *ZvItControllerMgmt::detect(ControllerId *id) {
    // A controller that failed while it was listed is not asked again.
    if (ZvItCtMgmtId_ != 0 || !id || id->getDiscoveryStatus() != 0)
        return nullptr;
    CddpData *data = ZvItCddp::getInstance()->getData(id);
    if (!data)
        return nullptr;
    U16 type = ZvItController::detect(data);
    delete data;
    Controller *c = createOfType(type, id);
    if (c) {
        // The type on the id tells IT from IR, so the Controller talks to the library that listed
        // it.
        ParvelItDp *dp = ParvelItDp::getInstance(id->getControllerType());
        if (dp)
            c->addDataProvider(dp);
    }
    return c;
}

ZvItControllerExplorer *ZvItControllerExplorer::getInstance() {
    static ZvItControllerExplorer instance;
    return &instance;
}

// Produces IT ids followed by IR ids, although IR is asked first. An unreadable IR part costs only
// itself: its placeholder goes last. An unreadable IT part replaces everything, because IR numbers
// follow from the IT count. Null means that neither library has controllers and neither failed in
// a way that hides some.
ControllerIdList *ZvItControllerExplorer::explore(VendorDeviceIdList *) {
    const bool relaxed = relaxedDiscovery();
    ZV_LIB_CMD_PARAM_T req;
    U32 irCount = 0;
    ControllerIdList *irIds = new ControllerIdList(4);

    // IR library first. A missing IR library leaves the IT controllers to be
    // found all the same. The IR controllers come last in the numbering: when
    // the library did not start or its list cannot be read, their place is
    // kept after the IT ones, with the numbers from there on unknown.
    ControllerId *irUnknown = nullptr;
    ParvelItDp *ir = startedItLibrary(16);
    U32 irStart = ParvelItDp::startFailure(16);
    if (!ir && irStart != 0 && irStart != ZV_ERR_NO_HOST_INTERFACE)
        irUnknown = new UnknownCtrlsId(16, irStart, ControllerId::LibraryStart);
    if (ir) {
        ZV_CTRL_LIST_T list;
        std::memset(&list, 0, sizeof list);
        zeroRequest(req, ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, &list, sizeof list);
        U32 listStatus = ir->processLibCommand(&req);
        if (listStatus != 0 || list.count > ZV_MAX_CONTROLLERS) {
            // Clearing the list sets the count to 0, so the loops below do nothing and no id is
            // made from a partial answer.
            irUnknown = unlistedCtrls(16, listStatus);
            std::memset(&list, 0, sizeof list);
        }
        U16 count = list.count;
        irCount = count;
        ir->setCcohCtrlId(count ? list.ctrlId[0] : 0);
        // The information of all controllers is requested before any PCI request. Only status and
        // failure text are kept, each under the controller's index, for use in the second loop.
        std::vector<U32> infoStatus(count, 0);
        std::vector<std::string> infoWhat(count);
        for (U16 i = 0; i < count; ++i) {
            TZ_CTRL_INFO *info = new TZ_CTRL_INFO;
            std::memset(info, 0, sizeof *info);
            zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, list.ctrlId[i], info, sizeof *info);
            infoStatus[i] = ir->processLibCommand(&req);
            infoWhat[i] = inconsistency(infoStatus[i]);
            delete info;
        }
        for (U16 i = 0; i < count; ++i) {
            TZ_DRV_PCI_INFORMATION pci;
            std::memset(&pci, 0, sizeof pci);
            zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, list.ctrlId[i], &pci, sizeof pci);
            U32 st = ir->processLibCommand(&req);
            ZvItCtrlId *id = nullptr;
            // The PCI status is judged first. With PCI status 0 and information status 0x800A the
            // last branch records 0x800A as a failed information request; with PCI status 0x800A
            // it records a failed PCI request, whatever the information status was.
            if (st == 0 && infoStatus[i] == 0) {
                id = new ZvItCtrlId(list.ctrlId[i], pci.busNumber, pci.deviceNumber, pci.functionNumber,
                                    static_cast<U16>(pci.domainID), 1, 255);
            } else if (st == kRecoverable && !relaxed) {
                id = new ZvItCtrlId(list.ctrlId[i], 0, 0, 0, 0, kRecoverable, 255);
            } else if (st == kRecoverable) {
                // Under the relaxed options the PCI answer is used despite its status, and adapter
                // status 1 marks the controller as good.
                id = new ZvItCtrlId(list.ctrlId[i], pci.busNumber, pci.deviceNumber, pci.functionNumber,
                                    static_cast<U16>(pci.domainID), 1, 255);
            } else {
                // Listed but not readable: it keeps its place, as a failed controller.
                id = new ZvItCtrlId(list.ctrlId[i], 0, 0, 0, 0, st != 0 ? st : infoStatus[i], 255);
                if (st != 0)
                    id->setDiscoveryFailure(st, ControllerId::PciInfoRequest);
                else
                    id->setDiscoveryFailure(infoStatus[i], ControllerId::CtrlInfoRequest, infoWhat[i]);
            }
            // Set on each id, failed or not, since it selects both the manager and the library
            // later.
            id->setControllerType(16);
            irIds->add(id);
        }
    } else {
        DEBUG_LOG(1, "ZvItControllerExplorer::explore - Could not get ParvelIR instance");
    }

    // IT library. A missing IT library keeps the IR controllers found above;
    // one that did not start, or whose list cannot be read, leaves the IT and
    // the IR numbers unknown.
    ParvelItDp *it = startedItLibrary(15);
    U32 itCount = 0;
    ControllerIdList *itIds = nullptr;
    if (!it) {
        DEBUG_LOG(1, "ZvItControllerExplorer::explore - Could not get ParvelIT instance.Returning NULL");
        // Status 0 or a missing driver interface means that there are no IT controllers, so the IR
        // ids collected above stay valid.
        U32 itStart = ParvelItDp::startFailure(15);
        if (itStart != 0 && itStart != ZV_ERR_NO_HOST_INTERFACE) {
            // The IR results are dropped before the placeholder is returned, as nothing else
            // refers to them.
            deleteIds(irIds);
            delete irUnknown;
            return unknownFrom(15, itStart, ControllerId::LibraryStart);
        }
    } else {
        ZV_CTRL_LIST_T list;
        std::memset(&list, 0, sizeof list);
        zeroRequest(req, ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, &list, sizeof list);
        U32 st = it->processLibCommand(&req);
        DEBUG_LOG(1, "ZvItControllerExplorer::explore - Get controller list status:0x%X", st);
        if (st != 0 || list.count > ZV_MAX_CONTROLLERS) {
            deleteIds(irIds);
            delete irUnknown;
            return unknownOnly(unlistedCtrls(15, st));
        }
        U16 count = list.count;
        DEBUG_LOG(1, "ZvItControllerExplorer::explore - Controller count:%d", count);
        itCount = count;
        it->setCcohCtrlId(count ? list.ctrlId[0] : 0);
        if (count) {
            itIds = new ControllerIdList(count);
            for (U16 i = 0; i < count; ++i) {
                TZ_DRV_PCI_INFORMATION pci;
                std::memset(&pci, 0, sizeof pci);
                zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, list.ctrlId[i], &pci, sizeof pci);
                // Without its PCI information the controller sits at 0; its
                // information alone decides how it is listed.
                U32 bus = 0, domain = 0;
                U8 dev = 0, func = 0;
                // A failure here is not recorded; the address merely stays 0.
                if (it->processLibCommand(&req) == 0) {
                    bus = pci.busNumber;
                    dev = pci.deviceNumber;
                    func = pci.functionNumber;
                    domain = pci.domainID;
                    DEBUG_LOG(1, "ZvItControllerExplorer::explore - Domain:%d Bus:%d device:%d Function:%d",
                              static_cast<int>(domain), static_cast<int>(bus), dev, func);
                }
                TZ_CTRL_INFO *info = new TZ_CTRL_INFO;
                std::memset(info, 0, sizeof *info);
                zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, list.ctrlId[i], info, sizeof *info);
                U32 ist = it->processLibCommand(&req);
                delete info;
                // Example: status 0 gives adapter status 1, 0x8135 gives 1 when relaxed and 0x8135
                // otherwise, 0x8161 stays, and any other value such as 0x800A is kept and also
                // recorded as a discovery failure.
                U32 adapter = ist;
                if (ist == 0) {
                    DEBUG_LOG(3, "ZvItControllerExplorer::explore - Adapter is good");
                    adapter = 1;
                } else if (ist == kRecoverable) {
                    DEBUG_LOG(3, "ZvItControllerExplorer::explore - Adapter is in invalid state but can be recovered");
                    adapter = relaxed ? 1 : kRecoverable;
                } else if (ist == kTampered) {
                    DEBUG_LOG(3, "ZvItControllerExplorer::explore - Adapter is in invalid/tampered state but cannot "
                                 "be recovered");
                    adapter = kTampered;
                }
                ZvItCtrlId *id = new ZvItCtrlId(list.ctrlId[i], bus, dev, func, static_cast<U16>(domain), adapter, 255);
                // Listed but not readable: it keeps its place, as a failed controller.
                if (ist != 0 && ist != kRecoverable && ist != kTampered)
                    id->setDiscoveryFailure(ist, ControllerId::CtrlInfoRequest, inconsistency(ist));
                id->setControllerType(15);
                itIds->add(id);
            }
        }
    }

    // A pending IR placeholder must still be returned, even with both counts at 0.
    if (itCount + irCount == 0 && !irUnknown) {
        deleteIds(irIds);
        deleteIds(itIds);
        return nullptr;
    }
    // The IT list itself becomes the result, which puts IT first: two IT and one IR controller
    // give IT, IT, IR.
    ControllerIdList *result = itIds ? itIds : new ControllerIdList(4);
    for (U16 i = 0; i < irIds->getCount(); ++i)
        result->add(irIds->get(i));
    // Releases the container only; its ids have moved to the result.
    delete irIds;
    if (irUnknown)
        result->add(irUnknown);
    return result;
}

ZvItCddp *ZvItCddp::getInstance() {
    static ZvItCddp instance;
    return &instance;
}

// Serves both libraries, chosen by the type on the id. Under the relaxed options a kRecoverable
// answer still counts, and the PCI ids are taken from the buffer as the library left it. The
// caller deletes the result.
CddpData *ZvItCddp::getData(ControllerId *id) {
    if (!id)
        return nullptr;
    ParvelItDp *dp = ParvelItDp::getInstance(id->getControllerType());
    if (!dp)
        return nullptr;
    TZ_CTRL_INFO *info = new TZ_CTRL_INFO;
    std::memset(info, 0, sizeof *info);
    ZV_LIB_CMD_PARAM_T req;
    zeroRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, itCtrlId(id), info, sizeof *info);
    U32 status = dp->processLibCommand(&req);
    CddpData *data = nullptr;
    if (status == 0 || (status == kRecoverable && relaxedDiscovery()))
        data = new CddpData(info->pci.devId, info->pci.subDevId, info->pci.vendorId, info->pci.subVendorId);
    else if (status == kInvalidCtrl)
        DEBUG_LOG(1, "Invalid controller\n");
    else if (status != kRecoverable)
        DEBUG_LOG(1, "GetCtrlInfo : ProcessLibCommand failed; retCode = 0x%X\n", status);
    // This also covers kRecoverable, which is not logged. Once recorded, it makes
    // ZvItControllerMgmt::detect() return null for this id without asking the library again.
    if (data == nullptr)
        id->setDiscoveryFailure(status, ControllerId::CtrlInfoRequest, inconsistency(status));
    delete info;
    return data;
}

// The type argument is ignored; there is one implementation.
ExpLd *ExpLd::GetInstance(U8) {
    static ZvExpLd instance;
    return &instance;
}
