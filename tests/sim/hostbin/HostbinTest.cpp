#include "RunProgram.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
RunResult runFake(const TempRoot &root, const std::string &cmd, const std::vector<std::string> &args) {
    RunOptions o;
    o.env = root.env();
    return runProgram(hostbinDir() + "/" + cmd, args, o);
}
} // namespace

TEST(Hostbin, AnswersFromFilesAndLogsArgv) {
    TempRoot root;
    root.fakeAnswer("lspci", "-p*", "0000:3b:00.0 8086:1234\n", 0);
    root.fakeAnswer("lspci", "*bad*", "", 3, "broken\n");
    root.fakeDefault("lspci", "default text\n", 0);

    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int rc;
    } cases[] = {
        {{"-p"}, "0000:3b:00.0 8086:1234\n", "", 0},
        {{"-v", "bad arg"}, "", "broken\n", 3},
        {{"-v"}, "default text\n", "", 0},
    };
    for (const auto &c : cases) {
        RunResult r = runFake(root, "lspci", c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.rc);
    }
    auto calls = root.fakeCalls("lspci");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"lspci", "-p"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"lspci", "-v", "bad arg"}));
    EXPECT_EQ(calls[2], (std::vector<std::string>{"lspci", "-v"}));
}

TEST(Hostbin, EmptyArgumentsAndNewlinesAreKeptInTheLog) {
    TempRoot root;
    root.fakeDefault("dmidecode", "", 0);
    runFake(root, "dmidecode", {"", "a\nb"});
    auto calls = root.fakeCalls("dmidecode");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"dmidecode", "", "a\\nb"}));
}

TEST(Hostbin, NoAnswerFailsAndNoRootRefuses) {
    TempRoot root;
    RunResult r = runFake(root, "vmware", {"-v"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_NE(r.err.find("no answer"), std::string::npos);

    RunOptions o;
    o.unsetEnv = {"KAVRI_TEST_ROOT", "KELVRA_TEST_ROOT", "HOSTBIN_STATE"};
    r = runProgram(hostbinDir() + "/vmware", {"-v"}, o);
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_NE(r.err.find("no test root"), std::string::npos);
}
