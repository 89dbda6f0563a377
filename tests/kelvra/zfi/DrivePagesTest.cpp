// Drive pages read by pass-through commands: the write-cache bit of the
// caching mode page and the page lists, each over a drive whose page has
// only the byte or bit in question set.
#include <memory>
#include <string>
#include <vector>

#include "PdDataZfi.h"
#include "SimRig.h"

namespace {

// Checks what PdDataZfi reads from a drive's own pages. Each test describes its drives as JSON,
// opens one controller holding them, and then queries a PdDataZfi built straight from the
// controller and the device id, with no RaidManager in between.
class DrivePages : public SimRig {
protected:
    void openDrives(const std::string &drives) {
        open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "drives": [)" + drives +
             "]}]}");
    }
    std::unique_ptr<PdDataZfi> drive(U16 id) {
        return std::make_unique<PdDataZfi>(controller(0), new PdIdZfi(255, 255, id, 0xFFFF));
    }
};

// The mask of bit 2 is 4. The value 251 is 255 - 4, so all the other bits are set, and 10 is 8 +
// 2, the two neighbours of the bit.
TEST_F(DrivePages, WriteCacheIsBitTwoOfTheCachingByte) {
    const struct {
        const char *name;
        const char *drive;
        U8 enabled;
    } cases[] = {
        {"write cache on", R"("writeCache": true)", 1}, {"write cache off", R"("writeCache": false)", 0},
        {"only bit 2", R"("cachingByte": 4)", 1},       {"every bit but 2", R"("cachingByte": 251)", 0},
        {"bits 1 and 3", R"("cachingByte": 10)", 0},
    };
    std::string drives;
    // Case i becomes drive 40 + i, so one session serves the whole table.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        drives += (i ? ", " : "") + std::string(R"({"deviceId": )") + std::to_string(40 + i) +
                  R"(, "interface": "SAS", )" + cases[i].drive + "}";
    openDrives(drives);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        std::unique_ptr<PdDataZfi> d = drive(static_cast<U16>(40 + i));
        // 9 is neither answer, so a call that returns 0 without storing a result fails the
        // comparison.
        U8 enabled = 9;
        ASSERT_EQ(0, d->getDiskCacheInfo(&enabled));
        EXPECT_EQ(cases[i].enabled, enabled);
    }
}

TEST_F(DrivePages, PageListsNameTheDrivesPages) {
    // Drive 40 has a release and drive 41 lacks a serial number and a self-test log, which flips
    // the answers for vital pages 0x80 and 0xC0 and log page 0x10.
    openDrives(R"({"deviceId": 40, "interface": "SAS", "release": "REL00042"},
                  {"deviceId": 41, "interface": "SAS", "noUnitSerial": true, "noSelfTestLog": true})");
    const struct {
        U16 id;
        bool vpd;
        U8 page;
        int supported;
    } cases[] = {
        {40, true, 0x80, 1},  {40, true, 0xC0, 1},  {40, true, 0x83, 0},  {41, true, 0x80, 0},
        {41, true, 0xC0, 0},  {41, true, 0x00, 1},  {40, false, 0x10, 1}, {41, false, 0x10, 0},
        {41, false, 0x0D, 1}, {41, false, 0x2F, 1}, {41, false, 0x2E, 0},
    };
    for (const auto &c : cases) {
        // The trace prints the page in decimal: 0xC0 appears as 192.
        SCOPED_TRACE(std::to_string(c.id) + (c.vpd ? " vital page " : " log page ") + std::to_string(c.page));
        std::unique_ptr<PdDataZfi> d = drive(c.id);
        EXPECT_EQ(c.supported, c.vpd ? d->isDrivePageSupported(c.page) : d->isDriveLogPageSupported(c.page));
    }
}

} // namespace
