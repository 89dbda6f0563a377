#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "StrFunc.h"

namespace {
std::string units(U64 kib) {
    char buf[64];
    ConvertSizetoUnits(kib, buf);
    return buf;
}
std::string iec(U64 kib) {
    char buf[64];
    ConvertVdSizetoGiBUnits(kib, buf);
    return buf;
}
std::string market(U64 sectors, int sectorSize = 512) {
    char buf[64];
    ConvertSizetoGibUnits(sectors, buf, sectorSize);
    return buf;
}
} // namespace

TEST(SizeHelpers, DecimalAndIecUnits) {
    struct Case {
        U64 kib;
        const char *decimal;
        const char *binary;
    } cases[] = {
        {0, "0 KB", "0 KiB"},
        {1023, "1023 KB", "1023 KiB"},
        {1024, "1.000 MB", "1.000 MiB"},
        {1536, "1.500 MB", "1.500 MiB"},
        {1048575, "1023.999 MB", "1023.999 MiB"},
        {1048576, "1.000 GB", "1.000 GiB"},
        {1234567, "1.177 GB", "1.176 GiB"},
        {3221225472ULL, "3.000 TB", "3.000 TiB"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(units(c.kib), c.decimal) << c.kib;
        EXPECT_EQ(iec(c.kib), c.binary) << c.kib;
    }
}

TEST(SizeHelpers, MarketedCapacity) {
    struct Case {
        U64 sectors;
        int sectorSize;
        const char *text;
    } cases[] = {
        {71132960, 512, "36.00 GB"},
        {143374738, 512, "72.00 GB"},
        {286749488, 512, "146.00 GB"},
        {585937500, 512, "300.00 GB"},
        {97696368, 512, "50.00 GB"},
        {937703088, 512, "480.00 GB"},
        {976773168, 512, "500.00 GB"},
        {1953525168, 512, "1.00 TB"},
        {3907029168ULL, 512, "2.00 TB"},
        {31251759104ULL, 512, "16.00 TB"},
        {488378646, 4096, "2.00 TB"},
        {0, 512, "0.00 GB"},
        {15628053168ULL, 512, "8.00 TB"},
        {15628053169ULL, 512, "8.00 TB"},
        // Below the 50 GB base of the capacity rule: plain decimal, no wrap-around.
        {97696367, 512, "50.00 GB"},
        {20000000, 512, "10.00 GB"},
        {2000000, 0, "1.00 GB"},
        {1000, 512, "0.00 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(market(c.sectors, c.sectorSize), c.text) << c.sectors;
}

TEST(SizeHelpers, TextHelpers) {
    char buf[32];
    Convertitoa(0, buf);
    EXPECT_STREQ(buf, "0");
    Convertitoa(4294967295u, buf);
    EXPECT_STREQ(buf, "4294967295");
    EXPECT_EQ(Calcstrlen("abcd"), 4);
    GetValToString(1536, buf);
    EXPECT_STREQ(buf, "1.500 ");
    GetValToString(1034, buf);
    EXPECT_STREQ(buf, "1.009 ");
    GetValToString(1126, buf);
    EXPECT_STREQ(buf, "1.099 ");
}

TEST(SizeHelpers, ParsingToBlocks) {
    struct Case {
        const char *text;
        U64 whole;
        U32 thousandths;
    } cases[] = {
        {"10", 10, 0},     {"10.5", 10, 500},   {"10.25", 10, 250}, {"10.10", 10, 100},
        {"10.05", 10, 50}, {"10.125", 10, 125}, {"1.10", 1, 100},   {"1.01", 1, 10},
        {"1.1", 1, 100},   {"0.005", 0, 5},     {"2.0", 2, 0},      {"3.14159", 3, 141},
    };
    for (const Case &c : cases) {
        U64 whole = 99;
        U32 dec = 99;
        ConvertDecimaltoInt(c.text, &whole, &dec);
        EXPECT_EQ(whole, c.whole) << c.text;
        EXPECT_EQ(dec, c.thousandths) << c.text;
    }
    U64 v = 0;
    ConvertSztoBlocks(2, 10, 500, true, &v);
    EXPECT_EQ(v, 22020096u);
    ConvertSztoBlocks(2, 10, 500, false, &v);
    EXPECT_EQ(v, 20971520u);
    ConvertSztoBlocks(0, 3, 500, true, &v);
    EXPECT_EQ(v, 7u);
    ConvertSztoBlocks(3, 1, 500, true, &v);
    EXPECT_EQ(v, 3221225472u);
    v = 77;
    ConvertSztoBlocks(4, 1, 0, true, &v);
    EXPECT_EQ(v, 77u);
}
