// A write that rests on a read goes out only when the read succeeded and its
// answer can be so: a slot status read before a locate, BIOS page 2 and IOC
// page 8 before a boot drive is set (both read before the first write), the
// page copy a library reads before it writes part of a page, the
// compatibility checks of a volume's drives, the hot-spare removal that ends
// the deletion of the last volume. When it fails the command fails with the read's status (248 for
// an answer that cannot be so) and the write never reaches the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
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
        // The drives' compatibility checks, refused: the drive information
        // cannot be made, a refusal without a code.
        {"compatibility checks refused",
         kIr,
         {kIrMakesVolumes, kIrNoVolume},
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

// The lines of the last run's journal that a fault's "at" counts.
std::vector<std::string> countedLines(const FamilyRoot &root) {
    std::vector<std::string> out;
    for (const std::string &l : journalLines(root))
        if (l.find("inst=0\t") != std::string::npos && l.find("cb=") != std::string::npos)
            out.push_back(l);
    return out;
}

// The value of `name` in the first "Command Status" of a JSON answer, as text.
std::string statusMember(const std::string &out, const std::string &name) {
    const std::string text = fe::unescape(out);
    const size_t status = text.find("\"Command Status\"");
    if (status == std::string::npos)
        return "";
    const size_t at = text.find("\"" + name + "\" : ", status);
    if (at == std::string::npos || at > text.find('}', status))
        return "";
    const size_t from = at + name.size() + 5;
    std::string value = text.substr(from, text.find_first_of(",\n", from) - from);
    if (value.size() >= 2 && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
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
        const std::vector<std::string> lines = countedLines(root);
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

} // namespace
} // namespace answers
