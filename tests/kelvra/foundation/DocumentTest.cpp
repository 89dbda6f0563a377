#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "json/elements.h"

using namespace json;

namespace {
// Runs `f` and returns what it wrote on standard output.
template <typename F>
std::string stdoutOf(F f) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> names(const Object &o) {
    std::vector<std::string> v;
    for (Object::const_iterator it = o.Begin(); it != o.End(); ++it)
        v.push_back((*it).name);
    return v;
}

std::string text(const UnknownElement &e) {
    UnknownElement::const_toStringVisitor v;
    e.Accept(v);
    return v.str;
}
} // namespace

TEST(DocumentModel, MemberOrderIsFirstCreation) {
    Object o;
    o["B"] = String("1");
    o["A"] = String("2");
    o["B"] = String("3");
    EXPECT_EQ(names(o), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(static_cast<const String &>(static_cast<const Object &>(o)["B"]).Value(), "3");
}

TEST(DocumentModel, LegacyMessageRepeats) {
    Object o;
    o["Legacy Message"] = String("first");
    o["X"] = Number(1);
    o["Legacy Message"] = String("second");
    EXPECT_EQ(names(o), (std::vector<std::string>{"Legacy Message", "X", "Legacy Message"}));
    Object::const_iterator it = o.Begin();
    EXPECT_EQ(static_cast<const String &>((*it).element).Value(), "first");
    ++it;
    ++it;
    EXPECT_EQ(static_cast<const String &>((*it).element).Value(), "second");
}

// Large objects are searched through an index; every kind of change keeps
// the searches right.
TEST(DocumentModel, LargeObjectSearchesAfterEveryChange) {
    const int n = 300;
    Object o;
    for (int i = 0; i < n; ++i)
        o["M" + std::to_string(i)] = Number(i);
    auto value = [](const Object &x, const std::string &name) {
        Object::const_iterator it = x.Find(name);
        return it == x.End() ? -1 : static_cast<const Number &>((*it).element).Value();
    };
    EXPECT_EQ(value(o, "M0"), 0);
    EXPECT_EQ(value(o, "M299"), 299);
    EXPECT_EQ(value(o, "M300"), -1);

    o["M300"] = Number(300); // appended after the index was made
    o["M5"] = Number(55);    // an existing member, not a second one
    EXPECT_EQ(value(o, "M300"), 300);
    EXPECT_EQ(value(o, "M5"), 55);
    EXPECT_EQ(o.Size(), static_cast<unsigned>(n + 1));

    o.Erase(o.Find("M7"));
    EXPECT_EQ(value(o, "M7"), -1);
    EXPECT_EQ(value(o, "M8"), 8);
    std::string out = stdoutOf([&] { o.Insert(Object::Member("M8", Number(0))); });
    EXPECT_EQ(out, "\nObject member already exists\n");
    o.Insert(Object::Member("M7", Number(77)), o.Find("M6")); // placed after M6
    EXPECT_EQ(value(o, "M7"), 77);
    EXPECT_EQ(names(o)[7], "M7");

    Object copy(o), assigned;
    assigned = o;
    o.Erase(o.Find("M9"));
    EXPECT_EQ(value(copy, "M9"), 9);
    EXPECT_EQ(value(assigned, "M9"), 9);
    EXPECT_EQ(value(o, "M9"), -1);

    Object big;
    for (int i = 0; i < n; ++i)
        big["B" + std::to_string(i)] = Number(i);
    EXPECT_EQ(value(big, "B1"), 1);
    big = o;
    EXPECT_EQ(value(big, "B1"), -1);
    EXPECT_EQ(value(big, "M1"), 1);
    big.Clear();
    EXPECT_EQ(value(big, "M1"), -1);
    big["M1"] = Number(11);
    EXPECT_EQ(value(big, "M1"), 11);

    // "Legacy Message" repeats; the first one is the one found.
    o["Legacy Message"] = String("first");
    o["Legacy Message"] = String("second");
    Object::const_iterator legacy = static_cast<const Object &>(o).Find("Legacy Message");
    EXPECT_EQ(static_cast<const String &>((*legacy).element).Value(), "first");
}

TEST(DocumentModel, MisuseLinesOnStdout) {
    Object o;
    o["A"] = Number(2);
    std::string out = stdoutOf([&] {
        Object::iterator it = o.Insert(Object::Member("A", Number(7)));
        EXPECT_EQ(static_cast<const Number &>((*it).element).Value(), 2);
    });
    EXPECT_EQ(out, "\nObject member already exists\n");
    EXPECT_EQ(o.Size(), 1u);

    const Object &co = o;
    out = stdoutOf([&] { EXPECT_EQ(text(co["missing"]), "2"); });
    EXPECT_EQ(out, "\nObject member not found\n");

    Array a;
    a.Insert(Number(1));
    a.Insert(Number(2));
    a.Insert(Number(3));
    const Array &ca = a;
    out = stdoutOf([&] { EXPECT_EQ(text(ca[7]), "3"); });
    EXPECT_EQ(out, "\nArray out of bounds\n");

    const Array empty;
    out = stdoutOf([&] { EXPECT_EQ(text(empty[0]), "<Null>"); });
    EXPECT_EQ(out, "\nArray out of bounds\n");

    const UnknownElement num = Number(5);
    out = stdoutOf([&] { (void)static_cast<const String &>(num); });
    EXPECT_EQ(out, "\nBad Cast\n");
}

TEST(DocumentModel, MergeKeepsPresentAndAppendsLegacy) {
    Object a, b;
    a["A"] = Number(2);
    b["A"] = Number(1);
    b["Legacy Message"] = String("note");
    std::string out = stdoutOf([&] { a += b; });
    EXPECT_EQ(out, "\nObject member already exists\n");
    EXPECT_EQ(names(a), (std::vector<std::string>{"A", "Legacy Message"}));
    EXPECT_EQ(text(static_cast<const Object &>(a)["A"]), "2");
}

TEST(DocumentModel, ConversionsOnWritingAccess) {
    Object o;
    o["A"]["B"] = Number(1);
    const Object &co = o;
    EXPECT_EQ(text(co["A"]), "<Object>");
    EXPECT_EQ(text(static_cast<const Object &>(co["A"])["B"]), "1");
    o["A"] = String("flat");
    EXPECT_EQ(text(co["A"]), "flat");

    Array a;
    a[3] = Number(9);
    EXPECT_EQ(a.Size(), 4u);
    const Array &ca = a;
    EXPECT_EQ(text(ca[0]), "<Null>");
    EXPECT_EQ(text(ca[3]), "9");
}

TEST(DocumentModel, ResizeNeverShrinks) {
    Array five;
    for (int i = 0; i < 5; ++i)
        five.Insert(Number(i));
    five.Resize(2);
    EXPECT_EQ(five.Size(), 5u);
    Array two;
    two.Insert(Number(0));
    two.Insert(Number(1));
    two.Resize(5);
    EXPECT_EQ(two.Size(), 6u);
}

TEST(DocumentModel, EqualityIgnoresFlagsNotKinds) {
    EXPECT_TRUE(Number(5, Number::HexDump) == Number(5));
    EXPECT_TRUE(UnknownElement(Number(5, Number::HexDump)) == UnknownElement(Number(5)));
    EXPECT_FALSE(UnknownElement(Number(5)) == UnknownElement(RealNumber(5)));
    EXPECT_TRUE(UnknownElement(Null()) == UnknownElement());
}

TEST(DocumentModel, SelfAndSubtreeAssignment) {
    UnknownElement e;
    e["k"] = String("v");
    e = e;
    EXPECT_EQ(text(static_cast<const UnknownElement &>(e)["k"]), "v");
    UnknownElement holder;
    holder["inner"]["x"] = Number(4);
    holder = holder["inner"];
    const UnknownElement &ch = holder;
    EXPECT_EQ(text(ch["x"]), "4");
}

TEST(DocumentModel, ToStringRules) {
    struct Case {
        UnknownElement value;
        const char *text;
        ElementType type;
    } cases[] = {
        {Number(-1), "255", TYPE_NUMBER},
        {Number(-1, Number::HexDump), "0xFF", TYPE_NUMBER},
        {Number(4294967297L, Number::HexDump), "0x1", TYPE_NUMBER},
        {Number(42), "42", TYPE_NUMBER},
        {RealNumber(12, RealNumber::NoDecimal), "12", TYPE_NUMBER},
        {RealNumber(12), "12.00", TYPE_NUMBER},
        {RealNumber(7), "7.00", TYPE_NUMBER},
        {String("abc"), "abc", TYPE_NONNUMBER},
        {Boolean(true), "true", TYPE_NONNUMBER},
        {Boolean(false), "false", TYPE_NONNUMBER},
        {Null(), "<Null>", TYPE_NONNUMBER},
        {Object(), "<Object>", TYPE_NONNUMBER},
        {Array(), "<Array>", TYPE_NONNUMBER},
    };
    for (const Case &c : cases) {
        UnknownElement::const_toStringVisitor cv;
        c.value.Accept(cv);
        EXPECT_EQ(cv.str, c.text);
        EXPECT_EQ(cv.type, c.type) << c.text;
        UnknownElement copy = c.value;
        UnknownElement::toStringVisitor v;
        copy.Accept(v);
        EXPECT_EQ(v.str, c.text);
    }
}

TEST(DocumentModel, DeepCopyIsIndependent) {
    Object a;
    a["list"][0u] = Number(1);
    Object b = a;
    b["list"][1u] = Number(2);
    EXPECT_EQ(static_cast<const Array &>(static_cast<const Object &>(a)["list"]).Size(), 1u);
    EXPECT_EQ(static_cast<const Array &>(static_cast<const Object &>(b)["list"]).Size(), 2u);
}
