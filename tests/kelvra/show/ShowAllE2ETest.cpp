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
#include "RunProgram.h"
#include "ShowGolden.h"
#include "ScopedEnv.h"

namespace {

using showtest::expectGolden;
using showtest::normalised;
using testsupport::TempRoot;

// One controller with every record the report reads.
const char *const kReportController = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
                   "bus": 59, "device": 1, "function": 0, "domain": 2, "patch": [[72, 4, 128]]},
  "driver": {"name": "tessarid_sas", "version": "07.727.03.00"},
  "info": {"productName": "SimRAID 4100", "packageVersion": "52.26.0-5179", "stripeMin": 0, "stripeMax": 7,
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
  "info": {"productName": "SimRAID 4160", "serialNo": "CTRLSERIAL0001"},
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
    "0x01400100", "0x01030100", "0x01140200", "0x01070200", "0x010E0302", "0x03080000", "0x02060000"};
// The flash-cache command only examines the flash with mailbox byte 0 = 1.
const char *const kFlashQuery = "0x010F0600\tmbox=01";

// Fixture for the tests that run the program: googletest builds a new one for each TEST_F, so a
// test starts with its own root and with TZ at UTC. The usual path is run(), which stages a
// scenario and starts the program, then mutating(), which reads the journal that run left under
// the same root.
class ShowAll : public testing::Test {
protected:
    // Rows with the controller's clock are converted through the time zone, so a fixed TZ keeps
    // the expected text the same on every host. Tests that need another zone call zone.set()
    // before they start the program.
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    fe::Run run(const std::string &scenario, const std::vector<std::string> &args) {
        // Staging has to come first, because the program reads its controllers from the simulated
        // library set up under this root.
        fe::stageRaidLibrary(root, scenario);
        return fe::kelvra(root, args);
    }
    // Opcodes of the DCMDs the journal holds that are not reads.
    std::vector<std::string> mutating() {
        // Returns "opcode mbox byte" strings, so a failed comparison with the empty list prints
        // the offending requests. A journal without a matching line gives an empty list too.
        std::vector<std::string> found;
        std::string journal = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        std::smatch m;
        // Group 1 is the opcode in upper-case hex, group 2 the first mailbox byte in lower-case
        // hex. The separator is a real tab, as in kFlashQuery; the two must keep the same layout
        // or the flash query would no longer compare equal.
        std::regex dcmd("opcode=(0x[0-9A-F]{8})\tmbox=([0-9a-f]{2})");
        // The iterator refers to both the journal text and the regex, so both are named locals
        // that outlive the loop; a temporary would not do for either.
        for (auto it = std::sregex_iterator(journal.begin(), journal.end(), dcmd); it != std::sregex_iterator(); ++it) {
            std::string op = (*it)[1].str();
            // Two ways to pass: the opcode is in the read set whatever its mailbox holds, or
            // opcode and first mailbox byte together equal the flash query. 0x010F0600 is
            // deliberately absent from the set, so with mbox 01 it is skipped, and with mbox 00 it
            // is reported as "0x010F0600 mbox 00".
            if (kReadOpcodes.count(op) != 0 || (op + "\tmbox=" + (*it)[2].str()) == kFlashQuery)
                continue;
            found.push_back(op + " mbox " + (*it)[2].str());
        }
        return found;
    }
    // Shared by run() and mutating(). Tests that run several scenarios in a loop use a TempRoot of
    // their own per case instead, so that one case's journal is not mixed with another's.
    TempRoot root;
};

TEST_F(ShowAll, TextReport) {
    fe::Run r = run(kReportController, {"/c0", "show", "all"});
    // checkEnvelope returns a description of the problem, and an empty string when there is none,
    // so comparing with "" prints the reason on failure. Its second argument is false for the text
    // form and true for the JSON form.
    EXPECT_EQ(fe::checkEnvelope(r.r.out, false), "") << r.r.out;
    // The output goes through normalised() before the comparison, since a report also holds
    // values, such as the host's own clock, that differ from run to run.
    expectGolden("show-all.txt", normalised(r.r.out));
    EXPECT_EQ(r.r.err, "");
    EXPECT_EQ(mutating(), std::vector<std::string>{});
}

TEST_F(ShowAll, JsonReport) {
    fe::Run r = run(kReportController, {"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    // Same scenario as the text report but a golden file of its own, so a change to a section
    // generally means updating both.
    expectGolden("show-all.json", normalised(r.r.out));
    EXPECT_EQ(mutating(), std::vector<std::string>{});
}

// A failing section leaves its rows out and adds its status row; the
// sections after it still print.
TEST_F(ShowAll, FailingSectionIsReportedAndTheRestPrints) {
    // The last '}' in the scenario closes the outermost object, so the insertion makes "faults" a
    // sibling of "controllers". Opcode 17695489 is 0x010E0301, one of the read opcodes. The fault
    // names the controller by its id 1, while the command line addresses the same controller by
    // its index, /c0.
    std::string scenario = kReportController;
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 17695489, "status": 3}])");
    fe::Run r = run(scenario, {"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-all-failing-basics.json", normalised(r.r.out));
    // The report prints its other sections and still ends with a non-zero exit, so scripts can
    // notice the gap without parsing the rows.
    EXPECT_NE(r.r.exitCode, 0);
}

// A section's status whose low byte is 0 is a failure all the same, not the
// success of its one byte.
TEST(ShowAllStatus, LowByteZeroIsAFailure) {
    // 3 is the plain case. 256 is 0x0100 and 33024 is 0x8100, so both have a low byte of 0. A
    // process exit status keeps 8 bits on POSIX systems, so passing either through unchanged would
    // end in exit 0 and look like success.
    for (const char *status : {"3", "256", "33024"}) {
        SCOPED_TRACE(status);
        // A root per status keeps the three runs apart. This test stands outside the fixture and
        // checks no clock rows, so it leaves TZ alone.
        TempRoot root;
        std::string scenario = kReportController;
        scenario.insert(scenario.rfind('}'),
                        std::string(R"(, "faults": [{"ctrlId": 1, "opcode": 17695489, "status": )") + status + "}]");
        fe::stageRaidLibrary(root, scenario);
        const fe::Run r = fe::kelvra(root, {"/c0", "show", "all", "J"});
        EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
        EXPECT_NE(r.r.exitCode, 0) << r.r.out;
        // The search runs on the raw output, where the JSON is text inside an XML element and its
        // quotes are therefore escaped as entities. The spaces around the colon belong to the
        // printed form; sections() below yields compact JSON instead.
        EXPECT_NE(r.r.out.find("&quot;Status&quot; : &quot;Failure&quot;"), std::string::npos) << r.r.out;
        // The failed section's row says so too.
        EXPECT_EQ(r.r.out.find("&quot;Status&quot; : &quot;Success&quot;"), std::string::npos) << r.r.out;
    }
}

// The tables: drive groups, virtual drives by number, drives by enclosure
// and slot; the edition's keys and no battery section.
TEST_F(ShowAll, ConfiguredControllerTables) {
    // The scenario lists virtual drive 1 before 0 and the drive in slot 1 before the one in slot
    // 0, so the ordering in the golden file comes from the report and not from the order of the
    // records.
    fe::Run r = run(kConfiguredController, {"/c0", "show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-all-configured.json", normalised(r.r.out));
    EXPECT_EQ(mutating(), std::vector<std::string>{});
}

// Section rows that hold the controller's clock follow TZ: the controller
// counts from 2000-01-01 local time.
TEST_F(ShowAll, ControllerClockIsLocalTime) {
    // Must happen before run(), because the program takes TZ from the environment it is started
    // with.
    zone.set("America/New_York");
    fe::Run r = run(kReportController, {"/c0", "show", "all"});
    // The scenario's clock value 757382400 is 8766 days of 86400 s, which is 24 years with 6 leap
    // days: midnight on 2024-01-01. Counted from 2000-01-01 UTC and then shown in New York it
    // would read 12/31/2023, 19:00:00, so this row tells the two readings apart.
    EXPECT_NE(r.r.out.find("Current Controller Date/Time = 01/01/2024, 00:00:00"), std::string::npos) << r.r.out;
}

// One line per key: the section of the JSON report under that key as
// compact JSON, or "ABSENT" with the rows of the failing statuses.
std::vector<std::string> sections(const std::string &out, const std::vector<std::string> &keys) {
    // The XML parser undoes the entity escapes, then the JSON inside is loaded and the first
    // controller is used. json.dumps without an indent writes no line breaks and keeps the order
    // of the keys, so each key gives exactly one line and comparisons also check row order. Rows
    // whose ErrCd is 0 or missing are dropped, which is why an absent section that did not fail
    // prints "ABSENT []".
    static const char *script =
        "import sys, json, xml.etree.ElementTree as ET\n"
        "doc = json.loads(ET.fromstring(sys.stdin.read()).find('list').find('string').text)\n"
        "c = doc['Controllers'][0]\n"
        "for key in sys.argv[1:]:\n"
        "    sec = c.get('Response Data', {}).get(key)\n"
        "    if sec is None:\n"
        "        rows = c['Command Status'].get('Detailed Status', [])\n"
        "        print('ABSENT ' + json.dumps([r for r in rows if r.get('ErrCd')], separators=(',', ':')))\n"
        "    else:\n"
        "        print(json.dumps(sec, separators=(',', ':')))\n";
    testsupport::RunOptions opts;
    // The report travels over standard input, and the keys go as arguments after the script, where
    // Python sees them as sys.argv[1:]. Keys with spaces need no quoting this way.
    opts.input = out;
    std::vector<std::string> args = {"-c", script};
    args.insert(args.end(), keys.begin(), keys.end());
    // The exit status of the helper is not looked at. If the output is not valid XML or JSON the
    // script stops before its first print, so the result is an empty vector; callers compare the
    // number of lines with the number of keys.
    testsupport::RunResult r = testsupport::runProgram("/usr/bin/python3", args, opts);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The platform-security section of a controller with that capability
// (controller information 2120 bit 30), read from extended manufacturing
// pages 49 to 52; printed as compact JSON, or "ABSENT" with the failing
// status row.
std::string securitySection(const std::string &out) {
    std::vector<std::string> lines = sections(out, {"Security Protocol properties"});
    // An empty string stands for output that could not be parsed. It equals no expected section
    // and lacks the "ABSENT [{" prefix, so both kinds of case fail on it.
    return lines.empty() ? std::string() : lines[0];
}

TEST_F(ShowAll, PlatformSecuritySection) {
    // A patch triple is offset, width in bytes and value. In the 2-byte field at offset 8 the
    // value 4 selects SPDM and 2 selects CERBERUS; the case with 6 has both bits set and SPDM
    // wins.
    const std::string p49spdm = R"({"page": 49, "patch": [[8, 2, 4]]})";
    // Offsets 8 and 9 give the slot group count 2 and the slot count 8, offset 12 the number of
    // certificate records. The records are 20 bytes apart: the base algorithm mask of the first is
    // at 16 and of the second at 36, with the hash masks at 20 and 40. Value 17 sets bits 0 and 4
    // and so yields two names, while 512 sets a bit without a name and yields "Unknown".
    const std::string p50 = R"({"page": 50, "patch": [[8, 1, 2], [9, 1, 8], [12, 1, 2], [16, 4, 17], [20, 4, 1],)"
                            R"( [36, 4, 512], [40, 4, 96]]})";
    // One measurement record: 1 at offset 16 reads as DMTF, and the mask 262 at offset 20 sets
    // bits 1, 2 and 8. Two names are expected from the three bits, so here, unlike in the
    // certificate masks, a bit without a name adds no "Unknown".
    const std::string p51 = R"({"page": 51, "patch": [[8, 1, 1], [16, 1, 1], [20, 4, 262]]})";
    // The version 4608 is 0x1200, printed as 1.02.00: major 1, minor 2, then 0. The page is
    // optional for the section: without it the protocol reads plain "SPDM" and nothing fails,
    // whereas a missing page 50 or 51 drops the whole section.
    const std::string p52 = R"({"page": 52, "patch": [[8, 1, 2], [16, 2, 4608]]})";
    const std::string full =
        R"({"Security Protocol":"SPDM-1.02.00","Slot Group count":2,"Slot count":8,)"
        R"("Number of Measurement Algorithm Records":1,"Measurement Algorithms":[{"ID":0,"Specification":"DMTF",)"
        R"("Algorithm":"TPM_ALG_SHA_256, TPM_ALG_SHA_384"}],"Number of Certificate algorithm records":2,)"
        R"("Certificate Algorithms":[{"SlotGroup No":0,"Base Algorithm":"TPM_ALG_RSASSA_2048, )"
        R"(TPM_ALG_ECDSA_ECC_NIST_P256","Hash Algorithm":"TPM_ALG_SHA_256"},{"SlotGroup No":1,)"
        R"("Base Algorithm":"Unknown","Hash Algorithm":"TPM_ALG_SHA3_512, Unknown"}]})";
    // The tail shared by the cases whose counts are all 0. It has no opening brace, because each
    // case puts its own "Security Protocol" row in front.
    const std::string empty = R"("Slot Group count":0,"Slot count":0,"Number of Measurement Algorithm Records":0,)"
                              R"("Measurement Algorithms":[],"Number of Certificate algorithm records":0,)"
                              R"("Certificate Algorithms":[]})";
    // pages holds the comma-separated page objects for the "mfgPages" array, and a page left out
    // of it is unreadable. In the case with counts beyond the records, the report prints the
    // counts as read, 9 and 3, but lists 8 certificate records and 1 measurement record, so a
    // large count cannot run past the page.
    struct Case {
        const char *name;
        std::string pages, section;
        bool fails;
    } cases[] = {
        {"spdm with every record", p49spdm + ", " + p50 + ", " + p51 + ", " + p52, full, false},
        {"neither protocol bit", R"({"page": 49}, {"page": 50}, {"page": 51}, {"page": 52})",
         R"({"Security Protocol":"",)" + empty, false},
        {"both bits give spdm, no version page", R"({"page": 49, "patch": [[8, 2, 6]]}, {"page": 50}, {"page": 51})",
         R"({"Security Protocol":"SPDM",)" + empty, false},
        {"cerberus lists no versions", R"({"page": 49, "patch": [[8, 2, 2]]}, {"page": 50}, {"page": 51}, )" + p52,
         R"({"Security Protocol":"CERBERUS",)" + empty, false},
        {"counts beyond the records held",
         p49spdm + R"(, {"page": 50, "patch": [[12, 1, 9]]}, {"page": 51, "patch": [[8, 1, 3]]})",
         R"({"Security Protocol":"SPDM","Slot Group count":0,"Slot count":0,)"
         R"("Number of Measurement Algorithm Records":3,"Measurement Algorithms":[{"ID":0,"Specification":"-",)"
         R"("Algorithm":""}],"Number of Certificate algorithm records":9,"Certificate Algorithms":[)"
         R"({"SlotGroup No":0,"Base Algorithm":"","Hash Algorithm":""},{"SlotGroup No":1,"Base Algorithm":"",)"
         R"("Hash Algorithm":""},{"SlotGroup No":2,"Base Algorithm":"","Hash Algorithm":""},{"SlotGroup No":3,)"
         R"("Base Algorithm":"","Hash Algorithm":""},{"SlotGroup No":4,"Base Algorithm":"","Hash Algorithm":""},)"
         R"({"SlotGroup No":5,"Base Algorithm":"","Hash Algorithm":""},{"SlotGroup No":6,"Base Algorithm":"",)"
         R"("Hash Algorithm":""},{"SlotGroup No":7,"Base Algorithm":"","Hash Algorithm":""}]})",
         false},
        {"page 50 unreadable", p49spdm + ", " + p51 + ", " + p52, "ABSENT", true},
        {"page 51 unreadable", p49spdm + ", " + p50 + ", " + p52, "ABSENT", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = kReportController;
        // Replaces just the outer '[' of the information patch list, so the new triple becomes its
        // first entry and the rest stays as it was. 1073741824 is 1 << 30, the capability bit that
        // the section depends on.
        scenario.replace(scenario.find("[[1460, 4, 757382400]"), 1, "[[2120, 4, 1073741824], ");
        // The search text contains a line break and the two spaces of indentation in
        // kReportController, so reformatting that scenario breaks it. With no match, find gives
        // npos and insert throws std::out_of_range.
        scenario.insert(scenario.find(R"(,
  "hostInfo")"),
                        R"(, "mfgPages": [)" + c.pages + "]");
        TempRoot own;
        fe::stageRaidLibrary(own, scenario);
        fe::Run r = fe::kelvra(own, {"/c0", "show", "all", "J"});
        std::string section = securitySection(r.r.out);
        if (c.fails) {
            // rfind with position 0 can match only at the start, which makes it a prefix test. The
            // "[{" part demands at least one failing status row, which a section that was merely
            // left out would not have.
            EXPECT_EQ(section.rfind("ABSENT [{", 0), 0u) << section;
            EXPECT_NE(section.find("\"ErrCd\":3"), std::string::npos) << section;
            EXPECT_NE(r.r.exitCode, 0);
        } else {
            EXPECT_EQ(section, c.section);
        }
        const std::string journal = testsupport::slurp(own.path() + "/parvelsim/journal.log");
        // Checked for the failing cases as well: the request has to reach the library, so an
        // absent section cannot come from the program skipping the read.
        EXPECT_NE(journal.find("opcode=0x01400100"), std::string::npos);
    }
}

// Sections of the report against the records they are read from: each case
// edits the report controller and names the sections it checks, as
// compact JSON ("ABSENT" when the section is not filed); the host's own
// clock is masked.
TEST_F(ShowAll, SectionsFollowTheControllerRecords) {
    using Edit = std::pair<std::string, std::string>;
    // An Edit is the text to find and its replacement. This one reopens the end of the controller
    // information's patch list and appends further triples there, so a repeated offset, such as
    // 1508 in the defaults case, comes after the triple it repeats.
    auto infoPatch = [](const std::string &extra) { return Edit{"[1494, 2, 1]]", "[1494, 2, 1], " + extra + "]"}; };
    // Adds a record to the controller object just before "hostInfo". The replacement ends with the
    // searched text, so that anchor is still there for a later edit of the same case.
    auto record = [](const std::string &extra) {
        return Edit{",\n  \"hostInfo\"", ", " + extra + ",\n  \"hostInfo\""};
    };
    // Schedules: consistency check every 7199 s from 2024-01-15 09:00, patrol
    // read continuous from 2024-07-01 12:00, battery learn every 30 days,
    // next on 2024-08-02 03:04:05 (controller calendar).
    const std::string schedules =
        R"("ccSchedule": {"patch": [[0, 1, 1], [152, 4, 758624400], [156, 4, 7199]]},)"
        R"( "patrolRead": {"patch": [[196, 4, 773150400], [200, 4, 4294967295]]},)"
        R"( "battery": {"properties": {"autoLearnPeriod": 2592000, "nextLearnTime": 775883045}})";
    // Periods are cut to whole hours: 7199 / 3600 gives "1 hrs" and 2592000 / 3600 gives "720
    // hrs", while 4294967295 stands for "Continuous". The launch 758624400 lies 1242000 s, or 14
    // days and 9 hours, after midnight on 2024-01-01. The object is left open so that a case can
    // append the last rows and the brace.
    const std::string tasks =
        R"({"Consistency Check Reoccurrence":"1 hrs",)"
        R"("Next Consistency check launch":"01/15/2024, 09:00:00",)"
        R"("Patrol Read Reoccurrence":"Continuous","Next Patrol Read launch":"07/01/2024, 12:00:00",)"
        R"("Battery learn Reoccurrence":"720 hrs",)";
    // The capabilities rows after the drive and RAID-level lists.
    const std::string capsTail =
        R"("Enable JBOD":"No","Mix in Enclosure":"Not Allowed","Mix of SAS/SATA of HDD type in VD":"Not Allowed",)"
        R"("Mix of SAS/SATA of SSD type in VD":"Not Allowed","Mix of SSD/HDD in VD":"Not Allowed","SAS Disable":"No",)"
        R"("Max Arms Per VD":32,"Max Spans Per VD":8,"Max Arrays":128,"Max VD per array":16,"Max Number of VDs":64,)"
        R"("Max Parallel Commands":0,"Max SGE Count":0,"Max Data Transfer Size":"0 sectors","Max Strips PerIO":0,)"
        R"j("Max Configurable Brevo Size(GB)":0,"Max Transportable DGs":0,"Enable Snapdump":"No",)j"
        R"("Enable SCSI Unmap":"Yes","Read cache bypass enabled for Parity RAID LDs":"No",)"
        R"("FDE Drive Mix Support":"No","Min Strip Size":"512Bytes","Max Strip Size":"64 KB"})";
    // section is the exact compact JSON, including row order, so a new or moved row in a section
    // means changing its text here.
    struct Check {
        std::string key, section;
    };
    // The members after checks have defaults, and the initialisers are positional: a case that
    // sets fails must also spell out zone and unsent.
    struct Case {
        const char *name;
        // Applied in order to a fresh copy of the report controller. For example, changing the
        // link value 128 to 256 turns the width into 16 lanes, which the report prints in hex as
        // "X10"; changing 1024 at offset 2044 to 0 clears the bit that allows the host
        // information, so the slot row goes and opcode 0x010C0700 must not be sent.
        std::vector<Edit> edits;
        // Derived values to recompute when editing: a strip exponent counts 512-byte sectors, so
        // 11 gives 2048 sectors or "1024 KB" and 7 gives "64 KB". The leak rate 1440 is in minutes
        // and prints as 24 hours. The cluster's domain id 43777 is 0xAB01, shown in byte order as
        // "01ab".
        std::vector<Check> checks;
        // The daylight saving case expects the same times as under UTC. Adding the seconds to the
        // instant of local midnight on 2000-01-01 and converting back would put the August launch
        // at 04:04:05 in New York instead of 03:04:05, since August is an hour ahead of January.
        const char *zone = "UTC";
        const char *unsent = nullptr; // an opcode the report must not send
        // Not every refused read counts: the battery FRU, alarm and flash-cache reads answering 3,
        // and the scheduled tasks answering 2, print substitute values and leave the exit status
        // at 0. The refused PCI information does count, although its sections still print.
        bool fails = false;           // a section failed: a non-zero exit
    } cases[] = {
        {"basics without host information, SAS address 0, mfg date 0",
         {{"[2044, 2, 1024]", "[2044, 2, 0]"}, {"6076574518398440448", "0"}, {"[25, 3, 14]", "[0, 0, 0]"}},
         {{"Basics", R"({"Controller":0,"Model":"SimRAID 4100","Serial Number":"SK12345678901234",)"
                     R"("Current Controller Date/Time":"01/01/2024, 00:00:00","Current System Date/time":"<now>",)"
                     R"("SAS Address":"N/A","PCI Address":"02:3b:01:00","Mfg Date":"00/00/00",)"
                     R"("Rework Date":"00/00/00","Revision No":"ABCDEFGH"})"}},
         "UTC",
         "opcode=0x010C0700"},
        {"PCI information unavailable",
         {{"\n]}", R"(
], "faults": [{"cmdType": 1, "cmd": 11, "status": 5}]})"}},
         {{"Basics", R"({"Controller":0,"Model":"SimRAID 4100","Serial Number":"SK12345678901234","PCI Slot Number":4,)"
                     R"("Current Controller Date/Time":"01/01/2024, 00:00:00","Current System Date/time":"<now>",)"
                     R"("SAS Address":"5454545454545400","PCI Address":"NA","Mfg Date":"03/14/25",)"
                     R"("Rework Date":"00/00/00","Revision No":"ABCDEFGH"})"},
          {"Bus", R"({"Vendor Id":4096,"Device Id":4322,"SubVendor Id":7000,"SubDevice Id":1,"Host Interface":"PCI-E",)"
                  R"j("PCIe Link Rate":"0x03 (8GT/s)","Device Interface":"SAS-12G"})j"}},
         "UTC",
         nullptr,
         true},
        {"sixteen lanes read X10",
         {{"[[72, 4, 128]]", "[[72, 4, 256]]"}},
         {{"Bus", R"({"Vendor Id":4096,"Device Id":4322,"SubVendor Id":7000,"SubDevice Id":1,"Host Interface":"PCI-E",)"
                  R"j("PCIe Link Rate":"0x03 (8GT/s)","Device Interface":"SAS-12G","Bus Number":59,"Device Number":1,)j"
                  R"j("Function Number":0,"Domain ID":2,"PCIe Link Width":"X10 Lane(s)"})j"}}},
        {"per-image flash information: active, backup and pending images in the version section",
         {{"[2044, 2, 1024]", "[2044, 2, 2560]"},
          {R"("flash": {"running": [)",
           R"("flash": {"backup": [{"name": "APP ", "version": "b1"}],)"
           R"( "pending": [{"name": "CBB ", "version": "c1"}, {"name": "CBB", "version": "no"}],)"
           R"( "running": [{"name": "APP ", "version": "a1"}, {"name": "PACKAGE", "version": "p1"}, )"}},
         {{"Version", R"({"Driver Name":"tessarid_sas","Driver Version":"07.727.03.00",)"
                      R"("Active Firmware":{"FW Version":"a1","FW Package Build":"p1","BIOS Version":"7.26.00.1"},)"
                      R"("Backup Firmware":{"FW Version":"b1"},"Pending Firmware":{"CBB Version":"c1"}})"},
          {"Pending Images in Flash", "ABSENT []"}}},
        {"pending images of the controller information",
         {infoPatch("[760, 4, 4], [764, 4, 1347174992], [772, 4, 3288625], [836, 4, 1129272144], [844, 4, 3419699], "
                    "[908, 4, 1481658433], [916, 4, 53], [980, 4, 5196098], [988, 4, 57]")},
         {{"Pending Images in Flash", R"({"Details":[{"Name":"PSOC Version","Version":"1.2"},)"
                                      R"({"Name":"PSOC Version","Version":"3.4"},)"
                                      R"({"Name":"Firmware Version","Version":"5"}]})"}}},
        {"cluster of two nodes",
         {infoPatch("[1496, 1, 2], [2000, 4, 390], [2004, 2, 43777], [2006, 4, 4294967295], [2010, 4, 4294967295], "
                    "[2014, 4, 4294967295], [2018, 2, 65535]")},
         {{"High Availability",
           R"({"Topology Type":"Server Storage Cluster","Domain Id":"01ab","Peer Controller Status":"Inactive",)"
           R"("Maximum Controller Nodes":2,"Configuration Auto Balance":"Not supported",)"
           R"("Incompatible Details":[{"Details":"Hardware Incompatible"},)"
           R"({"Details":"Security key mismatch between controllers"}]})"}}},
        {"one node permits no cluster",
         {infoPatch("[1496, 1, 1]")},
         {{"High Availability", R"({"Topology Type":"None","Cluster Permitted":"Yes","Cluster Active":"No"})"}}},
        {"key management with its boot agent",
         {infoPatch("[1504, 4, 603979776], [1930, 1, 3]"), record(R"("bios": {"patch": [[9, 1, 16]]})")},
         {{"Enterprise Key management", R"({"Capability":"Supported","Boot Agent":"Available","Configured":"No"})"}}},
        {"key management without the capability",
         {infoPatch("[1504, 4, 67108864]")},
         {{"Enterprise Key management", R"({"Capability":"Not Supported"})"}}},
        {"hardware with a battery, its FRU, flash-cache blocks, a silent alarm and temperature sensors",
         {infoPatch("[1456, 4, 3073], [1504, 4, 128], [1993, 1, 41], [1994, 1, 37]"),
          record(R"("alarm": 2, "nvcache": {"total": 4}, "mfg2": {"batteryFRU": "FRU12345"})")},
         {{"HwCfg", R"({"ChipRevision":" ","BatteryFRU":"FRU12345","Front End Port Count":0,"Backend Port Count":0,)"
                    R"("BBU":"Present","Alarm":"Silent","Serial Debugger":"Absent","NVRAM Size":"0KB",)"
                    R"("Flash Size":"0MB","On Board Memory Size":"0MB","Veltro Flash Size":"4.000 MB","TPM":"Absent",)"
                    R"("On Board Expander":"Absent","Temperature Sensor for ROC":"Present",)"
                    R"("Temperature Sensor for Controller":"Present","Upgradable CPLD":"Absent",)"
                    R"j("Upgradable PSOC":"Absent","Current Size of Brevo (GB)":0,"Current Size of FW Cache (MB)":0,)j"
                    R"j("ROC temperature(Degree Celsius)":41,"Ctrl temperature(Degree Celsius)":37})j"}}},
        // The battery FRU, the alarm and the flash-cache information answering
        // status 3 show their own values and fail nothing.
        {"hardware whose FRU, alarm and flash-cache reads fail",
         {infoPatch("[1456, 4, 3073], [1504, 4, 128], [1993, 1, 41], [1994, 1, 37]"),
          record(R"("alarm": 2, "nvcache": {"total": 4}, "mfg2": {"batteryFRU": "FRU12345"})"),
          {"\n]}", R"(
], "faults": [{"ctrlId": 1, "opcode": 17695490, "status": 3}, {"ctrlId": 1, "opcode": 16974080, "status": 3},
              {"ctrlId": 1, "opcode": 17761792, "status": 3}]})"}},
         {{"HwCfg", R"({"ChipRevision":" ","BatteryFRU":"N/A","Front End Port Count":0,"Backend Port Count":0,)"
                    R"("BBU":"Present","Alarm":"Unknown","Serial Debugger":"Absent","NVRAM Size":"0KB",)"
                    R"("Flash Size":"0MB","On Board Memory Size":"0MB","Veltro Flash Size":"NA","TPM":"Absent",)"
                    R"("On Board Expander":"Absent","Temperature Sensor for ROC":"Present",)"
                    R"("Temperature Sensor for Controller":"Present","Upgradable CPLD":"Absent",)"
                    R"j("Upgradable PSOC":"Absent","Current Size of Brevo (GB)":0,"Current Size of FW Cache (MB)":0,)j"
                    R"j("ROC temperature(Degree Celsius)":41,"Ctrl temperature(Degree Celsius)":37})j"}}},
        {"defaults: strip exponent 11, write-back 3, direct mapping 2, break mirror on single spans, CME 45 s",
         {infoPatch("[1508, 4, 278528]"),
          {R"("mfcDefaults": {)", R"("mfcDefaults": {"patch": [[10, 1, 11], [12, 1, 3], [13, 1, 3], [31, 1, 2], )"
                                  R"([64, 4, 8196], [68, 1, 45]], )"}},
         {{"Defaults",
           R"({"Phy Polarity":0,"Phy PolaritySplit":0,"Strip Size":"1024 KB","Write Policy":"WB",)"
           R"("Read Policy":"RA","Cache When BBU Bad":"Off","Cached IO":"Off",)"
           R"j("VD PowerSave Policy":"Controller Defined","Default spin down time (mins)":0,)j"
           R"("Coercion Mode":"None","ZCR Config":"Unknown","Max Chained Enclosures":0,)"
           R"("Direct PD Mapping":"No","Restore Hot Spare on Insertion":"No","Expose Enclosure Devices":"No",)"
           R"("Maintain PD Fail History":"No","Zero Based Enclosure Enumeration":"No",)"
           R"("Disable Puncturing":"No","EnableLDBBM":"No","DisableHII":"Yes",)"
           R"("Un-Certified Hard Disk Drives":"Block","SMART Mode":"Mode 6","Enable LED Header":"No",)"
           R"("LED Show Drive Activity":"No","Dirty LED Shows Drive Activity":"No","EnableCrashDump":"No",)"
           R"("Disable Online Controller Reset":"No","Treat Single span R1E as R10":"No",)"
           R"("Power Saving option":"Disabled","TTY Log In Flash":"No","Auto Enhanced Import":"No",)"
           R"("BreakMirror RAID Support":"single span R1","Disable Join Mirror":"No",)"
           R"("Enable Shield State":"No","Time taken to detect CME":"45 sec"})"}}},
        {"policies: rebuild rate 30, the direct-attached poll interval, coercion 2, leak rate 1440 min, backplane 4",
         {infoPatch("[1504, 4, 1], [2124, 4, 2], [2384, 2, 300]"),
          record(R"("properties": {"patch": [[8, 1, 30], [13, 1, 4], [17, 1, 2], [22, 2, 1440], [30, 1, 4]]})")},
         {{"Policies",
           R"({"Policies Table":[{"Policy":"Predictive Fail Poll Interval","Current":"0 sec","Default":""},)"
           R"({"Policy":"Interrupt Throttle Active Count","Current":"0","Default":""},)"
           R"({"Policy":"Interrupt Throttle Completion","Current":"0 us","Default":""},)"
           R"({"Policy":"Rebuild Rate","Current":"30 %","Default":"30%"},)"
           R"({"Policy":"Cache Flush Interval","Current":"4s","Default":""},)"
           R"({"Policy":"SmartPoll Interval for DirectAttached","Current":"300 sec","Default":""}],)"
           R"j("Flush Time(Default)":"4s","Drive Coercion Mode":"1GB","Auto Rebuild":"On","Battery Warning":"On",)j"
           R"j("ECC Bucket Size":0,"ECC Bucket Leak Rate (hrs)":24,"Restore Hot Spare on Insertion":"Off",)j"
           R"("Expose Enclosure Devices":"Off","Maintain PD Fail History":"Off","Reorder Host Requests":"On",)"
           R"("Auto detect BackPlane":"SGPIO/i2c SEP","Load Balance Mode":"Auto","Security Key Assigned":"On",)"
           R"("Disable Online Controller Reset":"Off","Use drive activity for locate":"Off"})"}}},
        {"capabilities without a drive interface or a RAID level",
         {infoPatch("[1520, 4, 0], [1500, 4, 1536]")},
         {{"Capabilities", R"({"Supported Drives":"NONE","RAID Level Supported":"",)" + capsTail}}},
        {"capabilities of NVMe only, RAID 1 and 10 with their drive counts",
         {infoPatch("[1520, 4, 0], [1500, 4, 3106], [2120, 4, 16]")},
         {{"Capabilities",
           R"({"Supported Drives":"NVMe",)"
           R"j("RAID Level Supported":"RAID1(2 or more drives), RAID00, RAID10(2 or more drives per span)",)j" +
               capsTail}}},
        {"scheduled tasks",
         {record(schedules)},
         {{"Scheduled Tasks", tasks + R"("Next Battery Learn":"08/02/2024, 03:04:05","OEMID":"Unknown"})"}}},
        {"scheduled tasks with the host in daylight saving time",
         {record(schedules)},
         {{"Scheduled Tasks", tasks + R"("Next Battery Learn":"08/02/2024, 03:04:05","OEMID":"Unknown"})"}},
         "America/New_York"},
        {"scheduled tasks the controller does not know read NA",
         {{"\n]}", R"(
], "faults": [{"ctrlId": 1, "opcode": 18088448, "status": 2}]})"}},
         {{"Scheduled Tasks", R"("NA")"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = kReportController;
        for (const Edit &e : c.edits) {
            // Finds the first occurrence in the text as the earlier edits left it, so an edit's
            // search text must be specific enough and must not have been replaced before.
            size_t at = scenario.find(e.first);
            // An assertion rather than an expectation, because replace() with npos would throw. It
            // leaves the whole test, so the cases after a bad edit do not run.
            ASSERT_NE(at, std::string::npos) << e.first;
            scenario.replace(at, e.first.size(), e.second);
        }
        // Set for every case, also for UTC ones: the fixture's zone lives as long as the whole
        // test, and the case after the New York one would otherwise inherit its zone.
        zone.set(c.zone);
        TempRoot own;
        fe::stageRaidLibrary(own, scenario);
        fe::Run r = fe::kelvra(own, {"/c0", "show", "all", "J"});
        std::vector<std::string> keys;
        for (const Check &k : c.checks)
            keys.push_back(k.key);
        std::vector<std::string> got = sections(r.r.out, keys);
        // Guards the indexing below. Fewer lines than keys means the report could not be parsed,
        // so the raw output is printed.
        ASSERT_EQ(got.size(), keys.size()) << r.r.out;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The host's clock differs with each run, so its value is replaced by a fixed mark;
            // the key itself is still compared. The pattern stops at the closing quote, and
            // sections without this row pass through unchanged.
            std::string section = std::regex_replace(got[i], std::regex(R"("Current System Date/time":"[^"]*")"),
                                                     R"("Current System Date/time":"<now>")");
            EXPECT_EQ(section, c.checks[i].section) << keys[i];
        }
        // Reduces the exit status to failed or not, so the cases do not depend on its exact
        // number.
        EXPECT_EQ(r.r.exitCode != 0, c.fails) << r.r.exitCode;
        if (c.unsent != nullptr) {
            // The journal is searched as plain text, so unsent carries the "opcode=" prefix and
            // the digits in the journal's own form.
            EXPECT_EQ(testsupport::slurp(own.path() + "/parvelsim/journal.log").find(c.unsent), std::string::npos);
        }
    }
}

// Rows of the supported adapter operations that depend on a gate bit:
// 1956 adapterOperations2 (bit 0 protection information, 11
// JBOD), 2120 adapterOperations5 (bit 8 snapdump, 20 no FW-triggered
// snapdump), 2124 adapterOperations6 (bit 16 target id reuse, 18 download
// mode mask, 19 chunk size), 2480 chunk size, 2481 disabled download modes.
TEST_F(ShowAll, SupportedAdapterOperationsFollowTheirGates) {
    // Marks a row whose key must be missing from the section, as opposed to one that reads "No".
    // It is compared as a pointer, so expected values are never looked at as text to tell the two
    // apart.
    const char *const absent = nullptr;
    struct Case {
        const char *name;
        // The masks for the first case: 2053 is bits 0, 2 and 11; 1048832 is bits 8 and 20; 851968
        // is bits 16, 18 and 19. In the second, 14 sets bits 1 to 3 but not the gate bit 0, so the
        // protection rows vanish even though type bits are set. Likewise 7 at offset 2481 shows no
        // mode rows without bit 18. Where the gate is set, 5 disables modes 5 and E, the set bits,
        // and leaves 7 enabled.
        const char *patch;
        std::vector<std::pair<std::string, const char *>> rows;
    } cases[] = {
        {"gates set",
         "[1956, 4, 2053], [2120, 4, 1048832], [2124, 4, 851968], [2480, 1, 255], [2481, 1, 5]",
         {{"Support JBOD", "Yes"},
          {"Support SystemPD", absent},
          {"Support LDPI Type1", "No"},
          {"Support LDPI Type2", "Yes"},
          {"Support LDPI Type3", "No"},
          {"Support FW Triggered Snapdump", "No"},
          {"Support Target ID Reuse", "Yes"},
          {"Support Drive FW Download Mode-5", "No"},
          {"Support Drive FW Download Mode-7", "Yes"},
          {"Support Drive FW Download Mode-E", "No"},
          {"Supported Drive FW Download Chunk Size", "255 KB"}}},
        {"gates clear, chunk size 0",
         "[1956, 4, 14], [2120, 4, 1048576], [2124, 4, 524288], [2481, 1, 7]",
         {{"Support JBOD", "No"},
          {"Support SystemPD", absent},
          {"Support LDPI Type2", absent},
          {"Support FW Triggered Snapdump", absent},
          {"Support Target ID Reuse", absent},
          {"Support Drive FW Download Mask", "No"},
          {"Support Drive FW Download Mode-5", absent},
          {"Supported Drive FW Download Chunk Size", "0 KB"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = kReportController;
        // Includes the list's closing bracket, so the replacement has to supply it again after the
        // added triples. The text must occur in kReportController exactly as written here.
        const std::string last = "[1494, 2, 1]]";
        scenario.replace(scenario.find(last), last.size(), "[1494, 2, 1], " + std::string(c.patch) + "]");
        TempRoot own;
        fe::stageRaidLibrary(own, scenario);
        fe::Run r = fe::kelvra(own, {"/c0", "show", "all", "J"});
        std::vector<std::string> got = sections(r.r.out, {"Supported Adapter Operations"});
        ASSERT_EQ(got.size(), 1u) << r.r.out;
        for (const auto &row : c.rows) {
            // The quotes and the colon make the match cover the whole key, so a key that merely
            // begins or ends with the same words does not count. The form without a space after
            // the colon relies on the compact JSON from sections().
            std::string key = "\"" + row.first + "\":";
            if (row.second == absent)
                EXPECT_EQ(got[0].find(key), std::string::npos) << row.first;
            else
                EXPECT_NE(got[0].find(key + "\"" + row.second + "\""), std::string::npos) << row.first << " " << got[0];
        }
    }
}

TEST_F(ShowAll, HelpEntryAppears) {
    fe::Run r = run(kReportController, {"/c0", "show", "all", "help"});
    // The whole output is compared, including the blank lines at the end, so a change to the help
    // text has to be made here too.
    EXPECT_EQ(r.r.out, fe::helpDocument("NAME: Show controller information\n\n"
                                        "SYNTAX: kelvra /cx show all [noforeign] [logfile[=filename]]\n\n"
                                        "DESCRIPTION: Displays all the information of the controller.\n"
                                        "OPTIONS:\n"
                                        "    noforeign - leaves out the foreign configuration\n"
                                        "    logfile - writes the output to the given file\n"
                                        "CONVENTION:\n"
                                        "/cx - specifies the controller where X is the controller index\n\n\n"));
    // Asking for help is not an error, so the status is that of a successful command.
    EXPECT_EQ(r.r.exitCode, 0);
}

} // namespace
