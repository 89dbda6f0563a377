#pragma once
// The controller data interface (implemented by a firmware back end) and the
// Adapter facade, which forwards every operation to it unchanged.
#include <string>

#include "RaidElement.h"

class AdapterData : public RaidElementData {
public:
    AdapterData(Controller *controller, RaidElementId *id) : RaidElementData(controller, id) {}
    virtual ~AdapterData() = 0;

#define KV_OP(R, N, P, A) virtual R N P = 0;
#define KV_OP_DATA_ONLY(R, N, P, A) virtual R N P = 0;
#include "AdapterDataOps.inc"
#undef KV_OP
#undef KV_OP_DATA_ONLY
};
inline AdapterData::~AdapterData() {}

class Adapter : public RaidElement {
public:
    static RaidElement *create(RaidElementData *data, Controller *controller);

#define KV_OP(R, N, P, A)                                                                                              \
    R N P { return adpDataPtr_->N A; }
#define KV_OP_DATA_ONLY(R, N, P, A)
#include "AdapterDataOps.inc"
#undef KV_OP
#undef KV_OP_DATA_ONLY

    // The boot virtual drive or boot drive from the controller's snapshot;
    // the output stays untouched when there is none.
    int getBootVd(VirtualDisk **vdPtrP);
    int getBootPd(PhysicalDevice **pdPtrP);

    // Both flags 0 unless the controller has an SSD-cache size limit; the
    // second is 1 when the current size has reached it.
    int isSSCSupported(U8 *supported, U8 *isSSCMax);

    ~Adapter() override {}

private:
    Adapter(AdapterData *data, Controller *controller) : RaidElement(data, controller), adpDataPtr_(data) {}
    AdapterData *adpDataPtr_;
};
