// The status report against an in-memory facade: settings rows, schedule
// rows at controller-clock offsets, guidance rules, registry texts and the
// inventory section, as byte-exact text.
#include "SettingsFakes.h"

#include "CReport.h"
#include "CSecurityUtility.h"
#include "CStageCommandExecutor.h"
#include "KavriRestConstants.h"
#include "MessageId.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "../CommonLayerScope.h"

#include <optional>

using namespace settingstest;

namespace {

std::string row(const std::string &label, const std::string &value) {
    std::string l = label, v = value;
    if (l.size() < 40)
        l.append(40 - l.size(), '.');
    if (v.size() < 40)
        v.append(40 - v.size(), ' ');
    return l + ": " + v + "\n";
}

const char *kIdleGuidance = "To perform firmware update, in Orvanta,  import the server, create, and apply a server "
                            "profile with baseline. In Ferrow, connect the server to Ferrow and trigger an Update "
                            "Firmware action. In Zuv Rallypack, import the server and perform Firmware Update.";

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        common.emplace();
        CGlobal::setMessageNameResolver([](int v) { return messageIdToName(v); });
        CGlobal::supportedHardware = true;
        // The tool's registry as the build lays it out beside the programs.
        CGlobal::applicationDir = kavri::files::Folder(QString::fromStdString(testsupport::binDir()));
        root.fakeDefault("ps", "");
        facade.tool->setString("StagingDirectory", "/opt/kavri/tmp/stagingdirectory");
        facade.controllerTime = "2026-12-21T10:00:00Z";
    }
    void TearDown() override { common.reset(); }
    std::string report(bool offline = false) {
        CReport r(&facade, QString(), false);
        testing::internal::CaptureStdout();
        r.generateStatusReport(offline);
        return testing::internal::GetCapturedStdout();
    }
    // The rows after "Optional Components" of a plain on-line report.
    std::string tail(const std::string &action) {
        return row("EnableZuvQueuedUpdates", "false") + row("User Action Needed", action) +
               row("Zuv Security Mode", "SecureStandard") + row("Zuv CAC Smartcard Authentication", "Off") +
               row("Zuv CAC Strict Mode", "Off");
    }
    void schedule(const char *when, const char *status) {
        HSharedPtr s(new CHIntent());
        s->setString("DateTime", when);
        s->setString("ScheduleStatus", status);
        facade.settings->setHIntent("Schedule", s, false);
    }

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    Facade facade;
};

TEST_F(Report, FreshInstallation) {
    EXPECT_EQ(report(), "Vrell...................................: OS Administrator                        \n"
                        "Task Status.............................: Bios:N/A; LocalStorage:N/A; Deploy:Idle \n"
                        "Staging Directory.......................: /opt/kavri/tmp/stagingdirectory         \n"
                        "Baseline URI............................: None                                    \n"
                        "Baseline Version........................: Waiting for staging                     \n"
                        "Mode of Operation.......................: ondemand                                \n"
                        "Polling Interval In Minutes.............: 5                                       \n"
                        "Force Deploy............................: No                                      \n"
                        "Optional Components.....................: None                                    \n"
                        "EnableZuvQueuedUpdates..................: false                                   \n"
                        "User Action Needed......................: " +
                            std::string(kIdleGuidance) +
                            "\n"
                            "Zuv Security Mode.......................: SecureStandard                          \n"
                            "Zuv CAC Smartcard Authentication........: Off                                     \n"
                            "Zuv CAC Strict Mode.....................: Off                                     \n");
}

TEST_F(Report, ApplianceRequestorAndOptions) {
    facade.tool->setString("OperationRequestor", "orvanta");
    facade.appliance->setString("InstallType", "FirmwareOnly");
    HSharedPtr io(new CHIntent(*sub(facade.settings, "InstallationOptions")));
    io->setBool("Downgrade", true);
    facade.settings->setHIntent("InstallationOptions", io, false);
    HSharedPtr oc(new CHIntent(*sub(facade.settings, "OptionalComponents")));
    for (const char *m : {"NUBO", "SNMP", "WBEM"})
        oc->setBool(m, true);
    facade.settings->setHIntent("OptionalComponents", oc, false);
    facade.settings->setString("UriBaseline", "https://<********>@repo.example/b.iso");
    facade.rest.securityRc = 1;
    facade.rest.certificateRc = 1;
    const std::string expected =
        row("Vrell", "Dunmar Orvanta") + row("Update Manager URL", "") + row("Deploy Type", "FirmwareOnly") +
        row("Task Status", "Bios:N/A; LocalStorage:N/A; Deploy:Idle") +
        row("Staging Directory", "/opt/kavri/tmp/stagingdirectory") +
        row("Baseline URI", "https://<********>repo.example/b.iso") + row("Baseline Version", "Waiting for staging") +
        row("Mode of Operation", "ondemand") + row("Polling Interval In Minutes", "5") + row("Force Deploy", "Yes") +
        row("Optional Components", "NUBO,SNMP,WBEM") + row("EnableZuvQueuedUpdates", "false") +
        row("User Action Needed",
            "If the mode is one of the auto modes, wait for the service to start the operation / If the mode is "
            "onDemand, execute any command to update the status") +
        row("Zuv Security Mode", "") + row("Zuv CAC Smartcard Authentication", "") + row("Zuv CAC Strict Mode", "");
    EXPECT_EQ(report(), expected);
    // With the appliance's own options: Downgrade and Rewrite rows instead.
    facade.applianceOptions = true;
    const std::string withOptions = report();
    EXPECT_NE(withOptions.find(row("Force Deploy", "No") + row("Downgrade", "Yes") + row("Rewrite", "No")),
              std::string::npos)
        << withOptions;
}

TEST_F(Report, QueuedModeShowsRegistryGuidanceAndNoInventory) {
    facade.queuedMode = true;
    facade.updateMode = 86;
    facade.settings->setString("RequestStatus", "Activated");
    facade.inventory->setInt("ComponentCount", 0);
    const std::string expected =
        row("Vrell", "OS Administrator") + row("Task Status", "Bios:N/A; LocalStorage:N/A; Deploy:Activated") +
        row("Staging Directory", "/opt/kavri/tmp/stagingdirectory") + row("Mode of Operation", "ondemand") +
        row("Polling Interval In Minutes", "5") + row("Force Deploy", "No") + row("Optional Components", "None") +
        tail("Wait for the service to run the queued update, or run the deploy command.");
    EXPECT_EQ(report(), expected);
}

// Update modes 86 to 91 take the user action from the registry; the modes
// beside them the tool's own guidance.
TEST_F(Report, QueuedUpdateModesTakeTheRegistryGuidance) {
    const char *own = "None. Activation is complete and node is updated with the current baseline";
    const struct {
        int mode;
        const char *action;
    } cases[] = {{85, own},
                 {86, "Wait for the service to run the queued update, or run the deploy command."},
                 {91, "Set enablezuvqueuedupdates=true to run queued updates."},
                 {92, own}};
    facade.settings->setString("RequestStatus", "Activated");
    for (const auto &c : cases) {
        facade.updateMode = c.mode;
        const std::string text = report();
        EXPECT_NE(text.find(row("User Action Needed", c.action)), std::string::npos) << c.mode << "\n" << text;
    }
}

TEST_F(Report, ScheduleAtControllerClockOffsets) {
    struct Case {
        const char *when, *status, *shown;
    };
    const std::vector<Case> cases = {
        {"2026-12-21T10:30:00Z", "Waiting", "Waiting (30 minutes remaining until deployment)"},
        {"2026-12-21T09:50:00Z", "Waiting",
         "Waiting (10 minutes have passed since the scheduled time, schedule will be executed in next polling "
         "interval)"},
        {"2026-12-21T09:44:00Z", "Waiting",
         "Missed (More than 15 minutes have passed since the scheduled time, schedule could not be honored)"},
        {"2026-12-21T09:59:01Z", "Waiting",
         "Waiting (0 minutes have passed since the scheduled time, schedule will be executed in next polling "
         "interval)"},
        {"2026-12-21T09:00:00Z", "Completed", "Completed"},
    };
    for (const Case &c : cases) {
        schedule(c.when, c.status);
        const std::string text = report();
        const std::string rows =
            row("Optional Components", "None") + row("Scheduled Status", c.shown) +
            row("Scheduled Time in UTC", std::string(c.when) + "(+15 minutes window to execute the schedule)") +
            row("Current Zuv Time in UTC", "2026-12-21T10:00:00Z") + row("EnableZuvQueuedUpdates", "false");
        EXPECT_NE(text.find(rows), std::string::npos) << c.when << "\n" << text;
    }
    // No date: no schedule rows.
    schedule("", "Idle");
    EXPECT_EQ(report().find("Scheduled"), std::string::npos);
}

struct Guidance {
    const char *state, *mode, *subOperations, *expected;
};

TEST_F(Report, GuidanceRules) {
    const char *waiting = "The update state is waiting for a user triggered action. Provide further instructions from "
                          "Management Appliance to allow the update to proceed.";
    const char *tooLow =
        "The current mode of Kavri is not sufficient to proceed with update. Upgrade the Kavri mode to proceed.";
    const std::vector<Guidance> cases = {
        {"Pending", "ondemand", "",
         "Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the "
         "components"},
        {"Pending", "autodeploy", "Stage", "None"},
        {"Pending", "autodeploy", "", waiting},
        {"Staging", "ondemand", "", "Staging is in progress and will take several minutes to complete"},
        {"Staged", "autostage", "deploy", tooLow},
        {"Staged", "ondemand", "deploy", "Execute \"deploy\" or \"deployreboot\" command to deploy the components"},
        {"Staged", "autodeploy", "", waiting},
        {"Installing", "ondemand", "", "Deploy is in progress, user needs to wait for the operation to complete"},
        {"InstalledPendingReboot", "autodeploy", "Reboot", tooLow},
        {"InstalledPendingReboot", "ondemand", "",
         "Execute \"activate\" or \"deployreboot\" command to reboot the system to activate the components"},
        {"InstalledPendingReboot", "autodeployreboot", "", waiting},
        {"InstalledPendingReboot", "autodeployreboot", "reboot", "None"},
        {"Activating", "ondemand", "",
         "Verification is automatic, user needs to wait until the state moves to Activated"},
        {"Activating", "autostage", "", "None"},
        {"Activated", "ondemand", "", "None. Activation is complete and node is updated with the current baseline"},
        {"activated", "ondemand", "", ""},
    };
    for (const Guidance &g : cases) {
        facade.settings->setString("RequestStatus", g.state);
        facade.tool->setString("Mode", g.mode);
        facade.settings->setString("UpdateSubOperationAllowed", g.subOperations);
        const std::string text = report(true);
        EXPECT_NE(text.find(row("User Action Needed", g.expected)), std::string::npos)
            << g.state << " " << g.mode << " " << g.subOperations << "\n"
            << text;
    }
    // A waiting schedule asks for the service first.
    facade.settings->setString("RequestStatus", "Pending");
    facade.tool->setString("Mode", "autodeploy");
    schedule("2026-12-21T10:30:00Z", "Waiting");
    EXPECT_NE(report().find(row("User Action Needed", "Currently Kavri Service is not running, Kavri service must be "
                                                      "running at the scheduled time for deployment to happen.")),
              std::string::npos);
    // Offline mode mark in an on-line run.
    facade.settings->setString("OperationMode", "Offline");
    EXPECT_NE(report().find("Mode is recognised as Offline, but the Environment is Online. \"stage\", \"deploy\" and "
                            "\"deployreboot\" commands are not allowed."),
              std::string::npos);
    EXPECT_NE(report(true).find("Currently Kavri Service is not running"), std::string::npos);
}

// The engine check of the guidance: the tool records the running engine
// as a full message id.
TEST_F(Report, RunningEngineIsNamedInTheGuidance) {
    const char *running = "An instance of Vrell is found to be running. Stage/Deploy operation cannot be performed "
                          "when Vrell is running.";
    const struct {
        const char *id;
        const char *expected;
    } cases[] = {
        {"KAVRI.6.2.0.VrellRunningInstanceFound", running},
        {"vrellrunninginstancefound", running},
        {"KAVRI.6.2.0.VrellRunningInstanceFoundLater", "None"},
        {"KAVRI.6.2.0.Success", "None"},
    };
    facade.settings->setString("RequestStatus", "Pending");
    facade.tool->setString("Mode", "autodeploy");
    facade.settings->setString("UpdateSubOperationAllowed", "Stage");
    for (const auto &c : cases) {
        HSharedPtr r(new CHIntent());
        r->setString("MessageID", c.id);
        facade.settings->setHIntentList("AdditionalMessageIDs", {r}, false);
        const std::string text = report();
        EXPECT_NE(text.find(row("User Action Needed", c.expected)), std::string::npos) << c.id << "\n" << text;
    }
}

// The engine's registry as a stage run puts it into the staging directory,
// from the bundle's "assets" folder.
class EngineRegistry : public Report {
protected:
    void SetUp() override {
        Report::SetUp();
        root.writeFile("/bundle/assets/VRELLRegistryEN.json",
                       "{\"Messages\":{\"CompFailed\":{\"Message\":\"Component %1 failed with %2. \","
                       "\"Resolution\":\"Retry %1.\"},\"Quiet\":{\"Message\":\"Quiet.\",\"Resolution\":\"none\"},"
                       "\"ComponentDeploymentInProgress\":{\"Message\":\"Engine deploys %1, %2 of %3.\","
                       "\"Resolution\":\"None\"},\"InventoryInProgress\":{\"Message\":\"Engine collects the "
                       "inventory.\",\"Resolution\":\"None\"}}}");
        root.mkdirs("/bundle/x64");
        root.mkdirs("/staging");
        const QString staging = QString::fromStdString(root.at("/staging"));
        CStageCommandExecutor stage(false, true, nullptr, &facade, false, false, CCommandExecutorSharedPtr(),
                                    QSharedPointer<CSecurityUtility>());
        ASSERT_EQ(stage.copyVrellFiles(QString::fromStdString(root.at("/bundle")), staging, false,
                                       CStageCommandExecutor::engineFileList(false), QStringList()),
                  0);
        facade.tool->setString("StagingDirectory", staging);
    }
    static HSharedPtr entry(const QString &id, const QStringList &args = {}) {
        HSharedPtr r(new CHIntent());
        r->setString("MessageID", id);
        r->setStringList("MessageArgs", args);
        return r;
    }
};

// "User Action Needed" of a failed state and "Current Operation Status" of a
// running one take the texts of engine ids from the staged registry.
TEST_F(EngineRegistry, RowsOfEngineMessageIds) {
    const struct Case {
        const char *state;
        HIntentList ids;
        const char *label, *expected;
    } cases[] = {
        {"InstallFailed",
         {entry("KAVRI.6.2.0.Success"), entry("VRELL.1.0.CompFailed", {"nic.zip", "7"}), entry("")},
         "User Action Needed",
         "Component nic.zip failed with 7. Retry nic.zip."},
        {"StageFailed", {entry("VRELL.1.0.Quiet")}, "User Action Needed", "Quiet."},
        {"Installing",
         {entry("VRELL.1.0.ComponentDeploymentInProgress", {"a", "b", "nic.zip", "2", "5"})},
         "Current Operation Status",
         "Engine deploys nic.zip, 2 of 5."},
        {"Staging",
         {entry("VRELL.1.0.InventoryInProgress")},
         "Current Operation Status",
         "Engine collects the inventory."},
    };
    for (const Case &c : cases) {
        facade.settings->setString("RequestStatus", c.state);
        facade.settings->setHIntentList("AdditionalMessageIDs", c.ids, false);
        const std::string text = report();
        EXPECT_NE(text.find(row(c.label, c.expected)), std::string::npos) << c.state << "\n" << text;
    }
}

TEST_F(Report, FailureTextFromTheToolRegistry) {
    facade.settings->setString("RequestStatus", "InstallFailed");
    // No additional ids: the resolution of MessageID from the tool's registry.
    facade.settings->setString("MessageID", "RebootError");
    EXPECT_NE(report().find(row("User Action Needed", "Put the host into maintenance mode and retry the activation.")),
              std::string::npos);
    // A name the registry lacks leaves the row empty.
    facade.settings->setString("MessageID", "NoSuchMessage");
    EXPECT_NE(report().find(row("User Action Needed", "")), std::string::npos);
}

// Every message name the tool can write has a Message and a Resolution in
// the tool's packaged registry, and a failed request that carries it shows
// its user action: the resolution when it is the request's MessageID, the
// message with the resolution when it is an additional id.
TEST_F(Report, EveryMessageTheToolWritesHasItsUserAction) {
    QFile file(CGlobal::applicationDir.filePath(kavri::rest::kMessageRegistry));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object().value("Messages").toObject();
    int walked = 0;
    for (int value = 0; value <= 1000; ++value) {
        const QString name = messageIdToName(value);
        if (name.isEmpty())
            continue;
        ++walked;
        SCOPED_TRACE(name.toStdString());
        const QJsonObject entry = messages.value(name).toObject();
        const QString message = entry.value("Message").toString(), resolution = entry.value("Resolution").toString();
        EXPECT_FALSE(message.isEmpty());
        EXPECT_FALSE(resolution.isEmpty());
        for (const char *state : {"StageFailed", "InstallFailed", "ActivateFailed", "ScheduleFailed"}) {
            facade.settings->setString("RequestStatus", state);
            facade.settings->setString("MessageID", name);
            facade.settings->setHIntentList("AdditionalMessageIDs", {}, false);
            EXPECT_NE(report().find(row("User Action Needed", resolution.toStdString())), std::string::npos) << state;
        }
        // The two names the failure text passes over as additional ids.
        if (name == "Success" || name == "FailedDependencyComponent")
            continue;
        HSharedPtr id(new CHIntent());
        id->setString("MessageID", "KAVRI.6.2.0." + name);
        facade.settings->setHIntentList("AdditionalMessageIDs", {id}, false);
        const QString shown = resolution.compare("None", Qt::CaseInsensitive) == 0 ? message : message + resolution;
        EXPECT_NE(report().find(row("User Action Needed", shown.toStdString())), std::string::npos);
    }
    EXPECT_GT(walked, 70);
}

TEST_F(Report, OperationStatusKeepsTheLastThreeArguments) {
    facade.settings->setString("RequestStatus", "Installing");
    HSharedPtr r(new CHIntent());
    r->setString("MessageID", "KAVRI.6.2.0.ComponentDeploymentInProgress");
    r->setStringList("MessageArgs", {"a", "b", "nic.zip", "2", "5"});
    facade.settings->setHIntentList("AdditionalMessageIDs", {r}, false);
    const std::string text = report();
    EXPECT_NE(text.find(row("Current Operation Status", "Deploying nic.zip (2 of 5).")), std::string::npos) << text;
    EXPECT_EQ(report(true).find("Current Operation Status"), std::string::npos);
}

// ---- inventory --------------------------------------------------------------------------

HSharedPtr component(const char *file, const char *type) {
    HSharedPtr c(new CHIntent());
    c->setString("ComponentFileName", file);
    c->setString("ComponentName", QString(file) + " name");
    c->setString("ComponentType", type);
    c->setString("DeploymentResult", "Success");
    c->setString("InstalledVersion", "2.0");
    c->setString("PreviousInstalledVersion", "1.0");
    c->setString("VersionInBaseline", "");
    c->setBool("RebootRequired", true);
    return c;
}

class Inventory : public Report {
protected:
    void SetUp() override {
        Report::SetUp();
        facade.inventory->setBool("HasFailedDependencies", true);
        facade.inventory->setBool("HasOmittedComponents", false);
        facade.inventory->setBool("RebootRequiredAfterDeploy", true);
        facade.inventory->setInt("ComponentCount", 3);
        facade.inventory->setInt("SoftwareAndDriverComponentCount", 2);
        facade.inventory->setInt("FirmwareComponentCount", 1);
        facade.inventory->setHIntentList("ComponentInventory",
                                         {component("a.zip", "software"), component("b.zip", "firmware"),
                                          component("c.zip", "DRIVER"), component("d.zip", "other")},
                                         false);
        HSharedPtr f(new CHIntent());
        f->setString("ComponentFileName", "e.zip");
        f->setString("ReasonForFailedDependency", "libx,,liby");
        facade.inventory->setHIntentList("FailedDependencyComponents", {f}, false);
    }
    static std::string part(int n, const char *file, bool deployed) {
        std::string s = "\nComponent " + std::to_string(n) + ")\n\n" + row("ComponentFileName", file) +
                        row("ComponentName", std::string(file) + " name");
        if (deployed)
            s += row("DeploymentResult", "Success");
        s += row("InstalledVersion", "2.0");
        if (deployed)
            s += row("PreviousInstalledVersion", "1.0");
        return s + row("RebootRequired", "true");
    }
    std::string inventoryOf(const std::string &text) {
        const size_t at = text.find("\n-");
        return at == std::string::npos ? std::string() : text.substr(at);
    }
};

TEST_F(Inventory, AfterStaging) {
    facade.settings->setString("RequestStatus", "Staged");
    const std::string rule(71, '-');
    const std::string expected =
        "\n" + rule + "\n[ INVENTORY REPORT ] <The report is based on the staging results alone>\n" + rule + "\n\n" +
        row("ComponentCount", "3") + row("HasFailedDependencies", "Yes") + row("HasOmittedComponents", "No") +
        row("RebootRequiredAfterDeploy", "Yes") + row("SoftwareAndDriverComponentCount", "2") +
        row("FirmwareComponentCount", "1") + "\nSOFTWARE AND DRIVER COMPONENTS\n" + part(1, "a.zip", false) +
        part(2, "c.zip", false) + "\nFIRMWARE COMPONENTS\n" + part(1, "b.zip", false) +
        "\nFAILED DEPENDENCY COMPONENTS\n\nComponent 1)\n\n" + row("ComponentFileName", "e.zip") +
        row("ReasonForFailedDependency", "Following components or libraries are not installed on the system") +
        row(std::string(30, ' '), "libx") + row(std::string(30, ' '), "") + row(std::string(30, ' '), "liby");
    EXPECT_EQ(inventoryOf(report()), expected);
}

TEST_F(Inventory, AfterDeployment) {
    facade.settings->setString("RequestStatus", "InstalledPendingReboot");
    facade.inventory->setBool("IsInstallerSuccess", true);
    facade.inventory->setString("NodeStatus", "Success");
    facade.inventory->setBool("HasFailedDependencies", false);
    const std::string rule(20, '-');
    const std::string expected = "\n" + rule + "\n[ INVENTORY REPORT ]\n" + rule + "\n\n" + row("ComponentCount", "3") +
                                 row("HasFailedDependencies", "No") + row("HasOmittedComponents", "No") +
                                 row("IsInstallerSuccess", "Yes") + row("NodeStatus", "Success") +
                                 row("RebootRequiredAfterDeploy", "Yes") + row("SoftwareAndDriverComponentCount", "2") +
                                 row("FirmwareComponentCount", "1") + "\nSOFTWARE AND DRIVER COMPONENTS\n" +
                                 part(1, "a.zip", true) + part(2, "c.zip", true) + "\nFIRMWARE COMPONENTS\n" +
                                 part(1, "b.zip", true);
    EXPECT_EQ(inventoryOf(report()), expected);
    // Direct deploy: one list as stored, no kind counts.
    facade.settings->setBool("DirectDeploy", true);
    const std::string direct = inventoryOf(report());
    EXPECT_EQ(direct.find("SoftwareAndDriverComponentCount"), std::string::npos);
    EXPECT_NE(direct.find("\nComponents\n\nComponent 1)\n\n" + row("ComponentFileName", "a.zip")), std::string::npos)
        << direct;
    EXPECT_NE(direct.find("Component 4)"), std::string::npos);
}

TEST_F(Inventory, StatesWithoutASection) {
    for (const char *state : {"Idle", "Pending", "StageFailed", "ScheduleFailed"}) {
        facade.settings->setString("RequestStatus", state);
        EXPECT_EQ(inventoryOf(report()), "") << state;
    }
    // Scheduled with the retry message: none either.
    facade.settings->setString("RequestStatus", "Scheduled");
    HSharedPtr r(new CHIntent());
    QString retry;
    CGlobal::buildMessageId(71, retry);
    r->setString("MessageID", retry);
    facade.settings->setHIntentList("AdditionalMessageIDs", {r}, false);
    EXPECT_EQ(inventoryOf(report()), "");
    // No inventory at all: nothing, even after a deployment.
    facade.inventory.reset(new CHIntent());
    facade.settings->setString("RequestStatus", "Activated");
    EXPECT_EQ(inventoryOf(report()), "");
}

TEST_F(Report, ReportFileThatCannotBeOpenedWritesNothing) {
    CReport r(&facade, QString::fromStdString(root.at("/no/such/dir/kavri_deploy_results.txt")), true);
    testing::internal::CaptureStdout();
    r.generateStatusReport(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CReport ok(&facade, QString::fromStdString(root.at("/kavri_deploy_results.txt")), true);
    ok.printPair(QString(45, 'L'), QString(41, 'v'));
    ok.printLine("a\nb");
}

} // namespace
