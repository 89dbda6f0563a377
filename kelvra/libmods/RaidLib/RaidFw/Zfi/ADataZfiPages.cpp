// SAS address, expander PHY count and configuration pages of the
// controller's back end. Configuration pages travel as a 31-byte request
// followed by the page through the configuration-page pass-through.
#include <cstring>
#include <vector>

#include "ADataZfi.h"
#include "Controller.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {

const size_t kRequestLen = zfi::kConfigRequestLen;
const size_t kHeaderLen = 4;
const size_t kMfg8Len = 48;
const size_t kMfg8EntryLen = 20;
const size_t kMfg8CountAt = 24;
const size_t kSmpResponseLen = 1032;

// The pages of this file are all of the second interface generation.
zfi::ConfigRequest gen2Request() {
    zfi::ConfigRequest r;
    r.zmiGenVersion = 1;
    return r;
}

// -1 without a data provider; otherwise the request's status.
int passThrough(Controller *controller, std::vector<U8> &req) {
    if (ZfiDataProvider::getInstance(255) == nullptr)
        return -1;
    return zfi::sendConfigRequest(controller, TZ_DCMD_SAS_CONFIG_PAGE_PASSTHROUGH, req);
}

} // namespace

int AdapterDataZfi::adpSetSASAdd(U64 sasAddress, bool isGen2Adapter) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::adpSetSASAdd");
    if (isGen2Adapter) {
        DEBUG_LOG(3, "AdapterDataZfi::adpSetSASAdd - isGen2Adapter");
        DCMD_MBOX m = zfi::mbox();
        m.w[0] = static_cast<U32>(sasAddress >> 32);
        m.w[1] = static_cast<U32>(sasAddress);
        int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_DEFAULTS_SASADDR_SET, m, nullptr, 0);
        if (st == 0)
            DEBUG_LOG(3, "Exiting AdapterDataZfi::adpSetSASAdd, retCode = %d", st);
        return st;
    }
    int st = getMFCdata();
    if (st != 0)
        return st;
    // The held record changes only once the firmware has taken it.
    TZ_MFC_DEFAULTS rec = *tzMFCDefPtr_;
    rec.sasAddr = sasAddress;
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_DEFAULTS_SET, zfi::mbox(), &rec, sizeof rec);
    if (st == 0)
        *tzMFCDefPtr_ = rec;
    return st;
}

int AdapterDataZfi::GetExpanderNumPhy(U64 sasAddr, U8 *numPhy) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::GetExpanderNumPhy");
    U8 request[4] = {0x40, 0x00, 0, 0};
    std::vector<U8> response(kSmpResponseLen, 0);
    int st = -1;
    if (controllerPtr_) {
        SMPZfiDpParams req(ZFI_CMD_OP_SMP, sasAddr, ZFI_DIR_BOTH, request, response.data(), sizeof request,
                           static_cast<U32>(response.size()), 0x00, 0x40, 0, 0, 0, 0, 0);
        st = controllerPtr_->execute(&req);
    }
    if (numPhy)
        *numPhy = response[9];
    DEBUG_LOG(3, "Exiting AdapterDataZfi::GetExpanderNumPhy");
    return st;
}

int AdapterDataZfi::getConfigPageHeader(U32 page, U32 extended, U32 pageNo, U32 pageAddress,
                                        ZMI2_CONFIG_PAGE_HEADER *hdr) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getConfigPageHeader");
    if (!hdr)
        return -1;
    zfi::ConfigRequest r = gen2Request();
    r.extPageLength = 28;
    r.extPageType = static_cast<U8>(extended);
    r.pageNumber = static_cast<U8>(pageNo);
    r.pageType = static_cast<U8>(page);
    r.pageAddress = pageAddress;
    std::vector<U8> req = zfi::configRequest(r, kHeaderLen);
    int st = passThrough(controllerPtr_, req);
    if (st == 0)
        std::memcpy(hdr, req.data() + kRequestLen, kHeaderLen);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getConfigPageHeader retCode = %d", st);
    return st;
}

// The caller receives the whole page (`size` bytes) read after its header.
int AdapterDataZfi::getConfigPageGeneric(U32 page, U32 extended, U32 pageNo, U32 pageAddress, bool persistent,
                                         U8 **pageBuffer, int *size) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getConfigPageGeneric");
    if (!pageBuffer || !size)
        return -1;
    ZMI2_CONFIG_PAGE_HEADER hdr;
    std::memset(&hdr, 0, sizeof hdr);
    if (getConfigPageHeader(page, extended, pageNo, pageAddress, &hdr) != 0)
        return -1;
    zfi::ConfigRequest r = gen2Request();
    r.action = persistent ? 6 : 1;
    r.extPageLength = 28;
    r.extPageType = static_cast<U8>(extended);
    r.pageNumber = static_cast<U8>(pageNo);
    r.pageType = static_cast<U8>(page);
    r.pageAddress = pageAddress;
    r.pageLength = hdr.PageLength;
    const size_t pageBytes = hdr.PageLength;
    std::vector<U8> req = zfi::configRequest(r, pageBytes);
    int st = passThrough(controllerPtr_, req);
    if (st == 0) {
        U8 *out = new U8[pageBytes == 0 ? 1 : pageBytes];
        std::memcpy(out, req.data() + kRequestLen, pageBytes);
        *pageBuffer = out;
        *size = static_cast<int>(pageBytes);
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getConfigPageGeneric retCode = %d", st);
    return st;
}

int AdapterDataZfi::readManufacturingPage(U32 page, U32 extended, U32 pageNo, U32 pageAddress, bool persistent,
                                          U8 **pageBuffer, int *size) {
    (void)extended;
    DEBUG_LOG(3, "Entering AdapterDataZfi::readManufacturingPage");
    if (!pageBuffer || !size)
        return -1;
    zfi::ConfigRequest r = gen2Request();
    r.action = persistent ? 6 : 1;
    r.pageNumber = static_cast<U8>(pageNo);
    r.pageType = static_cast<U8>(page);
    r.pageAddress = pageAddress;
    r.pageLength = static_cast<U8>(kMfg8Len);
    std::vector<U8> req = zfi::configRequest(r, kMfg8Len);
    int st = passThrough(controllerPtr_, req);
    if (st != 0)
        return st;
    size_t pageBytes = kMfg8Len;
    const size_t devices = req[kRequestLen + kMfg8CountAt];
    if (devices > 1) {
        pageBytes = kMfg8Len + (devices - 1) * kMfg8EntryLen;
        r.pageLength = static_cast<U8>(pageBytes);
        req = zfi::configRequest(r, pageBytes);
        if ((st = passThrough(controllerPtr_, req)) != 0)
            return st;
    }
    U8 *out = new U8[pageBytes];
    std::memcpy(out, req.data() + kRequestLen, pageBytes);
    *pageBuffer = out;
    *size = static_cast<int>(pageBytes);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::readManufacturingPage");
    return 0;
}

int AdapterDataZfi::writeManufacturingPage(U32 page, U32 extended, U32 pageNo, U32 pageAddress, bool persistent,
                                           U8 **pageBuffer, int *size) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::writeManufacturingPage");
    if (!pageBuffer || !*pageBuffer || !size || *size < 0)
        return -1;
    zfi::ConfigRequest r = gen2Request();
    r.action = persistent ? 4 : 2;
    r.extPageType = static_cast<U8>(extended);
    r.pageNumber = static_cast<U8>(pageNo);
    r.pageType = static_cast<U8>(page);
    r.pageAddress = pageAddress;
    r.pageLength = static_cast<U8>(*size);
    const size_t pageBytes = static_cast<size_t>(*size);
    std::vector<U8> req = zfi::configRequest(r, pageBytes);
    std::memcpy(req.data() + kRequestLen, *pageBuffer, pageBytes);
    int st = passThrough(controllerPtr_, req);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::writeManufacturingPage");
    return st;
}
