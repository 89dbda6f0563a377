// Drives of an IR controller through the real library against the simulated
// IR firmware: drive information by membership, hot-spare eligibility,
// online/offline and rebuild progress, locate through the enclosure
// processor, the preparation for a drive firmware download, and the
// logical-drive requests that build on them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <functional>
#include <optional>
#include <set>

#include "../PendingReads.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "IrRoot.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

// Drive ids follow the handles: 9..13 are ids 0..4, the enclosure's SEP (20) is 5.
enum : U16 { kMember = 0, kMember2 = 1, kSpare = 2, kFree = 3, kSsd = 4, kSep = 5 };

std::string device(unsigned handle, unsigned slot, const std::string &extra = "") {
    return "{\"handle\": " + std::to_string(handle) + ", \"sas\": \"0x50000000000010" + std::to_string(handle + 10) +
           "\", \"enclosure\": 2, \"slot\": " + std::to_string(slot) + extra + "}";
}

std::string hex64(U64 v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

struct Scenario {
    std::string volumes = R"([{"type": 2, "disks": [9, 10]}])";
    std::string freeExtra;
    std::string extraDevices;
    std::string pages;
    std::string faults;
    std::string extraIoc; // further members of the IOC
};

class IrDrive : public IrRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    void start(const Scenario &s = Scenario()) {
        // Each start is a fresh host: no journal or written pages of an earlier start.
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::remove(root.at("/esxisim/state.json").c_str());
        ini("DEBUGLEVEL=1\n");
        const std::string devices = "[" + device(9, 0) + ", " + device(10, 1) + ", " + device(11, 2) + ", " +
                                    device(12, 3, s.freeExtra) + ", " + device(13, 4, ", \"ssd\": true") + ", " +
                                    device(20, 7, ", \"deviceInfo\": \"0x4001\", \"type\": 13") + s.extraDevices + "]";
        std::string pages = R"([{"type": 9, "number": 4, "length": 108},
          {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 151], [16, 1, 3], [24, 2, 7000], [26, 2, 2]]},
          {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimIR 4000-8q"], [60, 16, "IR00112233"]]},
          {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})" +
                            s.pages + "]";
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0},
                  "enclosures": [{"handle": 2, "logicalId": "0x5000ccab00000001", "flags": 1, "slots": 8, "sep": 20, "level": 3}],
                  "devices": )" + devices +
                                         ", \"volumes\": " + s.volumes + R"(, "hotSpares": [11], "pages": )" + pages +
                                         (s.faults.empty() ? "" : ", \"faults\": " + s.faults) + s.extraIoc)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
    U32 pd(U8 cmd, U16 deviceId, void *data = nullptr, U32 size = 0) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_PD_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        req.pdRef.deviceId = deviceId;
        req.pData = data;
        req.dataSize = size;
        return ProcessLibCommandIR3(&req);
    }
    U32 ld(U8 cmdType, U8 cmd, U8 target, void *data = nullptr, U32 size = 0) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = cmdType;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        req.ldRef.targetId = target;
        req.pData = data;
        req.dataSize = size;
        return ProcessLibCommandIR3(&req);
    }
    TZ_PD_INFO info(U16 deviceId, U32 expect = 0) {
        TZ_PD_INFO i;
        std::memset(&i, 0xEE, sizeof i);
        EXPECT_EQ(pd(ZV_GET_PD_INFO, deviceId, &i, sizeof i), expect) << "device " << deviceId;
        return i;
    }
    // The host disk of the free drive (handle 12) first in the adapter's list,
    // with a partition table or none.
    void hostDisk(bool withImage, U8 activeFlag) {
        const U64 sas = 0x5000000000001022ull;
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": [)"
                       R"({"uid": "naa.free", "vpd83": "0083000c01030008)" +
                           hex64(sas) + R"(", "channel": 0, "target": 12, "lun": 0}]}]})");
        std::remove(root.at("/dev/disks/naa.free").c_str());
        if (!withImage)
            return;
        std::string mbr(1024, '\0');
        mbr[446] = static_cast<char>(activeFlag);
        mbr[450] = 0x83;
        const U32 sectors = 2048;
        std::memcpy(&mbr[446 + 12], &sectors, 4);
        root.writeFile("/dev/disks/naa.free", mbr);
    }
};

U16 pdType(const TZ_PD_INFO &i) { return i.state.ddf.pdType; }

TEST_F(IrDrive, InformationFollowsMembership) {
    start();
    struct Row {
        U16 id;
        U16 fwState;
        U16 pdType; // interface SAS in bits 12-15, inVD bit 1, global spare bit 2
        U8 slot;
        U64 raw, coerced;
        U8 media;
    } rows[] = {
        {kMember, 0x18, 0x2002, 0, 0x7FFFFF, 0x7FF000, 0}, {kMember2, 0x18, 0x2002, 1, 0x7FFFFF, 0x7FF000, 0},
        {kSpare, 0x02, 0x2004, 2, 0x7FFFFF, 0x7FF000, 0},  {kFree, 0x00, 0x2000, 3, 0x7FFFFF, 0x7FF800, 0},
        {kSsd, 0x00, 0x2000, 4, 0x7FFFFF, 0x7FF800, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        const TZ_PD_INFO i = info(r.id);
        EXPECT_EQ(i.ref.deviceId, r.id);
        EXPECT_EQ(i.fwState, r.fwState);
        EXPECT_EQ(pdType(i), r.pdType);
        EXPECT_EQ(i.interfaceType, 2u);
        EXPECT_EQ(i.slotNumber, r.slot);
        EXPECT_EQ(i.enclDeviceId, kSep);
        EXPECT_EQ(i.enclIndex, 2u);
        EXPECT_EQ(i.enclPosition, 3u); // the enclosure level
        EXPECT_EQ(i.rawSize, r.raw);
        EXPECT_EQ(i.coercedSize, r.coerced);
        EXPECT_EQ(i.userDataBlockSize, 512u);
        EXPECT_EQ(i.mediaType, r.media);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(i.inquiryData) + 8, 7), "SIMDISK");
        EXPECT_EQ(i.vpdPage83[1], 0x83u);
        EXPECT_EQ(i.pathInfo.count, 1u);
        EXPECT_EQ(i.pathInfo.isPathBroken, 0u);
        EXPECT_EQ(i.allowedOps.locate, 1u);
        EXPECT_EQ(i.linkSpeed, 0u); // no expander page
    }
    // Members of an optimal mirror may be taken offline; the spare may be removed.
    EXPECT_EQ(info(kMember).allowedOps.makeOffline, 1u);
    EXPECT_EQ(info(kMember).allowedOps.startRebuild, 0u);
    EXPECT_EQ(info(kSpare).allowedOps.removeSpare, 1u);
    EXPECT_EQ(info(kFree).allowedOps.removeSpare, 0u);
    EXPECT_EQ(info(42, 0x820C).ref.deviceId, 42u);
    // The SEP is the enclosure itself: no allowed operations.
    U32 ops = 0xFFFFFFFF;
    EXPECT_EQ(pd(ZV_GET_PD_ALLOWED_OPERATION, kSep, &ops, 4), 0x8019u);
    EXPECT_EQ(ops, 0u);
    EXPECT_EQ(pd(ZV_GET_PD_ALLOWED_OPERATION, kMember, &ops, 4), 0u);
    EXPECT_EQ(ops, info(kMember).allowedOps.w);
    // Size and pointer checks come first.
    TZ_PD_INFO small;
    EXPECT_EQ(pd(ZV_GET_PD_INFO, kMember, &small, 511), 0x800Cu);
    EXPECT_EQ(pd(ZV_GET_PD_INFO, kMember, nullptr, 512), 0x800Bu);
    // Only reads went to the firmware.
    EXPECT_EQ(count({"action=2"}), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x0a"}) + count({"fn=0x15", "raid=0x0b"}), 0u);
}

TEST_F(IrDrive, ListCarriesEnclosureAndDeviceType) {
    start();
    std::vector<U8> buf(24 * 6 + 32, 0);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_GET_PD_LIST;
    req.ctrlId = kCtrl;
    req.pData = buf.data();
    req.dataSize = U32(buf.size());
    ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
    const TZ_PD_LIST *l = reinterpret_cast<const TZ_PD_LIST *>(buf.data());
    ASSERT_EQ(l->count, 6u);
    for (U32 k = 0; k < 6; ++k) {
        const TZ_PD_ADDRESS *a = reinterpret_cast<const TZ_PD_ADDRESS *>(buf.data() + 8 + 24 * k);
        EXPECT_EQ(a->enclDeviceId, kSep);
        EXPECT_EQ(a->enclIndex, 2u);
        EXPECT_EQ(a->scsiDevType, a->deviceId == kSep ? 0x0Du : 0u);
    }
}

TEST_F(IrDrive, HotSpareEligibility) {
    struct Row {
        const char *name;
        std::string volumes;
        std::string freeExtra;
        int host; // 0 no host map, 1 host disk without image, 2 image
        U8 activeFlag;
        U8 expected;
        unsigned unanswered = 0; // a drive (handle) whose VPD page 0x83 fails after discovery
    } rows[] = {
        {"eligible, no partition table", R"([{"type": 2, "disks": [9, 10]}])", "", 1, 0, 1},
        {"inactive partitions", R"([{"type": 2, "disks": [9, 10]}])", "", 2, 0x00, 1},
        {"active partition", R"([{"type": 2, "disks": [9, 10]}])", "", 2, 0x80, 0},
        {"no host map counts as bootable", R"([{"type": 2, "disks": [9, 10]}])", "", 0, 0, 0},
        {"only a RAID 0 volume", R"([{"type": 0, "disks": [9, 10]}])", "", 1, 0, 0},
        {"4096-byte drive for a 512-byte volume", R"([{"type": 2, "disks": [9, 10]}])", R"(, "blockSize": 4096)", 1, 0,
         0},
        {"too small for the volume", R"([{"type": 2, "disks": [9, 10], "maxLba": "0x7FFFFF"}])", "", 1, 0, 0},
        // The drive map leaves out a drive whose page cannot be read: the
        // candidate's own counts as bootable, another's changes nothing.
        {"its own VPD page 0x83 unread", R"([{"type": 2, "disks": [9, 10]}])", "", 1, 0, 0, 12},
        {"another drive's VPD page 0x83 unread", R"([{"type": 2, "disks": [9, 10]}])", "", 1, 0, 1, 13},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Scenario s;
        s.volumes = r.volumes;
        s.freeExtra = r.freeExtra;
        if (r.unanswered) {
            // The drive map's INQUIRY fails: that drive's last one of the
            // request.
            start(s);
            info(kFree);
            char dev[24];
            std::snprintf(dev, sizeof dev, "\tdev=0x%x\tcdb=12", r.unanswered);
            size_t asked = 0;
            for (const std::string &l : journal())
                asked += l.find(dev) != std::string::npos;
            exitLib();
            s.faults = "[{\"function\": 0, \"device\": " + std::to_string(r.unanswered) +
                       ", \"cdb\": 18, \"after\": " + std::to_string(asked - 1) + ", \"iocStatus\": 4}]";
        }
        start(s);
        if (r.host)
            hostDisk(r.host == 2, r.activeFlag);
        const TZ_PD_INFO i = info(kFree);
        EXPECT_EQ(i.allowedOps.makeSpare, r.expected);
        EXPECT_EQ(i.allowedOps.removeSpare, 0u);
        exitLib();
    }
}

TEST_F(IrDrive, OfflineOnlineAndRebuild) {
    start();
    EXPECT_EQ(pd(ZV_MAKE_OFFLINE, kMember), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x0a", "vol=0x3ff", "disk=0", "ioc=0x0000"}), 1u);
    TZ_PD_INFO i = info(kMember);
    EXPECT_EQ(i.fwState, 0x10u);
    EXPECT_EQ(i.allowedOps.startRebuild, 1u);
    EXPECT_EQ(i.allowedOps.makeOnline, 1u);
    EXPECT_EQ(i.allowedOps.makeOffline, 0u);
    // The second member of the now degraded mirror may not go offline.
    EXPECT_EQ(info(kMember2).allowedOps.makeOffline, 0u);
    // A rebuild first takes the drive offline (refused here: it already is) and then online.
    EXPECT_EQ(pd(ZV_START_REBUILD, kMember), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x0a", "ioc=0x0008"}), 1u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x0b", "vol=0x3ff", "disk=0", "ioc=0x0000"}), 1u);
    EXPECT_EQ(info(kMember).fwState, 0x14u);
    // A drive in no volume.
    EXPECT_EQ(pd(ZV_MAKE_ONLINE, kFree), 0x8108u);
    EXPECT_EQ(pd(ZV_MAKE_OFFLINE, kFree), 0x8108u);
    EXPECT_NE(debugLog().find("PD not in any LD"), std::string::npos);
}

// A RAID 1 over two drives as the command side sends it.
std::vector<U8> mirrorOf(U16 first, U16 second) {
    std::vector<U8> b(32 + 288 + 256, 0);
    TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(b.data());
    h->size = static_cast<U32>(b.size());
    h->arrayCount = h->logDrvCount = 1;
    h->arraySize = 288;
    h->logDrvSize = 256;
    h->sparesSize = 40;
    TZ_ARRAY *a = reinterpret_cast<TZ_ARRAY *>(b.data() + 32);
    a->numDrives = 2;
    a->size = 100000;
    a->pd[0].ref.deviceId = first;
    a->pd[1].ref.deviceId = second;
    TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(b.data() + 32 + 288);
    ld->params.PRL = 1;
    ld->params.spanDepth = 1;
    ld->params.numDrives = 2;
    ld->span[0].numBlocks = 100000;
    return b;
}

// Inside a request that may hold, a RAID action that changes the controller
// asks again what it can have changed (the RAID configuration, volume and
// disk pages) and keeps what it cannot (the device and enclosure pages,
// INQUIRY); what follows in the same process sees the change.
TEST_F(IrDrive, RaidActionAsksAgainOnlyWhatItCanChange) {
    struct Row {
        const char *name;
        std::function<U32()> act;
        U16 drive;        // whose state changes
        U16 fwState;      // and becomes
        U8 physDiskState; // in its record (0xFF: no disk number)
    };
    const Row rows[] = {
        {"offline", [this] { return pd(ZV_MAKE_OFFLINE, kMember); }, kMember, 0x10, 2},
        {"offline, then online", [this] { return pd(ZV_MAKE_ONLINE, kMember); }, kMember, 0x14, 6},
        {"spare made", [this] { return pd(ZV_MAKE_GLOBAL_HOTSPARE, kFree); }, kFree, 0x02, 4},
        {"spare deleted", [this] { return pd(ZV_REMOVE_HOTSPARE, kSpare); }, kSpare, 0x00, 0xFF},
        {"volume made",
         [this] {
             std::vector<U8> cfg = mirrorOf(kFree, kSsd);
             return send(ZV_CONFIG_CMD_TYPE, ZV_ADD_CONFIG, kCtrl, cfg.data(), static_cast<U32>(cfg.size()));
         },
         kFree, 0x18, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        start();
        {
            Serving hold(true);
            // The walk and the drive's information as a command reads them first.
            const size_t held = journal().size();
            ASSERT_EQ(parvelir::UpdateCtrlCache(parvelir::GetCtrl(kCtrl)), 0u);
            info(r.drive);
            const size_t before = journal().size();
            ASSERT_EQ(r.act(), 0u);
            const std::vector<std::string> all = journal();
            // What a line asks: without how it was answered.
            const auto question = [](const std::string &l) { return l.substr(0, l.find("\tioc=")); };
            std::set<std::string> askedBefore;
            for (size_t i = held; i < before; ++i)
                askedBefore.insert(question(all[i]));
            size_t configAgain = 0;
            for (size_t i = before; i < all.size(); ++i) {
                const std::string &l = all[i];
                const bool again = askedBefore.count(question(l)) != 0;
                // No RAID action changes a device's or an enclosure's page or
                // what a device says of itself.
                for (const char *fixed : {"\tpage=0x12.0\t", "\tpage=0x15.0\t", "\tcdb=12"})
                    if (again && l.find(fixed) != std::string::npos)
                        ADD_FAILURE() << "asked again: " << l;
                configAgain += again && l.find("\tpage=0x16.0\t") != std::string::npos;
            }
            EXPECT_GE(configAgain, 1u);
            // What follows sees the drive's new state, and the walk's records
            // carry it.
            EXPECT_EQ(info(r.drive).fwState, r.fwState);
            U8 lds[260];
            ZV_LIB_CMD_PARAM_T q;
            std::memset(&q, 0, sizeof q);
            q.cmdType = ZV_PD_CMD_TYPE;
            q.cmd = ZV_GET_LD_OF_PD;
            q.ctrlId = kCtrl;
            q.pdRef.deviceId = r.drive;
            q.pData = lds;
            q.dataSize = sizeof lds;
            ASSERT_EQ(ProcessLibCommandIR3(&q), 0u);
            U32 inVolumes = 0;
            std::memcpy(&inVolumes, lds, 4);
            EXPECT_EQ(inVolumes, r.fwState == 0x10 || r.fwState == 0x14 || r.fwState == 0x18 ? 1u : 0u);
            const std::optional<parvelir::ZV_IR_PD_INFO_T> rec =
                parvelir::GetPdInfoByDeviceId(&parvelir::GetCtrl(kCtrl)->m_irPdInfo, r.drive);
            ASSERT_TRUE(rec.has_value());
            EXPECT_EQ(rec->physDiskNum == 0xFF, r.physDiskState == 0xFF);
            if (r.physDiskState != 0xFF) {
                EXPECT_EQ(rec->physDiskState, r.physDiskState);
            }
        }
        exitLib();
    }
}

TEST_F(IrDrive, RebuildProgress) {
    struct Row {
        U64 total, remaining;
        U32 elapsed;
        U16 progress, elapsedOut;
    } rows[] = {
        {1000, 0, 70000, 65535, 65535},
        {1000, 250, 12, 49151, 12},
        {0, 0, 5, 0, 5},
        {1000, 2000, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.total);
        Scenario s;
        s.volumes = R"([{"type": 2, "disks": [9, 10], "state": 4, "statusFlags": "0x10000", "diskStates": [7, 6],
                         "indicator": ["0x80000003", )" +
                    std::to_string(r.total) + ", " + std::to_string(r.remaining) + ", " + std::to_string(r.elapsed) +
                    "]}]";
        start(s);
        TZ_PD_PROGRESS p;
        std::memset(&p, 0xEE, sizeof p);
        ASSERT_EQ(pd(ZV_GET_PD_PROGRESS, kMember2, &p, sizeof p), 0u);
        EXPECT_EQ(p.active & 1u, 1u);
        EXPECT_EQ(p.rbld.progress, r.progress);
        EXPECT_EQ(p.rbld.elapsedSecs, r.elapsedOut);
        // The member in sync reports nothing.
        ASSERT_EQ(pd(ZV_GET_PD_PROGRESS, kMember, &p, sizeof p), 0u);
        EXPECT_EQ(p.active, 0u);
        TZ_PD_INFO i = info(kMember2);
        EXPECT_EQ(i.fwState, 0x14u);
        EXPECT_EQ(i.progInfo.rbld.progress, r.progress);
        if (r.total == 0) {
            // A member's disk number that differs from the firmware's is corrected by the sync check.
            parvelir::ZV_IR_PD_INFO_T &rec = parvelir::GetCtrl(kCtrl)->m_irPdInfo.m_pdInfo[kMember2];
            const U8 num = rec.physDiskNum;
            rec.physDiskNum = static_cast<U8>(num + 7);
            ASSERT_EQ(pd(ZV_GET_PD_PROGRESS, kMember, &p, sizeof p), 0u);
            EXPECT_EQ(rec.physDiskNum, num);
            EXPECT_NE(
                debugLog().find("IsPdOutOfSync: PhysDiskNum mismatch detected between cached and FW, pdTargetId 10, "
                                "oldPhyDiskNum " +
                                std::to_string(num + 7) + ", newPhyDiskNum " + std::to_string(num) +
                                ". Updating cache with FW's value.\n"),
                std::string::npos);
        }
        exitLib();
    }
    start();
    TZ_PD_PROGRESS p;
    EXPECT_EQ(pd(ZV_GET_PD_PROGRESS, kFree, &p, 31), 0x800Cu);
    ASSERT_EQ(pd(ZV_GET_PD_PROGRESS, kFree, &p, sizeof p), 0u);
    EXPECT_EQ(p.active, 0u);
}

TEST_F(IrDrive, LocateThroughTheEnclosureProcessor) {
    Scenario s;
    s.extraDevices = R"(, {"handle": 30, "sas": "0x5000000000001099", "slot": 9})"; // device id 6
    start(s);
    EXPECT_EQ(pd(ZV_START_LOCATE_PD, kMember2), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=read", "encl=2", "slot=1"}), 1u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "encl=2", "slot=1", "status=0x20000", "ioc=0x0000"}), 1u);
    EXPECT_EQ(pd(ZV_STOP_LOCATE_PD, kMember2), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "encl=2", "slot=1", "status=0x0"}), 1u);
    // A drive outside any enclosure.
    EXPECT_EQ(pd(ZV_START_LOCATE_PD, 6), 0x8107u);
    EXPECT_NE(debugLog().find("LocatePD: Device Not Within Enclosure"), std::string::npos);
    EXPECT_EQ(info(6).allowedOps.locate, 0u);
    EXPECT_EQ(pd(ZV_START_LOCATE_PD, 42), 0x820Cu);
    // Every drive of the mirror (target 1) is located, and switched off again.
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_START_LOCATE_LD, 1), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "slot=0", "status=0x20000"}), 1u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "slot=1", "status=0x20000"}), 2u);
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_STOP_LOCATE_LD, 1), 0u);
    EXPECT_EQ(count({"fn=0x18", "sep=write", "slot=0", "status=0x0"}), 1u);
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_START_LOCATE_LD, 7), 0x8019u); // no such volume
}

// A read of the command that failed or cannot be so and that nothing
// answered for stops the library's writes, a slot status and a RAID action
// alike, with that read's status; once the command answered for it, they go.
TEST_F(IrDrive, NoWriteWhileAReadOfTheCommandIsPending) {
    const std::vector<kelvra_test::PendingRead> cases = kelvra_test::pendingReads();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        failedReads().clear();
        {
            FailedReads::Open answer;
            c.note();
            EXPECT_EQ(pd(ZV_START_LOCATE_PD, kFree), c.status);
            EXPECT_EQ(pd(ZV_MAKE_GLOBAL_HOTSPARE, kFree), c.status);
            EXPECT_EQ(count({"fn=0x18", "sep=write"}), 0u);
            EXPECT_EQ(count({"fn=0x15", "raid=0x1d"}), 0u);
            failedReads().clear();
            EXPECT_EQ(pd(ZV_START_LOCATE_PD, kFree), 0u);
            EXPECT_EQ(pd(ZV_MAKE_GLOBAL_HOTSPARE, kFree), 0u);
            EXPECT_EQ(count({"fn=0x18", "sep=write"}), 1u);
            EXPECT_EQ(count({"fn=0x15", "raid=0x1d", "ioc=0x0000"}), 1u);
        }
        exitLib();
    }
}

TEST_F(IrDrive, LocateFallsBackToTheDiskPageWhenTheSlotCannotBeRead) {
    Scenario s;
    s.faults = R"([{"function": 24, "times": 1, "iocStatus": 34}])";
    start(s);
    EXPECT_EQ(pd(ZV_START_LOCATE_PD, kMember), 0u);
    // Optimal member: NO_ERROR from the disk page, with the identify request.
    EXPECT_EQ(count({"fn=0x18", "sep=write", "slot=0", "status=0x20001"}), 1u);
    exitLib();
    // A drive without a disk page, and a member whose page cannot be read
    // either (on every ask: the drive walk reads it again after a failure):
    // nothing is written, and the request fails with the slot status read's
    // status.
    const struct {
        U16 device;
        const char *faults;
    } rows[] = {
        {kFree, R"([{"function": 24, "times": 1, "iocStatus": 34}])"},
        {kMember, R"([{"function": 24, "times": 1, "iocStatus": 34},
                      {"function": 4, "action": 1, "pageType": 10, "pageNumber": 0, "iocStatus": 4}])"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.device);
        Scenario f;
        f.faults = r.faults;
        start(f);
        EXPECT_EQ(pd(ZV_START_LOCATE_PD, r.device), 0x4022u);
        EXPECT_EQ(count({"fn=0x18", "sep=write"}), 0u);
        exitLib();
    }
}

// A free disk's RAID physical disk page 0 (by its device handle) gives its
// sizes: a read of it that fails, with any status, fails that disk's
// information and no other; a processor's, on which no size rests, leaves
// its fields zero.
TEST_F(IrDrive, AFreeDisksOwnPageThatFailsFailsItsInformation) {
    const struct {
        const char *what;
        U16 device;
        unsigned handle;
        std::string fault;
        U32 status;
    } cases[] = {
        {"no such page", kFree, 12, R"("iocStatus": 34)", 0x4022},
        {"IOC status 4", kFree, 12, R"("iocStatus": 4)", 0x4004},
        {"IOC status 1", kFree, 12, R"("iocStatus": 1)", 0x4001},
        {"EIO", kFree, 12, R"("errno": "EIO")", 0x8017},
        {"the processor's, IOC status 4", kSep, 20, R"("iocStatus": 4)", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.faults = R"([{"function": 4, "pageType": 10, "pageNumber": 0, "address": )" +
                   std::to_string(0x20000000u + c.handle) + ", " + c.fault + "}]";
        start(s);
        info(c.device, c.status);
        if (c.status == 0) {
            EXPECT_GE(count({"fn=0x04", "page=0x0a.0", "addr=0x20000014", "ioc=0x0004"}), 1u)
                << "the page did not fail";
        }
        // The other free disk answers as over a clean controller.
        EXPECT_EQ(info(kSsd).coercedSize, 0x7FF800u);
        exitLib();
    }
}

TEST_F(IrDrive, HotSpareMadeAndRemoved) {
    start();
    EXPECT_EQ(pd(ZV_MAKE_GLOBAL_HOTSPARE, kFree), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x1d", "ioc=0x0000"}), 1u);
    EXPECT_EQ(info(kFree).fwState, 0x02u);
    EXPECT_EQ(pd(ZV_REMOVE_HOTSPARE, kFree), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x1e", "ioc=0x0000"}), 1u);
    EXPECT_EQ(info(kFree).fwState, 0x00u);
    EXPECT_EQ(pd(ZV_REMOVE_HOTSPARE, kFree), 0x820Cu);
}

TEST_F(IrDrive, PreparationForDriveFirmwareDownload) {
    struct Row {
        const char *name;
        U16 device;
        int delays; // SAS IO unit page 1 delays: 0 zero (rewritten), 1 set, 2 only the device delay zero
        std::string faults;
        U32 expected;
        size_t writes, modes;
        unsigned attr = 0x10; // page attribute: 0x10 changeable, 0x20 persistent
    } rows[] = {
        {"member, delays rewritten", kMember, 0, "", 0, 1, 1},
        {"member, delays kept", kMember, 1, "", 0, 0, 1},
        {"member, only the zero delay replaced", kMember, 2, "", 0, 1, 1},
        {"plain drive: no update mode", kFree, 0, "", 0, 1, 0},
        {"persistent page: delays rewritten", kMember, 0, "", 0, 1, 1, 0x20},
        {"read-only page: left as it is", kMember, 0, "", 0, 0, 1, 0x00},
        {"page of another attribute: left as it is", kMember, 0, "", 0, 0, 1, 0x30},
        {"invalid state", kMember, 1, R"([{"function": 21, "action": 21, "iocStatus": 8}])", 50, 0, 0},
        {"busy", kMember, 1, R"([{"function": 21, "action": 21, "iocStatus": 2}])", 7, 0, 0},
        {"invalid field", kMember, 1, R"([{"function": 21, "action": 21, "iocStatus": 7}])", 3, 0, 0},
        {"unknown drive", 42, 1, "", 0x820C, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Scenario s;
        s.pages = std::string(R"(, {"ext": 16, "number": 1, "length": 24, "attr": )") + std::to_string(r.attr) +
                  R"(, "set": [[18, 1, )" + (r.delays ? "30" : "0") + "], [19, 1, " + (r.delays == 1 ? "10" : "0") +
                  "]]}";
        s.faults = r.faults;
        start(s);
        U8 data[4] = {0, 0, 0, 0};
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        in.opCode = 0x01130200;
        in.mbox.s[0] = r.device;
        in.pData = data;
        in.dataTransferLength = sizeof data;
        EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, kCtrl, &in, sizeof in), r.expected);
        EXPECT_EQ(count({"fn=0x04", "action=2", "page=0x10.1"}), r.writes);
        EXPECT_EQ(count({"fn=0x15", "raid=0x15", "fwmode=1", "timeout=10"}), r.modes);
        if (r.writes) {
            U8 page[24] = {};
            U8 *p = page;
            U32 len = sizeof page;
            ASSERT_EQ(parvelir::ReadPage(kCtrl, &p, &len, 0x0F, 0x10, 1, 0, ReadKind::RestsOn), 0u);
            EXPECT_EQ(p[18], r.delays == 2 ? 30u : 60u);
            EXPECT_EQ(p[19], 25u);
            if (p != page)
                std::free(p);
        }
        exitLib();
    }
}

TEST_F(IrDrive, ExpansionAndReconstructionInfo) {
    Scenario s;
    s.volumes = R"([{"type": 2, "disks": [9, 10], "statusFlags": "0x40"}, {"type": 0, "disks": [12, 13]}])";
    start(s);
    TZ_RECON r;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_GET_RECONSTRUCTION_INFO, 1, &r, sizeof r), 50u); // nothing runs
    r.ldRef.targetId = 2;
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_START_RECONSTRUCTION, 0, &r, sizeof r), 0x8019u); // volume not expandable
    EXPECT_NE(debugLog().find("IsReconAllowed returned false"), std::string::npos);
    r.ldRef.targetId = 1;
    r.operation = 1;
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_START_RECONSTRUCTION, 0, &r, sizeof r), 0x8019u);
    EXPECT_NE(debugLog().find("StartRecon: operation specified is invalid 1"), std::string::npos);
    EXPECT_EQ(count({"fn=0x15", "raid=0x21"}), 0u);
    r.operation = 0;
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_START_RECONSTRUCTION, 0, &r, sizeof r), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x21", "vol=0x3ff", "adw=0x1", "ioc=0x0000"}), 1u);
    std::memset(&r, 0xEE, sizeof r);
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_GET_RECONSTRUCTION_INFO, 1, &r, sizeof r), 0u);
    EXPECT_EQ(r.ldRef.targetId, 1u);
    EXPECT_EQ(r.operation, 0u);
    EXPECT_EQ(r.newRaidLevel, 1u);
    EXPECT_EQ(r.newPdCount, 0u);
    EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_GET_RECONSTRUCTION_INFO, 1, &r, 135), 0x800Cu);
}

TEST_F(IrDrive, ArrayInformation) {
    Scenario s;
    s.volumes = R"([{"type": 2, "disks": [9, 10]}, {"type": 0, "disks": [12, 13], "maxLba": 999}])";
    start(s);
    struct Row {
        U16 arrayRef;
        U8 drives;
        U64 raw, used;
        U32 entries;
        U8 target, prl;
        U64 numBlocks;
    } rows[] = {
        {0, 2, 2 * 0x200000ull, 2 * 0x200000ull, 1, 1, 1, 0x200000},
        {1, 2, 1000, 1000, 1, 2, 0, 500},
        {7, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.arrayRef);
        std::vector<U8> out(6976, 0xEE);
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CONFIG_CMD_TYPE;
        req.cmd = ZV_GET_ARRAY_INFO;
        req.ctrlId = kCtrl;
        req.arrayRef.ref = r.arrayRef;
        req.pData = out.data();
        req.dataSize = U32(out.size());
        ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
        U64 raw = 0, used = 0;
        U32 entries = 0;
        std::memcpy(&raw, &out[288], 8);
        std::memcpy(&used, &out[296], 8);
        std::memcpy(&entries, &out[828], 4);
        EXPECT_EQ(out[8], r.drives);
        EXPECT_EQ(raw, r.raw);
        EXPECT_EQ(used, r.used);
        EXPECT_EQ(entries, r.entries);
        if (entries) {
            U64 blocks = 0;
            std::memcpy(&blocks, &out[832 + 16], 8);
            EXPECT_EQ(out[832], r.target);
            EXPECT_EQ(out[833], r.prl);
            EXPECT_EQ(blocks, r.numBlocks);
        }
        req.dataSize = 6975;
        EXPECT_EQ(ProcessLibCommandIR3(&req), 0x800Cu);
    }
}

TEST_F(IrDrive, VolumeProgressByOperation) {
    struct Row {
        const char *op;
        U32 flags;
        U32 activeBit;
        size_t offset;
    } rows[] = {
        {"consistency check", 0x80000002, 1u << 0, 4},
        {"background initialisation", 0x80000000, 1u << 1, 8},
        {"expansion", 0x80000001, 1u << 3, 16},
        {"resync", 0x80000003, 1u << 3, 16},
        {"other", 0x8000000F, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.op);
        Scenario s;
        s.volumes = R"([{"type": 2, "disks": [9, 10], "indicator": [)" + std::to_string(r.flags) + ", 400, 100, 9]}]";
        start(s);
        TZ_LD_PROGRESS p;
        std::memset(&p, 0xEE, sizeof p);
        ASSERT_EQ(ld(ZV_LD_CMD_TYPE, ZV_GET_LD_PROGRESS, 1, &p, sizeof p), 0u);
        EXPECT_EQ(p.active, r.activeBit);
        if (r.activeBit) {
            U16 value = 0;
            std::memcpy(&value, reinterpret_cast<U8 *>(&p) + r.offset, 2);
            EXPECT_EQ(value, 49151u);
        }
        EXPECT_EQ(ld(ZV_LD_CMD_TYPE, ZV_GET_LD_PROGRESS, 1, &p, 35), 0x800Cu);
        exitLib();
    }
}

// A volume carries protection information type 2 when the controller handles
// it and the check of the volume with its first member reports both bits.
TEST_F(IrDrive, VolumeProtectionInformation) {
    const std::string page10 = R"(, {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]})";
    struct Row {
        const char *name;
        std::string pages, compat;
        U8 piType;
    } rows[] = {
        {"both bits", page10, "[0, 3]", 2},
        {"one bit", page10, "[0, 1]", 0},
        {"controller without protection information", "", "[0, 3]", 0},
        {"no OEM identifier", R"(, {"type": 9, "number": 10, "length": 104, "set": [[12, 4, "0x100"]]})", "[0, 3]", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Scenario s;
        s.volumes = R"([{"type": 2, "disks": [12, 13]}])";
        s.freeExtra = ", \"compat\": " + r.compat;
        s.pages = r.pages;
        start(s);
        TZ_LD_INFO i;
        std::memset(&i, 0xEE, sizeof i);
        ASSERT_EQ(ld(ZV_LD_CMD_TYPE, ZV_GET_LD_INFO, 1, &i, sizeof i), 0u);
        EXPECT_EQ(i.ldConfig.params.piType, r.piType);
        exitLib();
    }
}

// The controller information counts the volumes by state, their members that
// are neither online nor optimal, the listed drives, and the flash size.
TEST_F(IrDrive, ControllerInformationCountsVolumesDrivesAndFlash) {
    struct Row {
        const char *name;
        std::string volumes;
        U16 present, degraded, offline, failedDisks;
    } rows[] = {
        {"optimal", R"([{"type": 2, "disks": [9, 10]}])", 1, 0, 0, 0},
        {"degraded, one member failed", R"([{"type": 2, "disks": [9, 10], "state": 4, "diskStates": [7, 1]}])", 1, 1, 0,
         1},
        {"failed", R"([{"type": 2, "disks": [9, 10], "state": 1, "diskStates": [1, 1]}])", 1, 0, 1, 2},
        {"missing volume not counted, its online members are fine",
         R"([{"type": 2, "disks": [9, 10]}, {"type": 0, "disks": [12, 13], "state": 0, "diskStates": [3, 7]}])", 1, 0,
         0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Scenario s;
        s.volumes = r.volumes;
        s.extraIoc = R"(, "images": [{"type": 10, "size": 3145728}])";
        start(s);
        TZ_CTRL_INFO ci;
        std::memset(&ci, 0xEE, sizeof ci);
        ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, kCtrl, &ci, sizeof ci), 0u);
        EXPECT_EQ(ci.ldPresentCount, r.present);
        EXPECT_EQ(ci.ldDegradedCount, r.degraded);
        EXPECT_EQ(ci.ldOfflineCount, r.offline);
        EXPECT_EQ(ci.pdDiskFailedCount, r.failedDisks);
        EXPECT_EQ(ci.pdPresentCount, 6u);     // five disks and the enclosure's SEP
        EXPECT_EQ(ci.pdDiskPresentCount, 5u); // the disks alone
        EXPECT_EQ(ci.flashSize, 3u);          // MiB
        exitLib();
    }
}

} // namespace
} // namespace irlib
