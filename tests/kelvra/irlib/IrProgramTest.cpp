// The kelvra program with the stand-ins: the IR controllers of the compiled-in
// library are listed beside the RAID library's and the IT library's.
#include <unistd.h>

#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"

namespace irlib {
namespace {

class IrProgram : public IrRoot {};

using testsupport::occurrences;

TEST_F(IrProgram, ShowListsIrControllersBesideItAndRaidOnes) {
    ASSERT_TRUE(testsupport::addRaidSim(root));
    scenario(instances({itIoc(0, standardPages()), irIoc(1, standardPages()), irIoc(2, standardPages())}));
    testsupport::RunResult r = testsupport::runKelvraInRoot(root, {"/call", "show", "J"});
    EXPECT_EQ(r.signal, 0);
    // One status per controller: the RAID controller (its summary), the IT controller and both IR controllers.
    EXPECT_EQ(occurrences(r.out, "&quot;Status&quot; : &quot;Success&quot;"), 1u) << r.out;
    EXPECT_EQ(occurrences(r.out, "&quot;Status&quot; : &quot;Failure&quot;"), 3u) << r.out;
    EXPECT_NE(r.out.find("&quot;Controller&quot; : 3,"), std::string::npos) << r.out;
    EXPECT_EQ(count({"inst=1", "init=ok"}), 1u);
    EXPECT_EQ(count({"inst=2", "init=ok"}), 1u);
    // The IR library read IOC page 6 of both IR controllers, once: the show
    // answers from what discovery read.
    EXPECT_EQ(count({"inst=1", "action=1", "page=0x01.6"}), 1u);
    EXPECT_EQ(count({"inst=2", "action=1", "page=0x01.6"}), 1u);
    // Both libraries are shut down at the end of the command.
    EXPECT_EQ(count({"inst=0", "destroy=ok"}), 1u);
    EXPECT_EQ(count({"inst=1", "destroy=ok"}), 1u);
    EXPECT_EQ(count({"inst=2", "destroy=ok"}), 1u);
}

// The entry is a defined symbol of the program, not the weak reference alone.
TEST(IrLinked, ProgramDefinesTheEntry) {
    testsupport::RunResult r =
        testsupport::runProgram("/usr/bin/nm", {"--defined-only", testsupport::binDir() + "/kelvra"}, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" T _Z20ProcessLibCommandIR3P18ZV_LIB_CMD_PARAM_T\n"), std::string::npos);
}

} // namespace
} // namespace irlib
