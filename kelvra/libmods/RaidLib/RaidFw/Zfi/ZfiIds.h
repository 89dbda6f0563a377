#pragma once
// Firmware ids of drives, virtual drives and arrays.
#include "PdData.h"
#include "RaidConfig.h"
#include "VdData.h"

class PdIdZfi : public PhysicalDeviceId {
public:
    PdIdZfi(U8 enclIndex, U8 slotNumber, U16 deviceId, U16 enclDeviceId)
        : enclIndex_(enclIndex), slotNumber_(slotNumber), deviceId_(deviceId), enclDeviceId_(enclDeviceId) {}
    ~PdIdZfi() override {}
    U16 getDeviceId() const { return deviceId_; }
    U16 getEnclDeviceId() const { return enclDeviceId_; }
    U8 getEnclIndex() const { return enclIndex_; }
    U8 getSlotNumber() const { return slotNumber_; }

private:
    U8 enclIndex_;
    U8 slotNumber_;
    U16 deviceId_;
    U16 enclDeviceId_;
};

class VdIdZfi : public VdId {
public:
    // The display id is always the low byte of the target id.
    VdIdZfi(U8, U16 targetId, U16 seqNumber)
        : VdId(static_cast<U8>(targetId & 0xFF)), targetId_(targetId), seqNumber_(seqNumber) {}
    ~VdIdZfi() override {}
    U16 getTargetId() const override { return targetId_; }
    U16 getSeqNumber() const { return seqNumber_; }
    void setTargetId(U16 targetId) {
        targetId_ = targetId;
        setDisplayId(static_cast<U8>(targetId & 0xFF));
    }
    void setSeqNumber(U16 seqNumber) { seqNumber_ = seqNumber; }
    bool operator==(const VdId &other) const override {
        const VdIdZfi *o = dynamic_cast<const VdIdZfi *>(&other);
        return o && o->targetId_ == targetId_;
    }

private:
    U16 targetId_;
    U16 seqNumber_;
};

class ArrayIdZfi : public ArrayId {
public:
    explicit ArrayIdZfi(U16 arrayRef) : arrayRef_(arrayRef) {}
    ~ArrayIdZfi() override {}
    U16 getArrayRef() const { return arrayRef_; }

private:
    U16 arrayRef_;
};
