/*
 * Checks that host paths move below KELVRA_TEST_ROOT when it is set and that
 * KELVRA_TEST_TIME_SCALE divides waiting times.
 */
#include "KlvSeams.h"
#include "ScopedEnv.h"
#include "TempRoot.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace kelvra::seams;

TEST(KelvraSeams, PathsWithAndWithoutRoot) {
    const char *paths[] = {"/opt/kelvra/lib/libparvel.so", "/var/log/kelvra.log", "/vmfs/volumes", "/proc/cpuinfo"};
    {
        const testsupport::ScopedEnv noRoot("KELVRA_TEST_ROOT", std::nullopt);
        for (const char *p : paths)
            EXPECT_EQ(hostPath(p), p);
        noRoot.set("");
        for (const char *p : paths)
            EXPECT_EQ(hostPath(p), p);
    }
    testsupport::TempRoot root;
    for (const char *p : paths)
        EXPECT_EQ(hostPath(p), root.path() + p);
    EXPECT_EQ(hostPath("CtDbg.log"), "CtDbg.log");
    // A path already below the root comes back unchanged, so mapping twice does no harm.
    EXPECT_EQ(hostPath(root.path() + "/x"), root.path() + "/x");
}

TEST(KelvraSeams, TimeScale) {
    const testsupport::ScopedEnv timeScale("KELVRA_TEST_TIME_SCALE", "100");
    EXPECT_EQ(scaledMs(60000), 600);
    // 1 / 100 would be 0 in whole numbers; a wait of 1 ms stays 1.
    EXPECT_EQ(scaledMs(1), 1);
    auto t0 = std::chrono::steady_clock::now();
    sleepMs(1000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 10);
    EXPECT_LT(ms, 900);
    // A scale that is no number leaves times unscaled.
    timeScale.set("bad");
    EXPECT_EQ(scaledMs(60000), 60000);
}
