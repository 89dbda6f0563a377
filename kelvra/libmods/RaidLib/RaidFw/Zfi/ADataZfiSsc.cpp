// SSD caching of the controller's back end: the cache size of the current
// configuration, forced flushes of the SSD cache and the flush state.
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"
#include "json/elements.h"

namespace {

const U8 kFlushDdr = 1, kFlushDisk = 2, kFlushSsc = 4;

} // namespace

int AdapterDataZfi::getCurrentConfigSSCSize(U64 *currSscSize) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getCurrentConfigSSCSize");
    if (!currSscSize)
        return -1;
    *currSscSize = 0;
    const bool ext = isSupportTzArrayExt();
    TZ_CONFIG_DATA cfg;
    std::memset(&cfg, 0, sizeof cfg);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_READ, zfi::mboxB0(ext ? 2 : 0), &cfg, sizeof cfg, sizeof cfg);
    if (st == 0)
        *currSscSize = cfg.currentSSCSize;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getCurrentConfigSSCSize");
    return st;
}

int AdapterDataZfi::sscForceFlush(bool flushall, U16 mBoxValue) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::sscForceFlush");
    DCMD_MBOX m = zfi::mboxB0(flushall ? static_cast<U8>(kFlushDdr | kFlushDisk | kFlushSsc) : kFlushSsc);
    m.b[1] = static_cast<U8>(mBoxValue);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::sscForceFlush");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CACHE_FLUSH, m, nullptr, 0);
}

int AdapterDataZfi::showSSCDFlush(json::Array &arrShow) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::showSSCDFlush");
    TZ_CTRL_SSC_FLUSH_STATUS status;
    std::memset(&status, 0, sizeof status);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SSC_FLUSH_STATUS, zfi::mbox(), &status, sizeof status);
    if (st != 0)
        return st;
    json::Object row;
    row["ForceFlushCount"] = json::Number(static_cast<long>(status.forceFlushCount));
    row["CurrentDirtyWindows"] = json::Number(static_cast<long>(status.totalDirtyWindows));
    arrShow.Insert(row);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::showSSCDFlush");
    return 0;
}
