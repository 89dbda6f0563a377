// PHY loopback of the IT firmware model: IO UNIT CONTROL operation 8 clears a
// PHY's error counters (SAS PHY page 1), operation 0x83 runs the loopback and
// leaves the scenario's "loopback" counters on the PHYs it names.
#include <cstdio>

#include "SimIoc.h"

namespace esxisim {

void SimIoc::loadLoopback(const parvelsim::Json &j) {
    loopback_.clear();
    for (const parvelsim::Json &lj : j.list("loopback")) {
        LoopbackErrors e;
        e.phy = static_cast<uint8_t>(num(lj.get("phy")));
        if (const parvelsim::Json *a = lj.get("counters"))
            for (size_t i = 0; i < 4 && i < a->arr.size(); ++i)
                e.counters[i] = static_cast<uint32_t>(num(&a->arr[i]));
        loopback_.push_back(e);
    }
}

void SimIoc::phyLoopback(uint8_t operation, uint8_t phy, std::string &j) {
    if (operation == 8) {
        Page *p = findPage(0x0F, 0x13, 1, phy);
        if (!p)
            return;
        for (size_t i = 12; i < 28 && i < p->current.size(); ++i)
            p->current[i] = 0;
        j += "\tphylog=cleared";
        dirty_ = true;
    } else if (operation == 0x83) {
        for (const LoopbackErrors &e : loopback_) {
            Page *p = findPage(0x0F, 0x13, 1, e.phy);
            if (!p || p->current.size() < 28)
                continue;
            for (size_t k = 0; k < 4; ++k)
                put(p->current, 12 + 4 * k, 4, e.counters[k]);
            dirty_ = true;
        }
        j += "\tloopback=run";
    }
}

} // namespace esxisim
