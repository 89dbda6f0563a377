// Record transfer between stores: schema from the table, conversion, and
// insertion with child records and link rows.
#include "DBConnection.h"
#include "InventoryClasses.h"
#include "KavriDataClasses.h"
#include "MigrationSequence.h"
#include "RunProgram.h"
#include "StoreFixture.h"

#include <QRegularExpression>

using dmtest::DataModelTest;

namespace {

class TransferTest : public DataModelTest {
protected:
    void TearDown() override {
        CDBConnectionPool::instance().close();
        DataModelTest::TearDown();
    }
    std::string db(const std::string &name) const { return root.at("/opt/kavri/" + name); }
    void openStore(const std::string &name) {
        root.mkdirs("/opt/kavri");
        CDBConnectionPool::instance().init(QString::fromStdString(db(name)));
        CHIntent::createAllTables();
    }
    std::string sql(const std::string &name, const std::string &statement) const {
        const auto r = testsupport::runProgram("/usr/bin/sqlite3", {db(name), statement});
        EXPECT_EQ(r.exitCode, 0) << statement << ": " << r.err;
        return r.out;
    }
    static QString text(const HSharedPtr &r, const char *m) {
        bool ok = false;
        return r->getString(m, ok);
    }

    CMigrationSequence sequence;
};

} // namespace

TEST_F(TransferTest, ControllerDetailsMoveFromAnOldStoreIntoANewOne) {
    openStore("old.pdb");
    for (const char *user : {"enc-a", "enc-b"}) {
        CKavriZuvDetails z;
        z.setString("username", user);
        z.setInt("providertype", 4);
        ASSERT_GT(z.insert(), 0);
    }
    CDBConnectionPool::instance().close();
    // A column whose name would change the statements built from it, and one
    // with its type word in lower case.
    sql("old.pdb", "ALTER TABLE CKavriZuvDetails ADD COLUMN \"x) VALUES(1);DROP TABLE CKavriData;--_h_STRING\" TEXT;"
                   "ALTER TABLE CKavriZuvDetails ADD COLUMN note_h_string TEXT;"
                   "UPDATE CKavriZuvDetails SET note_h_string='n';");

    CDBConnectionPool::instance().init(QString::fromStdString(db("old.pdb")));
    HIntentList read;
    EXPECT_TRUE(sequence.readZuvDetailsRecords(read));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(text(read.at(0), "username"), "enc-a");
    EXPECT_EQ(text(read.at(1), "username"), "enc-b");
    EXPECT_EQ(read.at(0)->getClassName(), "CKavriZuvDetails");
    for (const QString &m : read.at(0)->getMemberNames())
        EXPECT_TRUE(CHIntent::isIdentifier(m)) << m.toStdString();
    EXPECT_TRUE(read.at(0)->hasMember("note"));
    EXPECT_EQ(text(read.at(0), "note"), "") << "lower-case type words are not read";
    ASSERT_TRUE(sequence.findSchema("CKavriZuvDetails"));
    CDBConnectionPool::instance().close();

    // Saved through an object that takes its schema from the new store: the
    // old store's extra member is dropped.
    openStore("new.pdb");
    CMigrationSequence saver;
    saver.recordList() = read;
    EXPECT_TRUE(saver.saveMigratedRecords());
    EXPECT_TRUE(logged("INFO", "Successfully transfered and saved data for CKavriZuvDetails"));
    EXPECT_EQ(sql("new.pdb", "SELECT username_h_STRING, providertype_h_LONGLONG, zuvname_h_STRING FROM "
                             "CKavriZuvDetails ORDER BY h_id_h_LONGLONG;"),
              "enc-a|4|localzuv\nenc-b|4|localzuv\n");
    EXPECT_NE(sql("new.pdb", ".tables"), "");
    EXPECT_NE(sql("old.pdb", "SELECT count(*) FROM CKavriData;"), "") << "the crafted column ran nothing";
    const std::string created = sql("new.pdb", "SELECT created_at_h_STRING FROM CKavriZuvDetails LIMIT 1;");
    EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2}-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} [ap]m\n$")
                    .match(QString::fromStdString(created))
                    .hasMatch())
        << created;
}

TEST_F(TransferTest, NestedRecordsAreInsertedWithLinkRowsAndReadBack) {
    openStore("new.pdb");
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    CSystemInventory inventory;
    inventory.setString("NodeStatus", "Degraded");
    bool ok = false;
    inventory.getHIntent("ComponentInventory", ok)->setString("ComponentName", "bios");
    HSharedPtr converted = sequence.convertRecord(HSharedPtr(new CSystemInventory(inventory)), c);
    ASSERT_TRUE(converted);
    converted->resetStandardMembersRecursive();
    const int id = sequence.insertRecord(converted, c, -1, QString());
    ASSERT_GT(id, 0);
    EXPECT_EQ(sql("new.pdb", "SELECT parent_id, child_type, child_name FROM CSystemInventory_polymorphic ORDER BY "
                             "child_name;"),
              std::to_string(id) + "|CComponentInventory|ComponentInventory\n" + std::to_string(id) +
                  "|CFailedDependencyComponents|FailedDependencyComponents\n");
    EXPECT_EQ(sql("new.pdb", "SELECT ComponentName_h_STRING, attachable_type_h_STRING FROM CComponentInventory;"),
              "bios|CSystemInventory\n");

    HSharedPtr back(sequence.findSchema("CSystemInventory")->clone());
    ASSERT_TRUE(sequence.loadRecordRow("CSystemInventory", back, c, id));
    ASSERT_TRUE(sequence.loadChildRecords("CSystemInventory", back, c));
    EXPECT_EQ(text(back, "NodeStatus"), "Degraded");
    HSharedPtr component = back->getHIntent("ComponentInventory", ok);
    ASSERT_TRUE(component);
    EXPECT_EQ(text(component, "ComponentName"), "bios");
}

TEST_F(TransferTest, ChildAlreadyStoredFailsTheParentAndRollsBack) {
    openStore("new.pdb");
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    HSharedPtr converted = sequence.convertRecord(HSharedPtr(new CSystemInventory()), c);
    ASSERT_TRUE(converted);
    converted->resetStandardMembersRecursive();
    bool ok = false;
    converted->getHIntent("ComponentInventory", ok)->setLongLong("h_id", 12);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sequence.insertRecord(converted, c, -1, QString()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sql("new.pdb", "SELECT count(*) FROM CSystemInventory;"), "0\n");
    EXPECT_EQ(sql("new.pdb", "SELECT count(*) FROM CSystemInventory_polymorphic;"), "0\n");
}

TEST_F(TransferTest, MissingTablesAndNamesThatAreNoIdentifiers) {
    openStore("new.pdb");
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    EXPECT_TRUE(sequence.readRecordIds("NoSuchTable", c).isEmpty());
    EXPECT_TRUE(logged("ERROR", "ERROR :: Table NoSuchTable does not exist."));
    EXPECT_TRUE(sequence.readTableSchema("NoSuchTable", c).isNull());
    EXPECT_TRUE(sequence.readTableSchema("CKavriData; DROP TABLE CKavriData", c).isNull());
    HSharedPtr record(new CHIntent("CKavriData"));
    EXPECT_FALSE(sequence.loadRecordRow("CKavriData where 1=1 --", record, c, -1));
    EXPECT_NE(sql("new.pdb", "SELECT count(*) FROM CKavriData;"), "");

    HSharedPtr crafted(new CHIntent("CKavriData"));
    crafted->setString("Mode) VALUES('x'); --", "y");
    testing::internal::CaptureStdout();
    EXPECT_EQ(sequence.insertRecord(crafted, c, -1, QString()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sql("new.pdb", "SELECT count(*) FROM CKavriData;"), "0\n");

    sequence.recordList() = {HSharedPtr(new CHIntent("NoSuchClass"))};
    EXPECT_FALSE(sequence.saveMigratedRecords());
    EXPECT_TRUE(logged("ERROR", "ERROR :: to save data for NoSuchClass"));
}

TEST_F(TransferTest, ColumnValuesOfEveryKindRoundTrip) {
    openStore("new.pdb");
    DBConnectionPtr c = CDBConnectionPool::instance().getConnection();
    sql("new.pdb", "CREATE TABLE Kinds (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT, attachable_id_h_LONGLONG "
                   "INTEGER, attachable_type_h_STRING TEXT, created_at_h_STRING TEXT, update_at_h_STRING TEXT, "
                   "n_h_LONGLONG INTEGER, d_h_DOUBLE REAL, b_h_BOOL TEXT, s_h_STRING TEXT, sl_h_STRINGLIST TEXT, "
                   "il_h_INTLIST TEXT, dl_h_DOUBLELIST TEXT, bl_h_BOOLLIST TEXT);");
    HSharedPtr r(new CHIntent("Kinds"));
    r->setLongLong("n", 7);
    r->setDouble("d", 2.5);
    r->setBool("b", true);
    r->setString("s", "text");
    r->setStringList("sl", {"a", "b"});
    r->setIntList("il", {1, -2});
    r->setDoubleList("dl", {0.5, 1e-7});
    r->setBoolList("bl", {true, false});
    HSharedPtr converted = sequence.convertRecord(r, c);
    ASSERT_TRUE(converted);
    converted->resetStandardMembersRecursive();
    const int id = sequence.insertRecord(converted, c, -1, QString());
    ASSERT_GT(id, 0);
    EXPECT_EQ(sql("new.pdb", "SELECT n_h_LONGLONG, b_h_BOOL, sl_h_STRINGLIST, il_h_INTLIST, dl_h_DOUBLELIST, "
                             "bl_h_BOOLLIST FROM Kinds;"),
              "7|TRUE|a|$|b|1|$|-2|0.5|$|1e-07|1|$|0\n");
    HSharedPtr back(sequence.findSchema("Kinds")->clone());
    ASSERT_TRUE(sequence.loadRecordRow("Kinds", back, c, id));
    bool ok = false;
    EXPECT_EQ(back->getLongLong("n", ok), 7);
    EXPECT_DOUBLE_EQ(back->getDouble("d", ok), 2.5);
    EXPECT_TRUE(back->getBool("b", ok));
    EXPECT_EQ(back->getStringList("sl", ok), QStringList({"a", "b"}));
    EXPECT_EQ(back->getIntList("il", ok), IntList({1, -2}));
    EXPECT_EQ(back->getBoolList("bl", ok), BoolList({true, false}));
    EXPECT_EQ(back->getDoubleList("dl", ok).size(), 2);
}
