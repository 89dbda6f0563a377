// "/cx show all" of the real program against the simulated RAID library:
// every section in order, failing sections, the exit status, and no
// request that changes the controller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "ShowGolden.h"

namespace {

using showtest::expectGolden;
using showtest::normalised;
using testsupport::TempRoot;

// One controller with every record the report reads.
const char *const kReportController = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
                   "bus": 59, "device": 1, "function": 0, "domain": 2, "patch": [[72, 4, 128]]},
  "driver": {"name": "tessarid_sas", "version": "07.727.03.00"},
  "info": {"productName": "SimRAID 9500", "packageVersion": "52.26.0-5179", "stripeMin": 0, "stripeMax": 7,
           "patch": [[1460, 4, 757382400], [2044, 2, 1024], [32, 1, 2], [34, 1, 3], [104, 1, 48],
                     [1508, 4, 262144], [1528, 2, 34], [2024, 4, 1], [1492, 2, 3], [1494, 2, 1]]},
  "flash": {"running": [{"name": "APP", "version": "5.260.02-3745"}, {"name": "BIOS", "version": "7.26.00.0"},
                        {"name": "BIOS", "version": "7.26.00.1"}, {"name": "BIO", "version": "x"}]},
  "mfg": {"mfgDate": [25, 3, 14], "sn": "SK12345678901234", "reworkDate": [0, 0, 0], "rev": "ABCDEFGH"},
  "mfcDefaults": {"sasAddr": 6076574518398440448},
  "hostInfo": {"pciSlot": 4},
  "personality": {"bitmap": 3}
 }
]})";

// A configured controller of the OEM edition 3: drive groups, virtual
// drives, drives, a spare.
const char *const kConfiguredController = R"({"controllers": [
 {"id": 2, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 60},
  "info": {"productName": "SimRAID 9560", "serialNo": "CTRLSERIAL0001"},
  "drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
    {"deviceId": 12, "enclDeviceId": 251, "slot": 3, "state": "UGood", "size": 2000000},
    {"deviceId": 13, "enclDeviceId": 252, "slot": 2, "state": "HotSpare", "size": 2000000, "globalSpare": true}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
  "vds": [{"targetId": 1, "name": "second", "raid": 0, "drivesPerSpan": 2,
           "spans": [{"start": 1000000, "blocks": 1000000, "array": 0}]},
          {"targetId": 0, "name": "first", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}],
  "spares": [{"deviceId": 13, "type": 4}]
 }
]})";

// DCMDs a show command may send: reads only.
const std::set<std::string> kReadOpcodes = {
    "0x01010000", "0x010E8481", "0x04010000", "0x02010100", "0x02010000", "0x05010000", "0x04070100",
    "0x04060100", "0x011C0100", "0x010E0301", "0x010E0201", "0x010C0700", "0x02020000", "0x03010000",
    "0x03020000", "0x09010000", "0x010F0500", "0x01020100", "0x010C0100", "0x05050100", "0x01040100",
    "0x01030100", "0x01140200", "0x01070200", "0x010E0302", "0x03080000", "0x02060000"};
// The flash-cache command only examines the flash with mailbox byte 0 = 1.
const char *const kFlashQuery = "0x010F0600\tmbox=01";

class ShowAll : public testing::Test {
protected:
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    fe::Run run(const std::string &scenario, const std::vector<std::string> &args) {
        fe::stageRaidLibrary(root, scenario);
        return fe::kelvra(root, args);
    }
    // Opcodes of the DCMDs the journal holds that are not reads.
    std::vector<std::string> mutating() {
        std::vector<std::string> found;
        std::string journal = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        std::smatch m;
        std::regex dcmd("opcode=(0x[0-9A-F]{8})\tmbox=([0-9a-f]{2})");
        for (auto it = std::sregex_iterator(journal.begin(), journal.end(), dcmd); it != std::sregex_iterator(); ++it) {
            std::string op = (*it)[1].str();
            if (kReadOpcodes.count(op) != 0 || (op + "\tmbox=" + (*it)[2].str()) == kFlashQuery)
                continue;
            found.push_back(op + " mbox " + (*it)[2].str());
        }
        return found;
    }
    TempRoot root;
};

TEST_F(ShowAll, TextReport) {
    fe::Run r = run(kReportController, {"/c0", "show", "all"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, false), "") << r.r.out;
    expectGolden("show-all.txt", normalised(r.r.out));
    EXPECT_EQ(r.r.err, "");
    EXPECT_EQ(mutating(), std::vector<std::string>{});
}

TEST_F(ShowAll, JsonReport) {
    fe::Run r = run(kReportController, {"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-all.json", normalised(r.r.out));
    EXPECT_EQ(mutating(), std::vector<std::string>{});
}

// A failing section leaves its rows out and adds its status row; the
// sections after it still print.
TEST_F(ShowAll, FailingSectionIsReportedAndTheRestPrints) {
    std::string scenario = kReportController;
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 17695489, "status": 3}])");
    fe::Run r = run(scenario, {"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-all-failing-basics.json", normalised(r.r.out));
    EXPECT_NE(r.r.exitCode, 0);
}

// The tables: drive groups, virtual drives by number, drives by enclosure
// and slot; the edition's keys and no battery section.
TEST_F(ShowAll, ConfiguredControllerTables) {
    fe::Run r = run(kConfiguredController, {"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-all-configured.json", normalised(r.r.out));
    EXPECT_EQ(mutating(), std::vector<std::string>{});
}

// Section rows that hold the controller's clock follow TZ: the controller
// counts from 2000-01-01 local time.
TEST_F(ShowAll, ControllerClockIsLocalTime) {
    ::setenv("TZ", "America/New_York", 1);
    fe::Run r = run(kReportController, {"/c0", "show", "all"});
    EXPECT_NE(r.r.out.find("Current Controller Date/Time = 01/01/2024, 00:00:00"), std::string::npos) << r.r.out;
}

TEST_F(ShowAll, HelpEntryAppears) {
    fe::Run r = run(kReportController, {"/c0", "show", "all", "help"});
    EXPECT_NE(r.r.out.find("show all"), std::string::npos) << r.r.out;
    EXPECT_EQ(r.r.out.find("not available in this build"), std::string::npos) << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
}

} // namespace
