// The configuration model the back end builds from the simulated firmware's
// configuration record, and virtual-drive creation and deletion through it.
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "RaidConfig.h"
#include "RmDataZfi.h"
#include "SimRig.h"
#include "SimScenarios.h"
#include "ZfiData.h"
#include "ZfiIds.h"

namespace {

U16 refOf(Array *a) {
    U16 ref = 0xFFFF;
    EXPECT_EQ(0, a->getArrRef(&ref));
    return ref;
}

std::vector<U16> deviceIds(PdList *l) {
    std::vector<U16> ids;
    for (U16 i = 0; l && i < l->getCount(); ++i) {
        U16 id = 0xFFFF;
        EXPECT_EQ(0, l->get(i)->getDeviceId(&id));
        ids.push_back(id);
    }
    return ids;
}

std::string nameOf(VirtualDisk *vd) {
    char *n = nullptr;
    EXPECT_EQ(0, vd->getName(&n));
    return n ? std::string(n) : std::string();
}

class ConfigModel : public SimRig {
protected:
    // The model of controller 0 of twoControllers(), in either array form.
    void checkModel() {
        RaidManager *rm = manager(0);
        ASSERT_NE(nullptr, rm);
        DgList *dgs = nullptr;
        ASSERT_EQ(0, rm->getDgList(&dgs));
        ASSERT_EQ(2, dgs->getCount());
        ReArrayList *a0 = nullptr, *a1 = nullptr;
        ASSERT_EQ(0, dgs->get(0)->getArrayList(&a0));
        ASSERT_EQ(0, dgs->get(1)->getArrayList(&a1));
        ASSERT_EQ(1, a0->getCount());
        ASSERT_EQ(2, a1->getCount());
        EXPECT_EQ(0, refOf(a0->get(0)));
        EXPECT_EQ(1, refOf(a1->get(0)));
        EXPECT_EQ(2, refOf(a1->get(1)));
        bool missing = true;
        EXPECT_EQ(0, a0->get(0)->isArrMissing(&missing));
        EXPECT_FALSE(missing);
        U64 size = 0;
        EXPECT_EQ(0, a0->get(0)->getSize(&size));
        EXPECT_EQ(2000000u, size);

        // Two drives sliced from array 0 share it and its group.
        PdList *pds = nullptr;
        ASSERT_EQ(0, a0->get(0)->getPdList(&pds));
        EXPECT_EQ(deviceIds(pds), (std::vector<U16>{10, 11}));
        VdList *onArray = nullptr;
        ASSERT_EQ(0, a0->get(0)->getVdList(&onArray));
        ASSERT_EQ(2, onArray->getCount());

        VdList *vds = nullptr;
        ASSERT_EQ(0, rm->getVdList(&vds));
        ASSERT_EQ(3, vds->getCount());
        EXPECT_EQ(nameOf(vds->get(0)), "mirror");
        EXPECT_EQ(nameOf(vds->get(1)), "slice");
        EXPECT_EQ(nameOf(vds->get(2)), "wide");
        VdIdZfi *id0 = dynamic_cast<VdIdZfi *>(vds->get(0)->getId());
        ASSERT_NE(nullptr, id0);
        EXPECT_EQ(0, id0->getTargetId());
        EXPECT_EQ(5, id0->getSeqNumber());
        U64 start = 0;
        EXPECT_EQ(0, vds->get(1)->getStartBlock(&start));
        EXPECT_EQ(1000000u, start);
        SpanList *spans = nullptr;
        ASSERT_EQ(0, vds->get(2)->getSpanList(&spans));
        ASSERT_EQ(2, spans->getCount());
        Array *spanArray = nullptr;
        ASSERT_EQ(0, spans->get(1)->getArray(&spanArray));
        EXPECT_EQ(2, refOf(spanArray));
        U64 blocks = 0;
        EXPECT_EQ(0, spans->get(1)->getNumberOfBlocks(&blocks));
        EXPECT_EQ(2000000u, blocks);
        U64 v0 = 0, v1 = 0, v2 = 0;
        EXPECT_EQ(0, vds->get(0)->getSize(&v0));
        EXPECT_EQ(0, vds->get(1)->getSize(&v1));
        EXPECT_EQ(0, vds->get(2)->getSize(&v2));
        EXPECT_EQ(1000000u, v0);
        EXPECT_EQ(2000000u, v1);
        EXPECT_EQ(4000000u, v2);
        U8 prl = 0xFF, stripe = 0;
        EXPECT_EQ(0, vds->get(2)->getPrl(&prl));
        EXPECT_EQ(0, vds->get(2)->getStripeSize(&stripe));
        EXPECT_EQ(1, prl);
        EXPECT_EQ(8, stripe);

        // Spares: the global one in the controller's list, the dedicated one
        // on both arrays of the second group.
        SpareList *ghs = nullptr;
        ASSERT_EQ(0, rm->getGhsList(&ghs));
        ASSERT_EQ(1, ghs->getCount());
        PhysicalDevice *gpd = nullptr;
        ASSERT_EQ(0, ghs->get(0)->getPd(&gpd));
        U16 gid = 0;
        EXPECT_EQ(0, gpd->getDeviceId(&gid));
        EXPECT_EQ(16, gid);
        bool affinity = false, revertible = true;
        EXPECT_EQ(0, ghs->get(0)->isEnclAffinity(&affinity));
        EXPECT_EQ(0, ghs->get(0)->isRevertible(&revertible));
        EXPECT_TRUE(affinity);
        EXPECT_FALSE(revertible);
        SpareList *ded = nullptr;
        ASSERT_EQ(0, a1->get(1)->getSpareList(&ded));
        ASSERT_NE(nullptr, ded);
        ASSERT_EQ(1, ded->getCount());
        EXPECT_EQ(0, ded->get(0)->isRevertible(&revertible));
        EXPECT_TRUE(revertible);
        ReArrayList *protectedArrays = nullptr;
        ASSERT_EQ(0, ded->get(0)->getArrayList(&protectedArrays));
        ASSERT_EQ(2, protectedArrays->getCount());
        EXPECT_EQ(1, refOf(protectedArrays->get(0)));

        // Drives outside arrays (the spares and four unconfigured ones).
        PdList *uncfg = nullptr;
        ASSERT_EQ(0, rm->getUncfgPdList(&uncfg));
        EXPECT_EQ(deviceIds(uncfg), (std::vector<U16>{16, 17, 18, 19, 20, 21}));
        PdList members(32);
        EXPECT_EQ(0, rm->getPdListInLd(&members, 2));
        EXPECT_EQ(deviceIds(&members), (std::vector<U16>{12, 13, 14, 15}));
        U16 count = 0;
        EXPECT_EQ(0, rm->getVdCount(&count));
        EXPECT_EQ(3, count);
    }
};

TEST_F(ConfigModel, MatchesTheScenario) {
    open(zfitest::twoControllers());
    checkModel();
    EXPECT_EQ(1u, journalCount("ctrl=0x1000\topcode=0x04010000\tmbox=010000000000000000000000\tdir=2\tlen=872"));
    EXPECT_EQ(1u, journalCount("ctrl=0x1000\topcode=0x04010000\tmbox=010000000000000000000000\tdir=2\tlen=1744"));
}

TEST_F(ConfigModel, ExtendedArrayFormGivesTheSameModel) {
    open(zfitest::twoControllers(", \"extArrays\": true"));
    checkModel();
    // 32 + 3 * 544 + 3 * 256 + 2 * 40
    EXPECT_EQ(1u, journalCount("ctrl=0x1000\topcode=0x04010000\tmbox=010000000000000000000000\tdir=2\tlen=2512"));
}

// Sizes by RAID level: the total, and the data and redundancy blocks; a
// RAID-1E drive mirrors over every drive of its span's array.
TEST_F(ConfigModel, SizesFollowTheLevel) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
     "enclosures": [{"deviceId": 252, "slotCount": 8}],
     "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
                {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
                {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
                {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
                {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000},
                {"deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "Online", "size": 2000000}],
     "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11, 12]},
                {"ref": 1, "size": 2000000, "drives": [13, 14, 15]}],
     "vds": [{"targetId": 0, "name": "r5", "raid": 5, "drivesPerSpan": 3,
              "spans": [{"start": 0, "blocks": 1000, "array": 0}, {"start": 0, "blocks": 1000, "array": 1}]},
             {"targetId": 1, "name": "r1e", "raid": 17, "drivesPerSpan": 2,
              "spans": [{"start": 1000, "blocks": 1000, "array": 0}]},
             {"targetId": 2, "name": "r6", "raid": 6, "drivesPerSpan": 3,
              "spans": [{"start": 1000, "blocks": 1000, "array": 1}]},
             {"targetId": 3, "name": "other", "raid": 3, "drivesPerSpan": 3,
              "spans": [{"start": 2000, "blocks": 1000, "array": 0}]}]}]})");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    ASSERT_EQ(4, vds->getCount());
    struct Row {
        const char *name;
        int status;
        U64 total, data, redundancy;
    } rows[] = {
        {"r5", 0, 4000, 4000, 2000}, {"r1e", 0, 1500, 1000, 1000}, {"r6", 0, 1000, 1000, 2000}, {"other", -1, 0, 0, 0}};
    for (U16 i = 0; i < 4; ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(nameOf(vds->get(i)), r.name);
        U64 total = 0, data = 0, redundancy = 0;
        EXPECT_EQ(r.status, vds->get(i)->getSize(&total));
        EXPECT_EQ(r.status, vds->get(i)->getSize(data, redundancy));
        if (r.status == 0) {
            EXPECT_EQ(r.total, total);
            EXPECT_EQ(r.data, data);
            EXPECT_EQ(r.redundancy, redundancy);
        }
    }
    U8 prl = 0;
    EXPECT_EQ(0, vds->get(1)->getPrl(&prl));
    EXPECT_EQ(1, prl);
}

TEST_F(ConfigModel, ControllerWithoutConfiguration) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(1);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    EXPECT_EQ(0, vds->getCount());
    // The empty configuration needs no second read.
    EXPECT_EQ(1u, journalCount("ctrl=0x1001\topcode=0x04010000"));
}

TEST_F(ConfigModel, RecordsAreReadAgainWithTheirLength) {
    struct Row {
        const char *name;
        const char *spares;
        const char *secondRead; // empty: the first read was complete
        U16 globals;
    } rows[] = {
        // 32 + 288 + 256 + 3 * 40
        {"three spares", R"([{"deviceId": 16, "type": 0}, {"deviceId": 17, "type": 0}, {"deviceId": 18, "type": 0}])",
         "len=696", 3},
        {"one spare", R"([{"deviceId": 16, "type": 0}])", "", 1},
        // A logical drive: read again with exactly 32 + 288 + 256 bytes.
        {"one logical drive", R"([], "arrays": [{"ref": 0, "size": 2000000, "drives": [17, 18]}],
             "vds": [{"targetId": 0, "name": "m", "raid": 1, "drivesPerSpan": 2,
                      "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}])",
         "len=576", 0},
    };
    size_t probes = 0, reads = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(std::string(R"({"controllers": [{"id": 4096, "enclosures": [{"deviceId": 252, "slotCount": 4}],
             "drives": [
               {"deviceId": 16, "enclDeviceId": 252, "slot": 0, "state": "HotSpare", "size": 2000000, "globalSpare": true},
               {"deviceId": 17, "enclDeviceId": 252, "slot": 1, "state": "HotSpare", "size": 2000000, "globalSpare": true},
               {"deviceId": 18, "enclDeviceId": 252, "slot": 2, "state": "HotSpare", "size": 2000000, "globalSpare": true}],
             "spares": )") +
             r.spares + "}]}");
        RaidManager *rm = manager(0);
        ASSERT_NE(nullptr, rm);
        SpareList *ghs = nullptr;
        ASSERT_EQ(0, rm->getGhsList(&ghs));
        EXPECT_EQ(r.globals, ghs->getCount());
        const std::string read = "ctrl=0x1000\topcode=0x04010000\tmbox=010000000000000000000000\tdir=2\t";
        // The probe, then the second read when there is one.
        EXPECT_EQ(probes + 1, journalCount(read + "len=872"));
        EXPECT_EQ(reads + (*r.secondRead ? 2 : 1), journalCount("ctrl=0x1000\topcode=0x04010000"));
        if (*r.secondRead) {
            EXPECT_EQ(1u, journalCount(read + r.secondRead));
        }
        probes = journalCount(read + "len=872");
        reads = journalCount("ctrl=0x1000\topcode=0x04010000");
        close();
    }
}

// Header fields that would walk outside the record or claim more than a
// controller holds fail the read; nothing is built from them.
TEST_F(ConfigModel, PoisonedHeadersFailCleanly) {
    const std::vector<std::pair<const char *, std::string>> poisons = {
        {"logical drives 65535", "[[8, 2, 65535]]"}, {"array record size 100", "[[6, 2, 100]]"},
        {"stated length", "[[0, 4, 99999]]"},        {"members of array 0: 200", "[[40, 1, 200]]"},
        {"spans of drive 0: 9", "[[933, 1, 9]]"},    {"arrays of spare 1: 200", "[[1711, 1, 200]]"},
        {"arrays 2000", "[[4, 2, 2000]]"},
    };
    for (const auto &p : poisons) {
        SCOPED_TRACE(p.first);
        open(zfitest::twoControllers(", \"config\": {\"patch\": " + p.second + "}"));
        RaidManager *rm = RaidManager::getInstance(controller(0));
        ASSERT_NE(nullptr, rm);
        EXPECT_NE(0, rm->initialize());
        RmCfg *cfg = nullptr;
        EXPECT_NE(0, rm->getRmCfg(&cfg));
        close();
    }
}

// Lists whose counts exceed what the controller returned fail their reads.
TEST_F(ConfigModel, PoisonedListCountsFailCleanly) {
    open(zfitest::twoControllers("",
                                 ",\n  \"faults\": [{\"ctrlId\": 4096, \"opcode\": 33619968, \"overCount\": true}]"));
    RaidManager *rm = RaidManager::getInstance(controller(0));
    ASSERT_NE(nullptr, rm);
    EXPECT_NE(0, rm->initialize());
    PdList *pds = nullptr;
    EXPECT_NE(0, rm->getPdList(&pds));
    close();

    open(zfitest::twoControllers("",
                                 ",\n  \"faults\": [{\"ctrlId\": 4096, \"opcode\": 50397184, \"overCount\": true}]"));
    rm = RaidManager::getInstance(controller(0));
    ASSERT_NE(nullptr, rm);
    rm->initialize();
    U16 count = 77;
    EXPECT_EQ(-1, rm->getVdCount(&count));
    EXPECT_EQ(77, count);
    VdIdZfi id(0, 0xFFFF, 0xFFFF);
    VirtualDisk *vd = nullptr;
    EXPECT_EQ(-1, rm->getVd(&id, &vd));
    EXPECT_EQ(nullptr, vd);
}

// A virtual drive the manager holds no snapshot of is built by the back end
// for the listed drive of the id's target id, and stays the manager's; an id
// naming no listed drive builds nothing, whatever position its number has in
// the list. The drives listed are targets 0, 4 and 2.
TEST_F(ConfigModel, AVirtualDriveOutsideTheSnapshotIsTheListedDriveOfItsTarget) {
    std::string sc = zfitest::twoControllers();
    const std::string slice = R"("targetId": 1, "name": "slice")";
    sc.replace(sc.find(slice), slice.size(), R"("targetId": 4, "name": "slice", "seqNum": 9)");
    open(sc);
    // Not initialised: no snapshot.
    RaidManager *rm = RaidManager::getInstance(controller(0));
    ASSERT_NE(nullptr, rm);
    const struct {
        U16 target;
        int status;
    } cases[] = {{4, 0}, {0, 0}, {1, -1}, {3, -1}, {256, -1}, {260, -1}, {0xFFFF, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        VdIdZfi id(0, c.target, 0xFFFF);
        VirtualDisk *vd = nullptr;
        EXPECT_EQ(c.status, rm->getVd(&id, &vd));
        if (c.status != 0) {
            EXPECT_EQ(nullptr, vd);
            continue;
        }
        ASSERT_NE(nullptr, vd);
        VdIdZfi *got = dynamic_cast<VdIdZfi *>(vd->getId());
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(c.target, got->getTargetId());
        EXPECT_EQ(c.target == 4 ? 9 : 5, got->getSeqNumber());
        EXPECT_EQ(got->getSeqNumber(), id.getSeqNumber());
    }
}

TEST_F(ConfigModel, Raid5OnFourDrivesIsCreatedAndDeleted) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    ArrayList<EnclSlotId *> slots(4);
    std::vector<std::unique_ptr<EnclSlotId>> own;
    for (U8 s = 8; s < 12; ++s) {
        own.emplace_back(new EnclSlotId(252, s));
        slots.add(own.back().get());
    }
    VD_ADD req = {};
    req.PRL = 5;
    req.stripeSize = 7;
    req.vdSize = 3000000;
    req.emulationType = 2; // forced emulation
    req.esIdListPtr = &slots;
    ASSERT_EQ(0, rm->addVd(&req));
    std::unique_ptr<VdId> newId(req.vdIdPtr);
    ASSERT_NE(nullptr, newId);
    EXPECT_EQ(3, newId->getTargetId());
    EXPECT_EQ(1u, journalCount("ctrl=0x1000\topcode=0x04020000\tmbox=010000000000000000000000\tdir=1\tlen=576"));

    // The next session sees the drive on its own new array.
    reopen();
    rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    ASSERT_EQ(4, vds->getCount());
    VirtualDisk *vd = vds->get(3);
    U8 prl = 0, depth = 0, perSpan = 0;
    EXPECT_EQ(0, vd->getPrl(&prl));
    EXPECT_EQ(0, vd->getSpanDepth(&depth));
    EXPECT_EQ(0, vd->getNumDrivesPerSpan(&perSpan));
    EXPECT_EQ(5, prl);
    EXPECT_EQ(1, depth);
    EXPECT_EQ(4, perSpan);
    U8 forced = 0, emulation = 1;
    EXPECT_EQ(0, vd->getForceEmulation(&forced));
    EXPECT_EQ(0, vd->getEmulationType(&emulation));
    EXPECT_EQ(1, forced);
    EXPECT_EQ(0, emulation);
    U64 blocks = 0;
    EXPECT_EQ(0, vd->getNumOfBlocks(&blocks, 0));
    EXPECT_EQ(999936u, blocks); // 3000000 / 3, rounded down to whole 128-block strips
    SpanList *spans = nullptr;
    ASSERT_EQ(0, vd->getSpanList(&spans));
    Array *array = nullptr;
    ASSERT_EQ(0, spans->get(0)->getArray(&array));
    EXPECT_EQ(3, refOf(array));
    PdList *members = nullptr;
    ASSERT_EQ(0, array->getPdList(&members));
    EXPECT_EQ(deviceIds(members), (std::vector<U16>{18, 19, 20, 21}));
    for (U16 i = 0; i < members->getCount(); ++i) {
        U16 state = 0;
        EXPECT_EQ(0, members->get(i)->getFwState(&state));
        EXPECT_EQ(0x18, state);
    }

    // Deleting it frees the drives of its array.
    VdIdZfi target(0, 3, 0xFFFF);
    ASSERT_EQ(0, rm->deleteVd(&target, 1, 0, 0));
    reopen();
    rm = manager(0);
    ASSERT_NE(nullptr, rm);
    ASSERT_EQ(0, rm->getVdList(&vds));
    EXPECT_EQ(3, vds->getCount());
    PdList *uncfg = nullptr;
    ASSERT_EQ(0, rm->getUncfgPdList(&uncfg));
    EXPECT_EQ(deviceIds(uncfg), (std::vector<U16>{16, 17, 18, 19, 20, 21}));
    for (U16 i = 2; i < uncfg->getCount(); ++i) {
        U16 state = 0xFF;
        EXPECT_EQ(0, uncfg->get(i)->getFwState(&state));
        EXPECT_EQ(0, state);
    }
}

// The simulated firmware refuses drives that are not free, and the
// refusal reaches the caller unchanged.
TEST_F(ConfigModel, CreationOnConfiguredDrivesIsRefused) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    ArrayList<EnclSlotId *> slots(4);
    EnclSlotId spare(252, 6), free1(252, 8), free2(252, 9);
    slots.add(&spare);
    slots.add(&free1);
    slots.add(&free2);
    VD_ADD req = {};
    req.PRL = 5;
    req.stripeSize = 7;
    req.vdSize = 300000;
    req.esIdListPtr = &slots;
    EXPECT_EQ(0x32, rm->addVd(&req));
    delete req.vdIdPtr;
    VD_ADD one = {};
    one.PRL = 1;
    one.vdSize = 1000;
    ArrayList<EnclSlotId *> single(1);
    single.add(&free1);
    one.esIdListPtr = &single;
    // A mirror of one drive is not built at all.
    EXPECT_EQ(-1, rm->addVd(&one));
    EXPECT_EQ(
        0u, journalCount("opcode=0x04020000\tmbox=010000000000000000000000\tdir=1\tlen=576\tdataSize=36\tstatus=0x0"));
}

// The cache's own builder skips the ids a snapshot controller exposes to the
// host (query type 1) and those the other node uses (type 2, read once).
TEST_F(ConfigModel, NamedDriveAddSkipsHeldTargetIds) {
    const std::string lists = ", \"exposedTargetIds\": [3], \"usedTargetIds\": [4]";
    const std::string failure = ",\n  \"faults\": [{\"opcode\": 50397440, \"status\": 3}]";
    struct Case {
        const char *name;
        std::string info, top;
        int status, id; // the add's answer and the new id (-1: none)
        size_t queries;
    } cases[] = {
        {"one node without snapshots", "", "", 0, 3, 0},
        {"snapshots: id 3 exposed", ", \"supportSnapshot\": true", "", 0, 4, 2},
        {"two nodes: id 4 used there", ", \"maxHANodes\": 2", "", 0, 3, 2},
        {"both", ", \"supportSnapshot\": true, \"maxHANodes\": 2", "", 0, 5, 4},
        // No id is known to be free: the add fails with the read's status.
        {"the exposed list cannot be read", ", \"supportSnapshot\": true", failure, 3, -1, 1},
        {"the other node's list cannot be read", ", \"maxHANodes\": 2", failure, 0, 3, 1},
        // The first read of the controller information for the other node fails: the next id asks again.
        {"the other node's first information read fails", ", \"supportSnapshot\": true, \"maxHANodes\": 2",
         ",\n  \"faults\": [{\"opcode\": 16842752, \"status\": 3, \"skip\": 2, \"times\": 1}]", 0, 5, 4},
        {"no id free below the limit", ", \"supportSnapshot\": true, \"maxLDs\": 4", "", -1, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        close();
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        std::string json = zfitest::twoControllers(lists, c.top);
        const std::string info = "\"info\": {\"productName\": \"SimRAID 4100\"";
        json.replace(json.find(info), info.size(), info + c.info);
        open(json);
        RaidManager *rm = manager(0);
        ASSERT_NE(nullptr, rm);
        EnclSlotId slot(252, 8);
        ArrayList<EnclSlotId *> slots(1);
        slots.add(&slot);
        VD_ADD req = {};
        req.stripeSize = 7;
        req.vdSize = 100000;
        req.esIdListPtr = &slots;
        EXPECT_EQ(c.status, rm->addVd(&req));
        std::unique_ptr<VdId> newId(req.vdIdPtr);
        EXPECT_EQ(c.queries, journalCount("opcode=0x03010100\t"));
        if (c.id < 0) {
            EXPECT_EQ(nullptr, newId);
            EXPECT_EQ(0u, journalCount("opcode=0x04020000"));
            continue;
        }
        ASSERT_NE(nullptr, newId);
        EXPECT_EQ(c.id, newId->getTargetId());
        EXPECT_EQ(1u, journalCount("opcode=0x04020000"));
    }
}

// Editing the SSD-cache list names the drive added or removed in the mailbox
// and writes the list with one id more or less.
TEST_F(ConfigModel, SsdCacheListEditNamesItsDrive) {
    std::string json = zfitest::twoControllers();
    const std::string info = "\"info\": {\"productName\": \"SimRAID 4100\"";
    json.replace(json.find(info), info.size(), info + ", \"maxSSCSize\": 100");
    // A caching drive (target id 9) whose pool starts empty.
    const std::string vds = "\"vds\": [";
    json.replace(json.find(vds), vds.size(),
                 vds + R"({"targetId": 9, "name": "cache", "raid": 0, "drivesPerSpan": 2, "sscd": 1,
                          "spans": [{"start": 1900000, "blocks": 100000, "array": 0}]}, )");
    open(json);
    RmDataZfi rm(controller(0));
    ASSERT_EQ(0, rm.setSscdTargetIdsList(2, true));
    std::string set = last("0x03100100");
    EXPECT_EQ("020000000000000000000000", field(set, "mbox")) << set;
    EXPECT_EQ("16", field(set, "len")) << set; // count + 16 bytes for one more id
    EXPECT_NE(set.find("data=110000000100000000000002"), std::string::npos) << set;
    // Already there: nothing is written.
    const size_t writes = journalCount("opcode=0x03100100");
    ASSERT_EQ(0, rm.setSscdTargetIdsList(2, true));
    EXPECT_EQ(writes, journalCount("opcode=0x03100100"));
    // Removing the only id writes an empty 16-byte list.
    ASSERT_EQ(0, rm.setSscdTargetIdsList(2, false));
    set = last("0x03100100");
    EXPECT_EQ("020000000000000000000000", field(set, "mbox")) << set;
    EXPECT_EQ("16", field(set, "len")) << set;
    EXPECT_NE(set.find("data=0f000000000000000000000000000000"), std::string::npos) << set;
}

// The list operations on their own: the exposed ids, the used ids through the
// manager, and the pinned answer per id.
TEST_F(ConfigModel, TargetIdListsAndPinnedIds) {
    std::string json = zfitest::twoControllers(", \"exposedTargetIds\": [7, 9], \"usedTargetIds\": [4]");
    const std::string info = "\"info\": {\"productName\": \"SimRAID 4100\"";
    json.replace(json.find(info), info.size(), info + ", \"supportSnapshot\": true");
    open(json);
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    ZfiData *cache = ZfiData::getInstance(controller(0));
    ASSERT_NE(nullptr, cache);
    TZ_LD_TARGETID_LIST *exposed = nullptr;
    ASSERT_EQ(0, cache->getPinnedTargetIdsList(&exposed));
    EXPECT_EQ(2u, exposed->count);
    EXPECT_EQ(7, exposed->targetId[0]);
    EXPECT_EQ(9, reinterpret_cast<U8 *>(exposed)[12]);
    ::operator delete(exposed);
    TZ_LD_TARGETID_LIST *used = nullptr;
    ASSERT_EQ(0, rm->getPinnedTargetIdsList(&used));
    EXPECT_EQ(4u, used->count); // the controller's own 0, 1 and 2, and 4
    ::operator delete(used);
    EXPECT_EQ("020001000000000000000000", field(last("0x03010100"), "mbox"));
    EXPECT_TRUE(cache->isTargetIdPinned(9));
    EXPECT_FALSE(cache->isTargetIdPinned(8));
    EXPECT_EQ("010001000000000000000000", field(last("0x03010100"), "mbox"));
}

} // namespace

namespace {

struct Spanned {
    const char *name;
    U16 templateTarget; // the drive whose policies the new one takes
    U64 vdSize;
    U8 prl;
    U64 blocksPerSpan;
};

// Two spans of two drives each, sized or filling the drives; the last drive
// is a little smaller than the others.
TEST_F(ConfigModel, SpannedDriveOnNamedDriveLists) {
    const Spanned cases[] = {
        {"RAID 00 of 6000 blocks", 1, 6000, 0, 1500},
        {"RAID 10 of 6000 blocks", 0, 6000, 1, 3000},
        {"RAID 00 over the smallest drive, in whole strips", 1, 0, 0, 1999872},
    };
    for (const Spanned &c : cases) {
        // Each case starts from the scenario: no state, no journal.
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        std::string s = zfitest::twoControllers();
        const std::string last = "\"slot\": 11, \"state\": \"UGood\", \"size\": 2000000";
        ASSERT_NE(std::string::npos, s.find(last));
        s.replace(s.find(last), last.size(), "\"slot\": 11, \"state\": \"UGood\", \"size\": 1999999");
        open(s);
        RaidManager *rm = manager(0);
        ASSERT_NE(nullptr, rm);
        VdList *vds = nullptr;
        ASSERT_EQ(0, rm->getVdList(&vds));
        VirtualDisk *model = nullptr;
        for (U16 k = 0; k < vds->getCount(); ++k)
            if (dynamic_cast<VdId *>(vds->get(k)->getId())->getTargetId() == c.templateTarget)
                model = vds->get(k);
        ASSERT_NE(nullptr, model) << c.name;
        PdList *pds = nullptr;
        ASSERT_EQ(0, rm->getPdList(&pds));
        PdList first(2), second(2);
        for (U16 i = 0; i < pds->getCount(); ++i) {
            U16 id = 0;
            pds->get(i)->getDeviceId(&id);
            if (id == 18 || id == 19)
                first.add(pds->get(i));
            if (id == 20 || id == 21)
                second.add(pds->get(i));
        }
        PdListList lists(2);
        lists.add(&first);
        lists.add(&second);
        VD_ADD req = {};
        req.vdSize = c.vdSize;
        req.AvailableVdSize = 8000000;
        req.cachePolicy = 1;
        ASSERT_EQ(0, rm->CreateSvd(model, &lists, req)) << c.name;
        // The model's id now names the new drive.
        EXPECT_EQ(3, dynamic_cast<VdId *>(model->getId())->getTargetId()) << c.name;
        // Header, two plain arrays, one logical drive.
        EXPECT_EQ(1u, journalCount("opcode=0x04020000\tmbox=010000000000000000000000\tdir=1\tlen=864")) << c.name;

        reopen();
        rm = manager(0);
        ASSERT_NE(nullptr, rm);
        ASSERT_EQ(0, rm->getVdList(&vds));
        ASSERT_EQ(4, vds->getCount()) << c.name;
        VirtualDisk *vd = vds->get(3);
        U8 prl = 0xFF, depth = 0, perSpan = 0;
        EXPECT_EQ(0, vd->getPrl(&prl));
        EXPECT_EQ(0, vd->getSpanDepth(&depth));
        EXPECT_EQ(0, vd->getNumDrivesPerSpan(&perSpan));
        EXPECT_EQ(c.prl, prl) << c.name;
        EXPECT_EQ(2, depth) << c.name;
        EXPECT_EQ(2, perSpan) << c.name;
        SpanList *spans = nullptr;
        ASSERT_EQ(0, vd->getSpanList(&spans));
        ASSERT_EQ(2, spans->getCount()) << c.name;
        for (U16 s = 0; s < 2; ++s) {
            U64 blocks = 0;
            EXPECT_EQ(0, vd->getNumOfBlocks(&blocks, static_cast<U8>(s)));
            EXPECT_EQ(c.blocksPerSpan, blocks) << c.name << " span " << s;
            Array *array = nullptr;
            ASSERT_EQ(0, spans->get(s)->getArray(&array));
            EXPECT_EQ(3 + s, refOf(array)) << c.name;
            PdList *members = nullptr;
            ASSERT_EQ(0, array->getPdList(&members));
            EXPECT_EQ(deviceIds(members), s == 0 ? (std::vector<U16>{18, 19}) : (std::vector<U16>{20, 21})) << c.name;
        }
        close();
    }
}

// The members of a virtual drive are looked up by device id in the back
// end's drive objects (views do it for every drive of every group they walk):
// no drive record is asked for and no per-drive line is logged.
TEST_F(ConfigModel, MemberLookupAsksTheFirmwareNothing) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    PdList *pds = nullptr;
    ASSERT_EQ(0, rm->getPdList(&pds));
    const size_t records = journalCount("opcode=0x02020000");
    const size_t lines = debugLog().size();
    const std::vector<std::vector<U16>> members = {{10, 11}, {10, 11}, {12, 13, 14, 15}};
    for (U8 target = 0; target < members.size(); ++target) {
        PdList list(32);
        ASSERT_EQ(0, rm->getPdListInLd(&list, target));
        std::vector<U16> ids;
        for (U16 i = 0; i < list.getCount(); ++i) {
            PdIdZfi *id = dynamic_cast<PdIdZfi *>(list.get(i)->getId());
            ASSERT_NE(nullptr, id);
            ids.push_back(id->getDeviceId());
        }
        EXPECT_EQ(ids, members[target]) << static_cast<int>(target);
    }
    EXPECT_EQ(records, journalCount("opcode=0x02020000"));
    const std::string log = debugLog();
    EXPECT_EQ(std::string::npos, log.find("(PdDataZfi::getDeviceId)", lines)) << log.substr(lines);
}

} // namespace

namespace {

// Drives left spun down by a refused spin-up belong to that run: the next
// run of a controller does not send them again.
TEST_F(ConfigModel, DrivesLeftBySpinUpBelongToTheirRun) {
    std::string sc = zfitest::twoControllers();
    const std::string info = R"("info": {"productName": "SimRAID 4100"})";
    sc.replace(sc.find(info), info.size(), R"("info": {"productName": "SimRAID 4100", "patch": [[1516, 4, 512]]})");
    const std::string drive = R"("slot": 8, "state": "UGood", "size": 2000000})";
    sc.replace(sc.find(drive), drive.size(), R"("slot": 8, "state": "UGood", "size": 2000000, "powerState": 2})");
    sc.insert(sc.rfind('}'), R"(, "faults": [{"opcode": 34406912, "status": 3, "times": 1}])");
    open(sc);
    auto spinUps = [&]() {
        size_t n = 0;
        for (const std::string &l : journal())
            if (l.find("opcode=0x020D0200\t") != std::string::npos)
                ++n;
        return n;
    };
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    EnclSlotId bay(252, 8);
    PhysicalDevice *pd = rm->getPd(&bay);
    ASSERT_NE(nullptr, pd);
    PdList drives(4);
    drives.add(pd);
    PdListList lists(4);
    lists.add(&drives);
    U32 spun = 0, total = 0;
    EXPECT_EQ(3, rm->SpinUpPds(&lists, &spun, &total));
    EXPECT_EQ(1u, total);
    EXPECT_EQ(1u, spinUps());

    reopen();
    rm = manager(0);
    ASSERT_NE(nullptr, rm);
    PdListList none(4);
    EXPECT_EQ(0, rm->SpinUpPds(&none, &spun, &total));
    EXPECT_EQ(0u, total);
    EXPECT_EQ(1u, spinUps()) << "a drive of the earlier run was spun up again";
}

} // namespace
