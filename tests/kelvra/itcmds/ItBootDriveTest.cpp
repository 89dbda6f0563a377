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

} // namespace
} // namespace itcmds
