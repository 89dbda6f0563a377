/*
 * Checks that an energy pack is there, then that the lengths agree, and only then replaces the
 * stored file with the whole buffer, its seven leading bytes included.
 */
#include "SimGgVpd.h"

#include <fstream>

namespace parvelsim {

namespace {

const uint32_t kInvalidParameter = 0x03;
const uint32_t kNoHwPresent = 0x22;

} // namespace

bool ggVpdWrite(const std::string &dir, uint32_t ctrlId, const Json &ctrl, uint32_t opcode, const uint8_t *mbox,
                const uint8_t *data, uint32_t len, uint32_t &status) {
    if (opcode != 0x010EE101 || mbox[0] != 5)
        return false;
    status = 0;
    const Json *bat = ctrl.get("battery");
    // A battery record without "present" counts as present.
    if (bat == nullptr || !bat->flag("present", true)) {
        status = kNoHwPresent;
        return true;
    }
    // The buffer: its total length, three zero bytes, the VPD bytes.
    const uint32_t vpdLen = mbox[8] | (mbox[9] << 8) | (mbox[10] << 16) | (static_cast<uint32_t>(mbox[11]) << 24);
    // Widened to 64 bits so that a length near the 32-bit limit cannot wrap and match; 256 VPD
    // bytes need len 263.
    if (mbox[1] != 'R' || len < 7 || static_cast<uint64_t>(vpdLen) + 7 != len) {
        status = kInvalidParameter;
        return true;
    }
    std::ofstream out(dir + "/ggvpd" + std::to_string(ctrlId) + ".bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), len);
    return true;
}

} // namespace parvelsim
