// ACTIVATE and the host power-off against an in-memory facade and the fake
// esxcli: the activation gate, the Action rule, the host command and its
// failure diagnosis.
#include "SettingsFakes.h"

#include "CCommandExecutorFactory.h"
#include "CRebootCommandExecutor.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <ctime>

#include "../CommonLayerScope.h"

#include <optional>

using namespace settingstest;

namespace {

class Reboot : public ::testing::Test {
protected:
    void SetUp() override {
        common.emplace();
        CGlobal::setMessageNameResolver([](int v) { return messageIdToName(v); });
        boot = std::time(nullptr) - 3600;
        root.writeFile("/.hostbin/esxcli/state.boottime", std::to_string(boot));
        root.writeFile("/.hostbin/esxcli/state.maintenance", "Disabled");
        root.mkdirs("/staging");
        facade.tool->setString("StagingDirectory", QString::fromStdString(root.at("/staging")));
        facade.settings->setString("RequestStatus", "InstalledPendingReboot");
        recordBoot(0);
    }
    void TearDown() override {
        common.reset();
        CGlobal::miniIso = false;
    }
    // LastBootUptime `offset` seconds before the host's boot time.
    void recordBoot(int offset) {
        facade.tool->setString("LastBootUptime",
                               QDateTime::fromSecsSinceEpoch(boot - offset).toString(QStringLiteral("yyyyMMddhhmmss")));
    }
    int activate(bool stateKept = false, bool reset = false) {
        CRebootCommandExecutor e(false, false, &facade, false, stateKept);
        if (reset)
            e.setResetServerTask(true);
        testing::internal::CaptureStdout();
        const int rc = e.execute();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    std::vector<std::string> shutdowns() {
        std::vector<std::string> out;
        for (const auto &c : root.fakeCalls("esxcli"))
            if (c.size() > 2 && c[1] == "system" && c[2] == "shutdown")
                out.push_back(c.size() > 7 ? c[3] + "|" + c[5] + "|" + c[7] : c[3]);
        return out;
    }

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    Facade facade;
    std::time_t boot = 0;
    std::string out;
};

TEST_F(Reboot, InstalledPendingRebootReboots) {
    EXPECT_EQ(activate(), 34);
    EXPECT_EQ(out, "System is going to be rebooted in 10 seconds\n");
    EXPECT_EQ(shutdowns(), std::vector<std::string>{"reboot|10|Rebooting this server"});
    EXPECT_EQ(facade.getString("Settings", "RequestStatus"), "Activating");
    EXPECT_TRUE(facade.writes.contains("Settings.MessageID=Success"));
    // The fake host booted again.
    EXPECT_NE(root.readFile("/.hostbin/esxcli/state.boottime"), std::to_string(boot));
}

struct GateCase {
    const char *name, *requestor, *state, *mode, *subOperations;
    int bootOffset; // seconds the recorded boot lies before the current one; -1: "None"
    int result;
    const char *out;
    const char *messageId; // recorded by the gate, or ""
};

TEST_F(Reboot, GateTable) {
    const std::vector<GateCase> cases = {
        {"staged", "OS Administrator", "Staged", "ondemand", "", 0, 1,
         "Current deploy status is Staged. Activation cannot be performed.\n", ""},
        {"state in another case", "OS Administrator", "installedpendingreboot", "ondemand", "", 0, 34, nullptr, ""},
        {"rebooted 6 s later", "OS Administrator", "InstalledPendingReboot", "ondemand", "", 6, 1,
         "Reboot detected. Use -verify command to move the state to activated\n", ""},
        {"4 s is the same boot", "OS Administrator", "InstalledPendingReboot", "ondemand", "", 4, 34, nullptr, ""},
        {"unreadable boot time", "OS Administrator", "InstalledPendingReboot", "ondemand", "", -1, 34, nullptr, ""},
        {"auto without instruction", "Orvanta", "InstalledPendingReboot", "autodeploy", "Stage", 0, 1, "",
         "WaitingForUpdateManagerInstruction"},
        {"auto mode too low", "Orvanta", "InstalledPendingReboot", "autodeploy", "Reboot", 0, 1, "",
         "HigherKavriModeIsNeeded"},
        {"auto reboot mode", "Orvanta", "InstalledPendingReboot", "autodeployreboot", "StageDeployReboot", 0, 34,
         nullptr, ""},
        {"sub-operations ignored", "Orvanta", "InstalledPendingReboot", "autostage", "Ignore", 0, 34, nullptr, ""},
    };
    for (const GateCase &c : cases) {
        facade = Facade();
        root.writeFile("/.hostbin/esxcli/state.boottime", std::to_string(boot));
        facade.tool->setString("StagingDirectory", QString::fromStdString(root.at("/staging")));
        facade.tool->setString("OperationRequestor", c.requestor);
        facade.tool->setString("Mode", c.mode);
        facade.settings->setString("RequestStatus", c.state);
        facade.settings->setString("UpdateSubOperationAllowed", c.subOperations);
        if (c.bootOffset < 0)
            facade.tool->setString("LastBootUptime", "None");
        else
            recordBoot(c.bootOffset);
        const int rc = activate();
        EXPECT_EQ(rc, c.result) << c.name;
        if (c.out) {
            EXPECT_EQ(out, c.out) << c.name;
        }
        if (*c.messageId) {
            EXPECT_TRUE(facade.writes.contains(QString("Settings.MessageID=") + c.messageId)) << c.name;
            EXPECT_EQ(facade.getString("Settings", "RequestStatus"), c.state) << c.name;
        }
        if (rc == 1) {
            EXPECT_FALSE(facade.writes.contains("Settings.RequestStatus=Activating")) << c.name;
        }
    }
}

TEST_F(Reboot, MiniIsoAndTaskQueueOpenTheGate) {
    CGlobal::miniIso = true;
    facade.tool->setString("OperationRequestor", "Orvanta");
    facade.settings->setString("RequestStatus", "Installing");
    EXPECT_EQ(activate(), 34);
    CGlobal::miniIso = false;
    facade.settings->setString("RequestStatus", "Idle");
    EXPECT_EQ(activate(true, true), 34);
    // The caller keeps the state: nothing written about it.
    EXPECT_EQ(facade.getString("Settings", "RequestStatus"), "Idle");
}

TEST_F(Reboot, ActionTable) {
    const std::vector<std::pair<const char *, bool>> cases = {
        {"Always", true}, {"IfNeeded", true}, {"Yes", true},     {"No", true},
        {"Never", false}, {"never", false},   {"always", false}, {"", false},
    };
    for (const auto &c : cases) {
        facade.settings->setString("RequestStatus", "InstalledPendingReboot");
        HSharedPtr options(new CHIntent(*sub(facade.settings, "RebootOptions")));
        options->setString("Action", c.first);
        facade.settings->setHIntent("RebootOptions", options, false);
        const size_t before = shutdowns().size();
        const int rc = activate();
        EXPECT_EQ(rc, c.second ? 34 : 1) << c.first;
        EXPECT_EQ(shutdowns().size(), before + (c.second ? 1 : 0)) << c.first;
        if (!c.second) {
            EXPECT_EQ(out, "Manual reboot is required as Operation requestor requested a manual reboot\n") << c.first;
        }
    }
}

TEST_F(Reboot, ReasonReachesTheHostAsOneArgument) {
    HSharedPtr options(new CHIntent(*sub(facade.settings, "RebootOptions")));
    options->setString("RebootMessage", "say \"hi\" $HOME `id` it's \\ done");
    facade.settings->setHIntent("RebootOptions", options, false);
    EXPECT_EQ(activate(), 34);
    EXPECT_EQ(shutdowns(), std::vector<std::string>{"reboot|10|say \"hi\" $HOME `id` it's \\ done"});
}

TEST_F(Reboot, RefusedRebootIsDiagnosedAndRecorded) {
    root.writeFile("/.hostbin/esxcli/state.shutdown", "refuse");
    const struct {
        const char *maintenance;
        bool notInMaintenance;
    } cases[] = {{"Disabled", true}, {"disabled", true}, {"Enabled", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maintenance);
        root.writeFile("/.hostbin/esxcli/state.maintenance", c.maintenance);
        facade.writes.clear();
        facade.settings->setString("RequestStatus", "InstalledPendingReboot");
        EXPECT_EQ(activate(), 56);
        EXPECT_EQ(out, "Reboot Failed\n");
        const int diagnosis = facade.writes.indexOf("Settings.MessageID=SystemNotInMaintenanceMode");
        EXPECT_EQ(diagnosis >= 0, c.notInMaintenance) << facade.writes.join(",").toStdString();
        EXPECT_GT(facade.writes.lastIndexOf("Settings.MessageID=RebootError"), diagnosis);
        EXPECT_EQ(facade.getString("Settings", "RequestStatus"), "ActivateFailed");
        EXPECT_TRUE(root.exists("/staging/kavrimaintenancemode.log"));
    }
}

// The factory's ACTIVATE: a first parameter "force" turns the question off;
// while the controller's task queue drives the update a request of another
// party keeps its state to the caller; with the queued flag but nothing
// queued the tool's own gate decides and moves the request.
TEST_F(Reboot, FactoryActivationFollowsItsParametersAndTheUpdateMode) {
    const auto param = [](const char *name) {
        HSharedPtr p(new CHIntent());
        p->setString("parameter_name", name);
        p->setString("parameter_value", "");
        return p;
    };
    struct ModeSync : Sync {
        bool taskQueue = false;
        bool isQueuedUpdateMode() override { return taskQueue; }
    };
    const struct {
        const char *name;
        bool queued, taskQueue;
        const char *requestor;
        HIntentList parameters;
        bool statesWritten;
    } cases[] = {
        {"force", false, false, "OS Administrator", {param("force")}, true},
        {"FORCE in capitals", false, false, "OS Administrator", {param("FORCE"), param("x")}, true},
        {"task queue, another requestor", true, true, "Orvanta", {param("force")}, false},
        {"nothing queued, another requestor", true, false, "Orvanta", {param("force")}, true},
        {"nothing queued, the OS administrator", true, false, "OS Administrator", {param("force")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        facade.writes.clear();
        facade.settings->setString("RequestStatus", "InstalledPendingReboot");
        facade.tool->setString("OperationRequestor", c.requestor);
        const size_t before = shutdowns().size();
        ModeSync sync;
        sync.taskQueue = c.taskQueue;
        CCommandExecutorFactory factory(&facade, nullptr, &sync, false, false, false, c.queued);
        CCommandExecutorSharedPtr e;
        ASSERT_TRUE(factory.createExecutors(CommandIndex::Activate, c.parameters, e, false));
        testing::internal::CaptureStdout();
        EXPECT_EQ(e->execute(), 34);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "System is going to be rebooted in 10 seconds\n");
        EXPECT_EQ(shutdowns().size(), before + 1);
        EXPECT_EQ(facade.writes.contains("Settings.RequestStatus=Activating"), c.statesWritten)
            << facade.writes.join(",").toStdString();
    }
}

TEST_F(Reboot, PowerOff) {
    CRebootCommandExecutor kept(false, false, &facade, false, true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kept.performShutdown(), 34);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "System is going to be Shutdown in 10 seconds\n");
    EXPECT_EQ(shutdowns(), std::vector<std::string>{"poweroff|10|ShutdownMessage"});
    EXPECT_FALSE(facade.writes.contains("Settings.RequestStatus=Activating"));
    root.writeFile("/.hostbin/esxcli/state.shutdown", "refuse");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kept.performShutdown(), 129);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Shutdown Failed\n");
    EXPECT_FALSE(facade.writes.contains("Settings.RequestStatus=ActivateFailed"));
}

} // namespace
