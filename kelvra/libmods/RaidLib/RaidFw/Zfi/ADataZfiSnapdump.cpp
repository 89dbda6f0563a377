// Snapshot-dump requests of the controller back end.
#include <cstddef>
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "ZfiSend.h"

namespace {

const U16 kEnableSnapDumpBit = 1u << 4; // OnOffProperties2
// A header or data read of size 0 asks for this many bytes.
const U32 kSnapDumpDefaultRead = 16;

} // namespace

int AdapterDataZfi::getEnableSnapDump(U8 *on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getEnableSnapDump");
    int st = getTzCtlrProp();
    if (st == 0 && on != nullptr)
        *on = (tzCtrlPropPtr_->OnOffProperties2 & kEnableSnapDumpBit) != 0 ? 1 : 0;
    return st;
}

int AdapterDataZfi::setEnableSnapDump(U8 on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setEnableSnapDump");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    U16 v = tzCtrlPropPtr_->OnOffProperties2;
    tzCtrlPropPtr_->OnOffProperties2 = static_cast<U16>(on ? (v | kEnableSnapDumpBit) : (v & ~kEnableSnapDumpBit));
    tzAdpPropertiesChanged_ = true;
    return 0;
}

int AdapterDataZfi::getSnapDumpInfo(TZ_SNAPDUMP_PROPERTIES *props) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSnapDumpInfo");
    if (props == nullptr)
        return -1;
    std::memset(props, 0, sizeof *props);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SNAPDUMP_GET_PROPERTIES, zfi::mbox(), props, sizeof *props);
    if (st == 0)
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getSnapDumpInfo retCode %d", st);
    return st;
}

int AdapterDataZfi::setSnapDumpInfo(U8 saveCount, U8 delayOcr, bool disablePtb) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setSnapDumpInfo %d %d %d", saveCount, delayOcr, disablePtb ? 1 : 0);
    TZ_SNAPDUMP_PROPERTIES props;
    std::memset(&props, 0, sizeof props);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SNAPDUMP_GET_PROPERTIES, zfi::mbox(), &props, sizeof props);
    DEBUG_LOG(3, "AdapterDataZfi::setSnapDumpInfo Getting snapdump property retCode = %d", st);
    if (st != 0)
        return st;
    props.offloadNum = saveCount;
    props.triggerMinNumSecBeforeOcr = delayOcr;
    props.flags.disablePtb = disablePtb ? 1 : 0;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SNAPDUMP_SET_PROPERTIES, zfi::mbox(), &props, sizeof props);
}

int AdapterDataZfi::getSnapDumpHDR(U8 *buffer, U32 size) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSnapDumpHDR");
    if (size == 0)
        size = kSnapDumpDefaultRead;
    if (buffer == nullptr || size < offsetof(TZ_SNAPDUMP_INFO, snapInfo))
        return -1;
    std::memset(buffer, 0, size);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SNAPDUMP_GET, zfi::mboxB0(1), buffer, size, size);
}

int AdapterDataZfi::getSnapDumpData(U8 *buffer, U8 id, U32 offset, U32 size) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSnapDumpData");
    if (size == 0)
        size = kSnapDumpDefaultRead;
    if (buffer == nullptr || size < offsetof(TZ_SNAPDUMP_DATA, data))
        return -1;
    DCMD_MBOX m = zfi::mboxB0(2);
    m.b[1] = id;
    m.w[1] = offset;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SNAPDUMP_GET, m, buffer, size, size);
}

int AdapterDataZfi::getReportDelayOcrRangeforSD(U8 *minSecs, U8 *maxSecs) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getReportDelayOcrRangeforSD");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    if (minSecs != nullptr)
        *minSecs = tzCtrlInfoPtr_->minReqTimeForSD;
    if (maxSecs != nullptr)
        *maxSecs = tzCtrlInfoPtr_->maxReqTimeForSD;
    DEBUG_LOG(3, "AdapterDataZfi::getReportDelayOcrRangeforSD minOcrDelay = %d maxOcrDelay = %d",
              tzCtrlInfoPtr_->minReqTimeForSD, tzCtrlInfoPtr_->maxReqTimeForSD);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getReportDelayOcrRangeforSD with retCode = %d ", 0);
    return 0;
}
