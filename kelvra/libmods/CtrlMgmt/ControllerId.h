#pragma once
// Identity of a discovered controller: the number the user writes (/cN)
// and the access library that serves it (0 RAID, 15 IT, 16 IR).
#include <string>

#include "ZfiTypes.h"

class ControllerId {
public:
    // The request of discovery that failed for a controller its library
    // lists; the last three, of a library whose controllers are not known
    // (its start failed, its list request failed, or the list it answered
    // counts more controllers than it can hold).
    enum FailedRequest : U8 {
        NoFailure = 0,
        CtrlInfoRequest,
        PciInfoRequest,
        OemQuery,
        LibraryStart,
        ControllerList,
        UnreadableList
    };

    explicit ControllerId(U8 displayId) : displayId_(displayId), ctrlType_(0) {}
    virtual ~ControllerId() {}

    U8 getDisplayId() const { return displayId_; }
    void setDisplayId(U8 id) { displayId_ = id; }
    U8 getControllerType() const { return static_cast<U8>(ctrlType_); }
    void setControllerType(U8 type) { ctrlType_ = type; }
    bool isSwrRaidController() const { return ctrlType_ == 0; }

    // A listed controller whose discovery failed keeps its place in the
    // numbering; commands addressed to it answer with this status.
    // `what`: what an answer that could not be so said.
    void setDiscoveryFailure(U32 status, FailedRequest request, const std::string &what = "") {
        failureStatus_ = status;
        failedRequest_ = request;
        failureWhat_ = what;
    }
    U32 getDiscoveryStatus() const { return failureStatus_; }
    const std::string &getDiscoveryInconsistency() const { return failureWhat_; }
    FailedRequest getFailedRequest() const { return failedRequest_; }
    // Stands for the controllers of a library that could not list them, and
    // for every controller after them: their numbers are not known.
    bool numbersUnknown() const { return failedRequest_ >= LibraryStart; }

private:
    U8 displayId_;
    int ctrlType_;
    U32 failureStatus_ = 0;
    FailedRequest failedRequest_ = NoFailure;
    std::string failureWhat_;
};

// The place of the controllers a library could not list (its start or its
// list request failed), last in the list of ids.
class UnknownCtrlsId : public ControllerId {
public:
    UnknownCtrlsId(U8 libraryType, U32 status, FailedRequest request) : ControllerId(255) {
        setControllerType(libraryType);
        setDiscoveryFailure(status, request);
    }
};

// A controller of the run-time-loaded RAID library.
class ZvCtrlId : public ControllerId {
public:
    ZvCtrlId(U32 ctrlId, U8 displayId) : ControllerId(displayId), ctrlId_(ctrlId) {}
    U32 getCtrlId() const { return ctrlId_; }

private:
    U32 ctrlId_;
};

// A controller of the IT or IR library.
class ZvItCtrlId : public ControllerId {
public:
    ZvItCtrlId(U32 ctrlId, U32 bus, U8 dev, U8 func, U16 domain, U32 adapterStatus, U8 displayId)
        : ControllerId(displayId), ctrlId_(ctrlId), bus_(bus), dev_(dev), func_(func), domain_(domain),
          adapterStatus_(adapterStatus) {}
    U32 getCtrlId() const { return ctrlId_; }
    U32 getBus() const { return bus_; }
    U8 getDev() const { return dev_; }
    U8 getFunc() const { return func_; }
    U16 getDomain() const { return domain_; }
    U32 getAdapterStatus() const { return adapterStatus_; }

private:
    U32 ctrlId_;
    U32 bus_;
    U8 dev_;
    U8 func_;
    U16 domain_;
    U32 adapterStatus_;
};
