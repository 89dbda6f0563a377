/*
 * Copies the request into the reply and overwrites bytes 4 to 15 with the layout. A refused
 * request still returns true, with the reply untouched.
 */
#include "SimFirmwareSpans.h"

#include "SimFirmware.h"

namespace parvelsim {

namespace {
const uint32_t kSpanLayoutOpcode = 0x03020200;
const uint32_t kHeaderLen = 28;
const uint32_t kMaxSpans = 8;

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
} // namespace

bool spanLayout(uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply, uint32_t &status) {
    if (opcode != kSpanLayoutOpcode)
        return false;
    status = kFwBadParameter;
    if (!data || len < kHeaderLen)
        return true;
    const uint32_t drives = le32(data + 20);
    // The sum is 64-bit so that a huge drive count cannot wrap past the length check. 17 drives
    // still pass (17 / 2 is 8); 18 do not.
    if (drives < 2 || 26 + 2ull * drives > len || drives / 2 > kMaxSpans)
        return true;
    reply.assign(data, data + len);
    const uint32_t spans = drives / 2;
    reply[4] = static_cast<uint8_t>(spans);
    reply[5] = reply[6] = reply[7] = 0;
    for (uint32_t s = 0; s < kMaxSpans; ++s)
        reply[8 + s] = s < spans ? 2 : 0;
    // Five drives make two spans, holding 2 and 3.
    if (drives % 2)
        reply[8 + spans - 1] = 3;
    status = kFwOk;
    return true;
}

} // namespace parvelsim
