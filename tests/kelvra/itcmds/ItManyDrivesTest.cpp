// An IT controller with more devices than 256: every drive keeps its row.
#include <regex>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItManyDrives : public ItCmdRoot {};

// `drives` SAS disks in enclosures of `slots` slots, each enclosure with its
// SES processor; the processors have the highest device handles, so they
// come last in the controller's device walk.
std::string manyDrives(unsigned drives, unsigned slots) {
    const unsigned enclosures = (drives + slots - 1) / slots;
    std::string encl, devices;
    char text[256];
    for (unsigned e = 0; e < enclosures; ++e) {
        std::snprintf(text, sizeof text,
                      "%s{\"handle\": %u, \"logicalId\": \"0x500A0B0C0D0E%04X\", \"flags\": 1, \"slots\": %u, "
                      "\"sep\": %u, \"level\": 3}",
                      e ? ", " : "", e + 1, e * 16, slots, 2000 + e);
        encl += text;
        std::snprintf(text, sizeof text,
                      "%s{\"handle\": %u, \"sas\": \"0x500A0B0C0D0E%04X\", \"enclosure\": %u, \"slot\": %u, "
                      "\"deviceInfo\": 16385, \"type\": 13, \"vendor\": \"SIMENCL\", \"product\": \"SIM BACKPLANE\", "
                      "\"ses\": {\"elements\": [[23, %u], [2, 2], [3, 3], [4, 1]]}}",
                      e ? ", " : "", 2000 + e, e * 16 + 15, e + 1, slots, slots);
        devices += text;
    }
    for (unsigned i = 0; i < drives; ++i) {
        std::snprintf(text, sizeof text,
                      ", {\"handle\": %u, \"sas\": \"0x5000C500%08X\", \"enclosure\": %u, \"slot\": %u}", 9 + i, 9 + i,
                      1 + i / slots, i % slots);
        devices += text;
    }
    return itPages() + ", \"enclosures\": [" + encl + "], \"devices\": [" + devices + "]";
}

size_t driveRows(const std::string &out) {
    static const std::regex row("\n *[0-9]+:[0-9]+ +[0-9]+ JBOD ");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(out.begin(), out.end(), row), std::sregex_iterator()));
}

TEST_F(ItManyDrives, EveryDriveHasItsRow) {
    struct Case {
        unsigned drives, slots;
    };
    // 255 to 257 drives, and 250 drives in enclosures of 24 (261 devices).
    const Case cases[] = {{255, 64}, {256, 64}, {257, 64}, {250, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.drives) + " drives, " + std::to_string(c.slots) + " slots");
        controller(manyDrives(c.drives, c.slots));
        testsupport::RunResult all = kelvra({"/c1/eall/sall", "show"});
        EXPECT_EQ(all.exitCode, 0) << all.out.substr(0, 2000);
        EXPECT_EQ(valueOf(all.out, "Status"), "Success");
        EXPECT_EQ(driveRows(all.out), c.drives);
        testsupport::RunResult show = kelvra({"/c1", "show"});
        EXPECT_EQ(show.exitCode, 0);
        EXPECT_EQ(valueOf(show.out, "Physical Drives"), std::to_string(c.drives));
        EXPECT_EQ(driveRows(show.out), c.drives);
        EXPECT_EQ(mutations(), 0u);
    }
}

} // namespace
} // namespace itcmds
