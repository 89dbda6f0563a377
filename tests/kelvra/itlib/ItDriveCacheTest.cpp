// The drive cache built from the simulated topology, the drive list, and
// readers against a rebuild.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ItRoot.h"

namespace parvelit {
U32 UpdateCtrlCache(CZVCtrl *ctrl);
}

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// An enclosure (handle 1, its SEP at handle 20) with a dual-ported drive
// (handles 9 and 12), a second drive, a blocked device and one that fails INQUIRY.
std::string topology(const std::string &more = "") {
    return standardPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "connector": "C0  "},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "access": 7},
        {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 1, "slot": 0},
        {"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 1, "slot": 3, "inquiryFails": true},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13}
      ])" + more;
}

class ItDriveCache : public ItRoot {
protected:
    struct List {
        U32 size, count;
        TZ_PD_ADDRESS addr[8];
    };
    U32 start(const std::string &members, U8 supportUnknown = 0) {
        scenario(instances({ioc(0, members)}));
        ZV_CTRL_LIST_T list;
        return init(list, supportUnknown);
    }
    U32 pdList(List &l, U32 size = sizeof(List)) {
        std::memset(&l, 0xEE, sizeof l);
        return send(1, 4, kId, &l, size);
    }
};

TEST_F(ItDriveCache, DrivesEnclosureAndSecondPath) {
    ASSERT_EQ(start(topology()), 0u);
    List l;
    EXPECT_EQ(pdList(l), 0x4022u); // no manufacturing page 7: its status, the list is filled
    ASSERT_EQ(l.count, 3u);
    EXPECT_EQ(l.size, 8u + 3 * 24);
    EXPECT_EQ(l.addr[0].deviceId, 0);
    EXPECT_EQ(l.addr[0].slotNumber, 0);
    EXPECT_EQ(l.addr[0].scsiDevType, 0);
    EXPECT_EQ(l.addr[0].sasAddr[0], 0x5000C50000000009ull);
    EXPECT_EQ(l.addr[0].sasAddr[1], 0x5000C5000000000Cull);
    EXPECT_EQ(l.addr[0].enclDeviceId, 2);
    EXPECT_EQ(l.addr[0].enclIndex, 1);
    EXPECT_EQ(l.addr[1].deviceId, 1);
    EXPECT_EQ(l.addr[1].slotNumber, 1);
    EXPECT_EQ(l.addr[1].sasAddr[1], 0u);
    EXPECT_EQ(l.addr[2].deviceId, 2); // the enclosure's SEP is its own enclosure
    EXPECT_EQ(l.addr[2].enclDeviceId, 2);
    EXPECT_EQ(l.addr[2].scsiDevType, 13);
    // Every device taken was asked for its INQUIRY; the blocked one was not.
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0x9", "cdb=120000002400"}), 1u);
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0xb"}), 0u);
    TZ_CTRL_INFO info;
    ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.pdPresentCount, 3);
    EXPECT_EQ(info.pdDiskPresentCount, 2);
}

TEST_F(ItDriveCache, NvmeDevicesFromThePcieWalk) {
    std::string members = topology();
    members.replace(members.rfind("\n      ]"), 0,
                    R"(, {"handle": 30, "sas": "0x0025380000000030", "enclosure": 1, "slot": 5, "deviceInfo": 3,
                          "pcie": true},
                       {"handle": 31, "sas": "0x0025380000000031", "enclosure": 1, "slot": 6, "deviceInfo": 3,
                          "pcie": true, "access": 7})");
    ASSERT_EQ(start(members), 0u);
    List l;
    pdList(l);
    ASSERT_EQ(l.count, 4u);
    EXPECT_EQ(l.addr[3].deviceId, 3);
    EXPECT_EQ(l.addr[3].slotNumber, 5);
    EXPECT_EQ(l.addr[3].sasAddr[0], 0x0025380000000030ull);
    EXPECT_EQ(l.addr[3].enclDeviceId, 2);
    EXPECT_EQ(count({"inst=0", "page=0x1d.0"}) > 0, true);
    TZ_CTRL_INFO info;
    ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.pdDiskPresentCount, 3);
}

TEST_F(ItDriveCache, UnknownDevicesKeptWhenAsked) {
    ASSERT_EQ(start(topology(), 1), 0u);
    List l;
    pdList(l);
    ASSERT_EQ(l.count, 4u);
    EXPECT_EQ(l.addr[2].scsiDevType, 0x1F);
    EXPECT_EQ(l.addr[2].slotNumber, 3);
}

TEST_F(ItDriveCache, ReceptacleModeAndShortBuffer) {
    std::string members = topology();
    // Put manufacturing page 7 among the standard pages.
    members.replace(members.find("\n    ]"), 0,
                    R"(, {"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 1]]})");
    ASSERT_EQ(start(members), 0u);
    List l;
    ASSERT_EQ(pdList(l), 0u);
    EXPECT_EQ(l.addr[2].enclIndex, 3); // the enclosure's position
    EXPECT_EQ(l.addr[2].slotNumber, 0);
    List s;
    ASSERT_EQ(pdList(s, 32), 0u);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.addr[0].deviceId, 0);
    EXPECT_EQ(s.addr[1].deviceId, 0xEEEE); // beyond the 32 bytes given
    EXPECT_EQ(send(1, 4, kId, &s, 3), 0x800Cu);
}

TEST_F(ItDriveCache, NoDrivesLeavesTheBufferAlone) {
    ASSERT_EQ(start(standardPages()), 0u);
    List l;
    ASSERT_EQ(pdList(l), 0u);
    EXPECT_EQ(l.size, 0xEEEEEEEEu);
}

// Readers never see a rebuild half done.
TEST_F(ItDriveCache, ReadersAndRebuildShareTheCache) {
    ASSERT_EQ(start(topology()), 0u);
    parvelit::CZVCtrl *ctrl = parvelit::GetCtrl(&parvelit::gZVSystemIT, kId);
    ASSERT_NE(ctrl, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                List l;
                std::memset(&l, 0, sizeof l);
                ZV_LIB_CMD_PARAM_T req;
                std::memset(&req, 0, sizeof req);
                req.cmdType = 1;
                req.cmd = 4;
                req.ctrlId = kId;
                req.pData = &l;
                req.dataSize = sizeof l;
                ProcessLibCommandIT(&req);
                if (l.count != 3)
                    ++bad;
                ++reads;
            }
        });
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(parvelit::ZVAcquireMutex(parvelit::GetCtrlMutex(ctrl)), 0u);
        parvelit::ZVReleaseMutex(parvelit::GetCtrlMutex(ctrl));
        std::thread rebuild([&] { parvelit::UpdateCtrlCache(ctrl); });
        rebuild.join();
    }
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace itlib

namespace itlib {
namespace {

class ItScsiPassthru : public ItDriveCache {
protected:
    struct Rec {
        ZV_SCSI_PASSTHRU_T pt;
        U8 more[128];
    };
    U32 inquiry(Rec &r, U16 deviceId, U32 dataSize, U32 requestSize, U8 op = 0x12, U8 dir = ZV_DIR_READ) {
        std::memset(&r, 0, sizeof r);
        r.pt.targetId = deviceId;
        r.pt.cmd = 1;
        r.pt.dir = dir;
        r.pt.timeout = 10;
        r.pt.cdbLength = 6;
        r.pt.cdb[0] = op;
        r.pt.cdb[4] = static_cast<U8>(dataSize);
        r.pt.dataSize = dataSize;
        return send(6, 0, kId, &r, requestSize);
    }
};

TEST_F(ItScsiPassthru, CommandsToCachedDevices) {
    ASSERT_EQ(start(topology()), 0u);
    Rec r;
    ASSERT_EQ(inquiry(r, 1, 36, 64 + 36), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.pt.data) + 8, 7), "SIMDISK");
    // discovery's, the firmware revision's and this one
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0xa", "timeout=180"}), 3u);
    EXPECT_EQ(inquiry(r, 7, 36, 64 + 36), 0x820Cu);
    // A command the drive rejects: CHECK CONDITION with its sense data.
    ASSERT_EQ(inquiry(r, 0, 0, 64, 0x00, ZV_DIR_NONE), 0x404Cu);
    EXPECT_EQ(r.pt.scsiStatus, 2);
    EXPECT_EQ(r.pt.pRequestSenseData[2] & 0x0F, 5);
    EXPECT_EQ(r.pt.pRequestSenseData[12], 0x20);
    EXPECT_EQ(inquiry(r, 0, 36, 64 + 36, 0x12, ZV_DIR_BOTH), 0x8104u);
}

// The record's own length is checked against the buffer it came in.
TEST_F(ItScsiPassthru, DataLengthMustFitTheRequest) {
    ASSERT_EQ(start(topology()), 0u);
    size_t before = count({"inst=0", "fn=0x00"});
    Rec r;
    EXPECT_EQ(inquiry(r, 0, 96, 64 + 36), 0x800Cu);
    EXPECT_EQ(inquiry(r, 0, 36, 63), 0x800Cu);
    EXPECT_EQ(send(6, 0, kId, nullptr, 100), 0x800Bu);
    EXPECT_EQ(count({"inst=0", "fn=0x00"}), before);
}

} // namespace
} // namespace itlib
