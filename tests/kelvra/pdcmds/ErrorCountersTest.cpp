// The controller's drive and slot error counters through the drive back end:
// a counter is taken only where the record holds it.
#include "RaidConfig.h"
#include "SimRig.h"

namespace {

class ErrorCounters : public SimRig {};

TEST_F(ErrorCounters, ReadByDeviceIdAndSlot) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 8}],
      "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 3, "state": "UGood", "size": 2000000,
                  "driveErrors": 7, "slotErrors": 5},
                 {"deviceId": 300, "enclDeviceId": 252, "slot": 4, "state": "UGood", "size": 2000000}]}]})");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    int drive = -1, slot = -1;
    ASSERT_EQ(0, rm->getPd(static_cast<U16>(20))->getCableDrvErrCounters(&drive, &slot));
    EXPECT_EQ(7, drive);
    EXPECT_EQ(5, slot);
    // Device id 300 lies beyond the 256 counters of the record.
    EXPECT_EQ(-1, rm->getPd(static_cast<U16>(300))->getCableDrvErrCounters(&drive, &slot));
    // Reset, then read again: the firmware cleared the drive counter.
    EXPECT_EQ(0, rm->getPd(static_cast<U16>(20))->resetCableDrvErrCounters(1));
    EXPECT_EQ(0, rm->getPd(static_cast<U16>(20))->resetCableDrvErrCounters(3));
    ASSERT_EQ(0, rm->getPd(static_cast<U16>(20))->getCableDrvErrCounters(&drive, &slot));
    EXPECT_EQ(0, drive);
    EXPECT_EQ(5, slot);
    EXPECT_EQ(1u, journalCount("mbox=010114000000000000000000"));
}

} // namespace
