// The Ethernet pages of the IT request helpers: the text of page 0 built from
// its bytes, and the read of page 1 in process through the real IT library
// against the simulated driver.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DataProvider.h"
#include "ITUtils.h"
#include "json/writer.h"
#include "ItCmdRoot.h"

namespace itcmds {
namespace {

using namespace ITUtils;

// A page 0 set byte by byte at its offsets (little-endian words).
struct Eth0 {
    std::vector<U8> bytes = std::vector<U8>(156, 0);
    Eth0 &put(size_t off, size_t width, unsigned long long v) {
        for (size_t k = 0; k < width; ++k)
            bytes[off + k] = static_cast<U8>(v >> (8 * k));
        return *this;
    }
    Eth0 &text(size_t off, const std::string &s) {
        std::memcpy(bytes.data() + off, s.data(), s.size());
        return *this;
    }
    // The six addresses from byte 60, each four words.
    Eth0 &addresses(const std::vector<std::vector<U32>> &words) {
        for (size_t a = 0; a < words.size(); ++a)
            for (size_t w = 0; w < words[a].size(); ++w)
                put(60 + 16 * a + 4 * w, 4, words[a][w]);
        return *this;
    }
    // What the page shows on standard output and on standard error, with the
    // given answer format.
    std::pair<std::string, std::string> shownOn(json::WriterType type) const {
        ZMI2_CONFIG_PAGE_ETHERNET_0 page;
        std::memcpy(&page, bytes.data(), sizeof page);
        const json::WriterType before = json::WriterFactory::getWriterType();
        json::WriterFactory::setWriterType(type);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(showEth(&page), 1);
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        json::WriterFactory::setWriterType(before);
        return {out, err};
    }
    // The plain-text lines, inside the envelope on standard output.
    std::string shown() const {
        auto streams = shownOn(json::LegacyWriter);
        EXPECT_EQ(streams.second, "");
        return streams.first;
    }
};

// Every byte that no field owns, and the page header, set: a reader one byte
// off shows them.
Eth0 noisy() {
    Eth0 p;
    p.put(0, 8, 0x0102030405060708ULL).put(45, 3, 0xFFFFFF).put(59, 1, 0xFF);
    return p;
}

std::string row(const std::string &label, const std::string &value) {
    return "\t" + label + std::string(35 - label.size(), ' ') + ": " + value + "\n";
}

const std::vector<std::vector<U32>> kIpv4 = {{0xC0A80A05, 0x11111111, 0x22222222, 0x33333333},
                                             {0xFFFFFF00, 1, 2, 3},
                                             {0xC0A80A01, 4, 5, 6},
                                             {0x0A000035, 7, 8, 9},
                                             {0x0A000036, 10, 11, 12},
                                             {0xC0A80AFE, 13, 14, 15}};

TEST(ItEthernetPage, EnabledWithIpv4Addresses) {
    Eth0 p = noisy();
    p.text(8, "mgmt-port-7").put(44, 1, 0x1A).put(48, 4, 1).put(52, 1, 0x83);
    p.put(53, 6, 0x554433221100ULL).addresses(kIpv4);
    EXPECT_EQ(p.shown(), row("HostName", "mgmt-port-7") + row("Number of Ethernet interfaces", "0x1a") +
                             row("Ethernet Status", "Enabled") +
                             row("Media State", "Full Duplex, Connected at 1 Gb/s") +
                             row("MAC Address", "55:44:33:22:11:00") + row("IP Address", "192.168.10.5") +
                             row("Subnet Mask", "255.255.255.0") + row("Gateway IP Address", "192.168.10.1") +
                             row("DNS1 Address", "10.0.0.53") + row("DNS2 Address", "10.0.0.54") +
                             row("DHCP Address", "192.168.10.254") + "\n");
}

TEST(ItEthernetPage, Ipv6AddressesFromTheLastWord) {
    Eth0 p = noisy();
    p.text(8, "h6").put(44, 1, 2).put(48, 4, 3).put(52, 1, 0x02).put(53, 6, 0x0A0B0C0D0E0FULL);
    p.addresses({{0x00010002, 0x00030004, 0x00050006, 0x20010DB8},
                 {0, 0, 0, 0xFFFFFFFF},
                 {0x0000BEEF, 0, 0, 0xFE800000},
                 {0x00000053, 0, 0, 0x20010DB8},
                 {0x00000054, 0, 0, 0x20010DB8},
                 {0x00000001, 0x00000ABC, 0, 0xFE800000}});
    EXPECT_EQ(p.shown(),
              row("HostName", "h6") + row("Number of Ethernet interfaces", "0x2") + row("Ethernet Status", "Enabled") +
                  row("Media State", "Half Duplex, Connected at 100 Mb/s") + row("MAC Address", "0a:0b:0c:0d:0e:0f") +
                  row("IP Address", "2001:0db8:0005:0006:0003:0004:0001:0002") +
                  row("Subnet Mask", "ffff:ffff:0000:0000:0000:0000:0000:0000") +
                  row("Gateway IP Address", "fe80:0000:0000:0000:0000:0000:0000:beef") +
                  row("DNS1 Address", "2001:0db8:0000:0000:0000:0000:0000:0053") +
                  row("DNS2 Address", "2001:0db8:0000:0000:0000:0000:0000:0054") +
                  row("DHCP Address", "fe80:   0:   0:   0:   0: abc:   0:   1") + "\n");
}

// Without bit 0 of the status word nothing after the status is shown.
TEST(ItEthernetPage, DisabledShowsThreeLines) {
    const struct {
        const char *what;
        unsigned long long status;
    } cases[] = {{"status clear", 0}, {"IPv6 bit alone", 2}, {"upper bits alone", 0xFFFFFFFEULL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Eth0 p = noisy();
        p.text(8, "off").put(44, 1, 1).put(48, 4, c.status).put(52, 1, 0x83).addresses(kIpv4);
        EXPECT_EQ(p.shown(), row("HostName", "off") + row("Number of Ethernet interfaces", "0x1") +
                                 row("Ethernet Status", "Disabled"));
    }
}

TEST(ItEthernetPage, MediaStateDuplexAndSpeed) {
    const struct {
        unsigned state;
        const char *text;
    } cases[] = {
        {0x00, "Half Duplex, Not Connected"},         {0x01, "Half Duplex, Connected at 10 Mb/s"},
        {0x02, "Half Duplex, Connected at 100 Mb/s"}, {0x03, "Half Duplex, Connected at 1 Gb/s"},
        {0x04, "Half Duplex, Not Connected"},         {0x07, "Half Duplex, Not Connected"},
        {0x7B, "Half Duplex, Connected at 1 Gb/s"},   {0x80, "Full Duplex, Not Connected"},
        {0x81, "Full Duplex, Connected at 10 Mb/s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        Eth0 p = noisy();
        p.put(48, 4, 1).put(52, 1, c.state);
        const std::string out = p.shown();
        EXPECT_NE(out.find(row("Media State", c.text)), std::string::npos) << out;
    }
}

TEST(ItEthernetPage, HostNameFillsItsField) {
    Eth0 p = noisy();
    const std::string name(36, 'n');
    p.text(8, name).put(44, 1, 0x41);
    EXPECT_EQ(p.shown(), row("HostName", name) + row("Number of Ethernet interfaces", "0x41") +
                             row("Ethernet Status", "Disabled"));
    EXPECT_EQ(showEth(nullptr), 1);
}

// With JSON output the envelope holds the answer alone: the lines go to
// standard error as they are. In plain text they sit inside the envelope,
// encoded.
TEST(ItEthernetPage, LinesOutsideTheAnswer) {
    Eth0 p = noisy();
    p.text(8, "a<b&c").put(44, 1, 1);
    const std::string plain =
        row("HostName", "a<b&c") + row("Number of Ethernet interfaces", "0x1") + row("Ethernet Status", "Disabled");
    auto asJson = p.shownOn(json::JSONWriter);
    EXPECT_EQ(asJson.first, "");
    EXPECT_EQ(asJson.second, plain);
    auto text = p.shownOn(json::LegacyWriter);
    EXPECT_EQ(text.first, row("HostName", "a&lt;b&amp;c") + row("Number of Ethernet interfaces", "0x1") +
                              row("Ethernet Status", "Disabled"));
    EXPECT_EQ(text.second, "");
}

const U32 kId = 0x05000000;

class ItEthernet : public ItCmdRoot {
protected:
    void TearDown() override {
        ItCmdRoot::TearDown();
        // The helpers open the library for the root of the test that asks
        // first: the next test's helpers open it again for their own root.
        ParvelItDp::releaseInstances();
    }
    void start(const std::string &pages, const std::string &members = "") {
        scenario(itlib::instances({itlib::ioc(0, itPages(pages) + members)}));
        inited_ = true; // closed at the end
    }
    // Calls with outputs and data that must come back untouched; the output.
    std::string program(U32 ctrlId, int expected = 0) {
        U8 data[4] = {1, 2, 3, 4};
        U8 keep = 0;
        U8 *out = &keep;
        U32 outSize = 77;
        testing::internal::CaptureStdout();
        EXPECT_EQ(parseAndProgramEth(15, ctrlId, data, sizeof data, &out, &outSize), expected);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, &keep);
        EXPECT_EQ(outSize, 77u);
        EXPECT_EQ(data[0] + data[1] + data[2] + data[3], 10);
        return printed;
    }
    size_t pageOneReads(const char *action) { return count({"action=" + std::string(action), "page=0x00.1"}); }
};

// Page 1 of the extended page type, its non-volatile copy; nothing written.
TEST_F(ItEthernet, ReadsPageOneAndKeepsNothing) {
    start(R"({"ext": 0, "number": 1, "length": 64, "set": [[8, 4, "0x11223344"]], "nvram": {"set": [[8, 4, 7]]}})");
    EXPECT_EQ(program(kId), "");
    EXPECT_EQ(pageOneReads("6"), 1u);
    EXPECT_EQ(pageOneReads("1"), 0u);
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItEthernet, UnknownControllerIsReported) {
    start(R"({"ext": 0, "number": 1, "length": 64})");
    EXPECT_EQ(program(0x05000007), "Invalid controller ID\n");
    EXPECT_EQ(pageOneReads("0") + pageOneReads("6"), 0u);
}

// A missing, refused or overlong page: still 0, nothing printed or written.
TEST_F(ItEthernet, FailedOrLongReadsAreSilent) {
    start(R"({"ext": 0, "number": 1, "length": 2048, "nvram": {"set": [[2040, 4, "0xFFFFFFFF"]]}})",
          R"(, "faults": [{"action": 6, "iocStatus": 34, "times": 1}])");
    EXPECT_EQ(program(kId), "");
    EXPECT_EQ(program(kId), "");
    EXPECT_EQ(pageOneReads("6"), 2u);
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItEthernet, MissingPageIsSilent) {
    start("");
    EXPECT_EQ(program(kId), "");
    EXPECT_EQ(pageOneReads("6"), 0u);
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
