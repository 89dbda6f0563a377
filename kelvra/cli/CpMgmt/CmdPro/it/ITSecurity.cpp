// Secure boot and platform security of IT and IR controllers: the reports of
// the show commands and the certificate-slot commands.
#include <cstring>

#include "DebugLog.h"
#include "ITUtils.h"
#include "SpdmText.h"

namespace ITUtils {

namespace {

const U32 DCMD_PSEC_EXPORT_CSR = 0x01300100, DCMD_PSEC_IMPORT_CER = 0x01300200, DCMD_PSEC_SLOT_MGMT = 0x01300300;

// Sends one certificate-slot request and returns the sendDcmd status as an int, unchanged. The
// name only labels the two trace lines. The opcode and direction come from the three wrappers
// below, and each passes the size of its own request structure.
int slotCommand(const char *name, int ctrlType, U32 ctrlId, U32 opCode, U8 flags, void *data, U32 length) {
    DEBUG_LOG(INFO, "Entering ITUtils::%s", name);
    const int st = static_cast<int>(sendDcmd(ctrlType, ctrlId, opCode, flags, data, length, false));
    DEBUG_LOG(INFO, "Exiting ITUtils::%s retCode=%d", name, st);
    return st;
}

// Bits are counted from 0 at the low end: for 0x05, bits 0 and 2 give "Yes" while bits 1 and 3
// give "No".
const char *yesNo(U8 bits, unsigned bit) { return ((bits >> bit) & 1) != 0 ? "Yes" : "No"; }

} // namespace

int getSecureBootDetails(int ctrlType, U32 ctrlId, json::Object &objResp) {
    DEBUG_LOG(INFO, "Entering ITUtils::getSecureBootDetails");
    DEBUG_LOG(INFO, "ITUtils::getSecureBootDetails - Getting controller information...");
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    const int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    DEBUG_LOG(INFO, "ITUtils::getSecureBootDetails - getZvCtrlInfo retCode:%d", st);
    // objResp is still untouched here, so a failed read leaves the caller's object as it was.
    if (st != 0)
        return st;
    // One byte carries four flags. With d = 0x06, bits 1 and 2 are set: secure boot enabled and
    // hard secure mode read "Yes", soft secure mode and pending key update read "No".
    const U8 d = info.secureBootDetails;
    objResp["Secure Boot Enabled"] = json::String(yesNo(d, 2));
    objResp["Controller in Soft Secure Mode"] = json::String(yesNo(d, 0));
    objResp["Controller in Hard Secure Mode"] = json::String(yesNo(d, 1));
    objResp["Key Update Pending"] = json::String(yesNo(d, 3));
    objResp["Remaining Secure Boot Key Slots"] = json::Number(info.secureBootHashSlotsRemaining);
    DEBUG_LOG(INFO, "Exiting ITUtils::getSecureBootDetails retCode = %d", 0);
    return 0;
}

int getPlatformSecurityDetails(int ctrlType, U32 ctrlId, json::Object &objResp) {
    DEBUG_LOG(INFO, "Entering ITUtils::getPlatformSecurityDetails");
    // Pages 49, 50 and 51 are required: the first one that fails ends the function with its
    // status, before objResp is filled.
    U8 page49[MFG49_SIZE] = {0}, page50[MFG50_SIZE] = {0}, page51[MFG51_SIZE] = {0}, page52[MFG52_SIZE] = {0};
    int st = GetMfgExtPage49(ctrlType, ctrlId, page49);
    DEBUG_LOG(INFO, "ITUtils::getPlatformSecurityDetails - Getting gage-49 retCode=%d", st);
    if (st != 0)
        return st;
    st = GetMfgExtPage50(ctrlType, ctrlId, page50);
    DEBUG_LOG(INFO, "ITUtils::getPlatformSecurityDetails - Getting gage-50 retCode=%d", st);
    if (st != 0)
        return st;
    st = GetMfgExtPage51(ctrlType, ctrlId, page51);
    DEBUG_LOG(INFO, "ITUtils::getPlatformSecurityDetails - Getting gage-51 retCode=%d", st);
    if (st != 0)
        return st;
    // Page 52 is optional. Its failure is not returned; the report learns from versions == 0
    // whether the page was read, and the function still answers 0.
    const int versions = GetMfgExtPage52(ctrlType, ctrlId, page52);
    spdmtext::platformSecurityReport(page49, page50, page51, sizeof page51, page52, sizeof page52, versions == 0,
                                     objResp);
    DEBUG_LOG(INFO, "Exiting ITUtils::getPlatformSecurityDetails retCode = %d", 0);
    return 0;
}

// The request is taken by value, so the caller's structure stays unchanged by the command.
int setInvalidateSlot(int ctrlType, U32 ctrlId, TZ_CTRL_PSEC_SLOT_MGMT_REQ request) {
    return slotCommand("setInvalidateSlot", ctrlType, ctrlId, DCMD_PSEC_SLOT_MGMT, ZV_DIR_WRITE, &request,
                       sizeof request);
}

// Data moves both ways through the caller's structure, hence the reference together with
// ZV_DIR_BOTH: after success the caller finds the response in the object it passed.
int exportCSR(int ctrlType, U32 ctrlId, TZ_CTRL_PSEC_CSR_REQ_RES &request) {
    return slotCommand("exportCSR", ctrlType, ctrlId, DCMD_PSEC_EXPORT_CSR, ZV_DIR_BOTH, &request, sizeof request);
}

int importCSR(int ctrlType, U32 ctrlId, TZ_CTRL_PSEC_CER_CHAIN_REQ &request) {
    return slotCommand("importCSR", ctrlType, ctrlId, DCMD_PSEC_IMPORT_CER, ZV_DIR_WRITE, &request, sizeof request);
}

} // namespace ITUtils
