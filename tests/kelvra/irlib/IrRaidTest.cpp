// RAID configuration against the simulated IR firmware: clearing with a
// failure reported, foreign volumes scanned, imported and cleared, and
// the RAID action primitive.
#include <cstdlib>
#include <cstring>
#include <string>

#include "HeldAnswers.h"
#include "IrRoot.h"
#include "TolvStatus.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

class IrRaid : public IrRoot {
protected:
    void start(const std::string &extra) {
        scenario(instances({irIoc(0, extra)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
    U32 volumes() {
        U32 n = 0;
        EXPECT_EQ(parvelir::GetNumberOfNativeVolumes(kCtrl, &n), 0u);
        return n;
    }
    U32 config(U8 cmd, U32 index, void *data, U32 size) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CONFIG_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        std::memcpy(&req.configGUIDRef, &index, 4);
        req.pData = data;
        req.dataSize = size;
        return ProcessLibCommandIR3(&req);
    }
    // Volume handles of the scan's entries.
    std::vector<U16> scan(U32 &status) {
        U8 guids[196];
        status = config(ZV_SCAN_FOR_FOREIGN_CONFIG, 0, guids, sizeof guids);
        U32 count = 0;
        std::memcpy(&count, guids, 4);
        std::vector<U16> handles;
        for (U32 i = 0; i < count && i < 8; ++i)
            handles.push_back(static_cast<U16>(guids[4 + 24 * i] | (guids[5 + 24 * i] << 8)));
        return handles;
    }
};

const char *const kThreeVolumes =
    R"("volumes": [{"type": 0, "disks": [9, 10]}, {"type": 2, "disks": [11, 12]}, {"type": 0, "disks": [13, 14]}],
       "hotSpares": [15])";

TEST_F(IrRaid, ClearingTriesEverythingAndReportsAFailure) {
    // The second of three deletions is refused with Invalid State.
    start(std::string(kThreeVolumes) +
          R"(, "faults": [{"function": 21, "action": 3, "after": 1, "times": 1, "iocStatus": 8}])");
    EXPECT_EQ(volumes(), 3u);
    EXPECT_EQ(config(ZV_CLEAR_CONFIG, 0, nullptr, 0), 0x4008u);
    EXPECT_EQ(count({"inst=0", "fn=0x15", "raid=0x03"}), 3u);
    EXPECT_EQ(count({"inst=0", "fn=0x15", "raid=0x03", "refused=1", "ioc=0x0008"}), 1u);
    // The hot spare was removed although a deletion before it failed.
    EXPECT_EQ(count({"inst=0", "fn=0x15", "raid=0x1e", "ioc=0x0000"}), 1u);
    EXPECT_EQ(volumes(), 1u);
    // The volumes were addressed by handle: MaxDevHandle 1024 less target ids 1, 2 and 3.
    EXPECT_EQ(count({"raid=0x03", "vol=0x3ff", "adw=0x1"}), 1u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fe"}), 1u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fd"}), 1u);
    // What remains is cleared by a second request.
    EXPECT_EQ(config(ZV_CLEAR_CONFIG, 0, nullptr, 0), 0u);
    EXPECT_EQ(volumes(), 0u);
}

// Of two refused deletions, the later one's status is the answer.
TEST_F(IrRaid, ClearingReportsTheLastFailure) {
    start(std::string(kThreeVolumes) +
          R"(, "faults": [{"function": 21, "action": 3, "after": 1, "times": 1, "iocStatus": 8},
                          {"function": 21, "action": 3, "after": 1, "times": 1, "iocStatus": 4}])");
    EXPECT_EQ(config(ZV_CLEAR_CONFIG, 0, nullptr, 0), 0x4004u);
    EXPECT_EQ(count({"inst=0", "fn=0x15", "raid=0x1e", "ioc=0x0000"}), 1u);
    EXPECT_EQ(volumes(), 2u);
}

// Adding needs two unconfigured good disks: an enclosure's SEP is no disk.
TEST_F(IrRaid, AddingNeedsTwoUnconfiguredDisks) {
    struct Row {
        const char *name;
        const char *devices;
        U32 ops;
    } rows[] = {
        {"a disk and the SEP", R"({"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0})", 0},
        {"two disks and the SEP",
         R"({"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
            {"handle": 10, "sas": "0x5000000000001020", "enclosure": 2, "slot": 1})",
         1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(root.at("/esxisim/state.json").c_str());
        start(std::string(R"("enclosures": [{"handle": 2, "flags": 1, "sep": 20}], "devices": [)") + r.devices +
              R"(, {"handle": 20, "sas": "0x5000000000001030", "deviceInfo": "0x4001", "type": 13, "enclosure": 2}])");
        U32 ops = 0xFFFFFFFF;
        ASSERT_EQ(config(ZV_GET_CONFIG_ALLOWED_OPERATION, 0, &ops, 4), 0u);
        EXPECT_EQ(ops, r.ops);
        exitLib();
    }
}

TEST_F(IrRaid, ClearingWithoutConfigurationSendsNoAction) {
    start("");
    EXPECT_EQ(volumes(), 0u);
    EXPECT_EQ(config(ZV_CLEAR_CONFIG, 0, nullptr, 0), 0u);
    EXPECT_EQ(count({"fn=0x15"}), 0u);
}

// An active volume and two foreign ones over the devices 9 to 14.
const char *const kForeignVolumes =
    R"("volumes": [{"type": 0, "disks": [9, 10]}, {"type": 2, "disks": [11, 12], "inactive": true},
                   {"type": 2, "disks": [13, 14], "inactive": true}])";

std::string memberDevices() {
    std::string devices = R"("devices": [)";
    for (unsigned h = 9; h <= 14; ++h)
        devices += std::string(h == 9 ? "" : ", ") + "{\"handle\": " + std::to_string(h) +
                   ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) + "\", \"slot\": " + std::to_string(h - 9) +
                   "}";
    return devices + "]";
}

TEST_F(IrRaid, ForeignVolumesScannedImportedAndCleared) {
    start(std::string(kForeignVolumes) + ", " + memberDevices());
    U8 small[195];
    EXPECT_EQ(config(ZV_SCAN_FOR_FOREIGN_CONFIG, 0, small, sizeof small), 0x800Cu);
    U32 st = 0;
    std::vector<U16> foreign = scan(st);
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(foreign.size(), 2u);
    EXPECT_EQ(foreign[0], 0x3FDu);
    EXPECT_EQ(foreign[1], 0x3FEu);
    // An index equal to the count is refused by import and clear alike.
    EXPECT_EQ(config(ZV_IMPORT_FOREIGN_CONFIG, 2, nullptr, 0), 0x8019u);
    EXPECT_EQ(config(ZV_CLEAR_FOREIGN_CONFIG, 2, nullptr, 0), 0x8019u);
    EXPECT_EQ(config(ZV_IMPORT_FOREIGN_CONFIG, 0, nullptr, 0), 0u);
    EXPECT_EQ(count({"raid=0x11", "vol=0x3fd", "ioc=0x0000"}), 1u);
    EXPECT_EQ(volumes(), 2u);
    // The kept list is not changed by the import: its first entry is no longer foreign.
    EXPECT_EQ(config(ZV_IMPORT_FOREIGN_CONFIG, 0, nullptr, 0), 0x8232u);
    EXPECT_EQ(config(ZV_CLEAR_FOREIGN_CONFIG, 1, nullptr, 0), 0u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fe", "adw=0x1"}), 1u);
    foreign = scan(st);
    EXPECT_EQ(st, 0u);
    EXPECT_TRUE(foreign.empty());
    EXPECT_EQ(volumes(), 2u);
}

// The members are drives of the walk: over a drive list that cannot be so
// (an optimal volume over members that are no devices) neither the import
// nor the clear is sent.
TEST_F(IrRaid, ForeignVolumesRestOnTheDriveList) {
    start(kForeignVolumes);
    U32 st = 0;
    ASSERT_EQ(scan(st).size(), 2u);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(config(ZV_IMPORT_FOREIGN_CONFIG, 0, nullptr, 0), TOLV_STATUS_INCONSISTENT_ANSWER);
    EXPECT_EQ(config(ZV_CLEAR_FOREIGN_CONFIG, 1, nullptr, 0), TOLV_STATUS_INCONSISTENT_ANSWER);
    EXPECT_EQ(count({"fn=0x15"}), 0u);
}

TEST_F(IrRaid, RaidActionCarriesItsDataAndReply) {
    start("");
    U8 create[52];
    std::memset(create, 0, sizeof create);
    create[0] = 2;    // NumPhysDisks
    create[1] = 0x02; // RAID 1
    const U32 flags = 0x80000004;
    std::memcpy(create + 4, &flags, 4);
    const U64 maxLba = 999999;
    std::memcpy(create + 16, &maxLba, 8);
    std::memcpy(create + 28, "MIRROR", 6);
    create[44] = 1;
    create[46] = 9;
    create[48] = 2;
    create[50] = 10;
    parvelir::ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = kCtrl;
    icp.zmiRequest[0] = 0x02;
    icp.pData = create;
    icp.dataLen = sizeof create;
    icp.dir = 1;
    ASSERT_EQ(parvelir::RaidActionRequest(&icp), 0u);
    EXPECT_EQ(count({"raid=0x02", "created=0x3ff", "type=2", "maxlba=999999", "flags=0x80000004"}), 1u);
    U16 handle = 0;
    std::memcpy(&handle, icp.zmiReply + 20, 2);
    EXPECT_EQ(handle, 0x3FFu);
    EXPECT_EQ(icp.zmiReply[3], 0x15u);
    EXPECT_EQ(volumes(), 1u);
    // An action the firmware does not know: IOCStatus 0x20 plus 0x4000.
    icp.zmiRequest[0] = 0x7F;
    icp.dataLen = 0;
    EXPECT_EQ(parvelir::RaidActionRequest(&icp), 0x4020u);
}

// The RAID actions that only report (a volume's progress indicator, a
// drive's compatibility check) are held inside a request that may hold, as
// pages are, and leave what was read before held; a failed one is asked
// again, and an action that may change the configuration drops them all.
TEST_F(IrRaid, ReportingActionsAreHeldAndKeepWhatWasRead) {
    start(standardPages() + R"(,
          "devices": [{"handle": 9, "sas": "0x5000000000000009"}, {"handle": 10, "sas": "0x5000000000000010"}],
          "volumes": [{"type": 2, "disks": [9, 10], "indicator": [1, 1000, 400, 30]}],
          "faults": [{"function": 21, "action": 35, "times": 1, "iocStatus": 4}])");
    const auto action = [](U8 code, U16 handle, U32 data, std::string &reply) {
        parvelir::ZV_IR_CMD_PARAM_T icp;
        std::memset(&icp, 0, sizeof icp);
        icp.ctrlId = kCtrl;
        icp.zmiRequest[0] = code;
        std::memcpy(icp.zmiRequest + 4, &handle, 2);
        // A compatibility check sends its input structure: source and
        // candidate handles from `data`, the source a volume.
        U8 input[16] = {};
        if (code == 0x23) {
            std::memcpy(input, &data, 4);
            input[4] = 0x02;
            icp.pData = input;
            icp.dataLen = sizeof input;
            icp.dir = 1;
        } else {
            std::memcpy(icp.zmiRequest + 16, &data, 4);
        }
        const U32 st = parvelir::RaidActionRequest(&icp);
        reply.assign(reinterpret_cast<const char *>(icp.zmiReply), sizeof icp.zmiReply);
        return st;
    };
    U32 len = 76;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    const auto readPage = [&] {
        EXPECT_EQ(parvelir::ReadPage(kCtrl, &page, &len, 0x09, 0, 0, 0, ReadKind::RestsOn), 0u);
    };
    const auto indicators = [this] { return count({"fn=0x15", "raid=0x01"}); };
    const auto checks = [this] { return count({"fn=0x15", "raid=0x23"}); };
    const auto pageReads = [this] { return count({"action=1", "page=0x09.0"}); };
    const U32 compatibility = 0x03FF | (9u << 16); // the volume as the source, drive 9 the candidate
    std::string first, again;
    {
        Serving hold(true);
        readPage();
        const size_t pages = pageReads();
        ASSERT_EQ(action(0x01, 0x3FF, 0, first), 0u);
        EXPECT_EQ(action(0x01, 0x3FF, 0, again), 0u);
        EXPECT_EQ(again, first);
        EXPECT_EQ(indicators(), 1u);
        // The first check fails and is asked again; the second answer is held.
        EXPECT_EQ(action(0x23, 0x3FF, compatibility, first), 0x4004u);
        EXPECT_EQ(action(0x23, 0x3FF, compatibility, first), 0u);
        EXPECT_EQ(action(0x23, 0x3FF, compatibility, again), 0u);
        EXPECT_EQ(again, first);
        EXPECT_EQ(checks(), 2u);
        // A check of another candidate, which only its data names, is its own question.
        EXPECT_EQ(action(0x23, 0x3FF, 0x03FF | (10u << 16), again), 0u);
        EXPECT_EQ(count({"fn=0x15", "raid=0x23", "candidate=0xa"}), 1u);
        EXPECT_EQ(checks(), 3u);
        readPage();
        EXPECT_EQ(pageReads(), pages);
        // Another volume's indicator is its own question.
        EXPECT_EQ(action(0x01, 0x3FE, 0, again), 0x4007u);
        EXPECT_EQ(count({"fn=0x15", "raid=0x01", "vol=0x3fe"}), 1u);
        // A change of the write cache drops what was held.
        ASSERT_EQ(action(0x17, 0x3FF, 2, again), 0u);
        readPage();
        EXPECT_EQ(pageReads(), pages + 1);
        EXPECT_EQ(action(0x01, 0x3FF, 0, again), 0u);
        EXPECT_EQ(indicators(), 3u);
    }
    // Outside a request that may hold every indicator is sent.
    EXPECT_EQ(action(0x01, 0x3FF, 0, again), 0u);
    EXPECT_EQ(action(0x01, 0x3FF, 0, again), 0u);
    EXPECT_EQ(indicators(), 5u);
    std::free(page);
}

// What a volume of a handle and a disk of a number are (their page 1) stays
// held across a RAID action that only gives out free handles and numbers,
// and is asked again after one that may free them: a deletion or an
// activation.
TEST_F(IrRaid, PageOneIsAskedAgainAfterAnActionThatFreesNumbers) {
    const struct {
        const char *what;
        U8 action;
        U16 volume;
        U8 disk;
        size_t asked; // reads of each page 1 after the action's
    } cases[] = {
        {"a hot spare made", 0x1D, 0, 0, 1},
        {"a hot spare deleted", 0x1E, 0, 4, 2},
        {"a volume activated", 0x11, 0x3FE, 0, 2},
        {"a volume deleted", 0x03, 0x3FE, 0, 2},
    };
    // The controller keeps what each action did for the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(R"("devices": [{"handle": 9, "sas": "0x5000000000000009"}, {"handle": 10, "sas": "0x5000000000000010"},
                             {"handle": 11, "sas": "0x5000000000000011"}, {"handle": 12, "sas": "0x5000000000000012"},
                             {"handle": 13, "sas": "0x5000000000000013"}, {"handle": 14, "sas": "0x5000000000000014"}],
                 "volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [11, 12], "inactive": true}],
                 "hotSpares": [13])");
        const auto readPageOne = [](U8 type, U32 address) {
            U32 len = 64;
            U8 *page = static_cast<U8 *>(std::calloc(1, len));
            EXPECT_EQ(parvelir::ReadPage(kCtrl, &page, &len, type, 0, 1, 0x10000000u | address, ReadKind::RestsOn), 0u);
            std::free(page);
        };
        const auto reads = [this](const char *page) { return count({"action=1", page}); };
        {
            Serving hold(true);
            readPageOne(0x08, 0x3FF);
            readPageOne(0x0A, 0);
            const size_t volumeReads = reads("page=0x08.1"), diskReads = reads("page=0x0a.1");
            parvelir::ZV_IR_CMD_PARAM_T icp;
            std::memset(&icp, 0, sizeof icp);
            icp.ctrlId = kCtrl;
            icp.zmiRequest[0] = c.action;
            std::memcpy(icp.zmiRequest + 4, &c.volume, 2);
            icp.zmiRequest[6] = c.disk;
            if (c.action == 0x1D) {
                const U32 data = 1u | (14u << 16); // pool 0, drive 14: no member, no spare
                std::memcpy(icp.zmiRequest + 16, &data, 4);
            }
            if (c.action == 0x03) {
                const U32 data = 1;
                std::memcpy(icp.zmiRequest + 16, &data, 4);
            }
            ASSERT_EQ(parvelir::RaidActionRequest(&icp), 0u);
            readPageOne(0x08, 0x3FF);
            readPageOne(0x0A, 0);
            EXPECT_EQ(reads("page=0x08.1"), volumeReads + c.asked - 1);
            EXPECT_EQ(reads("page=0x0a.1"), diskReads + c.asked - 1);
        }
        exitLib();
    }
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

// The hot spares of a foreign configuration are read with its volume; a
// spare whose RAID physical disk page 0 cannot be read (on every ask) ends
// that page's spares, not the read: the volume is read without it.
TEST_F(IrRaid, ForeignSparesEndAtOneThatCannotBeRead) {
    const std::string topology =
        R"("devices": [{"handle": 9, "sas": "0x5000000000000009"}, {"handle": 10, "sas": "0x5000000000000010"},
                       {"handle": 11, "sas": "0x5000000000000011"}],
           "volumes": [{"type": 2, "disks": [9, 10], "inactive": true, "spares": [11]}])";
    // The spare is physical disk 2, after the two members.
    const std::string spareFails =
        R"(, "faults": [{"function": 4, "pageType": 10, "pageNumber": 0, "address": 268435458, )";
    const struct {
        const char *what;
        std::string faults;
        U16 spares;
    } cases[] = {
        {"clean", "", 1},
        {"IOC status 4", spareFails + R"("iocStatus": 4}])", 0},
        {"EIO", spareFails + R"("errno": "EIO"}])", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(root.at("/esxisim/state.json").c_str());
        start(topology + c.faults);
        U32 st = 1;
        ASSERT_EQ(scan(st).size(), 1u);
        std::vector<U8> out(1024, 0xEE);
        ASSERT_EQ(config(ZV_READ_FOREIGN_CONFIG, 0, out.data(), U32(out.size())), 0u);
        const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(out.data());
        EXPECT_EQ(h->sparesCount, c.spares);
        EXPECT_EQ(h->size, 576u + 40u * c.spares);
        const TZ_ARRAY *a = reinterpret_cast<const TZ_ARRAY *>(out.data() + 32);
        EXPECT_EQ(a->numDrives, 2u);
        if (c.spares == 1) {
            TZ_SPARE spare;
            std::memcpy(&spare, out.data() + 576, sizeof spare);
            EXPECT_EQ(spare.ref.deviceId, 2u);
        }
        exitLib();
    }
}

TEST_F(IrRaid, ForeignVolumeIsShownWithItsDrives) {
    start(R"("devices": [{"handle": 9, "sas": "0x5000000000000009"}, {"handle": 10, "sas": "0x5000000000000010"},
                         {"handle": 11, "sas": "0x5000000000000011"}, {"handle": 12, "sas": "0x5000000000000012"},
                         {"handle": 13, "sas": "0x5000000000000013"}],
             "volumes": [{"type": 0, "disks": [11, 12]}, {"type": 2, "disks": [9, 10], "inactive": true, "maxLba": 999}])");
    U32 st = 1;
    ASSERT_EQ(scan(st).size(), 1u);
    std::vector<U8> out(1024, 0xEE);
    ASSERT_EQ(config(ZV_READ_FOREIGN_CONFIG, 0, out.data(), U32(out.size())), 0u);
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(out.data());
    EXPECT_EQ(h->size, 576u);
    EXPECT_EQ(h->arrayCount, 1u);
    EXPECT_EQ(h->logDrvCount, 1u);
    EXPECT_EQ(h->sparesCount, 0u);
    const TZ_ARRAY *a = reinterpret_cast<const TZ_ARRAY *>(out.data() + 32);
    EXPECT_EQ(a->numDrives, 2u);
    EXPECT_EQ(a->pd[0].ref.deviceId, 0u);
    EXPECT_EQ(a->pd[1].ref.deviceId, 1u);
    const TZ_LD_CONFIG *ld = reinterpret_cast<const TZ_LD_CONFIG *>(out.data() + 320);
    EXPECT_EQ(ld->params.PRL, 1u);
    EXPECT_EQ(ld->span[0].numBlocks, 1000u);
    EXPECT_EQ(config(ZV_READ_FOREIGN_CONFIG, 1, out.data(), U32(out.size())), 0x8019u);
    // After an import the foreign volume would follow the native one.
    std::vector<U8> both(2048, 0xEE);
    ASSERT_EQ(config(ZV_READ_CONFIG_AFTER_IMPORT, 0, both.data(), U32(both.size())), 0u);
    const TZ_CONFIG_DATA *b = reinterpret_cast<const TZ_CONFIG_DATA *>(both.data());
    EXPECT_EQ(b->size, 32u + 2 * 544);
    EXPECT_EQ(b->arrayCount, 2u);
    EXPECT_EQ(b->logDrvCount, 2u);
    const TZ_ARRAY *second = reinterpret_cast<const TZ_ARRAY *>(both.data() + 32 + 288);
    EXPECT_EQ(second->arrayRef, 1u);
    EXPECT_EQ(second->pd[0].ref.deviceId, 0u);
    const TZ_LD_CONFIG *l0 = reinterpret_cast<const TZ_LD_CONFIG *>(both.data() + 32 + 576);
    const TZ_LD_CONFIG *l1 = reinterpret_cast<const TZ_LD_CONFIG *>(both.data() + 32 + 576 + 256);
    EXPECT_EQ(l0->params.PRL, 0u);
    EXPECT_EQ(l1->params.PRL, 1u);
    EXPECT_EQ(l1->span[0].arrayRef, 1u);
    EXPECT_EQ(config(ZV_READ_CONFIG_AFTER_IMPORT, 1, both.data(), U32(both.size())), 0x8019u);
    // One active volume; one free drive and the foreign volume's two, which
    // read as unconfigured good: clearing and adding allowed.
    U32 ops = 0xFFFFFFFF;
    ASSERT_EQ(config(ZV_GET_CONFIG_ALLOWED_OPERATION, 0, &ops, 4), 0u);
    EXPECT_EQ(ops, 3u);
    // The foreign volume is imported; afterwards two volumes, no room and no free pair.
    ASSERT_EQ(config(ZV_IMPORT_FOREIGN_CONFIG, 0, nullptr, 0), 0u);
    EXPECT_EQ(volumes(), 2u);
    ASSERT_EQ(config(ZV_CLEAR_CONFIG, 0, nullptr, 0), 0u);
    ASSERT_EQ(config(ZV_GET_CONFIG_ALLOWED_OPERATION, 0, &ops, 4), 0u);
    EXPECT_EQ(ops, 1u); // five free drives, no volume
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

// One consistency check per controller, never on RAID 0.
TEST_F(IrRaid, ConsistencyCheckRules) {
    start(
        R"("volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [11, 12]}, {"type": 0, "disks": [13, 14]}])");
    auto ops = [&](U8 target) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_LD_CMD_TYPE;
        req.cmd = ZV_GET_LD_ALLOWED_OPERATION;
        req.ctrlId = kCtrl;
        req.ldRef.targetId = target;
        TZ_LD_ALLOWED_OPS o;
        o.w = 0xFFFFFFFF;
        req.pData = &o;
        req.dataSize = 4;
        EXPECT_EQ(ProcessLibCommandIR3(&req), 0u);
        return o;
    };
    auto cc = [&](U8 cmd, U8 target) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_LD_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        req.ldRef.targetId = target;
        return ProcessLibCommandIR3(&req);
    };
    // Volumes 0x3ff, 0x3fe and 0x3fd are targets 1, 2 and 3.
    EXPECT_EQ(ops(1).startCC, 1u);
    EXPECT_EQ(ops(1).deleteLD, 1u);
    EXPECT_EQ(ops(3).startCC, 0u); // RAID 0
    ASSERT_EQ(cc(ZV_START_CHECK_CONSISTENCY, 1), 0u);
    EXPECT_EQ(count({"raid=0x21", "vol=0x3ff", "adw=0x2"}), 1u);
    EXPECT_EQ(ops(1).stopCC, 1u);
    EXPECT_EQ(ops(1).startCC, 0u);
    EXPECT_EQ(ops(2).startCC, 0u); // another volume's check runs
    ASSERT_EQ(cc(ZV_CANCEL_CHECK_CONSISTENCY, 1), 0u);
    EXPECT_EQ(ops(2).startCC, 1u);
    EXPECT_EQ(cc(ZV_CANCEL_CHECK_CONSISTENCY, 1), 0x4008u); // none runs
}

} // namespace
} // namespace irlib
