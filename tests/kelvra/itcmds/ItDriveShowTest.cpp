// Drive views of an IT controller go through the front end's drive
// selection over the IT query helpers.
#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItDriveShow : public ItCmdRoot {};

TEST_F(ItDriveShow, NoDriveOnTheController) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Controller"), "1");
    EXPECT_EQ(valueOf(r.out, "Description"), "No drive found!");
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItDriveShow, PowerOnHoursRefused) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show", "poh"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure");
    EXPECT_EQ(valueOf(r.out, "Description"), "Un-supported command");
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItDriveShow, SelectionAsksTheLibrary) {
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [{"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0}])");
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    // The drive list is read from the library; whatever it cannot answer yet
    // fails the command, and nothing is written.
    EXPECT_GE(count({"cb=0x1b", "action=1", "page=0x12.0"}), 1u);
    if (r.out.find("Drive Information") == std::string::npos) {
        EXPECT_NE(r.exitCode, 0) << r.out;
    }
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
