// The real kavri program, installed into a temporary root beside its data,
// against the stand-in controller: the service registers its provider and
// stops on SIGTERM; on-demand commands refuse while the controller's
// settings cannot be read, without closing a session.
#include "KavriLog.h"
#include "RunProgram.h"
#include "KavriInstall.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class KavriE2e : public ::testing::Test {
protected:
    void SetUp() override { program = testsupport::installKavri(root); }
    void TearDown() override {
        if (service > 0) {
            ::kill(service, SIGKILL);
            ::waitpid(service, nullptr, 0);
        }
        sim.reset();
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "50"};
    void startSim() {
        sim = std::make_unique<testsupport::ZuvSim>(root);
        root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
        sim->command("model gen=6 sec=3");
    }
    void startService() {
        service = ::fork();
        ASSERT_GE(service, 0);
        if (service == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    // Sends `sig` and answers the exit status, or -1 when the service did
    // not end.
    int stopService(int sig = SIGTERM) {
        ::kill(service, sig);
        int status = 0;
        const bool ended = waitFor([&] { return ::waitpid(service, &status, WNOHANG) == service; }, 20000);
        if (!ended)
            return -1;
        service = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    testsupport::RunResult run(const std::vector<std::string> &args) {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        return testsupport::runKavri(program, args, o);
    }
    std::string logs(const std::string &base) const { return testsupport::kavriLogs(root, base); }
    // Write requests the stand-in received from the `from`th request on,
    // outside the session collection.
    std::vector<std::string> writes(size_t from = 0) {
        std::vector<std::string> out;
        const auto all = sim->command("redfish.log");
        for (size_t i = from; i < all.size(); ++i) {
            const std::string &l = all[i];
            if ((contains(l, " PUT ") || contains(l, " POST ") || contains(l, " DELETE ")) && !contains(l, "/Sessions"))
                out.push_back(l.substr(l.find(' ') + 1));
        }
        return out;
    }
    std::vector<std::string> requestsMatching(const std::string &needle) {
        std::vector<std::string> out;
        for (const auto &l : sim->command("redfish.log"))
            if (contains(l, needle))
                out.push_back(l);
        return out;
    }
    // The stand-in keeps a provider's pages as written and does not add the
    // type member a controller gives them; this writes the tool page from the
    // packaged defaults with that member; `from` is replaced with `to`.
    void typeToolPage(const std::string &from = "", const std::string &to = "") {
        std::string page = root.readFile("/opt/kavri/data/KAVRI_Zel10.json");
        if (!from.empty()) {
            const size_t f = page.find(from);
            ASSERT_NE(f, std::string::npos) << from;
            page.replace(f, from.size(), to);
        }
        const std::string staging = "\"/tmp/stagingdirectory\"";
        const size_t at = page.find(staging);
        ASSERT_NE(at, std::string::npos);
        page.replace(at, staging.size(), "\"" + root.at("/opt/kavri/tmp/stagingdirectory") + "\"");
        page.insert(page.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
        for (char &c : page)
            if (c == '\n')
                c = ' ';
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + page);
    }
    // Starts the service, waits for its first poll to end and stops it.
    void runFirstPoll() {
        startService();
        ASSERT_TRUE(testsupport::waitForFirstPoll(root)) << logs("kavriservice");
        ASSERT_EQ(stopService(), 0);
    }
    // The same; the provider is registered after it.
    void registerThroughService() {
        runFirstPoll();
        ASSERT_FALSE(sim->command("redfish.svc.providers").empty());
    }
    template <typename F>
    static bool waitFor(F &&condition, int timeoutMs = 60000) {
        return testsupport::waitFor(condition, timeoutMs);
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string program;
    pid_t service = -1;
};

TEST_F(KavriE2e, ServiceRegistersItsProviderAndStopsOnSigterm) {
    startSim();
    startService();
    ASSERT_TRUE(testsupport::waitForFirstPoll(root)) << logs("kavriservice");
    const std::vector<std::string> expected = {
        "POST /redfish/v1/Providers/",
        "PUT /redfish/v1/systems/1/qarnkavri/",
        "PUT /redfish/v1/systems/1/qarnkavri/settings/",
        "PUT /redfish/v1/systems/1/qarnkavri/systeminventory/",
        "PUT /redfish/v1/systems/1/qarnkavri/tasksettings/",
        "PUT /redfish/v1/registrystore/registries/en/kavrireg.v6_2_0.kavrireg/",
        "PUT /redfish/v1/registrystore/registries/jp/kavrireg.v6_2_0.kavrireg/",
        "PUT /redfish/v1/schemastore/jp/Kavri.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/en/Kavri.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/jp/KavriSettings.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/en/KavriSettings.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/jp/KavriTaskSettings.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/en/KavriTaskSettings.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/jp/KavriSystemInventory.v6_2_0.json/",
        "PUT /redfish/v1/schemastore/en/KavriSystemInventory.v6_2_0.json/",
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_FALSE(sim->command("redfish.svc.providers").empty());
    EXPECT_EQ(stopService(), 0);
    EXPECT_FALSE(root.exists("/var/run/vmware/daemon-kavri-kavri.pid"));
    const std::string log = logs("kavriservice");
    EXPECT_TRUE(contains(log, "ZUV registration successful"));
    EXPECT_TRUE(contains(log, "Namespace path=/redfish/v1/systems/1/qarnkavri/"));
    const size_t signal = log.find("In killSignalHandler(); received kill signal\n");
    ASSERT_NE(signal, std::string::npos);
    EXPECT_LT(signal, log.find("Service stopped\n"));

    // The next start finds this version's provider and registers nothing.
    typeToolPage();
    const size_t seen = sim->command("redfish.log").size();
    const std::string found = "The provider type from Lumo is #Kavri.v6_2_0.Kavri and the qarnkavriversion is 6_2_0";
    const auto occurrences = [&] {
        const std::string text = logs("kavriservice");
        size_t n = 0;
        for (size_t p = text.find(found); p != std::string::npos; p = text.find(found, p + 1))
            ++n;
        return n;
    };
    const size_t before = occurrences(); // the first run may have read it already
    startService();
    ASSERT_TRUE(waitFor([&] { return occurrences() > before; })) << logs("kavriservice");
    EXPECT_EQ(stopService(), 0);
    for (const auto &w : writes(seen)) {
        EXPECT_FALSE(contains(w, "/Providers/")) << w;
        EXPECT_FALSE(contains(w, "store/")) << w;
    }
}

TEST_F(KavriE2e, ToolPageFailingItsModelCheckIsNotWritten) {
    // A stored tool record with its polling interval out of range: the tool
    // page is refused before any request and the new provider is taken back.
    root.mkdirs("/opt/kavri/vital");
    root.writeFile("/opt/kavri/vital/CKavriData.json",
                   "{\"ID\":\"QarnKavri\",\"PollingIntervalInMinutes\":1,\"StagingDirectory\":\"" +
                       root.at("/tmp/stagingdirectory") +
                       "\",\"ServiceVersion\":\"6.2.0.\",\"etag\":\"\",\"OperationRequestor\":\"OS "
                       "Administrator\",\"Mode\":\"autostage\",\"Verify\":\"autoVerify\",\"IsSelfUpdate\":false}");
    startSim();
    ASSERT_NO_FATAL_FAILURE(runFirstPoll());
    const std::string log = logs("kavriservice");
    EXPECT_TRUE(contains(log, "PollingIntervalInMinutes value 1 is invalid")) << log;
    EXPECT_TRUE(contains(log, "Failed to put into qarnkavri name space"));
    const auto sent = writes();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "POST /redfish/v1/Providers/");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "PUT /redfish/v1/systems/1/qarnkavri/"), 0);
    EXPECT_TRUE(sim->command("redfish.svc.providers").empty());
}

TEST_F(KavriE2e, StoredControllerCredentialsLetTheServiceRegister) {
    // A controller in high security mode takes the tool only with
    // credentials: stored by -set, they log the service in.
    startSim();
    sim->command("model gen=6 sec=4");
    const std::string guidance = "Zuv is in a higher security mode. Kavri needs credentials to communicate with Zuv.";
    ASSERT_NO_FATAL_FAILURE(runFirstPoll());
    EXPECT_TRUE(contains(logs("kavriservice"), guidance)) << logs("kavriservice");
    EXPECT_TRUE(writes().empty());
    testsupport::removeTree(root.at("/opt/kavri/tmp"));
    const auto bad = run({"-set", "zuvusername=admin", "zuvpassword=wrongpass"});
    EXPECT_FALSE(bad.timedOut);
    EXPECT_TRUE(contains(bad.out, "Zuv cannot be accessed with the username and password supplied.")) << bad.out;
    EXPECT_FALSE(root.exists("/opt/kavri/vital/kavri_aes"));
    // The command's own provider check registers the tool once it may log in.
    const size_t seen = sim->command("redfish.log").size();
    const auto r = run({"-set", "zuvusername=admin", "zuvpassword=adminpass"});
    EXPECT_TRUE(contains(r.out, "Successfully saved Zuv credentials. Use the command kavri -clearzuvcreds to clear "
                                "stored Zuv credentials."))
        << r.out << r.err;
    EXPECT_TRUE(root.exists("/opt/kavri/vital/kavri_aes"));
    ASSERT_NO_FATAL_FAILURE(runFirstPoll());
    const auto sent = writes(seen);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "POST /redfish/v1/Providers/");
    EXPECT_TRUE(contains(logs("kavri") + logs("kavriservice"), "ZUV registration successful"));
    bool loggedIn = false;
    for (const auto &l : sim->log())
        loggedIn = loggedIn || contains(l, "login user=admin");
    EXPECT_TRUE(loggedIn);
    for (const std::string base : {"kavri", "kavriservice"})
        EXPECT_FALSE(contains(logs(base), "adminpass")) << base;
}

// Without a TPM the credentials are still saved: the TPM library says
// nothing on the console and the tool notes the unsealed pass phrase once in
// its own log.
TEST_F(KavriE2e, CredentialsSavedWithoutTpmQuietly) {
    startSim();
    sim->command("model gen=6 sec=4");
    ::unsetenv("TSS2_LOG");
    const auto r = run({"-set", "zuvusername=admin", "zuvpassword=adminpass"});
    EXPECT_TRUE(contains(r.out, "Successfully saved Zuv credentials.")) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string log = logs("kavri");
    const std::string note = "No TPM key to seal the passphrase with: it is stored unsealed";
    ASSERT_TRUE(contains(log, note)) << log;
    EXPECT_EQ(log.find(note), log.rfind(note));
    // Nothing the tool wrote holds the password in the clear.
    std::vector<std::string> folders = {"/opt/kavri/tmp", "/opt/kavri/vital"};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        for (const auto &name : testsupport::filesIn(root.at(folder))) {
            struct stat st {};
            const std::string path = folder + "/" + name;
            if (::lstat(root.at(path).c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(path);
            } else if (S_ISREG(st.st_mode)) {
                EXPECT_FALSE(contains(root.readFile(path), "adminpass")) << path;
            }
        }
    }
    EXPECT_FALSE(contains(r.out + r.err, "adminpass"));
}

TEST_F(KavriE2e, OnDemandCommandRefusesWithoutTheController) {
    // The command stops before it works with the controller.
    const auto r = run({"/stage"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(logs("kavri"), "Command 3 execution will not proceed as Lumo is not accessible."))
        << logs("kavri");
    EXPECT_FALSE(contains(logs("kavri"), "Mode of update is detected"));
}

TEST_F(KavriE2e, OnDemandStageWithoutRequestEndsBeforeStaging) {
    startSim();
    registerThroughService();
    typeToolPage();
    testsupport::removeTree(root.at("/opt/kavri/tmp"));
    const auto r = run({"/stage"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "No action needed, firmware deployment request and Zuv task queue both are empty.\n") << r.err;
    const std::string log = logs("kavri");
    EXPECT_TRUE(contains(log, "Mode of update is detected as 84.")) << log;
    EXPECT_FALSE(contains(log, "Object creation")) << log;
    EXPECT_FALSE(contains(log, "not accessible")) << log;
}

// More commands at once than the controller has channel nodes for two each
// (a session and the audit log): a command waiting for a node lets go of
// the nodes it holds idle, so that none keeps another from its first node
// and each one's audit records go out.
TEST_F(KavriE2e, FourCommandsAtOnceEachSendTheirAuditRecords) {
    startSim();
    registerThroughService();
    typeToolPage("\"Mode\": \"autostage\"", "\"Mode\": \"ondemand\"");
    const size_t logged = logs("kavri").size();
    std::vector<testsupport::RunResult> results(4);
    std::vector<std::thread> commands;
    for (auto &result : results)
        commands.emplace_back([&] { result = run({"/status"}); });
    for (auto &c : commands)
        c.join();
    for (const auto &r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "Zuv Security Mode")) << r.out;
        EXPECT_FALSE(contains(r.err, "Audit record not sent")) << r.err;
    }
    const std::string log = logs("kavri").substr(logged);
    for (const char *lost : {"QarnKavri Allocation class Failed", "Log to Blackbox failed", "Failed to Logged the"})
        EXPECT_FALSE(contains(log, lost)) << lost;
}

TEST_F(KavriE2e, FirstPollRunsTheCycleOnASeededStore) {
    startSim();
    ASSERT_NO_FATAL_FAILURE(runFirstPoll());
    const std::string log = logs("kavriservice");
    // An empty vital folder is seeded before the controller is asked.
    const size_t seeded = log.find("The Kavri DB has been initialized with default Schema values");
    const size_t start = log.find("Running automode on service start\n");
    const size_t box = log.find("OS and Zuv details:\n");
    const size_t mode = log.find("Mode of update is detected as 84.");
    const size_t interval = log.find("PollingIntervalInMinutes=5 minutes\n");
    ASSERT_NE(seeded, std::string::npos) << log;
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(box, std::string::npos) << log;
    ASSERT_NE(mode, std::string::npos) << log;
    ASSERT_NE(interval, std::string::npos) << log;
    EXPECT_LT(seeded, start);
    EXPECT_LT(start, box);
    EXPECT_LT(box, mode);
    EXPECT_LT(mode, interval);
    EXPECT_TRUE(contains(log, "ZUV Type: Zuv6")) << log;
    EXPECT_TRUE(contains(log, "No action needed, firmware deployment request is empty and Zuv queue is empty."));
    EXPECT_TRUE(root.exists("/opt/kavri/vital/CKavriSettingsData.json"));
}

TEST_F(KavriE2e, MalformedToolPageDoesNotEndTheService) {
    startSim();
    registerThroughService();
    typeToolPage("\"PollingIntervalInMinutes\": 5", "\"PollingIntervalInMinutes\": \"two\"");
    testsupport::removeTree(root.at("/opt/kavri/tmp"));
    timeScale.set("200"); // five minutes to the next poll
    startService();
    // The page fails its model check; the local record's interval serves and
    // the service polls on.
    ASSERT_TRUE(waitFor([&] { return contains(logs("kavriservice"), "Polling interval reached\n"); }))
        << logs("kavriservice");
    EXPECT_EQ(stopService(), 0);
    const std::string log = logs("kavriservice");
    EXPECT_TRUE(contains(log, "PollingIntervalInMinutes=5 minutes\n")) << log;
    EXPECT_LT(log.find("PollingIntervalInMinutes=5 minutes\n"), log.find("Polling interval reached\n"));
    EXPECT_TRUE(contains(log, "Service stopped\n"));
}

// A stop by either signal ends the service within seconds, also while the
// controller is gone in the middle of a cycle: the pid file goes, the stop is
// logged, and "Stopped" reaches a controller that answers; for a gone one it
// is kept locally and the failed write is logged.
class ServiceStop : public KavriE2e, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ServiceStop, EndsWithinSeconds) {
    const int sig = std::get<0>(GetParam());
    const bool gone = std::get<1>(GetParam());
    startSim();
    startService();
    ASSERT_TRUE(testsupport::waitForFirstPoll(root)) << logs("kavriservice");
    if (gone) {
        const size_t seen = logs("kavriservice").size();
        sim.reset();
        // The next cycle's requests to the gone controller wait for a node
        // (its channel, closed between polls, finds none to open again),
        // then fail: the stop comes during the wait or after the failure.
        ASSERT_TRUE(waitFor([&] {
            const std::string log = logs("kavriservice");
            return log.find("Error value from Transaction is", seen) != std::string::npos ||
                   log.find("waiting for a free channel node", seen) != std::string::npos;
        })) << logs("kavriservice");
    }
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(stopService(sig), 0) << logs("kavriservice");
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    std::printf("%s, controller %s: exit %lld ms after the signal\n", sig == SIGTERM ? "SIGTERM" : "SIGUSR1",
                gone ? "gone" : "answering", static_cast<long long>(took));
    EXPECT_LT(took, 10000);
    EXPECT_FALSE(root.exists("/var/run/vmware/daemon-kavri-kavri.pid"));
    const std::string log = logs("kavriservice");
    const size_t signal = log.find("In killSignalHandler(); received kill signal\n");
    ASSERT_NE(signal, std::string::npos) << log;
    const size_t stopped = log.find("Service stopped\n", signal);
    ASSERT_NE(stopped, std::string::npos) << log;
    const std::regex state("\"ServiceState\"\\s*:\\s*\"Stopped\"");
    EXPECT_TRUE(std::regex_search(root.readFile("/opt/kavri/vital/CKavriData.json"), state));
    const std::string failed = "Unable to perform set string in Lumo for QARNKAVRI";
    if (gone) {
        EXPECT_NE(log.find(failed, stopped), std::string::npos) << log.substr(stopped);
    } else {
        EXPECT_EQ(log.find(failed, stopped), std::string::npos) << log.substr(stopped);
        const auto page = sim->command("redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/");
        ASSERT_FALSE(page.empty());
        EXPECT_TRUE(std::regex_search(page.front(), state)) << page.front();
    }
}

INSTANTIATE_TEST_SUITE_P(SignalAndController, ServiceStop,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGUSR1), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &info) {
                             return std::string(std::get<0>(info.param) == SIGTERM ? "Sigterm" : "Sigusr1") +
                                    (std::get<1>(info.param) ? "ControllerGone" : "ControllerAnswering");
                         });

} // namespace

namespace {

// The root script's stop ends every kavri service of its root, also one
// whose pid file is gone.
TEST(KavriRootScript, StopEndsEveryServiceOfTheRoot) {
    testsupport::TempRoot root;
    const std::string script = testsupport::sourceDir() + "/scripts/kavri-sim-root.sh";
    testsupport::RunOptions o;
    o.timeoutMs = 120000;
    auto r = testsupport::runProgram("/bin/bash", {script, "start", root.at("/"), testsupport::binDir() + "/.."}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string pidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
    testsupport::KavriService service(root, root.at("/opt/kavri/bin/kavri"), {{"KAVRI_TEST_TIME_SCALE", "50"}});
    ASSERT_TRUE(testsupport::waitFor([&] { return root.exists(pidFile); }, 60000));
    ::unlink(root.at(pidFile).c_str());
    r = testsupport::runProgram("/bin/bash", {script, "stop", root.at("/")}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(service.wait(), 0) << "the service still runs";
}

} // namespace
