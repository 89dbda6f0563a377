// Text helpers of the IT commands and the connector-name joining rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ITUtils.h"
#include "ItChipNames.h"
#include "ITVolUtils.h"

namespace {

using namespace ITUtils;

// 255 is the answer for a character that is no digit of the base: '9' gives it in base 8, and '{',
// just past 'z', in base 16. 0xC1 is 'A' with the top bit set and negative where char is signed,
// so it must be neither masked to a letter nor used as a raw index.
TEST(ItTextHelpers, CharToInt) {
    const struct {
        char ch;
        int base, value;
    } cases[] = {{'f', 16, 15},  {'F', 16, 15}, {'9', 8, 255},  {'7', 8, 7},
                 {'g', 16, 255}, {'0', 2, 0},   {'{', 16, 255}, {static_cast<char>(0xC1), 16, 255}};
    for (const auto &c : cases)
        EXPECT_EQ(CharToInt(c.ch, c.base), c.value) << c.ch << " base " << c.base;
}

// Up to sixteen digits are split from the right: the nine of "0x123456789" put 23456789 in the low
// word and the leading 1 in the high word. Empty text and a bare prefix succeed as zero; a
// seventeenth digit is refused.
TEST(ItTextHelpers, ConvertHex) {
    const struct {
        const char *text;
        bool ok;
        U32 high, low;
    } cases[] = {
        {"0x1F", true, 0, 0x1F},
        {"1234567890ABCDEF", true, 0x12345678, 0x90ABCDEF},
        {"0x123456789", true, 1, 0x23456789},
        {"0Xabcdef", true, 0, 0xABCDEF},
        {"", true, 0, 0},
        {"0x", true, 0, 0},
        {"12345678901234567", false, 0, 0},
        {"12 4", false, 0, 0},
        {"-1", false, 0, 0},
        // A bad digit among the last eight: the high word is already stored.
        {"1234567890ABCDEG", false, 0x12345678, 0},
    };
    for (const auto &c : cases) {
        // No row expects 99, so a word left unwritten shows up, also in the refused rows, which
        // expect zeros.
        U32 high = 99, low = 99;
        // The low word is passed first, the reverse of the table's columns.
        EXPECT_EQ(ConvertHex(c.text, &low, &high), c.ok) << c.text;
        EXPECT_EQ(high, c.high) << c.text;
        EXPECT_EQ(low, c.low) << c.text;
    }
    U32 w = 0;
    EXPECT_FALSE(ConvertHex("1", nullptr, &w));
    EXPECT_FALSE(ConvertHex(nullptr, &w, &w));
}

// Trimming works in place and never goes below one character: blank text keeps one space, and
// empty text grows to one, so even an empty buffer needs room for two bytes.
TEST(ItTextHelpers, TrimAndAlphaNum) {
    const struct {
        const char *in, *out;
    } cases[] = {{"ABC  ", "ABC"}, {"A B", "A B"}, {"   ", " "}, {"", " "}, {"X\t\n", "X"}};
    for (const auto &c : cases) {
        char buf[16] = {0};
        std::strcpy(buf, c.in);
        trimEndSpaces(buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
    EXPECT_TRUE(isStrAlphaNum("abc123"));
    EXPECT_FALSE(isStrAlphaNum("abc-1"));
    // Empty text passes, so a caller that needs at least one character has to check the length
    // itself.
    EXPECT_TRUE(isStrAlphaNum(""));
}

// On result 1 start is -1, yet end can still hold a number, as "0-3 x4" gives 1, -1, 3. Only the
// result tells whether a split succeeded.
TEST(ItTextHelpers, ConnectorNames) {
    const struct {
        const char *name;
        int result, start, end;
    } splits[] = {{"0-3", 0, 0, 3},    {"C0 x4", 0, 0, 4},   {"C1", 1, -1, -1},
                  {"C1 x1", 1, -1, 1}, {"0-3 x4", 1, -1, 3}, {"C0 x4 ", 1, -1, 4}};
    for (const auto &s : splits) {
        int start = 7, end = 7;
        EXPECT_EQ(splitConnectorName(s.name, &start, &end), s.result) << s.name;
        EXPECT_EQ(start, s.start) << s.name;
        EXPECT_EQ(end, s.end) << s.name;
    }
    // Order goes by number, not by text: C9 comes before C10, though a plain string comparison
    // would put C10 first. An empty name adds no separator, and two empty names leave the output
    // buffer as it was.
    const struct {
        const char *a, *b, *joined;
    } joins[] = {{"C10 x1", "C9 x1", "C9 x1 & C10 x1"},
                 {"C1 x1", "C0 x1", "C0 x1 & C1 x1"},
                 {"C0 x4 ", "0-3 x4", "0-3 x4 & C0 x4 "},
                 {"", "C2 x1", "C2 x1"},
                 {"", "", "kept"}};
    for (const auto &j : joins) {
        char out[40] = "kept";
        sortConnectorName(j.a, j.b, out, sizeof out);
        EXPECT_STREQ(out, j.joined) << j.a << " | " << j.b;
    }
    // Codes 1 to 4 double the width each step, so 3 gives 4 and 4 gives 8; codes outside that
    // range give 0.
    const int widths[][2] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 0}, {0, 0}};
    for (const auto &w : widths)
        EXPECT_EQ(getNVMeMaxWidth(w[0]), w[1]) << w[0];
}

// The event head in a given time zone, as the screen gets it.
std::string eventHead(const char *tz, U32 timeStamp, U32 classLocale, const std::string &description) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the pointer is only compared with null, to tell an unset TZ from an empty one.
    const char *old = std::getenv("TZ");
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", tz, 1);
    tzset();
    TZ_EVT_DETAIL evt;
    std::memset(&evt, 0, sizeof evt);
    evt.seqNum = 0x1234;
    evt.timeStamp = timeStamp;
    evt.code = 0x71;
    // The top byte of this word is the class, read as signed: 0xFF000020 prints class -1 and
    // locale 0x20.
    std::memcpy(&evt.cl, &classLocale, sizeof classLocale);
    // The copy stops at the field's size, so a full-length description has no terminator, while a
    // shorter one ends in the zeros set above.
    std::memcpy(evt.description, description.data(), std::min(description.size(), sizeof evt.description));
    testing::internal::CaptureStdout();
    DisplayEventTextInfo(evt);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // TZ belongs to the whole process, so the C library must reread the restored value before
    // later tests format times.
    tzset();
    return out;
}

// A top byte of 0xFF makes the time stamp relative to the reboot: 0xFF000E10 leaves 0xE10, or 3600
// seconds. Other values count from the start of 2000: 678452400 is 7852 days and 11 hours, shown
// as 11:00 without a daylight hour.
TEST(ItTextHelpers, EventHead) {
    const std::string tail = "Code: 0x00000071\nClass: -1\nLocale: 0x20\nEvent Description: Drive inserted\n"
                             "Event Data:\n===========\n";
    EXPECT_EQ(eventHead("UTC0", 0xFF000E10, 0xFF000020, "Drive inserted"),
              "\n\nseqNum: 0x00001234\nSeconds since last reboot: 3600\n" + tail);
    EXPECT_EQ(eventHead("UTC0", 0, 0xFF000020, "Drive inserted"),
              "\n\nseqNum: 0x00001234\nTime: Sat Jan  1 00:00:00 2000\n\n" + tail);
    // 2021-07-01 12:00 daylight time is shown one hour earlier.
    EXPECT_NE(eventHead("EST5EDT,M3.2.0,M11.1.0", 678452400, 0xFF000020, "Drive inserted")
                  .find("Time: Thu Jul  1 11:00:00 2021\n\n"),
              std::string::npos);
    // 128 characters without a terminator: 127 are printed.
    const std::string longText(128, 'd');
    std::string out = eventHead("UTC0", 0xFF000000, 0x00000001, longText);
    // Dropping one of the 128 equal characters leaves the 127 expected, and the newline right
    // after them rules out a longer print.
    EXPECT_NE(out.find("Class: 0\nLocale: 0x01\nEvent Description: " + longText.substr(1) + "\n"), std::string::npos)
        << out;
}

// Texts are compared exactly, including trailing spaces and the full stop that alone separates
// 0x40C2 from 0xA5. Status 0 gives empty text, not a success message.
TEST(ItTextHelpers, LibraryStatusTexts) {
    const struct {
        int status;
        const char *text;
    } cases[] = {
        {0, ""},
        {0x03, "User specified size is greater than whole image size"},
        {0x11, "Image corrupted "},
        {0x69, "Newly flashed FW does not support OFU. System reboot is required..."},
        {0xA5, "Contents of the specified slot cannot be altered"},
        {0x40C2, "Contents of the specified slot cannot be altered."},
        {0x4002, "Controller is busy. Please retry after sometime"},
        {0x800A, "Invalid controller"},
        {0x800E, "Invalid Command"},
        {0x8160, "CRITICAL! Flash successful. Please power cycle the system for the changes to take effect"},
        {0x8165, "Diag buffer release failed "},
        {0x816E, "Invalid trigger sign"},
        {0x800D, "Invalid data"},
        {0x8016, "Invalid data"},
        {0x8018, "Invalid data"},
        {0x4001, "Invalid data"},
        {0x4000, "Invalid data"},
        {0x01, "Invalid data"},
        {0xB0, "Invalid data"},
        {-1, "Invalid data"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getZVErrorString(c.status), c.text) << std::hex << c.status;
}

// The phy count picks between names only for some device ids: 0x00E6 and 0x00D1 give the 16P name
// at exactly 16 and the 8P name otherwise, even for 0 or 24.
TEST(ItTextHelpers, ChipModelNames) {
    struct Case {
        U16 devId;
        U8 phys;
        const char *name;
        bool blank;
    } cases[] = {
        {0x00E6, 16, "HBA-16P", false},    {0x00E6, 8, "HBA-8P", false},       {0x00E6, 0, "HBA-8P", false},
        {0x00D1, 16, "HBA-16P-G4", false}, {0x00D1, 24, "HBA-8P-G4", false},   {0x00E4, 4, "HBA-4P", true},
        {0x0090, 8, "HBA-4P-G1", false},   {0x00C9, 16, "HBA-24PE-G3", false}, {0x008F, 8, "UNKNOWN", false},
        {0x00E7, 16, "UNKNOWN", false},    {0x00B0, 8, "UNKNOWN", false},      {0x0000, 0, "UNKNOWN", false},
    };
    for (const Case &c : cases) {
        // Starting from the opposite of the expected flag proves that modelName writes it in each
        // case, UNKNOWN included.
        bool blank = !c.blank;
        EXPECT_EQ(c.name, itchip::modelName(c.devId, c.phys, &blank)) << std::hex << c.devId << " " << int(c.phys);
        EXPECT_EQ(c.blank, blank) << std::hex << c.devId;
    }
}

} // namespace
