// Identity pages of IT devices beyond the drive model: the supported-pages
// list (VPD 0x00) and the unit serial number (VPD 0x80) of a device that
// lists them, and an expander's PSoC version block (READ BUFFER, mode 01h,
// buffer id 5).
//
// Scenario members of a device: "vpdPages" [page codes] answers page 0x00
// with that list; "unitSerial" "text" answers page 0x80; "psocVersion" "hex"
// (16 bytes, read by loadEnclDevice) answers the READ BUFFER.
#include <cstring>

#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

void SimIoc::loadDeviceVpd(Device &d, const Json &j) {
    if (const Json *pj = j.get("vpdPages"))
        for (const Json &v : pj->arr)
            d.vpdPages.push_back(static_cast<uint8_t>(num(&v)));
    d.hasVpdPages = j.has("vpdPages");
    d.unitSerial = j.s("unitSerial", "");
}

bool SimIoc::deviceVpd(const Device &d, uint8_t page, Bytes &data) {
    if (page == 0x00 && d.hasVpdPages) {
        data.assign(4 + d.vpdPages.size(), 0);
        data[2] = static_cast<uint8_t>(d.vpdPages.size() >> 8);
        data[3] = static_cast<uint8_t>(d.vpdPages.size());
        if (!d.vpdPages.empty())
            std::memcpy(data.data() + 4, d.vpdPages.data(), d.vpdPages.size());
        return true;
    }
    if (page == 0x80 && !d.unitSerial.empty()) {
        data.assign(4 + d.unitSerial.size(), 0);
        data[1] = 0x80;
        data[3] = static_cast<uint8_t>(d.unitSerial.size());
        std::memcpy(data.data() + 4, d.unitSerial.data(), d.unitSerial.size());
        return true;
    }
    return false;
}

bool SimIoc::psocBuffer(const Device &d, const uint8_t *cdb, Bytes &data) {
    if ((cdb[1] & 0x1F) != 0x01 || cdb[2] != 0x05 || d.psocVersion.empty())
        return false;
    data = d.psocVersion;
    return true;
}

} // namespace esxisim
