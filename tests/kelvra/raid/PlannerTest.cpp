// The virtual-drive plan and the planner on unconfigured drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BackEndRig.h"
#include "DisksetLogic.h"
#include "RaidDoubles.h"
#include "VdPlan.h"

namespace {

struct Rig : RigController {
    Rig() {
        content.uncfg = new PdList(4);
        content.adapter.levels = {
            {0, {1, 32, 1, 1, false}}, {1, {2, 2, 1, 1, false}},  {5, {3, 32, 1, 1, false}},
            {6, {4, 32, 1, 1, false}}, {32, {2, 32, 2, 8, true}}, {33, {3, 32, 2, 8, true}},
        };
    }
    PhysicalDevice *drive(U16 id, U8 intf, U8 media, U64 size = 1000, TestPd **data = nullptr) {
        TestPd *d = new TestPd(&ctrl, id, 252, static_cast<U8>(id));
        d->intf = intf;
        d->media = media;
        d->size = size;
        if (data)
            *data = d;
        owned.emplace_back(PhysicalDevice::create(d, &ctrl));
        PhysicalDevice *pd = static_cast<PhysicalDevice *>(owned.back().get());
        content.uncfg->add(pd);
        return pd;
    }
    std::unique_ptr<UnCfgdVdOnFreshPd> planner() {
        RaidManager::getInstance(&ctrl)->initialize();
        return std::unique_ptr<UnCfgdVdOnFreshPd>(UnCfgdVdOnFreshPd::create(&ctrl));
    }
};

std::vector<U8> levels(UnCfgdVdOnFreshPd *p, bool ssdCache, int *status) {
    RaidLevelList *l = nullptr;
    *status = p->getConfigurableRaidLevelList(&l, ssdCache);
    std::vector<U8> v;
    for (U16 i = 0; l && *status == 0 && i < l->getCount(); ++i)
        v.push_back(l->get(i));
    delete l;
    return v;
}

// The mix table is built once per controller and run: a second
// initialisation in the run changes nothing, the next run starts afresh.
TEST(VdPlan, DriveMixTableBelongsToOneRun) {
    Controller *ctrl = reinterpret_cast<Controller *>(0x1000);
    DisksetLogic::Getinstance(ctrl)->Init(true, true, true);
    DisksetLogic::Getinstance(ctrl)->Init(false, false, false);
    EXPECT_TRUE(DisksetLogic::Getinstance(ctrl)->isValidDiskCombination(0, 2));
    RaidManager::freeRmList();
    DisksetLogic::Getinstance(ctrl)->Init(false, false, false);
    EXPECT_FALSE(DisksetLogic::Getinstance(ctrl)->isValidDiskCombination(0, 2));
    EXPECT_TRUE(DisksetLogic::Getinstance(ctrl)->isValidDiskCombination(0, 0));
    EXPECT_FALSE(DisksetLogic::Getinstance(ctrl)->isValidDiskCombination(4, 0));
    RaidManager::freeRmList();
}

TEST(VdPlan, NameMaskAndMinimumSize) {
    Rig r;
    auto p = r.planner();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p->setName("fifteen-chars-x"));
    EXPECT_EQ(-1, p->setName("sixteen-chars-xx"));
    char *name = nullptr;
    p->getName(&name);
    EXPECT_STREQ("fifteen-chars-x", name);
    U64 mask = 0;
    p->setStrpSz(7);
    p->getPdBlkSzMask(&mask, 4096);
    EXPECT_EQ(~15ull, mask);
    p->getPdBlkSzMask(&mask, 512);
    EXPECT_EQ(~127ull, mask);
    EXPECT_EQ(0xFFFFFFFFu, UnConfiguredVd::isGreaterThanMinVdSize(128, 4, 5, 7, 1));
    EXPECT_EQ(0u, UnConfiguredVd::isGreaterThanMinVdSize(192, 4, 5, 7, 1));
    EXPECT_EQ(0xFFFFFFFFu, UnConfiguredVd::isGreaterThanMinVdSize(1 << 20, 4, 5, 14, 1));
    U32 kb = 0;
    UnConfiguredVd::getStripeSize(13, &kb);
    EXPECT_EQ(4096u, kb);
    p->setSSCDEC(7);
    U8 v = 0;
    p->getSSCDEC(&v);
    EXPECT_EQ(2, v);
    EXPECT_EQ(-1, p->setVdId(nullptr));
}

TEST(VdPlan, OemTwoDropsTheWritePolicy) {
    Rig r;
    r.content.adapter.oem = 2;
    auto p = r.planner();
    ASSERT_NE(nullptr, p);
    U8 wr = 9;
    p->getWrPolicy(&wr);
    EXPECT_EQ(1, wr);
    p->setRaidLevel(5);
    p->getWrPolicy(&wr);
    EXPECT_EQ(0, wr);
}

TEST(FreshPdPlanner, OfferedLevelsFollowTheDriveMix) {
    Rig r;
    for (U16 i = 0; i < 3; ++i)
        r.drive(i, 3, 1); // SATA SSD
    for (U16 i = 3; i < 5; ++i)
        r.drive(i, 2, 1); // SAS SSD
    auto p = r.planner();
    ASSERT_NE(nullptr, p);
    PdList *cfg = nullptr;
    ASSERT_EQ(0, p->getConfigurablePdList(&cfg));
    EXPECT_EQ(5, cfg->getCount());
    int st = 0;
    std::vector<U8> got = levels(p.get(), false, &st);
    ASSERT_EQ(0, st);
    EXPECT_EQ((std::vector<U8>{0, 1, 5}), got);
    EXPECT_EQ(std::find(got.begin(), got.end(), 6), got.end());
}

TEST(FreshPdPlanner, SsdCacheWithHardDisksOnly) {
    Rig r;
    for (U16 i = 0; i < 4; ++i)
        r.drive(i, 2, 0);
    auto p = r.planner();
    PdList *cfg = nullptr;
    ASSERT_EQ(0, p->getConfigurablePdList(&cfg));
    int st = 0;
    levels(p.get(), true, &st);
    EXPECT_EQ(-1, st);
}

TEST(FreshPdPlanner, SpanRulesAndSizes) {
    Rig r;
    std::vector<PhysicalDevice *> d;
    for (U16 i = 0; i < 6; ++i)
        d.push_back(r.drive(i, 2, 0, 1000));
    auto p = r.planner();
    PdList *cfg = nullptr;
    ASSERT_EQ(0, p->getConfigurablePdList(&cfg));

    p->setRaidLevel(32);
    p->setPdPerSpan(5);
    U8 per = 0;
    ASSERT_EQ(0, p->getPdPerSpan(&per));
    EXPECT_EQ(4, per);

    PdList s1(4), s2(4);
    PdListList spans(2);
    *p->getPdListList() = &spans;
    p->setRaidLevel(1);
    for (int i = 0; i < 3; ++i)
        s1.add(d[i]);
    spans.add(&s1);
    bool valid = true;
    EXPECT_EQ(-1, p->validatePdLst(&valid));
    EXPECT_FALSE(valid);
    U64 size = 12345;
    EXPECT_NE(0, p->getAvailableVdSize(&size));
    EXPECT_EQ(12345u, size);

    p->setRaidLevel(33);
    p->setPdPerSpan(3);
    for (int i = 3; i < 6; ++i)
        s2.add(d[i]);
    spans.add(&s2);
    ASSERT_EQ(0, p->validatePdLst(&valid));
    EXPECT_TRUE(valid);
    ASSERT_EQ(0, p->getAvailableVdSize(&size));
    EXPECT_EQ(3584u, size);

    // Without slicing a multi-span plan must take the whole space.
    p->setSize(1000);
    EXPECT_EQ(-1, p->configValidtoCommit(&valid));
    p->setSize(3584);
    ASSERT_EQ(0, p->configValidtoCommit(&valid));
    EXPECT_TRUE(valid);
    p->setSize(9999);
    EXPECT_EQ(-1, p->configValidtoCommit(&valid));

    U64 got = 0;
    ASSERT_EQ(0, p->getValidVdSizeForGvnSize(&got, 2000));
    EXPECT_EQ(2u * 2 * (500 & ~127ull), got);
}

TEST(FreshPdPlanner, DriveValidityByInterface) {
    Rig r;
    r.drive(0, 2, 0);
    r.drive(1, 2, 0);
    r.drive(2, 2, 0);
    TestPd *odd = nullptr;
    PhysicalDevice *nvme = r.drive(3, 5, 1);
    PhysicalDevice *other = r.drive(4, 4, 0, 1000, &odd);
    auto p = r.planner();
    PdList *cfg = nullptr;
    ASSERT_EQ(0, p->getConfigurablePdList(&cfg));
    p->setRaidLevel(5);
    EXPECT_TRUE(p->isPdValid(nvme));
    EXPECT_FALSE(p->isPdValid(other));
    EXPECT_TRUE(p->isPdValid(cfg->get(0)));
    p->setRaidLevel(6);
    EXPECT_FALSE(p->isPdValid(cfg->get(0)));
    PdList *sas = nullptr;
    p->getSasPdList(&sas);
    ASSERT_NE(nullptr, sas);
    EXPECT_EQ(3, sas->getCount());
    delete sas;
}

// A disk group of one array with one virtual drive.
struct GroupRig : Rig {
    std::unique_ptr<RaidElement> array, vd, dg;
    TestVd *vdData = nullptr;
    GroupRig(U8 prl, U8 depth, int drives, U64 arraySize = 10000) {
        array.reset(ArrayHmg::create(new TestArrayData(&ctrl, arraySize, 0), &ctrl));
        Array *a = static_cast<Array *>(array.get());
        for (int i = 0; i < drives; ++i) {
            TestPd *d = new TestPd(&ctrl, static_cast<U16>(i), 252, static_cast<U8>(i));
            owned.emplace_back(PhysicalDevice::create(d, &ctrl));
            a->assignPd(static_cast<PhysicalDevice *>(owned.back().get()));
        }
        vdData = new TestVd(&ctrl, 0, prl, 1000, static_cast<U8>(drives), 0, depth);
        vd.reset(VirtualDisk::create(vdData, &ctrl));
        a->assignVd(static_cast<VirtualDisk *>(vd.get()));
        dg.reset(DiskGroup::create(new DgData(&ctrl, new DiskGroupId(0)), &ctrl));
        group()->assignArray(a);
    }
    DiskGroup *group() { return static_cast<DiskGroup *>(dg.get()); }
    std::unique_ptr<UnCfgdVdOnFreeSpOnPd> planner() {
        return std::unique_ptr<UnCfgdVdOnFreeSpOnPd>(UnCfgdVdOnFreeSpOnPd::create(&ctrl, group()));
    }
};

std::vector<U8> freeLevels(UnCfgdVdOnFreeSpOnPd *p) {
    RaidLevelList *l = nullptr;
    std::vector<U8> v;
    if (p->getConfigurableRaidLevelList(&l, false) == 0)
        for (U16 i = 0; i < l->getCount(); ++i)
            v.push_back(l->get(i));
    delete l;
    return v;
}

TEST(FreeSpacePlanner, LevelFollowsTheFirstVirtualDrive) {
    {
        GroupRig g(5, 2, 4);
        auto p = g.planner();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ((std::vector<U8>{33}), freeLevels(p.get()));
        U8 level = 0;
        p->getRaidLevel(&level);
        EXPECT_EQ(33, level);
    }
    {
        GroupRig g(1, 2, 2);
        auto p = g.planner();
        EXPECT_EQ((std::vector<U8>{32}), freeLevels(p.get()));
    }
    {
        GroupRig g(1, 2, 2);
        g.content.adapter.enhanced1E = true;
        auto p = g.planner();
        EXPECT_EQ((std::vector<U8>{1}), freeLevels(p.get()));
    }
    {
        GroupRig g(17, 1, 2);
        auto p = g.planner();
        EXPECT_TRUE(freeLevels(p.get()).empty());
    }
}

TEST(FreeSpacePlanner, SizesOfAnExtent) {
    GroupRig g(5, 1, 4);
    auto p = g.planner();
    ASSERT_NE(nullptr, p);
    ASSERT_EQ((std::vector<U8>{5}), freeLevels(p.get()));
    p->setStrpSz(7);
    ArraySpaceInfo extent(1000, 1000, nullptr);
    U64 size = 0;
    EXPECT_EQ(-1, p->getAvailableVdSize(&size));
    ASSERT_EQ(0, p->setArrSpaceInfo(&extent));
    ASSERT_EQ(0, p->getAvailableVdSize(&size));
    EXPECT_EQ(2688u, size);
    ASSERT_EQ(0, p->getValidVdSizeForGvnSize(&size, 2000));
    EXPECT_EQ(1920u, size);

    bool valid = true;
    p->setSize(2000);
    EXPECT_EQ(-1, p->configValidtoCommit(&valid));
    EXPECT_FALSE(valid);
    p->setSize(2688);
    ASSERT_EQ(0, p->configValidtoCommit(&valid));
    EXPECT_TRUE(valid);
    p->setSize(0);
    EXPECT_EQ(-1, p->configValidtoCommit(&valid));

    ArraySpaceInfoList *free = nullptr;
    ASSERT_EQ(0, p->getConfigurableFreeSpaceList(&free));
    ASSERT_EQ(1, free->getCount());
    // The virtual drive of 1000 data blocks on 4 drives of RAID 5 holds 333 blocks per drive.
    EXPECT_EQ(333u, free->get(0)->getStartBlock());
    EXPECT_EQ(10000u - 333u, free->get(0)->getNumberOfBlocks());
    for (U16 i = 0; i < free->getCount(); ++i)
        delete free->get(i);
    delete free;
}

} // namespace
