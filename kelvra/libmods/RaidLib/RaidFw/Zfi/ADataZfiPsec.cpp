// Platform-security certificate slots of the controller: the slots'
// security configuration pages, the certificate signing request, the import
// of a chain and the invalidation of a slot.
#include <cstring>
#include <vector>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {

int readConfigPage(Controller *controller, U8 action, U8 extPageType, U8 pageNumber, U32 pageAddress, U8 *page,
                   int pageLength) {
    if (pageLength < 0)
        return -1;
    zfi::ConfigRequest r;
    r.action = action;
    r.extPageLength = static_cast<U16>(pageLength / 4);
    r.extPageType = extPageType;
    r.pageNumber = pageNumber;
    r.pageType = 0x0F; // extended page
    r.pageAddress = pageAddress;
    std::vector<U8> req = zfi::configRequest(r, static_cast<size_t>(pageLength));
    int st = zfi::sendConfigRequest(controller, TZ_DCMD_CTRL_CONFIG_PAGE_GET, req);
    if (st == 0)
        std::memcpy(page, req.data() + zfi::kConfigRequestLen, static_cast<size_t>(pageLength));
    return st;
}

} // namespace

int AdapterDataZfi::getSecurityPage0(U8 slotGroup, U8 slot, int pageLength, U8 *page) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSecurityPage0 slotgroup=%d slot=%d", slotGroup, slot);
    const U32 address = 0x10000000u | (static_cast<U32>(slotGroup) << 8) | slot;
    int st = readConfigPage(controllerPtr_, 6, 0x1F, 0, address, page, pageLength);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getSecurityPage0 with retCode %d", st);
    return st;
}

int AdapterDataZfi::exportCSR(TZ_CTRL_PSEC_CSR_REQ_RES &req) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::exportCSR");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PSEC_EXPORT_CSR, zfi::mbox(), &req, sizeof req, sizeof req);
}

int AdapterDataZfi::importCSR(TZ_CTRL_PSEC_CER_CHAIN_REQ &req) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::importCSR");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PSEC_IMPORT_CER, zfi::mbox(), &req, sizeof req, sizeof req);
}

int AdapterDataZfi::setInvalidateSlot(TZ_CTRL_PSEC_SLOT_MGMT_REQ req) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setInvalidateSlot");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PSEC_SLOT_MGMT, zfi::mbox(), &req, sizeof req, sizeof req);
}
