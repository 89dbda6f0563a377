/*
 * Fixes the exact behaviour of the text and buffer classes String, WString and DynArray and of
 * some free helpers. Much of it works through tables of small cases that cover the edges:
 * positions past the end, null or empty arguments, bytes after a NUL, and arguments that point
 * into the object's own buffer. Capacities are compared as exact numbers, so a change to the
 * growth steps has to be made here too. Borrowed text gets its own checks, since an edit must copy
 * it before writing.
 */
#include "DebugLog.h"
#include "QarnString.h"

#include <cstring>
#include <gtest/gtest.h>

using qarnsrv::DynArray;
using qarnsrv::String;

// Capacity is the block size less one for the closing NUL. Reserving 14 needs 15 bytes and fits a
// block of 16, capacity 15. Reserving 15 needs 16 and already moves on to 32, capacity 31. At 63
// the need is 64: exact takes 64, otherwise the block becomes 128.
TEST(String, GrowthSizes) {
    struct Case {
        size_t reserve;
        bool exact;
        uint32_t capacity;
    };
    // need = n + 1: 16, 32, 48, 64 up to 63; above, exact or the next power of two.
    for (const Case &c : {Case{14, false, 15}, Case{15, false, 31}, Case{46, false, 47}, Case{62, false, 63},
                          Case{63, false, 127}, Case{63, true, 63}, Case{100, true, 100}, Case{100, false, 127}}) {
        String s;
        s.Reserve(c.reserve, c.exact);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.reserve << (c.exact ? " exact" : "");
        // The last byte of the block is a NUL right after Reserve, before any text has been
        // written.
        EXPECT_EQ(s.c_str()[s.Capacity()], '\0');
    }
}

// A result exactly as long as the capacity fits with its closing NUL: it is
// written in one pass, the capacity stays, and one more character grows it.
// (Reserving 14, 15, 31 and 63 gives the capacities 15, 31, 31 and 63.)
TEST(String, FormatFillingTheCapacityExactly) {
    for (const size_t reserve : {14u, 15u, 31u, 63u}) {
        String s;
        s.Reserve(reserve, false);
        // The text is sized by the capacity really given and not by the request, so it fills the
        // buffer to the last character.
        const size_t n = s.Capacity();
        ASSERT_GE(n, reserve);
        const std::string text(n, 'x');
        // The buffer has room for n characters and the NUL. Taking a result of n for a cut one
        // would grow the string without need; allowing one more would lose the NUL.
        EXPECT_EQ(s.Format("%s", text.c_str()), static_cast<int>(n)) << reserve;
        EXPECT_EQ(s.Length(), n) << reserve;
        EXPECT_EQ(s.Capacity(), n) << reserve;
        EXPECT_EQ(std::string(s.c_str()), text) << reserve;
        // n + 1 characters no longer fit, so the string has to grow and format again; the last
        // character would be missing if the first attempt were kept.
        EXPECT_EQ(s.Format("%s!", text.c_str()), static_cast<int>(n + 1)) << reserve;
        EXPECT_EQ(s.Length(), n + 1) << reserve;
        EXPECT_EQ(std::string(s.c_str()), text + "!") << reserve;
    }
}

TEST(String, BorrowedTextIsCopiedBeforeAChange) {
    char text[] = "borrowed";
    String s;
    // Attach keeps the pointer it was given, as the comparison of addresses shows, so the text
    // must outlive the String until an edit makes a copy.
    s.Attach(text);
    EXPECT_TRUE(s.IsBorrowed());
    EXPECT_EQ(s.c_str(), text);
    // The append needs room that the caller's array does not have. The String moves to its own
    // buffer first and the array stays as it was.
    s.Append("!", 1);
    EXPECT_STREQ(s.c_str(), "borrowed!");
    EXPECT_STREQ(text, "borrowed");
    String e;
    e.Attach("");
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_STREQ(e.c_str(), "");
}

TEST(String, Operations) {
    String s("hello world");
    // A count past the end is cut to what is there, and a start past the end gives an empty
    // string.
    EXPECT_EQ(s.Mid(6, 100).str(), "world");
    EXPECT_EQ(s.Mid(50, 3).str(), "");
    EXPECT_EQ(s.Right(5).str(), "world");
    EXPECT_EQ(s.Right(50).str(), "hello world");
    String t("text \t\n");
    t.TrimRight();
    EXPECT_EQ(t.str(), "text");
    // Trimming a text made up of blanks has to stop at length 0 and not run past the front.
    String blanks("   ");
    blanks.TrimRight();
    EXPECT_TRUE(blanks.IsEmpty());
    // The second argument of Equals turns on comparison without regard to case; left out, case
    // matters.
    EXPECT_TRUE(String("AbC").Equals(String("aBc"), true));
    EXPECT_FALSE(String("AbC").Equals(String("aBc")));
    EXPECT_FALSE(String("ab").Equals(String("abc")));
    EXPECT_EQ(String("abc").CompareNoCase("ABC"), 0);
    // When one text is the beginning of the other, the shorter one sorts first.
    EXPECT_LT(String("ab").CompareNoCase("ABC"), 0);
    EXPECT_GT(String("b").CompareNoCase("a"), 0);
    EXPECT_TRUE(String("ab").Less(String("abc")));
    EXPECT_EQ((String("a") + "b" + String("c")).str(), "abc");
    EXPECT_EQ(("x" + String("y")).str(), "xy");
    String f;
    // 100 letters, the dash and the digit make 102, so the result has to grow past the small block
    // steps.
    EXPECT_EQ(f.Format("%s-%d", std::string(100, 'z').c_str(), 7), 102);
    EXPECT_EQ(f.Length(), 102u);
    // An empty result replaces the 102 characters from before and does not leave them in place.
    EXPECT_EQ(f.Format("%s", ""), 0);
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(String("%d.%d", 1, 2).str(), "1.2");
    String a("source"), b;
    b.MoveFrom(a);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.str(), "source");
    String bytesStr;
    bytesStr.FromBytes({'a', 0, 'b'});
    EXPECT_EQ(bytesStr.Length(), 3u);
    String n;
    // The count limits how much is taken from the source. With a null source the count is ignored
    // and the string becomes empty.
    n.AssignText("abcdef", 3);
    EXPECT_EQ(n.str(), "abc");
    n.AssignText(nullptr, 3);
    EXPECT_TRUE(n.IsEmpty());
    String env("keep");
    // A variable that is not set returns false and leaves the old text, so a default can be put in
    // beforehand.
    EXPECT_FALSE(env.FromEnvironment("KAVRI_SURELY_UNSET_VARIABLE"));
    EXPECT_EQ(env.str(), "keep");
    String addr;
    const uint8_t v4[4] = {10, 0, 0, 2};
    // Kind 1 reads four bytes and writes them as dotted decimals. Kind 2 reads sixteen and uses
    // the short IPv6 form, so fifteen zeros and a 1 become "::1"; kind 3 on the same bytes ends
    // with the same text.
    addr.FormatAddress(1, v4);
    EXPECT_EQ(addr.str(), "10.0.0.2");
    uint8_t v6[16] = {};
    v6[15] = 1;
    addr.FormatAddress(2, v6);
    EXPECT_EQ(addr.str(), "::1");
    addr.FormatAddress(3, v6);
    EXPECT_EQ(addr.str(), "::1");
}

// Reserve gives more than was asked, even in its exact form: 16 becomes 32 with exact and 48
// without. Unlike String there is no closing NUL to count.
TEST(DynArray, GrowthAndEdits) {
    DynArray a;
    a.Reserve(16, false);
    EXPECT_EQ(a.Capacity(), 48u);
    DynArray b;
    b.Reserve(16, true);
    EXPECT_EQ(b.Capacity(), 32u);
    DynArray c;
    c.Reserve(20, false);
    EXPECT_EQ(c.Capacity(), 48u);
    DynArray d;
    d.Reserve(64, false);
    EXPECT_EQ(d.Capacity(), 128u);
    DynArray e("abcdef", 6);
    // The gap opens before index 2 and its bytes are for the caller to fill. The pointer leads
    // into the array's own buffer, so it should be used before the next change to the array.
    uint8_t *gap = e.InsertGap(2, 2);
    gap[0] = 'X';
    gap[1] = 'Y';
    EXPECT_EQ(std::string((char *)e.Data(), e.Size()), "abXYcdef");
    // Removes "abX" and moves the rest to the front, leaving 5 bytes.
    e.Erase(0, 3);
    EXPECT_EQ(std::string((char *)e.Data(), e.Size()), "Ycdef");
    // Growing from 5 to 7 adds two zero bytes; the last one is checked.
    e.SetSizeZeroFilled(7);
    EXPECT_EQ(e.Data()[6], 0);
    // Shrink brings the capacity down to the exact size, without the rounding that Reserve
    // applies.
    e.Shrink();
    EXPECT_EQ(e.Capacity(), 7u);
    const char borrowed[] = "ro";
    DynArray f;
    f.Borrow(borrowed, 2);
    // The two borrowed bytes move into a block of the array's own, which has the smallest size of
    // 16.
    f.MakeOwned();
    EXPECT_NE((const void *)f.Data(), (const void *)borrowed);
    EXPECT_EQ(f.Capacity(), 16u);
}

TEST(Helpers, GuidHexDumpAndBits) {
    qarnsrv::GUID zero{};
    EXPECT_EQ(zero.ToString().str(), "00000000-0000-0000-0000-000000000000");
    // The first three fields print as numbers. The eight bytes after them print in array order,
    // two before the last dash and six behind it.
    qarnsrv::GUID g{0x1234ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}};
    EXPECT_EQ(g.ToString().str(), "1234ABCD-EF01-2345-6789-ABCDEF012345");
    // This form prints in lower case, where ToString uses upper case, and the flag adds the
    // braces.
    EXPECT_EQ(qarnsrv::GuidToText(g, true).str(), "{1234abcd-ef01-2345-6789-abcdef012345}");
    EXPECT_EQ(qarnsrv::GuidToWideString(g, false), L"1234abcd-ef01-2345-6789-abcdef012345");

    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = (uint8_t)(0x41 + i);
    qarnsrv::StringList lines;
    qarnsrv::HexDumpLines(lines, data, sizeof data);
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines.At(0).str(), "0000:  41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
    // Twelve missing bytes leave 12 * 3 = 36 blanks in the hex part and 12 in the text part, so
    // the columns line up with those of a full line.
    EXPECT_EQ(lines.At(1).str(), "0010:  51 52 53 54" + std::string(36, ' ') + "  QRST" + std::string(12, ' '));

    // The words start with all bits set so that the test can tell cleared bits from untouched
    // ones: the second word and the upper bits of the first must end as 0.
    uint32_t words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    qarnsrv::BitsFromText(words, 2, "1x01");
    // The leftmost character is the highest bit. The x comes out as a set bit here, so the text
    // reads as binary 1101, which is 0xD.
    EXPECT_EQ(words[0], 0xDu);
    EXPECT_EQ(words[1], 0u);
    char text[] = "000000";
    const uint32_t bits[1] = {0x25};
    // Written highest bit first into the six characters of the buffer: 0x25 is binary 100101.
    qarnsrv::BitsToText(bits, 1, text);
    EXPECT_STREQ(text, "100101");

    char swap[] = "abcXY";
    // The two lengths describe neighbouring blocks, "abc" and "XY", which change places inside the
    // same buffer.
    qarnsrv::SwapAdjacentBlocks(swap, 3, 2);
    EXPECT_STREQ(swap, "XYabc");
    // A null source gives an allocated empty text and not a null pointer, so the result has to be
    // released with Free in this case as well.
    char *dup = qarnsrv::StrDup(nullptr);
    EXPECT_STREQ(dup, "");
    qarnsrv::Free(dup);
    // Both case helpers change the text in place and return it, so they need a writable array and
    // not a literal.
    char up[] = "MiXeD";
    EXPECT_STREQ(qarnsrv::StrUpr(up), "MIXED");
    EXPECT_STREQ(qarnsrv::StrLwr(up), "mixed");
}

TEST(WString, GrowthAndBorrowing) {
    // A number alone makes a text of that many '0' digits, not of NUL characters.
    qarnsrv::WString zeros(3);
    EXPECT_EQ(std::wstring(zeros.c_str()), L"000");
    EXPECT_EQ(zeros.m_Capacity, 7u); // 16 bytes needed: 32 given, (32 - 1) / 4 characters
    // Each byte becomes one wide character.
    qarnsrv::WString bytes(std::vector<uint8_t>{'a', 'b'});
    EXPECT_EQ(std::wstring(bytes.c_str()), L"ab");
    bytes.SetLength(20, false);
    EXPECT_EQ(bytes.m_Capacity, 31u); // 84 bytes round up to 128
    EXPECT_EQ(bytes.c_str()[20], L'\0');
    bytes.Resize(0);
    EXPECT_EQ(bytes.Length(), 0u);
    // Even a string that was never given any text returns a readable empty text.
    qarnsrv::WString empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(std::wstring(empty.c_str()), L"");
}

TEST(String, Searches) {
    // The same value has two roles: as a result it means nothing was found, and as a start
    // position for the backward searches it means from the end.
    const uint32_t none = String::kNotFound;
    EXPECT_EQ(none, 0x7FFFFFFFu);
    enum Op { FindChar, FindText, ReverseChar, FirstOf, LastOf };
    struct Case {
        const char *text;
        Op op;
        const char *arg; // the character is arg[0] for the single-character searches
        uint32_t from;
        uint32_t expected;
    };
    // In "a/b/c" the slashes are at 1 and 3: forward from 2 finds 3, backward from 2 finds 1. A
    // start past the end finds nothing going forward but is pulled back to the last character
    // going backward. An empty or null set or text is not found, even at position 0.
    const Case cases[] = {
        {"a/b/c", FindChar, "/", 0, 1},
        {"a/b/c", FindChar, "/", 2, 3},
        {"a/b/c", FindChar, "/", 4, none},
        {"a/b/c", FindChar, "/", 99, none}, // from past the end
        {"", FindChar, "x", 0, none},
        {"a/b/c", ReverseChar, "/", none, 3},
        {"a/b/c", ReverseChar, "/", 2, 1},
        {"a/b/c", ReverseChar, "a", 99, 0}, // clamped to the last character
        {"a/b/c", ReverseChar, "c", none, 4},
        {"abc", ReverseChar, "x", none, none},
        {"", ReverseChar, "x", none, none},
        {"k: v;w", FirstOf, ":;", 0, 1},
        {"k: v;w", FirstOf, ":;", 2, 4},
        {"k: v;w", FirstOf, "", 0, none},
        {"k: v;w", FirstOf, nullptr, 0, none},
        {"k: v;w", FirstOf, "xyz", 0, none},
        {"/x.d/file", LastOf, "./", none, 4},
        {"/x.d/file", LastOf, "./", 3, 2},
        {"/x.d/file", LastOf, "z", none, none},
        {"", LastOf, "/", none, none},
        {"abcabc", FindText, "bc", 0, 1},
        {"abcabc", FindText, "bc", 2, 4},
        {"abcabc", FindText, "bc", 5, none},
        {"abcabc", FindText, "abcabc", 0, 0},
        {"abcabc", FindText, "abcabcd", 0, none},
        {"abcabc", FindText, "", 0, none},
        {"abcabc", FindText, nullptr, 0, none},
        {"abcabc", FindText, "c", 99, none},
    };
    for (const Case &c : cases) {
        // The string is const, so the searches must be callable without changing it.
        const String s(c.text);
        uint32_t got = 0;
        switch (c.op) {
        case FindChar:
            got = s.Find(c.arg[0], c.from);
            break;
        case FindText:
            got = s.Find(c.arg, c.from);
            break;
        case ReverseChar:
            got = s.ReverseFind(c.arg[0], c.from);
            break;
        case FirstOf:
            got = s.FindFirstOf(c.arg, c.from);
            break;
        case LastOf:
            got = s.FindLastOf(c.arg, c.from);
            break;
        }
        // A null argument is shown as "(null)", because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(got, c.expected) << '"' << c.text << "\" op " << c.op << " arg " << (c.arg ? c.arg : "(null)")
                                   << " from " << c.from;
    }
    // Defaults: from the start, from the end.
    EXPECT_EQ(String("x=y=z").Find('='), 1u);
    EXPECT_EQ(String("x=y=z").ReverseFind('='), 3u);
    EXPECT_EQ(String("x=y=z").FindLastOf("="), 3u);
    // Text holding a NUL byte is searched over its whole length.
    String bytes;
    bytes.FromBytes({'a', 0, 'b'});
    // The position counts bytes, with the NUL as one of them, so the b is at 2. A search built on
    // C string functions would stop at 1.
    EXPECT_EQ(bytes.Find('b'), 2u);
    EXPECT_EQ(bytes.FindFirstOf("b"), 2u);
}

TEST(String, Edits) {
    struct ReplaceCase {
        const char *text, *from, *to, *expected;
        int count;
    };
    for (const ReplaceCase &c : {
             // Matches are taken from left to right without overlap, so "aaaa" holds "aa" twice
             // and not three times. An empty or null search text changes nothing and counts 0,
             // while an empty or null replacement removes the matches.
             ReplaceCase{"a\nb\n", "\n", "\r\n", "a\r\nb\r\n", 2},
             ReplaceCase{"aaa", "a", "aa", "aaaaaa", 3}, // replaced text is not rescanned
             ReplaceCase{"aaaa", "aa", "b", "bb", 2},
             ReplaceCase{"abc", "x", "y", "abc", 0},
             ReplaceCase{"abc", "", "y", "abc", 0},
             ReplaceCase{"abc", nullptr, "y", "abc", 0},
             ReplaceCase{"a-b-c", "-", "", "abc", 2},
             ReplaceCase{"a-b-c", "-", nullptr, "abc", 2},
             ReplaceCase{"--", "-", "", "", 2},
             ReplaceCase{"", "-", "+", "", 0},
         }) {
        String s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(s.str(), c.expected) << c.text;
    }

    // A position at or past the end, or a count of 0, leaves the text unchanged.
    struct DeleteCase {
        const char *text;
        uint32_t pos, count;
        const char *expected;
    };
    for (const DeleteCase &c : {
             DeleteCase{"abcdef", 1, 2, "adef"},
             DeleteCase{"abcdef", 4, 99, "abcd"}, // clamped to the end
             DeleteCase{"abcdef", 6, 1, "abcdef"},
             DeleteCase{"abcdef", 99, 1, "abcdef"},
             DeleteCase{"abcdef", 0, 6, ""},
             DeleteCase{"abcdef", 2, 0, "abcdef"},
         }) {
        String s(c.text);
        s.Delete(c.pos, c.count);
        EXPECT_EQ(s.str(), c.expected) << c.text << " " << c.pos << "+" << c.count;
        // The NUL must move along with the shortened text, or c_str() would still show the old
        // tail.
        EXPECT_EQ(s.c_str()[s.Length()], '\0');
    }

    struct TrimCase {
        const char *text, *expected;
    };
    for (const TrimCase &c : {TrimCase{" \t a b \n", "a b"}, TrimCase{"   ", ""}, TrimCase{"", ""}, TrimCase{"x", "x"},
                              TrimCase{"\r\nvalue", "value"}}) {
        String s(c.text);
        s.Trim();
        EXPECT_EQ(s.str(), c.expected) << '"' << c.text << '"';
    }
    String trailingNul;
    // On the right a NUL is trimmed like a blank: the last blank goes first, then the NUL behind
    // the v.
    trailingNul.FromBytes({' ', 'v', 0, ' '});
    trailingNul.Trim();
    EXPECT_EQ(trailingNul.str(), "v");

    // Edits of borrowed text work on a copy.
    char text[] = "  a-b  ";
    String borrowed;
    borrowed.Attach(text);
    // Step by step the text becomes "a-b", "a+b" and "+b", while the caller's array keeps its
    // blanks and dash.
    borrowed.Trim();
    borrowed.Replace("-", "+");
    borrowed.Delete(0, 1);
    EXPECT_EQ(borrowed.str(), "+b");
    EXPECT_STREQ(text, "  a-b  ");

    // The replacement may come from the string itself.
    String self("ab");
    // The replacement is the string's own text "ab", so it has to stay readable while the result
    // is built. Freeing or overwriting the buffer too early would spoil "abb".
    EXPECT_EQ(self.Replace("a", self.c_str()), 1);
    EXPECT_EQ(self.str(), "abb");
}

TEST(String, AppendsCompareAndConstruction) {
    String s;
    // The cast tells the compiler which overload a null argument means. Null and empty texts add
    // nothing and do not break the chain.
    s.Append("ab").Append('c').Append(static_cast<const char *>(nullptr)).Append("");
    EXPECT_EQ(s.str(), "abc");
    // The return value counts just the added part: "-42-" and 80 letters make 84, and with the 3
    // characters from before the length is 87.
    EXPECT_EQ(s.AppendFormat("-%d-%s", 42, std::string(80, 'q').c_str()), 84);
    EXPECT_EQ(s.str(), "abc-42-" + std::string(80, 'q'));
    EXPECT_EQ(s.AppendFormat("%s", ""), 0);
    EXPECT_EQ(s.Length(), 87u);
    String self("xy");
    // The source lies in the buffer that may have to grow, so it must stay valid until its two
    // characters are copied.
    self.Append(self.c_str());
    EXPECT_EQ(self.str(), "xyxy");

    // A null pointer compares equal to an empty string and to nothing else in this table.
    struct EqualsCase {
        const char *text, *other;
        bool equal;
    };
    for (const EqualsCase &c :
         {EqualsCase{"abc", "abc", true}, EqualsCase{"abc", "ABC", false}, EqualsCase{"abc", "ab", false},
          EqualsCase{"ab", "abc", false}, EqualsCase{"", "", true}, EqualsCase{"", nullptr, true},
          EqualsCase{"a", nullptr, false}}) {
        EXPECT_EQ(String(c.text).EqualsExact(c.other), c.equal) << c.text << " / " << (c.other ? c.other : "(null)");
    }
    String withNul;
    withNul.FromBytes({'a', 0});
    // The string has two bytes, a and a NUL, and the C text has one. Comparing up to the first NUL
    // would wrongly call them equal.
    EXPECT_FALSE(withNul.EqualsExact("a"));
    // Every byte counts, with or without case: the first, the last, and
    // those after a NUL.
    struct CaseCase {
        std::vector<uint8_t> text, other;
        bool equal, equalIgnoringCase;
    };
    for (const CaseCase &c :
         {CaseCase{{'x', 'b', 'c'}, {'a', 'b', 'c'}, false, false},
          CaseCase{{'a', 'b', 'x'}, {'a', 'b', 'c'}, false, false},
          CaseCase{{'X', 'b', 'c'}, {'x', 'B', 'C'}, false, true}, CaseCase{{'a', 0, 'b'}, {'a', 0, 'c'}, false, false},
          CaseCase{{'a', 0, 'b'}, {'A', 0, 'B'}, false, true}, CaseCase{{'a', 0, 'b'}, {'a', 0, 'b'}, true, true}}) {
        String text, other;
        text.FromBytes(c.text);
        other.FromBytes(c.other);
        // Built from the raw bytes with their length, so a failure message also shows what follows
        // a NUL.
        const std::string shown =
            std::string(c.text.begin(), c.text.end()) + " / " + std::string(c.other.begin(), c.other.end());
        EXPECT_EQ(text.Equals(other), c.equal) << shown;
        EXPECT_EQ(text.Equals(other, true), c.equalIgnoringCase) << shown;
    }

    const char range[] = "host:port";
    // Two character pointers mean start and end, the end not included, and not a format with one
    // argument. An end at or before the start gives an empty string and no huge length.
    EXPECT_EQ(String(range, range + 4).str(), "host");
    EXPECT_EQ(String(range + 5, range + 9).str(), "port");
    EXPECT_TRUE(String(range + 4, range + 4).IsEmpty());
    EXPECT_TRUE(String(range + 4, range + 1).IsEmpty());
    const std::string part("abcdef");
    EXPECT_EQ(String(part.data() + 1, part.data() + 3).str(), "bc");
    // A format with several arguments still formats.
    EXPECT_EQ(String("%s=%s", "k", "v").str(), "k=v");
    EXPECT_EQ(String("%s#%d", "k", 1).str(), "k#1");

    String source("moved text");
    const char *buffer = source.c_str();
    String target(std::move(source));
    EXPECT_EQ(target.str(), "moved text");
    EXPECT_EQ(target.c_str(), buffer); // the buffer is taken over, not copied
    // The source stays usable after the move: it reads as an empty text and can be filled again,
    // with a buffer of its own.
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_STREQ(source.c_str(), "");
    source.Append("reused");
    EXPECT_EQ(source.str(), "reused");

    EXPECT_EQ(qarnsrv::ToLowerCopy("MiXeD-Case 1"), "mixed-case 1");
    EXPECT_EQ(qarnsrv::ToLowerCopy(""), "");
}

TEST(WString, AssignAndGuid) {
    qarnsrv::WString w;
    w.Assign(L"wide text", 4);
    EXPECT_EQ(std::wstring(w.c_str()), L"wide");
    EXPECT_EQ(w.Length(), 4u);
    // Source and target overlap here, so the characters must be moved in a way that allows it, and
    // the old buffer must not be released first.
    w.Assign(w.c_str() + 1, 2); // source inside its own buffer
    EXPECT_EQ(std::wstring(w.c_str()), L"id");
    // The count of 3 does not lead to reading past the terminator or through null; the earlier "x"
    // must be gone in both cases.
    for (const wchar_t *empty : {static_cast<const wchar_t *>(nullptr), L""}) {
        qarnsrv::WString e;
        e.Assign(L"x", 1);
        e.Assign(empty, 3);
        EXPECT_EQ(e.Length(), 0u);
        EXPECT_EQ(std::wstring(e.c_str()), L"");
    }
    qarnsrv::WString zero;
    zero.Assign(L"abc", 0);
    EXPECT_EQ(zero.Length(), 0u);

    const qarnsrv::GUID g{0x1234ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}};
    qarnsrv::WString gw;
    gw.FromGuid(g, true);
    EXPECT_EQ(std::wstring(gw.c_str()), L"{1234abcd-ef01-2345-6789-abcdef012345}");
    // The second call writes the shorter form over the longer one: 32 digits and 4 dashes give 36,
    // with nothing left of the 38 from before.
    gw.FromGuid(g, false);
    EXPECT_EQ(std::wstring(gw.c_str()), L"1234abcd-ef01-2345-6789-abcdef012345");
    EXPECT_EQ(gw.Length(), 36u);
}
