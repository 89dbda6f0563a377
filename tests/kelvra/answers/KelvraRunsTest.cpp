// The runner's forked commands end as a fresh process does: a leak is
// reported at the end, with the check on.
#include <gtest/gtest.h>

#include "KelvraRuns.h"

namespace {

TEST(KelvraRuns, AForkedCommandsLeakIsReportedAtItsEnd) {
    const testsupport::RunResult checked = answers::runLeakingCommand(true);
    EXPECT_NE(checked.exitCode, 0);
    EXPECT_NE(checked.err.find("LeakSanitizer"), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("64 byte"), std::string::npos) << checked.err;
    const testsupport::RunResult unchecked = answers::runLeakingCommand(false);
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err;
    EXPECT_EQ(unchecked.err.find("LeakSanitizer"), std::string::npos) << unchecked.err;
}

} // namespace
