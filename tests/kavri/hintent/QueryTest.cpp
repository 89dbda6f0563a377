// The general query across classes.
#include "StoreFixture.h"

namespace {

// Each test starts from one stored CTestHolder titled t1, with a nested Child and two Items, and
// one stored CTestOther whose Value is t1 as well. The equal texts are what lets a condition join
// the two classes.
class QueryTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        CTestHolder h;
        h.setString(QStringLiteral("Title"), QStringLiteral("t1"));
        bool ok = false;
        // getHIntent hands out the nested record itself, so a Name set through the returned
        // pointer is part of what h.insert() writes below.
        h.getHIntent(QStringLiteral("Child"), ok)->setString(QStringLiteral("Name"), QStringLiteral("inner"));
        HSharedPtr a(new CTestChild());
        a->setString(QStringLiteral("Name"), QStringLiteral("a"));
        HSharedPtr b(new CTestChild());
        b->setString(QStringLiteral("Name"), QStringLiteral("b"));
        h.setHIntentList(QStringLiteral("Items"), {a, b}, true);
        holderId = h.insert();
        ASSERT_GT(holderId, 0);
        CTestOther o;
        o.setString(QStringLiteral("Value"), QStringLiteral("t1"));
        ASSERT_GT(o.insert(), 0);
    }
    int holderId = 0;
};

TEST_F(QueryTest, SelectsMembersWithNestedRecords) {
    // The word in parentheses names the member in the result: Child is read back as Inner.
    QStringList items{QStringLiteral("CTestHolder.Title"), QStringLiteral("CTestHolder.Child(Inner)"),
                      QStringLiteral("CTestHolder.Items")};
    bool ok = false;
    HIntentList l = CHIntent::query(items, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(l.size(), 1);
    const HSharedPtr &r = l.first();
    // Results are plain CHIntent records that carry what was asked for, so h_id is absent here
    // because the items don't list it.
    EXPECT_EQ(r->getClassName(), QStringLiteral("CHIntent"));
    EXPECT_EQ(r->getString(QStringLiteral("Title"), ok), QStringLiteral("t1"));
    EXPECT_FALSE(r->hasMember(QStringLiteral("h_id")));
    HSharedPtr inner = r->getHIntent(QStringLiteral("Inner"), ok);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->getString(QStringLiteral("Name"), ok), QStringLiteral("inner"));
    EXPECT_EQ(r->getListSize(QStringLiteral("Items")), 2);
}

TEST_F(QueryTest, ConditionAddsFurtherClassesAndBindsLiterals) {
    QStringList items{QStringLiteral("CTestHolder.h_id"), QStringLiteral("CTestHolder.Title")};
    bool ok = false;
    // CTestOther appears in the condition and not in the items, so the query has to bring in its
    // table by itself. One pair matches, t1 with t1.
    HIntentList l = CHIntent::query(items, ok, QStringLiteral("CTestOther.Value = CTestHolder.Title"));
    ASSERT_TRUE(ok);
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l.first()->getLongLong(QStringLiteral("h_id"), ok), holderId);
    // Braces mark a literal. Pasted in as SQL, this text would make the condition true for the
    // stored row; taken as a value it equals no title, so the query succeeds with no rows.
    l = CHIntent::query(items, ok, QStringLiteral("CTestHolder.Title = {x' OR '1'='1}"));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(l.isEmpty());
}

TEST_F(QueryTest, ClassWideItemsExpandInPlace) {
    QStringList items{QStringLiteral("CTestOther.*")};
    bool ok = false;
    QString groupBy;
    // The query rewrites the caller's list: the single entry CTestOther.* is replaced by six, one
    // for each member, and these include h_id.
    HIntentList l = CHIntent::query(items, ok, QString(), groupBy, false, 0, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(items.size(), 6);
    EXPECT_TRUE(items.contains(QStringLiteral("CTestOther.Value")));
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l.first()->getString(QStringLiteral("Value"), ok), QStringLiteral("t1"));
    EXPECT_TRUE(l.first()->hasMember(QStringLiteral("h_id")));
}

TEST_F(QueryTest, RefusesWhatCannotBeResolved) {
    for (const char *bad :
         {"Title", "CTestHolder.NoSuch", "NoSuchClass.x", "CTestHolder.Title(a-b)", "CTestHolder.Title(x;DROP)"}) {
        QStringList items{QString::fromLatin1(bad)};
        // ok starts as true so that the check below proves the refusal itself wrote false.
        bool ok = true;
        capturedStdout([&] { EXPECT_TRUE(CHIntent::query(items, ok).isEmpty()); });
        EXPECT_FALSE(ok) << bad;
    }
    QStringList items{QStringLiteral("CTestHolder.Title")};
    bool ok = true;
    capturedStdout([&] { CHIntent::query(items, ok, QStringLiteral("bad condition")); });
    EXPECT_FALSE(ok);
    QString groupBy = QStringLiteral("CTestHolder.Nope");
    capturedStdout([&] { CHIntent::query(items, ok, QString(), groupBy); });
    EXPECT_FALSE(ok);
    groupBy = QStringLiteral("CTestHolder.Title");
    // groupBy is rewritten too: CTestHolder.Title comes back as the column name
    // CTestHolder.Title_h_STRING. A caller that needs the member name later must keep its own
    // copy.
    CHIntent::query(items, ok, QString(), groupBy, true);
    EXPECT_TRUE(ok);
    EXPECT_EQ(groupBy, QStringLiteral("CTestHolder.Title_h_STRING"));
}

} // namespace
