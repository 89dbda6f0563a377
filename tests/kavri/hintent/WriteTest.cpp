// Saving records with their nested records, reloading and deleting them.
#include "StoreFixture.h"

#include <algorithm>
#include <memory>

namespace {

// GoogleTest builds a new fixture for each test, so each starts with a fresh root and empty
// tables. The exact row counts and ids below rely on that.
class WriteTest : public StoreTest {};

// Builds a record that has no row yet; it gets one when the holder that contains it is saved.
HSharedPtr child(const char *name, int level) {
    HSharedPtr c(new CTestChild());
    c->setString(QStringLiteral("Name"), QString::fromLatin1(name));
    c->setLongLong(QStringLiteral("Level"), level);
    return c;
}

// Sets each declared member to something other than its default, so a value lost on the way shows
// up after reloading. Saving the result makes one CTestHolder row, four CTestChild rows (one Child
// and three Items) and four link rows.
CTestHolder filledHolder() {
    CTestHolder h;
    h.setString(QStringLiteral("Title"), QStringLiteral("main"));
    h.setLongLong(QStringLiteral("Count"), 3);
    h.setDouble(QStringLiteral("Ratio"), 0.25);
    h.setBool(QStringLiteral("Enabled"), true);
    h.setBool(QStringLiteral("Active"), false);
    // The empty middle element checks that a list keeps its length and positions when it is stored
    // as one text.
    h.setStringList(QStringLiteral("Tags"), {QStringLiteral("a"), QString(), QStringLiteral("c")});
    h.setIntList(QStringLiteral("Nums"), {1, -2, 3});
    h.setDoubleList(QStringLiteral("Vals"), {0.5, 2.0});
    h.setBoolList(QStringLiteral("Flags"), {true, false});
    h.setHIntent(QStringLiteral("Child"), child("nested", 9), true);
    h.setHIntentList(QStringLiteral("Items"), {child("one", 1), child("two", 2), child("three", 3)}, true);
    return h;
}

QStringList itemNames(const CHIntent &h) {
    QStringList names;
    bool ok = false;
    for (const HSharedPtr &e : h.getHIntentList(QStringLiteral("Items"), ok))
        names.append(e->getString(QStringLiteral("Name"), ok));
    // Sorting makes the comparison independent of the order in which the elements were loaded; the
    // expected lists are therefore alphabetical, as in one, three, two.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WriteTest, SavesNestedRowsAndLinksAndReloadsThem) {
    CTestHolder h = filledHolder();
    const int id = h.insert();
    ASSERT_GT(id, 0);
    EXPECT_EQ(rows("CTestHolder"), 1);
    EXPECT_EQ(rows("CTestChild"), 4);
    EXPECT_EQ(rows("CTestHolder_polymorphic"), 4);
    EXPECT_EQ(
        sqlite("SELECT count(*) FROM CTestHolder_polymorphic WHERE child_name='Items' AND child_type='CTestChild';"),
        "3\n");
    // A single bool is stored as TRUE or FALSE, but the elements of a bool list as 1 or 0. List
    // elements are joined by |$|, so a, empty, c becomes a|$||$|c; the single | between columns
    // comes from sqlite3. The record members store only the class name, since the links are in the
    // polymorphic table, and -1 marks a holder without a parent.
    EXPECT_EQ(
        sqlite("SELECT Enabled_h_BOOL, Active_h_BOOL, Tags_h_STRINGLIST, Nums_h_INTLIST, Vals_h_DOUBLELIST, "
               "Flags_h_BOOLLIST, Child_h_HINTENT, Items_h_HINTENTLIST, attachable_id_h_LONGLONG FROM CTestHolder;"),
        "TRUE|FALSE|a|$||$|c|1|$|-2|$|3|0.5|$|2|1|$|0|CTestChild|CTestChild|-1\n");
    // The nested row also points back to its parent by id and class, besides having its link row.
    EXPECT_EQ(
        sqlite(
            "SELECT attachable_id_h_LONGLONG, attachable_type_h_STRING FROM CTestChild WHERE Name_h_STRING='nested';"),
        std::to_string(id) + "|CTestHolder\n");

    CTestHolder back;
    // The id is all this new record needs: update(false) loads the row and its nested records over
    // the defaults, while update(true) further down saves.
    back.setInt(QStringLiteral("h_id"), id);
    EXPECT_EQ(back.update(false), id);
    bool ok = false;
    EXPECT_EQ(back.getString(QStringLiteral("Title"), ok), QStringLiteral("main"));
    EXPECT_EQ(back.getDouble(QStringLiteral("Ratio"), ok), 0.25);
    EXPECT_TRUE(back.getBool(QStringLiteral("Enabled"), ok));
    EXPECT_FALSE(back.getBool(QStringLiteral("Active"), ok));
    EXPECT_EQ(back.getStringList(QStringLiteral("Tags"), ok), h.getStringList(QStringLiteral("Tags"), ok));
    EXPECT_EQ(back.getIntList(QStringLiteral("Nums"), ok), (IntList{1, -2, 3}));
    EXPECT_EQ(back.getDoubleList(QStringLiteral("Vals"), ok), (DoubleList{0.5, 2.0}));
    EXPECT_EQ(back.getBoolList(QStringLiteral("Flags"), ok), (BoolList{true, false}));
    EXPECT_EQ(back.getHIntent(QStringLiteral("Child"), ok)->getString(QStringLiteral("Name"), ok),
              QStringLiteral("nested"));
    EXPECT_EQ(itemNames(back), (QStringList{"one", "three", "two"}));
    EXPECT_EQ(back.getString(QStringLiteral("created_at"), ok), h.getString(QStringLiteral("created_at"), ok));

    // Drop one element and save: its row and link go, the others stay.
    int gone = -1;
    // Just one element is named two, so the element that slides into position i after the removal
    // need not be looked at again.
    for (int i = 0; i < back.getListSize(QStringLiteral("Items")); ++i)
        if (back.getHIntentListItem(QStringLiteral("Items"), i, ok)->getString(QStringLiteral("Name"), ok) == "two") {
            // The id must be read before the element leaves the list, because the check after
            // saving looks for exactly this row.
            gone =
                int(back.getHIntentListItem(QStringLiteral("Items"), i, ok)->getLongLong(QStringLiteral("h_id"), ok));
            back.removeListItem(QStringLiteral("Items"), i);
        }
    ASSERT_GT(gone, 0);
    back.appendToHIntentList(QStringLiteral("Items"), child("four", 4), true);
    EXPECT_EQ(back.update(true), id);
    // The totals cannot show the deletion: 4 rows less the dropped one plus the new one is 4
    // again. Looking up the old id does.
    EXPECT_EQ(sqlite("SELECT count(*) FROM CTestChild WHERE h_id_h_LONGLONG=" + std::to_string(gone) + ";"), "0\n");
    EXPECT_EQ(rows("CTestChild"), 4);
    EXPECT_EQ(rows("CTestHolder_polymorphic"), 4);
    CTestHolder again;
    again.setInt(QStringLiteral("h_id"), id);
    again.update(false);
    EXPECT_EQ(itemNames(again), (QStringList{"four", "one", "three"}));

    EXPECT_TRUE(again.remove());
    // -1 is the id of a record without a row, so a removed record counts as unsaved again.
    EXPECT_EQ(again.getLongLong(QStringLiteral("h_id"), ok), -1);
    // Counts are never negative, so a sum of 0 proves that all three tables are empty.
    EXPECT_EQ(rows("CTestHolder") + rows("CTestChild") + rows("CTestHolder_polymorphic"), 0);
}

TEST_F(WriteTest, HostileValuesAreStoredVerbatim) {
    // Pasted into a statement, the quote would end the string literal and the rest would run as
    // SQL. The value passes through a plain member, a list, a nested record and a lookup
    // condition, and must come back unchanged from each.
    const QString evil = QStringLiteral("x'); DROP TABLE CTestChild;--");
    CTestHolder h = filledHolder();
    h.setString(QStringLiteral("Title"), evil);
    h.setStringList(QStringLiteral("Tags"), {evil, QStringLiteral("'")});
    bool ok = false;
    h.getHIntent(QStringLiteral("Child"), ok)->setString(QStringLiteral("Name"), evil);
    const int id = h.insert();
    ASSERT_GT(id, 0);
    EXPECT_EQ(rows("CTestChild"), 4);
    CTestHolder back;
    back.setInt(QStringLiteral("h_id"), id);
    back.update(false);
    EXPECT_EQ(back.getString(QStringLiteral("Title"), ok), evil);
    EXPECT_EQ(back.getStringList(QStringLiteral("Tags"), ok), (QStringList{evil, QStringLiteral("'")}));
    EXPECT_EQ(back.getHIntent(QStringLiteral("Child"), ok)->getString(QStringLiteral("Name"), ok), evil);
    // Here the value is what the search compares with, not what is stored, so this path needs its
    // own check.
    HSharedPtr found = CHIntent::loadStoredObject(QStringLiteral("CTestHolder"), ok, QStringLiteral("Title"), evil);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getLongLong(QStringLiteral("h_id"), ok), id);
}

TEST_F(WriteTest, LinkRowNamingAnotherTableFailsAndDropsNothing) {
    CTestHolder h = filledHolder();
    const int id = h.insert();
    ASSERT_GT(id, 0);
    // Victim has ids 1 to 5, which covers the ids of the four children. Following the altered link
    // by id alone would therefore hit a real row.
    sqlite("CREATE TABLE Victim (h_id_h_LONGLONG INTEGER); INSERT INTO Victim VALUES (1),(2),(3),(4),(5);");
    sqlite("UPDATE CTestHolder_polymorphic SET child_type='Victim' WHERE child_name='Child';");
    // Loaded after the link was altered, so this record is built from the link row that names the
    // wrong table.
    CTestHolder stale;
    stale.setInt(QStringLiteral("h_id"), id);
    stale.update(false);
    bool ok = false;
    // The member no longer holds the linked record: the delete would follow the link.
    stale.removeMember(QStringLiteral("Child"));
    // The replacement has no row of its own, so the formerly linked record can be found only
    // through the link table.
    stale.setHIntent(QStringLiteral("Child"), child("replacement", 0), true);
    // A refused delete must be complete: the holder, its children and its links keep their counts
    // of 1, 4 and 4, although only one link is wrong.
    capturedStdout([&] { EXPECT_FALSE(stale.remove()); });
    EXPECT_EQ(rows("Victim"), 5);
    EXPECT_EQ(rows("CTestHolder"), 1);
    EXPECT_EQ(rows("CTestChild"), 4);
    EXPECT_EQ(rows("CTestHolder_polymorphic"), 4);
    // Saving would also have to drop the record that Child gave up. It returns 0, the failure
    // value, and the count of 4 shows that the replacement was not left behind either.
    capturedStdout([&] { EXPECT_EQ(stale.update(true), 0); });
    EXPECT_EQ(rows("Victim"), 5);
    EXPECT_EQ(rows("CTestChild"), 4);
    // Deleting a whole class meets the same link and must refuse it too.
    capturedStdout([&] { EXPECT_FALSE(CHIntent::removeAll(QStringLiteral("CTestHolder"))); });
    EXPECT_EQ(rows("Victim"), 5);
    EXPECT_EQ(rows("CTestHolder"), 1);
    (void)ok;
}

// Both nested records are the first row of their own table, so both have id 1. Only child_type
// tells their link rows apart.
TEST_F(WriteTest, SameIdSiblingsOfTwoClassesKeepTheirLinks) {
    CTestPair p;
    bool ok = false;
    p.getHIntent(QStringLiteral("A"), ok)->setString(QStringLiteral("Name"), QStringLiteral("a1"));
    p.getHIntent(QStringLiteral("B"), ok)->setString(QStringLiteral("Value"), QStringLiteral("b1"));
    const int id = p.insert();
    ASSERT_GT(id, 0);
    EXPECT_EQ(sqlite("SELECT child_id, child_type FROM CTestPair_polymorphic ORDER BY child_type;"),
              "1|CTestChild\n1|CTestOther\n");
    // Replace A by a new record: the old A (id 1) goes, B (also id 1) stays linked.
    p.removeMember(QStringLiteral("A"));
    // The new record gets id 2 while the old link (1, CTestChild) goes. Deleting links by child_id
    // 1 alone would also take the one of B, which has to stay as 1|CTestOther.
    p.setHIntent(QStringLiteral("A"), child("a2", 2), true);
    EXPECT_EQ(p.update(true), id);
    EXPECT_EQ(sqlite("SELECT child_id, child_type FROM CTestPair_polymorphic ORDER BY child_type;"),
              "2|CTestChild\n1|CTestOther\n");
    CTestPair back;
    back.setInt(QStringLiteral("h_id"), id);
    back.update(false);
    EXPECT_EQ(back.getHIntent(QStringLiteral("B"), ok)->getString(QStringLiteral("Value"), ok), QStringLiteral("b1"));
    EXPECT_EQ(back.getHIntent(QStringLiteral("A"), ok)->getString(QStringLiteral("Name"), ok), QStringLiteral("a2"));
}

// Each case starts from a valid CTestChild and breaks one rule, so the message printed can be tied
// to that rule.
TEST_F(WriteTest, SaveChecks) {
    struct Case {
        const char *what;
        std::function<void(CHIntent &)> change;
        const char *message;
    };
    const Case cases[] = {
        {"unregistered", [](CHIntent &r) { r.setClassName(QStringLiteral("CNope")); },
         "Save failed : class CNope is not registered with CHIntent\n"},
        {"extra member", [](CHIntent &r) { r.setString(QStringLiteral("Extra"), QString()); },
         "Save failed : Original registered members list:\n"},
        {"swapped member",
         [](CHIntent &r) {
             // One member out and one in leaves the number of members unchanged, so counting them
             // cannot detect this case; the names have to be compared.
             r.removeMember(QStringLiteral("Name"));
             r.setString(QStringLiteral("Other"), QString());
         },
         "Save failed : CTestChild registered member Name type is different from the saving member type\n"},
    };
    for (const Case &c : cases) {
        CTestChild r;
        c.change(r);
        // Starting from -1 means that the 0 checked below must come from insert().
        int id = -1;
        const std::string out = capturedStdout([&] { id = r.insert(); });
        EXPECT_EQ(id, 0) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
    EXPECT_EQ(rows("CTestChild"), 0);

    CTestHolder h;
    // The first element sets the class expected of the whole list, so the CTestLoose after it is
    // reported at index 1, counted from 0.
    h.setHIntentList(QStringLiteral("Items"), {child("ok", 1), HSharedPtr(new CTestLoose())}, true);
    const std::string out = capturedStdout([&] { EXPECT_EQ(h.insert(), 0); });
    EXPECT_NE(out.find("Save failed : HIntent array Items has mismatched objects. Array start with = "),
              std::string::npos);
    EXPECT_NE(out.find(" at index 1\n"), std::string::npos) << out;
}

TEST_F(WriteTest, InsertAndUpdateEntryRules) {
    CTestChild stored;
    const int id = stored.insert();
    ASSERT_GT(id, 0);
    stored.setString(QStringLiteral("Name"), QStringLiteral("renamed"));
    EXPECT_EQ(stored.insert(), id); // stored already: updated
    EXPECT_EQ(sqlite("SELECT Name_h_STRING FROM CTestChild;"), "renamed\n");
    CTestChild fresh;
    // Without an id there is no row to load, so update(false) returns 0; update(true) on the same
    // record inserts it instead.
    EXPECT_EQ(fresh.update(false), 0);
    const int second = fresh.update(true);
    EXPECT_GT(second, id);
    EXPECT_EQ(rows("CTestChild"), 2);
    CTestChild never;
    // Removing a record that was never stored has nothing to delete and counts as success.
    EXPECT_TRUE(never.remove());
}

TEST_F(WriteTest, RemovingANestedRecordAloneDropsItsLink) {
    CTestHolder h = filledHolder();
    ASSERT_GT(h.insert(), 0);
    bool ok = false;
    // This is the record that the holder itself contains, so it received its id when the holder
    // was inserted. Removing it takes one row and one link, from 4 to 3 each, and leaves the list
    // elements alone.
    HSharedPtr c = h.getHIntent(QStringLiteral("Child"), ok);
    EXPECT_TRUE(c->remove());
    EXPECT_EQ(rows("CTestHolder_polymorphic"), 3);
    EXPECT_EQ(rows("CTestChild"), 3);
}

TEST_F(WriteTest, FailingNestedInsertRollsBackTheHolder) {
    // RAISE(ABORT) undoes only the statement that fired the trigger. Rows inserted earlier in the
    // same transaction would stay, so the zero total below requires the save to roll back as a
    // whole.
    sqlite(
        "CREATE TRIGGER refuse BEFORE INSERT ON CTestChild WHEN NEW.Name_h_STRING='bad' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    CTestHolder h = filledHolder();
    // Four valid children come with the holder, so the refused one is a fifth record and not the
    // only nested insert.
    h.appendToHIntentList(QStringLiteral("Items"), child("bad", 0), true);
    capturedStdout([&] { EXPECT_EQ(h.insert(), 0); });
    EXPECT_EQ(rows("CTestHolder") + rows("CTestChild") + rows("CTestHolder_polymorphic"), 0);
}

// A record nested one level down drops the elements it no longer holds one
// by one: an element whose delete fails stays, and the others still go.
TEST_F(WriteTest, NestedUpdateDropsEveryReleasedElementItCan) {
    HSharedPtr proto(new CTestOther());
    // The object stays a CTestOther in C++; only its class name changes, which is enough to give
    // it a table of its own.
    proto->setClassName(QStringLiteral("CTestOuter"));
    CTestHolder defaultInner;
    proto->setHIntentObject(QStringLiteral("Inner"), &defaultInner, true);
    CHIntent::registerClass(QStringLiteral("CTestOuter"), proto);
    // SetUp created the tables before this class was registered, so its table has to be made here.
    ASSERT_TRUE(proto->createTable());
    std::unique_ptr<CHIntent> outer(proto->clone());
    CTestHolder inner;
    inner.setHIntent(QStringLiteral("Child"), child("kept", 0), true);
    inner.setHIntentList(QStringLiteral("Items"), {child("stuck", 1), child("two", 2), child("three", 3)}, true);
    outer->setHIntentObject(QStringLiteral("Inner"), &inner, false);
    const int id = outer->insert();
    ASSERT_GT(id, 0);
    ASSERT_EQ(rows("CTestChild"), 4);
    // Added after the first save, and limited to deletes of the row named stuck, so the other two
    // elements can still go.
    sqlite("CREATE TRIGGER refuse BEFORE DELETE ON CTestChild WHEN OLD.Name_h_STRING='stuck' BEGIN "
           "SELECT RAISE(ABORT, 'no'); END;");

    bool ok = false;
    HSharedPtr held = outer->getHIntent(QStringLiteral("Inner"), ok);
    ASSERT_TRUE(held);
    // The outer record shares this inner one, so emptying its list here is what the next outer
    // update saves.
    held->setHIntentList(QStringLiteral("Items"), HIntentList(), false);
    // The update still returns the id although one delete is refused. Of kept, stuck, two and
    // three, the last two go; stuck keeps its link as well, so it is not orphaned.
    capturedStdout([&] { EXPECT_EQ(outer->update(true), id); });
    EXPECT_EQ(sqlite("SELECT Name_h_STRING FROM CTestChild ORDER BY Name_h_STRING;"), "kept\nstuck\n");
    EXPECT_EQ(sqlite("SELECT count(*) FROM CTestHolder_polymorphic WHERE child_name='Items';"), "1\n");
}

TEST_F(WriteTest, MembersDifferingOnlyByUnderscoresKeepTheirValues) {
    HSharedPtr proto(new CTestOther());
    proto->setClassName(QStringLiteral("CTestUnder"));
    // Dropping underscores would turn a_b and ab into the same name, and one value would overwrite
    // the other. The columns must stay a_b_h_STRING and ab_h_STRING.
    proto->setString(QStringLiteral("a_b"), QString());
    proto->setString(QStringLiteral("ab"), QString());
    ASSERT_TRUE(CHIntent::registerClass(QStringLiteral("CTestUnder"), proto));
    ASSERT_TRUE(proto->createTable());
    std::unique_ptr<CHIntent> r(proto->clone());
    r->setString(QStringLiteral("a_b"), QStringLiteral("first"));
    r->setString(QStringLiteral("ab"), QStringLiteral("second"));
    ASSERT_GT(r->insert(), 0);
    EXPECT_EQ(sqlite("SELECT a_b_h_STRING, ab_h_STRING FROM CTestUnder;"), "first|second\n");
}

// A stored record moved from one member to another within one update keeps
// its row: only its link row under the member that gave it up goes.
TEST_F(WriteTest, RecordMovedBetweenMembersKeepsItsRow) {
    struct Case {
        const char *what;
        bool intoChild; // from Items into Child, or from Child into Items
    };
    for (const Case &k : {Case{"list element becomes the child", true}, Case{"child joins the list", false}}) {
        SCOPED_TRACE(k.what);
        // Both cases run in one test on one database, so the second has to clear the rows of the
        // first for the totals to hold.
        sqlite("DELETE FROM CTestHolder; DELETE FROM CTestChild; DELETE FROM CTestHolder_polymorphic;");
        CTestHolder stored = filledHolder();
        const int id = stored.insert();
        ASSERT_GT(id, 0);
        CTestHolder h;
        h.setInt(QStringLiteral("h_id"), id);
        ASSERT_EQ(h.update(false), id);
        bool ok = false;
        if (k.intoChild) {
            for (int i = 0; i < h.getListSize(QStringLiteral("Items")); ++i) {
                HSharedPtr e = h.getHIntentListItem(QStringLiteral("Items"), i, ok);
                if (e->getString(QStringLiteral("Name"), ok) == QLatin1String("two")) {
                    // The shared pointer e keeps the record alive while it leaves the list. Child
                    // gives up nested at the same time, so that row is deleted and one, three and
                    // two remain.
                    h.setHIntent(QStringLiteral("Child"), e, false);
                    h.removeListItem(QStringLiteral("Items"), i);
                    break;
                }
            }
        } else {
            // The append must come first: once Child is replaced, getHIntent would return the
            // fresh record instead of nested. Nothing is released here, so 4 rows plus the new one
            // make 5.
            h.appendToHIntentList(QStringLiteral("Items"), h.getHIntent(QStringLiteral("Child"), ok), false);
            h.setHIntent(QStringLiteral("Child"), child("fresh", 5), true);
        }
        EXPECT_EQ(h.update(true), id);

        CTestHolder back;
        back.setInt(QStringLiteral("h_id"), id);
        ASSERT_EQ(back.update(false), id);
        const QString childName = back.getHIntent(QStringLiteral("Child"), ok)->getString(QStringLiteral("Name"), ok);
        if (k.intoChild) {
            EXPECT_EQ(childName, QStringLiteral("two"));
            EXPECT_EQ(itemNames(back), (QStringList{"one", "three"}));
            EXPECT_EQ(sqlite("SELECT Name_h_STRING FROM CTestChild ORDER BY Name_h_STRING;"), "one\nthree\ntwo\n");
        } else {
            EXPECT_EQ(childName, QStringLiteral("fresh"));
            EXPECT_EQ(itemNames(back), (QStringList{"nested", "one", "three", "two"}));
            EXPECT_EQ(rows("CTestChild"), 5);
        }
        // Every child row must have exactly one link: 3 and 3 in the first case, 5 and 5 in the
        // second. A link left under the old member would make the counts differ.
        EXPECT_EQ(rows("CTestHolder_polymorphic"), rows("CTestChild"));
    }
}

} // namespace
