// The controller task-queue update through the real kavri program in a
// temporary root, against the stand-in controller's task queue and
// component repository and the fake host commands.
#include "KavriInstall.h"
#include "KavriLog.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char *kSettingsPage = "/redfish/v1/systems/1/qarnkavri/settings/";
const char *kToolPage = "/redfish/v1/systems/1/qarnkavri/";
const std::string kQueue = "/redfish/v1/UpdateService/UpdateTaskQueue/";
const std::string kRepo = "/redfish/v1/UpdateService/ComponentRepository/";

class QueuedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KAVRI_TEST_TIME_SCALE", "100", 1);
        program = testsupport::installKavri(root, false);
        root.fakeDefault("ps", "");
        root.fakeDefault("vmware", "VMware ESXi 7.0.3 build-20036589\n");
        sim = std::make_unique<testsupport::ZuvSim>(root);
        root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
        sim->command("model gen=6 sec=3");
        const pid_t service = ::fork();
        ASSERT_GE(service, 0);
        if (service == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        const bool polled = testsupport::waitForFirstPoll(root);
        ::kill(service, SIGTERM);
        ::waitpid(service, nullptr, 0);
        ASSERT_TRUE(polled) << testsupport::kavriLogs(root, "kavriservice");
        staging = root.at("/opt/kavri/tmp/stagingdirectory");
        std::string tool = flat(root.readFile("/opt/kavri/data/KAVRI_Zel10.json"));
        tool = std::regex_replace(tool, std::regex("\"/tmp/stagingdirectory\""), "\"" + staging + "\"");
        tool.insert(tool.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
        toolBody = tool;
        sim->command("redfish.svc.page " + std::string(kToolPage) + " " + tool);
        settingsBody = flat(root.readFile("/opt/kavri/data/KavriSettings_Zel10.json"));
    }
    void TearDown() override {
        sim.reset();
        ::unsetenv("KAVRI_TEST_TIME_SCALE");
    }
    static std::string flat(std::string text) {
        for (char &c : text)
            if (c == '\n')
                c = ' ';
        return text;
    }
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &input = "") {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "100";
        o.input = input;
        o.timeoutMs = 120000;
        return testsupport::runProgram(program, args, o);
    }
    std::string page(const char *path) {
        std::string out;
        for (const auto &l : sim->command(std::string("redfish.svc.pagebody ") + path))
            out += l;
        return out;
    }
    void member(std::string &body, const char *path, const std::string &name, const std::string &json) {
        const std::regex existing("\"" + name + "\":\\s*(\"[^\"]*\"|true|false|-?[0-9]+|\\{[^}]*\\})");
        body = std::regex_replace(body, existing, "\"" + name + "\": " + json);
        sim->command("redfish.svc.page " + std::string(path) + " " + body);
    }
    std::string task(const std::string &id) {
        const auto lines = sim->command("redfish.tq.get " + id);
        return lines.empty() ? std::string() : lines.front();
    }
    std::vector<std::string> patches(const std::string &id) { return sim->command("redfish.tq.patches " + id); }
    // A tool task of the queue.
    void toolTask(const std::string &id, int order, const std::string &command, const std::string &extra = "") {
        sim->command("redfish.tq.add " + id + " {\"Name\":\"" + id + "\",\"Order\":" + std::to_string(order) +
                     ",\"Command\":\"" + command + "\",\"State\":\"Pending\",\"UpdatableBy\":[\"RuntimeAgent\"]" +
                     extra + "}");
    }
    // A repository component with its file, and the zip it deploys.
    void component(const std::string &id, const std::string &file, const std::string &extra = "") {
        sim->command("redfish.tq.component " + id + " {\"Name\":\"nic\",\"Filename\":\"" + file +
                     "\",\"ComponentUri\":\"" + file + "\",\"Version\":\"1.5.0\",\"UpdatableBy\":[\"RuntimeAgent\"]" +
                     ",\"SizeBytes\":1000" + extra + "}");
        const std::string work = root.at("/.zipwork/" + id);
        root.writeFile("/.zipwork/" + id + "/b/metadata.zip", "meta");
        root.writeFile("/.zipwork/" + id + "/b/vib20/payload.vib", "vib");
        const std::string cmd = "cd '" + work + "/b' && zip -q -r ../nic_1.5.0-1OEM.zip . && cd .. && zip -q '" +
                                sim->repoDir() + "/" + file + "' nic_1.5.0-1OEM.zip";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::string logs() { return testsupport::kavriLogs(root, "kavri"); }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string program, staging, toolBody, settingsBody;
};

TEST_F(QueuedUpdate, DeployWalksTheQueueAndWritesTheOutcomes) {
    toolTask("T1", 1, "Wait", ",\"WaitTimeSeconds\":1");
    toolTask("T2", 2, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    component("C1", "nic-pkg.zip");
    // Performed by the controller: followed until it is done.
    sim->command("redfish.tq.add T3 {\"Order\":3,\"Command\":\"ApplyUpdate\",\"State\":\"Pending\","
                 "\"UpdatableBy\":[\"Bmc\"],\"Filename\":\"bmc.bin\"}");
    sim->command("redfish.tq.script T3 Pending,InProgress,Complete:Success");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_TRUE(contains(r.out, "Processing wait request, waiting for 1 number of seconds\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Downloading component nic-pkg.zip to staging directory successful\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Wait for the component bmc.bin to be updated\n")) << r.out;
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1");
    EXPECT_TRUE(contains(task("T1"), "\"ResultLog\":\"!KAVRI!\"")) << task("T1");
    EXPECT_TRUE(contains(task("T1"), "\"MessageId\":\"Success\"")) << task("T1");
    EXPECT_TRUE(contains(task("T2"), "\"State\":\"Complete\"")) << task("T2") << logs();
    ASSERT_FALSE(patches("T2").empty());
    EXPECT_EQ(patches("T2").front(), "{\"State\":\"InProgress\",\"ResultLog\":\"!KAVRI!\"}");
    EXPECT_TRUE(contains(task("T3"), "\"State\":\"Complete\"")) << task("T3");
    EXPECT_TRUE(patches("T3").empty());
    EXPECT_TRUE(contains(page(kSettingsPage), "\"MessageID\":\"ZuvQueuedUpdateCompleted\"")) << page(kSettingsPage);
    EXPECT_TRUE(contains(page(kSettingsPage), "\"InstallOrStageOccurredViaMode\":\"DeployedInOnDemandZuvQueuedMode\""))
        << page(kSettingsPage);
}

} // namespace
