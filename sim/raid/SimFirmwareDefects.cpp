#include "SimFirmwareDefects.h"

namespace parvelsim {

bool pdDefectList(const Json &drive, const uint8_t *cdb, uint8_t cdbLen, std::vector<uint8_t> &reply) {
    if (cdbLen < 10 || cdb[0] != 0x37)
        return false;
    const Json *d = drive.get("defects");
    if (!d)
        return false;
    // Byte 2: 0x10 asks for the primary list, 0x08 for the grown list.
    const bool primary = (cdb[2] & 0x10) != 0;
    const Json *count = d->get(primary ? "primary" : "grown");
    if (!count)
        return false;
    uint32_t bytes = static_cast<uint32_t>(d->u(primary ? "primary" : "grown", 0)) * 8;
    reply = {0x00, static_cast<uint8_t>(cdb[2] & 0x1F), static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes)};
    return true;
}

} // namespace parvelsim
