#pragma once
// Reads a controller record once and keeps it: a held record is not read
// again, a failed read leaves the slot empty so the next call tries again.
#include <cstring>
#include <memory>

#include "DebugLog.h"
#include "ZfiSend.h"

namespace zfi {

template <class T>
int fetchOnce(Controller *controller, std::unique_ptr<T> &slot, U32 opcode, const char *name, bool withCode = false) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    if (slot)
        return 0;
    std::unique_ptr<T> rec(new T);
    std::memset(rec.get(), 0, sizeof(T));
    int st = sendDcmd(controller, opcode, mbox(), rec.get(), sizeof(T));
    if (st == 0)
        slot = std::move(rec);
    if (withCode)
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s retCode = %d", name, st);
    else
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    return st;
}

} // namespace zfi
