// Automatic configuration over the simulated firmware: the record built from
// the unconfigured drives, its commit and what the next session sees.
#include <cstring>
#include <string>
#include <vector>

#include "SimRig.h"
#include "TzStructs.h"
#include "ZfiIds.h"

namespace {

struct DriveSpec {
    U16 deviceId;
    const char *state;
    U64 size;
    const char *media;
};

// One controller with one enclosure and the given drives; `info` and
// `extra` add controller information and controller keys.
std::string oneController(const std::vector<DriveSpec> &drives, const std::string &info = "",
                          const std::string &extra = "") {
    std::string s = R"({"controllers": [{"id": 4096, "info": {"productName": "SimRAID 4100")" + info +
                    R"(}, "enclosures": [{"deviceId": 252, "slotCount": 16}], "drives": [)";
    U8 slot = 0;
    for (const DriveSpec &d : drives) {
        if (slot)
            s += ", ";
        s += "{\"deviceId\": " + std::to_string(d.deviceId) +
             ", \"enclDeviceId\": 252, \"slot\": " + std::to_string(slot++) + ", \"state\": \"" + d.state +
             "\", \"size\": " + std::to_string(d.size) + ", \"media\": \"" + d.media + "\"}";
    }
    return s + "]" + extra + "}]}";
}

// Room for 128 extended arrays and 64 logical drives after the header.
const size_t kRecordRoom = 32 + 128 * 544 + 64 * 256;

struct Planned {
    std::vector<U16> members;
    U8 prl;
    U64 blocks; // blocks per drive before rounding to the strip
};

struct Case {
    const char *name;
    std::vector<DriveSpec> drives;
    std::string info;
    bool redundant;
    std::vector<Planned> planned;
};

class AutoConfig : public SimRig {
protected:
    static U8 defaultStrip(RaidManager *rm) {
        Adapter *adp = nullptr;
        EXPECT_EQ(0, rm->getAdapter(&adp));
        U8 strip = 0;
        if (adp) {
            EXPECT_EQ(0, adp->getDefaultStrpSz(&strip));
        }
        return strip;
    }
    // A new session on the scenario alone: no state, no journal.
    RaidManager *fresh(const std::vector<DriveSpec> &drives, const std::string &info) {
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        open(oneController(drives, info));
        return manager(0);
    }
    static U64 rounded(U64 blocks, U8 strip) { return blocks - blocks % (1ull << strip); }
};

TEST_F(AutoConfig, RecordCommitAndNextSession) {
    const U64 T = 2000000, B = 3000000;
    const std::vector<Case> cases = {
        {"redundant: six equal drives give RAID 6, two larger ones RAID 1",
         {{30, "UGood", T, "HDD"},
          {31, "UGood", T, "HDD"},
          {32, "UGood", B, "HDD"},
          {33, "UGood", T, "HDD"},
          {34, "UGood", T, "HDD"},
          {35, "UGood", T, "HDD"},
          {36, "UGood", T, "HDD"},
          {37, "UGood", B, "HDD"}},
         "",
         true,
         {{{30, 31, 33, 34, 35, 36}, 6, T}, {{32, 37}, 1, B}}},
        {"redundant without RAID 6: RAID 5",
         {{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}, {32, "UGood", T, "HDD"}},
         ", \"raidLevels\": 7",
         true,
         {{{30, 31, 32}, 5, T}}},
        {"redundant without parity levels: mirrors of two, the odd drive left",
         {{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}, {32, "UGood", T, "HDD"}},
         ", \"raidLevels\": 3",
         true,
         {{{30, 31}, 1, T}}},
        {"plain: every group is RAID 0, a lone drive too; online drives stay out",
         {{30, "UGood", T, "HDD"}, {31, "Online", T, "HDD"}, {32, "UGood", B, "HDD"}, {33, "UGood", T, "HDD"}},
         "",
         false,
         {{{30, 33}, 0, T}, {{32}, 0, B}}},
        {"media are not mixed without the controller's leave",
         {{30, "UGood", T, "SSD"}, {31, "UGood", T, "HDD"}, {32, "UGood", T, "SSD"}, {33, "UGood", T, "HDD"}},
         ", \"pdMixSupport\": 0",
         true,
         {{{30, 32}, 1, T}, {{31, 33}, 1, T}}},
        {"a group stops at the controller's arms",
         {{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}, {32, "UGood", T, "HDD"}, {33, "UGood", T, "HDD"}},
         ", \"maxArms\": 2",
         false,
         {{{30, 31}, 0, T}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RaidManager *rm = fresh(c.drives, c.info);
        ASSERT_NE(nullptr, rm);
        const U8 strip = defaultStrip(rm);
        U8 *rec = new U8[kRecordRoom]();
        ASSERT_EQ(0, rm->createAutoConfig(rec, c.redundant, 0, 0));
        const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(rec);
        const U16 n = static_cast<U16>(c.planned.size());
        ASSERT_EQ(n, h->arrayCount);
        EXPECT_EQ(n, h->logDrvCount);
        EXPECT_EQ(0, h->sparesCount);
        EXPECT_EQ(288, h->arraySize);
        EXPECT_EQ(256, h->logDrvSize);
        EXPECT_EQ(40, h->sparesSize);
        const U32 size = 32 + n * 288 + n * 256;
        EXPECT_EQ(size, h->size);
        for (U16 i = 0; i < n; ++i) {
            const Planned &p = c.planned[i];
            const TZ_ARRAY *a = reinterpret_cast<const TZ_ARRAY *>(rec + 32 + i * 288);
            EXPECT_EQ(i, a->arrayRef);
            EXPECT_EQ(p.blocks, a->size);
            ASSERT_EQ(p.members.size(), a->numDrives);
            for (size_t j = 0; j < p.members.size(); ++j) {
                EXPECT_EQ(p.members[j], a->pd[j].ref.deviceId);
                EXPECT_EQ(0x18, a->pd[j].fwState);
            }
            const TZ_LD_CONFIG *ld = reinterpret_cast<const TZ_LD_CONFIG *>(rec + 32 + n * 288 + i * 256);
            EXPECT_EQ(p.prl, ld->params.PRL);
            EXPECT_EQ((p.prl == 5 || p.prl == 6) ? 3 : 0, ld->params.RLQ);
            EXPECT_EQ(p.members.size(), ld->params.numDrives);
            EXPECT_EQ(1, ld->params.spanDepth);
            EXPECT_EQ(3, ld->params.state);
            EXPECT_EQ(strip, ld->params.stripeSize);
            EXPECT_EQ(2, ld->properties.diskCachePolicy);
            EXPECT_EQ(ld->properties.defaultCachePolicy, ld->properties.currentCachePolicy);
            EXPECT_EQ(i, ld->properties.ldRef.targetId);
            EXPECT_EQ(i, ld->span[0].arrayRef);
            EXPECT_EQ(0u, ld->span[0].startBlock);
            EXPECT_EQ(rounded(p.blocks, strip), ld->span[0].numBlocks);
        }
        ASSERT_EQ(0, rm->commitAutoConfig(rec));
        // One write of the whole record, accepted.
        EXPECT_EQ(1u, journalCount("opcode=0x04020000"));
        const std::string sent = last("0x04020000");
        EXPECT_EQ("1", field(sent, "dir"));
        EXPECT_EQ(std::to_string(size), field(sent, "len"));
        EXPECT_EQ("0x0", field(sent, "status"));

        reopen();
        rm = manager(0);
        ASSERT_NE(nullptr, rm);
        VdList *vds = nullptr;
        ASSERT_EQ(0, rm->getVdList(&vds));
        ASSERT_EQ(n, vds->getCount());
        for (U16 i = 0; i < n; ++i) {
            U8 prl = 0xFF;
            EXPECT_EQ(0, vds->get(i)->getPrl(&prl));
            EXPECT_EQ(c.planned[i].prl, prl);
            PdList members(32);
            EXPECT_EQ(0, rm->getPdListInLd(&members, static_cast<U8>(i)));
            std::vector<U16> ids;
            for (U16 j = 0; j < members.getCount(); ++j) {
                U16 id = 0, st = 0;
                members.get(j)->getDeviceId(&id);
                members.get(j)->getFwState(&st);
                EXPECT_EQ(0x18, st);
                ids.push_back(id);
            }
            EXPECT_EQ(c.planned[i].members, ids);
        }
        close();
    }
}

// Target ids in use are skipped and the new array references follow the
// controller's own.
TEST_F(AutoConfig, BesideAnExistingConfiguration) {
    const U64 T = 2000000;
    open(oneController(
        {{10, "Online", T, "HDD"}, {11, "Online", T, "HDD"}, {30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}}, "",
        R"(, "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
                   "vds": [{"targetId": 0, "name": "old", "raid": 1, "drivesPerSpan": 2,
                            "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}])"));
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U8 *rec = new U8[kRecordRoom]();
    ASSERT_EQ(0, rm->createAutoConfig(rec, true, 0, 0));
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(rec);
    ASSERT_EQ(1, h->arrayCount);
    const TZ_ARRAY *a = reinterpret_cast<const TZ_ARRAY *>(rec + 32);
    EXPECT_EQ(1, a->arrayRef);
    const TZ_LD_CONFIG *ld = reinterpret_cast<const TZ_LD_CONFIG *>(rec + 32 + 288);
    EXPECT_EQ(1, ld->properties.ldRef.targetId);
    EXPECT_EQ(1, ld->span[0].arrayRef);
    ASSERT_EQ(0, rm->commitAutoConfig(rec));
    reopen();
    rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U16 count = 0;
    EXPECT_EQ(0, rm->getVdCount(&count));
    EXPECT_EQ(2, count);
}

// The new logical drive skips the target ids a snapshot or SSD-caching
// controller reports as used; an unreadable list leaves no id free.
TEST_F(AutoConfig, TargetIdsTheControllerHolds) {
    const U64 T = 2000000;
    const std::string failing = R"(, "faults": [{"opcode": 50397440, "status": 3}])";
    struct Row {
        const char *name;
        std::string info, extra;
        int target; // -1: no logical drive planned
    } rows[] = {
        {"no snapshots: the list is not asked", "", R"(, "usedTargetIds": [0, 1])", 0},
        {"snapshots: ids 0 and 1 used", R"(, "supportSnapshot": true)", R"(, "usedTargetIds": [0, 1])", 2},
        {"SSD caching: id 0 used", R"(, "maxSSCSize": 100)", R"(, "usedTargetIds": [0])", 1},
        {"snapshots: the list cannot be read", R"(, "supportSnapshot": true)", failing, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        std::string json = oneController({{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}}, r.info, r.extra);
        if (r.extra == failing) {
            json = oneController({{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}}, r.info);
            json.insert(json.size() - 1, failing);
        }
        open(json);
        RaidManager *rm = manager(0);
        ASSERT_NE(nullptr, rm);
        std::vector<U8> rec(kRecordRoom, 0);
        EXPECT_EQ(r.target < 0 ? -1 : 0, rm->createAutoConfig(rec.data(), true, 0, 0));
        const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(rec.data());
        if (r.target < 0) {
            EXPECT_EQ(0, h->logDrvCount);
        } else {
            ASSERT_EQ(1, h->logDrvCount);
            const TZ_LD_CONFIG *ld = reinterpret_cast<const TZ_LD_CONFIG *>(rec.data() + 32 + h->arrayCount * 288);
            EXPECT_EQ(r.target, ld->properties.ldRef.targetId);
        }
        close();
    }
}

// Nothing to plan, no room for a logical drive, or a record that does not
// hold together: -1, and no configuration is written.
TEST_F(AutoConfig, Refusals) {
    const U64 T = 2000000;
    struct Refusal {
        const char *name;
        std::vector<DriveSpec> drives;
        std::string info;
        bool redundant;
    };
    const std::vector<Refusal> cases = {
        {"no unconfigured drive", {{30, "Online", T, "HDD"}, {31, "Failed", T, "HDD"}}, "", false},
        {"one free drive in redundant mode", {{30, "UGood", T, "HDD"}, {31, "Online", T, "HDD"}}, "", true},
        {"drives of different sizes in redundant mode",
         {{30, "UGood", T, "HDD"}, {31, "UGood", T + 1, "HDD"}},
         "",
         true},
        {"no logical drive allowed", {{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}}, ", \"maxLDs\": 0", true},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        RaidManager *rm = fresh(c.drives, c.info);
        ASSERT_NE(nullptr, rm);
        std::vector<U8> rec(kRecordRoom, 0);
        EXPECT_EQ(-1, rm->createAutoConfig(rec.data(), c.redundant, 0, 0));
        EXPECT_EQ(0, reinterpret_cast<const TZ_CONFIG_DATA *>(rec.data())->logDrvCount);
        close();
    }

    open(oneController({{30, "UGood", T, "HDD"}, {31, "UGood", T, "HDD"}}));
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U8 *rec = new U8[kRecordRoom]();
    ASSERT_EQ(0, rm->createAutoConfig(rec, true, 0, 0));
    // A stated size that does not match the tables is not sent.
    reinterpret_cast<TZ_CONFIG_DATA *>(rec)->size += 4;
    EXPECT_EQ(-1, rm->commitAutoConfig(rec));
    EXPECT_EQ(0u, journalCount("opcode=0x04020000"));
    EXPECT_EQ(-1, rm->createAutoConfig(nullptr, true, 0, 0));
    EXPECT_EQ(-1, rm->commitAutoConfig(nullptr));
}

} // namespace
