// Tables of registered classes as the sqlite3 program sees them.
#include "StoreFixture.h"

namespace {

// The checks compare text printed from the database, so spacing and line ends in the expected
// strings count.
class SchemaTest : public StoreTest {};

// Builds the definition from the prototype, one column name and type per member, in the order of
// getMemberNames. It uses the same naming methods as the class itself, so an error in those
// wouldn't show here; the fixed column texts in the first test cover that.
std::string expectedTable(const CHIntent &proto) {
    QStringList defs;
    for (const QString &m : proto.getMemberNames())
        defs.append(proto.columnName(m) + QLatin1Char(' ') + proto.sqlColumnType(m));
    return QStringLiteral("CREATE TABLE %1 (%2);").arg(proto.getClassName(), defs.join(QLatin1Char(','))).toStdString();
}

TEST_F(SchemaTest, RegisteredClassGetsItsTablesAndIndexes) {
    HSharedPtr proto = CHIntent::getPrototype(QStringLiteral("CTestHolder"));
    const std::string schema = sqlite(".schema");
    // SQLite keeps a table's definition as it was written, which is why an exact match is
    // possible.
    EXPECT_NE(schema.find(expectedTable(*proto) + "\n"), std::string::npos) << schema;
    for (const char *line :
         {"CREATE TABLE CTestHolder_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,parent_id INTEGER NOT "
          "NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,child_name TEXT NOT NULL);\n",
          "CREATE INDEX CTestHolder_index_ONE ON CTestHolder_polymorphic ( parent_id ,child_name);\n",
          "CREATE INDEX CTestHolder_index_TWO ON CTestHolder_polymorphic ( parent_id );\n",
          "CREATE INDEX CTestHolder_index_THREE ON CTestHolder_polymorphic ( parent_id ,child_id,child_type);\n"})
        EXPECT_NE(schema.find(line), std::string::npos) << line;
    for (const char *column : {"h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT", "Count_h_LONGLONG INTEGER",
                               "Enabled_h_BOOL VARCHAR(6)", "Ratio_h_DOUBLE DOUBLE", "Tags_h_STRINGLIST TEXT",
                               "Child_h_HINTENT TEXT", "Items_h_HINTENTLIST TEXT", "Flags_h_BOOLLIST TEXT"})
        EXPECT_NE(schema.find(column), std::string::npos) << column;
    EXPECT_EQ(schema.find("CTestLoose"), std::string::npos);

    // A second run over existing tables must leave the schema unchanged.
    CHIntent::createAllTables();
    EXPECT_EQ(sqlite(".schema"), schema);
}

TEST_F(SchemaTest, NewMemberAddsItsColumnAndMismatchIsReported) {
    CTestOther grown;
    grown.setString(QStringLiteral("Foo"), QStringLiteral("x"));
    // This row is stored before the column exists, to see what old rows get: the added column has
    // DEFAULT 0, so Foo reads as 0.
    sqlite("INSERT INTO CTestOther (Value_h_STRING) VALUES ('old');");
    EXPECT_TRUE(grown.createTable());
    EXPECT_NE(sqlite(".schema CTestOther").find("Foo_h_STRING TEXT DEFAULT 0"), std::string::npos);
    EXPECT_EQ(sqlite("SELECT Foo_h_STRING FROM CTestOther;"), "0\n");

    CTestOther changed;
    // Value is removed first because a setter keeps the type of a member that is already there.
    changed.removeMember(QStringLiteral("Value"));
    changed.setLongLong(QStringLiteral("Value"), 1);
    // A type mismatch is printed but isn't a failure: createTable still returns true.
    const std::string out = capturedStdout([&] { EXPECT_TRUE(changed.createTable()); });
    EXPECT_NE(out.find("Error CTestOther data mismatch for variable Value got STRING type from table\n"),
              std::string::npos)
        << out;

    // A column without a type word is no member's column: the member still
    // gets the typed column that the writers name.
    sqlite("ALTER TABLE CTestOther ADD COLUMN Bar TEXT;");
    CTestOther plain;
    plain.setString(QStringLiteral("Bar"), QStringLiteral("b"));
    EXPECT_TRUE(plain.createTable());
    EXPECT_NE(sqlite(".schema CTestOther").find("Bar_h_STRING TEXT DEFAULT 0"), std::string::npos);
}

TEST_F(SchemaTest, NamesThatAreNoIdentifiersNeverReachADefinition) {
    CHIntent odd(QStringLiteral("COdd"));
    odd.setString(QStringLiteral("x TEXT); DROP TABLE CTestChild; --"), QString());
    // Persistence is switched on so that the name is what createTable refuses, and not a record
    // that isn't meant to be stored.
    odd.enablePersistence();
    EXPECT_FALSE(odd.createTable());
    CHIntent badClass(QStringLiteral("C; DROP TABLE CTestChild"));
    badClass.enablePersistence();
    EXPECT_FALSE(badClass.createTable());
    // CTestChild still being listed shows that the DROP inside the names was never run.
    EXPECT_TRUE(CHIntent::listTables().contains(QStringLiteral("CTestChild")));
    EXPECT_FALSE(CHIntent::listTables().contains(QStringLiteral("COdd")));
}

TEST_F(SchemaTest, ListDropAndRowQueries) {
    const QStringList tables = CHIntent::listTables();
    EXPECT_TRUE(tables.contains(QStringLiteral("CTestChild")));
    EXPECT_TRUE(tables.contains(QStringLiteral("CTestChild_polymorphic")));
    // SQLite creates this table itself for AUTOINCREMENT, and listTables doesn't filter it out.
    // SQLite won't let it be dropped, so the list can't be passed on to dropTables as it is.
    EXPECT_TRUE(tables.contains(QStringLiteral("sqlite_sequence")));
    capturedStdout([&] {
        // One missing table makes the result false, yet the table named before it is dropped, as
        // checked below. A false result doesn't mean that nothing changed.
        EXPECT_FALSE(CHIntent::dropTables({QStringLiteral("CTestOther_polymorphic"), QStringLiteral("NoSuchTable")}));
        EXPECT_FALSE(CHIntent::dropTables({QStringLiteral("CTestChild; DROP TABLE CTestHolder")}));
    });
    EXPECT_FALSE(CHIntent::listTables().contains(QStringLiteral("CTestOther_polymorphic")));
    EXPECT_TRUE(CHIntent::listTables().contains(QStringLiteral("CTestHolder")));
    // An empty list counts as success.
    EXPECT_TRUE(CHIntent::dropTables({}));
    bool ok = false;
    // count(*) returns a row even for an empty table, so it gives true here. To ask whether
    // records exist, select the records, as below, where no row is false with ok still true.
    EXPECT_TRUE(CHIntent::queryReturnsRow(QStringLiteral("SELECT count(*) FROM CTestChild"), ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(CHIntent::queryReturnsRow(QStringLiteral("SELECT * FROM CTestChild"), ok));
    EXPECT_TRUE(ok);
    // ok turns false when the statement itself fails, here on an unknown table.
    capturedStdout([&] { CHIntent::queryReturnsRow(QStringLiteral("SELECT * FROM nowhere"), ok); });
    EXPECT_FALSE(ok);
}

} // namespace
