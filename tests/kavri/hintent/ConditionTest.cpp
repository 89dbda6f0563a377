// The condition language: parsed texts, error messages and translations.
#include "ConditionParser.h"
#include "StoreFixture.h"

namespace {

struct ParseCase {
    const char *condition;
    const char *parsed;  // empty: an error is expected
    const char *printed; // the message line for errors
};

TEST(ConditionTest, ParsesOrReportsExactly) {
    // A parsed comparison is written as name, operator and value joined by |$|. A literal in
    // braces comes out quoted and percent-encoded, so {Auto Stage} becomes "Auto%20Stage", while a
    // bare right side such as c stays unquoted. The joining words are put in upper case, but an
    // operator keeps its spelling: like and LIKE both pass through as typed. Error lines end with
    // the leading part of the condition up to where parsing gave up, as in a={1}an.
    const ParseCase cases[] = {
        {"Mode = {Auto Stage}", "Mode|$|=|$|\"Auto%20Stage\"", ""},
        {"(Mode = {Auto Stage} and Count>={3}) or b like c",
         "( Mode|$|=|$|\"Auto%20Stage\" AND Count|$|>=|$|\"3\" ) OR b|$|like|$|c", ""},
        {"a==b", "a|$|==|$|b", ""},
        {"A LIKE {x%}", "A|$|LIKE|$|\"x%\"", ""},
        {"a <> {1}", "a|$|<>|$|\"1\"", ""},
        {"a < {1}", "a|$|<|$|\"1\"", ""},
        {"a<={1} OR\tb!=c", "a|$|<=|$|\"1\" OR b|$|!=|$|c", ""},
        {"(a = {1}) and (b=c)", "( a|$|=|$|\"1\" ) AND ( b|$|=|$|c )", ""},
        {"  a > b  ", "a|$|>|$|b", ""},
        {"x and y", "", "Error parsing operator at x\n"},
        {"a ! {1}", "", "Error parsing operator at a\n"},
        {"a = {1})", "", "Error parsing, additional parenthese  a = {1\n"},
        {"(a = {1}", "", "Error parsing, expecting a ) at (a = {1\n"},
        {"a = {}", "", "Error parsing ident/value at a = \n"},
        {"a = {abc", "", "Error parsing ident/value at a = {ab\n"},
        {")", "", "Error parsing ident at )\n"},
        {"", "", "Error parsing ident at \n"},
        {"a={1}and b={2}", "", "Error parsing, expecting a space at a={1}an\n"},
        {"a = {1} and", "", "Error parsing, expecting a space at a = {1} an\n"},
        {"a = {1} xor b = {2}", "", "Error parsing string operator at a = {1}\n"},
        {"a = {1} order = {2}", "", "Error parsing, expecting a space at a = {1} o\n"},
        {"a = {1}\nand b = {2}", "", "Error parsing string operator at a = {1\n"},
    };
    for (const ParseCase &c : cases) {
        QString parsed;
        // The parser reports errors on standard output and returns only the text, so the result is
        // carried out of the lambda by reference.
        const std::string out =
            capturedStdout([&] { parsed = CConditionParser(QString::fromUtf8(c.condition)).parse(); });
        // Both checks run for each row: a condition that parses must print nothing, and one that
        // fails must return an empty text.
        EXPECT_EQ(parsed.toStdString(), c.parsed) << c.condition;
        EXPECT_EQ(out, c.printed) << c.condition;
    }
}

TEST(ConditionTest, PerClassTranslationBindsLiterals) {
    // The prototype is looked up by class name, so registration has to come first.
    registerTestClasses();
    HSharedPtr p = CHIntent::getPrototype(QStringLiteral("CTestHolder"));
    CSqlText where;
    // Literals become ? parameters in order of appearance. A percent sequence typed inside the
    // braces arrives decoded: {100%20} is bound as 100 followed by a space.
    ASSERT_TRUE(translateCondition(*p, QStringLiteral("Title = {it's} and Count>{100%20}"), where));
    EXPECT_EQ(where.text, QStringLiteral("Title_h_STRING = ? AND Count_h_LONGLONG > ?"));
    EXPECT_EQ(where.params, (QVariantList{QStringLiteral("it's"), QStringLiteral("100 ")}));
    // The rendered form puts the parameters back into the text and doubles the quote in it's.
    EXPECT_EQ(where.render(), QStringLiteral("Title_h_STRING = 'it''s' AND Count_h_LONGLONG > '100 '"));
    // A right side without braces is translated as a column. Reusing the same CSqlText also shows
    // that the earlier text is replaced, not extended.
    ASSERT_TRUE(translateCondition(*p, QStringLiteral("Title = Count"), where));
    EXPECT_EQ(where.text, QStringLiteral("Title_h_STRING = Count_h_LONGLONG"));
    // Three refusals: a member the class lacks, a name qualified with its class, which this
    // per-class form does not take, and an empty condition.
    EXPECT_FALSE(translateCondition(*p, QStringLiteral("Missing = {1}"), where));
    EXPECT_FALSE(translateCondition(*p, QStringLiteral("CTestHolder.Title = {1}"), where));
    EXPECT_FALSE(translateCondition(*p, QString(), where));
}

TEST(ConditionTest, QualifiedNames) {
    registerTestClasses();
    // A column name is the member name, then _h_ and the type of the member. The star has no type
    // and passes unchanged.
    EXPECT_EQ(CHIntent::qualifiedColumnName(QStringLiteral("CTestChild.Name")),
              QStringLiteral("CTestChild.Name_h_STRING"));
    EXPECT_EQ(CHIntent::qualifiedColumnName(QStringLiteral("CTestChild.*")), QStringLiteral("CTestChild.*"));
    // A name without exactly one dot gives an empty result without a message; only a well-formed
    // name with an unknown class or member is reported.
    std::string out = capturedStdout([] {
        EXPECT_TRUE(CHIntent::qualifiedColumnName(QStringLiteral("Name")).isEmpty());
        EXPECT_TRUE(CHIntent::qualifiedColumnName(QStringLiteral("a.b.c")).isEmpty());
    });
    EXPECT_EQ(out, "");
    out = capturedStdout([] {
        CHIntent::qualifiedColumnName(QStringLiteral("NoSuchClass.x"));
        CHIntent::qualifiedColumnName(QStringLiteral("CTestChild.x"));
    });
    EXPECT_EQ(out, "Class NoSuchClass not registered or doesn't exist\nVariable x not found in class CTestChild\n");
    QStringList names;
    EXPECT_TRUE(CHIntent::qualifiedMemberNames(QStringLiteral("CTestOther"), names));
    // The list holds Class.member names without the type suffix, and standard members such as h_id
    // are counted in the six.
    EXPECT_EQ(names.size(), 6);
    EXPECT_TRUE(names.contains(QStringLiteral("CTestOther.h_id")));
}

TEST(ConditionTest, AcrossClassesNamesFurtherClasses) {
    registerTestClasses();
    const QString parsed =
        CConditionParser(QStringLiteral("CTestChild.Name = {x} or CTestOther.Value = CTestHolder.Title")).parse();
    CSqlText where;
    QStringList further;
    // This translation takes the parser's output, not the raw condition. CTestHolder is passed in
    // as already known, so only the other two classes come back in further, in the order in which
    // the condition names them.
    ASSERT_TRUE(translateConditionAcross(parsed, {QStringLiteral("CTestHolder")}, where, further));
    EXPECT_EQ(where.render(), QStringLiteral(" WHERE CTestChild.Name_h_STRING = 'x' OR CTestOther.Value_h_STRING = "
                                             "CTestHolder.Title_h_STRING"));
    EXPECT_EQ(further, (QStringList{"CTestChild", "CTestOther"}));
    // Across classes a bare member name cannot be assigned to a class, so the translation fails.
    // What it prints is captured but not compared.
    capturedStdout([&] {
        EXPECT_FALSE(
            translateConditionAcross(CConditionParser(QStringLiteral("Name = {x}")).parse(), {}, where, further));
    });
}

class ConditionStoreTest : public StoreTest {};

TEST_F(ConditionStoreTest, InjectedLiteralMatchesNothing) {
    CTestChild a;
    a.setString(QStringLiteral("Name"), QStringLiteral("alpha"));
    ASSERT_GT(a.insert(), 0);
    CTestChild b;
    b.setString(QStringLiteral("Name"), QStringLiteral("x' OR '1'='1"));
    bool ok = false;
    // Only alpha is stored at this point. If the quote in the literal ended the SQL string, the OR
    // part would be true for that row and it would be found.
    HIntentList found =
        CHIntent::loadStoredObjectsWhere(QStringLiteral("CTestChild"), ok, QStringLiteral("Name = {x' OR '1'='1}"));
    // Finding nothing still counts as success; ok tells a failed query from an empty result.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(found.isEmpty());
    ASSERT_GT(b.insert(), 0);
    // With the odd name stored, the same condition finds exactly that row, so the literal is
    // compared whole and unchanged.
    found = CHIntent::loadStoredObjectsWhere(QStringLiteral("CTestChild"), ok, QStringLiteral("Name = {x' OR '1'='1}"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->getString(QStringLiteral("Name"), ok), QStringLiteral("x' OR '1'='1"));
    // The percent sign keeps its meaning as a wildcard for like, even though it travels as a bound
    // value.
    found = CHIntent::loadStoredObjectsWhere(QStringLiteral("CTestChild"), ok, QStringLiteral("Name like {al%}"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->getString(QStringLiteral("Name"), ok), QStringLiteral("alpha"));
}

} // namespace
