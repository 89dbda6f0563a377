// SET against an in-memory facade: the parameter loop, state checks, value
// handlers, mode transitions and the staging-folder change, with the texts
// printed and the exit codes.
#include "SettingsFakes.h"

#include "BaselineUri.h"
#include "CSetCommandExecutor.h"
#include "CCommand.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"

#include <cstdio>
#include <optional>

using namespace settingstest;

namespace {

struct Counter : CCommandExecutor {
    int runs = 0;
    int result = 0;
    Counter() : CCommandExecutor(false, false, nullptr) {}
    int execute() override { return ++runs, result; }
};

class SetCommand : public ::testing::Test {
protected:
    void SetUp() override {
        common.emplace();
        CGlobal::setMessageNameResolver([](int v) { return messageIdToName(v); });
        CGlobal::setServiceMode(false);
        g_hypervisor700 = false;
    }
    void TearDown() override { common.reset(); }
    // Runs SET with the parameters; answers the exit code, `out` the console.
    int run(const QList<QPair<int, QString>> &items, bool restore = false) {
        CSetCommandExecutor set(false, false, &facade, params(items), reg, dereg, backup, restore);
        testing::internal::CaptureStdout();
        const int rc = set.execute();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    QString setting(const QString &k) { return str(facade.settings, k); }
    QString toolValue(const QString &k) { return str(facade.tool, k); }

    // The log files go to the root, not to the machine.
    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    Facade facade;
    QSharedPointer<Counter> reg{new Counter}, dereg{new Counter}, backup{new Counter};
    std::string out;
};

struct Case {
    const char *name;
    const char *state;
    QList<QPair<int, QString>> items;
    std::string out;
    int exitCode;
    bool backup;
};

TEST_F(SetCommand, ParameterTable) {
    const std::vector<Case> cases = {
        {"interval and save logs",
         "Idle",
         {{1, "30"}, {11, "true"}},
         "Set SaveLogs: True\n\nSet PollingIntervalInMinutes : 30\n\n",
         0,
         true},
        // What was not refused is written and backed up; the refusal is the
        // run's exit code all the same.
        {"baseline and force refused while staging",
         "Staging",
         {{10, "http://h/b.iso"}, {4, "ALL"}, {11, "false"}},
         "Failed to set Baseline URI: Baseline URI cannot be set in the Staging state\n"
         "Failed to set ForceOptions: ForceOptions cannot be set in the Staging state\n"
         "Set SaveLogs: False\n\n",
         15,
         true},
        {"certificate alone", "Idle", {{28, "/c.pem"}}, "", 15, false},
        {"user name alone", "Idle", {{25, "bob"}}, "", 0, true},
        {"invalid baseline", "Idle", {{10, "ftp://h/b.iso"}}, "Argument value provided is invalid 10\n", 16, false},
        // A value its handler refuses is reported with the other texts; alone
        // it fails the command and nothing is written.
        {"interval out of range",
         "Idle",
         {{1, "1441"}},
         "Failed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n\n",
         16,
         false},
        // With another value applied, the run writes it back and still fails.
        {"interval out of range with save logs",
         "Idle",
         {{1, "1441"}, {11, "true"}},
         "Set SaveLogs: True\n\nFailed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n\n",
         16,
         true},
        // Of several refusals the last one is the exit code.
        {"state refusal, then a value refused",
         "Staging",
         {{4, "ALL"}, {1, "1441"}},
         "Failed to set ForceOptions: ForceOptions cannot be set in the Staging state\n"
         "Failed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n\n",
         16,
         false},
        {"value refused, then a state refusal, and a value written",
         "Staging",
         {{1, "1441"}, {4, "ALL"}, {11, "true"}},
         "Failed to set ForceOptions: ForceOptions cannot be set in the Staging state\n"
         "Set SaveLogs: True\n\nFailed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n\n",
         15,
         true},
        {"interval at its upper limit", "Idle", {{1, "1440"}}, "Set PollingIntervalInMinutes : 1440\n\n", 0, true},
        {"interval at its lower limit", "Idle", {{1, "2"}}, "Set PollingIntervalInMinutes : 2\n\n", 0, true},
        {"interval below range",
         "Idle",
         {{1, "1"}},
         "Failed to set PollingIntervalInMinutes: Value given is out of range (2-1440)\n\n",
         16,
         false},
        {"stage retry count", "Pending", {{12, "3"}}, "Set StageRetryCount: 3\n\n", 0, true},
        // The parser refuses these first; the handler checks on its own.
        {"stage retry count at its upper limit", "Pending", {{12, "10"}}, "Set StageRetryCount: 10\n\n", 0, true},
        {"stage retry count at its lower limit", "Pending", {{12, "0"}}, "Set StageRetryCount: 0\n\n", 0, true},
        {"stage retry count above range",
         "Pending",
         {{12, "11"}},
         "Failed to set StageRetryCount: Value given is out of range (0-10)\n\n",
         16,
         false},
        {"stage retry count below range",
         "Pending",
         {{12, "-1"}},
         "Failed to set StageRetryCount: Value given is out of range (0-10)\n\n",
         16,
         false},
        {"stage retry refused while staging", "Staging", {{12, "3"}}, "", 15, false},
        {"reboot action",
         "Idle",
         {{7, "Never"}},
         "Set RebootAction: Never\nRebootOptions settings will take effect during the next activation operation\n\n",
         0,
         true},
        {"reboot allowed", "Idle", {{23, "True"}}, "Successfully set reboot allowed flag to : true\n", 0, true},
        {"queued updates off",
         "Idle",
         {{24, "False"}},
         "Successfully set Enable Zuv queued update to : false\n",
         0,
         true},
        // Each key's report on a line of its own, though its text ends in none.
        {"reboot allowed and queued updates",
         "Idle",
         {{23, "True"}, {24, "False"}, {11, "true"}},
         "Successfully set reboot allowed flag to : true\nSuccessfully set Enable Zuv queued update to : false\n"
         "Set SaveLogs: True\n\n",
         0,
         true},
        {"queued updates on clear the baseline",
         "Idle",
         {{24, "true"}},
         "Successfully set Enable Zuv queued update to : true\nSet Baseline URI: None\n\n",
         0,
         true},
        {"internal key outside a self-update", "Idle", {{19, "Staged"}}, "", 15, false},
        {"occurred mode refused while installing", "Installing", {{21, "DeployedInAutoMode"}}, "", 15, false},
        {"optional components while staged",
         "Staged",
         {{6, "SNMP,WBEM"}},
         "Set OptionalComponents: SNMP,WBEM\nCurrent deploy status is staged. For OptionalComponents to take effect "
         "reissue the stage command\n\n",
         0,
         true},
    };
    for (const Case &c : cases) {
        facade = Facade();
        facade.settings->setString("RequestStatus", c.state);
        backup->runs = 0;
        EXPECT_EQ(run(c.items), c.exitCode) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(backup->runs, c.backup ? 1 : 0) << c.name;
    }
}

TEST_F(SetCommand, RefusedParametersLeaveRecordsUnwritten) {
    EXPECT_EQ(run({{28, "/c.pem"}}), 15);
    EXPECT_TRUE(facade.writes.isEmpty());
    EXPECT_EQ(run({{25, "bob"}}), 0);
    EXPECT_TRUE(facade.writes.isEmpty());
}

TEST_F(SetCommand, FailedSettingsWriteKeepsToolRecordAndSkipsBackup) {
    facade.settingsWriteResult = 72;
    // The failed write is the exit code, before a refusal.
    EXPECT_EQ(run({{11, "true"}, {1, "30"}, {1, "1441"}}), 72);
    EXPECT_NE(out.find("Failed to write into Kavri settings namespace\n"), std::string::npos) << out;
    EXPECT_EQ(facade.writes, QStringList{"settings record"});
    EXPECT_EQ(facade.getInteger("QARNKAVRI", "PollingIntervalInMinutes"), 5);
    EXPECT_EQ(backup->runs, 0);
}

TEST_F(SetCommand, BaselineCredentialsGoToTheCredentialStore) {
    facade.settings->setBool("EnableZuvQueuedUpdates", true);
    facade.tool->setString("OperationRequestor", "Zuv Rallypack");
    EXPECT_EQ(run({{10, "https://bob:s3cr%40t@repo.example:8443/base/b.iso"}}), 0);
    EXPECT_EQ(out, "Set Baseline URI: https://<********>repo.example:8443/base/b.iso\n"
                   "Issue stage/deploy/deployreboot command for the new baseline setting to take effect\n\n");
    // Neither the record nor the console holds the secret; the store keeps
    // the URI for the value the record holds.
    EXPECT_EQ(setting("UriBaseline"), "https://<********>@repo.example:8443/base/b.iso");
    EXPECT_EQ(baselineuri::rebuild(setting("UriBaseline"), &facade.rest),
              "https://bob:s3cr%40t@repo.example:8443/base/b.iso");
    // The request goes back to Pending for the OS administrator, queued
    // updates are switched off.
    EXPECT_EQ(setting("RequestStatus"), "Pending");
    EXPECT_EQ(toolValue("OperationRequestor"), "OS Administrator");
    EXPECT_FALSE(flag(facade.settings, "EnableZuvQueuedUpdates"));
    EXPECT_EQ(setting("UpdateSubOperationAllowed"), "Ignore");
    // A URI without credentials removes the stored ones.
    EXPECT_EQ(run({{10, "http://repo.example/b.iso"}}), 0);
    EXPECT_TRUE(facade.rest.userInfo.isEmpty());
}

// The store takes the new URI's credentials before the record names its
// host, beside those of the value the record holds: a failed store leaves
// the record as it was, and a failed (or never made) record write leaves the
// old value with its own credentials. No host is ever paired with another
// host's credentials.
TEST_F(SetCommand, BaselineCredentialsStayWithTheirHost) {
    const QString oldStored = "https://<********>@old.example/b.iso";
    const QString oldWhole = "https://old:one@old.example/b.iso";
    const QString newWhole = "https://bob:pw@new.example/b.iso";
    struct Case {
        const char *name;
        bool legacyStore; // the store of an earlier version: the user information alone
        int storeResult, writeResult;
        int exitCode;
        QString stored;
    };
    for (const Case &c : {Case{"store fails", false, 1, 0, 1, oldStored},
                          Case{"store of an earlier version fails", true, 1, 0, 1, oldStored},
                          Case{"record write fails", false, 0, 72, 72, oldStored},
                          Case{"record write fails over a store of an earlier version", true, 0, 72, 72, oldStored},
                          Case{"both written", false, 0, 0, 0, "https://<********>@new.example/b.iso"},
                          Case{"both written over a store of an earlier version", true, 0, 0, 0,
                               "https://<********>@new.example/b.iso"}}) {
        SCOPED_TRACE(c.name);
        facade = Facade();
        backup->runs = 0;
        facade.settings->setString("UriBaseline", oldStored);
        if (c.legacyStore) {
            facade.rest.userInfo = "old:one";
        } else {
            ASSERT_EQ(baselineuri::remember(oldWhole, QString(), &facade.rest), 0);
        }
        ASSERT_EQ(baselineuri::rebuild(oldStored, &facade.rest), oldWhole);
        facade.rest.saveResult = c.storeResult;
        facade.settingsWriteResult = c.writeResult;
        EXPECT_EQ(run({{10, newWhole}}), c.exitCode) << out;
        if (c.storeResult != 0) {
            EXPECT_NE(out.find("Failed to store the baseline URI credentials\n"), std::string::npos) << out;
            EXPECT_FALSE(facade.writes.contains("settings record"));
        }
        EXPECT_EQ(backup->runs, c.exitCode == 0 ? 1 : 0);
        EXPECT_EQ(setting("UriBaseline").toStdString(), c.stored.toStdString());
        EXPECT_EQ(baselineuri::rebuild(setting("UriBaseline"), &facade.rest).toStdString(),
                  (c.stored == oldStored ? oldWhole : newWhole).toStdString());
        // Once written, the store keeps the new value's credentials alone.
        if (c.exitCode == 0) {
            EXPECT_EQ(baselineuri::rebuild(oldStored, &facade.rest).toStdString(), oldStored.toStdString());
        }
    }
}

// A user who changes only the password sets a URI whose masked form is the
// one the record holds already: the fetch takes the new password, from a
// store of this version or of an earlier one.
TEST_F(SetCommand, NewPasswordForTheSameHostAndPathIsTheOneFetched) {
    const QString stored = "https://<********>@repo.example/base/b.iso";
    const QString oldWhole = "https://bob:one@repo.example/base/b.iso";
    const QString newWhole = "https://bob:two@repo.example/base/b.iso";
    for (const bool legacyStore : {false, true}) {
        SCOPED_TRACE(legacyStore ? "store of an earlier version" : "store of this version");
        facade = Facade();
        facade.settings->setString("UriBaseline", stored);
        if (legacyStore)
            facade.rest.userInfo = "bob:one";
        else
            ASSERT_EQ(baselineuri::remember(oldWhole, QString(), &facade.rest), 0);
        ASSERT_EQ(baselineuri::rebuild(stored, &facade.rest), oldWhole);
        EXPECT_EQ(run({{10, newWhole}}), 0) << out;
        EXPECT_EQ(setting("UriBaseline").toStdString(), stored.toStdString());
        EXPECT_EQ(baselineuri::rebuild(stored, &facade.rest).toStdString(), newWhole.toStdString());
        EXPECT_EQ(facade.rest.userInfo.indexOf("bob:one"), -1) << "the old password is dropped";
    }
}

// A store of an earlier version keeps user information alone: the URI
// rebuilt from it and the page's masked value is taken only where the mask
// follows the scheme and the rebuilt URI names the page's host; otherwise
// the page value stays as it is.
TEST_F(SetCommand, CredentialsOfAnEarlierStoreStayWithThePagesHost) {
    const QString page = "https://<********>@old.example:8443/b.iso";
    struct Case {
        const char *what;
        QString userInfo, page, rebuilt;
    } cases[] = {
        {"the page's host", "old:one", page, "https://old:one@old.example:8443/b.iso"},
        {"an \"@\" inside the user information", "old@corp:one", page, "https://old@corp:one@old.example:8443/b.iso"},
        {"user information that ends in a path of another host", "u:p@evil.example/x#", page, page},
        {"user information that ends in a query of another host", "u:p@evil.example?", page, page},
        {"user information that names another port", "u:p@old.example:9/#", page, page},
        {"a mask in the query, not after the scheme", "old:one", "https://old.example/b.iso?f=https://<********>@x",
         "https://old.example/b.iso?f=https://<********>@x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        facade = Facade();
        facade.rest.userInfo = c.userInfo;
        EXPECT_EQ(baselineuri::rebuild(c.page, &facade.rest).toStdString(), c.rebuilt.toStdString());
    }
}

TEST_F(SetCommand, BaselineWhilePendingKeepsVersionAndState) {
    facade.settings->setString("RequestStatus", "Pending");
    facade.settings->setString("UriBaselineVersion", "2026.09");
    facade.settings->setBool("EnableZuvQueuedUpdates", true);
    EXPECT_EQ(run({{10, "None"}}), 0);
    EXPECT_EQ(out, "Set Baseline URI: None\n\n");
    EXPECT_EQ(setting("UriBaselineVersion"), "2026.09");
    EXPECT_TRUE(flag(facade.settings, "EnableZuvQueuedUpdates"));
    EXPECT_FALSE(facade.writes.contains("Settings.RequestStatus=Pending"));
}

TEST_F(SetCommand, BaselineRefusals) {
    facade.taskQueueItems = true;
    EXPECT_EQ(run({{10, "http://h/b.iso"}}), 15);
    EXPECT_EQ(out, "Set baselineuri can be set only when Zuv task queue is empty\n");
    facade.taskQueueItems = false;
    facade.tool->setString("OperationRequestor", "Orvanta");
    EXPECT_EQ(run({{10, "http://h/b.iso"}}), 15);
    EXPECT_EQ(out, "Failed to set Baseline URI: Server is under Orvanta control, Baseline URI cannot be changed. "
                   "Contact your Orvanta administrator to change baseline\n");
    EXPECT_EQ(run({{24, "true"}}), 15);
    EXPECT_EQ(out, "Setting enable Zuv queued update flag is not allowed when system is under Orvanta control. "
                   "Contact your Orvanta administrator to change the flag\n");
    facade.rest.redfish = false;
    facade.tool->setString("OperationRequestor", "OS Administrator");
    EXPECT_EQ(run({{24, "true"}}), 16);
    EXPECT_EQ(out, "Set enable Zuv queued flag is valid only on systems Zel10 and above\n");
}

TEST_F(SetCommand, RestoreNeedsSelfUpdateFirst) {
    // The requestor before the self-update mark is refused; the mark itself
    // is applied and written, and the refusal is the exit code.
    facade.tool->setString("OperationRequestor", "Orvanta");
    EXPECT_EQ(run({{14, "OS Administrator"}, {15, "true"}}, true), 15);
    EXPECT_EQ(toolValue("OperationRequestor"), "Orvanta");
    EXPECT_TRUE(flag(facade.tool, "IsSelfUpdate"));
    facade = Facade();
    EXPECT_EQ(run({{15, "true"}, {14, "OS Administrator"}}, true), 0);
    EXPECT_EQ(setting("UpdateSubOperationAllowed"), "Ignore");
    facade = Facade();
    facade.tool->setString("OperationRequestor", "Orvanta");
    EXPECT_EQ(run({{14, "OS Administrator"}}, true), 15);
    EXPECT_EQ(toolValue("OperationRequestor"), "Orvanta");
    EXPECT_EQ(run({{15, "maybe"}}, true), 15);
    EXPECT_FALSE(facade.writes.contains("tool record"));
}

TEST_F(SetCommand, OptionSets) {
    const auto installation = [&](const char *m) { return flag(sub(facade.settings, "InstallationOptions"), m); };
    EXPECT_EQ(run({{4, "ALL"}}), 0);
    EXPECT_EQ(out, "Set ForceOptions: ALL\nForce options will take effect during next stage/deploy operation\n\n");
    for (const char *m : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
        EXPECT_TRUE(installation(m)) << m;
    EXPECT_EQ(run({{4, "DOWNGRADE"}}), 0);
    EXPECT_TRUE(installation("Rewrite"));
    EXPECT_EQ(run({{4, "SOFTWARE,None"}}), 0);
    for (const char *m : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
        EXPECT_FALSE(installation(m)) << m;
    facade.settings->setString("RequestStatus", "Staged");
    EXPECT_EQ(run({{4, "REWRITE"}}), 0);
    EXPECT_EQ(out, "Set ForceOptions: REWRITE\nCurrent deploy status is staged. For force options to take effect "
                   "reissue the stage command\n\n");
    facade.settings->removeMember("RebootOptions");
    EXPECT_EQ(run({{7, "Always"}}), 16);
    EXPECT_EQ(out, "Failed to set RebootOptions\n\n");
}

struct ModeCase {
    const char *from, *state;
    bool selfUpdate;
    const char *to;
    bool allowed;
};

TEST_F(SetCommand, ModeTransitionTable) {
    const std::vector<ModeCase> cases = {
        {"ondemand", "Pending", false, "AutoStage", true},
        {"ondemand", "Staging", false, "autostage", false},
        {"ondemand", "Installing", true, "autostage", true},
        {"ondemand", "Staged", false, "autodeploy", true},
        {"autodeploy", "Staged", false, "ondemand", false},
        {"autodeploy", "InstalledPendingReboot", false, "autostage", true},
        {"autodeployreboot", "InstalledPendingReboot", false, "autostage", false},
        {"autodeployreboot", "ActivateFailed", false, "autodeploy", true},
        {"autostage", "Installing", false, "ondemand", true},
        {"autostage", "Staging", false, "ondemand", false},
        {"autostage", "Staging", false, "autodeploy", true},
        {"autodeploy", "Idle", false, "ondemand", true},
        {"autodeploy", "Uninitialized", false, "ondemand", false},
    };
    for (const ModeCase &c : cases) {
        facade = Facade();
        facade.tool->setString("Mode", c.from);
        facade.tool->setString("ServiceState", "Running");
        facade.tool->setBool("IsSelfUpdate", c.selfUpdate);
        facade.settings->setString("RequestStatus", c.state);
        const int rc = run({{2, c.to}});
        const std::string what = std::string(c.from) + " -> " + c.to + " in " + c.state;
        EXPECT_EQ(rc, c.allowed ? 0 : 15) << what;
        if (c.allowed) {
            EXPECT_EQ(toolValue("Mode"), c.to) << what;
        } else {
            EXPECT_EQ(out, "Mode cannot be set from " + std::string(c.from) + " to " + c.to + " in the " + c.state +
                               " state\n")
                << what;
            EXPECT_EQ(toolValue("Mode"), c.from) << what;
        }
    }
}

TEST_F(SetCommand, ModeChangesDriveTheService) {
    facade.settings->setString("RequestStatus", "Pending");
    EXPECT_EQ(run({{2, "AutoStage"}}), 0);
    EXPECT_EQ(out, "Set Mode: AutoStage\nService will be registered and started\n");
    EXPECT_EQ(reg->runs, 1);
    EXPECT_TRUE(CGlobal::isServiceMode());
    // Back to on-demand: stopped and unregistered.
    facade.tool->setString("ServiceState", "Running");
    EXPECT_EQ(run({{2, "ondemand"}}), 0);
    EXPECT_EQ(out, "Set Mode: ondemand\nService will be stopped and unregistered\n");
    EXPECT_EQ(dereg->runs, 1);
    EXPECT_FALSE(CGlobal::isServiceMode());
    // The same mode again: nothing written.
    facade.writes.clear();
    EXPECT_EQ(run({{2, "ondemand"}}), 0);
    EXPECT_EQ(out, "Mode already set to ondemand\n");
    EXPECT_FALSE(facade.writes.contains("tool record"));
    // An automatic mode whose service is disabled is started again.
    facade.tool->setString("Mode", "autostage");
    facade.tool->setString("ServiceState", "Disabled");
    reg->result = 7;
    EXPECT_EQ(run({{2, "autostage"}}), 7);
    EXPECT_EQ(out, "");
    EXPECT_EQ(reg->runs, 2);
}

TEST_F(SetCommand, BlockedHostWritesServiceStateInstead) {
    g_hypervisor700 = true;
    facade.settings->setString("RequestStatus", "Pending");
    EXPECT_EQ(run({{2, "autodeploy"}}), 0);
    EXPECT_EQ(out, "Set Mode: autodeploy\n\n");
    EXPECT_EQ(reg->runs, 0);
    EXPECT_TRUE(facade.writes.contains("QARNKAVRI.ServiceState=Running"));
    g_hypervisor700 = false;
}

TEST_F(SetCommand, RestoreAfterSelfUpdateComesBackInAutostage) {
    facade.settings->setString("InstallOrStageOccurredViaMode", "DeployedInOnDemandMode");
    facade.tool->setString("Mode", "autodeploy");
    facade.settings->setString("RequestStatus", "Activated");
    EXPECT_EQ(run({{15, "true"}, {2, "ondemand"}}, true), 0);
    EXPECT_EQ(toolValue("Mode"), "autostage");
}

// ---- staging folder -------------------------------------------------------------------

class StagingChange : public SetCommand {
protected:
    void SetUp() override {
        SetCommand::SetUp();
        base = QString::fromStdString(root.at("/data"));
        QDir().mkpath(base + "/old");
        writeFile(base + "/old/.kavri_staging", "");
        writeFile(base + "/old/comp.zip", "payload");
        facade.tool->setString("StagingDirectory", base + "/old");
    }
    static void writeFile(const QString &path, const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(data);
    }
    QString base;
};

TEST_F(StagingChange, StagedFilesMoveAndTheMarkedOldFolderGoes) {
    facade.settings->setString("RequestStatus", "Staged");
    const QString next = base + "/new";
    EXPECT_EQ(run({{3, next}}), 0);
    const std::string n = next.toStdString(), o = (base + "/old").toStdString();
    EXPECT_EQ(out, "Staged components moved to " + n + "\nSet StagingDirectory: " + n +
                       "\n\nPrevious staging directory " + o + " deleted\n");
    EXPECT_TRUE(QFile::exists(next + "/comp.zip"));
    EXPECT_TRUE(QFile::exists(next + "/.kavri_staging"));
    EXPECT_FALSE(QDir(base + "/old").exists());
    EXPECT_EQ(toolValue("StagingDirectory"), next);
}

// The former folder goes with all it holds, hidden entries too; links put in
// it go as links, and what they lead to outside keeps its files.
TEST_F(StagingChange, TheOldFolderGoesWholeAndNoLinkInItIsFollowed) {
    QDir().mkpath(base + "/outside/sub");
    writeFile(base + "/outside/keep.bin", "kept");
    writeFile(base + "/outside/sub/.deep", "kept");
    QDir().mkpath(base + "/old/x64");
    writeFile(base + "/old/.hidden", "x");
    writeFile(base + "/old/x64/.engine", "x");
    for (const char *link : {"/old/escape", "/old/x64/escape"})
        ASSERT_EQ(::symlink((base + "/outside").toLocal8Bit().constData(), (base + link).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink((base + "/outside/keep.bin").toLocal8Bit().constData(),
                        (base + "/old/file-link").toLocal8Bit().constData()),
              0);
    EXPECT_EQ(run({{3, base + "/new"}}), 0);
    EXPECT_NE(out.find("Previous staging directory " + (base + "/old").toStdString() + " deleted\n"), std::string::npos)
        << out;
    struct stat st {};
    EXPECT_NE(::lstat((base + "/old").toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(QFile::exists(base + "/outside/keep.bin"));
    EXPECT_TRUE(QFile::exists(base + "/outside/sub/.deep"));
}

TEST_F(StagingChange, PendingCopiesNothing) {
    facade.settings->setString("RequestStatus", "Pending");
    EXPECT_EQ(run({{3, base + "/new"}}), 0);
    EXPECT_FALSE(QFile::exists(base + "/new/comp.zip"));
    EXPECT_FALSE(QDir(base + "/old").exists());
}

TEST_F(StagingChange, AFolderTheToolDidNotMakeStays) {
    QFile::remove(base + "/old/.kavri_staging");
    EXPECT_EQ(run({{3, base + "/new"}}), 0);
    EXPECT_NE(out.find("Previous staging directory " + (base + "/old").toStdString() +
                       " was not created by Kavri and is left in place\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(QFile::exists(base + "/old/comp.zip"));
    EXPECT_EQ(toolValue("StagingDirectory"), base + "/new");
}

// The same folder, by its identity where both are there, else by the path
// ignoring case: reported as set, nothing examined, moved or removed.
TEST_F(StagingChange, SamePathIsReportedAndNothingMoves) {
    ASSERT_EQ(::symlink(base.toLocal8Bit().constData(), (base + "/parent").toLocal8Bit().constData()), 0);
    for (const QString &same : {base + "/old", base + "/parent/old"}) {
        SCOPED_TRACE(same.toStdString());
        for (const char *state : {"Idle", "Staged"}) {
            facade.settings->setString("RequestStatus", state);
            EXPECT_EQ(run({{3, same}}), 0);
            EXPECT_EQ(out, "Set StagingDirectory: " + same.toStdString() + "\n");
            EXPECT_TRUE(QFile::exists(base + "/old/comp.zip"));
            EXPECT_EQ(toolValue("StagingDirectory"), base + "/old");
        }
    }
    // Neither folder there: the paths, ignoring case.
    facade.settings->setString("RequestStatus", "Idle");
    facade.tool->setString("StagingDirectory", base + "/gone");
    EXPECT_EQ(run({{3, base + "/GONE"}}), 0);
    EXPECT_EQ(out, "Set StagingDirectory: " + (base + "/GONE").toStdString() + "\n");
    EXPECT_EQ(toolValue("StagingDirectory"), base + "/gone");
    EXPECT_FALSE(QDir(base + "/GONE").exists());
    // Another letter case where only one folder is there names another
    // folder: it is set for real.
    facade.tool->setString("StagingDirectory", base + "/old");
    EXPECT_EQ(run({{3, base + "/OLD"}}), 0);
    EXPECT_EQ(toolValue("StagingDirectory"), base + "/OLD");
    EXPECT_TRUE(QDir(base + "/OLD").exists());
}

TEST_F(StagingChange, Refusals) {
    QDir().mkpath(base + "/full");
    writeFile(base + "/full/x", "x");
    QDir().mkpath(base + "/hidden");
    writeFile(base + "/hidden/.h", "x");
    // Links into the current folder, to its parent, above it and to a system
    // tree.
    ASSERT_EQ(::symlink((base + "/old").toLocal8Bit().constData(), (base + "/intoold").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(base.toLocal8Bit().constData(), (base + "/parent").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(root.at("/").c_str(), root.at("/top").c_str()), 0);
    ASSERT_EQ(::symlink("/usr", (base + "/usrlink").toLocal8Bit().constData()), 0);
    const std::string prefix = "Failed to set StagingDirectory: ";
    const std::string nestedText = prefix + "Target directory and current staging directory cannot be nested\n";
    const std::vector<std::pair<QString, std::string>> cases = {
        {"\\\\server\\share", prefix + "Target directory cannot be a UNC path\n"},
        {base + "/missing/child", prefix + "Target directory could not be created\nThe folder " +
                                      (base + "/missing").toStdString() +
                                      " does not exist; only the staging folder itself is made\n"},
        {base + "/missing/deeper/child", prefix + "Target directory could not be created\nThe folder " +
                                             (base + "/missing").toStdString() +
                                             " does not exist; only the staging folder itself is made\n"},
        {base + "/full", prefix + "Target directory is not empty\n"},
        {"/", prefix + "Target directory is refused as a system folder\n"},
        {"/etc", prefix + "Target directory is refused as a system folder\n"},
        {"relative/dir", prefix + "Target directory is refused as not an absolute path\n"},
        {base + "/old/inner", nestedText},
        {base, nestedText},
        // The same once links are resolved: inside, equal to, containing.
        {base + "/intoold/sub", nestedText},
        {base + "/intoold", prefix + "Target directory is refused as a symbolic link\n"},
        {base + "/parent/old/sub", nestedText},
        {base + "/parent", prefix + "Target directory is refused as a symbolic link\n"},
        {base + "/parent/", prefix + "Target directory is refused as a symbolic link\n"},
        {base + "/parent/.", prefix + "Target directory is refused as holds . or ..\n"},
        {QString::fromStdString(root.at("/top/data")), nestedText},
        {base + "/usrlink/stage", prefix + "Target directory is refused as inside a system folder once its links "
                                           "are followed\n"},
    };
    // Nothing is copied or removed, also with staged files to move.
    for (const char *state : {"Idle", "Staged"}) {
        facade.settings->setString("RequestStatus", state);
        for (const auto &c : cases) {
            const std::string trace = std::string(state) + " " + c.first.toStdString();
            // A refused folder alone fails the command.
            EXPECT_EQ(run({{3, c.first}}), 16) << trace;
            EXPECT_EQ(out, c.second + "\n") << trace;
            EXPECT_EQ(toolValue("StagingDirectory").toStdString(), (base + "/old").toStdString()) << trace;
            EXPECT_EQ(QDir(base + "/old")
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                          .join(QLatin1Char(' '))
                          .toStdString(),
                      ".kavri_staging comp.zip")
                << trace;
        }
    }
    facade.settings->setString("RequestStatus", "Idle");
    EXPECT_FALSE(QDir(base + "/old/inner").exists());
    // Hidden entries do not count; a restore takes a folder with files.
    EXPECT_EQ(run({{3, base + "/hidden"}}), 0);
    EXPECT_EQ(toolValue("StagingDirectory"), base + "/hidden");
    facade.tool->setString("StagingDirectory", base + "/old");
    EXPECT_EQ(run({{3, base + "/full"}}, true), 0);
    EXPECT_EQ(toolValue("StagingDirectory"), base + "/full");
}

// One folder by two names (bound at the other in a mount namespace of the
// run's own, as a case-insensitive mount gives one folder a name in each
// letter case): a folder inside the current one, or one holding it, by that
// other name is nested, refused with nothing made, moved or removed. Where
// no mount namespace can be made, the case is skipped.
TEST_F(StagingChange, AFolderHoldingOrInsideTheCurrentOneByAnotherNameIsNested) {
    QDir().mkpath(base + "/twin");
    const std::string nestedText =
        "Failed to set StagingDirectory: Target directory and current staging directory cannot be nested\n\n";
    const struct {
        const char *what;
        QString current, value;
    } rows[] = {
        {"inside the current one", base + "/old", base + "/twin/inner"},
        {"holding the current one", base + "/old/inner", base + "/twin"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QDir().mkpath(row.current);
        writeFile(row.current + "/.kavri_staging", "");
        facade.tool->setString("StagingDirectory", row.current);
        // The run in a child of its own namespace; 77: none could be made.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const QByteArray from = (base + "/old").toLocal8Bit(), at = (base + "/twin").toLocal8Bit();
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(from.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            const int rc = run({{3, row.value}});
            const bool kept = QDir(base + "/old").exists() && QFile::exists(base + "/old/comp.zip") &&
                              !QDir(base + "/old/inner/inner").exists();
            ::_exit(rc == 16 && out == nestedText && toolValue("StagingDirectory") == row.current && kept ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == 77) {
            std::printf("skipped: %s needs a mount namespace\n", row.what);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as nested, or something was moved";
        EXPECT_FALSE(QDir(base + "/twin/inner").exists());
    }
}

// A folder on the way that others than root can change: refused before
// anything is made, with the refusal's own text, saying what to do; nothing
// is left behind and the folder keeps its mode. A sticky one is accepted on
// the way, not as the staging folder itself, which root alone may write.
// The tool's own folders at their fixed places, found so while owned by
// root, are tightened instead, each beside a folder of another name at the
// same depth.
TEST_F(StagingChange, AWayOthersCanChangeIsDecidedBeforeAnythingIsMade) {
    const std::string prefix = "Failed to set StagingDirectory: Target directory is refused as ";
    const auto open = [&](const std::string &at) {
        return prefix + "changeable by others than root at " + at + "; only root may be able to change " + at +
               ": make it owned by root and not writable by group or others\n";
    };
    const uid_t someoneElse = 4242;
    struct Case {
        const char *what;
        std::string folder; // made changeable by others, as the host names it
        mode_t mode;
        bool theirs;       // owned by another user (only where the test may hand it over)
        std::string value; // the new staging folder, as the host names it
        mode_t after;      // the folder's mode once set; 0: refused, the mode kept
        std::string answer = "";
    } cases[] = {
        {"a folder above writable by its group", "/data/group", 0775, false, "/data/group/kstage", 0},
        {"a folder above writable by all", "/data/open", 0777, false, "/data/open/kstage", 0},
        {"a folder above owned by another user", "/data/theirs", 0755, true, "/data/theirs/kstage", 0},
        {"the folder itself writable by its group", "/data/present", 0775, false, "/data/present", 0},
        {"the folder itself writable by all", "/data/all", 0777, false, "/data/all", 0},
        {"the folder itself writable by all but sticky", "/data/sticky", 01777, false, "/data/sticky", 0},
        {"the folder itself writable by its group but sticky", "/data/sticky2", 01775, false, "/data/sticky2", 0},
        {"a deeper folder below one writable by all", "/data/deep", 0777, false, "/data/deep/a/kstage", 0,
         open("/data/deep")},
        {"a folder above writable by all but sticky", "/data/way", 01777, false, "/data/way/kstage", 01777},
        // The tool's own, each beside another of the same depth.
        {"/opt writable by its group, a folder of the system", "/opt", 0775, false, "/opt/kavri/tmp/kstage1", 0},
        {"another top folder writable by its group", "/opx", 0775, false, "/opx/kstage", 0},
        {"the tool's folder writable by all", "/opt/kavri", 0777, false, "/opt/kavri/tmp/kstage2", 0755},
        {"the tool's folder writable by its group", "/opt/kavri", 0775, false, "/opt/kavri/tmp/kstage3", 0755},
        {"another folder in /opt writable by its group", "/opt/kavrx", 0775, false, "/opt/kavrx/kstage", 0},
        {"the tool's temporary folder writable by its group", "/opt/kavri/tmp", 0775, false, "/opt/kavri/tmp/kstage4",
         0755},
        {"another tmp folder writable by its group", "/opt/kavrx/tmp", 0775, false, "/opt/kavrx/tmp/kstage", 0},
        {"the default staging folder writable by its group", "/opt/kavri/tmp/stagingdirectory", 0775, false,
         "/opt/kavri/tmp/stagingdirectory", 0755},
        {"the default staging folder writable by all", "/opt/kavri/tmp/stagingdirectory", 0777, false,
         "/opt/kavri/tmp/stagingdirectory", 0755},
        {"another folder in the tool's temporary one", "/opt/kavri/tmp/stagingdirectorx", 0775, false,
         "/opt/kavri/tmp/stagingdirectorx", 0},
        {"the packaged staging folder writable by its group", "/tmp/stagingdirectory", 0775, false,
         "/tmp/stagingdirectory", 0755},
        {"the packaged staging folder writable by its group, sticky", "/tmp/stagingdirectory", 01775, false,
         "/tmp/stagingdirectory", 0755},
        {"another folder in /tmp", "/tmp/stagingdirectorx", 0775, false, "/tmp/stagingdirectorx", 0},
        {"the offline folders' parent writable by its group", "/var/tmp/kavri", 0775, false, "/var/tmp/kavri/kstage",
         0755},
        {"another folder in /var/tmp", "/var/tmp/kavrx", 0775, false, "/var/tmp/kavrx/kstage", 0},
        {"the offline staging folder writable by its group", "/var/tmp/kavri/stagingdirectory", 0775, false,
         "/var/tmp/kavri/stagingdirectory", 0755},
        {"the offline staging folder writable by all, sticky", "/var/tmp/kavri/stagingdirectory", 01777, false,
         "/var/tmp/kavri/stagingdirectory", 0755},
        {"another folder in the offline folders' parent", "/var/tmp/kavri/stagingdirectorx", 0775, false,
         "/var/tmp/kavri/stagingdirectorx", 0},
    };
    for (const Case &c : cases) {
        if (c.theirs && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.what);
        root.mkdirs(c.folder);
        if (c.folder == "/data/deep")
            root.mkdirs("/data/deep/a");
        ASSERT_EQ(::chmod(root.at(c.folder).c_str(), c.mode), 0);
        if (c.theirs) {
            ASSERT_EQ(::chown(root.at(c.folder).c_str(), someoneElse, someoneElse), 0);
        }
        const QString value = QString::fromStdString(root.at(c.value));
        const int logged = int(testsupport::slurp(CGlobal::globalLogFileName.toStdString()).size());
        const int rc = run({{3, value}});
        struct stat st {};
        ASSERT_EQ(::stat(root.at(c.folder).c_str(), &st), 0);
        ::chmod(root.at(c.folder).c_str(), c.theirs ? 0755 : c.mode & 01000 ? 0755 : c.mode & ~mode_t(022));
        char line[200];
        std::snprintf(line, sizeof line,
                      "The tool's folder %s was changeable by others than root (mode %04o); its mode is set to %04o",
                      c.folder.c_str(), unsigned(c.mode), unsigned(c.after));
        const bool told = testsupport::slurp(CGlobal::globalLogFileName.toStdString())
                              .find(kavritest::wrapped(line), size_t(logged)) != std::string::npos;
        if (c.after) {
            EXPECT_EQ(rc, 0) << out;
            EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Set StagingDirectory: " + value.toStdString() + "\n");
            EXPECT_EQ(toolValue("StagingDirectory"), value);
            EXPECT_TRUE(root.exists(c.value + "/.kavri_staging"));
            EXPECT_EQ(st.st_mode & 07777, c.after);
            EXPECT_EQ(told, c.after != c.mode);
            // Back to the former folder, as the fixture made it.
            facade.tool->setString("StagingDirectory", base + "/old");
            QDir().mkpath(base + "/old");
            writeFile(base + "/old/.kavri_staging", "");
            writeFile(base + "/old/comp.zip", "payload");
            continue;
        }
        EXPECT_EQ(rc, 16) << out;
        EXPECT_EQ(out, (c.answer.empty() ? open(c.folder) : c.answer) + "\n");
        EXPECT_EQ(toolValue("StagingDirectory"), base + "/old");
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_FALSE(told);
        if (c.value != c.folder) {
            EXPECT_FALSE(root.exists(c.value));
        } else {
            EXPECT_FALSE(root.exists(c.value + "/.kavri_staging"));
        }
        EXPECT_TRUE(QFile::exists(base + "/old/comp.zip"));
    }
}

// A path with doubled or trailing slashes is the folder it names: decided
// on, made and stored as that folder, whether it exists or not.
TEST_F(StagingChange, DoubledAndTrailingSlashesNameTheFolder) {
    root.mkdirs("/data/there");
    const std::string b = base.toStdString();
    const auto doubled = [](std::string p) {
        std::string out;
        for (const char ch : p)
            out += ch == '/' ? std::string("//") : std::string(1, ch);
        return out;
    };
    struct Case {
        std::string given, folder;
    } cases[] = {
        {b + "/new/", b + "/new"},
        {doubled(b + "/other") + "//", b + "/other"},
        {b + "//there/", b + "/there"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        facade.settings->setString("RequestStatus", "Idle");
        EXPECT_EQ(run({{3, QString::fromStdString(c.given)}}), 0) << out;
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Set StagingDirectory: " + c.folder + "\n");
        EXPECT_EQ(toolValue("StagingDirectory").toStdString(), c.folder);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(c.folder + "/.kavri_staging")));
    }
    // The folder stored, named again with its slashes, is the same folder.
    EXPECT_EQ(run({{3, QString::fromStdString(b + "//there//")}}), 0);
    EXPECT_EQ(out, "Set StagingDirectory: " + b + "/there\n");
}

TEST_F(StagingChange, RefusedWhileAnOperationRuns) {
    facade.settings->setString("RequestStatus", "Installing");
    EXPECT_EQ(run({{3, base + "/new"}}), 15);
    EXPECT_EQ(out, "Failed to set StagingDirectory: Current deploy status is Installing. Staging directory cannot be "
                   "changed in this state.\n");
}

TEST_F(StagingChange, FailedToolWriteKeepsTheOldFolder) {
    facade.toolWriteResult = 5;
    EXPECT_EQ(run({{3, base + "/new"}}), 5);
    EXPECT_TRUE(QFile::exists(base + "/old/comp.zip"));
    EXPECT_NE(out.find("Failed to write into Kavri namespace\n"), std::string::npos);
}

} // namespace
