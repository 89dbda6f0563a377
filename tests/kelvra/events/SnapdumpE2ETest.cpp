// "/cx show|set|get|delete snapdump" of the real program against the
// simulated firmware's snapshot dumps: the views, the settings write with
// its range checks, deleting, and fetched files byte-equal to the dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "RowText.h"

namespace {

using rowtext::member;
using testsupport::TempRoot;

// Snapshot dumps (bit 8), on demand (13) and clear (14); the switch on.
std::string controller(const std::string &snapdump, const std::string &info = "[2120, 4, 24832]", bool enabled = true) {
    return std::string(R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "time": {"year": 2026, "month": 12, "day": 27, "hour": 8, "min": 1, "sec": 2},
      "info": {"patch": [)") +
           info + "]}, \"properties\": {\"seqNum\": 3, \"patch\": [[36, 2, " + (enabled ? "16" : "0") +
           "]]}, \"snapdump\": " + snapdump + "}]}";
}

const char *const kThreeDumps = R"({"offloadNum": 2, "delayOcr": 30, "flags": 0, "dumps": [
    {"id": 1, "time": [2024, 3, 14, 9, 5, 7], "trigger": 1, "format": 0, "size": 70000},
    {"id": 2, "time": [2024, 3, 15, 10, 0, 0], "trigger": 2, "format": 1, "size": 100},
    {"id": 4, "time": [2024, 3, 16, 11, 0, 0], "trigger": 0, "format": 0, "size": 10}]})";

// Byte k of dump `id` as the simulator serves it.
std::string dumpData(unsigned id, size_t size) {
    std::string s(size, '\0');
    for (size_t k = 0; k < size; ++k)
        s[k] = static_cast<char>((k * 31 + id * 7) & 0xFF);
    return s;
}

std::vector<std::string> section(const std::string &out, const std::string &key) {
    return rowtext::section(out, key, "Ctrl_Prop");
}

class Snapdump : public testing::Test {
protected:
    void stage(const std::string &scenario) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, scenario);
    }
    fe::Run run(std::vector<std::string> args) {
        args.insert(args.begin(), "/c0");
        args.push_back("J");
        return fe::kelvra(*root_, args);
    }
    std::string journal() { return testsupport::slurp(root_->path() + "/parvelsim/journal.log"); }
    std::vector<std::string> lines(const std::string &opcode) {
        std::vector<std::string> out;
        std::string j = journal();
        std::regex line("opcode=" + opcode + "\tmbox=([0-9a-f]*)[^\n]*\tlen=([0-9]+)[^\n]*");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str().substr(0, 16) + " " + (*it)[2].str());
        return out;
    }
    std::string work(const std::string &name) { return testsupport::slurp(root_->path() + "/work/" + name); }
    std::unique_ptr<TempRoot> root_;
};

TEST_F(Snapdump, ShowViews) {
    stage(controller(kThreeDumps, "[2120, 4, 24832], [2124, 4, 1]"));
    fe::Run r = run({"show", "snapdump"});
    EXPECT_EQ(section(r.r.out, "SnapDump Properties"),
              (std::vector<std::string>{"Snapdump=ON", "Snapdump Save Count=2", "Snapdump Delay OCR=30",
                                        "Snapdump properties=Read-Write", "Snapdump Preboot Trace Buffer=ON",
                                        "Snapdump Current Count=3"}))
        << fe::unescape(r.r.out);
    std::string s = fe::unescape(r.r.out);
    std::regex details(
        "\\{\\s*\"ID\" : 1,\\s*\"Snapdump Size\" : 70000,\\s*\"Snapdump time\" : \"03-14-2024 09:05:07\","
        "\\s*\"OnDemand\" : \"No\"\\s*\\},\\s*\\{\\s*\"ID\" : 2,[^}]*\"OnDemand\" : \"Yes\"\\s*\\},"
        "\\s*\\{\\s*\"ID\" : 4,\\s*\"Snapdump Size\" : 10,\\s*\"Snapdump time\" : \"03-16-2024 "
        "11:00:00\"\\s*\\}");
    EXPECT_TRUE(std::regex_search(s, details)) << s;
    // The list: a 40-byte probe, then all 104 bytes.
    EXPECT_EQ(lines("0x01200300"), (std::vector<std::string>{"0100000000000000 40", "0100000000000000 104"}));
    EXPECT_EQ(r.r.exitCode, 0);

    stage(controller(kThreeDumps, "[2120, 4, 24832]", false));
    r = run({"show", "snapdump"});
    EXPECT_EQ(section(r.r.out, "SnapDump Properties"), std::vector<std::string>{"Snapdump=OFF"});
    EXPECT_EQ(fe::unescape(r.r.out).find("SnapDump Details"), std::string::npos);

    stage(controller(kThreeDumps, "[2120, 4, 0]"));
    r = run({"show", "snapdump"});
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "Snapdump not supported");
    EXPECT_NE(r.r.exitCode, 0);
}

struct SetCase {
    std::vector<std::string> options;
    std::string info;
    std::vector<std::string> errors; // ErrMsg of the rows, in order
    std::vector<std::string> rows;   // "Controller Properties" rows on success
    std::string written;             // first 5 bytes of the settings write, hex, or "" for none
};

TEST_F(Snapdump, SetOptions) {
    const std::string noRange = "[2120, 4, 24832]";
    const std::string range = "[2120, 4, 24832], [2124, 4, 16777217], [2482, 1, 10], [2483, 1, 90]";
    const SetCase cases[] = {
        {{"savecount=4"}, noRange, {}, {"SaveCount=4"}, "0408021e00"},
        {{"savecount=255"}, noRange, {}, {"SaveCount=255"}, "ff08021e00"},
        {{"savecount=256"}, noRange, {"Valid range for savecount is from 0 to 255"}, {}, ""},
        {{"delayocr=14"}, noRange, {"Valid range for delayocr is from 15 to 60"}, {}, ""},
        {{"delayocr=15"}, noRange, {}, {"DelayOCR=15"}, "0208020f00"},
        {{"delayocr=60"}, noRange, {}, {"DelayOCR=60"}, "0208023c00"},
        {{"delayocr=61"}, noRange, {"Valid range for delayocr is from 15 to 60"}, {}, ""},
        {{"delayocr=14"}, range, {}, {"DelayOCR=14"}, "0208020e00"},
        {{"delayocr=95"}, range, {"Valid range for delayocr is from 10 to 90"}, {}, ""},
        {{"delayocr=10"}, range, {}, {"DelayOCR=10"}, "0208020a00"},
        {{"delayocr=90"}, range, {}, {"DelayOCR=90"}, "0208025a00"},
        {{"delayocr=9"}, range, {"Valid range for delayocr is from 10 to 90"}, {}, ""},
        {{"delayocr=91"}, range, {"Valid range for delayocr is from 10 to 90"}, {}, ""},
        {{"savecount=300", "delayocr=5"},
         noRange,
         {"Valid range for savecount is from 0 to 255", "Valid range for delayocr is from 15 to 60"},
         {},
         ""},
        {{"preboottrace=off"}, noRange, {"Snapdump Preboot trace buffer is not supported"}, {}, ""},
        {{"preboottrace=off"}, range, {}, {"Preboot trace Buffer=off"}, "0208021e04"},
    };
    for (const SetCase &c : cases) {
        stage(controller(kThreeDumps, c.info));
        std::vector<std::string> args = {"set", "snapdump"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        fe::Run r = run(args);
        std::string s = fe::unescape(r.r.out);
        std::vector<std::string> errs;
        std::regex err("\"ErrMsg\" : \"([^\"]*)\"");
        for (auto it = std::sregex_iterator(s.begin(), s.end(), err); it != std::sregex_iterator(); ++it)
            errs.push_back((*it)[1].str());
        EXPECT_EQ(errs, c.errors) << c.options[0] << s;
        EXPECT_EQ(section(r.r.out, "Controller Properties"), c.rows) << c.options[0];
        std::string j = journal();
        std::smatch m;
        bool wrote = std::regex_search(j, m, std::regex("opcode=0x01200200[^\n]*\tdata=([0-9a-f]{10})"));
        EXPECT_EQ(wrote ? m[1].str() : std::string(), c.written) << c.options[0];
        EXPECT_EQ(r.r.exitCode != 0, !c.errors.empty()) << c.options[0];
    }
    // A change is read back by the next process; state=on goes through the
    // controller properties.
    stage(controller(kThreeDumps, noRange, false));
    run({"set", "snapdump", "savecount=9"});
    fe::Run r = run({"set", "snapdump", "state=On"});
    EXPECT_EQ(section(r.r.out, "Controller Properties"), std::vector<std::string>{"Set Snapdump=On"});
    r = run({"show", "snapdump"});
    std::vector<std::string> rows = section(r.r.out, "SnapDump Properties");
    ASSERT_GE(rows.size(), 2u) << fe::unescape(r.r.out);
    EXPECT_EQ(rows[0], "Snapdump=ON");
    EXPECT_EQ(rows[1], "Snapdump Save Count=9");
}

// The switch cannot be set when the controller properties cannot be read:
// reported, not answered as done.
TEST_F(Snapdump, StateWithUnreadablePropertiesFails) {
    std::string scenario = controller(kThreeDumps);
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 16908544, "status": 3}])");
    stage(scenario);
    fe::Run r = run({"set", "snapdump", "state=on"});
    EXPECT_EQ(member(r.r.out, "Status"), "Failure") << fe::unescape(r.r.out);
    EXPECT_NE(fe::unescape(r.r.out).find("\"ErrCd\" : 3"), std::string::npos);
    EXPECT_TRUE(lines("0x01020200").empty());
    EXPECT_NE(r.r.exitCode, 0);
}

TEST_F(Snapdump, Delete) {
    stage(controller(kThreeDumps));
    fe::Run r = run({"delete", "snapdump"});
    EXPECT_EQ(member(r.r.out, "Description"),
              "This command deletes snapdumps on controller, use 'force' option to confirm.");
    EXPECT_TRUE(lines("0x01200400").empty());
    EXPECT_NE(r.r.exitCode, 0);
    r = run({"delete", "snapdump", "force"});
    EXPECT_EQ(member(r.r.out, "Description"), "Snapdump delete");
    EXPECT_EQ(r.r.exitCode, 0);
    r = run({"show", "snapdump"});
    EXPECT_EQ(section(r.r.out, "SnapDump Properties").back(), "Snapdump Current Count=0");

    stage(controller(kThreeDumps, "[2120, 4, 256]"));
    r = run({"delete", "snapdump", "force"});
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "Delete Snapdump is not supported.");
    EXPECT_NE(r.r.exitCode, 0);
}

TEST_F(Snapdump, GetAllWritesFilesEqualToTheDumps) {
    stage(controller(kThreeDumps));
    root_->writeFile("/work/snapdump_c0_id4_2024_03_16_11_00_00.zip", std::string(50, 'x')); // replaced
    fe::Run r = run({"get", "snapdump", "id=all"});
    EXPECT_EQ(member(r.r.out, "Status"), "Success") << fe::unescape(r.r.out);
    EXPECT_NE(fe::unescape(r.r.out).find("\"Ctrl_Prop\" : \"Get Snapdump\""), std::string::npos);
    EXPECT_EQ(work("snapdump_c0_id1_2024_03_14_09_05_07.zip"), dumpData(1, 70000));
    EXPECT_EQ(work("snapdump_c0_id2_2024_03_15_10_00_00.txt"), dumpData(2, 100));
    EXPECT_EQ(work("snapdump_c0_id4_2024_03_16_11_00_00.zip"), dumpData(4, 10));
    // Dump 1 in three pieces at offsets 0, 32756 and 65512.
    std::vector<std::string> got;
    for (const std::string &l : lines("0x01200300"))
        if (l.rfind("0201", 0) == 0)
            got.push_back(l);
    EXPECT_EQ(got,
              (std::vector<std::string>{"0201000000000000 32768", "02010000f47f0000 32768", "02010000e8ff0000 32768"}));
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(Snapdump, GetOneAndItsRefusals) {
    stage(controller(kThreeDumps));
    const std::string file = root_->path() + "/one.txt";
    fe::Run r = run({"get", "snapdump", "id=2", "file=" + file});
    EXPECT_EQ(testsupport::slurp(file), dumpData(2, 100));
    EXPECT_EQ(r.r.exitCode, 0);

    r = run({"get", "snapdump", "id=7", "file=" + root_->path() + "/seven.zip"});
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "User given ID is not found in the snapdump database.");
    struct stat st;
    EXPECT_NE(::stat((root_->path() + "/seven.zip").c_str(), &st), 0);
    EXPECT_NE(r.r.exitCode, 0);

    // A link at the name is refused and its target left alone.
    root_->writeFile("/target", "keep");
    ASSERT_EQ(symlink((root_->path() + "/target").c_str(), (root_->path() + "/link").c_str()), 0);
    r = run({"get", "snapdump", "id=2", "file=" + root_->path() + "/link"});
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "Failed to open the file");
    EXPECT_EQ(testsupport::slurp(root_->path() + "/target"), "keep");

    // A controller that returns no data stops the fetch; no file is left.
    stage(controller(R"({"zeroChunk": true, "dumps": [{"id": 1, "time": [2024, 1, 1, 0, 0, 0], "size": 10}]})"));
    r = run({"get", "snapdump", "id=1", "file=" + root_->path() + "/z.zip"});
    EXPECT_EQ(member(r.r.out, "ErrMsg"), "Snapdump data incomplete") << fe::unescape(r.r.out);
    EXPECT_NE(::stat((root_->path() + "/z.zip").c_str(), &st), 0);
    EXPECT_NE(r.r.exitCode, 0);

    stage(controller(R"({"dumps": []})"));
    r = run({"get", "snapdump", "id=all"});
    EXPECT_EQ(member(r.r.out, "Description"), "No snapdumps present");
    EXPECT_EQ(r.r.exitCode, 0);
}

// Three dumps: the second header read (the whole list) fails; its status is
// the answer's row, whichever form asked, and no dump is fetched.
TEST_F(Snapdump, AFailedSecondHeaderReadIsItsRow) {
    std::string scenario = controller(kThreeDumps);
    scenario.insert(scenario.rfind('}'),
                    R"(, "faults": [{"ctrlId": 1, "opcode": 18875136, "skip": 1, "times": 1, "status": 3}])");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"get", "snapdump", "id=all"},
          std::vector<std::string>{"get", "snapdump", "id=2", "file=" + std::string("two.txt")}}) {
        SCOPED_TRACE(args[2]);
        stage(scenario);
        fe::Run r = run(args);
        EXPECT_EQ(member(r.r.out, "Status"), "Failure") << fe::unescape(r.r.out);
        EXPECT_EQ(member(r.r.out, "Ctrl_Prop"), "Get Snapdump");
        EXPECT_NE(fe::unescape(r.r.out).find("\"ErrCd\" : 3,"), std::string::npos) << fe::unescape(r.r.out);
        EXPECT_NE(member(r.r.out, "ErrMsg"), "-");
        EXPECT_NE(member(r.r.out, "Description"), "No snapdumps present");
        EXPECT_NE(r.r.exitCode, 0);
        size_t reads = 0;
        for (const std::string &l : lines("0x01200300"))
            reads += l.rfind("0201", 0) == 0 ? 1 : 0;
        EXPECT_EQ(reads, 0u);
    }
}

// A dump whose data cannot be read fails the command with its status, and
// the command leaves no file: the dumps read before it are not put in
// place, an old file at a dump's name stays as it was.
TEST_F(Snapdump, AFailedDumpLeavesNoFile) {
    const std::string old = "/work/snapdump_c0_id1_2024_03_14_09_05_07.zip";
    for (const char *failing : {"0201", "0204"}) {
        SCOPED_TRACE(failing);
        std::string scenario = controller(kThreeDumps);
        scenario.insert(scenario.rfind('}'),
                        std::string(R"(, "faults": [{"ctrlId": 1, "opcode": 18875136, "mbox": ")") + failing +
                            R"(", "status": 45}])");
        stage(scenario);
        root_->writeFile(old, "old");
        fe::Run r = run({"get", "snapdump", "id=all"});
        EXPECT_EQ(member(r.r.out, "Status"), "Failure") << fe::unescape(r.r.out);
        EXPECT_NE(fe::unescape(r.r.out).find("\"ErrCd\" : 45"), std::string::npos) << fe::unescape(r.r.out);
        EXPECT_NE(r.r.exitCode, 0);
        EXPECT_EQ(root_->readFile(old), "old");
        struct stat st;
        EXPECT_NE(::stat(root_->at("/work/snapdump_c0_id2_2024_03_15_10_00_00.txt").c_str(), &st), 0);
        EXPECT_NE(::stat(root_->at("/work/snapdump_c0_id4_2024_03_16_11_00_00.zip").c_str(), &st), 0);
    }
}

TEST_F(Snapdump, PlainGetAsksForAnOnDemandDump) {
    stage(controller(R"({"onDemandSize": 33000, "dumps": []})"));
    fe::Run r = run({"get", "snapdump"});
    EXPECT_EQ(member(r.r.out, "Description"), "Download Support Log") << fe::unescape(r.r.out);
    EXPECT_EQ(lines("0x01200600").size(), 1u);
    EXPECT_EQ(work("snapdump_c0_id0_2026_12_27_08_01_02.zip"), dumpData(0, 33000));
    EXPECT_EQ(r.r.exitCode, 0);

    stage(controller(kThreeDumps, "[2120, 4, 16640]")); // no on-demand support
    r = run({"get", "snapdump"});
    EXPECT_EQ(member(r.r.out, "ErrMsg"),
              "On demand snapdump not supported, please provide a valid snapdump Id or All.");
    EXPECT_TRUE(lines("0x01200600").empty());
    EXPECT_NE(r.r.exitCode, 0);

    std::string oem = controller(kThreeDumps);
    oem.insert(oem.find("\"pci\""), "\"oem\": 3, ");
    stage(oem);
    r = run({"get", "snapdump", "id=all"});
    EXPECT_EQ(member(r.r.out, "Description"), "Unsupported Command");
    r = run({"show", "snapdump"});
    EXPECT_EQ(member(r.r.out, "Description"), "Unsupported Command");
    EXPECT_NE(r.r.exitCode, 0);
}

} // namespace
