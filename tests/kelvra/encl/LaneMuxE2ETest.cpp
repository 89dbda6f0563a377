// The lane and connector-mode commands of the real program against the
// simulated controller's lane record and multiplexer list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CliText.h"
#include "E2EHelpers.h"

namespace {

using clitext::body;
using clitext::words;
using testsupport::TempRoot;

// Binds the golden directory for this suite, so a test passes only a file name and the text to
// compare. The qualified call reaches the shared helper; an unqualified one would resolve to this
// wrapper and recurse.
void expectGolden(const std::string &name, const std::string &actual) {
    clitext::expectGolden(KELVRA_ENCL_GOLDEN_DIR, name, actual);
}

// Bits for the ops5 word given to scenario(). With neither bit the lane command is refused; with
// kPcie alone the lane rows appear without the MaxSpeed and ClockMode columns.
const unsigned long kPcie = 1ul << 4, kCurSpeedClk = 1ul << 25;

// Four lanes: an NVMe drive at 8 GT/s limited to 16, a disabled lane, a
// switch lane without link number and a lane with nothing reported.
const char *const kLanes = R"([
  {"wwid": "0x5A1B2C3D00000300", "connector": 2, "link": 3, "supported": 15, "speedControl": 8, "speed": 4,
   "deviceType": 3, "clock": 2},
  {"wwid": "0x5A1B2C3D00000301", "connector": 2, "link": 3, "supported": 6, "speedControl": 2, "speed": 2,
   "disabled": true},
  {"wwid": "0x5A1B2C3D00000302", "connector": 3, "linkValid": false, "supported": 1, "speedControl": 1, "speed": 0,
   "deviceType": 1},
  {"connector": 255, "linkValid": false}])";

// Builds the scenario JSON for one controller. The muxes and faults strings are pasted in
// unchanged, so each must already be valid JSON. ops5 is streamed in decimal: both capability bits
// together give 33554448.
std::string scenario(unsigned long ops5, const std::string &muxes = "[1, 3]", const std::string &faults = "[]") {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[2120, 4, )" << ops5
      << "]]}, \"lanes\": " << kLanes << ", \"muxes\": " << muxes << "}], \"faults\": " << faults << "}";
    return s.str();
}

class LanesAndMuxes : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, scenario(kPcie | kCurSpeedClk)); }
    // Replaces the scenario staged by SetUp and drops the saved state, so changes made by earlier
    // commands do not carry into the new one. The unlink result is ignored because the state file
    // need not exist yet. Call it before run().
    void use(const std::string &s) {
        root.writeFile("/parvelsim/scenario.json", s);
        ::unlink((root.path() + "/parvelsim/state.json").c_str());
    }
    // Empties the journal first, so requests() afterwards reports this command alone. The state
    // file is left in place, which lets a later run see what an earlier one set.
    fe::Run run(const std::string &command) {
        root.writeFile("/parvelsim/journal.log", "");
        return fe::kelvra(root, words(command));
    }
    // Returns the hex value of one field from each journal line with the given opcode, in journal
    // order. Lines where the field is missing or has no lowercase hex digits are skipped, so an
    // empty result means no such value was logged. The opcode must be spelled exactly as in the
    // journal, including letter case.
    std::vector<std::string> requests(const std::string &opcode, const std::string &field) {
        std::vector<std::string> out;
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        // Kept as a named object because the regex iterator holds a pointer to it; the same goes
        // for the text in j. Excluding newlines keeps a match inside one request.
        std::regex line("opcode=" + opcode + "\t[^\n]*" + field + "=([0-9a-f]+)");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str());
        return out;
    }
    TempRoot root;
};

TEST_F(LanesAndMuxes, LaneRows) {
    fe::Run r = run("/c0/lnall show");
    expectGolden("lnall-show.txt", body(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
}

// Without the current-speed capability the configured speed is shown and
// the two optional columns are left out.
TEST_F(LanesAndMuxes, LaneRowsWithoutCurrentSpeed) {
    use(scenario(kPcie));
    fe::Run r = run("/c0/ln0,9 show J");
    std::string b = fe::unescape(r.r.out);
    // Lane 0 has speedControl 8 and speed 4. Code 8 stands for 16 GT/s, so this text proves the
    // value came from speedControl.
    EXPECT_NE(b.find("\"CurrSpeed\" : \"16GT/s\""), std::string::npos) << b;
    EXPECT_EQ(b.find("MaxSpeed"), std::string::npos) << b;
    EXPECT_EQ(b.find("ClockMode"), std::string::npos) << b;
    // Lane 9 lies past the four-entry record. It gets its own error beside the good row of lane 0,
    // and that one failure is enough to make the exit code nonzero.
    EXPECT_NE(b.find("\"ErrMsg\" : \"Either LaneNo is Invalid or Exceeded Max lanes per controller\""),
              std::string::npos)
        << b;
    EXPECT_NE(r.r.exitCode, 0);
}

TEST_F(LanesAndMuxes, LaneSpeedValues) {
    struct Case {
        const char *typed;
        const char *mbox;
        const char *shown;
    };
    // A null mbox marks a value that must be refused. 5 and 5.00 count as the same number, while
    // 2.55 is refused and not rounded to 2.5.
    const Case cases[] = {{"2.5", "0101", "2.5GT/s"}, {"5", "0102", "5.0GT/s"},   {"5.00", "0102", "5.0GT/s"},
                          {"8", "0104", "8.0GT/s"},   {"16", "0108", "16.0GT/s"}, {"2.55", nullptr, nullptr},
                          {"5.5", nullptr, nullptr},  {"4", nullptr, nullptr},    {"32", nullptr, nullptr}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        fe::Run r = run(std::string("/c0/ln1 set lanespeed=") + k.typed);
        std::string b = body(r.r.out);
        std::vector<std::string> sent = requests("0x0C040000", "mbox");
        if (!k.mbox) {
            EXPECT_NE(b.find("Description = LaneSpeed can have only values(2.5,5,8 and 16)\n"), std::string::npos) << b;
            // The refusal has to happen before any lane-speed request reaches the controller.
            EXPECT_EQ(sent, std::vector<std::string>{});
            EXPECT_NE(r.r.exitCode, 0);
            continue;
        }
        // ASSERT stops the test here if the request is missing, since the next line reads sent[0].
        ASSERT_EQ(sent.size(), 1u);
        // The first two mailbox bytes in hex: 01 in every case, with lane 1 typed each time, then
        // one bit for the speed. For 8 GT/s that is 01 04.
        EXPECT_EQ(sent[0].substr(0, 4), k.mbox);
        EXPECT_NE(b.find(std::string("      1 ") + k.shown), std::string::npos) << b;
        EXPECT_NE(b.find("Description = System reboot required\n"), std::string::npos) << b;
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

// A reboot-required answer counts as success; a lane past the record and
// lane 24 get failure rows; the next process reads the new limit.
TEST_F(LanesAndMuxes, LaneSpeedRowsAndReadBack) {
    // Opcode 201588736 is 0x0C040000, the lane-speed request. With times 1 only the first one, for
    // lane 0, gets status 116; lane 2 then succeeds normally and shows a dash.
    use(scenario(kPcie | kCurSpeedClk, "[1, 3]", R"([{"opcode": 201588736, "status": 116, "times": 1}])"));
    fe::Run r = run("/c0/ln0,2,24 set lanespeed=2.5 J");
    std::string b = fe::unescape(r.r.out);
    EXPECT_NE(
        b.find("\"Lane No\" : 0,\n\t\t\t\t\"LaneSpeed\" : \"2.5GT/s\",\n\t\t\t\t\"Description\" : \"Status ok and "
               "reboot is required to take effect\""),
        std::string::npos)
        << b;
    EXPECT_NE(b.find("\"Lane No\" : 2,\n\t\t\t\t\"LaneSpeed\" : \"2.5GT/s\",\n\t\t\t\t\"Description\" : \"-\""),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("\"Lane No\" : \"all\""), std::string::npos) << b;
    EXPECT_NE(r.r.exitCode, 0);
    fe::Run show = run("/c0/ln2 show J");
    EXPECT_NE(fe::unescape(show.r.out).find("\"MaxSpeed\" : \"2.5GT/s\""), std::string::npos) << show.r.out;
}

TEST_F(LanesAndMuxes, ControllerWithoutLanes) {
    // The lane record still holds four entries here, so the refusal follows from the cleared
    // capability bits and not from an empty list.
    use(scenario(0));
    fe::Run r = run("/c0/lnall show");
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Controller does not support Lane Configuration\n"),
              std::string::npos)
        << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
}

TEST_F(LanesAndMuxes, ConnectorModes) {
    fe::Run all = run("/c0/mall show");
    // The default list [1, 3] reads as Internal for connector 0 and Auto for connector 1. The
    // Value column is as wide as its longest entry, which is why Auto is padded further here than
    // in the single-connector table below.
    EXPECT_NE(body(all.r.out).find("Mux Info :\n========\n\n------------------------------------\n"
                                   "Ctrl Status   Modecount_No Value    \n------------------------------------\n"
                                   "   0 Success             0 Internal \n   0 Success             1 Auto     \n"),
              std::string::npos)
        << all.r.out;
    fe::Run set = run("/c0/m0 set mode=auto");
    EXPECT_NE(body(set.r.out).find("   0 Success  MUX Mode Set Successfully. \n"), std::string::npos) << set.r.out;
    // Checked before the next run(), which empties the journal. After the leading 02 come 03 03:
    // connector 0 goes from 1 to 3, and connector 1 keeps its 3 in the same request.
    EXPECT_EQ(requests("0x07020200", "data"), std::vector<std::string>{"0203030000"});
    fe::Run one = run("/c0/m0 show");
    EXPECT_NE(body(one.r.out).find("Connector Mode Info :\n"), std::string::npos) << one.r.out;
    EXPECT_NE(body(one.r.out).find("   0 Success             0 Auto  \n"), std::string::npos) << one.r.out;
}

TEST_F(LanesAndMuxes, ConnectorModeRefusals) {
    struct Case {
        const char *name;
        const char *muxes;
        const char *command;
        const char *answer;
    };
    // The connector limit does not depend on the list length: m2 is refused although four entries
    // exist. A 0 entry is a connector without a multiplexer. The single and the all form of the
    // set command differ by a full stop after Failed, so the answers are not interchangeable.
    const Case cases[] = {
        {"no multiplexer", "[]", "/c0/m0 show", "Description = Connector Mode Not Found on the Controller.\n"},
        {"connector above 1", "[1, 1, 1, 1]", "/c0/m2 show", "Description = Invalid  Connector Mode Number.\n"},
        {"second connector missing", "[2]", "/c0/mall show",
         "   0 Failed            1 Show MUXCount Operation Failed.   255 \n"},
        {"connector without multiplexer", "[1, 0]", "/c0/m1 set mode=auto",
         "   0 Failed Set Connector Mode Failed.   255 \n"},
        {"all, second connector without multiplexer", "[1, 0]", "/c0/mall set mode=auto",
         "   0 Failed Set Connector Mode Failed   255 \n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        use(scenario(kPcie, k.muxes));
        fe::Run r = run(k.command);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        EXPECT_NE(body(r.r.out).find("Status = Failure\n"), std::string::npos) << r.r.out;
        EXPECT_NE(r.r.exitCode, 0);
        // No refused command may send the mode request. This includes the all form with [1, 0],
        // where connector 0 alone could have been set.
        EXPECT_EQ(requests("0x07020200", "data"), std::vector<std::string>{});
    }
}

// The lane-speed and connector-mode commands rebuild the controller snapshot
// the front end has just built; the rebuild asks the controller nothing again.
TEST_F(LanesAndMuxes, SnapshotRebuildAsksNothingTwice) {
    // These commands share one scenario and its state, but run() clears the journal each time, so
    // the counts below are per command.
    for (const char *command : {"/c0/ln0 set lanespeed=8", "/c0/m0 set mode=auto", "/c0/mall show"}) {
        SCOPED_TRACE(command);
        fe::Run r = run(command);
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        // Controller information and configuration once; each drive list as
        // its count probe and the list.
        const std::pair<const char *, size_t> reads[] = {
            {"0x01010000", 1}, {"0x04010000", 1}, {"0x02010000", 2}, {"0x02010100", 2}};
        // The counts are exact: a repeated read fails the test, and so does a skipped one.
        for (const auto &read : reads)
            EXPECT_EQ(requests(read.first, "mbox").size(), read.second) << read.first;
    }
}

} // namespace
