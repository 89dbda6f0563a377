// The partition scan that guards destructive drive operations, over drives
// whose disk images the simulated firmware builds from partition tables.
#include <string>
#include <vector>

#include "RaidConfig.h"
#include "SimRig.h"

namespace {

struct DiskCase {
    const char *name;
    const char *disk;
    bool hasData;
};

const std::vector<DiskCase> kDisks = {
    {"blank", "{}", false},
    {"MBR with a user partition", R"({"mbr": [{"status": 0, "type": 131, "start": 2048, "count": 100000}]})", true},
    {"MBR with an active entry", R"({"mbr": [{"status": 128, "type": 7, "start": 0, "count": 0}]})", true},
    {"MBR entry beyond the capacity", R"({"mbr": [{"status": 0, "start": 3000000, "count": 10}]})", false},
    {"MBR entry without sectors", R"({"mbr": [{"status": 0, "start": 2048, "count": 0}]})", false},
    {"GPT with an EFI system partition", R"({"gpt": {"entries": [{"type": "efi", "first": 34, "last": 2047}]}})", true},
    {"GPT with a data partition", R"({"gpt": {"entries": [{"first": 2048, "last": 1999000}]}})", true},
    {"GPT data entry of no extent", R"({"gpt": {"entries": [{"first": 2048, "last": 2048}]}})", false},
    {"GPT entry beyond the capacity", R"({"gpt": {"entries": [{"first": 2048, "last": 5000000}]}})", false},
    {"GPT entries after the first block", R"({"gpt": {"entries": [{}, {}, {}, {}, {"first": 40, "last": 80}]}})", true},
    // Unreadable or inconsistent partition data counts as data.
    {"block 0 unreadable", R"({"unreadable": [0]})", true},
    {"protective MBR, block 1 without the header",
     R"({"mbr": [{"status": 0, "start": 63, "count": 1000}, {"status": 0, "type": 238, "start": 1, "count": 9}],
        "gpt": {"signature": "NOT GPT!"}})",
     true},
    {"GPT header unreadable", R"({"gpt": {"entries": []}, "unreadable": [1]})", true},
    {"GPT entry array unreadable", R"({"gpt": {"entries": [{"first": 40, "last": 80}]}, "unreadable": [2]})", true},
    {"GPT entry count poisoned", R"({"gpt": {"entryCount": 4294967295, "entries": []}})", true},
};

class PartitionScan : public SimRig {};

TEST_F(PartitionScan, DriveHoldsDataOrNot) {
    std::string drives;
    for (size_t i = 0; i < kDisks.size(); ++i)
        drives += std::string(i ? ",\n" : "") + R"({"deviceId": )" + std::to_string(30 + i) +
                  R"(, "enclDeviceId": 252, "slot": )" + std::to_string(i) +
                  R"(, "state": "UGood", "size": 2000000, "disk": )" + kDisks[i].disk + "}";
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 16}], "drives": [)" +
         drives + "]}]}");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    for (size_t i = 0; i < kDisks.size(); ++i) {
        PhysicalDevice *pd = rm->getPd(static_cast<U16>(30 + i));
        ASSERT_NE(nullptr, pd);
        EXPECT_EQ(kDisks[i].hasData, pd->scanPdPartitions()) << kDisks[i].name;
    }
    // Blocks are read one at a time with READ(10).
    EXPECT_GT(journalCount("cdb=280000"), 0u);
}

TEST_F(PartitionScan, DriveTheFirmwareCannotNameHoldsData) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    PhysicalDevice *ghost = rm->getPd(static_cast<U16>(99));
    ASSERT_NE(nullptr, ghost);
    EXPECT_TRUE(ghost->scanPdPartitions());
}

} // namespace
