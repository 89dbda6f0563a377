// Records: typed members, absent values, copies, nested records, lists and
// the class registry.
#include "StoreFixture.h"

namespace {

// Member name that the nested record and record list tests write and read back.
const QString kName = QStringLiteral("m");

// Each typed getter has its own absent value, such as -3276890 for a long long and -65335.0 for a
// double. These are ordinary values of their types, so callers must go by ok.
TEST(RecordTest, GettersOnEmptyOrMissingNamesGiveAbsentValues) {
    CHIntent r(QStringLiteral("X"));
    bool ok = true;
    EXPECT_EQ(r.getLongLong(QString(), ok), -3276890);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.getDouble(QStringLiteral("none"), ok), -65335.0);
    EXPECT_FALSE(ok);
    // ok is set back to true before the next getter, or a false left by the last one would hide a
    // getter that doesn't write it.
    ok = true;
    EXPECT_FALSE(r.getBool(QString(), ok));
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(r.getString(QString(), ok).isEmpty());
    EXPECT_FALSE(ok);
    // Setters refuse the empty name and create no member for it.
    EXPECT_FALSE(r.setString(QString(), QStringLiteral("x")));
    EXPECT_FALSE(r.setLongLong(QString(), 1));
    EXPECT_FALSE(r.hasMember(QString()));
}

TEST(RecordTest, ConversionsFollowVariantRules) {
    CHIntent r;
    bool ok = false;
    r.setLongLong(QStringLiteral("n"), 42);
    EXPECT_EQ(r.getString(QStringLiteral("n"), ok), QStringLiteral("42"));
    EXPECT_TRUE(ok);
    r.setString(QStringLiteral("s"), QStringLiteral("abc"));
    // ok says that the member exists and its type can be converted, not that the text was a
    // number: abc reads as 0 with ok true.
    EXPECT_EQ(r.getLongLong(QStringLiteral("s"), ok), 0);
    EXPECT_TRUE(ok);
    r.setStringList(QStringLiteral("l"), {QStringLiteral("a")});
    // A list doesn't convert to a number, nor a string to a list below. Both reads give the absent
    // result with ok false.
    EXPECT_EQ(r.getLongLong(QStringLiteral("l"), ok), -3276890);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.getStringList(QStringLiteral("s"), ok).isEmpty());
    EXPECT_FALSE(ok);
    // A setter doesn't turn a string member into a bool; it is refused and the old value stays.
    EXPECT_FALSE(r.setBool(QStringLiteral("s"), true));
    EXPECT_EQ(r.getString(QStringLiteral("s"), ok), QStringLiteral("abc"));
}

TEST(RecordTest, NumericSettersCrossBetweenLongLongAndDouble) {
    CHIntent r;
    bool ok = false;
    r.setDouble(QStringLiteral("d"), 1.5);
    // Between long long and double the setter succeeds, but the member keeps its type: 7 is stored
    // as 7.0 in a Double.
    EXPECT_TRUE(r.setLongLong(QStringLiteral("d"), 7));
    EXPECT_EQ(r.getMemberType(QStringLiteral("d")), int(QMetaType::Double));
    EXPECT_EQ(r.getDouble(QStringLiteral("d"), ok), 7.0);
    r.setLongLong(QStringLiteral("n"), 1);
    // The fraction is cut off toward zero, so 2.9 becomes 2 and -2.9 becomes -2, not -3.
    EXPECT_TRUE(r.setDouble(QStringLiteral("n"), 2.9));
    EXPECT_EQ(r.getLongLong(QStringLiteral("n"), ok), 2);
    r.setDouble(QStringLiteral("n"), -2.9);
    EXPECT_EQ(r.getLongLong(QStringLiteral("n"), ok), -2);
    r.setLongLong(QStringLiteral("big"), (qlonglong(1) << 32) + 5);
    CTestChild c;
    c.setLongLong(QStringLiteral("Level"), (qlonglong(1) << 32) + 5);
    // getInt keeps the low 32 bits: 2^32 + 5 comes back as 5 with no sign of the loss. Large
    // values need getLongLong.
    EXPECT_EQ(c.getInt(QStringLiteral("Level"), ok), 5);
}

TEST(RecordTest, StandardMembersAndTypeChanges) {
    CHIntent r;
    // h_id is set before the standard members are added to show that a member already present
    // keeps its type and value, while the absent ones are filled in.
    r.setString(QStringLiteral("h_id"), QStringLiteral("text"));
    r.addStandardMembers();
    bool ok = false;
    EXPECT_EQ(r.getString(QStringLiteral("h_id"), ok), QStringLiteral("text"));
    EXPECT_EQ(r.getLongLong(QStringLiteral("attachable_id"), ok), -1);
    EXPECT_TRUE(r.hasMember(QStringLiteral("update_at")));

    r.setString(QStringLiteral("s"), QStringLiteral("12"));
    EXPECT_TRUE(r.changeMemberType(QStringLiteral("s"), QMetaType::LongLong));
    EXPECT_EQ(r.getMemberType(QStringLiteral("s")), int(QMetaType::LongLong));
    EXPECT_EQ(r.getLongLong(QStringLiteral("s"), ok), 12);
    // A conversion that isn't possible returns false and leaves the member's type as it was.
    EXPECT_FALSE(r.changeMemberType(QStringLiteral("s"), CHIntent::typeIntList()));
    EXPECT_EQ(r.getMemberType(QStringLiteral("s")), int(QMetaType::LongLong));

    r.setStringList(QStringLiteral("l"), {});
    // A list member can't be unique, nor can an absent one. Marking the same member twice is
    // refused the second time.
    EXPECT_FALSE(r.addUniqueMember(QStringLiteral("l")));
    EXPECT_FALSE(r.addUniqueMember(QStringLiteral("absent")));
    EXPECT_TRUE(r.addUniqueMember(QStringLiteral("s")));
    EXPECT_FALSE(r.addUniqueMember(QStringLiteral("s")));
}

TEST(RecordTest, AssignTakesClassNameAndClearKeepsPersistence) {
    CTestChild c;
    CHIntent other(QStringLiteral("Other"));
    other.setString(QStringLiteral("x"), QStringLiteral("y"));
    // assign replaces the class name and the whole member set, so Level is gone although the C++
    // object is still a CTestChild.
    c.assign(other);
    EXPECT_EQ(c.getClassName(), QStringLiteral("Other"));
    EXPECT_FALSE(c.hasMember(QStringLiteral("Level")));
    CTestChild d;
    // clear() empties the members but leaves the persistence setting alone.
    d.clear();
    EXPECT_TRUE(d.isPersistent());
    EXPECT_TRUE(d.getMemberNames().isEmpty());
}

TEST(RecordTest, NestedRecordsAreOwnedCopies) {
    registerTestClasses();
    CHIntent holder(QStringLiteral("H"));
    HSharedPtr given(new CTestChild());
    given->setLongLong(QStringLiteral("h_id"), 5);
    // The holder stores a copy. The copy's h_id goes back to -1, so it doesn't claim row 5, which
    // still belongs to the given record.
    ASSERT_TRUE(holder.setHIntent(kName, given, true));
    bool ok = false;
    HSharedPtr stored = holder.getHIntent(kName, ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(stored.data(), given.data());
    EXPECT_EQ(stored->getLongLong(QStringLiteral("h_id"), ok), -1);
    EXPECT_EQ(given->getLongLong(QStringLiteral("h_id"), ok), 5);
    EXPECT_EQ(stored->getParent(), &holder);
    // Changes to the given record don't reach the copy, but changes through the pointer from
    // getHIntent do, as that points at the stored record.
    given->setString(QStringLiteral("Name"), QStringLiteral("changed"));
    EXPECT_TRUE(holder.getHIntent(kName, ok)->getString(QStringLiteral("Name"), ok).isEmpty());
    stored->setString(QStringLiteral("Name"), QStringLiteral("inside"));
    EXPECT_EQ(holder.getHIntent(kName, ok)->getString(QStringLiteral("Name"), ok), QStringLiteral("inside"));

    CHIntent plain(QStringLiteral("P"));
    plain.setLongLong(QStringLiteral("h_id"), 5);
    // Under the same flag, this plain CHIntent keeps its h_id of 5, unlike the CTestChild above.
    holder.setHIntentObject(QStringLiteral("p"), &plain, true);
    EXPECT_EQ(holder.getHIntent(QStringLiteral("p"), ok)->getLongLong(QStringLiteral("h_id"), ok), 5);

    holder.setString(QStringLiteral("s"), QStringLiteral("x"));
    // A string member isn't replaced by a record, and a null record is refused even under a new
    // name.
    EXPECT_FALSE(holder.setHIntent(QStringLiteral("s"), given, true));
    EXPECT_FALSE(holder.setHIntent(QStringLiteral("n"), HSharedPtr(), true));
}

TEST(RecordTest, RecordListsDropNullsAndCopiesPointAtTheirHolder) {
    CHIntent holder(QStringLiteral("H"));
    HIntentList l{HSharedPtr(new CHIntent(QStringLiteral("a"))), HSharedPtr(),
                  HSharedPtr(new CHIntent(QStringLiteral("b")))};
    // The null entry is dropped, so three entries given become two stored. Positions after a null
    // therefore shift.
    ASSERT_TRUE(holder.setHIntentList(kName, l, false));
    EXPECT_EQ(holder.getListSize(kName), 2);
    // Copying a holder must clone its entries and point their parent at the new holder. Shared
    // entries would name the old one, which may be destroyed first.
    CHIntent copy(holder);
    bool ok = false;
    const HIntentList copied = copy.getHIntentList(kName, ok);
    ASSERT_EQ(copied.size(), 2);
    for (const HSharedPtr &e : copied)
        EXPECT_EQ(e->getParent(), &copy);
    EXPECT_NE(copied.first().data(), holder.getHIntentListItem(kName, 0, ok).data());
    // Appending needs an existing list member; it fails on an absent name and doesn't create one.
    EXPECT_FALSE(holder.appendToHIntentList(QStringLiteral("absent"), l.first(), false));
    EXPECT_FALSE(holder.appendToIntList(QStringLiteral("absent"), 1));
    EXPECT_FALSE(holder.hasMember(QStringLiteral("absent")));
}

TEST(RecordTest, ListAccessorsAndItemBounds) {
    CHIntent r;
    bool ok = true;
    r.setIntList(QStringLiteral("i"), {});
    EXPECT_EQ(r.getListSize(QStringLiteral("i")), 0);
    r.setString(QStringLiteral("s"), QStringLiteral("x"));
    // -1 stands for a member that is no list, while an empty list has size 0.
    EXPECT_EQ(r.getListSize(QStringLiteral("s")), -1);
    r.appendToIntList(QStringLiteral("i"), 3);
    // The list holds one item, so 0 is the valid index; -1 and 1 both give -32768, which is not
    // the absent value of getLongLong.
    EXPECT_EQ(r.getIntListItem(QStringLiteral("i"), -1, ok), -32768);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.getIntListItem(QStringLiteral("i"), 1, ok), -32768);
    EXPECT_EQ(r.getIntListItem(QStringLiteral("i"), 0, ok), 3);
    EXPECT_TRUE(ok);
    r.setDoubleList(QStringLiteral("d"), {1.0});
    EXPECT_EQ(r.getDoubleListItem(QStringLiteral("d"), 4, ok), -65335.0);
    r.setBoolList(QStringLiteral("b"), {true, false});
    // The outer parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(r.getBoolList(QStringLiteral("b"), ok), (BoolList{true, false}));
    EXPECT_TRUE(ok);
    // Later items move down: removing index 0 from true, false leaves false at index 0.
    EXPECT_TRUE(r.removeListItem(QStringLiteral("b"), 0));
    EXPECT_EQ(r.getBoolList(QStringLiteral("b"), ok), (BoolList{false}));
    EXPECT_FALSE(r.removeListItem(QStringLiteral("b"), 5));
    EXPECT_FALSE(r.removeListItem(QStringLiteral("s"), 0));
}

TEST(RecordTest, ConvertToListAndPaths) {
    CHIntent r(QStringLiteral("R"));
    bool ok = false;
    r.setLongLong(QStringLiteral("n"), 7);
    // The value becomes the first item of a new list, 7 turning into {7}. A member that is already
    // a list is refused, so lists don't get nested.
    EXPECT_TRUE(r.convertToList(QStringLiteral("n")));
    EXPECT_EQ(r.getIntList(QStringLiteral("n"), ok), (IntList{7}));
    EXPECT_FALSE(r.convertToList(QStringLiteral("n")));
    CHIntent a(QStringLiteral("A"));
    a.setString(QStringLiteral("x"), QStringLiteral("1"));
    r.setHIntentObject(QStringLiteral("A"), &a, false);
    // Each name leads one record deeper. If a step is missing the result is null, not the last
    // record reached, and an empty path gives null as well.
    EXPECT_TRUE(r.getHIntentByPath({QStringLiteral("A"), QStringLiteral("B")}).isNull());
    EXPECT_TRUE(r.getHIntentByPath({}).isNull());
    EXPECT_FALSE(r.getHIntentByPath({QStringLiteral("A")}).isNull());
    EXPECT_TRUE(r.convertToList(QStringLiteral("A")));
    EXPECT_EQ(r.getListSize(QStringLiteral("A")), 1);
}

TEST(RecordTest, RegistryKeepsFirstPrototypeAndRefusesNonIdentifiers) {
    registerTestClasses();
    HSharedPtr first = CHIntent::getPrototype(QStringLiteral("CTestChild"));
    // A taken name is refused and the first prototype stays in place, so pointers handed out
    // earlier still refer to the one in use.
    EXPECT_FALSE(CHIntent::registerClass(QStringLiteral("CTestChild"), HSharedPtr(new CTestChild())));
    EXPECT_EQ(CHIntent::getPrototype(QStringLiteral("CTestChild")).data(), first.data());
    // The flag decides what an unknown class gives: null for false, a plain CHIntent bearing the
    // name for true. The caller owns the raw pointer, hence the unique_ptr.
    EXPECT_EQ(CHIntent::createInstance(QStringLiteral("NoSuch"), false), nullptr);
    std::unique_ptr<CHIntent> g(CHIntent::createInstance(QStringLiteral("NoSuch"), true));
    EXPECT_EQ(g->getClassName(), QStringLiteral("NoSuch"));
    std::unique_ptr<CHIntent> c(CHIntent::createInstance(QStringLiteral("CTestChild"), false));
    EXPECT_TRUE(dynamic_cast<CTestChild *>(c.get()));
    // Class names become table names, so a space, a semicolon, a leading digit, a path or an empty
    // text is refused.
    for (const char *bad : {"a b", "x;DROP", "1abc", "../etc", ""})
        EXPECT_FALSE(
            CHIntent::registerClass(QString::fromLatin1(bad), HSharedPtr(new CHIntent(QString::fromLatin1(bad)))))
            << bad;
    // Member names become column names and follow the same rule. One bad member keeps the whole
    // class out of the registry.
    HSharedPtr badMember(new CHIntent(QStringLiteral("CBadMember")));
    badMember->setString(QStringLiteral("a-b"), QString());
    EXPECT_FALSE(CHIntent::registerClass(QStringLiteral("CBadMember"), badMember));
    EXPECT_FALSE(CHIntent::isClassRegistered(QStringLiteral("CBadMember")));
}

} // namespace
