// Drive information, allowed operations and locate of IT controller drives
// against the simulated drives, enclosures and pages.
#include <cstring>
#include <functional>

#include "../PendingReads.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "ItRoot.h"

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// An enclosure managed by the IOC's SES (handle 1, SEP at handle 20).
const char *const kEnclosure =
    R"("enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}])";
const char *const kSep =
    R"({"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13})";

std::string members(const std::string &devices, const std::string &pages = "", const std::string &encl = kEnclosure) {
    std::string p = standardPages();
    if (!pages.empty())
        p.replace(p.rfind(']'), 1, "," + pages + "]");
    return p + ",\n" + encl + R"(,
      "devices": [)" +
           devices + "]";
}

class ItDriveInfo : public ItRoot {
protected:
    U32 start(const std::string &m) {
        scenario(instances({ioc(0, m)}));
        ZV_CTRL_LIST_T list;
        return init(list);
    }
    U32 info(U16 deviceId, TZ_PD_INFO &out, U32 size = sizeof(TZ_PD_INFO)) {
        std::memset(&out, 0xEE, sizeof out);
        return pdRequest(ZV_GET_PD_INFO, deviceId, &out, size);
    }
    U32 pdRequest(U8 cmd, U16 deviceId, void *data = nullptr, U32 size = 0) {
        ZV_LIB_CMD_PARAM_T req = request(ZV_PD_CMD_TYPE, cmd, kId, data, size);
        req.pdRef.deviceId = deviceId;
        return ProcessLibCommandIT(&req);
    }
};

U8 intfOf(const TZ_PD_INFO &i) { return static_cast<U8>((i.state.ddf.pdType >> 12) & 0xF); }

TEST_F(ItDriveInfo, SasTargetMeasuresEveryLunOnce) {
    ASSERT_EQ(start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4, "phy": 2,
                                "linkRate": "0xA9", "luns": [1000, 2000, 3000], "blockSize": 4096, "exponent": 3,
                                "vendor": "SIMDISK", "product": "BIG SAS"},)" +
                            std::string(kSep))),
              0u);
    TZ_PD_INFO pd;
    ASSERT_EQ(info(0, pd), 0u);
    EXPECT_EQ(pd.ref.deviceId, 0);
    EXPECT_EQ(pd.fwState, TZ_PD_STATE_SYSTEM);
    EXPECT_EQ(pd.scsiDevType, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pd.inquiryData + 16), 7), "BIG SAS");
    EXPECT_EQ(pd.rawSize, 6000u);
    EXPECT_EQ(pd.nonCoercedSize, 6000u);
    EXPECT_EQ(pd.coercedSize, 6000u);
    EXPECT_EQ(pd.userDataBlockSize, 4096);
    EXPECT_EQ(pd.emulatedBlockSize, 3);
    EXPECT_EQ(pd.interfaceType, 2);
    EXPECT_EQ(intfOf(pd), 2);
    // IOC-managed enclosure: SAS PHY page 0 of the drive's phy, physical nibble
    // without manufacturing page 30.
    EXPECT_EQ(pd.linkSpeed, 2);
    EXPECT_EQ(pd.linkSpeedOther, 2);
    EXPECT_EQ(pd.deviceSpeed, 4); // the phy control page's hardware maximum 0x0B
    EXPECT_EQ(pd.enclDeviceId, 1);
    EXPECT_EQ(pd.enclIndex, 1);
    EXPECT_EQ(pd.slotNumber, 4);
    EXPECT_EQ(pd.enclPartnerDeviceId, 0xFFFF);
    EXPECT_EQ(pd.pathInfo.count, 1);
    EXPECT_EQ(pd.pathInfo.sasAddr[0], 0x5000C50000000009ull);
    EXPECT_EQ(pd.pathInfo.connectorIndex[0], 0xFF);
    EXPECT_EQ(pd.mediaType, 0);
    EXPECT_EQ(pd.allowedOps.w, (1u << 11) | (1u << 13));
    EXPECT_EQ(pd.security, 0);
    EXPECT_EQ(pd.vpdPage83[1], 0x83);
    EXPECT_EQ(count({"dev=0x9", "cdb=a00000000000"}), 2u);
    EXPECT_EQ(count({"dev=0x9", "cdb=9e1000000000"}), 3u);
    for (const char *lun : {"lun=0", "lun=1", "lun=2"})
        EXPECT_EQ(count({"dev=0x9", "cdb=9e1000000000", lun}), 1u) << lun;
    // The second request reuses the measured capacity.
    ASSERT_EQ(info(0, pd), 0u);
    EXPECT_EQ(pd.coercedSize, 6000u);
    EXPECT_EQ(count({"dev=0x9", "cdb=9e1000000000"}), 3u);
    EXPECT_EQ(count({"dev=0x9", "cdb=a00000000000"}), 2u);
}

// Inside requests that may hold, a drive's phy control mode page and that the
// enclosure processor has no VPD page 0x89 are asked once each; outside such
// requests, each time.
TEST_F(ItDriveInfo, ModePageAndAbsentVpdPageAreHeldInRequestsThatMayHold) {
    ASSERT_EQ(start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4, "phy": 2},)" +
                            std::string(kSep))),
              0u);
    const auto modePage = [this] { return count({"dev=0x9", "cdb=1a081901ff00"}); };
    const auto absentPage = [this] { return count({"dev=0x14", "cdb=120189020000"}); };
    TZ_PD_INFO drive, sep;
    {
        Serving hold(true);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(info(0, drive), 0u);
            ASSERT_EQ(info(1, sep), 0u);
            EXPECT_EQ(drive.deviceSpeed, 4);
            EXPECT_EQ(sep.deviceSpeed, 0);
        }
        EXPECT_EQ(modePage(), 1u);
        EXPECT_EQ(absentPage(), 1u);
    }
    ASSERT_EQ(info(0, drive), 0u);
    ASSERT_EQ(info(1, sep), 0u);
    EXPECT_EQ(modePage(), 2u);
    EXPECT_EQ(absentPage(), 2u);
}

// Where the link speed comes from; a page that cannot be read leaves it
// unknown, and manufacturing page 30 unread takes the physical nibble: the
// request answers.
TEST_F(ItDriveInfo, LinkSpeedSources) {
    const char *const man30Logical = R"({"type": 9, "number": 30, "length": 40, "set": [[8, 1, 0]]})";
    const char *const man30Physical = R"({"type": 9, "number": 30, "length": 40, "set": [[8, 1, 1]]})";
    const char *const sesEnclosure =
        R"("enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 4, "slots": 12, "sep": 20}])";
    const struct {
        const char *what;
        std::string pages, encl, device;
        U8 linkSpeed;
        const char *faults = "";
    } cases[] = {
        {"phy page, physical nibble", "", kEnclosure, R"("phy": 2, "linkRate": "0xA9")", 2},
        {"phy page, logical nibble", man30Logical, kEnclosure, R"("phy": 2, "linkRate": "0xA9")", 3},
        {"phy page, page 30 asks physical", man30Physical, kEnclosure, R"("phy": 2, "linkRate": "0xA9")", 2},
        {"expander page 1", man30Logical, sesEnclosure, R"("phy": 5, "parent": 40, "linkRate": "0xB8")", 4},
        {"expander page 1, physical nibble", "", sesEnclosure, R"("phy": 9, "parent": 40, "linkRate": "0xAB")", 4},
        {"rate outside 8-12", "", kEnclosure, R"("phy": 2, "linkRate": "0x77")", 0},
        {"phy page failing", man30Logical, kEnclosure, R"("phy": 2, "linkRate": "0xA9")", 0,
         R"([{"function": 4, "pageType": 19, "iocStatus": 4}])"},
        {"expander page 1 failing", man30Logical, sesEnclosure, R"("phy": 5, "parent": 40, "linkRate": "0xB8")", 0,
         R"([{"function": 4, "pageType": 17, "pageNumber": 1, "iocStatus": 4}])"},
        {"page 30 failing: physical nibble", man30Logical, kEnclosure, R"("phy": 2, "linkRate": "0xA9")", 2,
         R"([{"function": 4, "pageType": 9, "pageNumber": 30, "iocStatus": 4}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string m = members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, )" + c.device +
                                    "}," + kSep,
                                c.pages, c.encl);
        if (*c.faults)
            m += std::string(R"(, "faults": )") + c.faults;
        ASSERT_EQ(start(m), 0u);
        TZ_PD_INFO pd;
        ASSERT_EQ(info(0, pd), 0u);
        EXPECT_EQ(pd.linkSpeed, c.linkSpeed);
        exitLib();
    }
}

TEST_F(ItDriveInfo, SataDriveUsesLunZeroAndItsSataSpeed) {
    ASSERT_EQ(start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0,
                                "deviceInfo": "0x81", "luns": [5000], "sataCaps": 6, "ssd": true},)" +
                            std::string(kSep))),
              0u);
    TZ_PD_INFO pd;
    ASSERT_EQ(info(0, pd), 0u);
    EXPECT_EQ(pd.interfaceType, 3);
    EXPECT_EQ(intfOf(pd), 3);
    EXPECT_EQ(pd.coercedSize, 5000u);
    EXPECT_EQ(pd.deviceSpeed, 2);
    EXPECT_EQ(pd.mediaType, 1);
    EXPECT_EQ(count({"dev=0x9", "cdb=a00000000000"}), 0u); // LUN 0 only
    EXPECT_EQ(count({"dev=0x9", "cdb=120189020000"}), 1u);
}

// A disk that reports no LUN or no size, or whose LUNs or size cannot be
// read, is unconfigured bad; the request answers.
TEST_F(ItDriveInfo, CapacityFallbacks) {
    const struct {
        const char *what;
        const char *device;
        U64 size;
        U16 fwState;
        const char *faults = "";
    } cases[] = {
        {"short form after the long one fails", R"("readCap16Fails": true, "luns": [7000])", 7000, 0x40},
        {"no LUN reported", R"("luns": [])", 0, 0x01},
        {"an empty medium", R"("luns": [0])", 0, 0x01},
        {"REPORT LUNS failing", R"("luns": [7000])", 0, 0x01, R"([{"function": 0, "cdb": 160, "iocStatus": 4}])"},
        {"both READ CAPACITY forms failing", R"("luns": [7000])", 0, 0x01,
         R"([{"function": 0, "cdb": 158, "iocStatus": 4}, {"function": 0, "cdb": 37, "iocStatus": 4}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string m =
            members(std::string(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, )") +
                    c.device + "}," + kSep);
        if (*c.faults)
            m += std::string(R"(, "faults": )") + c.faults;
        ASSERT_EQ(start(m), 0u);
        TZ_PD_INFO pd;
        ASSERT_EQ(info(0, pd), 0u);
        EXPECT_EQ(pd.coercedSize, c.size);
        EXPECT_EQ(pd.fwState, c.fwState);
        exitLib();
    }
}

TEST_F(ItDriveInfo, NvmeDrive) {
    const std::string m = members(
        kSep + std::string(R"(, {"handle": 30, "sas": "0x0025380000000001", "enclosure": 1, "slot": 5, "pcie": true,
            "deviceInfo": 3, "linkRate": 4, "supportedRates": 8, "maxWidth": 4, "width": 2, "level": 2,
            "pciIds": ["0xa1b2", "0xc3d4", "0xe5f6", "0x0718"], "revision": 41,
            "nvme": {"resetTimeout": 60, "maxTransfer": "0x11223344", "capabilities": "0x55667788", "noiob": "0x99aa",
                     "shutdownLatency": "0xbbcc"}})"));
    ASSERT_EQ(start(m), 0u);
    TZ_PD_INFO pd;
    ASSERT_EQ(info(1, pd), 0u);
    EXPECT_EQ(pd.interfaceType, 5);
    EXPECT_EQ(intfOf(pd), 5);
    EXPECT_EQ(pd.linkSpeed, 0x82);
    EXPECT_EQ(pd.deviceSpeed, 0x83);
    EXPECT_EQ(pd.width, 3 | (2 << 4));
    EXPECT_EQ(pd.enclPosition, 3); // the enclosure's level, recorded at discovery
    // PCIe device page 2: the four ids and the revision after what the NVMe
    // controller reports of itself.
    const U8 ids[9] = {0xb2, 0xa1, 0xd4, 0xc3, 0xf6, 0xe5, 0x18, 0x07, 41};
    EXPECT_EQ(std::memcmp(pd.nvmePciConfig, ids, sizeof ids), 0);
}

// A connection field whose page or command fails on every ask stays as the
// failure leaves it, and the request answers: no connector index
// (manufacturing page 7), the ports as a bitmap (manufacturing page 5 unread
// counts as no more than 16 phys), no device speed (the phy control page),
// no PCI ids of an NVMe drive (PCIe device page 2).
TEST_F(ItDriveInfo, AConnectionFieldThatCannotBeReadIsLeft) {
    const std::string man7 =
        R"({"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 3]], "text": [[40, 1, "2"]]})";
    const std::string sas =
        R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4, "phy": 2, "port": 3,
            "connector": "2   "},)" +
        std::string(kSep);
    // The drive's second path (handle 11 at the same slot) on port 5.
    const std::string twoPaths = R"({"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 4, "phy": 3,
            "port": 5, "connector": "2   "},)" +
                                 sas;
    const std::string nvme = kSep + std::string(R"(, {"handle": 30, "sas": "0x0025380000000001", "enclosure": 1,
        "slot": 5, "pcie": true, "deviceInfo": 3, "linkRate": 4, "supportedRates": 8,
        "pciIds": ["0xa1b2", "0xc3d4", "0xe5f6", "0x0718"], "revision": 41})");
    const struct {
        const char *what;
        std::string devices;
        U16 deviceId;
        const char *faults;
        std::function<unsigned(const TZ_PD_INFO &)> field;
        unsigned clean, failing;
        bool manyPhys = false;
    } cases[] = {
        {"manufacturing page 7", sas, 0, R"([{"function": 4, "pageType": 9, "pageNumber": 7, "iocStatus": 4}])",
         [](const TZ_PD_INFO &i) { return i.pathInfo.connectorIndex[0]; }, 2, 0xFF},
        {"manufacturing page 5", sas, 0, R"([{"function": 4, "pageType": 9, "pageNumber": 5, "iocStatus": 4}])",
         [](const TZ_PD_INFO &i) { return i.pathInfo.connectedPortNumbers[0] << 8 | i.connectedPortBitmap; }, 3 << 8, 3,
         true},
        {"the phy control page", sas, 0, R"([{"function": 0, "cdb": 26, "iocStatus": 4}])",
         [](const TZ_PD_INFO &i) { return i.deviceSpeed; }, 4, 0},
        {"PCIe device page 2", nvme, 1, R"([{"function": 4, "pageType": 29, "pageNumber": 2, "iocStatus": 4}])",
         [](const TZ_PD_INFO &i) { return i.nvmePciConfig[0] | i.nvmePciConfig[8] << 8; }, 0xb2 | 41 << 8, 0},
        // The enclosure page read again by handle (the walk's header and page
        // pass): the link speed has no source, the drive's place stands.
        {"SAS enclosure page 0", sas, 0,
         R"([{"function": 4, "pageType": 21, "address": 268435457, "after": 2, "iocStatus": 4}])",
         [](const TZ_PD_INFO &i) { return i.linkSpeed | i.enclDeviceId << 8 | i.slotNumber << 16 | intfOf(i) << 24; },
         3u | 1u << 8 | 4u << 16 | 2u << 24, 0u | 1u << 8 | 4u << 16 | 2u << 24},
        {"the second path's device page", twoPaths, 0,
         R"([{"function": 4, "pageType": 18, "address": 536870923, "iocStatus": 4}])",
         [](const TZ_PD_INFO &i) { return i.connectedPortBitmap | i.pathInfo.count << 8; }, 0x53u | 2u << 8,
         0x03u | 2u << 8},
    };
    for (const auto &c : cases) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (failing ? " failing" : ""));
            std::string m = members(c.devices, man7);
            if (c.manyPhys)
                m.replace(m.find("[[4, 1, 8]"), 10, "[[4, 1, 24]");
            if (failing)
                m += std::string(R"(, "faults": )") + c.faults;
            ASSERT_EQ(start(m), 0u);
            TZ_PD_INFO pd;
            ASSERT_EQ(info(c.deviceId, pd), 0u);
            EXPECT_EQ(c.field(pd), failing ? c.failing : c.clean);
            exitLib();
        }
    }
}

// Where an enclosure's position comes from: the chassis slot, the byte at
// 0x20, or while the position settles (0x40) what a second read shows.
TEST_F(ItDriveInfo, EnclosurePositionFromTheEnclosureFlags) {
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    const struct {
        const char *what;
        const char *flags;
        bool pcie;
        U8 position;
    } cases[] = {
        {"the level", R"("flags": 1)", false, 3},
        {"the chassis slot", R"("flags": "0x21")", false, 7},
        {"the byte at 0x20", R"("flags": "0x81")", false, 9},
        {"still settling: the level", R"("flags": "0xC1", "flagsLater": "0xC1")", false, 3},
        {"settled on the second read: the byte at 0x20", R"("flags": "0xC1", "flagsLater": "0x81")", false, 9},
        {"a PCIe drive: the byte at 0x20", R"("flags": "0x81")", true, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string encl = std::string(R"("enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", )") +
                                 c.flags + R"(, "slots": 12, "sep": 20, "level": 3, "chassisSlot": 7, "position": 9}])";
        const std::string drive =
            c.pcie
                ? R"({"handle": 30, "sas": "0x0025380000000001", "enclosure": 1, "slot": 5, "pcie": true, "deviceInfo": 3})"
                : R"({"handle": 29, "sas": "0x5000C50000000029", "enclosure": 1, "slot": 4})";
        ASSERT_EQ(start(members(std::string(kSep) + ", " + drive, "", encl)), 0u);
        TZ_PD_INFO pd;
        ASSERT_EQ(info(1, pd), 0u);
        EXPECT_EQ(pd.enclPosition, c.position);
        exitLib();
    }
}

// The self-encrypting state a disk reports; key management that asks for
// the host's mapping of the drive (flags 3) reads it through the driver. A
// helper page, a mapping or a security command that cannot be read, or a
// drive the host does not map, leaves the drive without security
// information, and its information stands.
TEST_F(ItDriveInfo, SelfEncryptingState) {
    const char *const ekm = R"({"ext": 225, "number": 0, "length": 16, "set": [[10, 1, 1]]})";
    const char *const mapped = R"({"ext": 225, "number": 0, "length": 16, "set": [[10, 1, 3]]})";
    const U16 locked = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | (1 << 6) | (1 << 10);
    const struct {
        const char *what, *pages, *device;
        U16 security;
        const char *faults = "";
    } cases[] = {
        {"locked drive", ekm, R"("locking": 7)", locked},
        {"unlocked, locking enabled", ekm, R"("locking": 2)", 0x1 | 0x2 | (1 << 6) | (1 << 10)},
        {"no locking feature", ekm, R"("luns": [100])", 0},
        {"rejected as an invalid command", ekm, R"("securityRejected": true)", 1 << 10},
        {"no security helper page", "", R"("locking": 7)", 0},
        {"the security helper page failing", ekm, R"("locking": 7)", 0,
         R"([{"function": 4, "pageType": 225, "iocStatus": 4}])"},
        {"mapped by the host", mapped, R"("locking": 7)", locked},
        {"not mapped by the host", mapped, R"("locking": 7, "hostHidden": true)", 0},
        {"the host's mapping failing", mapped, R"("locking": 7)", 0, R"([{"callback": 23, "errno": "EIO"}])"},
        {"SECURITY PROTOCOL IN failing", ekm, R"("locking": 7)", 0, R"([{"function": 0, "cdb": 162, "iocStatus": 4}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string m =
            members(std::string(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, )") +
                        c.device + "}," + kSep,
                    c.pages);
        if (*c.faults)
            m += std::string(R"(, "faults": )") + c.faults;
        ASSERT_EQ(start(m), 0u);
        TZ_PD_INFO pd;
        ASSERT_EQ(info(0, pd), 0u);
        EXPECT_EQ(pd.security, c.security);
        exitLib();
    }
}

TEST_F(ItDriveInfo, RequestChecks) {
    ASSERT_EQ(
        start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},)" + std::string(kSep))),
        0u);
    TZ_PD_INFO pd;
    EXPECT_EQ(info(0, pd, 511), 0x800Cu);
    EXPECT_EQ(pdRequest(ZV_GET_PD_INFO, 0, nullptr, 512), 0x800Bu);
    EXPECT_EQ(info(7, pd), 0x820Cu);
    U32 ops = 0xFFFFFFFF;
    EXPECT_EQ(pdRequest(ZV_GET_PD_ALLOWED_OPERATION, 0, &ops, 4), 0u);
    EXPECT_EQ(ops, (1u << 11) | (1u << 13));
    ops = 0xFFFFFFFF;
    EXPECT_EQ(pdRequest(ZV_GET_PD_ALLOWED_OPERATION, 1, &ops, 4), 0x8019u); // the enclosure's own SEP
    EXPECT_EQ(ops, 0u);
    EXPECT_EQ(pdRequest(ZV_GET_PD_ALLOWED_OPERATION, 0, &ops, 3), 0x800Cu);
}

TEST_F(ItDriveInfo, LocateSetsAndClearsTheIdentifyBit) {
    ASSERT_EQ(
        start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4},)" + std::string(kSep))),
        0u);
    EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 0), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=read", "encl=0x1", "slot=4", "status=0x00000001"}), 1u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "encl=0x1", "slot=4", "status=0x00020001"}), 1u);
    EXPECT_EQ(pdRequest(ZV_STOP_LOCATE_PD, 0), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=read", "slot=4", "status=0x00020001"}), 1u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "slot=4", "status=0x00000001"}), 1u);
    EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 9), 0x820Cu);
}

TEST_F(ItDriveInfo, LocateRefusals) {
    const struct {
        const char *what;
        std::string encl, devices, log;
    } cases[] = {
        {"no enclosure processor",
         R"("enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 0, "slots": 12, "sep": 0}])",
         R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0})", "Device Not Within Enclosure"},
        {"enclosure without a management method",
         R"("enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 0, "slots": 12, "sep": 20}])",
         std::string(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},)") + kSep,
         "Enclosure management type is UNKNOWN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(members(c.devices, "", c.encl)), 0u);
        EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 0), 0x8107u);
        EXPECT_EQ(count({"fn=0x18"}), 0u);
        EXPECT_NE(debugLog().find(c.log), std::string::npos);
        exitLib();
    }
}

// A read of the command that failed or cannot be so and that nothing
// answered for stops the library's writes: the slot status is read, but not
// written, and the request fails with that read's status; once the command
// answered for it, the write goes.
TEST_F(ItDriveInfo, NoWriteWhileAReadOfTheCommandIsPending) {
    const std::vector<kelvra_test::PendingRead> cases = kelvra_test::pendingReads();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4},)" +
                                std::string(kSep))),
                  0u);
        failedReads().clear();
        const size_t written = count({"fn=0x18", "sep=write"});
        {
            FailedReads::Open answer;
            c.note();
            EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 0), c.status);
            EXPECT_EQ(count({"fn=0x18", "sep=write"}), written);
            failedReads().clear();
            EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 0), 0u);
            EXPECT_EQ(count({"fn=0x18", "sep=write"}), written + 1);
        }
        exitLib();
    }
}

TEST_F(ItDriveInfo, LocateAfterAFailedStatusRead) {
    ASSERT_EQ(
        start(members(R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4},)" + std::string(kSep),
                      "") +
              R"(, "faults": [{"callback": 27, "function": 24, "times": 1, "iocStatus": 34}])"),
        0u);
    // The read is refused: the write, which would carry the slot's other
    // bits as read, is not sent, and the request fails with the read's status.
    EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 0), 0x4022u);
    EXPECT_EQ(count({"fn=0x18", "sep=write"}), 0u);
    // Asked again, the read answers and the write carries its bits.
    EXPECT_EQ(pdRequest(ZV_START_LOCATE_PD, 0), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "slot=4", "status=0x00020001"}), 1u);
}

} // namespace
} // namespace itlib
