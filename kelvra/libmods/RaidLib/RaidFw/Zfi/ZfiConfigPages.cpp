#include "ZfiConfigPages.h"

#include "ZfiSend.h"

namespace zfi {

std::vector<U8> configRequest(const ConfigRequest &r, size_t pageBytes) {
    std::vector<U8> req(kConfigRequestLen + pageBytes, 0);
    req[0] = r.action;
    req[1] = r.zmiGenVersion;
    req[4] = static_cast<U8>(r.extPageLength);
    req[5] = static_cast<U8>(r.extPageLength >> 8);
    req[6] = r.extPageType;
    req[21] = r.pageLength;
    req[22] = r.pageNumber;
    req[23] = r.pageType;
    for (int k = 0; k < 4; ++k)
        req[24 + k] = static_cast<U8>(r.pageAddress >> (8 * k));
    req[28] = r.chipIndex;
    return req;
}

int sendConfigRequest(Controller *controller, U32 opcode, std::vector<U8> &req) {
    return sendDcmd(controller, opcode, mbox(), req.data(), req.size(), static_cast<U32>(req.size()));
}

} // namespace zfi
