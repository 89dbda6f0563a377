// The target id a new virtual drive gets on controllers that hold ids besides
// those of their virtual drives: ids in use for snapshots or SSD caching, ids
// the other node of a two-node controller uses. Through the built program.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "VdFixture.h"

namespace {

using namespace vdtest;

const char *const kListQuery = "0x03010100";

// The scenario with the mirror moved from target id 0 to 3 (drives at 3 and
// 4, so 0 is the lowest free id), `info` added to the controller
// information, `ctrl` to the controller and `top` to the scenario.
std::string targets(const std::string &info, const std::string &ctrl = "", const std::string &top = "") {
    return replaced(scenario(info, ctrl, top), "{\"targetId\": 0, \"name\": \"mirror\"",
                    "{\"targetId\": 3, \"name\": \"mirror\"");
}

std::string failing(const std::string &rule) { return ",\n  \"faults\": [" + rule + "]"; }

TEST_F(VdCommands, NewDriveSkipsTheIdsTheControllerHolds) {
    struct Case {
        const char *name;
        std::string scenario;
        int id;         // the new drive's target id, -1: none is created
        size_t queries; // list queries sent
        // Run first, on the same state: the first drive on drives 252:5-6.
        const char *before = nullptr;
        const char *command = "/c0 add vd r1 drives=252:5-6";
        // The failure's answer after its status line, when none is created.
        const char *failure = "Description = invalid arguments \n\n";
        int exitCode = 3;
    } cases[] = {
        {"no snapshots, no SSD caching, one node", targets(""), 0, 0},
        {"ids 0 and 1 in use on a snapshot controller",
         targets(", \"supportSnapshot\": true", ", \"usedTargetIds\": [0, 1]"), 2, 2},
        {"ids 0 and 1 in use on an SSD-caching controller",
         targets(", \"maxSSCSize\": 100", ", \"usedTargetIds\": [0, 1]"), 2, 2},
        {"the ids exposed to the host do not count here",
         targets(", \"supportSnapshot\": true", ", \"exposedTargetIds\": [0, 1]"), 0, 2},
        {"the other node uses id 0", targets(", \"maxHANodes\": 2", ", \"usedTargetIds\": [0]"), 1, 2},
        {"one node: the other node's list is not read", targets(", \"maxHANodes\": 1", ", \"usedTargetIds\": [0]"), 0,
         0},
        // No id is free: the refusal rests on the failed read and says it.
        {"the used list cannot be read: every id is pinned",
         targets(", \"supportSnapshot\": true", "", failing("{\"opcode\": 50397440, \"status\": 3}")), -1, 1, nullptr,
         "/c0 add vd r1 drives=252:5-6", "ErrCd = 3\nDescription = Failed to read DCMD 0x03010100 (status 0x3)\n\n"},
        {"the other node's list cannot be read: no id is used there",
         targets(", \"maxHANodes\": 2", ", \"usedTargetIds\": [0]", failing("{\"opcode\": 50397440, \"status\": 3}")),
         0, 1},
        {"every id below the limit is taken",
         replaced(targets(", \"supportSnapshot\": true", ", \"usedTargetIds\": [0, 1, 2, 5, 6, 7]"), "\"maxLDs\": 64",
                  "\"maxLDs\": 8"),
         -1, 2},
        {"ids 0 and 1 in use on a snapshot controller, in the free space of an array",
         targets(", \"supportSnapshot\": true", ", \"usedTargetIds\": [0, 1]"), 5, 2,
         "/c0 add vd r1 size=100 drives=252:5-6", "/c0 add vd r1 size=100 drives=252:5-6"},
        {"the other node uses id 0, in the free space of an array",
         targets(", \"maxHANodes\": 2", ", \"usedTargetIds\": [0]"), 2, 2, "/c0 add vd r1 size=100 drives=252:5-6",
         "/c0 add vd r1 size=100 drives=252:5-6"},
        {"every id below the limit is taken, in the free space of an array",
         replaced(targets(", \"supportSnapshot\": true", ", \"usedTargetIds\": [0, 1, 2, 5, 6]"), "\"maxLDs\": 64",
                  "\"maxLDs\": 8"),
         -1, 2, "/c0 add vd r1 size=100 drives=252:5-6", "/c0 add vd r1 size=100 drives=252:5-6",
         "Description = reached maximum supported virtual disks\n\nDetailed Status :\n===============\n\n"
         "----------------------------------------------------------------\n"
         "VD         ErrCd Status Description                             \n"
         "----------------------------------------------------------------\n"
         "100.000 MB    26 Failed reached maximum supported virtual disks \n"
         "----------------------------------------------------------------\n\n\n",
         26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useScenario(c.scenario);
        if (c.before != nullptr) {
            ASSERT_EQ(run(c.before).r.exitCode, 0) << journal();
            std::remove(root.at("/parvelsim/journal.log").c_str());
        }
        fe::Run add = run(c.command);
        EXPECT_EQ(requests(kListQuery).size(), c.queries) << journal();
        std::string s = state();
        if (c.id < 0) {
            // The commit's -1 (no target id free), as the command answers it.
            EXPECT_EQ(body(add.r.out), "Controller = 0\nStatus = Failure\n" + std::string(c.failure)) << add.r.out;
            EXPECT_EQ(add.r.exitCode, c.exitCode);
            EXPECT_TRUE(requests("0x04020000").empty()) << journal();
            if (c.before == nullptr) {
                EXPECT_EQ(s.find("\"drives\":[15,16]"), std::string::npos) << s;
            }
            continue;
        }
        EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
        // The firmware keeps it under that id, and the next process shows it.
        EXPECT_NE(s.find("{\"targetId\":" + std::to_string(c.id) + ",\"seqNum\":1,"), std::string::npos) << s;
        fe::Run show = run("/c0/vall show");
        EXPECT_TRUE(std::regex_search(body(show.r.out), std::regex("\n[0-9]+/" + std::to_string(c.id) + " +RAID1 ")))
            << show.r.out;
    }
}

} // namespace
