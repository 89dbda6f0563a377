// The real kavri program verifies a deployment after the host rebooted: a
// staged baseline laid out as files, the request InstalledPendingReboot on
// the stand-in controller, the boot time moved by the fake host commands.
#include "FlowSupport.h"
#include "KavriLog.h"
#include "RunProgram.h"
#include "KavriInstall.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using e2eflow::kWrapKey;
using e2eflow::replaceOnce;

// The tool's own default staging folder.
const std::string kStaging = "/opt/kavri/tmp/stagingdirectory";

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class VerifyFlow : public e2eflow::InstalledTool {
protected:
    void SetUp() override {
        InstalledTool::SetUp();
        deployBoot = QDateTime::currentDateTime().addSecs(-7200);

        sim = e2eflow::registeredController(program, root);
    }
    // The baseline as the stage step leaves it: engine stand-in, its support
    // files and build file, the component; the engine has installed it.
    void layOutStagedBaseline() {
        root.mkdirs(kStaging + "/x64");
        ASSERT_TRUE(
            testsupport::copyFile(testsupport::binDir() + "/vrellsim", root.at(kStaging + "/x64/vrell_bin_x64"), 0755));
        for (const char *f : {"velora", "libvelora64.so", "vrell_service_x64", "gatherlogs.sh", "zuvrest",
                              "zuvrest_vosk.so", "redfish.conf"})
            root.writeFile(kStaging + "/x64/" + f, "engine file\n");
        root.writeFile(kStaging + "/vrell812_build.txt", "build\n");
        root.writeFile(kStaging + "/fw-bios_2.1.zip", "package\n");
        root.writeFile("/.vrell/scenario.json",
                       std::string("{\"keyEncryptionKey\":\"") + kWrapKey +
                           "\",\"components\":[{\"filename\":\"fw-bios_2.1.zip\",\"name\":\"BIOS\",\"version\":\"2.1\","
                           "\"type\":\"Firmware\",\"reboot\":\"Yes\"}]}");
        root.writeFile("/.vrell/installed.json", "{\"fw-bios_2.1.zip\":\"2.1\"}");
    }
    // The tool, settings and inventory pages after a deploy that waits for
    // the reboot.
    void deployedPages() {
        std::string tool = root.readFile("/opt/kavri/data/KAVRI_Zel10.json");
        replaceOnce(tool, "\"/tmp/stagingdirectory\"", "\"" + root.at(kStaging) + "\"");
        replaceOnce(tool, "\"Mode\": \"autostage\"", "\"Mode\": \"onDemand\"");
        replaceOnce(tool, "\"LastBootUptime\": \"None\"",
                    "\"LastBootUptime\": \"" + deployBoot.toString("yyyyMMddhhmmss").toStdString() + "\"");
        tool.insert(tool.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + testsupport::flatJson(tool));
        std::string settings = root.readFile("/opt/kavri/data/KavriSettings.json");
        replaceOnce(settings, "\"RequestStatus\": \"Idle\"", "\"RequestStatus\": \"InstalledPendingReboot\"");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + testsupport::flatJson(settings));
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/systeminventory/ "
                     "{\"NodeStatus\":\"SuccessRebootRequired\",\"ComponentInventory\":[{\"ComponentFileName\":"
                     "\"fw-bios_2.1.zip\",\"ComponentName\":\"BIOS\",\"VersionInBaseline\":\"2.1\","
                     "\"InstalledVersion\":\"2.1\",\"DeploymentResult\":\"SuccessRebootRequired\"}]}");
    }
    // The host booted `offset` seconds after the deployment's boot time.
    void bootedAt(qint64 offset) {
        root.writeFile("/.hostbin/esxcli/state.boottime", std::to_string(deployBoot.toSecsSinceEpoch() + offset));
    }
    testsupport::RunResult run(const std::vector<std::string> &args) {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        o.timeoutMs = 120000;
        return testsupport::runProgram(program, args, o);
    }
    std::string logs() const { return testsupport::kavriLogs(root, "kavri"); }
    // A page of the tool's namespace as the stand-in holds it now.
    std::string page(const std::string &name) {
        const auto lines = sim->command("redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/" + name);
        return lines.empty() ? std::string() : lines.front();
    }
    std::string writesTo(const std::string &path) {
        std::string out;
        for (const auto &l : sim->command("redfish.log"))
            if (contains(l, path) && (contains(l, " PATCH ") || contains(l, " PUT ")))
                out += l + "\n";
        return out;
    }

    QDateTime deployBoot;
};

TEST_F(VerifyFlow, AfterTheRebootTheRequestIsActivated) {
    layOutStagedBaseline();
    deployedPages();
    bootedAt(600);
    const auto r = run({"/verify"});
    // The command's 34 ("Success") is the program's success.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_TRUE(contains(r.out, "Verification successful\n")) << r.out;
    const std::string log = logs();
    EXPECT_TRUE(contains(log, "Current boot uptime is more than last boot uptime; Reboot detected")) << log;
    const std::string settings = page("settings/");
    EXPECT_TRUE(contains(settings, "\"RequestStatus\":\"Activated\"")) << settings;
    EXPECT_TRUE(contains(settings, "\"MessageID\":\"Success\"")) << settings;
    EXPECT_TRUE(contains(page(""), "\"Verify\":\"noVerify\"")) << page("");
    // The component's result is rewritten as activated on the controller.
    const std::string inventory = page("systeminventory/");
    EXPECT_TRUE(contains(inventory, "\"DeploymentResult\":\"Success\"")) << inventory;
}

// The engine finds the deployed component not installed: the command says
// so, with the engine's verdict, and fails; the request is ActivateFailed.
TEST_F(VerifyFlow, TheEnginesFailingVerdictIsSaid) {
    layOutStagedBaseline();
    deployedPages();
    ASSERT_EQ(::unlink(root.at("/.vrell/installed.json").c_str()), 0);
    bootedAt(600);
    const auto r = run({"/verify"});
    EXPECT_EQ(r.out, "Verification failed: Vrell reported fw-bios_2.1.zip not installed\n") << r.err << logs();
    EXPECT_EQ(r.exitCode, 1);
    const std::string settings = page("settings/");
    EXPECT_TRUE(contains(settings, "\"RequestStatus\":\"ActivateFailed\"")) << settings;
    EXPECT_TRUE(contains(settings, "\"MessageID\":\"ActivationFailed\"")) << settings;
}

TEST_F(VerifyFlow, WithoutARebootNothingIsVerified) {
    layOutStagedBaseline();
    deployedPages();
    bootedAt(2);
    const auto r = run({"/verify"});
    EXPECT_EQ(r.out, "Requires reboot to activate some of the components. Use -activate command to reboot\n")
        << r.err << logs();
    // Nothing was verified: the command fails.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(logs(), "Server Reboot didn't happen so not verifying"));
}

// A request already Activated, with no deploy since and no service to end:
// nothing is left to verify, and the command says so.
TEST_F(VerifyFlow, AnActivatedRequestHasNothingLeftToVerify) {
    layOutStagedBaseline();
    deployedPages();
    std::string settings = root.readFile("/opt/kavri/data/KavriSettings.json");
    replaceOnce(settings, "\"RequestStatus\": \"Idle\"", "\"RequestStatus\": \"Activated\"");
    sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + testsupport::flatJson(settings));
    bootedAt(600);
    const auto r = run({"/verify"});
    EXPECT_EQ(r.out, "Current deploy status is Activated. Nothing is left to verify\n") << r.err << logs();
    EXPECT_EQ(r.exitCode, 0);
    std::string after = page("settings/");
    after.erase(std::remove(after.begin(), after.end(), ' '), after.end());
    EXPECT_TRUE(contains(after, "\"RequestStatus\":\"Activated\"")) << after;
}

TEST_F(VerifyFlow, BootTimeEarlierThanTheDeployFailsTheDetection) {
    layOutStagedBaseline();
    deployedPages();
    bootedAt(-600);
    const auto r = run({"/verify"});
    EXPECT_EQ(r.out, "Requires reboot to activate some of the components. Use -activate command to reboot\n")
        << r.err << logs();
    const std::string settings = page("settings/");
    EXPECT_TRUE(contains(settings, "\"MessageID\":\"RebootDetectionFailed\"")) << settings;
    EXPECT_TRUE(contains(settings, "\"RequestStatus\":\"InstalledPendingReboot\"")) << settings;
}

} // namespace
