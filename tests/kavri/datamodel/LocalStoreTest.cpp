// The local store: default files, typed access, the write-synchronisation
// rule, schedule and requestor state, pages and request fields.
#include "InventoryClasses.h"
#include "JsonInterface.h"
#include "KavriDataClasses.h"
#include "StoreFixture.h"

#include <QDateTime>
#include <QRegularExpression>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using dmtest::DataModelTest;

namespace {

// These names do double duty: the store takes them as the class key, and the file of a class
// carries the same name, so kTool lives in CKavriData.json.
const QString kTool = QStringLiteral("CKavriData");
const QString kSettings = QStringLiteral("CKavriSettingsData");
const QString kOrvo = QStringLiteral("COrvoData");
const QString kInventory = QStringLiteral("CSystemInventory");

// GoogleTest builds a new fixture object for each test, so each starts with its own store and
// clock. The helpers look at a class through stored() instead of the store's own getters, which
// lets a test hold what the store answers against what was really written.
class LocalStoreTest : public DataModelTest {
protected:
    // A missing record gives the marker text "<no file>", so a file that was never made cannot
    // pass for a member that holds an empty string.
    QString text(const QString &cls, const char *m) {
        HSharedPtr r = stored(cls);
        bool ok = false;
        return r ? r->getString(m, ok) : QString("<no file>");
    }
    // Null comes back when there is no record at all. Tests that follow the pointer at once rely
    // on the file and the nested record being in place.
    HSharedPtr child(const QString &cls, const char *m) {
        HSharedPtr r = stored(cls);
        bool ok = false;
        return r ? r->getHIntent(m, ok) : HSharedPtr();
    }
    // Goes around the store's typed writers, so a test can put a record into a state they would
    // not produce, such as settings without a Schedule. ASSERT_TRUE needs a void function and only
    // leaves this helper; the calling test runs on after a failure.
    void storeRecord(const HSharedPtr &r, const QString &cls) {
        bool ok = false;
        CHIntent::writeMetadataFile(r, cls, ok);
        ASSERT_TRUE(ok);
    }
    // Starts from the class defaults and takes out the two bookkeeping members, so that an etag
    // found in the file after a page write can only have come from the argument of that write.
    CQarnToolsNS toolModel() {
        CQarnToolsNS m;
        CKavriData d;
        m.assign(d);
        m.removeMember("etag");
        m.removeMember("isWriteSynced");
        return m;
    }
    // Removes nothing, unlike toolModel: the model carries whatever the settings defaults hold,
    // including the nested Schedule and RebootOptions records that some tests edit.
    CQarnToolsSettingsNS settingsModel() {
        CQarnToolsSettingsNS m;
        CKavriSettingsData d;
        m.assign(d);
        return m;
    }

    // Must stay declared before the store, which is given its address: members are built in this
    // order and destroyed in reverse, so the clock outlives its user.
    dmtest::FakeClock clock;
    CJsonInterface store{&clock};
};

} // namespace

// ---- files, defaults and typed access -----------------------------------

TEST_F(LocalStoreTest, FirstSettingsWriteWritesDefaultsThenTheValue) {
    // Without this precondition the checks below would not show that the write itself brought the
    // file into being.
    ASSERT_FALSE(fileExists("CKavriSettingsData.json"));
    EXPECT_EQ(store.setString(kSettings, "UriBaseline", "http://h/b.iso", QString(), false), 0);
    // The logged URI is None and not the one passed in, which shows that the defaults were handled
    // first and the value was set on top of them.
    EXPECT_TRUE(logged("INFO", "baseline URI: None"));
    HSharedPtr s = stored(kSettings);
    ASSERT_TRUE(s);
    bool ok = false;
    EXPECT_EQ(s->getString("UriBaseline", ok), "http://h/b.iso");
    // The call named only UriBaseline, so these values show that a complete default record was
    // written and not just the one member.
    EXPECT_EQ(s->getString("RequestStatus", ok), "Idle");
    EXPECT_EQ(s->getLongLong("StageRetryDelay", ok), 600);
    EXPECT_EQ(s->getHIntent("RebootOptions", ok)->getString("Action", ok), "IfNeeded");
    // The last argument of the write was false, so this true comes from the defaults.
    EXPECT_TRUE(s->getBool("isWriteSynced", ok));
    EXPECT_FALSE(s->hasMember("h_id")) << "files hold no standard members";
    struct stat st {};
    ASSERT_EQ(::stat(vital("CKavriSettingsData.json").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions: read
    // and write for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LocalStoreTest, DefaultsOfEachClassAndAlreadyInitialisedMessages) {
    store.initToolsDefaults();
    store.initSettingsDefaults();
    store.initSystemInventoryDefaults();
    store.initOrvoDefaults();
    for (const char *f : {"CKavriData.json", "CKavriSettingsData.json", "CSystemInventory.json", "COrvoData.json"})
        EXPECT_TRUE(fileExists(f)) << f;
    EXPECT_EQ(text(kTool, "ServiceVersion"), "6.2.0.");
    // Two checks in one: if the nested InstallState is missing the expression gives "x", which can
    // never equal the empty string, and otherwise BaselineUri itself has to be empty.
    EXPECT_EQ(child(kOrvo, "InstallState") ? text(kOrvo, "BaselineUri") : "x", "");
    markLog();
    store.initToolsDefaults();
    store.initSettingsDefaults();
    store.initSystemInventoryDefaults();
    store.initOrvoDefaults();
    // The whole log since the mark is compared, in order, so a second round of calls may log
    // exactly one line per class. An extra line in any of the four methods fails this test.
    const std::vector<std::string> expected = {"Kavri DB already initialised", "KavriSettings DB already initialised",
                                               "The System Inventory DB has already been initialized",
                                               "Orvo DB already initialised"};
    EXPECT_EQ(logSinceMark(), expected);
}

TEST_F(LocalStoreTest, DamagedFileIsReplacedByDefaultsOnFirstWrite) {
    // This is well-formed JSON but an array, not a record. The class counts as having no file, so
    // the next write starts again from the defaults; Verify, which the write never names, proves
    // that they are there.
    writeVital("CKavriData.json", "[1, 2]");
    EXPECT_FALSE(store.hasClassFile(kTool));
    EXPECT_EQ(store.setInt(kTool, "PollingIntervalInMinutes", 30, QString(), false), 0);
    EXPECT_EQ(store.getInt(kTool, "PollingIntervalInMinutes"), 30);
    EXPECT_EQ(store.getString(kTool, "Verify"), "autoVerify");
}

// A class file that the store may not read (a FIFO, another user's file,
// one its group or others may write), put there after the store was opened,
// is kept as it stands: never replaced by the class's defaults.
TEST_F(LocalStoreTest, RefusedClassFileIsNeverReplacedByDefaults) {
    struct Row {
        const char *what;
        mode_t mode; // a regular file's; 0: a FIFO
        uid_t owner;
    } rows[] = {
        {"a FIFO", 0, 0},
        {"another user's", 0600, 65534},
        {"writable by others", 0666, 0},
        {"writable by its group", 0660, 0},
    };
    // Pairs each file with the method that would create it, so each kind of refused file is tried
    // against all four classes.
    const std::pair<const char *, void (CJsonInterface::*)()> classes[] = {
        {"CKavriData.json", &CJsonInterface::initToolsDefaults},
        {"CKavriSettingsData.json", &CJsonInterface::initSettingsDefaults},
        {"CSystemInventory.json", &CJsonInterface::initSystemInventoryDefaults},
        {"COrvoData.json", &CJsonInterface::initOrvoDefaults},
    };
    for (const Row &row : rows) {
        // Only root may give a file to another user, so this row is skipped for anyone else.
        if (row.owner != 0 && ::geteuid() != 0)
            continue;
        for (const auto &c : classes) {
            const std::string trace = std::string(row.what) + ", " + c.first;
            // The order matters: the store is opened first and the file planted afterwards, so the
            // refusal has to come when the defaults are about to be written. A new store per case
            // also keeps state from earlier cases out.
            CJsonInterface opened(&clock);
            const std::string path = vital(c.first);
            ::unlink(path.c_str());
            if (row.mode == 0) {
                // mkfifo does not create parent directories, so the directory has to exist before
                // the call.
                root.mkdirs("/opt/kavri/vital");
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << trace;
            } else {
                writeVital(c.first, "{\"theirs\": true}");
                // The mode is set in a call of its own because the permissions of a newly created
                // file also depend on the umask.
                ASSERT_EQ(::chmod(path.c_str(), row.mode), 0) << trace;
                ASSERT_EQ(::chown(path.c_str(), row.owner, row.owner), 0) << trace;
            }
            struct stat before {
            }, after{};
            // lstat describes the directory entry itself and opens nothing, so it works for the
            // FIFO as well and would not follow a link put in its place.
            ASSERT_EQ(::lstat(path.c_str(), &before), 0) << trace;
            (opened.*c.second)();
            ASSERT_EQ(::lstat(path.c_str(), &after), 0) << trace;
            // The inode is the telling check: a writer that makes a new file and renames it over
            // the old one could leave the same name, mode and owner, but not the same inode.
            EXPECT_EQ(after.st_ino, before.st_ino) << trace;
            EXPECT_EQ(after.st_mode, before.st_mode) << trace;
            EXPECT_EQ(after.st_uid, before.st_uid) << trace;
            // A FIFO is left out because opening one for reading blocks until some process opens
            // it for writing.
            if (row.mode != 0) {
                EXPECT_EQ(fileText(c.first), "{\"theirs\": true}") << trace;
            }
            ::unlink(path.c_str());
        }
    }
}

TEST_F(LocalStoreTest, EnsuringSettingsOrApplianceStillLetsToolDefaultsBeWritten) {
    // Touching the settings first must not mark the tool class as done too. If one flag stood for
    // all classes, the next write would find neither a tool file nor a reason to create it.
    store.setString(kSettings, "RequestStatus", "Pending", QString(), false);
    EXPECT_EQ(store.setString(kTool, "Mode", "ondemand", QString(), false), 0);
    EXPECT_EQ(store.getString(kTool, "Mode"), "ondemand");

    // A second store brings fresh in-memory state, so the same rule is tried with the appliance
    // class written first. The tool file is removed beforehand because the first half of the test
    // created it.
    CJsonInterface other(&clock);
    store.removeClassFile(kTool);
    other.setString(kOrvo, "InstallType", "FirmwareOnly", QString(), false);
    EXPECT_EQ(other.setBool(kTool, "IsSelfUpdate", true, QString(), false), 0);
    EXPECT_TRUE(other.getBool(kTool, "IsSelfUpdate"));
}

TEST_F(LocalStoreTest, ApplianceFileIsCheckedOnEveryWrite) {
    store.initOrvoDefaults();
    markLog();
    store.setString(kOrvo, "InstallType", "a", QString(), false);
    store.setString(kOrvo, "InstallType", "b", QString(), false);
    // Two writes give two messages, so the check for the file runs on each write and not once per
    // store. That is what lets the write further down restore a file removed in between.
    EXPECT_EQ(countLogged("Orvo DB already initialised"), 2);
    EXPECT_TRUE(store.isDefaultsApplied());
    store.removeClassFile(kOrvo);
    // Removing the appliance file also takes back the defaults-applied flag, and the next write
    // both recreates the file and sets the flag again. setOperationRequestor depends on this flag,
    // so the two must change together.
    EXPECT_FALSE(store.isDefaultsApplied());
    EXPECT_FALSE(fileExists("COrvoData.json"));
    store.setString(kOrvo, "InstallType", "c", QString(), false);
    EXPECT_TRUE(store.isDefaultsApplied());
    EXPECT_EQ(text(kOrvo, "InstallType"), "c");
    // This member was never written here, so its value shows that the recreated file holds the
    // full defaults and not only InstallType.
    EXPECT_TRUE(store.getBool(kOrvo, "EnableZuvQueuedUpdates"));
}

TEST_F(LocalStoreTest, EtagAndSyncedFlagOfTypedWrites) {
    // In the typed writers the fourth argument is the etag and the fifth asks for the synced flag
    // to be set. Both only add: an empty etag keeps the stored one, and false leaves the flag as
    // it is.
    store.setString(kTool, "Mode", "ondemand", "e1", false);
    EXPECT_EQ(store.getString(kTool, "etag"), "e1");
    store.setString(kTool, "Mode", "autostage", "", false);
    EXPECT_EQ(store.getString(kTool, "etag"), "e1") << "an empty etag keeps the stored one";
    EXPECT_TRUE(store.getBool(kTool, "isWriteSynced")) << "false never clears the flag";
    // Writing the member itself is how the flag gets cleared with a typed writer, and here the
    // trailing false does not interfere with that.
    store.setBool(kTool, "isWriteSynced", false, QString(), false);
    EXPECT_FALSE(store.getBool(kTool, "isWriteSynced"));
    store.setString(kTool, "Mode", "ondemand", QString(), true);
    EXPECT_TRUE(store.getBool(kTool, "isWriteSynced"));
}

TEST_F(LocalStoreTest, ReadersOfMissingFilesAndMembers) {
    // Without a file the readers give the plain zero of the type: 0, an empty string, 0.0 or
    // false. A caller cannot tell these from stored zeros and has to ask hasKey.
    EXPECT_EQ(store.getInt(kTool, "PollingIntervalInMinutes"), 0);
    EXPECT_EQ(store.getString(kTool, "Mode"), "");
    EXPECT_EQ(store.getNumber(kTool, "Ratio"), 0.0);
    EXPECT_FALSE(store.getBool(kTool, "IsFirewallLoaded"));
    EXPECT_FALSE(store.hasKey(kTool, "Mode"));
    // No file gives a null record, whereas a file without the named record gives an empty one that
    // is not null. Callers must check for null before they read from the answer.
    EXPECT_TRUE(store.getSettingsSubRecord(kSettings, "Schedule").isNull());
    EXPECT_FALSE(fileExists("CKavriData.json")) << "readers never create files";

    store.initToolsDefaults();
    // Once the file exists, an absent member gives these fixed numbers instead of zero, so code
    // that reads a number has to expect them as well as 0.
    EXPECT_EQ(store.getInt(kTool, "NoSuchMember"), -3276890);
    EXPECT_EQ(store.getNumber(kTool, "NoSuchMember"), -65335.0);
    EXPECT_TRUE(store.hasKey(kTool, "Mode"));
    EXPECT_EQ(store.getInt(kTool, "PollingIntervalInMinutes"), 5);
}

// A value of another kind than the stored member's is refused loudly: the
// answer says so, the error names the member, and the file stays as it was.
TEST_F(LocalStoreTest, WriteOfAMemberOfAnotherKindFailsAndKeepsIt) {
    // Both files have to exist before the cases run, because a first write creates the defaults
    // and would change the text that each case compares.
    store.initToolsDefaults();
    store.initSettingsDefaults();
    struct Case {
        const char *what;
        std::function<int()> write;
        const char *cls;
        const char *member;
    };
    // Each write is wrapped in a lambda so that it runs inside the loop, after the file's text has
    // been saved, and not while this list is being built.
    const std::vector<Case> cases = {
        {"text into an integer", [&] { return store.setString(kTool, "QARNVRELLPID", "0", QString(), false); },
         "CKavriData", "QARNVRELLPID"},
        {"bool into a text", [&] { return store.setBool(kTool, "Mode", true, QString(), false); }, "CKavriData",
         "Mode"},
        {"integer into a bool", [&] { return store.setInt(kTool, "IsSelfUpdate", 1, QString(), false); }, "CKavriData",
         "IsSelfUpdate"},
        {"text into a bool", [&] { return store.setString(kSettings, "SaveLogs", "true", QString(), false); },
         "CKavriSettingsData", "SaveLogs"},
        {"record list into a text",
         [&] {
             return store.setHIntentList(kSettings, "RequestStatus", HIntentList{HSharedPtr(new CHIntent("x"))},
                                         QString(), false);
         },
         "CKavriSettingsData", "RequestStatus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fileText(std::string(c.cls) + ".json");
        EXPECT_EQ(c.write(), 1);
        // The text of the whole file is compared, so a refused write may not touch the bookkeeping
        // members or even the layout.
        EXPECT_EQ(fileText(std::string(c.cls) + ".json"), before);
        EXPECT_TRUE(logged("ERROR", QStringLiteral("Writing %1 of %2 refused: the stored record holds a value of "
                                                   "another kind under that name")
                                        .arg(c.member, c.cls)
                                        .toStdString()));
    }
    // The value of the member's own kind is written, and a new member takes
    // the kind it is given.
    EXPECT_EQ(store.setInt(kTool, "QARNVRELLPID", 0, QString(), false), 0);
    EXPECT_EQ(store.getInt(kTool, "QARNVRELLPID"), 0);
    EXPECT_EQ(store.setDouble(kTool, "Ratio", 0.25, QString(), false), 0);
    EXPECT_DOUBLE_EQ(store.getNumber(kTool, "Ratio"), 0.25);
}

// A class file that cannot be written back fails the write: the answer says
// so, the error names the member, and the old file stays. A file reached
// through a link reads, but the writer never writes through the link.
TEST_F(LocalStoreTest, WriteThatCannotReachTheFileFails) {
    store.initToolsDefaults();
    store.initSettingsDefaults();
    for (const char *cls : {"CKavriData", "CKavriSettingsData"}) {
        const std::string real = root.at(std::string("/elsewhere/") + cls + ".json");
        // The current content is copied to the other place first, then the class file is replaced
        // by a link to it. Reads through the link therefore still find a valid record, and only
        // the writing back can fail.
        root.writeFile(std::string("/elsewhere/") + cls + ".json", fileText(std::string(cls) + ".json"));
        ::unlink(vital(std::string(cls) + ".json").c_str());
        ASSERT_EQ(::symlink(real.c_str(), vital(std::string(cls) + ".json").c_str()), 0);
    }
    const std::string before = root.readFile("/elsewhere/CKavriData.json");
    const std::string settingsBefore = root.readFile("/elsewhere/CKavriSettingsData.json");
    // An etag and a true synced flag go along with the value, so the unchanged file also shows
    // that neither of them is stored when the write fails.
    EXPECT_EQ(store.setString(kTool, "Mode", "ondemand", "e9", true), 1);
    EXPECT_EQ(store.setInt(kTool, "PollingIntervalInMinutes", 7, QString(), false), 1);
    EXPECT_EQ(
        store.setSettingsSubRecord(kSettings, "RebootOptions", HSharedPtr(new CKavriRebootOptions()), QString(), false),
        1);
    // The targets are read by their own path and not through the link, so a change to the file
    // behind the link would be seen.
    EXPECT_EQ(root.readFile("/elsewhere/CKavriData.json"), before);
    EXPECT_EQ(root.readFile("/elsewhere/CKavriSettingsData.json"), settingsBefore);
    EXPECT_TRUE(logged("ERROR", "Writing Mode of CKavriData failed: the file of the class could not be written"));
    EXPECT_TRUE(logged("ERROR", "Writing RebootOptions of CKavriSettingsData failed: the file of the class could "
                                "not be written"));
}

TEST_F(LocalStoreTest, RecordListReplacesAnEmptyListReadBackFromTheFile) {
    store.initSettingsDefaults();
    HSharedPtr item(new CHIntent("Component"));
    item->setString("Name", "bios");
    // An empty JSON array holds nothing that tells a list of texts from a list of records. The
    // rule against writing another kind therefore has to let a record list take the place of an
    // empty one.
    EXPECT_EQ(store.setHIntentList(kSettings, "InstallSet", HIntentList{item}, QString(), false), 0);
    const HIntentList list = store.getHIntentList(kSettings, "InstallSet");
    ASSERT_EQ(list.size(), 1);
    bool ok = false;
    EXPECT_EQ(list.first()->getString("Name", ok), "bios");
}

TEST_F(LocalStoreTest, NestedSettingsRecords) {
    store.initSettingsDefaults();
    HSharedPtr reboot(new CHIntent("RebootOptions"));
    reboot->setString("Action", "Always");
    reboot->setInt("DelaySeconds", 120);
    reboot->setString("RebootMessage", "bye");
    // A member the reboot record does not know. It shows that the known fields are copied one by
    // one and the given record is not stored as it stands.
    reboot->setString("Extra", "ignored");
    EXPECT_EQ(store.setSettingsSubRecord(kSettings, "RebootOptions", reboot, QString(), false), 0);
    HSharedPtr back = store.getSettingsSubRecord(kSettings, "RebootOptions");
    ASSERT_TRUE(back);
    bool ok = false;
    EXPECT_EQ(back->getClassName(), "RebootOptions");
    EXPECT_EQ(back->getString("Action", ok), "Always");
    EXPECT_EQ(back->getLongLong("DelaySeconds", ok), 120);
    EXPECT_EQ(back->getString("RebootMessage", ok), "bye");
    EXPECT_FALSE(back->hasMember("Extra"));
    EXPECT_FALSE(child(kSettings, "RebootOptions")->hasMember("Extra"));
    // Changes only the returned record. The file is read again below to show that a caller has to
    // write the record back for a change to last.
    back->setString("Action", "Never");
    EXPECT_EQ(text(kSettings, "RequestStatus"), "Idle");
    EXPECT_EQ(child(kSettings, "RebootOptions")->getString("Action", ok), "Always") << "the answer is a copy";

    // An unknown name gives an empty record and not null, since the settings file itself exists.
    HSharedPtr unknown = store.getSettingsSubRecord(kSettings, "Elsewhere");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->getMemberNames().isEmpty());
}

TEST_F(LocalStoreTest, MissingNestedRecordIsLoggedAndCreatedOnWrite) {
    store.initSettingsDefaults();
    HSharedPtr s = stored(kSettings);
    // Takes the nested record out of the file directly, a state the defaults never have, to reach
    // the path where the writer has to create it.
    s->removeMember("Schedule");
    storeRecord(s, kSettings);
    HSharedPtr empty = store.getSettingsSubRecord(kSettings, "Schedule");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->getMemberNames().isEmpty());

    HSharedPtr sched(new CHIntent("Schedule"));
    // Only DateTime is set, so the other fields have no source value when the record is copied;
    // reading Recurrence afterwards gives the same number as reading an absent member.
    sched->setString("DateTime", "2030-01-01T00:00:00Z");
    store.setSettingsSubRecord(kSettings, "Schedule", sched, QString(), false);
    EXPECT_TRUE(logged("INFO", "schedPtr is null"));
    HSharedPtr back = store.getSettingsSubRecord(kSettings, "Schedule");
    bool ok = false;
    EXPECT_EQ(back->getString("DateTime", ok), "2030-01-01T00:00:00Z");
    EXPECT_EQ(back->getLongLong("Recurrence", ok), -3276890) << "absent fields copy as absent values";
}

TEST_F(LocalStoreTest, ReplaceAndRemoveInventory) {
    CSystemInventory inv;
    inv.setString("NodeStatus", "Healthy");
    inv.setInt("ComponentCount", 3);
    EXPECT_EQ(store.replaceSystemInventory(HSharedPtr(new CSystemInventory(inv))), 0);
    EXPECT_EQ(store.getString(kInventory, "NodeStatus"), "Healthy");
    EXPECT_EQ(store.getInt(kInventory, "ComponentCount"), 3);
    // The return values run opposite ways: 1 here goes with the file being gone, while
    // replaceSystemInventory answers 0 for success.
    EXPECT_EQ(store.removeSystemInventoryFile(), 1);
    EXPECT_FALSE(fileExists("CSystemInventory.json"));
}

TEST_F(LocalStoreTest, RemoveClassFileTakesOnlyIdentifiers) {
    store.initToolsDefaults();
    // This file lies one directory above the class files, so "../secret" with the .json ending
    // would lead to it if the name were joined to the path unchecked. The second name adds a known
    // class in front, to show that a valid beginning is not enough.
    root.writeFile("/opt/kavri/secret.json", "{}");
    store.removeClassFile("../secret");
    store.removeClassFile("CKavriData/../../secret");
    EXPECT_TRUE(root.exists("/opt/kavri/secret.json"));
    EXPECT_TRUE(fileExists("CKavriData.json"));
    // The writers hold to the same rule for names and answer 1, so no file is created outside the
    // directory either.
    EXPECT_EQ(store.setString("../secret", "x", "y", QString(), false), 1);
    store.removeClassFile(kTool);
    EXPECT_FALSE(fileExists("CKavriData.json"));
}

// ---- schedule, requestor and operation time --------------------------------

TEST_F(LocalStoreTest, ScheduleStatusCodes) {
    // Several codes share one text: 2, 4, 5 and 6 all read Waiting. The code cannot be worked out
    // from the text, so the two are checked separately. Codes 9 and 0 are named Idle like 1, yet
    // the store gives them back unchanged.
    const struct {
        int code;
        const char *name;
        const char *text;
        bool active;
    } cases[] = {{1, "Idle", "Idle", false},
                 {2, "Pending", "Waiting", true},
                 {3, "CouldNotHonor", "Missed", false},
                 {4, "WaitingForStageAndDeploy", "Waiting", true},
                 {5, "WaitingForRetryStageAndDeploy", "Waiting", true},
                 {6, "WaitingForDeploy", "Waiting", true},
                 {7, "ScheduleDeployInProgress", "In Progress", true},
                 {8, "Completed", "Completed", false},
                 {9, "Idle", "Idle", false},
                 {0, "Idle", "Idle", false}};
    // The status text is written into the nested Schedule record, so the settings have to exist;
    // without them only the code in the store changes.
    store.initSettingsDefaults();
    EXPECT_EQ(store.getScheduleStatus(), 1);
    for (const auto &c : cases) {
        store.setScheduleStatus(c.code);
        EXPECT_EQ(store.getScheduleStatus(), c.code);
        EXPECT_EQ(CJsonInterface::scheduleStatusName(c.code).toStdString(), c.name);
        EXPECT_EQ(store.getScheduleStatusText().toStdString(), c.text);
        EXPECT_EQ(store.isScheduleActive(), c.active) << c.code;
        bool ok = false;
        // The file receives the short text and not the name of the status: code 4 is stored as
        // Waiting, not as WaitingForStageAndDeploy.
        EXPECT_EQ(child(kSettings, "Schedule")->getString("ScheduleStatus", ok).toStdString(), c.text);
    }
    store.setScheduleStatus(3);
    bool ok = false;
    EXPECT_EQ(child(kSettings, "Schedule")->getString("ScheduleStatus", ok), "Missed");
    EXPECT_TRUE(logged("INFO", "Schedule status set = Missed. retCode=0"));
}

TEST_F(LocalStoreTest, ScheduleStatusWithoutSettingsFileChangesOnlyTheCode) {
    store.setScheduleStatus(6);
    // The code is held by the store object and needs no file. Unlike the typed writers,
    // setScheduleStatus does not create the settings when they are missing.
    EXPECT_EQ(store.getScheduleStatus(), 6);
    EXPECT_FALSE(fileExists("CKavriSettingsData.json"));
    EXPECT_TRUE(logged("INFO", "Schedule is null in Kavri settings unable to set status = Waiting."));
    EXPECT_EQ(store.getScheduleDateTime(), "");
    EXPECT_EQ(store.getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime");
}

TEST_F(LocalStoreTest, ScheduleOptionsAndDateTime) {
    store.initSettingsDefaults();
    HSharedPtr s = stored(kSettings);
    bool ok = false;
    HSharedPtr sched = s->getHIntent("Schedule", ok);
    // The nested record is shared with its parent, not copied: changes made through this pointer
    // reach the file once the parent is stored. The same pointer is used again below to remove a
    // member.
    sched->setString("ScheduleOptions", "StageAlongWithDeploy");
    sched->setString("DateTime", "2031-02-03T04:05:06Z");
    storeRecord(s, kSettings);
    EXPECT_EQ(store.getScheduleOptions(), "StageAlongWithDeploy");
    EXPECT_EQ(store.getScheduleDateTime(), "2031-02-03T04:05:06Z");
    EXPECT_TRUE(logged("INFO", "Schedule time read from DB = 2031-02-03T04:05:06Z."));

    sched->removeMember("ScheduleOptions");
    storeRecord(s, kSettings);
    // A schedule without options gives an empty string, while a missing schedule gives the
    // fallback option. The two cases must stay apart.
    EXPECT_EQ(store.getScheduleOptions(), "");
    s->removeMember("Schedule");
    storeRecord(s, kSettings);
    EXPECT_EQ(store.getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime");
}

TEST_F(LocalStoreTest, LastOperationTimeIsUtcToTheSecond) {
    // The stamp has no fraction, so it can lie up to a second before the moment it was taken. At
    // 12:00:05.900 it reads 12:00:05, and the limit of 12:00:04.900 lies below that; the
    // comparison further down allows one more second.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    store.setLastOperationTime();
    const QString stamp = store.getString(kTool, "LastOperationTime");
    // The anchors at both ends rule out a fraction of a second and a numeric offset: the stamp has
    // to end in Z right after the seconds.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(stamp).hasMatch())
        << stamp.toStdString();
    const QDateTime when = QDateTime::fromString(stamp, Qt::ISODate);
    EXPECT_GE(when, before.addSecs(-1));
    EXPECT_TRUE(logged("INFO", ("Last Operation Time is set to " + stamp).toStdString()));
}

TEST_F(LocalStoreTest, OperationRequestorDecisions) {
    // Creates the appliance file if needed, which also sets the defaults-applied flag, then
    // changes the nested State through the shared pointer and stores the parent. Calling it is
    // thus what moves the test from the case without appliance defaults to the case with them.
    auto orvoState = [&](const QString &state) {
        store.ensureClassInitialized(kOrvo);
        HSharedPtr o = stored(kOrvo);
        bool ok = false;
        o->getHIntent("InstallState", ok)->setString("State", state);
        storeRecord(o, kOrvo);
    };
    store.initToolsDefaults();

    // The appliance asked, but this run has not applied appliance defaults.
    store.setString(kTool, "OperationRequestor", "orvanta", QString(), false);
    EXPECT_EQ(store.setOperationRequestor(QString(), false), 0);
    // The requestor falls back although the appliance was stored as the one asking, because the
    // defaults-applied flag is false and the install state is then not consulted.
    EXPECT_EQ(store.getString(kTool, "OperationRequestor"), "OS Administrator");
    EXPECT_FALSE(fileExists("COrvoData.json")) << "the appliance file is not read";

    orvoState("Pending"); // sets the defaults-applied flag
    ASSERT_TRUE(store.isDefaultsApplied());
    // The stored requestor is OS Administrator by now and still changes to Orvanta, so with the
    // flag set it is the install state that decides: Pending gives the appliance, Uninitialized
    // the administrator.
    EXPECT_EQ(store.setOperationRequestor(QString(), false), 0);
    EXPECT_EQ(store.getString(kTool, "OperationRequestor"), "Orvanta");

    orvoState("Uninitialized");
    EXPECT_EQ(store.setOperationRequestor(QString(), false), 0);
    EXPECT_EQ(store.getString(kTool, "OperationRequestor"), "OS Administrator");
    EXPECT_EQ(store.setOperationRequestor(QString(), false), 0);
    EXPECT_EQ(store.getString(kTool, "OperationRequestor"), "OS Administrator");

    orvoState("Staged");
    EXPECT_EQ(store.setOperationRequestor("tag-9", false), 0);
    EXPECT_EQ(store.getString(kTool, "etag"), "tag-9");
    // The synced argument is stored as given, so false clears a flag that the defaults had set. A
    // typed writer would have left it alone.
    EXPECT_FALSE(store.getBool(kTool, "isWriteSynced")) << "unlike the typed writers";

    HSharedPtr o = stored(kOrvo);
    o->removeMember("InstallState");
    storeRecord(o, kOrvo);
    // A missing InstallState is logged but is no failure: the answer is still 0.
    EXPECT_EQ(store.setOperationRequestor(QString(), true), 0);
    EXPECT_TRUE(logged("INFO", "Unable to read from qarnserversettings"));

    store.removeClassFile(kOrvo);
    store.setString(kTool, "OperationRequestor", "OS Administrator", QString(), false);
    // With the appliance file gone its flag is false again, as in the first call of this test, but
    // the requestor is already the administrator. That combination answers 1, where the first call
    // answered 0.
    EXPECT_EQ(store.setOperationRequestor(QString(), false), 1);
}

// ---- namespace pages -------------------------------------------------------------

TEST_F(LocalStoreTest, SettingsWriteRefusedWhileNotSyncedLeavesFileIdentical) {
    store.initSettingsDefaults();
    store.setString(kSettings, "etag", "E1", QString(), false);
    // The flag is cleared by writing the member itself, which puts the stored record into the
    // state of waiting for a sync.
    store.setBool(kSettings, "isWriteSynced", false, QString(), false);
    const std::string before = fileText("CKavriSettingsData.json");
    CQarnToolsSettingsNS m = settingsModel();
    m.setString("RequestStatus", "Pending");
    // The etag equals the stored one and the write is still refused, so once an etag is given the
    // cleared flag alone is enough for the answer 127.
    EXPECT_EQ(store.writeSettingsNamespace(m, "E1"), 127);
    EXPECT_EQ(store.writeSettingsNamespace(m, ""), 127) << "an empty etag counts as given";
    EXPECT_TRUE(logged("ERROR", "The ETAG and isWriteSynced flags are not matching, invalidate the current write "
                                "operation and wait for sync"));
    EXPECT_EQ(fileText("CKavriSettingsData.json"), before);

    // Qt keeps a null string apart from an empty one, and the store uses the difference: null
    // means no etag was given, so the sync check does not stop the write. The stored etag stays
    // and the flag is set again.
    EXPECT_EQ(store.writeSettingsNamespace(m, QString()), 0);
    EXPECT_EQ(store.getString(kSettings, "RequestStatus"), "Pending");
    EXPECT_EQ(store.getString(kSettings, "etag"), "E1");
    EXPECT_TRUE(store.getBool(kSettings, "isWriteSynced"));
}

TEST_F(LocalStoreTest, ToolPageWrite) {
    CQarnToolsNS m = toolModel();
    m.setString("Mode", "autodeploy");
    m.setInt("PollingIntervalInMinutes", 60);
    // A page write copies the listed members only: Unlisted never reaches the file, and a listed
    // member missing from the model reads back as the number for an absent one.
    m.removeMember("QARNVRELLPID");
    m.setString("Unlisted", "kept out");
    EXPECT_EQ(store.writeToolsNamespace(m, "T1"), 0);
    EXPECT_EQ(store.getString(kTool, "Mode"), "autodeploy");
    EXPECT_EQ(store.getInt(kTool, "PollingIntervalInMinutes"), 60);
    EXPECT_EQ(store.getInt(kTool, "QARNVRELLPID"), -3276890);
    EXPECT_FALSE(store.hasKey(kTool, "Unlisted"));
    EXPECT_EQ(store.getString(kTool, "etag"), "T1");

    CQarnToolsNS bad = toolModel();
    // An interval of 1 fails the check of the model where 60 passed. The whole page is refused
    // before anything is stored, so the file keeps its text and the etag T1.
    bad.setInt("PollingIntervalInMinutes", 1);
    const std::string before = fileText("CKavriData.json");
    EXPECT_EQ(store.writeToolsNamespace(bad, "T2"), 1);
    EXPECT_TRUE(logged("ERROR", "Setting data to Kavri failed as data is not valid"));
    EXPECT_EQ(fileText("CKavriData.json"), before);

    CQarnToolsNS back;
    store.readToolsNamespace(back);
    // A successful read also changes the class name of the model. When there is no file to read,
    // the model keeps both its name and its members.
    EXPECT_EQ(back.getClassName(), "anonymous");
    bool ok = false;
    EXPECT_EQ(back.getString("etag", ok), "T1");
    EXPECT_TRUE(back.hasMember("isWriteSynced"));
}

TEST_F(LocalStoreTest, SettingsPageWriteCopiesNestedRecordsAndLeavesOthers) {
    store.initSettingsDefaults();
    store.setBool(kSettings, "IgnoreWarnings", true, QString(), false);
    store.setAdditionalMessageIds("KAVRI.6.2.0.Kept", QString(), false);
    HSharedPtr s = stored(kSettings);
    // With the stored Schedule gone, the page write has to create the nested record before it can
    // copy into it, which is when the schedPtr line is logged.
    s->removeMember("Schedule");
    storeRecord(s, kSettings);

    CQarnToolsSettingsNS m = settingsModel();
    m.setBool("IgnoreWarnings", false);
    m.removeMember("RebootOptions");
    bool ok = false;
    // Edits the Schedule inside the model through the shared pointer, so no call is needed to put
    // it back.
    m.getHIntent("Schedule", ok)->setString("DateTime", "2032-01-01T00:00:00Z");
    // A model without reboot options fails the check; give it its own.
    CHIntent reboot("RebootOptions");
    reboot.setInt("DelaySeconds", 300);
    reboot.setString("RebootMessage", "m");
    reboot.setString("Action", "No");
    m.setHIntentObject("RebootOptions", &reboot, true);
    EXPECT_EQ(store.writeSettingsNamespace(m, QString()), 0);
    EXPECT_TRUE(logged("INFO", "schedPtr is null"));
    EXPECT_FALSE(store.getBool(kSettings, "IgnoreWarnings")) << "copied like every setting";
    EXPECT_EQ(store.getStringList(kSettings, "AdditionalMessageIDs"), QStringList{"KAVRI.6.2.0.Kept"})
        << "never copied";
    EXPECT_EQ(child(kSettings, "Schedule")->getString("DateTime", ok), "2032-01-01T00:00:00Z");
    EXPECT_EQ(child(kSettings, "RebootOptions")->getLongLong("DelaySeconds", ok), 300);

    CQarnToolsSettingsNS noSchedule = settingsModel();
    // The nested records are not treated alike: a model without Schedule is accepted and the
    // stored one stays, whereas one without RebootOptions fails the check.
    noSchedule.removeMember("Schedule");
    EXPECT_EQ(store.writeSettingsNamespace(noSchedule, QString()), 0);
    EXPECT_EQ(child(kSettings, "Schedule")->getString("DateTime", ok), "2032-01-01T00:00:00Z") << "untouched";
}

TEST_F(LocalStoreTest, AppliancePageWrite) {
    store.initOrvoDefaults();
    COperatingSystemSettingsNS noBaseline;
    noBaseline.setString("InstallType", "FirmwareOnly");
    EXPECT_EQ(store.writeOrvoNamespace(noBaseline, "O1"), 1);
    EXPECT_TRUE(logged("ERROR", "Setting data to Orvo failed as data is not valid"));

    COperatingSystemSettingsNS m;
    // BaselineUri is what the check asks for: the model before had an InstallType but no baseline
    // and was refused, this one has no InstallType and is accepted.
    m.setString("BaselineUri", "https://h/b.iso");
    m.setString("ApplianceUri", "https://appliance");
    EXPECT_EQ(store.writeOrvoNamespace(m, "O2"), 0);
    EXPECT_EQ(store.getString(kOrvo, "BaselineUri"), "https://h/b.iso");
    EXPECT_EQ(store.getString(kOrvo, "ApplianceUri"), "https://appliance");
    EXPECT_EQ(store.getString(kOrvo, "etag"), "O2");
    bool ok = false;
    EXPECT_EQ(child(kOrvo, "InstallState")->getString("State", ok), "Uninitialized") << "kept";

    COperatingSystemSettingsNS back;
    store.readOrvoNamespace(back);
    EXPECT_EQ(back.getString("InstallType", ok), "");
}

TEST_F(LocalStoreTest, ReadersOfPagesWithoutFilesLogAndLeaveTheModel) {
    CQarnToolsNS tool;
    // One member is set beforehand so that a reader which cleared or filled the model without a
    // file would be noticed.
    tool.setString("Mode", "x");
    store.readToolsNamespace(tool);
    CQarnToolsSettingsNS settings;
    store.readSettingsNamespace(settings);
    COperatingSystemSettingsNS os;
    store.readOrvoNamespace(os);
    EXPECT_EQ(tool.getClassName(), "CQarnToolsNS");
    EXPECT_EQ(tool.getMemberNames(), QStringList{"Mode"});
    EXPECT_TRUE(logged("ERROR", "Could not get the Qarn Tools values from DB"));
    EXPECT_TRUE(logged("ERROR", "Could not get the Qarn Tools Settings values from DB"));
    EXPECT_TRUE(logged("ERROR", "Could not get the Orvo NS values from DB"));
}

TEST_F(LocalStoreTest, InventoryCopyIntoAModel) {
    CQarnToolsSystemInventoryNS target;
    // No inventory file exists yet and the answer is still 0: this call writes the defaults first,
    // unlike the page readers, which only log an error. The record read back further down depends
    // on that.
    EXPECT_EQ(store.updateSystemInventory(target), 0);
    bool ok = false;
    EXPECT_TRUE(target.getHIntentList("ComponentInventory", ok).isEmpty());
    EXPECT_TRUE(target.getHIntentList("FailedDependencyComponents", ok).isEmpty());
    EXPECT_FALSE(target.getBool("IsInstallerSuccess", ok));
    EXPECT_EQ(target.getString("NodeStatus", ok), "");
    EXPECT_EQ(target.getLongLong("FirmwareComponentCount", ok), 0);
    EXPECT_TRUE(target.hasMember("@odata.id"));

    HSharedPtr inv = stored(kInventory);
    inv->removeMember("ComponentInventory");
    storeRecord(inv, kInventory);
    CQarnToolsSystemInventoryNS untouched;
    // Without the component list the copy fails as a whole, and members that are present, such as
    // NodeStatus, are not copied either.
    EXPECT_EQ(store.updateSystemInventory(untouched), 1);
    EXPECT_FALSE(untouched.hasMember("NodeStatus"));
}

TEST_F(LocalStoreTest, AdditionalMessageIdsAndResetOfRequestFields) {
    EXPECT_EQ(store.resetRequestFields(), 0) << "defaults are written first";
    store.setString(kSettings, "etag", "S1", QString(), false);
    store.setBool(kSettings, "isWriteSynced", false, QString(), false);
    store.setString(kSettings, "RequestStatus", "Staged", QString(), false);
    store.setString(kSettings, "MessageID", "KAVRI.6.2.0.Success", QString(), false);
    store.setString(kSettings, "UriBaseline", "http://h/a.iso", QString(), false);
    // The comma is part of the one message ID and does not split it in two. The etag is still S1
    // at the end of the test, so the "x,y" given here does not replace it.
    store.setAdditionalMessageIds("KAVRI.6.2.0.A,B", "x,y", true);
    EXPECT_EQ(store.getStringList(kSettings, "AdditionalMessageIDs"), QStringList{"KAVRI.6.2.0.A,B"});

    EXPECT_EQ(store.resetRequestFields(), 0);
    EXPECT_EQ(store.getString(kSettings, "RequestStatus"), "Idle");
    EXPECT_EQ(store.getString(kSettings, "MessageID"), "");
    EXPECT_EQ(store.getString(kSettings, "UriBaseline"), "None");
    EXPECT_EQ(store.getString(kSettings, "UriBaselineVersion"), "");
    EXPECT_TRUE(store.getStringList(kSettings, "AdditionalMessageIDs").isEmpty());
    // After the reset the member is an empty list, which reads as empty both as texts and as
    // records.
    EXPECT_TRUE(store.getHIntentList(kSettings, "AdditionalMessageIDs").isEmpty());
    // The reset covers the request fields only; the etag and the synced flag keep the values they
    // had before it.
    EXPECT_EQ(store.getString(kSettings, "etag"), "S1");
    EXPECT_FALSE(store.getBool(kSettings, "isWriteSynced"));
}

TEST_F(LocalStoreTest, ToolDataType) {
    // isNull is needed here because a null QString compares equal to an empty one. Null means
    // there is no tool file; an empty answer means the file names no type.
    EXPECT_TRUE(store.getToolDataType().isNull());
    store.initToolsDefaults();
    EXPECT_EQ(store.getToolDataType(), "");
    store.setString(kTool, "Type", "Kavri.v6", QString(), false);
    EXPECT_EQ(store.getToolDataType(), "Kavri.v6");
    store.setString(kTool, "@odata.type", "#Kavri.v6_2_0", QString(), false);
    // Type is still stored at this point, so @odata.type wins when both are present.
    EXPECT_EQ(store.getToolDataType(), "#Kavri.v6_2_0");
}

// ---- packaged defaults ---------------------------------------------------------

TEST_F(LocalStoreTest, PackagedDefaultsSeedTheStore) {
    auto load = [](const char *name) {
        QString text;
        // EXPECT is used because ASSERT cannot return from a function that gives back a value. A
        // file that does not load as a record shows up as null in the two assertions that follow.
        EXPECT_TRUE(CGlobal::readFile(text, QString::fromStdString(testsupport::sourceDir() + "/kavri/data/" + name)));
        return CHIntent::parseJson(text);
    };
    HSharedPtr toolDefaults = load("KAVRI_Zel10.json");
    HSharedPtr settingsDefaults = load("KavriSettings.json");
    ASSERT_TRUE(toolDefaults);
    ASSERT_TRUE(settingsDefaults);
    CQarnToolsNS tool;
    tool.assign(*toolDefaults);
    CQarnToolsSettingsNS settings;
    settings.assign(*settingsDefaults);
    EXPECT_EQ(store.writeToolsNamespace(tool, ""), 0);
    EXPECT_EQ(store.writeSettingsNamespace(settings, ""), 0);

    // The seeded files hold what the class defaults hold.
    CKavriData toolClass;
    CKavriSettingsData settingsClass;
    HSharedPtr seededTool = stored(kTool), seededSettings = stored(kSettings);
    for (const QString &m : toolClass.getMemberNames()) {
        if (CHIntent::isStandardMember(m) || m == "StagingDirectory")
            continue;
        EXPECT_TRUE(seededTool->hasMember(m)) << m.toStdString();
        // The kind matters as much as the presence: a member seeded with another kind would make
        // later typed writes of it fail.
        EXPECT_EQ(seededTool->getMemberType(m), toolClass.getMemberType(m)) << m.toStdString();
    }
    for (const QString &m : settingsClass.getMemberNames()) {
        if (CHIntent::isStandardMember(m))
            continue;
        EXPECT_TRUE(seededSettings->hasMember(m)) << m.toStdString();
    }
    EXPECT_EQ(store.getString(kTool, "Mode"), "autostage");
    EXPECT_EQ(store.getInt(kSettings, "StageRetryDelay"), 600);
    bool ok = false;
    EXPECT_EQ(child(kSettings, "RebootOptions")->getString("RebootMessage", ok), "Rebooting this server");
}

// Every member of `expected` (standard and bookkeeping members aside) is in
// `actual` with the same value, and `actual` holds no member beyond them.
static void expectSameValues(const CHIntent &expected, const CHIntent &actual, const std::string &where) {
    bool ok = false;
    // The first pass walks the expected members and reports missing or differing ones; the second
    // walks the actual ones to find extras. Both are needed, since neither sees what only the
    // other side holds.
    for (const QString &m : expected.getMemberNames()) {
        if (CHIntent::isStandardMember(m) || m == "etag" || m == "isWriteSynced")
            continue;
        const std::string at = where + m.toStdString();
        if (!actual.hasMember(m)) {
            ADD_FAILURE() << at << " missing";
            continue;
        }
        // The getter has to match the stored kind, so the expected record's kind selects the
        // comparison. Kinds without a branch of their own, such as lists of records, are compared
        // by size only and not by content.
        const QString type = CHIntent::typeWord(expected.getMemberType(m));
        if (type == "STRING")
            EXPECT_EQ(actual.getString(m, ok), expected.getString(m, ok)) << at;
        else if (type == "BOOL")
            EXPECT_EQ(actual.getBool(m, ok), expected.getBool(m, ok)) << at;
        else if (type == "LONGLONG")
            EXPECT_EQ(actual.getLongLong(m, ok), expected.getLongLong(m, ok)) << at;
        else if (type == "STRINGLIST")
            EXPECT_EQ(actual.getStringList(m, ok), expected.getStringList(m, ok)) << at;
        else if (type == "HINTENT") {
            // Nested records are compared by recursion, with the path growing on the way: "seeded
            // " and RebootOptions lead to messages that begin with "seeded RebootOptions.Action".
            // A failed assertion leaves only the current level.
            const HSharedPtr e = expected.getHIntent(m, ok), a = actual.getHIntent(m, ok);
            ASSERT_TRUE(e);
            if (!a)
                ADD_FAILURE() << at << " is not a nested record";
            else
                expectSameValues(*e, *a, at + ".");
        } else
            EXPECT_EQ(actual.getListSize(m), expected.getListSize(m)) << at;
    }
    // The etag and isWriteSynced have no exemption here: if the actual record holds them, the
    // expected class has to have them too, whatever their values.
    for (const QString &m : actual.getMemberNames())
        EXPECT_TRUE(expected.hasMember(m) || CHIntent::isStandardMember(m)) << where << m.toStdString() << " is extra";
}

TEST_F(LocalStoreTest, PackagedSettingsDefaultsOfBothGenerationsHoldTheClassDefaults) {
    // The legacy and the Redfish-generation files, as the build places them
    // beside the programs.
    for (const char *name : {"KavriSettings.json", "KavriSettings_Zel10.json"}) {
        SCOPED_TRACE(name);
        const std::string packaged = testsupport::binDir() + "/../data/" + name;
        const std::string text = testsupport::slurp(packaged);
        ASSERT_FALSE(text.empty()) << packaged << " is not packaged";
        // The packaged copy has to match the source text byte for byte, so an outdated copy beside
        // the programs fails even when its values are still right.
        EXPECT_EQ(text, testsupport::slurp(testsupport::sourceDir() + "/kavri/data/" + name));
        const HSharedPtr parsed = CHIntent::parseJson(QString::fromStdString(text));
        ASSERT_TRUE(parsed);
        expectSameValues(CKavriSettingsData(), *parsed, "");

        // Seeding an empty store with it gives the class defaults.
        store.removeClassFile(kSettings);
        // Both rounds share one store, so the settings file was removed just above; values left
        // from the first round could otherwise hide a member missing from the second file.
        CQarnToolsSettingsNS model;
        model.assign(*parsed);
        ASSERT_EQ(store.writeSettingsNamespace(model, QString()), 0);
        HSharedPtr seeded = stored(kSettings);
        ASSERT_TRUE(seeded);
        // The comparison runs again on the written file, because the path through the model and
        // the page write could drop or change a member that the packaged text holds correctly.
        expectSameValues(CKavriSettingsData(), *seeded, "seeded ");
    }
}
