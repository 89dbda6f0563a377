#include "CommonTestUtil.h"
#include "ScopedEnv.h"
#include "StopRequest.h"
#include "WaitFor.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using kctest::CommonFixture;

namespace {
const QString kSh = QStringLiteral("/bin/sh");
QStringList sh(const QString &script) { return QStringList{"-c", script}; }
} // namespace

TEST_F(CommonFixture, RunnersTrimOutputAndIgnoreExitCodes) {
    QByteArray out = "before", err = "before";
    int code = -5;
    EXPECT_TRUE(CGlobal::executeProcess("", kSh, sh("printf '  6.2.0\\n'; exit 3"), out, 5000));
    EXPECT_EQ(out, "6.2.0");

    EXPECT_TRUE(CGlobal::executeProcessWithErrors("", kSh, sh("echo ' only errors ' >&2"), out, err, 5000));
    EXPECT_EQ(out, "only errors");
    EXPECT_EQ(err, "");

    EXPECT_TRUE(CGlobal::executeProcessWithTimeout(at("/"), kSh, sh("pwd; echo e >&2; exit 4"), out, err, code, 5000));
    EXPECT_EQ(out.toStdString(), root.path());
    EXPECT_EQ(err, "e");
    EXPECT_EQ(code, 4);
}

TEST_F(CommonFixture, MissingProgramFailsAtOnceLeavingOutputs) {
    QByteArray out = "keep", err = "keep";
    int code = 9;
    EXPECT_FALSE(CGlobal::executeProcess("", at("/no/such/program"), {}, out, 5000));
    EXPECT_FALSE(CGlobal::executeProcessWithTimeout("", at("/no/such/program"), {}, out, err, code, 5000));
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(err, "keep");
    EXPECT_EQ(code, 9);
}

TEST_F(CommonFixture, ChildOverrunningItsTimeoutIsKilledAndLogged) {
    const std::string pidFile = root.at("/child.pid");
    QByteArray out = "keep", err;
    int code = 0;
    EXPECT_FALSE(CGlobal::executeProcessWithTimeout(
        "", kSh, sh(QString::fromStdString("echo $$ > '" + pidFile + "'; exec sleep 30")), out, err, code, 1000));
    EXPECT_EQ(out, "keep");
    EXPECT_TRUE(logHas("Timeout occurred = 1000\n"));
    const int pid = std::stoi(root.readFile("/child.pid"));
    EXPECT_FALSE(CGlobal::isProcessAlive(pid));
}

// The time scale shortens no wait for a child: one that takes longer than
// its limit divided by the scale, as on a loaded machine, still runs to its
// end, and a shell command too.
TEST_F(CommonFixture, ChildWaitsAreLeftWholeByTheTimeScale) {
    const testsupport::ScopedEnv scale{"KAVRI_TEST_TIME_SCALE", "1000"};
    QByteArray out, err;
    int code = 9;
    EXPECT_TRUE(CGlobal::executeProcessWithTimeout("", kSh, sh("sleep 0.5; echo done"), out, err, code, 30000));
    EXPECT_EQ(out, "done");
    EXPECT_EQ(code, 0);
    out.clear();
    EXPECT_TRUE(CGlobal::executeShellCommand("sleep 0.5; echo done", out));
    EXPECT_EQ(out, "done");
}

TEST_F(CommonFixture, EngineRunnerSetsItsRootVariableAndFeedsInput) {
    qputenv("VRELL_ROOT", "");
    qunsetenv("VRELL_ROOT");
    qunsetenv("QARNVRELL_ROOT");
    const QString script = "read line; echo \"in=$line old=${QARNVRELL_ROOT-unset} new=${VRELL_ROOT-unset}\"";
    QByteArray out, err;
    int code = -1;
    struct Case {
        QString root;
        bool newEngine;
        std::string expect;
    } cases[] = {
        {"", true, "in=-inputfileenc x old=unset new=unset"},
        {"/opt/engine", false, "in=-inputfileenc x old=/opt/engine new=unset"},
        {"/opt/engine", true, "in=-inputfileenc x old=unset new=/opt/engine"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(CGlobal::executeVrellProcess("", kSh, sh(script), "-inputfileenc x", out, err, code, 5000, c.root,
                                                 c.newEngine));
        EXPECT_EQ(out.toStdString(), c.expect);
        EXPECT_EQ(code, 0);
    }
}

TEST_F(CommonFixture, SystemCommandDecodesShellStatus) {
    struct Case {
        const char *line;
        int result;
    } cases[] = {
        {"exit 2", 2},
        {"true", 0},
        {"kill -9 $$", 9},
        {"no_such_command_kavri_test", 127},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CGlobal::runSystemCommand(c.line, true), c.result) << c.line;
    EXPECT_TRUE(logHas("System command completed with return code (512)"));
    EXPECT_TRUE(logHas("The operation return code is : (2)"));
}

// A command that reads its standard input reads nothing of kavri's, which
// may be a terminal or a pipe holding someone's text: its input is
// /dev/null, and it goes on at once. Every runner.
TEST_F(CommonFixture, CommandsReadNothingOfTheCallersInput) {
    int text[2];
    ASSERT_EQ(::pipe(text), 0);
    const char said[] = "the caller's text\n";
    ASSERT_EQ(::write(text[1], said, sizeof said - 1), static_cast<ssize_t>(sizeof said - 1));
    ::close(text[1]);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(text[0], STDIN_FILENO);
    ::close(text[0]);
    const std::string line = "cat > '" + root.at("/read-by-line") + "'";
    const int lineResult = CGlobal::runSystemCommand(QString::fromStdString(line), false);
    QByteArray out = "keep", err;
    int code = -1;
    const bool ran = CGlobal::executeProcessWithTimeout("", QStringLiteral("cat"), {}, out, err, code, 20000);
    QByteArray shellOut = "keep";
    const bool shellRan = CGlobal::executeShellCommand("cat; echo end", shellOut);
    // A detached program too; its file appears whole once it has read.
    const std::string detached = root.at("/read-by-detached");
    qint64 pid = 0;
    const bool started = CGlobal::startDetachedProcess(
        "", kSh,
        sh(QString::fromStdString("cat > '" + detached + ".part'; mv '" + detached + ".part' '" + detached + "'")),
        pid);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(lineResult, 0);
    EXPECT_EQ(root.readFile("/read-by-line"), "");
    EXPECT_TRUE(ran);
    EXPECT_EQ(out, "");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shellRan);
    EXPECT_EQ(shellOut, "end");
    ASSERT_TRUE(started);
    ASSERT_TRUE(testsupport::waitFor([&] { return ::access(detached.c_str(), F_OK) == 0; }, 20000));
    EXPECT_EQ(root.readFile("/read-by-detached"), "");
}

// Once an end is requested (a second stop signal), no runner starts a
// program: each form fails and the program never runs, so the marker it
// would write stays absent. The end is never cleared: it is made in a child
// process, one per form.
TEST_F(CommonFixture, NoRunnerStartsAProgramAfterAnEndRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Runner = std::function<bool(const QString &line)>;
    const struct {
        const char *name;
        Runner run; // true when it reports success
    } rows[] = {
        {"process",
         [](const QString &line) {
             QByteArray out;
             return CGlobal::executeProcess("", kSh, sh(line), out, 5000);
         }},
        {"error",
         [](const QString &line) {
             QByteArray out, err;
             return CGlobal::executeProcessWithErrors("", kSh, sh(line), out, err, 5000);
         }},
        {"time-out",
         [](const QString &line) {
             QByteArray out, err;
             int code = -1;
             return CGlobal::executeProcessWithTimeout("", kSh, sh(line), out, err, code, 5000);
         }},
        {"engine",
         [](const QString &line) {
             QByteArray out, err;
             int code = -1;
             return CGlobal::executeVrellProcess("", kSh, sh(line), "key", out, err, code, 5000, "", true);
         }},
        {"input-file",
         [](const QString &line) {
             QByteArray out;
             int code = -1;
             return CGlobal::executeProcessWithInputFile("", kSh, sh(line), QProcess::nullDevice(), out, code, 5000);
         }},
        {"shell",
         [](const QString &line) {
             QByteArray out;
             return CGlobal::executeShellCommand(line, out);
         }},
        {"host-command", [](const QString &line) { return CGlobal::runSystemCommand(line, false) == 0; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                kavri::platform::requestEnd(SIGTERM);
                const std::string marker = root.at("/ran");
                const bool ok = row.run(QString::fromStdString("echo ran > '" + marker + "'; echo out"));
                std::fprintf(stderr, "ok=%d ran=%d\n", ok, ::access(marker.c_str(), F_OK) == 0);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "ok=0 ran=0");
    }
}

TEST_F(CommonFixture, ShellCommandNeedsOutputAndSuccess) {
    QByteArray out = "keep";
    EXPECT_FALSE(CGlobal::executeShellCommand("true", out));
    EXPECT_TRUE(logHas("The command true failed with return code (0)"));
    EXPECT_FALSE(CGlobal::executeShellCommand("echo x; exit 5", out));
    EXPECT_TRUE(logHas("The command echo x; exit 5 failed with return code (5)"));
    EXPECT_EQ(out, "keep");
    EXPECT_TRUE(CGlobal::executeShellCommand("echo '  a  b '", out));
    EXPECT_EQ(out, "a  b");
    // Secrets in a failing command line are masked in the log.
    EXPECT_FALSE(CGlobal::executeShellCommand("false -p hunter2", out));
    EXPECT_FALSE(logHas("hunter2"));
}

TEST_F(CommonFixture, DetachedProcessAndLiveness) {
    qint64 pid = 0;
    const std::string marker = root.at("/detached.pid");
    ASSERT_TRUE(
        CGlobal::startDetachedProcess(at("/"), kSh, sh(QString::fromStdString("echo $$ > '" + marker + "'")), pid));
    EXPECT_GT(pid, 0);
    for (int i = 0; i < 500 && root.readFile("/detached.pid").empty(); ++i)
        usleep(10000);
    EXPECT_EQ(std::stoll(root.readFile("/detached.pid")), pid);
    EXPECT_FALSE(CGlobal::startDetachedProcess("", at("/no/such/program"), {}, pid));

    EXPECT_TRUE(CGlobal::isProcessAlive(getpid()));
    EXPECT_TRUE(CGlobal::isProcessAlive(1)); // exists even where it may not be signalled
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(CGlobal::isProcessAlive(child));
}

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A signal that does nothing every 50 ms.
void alarmEvery50ms() {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigaction(SIGALRM, &sa, nullptr);
    itimerval every50{{0, 50000}, {0, 50000}};
    setitimer(ITIMER_REAL, &every50, nullptr);
}

// Those signals off; one in 100 ms that asks the process to stop.
void stopIn100ms() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    struct sigaction sa {};
    sa.sa_handler = [](int) { kavri::platform::requestStop(); };
    sigaction(SIGALRM, &sa, nullptr);
    itimerval once{{0, 0}, {0, 100000}};
    setitimer(ITIMER_REAL, &once, nullptr);
}

// The pauses of OnlyAStopEndsThePauseEarly, in the child; what they gave.
[[noreturn]] void pausesUnderSignals() {
    alarmEvery50ms();
    auto start = Clock::now();
    const int whole = CGlobal::sleepMilliseconds(400, [] { return std::string("the test pause"); });
    const bool full = msSince(start) >= 400;
    stopIn100ms();
    start = Clock::now();
    const int cut = CGlobal::sleepMilliseconds(60000, [] { return std::string("the test pause"); });
    const bool soon = msSince(start) < 5000;
    start = Clock::now();
    const int after = CGlobal::sleepMilliseconds(60000, [] { return std::string("the test pause"); });
    const bool atOnce = msSince(start) < 1000;
    std::fprintf(stderr, "whole=%d full=%d cut=%d soon=%d after=%d atOnce=%d\n", whole, full, cut, soon, after, atOnce);
    std::exit(whole == 0 && full && cut == -1 && soon && after == -1 && atOnce ? 0 : 1);
}

// The same for the wait that handles events: whole under other signals,
// ended by a stop taken during it.
[[noreturn]] void eventWaitsUnderSignals() {
    alarmEvery50ms();
    auto start = Clock::now();
    const bool whole = CGlobal::waitWithEvents(400, [] { return std::string("the test pause"); });
    const bool full = msSince(start) >= 400;
    stopIn100ms();
    start = Clock::now();
    const bool cut = CGlobal::waitWithEvents(4000, [] { return std::string("the test pause"); });
    // Well before the 4 s that the wait would take.
    const bool soon = msSince(start) < 3000;
    std::fprintf(stderr, "whole=%d full=%d cut=%d soon=%d\n", whole, full, cut, soon);
    std::exit(whole && full && !cut && soon ? 0 : 1);
}

} // namespace

// A signal that is no stop (a child's end, say) leaves the pause whole; a
// stop request, taken during the pause or made before it, ends it at once.
// The stop is never cleared: it is made in a child process.
TEST(Sleep, OnlyAStopEndsThePauseEarly) {
    testsupport::ScopedEnv unscaled{"KAVRI_TEST_TIME_SCALE", std::nullopt};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pausesUnderSignals(), ::testing::ExitedWithCode(0), "whole=0 full=1 cut=-1 soon=1 after=-1 atOnce=1");
    EXPECT_EXIT(eventWaitsUnderSignals(), ::testing::ExitedWithCode(0), "whole=1 full=1 cut=0 soon=1");
}
