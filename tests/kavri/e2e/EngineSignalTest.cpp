// The stop signals of a command while the update engine runs: the engine
// runs in a process group of its own with its input from kavri, so that only
// kavri takes a signal of the host or of the terminal. One stop lets the
// engine end and the command records its results; a second one ends the
// engine's group and leaves the request where the next command goes on. The
// real kavri program on a terminal, the engine stand-in held at its start
// until the test lets it go.
#include "SignalSupport.h"
#include "UpdateFlowFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using e2eflow::contains;
using e2esignal::kSenders;
using e2esignal::Sender;

struct EngineRow {
    const char *name;
    const char *operation; // the engine's operation the run is held in
    const char *command;
    // The request after one stop: the engine ended and its results recorded.
    const char *afterOne;
    // After a second one: where the next command goes on.
    const char *afterTwo;
    // What the next command does from there: its last line, and the request after it.
    const char *nextSays;
    const char *afterNext;
    // The console after one stop: a line the Parts print, and one kavri adds
    // beside it (none: nothing is added).
    const char *saysOnce;
    const char *addsOnce;
    // The line kavri adds after a second stop.
    const char *addsTwice;
};

void PrintTo(const EngineRow &r, std::ostream *os) { testsupport::printCaseName(r, os); }

// Said as the first stop comes, while the engine still runs.
const char kWaiting[] = "Stop requested; waiting for Vrell to finish. Stop again to end it";
const char kRebootNotDone[] = "Reboot not done as a stop was requested. Use -activate command to reboot";
const char kDeployEnded[] = "Deploy ended before Vrell finished; the next Kavri command records it as failed";
// What a controller check says when it reads the refusals after a stop as
// the controller's or the host's answers.
const char *const kWrongGuidance[] = {"Zuv Vosk Driver is not installed", "Communication to Zuv failed",
                                      "Kavri service is not running"};

const EngineRow kEngineRows[] = {
    // The stage left Staging under its run mark: the next stage recovers
    // it as failed.
    {"Stage", "stage", "/stage", "Staged", "Staging",
     "The interrupted stage operation was recovered; current deploy status is StageFailed", "StageFailed",
     "Staged 1 components to", nullptr,
     "Staging ended before Vrell finished; the next Kavri command records it as failed"},
    // The deploy left Installing under its run mark: the next deploy
    // recovers it.
    {"Deploy", "deploy", "/deploy", "InstalledPendingReboot", "Installing",
     "The interrupted deploy operation was recovered; current deploy status is InstallFailed", "InstallFailed",
     "Reboot required", nullptr, kDeployEnded},
    // A deploy asked to reboot after it: after a stop the host is not
    // rebooted, and the request waits for its activation.
    {"DeployReboot", "deploy", "/deployreboot", "InstalledPendingReboot", "Installing",
     "The interrupted deploy operation was recovered; current deploy status is InstallFailed", "InstallFailed",
     "Reboot required", kRebootNotDone, kDeployEnded},
    // The verification is not marked as under way: the next one runs.
    {"Verify", "verify", "/verify", "Activated", "InstalledPendingReboot", "Verification successful", "Activated",
     "Verification successful", nullptr, "Verification ended before Vrell finished; nothing was verified"},
};

class EngineSignal : public e2eflow::UpdateFlow,
                     public ::testing::WithParamInterface<std::tuple<EngineRow, Sender, bool>> {
protected:
    void TearDown() override {
        std::remove(holdFile().c_str());
        for (const auto &pid : heldPids())
            if (!e2esignal::gone(pid))
                ::kill(std::stoi(pid), SIGKILL);
        UpdateFlow::TearDown();
    }
    const EngineRow &row() const { return std::get<0>(GetParam()); }
    std::string holdFile() const { return root.at("/.vrell/hold." + std::string(row().operation)); }
    std::vector<std::string> heldPids() const {
        std::vector<std::string> pids;
        std::ifstream in(root.at("/.vrell/held." + std::string(row().operation)));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                pids.push_back(line);
        return pids;
    }
    // The signal, and once the run has taken it.
    void send(testsupport::PtySession &session, pid_t run, const Sender &sender) {
        if (sender.terminal) {
            ASSERT_TRUE(e2esignal::pressCtrlC(session, run)) << session.output();
        } else {
            ::kill(run, sender.sig);
            ASSERT_TRUE(testsupport::waitFor([&] { return e2esignal::signalTaken(run, sender.sig); }, 10000));
        }
    }
};

TEST_P(EngineSignal, OneStopRecordsTheEngineResultsASecondEndsTheEngine) {
    const Sender &sender = std::get<1>(GetParam());
    const bool twice = std::get<2>(GetParam());
    baselineIso();
    requestPages();
    undeterminedQueue();
    ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    if (std::string(row().operation) == "verify") {
        ASSERT_EQ(run({"/deploy"}).exitCode, 0) << logs();
        ASSERT_EQ(requestStatus(), "InstalledPendingReboot") << logs();
        // The host reboots.
        root.writeFile("/.hostbin/esxcli/state.boottime",
                       std::to_string(QDateTime::currentDateTime().toSecsSinceEpoch() - 5));
    }
    root.writeFile("/.vrell/hold." + std::string(row().operation), "");
    testsupport::PtySession session(program, {row().command},
                                    {{"KAVRI_TEST_TIME_SCALE", "50"},
                                     {"HOME", root.at("/home/tester")},
                                     {"PATH", root.at("/e2ebin") + ":/usr/sbin:/usr/bin:/sbin:/bin"}},
                                    root.at("/work"));
    const pid_t kavri = session.pid();
    ASSERT_TRUE(testsupport::waitFor([&] { return !heldPids().empty(); }, 120000)) << session.output() << logs();
    const std::string engine = heldPids().front();
    const pid_t engineGroup = ::getpgid(std::stoi(engine));
    // The engine has a group of its own: a terminal's signal does not reach it.
    EXPECT_NE(engineGroup, ::getpgid(kavri));

    ASSERT_NO_FATAL_FAILURE(send(session, kavri, sender));
    // The console says so while the run waits for the engine.
    EXPECT_TRUE(session.expect(kWaiting, 60000)) << session.output();
    EXPECT_FALSE(e2esignal::gone(engine)) << "the first signal reached the engine";
    if (twice) {
        ASSERT_NO_FATAL_FAILURE(send(session, kavri, sender));
    } else {
        std::remove(holdFile().c_str());
    }
    const int exitCode = session.wait(120000);
    const std::string said = session.output();
    EXPECT_EQ(e2esignal::count(said, kWaiting), 1u) << said;
    for (const char *wrong : kWrongGuidance)
        EXPECT_FALSE(contains(said, wrong)) << said;
    if (twice) {
        EXPECT_EQ(session.endSignal(), sender.sig) << said << logs();
        EXPECT_EQ(requestStatus(), row().afterTwo) << said << logs();
        EXPECT_TRUE(contains(said, row().addsTwice)) << said;
    } else {
        EXPECT_EQ(exitCode, 0) << said << logs();
        EXPECT_EQ(requestStatus(), row().afterOne) << said << logs();
        EXPECT_FALSE(contains(said, "Failed to update deploy results")) << said;
        EXPECT_FALSE(contains(said, "Kavri service is not running")) << said;
        EXPECT_TRUE(contains(said, row().saysOnce)) << said;
        if (row().addsOnce) {
            EXPECT_TRUE(contains(said, row().addsOnce)) << said;
        }
        EXPECT_EQ(contains(said, kRebootNotDone), row().addsOnce == kRebootNotDone) << said;
    }
    // Nothing of the run is left: neither the engine nor its group, nor
    // anything else of the terminal's session.
    EXPECT_TRUE(e2esignal::gone(engine));
    EXPECT_TRUE(e2esignal::groupMembers(engineGroup).empty());
    EXPECT_TRUE(testsupport::waitFor([&] { return e2esignal::sessionMembers(kavri).empty(); }, 5000));
    EXPECT_EQ(heldPids().size(), 1u);
    // A stopped run does not reboot the host.
    for (const auto &call : root.fakeCalls("esxcli"))
        EXPECT_FALSE(call.size() > 2 && call[1] == "system" && call[2] == "shutdown") << call[2];

    if (!twice)
        return;
    std::remove(holdFile().c_str());
    const auto next = run({row().command});
    EXPECT_TRUE(contains(next.out, row().nextSays)) << next.out << next.err << logs();
    EXPECT_EQ(requestStatus(), row().afterNext) << next.out << logs();
}

// Runs beside the table: a console that is a pipe, and one stop during the
// stage with no stage before it.
class EngineSignalRun : public e2eflow::UpdateFlow {};

// The console a pipe: what the second stop says reaches it, though the
// stop ends the run by its signal.
TEST_F(EngineSignalRun, TheLinesOfASecondStopReachAPipe) {
    baselineIso();
    requestPages();
    undeterminedQueue();
    ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
    const std::string hold = root.at("/.vrell/hold.deploy"), held = root.at("/.vrell/held.deploy");
    root.writeFile("/.vrell/hold.deploy", "");
    testsupport::RunResult deploy;
    std::thread command([&] { deploy = run({"/deploy"}); });
    std::string engine;
    const bool started = testsupport::waitFor(
        [&] {
            std::ifstream in(held);
            return static_cast<bool>(std::getline(in, engine)) && !engine.empty();
        },
        120000);
    pid_t kavri = 0;
    if (started) {
        const auto fields = e2esignal::statFields(engine);
        kavri = fields.size() > 1 ? static_cast<pid_t>(std::stoi(fields[1])) : 0;
    }
    if (kavri > 0) {
        for (int i = 0; i < 2; ++i) {
            ::kill(kavri, SIGTERM);
            EXPECT_TRUE(testsupport::waitFor([&] { return e2esignal::signalTaken(kavri, SIGTERM); }, 10000));
        }
    }
    std::remove(hold.c_str());
    command.join();
    ASSERT_TRUE(started) << logs();
    ASSERT_GT(kavri, 0);
    if (!e2esignal::gone(engine))
        ::kill(std::stoi(engine), SIGKILL);
    EXPECT_EQ(deploy.signal, SIGTERM) << deploy.out << logs();
    EXPECT_TRUE(contains(deploy.out, kDeployEnded)) << deploy.out;
}

// One stop while the stage's engine runs: the console says that the run
// waits for it, and the stage ends as the engine does.
TEST_F(EngineSignalRun, OneStopDuringTheStageSaysItWaitsForTheEngine) {
    baselineIso();
    requestPages();
    undeterminedQueue();
    const std::string hold = root.at("/.vrell/hold.stage"), held = root.at("/.vrell/held.stage");
    root.writeFile("/.vrell/hold.stage", "");
    testsupport::PtySession session(program, {"/stage"},
                                    {{"KAVRI_TEST_TIME_SCALE", "50"},
                                     {"HOME", root.at("/home/tester")},
                                     {"PATH", root.at("/e2ebin") + ":/usr/sbin:/usr/bin:/sbin:/bin"}},
                                    root.at("/work"));
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::slurp(held).empty(); }, 120000))
        << session.output() << logs();
    ::kill(session.pid(), SIGTERM);
    EXPECT_TRUE(session.expect(kWaiting, 60000)) << session.output();
    std::remove(hold.c_str());
    EXPECT_EQ(session.wait(120000), 0) << session.output() << logs();
    EXPECT_EQ(e2esignal::count(session.output(), kWaiting), 1u) << session.output();
    EXPECT_EQ(requestStatus(), "Staged") << session.output() << logs();
}

INSTANTIATE_TEST_SUITE_P(Table, EngineSignal,
                         ::testing::Combine(::testing::ValuesIn(kEngineRows), ::testing::ValuesIn(kSenders),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<EngineRow, Sender, bool>> &i) {
                             return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name +
                                    (std::get<2>(i.param) ? "Twice" : "Once");
                         });

} // namespace
