#pragma once
// Controller-processor wrappers: one command on one controller.
#include <string>

#include "ArList.h"
#include "TolvTypes.h"
#include "callback.h"

class CommandProcessor;
class Controller;
class ParsedObject;
class Resource;

enum : U16 {
    GENERIC_CONTROLLER = 0,
    OEM_CONTROLLER = 1,
    PROTOCOL_CONTROLLER = 2,
    DVN_CONTROLLER = 4,
    SAS_CONTROLLER = 5,
    DVN_SAS_CONTROLLER = 7,
    RAID_CONTROLLER = 10,
    HWR_CONTROLLER = 11,
    IT_SAS_CONTROLLER = 15,
    IT3_SAS_CONTROLLER = 16,
    INVALID_CONTROLLER_TYPE = 255,
    MAX_NUMBER_OF_CONTROLLER_TYPES = 32,
};

extern Resource *gResStr;
extern bool isOEMHalmor;

// A controller its library lists whose discovery failed: it keeps its
// number, and a command addressed to it fails with the failed request's status.
// Where a library could not list its controllers, the numbers from its first
// one on are unknown, and this stands for all of them.
struct DiscoveryFailure {
    U8 displayId;
    U8 libraryType; // 0 RAID, 15 IT, 16 IR
    int status;
    std::string description;
    bool numbersUnknown = false;
    // Its OEM query answered busy (status 250).
    bool busy = false;
};

class CpController {
public:
    static const U16 cpControllerType_ = GENERIC_CONTROLLER;
    // The wrapper owns the parsed object; the controller stays the caller's.
    CpController(Controller *controller, ParsedObject *parsedObject);
    virtual U16 getCpControllerType() { return cpControllerType_; }
    virtual int process();
    virtual Controller *getController() { return controllerPtr_; }
    virtual ~CpController();
    CpController(const CpController &) = delete;
    CpController &operator=(const CpController &) = delete;

    bool isDone();
    // A processor was made for the command, so the command has its answer.
    bool hasProcessor() const { return cpPtr_ != nullptr; }
    // Set for the wrapper of a controller that failed discovery.
    virtual const DiscoveryFailure *discoveryFailure() const { return nullptr; }

private:
    Controller *controllerPtr_;
    ParsedObject *parsedObjectPtr_;
    CommandProcessor *cpPtr_;
};

class OemCpController : public virtual CpController {
public:
    static const U16 cpControllerType_ = OEM_CONTROLLER;
    OemCpController() : CpController(nullptr, nullptr) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~OemCpController() override = 0;
};

class ProtocolCpController : public virtual CpController {
public:
    static const U16 cpControllerType_ = PROTOCOL_CONTROLLER;
    ProtocolCpController() : CpController(nullptr, nullptr) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~ProtocolCpController() override = 0;
};

class RAIDCpController : public virtual CpController {
public:
    static const U16 cpControllerType_ = RAID_CONTROLLER;
    RAIDCpController() : CpController(nullptr, nullptr) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~RAIDCpController() override = 0;
};

class DvnCpController : public OemCpController {
public:
    static const U16 cpControllerType_ = DVN_CONTROLLER;
    DvnCpController() : CpController(nullptr, nullptr) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~DvnCpController() override = 0;
};

class SasCpController : public ProtocolCpController {
public:
    static const U16 cpControllerType_ = SAS_CONTROLLER;
    SasCpController() : CpController(nullptr, nullptr) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~SasCpController() override = 0;
};

class HwrCpController : public RAIDCpController {
public:
    static const U16 cpControllerType_ = HWR_CONTROLLER;
    HwrCpController() : CpController(nullptr, nullptr) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~HwrCpController() override = 0;
};

class VarIreHwrCpController : public DvnCpController, public SasCpController, public HwrCpController {
public:
    static const U16 cpControllerType_ = DVN_SAS_CONTROLLER;
    VarIreHwrCpController(Controller *controller, ParsedObject *parsedObject)
        : CpController(controller, parsedObject) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~VarIreHwrCpController() override {}
    static CpController *create(Controller *controller, ParsedObject *parsedObject) {
        return new VarIreHwrCpController(controller, parsedObject);
    }
};

class ITCpController : public DvnCpController {
public:
    static const U16 cpControllerType_ = IT_SAS_CONTROLLER;
    ITCpController(Controller *controller, ParsedObject *parsedObject) : CpController(controller, parsedObject) {}
    U16 getCpControllerType() override { return cpControllerType_; }
    ~ITCpController() override {}
    static CpController *create(Controller *controller, ParsedObject *parsedObject) {
        return new ITCpController(controller, parsedObject);
    }
};

// The wrapper of a controller that failed discovery: it has no controller and
// no processor; running it gives the failed request's status.
class FailedCpController : public CpController {
public:
    FailedCpController(const DiscoveryFailure &failure, ParsedObject *parsedObject)
        : CpController(nullptr, parsedObject), failure_(failure) {}
    int process() override { return failure_.status; }
    const DiscoveryFailure *discoveryFailure() const override { return &failure_; }

private:
    DiscoveryFailure failure_;
};

typedef CBFunctor2wRet<Controller *, ParsedObject *, CpController *> CpControllerCreateMethod;

class CpControllerFactory {
public:
    static CpControllerFactory *getInstance();
    virtual void registerCreateMethod(U16 type, CpControllerCreateMethod method);
    virtual CpController *create(Controller *controller, ParsedObject *parsedObject);
    virtual ~CpControllerFactory() {}

private:
    CpControllerFactory() {}
    CpControllerCreateMethod createMethodList_[MAX_NUMBER_OF_CONTROLLER_TYPES];
};

template <class T>
class CpControllerRegistration {
public:
    CpControllerRegistration() {
        CpControllerFactory::getInstance()->registerCreateMethod(
            T::cpControllerType_, makeFunctor(static_cast<CpControllerCreateMethod *>(nullptr), &T::create));
    }
    virtual ~CpControllerRegistration() {}
};

// Registers the wrapper classes once per process.
void initOemCpCtMgmt();

// The wrappers of every controller of the system, for processors that find
// the controllers themselves; `busy` tells that one of them answered busy.
// The processor manager serves it; null until it does.
typedef ArrayList<CpController *> *(*AllCpControllersFn)(ParsedObject *parsed, bool *busy);
void setAllCpControllersSource(AllCpControllersFn source);
ArrayList<CpController *> *allCpControllers(ParsedObject *parsed, bool *busy);
