// The IT (/c2) and IR (/c3) controllers of the by-hand root in the shapes
// real controllers have, each with two enclosures (one with an enclosure
// processor, one without) behind an expander: a write by slot goes only by a
// number the device walk gave (a walk that failed at a step, or ended before
// the processor its drives' enclosure names, numbers none of that
// enclosure's drives; a device page naming enclosure handle 0 contradicts the
// walk); a deletion of the configuration that went in answers Success; a
// volume is not made over drives whose compatibility checks were refused; an
// enclosure zoned under two handles keeps its numbers when one half cannot
// be read; an enclosure processor whose pages fail twice fails its own
// enclosure's row, asked once; a volume's report fails with its own reads;
// an INQUIRY that names no device fails that drive; a table counts its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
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

// IR: the members of ShapeMembers.h.
const char *const kIr = kIrMembers;

// The IT controller's BIOS page 2 with IOC page 8 beside it, so that a boot
// drive can be set.
const std::pair<const char *, const char *> kItIocPage8 = {
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]})",
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]},
       {"type": 1, "number": 8, "length": 24})"};

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The IT and IR members with their enclosure processor first in the device
// walk (handle 8, below every drive's): it takes the first device id, 0.
std::string processorFirst(const std::string &members) {
    return replaced(replaced(members, R"("sep": 20)", R"("sep": 8)"), R"({"handle": 20,)", R"({"handle": 8,)");
}

// A device walk step after `after` (0xFFFF: the first) answering `how`.
std::string walkStep(unsigned after, const std::string &how) {
    return R"([{"function": 4, "pageType": 18, "pageNumber": 0, "action": 1, "address": )" + std::to_string(after) +
           ", " + how + "}]";
}

// The "Description" of the first "Command Status" of a JSON answer, whole.
std::string description(const std::string &out) {
    const std::string text = fe::unescape(out);
    const std::string key = "\"Description\" : \"";
    const size_t at = text.find(key, text.find("\"Command Status\""));
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

// The "ErrCd" of the first "Command Status" of a JSON answer (not of its
// detailed status rows), "" when it has none.
std::string errCd(const std::string &out) {
    const std::string text = fe::unescape(out);
    const size_t status = text.find("\"Command Status\"");
    if (status == std::string::npos)
        return "";
    const size_t end = std::min(text.find("\"Detailed Status\"", status), text.find('}', status));
    const size_t at = text.find("\"ErrCd\" : ", status);
    if (at == std::string::npos || at > end)
        return "";
    return text.substr(at + 10, text.find_first_of(",\n", at + 10) - at - 10);
}

// The "ErrCd" of the detailed status row of a JSON answer whose `key` is
// `value` ("VD", "/c3/v2"), "" when it has none.
std::string rowErrCd(const std::string &out, const std::string &key, const std::string &value) {
    const std::string text = fe::unescape(out);
    const size_t at = text.find("\"" + key + "\" : \"" + value + "\"");
    if (at == std::string::npos)
        return "";
    const size_t code = text.find("\"ErrCd\" : ", at), end = text.find('}', at);
    if (code == std::string::npos || code > end)
        return "";
    const size_t from = code + 10;
    return text.substr(from, text.find_first_of(",\n}", from) - from);
}

// A write addressed by slot rests on the walk that numbers the slots: with
// the walk failed at a step, or ended before the processor of the drives'
// enclosure, or with a device page naming enclosure handle 0, no drive of
// that enclosure has a number, and a write by slot (a firmware download, the
// boot drive, a spare) is refused before anything is sent, naming the walk's
// read and its status; a write over a drive whose number the walk gave (its
// processor walked first) goes as over a clean controller; a volume over
// drives whose compatibility checks were refused is not made.
TEST(ControllerShapes, AWriteGoesOnlyByANumberTheWalkGave) {
    const struct {
        const char *what;
        unsigned instance;
        bool sepFirst;
        std::vector<std::pair<std::string, std::string>> edits; // of the members
        const char *command;
        std::string faults;
        const char *errCd; // "" for Success
        const char *says;  // a text of the answer's description
        const char *write; // what the journal calls the write
        bool cleanWrites;  // the command writes over a clean controller
    } rows[] = {
        {"IT walk step after 0xA failing",
         0,
         false,
         {},
         "/c2/s1 download src=fw.bin",
         walkStep(10, R"("iocStatus": 4)"),
         "16388",
         "Failed to read SAS device page 0 after device 0xa (status 0x4004)",
         "mc=",
         false},
        {"IT walk step after 0xA failing",
         0,
         false,
         {},
         "/c2/s0 set bootdrive=on",
         walkStep(10, R"("iocStatus": 4)"),
         "16388",
         "SAS device page 0 after device 0xa",
         "page=0x02.2\taddr=0x0\twrote=",
         false},
        {"IT walk step after 0xA failing",
         0,
         false,
         {},
         "/c2/e6/s0 start locate",
         walkStep(10, R"("iocStatus": 4)"),
         "16388",
         "SAS device page 0 after device 0xa",
         "sep=write",
         true},
        {"IT walk ending after 0xA",
         0,
         false,
         {},
         "/c2/s1 download src=fw.bin",
         walkStep(10, R"("iocStatus": 34)"),
         "248",
         "enclosure 1 names processor 0x14, a device after the walk's last 0xa",
         "mc=",
         false},
        {"IT walk ending after 0xA",
         0,
         false,
         {},
         "/c2/s0 set bootdrive=on",
         walkStep(10, R"("iocStatus": 34)"),
         "248",
         "names processor 0x14",
         "page=0x02.2\taddr=0x0\twrote=",
         false},
        {"IT device page naming enclosure handle 0",
         0,
         false,
         {{R"("slot": 4, "parent": 30)", R"("slot": 4, "enclosure": 0, "parent": 30)"},
          {R"({"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 1,)",
           R"({"handle": 13, "sas": "0x5000C5000000000D",)"}},
         "/c2/s0 download src=fw.bin",
         "[]",
         "248",
         "SAS device page 0 of device 0xd names enclosure handle 0",
         "mc=",
         false},
        {"IT walk step after 0xB failing, the processor first",
         0,
         true,
         {},
         "/c2/e0/s2 start locate",
         walkStep(11, R"("iocStatus": 4)"),
         "",
         "",
         "sep=write",
         true},
        {"IR walk ending after 0x9",
         1,
         false,
         {},
         "/c3/e7/s4 add hotsparedrive",
         walkStep(9, R"("iocStatus": 34)"),
         "248",
         "enclosure 2 names processor 0x14, a device after the walk's last 0x9",
         "raid=0x1d",
         true},
        {"IR compatibility check of drive 7:4 refused",
         1,
         false,
         {},
         "/c3 add vd r1 drives=7:4-5",
         R"([{"function": 21, "action": 35, "device": 14, "iocStatus": 4}])",
         "16388",
         "Failed to read the compatibility check of drive 5 (status 0x4004)",
         "raid=0x02",
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + row.command);
        std::string members = row.instance == 0 ? kIt : kIr;
        if (row.sepFirst)
            members = processorFirst(members);
        for (const auto &e : row.edits)
            members = replaced(members, e.first, e.second);
        ByHandRoot root({{row.instance, members}}, true);
        root.edit(kItIocPage8.first, kItIocPage8.second);
        root.root().writeFile("/work/fw.bin", std::string(4096, '\x5A'));
        const std::vector<std::string> args = words(std::string(row.command) + " J");
        if (row.cleanWrites) {
            const RunResult clean = root.run(args);
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            ASSERT_TRUE(root.called(row.instance, {row.write})) << "the clean run sends no " << row.write;
        }
        const RunResult r = root.run(args, {{row.instance, row.faults}});
        EXPECT_EQ(checkAnswers({{row.command, true, r}})[0], "") << r.out;
        if (*row.errCd == '\0') {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(root.called(row.instance, {row.write})) << r.out;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(errCd(r.out), row.errCd) << fe::unescape(r.out);
        EXPECT_NE(description(r.out).find(row.says), std::string::npos) << fe::unescape(r.out);
        EXPECT_FALSE(root.called(row.instance, {row.write})) << "sent: " << row.write;
    }
}

// A listing over a walk that numbers no drive of an enclosure fails and
// says why: the controller view and the enclosure view with the walk ended
// before the enclosure's processor name the contradiction (on IR the
// enclosure view lists no enclosure, which is no controller without one); a
// device page naming enclosure handle 0 fails the controller view.
TEST(ControllerShapes, AListingOverAWalkWithoutNumbersSaysWhy) {
    const struct {
        unsigned instance;
        const char *command;
        std::string faults;
        std::pair<std::string, std::string> edit;
        const char *says;
    } rows[] = {
        {0, "/c2 show", walkStep(10, R"("iocStatus": 34)"), {}, "enclosure 1 names processor 0x14"},
        {0, "/c2/eall show", walkStep(10, R"("iocStatus": 34)"), {}, "enclosure 1 names processor 0x14"},
        {1, "/c3/eall show", walkStep(9, R"("iocStatus": 34)"), {}, "enclosure 2 names processor 0x14"},
        {1, "/c3/eall/sall show", walkStep(9, R"("iocStatus": 34)"), {}, "enclosure 2 names processor 0x14"},
        {0,
         "/c2 show",
         "[]",
         {R"({"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 1,)",
          R"({"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 0,)"},
         "SAS device page 0 of device 0xd names enclosure handle 0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command + std::string(" ") + row.faults);
        std::string members = row.instance == 0 ? kIt : kIr;
        if (!row.edit.first.empty())
            members = replaced(members, row.edit.first, row.edit.second);
        ByHandRoot root({{row.instance, members}}, true);
        const RunResult r = root.run(words(std::string(row.command) + " J"), {{row.instance, row.faults}});
        EXPECT_EQ(checkAnswers({{row.command, true, r}})[0], "") << r.out;
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(errCd(r.out), "248") << fe::unescape(r.out);
        EXPECT_NE(description(r.out).find(row.says), std::string::npos) << fe::unescape(r.out);
        EXPECT_EQ(fe::unescape(r.out).find("Enclosure not found"), std::string::npos) << fe::unescape(r.out);
    }
}

// The deletion of the IR configuration rests on RAID configuration page 0,
// read before its first action: that read failing sends nothing and fails
// the command; the walk read again after the deletions, failing at a step or
// at that page, fails neither the deletions nor their answer.
TEST(ControllerShapes, AConfigurationDeletionThatWentInAnswersSuccess) {
    ByHandRoot root({{1, kIr}}, true);
    const std::vector<std::string> args = words("/c3 delete config force J");
    const RunResult clean = root.run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const std::vector<std::string> calls = root.calls(1);
    const long firstWrite = root.at(1, "raid=0x03");
    ASSERT_GE(firstWrite, 0);
    long before = -1, after = -1;
    for (long i = 0; i < static_cast<long>(calls.size()); ++i)
        if (calls[i].find("action=1\tpage=0x16.0") != std::string::npos) {
            if (i < firstWrite)
                before = i;
            else if (after < 0)
                after = i;
        }
    ASSERT_GE(before, 0);
    ASSERT_GT(after, firstWrite);
    const std::vector<std::string> writes = {"raid=0x03\tvol=0x3ff", "raid=0x03\tvol=0x3fe", "raid=0x1e"};
    const struct {
        const char *what;
        std::string faults;
        bool goes;
    } cases[] = {
        {"the walk step after 0xA failing", walkStep(10, R"("iocStatus": 4)"), true},
        {"the configuration page read after the deletions failing",
         R"([{"at": )" + std::to_string(after) + R"(, "iocStatus": 4}])", true},
        {"the configuration page read before the first deletion failing",
         R"([{"at": )" + std::to_string(before) + R"(, "iocStatus": 4}])", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = root.run(args, {{1, c.faults}});
        EXPECT_EQ(checkAnswers({{"/c3 delete config force", true, r}})[0], "") << r.out;
        for (const std::string &w : writes)
            EXPECT_EQ(root.called(1, {w}), c.goes) << w;
        if (c.goes) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(statusMember(r.out, "Description"), "Configuration cleared successfully") << r.out;
        } else {
            EXPECT_NE(r.exitCode, 0) << r.out;
        }
    }
}

// An IT enclosure seen under two handles (zoned: its processor 20 under
// handle 1, and again as 22 under handle 2, with drives 12 and 13 in the
// second zone): with the enclosure page of handle 1 failing (on every ask)
// the first zone's drives and its processor are left out; the second zone's
// drives keep the numbers they have over a clean controller, under the
// enclosure number the processor has.
TEST(ControllerShapes, AZoneKeepsItsNumbersWhenTheOtherZoneIsLeftOut) {
    std::string members = kIt;
    members =
        replaced(members, R"({"handle": 3, "logicalId")",
                 R"({"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 22, "level": 3},
    {"handle": 3, "logicalId")");
    members = replaced(members, R"("enclosure": 1, "slot": 3)", R"("enclosure": 2, "slot": 3)");
    members = replaced(members, R"("enclosure": 1, "slot": 4)", R"("enclosure": 2, "slot": 4)");
    members = replaced(members, R"({"handle": 30,)",
                       R"({"handle": 22, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 12, "deviceInfo": 16385,
     "type": 13, "vendor": "SIMENCL", "product": "SIM BACKPLANE", "parent": 30, "phy": 3},
    {"handle": 30,)");
    ByHandRoot root({{0, members}}, true);
    const std::string rule =
        R"([{"function": 4, "pageType": 21, "pageNumber": 0, "address": 268435457, "iocStatus": 4}])";
    for (const char *command : {"/c2 show", "/c2/eall/sall show", "/c2/e6/sall show", "/c2/e6/s3,4 show"}) {
        SCOPED_TRACE(command);
        const std::vector<std::string> args = words(std::string(command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const RunResult r = root.run(args, {{0, rule}});
        EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
        const ObjectRows before = objectRows({clean.out})[0], now = objectRows({r.out})[0];
        for (const char *drive : {"drive 6:3", "drive 6:4"}) {
            ASSERT_EQ(before.count(drive), 1u) << drive << clean.out;
            ASSERT_EQ(now.count(drive), 1u) << drive << r.out;
            EXPECT_EQ(now.at(drive), before.at(drive)) << drive;
        }
        for (const auto &o : now) {
            if (o.first.compare(0, 6, "drive ") == 0) {
                EXPECT_TRUE(before.count(o.first)) << o.first << " is no drive of the clean answer";
            }
        }
    }
}

// Two IR enclosures with a processor each (the second, enclosure 4 with
// processor 21 and a drive in slot 0, behind the expander): the first
// processor's diagnostic pages failing at the transport twice and then
// answering fail that enclosure's row alone, the same in each request of
// the command: the second enclosure and its drive are listed as over a
// clean controller, and the first processor's Configuration page is asked
// once (its retry at once counted with it).
TEST(ControllerShapes, AProcessorThatFailsTwiceFailsItsOwnEnclosureAskedOnce) {
    std::string members = kIr;
    members =
        replaced(members, R"({"handle": 3, "logicalId": "0x500A0B0C0D0E2F00")",
                 R"({"handle": 4, "logicalId": "0x500A0B0C0D0E4F00", "flags": 1, "slots": 4, "sep": 21, "level": 2},
                 {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00")");
    members = replaced(members, R"({"handle": 30,)",
                       R"({"handle": 21, "sas": "0x500A0B0C0D0E4F3E", "enclosure": 4, "slot": 4, "deviceInfo": "0x4001",
     "type": 13, "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 4], [2, 1], [3, 1], [4, 1]]},
     "parent": 30, "phy": 3},
    {"handle": 22, "sas": "0x5000000000001022", "enclosure": 4, "slot": 0, "parent": 30, "phy": 2},
    {"handle": 30,)");
    ByHandRoot root({{1, members}}, true);
    const std::string rule = R"([{"function": 0, "device": 20, "cdb": 28, "times": 2, "iocStatus": 4}])";
    for (const char *command : {"/c3/eall show", "/c3/eall show all", "/c3/eall/sall show all"}) {
        SCOPED_TRACE(command);
        const std::vector<std::string> args = words(std::string(command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const RunResult r = root.run(args, {{1, rule}});
        EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
        EXPECT_EQ(root.asks(1, "dev=0x14\tcdb=1c010107"), 1) << command;
        const ObjectRows before = objectRows({clean.out})[0], now = objectRows({r.out})[0];
        for (const char *object : {"encl 8", "drive 8:0"}) {
            if (before.count(object)) {
                ASSERT_EQ(now.count(object), 1u) << object << fe::unescape(r.out);
                EXPECT_EQ(now.at(object), before.at(object)) << object;
            }
        }
        if (std::string(command) != "/c3/eall/sall show all") {
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_NE(fe::unescape(r.out).find("\"EID\" : 7,\n\t\t\t\t\"Status\" : \"Failed\""), std::string::npos)
                << fe::unescape(r.out);
        }
    }
}

// A volume's report fails with its own reads: RAID physical disk page 0 of
// v1's first member coming back as another page and v2's first member's
// page failing, v2's row carries v2's failure, not v1's page; the
// controller view's drive table fails with its first drive that cannot be
// read.
TEST(ControllerShapes, AVolumeFailsWithItsOwnReads) {
    ByHandRoot root({{1, kIr}}, true);
    const std::string spoilt =
        R"({"function": 4, "action": 1, "pageType": 10, "pageNumber": 0, "address": 268435456, "set": [[2, 1, 1]]})";
    for (const auto &f :
         {std::make_pair(R"("iocStatus": 4)", "16388"), std::make_pair(R"("iocStatus": 34)", "16418")}) {
        SCOPED_TRACE(f.first);
        const std::string rules = "[" + spoilt +
                                  R"(, {"function": 4, "pageType": 10, "pageNumber": 0, "address": 268435458, )" +
                                  f.first + "}]";
        RunResult r = root.run(words("/c3/vall show all J"), {{1, rules}});
        EXPECT_EQ(checkAnswers({{"/c3/vall show all", true, r}})[0], "") << r.out;
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(rowErrCd(r.out, "VD", "/c3/v2"), f.second) << fe::unescape(r.out);
        EXPECT_EQ(rowErrCd(r.out, "VD", "/c3/v1"), "248") << fe::unescape(r.out);
        r = root.run(words("/c3 show J"), {{1, rules}});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_NE(fe::unescape(r.out).find("\"ErrCd\" : 248,\n\t\t\t\t\"ErrMsg\" : \"The controller's answers are "
                                           "inconsistent\""),
                  std::string::npos)
            << fe::unescape(r.out);
    }
}

// A drive whose INQUIRY comes back all 0xFF (peripheral qualifier 7) names
// no device: its show fails, as over an INQUIRY that fails; the other drives
// answer.
TEST(ControllerShapes, AnInquiryThatNamesNoDeviceFailsItsDrive) {
    for (const auto &c : {std::make_tuple(0u, kIt, "/c2/e6/s1 show", "/c2/e6/s0 show"),
                          std::make_tuple(1u, kIr, "/c3/e7/s1 show", "/c3/e7/s0 show")}) {
        SCOPED_TRACE(std::get<2>(c));
        ByHandRoot root({{std::get<0>(c), std::get<1>(c)}}, true);
        const std::string rule = R"([{"function": 0, "device": 10, "cdb": 18, "garbage": true}])";
        RunResult r = root.run(words(std::string(std::get<2>(c)) + " J"), {{std::get<0>(c), rule}});
        EXPECT_EQ(checkAnswers({{std::get<2>(c), true, r}})[0], "") << r.out;
        EXPECT_NE(r.exitCode, 0) << fe::unescape(r.out);
        const std::vector<std::string> other = words(std::string(std::get<3>(c)) + " J");
        const RunResult clean = root.run(other);
        r = root.run(other, {{std::get<0>(c), rule}});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(objectRows({r.out})[0], objectRows({clean.out})[0]);
    }
}

// The controller view counts the rows of its drive table: with drive 7:0's
// own device page and the enclosure processor's INQUIRY failing (no
// enclosure counted), "Physical Drives" is the rows shown.
TEST(ControllerShapes, TheDriveTableCountsItsRows) {
    ByHandRoot root({{1, kIr}}, true);
    const std::string rules =
        R"([{"function": 4, "pageType": 18, "pageNumber": 0, "address": 536870921, "iocStatus": 4},
                                  {"function": 0, "device": 20, "cdb": 18, "iocStatus": 4}])";
    const RunResult r = root.run(words("/c3 show J"), {{1, rules}});
    EXPECT_EQ(checkAnswers({{"/c3 show", true, r}})[0], "") << r.out;
    const ObjectRows rows = objectRows({r.out})[0];
    size_t shown = 0;
    for (const auto &o : rows)
        for (const std::string &leaf : o.second)
            shown += leaf.compare(0, 16, "PD LIST/EID:Slt=") == 0 ? 1 : 0;
    ASSERT_TRUE(rows.count("count")) << fe::unescape(r.out);
    EXPECT_NE(std::find(rows.at("count").begin(), rows.at("count").end(), "Physical Drives=" + std::to_string(shown)),
              rows.at("count").end())
        << fe::unescape(r.out);
}

// Rows for one-token slips of the IR library that no other test sees: a
// short page, then a page that contradicts the controller, is that
// contradiction (248), not a failed read of the second page; a walk that
// failed before a mirror's second member fails both volumes it did not
// reach; an enclosure whose processor's enclosure page could not be read
// fails its row with that page's status, its SES pages not asked.
TEST(ControllerShapes, TheIrLibrarysOwnChecks) {
    {
        SCOPED_TRACE("a short page, then a contradiction");
        ByHandRoot root({{1, kIr}}, true);
        const std::string rules =
            R"([{"function": 4, "action": 1, "pageType": 10, "pageNumber": 0, "address": 268435456, "short": 8,
                 "set": [[1, 1, 2]]},
                {"function": 4, "action": 1, "pageType": 10, "pageNumber": 0, "address": 268435457,
                 "set": [[7, 1, 3]]}])";
        const RunResult r = root.run(words("/c3/e7/s1 show J"), {{1, rules}});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(errCd(r.out), "248") << fe::unescape(r.out);
    }
    {
        SCOPED_TRACE("the walk failing before a mirror's second member");
        ByHandRoot root({{1, kIr}}, true);
        const std::string rule = walkStep(9, R"("iocStatus": 4)");
        RunResult r = root.run(words("/c3/v1 show J"), {{1, rule}});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(errCd(r.out), "16388") << fe::unescape(r.out);
        r = root.run(words("/c3/vall show all J"), {{1, rule}});
        for (const char *vd : {"/c3/v1", "/c3/v2"})
            EXPECT_EQ(rowErrCd(r.out, "VD", vd), "16388") << vd << fe::unescape(r.out);
    }
    {
        SCOPED_TRACE("the processor's enclosure page failing once");
        ByHandRoot root({{1, processorFirst(kIr)}}, true);
        const std::string rule =
            R"([{"function": 4, "pageType": 21, "pageNumber": 0, "address": 268435458, "times": 1, "iocStatus": 4}])";
        const RunResult r = root.run(words("/c3/eall show J"), {{1, rule}});
        EXPECT_NE(r.exitCode, 0) << r.out;
        const ObjectRows rows = objectRows({r.out})[0];
        ASSERT_TRUE(rows.count("status encl 0")) << fe::unescape(r.out);
        bool own = false;
        for (const std::string &leaf : rows.at("status encl 0"))
            own = own || leaf.find("ErrCd=16388") != std::string::npos;
        EXPECT_TRUE(own) << fe::unescape(r.out);
        EXPECT_FALSE(root.called(1, {"dev=0x8\tcdb=1c"}));
    }
}

} // namespace
} // namespace answers
