// Provider registration against the stand-in controller: the request order,
// the uploaded registries and schemas, rollback and recovery; virtual media,
// the controller's time and the credential guidance.
#include "CLumoAdapter.h"
#include "RestFixture.h"
#include "StopRequest.h"
#include "WaitFor.h"

#include <QDir>
#include <QJsonDocument>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using resttest::RestTest;

namespace {

std::string dataDir() { return testsupport::binDir() + "/../data"; }

std::string slurpFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Provider : public RestTest {
protected:
    void SetUp() override {
        RestTest::SetUp();
        model(6, 3);
        root.mkdirs("/opt/kavri/bin");
        root.mkdirs("/opt/kavri/data");
        for (const char *name :
             {"KavriProvider_Zel10.json", "KAVRITasksettings.json", "KavriRegistryEN_Redfish_zipped.json_gz",
              "KavriRegistryJP_Redfish_zipped.json_gz", "KavriSchema_Redfish_zipped.json_gz",
              "KavriSettingsSchema_Redfish_zipped.json_gz", "KavriTasksettings_Redfish_zipped.json_gz",
              "KavriSystemInventorySchema_Redfish_zipped.json_gz"})
            root.writeFile(std::string("/opt/kavri/data/") + name, slurpFile(dataDir() + "/" + name));
        cwd = QDir::currentPath();
        tool.setString("RequestStatus", "Idle");
        settings.setBool("RebootAllowed", false);
        inventory.setString("Generated", "");
    }
    void TearDown() override {
        stopService();
        QDir::setCurrent(cwd);
        RestTest::TearDown();
    }
    // What the service's pid file names: no file, a process that ended, a
    // live process that is no kavri service (this one), or a live process
    // that runs as the service.
    enum class Service { NoPidFile, Ended, OtherProgram, Running };
    void service(Service s) {
        stopService();
        const std::string pidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
        if (s == Service::NoPidFile) {
            unlink(root.at(pidFile).c_str());
            return;
        }
        pid_t pid = ::getpid();
        if (s == Service::Ended) {
            pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
                ::_exit(0);
            ::waitpid(pid, nullptr, 0);
        } else if (s == Service::Running) {
            // A program named kavri with no argument, as the service runs,
            // waiting on its input until it is ended.
            int input[2];
            ASSERT_EQ(::pipe(input), 0);
            pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::dup2(input[0], 0);
                ::close(input[0]);
                ::close(input[1]);
                ::execl("/bin/cat", "kavri", static_cast<char *>(nullptr));
                ::_exit(127);
            }
            ::close(input[0]);
            serviceInput = input[1];
            servicePid = pid;
            const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
            ASSERT_TRUE(
                testsupport::waitFor([&] { return testsupport::slurp(cmdline) == std::string("kavri\0", 6); }, 10000));
        }
        root.writeFile(pidFile, std::to_string(pid));
    }
    void stopService() {
        if (servicePid <= 0)
            return;
        ::close(serviceInput);
        ::kill(servicePid, SIGKILL);
        ::waitpid(servicePid, nullptr, 0);
        servicePid = 0;
    }
    pid_t servicePid = 0;
    int serviceInput = -1;
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const auto &l : requests())
            if ((l.find(" PUT ") != std::string::npos || l.find(" POST ") != std::string::npos ||
                 l.find(" DELETE ") != std::string::npos) &&
                l.find("/Sessions") == std::string::npos)
                out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }
    std::string stored(const std::string &uri) {
        std::string out;
        for (const auto &l : sim->command("redfish.svc.stored " + uri))
            out += l + "\n";
        if (!out.empty())
            out.pop_back(); // the reply's own line end
        return out;
    }
    bool recoveryFile() { return root.exists("/opt/kavri/data/KAVRIRegisterSequence.json"); }
    QString cwd;
    CHIntent tool, settings, inventory;
};

TEST_F(Provider, RegistrationOnAnEmptyController) {
    CLumoAdapter a(true);
    QString etag;
    EXPECT_FALSE(a.probeKavriNamespace(etag));
    ASSERT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 0);
    EXPECT_TRUE(a.isProviderRegistered());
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
    // What the controller inflated is the packaged source.
    const std::string src = testsupport::sourceDir() + "/kavri/data/";
    EXPECT_EQ(stored("/redfish/v1/registrystore/registries/en/kavrireg.v6_2_0.kavrireg/"),
              slurpFile(src + "KavriRegistryEN.json"));
    EXPECT_EQ(stored("/redfish/v1/registrystore/registries/jp/kavrireg.v6_2_0.kavrireg/"),
              slurpFile(src + "KavriRegistryJP.json"));
    EXPECT_EQ(stored("/redfish/v1/schemastore/en/KavriTaskSettings.v6_2_0.json/"),
              slurpFile(src + "KavriTasksettingsSchema.json"));
    EXPECT_EQ(stored("/redfish/v1/schemastore/jp/KavriSystemInventory.v6_2_0.json/"),
              slurpFile(src + "KavriSystemInventorySchema.json"));
    const auto headers = sim->command("redfish.svc.headers PUT /redfish/v1/schemastore/en/Kavri.v6_2_0.json/");
    EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Encoding: gzip"), headers.end());
    EXPECT_NE(std::find(headers.begin(), headers.end(), "X-CHRP-LUMO-PROVIDER-ID: KAVRI-PROVIDER"), headers.end());
    // The pages exist now; the tool page carries the first values.
    CHIntent page;
    EXPECT_EQ(a.readKavriNamespace(page, etag), 0);
    bool found = false;
    EXPECT_EQ(page.getString("ServiceVersion", found), "6.2.0.");
    // The controller types the page from the registered provider's Type.
    EXPECT_EQ(page.getString("@odata.type", found), "#Kavri.v6_2_0.Kavri");
    CHIntent tasks;
    EXPECT_EQ(a.readTaskSettingsNamespace(tasks, etag), 0);
    EXPECT_EQ(tasks.getString("TaskState", found), "Idle");
    EXPECT_TRUE(logHas("Namespace path=/redfish/v1/systems/1/qarnkavri/"));
    EXPECT_EQ(QDir::currentPath().toStdString(), root.at("/opt/kavri/bin"));
    // Registered: a second pass sends nothing.
    const size_t before = requests().size();
    EXPECT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 0);
    EXPECT_EQ(requests().size(), before);
    // The provider is found again and deleted.
    QString providerUri, toolUri, type, applianceUri;
    EXPECT_EQ(a.findProviderResources(providerUri, toolUri, type, applianceUri), 0);
    EXPECT_EQ(providerUri, "/redfish/v1/Providers/1/");
    EXPECT_EQ(toolUri, "/redfish/v1/systems/1/qarnkavri/");
    EXPECT_EQ(type, "Kavri.v6_2_0");
    EXPECT_EQ(a.deleteProvider(etag), 0);
    EXPECT_TRUE(sim->command("redfish.svc.providers").empty());
}

TEST_F(Provider, RefusedToolPageDeletesTheProviderAndFails) {
    CLumoAdapter a(true);
    sim->command("redfish.svc.fail PUT /redfish/v1/systems/1/qarnkavri/ 400 3");
    EXPECT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 21);
    EXPECT_FALSE(a.isProviderRegistered());
    EXPECT_TRUE(logHas("Kavri provider deregistered successfully"));
    EXPECT_TRUE(sim->command("redfish.svc.providers").empty());
    EXPECT_FALSE(recoveryFile());
    EXPECT_TRUE(requestsMatching("schemastore").empty());
}

TEST_F(Provider, UndeletableProviderLeavesARecoveryRecordThatTheNextPassClears) {
    CLumoAdapter a(true);
    sim->command("redfish.svc.fail PUT /redfish/v1/systems/1/qarnkavri/settings/ 400 3");
    sim->command("redfish.svc.fail DELETE /redfish/v1/Providers/1/ 500 3");
    sim->command("redfish.svc.fail PUT /redfish/v1/registrystore/registries/en/kavrireg.v6_2_0.kavrireg/ 500 1");
    EXPECT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 18);
    EXPECT_FALSE(a.isProviderRegistered());
    ASSERT_TRUE(recoveryFile());
    EXPECT_NE(root.readFile("/opt/kavri/data/KAVRIRegisterSequence.json").find("\"RegisterSequence\":4"),
              std::string::npos);
    EXPECT_TRUE(logHas("Kavri Message Catalog registration failed"));
    EXPECT_TRUE(requestsMatching("schemastore").empty());
    // The next pass registers again and its recovery run uploads and clears.
    EXPECT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 0);
    EXPECT_FALSE(recoveryFile());
    EXPECT_TRUE(logHas("Kavri Message Catalog or schema registration is success during recovery attempt"));
    EXPECT_EQ(requestsMatching("PUT /redfish/v1/schemastore/en/Kavri.v6_2_0.json/").size(), 2u);
}

TEST_F(Provider, RecoveryRecordDecidesWhatIsUploadedAgain) {
    struct Case {
        const char *record;
        size_t registries, schemas;
        bool kept;
    } cases[] = {
        {"{\"RegisterSequence\":1}", 0, 8, false},
        {"{\"RegisterSequence\":5}", 2, 8, false},
        {"{\"RegisterSequence\":2}", 2, 8, false},
        {"not json", 0, 0, true},
    };
    for (const auto &c : cases) {
        root.writeFile("/opt/kavri/data/KAVRIRegisterSequence.json", c.record);
        const size_t registries = requestsMatching("PUT /redfish/v1/registrystore/").size();
        const size_t schemas = requestsMatching("PUT /redfish/v1/schemastore/").size();
        CLumoAdapter a(true);
        a.recoverRegistration();
        EXPECT_EQ(requestsMatching("PUT /redfish/v1/registrystore/").size(), registries + c.registries) << c.record;
        EXPECT_EQ(requestsMatching("PUT /redfish/v1/schemastore/").size(), schemas + c.schemas) << c.record;
        EXPECT_EQ(recoveryFile(), c.kept) << c.record;
    }
    EXPECT_TRUE(logHas("Failed to read from file ../data/KAVRIRegisterSequence.json"));
}

// A recovery record an earlier build left under the name it gave the file
// is taken under the current name: moved there, then recovered as one of
// that name; beside a record of the current name it waits for the next
// check, and nothing is lost.
TEST_F(Provider, RecoveryRecordUnderTheEarlierNameIsTakenUnderTheCurrentOne) {
    const std::string current = "/opt/kavri/data/KAVRIRegisterSequence.json";
    const std::string earlier = "/opt/kavri/data/KavriRegisterSequence.json";
    struct Check {
        size_t registries, schemas;
        const char *current, *earlier; // what each name holds afterwards; null: no file
    };
    struct Case {
        const char *what;
        const char *current, *earlier; // the records left; null: none
        std::vector<Check> checks;     // after each recovery check in turn
    } cases[] = {
        {"the earlier name only", nullptr, "{\"RegisterSequence\":5}", {{2, 8, nullptr, nullptr}}},
        {"the earlier name only, unreadable", nullptr, "not json", {{0, 0, "not json", nullptr}}},
        {"both names",
         "{\"RegisterSequence\":1}",
         "{\"RegisterSequence\":2}",
         {{0, 8, nullptr, "{\"RegisterSequence\":2}"}, {2, 8, nullptr, nullptr}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &f : {std::make_pair(current, c.current), std::make_pair(earlier, c.earlier)}) {
            ::unlink(root.at(f.first).c_str());
            if (f.second)
                root.writeFile(f.first, f.second);
        }
        for (const auto &check : c.checks) {
            const size_t registries = requestsMatching("PUT /redfish/v1/registrystore/").size();
            const size_t schemas = requestsMatching("PUT /redfish/v1/schemastore/").size();
            CLumoAdapter a(true);
            a.recoverRegistration();
            EXPECT_EQ(requestsMatching("PUT /redfish/v1/registrystore/").size(), registries + check.registries);
            EXPECT_EQ(requestsMatching("PUT /redfish/v1/schemastore/").size(), schemas + check.schemas);
            for (const auto &f : {std::make_pair(current, check.current), std::make_pair(earlier, check.earlier)}) {
                EXPECT_EQ(root.exists(f.first), f.second != nullptr) << f.first;
                if (f.second && root.exists(f.first)) {
                    EXPECT_EQ(root.readFile(f.first), f.second) << f.first;
                }
            }
        }
    }
}

TEST_F(Provider, ToolResourceWithoutTypeIsNotTheToolsProvider) {
    CLumoAdapter a(true);
    root.writeFile("/p.json", "{\"Name\":\"Other\",\"Resources\":[{\"href\":\"/redfish/v1/systems/1/qarnkavri/\"}]}");
    CHIntent body;
    ASSERT_EQ(a.getHIntentFromJSONFile(QString::fromStdString(root.at("/p.json")), body), 0);
    QByteArray response;
    QString etag;
    ASSERT_EQ(a.performRestOperation(RestOp::Post, a.providersUri(), response, etag, body), 0);
    QString providerUri, toolUri, type, applianceUri;
    EXPECT_EQ(a.findProviderResources(providerUri, toolUri, type, applianceUri), 0);
    EXPECT_TRUE(providerUri.isEmpty());
    EXPECT_TRUE(toolUri.isEmpty());
    EXPECT_EQ(a.deleteProvider(etag), 0);
    EXPECT_TRUE(requestsMatching("DELETE").empty());
    EXPECT_EQ(sim->command("redfish.svc.providers").size(), 1u);
}

TEST_F(Provider, MissingProviderFilePostsNothing) {
    unlink(root.at("/opt/kavri/data/KavriProvider_Zel10.json").c_str());
    CLumoAdapter a(true);
    QString etag;
    EXPECT_EQ(a.registerProvider(etag), 1);
    EXPECT_TRUE(requestsMatching("POST").empty());
}

TEST_F(Provider, VirtualMediaAndTime) {
    CLumoAdapter a(true);
    QString etag;
    QString uri;
    ASSERT_EQ(a.getVirtualMediaUri(uri, "dvd"), 0);
    EXPECT_EQ(uri, "/redfish/v1/Managers/1/VirtualMedia/2/");
    const size_t before = requests().size();
    EXPECT_EQ(a.getVirtualMediaUri(uri, "Floppy"), 0); // cached, whatever the type
    EXPECT_EQ(uri, "/redfish/v1/Managers/1/VirtualMedia/2/");
    EXPECT_EQ(requests().size(), before);

    EXPECT_EQ(a.insertVirtualMedia("http://host/image.iso", "DVD", etag), 0);
    const auto body = sim->command("redfish.svc.stored /redfish/v1/Managers/1/VirtualMedia/2/");
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(body[0])),
              QJsonDocument::fromJson(
                  "{\"Image\":\"http://host/image.iso\",\"Oem\":{\"Dunmar\":{\"BootOnNextServerReset\":false}}}"));
    EXPECT_EQ(a.ejectVirtualMedia("DVD"), 0);
    EXPECT_EQ(a.insertVirtualMedia("http://host/cd.iso", "CD", etag), 0);
    EXPECT_EQ(sim->command("redfish.svc.stored /redfish/v1/Managers/1/VirtualMedia/2/").at(0),
              "{\"Image\":\"http://host/cd.iso\"}");
    EXPECT_TRUE(a.getVirtualMediaStatus("DVD", etag));
    EXPECT_TRUE(logHas("Zuv Virtual media is mounted :YES"));
    sim->command("redfish.svc.vmbusy on");
    EXPECT_EQ(a.insertVirtualMedia("http://host/other.iso", "CD", etag), 29);
    sim->command("redfish.svc.vmbusy off");
    EXPECT_EQ(a.ejectVirtualMedia("DVD"), 0);
    EXPECT_EQ(sim->command("redfish.svc.media 2").at(0), "0 ");
    EXPECT_FALSE(a.getVirtualMediaStatus("DVD", etag));

    sim->command("redfish.svc.datetime 2026-12-21T11:22:33Z");
    EXPECT_EQ(a.getControllerDateTime(etag), "2026-12-21T11:22:33Z");
    sim->command("redfish.svc.datetime -");
    EXPECT_EQ(a.getControllerDateTime(etag), "");
    EXPECT_FALSE(logHas("Unable to get ZUV Time at this moment."));
    sim->command("redfish.svc.fail GET /redfish/v1/Managers/1/DateTime/ 500 3");
    EXPECT_EQ(a.getControllerDateTime(etag), "");
    EXPECT_TRUE(logHas("Unable to get ZUV Time at this moment."));
    EXPECT_TRUE(a.testConnection(etag));
    EXPECT_EQ(a.deleteSession(etag), 1);
}

TEST_F(Provider, NoMediaOfTheTypeSendsNoPatch) {
    CLumoAdapter a(true);
    QString etag;
    EXPECT_EQ(a.insertVirtualMedia("http://host/image.iso", "Tape", etag), 1);
    EXPECT_TRUE(logHas("Not able to retreive the virtual media path"));
    EXPECT_TRUE(requestsMatching("PATCH").empty());
}

TEST_F(Provider, GuidanceChosenByWhatFails) {
    const std::string comm =
        "Communication to Zuv failed. If Zuv is configured in any of the higher security modes, then use kavri -set "
        "zuvusername=<username> zuvpassword=<password> to set the Zuv credentials. If Zuv is in CAC mode, then use "
        "kavri -addcertificate <path_to_certificate_file> to set the certificate details\n";
    const std::string notRunning =
        "Kavri service is not running. Execute '/etc/init.d/kavri restart' and retry the command.\n";
    struct Case {
        const char *what;
        const char *model;
        bool redfishGeneration, driver;
        Service service;
        std::string out;
        bool logged;
    } cases[] = {
        {"old firmware", "gen=4 sec=3 fwmajor=2 fwminor=29", true, true, Service::Running,
         "Current Zuv version is less than v2.30. Upgrade Zuv firmware to v2.30 or higher\n", false},
        {"no driver", "gen=6 sec=3", true, false, Service::Running,
         "Zuv Vosk Driver is not installed; Kavri cannot function with out Zuv Vosk Driver\n", false},
        {"legacy generation", "gen=6 sec=3", false, true, Service::Running,
         "Unable to read Zuv version details. Ensure that Zuv version is v2.30 or higher\n", false},
        {"service not running", "gen=6 sec=3", true, true, Service::NoPidFile, notRunning, false},
        {"pid file of a process that ended", "gen=6 sec=3", true, true, Service::Ended, notRunning, false},
        {"pid file of another program", "gen=6 sec=3", true, true, Service::OtherProgram, notRunning, false},
        {"production", "gen=6 sec=3", true, true, Service::Running, comm, false},
    };
    for (const auto &c : cases) {
        sim->command(std::string("model ") + c.model);
        // The driver package query is the host's only other esxcli question here.
        root.fakeDefault("esxcli", "", c.driver ? 0 : 1);
        service(c.service);
        const size_t logged = logCount("Zuv is in a higher security mode.");
        CLumoAdapter a(c.redfishGeneration);
        testing::internal::CaptureStdout();
        a.checkSecurityModeCredentials();
        a.checkSecurityModeCredentials();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
        EXPECT_EQ(logCount("Zuv is in a higher security mode."), logged) << c.what;
    }
}

// After a stop the checks behind the guidance are refused: the controller's
// requests, and after a second stop the host's commands, the driver query
// among them. No guidance is made of their refusals. Each row in a child, as
// a stop is never taken back.
TEST_F(Provider, NoGuidanceFromWhatAStopRefuses) {
    sim->command("model gen=6 sec=3");
    // The driver is installed.
    root.fakeDefault("esxcli", "", 0);
    service(Service::Running);
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "a second stop, in the last attempt" : "one stop");
        EXPECT_EXIT(
            {
                if (second) {
                    kavri::platform::requestEnd(SIGTERM);
                    kavri::platform::beginLastAttempt();
                } else {
                    kavri::platform::requestStop();
                }
                CLumoAdapter a(true);
                testing::internal::CaptureStdout();
                a.checkSecurityModeCredentials();
                const std::string out = testing::internal::GetCapturedStdout();
                std::fprintf(stderr, "said: [%s]\n", out.c_str());
                std::_Exit(out.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "said: \\[\\]");
    }
}

TEST_F(Provider, GuidancePrintedOnceExactly) {
    // Refused provider POST on a controller in high security with the
    // service running: the higher-security text, once.
    model(6, 4);
    service(Service::Running);
    root.fakeDefault("esxcli", "", 0);
    root.fakeAnswer("esxcli", "hardware pci list", testsupport::controllerPciListing());
    root.fakeAnswer("esxcli", "software vib get*", "zuv\n");
    testing::internal::CaptureStdout();
    // Without credentials the channel refuses the provider POST.
    CLumoAdapter a(true);
    EXPECT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 125);
    EXPECT_EQ(a.registerProviderAndInitNamespaces(tool, settings, inventory, false), 125);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string text =
        "Zuv is in a higher security mode. Kavri needs credentials to communicate with Zuv. Use kavri -set "
        "zuvusername=<username> zuvpassword=<password> to set the Zuv credentials. If Zuv is in CAC mode, then use "
        "kavri -addcertificate <path_to_certificate_file> to set the certificate details\n";
    EXPECT_EQ(out, text);
    EXPECT_TRUE(requestsMatching("PUT").empty());
}

} // namespace
