// The drive map of an IT controller against the simulated host disks, and
// the host SCSI-disk helpers over nodes of the test root.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ItRoot.h"

namespace itlib {
namespace {

using namespace parvelit;

const U32 kId = 0x05000000;

class ItHostMap : public ItRoot {
protected:
    void start(const std::string &hostDisks, const std::string &pages = "", const std::string &drive0 = "",
               const std::string &faults = "[]") {
        std::string p = standardPages();
        if (!pages.empty())
            p.replace(p.rfind(']'), 1, "," + pages + "]");
        p += R"(, "faults": )" + faults;
        scenario(instances({ioc(0, p + R"(, "ioc": {"adapterType": 7, "bus": 5, "device": 0, "function": 0},
          "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
          "devices": [
            {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0)" +
                                       drive0 + R"(},
            {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},
            {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13}])")}));
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba2", "disks": [)" +
                           hostDisks + "]}]}");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    static U32 at(const std::vector<U8> &m, size_t off) {
        U32 v;
        std::memcpy(&v, &m[off], 4);
        return v;
    }
};

const char *const kBothDisks =
    R"({"uid": "naa.5000c5000000000a", "vpd83": "0083000c010300085000c5000000000a", "channel": 0, "target": 3, "lun": 0},
       {"uid": "naa.5000c50000000009", "vpd83": "0083000c010300085000c50000000009", "channel": 1, "target": 2, "lun": 4},
       {"uid": "t10.OTHER", "vpd83": "0083000c01030008aaaaaaaaaaaaaaaa", "channel": 0, "target": 9, "lun": 0})";

TEST_F(ItHostMap, DrivesMatchedByTheirDeviceIdentification) {
    start(kBothDisks);
    std::vector<U8> m(10804, 0xEE);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, m.data(), U32(m.size())), 0u);
    ASSERT_EQ(at(m, 0), 2u);
    // Host order: the second drive first.
    EXPECT_EQ(at(m, 4), 1u);
    EXPECT_EQ(at(m, 8), 0u);
    EXPECT_EQ(at(m, 12), 0u);
    EXPECT_EQ(at(m, 16), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&m[20]), 16), "5000c5000000000a");
    EXPECT_EQ(at(m, 40), 0u);
    EXPECT_EQ(at(m, 40 + 4), 4u); // the first path's LUN
    EXPECT_EQ(at(m, 40 + 8), 1u);
    EXPECT_EQ(at(m, 40 + 12), 2u);
    EXPECT_EQ(at(m, 40 + 32), 0u);
    EXPECT_EQ(m[4 + 36 * 2], 0); // the rest of the map is cleared
    // The enclosure's own processor is not asked.
    EXPECT_EQ(count({"dev=0x14", "cdb=120183006000"}), 0u);
    EXPECT_EQ(count({"dev=0x9", "cdb=120183006000"}), 1u);
}

TEST_F(ItHostMap, ShortUidIsPadded) {
    start(R"({"uid": "vml.0009", "vpd83": "0083000c010300085000c50000000009", "channel": 0, "target": 2, "lun": 0})");
    std::vector<U8> m(10804, 0xEE);
    ASSERT_EQ(GetDriveMapInfoFunc(kId, m.data()), 0u);
    ASSERT_EQ(at(m, 0), 1u);
    const char want[16] = "vml.0009";
    EXPECT_EQ(std::memcmp(&m[20], want, 16), 0);
}

TEST_F(ItHostMap, DriveTheHostDoesNotSee) {
    // Key management asks for host-mapped drives; the driver maps drive 0 to nothing.
    start(kBothDisks, R"({"ext": 225, "number": 0, "length": 16, "set": [[10, 1, 3]]})", R"(, "hostHidden": true)");
    std::vector<U8> m(10804, 0xEE);
    EXPECT_EQ(GetDriveMapInfoFunc(kId, m.data()), 0x801Cu);
    EXPECT_EQ(at(m, 0), 2u); // the map is still built
    // The request itself answers 0 whatever the map reports.
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, m.data(), U32(m.size())), 0u);
}

// A key management page or a driver's mapping that cannot be read skips the
// check, or that drive's part of it: the map is the answer, and the request
// answers with it.
TEST_F(ItHostMap, AnExposureCheckThatCannotBeReadIsSkipped) {
    const char *const ekm = R"({"ext": 225, "number": 0, "length": 16, "set": [[10, 1, 3]]})";
    for (const char *faults :
         {R"([{"callback": 23, "errno": "EIO"}])", R"([{"function": 4, "pageType": 225, "iocStatus": 4}])"}) {
        SCOPED_TRACE(faults);
        start(kBothDisks, ekm, R"(, "hostHidden": true)", faults);
        std::vector<U8> m(10804, 0);
        EXPECT_EQ(GetDriveMapInfoFunc(kId, m.data()), 0u);
        EXPECT_EQ(at(m, 0), 2u);
        EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, m.data(), U32(m.size())), 0u);
        exitLib();
    }
}

// A drive whose VPD page 0x83 cannot be read is left out of the map; the
// other drive is mapped, and the request answers.
TEST_F(ItHostMap, ADriveWhosePageCannotBeReadIsLeftOut) {
    start(kBothDisks);
    std::vector<U8> m(10804, 0);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, m.data(), U32(m.size())), 0u);
    ASSERT_EQ(at(m, 0), 2u);
    // The map's INQUIRY is the drive's last.
    size_t asked = 0;
    for (const std::string &l : journal())
        asked += l.find("\tdev=0x9\tcdb=12") != std::string::npos;
    exitLib();
    start(kBothDisks, "", "",
          R"([{"function": 0, "device": 9, "cdb": 18, "iocStatus": 4, "after": )" + std::to_string(asked - 1) + "}]");
    std::fill(m.begin(), m.end(), 0xEE);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, m.data(), U32(m.size())), 0u);
    EXPECT_EQ(at(m, 0), 1u);
    EXPECT_EQ(at(m, 4), 1u); // drive 1 alone
    EXPECT_EQ(count({"dev=0x9", "cdb=120183006000", "ioc=0x0004"}), 1u);
}

TEST_F(ItHostMap, ExposureIsCheckedOnlyWhenKeyManagementAsks) {
    // Bit 1 alone: no check, the map is the whole answer.
    start(kBothDisks, R"({"ext": 225, "number": 0, "length": 16, "set": [[10, 1, 2]]})", R"(, "hostHidden": true)");
    std::vector<U8> m(10804, 0);
    EXPECT_EQ(GetDriveMapInfoFunc(kId, m.data()), 0u);
    EXPECT_EQ(at(m, 0), 2u);
}

TEST_F(ItHostMap, HostFailuresAndSizes) {
    start(R"({"uid": "naa.x", "vpd83": "0083000c010300085000c50000000009", "channel": 0, "target": 2, "lun": 0})");
    std::vector<U8> m(10804, 0);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, m.data(), 10803), 0x800Cu);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kId, nullptr, 10804), 0x800Bu);
    // No adapter at the controller's location.
    root.writeFile("/esxisim/hostdisks.json", R"({"adapters": []})");
    EXPECT_EQ(GetDriveMapInfoFunc(kId, m.data()), 0xFFFFFFFFu);
    EXPECT_EQ(at(m, 0), 0u);
    EXPECT_EQ(GetDriveMapInfoFunc(kId + 5, m.data()), 0x800Au);
}

TEST_F(ItHostMap, DiskLetters) {
    const struct {
        int number;
        const char *letters;
        U32 status;
    } cases[] = {{0, "a", 0},   {25, "z", 0},   {26, "aa", 0},     {51, "az", 0},
                 {52, "ba", 0}, {701, "zz", 0}, {702, "", 0x8022}, {-1, "", 0x8022}};
    for (const auto &c : cases) {
        char out[8] = "x";
        EXPECT_EQ(get_os_device_name_from_device_number(c.number, out, sizeof out), c.status) << c.number;
        EXPECT_STREQ(out, c.letters) << c.number;
    }
}

TEST_F(ItHostMap, HostDiskNodes) {
    // A node that is not a disk device gets no request at all (a plain file
    // would take the request code as another one); a missing one cannot be opened.
    root.mkdirs("/dev");
    root.writeFile("/dev/sdb", "");
    ZV_OS_SCSI_ADDRESS a;
    char name[32];
    EXPECT_EQ(GetDeviceSCSIAddress(0, 0, &a, name, sizeof name), 0x8024u);
    EXPECT_STREQ(name, "/dev/sda");
    EXPECT_EQ(GetDeviceSCSIAddress(0, 1, &a, name, sizeof name), 0x8017u);
    EXPECT_EQ(GetDeviceSCSIAddress(0, 702, &a, name, sizeof name), 0x8022u);
    U8 page[96];
    std::memset(page, 0xEE, sizeof page);
    EXPECT_EQ(FireScsiInquiryByDevNum(1, 0x83, sizeof page, page), 0xFFFFFFFFu);
    EXPECT_EQ(page[0], 0); // cleared before the command
    EXPECT_EQ(FireScsiInquiryByDevNum(800, 0x83, sizeof page, page), 0x8022u);
    U8 out[96];
    EXPECT_EQ(GetOSVPD83Func(0, 1, &a, name, sizeof name, out), 0x8017u);
}

} // namespace
} // namespace itlib
