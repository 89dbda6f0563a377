// The RAID manager, its snapshot rules, array space usage and the enclosure
// list, over test doubles of the firmware back end and the data interfaces.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "BackEndRig.h"
#include "ExtEnclList.h"
#include "RaidDoubles.h"
#include "Resource.h"
#include "json/elements.h"

namespace {

// A controller with a back end of its own.
struct TestController : RigController {
    // Looks the manager up on each use instead of keeping a pointer, so it still works after
    // freeRmList.
    RaidManager *rm() { return RaidManager::getInstance(&ctrl); }
    // Lets a test change a drive's answers later: data[0] is the first drive of the first array
    // when no drive was made before it.
    std::vector<TestPd *> data; // every drive made, in order
    // The element goes into owned, so the returned pointer stays good while the controller object
    // lives. Through out a test reaches the fields behind the element.
    PhysicalDevice *drive(U16 id, U16 encl, U8 slot, TestPd **out = nullptr) {
        TestPd *d = new TestPd(&ctrl, id, encl, slot);
        data.push_back(d);
        if (out)
            *out = d;
        owned.emplace_back(PhysicalDevice::create(d, &ctrl));
        return static_cast<PhysicalDevice *>(owned.back().get());
    }
    // Device ids are ref * 32 + i, so array 1 holds drives 32, 33 and so on, and ids stay distinct
    // for up to 32 drives per array. Slots restart at 0 in each array, so the device id, not the
    // address, tells the drives of two arrays apart. The array is added to the configuration and
    // not to owned.
    Array *array(U64 size, U16 ref, int drivesCount) {
        Array *a = static_cast<Array *>(ArrayHmg::create(new TestArrayData(&ctrl, size, ref), &ctrl));
        for (int i = 0; i < drivesCount; ++i)
            a->assignPd(drive(static_cast<U16>(ref * 32 + i), 252, static_cast<U8>(i)));
        cfg()->addToArrayList(a);
        return a;
    }
    // Links the disk to one array at most. For a disk that spans several arrays the test must call
    // assignVd on the others and set the data's spans itself.
    VirtualDisk *vd(Array *a, U16 target, U8 level, U64 size, U8 perSpan, U64 start = 0, U8 depth = 1,
                    TestVd **data = nullptr) {
        TestVd *d = new TestVd(&ctrl, target, level, size, perSpan, start, depth);
        if (data)
            *data = d;
        VirtualDisk *v = static_cast<VirtualDisk *>(VirtualDisk::create(d, &ctrl));
        cfg()->addToVdList(v);
        if (a)
            a->assignVd(v);
        return v;
    }
    // Created on first use. Once the back end has handed the configuration over, content.cfg is
    // null again, so arrays made after that land in a new configuration which the earlier snapshot
    // does not hold.
    RmCfg *cfg() {
        if (!content.cfg)
            content.cfg = new RmCfg();
        return content.cfg;
    }
};

struct Extent {
    U64 start, blocks;
    bool used;
};

// Copies the extents into plain values, then frees the entries and the list, which the caller of
// getSpaceUsageInfo owns separately. On a non-zero status the result is empty and the list is not
// touched.
std::vector<Extent> usage(Array *a, int *status) {
    ArraySpaceInfoList *list = nullptr;
    *status = a->getSpaceUsageInfo(&list);
    std::vector<Extent> out;
    if (*status != 0)
        return out;
    for (U16 i = 0; i < list->getCount(); ++i) {
        out.push_back(
            {list->get(i)->getStartBlock(), list->get(i)->getNumberOfBlocks(), list->get(i)->getVd() != nullptr});
        delete list->get(i);
    }
    delete list;
    return out;
}

// Comparing two vectors of Extent in EXPECT_EQ needs this operator.
bool operator==(const Extent &a, const Extent &b) {
    return a.start == b.start && a.blocks == b.blocks && a.used == b.used;
}

// Managers are keyed by controller object: asking twice gives the same one, and two controllers
// get two.
TEST(RaidManagerRegistry, OneManagerPerControllerObject) {
    TestController a, b;
    RaidManager *ma = a.rm();
    ASSERT_NE(nullptr, ma);
    EXPECT_EQ(ma, a.rm());
    EXPECT_NE(ma, b.rm());
    EXPECT_EQ(&a.ctrl, ma->getController());

    // Pointers taken earlier, such as ma, are not used past this point; the manager is looked up
    // afresh.
    RaidManager::freeRmList();
    EXPECT_NE(nullptr, a.rm());
    // Creators for types 0 to 6 are registered once each, although managers have by now been set
    // up for two controllers and again after freeRmList. Type 7 has no creator and yields null.
    for (U8 t = 0; t <= 6; ++t)
        EXPECT_EQ(1, RaidElementFactory::getInstance()->getCreatorCount(t)) << int(t);
    EXPECT_EQ(nullptr, RaidElementFactory::getInstance()->create(7, nullptr, &a.ctrl));

    ZvCtrlId orphanId(9, 0);
    // Built directly instead of through the rig, this controller has no back end behind it, so no
    // manager can be made and the answer is null.
    VarIreHwrController orphan(&orphanId);
    EXPECT_EQ(nullptr, RaidManager::getInstance(&orphan));
}

// Checks how a disk's total size becomes the number of blocks taken on each drive, and what free
// space is then left.
TEST(SpaceUsage, ExtentsPerRaidLevel) {
    struct Case {
        const char *name;
        U8 level;
        U64 vdSize;
        U8 perSpan;
        U64 arraySize;
        U64 extent;
    };
    // The extent is the size divided by the data drives: RAID 5 gives 3000 / (4 - 1), RAID 6 gives
    // 3000 / (5 - 2), RAID 1 keeps 1000 on both mirrors and RAID 0 gives 3000 / 3. In the first
    // three the array is full; the last leaves 1000 of 2000 free.
    const Case cases[] = {
        {"RAID 5 of 3000 on 4 drives", 5, 3000, 4, 1000, 1000},
        {"RAID 6 of 3000 on 5 drives", 6, 3000, 5, 1000, 1000},
        {"RAID 1 of 1000 on 2 drives", 1, 1000, 2, 1000, 1000},
        {"RAID 0 of 3000 on 3 drives", 0, 3000, 3, 2000, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestController t;
        Array *a = t.array(c.arraySize, 0, c.perSpan);
        t.vd(a, 0, c.level, c.vdSize, c.perSpan);
        int st = 0;
        std::vector<Extent> got = usage(a, &st);
        ASSERT_EQ(0, st);
        ASSERT_FALSE(got.empty());
        // The extra parentheses are needed: the preprocessor would take the commas inside the
        // braces as separators between macro arguments.
        EXPECT_TRUE((got[0] == Extent{0, c.extent, true}));
        ArraySpaceInfoList *free = nullptr;
        if (c.extent == c.arraySize) {
            EXPECT_EQ(1u, got.size());
            // With nothing free the call answers 13 instead of 0 with an empty list.
            EXPECT_EQ(13, a->getFreeSpaceInfo(&free));
        } else {
            ASSERT_EQ(0, a->getFreeSpaceInfo(&free));
            ASSERT_EQ(1, free->getCount());
            // Free space starts where the used extent ends, at block 1000 in the RAID 0 case.
            EXPECT_EQ(c.extent, free->get(0)->getStartBlock());
            delete free->get(0);
            delete free;
        }
    }
}

TEST(SpaceUsage, GapsOverlapsAndOddLevels) {
    {
        TestController t;
        Array *a = t.array(10000, 0, 2);
        // The disk at 5000 is assigned before the one at 1000, so the expected order shows that
        // extents are sorted by start block. Each takes 2000 / 2 = 1000 blocks, and the five
        // extents add up to the 10000 of the array.
        t.vd(a, 1, 0, 2000, 2, 5000);
        t.vd(a, 0, 0, 2000, 2, 1000);
        int st = 0;
        std::vector<Extent> want = {
            {0, 1000, false}, {1000, 1000, true}, {2000, 3000, false}, {5000, 1000, true}, {6000, 4000, false}};
        EXPECT_EQ(want, usage(a, &st));
        EXPECT_EQ(0, st);
    }
    {
        TestController t;
        Array *a = t.array(10000, 0, 2);
        t.vd(a, 0, 0, 4000, 2, 0);
        // The first disk covers 0 to 2000 and this one starts inside it, at 1000. The later extent
        // is reported from the end of the earlier one with its full length, so it becomes 2000 to
        // 3000 and 7000 blocks remain free.
        t.vd(a, 1, 0, 2000, 2, 1000);
        int st = 0;
        std::vector<Extent> want = {{0, 2000, true}, {2000, 1000, true}, {3000, 7000, false}};
        EXPECT_EQ(want, usage(a, &st));
    }
    {
        TestController t;
        Array *a = t.array(10000, 0, 2);
        TestVd *d = nullptr;
        t.vd(a, 0, 1, 3333, 2, 100, 1, &d);
        // With this secondary level the list holds just the disk's own extent, at its own start
        // and with its full 3333 blocks. No free extent appears before block 100 or after the
        // disk.
        d->srl = 3;
        int st = 0;
        std::vector<Extent> want = {{100, 3333, true}};
        EXPECT_EQ(want, usage(a, &st));
    }
    {
        TestController t;
        Array *a = t.array(10000, 0, 2);
        // Level 4 is not one the space calculation handles, so the whole query fails with -1.
        t.vd(a, 0, 4, 3000, 3);
        int st = 0;
        usage(a, &st);
        EXPECT_EQ(-1, st);
    }
    {
        ArraySpaceInfoList *list = nullptr;
        U64 size = 0;
        // A missing array answers -1 to the questions that need its record.
        TestController m;
        TestArrayData *data = new TestArrayData(&m.ctrl, 100, 1);
        data->missing = true;
        // This array is in no configuration, so the test owns it; declared after m, it is
        // destroyed before the controller it refers to.
        std::unique_ptr<RaidElement> gone(ArrayHmg::create(data, &m.ctrl));
        Array *ga = static_cast<Array *>(gone.get());
        PdList *pds = nullptr;
        EXPECT_EQ(-1, ga->getSize(&size));
        EXPECT_EQ(-1, ga->getPdList(&pds));
        EXPECT_EQ(-1, ga->getSpaceUsageInfo(&list));
        EXPECT_EQ(-1, ga->getFreeSpaceInfo(&list));
    }
}

// A disk over two mirrored spans: 2000 blocks over 2 spans make 1000 per span, and both drives of
// a mirror hold those 1000.
TEST(SpaceUsage, Raid10WithEnhancedRaid1E) {
    TestController t;
    t.content.adapter.enhanced1E = true;
    t.content.adapter.srl03 = false;
    Array *a = t.array(5000, 0, 2);
    Array *b = t.array(5000, 1, 2);
    TestVd *d = nullptr;
    VirtualDisk *v = t.vd(a, 0, 1, 2000, 2, 0, 2, &d);
    // vd() linked the disk to the first array only, so the second link is made here.
    b->assignVd(v);
    std::vector<std::unique_ptr<RaidElement>> spans;
    SpanList list(4);
    // One span per array, in array order. The data double hands out this very list, so it stays in
    // scope until the query is done.
    for (Array *arr : {a, b}) {
        spans.emplace_back(Span::create(new TestSpanData(&t.ctrl), &t.ctrl));
        Span *s = static_cast<Span *>(spans.back().get());
        s->assignArray(arr);
        list.add(s);
    }
    d->spans = &list;
    int st = 0;
    std::vector<Extent> got = usage(a, &st);
    ASSERT_EQ(0, st);
    EXPECT_TRUE((got[0] == Extent{0, 1000, true}));
}

// Goes the opposite way from the extent tests: from blocks free on each drive to the blocks a new
// disk could offer.
TEST(SpaceUsage, UsableSpaceOfAnExtent) {
    for (U8 level : {1, 5}) {
        TestController t;
        Array *a = t.array(1000, 0, 3);
        t.vd(a, 0, level, 100, 3);
        // The extent names no disk, so the level comes from the disk already on the array. For 100
        // blocks on 3 drives, level 1 gives 100 * 3 / 2 = 150 and level 5 gives 100 * (3 - 1) =
        // 200.
        ArraySpaceInfo extent(0, 100, nullptr);
        U64 blocks = 0;
        ASSERT_EQ(0, static_cast<ArrayHmg *>(a)->getFullSpaceInElement(&extent, &blocks));
        EXPECT_EQ(level == 1 ? 150u : 200u, blocks);
    }
}

// The manager is never initialised here, and its answers follow each change to the back-end
// content.
TEST(SnapshotManager, ConfigAllowedCodes) {
    TestController t;
    t.content.adapter.maxVd = 4;
    // The count has reached the maximum of 4, so the answer is 26 and both flags are cleared.
    t.content.vdCount = 4;
    bool allowed = true, noPi = true;
    EXPECT_EQ(26, t.rm()->configAllowed(&allowed, &noPi));
    EXPECT_FALSE(allowed);
    EXPECT_FALSE(noPi);

    t.content.vdCount = 0;
    TestPd *d = nullptr;
    t.content.uncfg = new PdList(4);
    t.content.uncfg->add(t.drive(8, 252, 0, &d));
    d->configurable = false;
    // Set to true again so that the check below proves the call itself cleared the flag.
    allowed = true;
    EXPECT_EQ(11, t.rm()->configAllowed(&allowed, &noPi));
    EXPECT_FALSE(allowed);
    d->configurable = true;
    EXPECT_EQ(0, t.rm()->configAllowed(&allowed, &noPi));
    EXPECT_TRUE(allowed);
}

// A disk group can take another disk only while its array has free space and the controller is
// under its disk limit.
TEST(SnapshotManager, ConfigAllowedOnDiskGroup) {
    TestController t;
    Array *a = t.array(1000, 0, 4);
    // 3000 / (4 - 1) = 1000 blocks per drive, which fills the array of 1000.
    t.vd(a, 0, 5, 3000, 4);
    std::unique_ptr<RaidElement> dgElem(DiskGroup::create(new DgData(&t.ctrl, new DiskGroupId(0)), &t.ctrl));
    DiskGroup *dg = static_cast<DiskGroup *>(dgElem.get());
    dg->assignArray(a);
    bool allowed = true;
    EXPECT_EQ(13, t.rm()->configAllowedOnDg(dg, &allowed));
    // A full group is reported by the code alone: the flag still reads true, so a caller has to
    // look at the status.
    EXPECT_TRUE(allowed);

    TestController r;
    Array *b = r.array(10000, 0, 2);
    // Takes 1000 of 10000 blocks, so this group still has room and the answer is 0.
    r.vd(b, 0, 1, 1000, 2);
    PdList *pds = nullptr;
    ASSERT_EQ(0, b->getPdList(&pds));
    std::unique_ptr<RaidElement> dg2(DiskGroup::create(new DgData(&r.ctrl, new DiskGroupId(0)), &r.ctrl));
    static_cast<DiskGroup *>(dg2.get())->assignArray(b);
    EXPECT_EQ(0, r.rm()->configAllowedOnDg(static_cast<DiskGroup *>(dg2.get()), &allowed));

    // The virtual-drive limit is also left as the firmware error, read once.
    TestController full;
    full.content.adapter.maxVd = 4;
    full.content.vdCount = 4;
    EXPECT_EQ(0, full.rm()->getFWerror());
    // The group was built on t, but the limit is read from the back end of full, whose manager is
    // asked.
    EXPECT_EQ(26, full.rm()->configAllowedOnDg(dg, &allowed));
    EXPECT_FALSE(allowed);
    EXPECT_EQ(26, full.rm()->getFWerror());
    EXPECT_EQ(0, full.rm()->getFWerror());
}

// The spans hold 2 and 3 drives, and the same pair is accepted or refused depending on the RAID
// level passed in.
TEST(SnapshotManager, DiskGroupFromDriveSets) {
    TestController t;
    PdList span1(4), span2(4);
    span1.add(t.drive(1, 252, 1));
    span1.add(t.drive(2, 252, 2));
    span2.add(t.drive(3, 252, 3));
    span2.add(t.drive(4, 252, 4));
    span2.add(t.drive(5, 252, 5));
    PdListList spans(2);
    spans.add(&span1);
    spans.add(&span2);
    // A marker that must not be dereferenced. It shows that the successful call writes null,
    // meaning that unconfigured drives belong to no group yet.
    DiskGroup *dg = reinterpret_cast<DiskGroup *>(0x1);
    EXPECT_EQ(3, t.rm()->getDgFromPds(&spans, &dg, 5));
    EXPECT_EQ(0, t.rm()->getDgFromPds(&spans, &dg, 1));
    EXPECT_EQ(nullptr, dg);
    // A null span list and an empty one have separate codes, 6 and 7.
    EXPECT_EQ(6, t.rm()->getDgFromPds(nullptr, &dg, 1));
    PdListList none(1);
    EXPECT_EQ(7, t.rm()->getDgFromPds(&none, &dg, 1));
    TestPd *failed = nullptr;
    PdList span3(2);
    span3.add(t.drive(6, 252, 6));
    span3.add(t.drive(7, 252, 7, &failed));
    PdListList bad(1);
    bad.add(&span3);
    // One drive in the set is enough for a refusal, even though the other drive keeps its
    // defaults.
    failed->state = 17;
    EXPECT_EQ(2, t.rm()->getDgFromPds(&bad, &dg, 0));
    // The state goes back to 0 first, so that code 1 can come only from the configurable flag.
    failed->state = 0;
    failed->configurable = false;
    EXPECT_EQ(1, t.rm()->getDgFromPds(&bad, &dg, 0));
}

// The disk uses 1000 of 10000 blocks, so the refusal further down cannot come from lack of space.
TEST(SnapshotManager, RebuildBlocksANewDriveOnTheGroup) {
    TestController t;
    Array *a = t.array(10000, 0, 2);
    t.vd(a, 0, 1, 1000, 2);
    std::unique_ptr<RaidElement> dgElem(DiskGroup::create(new DgData(&t.ctrl, new DiskGroupId(0)), &t.ctrl));
    DiskGroup *dg = static_cast<DiskGroup *>(dgElem.get());
    dg->assignArray(a);
    bool allowed = false;
    ASSERT_EQ(0, t.rm()->configAllowedOnDg(dg, &allowed));
    EXPECT_TRUE(allowed);
    // One rebuilding drive turns the answer from 0 to 28. The state is read again on each call, so
    // no new snapshot is needed.
    t.data[0]->state = 20;
    allowed = false;
    EXPECT_EQ(28, t.rm()->configAllowedOnDg(dg, &allowed));
    EXPECT_FALSE(allowed);
}

// Drives already in use lead back to their group, which takes links in several directions: group
// to array, array to group and drive to array.
TEST(SnapshotManager, ConfiguredDrivesDesignateTheirDiskGroup) {
    TestController t;
    Array *a = t.array(10000, 0, 2);
    t.vd(a, 0, 1, 1000, 2);
    std::unique_ptr<RaidElement> dgElem(DiskGroup::create(new DgData(&t.ctrl, new DiskGroupId(0)), &t.ctrl));
    DiskGroup *dg = static_cast<DiskGroup *>(dgElem.get());
    dg->assignArray(a);
    a->assignDg(dg);
    PdList *arrayPds = nullptr;
    ASSERT_EQ(0, a->getPdList(&arrayPds));
    PdList span(4);
    for (U16 i = 0; i < arrayPds->getCount(); ++i) {
        // array() made only the call from array to drive; this sets the link from the drive, which
        // the look-up starts from.
        arrayPds->get(i)->assignArray(a);
        span.add(arrayPds->get(i));
    }
    // Not configurable and in state 24: without its links, such a drive would be refused like the
    // ones in DiskGroupFromDriveSets.
    for (TestPd *d : {t.data[0], t.data[1]}) {
        d->configurable = false;
        d->state = 24;
    }
    PdListList spans(1);
    spans.add(&span);
    DiskGroup *got = nullptr;
    ASSERT_EQ(0, t.rm()->getDgFromPds(&spans, &got, 1));
    EXPECT_EQ(dg, got);

    // A span that names another drive of the same kind does not match the array.
    TestPd *strayData = nullptr;
    PhysicalDevice *stray = t.drive(99, 252, 9, &strayData);
    strayData->configurable = false;
    strayData->state = 24;
    // The stray claims the array, but the array does not list it. The look-up therefore has to
    // compare the span with the array's own drives, and it answers 5.
    stray->assignArray(a);
    PdList other(4);
    other.add(arrayPds->get(0));
    other.add(stray);
    PdListList wrong(1);
    wrong.add(&other);
    EXPECT_EQ(5, t.rm()->getDgFromPds(&wrong, &got, 1));
}

TEST(SnapshotManager, DriveMixTableIsPerController) {
    TestController strict, mixing;
    mixing.content.adapter.mixInLd = true;
    TestPd *sasData = nullptr, *sataData = nullptr;
    PhysicalDevice *sas = strict.drive(1, 252, 0, &sasData);
    PhysicalDevice *sata = strict.drive(2, 252, 1, &sataData);
    sataData->intf = 3;
    // The order matters: mixing is initialised last, so if both managers shared one table, strict
    // would now accept the mixed pair.
    strict.rm()->initialize();
    mixing.rm()->initialize();
    EXPECT_FALSE(strict.rm()->IsValidPDPair(sas, sata));
    EXPECT_TRUE(mixing.rm()->IsValidPDPair(sas, sata));
    // Two drives of the same interface are a valid pair without any mixing setting.
    EXPECT_TRUE(strict.rm()->IsValidPDPair(sas, sas));
}

TEST(SnapshotManager, ListsBeforeAndAfterTheSnapshot) {
    TestController t;
    t.content.uncfg = new PdList(4);
    TestPd *small = nullptr, *big = nullptr;
    t.content.uncfg->add(t.drive(1, 252, 0, &big));
    t.content.uncfg->add(t.drive(2, 252, 1, &small));
    big->size = 500;
    small->size = 300;
    VdList *vds = nullptr;
    // There is no configuration yet, so the list fails. The failure is not remembered: once cfg()
    // has made one, initialize succeeds.
    EXPECT_EQ(-1, t.rm()->getVdList(&vds));
    t.cfg();
    ASSERT_EQ(0, t.rm()->initialize());
    PdList *sorted = nullptr;
    ASSERT_EQ(0, t.rm()->getSortedConfigurablePdList(&sorted, false));
    U16 firstId = 0;
    sorted->get(0)->getDeviceId(&firstId);
    // Drive 2 has size 300 and drive 1 has 500. Drive 1 was added first, so getting 2 in front
    // shows a sort by ascending size.
    EXPECT_EQ(2, firstId);
    delete sorted;
    EXPECT_EQ(12, t.rm()->getSortedConfigurablePdList(&sorted, true));
    // Enclosure 252 and slot 1, the address given to drive 2 above.
    EnclSlotId addr(252, 1);
    ASSERT_NE(nullptr, t.rm()->getPd(&addr));
    U16 id = 0;
    t.rm()->getPd(&addr)->getDeviceId(&id);
    EXPECT_EQ(2, id);
}

// A configuration read before initialize leaves the drive lists to the back
// end: the unconfigured drives are still offered.
TEST(SnapshotManager, ConfigurationReadAloneKeepsTheDrives) {
    TestController t;
    t.content.uncfg = new PdList(4);
    t.content.uncfg->add(t.drive(1, 252, 0));
    t.content.uncfg->add(t.drive(2, 252, 1));
    t.cfg();
    VdList *vds = nullptr;
    // Makes the back end hand over its configuration while initialize has never run; the drive
    // queries must come after this to test that state.
    ASSERT_EQ(0, t.rm()->getVdList(&vds));
    PdList *uncfg = nullptr;
    ASSERT_EQ(0, t.rm()->getUncfgPdList(&uncfg));
    ASSERT_NE(nullptr, uncfg);
    EXPECT_EQ(2, uncfg->getCount());
    PdList *sorted = nullptr;
    ASSERT_EQ(0, t.rm()->getSortedConfigurablePdList(&sorted, false));
    EXPECT_EQ(2, sorted->getCount());
    // The caller owns the sorted list, while the unconfigured list above is left to the manager.
    delete sorted;
    bool allowed = false, notAllPi = false;
    EXPECT_EQ(0, t.rm()->configAllowed(&allowed, &notAllPi));
    EXPECT_TRUE(allowed);
}

// ---- spares and the drive-level look-ups ----

struct TwoArrayVd {
    // Declared first and so destroyed last: spans, spares and the span list all refer to its
    // controller and must go before it.
    TestController t;
    Array *a = nullptr, *b = nullptr;
    TestArrayData *aData = nullptr, *bData = nullptr;
    VirtualDisk *vd = nullptr;
    TestVd *vdData = nullptr;
    TestPd *firstDrive = nullptr;
    SpanList spans{4};
    std::vector<std::unique_ptr<RaidElement>> owned;
    TwoArrayVd() {
        aData = new TestArrayData(&t.ctrl, 1000, 0);
        bData = new TestArrayData(&t.ctrl, 1000, 2);
        a = static_cast<Array *>(ArrayHmg::create(aData, &t.ctrl));
        b = static_cast<Array *>(ArrayHmg::create(bData, &t.ctrl));
        t.cfg()->addToArrayList(a);
        t.cfg()->addToArrayList(b);
        for (Array *arr : {a, b})
            for (int i = 0; i < 2; ++i) {
                TestPd *d = nullptr;
                // Drives 0 and 1 go to the first array, 10 and 11 to the second.
                arr->assignPd(t.drive(static_cast<U16>(arr == a ? i : 10 + i), 252, 0, &d));
                if (arr == a && i == 0)
                    firstDrive = d;
            }
        // Two spans of two drives with 2000 blocks in total, so each array of 1000 is filled.
        vd = t.vd(a, 0, 1, 2000, 2, 0, 2, &vdData);
        b->assignVd(vd);
        for (Array *arr : {a, b}) {
            owned.emplace_back(Span::create(new TestSpanData(&t.ctrl), &t.ctrl));
            static_cast<Span *>(owned.back().get())->assignArray(arr);
            spans.add(static_cast<Span *>(owned.back().get()));
        }
        vdData->spans = &spans;
    }
    ~TwoArrayVd() {
        // The arrays detach themselves from their spares, so they go first.
        RaidManager::freeRmList();
        // A configuration that was never handed over is still here and has to be deleted by hand;
        // after a hand-over the pointer is null and the delete does nothing. The destructor body
        // runs before the members go, so owned still holds the spares at this point.
        delete t.content.cfg;
        t.content.cfg = nullptr;
    }
    // Ties the spare to its drive only. Without an array it is a global spare; a test makes it
    // dedicated by calling assignArray on it and assignHs on the array.
    Spare *spare(PhysicalDevice *pd) {
        owned.emplace_back(Spare::create(new TestSpareData(&t.ctrl), &t.ctrl));
        Spare *s = static_cast<Spare *>(owned.back().get());
        s->assignPd(pd);
        return s;
    }
};

TEST(VirtualDiskFacade, ForeignTestOverItsArrays) {
    TwoArrayVd v;
    bool foreign = true;
    // With both arrays missing there are no drives to ask, and the answer is false with status 0,
    // not an error.
    v.aData->missing = true;
    v.bData->missing = true;
    ASSERT_EQ(0, v.vd->isVdForeign(&foreign));
    EXPECT_FALSE(foreign);
    v.aData->missing = false;
    v.bData->missing = false;
    ASSERT_EQ(0, v.vd->isVdForeign(&foreign));
    EXPECT_FALSE(foreign);
    // One foreign drive in the first array makes the whole disk foreign.
    v.firstDrive->foreign = true;
    ASSERT_EQ(0, v.vd->isVdForeign(&foreign));
    EXPECT_TRUE(foreign);
    // The arrays are reached through the span list, so its -1 is passed on.
    v.vdData->spans = nullptr;
    EXPECT_EQ(-1, v.vd->isVdForeign(&foreign));
}

TEST(VirtualDiskFacade, DedicatedSparesOncePerDrive) {
    TwoArrayVd v;
    // A marker value: having no spare counts as success, and the call must overwrite this with
    // null.
    SpareList *list = reinterpret_cast<SpareList *>(0x1);
    EXPECT_EQ(0, v.vd->getDedHspList(&list));
    EXPECT_EQ(nullptr, list);
    PhysicalDevice *spareDrive = v.t.drive(30, 252, 9);
    Spare *s1 = v.spare(spareDrive);
    // Both spares stand for the same drive, one for each array. The result keeps one entry, the
    // spare of the first array walked.
    Spare *s2 = v.spare(spareDrive);
    s1->assignArray(v.a);
    s2->assignArray(v.b);
    v.a->assignHs(s1);
    v.b->assignHs(s2);
    ASSERT_EQ(0, v.vd->getDedHspList(&list));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(1, list->getCount());
    EXPECT_EQ(s1, list->get(0));
    SpareList *again = nullptr;
    // The second call returns the same pointer, so the disk keeps the list and the caller must not
    // free it.
    v.vd->getDedHspList(&again);
    EXPECT_EQ(list, again);
}

// A spare whose drive cannot be had is skipped, and its look-up is the last
// one made: the walk reports its status.
TEST(VirtualDiskFacade, DedicatedSparesReportTheLastLookUp) {
    TwoArrayVd v;
    Spare *kept = v.spare(v.t.drive(30, 252, 9));
    // Built without spare(), which would have assigned a drive.
    v.owned.emplace_back(Spare::create(new TestSpareData(&v.t.ctrl), &v.t.ctrl));
    Spare *driveless = static_cast<Spare *>(v.owned.back().get());
    kept->assignArray(v.a);
    driveless->assignArray(v.b);
    v.a->assignHs(kept);
    v.b->assignHs(driveless);
    SpareList *list = nullptr;
    // The status is -1 although the list is filled in: a non-zero code here does not mean that
    // there is no list.
    EXPECT_EQ(-1, v.vd->getDedHspList(&list));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(1, list->getCount());
    EXPECT_EQ(kept, list->get(0));
}

TEST(SpareElement, ReportRowsAndText) {
    TwoArrayVd v;
    PhysicalDevice *drive = v.t.drive(31, 252, 8);
    Spare *global = v.spare(drive);
    // getSpareInfo starts at the drive, so the drive needs its own link to the spare.
    drive->assignSpare(global);
    ReArrayList *arrays = nullptr;
    EXPECT_EQ(-1, global->getArrayList(&arrays));
    // The report takes its texts from this global, so it has to be set before the first row is
    // built.
    gResStr = Resource::getInstance();
    json::Object o;
    ASSERT_EQ(0, drive->getSpareInfo(o));
    EXPECT_EQ("Global Hot Spare", std::string(static_cast<json::String &>(o["Type"])));
    EXPECT_EQ("No", std::string(static_cast<json::String &>(o["Revertible"])));
    EXPECT_EQ(3u, o.Size());
    // Changes the wording in the shared resource object: the same spare now reads "Global Spare".
    gResStr->setOemString(3);
    json::Object oem;
    global->SpareInfo(oem);
    EXPECT_EQ("Global Spare", std::string(static_cast<json::String &>(oem["Type"])));
    EXPECT_EQ("Hotspare Information: \nType: Global\n\n", global->toString());

    Spare *dedicated = v.spare(v.t.drive(32, 252, 7));
    dedicated->assignArray(v.a);
    dedicated->assignArray(v.b);
    json::Object d;
    dedicated->SpareInfo(d);
    // Names the arrays by their references, 0 and 2, not by their position in the list.
    EXPECT_EQ("0, 2", std::string(static_cast<json::String &>(d["Dedicated Array(s)"])));
    // A missing array is left out together with its separator, so the text is "2".
    v.aData->missing = true;
    json::Object d2;
    dedicated->SpareInfo(d2);
    EXPECT_EQ("2", std::string(static_cast<json::String &>(d2["Dedicated Array(s)"])));

    // A drive that is no spare reports success and adds no rows.
    PhysicalDevice *plain = v.t.drive(33, 252, 6);
    json::Object none;
    EXPECT_EQ(0, plain->getSpareInfo(none));
    EXPECT_EQ(0u, none.Size());
}

// ---- enclosure list ----

void addEncl(TZ_ENCL_LIST &l, U16 id, U8 connector, U8 fault = 0) {
    // Appends at count, which therefore has to be below the capacity of encl.
    TZ_ENCL_INFO &e = l.encl[l.count++];
    e.deviceId = id;
    e.enclConnectorIndex = connector;
    e.isFault = fault;
    e.slotCount = 8;
    e.pdCount = 2;
}

// Reads back the ids in display order, as left by the latest extractEnclosureList.
std::vector<U16> displayed(ExtEnclList *l) {
    std::vector<U16> ids;
    for (int i = 0; i < l->getEnclosureCount(); ++i) {
        U16 id = 0;
        l->getEnclDeviceId(static_cast<U8>(i), &id);
        ids.push_back(id);
    }
    return ids;
}

TEST(EnclosureList, CompleteAndDisplayedLists) {
    TestController t;
    addEncl(t.content.enclList, 10, 0);
    // An entry with id 0xFFFF stays in the complete list, at index 1, but is not displayed.
    addEncl(t.content.enclList, 0xFFFF, 0);
    addEncl(t.content.enclList, 12, 0);
    ExtEnclList *l = ExtEnclList::getInstance(&t.ctrl);
    ASSERT_EQ(0, l->EnclosureCompleteList(&t.ctrl));
    EXPECT_EQ(3, l->getAllEnclosureCount());
    U16 id = 0;
    l->getCompEnclDeviceId(1, &id);
    EXPECT_EQ(0xFFFF, id);
    ASSERT_EQ(0, l->extractEnclosureList(&t.ctrl, false));
    EXPECT_EQ((std::vector<U16>{10, 12}), displayed(l));
    CLI_ENCL_INFO *rec = nullptr;
    l->getEnclExtInfo(0, &rec);
    // The plain form of the list carries neither a subtype nor drive ids, so these read 0, while
    // the slot count comes from addEncl.
    EXPECT_EQ(0, rec->subtype);
    EXPECT_EQ(0, rec->pdId[0]);
    EXPECT_EQ(8, rec->slotCount);
}

// Two enclosures that name each other as partner are shown as one.
TEST(EnclosureList, PartnerDroppingRule) {
    struct Case {
        U16 a;
        U8 ca;
        U16 b;
        U8 cb;
        bool partnerSupport;
        std::vector<U16> kept;
    };
    // With different connectors the one on connector 0 stays, wherever it stands and whatever its
    // id: 25 in the second case, 30 in the third. With equal connectors 20 stays, which is both
    // first and lower. Without partner support nothing is dropped.
    const std::vector<Case> cases = {
        {20, 0, 21, 0, true, {20}},
        {30, 1, 25, 0, true, {25}},
        {30, 0, 25, 1, true, {30}},
        {20, 0, 21, 0, false, {20, 21}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        TestController t;
        t.content.adapter.partnerIds = c.partnerSupport;
        addEncl(t.content.enclList, c.a, c.ca);
        addEncl(t.content.enclList, c.b, c.cb);
        t.content.partnerOf = {{c.a, c.b}, {c.b, c.a}};
        ExtEnclList *l = ExtEnclList::getInstance(&t.ctrl);
        ASSERT_EQ(0, l->extractEnclosureList(&t.ctrl, false));
        EXPECT_EQ(c.kept, displayed(l));
        // Passing true keeps both partners, and the complete list below holds both as well.
        ASSERT_EQ(0, l->extractEnclosureList(&t.ctrl, true));
        EXPECT_EQ((std::vector<U16>{c.a, c.b}), displayed(l));
        ASSERT_EQ(0, l->EnclosureCompleteList(&t.ctrl));
        EXPECT_EQ(2, l->getAllEnclosureCount());
    }
}

TEST(EnclosureList, ExtendedForm) {
    TestController t;
    t.content.adapter.enclExt = true;
    // 8 bytes of header, then records of 38 and 32 bytes, 78 in all. The buffer starts zeroed, so
    // fields not set below read 0.
    std::vector<U8> buf(8 + 38 + 32, 0);
    TZ_ENCL_LIST_EXT *ext = reinterpret_cast<TZ_ENCL_LIST_EXT *>(buf.data());
    ext->totalSize = static_cast<U32>(buf.size());
    ext->count = 2;
    TZ_ENCL_INFO_EXT *e1 = reinterpret_cast<TZ_ENCL_INFO_EXT *>(buf.data() + 8);
    e1->sizeOfThisEnclInfo = 38;
    e1->deviceId = 40;
    e1->slotCount = 4;
    e1->subtype = 7;
    // The second record starts at byte 46, which a reader finds only by stepping over the first by
    // its own sizeOfThisEnclInfo.
    TZ_ENCL_INFO_EXT *e2 = reinterpret_cast<TZ_ENCL_INFO_EXT *>(buf.data() + 8 + 38);
    e2->sizeOfThisEnclInfo = 32;
    e2->deviceId = 41;
    e2->enclConnectorIndex = 1;
    t.content.extList = ext;
    t.content.extListSize = ext->totalSize;
    // One direction is enough: 41 names no partner itself, yet it is dropped in favour of 40,
    // which is on connector 0.
    t.content.partnerOf = {{40, 41}};
    ExtEnclList *l = ExtEnclList::getInstance(&t.ctrl);
    ASSERT_EQ(0, l->EnclosureCompleteList(&t.ctrl));
    EXPECT_EQ(2, l->getAllEnclosureCount());
    ASSERT_EQ(0, l->extractEnclosureList(&t.ctrl, false));
    EXPECT_EQ((std::vector<U16>{40}), displayed(l));
    CLI_ENCL_INFO *rec = nullptr;
    l->getEnclExtInfo(0, &rec);
    EXPECT_EQ(7, rec->subtype);
    EXPECT_EQ(4, rec->slotCount);
}

TEST(EnclosureList, HealthIsTrackedPerController) {
    TestController faulty, healthy;
    addEncl(faulty.content.enclList, 10, 0, 1);
    addEncl(healthy.content.enclList, 11, 0, 0);
    ExtEnclList *l = ExtEnclList::getInstance(&faulty.ctrl);
    // All controllers share one list object, so its content and health describe the controller it
    // was last filled for.
    EXPECT_EQ(l, ExtEnclList::getInstance(&healthy.ctrl));
    ASSERT_EQ(0, l->EnclosureCompleteList(&faulty.ctrl));
    EXPECT_FALSE(l->isAllEnclosuresOK());
    ASSERT_EQ(0, l->extractEnclosureList(&faulty.ctrl, false));
    EXPECT_FALSE(l->isAllEnclosuresOK());
    // Filling the list for the healthy controller must clear the fault left by the first one and
    // replace its enclosures.
    ASSERT_EQ(0, l->extractEnclosureList(&healthy.ctrl, false));
    EXPECT_TRUE(l->isAllEnclosuresOK());
    EXPECT_EQ((std::vector<U16>{11}), displayed(l));
}

} // namespace
