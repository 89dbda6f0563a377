// The links of the topology model: each device sits on one phy of its parent
// (the controller or an expander) and may have further links (a wide port,
// a second path of a dual-ported drive). SAS expander page 0 of each expander.
#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

void SimIoc::loadLinks(Device &d, const Json &j) {
    d.numPhys = j.has("numPhys") ? static_cast<int>(num(j.get("numPhys"))) : -1;
    for (const Json &lj : j.list("links")) {
        Device::Link l;
        l.parent = static_cast<uint16_t>(num(lj.get("parent")));
        l.phy = static_cast<uint8_t>(num(lj.get("phy")));
        l.attachedPhy = static_cast<uint8_t>(num(lj.get("attachedPhy")));
        d.links.push_back(l);
    }
}

const Device *SimIoc::linkedTo(uint16_t parent, uint8_t phy, uint8_t &attachedPhy) const {
    for (const Device &d : devices_) {
        if (d.pcie)
            continue;
        if (d.phyGiven && d.parent == parent && d.phy == phy) {
            attachedPhy = d.attachedPhy;
            return &d;
        }
        for (const Device::Link &l : d.links)
            if (l.parent == parent && l.phy == phy) {
                attachedPhy = l.attachedPhy;
                return &d;
            }
    }
    return nullptr;
}

// Page 1 of phy `phy` of expander `handle`: the device linked below it, the
// expander above it (its own upstream link), or nothing within its phy count.
bool SimIoc::expanderPage1(uint16_t handle, uint8_t phy, Bytes &b) const {
    const Device *self = nullptr;
    for (const Device &e : devices_)
        if (e.handle == handle && !e.pcie)
            self = &e;
    uint8_t attachedPhy = 0;
    const Device *pick = linkedTo(handle, phy, attachedPhy);
    if (!pick && self && self->parent != 0 && self->phyGiven && self->attachedPhy == phy) {
        for (const Device &e : devices_)
            if (e.handle == self->parent && !e.pcie)
                pick = &e;
        attachedPhy = self->phy;
    }
    if (!pick && (!self || self->numPhys < 0 || phy >= self->numPhys))
        return false;
    b.assign(44, 0);
    b[8] = self ? self->port : 0;
    b[11] = phy;
    if (pick) {
        b[33] = attachedPhy;
        put(b, 18, 2, pick->handle);
        put(b, 24, 4, pick->deviceInfo);
        b[32] = pick->linkRate;
    }
    put(b, 40, 2, handle);
    return true;
}

bool SimIoc::expanderPage0(uint32_t address, Bytes &b) const {
    const uint32_t form = address >> 28;
    const uint16_t handle = static_cast<uint16_t>(address & 0xFFFF);
    const Device *pick = nullptr;
    for (const Device &d : devices_) {
        const uint32_t type = d.deviceInfo & 7;
        if (d.pcie || (type != 2 && type != 3))
            continue;
        if (form == 2 ? d.handle == handle
                      : form == 0 && (handle == 0xFFFF || d.handle > handle) && (!pick || d.handle < pick->handle))
            pick = &d;
    }
    if (!pick)
        return false;
    b.assign(60, 0);
    b[8] = pick->port;
    put(b, 12, 8, pick->sas);
    put(b, 24, 2, pick->handle);
    put(b, 26, 2, pick->parent);
    b[32] = static_cast<uint8_t>(pick->numPhys > 0 ? pick->numPhys : 0);
    return true;
}

} // namespace esxisim
