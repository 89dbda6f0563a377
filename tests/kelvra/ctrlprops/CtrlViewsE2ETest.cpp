// "/cx show <property>" for the properties shown in rows of their own shape
// (BIOS, data protection, personality, performance-tuning values, drive
// failure event options, auto-configuration, PCI address, temperatures,
// power use, the SBR dump), run through the real program against the
// simulated firmware.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CtrlPropsHelpers.h"
#include "E2EHelpers.h"

namespace {

using fe::unescape;

// Every capability these views test; distinct values in every record.
// hwPresent (1456) both temperature sensors; pdOperations (1516) degraded
// media; adapterOperations2 (1956) PI and performance tuning;
// adapterOperations3 (2024) personality change; performance-tuning entries
// {64, 3} and {255, 255} at 1584; temperatures 47 and 39 at 1993/1994.
// Properties: PI enabled (OnOffProperties bit 16), failure event options
// 0x37 (61). BIOS: ABS on, "Ignore errors", device exposure 8.
// Auto-configuration: the current record has option 5, low latency 1,
// error recovery disabled, reporting mode 2, multipath, multi init,
// discard timer 3, secure SED and the several-modes bit, options 0, 2, 5, 6;
// the capability record has every behaviour.
const char *const kRich = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 3, "device": 1, "function": 2, "domain": 5},
  "info": {"patch": [[1456, 4, 3072], [1516, 4, 65536], [1956, 4, 8193], [2024, 4, 1], [2120, 4, 0],
     [1584, 1, 64], [1585, 1, 3], [1586, 1, 255], [1587, 1, 255], [1993, 1, 47], [1994, 1, 39]]},
  "properties": {"seqNum": 3, "patch": [[32, 4, 65536], [61, 1, 55]]},
  "bios": {"patch": [[2, 1, 0], [3, 1, 2], [6, 1, 8], [10, 1, 1]]},
  "personality": {"bitmap": 1, "requested": 2, "patch": [[8, 1, 4], [9, 1, 1], [10, 1, 1], [11, 1, 6]]},
  "autoConfig": 5, "autoCfg": {"patch": [[8, 1, 73], [9, 1, 53], [12, 2, 10], [14, 2, 101]]},
  "autoCfgSupported": {"patch": [[8, 1, 255], [9, 1, 63], [12, 2, 6]]},
  "powerUsage": {"milliwatts": 12345}
 }
]})";

// No capability and zeroed records.
const char *const kBare = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[1456, 4, 0], [1516, 4, 0], [1956, 4, 0], [2024, 4, 0], [2120, 4, 0]]},
  "properties": {"seqNum": 3}
 }
]})";

// The rows of a JSON answer in document order (failure rows first), one
// line per row: its members joined by '|'.
std::vector<std::string> rows(const std::string &out) {
    // The pattern names one member for each row shape: property rows and their failures carry
    // Ctrl_Prop, power objects the milliwatt member, profile rows ProfID and behaviour settings
    // Method. The parentheses of the power member are escaped because the text is a regular
    // expression. A view with a new row shape needs its member added here, or a test that compares
    // rows() would not notice those rows.
    return ctrlprops::objects(out, "(Ctrl_Prop|Power\\(milli watts\\)|ProfID|Method)");
}

using ctrlprops::status;

// `scenario` with members added to the controller's object.
std::string with(const std::string &scenario, const std::string &members) {
    // The last ']' closes the controllers array, and the last '}' before it closes the last
    // controller, so the members land inside that object. The leading comma is added here, so
    // `members` starts directly with a key and the object must already hold something. Use this
    // before faulted(): once a fault list stands at the end, the last ']' is the one of that list
    // and the text would go into a fault.
    std::string s = scenario;
    s.insert(s.rfind('}', s.rfind(']')), ", " + members);
    return s;
}

// `scenario` with simulated firmware faults (a member of the root).
std::string faulted(const std::string &scenario, const std::string &faults) {
    // The last '}' of the text is the one of the root, so the fault list becomes a sibling of
    // "controllers". `faults` is a complete JSON array; its entries name the controller, the
    // command and the status to answer with, and "times" limits how many calls are hit.
    std::string s = scenario;
    s.insert(s.rfind('}'), ", \"faults\": " + faults);
    return s;
}

// `scenario` with the controller's record `key` (a member of the first
// controller) replaced by `record`.
std::string replaced(const std::string &scenario, const std::string &key, const std::string &record) {
    // The key is searched with its quotes, so "autoCfg" does not stop at "autoCfgSupported". The
    // first match counts, and its value must be an object. Nothing is merged: the new record
    // stands alone, so a replaced "info" loses the capability words, sensors and tuning entries of
    // kRich unless the caller lists them again.
    std::string s = scenario;
    // The key has to be present. With no match, `open` and `end` would both be npos and the result
    // would be the whole scenario, the record and the whole scenario once more.
    size_t at = s.find("\"" + key + "\"");
    size_t open = s.find('{', at);
    int depth = 0;
    size_t end = open;
    for (; end < s.size(); ++end) {
        // Counts nesting from the opening brace: 1 at `open`, 2 inside a nested object, and 0 at
        // the brace that closes the record, where the loop stops. Braces inside strings would be
        // counted too, so the scenario texts must not hold any within the replaced record.
        depth += s[end] == '{' ? 1 : s[end] == '}' ? -1 : 0;
        if (depth == 0)
            break;
    }
    return s.substr(0, open) + record + s.substr(end + 1);
}

// Adds nothing to the shared rig; it gives the tests here a suite name of their own. stage(),
// run() and root_ are inherited, and each test stages a scenario before it runs a command.
class CtrlViews : public ctrlprops::PropsRig {};

typedef std::vector<std::string> Rows;

// One keyword and its expected rows under the two base scenarios. The rows are compared as whole
// lists, so their order and number count as much as their texts.
struct ViewCase {
    const char *keyword;
    Rows rich;
    Rows bare;
    // True when the answer on kBare is a refusal or a failure. It is stated and not derived from
    // the rows, because bios, autoconfig, autopdcache and pci answer a zeroed controller with
    // ordinary default values and succeed.
    bool bareFails;
};

// The table is built at the first call and then kept, so the reference stays valid for the whole
// run.
const std::vector<ViewCase> &viewCases() {
    // The rich rows follow from the bytes in kRich. The supported personalities are pairs from
    // byte 8 on: {4, 1} and {1, 6}. The current bitmap 1 selects the second pair, and 6 is 2 + 4,
    // "HBA SDS ". The behaviours come from 101 = 1 + 4 + 32 + 64, "NONE R0 EPD JBOD". The order
    // count of performance tuning is shown as ten times the stored byte: 3 gives 30 and 255 gives
    // 2550. BIOS byte 2 is inverted: 0 reads as ON, hence ON on the bare controller too. Trailing
    // blanks belong to the texts.
    static const std::vector<ViewCase> cases = {
        {"bios",
         {"Ctrl_Prop=Basic Input/Output System (BIOS)|Value=ON", "Ctrl_Prop=Auto Boot Select(ABS)|Value=ON",
          "Ctrl_Prop=BIOS Boot Mode|Value=Ignore errors", "Ctrl_Prop=Device Exposure|Value=8"},
         {"Ctrl_Prop=Basic Input/Output System (BIOS)|Value=ON", "Ctrl_Prop=Auto Boot Select(ABS)|Value=OFF",
          "Ctrl_Prop=BIOS Boot Mode|Value=Stop on errors", "Ctrl_Prop=Device Exposure|Value=Expose All"},
         false},
        {"pi",
         {"Ctrl_Prop=PI Support|Value=ON", "Ctrl_Prop=PI Import|Value=ON"},
         {"Ctrl_Prop=PI Support|Value=Controller does not support Data Protection", "Ctrl_Prop=PI Import|Value=ON"},
         true},
        {"personality",
         {"Ctrl_Prop=Current Personality|Value=RAID ", "Ctrl_Prop=Requested Personality|Value=HBA ",
          "Ctrl_Prop=Supported Personalities|Value=HBA SDS ", "Ctrl_Prop=Behavior mode|Value=EPD ",
          "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD", "Ctrl_Prop=SES Management|Value=ON",
          "Ctrl_Prop=Secure SED|Value=ON", "Ctrl_Prop=Low Latency|Value=LOW", "Ctrl_Prop=BadBBU Latency|Value=OFF",
          "Ctrl_Prop=Error Recovery|Value=OFF", "Ctrl_Prop=Fail PD on Error|Value=ON", "Ctrl_Prop=SMART Mode|Value=2",
          "Ctrl_Prop=Pinned Cache|Value=ON", "Ctrl_Prop=Multipath|Value=ON", "Ctrl_Prop=Extended copy|Value=OFF",
          "Ctrl_Prop=Multi Init|Value=ON", "Ctrl_Prop=Fail Pd On Read MEError|Value=OFF",
          "Ctrl_Prop=Discard PinnedCache |Value=3"},
         {"Ctrl_Prop=Current Personality|Value=Controller does not support personality"},
         true},
        {"perfmodevalues",
         {"Ctrl_Prop=Perf Tuned Mode: 0, Max Flush lines|Value=64",
          "Ctrl_Prop=Perf Tuned Mode: 0, Number Order IOs|Value=30",
          "Ctrl_Prop=Perf Tuned Mode: 1, Max Flush lines|Value=255",
          "Ctrl_Prop=Perf Tuned Mode: 1, Number Order IOs|Value=2550"},
         {"Ctrl_Prop=Perf Mode Values|Value=FW doesn't support Perf Tuning"},
         true},
        {"pdfaileventoptions",
         {"Ctrl_Prop=Drive Detection Type|Value=Enabled, Use NVDATA value",
          "Ctrl_Prop=Drive Corrective Action|Value=Take Corrective Action",
          "Ctrl_Prop=Drive Error Threshold|Value=Every 5 minutes"},
         {"Ctrl_Prop=Drive Failure Event Options|Value=Controller does not support Drive Failure Event Options"},
         true},
        {"autoconfig",
         {"Ctrl_Prop=AutoConfig|Value=EPD", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
          "Ctrl_Prop=Support R0 Immediate|Value=Yes", "Ctrl_Prop=SES Management|Value=ON",
          "Ctrl_Prop=Secure SED|Value=ON", "Ctrl_Prop=Multipath|Value=ON", "Ctrl_Prop=Multi Init|Value=ON",
          "Ctrl_Prop=Low Latency|Value=LOW", "Ctrl_Prop=BadBBU Latency|Value=OFF", "Ctrl_Prop=Error Recovery|Value=OFF",
          "Ctrl_Prop=Fail PD on Error|Value=ON", "Ctrl_Prop=SMART Mode|Value=2", "Ctrl_Prop=Pinned Cache|Value=ON",
          "Ctrl_Prop=Extended copy|Value=OFF"},
         {"Ctrl_Prop=AutoConfig|Value=NONE", "Ctrl_Prop=Support R0 Immediate|Value=No"},
         false},
        {"autopdcache",
         {"Ctrl_Prop=AutoPDCache|Value=EPD", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
          "Ctrl_Prop=Support R0 Immediate|Value=Yes", "Ctrl_Prop=SES Management|Value=ON",
          "Ctrl_Prop=Secure SED|Value=ON", "Ctrl_Prop=Multipath|Value=ON", "Ctrl_Prop=Multi Init|Value=ON",
          "Ctrl_Prop=Low Latency|Value=LOW", "Ctrl_Prop=BadBBU Latency|Value=OFF", "Ctrl_Prop=Error Recovery|Value=OFF",
          "Ctrl_Prop=Fail PD on Error|Value=ON", "Ctrl_Prop=SMART Mode|Value=2", "Ctrl_Prop=Pinned Cache|Value=ON",
          "Ctrl_Prop=Extended copy|Value=OFF"},
         {"Ctrl_Prop=AutoPDCache|Value=NONE", "Ctrl_Prop=Support R0 Immediate|Value=No"},
         false},
        {"temperature",
         {"Ctrl_Prop=ROC temperature(Degree Celsius)|Value=47", "Ctrl_Prop=Ctrl temperature(Degree Celsius)|Value=39"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Temperature|Value=-|ErrMsg=Controller does not have temperature "
          "sensors|ErrCd=255"},
         true},
        {"pci",
         {"Ctrl_Prop=Bus Number|Value=3", "Ctrl_Prop=Device Number|Value=1", "Ctrl_Prop=Function Number|Value=2",
          "Ctrl_Prop=Domain ID|Value=5"},
         {"Ctrl_Prop=Bus Number|Value=0", "Ctrl_Prop=Device Number|Value=0", "Ctrl_Prop=Function Number|Value=0",
          "Ctrl_Prop=Domain ID|Value=0"},
         false},
        {"powermonitoringinfo",
         {"Controller=0|Power(milli watts)=12345"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=PowerMonitoring|Value=-|ErrMsg=Failed to get power information on "
          "Controller|ErrCd=1"},
         true},
    };
    return cases;
}

TEST_F(CtrlViews, EveryViewWithAndWithoutItsCapability) {
    for (const ViewCase &c : viewCases()) {
        // Staging again for each of the two passes gives the bare run its own controller, so no
        // value of the rich one can explain its rows.
        for (bool bare : {false, true}) {
            SCOPED_TRACE(std::string(c.keyword) + (bare ? " (bare)" : ""));
            stage(bare ? kBare : kRich);
            fe::Run r = run({"show", c.keyword});
            // The raw output is attached to the message, because the flattened rows do not show
            // where in the answer a missing row went.
            EXPECT_EQ(rows(r.r.out), bare ? c.bare : c.rich) << r.r.out;
            // The rich scenario has to succeed for each keyword; only the bare one may fail. The
            // two checks below then hold the status in the answer and the exit code to the same
            // verdict, so neither can change without the other.
            bool fails = bare && c.bareFails;
            EXPECT_EQ(status(r.r.out), fails ? "Failure" : "Success");
            EXPECT_EQ(r.r.exitCode != 0, fails);
        }
    }
}

// Scenario changes of one record and the rows they give.
struct EdgeCase {
    // Only labels the trace of a failing case. Several cases share a keyword, so the keyword alone
    // would not tell them apart.
    const char *name;
    const char *keyword;
    // The complete JSON text to stage, mostly kRich with one record exchanged or a fault added, so
    // that a changed row can be traced to that one difference.
    std::string scenario;
    Rows rows;
    bool keepsReadStatus = false; // a quiet failure: no failure row, the read's status as exit code
};

// The personality record: current, requested and the supported entries.
std::string personality(const std::string &record) { return replaced(kRich, "personality", record); }
// `scenario` with the current auto-configuration record and its option.
std::string autoCfg(const std::string &scenario, int option, const std::string &record) {
    // Changes two things that belong together: the current record and, outside that record, the
    // number of the option in force. replaced() runs first and leaves the "autoConfig" member
    // untouched.
    std::string s = replaced(scenario, "autoCfg", record);
    size_t at = s.find("\"autoConfig\": 5");
    // 15 is the length of the searched text, "autoConfig": 5 with its quotes. The scenario must
    // therefore still have option 5, as kRich does. Otherwise `at` is npos and replace() throws
    // std::out_of_range, so a second call on a result with another option does not work.
    return s.replace(at, 15, "\"autoConfig\": " + std::to_string(option));
}
// Short form for the cases that start from the unchanged rich controller.
std::string autoCfg(int option, const std::string &record) { return autoCfg(kRich, option, record); }

// Faults name commands by decimal opcode since JSON has no hexadecimal numbers: 67567872 is
// 0x04070100, the auto-configuration read. Without "times" both reads of that opcode fail. With
// "times": 1 only the first does, which is the capability read, so the current record still
// arrives and its rows remain.
const std::vector<EdgeCase> &edgeCases() {
    // Options are read bit by bit. 69 = 64 + 4 + 1 gives "NONE R0 JBOD", and 65 lacks the 4, so R0
    // goes and immediate R0 turns to "No". 65424 is 0xFF90: bit 4 and bits 7 to 15, ten bits
    // without a name and so ten dashes. The sensor word works alike: 1024 is the ROC sensor, 2048
    // the controller's, and 4608 = 4096 + 512 sets just the bits around them. A bus of 4294967295
    // is printed as a signed 32-bit number, -1.
    static const std::vector<EdgeCase> cases = {
        // No personality bit: an empty value, and no supported row even
        // though an entry for personality 0 exists.
        {"personality 0",
         "personality",
         autoCfg(personality(R"({"bitmap": 0, "requested": 0, "patch": [[8, 1, 0], [9, 1, 2]]})"), 0, "{}"),
         {"Ctrl_Prop=Current Personality|Value=", "Ctrl_Prop=Behavior mode|Value=NONE"}},
        // Two bits; the supported entry must match the whole byte.
        {"personality 3",
         "personality",
         personality(R"({"bitmap": 3, "requested": 0, "patch": [[8, 1, 1], [9, 1, 2], [10, 1, 3], [11, 1, 12]]})"),
         {"Ctrl_Prop=Current Personality|Value=RAID HBA ", "Ctrl_Prop=Supported Personalities|Value=SDS JBOD ",
          "Ctrl_Prop=Behavior mode|Value=EPD ", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
          "Ctrl_Prop=SES Management|Value=ON", "Ctrl_Prop=Secure SED|Value=ON", "Ctrl_Prop=Low Latency|Value=LOW",
          "Ctrl_Prop=BadBBU Latency|Value=OFF", "Ctrl_Prop=Error Recovery|Value=OFF",
          "Ctrl_Prop=Fail PD on Error|Value=ON", "Ctrl_Prop=SMART Mode|Value=2", "Ctrl_Prop=Pinned Cache|Value=ON",
          "Ctrl_Prop=Multipath|Value=ON", "Ctrl_Prop=Extended copy|Value=OFF", "Ctrl_Prop=Multi Init|Value=ON",
          "Ctrl_Prop=Fail Pd On Read MEError|Value=OFF", "Ctrl_Prop=Discard PinnedCache |Value=3"}},
        // No matching entry: no supported row; option 4: an empty
        // behaviour; option bit 4 alone: "-".
        {"personality unnamed option",
         "personality",
         autoCfg(personality(R"({"bitmap": 2, "requested": 0, "patch": [[8, 1, 1], [9, 1, 2]]})"), 4,
                 R"({"patch": [[14, 2, 16]]})"),
         {"Ctrl_Prop=Current Personality|Value=HBA ",
          "Ctrl_Prop=Behavior mode|Value=", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=-"}},
        // The several-modes bit only in the capability record: no
        // behaviour row.
        {"personality multi-mode only supported",
         "personality",
         replaced(autoCfg(6, R"({"patch": [[14, 2, 0]]})"), "autoCfgSupported", R"({"patch": [[12, 2, 14]]})"),
         {"Ctrl_Prop=Current Personality|Value=RAID ", "Ctrl_Prop=Requested Personality|Value=HBA ",
          "Ctrl_Prop=Supported Personalities|Value=HBA SDS ", "Ctrl_Prop=Behavior mode|Value=JBOD "}},
        // Both auto-configuration reads fail: the personality rows stay,
        // silently without the behaviour rows.
        {"personality without auto-configuration",
         "personality",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 67567872, "status": 3}])"),
         {"Ctrl_Prop=Current Personality|Value=RAID ", "Ctrl_Prop=Requested Personality|Value=HBA ",
          "Ctrl_Prop=Supported Personalities|Value=HBA SDS "},
         true},
        // A firmware without auto-configuration (invalid command): the same
        // rows, and a success.
        {"personality on a firmware without auto-configuration",
         "personality",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 67567872, "status": 1}])"),
         {"Ctrl_Prop=Current Personality|Value=RAID ", "Ctrl_Prop=Requested Personality|Value=HBA ",
          "Ctrl_Prop=Supported Personalities|Value=HBA SDS "}},
        // Only the capability read fails: the behaviour rows that rest on it
        // are left out and the command fails (quietly here, as above).
        {"personality without the capability record",
         "personality",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 67567872, "status": 3, "times": 1}])"),
         {"Ctrl_Prop=Current Personality|Value=RAID ", "Ctrl_Prop=Requested Personality|Value=HBA ",
          "Ctrl_Prop=Supported Personalities|Value=HBA SDS ", "Ctrl_Prop=Behavior mode|Value=EPD ",
          "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD"},
         true},
        {"autoconfig without the capability record",
         "autoconfig",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 67567872, "status": 3, "times": 1}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=AutoConfig|Value=-|ErrMsg=getautoPDcache failed|ErrCd=3",
          "Ctrl_Prop=AutoConfig|Value=EPD", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
          "Ctrl_Prop=Support R0 Immediate|Value=Yes"}},
        {"personality read fails",
         "personality",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 18612480, "status": 12}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Current Personality|Value=-|ErrMsg=getPersonality failed|ErrCd=12"}},
        // Auto-configuration options and the immediate RAID 0 row.
        {"autoconfig 0x45",
         "autoconfig",
         autoCfg(2, R"({"patch": [[14, 2, 69]]})"),
         {"Ctrl_Prop=AutoConfig|Value=R0", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 JBOD",
          "Ctrl_Prop=Support R0 Immediate|Value=Yes"}},
        {"autoconfig 0x41",
         "autoconfig",
         autoCfg(3, R"({"patch": [[14, 2, 65]]})"),
         {"Ctrl_Prop=AutoConfig|Value=ALLR0", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE JBOD",
          "Ctrl_Prop=Support R0 Immediate|Value=No"}},
        {"autoconfig option 4 and above 6",
         "autoconfig",
         autoCfg(9, R"({"patch": [[14, 2, 65424]]})"),
         {"Ctrl_Prop=AutoConfig|Value=", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=- - - - - - - - - -",
          "Ctrl_Prop=Support R0 Immediate|Value=No"}},
        // A zero capability record hides every behaviour.
        {"autoconfig without capabilities",
         "autoconfig",
         replaced(kRich, "autoCfgSupported", "{}"),
         {"Ctrl_Prop=AutoConfig|Value=EPD", "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
          "Ctrl_Prop=Support R0 Immediate|Value=Yes"}},
        {"autoconfig read fails",
         "autopdcache",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 67567872, "status": 3}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=AutoPDCache|Value=-|ErrMsg=getautoPDcache failed|ErrCd=3"}},
        // Least latency not offered: mode 0 only.
        {"perfmodevalues mode 0 only",
         "perfmodevalues",
         replaced(kRich, "info", R"({"patch": [[1956, 4, 8192], [2120, 4, 32768], [1584, 1, 64], [1585, 1, 3]]})"),
         {"Ctrl_Prop=Perf Tuned Mode: 0, Max Flush lines|Value=64",
          "Ctrl_Prop=Perf Tuned Mode: 0, Number Order IOs|Value=30"}},
        // Event options: zero, and the reserved bits changing nothing.
        {"pdfaileventoptions 0",
         "pdfaileventoptions",
         replaced(kRich, "properties", R"({"seqNum": 3, "patch": [[61, 1, 0]]})"),
         {"Ctrl_Prop=Drive Detection Type|Value=Disabled", "Ctrl_Prop=Drive Corrective Action|Value=Only Log Events",
          "Ctrl_Prop=Drive Error Threshold|Value=Every 8 Hours"}},
        {"pdfaileventoptions reserved bits",
         "pdfaileventoptions",
         replaced(kRich, "properties", R"({"seqNum": 3, "patch": [[61, 1, 217]]})"),
         {"Ctrl_Prop=Drive Detection Type|Value=Enabled, High latency is OK",
          "Ctrl_Prop=Drive Corrective Action|Value=Only Log Events",
          "Ctrl_Prop=Drive Error Threshold|Value=Every 1 Hours"}},
        {"pdfaileventoptions read fails",
         "pdfaileventoptions",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 16908544, "status": 3}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Drive Failure Event Options|Value=-|ErrMsg=getPDDgdDetectionType "
          "failed|ErrCd=3",
          "Ctrl=0|Status=Failed|Ctrl_Prop=Drive Failure Event Options|Value=-|ErrMsg=getPDDgdCorrectiveAction "
          "failed|ErrCd=3",
          "Ctrl=0|Status=Failed|Ctrl_Prop=Drive Failure Event Options|Value=-|ErrMsg=getPDDgdErrorThreshold "
          "failed|ErrCd=3"}},
        // The first read fails: the command asks the properties once, a
        // failed read too, and every row rests on that read.
        {"pdfaileventoptions first read fails",
         "pdfaileventoptions",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 16908544, "status": 3, "times": 1}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Drive Failure Event Options|Value=-|ErrMsg=getPDDgdDetectionType "
          "failed|ErrCd=3",
          "Ctrl=0|Status=Failed|Ctrl_Prop=Drive Failure Event Options|Value=-|ErrMsg=getPDDgdCorrectiveAction "
          "failed|ErrCd=3",
          "Ctrl=0|Status=Failed|Ctrl_Prop=Drive Failure Event Options|Value=-|ErrMsg=getPDDgdErrorThreshold "
          "failed|ErrCd=3"}},
        {"pdfaileventoptions oem 3",
         "pdfaileventoptions",
         with(kBare, "\"oem\": 3"),
         {"Ctrl_Prop=Drive Failure Event Options|Value=Adapter does not support Drive Failure Event Options"}},
        // BIOS settings: the other texts, and every read failing.
        {"bios off",
         "bios",
         replaced(kRich, "bios", R"({"patch": [[2, 1, 1], [3, 1, 7], [6, 1, 1]]})"),
         {"Ctrl_Prop=Basic Input/Output System (BIOS)|Value=OFF", "Ctrl_Prop=Auto Boot Select(ABS)|Value=OFF",
          "Ctrl_Prop=BIOS Boot Mode|Value=Stop on errors", "Ctrl_Prop=Device Exposure|Value=Expose All"}},
        {"bios pause, exposure 2",
         "bios",
         replaced(kRich, "bios", R"({"patch": [[3, 1, 1], [6, 1, 2]]})"),
         {"Ctrl_Prop=Basic Input/Output System (BIOS)|Value=ON", "Ctrl_Prop=Auto Boot Select(ABS)|Value=OFF",
          "Ctrl_Prop=BIOS Boot Mode|Value=Pause on errors", "Ctrl_Prop=Device Exposure|Value=2"}},
        {"bios safe mode",
         "bios",
         replaced(kRich, "bios", R"({"patch": [[3, 1, 3]]})"),
         {"Ctrl_Prop=Basic Input/Output System (BIOS)|Value=ON", "Ctrl_Prop=Auto Boot Select(ABS)|Value=OFF",
          "Ctrl_Prop=BIOS Boot Mode|Value=Safe mode on errors", "Ctrl_Prop=Device Exposure|Value=Expose All"}},
        {"bios read fails",
         "bios",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 17563904, "status": 4}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Basic Input/Output System (BIOS)|Value=-|ErrMsg=Bios failed|ErrCd=4",
          "Ctrl=0|Status=Failed|Ctrl_Prop=Auto Boot Select(ABS)|Value=-|ErrMsg=getbiosABS failed|ErrCd=4",
          "Ctrl=0|Status=Failed|Ctrl_Prop=BIOS Boot Mode|Value=-|ErrMsg=getBIOSBootMode failed|ErrCd=4",
          "Ctrl=0|Status=Failed|Ctrl_Prop=Device Exposure|Value=-|ErrMsg=get bios Device Exposure failed|ErrCd=4"}},
        // Data protection: off and import prevented; a failed properties read.
        {"pi off",
         "pi",
         replaced(kRich, "properties", R"({"seqNum": 3, "patch": [[32, 4, 131072]]})"),
         {"Ctrl_Prop=PI Support|Value=OFF", "Ctrl_Prop=PI Import|Value=OFF"}},
        {"pi read fails",
         "pi",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 16908544, "status": 3}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=PI Support|Value=-|ErrMsg=getPreventEnablePI failed|ErrCd=3",
          "Ctrl=0|Status=Failed|Ctrl_Prop=PI Import|Value=-|ErrMsg=getPreventPIImport failed|ErrCd=3"}},
        {"pi oem 3",
         "pi",
         with(kBare, "\"oem\": 3"),
         {"Ctrl_Prop=PI Support|Value=Controller does not support Data Integrity", "Ctrl_Prop=PI Import|Value=ON"}},
        // Hardware rows: one sensor; a bus number of all ones; a failed
        // PCI read and a failed power read.
        {"temperature controller sensor only",
         "temperature",
         replaced(kRich, "info", R"({"patch": [[1456, 4, 2048], [1993, 1, 47], [1994, 1, 39]]})"),
         {"Ctrl_Prop=Ctrl temperature(Degree Celsius)|Value=39"}},
        {"temperature I/O processor sensor only",
         "temperature",
         replaced(kRich, "info", R"({"patch": [[1456, 4, 1024], [1993, 1, 47], [1994, 1, 39]]})"),
         {"Ctrl_Prop=ROC temperature(Degree Celsius)|Value=47"}},
        {"temperature neighbouring bits only",
         "temperature",
         replaced(kRich, "info", R"({"patch": [[1456, 4, 4608], [1993, 1, 47], [1994, 1, 39]]})"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Temperature|Value=-|ErrMsg=Controller does not have temperature "
          "sensors|ErrCd=255"}},
        {"pci bus all ones",
         "pci",
         replaced(kRich, "pci", R"({"vendorId": 4096, "deviceId": 4322, "bus": 4294967295, "device": 255})"),
         {"Ctrl_Prop=Bus Number|Value=-1", "Ctrl_Prop=Device Number|Value=255", "Ctrl_Prop=Function Number|Value=0",
          "Ctrl_Prop=Domain ID|Value=0"}},
        {"pci read fails",
         "pci",
         faulted(kRich, R"([{"ctrlId": 1, "cmdType": 1, "cmd": 11, "status": 5}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=PCI|Value=-|ErrMsg=getpciinfo failed|ErrCd=5"}},
        {"power read fails",
         "powermonitoringinfo",
         faulted(kRich, R"([{"ctrlId": 1, "opcode": 18285312, "status": 7}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=PowerMonitoring|Value=-|ErrMsg=Failed to get power information on "
          "Controller|ErrCd=7"}},
    };
    return cases;
}

TEST_F(CtrlViews, EdgeCasesOfTheViews) {
    for (const EdgeCase &c : edgeCases()) {
        SCOPED_TRACE(c.name);
        stage(c.scenario);
        fe::Run r = run({"show", c.keyword});
        // The scenario is printed with the answer, since most cases differ from the rich
        // controller in a few bytes only.
        EXPECT_EQ(rows(r.r.out), c.rows) << c.scenario << r.r.out;
        // Failure rows and refusals make the command fail; the answer says
        // what the exit code says.
        bool failed = false;
        // The verdict is derived from the expected rows, so a new case with a failure row or a
        // "does not support" text needs no flag. The match is on that exact wording: a refusal
        // phrased as "doesn't support", like the one of perfmodevalues in viewCases(), would not
        // be found here.
        for (const std::string &row : c.rows)
            failed = failed || row.find("|Status=Failed|") != std::string::npos ||
                     row.find("does not support") != std::string::npos;
        // The || binds tighter than the ?:, so either reason is enough for "Failure".
        // keepsReadStatus covers the personality cases whose rows look complete although an
        // auto-configuration read failed.
        EXPECT_EQ(status(r.r.out), failed || c.keepsReadStatus ? "Failure" : "Success");
        EXPECT_EQ(r.r.exitCode != 0, failed || c.keepsReadStatus);
    }
}

// Several views in one command keep their order; the power object is
// appended as it stood after each read, and both auto-configuration
// keywords give full sets.
TEST_F(CtrlViews, SeveralViewsInOneCommand) {
    // The same keyword stands first and last, with another view in between. This shows that rows
    // follow the order of the arguments and that a repeated keyword gives its object again and is
    // not merged with the first.
    stage(kRich);
    fe::Run r = run({"show", "powermonitoringinfo", "temperature", "powermonitoringinfo"});
    EXPECT_EQ(rows(r.r.out),
              (Rows{"Controller=0|Power(milli watts)=12345", "Ctrl_Prop=ROC temperature(Degree Celsius)|Value=47",
                    "Ctrl_Prop=Ctrl temperature(Degree Celsius)|Value=39", "Controller=0|Power(milli watts)=12345"}))
        << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);

    // An empty capability record removes the ON/OFF behaviour rows and leaves three rows per
    // keyword. The two sets then differ only in their first row, which carries the name of the
    // keyword used, and the second keyword must not be shortened because the first has already
    // shown the same data.
    stage(replaced(kRich, "autoCfgSupported", "{}"));
    r = run({"show", "autopdcache", "autoconfig"});
    EXPECT_EQ(rows(r.r.out), (Rows{"Ctrl_Prop=AutoPDCache|Value=EPD",
                                   "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
                                   "Ctrl_Prop=Support R0 Immediate|Value=Yes", "Ctrl_Prop=AutoConfig|Value=EPD",
                                   "Ctrl_Prop=Supported Auto Configure Behaviors|Value=NONE R0 EPD JBOD",
                                   "Ctrl_Prop=Support R0 Immediate|Value=Yes"}))
        << r.r.out;
}

// A successful SBR read writes the answer at once, then the dump: sixteen
// lines of sixteen bytes after a line break, with JSON output on standard
// error; no row of the command shows.
TEST_F(CtrlViews, SbrDumpEndsTheAnswer) {
    // The pattern i * 7 + 3 modulo 256 starts 3, 10, 17 and wraps at i = 37, where 262 becomes 6.
    // Because 7 is odd, all 256 values differ, so a shifted, swapped or repeated byte changes the
    // dump.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += (i ? "," : "") + std::to_string((i * 7 + 3) & 0xFF);
    // The loop above puts a comma before each number except the first, which keeps the array valid
    // JSON.
    stage(with(kRich, "\"sbr\": {\"bytes\": [" + bytes + "]}"));
    // The dump stands between two ordinary views, so the test covers both a row collected before
    // it and a property that comes after it.
    fe::Run r = run({"show", "temperature", "sbr", "pci"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    EXPECT_EQ(status(r.r.out), "Success");
    // The answer itself must name the dump in its description, as no row is left that could tell
    // what the command did.
    EXPECT_NE(unescape(r.r.out).find("\"Description\" : \"SBR\""), std::string::npos) << r.r.out;
    // Neither the temperatures collected before the dump nor the PCI address asked for after it
    // may appear.
    EXPECT_TRUE(rows(r.r.out).empty()) << r.r.out;
    std::string dump;
    for (int i = 0; i < 256; ++i) {
        // Two hexadecimal digits, a blank and the terminating zero need four bytes, because the
        // value is masked to 0xFF.
        char b[8];
        std::snprintf(b, sizeof b, "%02x ", (i * 7 + 3) & 0xFF);
        // The line break comes before each group of sixteen, so the dump opens with an empty line,
        // and each line keeps the blank after its last byte. The text starts with a line break and
        // "03 0a 11 18 1f 26 ".
        dump += (i % 16 == 0 ? "\n" : "") + std::string(b);
    }
    dump += "\n";
    // Full equality also proves that nothing else, such as a warning, was written to standard
    // error.
    EXPECT_EQ(r.r.err, dump);
    // The first 17 characters are the line break, five complete bytes and one digit of the sixth.
    // That is enough to recognise the dump if it had gone to standard output as well.
    EXPECT_EQ(r.r.out.find(dump.substr(0, 17)), std::string::npos) << r.r.out;
}

// The counterpart of the successful dump: a failed read ends nothing. It becomes an ordinary
// failure row, and the temperatures named after it are still read and shown.
TEST_F(CtrlViews, SbrReadFailureIsARow) {
    // kRich has no "sbr" member, which is what makes the simulated read fail with status 34.
    stage(kRich);
    fe::Run r = run({"show", "sbr", "temperature"});
    EXPECT_EQ(rows(r.r.out),
              (Rows{"Ctrl=0|Status=Failed|Ctrl_Prop=SBR|Value=-|ErrMsg=Failed to get data on Controller|ErrCd=34",
                    "Ctrl_Prop=ROC temperature(Degree Celsius)|Value=47",
                    "Ctrl_Prop=Ctrl temperature(Degree Celsius)|Value=39"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
    // The temperatures succeeded, yet one failed property is enough to make the whole command
    // fail.
    EXPECT_NE(r.r.exitCode, 0);
}

// The single rows and the routines of their own: key id, drive performance
// monitoring, IOV, bad blocks, host LED management of JBODs, the write-back
// check and drive power saving. Each case: a scenario, one keyword, the rows
// and whether the command fails.
struct RowCase {
    // Names the case in the trace. The keyword is no substitute, as wbsupport and ds appear in
    // many cases.
    const char *name;
    // May hold two words, as in "securitykey keyid"; the test splits it at the blank into separate
    // arguments.
    const char *keyword;
    std::string scenario;
    Rows rows;
    // Stated for each case, because the refusals here have no common wording from which it could
    // be derived: "DPM Feature is not supported" is a plain property row and still a failure.
    bool fails;
};

// A controller with every capability of these rows: security
// (adapterOperations bit 26), DPM (adapterOperations5 bit 28), power states
// (pdOperations bit 8), power savings and maximum-with-cache (ldOperations
// bits 12 and 13); spin-down of unconfigured drives (OnOffProperties bit 7),
// spin-down time 30, policy 6, suspension 2 hours from minute 90, enclosure
// spin-up 4 drives every 12 seconds; manufacturing defaults with power saving
// suspended on a schedule (0x46 at 55).
std::string rowController(const std::string &members, const std::string &info = "[1504, 4, 67108864], "
                                                                                "[2120, 4, 268435456], "
                                                                                "[1516, 4, 256], [1508, 4, 12288]") {
    // `info` replaces the default patches as a whole. Passing "[2120, 4, 0]" thus takes away
    // security, power states and power savings together with DPM, and a case has to repeat the
    // words it still needs. `members` is added after the last record with its own comma. When it
    // is empty the comma is left out too, which keeps the JSON valid.
    return std::string(R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [)") +
           info + R"(]},
  "properties": {"seqNum": 3, "patch": [[32, 4, 128], [38, 2, 30], [40, 1, 6], [41, 1, 2], [42, 2, 90],
     [44, 1, 4], [45, 1, 12], [25, 1, 1]]},
  "mfcDefaults": {"patch": [[55, 1, 70]]})" +
           (members.empty() ? "" : ",\n  " + members) + "\n }\n]}";
}

// One virtual drive whose progress shows a reconstruction.
const char *const kReconVd = R"("drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
  "vds": [{"targetId": 1, "name": "r", "raid": 1, "drivesPerSpan": 2, "progress": {"patch": [[0, 4, 8]]},
           "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}])";

// The order is part of the contract, as other expectations are cut from this list by position: the
// first three rows are what remains without virtual-drive power saving, the first five stand
// before the suspension rows, and the last two after them. A row inserted here shifts those cuts.
// The numbers come from the properties of rowController(): 30 at 38, suspension 2 and 90 at 41 and
// 42, and 4 drives and 12 seconds at 44 and 45.
const Rows kDsRows = {"Ctrl_Prop=SpnDwnUncDrv|Value=Enabled",
                      "Ctrl_Prop=SpnDwnHS|Value=Enabled",
                      "Ctrl_Prop=SpnDwnTm|Value=30 minute(s)",
                      "Ctrl_Prop=SpnDwnCfgDrv|Value=Enabled",
                      "Ctrl_Prop=DefaultLdPSPolicy|Value=Maximum without caching",
                      "Ctrl_Prop=DsblLdPsInterval|Value=2 hours",
                      "Ctrl_Prop=DsblLdPsTime|Value=90 minutes",
                      "Ctrl_Prop=SpnUpEncDly|Value=12 second(s)",
                      "Ctrl_Prop=spinUpEncDrvCnt|Value=4 "};

// The power-saving rows with the suspension text for `mfc` at byte 55.
Rows dsWithSuspension(const std::string &text) {
    // Keeps the five rows before the suspension, puts one DsblPwStt row where the two interval
    // rows stood, and adds the last two, so eight rows result in place of nine. An empty text
    // still gives the row, as when nothing is suspended.
    Rows r(kDsRows.begin(), kDsRows.begin() + 5);
    r.push_back("Ctrl_Prop=DsblPwStt|Value=" + text);
    r.insert(r.end(), kDsRows.end() - 2, kDsRows.end());
    return r;
}

// Exchanges the byte at offset 55 of the manufacturing defaults and leaves the rest of the
// controller as it is, so the ds cases that use it differ in the suspension setting alone.
std::string withMfc(int value) {
    std::string s = rowController("");
    size_t at = s.find("[55, 1, 70]");
    // The searched text is 11 characters long and must match the one in rowController() to the
    // blank. If the literal there changes, find() gives npos and replace() throws.
    return s.replace(at, 11, "[55, 1, " + std::to_string(value) + "]");
}

// Filled at the first call, which a test makes at run time. kDsRows, which is set up when the
// program starts, is therefore complete before it is copied into the table.
const std::vector<RowCase> &rowCases() {
    // Several cases pin the order of checks. A missing battery (type 0) is reported before its
    // status word and before a running reconstruction. For the suspension byte, 255 gives the "all
    // disabled" text although it contains the schedule bit 0x40, while 127 with the same bit gives
    // the interval rows; 6 = 4 + 2 names the configured drives and not the spares. The bad block
    // count 5000000000 lies above 2^32 and would show as 705032704 if it were cut to 32 bits.
    static const std::vector<RowCase> cases = {
        {"key id, security on",
         "securitykey keyid",
         rowController(R"("security": true)"),
         {"Ctrl_Prop=KeyID|Value="},
         false},
        {"key id, security off",
         "securitykey keyid",
         rowController("", "[2120, 4, 0]"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=KeyID|Value=-|ErrMsg=Security is disabled.|ErrCd=255"},
         true},
        {"dpm on", "dpm", rowController(R"("dpm": {"started": true})"), {"Ctrl_Prop=DPM|Value=ON"}, false},
        {"dpm off", "dpm", rowController(R"("dpm": {"started": false})"), {"Ctrl_Prop=DPM|Value=OFF"}, false},
        {"dpm unsupported",
         "dpm",
         rowController(R"("dpm": {"started": true})", "[2120, 4, 0]"),
         {"Ctrl_Prop=DPM|Value=DPM Feature is not supported"},
         true},
        {"dpm read fails",
         "dpm",
         rowController(""),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=DPM|Value=-|ErrMsg=command is not supported|ErrCd=1"},
         true},
        {"iov enabled",
         "iov",
         rowController(R"("iov": {"patch": [[0, 4, 1]]})"),
         {"Ctrl_Prop=IOV support Reset NowEx|Value=Enabled"},
         false},
        {"iov disabled",
         "iov",
         rowController(R"("iov": {"patch": [[0, 4, 2]]})"),
         {"Ctrl_Prop=IOV support Reset NowEx|Value=Disabled"},
         false},
        {"iov read fails",
         "iov",
         faulted(rowController(""), R"([{"ctrlId": 1, "opcode": 18416128, "status": 3}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=IOV support Reset NowEx|Value=-|ErrMsg=getIOVPrivateInfo failed|ErrCd=3"},
         true},
        {"bad blocks",
         "badblocks",
         rowController(R"("nvcache": {"total": 4096, "bad": 5000000000})"),
         {"Ctrl_Prop=Bad Block Count|Value=5000000000"},
         false},
        {"bad blocks read fails",
         "badblocks",
         rowController(""),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Bad Block Count|Value=-|ErrMsg=BadBlockCount failed|ErrCd=34"},
         true},
        // Host LED management: the capability copy must have the SES bit.
        {"jbod host led on",
         "jbodhostledmgmt",
         rowController(R"("autoCfgSupported": {"patch": [[12, 2, 4]]}, "autoCfg": {"patch": [[12, 2, 4]]})"),
         {"Ctrl_Prop=Host LED Management for JBOD|Value=ON"},
         false},
        {"jbod host led off",
         "jbodhostledmgmt",
         rowController(R"("autoCfgSupported": {"patch": [[12, 2, 4]]})"),
         {"Ctrl_Prop=Host LED Management for JBOD|Value=OFF"},
         false},
        {"jbod host led unsupported",
         "jbodhostledmgmt",
         rowController(R"("autoCfg": {"patch": [[12, 2, 4]]})"),
         {"Ctrl_Prop=Host LED Management for JBOD|Value=Controller does not support Host LED Management for JBOD"},
         true},
        // Write back: the battery's state, then a reconstruction.
        {"write back possible",
         "wbsupport",
         rowController(R"("battery": {"type": 2, "fwStatus": 64})"),
         {"Ctrl_Prop=WBSUPPORT|Value=Write Back is possible now"},
         false},
        {"write back, no battery",
         "wbsupport",
         rowController(R"("battery": {"type": 0, "fwStatus": 3072})"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=WBSUPPORT|Value=-|ErrMsg=No battery present.|ErrCd=255"},
         true},
        {"write back, replace and learning",
         "wbsupport",
         rowController(R"("battery": {"type": 6, "fwStatus": 1088})"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=WBSUPPORT|Value=-|ErrMsg=Learn cycle is active currently.|ErrCd=255"},
         true},
        {"write back, capacity low",
         "wbsupport",
         rowController(R"("battery": {"type": 2, "fwStatus": 2048})"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=WBSUPPORT|Value=-|ErrMsg=Battery capacity is below the threshold "
          "value.|ErrCd=255"},
         true},
        {"write back, periodic learn only",
         "wbsupport",
         rowController(R"("battery": {"type": 6, "fwStatus": 4128})"),
         {"Ctrl_Prop=WBSUPPORT|Value=Write Back is possible now"},
         false},
        {"write back, reconstruction",
         "wbsupport",
         rowController(std::string(R"("battery": {"type": 2}, )") + kReconVd),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=WBSUPPORT|Value=-|ErrMsg=Reconstruction is in progress.|ErrCd=255"},
         true},
        {"write back, reconstruction without battery",
         "wbsupport",
         rowController(std::string(R"("battery": {"type": 0}, )") + kReconVd),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=WBSUPPORT|Value=-|ErrMsg=No battery present.|ErrCd=255"},
         true},
        {"write back, battery read fails",
         "wbsupport",
         rowController(""),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=WBSUPPORT|Value=-|ErrMsg=hardware component not present|ErrCd=34"},
         true},
        // Drive power saving.
        {"ds", "ds", rowController(""), kDsRows, false},
        {"ds without virtual-drive power saving", "ds", rowController("", "[1516, 4, 256]"),
         Rows(kDsRows.begin(), kDsRows.begin() + 3), false},
        {"ds without power states",
         "ds",
         rowController("", "[1508, 4, 12288]"),
         {"Ctrl_Prop=DS|Value=Controller does not support Power savings."},
         true},
        {"ds all disabled", "ds", withMfc(255), dsWithSuspension("All power saving options are disabled!!"), false},
        // 0x7F has the schedule bit: the interval rows, not a text.
        {"ds all enabled", "ds", withMfc(127), kDsRows, false},
        {"ds configured and spares", "ds", withMfc(6),
         dsWithSuspension("Don't auto spin down configured drives is set"), false},
        {"ds spares", "ds", withMfc(2), dsWithSuspension("Don't auto spin down Hot Spare drives is set"), false},
        {"ds unconfigured", "ds", withMfc(1), dsWithSuspension("Don't auto spin down unconfigured drives is set"),
         false},
        {"ds nothing suspended", "ds", withMfc(0), dsWithSuspension(""), false},
        {"ds defaults unreadable",
         "ds",
         faulted(rowController(""), R"([{"ctrlId": 1, "opcode": 17695233, "status": 3}])"),
         {"Ctrl=0|Status=Failed|Ctrl_Prop=DsblLDPS|Value=-|ErrMsg=Failed to read MFC default data|ErrCd=3",
          "Ctrl_Prop=SpnDwnUncDrv|Value=Enabled", "Ctrl_Prop=SpnDwnHS|Value=Enabled",
          "Ctrl_Prop=SpnDwnTm|Value=30 minute(s)", "Ctrl_Prop=SpnDwnCfgDrv|Value=Enabled",
          "Ctrl_Prop=DefaultLdPSPolicy|Value=Maximum without caching", "Ctrl_Prop=SpnUpEncDly|Value=12 second(s)",
          "Ctrl_Prop=spinUpEncDrvCnt|Value=4 "},
         true},
    };
    return cases;
}

TEST_F(CtrlViews, SingleRowsAndTheirRoutines) {
    for (const RowCase &c : rowCases()) {
        SCOPED_TRACE(c.name);
        stage(c.scenario);
        std::vector<std::string> args = {"show"};
        std::string words = c.keyword;
        // Splits the keyword at single blanks. For "securitykey keyid" the first pass finds the
        // blank at 11, adds "securitykey" and goes on at 12; the second finds none, adds the rest
        // and sets `at` to npos, which ends the loop. A keyword without a blank takes one pass.
        for (size_t at = 0; at != std::string::npos;) {
            size_t blank = words.find(' ', at);
            // Without a further blank, npos is passed as the length, which substr() takes as
            // everything up to the end.
            args.push_back(words.substr(at, blank == std::string::npos ? blank : blank - at));
            at = blank == std::string::npos ? blank : blank + 1;
        }
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << c.scenario << r.r.out;
        EXPECT_EQ(status(r.r.out), c.fails ? "Failure" : "Success");
    }
}

// A controller without power states: the refusal is a failure row, in the
// detailed status, and no property row.
TEST_F(CtrlViews, DsRefusalIsAFailureRow) {
    // Only the virtual-drive word is given, so the power-state bit that the ds view asks for first
    // is clear and the whole view is refused.
    stage(rowController("", "[1508, 4, 12288]"));
    fe::Run r = run({"show", "ds"});
    // 255 is the code of a refusal made by the program itself, as in the ErrCd of the security and
    // battery rows; no firmware status is passed on here.
    EXPECT_EQ(r.r.exitCode, 255) << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
    const std::string out = fe::unescape(r.r.out);
    // rows() does not tell in which section an object stands, so the section titles are looked up
    // in the answer itself.
    EXPECT_EQ(out.find("\"Controller Properties\""), std::string::npos) << out;
    // The position is required, not just expected, because the next search starts from it.
    // Searching from there makes sure that the refusal stands after the title of the detailed
    // status and not somewhere before it.
    const size_t detailed = out.find("\"Detailed Status\"");
    ASSERT_NE(detailed, std::string::npos) << out;
    EXPECT_NE(out.find("\"Controller does not support Power savings.\"", detailed), std::string::npos) << out;
}

// The description is the text the last property leaves: the write-back
// refusal shows only when that property comes last.
TEST_F(CtrlViews, DescriptionOfTheLastPropertyOnly) {
    // A controller without a battery makes wbsupport fail in both orders. The order of the
    // keywords is then the only thing that can change the description.
    const std::string noBattery = rowController(R"("battery": {"type": 0, "fwStatus": 3072})");
    struct {
        std::vector<std::string> args;
        const char *description;
    } cases[] = {
        {{"show", "rebuildrate", "wbsupport"}, "Write Back is not possible now"},
        {{"show", "wbsupport", "rebuildrate"}, "None"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        stage(noBattery);
        fe::Run r = run(c.args);
        EXPECT_EQ(ctrlprops::describe(r.r.out), c.description) << r.r.out;
        // The failure sticks: a rebuild rate read successfully after the refused property does not
        // turn the answer into a success, even though the description falls back to "None".
        EXPECT_EQ(status(r.r.out), "Failure");
        // One row for each property, so the later one does not push out the earlier in either
        // order; only the description is overwritten.
        EXPECT_EQ(rows(r.r.out).size(), 2u) << r.r.out;
    }
}

// Without PCIe lane support the link view ends the command with its
// refusal: rows named before it are not shown, properties after it not
// handled. A failed read of the link records ends it likewise.
TEST_F(CtrlViews, LinkConfigurationEndsTheCommandWhenRefused) {
    // The default capability word at 2120 has just bit 28 set, so lane support is missing. The
    // view under test stands between two others to cover what happens on both sides of it.
    stage(rowController(""));
    fe::Run r = run({"show", "temperature", "linkconfig", "ds"});
    std::string out = unescape(r.r.out);
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_NE(out.find("\"Description\" : \"Controller does not support Lane Configuration\""), std::string::npos)
        << out;
    // The temperature view ran before the refusal, but its result is dropped along with the one of
    // ds. This differs from a failed SBR read, after which the remaining properties are still
    // handled.
    EXPECT_TRUE(rows(r.r.out).empty()) << out;
    EXPECT_NE(r.r.exitCode, 0);

    // 16 sets the bit for lane support, so the command passes the first check. The scenario has no
    // link records, which makes the read itself fail and leads to the other description.
    stage(rowController("", "[2120, 4, 16]"));
    r = run({"show", "linkconfig"});
    out = unescape(r.r.out);
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_NE(out.find("\"Description\" : \"Failed to retrieve link config information\""), std::string::npos) << out;
}

// Profiles: the list and the choice of one. Support is the two-bit field at
// bits 1-2 of adapterOperations5 (2120).
std::string profileController(int support, const std::string &profiles, const std::string &more = "") {
    // The shift puts the value into bits 1-2: support 1 is written as 2, support 2 as 4, and 0
    // leaves the field clear. In the cases below 1 allows showing and setting, 2 only showing, and
    // 0 neither. `more` goes inside the personality record behind "requested", so it has to begin
    // with a comma. `profiles` is a complete JSON object.
    return std::string(R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"patch": [[2120, 4, )") +
           std::to_string(support << 1) + R"(]]},
  "personality": {"bitmap": 4, "requested": 0)" +
           more + R"(},
  "profiles": )" +
           profiles + "\n }\n]}";
}

// Profile 2 is in force and 1 is requested, so Curr and Pend fall on different rows. The flags
// have no bit in common: 18 = 16 + 2 goes with WBSup and Cmp, and 5 = 4 + 1 with Dflt and Optm. A
// column that reads the wrong bit therefore shows in both rows.
const char *const kTwoProfiles = R"({"current": 2, "requested": 1, "entries": [
    {"id": 1, "mode": 2, "maxPd": 240, "maxLd": 0, "maxAhci": 0, "maxNvme": 32, "flags": 18},
    {"id": 2, "mode": 1, "maxPd": 128, "maxLd": 64, "maxAhci": 8, "maxNvme": 24, "flags": 5}]})";

// maxNvme is shown as MaxPCIeDev. The limits differ within each entry, so two columns that trade
// places do not go unnoticed.
const Rows kTwoProfileRows = {
    "Mode=HBA|ProfID=1|MaxPhyDrv=240|MaxLD=0|MaxPCIeDev=32|MaxAHCIDev=0|Dflt=No|Curr=No|Optm=No|Pend=Yes|WBSup=Yes|"
    "Cmp=Yes",
    "Mode=RAID|ProfID=2|MaxPhyDrv=128|MaxLD=64|MaxPCIeDev=24|MaxAHCIDev=8|Dflt=Yes|Curr=Yes|Optm=Yes|Pend=No|WBSup=No|"
    "Cmp=No"};

// Gives the first description in the answer, or an empty string if there is none. The text ends at
// the next quotation mark, so a description that contains one would come back shortened.
std::string describe(const std::string &out) {
    std::smatch m;
    // The copy needs a name: the match keeps iterators into the searched string, and
    // regex_search() does not accept a temporary together with a match object.
    std::string s = unescape(out);
    return std::regex_search(s, m, std::regex("\"Description\" : \"([^\"]*)\"")) ? m[1].str() : "";
}

TEST_F(CtrlViews, ProfileListShows) {
    struct Case {
        const char *name;
        std::string scenario;
        Rows rows;
        std::string result; // "Success", or the failure's description
    };
    // In "modes" the current profile 9 is not in the list, so no row says Curr=Yes, and the
    // unknown mode 16 is shown as "Undefined" and not left out. An empty list is a success without
    // rows. An unreadable one has no rows either, but fails with the description "None", so the
    // rows alone do not separate the two.
    const Case cases[] = {
        {"two profiles", profileController(1, kTwoProfiles), kTwoProfileRows, "Success"},
        {"show only", profileController(2, kTwoProfiles), kTwoProfileRows, "Success"},
        {"modes",
         profileController(1, R"({"current": 9, "entries": [{"id": 3, "mode": 8}, {"id": 4, "mode": 16}]})"),
         {"Mode=JBOD|ProfID=3|MaxPhyDrv=0|MaxLD=0|MaxPCIeDev=0|MaxAHCIDev=0|Dflt=No|Curr=No|Optm=No|Pend=No|WBSup=No|"
          "Cmp=No",
          "Mode=Undefined|ProfID=4|MaxPhyDrv=0|MaxLD=0|MaxPCIeDev=0|MaxAHCIDev=0|Dflt=No|Curr=No|Optm=No|Pend=No|"
          "WBSup=No|Cmp=No"},
         "Success"},
        // Entries larger than 64 bytes: the walk steps by the reported size.
        {"wide entries",
         profileController(1, R"({"current": 5, "entrySize": 80, "entries": [{"id": 5, "maxPd": 7},
          {"id": 6, "maxPd": 9}]})"),
         {"Mode=RAID|ProfID=5|MaxPhyDrv=7|MaxLD=0|MaxPCIeDev=0|MaxAHCIDev=0|Dflt=No|Curr=Yes|Optm=No|Pend=No|WBSup=No|"
          "Cmp=No",
          "Mode=RAID|ProfID=6|MaxPhyDrv=9|MaxLD=0|MaxPCIeDev=0|MaxAHCIDev=0|Dflt=No|Curr=No|Optm=No|Pend=No|WBSup=No|"
          "Cmp=No"},
         "Success"},
        {"no profile", profileController(1, R"({"current": 0, "entries": []})"), {}, "Success"},
        {"unsupported", profileController(0, kTwoProfiles), {}, "Profile management operations are not supported"},
        {"list unreadable",
         faulted(profileController(1, kTwoProfiles), R"([{"ctrlId": 1, "opcode": 18612992,
          "status": 3}])"),
         {},
         "None"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(c.scenario);
        fe::Run r = run({"show", "profile"});
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        // "Success" is a marker here and not a description. The description is compared for the
        // failing cases only.
        bool ok = c.result == "Success";
        EXPECT_EQ(status(r.r.out), ok ? "Success" : "Failure");
        if (!ok) {
            EXPECT_EQ(describe(r.r.out), c.result);
        }
        EXPECT_EQ(r.r.exitCode != 0, !ok);
    }
}

TEST_F(CtrlViews, ProfileChoice) {
    struct Case {
        const char *name;
        std::string scenario;
        // Kept as the text that is typed, so that values too large for a profile number reach the
        // program's own check unchanged.
        const char *id;
        std::string description;
        const char *mailbox; // of the personality command; empty: none sent
    };
    // A mailbox is twelve bytes in hexadecimal. Byte 0 is 04, equal to the personality bitmap 4 of
    // profileController(), and byte 2 is the profile: 01 or 02. Status 116 from the firmware
    // counts as a success with a request to reboot, while 3 makes the command fail although it was
    // sent. The cases with an empty mailbox must be decided before the personality command goes
    // out.
    const Case cases[] = {
        {"set", profileController(1, kTwoProfiles), "1", "ProfileID 1 has been set", "040001000000000000000000"},
        // The current profile while another is pending is sent all the same.
        {"current with one pending", profileController(1, kTwoProfiles), "2", "ProfileID 2 has been set",
         "040002000000000000000000"},
        {"reboot", profileController(1, kTwoProfiles, R"(, "setStatus": 116)"), "1",
         "ProfileID 1 has been set. Please reboot the system for the changes to take effect",
         "040001000000000000000000"},
        {"refused", profileController(1, kTwoProfiles, R"(, "setStatus": 3)"), "1", "invalid arguments ",
         "040001000000000000000000"},
        {"no change", profileController(1, R"({"current": 2, "entries": []})"), "2", "No change in profile settings",
         ""},
        {"show-only support", profileController(2, kTwoProfiles), "1", "Set profile not supported", ""},
        {"above 255", profileController(1, kTwoProfiles), "256", "Invalid profile id", ""},
        // Checked as typed: 65536 is not cut to 0.
        {"above 16 bits", profileController(1, kTwoProfiles), "65536", "Invalid profile id", ""},
        {"personality unreadable",
         faulted(profileController(1, kTwoProfiles), R"([{"ctrlId": 1, "opcode": 18612480, "status": 3}])"), "1",
         "Failed to get personality settings", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(c.scenario);
        fe::Run r = run({"set", "profile", std::string("profileid=") + c.id});
        EXPECT_EQ(ctrlprops::describe(r.r.out), c.description) << r.r.out;
        // The descriptions of a successful setting begin with exactly "ProfileID". "No change in
        // profile settings" does not, and is added below as the one success that sends no command.
        bool ok = c.description.rfind("ProfileID", 0) == 0;
        EXPECT_EQ(status(r.r.out), ok || c.description == "No change in profile settings" ? "Success" : "Failure");
        // The journal shows what reached the simulated firmware. The answer alone could claim a
        // setting that was not sent, or hide one sent in spite of a refusal.
        std::string journal = testsupport::slurp(root_->path() + "/parvelsim/journal.log");
        std::smatch m;
        // Without a match the result stays empty, which is how the cases express that no command
        // was sent. The journal separates its fields with tabs, so the pattern contains a real tab
        // before the mailbox.
        std::string sent =
            std::regex_search(journal, m, std::regex("opcode=0x011C0200\tmbox=([0-9a-f]*)")) ? m[1].str() : "";
        EXPECT_EQ(sent, c.mailbox);
    }
}

// The behaviour of the personality and its options: the rows, the answer and
// the auto-configuration requests in the journal (mailbox and written data).
std::string behaviourController(int mode, int flags) {
    // `mode` is the option in force and `flags` the word at byte 12 of the current record. Byte 8
    // starts as 1 and the supported options as 69 (0x45), so fields that a setting should not
    // touch have values that can be recognised in the written record.
    return R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}, "autoConfig": )" +
           std::to_string(mode) + R"(, "autoCfg": {"patch": [[8, 1, 1], [12, 2, )" + std::to_string(flags) +
           R"(], [14, 2, 69]]}}
]})";
}

TEST_F(CtrlViews, PersonalityBehaviourSettings) {
    struct Case {
        const char *name;
        std::string scenario;
        std::vector<std::string> args;
        Rows rows;
        const char *description;
        // Counts and order matter: an extra read, a missing one or a write that comes too early
        // makes the case fail.
        std::vector<std::string> requests; // mailbox, then "=" and the data written
    };
    // An empty mailbox asks for the current record. The read for the parameters of the mode NONE
    // looks the same, because the mode number in byte 4 is 0; this is why `read` stands twice in
    // "immediate allowed".
    const std::string read = "000000000000000000000000";
    // The written record is sixteen bytes: the mode at byte 6, the options from byte 8, the flags
    // at 12 and the supported behaviours, 45 00, at 14. In "options in order" low latency off
    // clears byte 8, and the flags 4 become 06 because secure SED adds 2. "sesmgmt=off" sets the 4
    // and "sesmgmt=on" leaves it clear. Flag 1 permits "immediate", which changes the first
    // mailbox byte of the write from 01 to 02; without it the command stops after the first read.
    const Case cases[] = {
        // Already in the mode: the record goes back as read, no second read.
        {"same mode",
         behaviourController(6, 0),
         {"behavior=JBOD"},
         {"Ctrl=0|Method=Behavior Mode|Result=JBOD"},
         "Set personality property success",
         {read, "010000000000000000000000=10000100000006000100000000004500"}},
        // Another mode: its parameters are read first (mailbox byte 4).
        {"new mode",
         behaviourController(0, 0),
         {"behavior=jbod"},
         {"Ctrl=0|Method=Behavior Mode|Result=JBOD"},
         "Set personality property success",
         {read, "000000000600000000000000", "010000000000000000000000=10000100000006000100000000004500"}},
        {"options only",
         behaviourController(6, 0),
         {"behavior", "sesmgmt=off", "discardpinnedcache=7"},
         {"Ctrl=0|Method=SES Management|Result=OFF", "Ctrl=0|Method=Discard PinnedCache |Result=7"},
         "Set personality property success",
         {read, "010000000000000000000000=10000100000006000130000004004500"}},
        // Options in command order; the later of two wins in the record.
        {"options in order",
         behaviourController(6, 4),
         {"behavior", "multipath=on", "lowlatency=off", "securesed=on", "multiinit=on", "failpdonreadme=on",
          "multipath=off"},
         {"Ctrl=0|Method=Multipath|Result=ON", "Ctrl=0|Method=Low Latency|Result=OFF",
          "Ctrl=0|Method=Secure SED|Result=ON", "Ctrl=0|Method=Multi Init|Result=ON",
          "Ctrl=0|Method=Fail Pd On Read Error|Result=ON", "Ctrl=0|Method=Multipath|Result=OFF"},
         "Set personality property success",
         {read, "010000000000000000000000=1000010000000600000c000006004500"}},
        {"immediate allowed",
         behaviourController(6, 1),
         {"behavior=NONE", "sesmgmt=on", "immediate"},
         {"Ctrl=0|Method=Behavior Mode|Result=NONE", "Ctrl=0|Method=SES Management|Result=ON"},
         "Set personality property success",
         {read, read, "020000000000000000000000=10000100000000000100000001004500"}},
        {"immediate refused",
         behaviourController(6, 0),
         {"behavior=NONE", "sesmgmt=on", "immediate"},
         {},
         "Option Immediate is not supported in this behavior mode.",
         {read}},
        // The refusal rests on the failed read: the answer names it.
        {"read fails",
         faulted(behaviourController(6, 0), R"([{"ctrlId": 1, "opcode": 67567872, "status": 3}])"),
         {"behavior=JBOD"},
         {"Ctrl=0|Method=Personality Options|Result=-|ErrMsg=invalid arguments |ErrCd=3"},
         "Failed to read DCMD 0x04070100 (status 0x3)",
         {read}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(c.scenario);
        // The options follow "personality" in the order of the case, which is the order in which
        // the rows must report them.
        std::vector<std::string> args = {"set", "personality"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(ctrlprops::describe(r.r.out), c.description) << r.r.out;
        bool ok = std::string(c.description) == "Set personality property success";
        EXPECT_EQ(status(r.r.out), ok ? "Success" : "Failure");
        std::string journal = testsupport::slurp(root_->path() + "/parvelsim/journal.log");
        // The gap is matched lazily and cannot cross a line break, so a mailbox is paired with the
        // data of its own journal line. The data group is optional because an entry may have no
        // data field before its status.
        std::regex line("opcode=0x04070100\tmbox=([0-9a-f]*)[^\n]*?(\tdata=([0-9a-f]*))?\tstatus");
        std::vector<std::string> sent;
        // Collects each request of this opcode, reads included, and not just the first, so that
        // the sequence as a whole can be compared.
        for (auto it = std::sregex_iterator(journal.begin(), journal.end(), line); it != std::sregex_iterator(); ++it) {
            std::string mbox = (*it)[1].str();
            // Byte 0 of the mailbox tells the kinds apart: 01 and 02 are the writes, 00 the reads.
            // Data is attached to writes only; data that the journal may list for a read is not
            // part of the expectation.
            bool write = mbox.compare(0, 2, "01") == 0 || mbox.compare(0, 2, "02") == 0;
            sent.push_back(write ? mbox + "=" + (*it)[3].str() : mbox);
        }
        EXPECT_EQ(sent, c.requests);
    }
}

// Out-of-band method of a RAID controller: the values in force and the
// defaults, and the setting with the record it writes.
std::string oobController(const std::string &oob) {
    // `oob` is a complete JSON object. It may leave out "current" to make that read fail, or carry
    // "setStatus" to choose how the firmware answers a setting.
    return R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}, "oob": )" +
           oob + "}\n]}";
}

// The two records differ in mode, payload and packet size, so an answer that showed one of them
// twice would be noticed.
const char *const kOob = R"({"current": {"mode": 2, "payload": 1024, "packet": 64},
  "default": {"mode": 0, "payload": 32, "packet": 16}})";

TEST_F(CtrlViews, OutOfBandShow) {
    stage(oobController(kOob));
    fe::Run r = run({"show", "oob"});
    std::string out = unescape(r.r.out);
    EXPECT_EQ(status(r.r.out), "Success");
    std::regex compact("\\s+");
    // Runs of blanks and line breaks shrink to one blank, so the comparison does not depend on
    // indentation. Names, order and nesting still have to match, with the values in force before
    // the defaults.
    std::string flat = std::regex_replace(out, compact, " ");
    EXPECT_NE(flat.find("\"Current OOB Info\" : [ { \"Mode\" : \"PCIE\", \"MaxPayloadSize\" : 1024, "
                        "\"MaxPacketSize\" : 64 } ], \"Default OOB Info\" : [ { \"Mode\" : \"I2C\", "
                        "\"MaxPayloadSize\" : 32, \"MaxPacketSize\" : 16 } ]"),
              std::string::npos)
        << out;

    // A failed read of the values in force: no defaults either.
    stage(oobController(R"({"default": {"mode": 0, "payload": 32, "packet": 16}})"));
    // The defaults are present in this scenario, so their absence from the answer comes from the
    // failed first read and not from missing data.
    r = run({"show", "oob"});
    out = unescape(r.r.out);
    EXPECT_EQ(rows(r.r.out),
              (Rows{"Ctrl=0|Status=Failed|Ctrl_Prop=OOB mode|Value=-|ErrMsg=command is not supported|ErrCd=1"}))
        << out;
    EXPECT_EQ(out.find("Default OOB Info"), std::string::npos);
    EXPECT_EQ(status(r.r.out), "Failure");
}

TEST_F(CtrlViews, OutOfBandSet) {
    struct Case {
        const char *name;
        std::string oob;
        std::vector<std::string> args;
        Rows rows;
        const char *description;
        // The refusal by the firmware still expects a record here: the command was sent and turned
        // down afterwards. The cases that the program itself rejects expect none.
        const char *written; // the record; empty: nothing sent
    };
    // The record is little-endian, payload first: 0002 is 512, 4000 is 64, and the byte 02 after
    // them is the PCIe mode; for I2C it is 00. The size limits must be checked before the values
    // are narrowed: cut to 16 bits, 70000 would become 4464 and 65536 would become 0, both within
    // the permitted range.
    const Case cases[] = {
        {"pcie",
         kOob,
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=64"},
         {"Ctrl_Prop=Mode|Value=PCIE", "Ctrl_Prop=MaxPayloadSize|Value=512", "Ctrl_Prop=MaxPacketSize|Value=64"},
         "None",
         "0002400002000000"},
        {"i2c",
         kOob,
         {"mode=i2c", "maxpayloadsize=32", "maxpacketsize=32"},
         {"Ctrl_Prop=Mode|Value=I2C", "Ctrl_Prop=MaxPayloadSize|Value=32", "Ctrl_Prop=MaxPacketSize|Value=32"},
         "None",
         "2000200000000000"},
        {"reboot",
         R"({"setStatus": 116})",
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=64"},
         {"Ctrl_Prop=Mode|Value=PCIE", "Ctrl_Prop=MaxPayloadSize|Value=512", "Ctrl_Prop=MaxPacketSize|Value=64"},
         "Please reboot the system for the changes to take effect",
         "0002400002000000"},
        {"refused",
         R"({"setStatus": 3})",
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=64"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=Mode|Value=-|ErrMsg=invalid arguments |ErrCd=3"},
         "None",
         "0002400002000000"},
        // Sizes are checked as typed, never cut to 16 bits.
        {"payload too large",
         kOob,
         {"mode=pcie", "maxpayloadsize=70000", "maxpacketsize=64"},
         {},
         "Valid range for maxpayloadsize is from 0 to 65535",
         ""},
        {"packet too large",
         kOob,
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=65536"},
         {},
         "Valid range for maxpacketsize is from 0 to 65535",
         ""},
        {"spdm on a RAID controller",
         kOob,
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=64", "spdm=on"},
         {},
         "SPDM is Un-supported option for this controller",
         ""},
        {"pldm on a RAID controller",
         kOob,
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=64", "pldm=off"},
         {},
         "PLDM is Un-supported option for this controller",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(oobController(c.oob));
        std::vector<std::string> args = {"set", "oob"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(ctrlprops::describe(r.r.out), c.description) << r.r.out;
        // A property row in first place marks a success. A failure row begins with "Ctrl=0", and
        // an empty list means that the options were rejected before anything was set. The reboot
        // case counts as a success as well, since its rows are those of a normal setting.
        bool ok = !c.rows.empty() && c.rows.front().rfind("Ctrl_Prop", 0) == 0;
        EXPECT_EQ(status(r.r.out), ok ? "Success" : "Failure");
        std::string journal = testsupport::slurp(root_->path() + "/parvelsim/journal.log");
        std::smatch m;
        // The first write of the out-of-band opcode is taken from the journal, and an empty string
        // stands for none. The pattern cannot cross a line break, so data of another command is
        // not picked up.
        std::string sent =
            std::regex_search(journal, m, std::regex("opcode=0x0B050000[^\n]*\tdata=([0-9a-f]*)")) ? m[1].str() : "";
        EXPECT_EQ(sent, c.written);
    }
}

} // namespace
