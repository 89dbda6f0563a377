// Record classes: members, defaults, nesting, copies and the start-up
// registration.
#include "ClassRegistration.h"
#include "DBConnection.h"
#include "InventoryClasses.h"
#include "KavriDataClasses.h"
#include "StoreFixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <set>

using ::testing::UnorderedElementsAreArray;

namespace {

const QStringList kStandard = {"h_id", "attachable_id", "attachable_type", "created_at", "update_at"};

struct ClassCase {
    const char *name;
    CHIntent *(*make)();
    QStringList members; // own members, in registration order
};

template <typename T>
CHIntent *make() {
    return new T();
}

const std::vector<ClassCase> &classCases() {
    static const std::vector<ClassCase> cases = {
        {"CKavriData",
         make<CKavriData>,
         {"ServiceState",
          "ServiceVersion",
          "Mode",
          "PollingIntervalInMinutes",
          "OperationRequestor",
          "StagingDirectory",
          "IsSelfUpdate",
          "QARNVRELLPID",
          "LastBootUptime",
          "LastOperationTime",
          "LastUpdatedZuvTimeStamp",
          "IsMaintenanceModeSet",
          "IsFirewallLoaded",
          "IsFirewallEnabled",
          "Verify",
          "SelfUpdateStatus",
          "KavriCompName",
          "ID",
          "etag",
          "isWriteSynced",
          "Capabilities",
          "IsStagingPathValid"}},
        {"CKavriSettingsData",
         make<CKavriSettingsData>,
         {"AdditionalBaseline",
          "IgnoreWarnings",
          "InstallationOptions",
          "MessageID",
          "InstallOrStageOccurredViaMode",
          "OptionalComponents",
          "RebootOptions",
          "RebootAllowed",
          "RequestStatus",
          "SaveLogs",
          "TpmByPassFlag",
          "Schedule",
          "OperationMode",
          "UriBaseline",
          "StageRetryCount",
          "StageRetryDelay",
          "UriBaselineVersion",
          "InstallSet",
          "AdditionalMessageIDs",
          "DirectDeploy",
          "EnableZuvQueuedUpdates",
          "WaitTimeInSeconds",
          "UpdateSubOperationAllowed",
          "etag",
          "isWriteSynced"}},
        {"CKavriOptionalComponents", make<CKavriOptionalComponents>, {"NUBO", "SNMP", "WBEM"}},
        {"CKavriSchedule",
         make<CKavriSchedule>,
         {"DateTime", "Recurrence", "ScheduleType", "ScheduleStatus", "ScheduleOptions"}},
        {"CKavriRebootOptions", make<CKavriRebootOptions>, {"Action", "DelaySeconds", "RebootMessage"}},
        {"CKavriInstallationOptions",
         make<CKavriInstallationOptions>,
         {"Downgrade", "FirmwareOnly", "Rewrite", "SoftwareOnly"}},
        {"CKavriZuvDetails",
         make<CKavriZuvDetails>,
         {"zuvname", "passphrase", "username", "password", "certificatepath", "privatekeypath", "privatekeypassword",
          "providertype", "kavriversionDB", "isread"}},
        {"CSystemInventory",
         make<CSystemInventory>,
         {"FailedDependencyComponents", "ComponentInventory", "IsInstallerSuccess", "hasFailedDependency",
          "HasOmittedComponents", "NodeStatus", "RebootRequiredAfterDeploy", "ComponentCount",
          "SoftwareAndDriverComponentCount", "FirmwareComponentCount"}},
        {"CFailedDependencyComponents",
         make<CFailedDependencyComponents>,
         {"ComponentFile", "ComponentName", "ComponentType", "VersionInBaseline", "InstalledVersion",
          "ReasonForFailedDependency"}},
        {"CComponentInventory",
         make<CComponentInventory>,
         {"ComponentFile", "ComponentName", "ComponentType", "VersionInBaseline", "InstalledVersion",
          "PreviousInstalledVersion", "RebootRequired", "DeploymentResult"}},
        {"COrvoData",
         make<COrvoData>,
         {"BaselineUri", "EnableZuvQueuedUpdates", "InstallState", "InstallSchedule", "InstallType", "etag",
          "isWriteSynced"}},
        {"COrvoInstallState",
         make<COrvoInstallState>,
         {"AdditionalMessageIDs", "InstallOrStageOccurredViaMode", "InstalledStateTimestamp", "MessageID", "State"}},
        {"COrvoInstallSchedule",
         make<COrvoInstallSchedule>,
         {"DateTime", "ScheduleOptions", "ScheduleType", "ScheduledDelayedDateTime"}},
    };
    return cases;
}

std::vector<std::string> names(const QStringList &list) {
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

QString text(const CHIntent &r, const char *m) {
    bool ok = false;
    const QString v = r.getString(QString::fromLatin1(m), ok);
    EXPECT_TRUE(ok) << m;
    return v;
}
qlonglong number(const CHIntent &r, const char *m) {
    bool ok = false;
    const qlonglong v = r.getLongLong(QString::fromLatin1(m), ok);
    EXPECT_TRUE(ok) << m;
    return v;
}
bool flag(const CHIntent &r, const char *m) {
    bool ok = false;
    const bool v = r.getBool(QString::fromLatin1(m), ok);
    EXPECT_TRUE(ok) << m;
    return v;
}
HSharedPtr nested(const CHIntent &r, const char *m) {
    bool ok = false;
    HSharedPtr v = r.getHIntent(QString::fromLatin1(m), ok);
    EXPECT_TRUE(ok) << m;
    return v;
}

} // namespace

TEST(RecordClasses, MembersAndClassNameOfEveryClass) {
    for (const ClassCase &c : classCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CHIntent> r(c.make());
        EXPECT_EQ(r->getClassName().toStdString(), c.name);
        EXPECT_TRUE(r->isPersistent());
        EXPECT_THAT(names(r->getMemberNames()), UnorderedElementsAreArray(names(c.members + kStandard)));
        bool ok = false;
        EXPECT_EQ(r->getLongLong("h_id", ok), -1);
    }
}

TEST(RecordClasses, ToolDefaults) {
    ::unsetenv("KAVRI_TEST_ROOT");
    CGlobal::supportedHardware = true;
    CKavriData d;
    EXPECT_EQ(text(d, "ServiceState"), "Disabled");
    EXPECT_EQ(text(d, "ServiceVersion"), "6.2.0.");
    EXPECT_EQ(text(d, "Mode"), "autostage");
    EXPECT_EQ(number(d, "PollingIntervalInMinutes"), 5);
    EXPECT_EQ(text(d, "OperationRequestor"), "OS Administrator");
    EXPECT_EQ(text(d, "StagingDirectory"), "/tmp/stagingdirectory");
    EXPECT_FALSE(flag(d, "IsSelfUpdate"));
    EXPECT_EQ(number(d, "QARNVRELLPID"), 0);
    for (const char *m : {"LastBootUptime", "LastOperationTime", "LastUpdatedZuvTimeStamp", "SelfUpdateStatus"})
        EXPECT_EQ(text(d, m), "None") << m;
    EXPECT_TRUE(flag(d, "IsMaintenanceModeSet"));
    EXPECT_TRUE(flag(d, "IsFirewallLoaded"));
    EXPECT_FALSE(flag(d, "IsFirewallEnabled"));
    EXPECT_EQ(text(d, "Verify"), "autoVerify");
    EXPECT_EQ(text(d, "KavriCompName"), "");
    EXPECT_EQ(text(d, "ID"), "QarnKavri");
    EXPECT_EQ(text(d, "etag"), "");
    EXPECT_TRUE(flag(d, "isWriteSynced"));
    EXPECT_TRUE(flag(d, "IsStagingPathValid"));
    bool ok = false;
    EXPECT_EQ(d.getStringList("Capabilities", ok), QStringList{"BundleRuntimeUpdate"});
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.getMemberType("Capabilities"), QMetaType::QStringList) << "a list, not a text";
}

TEST(RecordClasses, ModeFollowsSupportedGenerationFlag) {
    CGlobal::supportedHardware = false;
    CKavriData d;
    CGlobal::supportedHardware = true;
    EXPECT_EQ(text(d, "Mode"), "ondemand");
    EXPECT_EQ(text(d, "ServiceState"), "Disabled");
}

TEST(RecordClasses, StagingDirectoryUnderTheTemporaryFolderOfTheRoot) {
    testsupport::TempRoot root;
    CKavriData d;
    EXPECT_EQ(text(d, "StagingDirectory").toStdString(), root.at("/tmp/stagingdirectory"));
}

TEST(RecordClasses, SettingsDefaultsAndNestedRecords) {
    CKavriSettingsData s;
    EXPECT_EQ(text(s, "AdditionalBaseline"), "None");
    EXPECT_FALSE(flag(s, "IgnoreWarnings"));
    EXPECT_EQ(text(s, "MessageID"), "None");
    EXPECT_EQ(text(s, "InstallOrStageOccurredViaMode"), "None");
    EXPECT_FALSE(flag(s, "RebootAllowed"));
    EXPECT_EQ(text(s, "RequestStatus"), "Idle");
    EXPECT_TRUE(flag(s, "SaveLogs"));
    EXPECT_TRUE(flag(s, "TpmByPassFlag"));
    EXPECT_EQ(text(s, "OperationMode"), "Online");
    EXPECT_EQ(text(s, "UriBaseline"), "None");
    EXPECT_EQ(number(s, "StageRetryCount"), 2);
    EXPECT_EQ(number(s, "StageRetryDelay"), 600);
    EXPECT_EQ(text(s, "UriBaselineVersion"), "");
    EXPECT_FALSE(flag(s, "DirectDeploy"));
    EXPECT_TRUE(flag(s, "EnableZuvQueuedUpdates"));
    EXPECT_EQ(number(s, "WaitTimeInSeconds"), 0);
    EXPECT_EQ(text(s, "UpdateSubOperationAllowed"), "Ignore");
    bool ok = false;
    EXPECT_TRUE(s.getHIntentList("InstallSet", ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(s.getHIntentList("AdditionalMessageIDs", ok).isEmpty());
    EXPECT_TRUE(ok);

    const struct {
        const char *member;
        const char *className;
    } children[] = {{"InstallationOptions", "CKavriInstallationOptions"},
                    {"OptionalComponents", "CKavriOptionalComponents"},
                    {"RebootOptions", "CKavriRebootOptions"},
                    {"Schedule", "CKavriSchedule"}};
    for (const auto &c : children) {
        SCOPED_TRACE(c.member);
        HSharedPtr child = nested(s, c.member);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->getClassName().toStdString(), c.className);
        EXPECT_EQ(child->getParent(), &s);
        EXPECT_EQ(number(*child, "h_id"), -1);
    }
    HSharedPtr reboot = nested(s, "RebootOptions");
    EXPECT_EQ(text(*reboot, "Action"), "IfNeeded");
    EXPECT_EQ(number(*reboot, "DelaySeconds"), 60);
    EXPECT_EQ(text(*reboot, "RebootMessage"), "Rebooting this server");
    HSharedPtr schedule = nested(s, "Schedule");
    EXPECT_EQ(number(*schedule, "Recurrence"), 0);
    EXPECT_EQ(text(*schedule, "ScheduleStatus"), "");
    for (const char *m : {"Downgrade", "FirmwareOnly", "Rewrite", "SoftwareOnly"})
        EXPECT_FALSE(flag(*nested(s, "InstallationOptions"), m));
    for (const char *m : {"NUBO", "SNMP", "WBEM"})
        EXPECT_FALSE(flag(*nested(s, "OptionalComponents"), m));
}

TEST(RecordClasses, ZuvDetailsDefaultsHoldNoSecrets) {
    CKavriZuvDetails z;
    EXPECT_EQ(text(z, "zuvname"), "localzuv");
    EXPECT_EQ(text(z, "kavriversionDB"), "6.2.0.");
    EXPECT_EQ(number(z, "providertype"), 0);
    EXPECT_FALSE(flag(z, "isread"));
    for (const char *m :
         {"passphrase", "username", "password", "certificatepath", "privatekeypath", "privatekeypassword"})
        EXPECT_EQ(text(z, m), "") << m;
}

TEST(RecordClasses, InventoryAndApplianceDefaults) {
    CSystemInventory inv;
    HSharedPtr components = nested(inv, "ComponentInventory");
    ASSERT_TRUE(components);
    EXPECT_EQ(components->getClassName(), "CComponentInventory");
    EXPECT_EQ(components->getMemberNames().size(), 8 + 5);
    EXPECT_EQ(text(*components, "RebootRequired"), "") << "a text, not a flag";
    bool ok = false;
    inv.getHIntentList("ComponentInventory", ok);
    EXPECT_FALSE(ok) << "a nested record, not a list";
    EXPECT_EQ(text(inv, "NodeStatus"), "");
    EXPECT_EQ(number(inv, "ComponentCount"), 0);

    COrvoData orvo;
    EXPECT_EQ(text(orvo, "BaselineUri"), "");
    EXPECT_TRUE(flag(orvo, "EnableZuvQueuedUpdates"));
    EXPECT_TRUE(flag(orvo, "isWriteSynced"));
    HSharedPtr state = nested(orvo, "InstallState");
    ASSERT_TRUE(state);
    EXPECT_EQ(text(*state, "State"), "Uninitialized");
    EXPECT_EQ(text(*state, "MessageID"), "");
    EXPECT_TRUE(state->getHIntentList("AdditionalMessageIDs", ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(nested(orvo, "InstallSchedule")->getClassName(), "COrvoInstallSchedule");
}

TEST(RecordClasses, CloneKeepsValuesNewInstanceGivesDefaults) {
    CKavriData d;
    d.setString("Mode", "autodeploy");
    d.setInt("PollingIntervalInMinutes", 30);
    std::unique_ptr<CHIntent> copy(d.clone());
    std::unique_ptr<CHIntent> fresh(d.newInstance());
    ASSERT_NE(dynamic_cast<CKavriData *>(copy.get()), nullptr);
    ASSERT_NE(dynamic_cast<CKavriData *>(fresh.get()), nullptr);
    EXPECT_EQ(text(*copy, "Mode"), "autodeploy");
    EXPECT_EQ(number(*copy, "PollingIntervalInMinutes"), 30);
    EXPECT_EQ(text(*fresh, "Mode"), "autostage");
    EXPECT_EQ(number(*fresh, "PollingIntervalInMinutes"), 5);

    CKavriSettingsData s;
    HSharedPtr reboot = nested(s, "RebootOptions");
    reboot->setInt("DelaySeconds", 900);
    std::unique_ptr<CHIntent> sc(s.clone());
    EXPECT_EQ(number(*nested(*sc, "RebootOptions"), "DelaySeconds"), 900);
}

TEST(RecordClasses, CopyFromAnotherClassKeepsThatRecord) {
    CHIntent other("Something");
    other.setString("Colour", "blue");
    CKavriData d(other);
    EXPECT_EQ(d.getClassName(), "Something");
    EXPECT_EQ(d.getMemberNames(), QStringList{"Colour"});
    std::unique_ptr<CHIntent> c(d.clone());
    EXPECT_NE(dynamic_cast<CKavriData *>(c.get()), nullptr);
    EXPECT_EQ(c->getClassName(), "Something");
}

TEST(ClassRegistration, ExactlyThePersistentClassesOnce) {
    kavri::datamodel::ensureClassesRegistered();
    const std::vector<std::string> expected = {"CKavriZuvDetails",       "CKavriData",
                                               "CKavriSettingsData",     "COrvoData",
                                               "CSystemInventory",       "CFailedDependencyComponents",
                                               "CComponentInventory",    "COrvoInstallState",
                                               "CKavriSchedule",         "COrvoInstallSchedule",
                                               "CZUVInstallSetComponent"};
    EXPECT_THAT(names(CHIntent::registeredClasses()), UnorderedElementsAreArray(expected));
    for (const char *loose : {"CKavriOptionalComponents", "CKavriRebootOptions", "CKavriInstallationOptions"})
        EXPECT_FALSE(CHIntent::isClassRegistered(loose)) << loose;

    // Every prototype but the install-set component is persistent.
    for (const std::string &name : expected)
        EXPECT_EQ(CHIntent::getPrototype(QString::fromStdString(name))->isPersistent(),
                  name != "CZUVInstallSetComponent")
            << name;

    // Thirteen registrations ran; the repeated two left the first prototypes.
    const QList<HSharedPtr> &made = kavri::datamodel::registeredPrototypes();
    ASSERT_EQ(made.size(), 13);
    EXPECT_EQ(CHIntent::getPrototype("CFailedDependencyComponents"), made.at(5));
    EXPECT_EQ(CHIntent::getPrototype("CComponentInventory"), made.at(6));
    EXPECT_NE(CHIntent::getPrototype("CComponentInventory"), made.at(8));
    // Prototypes were built before main with the flag still set.
    EXPECT_EQ(text(*CHIntent::getPrototype("CKavriData"), "Mode"), "autostage");
    EXPECT_TRUE(text(*CHIntent::getPrototype("CKavriData"), "StagingDirectory").endsWith("/tmp/stagingdirectory"));
    EXPECT_EQ(text(*CHIntent::getPrototype("CKavriData"), "ServiceVersion"), "6.2.0.");
}

class StartUpTables : public dmtest::DataModelTest {};

// The common layer's database start makes the tables of the registered
// persistent classes, and of nothing else.
TEST_F(StartUpTables, DatabaseStartMakesTablesOfTheRegisteredPersistentClassesOnly) {
    kavri::datamodel::ensureClassesRegistered();
    EXPECT_EQ(CGlobal::initDatabase(), 0);
    std::set<std::string> classes;
    for (const QString &table : CHIntent::listTables()) {
        if (table == QLatin1String("sqlite_sequence"))
            continue;
        QString name = table;
        if (name.endsWith(QLatin1String("_polymorphic")))
            name.chop(static_cast<int>(std::strlen("_polymorphic")));
        classes.insert(name.toStdString());
    }
    const std::set<std::string> expected = {"CKavriZuvDetails",    "CKavriData",        "CKavriSettingsData",
                                            "COrvoData",           "CSystemInventory",  "CFailedDependencyComponents",
                                            "CComponentInventory", "COrvoInstallState", "CKavriSchedule",
                                            "COrvoInstallSchedule"};
    EXPECT_EQ(classes, expected);
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/database.log"));
    CDBConnectionPool::instance().close();
}
