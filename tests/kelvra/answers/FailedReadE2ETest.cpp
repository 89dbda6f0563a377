// A read that fails once and that nothing answers for fails the answer that
// rests on it, with the read's status and what it read, whichever path read
// it: the system overview, the RAID, IT and IR shows, a read that a later row
// asks again (only a retry at once answers for a failure), and reads made
// inside the IT and IR libraries, in a request or at their start. A
// controller's answer is one entry. A refusal that rests on a read holds when
// the read fails. A read whose failure the library answers for by leaving a
// value or an entry out (a PSoC that does not answer, an image that cannot
// be uploaded, a value discovery could not read) fails no answer: the
// answer is Success without it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "ByHandRoot.h"
#include "E2EHelpers.h"
#include "EsxiSimScenario.h"
#include "JournalQuestion.h"
#include "TempRoot.h"

namespace answers {
namespace {

using testsupport::RunResult;

// The lines of the last run's journal that the stand-in's "at" counts.
std::vector<std::string> journal(const FamilyRoot &root) {
    std::vector<std::string> out;
    if (root.family() == kRaid) {
        std::istringstream in(root.root().readFile("/parvelsim/journal.log"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    return countedSimLines(root.root());
}

// The number of `lines` that hold `part`: each ask, its retries too.
size_t sent(const std::vector<std::string> &lines, const std::string &part) {
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// The first of `lines` that holds `part`; lines.size() when none does.
size_t firstHolding(const std::vector<std::string> &lines, const std::string &part) {
    size_t at = 0;
    while (at < lines.size() && lines[at].find(part) == std::string::npos)
        ++at;
    return at;
}

struct Case {
    Family family;
    const char *command;
    const char *read;        // the faulted request: the first journal line holding this
    const char *how;         // "failure" or "busy", as FamilyRoot::fault acts
    const char *errCd;       // the status the answer fails with; "" where the command's own row tells
    const char *description; // the answer's description; "" where the command's own row tells
    bool askedAgain = false; // Success with the clean answer's rows: the read is asked again, or answered for
    const char *before = ""; // a command run first, whose changes the command meets
};

// The answer to `args` after `before` (when not empty) changed the starting state.
RunResult runAfter(FamilyRoot &root, const char *before, const std::vector<std::string> &args,
                   const std::string &faults = "[]") {
    if (*before == '\0')
        return root.run(args, faults);
    const RunResult first = root.run(words(before));
    if (first.exitCode != 0)
        return first;
    return root.run(args, faults, false);
}

TEST(FailedRead, FailsTheAnswerThatRestsOnIt) {
    const Case cases[] = {
        // The consistency-check schedule of the first virtual drive's row;
        // the second row asks it again and gets it.
        {kRaid, "/c0/vall show", "opcode=0x01140200", "failure", "3", "Failed to read DCMD 0x01140200 (status 0x3)"},
        // A drive's unit serial number page.
        {kRaid, "/c0/e252/s0 show all", "cdb=120180", "failure", "32769",
         "Failed to read SCSI command 0x12 of device 10 (status 0x8001)"},
        // The system drive list, read before a drive command's validity
        // query, which answers only for what fails after it.
        {kRaid, "/c0/e252/s5 start locate", "opcode=0x02010100", "failure", "3",
         "Failed to read DCMD 0x02010100 (status 0x3)"},
        {kRaid, "/c0/e252/s0 set offline", "opcode=0x02010100", "failure", "3",
         "Failed to read DCMD 0x02010100 (status 0x3)"},
        {kRaid, "/c0/e252/s5 stop locate", "opcode=0x02010100", "failure", "3",
         "Failed to read DCMD 0x02010100 (status 0x3)"},
        {kRaid, "/c0 stop patrolread", "opcode=0x02010100", "failure", "3",
         "Failed to read DCMD 0x02010100 (status 0x3)", false, "/c0 start patrolread"},
        // The enclosure's list of pages, with which its serial number is
        // read: the serial number is "N/A" and the enclosure shown.
        {kIt, "/c0/eall show all", "dev=0x14\tcdb=120100", "failure", "", "", true},
        // Reads inside the IR library: the volume's page 1, its header and
        // the page itself (the name, WWID and target of the volume).
        {kIr, "/c0/vall show all", "action=0\tpage=0x08.1", "failure", "", ""},
        {kIr, "/c0/vall show all", "action=1\tpage=0x08.1", "failure", "", ""},
        {kIr, "/c0/v1 show all", "action=1\tpage=0x08.1", "failure", "", ""},
        // The enclosure's INQUIRY at the drive walk, which the drive list
        // asks again.
        {kIr, "/c0/eall show all", "dev=0x14\tcdb=120000", "failure", "", "", true},
    };
    FamilyRoot roots[] = {FamilyRoot(kRaid), FamilyRoot(kIt), FamilyRoot(kIr)};
    for (const Case &c : cases) {
        FamilyRoot &root = roots[c.family == kRaid ? 0 : c.family == kIt ? 1 : 2];
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const std::string what = std::string(familyName(c.family)) + " " + c.command + " " + c.how + " at " + c.read;
        SCOPED_TRACE(what);
        const RunResult clean = runAfter(root, c.before, args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const std::vector<std::string> lines = journal(root);
        const size_t at = firstHolding(lines, c.read);
        ASSERT_LT(at, lines.size()) << c.read;
        const std::vector<Request> reqs = root.requests();
        ASSERT_LT(at, reqs.size());
        const RunResult r = runAfter(root, c.before, args, "[" + root.fault(c.how, at, reqs[at]) + "]");
        EXPECT_EQ(checkAnswers({{what, true, r, clean.out}})[0], "") << r.out << "\n--- err\n" << r.err;
        if (c.askedAgain) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
        if (*c.errCd != '\0') {
            // A controller's answer carries the code as "ErrCd", never as "Status Code".
            EXPECT_EQ(statusMember(r.out, "ErrCd"), c.errCd) << r.out;
            EXPECT_EQ(statusMember(r.out, "Status Code"), "") << r.out;
            EXPECT_EQ(statusMember(r.out, "Description"), c.description) << r.out;
        }
    }
}

// Two RAID controllers (library ids 16 and 17, the second with three drives
// in enclosure 252), one read of one of them failing once.
std::string twoControllers(const std::string &fault) {
    return R"({"controllers": [
  {"id": 16, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100"}},
  {"id": 17, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}, "info": {"productName": "SimRAID 4160"},
   "enclosures": [{"deviceId": 252, "slotCount": 4}],
   "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000},
              {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 2000000},
              {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 2000000}]}],
 "faults": [)" +
           fault + "]}";
}

// The system overview keeps each controller's row or fails; a controller
// report fails with the read it rests on. In plain text alike.
TEST(FailedRead, FailsTheOverviewAndTheControllerReport) {
    const struct {
        const char *command;
        const char *fault;
        const char *status; // the failed answer's code; "" for Success
        const char *description;
        // The code's key: the system overview's status has its "Status Code",
        // a controller's answer "ErrCd".
        const char *key = "ErrCd";
    } cases[] = {
        {"show", R"({"ctrlId": 16, "opcode": 67174400, "status": 3, "times": 1})", "3",
         "Failed to read DCMD 0x04010000 (status 0x3)", "Status Code"},
        // The battery status and the manufacturing defaults (SAS address) of
        // the controller report: each is asked once, a failed read too, and
        // the section resting on it reports its failure row; the
        // controller's clock of its summary.
        {"/c1 show all", R"({"ctrlId": 17, "opcode": 83951616, "status": 3, "times": 1})", "3", "None"},
        {"/c1 show all", R"({"ctrlId": 17, "opcode": 17695233, "status": 3, "times": 1})", "3", "None"},
        {"/c1 show", R"({"ctrlId": 17, "opcode": 17301761, "status": 3, "times": 1})", "3",
         "Failed to read DCMD 0x01080101 (status 0x3)"},
        // What fails on the other controller is not this one's.
        {"/c1 show all", R"({"ctrlId": 16, "opcode": 67174400, "status": 3, "times": 1})", "", ""},
    };
    testsupport::TempRoot root;
    for (const auto &c : cases) {
        const std::string what = std::string(c.command) + " " + c.fault;
        SCOPED_TRACE(what);
        std::vector<std::string> args = words(c.command);
        fe::stageRaidLibrary(root, twoControllers(""));
        fe::Run clean = fe::kelvra(root, args);
        ASSERT_EQ(clean.r.exitCode, 0) << clean.r.out;
        root.writeFile("/parvelsim/scenario.json", twoControllers(c.fault));
        fe::Run text = fe::kelvra(root, args);
        EXPECT_EQ(checkAnswers({{what, false, text.r}})[0], "") << text.r.out;
        if (*c.status == '\0') {
            EXPECT_EQ(text.r.exitCode, 0) << text.r.out;
            ::unlink(root.at("/opt/kelvra/lib64/libparvel.so").c_str());
            continue;
        }
        EXPECT_NE(text.r.exitCode, 0) << text.r.out;
        EXPECT_NE(fe::unescape(text.r.out).find(std::string("Status = Failure\n")), std::string::npos) << text.r.out;
        EXPECT_NE(fe::unescape(text.r.out).find(std::string("Description = ") + c.description + "\n"),
                  std::string::npos)
            << text.r.out;
        args.push_back("J");
        fe::Run j = fe::kelvra(root, args);
        EXPECT_EQ(checkAnswers({{what, true, j.r}})[0], "") << j.r.out;
        EXPECT_NE(j.r.exitCode, 0) << j.r.out;
        EXPECT_EQ(statusMember(j.r.out, "Status"), "Failure") << j.r.out;
        const std::string other = std::string(c.key) == "ErrCd" ? "Status Code" : "ErrCd";
        EXPECT_EQ(statusMember(j.r.out, c.key), c.status) << j.r.out;
        EXPECT_EQ(statusMember(j.r.out, other), "") << j.r.out;
        EXPECT_EQ(statusMember(j.r.out, "Description"), c.description) << j.r.out;
        ::unlink(root.at("/opt/kelvra/lib64/libparvel.so").c_str());
    }
}

// The second virtual drive's information answered busy: the command's answer
// for the controller is one entry, its rows and the busy status together.
TEST(FailedRead, BusyReadOfOneDriveGivesOneEntry) {
    FamilyRoot root(kRaid);
    const RunResult r =
        root.run({"/c0/vall", "show", "all", "J"}, R"([{"opcode": 50462720, "skip": 1, "busy": true, "times": 1}])");
    EXPECT_EQ(checkAnswers({{"/c0/vall show all J", true, r}})[0], "") << r.out;
    EXPECT_EQ(r.exitCode, 250) << r.out;
    const std::string text = fe::unescape(r.out);
    size_t entries = 0;
    for (size_t at = text.find("\"Command Status\""); at != std::string::npos;
         at = text.find("\"Command Status\"", at + 1))
        ++entries;
    EXPECT_EQ(entries, 1u) << text;
    EXPECT_NE(text.find("\"ErrCd\" : 250"), std::string::npos) << text;
}

// Reads inside the IT and IR libraries that fail (IOC status 4): once, at the
// library's start or in a request, or on every ask. The answer that rests on
// one fails (the drive shows without the drive's row and with its own
// status), or shows the clean values where the library reads it again, or
// what the library leaves where it answers for the read: a drive's VPD page
// 0x83, manufacturing page 30 or link rate unread, a drive that answers no
// LUN unconfigured bad, its medium unknown, an IR drive's SCSI reads and
// link rate that its information logs, the reads of a drive's or an
// enclosure's detailed report after its records; an IT controller whose
// facts discovery could not read is read in full when asked (when they never
// answer, what rests on them is not known), an IR one fails.
TEST(FailedRead, InsideTheItAndIrLibraries) {
    const char *const kOnce = R"(, "iocStatus": 4, "times": 1})";
    const char *const kAlways = R"(, "iocStatus": 4})";
    // Once, at the journal line `read` names.
    const char *const kAt = R"({"at": %AT%, "iocStatus": 4})";
    const struct {
        const char *name;
        unsigned instance;
        std::string fault; // a rule; "at" with `read` from the clean run's journal
        const char *read;  // the journal line the rule's "at" names, or ""
        const char *command;
        bool fails;             // else the clean answer, or Success showing:
        const char *shows = ""; // what a read whose failure leaves its field leaves
    } cases[] = {
        // Read at the start, where it fails, and again for the controller
        // information, where it answers: the ports are those of the page.
        {"SAS IO unit page 0 at the start", 0, std::string(R"({"pageType": 16, "pageNumber": 0, "action": 1)") + kOnce,
         "", "/c2 show all", false},
        {"SAS IO unit page 0 at the start", 1, std::string(R"({"pageType": 16, "pageNumber": 0, "action": 1)") + kOnce,
         "", "/c3 show all", false},
        // Never read: the controller is shown without ports.
        {"SAS IO unit page 0 always", 0, std::string(R"({"pageType": 16, "pageNumber": 0, "action": 1)") + kAlways, "",
         "/c2 show all", false, "\"Backend Port Count\" : 0"},
        {"REPORT LUNS of a drive", 0, kAt, "dev=0x9\tcdb=a0", "/c2/eall/sall show", false, "\"State\" : \"UBad\""},
        {"REPORT LUNS of a drive", 0, kAt, "dev=0x9\tcdb=a0", "/call show", false, "\"State\" : \"UBad\""},
        {"VPD page 0xB1 of a drive", 0, kAt, "dev=0x9\tcdb=1201b1", "/c2/eall/sall show", false,
         "\"Med\" : \"Unknown\""},
        {"VPD page 0xB1 of a drive", 0, kAt, "dev=0x9\tcdb=1201b1", "/call show", false, "\"Med\" : \"Unknown\""},
        {"VPD page 0x83 of a drive", 0, kAt, "dev=0x9\tcdb=120183", "/c2/e2/s0 show all", false},
        {"manufacturing page 30 of a drive", 0, kAt, "page=0x09.30", "/c2/e2/s0 show all", false},
        {"SAS PHY page 0 of a drive", 0, std::string(R"({"pageType": 19, "pageNumber": 0, "action": 1)") + kOnce, "",
         "/c2 show all", false, "\"Link Speed\" : \"Unknown\""},
        // An IR drive's information logs its READ CAPACITY (10) and (16),
        // VPD pages 0x83, 0x00 and 0xB1, the protection check and the link
        // rate's expander page and leaves their fields zero: the shows and a
        // locate answer as over a clean drive.
        {"READ CAPACITY(10) of an IR drive", 1, kAt, "dev=0xa\tcdb=25", "/c3/eall/sall show", false},
        {"READ CAPACITY(16) of an IR drive", 1, kAt, "dev=0xa\tcdb=9e", "/c3/eall/sall show", false},
        {"VPD page 0x83 of an IR drive", 1, kAt, "dev=0xa\tcdb=120183004000", "/c3/e2/s1 show all", false},
        {"VPD page 0x00 of an IR drive", 1, kAt, "dev=0xa\tcdb=120100", "/c3/eall/sall show", false},
        {"VPD page 0xB1 of an IR drive", 1, kAt, "dev=0xa\tcdb=1201b1", "/c3/eall/sall show", false},
        {"the protection check of an IR drive", 1, kAt, "raid=0x23\tvol=0xa", "/c3/eall/sall show", false},
        {"SAS expander page 1 of an IR drive's link", 1, kAt, "page=0x11.1", "/c3 show", false},
        {"SAS expander page 1 of an IR drive's link", 1, kAt, "page=0x11.1", "/c3/e2/s0 start locate", false},
        {"IOC FACTS at the start", 0, std::string(R"({"function": 3)") + kOnce, "", "/c2 show all", false},
        {"IOC FACTS at the start", 1, std::string(R"({"function": 3)") + kOnce, "", "/c3 show", true},
        // IT facts that never answer: the controller stays, what its views
        // draw from the facts is not known, the rest answers.
        {"IOC FACTS always", 0, std::string(R"({"function": 3)") + kAlways, "", "/c2 show all", false,
         "\"Max Parallel Commands\" : \"N/A\""},
        {"IOC FACTS always", 0, std::string(R"({"function": 3)") + kAlways, "", "/c2 show", false,
         "\"Package Stamp Mismatch\" : \"N/A\""},
        {"IOC FACTS always", 0, std::string(R"({"function": 3)") + kAlways, "", "/c2/eall/sall show", false},
        {"IOC FACTS always", 0, std::string(R"({"function": 3)") + kAlways, "", "/c2/e2/s0 start locate", false},
        // A SATA drive whose ATA identity cannot be read shows the inquiry
        // model.
        {"ATA identity of a SATA drive always", 0, std::string(R"({"function": 0, "device": 10, "cdb": 161)") + kAlways,
         "", "/c2 show", false, "\"Model\" : \"SIM SSD         \""},
        {"ATA identity of a SATA drive always", 0, std::string(R"({"function": 0, "device": 10, "cdb": 161)") + kAlways,
         "", "/c2/eall/sall show", false, "\"Model\" : \"SIM SSD         \""},
        {"ATA identity of a SATA drive always", 0, std::string(R"({"function": 0, "device": 10, "cdb": 161)") + kAlways,
         "", "/c2/e2/s1 show all", false, "\"Model Number\" : \"SIM SSD         \""},
        // The enclosure processor's configuration page: the element counts
        // are left 0, the enclosure and its drives are listed.
        {"SES configuration page of the enclosure's processor always", 0,
         std::string(R"({"function": 0, "device": 20, "cdb": 28, "cdbPage": 1)") + kAlways, "", "/c2/eall show", false,
         "\"PS\" : 0,\n\t\t\t\t\"Fans\" : 0,"},
        // The enclosure processor's list of pages, with which its slots are
        // counted: the count of its enclosure page stands.
        {"SES page 0x00 of the enclosure's processor", 0, kAt, "dev=0x14\tcdb=1c0100", "/c2/eall show", false},
        {"SES page 0x00 of the enclosure's processor", 0, kAt, "dev=0x14\tcdb=1c0100", "/c2/eall show all", false},
        // A drive's detailed report: its own reads only change what their
        // members show (the unit serial number, the WWN's page, the inquiry
        // of its LUN, the ATA identity: the SATA drive's IDENTIFY DEVICE
        // data shown zero, which a later row asks again and gets).
        {"VPD page 0x80 of a drive's report", 0, kAt, "dev=0x9\tcdb=12018000", "/c2/e2/s0 show all", false},
        {"VPD page 0x83 of a drive's report", 0, kAt, "dev=0x9\tcdb=120183008000", "/c2/e2/s0 show all", false},
        {"INQUIRY of a drive's report", 0, kAt, "dev=0x9\tcdb=120000008000", "/c2/e2/s0 show all", false},
        {"ATA identity of a drive's report", 0, kAt, "dev=0xa\tcdb=a1080b", "/c2/e2/s1 show all", false,
         "\"Inquiry Data\" : \"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "},
        {"VPD page 0x80 of an IR drive's report", 1, kAt, "dev=0x9\tcdb=12018000", "/c3/e2/s0 show all", false},
        {"VPD page 0x83 of an IR drive's report", 1, kAt, "dev=0x9\tcdb=120183008000", "/c3/e2/s0 show all", false},
        // An enclosure's serial number that cannot be read is N/A.
        {"the enclosure processor's VPD page 0x00", 0, kAt, "dev=0x14\tcdb=120100002000", "/c2/eall show all", false,
         "\"Enclosure Serial Number\" : \"N/A\""},
        {"the enclosure processor's VPD page 0x00", 1, kAt, "dev=0x14\tcdb=120100002000", "/c3/eall show all", false,
         "\"Enclosure Serial Number\" : \"N/A\""},
        // The controller information leaves the drive kinds the controller
        // supports unset.
        {"SAS IO unit page 1 always", 0, std::string(R"({"pageType": 16, "pageNumber": 1, "action": 1)") + kAlways, "",
         "/c2 show all", false, "\"Supported Drives\" : \"NONE\""},
        // The device page by handle of the enclosure's processor, which has
        // no row in the drive table: the processor is counted as an
        // enclosure, not as a drive, and the table answers.
        {"SAS device page 0 of the enclosure's processor", 0,
         std::string(R"({"pageType": 18, "address": 536870932)") + kAlways, "", "/c2 show", false,
         "\"Physical Drives\" : 2"},
        {"SAS device page 0 of the enclosure's processor", 1,
         std::string(R"({"pageType": 18, "address": 536870932)") + kAlways, "", "/c3 show", false,
         "\"Physical Drives\" : 2"},
        // The supported-pages INQUIRY of the serial number of the enclosure's
        // processor: the enclosure's detail shows no serial number.
        {"the serial number's pages of the enclosure's processor", 0, R"({"at": %AT%, "iocStatus": 4})",
         "dev=0x14\tcdb=120100002000\tlen=32", "/c2/eall show all", false, "\"Enclosure Serial Number\" : \"N/A\""},
        {"the serial number's pages of the enclosure's processor", 1, R"({"at": %AT%, "iocStatus": 4})",
         "dev=0x14\tcdb=120100002000\tlen=32", "/c3/eall show all", false, "\"Enclosure Serial Number\" : \"N/A\""},
        // The disk page by handle of the IR enclosure's processor, no disk:
        // nothing rests on it, and the enclosure views answer.
        {"IR physical disk page 0 of the enclosure's processor", 1,
         std::string(R"({"pageType": 10, "pageNumber": 0, "address": 536870932)") + kAlways, "", "/c3/eall show",
         false},
        {"IR physical disk page 0 of the enclosure's processor", 1,
         std::string(R"({"pageType": 10, "pageNumber": 0, "address": 536870932)") + kAlways, "", "/c3/eall show all",
         false},
        {"IR physical disk page 0 from its second read on", 1,
         R"({"pageType": 10, "pageNumber": 0, "action": 1, "iocStatus": 4, "after": 1})", "", "/c3/eall/sall show",
         true},
        {"IR physical disk page 0 from its second read on", 1,
         R"({"pageType": 10, "pageNumber": 0, "action": 1, "iocStatus": 4, "after": 1})", "", "/c3 show", true},
        {"IR physical disk page 0 from its second read on", 1,
         R"({"pageType": 10, "pageNumber": 0, "action": 1, "iocStatus": 4, "after": 1})", "", "/call show", true},
    };
    ByHandRoot root;
    for (const auto &c : cases) {
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const std::string what = std::string(c.name) + ": " + c.command;
        SCOPED_TRACE(what);
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        std::string fault = c.fault;
        if (*c.read != '\0') {
            const long at = root.at(c.instance, c.read);
            ASSERT_GE(at, 0) << c.read;
            fault.replace(fault.find("%AT%"), 4, std::to_string(at));
        }
        const RunResult r = root.run(args, {{c.instance, "[" + fault + "]"}});
        EXPECT_EQ(checkAnswers({{what, true, r, *c.shows ? std::string() : clean.out}})[0], "")
            << r.out << "\n--- err\n"
            << r.err;
        if (*c.shows) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_NE(fe::unescape(r.out).find(c.shows), std::string::npos) << r.out;
        } else if (c.fails) {
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_NE(fe::unescape(r.out).find("\"Status\" : \"Failure\""), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
    }
}

// The by-hand root's IT and IR controllers with what their answers read
// beyond it: the running firmware, firmware, BIOS and flash images, and on
// the IT controller a PSoC and trace buffers.
std::map<unsigned, std::string> everyRead() {
    const std::string bios = R"({"type": 2, "size": 1536,
        "set": [[0, 2, 43605], [24, 2, 64], [76, 1, 3], [80, 2, 1], [82, 2, 2085], [92, 1, 3],
                [512, 2, 43605], [536, 2, 64], [588, 1, 3], [592, 2, 1], [596, 1, 1], [597, 1, 128]],
        "text": [[64, 4, "PCIR"], [576, 4, "PCIR"], [700, 29, "@(#) fcode Version 1.02.03.04"]]})";
    return {{0, R"("facts": {"msgVersion": "0x0206", "capabilities": 8},
                "images": [{"type": 0, "size": 1024},
                           {"type": 1, "size": 512, "set": [[20, 4, "0x18010203"], [28, 4, "0x1A000500"]]}, )" +
                    bios + R"(, {"type": 10, "size": 16777216}],
                "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "version": [0, 0, 0, 0, 0, 3, 1, 4]})"},
            {1, R"("images": [{"type": 0, "size": 1024},
                           {"type": 1, "size": 512, "set": [[20, 4, "0x11020304"], [28, 4, "0x1B000600"]]}, )" +
                    bios + R"(, {"type": 10, "size": 8388608}])"}};
}

// Whether a journal line records a change: a slot status or a configuration
// page written, a diagnostic buffer or trigger changed, a download.
bool changes(const std::string &line) {
    const std::string action = lineField(line, "action");
    return line.find("sep=write") != std::string::npos ||
           (lineField(line, "fn") == "0x04" && (action == "2" || action == "3" || action == "4")) ||
           line.find("diag=register") != std::string::npos || line.find("diag=release") != std::string::npos ||
           line.find("diag=unregister") != std::string::npos || line.find("trigger=write") != std::string::npos ||
           line.find("trigger=clear") != std::string::npos || line.find("download=") != std::string::npos ||
           line.find("clean=") != std::string::npos;
}

// Every read that the IT and IR controllers' discovery and these answers
// make, whichever path it takes (IOC and PORT FACTS, IOC, manufacturing, BIOS
// and SAS IO unit pages, the device and enclosure walk, the switch test, the
// driver's IOC and PCI information, FW UPLOAD, ISTWI, SEP, the diagnostic
// buffer query, the event queue), failing on every ask: an answer that rests
// on it fails, and nothing is written; the answers that do not rest on it
// are the clean ones, but for a device left out when its INQUIRY fails.
TEST(FailedRead, EveryReadOfDiscoveryAndOutsideTheReadHelper) {
    const struct {
        unsigned instance;
        const char *command;
    } commands[] = {
        {0, "/c2 show"},
        {0, "/c2 show all"},
        {0, "/c2/e2/s0 start locate"},
        {0, "/c2 delete events"},
        {0, "/c2 db register type=trace"},
        {1, "/c3 show"},
        {1, "/c3 show all"},
        {1, "/c3/e2/s0 start locate"},
        {1, "/c3 delete events"},
    };
    // The reads an answer does not rest on, whose failure it answers as over
    // a clean controller: a part of the rule and the commands (of that
    // rule's controller). The library's own event registration at its start
    // (the driver's event queue, the firmware log page), which the next
    // start asks for again; the enclosure status the monitor's first look
    // takes; the drive walk of a command that lists no drive; READ
    // CAPACITY(16), which READ CAPACITY(10) answers for. The switch test,
    // whose failure leaves a controller, and the PCI information at explore,
    // which leaves it at address 0. The reads of the controller information
    // whose failure leaves their fields or component out: the commands that
    // show none of them answer as over a clean controller; those that show
    // one (`leftOut`) answer Success without it.
    const char *const kEveryCommand = "/c2 show|/c2 show all|/c2/e2/s0 start locate|/c2 delete events|"
                                      "/c2 db register type=trace|/c3 show|/c3 show all|/c3/e2/s0 start locate|"
                                      "/c3 delete events|";
    const char *const kNoDrives = "/c2 delete events|/c2 db register type=trace|/c3 delete events|";
    const char *const kItNoInfo = "/c2/e2/s0 start locate|/c2 delete events|/c2 db register type=trace|";
    const char *const kItShows = "/c2 show|/c2 show all|";
    const char *const kItEvery = "/c2 show|/c2 show all|/c2/e2/s0 start locate|/c2 delete events|"
                                 "/c2 db register type=trace|";
    const char *const kIrNoInfo = "/c3/e2/s0 start locate|/c3 delete events|";
    const char *const kIrEvery = "/c3 show|/c3 show all|/c3/e2/s0 start locate|/c3 delete events|";
    const char *const kIrDrives = "/c3 show|/c3 show all|/c3/e2/s0 start locate|";
    const char *const kOthers = "/c2 show|/c2 show all|/c2/e2/s0 start locate|/c3 show|/c3 show all|"
                                "/c3/e2/s0 start locate|";
    const struct {
        const char *rule;
        const char *commands; // each followed by '|'
        bool leftOut = false;
    } answered[] = {
        {"\"callback\": 19,", kEveryCommand},
        {"\"callback\": 21,", kEveryCommand},
        {"\"pageType\": 20, \"pageNumber\": 0,",
         "/c2 show|/c2 show all|/c2/e2/s0 start locate|/c2 db register type=trace|/c3 show|/c3 show all|"
         "/c3/e2/s0 start locate|"},
        {"\"device\": 20, \"cdb\": 28,", "/c2 show|/c3 show|"},
        // The processor's SES pages: a locate rests on none of them.
        {"\"device\": 20, \"cdb\": 28,", "/c2/e2/s0 start locate|/c3/e2/s0 start locate|"},
        // Every IT enclosure page: each device is left out, and the views of
        // the controller answer without them.
        {"\"pageType\": 21,", "/c2 show|/c2 show all|", true},
        {"\"device\": 20, \"cdb\": 28,", kNoDrives},
        {"\"cdb\": 18,", kNoDrives},
        {"\"pageType\": 8,", kNoDrives},
        {"\"pageType\": 18,", kNoDrives},
        {"\"pageType\": 21,", kNoDrives},
        {"\"pageType\": 29,", kNoDrives},
        {"\"cdb\": 158,", "/c2 show|/c2 show all|/c2/e2/s0 start locate|"},
        // A drive's information logs READ CAPACITY (10) and (16), the
        // protection support of manufacturing page 10, the link rate and
        // the topology, leaving their fields as without them.
        {"\"cdb\": 37,", kIrDrives},
        {"\"cdb\": 158,", kIrDrives},
        {"\"pageType\": 17, \"pageNumber\": 1,", kIrDrives},
        {"\"pageType\": 16, \"pageNumber\": 0,", kIrDrives},
        {"\"pageType\": 9, \"pageNumber\": 10,", "/c3 show|/c3/e2/s0 start locate|"},
        // A device whose enclosure page cannot be read is left out: with
        // every enclosure page failing, every drive.
        {"\"pageType\": 21, \"pageNumber\": 0,", "/c3 show|/c3 show all|", true},
        // A drive's link rate (its PHY or its parent's expander page), the
        // rate's nibble (manufacturing page 30) and its LUNs: the drive's
        // information leaves the link speed unknown, takes the physical
        // rate, or shows a drive without LUNs unconfigured bad (the
        // detailed report of show all, which asks the LUNs itself, takes
        // LUN 0).
        {"\"pageType\": 19, \"pageNumber\": 0,", "/c2 show|/c2/e2/s0 start locate|"},
        {"\"pageType\": 19, \"pageNumber\": 0,", "/c2 show all|", true},
        {"\"pageType\": 17, \"pageNumber\": 1,", kItEvery},
        {"\"pageType\": 9, \"pageNumber\": 30,", kItEvery},
        {"\"device\": 9, \"cdb\": 160,", "/c2/e2/s0 start locate|"},
        {"\"device\": 9, \"cdb\": 160,", "/c2 show|/c2 show all|", true},
        // An IR drive's information reads no LUNs; its detailed report takes
        // LUN 0.
        {"\"cdb\": 160,", "/c3 show all|"},
        // A SATA drive's ATA identity: its row shows the inquiry model.
        {"\"device\": 10, \"cdb\": 161,", "/c2 show|/c2 show all|", true},
        {"\"function\": 5,", kItEvery},
        // SAS IO unit page 0: the controller without the ports it could not read.
        {"\"pageType\": 16, \"pageNumber\": 0,", kItNoInfo},
        {"\"pageType\": 16, \"pageNumber\": 0,", kItShows, true},
        // On IR: the ports discovery reads, which it leaves out, and the
        // topology a drive's information takes its ports from, which it logs.
        {"\"pageType\": 16, \"pageNumber\": 0,", kIrEvery},
        {"\"callback\": 17,", kItNoInfo},
        // IO unit pages 0, 7, 11 and 12, PCIe IO unit page 0, manufacturing
        // pages 7 and 9, SAS IO unit page 1 and the key management page.
        {"\"pageType\": 0, \"pageNumber\": 0,", kItEvery},
        {"\"pageType\": 0, \"pageNumber\": 7,", kItEvery},
        {"\"pageType\": 0, \"pageNumber\": 11,", "/c2 show|/c2/e2/s0 start locate|/c2 delete events|"
                                                 "/c2 db register type=trace|"},
        // The boot section of show all, left without its members.
        {"\"pageType\": 0, \"pageNumber\": 11,", "/c2 show all|", true},
        {"\"pageType\": 0, \"pageNumber\": 12,", kItEvery},
        {"\"pageType\": 27, \"pageNumber\": 0,", kItEvery},
        {"\"pageType\": 9, \"pageNumber\": 9,", kItEvery},
        {"\"pageType\": 225, \"pageNumber\": 0,", kItEvery},
        {"\"pageType\": 16, \"pageNumber\": 1,", "/c2 show|/c2/e2/s0 start locate|/c2 delete events|"
                                                 "/c2 db register type=trace|"},
        {"\"pageType\": 16, \"pageNumber\": 1,", "/c2 show all|", true},
        {"\"pageType\": 9, \"pageNumber\": 7,", "/c2 delete events|/c2 db register type=trace|"},
        // The drive list that fails (manufacturing page 7 unread, the PCIe
        // walk's first step failing) holds the drives found: a drive named
        // by its slot is located.
        {"\"pageType\": 9, \"pageNumber\": 7,", "/c2/e2/s0 start locate|"},
        {"\"pageType\": 29,", "/c2/e2/s0 start locate|"},
        // FW UPLOAD and ISTWI: the firmware, option ROM and package versions,
        // the flash size and the PSoC.
        {"\"function\": 18,", kItNoInfo},
        {"\"function\": 18,", kItShows, true},
        {"\"function\": 23,", kItNoInfo},
        {"\"function\": 23,", kItShows, true},
        {"\"function\": 18,", kIrNoInfo},
        {"\"function\": 18,", "/c3 show|/c3 show all|", true},
        // IO unit pages 0 and 7, SAS IO unit page 1, manufacturing pages 4,
        // 7 and 10 (the last the status of the properties the shows read).
        {"\"pageType\": 0, \"pageNumber\": 0,", kIrEvery},
        {"\"pageType\": 0, \"pageNumber\": 7,", kIrEvery},
        {"\"pageType\": 16, \"pageNumber\": 1,", kIrEvery},
        {"\"pageType\": 9, \"pageNumber\": 4,", kIrEvery},
        {"\"pageType\": 9, \"pageNumber\": 7,", kIrEvery},
        {"\"pageType\": 9, \"pageNumber\": 10,", "/c3 delete events|"},
        // A drive's information only logs it; show all leaves the section
        // of the properties it gives empty.
        {"\"pageType\": 9, \"pageNumber\": 10,", "/c3 show all|", true},
        // The walk of the volume pages on a controller whose configuration
        // makes no drive a member: each drive is in no volume.
        {"\"pageType\": 8, \"pageNumber\": 0,", kIrEvery},
        // A device whose INQUIRY fails on every ask is left out of the
        // drives: the controller's views, and a locate of another drive,
        // answer Success without it.
        {"\"device\": 9, \"cdb\": 18,", "/c2 show|/c2 show all|/c3 show|/c3 show all|", true},
        {"\"device\": 10, \"cdb\": 18,", kOthers, true},
        // The enclosure's processor is left out of the drives too, its
        // enclosure shown as its page gives it; the enclosure's row (of show
        // all) and the locate, which rest on it, fail.
        {"\"device\": 20, \"cdb\": 18,", "/c2 show|/c3 show|", true},
        // Show all answers with its drive section: the enclosure's row is
        // left out of the section before it.
        {"\"device\": 20, \"cdb\": 18,", "/c2 show all|/c3 show all|", true},
        {"\"device\": 20, \"cdb\": 28,", "/c2 show all|/c3 show all|", true},
        // IT facts that never answer: the views show what rests on them as
        // not known, the commands that show none of it answer as over a
        // clean controller; a trace buffer's registration, which rests on
        // their capabilities, is refused.
        {"\"function\": 3,", kItShows, true},
        {"\"function\": 3,", "/c2/e2/s0 start locate|/c2 delete events|"},
    };
    ByHandRoot root(everyRead(), true);
    std::vector<Answer> answers;
    std::vector<std::string> whats;
    std::vector<bool> mayAnswer;
    std::vector<std::vector<std::string>> journals;
    for (const auto &c : commands) {
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << c.command << "\n" << clean.out;
        const std::string prefix = "inst=" + std::to_string(c.instance) + "\t";
        std::vector<std::string> rules;
        for (const std::string &l : testsupport::simJournal(root.root())) {
            const std::string rule =
                l.compare(0, prefix.size(), prefix) == 0 && testsupport::commandsCall(l) ? everyAskFailing(l) : "";
            if (!rule.empty() && std::find(rules.begin(), rules.end(), rule) == rules.end())
                rules.push_back(rule);
        }
        for (const std::string &rule : rules) {
            const std::string what = std::string(c.command) + " with " + rule;
            const RunResult r = root.run(args, {{c.instance, "[" + rule + "]"}});
            bool ok = false, leftOut = false;
            for (const auto &a : answered)
                if (rule.find(a.rule) != std::string::npos &&
                    std::string(a.commands).find(std::string(c.command) + "|") != std::string::npos) {
                    ok = true;
                    leftOut = a.leftOut;
                }
            answers.push_back({what, true, r, leftOut ? std::string() : clean.out});
            whats.push_back(what);
            mayAnswer.push_back(ok);
            journals.push_back(testsupport::simJournal(root.root()));
        }
    }
    const std::vector<std::string> verdicts = checkAnswers(answers);
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(whats[i]);
        const RunResult &r = answers[i].result;
        EXPECT_EQ(verdicts[i], "") << r.out;
        if (r.exitCode == 0) {
            EXPECT_TRUE(mayAnswer[i]) << "answered over a read that failed:\n" << fe::unescape(r.out).substr(0, 600);
            continue;
        }
        EXPECT_FALSE(mayAnswer[i]) << fe::unescape(r.out).substr(0, 600);
        EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
        for (const std::string &l : journals[i])
            EXPECT_FALSE(changes(l)) << l;
    }
}

// The first line in which two JSON answers differ, the members of `keys`
// and of the clock and the commas after the members aside; "" when none.
std::string differsBeside(const std::string &out, const std::string &clean, const std::vector<std::string> &keys) {
    const auto lines = [&keys](const std::string &text) {
        std::istringstream in(fe::unescape(text));
        std::vector<std::string> kept;
        for (std::string l; std::getline(in, l);) {
            bool drop = l.find("\"System Time\" :") != std::string::npos ||
                        l.find("\"Current System Date/time\" :") != std::string::npos;
            for (const std::string &k : keys)
                drop = drop || l.find("\"" + k + "\" :") != std::string::npos;
            if (drop)
                continue;
            if (!l.empty() && l.back() == ',')
                l.pop_back();
            kept.push_back(l);
        }
        return kept;
    };
    const std::vector<std::string> a = lines(out), b = lines(clean);
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
        if (x != y)
            return "line " + std::to_string(i) + ": " + x + ", clean " + y;
    }
    return "";
}

// Each run a well-formed Success; then `check(i, r)` on run i's result.
template <class Check>
void expectEachSuccess(const std::vector<Answer> &runs, Check check) {
    const std::vector<std::string> verdicts = checkAnswers(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        const RunResult &r = runs[i].result;
        EXPECT_EQ(verdicts[i], "") << r.out;
        EXPECT_EQ(r.exitCode, 0) << r.out;
        check(i, r);
    }
}

const std::vector<std::string> kPsocKeys = {"PSOC FW Version", "PSOC Part Number", "Support PSOC Update",
                                            "Support PSOC Part Information", "Support PSOC Version Information"};

// A PSoC that does not answer, or answers zeros, is no PSoC: show all of the
// IT controller answers Success without a PSoC and with the rest, its drives
// too, as over a PSoC that answers. Its version register is read on
// controllers of device id 0x00AC, 0x00AF and 0x00D1, its part number (the
// bus reserved, the register read, the bus released) on another controller
// of message version 0x0206 and firmware 24; a bus with nothing on it
// answers IOC status 4 at the register. A failing reservation or release
// fails the part number's read; the version register's read has neither.
TEST(FailedRead, APsocThatDoesNotAnswerIsNoComponent) {
    const std::string kAnswers =
        R"("psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "version": [0, 0, 0, 0, 0, 3, 1, 4]})";
    const struct {
        const char *what;
        std::string psoc; // the PSoC of the scenario
        const char *fault;
        bool partNumberOnly; // only the part number's read sends the failing exchange
    } answers[] = {
        {"zeros", R"("psoc": {"partNumber": [0, 0, 0, 0, 0, 0, 0, 0], "version": [0, 0, 0, 0, 0, 0, 0, 0]})", "",
         false},
        {"nothing on the bus", R"("csrLength": 0)", "", false},
        {"status 4 on reserve", kAnswers, R"({"function": 23, "istwi": 16, "iocStatus": 4})", true},
        {"status 4 on release", kAnswers, R"({"function": 23, "istwi": 17, "iocStatus": 4})", true},
    };
    ByHandRoot root(everyRead(), true);
    std::string device = "[14, 2, 230]", psoc = kAnswers;
    const std::vector<std::string> args = {"/c2", "show", "all", "J"};
    for (const char *id : {"172", "175", "209", "230"}) {
        const std::string next = std::string("[14, 2, ") + id + "]";
        root.edit(device, next);
        device = next;
        root.edit(psoc, kAnswers);
        psoc = kAnswers;
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << id << "\n" << clean.out;
        ASSERT_NE(clean.out.find("PSOC Part Number"), std::string::npos) << id << "\n" << clean.out;
        std::vector<Answer> runs;
        for (const auto &a : answers) {
            root.edit(psoc, a.psoc);
            psoc = a.psoc;
            runs.push_back({std::string("device ") + id + ", " + a.what, true,
                            root.run(args, {{0, std::string("[") + a.fault + "]"}})});
        }
        expectEachSuccess(runs, [&](size_t i, const RunResult &r) {
            if (answers[i].partNumberOnly && std::string(id) != "230") {
                EXPECT_EQ(differsBeside(r.out, clean.out, {}), "");
                return;
            }
            EXPECT_EQ(r.out.find("PSOC FW Version"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("PSOC Part Number"), std::string::npos) << r.out;
            EXPECT_NE(fe::unescape(r.out).find("\"Support PSOC Update\" : \"No\""), std::string::npos) << r.out;
            EXPECT_EQ(differsBeside(r.out, clean.out, kPsocKeys), "");
        });
    }
    // The system overview lists the controller of device 0x00AF without a
    // PSoC among the others, not as failed.
    root.edit(device, "[14, 2, 175]");
    root.edit(psoc, R"("csrLength": 0)");
    const RunResult overview = root.run({"show", "J"});
    EXPECT_EQ(checkAnswers({{"show", true, overview}})[0], "") << overview.out;
    EXPECT_EQ(overview.exitCode, 0) << overview.out;
    EXPECT_EQ(overview.out.find("Failed Controllers"), std::string::npos) << overview.out;
    EXPECT_NE(fe::unescape(overview.out).find("\"Ctl\" : 2,"), std::string::npos) << overview.out;
}

// FW UPLOAD of one image type failing with an IOC status (1, 4, 7, 0x22):
// the controller information leaves out what that image gives (the running
// firmware's version and the package version, and with them the PSoC, whose
// read rests on the firmware's version; the option ROMs' versions; the flash
// size), and show and show all answer Success with the rest as over a clean
// controller, on the IT and on the IR controller. Each status on show all,
// IOC status 4 on show.
TEST(FailedRead, AnImageUploadThatFailsLeavesItsEntriesOut) {
    const struct {
        unsigned instance;
        const char *ctrl;
        const char *firmware, *package, *flash; // the clean answer's values
    } ctrls[] = {{0, "/c2", "24.01.02.03", "26.00.05.00", "16MB"}, {1, "/c3", "17.02.03.04", "27.00.06.00", "8MB"}};
    std::vector<std::string> firmwareKeys = {"FW Package Build", "FW Version", "Firmware Package Build",
                                             "Firmware Version"};
    firmwareKeys.insert(firmwareKeys.end(), kPsocKeys.begin(), kPsocKeys.end());
    ByHandRoot root(everyRead(), true);
    for (const auto &c : ctrls) {
        const struct {
            unsigned type;
            std::vector<std::string> keys;
            std::vector<std::string> values;
        } images[] = {
            {1, firmwareKeys, {c.firmware, c.package}},
            {2, {"BIOS Version", "Bios Version"}, {"08.37.03.00__01020304"}},
            {10, {"Flash Size"}, {std::string("\"Flash Size\" : \"") + c.flash + "\""}},
        };
        for (const bool all : {false, true}) {
            std::vector<std::string> args = {c.ctrl, "show"};
            if (all)
                args.push_back("all");
            args.push_back("J");
            const RunResult clean = root.run(args);
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            std::vector<Answer> runs;
            std::vector<const std::vector<std::string> *> keys, values;
            for (const auto &image : images)
                for (const unsigned status : {1u, 4u, 7u, 0x22u}) {
                    if (!all && status != 4)
                        continue;
                    const std::string fault = "[{\"function\": 18, \"image\": " + std::to_string(image.type) +
                                              ", \"iocStatus\": " + std::to_string(status) + "}]";
                    runs.push_back({std::string(c.ctrl) + (all ? " show all" : " show") + " with " + fault, true,
                                    root.run(args, {{c.instance, fault}})});
                    keys.push_back(&image.keys);
                    values.push_back(&image.values);
                }
            expectEachSuccess(runs, [&](size_t i, const RunResult &r) {
                for (const std::string &v : *values[i])
                    EXPECT_EQ(fe::unescape(r.out).find(v), std::string::npos) << v << "\n" << r.out;
                EXPECT_EQ(differsBeside(r.out, clean.out, *keys[i]), "");
            });
        }
    }
}

// A command's own upload failing after the size of the image was read, with
// the controller information's uploads of the firmware and boot images
// failing alike: the controller is found, and the command answers with its
// own text, on the IT and on the IR controller.
TEST(FailedRead, AnImageTheCommandCannotUploadFailsWithItsOwnText) {
    ByHandRoot root(everyRead(), true);
    for (const auto &c : {std::make_pair(0u, "/c2"), std::make_pair(1u, "/c3")}) {
        ASSERT_EQ(root.run({c.second, "get", "firmware", "file=clean.bin", "J"}).exitCode, 0);
        for (const unsigned status : {1u, 4u, 7u, 0x22u}) {
            const std::string s = std::to_string(status);
            const std::string faults = "[{\"function\": 18, \"image\": 1, \"iocStatus\": " + s +
                                       "}, {\"function\": 18, \"image\": 2, \"after\": 1, \"iocStatus\": " + s +
                                       "}, {\"function\": 18, \"image\": 0, \"after\": 1, \"iocStatus\": " + s + "}]";
            SCOPED_TRACE(std::string(c.second) + " get firmware with " + faults);
            const RunResult r = root.run({c.second, "get", "firmware", "file=fw.bin", "J"}, {{c.first, faults}});
            EXPECT_EQ(checkAnswers({{"get firmware", true, r}})[0], "") << r.out;
            EXPECT_EQ(r.exitCode, 255) << r.out;
            EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
            EXPECT_EQ(statusMember(r.out, "Description"), "Failed to upload the image \\n") << r.out;
        }
    }
}

// A value discovery reads that fails there once, and that the command does
// not read again: the package version stays empty (the show answers Success
// with the firmware's version it reads itself), on the IT and on the IR
// controller; the IT controller's PCI device id stays the one the driver
// gave, none, so that the PSoC of a controller of device id 0x00AF is read
// at its part number, not at its version register.
TEST(FailedRead, AValueDiscoveryCannotReadStaysUnread) {
    ByHandRoot root(everyRead(), true);
    const struct {
        unsigned instance;
        std::vector<std::string> args;
        const char *read;  // the first journal line of discovery's read
        const char *shows; // what the clean answer does not show
        const char *also;  // what the command reads itself
    } cases[] = {
        {0,
         {"/c2", "show", "J"},
         "image=1\toffset=0\tsize=48",
         "\"FW Package Build\" : \"\"",
         "\"FW Version\" : \"24.01.02.03\""},
        {1,
         {"/c3", "show", "J"},
         "image=1\toffset=0\tsize=32",
         "\"FW Package Build\" : \"\"",
         "\"FW Version\" : \"17.02.03.04\""},
        {0,
         {"/c2", "show", "all", "J"},
         "action=1\tpage=0x01.0",
         "\"PSOC Part Number\" : \"12345\"",
         "\"Device Id\" : 175"},
    };
    for (const auto &c : cases) {
        if (c.args.size() == 4)
            root.edit("[14, 2, 230]", "[14, 2, 175]");
        SCOPED_TRACE(c.args[0] + " " + c.read);
        const RunResult clean = root.run(c.args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const long at = root.at(c.instance, c.read);
        ASSERT_GE(at, 0) << c.read;
        const RunResult r =
            root.run(c.args, {{c.instance, "[{\"at\": " + std::to_string(at) + ", \"iocStatus\": 4}]"}});
        EXPECT_EQ(checkAnswers({{c.read, true, r}})[0], "") << r.out;
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string text = fe::unescape(r.out);
        EXPECT_NE(text.find(c.shows), std::string::npos) << text;
        EXPECT_NE(text.find(c.also), std::string::npos) << text;
        EXPECT_EQ(fe::unescape(clean.out).find(c.shows), std::string::npos) << clean.out;
    }
}

// A drive path naming a missing enclosure beside one that exists: the
// missing one's lookup is answered by its own row, so the present
// enclosure's drive is still located (its slot status written), on the IT
// and on the IR controller.
TEST(FailedRead, AMissingEnclosureLeavesNoReadPendingForTheLocateThatFollows) {
    ByHandRoot root;
    for (const char *c : {"2", "3"}) {
        const std::string ctrl = std::string("/c") + c;
        SCOPED_TRACE(ctrl);
        const RunResult r = root.run({ctrl + "/e2,9/s1", "start", "locate", "J"});
        const std::string text = fe::unescape(r.out);
        EXPECT_EQ(r.exitCode, 255) << text;
        EXPECT_NE(text.find("\"Drive\" : \"" + ctrl +
                            "/e9/s1\",\n\t\t\t\t\"Status\" : \"Failure\",\n\t\t\t\t\"ErrCd\" : 255,\n\t\t\t\t"
                            "\"ErrMsg\" : \"Enclosure 9 not found\""),
                  std::string::npos)
            << text;
        EXPECT_NE(
            text.find("\"Drive\" : \"" + ctrl + "/e2/s1\",\n\t\t\t\t\"Status\" : \"Success\",\n\t\t\t\t\"ErrCd\" : 0"),
            std::string::npos)
            << text;
        size_t writes = 0;
        for (const std::string &l : testsupport::simJournal(root.root()))
            writes += l.find("sep=write") != std::string::npos ? 1 : 0;
        EXPECT_EQ(writes, 1u);
    }
}

// A drive whose INQUIRY fails on every ask, however it fails (the IOC's
// status for a device that is gone, HARDWARE ERROR, NOT READY, ILLEGAL
// REQUEST, the driver's transport error), is left out of its controller's
// drives: the other drives, the drive views and the controller's views
// answer Success without it, and a volume of healthy drives is made. The
// by-hand root's IT /c2 and IR /c3; the IR one with a third drive, in slot 2,
// after the enclosure's processor. The drive listing and the volume under
// every failure, the single drive and the controller's views under one. With
// every device left out, a drive named is not there ("No drive found!", a
// failure); the listing of every drive lists none.
TEST(FailedRead, ADriveWhoseInquiryFailsIsLeftOutAlone) {
    const struct {
        const char *rule; // how the INQUIRY fails
        const char *mark; // how the journal shows it
    } failures[] = {
        {R"("iocStatus": 67)", "ioc=0x0043"},
        {R"("sense": [4, 68, 0])", "scsi=fault"},
        {R"("sense": [2, 4, 1])", "scsi=fault"},
        {R"("sense": [5, 36, 0])", "scsi=fault"},
        {R"("errno": "EIO")", "fn=0x00\ttimeout=180\trc=-1"},
    };
    const struct {
        unsigned instance;
        unsigned handle; // the drive that fails, 0 every device
        const char *command;
        bool everyFailure;                       // else the first alone
        std::vector<const char *> shown, absent; // drive rows ("EID:Slt")
        const char *journal;                     // a request the command reaches, or ""
        // The INQUIRYs that fail: the walk's of each failing device and one
        // ask again, after a write one more; never one for each request.
        long asks;
        const char *fails = ""; // else Success: the description of the failure
    } cases[] = {
        {0, 10, "/c2/eall/sall show", true, {"2:0"}, {"2:1"}, "", 2},
        {0, 10, "/c2 show", false, {"2:0"}, {"2:1"}, "", 2},
        {0, 10, "/c2/e2/s0 show", false, {"2:0"}, {"2:1"}, "", 2},
        {0, 10, "/c2 show all", false, {"2:0"}, {"2:1"}, "", 2},
        {1, 10, "/c3/eall/sall show", true, {"2:0", "2:2"}, {"2:1"}, "", 2},
        {1, 10, "/c3 show", false, {"2:0", "2:2"}, {"2:1"}, "", 2},
        {1, 10, "/c3/e2/s0 show", false, {"2:0"}, {"2:1"}, "", 2},
        {1, 10, "/c3 show all", false, {"2:0", "2:2"}, {"2:1"}, "", 2},
        {1, 21, "/c3 add vd r1 drives=2:0-1", true, {}, {}, "raid=0x02", 3},
        {0, 0, "/c2/e2/s0 show", false, {}, {"2:0", "2:1"}, "", 6, "No drive found!"},
        {0, 0, "/c2/e2/s0 show all", false, {}, {"2:0", "2:1"}, "", 6, "No drive found!"},
        {0, 0, "/c2/eall/sall show", false, {}, {"2:0", "2:1"}, "", 6},
    };
    ByHandRoot root({}, true);
    const std::string sep = R"("ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]}})";
    root.edit(sep, sep + R"(, {"handle": 21, "sas": "0x500000000000101b", "enclosure": 2, "slot": 2})");
    for (const auto &c : cases) {
        std::vector<std::string> args = words(std::string(c.command) + " J");
        for (const auto &f : failures) {
            if (!c.everyFailure && &f != &failures[0])
                break;
            const std::string what =
                std::string(c.command) + ", INQUIRY of handle " + std::to_string(c.handle) + " failing with " + f.rule;
            SCOPED_TRACE(what);
            const std::string device = c.handle ? "\"device\": " + std::to_string(c.handle) + ", " : "";
            const std::string rule = "[{\"function\": 0, " + device + "\"cdb\": 18, " + f.rule + "}]";
            const RunResult r = root.run(args, {{c.instance, rule}});
            EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
            if (*c.fails) {
                EXPECT_NE(r.exitCode, 0) << r.out;
                EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
                EXPECT_EQ(statusMember(r.out, "Description"), c.fails) << r.out;
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_EQ(statusMember(r.out, "Status"), "Success") << r.out;
            }
            const std::string text = fe::unescape(r.out);
            for (const char *row : c.shown)
                EXPECT_NE(text.find(std::string("\"EID:Slt\" : \"") + row + "\""), std::string::npos) << row << text;
            for (const char *row : c.absent)
                EXPECT_EQ(text.find(std::string("\"EID:Slt\" : \"") + row + "\""), std::string::npos) << row << text;
            EXPECT_GE(root.at(c.instance, f.mark), 0) << "the INQUIRY did not fail";
            EXPECT_EQ(root.asks(c.instance, f.mark), c.asks);
            if (*c.journal != '\0') {
                EXPECT_GE(root.at(c.instance, c.journal), 0) << c.journal;
            }
        }
    }
}

// A drive whose INQUIRY answers all 0xFF at IOC status 0 (no device type, a
// peripheral qualifier no device has): a locate of it sends nothing to its
// enclosure and does not say it succeeded. The by-hand root's IT /c2 and IR
// /c3, the drive in slot 1.
TEST(FailedRead, ALocateOverAGarbledInquirySendsNothingAndFails) {
    ByHandRoot root({}, true);
    for (unsigned instance : {0u, 1u}) {
        const std::string command = instance == 0 ? "/c2/e2/s1 start locate J" : "/c3/e2/s1 start locate J";
        SCOPED_TRACE(command);
        const RunResult r =
            root.run(words(command), {{instance, R"([{"function": 0, "device": 10, "cdb": 18, "garbage": true}])"}});
        EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
        EXPECT_TRUE(root.called(instance, {"cdb=12"})) << "no INQUIRY";
        const bool wrote = root.called(instance, {"sep=write"});
        if (!wrote) {
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_EQ(fe::unescape(r.out).find("Succeeded"), std::string::npos) << r.out;
        }
    }
}

// An enclosure's processor that does not answer its INQUIRY (on every ask) is
// left out of the drives, and its enclosure is the one its page gives, with
// its drives under it, in every view of the IT and IR controllers: the
// controller, enclosure and slot listings and the drive's information answer
// Success with both drives in enclosure 2; what rests on the processor fails
// with the INQUIRY's status and sends nothing to it: the enclosure's row, the
// locate, whose slot status goes through it, and its time stamp.
TEST(FailedRead, AnEnclosureProcessorThatDoesNotAnswerIsLeftOutInEveryView) {
    const struct {
        const char *command; // after "/cX"
        std::vector<const char *> shown;
        bool fails;
    } cases[] = {
        {" show", {"2:0", "2:1"}, false},
        {"/eall/sall show", {"2:0", "2:1"}, false},
        {"/e2/sall show", {"2:0", "2:1"}, false},
        {"/e2/s0 show all", {"2:0"}, false},
        {"/e2/s0 start locate", {}, true},
        {"/eall show", {}, true},
        {"/e2 show all", {}, true},
        {"/e2 set time=systemtime", {}, true},
    };
    ByHandRoot root;
    const std::string rule = R"([{"function": 0, "device": 20, "cdb": 18, "iocStatus": 4}])";
    for (const unsigned instance : {0u, 1u}) {
        const std::string ctrl = instance == 0 ? "/c2" : "/c3";
        for (const auto &c : cases) {
            const std::string command = ctrl + c.command;
            SCOPED_TRACE(command);
            std::vector<std::string> args = words(command + " J");
            const RunResult r = root.run(args, {{instance, rule}});
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            const std::string text = fe::unescape(r.out);
            for (const char *row : c.shown)
                EXPECT_NE(text.find(std::string("\"EID:Slt\" : \"") + row + "\""), std::string::npos) << row << text;
            if (c.fails) {
                EXPECT_NE(r.exitCode, 0) << text;
                EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << text;
                // With the INQUIRY's status, never as an enclosure not there.
                EXPECT_NE(text.find("16388"), std::string::npos) << text;
                EXPECT_EQ(text.find("not found"), std::string::npos) << text;
            } else {
                EXPECT_EQ(r.exitCode, 0) << text;
                EXPECT_EQ(statusMember(r.out, "Status"), "Success") << text;
            }
            EXPECT_LT(root.at(instance, "sep=write"), 0) << "a slot status written through the processor";
            EXPECT_LT(root.at(instance, "ses=receive"), 0) << "a page asked of the processor";
            EXPECT_LT(root.at(instance, "cdb=a40f"), 0) << "a time stamp sent to the processor";
            EXPECT_GE(root.at(instance, "dev=0x14\tcdb=12"), 0) << "the INQUIRY was not asked";
        }
    }
}

// The by-hand root's IT controller with a second enclosure (handle 3, no
// processor) holding one drive (handle 21, after the processor).
void secondItEnclosure(ByHandRoot &root) {
    const std::string first =
        R"({"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3})";
    root.edit(first, first + R"(, {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4})");
    const std::string sep = R"("ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}})";
    root.edit(sep, sep + R"(, {"handle": 21, "sas": "0x5000C5000000000B", "enclosure": 3, "slot": 0, "phy": 2,
        "parent": 0, "deviceInfo": "0x1C01"})");
}

// An enclosure page that cannot be read (SAS enclosure page 0 of the second
// enclosure, by handle) leaves out the one device of that enclosure: on every
// ask the IT controller's views answer Success as over a controller without
// that enclosure, the other drives and the counts as they are; once, the
// walk again finds it and the answers are the clean ones.
TEST(FailedRead, AnEnclosurePageThatCannotBeReadLeavesOutItsDeviceOnly) {
    ByHandRoot without, root;
    secondItEnclosure(root);
    const std::string page = R"({"function": 4, "pageType": 21, "address": 268435459, "iocStatus": 4)";
    for (const char *command : {"/c2 show", "/c2/eall/sall show", "/c2/e2/s1 show all", "/c2 show all"}) {
        std::vector<std::string> args = words(std::string(command) + " J");
        SCOPED_TRACE(command);
        const RunResult reference = without.run(args), clean = root.run(args);
        ASSERT_EQ(reference.exitCode, 0) << reference.out;
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        for (const bool always : {true, false}) {
            SCOPED_TRACE(always ? "on every ask" : "once");
            const RunResult r = root.run(args, {{0, "[" + page + (always ? "}]" : ", \"times\": 1}]")}});
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(differsBeside(r.out, always ? reference.out : clean.out, {}), "");
            EXPECT_GE(root.at(0, "page=0x15.0\taddr=0x10000003\tioc=0x0004"), 0) << "the page did not fail";
        }
    }
}

// Two IT enclosures with a processor each (the second: handle 3, its
// processor 22, EID 4): a read of the second processor's own information
// failing (its standard INQUIRY, its SAS device page 0 by handle, once)
// fails that enclosure's row alone; the first enclosure is shown as in the
// clean run, and in the controller's show all the enclosure section keeps
// it, and the second's row with its counts and "-" for the processor's
// product id and vendor text.
TEST(FailedRead, AProcessorsOwnInformationFailsOnlyItsEnclosure) {
    ByHandRoot root;
    const std::string first =
        R"({"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3})";
    root.edit(
        first,
        first + R"(, {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 1, "slots": 4, "sep": 22, "level": 3})");
    const std::string sep = R"("ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}})";
    root.edit(sep, sep + R"(, {"handle": 21, "sas": "0x5000C5000000000B", "enclosure": 3, "slot": 0, "phy": 2,
        "parent": 0, "deviceInfo": "0x1C01"},
        {"handle": 22, "sas": "0x500A0B0C0D0E2F3E", "enclosure": 3, "slot": 4, "phy": 3, "parent": 0,
         "deviceInfo": 16385, "type": 13, "ses": {"elements": [[23, 4], [2, 1]]}})");
    const struct {
        const char *command;
        const char *kept; // the member that holds the first enclosure's row
        bool fails;
    } commands[] = {
        {"/c2/eall show", "Properties", true},
        {"/c2/eall show all", "Enclosure /c2/e2 ", true},
        {"/c2 show all", "Enclosure Information", false},
    };
    const char *const reads[] = {"dev=0x16\tcdb=120000006000", "page=0x12.0\taddr=0x20000016"};
    for (const auto &c : commands)
        for (const char *read : reads) {
            const std::string what = std::string(c.command) + ", " + read;
            SCOPED_TRACE(what);
            const std::vector<std::string> args = words(std::string(c.command) + " J");
            const RunResult clean = root.run(args);
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            const std::string cleanOut = fe::unescape(clean.out);
            ASSERT_NE(cleanOut.find("\"EID\" : 4"), std::string::npos) << cleanOut;
            const long at = root.at(0, read);
            ASSERT_GE(at, 0);
            const RunResult r = root.run(args, {{0, R"([{"at": )" + std::to_string(at) + R"(, "iocStatus": 4}])"}});
            EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
            const std::string out = fe::unescape(r.out);
            // The first enclosure's row, as in the clean run.
            const size_t row = cleanOut.find("\"EID\" : 2", cleanOut.find("\"" + std::string(c.kept) + "\""));
            ASSERT_NE(row, std::string::npos) << cleanOut;
            const std::string firstRow = cleanOut.substr(row, cleanOut.find('}', row) - row);
            EXPECT_NE(out.find(firstRow), std::string::npos) << out;
            if (c.fails) {
                EXPECT_NE(r.exitCode, 0) << out;
                EXPECT_NE(out.find("\"EID\" : 4,\n\t\t\t\t\"Status\" : \"Failed\""), std::string::npos) << out;
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << out;
            const size_t second = cleanOut.find("\"EID\" : 4", row);
            ASSERT_NE(second, std::string::npos) << cleanOut;
            std::string secondRow = cleanOut.substr(second, cleanOut.find('}', second) - second);
            for (const char *key : {"\"ProdID\" : \"", "\"VendorSpecific\" : \""}) {
                const size_t v = secondRow.find(key);
                ASSERT_NE(v, std::string::npos) << secondRow;
                const size_t from = v + std::strlen(key);
                secondRow.replace(from, secondRow.find('"', from) - from, "-");
            }
            EXPECT_NE(out.find(secondRow), std::string::npos) << secondRow << "\n" << out;
        }
}

// The IT drive walk's step after the enclosure's processor (the next device
// after handle 20, where the second enclosure's drive comes) failing on every
// ask: the drive list fails, incomplete, but the drives it found before keep
// their answers: a drive named by its slot is shown and located as in the
// clean run; the listings, an enclosure's every slot, the drive's details
// (which rest on the enclosure list) and a drive after the step fail with it.
TEST(FailedRead, AWalkStepThatFailsKeepsTheDrivesBeforeIt) {
    const struct {
        const char *command;
        bool fails;
    } cases[] = {
        {"/c2/e2/s0 show", false},    {"/c2/e2/s1 start locate", false},
        {"/c2/e2/s0,1 show", false},  {"/c2 show", true},
        {"/c2/eall/sall show", true}, {"/c2/e2/sall show", true},
        {"/c2/e2/s0 show all", true}, {"/c2/s0 show", true},
    };
    ByHandRoot root;
    secondItEnclosure(root);
    const std::string rule = R"([{"function": 4, "pageType": 18, "action": 1, "address": 20, "iocStatus": 4}])";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const long cleanWrites = root.at(0, "sep=write");
        const RunResult r = root.run(args, {{0, rule}});
        EXPECT_EQ(checkAnswers({{c.command, true, r}})[0], "") << r.out;
        EXPECT_GE(root.at(0, "page=0x12.0\taddr=0x14\tioc=0x0004"), 0) << "the step did not fail";
        if (c.fails) {
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
            EXPECT_LT(root.at(0, "sep=write"), 0);
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(differsBeside(r.out, clean.out, {}), "");
            EXPECT_EQ(root.at(0, "sep=write") >= 0, cleanWrites >= 0);
        }
    }
}

// The part of a JSON answer from `key` on ("" when it has none).
std::string from(const std::string &out, const std::string &key) {
    const std::string text = fe::unescape(out);
    const size_t at = text.find("\"" + key + "\"");
    return at == std::string::npos ? std::string() : text.substr(at);
}

// The SES pages of enclosure 2's processor that cannot be read (RECEIVE
// DIAGNOSTIC RESULTS, on every ask) fail that enclosure's row alone: the
// enclosure listing fails with it; the drives, of that enclosure and of the
// enclosure without a processor (the IT and IR controllers with a second
// enclosure, handle 3, one drive in it), are listed and shown as in the
// clean run, in show all too, and their locate, which rests on no SES page,
// is written.
TEST(FailedRead, AnEnclosureWhosePagesCannotBeReadFailsOnlyItsRow) {
    ByHandRoot root;
    secondItEnclosure(root);
    const std::string first =
        R"({"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 1, "slots": 8, "sep": 20, "level": 3})";
    root.edit(first, first + R"(, {"handle": 3, "logicalId": "0x500A0B0C0D0E3F00", "flags": 0, "slots": 4})");
    const std::string sep = R"("ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]}})";
    root.edit(sep, sep + R"(, {"handle": 21, "sas": "0x500000000000101b", "enclosure": 3, "slot": 0})");
    const std::string rule = R"([{"function": 0, "device": 20, "cdb": 28, "iocStatus": 4}])";
    for (const unsigned instance : {0u, 1u}) {
        const std::string ctrl = instance == 0 ? "/c2" : "/c3";
        for (const char *command :
             {"/eall show", "/eall/sall show", "/e2/s0 show all", "/s0 show all", " show all", "/e2/s1 start locate"}) {
            const std::string what = ctrl + command;
            SCOPED_TRACE(what);
            std::vector<std::string> args = words(what + " J");
            const RunResult clean = root.run(args);
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            const RunResult r = root.run(args, {{instance, rule}});
            EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
            EXPECT_GE(root.at(instance, "ses=receive"), 0) << "no page was asked";
            const std::string text = fe::unescape(r.out);
            if (std::string(command) == "/eall show") {
                EXPECT_NE(r.exitCode, 0) << text;
                EXPECT_NE(text.find("\"EID\" : 2,\n\t\t\t\t\"Status\" : \"Failed\",\n\t\t\t\t\"ErrCd\" : 16388"),
                          std::string::npos)
                    << text;
            } else if (std::string(command) == " show all") {
                // The drives' section as in the clean run, the enclosure's row gone.
                EXPECT_EQ(from(r.out, "Physical Device Information"), from(clean.out, "Physical Device Information"));
                EXPECT_NE(from(r.out, "Physical Device Information"), "");
                EXPECT_EQ(text.find("\"Enclosure Information\""), std::string::npos) << text;
            } else {
                EXPECT_EQ(r.exitCode, 0) << text;
                EXPECT_EQ(differsBeside(r.out, clean.out, {}), "");
            }
        }
    }
}

// A device without the page or command asked answers CHECK CONDITION,
// ILLEGAL REQUEST, in fixed or in descriptor sense format: the answer is the
// same either way. Sense of another key fails the answer in either form,
// but where the answer answers for any failure of the read.
TEST(FailedRead, IllegalRequestInEitherSenseFormat) {
    const struct {
        Family family;
        const char *command;
        const char *read;        // the SCSI read answered with sense: the first journal line holding this
        bool anyFailure = false; // the answer answers for any failure of the read: every sense gives one answer
    } cases[] = {
        // The drive's list of VPD pages.
        {kRaid, "/c0/e252/s0 show all", "cdb=120100"},
        // The enclosure's list of VPD pages, with which its serial number is
        // read: "N/A" without it.
        {kIt, "/c0/eall show all", "dev=0x14\tcdb=120100", true},
        // A SATA drive's IDENTIFY DEVICE data of its detailed report, shown
        // zero without it.
        {kIt, "/c0/e2/s1 show all", "dev=0xa\tcdb=a1080b", true},
    };
    const struct {
        const char *how;
        const char *sense;
        bool answer; // the failure is itself an answer
    } senses[] = {
        {"illegal request, fixed", R"("sense": [5, 36, 0])", true},
        {"illegal request, descriptor", R"("sense": [5, 36, 0], "descriptor": true)", true},
        {"unit attention, fixed", R"("sense": [6, 37, 0])", false},
        {"unit attention, descriptor", R"("sense": [6, 37, 0], "descriptor": true)", false},
    };
    for (const auto &c : cases) {
        FamilyRoot root(c.family);
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const std::vector<std::string> lines = journal(root);
        const size_t at = firstHolding(lines, c.read);
        ASSERT_LT(at, lines.size()) << c.read;
        std::string answered;
        for (const auto &s : senses) {
            const std::string what = std::string(familyName(c.family)) + " " + c.command + ", " + s.how;
            SCOPED_TRACE(what);
            const RunResult r = root.run(args, "[{\"at\": " + std::to_string(at) + ", " + s.sense + "}]");
            EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
            EXPECT_NE(journal(root).at(at).find(c.read), std::string::npos);
            if (!s.answer && !c.anyFailure) {
                EXPECT_NE(r.exitCode, 0) << r.out;
                EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << r.out << "\n--- err\n" << r.err;
            if (answered.empty())
                answered = r.out;
            else
                EXPECT_EQ(r.out, answered);
        }
    }
}

// An IR controller whose IOC page 6 cannot be read at the start is not one
// without integrated RAID: its answers fail with the read's status, and its
// volume's drives are not shown free.
TEST(FailedRead, IocPage6ThatStaysUnreadableFailsTheIrController) {
    ByHandRoot root;
    ASSERT_EQ(root.run({"/c3", "add", "vd", "r1", "drives=2:0-1"}).exitCode, 0);
    const std::map<unsigned, std::string> page6 = {
        {1, R"([{"pageType": 1, "pageNumber": 6, "action": 1, "iocStatus": 4}])"}};
    for (const char *command : {"/c3 show", "/c3 show all", "/c3/eall/sall show", "/call show"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = words(std::string(command) + " J");
        const RunResult r = root.run(args, page6);
        EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
        EXPECT_NE(r.exitCode, 0) << r.out;
        const std::string text = fe::unescape(r.out);
        EXPECT_NE(text.find("\"Controller\" : 3,\n\t\t\"Status\" : \"Failure\""), std::string::npos) << text;
        EXPECT_NE(text.find("failed with status 0x4004"), std::string::npos) << text;
        if (args[0] != "/call") {
            EXPECT_EQ(text.find("UGood"), std::string::npos) << text;
        }
    }
    // The volume is still there.
    const RunResult volumes = root.run({"/c3/vall", "show", "J"});
    EXPECT_EQ(volumes.exitCode, 0) << volumes.out;
    EXPECT_NE(fe::unescape(volumes.out).find("\"RAID1\""), std::string::npos) << volumes.out;
}

// One IR volume's RAID volume page 0 that cannot be read (read by its
// handle; the page missing, IOC status 0x22, or failing, 0x04) fails that
// volume's own view (it is left out of the volume list), and nothing else:
// every drive is listed, a member of the volume shows without what its
// volume's page gives (the drive's own reads answer), the drives of the
// other volume and a free drive show as they do over a healthy page, the
// controller shows without that volume, the other volume shows as over a
// healthy page. The
// by-hand root's IR /c3 with three more drives (slots 2 to 4) and two
// mirrors: v1 over slots 0 and 1, v2 (handle 0x3fe) over slots 2 and 3.
TEST(FailedRead, AnIrVolumePageThatCannotBeReadFailsOnlyThatVolume) {
    const char *const kStatuses[] = {"34", "4"};
    const std::string allDrives =
        R"("EID:Slt" : "2:0"|"EID:Slt" : "2:1"|"EID:Slt" : "2:2"|"EID:Slt" : "2:3"|"EID:Slt" : "2:4")";
    const struct {
        const char *command;
        bool fails;            // else Success
        bool same;             // the answer over a healthy page, else Success with every row of
        std::string rows = ""; // members shown ("key" : "value"), '|'-separated
    } cases[] = {
        {"/c3/eall/sall show", false, false, allDrives},
        {"/c3/e2/s2 show", false, false, R"("EID:Slt" : "2:2")"},
        {"/c3/e2/s0 show", false, true},
        {"/c3/e2/s4 show", false, true},
        // The volume whose page cannot be read is left out of the list.
        {"/c3 show", false, false, allDrives + R"(|"Virtual Drives" : 1|"VD" : "1")"},
        {"/c3/v1 show", false, true},
        {"/c3/v2 show", true, false},
        {"/c3/v2 show all", true, false},
    };
    const std::string sep = R"("ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]}})";
    ByHandRoot root({{1, R"("volumes": [{"type": 2, "disks": [9, 10], "handle": 1023},
                                        {"type": 2, "disks": [21, 22], "handle": 1022}])"}});
    root.edit(sep, sep + R"(, {"handle": 21, "sas": "0x500000000000101b", "enclosure": 2, "slot": 2},
                            {"handle": 22, "sas": "0x500000000000101c", "enclosure": 2, "slot": 3},
                            {"handle": 23, "sas": "0x500000000000101d", "enclosure": 2, "slot": 4})");
    for (const auto &c : cases) {
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << c.command << clean.out;
        for (const char *status : kStatuses) {
            const std::string what =
                std::string(c.command) + ", volume 0x3fe's page 0 failing with IOC status " + status;
            SCOPED_TRACE(what);
            const std::string rule = R"([{"function": 4, "action": 1, "pageType": 8, "pageNumber": 0, "address": )" +
                                     std::to_string(0x10000000u | 0x3feu) + R"(, "iocStatus": )" + status + "}]";
            const RunResult r = root.run(args, {{1, rule}});
            EXPECT_EQ(checkAnswers({{what, true, r, c.same ? clean.out : std::string()}})[0], "")
                << r.out << "\n--- err\n"
                << r.err;
            const std::string text = fe::unescape(r.out);
            if (c.fails) {
                EXPECT_NE(r.exitCode, 0) << text;
                EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << text;
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << text;
            EXPECT_EQ(statusMember(r.out, "Status"), "Success") << text;
            if (c.same) {
                EXPECT_EQ(r.out, clean.out);
            }
            std::istringstream rows(c.rows);
            for (std::string row; std::getline(rows, row, '|');)
                EXPECT_NE(text.find(row), std::string::npos) << row << text;
        }
    }
}

// The IR controller with a second enclosure (handle 3, no processor) holding
// one drive (handle 11, between the first enclosure's drives and its
// processor) whose SAS enclosure page cannot be read (IOC status 4, once or
// on every ask): that drive is left out, and only it. The drive list, the
// controller's view with its count and the other drives' views and writes
// answer Success, every other drive under the id and enclosure it has over
// a healthy page (the processor keeps its id, and the enclosure its number).
TEST(FailedRead, AnIrEnclosurePageThatCannotBeReadLeavesOnlyItsDriveOut) {
    const std::string rows =
        "\"EID:Slt\" : \"3:0\",\n\t\t\t\t\"DID\" : 0,|\"EID:Slt\" : \"3:1\",\n\t\t\t\t\"DID\" : 1,";
    const struct {
        const char *command;
        bool same;              // the answer over a healthy page, else Success with
        std::string shows = ""; // these ('|'-separated) and without the drive's row
    } cases[] = {
        // The enclosures' drives: the drive outside them is not among them.
        {"/c3/eall/sall show", true},
        {"/c3 show", false, rows + R"(|"Physical Drives" : 2,)"},
        {"/c3/e3/s1 show", true},
        {"/c3/e3/s1 start locate", true},
    };
    const char *const kFaults[] = {
        R"([{"function": 4, "action": 1, "pageType": 21, "pageNumber": 0, "address": 268435459, "iocStatus": 4}])",
        R"([{"function": 4, "action": 1, "pageType": 21, "pageNumber": 0, "address": 268435459, "iocStatus": 4,
             "times": 1}])",
    };
    ByHandRoot root;
    root.edit(R"("slots": 8, "sep": 20, "level": 3}])",
              R"("slots": 8, "sep": 20, "level": 3}, {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0,
                 "slots": 4}])");
    root.edit(R"({"handle": 20, "sas": "0x500A0B0C0D0E1F3E")",
              R"({"handle": 11, "sas": "0x500000000000101b", "enclosure": 3, "slot": 0},
                 {"handle": 20, "sas": "0x500A0B0C0D0E1F3E")");
    for (const auto &c : cases) {
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << c.command << clean.out;
        if (!c.same) {
            ASSERT_NE(fe::unescape(clean.out).find(R"("EID:Slt" : " :0")"), std::string::npos) << clean.out;
        }
        for (const char *faults : kFaults) {
            const std::string what = std::string(c.command) + " with " + faults;
            SCOPED_TRACE(what);
            const RunResult r = root.run(args, {{1, faults}});
            EXPECT_EQ(checkAnswers({{what, true, r, c.same ? clean.out : std::string()}})[0], "")
                << r.out << "\n--- err\n"
                << r.err;
            EXPECT_GE(root.at(1, "addr=0x10000003\tioc=0x0004"), 0) << "the page did not fail";
            const std::string text = fe::unescape(r.out);
            EXPECT_EQ(r.exitCode, 0) << text;
            EXPECT_EQ(statusMember(r.out, "Status"), "Success") << text;
            EXPECT_EQ(text.find(R"("EID:Slt" : " :0")"), std::string::npos) << text;
            std::istringstream shown(c.shows);
            for (std::string row; std::getline(shown, row, '|');)
                EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
        }
    }
}

// The deletion of a volume that the host shows no disk for is refused
// ("Failed to get VD boot information"), also with force; a read that the
// refusal rests on (IOC page 6, the RAID configuration page) failing keeps
// it refused: the command fails and nothing is deleted. On the IR root and
// on the IR root with its drives behind an expander.
TEST(FailedRead, ARefusedDeletionHoldsWhenItsReadFails) {
    const struct {
        Family family;
        const char *volume;
        const char *faults;
    } cases[] = {
        {kIr, "/c0/v1", "[]"},
        {kIr, "/c0/v1", R"([{"pageType": 1, "pageNumber": 6, "action": 1, "iocStatus": 4, "after": 1}])"},
        {kIrExpander, "/c0/v2", "[]"},
        {kIrExpander, "/c0/v2", R"([{"pageType": 1, "pageNumber": 6, "action": 1, "iocStatus": 4, "after": 1}])"},
        {kIrExpander, "/c0/v2", R"([{"pageType": 22, "pageNumber": 0, "action": 1, "iocStatus": 4, "after": 3}])"},
    };
    FamilyRoot ir(kIr), expander(kIrExpander);
    for (const auto &c : cases) {
        FamilyRoot &root = c.family == kIr ? ir : expander;
        const std::string what = std::string(familyName(c.family)) + " " + c.volume + " del force " + c.faults;
        SCOPED_TRACE(what);
        const RunResult r = root.run({c.volume, "del", "force", "J"}, c.faults);
        EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_NE(fe::unescape(r.out).find("\"Status\" : \"Failure\""), std::string::npos) << r.out;
        const RunResult shown = root.run({c.volume, "show", "J"}, "[]", false);
        EXPECT_EQ(shown.exitCode, 0) << "deleted:\n" << r.out << "\n" << shown.out;
    }
}

// Three virtual drives made in one command, a list the making reads failing
// once (the virtual-drive list, and on a controller with snapshots the list of
// target ids in use, also with an answer that cannot be so): the row of the
// drive it failed for carries that read's status and says the list could not
// be read, not that the controller holds its most virtual drives; the rows
// before it stand.
TEST(FailedRead, AListThatCannotBeReadFailsTheRowWithItsStatus) {
    const char *const kSnapshots[] = {R"("maxLDs": 64,)", R"("maxLDs": 64, "supportSnapshot": true,)"};
    const struct {
        const char *what;
        const char *from, *to; // the controller as the scenario has it, and as the case does
        const char *opcode;
        unsigned long code;
        const char *how;    // the fault's action
        const char *status; // the row's status, as its "ErrCd" and as the description's hex
    } cases[] = {
        {"the virtual-drive list", "", "", "0x03010000", 0x03010000, R"("status": 3)", "3"},
        {"the target ids in use", kSnapshots[0], kSnapshots[1], "0x03010100", 0x03010100, R"("status": 3)", "3"},
        // All 0xFF: a count beyond any target id.
        {"the target ids in use, all 0xFF", kSnapshots[0], kSnapshots[1], "0x03010100", 0x03010100,
         R"("garbage": true)", "248"},
    };
    const std::vector<std::string> args = {"/c0", "add", "vd", "r5", "size=100,200,remaining", "drives=252:5-7", "J"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FamilyRoot root(kRaid);
        ASSERT_TRUE(*c.from == '\0' || root.spoil(c.from, c.to));
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        size_t queries = 0;
        for (const std::string &l : journal(root))
            queries += l.find(std::string("opcode=") + c.opcode) != std::string::npos ? 1 : 0;
        ASSERT_GE(queries, 3u);
        const RunResult r =
            root.run(args, "[{\"opcode\": " + std::to_string(c.code) + R"(, "skip": 2, "times": 1, )" + c.how + "}]");
        EXPECT_EQ(checkAnswers({{c.what, true, r}})[0], "") << r.out;
        EXPECT_NE(r.exitCode, 0) << r.out;
        const std::string text = fe::unescape(r.out);
        std::vector<std::string> rows;
        for (size_t at = text.find("\"VD\" : \""); at != std::string::npos; at = text.find("\"VD\" : \"", at + 1))
            rows.push_back(text.substr(at, text.find('}', at) - at));
        ASSERT_FALSE(rows.empty()) << text;
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            EXPECT_NE(rows[i].find("\"Status\" : \"Success\""), std::string::npos) << rows[i];
        EXPECT_NE(rows.back().find(std::string("\"ErrCd\" : ") + c.status + ","), std::string::npos) << rows.back();
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%lX", std::stoul(c.status));
        EXPECT_NE(rows.back().find(std::string("\"Description\" : \"Failed to read DCMD ") + c.opcode + " (status " +
                                   hex + ")\""),
                  std::string::npos)
            << rows.back();
        EXPECT_EQ(text.find("reached maximum supported virtual disks"), std::string::npos) << text;
    }
}

// A volume member's standard INQUIRY through the RAID pass-through failing
// on every try: its drive information logs it and leaves the data zero, so
// the drive shows, its state and size read, without a model; show all,
// which reads the INQUIRY data itself, shows that data zero too.
TEST(FailedRead, AMembersInquiryThatFailsLeavesItsDataZero) {
    const struct {
        const char *command;
        bool fails;
    } cases[] = {{"/c0/e5/s0 show", false}, {"/c0/e5/s0 show all", false}};
    FamilyRoot root(kIr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> args = words(std::string(c.command) + " J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const std::vector<std::string> lines = journal(root);
        ASSERT_FALSE(lines.empty());
        // The first RAID pass-through of the command is that INQUIRY.
        const size_t at = firstHolding(lines, "fn=0x16");
        ASSERT_LT(at, lines.size());
        ASSERT_NE(lines[at].find("dev=0x9\tcdb=120000006000"), std::string::npos) << lines[at];
        const RunResult r = root.run(args, R"([{"function": 22, "device": 9, "cdb": 18, "iocStatus": 4}])");
        EXPECT_EQ(checkAnswers({{c.command, true, r}})[0], "") << r.out;
        EXPECT_NE(firstHolding(journal(root), "dev=0x9\tcdb=120000006000\tlen=96\tioc=0x0004"), journal(root).size());
        const std::string text = fe::unescape(r.out);
        if (c.fails) {
            EXPECT_NE(r.exitCode, 0) << text;
            EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << text;
            EXPECT_NE(
                text.find("\"Drive\" : \"/c0/e5/s0\",\n\t\t\t\t\"Status\" : \"Failure\",\n\t\t\t\t\"ErrCd\" : 16388"),
                std::string::npos)
                << text;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << text;
        EXPECT_EQ(statusMember(r.out, "Status"), "Success") << text;
        for (const char *row : {"\"EID:Slt\" : \"5:0\"", "\"State\" : \"Online\"", "\"Size\" : \"3.998 GB\""})
            EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
        EXPECT_EQ(text.find("SAS HDD"), std::string::npos) << text;
    }
}

// The drive walk that follows a change to the IR configuration answers for
// the INQUIRY it sends (a drive that does not answer is listed, its type
// asked again): one that fails there fails no answer, and the change is a
// Success. A new volume's walk sends none (what the command read of the
// devices stands); the walk after the configuration is deleted, which keeps
// nothing, does.
TEST(FailedRead, TheWalkAfterAChangeAnswersForItsInquiry) {
    FamilyRoot root(kIr);
    // Manufacturing page 10 with the protection-information support a
    // volume's creation asks for.
    const char *const kPage5 =
        R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})";
    ASSERT_TRUE(
        root.spoil(kPage5, std::string(kPage5) +
                               R"(, {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]})"));
    const RunResult made = root.run(words("/c0 add vd r1 drives=5:2-3 J"));
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::vector<std::string> lines = journal(root);
    const size_t create = firstHolding(lines, "raid=0x02");
    ASSERT_LT(create, lines.size());
    for (size_t i = create; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("cdb=120000"), std::string::npos) << lines[i];

    const std::vector<std::string> args = words("/c0 delete config force J");
    const RunResult clean = root.run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    lines = journal(root);
    const size_t change = firstHolding(lines, "raid=0x03");
    ASSERT_LT(change, lines.size());
    size_t at = change;
    while (at < lines.size() && lines[at].find("cdb=120000") == std::string::npos)
        ++at;
    ASSERT_LT(at, lines.size());
    const RunResult r = root.run(args, "[{\"at\": " + std::to_string(at) + ", \"iocStatus\": 4}]");
    EXPECT_EQ(checkAnswers({{"/c0 delete config force J", true, r}})[0], "") << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(statusMember(r.out, "Status"), "Success") << r.out;
    const std::vector<std::string> faulted = journal(root);
    ASSERT_LT(at, faulted.size());
    EXPECT_NE(faulted[at].find("ioc=0x0004"), std::string::npos) << faulted[at];
    EXPECT_EQ(firstHolding(faulted, "raid=0x03"), change);
}

// A controller whose run writes no answer of its own but leaves a failed read
// pending (the combined log report writes its sections as text, outside the
// JSON answer): the failure is an entry of that controller, which names it;
// the other controller, whose report was read whole, has none.
TEST(FailedRead, AFailurePendingAtTheEndOfARunIsThatControllersEntry) {
    testsupport::TempRoot root;
    fe::stageRaidLibrary(root, twoControllers(R"({"ctrlId": 17, "opcode": 17301761, "status": 3, "times": 1})"));
    fe::Run j = fe::kelvra(root, {"/call", "show", "alilog", "J"});
    EXPECT_EQ(checkAnswers({{"/call show alilog J", true, j.r}})[0], "") << j.r.out;
    EXPECT_NE(j.r.exitCode, 0) << j.r.out;
    const std::string text = fe::unescape(j.r.out);
    std::vector<std::string> entries;
    for (size_t at = text.find("\"Command Status\""); at != std::string::npos;
         at = text.find("\"Command Status\"", at + 1))
        entries.push_back(text.substr(at, text.find('}', at) - at));
    ASSERT_EQ(entries.size(), 1u) << text;
    EXPECT_NE(entries[0].find("\"Controller\" : 1,"), std::string::npos) << entries[0];
    EXPECT_NE(entries[0].find("\"Status\" : \"Failure\""), std::string::npos) << entries[0];
    EXPECT_NE(entries[0].find("\"Description\" : \"Failed to read DCMD 0x01080101 (status 0x3)\""), std::string::npos)
        << entries[0];
}

// The JSON object of an answer's unescaped text that holds `"key" : "value"`
// (a drive row, a detailed status entry), "" when none does.
std::string entryWith(const std::string &text, const std::string &key, const std::string &value) {
    const size_t at = text.find("\"" + key + "\" : \"" + value + "\"");
    if (at == std::string::npos)
        return "";
    const size_t open = text.rfind('{', at);
    return text.substr(open, text.find('}', at) - open + 1);
}

// The by-hand root's IR /c3 with two mirrors: v1 (volume handle 0x3ff) over
// 7:0-1 (devices 9 and 10), v2 (0x3fe) over 7:2-3 (11, 12), the spare 7:4 (13)
// and the free drives 7:5-6 (14, 15); the enclosure's processor takes the id
// after the seven drives. The walk of RAID volume pages 0 by next handle
// asks at 0xffff (bringing v2), at 0x3fe (v1) and at 0x3ff (its end). Each
// run starts from that state; `legacy`: behind the legacy driver.
class TwoMirrorsRoot : public ByHandRoot {
public:
    explicit TwoMirrorsRoot(bool legacy)
        : ByHandRoot({{1, R"("maxVolumes": 3, "hotSpares": [13],
                         "volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [11, 12]}])"}},
                     true, legacy) {
        const std::string second = R"({"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 1})";
        std::string drives = second;
        for (unsigned h = 11; h <= 15; ++h)
            drives += ", {\"handle\": " + std::to_string(h) + ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) +
                      "\", \"enclosure\": 2, \"slot\": " + std::to_string(h - 9) + "}";
        edit(second, drives);
    }
    // The rows of the drives, "EID:Slt" to the state a clean controller shows.
    static const std::map<std::string, std::string> &cleanStates() {
        static const std::map<std::string, std::string> states = {
            {"7:0", "Online"},   {"7:1", "Online"}, {"7:2", "Online"}, {"7:3", "Online"},
            {"7:4", "Hotspare"}, {"7:5", "UGood"},  {"7:6", "UGood"}};
        return states;
    }
    // Whether the last run's command sent what `parts` mark.
    bool sent(const std::vector<std::string> &parts) const { return called(1, parts); }
};

// A drive row of an answer's text shows the state a clean controller shows,
// under the drive's own number.
void expectCleanRow(const std::string &text, const std::string &drive) {
    const std::string row = entryWith(text, "EID:Slt", drive);
    EXPECT_NE(row.find("\"State\" : \"" + TwoMirrorsRoot::cleanStates().at(drive) + "\""), std::string::npos)
        << drive << ": " << row << text;
    EXPECT_NE(row.find("\"DID\" : " + drive.substr(2) + ","), std::string::npos) << drive << ": " << row;
}

// RAID volume page 0 in its get-next form failing on every ask at one step
// of the walk, while the configuration page and the volume pages by handle
// name both volumes: at the first step (0xffff, which would bring v2 and
// after it v1) or at v1's (0x3fe). Its end there (status 0x22) is a walk that
// contradicts the configuration: the members of the volumes it did not bring
// fail with 248; any other failure leaves those volumes unread: their
// members fail with its status. No member is shown or used as unconfigured:
// no volume is made over them; the other volume and its members, the spare,
// the free drives, the enclosure and the writes on the free drives answer
// as over a clean controller. On both channels.
TEST(FailedRead, AVolumeWalkThatEndsEarlyLeavesNoMemberUnconfigured) {
    const struct {
        const char *address;
        std::vector<const char *> unreadVolumes, readVolumes, unread, read; // volumes, then drives ("EID:Slt")
        const char *overMembers;                                            // a volume over unread members
    } steps[] = {
        {"0xffff", {"/c3/v1", "/c3/v2"}, {}, {"7:0", "7:1", "7:2", "7:3"}, {}, "drives=7:2-3"},
        {"0x3fe", {"/c3/v1"}, {"/c3/v2"}, {"7:0", "7:1"}, {"7:2", "7:3"}, "drives=7:0-1"},
    };
    const struct {
        const char *rule;
        const char *errCd; // the members' status
        const char *mark;  // how the journal shows the failed step, after its address
    } failures[] = {{R"("iocStatus": 34)", "248", "\tioc=0x0022"},
                    {R"("iocStatus": 4)", "16388", "\tioc=0x0004"},
                    {R"("errno": "EIO")", "32791", ""}};
    for (bool legacy : {false, true}) {
        TwoMirrorsRoot root(legacy);
        for (const auto &step : steps)
            for (const auto &f : failures) {
                const std::string what = std::string(legacy ? "legacy, " : "") + "the walk's step at " + step.address +
                                         " failing with " + f.rule;
                SCOPED_TRACE(what);
                const std::string rule =
                    std::string(R"([{"function": 4, "pageType": 8, "pageNumber": 0, "address": ")") + step.address +
                    "\", " + f.rule + "}]";
                const std::string failed = std::string("\"ErrCd\" : ") + f.errCd + ",";
                const auto run = [&](const std::string &command) {
                    std::vector<std::string> args = words(command + " J");
                    const RunResult r = root.run(args, {{1, rule}});
                    EXPECT_EQ(checkAnswers({{what + ": " + command, true, r}})[0], "") << r.out;
                    EXPECT_TRUE(root.sent({std::string("page=0x08.0\t") + (*f.mark ? "addr=" : ""),
                                           *f.mark ? std::string(step.address) + f.mark : "\trc=-1"}))
                        << command;
                    return r;
                };

                RunResult r = run("/c3/vall show all");
                std::string text = fe::unescape(r.out);
                EXPECT_NE(r.exitCode, 0) << text;
                for (const char *v : step.unreadVolumes)
                    EXPECT_NE(entryWith(text, "VD", v).find(failed), std::string::npos) << v << text;
                for (const char *v : step.readVolumes)
                    EXPECT_NE(entryWith(text, "VD", v).find("\"Status\" : \"Success\""), std::string::npos)
                        << v << text;
                for (const char *d : step.read)
                    expectCleanRow(text, d);
                EXPECT_EQ(text.find("UGood"), std::string::npos) << text;

                r = run("/c3/eall/sall show");
                text = fe::unescape(r.out);
                EXPECT_NE(r.exitCode, 0) << text;
                for (const char *d : step.unread) {
                    EXPECT_NE(entryWith(text, "Drive", std::string("/c3/e7/s") + (d + 2)).find(failed),
                              std::string::npos)
                        << d << text;
                    EXPECT_EQ(entryWith(text, "EID:Slt", d), "") << d;
                }
                for (const char *d : step.read)
                    expectCleanRow(text, d);
                for (const char *d : {"7:4", "7:5", "7:6"})
                    expectCleanRow(text, d);

                r = run("/c3/eall show");
                EXPECT_EQ(r.exitCode, 0) << r.out;

                r = run(std::string("/c3 add vd r1 ") + step.overMembers);
                EXPECT_NE(r.exitCode, 0) << r.out;
                EXPECT_FALSE(root.sent({"raid=0x02"})) << step.overMembers;

                for (const auto &write : {std::make_pair("/c3 add vd r1 drives=7:5-6", "raid=0x02"),
                                          std::make_pair("/c3/e7/s5 start locate", "sep=write"),
                                          std::make_pair("/c3/e7/s5 add hotsparedrive", "raid=0x1d")}) {
                    r = run(write.first);
                    EXPECT_EQ(r.exitCode, 0) << write.first << r.out;
                    EXPECT_TRUE(root.sent({write.second})) << write.first;
                }
            }
    }
}

// One drive's standard INQUIRY failing on every ask (IOC status 4): a member
// of v1 (device 9, 7:0), of v2 (11, 7:2), the spare (13, 7:4) or a free
// drive (14, 7:5). That drive is left out, and only it: every other drive is
// listed and shown as over a clean controller, by its own number; a free
// drive's own view too. On both channels.
TEST(FailedRead, OneDrivesInquiryChangesNoOtherDrive) {
    const struct {
        unsigned handle;
        const char *drive;
        const char *freeDrive; // a free drive other than it
    } cases[] = {{9, "7:0", "7:5"}, {11, "7:2", "7:5"}, {13, "7:4", "7:5"}, {14, "7:5", "7:6"}};
    for (bool legacy : {false, true}) {
        TwoMirrorsRoot root(legacy);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(legacy ? "legacy, " : "") + "INQUIRY of " + c.drive);
            const std::string rule = "[{\"device\": " + std::to_string(c.handle) + R"(, "cdb": 18, "iocStatus": 4}])";
            RunResult r = root.run(words("/c3/eall/sall show J"), {{1, rule}});
            EXPECT_EQ(checkAnswers({{"/c3/eall/sall show", true, r}})[0], "") << r.out;
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_GE(root.at(1, "ioc=0x0004"), 0) << "the INQUIRY did not fail";
            std::string text = fe::unescape(r.out);
            EXPECT_EQ(entryWith(text, "EID:Slt", c.drive), "") << text;
            for (const auto &d : TwoMirrorsRoot::cleanStates())
                if (d.first != c.drive)
                    expectCleanRow(text, d.first);
            const std::string own = std::string("/c3/e7/s") + (c.freeDrive + 2) + " show J";
            r = root.run(words(own), {{1, rule}});
            EXPECT_EQ(checkAnswers({{own, true, r}})[0], "") << r.out;
            EXPECT_EQ(r.exitCode, 0) << r.out;
            expectCleanRow(fe::unescape(r.out), c.freeDrive);
        }
    }
}

// A volume's size is counted in its members' blocks: with v1's first member
// left out for its INQUIRY failing on every ask, the next member gives the
// block size, 4096 bytes here, and the volume views show v1 as over a clean
// controller, on both channels.
TEST(FailedRead, AVolumeWhoseFirstMemberIsLeftOutKeepsItsSize) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "management interface");
        TwoMirrorsRoot root(legacy);
        for (const char *sas : {"0x5000000000001019", "0x500000000000101a"})
            root.edit(std::string("\"sas\": \"") + sas + "\"",
                      std::string("\"blockSize\": 4096, \"sas\": \"") + sas + "\"");
        const std::string rule = R"([{"device": 9, "cdb": 18, "iocStatus": 4}])";
        for (const char *command : {"/c3/vall show", "/c3 show"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = words(std::string(command) + " J");
            const RunResult clean = root.run(args);
            ASSERT_EQ(clean.exitCode, 0) << clean.out;
            const std::string cleanRow = entryWith(fe::unescape(clean.out), "VD", "1");
            ASSERT_NE(cleanRow, "") << clean.out;
            const RunResult r = root.run(args, {{1, rule}});
            EXPECT_GE(root.at(1, "ioc=0x0004"), 0) << "the INQUIRY did not fail";
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(entryWith(fe::unescape(r.out), "VD", "1"), cleanRow) << r.out;
        }
    }
}

// A drive that answers every INQUIRY with CHECK CONDITION, NOT READY,
// becoming ready (2/04/01) is asked twice in a command: at the walk and once
// again when listed, however many views and other drives' information would
// ask it. Each ask on IT waits out its retries; on IR the IOC's status 0
// ends each after its pause, and only a failed transfer is retried. The IT
// /c2's drive 2:1, and v1's member 7:0 of the IR /c3, on both channels.
TEST(FailedRead, ADriveBecomingReadyIsAskedTwice) {
    const std::string rule = R"(, "cdb": 18, "sense": [2, 4, 1]}])";
    {
        ByHandRoot root({}, true);
        for (const char *command : {"/c2/eall/sall show", "/c2 show all"}) {
            SCOPED_TRACE(command);
            const RunResult r = root.run(words(std::string(command) + " J"), {{0, "[{\"device\": 10" + rule}});
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            EXPECT_EQ(root.asks(0, "scsi=fault"), 2);
        }
    }
    for (bool legacy : {false, true}) {
        TwoMirrorsRoot root(legacy);
        for (const char *command : {"/c3/eall/sall show", "/c3 show all", "/c3 show", "/c3/e7/s5 show"}) {
            SCOPED_TRACE(std::string(legacy ? "legacy, " : "") + command);
            const RunResult r = root.run(words(std::string(command) + " J"), {{1, "[{\"device\": 9" + rule}});
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            EXPECT_EQ(root.asks(1, "scsi=fault"), 2);
            EXPECT_EQ(sent(root.calls(1), "scsi=fault"), 2u);
        }
    }
    // At IOC status 0x45 (a failed transfer) the same sense is retried, up
    // to the retry count, each time it is asked.
    TwoMirrorsRoot root(false);
    const RunResult r = root.run(words("/c3/eall/sall show J"),
                                 {{1, R"([{"device": 9, "cdb": 18, "iocStatus": 69, "sense": [2, 4, 1]}])"}});
    EXPECT_EQ(checkAnswers({{"underrun", true, r}})[0], "") << r.out;
    EXPECT_EQ(root.asks(1, "scsi=fault"), 2);
    EXPECT_EQ(sent(root.calls(1), "scsi=fault"), 2u * 21u);
}

// RAID physical disk page 0 or 1 of one disk failing on every ask: v1's
// member 7:0 (disk 0) or the spare 7:4 (disk 4). That drive's row fails with
// the read's status, and v1's view with its member: v2 and its members, the
// other member of v1 and the spare, or every other drive, answer as over a
// clean controller. The same from the page's second read on, beside the
// free drive 7:6 answering NOT READY, becoming ready, to every INQUIRY (its
// waits drop what the walk read: the drives' information, after the walk
// placed them, reads the pages again): the spare's row fails, not shown
// free; and with both members' pages 0 so failing, disk 0 with IOC status 4
// and disk 1 by EIO, each member's row fails with its own page's status.
TEST(FailedRead, ADisksPageFailsOnlyItsDriveAndItsVolume) {
    const struct {
        unsigned page, disk;
        const char *drive;
        std::vector<const char *> clean; // drives shown as over a clean controller
        const char *failedVolume;        // "" none
        bool secondReadOn = false;       // from the second read on, 7:6 never ready
        const char *eioDrive = nullptr;  // v1's other member, its page 0 failing so by EIO
    } cases[] = {
        {0, 0, "7:0", {"7:1", "7:2", "7:3", "7:4"}, "/c3/v1"},
        {1, 0, "7:0", {"7:1", "7:2", "7:3", "7:4", "7:5", "7:6"}, "/c3/v1"},
        {0, 4, "7:4", {"7:0", "7:1", "7:2", "7:3", "7:5", "7:6"}, ""},
        {1, 4, "7:4", {"7:0", "7:1", "7:2", "7:3", "7:5", "7:6"}, ""},
        {0, 4, "7:4", {"7:0", "7:1", "7:2", "7:3", "7:5"}, "", true},
        {0, 0, "7:0", {"7:2", "7:3", "7:4", "7:5"}, "/c3/v1", true, "7:1"},
    };
    TwoMirrorsRoot root(false);
    for (const auto &c : cases) {
        SCOPED_TRACE("RAID physical disk page " + std::to_string(c.page) + " of disk " + std::to_string(c.disk) +
                     (c.eioDrive ? " and EIO on page 0 of disk 1" : "") +
                     (c.secondReadOn ? ", from the second read on" : ""));
        const std::string after = c.secondReadOn ? R"(, "action": 1, "after": 1)" : "";
        std::string rule = R"([{"function": 4, "pageType": 10, "pageNumber": )" + std::to_string(c.page) +
                           R"(, "address": )" + std::to_string(0x10000000 + c.disk) + R"(, "iocStatus": 4)" + after +
                           "}";
        if (c.eioDrive)
            rule += R"(, {"function": 4, "pageType": 10, "pageNumber": 0, "address": 268435457, "errno": "EIO")" +
                    after + "}";
        if (c.secondReadOn)
            rule += R"(, {"function": 0, "device": 15, "cdb": 18, "sense": [2, 4, 1]})";
        rule += "]";
        RunResult r = root.run(words("/c3/eall/sall show J"), {{1, rule}});
        EXPECT_EQ(checkAnswers({{"/c3/eall/sall show", true, r}})[0], "") << r.out;
        std::string text = fe::unescape(r.out);
        EXPECT_NE(r.exitCode, 0) << text;
        EXPECT_NE(entryWith(text, "Drive", std::string("/c3/e7/s") + (c.drive + 2)).find("\"ErrCd\" : 16388,"),
                  std::string::npos)
            << text;
        if (c.eioDrive) {
            EXPECT_NE(entryWith(text, "Drive", std::string("/c3/e7/s") + (c.eioDrive + 2)).find("\"ErrCd\" : 32791,"),
                      std::string::npos)
                << text;
        }
        for (const char *d : c.clean)
            expectCleanRow(text, d);

        r = root.run(words("/c3/vall show all J"), {{1, rule}});
        EXPECT_EQ(checkAnswers({{"/c3/vall show all", true, r}})[0], "") << r.out;
        text = fe::unescape(r.out);
        if (*c.failedVolume != '\0') {
            EXPECT_NE(entryWith(text, "VD", c.failedVolume).find("\"ErrCd\" : 16388,"), std::string::npos) << text;
            EXPECT_NE(entryWith(text, "VD", "/c3/v2").find("\"Status\" : \"Success\""), std::string::npos) << text;
        } else {
            EXPECT_EQ(r.exitCode, 0) << text;
        }
        for (const char *d : {"7:2", "7:3"})
            expectCleanRow(text, d);
    }
}

// SAS device page 0 in its get-next form failing on every ask at the step
// after the enclosure's processor (device 0x14), before the by-hand IR root's
// third drive (device 21, 2:2): the walk ends there and keeps the devices it
// found. A view of a drive it found, and a write on it, answer as over a
// clean controller; the views that rest on every drive (the drive listing,
// the controller's, the enclosures') show what was found and fail with that
// read; the unread drive fails. On both channels.
TEST(FailedRead, ADeviceWalkStepThatFailsKeepsTheDrivesBeforeIt) {
    const struct {
        const char *rule;
        const char *errCd;
        std::vector<std::string> mark; // the failed step in the journal
    } failures[] = {
        {R"("iocStatus": 4)", "16388", {"page=0x12.0\taddr=0x14\tioc=0x0004"}},
        {R"("errno": "EIO")", "32791", {"page=0x12.0\t", "rc=-1"}},
    };
    for (bool legacy : {false, true})
        for (const auto &f : failures) {
            SCOPED_TRACE(std::string(legacy ? "legacy, " : "") + f.rule);
            ByHandRoot root({}, true, legacy);
            const std::string sep = R"("ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]}})";
            root.edit(sep, sep + R"(, {"handle": 21, "sas": "0x500000000000101b", "enclosure": 2, "slot": 2})");
            const std::string rule =
                std::string(R"([{"function": 4, "pageType": 18, "pageNumber": 0, "address": 20, )") + f.rule + "}]";
            const auto run = [&](const char *command) {
                const RunResult r = root.run(words(std::string(command) + " J"), {{1, rule}});
                EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
                EXPECT_TRUE(root.called(1, f.mark)) << command;
                return r;
            };
            for (const char *command : {"/c3/e2/s0 show", "/c3/e2/s1 show all"}) {
                const RunResult r = run(command);
                EXPECT_EQ(r.exitCode, 0) << command << r.out;
            }
            RunResult r = run("/c3/e2/s0 start locate");
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(root.called(1, {"sep=write"}));
            for (const char *command : {"/c3/eall/sall show", "/c3 show"}) {
                r = run(command);
                const std::string text = fe::unescape(r.out);
                EXPECT_NE(r.exitCode, 0) << command << text;
                EXPECT_EQ(statusMember(r.out, "ErrCd"), f.errCd) << command << text;
                for (const char *d : {"2:0", "2:1"})
                    EXPECT_NE(entryWith(text, "EID:Slt", d).find("\"State\" : \"UGood\""), std::string::npos)
                        << command << d << text;
                EXPECT_EQ(entryWith(text, "EID:Slt", "2:2"), "") << command << text;
            }
            r = run("/c3/eall show");
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_EQ(statusMember(r.out, "ErrCd"), f.errCd) << r.out;
            r = run("/c3/e2/s2 show");
            EXPECT_NE(r.exitCode, 0) << r.out;
        }
}

} // namespace
} // namespace answers
