// A virtual drive built in memory for a drive being created: its settings
// are answered from its own records, without asking the firmware.
#include <memory>
#include <string>

#include "SimScenarios.h"
#include "SimRig.h"
#include "VdData.h"

namespace {

// Asks the manager for a virtual drive that exists only in memory and checks that every getter
// tried returns the value given at creation. The journal of firmware requests must not grow
// meanwhile, which shows that the answers come from the object itself.
class EmptyVd : public SimRig {};

TEST_F(EmptyVd, SettingsWithoutFirmwareTarget) {
    struct Case {
        U8 prl, strip, current, defaults, encryption;
    };
    // Current and default policy differ in three rows, so swapping the two arguments would be
    // noticed.
    const Case cases[] = {
        {0, 7, 0x11, 0x01, 0},
        {1, 8, 0x00, 0x05, 1},
        {5, 9, 0x07, 0x07, 2},
        {6, 10, 0x01, 0x11, 0},
    };
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.prl) + "/" + std::to_string(c.strip));
        // Counted before getEmptyVd, so that a request sent while building the drive fails the
        // test too.
        const size_t sent = journal().size();
        VirtualDisk *raw = nullptr;
        ASSERT_EQ(0, rm->getEmptyVd(&raw, c.prl, c.strip, c.current, c.defaults, c.encryption));
        ASSERT_NE(nullptr, raw);
        // The caller owns the returned drive; this frees it at the end of each case.
        std::unique_ptr<VirtualDisk> vd(raw);
        VdId *id = dynamic_cast<VdId *>(vd->getId());
        ASSERT_NE(nullptr, id);
        EXPECT_EQ(255, id->getDisplayId());
        EXPECT_EQ(255, id->getTargetId());
        U8 v = 0xEE;
        EXPECT_EQ(0, vd->getPrl(&v));
        EXPECT_EQ(c.prl, v);
        EXPECT_EQ(0, vd->getStripeSize(&v));
        EXPECT_EQ(c.strip, v);
        EXPECT_EQ(0, vd->getCurrentCachePolicy(&v));
        EXPECT_EQ(c.current, v);
        EXPECT_EQ(0, vd->getDefaultCachePolicy(&v));
        EXPECT_EQ(c.defaults, v);
        EXPECT_EQ(0, vd->getEncryptionType(&v));
        EXPECT_EQ(c.encryption, v);
        // Not an argument of getEmptyVd: 0 is expected in every case.
        EXPECT_EQ(0, vd->getCurrentPowerSavingsPolicy(&v));
        EXPECT_EQ(0, v);
        EXPECT_EQ(sent, journal().size());
    }
}

} // namespace
