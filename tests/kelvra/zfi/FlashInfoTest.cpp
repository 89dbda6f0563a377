// Image versions and the flash component lists, including lists whose
// announced counts are poisoned.
#include <cstring>
#include <string>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

// Wraps a flash description into a one-controller scenario, so that each test states just the
// component lists it needs. The adapter reads those lists from the firmware, and the tests check
// which entry answers a version query and that too large an announced count makes the read fail.
std::string withFlash(const std::string &flash) {
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "flash": )" + flash + "}]}";
}

class FlashInfo : public SimRig {};

TEST_F(FlashInfo, VersionsOfTheImageComponents) {
    open(withFlash(R"({"running": [{"name": "BIOS", "version": "7.1"}, {"name": "APP", "version": "52.4.0-1"},
                                    {"name": "APPX", "version": "99"}, {"name": "PACKAGE", "version": "24.1.0"},
                                    {"name": "PACKAGE", "version": "24.2.0"}],
                       "pending": [{"name": "APP", "version": "52.5.0"}]})"));
    AdapterDataZfi adp(controller(0), nullptr);
    std::string v;
    ASSERT_EQ(0, adp.getFwVersion(v));
    // APPX shares the prefix of APP but must not answer for it, nor may the pending APP entry with
    // 52.5.0.
    EXPECT_EQ("52.4.0-1", v);
    ASSERT_EQ(0, adp.getBIOSVersion(v));
    EXPECT_EQ("7.1", v);
    v = "untouched";
    // The running list has no boot block entry; the call then fails and leaves the string as it
    // was.
    EXPECT_EQ(-1, adp.getBootBlkVersion(v));
    EXPECT_EQ("untouched", v);
    char pkg[33] = {};
    ASSERT_EQ(0, adp.getlocaleFwVersion(pkg));
    EXPECT_STREQ("24.2.0", pkg); // the last package entry
    EXPECT_EQ(1, adp.pendingCount());
    // Header, then exactly the five announced entries: 8 + 5 * 72 bytes.
    EXPECT_EQ(1u, journalCount("opcode=0x010F0500\tmbox=000000000000000000000000\tdir=2\tlen=368"));
}

TEST_F(FlashInfo, PoisonedComponentCountFailsTheRead) {
    // One entry exists while 100000 or 65 are announced, so the accepted counts end below 65. A
    // refused list must not stay behind in the adapter, hence the null pointer check.
    for (const char *count : {"100000", "65"}) {
        SCOPED_TRACE(count);
        open(withFlash(std::string(R"({"running": [{"name": "APP", "version": "1"}], "countOverride": )") + count +
                       "}"));
        AdapterDataZfi adp(controller(0), nullptr);
        char pkg[33] = {};
        EXPECT_EQ(-1, adp.getlocaleFwVersion(pkg));
        EXPECT_EQ(nullptr, adp.activeFlashInfo());
        close();
    }
    // A count within bounds is read in full, entries the firmware left empty included.
    open(withFlash(R"({"running": [{"name": "APP", "version": "1"}], "countOverride": 2})"));
    AdapterDataZfi adp(controller(0), nullptr);
    EXPECT_EQ(0, adp.getFwCompData());
    ASSERT_NE(nullptr, adp.activeFlashInfo());
    EXPECT_EQ(2u, adp.activeFlashInfo()->count);
}

} // namespace
