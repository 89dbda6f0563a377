// Event-log requests and the event-counter pages of IT controllers.
#include <cstring>
#include <new>
#include <vector>

#include "DebugLog.h"
#include "ITUtils.h"

namespace ITUtils {
namespace {

const U32 DCMD_SAS_CONFIG_PAGE_PASSTHROUGH = 0x07040000;
const U8 PAGE_TYPE_EXTENDED = 15, EXT_SAS_IO_UNIT = 0x10, EXT_PCIE_IO_UNIT = 0x1B, PAGE_250 = 250;
const U8 ACT_READ_CURRENT = 1;

int eventRequest(int ctrlType, U32 ctrlId, U8 cmd, void *data, U32 size, ZV_LIB_CMD_PARAM_T &req) {
    req.cmdType = ZV_EVENT_CMD_TYPE;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.pData = data;
    req.dataSize = size;
    return static_cast<int>(sendRequest(ctrlType, req));
}

// One read of the current page: the record head, then `bytes` of page.
int readPage250(const char *name, int ctrlType, U32 ctrlId, U8 ext, U32 bytes, U8 *out) {
    DEBUG_LOG(INFO, "Entering %s", name);
    std::vector<U8> rec;
    try {
        rec = newPageRecord(PAGE_TYPE_EXTENDED, ext, PAGE_250, ACT_READ_CURRENT, bytes, static_cast<U16>(bytes / 4));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    const U32 st = sendDcmd(ctrlType, ctrlId, DCMD_SAS_CONFIG_PAGE_PASSTHROUGH, ZV_DIR_READ, rec.data(),
                            static_cast<U32>(rec.size()), true);
    DEBUG_LOG(INFO, "%s length=%u retCode=%u", name, bytes, st);
    if (st == 0)
        std::memcpy(out, rec.data() + PAGE_RECORD_HEAD, bytes);
    return static_cast<int>(st);
}

} // namespace

int GetEventSequenceInfo(int ctrlType, U32 ctrlId, TZ_EVT_LOG_INFO *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetEventSequenceInfo");
    std::memset(out, 0, sizeof *out);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    const int st = eventRequest(ctrlType, ctrlId, ZV_GET_EVENT_SEQUENCE_INFO, out, sizeof *out, req);
    DEBUG_LOG(INFO, "Exiting ITUtils::GetEventSequenceInfo rval=%d", st);
    return st;
}

int GetEvents(int ctrlType, U32 ctrlId, TZ_EVT_LIST *out, U32 dataSize, U32 seqNum) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetEvents dataSize=%ld, seqNum=%ld", static_cast<long>(dataSize),
              static_cast<long>(seqNum));
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.evtRef.seqNum = seqNum;
    TZ_EVT_CLASS_LOCALE cl;
    cl.w = 0;
    cl.locale = 0xFFFF;
    cl.eventClass = -2;
    req.cmdParam_4b[0] = cl.w;
    const int st = eventRequest(ctrlType, ctrlId, ZV_GET_EVENT_DETAILS, out, dataSize, req);
    DEBUG_LOG(INFO, "Exiting ITUtils::GetEvents rval=%d", st);
    return st;
}

int zvCtrlDeleteEvents(int ctrlType, U32 ctrlId) {
    DEBUG_LOG(INFO, "Entering ITUtils::zvCtrlDeleteEvents");
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    return eventRequest(ctrlType, ctrlId, ZV_CLEAR_EVENTS, nullptr, 0, req);
}

int GetConfigSasIoUnitPage250(int ctrlType, U32 ctrlId, U8 *out) {
    return readPage250("GetConfigSasIoUnitPage250", ctrlType, ctrlId, EXT_SAS_IO_UNIT, SASIOUNIT250_SIZE, out);
}

int GetConfigPcieIoUnitPage250(int ctrlType, U32 ctrlId, U8 *out) {
    return readPage250("GetConfigPcieIoUnitPage250", ctrlType, ctrlId, EXT_PCIE_IO_UNIT, PCIEIOUNIT250_SIZE, out);
}

} // namespace ITUtils
