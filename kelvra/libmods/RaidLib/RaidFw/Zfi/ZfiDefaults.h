#pragma once
// Answers of the data-interface operations this back end does not serve yet:
// a failure found before anything was sent (-1), false, an empty text, null.
// The back-end classes derive from these and override what they serve.
#include <string>

#include "AdapterData.h"
#include "PdData.h"
#include "RaidManager.h"
#include "VdData.h"

namespace zfi {

template <typename R>
struct Unserved {
    static R get() { return R(); }
};
template <>
struct Unserved<int> {
    static int get() { return -1; }
};
template <>
struct Unserved<void> {
    static void get() {}
};

} // namespace zfi

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

#define KV_UNSERVED_OP(R, N, P, A)                                                                                     \
    R N P override { return zfi::Unserved<R>::get(); }

class AdapterDataUnserved : public AdapterData {
public:
    AdapterDataUnserved(Controller *controller, RaidElementId *id) : AdapterData(controller, id) {}
#define KV_OP KV_UNSERVED_OP
#define KV_OP_DATA_ONLY KV_UNSERVED_OP
#include "AdapterDataOps.inc"
#undef KV_OP
#undef KV_OP_DATA_ONLY
};

class PdDataUnserved : public PdData {
public:
    PdDataUnserved(Controller *controller, PhysicalDeviceId *id) : PdData(controller, id) {}
#define KV_OP KV_UNSERVED_OP
#define KV_OP_AS(R, N, F, P, A) KV_UNSERVED_OP(R, N, P, A)
#include "PdDataOps.inc"
#undef KV_OP
#undef KV_OP_AS
};

class VdDataUnserved : public VdData {
public:
    VdDataUnserved(Controller *controller, VdId *id) : VdData(controller, id) {}
#define KV_OP KV_UNSERVED_OP
#include "VdDataOps.inc"
#undef KV_OP
};

class RmDataUnserved : public RmData {
public:
    explicit RmDataUnserved(Controller *controller) : RmData(controller) {}
#define KV_OP KV_UNSERVED_OP
#include "RmDataOps.inc"
#undef KV_OP
};

#undef KV_UNSERVED_OP
#pragma GCC diagnostic pop
