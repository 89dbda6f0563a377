// SMP REPORT GENERAL and DISCOVER of the IR firmware's expanders, from the
// links of the topology model: the phy count, and what each phy reaches.
#include <algorithm>

#include "SimIoc.h"

namespace esxisim {

namespace {

// Initiator and target bits of a DISCOVER answer from a device's DeviceInfo.
void protocolBits(uint32_t info, uint8_t &initiators, uint8_t &targets) {
    initiators = static_cast<uint8_t>(((info >> 4) & 1) << 1 | ((info >> 5) & 1) << 2 | ((info >> 6) & 1) << 3);
    targets = static_cast<uint8_t>(((info >> 7) & 1) | ((info >> 8) & 1) << 1 | ((info >> 9) & 1) << 2 |
                                   ((info >> 10) & 1) << 3);
}

} // namespace

bool SimIoc::irSmp(const Device &exp, const Bytes &req, Bytes &reply, std::string &j) {
    // Only expanders with a phy count answer from the model.
    const uint8_t function = req.size() > 33 ? req[33] : 0xFF;
    if ((function != 0x00 && function != 0x10) || exp.numPhys < 0)
        return false;
    const size_t room = reply.size() - 24;
    Bytes r(function == 0x00 ? 28 : 56, 0);
    r[0] = 0x41;
    r[1] = function;
    const uint8_t phys = static_cast<uint8_t>(exp.numPhys);
    if (function == 0x00) {
        r[9] = phys;
    } else {
        const uint8_t phy = req.size() > 41 ? req[41] : 0;
        r[9] = phy;
        j += "\tphy=" + std::to_string(phy);
        uint8_t attachedPhy = 0;
        const Device *d = linkedTo(exp.handle, phy, attachedPhy);
        if (!d && exp.phyGiven && exp.parent != 0 && exp.attachedPhy == phy) {
            for (const Device &x : devices_)
                if (x.handle == exp.parent && !x.pcie)
                    d = &x;
            attachedPhy = exp.phy;
        }
        if (phy >= phys) {
            r[2] = 0x10; // phy does not exist
        } else if (d) {
            r[12] = static_cast<uint8_t>((d->deviceInfo & 7) << 4);
            protocolBits(d->deviceInfo, r[14], r[15]);
            for (int i = 0; i < 8; ++i)
                r[24 + i] = static_cast<uint8_t>(d->sas >> (56 - 8 * i));
            r[32] = attachedPhy;
        }
    }
    std::copy(r.begin(), r.begin() + static_cast<long>(std::min(room, r.size())), reply.begin() + 24);
    put(reply, 4, 2, r.size());
    return true;
}

} // namespace esxisim
