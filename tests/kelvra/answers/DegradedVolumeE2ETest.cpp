// An IR volume that lost a member (pulled, forgotten by its handle, rebuilt
// onto the spare, or the whole volume failed) is managed as any other: its
// controller, its volumes and its drives are shown, the volume with the
// state the controller gives it, and a free drive becomes a spare. Only an
// optimal volume over an online member that is no device cannot be so. A
// RAID drive group that lost a member (its place 0xFFFF, or the drive
// offline, failed or rebuilding onto the spare) is managed alike, and the
// missing member's place is never asked about; only a virtual drive said to
// be optimal over a missing member cannot be so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "E2EHelpers.h"
#include "EsxiSimScenario.h"

namespace answers {
namespace {

using testsupport::RunResult;

// The IR root's mirror over handles 9 and 10 (slots 0 and 1) and its spare
// (handle 13, slot 4); drive 11 in slot 2 is free and becomes a spare.
const char *const kMirror = R"("volumes": [{"type": 2, "disks": [9, 10]}], "hotSpares": [13])";
// The controller's BIOS page 2 (its boot device), which the controller show reads.
const std::pair<const char *, const char *> kBios = {
    R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})",
    R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]},
       {"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000001021"]]})"};

// The device of a drive of the IR root, and the same pulled.
std::string drive(unsigned handle, unsigned slot, bool pulled) {
    return R"({"handle": )" + std::to_string(handle) + R"(, "sas": "0x50000000000010)" + std::to_string(handle + 10) +
           R"(", "enclosure": 2, "slot": )" + std::to_string(slot) + (pulled ? R"(, "absent": true})" : "}");
}

struct Lost {
    const char *what;
    std::string volumes;          // replaces kMirror
    std::vector<unsigned> pulled; // slots of drives that have no device page
    // The volume's state in the controller and volume shows; "" where every
    // command fails with the inconsistency `says`.
    const char *state;
    const char *says = "";
    // The stand-in's fault rules of every run, and the slot of the free
    // drive that becomes a spare.
    std::string faults = "[]";
    unsigned spareSlot = 2;
    // The volume view, which reads each member's disk pages by its number;
    // a member without one has none.
    bool volumeView = true;
};

// Members without a disk number: the configuration's elements and the
// volume's page give 0xFF for them.
std::string noNumber(const std::string &configAt, const std::string &volumeAt) {
    return R"([{"function": 4, "action": 1, "pageType": 22, "pageNumber": 0, "set": [)" + configAt +
           R"(]}, {"function": 4, "action": 1, "pageType": 8, "pageNumber": 0, "set": [)" + volumeAt + "]}]";
}

std::string mirror(unsigned state, const std::string &disks, const std::string &diskStates,
                   const std::string &reasons = "[0, 0]", const std::string &spares = "[13]") {
    return R"("volumes": [{"type": 2, "state": )" + std::to_string(state) + R"(, "disks": )" + disks +
           R"(, "diskStates": )" + diskStates + R"(, "offlineReasons": )" + reasons + R"(}], "hotSpares": )" + spares;
}

size_t journalCount(const FamilyRoot &root, const std::string &what) {
    size_t n = 0;
    for (const std::string &l : testsupport::simJournal(root.root()))
        n += l.find(what) != std::string::npos ? 1 : 0;
    return n;
}

TEST(DegradedVolume, AVolumeThatLostAMemberIsManaged) {
    // Volume states: 1 failed, 4 degraded, 5 optimal; member states: 2
    // offline, 6 rebuilding, 7 optimal; offline reason 1: missing.
    const Lost rows[] = {
        {"degraded, member pulled and offline", mirror(4, "[9, 10]", "[7, 2]"), {1}, "Dgrd"},
        {"degraded, first member pulled and missing", mirror(4, "[9, 10]", "[2, 7]", "[1, 0]"), {0}, "Dgrd"},
        {"degraded, member pulled and missing", mirror(4, "[9, 10]", "[7, 2]", "[0, 1]"), {1}, "Dgrd"},
        {"degraded, member pulled, still optimal", mirror(4, "[9, 10]", "[7, 7]"), {1}, "Dgrd"},
        {"degraded, member without handle", mirror(4, "[9, 65535]", "[7, 2]", "[0, 1]"), {1}, "Dgrd"},
        {"degraded, member without handle, still optimal", mirror(4, "[9, 65535]", "[7, 7]"), {1}, "Dgrd"},
        {"optimal, member pulled and offline", mirror(5, "[9, 10]", "[7, 2]"), {1}, "Optl"},
        {"optimal, member without handle and missing", mirror(5, "[9, 65535]", "[7, 2]", "[0, 1]"), {1}, "Optl"},
        {"rebuilding onto the spare", mirror(4, "[9, 13]", "[7, 6]", "[0, 0]", "[]"), {1}, "Dgrd"},
        {"failed, member pulled", mirror(1, "[9, 10]", "[7, 2]", "[0, 1]"), {1}, "OfLn"},
        {"failed, both members pulled", mirror(1, "[9, 10]", "[2, 2]", "[1, 1]"), {0, 1}, "OfLn"},
        // What cannot be: an optimal volume over an online member that is
        // no device.
        {"optimal, member pulled and still optimal",
         mirror(5, "[9, 10]", "[7, 7]"),
         {1},
         "",
         "member 1 of the configuration is device 0xa, which is no device, in an optimal volume"},
        {"optimal, member without handle, still online",
         mirror(5, "[9, 65535]", "[7, 3]"),
         {1},
         "",
         "member 1 of the configuration is device 0xffff, which is no device, in an optimal volume"},
        // Members without a disk number are none: two of one volume, or one
        // of each of two volumes, are no disk listed twice.
        {"failed, both members pulled without a number",
         mirror(1, "[9, 10]", "[2, 2]", "[1, 1]"),
         {0, 1},
         "OfLn",
         "",
         noNumber("[61, 1, 255], [69, 1, 255]", "[42, 1, 255], [46, 1, 255]"),
         2,
         false},
        {"two degraded volumes, a member of each pulled without a number",
         R"("volumes": [{"type": 2, "state": 4, "disks": [9, 10], "diskStates": [7, 2], "offlineReasons": [0, 1]},
                        {"type": 2, "state": 4, "disks": [11, 12], "diskStates": [7, 2], "offlineReasons": [0, 1]}],
            "hotSpares": [])",
         {1, 3},
         "Dgrd",
         "",
         noNumber("[69, 1, 255], [93, 1, 255]", "[46, 1, 255]"),
         4,
         false},
    };
    for (const Lost &row : rows) {
        SCOPED_TRACE(row.what);
        FamilyRoot root(kIr);
        ASSERT_TRUE(root.spoil(kBios.first, kBios.second));
        ASSERT_TRUE(root.spoil(kMirror, row.volumes));
        for (unsigned slot : row.pulled) {
            ASSERT_TRUE(root.spoil(drive(9 + slot, slot, false), drive(9 + slot, slot, true)));
        }
        const bool fails = *row.state == '\0';
        // The enclosure processor takes the id after the drives present.
        const std::string spare = "/c0/e" + std::to_string(5 - row.pulled.size()) + "/s" +
                                  std::to_string(row.spareSlot) + " add hotsparedrive";
        for (const std::string &command :
             {std::string("/c0 show"), std::string("/c0/vall show all"), std::string("/c0/eall/sall show"), spare}) {
            if (command == "/c0/vall show all" && !row.volumeView)
                continue;
            for (bool isJson : {false, true}) {
                const std::string what = command + (isJson ? " J" : "");
                SCOPED_TRACE(what);
                std::vector<std::string> args = words(command);
                if (isJson)
                    args.push_back("J");
                const RunResult r = root.run(args, row.faults);
                EXPECT_EQ(checkAnswers({{what, isJson, r}})[0], "") << r.out;
                const std::string text = fe::unescape(r.out);
                EXPECT_EQ(journalCount(root, "raid=0x1d"), command == spare && !fails ? 1u : 0u) << text;
                if (fails) {
                    EXPECT_NE(r.exitCode, 0) << text;
                    EXPECT_NE(text.find(std::string("The controller's answers are inconsistent: ") + row.says),
                              std::string::npos)
                        << text;
                    continue;
                }
                EXPECT_EQ(r.exitCode, 0) << text << "\n--- err\n" << r.err;
                if ((command == "/c0 show" || command == "/c0/vall show all") && !isJson) {
                    EXPECT_NE(text.find(std::string("RAID1 ") + row.state), std::string::npos) << text;
                }
            }
        }
    }
}

// The RAID root of a lost member: enclosure 252 with twelve drives (ids 10
// to 21), VD 0 a RAID 1 over `members` (of array 0) in `vdState`, VD 4 a
// RAID 0 over drives 12 and 13, the global spare 14 unless `spare` is false;
// `states` sets drive states by id, `absent` drops drives from the list.
std::string lostMemberScenario(const std::string &members, unsigned vdState,
                               const std::map<unsigned, const char *> &states, const std::vector<unsigned> &absent,
                               bool spare = true) {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "maxLDs": 64},
  "enclosures": [{"deviceId": 252, "slotCount": 12}], "drives": [)";
    bool first = true;
    for (unsigned id = 10; id < 22; ++id) {
        if (std::find(absent.begin(), absent.end(), id) != absent.end())
            continue;
        const char *state = id < 14 ? "Online" : id == 14 && spare ? "HotSpare" : "UGood";
        if (states.count(id) != 0)
            state = states.at(id);
        s << (first ? "" : ",") << "\n    "
          << R"({"deviceId": )" << id << R"(, "enclDeviceId": 252, "slot": )" << id - 10 << R"(, "state": ")" << state
          << R"(", "size": 2000000)" << (id == 14 && spare ? R"(, "globalSpare": true)" : "") << "}";
        first = false;
    }
    s << R"(],
  "arrays": [{"ref": 0, "size": 2000000, "drives": )"
      << members << R"(}, {"ref": 1, "size": 2000000, "drives": [12, 13]}],
  "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "state": )"
      << vdState << R"(, "drivesPerSpan": 2, "seqNum": 5,
           "spans": [{"start": 0, "blocks": 2000000, "array": 0}]},
          {"targetId": 4, "name": "stripe", "raid": 0, "drivesPerSpan": 2, "seqNum": 2,
           "spans": [{"start": 0, "blocks": 2000000, "array": 1}]}],
  "spares": [)"
      << (spare ? R"({"deviceId": 14, "type": 4})" : "") << "]}]}";
    return s.str();
}

struct LostMember {
    const char *what;
    std::string scenario;
    // VD 0's state in the controller and virtual-drive shows; "" where every
    // command fails with the inconsistency `says`.
    const char *state;
    const char *member; // the lost member's state in the topology, "" when not shown
    const char *says = "";
};

TEST(DegradedVolume, ARaidDriveGroupThatLostAMemberIsManaged) {
    // Virtual-drive states: 0 offline, 2 degraded, 3 optimal.
    const LostMember rows[] = {
        {"degraded, member missing", lostMemberScenario("[10, 65535]", 2, {}, {11}), "Dgrd", "Msng"},
        {"degraded, member missing, its drive left unconfigured",
         lostMemberScenario("[10, 65535]", 2, {{11, "UGood"}}, {}), "Dgrd", "Msng"},
        {"degraded, first member missing", lostMemberScenario("[65535, 11]", 2, {}, {10}), "Dgrd", "Msng"},
        {"degraded, member offline", lostMemberScenario("[10, 11]", 2, {{11, "Offline"}}, {}), "Dgrd", "Offln"},
        {"degraded, member failed", lostMemberScenario("[10, 11]", 2, {{11, "Failed"}}, {}), "Dgrd", "Failed"},
        {"rebuilding onto the spare", lostMemberScenario("[10, 14]", 2, {{14, "Rebuild"}}, {11}, false), "Dgrd",
         "Rbld"},
        {"offline, both members missing", lostMemberScenario("[65535, 65535]", 0, {}, {10, 11}), "OfLn", "Msng"},
        // What cannot be: an optimal virtual drive over a missing member.
        {"optimal, member missing", lostMemberScenario("[10, 65535]", 3, {}, {11}), "", "",
         "virtual drive 0 is optimal over a missing member of array 0"},
        {"optimal, first member missing, its drive left unconfigured",
         lostMemberScenario("[65535, 11]", 3, {{10, "UGood"}}, {}), "", "",
         "virtual drive 0 is optimal over a missing member of array 0"},
    };
    for (const LostMember &row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::TempRoot root;
        fe::stageRaidLibrary(root, row.scenario);
        root.mkdirs("/work");
        for (const std::string &command :
             {std::string("/c0 show"), std::string("/c0 show all"), std::string("/c0/vall show all"),
              std::string("/c0/eall/sall show"), std::string("/c0/e252/s9 add hotsparedrive dgs=0")}) {
            for (bool isJson : {false, true}) {
                const std::string what = command + (isJson ? " J" : "");
                SCOPED_TRACE(what);
                std::vector<std::string> args = words(command);
                if (isJson)
                    args.push_back("J");
                root.writeFile("/parvelsim/journal.log", "");
                ::unlink(root.at("/parvelsim/state.json").c_str());
                const RunResult r = runKelvraIn(root, args);
                EXPECT_EQ(checkAnswers({{what, isJson, r}})[0], "") << r.out;
                const std::string text = fe::unescape(r.out);
                const bool fails = *row.state == '\0';
                if (fails) {
                    EXPECT_NE(r.exitCode, 0) << text;
                    EXPECT_NE(text.find(std::string("The controller's answers are inconsistent: ") + row.says),
                              std::string::npos)
                        << text;
                } else {
                    EXPECT_EQ(r.exitCode, 0) << text;
                }
                const std::string journal = root.readFile("/parvelsim/journal.log");
                // The missing member's place is not asked about.
                EXPECT_EQ(journal.find("opcode=0x02020000\tmbox=ffff"), std::string::npos) << journal;
                size_t spares = 0;
                for (size_t at = journal.find("opcode=0x04040000"); at != std::string::npos;
                     at = journal.find("opcode=0x04040000", at + 1))
                    ++spares;
                EXPECT_EQ(spares, command.find("hotsparedrive") != std::string::npos && !fails ? 1u : 0u) << journal;
                if (isJson || fails)
                    continue;
                if (command == "/c0 show" || command == "/c0/vall show all") {
                    EXPECT_NE(text.find(std::string("RAID1 ") + row.state), std::string::npos) << text;
                }
                if (command == "/c0 show" && *row.member != '\0') {
                    EXPECT_NE(text.find(std::string(" ") + row.member + " "), std::string::npos) << text;
                }
            }
        }
    }
}

} // namespace
} // namespace answers
