// A failed read stays with its object on the RAID controller /c1: one
// virtual drive's read refuses no other virtual drive's write; a drive whose
// information fails is still selected by the all-slots forms and fails its
// own row; a dedicated spare's read fails neither the controller nor the
// groups it does not serve; writes that name no drives (the foreign
// configuration, the preserved cache, a restored backup) are not refused by
// a drive's read; a saved configuration answers as its file; add vd names
// the drive it could not read. Each run over /c1 of the by-hand root: VD 0
// RAID 1 over 252:0-1, VD 1 RAID 5 over 252:2-3 and 253:0, the spare 252:4,
// free 252:5 and 253:1, the JBOD 252:6, a foreign RAID 0 over 253:2-3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "ByHandRoot.h"
#include "E2EHelpers.h"

namespace answers {
namespace {

using testsupport::RunResult;

const char *const kScenario = R"({"controllers": [
  {"id": 16, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100"}},
  {"id": 17, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60},
   "info": {"productName": "SimRAID 4160", "maxLDs": 64, "adapterOperations": 1048576,
            "patch": [[1888, 2, 513], [1890, 2, 514], [1892, 2, 515], [1894, 2, 515], [1896, 2, 516],
                      [1898, 2, 516], [1900, 2, 518], [1902, 2, 520], [1956, 4, 128], [1508, 4, 2]]},
   "mfcDefaults": {"stripeSize": 7, "writeBack": 1, "readAhead": 1},
   "enclosures": [{"deviceId": 252, "slotCount": 8}, {"deviceId": 253, "slotCount": 4}],
   "drives": [
     {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
     {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
     {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
     {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
     {"deviceId": 14, "enclDeviceId": 253, "slot": 0, "state": "Online", "size": 2000000},
     {"deviceId": 15, "enclDeviceId": 252, "slot": 4, "state": "HotSpare", "size": 2000000, %SPARE%},
     {"deviceId": 16, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000},
     {"deviceId": 17, "enclDeviceId": 253, "slot": 1, "state": "UGood", "size": 2000000},
     {"deviceId": 18, "enclDeviceId": 252, "slot": 6, "state": "JBOD", "size": 2000000},
     {"deviceId": 19, "enclDeviceId": 253, "slot": 2, "state": "UGood", "size": 2000000, "foreign": 1},
     {"deviceId": 20, "enclDeviceId": 253, "slot": 3, "state": "UGood", "size": 2000000, "foreign": 1}],
   "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [12, 13, 14]}],
   "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
            "spans": [{"start": 0, "blocks": 2000000, "array": 0}]},
           {"targetId": 1, "name": "parity", "raid": 5, "drivesPerSpan": 3, "seqNum": 2,
            "spans": [{"start": 0, "blocks": 4000000, "array": 1}]}],
   "spares": [%SPARES%], "pinned": [1],
   "foreignConfigs": [{"arrays": [{"ref": 0, "size": 2000000, "drives": [19, 20]}],
                       "vds": [{"targetId": 0, "name": "foreign", "raid": 0, "drivesPerSpan": 2,
                                "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}]}]}
], "faults": %FAULTS%})";

// The spare 252:4: global, or dedicated to drive group 1 (array 1).
struct Spare {
    const char *drive, *entry;
};
const Spare kGlobalSpare = {R"("globalSpare": true)", R"({"deviceId": 15, "type": 4})"};
const Spare kDedicatedSpare = {R"("dedicatedSpare": true)", R"({"deviceId": 15, "type": 1, "arrays": [1]})"};

void replace(std::string &s, const std::string &from, const std::string &to) {
    s.replace(s.find(from), from.size(), to);
}

// The by-hand root with /c1 as above; each run starts from the state the
// last `start` left (the scenario's own at first).
class C1Root {
public:
    // `validating`: the firmware answers each virtual drive's allowed
    // operations before its writes (bit 22 of the adapter operations);
    // `dpm`: the drives' performance monitor is there and running.
    explicit C1Root(const Spare &spare = kGlobalSpare, bool validating = false, bool dpm = false)
        : root_({}, true), spare_(spare), validating_(validating), dpm_(dpm) {}
    const testsupport::TempRoot &root() const { return root_.root(); }
    // The state the runs start from from now on: what `command` leaves over
    // the state they started from so far.
    void start(const std::string &command) {
        run(command, "[]");
        state_ = root().readFile("/parvelsim/state.json");
    }
    RunResult run(const std::string &command, const std::string &faults) {
        std::string s = kScenario;
        replace(s, "%SPARE%", spare_.drive);
        replace(s, "%SPARES%", spare_.entry);
        replace(s, "%FAULTS%", faults);
        if (validating_)
            replace(s, "\"adapterOperations\": 1048576", "\"adapterOperations\": 72351744");
        if (dpm_) {
            replace(s, "[1508, 4, 2]]", "[1508, 4, 2], [2120, 4, 335544320]]");
            replace(s, "\"pinned\": [1],", "\"pinned\": [1], \"dpm\": {\"started\": true, \"longCmds\": 5},");
        }
        root().writeFile("/parvelsim/scenario.json", s);
        if (state_.empty())
            ::unlink(root().at("/parvelsim/state.json").c_str());
        else
            root().writeFile("/parvelsim/state.json", state_);
        ::unlink(root().at("/parvelsim/journal.log").c_str());
        std::vector<std::string> args = words(command);
        args.push_back("J");
        return root_.run(args);
    }
    // The writes of /c1 in the last run's journal.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        std::istringstream in(testsupport::slurp(root().at("/parvelsim/journal.log")));
        for (std::string l; std::getline(in, l);)
            if (lineField(l, "ctrl") == "0x11" && raidWrite(l))
                out.push_back(lineField(l, "opcode") + " " + lineField(l, "mbox"));
        return out;
    }

private:
    ByHandRoot root_;
    Spare spare_;
    bool validating_, dpm_;
    std::string state_;
};

// A fault rule of /c1 on a DCMD (decimal opcode) whose mailbox begins with `mbox`.
std::string fault(unsigned opcode, const std::string &mbox, const std::string &action) {
    return R"([{"ctrlId": 17, "cmdType": 6, "cmd": 3, "opcode": )" + std::to_string(opcode) + R"(, "mbox": ")" + mbox +
           "\", " + action + "}]";
}
const unsigned kDriveInfo = 0x02020000, kVdInfo = 0x03020000, kVdProgress = 0x03080000, kVdAllowedOps = 0x030B0000;

// The rows of the answer's detailed status, each as its members' text.
std::vector<std::string> statusRows(const std::string &out) {
    const std::string text = fe::unescape(out);
    std::vector<std::string> rows;
    size_t at = text.find("\"Detailed Status\"");
    if (at == std::string::npos)
        return rows;
    const size_t end = text.find(']', at);
    for (at = text.find('{', at); at != std::string::npos && at < end; at = text.find('{', at + 1))
        rows.push_back(text.substr(at, text.find('}', at) - at));
    return rows;
}

// The row of the detailed status that names `key` (a member and its value,
// as `"VD" : 1` or `"Drive" : "/c1/e252/s0"`), "" when none does.
std::string rowOf(const std::string &out, const std::string &key) {
    for (const std::string &r : statusRows(out)) {
        const size_t at = r.find(key);
        if (at != std::string::npos && (at + key.size() == r.size() || r[at + key.size()] == ',' ||
                                        r[at + key.size()] == '\n' || r[at + key.size()] == '\r'))
            return r;
    }
    return "";
}

bool holds(const std::vector<std::string> &writes, const std::string &opcode, const std::string &mbox) {
    for (const std::string &w : writes)
        if (w.compare(0, opcode.size() + 1 + mbox.size(), opcode + " " + mbox) == 0)
            return true;
    return false;
}

// VD 0's information, progress or allowed operations answering 0x0C (no
// such device): the writes of VD 1 go, and VD 1's row carries no status of
// VD 0's read.
TEST(RaidObjects, OneVolumesReadRefusesNoOtherVolumesWrite) {
    const struct {
        const char *command;
        unsigned failing;  // VD 0's read that fails
        const char *write; // the write of VD 1 sent, "" when the stand-in has none for it
        const char *setup;
        bool validating = false; // the firmware validates each write (allowed operations asked)
    } rows[] = {
        {"/c1/vall set wrcache=wb", kVdInfo, "0x03040000 01", ""},
        {"/c1/vall set name=abc", kVdInfo, "0x03040000 01", ""},
        {"/c1/vall set bootdrive=off", kVdInfo, "0x010C0200 ", ""},
        {"/c1/vall start init", kVdInfo, "0x03060100 01", ""},
        {"/c1/vall del force", kVdInfo, "0x03090000 01", ""},
        {"/c1/vall stop init", kVdProgress, "0x03060200 01", "/c1/vall start init full"},
        {"/c1/vall stop cc", kVdAllowedOps, "0x03050200 01", "/c1/vall start cc force", true},
        {"/c1/vall pause cc", kVdAllowedOps, "0x03120200 01", "/c1/vall start cc force", true},
        {"/c1/vall resume bgi", kVdAllowedOps, "0x03120200 01", "", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.command);
        C1Root root(kGlobalSpare, r.validating);
        if (*r.setup)
            root.start(r.setup);
        const RunResult clean = root.run(r.command, "[]");
        const std::vector<std::string> cleanWrites = root.writes();
        const RunResult faulted = root.run(r.command, fault(r.failing, "00", R"("status": 12)"));
        EXPECT_EQ(checkAnswers({{r.command, true, faulted}})[0], "") << faulted.out;
        const std::string vd1 = rowOf(faulted.out, "\"VD\" : 1");
        ASSERT_NE(vd1, "") << fe::unescape(faulted.out);
        // VD 1's row is the clean run's (which has none where every row succeeds).
        const std::string cleanRow = rowOf(clean.out, "\"VD\" : 1");
        if (cleanRow.empty()) {
            EXPECT_NE(vd1.find("\"Status\" : \"Success\""), std::string::npos) << vd1;
        } else {
            EXPECT_EQ(vd1, cleanRow) << fe::unescape(faulted.out);
        }
        EXPECT_EQ(vd1.find("device does not exist"), std::string::npos) << vd1;
        if (*r.write) {
            const std::string w = r.write;
            EXPECT_TRUE(holds(cleanWrites, w.substr(0, 10), w.substr(11))) << "the clean run's writes";
            EXPECT_TRUE(holds(root.writes(), w.substr(0, 10), w.substr(11))) << fe::unescape(faulted.out);
        }
    }
}

// A drive whose information fails, a member (252:0, with a firmware status)
// or the global spare (252:4, failing once): the all-slots forms select it
// and give it a failed row of its own; the answer is not Success, the other
// drives are answered as over a clean controller.
TEST(RaidObjects, ADriveWhoseInformationFailsIsStillSelected) {
    const struct {
        const char *command;
        const char *drive, *mbox, *action;
        const char *write; // the drives' write, each but the failing one sent
        bool dpm = false;  // over the controller with the performance monitor (the rows name "Drive /cx/...")
    } rows[] = {
        {"/c1/eall/sall show", "/c1/e252/s0", "0a00", R"("status": 2)", ""},
        {"/c1/eall/sall show", "/c1/e252/s4", "0f00", R"("status": 3, "times": 1)", ""},
        {"/c1/eall/sall show", "/c1/e252/s4", "0f00", R"("busy": true, "times": 1)", ""},
        {"/c1/e252/sall start locate", "/c1/e252/s0", "0a00", R"("status": 2)", "0x02070100"},
        {"/c1/e252/sall stop locate", "/c1/e252/s0", "0a00", R"("status": 2)", "0x02070200"},
        {"/c1/e252/sall show rebuild", "/c1/e252/s0", "0a00", R"("status": 2)", ""},
        {"/c1/eall/sall show all", "/c1/e252/s4", "0f00", R"("status": 45)", ""},
        {"/c1/eall/sall show dpmstat type=ra", "/c1/e252/s0", "0a00", R"("status": 2)", "", true},
    };
    C1Root plain, monitored(kGlobalSpare, false, true);
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.command) + ", " + r.drive + " " + r.action);
        C1Root &root = r.dpm ? monitored : plain;
        const RunResult clean = root.run(r.command, "[]");
        // The stand-in's drives keep no statistics: each fails its row.
        if (!r.dpm) {
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
        }
        const std::vector<std::string> cleanWrites = root.writes();
        const RunResult faulted = root.run(r.command, fault(kDriveInfo, r.mbox, r.action));
        EXPECT_EQ(checkAnswers({{r.command, true, faulted}})[0], "") << faulted.out;
        EXPECT_NE(faulted.exitCode, 0) << fe::unescape(faulted.out);
        const std::string own =
            rowOf(faulted.out, std::string("\"Drive\" : \"") + (r.dpm ? "Drive " : "") + r.drive + "\"");
        EXPECT_NE(own.find("Fail"), std::string::npos) << fe::unescape(faulted.out);
        // Every other drive's row is the clean run's.
        for (const std::string &row : statusRows(clean.out))
            if (row.find(r.drive) == std::string::npos) {
                EXPECT_NE(fe::unescape(faulted.out).find(row), std::string::npos) << row;
            }
        if (*r.write) {
            size_t sent = 0, cleanSent = 0;
            for (const std::string &w : root.writes())
                sent += w.compare(0, 10, r.write) == 0 ? 1 : 0;
            for (const std::string &w : cleanWrites)
                cleanSent += w.compare(0, 10, r.write) == 0 ? 1 : 0;
            EXPECT_EQ(sent + 1, cleanSent);
            EXPECT_FALSE(holds(root.writes(), r.write, r.mbox)) << "no write for the drive that failed";
        }
    }
    // A virtual drive's report with a member that cannot be read is no
    // answer of its members.
    const RunResult v0 = plain.run("/c1/v0 show all", fault(kDriveInfo, "0a00", R"("status": 2)"));
    EXPECT_EQ(checkAnswers({{"/c1/v0 show all", true, v0}})[0], "") << v0.out;
    EXPECT_NE(v0.exitCode, 0) << fe::unescape(v0.out);
}

// The dedicated spare 252:4 of drive group 1 failing its information (once,
// with 2 or 0x2D): the controller's answers keep their rows, and a write
// about drive group 0 goes.
TEST(RaidObjects, ADedicatedSparesReadStaysWithIt) {
    C1Root root(kDedicatedSpare);
    for (const char *action : {R"("status": 2, "times": 1)", R"("status": 45, "times": 1)"})
        for (const char *command : {"/c1 show", "/c1/vall show", "show", "/c1/v1 show", "/c1 show rebuildrate",
                                    "/c1/dall show", "/c1/v0 set wrcache=wt"}) {
            SCOPED_TRACE(std::string(command) + ", " + action);
            const RunResult clean = root.run(command, "[]");
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            const std::vector<std::string> cleanWrites = root.writes();
            const RunResult faulted = root.run(command, fault(kDriveInfo, "0f00", action));
            EXPECT_EQ(checkAnswers({{command, true, faulted}})[0], "") << faulted.out;
            EXPECT_NE(statusMember(faulted.out, "Description"), "command invalid ") << fe::unescape(faulted.out);
            const std::vector<ObjectRows> rows = objectRows({clean.out, faulted.out}, true);
            ASSERT_EQ(rows.size(), 2u);
            // The controller's row of the system view is there, with its
            // counts of drives, drive groups and virtual drives.
            if (std::string(command) == "show") {
                ASSERT_EQ(rows[0].count("ctl 1"), 1u) << clean.out;
                const std::vector<std::string> none;
                const std::vector<std::string> &row = rows[1].count("ctl 1") ? rows[1].at("ctl 1") : none;
                for (const std::string &leaf : rows[0].at("ctl 1"))
                    if (leaf.find("/PDs=") != std::string::npos || leaf.find("/DGs=") != std::string::npos ||
                        leaf.find("/VDs=") != std::string::npos) {
                        EXPECT_NE(std::find(row.begin(), row.end(), leaf), row.end()) << leaf << "\n"
                                                                                      << fe::unescape(faulted.out);
                    }
            }
            // The virtual drives and drive group 0 show as over a clean controller.
            for (const char *object : {"vd 0", "vd 1", "dg 0", "drive 252:0", "drive 252:1"}) {
                if (rows[0].count(object)) {
                    EXPECT_EQ(rows[1].count(object), 1u) << object << "\n" << fe::unescape(faulted.out);
                    if (rows[1].count(object)) {
                        EXPECT_EQ(rows[0].at(object), rows[1].at(object)) << object;
                    }
                }
            }
            EXPECT_EQ(root.writes(), cleanWrites);
        }
}

// The volume and drive-group views rest on the objects of what they show: a
// member of VD 1 (252:2) whose information fails, or comes back short or
// spoilt, leaves VD 0's and drive group 0's views as over a clean controller,
// and fails VD 1's and drive group 1's; in the groups' full view the member
// keeps its row by its drive list entry.
TEST(RaidObjects, VolumeAndGroupViewsRestOnWhatTheyShow) {
    const struct {
        const char *command;
        const char *action;
        bool succeeds;
        const char *holds = ""; // a text of the faulted answer
    } rows[] = {
        {"/c1/v0 show", R"("garbage": true)", true},
        {"/c1/v0 show all", R"("short": 4)", true},
        {"/c1/d0 show", R"("garbage": true)", true},
        {"/c1/d0 show all", R"("status": 45)", true},
        {"/c1/d0 show all", R"("short": 4)", true},
        {"/c1/v1 show", R"("garbage": true)", false, "the information of drive 12"},
        {"/c1/vall show", R"("short": 4)", false, "the information of drive 12"},
        {"/c1/d1 show", R"("garbage": true)", false, "the information of drive 12"},
        {"/c1/dall show all", R"("status": 45)", false, "\"EID:Slt\" : \"252:2\",\n\t\t\t\t\"DID\" : 12"},
    };
    C1Root root;
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.command) + ", " + r.action);
        const RunResult clean = root.run(r.command, "[]");
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const RunResult faulted = root.run(r.command, fault(kDriveInfo, "0c00", r.action));
        EXPECT_EQ(checkAnswers({{r.command, true, faulted}})[0], "") << faulted.out;
        if (r.succeeds) {
            EXPECT_EQ(faulted.exitCode, 0) << fe::unescape(faulted.out);
            EXPECT_EQ(fe::unescape(faulted.out), fe::unescape(clean.out));
        } else {
            EXPECT_NE(faulted.exitCode, 0) << fe::unescape(faulted.out);
        }
        EXPECT_NE(fe::unescape(faulted.out).find(r.holds), std::string::npos) << fe::unescape(faulted.out);
    }
}

// Writes that name no drives rest on their own reads: a free drive's
// information (252:5) or an enclosure's record (253) failing, with a
// firmware status, busy, short or all 0xFF, refuses none of them.
TEST(RaidObjects, WritesThatNameNoDrivesAreNotRefusedByADrivesRead) {
    const char *const actions[] = {R"("status": 45)", R"("busy": true)", R"("short": 4)", R"("garbage": true)"};
    const struct {
        const char *command;
        const char *mbox; // the drive whose read fails
        const char *setup;
    } rows[] = {
        {"/c1/fall import", "1000", ""},
        {"/c1/fall del", "1000", ""},
        {"/c1/vall delete preservedcache", "1000", ""},
        {"/c1/e252/s0 show rebuild", "1000", ""},
        {"/c1 set config file=saved.cfg", "1000", "saved"},
        {"/c1 set config file=saved.cfg", "fd00", "saved"},
    };
    for (const auto &r : rows) {
        C1Root root;
        if (*r.setup) {
            // The configuration saved, then taken off the controller.
            root.start("/c1 get config file=saved.cfg");
            root.start("/c1/vall del force");
            root.start("/c1/e252/s4 delete hotsparedrive");
        }
        for (const char *action : actions) {
            SCOPED_TRACE(std::string(r.command) + ", device " + r.mbox + " " + action);
            const RunResult clean = root.run(r.command, "[]");
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            const std::vector<std::string> cleanWrites = root.writes();
            const RunResult faulted = root.run(r.command, fault(kDriveInfo, r.mbox, action));
            EXPECT_EQ(checkAnswers({{r.command, true, faulted}})[0], "") << faulted.out;
            EXPECT_EQ(faulted.exitCode, 0) << fe::unescape(faulted.out);
            EXPECT_EQ(root.writes(), cleanWrites) << fe::unescape(faulted.out);
        }
    }
}

// A save whose member's information comes back short or all 0xFF writes its
// file and says so: the save reads drive states only to stop during a
// rebuild, and a drive whose information cannot be read is passed over.
TEST(RaidObjects, ASavedConfigurationAnswersAsItsFile) {
    C1Root root;
    for (const char *action : {R"("short": 4)", R"("garbage": true)", R"("status": 45)"}) {
        SCOPED_TRACE(action);
        ::unlink(root.root().at("/work/saved.cfg").c_str());
        const RunResult r = root.run("/c1 get config file=saved.cfg", fault(kDriveInfo, "0a00", action));
        EXPECT_EQ(checkAnswers({{"get config", true, r}})[0], "") << r.out;
        EXPECT_EQ(r.exitCode, 0) << fe::unescape(r.out);
        EXPECT_EQ(statusMember(r.out, "Description"), "Config data is saved to the file");
        EXPECT_EQ(::access(root.root().at("/work/saved.cfg").c_str(), F_OK), 0);
    }
}

// add vd naming a drive whose information cannot be read says so, with the
// read's status, and sends nothing.
TEST(RaidObjects, AddVdNamesTheDriveItCouldNotRead) {
    C1Root root;
    for (const char *status : {"2", "12", "45"}) {
        SCOPED_TRACE(status);
        const RunResult r = root.run("/c1 add vd r1 drives=252:5,253:1",
                                     fault(kDriveInfo, "1000", "\"status\": " + std::string(status)));
        EXPECT_EQ(checkAnswers({{"add vd", true, r}})[0], "") << r.out;
        char want[80];
        std::snprintf(want, sizeof want, "Drive /c1/e252/s5 could not be read (status 0x%X)",
                      static_cast<unsigned>(std::stoul(status)));
        EXPECT_EQ(statusMember(r.out, "Description"), want) << fe::unescape(r.out);
        EXPECT_TRUE(root.writes().empty());
    }
}

} // namespace
} // namespace answers
