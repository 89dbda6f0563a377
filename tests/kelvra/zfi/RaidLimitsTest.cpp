// RAID levels and the per-level drive and span limits from the controller
// information the simulated firmware reports.
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

// raidLevels 0, 1, 5, 6, 10 and 1E RLQ0; drives per level: RAID 0 2..240,
// RAID 1 2..2, RAID 5 3..32, RAID 6 4..32, RAID 10 4..240, 1E RLQ0 and 1E0
// RLQ0 4..240 (RAID 1 takes the 1E RLQ0 maximum when those levels exist).
std::string limitsScenario(int oem, int maxSpans) {
    return R"({"controllers": [{"id": 4096, "oem": )" + std::to_string(oem) +
           R"(, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"maxSpans": )" + std::to_string(maxSpans) +
           R"(, "maxArms": 32, "raidLevels": 1079, "patch": [[1888, 2, 3842], [1890, 2, 34], [1892, 2, 515],
             [1896, 2, 516], [1898, 2, 3844], [1904, 2, 3844], [1906, 2, 3844]]}}]})";
}

class RaidLimits : public SimRig {
protected:
    // The levels the controller's first adapter offers, in the order given.
    std::vector<int> levels() {
        AdapterDataZfi a(controller(0), nullptr);
        RaidLevelList *list = nullptr;
        EXPECT_EQ(0, a.getSupportedRaidLevels(&list));
        std::vector<int> got;
        for (U16 i = 0; list != nullptr && i < list->getCount(); ++i)
            got.push_back(list->get(i));
        delete list;
        return got;
    }
};

TEST_F(RaidLimits, LevelsAndLimits) {
    open(limitsScenario(0, 8));
    EXPECT_EQ((std::vector<int>{0, 1, 5, 6, 36, 32}), levels());
    AdapterDataZfi a(controller(0), nullptr);
    struct Case {
        U8 level;
        int min, max, minSpans, maxSpans;
    };
    const std::vector<Case> cases = {
        {0, 2, 240, 1, 1}, {1, 2, 240, 1, 1}, {5, 3, 32, 1, 1}, {6, 4, 32, 1, 1}, {32, 2, 32, 2, 8}, {36, 2, 240, 2, 8},
    };
    for (const Case &c : cases) {
        U8 v = 0;
        EXPECT_EQ(0, a.getMinPdPerSpan(&v, c.level));
        EXPECT_EQ(c.min, v) << "min drives, level " << int(c.level);
        EXPECT_EQ(0, a.getMaxPdPerSpan(&v, c.level));
        EXPECT_EQ(c.max, v) << "max drives, level " << int(c.level);
        EXPECT_EQ(0, a.getMinSpanCount(&v, c.level));
        EXPECT_EQ(c.minSpans, v) << "min spans, level " << int(c.level);
        EXPECT_EQ(0, a.getMaxSpanCount(&v, c.level));
        EXPECT_EQ(c.maxSpans, v) << "max spans, level " << int(c.level);
    }
    U8 untouched = 77;
    EXPECT_EQ(-1, a.getMaxPdPerSpan(&untouched, 99));
    EXPECT_EQ(77, untouched);
}

// Each level bit alone; bit 9 clear offers RAID 10 (36).
TEST_F(RaidLimits, EachLevelBitAlone) {
    const struct {
        unsigned bit;
        std::vector<int> levels;
    } cases[] = {{0, {0, 36}},  {1, {1, 36}},  {2, {5, 36}},  {3, {36}}, {4, {6, 36}},
                 {5, {36, 32}}, {6, {36, 33}}, {7, {36, 34}}, {8, {36}}, {9, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bit);
        open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"raidLevels": )" +
             std::to_string(1u << c.bit) + "}}]}");
        EXPECT_EQ(c.levels, levels());
        close();
    }
}

// On OEM 2 with the 1E RLQ0 levels the RAID 10 maximum is shared among the
// spans; a controller reporting no spans gets the arm limit instead of a
// division by zero.
TEST_F(RaidLimits, Raid10ShareWithoutSpans) {
    open(limitsScenario(2, 8));
    {
        AdapterDataZfi a(controller(0), nullptr);
        U8 v = 0;
        ASSERT_EQ(0, a.getMaxPdPerSpan(&v, 32));
        EXPECT_EQ(30, v); // 240 / 8
        ASSERT_EQ(0, a.getMinPdPerSpan(&v, 6));
        EXPECT_EQ(4, v);
    }
    close();
    open(limitsScenario(2, 0));
    AdapterDataZfi a(controller(0), nullptr);
    U8 v = 0;
    ASSERT_EQ(0, a.getMaxPdPerSpan(&v, 32));
    EXPECT_EQ(32, v);
}

// Levels for a cache-backed drive, drives per array, and the fixed policy
// lists.
TEST_F(RaidLimits, CacheLevelsPartitionsAndPolicyLists) {
    struct LevelCase {
        const char *name;
        unsigned raidLevels;
        std::vector<int> allowed; // of 0, 1, 5, 35
    };
    // Bits: 0 RAID 0, 1 RAID 1, 2 RAID 5, 3 RAID 1E, 12 no cache RAID 0, 13-15 cache RAID 1, 5, 1E.
    const std::vector<LevelCase> levels = {
        {"plain levels only", 0xF, {0}},
        {"cache levels too", 0xF | (7u << 13), {0, 1, 5, 35}},
        {"cache RAID 0 refused", 0xF | (1u << 12) | (1u << 13), {1}},
        {"cache bits without the plain levels", 7u << 13, {}},
    };
    for (const LevelCase &c : levels) {
        SCOPED_TRACE(c.name);
        open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"raidLevels": )" +
             std::to_string(c.raidLevels) + "}}]}");
        AdapterDataZfi a(controller(0), nullptr);
        std::vector<int> got;
        for (int level : {0, 1, 5, 6, 35, 17})
            if (a.getSupportedRaidLevelsForBV(static_cast<U8>(level)))
                got.push_back(level);
        EXPECT_EQ(c.allowed, got);
        close();
    }
    struct DdfCase {
        unsigned perArray, partitions;
        int answer;
    };
    for (const DdfCase &c : std::vector<DdfCase>{{16, 0, 16}, {16, 4, 4}, {0, 0, 0}}) {
        open(
            R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"patch": [[1928, 1, )" +
            std::to_string(c.perArray) + "], [1929, 1, " + std::to_string(c.partitions) + "]]}}]}");
        AdapterDataZfi a(controller(0), nullptr);
        U8 v = 77;
        ASSERT_EQ(0, a.getPartitionsInDDF(&v));
        EXPECT_EQ(c.answer, v) << c.perArray << "/" << c.partitions;
        close();
    }
    open(limitsScenario(0, 8));
    AdapterDataZfi a(controller(0), nullptr);
    auto list = [](ArrayList<U8> *l) {
        std::vector<int> v;
        for (U16 i = 0; l && i < l->getCount(); ++i)
            v.push_back(l->get(i));
        delete l;
        return v;
    };
    WrPolicyList *wr = nullptr;
    RdPolicyList *rd = nullptr;
    CachePolicyList *io = nullptr;
    ASSERT_EQ(0, a.getValidWrPolicyLst(&wr));
    ASSERT_EQ(0, a.getValidRdPolicyLst(&rd));
    ASSERT_EQ(0, a.getValidCachePolicy(&io));
    EXPECT_EQ((std::vector<int>{1, 0}), list(wr));
    EXPECT_EQ((std::vector<int>{2, 0}), list(rd));
    EXPECT_EQ((std::vector<int>{1, 0}), list(io));
}

} // namespace
