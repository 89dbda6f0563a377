// The controller task-queue update through the real kavri program in a
// temporary root, against the stand-in controller's task queue and
// component repository and the fake host commands.
#include "CaseName.h"
#include "FlowSupport.h"
#include "KavriInstall.h"
#include "KavriLog.h"
#include "PageMember.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <memory>
#include <regex>
#include <utility>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string flat(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
    return text;
}

const char *kSettingsPage = "/redfish/v1/systems/1/qarnkavri/settings/";
const char *kToolPage = "/redfish/v1/systems/1/qarnkavri/";
const std::string kQueue = "/redfish/v1/UpdateService/UpdateTaskQueue/";
const std::string kRepo = "/redfish/v1/UpdateService/ComponentRepository/";

class QueuedUpdate : public ::testing::Test {
public:
    void SetUp() override {
        program = testsupport::installKavri(root, false);
        testsupport::KavriPages pages;
        ASSERT_TRUE(e2eflow::registeredHost(root, program, sim, pages));
        staging = pages.staging;
        toolBody = pages.tool;
        settingsBody = pages.settings;
    }
    void TearDown() override { sim.reset(); }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &input = "",
                               const std::map<std::string, std::string> &env = {}) {
        return runVia(program, args, input, env);
    }
    // The same run started by a shell that waits for it (not replaced by it).
    testsupport::RunResult runThroughShell(const std::vector<std::string> &args) {
        std::vector<std::string> words = {"-c", "\"$0\" \"$@\"; exit $?", program};
        words.insert(words.end(), args.begin(), args.end());
        return runVia("/bin/sh", words, "", {});
    }
    testsupport::RunResult runVia(const std::string &launcher, const std::vector<std::string> &args,
                                  const std::string &input, const std::map<std::string, std::string> &env) {
        testsupport::RunOptions o;
        o.env = env;
        o.env["KAVRI_TEST_TIME_SCALE"] = scale;
        o.input = input;
        o.timeoutMs = 120000;
        const auto start = std::chrono::steady_clock::now();
        auto r = testsupport::runProgram(launcher, args, o);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }
    // GETs the stand-in answered for a task or a component.
    unsigned reads(const std::string &id) {
        const auto lines = sim->command("redfish.tq.reads " + id);
        return lines.empty() ? 0u : unsigned(std::stoul(lines.front()));
    }
    std::string page(const char *path) {
        std::string out;
        for (const auto &l : sim->command(std::string("redfish.svc.pagebody ") + path))
            out += l;
        return out;
    }
    void member(std::string &body, const char *path, const std::string &name, const std::string &json) {
        body = testsupport::withMember(body, name, json);
        sim->command("redfish.svc.page " + std::string(path) + " " + body);
    }
    // Sets one member of a provider page as the stand-in holds it now.
    void edit(const char *path, const std::string &name, const std::string &json) {
        sim->command("redfish.svc.page " + std::string(path) + " " + testsupport::withMember(page(path), name, json));
    }
    // An update request of the appliance in state `state`: the requestor
    // becomes "Orvanta" and the request state is taken over.
    void appliance(const std::string &state) {
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/ "
                     "{\"InstallState\":{\"State\":\"" +
                     state +
                     "\",\"MessageID\":\"\"},\"EnableZuvQueuedUpdates\":true,\"BaselineUri\":\"None\","
                     "\"InstallType\":\"FirmwareAndSoftware\",\"ApplianceUri\":\"\"}");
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
    // A task the controller or the firmware performs.
    void controllerTask(const std::string &taskId, int order, const std::string &json) {
        sim->command("redfish.tq.add " + taskId + " {\"Order\":" + std::to_string(order) + "," + json + "}");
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
    // The logs without blanks and line breaks, so that lines the logger
    // wrapped match a text passed through flat().
    std::string flatLogs() { return flat(logs()); }
    std::vector<std::string> shutdowns() {
        std::vector<std::string> out;
        for (const auto &c : root.fakeCalls("esxcli"))
            if (c.size() > 3 && c[1] == "system" && c[2] == "shutdown")
                out.push_back(c[3]);
        return out;
    }
    bool installed() {
        for (const auto &c : root.fakeCalls("esxcli"))
            if (c.size() > 2 && c[1] == "software")
                return true;
        return false;
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string program, staging, toolBody, settingsBody;
    std::string scale = "100"; // of the runs' clock
    double seconds = 0;        // real time the last run took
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
    const std::string takeOver = patches("T2").front();
    EXPECT_TRUE(contains(takeOver, "\"State\":\"InProgress\"") && contains(takeOver, "\"ResultLog\":\"!KAVRI!\"") &&
                !contains(takeOver, "Result\""))
        << takeOver;
    EXPECT_TRUE(contains(task("T3"), "\"State\":\"Complete\"")) << task("T3");
    EXPECT_TRUE(patches("T3").empty());
    EXPECT_EQ(kavritest::pageMember(page(kSettingsPage), "MessageID"), "ZuvQueuedUpdateCompleted")
        << page(kSettingsPage);
    EXPECT_TRUE(contains(page(kSettingsPage), "\"InstallOrStageOccurredViaMode\":\"DeployedInOnDemandZuvQueuedMode\""))
        << page(kSettingsPage);
}

// A staging folder stored as the host names it is the root's under a test
// root: the queue's download goes there, and the machine's /opt gains nothing.
TEST_F(QueuedUpdate, HostNamedStagingFolderIsTheRootsOwn) {
    const std::string host = "/opt/kavri/tmp/stagingdirectory";
    struct stat st {};
    const bool machineHad = ::lstat("/opt/kavri", &st) == 0;
    edit(kToolPage, "StagingDirectory", "\"" + host + "\"");
    toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    component("C1", "nic-pkg.zip");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_TRUE(contains(r.out, "Downloading component nic-pkg.zip to staging directory successful\n")) << r.out;
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1") << logs();
    EXPECT_TRUE(root.exists(host)) << logs();
    EXPECT_EQ(::lstat("/opt/kavri", &st) == 0, machineHad) << "the machine's /opt/kavri";
}

// The walk decides on the staging folder where it uses it: a plain folder
// takes the download; a value accepted through a link that then leads to a
// system folder, and a refused folder the controller names, fail the walk
// with the reason before any task is taken, and nothing lands there.
TEST_F(QueuedUpdate, WalkDecidesOnTheStagingFolderAtUse) {
    const auto bait = [&](const std::string &folder) {
        root.writeFile(folder + "/.kavri_staging", "");
        root.writeFile(folder + "/bait.zip", "bait");
    };
    const auto onlyBait = [&](const std::string &folder) {
        return !root.exists(folder + "/nic-pkg.zip") && root.readFile(folder + "/bait.zip") == "bait";
    };
    component("C1", "nic-pkg.zip");
    // Plain.
    toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1");
    EXPECT_TRUE(contains(r.out, "Downloading component nic-pkg.zip to staging directory successful\n")) << r.out;
    // Accepted through a link, which then leads to /etc.
    root.mkdirs("/opt/kavri/tmp/ok");
    root.mkdirs("/var/tmp");
    ASSERT_EQ(::symlink("../../opt/kavri/tmp/ok", root.at("/var/tmp/lnk").c_str()), 0);
    const std::string linked = root.at("/var/tmp/lnk/stage");
    r = run({"-set", "stagingdirectory=" + linked});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    ASSERT_EQ(::unlink(root.at("/var/tmp/lnk").c_str()), 0);
    ASSERT_EQ(::symlink("../../etc", root.at("/var/tmp/lnk").c_str()), 0);
    bait("/etc/stage");
    toolTask("T2", 2, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Staging directory " + linked +
                                    " is refused as inside a system folder once its links are followed\n"))
        << r.out;
    EXPECT_TRUE(contains(task("T2"), "\"State\":\"Pending\"")) << task("T2");
    EXPECT_TRUE(onlyBait("/etc/stage")) << logs();
    // Named by the controller.
    bait("/etc/stg");
    edit(kToolPage, "StagingDirectory", "\"" + root.at("/etc/stg") + "\"");
    r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Staging directory " + root.at("/etc/stg") + " is refused as inside a system folder\n"))
        << r.out;
    EXPECT_TRUE(contains(task("T2"), "\"State\":\"Pending\"")) << task("T2");
    EXPECT_TRUE(onlyBait("/etc/stg")) << logs();
}

// Each component's configuration file is written where its name says: a
// plain name in the staging folder, an absolute name at that path; a name
// into a folder that an earlier task made in the staging folder (below the
// tool's temporary folder) lands there too.
TEST_F(QueuedUpdate, ComponentConfigurationIsWrittenWhereItIsNamedAndNotLogged) {
    const auto configuration = [](const std::string &name, const std::string &content) {
        return ",\"Configuration\":\"{\\\"Type\\\":\\\"File\\\",\\\"FileName\\\":\\\"" + name +
               "\\\",\\\"Content\\\":\\\"" + content + "\\\"}\"";
    };
    toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    component("C1", "nic-pkg.zip", configuration("nic.cfg", "key=s3cr3t"));
    toolTask("T2", 2, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C2\",\"Filename\":\"nic2-pkg.zip\"");
    component("C2", "nic2-pkg.zip", configuration("/etc/nic/nic.cfg", "port=2"));
    toolTask("T3", 3, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C3\",\"Filename\":\"nic3-pkg.zip\"");
    component("C3", "nic3-pkg.zip", configuration("conf/first.cfg", "first"));
    toolTask("T4", 4, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C4\",\"Filename\":\"nic4-pkg.zip\"");
    component("C4", "nic4-pkg.zip", configuration("conf/second.cfg", "second"));
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char *id : {"T1", "T2", "T3", "T4"})
        EXPECT_TRUE(contains(task(id), "\"State\":\"Complete\"")) << task(id);
    EXPECT_EQ(testsupport::slurp(staging + "/conf/first.cfg"), "first") << logs();
    EXPECT_EQ(testsupport::slurp(staging + "/conf/second.cfg"), "second") << logs();
    EXPECT_FALSE(contains(logs(), "Component Configuration file generation failed.")) << logs();
    const std::string file = staging + "/nic.cfg";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::slurp(file), "key=s3cr3t");
    EXPECT_EQ(root.readFile("/etc/nic/nic.cfg"), "port=2") << logs();
    EXPECT_FALSE(contains(logs(), "s3cr3t")) << logs();
    EXPECT_FALSE(contains(r.out, "s3cr3t"));
}

// Without local engine settings a component's parameters reach the package
// tool as given, each one word; a configuration file named inside the tool's
// own folders is not written, and the installation goes on.
TEST_F(QueuedUpdate, ComponentParametersPassAndTheToolIsNeverRewritten) {
    toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    component("C1", "nic-pkg.zip", ",\"ExecutionParameters\":\"--no-sig-check --level=3\"");
    toolTask("T2", 2, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C2\",\"Filename\":\"nic2-pkg.zip\"");
    component("C2", "nic2-pkg.zip",
              ",\"Configuration\":\"{\\\"Type\\\":\\\"File\\\",\\\"FileName\\\":\\\"/opt/kavri/bin/kavri\\\","
              "\\\"Content\\\":\\\"replaced\\\"}\"");
    ASSERT_FALSE(root.exists("/opt/kavri/vital/engine.conf"));
    const std::string before = root.readFile("/opt/kavri/bin/kavri");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1");
    EXPECT_TRUE(contains(task("T2"), "\"State\":\"Complete\"")) << task("T2");
    std::vector<std::vector<std::string>> applies;
    for (const auto &c : root.fakeCalls("esxcli"))
        if (c.size() > 3 && c[1] == "software" && c[3] == "apply")
            applies.push_back(c);
    ASSERT_EQ(applies.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(applies[0].begin() + 1, applies[0].begin() + 6),
              (std::vector<std::string>{"software", "component", "apply", "--no-sig-check", "--level=3"}));
    EXPECT_EQ(applies[1][4], "-d");
    EXPECT_TRUE(root.readFile("/opt/kavri/bin/kavri") == before) << "the program was rewritten";
    EXPECT_TRUE(contains(flatLogs(), flat("Component configuration file /opt/kavri/bin/kavri lies in the tool's own "
                                          "folders; not written")))
        << logs();
    EXPECT_TRUE(contains(logs(), "Component Configuration file generation failed.")) << logs();
}

TEST_F(QueuedUpdate, ResumedSelfUpdateIsCompletedAndTheFlagCleared) {
    member(toolBody, kToolPage, "IsSelfUpdate", "true");
    controllerTask("T1", 1,
                   "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\",\"UpdatableBy\":[\"RuntimeAgent\"],"
                   "\"ResultLog\":\"!KAVRI!\",\"Filename\":\"kavri-pkg.zip\"");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1");
    EXPECT_TRUE(contains(task("T1"), "\"MessageId\":\"Success\"")) << task("T1");
    EXPECT_TRUE(contains(page(kToolPage), "\"IsSelfUpdate\":false")) << page(kToolPage);
}

// The tool's own installer finishes the self-update from inside the walk
// that installs the tool, which holds the run lock: that finish still runs,
// while a walk of the queue is refused beside it. The finish is the walk's
// child, or a child of a shell the walk started.
class OwnUpdateFinish : public QueuedUpdate, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnUpdateFinish, RunsBesideTheWalkThatHoldsTheRunLock) {
    const bool throughShell = GetParam();
    member(toolBody, kToolPage, "IsSelfUpdate", "true");
    // The walk that installs the tool records the self-update in the local
    // store too before it runs the tool's installer.
    const std::string local = "/opt/kavri/vital/CKavriData.json";
    ASSERT_TRUE(contains(root.readFile(local), "\"IsSelfUpdate\"")) << root.readFile(local);
    root.writeFile(local, testsupport::withMember(root.readFile(local), "IsSelfUpdate", "true"));
    controllerTask("T1", 1,
                   "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\",\"UpdatableBy\":[\"RuntimeAgent\"],"
                   "\"ResultLog\":\"!KAVRI!\",\"Filename\":\"kavri-pkg.zip\"");
    root.mkdirs("/opt/kavri/tmp");
    const int held = ::open(root.at("/opt/kavri/tmp/kavri-run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The holder's record, as the walk writes it.
    const std::string self = std::to_string(::getpid()) + "\n";
    ASSERT_EQ(::write(held, self.data(), self.size()), static_cast<ssize_t>(self.size()));
    const auto walk = run({"-deploy"});
    EXPECT_EQ(walk.exitCode, 1) << walk.out << walk.err;
    EXPECT_TRUE(contains(walk.out, "Another Kavri operation is in progress. Deploy not allowed\n")) << walk.out;
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"InProgress\"")) << task("T1");
    const auto finish = throughShell ? runThroughShell({"/deployfinish", "kavrireturncode=1"})
                                     : run({"/deployfinish", "kavrireturncode=1"});
    ::close(held);
    EXPECT_EQ(finish.exitCode, 0) << finish.out << finish.err << logs();
    EXPECT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1");
    EXPECT_TRUE(contains(page(kToolPage), "\"IsSelfUpdate\":false")) << page(kToolPage);
}

INSTANTIATE_TEST_SUITE_P(QueuedUpdate, OwnUpdateFinish, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("ThroughAShell") : std::string("Directly");
                         });

// A return code alone does not pass the run lock: a run that does not
// descend from the lock's holder is refused like any other.
TEST_F(QueuedUpdate, ReturnCodeOfARunBesideTheLockHolderIsRefused) {
    member(toolBody, kToolPage, "IsSelfUpdate", "true");
    controllerTask("T1", 1,
                   "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\",\"UpdatableBy\":[\"RuntimeAgent\"],"
                   "\"ResultLog\":\"!KAVRI!\",\"Filename\":\"kavri-pkg.zip\"");
    root.mkdirs("/opt/kavri/tmp");
    const std::string lockFile = root.at("/opt/kavri/tmp/kavri-run.lock");
    // Another process holds the lock and records itself, or records nothing
    // that names a process.
    struct Case {
        const char *what;
        bool recordSelf; // the holder records itself; else `record`
        std::string record;
    } cases[] = {
        {"another process holds it", true, ""},
        {"the record is empty", false, ""},
        {"the record is no process id", false, "x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::ftruncate(fd, 0) != 0)
                ::_exit(3);
            char text[32];
            const int n = c.recordSelf ? std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()))
                                       : std::snprintf(text, sizeof text, "%s", c.record.c_str());
            if (n > 0 && ::write(fd, text, static_cast<size_t>(n)) != n)
                ::_exit(3);
            char go = 0;
            if (::write(ready[1], "r", 1) != 1 || ::read(release[0], &go, 1) < 0)
                ::_exit(3);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1);
        const auto finish = run({"/deployfinish", "kavrireturncode=1"});
        ::close(release[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        ::close(ready[0]);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(finish.exitCode, 1) << finish.out << finish.err;
        EXPECT_TRUE(contains(finish.out, "Another Kavri operation is in progress. Deploy not allowed\n")) << finish.out;
        EXPECT_TRUE(contains(task("T1"), "\"State\":\"InProgress\"")) << task("T1");
    }
}

TEST_F(QueuedUpdate, RunAfterTheResetGoesOnWithTheNextTask) {
    toolTask("T1", 1, "ResetServer");
    toolTask("T2", 2, "Wait");
    auto r = run({"-deploy"});
    EXPECT_EQ(shutdowns(), std::vector<std::string>{"reboot"}) << r.out;
    EXPECT_TRUE(contains(task("T2"), "\"State\":\"Pending\"")) << task("T2");
    // The host came back up; the next run finds the reset done.
    r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(task("T1"), "\"MessageId\":\"Success\"")) << task("T1");
    EXPECT_TRUE(contains(task("T2"), "\"State\":\"Complete\"")) << task("T2");
    EXPECT_EQ(shutdowns().size(), 1u);
    EXPECT_EQ(kavritest::pageMember(page(kSettingsPage), "MessageID"), "ZuvQueuedUpdateCompleted")
        << page(kSettingsPage);
}

TEST_F(QueuedUpdate, ActivationFollowsTheQueue) {
    controllerTask("T1", 1, "\"Command\":\"ApplyUpdate\",\"State\":\"Complete\",\"UpdatableBy\":[\"Bmc\"]");
    controllerTask("T2", 2, "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Uefi\"]");
    auto r = run({"-activate"}, "yes\n");
    EXPECT_TRUE(contains(r.out, "System is going to be rebooted in 10 seconds\n")) << r.out << logs();
    EXPECT_EQ(shutdowns(), std::vector<std::string>{"reboot"});
    // "force" first: no one is asked.
    r = run({"-activate", "force"});
    EXPECT_EQ(r.out, "System is going to be rebooted in 10 seconds\n") << r.out << logs();
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"reboot", "reboot"}));
    // A firmware task behind a pending tool task waits for that one.
    sim->command("redfish.tq.clear");
    toolTask("T3", 1, "Wait");
    controllerTask("T4", 2, "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Uefi\"]");
    r = run({"-activate"}, "yes\n");
    EXPECT_TRUE(contains(r.out, "Activation cannot be performed.\n")) << r.out;
    EXPECT_EQ(shutdowns().size(), 2u);
}

// The staging folder leaves kavri by the host's path for it, never by the
// descriptor kavri holds it open by: the package tool's "-d" path, the
// reboot's redirection and every log line, the audit record of the reboot
// among them.
TEST_F(QueuedUpdate, StagingFolderLeavesByItsPath) {
    toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
    component("C1", "nic-pkg.zip");
    auto r = run({"-deploy"});
    ASSERT_TRUE(contains(task("T1"), "\"State\":\"Complete\"")) << task("T1") << r.out << logs();
    sim->command("redfish.tq.clear");
    controllerTask("T2", 1, "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Uefi\"]");
    r = run({"-activate", "force"});
    ASSERT_EQ(shutdowns(), std::vector<std::string>{"reboot"}) << r.out << logs();
    char buffer[PATH_MAX];
    const std::string folder = ::realpath(staging.c_str(), buffer) ? std::string(buffer) : staging;
    static const std::regex descriptor("/proc/[0-9]+/fd/[0-9]");
    int applied = 0;
    for (const auto &c : root.fakeCalls("esxcli")) {
        for (size_t i = 0; i < c.size(); ++i) {
            EXPECT_FALSE(std::regex_search(c[i], descriptor)) << c[i];
            if (c[i] == "-d" && i + 1 < c.size() && c[1] == "software") {
                ++applied;
                EXPECT_EQ(c[i + 1].rfind(folder + "/", 0), 0u) << c[i + 1];
            }
        }
    }
    EXPECT_GT(applied, 0);
    const std::string lines = flatLogs();
    EXPECT_FALSE(std::regex_search(lines, descriptor)) << logs();
    EXPECT_TRUE(contains(lines, flat("'" + folder + "/kavrisystemreboot.log' 2>&1)"))) << logs();
}

// The staging folder is put aside and its path given to another folder, or
// to a link to one, while the package tool applies from it: the task fails
// as an install that could not run, and nothing reaches the replacement.
TEST_F(QueuedUpdate, StagingFolderReplacedWhileThePackageToolRunsFailsTheTask) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "another folder");
        sim->command("redfish.tq.clear");
        toolTask("T1", 1, "ApplyUpdate", ",\"Component\":\"" + kRepo + "C1\",\"Filename\":\"nic-pkg.zip\"");
        component("C1", "nic-pkg.zip");
        const std::string hold = root.writeFile("/.hostbin/esxcli/hold.apply", "");
        const std::string held = root.at("/.hostbin/esxcli/held.apply");
        const std::string aside = staging + ".aside", other = staging + ".other";
        const size_t logged = flatLogs().size();
        auto running = std::async(std::launch::async, [this] { return run({"-deploy"}); });
        const bool applying = testsupport::waitFor([&] { return ::access(held.c_str(), F_OK) == 0; }, 90000);
        EXPECT_TRUE(applying) << logs();
        const bool replaced =
            applying && ::rename(staging.c_str(), aside.c_str()) == 0 && ::mkdir(other.c_str(), 0755) == 0 &&
            (link ? ::symlink(other.c_str(), staging.c_str()) : ::rename(other.c_str(), staging.c_str())) == 0;
        EXPECT_TRUE(replaced) << std::strerror(errno);
        std::remove(hold.c_str());
        const auto r = running.get();
        EXPECT_TRUE(contains(task("T1"), "\"State\":\"Exception\"")) << task("T1") << r.out << logs();
        EXPECT_TRUE(contains(flatLogs().substr(logged), flat("Staging directory changed while the package tool ran")))
            << logs();
        // Nothing was written through the replaced path.
        const std::string reached = link ? other : staging;
        std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(reached.c_str()), ::closedir);
        ASSERT_TRUE(dir) << reached;
        for (const dirent *e; (e = ::readdir(dir.get()));)
            EXPECT_TRUE(std::string(e->d_name) == "." || std::string(e->d_name) == "..") << e->d_name;
        // The staging folder back for the next row.
        EXPECT_EQ(std::system(("rm -rf '" + staging + "' '" + other + "' '" + held + "'").c_str()), 0);
        EXPECT_EQ(::rename(aside.c_str(), staging.c_str()), 0);
    }
}

// /stage empties the staging folder only where the stage runs: never while
// the controller's task queue drives the update, nor while an install may
// read the folder.
TEST_F(QueuedUpdate, StageKeepsTheStagingFolderWhereItDoesNotRun) {
    const struct {
        bool taskQueue; // else the update mode cannot be determined
        const char *state;
        bool kept;
        const char *said;
    } rows[] = {
        {true, "Installing", true, "Zuv queued updates mode is enabled, staging operation is not required\n"},
        {true, "Staged", true, "Zuv queued updates mode is enabled, staging operation is not required\n"},
        {true, "Pending", true, "Zuv queued updates mode is enabled, staging operation is not required\n"},
        {false, "Installing", true, "Current deploy status is Installing. Staging not allowed\n"},
        {false, "Staged", false, "Staging in progress...\n"},
        {false, "Pending", false, "Staging in progress...\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.taskQueue ? "task queue, " : "undetermined, ") + row.state);
        sim->command("redfish.tq.clear");
        sim->command("redfish.tq.expand whole");
        if (row.taskQueue) {
            toolTask("T1", 1, "Wait");
        } else {
            sim->command("redfish.tq.add 1 {\"State\":\"Completed\"}");
            sim->command("redfish.tq.expand cut");
        }
        edit(kSettingsPage, "RequestStatus", std::string("\"") + row.state + "\"");
        root.writeFile(staging.substr(root.at("/").size() - 1) + "/.kavri_staging", "");
        root.writeFile(staging.substr(root.at("/").size() - 1) + "/staged.rpm", "payload");
        const auto r = run({"/stage"});
        EXPECT_TRUE(contains(r.out, row.said)) << r.out << logs();
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(testsupport::slurp(staging + "/staged.rpm") == "payload", row.kept) << r.out;
        EXPECT_FALSE(contains(r.out, "Cleared Staging directory") && row.kept) << r.out;
    }
}

// In queued mode START is not held back by a request that is installing.
TEST_F(QueuedUpdate, StartIsNotRefusedWhileTheQueueInstalls) {
    root.fakeDefault("vmware", "VMware ESXi 6.7.0 build-8169922\n"); // START is refused from 7.0 on
    edit(kSettingsPage, "RequestStatus", "\"Installing\"");
    edit(kToolPage, "Mode", "\"ondemand\"");
    const auto r = run({"-start"});
    EXPECT_FALSE(contains(r.out, "start command is not allowed")) << r.out << logs();
    EXPECT_TRUE(contains(r.out, "This operation is not allowed as the mode is onDemand\n")) << r.out << logs();
}

// One run of the queue: what is queued, the command, and what must come of it.
struct WalkCase {
    const char *name;
    std::function<void(QueuedUpdate &)> queue;
    std::vector<std::string> args;
    int exitCode;                                                        // of the process: 0 for success, else 1
    std::vector<std::pair<std::string, std::vector<std::string>>> tasks; // id -> parts of its end state
    std::vector<std::string> shown;
    std::string messageId;
    std::vector<std::string> shutdowns;
    bool installs;
};

void PrintTo(const WalkCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

const std::string kPast = ",\"Expire\":\"2000-01-01T00:00:00Z\"";
const std::string kFuture = ",\"StartAfter\":\"2099-01-01T00:00:00Z\"";
const std::string kComplete = "\"State\":\"Complete\"";
const std::string kPending = "\"State\":\"Pending\"";
const std::string kMarker = "\"ResultLog\":\"!KAVRI!\"";
std::string id(const char *m) { return std::string("\"MessageId\":\"") + m + "\""; }
std::string state(const char *s) { return std::string("\"State\":\"") + s + "\""; }
std::string applyOf(const std::string &componentId, const std::string &file) {
    return ",\"Component\":\"" + kRepo + componentId + "\",\"Filename\":\"" + file + "\"";
}

class QueuedWalk : public QueuedUpdate, public ::testing::WithParamInterface<WalkCase> {};

const WalkCase kWalkCases[] = {
    {"UnsupportedCommandFailsItsTaskAndStopsTheWalk",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ResetBmc");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     1,
     {{"T1", {state("Exception"), kMarker, id("UpdateNotApplicable")}}, {"T2", {kPending}}},
     {"Command is ResetBmc : command execution is not implemented\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"ExpiredToolTaskIsMarkedExpiredAndStopsTheWalk",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "Wait", kPast + ",\"Filename\":\"late.zip\"");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T1", {state("Expired"), kMarker}}, {"T2", {kPending}}},
     {"Component schedule expired for component late.zip, skip polling\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"ToolTaskNotYetDueStopsTheWalk",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "Wait", kFuture);
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T1", {kPending}}, {"T2", {kPending}}},
     {},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"TaskInExceptionStopsTheWalk",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1, "\"Command\":\"ApplyUpdate\",\"State\":\"Exception\",\"UpdatableBy\":[\"Bmc\"]");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T2", {kPending}}},
     {},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"CompletedTasksAreSkippedAndTheNextOneRuns",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1, "\"Command\":\"ApplyUpdate\",\"State\":\"Complete\",\"UpdatableBy\":[\"Bmc\"]");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T2", {kComplete, kMarker, id("Success")}}},
     {"Processing wait request, waiting for  number of seconds\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"TasksOfTheSameOrderBothRunInArrivalOrder",
     [](QueuedUpdate &t) {
         t.toolTask("T2", 1, "Wait", ",\"WaitTimeSeconds\":1");
         t.toolTask("T1", 1, "Wait", ",\"WaitTimeSeconds\":2");
     },
     {"-deploy"},
     0,
     {{"T1", {kComplete}}, {"T2", {kComplete}}},
     {"Processing wait request, waiting for 1 number of seconds\nProcessing wait request, waiting for 2 number of "
      "seconds\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"PendingFirmwareTaskNeedsARebootThatDeployLeavesToTheUser",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Uefi\"],"
                          "\"Filename\":\"bios.bin\"");
     },
     {"-deploy"},
     0,
     {{"T1", {kPending}}},
     {"Updating the component bios.bin requires reboot\n", "Reset server request is not processed by Kavri\n"},
     "ZuvQueuedUpdateRebootRequired",
     {},
     false},
    {"PendingFirmwareTaskRebootsOnDeployReboot",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Uefi\"],"
                          "\"Filename\":\"bios.bin\"");
     },
     {"-deployreboot"},
     0,
     {{"T1", {kPending}}},
     {"There is a Component exists in the Zuv Repository which will be deployed by UEFI after a reboot.\n",
      "System is going to be rebooted in 10 seconds\n"},
     "ZuvQueuedUpdateRebootRequired",
     {"reboot"},
     false},
    // The administrator asks for a reboot after every update: the run ends
    // needing one although no task asked for it.
    {"RebootActionAlwaysNeedsARebootThatDeployLeavesToTheUser",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "Wait");
         t.edit(kSettingsPage, "RebootOptions",
                "{\"Action\":\"Always\",\"RebootMessage\":\"Rebooting\",\"DelaySeconds\":60}");
     },
     {"-deploy"},
     0,
     {{"T1", {kComplete}}},
     {"Reset server request is not processed by Kavri\n"},
     "ZuvQueuedUpdateRebootRequired",
     {},
     false},
    {"RebootActionAlwaysRebootsOnDeployReboot",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "Wait");
         t.edit(kSettingsPage, "RebootOptions",
                "{\"Action\":\"Always\",\"RebootMessage\":\"Rebooting\",\"DelaySeconds\":60}");
     },
     {"-deployreboot"},
     0,
     {{"T1", {kComplete}}},
     {"System is going to be rebooted in 10 seconds\n"},
     "ZuvQueuedUpdateRebootRequired",
     {"reboot"},
     false},
    {"ResetServerToolTaskRebootsAndCompletes",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ResetServer");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T1", {kComplete, kMarker, id("Success")}}, {"T2", {kPending}}},
     {"Processing Reset server request and overriding present Kavri settings\n"},
     "",
     {"reboot"},
     false},
    {"ResetThatTheHostRefusesIsReportedAsFailed",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ResetServer");
         t.root.writeFile("/.hostbin/esxcli/state.shutdown", "refuse");
     },
     {"-deploy"},
     1,
     {{"T1", {kComplete, id("UpdateFailed")}}},
     {"Reboot Failed\n"},
     "",
     {"reboot"},
     false},
    {"HostPoweroffToolTaskShutsDownAndCompletes",
     [](QueuedUpdate &t) { t.toolTask("T1", 1, "HostPoweroff"); },
     {"-deploy"},
     0,
     {{"T1", {kComplete, kMarker, id("Success")}}},
     {"System is going to be Shutdown in 10 seconds\n"},
     "",
     {"poweroff"},
     false},
    {"ComponentOfTheToolsOwnVersionIsUpToDate",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "kavri-pkg.zip"));
         t.component("C1", "kavri-pkg.zip");
         t.sim->command("redfish.tq.component C1 {\"Name\":\"Kavri\",\"Filename\":\"kavri-pkg.zip\","
                        "\"ComponentUri\":\"kavri-pkg.zip\",\"Version\":\"2025.07.00\","
                        "\"UpdatableBy\":\"RuntimeAgent\"}");
     },
     {"-deploy"},
     0,
     {{"T1", {kComplete, id("AlreadyUpToDate"), "is already up to date. skipping the update"}}},
     {"Component (kavri-pkg.zip) is already up to date. skipping the update\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"FileThatIsNoBundleZipIsRefused",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "fw.bin"));
         t.component("C1", "fw.bin");
     },
     {"-deploy"},
     1,
     {{"T1", {state("Exception"), id("UpdateInvalidOS")}}},
     {"The component is not a VMWARE component : fw.bin\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"ComponentMissingFromTheRepositoryFailsTheDownload",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "gone.zip"));
         t.sim->command("redfish.tq.component C1 {\"Name\":\"nic\",\"Filename\":\"gone.zip\","
                        "\"ComponentUri\":\"gone.zip\",\"UpdatableBy\":[\"RuntimeAgent\"]}");
     },
     {"-deploy"},
     1,
     {{"T1", {state("Exception"), id("UpdateRepositoryUnavailable")}}},
     {"Downloading component gone.zip to staging directory failed\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"ComponentNameOutsideTheStagingFolderIsRefused",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "../evil.zip"));
         t.sim->command("redfish.tq.component C1 {\"Name\":\"nic\",\"Filename\":\"../evil.zip\","
                        "\"ComponentUri\":\"evil.zip\",\"UpdatableBy\":[\"RuntimeAgent\"]}");
     },
     {"-deploy"},
     1,
     {{"T1", {state("Exception"), id("UpdateBadParameter")}}},
     {},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    // The file is not written; the component is installed without it.
    {"ConfigurationFileOutsideTheStagingFolderIsNotWritten",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "nic-pkg.zip"));
         t.component("C1", "nic-pkg.zip",
                     ",\"Configuration\":\"{\\\"Type\\\":\\\"File\\\",\\\"FileName\\\":\\\"../evil.cfg\\\","
                     "\\\"Content\\\":\\\"s3cr3t\\\"}\"");
     },
     {"-deploy"},
     0,
     {{"T1", {kComplete, id("Success")}}},
     {"Deploying component (nic-pkg.zip) with parameters ()\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     true},
    {"TaskNotForTheToolsComponentIsRefused",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "nic-pkg.zip"));
         t.sim->command("redfish.tq.component C1 {\"Name\":\"nic\",\"Filename\":\"nic-pkg.zip\","
                        "\"ComponentUri\":\"nic-pkg.zip\",\"UpdatableBy\":[\"Uefi\"]}");
     },
     {"-deploy"},
     1,
     {{"T1", {state("Exception"), id("UpdateBadParameter")}}},
     {},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"InterruptedApplyUpdateIsRecoveredAsFailedAndTheWalkGoesOn",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\","
                          "\"UpdatableBy\":[\"RuntimeAgent\"],\"ResultLog\":\"  !kavri! taken\"");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T1", {state("Exception"), id("UpdateFailed")}}, {"T2", {kComplete}}},
     {},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    // The exit code is that of the last task action: here the wait.
    {"RecoveredTaskFollowedByAFinishedControllerTask",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\","
                          "\"UpdatableBy\":[\"RuntimeAgent\"],\"ResultLog\":\"!KAVRI!\"");
         t.controllerTask("T2", 2,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Bmc\"],"
                          "\"Filename\":\"bmc.bin\"");
         t.sim->command("redfish.tq.script T2 Pending,Complete:Success");
     },
     {"-deploy"},
     0,
     {{"T1", {state("Exception"), id("UpdateFailed")}}, {"T2", {kComplete}}},
     {"Component [bmc.bin] deployment completed\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"InProgressToolTaskWithoutTheMarkerIsLeftAlone",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\","
                          "\"UpdatableBy\":[\"RuntimeAgent\"]");
     },
     {"-deploy"},
     1,
     {{"T1", {state("InProgress")}}},
     {},
     "ZuvQueuedUpdateCompleted",
     {},
     false},

    {"ControllerTaskThatDisappearsForAWhileFailsTheRun",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1, "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Bmc\"]");
         t.sim->command("redfish.tq.script T1 gone,gone,gone,gone,gone,gone,Complete:Success");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T1", {kComplete}}, {"T2", {kComplete}}},
     // The adapter tries each read three times: the walk's read and the
     // wait's first one find nothing, the wait's second finds it done.
     {"Wait for the component  to be updated\n", "Component [] deployment completed\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"ControllerTaskThatFailsStopsTheWalk",
     [](QueuedUpdate &t) {
         t.controllerTask("T1", 1,
                          "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Bmc\"],"
                          "\"Filename\":\"bmc.bin\"");
         t.sim->command("redfish.tq.script T1 Pending,Exception:UpdateFailed");
         t.toolTask("T2", 2, "Wait");
     },
     {"-deploy"},
     0,
     {{"T1", {state("Exception")}}, {"T2", {kPending}}},
     {"Wait for the component bmc.bin to be updated\n", "Component [bmc.bin] deployment completed\n"},
     "ZuvQueuedUpdateCompleted",
     {},
     false},
    {"ResetWithoutAReadableUptimeIsNotReportedAsDone",
     [](QueuedUpdate &t) {
         t.toolTask("T1", 1, "ResetServer");
         std::remove(t.root.at("/.hostbin/esxcli/state.boottime").c_str());
     },
     {"-deploy"},
     1,
     {{"T1", {kComplete, id("UpdateFailed")}}},
     {"Reset server request is not processed by Kavri as server uptime is empty or cannot be read\n"},
     "",
     {},
     false},
};

TEST_P(QueuedWalk, Run) {
    const WalkCase &c = GetParam();
    c.queue(*this);
    const auto r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    for (const auto &t : c.tasks)
        for (const auto &part : t.second)
            EXPECT_TRUE(contains(task(t.first), part)) << t.first << ": " << task(t.first) << "\n" << r.out;
    for (const auto &text : c.shown)
        EXPECT_TRUE(contains(r.out, text)) << text << " in\n" << r.out;
    if (!c.messageId.empty()) {
        EXPECT_EQ(kavritest::pageMember(page(kSettingsPage), "MessageID"), c.messageId) << page(kSettingsPage);
    }
    EXPECT_EQ(shutdowns(), c.shutdowns);
    EXPECT_EQ(installed(), c.installs);
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedWalk, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase> &i) { return std::string(i.param.name); });

// A reset task an earlier run left in progress is completed, so the queue
// goes on; without a reboot seen since the request it carries no success.
TEST_F(QueuedUpdate, ResumedResetServerIsCompletedAndTheWalkGoesOn) {
    controllerTask("T1", 1,
                   "\"Command\":\"ResetServer\",\"State\":\"InProgress\",\"UpdatableBy\":[\"RuntimeAgent\"],"
                   "\"ResultLog\":\"!KAVRI!\"");
    toolTask("T2", 2, "Wait");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(task("T1"), kComplete)) << task("T1");
    ASSERT_EQ(patches("T1").size(), 1u);
    EXPECT_FALSE(contains(patches("T1").front(), "Success")) << patches("T1").front();
    EXPECT_TRUE(contains(task("T2"), kComplete)) << task("T2");
    EXPECT_TRUE(shutdowns().empty());
}

// ---- Waits for tasks the controller performs ----

const std::string kTaskUri = "/redfish/v1/UpdateService/UpdateTaskQueue/T1";
const char *kGone404 = "GET command for /redfish/v1/UpdateService/UpdateTaskQueue/T1 failed with return code 404, Task "
                       "queue URI might have deleted. Please retry the operation to update other pending task queue "
                       "items.\n";
const char *kHourOver = "Component bmc.bin not completed within one hour timeout period\n";

// The minutes of each progress line the wait printed.
std::vector<int> progressMinutes(const std::string &out) {
    static const std::regex line("Waited for the Zuv task queue for (\\d+) minutes\n");
    std::vector<int> minutes;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        minutes.push_back(std::stoi((*it)[1]));
    return minutes;
}

std::string repeated(const std::string &step, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += step + ",";
    return out;
}

void bmcTask(QueuedUpdate &t, const std::string &script) {
    t.controllerTask("T1", 1,
                     "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Bmc\"],"
                     "\"Filename\":\"bmc.bin\"");
    t.sim->command("redfish.tq.script T1 " + script);
    t.toolTask("T2", 2, "Wait");
}

TEST_F(QueuedUpdate, ControllerTaskThatNeverEndsIsGivenUpAfterAnHour) {
    // Slow enough that the polls' own time leaves at least 20 of them.
    scale = "300";
    bmcTask(*this, "InProgress");
    // The hour, set to what it is on the polls' clock.
    const auto r = run({"-deploy"}, "", {{"KAVRI_TEST_TASK_LIMIT_MS", "12000"}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, kHourOver)) << r.out;
    EXPECT_FALSE(contains(r.out, "GET command for")) << r.out;
    // The hour as set: 12 s here.
    EXPECT_GE(seconds, 12.0);
    // The walk's read and one read a poll, at least 30 s apart.
    const unsigned n = reads("T1");
    EXPECT_LE(n, 122u);
    // A progress line every 20 polls, with the minutes waited so far.
    std::vector<int> expected;
    for (unsigned k = 1; k <= n / 20; ++k)
        expected.push_back(int(k) * 10);
    EXPECT_EQ(progressMinutes(r.out), expected) << n << " reads\n" << r.out;
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(contains(task("T2"), kPending)) << task("T2");
    EXPECT_TRUE(patches("T1").empty());
}

TEST_F(QueuedUpdate, ControllerTaskThatStaysGoneIsGivenUpFiveMinutesAfterTheFirst404) {
    scale = "1000";
    bmcTask(*this, "Pending,gone");
    // The five minutes, set to what they are on the polls' clock.
    const auto r = run({"-deploy"}, "", {{"KAVRI_TEST_TASK_GONE_LIMIT_MS", "300"}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, kGone404)) << r.out;
    EXPECT_FALSE(contains(r.out, "within one hour")) << r.out;
    // Five minutes are at most 11 polls after the walk's read (the adapter
    // tries a missing resource three times); the hour would be many more.
    EXPECT_LE(reads("T1"), 1u + 3u * 11u);
    EXPECT_TRUE(contains(task("T2"), kPending)) << task("T2");
}

TEST_F(QueuedUpdate, ControllerTaskWhoseComponentIsGoneIsFollowedByItsState) {
    controllerTask("T1", 1,
                   "\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"Bmc\"],"
                   "\"Filename\":\"bmc.bin\",\"Component\":\"" +
                       kRepo + "C9\"");
    sim->command("redfish.tq.script T1 Pending,InProgress,Complete:Success");
    toolTask("T2", 2, "Wait");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Component [bmc.bin] deployment completed\n")) << r.out;
    EXPECT_FALSE(contains(r.out, kGone404)) << r.out;
    EXPECT_EQ(reads("T1"), 3u);
    EXPECT_TRUE(contains(task("T2"), kComplete)) << task("T2") << r.out;
}

// A scripted controller task that does finish, and what the wait shows.
struct FinishCase {
    const char *name;
    std::string script;       // the task's states, one a read
    std::string scale;        // of the run's clock
    std::vector<int> minutes; // progress lines
    unsigned reads;           // GETs of the task, 0: not checked
    std::string goneLimitMs;  // the five minutes after a 404, set short; empty: whole
};

void PrintTo(const FinishCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class QueuedWaitEnds : public QueuedUpdate, public ::testing::WithParamInterface<FinishCase> {};

const FinishCase kFinishCases[] = {
    {"CompleteAtTheFirstReadEndsTheWaitAtOnce", "Pending,Complete:Success", "100", {}, 2, ""},
    {"FortyPollsShowTheProgressTwice",
     "Pending," + repeated("InProgress", 39) + "Complete:Success",
     "200",
     {10, 20},
     41,
     ""},
    // Gone for one read, then in progress for longer than the five minutes
    // (set to 3 s; fifteen polls of 300 ms): the hour holds again once the
    // task is back.
    {"TaskBackAfterA404GetsTheHourAgain",
     "Pending,gone,gone,gone," + repeated("InProgress", 15) + "Complete:Success",
     "100",
     {},
     0,
     "3000"},
    // The controller's hour and five minutes are its own: polls that the
    // test clock makes quick leave them whole (on that clock they would be
    // 3.6 s and 0.3 s).
    {"TaskLongerThanAnHourOnTheTestClockIsWaitedFor",
     "Pending," + repeated("InProgress", 150) + "Complete:Success",
     "1000",
     {10, 20, 30, 40, 50, 60, 70},
     152,
     ""},
    {"TaskGoneLongerThanFiveMinutesOnTheTestClockIsWaitedFor",
     "Pending," + repeated("gone", 60) + "Complete:Success",
     "1000",
     {10},
     0,
     ""},
};

TEST_P(QueuedWaitEnds, Run) {
    const FinishCase &c = GetParam();
    scale = c.scale;
    bmcTask(*this, c.script);
    std::map<std::string, std::string> env;
    if (!c.goneLimitMs.empty())
        env["KAVRI_TEST_TASK_GONE_LIMIT_MS"] = c.goneLimitMs;
    const auto r = run({"-deploy"}, "", env);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Wait for the component bmc.bin to be updated\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Component [bmc.bin] deployment completed\n")) << r.out;
    EXPECT_FALSE(contains(r.out, kGone404)) << r.out;
    EXPECT_FALSE(contains(r.out, kHourOver)) << r.out;
    EXPECT_EQ(progressMinutes(r.out), c.minutes) << r.out;
    if (c.reads) {
        EXPECT_EQ(reads("T1"), c.reads);
    }
    EXPECT_TRUE(contains(task("T1"), kComplete)) << task("T1");
    EXPECT_TRUE(contains(task("T2"), kComplete)) << task("T2") << r.out;
    EXPECT_EQ(kavritest::pageMember(page(kSettingsPage), "MessageID"), "ZuvQueuedUpdateCompleted")
        << page(kSettingsPage);
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedWaitEnds, ::testing::ValuesIn(kFinishCases),
                         [](const ::testing::TestParamInfo<FinishCase> &i) { return std::string(i.param.name); });

// ---- Reading a task's component ----

struct ComponentReadCase {
    const char *name;
    unsigned missing;         // GETs of the component answered 404
    std::vector<int> retries; // the retry lines logged
    bool read;                // the component came in the end
};

void PrintTo(const ComponentReadCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class QueuedComponentRead : public QueuedUpdate, public ::testing::WithParamInterface<ComponentReadCase> {};

const ComponentReadCase kComponentReadCases[] = {
    // The adapter tries a missing resource three times: six 404s fail two reads.
    {"AnswersOnTheThirdRead", 6, {1, 2}, true},
    {"NeverAnswers", 1000, {1, 2, 3, 4}, false},
};

TEST_P(QueuedComponentRead, Run) {
    const ComponentReadCase &c = GetParam();
    toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "nic-pkg.zip"));
    component("C1", "nic-pkg.zip");
    sim->command("redfish.tq.componentgone C1 " + std::to_string(c.missing));
    const auto r = run({"-deploy"});
    const std::string log = flatLogs();
    for (int n = 1; n <= 5; ++n) {
        const std::string line = "Component URI [" + kRepo + "C1] is unavailable, retry count " + std::to_string(n) +
                                 ", total waited time=" + std::to_string(5 * n);
        const bool expected = std::find(c.retries.begin(), c.retries.end(), n) != c.retries.end();
        EXPECT_EQ(contains(log, flat(line)), expected) << line;
    }
    if (c.read) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(task("T1"), kComplete)) << task("T1");
        EXPECT_TRUE(installed());
    } else {
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // Five reads, each tried three times.
        EXPECT_EQ(reads("C1"), 15u);
        EXPECT_TRUE(contains(log, flat("component entry is NULL"))) << log;
        EXPECT_TRUE(contains(task("T1"), state("Exception"))) << task("T1");
        EXPECT_TRUE(contains(task("T1"), id("UpdateBadParameter"))) << task("T1");
        EXPECT_FALSE(installed());
    }
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedComponentRead, ::testing::ValuesIn(kComponentReadCases),
                         [](const ::testing::TestParamInfo<ComponentReadCase> &i) {
                             return std::string(i.param.name);
                         });

// ---- The gate before the walk ----

struct GateCase {
    const char *name;
    std::function<void(QueuedUpdate &)> setUp;
    std::string refusal; // shown when the run is refused; empty: the queue runs
};

void PrintTo(const GateCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class QueuedGate : public QueuedUpdate, public ::testing::WithParamInterface<GateCase> {};

const GateCase kGateCases[] = {
    {"RunningUpdateEngineRefusesTheRun",
     [](QueuedUpdate &t) { t.root.writeFile("/.hostbin/ps/table", "4242\tvrell_service_x64 -d\n"); },
     "An instance of Vrell is already running. Deployment not allowed\n"},
    {"ApplianceRequestNotYetStagedIsRefused", [](QueuedUpdate &t) { t.appliance("Pending"); },
     "Operation Requestor is Orvanta and Request state is Pending, not starting deployment until staged or installing "
     "or scheduled state is reached\n"},
    {"ApplianceRequestThatIsStagedRuns", [](QueuedUpdate &t) { t.appliance("Staged"); }, ""},
};

TEST_P(QueuedGate, Run) {
    const GateCase &c = GetParam();
    c.setUp(*this);
    toolTask("T1", 1, "Wait");
    const auto r = run({"-deploy"});
    if (c.refusal.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
        EXPECT_TRUE(contains(task("T1"), kComplete)) << task("T1") << r.out;
        return;
    }
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.refusal)) << r.out;
    EXPECT_TRUE(contains(task("T1"), kPending)) << task("T1");
    EXPECT_TRUE(patches("T1").empty());
    EXPECT_FALSE(contains(page(kSettingsPage), "\"MessageID\":\"ZuvQueuedUpdate")) << page(kSettingsPage);
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedGate, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase> &i) { return std::string(i.param.name); });

TEST_F(QueuedUpdate, RunningUpdateEngineIsRecordedAsAnAdditionalMessage) {
    root.writeFile("/.hostbin/ps/table", "4242\tvrell_service_x64 -d\n");
    toolTask("T1", 1, "Wait");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(page(kSettingsPage), "VrellRunningInstanceFound")) << page(kSettingsPage);
}

// ---- A HostPoweroff task of an appliance outside maintenance mode ----

struct HoldCase {
    const char *name;
    const char *applianceState; // of the appliance's request; none: the administrator's
    const char *mode;
    bool maintenance;
    bool held;
    bool told; // the appliance is told that the host is not in maintenance mode
};

void PrintTo(const HoldCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class QueuedPoweroffHold : public QueuedUpdate, public ::testing::WithParamInterface<HoldCase> {};

const HoldCase kHoldCases[] = {
    {"ApplianceRequestOutsideMaintenanceModeIsHeld", "Staged", "autodeployreboot", false, true, false},
    {"HeldRequestOfAnInstalledUpdateIsToldToTheAppliance", "InstalledPendingReboot", "AutoDeployReboot", false, true,
     true},
    {"RequestStateIsComparedWithoutCase", "installedPendingReboot", "autodeployreboot", false, true, true},
    {"ApplianceRequestInMaintenanceModeRuns", "Staged", "autodeployreboot", true, false, false},
    {"ApplianceRequestInAnotherModeRuns", "Staged", "autodeploy", false, false, false},
    {"AdministratorRequestRunsAtOnce", nullptr, "autodeployreboot", false, false, false},
};

TEST_P(QueuedPoweroffHold, Run) {
    const HoldCase &c = GetParam();
    if (c.applianceState)
        appliance(c.applianceState);
    // An on-demand run with the service disabled sets an automatic mode back.
    edit(kToolPage, "ServiceState", "\"Running\"");
    edit(kToolPage, "Mode", std::string("\"") + c.mode + "\"");
    edit(kToolPage, "IsMaintenanceModeSet", c.maintenance ? "true" : "false");
    toolTask("T1", 1, "HostPoweroff");
    toolTask("T2", 2, "Wait");
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string log = flatLogs();
    EXPECT_TRUE(contains(log, flat(std::string("Operation Requestor: ") +
                                   (c.applianceState ? "Orvanta" : "OS Administrator") + " Kavri mode is")))
        << log;
    const std::string hold = "Kavri is in Autodeployreboot mode and HostPoweroff request encountered. But, ESXi OS is "
                             "not in maintenance mode\n";
    EXPECT_EQ(contains(r.out, hold), c.held) << r.out;
    if (c.held) {
        EXPECT_EQ(contains(log, flat("Orvo Has not changed the state to InstalledPendingReboot Yet")), !c.told) << log;
        EXPECT_EQ(contains(log, flat("Patch Maintenance mode information to Orvo namespace")), c.told) << log;
        const char *appliancePage = "/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/";
        EXPECT_EQ(contains(page(appliancePage), "SystemNotInMaintenanceMode"), c.told) << page(appliancePage);
        // Held for two minutes (1.2 s on this clock), then left pending and
        // the walk goes on.
        EXPECT_GE(seconds, 1.2);
        EXPECT_TRUE(contains(task("T1"), kPending)) << task("T1");
        EXPECT_TRUE(patches("T1").empty());
        EXPECT_TRUE(contains(task("T2"), kComplete)) << task("T2");
        EXPECT_TRUE(shutdowns().empty());
    } else {
        EXPECT_TRUE(contains(task("T1"), kComplete) && contains(task("T1"), id("Success"))) << task("T1");
        EXPECT_EQ(shutdowns(), std::vector<std::string>{"poweroff"});
        EXPECT_TRUE(contains(task("T2"), kPending)) << task("T2");
    }
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedPoweroffHold, ::testing::ValuesIn(kHoldCases),
                         [](const ::testing::TestParamInfo<HoldCase> &i) { return std::string(i.param.name); });

// ---- A component of the tool itself ----

struct SelfUpdateCase {
    const char *name;
    const char *version;
    bool bundle; // the file holds a bundle that installs
    bool installs;
    std::vector<std::string> taskParts;
    bool selfUpdateAfter;
    std::vector<std::string> logged;
};

void PrintTo(const SelfUpdateCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class QueuedSelfUpdate : public QueuedUpdate, public ::testing::WithParamInterface<SelfUpdateCase> {};

const SelfUpdateCase kSelfUpdateCases[] = {
    {"NewerPatchVersionIsInstalled",
     " 2025.07.01 ",
     true,
     true,
     {kComplete},
     true,
     {"Available version 2025.07.01 greater than Installed version 2025.07.00. Setting IsSelfUpdate flag to true"}},
    {"NewerMinorVersionIsInstalled", "2025.8.0", true, true, {kComplete}, true, {}},
    {"SameVersionWithABuildNumberIsUpToDate",
     "2025.07.00.12",
     true,
     false,
     {kComplete, id("AlreadyUpToDate")},
     false,
     {"Upgrade is not allowed if Component versions are same and only build no is different"}},
    {"OlderVersionIsUpToDate", "2025.06.99", true, false, {kComplete, id("AlreadyUpToDate")}, false, {}},
    {"NewerVersionThatCannotBeInstalledClearsTheFlag",
     "2025.07.01",
     false,
     false,
     {state("Exception")},
     false,
     {"Setting isselfupdate flag to false as Kavri component went into exception state"}},
};

TEST_P(QueuedSelfUpdate, Run) {
    const SelfUpdateCase &c = GetParam();
    toolTask("T1", 1, "ApplyUpdate", applyOf("C1", "kavri-pkg.zip"));
    if (c.bundle) {
        component("C1", "kavri-pkg.zip");
    } else {
        root.writeFile("/.zipwork/C1/readme.txt", "no bundle here");
        const std::string cmd =
            "cd '" + root.at("/.zipwork/C1") + "' && zip -q '" + sim->repoDir() + "/kavri-pkg.zip' readme.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    sim->command(std::string("redfish.tq.component C1 {\"Name\":\" Kavri \",\"Filename\":\"kavri-pkg.zip\","
                             "\"ComponentUri\":\"kavri-pkg.zip\",\"Version\":\"") +
                 c.version + "\",\"UpdatableBy\":[\"RuntimeAgent\"],\"SizeBytes\":1000}");
    const auto r = run({"-deploy"});
    EXPECT_EQ(installed(), c.installs) << r.out;
    for (const auto &part : c.taskParts)
        EXPECT_TRUE(contains(task("T1"), part)) << part << " in " << task("T1");
    EXPECT_TRUE(contains(page(kToolPage), c.selfUpdateAfter ? "\"IsSelfUpdate\":true" : "\"IsSelfUpdate\":false"))
        << page(kToolPage);
    const std::string log = flatLogs();
    EXPECT_TRUE(contains(log, flat("Self Update is detected"))) << log;
    for (const auto &line : c.logged)
        EXPECT_TRUE(contains(log, flat(line))) << line << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedSelfUpdate, ::testing::ValuesIn(kSelfUpdateCases),
                         [](const ::testing::TestParamInfo<SelfUpdateCase> &i) { return std::string(i.param.name); });

// Beside the running service. The controller has four channel nodes; the
// idle service holds none between its polls, so that a command's download
// from the repository, over a channel of its own, finds one free every time.
class QueuedBesideService : public QueuedUpdate {
public:
    // The service started, its first poll ended and its channels closed; no
    // cycle of its own comes while the test runs.
    void startService() {
        edit(kToolPage, "PollingIntervalInMinutes", "1440");
        service = std::make_unique<testsupport::KavriService>(root, program);
        ASSERT_TRUE(service->waitForFirstPoll()) << testsupport::kavriLogs(root, "kavriservice");
        EXPECT_TRUE(
            testsupport::waitFor([&] { return sim->command("state") == std::vector<std::string>{"open"}; }, 20000))
            << "nodes the idle service holds: " << sim->command("state").front();
    }
    std::string serviceLogs() { return testsupport::kavriLogs(root, "kavriservice"); }
    // Task T<n> alone in the queue, to apply component C<n> from
    // nic<n>-pkg.zip, which is not installed; answers the file's name.
    std::string queueComponent(int n) {
        const std::string i = std::to_string(n), file = "nic" + i + "-pkg.zip";
        sim->command("redfish.tq.clear");
        root.writeFile("/.hostbin/esxcli/components", "");
        toolTask("T" + i, 1, "ApplyUpdate", applyOf("C" + i, file));
        component("C" + i, file);
        return file;
    }
    // The deploy `r` downloaded the component of task T<n> and ended it
    // Complete.
    void expectDeployed(const testsupport::RunResult &r, int n) {
        const std::string i = std::to_string(n), file = "nic" + i + "-pkg.zip";
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
        EXPECT_TRUE(contains(r.out, "Downloading component " + file + " to staging directory successful\n")) << r.out;
        EXPECT_TRUE(contains(task("T" + i), kComplete)) << task("T" + i);
    }
    // The service started and task T1 queued, with two of the four nodes
    // opened in `held`, as one beside the command holds them.
    void queueWithTwoNodesHeld() {
        ASSERT_NO_FATAL_FAILURE(startService());
        queueComponent(1);
        for (int node : {0, 1}) {
            held.push_back(::open(sim->nodePath(node).c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_GE(held.back(), 0) << node;
        }
    }
    std::unique_ptr<testsupport::KavriService> service;
    std::vector<int> held;
};

TEST_F(QueuedBesideService, QueuedComponentDeployedByHandEveryTime) {
    ASSERT_NO_FATAL_FAILURE(startService());
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        queueComponent(i);
        expectDeployed(run({"-deploy"}), i);
    }
    EXPECT_EQ(service->stop(), 0);
}

// Two of the four nodes held beside the command (as a service in the middle
// of its poll would hold them): the command's download, which needs a third
// node of its own, waits for one to be let go and ends Complete: the wait for
// a node spans what a loaded machine needs, whatever the time scale.
TEST_F(QueuedBesideService, DownloadWaitsForANodeHeldBesideIt) {
    ASSERT_NO_FATAL_FAILURE(queueWithTwoNodesHeld());
    const auto letGo = [&] {
        for (int &fd : held)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
    };
    auto deploy = std::async(std::launch::async, [&] { return run({"-deploy"}); });
    // The holder is slow to let go, as one on a loaded machine is: it holds
    // the nodes two seconds on from the command's first refused open, a
    // small part of the time the command waits for a node.
    const bool waited = testsupport::waitFor([&] { return !sim->logMatching("open refused EBUSY").empty(); }, 120000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    testsupport::waitFor([&] { return std::chrono::steady_clock::now() >= until; }, 10000);
    letGo();
    EXPECT_TRUE(waited) << "the download was never refused a node";
    expectDeployed(deploy.get(), 1);
    EXPECT_EQ(service->stop(), 0);
}

// Two of the four nodes held by one that lets them go only after a call of
// its own under the REST lock, as the service in its cycle does: the
// command's download, which holds that lock and needs a third node, lets the
// lock go while it waits for a node, and ends Complete.
TEST_F(QueuedBesideService, DownloadLetsTheRestLockGoWhileItWaitsForANode) {
    ASSERT_NO_FATAL_FAILURE(queueWithTwoNodesHeld());
    const int restLock = ::open(root.at("/opt/kavri/tmp/zuvrest.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(restLock, 0);
    auto deploy = std::async(std::launch::async, [&] { return run({"-deploy"}); });
    // Once the download has found every node busy, the holder's call waits
    // for the REST lock; its nodes go once it has had it.
    const auto everyNodeBusy = [&] {
        std::vector<std::string> opens;
        for (const auto &line : sim->logMatching(" open"))
            opens.push_back(line);
        return opens.size() >= 4 && std::all_of(opens.end() - 4, opens.end(), [](const std::string &l) {
                   return l.find("open refused EBUSY") != std::string::npos;
               });
    };
    const bool waited = testsupport::waitFor(everyNodeBusy, 120000);
    const bool locked = ::flock(restLock, LOCK_EX) == 0;
    ::flock(restLock, LOCK_UN);
    ::close(restLock);
    for (int fd : held)
        ::close(fd);
    EXPECT_TRUE(waited) << "the download never found every node busy";
    EXPECT_TRUE(locked);
    expectDeployed(deploy.get(), 1);
    EXPECT_EQ(service->stop(), 0);
}

// Downloads beside the service while it runs its cycles back to back (a
// polling interval of 2 minutes, 2.4 seconds at the test's time scale), as
// when a command follows the one that started it: every one ends Complete
// (a command refused while the service walks the queue, run again).
TEST_F(QueuedBesideService, DownloadsBesideAServiceInItsCycles) {
    edit(kToolPage, "PollingIntervalInMinutes", "2");
    service = std::make_unique<testsupport::KavriService>(root, program);
    ASSERT_TRUE(service->waitForFirstPoll()) << serviceLogs();
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i), file = queueComponent(i);
        // A command that starts while the service walks the queue is refused
        // (one walk at a time); it is run again, as one would.
        testsupport::RunResult r;
        EXPECT_TRUE(testsupport::waitFor(
            [&] {
                r = run({"-deploy"});
                return !contains(r.out, "Another Kavri operation is in progress. Deploy not allowed");
            },
            120000))
            << r.out;
        EXPECT_TRUE(contains(r.out, "Downloading component " + file + " to staging directory successful\n"))
            << r.out << logs();
        EXPECT_TRUE(contains(task("T" + n), kComplete)) << task("T" + n);
    }
    EXPECT_EQ(service->stop(), 0);
}

// The service and a command never walk the queue at once: while the
// service's walk waits for a task the controller performs, a deploy by hand
// is refused and takes over no task.
TEST_F(QueuedBesideService, DeployIsRefusedWhileTheServiceWalksTheQueue) {
    edit(kToolPage, "Mode", "\"autodeploy\"");
    controllerTask("T1", 1,
                   "\"Command\":\"ApplyUpdate\",\"State\":\"InProgress\",\"UpdatableBy\":[\"Bmc\"],"
                   "\"Filename\":\"bmc.bin\"");
    toolTask("T2", 2, "Wait", ",\"WaitTimeSeconds\":1");
    edit(kToolPage, "PollingIntervalInMinutes", "1440");
    service = std::make_unique<testsupport::KavriService>(root, program);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return contains(serviceLogs(), "Wait for the component bmc.bin to be updated"); }, 60000))
        << serviceLogs();
    const auto r = run({"-deploy"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Another Kavri operation is in progress. Deploy not allowed\n")) << r.out;
    EXPECT_TRUE(patches("T2").empty()) << patches("T2").front();
    // The controller's task ends: the service's walk goes on to its own task.
    sim->command("redfish.tq.set T1 {\"State\":\"Complete\"}");
    EXPECT_TRUE(testsupport::waitFor([&] { return contains(task("T2"), kComplete); }, 60000)) << task("T2");
    EXPECT_EQ(service->stop(), 0);
}

} // namespace
