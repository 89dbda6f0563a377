#include "SimCtrlCfgPages.h"

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const size_t kRequestLen = 31;

bool matches(const Json &p, const uint8_t *req) {
    return p.u("type") == req[23] && p.u("number") == req[22] && p.u("address") == wordLe(req + 24) &&
           (req[23] != 0x0F || p.u("ext") == req[6]);
}

} // namespace

bool cfgPageRequest(Json &view, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                    bool &read, bool &changed, uint32_t &status) {
    if (opcode != 0x07040000 || !data || len < kRequestLen)
        return false;
    if (data[23] == 0x0F && data[6] == 0x13 && data[22] == 1)
        return false; // SAS PHY page 1: the fabric's own handler
    status = 0;
    changed = false;
    read = true;
    reply.assign(data, data + len);
    const uint8_t action = data[0];
    Json *pages = arrayMember(view, "cfgPages");
    Json *page = nullptr;
    for (Json &p : pages->arr)
        if (matches(p, data))
            page = &p;
    if (action == 2 || action == 4) {
        Json bytes;
        bytes.kind = Json::Array;
        for (size_t k = kRequestLen; k < len; ++k)
            bytes.arr.push_back(jsonNumber(data[k]));
        if (!page) {
            Json p;
            p.kind = Json::Object;
            setMember(p, "type", jsonNumber(data[23]));
            setMember(p, "number", jsonNumber(data[22]));
            setMember(p, "address", jsonNumber(wordLe(data + 24)));
            setMember(p, "ext", jsonNumber(data[6]));
            pages->arr.push_back(p);
            page = &pages->arr.back();
        }
        setMember(*page, "bytes", bytes);
        setMember(*page, "writtenBy", jsonNumber(action));
        changed = true;
        return true;
    }
    if (!page) {
        putLe(reply, 14, 2, 0x22);
        return true;
    }
    const auto &bytes = page->list("bytes");
    if (action == 0) {
        putLe(reply, kRequestLen + 1, 1, bytes.size());
        putLe(reply, kRequestLen + 2, 1, data[22]);
        putLe(reply, kRequestLen + 3, 1, data[23]);
        return true;
    }
    for (size_t k = 0; k < bytes.size() && kRequestLen + k < reply.size(); ++k)
        reply[kRequestLen + k] = static_cast<uint8_t>(bytes[k].num);
    return true;
}

} // namespace parvelsim
