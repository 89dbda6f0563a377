#include "SimCtrlPages.h"

namespace parvelsim {

namespace {
const uint32_t kPageOpcode = 0x01400100;
const uint32_t kInvalidParameter = 0x03;
const size_t kHeader = 31;
const size_t kPageNumberAt = 22;
} // namespace

bool ctrlPageRecord(const Json &c, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                    uint32_t &status) {
    if (opcode != kPageOpcode)
        return false;
    status = 0;
    if (data == nullptr || len < kHeader) {
        status = kInvalidParameter;
        return true;
    }
    reply.assign(data, data + len);
    uint8_t page = data[kPageNumberAt];
    for (const Json &p : c.list("mfgPages")) {
        if (p.u("page") != page)
            continue;
        for (size_t k = kHeader; k < reply.size(); ++k)
            reply[k] = 0;
        for (const Json &f : p.list("patch")) {
            if (f.kind != Json::Array || f.arr.size() != 3)
                continue;
            size_t off = kHeader + static_cast<size_t>(f.arr[0].num);
            int width = static_cast<int>(f.arr[1].num);
            uint64_t v = static_cast<uint64_t>(f.arr[2].num);
            for (int k = 0; k < width && k < 8 && off + k < reply.size(); ++k)
                reply[off + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        return true;
    }
    status = kInvalidParameter;
    return true;
}

} // namespace parvelsim
