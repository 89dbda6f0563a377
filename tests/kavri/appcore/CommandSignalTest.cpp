// The stop signals of an on-demand run: the first one asks the run to stop,
// a second one ends the process at once. Each case runs in a child process,
// since the stop request is never cleared.
#include "CQARNTOOLSApplication.h"
#include "StopRequest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

[[noreturn]] void signalledTwice(int sig) {
    CQARNTOOLSApplication::installCommandSignalHandlers();
    ::raise(sig);
    if (!kavri::platform::stopRequested())
        ::_exit(3);
    ::raise(sig);
    ::_exit(4);
}

TEST(CommandSignals, FirstAsksForTheStopASecondEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGTERM, SIGINT, SIGUSR1})
        EXPECT_EXIT(signalledTwice(sig), ::testing::KilledBySignal(sig), "") << sig;
}

} // namespace
