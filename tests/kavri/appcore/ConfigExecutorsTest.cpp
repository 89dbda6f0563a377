// Executors of the configuration, credential and small commands over the
// in-memory controller doubles: the controller-queued status report, the
// certificate and deregistration outcomes, the settings file round trip,
// its parser errors and the bundle import.
#include "FakeLinks.h"

#include "CHalvarnStatusCommandExecutor.h"
#include "ConfigCommandExecutors.h"
#include "SettingsFileExecutors.h"

#include "CGlobal.h"
#include "FolderSwap.h"
#include "TempRoot.h"
#include "../CommonLayerScope.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <functional>
#include <stdexcept>

using appcoretest::FakeFacade;
using appcoretest::FakeRest;

namespace {

HSharedPtr record(const QString &json) { return CHIntent::parseJson(json); }

HSharedPtr parameter(const QString &name, const QString &value) {
    HSharedPtr p(new CHIntent());
    p->setString("parameter_name", name);
    p->setString("parameter_value", value);
    return p;
}

// Keeps what it is asked to apply.
class RecordingSet : public CCommandExecutor {
public:
    RecordingSet() : CCommandExecutor(false, true, nullptr) {}
    void setParameters(const HIntentList &list) override { applied = list; }
    int execute() override { return result; }
    QStringList pairs() const {
        QStringList out;
        for (const HSharedPtr &p : applied) {
            bool ok = false;
            out << p->getString("parameter_name", ok) + "=" + p->getString("parameter_value", ok);
        }
        return out;
    }
    HIntentList applied;
    int result = 0;
};

struct CollectionRest : FakeRest {
    QMap<QString, QString> collections;
    bool connects = true;
    int saveResult = 0;
    int generation = 6;
    float version = 2.5f;
    QStringList calls;
    int getResource(const QString &uri, HSharedPtr &r) override {
        r = collections.contains(uri) ? record(collections.value(uri)) : HSharedPtr();
        return r ? 0 : 1;
    }
    int getFirmwareVersion(int &type, float &v, bool) override {
        type = generation;
        v = version;
        return 0;
    }
    bool testConnection(QString &) override { return connects; }
    int saveControllerCertificate(const QString &, const QString &, const QString &) override { return saveResult; }
    int deleteProvider(QString &) override { return calls << "deleteProvider", 0; }
};

struct RestFacade : FakeFacade {
    CollectionRest controller;
    IControllerRestAccess *restAdapter() override { return &controller; }
};

class ConfigExecutors : public ::testing::Test {
protected:
    std::string captured(const std::function<void()> &f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    testsupport::TempRoot root;
    kavritest::CommonLayerScope common;
    RestFacade facade;
};

std::string valueLine(const std::string &label, const std::string &value) {
    std::string l = label;
    l.resize(std::max<size_t>(40, l.size()), '.');
    std::string v = value;
    v.resize(std::max<size_t>(40, v.size()), ' ');
    return l + ": " + v + "\n";
}

// Counts the status tables asked for, in place of the report writer.
struct CountingReport : IStatusReport {
    std::vector<bool> runs; // the offline flag of each
    void generateStatusReport(bool offline) override { runs.push_back(offline); }
};

TEST_F(ConfigExecutors, QueuedStatusReportListsTheControllersMembers) {
    facade.sync.queued = true;
    facade.controller.collections["/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=."] =
        R"({"Members@odata.count":4,"Members":[
            {"Command":"applyupdate","Filename":"bios.bin","Name":"BIOS","State":"Pending","UpdatableBy":["Uefi","Bmc"]},
            {"Command":"ResetServer","Filename":"","Name":"reset","State":"Pending","UpdatableBy":"Bmc"},
            {"Command":"ApplyUpdate","Filename":"nic.bin","Name":"NIC","State":"Pending","UpdatableBy":"runtimeagent"},
            {"Command":"ApplyUpdate","Filename":"bios.bin","Name":"BIOS2","State":"Exception","UpdatableBy":["RuntimeAgent"]}]})";
    facade.controller.collections["/redfish/v1/UpdateService/ComponentRepository/?$expand=."] =
        R"({"Members@odata.count":1,"Members":[
            {"Filename":"bios.bin","Version":"2.10","Criticality":"Critical","Activates":"AfterReboot"}]})";
    QSharedPointer<CountingReport> report(new CountingReport());
    CHalvarnStatusCommandExecutor status(false, false, &facade, true, false, report);
    int rc = -1;
    const std::string out = captured([&] { rc = status.execute(); });
    EXPECT_EQ(rc, 0);
    // The status table comes first, with the report flag.
    EXPECT_EQ(report->runs, std::vector<bool>{true});
    std::string expected = "\n--------------------\n[ INVENTORY REPORT ]\n--------------------\n\n";
    expected += valueLine("ComponentCountInZuvTaskQueue", "3") + valueLine("KavriUpdateableComponents", "1") +
                valueLine("UEFIUpdateableComponents", "1") + valueLine("ZuvUpdateableComponents", "1") +
                valueLine("RebootRequiredAfterDeploy", "yes");
    const auto block = [&](int n, const std::string &file, const std::string &name, const std::string &reboot,
                           const std::string &version, const std::string &state, const std::string &criticality,
                           const std::string &by) {
        return "\nComponent " + std::to_string(n) + ")\n\n" + valueLine("ComponentFileName", file) +
               valueLine("ComponentName", name) + valueLine("RebootRequired", reboot) +
               valueLine("VersionInZuvTaskQueue", version) + valueLine("State", state) +
               valueLine("Criticality", criticality) + valueLine("UpdatableBy", by);
    };
    // The second bios.bin task replaced the first one's record; nic.bin has
    // no repository entry.
    expected += block(1, "bios.bin", "BIOS2", "yes", "2.10", "Exception", "Critical", "RuntimeAgent");
    expected += block(2, "nic.bin", "NIC", "", "", "Pending", "", "runtimeagent");
    expected += block(3, "bios.bin", "BIOS2", "yes", "2.10", "Exception", "Critical", "RuntimeAgent");
    EXPECT_EQ(out, expected);
}

TEST_F(ConfigExecutors, QueuedStatusReportWithNothingQueuedOrOutsideTheMode) {
    facade.sync.queued = true;
    facade.controller.collections["/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=."] =
        R"({"Members@odata.count":1,"Members":[{"Command":"ResetServer","Filename":"x"}]})";
    QSharedPointer<CountingReport> report(new CountingReport());
    CHalvarnStatusCommandExecutor status(false, false, &facade, false, false, report);
    const std::string out = captured([&] { EXPECT_EQ(status.execute(), 0); });
    EXPECT_NE(out.find(valueLine("ComponentCountInZuvTaskQueue", "0")), std::string::npos) << out;
    EXPECT_NE(out.find(valueLine("RebootRequiredAfterDeploy", "no")), std::string::npos);
    EXPECT_EQ(out.find("Component 1)"), std::string::npos);
    facade.sync.queued = false;
    CHalvarnStatusCommandExecutor outside(false, false, &facade, false, false, report);
    EXPECT_EQ(captured([&] { EXPECT_EQ(outside.execute(), 0); }), "");
    // Outside the mode only the status table is shown.
    EXPECT_EQ(report->runs, (std::vector<bool>{false, false}));
}

// The imports, the key import and the queued status are built with the
// executor or writer they hand their work to.
TEST_F(ConfigExecutors, MissingCollaboratorIsRefusedByName) {
    const std::pair<const char *, std::function<void()>> builds[] = {
        {"The set executor of the import",
         [&] { CImportConfigCommandExecutor(false, true, &facade, {}, CCommandExecutorSharedPtr(), false, false); }},
        {"The set executor of the bundle import",
         [&] {
             CImportConfigFromTrovaCommandExecutor(false, true, &facade, &facade.sync, {}, CCommandExecutorSharedPtr(),
                                                   {});
         }},
        {"The signing-key importer",
         [&] { CImportKeysCommandExecutor(false, false, &facade, &facade.sync, IKeyBundleImporterSharedPtr(), {}); }},
        {"The status report of the queued status",
         [&] { CHalvarnStatusCommandExecutor(false, false, &facade, false, false, {}); }},
    };
    for (const auto &b : builds) {
        try {
            b.second();
            ADD_FAILURE() << "no refusal without " << b.first;
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), std::string(b.first) + " is missing");
        }
    }
}

TEST_F(ConfigExecutors, AddCertificateOutcomesAndExitCodes) {
    root.writeFile("/cert.pem", "c");
    root.writeFile("/key.pem", "k");
    const struct {
        int generation;
        float version;
        bool connects;
        int save;
        int exit;
        std::string text;
    } cases[] = {
        {5, 2.09f, true, 0, 15,
         "Adding certificates is supported only for Zuv 5 with version greater than or equal "
         "to 2.10\n"},
        {5, 2.10f, true, 0, 0, "Successfully connected to Zuv."},
        {5, 2.44f, false, 0, 1, "Zuv connection was unsuccessful."},
        {6, 1.0f, true, 1, 1, "Error while saving certificate to database.\n"},
        {4, 9.0f, true, 0, 15, "Adding certificates is supported only"},
    };
    for (const auto &c : cases) {
        facade.controller.generation = c.generation;
        facade.controller.version = c.version;
        facade.controller.connects = c.connects;
        facade.controller.saveResult = c.save;
        CAddCertificateCommandExecutor add(false, false, &facade, &facade.controller,
                                           {parameter("FILENAME", QString::fromStdString(root.at("/cert.pem")))});
        // The prompts read from standard input: the key path, then "no".
        const std::string input = root.at("/key.pem") + "\nno\n";
        FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
        FILE *saved = stdin;
        stdin = in;
        int rc = -1;
        const std::string out = captured([&] { rc = add.execute(); });
        stdin = saved;
        fclose(in);
        EXPECT_EQ(rc, c.exit) << c.generation << " " << c.version;
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

class FakeServiceManager : public CQarnToolsServiceManager {
public:
    int state = kServiceStopped, stopResult = 0, deregisterResult = 0;
    int getServiceState() override { return state; }
    int startService() override { return 0; }
    int stopService() override { return stopResult; }
    int reservedOperation() override { return 0; }
    int deregisterService() override { return deregisterResult; }
    bool isSystemdLinux() override { return false; }
    int installService(const QString &) override { return 0; }
};

TEST_F(ConfigExecutors, DeregisterKeepsTheServiceStepsResult) {
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "1000");
    facade.controller.namespaceAnswers = true;
    const struct {
        int state, stop, deregister, exit;
        std::string text;
    } cases[] = {
        {kServiceRunning, 3, 0, 3, "Failed to stop service. Service deregistration failed\n"},
        {kServiceStopped, 0, 7, 7, "Service deregistration failed\n"},
        {kServiceRunning, 0, 0, 0, "Service deregistration successful\n"},
    };
    for (const auto &c : cases) {
        QSharedPointer<FakeServiceManager> manager(new FakeServiceManager());
        manager->state = c.state;
        manager->stopResult = c.stop;
        manager->deregisterResult = c.deregister;
        CDeregisterCommandExecutor deregister(false, false, manager, CCommandExecutorSharedPtr(), &facade.controller,
                                              &facade, true, false);
        int rc = -1;
        const std::string out = captured([&] { rc = deregister.execute(); });
        // The provider is removed in every case, and that alone turns no
        // failure into a success.
        EXPECT_EQ(rc, c.exit) << c.text;
        EXPECT_NE(out.find(c.text + "Successfully removed Kavri Lumo Provider\n"), std::string::npos) << out;
    }
    EXPECT_THROW(CDeregisterCommandExecutor(false, false, CQarnToolsServiceManagerSharedPtr(),
                                            CCommandExecutorSharedPtr(), nullptr, nullptr, true, false),
                 std::runtime_error);
}

// Settings of a tool in the middle of a self-update, as the facade returns them.
void selfUpdatingSettings(FakeFacade &f, const QString &staging) {
    f.values["QARNKAVRI.IsSelfUpdate"] = true;
    f.values["QARNKAVRI.KavriCompName"] = "kavri-6.2.1.zip";
    f.values["QARNKAVRI.SelfUpdateStatus"] = "InProgress";
    f.values["QARNKAVRI.OperationRequestor"] = "OS Administrator";
    f.values["QARNKAVRI.QARNVRELLPID"] = 4711;
    f.values["QARNKAVRI.Verify"] = "autoVerify";
    f.values["QARNKAVRI.ServiceVersion"] = "6.2.0.";
    f.values["QARNKAVRI.StagingDirectory"] = staging;
    f.values["QARNKAVRI.PollingIntervalInMinutes"] = 30;
    f.values["QARNKAVRI.Mode"] = "autostage";
    f.values["Settings.RequestStatus"] = "Installing";
    f.values["Settings.UriBaselineVersion"] = "2026.12";
    f.values["Settings.UriBaseline"] = "https://admin:s3cr@t@repo.example/bundle.iso";
    f.values["Settings.InstallOrStageOccurredViaMode"] = "StagedInOnDemandMode";
    f.values["Settings.UpdateSubOperationAllowed"] = "Ignore";
    f.values["Settings.DirectDeploy"] = false;
    f.values["Settings.InstallationOptions"] = QVariant::fromValue(record(R"({"Rewrite":true,"FirmwareOnly":true})"));
    f.values["Settings.RebootOptions"] =
        QVariant::fromValue(record(R"({"Action":"Always","RebootMessage":"Going down","DelaySeconds":120})"));
    f.values["Settings.OptionalComponents"] = QVariant::fromValue(record(R"({"SNMP":true})"));
    f.values["Settings.SaveLogs"] = true;
    f.values["Settings.TpmByPassFlag"] = false;
    f.values["Settings.IgnoreWarnings"] = true;
    f.values["Settings.StageRetryCount"] = 3;
    f.values["Settings.EnableZuvQueuedUpdates"] = true;
    f.values["Settings.RebootAllowed"] = true;
}

TEST_F(ConfigExecutors, ExportThenImportAppliesTheSameSettings) {
    const QString staging = QString::fromStdString(root.at("/staging"));
    root.mkdirs("/staging");
    selfUpdatingSettings(facade, staging);
    const QString file = QString::fromStdString(root.at("/export.dat"));
    CExportConfigCommandExecutor exporter(false, true, false, &facade, {parameter("FILENAME", file)});
    ASSERT_EQ(exporter.execute(), 0);
    const std::string golden = "[<ISSELFUPDATE>]\ntrue\n[<KAVRICOMPNAME>]\nkavri-6.2.1.zip\n[<SELFUPDATESTATUS>]\n"
                               "InProgress\n[<OPERATIONREQUESTOR>]\nOS Administrator\n[<QARNVRELLPID>]\n4711\n"
                               "[<REQUESTSTATUS>]\nInstalling\n[<BASELINEVERSION>]\n2026.12\n[<BASELINEURI>]\n"
                               "https://<********>repo.example/bundle.iso\n[<INSTALLSTAGEOCCURREDMODE>]\n"
                               "StagedInOnDemandMode\n[<VERIFY>]\nautoVerify\n[<UPDATESUBOPERATIONALLOWED>]\nIgnore\n"
                               "[<DirectDeploy>]\nfalse\n[<FORCE>]\nREWRITE,FIRMWARE\n[<ACTION>]\nAlways\n"
                               "[<REBOOTMESSAGE>]\nGoing down\n[<REBOOTDELAY>]\n120\n[<STAGINGDIRECTORY>]\n" +
                               staging.toStdString() +
                               "\n[<SAVELOGS>]\ntrue\n[<TPMBYPASSFLAG>]\nfalse\n[<POLLINGINTERVALINMINUTES>]\n30\n"
                               "[<IGNOREWARNINGS>]\ntrue\n[<OPTIONALCOMPONENTS>]\nSNMP\n[<MODE>]\nautostage\n"
                               "[<STAGERETRYCOUNT>]\n3\n[<ENABLEZUVQUEUEDUPDATES>]\ntrue\n[<REBOOTALLOWED>]\ntrue\n";
    EXPECT_EQ(root.readFile("/export.dat"), golden);
    struct stat st {};
    ASSERT_EQ(::stat(root.at("/export.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(root.exists("/staging/ExportedSystemInventoryData.json"));

    QSharedPointer<RecordingSet> set(new RecordingSet());
    CImportConfigCommandExecutor importer(false, true, &facade, {parameter("FILENAME", file)}, set, false, false);
    EXPECT_EQ(importer.execute(), 0);
    // Every exported block but the masked baseline comes back; FORCE and
    // REBOOTALLOWED as the value check leaves them.
    const QStringList expected = {"ISSELFUPDATE=true",
                                  "KAVRICOMPNAME=kavri-6.2.1.zip",
                                  "SELFUPDATESTATUS=InProgress",
                                  "OPERATIONREQUESTOR=OS Administrator",
                                  "QARNVRELLPID=4711",
                                  "REQUESTSTATUS=Installing",
                                  "BASELINEVERSION=2026.12",
                                  "INSTALLSTAGEOCCURREDMODE=StagedInOnDemandMode",
                                  "VERIFY=autoVerify",
                                  "UPDATESUBOPERATIONALLOWED=Ignore",
                                  "DIRECTDEPLOY=false",
                                  "FORCE=REWRITE,FIRMWARE",
                                  "ACTION=Always",
                                  "REBOOTMESSAGE=Going down",
                                  "REBOOTDELAY=120",
                                  "STAGINGDIRECTORY=" + staging,
                                  "SAVELOGS=true",
                                  "TPMBYPASSFLAG=false",
                                  "POLLINGINTERVALINMINUTES=30",
                                  "IGNOREWARNINGS=true",
                                  "OPTIONALCOMPONENTS=SNMP",
                                  "MODE=autostage",
                                  "STAGERETRYCOUNT=3",
                                  "ENABLEZUVQUEUEDUPDATES=true",
                                  "REBOOTALLOWED=true"};
    EXPECT_EQ(set->pairs().join("|").toStdString(), expected.join("|").toStdString());
}

// The service version decides two blocks of a self-update's export: the
// sub-operation flag from 2.6 on, the staging folder unless it reads 2.3.5.
TEST_F(ConfigExecutors, ExportBlocksFollowTheServiceVersion) {
    const struct {
        const char *version;
        bool subOperation, staging;
    } cases[] = {
        {"1.9.0", false, true},  {"2.5.9", false, true}, {"2.6.0", true, true},   {"2.6.3-12", true, true},
        {"2.7.0", true, true},   {"3.0.0", true, true},  {"6.2.0.", true, true},  {"2.3.4", false, true},
        {"2.3.5", false, false}, {"2.3.6", false, true}, {"12.3.5", true, false},
    };
    root.mkdirs("/staging");
    const QString file = QString::fromStdString(root.at("/export.dat"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        selfUpdatingSettings(facade, QString::fromStdString(root.at("/staging")));
        facade.values["QARNKAVRI.ServiceVersion"] = c.version;
        CExportConfigCommandExecutor exporter(false, true, false, &facade, {parameter("FILENAME", file)});
        ASSERT_EQ(exporter.execute(), 0);
        const std::string text = root.readFile("/export.dat");
        EXPECT_EQ(text.find("[<UPDATESUBOPERATIONALLOWED>]\nIgnore\n") != std::string::npos, c.subOperation) << text;
        EXPECT_EQ(text.find("[<STAGINGDIRECTORY>]") != std::string::npos, c.staging) << text;
    }
}

// The export's folder exchanged again and again with a link into the tool's
// state while the settings are exported there: each export lands in that
// folder or is refused; none lands in the state folder, and no temporary is
// left in either.
TEST_F(ConfigExecutors, ExportFolderSwappedForALinkNeverLeadsIntoTheToolsState) {
    testsupport::ScopedEnv testRoot("KAVRI_TEST_ROOT", root.path());
    root.writeFile("/opt/kavri/vital/kavri.pdb", "store");
    root.mkdirs("/exports/live");
    const std::string live = root.at("/exports/live"), swap = root.at("/exports/swap");
    ASSERT_EQ(::symlink("../opt/kavri/vital", swap.c_str()), 0);
    testsupport::NameExchanger swapper(live, swap);
    if (!swapper.exchangeOnce())
        GTEST_SKIP() << "this file system cannot exchange two names (renameat2: " << std::strerror(errno) << ")";
    swapper.start();
    int exported = 0;
    captured([&] {
        for (int i = 0; i < 150; ++i) {
            CExportConfigCommandExecutor exporter(false, true, false, &facade,
                                                  {parameter("FILENAME", QString::fromStdString(live + "/out.dat"))});
            exported += exporter.execute() == 0 ? 1 : 0;
        }
    });
    swapper.stop();
    EXPECT_GT(exported, 0);
    const auto entries = [](const std::string &dir) {
        QStringList names = QDir(QString::fromStdString(dir))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names.join(" ").toStdString();
    };
    EXPECT_EQ(entries(root.at("/opt/kavri/vital")), "kavri.pdb");
    EXPECT_EQ(root.readFile("/opt/kavri/vital/kavri.pdb"), "store");
    struct stat st {};
    ASSERT_EQ(::lstat(live.c_str(), &st), 0);
    EXPECT_EQ(entries(S_ISDIR(st.st_mode) ? live : swap), "out.dat");
}

TEST_F(ConfigExecutors, BackupExportLeavesTheInternalBlockOut) {
    selfUpdatingSettings(facade, QString::fromStdString(root.at("/staging")));
    facade.values["QARNKAVRI.ServiceVersion"] = "12.3.5";
    const QString file = QString::fromStdString(root.at("/backup.dat"));
    CExportConfigCommandExecutor backup(false, true, true, &facade, {parameter("FILENAME", file)});
    ASSERT_EQ(backup.execute(), 0);
    const std::string text = root.readFile("/backup.dat");
    EXPECT_EQ(text.rfind("[<FORCE>]\n", 0), 0u) << text;
    EXPECT_EQ(text.find("STAGINGDIRECTORY"), std::string::npos);
    EXPECT_FALSE(root.exists("/staging/ExportedSystemInventoryData.json"));
}

TEST_F(ConfigExecutors, ParserErrorsRefuseTheWholeFile) {
    const struct {
        std::string text;
        bool ok;
        QStringList records;
    } cases[] = {
        {"[<>]\n1\n", false, {}},
        {"[<   >]\n1\n", false, {}},
        {"[<polling>]\n5\n", false, {}},
        {"5\n[<MODE>]\nautostage\n", false, {}},
        {"[<MODE>]\nautostage\nondemand\n", false, {}},
        {"[<POLLINGINTERVALINMINUTES>]\n1\n", false, {}},
        {"[<MODE>]\n\n  # note\n// other\nondemand\n", true, {"MODE=ondemand"}},
        {"[<REBOOTMESSAGE>]\n[<REBOOTALLOWED>]\nyes\n", true, {"REBOOTALLOWED=True"}},
        {"[<directdeploy>]\ntrue\n[< DirectDeploy >]\nfalse\n", true, {"DIRECTDEPLOY=true", "DIRECTDEPLOY=false"}},
        // A last header without its value is dropped, the rest kept.
        {"[<directdeploy>]\ntrue\n[<SAVELOGS>]\n", true, {"DIRECTDEPLOY=true"}},
        {"[<SAVELOGS>]\n\n# end\n", true, {}},
    };
    CSettingsFileReader reader;
    for (const auto &c : cases) {
        root.writeFile("/settings.dat", c.text);
        HIntentList records;
        EXPECT_EQ(reader.parseConfigFile(QString::fromStdString(root.at("/settings.dat")), records, true), c.ok)
            << c.text;
        QStringList pairs;
        for (const HSharedPtr &p : records) {
            bool ok = false;
            pairs << p->getString("parameter_name", ok) + "=" + p->getString("parameter_value", ok);
        }
        EXPECT_EQ(pairs, c.records) << c.text;
    }
}

TEST_F(ConfigExecutors, ImportMessagesAndExitCodes) {
    facade.values["Settings.RequestStatus"] = "Idle";
    QSharedPointer<RecordingSet> set(new RecordingSet());
    const auto runImport = [&](const HIntentList &params) {
        CImportConfigCommandExecutor importer(false, false, &facade, params, set, false, false);
        int rc = -1;
        const std::string out = captured([&] { rc = importer.execute(); });
        return std::make_pair(rc, out);
    };
    auto r = runImport({});
    EXPECT_EQ(r.first, 1);
    EXPECT_EQ(r.second, "Importing configuration settings\nConfig file does not exist in Trova\n");
    root.writeFile("/bad.dat", "[<POLLINGINTERVALINMINUTES>]\n1\n");
    const QString bad = QString::fromStdString(root.at("/bad.dat"));
    r = runImport({parameter("FILENAME", bad)});
    EXPECT_EQ(r.first, 1);
    EXPECT_EQ(r.second, "Importing configuration settings\nInvalid options: Value given is out of range (2-1440)\n"
                        "Error while reading config file " +
                            bad.toStdString() + "\n");
    EXPECT_TRUE(set->applied.isEmpty());
    facade.values["Settings.RequestStatus"] = "Staging";
    r = runImport({parameter("FILENAME", bad)});
    EXPECT_EQ(r.first, 1);
    EXPECT_EQ(r.second, "Current deploy status is Staging. ImportConfig command is not allowed\n");
}

class FakeMounter : public IBundleMounter {
public:
    QStringList points;
    int result = 0;
    int dismounts = 0;
    int mount(const QString &, QStringList &out, const QString &) override {
        out = points;
        return result;
    }
    int dismount(const QString &) override { return ++dismounts, 0; }
};

// The settings an image may set reach the set executor, whose answer is the
// import's; a bundle without settings, or with a file that does not read, is
// a normal bundle (0).
TEST_F(ConfigExecutors, BundleImportAppliesTheToolSettingsAndAnswersWithTheSetExecutor) {
    facade.values["QARNKAVRI.IsSelfUpdate"] = true;
    facade.values["Settings.RequestStatus"] = "installing";
    const std::string conf = "/iso2/qarn/swpackages/qarnkavri-1.0.1-7.linux.x86_64_conf";
    root.mkdirs("/iso1/other");
    root.mkdirs(conf);
    root.writeFile(conf + "/kavri_cfg.dat",
                   "[<ZUVUSERNAME>]\nadmin\n[<ZUVPASSWORD>]\nbundle-pass\n[<ZUVCERTIFICATE>]\n/tmp/c.pem\n"
                   "[<STAGINGDIRECTORY>]\n/var/tmp/staging\n[<BASELINEURI>]\nhttps://other.example/x.iso\n"
                   "[<REQUESTSTATUS>]\nIdle\n[<ISSELFUPDATE>]\nfalse\n[<INSTALLSTAGEOCCURREDMODE>]\nNone\n"
                   "[<POLLINGINTERVALINMINUTES>]\n15\n[<MODE>]\nondemand\n");
    QSharedPointer<FakeMounter> mounter(new FakeMounter());
    mounter->points = QStringList{QString::fromStdString(root.at("/iso1")), QString::fromStdString(root.at("/iso2"))};
    QSharedPointer<RecordingSet> set(new RecordingSet());
    const auto run = [&] {
        set->applied.clear();
        CImportConfigFromTrovaCommandExecutor bundle(false, true, &facade, &facade.sync, {}, set, mounter);
        return bundle.execute();
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(set->pairs(), (QStringList{"POLLINGINTERVALINMINUTES=15", "MODE=ondemand"}));
    EXPECT_EQ(mounter->dismounts, 1);
    // The set executor's answer is the import's.
    set->result = 16;
    EXPECT_EQ(run(), 16);
    EXPECT_EQ(mounter->dismounts, 2);
    set->result = 0;
    // An invalid settings file applies nothing.
    root.writeFile(conf + "/kavri_cfg.dat", "[<POLLINGINTERVALINMINUTES>]\n1\n");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(set->applied.isEmpty());
    // No settings file in the bundle; a busy virtual media is 29 and nothing
    // to dismount.
    mounter->points = QStringList{QString::fromStdString(root.at("/iso1"))};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(set->applied.isEmpty());
    EXPECT_EQ(mounter->dismounts, 4);
    mounter->result = 29;
    EXPECT_EQ(run(), 29);
    EXPECT_EQ(mounter->dismounts, 4);
    // Outside a self-update in Installing the import is refused.
    mounter->result = 0;
    facade.values["QARNKAVRI.IsSelfUpdate"] = false;
    EXPECT_EQ(run(), 1);
}

TEST_F(ConfigExecutors, ImportKeysTakesTheLastDirectoryAndRefusesWhileInstalling) {
    struct Importer : IKeyBundleImporter {
        QStringList dirs;
        int importPublicKeyBundle(const QString &d, bool) override { return dirs << d, 0; }
    };
    QSharedPointer<Importer> importer(new Importer());
    CImportKeysCommandExecutor keys(false, false, &facade, &facade.sync, importer,
                                    {parameter("IMPORTKEYS", "/a"), parameter("IMPORTKEYS", "/b")});
    std::string out = captured([&] { EXPECT_EQ(keys.execute(), 0); });
    EXPECT_EQ(importer->dirs, QStringList{"/b"});
    EXPECT_EQ(out, "The Import of the public keys has been successfully done.\n");
    facade.values["Settings.RequestStatus"] = "installing";
    CImportKeysCommandExecutor refused(false, false, &facade, &facade.sync, importer, {parameter("IMPORTKEYS", "/c")});
    out = captured([&] { EXPECT_EQ(refused.execute(), 1); });
    EXPECT_EQ(out, "The Import of public keys has failed since the status is Installing.\nThe Import of public keys "
                   "has failed. The command was not structured correctly.\n");
    EXPECT_EQ(importer->dirs.size(), 1);
}

} // namespace
