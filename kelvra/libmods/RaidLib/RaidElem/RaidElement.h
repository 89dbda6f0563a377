#pragma once
// Bases of the RAID object model: element ids, element data objects (the
// back-end side) and element facades, with the element type codes and the
// list types the data interfaces pass around.
#include "ArList.h"
#include "TzStructs.h"

class Controller;
class ControllerId;

class PhysicalDevice;
class VirtualDisk;
class Array;
class DiskGroup;
class Spare;
class Span;
class ArrayId;
class VdId;

namespace json {
class Object;
class Array;
} // namespace json
struct tm;

// Records of the show and configuration-page operations, laid out by their users.
struct EVT_LOG_INFO;
// Progress records of a drive and of a virtual drive: the firmware's own.
struct PD_PROGRESS : TZ_PD_PROGRESS {};
struct VD_PROGRESS : TZ_LD_PROGRESS {};
struct CONFIG_PAGE_SAS_PHY_1;
struct ZMI2_CONFIG_PAGE_SAS_PHY_1;

typedef ArrayList<PhysicalDevice *> PdList;
typedef ArrayList<PdList *> PdListList;
typedef ArrayList<VirtualDisk *> VdList;
typedef ArrayList<DiskGroup *> DgList;
typedef ArrayList<Array *> ReArrayList;
typedef ArrayList<Spare *> SpareList;
typedef ArrayList<Span *> SpanList;
typedef ArrayList<ArrayId *> ArrayIdList;
typedef ArrayList<U8> RaidLevelList;
typedef ArrayList<U8> StrpSzList;
typedef ArrayList<U8> WrPolicyList;
typedef ArrayList<U8> RdPolicyList;
typedef ArrayList<U8> CachePolicyList;

enum RaidElementType : U8 {
    RE_TYPE_ADAPTER = 0,
    RE_TYPE_PHYSICAL_DEVICE = 1,
    RE_TYPE_VIRTUAL_DISK = 2,
    RE_TYPE_ARRAY = 3,
    RE_TYPE_DISK_GROUP = 4,
    RE_TYPE_SPARE = 5,
    RE_TYPE_SPAN = 6,
};

class RaidElementId {
public:
    virtual ~RaidElementId() = 0;
};
inline RaidElementId::~RaidElementId() {}

class RaidElementData {
public:
    RaidElementData(Controller *controller, RaidElementId *id);
    RaidElementId *getId() const { return idPtr_; }
    Controller *getController() const { return controllerPtr_; }
    ControllerId *getControllerId() const { return controllerIdPtr_; }
    virtual ~RaidElementData() = 0;

    RaidElementData(const RaidElementData &) = delete;
    RaidElementData &operator=(const RaidElementData &) = delete;

protected:
    Controller *controllerPtr_;
    ControllerId *controllerIdPtr_;
    RaidElementId *idPtr_;
};

class RaidElement {
public:
    RaidElement(RaidElementData *data, Controller *controller) : controllerPtr_(controller), dataPtr_(data) {}
    RaidElementId *getId() const { return dataPtr_ ? dataPtr_->getId() : nullptr; }
    Controller *getController() const { return controllerPtr_; }
    virtual ~RaidElement() { delete dataPtr_; }

    RaidElement(const RaidElement &) = delete;
    RaidElement &operator=(const RaidElement &) = delete;

protected:
    Controller *controllerPtr_;
    RaidElementData *dataPtr_;
};
