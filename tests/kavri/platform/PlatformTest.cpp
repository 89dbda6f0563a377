#include "Paths.h"
#include "TempRoot.h"
#include "TimeScale.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace kavri::platform;
using namespace std::chrono;

namespace {

struct EnvGuard {
    std::string name;
    std::string old;
    bool had;
    EnvGuard(const char *n, const char *value) : name(n) {
        const char *o = std::getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

const char *kFixedPaths[] = {
    "/opt/kavri/tmp", "/opt/kavri/vital/kavri.pdb", "/var/run/vmware/daemon-kavri-kavri.pid", "/tmp/installer.lock",
    "/dev/vosk0",     "/proc/sys/dev/cdrom/info"};

} // namespace

TEST(KavriPaths, NoRootGivesSpecifiedPathExactly) {
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        EnvGuard g("KAVRI_TEST_ROOT", value);
        EXPECT_EQ(rootPrefix(), "");
        for (const char *p : kFixedPaths)
            EXPECT_EQ(hostPath(p), p);
    }
}

TEST(KavriPaths, RootPrefixAppliesToEveryFixedPath) {
    testsupport::TempRoot root;
    for (const char *p : kFixedPaths)
        EXPECT_EQ(hostPath(p), root.path() + p) << p;
}

TEST(KavriPaths, EdgeCases) {
    EnvGuard g("KAVRI_TEST_ROOT", "/r/x//");
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"/", "/r/x/"},
        {"relative/file", "relative/file"},
        {"", ""},
        {"/r/x/opt/a", "/r/x/opt/a"},   // already inside the root
        {"/r/xy/opt", "/r/x/r/xy/opt"}, // only a whole folder counts as inside
        {"/r/x", "/r/x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostPath(c.in), c.out) << c.in;
}

TEST(KavriTimeScale, ParsesFactorAndIgnoresBadValues) {
    struct Case {
        const char *value;
        double scale;
    } cases[] = {{nullptr, 1.0}, {"", 1.0},    {"60", 60.0}, {"2.5", 2.5}, {"0.5", 1.0},
                 {"-3", 1.0},    {"abc", 1.0}, {"10x", 1.0}, {"inf", 1.0}};
    for (const auto &c : cases) {
        EnvGuard g("KAVRI_TEST_TIME_SCALE", c.value);
        EXPECT_DOUBLE_EQ(timeScale(), c.scale) << (c.value ? c.value : "(unset)");
    }
}

TEST(KavriTimeScale, ScalesWaitsAndStopwatches) {
    EnvGuard g("KAVRI_TEST_TIME_SCALE", "1000");
    EXPECT_EQ(scaled(hours(1)).count(), 3600);
    EXPECT_EQ(scaled(milliseconds(1)).count(), 1); // never rounds a wait away
    EXPECT_EQ(scaled(milliseconds(0)).count(), 0);

    Stopwatch sw;
    auto before = steady_clock::now();
    sleepFor(seconds(10)); // 10 ms of real time
    auto real = duration_cast<milliseconds>(steady_clock::now() - before);
    EXPECT_GE(real.count(), 10);
    EXPECT_LT(real.count(), 2000);
    EXPECT_TRUE(sw.hasExpired(seconds(10)));
    EXPECT_FALSE(sw.hasExpired(hours(10)));
}

TEST(KavriTimeScale, UnscaledSleepKeepsItsTime) {
    EnvGuard g("KAVRI_TEST_TIME_SCALE", nullptr);
    auto before = steady_clock::now();
    sleepFor(milliseconds(50));
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - before).count(), 50);
}
