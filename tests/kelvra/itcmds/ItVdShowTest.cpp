// Volume commands on an IT controller, which holds no volumes.
#include <string>
#include <vector>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItVdShow : public ItCmdRoot {};

TEST_F(ItVdShow, RefusedWithoutVolumeSupport) {
    controller(itPages() + itDrives());
    const std::vector<std::vector<std::string>> forms = {
        {"/c1/vall", "show"},
        {"/c1/v0", "show"},
        {"/c1/v0", "del"},
        {"/c1", "delete", "config", "force"},
        {"/c1/vall", "start", "cc"},
        {"/c1/vall", "stop", "cc"},
        {"/c1", "add", "vd", "r1", "drives=2:0-1"},
        {"/c1/e2/s0", "add", "hotsparedrive"},
        {"/c1/e2/s0", "delete", "hotsparedrive"},
        {"/c1/fall", "show"},
        {"/c1/fall", "import"},
    };
    for (const auto &args : forms) {
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.exitCode, 0) << args[0] << " " << args[1] << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << args[0] << " " << args[1] << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), "Unsupported command") << args[0] << " " << args[1] << "\n" << r.out;
    }
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
