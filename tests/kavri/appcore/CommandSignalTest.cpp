// The stop signals of an on-demand run: the first one asks the run to stop,
// a second one ends the process at once, or, while a host command runs,
// ends that command first. Each case runs in a child process, since the stop
// request is never cleared.
#include "CGlobal.h"
#include "CQARNTOOLSApplication.h"
#include "ScopedEnv.h"
#include "StopRequest.h"
#include "TempRoot.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

// A process that no longer runs (gone, or a zombie left for its reaper).
bool gone(const std::string &pidText) {
    if (pidText.empty())
        return false;
    std::ifstream stat("/proc/" + pidText + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return text.empty() || close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

std::string firstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct HostCommandRow {
    const char *name;
    const char *prologue; // before anything else
    // Sent by the command itself to the run ($PPID), one after the other;
    // two different signals, so that the second is not merged into the first.
    const char *sent;
    // What the command does after them.
    const char *after;
    bool ended; // the second signal ended the command and asks the run to end
};

// Runs one row in the child: a host command that records its own pid and
// that of a child of its own, signals the run, and goes on; then a second
// command. Ends with 0 when every check of the row held, else names the
// first that did not.
[[noreturn]] void hostCommandUnderSignals(const HostCommandRow &row, const std::string &folder) {
    CQARNTOOLSApplication::installCommandSignalHandlers();
    const std::string shellPid = folder + "/shell.pid", childPid = folder + "/child.pid";
    const std::string done = folder + "/done", next = folder + "/next";
    const std::string line = std::string(row.prologue) + "echo $$ > '" + shellPid + "'; sleep 20 & echo $! > '" +
                             childPid + "'; " + row.sent + "; " + row.after + "; echo done > '" + done + "'";
    bool signalled = false;
    const int rc = CGlobal::runSystemCommand(QString::fromStdString(line), false, signalled);
    const char *failed = nullptr;
    const auto check = [&failed](bool ok, const char *what) {
        if (!ok && !failed)
            failed = what;
    };
    check(kavri::platform::stopRequested(), "the first signal asked for a stop");
    check(kavri::platform::endRequested() == row.ended, "an end was asked for as the row says");
    check(signalled == row.ended, "the command was ended by a signal as the row says");
    check(row.ended || rc == 0, "the command ran to its end");
    check(::access(done.c_str(), F_OK) == (row.ended ? -1 : 0), "the command's last step ran as the row says");
    if (row.ended) {
        check(gone(firstLine(shellPid)), "the shell is gone");
        // The runner has killed the group by now; the reaper may lag.
        check(testsupport::waitFor([&] { return gone(firstLine(childPid)); }, 10000), "the shell's child is gone");
        const int after = CGlobal::runSystemCommand(QString::fromStdString("echo x > '" + next + "'"), false);
        check(after != 0 && ::access(next.c_str(), F_OK) != 0, "no command starts after an end");
        check(kavri::platform::endSignal() == SIGTERM || kavri::platform::endSignal() == SIGINT,
              "the run ends by the second signal");
    }
    if (failed)
        std::fprintf(stderr, "failed: %s\n", failed);
    std::_Exit(failed ? 1 : 0);
}

const HostCommandRow kHostCommandRows[] = {
    {"TermOnce", "", "kill -TERM $PPID", "kill $!", false},
    {"IntOnce", "", "kill -INT $PPID", "kill $!", false},
    {"TermThenInt", "", "kill -TERM $PPID; kill -INT $PPID", "wait", true},
    {"IntThenTerm", "", "kill -INT $PPID; kill -TERM $PPID", "wait", true},
    // The group ignores SIGTERM: SIGKILL after the grace ends it.
    {"DeafToTerm", "trap '' TERM; ", "kill -TERM $PPID; kill -INT $PPID", "wait", true},
};

// The command runs in a group of its own with the run's handlers in place:
// a first signal (SIGINT too) asks for the stop and lets the command end;
// a second one ends the command's whole group, starts no other, and leaves
// the process to end by it.
TEST(CommandSignals, SecondSignalEndsTheHostCommandAndItsChildren) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedEnv fast{"KAVRI_TEST_TIME_SCALE", "50"};
    for (const auto &row : kHostCommandRows) {
        SCOPED_TRACE(row.name);
        const std::string folder = testsupport::tempFolder("kavri-signals");
        EXPECT_EXIT(hostCommandUnderSignals(row, folder), ::testing::ExitedWithCode(0), "");
        std::system(("rm -rf '" + folder + "'").c_str());
    }
}

} // namespace
