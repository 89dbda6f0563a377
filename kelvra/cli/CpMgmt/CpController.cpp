/*
 * Readies one controller for one command, then hands the command to its processor. Unless the
 * command or controller type is exempt, process() checks that the controller answers, brings up
 * its RAID manager and adapter, records OEM settings and stops if the application or firmware
 * needs an update. CpControllerFactory picks the wrapper class by controller type, so
 * initOemCpCtMgmt must run before it can create one. A replaceable function pointer supplies the
 * wrappers of all controllers.
 */
#include "CpController.h"

#include <vector>

#include "CmdObject.h"
#include "CommandProcessor.h"
#include "CpFactory.h"
#include "CtMesg.h"
#include "CtrlAccess.h"
#include "Resource.h"
#include "RunOptions.h"
#include "TolvStatus.h"

extern bool _gbIsMWCli;

bool isOEMHalmor = false;

namespace {
const U32 TZ_DCMD_CTRL_GET_INFO = 0x01010000;
const U32 TZ_CTRL_INFO_SIZE = 2488;
const U16 TOKEN_ADPFWFLASH_CODE = 56;
const U16 TOKEN_ADPNVRAM_CODE = 21;
const U16 TOKEN_CCOH_CODE = 138;
} // namespace

// Pure virtual in the header, yet derived destructors call these, so without bodies the program
// would not link.
OemCpController::~OemCpController() {}
ProtocolCpController::~ProtocolCpController() {}
RAIDCpController::~RAIDCpController() {}
DvnCpController::~DvnCpController() {}
SasCpController::~SasCpController() {}
HwrCpController::~HwrCpController() {}

CpController::CpController(Controller *controller, ParsedObject *parsedObject)
    : controllerPtr_(controller), parsedObjectPtr_(parsedObject), cpPtr_(nullptr) {}

CpController::~CpController() {
    // The command is freed before its processor, so a processor's destructor must not read the
    // parsed object.
    delete parsedObjectPtr_;
    parsedObjectPtr_ = nullptr;
    delete cpPtr_;
    cpPtr_ = nullptr;
}

// With no processor there is nothing left to run, so the caller can release the wrapper.
bool CpController::isDone() { return cpPtr_ == nullptr ? true : cpPtr_->isDone(); }

int CpController::process() {
    int status = TOLV_STATUS_FAILURE;
    Controller *controller = getController();
    if (controller != nullptr && parsedObjectPtr_ != nullptr) {
        CtrlAccess *a = ctrlAccess();
        U8 displayId = parsedObjectPtr_->getDisplayControllerId();
        U16 tokenId = parsedObjectPtr_->getTokenId();
        int objType = 0;
        if (_gbIsMWCli) {
            CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr_);
            objType = cmd != nullptr ? cmd->getObjType() : 0;
        }
        U8 idType = a->idControllerType(a->getControllerId(controller));
        // These commands and the two SAS types go straight to the processor: no RAID manager is
        // prepared and the OEM flags keep their values.
        bool skip = objType == NXD || tokenId == TOKEN_ADPFWFLASH_CODE || tokenId == TOKEN_ADPNVRAM_CODE ||
                    tokenId == TOKEN_CCOH_CODE || idType == IT_SAS_CONTROLLER || idType == IT3_SAS_CONTROLLER;
        if (!skip) {
            RaidManager *rm = a->getRaidManager(controller);
            if (rm == nullptr) {
                PRINT_MESSAGE(MSGID_CP_RL_RMFAIL, displayId);
                return TOLV_STATUS_FAILURE;
            }
            // Only the return code is used; the reply is dropped. Asking before rmInitialize lets
            // an unresponsive controller end the command early.
            std::vector<U8> info(TZ_CTRL_INFO_SIZE, 0);
            const U8 mailbox[12] = {0};
            int rc = a->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mailbox, info.data(), 0);
            // A controller that cannot answer its information request counts as busy.
            if (rc != 0)
                return TOLV_STATUS_CTRL_BUSY;
            rc = a->rmInitialize(rm);
            if (rc != 0)
                return rc;
            Adapter *adapter = nullptr;
            rc = a->rmGetAdapter(rm, &adapter);
            if (rc != 0) {
                PRINT_MESSAGE(MSGID_CP_RL_GETADPFAIL, displayId);
                return rc;
            }
            // No adapter to ask is a failure, though the query said success.
            if (adapter == nullptr) {
                PRINT_MESSAGE(MSGID_CP_RL_GETADPFAIL, displayId);
                return TOLV_STATUS_FAILURE;
            }
            gResStr = Resource::getInstance();
            int oem = 0;
            a->adapterGetOem(adapter, &oem);
            if (gResStr != nullptr)
                gResStr->setOemString(oem);
            // Rewritten for each controller that gets here: OEM 2 followed by OEM 0 leaves it
            // false. The option below is only switched on, so an OEM 3 controller leaves it set
            // for later ones.
            isOEMHalmor = oem == 2;
            if (oem == 3)
                runOptions().isOEMqarn = true;
            bool needed = false;
            U16 fwVersion = 0, appVersion = 0;
            rc = a->doesAppNeedToBeUpdated(adapter, &needed, &fwVersion, &appVersion);
            if (rc != 0)
                return rc;
            if (needed) {
                PRINT_MESSAGE(MSGID_CP_UPDATE_APP, displayId, fwVersion, appVersion);
                return TOLV_STATUS_FAILURE;
            }
            status = a->doesFwNeedToBeUpdated(adapter, &needed, &fwVersion, &appVersion);
            if (needed) {
                PRINT_MESSAGE(MSGID_CP_UPDATE_FW, displayId, fwVersion, appVersion);
                return TOLV_STATUS_FAILURE;
            }
        }
    }
    // Made once and kept: another process() call on an unfinished command repeats the checks above
    // but reaches the same processor.
    if (cpPtr_ == nullptr) {
        CpFactory *factory = CpFactory::getInstance();
        if (factory == nullptr)
            return status;
        cpPtr_ = factory->create(this, parsedObjectPtr_);
        if (cpPtr_ == nullptr) {
            PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Un-supported command\n");
            return status;
        }
    }
    return cpPtr_->process(this, parsedObjectPtr_);
}

CpControllerFactory *CpControllerFactory::getInstance() {
    static CpControllerFactory *gCpCtlFactory_ = new CpControllerFactory();
    return gCpCtlFactory_;
}

void CpControllerFactory::registerCreateMethod(U16 type, CpControllerCreateMethod method) {
    // A type above 31 is ignored without a message; registering a type again replaces its entry.
    if (type < MAX_NUMBER_OF_CONTROLLER_TYPES)
        createMethodList_[type] = method;
}

CpController *CpControllerFactory::create(Controller *controller, ParsedObject *parsedObject) {
    U16 type = ctrlAccess()->getControllerType(controller);
    // Type 7 finds the wrapper that initOemCpCtMgmt registers; 32 fails the bound before the array
    // is read.
    if (type >= MAX_NUMBER_OF_CONTROLLER_TYPES || !createMethodList_[type])
        return nullptr;
    return createMethodList_[type](controller, parsedObject);
}

void initOemCpCtMgmt() {
    static int isFirstTime = 1;
    if (!isFirstTime)
        return;
    isFirstTime = 0;
    // Constructing these locals does the registering; their destructors leave the factory entries
    // in place.
    CpControllerRegistration<VarIreHwrCpController> raid;
    CpControllerRegistration<ITCpController> it;
}

namespace {
AllCpControllersFn gAllCpControllers = nullptr;
} // namespace

void setAllCpControllersSource(AllCpControllersFn source) { gAllCpControllers = source; }

ArrayList<CpController *> *allCpControllers(ParsedObject *parsed, bool *busy) {
    // Cleared first, so with no source set the caller gets null and not busy.
    if (busy != nullptr)
        *busy = false;
    return gAllCpControllers != nullptr ? gAllCpControllers(parsed, busy) : nullptr;
}
