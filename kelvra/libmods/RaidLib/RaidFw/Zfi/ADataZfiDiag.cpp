// Controller diagnostics of the back end: the self check, the PHY loop-back
// test, the battery retention test and the memory-scrub patterns.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"
#include "json/elements.h"

namespace {

const U32 kDiagBufferLen = 204800;
const U32 kDiagResultsLen = 8 + 6 * sizeof(TZ_DIAG_DETAILS);
const U32 kLoopbackHeaderLen = offsetof(TZ_DIAG_PHY_LOOPBACK, diagPhyLoopbackDetails);
const U32 kPatternHeaderLen = offsetof(TZ_PATTERN_LIST, patData);

const U32 kDcmdPhyLoopback = 0x01120600;
const U32 kDcmdScrubPatterns = 0x01120400;
const U32 kDcmdScrubPatternSet = 0x01120500;

const char *diagTypeText(U8 type) {
    static const char *const names[] = {"DMA", "XOR", "DISK", "Memory", "NVRAM", "LINK"};
    return type < sizeof names / sizeof names[0] ? names[type] : "Unknown";
}

// A firmware text field: up to the first NUL or the field's end.
std::string fieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

} // namespace

const char *AdapterDataZfi::GetSASPhyLinkSpeed(U8 linkSpeed) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::GetSASPhyLinkSpeed");
    switch (linkSpeed) {
    case 0:
        return "No limit";
    case 1:
        return "1.5 Gbps";
    case 2:
        return "3.0 Gbps";
    case 4:
        return "6.0 Gbps";
    case 8:
        return "12.0 Gbps";
    case 16:
        return "22.5 Gbps";
    default:
        return "N/A";
    }
}

int AdapterDataZfi::startDiag(U32 duration, json::Array *objResp) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::startDiag");
    std::vector<U8> buf(kDiagBufferLen, 0);
    TZ_DIAG_INFO *info = reinterpret_cast<TZ_DIAG_INFO *>(buf.data());
    // Results are asked for only when the held controller record offers them.
    const bool results = tzCtrlInfoPtr_ && ((tzCtrlInfoPtr_->adapterOperations2 >> 30) & 1);
    if (results)
        info->size = kDiagResultsLen;
    DCMD_MBOX m = zfi::mbox();
    m.w[0] = duration;
    m.w[1] = results ? 1 : 0;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_DIAG_SELF_CHECK, m, buf.data(), buf.size(), kDiagBufferLen);
    if (st == 0 && results && objResp) {
        const size_t room = (buf.size() - offsetof(TZ_DIAG_INFO, diagInfo)) / sizeof(TZ_DIAG_DETAILS);
        const size_t count = info->diagCount < room ? info->diagCount : room;
        for (size_t i = 0; i < count; ++i) {
            TZ_DIAG_DETAILS d;
            std::memcpy(&d, buf.data() + offsetof(TZ_DIAG_INFO, diagInfo) + i * sizeof d, sizeof d);
            json::Object row;
            row["Type"] = json::String(diagTypeText(d.diagTest));
            row["Name"] = json::String(fieldText(d.testName, sizeof d.testName));
            row["Status"] = json::String(d.status == 0 ? "Success" : "Failed");
            objResp->Insert(row);
        }
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::startDiag retCode = %d", st);
    return st;
}

int AdapterDataZfi::startDiagPhyLoopBackTest(U32 duration, json::Array *arrObjResp, bool *status) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::startDiagPhyLoopBackTest");
    if (status)
        *status = true;
    U32 phys = 0;
    if (getPhyCount(&phys) != 0)
        return -1;
    // The reply counts its entries in one byte.
    if (phys > 255)
        phys = 255;
    const size_t len = kLoopbackHeaderLen + static_cast<size_t>(phys) * sizeof(TZ_DIAG_PHY_LOOPBACK_DETAILS);
    std::vector<U8> buf(len, 0);
    TZ_DIAG_PHY_LOOPBACK head;
    std::memset(&head, 0, sizeof head);
    head.size = static_cast<U32>(len);
    std::memcpy(buf.data(), &head.size, sizeof head.size);
    int st = zfi::sendPrivateDcmd(controllerPtr_, kDcmdPhyLoopback, zfi::mboxB0(static_cast<U8>(duration)), buf.data(),
                                  buf.size(), static_cast<U32>(len));
    if (st == 0) {
        std::memcpy(&head, buf.data(), kLoopbackHeaderLen);
        const size_t room = (len - kLoopbackHeaderLen) / sizeof(TZ_DIAG_PHY_LOOPBACK_DETAILS);
        const size_t count = head.phyCount < room ? head.phyCount : room;
        for (size_t i = 0; i < count; ++i) {
            TZ_DIAG_PHY_LOOPBACK_DETAILS d;
            std::memcpy(&d, buf.data() + kLoopbackHeaderLen + i * sizeof d, sizeof d);
            if (d.disabled)
                continue;
            if (d.status != 0 && status)
                *status = false;
            if (!arrObjResp)
                continue;
            json::Object row;
            row["Phy"] = json::Number(static_cast<long>(i));
            row["PhysicalLinkRate"] = json::String(GetSASPhyLinkSpeed(static_cast<U8>(d.negotiatedLinkRate)));
            row["InvalidDword"] = json::Number(static_cast<long>(d.invalidDwordCount));
            row["DisparityErrors"] = json::Number(static_cast<long>(d.runningDisparityErrorCount));
            row["LossDwordSync"] = json::Number(static_cast<long>(d.lossDwordSyncCount));
            row["PhyResetProblem"] = json::Number(static_cast<long>(d.phyResetProblemCount));
            arrObjResp->Insert(row);
        }
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::startDiagPhyLoopBackTest");
    return st;
}

int AdapterDataZfi::adpBBUTest() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::adpBBUTest");
    if (ZfiDataProvider::getInstance(255) == nullptr)
        return -1;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_DIAG_BATTERY_RETENTION_TEST, zfi::mbox(), nullptr, 0);
}

int AdapterDataZfi::getMemScrubPatterns(TZ_PATTERN_LIST **mrPatternList) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getMemScrubPatterns");
    if (!mrPatternList)
        return -1;
    TZ_PATTERN_LIST head;
    std::memset(&head, 0, sizeof head);
    int st = zfi::sendDcmd(controllerPtr_, kDcmdScrubPatterns, zfi::mbox(), &head, sizeof head, sizeof head);
    if (st != 0)
        return st;
    if (head.count == 0) {
        U8 *copy = new U8[sizeof head];
        std::memcpy(copy, &head, sizeof head);
        *mrPatternList = reinterpret_cast<TZ_PATTERN_LIST *>(copy);
        return 0;
    }
    // A count beyond what one request can carry is the firmware's fault.
    const U64 len = kPatternHeaderLen + static_cast<U64>(head.count) * sizeof(TZ_PATTERN);
    if (len > 0xFFFFu) {
        DEBUG_LOG(2, "AdapterDataZfi::getMemScrubPatterns - pattern count %u refused", head.count);
        return -1;
    }
    U8 *buf = new U8[static_cast<size_t>(len)];
    std::memset(buf, 0, static_cast<size_t>(len));
    st = zfi::sendDcmd(controllerPtr_, kDcmdScrubPatterns, zfi::mbox(), buf, static_cast<size_t>(len),
                       static_cast<U32>(len));
    if (st != 0) {
        delete[] buf;
        return st;
    }
    // The second answer may not name more patterns than the list holds.
    TZ_PATTERN_LIST *list = reinterpret_cast<TZ_PATTERN_LIST *>(buf);
    if (list->count > head.count)
        list->count = head.count;
    *mrPatternList = list;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getMemScrubPatterns");
    return 0;
}

int AdapterDataZfi::setMemScrubPattern(U32 pattern, bool force) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setMemScrubPattern");
    DCMD_MBOX m = zfi::mboxB0(force ? 1 : 0);
    m.w[1] = 1u << (pattern % 32);
    int st = zfi::sendDcmd(controllerPtr_, kDcmdScrubPatternSet, m, nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setMemScrubPattern");
    return st;
}
