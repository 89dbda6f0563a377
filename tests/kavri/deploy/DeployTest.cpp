// The deploy command over a staged baseline: gate, engine run against the
// stand-in, results and final states, the no-reboot verification, and the
// failures before and after the engine.
#include "DeployFixture.h"

#include "CInstallCommandExecutor.h"
#include "CVerifyCommandExecutor.h"
#include "MessageId.h"

using deploytest::Component;
using deploytest::CountingExecutor;
using deploytest::DeployTest;
using deploytest::NoServiceManager;

namespace {

// Runs the deploy command against a baseline staged in the fixture's root and checks its exit
// code, console text, pushed states and number of engine runs. A test lays out the baseline,
// adjusts settings or files, then calls run(), which builds new executors over the fixture's one
// data object df. State therefore carries over from one run() to the next within a test. A staged
// request either stops at the gate, or goes through the engine and ends in a failure state, a
// pending reboot or an immediate verification.
class Deploy : public DeployTest {
protected:
    // Runs DEPLOY (or DEPLOYREBOOT) once; answers the exit code, the console
    // text in `out`.
    int run(bool rebootAfter = false,
            CCommandExecutorSharedPtr reboot = CCommandExecutorSharedPtr(new CountingExecutor(1))) {
        // The verification is the real executor on the same df, not a counting double, so a
        // baseline that needs no reboot goes through to Activated and adds a second engine run.
        CCommandExecutorSharedPtr verify(
            new CVerifyCommandExecutor(false, false, &df, CCommandExecutorSharedPtr(new CountingExecutor()),
                                       QSharedPointer<NoServiceManager>::create(), true, false));
        // The empty PackageCheck leaves the deploy without a signature check, which matters only
        // to the self-update test. The reboot double is a parameter so that a test can keep hold
        // of it and read its counter afterwards.
        CInstallCommandExecutor deploy(false, false, &df, CCommandExecutorSharedPtr(new CountingExecutor(1)), reboot,
                                       CCommandExecutorSharedPtr(new CountingExecutor()), verify,
                                       CInstallCommandExecutor::PackageCheck(), rebootAfter, false);
        // Only execute() is captured, so nothing the set-up prints gets into `out`. The capture
        // must be ended before the next run, as googletest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        const int rc = deploy.execute();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    std::string out;
};

// One component marked "Yes" is enough to leave the whole deployment pending a reboot; the second
// component leaves that field at its default.
const std::vector<Component> kRebootBaseline = {{"fw-bios_2.1.zip", "BIOS", "2.1", "Firmware", "Yes"},
                                                {"sw-agent_1.4.zip", "Agent", "1.4", "Software"}};
const std::vector<Component> kPlainBaseline = {{"sw-agent_1.4.zip", "Agent", "1.4", "Software"}};

} // namespace

TEST_F(Deploy, StagedBaselineNeedingRebootEndsInstalledPendingReboot) {
    layOutStagedBaseline(kRebootBaseline);
    // Two hours of uptime give the saved boot time a known value: it must lie within 10 seconds of
    // now minus 7200 seconds.
    bootedAgo(7200);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(out, "Deploying using baseline 2026.12\nDeployment successful\nReboot required\n"
                   "For more details use kavri -status command\n"
                   "Registering Kavri service for autoVerification\n");
    const std::vector<std::string> states = {"Installing|Success", "InstalledPendingReboot|Success"};
    EXPECT_EQ(df.states, states);
    const std::vector<std::string> granular = {msgId("VerifyStagedFiles"), msgId("LaunchVrellInstall")};
    EXPECT_EQ(df.granular(), granular);
    // The verification waits for the reboot, so the deploy's own run is the only one; the plain
    // baseline below makes two.
    ASSERT_EQ(runCount(), 1) << "one deploy run";
    // The boot time saved for the verification after the reboot.
    const QDateTime saved = QDateTime::fromString(tool("LastBootUptime"), "yyyyMMddhhmmss");
    // Must stay an ASSERT: secsTo() answers 0 for an invalid date, so an empty or garbled value
    // would pass the tolerance check that follows.
    ASSERT_TRUE(saved.isValid()) << tool("LastBootUptime").toStdString();
    EXPECT_LE(std::llabs(saved.secsTo(QDateTime::currentDateTime().addSecs(-7200))), 10);
    bool ok = false;
    EXPECT_TRUE(df.inventory.getBool("RebootRequiredAfterDeploy", ok));
    EXPECT_FALSE(df.inventory.getString("DeployStartTime", ok).isEmpty());
    EXPECT_FALSE(df.inventory.getString("DeployEndTime", ok).isEmpty());
    EXPECT_FALSE(df.inventory.hasMember("FailedComponents"));
}

// With rebootAfter set, a good deployment answers the reboot executor's 0 instead of 34. The first
// run leaves InstalledPendingReboot behind, and the later runs depend on it: the same status lets
// DEPLOYREBOOT through to the reboot but stops DEPLOY with 15, and the engine count stays at 1.
TEST_F(Deploy, DeployRebootRunsTheRebootExecutorAndLaterOnlyReboots) {
    layOutStagedBaseline(kRebootBaseline);
    QSharedPointer<CountingExecutor> reboot(new CountingExecutor(0));
    EXPECT_EQ(run(true, reboot), 0);
    EXPECT_EQ(reboot->runs, 1);
    // Already deployed: DEPLOYREBOOT only reboots, DEPLOY is refused.
    EXPECT_EQ(run(true, reboot), 0);
    EXPECT_EQ(reboot->runs, 2);
    EXPECT_EQ(runCount(), 1);
    EXPECT_EQ(run(false), 15);
    EXPECT_EQ(out, "Current deploy status is InstalledPendingReboot. Deployment not allowed\n");
}

TEST_F(Deploy, NoRebootNeededVerifiesAtOnceAndActivates) {
    layOutStagedBaseline(kPlainBaseline);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(out, "Deploying using baseline 2026.12\nDeployment successful\n"
                   "For more details use kavri -status command\nVerification successful\n");
    // Repeated pushes of one state are recorded separately, so the list fixes their number as well
    // as their order: Activated is expected three times.
    const std::vector<std::string> states = {"Installing|Success", "Activating|Success", "Activated|Success",
                                             "Activated|Success", "Activated|Success"};
    EXPECT_EQ(df.states, states);
    EXPECT_EQ(tool("Verify").toStdString(), "noVerify");
    EXPECT_EQ(tool("LastBootUptime").toStdString(), "") << "no reboot check ran";
    ASSERT_EQ(runCount(), 2) << "deploy, then verify";
}

TEST_F(Deploy, EngineFailureEndsInstallFailedWithTheEngineMessage) {
    // A copy is changed, as the constant baseline is shared with other tests.
    std::vector<Component> baseline = kPlainBaseline;
    baseline[0].success = false;
    layOutStagedBaseline(baseline);
    EXPECT_EQ(run(), 103);
    EXPECT_EQ(out, "Deploying using baseline 2026.12\nDeployment Failed\n");
    const std::vector<std::string> states = {"Installing|Success", "InstallFailed|VrellDeploymentFailed"};
    EXPECT_EQ(df.states, states);
    EXPECT_TRUE(logHas("Failed Components are sw-agent_1.4.zip"));
}

// Said once: by the state update where the appliance's request changed,
// else by the deploy.
TEST_F(Deploy, AFailureStateTheApplianceDoesNotTakeIsSaid) {
    const struct {
        int answer;
        const char *said;
    } cases[] = {
        {1, "Failed to update the deploy status to InstallFailed\n"},
        {MessageId::StateChangedInServerSettings,
         "Operation request was changed unexpectedly while processing previous request\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<Component> baseline = kPlainBaseline;
        baseline[0].success = false;
        // Laid out again for each case, because the run before has already moved the request on
        // from its staged state.
        layOutStagedBaseline(baseline);
        // Only the push of InstallFailed is answered with the error. Installing still goes
        // through, so the engine runs and fails first; the push's answer then replaces 103 as the
        // exit code, and "Deployment Failed" is not printed.
        df.pushFailsAt = "InstallFailed";
        df.pushAnswer = c.answer;
        EXPECT_EQ(run(), c.answer);
        EXPECT_EQ(out, std::string("Deploying using baseline 2026.12\n") + c.said);
    }
}

TEST_F(Deploy, OlderEngineFailureUsesItsOwnMessage) {
    std::vector<Component> baseline = kPlainBaseline;
    baseline[0].success = false;
    // The second argument set to false lays out the older engine, whose failure gives 48 and its
    // own message id in place of 103 and VrellDeploymentFailed.
    layOutStagedBaseline(baseline, false);
    EXPECT_EQ(run(), 48);
    EXPECT_EQ(df.states.back(), "InstallFailed|QarnVrellDeploymentFailed");
}

TEST_F(Deploy, RunningEngineInstanceRefusesWithFifty) {
    layOutStagedBaseline(kPlainBaseline);
    engineServiceRunning();
    EXPECT_EQ(run(), 50);
    EXPECT_EQ(out, "An instance of Vrell is already running. Deployment not allowed\n");
    EXPECT_EQ(df.additionalIds(), std::vector<std::string>{msgId("VrellRunningInstanceFound")});
    // The refusal comes before the first state push, so the request is not moved to Installing or
    // InstallFailed.
    EXPECT_TRUE(df.states.empty());
    EXPECT_EQ(runCount(), 0);
}

TEST_F(Deploy, MissingFilesFailBeforeTheEngineRuns) {
    struct Case {
        const char *name;
        const char *remove;
        bool directDeploy;
        int rc;
    };
    // The missing component is tried with DirectDeploy off and on. Off, the files are checked
    // before the engine starts, giving 79; on, the deployment goes ahead and the verification
    // gives 74.
    for (const Case c :
         {Case{"component", "/sw-agent_1.4.zip", false, 79}, Case{"engine file", "/x64/zuvrest", false, 79},
          // Deployed; the verification right after still misses it.
          Case{"component, direct deploy", "/sw-agent_1.4.zip", true, 74}}) {
        SCOPED_TRACE(c.name);
        df.states.clear();
        df.set("Settings", "DirectDeploy", c.directDeploy);
        layOutStagedBaseline(kPlainBaseline);
        ::unlink(root.at(std::string("/opt/kavri/tmp/stagingdirectory") + c.remove).c_str());
        // The run count grows over the cases, so the check compares with the count before this
        // case instead of with 0.
        const int before = runCount();
        EXPECT_EQ(run(), c.rc);
        if (c.rc == 79) {
            EXPECT_EQ(df.states.back(), "InstallFailed|InstallFailedDueToMissingFiles");
            EXPECT_NE(out.find("Deployment failed due to missing Vrell files/components in the staging directory\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(runCount(), before);
        }
        // The next case starts from a fresh engine record.
        root.writeFile("/.vrell/installed.json", "{}");
    }
}

TEST_F(Deploy, GateRefusals) {
    struct Case {
        const char *status;
        const char *operationMode;
        const char *mode;
        const char *sub;
        int rc;
        const char *text;
        const char *message;
    };
    // All rows end with 15 but report differently: the first two print a reason and leave
    // MessageID empty, the last two print nothing and record a message id.
    const Case cases[] = {
        {"Activated", "Online", "onDemand", "Ignore", 15,
         "Current deploy status is Activated. Deployment not allowed\n", ""},
        {"Staged", "Offline", "onDemand", "Ignore", 15,
         "Mode is recognised as Offline, but the Environment is Online. Command will not proceed\n", ""},
        {"Staged", "Online", "autostage", "Stage", 15, "", "HigherKavriModeIsNeeded"},
        {"Staged", "Online", "autodeploy", "None", 15, "", "WaitingForUpdateManagerInstruction"},
    };
    layOutStagedBaseline(kPlainBaseline);
    for (const Case &c : cases) {
        // The std::string in the middle is needed, since two C strings cannot be joined with +.
        SCOPED_TRACE(c.status + std::string(" ") + c.mode);
        // Cleared so that an id recorded by the row before cannot pass for this row's.
        df.set("Settings", "MessageID", "");
        df.set("Settings", "RequestStatus", c.status);
        df.set("Settings", "OperationMode", c.operationMode);
        df.set("QARNKAVRI", "Mode", c.mode);
        df.set("Settings", "UpdateSubOperationAllowed", c.sub);
        EXPECT_EQ(run(), c.rc);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(setting("MessageID").toStdString(), c.message);
    }
    EXPECT_EQ(runCount(), 0);
}

TEST_F(Deploy, StagingAllowedOnlyStopsAfterTheStagingStep) {
    layOutStagedBaseline(kPlainBaseline);
    df.set("QARNKAVRI", "Mode", "autodeploy");
    df.set("Settings", "UpdateSubOperationAllowed", "Stage");
    // 34 does not show that anything was deployed: the gate lets "Stage" through where "None" was
    // refused with 15, and the command ends back at Staged without an engine run.
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(df.states.back(), "Staged|WaitingForUpdateManagerInstruction");
    EXPECT_EQ(runCount(), 0);
}

TEST_F(Deploy, SelfUpdateNeedsAGoodPackageSignature) {
    layOutStagedBaseline(kPlainBaseline);
    df.set("QARNKAVRI", "IsSelfUpdate", true);
    df.set("QARNKAVRI", "SelfUpdateStatus", "Pending");
    // The name equals the staged file's name, so that this component is taken for the tool's own
    // package.
    df.set("QARNKAVRI", "KavriCompName", "sw-agent_1.4.zip");
    // No signature check in this program: the self-update is refused.
    EXPECT_EQ(run(), 80);
    EXPECT_EQ(out, "Signature verification of components failed; Staging Failed\n");
    EXPECT_EQ(df.states.back(), "InstallFailed|CompSecurityVerficationFailed");
    // A refused self-update keeps its Pending mark.
    EXPECT_EQ(tool("SelfUpdateStatus").toStdString(), "Pending");
}
