#include "RunProgram.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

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
    // The patterns are matched against the arguments of the call: "-p*" takes "-p", and "*bad*"
    // needs its leading star because "-v" comes before "bad arg". A plain "-v" fits neither and
    // falls to the default.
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
    // The three runs share one root, so their calls add up in one log, in the order made. The
    // command is logged by its bare name although it was started by full path, and "bad arg" stays
    // one argument.
    auto calls = root.fakeCalls("lspci");
    // Fatal, because the lines below index the list.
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
    // The empty argument keeps its place, and the newline comes back as two characters, a
    // backslash and an n.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"dmidecode", "", "a\\nb"}));
}

TEST(Hostbin, NoAnswerFailsAndNoRootRefuses) {
    TempRoot root;
    // The root is valid but nothing was prepared for vmware. Both failures in this test exit with
    // 127, so only the message tells a missing answer from a missing root.
    RunResult r = runFake(root, "vmware", {"-v"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_NE(r.err.find("no answer"), std::string::npos);

    RunOptions o;
    // The TempRoot above is still alive and has set its variable in this process, so a child could
    // find that root by inheritance. Taking the names out leaves SIM_ROOT as the only hint.
    o.unsetEnv = {"KAVRI_TEST_ROOT", "KELVRA_TEST_ROOT", "HOSTBIN_STATE"};
    // An empty value, a plain folder and a second spelling of the top folder: none of them counts
    // as a test root.
    for (const char *simRoot : {"", "/x", "//"}) {
        // Assigned anew on each turn, so no earlier value stays in the list.
        o.env = {{"SIM_ROOT", simRoot}};
        r = runProgram(hostbinDir() + "/vmware", {"-v"}, o);
        EXPECT_EQ(r.exitCode, 127) << simRoot;
        EXPECT_NE(r.err.find("no test root"), std::string::npos) << simRoot;
    }
}

// SIM_ROOT=/ stands for the host-shaped run's root, which holds /.tier: on
// a machine without it the stand-ins refuse before writing anything (the
// state folder named here too stays empty).
TEST(Hostbin, HostShapedRootWithoutItsMarkerRefuses) {
    struct stat marker {};
    // lstat() looks at the entry itself, so a link that leads nowhere also counts as a marker.
    // Where one exists the refusal cannot be expected, and the test is skipped.
    if (::lstat("/.tier", &marker) == 0)
        GTEST_SKIP() << "this machine's / holds a /.tier";
    TempRoot root;
    // The folder is made beforehand and named to the commands, so that a write before the refusal
    // would land where the test can count it.
    root.mkdirs("/state");
    RunOptions o;
    o.unsetEnv = {"KAVRI_TEST_ROOT", "KELVRA_TEST_ROOT"};
    o.env = {{"SIM_ROOT", "/"}, {"HOSTBIN_STATE", root.at("/state")}};
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {hostbinDir() + "/lspci", {"-v"}, "lspci (fake): SIM_ROOT=/ outside a host-shaped root (no /.tier); refused\n"},
        {hostbinDir() + "/esxcli",
         {"system", "version", "get"},
         "esxcli (fake): SIM_ROOT=/ outside a host-shaped root (no /.tier); refused\n"},
        {binDir() + "/vrellsim",
         {"--help"},
         "vrell (stand-in): SIM_ROOT=/ outside a host-shaped root (no /.tier); refused\n"},
    };
    for (const Case &c : cases) {
        const RunResult r = runProgram(c.program, c.args, o);
        EXPECT_EQ(r.exitCode, 127) << c.program;
        // The whole of standard error is compared, so the refusal must be the only thing said.
        EXPECT_EQ(r.err, c.refusal) << c.program;
        EXPECT_EQ(r.out, "") << c.program;
    }
    DIR *state = ::opendir(root.at("/state").c_str());
    // Also fails if the folder itself was removed.
    ASSERT_NE(state, nullptr);
    int entries = 0;
    // The directory's own "." and ".." are left out of the count; each other entry adds one.
    while (const dirent *e = ::readdir(state))
        entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(state);
    EXPECT_EQ(entries, 0);
}

// The root scripts' own errors: the usage for a missing or unknown command or
// root, a plain line for a root that is not there; nothing is made.
TEST(RootScripts, UsageAndPlainErrors) {
    TempRoot root;
    const std::string gone = root.at("/gone");
    // Two kinds of failure are told apart. A call that is wrong in itself exits with 2 and shows
    // the usage; a well-formed call that finds no root, answer or service exits with 1 and does
    // not. The command is judged before the root: "status" with a root that is not there is still
    // an unknown command.
    struct Case {
        std::string script;
        std::vector<std::string> args;
        int rc;
        std::string err; // a line the answer holds
        bool usage;      // and the usage
    } cases[] = {
        {"kavri-sim-root.sh", {}, 2, "", true},
        {"kavri-sim-root.sh", {"status"}, 2, "kavri-sim-root.sh: unknown command: status", true},
        {"kavri-sim-root.sh", {"status", gone}, 2, "kavri-sim-root.sh: unknown command: status", true},
        {"kavri-sim-root.sh", {"stop"}, 2, "kavri-sim-root.sh stop: no root named", true},
        {"kavri-sim-root.sh", {"stop", gone}, 1, "kavri-sim-root.sh stop: no root at " + gone, false},
        {"kavri-sim-root.sh", {"env", gone}, 1, "kavri-sim-root.sh env: no root at " + gone, false},
        {"kavri-sim-root.sh", {"host"}, 2, "kavri-sim-root.sh host: no root named", true},
        {"kavri-sim-root.sh", {"host", gone, "true"}, 1, "kavri-sim-root.sh host: no root at " + gone, false},
        {"kavri-sim-root.sh", {"host", root.at("/")}, 2, "kavri-sim-root.sh host: no command named", true},
        {"kavri-sim-root.sh", {"wait", root.at("/")}, 2, "kavri-sim-root.sh wait: name what to wait for", true},
        {"kavri-sim-root.sh",
         {"wait", root.at("/"), "MessageID=X", "soon"},
         2,
         "kavri-sim-root.sh wait: name what to wait for",
         true},
        // No controller answers: the limit is reached at once.
        {"kavri-sim-root.sh",
         {"wait", root.at("/"), "MessageID=X", "0"},
         1,
         "kavri-sim-root.sh wait: MessageID is (not answered) in ",
         false},
        {"kavri-sim-root.sh",
         {"wait", root.at("/"), "task.T1=Complete", "0"},
         1,
         "kavri-sim-root.sh wait: task T1 is (not answered) in ",
         false},
        // No service runs: the limit given is reached at once.
        {"kavri-sim-root.sh",
         {"service", root.at("/"), "0"},
         1,
         "no kavri service runs in " + root.path() + " after 0 s",
         false},
        {"kavri-sim-root.sh",
         {"service", root.at("/"), "soon"},
         2,
         "kavri-sim-root.sh service: name at most how many seconds",
         true},
        {"kelvra-sim-root.sh", {}, 2, "", true},
        {"kelvra-sim-root.sh", {"status", gone}, 2, "kelvra-sim-root.sh: unknown command: status", true},
        {"kelvra-sim-root.sh", {"stop"}, 2, "kelvra-sim-root.sh stop: no root named", true},
        {"kelvra-sim-root.sh", {"stop", gone}, 1, "kelvra-sim-root.sh stop: no root at " + gone, false},
        {"kelvra-sim-root.sh", {"it", gone}, 1, "kelvra-sim-root.sh it: no root at " + gone, false},
    };
    for (const Case &c : cases) {
        // The script's path comes first, so bash runs it with the rest as its arguments, whether
        // or not the file is executable.
        std::vector<std::string> args{sourceDir() + "/scripts/" + c.script};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.env = root.env();
        const RunResult r = runProgram("/bin/bash", args, o);
        // The case without arguments has no first element to name.
        SCOPED_TRACE(c.script + " " + (c.args.empty() ? "" : c.args[0]));
        EXPECT_EQ(r.exitCode, c.rc);
        EXPECT_EQ(r.out, "");
        // With no line given, the usage is the whole of what the case expects.
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        // Both sides are truth values, so the usage is required where the case asks for it and
        // forbidden where it does not.
        EXPECT_EQ(r.err.find(c.script + " start ROOT [BUILD]") != std::string::npos, c.usage) << r.err;
        // Bash puts "line " and a number into its own error messages. Finding that here would mean
        // the script tripped over something instead of reporting it.
        EXPECT_EQ(r.err.find("line "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
        // Checked after each case, so a script that creates the root it was asked about is caught
        // at that case.
        EXPECT_FALSE(root.exists("/gone"));
    }
}

// The kelvra root's stop ends the runs of its program still going, and
// nothing else; with none going it says so.
TEST(RootScripts, KelvraStopEndsTheRootsRuns) {
    TempRoot root;
    // The folder has to exist before cp can put the program there.
    root.mkdirs("/opt/kelvra/bin");
    const std::string script = sourceDir() + "/scripts/kelvra-sim-root.sh";
    // A long run of the root's program, and one of the same program elsewhere.
    ASSERT_EQ(std::system(("cp /bin/sleep '" + root.at("/opt/kelvra/bin/kelvra") + "' && cp /bin/sleep '" +
                           root.at("/other") + "'")
                              .c_str()),
              0);
    RunOptions o;
    o.env = root.env();
    // After -c, bash takes the script's path as $0 and the root as $1. Both copies of sleep run in
    // the background; the first stop must end one of them, and wait then collects its status. kill
    // -0 sends no signal and only asks whether the other run still exists, before the test ends
    // that one itself. The second stop finds nothing left.
    const RunResult r = runProgram("/bin/bash",
                                   {"-c",
                                    "\"$1/opt/kelvra/bin/kelvra\" 600 & run=$!; \"$1/other\" 600 & other=$!; "
                                    "bash \"$0\" stop \"$1\"; wait $run; echo \"run $?\"; "
                                    "kill -0 $other && echo 'other runs'; kill $other; bash \"$0\" stop \"$1\"",
                                    script, root.path()},
                                   o);
    // This is the status of the last command, the second stop, so having nothing to end counts as
    // success.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // rfind() from position 0 can match only at the start, so this line must come first.
    EXPECT_EQ(r.out.rfind("the kelvra runs of " + root.path() + " ended: ", 0), 0u) << r.out;
    // 143 is 128 + 15, the shell's status for a process ended by SIGTERM. The lines must follow
    // each other directly, so nothing may be printed between them.
    EXPECT_NE(r.out.find("\nrun 143\nother runs\nno kelvra runs in " + root.path() + "\n"), std::string::npos) << r.out;
}

// A step of a root script that fails says which step failed and why: the
// failing command with its exit status, after what the command itself said,
// or the output a quietly run command held back.
TEST(RootScripts, FailedStepSaysWhichAndWhy) {
    TempRoot root;
    const std::string gone = root.at("/no-build");
    // An existing but empty build folder gets past the picking of the build and fails one step
    // later, at the install. The path that is not there fails at the picking itself.
    ASSERT_EQ(::mkdir(root.at("/empty-build").c_str(), 0755), 0);
    // The last case loads this library through $0 and calls step and quiet directly, without a
    // root script. The 32 of the inner command must come through as the exit status of bash.
    const std::string lib = sourceDir() + "/scripts/lib/steps.sh";
    struct Case {
        std::vector<std::string> args; // after bash
        int rc;
        std::vector<std::string> err; // what standard error holds, in this order
    } cases[] = {
        {{"kavri-sim-root.sh", "start", root.at("/k"), gone},
         1,
         {"no build at " + gone, "kavri-sim-root.sh: picking the build failed: build=$(simBuild "}},
        {{"kavri-sim-root.sh", "start", root.at("/k"), root.at("/empty-build")},
         1,
         {"install: cannot stat", "kavri-sim-root.sh: installing kavri into the root failed: install -m 0755 "}},
        {{"kelvra-sim-root.sh", "start", root.at("/r"), gone},
         1,
         {"no build at " + gone, "kelvra-sim-root.sh: picking the build failed: build=$(simBuild "}},
        {{"kelvra-sim-root.sh", "legacy-ir", root.at("/")},
         1,
         {"no IR controller in ",
          "kelvra-sim-root.sh: putting the IR controller behind the legacy driver failed: gave up (the reason above)"}},
        {{"-c", ". \"$0\"; step 'making the image'; quiet sh -c 'echo packed; echo too big >&2; exit 32'", lib},
         32,
         {"making the image failed: sh -c echo packed; echo too big >&2; exit 32 (exit 32, line 1)", "  | packed\n",
          "  | too big\n"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // The cases name scripts without their folder; the one that starts with -c is passed on as
        // it stands.
        if (args.front() != "-c")
            args.front() = sourceDir() + "/scripts/" + args.front();
        RunOptions o;
        o.env = root.env();
        const RunResult r = runProgram("/bin/bash", args, o);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.exitCode, c.rc) << r.err;
        // The search for each part starts after the end of the one before, which enforces the
        // order. When a part is missing the position stays, so the parts after it are still looked
        // for and reported on their own.
        size_t at = 0;
        for (const std::string &part : c.err) {
            const size_t found = r.err.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\n" << r.err;
            if (found != std::string::npos)
                at = found + part.size();
        }
        // Told once.
        EXPECT_EQ(r.err.find("failed: ", r.err.find("failed: ") + 1), std::string::npos) << r.err;
    }
}
