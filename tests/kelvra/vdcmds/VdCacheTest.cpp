// SSD caching drives made through the built program: the caching drive on
// new SSDs, its size limit, the association of existing virtual drives with
// its pool, and "cachevd" on a new virtual drive, each step its own process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VdFixture.h"

namespace {

using namespace vdtest;

// Controller information of a controller with SSD caching: the limit in GB,
// manual association, allowed-operation checks, write back when `wb`, the
// RAID 5 cache level when `r5`.
struct Cache {
    // The defaults describe a controller that accepts a caching drive: 512 GB allowed, none used.
    // A test changes just the field it is about, so a refusal can be traced to that field.
    unsigned maxGb = 512;
    unsigned currentGb = 0;
    // Becomes bit 15 of the 1508 value. Without it, a RAID 0 caching drive is still accepted as
    // long as wb is not asked for, while RAID 1 is refused.
    bool wb = true;
    bool r5 = false;
    // Adds the 2024 entry, whose value 8388608 is bit 23. The size limit test relies on it to have
    // the drive cut down.
    bool extended = false;
};

// The scenario with drives 252:5-8 SSDs and the caching capabilities of `c`.
std::string cacheScenario(const Cache &c, unsigned long clock = 0) {
    // The 2 is the value the base scenario already holds in this entry and has to be kept. Bit 16
    // is set in each scenario built here, bit 15 follows wb: 2 + 65536 + 32768 = 98306 with write
    // back, 65538 without.
    unsigned ldOps = 2 | (1u << 16) | (c.wb ? 1u << 15 : 0);
    std::string info = "[1508, 4, " + std::to_string(ldOps) + "], [1936, 2, " + std::to_string(c.maxGb) +
                       "], [1938, 2, " + std::to_string(c.currentGb) + "], [1504, 4, 4194304]";
    // The text in info stays without the bracket that closes the whole list, so further entries
    // can be appended here; the replacement below adds that bracket.
    if (c.extended)
        info += ", [2024, 4, 8388608]";
    // A clock of 0 leaves the fwClock member out altogether, so 0 cannot be asked for as a time.
    // The level mask 16639 is 0x40FF: the low eight bits and bit 14.
    std::string s =
        scenario(c.r5 ? ", \"raidLevels\": 16639" : "", clock ? ", \"fwClock\": " + std::to_string(clock) : "");
    // The search text ends in two brackets, so it matches the 1508 entry only where it is the last
    // of its list. A change to that entry in the base scenario has to be followed here.
    s = replaced(s, "[1508, 4, 2]]", info + "]");
    // Slot 9 stays a hard disk, which the refusal cases need. The media member goes after the
    // size, so the slot, state and size text remains intact for a test that replaces it later.
    for (int slot = 5; slot <= 8; ++slot) {
        std::string at = "\"slot\": " + std::to_string(slot) + ", \"state\": \"UGood\", \"size\": 2000000";
        s = replaced(s, at, at + ", \"media\": \"SSD\"");
    }
    return s;
}

// One refused command on one controller. The description is compared as the whole text after the
// failure head, so an extra line in the answer fails the case too.
struct CacheRefusal {
    const char *name;
    Cache caps;
    const char *command;
    const char *description;
};

// Every refusal comes before the configuration is sent.
TEST_F(VdCommands, CachingDriveRefusals) {
    // Two different refusals of size: a limit of 0 means no caching at all, while 512 GB used out
    // of 512 means the limit is reached.
    Cache none;
    none.maxGb = 0;
    Cache full;
    full.currentGb = 512;
    Cache wt;
    wt.wb = false;
    Cache plain;
    // The RAID 5 and RAID 10 cases name enough SSDs for their level, three and four, so that the
    // level itself is what gets refused and not the drive count.
    const CacheRefusal cases[] = {
        {"no caching", none, "/c0 add vd brevo r0 drives=252:5", "Brevo is not supported"},
        {"limit reached", full, "/c0 add vd brevo r0 drives=252:5", "Maximum Brevo size is already configured"},
        {"write back without its support", wt, "/c0 add vd brevo r0 drives=252:5 wb",
         "Brevo doesn't support WriteBack Mode"},
        {"hard disks", plain, "/c0 add vd brevo r0 drives=252:9", "Some of the PDs specified are not SSD"},
        {"SSDs and a hard disk", plain, "/c0 add vd brevo r0 drives=252:8-9", "Some of the PDs specified are not SSD"},
        {"RAID 1 without write back", wt, "/c0 add vd brevo r1 drives=252:5-6", "Unsupported RAID level"},
        {"RAID 5 without the cache level", plain, "/c0 add vd brevo r5 drives=252:5-7", "Unsupported RAID level"},
        {"RAID 10", plain, "/c0 add vd brevo r10 drives=252:5-8", "Invalid RAID level specified for creating brevo VD"},
        {"one drive for RAID 1", plain, "/c0 add vd brevo r1 drives=252:5",
         "Cannot create configuration with 1 drive(s)"},
    };
    for (const CacheRefusal &c : cases) {
        useScenario(cacheScenario(c.caps));
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + c.description + "\n\n") << c.name << "\n" << r.r.out;
        EXPECT_EQ(r.r.exitCode, 255) << c.name;
        // The exit status and text alone would not show that the controller was left alone; the
        // journal does, as it holds no configuration write.
        EXPECT_TRUE(requests("0x04020000").empty()) << c.name << "\n" << journal();
    }
}

// One accepted command on one controller. No text is needed, since each case expects the same
// success answer.
struct CacheLevel {
    const char *name;
    Cache caps;
    const char *command;
};

TEST_F(VdCommands, CachingDriveLevelsTheCacheAccepts) {
    Cache r5;
    r5.r5 = true;
    Cache wt;
    wt.wb = false;
    const CacheLevel cases[] = {
        {"RAID 0 with write back", Cache(), "/c0 add vd brevo r0 drives=252:5"},
        {"RAID 1 with write back", Cache(), "/c0 add vd brevo r1 drives=252:5-6 wb"},
        {"RAID 5 with the cache level", r5, "/c0 add vd brevo r5 drives=252:5-7"},
        {"RAID 0 without write back", wt, "/c0 add vd brevo r0 drives=252:5 wt"},
    };
    for (const CacheLevel &c : cases) {
        useScenario(cacheScenario(c.caps));
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << c.name << "\n" << r.r.out;
        // Exactly one write is expected in each pass, which holds only because useScenario starts
        // every case with an empty journal.
        EXPECT_EQ(requests("0x04020000").size(), 1u) << c.name;
        // The success text is the same for a plain drive, so the stored record is checked for the
        // caching mark.
        EXPECT_NE(state().find("\"sscd\":1"), std::string::npos) << c.name;
    }
}

// With the extended cache size the drive is cut to the controller's limit.
TEST_F(VdCommands, CachingDriveStopsAtTheSizeLimit) {
    Cache limited;
    limited.maxGb = 1;
    limited.extended = true;
    // This has to match, character for character, the text cacheScenario leaves for slot 5. Only
    // the size changes; the SSD mark after it stays.
    const std::string big = "\"slot\": 5, \"state\": \"UGood\", \"size\": 2000000";
    useScenario(replaced(cacheScenario(limited), big, "\"slot\": 5, \"state\": \"UGood\", \"size\": 6291456"));
    fe::Run r = run("/c0 add vd brevo r0 drives=252:5");
    EXPECT_EQ(body(r.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << r.r.out;
    // The SSD has 6291456 blocks of 512 bytes, 3 GB, and the limit is 1 GB: 1073741824 / 512 =
    // 2097152 blocks, a third of the drive.
    EXPECT_NE(state().find("\"spans\":[{\"start\":0,\"blocks\":2097152,"), std::string::npos) << state();
}

TEST_F(VdCommands, CachingDriveIsCreatedAndSeenByTheNextProcess) {
    // 29 February 2000, 13:05:09 on the controller clock.
    useScenario(cacheScenario(Cache(), 5097600 + 13 * 3600 + 5 * 60 + 9));
    fe::Run add = run("/c0 add vd brevo r1 name=cache drives=252:5-6");
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
    EXPECT_EQ(add.r.exitCode, 0);
    std::vector<std::string> adds = requests("0x04020000");
    ASSERT_EQ(adds.size(), 1u) << journal();
    // Header, one array, one logical drive; the drive is a caching drive.
    EXPECT_NE(adds[0].find("len=576"), std::string::npos) << adds[0];
    // Target ids 0 and 4 are taken by the scenario's own drives, so the caching drive gets 1, the
    // lowest free one. The later commands address it as v1 for that reason.
    std::string s = state();
    EXPECT_NE(s.find("{\"targetId\":1,\"seqNum\":1,\"name\":\"cache\""), std::string::npos) << s;
    // The clock counts seconds from 1 January 2000. 59 full days are 5097600 and 13:05:09 adds
    // 47109, which gives 5144709.
    EXPECT_NE(s.find("\"sscd\":1,\"created\":5144709"), std::string::npos) << s;

    fe::Run show = run("/c0/v1 show all");
    const std::string b = body(show.r.out);
    // Drive group 2, target id 1. The mirror has the size of one SSD: 2000000 blocks of 512 bytes
    // are 976.562 MB.
    EXPECT_NE(b.find("2/1   Brv1 Optl  RW     No      RWTD  -   OFF 976.562 MB cache \n"), std::string::npos) << b;
    EXPECT_NE(b.find("Creation Date = 29-02-2000\nCreation Time = 01:05:09 PM\n"), std::string::npos) << b;
    EXPECT_NE(b.find("Target ID of associated VDs = None\n"), std::string::npos) << b;
}

TEST_F(VdCommands, NewDrivesGetTheControllerClockAsCreationTime) {
    // 1 January 2001, 00:00:00 (366 days of 2000 later).
    useScenario(scenario("", ", \"fwClock\": 31622400"));
    // The answer is not checked here; a failed creation shows below, where no v1 would have a
    // creation date. Midnight has to come out as 12 AM, not 00.
    run("/c0 add vd r1 drives=252:5-6");
    fe::Run show = run("/c0/v1 show all");
    EXPECT_NE(body(show.r.out).find("Creation Date = 01-01-2001\nCreation Time = 12:00:00 AM\n"), std::string::npos)
        << show.r.out;
}

TEST_F(VdCommands, CachingDriveTakesTheExplicitDrivesIntoItsPool) {
    useScenario(cacheScenario(Cache()));
    // Drive 7 does not exist: its row fails, the others join, the last decides.
    fe::Run add = run("/c0 add vd brevo r0 drives=252:5 assignvds=0,7,4");
    const std::string b = body(add.r.out);
    EXPECT_NE(b.find(std::string(kSuccessHead) + "Add VD Succeeded.\n"), std::string::npos) << b;
    EXPECT_NE(b.find(" 0 SSDCaching On    Success     0 -                  \n"), std::string::npos) << b;
    EXPECT_NE(b.find(" 7 SSDCaching On    Failed    255 Invalid VD Number. \n"), std::string::npos) << b;
    EXPECT_NE(b.find(" 4 SSDCaching On    Success     0 -                  \n"), std::string::npos) << b;
    // The failed row of drive 7 does not reach the exit status because drive 4 comes after it and
    // succeeds.
    EXPECT_EQ(add.r.exitCode, 0);
    // One write for each drive that joins, 0 and then 4; the number 7 sends none.
    std::vector<std::string> sets = requests("0x03100100");
    ASSERT_EQ(sets.size(), 2u) << journal();
    // The second write holds both members: target ids 0 and 4.
    EXPECT_NE(sets[1].find("len=17"), std::string::npos) << sets[1];
    fe::Run show = run("/c0/v1 show all");
    EXPECT_NE(body(show.r.out).find("Target ID of associated VDs = 0,4\n"), std::string::npos) << show.r.out;
}

TEST_F(VdCommands, NewDriveJoinsThePoolWithCachevd) {
    useScenario(cacheScenario(Cache()));
    run("/c0 add vd brevo r0 drives=252:5");
    fe::Run add = run("/c0 add vd r1 drives=252:7-8 cachevd");
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
    // The new drive's target id is checked against a configuration record
    // read afresh, right before the pool is written.
    const std::string j = journal();
    // Searching from the end finds the last pool write.
    const size_t write = j.rfind("opcode=0x03100100");
    ASSERT_NE(write, std::string::npos) << j;
    // The inner search finds the end of the line before the write, the outer one the start of that
    // line. The text checked is therefore just the single request sent directly before the write;
    // a read further back does not count.
    const size_t before = j.rfind('\n', j.rfind('\n', write) - 1);
    EXPECT_NE(j.substr(before, write - before).find("opcode=0x04010000"), std::string::npos) << j;
    fe::Run show = run("/c0/v1 show all");
    EXPECT_NE(body(show.r.out).find("Target ID of associated VDs = 2\n"), std::string::npos) << show.r.out;
}

TEST_F(VdCommands, DriveOnFreeSpaceJoinsThePoolWithCachevd) {
    useScenario(cacheScenario(Cache()));
    run("/c0 add vd brevo r0 drives=252:5");
    // This makes the drive group on slots 7 and 8 and takes target id 2. The same command with
    // cachevd then lands in the group's free space as target id 3, the id expected in the pool.
    run("/c0 add vd r1 size=100 drives=252:7-8");
    fe::Run add = run("/c0 add vd r1 size=100 drives=252:7-8 cachevd");
    EXPECT_NE(body(add.r.out).find(std::string(kSuccessHead) + "Add VD Succeeded.\n"), std::string::npos) << add.r.out;
    EXPECT_EQ(add.r.exitCode, 0);
    fe::Run show = run("/c0/v1 show all");
    EXPECT_NE(body(show.r.out).find("Target ID of associated VDs = 3\n"), std::string::npos) << show.r.out;
}

// Without a caching drive the new drive stays and the command fails.
TEST_F(VdCommands, CachevdWithoutACachingDriveKeepsTheNewDrive) {
    useScenario(cacheScenario(Cache()));
    fe::Run add = run("/c0 add vd r1 drives=252:7-8 cachevd");
    EXPECT_EQ(body(add.r.out), std::string(kFailureHead) + "No Brevo virtual drive is configured\n\n") << add.r.out;
    EXPECT_EQ(add.r.exitCode, 255);
    // The creation is sent before the missing caching drive is noticed, so one configuration write
    // but no pool write is expected, and the new drive keeps target id 1.
    EXPECT_EQ(requests("0x04020000").size(), 1u) << journal();
    EXPECT_TRUE(requests("0x03100100").empty()) << journal();
    EXPECT_NE(state().find("{\"targetId\":1,"), std::string::npos) << state();
}

// Deleting with and without the caching keyword: a caching drive asks for
// it (alone: the command ends; among all: its row), the keyword refuses
// drives that cache nothing, and with it the caching drive goes.
TEST_F(VdCommands, CachingDriveDeletionNeedsItsKeyword) {
    // The add text is appended to the creation command as it stands, which is why a value starts
    // with a space. The cacheGone flag tells whether the caching drive has left the stored state
    // after the command.
    const std::string head = "Controller = 0\nStatus = Failure\nDescription = ";
    struct Case {
        const char *name;
        const char *add;
        const char *command;
        std::string answer;
        int exit;
        bool cacheGone;
    } cases[] = {
        {"without the keyword", "", "/c0/v1 delete", head + "option cc|brevo missing\n\n", 255, false},
        {"keyword on a drive that caches nothing", "", "/c0/v0 delete cc", head + "VD is not Brevo\n\n", 255, false},
        {"all drives without the keyword", "", "/c0/vall delete",
         head + "Delete VD failed\n\nDetailed Status :\n===============\n\n"
                "-----------------------------------------------------------\n"
                "VD Operation Status ErrCd ErrMsg                           \n"
                "-----------------------------------------------------------\n"
                " 0 Delete    Failed   255 VD has OS/FS, use 'force' option \n"
                " 1 Delete    Failed   255 option cc|brevo missing          \n"
                " 4 Delete    Failed   255 VD has OS/FS, use 'force' option \n"
                "-----------------------------------------------------------\n\n\n",
         255, false},
        {"keyword on the caching drive", "", "/c0/v1 delete brevo",
         "Controller = 0\nStatus = Success\nDescription = Delete VD succeeded\n\n", 0, true},
        {"keyword on a caching drive with a pool", " assignvds=4", "/c0/v1 delete brevo",
         "Controller = 0\nStatus = Success\nDescription = Disassociation of the Brevo virtual drive is in progress "
         "and can take a few minutes to complete.\nThe Brevo virtual drive is deleted after the disassociation is "
         "complete.\n\n",
         0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useScenario(cacheScenario(Cache()));
        // Each case needs its own caching drive at target id 1, since some of them delete it.
        // Without this stop, a failed creation would make the cacheGone cases look right.
        ASSERT_EQ(run(std::string("/c0 add vd brevo r0 drives=252:5") + c.add).r.exitCode, 0);
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), c.answer);
        EXPECT_EQ(r.r.exitCode, c.exit);
        // With a pool the answer speaks of a deletion that follows later, yet the simulated
        // firmware's state is expected to lack the drive as soon as the command ends.
        EXPECT_EQ(state().find("\"sscd\":1") == std::string::npos, c.cacheGone);
        // The two drives with partitions are never deleted without force.
        EXPECT_NE(state().find("\"name\":\"mirror\""), std::string::npos);
        EXPECT_NE(state().find("\"name\":\"stripe\""), std::string::npos);
    }
}

} // namespace
