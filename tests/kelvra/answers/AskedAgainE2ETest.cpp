// An answer that comes back spoilt once and that the program rejects is asked
// again, not answered from what the command read before: the command answers
// as over a clean controller.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"

namespace answers {
namespace {

using testsupport::RunResult;

// The answer with the clock's readings masked.
std::string timeless(const std::string &out) {
    static const std::regex clock("[0-9]{2}/[0-9]{2}/[0-9]{4},? [0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(out, clock, "<now>");
}

size_t countOf(const std::vector<Request> &reqs, const std::string &kind) {
    size_t n = 0;
    for (const Request &r : reqs)
        n += r.kind.find(kind) != std::string::npos ? 1 : 0;
    return n;
}

struct Row {
    Family family;
    const char *command;
    const char *faults; // spoils one answer once
    const char *asked;  // the request spoilt, as the journal names it
};

// The RAID drive list (0x02010000) cut after its size once.
const char *const kShortDriveList = R"([{"opcode": 33619968, "short": 4, "times": 1}])";
// The IR controller's first RAID physical disk page 0 all 0xFF once: it
// names member 255, and the drive walk that read it is no answer.
const char *const kSpoiltPhysDisk = R"([{"pageType": 10, "pageNumber": 0, "action": 1, "garbage": true, "times": 1}])";

TEST(AskedAgain, ARejectedAnswerIsAskedAgain) {
    const Row rows[] = {
        {kRaid, "/c0 show", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0 show all", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/vall show", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/vall show all", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/eall/sall show all", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/dall show", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0 show freespace", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0 show events", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0 show aliLog", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/bbu show all", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/fall show all", kShortDriveList, "opcode=0x02010000"},
        {kRaid, "/c0/v0 show all", kShortDriveList, "opcode=0x02010000"},
        {kIr, "/c0/eall/sall show", kSpoiltPhysDisk, "action=1 page=0x0a.0"},
        {kIr, "/c0/e5/s0 show all", kSpoiltPhysDisk, "action=1 page=0x0a.0"},
    };
    for (Family family : {kRaid, kIt, kIr}) {
        FamilyRoot root(family);
        for (const Row &row : rows) {
            if (row.family != family)
                continue;
            SCOPED_TRACE(row.command);
            std::vector<std::string> args = words(row.command);
            args.push_back("J");
            const RunResult clean = root.run(args);
            const size_t cleanAsked = countOf(root.requests(), row.asked);
            const RunResult spoilt = root.run(args, row.faults);
            EXPECT_EQ(checkAnswers({{row.command, true, spoilt}})[0], "");
            EXPECT_EQ(spoilt.exitCode, clean.exitCode) << spoilt.out << "\n--- err\n" << spoilt.err;
            EXPECT_EQ(timeless(spoilt.out), timeless(clean.out));
            // The spoilt answer was asked again.
            EXPECT_GT(countOf(root.requests(), row.asked), cleanAsked);
        }
    }
}

} // namespace
} // namespace answers
