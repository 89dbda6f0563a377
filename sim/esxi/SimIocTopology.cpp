// The links of the topology model: each device sits on one phy of its parent
// (the controller or an expander) and may have further links (a wide port,
// a second path of a dual-ported drive). SAS expander page 0 of each expander.
#include "SasPageLayout.h"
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
    using namespace layout;
    const Layout &l = kSasExpander1;
    b = blank(l);
    set(b, l, "PhysicalPort", self ? self->port : 0);
    set(b, l, "NumPhys", self && self->numPhys > 0 ? self->numPhys : 0);
    set(b, l, "Phy", phy);
    set(b, l, "PhyIdentifier", phy);
    set(b, l, "ExpanderDevHandle", handle);
    if (pick) {
        set(b, l, "AttachedDevHandle", pick->handle);
        set(b, l, "AttachedDeviceInfo", pick->deviceInfo);
        set(b, l, "NegotiatedLinkRate", pick->linkRate);
        set(b, l, "AttachedPhyIdentifier", attachedPhy);
    }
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
    using namespace layout;
    const Layout &l = kSasExpander0;
    b = blank(l);
    set(b, l, "PhysicalPort", pick->port);
    set(b, l, "SASAddress", pick->sas);
    set(b, l, "DevHandle", pick->handle);
    set(b, l, "ParentDevHandle", pick->parent);
    set(b, l, "NumPhys", pick->numPhys > 0 ? pick->numPhys : 0);
    return true;
}

} // namespace esxisim
