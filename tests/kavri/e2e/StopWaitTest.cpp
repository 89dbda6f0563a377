// A stop ends every wait of the service and of a command at once, and the
// task the walk took over is left for the next walk (put back to Pending);
// a command refused by the run lock opens no channel node. The real kavri
// program against the stand-in controller's task queue; each wait is made far
// longer than the test waits for the stop.
#include "CaseName.h"
#include "ExecArgs.h"
#include "FlowSupport.h"
#include "HolderChild.h"
#include "KavriInstall.h"
#include "KavriLog.h"
#include "PageMember.h"
#include "ProcessState.h"
#include "PtySession.h"
#include "RunProgram.h"
#include "SignalSupport.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char *kToolPage = "/redfish/v1/systems/1/qarnkavri/";
const std::string kRepo = "/redfish/v1/UpdateService/ComponentRepository/";
const std::string kPending = "\"State\":\"Pending\"";
const std::string kInProgress = "\"State\":\"InProgress\"";
const std::string kComplete = "\"State\":\"Complete\"";
const char *kPidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
// Longer than any test runs, at every clock the tests use.
const std::string kEndlessWait = ",\"WaitTimeSeconds\":100000000";
// How long a stopped program may take to end.
constexpr int kStopLimitMs = 10000;

std::string signalName(int sig) {
    switch (sig) {
    case SIGTERM:
        return "Sigterm";
    case SIGINT:
        return "Sigint";
    case SIGUSR1:
        return "Sigusr1";
    case SIGHUP:
        return "Sighup";
    case SIGQUIT:
        return "Sigquit";
    default:
        return "Signal" + std::to_string(sig);
    }
}

// A process that holds the flock of the file at `path` which another
// process took and handed on to it before it ended: its pid. The taker is
// gone, the holder is no child of the test (it is killed by its pid).
pid_t handedOnHolder(const std::string &path) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t taker = ::fork();
    if (taker == 0) {
        ::close(ready[0]);
        if (!testsupport::flockFile(path))
            ::_exit(1);
        const pid_t holder = ::fork();
        if (holder == 0) {
            const pid_t self = ::getpid();
            if (::write(ready[1], &self, sizeof self) != sizeof self)
                ::_exit(1);
            ::close(ready[1]);
            ::pause();
            ::_exit(0);
        }
        ::_exit(holder > 0 ? 0 : 1);
    }
    ::close(ready[1]);
    pid_t holder = -1;
    if (::read(ready[0], &holder, sizeof holder) != sizeof holder)
        holder = -1;
    ::close(ready[0]);
    ::waitpid(taker, nullptr, 0);
    return holder;
}

class StopWait : public ::testing::Test {
public:
    void SetUp() override {
        program = testsupport::installKavri(root, false);
        testsupport::KavriPages pages;
        ASSERT_TRUE(e2eflow::registeredHost(root, program, sim, pages));
        // The service walks the queue in its first cycle.
        edit(kToolPage, "Mode", "\"autodeploy\"");
    }
    void TearDown() override {
        if (command > 0) {
            ::kill(command, SIGKILL);
            ::waitpid(command, nullptr, 0);
        }
        service.reset();
        sim.reset();
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};

    std::string page(const char *path) {
        std::string out;
        for (const auto &l : sim->command(std::string("redfish.svc.pagebody ") + path))
            out += l;
        return out;
    }
    void edit(const char *path, const std::string &name, const std::string &json) {
        sim->command("redfish.svc.page " + std::string(path) + " " + testsupport::withMember(page(path), name, json));
    }
    // An update request of the appliance in state `state`.
    void appliance(const std::string &state) {
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/ "
                     "{\"InstallState\":{\"State\":\"" +
                     state +
                     "\",\"MessageID\":\"\"},\"EnableZuvQueuedUpdates\":true,\"BaselineUri\":\"None\","
                     "\"InstallType\":\"FirmwareAndSoftware\",\"ApplianceUri\":\"\"}");
    }
    void toolTask(const std::string &id, int order, const std::string &command, const std::string &extra = "") {
        sim->command("redfish.tq.add " + id + " {\"Name\":\"" + id + "\",\"Order\":" + std::to_string(order) +
                     ",\"Command\":\"" + command + "\",\"State\":\"Pending\",\"UpdatableBy\":[\"RuntimeAgent\"]" +
                     extra + "}");
    }
    void controllerTask(const std::string &id, int order, const std::string &json) {
        sim->command("redfish.tq.add " + id + " {\"Order\":" + std::to_string(order) + "," + json + "}");
    }
    // A repository component with its file, and the zip it deploys.
    void component(const std::string &id, const std::string &file) {
        sim->command("redfish.tq.component " + id + " {\"Name\":\"nic\",\"Filename\":\"" + file +
                     "\",\"ComponentUri\":\"" + file + "\",\"Version\":\"1.5.0\",\"UpdatableBy\":[\"RuntimeAgent\"]" +
                     ",\"SizeBytes\":1000}");
        const std::string work = root.at("/.zipwork/" + id);
        root.writeFile("/.zipwork/" + id + "/b/metadata.zip", "meta");
        root.writeFile("/.zipwork/" + id + "/b/vib20/payload.vib", "vib");
        const std::string cmd = "cd '" + work + "/b' && zip -q -r ../nic_1.5.0-1OEM.zip . && cd .. && zip -q '" +
                                sim->repoDir() + "/" + file + "' nic_1.5.0-1OEM.zip";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::string task(const std::string &id) {
        const auto lines = sim->command("redfish.tq.get " + id);
        return lines.empty() ? std::string() : lines.front();
    }
    std::vector<std::string> patches(const std::string &id) { return sim->command("redfish.tq.patches " + id); }
    std::string serviceLogs() { return testsupport::kavriLogs(root, "kavriservice"); }
    std::string commandLogs() { return testsupport::kavriLogs(root, "kavri"); }
    void startService(const std::string &scale) {
        service = std::make_unique<testsupport::KavriService>(
            root, program, std::map<std::string, std::string>{{"KAVRI_TEST_TIME_SCALE", scale}});
    }
    // Sends `sig` to the service and answers its exit status, -1 when it did
    // not end in time.
    int stopService(int sig) {
        ::kill(service->pid(), sig);
        return service->wait(kStopLimitMs);
    }
    // A command run beside the test, its console in files of the root
    // (standard output, and standard error) and nothing on its standard
    // input; with `ownSession`, in a session of its own.
    void startCommand(const std::vector<std::string> &args, const std::string &scale,
                      std::map<std::string, std::string> env = {}, bool ownSession = false) {
        const std::string console = root.at("/command.out"), errors = root.at("/command.err");
        env["KAVRI_TEST_TIME_SCALE"] = scale;
        testsupport::ExecArgs exec(program, args, env, {});
        command = ::fork();
        ASSERT_GE(command, 0);
        if (command == 0) {
            if (ownSession)
                ::setsid();
            const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0)
                ::_exit(126);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::dup2(in, 0);
            ::execve(program.c_str(), exec.argv(), exec.envp());
            ::_exit(127);
        }
    }
    // Waits for the command to end; its exit status, 128 + the signal that
    // ended it, or -1 when it did not end in time.
    int waitCommand(int timeoutMs) {
        int status = 0;
        if (!testsupport::waitFor([&] { return ::waitpid(command, &status, WNOHANG) == command; }, timeoutMs))
            return -1;
        command = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Channel nodes opened from the `from`th line of the stand-in's log on.
    size_t opensSince(size_t from) {
        const auto lines = sim->log();
        size_t n = 0;
        for (size_t i = from; i < lines.size(); ++i)
            n += contains(lines[i], " open") && !contains(lines[i], "refused") ? 1 : 0;
        return n;
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::unique_ptr<testsupport::KavriService> service;
    std::string program;
    pid_t command = -1;
};

// ---- Each wait of the service's walk, stopped by each stop signal ----

struct WaitRow {
    const char *name;
    // The service's clock: slow enough that the wait lasts far longer than
    // the stop may take.
    const char *scale;
    std::function<void(StopWait &)> queue;
    const char *begun; // logged once the wait has begun; none: the first poll has ended
    const char *says;  // logged once the wait lasts, when its first line does not say what it waits for
    // T1's state after the stop; empty: nothing is queued.
    std::string state;
    bool putBack; // the stop sent T1 back to Pending
};

void PrintTo(const WaitRow &r, std::ostream *os) { testsupport::printCaseName(r, os); }

const WaitRow kWaitRows[] = {
    {"WaitTask", "100", [](StopWait &t) { t.toolTask("T1", 1, "Wait", kEndlessWait); },
     "Processing wait request, waiting for 100000000 number of seconds", nullptr, kPending, true},
    {"ControllerTask", "10",
     [](StopWait &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\",\"UpdatableBy\":[\"Bmc\"],"
                          "\"Filename\":\"bmc.bin\"");
     },
     "Wait for the component bmc.bin to be updated", nullptr, kInProgress, false},
    // On the real clock the pause before the next look lasts until it says so.
    {"ControllerTaskSays", "1",
     [](StopWait &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\",\"UpdatableBy\":[\"Bmc\"],"
                          "\"Filename\":\"bmc.bin\"");
     },
     "Wait for the component bmc.bin to be updated", "waiting for the update request ", kInProgress, false},
    {"PoweroffHold", "1",
     [](StopWait &t) {
         t.appliance("Staged");
         t.edit(kToolPage, "Mode", "\"autodeployreboot\"");
         t.root.writeFile("/.hostbin/esxcli/state.maintenance", "Disabled");
         t.toolTask("T1", 1, "HostPoweroff");
     },
     "Kavri is in Autodeployreboot mode and HostPoweroff request encountered",
     "waiting for the appliance to move the update request to InstalledPendingReboot", kPending, false},
    {"ResetGrace", "1",
     [](StopWait &t) {
         t.appliance("Staged");
         t.edit(kToolPage, "Mode", "\"autodeployreboot\"");
         t.toolTask("T1", 1, "ResetServer");
     },
     "Current state is Staged, Kavri will Wait for 30 seconds",
     "waiting for the appliance to move the update request to InstalledPendingReboot", kPending, true},
    // The retries of a task's component address that does not answer.
    {"ComponentRetries", "1",
     [](StopWait &t) {
         t.toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C9\",\"Filename\":\"nic9-pkg.zip\"");
     },
     "waiting for the component /redfish/v1/UpdateService/ComponentRepository/C9 to be available", nullptr, kPending,
     false},
    {"PollingInterval", "100", [](StopWait &) {}, nullptr, nullptr, "", false},
    {"PollingIntervalSays", "1", [](StopWait &) {}, nullptr, "waiting for the next poll of the task queue", "", false},
};

class ServiceWaitStop : public StopWait, public ::testing::WithParamInterface<std::tuple<WaitRow, int>> {};

TEST_P(ServiceWaitStop, EndsTheWaitAndLeavesTheTaskForTheNextWalk) {
    const WaitRow &row = std::get<0>(GetParam());
    const int sig = std::get<1>(GetParam());
    row.queue(*this);
    startService(row.scale);
    if (row.begun)
        ASSERT_TRUE(testsupport::waitFor([&] { return contains(serviceLogs(), row.begun); }, 90000)) << serviceLogs();
    else
        ASSERT_TRUE(service->waitForFirstPoll(90000)) << serviceLogs();
    if (row.says) {
        ASSERT_TRUE(testsupport::waitFor([&] { return contains(serviceLogs(), row.says); }, 90000)) << serviceLogs();
    }
    ASSERT_EQ(stopService(sig), 0) << "the wait went on after the stop\n" << serviceLogs();
    const std::string log = serviceLogs();
    EXPECT_TRUE(contains(log, "Service stopped\n")) << log;
    EXPECT_FALSE(root.exists("/var/run/vmware/daemon-kavri-kavri.pid"));
    if (row.state.empty())
        return;
    EXPECT_TRUE(contains(task("T1"), row.state)) << task("T1");
    const auto sent = patches("T1");
    if (row.putBack) {
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(contains(sent.back(), kPending) && contains(sent.back(), "\"ResultLog\":\"\"")) << sent.back();
        EXPECT_FALSE(contains(log, "Updating task queue item failed")) << log;
    } else {
        EXPECT_TRUE(sent.empty()) << sent.front();
    }
    // Nothing was rebooted or powered off on the way out.
    for (const auto &c : root.fakeCalls("esxcli"))
        EXPECT_FALSE(c.size() > 2 && c[1] == "system" && c[2] == "shutdown") << c[3];
}

INSTANTIATE_TEST_SUITE_P(Stop, ServiceWaitStop,
                         ::testing::Combine(::testing::ValuesIn(kWaitRows),
                                            ::testing::Values(SIGTERM, SIGINT, SIGUSR1, SIGHUP, SIGQUIT)),
                         [](const ::testing::TestParamInfo<std::tuple<WaitRow, int>> &i) {
                             return std::string(std::get<0>(i.param).name) + signalName(std::get<1>(i.param));
                         });

// The task the stop put back is taken up by the next walk.
TEST_F(StopWait, PutBackWaitTaskIsDoneByTheNextWalk) {
    toolTask("T1", 1, "Wait", kEndlessWait);
    startService("100");
    ASSERT_TRUE(testsupport::waitFor([&] { return contains(serviceLogs(), "Processing wait request"); }, 90000))
        << serviceLogs();
    ASSERT_EQ(stopService(SIGTERM), 0) << serviceLogs();
    ASSERT_TRUE(contains(task("T1"), kPending)) << task("T1");
    sim->command("redfish.tq.set T1 {\"WaitTimeSeconds\":1}");
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "100";
    const auto r = testsupport::runKavri(program, {"-deploy"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << commandLogs();
    EXPECT_TRUE(contains(task("T1"), kComplete)) << task("T1");
    EXPECT_FALSE(contains(r.out, "not completed within one hour timeout period")) << r.out;
}

// ---- A command's wait, stopped ----

class CommandWaitStop : public StopWait, public ::testing::WithParamInterface<int> {};

TEST_P(CommandWaitStop, EndsTheWaitAndPutsTheTaskBack) {
    const int sig = GetParam();
    edit(kToolPage, "Mode", "\"ondemand\"");
    toolTask("T1", 1, "Wait", kEndlessWait);
    toolTask("T2", 2, "Wait", ",\"WaitTimeSeconds\":1");
    ASSERT_NO_FATAL_FAILURE(startCommand({"-deploy"}, "100"));
    ASSERT_TRUE(testsupport::waitFor([&] { return contains(commandLogs(), "Processing wait request"); }, 90000))
        << commandLogs();
    ::kill(command, sig);
    EXPECT_EQ(waitCommand(kStopLimitMs), 1) << "the wait went on after the stop\n" << commandLogs();
    EXPECT_TRUE(contains(task("T1"), kPending)) << task("T1");
    const auto sent = patches("T1");
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(contains(sent.back(), kPending)) << sent.back();
    // The walk went no further.
    EXPECT_TRUE(patches("T2").empty()) << patches("T2").front();
}

INSTANTIATE_TEST_SUITE_P(Stop, CommandWaitStop, ::testing::Values(SIGTERM, SIGINT, SIGUSR1, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int> &i) { return signalName(i.param); });

// ---- Every wait of a command for another party, stopped ----

// A wait of a command for what another party holds or does. Each row makes
// the command wait, sees it say what it waits for (on its console and in
// its log), stops it, and lets go; the next command then recovers.
struct WaitForRow {
    const char *name;
    std::vector<std::string> args;
    // Makes the command wait; its environment beside the clock.
    std::function<void(StopWait &, std::map<std::string, std::string> &)> hold;
    // The start of the line the wait says.
    std::function<std::string(StopWait &)> said;
    // Lets go of what the command waited for.
    std::function<void(StopWait &)> release;
    // The next command, and part of what it says.
    std::vector<std::string> next;
    const char *nextSays;
    // The command's clock: slow enough that the wait lasts until it says so.
    const char *scale = "100";
};

void PrintTo(const WaitForRow &r, std::ostream *os) { testsupport::printCaseName(r, os); }

class WaitForStop : public StopWait, public ::testing::WithParamInterface<std::tuple<WaitForRow, int>> {
public:
    void SetUp() override {
        StopWait::SetUp();
        // The commands run on demand: no service is started by them.
        edit(kToolPage, "Mode", "\"ondemand\"");
    }
    void TearDown() override {
        for (const int fd : nodes)
            ::close(fd);
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        // A service a row started, once it is past its gate.
        std::remove(root.at("/gate/reached").c_str());
        if (root.exists("/gate"))
            testsupport::waitFor([&] { return root.exists(kPidFile) && !root.readFile(kPidFile).empty(); }, 20000);
        if (root.exists(kPidFile) && std::atoi(root.readFile(kPidFile).c_str()) > 0)
            ::kill(std::atoi(root.readFile(kPidFile).c_str()), SIGKILL);
        StopWait::TearDown();
    }
    std::string logSince(size_t from) {
        const std::string log = commandLogs();
        return from < log.size() ? log.substr(from) : std::string();
    }
    pid_t holder = -1;      // holds a lock the command waits for
    std::vector<int> nodes; // channel nodes the test holds open
};

const WaitForRow kWaitForRows[] = {
    {"RestLock",
     {"/status"},
     [](StopWait &t, std::map<std::string, std::string> &) {
         auto &w = static_cast<WaitForStop &>(t);
         const std::string lock = t.root.at("/opt/kavri/tmp/zuvrest.lock");
         w.holder = testsupport::holderChild([&lock] { return testsupport::flockFile(lock); });
     },
     [](StopWait &t) {
         return "waiting for zuvrest.lock, held by process " + std::to_string(static_cast<WaitForStop &>(t).holder);
     },
     [](StopWait &t) {
         auto &w = static_cast<WaitForStop &>(t);
         ::kill(w.holder, SIGKILL);
         ::waitpid(w.holder, nullptr, 0);
         w.holder = -1;
     },
     {"/status"},
     "Zuv Security Mode"},
    {"RestLockHandedOn",
     {"/status"},
     [](StopWait &t, std::map<std::string, std::string> &) {
         auto &w = static_cast<WaitForStop &>(t);
         w.holder = handedOnHolder(t.root.at("/opt/kavri/tmp/zuvrest.lock"));
     },
     [](StopWait &t) {
         return "waiting for zuvrest.lock, held by process " + std::to_string(static_cast<WaitForStop &>(t).holder);
     },
     [](StopWait &t) {
         auto &w = static_cast<WaitForStop &>(t);
         ::kill(w.holder, SIGKILL);
         testsupport::waitFor([&] { return testsupport::processGone(std::to_string(w.holder)); }, 10000);
         w.holder = -1;
     },
     {"/status"},
     "Zuv Security Mode"},
    {"ChannelNode",
     {"/status"},
     [](StopWait &t, std::map<std::string, std::string> &) {
         auto &w = static_cast<WaitForStop &>(t);
         for (int n = 0;; ++n) {
             const std::string node = t.root.at("/vmfs/devices/char/vmkdriver/qarnzuv-d0ccb" + std::to_string(n));
             const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
             if (fd < 0)
                 break;
             w.nodes.push_back(fd);
         }
     },
     [](StopWait &) { return std::string("waiting for a free channel node of the controller"); },
     [](StopWait &t) {
         auto &w = static_cast<WaitForStop &>(t);
         for (const int fd : w.nodes)
             ::close(fd);
         w.nodes.clear();
     },
     {"/status"},
     "Zuv Security Mode"},
    {"ControllerSilent",
     {"/status"},
     [](StopWait &t, std::map<std::string, std::string> &) { t.sim->command("fault kind=noreply count=100000"); },
     [](StopWait &) { return std::string("waiting for the controller's answer on channel node "); },
     [](StopWait &t) { t.sim->command("faults.clear"); },
     {"/status"},
     "Zuv Security Mode"},
    {"ChannelReset",
     {"/status"},
     [](StopWait &t, std::map<std::string, std::string> &) { t.sim->command("fault kind=runt count=100000"); },
     [](StopWait &) {
         return std::string("waiting for the controller to answer again after a reset of channel node ");
     },
     [](StopWait &t) { t.sim->command("faults.clear"); },
     {"/status"},
     "Zuv Security Mode"},
    // The pause after the service is installed, before it is started.
    {"RegisterPause",
     {"/register"},
     [](StopWait &t, std::map<std::string, std::string> &) { t.edit(kToolPage, "Mode", "\"autodeploy\""); },
     [](StopWait &) { return std::string("waiting for the host to take in the installed Kavri service"); },
     [](StopWait &) {},
     {"/status"},
     "Zuv Security Mode",
     "1"},
    {"ServiceStart",
     {"/start"},
     [](StopWait &t, std::map<std::string, std::string> &env) {
         t.edit(kToolPage, "Mode", "\"autodeploy\"");
         t.edit(kToolPage, "ServiceState", "\"Stopped\"");
         t.root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
         t.root.writeFile("/gate/armed", "");
         env["KAVRI_TEST_SERVICE_START_GATE"] = t.root.at("/gate");
     },
     [](StopWait &) { return std::string("waiting for the Kavri service to start"); },
     [](StopWait &t) { std::remove(t.root.at("/gate/reached").c_str()); },
     {"/stop"},
     "Kavri Service stopped successfully"},
};

// The stop ends the wait: the command ends by itself (it takes the signal)
// and before what it waited for is let go; nothing of it is left running;
// the next command goes on as ever.
TEST_P(WaitForStop, EndsTheWaitAndTheNextCommandRecovers) {
    const WaitForRow &row = std::get<0>(GetParam());
    const int sig = std::get<1>(GetParam());
    std::map<std::string, std::string> env;
    ASSERT_NO_FATAL_FAILURE(row.hold(*this, env));
    const size_t logged = commandLogs().size();
    ASSERT_NO_FATAL_FAILURE(startCommand(row.args, row.scale, env, true));
    const pid_t session = command;
    const std::string said = row.said(*this);
    ASSERT_TRUE(testsupport::waitFor([&] { return contains(root.readFile("/command.err"), said); }, 90000))
        << root.readFile("/command.err") << logSince(logged);
    // The log has the line just after the console.
    EXPECT_TRUE(testsupport::waitFor([&] { return contains(logSince(logged), said); }, 10000)) << logSince(logged);
    ::kill(command, sig);
    const int status = waitCommand(kStopLimitMs);
    EXPECT_NE(status, -1) << "the wait went on after the stop\n" << logSince(logged);
    EXPECT_LT(status, 128) << "the stop signal ended the command";
    EXPECT_TRUE(testsupport::waitFor([&] { return e2esignal::sessionMembers(session).empty(); }, 10000))
        << "something of the command is left running";
    row.release(*this);
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "100";
    const auto r = testsupport::runKavri(program, row.next, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << commandLogs();
    EXPECT_TRUE(contains(r.out, row.nextSays)) << r.out << r.err;
    if (!HasFailure())
        testsupport::removeTree(root.at("/gate"));
}

INSTANTIATE_TEST_SUITE_P(Stop, WaitForStop,
                         ::testing::Combine(::testing::ValuesIn(kWaitForRows),
                                            ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT)),
                         [](const ::testing::TestParamInfo<std::tuple<WaitForRow, int>> &i) {
                             return std::string(std::get<0>(i.param).name) + signalName(std::get<1>(i.param));
                         });

// ---- A host command of a command's walk, under one stop signal or two ----

using e2esignal::gone;
using e2esignal::kSenders;
using e2esignal::Sender;
using e2esignal::signalTaken;

struct HostCommandRow {
    const char *name;
    const char *hold; // the fake esxcli call held while the signals come
    std::function<void(StopWait &)> queue;
    // T1's state after one signal: the command ran to its end.
    std::vector<std::string> afterOne;
    // The run's exit status then: a reset or power-off that was carried out
    // ends the walk as it would have without the stop.
    int exitAfterOne;
};

void PrintTo(const HostCommandRow &r, std::ostream *os) { testsupport::printCaseName(r, os); }

const HostCommandRow kHostCommandRows[] = {
    {"Install",
     "apply",
     [](StopWait &t) {
         t.toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic1-pkg.zip\"");
         t.toolTask("T2", 2, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C2\",\"Filename\":\"nic2-pkg.zip\"");
         t.component("C1", "nic1-pkg.zip");
         t.component("C2", "nic2-pkg.zip");
     },
     {kComplete},
     1},
    {"Reboot",
     "shutdown",
     [](StopWait &t) {
         t.toolTask("T1", 1, "ResetServer");
         t.toolTask("T2", 2, "Wait", ",\"WaitTimeSeconds\":1");
     },
     {kComplete, "\"MessageId\":\"Success\""},
     0},
    {"Poweroff",
     "shutdown",
     [](StopWait &t) {
         t.toolTask("T1", 1, "HostPoweroff");
         t.toolTask("T2", 2, "Wait", ",\"WaitTimeSeconds\":1");
     },
     {kComplete, "\"MessageId\":\"Success\""},
     0},
};

class HostCommandStop : public StopWait,
                        public ::testing::WithParamInterface<std::tuple<HostCommandRow, Sender, bool>> {
public:
    void TearDown() override {
        // Whatever the run left held ends here.
        std::remove(holdFile().c_str());
        for (const auto &pid : heldPids())
            if (!gone(pid))
                ::kill(std::stoi(pid), SIGKILL);
        terminal.reset();
        StopWait::TearDown();
    }
    std::string holdFile() { return root.at("/.hostbin/esxcli/hold." + std::string(std::get<0>(GetParam()).hold)); }
    std::vector<std::string> heldPids() {
        std::vector<std::string> pids;
        std::ifstream in(root.at("/.hostbin/esxcli/held." + std::string(std::get<0>(GetParam()).hold)));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                pids.push_back(line);
        return pids;
    }
    // The run on a terminal of its own, for the terminal's signals.
    std::unique_ptr<testsupport::PtySession> terminal;
};

// The first signal (a hang-up, a quit, SIGINT as SIGTERM, or Ctrl-C on the
// run's terminal, which reaches its whole foreground group) lets the command
// run to its end and stops the walk after its task; a second one ends the
// command's process group before the run ends by that signal, and the task
// goes back to Pending. No child of the command is left either way, and the
// next task is untouched.
TEST_P(HostCommandStop, EndsTheWalkAndLeavesNoChild) {
    const HostCommandRow &row = std::get<0>(GetParam());
    const Sender &sender = std::get<1>(GetParam());
    const int sig = sender.sig;
    const bool twice = std::get<2>(GetParam());
    edit(kToolPage, "Mode", "\"ondemand\"");
    row.queue(*this);
    root.writeFile("/.hostbin/esxcli/hold." + std::string(row.hold), "");
    if (sender.terminal) {
        terminal = std::make_unique<testsupport::PtySession>(
            program, std::vector<std::string>{"-deploy"},
            std::map<std::string, std::string>{{"KAVRI_TEST_TIME_SCALE", "100"}});
    } else {
        ASSERT_NO_FATAL_FAILURE(startCommand({"-deploy"}, "100"));
    }
    const pid_t run = sender.terminal ? terminal->pid() : command;
    ASSERT_TRUE(testsupport::waitFor([&] { return !heldPids().empty(); }, 90000)) << commandLogs();
    const pid_t commandGroup = ::getpgid(std::stoi(heldPids().front()));
    const auto send = [&] {
        if (sender.terminal)
            return e2esignal::pressCtrlC(*terminal, run);
        ::kill(run, sig);
        return testsupport::waitFor([&] { return signalTaken(run, sig); }, 10000);
    };
    ASSERT_TRUE(send());
    // The first stop says what the run waits for.
    const std::string waiting = "waiting for esxcli to finish; stop again to end it";
    if (sender.terminal) {
        EXPECT_TRUE(terminal->expect(waiting, 30000)) << terminal->output();
    } else {
        EXPECT_TRUE(testsupport::waitFor([&] { return contains(root.readFile("/command.err"), waiting); }, 30000))
            << root.readFile("/command.err");
    }
    if (twice) {
        ASSERT_TRUE(send());
    } else {
        std::remove(holdFile().c_str());
    }
    int status = -1;
    if (sender.terminal) {
        const int code = terminal->wait(kStopLimitMs);
        status = terminal->endSignal() ? 128 + terminal->endSignal() : code;
    } else {
        status = waitCommand(kStopLimitMs);
    }
    EXPECT_EQ(status, twice ? 128 + sig : row.exitAfterOne) << commandLogs();
    for (const auto &pid : heldPids())
        EXPECT_TRUE(testsupport::waitFor([&] { return gone(pid); }, 10000)) << "the host command outlived the run";
    EXPECT_TRUE(testsupport::waitFor([&] { return e2esignal::groupMembers(commandGroup).empty(); }, 10000));
    if (sender.terminal) {
        EXPECT_TRUE(testsupport::waitFor([&] { return e2esignal::sessionMembers(run).empty(); }, 10000));
    }
    EXPECT_EQ(heldPids().size(), 1u);
    if (twice) {
        EXPECT_TRUE(contains(task("T1"), kPending)) << task("T1");
        const auto sent = patches("T1");
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(contains(sent.back(), kPending)) << sent.back();
    } else {
        for (const auto &part : row.afterOne)
            EXPECT_TRUE(contains(task("T1"), part)) << task("T1") << commandLogs();
    }
    EXPECT_TRUE(contains(task("T2"), kPending)) << task("T2");
    EXPECT_TRUE(patches("T2").empty()) << patches("T2").front();
}

INSTANTIATE_TEST_SUITE_P(Stop, HostCommandStop,
                         ::testing::Combine(::testing::ValuesIn(kHostCommandRows), ::testing::ValuesIn(kSenders),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<HostCommandRow, Sender, bool>> &i) {
                             return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name +
                                    (std::get<2>(i.param) ? "Twice" : "Once");
                         });

// ---- The first host commands of a run, stopped ----

// A question the run asks the host before anything else, held hanging by
// the fake command's hold file.
struct FirstQuestion {
    const char *name;
    const char *fake;  // the fake host command's folder
    const char *hold;  // its hold name
    const char *waits; // what the run says it waits for
    bool logged;       // the log is up when it is asked
};

void PrintTo(const FirstQuestion &q, std::ostream *os) { testsupport::printCaseName(q, os); }

const FirstQuestion kFirstQuestions[] = {
    // Asked before the log is up: the console alone says so.
    {"Lspci", "lspci", "devices", "waiting for lspci -p to answer\n", false},
    {"Vmware", "vmware", "version", "waiting for vmware -v to answer\n", true},
};

class FirstHostCommandStop : public StopWait, public ::testing::WithParamInterface<std::tuple<FirstQuestion, int>> {
public:
    void TearDown() override {
        std::remove(holdFile().c_str());
        for (const auto &pid : heldQueries())
            if (!testsupport::processGone(pid))
                ::kill(std::stoi(pid), SIGKILL);
        StopWait::TearDown();
    }
    const FirstQuestion &question() const { return std::get<0>(GetParam()); }
    std::string holdFile() { return root.at(std::string("/.hostbin/") + question().fake + "/hold." + question().hold); }
    std::vector<std::string> heldQueries() {
        std::vector<std::string> pids;
        std::ifstream in(root.at(std::string("/.hostbin/") + question().fake + "/held." + question().hold));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                pids.push_back(line);
        return pids;
    }
};

// A stop while one of the run's first questions to the host hangs: the run
// has said what it waits for; the stop ends the question with its group, and
// the run, which says so (and logs it once the log is up); nothing of it is
// left and nothing starts after it. A command fails; the service ends as
// stopped.
TEST_P(FirstHostCommandStop, EndsTheQuestionAndTheRun) {
    const int sig = std::get<1>(GetParam());
    edit(kToolPage, "Mode", "\"ondemand\"");
    root.writeFile(std::string("/.hostbin/") + question().fake + "/hold." + question().hold, "");
    const size_t logged = commandLogs().size();
    ASSERT_NO_FATAL_FAILURE(startCommand({"/status"}, "100", {}, true));
    const pid_t session = command;
    ASSERT_TRUE(testsupport::waitFor([&] { return !heldQueries().empty(); }, 90000)) << commandLogs();
    ASSERT_TRUE(testsupport::waitFor([&] { return contains(root.readFile("/command.err"), question().waits); }, 90000))
        << root.readFile("/command.err");
    const size_t calls = root.fakeCalls().size();
    ::kill(command, sig);
    const int status = waitCommand(kStopLimitMs);
    EXPECT_EQ(status, 1) << root.readFile("/command.out") << commandLogs();
    EXPECT_EQ(root.readFile("/command.out"), "Stop requested; the command ends before it has run\n");
    if (question().logged) {
        EXPECT_TRUE(contains(commandLogs().substr(logged), "Stop requested; the command ends before it has run"))
            << commandLogs().substr(logged);
    }
    for (const auto &pid : heldQueries())
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::processGone(pid); }, 10000))
            << "the question outlived the run";
    EXPECT_TRUE(testsupport::waitFor([&] { return e2esignal::sessionMembers(session).empty(); }, 10000))
        << "something of the command is left running";
    EXPECT_EQ(root.fakeCalls().size(), calls) << "a host command started after the stop";
}

TEST_P(FirstHostCommandStop, EndsTheServiceAsStopped) {
    const int sig = std::get<1>(GetParam());
    root.writeFile(std::string("/.hostbin/") + question().fake + "/hold." + question().hold, "");
    startService("100");
    ASSERT_TRUE(testsupport::waitFor([&] { return !heldQueries().empty(); }, 90000)) << serviceLogs();
    EXPECT_EQ(stopService(sig), 0) << serviceLogs();
    if (question().logged) {
        EXPECT_TRUE(contains(serviceLogs(), "Stop requested; the service ends before it has run")) << serviceLogs();
    }
    EXPECT_FALSE(root.exists(kPidFile));
    for (const auto &pid : heldQueries())
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::processGone(pid); }, 10000))
            << "the question outlived the service";
}

INSTANTIATE_TEST_SUITE_P(Stop, FirstHostCommandStop,
                         ::testing::Combine(::testing::ValuesIn(kFirstQuestions),
                                            ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT)),
                         [](const ::testing::TestParamInfo<std::tuple<FirstQuestion, int>> &i) {
                             return std::string(std::get<0>(i.param).name) + signalName(std::get<1>(i.param));
                         });

// A first question to the host that does not answer is a wait with a limit:
// the command goes on without the answer once the limit has passed.
TEST_F(StopWait, AFirstHostQuestionThatHangsEndsAtItsLimit) {
    edit(kToolPage, "Mode", "\"ondemand\"");
    root.writeFile("/.hostbin/vmware/hold.version", "");
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "100";
    o.env["KAVRI_TEST_CHILD_LIMIT_MS"] = "1000";
    const auto r = testsupport::runKavri(program, {"/status"}, o);
    std::remove(root.at("/.hostbin/vmware/hold.version").c_str());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << commandLogs();
    EXPECT_TRUE(contains(r.out, "Zuv Security Mode")) << r.out;
}

// ---- A stop of the service that the operator ends ----

class InterruptedStop : public StopWait, public ::testing::WithParamInterface<int> {};

// While the service does not end (it takes no stop), `/stop` waits for it;
// a stop of the command ends that wait, and the command says that the
// service has not stopped and fails: no success line, no record of a stop,
// no host command started after it.
TEST_P(InterruptedStop, EndsWithoutAStopRecorded) {
    const int sig = GetParam();
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    startService("100");
    ASSERT_TRUE(service->waitForFirstPoll(90000)) << serviceLogs();
    // The host takes the stop request and the service goes on.
    root.fakeAnswer("esxcli", "daemon control stop -s kavri", "");
    const size_t logged = commandLogs().size();
    ASSERT_NO_FATAL_FAILURE(startCommand({"/stop"}, "100"));
    // Its console reaches the file at its end: the log tells when it waits.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return contains(commandLogs().substr(logged), "Waiting for Kavri Service to stop"); }, 90000))
        << commandLogs();
    const size_t calls = root.fakeCalls().size();
    ::kill(command, sig);
    const int status = waitCommand(kStopLimitMs);
    const std::string out = root.readFile("/command.out");
    const std::string log = commandLogs().substr(logged);
    EXPECT_EQ(status, 1) << out << log;
    EXPECT_TRUE(contains(out, "The wait for Kavri Service to stop has ended before the service stopped; check the "
                              "service status\n"))
        << out;
    EXPECT_FALSE(contains(out, "stopped successfully")) << out;
    EXPECT_FALSE(contains(out, "performing an operation")) << out;
    EXPECT_FALSE(contains(log, "stopped successfully")) << log;
    const auto after = root.fakeCalls();
    for (size_t i = calls; i < after.size(); ++i)
        ADD_FAILURE() << "started after the stop: " << after[i].front();
    // The service still runs, with its pid file.
    EXPECT_FALSE(testsupport::processGone(std::to_string(service->pid())));
    EXPECT_TRUE(root.exists(kPidFile));
}

INSTANTIATE_TEST_SUITE_P(Stop, InterruptedStop, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int> &i) { return signalName(i.param); });

// The service's closing record, its last attempt at the controller, waits
// for the REST lock a little only: with another process keeping it, the
// service ends all the same, having said that it could not take it.
TEST_F(StopWait, TheLastAttemptEndsWhileTheRestLockIsKept) {
    startService("100");
    ASSERT_TRUE(service->waitForFirstPoll(90000)) << serviceLogs();
    const pid_t holder = testsupport::holdLockFile(root.at("/opt/kavri/tmp/zuvrest.lock"));
    ASSERT_GT(holder, 0);
    ::kill(service->pid(), SIGTERM);
    // Far longer than the last attempt's own wait.
    const int status = service->wait(60000);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(status, 0) << "the last attempt went on waiting for the REST lock\n" << serviceLogs();
    const std::string log = serviceLogs();
    EXPECT_TRUE(contains(log, "Service stopped\n")) << log;
    EXPECT_TRUE(contains(log, "Unable to lock zuvrest.lock")) << log;
}

// The deregistration's pause for the stopped service to end, stopped: it
// has said what it waits for; nothing is deregistered and the command says so.
TEST_F(StopWait, AStopDuringTheDeregistrationsPauseDeregistersNothing) {
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    // Real time: the pause lasts its minute.
    ASSERT_NO_FATAL_FAILURE(startCommand({"-set", "mode=ondemand"}, "1"));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return contains(root.readFile("/command.err"), "waiting for the Kavri service to end\n"); }, 90000))
        << root.readFile("/command.err") << commandLogs();
    ::kill(command, SIGTERM);
    const int status = waitCommand(kStopLimitMs);
    const std::string out = root.readFile("/command.out");
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(contains(out, "Stop requested; the service is not deregistered\n")) << out;
    EXPECT_FALSE(contains(out, "Service deregistration successful")) << out;
    EXPECT_FALSE(contains(commandLogs(), "Kavri service deregistration successful")) << commandLogs();
}

// ---- A command on a controller whose other nodes are in use ----

// With every other channel node held, the command keeps the one its
// controller session agreed on: its audit records wait for its end instead
// of a node (it says no wait for one), and reach the controller then.
TEST_F(StopWait, ACommandKeepsItsSessionWhileItsAuditRecordsWaitForItsEnd) {
    edit(kToolPage, "Mode", "\"ondemand\"");
    sim->command("nodes 0-1");
    const int held = ::open(root.at("/vmfs/devices/char/vmkdriver/qarnzuv-d0ccb0").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const size_t before = sim->command("bbox.records").size();
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "100";
    const auto r = testsupport::runKavri(program, {"/status"}, o);
    ::close(held);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << commandLogs();
    EXPECT_TRUE(contains(r.out, "Zuv Security Mode")) << r.out;
    EXPECT_FALSE(contains(r.err, "waiting for a free channel node")) << r.err;
    EXPECT_FALSE(contains(r.err, "Audit record not sent")) << r.err;
    EXPECT_GT(sim->command("bbox.records").size(), before);
}

// ---- A command the run lock refuses opens no channel node ----

// While the service's walk holds the run lock (waiting in a Wait task, so
// that it sends nothing meanwhile), each command that needs the lock is
// refused without opening a node; the walk's task and what the walk keeps in
// its staging folder are untouched.
TEST_F(StopWait, CommandRefusedByTheRunLockOpensNoNode) {
    toolTask("T1", 1, "Wait", kEndlessWait);
    startService("100");
    ASSERT_TRUE(testsupport::waitFor([&] { return contains(serviceLogs(), "Processing wait request"); }, 90000))
        << serviceLogs();
    std::string staging = kavritest::pageMember(page(kToolPage), "StagingDirectory");
    ASSERT_FALSE(staging.empty()) << page(kToolPage);
    if (staging.rfind(root.path(), 0) == 0)
        staging = staging.substr(root.path().size());
    const std::string package = staging + "/nic1-pkg.zip";
    ASSERT_TRUE(root.exists(staging + "/.kavri_staging")) << staging;
    root.writeFile(package, "the walk's package");
    const struct {
        std::vector<std::string> args;
        const char *said;
    } rows[] = {
        {{"-deploy"}, "Another Kavri operation is in progress. Deploy not allowed\n"},
        {{"-deployreboot"}, "Another Kavri operation is in progress. Deploy not allowed\n"},
        {{"/stage"}, "Another Kavri operation is in progress. Staging not allowed\n"},
        {{"/clearstaging"}, "Another Kavri operation is in progress. Clear staging not allowed\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.front());
        const size_t before = sim->log().size();
        const size_t patched = patches("T1").size();
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "100";
        const auto r = testsupport::runKavri(program, row.args, o);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, row.said) << commandLogs();
        EXPECT_EQ(opensSince(before), 0u) << commandLogs();
        EXPECT_EQ(patches("T1").size(), patched);
        EXPECT_EQ(root.readFile(package), "the walk's package");
    }
    EXPECT_EQ(stopService(SIGTERM), 0) << serviceLogs();
}

// The walk's download from the repository needs a channel node of its own.
// With three nodes, the walk holds two meanwhile (its session and the audit
// log) and its download takes the third. A deploy by hand, started while the
// walk waits and held where it stands (stopped) from the moment it has a node
// until the download is over, must leave that node free: it is refused
// before it opens any.
TEST_F(StopWait, WalksDownloadGoesThroughBesideAHeldDeploy) {
    sim->command("nodes 0-2");
    toolTask("T1", 1, "Wait", ",\"WaitTimeSeconds\":500"); // 5 s on the service's clock
    toolTask("T2", 2, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic1-pkg.zip\"");
    component("C1", "nic1-pkg.zip");
    startService("100");
    ASSERT_TRUE(testsupport::waitFor([&] { return contains(serviceLogs(), "Processing wait request"); }, 90000))
        << serviceLogs();
    const size_t before = sim->log().size();
    ASSERT_NO_FATAL_FAILURE(startCommand({"-deploy"}, "100"));
    bool held = false;
    int status = -1;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            int st = 0;
            if (::waitpid(command, &st, WNOHANG) == command) {
                command = -1;
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return true;
            }
            if (opensSince(before) > 0) {
                ::kill(command, SIGSTOP);
                held = true;
            }
            return held;
        },
        30000));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return contains(task("T2"), kComplete) || contains(task("T2"), "\"State\":\"Exception\""); }, 60000))
        << task("T2") << serviceLogs();
    if (held) {
        ::kill(command, SIGCONT);
        status = waitCommand(30000);
    }
    EXPECT_FALSE(held) << "the deploy opened a channel node before it was refused";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(root.readFile("/command.out"), "Another Kavri operation is in progress. Deploy not allowed\n");
    EXPECT_TRUE(contains(task("T2"), kComplete)) << task("T2");
    EXPECT_TRUE(contains(serviceLogs(), "Downloading component nic1-pkg.zip to staging directory successful"))
        << serviceLogs();
    EXPECT_EQ(stopService(SIGTERM), 0) << serviceLogs();
}

} // namespace
