// The partition scan that guards destructive drive operations, over drives
// whose disk images the simulated firmware builds from partition tables.
#include <string>
#include <vector>

#include "RaidConfig.h"
#include "SimRig.h"

namespace {

// Checks whether a drive is judged to hold data, from partition tables laid out on simulated
// disks. Each row pairs a JSON disk description with the expected verdict; a loop turns the rows
// into the drives of one scenario, which is opened once, and a second loop asks each drive in
// turn. Physical and virtual drives have their own tables and calls but share a rule: a missing or
// empty partition table means no data, while a block that cannot be read gives an error status and
// counts as data.
struct DiskCase {
    const char *name;
    const char *disk;
    bool hasData;
    bool unreadable = false; // a block could not be read: the scan fails with its status
};

// An MBR entry counts if it is active, even without sectors, or if it has sectors and starts
// inside the drive. A GPT data entry needs a last block above its first and below 2000000. The row
// with four empty entries puts its partition in the fifth, which at 128 bytes an entry falls into
// the second 512-byte block of the array.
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
    // The capacity is 2000000 blocks: an entry must end below it.
    {"GPT entry ending at the capacity", R"({"gpt": {"entries": [{"first": 2048, "last": 2000000}]}})", false},
    {"GPT entry ending on the last block", R"({"gpt": {"entries": [{"first": 2048, "last": 1999999}]}})", true},
    {"GPT entries after the first block", R"({"gpt": {"entries": [{}, {}, {}, {}, {"first": 40, "last": 80}]}})", true},
    // Blocks that cannot be read count as data.
    {"block 0 unreadable", R"({"unreadable": [0]})", true, true},
    {"GPT header unreadable", R"({"gpt": {"entries": []}, "unreadable": [1]})", true, true},
    {"GPT entry array unreadable", R"({"gpt": {"entries": [{"first": 40, "last": 80}]}, "unreadable": [2]})", true,
     true},
    // A protective entry with no GUID partition table behind it holds no
    // partition; a user partition of the MBR entries before it stays.
    {"protective MBR, block 1 without the header",
     R"({"mbr": [{"status": 0, "start": 63, "count": 1000}, {"status": 0, "type": 238, "start": 1, "count": 9}],
        "gpt": {"signature": "NOT GPT!"}})",
     true},
    {"protective MBR alone, block 1 without the header",
     R"({"gpt": {"signature": "NOT GPT!", "entries": [{"first": 40, "last": 80}]}})", false},
    {"GPT entry array beyond the capacity", R"({"gpt": {"entryLba": 3000000, "entries": [{"first": 40, "last": 80}]}})",
     false},
    // An entry count above 1024 reads the entries of its size in 16 bits.
    {"GPT entry count poisoned", R"({"gpt": {"entryCount": 4294967295, "entries": []}})", false},
    {"GPT entry count poisoned, a partition in the first entry",
     R"({"gpt": {"entryCount": 4294967295, "entries": [{"first": 40, "last": 80}]}})", true},
};

class PartitionScan : public SimRig {};

TEST_F(PartitionScan, DriveHoldsDataOrNot) {
    std::string drives;
    // Row i becomes drive 30 + i in slot i, and the check loop finds it by the same sum, so both
    // must change together. The comma goes before each row but the first, as JSON allows none at
    // the end of a list.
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
        // scanPdPartitions gives one verdict in which a failed read already means true;
        // readPdPartitions returns the failure as a status and still sets osOrFs.
        EXPECT_EQ(kDisks[i].hasData, pd->scanPdPartitions()) << kDisks[i].name;
        bool osOrFs = false;
        EXPECT_EQ(kDisks[i].unreadable, pd->readPdPartitions(&osOrFs) != 0) << kDisks[i].name;
        EXPECT_EQ(kDisks[i].hasData, osOrFs) << kDisks[i].name;
    }
    // Blocks are read one at a time with READ(10).
    EXPECT_GT(journalCount("cdb=280000"), 0u);
}

TEST_F(PartitionScan, DriveTheFirmwareCannotNameHoldsData) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    // getPd hands back an object even for an id the scenario does not list. The scan must then
    // answer true, so that a drive of unknown content is not taken for an empty one.
    PhysicalDevice *ghost = rm->getPd(static_cast<U16>(99));
    ASSERT_NE(nullptr, ghost);
    EXPECT_TRUE(ghost->scanPdPartitions());
}

// The scan of a virtual drive reads it through the logical-drive pass-through
// (RAID 0 over two drives of 50000 blocks each: 100000 blocks). A block that
// cannot be read fails the scan with its status; a table that is not there
// holds no partition.
struct VdDiskCase {
    const char *name;
    const char *disk;
    // Expected results of hasUserPartition and hasBootPartition. They are not compared for
    // unreadable rows.
    int user, boot;
    bool unreadable = false;
};

// The drive has blocks 0 to 99999, so a GPT partition ending at 100000 is left out and one ending
// at 99999 counts. An active MBR partition or an EFI system entry sets the boot column. The first
// protective row keeps its ordinary MBR partition at block 63 although no GPT header follows.
const std::vector<VdDiskCase> kVdDisks = {
    {"blank", "{}", 0, 0},
    {"MBR with a user partition", R"({"mbr": [{"status": 0, "start": 2048, "count": 100}]})", 1, 0},
    {"MBR with an active partition", R"({"mbr": [{"status": 128, "start": 2048, "count": 100}]})", 1, 1},
    {"MBR with only empty entries", R"({"mbr": [{"status": 0, "start": 0, "count": 0}]})", 0, 0},
    {"GPT with an EFI system and a data partition",
     R"({"gpt": {"entries": [{"type": "efi", "first": 34, "last": 2047}, {"first": 2048, "last": 40000}]}})", 1, 1},
    {"GPT data partition up to the drive's end", R"({"gpt": {"entries": [{"first": 2048, "last": 100000}]}})", 0, 0},
    {"GPT data partition on the drive's last block", R"({"gpt": {"entries": [{"first": 2048, "last": 99999}]}})", 1, 0},
    {"protective MBR, block 1 without the header",
     R"({"mbr": [{"status": 0, "start": 63, "count": 1000}, {"status": 0, "type": 238, "start": 1, "count": 9}],
        "gpt": {"signature": "NOT GPT!"}})",
     1, 0},
    {"protective MBR alone, block 1 without the header",
     R"({"gpt": {"signature": "NOT GPT!", "entries": [{"first": 40, "last": 80}]}})", 0, 0},
    {"GPT entry array beyond the drive", R"({"gpt": {"entryLba": 3000000, "entries": [{"first": 40, "last": 80}]}})", 0,
     0},
    {"block 0 unreadable", R"({"unreadable": [0]})", 0, 0, true},
    {"GPT header unreadable", R"({"gpt": {"entries": []}, "unreadable": [1]})", 0, 0, true},
    {"GPT entry array unreadable", R"({"gpt": {"entries": [{"first": 40, "last": 80}]}, "unreadable": [2]})", 0, 0,
     true},
};

TEST_F(PartitionScan, VirtualDriveHoldsDataOrNot) {
    std::string vds;
    // Row i gets target id i and its own stretch of array 0 from 100000 * i on: row 3 starts at
    // 300000 and uses 50000 blocks of each drive, so the stretches do not overlap.
    for (size_t i = 0; i < kVdDisks.size(); ++i)
        vds += std::string(i ? ",\n" : "") + R"({"targetId": )" + std::to_string(i) +
               R"(, "raid": 0, "drivesPerSpan": 2,
            "spans": [{"start": )" +
               std::to_string(100000 * i) + R"(, "blocks": 50000, "array": 0}], "disk": )" + kVdDisks[i].disk + "}";
    // Drives of 4096-byte blocks on the second array, read a whole block at a time.
    vds += R"(, {"targetId": 20, "raid": 0, "drivesPerSpan": 2, "blockSize": 4096,
            "spans": [{"start": 0, "blocks": 50000, "array": 1}], "disk": {}},
            {"targetId": 21, "raid": 0, "drivesPerSpan": 2, "blockSize": 4096,
            "spans": [{"start": 50000, "blocks": 50000, "array": 1}],
            "disk": {"mbr": [{"status": 0, "start": 256, "count": 100}]}})";
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 16}],
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
                 {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
                 {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000,
                  "blockSize": 4096},
                 {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000,
                  "blockSize": 4096}],
      "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [12, 13]}],
      "vds": [)" +
         vds + "]}]}");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *list = nullptr;
    ASSERT_EQ(0, rm->getVdList(&list));
    // Two more than the table: the virtual drives with 4096-byte blocks, targets 20 and 21, follow
    // the rows and are checked after the loop.
    ASSERT_EQ(kVdDisks.size() + 2, list->getCount());
    for (size_t i = 0; i < kVdDisks.size(); ++i) {
        SCOPED_TRACE(kVdDisks[i].name);
        VirtualDisk *vd = list->get(static_cast<U16>(i));
        bool osOrFs = false;
        const int scan = vd->readVdPartitions(&osOrFs);
        if (kVdDisks[i].unreadable) {
            // The status of the read, where the drive's data may be.
            EXPECT_NE(0, scan);
            EXPECT_TRUE(osOrFs);
            // isOSVD must be nonzero here too, so that a failed read does not look like an empty
            // drive. The user and boot columns do not apply to such a row, hence the continue.
            EXPECT_NE(0, vd->isOSVD());
            continue;
        }
        EXPECT_EQ(0, scan);
        EXPECT_EQ(kVdDisks[i].user != 0, osOrFs);
        EXPECT_EQ(kVdDisks[i].user, vd->hasUserPartition());
        EXPECT_EQ(kVdDisks[i].boot, vd->hasBootPartition());
        // isOSVD follows the user column, not boot: the row with a plain user partition expects 1
        // while its boot value is 0.
        EXPECT_EQ(kVdDisks[i].user, vd->isOSVD());
    }
    // Index 13 is target 20 with an empty disk, index 14 is target 21 with one MBR partition at
    // block 256.
    EXPECT_EQ(0, list->get(static_cast<U16>(kVdDisks.size()))->isOSVD());
    EXPECT_EQ(1, list->get(static_cast<U16>(kVdDisks.size() + 1))->isOSVD());
    // Whole blocks inside the drive (100000 blocks of 512 bytes) only.
    VirtualDisk *vd = list->get(1);
    std::vector<U8> buf(2 * 512);
    // Start and count are checked together: 99999 alone is the last block, while 99999 with count
    // 2 would reach block 100000 and is refused, as is a negative start. The buffer above holds
    // two blocks, the largest count used.
    struct Range {
        int lba, count, status;
    } ranges[] = {{99999, 1, 0}, {100000, 1, -1}, {99999, 2, -1}, {-1, 1, -1}};
    for (const Range &r : ranges)
        EXPECT_EQ(r.status, vd->readLBA(buf.data(), r.lba, r.count)) << r.lba << "+" << r.count;
}

} // namespace
