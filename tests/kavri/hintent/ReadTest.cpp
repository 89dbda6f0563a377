// Finding, loading, counting and deleting records by selection.
#include "StoreFixture.h"

namespace {

// The first test compares statement text built from a prototype, and the others run the load,
// count and delete calls against stored rows.
class ReadTest : public StoreTest {
protected:
    // Stores one CTestChild and returns what insert() gives, which is above 0 on success. Records
    // added in sequence get rising ids, and the checks on default order rely on that.
    int addChild(const char *name, int level) {
        CTestChild c;
        c.setString(QStringLiteral("Name"), QString::fromUtf8(name));
        c.setLongLong(QStringLiteral("Level"), level);
        return c.insert();
    }
    // The prototype supplies the class name and the member types from which the builders derive
    // table and column names, so the text tests need no stored rows.
    HSharedPtr proto(const char *cls = "CTestChild") { return CHIntent::getPrototype(QString::fromLatin1(cls)); }
};

TEST_F(ReadTest, SelectionTexts) {
    // An empty order member and an unknown one both fall back to h_id, so the order is defined in
    // either case. The flag picks ASC for true and DESC for false.
    EXPECT_EQ(CHIntent::buildOrderByClause(proto(), QString(), false),
              QStringLiteral(" ORDER BY h_id_h_LONGLONG DESC"));
    EXPECT_EQ(CHIntent::buildOrderByClause(proto(), QStringLiteral("nope"), true),
              QStringLiteral(" ORDER BY h_id_h_LONGLONG ASC"));
    // With an offset of 0 the limit holds the count alone, LIMIT 1; the next case passes 10 and 5
    // and gets LIMIT 10 , 5. Spaces are part of the expected text.
    EXPECT_EQ(
        CHIntent::buildFindByMemberSql(proto(), QStringLiteral("Name"), QStringLiteral("Auto"), 0, 1,
                                       QStringLiteral("h_id"), true, false)
            .render(),
        QStringLiteral("SELECT h_id_h_LONGLONG FROM CTestChild WHERE Name_h_STRING='Auto' ORDER BY h_id_h_LONGLONG "
                       "ASC LIMIT 1 "));
    // The last flag adds the two attachable columns to the selection. render() shows the value as
    // an SQL literal, so the quote in it's is doubled.
    EXPECT_EQ(CHIntent::buildFindByMemberSql(proto(), QStringLiteral("Name"), QStringLiteral("it's"), 10, 5,
                                             QStringLiteral("Level"), false, true)
                  .render(),
              QStringLiteral("SELECT h_id_h_LONGLONG,attachable_type_h_STRING,attachable_id_h_LONGLONG FROM CTestChild "
                             "WHERE Name_h_STRING='it''s' ORDER BY Level_h_LONGLONG DESC LIMIT 10 , 5"));
    // An unknown member yields an empty text and not a statement without its WHERE, which would
    // match every row.
    EXPECT_TRUE(
        CHIntent::buildFindByMemberSql(proto(), QStringLiteral("X"), QStringLiteral("v"), 0, 1, QString(), true, false)
            .isEmpty());
    // Pairs that can't be used are dropped: X is no member and Level comes with a null value, so
    // of three pairs the Name condition alone remains.
    const CSqlText two = CHIntent::buildFindByMembersSql(
        proto(), {QStringLiteral("Name"), QStringLiteral("X"), QStringLiteral("Level")},
        {QStringLiteral("1"), QStringLiteral("2"), QString()}, 0, 1, QString(), true, false);
    EXPECT_EQ(two.render(), QStringLiteral("SELECT h_id_h_LONGLONG FROM CTestChild WHERE  Name_h_STRING='1'  ORDER BY "
                                           "h_id_h_LONGLONG ASC LIMIT 1 "));
    // One name against no values: lists of different length give an empty text.
    EXPECT_TRUE(
        CHIntent::buildFindByMembersSql(proto(), {QStringLiteral("Name")}, {}, 0, 1, QString(), true, false).isEmpty());
    // When the last pair is dropped as well, the result is empty, so a selection never widens to
    // the whole table.
    EXPECT_TRUE(CHIntent::buildFindByMembersSql(proto(), {QStringLiteral("X")}, {QStringLiteral("1")}, 0, 1, QString(),
                                                true, false)
                    .isEmpty());
    // Level becomes its column name and {2} a quoted literal. The comparison is still numeric,
    // because SQLite converts the text for a column with INTEGER affinity.
    EXPECT_EQ(
        CHIntent::buildFindByConditionSql(proto(), QStringLiteral("Level > {2}"), 0, 3, QString(), true).render(),
        QStringLiteral("SELECT h_id_h_LONGLONG FROM CTestChild WHERE Level_h_LONGLONG > '2' ORDER BY h_id_h_LONGLONG "
                       "ASC LIMIT 3 "));
}

TEST_F(ReadTest, LoadsFindAndCount) {
    EXPECT_EQ(CHIntent::count(QStringLiteral("CTestChild")), 0);
    // An unknown class counts as -1, which keeps it apart from an empty table's 0.
    EXPECT_EQ(CHIntent::count(QStringLiteral("CNope")), -1);
    // Levels 1 to 20 give ten records named odd and ten named even. The one added after them, with
    // level 99, has the highest id.
    for (int i = 1; i <= 20; ++i)
        ASSERT_GT(addChild(i % 2 ? "odd" : "even", i), 0);
    addChild("it's", 99);
    EXPECT_EQ(CHIntent::count(QStringLiteral("CTestChild")), 21);
    bool ok = false;
    HSharedPtr r =
        CHIntent::loadStoredObject(QStringLiteral("CTestChild"), ok, QStringLiteral("Name"), QStringLiteral("it's"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r->getLongLong(QStringLiteral("Level"), ok), 99);
    // The cast succeeds because loading creates the registered class and not a plain CHIntent.
    EXPECT_TRUE(dynamic_cast<CTestChild *>(r.data()));
    // No match gives a null pointer with ok true, while the unknown member below gives null with
    // ok false. Callers need ok to tell the two apart.
    r = CHIntent::loadStoredObject(QStringLiteral("CTestChild"), ok, QStringLiteral("Name"), QStringLiteral("none"));
    EXPECT_FALSE(r);
    EXPECT_TRUE(ok);
    r = CHIntent::loadStoredObject(QStringLiteral("CTestChild"), ok, QStringLiteral("Absent"), QStringLiteral("x"));
    EXPECT_FALSE(r);
    EXPECT_FALSE(ok);
    // Both members must match: ten records are named even, and Level 4 singles out one.
    r = CHIntent::loadStoredObjectByMembers(QStringLiteral("CTestChild"), ok,
                                            {QStringLiteral("Name"), QStringLiteral("Level")},
                                            {QStringLiteral("even"), QStringLiteral("4")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getLongLong(QStringLiteral("Level"), ok), 4);
    // Levels 20 and 99 both satisfy this; the record with the lower id is returned.
    r = CHIntent::loadStoredObjectWhere(QStringLiteral("CTestChild"), ok, QStringLiteral("Level >= {20}"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getLongLong(QStringLiteral("Level"), ok), 20);

    // Descending from the highest odd level, three records are 19, 17 and 15.
    HIntentList l = CHIntent::loadStoredObjects(QStringLiteral("CTestChild"), ok, QStringLiteral("Name"),
                                                QStringLiteral("odd"), 0, 3, QStringLiteral("Level"), false);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l.at(0)->getLongLong(QStringLiteral("Level"), ok), 19);
    EXPECT_EQ(l.at(2)->getLongLong(QStringLiteral("Level"), ok), 15);
    // Skips ten records and takes five in id order, so the first has level 11.
    l = CHIntent::loadAllStoredObjects(QStringLiteral("CTestChild"), ok, 10, 5);
    ASSERT_EQ(l.size(), 5);
    EXPECT_EQ(l.at(0)->getLongLong(QStringLiteral("Level"), ok), 11);
    l = CHIntent::loadAllStoredObjects(QStringLiteral("CTestChild"), ok);
    EXPECT_EQ(l.size(), 21);
    l = CHIntent::loadStoredObjectsByMembers(QStringLiteral("CTestChild"), ok, {QStringLiteral("Name")},
                                             {QStringLiteral("even")});
    EXPECT_EQ(l.size(), 10);
    // Levels 1 and 2 match the first half and the apostrophe name the second, which makes three.
    l = CHIntent::loadStoredObjectsWhere(QStringLiteral("CTestChild"), ok,
                                         QStringLiteral("Level < {3} or Name = {it's}"));
    EXPECT_EQ(l.size(), 3);
    r = CHIntent::loadFirst(QStringLiteral("CTestChild"), ok);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getLongLong(QStringLiteral("Level"), ok), 1);

    EXPECT_TRUE(CHIntent::exists(QStringLiteral("CTestChild"), ok, QStringLiteral("Name"), QStringLiteral("odd")));
    // The quotes and the OR stay part of the value, so no name equals it and ok remains true.
    EXPECT_FALSE(
        CHIntent::exists(QStringLiteral("CTestChild"), ok, QStringLiteral("Name"), QStringLiteral("x' OR '1'='1")));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(
        CHIntent::existsByMembers(QStringLiteral("CTestChild"), ok, {QStringLiteral("Level")}, {QStringLiteral("7")}));
    // With no usable member left there is no condition to test. The answer is false with ok false,
    // not true for a table that has rows.
    EXPECT_FALSE(
        CHIntent::existsByMembers(QStringLiteral("CTestChild"), ok, {QStringLiteral("X")}, {QStringLiteral("7")}));
    EXPECT_FALSE(ok);
}

TEST_F(ReadTest, LoadsNestedListsAndDeletesBySelection) {
    CTestHolder h;
    HIntentList items;
    for (int i = 0; i < 3; ++i) {
        HSharedPtr c(new CTestChild());
        c->setLongLong(QStringLiteral("Level"), 100 + i);
        items.append(c);
    }
    h.setHIntentList(QStringLiteral("Items"), items, true);
    h.setString(QStringLiteral("Title"), QStringLiteral("held"));
    ASSERT_GT(h.insert(), 0);
    bool ok = false;
    HSharedPtr r =
        CHIntent::loadStoredObject(QStringLiteral("CTestHolder"), ok, QStringLiteral("Title"), QStringLiteral("held"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->getListSize(QStringLiteral("Items")), 3);
    // An id above 0 on each item shows that the entries were stored as rows of their own and read
    // back with them.
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(r->getHIntentListItem(QStringLiteral("Items"), i, ok)->getLongLong(QStringLiteral("h_id"), ok), 0);

    addChild("loose", 1);
    // Deleting reports false when the selection matches nothing.
    EXPECT_FALSE(CHIntent::removeWhere(QStringLiteral("CTestChild"), QStringLiteral("Name"), QStringLiteral("nobody")));
    // Deleting nested records by selection also drops their holder's links.
    EXPECT_TRUE(CHIntent::removeWhere(QStringLiteral("CTestChild"), QStringLiteral("Level"), QStringLiteral("101")));
    // The holder had four links, one for Child and three for Items. Removing the item with level
    // 101 takes one of them away.
    EXPECT_EQ(rows("CTestHolder_polymorphic"), 3);
    EXPECT_TRUE(
        CHIntent::removeMatching(QStringLiteral("CTestChild"), {QStringLiteral("Name")}, {QStringLiteral("loose")}));
    // Five children were stored: Child, three Items and the loose one. Two are gone by now.
    EXPECT_EQ(rows("CTestChild"), 3);
    EXPECT_TRUE(CHIntent::removeAll(QStringLiteral("CTestChild")));
    EXPECT_EQ(rows("CTestChild"), 0);
    EXPECT_EQ(rows("CTestHolder_polymorphic"), 3); // holders' links to removed records stay
    // Removing the holders clears their link table too, which the single sum checks for both
    // tables.
    EXPECT_TRUE(CHIntent::removeAll(QStringLiteral("CTestHolder")));
    EXPECT_EQ(rows("CTestHolder") + rows("CTestHolder_polymorphic"), 0);
    EXPECT_FALSE(CHIntent::removeAll(QStringLiteral("CNope")));
}

} // namespace
