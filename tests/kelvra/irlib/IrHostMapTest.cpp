// Drives and logical drives matched to the host's disks by VPD page 0x83, and
// the adapter rescan after configuration changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IrRoot.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

std::string hex64(U64 v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

// VPD page 0x83 of a drive: one NAA 5 designator, its SAS address.
std::string driveVpd(U64 sas) { return "0083000c01030008" + hex64(sas); }

// VPD page 0x83 of a volume: an NAA 6 designator whose second half holds the WWID bytes in order.
std::string volumeVpd(U64 wwid) {
    std::string le;
    for (int i = 0; i < 8; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>((wwid >> (8 * i)) & 0xFF));
        le += b;
    }
    return "0083001401030010" + std::string("6000000000000000") + le;
}

std::string disk(const std::string &uid, const std::string &vpd, int target, const std::string &extra = "") {
    return "{\"uid\": \"" + uid + "\", \"vpd83\": \"" + vpd +
           "\", \"channel\": 2, \"target\": " + std::to_string(target) + ", \"lun\": 0" + extra + "}";
}

class IrHostMap : public IrRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    std::string scenarioFaults; // members added to the IOC: its fault rules
    void start(const std::string &hostDisks, const std::string &adapterExtra = "") {
        ini("DEBUGLEVEL=1\n");
        std::string devices = R"("devices": [)";
        for (unsigned h = 9; h <= 12; ++h)
            devices += std::string(h > 9 ? ", " : "") + "{\"handle\": " + std::to_string(h) +
                       ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) + "\"}";
        devices += "]";
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + devices +
                                         R"(, "pages": [{"type": 9, "number": 4, "length": 108}])" + scenarioFaults)}));
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3")" + adapterExtra +
                           R"(, "disks": [)" + hostDisks + "]}]}");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    std::vector<U8> map(U8 cmd, U32 *status) {
        std::vector<U8> m(10804, 0xEE);
        *status = send(ZV_CTRL_CMD_TYPE, cmd, kCtrl, m.data(), U32(m.size()));
        return m;
    }
    static U32 at(const std::vector<U8> &m, size_t off) {
        U32 v;
        std::memcpy(&v, &m[off], 4);
        return v;
    }
    // A RAID 1 of drives 0 and 1 (target 1, handle 0x3ff).
    void mirror() {
        std::vector<U8> b(32 + 288 + 256, 0);
        TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(b.data());
        h->size = U32(b.size());
        h->arrayCount = h->logDrvCount = 1;
        h->arraySize = 288;
        h->logDrvSize = 256;
        TZ_ARRAY *a = reinterpret_cast<TZ_ARRAY *>(b.data() + 32);
        a->numDrives = 2;
        a->pd[1].ref.deviceId = 1;
        TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(b.data() + 32 + 288);
        ld->params.PRL = 1;
        ld->span[0].numBlocks = 1000;
        ASSERT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_ADD_CONFIG, kCtrl, b.data(), U32(b.size())), 0u);
    }
};

TEST_F(IrHostMap, StandaloneDrivesMatchedByTheirPage) {
    start(disk("naa.5000000000001019", driveVpd(0x5000000000001019ull), 19) + ", " +
          disk("short.uid", driveVpd(0x5000000000001020ull), 20) + ", " +
          disk("naa.5000000000009999", driveVpd(0x5000000000009999ull), 99));
    U32 st = 1;
    std::vector<U8> m = map(ZV_PD_DISTRIBUTION, &st);
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(at(m, 0), 2u);
    EXPECT_EQ(at(m, 4), 0u);   // device id 0 (handle 9)
    EXPECT_EQ(at(m, 12), 2u);  // channel
    EXPECT_EQ(at(m, 16), 19u); // target
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&m[20]), 16), "5000000000001019");
    EXPECT_EQ(at(m, 40), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&m[40 + 16])), "short.uid"); // padded with NULs
    EXPECT_EQ(m[40 + 16 + 9], 0u);
    // Members of a volume are no standalone drives.
    mirror();
    m = map(ZV_PD_DISTRIBUTION, &st);
    EXPECT_EQ(at(m, 0), 0u);
    std::vector<U8> small(100, 0);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_PD_DISTRIBUTION, kCtrl, small.data(), 100), 0x800Cu);
}

// A drive whose VPD page 0x83 cannot be read is left out of the map; the
// other drive is mapped, and the request answers.
TEST_F(IrHostMap, ADriveWhosePageCannotBeReadIsLeftOut) {
    const std::string disks = disk("naa.5000000000001019", driveVpd(0x5000000000001019ull), 19) + ", " +
                              disk("naa.5000000000001020", driveVpd(0x5000000000001020ull), 20);
    start(disks);
    U32 st = 1;
    std::vector<U8> m = map(ZV_PD_DISTRIBUTION, &st);
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(at(m, 0), 2u);
    // The map's INQUIRY is the drive's last.
    size_t asked = 0;
    for (const std::string &l : journal())
        asked += l.find("\tdev=0x9\tcdb=12") != std::string::npos;
    exitLib();
    scenarioFaults = R"(, "faults": [{"function": 0, "device": 9, "cdb": 18, "iocStatus": 4, "after": )" +
                     std::to_string(asked - 1) + "}]";
    start(disks);
    m = map(ZV_PD_DISTRIBUTION, &st);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(at(m, 0), 1u);
    EXPECT_EQ(at(m, 4), 1u); // drive 1 alone
    EXPECT_EQ(count({"dev=0x9", "cdb=120183006000", "ioc=0x0004"}), 1u);
}

TEST_F(IrHostMap, RefusedPathQueryEndsTheDriveMap) {
    // The first disk matches drive 0 but its paths cannot be read: the map stops there.
    start(disk("naa.5000000000001019", driveVpd(0x5000000000001019ull), 19, R"(, "pathFails": true)") + ", " +
          disk("naa.5000000000001020", driveVpd(0x5000000000001020ull), 20));
    U32 st = 1;
    const std::vector<U8> m = map(ZV_PD_DISTRIBUTION, &st);
    EXPECT_EQ(st, 0u); // the request passes the map's own failure over
    EXPECT_EQ(at(m, 0), 0u);
    EXPECT_NE(
        debugLog().find("GetDriveMapInfoFunc:VmkuserStorage_GetAllChannelsTargetsLunsForVmkernelDeviceUID failed"),
        std::string::npos);
}

TEST_F(IrHostMap, LogicalDrivesMatchedByTheirWwid) {
    start(disk("naa.600a0b00000003ff", volumeVpd(0x600A0B00000003FFull), 7));
    U32 st = 1;
    std::vector<U8> m = map(ZV_LD_DISTRIBUTION, &st);
    EXPECT_EQ(st, 0u); // no volume yet: an empty map
    EXPECT_EQ(at(m, 0), 0u);
    mirror();
    EXPECT_EQ(count({"host=rescan", "adapter=vmhba3", "rc=0"}), 1u);
    m = map(ZV_LD_DISTRIBUTION, &st);
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(at(m, 0), 1u);
    EXPECT_EQ(at(m, 4), 1u); // the volume's target id
    EXPECT_EQ(at(m, 8), 0u); // position in the adapter's device list
    EXPECT_EQ(at(m, 16), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&m[20]), 16), "600a0b00000003ff");
}

TEST_F(IrHostMap, VolumeWithoutHostDiskIsIncomplete) {
    // A host whose rescan finds no disk for the volume.
    start(disk("naa.5000000000001021", driveVpd(0x5000000000001021ull), 21), R"(, "hidesVolumes": true)");
    mirror();
    U32 st = 0;
    std::vector<U8> m = map(ZV_LD_DISTRIBUTION, &st);
    EXPECT_EQ(st, 0x801Cu);
    EXPECT_EQ(at(m, 0), 0u);
}

TEST_F(IrHostMap, RefusedRescansDoNotChangeTheResult) {
    start("", R"(, "rescanFails": true)");
    mirror(); // the add itself succeeded
    EXPECT_EQ(count({"host=rescan", "adapter=vmhba3", "rc=1"}), 20u);
}

TEST_F(IrHostMap, ControllerWithoutHostAdapterIsNotRescanned) {
    start("");
    // The host knows no adapter at the controller's PCI location.
    root.writeFile("/esxisim/hostdisks.json", R"({"adapters": [{"bus": 6, "device": 0, "function": 0,
                                                "name": "vmhba4", "disks": []}]})");
    mirror(); // the add itself succeeded
    EXPECT_EQ(count({"host=rescan"}), 0u);
    EXPECT_NE(debugLog().find("Rescan: Failed to map 5:0:0 to vmkernel adapter\n"), std::string::npos);
}

} // namespace
} // namespace irlib
