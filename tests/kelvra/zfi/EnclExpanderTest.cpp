// The expander behind an enclosure as the enclosure processor finds it: the
// additional element status page through the back end, then REPORT GENERAL
// to each address it names.
#include <cstdio>
#include <string>

#include "PdData.h"
#include "ShwEncCp.h"
#include "SimRig.h"

namespace {

// A page 0x0A with `attached` at byte 20 and `own` at byte 48.
std::string page(unsigned code, unsigned long long attached, unsigned long long own) {
    // Two hex digits stand for one byte, so the page is 80 bytes long, byte 20 starts at digit 40
    // and byte 48 at digit 96. Each address fills 16 digits, most significant first: 4660 becomes
    // 0000000000001234.
    std::string h(2 * 80, '0');
    char b[17];
    std::snprintf(b, sizeof b, "%02X", code);
    h.replace(0, 2, b);
    std::snprintf(b, sizeof b, "%016llX", attached);
    h.replace(40, 16, b);
    std::snprintf(b, sizeof b, "%016llX", own);
    h.replace(96, 16, b);
    return h;
}

std::string expanderScenario(const std::string &pageHex) {
    // Only addresses 4660 and 22136 have an expander behind them, with 36 and 12 phys; the cases
    // use 999 and 998 as addresses that stay silent.
    return std::string(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "expanders": [{"sasAddr": 4660, "numPhys": 36}, {"sasAddr": 22136, "numPhys": 12}],
      "enclosures": [{"deviceId": 252, "slotCount": 4, "ses": {"page10": ")") +
           pageHex + R"("}}],
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000}]}]})";
}

class EnclExpander : public SimRig {};

TEST_F(EnclExpander, AddressAndPhyCount) {
    struct Case {
        const char *name;
        unsigned code;
        unsigned long long attached, own;
        int result;
        unsigned long long address;
    };
    // The result is the phy count of the expander that answered, with the attached address
    // preferred over the own one. A page with another code gives 1 and leaves the address alone.
    const Case cases[] = {
        {"attached address answers", 0x0A, 4660, 22136, 36, 4660},
        {"own address when the attached one is silent", 0x0A, 999, 22136, 12, 22136},
        {"neither answers", 0x0A, 999, 998, 0, 0},
        {"another page", 0x02, 4660, 22136, 1, 77},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The page is part of the scenario, so each case needs a session of its own.
        open(expanderScenario(page(c.code, c.attached, c.own)));
        RaidManager *rm = manager(0);
        ASSERT_NE(nullptr, rm);
        PhysicalDevice *pd = rm->getPd(static_cast<U16>(252));
        ASSERT_NE(nullptr, pd);
        ShowEncInfoCp cp(7);
        // A start value other than 0 separates an address set to 0, when neither expander answers,
        // from one never written.
        U64 address = 77;
        EXPECT_EQ(c.result, cp.ExtractEnclData(pd, rm, 252, address));
        EXPECT_EQ(c.address, address);
        close();
        // Removed after closing, so the next case starts without this one's journal.
        std::remove(root.at("/parvelsim/journal.log").c_str());
    }
}

} // namespace
