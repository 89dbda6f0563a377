// A write that rests on a read goes out only when the read succeeded and its
// answer can be so: a slot status read before a locate, BIOS page 2 and IOC
// page 8 before a boot drive is set (both read before the first write), the
// page copy a library reads before it writes part of a page, the
// compatibility checks of a volume's drives, the hot-spare removal that ends
// the deletion of the last volume. When it fails the command fails with the read's status (248 for
// an answer that cannot be so) and the write never reaches the stand-in. On
// a RAID controller every write form (virtual drives made, deleted and set,
// drive states, spares, the foreign configuration, erase, downloads,
// controller properties and BIOS settings, preserved cache, the battery's
// learn cycle) meets each read before its first write failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "E2EHelpers.h"
#include "EsxiSimScenario.h"

namespace answers {
namespace {

using testsupport::RunResult;

std::vector<std::string> journalLines(const FamilyRoot &root) { return testsupport::simJournal(root.root()); }

size_t holding(const std::vector<std::string> &lines, const std::string &what) {
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.find(what) != std::string::npos ? 1 : 0;
    return n;
}

// The IT root with IOC page 8 (device-persistence mapping), so that a boot
// drive can be set; the IR root that makes volumes, with BIOS page 2 longer
// than the 112 bytes the command writes (the library writes the rest from
// the page's NVRAM copy) and IOC page 8.
const std::pair<const char *, const char *> kItIocPage8 = {
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]})",
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]},
       {"type": 1, "number": 8, "length": 24})"};
const std::pair<const char *, const char *> kIrMakesVolumes = {
    R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})",
    R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]},
       {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]},
       {"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]},
       {"type": 1, "number": 8, "length": 24})"};
// The IR root whose IOC page 6 has 4K-sector support: a drive's information
// then rests on its compatibility check (its block size).
const std::pair<const char *, const char *> kIr4kSectors = {R"({"type": 1, "number": 8, "length": 24})",
                                                            R"({"type": 1, "number": 8, "length": 24},
       {"type": 1, "number": 6, "length": 60, "set": [[4, 4, 46], [8, 4, 655882], [12, 4, 197122], [20, 1, 2],
                                                      [21, 1, 10], [22, 1, 2], [28, 4, 128]]})"};
// The IR root without its volume: the spare goes with the next volume's
// deletion.
const std::pair<const char *, const char *> kIrNoVolume = {R"("volumes": [{"type": 2, "disks": [9, 10]}])",
                                                           R"("volumes": [])"};

// The IR root with a foreign RAID 1 on the free drives of slots 2 and 3.
const std::pair<const char *, const char *> kIrForeign = {
    R"("volumes": [{"type": 2, "disks": [9, 10]}])",
    R"("volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [11, 12], "inactive": true}])"};

struct Row {
    const char *what;
    Family family;
    std::vector<std::pair<const char *, const char *>> spoils;
    const char *before; // run first over the clean controller, "" for none
    const char *command;
    // The stand-in's fault rules.
    std::string faults;
    const char *errCd; // the status the answer fails with; "" for Success
    const char *says;  // a text of the answer
    const char *write; // what the journal calls the write
};

TEST(NoWriteAfterFailedRead, TheWriteIsNotSent) {
    const Row rows[] = {
        // The enclosure processor's slot status, read before it is written
        // back with the identify bit.
        {"slot status read failing",
         kIt,
         {},
         "",
         "/c0/e2/s0 start locate",
         R"([{"function": 24, "iocStatus": 4, "times": 1}])",
         "16388",
         "Start Drive Locate Failed.",
         "sep=write"},
        {"slot status read failing in the driver",
         kIt,
         {},
         "",
         "/c0/e2/s0 stop locate",
         R"([{"function": 24, "errno": "EIO", "times": 1}])",
         "32791",
         "Stop Drive Locate Failed.",
         "sep=write"},
        {"slot status read failing, a free drive",
         kIr,
         {kIrMakesVolumes},
         "",
         "/c0/e5/s2 start locate",
         R"([{"function": 24, "iocStatus": 4, "times": 1}])",
         "16388",
         "Start Drive Locate Failed.",
         "sep=write"},
        // A member's status comes from its RAID physical disk page, which
        // the command read before, when the slot status cannot be read.
        {"slot status failing, the member's page answering",
         kIr,
         {kIrMakesVolumes},
         "",
         "/c0/e5/s0 start locate",
         R"([{"function": 24, "iocStatus": 4, "times": 1}])",
         "",
         "Start Drive Locate Succeeded",
         "sep=write"},
        // BIOS page 2 and IOC page 8, both read before the first write.
        {"BIOS page 2 all 0xFF",
         kIt,
         {kItIocPage8},
         "",
         "/c0/e2/s1 set bootdrive=on",
         R"([{"function": 4, "action": 1, "pageType": 2, "pageNumber": 2, "garbage": true}])",
         "248",
         "Unable to retrieve BIOS pages",
         "action=4\tpage=0x02.2"},
        // A page read that names another page, or is shorter than the
        // bytes written back, is no base for the write.
        {"BIOS page 2 answering as page 2.3",
         kIt,
         {kItIocPage8},
         "",
         "/c0/e2/s1 set bootdrive=on",
         R"([{"function": 4, "action": 1, "pageType": 2, "pageNumber": 2, "set": [[2, 1, 3]]}])",
         "248",
         "Unable to retrieve BIOS pages",
         "action=4\tpage=0x02.2"},
        {"BIOS page 2 of 16 bytes",
         kIt,
         {kItIocPage8},
         "",
         "/c0/e2/s1 set bootdrive=on",
         R"([{"function": 4, "action": 1, "pageType": 2, "pageNumber": 2, "set": [[1, 1, 4]]}])",
         "248",
         "Unable to retrieve BIOS pages",
         "action=4\tpage=0x02.2"},
        {"IOC page 8 answering as page 1.7",
         kIt,
         {kItIocPage8},
         "",
         "/c0/e2/s1 set bootdrive=on",
         R"([{"function": 4, "action": 1, "pageType": 1, "pageNumber": 8, "set": [[2, 1, 7]]}])",
         "248",
         "Cannot retreive IOC Page 8.",
         "action=4\tpage=0x02.2"},
        {"IOC page 8 failing",
         kIt,
         {kItIocPage8},
         "",
         "/c0/e2/s1 set bootdrive=on",
         R"([{"function": 4, "pageType": 1, "pageNumber": 8, "iocStatus": 4}])",
         "16388",
         "Cannot retreive IOC Page 8.",
         "action=4\tpage=0x02.2"},
        // The page copy the library writes the caller's bytes over.
        {"the NVRAM copy of BIOS page 2 all 0xFF",
         kIt,
         {kItIocPage8},
         "",
         "/c0/e2/s1 set bootdrive=on",
         R"([{"function": 4, "action": 6, "pageType": 2, "pageNumber": 2, "garbage": true}])",
         "248",
         "Error setting boot device.",
         "action=4\tpage=0x02.2"},
        {"the NVRAM copy of BIOS page 2 failing",
         kIr,
         {kIrMakesVolumes},
         "",
         "/c0/e5/s2 set bootdrive=on",
         R"([{"function": 4, "action": 6, "pageType": 2, "pageNumber": 2, "iocStatus": 4}])",
         "16388",
         "Error setting boot device.",
         "action=4\tpage=0x02.2"},
        {"the NVRAM copy of BIOS page 2 all 0xFF",
         kIr,
         {kIrMakesVolumes},
         "",
         "/c0/e5/s2 set bootdrive=on",
         R"([{"function": 4, "action": 6, "pageType": 2, "pageNumber": 2, "garbage": true}])",
         "248",
         "Error setting boot device.",
         "action=4\tpage=0x02.2"},
        // The drives' compatibility checks, refused: the first, which gives
        // the block size, ends the drive information, a refusal without a
        // code.
        {"compatibility checks refused",
         kIr,
         {kIrMakesVolumes, kIrNoVolume, kIr4kSectors},
         "",
         "/c0 add vd r1 drives=5:2-3",
         R"([{"function": 21, "action": 35, "iocStatus": 4}])",
         "-1",
         "Failed to get PD Information",
         "raid=0x02"},
        // The last volume's deletion removes the spares; a refused removal
        // fails the deletion.
        {"hot-spare removal refused",
         kIr,
         {kIrMakesVolumes, kIrNoVolume},
         "/c0 add vd r1 drives=5:0-1",
         "/c0/v1 del force",
         R"([{"function": 21, "action": 30, "iocStatus": 4}])",
         "16388",
         "Failed to Delete VD",
         "raid=0x1e\tvol=0x0\tdisk="},
    };
    for (const Row &row : rows) {
        FamilyRoot root(row.family);
        for (const auto &spoil : row.spoils)
            ASSERT_TRUE(root.spoil(spoil.first, spoil.second)) << spoil.first;
        std::vector<std::string> args = words(row.command);
        args.push_back("J");
        const std::string what = std::string(familyName(row.family)) + " " + row.command + ", " + row.what;
        SCOPED_TRACE(what);
        auto run = [&](const std::string &faults) {
            if (*row.before == '\0')
                return root.run(args, faults);
            const RunResult first = root.run(words(row.before));
            EXPECT_EQ(first.exitCode, 0) << first.out;
            return root.run(args, faults, false);
        };
        // Over a clean controller the write is sent.
        const RunResult clean = run("[]");
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const std::vector<std::string> cleanLines = journalLines(root);
        ASSERT_GT(holding(cleanLines, row.write), 0u) << row.write;
        const RunResult r = run(row.faults);
        EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
        const std::string text = fe::unescape(r.out);
        EXPECT_NE(text.find(row.says), std::string::npos) << text;
        if (*row.errCd == '\0') {
            EXPECT_EQ(r.exitCode, 0) << text;
            EXPECT_GT(holding(journalLines(root), row.write), 0u) << text;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << text;
        EXPECT_NE(text.find("\"Status\" : \"Failure\""), std::string::npos) << text;
        EXPECT_EQ(text.find("\"Status\" : \"Success\""), std::string::npos) << text;
        // The status as a row's or the answer's code, or where the answer
        // carries none, as the exit code.
        if (text.find("\"ErrCd\"") != std::string::npos) {
            EXPECT_NE(text.find(std::string("\"ErrCd\" : ") + row.errCd), std::string::npos) << text;
        } else {
            EXPECT_EQ(r.exitCode, std::stoi(row.errCd) & 0xFF) << text;
        }
        EXPECT_EQ(holding(journalLines(root), row.write), 0u) << text;
    }
}

// The value of `name` in a journal line ("name=value", tab-separated), "" when none.
std::string journalField(const std::string &line, const std::string &name) {
    const size_t at = line.find("\t" + name + "=");
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find('\t', from) - from);
}

// A fault rule that fails every ask of the read of `line`: a configuration
// page at its address, anything else as FamilyRoot::faultAlways.
std::string failingAlways(const FamilyRoot &root, const std::string &line, const Request &request) {
    const std::string page = journalField(line, "page");
    if (journalField(line, "fn") != "0x04" || page.empty())
        return root.faultAlways(request);
    auto number = [](const std::string &text) { return std::to_string(std::stoull(text, nullptr, 0)); };
    return "{\"function\": 4, \"action\": " + journalField(line, "action") +
           ", \"pageType\": " + number(page.substr(0, page.find('.'))) +
           ", \"pageNumber\": " + number(page.substr(page.find('.') + 1)) +
           ", \"address\": " + number(journalField(line, "addr")) + ", \"iocStatus\": 4}";
}

// The foreign import and clear rest on every read the command makes before
// its RAID action, as the other IR writes do (the drive walk, the members'
// disk pages, the configuration pages): with one of them failing on every
// ask, or answered all 0xFF once, the command fails (with the read's status
// when it failed) and nothing is written, or the failure is an answer (a
// drive that does not answer INQUIRY is listed all the same) or the read is
// asked again, and the command writes and succeeds.
TEST(NoWriteAfterFailedRead, TheForeignImportAndClearRestOnTheirReads) {
    const struct {
        const char *command;
        const char *write;
    } cases[] = {{"/c0/fall import", "raid=0x11"}, {"/c0/fall del", "raid=0x03"}};
    for (const auto &c : cases) {
        FamilyRoot root(kIr);
        ASSERT_TRUE(root.spoil(kIrForeign.first, kIrForeign.second));
        std::vector<std::string> args = words(c.command);
        args.push_back("J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const std::vector<std::string> lines = countedSimLines(root.root());
        const std::vector<Request> reqs = root.requests();
        ASSERT_EQ(lines.size(), reqs.size());
        size_t write = 0;
        while (write < lines.size() && lines[write].find(c.write) == std::string::npos)
            ++write;
        ASSERT_LT(write, lines.size()) << c.write;
        std::vector<std::string> tried;
        size_t failed = 0;
        for (size_t at = 0; at < write; ++at) {
            if (!reqs[at].reads)
                continue;
            // Failing on every ask, and answered all 0xFF once.
            const std::string always = failingAlways(root, lines[at], reqs[at]);
            for (const std::string &fault : {always, root.fault("garbage", at, reqs[at])}) {
                const bool failing = fault == always;
                if (failing && std::find(tried.begin(), tried.end(), fault) != tried.end())
                    continue;
                if (failing)
                    tried.push_back(fault);
                const std::string what = std::string(c.command) + ", " + fault;
                SCOPED_TRACE(what);
                const RunResult r = root.run(args, "[" + fault + "]");
                EXPECT_EQ(checkAnswers({{what, true, r, clean.out}})[0], "") << r.out;
                const bool sent = holding(journalLines(root), c.write) > 0;
                if (r.exitCode == 0) {
                    EXPECT_TRUE(sent) << r.out;
                    continue;
                }
                failed += failing;
                EXPECT_FALSE(sent) << r.out;
                EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << r.out;
                if (!failing)
                    continue;
                // The status's text: a message's IOC status has none of its
                // own, a driver's failure is named by discovery.
                const std::string description = statusMember(r.out, "Description");
                const bool message = journalField(lines[at], "cb") == "0x1b";
                EXPECT_TRUE(description == "Invalid data" ||
                            description.find(message ? "status 0x4004" : "status 0x8017") != std::string::npos)
                    << r.out;
            }
        }
        EXPECT_GT(failed, tried.size() / 2) << c.command;
    }
}

// The IR root with a second enclosure (handle 3, no processor) holding a
// free drive (handle 21), after the processor, so that the first
// enclosure's drives keep their ids.
const std::pair<const char *, const char *> kIrSecondEnclosure = {
    R"("sep": 20, "level": 3}])",
    R"("sep": 20, "level": 3}, {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4}])"};
const std::pair<const char *, const char *> kIrSecondEnclosureDrive = {
    R"({"handle": 20, "sas": "0x500A0B0C0D0E0F3E")",
    R"({"handle": 21, "sas": "0x5000000000001031", "enclosure": 3, "slot": 0},
       {"handle": 20, "sas": "0x500A0B0C0D0E0F3E")"};

// A write on a free drive (5:2, handle 11; 5:3, handle 12) rests on that
// drive's own reads, and on the configuration it changes: a read about
// another object failing (the volume member's device page and media type,
// which the spare rule reads, the enclosure's connector, the other
// enclosure's page, the link rate's expander page), or one the drive's
// information only logs (READ CAPACITY, its VPD pages, the protection
// check), refuses nothing: the write goes and answers Success. A read that
// fails after the write went in (the configuration and the new object's disk
// page read again) is no failure of the write. The drive's own device page
// failing refuses it, and nothing is written.
TEST(NoWriteAfterFailedRead, AWriteRestsOnlyOnWhatItIsAbout) {
    const struct {
        const char *command;
        const char *write; // what the journal calls the write
    } writes[] = {
        {"/c0/e5/s2 start locate", "sep=write"},
        {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"},
        {"/c0 add vd r1 drives=5:2-3", "raid=0x02"},
    };
    // The writes that read the enclosure list.
    const char *const kEnclosureList = "/c0/e5/s2 start locate|/c0/e5/s2 add hotsparedrive|";
    const struct {
        const char *what;
        const char *read;       // the first journal line holding this, before the write or (`after`) after it
        bool after;             // the read is one made after the write
        bool always;            // failing on every ask (a page by its address), else once
        bool rests;             // the write rests on it: refused, nothing written
        const char *only;       // the commands ('|'-ended) it is a row of, "" every one
        const char *spoil = ""; // answered on every ask with these bytes over it ("set"), not failed
    } reads[] = {
        {"the member's device page", "page=0x12.0\taddr=0x20000009", false, false, false, ""},
        {"the member's VPD page 0x00", "fn=0x16\ttimeout=180\tdev=0x9\tcdb=120100", false, false, false, ""},
        {"the processor's device page", "page=0x12.0\taddr=0x20000014", false, false, false, kEnclosureList},
        {"the processor's parent's device page", "page=0x12.0\taddr=0x20000000", false, false, false, kEnclosureList},
        {"the other enclosure's page", "page=0x15.0\taddr=0x10000003", false, true, false, ""},
        {"the expander page of the link rate", "page=0x11.1", false, false, false, ""},
        {"the drive's READ CAPACITY(10)", "dev=0xb\tcdb=25", false, false, false, ""},
        {"the drive's READ CAPACITY(16)", "dev=0xb\tcdb=9e", false, false, false, ""},
        {"the drive's VPD page 0x83", "dev=0xb\tcdb=120183004000", false, false, false, ""},
        {"the drive's VPD page 0x00", "dev=0xb\tcdb=120100", false, false, false, ""},
        {"the drive's protection check", "raid=0x23\tvol=0xb", false, false, false, ""},
        {"the volume's protection check", "raid=0x23\tvol=0x3ff", false, false, false, "/c0 add vd r1 drives=5:2-3|"},
        {"the configuration page after the write", "page=0x16.0", true, false, false,
         "/c0/e5/s2 add hotsparedrive|/c0 add vd r1 drives=5:2-3|"},
        {"a disk page after the write", "page=0x0a.0", true, false, false,
         "/c0/e5/s2 add hotsparedrive|/c0 add vd r1 drives=5:2-3|"},
        {"the drive's own device page", "page=0x12.0\taddr=0x2000000b", false, false, true, ""},
        // Spoilt pages of other objects: the walk keeps each as that
        // object's own failure, before the write and when it walks again
        // after it.
        {"the other enclosure's page answering as another page", "page=0x15.0\taddr=0x10000003", false, true, false, "",
         "[[6, 1, 18]]"},
        {"the spare's disk page 1 answering as page 0", "page=0x0a.1\taddr=0x10000002", false, true, false, "",
         "[[2, 1, 0]]"},
    };
    FamilyRoot root(kIr);
    for (const auto &spoil : {kIrMakesVolumes, kIrSecondEnclosure, kIrSecondEnclosureDrive})
        ASSERT_TRUE(root.spoil(spoil.first, spoil.second)) << spoil.first;
    for (const auto &w : writes) {
        std::vector<std::string> args = words(w.command);
        args.push_back("J");
        const RunResult clean = root.run(args);
        ASSERT_EQ(clean.exitCode, 0) << w.command << "\n" << clean.out;
        const std::vector<std::string> lines = countedSimLines(root.root());
        const std::vector<Request> reqs = root.requests();
        ASSERT_EQ(lines.size(), reqs.size());
        size_t write = 0;
        while (write < lines.size() && lines[write].find(w.write) == std::string::npos)
            ++write;
        ASSERT_LT(write, lines.size()) << w.write;
        for (const auto &r : reads) {
            if (*r.only != '\0' && std::string(r.only).find(std::string(w.command) + "|") == std::string::npos)
                continue;
            const std::string what = std::string(w.command) + ", " + r.what +
                                     (*r.spoil   ? ""
                                      : r.always ? " failing always"
                                                 : " failing once");
            SCOPED_TRACE(what);
            size_t at = r.after ? write + 1 : 0;
            while (at < (r.after ? lines.size() : write) && lines[at].find(r.read) == std::string::npos)
                ++at;
            ASSERT_LT(at, r.after ? lines.size() : write) << r.read;
            std::string fault =
                r.always ? failingAlways(root, lines[at], reqs[at]) : root.fault("failure", at, reqs[at]);
            if (*r.spoil != '\0')
                fault = fault.substr(0, fault.rfind(", \"iocStatus\"")) + ", \"set\": " + r.spoil + "}";
            const RunResult run = root.run(args, "[" + fault + "]");
            EXPECT_EQ(checkAnswers({{what, true, run}})[0], "") << run.out;
            const std::string text = fe::unescape(run.out);
            const size_t sent = holding(journalLines(root), w.write);
            if (r.rests) {
                EXPECT_NE(run.exitCode, 0) << text;
                EXPECT_EQ(statusMember(run.out, "Status"), "Failure") << text;
                EXPECT_EQ(sent, 0u) << text;
                continue;
            }
            EXPECT_EQ(run.exitCode, 0) << text;
            EXPECT_EQ(text.find("\"Status\" : \"Failure\""), std::string::npos) << text;
            EXPECT_EQ(sent, holding(lines, w.write)) << text;
        }
    }
}

// A volume member's RAID physical disk page 0 that the controller says it
// does not have (0x22) on every ask is a read of that disk that failed, as
// IOC status 4 is: the writes on the free drive 5:2 go and answer Success,
// and the controller view lists the other drives.
TEST(NoWriteAfterFailedRead, AMembersMissingDiskPageRefusesNoOtherDrivesWrite) {
    const struct {
        const char *command;
        const char *write; // what the journal calls the write; "" for a view
        const char *shows; // a text of the answer
    } commands[] = {
        {"/c0/e5/s2 start locate", "sep=write", "Start Drive Locate Succeeded"},
        {"/c0/e5/s2 add hotsparedrive", "raid=0x1d", "Add hotspare Operation Success"},
        {"/c0/e5/s2 set bootdrive=on", "action=4\tpage=0x02.2", "Please reboot the system"},
        {"/c0 show", "", "\"EID:Slt\" : \"5:2\""},
    };
    FamilyRoot root(kIr);
    ASSERT_TRUE(root.spoil(kIrMakesVolumes.first, kIrMakesVolumes.second));
    for (const char *status : {"34", "4"})
        for (const auto &c : commands) {
            const std::string what = std::string(c.command) + ", member 0's disk page 0 answering IOC status " + status;
            SCOPED_TRACE(what);
            std::vector<std::string> args = words(c.command);
            args.push_back("J");
            const RunResult r = root.run(
                args, std::string(
                          R"([{"function": 4, "pageType": 10, "pageNumber": 0, "address": 268435456, "iocStatus": )") +
                          status + "}]");
            EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
            const std::string text = fe::unescape(r.out);
            EXPECT_NE(text.find(c.shows), std::string::npos) << text;
            if (*c.write == '\0')
                continue;
            EXPECT_EQ(r.exitCode, 0) << text;
            EXPECT_GT(holding(journalLines(root), c.write), 0u) << text;
        }
}

// A member's state change sends offline then online in the volumes read
// before the first action: a read failing once between the two (the
// volume's pages, its operation indicator, asked again after the change)
// would leave the drive offline and the answer failed. Nothing is read
// there, and each read after the last action leaves the answer Success.
TEST(NoWriteAfterFailedRead, ADrivesOnlineStepRestsOnWhatWasReadBeforeItsFirstAction) {
    FamilyRoot root(kIr);
    std::vector<std::string> args = words("/c0/e5/s0 set online J");
    const RunResult clean = root.run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const std::vector<std::string> lines = countedSimLines(root.root());
    const std::vector<Request> reqs = root.requests();
    ASSERT_EQ(lines.size(), reqs.size());
    size_t offline = 0;
    while (offline < lines.size() && lines[offline].find("raid=0x0a") == std::string::npos)
        ++offline;
    ASSERT_LT(offline, lines.size());
    size_t online = offline;
    while (online < lines.size() && lines[online].find("raid=0x0b") == std::string::npos)
        ++online;
    ASSERT_LT(online, lines.size());
    for (size_t at = offline + 1; at < lines.size(); ++at) {
        if (!reqs[at].reads)
            continue;
        const std::string what = "a read failing once after the offline action: " + lines[at];
        SCOPED_TRACE(what);
        const RunResult r = root.run(args, "[" + root.fault("failure", at, reqs[at]) + "]");
        EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
        EXPECT_EQ(r.exitCode, 0) << fe::unescape(r.out);
        EXPECT_GT(holding(journalLines(root), "raid=0x0b"), 0u) << fe::unescape(r.out);
    }
}

// A request of a RAID run's journal that may change the controller: a
// firmware command that does not only read, or a command that sends data to
// a device.
bool raidWrite(const std::string &line) {
    const std::string t = "\t" + line;
    if (t.find("\ttype=6\t") == std::string::npos)
        return false;
    if (t.find("\tcmd=3\t") != std::string::npos)
        return t.find("\tdir=2\t") == std::string::npos;
    return t.find("\tdir=1\t") != std::string::npos;
}

// The status a fault of FamilyRoot::fault("failure") answers a request with.
std::string faultStatus(const Request &request) {
    return request.kind.compare(0, 14, "type=6 cmd=3 o") == 0 ? "3" : "32769";
}

// The controller info of the RAID root with allowed-operation validation:
// the drive, virtual-drive and configuration allowed operations are read
// before their writes (bit 22 of the adapter operations; the root's foreign
// interface, bit 20, and security, bit 26, kept).
const std::pair<const char *, const char *> kValidates = {"[1456, 4, 1]]", "[1456, 4, 1], [1504, 4, 72351744]]"};

// The drives of a form that rests on every drive's information.
const std::vector<unsigned> kEveryDrive = {0xFFFF};

struct RaidForm {
    const char *command;
    // The drives (device ids) whose information the form rests on: the
    // information of any other drive failing refuses nothing.
    std::vector<unsigned> drives = kEveryDrive;
    std::vector<std::pair<const char *, const char *>> spoils = {};
    // The reads whose failure the form answers with a value of its own (a
    // validity query that fails counts as allowed; the firmware still
    // refuses what is not): the write goes and the answer is the write's.
    std::vector<const char *> answered = {};
};

// The root's enclosure: its record is asked as a drive's information, and
// the enclosure list, by which a form selects its drive, rests on it.
const unsigned kEnclosureDevice = 252;

// Whether the journal line of a read is one of a drive's information that
// `form` does not rest on; with `every`, that read of every drive.
bool aboutAnotherDrive(const RaidForm &form, const std::string &line, bool every) {
    if (line.find("opcode=0x02020000\t") == std::string::npos || form.drives == kEveryDrive)
        return false;
    if (every)
        return form.drives.empty();
    const std::string mbox = line.substr(line.find("mbox=") + 5, 4);
    const unsigned drive = static_cast<unsigned>(std::stoul(mbox.substr(2, 2) + mbox.substr(0, 2), nullptr, 16));
    if (drive == kEnclosureDevice && std::string(form.command).find("/e252/") != std::string::npos)
        return false;
    return std::find(form.drives.begin(), form.drives.end(), drive) == form.drives.end();
}

// The front end's answers to a failed read of discovery, before any form
// runs, and the firmware's text of the status the faults answer with.
const char *const kDiscoveryAnswers[] = {
    "invalid arguments",
    "The controller numbers from 0 on are unknown: the ",
    "Controller 0 failed discovery: its controller information request failed",
    "At least one controller is busy, try after sometime",
};

template <class Answers>
bool saysOneOf(const std::string &text, const Answers &answers) {
    for (const char *a : answers)
        if (text.find(std::string("\"Description\" : \"") + a) != std::string::npos)
            return true;
    return false;
}

// Drive 15 (252:5) may take a download where the firmware validates.
const std::pair<const char *, const char *> kDownloadAllowed = {
    R"("deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood")",
    R"("deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood", "allowedOps": 4294901759)"};
// Drive 16 (252:6) may be erased where the firmware validates; drive 15
// (252:5) and VD 4 are erasing.
const std::pair<const char *, const char *> kEraseAllowed = {
    R"("deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "UGood")",
    R"("deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "UGood", "allowedOps": 4294901759)"};
const std::pair<const char *, const char *> kDriveErasing = {
    R"("deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood")",
    R"("deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood", "progress": {"patch": [[0, 4, 16]]})"};
const std::pair<const char *, const char *> kVdErasing = {R"({"targetId": 4,)",
                                                          R"({"targetId": 4, "progress": {"patch": [[0, 4, 16]]},)"};
// VD 4 holds preserved cache.
const std::pair<const char *, const char *> kVdPinned = {R"("security": true,)",
                                                         R"("security": true, "pinned": [{"targetId": 4}],)"};

// Every RAID write form over the RAID root.
const RaidForm kRaidForms[] = {
    {"/c0 add vd r1 drives=252:5-6", {15, 16}},
    {"/c0 add vd r0 size=500MB name=Small drives=252:7 wt nora direct strip=64", {17}},
    {"/c0 add vd r1 drives=252:5-6", {15, 16}, {kValidates}},
    {"/c0/v0 del force", {}},
    {"/c0/v4 del force", {}, {kValidates}},
    {"/c0/v0 set wrcache=wt", {}},
    {"/c0/v0 set name=Renamed", {}},
    {"/c0/v0 set accesspolicy=ro", {}, {kValidates}},
    {"/c0/e252/s1 set offline", {11}},
    {"/c0/e252/s1 set offline", {11}, {kValidates}},
    {"/c0/e252/s1 set missing", {11}},
    {"/c0/e252/s5 set jbod", {15}},
    {"/c0/e252/s5 add hotsparedrive", {15}},
    {"/c0/e252/s6 add hotsparedrive dgs=0", {16}, {kValidates}},
    {"/c0/e252/s4 delete hotsparedrive", {14}},
    {"/c0/fall del", {}},
    {"/c0/fall import", {}},
    {"/c0/v4 start erase simple", {12, 13}},
    {"/c0/v4 stop erase", {}, {kVdErasing}},
    {"/c0/e252/s5 start erase simple", {15}},
    {"/c0/e252/s6 start erase simple", {16}, {kValidates, kEraseAllowed}},
    {"/c0/e252/s5 stop erase", {15}, {kDriveErasing}},
    {"/c0/e252/s5 download src=pd.bin mode=7", {15}},
    {"/c0/e252/s5 download src=pd.bin mode=7", {15}, {kValidates, kDownloadAllowed}},
    {"/c0 download file=fw.rom", {}},
    {"/c0 set ocr=on", {}},
    {"/c0 set foreignautoimport=on", {}},
    {"/c0 set bios state=on mode=soe abs=on", {}},
    {"/c0/v4 delete preservedcache", {}, {kVdPinned}},
    {"/c0/bbu start learn", {}},
};

bool validates(const RaidForm &form) {
    return std::find(form.spoils.begin(), form.spoils.end(), kValidates) != form.spoils.end();
}

// A form as a test's parameter is told by its command.
void PrintTo(const RaidForm &form, std::ostream *out) {
    *out << form.command << (validates(form) ? ", validating" : "");
}

// One form a test: each runs alone, on its own root.
class RaidWriteForm : public ::testing::TestWithParam<RaidForm> {};

// A RAID write form over the RAID root, with each read before its first
// write failing in turn: the write is not sent and the answer fails with the
// read's status and names the read (a form's own refusal that rests on the
// read included), or with discovery's answer, or the read's failure is
// answered for by what rests on it (a drive left out of the lists) and the
// write goes as over a clean controller. The information of a drive the form
// is not about failing refuses nothing.
TEST_P(RaidWriteForm, NoWriteAfterEachFailedRead) {
    const RaidForm &form = GetParam();
    FamilyRoot root(kRaid);
    for (const auto &spoil : form.spoils)
        ASSERT_TRUE(root.spoil(spoil.first, spoil.second)) << spoil.first;
    std::vector<std::string> args = words(form.command);
    args.push_back("J");
    const std::string name = std::string(form.command) + (validates(form) ? ", validating" : "");
    SCOPED_TRACE(name);
    const RunResult clean = root.run(args);
    ASSERT_EQ(clean.exitCode, 0) << "fails over a clean controller:\n" << clean.out;
    const std::vector<std::string> cleanLines = raidJournal(root);
    const std::vector<Request> requests = root.requests();
    size_t firstWrite = 0;
    while (firstWrite < cleanLines.size() && !raidWrite(cleanLines[firstWrite]))
        ++firstWrite;
    ASSERT_LT(firstWrite, cleanLines.size()) << "no write over a clean controller";
    // Each read once, at its place, and each kind of read on every ask.
    struct Fault {
        size_t at;
        std::string rule;
        bool once;
    };
    std::vector<Fault> faults;
    std::vector<std::string> kinds;
    for (size_t at = 0; at < firstWrite; ++at) {
        if (!requests[at].reads)
            continue;
        faults.push_back({at, root.fault("failure", at, requests[at]), true});
        if (std::find(kinds.begin(), kinds.end(), requests[at].kind) == kinds.end()) {
            kinds.push_back(requests[at].kind);
            faults.push_back({at, root.faultAlways(requests[at]), false});
        }
    }
    for (const Fault &fault : faults) {
        const size_t at = fault.at;
        const std::string status = faultStatus(requests[at]);
        const std::string what = name + ", " + (fault.once ? "request " + std::to_string(at) : "every") + " (" +
                                 requests[at].kind + ") failing with " + status;
        SCOPED_TRACE(what);
        const RunResult r = root.run(args, "[" + fault.rule + "]");
        EXPECT_EQ(checkAnswers({{what, true, r}})[0], "") << r.out;
        const std::string text = fe::unescape(r.out);
        const std::vector<std::string> lines = raidJournal(root);
        size_t writes = 0;
        for (const std::string &l : lines)
            writes += raidWrite(l) ? 1 : 0;
        bool ownValue = aboutAnotherDrive(form, cleanLines[at], !fault.once);
        for (const char *opcode : form.answered)
            ownValue = ownValue || cleanLines[at].find(std::string("opcode=") + opcode) != std::string::npos;
        if (ownValue) {
            EXPECT_EQ(r.exitCode, 0) << text;
            EXPECT_GT(writes, 0u) << text;
            continue;
        }
        if (r.exitCode == 0 && fault.once) {
            // Asked once, a failed read too, and answered for by what rests
            // on it (a drive left out of the lists): the write goes.
            EXPECT_GT(writes, 0u) << text;
            continue;
        }
        EXPECT_EQ(writes, 0u) << text;
        EXPECT_NE(text.find("\"Status\" : \"Failure\""), std::string::npos) << text;
        // The status as the answer's code with the read named, or where it
        // carries none, discovery's answer or (a failed discovery) the exit
        // code.
        const std::string errCd = statusMember(r.out, "ErrCd");
        if (errCd.empty()) {
            EXPECT_TRUE(saysOneOf(text, kDiscoveryAnswers) ||
                        (text.find("\"ErrCd\"") == std::string::npos && r.exitCode == (std::stoi(status) & 0xFF)))
                << "exit " << r.exitCode << "\n"
                << text;
        } else {
            // The read named, or the row of the object it is about failing
            // with its status (the read asked once, a failed read too).
            EXPECT_EQ(errCd, status) << text;
            EXPECT_TRUE(statusMember(r.out, "Description").compare(0, 15, "Failed to read ") == 0 ||
                        text.find("\"Detailed Status\"") != std::string::npos)
                << text;
        }
    }
}

// A test name of its own for each form: its place, then its command's letters
// and digits.
std::string formName(const ::testing::TestParamInfo<RaidForm> &info) {
    std::string name = std::to_string(info.index);
    bool gap = true;
    for (const char *c = info.param.command; *c != '\0'; ++c) {
        const bool letter = std::isalnum(static_cast<unsigned char>(*c)) != 0;
        if (letter && gap)
            name += '_';
        if (letter)
            name += *c;
        gap = !letter;
    }
    return validates(info.param) ? name + "_validating" : name;
}

INSTANTIATE_TEST_SUITE_P(NoWriteAfterFailedRead, RaidWriteForm, ::testing::ValuesIn(kRaidForms), formName);

// A form that sets several properties, each read before it is written: a
// read failing after the first write went is the failure of its own
// property, not one the whole answer rests on. The property written stays
// answered as set; a later property resting on the same read fails with it,
// the command asking each question once, a failed one too.
TEST(NoWriteAfterFailedRead, AReadFailingAfterAWriteFailsItsOwnProperty) {
    const struct {
        const char *command;
        std::vector<const char *> set; // the properties answered as set
        size_t writes;
    } rows[] = {
        {"/c0/v0 set wrcache=wt rdcache=nora", {"wrCache"}, 1},
        {"/c0/v0 set wrcache=wt rdcache=nora iopolicy=cached", {"wrCache"}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        FamilyRoot root(kRaid);
        std::vector<std::string> args = words(row.command);
        args.push_back("J");
        ASSERT_EQ(root.run(args).exitCode, 0);
        const std::vector<std::string> clean = raidJournal(root);
        const std::vector<Request> requests = root.requests();
        ASSERT_EQ(clean.size(), requests.size());
        // The second property's read: the first read after the first write.
        size_t at = 0;
        while (at < clean.size() && !raidWrite(clean[at]))
            ++at;
        while (at < clean.size() && (raidWrite(clean[at]) || !requests[at].reads))
            ++at;
        ASSERT_LT(at, clean.size());
        const RunResult r = root.run(args, "[" + root.fault("failure", at, requests[at]) + "]");
        EXPECT_EQ(checkAnswers({{row.command, true, r}})[0], "") << r.out;
        const std::string text = fe::unescape(r.out);
        size_t writes = 0;
        for (const std::string &l : raidJournal(root))
            writes += raidWrite(l) ? 1 : 0;
        EXPECT_EQ(writes, row.writes) << text;
        EXPECT_NE(r.exitCode, 0) << text;
        EXPECT_EQ(statusMember(r.out, "Status"), "Failure") << text;
        EXPECT_EQ(statusMember(r.out, "Description"), "None") << text;
        EXPECT_NE(text.find("\"Status\" : \"Failed\",\n\t\t\t\t\"ErrCd\" : 3,"), std::string::npos) << text;
        for (const char *property : row.set) {
            const size_t shown = text.find(std::string("\"Property\" : \"") + property + "\"");
            ASSERT_NE(shown, std::string::npos) << property << "\n" << text;
            EXPECT_EQ(text.compare(text.find("\"Status\" : ", shown), 20, "\"Status\" : \"Success\""), 0)
                << property << "\n"
                << text;
        }
    }
}

} // namespace
} // namespace answers
