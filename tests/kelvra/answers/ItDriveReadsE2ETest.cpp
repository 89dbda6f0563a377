// The IT controller (/c2) of the by-hand root, two enclosures behind an
// expander: a drive's write rests on that drive's reads and on the pages it
// writes back, never on a neighbour's. A short SAS IO unit page 1 is no base
// for its write-back (the download refused, nothing sent); the LUN look-up,
// whose status is not looked at, fails no download; an INQUIRY that names no
// device refuses that drive's writes; a write over several drives goes on
// past a drive whose reads failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "ByHandRoot.h"
#include "E2EHelpers.h"
#include "ShapeMembers.h"

namespace answers {
namespace {

using testsupport::RunResult;

// IT: the members of ShapeMembers.h.
const char *const kIt = kItMembers;

// BIOS page 2 with IOC page 8 beside it, so that a boot drive can be set.
const char *const kBiosPage2 =
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]})";
const char *const kBiosAndIocPage8 =
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]},
       {"type": 1, "number": 8, "length": 24})";

// The microcode sent to a device, as the journal names it.
std::string microcodeTo(unsigned handle) {
    char text[32];
    std::snprintf(text, sizeof text, "dev=0x%x\t", handle);
    return text;
}

const char *const kIoUnitWrite = "action=2\tpage=0x10.1\taddr=0x0\twrote=";
const char *const kBiosWrite = "page=0x02.2\taddr=0x0\twrote=";

// A drive's device page (form 2, by handle) failing on every ask.
std::string devicePage(unsigned handle) {
    return R"({"function": 4, "pageType": 18, "pageNumber": 0, "address": )" + std::to_string(0x20000000u + handle) +
           R"(, "iocStatus": 4})";
}

TEST(ItDriveReads, AWriteRestsOnItsOwnDrivesReads) {
    const struct {
        const char *what;
        const char *command;
        std::string faults;
        bool succeeds;
        const char *says;                 // a text of the answer, "" any
        std::vector<std::string> sent;    // journal parts of writes the run sends
        std::vector<std::string> notSent; // journal parts of writes it does not send
    } rows[] = {
        {"a short SAS IO unit page 1",
         "/c2/e6/s2 download src=fw.bin",
         R"([{"function": 4, "action": 1, "pageType": 16, "pageNumber": 1, "short": 8, "set": [[4, 2, 2]]}])",
         false,
         "\"ErrCd\" : 248,\n\t\t\t\t\"ErrMsg\" : \"Prepare for download failed.\"",
         {},
         {kIoUnitWrite, "mc="}},
        {"the LUN look-up failing",
         "/c2/e6/s2 download src=fw.bin",
         R"([{"function": 0, "device": 11, "cdb": 160, "iocStatus": 4}])",
         true,
         "Firmware Download Succeeded.",
         {microcodeTo(11) + "cdb=3b"},
         {}},
        {"the LUN look-up refused as not ready",
         "/c2/e6/s2 download src=fw.bin mode=e",
         R"([{"function": 0, "device": 11, "cdb": 160, "scsiStatus": 2, "sense": [112, 0, 2, 0, 0, 0, 0, 10, 0, 0, 0, 0, 4, 1]}])",
         true,
         "",
         {microcodeTo(11) + "cdb=3b"},
         {}},
        {"an INQUIRY that names no device, at the walk",
         "/c2/e6/s2 download src=fw.bin",
         R"([{"function": 0, "device": 11, "cdb": 18, "garbage": true}])",
         false,
         "",
         {},
         {"mc="}},
        {"an INQUIRY that names no device, after the walk",
         "/c2/e6/s2 download src=fw.bin",
         R"([{"function": 0, "device": 11, "cdb": 18, "garbage": true, "after": 1}])",
         false,
         "\"ErrMsg\" : \"Failed to get PD Info\"",
         {},
         {"mc="}},
        {"an INQUIRY that names no device, after the walk",
         "/c2/e6/s2 set bootdrive=on",
         R"([{"function": 0, "device": 11, "cdb": 18, "garbage": true, "after": 1}])",
         false,
         "the INQUIRY of device 0xb names no device",
         {},
         {kBiosWrite}},
        {"the first drive's device page failing",
         "/c2/e6/s2-3 download src=fw.bin",
         "[" + devicePage(11) + "]",
         false,
         "",
         {microcodeTo(12) + "cdb=3b"},
         {microcodeTo(11) + "cdb=3b"}},
        {"the first drive's LUN look-up failing, the second's device page",
         "/c2/e6/s2-3 download src=fw.bin mode=e",
         "[" + devicePage(12) + R"(, {"function": 0, "device": 11, "cdb": 160, "iocStatus": 4}])",
         false,
         "",
         {microcodeTo(11) + "cdb=3b"},
         {microcodeTo(12) + "cdb=3b"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + row.command);
        ByHandRoot root({{0, kIt}}, true);
        root.edit(kBiosPage2, kBiosAndIocPage8);
        root.root().writeFile("/work/fw.bin", std::string(4096, '\x5A'));
        const std::vector<std::string> args = words(std::string(row.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const RunResult r = root.run(args, {{0, row.faults}});
        EXPECT_EQ(checkAnswers({{row.command, true, r}})[0], "") << r.out;
        EXPECT_EQ(r.exitCode == 0, row.succeeds) << fe::unescape(r.out);
        EXPECT_NE(fe::unescape(r.out).find(row.says), std::string::npos) << fe::unescape(r.out);
        for (const std::string &w : row.sent)
            EXPECT_TRUE(root.called(0, {w})) << "not sent: " << w << "\n" << fe::unescape(r.out);
        for (const std::string &w : row.notSent)
            EXPECT_FALSE(root.called(0, {w})) << "sent: " << w << "\n" << fe::unescape(r.out);
    }
}

// A locate over several drives: a drive whose information cannot be read
// fails the answer; the others are located.
TEST(ItDriveReads, ALocateGoesOnPastADriveThatCannotBeRead) {
    ByHandRoot root({{0, kIt}}, true);
    const std::vector<std::string> args = words("/c2/e6/s2-3 start locate J");
    const RunResult clean = root.run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const long writes = root.asks(0, "sep=write");
    ASSERT_GT(writes, 1) << "the clean run locates each drive";
    const RunResult r = root.run(args, {{0, "[" + devicePage(11) + "]"}});
    EXPECT_EQ(checkAnswers({{"/c2/e6/s2-3 start locate", true, r}})[0], "") << r.out;
    EXPECT_NE(r.exitCode, 0) << fe::unescape(r.out);
    EXPECT_EQ(root.asks(0, "sep=write"), writes / 2) << fe::unescape(r.out);
}

} // namespace
} // namespace answers
