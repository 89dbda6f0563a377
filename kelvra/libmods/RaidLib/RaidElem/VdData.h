#pragma once
// The virtual-drive id, data interface and the VirtualDisk facade.
#include <string>

#include "RaidElement.h"

class VdId : public RaidElementId {
public:
    explicit VdId(U8 displayId) : displayId_(displayId) {}
    U8 getDisplayId() const { return displayId_; }
    void setDisplayId(U8 id) { displayId_ = id; }
    ~VdId() override = 0;
    virtual U16 getTargetId() const = 0;
    virtual bool operator==(const VdId &other) const = 0;

private:
    U8 displayId_;
};
inline VdId::~VdId() {}

// The refusal of an operation that would overwrite a virtual drive (of the
// kind named: its term, EPD or JBOD) whose blocks could not be read to look
// for partitions (readVdPartitions failed).
inline std::string vdPartitionsUnreadText(const std::string &kind) {
    return kind + " could not be read to check for OS/FS, use 'force' option";
}

class VdData : public RaidElementData {
public:
    VdData(Controller *controller, VdId *id) : RaidElementData(controller, id) {}
    virtual ~VdData() = 0;

#define KV_OP(R, N, P, A) virtual R N P = 0;
#include "VdDataOps.inc"
#undef KV_OP
    // The start erase, stop erase and join mirror checks with the status of
    // their query, for an operation that rests on it: 0 with the answer, or
    // the status of a query that could not be read (the flag forms answer
    // "allowed" for it).
    virtual int isVdValidToStartErase(bool *v) {
        *v = isStartSecureEraseAllowed();
        return 0;
    }
    virtual int isVdValidToStopErase(bool *v) {
        *v = isStopSecureEraseAllowed();
        return 0;
    }
    virtual int isVdValidToJoinMirror(bool *v) {
        *v = isJoinMirrorSet();
        return 0;
    }
};
inline VdData::~VdData() {}

class VirtualDisk : public RaidElement {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);

#define KV_OP(R, N, P, A)                                                                                              \
    R N P { return vdDataPtr_->N A; }
#include "VdDataOps.inc"
#undef KV_OP
    int isVdValidToStartErase(bool *v) { return vdDataPtr_->isVdValidToStartErase(v); }
    int isVdValidToStopErase(bool *v) { return vdDataPtr_->isVdValidToStopErase(v); }
    int isVdValidToJoinMirror(bool *v) { return vdDataPtr_->isVdValidToJoinMirror(v); }

    // Whether any present array under the drive's spans is foreign.
    int isVdForeign(bool *foreign);
    // The dedicated spares of the drive's arrays, each drive once; kept by the
    // element (not to be freed), null when there is none.
    int getDedHspList(SpareList **out);

    ~VirtualDisk() override { delete dedHspListPtr_; }

private:
    VirtualDisk(VdData *data, Controller *controller)
        : RaidElement(data, controller), vdDataPtr_(data), dedHspListPtr_(nullptr) {}
    VdData *vdDataPtr_;
    SpareList *dedHspListPtr_;
};
