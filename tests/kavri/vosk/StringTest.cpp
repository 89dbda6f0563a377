#include "DebugLog.h"
#include "QarnString.h"

#include <cstring>
#include <gtest/gtest.h>

using qarnsrv::DynArray;
using qarnsrv::String;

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
        EXPECT_EQ(s.c_str()[s.Capacity()], '\0');
    }
}

TEST(String, BorrowedTextIsCopiedBeforeAChange) {
    char text[] = "borrowed";
    String s;
    s.Attach(text);
    EXPECT_TRUE(s.IsBorrowed());
    EXPECT_EQ(s.c_str(), text);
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
    EXPECT_EQ(s.Mid(6, 100).str(), "world");
    EXPECT_EQ(s.Mid(50, 3).str(), "");
    EXPECT_EQ(s.Right(5).str(), "world");
    EXPECT_EQ(s.Right(50).str(), "hello world");
    String t("text \t\n");
    t.TrimRight();
    EXPECT_EQ(t.str(), "text");
    String blanks("   ");
    blanks.TrimRight();
    EXPECT_TRUE(blanks.IsEmpty());
    EXPECT_TRUE(String("AbC").Equals(String("aBc"), true));
    EXPECT_FALSE(String("AbC").Equals(String("aBc")));
    EXPECT_FALSE(String("ab").Equals(String("abc")));
    EXPECT_EQ(String("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(String("ab").CompareNoCase("ABC"), 0);
    EXPECT_GT(String("b").CompareNoCase("a"), 0);
    EXPECT_TRUE(String("ab").Less(String("abc")));
    EXPECT_EQ((String("a") + "b" + String("c")).str(), "abc");
    EXPECT_EQ(("x" + String("y")).str(), "xy");
    String f;
    EXPECT_EQ(f.Format("%s-%d", std::string(100, 'z').c_str(), 7), 102);
    EXPECT_EQ(f.Length(), 102u);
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
    n.AssignText("abcdef", 3);
    EXPECT_EQ(n.str(), "abc");
    n.AssignText(nullptr, 3);
    EXPECT_TRUE(n.IsEmpty());
    String env("keep");
    EXPECT_FALSE(env.FromEnvironment("KAVRI_SURELY_UNSET_VARIABLE"));
    EXPECT_EQ(env.str(), "keep");
    String addr;
    const uint8_t v4[4] = {10, 0, 0, 2};
    addr.FormatAddress(1, v4);
    EXPECT_EQ(addr.str(), "10.0.0.2");
    uint8_t v6[16] = {};
    v6[15] = 1;
    addr.FormatAddress(2, v6);
    EXPECT_EQ(addr.str(), "::1");
    addr.FormatAddress(3, v6);
    EXPECT_EQ(addr.str(), "::1");
}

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
    uint8_t *gap = e.InsertGap(2, 2);
    gap[0] = 'X';
    gap[1] = 'Y';
    EXPECT_EQ(std::string((char *)e.Data(), e.Size()), "abXYcdef");
    e.Erase(0, 3);
    EXPECT_EQ(std::string((char *)e.Data(), e.Size()), "Ycdef");
    e.SetSizeZeroFilled(7);
    EXPECT_EQ(e.Data()[6], 0);
    e.Shrink();
    EXPECT_EQ(e.Capacity(), 7u);
    const char borrowed[] = "ro";
    DynArray f;
    f.Borrow(borrowed, 2);
    f.MakeOwned();
    EXPECT_NE((const void *)f.Data(), (const void *)borrowed);
    EXPECT_EQ(f.Capacity(), 16u);
}

TEST(Helpers, GuidHexDumpAndBits) {
    qarnsrv::GUID zero{};
    EXPECT_EQ(zero.ToString().str(), "00000000-0000-0000-0000-000000000000");
    qarnsrv::GUID g{0x1234ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}};
    EXPECT_EQ(g.ToString().str(), "1234ABCD-EF01-2345-6789-ABCDEF012345");
    EXPECT_EQ(qarnsrv::GuidToText(g, true).str(), "{1234abcd-ef01-2345-6789-abcdef012345}");
    EXPECT_EQ(qarnsrv::GuidToWideString(g, false), L"1234abcd-ef01-2345-6789-abcdef012345");

    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = (uint8_t)(0x41 + i);
    qarnsrv::StringList lines;
    qarnsrv::HexDumpLines(lines, data, sizeof data);
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines.At(0).str(), "0000:  41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
    EXPECT_EQ(lines.At(1).str(), "0010:  51 52 53 54" + std::string(36, ' ') + "  QRST" + std::string(12, ' '));

    uint32_t words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    qarnsrv::BitsFromText(words, 2, "1x01");
    EXPECT_EQ(words[0], 0xDu);
    EXPECT_EQ(words[1], 0u);
    char text[] = "000000";
    const uint32_t bits[1] = {0x25};
    qarnsrv::BitsToText(bits, 1, text);
    EXPECT_STREQ(text, "100101");

    char swap[] = "abcXY";
    qarnsrv::SwapAdjacentBlocks(swap, 3, 2);
    EXPECT_STREQ(swap, "XYabc");
    char *dup = qarnsrv::StrDup(nullptr);
    EXPECT_STREQ(dup, "");
    qarnsrv::Free(dup);
    char up[] = "MiXeD";
    EXPECT_STREQ(qarnsrv::StrUpr(up), "MIXED");
    EXPECT_STREQ(qarnsrv::StrLwr(up), "mixed");
}

TEST(WString, GrowthAndBorrowing) {
    qarnsrv::WString zeros(3);
    EXPECT_EQ(std::wstring(zeros.c_str()), L"000");
    EXPECT_EQ(zeros.m_Capacity, 7u); // 16 bytes needed: 32 given, (32 - 1) / 4 characters
    qarnsrv::WString bytes(std::vector<uint8_t>{'a', 'b'});
    EXPECT_EQ(std::wstring(bytes.c_str()), L"ab");
    bytes.SetLength(20, false);
    EXPECT_EQ(bytes.m_Capacity, 31u); // 84 bytes round up to 128
    EXPECT_EQ(bytes.c_str()[20], L'\0');
    bytes.Resize(0);
    EXPECT_EQ(bytes.Length(), 0u);
    qarnsrv::WString empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(std::wstring(empty.c_str()), L"");
}
