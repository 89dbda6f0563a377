// Volume views on an IT controller, which holds no volumes.
#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItVdShow : public ItCmdRoot {};

TEST_F(ItVdShow, RefusedWithoutVolumeSupport) {
    controller(itPages() + itDrives());
    for (const char *path : {"/c1/vall", "/c1/v0"}) {
        testsupport::RunResult r = kelvra({path, "show"});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), "Unsupported command") << r.out;
    }
    EXPECT_EQ(mutations(), 0u);
}

} // namespace
} // namespace itcmds
