// What an update flow sets, records and finishes is kept: through the real
// kavri program, the stand-in controller and the engine stand-in, every
// setting reaches the engine and the export, the inventory keeps its times,
// deploy finish clears the engine pid and finds the recovery file of its own
// provider registration, and the appliance copy catches up.
#include "KavriLog.h"
#include "KeptStateSupport.h"
#include "UpdateFlowFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace {

using e2eflow::contains;
using e2eflow::exportedValue;
using e2eflow::kInventoryPage;
using e2eflow::kSettingsPage;
using e2eflow::kToolPage;
using e2eflow::kUrl;
using e2eflow::memberAt;
using e2eflow::q;
using e2eflow::sh;

const std::string kSelfUpdateUrl = "https://repo.example/baselines/trova-2027.iso";
const char *kAppliancePage = "/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/";

// One engine run as the stand-in recorded it.
struct EngineRun {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    bool deploy() const {
        for (const std::string &l : lines)
            if (l == "DRYRUN=YES")
                return false;
        return !lines.empty();
    }
    bool hasArg(const std::string &a) const {
        for (const std::string &x : args)
            if (x == a)
                return true;
        return false;
    }
};

class KeptFlow : public e2eflow::UpdateFlow {
protected:
    // The engine scenario: the components, and a deploy that runs about
    // three seconds.
    void scenario(const std::string &components) {
        root.writeFile("/.vrell/scenario.json", std::string("{\"keyEncryptionKey\":\"") + e2eflow::kWrapKey +
                                                    "\",\"version\":\"Vrell 8.2.0\",\"components\":[" + components +
                                                    "],\"deploy\":{\"stepDelayMs\":1000,\"steps\":[{},{},{}]}}");
    }
    static std::string component(const std::string &file, const std::string &name, const std::string &version) {
        return "{\"filename\":\"" + file + "\",\"name\":\"" + name + "\",\"version\":\"" + version +
               "\",\"type\":\"Software\",\"reboot\":\"Yes\",\"success\":true,\"deployResult\":"
               "\"SuccessRebootRequired\"}";
    }
    std::vector<EngineRun> engineRuns() {
        std::vector<EngineRun> runs;
        for (int n = 1; root.exists("/.vrell/run-" + std::to_string(n) + ".json"); ++n) {
            const QJsonObject o =
                QJsonDocument::fromJson(
                    QByteArray::fromStdString(root.readFile("/.vrell/run-" + std::to_string(n) + ".json")))
                    .object();
            EngineRun r;
            for (const auto &a : o.value("args").toArray())
                r.args.push_back(a.toString().toStdString());
            for (const auto &l : o.value("lines").toArray())
                r.lines.push_back(l.toString().toStdString());
            runs.push_back(r);
        }
        return runs;
    }
    std::string pageOf(const char *path) { return e2eflow::pageBody(*sim, path); }
    std::string record(const char *className) { return e2eflow::storedRecord(root, className); }
    // The member, the same in the controller page and in the local record.
    std::string kept(const char *page, const char *className, const std::string &member) {
        const std::string onController = memberAt(pageOf(page), member);
        const std::string local = memberAt(record(className), member);
        EXPECT_EQ(onController, local) << member << "\n" << pageOf(page) << "\n" << record(className);
        return local;
    }
    long long seconds(const std::string &json) { return json == "absent" ? -1 : std::stoll(json); }
    std::vector<std::vector<std::string>> reboots() {
        std::vector<std::vector<std::string>> out;
        for (const auto &c : root.fakeCalls("esxcli"))
            if (c.size() > 3 && c[1] == "system" && c[2] == "shutdown" && c[3] == "reboot")
                out.push_back(c);
        return out;
    }
};

// IgnoreWarnings set on the command line is kept locally, so the deploy
// hands the engine "-ignore_warnings" and the export writes it.
TEST_F(KeptFlow, IgnoreWarningsReachesTheEngineAndTheExport) {
    baselineIso();
    requestPages();
    undeterminedQueue();
    const auto set = run({"-set", "ignorewarnings=true"});
    EXPECT_EQ(set.exitCode, 0) << set.out << set.err;
    EXPECT_TRUE(contains(set.out, "Set IgnoreWarnings: True\n")) << set.out;
    EXPECT_EQ(kept(kSettingsPage, "CKavriSettingsData", "IgnoreWarnings"), "true");

    ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    const auto deployed = run({"/deploy"});
    ASSERT_TRUE(contains(deployed.out, "Deployment successful\n")) << deployed.out << logs();
    int deploys = 0;
    for (const EngineRun &r : engineRuns()) {
        if (!r.deploy()) {
            EXPECT_FALSE(r.hasArg("-ignore_warnings"));
            continue;
        }
        ++deploys;
        EXPECT_TRUE(r.hasArg("-ignore_warnings"));
    }
    EXPECT_EQ(deploys, 1);

    ASSERT_EQ(run({"/exportconfig", root.at("/exports/settings.dat")}).exitCode, 0);
    EXPECT_EQ(exportedValue(root.readFile("/exports/settings.dat"), "IGNOREWARNINGS"), "true");
}

// The times stage and deploy write into the system inventory are kept by
// the steps after them.
TEST_F(KeptFlow, InventoryKeepsTheStageAndDeployTimes) {
    baselineIso();
    scenario(component("good.rpm", "Good package", "1.0"));
    requestPages();
    undeterminedQueue();
    ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    const std::string stageStart = kept(kInventoryPage, "CSystemInventory", "StageStartTime");
    EXPECT_NE(stageStart, "absent");
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "BundleVersion"), "\"2026.12.0\"");

    const auto deployed = run({"/deploy"});
    ASSERT_TRUE(contains(deployed.out, "Deployment successful\n")) << deployed.out << logs();
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "StageStartTime"), stageStart);
    EXPECT_GE(seconds(kept(kInventoryPage, "CSystemInventory", "TotalStageTimeInSecs")), 0);
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "BundleVersion"), "\"2026.12.0\"");
    const std::string deployStart = kept(kInventoryPage, "CSystemInventory", "DeployStartTime");
    const std::string deployEnd = kept(kInventoryPage, "CSystemInventory", "DeployEndTime");
    EXPECT_NE(deployStart, "absent");
    EXPECT_NE(deployEnd, "absent");
    EXPECT_GE(seconds(kept(kInventoryPage, "CSystemInventory", "TotalDeployTimeInSecs")), 2);

    root.writeFile("/.hostbin/esxcli/state.boottime",
                   std::to_string(QDateTime::currentDateTime().toSecsSinceEpoch() - 5));
    const auto verified = run({"/verify"});
    ASSERT_EQ(verified.exitCode, 0) << verified.out << logs();
    ASSERT_EQ(requestStatus(), "Activated");
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "DeployStartTime"), deployStart);
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "DeployEndTime"), deployEnd);
    EXPECT_GE(seconds(kept(kInventoryPage, "CSystemInventory", "TotalDeployTimeInSecs")), 2);
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "StageStartTime"), stageStart);
}

// A deploy finish whose import left the engine pid clears it on the
// controller and in the local store.
TEST_F(KeptFlow, DeployFinishClearsTheEnginePid) {
    // What the installation of the tool's package leaves behind.
    root.writeFile("/usr/local/kavri/kavri_recovery.dat", "");
    root.writeFile("/usr/local/kavri/kavri_cfg_bkp.dat",
                   "[<ISSELFUPDATE>]\ntrue\n[<QARNVRELLPID>]\n4194000\n[<REQUESTSTATUS>]\nInstalling\n");
    const auto finished = run({"/deployfinish", "kavrireturncode=1"});
    EXPECT_TRUE(contains(logs(), "Vrell process finished")) << finished.out << logs();
    EXPECT_EQ(kept(kToolPage, "CKavriData", "QARNVRELLPID"), "0");
    EXPECT_EQ(kept(kToolPage, "CKavriData", "IsSelfUpdate"), "false");
}

// Deploy finish registers the provider, which writes the recovery file that
// the finish then removes: the post-install initialisation succeeds without
// a file an installation left.
TEST_F(KeptFlow, DeployFinishFindsTheRecoveryFileOfItsRegistration) {
    ASSERT_FALSE(root.exists("/usr/local/kavri/kavri_recovery.dat"));
    const auto finished = run({"/deployfinish"});
    EXPECT_EQ(finished.exitCode, 0) << finished.out << finished.err << logs();
    const std::string log = logs();
    EXPECT_TRUE(
        testsupport::logHolds(log, "Recovery file " + root.at("/usr/local/kavri/kavri_recovery.dat") + " is created"))
        << log;
    EXPECT_TRUE(contains(log, "Recovery file successfully deleted after initialisation")) << log;
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_recovery.dat"));
}

// A value of the installation's backup that SET refuses keeps its setting;
// the rest is taken and the initialisation completes, so that the next
// command does not find it pending again.
TEST_F(KeptFlow, DeployFinishTakesABackupWithARefusedValue) {
    requestPages();
    root.writeFile("/usr/local/kavri/kavri_recovery.dat", "");
    root.writeFile("/usr/local/kavri/kavri_cfg_bkp.dat", "[<STAGINGDIRECTORY>]\n/\n[<POLLINGINTERVALINMINUTES>]\n30\n");
    const auto finished = run({"/deployfinish"});
    EXPECT_TRUE(contains(logs(), "Failed to set StagingDirectory: ")) << finished.out << logs();
    EXPECT_TRUE(contains(logs(), "Recovery file successfully deleted after initialisation")) << logs();
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_recovery.dat"));
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_cfg_bkp.dat"));
    EXPECT_EQ(kept(kToolPage, "CKavriData", "PollingIntervalInMinutes"), "30");
    EXPECT_NE(kept(kToolPage, "CKavriData", "StagingDirectory"), "\"/\"");
    // Nothing is left pending for the next command.
    const auto status = run({"-status"});
    EXPECT_FALSE(contains(status.out, "initialization is in progress")) << status.out;
}

// The appliance page cannot be read on the first runs; once the appliance
// has written it, the next run brings the local copy in step, and the status
// report shows the appliance's values.
TEST_F(KeptFlow, ApplianceCopyCatchesUpAfterAFailedFirstRead) {
    sim->command(std::string("redfish.svc.unpage ") + kAppliancePage);
    ASSERT_EQ(run({"-status"}).exitCode, 0);
    ASSERT_EQ(memberAt(record("COrvoData"), "isWriteSynced"), "false") << record("COrvoData");
    sim->command(std::string("redfish.svc.page ") + kAppliancePage +
                 " {\"ApplianceUri\":\"https://orvanta.example/um\",\"BaselineUri\":\"null\","
                 "\"InstallType\":\"FirmwareOnly\",\"EnableZuvQueuedUpdates\":false,\"InstallState\":{\"State\":"
                 "\"Pending\",\"MessageID\":\"\",\"InstallOrStageOccurredViaMode\":\"\",\"InstalledStateTimestamp\":"
                 "\"\",\"AdditionalMessageIDs\":[]}}");
    const auto status = run({"-status"});
    EXPECT_EQ(memberAt(record("COrvoData"), "ApplianceUri"), "\"https://orvanta.example/um\"") << record("COrvoData");
    EXPECT_EQ(memberAt(record("COrvoData"), "InstallType"), "\"FirmwareOnly\"");
    EXPECT_EQ(memberAt(record("COrvoData"), "isWriteSynced"), "true");
    EXPECT_FALSE(contains(logs(), "Unable to write Orvo NS")) << logs();
    EXPECT_TRUE(contains(status.out, "Update Manager URL......................: https://orvanta.example/um"))
        << status.out;
    EXPECT_TRUE(contains(status.out, "Deploy Type.............................: FirmwareOnly")) << status.out;
}

// The whole flow: every setting is set; the baseline is staged, deployed,
// activated by a reboot and verified; a second baseline carries the tool's
// own component, whose deploy hands over to the new installation, which
// exports the settings for itself and finishes with DEPLOYFINISH. Every
// setting, time and state is then right on the controller, in the local
// store and in the export.
TEST_F(KeptFlow, WholeFlowKeepsEverySettingTimeAndState) {
    baselineIso();
    scenario(component("good.rpm", "Good package", "1.0"));
    requestPages("Idle");
    const std::string staging = root.at("/opt/kavri/tmp/kept-staging");
    struct Setting {
        std::string key, value;
        bool tool;
        std::string member, stored, exported;
    };
    const std::vector<Setting> settings = {
        {"POLLINGINTERVALINMINUTES", "30", true, "PollingIntervalInMinutes", "30", "30"},
        {"STAGINGDIRECTORY", staging, true, "StagingDirectory", "\"" + staging + "\"", staging},
        {"FORCE", "DOWNGRADE", false, "InstallationOptions.Downgrade", "true", "DOWNGRADE"},
        {"IGNOREWARNINGS", "true", false, "IgnoreWarnings", "true", "true"},
        {"OPTIONALCOMPONENTS", "SNMP", false, "OptionalComponents.SNMP", "true", "SNMP"},
        // (A stage puts back the default reboot options unless the action
        // is "IfNeeded" or "No".)
        {"ACTION", "IfNeeded", false, "RebootOptions.Action", "\"IfNeeded\"", "IfNeeded"},
        {"REBOOTMESSAGE", "Kept-reboot", false, "RebootOptions.RebootMessage", "\"Kept-reboot\"", "Kept-reboot"},
        {"REBOOTDELAY", "120", false, "RebootOptions.DelaySeconds", "120", "120"},
        {"BASELINEURI", kUrl, false, "UriBaseline", "\"" + kUrl + "\"", "absent"},
        {"SAVELOGS", "true", false, "SaveLogs", "true", "true"},
        {"STAGERETRYCOUNT", "1", false, "StageRetryCount", "1", "1"},
        {"TPMBYPASSFLAG", "false", false, "TpmByPassFlag", "false", "false"},
        {"REBOOTALLOWED", "true", false, "RebootAllowed", "true", "true"},
        {"ENABLEZUVQUEUEDUPDATES", "false", false, "EnableZuvQueuedUpdates", "false", "false"},
        {"MODE", "ondemand", true, "Mode", "\"onDemand\"", "onDemand"},
    };
    std::vector<std::string> args{"-set"};
    for (const Setting &s : settings)
        args.push_back(s.key + "=" + s.value);
    const auto set = run(args);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err << logs();
    ASSERT_EQ(requestStatus(), "Pending") << set.out << logs();
    // (The baseline is set while the controller's queue is empty.)
    undeterminedQueue();
    const auto expectSettings = [&](const std::string &when) {
        for (const Setting &s : settings) {
            if (s.key == "BASELINEURI")
                continue;
            EXPECT_EQ(kept(s.tool ? kToolPage : kSettingsPage, s.tool ? "CKavriData" : "CKavriSettingsData", s.member),
                      s.stored)
                << when << ": " << s.key;
        }
    };
    expectSettings("set");

    // Stage, deploy, activate, reboot, verify.
    const auto staged = run({"/stage"});
    ASSERT_EQ(staged.exitCode, 0) << staged.out << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/kept-staging/good.rpm"));
    const auto deployed = run({"/deploy"});
    ASSERT_TRUE(contains(deployed.out, "Deployment successful\n")) << deployed.out << logs();
    ASSERT_EQ(requestStatus(), "InstalledPendingReboot") << logs();
    const auto activated = run({"-activate"}, "yes\n");
    ASSERT_EQ(requestStatus(), "Activating") << activated.out << logs();
    ASSERT_EQ(reboots().size(), 1u) << activated.out;
    EXPECT_EQ(reboots().front(),
              (std::vector<std::string>{"esxcli", "system", "shutdown", "reboot", "-d", "10", "-r", "Kept-reboot"}));
    root.writeFile("/.hostbin/esxcli/state.boottime",
                   std::to_string(QDateTime::currentDateTime().toSecsSinceEpoch() - 5));
    const auto verified = run({"/verify"});
    ASSERT_EQ(verified.exitCode, 0) << verified.out << logs();
    ASSERT_EQ(requestStatus(), "Activated");
    EXPECT_GE(seconds(kept(kInventoryPage, "CSystemInventory", "TotalDeployTimeInSecs")), 2);

    // The second baseline carries the tool's own component, whose signature
    // the deploy checks against the keys the host's package tool knows.
    ASSERT_EQ(sh("HOME=" + q(root.at("/home/tester")) + " /usr/bin/rpm --import " + q(fx + "/keys/trusted.pub")), 0);
    baselineIsoOf("2027.01.0", {"good.rpm", "kavri-7.0.rpm"}, kSelfUpdateUrl, "/images/trova-2027.iso");
    scenario(component("good.rpm", "Good package", "1.0") + "," +
             component("kavri-7.0.rpm", "Kavri update tool", "7.0"));
    sim->command("redfish.tq.clear");
    ASSERT_EQ(run({"-set", "baselineuri=" + kSelfUpdateUrl}).exitCode, 0) << logs();
    ASSERT_EQ(requestStatus(), "Pending");
    undeterminedQueue();
    const auto selfStaged = run({"/stage"});
    ASSERT_EQ(selfStaged.exitCode, 0) << selfStaged.out << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    EXPECT_EQ(kept(kToolPage, "CKavriData", "IsSelfUpdate"), "true");
    EXPECT_EQ(kept(kToolPage, "CKavriData", "KavriCompName"), "\"kavri-7.0.rpm\"");
    const auto handedOver = run({"/deploy"});
    EXPECT_TRUE(contains(handedOver.out, "Kavri will now exit for self-update")) << handedOver.out << logs();
    EXPECT_EQ(kept(kToolPage, "CKavriData", "SelfUpdateStatus"), "\"InProgress\"");

    // The installation of the new package saves the settings for itself,
    // then finishes.
    root.mkdirs("/usr/local/kavri");
    ASSERT_EQ(run({"/exportconfig", root.at("/usr/local/kavri/kavri_cfg_bkp.dat")}).exitCode, 0);
    const auto finished = run({"/deployfinish", "kavrireturncode=1"});
    // A completed self-update ends with 1; the deployment went on.
    EXPECT_EQ(finished.exitCode, 1) << finished.out << finished.err << logs();
    EXPECT_TRUE(contains(logs(), "Recovery file successfully deleted after initialisation")) << logs();
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_recovery.dat"));
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_cfg_bkp.dat"));
    // The deployment went on with the new tool and, reboots being allowed,
    // activated; the host comes back and the verify ends the request.
    EXPECT_EQ(requestStatus(), "Activating") << finished.out << logs();
    EXPECT_EQ(reboots().size(), 2u) << finished.out;
    root.writeFile("/.hostbin/esxcli/state.boottime",
                   std::to_string(QDateTime::currentDateTime().toSecsSinceEpoch() - 2));
    const auto verifiedAgain = run({"/verify"});
    EXPECT_EQ(verifiedAgain.exitCode, 0) << verifiedAgain.out << logs();

    // Every setting, on the controller, in the local store and in the export.
    expectSettings("finished");
    ASSERT_EQ(run({"/exportconfig", root.at("/exports/final.dat")}).exitCode, 0);
    const std::string exported = root.readFile("/exports/final.dat");
    for (const Setting &s : settings)
        EXPECT_EQ(exportedValue(exported, s.key), s.exported) << s.key << "\n" << exported;
    // The engine was handed the settings it reads.
    int deploys = 0;
    for (const EngineRun &r : engineRuns())
        if (r.deploy()) {
            ++deploys;
            EXPECT_TRUE(r.hasArg("-ignore_warnings"));
        }
    EXPECT_EQ(deploys, 2);

    // The times of the last stage and deploy.
    EXPECT_EQ(kept(kInventoryPage, "CSystemInventory", "BundleVersion"), "\"2027.01.0\"");
    for (const char *member : {"StageStartTime", "StageEndTime", "DeployStartTime", "DeployEndTime"})
        EXPECT_NE(kept(kInventoryPage, "CSystemInventory", member), "absent") << member;
    EXPECT_GE(seconds(kept(kInventoryPage, "CSystemInventory", "TotalStageTimeInSecs")), 0);
    EXPECT_GE(seconds(kept(kInventoryPage, "CSystemInventory", "TotalDeployTimeInSecs")), 2);

    // The states.
    EXPECT_EQ(kept(kSettingsPage, "CKavriSettingsData", "RequestStatus"), "\"Activated\"");
    EXPECT_EQ(kept(kSettingsPage, "CKavriSettingsData", "MessageID"), "\"Success\"");
    EXPECT_EQ(kept(kToolPage, "CKavriData", "IsSelfUpdate"), "false");
    EXPECT_EQ(kept(kToolPage, "CKavriData", "SelfUpdateStatus"), "\"Completed\"");
    EXPECT_EQ(kept(kToolPage, "CKavriData", "QARNVRELLPID"), "0");
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/kept-staging/kavri-7.0.rpm"));
}

} // namespace
