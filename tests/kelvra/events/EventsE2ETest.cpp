// "/cx show events" in its forms, "/cx delete events" and "/cx show
// eventloginfo" of the real program against the simulated firmware's event
// log: the start of each form, class and locale matching, batches of 128,
// the newest-first walk, files appended to, and the event text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "ShowGolden.h"
#include "ScopedEnv.h"

namespace {

using showtest::expectGolden;
using showtest::normalised;
using testsupport::TempRoot;

// Events 10 to 17: oldest 10, shutdown 11, boot 12, clear 13. Classes and
// argument types vary; 16 and 17 are consistency-check inconsistencies on
// the volumes with target ids 0 and 1.
const char *const kLog = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
             {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
  "vds": [{"targetId": 0, "name": "a", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 0, "blocks": 500000, "array": 0}]},
          {"targetId": 1, "name": "b", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 500000, "blocks": 500000, "array": 0}]}],
  "events": {"oldest": 10, "shutdown": 11, "boot": 12, "clear": 13, "records": [
    {"seq": 10, "time": 0, "code": 1, "class": 0, "locale": 32, "argType": 0, "description": "Firmware initialization started"},
    {"seq": 11, "time": 4278190380, "code": 2, "class": -1, "locale": 32, "argType": 14, "description": "Progress"},
    {"seq": 12, "time": 86400, "code": 112, "class": 1, "locale": 2, "argType": 15, "description": "State change on PD",
     "patch": [[32, 2, 10], [34, 1, 252], [35, 1, 1], [36, 4, 24], [40, 4, 2]]},
    {"seq": 13, "time": 90000, "code": 81, "class": 2, "locale": 1, "argType": 8, "description": "State change on VD",
     "patch": [[32, 2, 1], [36, 4, 3], [40, 4, 1]]},
    {"seq": 14, "time": 90061, "code": 96, "class": 3, "locale": 2, "argType": 1, "description": "Command timeout",
     "patch": [[32, 2, 11], [34, 1, 252], [35, 1, 0], [36, 1, 10], [37, 1, 18], [40, 4, 2882400018], [56, 2, 28784]]},
    {"seq": 15, "time": 90100, "code": 5, "class": 0, "locale": 32, "argType": 18, "description": "Text event",
     "patch": [[32, 4, 1819043144], [36, 1, 111]]},
    {"seq": 16, "time": 90200, "code": 63, "class": 0, "locale": 1, "argType": 9, "description": "CC inconsistency",
     "patch": [[32, 8, 4096], [40, 2, 0]]},
    {"seq": 17, "time": 90300, "code": 63, "class": 0, "locale": 1, "argType": 9, "description": "CC inconsistency",
     "patch": [[32, 8, 8192], [40, 2, 1]]}]}
 }
]})";

// `n` info events numbered from `first`, all of the controller locale.
std::string bigLog(int n, int first = 0) {
    // Oldest, shutdown, boot and clear all equal `first`, so the plain listing starts at the first
    // event. The descriptions count from 0 whatever `first` is; the sequence numbers do not.
    std::string records;
    for (int i = 0; i < n; ++i)
        records += std::string(i ? "," : "") + "{\"seq\": " + std::to_string(first + i) +
                   ", \"time\": " + std::to_string(1000 + i) + ", \"code\": 7, \"class\": 0, \"locale\": 32, " +
                   "\"description\": \"event " + std::to_string(i) + "\"}";
    return R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "events": {"oldest": )" +
           std::to_string(first) + ", \"shutdown\": " + std::to_string(first) + ", \"boot\": " + std::to_string(first) +
           ", \"clear\": " + std::to_string(first) + ", \"records\": [" + records + "]}}]}";
}

// Collects the sequence numbers in the order in which they are printed, so that comparing the
// result also checks the direction of a walk. "seqNum: 0x0000000d" gives 13.
std::vector<unsigned> seqNums(const std::string &out) {
    std::vector<unsigned> found;
    std::regex seq("seqNum: 0x([0-9a-f]{8})");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), seq); it != std::sregex_iterator(); ++it)
        found.push_back(static_cast<unsigned>(std::stoul((*it)[1].str(), nullptr, 16)));
    return found;
}

// Shared steps of the event tests: stage a firmware log in a new root, run commands on controller
// 0, read the journal. Several runs may follow one stage() and then work on the same log.
class Events : public testing::Test {
protected:
    // Event times are printed in local time, so the zone is fixed to keep the expected texts the
    // same on every machine. One test below changes it.
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    void stage(const std::string &scenario) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, scenario);
    }
    fe::Run run(std::vector<std::string> args) {
        args.insert(args.begin(), "/c0");
        return fe::kelvra(*root_, args);
    }
    std::string journal() { return testsupport::slurp(root_->path() + "/parvelsim/journal.log"); }
    // Counts the requests of all runs since the last stage(), because run() does not empty the
    // journal. A test that counts must stage anew before the run it means.
    size_t requests(const std::string &opcode) {
        std::string j = journal();
        size_t n = 0;
        for (size_t p = j.find("opcode=" + opcode); p != std::string::npos; p = j.find("opcode=" + opcode, p + 1))
            ++n;
        return n;
    }
    std::unique_ptr<TempRoot> root_;
};

// The arguments behind "/c0" and the sequence numbers that must be printed, in that order.
struct FormCase {
    std::vector<std::string> args;
    std::vector<unsigned> seqs;
};

// Where each form starts, what the filter keeps, the newest-first walk.
TEST_F(Events, FormsAndFilters) {
    // The plain form starts at the clear mark 13, the others at boot 12, shutdown 11 or the oldest
    // 10, the marked event included. Of the classes, 12 is a warning, 13 critical, 14 fatal, and
    // 10, 15, 16 and 17 are info. Event 11 has class -1 and so drops out of all the filtered
    // listings here. The latest form ignores the clear mark: asked for 50, it goes down to 10.
    // Asked for 0, it prints nothing and still succeeds.
    const FormCase cases[] = {
        {{"show", "events"}, {13, 14, 15, 16, 17}},
        {{"show", "events", "type=sincereboot"}, {12, 13, 14, 15, 16, 17}},
        {{"show", "events", "type=sinceshutdown"}, {11, 12, 13, 14, 15, 16, 17}},
        {{"show", "events", "type=includedeleted"}, {10, 11, 12, 13, 14, 15, 16, 17}},
        {{"show", "events", "type=includedeleted", "filter=warning"}, {12}},
        {{"show", "events", "type=includedeleted", "filter=warning,critical"}, {12, 13}},
        {{"show", "events", "type=includedeleted", "filter=info,fatal"}, {10, 14, 15, 16, 17}},
        {{"show", "events", "type=latest=3"}, {17, 16, 15}},
        {{"show", "events", "type=latest=0"}, {}},
        {{"show", "events", "type=latest=50"}, {17, 16, 15, 14, 13, 12, 11, 10}},
    };
    for (const FormCase &c : cases) {
        stage(kLog);
        fe::Run r = run(c.args);
        EXPECT_EQ(seqNums(r.r.out), c.seqs) << c.args.back() << "\n" << r.r.out;
        EXPECT_NE(r.r.out.find("Status = Success"), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0) << c.args.back();
    }
}

TEST_F(Events, EventTextGolden) {
    stage(kLog);
    fe::Run r = run({"show", "events", "type=includedeleted"});
    expectGolden("show-events.txt", normalised(r.r.out));
    std::string oem = kLog;
    // The first "pci" key belongs to the controller, so the OEM number becomes a field of that
    // controller.
    oem.insert(oem.find("\"pci\""), "\"oem\": 3, ");
    stage(oem);
    r = run({"show", "events", "type=sincereboot"});
    expectGolden("show-events-oem3.txt", normalised(r.r.out));
}

TEST_F(Events, BatchesOf128AndTheLatestWalk) {
    // 300 events need three requests: 128, 128 and 44.
    stage(bigLog(300));
    fe::Run r = run({"show", "events"});
    std::vector<unsigned> seqs = seqNums(r.r.out);
    ASSERT_EQ(seqs.size(), 300u);
    EXPECT_EQ(seqs.front(), 0u);
    EXPECT_EQ(seqs.back(), 299u);
    EXPECT_EQ(requests("0x01040300"), 3u);

    stage(bigLog(300));
    r = run({"show", "events", "type=latest=5"});
    EXPECT_EQ(seqNums(r.r.out), (std::vector<unsigned>{299, 298, 297, 296, 295}));

    // Oldest 0 and newest 299: batches from 172 and 44, then the cut batch
    // from 0 prints 43 down to 0.
    stage(bigLog(300));
    // More events are asked for than the log holds, so the walk has to end at the oldest one.
    r = run({"show", "events", "type=latest=400"});
    seqs = seqNums(r.r.out);
    ASSERT_EQ(seqs.size(), 300u);
    for (size_t k = 0; k < seqs.size(); ++k)
        EXPECT_EQ(seqs[k], 299u - k);

    // Oldest 5000 and newest 5300: batches from 5173 and 5045; the next
    // start, 4917, lies below the oldest and ends the walk.
    stage(bigLog(301, 5000));
    r = run({"show", "events", "type=latest=400"});
    seqs = seqNums(r.r.out);
    ASSERT_EQ(seqs.size(), 256u) << r.r.out;
    for (size_t k = 0; k < seqs.size(); ++k)
        EXPECT_EQ(seqs[k], 5300u - k);
    EXPECT_EQ(requests("0x01040300"), 2u);
    EXPECT_EQ(r.r.exitCode, 0);
}

// Calendar stamps count from 2000-01-01 in standard time: in summer the
// daylight shift is taken off again, except for the clock of a time
// argument; a boot-relative stamp is a plain count of seconds.
TEST_F(Events, StampsInAZoneWithSummerTime) {
    // The rule puts summer time between the first Sunday of April and the last Sunday of October,
    // so July lies inside it and January outside.
    zone.set(std::string("EST5EDT,M4.1.0,M10.5.0"));
    const unsigned july1 = 182u * 86400u; // 2000-07-01 00:00:00
    // The second stamp, 4278190380, is 0xFF00012C; its low part is the 300 seconds expected below.
    // The third event carries the July stamp as its argument at byte 32 and 5 elapsed seconds at
    // byte 36.
    stage(R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "events": {"oldest": 0, "shutdown": 0, "boot": 0, "clear": 0, "records": [
        {"seq": 0, "time": )" +
          std::to_string(july1) + R"(, "code": 1, "class": 0, "locale": 32, "argType": 0, "description": "summer"},
        {"seq": 1, "time": 4278190380, "code": 2, "class": 0, "locale": 32, "argType": 0, "description": "boot"},
        {"seq": 2, "time": 0, "code": 3, "class": 0, "locale": 32, "argType": 19, "description": "clock",
         "patch": [[32, 4, )" +
          std::to_string(july1) + R"(], [36, 4, 5]]}]}}]})");
    fe::Run r = run({"show", "events"});
    ASSERT_EQ(r.r.exitCode, 0) << r.r.out;
    const std::string &out = r.r.out;
    EXPECT_NE(out.find("seqNum: 0x00000000\nTime: Sat Jul  1 00:00:00 2000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("seqNum: 0x00000001\nSeconds since last reboot: 300\n"), std::string::npos) << out;
    EXPECT_NE(out.find("seqNum: 0x00000002\nTime: Sat Jan  1 00:00:00 2000\n"), std::string::npos) << out;
    // The same July stamp reads 01:00 here and 00:00 as the time of the first event, because the
    // argument keeps the hour of summer time.
    EXPECT_NE(out.find("Elapsed Time since power-on: 5\nTime: Sat Jul  1 01:00:00 2000\n"), std::string::npos) << out;
}

TEST_F(Events, CcInconsistencies) {
    stage(kLog);
    // The volume is matched by the target id at byte 40 of the record, 0 in event 16 and 1 in
    // event 17.
    fe::Run r = run({"show", "events", "type=ccincon", "vd=0"});
    EXPECT_EQ(seqNums(r.r.out), std::vector<unsigned>{16}) << r.r.out;
    EXPECT_NE(r.r.out.find("Adapter #0\n"), std::string::npos);
    r = run({"show", "events", "type=ccincon", "vd=0-1"});
    EXPECT_EQ(seqNums(r.r.out), (std::vector<unsigned>{16, 17})) << r.r.out;

    // With the code changed from 63 to 62 the events stay in the log but no longer count as
    // inconsistencies. That is an answer, not an error, hence the exit code 0.
    std::string clean = std::regex_replace(std::string(kLog), std::regex("\"code\": 63"), "\"code\": 62");
    stage(clean);
    r = run({"show", "events", "type=ccincon", "vd=0,1"});
    EXPECT_NE(r.r.out.find("There are no CC errors logged. \n"), std::string::npos) << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(Events, LogInfoAndDelete) {
    stage(kLog);
    fe::Run r = run({"show", "eventloginfo", "J"});
    expectGolden("eventloginfo.json", normalised(r.r.out));
    // No new stage() from here on: the later commands have to find the log as this one left it.
    r = run({"delete", "events", "J"});
    EXPECT_NE(fe::unescape(r.r.out).find("\"Method\" : \"DeleteEvents\""), std::string::npos) << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
    // The clear sequence number moved past the newest; nothing since the clear.
    r = run({"show", "eventloginfo", "J"});
    // 0x12 is 18, one above the newest event 17.
    EXPECT_NE(fe::unescape(r.r.out).find("\"Clear Sequence Number\" : \"0x00000012\""), std::string::npos) << r.r.out;
    r = run({"show", "events"});
    EXPECT_EQ(seqNums(r.r.out), std::vector<unsigned>{});
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(Events, FileIsAppendedNeverReplaced) {
    stage(kLog);
    const std::string file = root_->path() + "/events.txt";
    fe::Run r = run({"show", "events", "file=" + file});
    ASSERT_EQ(r.r.exitCode, 0) << r.r.out;
    // With a file given, no event is printed on the screen.
    EXPECT_EQ(seqNums(r.r.out), std::vector<unsigned>{});
    r = run({"show", "events", "type=latest=1", "file=" + file});
    std::string text = testsupport::slurp(file);
    // rfind() with position 0 tests whether the file begins with this text.
    EXPECT_EQ(text.rfind("\nAdapter: 0 - Number of Events : 5\n\n", 0), 0u) << text;
    // The first run wrote 13 to 17 and the second added its one event, 17, behind them.
    EXPECT_EQ(seqNums(text), (std::vector<unsigned>{13, 14, 15, 16, 17, 17}));

    // A link in place of the file is refused and the target left alone.
    const std::string target = root_->path() + "/target.txt";
    root_->writeFile("/target.txt", "keep\n");
    const std::string link = root_->path() + "/link.txt";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    r = run({"show", "events", "file=" + link});
    EXPECT_NE(r.r.out.find("handleSuboption failed"), std::string::npos) << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_EQ(testsupport::slurp(target), "keep\n");
}

// A list count beyond the buffer fails the listing instead of being read.
TEST_F(Events, PoisonedCountFailsCleanly) {
    std::string scenario = kLog;
    // 17040128 is 0x01040300, the request that reads a list of events. The last brace closes the
    // document, which makes the faults a neighbour of "controllers".
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 17040128, "overCount": true}])");
    stage(scenario);
    fe::Run r = run({"show", "events"});
    EXPECT_NE(r.r.out.find("handleSuboption failed"), std::string::npos) << r.r.out;
    EXPECT_EQ(seqNums(r.r.out), std::vector<unsigned>{});
    // In a build with a sanitizer, a read past the buffer would also end with a failing exit code,
    // so its report is looked for separately.
    EXPECT_EQ(r.r.err.find("Sanitizer"), std::string::npos) << r.r.err;
    EXPECT_NE(r.r.exitCode, 0);
}

} // namespace
