/*
 * Builds SMBIOS tables byte by byte, writes them to the device path under a temporary root, and
 * checks what the SMBIOS class reads back. record and fields make single records, fullTable joins
 * ten of them, and writeTable puts the filler for the entry point in front. The root and the file
 * must exist before an SMBIOS object is constructed with true, since that is when the table is
 * loaded. The last test uses the process-wide instance, which loads at its first successful query.
 */
#include "Smbios.h"
#include "TempRoot.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::TempRoot;

namespace {

// One record: header, formatted bytes after the header, string set.
std::string record(uint8_t type, uint16_t handle, const std::vector<uint8_t> &formatted,
                   const std::vector<std::string> &strings = {}) {
    std::string r;
    r += (char)type;
    // The length byte covers the 4 header bytes and the formatted part but not the strings, so a
    // reader finds the strings at record start plus length.
    r += (char)(4 + formatted.size());
    r += (char)(handle & 0xFF);
    r += (char)(handle >> 8);
    r.append(formatted.begin(), formatted.end());
    for (const auto &s : strings)
        r += s + '\0';
    // The string set ends with two NULs even when it is empty: record(127, 9, {}) gives 7F 04 09
    // 00 00 00. With just one, the next record would be taken to start a byte late.
    if (strings.empty())
        r += '\0';
    r += '\0';
    return r;
}

// Formatted bytes of the given length (after the header) with values at offsets
// counted from the record start.
std::vector<uint8_t> fields(size_t recordLength, const std::vector<std::pair<size_t, uint8_t>> &at) {
    // Offsets must lie between 4 and recordLength - 1. Offset 4 lands on index 0; a smaller one
    // would wrap around and write outside the vector.
    std::vector<uint8_t> f(recordLength - 4, 0);
    for (const auto &kv : at)
        f[kv.first - 4] = kv.second;
    return f;
}

void writeTable(const TempRoot &root, const std::string &records) {
    // Records start at byte 31, after the entry point. That part is plain filler here, so the
    // tests also show that loading does not depend on its contents.
    root.writeFile("/vmfs/devices/char/mem/smbios", std::string(31, 'E') + records);
}

// The ten records have the handles 0 to 9 in table order, and the tests rely on that when they
// look up a record by handle.
std::string fullTable() {
    std::string t;
    // BIOS: vendor 1, version 2, date 3, release 2.10.
    t += record(0, 0, fields(24, {{4, 1}, {5, 2}, {8, 3}, {20, 2}, {21, 10}, {22, 1}, {23, 5}}),
                {"Vendor", "BIOS 1.0", "01/02/2024"});
    // System with UUID 00..0F at offset 8.
    std::vector<uint8_t> sys = fields(27, {{4, 1}, {5, 2}, {7, 3}, {25, 4}, {26, 5}});
    // Byte i holds the value i, so a shifted or reordered UUID would show at once.
    for (int i = 0; i < 16; ++i)
        sys[8 - 4 + i] = (uint8_t)i;
    t += record(1, 1, sys, {"Maker", "Server X", "SN123", "SKU9", "Family"});
    // Version records: two programmable logic devices, a ROM text, an SPS version.
    t += record(216, 2, fields(12, {{4, 8}, {6, 1}, {10, 0x12}, {11, 0x34}}), {"CPLD-A"});
    t += record(216, 3, fields(12, {{4, 8}, {6, 1}, {10, 0x56}, {11, 0x78}}), {"CPLD-B"});
    t += record(216, 4, fields(8, {{4, 1}, {6, 1}, {7, 2}}), {"System ROM", "v2.10 (05/01/2024)"});
    // Four 16-bit numbers with the high byte first, from offset 9: 00 04, 00 0B, 00 01 and 12 34
    // read as "0004.000b.0001.1234".
    t += record(
        216, 5,
        fields(
            17,
            {{4, 9}, {9, 0x00}, {10, 0x04}, {11, 0x00}, {12, 0x0B}, {13, 0x00}, {14, 0x01}, {15, 0x12}, {16, 0x34}}));
    // OEM record 193 with programmable-logic names at 22 + i.
    std::vector<uint8_t> oem = fields(28, {{6, 1}, {9, 2}, {22, 3}, {23, 3}, {24, 4}});
    oem[10 - 4 + 4] = 0xCD; // version of device 2: u16 at 14
    oem[10 - 4 + 5] = 0xAB;
    t += record(193, 6, oem, {"03/04/2023", "PIC 1.2", "CPLD-193-0", "CPLD-193-2"});
    // Trusted module present, code 3.
    t += record(224, 7, fields(7, {{4, 0x01}, {6, 0x53}}));
    // Reserved memory: a signature stored byte-swapped.
    std::vector<uint8_t> res =
        fields(36, {{4, 'D'}, {5, 'C'}, {6, 'B'}, {7, 'A'}, {20, 'W'}, {21, 'X'}, {22, 'Y'}, {23, 'Z'}});
    // Two 16-byte entries follow the header, at offsets 4 and 20. The first signature is stored as
    // DCBA, the second as WXYZ in plain order.
    t += record(229, 8, res);
    t += record(127, 9, {});
    return t;
}

} // namespace

TEST(Smbios, RecordsStringsAndVersions) {
    TempRoot root;
    writeTable(root, fullTable());
    SMBIOS s(true);
    // The closing record of type 127 is counted too.
    EXPECT_EQ(s.m_RecordCount, 10u);
    EXPECT_STREQ(s.GetBiosVendor(), "Vendor");
    EXPECT_STREQ(s.GetBiosReleaseDate(), "01/02/2024");
    EXPECT_EQ(s.GetBiosMajorRelease(), 2);
    EXPECT_EQ(s.GetBiosMinorRelease(), 10);
    EXPECT_EQ(s.GetEmbeddedControllerMajorRelease(), 1);
    EXPECT_EQ(s.GetEmbeddedControllerMinorRelease(), 5);
    EXPECT_STREQ(s.GetSystemProductName(), "Server X");
    EXPECT_STREQ(s.GetSystemSerialNumber(), "SN123");
    EXPECT_STREQ(s.GetSystemFamily(), "Family");
    // Byte 6 of the system record was left at 0, which means no string, and the getter turns that
    // into an empty text.
    EXPECT_STREQ(s.GetSystemVersion(), "");
    const uint8_t *uuid = s.GetSystemUUID();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uuid[i], i);
    EXPECT_EQ(s.CountRecordsByType(216), 4);
    EXPECT_EQ(s.CountVersionRecordsByFirmwareType(8), 2);
    EXPECT_EQ(s.GetRecordByHandle(6), s.GetFirstRecordOfType(193));
    // The index counts from zero among records of the same type, so 1 is the second record of type
    // 216, the one with handle 3.
    EXPECT_EQ(s.GetRecordByType(216, 1), s.GetRecordByHandle(3));
    EXPECT_EQ(s.GetRecordByType(216, 9), nullptr);
    EXPECT_EQ(s.GetFirstRecordOfType(300), nullptr);
    // String numbers start at 1. Both 0 and a number past the three strings present give an empty
    // text and not a null pointer.
    EXPECT_STREQ(s.GetString(s.GetFirstRecordOfType(0), 0), "");
    EXPECT_STREQ(s.GetString(s.GetFirstRecordOfType(0), 9), "");

    EXPECT_EQ(s.GetCPLDName(0).str(), "CPLD-A");
    EXPECT_EQ(s.GetCPLDName(1).str(), "CPLD-B");
    // Devices 0 and 1 come from the two version records. Device 2 has none, so its name is taken
    // from record 193: byte 22 + 2 holds 4, the fourth string.
    EXPECT_EQ(s.GetCPLDName(2).str(), "CPLD-193-2");
    // 22 + 6 is 28, the first byte past the 28-byte record 193, so the lookup must stop there and
    // not read the string set as an index.
    EXPECT_EQ(s.GetCPLDName(6).str(), "");
    EXPECT_EQ(s.GetCPLDName(-1).str(), "");
    // The two sources differ in byte order: 56 78 in a version record is 0x5678, while CD AB in
    // record 193 is 0xABCD.
    EXPECT_EQ(s.GetCPLDVersion(1), 0x5678);
    EXPECT_EQ(s.GetCPLDVersion(2), 0xABCD);
    // The leading v and the date in brackets are cut off.
    EXPECT_EQ(s.GetRomVersionString().str(), "2.10");
    EXPECT_EQ(s.GetSPSVersionString().str(), "0004.000b.0001.1234");
    EXPECT_EQ(s.GetBBDate().str(), "03/04/2023");
    EXPECT_EQ(s.GetPowerPICVersionString().str(), "PIC 1.2");

    EXPECT_TRUE(s.GetTrustedModuleBit0());
    EXPECT_EQ(s.GetTrustedModuleCode(), 3);
    EXPECT_TRUE(s.IsTrustedModuleCode3());
    const uint32_t abcd = 'A' | ('B' << 8) | ('C' << 16) | ((uint32_t)'D' << 24);
    const uint8_t *area = s.GetReservedMemoryArea(abcd);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area[0], 'D');
    // Asked for in its stored order, this signature is found as well, so the lookup accepts both
    // byte orders.
    EXPECT_NE(s.GetReservedMemoryArea('W' | ('X' << 8) | ('Y' << 16) | ((uint32_t)'Z' << 24)), nullptr);
    EXPECT_EQ(s.GetReservedMemoryArea(0x11223344), nullptr);
    // Size counts bytes and not entries: two pointers, one for each reserved area.
    EXPECT_EQ(s.GetReservedMemoryAreaList().Size(), 2 * sizeof(void *));
}

TEST(Smbios, RomVersionFallsBackToTheBiosRelease) {
    struct Case {
        std::string text;
        uint8_t major;
        std::string expected;
    };
    // The text counts only with its leading v. "2.10 (05/01/2024)" with major 2 takes 2 and 10
    // from the release bytes, but with major 0xFF nothing usable is left. Majors 0 and 0xFF mean
    // no release, while 1 and 254 are still valid.
    for (const auto &c : {Case{"2.10 (05/01/2024)", 2, "2.10"}, Case{"v2.10 (05/01/2024)", 0xFF, "2.10"},
                          Case{"2.10 (05/01/2024)", 0xFF, ""}, Case{"x", 3, "3.07"}, Case{"x", 1, "1.07"},
                          Case{"x", 254, "254.07"}, Case{"x", 0, ""}}) {
        TempRoot root;
        // Minor 7 shows the padding to two digits, as in "3.07"; 10 agrees with the version in the
        // text.
        writeTable(root, record(0, 0, fields(24, {{20, c.major}, {21, c.text == "x" ? 7 : 10}})) +
                             record(216, 1, fields(8, {{4, 1}, {6, 1}, {7, 2}}), {"ROM", c.text}));
        SMBIOS s(true);
        EXPECT_EQ(s.GetRomVersionString().str(), c.expected) << c.text;
    }
}

// The trusted-module flags: each bit of byte 4 alone, and the code in the low
// four bits of byte 6.
TEST(Smbios, TrustedModuleBitsEachAlone) {
    // The combined getter keeps the two lowest bits, so 0x04 gives 0. Code byte 0x13 gives 3 and
    // 0xF0 gives 0, as the upper half is ignored.
    const struct {
        uint8_t flags, code;
        int bits01, readCode;
    } cases[] = {{0x01, 0x03, 1, 3}, {0x02, 0x13, 2, 3}, {0x04, 0xF0, 0, 0}, {0x08, 0x0F, 0, 15}, {0xF0, 0x04, 0, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        TempRoot root;
        writeTable(root, record(224, 1, fields(7, {{4, c.flags}, {6, c.code}})));
        SMBIOS s(true);
        EXPECT_EQ(s.GetTrustedModuleByte(), c.flags);
        // Comparing with the whole byte works because a case sets at most one of the four low
        // bits; 0xF0 sets none and must leave all four getters false.
        EXPECT_EQ(s.GetTrustedModuleBit0(), c.flags == 0x01);
        EXPECT_EQ(s.GetTrustedModuleBit1(), c.flags == 0x02);
        EXPECT_EQ(s.GetTrustedModuleBit2(), c.flags == 0x04);
        EXPECT_EQ(s.GetTrustedModuleBit3(), c.flags == 0x08);
        EXPECT_EQ(s.GetTrustedModuleBits01(), c.bits01);
        EXPECT_EQ(s.GetTrustedModuleCode(), c.readCode);
        EXPECT_EQ(s.IsTrustedModuleCode3(), c.readCode == 3);
    }
}

TEST(Smbios, DeviceSizesOutsideTheRangeLoadNothing) {
    for (size_t size : {(size_t)31, (size_t)0x10000}) {
        TempRoot root;
        std::string t = fullTable();
        root.writeFile("/vmfs/devices/char/mem/smbios", std::string(31, 'E') + t + std::string(size, '\0'));
        // For 31 the file is replaced by the entry point alone, with no record behind it. For
        // 0x10000 the zeros follow a full table, so there are valid records that must stay unread.
        if (size == 31)
            root.writeFile("/vmfs/devices/char/mem/smbios", std::string(31, 'E'));
        SMBIOS s(true);
        EXPECT_EQ(s.m_RecordCount, 0u) << size;
        EXPECT_EQ(s.GetFirstRecordOfType(0), nullptr);
        // With nothing loaded the UUID is still a readable block of 16 zero bytes, so callers need
        // no null check.
        EXPECT_EQ(std::memcmp(s.GetSystemUUID(), std::string(16, '\0').data(), 16), 0);
        EXPECT_FALSE(s.GetTrustedModuleBit0());
    }
}

TEST(Smbios, TruncatedStringSetIsBounded) {
    TempRoot root;
    // The last record's strings run to the end of the table without their NULs.
    std::string t = record(0, 0, fields(24, {{4, 1}}), {"ok"}) + std::string("\x01\x06\x01\x00\x01\x00trunc", 11);
    // The last record has 6 bytes of header and fields, then "trunc" without a NUL. The explicit
    // count of 11 keeps its embedded zero bytes, at which a plain C string would have ended.
    writeTable(root, t);
    SMBIOS s(true);
    EXPECT_STREQ(s.GetBiosVendor(), "ok");
    EXPECT_STREQ(s.GetString(s.GetFirstRecordOfType(1), 1), "");
}

TEST(Smbios, ProcessInstanceLoadsAtItsFirstQuery) {
    TempRoot root;
    // Relies on the other tests using their own SMBIOS objects: if one of them had loaded the
    // process-wide instance, this query would already have an answer.
    EXPECT_FALSE(IsTPMModulePresent()); // nothing there yet: tried again later
    writeTable(root, fullTable());
    EXPECT_TRUE(IsTPMModulePresent());
    EXPECT_TRUE(IsTPMModuleOrFlagPresent());
    EXPECT_STREQ(GetSMBIOS().GetSystemSKUNumber(), "SKU9");
}
