// The kelvra program with both stand-ins: the IT controllers of the compiled-in
// library are listed after the RAID library's.
#include <unistd.h>

#include "ItRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"

namespace itlib {
namespace {

class ItProgram : public ItRoot {};

using testsupport::occurrences;

TEST_F(ItProgram, ShowListsItControllersBesideRaidOnes) {
    ASSERT_TRUE(testsupport::addRaidSim(root));
    scenario(instances({ioc(0, standardPages()), ioc(1, standardPages())}));
    testsupport::RunResult r = testsupport::runKelvraInRoot(root, {"/call", "show", "J"});
    EXPECT_EQ(r.signal, 0);
    // One status per controller: the RAID controller 0 (its summary), then IT controllers 1 and 2.
    EXPECT_EQ(occurrences(r.out, "&quot;Status&quot; : &quot;Success&quot;"), 1u) << r.out;
    EXPECT_EQ(occurrences(r.out, "&quot;Status&quot; : &quot;Failure&quot;"), 2u) << r.out;
    EXPECT_NE(r.out.find("&quot;Controller&quot; : 1,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("&quot;Controller&quot; : 2,"), std::string::npos) << r.out;
    EXPECT_EQ(count({"inst=0", "init=ok"}), 1u);
    EXPECT_EQ(count({"inst=1", "init=ok"}), 1u);
    // The library is shut down at the end of the command.
    EXPECT_EQ(count({"inst=0", "destroy=ok"}), 1u);
}

// zvreq sends one request to the library through the stand-in.
TEST_F(ItProgram, ZvreqAsksOneRequest) {
    scenario(instances({ioc(0, standardPages())}));
    testsupport::RunOptions opts;
    opts.env = root.env();
    opts.timeoutMs = 60000;
    testsupport::RunResult r =
        testsupport::runProgram(testsupport::binDir() + "/zvreq", {"1", "0", "0x05000000", "2488"}, opts);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ctrl[0]=0x05000000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status=0x0\n"), std::string::npos) << r.out;
    // "SimHBA" as product name in the returned controller information.
    EXPECT_NE(r.out.find("53696d484241"), std::string::npos) << r.out;
    r = testsupport::runProgram(testsupport::binDir() + "/zvreq", {"1", "0", "0x05000007", "2488"}, opts);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("status=0x800a\n"), std::string::npos) << r.out;
}

} // namespace
} // namespace itlib
