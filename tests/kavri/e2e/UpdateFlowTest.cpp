// A baseline update through the real kavri program: the stand-in controller
// reports the update mode in which the tool runs the update itself, the
// baseline ISO comes over its virtual media, the engine stand-in installs,
// the fake host commands reboot, and verify ends the request.
#include "KavriInstall.h"
#include "FlowSupport.h"
#include "../staging/SigningFixture.h"
#include "KavriLog.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using e2eflow::kWrapKey;
using e2eflow::replaceOnce;

const std::string kStaging = "/opt/kavri/stagingdirectory";
const std::string kUrl = "https://repo.example/baselines/trova.iso";

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

using stagingtest::q;
using stagingtest::sh;

class UpdateFlow : public e2eflow::InstalledTool {
protected:
    void SetUp() override {
        InstalledTool::SetUp();
        root.mkdirs("/opt/kavri/config");
        root.writeFile("/.hostbin/esxcli/state.boottime",
                       std::to_string(QDateTime::currentDateTime().addSecs(-7200).toSecsSinceEpoch()));
        verificationTools();
        sim = e2eflow::registeredController(program, root);
    }
    // Real rpm (its database under the root), gpg and openssl; the signing
    // fixtures; the trust anchors in the tool's resource folder.
    void verificationTools() {
        root.writeFile("/home/tester/.rpmmacros", "%_dbpath " + root.at("/var/lib/rpm") + "\n");
        root.mkdirs("/var/lib/rpm");
        fx = root.at("/fx");
        const std::string script = testsupport::sourceDir() + "/tests/kavri/staging/fixtures/make-signing-fixtures.sh";
        ASSERT_EQ(sh("HOME=" + q(root.at("/home/tester")) + " bash " + q(script) + " " + q(fx) + " >/dev/null 2>&1"),
                  0);
        std::ifstream ids(fx + "/keys/ids");
        std::string trustedId, trustedRelease;
        ids >> trustedId >> trustedRelease;
        ASSERT_EQ(trustedId.size(), 8u);
        std::string upper = trustedId;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string res = root.at("/opt/kavri/resources");
        root.mkdirs("/opt/kavri/resources");
        root.writeFile("/opt/kavri/resources/KnownSigningKeys.conf", trustedId + " " + trustedRelease + "\n");
        ASSERT_EQ(sh("cp " + q(fx + "/keys/trusted.pub") + " " + q(res + "/" + upper + ".pub")), 0);
        ASSERT_EQ(sh("cp " + q(fx + "/engine/cert.pem") + " " + q(res + "/NEWZUV5.pem")), 0);
        ASSERT_EQ(sh("cp " + q(fx + "/engine/cert.pem") + " " + q(res + "/ZUV5.rsa")), 0);
        root.writeFile("/opt/kavri/.GPGimportkeys", "");
        // The fake host commands, but the real rpm.
        root.mkdirs("/e2ebin");
        for (const auto &name : testsupport::filesIn(testsupport::hostbinDir())) {
            if (name == "rpm")
                continue;
            ASSERT_EQ(::symlink((testsupport::hostbinDir() + "/" + name).c_str(), root.at("/e2ebin/" + name).c_str()),
                      0);
        }
    }
    // Starts the service, lets its first pass run and stops it.
    void runServiceOnce() {
        ASSERT_TRUE(testsupport::runFirstServicePoll(root, program)) << testsupport::kavriLogs(root, "kavriservice");
    }
    // The baseline ISO: engine stand-in with its files and signed hash, one
    // signed package; served as the image of the URL.
    void baselineIso() {
        const std::string p = "/images/tree/packages/";
        const std::string bundle = root.at(p);
        root.writeFile(p + "bp001.xml", "<bundle><version value=\"2026.12.0\"/></bundle>\n");
        root.writeFile(p + "vrell940_b1.txt", "build\n");
        root.writeFile(p + "gatherlogs.sh", "#!/bin/sh\nexit 0\n", 0755);
        for (const char *f :
             {"velora", "vrell_service_x64", "vrell_drop_table_x64", "libvelora64.so", "vrell_migration_x64"})
            root.writeFile(p + "x64/" + f, std::string("engine ") + f + "\n", 0755);
        ASSERT_TRUE(testsupport::copyFile(testsupport::binDir() + "/vrellsim", bundle + "x64/vrell_bin_x64", 0755));
        for (const char *f : {"zuvrest", "zuvrest_vosk.so", "redfish.conf"})
            root.writeFile(p + "x64/rest/" + f, std::string("rest ") + f + "\n", 0755);
        root.writeFile(p + "x64/voskdriver/driver.ko", "driver\n");
        root.writeFile(p + "zapi_en.qm", "qm\n");
        ASSERT_TRUE(testsupport::copyFile(fx + "/rpms/good.rpm", bundle + "good.rpm", 0644));
        ASSERT_TRUE(stagingtest::signEngineTree(bundle, fx + "/engine/key.pem"));
        const std::string iso = root.at("/images/trova.iso");
        ASSERT_EQ(
            sh("xorriso -as mkisofs -quiet -R -o " + q(iso) + " " + q(root.at("/images/tree")) + " >/dev/null 2>&1"),
            0);
        sim->command("redfish.svc.vmimage " + kUrl + " " + iso);
        root.writeFile("/.vrell/scenario.json",
                       std::string("{\"keyEncryptionKey\":\"") + kWrapKey +
                           "\",\"version\":\"Vrell 8.2.0\",\"components\":[{\"filename\":\"good.rpm\",\"name\":"
                           "\"Good "
                           "package\",\"version\":\"1.0\",\"type\":\"Software\",\"reboot\":\"Yes\",\"success\":true,"
                           "\"deployResult\":\"SuccessRebootRequired\"}]}");
    }
    // The tool and settings pages of an on-demand request for the baseline.
    void requestPages(const std::string &status = "Pending", const std::string &message = "None",
                      const std::string &mode = "onDemand") {
        root.mkdirs(kStaging);
        root.writeFile(kStaging + "/.kavri_staging", "");
        std::string tool = root.readFile("/opt/kavri/data/KAVRI_Zel10.json");
        replaceOnce(tool, "\"/tmp/stagingdirectory\"", "\"" + root.at(kStaging) + "\"");
        replaceOnce(tool, "\"Mode\": \"autostage\"", "\"Mode\": \"" + mode + "\"");
        tool.insert(tool.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + testsupport::flatJson(tool));
        std::string settings = root.readFile("/opt/kavri/data/KavriSettings.json");
        replaceOnce(settings, "\"RequestStatus\": \"Idle\"", "\"RequestStatus\": \"" + status + "\"");
        replaceOnce(settings, "\"MessageID\": \"None\"", "\"MessageID\": \"" + message + "\"");
        replaceOnce(settings, "\"UriBaseline\": \"None\"", "\"UriBaseline\": \"" + kUrl + "\"");
        replaceOnce(settings, "\"StageRetryCount\": 2", "\"StageRetryCount\": 0");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + testsupport::flatJson(settings));
    }
    // The controller's task queue holds a finished entry, but its expanded
    // view does not come back whole: the mode cannot be determined, so the
    // tool runs the update itself.
    void undeterminedQueue() {
        sim->command("redfish.tq.add 1 {\"State\":\"Completed\"}");
        sim->command("redfish.tq.expand cut");
    }
    testsupport::RunResult run(const std::vector<std::string> &args) {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        o.env["HOME"] = root.at("/home/tester");
        o.env["PATH"] = root.at("/e2ebin") + ":/usr/sbin:/usr/bin:/sbin:/bin";
        o.timeoutMs = 240000;
        return testsupport::runProgram(program, args, o);
    }
    std::string logs() const { return testsupport::kavriLogs(root, "kavri"); }
    std::string page(const std::string &name) {
        const auto lines = sim->command("redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/" + name);
        return lines.empty() ? std::string() : lines.front();
    }
    std::string messageId() {
        std::smatch m;
        const std::string s = page("settings/");
        return std::regex_search(s, m, std::regex("\"MessageID\"\\s*:\\s*\"([^\"]*)\"")) ? m[1].str() : std::string();
    }
    std::string requestStatus() {
        std::smatch m;
        const std::string s = page("settings/");
        return std::regex_search(s, m, std::regex("\"RequestStatus\"\\s*:\\s*\"([^\"]*)\"")) ? m[1].str()
                                                                                             : std::string();
    }

    std::string fx;
};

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
