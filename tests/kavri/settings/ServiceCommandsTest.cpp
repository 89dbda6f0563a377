// START, STOP, REGISTER, the provider registration and the server-settings
// screen against an in-memory facade and a scripted service manager.
#include "SettingsFakes.h"
#include "TempRoot.h"

#include "CServiceCommandExecutors.h"
#include "CStatusCommandExecutor.h"
#include "ScopedEnv.h"
#include "StopAwareWait.h"
#include "StopRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../CommonLayerScope.h"

#include <chrono>
#include <optional>

using namespace settingstest;

namespace {

struct Manager : CQarnToolsServiceManager {
    QList<int> states; // answered in turn; the last one repeats
    int asked = 0, starts = 0, stops = 0, startResult = 0, installResult = 0;
    QStringList installed; // program paths handed to installService
    QString refusal;       // what the service started noted when it refused
    int refusalAfter = 0;  // the refusal is seen from this many looks on
    int looked = 0;
    // With upAfterMs set, the service started is up that long after the
    // start request (real time), pending before; `states` is not used.
    int upAfterMs = -1;
    std::chrono::steady_clock::time_point startedAt;
    QList<qint64> starting; // startingService answers in turn; the last one repeats (none: 0)
    int startingAsked = 0;
    int getServiceState() override {
        if (upAfterMs >= 0)
            return starts == 0                                                                            ? 10
                   : std::chrono::steady_clock::now() - startedAt >= std::chrono::milliseconds(upAfterMs) ? 9
                                                                                                          : 13;
        return states.at(qMin(asked++, states.size() - 1));
    }
    QString startRefusal() override { return ++looked > refusalAfter ? refusal : QString(); }
    qint64 startingService() override {
        return starting.isEmpty() ? 0 : starting.at(qMin(startingAsked++, starting.size() - 1));
    }
    int startService() override { return startedAt = std::chrono::steady_clock::now(), ++starts, startResult; }
    int stopService() override { return ++stops, 0; }
    int reservedOperation() override { return 0; }
    int deregisterService() override { return 0; }
    bool isSystemdLinux() override { return false; }
    int installService(const QString &programPath) override { return installed.append(programPath), installResult; }
};

class Service : public ::testing::Test {
protected:
    void SetUp() override {
        common.emplace();
        facade.tool->setString("Mode", "autostage");
    }
    void TearDown() override { common.reset(); }
    // The log files go to the root, not to the machine.
    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "1000"};
    // A service that never comes up is waited for this long.
    testsupport::ScopedEnv startLimit{"KAVRI_TEST_SERVICE_START_LIMIT_MS", "300"};
    template <typename F>
    int captured(F body) {
        testing::internal::CaptureStdout();
        const int rc = body();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    QSharedPointer<Manager> manager{new Manager};
    Facade facade;
    std::string out;
};

TEST_F(Service, MissingManagerIsAProgrammingError) {
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0)
                CStartCommandExecutor(false, false, {}, &facade, false);
            else if (i == 1)
                CStopCommandExecutor(false, false, {}, &facade);
            else
                CRegisterCommandExecutor(false, false, {}, {}, "kavri", &facade, false, false);
            ADD_FAILURE() << i;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Uninitialized pointer of type CQarnToolsServiceManagerSharedPtr");
        }
    }
}

// ServiceState is a column: a start that did not run a service leaves it
// saying so (it reads "Running" before each row, as a killed service
// leaves it), "Disabled" in the on-demand mode.
TEST_F(Service, StartTable) {
    struct Case {
        const char *name, *mode, *state;
        int firmware;
        QList<int> states;
        int result;
        const char *out;
        int starts;
        const char *serviceState;
        const char *refusal = ""; // the started service's
        int refusalAfter = 0;
        // The start's own time, not the short one a test sets: the row's
        // looks are counted, never timed.
        bool ownLimit = false;
    };
    const char *refused = "The service's instance lock is held; the service does not start.";
    const char *saysRefused = "Failed to start Kavri Service\n"
                              "Kavri Service did not start: The service's instance lock is held; the service does not "
                              "start.\n";
    // Pending for longer than the scaled pause of the start: 200 looks,
    // within the start's own limit however slow the machine.
    QList<int> late{10};
    for (int i = 0; i < 200; ++i)
        late.append(13);
    const std::vector<Case> cases = {
        {"on-demand refused",
         "ondemand",
         "Idle",
         0,
         {10},
         1,
         "This operation is not allowed as the mode is onDemand\n",
         0,
         "Running"},
        {"on-demand, no controller",
         "ondemand",
         "Idle",
         25,
         {10, 9},
         0,
         "Kavri Service started successfully\n",
         1,
         "Running"},
        {"on-demand, refused by the service", "ondemand", "Idle", 25, {10, 13}, 1, saysRefused, 1, "Disabled", refused},
        {"already running", "autostage", "Idle", 0, {9}, 0, "Kavri Service is already running\n", 0, "Running"},
        {"staging refused",
         "autostage",
         "Staging",
         0,
         {10},
         1,
         "Current deploy status is Staging. start command is not allowed\n",
         0,
         "Running"},
        {"activating allowed",
         "autostage",
         "Activating",
         0,
         {10, 13},
         0,
         "Kavri Service accepted the start request successfully Check the service status after some time\n",
         1,
         "Running"},
        {"not installed",
         "autostage",
         "Idle",
         0,
         {11},
         1,
         "Failed to get details of Kavri Service; Kavri may not be registered as a service\n",
         0,
         "Running"},
        {"does not come up", "autostage", "Idle", 0, {10, 10}, 1, "Failed to start Kavri Service\n", 1, "Stopped"},
        {"accepted, then refused by the service",
         "autostage",
         "Idle",
         0,
         {10, 13},
         1,
         saysRefused,
         1,
         "Stopped",
         refused},
        {"stop pending", "autostage", "Idle", 0, {14}, 1, "", 0, "Running"},
        // A loaded host: the service decides after the pause, within its time.
        {"comes up late", "autostage", "Idle", 0, late + QList<int>{9}, 0, "Kavri Service started successfully\n", 1,
         "Running", "", 0, true},
        {"refused late", "autostage", "Idle", 0, late, 1, saysRefused, 1, "Stopped", refused, 200, true},
    };
    for (const Case &c : cases) {
        startLimit.set(c.ownLimit ? std::nullopt : std::optional<std::string>("300"));
        facade = Facade();
        facade.tool->setString("Mode", c.mode);
        facade.settings->setString("RequestStatus", c.state);
        facade.firmwareCheck = c.firmware;
        manager.reset(new Manager);
        manager->states = c.states;
        manager->refusal = c.refusal;
        manager->refusalAfter = c.refusalAfter;
        // A service state a killed service left behind.
        facade.tool->setString("ServiceState", "Running");
        CStartCommandExecutor start(false, false, manager, &facade, false);
        EXPECT_EQ(captured([&] { return start.execute(); }), c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(manager->starts, c.starts) << c.name;
        EXPECT_EQ(facade.getString("QARNKAVRI", "ServiceState"), c.serviceState) << c.name;
    }
}

// The start's own limit, not shortened by a test: a service that comes up
// three seconds after the request is waited for and reported as started.
TEST_F(Service, StartWaitsForAServiceThatComesUpWithinItsTime) {
    startLimit.set(std::nullopt);
    facade.settings->setString("RequestStatus", "Idle");
    facade.tool->setString("ServiceState", "Stopped");
    manager->upAfterMs = 3000;
    CStartCommandExecutor start(false, false, manager, &facade, false);
    EXPECT_EQ(captured([&] { return start.execute(); }), 0);
    EXPECT_EQ(out, "Kavri Service started successfully\n");
    EXPECT_EQ(facade.getString("QARNKAVRI", "ServiceState"), "Running");
}

TEST_F(Service, StopTable) {
    // "still busy" stays stop-pending: the service's time to stop is set short.
    const testsupport::ScopedEnv stopLimit{"KAVRI_TEST_SERVICE_STOP_LIMIT_MS", "300"};
    struct Case {
        const char *name, *mode, *state, *requestor;
        int updateMode;
        bool selfUpdate;
        QList<int> states;
        int result;
        const char *serviceState;
    };
    const std::vector<Case> cases = {
        {"queued update in progress", "autostage", "Idle", "Orvanta", 88, false, {9}, 15, "Disabled"},
        {"queued update, self-update", "autostage", "Idle", "Orvanta", 88, true, {9, 10}, 0, "Stopped"},
        {"installing in legacy mode", "autostage", "Installing", "OS Administrator", 84, false, {9, 10}, 0, "Stopped"},
        {"installing, older controller", "autostage", "Installing", "OS Administrator", 85, false, {9}, 15, "Disabled"},
        {"not running, on-demand", "ondemand", "Idle", "OS Administrator", 84, false, {10}, 0, "Disabled"},
        {"still busy", "autostage", "Idle", "OS Administrator", 84, false, {9, 14, 14}, 0, "Stopped"},
        {"odd state", "autostage", "Idle", "OS Administrator", 84, false, {9, 13}, 1, "Disabled"},
    };
    for (const Case &c : cases) {
        facade = Facade();
        facade.tool->setString("Mode", c.mode);
        facade.tool->setString("OperationRequestor", c.requestor);
        facade.tool->setBool("IsSelfUpdate", c.selfUpdate);
        facade.settings->setString("RequestStatus", c.state);
        facade.updateMode = c.updateMode;
        manager.reset(new Manager);
        manager->states = c.states;
        CStopCommandExecutor stop(false, false, manager, &facade);
        EXPECT_EQ(captured([&] { return stop.execute(); }), c.result) << c.name;
        EXPECT_EQ(facade.getString("QARNKAVRI", "ServiceState"), c.serviceState) << c.name;
        if (c.result == 15) {
            EXPECT_EQ(manager->stops, 0) << c.name;
        }
    }
    EXPECT_NE(out.find("Kavri Service could not be stopped"), std::string::npos) << out;
    // Without a running service the console says one thing: that none runs,
    // or why the stop failed; the acceptance only where there is a service
    // to stop. One that is starting is waited for and stopped once it is up,
    // or ends by itself meanwhile.
    const std::string accepted = "Kavri Service accepted the stop request successfully\n";
    const std::string starting = accepted + "Kavri Service is starting; it is stopped once it is up\n";
    const struct {
        const char *what, *mode;
        QList<int> states;
        QList<qint64> starting;
        int result;
        std::string out;
        int stops;
        const char *serviceState;
    } idle[] = {
        {"none runs", "autostage", {10}, {}, 0, "Kavri is not running as a service\n", 0, "Stopped"},
        {"not installed",
         "autostage",
         {11},
         {},
         1,
         "Failed to get details of Kavri Service; Kavri may not be registered as a service\n",
         0,
         "Running"},
        {"not installed, on-demand",
         "ondemand",
         {11},
         {},
         1,
         "Failed to get details of Kavri Service; Kavri may not be registered as a service\nThis operation is not "
         "allowed as the mode is onDemand\n",
         0,
         "Running"},
        {"starting, then up",
         "autostage",
         {10, 10, 9, 10},
         {4242},
         0,
         starting + "Kavri Service is running; stopping it\nKavri Service stopped successfully\n",
         1,
         "Stopped"},
        {"starting, then ended by itself",
         "autostage",
         {10},
         {4242, 4242, 0},
         0,
         starting + "Kavri is not running as a service\n",
         0,
         "Stopped"},
        {"starting for longer than a start may take",
         "autostage",
         {10},
         {4242},
         1,
         starting + "Kavri Service could not be stopped\n",
         0,
         "Running"},
    };
    const testsupport::ScopedEnv startLimit{"KAVRI_TEST_SERVICE_START_LIMIT_MS", "300"};
    for (const auto &c : idle) {
        facade = Facade();
        facade.tool->setString("Mode", c.mode);
        facade.tool->setString("ServiceState", "Running");
        facade.settings->setString("RequestStatus", "Idle");
        manager.reset(new Manager);
        manager->states = c.states;
        manager->starting = c.starting;
        CStopCommandExecutor stop(false, false, manager, &facade);
        EXPECT_EQ(captured([&] { return stop.execute(); }), c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(manager->stops, c.stops) << c.what;
        EXPECT_EQ(facade.getString("QARNKAVRI", "ServiceState"), c.serviceState) << c.what;
    }
    // A scheduled request is announced first; the REST lock is held around
    // the stop request.
    facade = Facade();
    facade.tool->setString("Mode", "autodeploy");
    facade.settings->setString("RequestStatus", "Scheduled");
    HSharedPtr s(new CHIntent());
    s->setString("DateTime", "2026-12-21T11:00:00Z");
    facade.settings->setHIntent("Schedule", s, false);
    manager.reset(new Manager);
    manager->states = {9, 10};
    CStopCommandExecutor stop(false, false, manager, &facade);
    EXPECT_EQ(captured([&] { return stop.execute(); }), 0);
    EXPECT_EQ(out,
              "A deploy request has been Scheduled at 2026-12-21T11:00:00Z. Scheduled deploy request will not be "
              "processed when the service is stopped.\nKavri Service accepted the stop request successfully\nKavri "
              "Service is running; stopping it\nKavri Service stopped successfully\n");
    EXPECT_EQ(facade.rest.locks, 1);
    EXPECT_EQ(facade.rest.unlocks, 1);
    // A self-update during a queued update of another party passes at once:
    // neither the scheduled-request notice nor the acceptance is shown.
    facade.tool->setString("OperationRequestor", "Zuv Rallypack");
    facade.tool->setBool("IsSelfUpdate", true);
    facade.updateMode = 88;
    manager.reset(new Manager);
    manager->states = {9, 10};
    CStopCommandExecutor selfUpdateStop(false, false, manager, &facade);
    EXPECT_EQ(captured([&] { return selfUpdateStop.execute(); }), 0);
    EXPECT_EQ(out, "Kavri Service is running; stopping it\nKavri Service stopped successfully\n");
}

// A service that takes longer to stop than its limit would be on the test
// clock is waited for: the time scale shortens only the pauses between the
// looks at it.
TEST_F(Service, StopWaitsOutAServiceThatTakesLongToStop) {
    facade.settings->setString("RequestStatus", "Idle");
    manager->states = {9};
    for (int i = 0; i < 100; ++i)
        manager->states.append(14);
    manager->states.append(10);
    CStopCommandExecutor stop(false, false, manager, &facade);
    EXPECT_EQ(captured([&] { return stop.execute(); }), 0);
    EXPECT_NE(out.find("Waiting for Kavri Service to stop\nKavri Service stopped successfully\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("performing an operation"), std::string::npos) << out;
}

namespace {
// The lines the waits said, as the program's reporter gets them.
std::mutex s_saidMutex;
std::vector<std::string> s_said;
void keepSaid(const std::string &line) {
    const std::lock_guard<std::mutex> lock(s_saidMutex);
    s_said.push_back(line);
}
bool wasSaid(const std::string &line) {
    const std::lock_guard<std::mutex> lock(s_saidMutex);
    return std::find(s_said.begin(), s_said.end(), line) != s_said.end();
}
} // namespace

// The start's and the stop's waits for the service say, after a few
// seconds, what they wait for; a stop then ends them, and the command says
// where the service stands: a stop whose wait was ended is no stop of the
// service, nor recorded as one, and fails. Each in a child: a stop is the
// process's.
TEST_F(Service, WaitsForTheServiceEndAtAStopAndSayWhatTheyWait) {
    // Longer than a wait goes before it says what it waits for.
    startLimit.set("20000");
    const testsupport::ScopedEnv stopLimit{"KAVRI_TEST_SERVICE_STOP_LIMIT_MS", "20000"};
    facade.settings->setString("RequestStatus", "Idle");
    const struct {
        const char *name;
        QList<int> states;
        bool start;
        const char *said, *out;
        int rc;
    } rows[] = {
        {"start",
         {10, 13},
         true,
         "waiting for the Kavri service to start",
         "Kavri Service accepted the start request successfully Check the service status after some time\n",
         0},
        {"stop",
         {9, 14},
         false,
         "waiting for the Kavri service to stop",
         "The wait for Kavri Service to stop has ended before the service stopped; check the service status\n",
         1},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        manager->states = row.states;
        EXPECT_EXIT(
            {
                kavri::platform::setWaitReporter(&keepSaid);
                std::atomic<bool> done{false};
                std::thread stopper([&row, &done] {
                    while (!wasSaid(row.said) && !done)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    kavri::platform::requestStop();
                });
                int rc;
                if (row.start) {
                    CStartCommandExecutor start(false, false, manager, &facade, false);
                    rc = captured([&] { return start.execute(); });
                } else {
                    CStopCommandExecutor stop(false, false, manager, &facade);
                    rc = captured([&] { return stop.execute(); });
                }
                done = true;
                stopper.join();
                const bool says = wasSaid(row.said) && out.find(row.out) != std::string::npos;
                if (!says)
                    std::fprintf(stderr, "said: %s\n", out.c_str());
                std::exit(rc == row.rc && says && (row.start || out.find("stopped successfully") == std::string::npos)
                              ? 0
                              : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

struct Recorder : CCommandExecutor {
    int runs = 0, result = 0;
    Recorder() : CCommandExecutor(false, false, nullptr) {}
    int execute() override { return ++runs, result; }
};

TEST_F(Service, RegisterTable) {
    struct Case {
        const char *name, *mode, *state;
        bool selfUpdate;
        int firmware;
        bool always, installOnly;
        int serviceState, startResult;
        int result, starts;
        const char *out;
        int installResult = 0;
    };
    const std::vector<Case> cases = {
        {"on-demand", "ondemand", "Idle", false, 0, false, false, 9, 0, 0, 0, "Registration successful\n"},
        {"auto, running", "autostage", "Idle", false, 0, false, false, 9, 0, 0, 1,
         "Service already registered\nRegistration successful\n"},
        {"staging refused", "autostage", "Staging", false, 0, false, false, 9, 0, 15, 0,
         "Current deploy status is Staging. Register command is not allowed\n"},
        {"installing, self-update", "autostage", "Installing", true, 0, false, false, 10, 0, 0, 1, nullptr},
        {"unreachable controller", "ondemand", "Staging", false, 25, false, false, 11, 0, 0, 1,
         "Registration successful\n"},
        {"start fails", "autostage", "Pending", false, 0, false, false, 10, 1, 1, 1,
         "Service already registered\nRegistration failed\n"},
        {"deploy chain installs only", "ondemand", "Idle", false, 0, true, true, 10, 0, 0, 0,
         "Service already registered\nRegistration successful\n"},
        {"not installed: installed, then started", "autostage", "Idle", false, 0, false, false, 11, 0, 0, 1,
         "Registration successful\n"},
        {"installation fails", "autostage", "Idle", false, 0, false, false, 11, 0, 1, 0, "Registration failed\n", 1},
    };
    for (const Case &c : cases) {
        facade = Facade();
        facade.tool->setString("Mode", c.mode);
        facade.tool->setBool("IsSelfUpdate", c.selfUpdate);
        facade.settings->setString("RequestStatus", c.state);
        facade.firmwareCheck = c.firmware;
        manager.reset(new Manager);
        manager->states = {c.serviceState};
        manager->installResult = c.installResult;
        QSharedPointer<Recorder> start(new Recorder);
        start->result = c.startResult;
        CRegisterCommandExecutor reg(false, false, manager, start, "kavri", &facade, c.always, c.installOnly);
        EXPECT_EQ(captured([&] { return reg.execute(); }), c.result) << c.name;
        EXPECT_EQ(start->runs, c.starts) << c.name;
        EXPECT_EQ(manager->installed,
                  c.serviceState == kServiceNotInstalled && c.result != 15 ? QStringList{"kavri"} : QStringList())
            << c.name;
        if (c.out) {
            EXPECT_EQ(out, c.out) << c.name;
        }
    }
}

TEST_F(Service, ProviderRegistrationAndVersion) {
    CRegisterProviderCommandExecutor provider(false, false, &facade);
    EXPECT_EQ(provider.execute(), 0);
    CVersionCommandExecutor quiet(false, true, &facade, true);
    EXPECT_EQ(captured([&] { return quiet.execute(); }), 0);
    EXPECT_EQ(out, "");
}

// ---- server-settings screen --------------------------------------------------------------

std::string row(const std::string &label, const std::string &value) {
    std::string l = label, v = value;
    if (l.size() < 40)
        l.append(40 - l.size(), '.');
    if (v.size() < 40)
        v.append(40 - v.size(), ' ');
    return l + ": " + v + "\n";
}

HSharedPtr task(const char *type, const char *state) {
    HSharedPtr baseline(new CHIntent()), results(new CHIntent()), properties(new CHIntent()), t(new CHIntent());
    baseline->setString("Type", type);
    results->setString("TaskState", state);
    properties->setHIntent("BaselineSettings", baseline, false);
    properties->setHIntent("TaskResults", results, false);
    t->setHIntent("Properties", properties, false);
    return t;
}

TEST_F(Service, ServerSettingsScreen) {
    facade.rest.security = "Production";
    HSharedPtr install(new CHIntent());
    install->setString("State", "Staged");
    facade.appliance->setHIntent("InstallState", install, false);
    facade.appliance->setString("BaselineUri", "https://<********>@h/b.iso");
    facade.appliance->setString("ApplianceUri", "https://appliance");
    facade.appliance->setString("InstallType", "FirmwareOnly");
    facade.pages["orvotasksettings"] = {task("BIOS", "Pending"), HSharedPtr(new CHIntent())};
    CStatusCommandExecutor status(false, false, &facade, false, true);
    EXPECT_EQ(captured([&] { return status.execute(); }), 0);
    EXPECT_EQ(out, row("Update Manager URL", "https://appliance") + row("Deploy Type", "FirmwareOnly") +
                       row("Task Status", "Bios:Pending; LocalStorage:N/A; Deploy:Pending") +
                       row("Baseline URI", "https://<********>h/b.iso") + row("Force Deploy", "No") +
                       row("Zuv Security Mode", "Production"));
    // Nothing pending on an older controller: exit code 1.
    facade.rest.redfish = false;
    facade.pages["orvotasksettings"] = {task("BIOS", "Idle"), task("STORAGE", "Idle")};
    install->setString("State", "Activated");
    facade.appliance->setHIntent("InstallState", install, false);
    HSharedPtr io(new CHIntent(*sub(facade.settings, "InstallationOptions")));
    io->setBool("Downgrade", true);
    facade.settings->setHIntent("InstallationOptions", io, false);
    EXPECT_EQ(captured([&] { return status.execute(); }), 1);
    EXPECT_NE(out.find(row("Task Status", "Bios:Idle; LocalStorage:Idle; Deploy:Activated") +
                       row("Baseline URI", "https://<********>h/b.iso") + row("Force Deploy", "Yes") +
                       row("Zuv Security Mode", "Production")),
              std::string::npos)
        << out;
    facade.applianceOptions = true;
    captured([&] { return status.execute(); });
    EXPECT_NE(out.find(row("Force Deploy", "No") + row("Downgrade", "Yes") + row("Rewrite", "No")), std::string::npos);
    // A security state other than Production: the two-row screen.
    facade.rest.security = "HighSecurity";
    EXPECT_EQ(captured([&] { return status.execute(); }), 0);
    EXPECT_EQ(out, row("Task Status", "Bios:NA; LocalStorage:NA; Deploy:Uninitialized") +
                       row("Zuv Security Mode", "High Security"));
    CStatusCommandExecutor::setUsbMountPointFinder([](QString &mount, const QStringList &names) {
        mount = names.contains("installset.json") ? "/media/usb0" : "";
        return true;
    });
    captured([&] { return status.execute(); });
    EXPECT_EQ(out.rfind(row("Task Status", "Bios:NA; LocalStorage:NA; Deploy:Pending"), 0), 0u);
    CStatusCommandExecutor::setUsbMountPointFinder(nullptr);
    // No install state at all: nothing printed, exit code 0.
    facade.rest.security = "Production";
    facade.appliance->removeMember("InstallState");
    EXPECT_EQ(captured([&] { return status.execute(); }), 0);
    EXPECT_EQ(out, "");
}

} // namespace
