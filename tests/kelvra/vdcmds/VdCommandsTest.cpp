// Creation and deletion of virtual drives through the built program against
// the simulated firmware, each step a separate kelvra process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "VdScenarios.h"

namespace {

using testsupport::TempRoot;

std::string unescape(std::string s) {
    const std::pair<const char *, const char *> entities[] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto &e : entities)
        for (size_t p = s.find(e.first); p != std::string::npos; p = s.find(e.first, p + 1))
            s.replace(p, std::string(e.first).size(), e.second);
    return s;
}

// The answer inside the envelope from the controller line on.
std::string body(const std::string &out) {
    size_t from = out.find("Controller = ");
    size_t to = out.find("</string>");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return out;
    return unescape(out.substr(from, to - from));
}

std::vector<std::string> words(const std::string &command) {
    std::vector<std::string> w;
    size_t p = 0;
    while (p < command.size()) {
        size_t q = command.find(' ', p);
        if (q == std::string::npos)
            q = command.size();
        if (q > p)
            w.push_back(command.substr(p, q - p));
        p = q + 1;
    }
    return w;
}

class VdCommands : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, vdtest::scenario()); }
    fe::Run run(const std::string &command) { return fe::kelvra(root, words(command)); }
    std::string journal() { return testsupport::slurp(root.path() + "/parvelsim/journal.log"); }
    std::string state() { return testsupport::slurp(root.path() + "/parvelsim/state.json"); }
    // Journal lines of one opcode.
    std::vector<std::string> requests(const std::string &opcode) {
        std::vector<std::string> out;
        std::string j = journal();
        size_t p = 0;
        while (p < j.size()) {
            size_t e = j.find('\n', p);
            if (e == std::string::npos)
                e = j.size();
            std::string line = j.substr(p, e - p);
            if (line.find("opcode=" + opcode) != std::string::npos)
                out.push_back(line);
            p = e + 1;
        }
        return out;
    }
    TempRoot root;
};

const char *const kSuccessHead = "Controller = 0\nStatus = Success\nDescription = ";
const char *const kFailureHead = "Controller = 0\nStatus = Failure\nDescription = ";

TEST_F(VdCommands, Raid5OnNewDrivesIsSeenAndDeletedByLaterProcesses) {
    fe::Run add = run("/c0 add vd r5 size=100 name=fresh drives=252:5-7");
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
    EXPECT_EQ(add.r.exitCode, 0);
    std::vector<std::string> adds = requests("0x04020000");
    ASSERT_EQ(adds.size(), 1u) << journal();
    // Header, one plain array record, one logical drive: 32 + 288 + 256 bytes.
    EXPECT_NE(adds[0].find("len=576"), std::string::npos) << adds[0];
    EXPECT_NE(adds[0].find("status=0x0"), std::string::npos) << adds[0];
    // The firmware keeps the new drive under the lowest free target id (1),
    // on a new array (2) of the three drives, 100 MB over two data drives.
    std::string s = state();
    EXPECT_NE(s.find("{\"targetId\":1,\"seqNum\":1,\"name\":\"fresh\""), std::string::npos) << s;
    EXPECT_NE(s.find("{\"ref\":2,\"size\":2000000,\"drives\":[15,16,17]}"), std::string::npos) << s;
    EXPECT_NE(s.find("\"raid\":5,\"rlq\":3,\"srl\":0,\"stripe\":7,\"drivesPerSpan\":3,\"state\":3,"
                     "\"spans\":[{\"start\":0,\"blocks\":102400,\"array\":2}]"),
              std::string::npos)
        << s;

    // The next process finds the drive by its target id and deletes it.
    fe::Run del = run("/c0/v1 del force");
    EXPECT_EQ(body(del.r.out), std::string(kSuccessHead) + "Delete VD succeeded\n\n") << del.r.out;
    EXPECT_EQ(del.r.exitCode, 0);
    std::vector<std::string> dels = requests("0x03090000");
    ASSERT_EQ(dels.size(), 1u) << journal();
    // Reference of target 1 with its sequence number, force flag in byte 4.
    EXPECT_NE(dels[0].find("mbox=01000100010"), std::string::npos) << dels[0];

    // And the one after that no longer has it.
    fe::Run again = run("/c0/v1 del force");
    EXPECT_NE(body(again.r.out).find(std::string(kFailureHead) + "Delete VD failed\n"), std::string::npos)
        << again.r.out;
    EXPECT_NE(again.r.out.find("Invalid VD number"), std::string::npos) << again.r.out;
    EXPECT_EQ(requests("0x03090000").size(), 1u);
    // The drives are free again: a new drive group on them is accepted.
    fe::Run reuse = run("/c0 add vd r1 drives=252:5-6");
    EXPECT_EQ(body(reuse.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << reuse.r.out;
}

TEST_F(VdCommands, DeleteWithoutForceKeepsADriveThatMayHoldData) {
    fe::Run del = run("/c0/v4 del");
    std::string b = body(del.r.out);
    EXPECT_NE(b.find(std::string(kFailureHead) + "Delete VD failed\n"), std::string::npos) << b;
    EXPECT_NE(b.find("VD has OS/FS, use 'force' option"), std::string::npos) << b;
    EXPECT_NE(del.r.exitCode, 0);
    EXPECT_TRUE(requests("0x03090000").empty()) << journal();
    fe::Run force = run("/c0/v4 del force");
    EXPECT_EQ(body(force.r.out), std::string(kSuccessHead) + "Delete VD succeeded\n\n") << force.r.out;
}

TEST_F(VdCommands, ANumberNamedTwiceIsDeletedOnce) {
    fe::Run del = run("/c0/v0,0 del force");
    EXPECT_EQ(body(del.r.out), std::string(kSuccessHead) + "Delete VD succeeded\n\n") << del.r.out;
    EXPECT_EQ(requests("0x03090000").size(), 1u) << journal();
}

TEST_F(VdCommands, DeleteConfigClearsEveryDrive) {
    fe::Run del = run("/c0 delete config force");
    EXPECT_EQ(body(del.r.out), std::string(kSuccessHead) + "Configuration cleared successfully\n\n") << del.r.out;
    std::vector<std::string> clears = requests("0x04030000");
    ASSERT_EQ(clears.size(), 1u) << journal();
    EXPECT_NE(clears[0].find("mbox=01"), std::string::npos) << clears[0];
    fe::Run gone = run("/c0/v0 del force");
    EXPECT_NE(gone.r.out.find("Invalid VD number"), std::string::npos) << gone.r.out;
}

struct Refusal {
    const char *command;
    const char *description;
};

// Every refusal leaves the configuration untouched: no CFG_ADD is sent.
TEST_F(VdCommands, AddRefusals) {
    const Refusal cases[] = {
        {"/c0 add vd r5 drives=252:5-6", "Cannot create configuration with 2 drive(s)"},
        {"/c0 add vd r6 drives=252:5-7", "Cannot create configuration with 3 drive(s)"},
        {"/c0 add vd r10 drives=252:5-8",
         "operation not possible for current RAID level, Cannot create configuration with 1 span"},
        {"/c0 add vd r50 drives=252:5-10 pdperarray=4", "PD per array does not match with the specified arrays"},
        {"/c0 add vd r5 name=abcdefghijklmnop drives=252:5-7", "VD name cannot be exceeded more than 15 characters"},
        {"/c0 add vd r5 drives=252:5-7 wb wt", "Invalid combination of caching option"},
        {"/c0 add vd r5 drives=252:5-7 ra nora", "Invalid combination of caching option"},
        {"/c0 add vd r5 drives=252:5-7 fwb", "Unsupported writecache option"},
        {"/c0 add vd r5 drives=252:5-7 strip=48", "Controller Doesn't support the given Strip size\n"},
        {"/c0 add vd r5 size=remaining drives=252:5-7", "First VD size cannot be remaining"},
        {"/c0 add vd r5 size=1 drives=252:5-7", "Operation add VD failed due to invalid VD size"},
        {"/c0 add vd r5 size=100000000 drives=252:5-7", "disk doesn't have enough capacity, Insufficient space.\n\n"
                                                        "Detailed Status :\n===============\n\n"
                                                        "---------------------------------------------------------\n"
                                                        "VD        ErrCd Status Description                       \n"
                                                        "---------------------------------------------------------\n"
                                                        "95.367 TB    13 Failed disk doesn't have enough capacity \n"
                                                        "---------------------------------------------------------\n"},
        {"/c0 add vd r5 drives=252:5-7,30", "Invalid PDs specified"},
        {"/c0 add vd r5 drives=252:9-11", "Cannot create configuration with drives of different block size."},
        {"/c0 add vd r7 drives=252:5-7", "Unsupported RAID level"},
        {"/c0 add vd r5 drives=252:5-7 cbsize=3 cbmode=8", "Controller does not support Cachebypass on a VD "},
        {"/c0 add vd r5 drives=252:5-7 unmap", "Controller does not support SCSI unmap "},
    };
    for (const Refusal &c : cases) {
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + c.description + "\n\n") << c.command << "\n" << r.r.out;
        EXPECT_NE(r.r.exitCode, 0) << c.command;
    }
    EXPECT_TRUE(requests("0x04020000").empty()) << journal();
}

} // namespace
