// The stop signals of an on-demand run (a hang-up and the terminal's quit as
// the others): the first one asks the run to stop, a second one ends the
// process at once, or, while a host command or program runs, ends that
// first. Each case runs in a child process, since the stop request is never
// cleared.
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
    std::fprintf(stderr, "the first signal asked for the stop\n");
    ::raise(sig);
    ::_exit(4);
}

TEST(CommandSignals, FirstAsksForTheStopASecondEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGHUP, SIGQUIT})
        EXPECT_EXIT(signalledTwice(sig), ::testing::KilledBySignal(sig), "the first signal asked for the stop") << sig;
}

// After a hang-up, the console that went with the session fails the run's
// writes; the run goes on to record what it did.
[[noreturn]] void writesToAGoneConsole() {
    CQARNTOOLSApplication::installCommandSignalHandlers();
    ::raise(SIGHUP);
    int console[2];
    if (::pipe(console) != 0)
        ::_exit(2);
    ::close(console[0]);
    const bool failed = ::write(console[1], "x", 1) < 0;
    ::_exit(kavri::platform::stopRequested() && failed ? 0 : 3);
}

TEST(CommandSignals, AfterAHangUpAGoneConsoleDoesNotEndTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writesToAGoneConsole(), ::testing::ExitedWithCode(0), "");
}

// A run started with hang-ups ignored (under nohup) goes on through them.
[[noreturn]] void hangUpIgnored() {
    ::signal(SIGHUP, SIG_IGN);
    CQARNTOOLSApplication::installCommandSignalHandlers();
    ::raise(SIGHUP);
    ::raise(SIGHUP);
    ::_exit(kavri::platform::stopRequested() ? 3 : 0);
}

TEST(CommandSignals, AHangUpTheCallerIgnoresStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hangUpIgnored(), ::testing::ExitedWithCode(0), "");
}

// A process that no longer runs (gone, or a zombie left for its reaper).
bool gone(const std::string &pidText) {
    if (pidText.empty())
        return false;
    const std::string text = testsupport::slurp("/proc/" + pidText + "/stat");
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

// How the run starts the command: a shell line (the host commands) or a
// program with its arguments (the engine, the REST tool, the other
// programs), here the shell with the line.
enum class Runner { ShellLine, Program };

struct HostCommandRow {
    const char *name;
    const char *prologue; // before anything else
    const char *child;    // the command's child, in the background
    // Sent by the command itself to the run ($PPID), one after the other;
    // two different signals, so that the second is not merged into the first.
    const char *sent;
    // What the command does after them.
    const char *after;
    bool ended; // the second signal ended the command and asks the run to end
    bool mark;  // the child leaves a mark as it ends
};

// Runs one row in the child: a host command that records its own pid, its
// process group and the pid of a child of its own, signals the run, and
// goes on; then a second command. Ends with 0 when every check of the row
// held, else names the first that did not.
[[noreturn]] void hostCommandUnderSignals(const HostCommandRow &row, Runner runner, const std::string &folder) {
    // The run leads a group of its own, as on a terminal, so that a row may
    // signal its whole group.
    ::setpgid(0, 0);
    CQARNTOOLSApplication::installCommandSignalHandlers();
    const std::string shellPid = folder + "/shell.pid", shellGroup = folder + "/shell.pgid";
    const std::string childPid = folder + "/child.pid", mark = folder + "/mark";
    const std::string done = folder + "/done", next = folder + "/next";
    const std::string line = "mark='" + mark + "'; " + row.prologue + "echo $$ > '" + shellPid +
                             "'; cut -d' ' -f5 /proc/$$/stat > '" + shellGroup + "'; " + row.child + " & echo $! > '" +
                             childPid + "'; " + row.sent + "; " + row.after + "; echo done > '" + done + "'";
    const auto run = [runner](const std::string &text, bool &finished) {
        if (runner == Runner::ShellLine) {
            bool signalled = false;
            const int rc = CGlobal::runSystemCommand(QString::fromStdString(text), false, signalled);
            finished = !signalled;
            return rc;
        }
        QByteArray out, err;
        int code = -1;
        finished = CGlobal::executeProcessWithTimeout(QString(), QStringLiteral("sh"),
                                                      {QStringLiteral("-c"), QString::fromStdString(text)}, out, err,
                                                      code, 600000);
        return finished ? code : -1;
    };
    bool finished = false;
    const int rc = run(line, finished);
    const char *failed = nullptr;
    const auto check = [&failed](bool ok, const char *what) {
        if (!ok && !failed)
            failed = what;
    };
    check(kavri::platform::stopRequested(), "the first signal asked for a stop");
    check(kavri::platform::endRequested() == row.ended, "an end was asked for as the row says");
    check(finished == !row.ended, "the command was ended as the row says");
    check(row.ended || rc == 0, "the command ran to its end");
    check(::access(done.c_str(), F_OK) == (row.ended ? -1 : 0), "the command's last step ran as the row says");
    check(firstLine(shellGroup) == firstLine(shellPid), "the command ran in a process group of its own");
    if (row.ended) {
        check(gone(firstLine(shellPid)), "the shell is gone");
        // The runner has killed the group by now; the reaper may lag.
        check(testsupport::waitFor([&] { return gone(firstLine(childPid)); }, 10000), "the shell's child is gone");
        bool nextFinished = false;
        const int after = run("echo x > '" + next + "'", nextFinished);
        check(after != 0 && ::access(next.c_str(), F_OK) != 0, "no command starts after an end");
        check(kavri::platform::endSignal() == SIGTERM || kavri::platform::endSignal() == SIGINT,
              "the run ends by the second signal");
    }
    if (row.mark)
        check(::access(mark.c_str(), F_OK) == 0, "the child cleaned up on SIGTERM");
    if (failed)
        std::fprintf(stderr, "failed: %s\n", failed);
    std::_Exit(failed ? 1 : 0);
}

const HostCommandRow kHostCommandRows[] = {
    {"TermOnce", "", "sleep 20", "kill -TERM $PPID", "kill $!", false, false},
    {"IntOnce", "", "sleep 20", "kill -INT $PPID", "kill $!", false, false},
    // The terminal's interrupt reaches the run's whole group: the command,
    // in a group of its own, runs on.
    {"GroupIntOnce", "", "sleep 20", "kill -INT -$PPID", "kill $!", false, false},
    {"TermThenInt", "", "sleep 20", "kill -TERM $PPID; kill -INT $PPID", "wait", true, false},
    {"IntThenTerm", "", "sleep 20", "kill -INT $PPID; kill -TERM $PPID", "wait", true, false},
    // The group ignores SIGTERM: SIGKILL after the grace ends it.
    {"DeafToTerm", "trap '' TERM; ", "sleep 20", "kill -TERM $PPID; kill -INT $PPID", "wait", true, false},
    // SIGTERM reaches the shell's child too, which cleans up; the shell
    // waits for it and then ends by SIGTERM. The signals go once the child
    // is ready.
    {"ChildCleansUp", "trap 'wait; trap - TERM; kill -TERM $$' TERM; ",
     "( trap 'echo cleaned > \"$mark\"; exit 0' TERM; touch \"$mark.ready\"; sleep 20 & wait )",
     "while [ ! -e \"$mark.ready\" ]; do sleep 0.01; done; kill -TERM $PPID; kill -INT $PPID", "wait", true, true},
};

// The command runs in a group of its own with the run's handlers in place:
// a first signal (SIGINT too, also to the run's whole group) asks for the
// stop and lets the command end; a second one ends the command's whole
// group, starts no other, and leaves the process to end by it. Shell lines
// and programs alike.
TEST(CommandSignals, SecondSignalEndsTheHostCommandAndItsChildren) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedEnv fast{"KAVRI_TEST_TIME_SCALE", "50"};
    for (const Runner runner : {Runner::ShellLine, Runner::Program}) {
        for (const auto &row : kHostCommandRows) {
            SCOPED_TRACE(std::string(row.name) + (runner == Runner::ShellLine ? " shell line" : " program"));
            const std::string folder = testsupport::tempFolder("kavri-signals");
            EXPECT_EXIT(hostCommandUnderSignals(row, runner, folder), ::testing::ExitedWithCode(0), "");
            std::system(("rm -rf '" + folder + "'").c_str());
        }
    }
}

} // namespace
