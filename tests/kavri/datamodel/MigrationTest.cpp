// Store version check at start-up (in this process) and the migration of a
// previous store (the driver program copied into a test root).
#include "DBConnection.h"
#include "KavriDataClasses.h"
#include "MigrationSequence.h"
#include "RunProgram.h"
#include "StoreFixture.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <random>

#include <sys/stat.h>

using dmtest::DataModelTest;
using dmtest::messageTexts;
using dmtest::wrapped;

namespace {

// Serves both as the class name given to stored() and loadMetadataFile() and as the stem of the
// record's file, CKavriZuvDetails.json.
const QString kDetails = QStringLiteral("CKavriZuvDetails");

// A database holding the tables of every registered class and, when asked,
// the local controller record with the given version.
void makeDatabase(const std::string &path, const QString &version, bool withRecord) {
    // SQLite creates a missing database file but not a missing folder, and callers pass paths such
    // as 2_6_9_1/kavri.pdb whose folder does not exist yet.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    // The pool is one instance for the whole process. createAllTables() and insert() take no path,
    // so they depend on the pool having been pointed at this file first.
    CDBConnectionPool::instance().init(QString::fromStdString(path));
    CHIntent::createAllTables();
    if (withRecord) {
        // The user name enc-user is written nowhere else in these tests, so finding it in a live
        // record later proves that the record came out of a database.
        CKavriZuvDetails z;
        z.setString("username", "enc-user");
        z.setString("password", "enc-pass");
        z.setInt("providertype", 3);
        z.setString("kavriversionDB", version);
        // A failing ASSERT returns from this helper only, not from the test, and skips the close()
        // below; both fixtures close the pool again in TearDown().
        ASSERT_GT(z.insert(), 0);
    }
    // Closed so that the code under test opens the file afresh, be it in this process or in the
    // probe's.
    CDBConnectionPool::instance().close();
}

// Builds a details file with three members. The parameters come as version, user, while the
// placeholders take the user first. Both texts go in unescaped, so they must hold no quote or
// backslash. The arg() call with two values fills both places in one pass, so a percent sign in
// the first value is not replaced by the second.
std::string detailsJson(const QString &version, const QString &user) {
    return QStringLiteral("{\"zuvname\":\"localzuv\",\"username\":\"%1\",\"kavriversionDB\":\"%2\"}")
        .arg(user, version)
        .toStdString();
}

// Gives the permission bits, or -1 when stat() fails, so a missing file can never equal an
// expected mode such as 0600.
int fileMode(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

QString member(const HSharedPtr &r, const char *name) {
    bool ok = false;
    return r ? r->getString(name, ok) : QStringLiteral("<none>");
}

// Runs CMigrationSequence inside the test process, on the same connection pool the tests use, so
// whatever a check leaves open would reach the next test.
class StoreCheckTest : public DataModelTest {
protected:
    void TearDown() override {
        // The pool goes first, since initializeStore() may leave it open on a database within the
        // root that the base fixture set up.
        CDBConnectionPool::instance().close();
        DataModelTest::TearDown();
    }
    // Gives the logged texts in order. Tests compare them as whole lists, so an extra line, a
    // missing one or a changed order fails; the two folder messages named here occur in none of
    // the expected lists.
    std::vector<std::string> texts() const { return messageTexts(logEntries(), {"Dir created", "Dir not created"}); }
};

} // namespace

TEST(VersionRule, StrictlyNewerByMajorMinorPatch) {
    const struct {
        const char *current, *stored;
        bool allowed;
    } cases[] = {{"6.2.0.", "6.1.9.100", true}, {"6.2.0.", "6.2.0.999", false}, {"6.2.0.", "7.0.0.1", false},
                 {"6.2.0.", "6.2.0.", false},   {"6.2.0.", "5.9.9", true},      {"6.2.0.", "", true},
                 {"6.0.1", "6.x.0", true},      {"6.x.0", "6.0.1", false},      {"10.0.0", "9.9.9", true}};
    for (const auto &c : cases)
        EXPECT_EQ(CMigrationSequence::isMigrationAllowed(c.current, c.stored), c.allowed)
            << c.current << " vs " << c.stored;
}

// Stores before 2.7 are read from their database, later ones from their JSON file.
TEST_F(StoreCheckTest, StoresBefore270ComeFromTheDatabase) {
    const struct {
        const char *version;
        bool older;
    } cases[] = {{"1.9.9", true}, {"2.6.9", true},  {"2.6.9.1", true}, {"2.7.0", false},
                 {"2.7", false},  {"2.8.0", false}, {"3.0.0", false},  {"6.1.0.1", false}};
    CMigrationSequence sequence;
    for (const auto &c : cases)
        EXPECT_EQ(sequence.isOlderThan270(c.version), c.older) << c.version;
}

TEST_F(StoreCheckTest, FreshRootCreatesTablesAndDefaultDetails) {
    CMigrationSequence sequence;
    EXPECT_EQ(sequence.initializeStore(), 0);
    // The order traces the path through initializeStore(): the details file is tried first, then a
    // database is looked for, and only when both are absent are the defaults inserted and written
    // out.
    const std::vector<std::string> expected = {"The JSON file is empty",
                                               "No previous version of Kavri DB detected to migrate",
                                               "No entry in the DB..adding default values", "written to JSON file"};
    EXPECT_EQ(texts(), expected);

    HSharedPtr details = stored(kDetails);
    ASSERT_TRUE(details);
    EXPECT_EQ(member(details, "zuvname"), "localzuv");
    EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
    // The record carries a user name and password, so the file and its folder are open to their
    // owner alone.
    EXPECT_EQ(fileMode(vital("CKavriZuvDetails.json")), 0600);
    EXPECT_EQ(fileMode(root.at("/opt/kavri/vital")), 0700);

    // The tables are read with the sqlite3 program instead of the pool, so the check rests on what
    // is in the file and not on the connection still open in this process.
    const auto tables = testsupport::runProgram(
        "/usr/bin/sqlite3", {vital("kavri.pdb"), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"});
    for (const char *t : {"CKavriZuvDetails", "CKavriData", "CKavriSettingsData", "COrvoData", "CSystemInventory",
                          "CFailedDependencyComponents", "CComponentInventory", "COrvoInstallState", "CKavriSchedule",
                          "COrvoInstallSchedule"}) {
        // The line break ends the name. Without it, a search for CKavriZuvDetails would also
        // succeed on CKavriZuvDetails_polymorphic, and a missing main table would go unnoticed.
        EXPECT_NE(tables.out.find(std::string(t) + "\n"), std::string::npos) << t;
        EXPECT_NE(tables.out.find(std::string(t) + "_polymorphic\n"), std::string::npos) << t;
    }
    // Searched without a line break on purpose of breadth: this rules out the table itself and its
    // _polymorphic companion at once.
    EXPECT_EQ(tables.out.find("CKavriRebootOptions"), std::string::npos);
    EXPECT_EQ(CDBConnectionPool::instance().path().toStdString(), vital("kavri.pdb")) << "the pool stays open";
}

// A details file that loads settles the check: its version is raised, its other members stay, and
// the database beside it is not consulted.
TEST_F(StoreCheckTest, LoadableDetailsFileIsBroughtToTheCurrentVersionOnly) {
    writeVital("CKavriZuvDetails.json", detailsJson("6.1.0.", "enc"));
    // This is no SQLite file, so using it as a database would fail; the unchanged text and the
    // empty log below show that it was left alone.
    writeVital("kavri.pdb", "not a database");
    CMigrationSequence sequence;
    EXPECT_EQ(sequence.initializeStore(), 0);
    HSharedPtr details = stored(kDetails);
    EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
    EXPECT_EQ(member(details, "username"), "enc");
    EXPECT_EQ(fileText("kavri.pdb"), "not a database");
    EXPECT_TRUE(texts().empty());
}

TEST_F(StoreCheckTest, RecordOfAnExistingDatabaseIsTakenOver) {
    makeDatabase(vital("kavri.pdb"), "5.0.0.1", true);
    CMigrationSequence sequence;
    EXPECT_EQ(sequence.initializeStore(), 0);
    HSharedPtr details = stored(kDetails);
    EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
    EXPECT_EQ(member(details, "username"), "enc-user");
    EXPECT_EQ(member(details, "password"), "enc-pass");
    // The record moves from a database row to a JSON file, and h_id must not travel with it.
    EXPECT_FALSE(details->hasMember("h_id"));
    EXPECT_TRUE(fileExists("kavri.pdb"));
    // A single line, because the record found in the database ends the search before the step that
    // adds defaults.
    EXPECT_EQ(texts(), std::vector<std::string>{"The JSON file is empty"});
    // Unlike the fresh root, where the pool stays open on the new database, taking over a record
    // ends with the pool closed.
    EXPECT_TRUE(CDBConnectionPool::instance().path().isEmpty()) << "the pool is closed";
}

TEST_F(StoreCheckTest, ExistingDatabaseWithoutTheRecordGivesDefaults) {
    // The tables exist but hold no details row; the version passed here is unused without a
    // record.
    makeDatabase(vital("kavri.pdb"), QString(), false);
    CMigrationSequence sequence;
    sequence.initializeStore();
    EXPECT_EQ(member(stored(kDetails), "zuvname"), "localzuv");
    // Differs from a fresh root in two lines: a database was found, so the message about no
    // previous one is absent, and the last line says updated instead of written.
    const std::vector<std::string> expected = {"The JSON file is empty", "No entry in the DB..adding default values",
                                               "updated the JSON file"};
    EXPECT_EQ(texts(), expected);
}

// A file of zero bytes exists but yields no record, so the check goes on to the database as on a
// fresh root and creates kavri.pdb.
TEST_F(StoreCheckTest, EmptyDetailsFileCountsAsAbsent) {
    writeVital("CKavriZuvDetails.json", "");
    CMigrationSequence sequence;
    sequence.initializeStore();
    EXPECT_EQ(member(stored(kDetails), "kavriversionDB"), "6.2.0.");
    EXPECT_TRUE(fileExists("kavri.pdb"));
}

// ---- migration of a previous store -------------------------------------------

namespace {

// Runs the migration in a separate process, from a copy of the probe inside the test root. A
// process of its own can be killed halfway, and the old stores are searched relative to the
// program's folder, so the copy has to lie in bin. The tests prepare folders, run the probe, then
// read its log and the live file. Tests that loop over cases wipe /opt/kavri and call SetUp()
// again by hand.
class MigrateDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.mkdirs("/opt/kavri/bin");
        program = root.at("/opt/kavri/bin/kavri");
        // QFile::copy() does not overwrite an existing file, so a repeated SetUp() needs
        // /opt/kavri removed beforehand or this assertion fails.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::binDir() + "/kavri_migration_probe"),
                                QString::fromStdString(program)));
        ::chmod(program.c_str(), 0755);
    }
    void TearDown() override { CDBConnectionPool::instance().close(); }

    // With -migratedb the probe returns 1 whatever migrateFromPreviousVersion() gave. An exit code
    // of 1 therefore shows that the process reached its end, not that a store was migrated; the
    // log and the files have to tell that.
    testsupport::RunResult run() {
        testsupport::RunOptions options;
        options.env = root.env();
        options.env["KAVRI_TEST_TIME_SCALE"] = "100";
        return testsupport::runProgram(program, {"-migratedb"}, options);
    }
    // Joins the log files in name order. Runs that share a root are read together, so a message
    // from an earlier run can still be found after a later one.
    std::vector<std::string> log() const {
        std::string all;
        QDir tmp(QString::fromStdString(root.at("/opt/kavri/tmp")));
        for (const QString &f : tmp.entryList({"kavri_*.log"}, QDir::Files, QDir::Name))
            all += testsupport::slurp(tmp.absoluteFilePath(f).toStdString());
        return messageTexts(dmtest::parseLog(all));
    }
    // Matches a complete message, not a part of one, so the expected texts must agree to the last
    // dot and slash.
    bool logHas(const std::string &text) const {
        const auto l = log();
        return std::find(l.begin(), l.end(), wrapped(text)) != l.end();
    }
    std::string base(const std::string &rel) const { return root.at("/opt/kavri/" + rel); }
    void oldJsonStore(const std::string &folder, const QString &version) const {
        root.writeFile("/opt/kavri/" + folder + "/CKavriZuvDetails.json", detailsJson(version, "old-" + version));
    }
    // The user name live marks a record that was already in the live store before the run.
    void liveDetails(const QString &version) const {
        root.writeFile("/opt/kavri/vital/CKavriZuvDetails.json", detailsJson(version, "live"), 0600);
    }
    HSharedPtr live() const {
        bool ok = false;
        HSharedPtr r = CHIntent::loadMetadataFile(kDetails, ok);
        return ok ? r : HSharedPtr();
    }
    bool exists(const std::string &rel) const { return root.exists("/opt/kavri/" + rel); }

    testsupport::TempRoot root;
    std::string program;
};

} // namespace

// The live file is not a migration source: without a version folder, defaults are written over it
// although it loads and names a user.
TEST_F(MigrateDbTest, NothingToMigrateWritesDefaultsAndEndsWithOne) {
    liveDetails("6.0.0.");
    const auto r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(logHas("No previous version of Kavri detected to migrate, migration is not needed."));
    EXPECT_TRUE(logHas("Created JSON file with default values."));
    EXPECT_EQ(member(live(), "username"), "") << "the earlier live file is replaced";
    EXPECT_EQ(member(live(), "kavriversionDB"), "6.2.0.");
}

// 6_1_10_5 wins because 10 > 9 as numbers; by text, 6_1_9_200 would sort higher.
TEST_F(MigrateDbTest, HighestVersionByNumberIsChosenAndOldFoldersGo) {
    oldJsonStore("6_1_10_5", "6.1.10.5");
    oldJsonStore("6_1_9_200", "6.1.9.200");
    // The details file is copied into the current version's folder only where that folder already
    // exists.
    root.mkdirs("/opt/kavri/6_2_0_");
    liveDetails("6.1.10.5");
    EXPECT_EQ(run().exitCode, 1);
    EXPECT_TRUE(logHas("Found a DB file in 6_1_10_5 directory."));
    EXPECT_TRUE(logHas("1. Version 6_1_10_5 exists."));
    EXPECT_TRUE(logHas("2. Version 6_1_9_200 exists."));
    EXPECT_TRUE(logHas("major = 6 minor=1"));
    EXPECT_TRUE(logHas("Version is greater than or equal to 270"));
    // The text is compared whole, so it has to repeat the logged path exactly, with its step back
    // out of bin and its doubled slash.
    EXPECT_TRUE(logHas("Paths are " + root.at("/opt/kavri/bin") + "/..//6_1_10_5/CKavriZuvDetails.json " +
                       base("6_2_0_") + "/CKavriZuvDetails.json"));
    EXPECT_TRUE(logHas("File copied successfully"));
    // The copy keeps the old bytes, old version included; only the live record is brought to
    // 6.2.0.
    EXPECT_EQ(testsupport::slurp(base("6_2_0_/CKavriZuvDetails.json")), detailsJson("6.1.10.5", "old-6.1.10.5"));
    EXPECT_EQ(fileMode(base("6_2_0_/CKavriZuvDetails.json")), 0600);
    EXPECT_EQ(member(live(), "kavriversionDB"), "6.2.0.");
    // The live store holds a record of its own, so the previous one does not replace it.
    EXPECT_EQ(member(live(), "username"), "live");
    EXPECT_FALSE(exists("6_1_10_5"));
    EXPECT_FALSE(exists("6_1_9_200"));
    EXPECT_TRUE(exists("6_2_0_"));
}

TEST_F(MigrateDbTest, VersionFileSelectsItsFolderUnlessItEndsWithALineBreak) {
    oldJsonStore("6_1_10_5", "6.1.10.5");
    oldJsonStore("6_1_9_200", "6.1.9.200");
    root.mkdirs("/opt/kavri/6_2_0_");
    liveDetails("6.1.9.200");
    // Written without a line break, the text selects 6_1_9_200 although 6_1_10_5 is higher.
    root.writeFile("/opt/kavri/tmp/kavriversion.txt", "6.1.9.200");
    run();
    EXPECT_TRUE(logHas("Paths are " + root.at("/opt/kavri/bin") + "/..//6_1_9_200/CKavriZuvDetails.json " +
                       base("6_2_0_") + "/CKavriZuvDetails.json"));
    EXPECT_EQ(testsupport::slurp(base("6_2_0_/CKavriZuvDetails.json")), detailsJson("6.1.9.200", "old-6.1.9.200"));
}

TEST_F(MigrateDbTest, VersionFileWithLineBreakFallsBackToTheHighest) {
    oldJsonStore("6_1_10_5", "6.1.10.5");
    oldJsonStore("6_1_9_200", "6.1.9.200");
    root.mkdirs("/opt/kavri/6_2_0_");
    liveDetails("6.1.9.200");
    // One trailing line break is enough for the text to select no folder, and the choice returns
    // to the highest number.
    root.writeFile("/opt/kavri/tmp/kavriversion.txt", "6.1.9.200\n");
    run();
    EXPECT_TRUE(logHas("Paths are " + root.at("/opt/kavri/bin") + "/..//6_1_10_5/CKavriZuvDetails.json " +
                       base("6_2_0_") + "/CKavriZuvDetails.json"));
}

TEST_F(MigrateDbTest, SameMajorMinorPatchIsRefusedAndNothingChanges) {
    oldJsonStore("6_2_0_7", "6.2.0.7");
    liveDetails("6.2.0.7");
    EXPECT_EQ(run().exitCode, 1);
    // Two dots at the end: one belongs to the current version 6.2.0. and one closes the sentence.
    EXPECT_TRUE(logHas("Migration not allowed from 6.2.0.7 to 6.2.0.."));
    EXPECT_TRUE(exists("6_2_0_7"));
    EXPECT_EQ(member(live(), "kavriversionDB"), "6.2.0.7");
}

TEST_F(MigrateDbTest, NamesThatAreNoVersionFoldersAreIgnored) {
    oldJsonStore("6_2_0_x", "6.1.0.1");
    oldJsonStore("backup_6_1_0_1", "6.1.0.1");
    // The name has the form of a version, but it is a plain file and not a folder.
    root.writeFile("/opt/kavri/6_1_0_1", "a file");
    run();
    EXPECT_TRUE(logHas("No previous version of Kavri detected to migrate, migration is not needed."));
    EXPECT_TRUE(exists("6_2_0_x"));
    EXPECT_TRUE(exists("backup_6_1_0_1"));
}

TEST_F(MigrateDbTest, StoreBelow270ComesFromItsDatabase) {
    makeDatabase(base("2_6_9_1/kavri.pdb"), "2.6.9.1", true);
    EXPECT_EQ(run().exitCode, 1);
    EXPECT_TRUE(logHas("Migration will be done from 2.6.9.1 to 6.2.0."));
    EXPECT_TRUE(logHas("major = 2 minor=6"));
    EXPECT_TRUE(logHas("Updated the version in the JSON file"));
    HSharedPtr details = live();
    EXPECT_EQ(member(details, "username"), "enc-user");
    EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
    EXPECT_EQ(fileMode(root.at("/opt/kavri/vital/CKavriZuvDetails.json")), 0600);
    // The test did not create this folder, so a migration from a database makes it itself.
    EXPECT_TRUE(exists("6_2_0_"));
    EXPECT_FALSE(exists("2_6_9_1"));
}

TEST_F(MigrateDbTest, DatabaseStoresArePreferred) {
    makeDatabase(base("2_5_0_1/kavri.pdb"), "2.5.0.1", true);
    oldJsonStore("6_1_0_0", "6.1.0.0");
    run();
    EXPECT_TRUE(logHas("Migration will be done from 2.5.0.1 to 6.2.0."));
    EXPECT_FALSE(exists("2_5_0_1"));
    EXPECT_TRUE(exists("6_1_0_0/CKavriZuvDetails.json"));
}

// After an allowed migration every previous store goes, also when the copy
// into the current version folder fails or the old database has no record;
// it stays only where the live store lacks what it holds: the old record
// could not be written there, or the live file does not load. An empty live
// file takes the old details file's record.
TEST_F(MigrateDbTest, PreviousStoresGoUnlessTheLiveStoreLacksThem) {
    // The values of both enums index storeNames and liveNames below, so the order of enumerators
    // and names must stay the same.
    enum Store { DatabaseWithRecord, DatabaseWithoutRecord, DetailsFile };
    enum Live { Loadable, Empty, Unwritable }; // Unwritable: a folder where the live file belongs
    struct Case {
        Store store;
        bool targetFolder; // the current version folder exists before the run
        Live live;
        bool kept;
        const char *refusal;  // logged when the stores are kept
        const char *liveUser; // the live record's user afterwards; null: no live record loads
    };
    // The two refusals tell the reasons apart: the first applies when there was a record to carry
    // over and writing it failed, the second when there was none to carry and the live file does
    // not load either.
    const char *lost = "The migrated record could not be written to the live store; the previous stores are kept.";
    const char *unloadable = "The live store cannot be loaded; the previous stores are kept.";
    const Case cases[] = {
        {DatabaseWithRecord, false, Loadable, false, nullptr, "enc-user"},
        {DatabaseWithRecord, true, Loadable, false, nullptr, "enc-user"},
        {DatabaseWithRecord, false, Empty, false, nullptr, "enc-user"},
        {DatabaseWithRecord, true, Empty, false, nullptr, "enc-user"},
        {DatabaseWithRecord, false, Unwritable, true, lost, nullptr},
        {DatabaseWithRecord, true, Unwritable, true, lost, nullptr},
        {DatabaseWithoutRecord, false, Loadable, false, nullptr, "live"},
        {DatabaseWithoutRecord, true, Loadable, false, nullptr, "live"},
        {DatabaseWithoutRecord, false, Empty, false, nullptr, ""},
        {DatabaseWithoutRecord, true, Empty, false, nullptr, ""},
        {DatabaseWithoutRecord, false, Unwritable, true, unloadable, nullptr},
        {DatabaseWithoutRecord, true, Unwritable, true, unloadable, nullptr},
        {DetailsFile, false, Loadable, false, nullptr, "live"},
        {DetailsFile, true, Loadable, false, nullptr, "live"},
        {DetailsFile, false, Empty, false, nullptr, "old-6.1.0.5"},
        {DetailsFile, true, Empty, false, nullptr, "old-6.1.0.5"},
        {DetailsFile, false, Unwritable, true, lost, nullptr},
        {DetailsFile, true, Unwritable, true, lost, nullptr},
    };
    const char *storeNames[] = {"old database with the record", "old database without a record", "old details file"};
    const char *liveNames[] = {"live file loads", "live file empty", "live file cannot be written"};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(storeNames[c.store]) +
                     (c.targetFolder ? ", target folder, " : ", no target folder, ") + liveNames[c.live]);
        // Clears the previous case entirely, including its logs under tmp, so that logHas() sees
        // this case alone and SetUp() can copy the program again.
        QDir(QString::fromStdString(root.at("/opt/kavri"))).removeRecursively();
        SetUp();
        const std::string folder = c.store == DetailsFile ? "6_1_0_5" : "2_6_0_3";
        const std::string file = c.store == DetailsFile ? "CKavriZuvDetails.json" : "kavri.pdb";
        if (c.store == DetailsFile)
            oldJsonStore(folder, "6.1.0.5");
        else
            makeDatabase(base(folder + "/kavri.pdb"), "2.6.0.3", c.store == DatabaseWithRecord);
        // A second previous store of the same kind, which goes or stays with the first.
        if (c.store == DetailsFile)
            oldJsonStore("6_0_0_1", "6.0.0.1");
        else
            makeDatabase(base("2_5_0_1/kavri.pdb"), "2.5.0.1", true);
        const std::string oldContent = testsupport::slurp(base(folder + "/" + file));
        if (c.targetFolder)
            root.mkdirs("/opt/kavri/6_2_0_");
        // For the last state a folder takes the file's name, which makes writing fail even for
        // root, whom permission bits would not stop.
        if (c.live == Loadable)
            liveDetails("6.1.0.5");
        else if (c.live == Empty)
            root.writeFile("/opt/kavri/vital/CKavriZuvDetails.json", "", 0600);
        else
            root.mkdirs("/opt/kavri/vital/CKavriZuvDetails.json");
        EXPECT_EQ(run().exitCode, 1);
        EXPECT_EQ(exists(folder), c.kept);
        EXPECT_EQ(exists(c.store == DetailsFile ? "6_0_0_1" : "2_5_0_1"), c.kept);
        if (c.kept) {
            EXPECT_EQ(testsupport::slurp(base(folder + "/" + file)), oldContent) << "the only copy is left whole";
        }
        // Compares pointers, not characters. It works because the rows hold the very variables
        // lost and unloadable, and a null refusal equals neither.
        for (const char *text : {lost, unloadable})
            EXPECT_EQ(logHas(text), c.refusal == text) << text;
        if (c.store == DatabaseWithoutRecord) {
            EXPECT_TRUE(logHas("No entry in the DB..adding default values"));
            // The line appears only when there is no old record to carry and the live file loads,
            // in which case the live record stays untouched.
            EXPECT_EQ(logHas("Kavri DB already initialised"), c.live == Loadable);
        }
        if (c.store == DetailsFile) {
            EXPECT_TRUE(logHas("Version is greater than or equal to 270"));
            EXPECT_EQ(logHas("File copied successfully"), c.targetFolder);
        }
        const HSharedPtr details = live();
        // Null and empty text differ here: null expects that no live record loads, an empty text
        // expects a loaded record with the default user.
        if (c.liveUser) {
            EXPECT_EQ(member(details, "username"), c.liveUser);
            EXPECT_EQ(member(details, "kavriversionDB"),
                      c.store == DatabaseWithoutRecord && c.live == Loadable ? "6.1.0.5" : "6.2.0.");
        } else {
            EXPECT_FALSE(details);
        }
    }
}

// The record of the previous store reaches the live store, unless the live
// store holds one of its own (from 2.7 on) or the old database's record takes
// its place (before 2.7); a kill at any step leaves the record in one store
// at least, and the next run completes the migration.
TEST_F(MigrateDbTest, TheRecordReachesTheLiveStoreAndSurvivesAKill) {
    enum Live { Missing, Defaults, Own };
    const char *liveNames[] = {"no live store", "live store at its defaults", "live store of its own"};
    const char *kills[] = {"", "before-live-write", "before-removal", "between-removals", "after-removal"};
    // Holds more members than detailsJson() writes, so the checks can show that the whole record
    // arrives and not just its user name.
    const std::string oldRecord =
        "{\"zuvname\":\"MIGRATED-ZUV\",\"providertype\":2,\"certificatepath\":\"/etc/pki/zuv.crt\","
        "\"privatekeypath\":\"/etc/pki/zuv.key\",\"username\":\"olduser\","
        "\"kavriversionDB\":\"6.1.0.5\"}";
    // Two ages of store, three live states and five kill settings give 30 combinations, each in a
    // newly built root.
    for (const bool before270 : {true, false})
        for (const Live liveState : {Missing, Defaults, Own})
            for (const char *kill : kills) {
                SCOPED_TRACE(std::string(before270 ? "below 2.7, " : "from 2.7, ") + liveNames[liveState] + ", kill " +
                             (*kill ? kill : "none"));
                QDir(QString::fromStdString(root.at("/opt/kavri"))).removeRecursively();
                SetUp();
                const std::string folder = before270 ? "2_6_0_3" : "6_1_0_5";
                const std::string other = before270 ? "2_5_0_1" : "6_0_0_1";
                const std::string file = before270 ? "/kavri.pdb" : "/CKavriZuvDetails.json";
                if (before270) {
                    makeDatabase(base(folder + file), "2.6.0.3", true);
                    makeDatabase(base(other + file), "2.5.0.1", true);
                } else {
                    root.writeFile("/opt/kavri/" + folder + file, oldRecord, 0600);
                    oldJsonStore(other, "6.0.0.1");
                }
                const std::string oldContent = testsupport::slurp(base(folder + file));
                // The defaults are a file that loads, yet from 2.7 on it does not count as a
                // record of its own: the old record replaces it, as it does a missing file.
                if (liveState == Defaults)
                    root.writeFile("/opt/kavri/vital/CKavriZuvDetails.json",
                                   CKavriZuvDetails().writeJson().toStdString(), 0600);
                else if (liveState == Own)
                    liveDetails("6.1.0.5");
                // Before 2.7 the database record wins over whatever is live; from 2.7 on, a live
                // record of its own wins and olduser is expected otherwise.
                const char *user = before270 ? "enc-user" : liveState == Own ? "live" : "olduser";

                testsupport::RunOptions options;
                options.env = root.env();
                options.env["KAVRI_TEST_TIME_SCALE"] = "100";
                // Names the step at which the first run is to die. The later call to run() does
                // not set it and so goes through to the end.
                options.env["KAVRI_TEST_MIGRATION_KILL_AT"] = kill;
                const auto first = testsupport::runProgram(program, {"-migratedb"}, options);
                if (*kill) {
                    EXPECT_EQ(first.signal, SIGKILL);
                    // Intact means the chosen store's file is still there byte for byte; a file
                    // cut short or changed counts as lost.
                    const bool intact = exists(folder + file) && testsupport::slurp(base(folder + file)) == oldContent;
                    EXPECT_TRUE(intact || member(live(), "username") == user) << "the record is in no store";
                    // The chosen store is still whole at between-removals, since the other folder
                    // is removed first; only after-removal finds it gone, and then the live store
                    // must hold the record.
                    EXPECT_EQ(intact, std::string(kill) != "after-removal");
                }
                // This run also follows a first one that finished or died after the removals. With
                // no previous store left, it must keep the migrated record and not put defaults
                // over it.
                EXPECT_EQ(run().exitCode, 1);
                const HSharedPtr details = live();
                EXPECT_EQ(member(details, "username"), user);
                EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
                if (!before270 && liveState != Own) {
                    bool ok = false;
                    EXPECT_EQ(member(details, "zuvname"), "MIGRATED-ZUV");
                    // A null record gives -1, which fails against 2 without dereferencing it.
                    EXPECT_EQ(details ? details->getLongLong("providertype", ok) : -1, 2);
                    EXPECT_EQ(member(details, "certificatepath"), "/etc/pki/zuv.crt");
                    EXPECT_EQ(member(details, "privatekeypath"), "/etc/pki/zuv.key");
                }
                EXPECT_FALSE(exists(folder));
                EXPECT_FALSE(exists(other));
            }
}

// A live record file that does not load whole (cut short after its own
// controller's name, damaged by stray bytes, the defaults cut short) counts
// as a live store that cannot be loaded, as an empty one does: the previous
// record is carried into it whole (the defaults where the old database holds
// none) before the previous stores go, and where nothing whole can be
// written the stores stay.
TEST_F(MigrateDbTest, ALiveRecordThatDoesNotLoadWholeIsNoLiveStore) {
    // The third kind is a folder numbered 6_1_0_5 that holds only a database without a record.
    // From 2.7 on the details file is the source, so there is nothing whole to write and the
    // stores are kept.
    enum Store { DetailsFile, DatabaseWithoutRecord, NoDetailsFile };
    const char *storeNames[] = {"old details file", "old database without a record",
                                "store from 2.7 with a database and no details file"};
    // The name stands in the middle, so a file cut right after it still shows a certificate path,
    // a version and a name, enough to pass for a live store if part of a record were accepted.
    const std::string record = "{\"certificatepath\":\"/etc/LIVE.pem\",\"kavriversionDB\":\"6.1.0.5\","
                               "\"zuvname\":\"LIVE-ZUV\",\"privatekeypath\":\"/etc/LIVE.key\",\"username\":\"live\"}";
    // Keeps the record up to and including the mark, which must occur in it. The mark may end
    // within a word: "privatekeyp cuts inside a key.
    const auto cutAt = [&](const std::string &mark) { return record.substr(0, record.find(mark) + mark.size()); };
    // The fixed seed gives the same 64 stray bytes in each run, so a failure can be repeated.
    std::mt19937 rng(4109);
    std::string stray = cutAt("\"LIVE-ZUV\",");
    for (int i = 0; i < 64; ++i)
        stray += static_cast<char>(rng() % 256);
    const std::string defaults = CKavriZuvDetails().writeJson().toStdString();
    struct Live {
        std::string name, text;
    };
    const std::vector<Live> cut = {{"cut after its controller's name", cutAt("\"LIVE-ZUV\",")},
                                   {"cut inside a key", cutAt("\"privatekeyp")},
                                   {"cut inside a value", cutAt("\"/etc/LIVE.k")},
                                   {"cut before its last brace", record.substr(0, record.size() - 1)},
                                   {"random bytes after its controller's name", stray}};
    const std::vector<Live> defaultsCut = {
        {"defaults cut in half", defaults.substr(0, defaults.size() / 2)},
        {"defaults cut before the last brace", defaults.substr(0, defaults.size() - 1)}};
    struct Case {
        Store store;
        Live live;
    };
    // Three kinds of store with five damaged texts, plus the two cut defaults for the database
    // without a record, make 17 cases.
    std::vector<Case> cases;
    for (const Store s : {DetailsFile, DatabaseWithoutRecord, NoDetailsFile})
        for (const Live &l : cut)
            cases.push_back({s, l});
    for (const Live &l : defaultsCut)
        cases.push_back({DatabaseWithoutRecord, l});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(storeNames[c.store]) + ", live file " + c.live.name);
        // Confirms first that the text is refused as a record; one that loaded would turn the case
        // into a test of a valid live store.
        EXPECT_FALSE(CHIntent::recordFromMetadataBytes(QByteArray::fromStdString(c.live.text), true));
        QDir(QString::fromStdString(root.at("/opt/kavri"))).removeRecursively();
        SetUp();
        const std::string folder = c.store == DatabaseWithoutRecord ? "2_6_0_3" : "6_1_0_5";
        const std::string other = c.store == DatabaseWithoutRecord ? "2_5_0_1" : "6_0_0_1";
        if (c.store == DetailsFile) {
            oldJsonStore(folder, "6.1.0.5");
            oldJsonStore(other, "6.0.0.1");
        } else {
            makeDatabase(base(folder + "/kavri.pdb"), "2.6.0.3", false);
            makeDatabase(base(other + "/kavri.pdb"), "2.5.0.1", false);
        }
        root.writeFile("/opt/kavri/vital/CKavriZuvDetails.json", c.live.text, 0600);
        EXPECT_EQ(run().exitCode, 1);
        bool whole = false;
        const HSharedPtr details = CHIntent::loadMetadataFile(kDetails, whole, true);
        const bool kept = c.store == NoDetailsFile;
        EXPECT_EQ(exists(folder), kept);
        EXPECT_EQ(exists(other), kept);
        EXPECT_EQ(logHas("The live store cannot be loaded; the previous stores are kept."), kept);
        if (kept) {
            EXPECT_EQ(root.readFile("/opt/kavri/vital/CKavriZuvDetails.json"), c.live.text) << "nothing is stamped";
            continue;
        }
        EXPECT_TRUE(whole) << root.readFile("/opt/kavri/vital/CKavriZuvDetails.json");
        if (!whole)
            continue;
        EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
        // Both sources give localzuv, the old details file as well as the defaults. LIVE-ZUV here
        // would mean that part of the damaged file had survived.
        EXPECT_EQ(member(details, "zuvname"), "localzuv");
        EXPECT_EQ(member(details, "username"), c.store == DetailsFile ? "old-6.1.0.5" : "");
        // The message names the folder, with underscores, and not the version with dots.
        EXPECT_EQ(logHas("The record of 6_1_0_5 was written to the live store."), c.store == DetailsFile);
        if (c.store == DatabaseWithoutRecord) {
            EXPECT_TRUE(logHas("updated the JSON file"));
            EXPECT_FALSE(logHas("Kavri DB already initialised"));
        }
    }
}

// The store migrated from goes last even where it is not last by name
// (2_10_0_0 before 2_6_0_0): a kill after the first removal leaves the
// chosen store, never an older one whose record the next run would carry
// over the live one.
TEST_F(MigrateDbTest, AKillBetweenRemovalsLeavesTheChosenStore) {
    const std::string newer = "{\"zuvname\":\"NEWER-ZUV\",\"username\":\"newer\",\"kavriversionDB\":\"2.10.0.0\"}";
    // This database has no record, but 2.10 is not older than 2.7 because 10 > 7, so the details
    // file beside it is the source.
    makeDatabase(base("2_10_0_0/kavri.pdb"), "2.10.0.0", false);
    root.writeFile("/opt/kavri/2_10_0_0/CKavriZuvDetails.json", newer, 0600);
    // Holds enc-user, which would turn up in the live store if this folder outlived the chosen one
    // and the next run read it.
    makeDatabase(base("2_6_0_0/kavri.pdb"), "2.6.0.0", true);
    testsupport::RunOptions options;
    options.env = root.env();
    options.env["KAVRI_TEST_TIME_SCALE"] = "100";
    options.env["KAVRI_TEST_MIGRATION_KILL_AT"] = "between-removals";
    EXPECT_EQ(testsupport::runProgram(program, {"-migratedb"}, options).signal, SIGKILL);
    // The live store already has the record when the first folder goes, since writing it comes
    // before any removal.
    EXPECT_EQ(member(live(), "username"), "newer");
    EXPECT_TRUE(exists("2_10_0_0/CKavriZuvDetails.json"));
    EXPECT_FALSE(exists("2_6_0_0"));
    // Only the chosen store is left to find, so repeating the migration arrives at the same record
    // and then removes that folder too.
    EXPECT_EQ(run().exitCode, 1);
    const HSharedPtr details = live();
    EXPECT_EQ(member(details, "username"), "newer");
    EXPECT_EQ(member(details, "zuvname"), "NEWER-ZUV");
    EXPECT_EQ(member(details, "kavriversionDB"), "6.2.0.");
    EXPECT_FALSE(exists("2_10_0_0"));
    EXPECT_FALSE(exists("2_6_0_0"));
}

// An older release's folder is taken from only when it and the store file in
// it are root's and only root may change them: a link there (root's too), a
// folder or file of another user, one others may change, a FIFO are refused
// with a line naming them, nothing of it reaches the live store, and it is
// left as it is.
TEST_F(MigrateDbTest, AnOlderReleaseIsTakenFromOnlyWhenRootsOwn) {
    // These paths carry no test root, because the refusal lines name the files as the program
    // knows them, without the root in front.
    const std::string folder = "/opt/kavri/6_1_0_1", file = folder + "/CKavriZuvDetails.json";
    const std::string refused = "The previous release's ";
    struct Row {
        const char *what;
        // The paths in these commands are relative and depend on the change into the root before
        // they run; link targets are relative too, counted from the folder that holds the link.
        std::string make; // shell words run in the root once the release's store stands
        std::string line; // the refusal logged; empty: taken
        bool needsRoot;
    } rows[] = {
        {"root's own", "true", "", false},
        {"a link to a folder", "mv opt/kavri/6_1_0_1 srv/old && ln -s ../../srv/old opt/kavri/6_1_0_1",
         "folder " + folder + " is refused as a symbolic link", false},
        {"a folder others may change", "chmod 0777 opt/kavri/6_1_0_1",
         "folder " + folder + " is refused as changeable by others than root (mode 0777)", false},
        {"a folder of another user", "chown 65534 opt/kavri/6_1_0_1",
         "folder " + folder + " is refused as owned by user 65534", true},
        {"a file others may change", "chmod 0666 opt/kavri/6_1_0_1/CKavriZuvDetails.json",
         "file " + file + " is refused as changeable by others than root (mode 0666)", false},
        {"a file of another user", "chown 65534 opt/kavri/6_1_0_1/CKavriZuvDetails.json",
         "file " + file + " is refused as owned by user 65534", true},
        {"a link to a file",
         "mv opt/kavri/6_1_0_1/CKavriZuvDetails.json srv/old.json && ln -s ../../../srv/old.json "
         "opt/kavri/6_1_0_1/CKavriZuvDetails.json",
         "file " + file + " is refused as a symbolic link", false},
    };
    for (const Row &row : rows) {
        // Giving a file to another user takes root's rights, so those rows are left out for an
        // ordinary user.
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        // A refused store stays in place, so the previous row's folder or link has to go before a
        // new one is built.
        testsupport::removeTree(root.at("/opt/kavri/6_1_0_1"));
        testsupport::removeTree(root.at("/srv"));
        root.mkdirs("/srv");
        // The store is written anew and its file set to 0644, so the row's command alone decides
        // what is refused, whatever the umask.
        oldJsonStore("6_1_0_1", "6.1.0.1");
        ::chmod(root.at(file).c_str(), 0644);
        // The commands are joined with &&, so a result of 0 means that the change of folder and
        // each step after it succeeded.
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + row.make).c_str()), 0) << row.what;
        ::unlink(root.at("/opt/kavri/vital/CKavriZuvDetails.json").c_str());
        // The live file was removed just before, so a record with the old user name could only
        // have come from this release.
        EXPECT_EQ(run().exitCode, 1) << row.what;
        if (row.line.empty()) {
            EXPECT_EQ(member(live(), "username"), "old-6.1.0.1") << row.what;
            EXPECT_FALSE(exists("6_1_0_1")) << row.what;
            continue;
        }
        // Logs of earlier rows are still read here; the check holds because each row expects a
        // line of its own.
        EXPECT_TRUE(logHas(refused + row.line + "; nothing is taken from it.")) << row.what;
        EXPECT_NE(member(live(), "username"), "old-6.1.0.1") << row.what;
        // The row with a linked file has moved the content to srv, so either place counts as left
        // alone.
        EXPECT_TRUE(root.exists(file) || root.exists("/srv/old.json")) << row.what;
    }
}

// A release before 2.7.0 is migrated from its database only when that file
// is root's and only root may change it: a link there, one others may
// change or another user's is refused with a line naming it, nothing of it
// reaches the live store, and the release is left as it is.
TEST_F(MigrateDbTest, AReleaseBefore270IsTakenFromOnlyWhenItsDatabaseIsRootsOwn) {
    // For a release before 2.7.0 the database is the source, so here the condition on owner and
    // mode falls on kavri.pdb.
    const std::string file = "/opt/kavri/2_6_0_0/kavri.pdb";
    struct Row {
        const char *what;
        std::string make; // shell words run in the root once the release's store stands
        std::string why;
        bool needsRoot;
    } rows[] = {
        {"a link to a database",
         "mv opt/kavri/2_6_0_0/kavri.pdb srv/old.pdb && ln -s ../../../srv/old.pdb opt/kavri/2_6_0_0/kavri.pdb",
         "a symbolic link", false},
        {"a database others may change", "chmod 0666 opt/kavri/2_6_0_0/kavri.pdb",
         "changeable by others than root (mode 0666)", false},
        {"a database of another user", "chown 65534 opt/kavri/2_6_0_0/kavri.pdb", "owned by user 65534", true},
    };
    for (const Row &row : rows) {
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        testsupport::removeTree(root.at("/opt/kavri/2_6_0_0"));
        testsupport::removeTree(root.at("/srv"));
        root.mkdirs("/srv");
        makeDatabase(base("2_6_0_0/kavri.pdb"), "2.6.0.0", true);
        // Puts a second file into the refused release; that it still exists at the end shows that
        // the folder was not cleared.
        oldJsonStore("2_6_0_0", "2.6.0.0");
        ::chmod(base("2_6_0_0/kavri.pdb").c_str(), 0644);
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + row.make).c_str()), 0) << row.what;
        ::unlink(root.at("/opt/kavri/vital/CKavriZuvDetails.json").c_str());
        EXPECT_EQ(run().exitCode, 1) << row.what;
        EXPECT_TRUE(
            logHas("The previous release's file " + file + " is refused as " + row.why + "; nothing is taken from it."))
            << row.what;
        // makeDatabase() writes enc-user, so its absence shows that no record was read from the
        // refused database.
        EXPECT_NE(member(live(), "username"), "enc-user") << row.what;
        EXPECT_TRUE(root.exists(file) || root.exists("/srv/old.pdb")) << row.what;
        EXPECT_TRUE(exists("2_6_0_0/CKavriZuvDetails.json")) << row.what;
    }
}
