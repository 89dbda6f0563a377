// Energy-pack gas-gauge firmware download of the real program against the
// simulated firmware's flash receiver and VPD write: what is flashed for a
// valid image, the VPD block sent after it, and the refusals that flash
// nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../encl/CliText.h"
#include "E2EHelpers.h"
#include "FwImageGen.h"
#include "FwRun.h"

namespace {

using fwgen::Part;
using testsupport::TempRoot;

const uint32_t kFirmwareLength = 0x10000, kVpdLength = 100;

void put32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

uint32_t crc32(const std::string &b, size_t from, size_t to, uint32_t reg) {
    for (size_t i = from; i < to; ++i) {
        reg ^= static_cast<uint8_t>(b[i]);
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    }
    return reg;
}

struct GgImage {
    std::string name = "BQMI";
    std::string version = "26831-08"; // at header offset 62
    bool extended = true;
    uint32_t fwLength = kFirmwareLength, vpdLength = kVpdLength;
    uint32_t family = fwgen::kFamily;
    bool second = false; // a second component after the first
    uint32_t size = 0x20000;
};

std::string build(const GgImage &g) {
    std::vector<Part> parts(1);
    parts[0].name = g.name;
    parts[0].family = g.family;
    parts[0].size = g.size;
    if (g.second) {
        parts.push_back(parts[0]);
        parts[1].name = "BQMI";
    }
    std::string b = fwgen::image(parts);
    if (g.extended) {
        put32(b, 48, 0x50584546u);
        b.replace(62, 8, std::string(g.version + std::string(8, '\0')).substr(0, 8));
        put32(b, 78, g.fwLength);
        put32(b, 82, g.vpdLength);
    }
    return b;
}

// What the gas gauge should receive: the first L bytes with the lengths
// cleared, the flash size set to L and the CRC recomputed.
std::string expectedFlash(const std::string &file) {
    std::string f = file.substr(0, kFirmwareLength);
    put32(f, 78, 0);
    put32(f, 82, 0);
    put32(f, 24, kFirmwareLength);
    uint32_t crc = crc32(f, 0, 56, 0);
    crc = crc32(f, 60, f.size(), crc);
    put32(f, 56, crc);
    return f;
}

std::string scenario(const std::string &battery, unsigned memory = 4096, unsigned ops2 = 1u << 16) {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[176, 4, )" << fwgen::kFamily
      << "], [1488, 2, " << memory << "], [1956, 4, " << ops2 << "]]}" << battery << "}]}";
    return s.str();
}

std::string pack(const std::string &module) {
    return R"(, "battery": {"present": true, "design": {"moduleVersion": ")" + module + R"("}})";
}

class GasGauge : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, scenario(pack("26831-07"))); }
    void use(const std::string &s) { root.writeFile("/parvelsim/scenario.json", s); }
    fe::Run run(const std::string &image, const std::vector<std::string> &options = {}) {
        ::unlink((root.path() + "/parvelsim/flash1.open").c_str());
        ::unlink((root.path() + "/parvelsim/flash1.bin").c_str());
        ::unlink((root.path() + "/parvelsim/ggvpd1.bin").c_str());
        std::string path = root.writeFile("/images/gg.rom", image);
        std::vector<std::string> args = {"/c0", "download", "file=" + path, "fwtype=2"};
        args.insert(args.end(), options.begin(), options.end());
        return fwrun::kelvra(root, args);
    }
    std::string journal() { return testsupport::slurp(root.path() + "/parvelsim/journal.log"); }
    bool flashed() { return journal().find("opcode=0x010F0300") != std::string::npos; }
    bool vpdSent() { return journal().find("opcode=0x010EE101") != std::string::npos; }
    bool restarted() { return journal().find("opcode=0x01050000") != std::string::npos; }
    std::string dump(const std::string &name) { return testsupport::slurp(root.path() + "/parvelsim/" + name); }
    TempRoot root;
};

// Every family word of the image table marks a component: the first chip
// code, one in the middle and the signed-image word at its end (the
// controller's own each time).
TEST_F(GasGauge, EveryFamilyWordMarksTheImage) {
    for (uint32_t family : {fwgen::kFamily, 0x3042564Bu, 0xEB000042u}) {
        SCOPED_TRACE(family);
        std::string s = scenario(pack("26831-07"));
        const std::string own = "[176, 4, " + std::to_string(fwgen::kFamily) + "]";
        s.replace(s.find(own), own.size(), "[176, 4, " + std::to_string(family) + "]");
        use(s);
        GgImage g;
        g.family = family;
        fe::Run r = run(build(g));
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        EXPECT_TRUE(flashed()) << r.r.out;
    }
}

TEST_F(GasGauge, NewerRevisionIsFlashedAndItsVpdWritten) {
    const std::string file = build(GgImage{});
    fe::Run r = run(file);
    EXPECT_EQ(clitext::body(r.r.out),
              "Controller = 0\nStatus = Success\nDescription = None\n\n\nFlash Details :\n=============\n\n"
              "------------------------------------------------------------------------------\n"
              "Image_Name Status                            ImageVersion ModuleVersion ErrCd \n"
              "------------------------------------------------------------------------------\n"
              "BQMI       Firmware updated, reboot required 26831-08     26831-07          0 \n"
              "BQMI       VPD updated                       -            -                 0 \n"
              "------------------------------------------------------------------------------\n\n\n");
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_TRUE(dump("flash1.bin") == expectedFlash(file)) << "the flashed firmware differs";
    std::string vpd = dump("ggvpd1.bin");
    ASSERT_EQ(vpd.size(), kVpdLength + 7);
    EXPECT_EQ(vpd.substr(0, 7), std::string("\x6b\0\0\0\0\0\0", 7));
    EXPECT_TRUE(vpd.substr(7) == file.substr(kFirmwareLength, kVpdLength));
    std::regex mbox("opcode=0x010EE101\tmbox=055201000000000064000000\t");
    EXPECT_TRUE(std::regex_search(journal(), mbox)) << journal();
    EXPECT_FALSE(restarted());
    // With ResetNow the controller is restarted after the VPD write.
    fe::Run now = run(file, {"resetnow"});
    EXPECT_NE(now.r.out.find("BQMI       Firmware updated "), std::string::npos) << now.r.out;
    EXPECT_EQ(now.r.exitCode, 0);
    const std::string j = journal();
    ASSERT_NE(j.find("opcode=0x010EE101"), std::string::npos);
    EXPECT_NE(j.find("opcode=0x01050000", j.find("opcode=0x010EE101")), std::string::npos) << j;
}

// The checks that options or the controller's memory waive: each image is
// flashed and its VPD block written.
TEST_F(GasGauge, WaivedChecksFlash) {
    GgImage otherFamily, lowerRevision;
    otherFamily.family = fwgen::kOtherFamily;
    lowerRevision.version = "26831-01";
    const struct {
        const char *name;
        GgImage image;
        std::string battery;
        std::vector<std::string> options;
    } cases[] = {
        {"other family with nosigchk", otherFamily, pack("26831-07"), {"nosigchk"}},
        {"empty pack module with noverchk", GgImage{}, pack(""), {"noverchk"}},
        {"small pack on a large controller takes any revision", lowerRevision, pack("26536-09"), {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        use(scenario(k.battery));
        fe::Run r = run(build(k.image), k.options);
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        EXPECT_NE(r.r.out.find("VPD updated"), std::string::npos) << r.r.out;
        EXPECT_TRUE(flashed());
        EXPECT_TRUE(vpdSent());
    }
}

// Without the extended header the whole component is flashed as it stands,
// in 32 KiB pieces, and neither versions nor the VPD block are handled.
TEST_F(GasGauge, PlainComponentIsFlashedWhole) {
    GgImage g;
    g.extended = false;
    g.size = 40000;
    const std::string file = build(g);
    fe::Run r = run(file);
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    // One row, its version columns empty.
    EXPECT_TRUE(std::regex_search(clitext::body(r.r.out),
                                  std::regex("ErrCd \n-+\nBQMI +Firmware updated, reboot required +0 \n-+\n")))
        << r.r.out;
    EXPECT_EQ(r.r.out.find("VPD"), std::string::npos) << r.r.out;
    EXPECT_FALSE(vpdSent());
    EXPECT_TRUE(dump("flash1.bin") == file) << "the flashed component differs";
    const std::string j = journal();
    std::regex chunk("opcode=0x010F0200\tmbox=([0-9a-fA-F]{24})\t[^\n]*len=([0-9]+)");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(j.begin(), j.end(), chunk), end; it != end; ++it)
        seen.push_back((*it)[1].str().substr(0, 8) + " " + (*it)[2].str());
    EXPECT_EQ(seen, (std::vector<std::string>{"00000000 32768", "00800000 7232"})) << j;
}

TEST_F(GasGauge, RefusalsFlashNothing) {
    struct Case {
        const char *name;
        GgImage image;
        std::string battery;
        unsigned memory;
        std::vector<std::string> options;
        const char *expect;
        unsigned ops2 = 1u << 16; // online reset supported
    };
    GgImage sameRev, otherModule, twoParts, otherName, otherFamily, fwPastEnd, vpdPastEnd, vpdHuge, fwShort;
    sameRev.version = "26831-07";
    otherModule.version = "26536-09";
    twoParts.second = true;
    otherName.name = "APP ";
    otherFamily.family = fwgen::kOtherFamily;
    fwPastEnd.fwLength = 0x30000;
    vpdPastEnd.vpdLength = 0x10001;
    vpdHuge.vpdLength = 0xFFFFFFF9u;
    fwShort.fwLength = 59;
    const Case cases[] = {
        {"same revision", sameRev, pack("26831-07"), 4096, {}, "Doesn&apos;t need update"},
        {"other module", otherModule, pack("26831-07"), 4096, {}, "Module version doesn&apos;t match"},
        {"small pack on a large controller", otherModule, pack("26536-01"), 4096, {}, "Module version mismatch"},
        {"small pack on a small controller",
         GgImage{},
         pack("26536-01"),
         1024,
         {},
         "Module version doesn&apos;t match"},
        {"empty pack module", GgImage{}, pack(""), 4096, {}, "Empty ModuleVersion"},
        {"no battery", GgImage{}, "", 4096, {}, "Status = Failure"},
        {"two components", twoParts, pack("26831-07"), 4096, {}, "Invalid Image"},
        {"not a gas-gauge component", otherName, pack("26831-07"), 4096, {}, "Invalid Image"},
        {"other family", otherFamily, pack("26831-07"), 4096, {}, "Invalid Check Word"},
        {"firmware past the file", fwPastEnd, pack("26831-07"), 4096, {}, "Invalid Image"},
        {"vpd past the file", vpdPastEnd, pack("26831-07"), 4096, {}, "Invalid Image"},
        {"vpd length wrapping", vpdHuge, pack("26831-07"), 4096, {}, "Invalid Image"},
        {"firmware shorter than its header", fwShort, pack("26831-07"), 4096, {}, "Invalid Image"},
        {"resetnow without online reset",
         GgImage{},
         pack("26831-07"),
         4096,
         {"resetnow"},
         "Description = Reset now is not supported\n",
         0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        use(scenario(k.battery, k.memory, k.ops2));
        fe::Run r = run(build(k.image), k.options);
        EXPECT_NE(r.r.out.find(k.expect), std::string::npos) << r.r.out;
        EXPECT_NE(r.r.exitCode, 0);
        EXPECT_FALSE(flashed());
        EXPECT_FALSE(vpdSent());
        EXPECT_EQ(r.r.err, "");
    }
}

} // namespace
