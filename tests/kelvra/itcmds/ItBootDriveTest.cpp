// Boot drive, online and offline of IT controller drives.
#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItBootDrive : public ItCmdRoot {};

TEST_F(ItBootDrive, OnlineNeedsLogicalDriveSupport) {
    controller(itPages());
    for (const char *state : {"online", "offline"}) {
        testsupport::RunResult r = kelvra({"/c1/eall/sall", "set", state});
        EXPECT_NE(r.exitCode, 0) << state;
        EXPECT_EQ(valueOf(r.out, "Description"), "Unsupported command") << state << "\n" << r.out;
    }
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItBootDrive, NoDriveToBootFrom) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1/e1/s0", "set", "bootdrive=on"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "No drive found!") << r.out;
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItBootDrive, SelectionFailureWritesNothing) {
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [{"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0}])");
    testsupport::RunResult r = kelvra({"/c1/e1/s0", "set", "bootdrive=off"});
    // The drive is not the requested boot device (the page names another
    // address), or the selection does not find it: either way the command
    // fails and BIOS page 2 is not written.
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(count({"action=4", "page=0x02.2"}), 0u);
}

// Boot drive by the mapping mode of IOC page 8 (Flags bits 1-3): the page is
// written twice (the alternate check, then the new device), to NVRAM. The
// journal keeps the first bytes of each write: the form at byte 28 and the
// start of the requested device at byte 32.
struct MappingCase {
    const char *name;
    int flags;
    const char *form;   // hex of bytes 28-31
    const char *device; // hex of the first bytes at 32
};

class ItBootMapping : public ItCmdRoot, public ::testing::WithParamInterface<MappingCase> {
protected:
    std::vector<std::string> biosWrites() const {
        std::vector<std::string> out;
        for (const std::string &l : journal())
            if (l.find("action=4\tpage=0x02.2\t") != std::string::npos)
                out.push_back(l.substr(l.find("data=") + 5, l.find("\tioc=") - l.find("data=") - 5));
        return out;
    }
};

TEST_P(ItBootMapping, SetsTheRequestedBootDevice) {
    const MappingCase &c = GetParam();
    controller(itPages(R"({"type": 1, "number": 8, "length": 24, "set": [[12, 2, )" + std::to_string(c.flags) + "]]}") +
               itDrives());
    testsupport::RunResult r = kelvra({"/c1/e2/s0", "set", "bootdrive=on"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Please reboot the system for the changes to take effect.");
    std::vector<std::string> w = biosWrites();
    ASSERT_EQ(w.size(), 2u);
    // The page as read (form 5, 0x5000C50000000002), then the new device.
    EXPECT_EQ(w[0].substr(56, 8 + 14), "050000000200000000c500") << w[0];
    EXPECT_EQ(w[1].substr(56, 8), c.form) << w[1];
    EXPECT_EQ(w[1].substr(64, 14), c.device) << w[1];
    EXPECT_EQ(count({"reset"}), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ItBootMapping,
                         ::testing::Values(MappingCase{"DevicePersistence", 0, "05000000", "0900000000c500"},
                                           // Enclosure logical id 0x500A0B0C0D0E0F00, slot at 48.
                                           MappingCase{"EnclosureSlot", 2, "06000000", "000f0e0d0c0b0a"},
                                           MappingCase{"OtherModeLeavesTheDevice", 4, "05000000", "0200000000c500"}),
                         [](const ::testing::TestParamInfo<MappingCase> &i) { return std::string(i.param.name); });

TEST_F(ItBootDrive, RefusalsThroughTheEnclosurePath) {
    controller(itPages(R"({"type": 1, "number": 8, "length": 24})") + itDrives());
    const struct {
        std::vector<std::string> args;
        const char *description;
        const char *row; // detailed-status row, or ""
    } cases[] = {
        {{"/c1/e2/sall", "set", "bootdrive=on"}, "Only one drive can be set/unset as Boot Drive.", ""},
        {{"/c1/e2/s1", "set", "bootdrive=off"},
         "Set Boot Drive off Failed.",
         "/c1/e2/s1 Failure   255 Not a valid boot device."},
        {{"/c1/e5/s0", "set", "bootdrive=on"}, "", "/c1/e5/s0 Failure   255 Enclosure 5 not found"},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args[0] << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << c.args[0] << "\n" << r.out;
        if (*c.description != '\0') {
            EXPECT_EQ(valueOf(r.out, "Description"), c.description) << c.args[0] << "\n" << r.out;
        }
        if (*c.row != '\0') {
            EXPECT_NE(r.out.find(c.row), std::string::npos) << c.args[0] << "\n" << r.out;
        }
    }
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
