// Namespace models: their shape and the value checks with their log lines.
#include "NamespaceModels.h"
#include "SettingValueCheck.h"
#include "StoreFixture.h"

using dmtest::DataModelTest;

namespace {

CQarnToolsNS validTool() {
    CQarnToolsNS m;
    m.setInt("PollingIntervalInMinutes", 5);
    m.setString("StagingDirectory", "/tmp/stagingdirectory");
    m.setString("Mode", "AutoStage");
    m.setString("OperationRequestor", "OS Administrator");
    return m;
}

CQarnToolsSettingsNS validSettings() {
    CQarnToolsSettingsNS m;
    m.setString("UriBaseline", "None");
    m.setString("AdditionalBaseline", "http://host/a.iso");
    m.setString("RequestStatus", "Idle");
    m.setString("OperationMode", "Online");
    CHIntent reboot("RebootOptions");
    reboot.setInt("DelaySeconds", 60);
    reboot.setString("RebootMessage", "Rebooting this server");
    reboot.setString("Action", "IfNeeded");
    m.setHIntentObject("RebootOptions", &reboot, true);
    m.setBool("RebootAllowed", false);
    return m;
}

HSharedPtr taskEntry(const QString &type, const QString &program, bool withOrder, const QString &state,
                     bool withResults = true) {
    HSharedPtr baseline(new CHIntent("BaselineSettings"));
    baseline->setString("Type", type);
    if (!program.isNull())
        baseline->setString("ProgramName", program);
    if (withOrder)
        baseline->setInt("Order", 1);
    HSharedPtr properties(new CHIntent("Properties"));
    properties->setHIntent("BaselineSettings", baseline, false);
    if (withResults) {
        HSharedPtr results(new CHIntent("TaskResults"));
        results->setString("TaskState", state);
        properties->setHIntent("TaskResults", results, false);
    }
    HSharedPtr entry(new CHIntent("Entry"));
    entry->setHIntent("Properties", properties, false);
    return entry;
}

} // namespace

TEST_F(DataModelTest, ModelsAreNotPersistentAndStartEmpty) {
    CQarnToolsNS tool;
    CQarnToolsSettingsNS settings;
    CTaskSettingsNS task;
    COperatingSystemSettingsNS os;
    COrvoTaskSettingsNS orvoTask;
    CQarnToolsDeployResultNS result;
    for (CHIntent *m : std::initializer_list<CHIntent *>{&tool, &settings, &task, &os, &orvoTask, &result}) {
        EXPECT_FALSE(m->isPersistent()) << m->getClassName().toStdString();
        EXPECT_TRUE(m->getMemberNames().isEmpty()) << m->getClassName().toStdString();
        EXPECT_FALSE(CHIntent::isClassRegistered(m->getClassName()));
    }
    EXPECT_EQ(os.getClassName(), "COperatingSystemSettingsNS");
    EXPECT_TRUE(task.validate());
}

TEST_F(DataModelTest, SystemInventoryModelCarriesODataMembersOnSupportedGeneration) {
    CQarnToolsSystemInventoryNS inv;
    bool ok = false;
    EXPECT_EQ(inv.getString("@odata.id", ok), "/redfish/v1/Systems/1/qarnkavri/systeminventory/");
    EXPECT_EQ(inv.getString("@odata.context", ok), "/redfish/v1/$metadata#kavri.kavri/");
    CGlobal::supportedHardware = false;
    CQarnToolsSystemInventoryNS older;
    EXPECT_FALSE(older.hasMember("@odata.id"));
    EXPECT_TRUE(older.getMemberNames().isEmpty());
}

TEST_F(DataModelTest, ToolModelPollingIntervalBounds) {
    const struct {
        int interval;
        bool valid;
    } cases[] = {{1, false}, {2, true}, {1440, true}, {1441, false}};
    for (const auto &c : cases) {
        CQarnToolsNS m = validTool();
        m.setInt("PollingIntervalInMinutes", c.interval);
        EXPECT_EQ(m.validate(), c.valid) << c.interval;
    }
    EXPECT_TRUE(logged("INFO", "PollingIntervalInMinutes value 1 is invalid"));
    EXPECT_TRUE(logged("INFO", "PollingIntervalInMinutes value 1441 is invalid"));
}

TEST_F(DataModelTest, ToolModelRunsEveryCheckAndLogsEachProblem) {
    CQarnToolsNS m = validTool();
    m.removeMember("PollingIntervalInMinutes");
    m.setString("Mode", "sometimes");
    m.setString("StagingDirectory", "");
    m.setString("OperationRequestor", "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.validate());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(logged("INFO", "Unable to find polling interval in kavri settings namespace"));
    EXPECT_TRUE(logged("INFO", "Invalid options: Staging directory path cannot be empty"));
    EXPECT_TRUE(logged("INFO", "Staging directory value  is invalid"));
    EXPECT_TRUE(
        logged("INFO", "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot"));
    EXPECT_TRUE(logged("INFO", "Mode value sometimes is invalid"));
    EXPECT_TRUE(logged("ERROR", "OperationRequestor value  is invalid"));
    EXPECT_NE(printed.find("Invalid options: Supported values are OnDemand"), std::string::npos);
    EXPECT_EQ(m.getMemberNames().size(), 3) << "validation changes nothing";
}

TEST_F(DataModelTest, ToolModelMissingMembers) {
    CQarnToolsNS m;
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("INFO", "Unable to find polling interval in kavri settings namespace"));
    EXPECT_TRUE(logged("INFO", "Unable to find Staging directory in kavri settings namespace"));
    EXPECT_TRUE(logged("INFO", "Unable to find mode in kavri namespace"));
    EXPECT_TRUE(logged("ERROR", "Unable to find OperationRequestor in qarnkavri namespace"));
}

TEST_F(DataModelTest, ToolModelRequestorIgnoresCase) {
    for (const char *who : {"os administrator", "ORVANTA", "Zuv Rallypack"}) {
        CQarnToolsNS m = validTool();
        m.setString("OperationRequestor", who);
        EXPECT_TRUE(m.validate()) << who;
    }
    CQarnToolsNS m = validTool();
    m.setString("OperationRequestor", "Someone");
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("ERROR", "OperationRequestor value Someone is invalid"));
}

TEST_F(DataModelTest, SettingsModelValidAndCaseInsensitiveWords) {
    CQarnToolsSettingsNS m = validSettings();
    EXPECT_TRUE(m.validate());
    m.setString("RequestStatus", "staged");
    m.setString("OperationMode", "OFFLINE");
    m.setString("UriBaseline", "HTTPS://user:secret@host/dir/base.ISO");
    EXPECT_TRUE(m.validate());
    m.setString("RequestStatus", "idle");
    EXPECT_TRUE(m.validate());
    m.setString("RequestStatus", "Waiting");
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("INFO", "Request Status value Waiting is invalid"));
}

TEST_F(DataModelTest, SettingsModelMasksCredentialsOfARejectedBaseline) {
    CQarnToolsSettingsNS m = validSettings();
    m.setString("UriBaseline", "ftp://user:secret@host/base.iso");
    m.setString("AdditionalBaseline", "https://admin:hunter2@host/base.img");
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("INFO", "Baseline uri value ftp://<********>host/base.iso is invalid"));
    EXPECT_TRUE(logged("INFO", "Additional Baseline uri value https://<********>host/base.img is invalid"));
    const std::string log = testsupport::slurp(CGlobal::globalLogFileName.toStdString());
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    bool ok = false;
    EXPECT_EQ(m.getString("AdditionalBaseline", ok), "https://admin:hunter2@host/base.img");
    // Any slashes, blanks or a "/" inside the password.
    for (const char *value :
         {"https:/user:pw1@host/base.img", "https:\\\\user:pw2@host\\base.img", "https://user:pw 3@host/base.img",
          "https://user:p/w4@host/base.img", "user:pw5@host/base.img"}) {
        m.setString("UriBaseline", value);
        EXPECT_FALSE(m.validate());
    }
    const std::string after = testsupport::slurp(CGlobal::globalLogFileName.toStdString());
    for (const char *secret : {"pw1", "pw2", "pw 3", "p/w4", "pw5"})
        EXPECT_EQ(after.find(secret), std::string::npos) << secret;
    EXPECT_TRUE(logged("INFO", "Baseline uri value https:/<********>host/base.img is invalid"));
}

TEST_F(DataModelTest, SettingsModelWithoutRebootOptionsSkipsTheirChecks) {
    CQarnToolsSettingsNS m = validSettings();
    m.removeMember("RebootOptions");
    m.removeMember("RebootAllowed");
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("INFO", "Unable to find reboot options in kavri settings namespace"));
    EXPECT_TRUE(logged("INFO", "Unable to find reboot allowed flag in kavri settings namespace"));
    EXPECT_EQ(countLogged("Unable to find reboot delay in kavri settings namespace"), 0);
    EXPECT_EQ(countLogged("Unable to find reboot action in kavri settings namespace"), 0);
}

TEST_F(DataModelTest, SettingsModelRebootOptionValues) {
    CQarnToolsSettingsNS m = validSettings();
    bool ok = false;
    HSharedPtr reboot = m.getHIntent("RebootOptions", ok);
    reboot->setInt("DelaySeconds", 3601);
    reboot->setString("RebootMessage", QString(257, 'x'));
    reboot->setString("Action", "Maybe");
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("INFO", "Reboot delay value 3601 is invalid"));
    EXPECT_TRUE(logged("INFO", "Invalid options: Maximum allowed length for rebootmessage is 256 characters"));
    EXPECT_TRUE(logged("INFO", "Reboot action value Maybe is invalid"));
    reboot->setInt("DelaySeconds", 3600);
    reboot->setString("RebootMessage", QString(256, 'x'));
    reboot->setString("Action", "always");
    EXPECT_TRUE(m.validate());
    for (const auto &d : {std::make_pair(59, false), std::make_pair(60, true)}) {
        reboot->setInt("DelaySeconds", d.first);
        EXPECT_EQ(m.validate(), d.second) << d.first;
    }
    EXPECT_TRUE(logged("INFO", "Reboot delay value 59 is invalid"));
    reboot->removeMember("Action");
    EXPECT_FALSE(m.validate());
    EXPECT_TRUE(logged("INFO", "Unable to find reboot action in kavri settings namespace"));
}

TEST_F(DataModelTest, ApplianceTaskSettingsChecks) {
    COrvoTaskSettingsNS missing;
    EXPECT_FALSE(missing.validate());
    EXPECT_TRUE(logged("WARN", "Unable to read TaskSettings from qarnserversettings/tasksettings namespace"));

    COrvoTaskSettingsNS empty;
    empty.setHIntentList("TaskSettings", HIntentList(), false);
    EXPECT_TRUE(empty.validate());

    struct Case {
        const char *what;
        HSharedPtr entry;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"bios pending", taskEntry("bios", "prog", true, "Pending"), true},
        {"other type needs no program", taskEntry("firmware", QString(), false, "Idle"), true},
        {"state in lower case", taskEntry("storage", "p", true, "pending"), false},
        {"empty program", taskEntry("BIOS", "", true, "Pending", false), false},
        {"no order", taskEntry("storage", "p", false, "Running"), false},
        {"no results", taskEntry("bios", "p", true, "", false), false},
    };
    for (const Case &c : cases) {
        COrvoTaskSettingsNS m;
        m.setHIntentList("TaskSettings", HIntentList{c.entry}, false);
        EXPECT_EQ(m.validate(), c.passes) << c.what;
    }
    EXPECT_TRUE(
        logged("ERROR", "TaskSate value pending read from qarnserversettings/tasksettings namespace is invalid"));
    EXPECT_TRUE(
        logged("ERROR", "Error in ProgramName value  read from qarnserversettings/tasksettings namespace is invalid"));
    EXPECT_TRUE(logged("ERROR",
                       "Error in Order value -3276890 read from qarnserversettings/tasksettings namespace is invalid"));
    EXPECT_TRUE(logged("WARN", "Unable to read TaskResults from qarnserversettings/tasksettings namespace"));
}

TEST_F(DataModelTest, ApplianceTaskSettingsEntryThatFailsEarlyIsNotAskedForResults) {
    COrvoTaskSettingsNS m;
    m.setHIntentList("TaskSettings",
                     HIntentList{taskEntry("BIOS", "", true, "Bogus"), taskEntry("bios", "p", true, "Idle")}, false);
    markLog();
    EXPECT_FALSE(m.validate());
    const auto lines = logSinceMark();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        dmtest::wrapped("Error in ProgramName value  read from qarnserversettings/tasksettings namespace is invalid"));

    HSharedPtr noProperties(new CHIntent("Entry"));
    HSharedPtr noBaseline(new CHIntent("Entry"));
    noBaseline->setHIntent("Properties", HSharedPtr(new CHIntent("Properties")), false);
    COrvoTaskSettingsNS broken;
    broken.setHIntentList("TaskSettings", HIntentList{noProperties, noBaseline}, false);
    EXPECT_FALSE(broken.validate());
    EXPECT_TRUE(logged("WARN", "Unable to read Properties from qarnserversettings/tasksettings namespace"));
    EXPECT_TRUE(logged("WARN", "Unable to read BaselineSettings from qarnserversettings/tasksettings namespace"));
}

TEST_F(DataModelTest, SettingValueChecksByKind) {
    const struct {
        int kind;
        const char *value;
        bool ok;
    } cases[] = {
        {2, "ondemand", true},
        {2, "AutoDeployReboot", true},
        {2, "manual", false},
        {3, "/x", true},
        {3, "", false},
        {10, "none", true},
        {10, "http://h/a.ISO", true},
        {10, "https://h/a.iso.txt", false},
        {10, "ftp://h/a.iso", false},
        {25, "", true},
    };
    testing::internal::CaptureStdout();
    for (const auto &c : cases)
        EXPECT_EQ(validateSettingValue(c.kind, c.value, true), c.ok) << c.kind << " " << c.value;
    EXPECT_TRUE(validateSettingValue(8, QString(256, 'm'), true));
    EXPECT_FALSE(validateSettingValue(8, QString(257, 'm'), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "quiet checks print nothing";
    EXPECT_TRUE(logged("INFO", "Invalid options: Baselineuri value must start with http/https and end with .iso"));
}
