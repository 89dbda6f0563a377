// The metadata facade: routing, etag and isWriteSynced bookkeeping,
// initialisation, the pull into the local store and the staging directory.
#include "CStagingFolder.h"
#include "SyncFixture.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace synctest {
namespace {

class Facade : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        for (const char *cls : {"CKavriData", "CKavriSettingsData", "COrvoData", "CSystemInventory"})
            store->ensureClassInitialized(cls);
        fake.setPage("tool", *packagedTool());
        fake.setPage("settings", *packagedSettings());
        fake.setPage("inventory", CQarnToolsSystemInventoryNS());
    }
    static bool synced(const QString &cls) {
        bool ok = false;
        const HSharedPtr r = stored(cls);
        return r && r->getBool("isWriteSynced", ok);
    }
    static QString storedText(const QString &cls, const QString &member) {
        bool ok = false;
        const HSharedPtr r = stored(cls);
        return r ? r->getString(member, ok) : QString("(no record)");
    }
};

TEST_F(Facade, ReadsOfTheToolNamesComeFromTheLocalStore) {
    EXPECT_EQ(facade->getString("Settings", "RequestStatus"), "Idle");
    EXPECT_EQ(facade->getString("CKavriSettingsData", "RequestStatus"), "Idle");
    EXPECT_FALSE(facade->hasKey("tasksettings", "TaskSettings"));
    EXPECT_TRUE(fake.journal().isEmpty());

    CHIntent queue;
    queue.setLongLong(kTaskQueueCountMember, 4);
    fake.setPage("taskqueue", queue);
    EXPECT_EQ(facade->getInteger("updatetaskqueue", kTaskQueueCountMember), 4);
    EXPECT_EQ(fake.journal(), QStringList({"readTaskQueueNamespace"}));
}

TEST_F(Facade, SettingsWriteTheControllerRefusedIsPushedAtTheNextSync) {
    CQarnToolsSettingsNS settings = facade->getKavriSettingsData();
    settings.setString("RequestStatus", "Pending");
    fake.inject("putKavriSettingsNamespace", {1});
    EXPECT_EQ(facade->setKavriSettingsData(settings), 0);
    EXPECT_TRUE(logged("Unable to set Qarn Tools Settings in Lumo", "ERROR"));
    EXPECT_FALSE(settings.hasMember("etag"));
    EXPECT_FALSE(settings.hasMember("isWriteSynced"));
    EXPECT_FALSE(synced("CKavriSettingsData"));
    EXPECT_EQ(storedText("CKavriSettingsData", "RequestStatus"), "Pending");

    EXPECT_EQ(facade->SyncFromLumoToDB(true, false), 0);
    EXPECT_TRUE(logged("The ETAG and isWriteSynced flags are not matching, invalidate the current write operation and "
                       "wait for sync",
                       "ERROR"));
    ASSERT_EQ(fake.registrations, 1);
    bool ok = false;
    EXPECT_EQ(fake.registeredSettings->getString("RequestStatus", ok), "Pending");
    EXPECT_FALSE(fake.registeredSettings->hasMember("isWriteSynced"));
    EXPECT_TRUE(logged("In SyncFromLumoToDB(): Sync of QARNTOOLS NS is successful", "INFO"));
    EXPECT_TRUE(logged("In SyncFromLumoToDB(): Sync of QARNTOOLS SETTINGS NS is successful", "INFO"));
    EXPECT_TRUE(synced("CKavriSettingsData"));
    EXPECT_EQ(storedText("CKavriSettingsData", "RequestStatus"), "Pending");
    EXPECT_EQ(storedText("CKavriSettingsData", "etag"), fake.etagOf("settings"));
}

TEST_F(Facade, TypedWriteKeepsTheRecordUnsyncedUntilTheControllerTookIt) {
    fake.inject("setKavriProperty", {1});
    EXPECT_EQ(facade->setBool("QARNKAVRI", "IsSelfUpdate", true), 0);
    EXPECT_TRUE(logged("Unable to perform set bool in Lumo for QARNKAVRI", "ERROR"));
    EXPECT_EQ(store->getBool("CKavriData", "IsSelfUpdate"), true);
    EXPECT_FALSE(synced("CKavriData"));

    // The same value again reaches the controller: the model did not keep
    // the value the controller refused.
    EXPECT_EQ(facade->setBool("QARNKAVRI", "IsSelfUpdate", true), 0);
    EXPECT_EQ(fake.count("setKavriProperty IsSelfUpdate"), 2);
    EXPECT_TRUE(synced("CKavriData"));
    EXPECT_EQ(storedText("CKavriData", "etag"), fake.etagOf("tool"));
}

// A value of another kind than the member's is refused on both sides and
// reported, instead of being dropped while the write answers success.
TEST_F(Facade, WriteOfAnotherKindIsRefusedOnTheControllerAndLocally) {
    store->setInt("CKavriData", "QARNVRELLPID", 4194000, QString(), false);
    fake.page("tool")->setLongLong("QARNVRELLPID", 4194000);
    EXPECT_NE(facade->setString("QARNKAVRI", "QARNVRELLPID", "0"), 0);
    EXPECT_EQ(fake.count("setKavriProperty QARNVRELLPID"), 0);
    bool ok = false;
    EXPECT_EQ(fake.page("tool")->getLongLong("QARNVRELLPID", ok), 4194000);
    EXPECT_EQ(store->getInt("CKavriData", "QARNVRELLPID"), 4194000);
    EXPECT_TRUE(logged("Writing QARNVRELLPID of the QARNKAVRI page refused: the page holds a value of another kind "
                       "under that name",
                       "ERROR"));
    EXPECT_TRUE(logged("Writing QARNVRELLPID of CKavriData refused: the stored record holds a value of another kind "
                       "under that name",
                       "ERROR"));

    // The integer is written on both sides.
    EXPECT_EQ(facade->setInteger("QARNKAVRI", "QARNVRELLPID", 0), 0);
    EXPECT_EQ(fake.page("tool")->getLongLong("QARNVRELLPID", ok), 0);
    EXPECT_EQ(store->getInt("CKavriData", "QARNVRELLPID"), 0);
    EXPECT_TRUE(synced("CKavriData"));
}

TEST_F(Facade, UnknownPageReinitialisesOnceAndWritesAgain) {
    fake.inject("setKavriProperty", {72});
    EXPECT_EQ(facade->setBool("QARNKAVRI", "IsSelfUpdate", true), 0);
    EXPECT_EQ(fake.registrations, 1);
    EXPECT_EQ(fake.count("setKavriProperty IsSelfUpdate"), 2);
    EXPECT_TRUE(synced("CKavriData"));
    bool ok = false;
    EXPECT_TRUE(fake.page("tool")->getBool("IsSelfUpdate", ok));

    fake.inject("setKavriProperty", {72, 72});
    EXPECT_EQ(facade->setString("QARNKAVRI", "Mode", "manual"), 0);
    EXPECT_EQ(fake.registrations, 2);
    EXPECT_TRUE(logged("Unable to perform set string in Lumo for QARNKAVRI", "ERROR"));
}

TEST_F(Facade, EtagDifferingOnlyInLetterCaseIsKept) {
    store->setString("CKavriSettingsData", "etag", "W/\"ABC1\"", QString(), false);
    fake.forcedEtag = "w/\"abc1\"";
    CQarnToolsSettingsNS settings = facade->getKavriSettingsData();
    EXPECT_EQ(facade->setKavriSettingsData(settings), 0);
    EXPECT_TRUE(logged("The ETAG value has not changed, not updated on DB", "INFO"));
    EXPECT_EQ(storedText("CKavriSettingsData", "etag"), "W/\"ABC1\"");

    fake.forcedEtag = "W/\"new\"";
    EXPECT_EQ(facade->setKavriSettingsData(settings), 0);
    EXPECT_EQ(storedText("CKavriSettingsData", "etag"), "W/\"new\"");
}

TEST_F(Facade, ScheduleStatusWithTheControllerDownLogsTheEmptyEtag) {
    fake.inject("setKavriSettingsProperty", {1});
    facade->setScheduleStatus(4);
    EXPECT_EQ(store->getScheduleStatus(), 4);
    EXPECT_TRUE(logged("The ETAG value is Empty, not updated on DB", "ERROR"));
}

TEST_F(Facade, ClearedInventoryIsRemovedLocallyEvenWhenTheControllerFails) {
    fake.inject("putSystemInventoryNamespace", {1});
    facade->clearSystemInventory();
    EXPECT_TRUE(logged("Unable to clear System Inventory in Lumo", "ERROR"));
    EXPECT_FALSE(store->hasClassFile("CSystemInventory"));
}

TEST_F(Facade, ApplianceReadWithoutEtagMarksTheLocalCopyUnsynced) {
    fake.inject("readBaselineSettingsNamespace", {1});
    EXPECT_EQ(facade->SyncFromLumoToDB(false, true), 0);
    EXPECT_TRUE(logged("In SyncFromLumoToDB(): Unable to read Orvo NS, sync operation failed", "ERROR"));
    EXPECT_FALSE(synced("COrvoData"));
    EXPECT_EQ(fake.count("readSystemInventoryNamespace"), 1);
}

// A stop that cuts the service's pull short, or a controller that does not
// answer, leaves the inventory a command is about to verify against.
TEST_F(Facade, AFailedInventoryReadKeepsTheLocalInventory) {
    CQarnToolsSystemInventoryNS local;
    local.setString("NodeStatus", "ReadyToDeploy");
    local.setInt("ComponentCount", 1);
    ASSERT_EQ(store->replaceSystemInventory(HSharedPtr(new CQarnToolsSystemInventoryNS(local))), 0);
    fake.inject("readSystemInventoryNamespace", {1});
    EXPECT_NE(facade->SyncFromLumoToDB(true, true), 0);
    EXPECT_EQ(storedText("CSystemInventory", "NodeStatus"), "ReadyToDeploy");
    EXPECT_TRUE(
        logged("In SyncFromLumoToDB(): Unable to read the System Inventory NS; the local inventory is kept", "ERROR"));

    // A page that was read is the controller's word, an empty one too.
    EXPECT_EQ(facade->SyncFromLumoToDB(true, true), 0);
    EXPECT_EQ(storedText("CSystemInventory", "NodeStatus"), "");
}

// The copy an earlier failed read left unsynced is brought in step by the
// next read of the page, and success is logged only when the copy was stored.
TEST_F(Facade, ApplianceCopyLeftUnsyncedCatchesUpAtTheNextRead) {
    fake.inject("readBaselineSettingsNamespace", {1});
    facade->SyncFromLumoToDB(false, true);
    ASSERT_FALSE(synced("COrvoData"));
    fake.setPage("appliance", *CHIntent::parseJson(R"({"ApplianceUri":"https://orvanta.example","BaselineUri":"null",
        "InstallType":"FirmwareOnly","EnableZuvQueuedUpdates":false})"));
    markLog();
    EXPECT_EQ(facade->SyncFromLumoToDB(false, true), 0);
    EXPECT_EQ(storedText("COrvoData", "ApplianceUri"), "https://orvanta.example");
    EXPECT_EQ(storedText("COrvoData", "InstallType"), "FirmwareOnly");
    EXPECT_EQ(storedText("COrvoData", "etag"), fake.etagOf("appliance"));
    EXPECT_TRUE(synced("COrvoData"));
    EXPECT_TRUE(logged("In SyncFromLumoToDB(): Sync of Orvo NS is successful", "INFO"));

    // A page the store cannot take is not reported as synchronised.
    fake.setPage("appliance", *CHIntent::parseJson(R"({"ApplianceUri":"https://other.example"})"));
    markLog();
    facade->SyncFromLumoToDB(false, true);
    const auto since = logSinceMark();
    EXPECT_EQ(std::count(since.begin(), since.end(), "In SyncFromLumoToDB(): Sync of Orvo NS is successful"), 0);
    EXPECT_TRUE(logged("In SyncFromLumoToDB(): Unable to write Orvo NS, DB operation failed", "ERROR"));
    EXPECT_EQ(storedText("COrvoData", "ApplianceUri"), "https://orvanta.example");
}

TEST_F(Facade, PollOnlyRefreshesTheTaskQueue) {
    CHIntent queue;
    queue.setLongLong(kTaskQueueCountMember, 1);
    fake.setPage("taskqueue", queue);
    fake.inject("readTaskQueueNamespace", {110});
    EXPECT_EQ(facade->syncFromLumo(false, false, true, false), 110);
    EXPECT_EQ(fake.journal(), QStringList({"readTaskQueueNamespace"}));
}

TEST_F(Facade, UnsyncedSettingsArePushedOnRequest) {
    EXPECT_EQ(facade->pushUnsyncedSettings(), 0);
    EXPECT_EQ(fake.count("putKavriSettingsNamespace"), 0);
    store->setString("CKavriSettingsData", "RequestStatus", "Staged", QString(), false);
    store->setBool("CKavriSettingsData", "isWriteSynced", false, QString(), false);
    EXPECT_EQ(facade->pushUnsyncedSettings(), 0);
    bool ok = false;
    EXPECT_EQ(fake.page("settings")->getString("RequestStatus", ok), "Staged");
    EXPECT_FALSE(fake.page("settings")->hasMember("isWriteSynced"));
    EXPECT_TRUE(synced("CKavriSettingsData"));
    EXPECT_EQ(storedText("CKavriSettingsData", "etag"), fake.etagOf("settings"));
}

TEST_F(Facade, WatcherThreadRecordsProgressMessages) {
    int result = -1;
    std::thread watcher(
        [&] { result = facade->setAdditionalMessageIDs("KAVRI.6.2.0.StageComponent", "a.zip", false); });
    watcher.join();
    EXPECT_EQ(result, 0);
    bool ok = false;
    const HIntentList list = fake.page("settings")->getHIntentList("AdditionalMessageIDs", ok);
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list[0]->getStringList("MessageArgs", ok), QStringList({"a.zip"}));
}

// ---- first run ------------------------------------------------------------------------

class FirstRun : public SyncTest {};

TEST_F(FirstRun, MissingPackagedDefaultsSkipRegistration) {
    fake.setPage("tool", *packagedTool());
    fake.setPage("settings", *packagedSettings());
    EXPECT_EQ(facade->initialize(true), 1);
    const std::string path = root.at("/opt/kavri/data/KAVRI_Zel10.json");
    EXPECT_TRUE(logged("Failed to read initial values from " + path, "INFO"));
    EXPECT_EQ(fake.registrations, 0);
    // The pages are still read and stored.
    EXPECT_EQ(fake.count("readKavriNamespace"), 1);
    EXPECT_EQ(fake.count("readKavriSettingsNamespace"), 1);
    bool ok = false;
    ASSERT_TRUE(stored("CKavriData"));
    EXPECT_EQ(stored("CKavriData")->getString("etag", ok), fake.etagOf("tool"));
}

TEST_F(FirstRun, PackagedDefaultsRegisterTheProviderAndAreReadBack) {
    for (const char *name : {"KAVRI_Zel10.json", "KavriSettings.json"})
        root.writeFile(std::string("/opt/kavri/data/") + name,
                       testsupport::slurp(testsupport::sourceDir() + "/kavri/data/" + name));
    EXPECT_EQ(facade->initialize(true), 0);
    ASSERT_EQ(fake.registrations, 1);
    bool ok = false;
    EXPECT_EQ(fake.registeredTool->getString("StagingDirectory", ok), "/tmp/stagingdirectory");
    EXPECT_EQ(fake.registeredSettings->getString("OperationMode", ok), "Online");
    EXPECT_EQ(stored("CKavriData")->getString("etag", ok), fake.etagOf("tool"));
    EXPECT_EQ(stored("CKavriSettingsData")->getString("etag", ok), fake.etagOf("settings"));
    EXPECT_TRUE(stored("CSystemInventory"));

    // Later runs push the local records, without their bookkeeping.
    EXPECT_EQ(facade->initialize(true), 0);
    EXPECT_EQ(fake.registrations, 2);
    EXPECT_FALSE(fake.registeredTool->hasMember("etag"));
    EXPECT_FALSE(fake.registeredTool->hasMember("isWriteSynced"));
}

TEST_F(FirstRun, RedfishGenerationReadsItsOwnPackagedSettingsDefaults) {
    fake.settingsDefaults = QStringLiteral("../data/KavriSettings_Zel10.json");
    build(); // the namespace layer takes the file name at construction
    // Only the files of this generation, as the build packages them.
    for (const char *name : {"KAVRI_Zel10.json", "KavriSettings_Zel10.json"})
        root.writeFile(std::string("/opt/kavri/data/") + name,
                       testsupport::slurp(testsupport::binDir() + "/../data/" + name));
    EXPECT_EQ(facade->initialize(true), 0);
    ASSERT_EQ(fake.registrations, 1);
    bool ok = false;
    EXPECT_EQ(fake.registeredSettings->getString("RequestStatus", ok), "Idle");
    EXPECT_TRUE(fake.registeredSettings->getBool("EnableZuvQueuedUpdates", ok));
    EXPECT_EQ(fake.registeredSettings->getLongLong("StageRetryCount", ok), 2);
    EXPECT_FALSE(
        logged("Failed to read initial values from " + root.at("/opt/kavri/data/KavriSettings_Zel10.json"), "INFO"));
}

// ---- staging directory -----------------------------------------------------------------

TEST_F(Facade, StagingDirectoryIsValidatedBeforeUse) {
    const std::string base = root.path();
    root.mkdirs("/real/stage");
    ASSERT_EQ(symlink(root.at("/real").c_str(), root.at("/link").c_str()), 0);
    ASSERT_EQ(symlink(root.at("/real/stage").c_str(), root.at("/stagelink").c_str()), 0);
    ASSERT_EQ(symlink("/usr", root.at("/usrlink").c_str()), 0);
    struct Case {
        std::string path;
        bool valid;
        std::string logLine;
    } cases[] = {
        {"relative/stage", false, "Staging dir path relative/stage is not an absolute path"},
        {"\\\\share\\stage", false, "Staging dir path \\\\share\\stage is not an absolute path"},
        {base + "/real/../real/stage", false, ""},
        {"/", false, "Staging dir path / is refused: a system folder"},
        {"/etc", false, "Staging dir path /etc is refused: a system folder"},
        {"/usr/lib/stage", false, "Staging dir path /usr/lib/stage is refused: inside a system folder"},
        {base + "/stagelink", false, "Staging dir path " + base + "/stagelink is refused: a symbolic link"},
        {base + "/usrlink/stage", false,
         "Staging dir path " + base + "/usrlink/stage is refused: inside a system folder once its links are followed"},
        {base + "/link/stage", true, ""},
        {base + "/real/stage", true, ""},
        {base + "/new/level/stage", true, ""},
        // Doubled or trailing slashes name the same folder.
        {base + "/real/stage/", true, ""},
        {base + "//real//stage//", true, ""},
        {base + "/trail//stage/", true, ""},
        // The tool's default folder and a system folder, each as the host
        // names it and as it lies in the root.
        {"/opt/kavri/tmp/stagingdirectory", true, ""},
        {base + "/opt/kavri/tmp/stagingdirectory", true, ""},
        {base + "/etc", false, "Staging dir path " + base + "/etc is refused: a system folder"},
        {base + "/opt/kavri/vital", false,
         "Staging dir path " + base + "/opt/kavri/vital is refused: inside a system folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        store->setString("CKavriData", "StagingDirectory", QString::fromStdString(c.path), QString(), false);
        store->setString("CKavriSettingsData", "MessageID", "stagingdirectoryvalidationfailed", QString(), false);
        facade->validateStagingDirectory();
        EXPECT_EQ(store->getBool("CKavriData", "IsStagingPathValid"), c.valid);
        EXPECT_EQ(store->getString("CKavriSettingsData", "MessageID"),
                  c.valid ? "" : "StagingDirectoryValidationFailed");
        if (!c.logLine.empty()) {
            EXPECT_TRUE(logged(c.logLine, "ERROR"));
        }
        if (!c.valid) {
            EXPECT_TRUE(logged("Staging dir path " + c.path + " is not valid", "ERROR"));
        } else {
            EXPECT_TRUE(CKavriMetadataInterface::isMarkedStagingDirectory(QString::fromStdString(c.path)));
        }
    }
}

// The staging folder of a command: the stored value held to the staging rule
// on the value and on the folder it reached, that folder held open; what the
// command writes through it stays there whatever happens to the value's way
// afterwards, and the folder counts as in place only while the value still
// leads to it.
TEST_F(Facade, StagingFolderIsDecidedWhereItIsUsed) {
    const auto value = [&](const std::string &p) { return QString::fromStdString(root.at(p)); };
    const auto put = [](const CStagingFolder &f, const char *name) {
        QFile file(QDir(f.path()).filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    root.mkdirs("/opt/kavri/tmp/ok");
    root.mkdirs("/opt/kavri/bin/stg");
    root.mkdirs("/etc/stg");
    root.mkdirs("/var/tmp");
    ASSERT_EQ(::symlink("../../opt/kavri/tmp/ok", root.at("/var/tmp/lnk").c_str()), 0);
    struct Case {
        const char *what, *stored;
        bool make;
        CStagingFolder::Verdict verdict;
        std::string refusal; // after "Staging directory <value> "
    } cases[] = {
        {"missing", "/opt/kavri/tmp/new/stage", false, CStagingFolder::Verdict::Missing, "does not exist"},
        {"made", "/opt/kavri/tmp/new/stage", true, CStagingFolder::Verdict::Held, ""},
        {"through an accepted link", "/var/tmp/lnk/stage", true, CStagingFolder::Verdict::Held, ""},
        {"a system folder", "/etc/stg", false, CStagingFolder::Verdict::Refused,
         "is refused as inside a system folder"},
        {"the tool's program folder", "/opt/kavri/bin/stg", false, CStagingFolder::Verdict::Refused,
         "is refused as inside a system folder"},
        {"not set", "", false, CStagingFolder::Verdict::NotSet, ""},
    };
    for (const Case &c : cases) {
        const QString stored = *c.stored ? value(c.stored) : QString();
        const CStagingFolderPtr f = CStagingFolder::open(stored, c.make);
        EXPECT_EQ(f->verdict(), c.verdict) << c.what;
        if (!c.refusal.empty()) {
            EXPECT_EQ(f->refusal().toStdString(), "Staging directory " + stored.toStdString() + " " + c.refusal)
                << c.what;
        }
        EXPECT_EQ(f->held(), f->path().startsWith("/proc/")) << c.what;
        QString why;
        EXPECT_EQ(f->inPlace(why), f->held()) << c.what << ": " << why.toStdString();
    }
    EXPECT_FALSE(root.exists("/etc/stg/.kavri_staging"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/ok/stage"));

    // The link swapped to a system folder after the folder was held: a new
    // look refuses it, the held one is no longer in place, and what goes
    // through it still lands in the folder held.
    const CStagingFolderPtr held = CStagingFolder::open(value("/var/tmp/lnk/stage"), false);
    ASSERT_TRUE(held->held()) << held->refusal().toStdString();
    ASSERT_EQ(::unlink(root.at("/var/tmp/lnk").c_str()), 0);
    ASSERT_EQ(::symlink("../../etc", root.at("/var/tmp/lnk").c_str()), 0);
    root.mkdirs("/etc/stage");
    const std::string swapped = "Staging directory " + root.at("/var/tmp/lnk/stage") +
                                " is refused as inside a system folder once its links are followed";
    EXPECT_EQ(CStagingFolder::open(value("/var/tmp/lnk/stage"), false)->refusal().toStdString(), swapped);
    QString why;
    EXPECT_FALSE(held->inPlace(why));
    EXPECT_EQ(why.toStdString(), swapped);
    EXPECT_TRUE(put(*held, "after-swap"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/ok/stage/after-swap"));
    EXPECT_FALSE(root.exists("/etc/stage/after-swap"));

    // Moved away, or replaced by another folder.
    const CStagingFolderPtr moved = CStagingFolder::open(value("/opt/kavri/tmp/new/stage"), false);
    ASSERT_TRUE(moved->held());
    ASSERT_EQ(::rename(root.at("/opt/kavri/tmp/new/stage").c_str(), root.at("/opt/kavri/tmp/new/away").c_str()), 0);
    EXPECT_FALSE(moved->inPlace(why));
    EXPECT_EQ(why.toStdString(), "Staging directory " + root.at("/opt/kavri/tmp/new/stage") + " does not exist");
    EXPECT_TRUE(put(*moved, "after-move"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/new/away/after-move"));
    root.mkdirs("/opt/kavri/tmp/new/stage");
    EXPECT_FALSE(moved->inPlace(why));
    EXPECT_EQ(why.toStdString(), "Staging directory " + root.at("/opt/kavri/tmp/new/stage") +
                                     " is no longer the folder this run worked in");
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/new/stage/after-move"));
}

// While a command holds its staging folder, the commands it runs get that
// same folder for the same value, and messages name it by the value.
TEST_F(Facade, HeldStagingFolderIsTheOneNestedCommandsGet) {
    root.mkdirs("/opt/kavri/tmp/a");
    root.mkdirs("/opt/kavri/tmp/b");
    const QString a = QString::fromStdString(root.at("/opt/kavri/tmp/a"));
    const QString b = QString::fromStdString(root.at("/opt/kavri/tmp/b"));
    QString path;
    {
        CStagingFolder::Hold hold;
        const CStagingFolder &held = hold.folder(a);
        ASSERT_TRUE(held.held());
        path = held.path();
        EXPECT_EQ(CStagingFolder::open(a, false).get(), &held);
        EXPECT_NE(CStagingFolder::open(b, false).get(), &held);
        EXPECT_EQ(CStagingFolder::shown(held.path() + "/x64/file"), a + "/x64/file");
        EXPECT_EQ(CStagingFolder::shown(held.path() + "1/file"), held.path() + "1/file");
        // The same value held again is the same folder; another value
        // replaces it.
        EXPECT_EQ(&hold.folder(a), &held);
        EXPECT_NE(hold.folder(b).path(), path);
    }
    EXPECT_EQ(CStagingFolder::shown(path), path);
}

TEST_F(Facade, FolderWithForeignFilesIsUsedButNotMarked) {
    root.writeFile("/data/stage/someone.txt", "x");
    const QString path = QString::fromStdString(root.at("/data/stage"));
    store->setString("CKavriData", "StagingDirectory", path, QString(), false);
    facade->validateStagingDirectory();
    EXPECT_TRUE(store->getBool("CKavriData", "IsStagingPathValid"));
    EXPECT_FALSE(CKavriMetadataInterface::isMarkedStagingDirectory(path));
}

TEST_F(Facade, ResetNamespaceCacheForgetsBothCopies) {
    QString etag;
    lumo->readNamespaceIfNeeded("SystemInventory", etag, false);
    facade->resetNamespaceCache("SystemInventory");
    EXPECT_FALSE(store->hasClassFile("CSystemInventory"));
    lumo->readNamespaceIfNeeded("SystemInventory", etag, false);
    EXPECT_EQ(fake.count("readSystemInventoryNamespace"), 2);
}

} // namespace
} // namespace synctest
