#include "KlvSeams.h"
#include "TempRoot.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace kelvra::seams;

TEST(KelvraSeams, PathsWithAndWithoutRoot) {
    const char *paths[] = {"/opt/kelvra/lib/libparvel.so", "/var/log/kelvra.log", "/vmfs/volumes", "/proc/cpuinfo"};
    {
        unsetenv("KELVRA_TEST_ROOT");
        for (const char *p : paths)
            EXPECT_EQ(hostPath(p), p);
        setenv("KELVRA_TEST_ROOT", "", 1);
        for (const char *p : paths)
            EXPECT_EQ(hostPath(p), p);
    }
    testsupport::TempRoot root;
    for (const char *p : paths)
        EXPECT_EQ(hostPath(p), root.path() + p);
    EXPECT_EQ(hostPath("CtDbg.log"), "CtDbg.log");
    EXPECT_EQ(hostPath(root.path() + "/x"), root.path() + "/x");
}

TEST(KelvraSeams, TimeScale) {
    setenv("KELVRA_TEST_TIME_SCALE", "100", 1);
    EXPECT_EQ(scaledMs(60000), 600);
    EXPECT_EQ(scaledMs(1), 1);
    auto t0 = std::chrono::steady_clock::now();
    sleepMs(1000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 10);
    EXPECT_LT(ms, 900);
    setenv("KELVRA_TEST_TIME_SCALE", "bad", 1);
    EXPECT_EQ(scaledMs(60000), 60000);
    unsetenv("KELVRA_TEST_TIME_SCALE");
}
