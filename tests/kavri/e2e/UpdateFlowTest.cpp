// A baseline update through the real kavri program: the stand-in controller
// reports the update mode in which the tool runs the update itself, the
// baseline ISO comes over its virtual media, the engine stand-in installs,
// the fake host commands reboot, and verify ends the request.
#include "CaseName.h"
#include "ExecArgs.h"
#include "RunMark.h"
#include "SignalSupport.h"
#include "UpdateFlowFixture.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using e2eflow::contains;
using e2eflow::kStaging;
using e2eflow::q;
using e2eflow::sh;
using e2eflow::UpdateFlow;

// The tool's default staging folder, set as the host names it, is the one the
// stage empties before it copies the baseline's files there.
TEST_F(UpdateFlow, StageEmptiesTheDefaultFolderSetAsTheHostNamesIt) {
    baselineIso();
    requestPages();
    undeterminedQueue();
    root.writeFile(kStaging + "/left-over.rpm", "old");
    const auto set = run({"-set", "stagingdirectory=" + kStaging});
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err << logs();
    EXPECT_TRUE(contains(set.out, "Set StagingDirectory: " + kStaging + "\n")) << set.out;
    const auto staged = run({"/stage"});
    EXPECT_EQ(staged.exitCode, 0) << staged.out << staged.err;
    ASSERT_EQ(requestStatus(), "Staged") << staged.out << logs();
    EXPECT_FALSE(root.exists(kStaging + "/left-over.rpm"));
    EXPECT_TRUE(root.exists(kStaging + "/good.rpm"));
    EXPECT_TRUE(root.exists(kStaging + "/.kavri_staging"));
}

// The controller names the staging folder as the host does: the
// registration, the clear, the stage and a change of folder work in the root's folder,
// and none of them makes anything of the machine's own.
TEST_F(UpdateFlow, StagingFolderNamedAsTheHostDoesIsOpenedInTheRoot) {
    const std::string moved = "/opt/kavri/tmp/moved";
    const std::vector<std::string> machine = {"/opt/kavri", kStaging, moved};
    const auto present = [](const std::string &p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    };
    std::vector<bool> before;
    for (const std::string &p : machine)
        before.push_back(present(p));
    baselineIso();
    requestPages("Pending", "None", "onDemand", e2eflow::kUrl, true);
    undeterminedQueue();
    ASSERT_EQ(kavritest::pageMember(page(""), "StagingDirectory"), kStaging);
    // The registration makes the stored folder when it is missing.
    testsupport::removeTree(root.at(kStaging));
    auto r = run({"/register"});
    EXPECT_TRUE(root.exists(kStaging + "/.kavri_staging")) << r.out << r.err << logs();
    root.writeFile(kStaging + "/left-over.rpm", "old");
    r = run({"/clearstaging"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_EQ(r.out, "Cleared Staging directory\n") << logs();
    EXPECT_FALSE(root.exists(kStaging + "/left-over.rpm"));
    r = run({"/stage"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(requestStatus(), "Staged") << r.out << logs();
    EXPECT_TRUE(root.exists(kStaging + "/good.rpm"));
    r = run({"-set", "stagingdirectory=" + moved});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_TRUE(contains(r.out, "Staged components moved to " + moved + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Previous staging directory " + kStaging + " deleted")) << r.out;
    EXPECT_TRUE(root.exists(moved + "/good.rpm"));
    EXPECT_FALSE(root.exists(kStaging));
    for (size_t i = 0; i < machine.size(); ++i)
        EXPECT_EQ(present(machine[i]), before[i]) << "the machine's " << machine[i];
}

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

    root.mkdirs("/work/logs");
    const auto deployed = run({"/deploy"});
    EXPECT_TRUE(contains(deployed.out, "Deploying using baseline 2026.12.0\nDeployment successful\n"))
        << deployed.out << deployed.err << logs();
    // The settings saved before the engine ran are dropped once it has run:
    // the controller's namespace still answers.
    EXPECT_FALSE(root.exists("/opt/kavri/config/backup_cfg_installing.dat"));
    // The status report is written into "logs" of the working directory.
    const std::string report = root.at("/work/logs/kavri_deploy_results.txt");
    EXPECT_TRUE(contains(deployed.out, "For more details use kavri -status command or review " + report + "\n"))
        << deployed.out;
    EXPECT_TRUE(contains(testsupport::slurp(report), "InstalledPendingReboot")) << testsupport::slurp(report);
    // The report lists what was deployed under the heading of its type.
    const std::regex listed(
        "SOFTWARE AND DRIVER COMPONENTS *\n\n *Component 1\\) *\n\n *ComponentFileName\\.+: good\\.rpm");
    EXPECT_TRUE(std::regex_search(testsupport::slurp(report), listed)) << testsupport::slurp(report);
    const auto deployedStatus = run({"/status"});
    EXPECT_TRUE(std::regex_search(deployedStatus.out, listed)) << deployedStatus.out;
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
    const auto status = run({"/status"});
    EXPECT_TRUE(std::regex_search(status.out, listed)) << status.out;
}

// A baseline URI with an "@" after its host has no user information: it is
// set, stored, shown and used for the virtual media exactly as given; one
// with user information, whatever its password holds, is stored with the
// mask and used whole, its password in no output and no log. The host shown,
// stored and logged is the one the fetch contacts (the authority ends at the
// first "/"); what after it may be the rest of a password is masked too.
TEST_F(UpdateFlow, BaselineUriWithAnAtSignIsUsedAsGiven) {
    baselineIso();
    struct Case {
        std::string uri, stored, shown;
    };
    const std::string masked = "https://<********>repo.example/isos/a@b.iso";
    for (const Case &c :
         {Case{"https://repo.example/isos/a@b.iso", "", ""}, Case{"https://repo.example/get?f=a@b.iso", "", ""},
          Case{"https://repo.example:8443/isos/a@b.iso", "", ""},
          Case{"https://kvuser:PwLeakH1@repo.example/isos/a@b.iso", "https://<********>@repo.example/isos/a@b.iso",
               masked},
          // A password holding "/", "@" or any other character: the host a
          // fetch contacts is named, what may be the rest of the password
          // after it is masked.
          Case{"https://u:80/PwLeakH2@repo.example/isos/b.iso", "https://u:80/<********>@repo.example/isos/b.iso",
               "https://u:80/<********>repo.example/isos/b.iso"},
          Case{"http://us/er:Pw\"Leak\\H3@repo.example/isos/b.iso", "http://us/<********>@repo.example/isos/b.iso",
               "http://us/<********>repo.example/isos/b.iso"},
          Case{"https://u:Pw@ss/LeakH4@repo.example/isos/b.iso",
               "https://<********>@ss/<********>@repo.example/isos/b.iso",
               "https://<********>ss/<********>repo.example/isos/b.iso"},
          Case{"https://x:PwLeakH5@evil.example/zLeakH6@trusted.example/b.iso",
               "https://<********>@evil.example/<********>@trusted.example/b.iso",
               "https://<********>evil.example/<********>trusted.example/b.iso"}}) {
        SCOPED_TRACE(c.uri);
        const std::string stored = c.stored.empty() ? c.uri : c.stored;
        const std::string shown = c.shown.empty() ? c.uri : c.shown;
        requestPages();
        sim->command("redfish.svc.vmimage " + c.uri + " " + root.at("/images/trova.iso"));
        // SET needs an empty queue; the stage, one whose mode is undetermined.
        sim->command("redfish.tq.clear");
        const auto set = run({"-set", "baselineuri=" + c.uri});
        ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
        EXPECT_TRUE(contains(set.out, "Set Baseline URI: " + shown + "\n")) << set.out;
        undeterminedQueue();
        EXPECT_EQ(kavritest::pageMember(page("settings/"), "UriBaseline"), stored);
        EXPECT_TRUE(
            contains(root.readFile("/opt/kavri/vital/CKavriSettingsData.json"), "\"UriBaseline\":\"" + stored + "\""));
        const auto status = run({"/status"});
        EXPECT_TRUE(contains(status.out, "Baseline URI............................: " + shown)) << status.out;
        // The virtual media holds the baseline for this very URI alone.
        const auto staged = run({"/stage"});
        EXPECT_EQ(staged.exitCode, 0) << staged.out << staged.err << logs();
        EXPECT_EQ(requestStatus(), "Staged") << logs();
        EXPECT_TRUE(contains(staged.out, "Mounting Baseline URI " + shown)) << staged.out;
        for (const char *secret : {"PwLeakH1", "LeakH2", "Leak\\H3", "Leak\\\\H3", "LeakH4", "LeakH5", "LeakH6"})
            EXPECT_FALSE(contains(set.out + status.out + staged.out + logs(), secret)) << secret;
    }
}

// The deploy writes its results report into "logs" of the working directory
// and names it in its hint only when this run wrote it: no folder, no
// report; a link at its name is left as it is, and what it leads to too.
TEST_F(UpdateFlow, DeployResultsReportGoesIntoTheLogsFolder) {
    baselineIso();
    requestPages();
    undeterminedQueue();
    ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
    ASSERT_EQ(requestStatus(), "Staged") << logs();
    const std::string report = "/work/logs/kavri_deploy_results.txt";
    const std::string longHint = "For more details use kavri -status command or review " + root.at(report) + "\n";
    const std::string shortHint = "For more details use kavri -status command\n";
    root.writeFile("/elsewhere/target.txt", "keep\n");
    enum Logs { Missing, Link, Folder, OldReport };
    for (const Logs c : {Missing, Link, Folder, OldReport}) {
        SCOPED_TRACE(c);
        testsupport::removeTree(root.at("/work/logs"));
        if (c != Missing)
            root.mkdirs("/work/logs");
        if (c == Link) {
            ASSERT_EQ(::symlink(root.at("/elsewhere/target.txt").c_str(), root.at(report).c_str()), 0);
        }
        if (c == OldReport)
            root.writeFile(report, "old report\n");
        requestPages("Staged", "Success");
        undeterminedQueue();
        const auto deployed = run({"/deploy"});
        ASSERT_TRUE(contains(deployed.out, "Deployment successful\n")) << deployed.out << deployed.err << logs();
        EXPECT_TRUE(contains(deployed.out, c == Folder || c == OldReport ? longHint : shortHint)) << deployed.out;
        EXPECT_EQ(root.readFile("/elsewhere/target.txt"), "keep\n");
        struct stat st {};
        if (c == Missing) {
            EXPECT_FALSE(root.exists("/work/logs"));
        } else if (c == Link) {
            ASSERT_EQ(::lstat(root.at(report).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_TRUE(
                contains(root.readFile(report), "Staging Directory.......................: " + root.at(kStaging)))
                << root.readFile(report);
            EXPECT_FALSE(contains(root.readFile(report), "old report")) << root.readFile(report);
        }
    }
    // No temporary was left beside it.
    EXPECT_EQ(QDir(QString::fromStdString(root.at("/work/logs")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"kavri_deploy_results.txt"});
}

// The tool updating itself from the demo's baseline takes the settings file
// the bundle carries for it: the polling interval on the controller's page.
TEST_F(UpdateFlow, SelfUpdateTakesTheBundlesToolSettings) {
    baselineIsoOf("2026.12.0", {"good.rpm"}, e2eflow::kUrl, "/images/trova.iso",
                  {{"qarnkavri-1.0.1-12.linux.x86_64_conf/kavri_cfg.dat", "[<POLLINGINTERVALINMINUTES>]\n15\n"}});
    requestPages("Installing");
    sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " +
                 testsupport::withMember(page(""), "IsSelfUpdate", "true"));
    const auto interval = [&] {
        return QJsonDocument::fromJson(QByteArray::fromStdString(page(""))).object().value("PollingIntervalInMinutes");
    };
    ASSERT_EQ(interval().toInt(), 5) << page("");
    const auto r = run({"/importconfigfromtrova"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_EQ(interval().toInt(), 15) << logs();
    EXPECT_TRUE(contains(logs(), "Configuration settings imported successfully")) << logs();
    EXPECT_EQ(sim->command("redfish.svc.media 2").at(0), "0 ");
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

// A run the host or the service interrupted, which left its mark, is
// repaired by the service's first pass after its start; a request no run of
// this host marked is left alone, whoever asked for it.
TEST_F(UpdateFlow, ServiceStartRepairsAnInterruptedRun) {
    struct Case {
        const char *status, *endStatus, *message;
        bool marked, appliance;
        const char *requestor;
    };
    for (const Case &c : {Case{"Installing", "InstallFailed", "RecoveryDeployFailed", true, false, ""},
                          Case{"Staging", "StageFailed", "RecoveryStageFailed", true, false, ""},
                          Case{"Staged", "Staged", "Success", false, false, ""},
                          Case{"Staging", "Staging", "Success", false, false, ""},
                          Case{"Staging", "Staging", "Success", false, false, "Zuv Rallypack"},
                          Case{"Installing", "Installing", "Success", false, false, "Ferrow"},
                          // The appliance's page stays for the cases after these.
                          Case{"Installing", "Installing", "Success", false, true, ""},
                          Case{"Staging", "Staging", "Success", false, true, ""}}) {
        SCOPED_TRACE(std::string(c.status) + (c.marked ? " marked" : " unmarked") +
                     (c.appliance ? " of the appliance" : "") + " " + c.requestor);
        // The service runs in an automatic mode only.
        requestPages(c.status, "Success", "autostage");
        if (*c.requestor)
            sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " +
                         testsupport::withMember(page(""), "OperationRequestor", c.requestor));
        if (c.appliance)
            applianceRequest(c.status);
        if (c.marked) {
            root.mkdirs("/opt/kavri/tmp");
            ASSERT_TRUE(CRunMark::write(std::string(c.status) == "Staging" ? CRunMark::Operation::Stage
                                                                           : CRunMark::Operation::Deploy,
                                        {"OS Administrator", QString::fromStdString(e2eflow::kUrl)}));
            ASSERT_TRUE(root.exists("/opt/kavri/tmp/kavri-run.mark"));
        }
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

// Spawns the program in a process group of its own, with the environment of
// run(); its output goes to a file in the root.
pid_t spawnKavri(const std::string &program, const std::vector<std::string> &args, const std::string &home,
                 const std::string &path, const std::string &output) {
    testsupport::ExecArgs exec(program, args, {{"KAVRI_TEST_TIME_SCALE", "50"}, {"HOME", home}, {"PATH", path}}, {});
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::execve(program.c_str(), exec.argv(), exec.envp());
    ::_exit(127);
}

bool isWriterTemporary(const std::string &name) { return std::regex_match(name, std::regex("\\..+\\.[A-Za-z0-9]{6}")); }

// Stage and deploy killed with SIGKILL at random points, each point reached
// by a condition: the next on-demand stage recovers the request, takes out
// the baseline the killed run left in the virtual media and stages again;
// the stores stay whole, no temporary file of the store's writer is left,
// and no file holds the baseline's password.
TEST_F(UpdateFlow, KilledStageOrDeployIsRecoveredByTheNextCommand) {
    baselineIso();
    requestPages();
    const std::string secretUrl = "HTTPS://kvuser:PwLeakK9@repo.example/baselines/trova.iso";
    sim->command("redfish.svc.vmimage " + secretUrl + " " + root.at("/images/trova.iso"));
    const auto set = run({"-set", "baselineuri=" + secretUrl});
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err << logs();
    ASSERT_EQ(requestStatus(), "Pending");
    undeterminedQueue();
    const std::string path = root.at("/e2ebin") + ":/usr/sbin:/usr/bin:/sbin:/bin";
    const auto mediaIn = [&] { return sim->command("redfish.svc.media 2").at(0).rfind("1 ", 0) == 0; };
    std::mt19937 rng(4545);
    int killed = 0;
    // A new request for the same baseline, as an administrator gives it: the
    // stored URI keeps its mask, the password stays in the credential store.
    const std::string storedUrl = "HTTPS://<********>@repo.example/baselines/trova.iso";
    for (int round = 0; round < 6; ++round) {
        const std::string status = requestStatus();
        if (status != "Pending" && status != "Staged")
            requestPages("Pending", "None", "onDemand", storedUrl);
        const bool deploy = status == "Staged" && rng() % 2 == 0;
        const unsigned point = rng() % (deploy ? 3 : 4);
        const int extraMs = static_cast<int>(rng() % 150);
        SCOPED_TRACE("round " + std::to_string(round) + (deploy ? " deploy" : " stage") + " point " +
                     std::to_string(point) + " +" + std::to_string(extraMs) + " ms");
        const pid_t pid =
            spawnKavri(program, {deploy ? "/deploy" : "/stage"}, root.at("/home/tester"), path, root.at("/killed.out"));
        ASSERT_GT(pid, 0);
        int wstatus = 0;
        const auto ended = [&] { return ::waitpid(pid, &wstatus, WNOHANG) == pid; };
        bool done = false;
        const auto reached = [&](const std::function<bool()> &condition) {
            return testsupport::waitFor([&] { return (done = done || ended()) || condition(); }, 120000);
        };
        if (deploy) {
            if (point == 0)
                reached([&] { return requestStatus() == "Installing"; });
            else if (point == 1)
                reached([&] { return contains(logs(), "Deploying using baseline"); });
        } else if (point == 0) {
            reached([&] { return requestStatus() == "Staging"; });
        } else if (point == 1) {
            reached(mediaIn);
        } else if (point == 2) {
            reached([&] { return root.exists(kStaging + "/good.rpm"); });
        }
        if (!done) {
            // Killed a random time after the point: the moment is what varies.
            ::usleep(static_cast<useconds_t>(extraMs) * 1000);
            // The engine too, which runs in a group of its own.
            e2esignal::killTree(pid);
            ::waitpid(pid, &wstatus, 0);
            ++killed;
        }
        // The next command finds the state the killed run left: a run in
        // progress no more, so it recovers the request and says what to do,
        // or it stages.
        const std::string left = requestStatus();
        bool nothingLeft = false;
        const auto next = run({"/stage"});
        EXPECT_FALSE(contains(next.out, "Current deploy status is Staging")) << next.out;
        EXPECT_FALSE(contains(next.out, "Current deploy status is Installing")) << next.out;
        EXPECT_FALSE(contains(next.out, "ISO Mounting failed")) << next.out;
        EXPECT_FALSE(mediaIn()) << sim->command("redfish.svc.media 2").at(0);
        if (left == "Staging" || left == "Installing") {
            const std::string now = left == "Staging" ? "StageFailed" : "InstallFailed";
            EXPECT_TRUE(contains(next.out, "The interrupted " + std::string(left == "Staging" ? "stage" : "deploy") +
                                               " operation was recovered; current deploy status is " + now))
                << next.out;
            EXPECT_EQ(requestStatus(), now);
            // The request given again stages.
            requestPages("Pending", "None", "onDemand", storedUrl);
            const auto again = run({"/stage"});
            EXPECT_EQ(again.exitCode, 0) << again.out << again.err << logs();
            EXPECT_TRUE(contains(again.out, "Mounting Baseline URI HTTPS://<********>repo.example/baselines/trova.iso"))
                << again.out;
            nothingLeft = contains(again.out, "No applicable components found");
        } else if (left == "Activated") {
            // The deploy ended its work before the kill: the request is done,
            // and a stage waits for the next one.
            EXPECT_EQ(next.exitCode, 1) << next.out << next.err << logs();
            EXPECT_TRUE(contains(next.out, "Current deploy status is Activated. Staging not allowed")) << next.out;
            EXPECT_EQ(requestStatus(), "Activated");
            requestPages("Pending", "None", "onDemand", storedUrl);
            const auto again = run({"/stage"});
            EXPECT_EQ(again.exitCode, 0) << again.out << again.err << logs();
            nothingLeft = contains(again.out, "No applicable components found");
        } else {
            EXPECT_EQ(next.exitCode, 0) << next.out << next.err << logs();
            nothingLeft = contains(next.out, "No applicable components found");
        }
        // Once a deploy killed after its engine installed, nothing is left to
        // stage: the stage then moves the request to Activated.
        ASSERT_EQ(requestStatus(), nothingLeft ? "Activated" : "Staged") << next.out << logs();
        EXPECT_FALSE(mediaIn()) << sim->command("redfish.svc.media 2").at(0);
        // The stores are whole.
        for (const char *f : {"/opt/kavri/vital/CKavriData.json", "/opt/kavri/vital/CKavriSettingsData.json"}) {
            QJsonParseError error{};
            QJsonDocument::fromJson(QByteArray::fromStdString(root.readFile(f)), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << f;
        }
        EXPECT_EQ(
            sh("test \"$(sqlite3 " + q(root.at("/opt/kavri/vital/kavri.pdb")) + " 'PRAGMA integrity_check')\" = ok"),
            0);
        for (const auto &name : testsupport::filesIn(root.at("/opt/kavri/vital")))
            EXPECT_FALSE(isWriterTemporary(name)) << name;
    }
    EXPECT_GT(killed, 0);
    run({"/exportconfig", root.at("/exports/after-kills.dat")});
    run({"/status"});
    // No file the tool wrote holds the password: logs, stores, exports.
    std::vector<std::string> files;
    const std::function<void(const std::string &)> walk = [&](const std::string &dir) {
        DIR *d = ::opendir(dir.c_str());
        while (d) {
            const dirent *e = ::readdir(d);
            if (!e)
                break;
            const std::string name = e->d_name;
            if (name == "." || name == ".." || name == "zuvsim" || name == "images")
                continue;
            struct stat st {};
            const std::string full = dir + "/" + name;
            if (::lstat(full.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                walk(full);
            else if (S_ISREG(st.st_mode))
                files.push_back(full);
        }
        if (d)
            ::closedir(d);
    };
    walk(root.at("/"));
    ASSERT_FALSE(files.empty());
    for (const auto &f : files) {
        std::string text = testsupport::slurp(f);
        for (char &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_FALSE(contains(text, "PWLEAKK9")) << f;
    }
}

// ---- Whose a Staging or Installing request is ----

// What comes before the command of a row.
enum class Before {
    Nothing,
    Status,       // a -status brings the pages' state into the tool's settings
    KilledStage,  // a /stage of this host killed while Staging
    KilledDeploy, // a /deploy of this host killed while Installing
};

struct OwnerCase {
    const char *name;
    Before before;
    // The appliance's request and the tool's settings page after what came
    // before; nullptr: as the killed run left them.
    const char *applianceState, *toolState;
    const char *command;
    const char *endState; // of the request after the command
    bool recovered;       // the command recovered an interrupted run
    bool walked;          // the queue's tool task ran
};

void PrintTo(const OwnerCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class RequestOwner : public UpdateFlow, public ::testing::WithParamInterface<OwnerCase> {};

const std::string kRunMark = "/opt/kavri/tmp/kavri-run.mark";
// The command of a row that starts the service for one pass instead.
const char *const kServiceStart = "service start";

// The appliance asks for a deploy with Installing (it never stages through
// the tool's Staging); only a stage or deploy of this host that died is
// recovered by the next command, and a mark the request has left goes.
const OwnerCase kOwnerCases[] = {
    {"ApplianceInstallingDeploys", Before::Nothing, "Installing", "Installing", "-deploy", "Installing", false, true},
    {"ApplianceInstallingAfterStatusDeploys", Before::Status, "Installing", "Installing", "-deploy", "Installing",
     false, true},
    {"ApplianceInstallingOverStagedDeploys", Before::Status, "Installing", "Staged", "-deploy", "Installing", false,
     true},
    {"ApplianceStagingIsLeftToTheGate", Before::Nothing, "Staging", "Staging", "-deploy", "Staging", false, false},
    {"ApplianceStagingAfterStatusIsLeftToTheGate", Before::Status, "Staging", "Staging", "-deploy", "Staging", false,
     false},
    {"KilledStageIsRecovered", Before::KilledStage, nullptr, nullptr, "/stage", "StageFailed", true, false},
    {"KilledDeployIsRecovered", Before::KilledDeploy, nullptr, nullptr, "-deploy", "InstallFailed", true, false},
    {"MarkOfARequestStagedSinceRecoversNothing", Before::KilledStage, "Staged", "Staged", "-status", "Staged", false,
     false},
    // The appliance took the server over before any other run: its request
    // in Staging is not the one the mark was written for.
    {"KilledStageThenTheAppliancesStagingIsLeftByStatus", Before::KilledStage, "Staging", "Staging", "/status",
     "Staging", false, false},
    {"KilledStageThenTheAppliancesStagingIsLeftByTheServiceStart", Before::KilledStage, "Staging", "Staging",
     kServiceStart, "Staging", false, false},
    // A request state of the controller's settings page without a mark is
    // another party's: no command takes it for an interrupted run.
    {"UnmarkedStagingIsLeftByStatus", Before::Nothing, nullptr, "Staging", "/status", "Staging", false, false},
    {"UnmarkedStagingIsLeftByDashStatus", Before::Nothing, nullptr, "Staging", "-status", "Staging", false, false},
    {"UnmarkedStagingIsLeftByStage", Before::Nothing, nullptr, "Staging", "/stage", "Staging", false, false},
    {"UnmarkedStagingIsLeftByDeploy", Before::Nothing, nullptr, "Staging", "/deploy", "Staging", false, true},
    {"UnmarkedInstallingIsLeftByStatus", Before::Nothing, nullptr, "Installing", "/status", "Installing", false, false},
    {"UnmarkedInstallingIsLeftByDashStatus", Before::Nothing, nullptr, "Installing", "-status", "Installing", false,
     false},
    {"UnmarkedInstallingIsLeftByStage", Before::Nothing, nullptr, "Installing", "/stage", "Installing", false, false},
    {"UnmarkedInstallingIsLeftByDeploy", Before::Nothing, nullptr, "Installing", "/deploy", "Installing", false, true},
    // The service's start recovers a killed run of this host.
    {"KilledStageIsRecoveredByTheServiceStart", Before::KilledStage, nullptr, "Staging", kServiceStart, "StageFailed",
     true, false},
    {"KilledDeployIsRecoveredByTheServiceStart", Before::KilledDeploy, nullptr, "Installing", kServiceStart,
     "InstallFailed", true, false},
};

TEST_P(RequestOwner, NextCommand) {
    const OwnerCase &c = GetParam();
    baselineIso();
    requestPages();
    const bool killed = c.before == Before::KilledStage || c.before == Before::KilledDeploy;
    if (killed) {
        undeterminedQueue();
        const bool deploy = c.before == Before::KilledDeploy;
        if (deploy) {
            ASSERT_EQ(run({"/stage"}).exitCode, 0) << logs();
        }
        engineHangsIn(deploy ? "deploy" : "stage");
        const pid_t pid = spawnKavri(program, {deploy ? "/deploy" : "/stage"}, root.at("/home/tester"),
                                     root.at("/e2ebin") + ":/usr/sbin:/usr/bin:/sbin:/bin", root.at("/killed.out"));
        ASSERT_GT(pid, 0);
        // The engine hangs: the run is past the state it wrote until it is killed.
        const bool reached = testsupport::waitFor(
            [&] {
                return contains(logs(), deploy ? "Calling install() in qarnvrell adapter" : "Staging in progress...");
            },
            120000);
        // The hanging engine too, which runs in a group of its own.
        e2esignal::killTree(pid);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(reached) << root.readFile("/killed.out") << logs();
        ASSERT_EQ(requestStatus(), deploy ? "Installing" : "Staging");
        ASSERT_TRUE(root.exists(kRunMark));
    } else {
        sim->command("redfish.tq.add T1 {\"Name\":\"T1\",\"Order\":1,\"Command\":\"Wait\",\"State\":\"Pending\","
                     "\"UpdatableBy\":[\"RuntimeAgent\"],\"WaitTimeSeconds\":1}");
    }
    const bool service = std::string(c.command) == kServiceStart;
    if (c.applianceState)
        applianceRequest(c.applianceState);
    // The service runs in an automatic mode only: the controller's page and
    // the local store, which decides at its start, say so.
    if (c.toolState)
        requestPages(c.toolState, "None", service ? "autostage" : "onDemand");
    if (service) {
        const std::string store = "/opt/kavri/vital/CKavriData.json";
        root.writeFile(store, std::regex_replace(root.readFile(store), std::regex("(\"Mode\" *: *)\"onDemand\""),
                                                 "$1\"autostage\""));
    }
    if (c.before == Before::Status) {
        const auto status = run({"-status"});
        EXPECT_FALSE(contains(status.out, "interrupted")) << status.out;
    }
    testsupport::RunResult r;
    if (service)
        runServiceOnce();
    else
        r = run({c.command});
    if (!service) {
        EXPECT_EQ(contains(r.out, "operation was recovered; current deploy status is"), c.recovered) << r.out << logs();
    }
    EXPECT_EQ(requestStatus(), c.endState)
        << r.out << (service ? testsupport::kavriLogs(root, "kavriservice") : logs());
    EXPECT_EQ(contains(messageId(), "Recovery"), c.recovered) << messageId();
    if (c.applianceState && !c.recovered) {
        const auto appliance = sim->command(
            "redfish.svc.pagebody /redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/");
        ASSERT_FALSE(appliance.empty());
        EXPECT_FALSE(contains(appliance.front(), "Recovery")) << appliance.front();
    }
    EXPECT_FALSE(root.exists(kRunMark));
    if (!killed) {
        const auto task = sim->command("redfish.tq.get T1");
        ASSERT_FALSE(task.empty());
        EXPECT_EQ(contains(task.front(), "\"State\":\"Complete\""), c.walked) << task.front() << r.out << logs();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RequestOwner, ::testing::ValuesIn(kOwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase> &i) { return std::string(i.param.name); });

} // namespace
