// Controller reads and writes of the property show and set commands that the
// main controller data file does not hold.
#include <cstring>
#include <vector>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
const size_t kPageRequestHeader = 31;
} // namespace

int AdapterDataZfi::getMfgExtPage(U8 *ptrMfgExtPage, U8 pageNo, int pageLength) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getMfgExtPage -%d", pageNo);
    if (ptrMfgExtPage == nullptr || pageLength < 0)
        return -1;
    std::vector<U8> buf(kPageRequestHeader + static_cast<size_t>(pageLength), 0);
    buf[0] = 1; // action: read the current page
    U16 words = static_cast<U16>(pageLength / 4);
    buf[4] = static_cast<U8>(words & 0xFF);
    buf[5] = static_cast<U8>(words >> 8);
    buf[6] = 0x1A; // extended page type
    buf[22] = pageNo;
    buf[23] = 0x0F; // page type: extended
    int retCode = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CONFIG_PAGE_GET, zfi::mbox(), buf.data(), buf.size(),
                                static_cast<U32>(buf.size()));
    if (retCode == 0)
        std::memcpy(ptrMfgExtPage, buf.data() + kPageRequestHeader, static_cast<size_t>(pageLength));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getMfgExtPage with retCode %d", retCode);
    return retCode;
}
