// A baseline update through the real kavri program: the stand-in controller
// reports the update mode in which the tool runs the update itself, the
// baseline ISO comes over its virtual media, the engine stand-in installs,
// the fake host commands reboot, and verify ends the request.
#include "UpdateFlowFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <string>

namespace {

using e2eflow::contains;
using e2eflow::kStaging;
using e2eflow::UpdateFlow;

TEST_F(UpdateFlow, StageDeployRebootVerify) {
    baselineIso();
    requestPages();
    undeterminedQueue();

    const auto staged = run({"/stage"});
    EXPECT_EQ(staged.exitCode, 0) << staged.out << staged.err;
    EXPECT_TRUE(contains(logs(), "Mode of update is detected as 1.")) << logs();
    ASSERT_EQ(requestStatus(), "Staged") << staged.out << staged.err << logs();
    EXPECT_TRUE(root.exists(kStaging + "/good.rpm"));
    EXPECT_TRUE(root.exists(kStaging + "/x64/vrell_bin_x64"));
    // The baseline came over the controller's virtual media and was ejected.
    EXPECT_EQ(sim->command("redfish.svc.media 2").at(0), "0 ");
    EXPECT_TRUE(contains(logs(), "Mounting ISO successful")) << logs();

    const auto deployed = run({"/deploy"});
    EXPECT_TRUE(contains(deployed.out, "Deploying using baseline 2026.12.0\nDeployment successful\n"))
        << deployed.out << deployed.err << logs();
    // The settings saved before the engine ran are dropped once it has run:
    // the controller's namespace still answers.
    EXPECT_FALSE(root.exists("/opt/kavri/config/backup_cfg_installing.dat"));
    // The status report is written into the tool's own folder.
    const std::string report = root.at("/opt/kavri/tmp/kavri_deploy_results.txt");
    EXPECT_TRUE(contains(deployed.out, "For more details use kavri -status command or review " + report + "\n"))
        << deployed.out;
    EXPECT_TRUE(contains(testsupport::slurp(report), "InstalledPendingReboot")) << testsupport::slurp(report);
    // The service is registered for the verification after the reboot.
    EXPECT_TRUE(contains(deployed.out, "Registering Kavri service for autoVerification\n")) << deployed.out;
    EXPECT_TRUE(contains(deployed.out, "Reboot required\n")) << deployed.out;
    ASSERT_EQ(requestStatus(), "InstalledPendingReboot") << logs();

    // The host reboots.
    root.writeFile("/.hostbin/esxcli/state.boottime",
                   std::to_string(QDateTime::currentDateTime().toSecsSinceEpoch() - 5));
    const auto verified = run({"/verify"});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err << logs();
    EXPECT_TRUE(contains(verified.out, "Verification successful\n")) << verified.out;
    EXPECT_EQ(requestStatus(), "Activated");
    EXPECT_TRUE(contains(page("settings/"), "\"MessageID\":\"Success\"")) << page("settings/");
}

// Deploy-and-reboot hands the request to the reboot step, which asks the host
// to restart.
TEST_F(UpdateFlow, DeployRebootRestartsTheHost) {
    baselineIso();
    requestPages();
    undeterminedQueue();
    ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    const auto r = run({"/deployreboot"});
    EXPECT_TRUE(contains(r.out, "Deployment successful\n")) << r.out << r.err << logs();
    EXPECT_EQ(requestStatus(), "Activating");
    bool rebooted = false;
    for (const auto &call : root.fakeCalls("esxcli"))
        if (call.size() > 3 && call[1] == "system" && call[2] == "shutdown" && call[3] == "reboot")
            rebooted = true;
    EXPECT_TRUE(rebooted) << r.out << logs();
}

// A run the host or the service interrupted is repaired by the service's
// first pass after its start.
TEST_F(UpdateFlow, ServiceStartRepairsAnInterruptedRun) {
    struct Case {
        const char *status, *endStatus, *message;
    };
    for (const Case &c : {Case{"Installing", "InstallFailed", "RecoveryDeployFailed"},
                          Case{"Staging", "StageFailed", "RecoveryStageFailed"}, Case{"Staged", "Staged", "Success"}}) {
        SCOPED_TRACE(c.status);
        // The service runs in an automatic mode only.
        requestPages(c.status, "Success", "autostage");
        runServiceOnce();
        EXPECT_EQ(requestStatus(), c.endStatus) << testsupport::kavriLogs(root, "kavriservice");
        EXPECT_EQ(messageId(), c.message);
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
    }
}

// Where the controller's queue serves the server, or nothing is queued, the
// command-line stage leaves staging alone.
TEST_F(UpdateFlow, QueuedOrEmptyModesDoNotStage) {
    baselineIso();
    requestPages();
    const auto empty = run({"/stage"});
    EXPECT_TRUE(contains(empty.out, "No action needed, firmware deployment request and Zuv task queue both are empty."))
        << empty.out << logs();
    EXPECT_EQ(requestStatus(), "Pending");

    sim->command("redfish.tq.add 1 {\"State\":\"Pending\"}");
    const auto queued = run({"/stage"});
    EXPECT_TRUE(contains(logs(), "Mode of update is detected as 86.")) << logs();
    EXPECT_TRUE(contains(queued.out, "Zuv queued updates mode is enabled, staging operation is not required"))
        << queued.out << logs();
    EXPECT_EQ(requestStatus(), "Pending");
    EXPECT_EQ(sim->command("redfish.svc.media 2").at(0), "0 ");
}

} // namespace
