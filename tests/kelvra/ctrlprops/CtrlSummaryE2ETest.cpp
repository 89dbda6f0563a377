// "/cx show" of the real program against the simulated firmware: the
// controller summary's sections in order, the security protocol text, the
// missing drive references, failing sections and the edition's terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "RunProgram.h"
#include "ScaleScenarios.h"
#include "ScopedEnv.h"

namespace {

using testsupport::TempRoot;

// A configured controller: two drive groups' worth of drives, one array with
// a missing drive reference, two virtual drives and a spare.
const char *const kConfigured = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 60},
  "info": {"productName": "SimRAID 4160", "serialNo": "CTRLSERIAL0001"INFO},
  "drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
    {"deviceId": 12, "enclDeviceId": 251, "slot": 3, "state": "UGood", "size": 2000000},
    {"deviceId": 13, "enclDeviceId": 252, "slot": 2, "state": "HotSpare", "size": 2000000, "globalSpare": true}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]},
             {"ref": 1, "size": 4194304, "drives": [65535, 65535]}],
  "vds": [{"targetId": 1, "name": "second", "raid": 0, "drivesPerSpan": 2,
           "spans": [{"start": 1000000, "blocks": 1000000, "array": 0}]},
          {"targetId": 0, "name": "first", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}],
  "spares": [{"deviceId": 13, "type": 4}]EXTRA
 }
]})";

// `info`: more of the controller information; `extra`: more members of the
// controller; `top`: more members of the scenario (faults).
std::string scenario(const std::string &info, const std::string &extra = "", const std::string &top = "") {
    std::string s = kConfigured;
    s.replace(s.find("INFO"), 4, info);
    s.replace(s.find("EXTRA"), 5, extra);
    s.insert(s.rfind('}'), top);
    return s;
}

// A part of the controller's JSON answer ("Response Data", "Command Status",
// "Command Status/Detailed Status"), flattened by a short script: one line per member or
// row, "key=compact value" in the document's order (repeated names kept).
std::vector<std::string> members(const std::string &out, const char *part) {
    static const char *script = "import sys, json, xml.etree.ElementTree as ET\n"
                                "text = ET.fromstring(sys.stdin.read()).find('list').find('string').text\n"
                                "doc = json.loads(text, object_pairs_hook=lambda p: ('OBJ', p))\n"
                                "def plain(v):\n"
                                "    if isinstance(v, tuple) and v[0] == 'OBJ':\n"
                                "        return {k: plain(x) for k, x in v[1]}\n"
                                "    if isinstance(v, list):\n"
                                "        return [plain(x) for x in v]\n"
                                "    return v\n"
                                "def find(obj, key):\n"
                                "    for k, v in obj[1]:\n"
                                "        if k == key:\n"
                                "            return v\n"
                                "    return None\n"
                                "src = find(doc, 'Controllers')[0]\n"
                                "for name in sys.argv[1].split('/'):\n"
                                "    src = find(src, name) if isinstance(src, tuple) else None\n"
                                "if isinstance(src, tuple):\n"
                                "    for k, v in src[1]:\n"
                                "        print('%s=%s' % (k, json.dumps(plain(v), separators=(',', ':'))))\n"
                                "elif isinstance(src, list):\n"
                                "    for i, v in enumerate(src):\n"
                                "        print('%d=%s' % (i, json.dumps(plain(v), separators=(',', ':'))))\n";
    testsupport::RunOptions opts;
    opts.input = out;
    testsupport::RunResult r = testsupport::runProgram("/usr/bin/python3", {"-c", script, part}, opts);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        if (nl == std::string::npos)
            nl = r.out.size();
        lines.push_back(r.out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// The member names of the response, in order.
std::vector<std::string> keys(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
        out.push_back(l.substr(0, l.find('=')));
    return out;
}

std::string value(const std::vector<std::string> &lines, const std::string &key) {
    for (const std::string &l : lines)
        if (l.compare(0, key.size() + 1, key + "=") == 0)
            return l.substr(key.size() + 1);
    return "<absent>";
}

class CtrlSummary : public testing::Test {
protected:
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    fe::Run run(const std::string &scen, bool json = true) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, scen);
        std::vector<std::string> args = {"/c0", "show"};
        if (json)
            args.push_back("J");
        return fe::kelvra(*root_, args);
    }
    std::unique_ptr<TempRoot> root_;
};

// The members from the security protocol on, in the summary's order.
std::vector<std::string> tail(const std::vector<std::string> &lines) {
    std::vector<std::string> all = keys(lines), out;
    bool on = false;
    for (const std::string &k : all) {
        on = on || k == "Security Protocol";
        if (on)
            out.push_back(k);
    }
    return out;
}

TEST_F(CtrlSummary, SectionsInOrderWithMissingDrives) {
    fe::Run r = run(scenario(""));
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    std::vector<std::string> data = members(r.r.out, "Response Data");
    EXPECT_EQ(value(data, "Product Name"), "\"SimRAID 4160\"");
    // (The JSON writer leaves the legends out.)
    EXPECT_EQ(tail(data),
              (std::vector<std::string>{"Security Protocol", "Drive Groups", "TOPOLOGY", "Missing Drives Count",
                                        "Missing Drives", "Virtual Drives", "VD LIST", "Physical Drives", "PD LIST"}));
    // The basic section comes first.
    EXPECT_EQ(keys(data).front(), "Product Name");
    EXPECT_EQ(value(data, "Security Protocol"), "\"None\"");
    // Two missing references of the second array (4194304 blocks = 2 GiB).
    EXPECT_EQ(value(data, "Missing Drives Count"), "2");
    EXPECT_EQ(value(data, "Missing Drives"),
              R"([{"Array":1,"Row":0,"Size":"2.000 GB"},{"Array":1,"Row":1,"Size":"2.000 GB"}])");
    EXPECT_EQ(value(data, "Virtual Drives"), "2");
    EXPECT_EQ(value(data, "Physical Drives"), "4");
    // Drives by enclosure, then slot.
    std::string pds = value(data, "PD LIST");
    size_t a = pds.find("251:3"), b = pds.find("252:0"), c = pds.find("252:1"), d = pds.find("252:2");
    EXPECT_TRUE(a < b && b < c && c < d) << pds;
    EXPECT_EQ(value(members(r.r.out, "Command Status"), "Status"), "\"Success\"");
    EXPECT_EQ(members(r.r.out, "Command Status/Detailed Status"), std::vector<std::string>{});
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(CtrlSummary, NoMissingReferencesNoMissingSection) {
    std::string s = scenario("");
    s.replace(s.find("[65535, 65535]"), 14, "[12]");
    fe::Run r = run(s);
    std::vector<std::string> k = keys(members(r.r.out, "Response Data"));
    EXPECT_EQ(std::count(k.begin(), k.end(), "Missing Drives Count"), 0);
    EXPECT_EQ(std::count(k.begin(), k.end(), "Missing Drives"), 0);
}

// The drive-group section is filed when the topology has rows, not by the
// count of drive groups: 256 groups of one drive, more than the count's
// byte holds, still show their topology.
TEST_F(CtrlSummary, DriveGroupSectionFollowsTheTopologyRows) {
    fe::Run r = run(testsupport::raidScaleScenario(256, 256));
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    std::vector<std::string> data = members(r.r.out, "Response Data");
    std::vector<std::string> k = keys(data);
    EXPECT_EQ(std::count(k.begin(), k.end(), "Drive Groups"), 1);
    const std::string topology = value(data, "TOPOLOGY");
    EXPECT_NE(topology.find(R"({"DG":255,"Arr":0,"Row":0,"EID:Slot":"251:127")"), std::string::npos) << topology;
    EXPECT_EQ(value(data, "Virtual Drives"), "256");
    EXPECT_EQ(value(members(r.r.out, "Command Status"), "Status"), "\"Success\"");
}

struct SecurityCase {
    const char *name;
    const char *info;  // controller information patch
    const char *pages; // "mfgPages" of the scenario
    const char *text;
};

// adapterOperations5 (2120) bit 30: platform security. Page 49 flags at 8;
// page 52: record count at 8, records from 16 (byte 0: unit/dev, byte 1:
// major/minor).
const SecurityCase kSecurityCases[] = {
    {"no platform security", "", "", "None"},
    {"neither protocol", R"(, "patch": [[2120, 4, 1073741824]])", R"(, "mfgPages": [{"page": 49}, {"page": 52}])", ""},
    {"cerberus lists no versions", R"(, "patch": [[2120, 4, 1073741824]])",
     R"(, "mfgPages": [{"page": 49, "patch": [[8, 2, 2]]}, {"page": 52, "patch": [[8, 1, 1], [16, 2, 4661]]}])",
     "CERBERUS"},
    {"spdm with one version", R"(, "patch": [[2120, 4, 1073741824]])",
     R"(, "mfgPages": [{"page": 49, "patch": [[8, 2, 4]]}, {"page": 52, "patch": [[8, 1, 1], [16, 2, 4661]]}])",
     "SPDM-1.02.03"},
    {"spdm over cerberus", R"(, "patch": [[2120, 4, 1073741824]])",
     R"(, "mfgPages": [{"page": 49, "patch": [[8, 2, 6]]}, {"page": 52, "patch": [[8, 1, 1], [16, 2, 43776]]}])",
     "SPDM-A.0B.00"},
    // More records than the page read holds: only the one within it.
    {"spdm count beyond the page", R"(, "patch": [[2120, 4, 1073741824]])",
     R"(, "mfgPages": [{"page": 49, "patch": [[8, 2, 4]]}, {"page": 52, "patch": [[8, 1, 3], [16, 2, 4661]]}])",
     "SPDM-1.02.03"},
    {"spdm without version page", R"(, "patch": [[2120, 4, 1073741824]])",
     R"(, "mfgPages": [{"page": 49, "patch": [[8, 2, 4]]}])", "SPDM"},
    {"no page 49 reads as zero", R"(, "patch": [[2120, 4, 1073741824]])", "", ""},
};

TEST_F(CtrlSummary, SecurityProtocolText) {
    for (const SecurityCase &c : kSecurityCases) {
        SCOPED_TRACE(c.name);
        fe::Run r = run(scenario(c.info, c.pages));
        std::vector<std::string> data = members(r.r.out, "Response Data");
        EXPECT_EQ(value(data, "Security Protocol"), std::string("\"") + c.text + "\"");
        // A page that cannot be read is no failure of the summary.
        EXPECT_EQ(value(members(r.r.out, "Command Status"), "Status"), "\"Success\"");
    }
}

// Failing sections: the status list holds the row of the last one; the
// sections after it still print; the status is "Failure".
TEST_F(CtrlSummary, LastFailingSectionIsReported) {
    // The virtual drives' information reads fail with status 3.
    fe::Run r = run(scenario("", "", R"(, "faults": [{"ctrlId": 1, "opcode": 50462720, "status": 3}])"));
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    std::vector<std::string> detail = members(r.r.out, "Command Status/Detailed Status");
    ASSERT_EQ(detail.size(), 1u) << r.r.out;
    EXPECT_NE(detail[0].find(R"("Ctrl":0,"Status":"Failed","ErrCd":3,"ErrMsg":")"), std::string::npos) << detail[0];
    std::vector<std::string> data = members(r.r.out, "Response Data");
    std::vector<std::string> k = keys(data);
    EXPECT_EQ(std::count(k.begin(), k.end(), "PD LIST"), 1);
    EXPECT_EQ(value(members(r.r.out, "Command Status"), "Status"), "\"Failure\"");
}

TEST_F(CtrlSummary, TextWriterAnnouncesTheSummaryFirst) {
    fe::Run r = run(scenario(""), false);
    size_t notice = r.r.out.find("Generating detailed summary of the adapter, it may take a while to complete.");
    ASSERT_NE(notice, std::string::npos) << r.r.out;
    EXPECT_LT(notice, r.r.out.find("Product Name"));
    fe::Run j = run(scenario(""));
    EXPECT_EQ(j.r.out.find("Generating detailed summary"), std::string::npos);
}

// Edition 3: its terms, its drive list name and no battery section even with
// a battery present; the plain edition reads the battery.
TEST_F(CtrlSummary, EditionTermsAndBattery) {
    std::string s = scenario("", R"(, "battery": {"present": true})");
    std::string oem = s;
    oem.insert(oem.find("\"pci\""), "\"oem\": 3, ");
    fe::Run r = run(oem);
    std::vector<std::string> k = keys(members(r.r.out, "Response Data"));
    EXPECT_EQ(std::count(k.begin(), k.end(), "Arrays"), 1) << r.r.out;
    EXPECT_EQ(std::count(k.begin(), k.end(), "Drive LIST"), 1);
    EXPECT_EQ(std::count(k.begin(), k.end(), "PD LIST"), 0);
    EXPECT_EQ(value(members(r.r.out, "Command Status"), "Status"), "\"Success\"");
    std::string journal = testsupport::slurp(root_->path() + "/parvelsim/journal.log");
    EXPECT_EQ(journal.find("opcode=0x05010000"), std::string::npos);

    fe::Run plain = run(scenario(""));
    journal = testsupport::slurp(root_->path() + "/parvelsim/journal.log");
    EXPECT_NE(journal.find("opcode=0x05010000"), std::string::npos);
    // No battery: no failure.
    EXPECT_EQ(value(members(plain.r.out, "Command Status"), "Status"), "\"Success\"");
}

} // namespace
