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
    controller(itPages() + itDrives());
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    // The drive list and each drive's information come from the library;
    // nothing is written.
    EXPECT_GE(count({"cb=0x1b", "action=1", "page=0x12.0"}), 1u);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Show Drive Information Succeeded.");
    EXPECT_NE(r.out.find(std::string("Drive Information :\n=================\n\n"
                                     "-------------------------------------------------------------------------\n"
                                     "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model            Sp \n"
                                     "-------------------------------------------------------------------------\n") +
                         kItDriveRows),
              std::string::npos)
        << r.out;
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
