// The verify command: reboot detection against the host's boot time, the
// staged-file check, the engine's verification, forced activation and the
// refusals.
#include "DeployFixture.h"

#include "CVerifyCommandExecutor.h"
#include "MessageId.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using deploytest::Component;
using deploytest::CountingExecutor;
using deploytest::DeployTest;
using deploytest::NoServiceManager;

namespace {

const std::vector<Component> kBaseline = {{"fw-bios_2.1.zip", "BIOS", "2.1", "Firmware", "Yes"}};

class Verify : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        layOutStagedBaseline(kBaseline);
        // Deployed before the reboot: the engine has installed the component.
        root.writeFile("/.vrell/installed.json", R"({"fw-bios_2.1.zip":"2.1"})");
        df.set("Settings", "RequestStatus", "InstalledPendingReboot");
        // Whole seconds, as the record keeps them.
        deployBoot = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 7200);
        df.set("QARNKAVRI", "LastBootUptime", deployBoot.toString("yyyyMMddhhmmss"));
        df.set("QARNKAVRI", "KavriCompName", "kavri-own.zip");
    }
    int run(bool force = false) {
        CVerifyCommandExecutor verify(false, false, &df, CCommandExecutorSharedPtr(new CountingExecutor()),
                                      QSharedPointer<NoServiceManager>::create(), false, force);
        testing::internal::CaptureStdout();
        const int rc = verify.execute();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    // The host booted `offset` seconds after the deployment's boot time. The
    // reading comes out later by the uptime's fraction and the time the host
    // command takes, so cases keep clear of the slack's edge.
    void bootedAt(qint64 offset) { bootedAtEpoch(deployBoot.toSecsSinceEpoch() + offset); }

    QDateTime deployBoot;
    std::string out;
};

const char *kHint = "Requires reboot to activate some of the components. Use -activate command to reboot\n";

} // namespace

TEST_F(Verify, AfterARebootTheRequestBecomesActivated) {
    bootedAt(600);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(out, "Verification successful\n");
    EXPECT_EQ(df.states.back(), "Activated|Success");
    EXPECT_EQ(tool("Verify").toStdString(), "noVerify");
    EXPECT_EQ(tool("KavriCompName").toStdString(), "");
    const std::vector<std::string> granular = {msgId("VerifyStagedFiles"), msgId("LaunchVrellVerify")};
    EXPECT_EQ(df.granular(), granular);
    // The new boot time is kept for the next deployment.
    const QDateTime kept = QDateTime::fromString(tool("LastBootUptime"), "yyyyMMddhhmmss");
    EXPECT_LE(std::llabs(kept.secsTo(deployBoot.addSecs(600))), 10);
    bool ok = false;
    EXPECT_EQ(df.inventory.getString("NodeStatus", ok).toStdString(), "Success");
    EXPECT_TRUE(logHas("Current boot uptime is more than last boot uptime; Reboot detected"));
}

TEST_F(Verify, BootTimeComparison) {
    struct Case {
        const char *name;
        qint64 offset;
        bool detected;
        const char *line;
        const char *message;
    };
    const Case cases[] = {
        {"three seconds later", 3, false, "Server Reboot didn't happen so not verifying", ""},
        {"same boot", 0, false, "Server Reboot didn't happen so not verifying", ""},
        {"earlier than recorded", -60, false,
         "Current boot uptime is less than last boot uptime; Reboot detection failed", "RebootDetectionFailed"},
        {"eight seconds later", 8, true, "Current boot uptime is more than last boot uptime; Reboot detected", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        df.set("Settings", "RequestStatus", "InstalledPendingReboot");
        df.set("Settings", "MessageID", "");
        df.set("QARNKAVRI", "Verify", "autoVerify");
        bootedAt(c.offset);
        const int pushesBefore = df.pushes;
        const int rc = run();
        EXPECT_TRUE(logHas(c.line));
        if (c.detected) {
            EXPECT_EQ(rc, 34);
            continue;
        }
        EXPECT_EQ(out, kHint);
        EXPECT_EQ(rc, 1) << "nothing was verified";
        EXPECT_EQ(tool("Verify").toStdString(), "autoVerify") << "restored";
        EXPECT_EQ(setting("RequestStatus").toStdString(), "InstalledPendingReboot");
        EXPECT_EQ(setting("MessageID").toStdString(), c.message);
        EXPECT_EQ(df.pushes - pushesBefore, *c.message ? 1 : 0) << "the failed detection reaches the appliance";
    }
}

TEST_F(Verify, UnknownBootTimeIsNeverAReboot) {
    struct Case {
        const char *name;
        const char *recorded;
        bool uptimeReadable;
    };
    for (const Case c : {Case{"recorded None", "None", true}, Case{"recorded empty", "", true},
                         Case{"uptime unreadable", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        if (c.recorded)
            df.set("QARNKAVRI", "LastBootUptime", c.recorded);
        if (c.uptimeReadable)
            bootedAt(600);
        else
            root.fakeAnswer("esxcli", "system stats uptime get", "", 1);
        EXPECT_NE(run(), 34);
        EXPECT_EQ(out, kHint);
        EXPECT_EQ(setting("MessageID").toStdString(), "") << "no failed detection either";
        EXPECT_EQ(df.states.size(), 0u);
    }
}

TEST_F(Verify, EngineFindsAComponentNotInEffect) {
    root.writeFile("/.vrell/installed.json", "{}");
    bootedAt(600);
    EXPECT_EQ(run(), 74);
    EXPECT_EQ(out, "Verification failed: Vrell reported fw-bios_2.1.zip not installed\n");
    EXPECT_EQ(df.states.back(), "ActivateFailed|ActivationFailed");
    ASSERT_FALSE(df.lists.value("Settings.AdditionalMessageIDs").isEmpty());
    const HSharedPtr detail = df.lists.value("Settings.AdditionalMessageIDs").first();
    bool ok = false;
    EXPECT_EQ(detail->getString("MessageID", ok).toStdString(), msgId("ActivationFailedDetail"));
    EXPECT_EQ(detail->getStringList("MessageArgs", ok), QStringList{"fw-bios_2.1.zip"});
    EXPECT_EQ(tool("Verify").toStdString(), "noVerify");
}

// The engine's failing verdict is said whether or not the failed state is
// stored; a failure to store it is said after it.
TEST_F(Verify, EngineVerdictIsSaid) {
    struct Case {
        const char *name;
        std::function<void()> spoil;
        int rc;
        const char *out;
    };
    const Case cases[] = {
        {"a component not in effect", [this] { root.writeFile("/.vrell/installed.json", "{}"); }, 74,
         "Verification failed: Vrell reported fw-bios_2.1.zip not installed\n"},
        {"the engine ending with a failure",
         [this] {
             QJsonObject scenario = QJsonDocument::fromJson(
                                        QByteArray::fromStdString(testsupport::slurp(root.at("/.vrell/scenario.json"))))
                                        .object();
             scenario["verify"] = QJsonObject{{"exitCode", 255}};
             writeScenario(scenario);
         },
         74, "Verification failed: Vrell could not complete the verification\n"},
        {"the failed state not taken by the appliance",
         [this] {
             root.writeFile("/.vrell/installed.json", "{}");
             df.pushFailsAt = "ActivateFailed";
         },
         1,
         "Verification failed: Vrell reported fw-bios_2.1.zip not installed\n"
         "Failed to update the deploy status to ActivateFailed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layOutStagedBaseline(kBaseline);
        root.writeFile("/.vrell/installed.json", R"({"fw-bios_2.1.zip":"2.1"})");
        df.pushFailsAt.clear();
        df.set("Settings", "RequestStatus", "InstalledPendingReboot");
        df.set("QARNKAVRI", "Verify", "autoVerify");
        df.set("QARNKAVRI", "LastBootUptime", deployBoot.toString("yyyyMMddhhmmss"));
        c.spoil();
        bootedAt(600);
        EXPECT_EQ(run(), c.rc);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(df.states.back(), "ActivateFailed|ActivationFailed");
    }
}

TEST_F(Verify, MissingStagedFilesFailActivationAndSayWhich) {
    struct Case {
        const char *name;
        std::function<void()> spoil;
        const char *line;
    };
    const Case cases[] = {
        {"the staging folder gone",
         [this] { QDir(QString::fromStdString(root.at("/opt/kavri/tmp/stagingdirectory"))).removeRecursively(); },
         "Verification failed: the staging directory does not exist\n"},
        {"the staging folder refused",
         [this] {
             root.mkdirs("/etc/stg");
             df.set("QARNKAVRI", "StagingDirectory", QString::fromStdString(root.at("/etc/stg")));
         },
         nullptr},
        {"a component gone", [this] { ::unlink(root.at("/opt/kavri/tmp/stagingdirectory/fw-bios_2.1.zip").c_str()); },
         "Verification failed: staged components are missing\n"},
        {"an engine file gone", [this] { ::unlink(root.at("/opt/kavri/tmp/stagingdirectory/x64/velora").c_str()); },
         "Verification failed: Vrell files are missing\n"},
        {"an engine too old",
         [this] {
             writeScenario({{"version", "Vrell 7.0.0"}});
         },
         "Verification failed: the staged Vrell did not give a supported version\n"},
    };
    const std::string refused = "Staging directory " + root.at("/etc/stg") + " is refused as inside a system folder\n" +
                                "Verification failed: the staging directory cannot be used\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layOutStagedBaseline(kBaseline);
        df.set("QARNKAVRI", "StagingDirectory", staging);
        df.set("Settings", "RequestStatus", "InstalledPendingReboot");
        df.set("QARNKAVRI", "Verify", "autoVerify");
        df.set("QARNKAVRI", "LastBootUptime", deployBoot.toString("yyyyMMddhhmmss"));
        c.spoil();
        bootedAt(600);
        EXPECT_EQ(run(), 76);
        EXPECT_EQ(out, c.line ? std::string(c.line) : refused);
        EXPECT_EQ(df.states.back(), "ActivateFailed|ActivationFailedDueToMissingFiles");
    }
}

// A state the appliance does not take fails the command and is said once:
// by the state update where the appliance's request changed, else here.
TEST_F(Verify, AStateTheApplianceDoesNotTakeIsNoSuccess) {
    const struct {
        int answer;
        const char *out;
    } cases[] = {
        {1, "Failed to update the deploy status to Activated\n"},
        {MessageId::StateChangedInServerSettings,
         "Operation request was changed unexpectedly while processing previous request\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        df.set("Settings", "RequestStatus", "InstalledPendingReboot");
        df.set("QARNKAVRI", "Verify", "autoVerify");
        df.set("QARNKAVRI", "LastBootUptime", deployBoot.toString("yyyyMMddhhmmss"));
        df.pushFailsAt = "Activated";
        df.pushAnswer = c.answer;
        bootedAt(600);
        EXPECT_EQ(run(), c.answer);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(Verify, OlderEngineSkipsTheEngineVerification) {
    ::unlink(root.at("/opt/kavri/tmp/stagingdirectory/vrell812_build.txt").c_str());
    layOutStagedBaseline(kBaseline, false);
    root.writeFile("/.vrell/installed.json", "{}");
    df.set("Settings", "RequestStatus", "InstalledPendingReboot");
    bootedAt(600);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(runCount(), 0);
}

TEST_F(Verify, ForceActivatesWithoutChecks) {
    df.set("QARNKAVRI", "LastBootUptime", "garbage");
    EXPECT_EQ(run(true), 34);
    EXPECT_EQ(out, "Force Verification successful\n");
    EXPECT_EQ(df.states.back(), "Activated|Success");
    EXPECT_EQ(tool("LastBootUptime").toStdString(), "garbage");
    EXPECT_FALSE(logHas("In verify; last boot uptime detected as"));
}

// A forced activation whose state is not stored says why it failed.
TEST_F(Verify, ForcedActivationNotStoredSaysSo) {
    const std::string notStored = "Verification failed: the deploy status could not be updated to Activated\n";
    const struct {
        const char *name;
        const char *refused, *pushFails;
        int rc;
        std::string out;
    } cases[] = {
        {"the state write refused", "Activated", "", 1, notStored},
        {"the appliance refusing it", "", "Activated", 74, notStored},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        df.set("Settings", "RequestStatus", "InstalledPendingReboot");
        df.set("QARNKAVRI", "Verify", "autoVerify");
        df.refusedState = c.refused;
        df.pushFailsAt = c.pushFails;
        EXPECT_EQ(run(true), c.rc);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(tool("Verify").toStdString(), "noVerify");
    }
}

TEST_F(Verify, Refusals) {
    struct Case {
        const char *verify;
        const char *status;
        const char *text;
    };
    const Case cases[] = {
        {"noVerify", "InstalledPendingReboot", "Verify command is not allowed as verification is already performed\n"},
        {"verifying", "InstalledPendingReboot", "Verify command is not allowed when verification is in progress\n"},
        {"autoVerify", "Staged", "Current deploy status is Staged. Verify command is not allowed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        df.set("QARNKAVRI", "Verify", c.verify);
        df.set("Settings", "RequestStatus", c.status);
        EXPECT_EQ(run(), 15);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(tool("Verify").toStdString(), c.verify);
    }
    // Already activated: nothing to verify, which the command says; the
    // fields stay.
    df.set("QARNKAVRI", "Verify", "autoVerify");
    df.set("Settings", "RequestStatus", "Activated");
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(out, "Current deploy status is Activated. Nothing is left to verify\n");
    EXPECT_EQ(tool("KavriCompName").toStdString(), "kavri-own.zip");
    EXPECT_EQ(tool("Verify").toStdString(), "autoVerify");
}

// In on-demand mode the service a deploy registered for the verification
// after the reboot is ended by a verify that verifies (after the reboot) or
// finds the request activated; one asked before the reboot verifies nothing,
// fails and leaves the service to verify after the reboot.
TEST_F(Verify, OnDemandVerifyEndsTheServiceOfTheDeploy) {
    struct Installed : NoServiceManager {
        int getServiceState() override { return kServiceStopped; }
    };
    struct Case {
        const char *status;
        qint64 bootOffset;
        int rc;
        std::string out;
        int deregistered;
    };
    const std::string ending = "Stopping and deregistering the service used for autoverification\n";
    for (const Case &c : {Case{"InstalledPendingReboot", 0, 1, kHint, 0},
                          Case{"InstalledPendingReboot", 600, 34, ending + "Verification successful\n", 1},
                          Case{"Activated", 600, 0, ending, 1}}) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.bootOffset));
        df.set("QARNKAVRI", "Mode", "onDemand");
        df.set("QARNKAVRI", "Verify", "autoVerify");
        df.set("Settings", "RequestStatus", c.status);
        bootedAt(c.bootOffset);
        const QSharedPointer<CountingExecutor> deregister(new CountingExecutor());
        CVerifyCommandExecutor verify(false, false, &df, deregister, QSharedPointer<Installed>::create(), false, false);
        testing::internal::CaptureStdout();
        EXPECT_EQ(verify.execute(), c.rc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(deregister->runs, c.deregistered);
    }
}
