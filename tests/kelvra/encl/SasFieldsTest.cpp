// SAS address texts, REPORT PHY ERROR LOG counters and the port numbers of
// an expander as the enclosure processor reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ShwEncCp.h"

namespace {

// Text is read as hex digits of either case. A bad character ends the reading with result 1 but
// keeps what came before it: "5g" gives 5, and "0x12" gives 0 because the x follows the first
// zero. Seventeen digits keep the first sixteen with result 1.
TEST(SasFields, AddressText) {
    struct Case {
        std::string text;
        unsigned long long value;
        int result;
    };
    const Case cases[] = {
        {"1f", 31, 0},
        {"1F", 31, 0},
        {"5g", 5, 1},
        {"", 0, 0},
        {"500A0000000000A0", 0x500A0000000000A0ull, 0},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull, 0},
        {"123456789ABCDEF01", 0x123456789ABCDEF0ull, 1},
        {"0x12", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is no case's value, so a conversion that left its output unwritten would show, even
        // for the empty text.
        U64 v = 99;
        EXPECT_EQ(ShowEncInfoCp::ConvertSASAddressToU64(c.text.c_str(), &v), c.result);
        EXPECT_EQ(v, c.value);
    }
    // The most significant byte comes first: 1 * 256 + 2 = 258.
    const U8 bytes[8] = {0, 0, 0, 0, 0, 0, 1, 2};
    EXPECT_EQ(ShowEncInfoCp::ExtractSASAddress(bytes), 258u);
    const U8 high[8] = {0x50, 0x0A, 0, 0, 0, 0, 0, 0xA0};
    EXPECT_EQ(ShowEncInfoCp::ExtractSASAddress(high), 0x500A0000000000A0ull);
}

TEST(SasFields, PhyErrorCounters) {
    std::vector<U8> resp(1032, 0);
    const U8 counters[16] = {0, 0, 1, 2, 0, 0, 0, 3, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // The four counters lie from byte 12 on as big-endian 32-bit values: 0, 0, 1, 2 gives 258.
    std::memcpy(resp.data() + 12, counters, sizeof counters);
    U32 a = 0, b = 0, c = 0, d = 0;
    ShowEncInfoCp::extractPhyErrCounters(resp.data(), &a, &b, &c, &d);
    EXPECT_EQ(a, 258u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 0x80000000u);
    EXPECT_EQ(d, 0xFFFFFFFFu);
}

struct Conn {
    U64 addr;
    unsigned type, port;
    bool valid;
};

// The count is passed apart from the list, so a record can claim fewer or more entries than were
// filled.
TZ_SAS_PHY_CONNECTIONS connections(const std::vector<Conn> &list, U32 count) {
    TZ_SAS_PHY_CONNECTIONS c;
    // Entries that are not filled keep address 0, which is not the expander's, so they add no port
    // even when the count covers them.
    std::memset(&c, 0, sizeof c);
    c.count = count;
    for (size_t i = 0; i < list.size() && i < 24; ++i) {
        c.phy[i].sasAddr = list[i].addr;
        c.phy[i].deviceType = list[i].type;
        c.phy[i].sasPortNumber = list[i].port;
        c.phy[i].sasPortNumberValid = list[i].valid;
    }
    return c;
}

TEST(SasFields, PortNumbersOfAnExpander) {
    const U64 exp = 0x500A0000000000A0ull, other = 0x500B0000000000B0ull;
    struct Case {
        const char *what;
        std::vector<Conn> conns;
        U32 count;
        std::vector<U8> ports;
    };
    const Case cases[] = {
        {"two PHYs on port 2, one on 5",
         {{exp, 2, 2, true}, {exp, 2, 2, true}, {exp, 2, 5, true}},
         3,
         {2, 5, 0xFF, 0xFF}},
        {"invalid port, other type, other address add nothing",
         {{exp, 2, 1, false}, {exp, 3, 3, true}, {other, 2, 4, true}, {exp, 1, 6, true}},
         4,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"a fifth port is dropped",
         {{exp, 2, 1, true}, {exp, 2, 2, true}, {exp, 2, 3, true}, {exp, 2, 4, true}, {exp, 2, 5, true}},
         5,
         {1, 2, 3, 4}},
        {"entries beyond the count are not read", {{exp, 2, 1, true}, {exp, 2, 2, true}}, 1, {1, 0xFF, 0xFF, 0xFF}},
        {"a count above the record's 24 entries", {{exp, 2, 7, true}}, 0xFFFF, {7, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Slots without a port are expected to hold 0xFF. A repeated port takes one slot: ports 2,
        // 2, 5 give 2 and 5.
        U8 ports[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(ShowEncInfoCp::populatePortNumber(connections(c.conns, c.count), exp, ports), 0);
        EXPECT_EQ(std::vector<U8>(ports, ports + 4), c.ports);
    }
}

} // namespace
