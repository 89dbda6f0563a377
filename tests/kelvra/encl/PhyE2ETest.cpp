// The PHY command of the real program against the simulated controller's
// PHY connections and SAS PHY pages: rows, refusals, and the link-speed and
// PHY-state requests it sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliText.h"
#include "E2EHelpers.h"

namespace {

using clitext::body;
using clitext::words;
using testsupport::TempRoot;

void expectGolden(const std::string &name, const std::string &actual) {
    clitext::expectGolden(KELVRA_ENCL_GOLDEN_DIR, name, actual);
}

// The two bits go into different words: kCurSpeed belongs in the first argument of scenario() and
// kPhyState in the second. Both are plain unsigned longs, so swapped arguments would still
// compile.
const unsigned long kCurSpeed = 1ul << 24, kPhyState = 1ul << 25;

// Eight PHYs: an end device at 12 Gb/s, a SATA drive, an expander port of
// two PHYs, a PHY without connector, and three unattached ones.
const char *const kPhys = R"([
  {"sasAddr": "0x5A1B2C3D00000100", "connector": 0, "port": 0, "deviceType": 1, "linkSpeed": 8, "speed": 8,
   "errors": [1, 2, 3, 4]},
  {"sasAddr": "0x5A1B2C3D00000101", "connector": 0, "port": 1, "sata": true, "linkSpeed": 4, "speed": 4,
   "errors": [0, 0, 7, 0]},
  {"sasAddr": "0x5A1B2C3D000001FF", "connector": 1, "port": 2, "deviceType": 2, "linkSpeed": 0, "speed": 8},
  {"sasAddr": "0x5A1B2C3D000001FF", "connector": 1, "port": 2, "deviceType": 2, "linkSpeed": 0, "speed": 8},
  {"sasAddr": 0, "connector": 255, "port": 4, "portValid": false, "disabled": true},
  {"sasAddr": 0, "connector": 1, "port": 5, "speed": 255},
  {"sasAddr": 0, "connector": 1, "port": 6, "linkSpeed": 3},
  {"sasAddr": 0, "connector": 1, "port": 7}])";

// Each argument ends up as the last number of one patch entry: ops5 in 2120, ops6 in 2124, iface
// in 104. The PHY list stays the same, so tests vary only what the controller reports about
// itself.
std::string scenario(unsigned long ops5, unsigned long ops6, unsigned iface) {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[2120, 4, )" << ops5
      << "], [2124, 4, " << ops6 << "], [104, 1, " << iface << "]]}, \"phys\": " << kPhys
      << R"(, "connectors": [{"name": "C0.0"}, {"name": "C0.1"}]}]})";
    return s.str();
}

// Each test gets its own root, staged with both capability bits set. The simulator's state file
// survives from one run() to the next, which lets a test check in a second process what the first
// one set; use() is what discards it.
class Phys : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, scenario(kCurSpeed, kPhyState, 0x20)); }
    // Deleting the state file matters as much as writing the scenario, since settings made by
    // earlier commands would otherwise carry over. The result of unlink is ignored, so it does not
    // matter if no command has written that file yet.
    void use(const std::string &s) {
        root.writeFile("/parvelsim/scenario.json", s);
        ::unlink((root.path() + "/parvelsim/state.json").c_str());
    }
    // The journal is emptied before the command starts, so mailboxes() reports the latest run only
    // and must be called before the next one.
    fe::Run run(const std::string &command) {
        root.writeFile("/parvelsim/journal.log", "");
        return fe::kelvra(root, words(command));
    }
    // Mailboxes of the journal's requests of one opcode.
    std::vector<std::string> mailboxes(const std::string &opcode) {
        std::vector<std::string> out;
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        // The 24 hex digits are 12 mailbox bytes, of which the first two are kept: the PHY number
        // and the value sent. For example, "0204" is PHY 2 with speed code 4. The iterators refer
        // to both the text and the regex, so both are named locals that outlive the loop.
        std::regex line("opcode=" + opcode + "\tmbox=([0-9a-f]{24})");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str().substr(0, 4));
        return out;
    }
    TempRoot root;
};

TEST_F(Phys, ShowAllRowsAndCounters) {
    fe::Run r = run("/c0/pall show all");
    expectGolden("pall-show-all.txt", body(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");
    // Page 1 of every PHY but the one without connector.
    std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    size_t pages = 0;
    for (size_t p = j.find("opcode=0x07040000"); p != std::string::npos; p = j.find("opcode=0x07040000", p + 1))
        ++pages;
    // PHY 4 has connector 255 and is left out, so 8 - 1 = 7 requests.
    EXPECT_EQ(pages, 7u);
}

TEST_F(Phys, WithoutCurrentSpeedTheLimitIsShown) {
    use(scenario(0, kPhyState, 0x20));
    fe::Run r = run("/c0/p0,5 show J");
    std::string b = fe::unescape(r.r.out);
    EXPECT_NE(b.find("\"Link_Speed\" : \"12.0Gb/s \""), std::string::npos) << b;
    EXPECT_EQ(b.find("MaxSpeed"), std::string::npos) << b;
    EXPECT_EQ(r.r.exitCode, 0);
}

// The valid numbers are 0 to 7. PHY 9 gets a failure row and turns the exit code into 255, yet PHY
// 3 of the same list is still shown.
TEST_F(Phys, InvalidPhyNumbers) {
    fe::Run r = run("/c0/p3,9 show");
    std::string b = body(r.r.out);
    EXPECT_NE(b.find("   0 Failed     9 Either PhyNo is Invalid or Exceeded Max Phys per controller"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("    3 0x5A1B2C3D000001FF"), std::string::npos) << b;
    EXPECT_EQ(r.r.exitCode, 255);
}

// Typed speeds: the code each one sends, or the refusal that sends nothing.
TEST_F(Phys, LinkSpeedValues) {
    struct Case {
        std::string typed;
        unsigned iface;
        // Exactly one of mbox and refusal is set in each case. The loop branches on refusal and
        // builds a string from mbox when refusal is null, so a case with neither would construct a
        // string from a null pointer.
        const char *mbox;
        const char *refusal;
    };
    // Speeds are compared as numbers but not rounded: "1.50" is taken as 1.5, while "1.55" is
    // refused. The iface byte decides the upper speeds: 12 passes with 0x20 and fails with 0x00,
    // and 22.5 passes with 0xA0 but fails with 0x20 alone.
    const Case cases[] = {
        {"6", 0x20, "0204", nullptr},
        {"1.50", 0x20, "0201", nullptr},
        {"0", 0x20, "0200", nullptr},
        {"12", 0x20, "0208", nullptr},
        {"22.5", 0xA0, "0210", nullptr},
        {"3", 0x00, "0202", nullptr},
        {"1.55", 0x20, nullptr, "Phy-Link-Speed can have only 6 values(0,1.5,3,6,12 and 22.5)"},
        {"7", 0x20, nullptr, "Phy-Link-Speed can have only 6 values(0,1.5,3,6,12 and 22.5)"},
        {"0.5", 0x20, nullptr, "Phy-Link-Speed can have only 6 values(0,1.5,3,6,12 and 22.5)"},
        {"12", 0x00, nullptr, "Requested Phy-Link-Speed is not supported on this controller"},
        {"22.5", 0x20, nullptr, "Requested Phy-Link-Speed is not supported on this controller"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        // Staging again for each case also drops the speed that the previous case stored for PHY
        // 2.
        use(scenario(kCurSpeed, kPhyState, k.iface));
        fe::Run r = run("/c0/p2 set linkspeed=" + k.typed);
        std::string b = body(r.r.out);
        if (k.refusal) {
            EXPECT_NE(b.find(std::string("Status = Failure\nDescription = ") + k.refusal + "\n"), std::string::npos)
                << b;
            EXPECT_EQ(mailboxes("0x07050000"), std::vector<std::string>{});
            EXPECT_NE(r.r.exitCode, 0);
        } else {
            EXPECT_NE(b.find("Status = Success\nDescription = System reboot required\n"), std::string::npos) << b;
            EXPECT_EQ(mailboxes("0x07050000"), std::vector<std::string>{k.mbox});
            EXPECT_EQ(r.r.exitCode, 0);
        }
    }
}

// The new limit is what the next process reads back.
TEST_F(Phys, LinkSpeedIsReadBack) {
    // PHY 1 starts with linkSpeed 4, so the 3.0Gb/s found by the second command can only come from
    // the state this one saved.
    fe::Run set = run("/c0/p1,6 set linkspeed=3");
    EXPECT_NE(body(set.r.out).find("     1 3.0Gb/s   Set successfully \n     6 3.0Gb/s   Set successfully \n"),
              std::string::npos)
        << set.r.out;
    EXPECT_EQ(mailboxes("0x07050000"), (std::vector<std::string>{"0102", "0602"}));
    fe::Run show = run("/c0/p1 show J");
    EXPECT_NE(fe::unescape(show.r.out).find("\"MaxSpeed\" : \"3.0Gb/s \""), std::string::npos) << show.r.out;
}

TEST_F(Phys, PhyStates) {
    fe::Run off = run("/c0/pall set state=off");
    EXPECT_NE(body(off.r.out).find("Description = Set Phy state\n"), std::string::npos) << off.r.out;
    EXPECT_NE(body(off.r.out).find("Pall   OFF   Set successfully"), std::string::npos) << off.r.out;
    // Addressing all PHYs takes a single request with ff as the PHY number, not eight requests;
    // the second byte is 00 for off and 01 for on.
    EXPECT_EQ(mailboxes("0x07060000"), std::vector<std::string>{"ff00"});
    fe::Run on = run("/c0/p2,3 set state=On");
    EXPECT_EQ(mailboxes("0x07060000"), (std::vector<std::string>{"0201", "0301"}));
    EXPECT_EQ(on.r.exitCode, 0);
    // The other PHYs stay off in the next process.
    fe::Run show = run("/c0/p1,2 show");
    std::string b = body(show.r.out);
    EXPECT_NE(b.find("    1 0x5A1B2C3D00000101"), std::string::npos) << b;
    // The dot does not match a newline, so each match stays within one row and pairs its PHY
    // number with the Y or N at the row's end.
    std::regex enabled("    ([12]) 0x5A1B2C3D[0-9A-F]+ .* ([YN]) +\n");
    std::vector<std::string> flags;
    for (auto it = std::sregex_iterator(b.begin(), b.end(), enabled); it != std::sregex_iterator(); ++it)
        flags.push_back((*it)[1].str() + (*it)[2].str());
    // PHY 1 is still off from the pall command, and PHY 2 was turned on again by the second one.
    EXPECT_EQ(flags, (std::vector<std::string>{"1N", "2Y"})) << b;

    use(scenario(kCurSpeed, 0, 0x20));
    fe::Run refused = run("/c0/p2 set state=on");
    EXPECT_NE(body(refused.r.out).find("Description = Controller does not support Phy state change\n"),
              std::string::npos)
        << refused.r.out;
    EXPECT_EQ(mailboxes("0x07060000"), std::vector<std::string>{});
}

TEST_F(Phys, OtherFamiliesFormsAreRefused) {
    fe::Run r = run("/c0/p0 show phyerrorcounters");
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Un-supported command\n"), std::string::npos)
        << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
}

TEST_F(Phys, UnreadablePhyConnections) {
    std::string s = scenario(kCurSpeed, kPhyState, 0x20);
    // The last closing brace is that of the root object, so "faults" becomes a sibling of
    // "controllers". JSON has no hexadecimal numbers, hence the decimal opcode, which equals
    // 0x07010000.
    s.insert(s.rfind('}'), R"(, "faults": [{"opcode": 117506048, "status": 3}])");
    use(s);
    fe::Run r = run("/c0/p0 show");
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Failed to get phy information !!\n"),
              std::string::npos)
        << r.r.out;
    // The exit code is the status 3 injected by the fault, not the 255 of a command with failed
    // rows.
    EXPECT_EQ(r.r.exitCode, 3);
}

} // namespace
