// The real kavri program in a temporary root against the stand-in
// controller and the fake host commands: SET, ACTIVATE, STATUS, VERSION and
// the service commands.
#include "KavriLog.h"
#include "RunProgram.h"
#include "KavriInstall.h"
#include "HolderChild.h"
#include "../e2e/PageMember.h"
#include "ProcessState.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string row(const std::string &label, const std::string &value) {
    std::string l = label, v = value;
    if (l.size() < 40)
        l.append(40 - l.size(), '.');
    if (v.size() < 40)
        v.append(40 - v.size(), ' ');
    return l + ": " + v + "\n";
}

const char *kSettingsPage = "/redfish/v1/systems/1/qarnkavri/settings/";
const char *kToolPage = "/redfish/v1/systems/1/qarnkavri/";

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        program = testsupport::installKavri(root, false);
        root.fakeDefault("ps", "");
    }
    void TearDown() override {
        const std::string pidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
        if (root.exists(pidFile)) {
            const std::string pid = root.readFile(pidFile);
            if (!pid.empty())
                ::kill(std::atoi(pid.c_str()), SIGKILL);
        }
        sim.reset();
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "50"};
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &input = "") {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        o.input = input;
        return testsupport::runKavri(program, args, o);
    }
    // The stand-in controller with the tool's provider registered by a
    // first service poll, and the tool page typed as a controller types it.
    void registered() {
        sim = std::make_unique<testsupport::ZuvSim>(root);
        // The pages as the tool first wrote them, from its packaged defaults.
        testsupport::KavriPages pages;
        ASSERT_TRUE(testsupport::registerWithZuvSim(root, *sim, program, pages))
            << testsupport::kavriLogs(root, "kavriservice");
        staging = pages.staging;
        toolBody = pages.tool;
        settingsBody = pages.settings;
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
    }
    std::string page(const char *path) {
        std::string out;
        for (const auto &l : sim->command(std::string("redfish.svc.pagebody ") + path))
            out += l;
        return out;
    }
    // Puts `member` (a JSON value text) into the controller's settings page.
    void settingsMember(const std::string &member, const std::string &json) {
        settingsBody = testsupport::withMember(settingsBody, member, json);
        sim->command("redfish.svc.page " + std::string(kSettingsPage) + " " + settingsBody);
    }
    // Puts `member` (a JSON value text) into the controller's tool page as
    // it stands.
    void toolMember(const std::string &member, const std::string &json) {
        sim->command("redfish.svc.page " + std::string(kToolPage) + " " +
                     testsupport::withMember(page(kToolPage), member, json));
    }
    std::string toolValue(const char *member) { return kavritest::pageMember(page(kToolPage), member); }
    std::string pidFile() const {
        const char *path = "/var/run/vmware/daemon-kavri-kavri.pid";
        struct stat st {};
        return ::lstat(root.at(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? root.readFile(path) : std::string();
    }
    // Ends the service the pid file names, and waits until it is gone (its
    // lock let go with it), not only its pid file.
    void endService() {
        const int pid = std::atoi(pidFile().c_str());
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::processGone(std::to_string(pid)); }, 60000));
        EXPECT_TRUE(pidFile().empty());
    }
    std::vector<std::string> shutdowns() {
        std::vector<std::string> out;
        for (const auto &c : root.fakeCalls("esxcli"))
            if (c.size() > 3 && c[1] == "system" && c[2] == "shutdown")
                out.push_back(c[3]);
        return out;
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string program, staging, toolBody, settingsBody;
};

TEST_F(Commands, Version) {
    auto r = run({"-version", "short"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "6.2.0.\n");
    r = run({"-version"});
    EXPECT_EQ(r.out, "Copyright (C) Dunmar. All rights reserved.\nKavri version 6.2.0.\n");
}

TEST_F(Commands, SetWritesBothPagesAndTheStore) {
    ASSERT_NO_FATAL_FAILURE(registered());
    const auto r = run({"-set", "pollingintervalinminutes=30", "savelogs=true"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Set SaveLogs: True\n\nSet PollingIntervalInMinutes : 30\n\n");
    EXPECT_TRUE(contains(page(kSettingsPage), "\"SaveLogs\":true")) << page(kSettingsPage);
    EXPECT_TRUE(contains(page(kToolPage), "\"PollingIntervalInMinutes\":30")) << page(kToolPage);
    EXPECT_TRUE(contains(root.readFile("/opt/kavri/vital/CKavriData.json"), "\"PollingIntervalInMinutes\":30"))
        << root.readFile("/opt/kavri/vital/CKavriData.json");
    // A value the command line refuses never reaches the executor.
    const auto bad = run({"-set", "pollingintervalinminutes=1"});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(contains(bad.out, "Invalid options: Value given is out of range (2-1440)")) << bad.out;
    // The baseline URI is kept and shown without its password.
    const auto uri = run({"-set", "baselineuri=https://bob:pw1@repo.example/b.iso"});
    EXPECT_EQ(uri.exitCode, 0) << uri.out;
    EXPECT_TRUE(contains(uri.out, "Set Baseline URI: https://<********>repo.example/b.iso\n")) << uri.out;
    for (const std::string &text : {page(kSettingsPage), root.readFile("/opt/kavri/vital/CKavriSettingsData.json"),
                                    uri.out, testsupport::kavriLogs(root, "kavri")})
        EXPECT_FALSE(contains(text, "pw1"));
    EXPECT_TRUE(contains(page(kSettingsPage), "https://<********>@repo.example/b.iso")) << page(kSettingsPage);
}

TEST_F(Commands, ActivateAsksAndReboots) {
    ASSERT_NO_FATAL_FAILURE(registered());
    settingsMember("RequestStatus", "\"InstalledPendingReboot\"");
    // A task queue whose expanded view does not come back whole: the update
    // mode is undetermined and the tool activates on its own, not through
    // the controller's queue.
    sim->command("redfish.tq.add 1 {\"State\":\"Completed\"}");
    sim->command("redfish.tq.expand cut");
    auto r = run({"-activate"}, "no\n");
    EXPECT_EQ(r.out, "Ready to activate need to reboot the server proceed with reboot?[yes/no]:Activate aborted\n")
        << r.err;
    EXPECT_NE(r.exitCode, 0);
    r = run({"-activate"}, "");
    EXPECT_TRUE(contains(r.out, "Activate aborted\n")) << r.out;
    EXPECT_TRUE(shutdowns().empty());
    r = run({"-activate"}, "YES\n");
    EXPECT_EQ(r.out, "Ready to activate need to reboot the server proceed with reboot?[yes/no]:System is going to be "
                     "rebooted in 10 seconds\n")
        << r.err;
    // The executor answers 34 ("Success"); the program maps it to status 0.
    EXPECT_EQ(r.exitCode, 0);
    const auto calls = root.fakeCalls("esxcli");
    bool found = false;
    for (const auto &c : calls)
        found = found || (c.size() == 8 && c[1] == "system" && c[2] == "shutdown" && c[3] == "reboot" && c[4] == "-d" &&
                          c[5] == "10" && c[6] == "-r" && c[7] == "Rebooting this server");
    EXPECT_TRUE(found);
    EXPECT_TRUE(contains(page(kSettingsPage), "\"RequestStatus\":\"Activating\"")) << page(kSettingsPage);
    EXPECT_TRUE(
        contains(root.readFile("/opt/kavri/vital/CKavriSettingsData.json"), "\"RequestStatus\":\"Activating\""));
    // Nothing more to activate now.
    r = run({"-activate"}, "yes\n");
    EXPECT_EQ(r.out, "Current deploy status is Activating. Activation cannot be performed.\n");
    EXPECT_EQ(shutdowns().size(), 1u);
    // "force" activates without asking, so no one needs to answer.
    settingsMember("RequestStatus", "\"InstalledPendingReboot\"");
    r = run({"-activate", "force"}, "");
    EXPECT_EQ(r.out, "System is going to be rebooted in 10 seconds\n") << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(shutdowns().size(), 2u);
}

// ACTIVATE of a request left InstalledPendingReboot: the controller's task
// queue decides only while it drives the update (86, 87); with nothing
// queued (84) the tool's own gate asks and moves the request itself.
TEST_F(Commands, ActivationFollowsTheUpdateMode) {
    const struct {
        int mode;
        const char *requestor;
    } rows[] = {{84, "OS Administrator"}, {84, "Zuv Rallypack"},    {86, "OS Administrator"},
                {86, "Zuv Rallypack"},    {87, "OS Administrator"}, {87, "Zuv Rallypack"}};
    const std::string ask = "Ready to activate need to reboot the server proceed with reboot?[yes/no]:";
    ASSERT_NO_FATAL_FAILURE(registered());
    const std::string settings = settingsBody;
    for (const auto &row : rows) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(std::to_string(row.mode) + " " + row.requestor + (yes ? " yes" : " no"));
            sim->command("redfish.tq.clear");
            if (row.mode == 86)
                sim->command("redfish.tq.add T1 {\"Order\":1,\"Command\":\"ApplyUpdate\",\"State\":\"Pending\","
                             "\"UpdatableBy\":[\"Uefi\"]}");
            else if (row.mode == 87)
                sim->command("redfish.tq.add T1 {\"Order\":1,\"Command\":\"ApplyUpdate\",\"State\":\"Complete\","
                             "\"UpdatableBy\":[\"Uefi\"]}");
            sim->command(
                "redfish.svc.page " + std::string(kToolPage) + " " +
                testsupport::withMember(toolBody, "OperationRequestor", std::string("\"") + row.requestor + "\""));
            settingsBody = settings;
            settingsMember("RequestStatus", "\"InstalledPendingReboot\"");
            const size_t before = shutdowns().size();
            const auto r = run({"-activate"}, yes ? "yes\n" : "no\n");
            const std::string logs = testsupport::kavriLogs(root, "kavri");
            EXPECT_TRUE(contains(logs.substr(logs.rfind("Executing OnDemand mode command")),
                                 "Mode of update is detected as " + std::to_string(row.mode) + "."))
                << logs;
            EXPECT_EQ(r.out, ask + (yes ? "System is going to be rebooted in 10 seconds\n" : "Activate aborted\n"))
                << r.err;
            EXPECT_EQ(r.exitCode, yes ? 0 : 1);
            EXPECT_EQ(shutdowns().size(), before + (yes ? 1 : 0));
            // The queue's run keeps the request state; the tool's own
            // activation moves it.
            const bool moved = yes && row.mode == 84;
            EXPECT_EQ(kavritest::pageMember(page(kSettingsPage), "RequestStatus"),
                      moved ? "Activating" : "InstalledPendingReboot");
        }
    }
}

TEST_F(Commands, StatusWithAScheduleOnTheControllerClock) {
    ASSERT_NO_FATAL_FAILURE(registered());
    sim->command("redfish.svc.clockoffset -600");
    char when[32];
    const std::time_t t = std::time(nullptr) - 600 + 30 * 60 + 30;
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The schedule as the appliance set it: each sync mirrors its page's
    // InstallSchedule into the tool's settings.
    sim->command(
        std::string("redfish.svc.page /redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/ "
                    "{\"BaselineUri\":\"\",\"EnableZuvQueuedUpdates\":false,\"InstallState\":{\"State\":"
                    "\"Scheduled\",\"MessageID\":\"\",\"AdditionalMessageIDs\":[]},\"InstallSchedule\":"
                    "{\"DateTime\":\"") +
        when + "\",\"ScheduleOptions\":\"StageImmediately\"}}");
    const auto r = run({"-status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(row("Vrell", "OS Administrator") +
                              row("Task Status", "Bios:N/A; LocalStorage:N/A; Deploy:Idle") +
                              row("Staging Directory", staging),
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(contains(r.out, row("Scheduled Status", "Waiting (30 minutes remaining until deployment)"))) << r.out;
    EXPECT_TRUE(contains(
        r.out, row("Scheduled Time in UTC", std::string(when) + "(+15 minutes window to execute the schedule)")));
}

// A staging folder the staging rule refuses, as the service refuses it at
// every cycle: /status says what is refused where the user's action is.
TEST_F(Commands, StatusSaysWhatIsRefusedOfTheStagingFolder) {
    ASSERT_NO_FATAL_FAILURE(registered());
    root.mkdirs("/srv/open");
    ASSERT_EQ(::chmod(root.at("/srv/open").c_str(), 0777), 0);
    toolMember("StagingDirectory", "\"" + root.at("/srv/open") + "\"");
    const auto r = run({"-status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string line =
        "User Action Needed......................: Staging directory " + root.at("/srv/open") + " is refused as ";
    EXPECT_TRUE(contains(r.out, line)) << r.out;
}

// A controller just started serves the appliance's baseline-settings page
// with its defaults: /status at the product's own timing reads it at once,
// with no answer 404 and no retry of it, nor an ERROR line about it.
TEST_F(Commands, StatusInAControllerJustStartedReadsTheBaselineSettingsPage) {
    const std::string appliance = "/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/";
    sim = std::make_unique<testsupport::ZuvSim>(root);
    root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
    sim->command("model gen=6 sec=3");
    const std::string fresh = page(appliance.c_str());
    EXPECT_TRUE(contains(fresh, "\"InstallState\":{") && contains(fresh, "\"State\":\"Uninitialized\"")) << fresh;
    EXPECT_TRUE(contains(fresh, "\"BaselineUri\":\"\"")) << fresh;
    testsupport::RunOptions o;
    o.unsetEnv = {"KAVRI_TEST_TIME_SCALE"};
    const auto r = testsupport::runKavri(program, {"/status"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string log = testsupport::kavriLogs(root, "kavri");
    std::istringstream lines(log);
    std::string line, target;
    int reads = 0, missing = 0;
    while (std::getline(lines, line)) {
        const size_t at = line.find("Performing rawget onto ");
        if (at != std::string::npos) {
            target = line.substr(at + std::strlen("Performing rawget onto "));
            reads += target == appliance ? 1 : 0;
        } else if (target == appliance && contains(line, "httpreturncode = 404")) {
            ++missing;
        }
    }
    EXPECT_GT(reads, 0) << log;
    EXPECT_EQ(missing, 0) << log;
    EXPECT_FALSE(contains(log, "Unable to read Orvo NS")) << log;
    EXPECT_FALSE(contains(log, "Unable to sync Orvo to Qarn Tools in Lumo")) << log;
}

TEST_F(Commands, ModeChangeStartsAndStopStopsTheService) {
    ASSERT_NO_FATAL_FAILURE(registered());
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    const auto running = [&] { return root.exists("/var/run/vmware/daemon-kavri-kavri.pid"); };
    // The packaged mode is automatic and the service disabled: SET of the
    // same mode registers and starts it.
    auto r = run({"-set", "mode=autostage"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Registration successful\n")) << r.out;
    ASSERT_TRUE(testsupport::waitFor(running, 30000));
    r = run({"-start"});
    EXPECT_EQ(r.out, "Kavri Service is already running\n") << r.err;
    EXPECT_EQ(r.exitCode, 0);
    // Back to on-demand while it runs: the service is stopped and its host
    // registration removed.
    r = run({"-set", "mode=ondemand"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Set Mode: ondemand\nService will be stopped and unregistered\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Service deregistration successful\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "This operation is not allowed")) << r.out;
    EXPECT_TRUE(testsupport::waitFor([&] { return !running(); }, 30000));
    // Automatic again: registered and started; STOP stops it.
    r = run({"-set", "mode=autostage"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(testsupport::waitFor(running, 30000));
    r = run({"-stop"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Kavri Service accepted the stop request successfully\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Kavri Service stopped successfully\n")) << r.out;
    EXPECT_TRUE(contains(page(kToolPage), "\"ServiceState\":\"Stopped\"")) << page(kToolPage);
    // Back to on-demand: the service is stopped (it is not running now).
    r = run({"-set", "mode=ondemand"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Set Mode: ondemand\nService will be stopped and unregistered\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Kavri is not running as a service\nService deregistration successful\n")) << r.out;
    EXPECT_FALSE(contains(page(kToolPage), "\"ServiceState\":\"Running\"")) << page(kToolPage);
    r = run({"-start"});
    EXPECT_EQ(r.out, "This operation is not allowed as the mode is onDemand\n");
    EXPECT_EQ(r.exitCode, 1);
}

// DEREGISTER keeps the local records: the next command finds its provider
// gone, registers the tool again from them and runs. Where it cannot, it
// says so on the console.
TEST_F(Commands, CommandsRegisterAgainAfterDeregister) {
    ASSERT_NO_FATAL_FAILURE(registered());
    const auto deregister = [&] {
        const auto r = run({"/deregister"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "Successfully removed Kavri Lumo Provider\n")) << r.out;
        EXPECT_TRUE(sim->command("redfish.svc.providers").empty());
    };
    deregister();
    EXPECT_TRUE(root.exists("/opt/kavri/vital/CKavriSettingsData.json"));
    auto r = run({"-status"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, row("Vrell", "OS Administrator"))) << r.out;
    EXPECT_FALSE(sim->command("redfish.svc.providers").empty());

    deregister();
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    r = run({"/register"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Registration successful\n")) << r.out;
    EXPECT_FALSE(sim->command("redfish.svc.providers").empty());
    ASSERT_TRUE(testsupport::waitFor([&] { return root.exists("/var/run/vmware/daemon-kavri-kavri.pid"); }, 30000));
    r = run({"/stop"});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // Without its settings record the tool cannot register again.
    deregister();
    ::unlink(root.at("/opt/kavri/vital/CKavriSettingsData.json").c_str());
    r = run({"-status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Kavri cannot read or register its provider on Zuv; the command will not proceed. See the Kavri "
                     "log for details.\n");
}

void endChild(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A start whose service ends without running, for any reason, says so at
// once, with the reason the service gave (or that it ended, and its log),
// exit 1, and the service state says that none runs: /start, and the start
// inside -set mode=autodeploy, which then leaves the mode as it was. The
// start's own limit is not shortened: a start that waited it out would say
// that it was accepted, or fail without a reason.
TEST_F(Commands, AStartWhoseServiceEndsWithoutRunningSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(registered());
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    const std::string runtime = "/var/run/vmware", lock = runtime + "/daemon-kavri-kavri.lock";
    pid_t holder = -1;
    const struct {
        const char *what;
        std::function<void()> make;
        std::string reason; // a regular expression
        const char *env;    // for the command and so the service it starts
    } rows[] = {
        {"the runtime folder a regular file",
         [&] {
             testsupport::removeTree(root.at(runtime));
             root.writeFile(runtime, "");
         },
         "The tool's folder /var/run/vmware is refused as not a folder; the service does not start\\.", nullptr},
        {"the runtime folder another user's", [&] { ASSERT_EQ(::chown(root.at(runtime).c_str(), 65534, 65534), 0); },
         "The tool's folder /var/run/vmware is refused as changeable by others than root at /var/run/vmware; only "
         "root may be able to change /var/run/vmware: make it owned by root and not writable by group or others; "
         "the service does not start\\.",
         nullptr},
        {"a folder at the pid file's name", [&] { root.mkdirs(runtime + "/daemon-kavri-kavri.pid"); },
         "The pid file /var/run/vmware/daemon-kavri-kavri\\.pid is not a regular file; the service does not "
         "start\\.",
         nullptr},
        {"the lock held by a root process that is no service",
         [&] {
             holder = testsupport::holdLockFile(root.at(lock));
             ASSERT_GT(holder, 0);
         },
         "The service's instance lock /var/run/vmware/daemon-kavri-kavri\\.lock is held by process [0-9]+ of user "
         "0, not by a service of this tool; end that process, then start the service again; the service does not "
         "start\\.",
         nullptr},
        {"the service killed at its start", [] {},
         "the service \\(process [0-9]+\\) ended at its start; the log /opt/kavri/tmp/kavriservice_[0-9]+\\.log "
         "holds why",
         "KAVRI_TEST_SERVICE_KILL_AT=start"},
    };
    for (const auto &row : rows) {
        for (const bool set : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (set ? ", -set mode=autodeploy" : ", /start"));
            testsupport::removeTree(root.at(runtime));
            ::unlink(root.at(runtime).c_str());
            root.mkdirs(runtime);
            toolMember("Mode", set ? "\"ondemand\"" : "\"autodeploy\"");
            toolMember("ServiceState", set ? "\"Disabled\"" : "\"Running\"");
            ASSERT_NO_FATAL_FAILURE(row.make());
            testsupport::RunOptions o;
            o.env["KAVRI_TEST_TIME_SCALE"] = "50";
            if (row.env) {
                const std::string e = row.env;
                o.env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
            }
            const auto r = testsupport::runKavri(
                program, set ? std::vector<std::string>{"-set", "mode=autodeploy"} : std::vector<std::string>{"/start"},
                o);
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_TRUE(std::regex_search(r.out, std::regex("Failed to start Kavri Service\nKavri Service did not "
                                                            "start: " +
                                                            row.reason + "\n")))
                << r.out;
            EXPECT_FALSE(contains(r.out, "accepted the start request")) << r.out;
            if (set) {
                EXPECT_TRUE(contains(r.out, "Registration failed\nMode is left at ondemand, as the service did not "
                                            "start\n"))
                    << r.out;
                EXPECT_EQ(toolValue("Mode"), "ondemand");
                EXPECT_EQ(toolValue("ServiceState"), "Disabled");
            } else {
                EXPECT_EQ(toolValue("ServiceState"), "Stopped");
            }
            EXPECT_EQ(pidFile(), "");
            endChild(holder);
            holder = -1;
        }
    }
    // A runtime folder that a boot emptied away is made, root's at 0755, and the service runs.
    testsupport::removeTree(root.at(runtime));
    toolMember("Mode", "\"autodeploy\"");
    auto r = run({"/start"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Kavri Service started successfully")) << r.out;
    struct stat st {};
    ASSERT_EQ(::lstat(root.at(runtime).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
    r = run({"/stop"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(pidFile(), "");
}

// A start that cannot hear its service's report (something that is no
// socket of a start stands at the report's name) says that it cannot tell
// how the start went, exit 1, never that the start was accepted; the next
// start, with the name free again, hears it.
TEST_F(Commands, AStartThatCannotHearItsServiceSaysSo) {
    ASSERT_NO_FATAL_FAILURE(registered());
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    const std::string runtime = "/var/run/vmware", report = "/opt/kavri/tmp/kavri-start.sock";
    testsupport::removeTree(root.at(runtime));
    root.writeFile(runtime, "");
    root.mkdirs(report);
    toolMember("Mode", "\"autodeploy\"");
    auto r = run({"/start"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "The outcome of the start of Kavri Service could not be learned (the start report "
                                "/opt/kavri/tmp/kavri-start.sock cannot be made (a folder stands there)); check the "
                                "service status\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "accepted the start request")) << r.out;
    EXPECT_EQ(pidFile(), "");
    testsupport::removeTree(root.at(report));
    r = run({"/start"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Kavri Service did not start: The tool's folder /var/run/vmware is refused as not a "
                                "folder; the service does not start.\n"))
        << r.out;
    EXPECT_FALSE(root.exists(report));
    ::unlink(root.at(runtime).c_str());
}

// A mode change whose service does not start leaves the mode as it was, so
// that the same command given again makes the whole change and starts the
// service: from on-demand with the service stopped or disabled, and from
// another automatic mode with the service disabled.
TEST_F(Commands, ARefusedModeChangeLeavesThePreviousMode) {
    ASSERT_NO_FATAL_FAILURE(registered());
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    const struct {
        const char *mode, *serviceState;
    } rows[] = {{"ondemand", "Stopped"}, {"ondemand", "Disabled"}, {"autostage", "Disabled"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + ", " + row.serviceState);
        toolMember("Mode", "\"" + std::string(row.mode) + "\"");
        toolMember("ServiceState", "\"" + std::string(row.serviceState) + "\"");
        const pid_t holder = testsupport::holdLockFile(root.at("/var/run/vmware/daemon-kavri-kavri.lock"));
        ASSERT_GT(holder, 0);
        auto r = run({"-set", "mode=autodeploy"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "Kavri Service did not start: The service's instance lock")) << r.out;
        EXPECT_TRUE(contains(r.out, "Registration failed\nMode is left at " + std::string(row.mode) +
                                        ", as the service did not start\n"))
            << r.out;
        EXPECT_EQ(toolValue("Mode"), row.mode);
        EXPECT_NE(toolValue("ServiceState"), "Running");
        endChild(holder);
        // Given again: the whole change, the service started.
        r = run({"-set", "mode=autodeploy"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_FALSE(contains(r.out, "Mode already set")) << r.out;
        EXPECT_TRUE(contains(r.out, "Kavri Service started successfully\nRegistration successful\n")) << r.out;
        EXPECT_EQ(toolValue("Mode"), "autodeploy");
        EXPECT_EQ(toolValue("ServiceState"), "Running");
        EXPECT_NE(pidFile(), "");
        endService();
    }
}

// A stop asked while a service starts ends that service once it is up:
// asked before the service takes its lock, between taking its lock's name
// and answering on it, and after its pid file is written. The console says
// one thing, that the service was stopped; with no service at all, only
// that none runs.
TEST_F(Commands, AStopDuringAStartStopsTheServiceOnceItIsUp) {
    ASSERT_NO_FATAL_FAILURE(registered());
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    toolMember("Mode", "\"autodeploy\"");
    const std::string accepted = "Kavri Service accepted the stop request successfully\n";
    const std::string stopped = "Kavri Service is running; stopping it\nKavri Service stopped successfully\n";
    const std::string starting = "Kavri Service is starting; it is stopped once it is up\n";
    auto r = run({"/stop"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Kavri is not running as a service\n");
    const struct {
        const char *what, *gate; // the gate that holds the start; none: the service is up
    } rows[] = {
        {"before the lock", "KAVRI_TEST_SERVICE_START_GATE"},
        {"between the lock and its answer", "KAVRI_TEST_LOCK_ANSWER_GATE"},
        {"after the pid file", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
        std::map<std::string, std::string> env{{"KAVRI_TEST_TIME_SCALE", "50"}};
        if (row.gate) {
            root.writeFile("/gate/armed", "");
            env[row.gate] = root.at("/gate");
        }
        testsupport::KavriService service(root, program, env);
        if (row.gate)
            ASSERT_TRUE(testsupport::waitFor([&] { return root.exists("/gate/reached"); }, 60000)) << row.gate;
        else
            ASSERT_TRUE(testsupport::waitFor([&] { return pidFile() == std::to_string(service.pid()); }, 60000));
        toolMember("ServiceState", "\"Running\"");
        // The stop, its console to a file; the gate is let go once it waits.
        const std::string console = root.at("/stop.out");
        const pid_t stop = ::fork();
        ASSERT_GE(stop, 0);
        if (stop == 0) {
            const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0)
                ::_exit(126);
            ::dup2(out, 1);
            ::setenv("KAVRI_TEST_TIME_SCALE", "50", 1);
            ::execl(program.c_str(), program.c_str(), "/stop", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (row.gate) {
            EXPECT_TRUE(testsupport::waitFor(
                [&] { return contains(testsupport::kavriLogs(root, "kavri"), starting.substr(0, 30)); }, 60000))
                << testsupport::kavriLogs(root, "kavri");
            ::unlink(root.at("/gate/reached").c_str());
        }
        int status = 0;
        EXPECT_TRUE(testsupport::waitFor([&] { return ::waitpid(stop, &status, WNOHANG) == stop; }, 120000));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(root.readFile("/stop.out"), accepted + (row.gate ? starting : "") + stopped);
        EXPECT_EQ(service.wait(), 0);
        EXPECT_EQ(pidFile(), "");
        EXPECT_EQ(toolValue("ServiceState"), "Stopped");
        testsupport::removeTree(root.at("/gate"));
    }
}

} // namespace
