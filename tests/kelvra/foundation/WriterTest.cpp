/*
 * Pins the exact output of the JSON, text and silent writers, and of the XML encoding applied to
 * what they print. The writers share static state: a writer type is chosen, an answer is begun,
 * documents or plain text are written, and ending the answer releases whatever is still held back.
 * The fixture resets that state before each case, and its helper captures what one answer prints.
 * Expected strings contain entities because document text is encoded on its way to standard
 * output.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "GlobalOutput.h"
#include "XmlEncode.h"
#include "json/lwriter.h"
#include "json/writer.h"

using namespace json;

namespace {
class WriterTest : public testing::Test {
protected:
    // Page counters, the log file flag and buffered text are static and would carry over from an
    // earlier case, so they are cleared before a new answer begins.
    void SetUp() override {
        gConstructor();
        Writer::lines_per_page = 0;
        Writer::lines_done = 0;
        Writer::is_log_file_option_selected = false;
        Writer::outstr.clear();
        Writer::beginAnswer();
    }
    void TearDown() override { WriterFactory::setWriterType(LegacyWriter); }

    // Runs the given writes and ends the answer while output is still captured, so the closing
    // part of a JSON root is included in the result. Text left in the stdio buffer is flushed
    // first to keep it out.
    template <typename F>
    std::string out(F f) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        f();
        Writer::endAnswer();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

Object exampleJson() {
    Object o;
    o["Controller"] = String("0");
    Array arr;
    arr.Insert(Number(1));
    arr.Insert(Number(2));
    o["Arr"] = arr;
    return o;
}

// Two objects with the same member names, which the text writer turns into a table with one row
// per object.
Object exampleTable() {
    Object o;
    o["Controller"] = Number(0);
    Array drives;
    Object d1, d2;
    d1["DID"] = Number(7);
    d1["State"] = String("Onln");
    d2["DID"] = Number(8);
    d2["State"] = String("Offln");
    drives.Insert(d1);
    drives.Insert(d2);
    o["Drives"] = drives;
    return o;
}
} // namespace

TEST(XmlEncode, Table) {
    // Control characters other than whitespace become a space, 0x7f stays, and bytes from 0x80 up
    // become one space each, so four such bytes give four spaces. Encoding ends at a NUL, which is
    // why "ab\0<c" gives "ab". The literal with \x01 is split because a following b would be read
    // as another hex digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text 123", "plain text 123"},
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"tab\tnl\ncr\rvt\vff\f", "tab\tnl\ncr\rvt\vff\f"},
        {std::string("a\x01"
                     "b\x1f"
                     "c\x7f",
                     7),
         std::string("a b c\x7f", 6)},
        {"\x80\xc3\xa9\xff", "    "},
        {"", ""},
        {"a<b>c&", "a&lt;b&gt;c&amp;"},
        {std::string("ab\0<c", 5), "ab"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xml_encode(c.in), c.out) << c.in;
    // This form writes into the caller's buffer, which must have room for the growth: three
    // characters become 13 plus the terminator.
    char buf[64];
    xml_encode("<&>", buf);
    EXPECT_STREQ(buf, "&lt;&amp;&gt;");
}

TEST_F(WriterTest, JsonGoldenWithWrapper) {
    WriterFactory::setWriterType(JSONWriter);
    // Quotes inside the document are encoded, while those of the surrounding "Controllers" root
    // are printed plainly.
    std::string s = out([] { Writer::Write(exampleJson()); });
    EXPECT_EQ(s, "{\n\"Controllers\":[\n"
                 "{\n\t&quot;Controller&quot; : &quot;0&quot;,\n\t&quot;Arr&quot; : [\n\t\t1,\n\t\t2\n\t]\n}"
                 "\n]\n}\n");
    EXPECT_TRUE(Writer::outstr.empty());
}

TEST_F(WriterTest, JsonTwoDocumentsOneWrapper) {
    WriterFactory::setWriterType(JSONWriter);
    Object a, b;
    a["n"] = Number(1);
    b["n"] = Number(2);
    std::string s = out([&] {
        Writer::Write(a);
        Writer::Write(b);
    });
    EXPECT_EQ(s, "{\n\"Controllers\":[\n{\n\t&quot;n&quot; : 1\n},\n{\n\t&quot;n&quot; : 2\n}\n]\n}\n");
}

// However many documents come, they share the answer's one root; the last
// waits for the end of the answer.
TEST_F(WriterTest, JsonDocumentsShareOneRoot) {
    WriterFactory::setWriterType(JSONWriter);
    // Captured by hand, because the helper would end the answer and the document held back could
    // not be observed.
    testing::internal::CaptureStdout();
    Writer::Write(Object());
    Writer::Write(Object());
    std::fflush(stdout);
    // Two documents were written but one is visible. The second waits, as what must follow it, a
    // comma or the closing bracket, is not known yet.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\n\"Controllers\":[\n{}");
    std::string s = out([] { Writer::Write(Object()); });
    EXPECT_EQ(s, ",\n{},\n{}\n]\n}\n");
    // An answer without documents prints nothing at all, not even an empty root.
    EXPECT_EQ(out([] {}), "");
}

TEST_F(WriterTest, JsonRenderingRules) {
    WriterFactory::setWriterType(JSONWriter);
    struct Case {
        Object doc;
        std::string body;
    };
    Object legacyOnly;
    // This member is left out of JSON, but the object still counts as filled: its braces go on two
    // lines, unlike the "{}" of an object with no members.
    legacyOnly["Legacy Message"] = String("x");
    legacyOnly["Legacy Message"] = String("y");
    Object amp;
    // The trailing "&" is dropped from the name, and -1 is printed as 255, its low eight bits.
    amp["Name&"] = Number(-1);
    Object esc;
    // JSON escaping comes first and entity encoding second, so a quote becomes a backslash
    // followed by &quot;. The slash is left alone.
    esc["s"] = String("q\"b\\t\tn\n/");
    Object scalars;
    scalars["r"] = RealNumber(12, RealNumber::NoDecimal);
    scalars["b"] = Boolean(true);
    scalars["z"] = Null();
    scalars["e"] = Array();
    // A layout marker for the text writer, which leaves no trace in JSON.
    scalars["Begin Table"] = Null();
    Case cases[] = {
        {Object(), "{}"},
        {legacyOnly, "{\n}"},
        {amp, "{\n\t&quot;Name&quot; : 255\n}"},
        {esc, "{\n\t&quot;s&quot; : &quot;q\\&quot;b\\\\t\\tn\\n/&quot;\n}"},
        {scalars,
         "{\n\t&quot;r&quot; : 12,\n\t&quot;b&quot; : true,\n\t&quot;z&quot; : null,\n\t&quot;e&quot; : []\n}"},
    };
    for (const Case &c : cases) {
        // The helper ends the answer on each pass, so the next case has to begin its own.
        Writer::beginAnswer();
        std::string s = out([&] { Writer::Write(c.doc); });
        EXPECT_EQ(s, "{\n\"Controllers\":[\n" + c.body + "\n]\n}\n");
    }
}

TEST_F(WriterTest, SilentWriterKeepsPrintfText) {
    WriterFactory::setWriterType(UnKnownWriter);
    // The document is swallowed by this writer, but text sent through printf still comes out.
    std::string s = out([] {
        Writer::Write(exampleJson());
        Writer::printf("%s %d\n", "help", 3);
        Writer::pageprint();
    });
    EXPECT_EQ(s, "help 3\n");
}

TEST_F(WriterTest, PrintfTextsOfAnyLength) {
    WriterFactory::setWriterType(UnKnownWriter);
    // With the newline added, the lengths are 4095, 4096, 4097 and 9001, which covers both sides
    // of 4096 and more than twice that size.
    for (size_t n : {size_t(4094), size_t(4095), size_t(4096), size_t(9000)}) {
        std::string text(n, 'x');
        // A single different character in the middle reveals pieces that were swapped or shifted,
        // which identical characters would hide.
        text[n / 2] = 'y';
        int written = 0;
        std::string s = out([&] {
            written = Writer::printf("%s\n", text.c_str());
            Writer::pageprint();
        });
        EXPECT_EQ(s, text + "\n") << n;
        EXPECT_EQ(written, static_cast<int>(n + 1)) << n;
    }
}

TEST_F(WriterTest, TextGoldenDrivesTable) {
    WriterFactory::setWriterType(LegacyWriter);
    std::string s = out([] { Writer::Write(exampleTable()); });
    // Numbers are right-aligned and texts left-aligned, and each column takes its widest entry
    // plus a space: 3 + 1 for DID and 5 + 1 for State give the ten dashes.
    EXPECT_EQ(s, "Controller = 0\n"
                 "\n"
                 "Drives :\n"
                 "======\n"
                 "\n"
                 "----------\n"
                 "DID State \n"
                 "----------\n"
                 "  7 Onln  \n"
                 "  8 Offln \n"
                 "----------\n"
                 "\n");
}

TEST_F(WriterTest, TextSectionsAndSpecialMembers) {
    WriterFactory::setWriterType(LegacyWriter);
    Object doc;
    // The two outer members print no heading of their own; their contents appear directly,
    // separated by a blank line.
    doc["Command Status"]["Status"] = String("Success");
    // Object information is skipped in text output, so x does not show up below.
    doc["Response Data"]["Object Information"]["x"] = Number(1);
    doc["Response Data"]["Hex"] = Number(255, Number::HexDump);
    doc["Response Data"]["Gap&"] = String("v");
    doc["Response Data"]["Nothing"] = Null();
    doc["Legacy Message"] = String("note");
    std::string s = out([&] { Writer::Write(doc); });
    EXPECT_EQ(s, "Status = Success\n\nHex = 0xFF\nGap = v\nNothing = null\n\nnote\n");
}

TEST_F(WriterTest, TextTablesEdgeCases) {
    WriterFactory::setWriterType(LegacyWriter);
    // A "Size" column of texts is right-aligned; a title ending in "&" is blank.
    Array rows;
    Object r1, r2;
    r1["Size"] = String("1.0 GB");
    // The blanked title still counts for the width. "Tag&" has four characters, so the column is
    // four wide although its values need two; with 8 for the sizes and a space after each column
    // that makes 14 dashes.
    r1["Tag&"] = String("ab");
    r2["Size"] = String("10.25 GB");
    r2["Tag&"] = String("c");
    rows.Insert(r1);
    rows.Insert(r2);
    Object doc;
    doc["T"] = rows;
    std::string s = out([&] { Writer::Write(doc); });
    EXPECT_EQ(s, "\nT :\n=\n\n"
                 "--------------\n"
                 "    Size      \n"
                 "--------------\n"
                 "  1.0 GB ab   \n"
                 "10.25 GB c    \n"
                 "--------------\n\n");

    // An array of strings prints only a newline; a later array prints normally.
    Array strings;
    strings.Insert(String("a"));
    Object d2;
    d2["S"] = strings;
    s = out([&] { Writer::Write(d2); });
    EXPECT_EQ(s, "\nS :\n=\n\n\n");
}

TEST_F(WriterTest, TextNestedArrayInRow) {
    WriterFactory::setWriterType(LegacyWriter);
    Array inner;
    Object i1;
    i1["X"] = Number(5);
    inner.Insert(i1);
    Object row;
    row["ID"] = Number(1);
    // An array cannot fit into a cell, so the cell shows a label and the array follows as a table
    // under the same label. The underline has seven characters, the length of "<Sub 0>" before
    // encoding.
    row["Sub"] = inner;
    Array rows;
    rows.Insert(row);
    Object doc;
    doc["R"] = rows;
    std::string s = out([&] { Writer::Write(doc); });
    EXPECT_EQ(s, "\nR :\n=\n\n"
                 "-------------\n"
                 "ID Sub       \n"
                 "-------------\n"
                 " 1 &lt;Sub 0&gt;   \n"
                 "-------------\n"
                 "\n&lt;Sub 0&gt;:\n=======\n"
                 "\n--\nX \n--\n5 \n--\n"
                 "\n");
}

TEST_F(WriterTest, TextObjectTableAndHexDumpString) {
    WriterFactory::setWriterType(LegacyWriter);
    Object doc;
    // Members between the two markers become the columns of a one-row table instead of separate
    // "name = value" lines.
    doc["Begin Table"] = Null();
    doc["Count"] = Number(12);
    doc["Name"] = String("alpha");
    doc["End Table"] = Null();
    // A hex dump string is broken every 48 characters, so 100 characters give lines of 48, 48 and
    // 4.
    std::string hex(100, 'h');
    doc["Dump"] = String(hex, String::HexDump);
    std::string s = out([&] { Writer::Write(doc); });
    EXPECT_EQ(s, "Count Name  \n"
                 "------------\n"
                 "   12 alpha \n"
                 "Dump = \n" +
                     std::string(48, 'h') + "\n" + std::string(48, 'h') + "\n" + std::string(4, 'h') + "\n");
}

TEST_F(WriterTest, LongTextFlushedInPiecesNothingLost) {
    WriterFactory::setWriterType(LegacyWriter);
    std::string big(5000, 'q');
    // Placed last, so that both a lost tail and a missing encoding at the end of a long text would
    // show.
    big += "<";
    std::string s = out([&] {
        Writer::puts(big.c_str());
        Writer::pageprint();
    });
    EXPECT_EQ(s, std::string(5000, 'q') + "&lt;");
}
