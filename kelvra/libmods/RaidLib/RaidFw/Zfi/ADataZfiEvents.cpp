// Event-log requests of the controller back end.
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "ZfiSend.h"

namespace {

const U32 kListHeader = 8;
const U32 kEventSize = sizeof(TZ_EVT_DETAIL);

} // namespace

int AdapterDataZfi::getEventCnt(U32 *count, U32 startSeq, U32 classLocale) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getEventCnt");
    if (count == nullptr)
        return -1;
    DCMD_MBOX m = zfi::mbox();
    m.w[0] = startSeq;
    m.w[1] = classLocale;
    U32 n = 0;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_EVENT_COUNT, m, &n, sizeof n);
    *count = st == 0 ? n : 0;
    return st;
}

int AdapterDataZfi::getEventList(U32 startSeq, char *buffer, U32 bufferSize, U32 classLocale) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getEventList");
    if (buffer == nullptr || bufferSize < kListHeader + kEventSize)
        return -1;
    std::memset(buffer, 0, bufferSize);
    DCMD_MBOX m = zfi::mbox();
    m.w[0] = startSeq;
    m.w[1] = classLocale;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_EVENT_GET, m, buffer, bufferSize, bufferSize);
    if (st != 0)
        return st;
    // A count beyond what the buffer holds is the firmware's fault.
    U32 count = 0;
    std::memcpy(&count, buffer, sizeof count);
    if (static_cast<U64>(count) * kEventSize + kListHeader > bufferSize) {
        DEBUG_LOG(1, "AdapterDataZfi::getEventList count %u beyond the buffer", count);
        return -1;
    }
    return 0;
}

int AdapterDataZfi::clearEventLog() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::clearEventLog");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_EVENT_CLEAR, zfi::mbox(), nullptr, 0);
}

int AdapterDataZfi::getAdpSASAddress(U64 *sasAddr) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getAdpSASAddress");
    if (sasAddr == nullptr)
        return -1;
    int st = getMFCdata();
    if (st == 0)
        *sasAddr = tzMFCDefPtr_->sasAddr;
    return st;
}
