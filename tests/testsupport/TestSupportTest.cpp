#include "PtySession.h"
#include "RunProgram.h"
#include "ScopedEnv.h"
#include "TempRoot.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace testsupport;

TEST(RunProgram, CapturesOutputExitAndInput) {
    RunOptions o;
    o.input = "line one\n";
    o.env = {{"KV_X", "42"}};
    RunResult r = runProgram("/bin/sh", {"-c", "read a b; echo \"$b:$KV_X\"; echo err >&2; exit 3"}, o);
    EXPECT_EQ(r.out, "one:42\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.exitCode, 3);
}

TEST(RunProgram, KillsOnTimeoutAndReportsSignals) {
    RunOptions o;
    o.timeoutMs = 300;
    RunResult r = runProgram("/bin/sh", {"-c", "sleep 30"}, o);
    EXPECT_TRUE(r.timedOut);
    r = runProgram("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_EQ(r.signal, 15);
}

TEST(PtySession, PromptWithoutEcho) {
    PtySession s("/bin/sh", {"-c", "stty -echo; printf 'Secret: '; read x; stty echo; echo; echo \"got:$x\""});
    ASSERT_TRUE(s.expect("Secret: "));
    s.send("hunter2\n");
    EXPECT_EQ(s.wait(), 0);
    EXPECT_NE(s.output().find("got:hunter2"), std::string::npos);
    EXPECT_EQ(s.output().find("hunter2"), s.output().find("got:hunter2") + 4); // never echoed
}

TEST(TempRoot, CleansUpAndRestoresEnvironment) {
    std::string path;
    const char *before = std::getenv("KAVRI_TEST_ROOT");
    {
        TempRoot root;
        path = root.path();
        root.writeFile("/opt/kavri/tmp/a.txt", "x");
        EXPECT_EQ(root.readFile("/opt/kavri/tmp/a.txt"), "x");
        EXPECT_STREQ(std::getenv("KAVRI_TEST_ROOT"), path.c_str());
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(std::getenv("KAVRI_TEST_ROOT") == nullptr, before == nullptr);
}

// A service the fake host commands start detached is out of the test's reach;
// left running, it writes into the root again once the root is gone. The root
// stops it first, also when it does not stop when asked.
TEST(TempRoot, StopsTheServiceItsCommandsStartedBeforeGoing) {
    const struct {
        const char *name, *onTerm;
    } cases[] = {{"stops when asked", ""}, {"does not stop when asked", "trap '' TERM\n"}};
    for (const auto &c : cases) {
        std::string path;
        long pid = 0;
        {
            TempRoot root;
            path = root.path();
            root.mkdirs("/var/run/vmware");
            const std::string pidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
            root.writeFile("/opt/kavri/bin/kavri",
                           std::string("#!/bin/sh\n") + c.onTerm + "echo $$ > \"$KAVRI_TEST_ROOT" + pidFile +
                               "\"\nwhile :; do mkdir -p \"$KAVRI_TEST_ROOT/.hostbin\"; sleep 0.05; done\n",
                           0755);
            ASSERT_EQ(runProgram(hostbinDir() + "/esxcli", {"daemon", "control", "start", "-s", "kavri"}).exitCode, 0);
            ASSERT_TRUE(waitFor([&] { return !root.readFile(pidFile).empty(); }, 10000)) << c.name;
            pid = std::stol(root.readFile(pidFile));
        }
        // Gone, or ended and waiting for the machine's first process to reap it.
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        EXPECT_TRUE(stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z") << c.name;
        struct stat st;
        EXPECT_NE(::stat(path.c_str(), &st), 0) << c.name;
    }
}

// Each way a variable can stand before the scope, and how it stands in it:
// afterwards it stands as before, also when the scope changed it again.
TEST(ScopedEnv, PutsTheVariableBackAsItWas) {
    const char *name = "KV_SCOPED_ENV_TEST";
    const struct {
        std::optional<std::string> before, inScope;
    } cases[] = {{std::nullopt, "x"}, {"old", "new"}, {"old", std::nullopt}, {"", "x"}, {std::nullopt, std::nullopt}};
    const auto value = [&]() -> std::optional<std::string> {
        const char *v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    for (const auto &c : cases) {
        const ScopedEnv outer(name, c.before);
        {
            const ScopedEnv inner(name, c.inScope);
            EXPECT_EQ(value(), c.inScope);
            inner.set("changed");
            EXPECT_EQ(value(), std::optional<std::string>("changed"));
        }
        EXPECT_EQ(value(), c.before) << c.before.value_or("(unset)");
    }
    EXPECT_EQ(std::getenv(name), nullptr);
}
