// Partition tables of host disks read through the IR library's system
// requests (the disk image lies under the test root), and the host SCSI disk
// names of device numbers.
#include <cstdlib>
#include <cstring>

#include "IrRoot.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

// One partition table entry as the tests state it. The start sector is not among the fields, so it
// stays zero in every image.
struct Mbr {
    U8 status;
    U8 type;
    U32 sectors;
};

// Puts the entries into the table at byte 446, 16 bytes apiece: status at byte 0, type at byte 4,
// sector count at bytes 12-15. Entry 1 thus has its type at byte 466 and its count at 474. Entries
// past the fourth are dropped, since the table has room for four.
std::string mbrImage(const std::vector<Mbr> &entries, size_t size = 1024) {
    std::string img(size, '\0');
    for (size_t i = 0; i < entries.size() && i < 4; ++i) {
        img[446 + 16 * i] = static_cast<char>(entries[i].status);
        img[446 + 16 * i + 4] = static_cast<char>(entries[i].type);
        std::memcpy(&img[446 + 16 * i + 12], &entries[i].sectors, 4);
    }
    return img;
}

// gptImage gives this type to the first index of `used` alone, which is how a test tells the
// flagged partition from the others.
const U8 kEfi[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

// A protective MBR, the header at LBA 1 and the entries from LBA 2; `used` holds the entry indexes filled.
std::string gptImage(U32 entries, const std::vector<U32> &used) {
    // Four 128-byte entries fill a block, and the extra block makes room for a count that is no
    // multiple of four: 128 entries give 35 blocks, 3 entries give 3. Indexes in `used` are not
    // checked and must be below `entries`.
    std::string img(512 * (2 + entries / 4 + 1), '\0');
    img[450] = static_cast<char>(0xEE);
    const U32 one = 1;
    std::memcpy(&img[446 + 12], &one, 4);
    std::memcpy(&img[512], "EFI PART", 8);
    const U32 size = 128;
    // Of the header only the signature, the entry count (byte 80) and the entry size (byte 84) are
    // filled; its checksums stay zero.
    std::memcpy(&img[512 + 80], &entries, 4);
    std::memcpy(&img[512 + 84], &size, 4);
    for (U32 i : used) {
        char *e = &img[1024 + 128 * i];
        if (i == used.front())
            std::memcpy(e, kEfi, 16);
        else
            std::memset(e, 0x11 + static_cast<int>(i), 16);
        // The last sector is inclusive, so each partition has 4096 sectors: entry 5 runs from
        // 22528 to 26623.
        const U64 first = 2048 + 4096 * i, last = first + 4095;
        std::memcpy(e + 32, &first, 8);
        std::memcpy(e + 40, &last, 8);
        // Names are UTF-16LE; the zero bytes between the characters come from the image's initial
        // fill.
        e[56] = 'p';
        e[58] = static_cast<char>('0' + i % 10);
    }
    return img;
}

class IrPartition : public IrRoot {
protected:
    // Has to run before any request. The adapter in hostdisks.json has the bus, device and
    // function of the simulated controller, and a disk's place in its list is the number the tests
    // pass: 0 is naa.first, 1 naa.second, 2 the name with a parent folder in it.
    void start() {
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0})")}));
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": [)"
                       R"({"uid": "naa.first", "vpd83": "00830000", "channel": 0, "target": 1, "lun": 0},)"
                       R"({"uid": "naa.second", "vpd83": "00830000", "channel": 0, "target": 2, "lun": 0},)"
                       R"({"uid": "../escape", "vpd83": "00830000", "channel": 0, "target": 3, "lun": 0}]}]})");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    // Sends one partition request for the disk at position `number` and returns the library's
    // status unchecked. The plain command carries the position in a byte, the extended one in 16
    // bits, so a number above 255 would be cut for the former.
    U32 partitions(U8 cmd, U16 number, std::vector<U8> &out) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_SYSTEM_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        if (cmd == ZV_GET_PARTITION_INFO)
            req.cmdParam_1b[0] = static_cast<U8>(number);
        else
            req.cmdParam_2b[0] = number;
        // Filling with 0xEE makes a zero found afterwards the library's doing and not a leftover.
        std::fill(out.begin(), out.end(), 0xEE);
        // data() of an empty vector need not be null, and the test without a buffer depends on a
        // null pointer.
        req.pData = out.empty() ? nullptr : out.data();
        req.dataSize = U32(out.size());
        return ProcessLibCommandIR3(&req);
    }
    static U64 u64(const std::vector<U8> &b, size_t at) {
        U64 v = 0;
        std::memcpy(&v, &b[at], 8);
        return v;
    }
    static U32 u32(const std::vector<U8> &b, size_t at) {
        U32 v = 0;
        std::memcpy(&v, &b[at], 4);
        return v;
    }
};

TEST_F(IrPartition, MasterBootRecord) {
    start();
    struct Row {
        const char *name;
        std::vector<Mbr> entries;
        U32 size;
        U32 count;
        std::vector<std::pair<U8, U64>> details; // boot indicator, sectors
    } rows[] = {
        {"entries 1 and 3",
         {{0, 0, 0}, {0x80, 0x83, 4096}, {0, 0, 0}, {0, 0x07, 2048}},
         8 + 2 * 112,
         2,
         {{1, 4096}, {0, 2048}}},
        {"only style and count fit", {{0x80, 0x83, 4096}, {0, 0x83, 10}}, 8, 2, {}},
        {"one entry fits", {{0x80, 0x83, 4096}, {0, 0x83, 10}}, 120, 2, {{1, 4096}}},
        {"largest count", {{0, 0x0C, 0xFFFFFFFF}}, 8 + 112, 1, {{0, 4294967295ull}}},
        {"empty table", {}, 8 + 112, 0, {}},
    };
    // The same image file is rewritten for each row while the library stays initialised, so a
    // request must read the disk afresh. The count covers all used entries even when the buffer
    // holds fewer records.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        root.writeFile("/dev/disks/naa.second", mbrImage(r.entries));
        std::vector<U8> out(r.size);
        ASSERT_EQ(partitions(ZV_GET_PARTITION_INFO_EXT, 1, out), 0u);
        EXPECT_EQ(u32(out, 0), 0u); // MBR
        EXPECT_EQ(u32(out, 4), r.count);
        for (size_t k = 0; k < r.details.size(); ++k) {
            // Records of 112 bytes follow the style and count words, so the second starts at byte
            // 120. Unused table entries leave no gap: entries 1 and 3 become records 0 and 1.
            const size_t d = 8 + 112 * k;
            EXPECT_EQ(out[d], r.details[k].first);
            EXPECT_EQ(u64(out, d + 8), r.details[k].second);
            // 2048 sectors of 512 bytes make one MiB, so 4096 sectors are reported as 2.
            EXPECT_EQ(u64(out, d + 16), r.details[k].second >> 11);
            EXPECT_EQ(out[d + 2], 0u);
        }
    }
}

TEST_F(IrPartition, GuidPartitionTable) {
    start();
    root.writeFile("/dev/disks/naa.first", gptImage(128, {0, 5, 127}));
    std::vector<U8> out(8 + 2 * 112);
    ASSERT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, out), 0u);
    EXPECT_EQ(u32(out, 0), 1u); // GPT
    EXPECT_EQ(u32(out, 4), 3u); // all entries of the 32 blocks counted, two fit
    EXPECT_EQ(out[8], 1u);      // EFI system partition
    EXPECT_EQ(out[9], 0xEEu);
    EXPECT_EQ(u64(out, 16), 4096u);
    EXPECT_EQ(u64(out, 24), 2u);
    EXPECT_EQ(out[8 + 40], 'p');
    EXPECT_EQ(out[120], 0u); // not the EFI partition
    // Byte 24 of a record begins the type GUID. The second record is entry 5, whose GUID gptImage
    // filled with 0x11 + 5 = 0x16.
    EXPECT_EQ(out[120 + 24], 0x16u);
    // A buffer too small for style and count is left alone, on every path.
    std::vector<U8> tiny(4);
    EXPECT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, tiny), 0u);
    // The four bytes were 0xEE before the call, so the zeros show that the request clears even a
    // buffer it cannot use, and still answers 0.
    EXPECT_EQ(tiny, std::vector<U8>(4, 0));
    std::string noHeader = gptImage(128, {0});
    // Leaves the protective MBR alone, so reading the header at LBA 1 fails; that status is
    // returned whatever the buffer's size.
    noHeader.resize(512);
    root.writeFile("/dev/disks/naa.first", noHeader);
    EXPECT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, tiny), 0x8023u);
    EXPECT_EQ(tiny, std::vector<U8>(4, 0));
    // A header listing three entries or fewer has none; a bad signature is refused.
    root.writeFile("/dev/disks/naa.first", gptImage(3, {0}));
    ASSERT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, out), 0u);
    EXPECT_EQ(u32(out, 0), 1u);
    // Entry 0 is filled, yet three entries make no whole block of four, so nothing is counted.
    EXPECT_EQ(u32(out, 4), 0u);
    std::string bad = gptImage(128, {0});
    bad[512] = 'X';
    root.writeFile("/dev/disks/naa.first", bad);
    EXPECT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, out), 0x8023u);
    EXPECT_EQ(u32(out, 4), 0u);
    // Entry blocks missing at the end of the disk: the count covers what was read.
    std::string cut = gptImage(128, {0, 5});
    // Four blocks keep the entries of LBA 2 and 3, indexes 0 to 7. Both used ones survive, so the
    // count is 2 although the status reports the failed read.
    cut.resize(512 * 4);
    root.writeFile("/dev/disks/naa.first", cut);
    EXPECT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, out), 0x8023u);
    EXPECT_EQ(u32(out, 4), 2u);
}

TEST_F(IrPartition, UnreadableDisks) {
    start();
    std::vector<U8> out(120);
    struct Row {
        const char *name;
        U16 number;
        std::string image;
        U32 expected;
    } rows[] = {
        {"no image", 1, "", 0x8023},
        {"shorter than a sector", 1, std::string(100, '\0'), 0x8023},
        {"no such position", 9, "", 0xFFFFFFFF},
        {"a name that leaves the disk folder", 2, "", 0x8023},
    };
    // The row order matters: no row removes naa.second, so the one without an image must come
    // before the one that writes it. A position beyond the list has its own status, distinct from
    // a failed read.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.image.empty())
            root.writeFile("/dev/disks/naa.second", r.image);
        EXPECT_EQ(partitions(ZV_GET_PARTITION_INFO_EXT, r.number, out), r.expected);
    }
    std::vector<U8> none;
    EXPECT_EQ(partitions(ZV_GET_PARTITION_INFO, 0, none), 0x800Bu);
}

// The host number of a controller is the name of the legacy driver's proc
// entry whose IOC number is the controller's handle (instance 0 here).
TEST_F(IrPartition, LegacyHostNumber) {
    start();
    struct Row {
        const char *what;
        std::vector<std::pair<const char *, const char *>> entries; // name, text
        U32 status;
        U32 host;
    } rows[] = {
        {"matching entry", {{"4", "ioc0: VARIRE SAS, FwRev=10000000h"}}, 0, 4},
        {"first match in name order", {{"7", "ioc1: VARIRE"}, {"12", "ioc0: VARIRE"}, {"3", "ioc0: VARIRE"}}, 0, 12},
        {"another IOC only", {{"5", "ioc2: VARIRE"}}, 0x8024, 0},
        {"no driver text", {{"5", "ioc0: OTHER"}}, 0x8024, 0},
        {"no entries", {}, 0x8019, 0},
    };
    // Name order is that of strings, not numbers: "12" comes before "3", so host 12 wins although
    // both name ioc0. Entries that do not match give 0x8024, an empty directory 0x8019.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        root.mkdirs("/proc/scsi/zmtscsih");
        for (const auto &e : r.entries)
            root.writeFile(std::string("/proc/scsi/zmtscsih/") + e.first, e.second);
        U32 host = 0;
        EXPECT_EQ(parvelir::zv_proc_get_host_no(kCtrl, &host), r.status);
        EXPECT_EQ(host, r.host);
        // An entry left behind could match in the next row, and the directory can only be removed
        // below once it is empty.
        for (const auto &e : r.entries)
            std::remove(root.at(std::string("/proc/scsi/zmtscsih/") + e.first).c_str());
    }
    std::remove(root.at("/proc/scsi/zmtscsih").c_str());
    U32 host = 0;
    EXPECT_EQ(parvelir::zv_proc_get_host_no(kCtrl, &host), 0x8019u); // no directory
    // The proc directory is gone by now too, so this status shows that an unknown controller takes
    // precedence over the missing directory.
    EXPECT_EQ(parvelir::zv_proc_get_host_no(kCtrl + 5, &host), 0x800Au);
}

TEST(IrHostDiskNames, KernelReleaseNumbers) {
    struct Row {
        const char *release;
        int status, major, minor;
    } rows[] = {{"2.6.18-8.el5", 0, 2, 6}, {"6.8.0", 0, 6, 8}, {"7", -1, 0, 0}};
    for (const Row &r : rows) {
        int major = 0, minor = 0;
        // A release without a minor number fails as a whole: for "7" the major stays 0 as well.
        EXPECT_EQ(parvelir::ParseKernelRelease(r.release, &major, &minor), r.status) << r.release;
        EXPECT_EQ(major, r.major) << r.release;
        EXPECT_EQ(minor, r.minor) << r.release;
    }
    TZ_DRV_DRIVER_VERSION v;
    std::memset(&v, 0, sizeof v);
    // Success is 1 here, unlike the requests that answer 0. The values come from the running host,
    // so only their form is checked.
    EXPECT_EQ(parvelir::GetOSVersion(&v), 1u);
    EXPECT_NE(v.osName[0], 0);
    EXPECT_NE(std::strchr(v.osVersion, '.'), nullptr);
}

TEST(IrHostDiskNames, LettersOfDeviceNumbers) {
    struct Row {
        int number;
        const char *letters;
        U32 status;
    } rows[] = {{0, "a", 0},   {25, "z", 0},   {26, "aa", 0},     {51, "az", 0},
                {52, "ba", 0}, {701, "zz", 0}, {702, "", 0x8022}, {-1, "", 0x8022}};
    for (const Row &r : rows) {
        // The x's show that a refused number leaves an empty string and not the old content. Two
        // letters reach 26 + 26 * 26 = 702 names, so 701 is the last number accepted.
        char letters[4] = {'x', 'x', 'x', 0};
        EXPECT_EQ(parvelir::get_os_device_name_from_device_number(r.number, letters), r.status) << r.number;
        EXPECT_STREQ(letters, r.letters) << r.number;
    }
}

} // namespace
} // namespace irlib
