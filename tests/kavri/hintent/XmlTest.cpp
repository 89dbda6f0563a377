// XML forms of records.
#include "StoreFixture.h"

#include <QFile>

#include <sys/stat.h>

namespace {

TEST(XmlTest, SimpleFormRepeatsAndAttributes) {
    bool ok = false;
    // Repeated elements that hold only text collect into one string list under their tag, and the
    // root tag becomes the class name.
    HSharedPtr r = CHIntent::parseXml(QStringLiteral("<a><b>1</b><b>2</b><b>3</b></a>"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getClassName(), QStringLiteral("a"));
    EXPECT_EQ(r->getStringList(QStringLiteral("b"), ok), (QStringList{"1", "2", "3"}));

    // An attribute turns the element into a record of its own, with the attribute stored under its
    // name plus __attr.
    r = CHIntent::parseXml(QStringLiteral("<a><b x=\"1\"/></a>"));
    ASSERT_TRUE(r);
    HSharedPtr b = r->getHIntent(QStringLiteral("b"), ok);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getClassName(), QStringLiteral("b"));
    EXPECT_EQ(b->getString(QStringLiteral("x__attr"), ok), QStringLiteral("1"));
    // With attributes present, repeated elements become a list of records, and the text of an
    // element goes to its tag name plus __value.
    r = CHIntent::parseXml(QStringLiteral("<a><b x=\"1\"/><b x=\"2\">t</b></a>"));
    ASSERT_EQ(r->getListSize(QStringLiteral("b")), 2);
    EXPECT_EQ(r->getHIntentListItem(QStringLiteral("b"), 1, ok)->getString(QStringLiteral("b__value"), ok),
              QStringLiteral("t"));

    // A root with nothing but text does not become a record itself: it is a string member of a
    // record with the class name anonymous.
    r = CHIntent::parseXml(QStringLiteral("<a>t</a>"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getClassName(), QStringLiteral("anonymous"));
    EXPECT_EQ(r->getString(QStringLiteral("a"), ok), QStringLiteral("t"));
    // An empty root follows the same rule. The value is empty, but ok is true, so the member
    // exists and is not merely missing.
    r = CHIntent::parseXml(QStringLiteral("<?xml version=\"1.0\"?><!-- c --><a/>"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->getString(QStringLiteral("a"), ok).isEmpty());
    EXPECT_TRUE(ok);

    // Crossed tags, a missing end tag and empty input each give a null pointer, not a partly
    // filled record.
    for (const char *bad : {"<a><b></a>", "<a><b>1</b>", "", "<a>"})
        EXPECT_FALSE(CHIntent::parseXml(QString::fromLatin1(bad))) << bad;
}

// The first end tag has the same name as the root. A parser that matched end tags by name alone
// would stop there and lose b and c.
TEST(XmlTest, ChildNamedLikeItsParentKeepsTheNextSibling) {
    bool ok = false;
    HSharedPtr r = CHIntent::parseXml(QStringLiteral("<a><a>x</a><b>1</b><c>2</c></a>"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getString(QStringLiteral("a"), ok), QStringLiteral("x"));
    EXPECT_EQ(r->getString(QStringLiteral("b"), ok), QStringLiteral("1"));
    EXPECT_EQ(r->getString(QStringLiteral("c"), ok), QStringLiteral("2"));
}

TEST(XmlTest, SimpleFormWritesAndReadsBack) {
    HSharedPtr r(new CHIntent(QStringLiteral("Comp")));
    r->setString(QStringLiteral("x__attr"), QStringLiteral("1 & 2"));
    // The suffix alone marks this as the element's own text; the r before it is not kept. Reading
    // back stores the text under Comp__value, after the tag.
    r->setString(QStringLiteral("r__value"), QStringLiteral("direct"));
    r->setString(QStringLiteral("y"), QStringLiteral("<why>"));
    // The row id belongs to the database and is left out of the simple form.
    r->setLongLong(QStringLiteral("h_id"), 4);
    const QString xml = CHIntent::toXml(r, true);
    EXPECT_TRUE(xml.startsWith(QLatin1Char('\n'))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Comp x=\"1 &amp; 2\">"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<y>&lt;why&gt;</y>"))) << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("h_id")));
    bool ok = false;
    HSharedPtr back = CHIntent::parseXml(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getString(QStringLiteral("x__attr"), ok), QStringLiteral("1 & 2"));
    EXPECT_EQ(back->getString(QStringLiteral("y"), ok), QStringLiteral("<why>"));
    EXPECT_TRUE(back->getString(QStringLiteral("Comp__value"), ok).contains(QStringLiteral("direct")));

    HSharedPtr lists(new CHIntent(QStringLiteral("L")));
    // The sequence ]]> would end a CDATA section early and is not allowed in plain character data,
    // so the writer has to split or escape it.
    lists->setStringList(QStringLiteral("s"), {QStringLiteral("a]]>b"), QStringLiteral("c")});
    lists->setIntList(QStringLiteral("n"), {1, 2});
    HSharedPtr e(new CHIntent(QStringLiteral("E")));
    e->setString(QStringLiteral("k__attr"), QStringLiteral("v"));
    lists->setHIntentList(QStringLiteral("e"), {e, e}, false);
    back = CHIntent::parseXml(CHIntent::toXml(lists, true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getStringList(QStringLiteral("s"), ok), (QStringList{"a]]>b", "c"}));
    // The simple form carries no types, so the numbers 1 and 2 come back as strings.
    EXPECT_EQ(back->getStringList(QStringLiteral("n"), ok), (QStringList{"1", "2"}));
    EXPECT_EQ(back->getListSize(QStringLiteral("e")), 2);
}

TEST(XmlTest, TypedFormRoundTrips) {
    // The typed parser can build a CTestHolder, and not just a generic record, only if the class
    // is registered.
    registerTestClasses();
    HSharedPtr r(new CTestHolder());
    r->setString(QStringLiteral("Title"), QStringLiteral("t ]]> <x>"));
    r->setBool(QStringLiteral("Enabled"), true);
    r->setDouble(QStringLiteral("Ratio"), 0.125);
    r->setStringList(QStringLiteral("Tags"), {QStringLiteral("a"), QStringLiteral("b")});
    r->setIntList(QStringLiteral("Nums"), {5, -6});
    r->setDoubleList(QStringLiteral("Vals"), {1.5});
    r->setBoolList(QStringLiteral("Flags"), {true, false});
    HSharedPtr c(new CTestChild());
    c->setString(QStringLiteral("Name"), QStringLiteral("kid"));
    r->setHIntentList(QStringLiteral("Items"), {c}, false);
    const QString xml = CHIntent::toXml(r, false);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Member Name=\"Enabled\" Type=\"Bool\">True</Member>")))
        << xml.toStdString();
    HSharedPtr back = CHIntent::parseTypedXml(xml);
    ASSERT_TRUE(back);
    ASSERT_TRUE(dynamic_cast<CTestHolder *>(back.data()));
    bool ok = false;
    EXPECT_EQ(back->getString(QStringLiteral("Title"), ok), QStringLiteral("t ]]> <x>"));
    EXPECT_TRUE(back->getBool(QStringLiteral("Enabled"), ok));
    // Holds only when Active reads true, which is the constructor's default and was not changed in
    // r.
    EXPECT_FALSE(back->getBool(QStringLiteral("Active"), ok) == false);
    EXPECT_EQ(back->getDouble(QStringLiteral("Ratio"), ok), 0.125);
    EXPECT_EQ(back->getStringList(QStringLiteral("Tags"), ok), (QStringList{"a", "b"}));
    EXPECT_EQ(back->getIntList(QStringLiteral("Nums"), ok), (IntList{5, -6}));
    EXPECT_EQ(back->getDoubleList(QStringLiteral("Vals"), ok), (DoubleList{1.5}));
    EXPECT_EQ(back->getBoolList(QStringLiteral("Flags"), ok), (BoolList{true, false}));
    // The parsed copy has no database row, so its id stays at -1.
    EXPECT_EQ(back->getLongLong(QStringLiteral("h_id"), ok), -1);
    ASSERT_EQ(back->getListSize(QStringLiteral("Items")), 1);
    EXPECT_EQ(back->getHIntentListItem(QStringLiteral("Items"), 0, ok)->getString(QStringLiteral("Name"), ok),
              QStringLiteral("kid"));
    EXPECT_TRUE(back->getHIntent(QStringLiteral("Child"), ok));
    // Writing the copy again must give text of the same length; the contents are not compared, so
    // this does not fix the order of the members.
    EXPECT_EQ(CHIntent::toXml(back, false).size(), xml.size());

    // The root element has to be CHIntent, and a CType spelled NULL is refused. Leaving CType out
    // is allowed and gives a generic record whose class name is NULL.
    EXPECT_FALSE(CHIntent::parseTypedXml(QStringLiteral("<Other CType=\"X\"/>")));
    EXPECT_FALSE(CHIntent::parseTypedXml(QStringLiteral("<CHIntent CType=\"NULL\"/>")));
    HSharedPtr generic =
        CHIntent::parseTypedXml(QStringLiteral("<CHIntent><Member Name=\"n\" Type=\"LongLong\">x</Member></CHIntent>"));
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->getClassName(), QStringLiteral("NULL"));
    // The text x is not a number, so that member is skipped while the rest of the document is
    // still accepted.
    EXPECT_FALSE(generic->hasMember(QStringLiteral("n")));
}

TEST(XmlTest, IntoClassesConvertsToDeclaredTypes) {
    registerTestClasses();
    bool ok = false;
    // Each text is converted to the type the class declares. Count becomes 12 and the two Nums
    // elements become the list 4, 5. Ratio cannot be converted and keeps its default of 0.5, and
    // the undeclared Extra is kept as a string.
    HSharedPtr r = CHIntent::parseXmlIntoClasses(QStringLiteral(
        "<CTestHolder><Count>12</Count><Enabled>true</Enabled><Ratio>x</Ratio><Nums>4</Nums><Nums>5</Nums>"
        "<Extra>e</Extra></CTestHolder>"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(dynamic_cast<CTestHolder *>(r.data()));
    EXPECT_EQ(r->getLongLong(QStringLiteral("Count"), ok), 12);
    EXPECT_TRUE(r->getBool(QStringLiteral("Enabled"), ok));
    EXPECT_EQ(r->getDouble(QStringLiteral("Ratio"), ok), 0.5);
    EXPECT_EQ(r->getIntList(QStringLiteral("Nums"), ok), (IntList{4, 5}));
    EXPECT_EQ(r->getString(QStringLiteral("Extra"), ok), QStringLiteral("e"));
}

TEST(XmlTest, DeepNestingDoesNotCrash) {
    // A parser that recursed once per level without a limit would run out of stack at this depth.
    // The input is well formed, so the null result comes from the depth alone.
    const int n = 100000;
    const QString simple = QString(QStringLiteral("<a>")).repeated(n) + QString(QStringLiteral("</a>")).repeated(n);
    EXPECT_FALSE(CHIntent::parseXml(simple));
    EXPECT_FALSE(CHIntent::parseXmlIntoClasses(simple));
    const QString typed =
        QString(QStringLiteral("<CHIntent CType=\"x\"><Member Name=\"m\" Type=\"CHIntent\">")).repeated(n) +
        QString(QStringLiteral("</Member></CHIntent>")).repeated(n);
    EXPECT_FALSE(CHIntent::parseTypedXml(typed));
    // Lists of records nest through another member type than single records, so the limit has to
    // hold on this path too.
    const QString lists = QString(QStringLiteral("<CHIntent><Member Name=\"m\" Type=\"HIntentList\">")).repeated(n) +
                          QString(QStringLiteral("</Member></CHIntent>")).repeated(n);
    EXPECT_FALSE(CHIntent::parseTypedXml(lists));
    // 100 levels with one more element inside must still parse, which puts the limit somewhere
    // between this depth and 100000.
    const QString fine = QString(QStringLiteral("<a>")).repeated(100) + QStringLiteral("<b x=\"1\"/>") +
                         QString(QStringLiteral("</a>")).repeated(100);
    EXPECT_TRUE(CHIntent::parseXml(fine));
}

TEST(XmlTest, FilesAndMemberCopies) {
    testsupport::TempRoot root;
    const std::string path = root.writeFile("/data/report.xml", "<Report revision=\"7\"><Item>a</Item></Report>");
    bool ok = false;
    HSharedPtr r = CHIntent::parseXmlFile(QString::fromStdString(path));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getString(QStringLiteral("revision__attr"), ok), QStringLiteral("7"));
    // An empty path and a missing file give a null pointer, just as malformed text does.
    EXPECT_FALSE(CHIntent::parseXmlFile(QString()));
    EXPECT_FALSE(CHIntent::parseXmlFile(QString::fromStdString(root.at("/data/none.xml"))));
    // A FIFO or a folder under the name is refused at once, not waited on.
    const std::string fifo = root.at("/data/fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(CHIntent::parseXmlFile(QString::fromStdString(fifo)));
    EXPECT_FALSE(CHIntent::parseXmlFile(QString::fromStdString(root.at("/data"))));

    HSharedPtr target(new CHIntent(QStringLiteral("T")));
    // Excluding a name that the source does not have is no error. Item is copied, while
    // revision__attr stays behind although the list does not name it.
    EXPECT_TRUE(CHIntent::copyMembers(r, target, {QStringLiteral("Nothing")}));
    EXPECT_EQ(target->getString(QStringLiteral("Item"), ok), QStringLiteral("a"));
    EXPECT_FALSE(target->hasMember(QStringLiteral("revision__attr")));
    HSharedPtr onlyStandard(new CHIntent());
    // A record with only the standard members has nothing to copy, which is reported as false, and
    // so is a null target.
    onlyStandard->addStandardMembers();
    EXPECT_FALSE(onlyStandard->copyMembersTo(target, {}));
    EXPECT_FALSE(CHIntent::copyMembers(r, HSharedPtr(), {}));
}

} // namespace
