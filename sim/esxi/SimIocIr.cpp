// The IR side of a simulated driver instance: the management interface the
// IR library opens, integrated-RAID facts and IOC page 6.
#include "SimIoc.h"

namespace esxisim {

namespace {

// The IR driver's interface (11 entries); PCI information carries the whole
// 268-byte payload behind its 12-byte header.
std::vector<Entry> irTable() {
    std::vector<Entry> t;
    const std::pair<uint64_t, uint32_t> kernel[] = {{0x10, 92},    {0x11, 280}, {0x12, 56}, {0x13, 32}, {0x14, 28},
                                                    {0x15, 40012}, {0x16, 12},  {0x17, 24}, {0x1b, 96}, {0x1a, 32}};
    for (const auto &k : kernel) {
        Entry e;
        e.id = k.first;
        e.sizes[0] = k.second;
        e.types[0] = 2;
        t.push_back(e);
    }
    Entry up;
    up.id = 0x18;
    up.location = 2;
    up.synchronous = 0;
    up.numParams = 0;
    up.types[0] = 2;
    t.push_back(up);
    return t;
}

} // namespace

void SimIoc::loadIr(const parvelsim::Json &j) {
    if (!j.get("declare")) {
        table_ = irTable();
        version_ = 0xFA000000u | ((instance_ & 0xFF) << 16);
    }
    const parvelsim::Json *io = j.get("ioc");
    if (!io || !io->get("adapterType"))
        put(iocInfo_, 0, 4, 6);
    const parvelsim::Json *f = j.get("facts");
    if (!f || !f->get("capabilities"))
        put(facts_, 28, 4, 0x00001000);
    // IOC page 6 unless the scenario gives one (MaxVolumes 2, MaxPhysDisks 10 by default).
    for (const Page &p : pages_)
        if (p.type == 0x01 && p.number == 6)
            return;
    Page p;
    p.type = 0x01;
    p.number = 6;
    p.current.assign(60, 0);
    // CapabilitiesFlags: RAID 0, 1E and 1; drive limits; hot spares, disks, volumes; stripe map.
    put(p.current, 4, 4, 0x0000000E);
    put(p.current, 8, 4, 0x000A020A);
    put(p.current, 12, 4, 0x00030202);
    put(p.current, 20, 1, 2);
    put(p.current, 21, 1, num(j.get("maxPhysDisks"), 10));
    put(p.current, 22, 1, num(j.get("maxVolumes"), 2));
    put(p.current, 28, 4, 0x80);
    p.current[1] = 60 / 4;
    p.current[2] = 6;
    p.current[3] = static_cast<uint8_t>(0x01 | p.attr);
    p.nvram = p.dflt = p.current;
    pages_.push_back(p);
}

} // namespace esxisim
