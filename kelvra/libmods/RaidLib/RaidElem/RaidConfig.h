#pragma once
// Configuration elements: arrays, spans, extents, disk groups and hot spares,
// with their ids and data interfaces.
#include <string>

#include "AdapterData.h"
#include "PdData.h"
#include "VdData.h"

// A drive's address by enclosure device id and slot.
class EnclSlotId {
public:
    EnclSlotId(U16 enclId, U8 slotNumber) : enclId_(enclId), slotNumber_(slotNumber) {}
    virtual ~EnclSlotId() {}
    U16 getEnclId() const { return enclId_; }
    U8 getSlotNumber() const { return slotNumber_; }

private:
    U16 enclId_;
    U8 slotNumber_;
};

class ArrayId : public RaidElementId {
public:
    ~ArrayId() override = 0;
};
inline ArrayId::~ArrayId() {}

class DiskGroupId : public RaidElementId {
public:
    explicit DiskGroupId(U8 displayId) : displayId_(displayId) {}
    ~DiskGroupId() override {}
    U8 getDisplayId() const { return displayId_; }
    std::string toString() const { return std::string(); }

private:
    U8 displayId_;
};

class ArrayData : public RaidElementData {
public:
    ArrayData(Controller *controller, ArrayId *id) : RaidElementData(controller, id) {}
    ~ArrayData() override = 0;
    virtual int getSize(U64 *size) = 0;
    virtual int getArrRef(U16 *ref) = 0;
    virtual int getMaxVdAllowedOnArray(U8 *count) = 0;
    virtual int isArrMissing(bool *missing) = 0;
    virtual int reSizeArray(U64 *size) = 0;
};
inline ArrayData::~ArrayData() {}

class SpanData : public RaidElementData {
public:
    SpanData(Controller *controller, RaidElementId *id) : RaidElementData(controller, id) {}
    ~SpanData() override = 0;
    virtual int getStartBlock(U64 *start) = 0;
    virtual int getNumberOfBlocks(U64 *blocks) = 0;
};
inline SpanData::~SpanData() {}

class DgData : public RaidElementData {
public:
    DgData(Controller *controller, DiskGroupId *id) : RaidElementData(controller, id) {}
    ~DgData() override {}
    std::string toString() const { return std::string(); }
};

class SpareData : public RaidElementData {
public:
    SpareData(Controller *controller, RaidElementId *id) : RaidElementData(controller, id) {}
    ~SpareData() override = 0;
    virtual int isEnclAffinity(bool *affinity) = 0;
    virtual int isRevertible(bool *revertible) = 0;
};
inline SpareData::~SpareData() {}

// One extent of an array: a virtual drive's, or free (no virtual drive).
class ArraySpaceInfo {
public:
    ArraySpaceInfo(U64 startBlock, U64 blocks, VirtualDisk *vd)
        : startBlock_(startBlock), noOfBlocks_(blocks), vdPtr_(vd) {}
    virtual ~ArraySpaceInfo() {}
    U64 getStartBlock() const { return startBlock_; }
    U64 getNumberOfBlocks() const { return noOfBlocks_; }
    VirtualDisk *getVd() const { return vdPtr_; }
    bool operator==(const ArraySpaceInfo &o) const {
        return startBlock_ == o.startBlock_ && noOfBlocks_ == o.noOfBlocks_;
    }

private:
    U64 startBlock_;
    U64 noOfBlocks_;
    VirtualDisk *vdPtr_;
};
typedef ArrayList<ArraySpaceInfo *> ArraySpaceInfoList;

class Array : public RaidElement {
public:
    Array(ArrayData *data, Controller *controller);
    ~Array() override = 0;
    virtual bool ishomogeneous() = 0;
    virtual int isArrayRebuildAble(bool *rebuildable) = 0;

    int assignDg(DiskGroup *dg) {
        dgPtr_ = dg;
        return 0;
    }
    int assignVd(VirtualDisk *vd);
    int assignPd(PhysicalDevice *pd);
    int assignHs(Spare *spare);
    int getPdList(PdList **out);
    int getVdList(VdList **out);
    int getSpareList(SpareList **out) {
        *out = hsListPtr_;
        return 0;
    }
    int getDiskGroup(DiskGroup **out);
    int isArrMissing(bool *missing) { return arrayDataPtr_->isArrMissing(missing); }
    int getSize(U64 *size);
    int getArrRef(U16 *ref);
    int getMaxVdAllowedOnArray(U8 *count);
    int getMinPdSzInArr(U64 *size);
    int reSizeArray();
    int isArrForeign(bool *foreign);
    int isArrOptimal(bool *optimal);
    // Extents in ascending block order, one per virtual drive and one per gap.
    int getSpaceUsageInfo(ArraySpaceInfoList **out);
    // The free extents only; 13 when there is none.
    int getFreeSpaceInfo(ArraySpaceInfoList **out);

protected:
    // 0 when the array is present, -1 when missing, else the query's status.
    int presentStatus();

    ArrayData *arrayDataPtr_;
    PdList *pdListPtr_;
    VdList *vdListPtr_;
    DiskGroup *dgPtr_;
    SpareList *hsListPtr_;
};

// Data blocks of a RAID 0, 1, 5 or 6 layout of `drives` drives holding
// `perDrive` blocks each; -1 for another level.
int raidDataBlocks(U8 level, U64 perDrive, U64 drives, U64 *blocks);

class ArrayHmg : public Array {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);
    ~ArrayHmg() override {}
    bool ishomogeneous() override { return true; }
    int isArrayRebuildAble(bool *rebuildable) override;
    // Data blocks of an extent for the RAID level of the array's first virtual drive.
    int getFullSpaceInElement(ArraySpaceInfo *extent, U64 *blocks);

private:
    ArrayHmg(ArrayData *data, Controller *controller) : Array(data, controller) {}
};

class Span : public RaidElement {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);
    ~Span() override {}
    int assignArray(Array *array) {
        arrayPtr_ = array;
        return 0;
    }
    int getArray(Array **out);
    int getStartBlock(U64 *start);
    int getNumberOfBlocks(U64 *blocks);
    std::string toString() const { return std::string(); }

private:
    Span(SpanData *data, Controller *controller)
        : RaidElement(data, controller), spanDataPtr_(data), arrayPtr_(nullptr) {}
    SpanData *spanDataPtr_;
    Array *arrayPtr_;
};

class Spare : public RaidElement {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);
    ~Spare() override { delete arrayListPtr_; }
    int assignArray(Array *array);
    int assignPd(PhysicalDevice *pd) {
        pdPtr_ = pd;
        return 0;
    }
    int getArrayList(ReArrayList **out);
    int getPd(PhysicalDevice **out);
    int isEnclAffinity(bool *affinity) { return spareDataPtr_->isEnclAffinity(affinity); }
    int isRevertible(bool *revertible) { return spareDataPtr_->isRevertible(revertible); }
    std::string toString();
    // Adds "Type", "Enclosure Affinity", "Revertible" and, for a dedicated
    // spare, "Dedicated Array(s)".
    int SpareInfo(json::Object &obj);

private:
    Spare(SpareData *data, Controller *controller)
        : RaidElement(data, controller), spareDataPtr_(data), pdPtr_(nullptr), arrayListPtr_(nullptr) {}
    std::string arrayRefs();
    SpareData *spareDataPtr_;
    PhysicalDevice *pdPtr_;
    ReArrayList *arrayListPtr_;
};

class DiskGroup : public RaidElement {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);
    ~DiskGroup() override { delete arrayListPtr_; }
    int assignArray(Array *array);
    int getArrayList(ReArrayList **out);
    int getTotalArray() const { return arrayListPtr_ ? arrayListPtr_->getCount() : 0; }
    bool isArrMissing(U8 arrIndex);
    U64 getMinPDSize();
    U64 getArraySize(int arrIndex);
    U64 getTotalSize();
    U64 getArrayFreeSpace(int arrIndex);
    U64 getTotalFreeSpace();
    int isDiskGrpForeign(bool *foreign);
    int isDskGrpOptimal(bool *optimal);
    // Appends the group's rows of the topology table. A member or spare
    // whose information cannot be read keeps its row, by its drive list
    // entry, and its failed read stays with it.
    void getDgTopology(json::Array &arr, U8 dgindex, bool sscd, U8 foreignUID, bool isforeign);
    static std::string getlegend();
    std::string toString() const;

private:
    DiskGroup(RaidElementData *data, Controller *controller) : RaidElement(data, controller), arrayListPtr_(nullptr) {}
    void topology(json::Array &arr, U8 dgindex, bool sscd, U8 foreignUID, bool isforeign, ReadObjects &unread);
    ReArrayList *arrayListPtr_;
};

// Text of a virtual drive's power-saving policy.
std::string getpowpolstr(U8 powpol);
