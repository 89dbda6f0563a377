// Every command form of the help table that the stand-ins serve, run by the
// built program with JSON output over a clean controller and with the
// library busy, failing, answering garbage or answering short at the
// requests the command sends; and in plain text over the clean controller
// (the version and help forms, which answer in plain text whatever the output
// asked, only so).
// Each answer is one well-formed document whose status agrees with the exit
// code, and one that says Success after a failed read is the clean answer:
// every row of it, with its values, times and dates aside (AnswerCheck.h,
// answersAsClean).
//
// Fault points: the requests of the clean run, from the stand-in's journal.
// The requests controller commands begin with (library start, discovery) are
// faulted one by one, spread over the shards of a family; after them each
// step of a command is refused once and each kind of answer spoilt once.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerForms.h"
#include "AnswerRoot.h"

namespace answers {
namespace {

struct Shard {
    Family family;
    unsigned index, count;
};

void PrintTo(const Shard &s, std::ostream *os) { *os << familyName(s.family) << s.index; }

std::string label(const Form &form, Family family, const std::string &how) {
    return std::string(familyName(family)) + " [" + form.line + "] " + how;
}

// Requests at the start that every run of the list shares.
size_t sharedStart(const std::vector<std::vector<Request>> &runs) {
    if (runs.empty())
        return 0;
    size_t n = runs[0].size();
    for (const std::vector<Request> &r : runs) {
        size_t k = 0;
        while (k < n && k < r.size() && r[k].kind == runs[0][k].kind)
            ++k;
        n = k;
    }
    return n;
}

const std::vector<const char *> kFailures = {"busy", "failure"};
const std::vector<const char *> kAllWays = {"busy", "failure", "garbage", "short"};

struct Point {
    size_t at;
    std::vector<const char *> ways;
};

// From `from` on: the first request of each step is refused (busy,
// failure), the first of each kind that reads is spoilt (garbage, short).
std::vector<Point> pointsAfter(const std::vector<Request> &reqs, size_t from) {
    std::vector<Point> points;
    std::vector<std::string> steps, spoilt;
    for (size_t k = from; k < reqs.size(); ++k) {
        std::vector<const char *> ways;
        if (std::find(steps.begin(), steps.end(), reqs[k].step) == steps.end()) {
            steps.push_back(reqs[k].step);
            ways = kFailures;
        }
        if (reqs[k].reads && std::find(spoilt.begin(), spoilt.end(), reqs[k].kind) == spoilt.end()) {
            spoilt.push_back(reqs[k].kind);
            ways.push_back("garbage");
            ways.push_back("short");
        }
        if (!ways.empty())
            points.push_back({k, ways});
    }
    return points;
}

// Whether a Success after this fault must be the clean answer, its rows and
// their values: after a failed read (busy, failure) past library start and
// discovery (a controller that fails discovery is another matter), but the
// patrol-read state a stop asks first (one that cannot be read is taken as
// running, the stop is sent and its own answer tells) and the pages of an IT
// drive's link rate.
bool answersAsClean(const std::string &how, const Request &r, const Form &form) {
    if (how != "busy" && how != "failure")
        return false;
    // An IT drive's link rate (its PHY page, its parent's expander page 1,
    // manufacturing page 30) that cannot be read is left unknown, and the
    // drive's later reads move: a second fault lands on another read.
    for (const char *leftUnread : {"page=0x13.0", "page=0x11.1", "page=0x09.30"})
        if (r.kind.find(leftUnread) != std::string::npos)
            return false;
    // A RAID controller's hardware section shows its own value for the
    // battery FRU, the alarm and the flash-cache information it cannot read
    // ("N/A", "Unknown", "NA").
    for (const char *ownValue : {"opcode=0x010E0302", "opcode=0x01030100", "opcode=0x010F0600"})
        if (r.kind.find(ownValue) != std::string::npos)
            return false;
    return std::string(form.line) != "/c0 stop pr" || r.kind.find("opcode=0x01070100") == std::string::npos;
}

// Whether a read failing on every ask leaves devices or values out, so that
// a Success is no longer the clean answer: the SCSI commands of the IT and
// IR libraries, among them each device's INQUIRY of the drive walk, without
// which the device is not listed, SAS IO unit page 0, without which the
// controller shows no ports, and SAS enclosure page 0, without which the
// enclosure's devices are not listed.
bool leavesDevicesOut(const Request &r) {
    return r.kind.compare(0, 15, "cb=0x1b fn=0x00") == 0 ||
           (r.kind.compare(0, 15, "cb=0x1b fn=0x04") == 0 &&
            (r.kind.find("page=0x10.0") != std::string::npos || r.kind.find("page=0x15.0") != std::string::npos));
}

// Whether a Success of the form may leave members and rows of the clean
// answer out: an IT or IR "show all" answers with its drive section's
// status, the sections before it left partial or out by their failed reads.
bool leavesSectionsOut(const Form &form, Family family) {
    return formFamily(family) != kRaid && std::string(form.line) == "/c0 show all";
}

class AnswerTable : public testing::TestWithParam<Shard> {};

TEST_P(AnswerTable, OneAnswerWhateverTheLibraryDoes) {
    const Shard &shard = GetParam();
    FamilyRoot root(shard.family);
    // Contiguous slices of the table: neighbours are often alike.
    std::vector<const Form *> family, slice, mine;
    for (const Form &f : forms())
        if ((f.families & formFamily(shard.family)) != 0)
            family.push_back(&f);
    for (size_t i = family.size() * shard.index / shard.count; i < family.size() * (shard.index + 1) / shard.count; ++i)
        slice.push_back(family[i]);

    std::vector<Answer> answers;
    for (const Form *f : slice) {
        answers.push_back({label(*f, shard.family, "clean text"), false, root.run(argsOf(*f))});
        if (!f->textOnly)
            mine.push_back(f);
    }
    std::vector<std::vector<Request>> clean;
    std::vector<std::string> cleanOut;
    for (const Form *f : mine) {
        std::vector<std::string> json = argsOf(*f);
        json.push_back("J");
        answers.push_back({label(*f, shard.family, "clean J"), true, root.run(json)});
        clean.push_back(root.requests());
        cleanOut.push_back(answers.back().result.out);
    }

    // Fault points. A run begins with the requests of library start and
    // discovery, those it shares with "/c0 show": each of them is faulted
    // once in the family, one in every `count` of them by the shard's number
    // on the shard's first form. Then what the form asks that no earlier form
    // of the shard asked in the same order (neighbours of the table often run
    // one processor): see pointsAfter.
    root.run({"/c0", "show", "J"});
    const std::vector<Request> reference = root.requests();
    std::vector<size_t> start(mine.size(), 0), from(mine.size(), 0);
    for (size_t i = 0; i < mine.size(); ++i) {
        start[i] = from[i] = sharedStart({clean[i], reference});
        for (size_t j = 0; j < i; ++j)
            from[i] = std::max(from[i], sharedStart({clean[i], clean[j]}));
    }
    size_t faultRuns = 0;
    bool swept = false;
    for (size_t i = 0; i < mine.size(); ++i) {
        std::vector<std::string> json = argsOf(*mine[i]);
        json.push_back("J");
        const std::vector<Request> &reqs = clean[i];
        std::vector<Point> points;
        if (start[i] > 0 && !swept) {
            swept = true;
            for (size_t k = shard.index; k < start[i]; k += shard.count)
                points.push_back({k, reqs[k].reads ? kAllWays : kFailures});
        }
        std::vector<Point> rest = pointsAfter(reqs, from[i]);
        points.insert(points.end(), rest.begin(), rest.end());
        for (const Point &p : points) {
            for (const char *how : p.ways) {
                const Request &r = reqs[p.at];
                answers.push_back({label(*mine[i], shard.family,
                                         std::string(how) + " at " + std::to_string(p.at) + " (" + r.kind + ")"),
                                   true, root.run(json, "[" + root.fault(how, p.at, r) + "]"),
                                   answersAsClean(how, r, *mine[i]) && p.at >= start[i] ? cleanOut[i] : std::string(),
                                   leavesSectionsOut(*mine[i], shard.family)});
                ++faultRuns;
            }
        }
    }

    // A fault that stays: each kind of read failing on every ask, in the
    // first form of the shard that asks it. Then two one-shot faults in one
    // run: the first requests of two steps of the form, in turn.
    std::vector<std::string> stayed;
    size_t stayRuns = 0, pairRuns = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        std::vector<std::string> json = argsOf(*mine[i]);
        json.push_back("J");
        for (const Request &r : clean[i]) {
            if (!r.reads || std::find(stayed.begin(), stayed.end(), r.kind) != stayed.end())
                continue;
            stayed.push_back(r.kind);
            answers.push_back(
                {label(*mine[i], shard.family, "failing always (" + r.kind + ")"), true,
                 root.run(json, "[" + root.faultAlways(r) + "]"),
                 answersAsClean("failure", r, *mine[i]) && !leavesDevicesOut(r) ? cleanOut[i] : std::string(),
                 leavesSectionsOut(*mine[i], shard.family)});
            ++stayRuns;
        }
        const std::vector<Point> steps = pointsAfter(clean[i], from[i]);
        for (size_t k = 0; k + 1 < steps.size(); k += 2) {
            const size_t a = steps[k].at, b = steps[k + 1].at;
            const Request &ra = clean[i][a], &rb = clean[i][b];
            const bool asClean =
                a >= start[i] && answersAsClean("failure", ra, *mine[i]) && answersAsClean("failure", rb, *mine[i]);
            answers.push_back(
                {label(*mine[i], shard.family,
                       "failure at " + std::to_string(a) + " (" + ra.kind + ") and " + std::to_string(b) + " (" +
                           rb.kind + ")"),
                 true, root.run(json, "[" + root.fault("failure", a, ra) + ", " + root.fault("failure", b, rb) + "]"),
                 asClean ? cleanOut[i] : std::string(), leavesSectionsOut(*mine[i], shard.family)});
            ++pairRuns;
        }
    }

    std::vector<std::string> verdicts = checkAnswers(answers);
    size_t bad = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (verdicts[i].empty())
            continue;
        ++bad;
        ADD_FAILURE() << answers[i].name << ": " << verdicts[i] << "\n--- out\n"
                      << answers[i].result.out.substr(0, 3000) << "\n--- err\n"
                      << answers[i].result.err.substr(0, 3000);
    }
    // The table's size, for the record.
    std::cout << "answer table " << familyName(shard.family) << " shard " << shard.index << ": " << slice.size()
              << " forms, " << faultRuns << " fault runs, " << stayRuns << " runs failing always, " << pairRuns
              << " with two faults, " << answers.size() << " runs, " << bad << " bad\n";
}

// The shards of the whole table, dealt out in turn to the ANSWER_GROUPS
// executables built from this file; this one runs those of ANSWER_GROUP.
std::vector<Shard> shards() {
    std::vector<Shard> all;
    for (unsigned i = 0; i < 32; ++i)
        all.push_back({kRaid, i, 32});
    for (unsigned i = 0; i < 16; ++i)
        all.push_back({kIt, i, 16});
    for (unsigned i = 0; i < 24; ++i)
        all.push_back({kIr, i, 24});
    for (unsigned i = 0; i < 16; ++i)
        all.push_back({kItExpander, i, 16});
    for (unsigned i = 0; i < 24; ++i)
        all.push_back({kIrExpander, i, 24});
    std::vector<Shard> mine;
    for (size_t i = ANSWER_GROUP; i < all.size(); i += ANSWER_GROUPS)
        mine.push_back(all[i]);
    return mine;
}

INSTANTIATE_TEST_SUITE_P(Forms, AnswerTable, testing::ValuesIn(shards()),
                         [](const testing::TestParamInfo<Shard> &info) {
                             return std::string(familyName(info.param.family)) + std::to_string(info.param.index);
                         });

} // namespace
} // namespace answers
