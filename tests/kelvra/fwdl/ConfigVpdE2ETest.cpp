// Configuration save and restore and the VPD read of the real program against
// the simulated firmware, each step a separate process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../vdcmds/VdScenarios.h"
#include "../encl/CliText.h"
#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

std::string body(const std::string &out) { return clitext::body(out, "Status = "); }
using clitext::words;

// The VD rows of "/c0/vall show" without the consistency column, which a
// new virtual drive starts afresh.
std::string vdRows(const std::string &out) {
    std::string b = body(out);
    std::string rows;
    std::regex row("([0-9]+/[0-9]+ +RAID[0-9]+ +[A-Za-z]+ +[A-Z]+) +(Yes|No) +([^\n]*)\n");
    for (auto it = std::sregex_iterator(b.begin(), b.end(), row); it != std::sregex_iterator(); ++it)
        rows += (*it)[1].str() + " " + (*it)[3].str() + "\n";
    return rows;
}

class ConfigAndVpd : public testing::Test {
protected:
    fe::Run run(const std::string &command) { return fe::kelvra(root, words(command)); }
    std::string journal() { return testsupport::slurp(root.path() + "/parvelsim/journal.log"); }
    TempRoot root;
};

// The scenario without its spare, so that deleting the virtual drives leaves
// every drive free for the restore.
std::string sparelessScenario() {
    std::string s = vdtest::scenario();
    s = std::regex_replace(s, std::regex(R"(,\s*"spares": \[\{"deviceId": 14, "type": 4\}\])"), "");
    s = std::regex_replace(s, std::regex(R"("state": "HotSpare", "size": 2000000, "globalSpare": true)"),
                           R"("state": "UGood", "size": 2000000)");
    return s;
}

TEST_F(ConfigAndVpd, SavedConfigurationIsRestored) {
    fe::stageRaidLibrary(root, sparelessScenario());
    const std::string before = vdRows(run("/c0/vall show").r.out);
    ASSERT_NE(before.find("stripe"), std::string::npos) << before;
    const std::string file = root.path() + "/work/ctrl.cfg";
    fe::Run save = run("/c0 get config file=" + file);
    EXPECT_NE(body(save.r.out).find("Status = Success\nDescription = Config data is saved to the file\n"),
              std::string::npos)
        << save.r.out;
    EXPECT_EQ(save.r.exitCode, 0);
    fe::Run del = run("/c0/vall del force");
    ASSERT_EQ(del.r.exitCode, 0) << del.r.out;
    EXPECT_EQ(vdRows(run("/c0/vall show").r.out), "");
    root.writeFile("/parvelsim/journal.log", "");
    fe::Run restore = run("/c0 set config file=" + file);
    EXPECT_NE(body(restore.r.out).find("Status = Success\nDescription = Config data is restored to the adapter\n"),
              std::string::npos)
        << restore.r.out;
    EXPECT_NE(journal().find("opcode=0x04020000"), std::string::npos);
    EXPECT_EQ(vdRows(run("/c0/vall show").r.out), before);
}

// The save never writes through a link: one planted at the old scratch name
// is left alone, one at the file's own name is refused.
TEST_F(ConfigAndVpd, SaveFollowsNoLink) {
    fe::stageRaidLibrary(root, sparelessScenario());
    root.writeFile("/work/victim", "untouched");
    const std::string file = root.path() + "/work/ctrl.cfg";
    ASSERT_EQ(::symlink((root.path() + "/work/victim").c_str(), (file + ".tmp").c_str()), 0);
    ASSERT_EQ(run("/c0 get config file=" + file).r.exitCode, 0);
    EXPECT_EQ(testsupport::slurp(root.path() + "/work/victim"), "untouched");
    EXPECT_GT(testsupport::slurp(file).size(), 64u);
    const std::string linked = root.path() + "/work/linked.cfg";
    ASSERT_EQ(::symlink((root.path() + "/work/victim").c_str(), linked.c_str()), 0);
    EXPECT_NE(run("/c0 get config file=" + linked).r.exitCode, 0);
    EXPECT_EQ(testsupport::slurp(root.path() + "/work/victim"), "untouched");
}

TEST_F(ConfigAndVpd, SaveRefusedWhileADriveRebuilds) {
    std::string s = vdtest::scenario();
    s = std::regex_replace(s, std::regex(R"("slot": 1, "state": "Online")"), R"("slot": 1, "state": "Rebuild")");
    fe::stageRaidLibrary(root, s);
    const std::string file = root.path() + "/work/ctrl.cfg";
    fe::Run save = run("/c0 get config file=" + file);
    EXPECT_NE(body(save.r.out).find("Status = Failure\nDescription = Rebuild is going on. Please save config later\n"),
              std::string::npos)
        << save.r.out;
    EXPECT_NE(save.r.exitCode, 0);
    EXPECT_NE(::access(file.c_str(), F_OK), 0);
}

// A damaged backup file is refused before anything is sent.
TEST_F(ConfigAndVpd, DamagedBackupFileIsRefused) {
    fe::stageRaidLibrary(root, sparelessScenario());
    const std::string file = root.path() + "/work/ctrl.cfg";
    ASSERT_EQ(run("/c0 get config file=" + file).r.exitCode, 0);
    std::string bytes = testsupport::slurp(file);
    std::string flipped = bytes;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
    for (const std::string &damaged : {bytes.substr(0, bytes.size() / 2), flipped}) {
        root.writeFile("/work/bad.cfg", damaged);
        root.writeFile("/parvelsim/journal.log", "");
        fe::Run r = run("/c0 set config file=" + root.path() + "/work/bad.cfg");
        EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Adapter configuration Failed.\n"),
                  std::string::npos)
            << r.r.out;
        EXPECT_EQ(journal().find("opcode=0x04020000"), std::string::npos);
        EXPECT_NE(r.r.exitCode, 0);
    }
}

// `scenario` with the firmware failing every request of `opcode` with `status`.
std::string withFault(std::string scenario, unsigned opcode, unsigned status) {
    scenario.insert(scenario.rfind('}'), ", \"faults\": [{\"opcode\": " + std::to_string(opcode) +
                                             ", \"status\": " + std::to_string(status) + "}]");
    return scenario;
}

// The back end's refusals: a save that cannot read the controller
// properties leaves the old file; a restore shows the firmware's text of a refused configuration
// write, with the command's own status, and goes ahead while a drive
// rebuilds.
TEST_F(ConfigAndVpd, BackEndRefusals) {
    fe::stageRaidLibrary(root, sparelessScenario());
    const std::string file = root.path() + "/work/ctrl.cfg";
    ASSERT_EQ(run("/c0 get config file=" + file).r.exitCode, 0);
    const std::string saved = testsupport::slurp(file);

    root.writeFile("/parvelsim/scenario.json", withFault(sparelessScenario(), 0x01020100, 3));
    fe::Run save = run("/c0 get config file=" + file);
    EXPECT_NE(body(save.r.out).find("Status = Failure\nDescription = Failed to get config data\n"), std::string::npos)
        << save.r.out;
    EXPECT_NE(save.r.exitCode, 0);
    EXPECT_TRUE(testsupport::slurp(file) == saved);

    std::string rebuilding = std::regex_replace(sparelessScenario(), std::regex(R"("slot": 1, "state": "Online")"),
                                                R"("slot": 1, "state": "Rebuild")");
    root.writeFile("/parvelsim/scenario.json", withFault(rebuilding, 0x04020000, 3));
    ::unlink((root.path() + "/parvelsim/state.json").c_str());
    fe::Run restore = run("/c0 set config file=" + file);
    EXPECT_NE(body(restore.r.out).find("Status = Failure\nDescription = invalid arguments \n"), std::string::npos)
        << restore.r.out;
    EXPECT_EQ(restore.r.exitCode, 255);
}

// A listed drive whose information read answers that there is no such
// device is missing, and one whose information cannot be read is left out
// of the drive lists: it is passed over and the save of the controller's
// record goes ahead.
TEST_F(ConfigAndVpd, SavePassesOverADriveThatIsNotThere) {
    const std::string file = root.path() + "/work/ctrl.cfg";
    for (unsigned status : {12u, 3u, 45u}) {
        SCOPED_TRACE(status);
        std::string s = sparelessScenario();
        // The first drive information read: the first drive of no array.
        s.insert(s.rfind('}'), ", \"faults\": [{\"opcode\": " + std::to_string(0x02020000) +
                                   ", \"status\": " + std::to_string(status) + ", \"times\": 1}]");
        fe::stageRaidLibrary(root, s);
        ::unlink(file.c_str());
        root.writeFile("/parvelsim/journal.log", "");
        fe::Run save = run("/c0 get config file=" + file);
        EXPECT_NE(journal().find("opcode=0x02020000\tmbox=0e"), std::string::npos) << journal();
        EXPECT_NE(body(save.r.out).find("Status = Success\nDescription = Config data is saved to the file\n"),
                  std::string::npos)
            << save.r.out;
        EXPECT_EQ(save.r.exitCode, 0);
        EXPECT_GT(testsupport::slurp(file).size(), 64u);
        ::unlink((root.path() + "/opt/kelvra/lib64/libparvel.so").c_str());
    }
}

// A region-0 record in the fixed layout, with the keyword of field `bad`
// replaced when it is 0 to 7, and the checksum `sum`.
std::string vpdRecord(int bad = -1, char sum = '\x5A') {
    std::string r;
    auto add16 = [&](size_t n) {
        r += static_cast<char>(n & 0xFF);
        r += static_cast<char>(n >> 8);
    };
    const std::string name = "SimRAID 4100-8q";
    r += '\x82';
    add16(name.size());
    r += name;
    std::string fields;
    for (int k = 0; k < 8; ++k) {
        const std::string value = "value" + std::to_string(k);
        fields += 'V';
        fields += static_cast<char>('0' + (k == bad ? k + 1 : k));
        fields += static_cast<char>(value.size());
        fields += value;
    }
    fields += "RV";
    fields += '\x01';
    fields += sum;
    r += '\x90';
    add16(fields.size());
    r += fields;
    r += '\x79';
    r.resize(256, '\0');
    return r;
}

std::string hex(const std::string &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string vpdScenario(const std::string &region0, const std::string &region1, bool mpb) {
    return R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[2120, 4, )" +
           std::to_string(mpb ? 32 : 0) + R"(]]}, "vpd": {"region0": ")" + hex(region0) + R"(", "region1": ")" +
           hex(region1) + R"("}}]})";
}

// The cache-pool list that cannot be read leaves the file without one: the
// save answers Success.
TEST_F(ConfigAndVpd, SaveWithoutACachePoolListThatCannotBeRead) {
    const std::string file = root.path() + "/work/ctrl.cfg";
    std::string s = sparelessScenario();
    s.insert(s.rfind('}'), ", \"faults\": [{\"opcode\": " + std::to_string(0x03100200) + ", \"status\": 45}]");
    fe::stageRaidLibrary(root, s);
    fe::Run save = run("/c0 get config file=" + file);
    EXPECT_NE(body(save.r.out).find("Status = Success\nDescription = Config data is saved to the file\n"),
              std::string::npos)
        << save.r.out;
    EXPECT_EQ(save.r.exitCode, 0);
    const std::string saved = testsupport::slurp(file);
    ASSERT_GT(saved.size(), 88u);
    // The header's whole length: the record, the properties and the header, no list.
    uint32_t cfgLen = 0;
    std::memcpy(&cfgLen, saved.data() + 40, 4);
    EXPECT_EQ(saved.size(), cfgLen + 152u);
}

// A command whose answer fails with a read it rests on leaves no file: the
// one already at the name stays as it was.
TEST_F(ConfigAndVpd, AFailedCommandLeavesTheOldFile) {
    const struct {
        const char *command;
        std::string scenario;
    } cases[] = {
        {"/c0 get config file=", sparelessScenario()},
        {"/c0 get vpd file=", vpdScenario(vpdRecord(), "", true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        std::string s = c.scenario;
        // The drive list query that building the controller's model asks.
        s.insert(s.rfind('}'), ", \"faults\": [{\"opcode\": " + std::to_string(0x02010100) + ", \"status\": 45}]");
        fe::stageRaidLibrary(root, s);
        root.writeFile("/parvelsim/journal.log", "");
        const std::string file = root.writeFile("/work/out.bin", "earlier\n");
        fe::Run r = run(c.command + file);
        ASSERT_NE(journal().find("opcode=0x02010100"), std::string::npos);
        EXPECT_NE(body(r.r.out).find("Status = Failure\nErrCd = 45\n"), std::string::npos) << r.r.out;
        EXPECT_NE(r.r.exitCode, 0) << r.r.out;
        EXPECT_EQ(testsupport::slurp(file), "earlier\n");
        ::unlink((root.path() + "/opt/kelvra/lib64/libparvel.so").c_str());
    }
}

TEST_F(ConfigAndVpd, VpdReport) {
    // A checksum of 0 is printed without the prefix.
    for (const auto &sum : {std::make_pair('\x5A', "0x5a"), std::make_pair('\0', "0")}) {
        SCOPED_TRACE(sum.second);
        root.writeFile("/parvelsim/scenario.json", "");
        fe::stageRaidLibrary(root, vpdScenario(vpdRecord(-1, sum.first), "", true));
        const std::string file = root.path() + "/work/vpd.txt";
        fe::Run r = run("/c0 get vpd file=" + file);
        EXPECT_NE(body(r.r.out).find("Status = Success\nDescription = Get VPD Succeeded.\n"), std::string::npos)
            << r.r.out;
        std::string expected = std::string(76, '*') + "\n\tKelvra Utility\n" + std::string(76, '*') + "\n\n" +
                               std::string(59, '-') + "\n\t\t\t  VPD Information\n" + std::string(59, '-') +
                               "\nProduct Name     : SimRAID 4100-8q\n";
        for (int k = 0; k < 8; ++k)
            expected += "V" + std::to_string(k) + std::string(14, ' ') + " : value" + std::to_string(k) + "\n";
        expected += "RV               : " + std::string(sum.second) + "\n" + std::string(59, '-') + "\n";
        EXPECT_EQ(testsupport::slurp(file), expected);
        ::unlink(root.at("/opt/kelvra/lib64/libparvel.so").c_str());
    }
}

// The manufacturing region's record is walked resource by resource: one line
// per keyword field, the checksum field in hex.
TEST_F(ConfigAndVpd, VpdManufacturingRegionReport) {
    const std::string name = "SimRAID MPB";
    std::string fields = std::string("PN\x05") + "K-123" + "EC\x02" + "A1" + "RV\x01\x3C";
    std::string rec = std::string("\x82") + static_cast<char>(name.size()) + '\0' + name + '\x90' +
                      static_cast<char>(fields.size()) + '\0' + fields + '\x78';
    rec.resize(256, '\0');
    fe::stageRaidLibrary(root, vpdScenario(vpdRecord(), rec, true));
    const std::string file = root.path() + "/work/vpd1.txt";
    fe::Run r = run("/c0 get vpd region=1 file=" + file);
    EXPECT_NE(body(r.r.out).find("Status = Success\nDescription = Get VPD Succeeded.\n"), std::string::npos) << r.r.out;
    const std::string expected =
        std::string(76, '*') + "\n\tKelvra Utility\n" + std::string(76, '*') + "\n\n" + std::string(77, '-') +
        "\n\t\t\t\t\t\t\t\tVPD Information\n" + std::string(77, '-') + "\n\n Product Name   : SimRAID MPB " +
        "\n PN             : K-123\n EC             : A1\n RV             : 0x3c " + "\n" + std::string(79, '-') + "\n";
    EXPECT_EQ(testsupport::slurp(file), expected);
}

TEST_F(ConfigAndVpd, VpdOutsideTheLayout) {
    struct Case {
        const char *name;
        std::string region0, region1;
        std::string command;
        const char *answer;
        bool raw, empty;
    };
    std::string longName = vpdRecord();
    longName[1] = '\xF0'; // product name running past the record
    const Case cases[] = {
        {"third field misnamed", vpdRecord(2), "", "", "Description = Get VPD Succeeded.\n", true, false},
        {"name longer than the record", longName, "", "", "Description = Get VPD Succeeded.\n", true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        root.writeFile("/parvelsim/scenario.json", "");
        fe::stageRaidLibrary(root, vpdScenario(k.region0, k.region1, true));
        const std::string file = root.path() + "/work/vpd.bin";
        fe::Run r = run("/c0 get vpd file=" + file + k.command);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        if (k.raw) {
            EXPECT_TRUE(testsupport::slurp(file) == k.region0);
        }
        if (k.empty) {
            EXPECT_EQ(testsupport::slurp(file), "");
        }
        EXPECT_EQ(r.r.exitCode, 0);
        EXPECT_EQ(r.r.err, "");
        ::unlink(root.at("/opt/kelvra/lib64/libparvel.so").c_str());
    }
}

// A failing read answers with its status and leaves a file already at the
// name as it was.
TEST_F(ConfigAndVpd, VpdReadFailureKeepsTheFile) {
    std::string s = vpdScenario(vpdRecord(), "", true);
    s.insert(s.rfind('}'), R"(, "faults": [{"opcode": 17695620, "status": 3}])");
    fe::stageRaidLibrary(root, s);
    const std::string file = root.writeFile("/work/vpd.txt", "earlier report\n");
    fe::Run r = run("/c0 get vpd file=" + file);
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Get VPD Failed\n"), std::string::npos) << r.r.out;
    EXPECT_EQ(r.r.exitCode, 3);
    EXPECT_EQ(testsupport::slurp(file), "earlier report\n");
}

// The manufacturing-region form: an unprogrammed record leaves the file
// empty; a controller without that region is refused before any read.
TEST_F(ConfigAndVpd, VpdManufacturingRegion) {
    fe::stageRaidLibrary(root, vpdScenario(vpdRecord(), std::string(256, '\0'), true));
    const std::string file = root.path() + "/work/vpd1.txt";
    fe::Run r = run("/c0 get vpd region=1 file=" + file);
    EXPECT_NE(body(r.r.out).find("Status = Success\nDescription = VPD information is not programmed on this "
                                 "controller\n"),
              std::string::npos)
        << r.r.out;
    EXPECT_EQ(testsupport::slurp(file), "");
    root.writeFile("/parvelsim/scenario.json", vpdScenario(vpdRecord(), vpdRecord(), false));
    root.writeFile("/parvelsim/journal.log", "");
    fe::Run refused = run("/c0 get vpd region=1 file=" + file);
    EXPECT_NE(body(refused.r.out)
                  .find("Status = Failure\nDescription = Controller does not support flashing VPD in "
                        "MPB\n"),
              std::string::npos)
        << refused.r.out;
    EXPECT_EQ(journal().find("opcode=0x010E0384"), std::string::npos);
    fe::Run invalid = run("/c0 get vpd region=2 file=" + file);
    EXPECT_NE(body(invalid.r.out).find("Description = Invalid VPD region\n"), std::string::npos) << invalid.r.out;
}

} // namespace
