// The system-level show commands of the real program against the simulated
// RAID library: the summary with one row per RAID controller, the
// controller count, busy controllers and a system without controllers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "ShowGolden.h"
#include "ScopedEnv.h"

namespace {

using showtest::expectGolden;
using showtest::normalised;
using testsupport::TempRoot;

// Two RAID controllers: one with a mirror over two drives and eight ports,
// one with nothing attached.
const char *const kTwoControllers = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59},
  "info": {"productName": "SimRAID 4100 Plus", "patch": [[111, 1, 8]]},
  "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
             {"deviceId": 11, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
  "vds": [{"targetId": 0, "name": "first", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}],
  "properties": {"patch": [[32, 4, 128]]}},
 {"id": 2, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}, "info": {"productName": "SimRAID 4000"}}
]})";

class ShowSystem : public testing::Test {
protected:
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    fe::Run run(const std::string &scenario, const std::vector<std::string> &args) {
        fe::stageRaidLibrary(root, scenario);
        return fe::kelvra(root, args);
    }
    TempRoot root;
};

TEST_F(ShowSystem, SummaryRowsAndLegend) {
    fe::Run r = run(kTwoControllers, {"show", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show.json", normalised(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");
}

TEST_F(ShowSystem, ControllerCount) {
    fe::Run r = run(kTwoControllers, {"show", "ctrlcount", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-ctrlcount.json", normalised(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
}

// A list that names as many controllers as it has room for is read whole;
// one whose count is beyond its room is no list.
TEST_F(ShowSystem, ControllerCountOfAFullList) {
    std::string controllers;
    for (int i = 0; i < 64; ++i)
        controllers += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(100 + i) +
                       R"(, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": )" + std::to_string(i + 1) + "}}";
    fe::Run full = run(R"({"controllers": [)" + controllers + "]}", {"show", "ctrlcount", "J"});
    EXPECT_EQ(fe::checkEnvelope(full.r.out, true), "") << full.r.out;
    EXPECT_NE(fe::unescape(full.r.out).find("\"Controller Count\" : 64\n"), std::string::npos) << full.r.out;
    EXPECT_EQ(full.r.exitCode, 0) << full.r.out;
    ::unlink(root.at("/opt/kelvra/lib64/libparvel.so").c_str());
    fe::Run spoilt =
        run(R"({"controllers": [)" + controllers + R"(], "faults": [{"cmdType": 0, "cmd": 3, "garbage": true}]})",
            {"show", "ctrlcount", "J"});
    EXPECT_EQ(fe::checkEnvelope(spoilt.r.out, true), "") << spoilt.r.out;
    EXPECT_EQ(fe::unescape(spoilt.r.out).find("\"Controller Count\" : 64\n"), std::string::npos) << spoilt.r.out;
    EXPECT_NE(spoilt.r.exitCode, 0) << spoilt.r.out;
}

TEST_F(ShowSystem, NoControllerGivesTheHostBlock) {
    fe::Run r = run(R"({"controllers": []})", {"show", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    std::string out = normalised(r.r.out);
    EXPECT_NE(out.find("&quot;Number of Controllers&quot; : 0,\n\t\t&quot;Host Name&quot; : &quot;<host>&quot;,\n"
                       "\t\t&quot;Operating System &quot; : &quot;<os>&quot;\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("System Overview"), std::string::npos) << out;
    EXPECT_EQ(r.r.exitCode, 0);
}

// The second controller answers busy: the first is listed, the second is a
// failed row with the busy text, and the one answer fails.
TEST_F(ShowSystem, BusyController) {
    fe::Run r = run(R"({"controllers": [{"id": 1}, {"id": 2}],
                        "faults": [{"ctrlId": 2, "opcode": 17728641, "busy": true}]})",
                    {"show", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    const std::string out = fe::unescape(r.r.out);
    EXPECT_NE(out.find("\"Status\" : \"Failure\",\n\t\t\"Description\" : \"At least one controller is busy, try "
                       "after sometime\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"System Overview\" : [\n\t\t\t{\n\t\t\t\t\"Ctl\" : 0,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Ctl\" : 1,\n\t\t\t\t\"Type\" : \"RAID\",\n\t\t\t\t\"Status\" : \"Failed\""),
              std::string::npos)
        << out;
    // One document.
    EXPECT_EQ(out.find("Command Status", out.find("Command Status") + 1), std::string::npos) << out;
    EXPECT_EQ(r.r.exitCode, 255);
}

TEST_F(ShowSystem, HelpEntriesAppear) {
    fe::Run r = run(kTwoControllers, {"show", "help"});
    for (const char *line : {"kelvra show \n", "kelvra show all\n", "kelvra show ctrlcount\n"})
        EXPECT_NE(r.r.out.find(line), std::string::npos) << line << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
}

// Drives that need attention, by enclosure and then slot; the second
// controller has none and gets no key.
const char *const kDrivesNeedingAttention = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100"},
  "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 5, "state": "Failed", "size": 2000000},
             {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Failed", "size": 2000000},
             {"deviceId": 12, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000},
             {"deviceId": 13, "enclDeviceId": 64, "slot": 9, "state": "Rebuild", "size": 2000000}]},
 {"id": 2, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}, "info": {"productName": "SimRAID 4000"}}
]})";

TEST_F(ShowSystem, OverviewWithDrivesNeedingAttention) {
    fe::Run r = run(kDrivesNeedingAttention, {"show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-all-system.json", normalised(r.r.out));
    std::string out = r.r.out;
    size_t a = out.find("&quot;64:9&quot;"), b = out.find("&quot;252:1&quot;"), c = out.find("&quot;252:5&quot;");
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << out;
    EXPECT_EQ(out.find("252:0"), std::string::npos) << out;
    EXPECT_EQ(out.find("&quot;Controller 1&quot;"), std::string::npos) << out;
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(ShowSystem, OverviewText) {
    fe::Run r = run(kDrivesNeedingAttention, {"show", "all"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, false), "") << r.r.out;
    expectGolden("show-all-system.txt", normalised(r.r.out));
}

// The second controller's row fails (its properties cannot be read): its
// row is missing, the controller is listed with its status among the
// failed controllers, and the answer stays a failure with that status
// although the drive collection after it succeeds.
TEST_F(ShowSystem, OverviewWithAFailedRowFails) {
    std::string scenario = kDrivesNeedingAttention;
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 2, "opcode": 16908544, "status": 3}])");
    fe::Run r = run(scenario, {"show", "all", "J"});
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    EXPECT_NE(r.r.out.find("&quot;Status Code&quot; : 3,\n\t\t&quot;Status&quot; : &quot;Failure&quot;,\n\t\t"
                           "&quot;Description&quot; : &quot;Failed to read DCMD 0x01020100 (status 0x3)&quot;"),
              std::string::npos)
        << r.r.out;
    EXPECT_EQ(r.r.out.find("SimRAID4000"), std::string::npos) << r.r.out;
    EXPECT_NE(r.r.out.find("&quot;Need Attention&quot;"), std::string::npos) << r.r.out;
    EXPECT_NE(
        r.r.out.find("&quot;Failed Controllers&quot; : [\n\t\t\t{\n\t\t\t\t&quot;Ctl&quot; : 1,\n\t\t\t\t"
                     "&quot;Type&quot; : &quot;RAID&quot;,\n\t\t\t\t&quot;Status&quot; : &quot;Failed&quot;,\n\t\t\t\t"
                     "&quot;Description&quot; : &quot;Failed to read DCMD 0x01020100 (status 0x3)&quot;"),
        std::string::npos)
        << r.r.out;
    EXPECT_EQ(r.r.exitCode, 3);
}

} // namespace

namespace {

// A read of the health walk failing (a drive's record answered busy or spoilt,
// the enclosure list answering 3) leaves the first controller's row with
// its health unknown, and lists the controller among the failed ones with
// that read, which the answer fails with.
TEST_F(ShowSystem, ARowOverAFailedReadNamesIt) {
    const struct {
        const char *what;
        const char *fault;
        const char *description;
        int exitCode;
    } cases[] = {
        {"a drive's record answered busy", R"({"ctrlId": 1, "opcode": 33685504, "mbox": "0a00", "busy": true})",
         "Failed to read DCMD 0x02020000 (status 0x8046)", 70},
        {"a drive's record spoilt", R"({"ctrlId": 1, "opcode": 33685504, "mbox": "0a00", "garbage": true})",
         "The controller's answers are inconsistent: the information of drive 10 names device 65535", 248},
        {"the enclosure list", R"({"ctrlId": 1, "opcode": 151060480, "status": 3})",
         "Failed to read DCMD 0x09010000 (status 0x3)", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string scenario = kTwoControllers;
        scenario.insert(scenario.rfind('}'), std::string(R"(, "faults": [)") + c.fault + "]");
        TempRoot own;
        fe::stageRaidLibrary(own, scenario);
        const fe::Run r = fe::kelvra(own, {"show", "J"});
        EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
        const std::string out = fe::unescape(r.r.out);
        std::smatch row;
        ASSERT_TRUE(std::regex_search(out, row, std::regex("\\{\\s*\"Ctl\" : 0,\\s*\"Model\"[^}]*\\}"))) << out;
        EXPECT_NE(row.str().find("\"Hlth\" : \"Unkwn\""), std::string::npos) << row.str();
        EXPECT_NE(out.find(std::string("\"Failed Controllers\" : [\n\t\t\t{\n\t\t\t\t\"Ctl\" : 0,\n\t\t\t\t"
                                       "\"Type\" : \"RAID\",\n\t\t\t\t\"Status\" : \"Failed\",\n\t\t\t\t"
                                       "\"Description\" : \"") +
                           c.description + "\""),
                  std::string::npos)
            << out;
        EXPECT_EQ(r.r.exitCode, c.exitCode);
    }
}

} // namespace
