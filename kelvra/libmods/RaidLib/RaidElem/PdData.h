#pragma once
// The drive data interface and the PhysicalDevice facade.
#include <string>

#include "FailedReads.h"
#include "RaidElement.h"

class PhysicalDeviceId : public RaidElementId {
public:
    ~PhysicalDeviceId() override = 0;
};
inline PhysicalDeviceId::~PhysicalDeviceId() {}

// The refusal of an operation that would overwrite a drive whose blocks
// could not be read to look for partitions (readPdPartitions failed).
const char *const kPdPartitionsUnreadText =
    "Drive could not be read to check for OS/FS! Use 'force' option to confirm.";

class PdData : public RaidElementData {
public:
    PdData(Controller *controller, PhysicalDeviceId *id) : RaidElementData(controller, id) {}
    virtual ~PdData() = 0;

#define KV_OP(R, N, P, A) virtual R N P = 0;
#define KV_OP_AS(R, N, F, P, A) virtual R N P = 0;
#include "PdDataOps.inc"
#undef KV_OP
#undef KV_OP_AS
    // The drive's enclosure and slot as the controller's drive list gave
    // them, without a request; false when it gave none.
    virtual bool listedPlace(U16 *encl, U8 *slot) const {
        (void)encl;
        (void)slot;
        return false;
    }
    // The device id the drive object was made with, without a request;
    // false when it has none.
    virtual bool listedId(U16 *id) const {
        (void)id;
        return false;
    }
    // Whether the controller's drive list holds the drive as a disk (its
    // entry's device type), without a request of the drive's own.
    virtual bool listedDisk() { return false; }
    // The start and stop erase checks with the status of their query, for
    // an operation that rests on it: 0 with the answer, or the status of a
    // query that could not be read, the answer untouched.
    virtual int isPdValidToStartErase(bool *v) {
        *v = isStartSecureEraseAllowed();
        return 0;
    }
    virtual int isPdValidToStopErase(bool *v) {
        *v = isStopSecureEraseAllowed();
        return 0;
    }
};
inline PdData::~PdData() {}

class PhysicalDevice : public RaidElement {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);

#define KV_OP(R, N, P, A)                                                                                              \
    R N P { return pdDataPtr_->N A; }
#define KV_OP_AS(R, N, F, P, A)                                                                                        \
    R F P { return pdDataPtr_->N A; }
#include "PdDataOps.inc"
#undef KV_OP
#undef KV_OP_AS

    int assignArray(Array *array) {
        arrayPtr_ = array;
        return 0;
    }
    int getArray(Array **out) {
        *out = arrayPtr_;
        return 0;
    }
    int assignSpare(Spare *spare) {
        sparePtr_ = spare;
        return 0;
    }
    Spare *getSpare() const { return sparePtr_; }
    // The spare rows of the drive detail report when the drive is a hot spare.
    int getSpareInfo(json::Object &obj);
    bool listedPlace(U16 *encl, U8 *slot) const { return pdDataPtr_->listedPlace(encl, slot); }
    bool listedId(U16 *id) const { return pdDataPtr_->listedId(id); }
    bool listedDisk() { return pdDataPtr_->listedDisk(); }
    int isPdValidToStartErase(bool *v) { return pdDataPtr_->isPdValidToStartErase(v); }
    int isPdValidToStopErase(bool *v) { return pdDataPtr_->isPdValidToStopErase(v); }
    // The drive row of a drive whose information cannot be read: the place
    // ("EID:Slt") and device id ("DID") its drive list entry gives, every
    // other column "-"; false for a drive the list does not name.
    bool listedRow(json::Object &row) const;
    // isPdMissing for a caller that passes over a drive whose information
    // cannot be read (a value taken from the next drive, a drive skipped):
    // the failed read is answered for; an answer that cannot be so stays.
    int isPdMissingPassedOver(bool *missing) {
        const FailureMark read;
        const int st = isPdMissing(missing);
        read.answerFailed();
        return st;
    }

    ~PhysicalDevice() override {}

private:
    PhysicalDevice(PdData *data, Controller *controller)
        : RaidElement(data, controller), pdDataPtr_(data), arrayPtr_(nullptr), sparePtr_(nullptr) {}
    PdData *pdDataPtr_;
    Array *arrayPtr_;
    Spare *sparePtr_;
};
