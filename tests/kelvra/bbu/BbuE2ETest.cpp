// "/cx/bbu" and "/cx/vlt" show and set, "/cx show energypack" and the
// battery section of "/cx show all", run through the real program against
// the simulated firmware's battery unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "RowText.h"
#include "ShowGolden.h"
#include "ScopedEnv.h"

namespace {

using rowtext::member;
using showtest::expectGolden;
using showtest::normalised;
using testsupport::TempRoot;

// A battery of type 2: charging (status bits 3 and 4), gas gauge 0x00C0,
// BBU-state detail (charge 150 %, charger 7, capacities, SOH good),
// retention 49 hours; design mode list with mode 1 current.
const char *const kBattery = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[1456, 4, 1]]},
  "mfg2": {"batteryFRU": "FRU12345"},
  "time": {"year": 2026, "month": 12, "day": 28, "hour": 10, "min": 30, "sec": 0},
  "battery": {"type": 2, "subType": 0, "voltage": 4012, "current": -200, "temperature": 35, "fwStatus": 24,
    "retentionTime": 49, "patch": [[32, 2, 192], [34, 2, 150], [36, 2, 7], [38, 2, 1200], [40, 2, 1500], [42, 1, 1]],
    "design": {"mfgDate": [2019, 5, 12], "designCapacity": 1700, "designVoltage": 4100, "specificationInfo": 33,
               "serialNumber": 4567, "packStatConfiguration": 683, "mfgName": "SIMCELLS", "deviceName": "SIMPACK8",
               "deviceChemistry": "LION", "bbuMode": 0, "transparentLearns": 0, "moduleVersion": "M1.2",
               "appData": 3},
    "capacity": {"relativeStateOfCharge": 85, "absoluteStateOfCharge": 80, "remainingCapacity": 1200,
                 "fullChargeCapacity": 1500, "runTimeToEmpty": 65535, "averageTimeToEmpty": 300,
                 "averageTimeToFull": 65535, "cycleCount": 12, "maxError": 2, "remainingCapacityAlarm": 150,
                 "remainingTimeAlarm": 10},
    "properties": {"autoLearnPeriod": 2592000, "nextLearnTime": 86399, "learnDelayInterval": 4,
                   "autoLearnMode": 0, "bbuMode": 1, "lastSuccessfulLearnTime": 4294967295},
    "modes": [{"id": 1, "retention": 48, "serviceLife": 3, "transparent": true},
              {"id": 2, "retention": 36, "serviceLife": 1}],
    "learnSeconds": 100000}
 }
]})";

// A cache-backup module (type 6): disabled and to be replaced, 300 J,
// capacitance 99, health reported by the controller (adapterOperations5
// bit 3), both VPD records.
const char *const kModule = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[1456, 4, 1], [2120, 4, 8]]},
  "mfg2": {"tmmFRU": "TMM00001"},
  "nvcache": {"total": 4096, "bad": 0, "blockSize": 512},
  "battery": {"type": 6, "temperature": 41, "fwStatus": 263168,
    "patch": [[32, 1, 44], [33, 1, 99], [34, 1, 7], [35, 1, 1]],
    "design": {"mfgDate": [2020, 3, 5], "serialNumber": 321, "mfgName": "SIMCAP", "designCapacity": 288,
               "deviceName": "CVPM05"},
    "properties": {"autoLearnPeriod": 2419200, "autoLearnMode": 2},
    "vpd": {"tfm": {"batVersion": "AB", "pcbVersion": "CD", "serialNo": 14640, "date": [2020, 3, 5],
                    "pcbAssmNo": "PCBA-123456", "batPackAssmNo": "BATPACK001"},
            "scap": {"pcbVersion": "EF", "serialNo": 258, "date": [2021, 1, 2], "pcbAssmNo": "SCAP",
                     "batPackAssmNo": "X"}}}
 }
]})";

// No battery at all.
const char *const kNoBattery = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}}
]})";

// Adds a "faults" list beside "controllers": the last '}' of the scenario closes its outermost
// object, so the text lands just inside it. The opcode is written in decimal because JSON has no
// hex numbers, so 0x05010000 becomes 83951616. The entry names controller id 1, the id used by the
// scenarios above. Apply it once per scenario, since a second call would add a second "faults"
// key.
std::string withFault(std::string scenario, unsigned opcode, unsigned status) {
    scenario.insert(scenario.rfind('}'), ", \"faults\": [{\"ctrlId\": 1, \"opcode\": " + std::to_string(opcode) +
                                             ", \"status\": " + std::to_string(status) + "}]");
    return scenario;
}

// Puts the key in front of the first "pci", which makes it a member of the controller object. The
// scenario must contain "pci": otherwise find() gives npos and insert() throws std::out_of_range.
std::string withOem3(std::string scenario) {
    scenario.insert(scenario.find("\"pci\""), "\"oem\": 3, ");
    return scenario;
}

// Rows come back as "name=value" strings in the order shown, so a test can compare a whole section
// with one vector. A row without a name starts with the equals sign, as the second line of the
// design mode text does.
std::vector<std::string> section(const std::string &out, const std::string &key) {
    return rowtext::section(out, key, "Property");
}

// Fixture for the tests below: stage() lays out a root with a scenario, run() starts the program
// in it, and journal() and propertyWrites() read what reached the simulated controller. Call
// stage() first, because the other three dereference root_. Runs without a stage() between them
// share one root, which the read-back tests rely on.
class Bbu : public testing::Test {
protected:
    // Fixes the time zone for as long as the fixture lives, so that expected texts such as
    // "2000/01/01  23:59:59" do not depend on the setting of the machine running the tests.
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    // Can be called repeatedly within a test: the previous root is dropped and the scenario starts
    // from its initial values, with a journal file of its own.
    void stage(const std::string &scenario) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, scenario);
    }
    // Checks the envelope of the output on the way, as JSON only if "J" is the last argument, so
    // callers must put it last. The check does not end the test: the result is returned either
    // way, and the caller still judges the exit code.
    fe::Run run(std::vector<std::string> args) {
        fe::Run r = fe::kelvra(*root_, args);
        EXPECT_EQ(fe::checkEnvelope(r.r.out, !args.empty() && args.back() == "J"), "") << r.r.out;
        return r;
    }
    std::string journal() { return testsupport::slurp(root_->path() + "/parvelsim/journal.log"); }
    // The data of the journal's battery properties writes (hex, 32 bytes).
    std::vector<std::string> propertyWrites() {
        // Entries keep the journal's order, so a test can compare both the number of writes and
        // their sequence. A run that wrote no properties gives an empty vector.
        std::vector<std::string> out;
        std::string j = journal();
        // Neither part of the pattern can cross a line end, so an opcode is paired with the data
        // of its own line. The data group takes lowercase hex digits, the form propsHex()
        // produces.
        std::regex line("opcode=0x05050200[^\n]*\tdata=([0-9a-f]*)");
        // The iterator keeps references to the text and the expression, so both have to be named
        // variables that outlive the loop. Passing journal() directly would leave it pointing into
        // a destroyed string.
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str());
        return out;
    }
    // Null until the first stage(). The fixture is built anew for each test, so no root carries
    // over from one test to another.
    std::unique_ptr<TempRoot> root_;
};

// ---- views ---------------------------------------------------------------------

struct GoldenCase {
    const char *scenario;
    std::vector<std::string> args;
    const char *golden;
};

// Compares complete outputs with stored files. A new view needs a row here and a golden file of
// that name. The plain "show" and "show all" of the battery are held in both JSON and text form,
// the remaining views in JSON.
TEST_F(Bbu, ViewsAsGoldens) {
    const GoldenCase cases[] = {
        {kBattery, {"/c0/bbu", "show", "J"}, "bbu-show.json"},
        {kBattery, {"/c0/bbu", "show"}, "bbu-show.txt"},
        {kBattery, {"/c0/bbu", "show", "all", "J"}, "bbu-show-all.json"},
        {kBattery, {"/c0/bbu", "show", "all"}, "bbu-show-all.txt"},
        {kBattery, {"/c0/bbu", "show", "learn", "J"}, "bbu-show-learn.json"},
        {kBattery, {"/c0/bbu", "show", "modes", "J"}, "bbu-show-modes.json"},
        {kModule, {"/c0/vlt", "show", "J"}, "vlt-show.json"},
        {kModule, {"/c0/vlt", "show", "all", "J"}, "vlt-show-all.json"},
        {kModule, {"/c0/vlt", "show", "learn", "J"}, "vlt-show-learn.json"},
    };
    for (const GoldenCase &c : cases) {
        // A fresh root per case keeps the views independent of each other and of the order of the
        // table.
        stage(c.scenario);
        fe::Run r = run(c.args);
        expectGolden(c.golden, normalised(r.r.out));
        // The golden covers the standard output alone, so the exit code needs its own check.
        EXPECT_EQ(r.r.exitCode, 0) << c.golden << "\n" << r.r.out;
    }
}

// Values of the status, capacity, design and properties sections that the
// goldens carry, named one by one.
TEST_F(Bbu, DecodedValues) {
    stage(kBattery);
    fe::Run r = run({"/c0/bbu", "show", "all", "J"});
    std::vector<std::string> info = section(r.r.out, "BBU_Info");
    // The design mode text takes two rows, the second without a name. Its "48+ Hrs" is the
    // retention of the list entry with id 1, the mode that the properties name as current, and not
    // the unit's own retention time of 49.
    EXPECT_EQ(info, (std::vector<std::string>{"Type=BBU", "Voltage=4012 mV", "Current=-200 mA", "Temperature=35 C",
                                              "Battery State=Optimal",
                                              "Design Mode=1: 48+ Hrs retention with a transparent learn cycle",
                                              "=   and balanced service life."}))
        << r.r.out;
    std::vector<std::string> fw = section(r.r.out, "BBU_Firmware_Status");
    // Fatal, because the rows are indexed next. The count guards the length of the section, while
    // the text of its other rows is left to the golden.
    ASSERT_EQ(fw.size(), 16u);
    EXPECT_EQ(fw[0], "Charging Status=Charging");
    std::vector<std::string> gauge = section(r.r.out, "GasGaugeStatus");
    // The gauge word 192 is 0x00C0, two bits set, and so exactly two of the nine flags read "Yes".
    // For this type the charge of 150 is shown as it stands, not cut to 100, and charger state 7
    // has no name and reads "Unknown". A retention of 49 hours is past the 48 that are still shown
    // as a number, hence "48 hours +".
    EXPECT_EQ(gauge, (std::vector<std::string>{
                         "Fully Discharged=No", "Fully Charged=No", "Discharging=Yes", "Initialized=Yes",
                         "Remaining Time Alarm=No", "Terminate Discharge Alarm=No", "Over Temperature=No",
                         "Charging Terminated=No", "Over Charged=No", "Relative State of Charge=150%",
                         "Charger System State=Unknown", "Remaining Capacity=1200", "Full Charge Capacity=1500",
                         "Is SOH Good=Yes", "Battery backup charge time=48 hours +"}));
    std::vector<std::string> cap = section(r.r.out, "BBU_Capacity_Info");
    ASSERT_EQ(cap.size(), 11u);
    // The run time in the scenario is 65535, the largest 16-bit value, which is shown as
    // "Unavailable". The 300 of the next row is an ordinary number of minutes.
    EXPECT_EQ(cap[4], "Run time to empty=Unavailable");
    EXPECT_EQ(cap[5], "Average time to empty=300 min");
    EXPECT_EQ(cap[10], "Remaining Time Alarm=10 minutes(s)");
    std::vector<std::string> design = section(r.r.out, "BBU_Design_Info");
    ASSERT_GE(design.size(), 8u);
    // The scenario gives year 2019, month 5, day 12. This view prints the day first, while the
    // overview prints the same date as "2019/05/12".
    EXPECT_EQ(design[0], "Date of Manufacture=12/05/2019");
    // The value is shown in hex without a prefix: 683 = 2 * 256 + 10 * 16 + 11, which is 2AB.
    EXPECT_EQ(design[5], "Pack Stat Configuration=2AB");
    EXPECT_EQ(design[7], "Device Name=SIMPACK8");
    std::vector<std::string> props = section(r.r.out, "BBU_Properties");
    // 2592000 seconds are 30 * 86400, thus "30d". Learn times count from the start of 2000, so
    // 86399 is the last second of 1 January. The last learn time 4294967295 has all 32 bits set
    // and stands for a learn that completed at an unknown time.
    EXPECT_EQ(props, (std::vector<std::string>{"Auto Learn Period=30d (2592000 seconds)",
                                               "Next Learn time=2000/01/01  23:59:59 (86399 seconds)",
                                               "Learn Delay Interval=4 hour(s)", "Auto-Learn Mode=Enabled",
                                               "Last Successful Learn Time=Completed, time unknown"}));
}

// Every row of a battery's design view in its order, the record's value at
// offset 8 as "Specification Info".
TEST_F(Bbu, DesignRowsInOrder) {
    stage(kBattery);
    fe::Run r = run({"/c0/bbu", "show", "all", "J"});
    // The complete vector is compared, so an added, missing or moved row fails as well as a wrong
    // value. "Battery FRU" comes from the controller's "mfg2" data and the other rows from the
    // design record.
    EXPECT_EQ(section(r.r.out, "BBU_Design_Info"),
              (std::vector<std::string>{"Date of Manufacture=12/05/2019", "Design Capacity=1700 mAh",
                                        "Design Voltage=4100 mV", "Specification Info=33", "Serial Number=4567",
                                        "Pack Stat Configuration=2AB", "Manufacture Name=SIMCELLS",
                                        "Device Name=SIMPACK8", "Device Chemistry=LION", "Battery FRU=FRU12345",
                                        "Transparent Learn=0", "App Data=3", "Module Version=M1.2"}))
        << r.r.out;
}

// kBattery as a unit of another type and subtype, with the retention time
// `retention` and `oem` as the controller's OEM id (0 for none).
std::string asUnit(int type, int subType, int retention = 49, int oem = 0) {
    // regex_replace returns the text unchanged when nothing matches. The patterns must therefore
    // follow the exact spelling and spacing of kBattery: if that text is reformatted, the unit
    // silently stays type 2 with 49 hours.
    std::string s =
        std::regex_replace(kBattery, std::regex(R"("type": 2, "subType": 0)"),
                           "\"type\": " + std::to_string(type) + ", \"subType\": " + std::to_string(subType));
    s = std::regex_replace(s, std::regex(R"("retentionTime": 49)"), "\"retentionTime\": " + std::to_string(retention));
    if (oem != 0)
        s.insert(s.find("\"pci\""), "\"oem\": " + std::to_string(oem) + ", ");
    return s;
}

// The status view's gas-gauge and detail rows follow the unit's type: the
// decoded gauge bits, the gauge code with "N/A" rows, or none; the charger
// layout of each type; the retention row of every battery.
TEST_F(Bbu, StatusRowsByUnitType) {
    // The nine flags for gauge word 0x00C0. The coded form below takes its row names from this
    // list, so a renamed flag is changed in one place.
    const std::vector<std::string> decoded = {
        "Fully Discharged=No", "Fully Charged=No",        "Discharging=Yes",
        "Initialized=Yes",     "Remaining Time Alarm=No", "Terminate Discharge Alarm=No",
        "Over Temperature=No", "Charging Terminated=No",  "Over Charged=No"};
    std::vector<std::string> coded = {"GasGauge StatusCode=0xC0"};
    // Keeps the name up to the equals sign and replaces the value: "Discharging=Yes" becomes
    // "Discharging=N/A".
    for (const std::string &row : decoded)
        coded.push_back(row.substr(0, row.find('=')) + "=N/A");
    // The same patched bytes as in the other layout, read differently. The charge of 150 is
    // limited to 100 %, charger state 7 is printed as a number, 1200 and 1500 become charger
    // control and charging current, and the 1 at offset 42 becomes the absolute charge instead of
    // "Is SOH Good=Yes".
    const std::vector<std::string> ibbu = {"Relative State of Charge=100%", "Charger System State=7",
                                           "Charger System Ctrl=1200",      "Charging current=1500 mA",
                                           "Absolute state of charge=1%",   "Max Error=0%"};
    const std::vector<std::string> bbu = {"Relative State of Charge=150%", "Charger System State=Unknown",
                                          "Remaining Capacity=1200", "Full Charge Capacity=1500", "Is SOH Good=Yes"};
    const std::string retention = "Battery backup charge time=48 hours +";
    const struct {
        int type, subType;
        const char *typeText;
        // The groups of rows expected before the retention row. An empty list, as for type 7,
        // means that the retention row stands alone.
        std::vector<std::vector<std::string>> parts;
    } cases[] = {
        {1, 0, "iBBU", {decoded, ibbu}},
        {5, 0, "Plovik", {coded, ibbu}},
        {2, 1, "BBU", {coded, bbu}},
        {7, 0, "SIMPACK8", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typeText);
        stage(asUnit(c.type, c.subType));
        fe::Run r = run({"/c0/bbu", "show", "status", "J"});
        std::vector<std::string> want;
        for (const auto &p : c.parts)
            want.insert(want.end(), p.begin(), p.end());
        // Appended for all four cases, since the retention row does not depend on the gauge or
        // charger layout.
        want.push_back(retention);
        EXPECT_EQ(section(r.r.out, "GasGaugeStatus"), want) << fe::unescape(r.r.out);
        // Fatal, because the next line reads the first row, which an empty section does not have.
        ASSERT_FALSE(section(r.r.out, "BBU_Info").empty());
        // For type 7 the expected text is the device name from the design record. The other types
        // in the table show a fixed name.
        EXPECT_EQ(section(r.r.out, "BBU_Info")[0], std::string("Type=") + c.typeText);
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

// A module's status view: the health row only when the controller reports
// it, the energy rows, and no retention row.
TEST_F(Bbu, ModuleStatusRows) {
    // Clears the bit by which the controller says that it reports the module's health, so the
    // health row must disappear from the section compared below. The brackets are escaped because
    // the pattern is a regular expression, and a pattern that no longer matches kModule would
    // leave the bit set.
    std::string s = std::regex_replace(kModule, std::regex(R"(\[2120, 4, 8\])"), "[2120, 4, 0]");
    s = std::regex_replace(s, std::regex(R"(\[33, 1, 99\])"), "[33, 1, 100]");
    stage(s);
    fe::Run r = run({"/c0/vlt", "show", "status", "J"});
    EXPECT_EQ(section(r.r.out, "Firmware_Status"),
              (std::vector<std::string>{"Replacement required=Yes", "No space to cache offload=No",
                                        "Module microcode update required=No"}))
        << fe::unescape(r.r.out);
    // The 300 J are put together from two patched bytes, 44 at offset 32 and 1 at offset 35: 1 *
    // 256 + 44. The capacitance is the 100 set above, and the reserve space is the 7 at offset 34.
    // Comparing the whole section also proves that there is no retention row.
    EXPECT_EQ(section(r.r.out, "GasGaugeStatus"),
              (std::vector<std::string>{"Pack Energy=300 J", "Capacitance=100 %", "Remaining Reserve Space=7"}));
    EXPECT_EQ(r.r.exitCode, 0);
}

// The overview's model, retention and next-learn texts by type, OEM id and
// learn mode (a controller of OEM id 2 is not served by this edition); a
// design record that cannot be read leaves its rows out and fails the answer.
TEST_F(Bbu, OverviewRows) {
    // Type 5 has a fixed name with subtype 0, but with subtype 1 the model is the device name of
    // the design record, so a failed read of that record takes "Model" away too. Of the times,
    // 5097600 is 59 * 86400, and counting from day 0 on 1 January gives 29 February. 4278190140 is
    // 0xFF00003C, whose lower three bytes are 60 seconds, hence one minute past midnight in the
    // year 9999.
    const struct {
        std::string scenario;
        // Texts that must and must not occur in the unescaped answer. They are searched one by
        // one, so their order in the output is not checked.
        std::vector<std::string> present, absent;
        int exitCode = 0;
    } cases[] = {
        {asUnit(5, 0), {"\"Model\" : \"Plovik\""}, {}},
        {asUnit(5, 1), {"\"Model\" : \"SIMPACK8\""}, {}},
        {withFault(asUnit(5, 1), 0x05030000, 3),
         {"\"Temp\" : \"35C\"", "\"ErrCd\" : 3", "\"Description\" : \"Failed to read DCMD 0x05030000 (status 0x3)\""},
         {"\"Model\"", "MfgDate"},
         255},
        {asUnit(2, 0, 0, 6), {"\"RetentionTime\" : \"N/A\""}, {}},
        {asUnit(2, 0, 48), {"\"RetentionTime\" : \"48 hour(s)\""}, {}},
        {std::regex_replace(kBattery, std::regex(R"("autoLearnMode": 0)"), R"("autoLearnMode": 1)"),
         {"\"Next Learn\" : \"None\""},
         {}},
        // Day 59 of 2000 is its leap day; a top byte of 0xFF counts from boot.
        {std::regex_replace(kBattery, std::regex(R"("nextLearnTime": 86399)"), R"("nextLearnTime": 5097600)"),
         {"\"Next Learn\" : \"2000/02/29  00:00:00\""},
         {}},
        {std::regex_replace(kBattery, std::regex(R"("nextLearnTime": 86399)"), R"("nextLearnTime": 4278190140)"),
         {"\"Next Learn\" : \"9999/01/01  00:01:00\""},
         {}},
    };
    for (const auto &c : cases) {
        stage(c.scenario);
        fe::Run r = run({"/c0/bbu", "show", "J"});
        const std::string s = fe::unescape(r.r.out);
        for (const std::string &p : c.present)
            EXPECT_NE(s.find(p), std::string::npos) << p << "\n" << s;
        for (const std::string &a : c.absent)
            EXPECT_EQ(s.find(a), std::string::npos) << a << "\n" << s;
        // The failed design read is the one case that expects 255. The rows that could still be
        // read are printed all the same.
        EXPECT_EQ(r.r.exitCode, c.exitCode) << s;
    }
}

// The learn view's rows by learn mode, transparent learns, period and the
// last learn's special values.
TEST_F(Bbu, LearnRows) {
    // Applies the edits one after another to a copy of kBattery. The first string of a pair is a
    // regular expression, and an edit whose pattern does not occur changes nothing, so the keys
    // must be spelled as in kBattery.
    auto with = [](std::vector<std::pair<std::string, std::string>> edits) {
        std::string s = kBattery;
        for (const auto &e : edits)
            s = std::regex_replace(s, std::regex(e.first), e.second);
        return s;
    };
    // The interval is the period in weeks and days: 2592000 seconds are 30 days, so 4 weeks and 2
    // days, and 2419200 are exactly 28 days. Mode 1 gives the schedule "None" although a next
    // learn time is still stored, while a next learn time of 0 is a real date, the first second of
    // 2000. A last learn time of 0 drops its row, 1 reads "Unknown" and all bits set reads
    // "Completed, time unknown".
    const struct {
        std::string scenario;
        std::vector<std::string> rows;
    } cases[] = {
        // A battery without auto-learn support in mode 1 has no mode row.
        {with({{R"("autoLearnMode": 0)", R"("autoLearnMode": 1)"}}),
         {"Schedule Time=None", "Interval=4 Weeks 2 Days", "Learn Cycle Active=No",
          "Last Successful Learn status=Completed, time unknown"}},
        {with({{R"("transparentLearns": 0)", R"("transparentLearns": 1)"},
               {R"("nextLearnTime": 86399)", R"("nextLearnTime": 0)"},
               {R"("autoLearnPeriod": 2592000)", R"("autoLearnPeriod": 2419200)"},
               {R"("lastSuccessfulLearnTime": 4294967295)", R"("lastSuccessfulLearnTime": 1)"}}),
         {"Auto Learn Mode=Transparent", "Schedule Time=SAT, January 1, 2000 at 00:00:00", "Interval=4 Weeks 0 Days",
          "Learn Cycle Active=No", "Last Successful Learn status=Unknown"}},
        {with({{R"("lastSuccessfulLearnTime": 4294967295)", R"("lastSuccessfulLearnTime": 0)"}}),
         {"Auto Learn Mode=Enabled", "Schedule Time=SAT, January 1, 2000 at 23:59:59", "Interval=4 Weeks 2 Days",
          "Learn Cycle Active=No"}},
    };
    for (const auto &c : cases) {
        stage(c.scenario);
        fe::Run r = run({"/c0/bbu", "show", "learn", "J"});
        // The rows are compared as a whole, so a row that has to be left out, such as the mode or
        // the last learn status, is checked as strictly as the ones shown.
        EXPECT_EQ(section(r.r.out, "BBU Learn"), c.rows) << fe::unescape(r.r.out);
        EXPECT_EQ(member(r.r.out, "Description"), "Get BBU Learn Succeeded.");
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

struct RefusalCase {
    std::string scenario;
    std::vector<std::string> args;
    const char *errMsg;
    // The "ErrCd" of the JSON answer. The exit code is tested separately, and just for being
    // non-zero.
    int errCd;
};

// Refusals name the reason in the one failure record and fail the command.
TEST_F(Bbu, RefusalsAndAbsentUnits) {
    // "Battery is absent!" is reached in two ways: a controller without a battery gives code 34,
    // and a status read (0x05010000) that fails with status 1 gives code 1. The other rows ask for
    // a view the unit does not offer or use the command of the other kind of unit, and those
    // answer with 255.
    const RefusalCase cases[] = {
        {kNoBattery, {"/c0/bbu", "show", "J"}, "Battery is absent!", 34},
        {kNoBattery, {"/c0/vlt", "show", "status", "J"}, "Veltro is absent!", 34},
        {kBattery, {"/c0/vlt", "show", "status", "J"}, "Veltro doesn't exist", 255},
        {kModule, {"/c0/bbu", "show", "J"}, "use /cx/vlt", 255},
        {kModule, {"/c0/vlt", "show", "modes", "J"}, "Invalid command", 255},
        {kModule, {"/c0/vlt", "show", "properties", "J"}, "Invalid command", 255},
        {withFault(kBattery, 0x05010000, 1), {"/c0/bbu", "show", "J"}, "Battery is absent!", 1},
    };
    for (const RefusalCase &c : cases) {
        stage(c.scenario);
        fe::Run r = run(c.args);
        std::string s = fe::unescape(r.r.out);
        EXPECT_EQ(member(r.r.out, "Status"), "Failure") << s;
        EXPECT_EQ(member(r.r.out, "ErrMsg"), c.errMsg) << s;
        EXPECT_NE(s.find("\"ErrCd\" : " + std::to_string(c.errCd)), std::string::npos) << s;
        EXPECT_NE(r.r.exitCode, 0);
    }
}

// A status read failing with another status: the views show the zeroed
// record, and the command reports the failure instead of success.
TEST_F(Bbu, FailedStatusReadIsReported) {
    // Status 3 differs from the status 1 of the refusals above, which counts as an absent battery.
    // The fault has no "times" limit, and this one staging serves all the runs of the test.
    stage(withFault(kBattery, 0x05010000, 3));
    for (const char *view : {"learn", "status", "all"}) {
        fe::Run r = run({"/c0/bbu", "show", view, "J"});
        EXPECT_EQ(member(r.r.out, "Status"), "Failure") << view << r.r.out;
        EXPECT_EQ(member(r.r.out, "ErrMsg"), "Get BBU Status Failed") << view;
        EXPECT_NE(r.r.exitCode, 0) << view;
        // In a build with sanitizers a bad memory access is reported on the error output under a
        // name ending in "Sanitizer". Looking for that word catches a view that reads past the
        // record it failed to get.
        EXPECT_EQ(r.r.err.find("Sanitizer"), std::string::npos) << r.r.err;
    }
    fe::Run r = run({"/c0/bbu", "show", "learn", "J"});
    // Index 3 holds this row because auto-learn mode 0 prints a mode row first. The mode comes
    // from the properties, which are still readable, while the "No" comes from the zeroed status.
    EXPECT_EQ(section(r.r.out, "BBU Learn")[3], "Learn Cycle Active=No");
    r = run({"/c0/bbu", "show", "J"});
    EXPECT_EQ(section(r.r.out, "BBU_Info"), std::vector<std::string>{}) << r.r.out;
    // With the status record zeroed the type is 0, and the overview names the model "NO_BATT"
    // instead of leaving the row out.
    EXPECT_NE(fe::unescape(r.r.out).find("\"Model\" : \"NO_BATT\""), std::string::npos) << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
}

// Records that fail to read drop their sections only, and the answer fails
// with the read's status.
TEST_F(Bbu, FailedRecordReadsDropTheirSectionsAndFailTheAnswer) {
    // Status, code and description are matched as one run of text, line breaks and tabs included,
    // so that they are known to belong to the same record. Each use appends the opcode and status
    // that end the description.
    const std::string failed =
        "\"Status\" : \"Failure\",\n\t\t\"ErrCd\" : 3,\n\t\t\"Description\" : \"Failed to read DCMD ";
    // The failing opcode is the design record's, so its section has to go while the properties,
    // read separately, remain.
    stage(withFault(kBattery, 0x05030000, 3));
    fe::Run r = run({"/c0/bbu", "show", "all", "J"});
    std::string s = fe::unescape(r.r.out);
    EXPECT_EQ(s.find("BBU_Design_Info"), std::string::npos);
    EXPECT_NE(s.find("BBU_Properties"), std::string::npos);
    EXPECT_NE(s.find(failed + "0x05030000 (status 0x3)\""), std::string::npos) << s;
    EXPECT_EQ(r.r.exitCode, 255);
    // Same root and same fault, now for the overview. The model is still there because type 2 has
    // a fixed name, unlike type 5 with subtype 1, which needs the design record for it. The
    // manufacturing date has no other source and is dropped.
    r = run({"/c0/bbu", "show", "J"});
    s = fe::unescape(r.r.out);
    EXPECT_NE(s.find("\"Model\" : \"BBU\""), std::string::npos) << s;
    EXPECT_EQ(s.find("MfgDate"), std::string::npos) << s;
    EXPECT_EQ(r.r.exitCode, 255);

    // A failed TFM record read leaves its rows out, not the capacitor pack's.
    std::string tfm = kModule;
    // Both module records are read with one opcode, 84345344 or 0x05070200. "times" limits the
    // fault to the first read, so the second one succeeds. withFault() has no such limit and would
    // fail both.
    tfm.insert(tfm.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 84345344, "status": 3, "times": 1}])");
    stage(tfm);
    r = run({"/c0/vlt", "show", "all", "J"});
    s = fe::unescape(r.r.out);
    EXPECT_EQ(s.find("tmmSerialNo"), std::string::npos) << s;
    EXPECT_NE(s.find("scapSerialNo"), std::string::npos) << s;
    // Shows that the program went on after the failure: the journal must hold a read of the same
    // opcode whose mailbox starts with 02.
    EXPECT_NE(journal().find("opcode=0x05070200\tmbox=02"), std::string::npos);
    EXPECT_NE(s.find(failed + "0x05070200 (status 0x3)\""), std::string::npos) << s;
    EXPECT_EQ(r.r.exitCode, 255);

    // This opcode reads the list of modes. The modes view consists of nothing else, so its failure
    // replaces the whole view by a message instead of dropping a section.
    stage(withFault(kBattery, 0x05070100, 2));
    r = run({"/c0/bbu", "show", "modes", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "BBU Mode Information not available.");
    EXPECT_NE(r.r.exitCode, 0);
}

// The design-mode rows come from the current mode's entry of the list; an
// empty list gives an empty modes view and no design mode.
TEST_F(Bbu, ModeListReads) {
    stage(kBattery);
    fe::Run r = run({"/c0/bbu", "show", "status", "J"});
    EXPECT_EQ(section(r.r.out, "BBU_Info")[5], "Design Mode=1: 48+ Hrs retention with a transparent learn cycle");

    std::string none = kBattery;
    // The pattern runs to the first closing bracket and crosses line ends on the way. It fits
    // because the mode entries hold no arrays of their own: a nested array would end the match too
    // early and leave broken JSON.
    none = std::regex_replace(none, std::regex(R"("modes": \[[^\]]*\])"), R"("modes": [])");
    stage(none);
    r = run({"/c0/bbu", "show", "modes", "J"});
    EXPECT_EQ(member(r.r.out, "Status"), "Success") << fe::unescape(r.r.out);
    // An empty list is a success with an empty object, in contrast to the list that cannot be read
    // in the test above.
    EXPECT_NE(fe::unescape(r.r.out).find("\"Available BBU Modes\" : {"), std::string::npos) << fe::unescape(r.r.out);
    EXPECT_EQ(fe::unescape(r.r.out).find("Mode-"), std::string::npos) << fe::unescape(r.r.out);
    EXPECT_EQ(r.r.exitCode, 0);
    // The properties still name mode 1 as current, but there is no entry to take the text from, so
    // the row is left out.
    r = run({"/c0/bbu", "show", "status", "J"});
    EXPECT_EQ(fe::unescape(r.r.out).find("Design Mode"), std::string::npos) << fe::unescape(r.r.out);
}

// The gas-gauge read sends the offset and byte count in its mailbox and
// shows bytes 7-8 of the answer.
TEST_F(Bbu, GasGaugeRead) {
    std::string scenario = kBattery;
    // "learnSeconds" is a member of the battery, so inserting in front of it makes "gasGauge" one
    // too. The value 513 is 0x0201: its two bytes differ, and swapped bytes would show as 258.
    scenario.insert(scenario.find("\"learnSeconds\""), "\"gasGauge\": 513, ");
    stage(scenario);
    fe::Run r = run({"/c0/bbu", "show", "gasgauge", "Offset=1A", "Numbytes=2", "J"});
    // One of the two equals signs is the separator that the row helper puts between name and
    // value. The other belongs to the text the program prints.
    EXPECT_EQ(section(r.r.out, "GasGauge"), std::vector<std::string>{"Data Received (in decimal) = = 513"})
        << fe::unescape(r.r.out);
    // The mailbox holds three 32-bit words with the low byte first: 1, the offset 0x1A and the
    // count 2. The offset argument is thus read as hex, "1A" without a prefix.
    EXPECT_NE(journal().find("opcode=0x010EE100\tmbox=010000001a00000002000000"), std::string::npos) << journal();
    EXPECT_EQ(r.r.exitCode, 0);

    // Without the "gasGauge" value in the scenario the same command is answered as unsupported.
    stage(kBattery);
    r = run({"/c0/bbu", "show", "gasgauge", "Offset=1A", "Numbytes=2", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "BBU GasGuage not supported.");
    EXPECT_NE(r.r.exitCode, 0);
}

// ---- battery set ---------------------------------------------------------------

std::string propsHex(uint32_t period, uint32_t next, uint8_t delay, uint8_t mode, uint8_t bbuMode, uint32_t last) {
    // Builds the expected record of 32 bytes. Bytes not filled below, number 11 and those from 16
    // on, stay zero and are compared too.
    std::vector<uint8_t> b(32, 0);
    // Writes the low byte first, whatever the byte order of the machine running the test: the
    // period 2592000 is 0x00278D00 and comes out as "008d2700".
    auto put = [&b](size_t o, int w, uint64_t v) {
        for (int k = 0; k < w; ++k)
            b[o + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(0, 4, period);
    put(4, 4, next);
    put(8, 1, delay);
    put(9, 1, mode);
    put(10, 1, bbuMode);
    put(12, 4, last);
    static const char *d = "0123456789abcdef";
    std::string s;
    // Appends two characters per byte, the high half first, in lowercase as the journal pattern
    // expects.
    for (uint8_t v : b)
        s += {d[v >> 4], d[v & 15]};
    return s;
}

struct SetCase {
    std::vector<std::string> options;
    const char *status;  // "Success" or the refusal's description
    std::string written; // the one properties write, or "" for none
    // Rows the answer must contain, written as "name=value|Description=text" and taken apart in
    // the test. Refusals leave the list empty.
    std::vector<std::string> rows;
    // Comes last so that cases run on the plain battery can leave it out.
    std::string scenario = kBattery;
};

// A write sends the complete properties record, so the expected hex proves both that the option
// arrived and that the other fields kept their values. Whether an option is accepted depends on
// the unit: auto-learn mode 3 is refused for type 2 and taken for type 1, mode 2 is refused with
// transparent learns, and a battery mode needs a type 5 unit whose design names one.
TEST_F(Bbu, SetOptions) {
    // A type-5 battery whose design names a mode, and one with transparent learns.
    const std::string plovik = std::regex_replace(asUnit(5, 0), std::regex(R"("bbuMode": 0, "transparentLearns")"),
                                                  R"("bbuMode": 1, "transparentLearns")");
    const std::string transparent =
        std::regex_replace(kBattery, std::regex(R"("transparentLearns": 0)"), R"("transparentLearns": 1)");
    // The scenario's last learn time, which each write has to hand back unchanged.
    const uint32_t kLast = 4294967295u;
    // Seconds since the start of 2000: 9858 days * 86400 + 37800 for 10:30. It has to agree with
    // "time" in kBattery, from which the start times are counted.
    const uint32_t kClock = 851769000u; // 2026-12-28 10:30:00, a Monday
    // A start time is the next occurrence of that day at the full hour, and hours run from 0 to
    // 23. From Monday 10:30, Tuesday 23:00 is 36.5 hours away, written as 37 * 3600 - 1800. Monday
    // 10:00 has passed already, so it falls 6 days and 23.5 hours later. "off" changes the mode to
    // 1 and leaves the stored time alone.
    const SetCase cases[] = {
        {{"learnDelayInterval=168"},
         "Success",
         propsHex(2592000, 86399, 168, 0, 1, kLast),
         {"BBU-Prop=learnDelayInterval|Description=168 hour(s)"}},
        {{"learnDelayInterval=169"}, "learnDelayInterval shouldn't be not greater than 168 hours (7days)", "", {}},
        {{"bbuMode=2"}, "BBU Mode not supported ", "", {}},
        {{"autolearnmode=1"},
         "Success",
         propsHex(2592000, 86399, 4, 1, 1, kLast),
         {"BBU-Prop=autolearnmode|Description=1"}},
        {{"autolearnmode=2"},
         "Success",
         propsHex(2592000, 86399, 4, 2, 1, kLast),
         {"BBU-Prop=autolearnmode|Description=2"}},
        {{"autolearnmode=3"}, "Invalid AutoLearn mode.", "", {}},
        {{"autolearnmode=3"},
         "Success",
         propsHex(2592000, 86399, 4, 3, 1, kLast),
         {"BBU-Prop=autolearnmode|Description=3"},
         asUnit(1, 0)},
        {{"autolearnmode=258"},
         "Success",
         propsHex(2592000, 86399, 4, 2, 1, kLast),
         {"BBU-Prop=autolearnmode|Description=258"}},
        {{"autolearnmode=2"}, "Invalid AutoLearn mode.", "", {}, transparent},
        {{"bbuMode=3"},
         "Success",
         propsHex(2592000, 86399, 4, 0, 3, kLast),
         {"BBU-Prop=bbuMode|Description=3"},
         plovik},
        {{"bbuMode=256"}, "bbuMode range 0-255", "", {}, plovik},
        {{"bbuMode=3"}, "BBU Mode not supported ", "", {}, asUnit(5, 0)},
        {{"learnStartTime=off"},
         "Success",
         propsHex(2592000, 86399, 4, 1, 1, kLast),
         {"BBU-Prop=learnStartTime|Description=OFF"}},
        {{"learnStartTime=MON", "25"}, "not valid hour.", "", {}},
        {{"learnStartTime=MON", "24"}, "not valid hour.", "", {}},
        {{"learnStartTime=TUE", "23"},
         "Success",
         propsHex(2592000, kClock + 37 * 3600 - 1800, 4, 0, 1, kLast),
         {"BBU-Prop=learnStartTime|Description=TUE 23"}},
        {{"learnStartTime=TUE", "0"},
         "Success",
         propsHex(2592000, kClock + 13 * 3600 + 1800, 4, 0, 1, kLast),
         {"BBU-Prop=learnStartTime|Description=TUE 00"}},
        // Monday 10:30 on the controller clock: next Monday 10:00; Tuesday 09:00.
        {{"learnStartTime=MON", "10"},
         "Success",
         propsHex(2592000, kClock + 6 * 86400 + 23 * 3600 + 1800, 4, 0, 1, kLast),
         {"BBU-Prop=learnStartTime|Description=MON 10"}},
        {{"learnStartTime=TUE", "9"},
         "Success",
         propsHex(2592000, kClock + 23 * 3600 - 1800, 4, 0, 1, kLast),
         {"BBU-Prop=learnStartTime|Description=TUE 09"}},
    };
    for (const SetCase &c : cases) {
        stage(c.scenario);
        std::vector<std::string> args = {"/c0/bbu", "set"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("J");
        fe::Run r = run(args);
        std::string s = fe::unescape(r.r.out);
        bool ok = std::string(c.status) == "Success";
        EXPECT_EQ(member(r.r.out, "Status"), ok ? "Success" : "Failure") << s;
        if (!ok) {
            EXPECT_EQ(member(r.r.out, "Description"), c.status) << s;
        }
        std::vector<std::string> writes = propertyWrites();
        // Exactly one write for an accepted option and none for a refused one: a refusal must come
        // before anything is sent to the controller.
        EXPECT_EQ(writes, c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.written})
            << c.options[0];
        for (const std::string &row : c.rows) {
            // Splits the row at the bar: "BBU-Prop=learnDelayInterval|Description=168 hour(s)"
            // gives the key "BBU-Prop=learnDelayInterval" and the rest "Description=168 hour(s)".
            std::string key = row.substr(0, row.find('|'));
            std::string desc = row.substr(row.find('|') + 1);
            std::string want =
                "\"" + key.substr(0, key.find('=')) + "\" : \"" + key.substr(key.find('=') + 1) + "\",\n";
            EXPECT_NE(s.find("\"Description\" : \"" + desc.substr(desc.find('=') + 1) + "\""), std::string::npos) << s;
            // The comma and line break at the end are cut off again before the search, so it does
            // not matter what follows the pair in the answer.
            EXPECT_NE(s.find(want.substr(0, want.size() - 2)), std::string::npos) << s;
        }
        EXPECT_EQ(r.r.exitCode != 0, !ok) << c.options[0];
    }
}

// A written property is read back by the next process.
TEST_F(Bbu, SetIsReadBack) {
    stage(kBattery);
    fe::Run r = run({"/c0/bbu", "set", "learnDelayInterval=12", "J"});
    ASSERT_EQ(r.r.exitCode, 0) << r.r.out;
    // Runs on the same root without a new stage(), which would bring back the scenario's 4 hours.
    // Index 2 is the delay row of this section.
    r = run({"/c0/bbu", "show", "properties", "J"});
    EXPECT_EQ(section(r.r.out, "BBU_Properties")[2], "Learn Delay Interval=12 hour(s)");
}

// Start learn runs the learn cycle on the simulated clock; a failing option
// gives its failure row while the earlier option's row stays.
TEST_F(Bbu, StartLearnAndPartialFailure) {
    stage(kBattery);
    fe::Run r = run({"/c0/bbu", "start", "learn", "J"});
    EXPECT_EQ(member(r.r.out, "Status"), "Success") << fe::unescape(r.r.out);
    // Again the same root: the cycle started by the first command must still be running for a
    // second process to see it.
    r = run({"/c0/bbu", "show", "learn", "J"});
    EXPECT_EQ(section(r.r.out, "BBU Learn")[3], "Learn Cycle Active=Yes");

    stage(withFault(kModule, 0x05040000, 3));
    r = run({"/c0/vlt", "start", "learn", "J"});
    std::string s = fe::unescape(r.r.out);
    EXPECT_EQ(member(r.r.out, "Status"), "Failure") << s;
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "Start Veltro learn failed") << s;
    EXPECT_NE(s.find("\"Veltro-Prop\" : \"Start Learn\""), std::string::npos) << s;
    EXPECT_NE(r.r.exitCode, 0);

    // Two options, the second write refused: its failure row, the first's
    // success row, and properties accumulated over both writes.
    std::string second = kBattery;
    // Opcode 84214272 is 0x05050200, the properties write. "skip" lets the first write through and
    // fails the one after it, something withFault() cannot express.
    second.insert(second.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 84214272, "status": 3, "skip": 1}])");
    stage(second);
    r = run({"/c0/bbu", "set", "learnDelayInterval=5", "autolearnmode=1", "J"});
    s = fe::unescape(r.r.out);
    EXPECT_EQ(member(r.r.out, "Status"), "Failure") << s;
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "autoLearnmode set prop failed") << s;
    // The search is case-sensitive and the two rows spell their key differently: "BBU-Prop" for
    // the option that succeeded, "Bbu-Prop" for the one that failed.
    EXPECT_NE(s.find("\"BBU-Prop\" : \"learnDelayInterval\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"Bbu-Prop\" : \"autolearnmode\""), std::string::npos) << s;
    // The second record carries the delay of 5 from the first write together with the new mode 1.
    // The refused write is in the journal as well, which records what was sent and not what was
    // accepted.
    EXPECT_EQ(propertyWrites(), (std::vector<std::string>{propsHex(2592000, 86399, 5, 0, 1, 4294967295u),
                                                          propsHex(2592000, 86399, 5, 1, 1, 4294967295u)}));
    // Here the exit code is the status of the failed write, not the 255 that failed record reads
    // give.
    EXPECT_EQ(r.r.exitCode, 3);

    stage(kModule);
    r = run({"/c0/vlt", "set", "powermode=sleep", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "Power Mode Not supported ");
    // The option is turned down without sending the power mode opcode to the controller.
    EXPECT_EQ(journal().find("opcode=0x05060100"), std::string::npos);
}

// ---- energy pack ----------------------------------------------------------------

TEST_F(Bbu, EnergyPackStates) {
    // Several bits can be set at once, and the order in which they are judged decides the state.
    // Bit 1 alone is "Power Loss", but together with bit 0 it is "Missing", and bits 3 and 10
    // together still read "charging". Bit 6 on its own changes nothing and leaves "Optimal".
    const struct {
        unsigned fwStatus;
        const char *state;
    } cases[] = {{(1u << 0) | (1u << 1), "Missing"},
                 {(1u << 3) | (1u << 10), "charging"},
                 {1u << 9, "Failed"},
                 {1u << 19, "Missing cable"},
                 {1u << 1, "Power Loss"},
                 {1u << 6, "Optimal"}};
    for (const auto &c : cases) {
        // The view is served for OEM id 3, so the plain battery scenario would be refused before
        // its status bits matter.
        std::string scenario = withOem3(kBattery);
        scenario =
            std::regex_replace(scenario, std::regex("\"fwStatus\": 24"), "\"fwStatus\": " + std::to_string(c.fwStatus));
        stage(scenario);
        fe::Run r = run({"/c0", "show", "energypack", "J"});
        EXPECT_EQ(section(r.r.out, "Energy Pack Status"), std::vector<std::string>{std::string("State=") + c.state})
            << fe::unescape(r.r.out);
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

// The energy pack view and the battery commands exclude each other: without OEM id 3 the former is
// refused, and with it the latter are. The view also needs the hardware bit in the controller's
// information.
TEST_F(Bbu, EnergyPackRefusals) {
    stage(kBattery);
    fe::Run r = run({"/c0", "show", "energypack", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "Unsupported Command");
    // The refusal must come before the battery's status is read, so the journal may not hold that
    // opcode.
    EXPECT_EQ(journal().find("opcode=0x05010000"), std::string::npos);

    std::string noHw = withOem3(kBattery);
    // Turns the controller's "hardware present" value at offset 1456 from 1 to 0. The 14 is the
    // length of the text replaced and has to change with it.
    noHw.replace(noHw.find("[[1456, 4, 1]]"), 14, "[[1456, 4, 0]]");
    stage(noHw);
    r = run({"/c0", "show", "energypack", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "Unsupported command as energy pack hardware is not present");
    EXPECT_EQ(journal().find("opcode=0x05010000"), std::string::npos);
    EXPECT_NE(r.r.exitCode, 0);

    // The opposite direction: with this OEM id both showing and setting through the battery path
    // are refused, although the battery itself is present.
    stage(withOem3(kBattery));
    r = run({"/c0/bbu", "show", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "Unsupported Command");
    r = run({"/c0/bbu", "set", "learnDelayInterval=5", "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "Unsupported Command");
}

// ---- the controller report's battery section -------------------------------------

TEST_F(Bbu, ShowAllCarriesTheBatteryOverview) {
    stage(kBattery);
    fe::Run r = run({"/c0", "show", "all", "J"});
    std::string s = fe::unescape(r.r.out);
    std::smatch m;
    // Captures the first object of the section, up to its closing brace. It must be fatal, because
    // the capture is read next. The match refers into s, so s has to stay alive and unchanged
    // until the text is copied out.
    ASSERT_TRUE(std::regex_search(s, m, std::regex("\"BBU_Info\" : \\[\\s*\\{([^}]*)\\}"))) << s;
    // The texts are searched in this row alone, so the same words elsewhere in the long report
    // cannot satisfy the test.
    std::string row = m[1].str();
    for (const char *want :
         {"\"Model\" : \"BBU\"", "\"RetentionTime\" : \"48 hours +\"", "\"Temp\" : \"35C\"", "\"Mode\" : \"-\"",
          "\"MfgDate\" : \"2019/05/12\"", "\"Next Learn\" : \"2000/01/01  23:59:59\""})
        EXPECT_NE(row.find(want), std::string::npos) << want << "\n" << row;
    EXPECT_EQ(s.find("Failed to get BBU Information"), std::string::npos) << s;
    EXPECT_EQ(r.r.exitCode, 0);

    // For the controller report a missing battery is no error: the section is left out and the
    // command succeeds, while the battery's own view fails with code 34.
    stage(kNoBattery);
    r = run({"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::unescape(r.r.out).find("BBU_Info"), std::string::npos);
    EXPECT_EQ(r.r.exitCode, 0);
}

// The help is compared as a complete document, so trailing blanks, line breaks and the order of
// the entries count. An option added to the program's help needs its text here as well. In these
// runs the last argument is "help", so run() checks the plain envelope, not the JSON one.
TEST_F(Bbu, HelpEntriesAppear) {
    stage(kBattery);
    const std::pair<std::vector<std::string>, std::string> asks[] = {
        {{"/c0/bbu", "show", "help"},
         "kelvra /cx/bbu show \nkelvra /cx/bbu show all \nkelvra /cx/bbu show status \n"
         "kelvra /cx/bbu show properties \nkelvra /cx/bbu show learn \n"
         "kelvra /cx/bbu show gasgauge Offset=xxxx Numbytes=n \nkelvra /cx/bbu show modes \n"},
        {{"/c0/bbu", "set", "help"},
         "NAME: Set BBU properties on controller\n\n"
         "SYNTAX: kelvra /cx/bbu set [learnDelayInterval=&lt;val&gt;] [bbuMode=&lt;val&gt;]\n"
         "\t[autolearnmode=&lt;val&gt;] [powermode=sleep] [writeaccess=sealed]\n"
         "\t[learnStartTime=[DDD HH | off]]\n\n"
         "DESCRIPTION: Sets one or more learn or power properties of the battery backup unit.\n"
         "OPTIONS:\n"
         "    learnDelayInterval - delay of the learn cycle in hours.\n"
         "    bbuMode - the battery mode (see show modes).\n"
         "    autolearnmode - the automatic learn mode.\n"
         "    powermode=sleep - puts the battery backup unit to sleep.\n"
         "    writeaccess=sealed - seals the write access of the battery backup unit.\n"
         "    learnStartTime - day and hour at which learn cycles start (e.g. MON 8), or off.\n"
         "CONVENTION:\n/cx - specifies the controller where X is the controller index\n"
         "/bbu - Battery Backup Unit.\n\n\n"},
        {{"/c0", "show", "energypack", "help"},
         "NAME: Show Energypack\n\nSYNTAX: kelvra /cx show energypack \n\n"
         "DESCRIPTION: Displays the information of the energy pack of the controller.\n"
         "CONVENTION:\n/cx - specifies the controller where X is the controller index\n\n\n"},
    };
    for (const auto &ask : asks) {
        fe::Run r = run(ask.first);
        EXPECT_EQ(r.r.out, fe::helpDocument(ask.second)) << ask.first[1];
        EXPECT_EQ(r.r.exitCode, 0) << ask.first[1];
    }
}

} // namespace
