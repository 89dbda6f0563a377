#pragma once
// A test root for one controller family with its stand-in, the files the
// command forms name, and a starting state every run begins from: one RAID
// controller over the RAID library's stand-in, or one IT or IR controller
// over the hypervisor's (then the RAID library lists no controller).
#include <map>
#include <string>
#include <vector>

#include "AnswerForms.h"
#include "RunProgram.h"
#include "TempRoot.h"

namespace answers {

// One request of a run, from the stand-in's journal.
struct Request {
    std::string kind; // what was asked, without the addresses and data
    std::string step; // the same for the requests of one step (a page's header and its read)
    bool reads;       // the stand-in answers it with a record or data
};

// The words of a command line.
std::vector<std::string> words(const std::string &line);
// The lines of the last run's hypervisor stand-in journal that a fault's
// "at" counts: the first instance's callbacks made by the command's own
// (main) thread.
std::vector<std::string> countedSimLines(const testsupport::TempRoot &root);
// Runs kelvra in `root` from its folder /work, its sleeps 1000 times faster.
testsupport::RunResult runKelvraIn(const testsupport::TempRoot &root, const std::vector<std::string> &args);

class FamilyRoot {
public:
    explicit FamilyRoot(Family family);
    Family family() const { return family_; }

    // Runs kelvra over the starting state (or, with `fresh` false, over
    // what the runs before left), forked from this process's started copy
    // of the program (KelvraRuns.h); `faults` is the stand-in's JSON list of
    // fault rules.
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &faults = "[]",
                               bool fresh = true);
    // The requests of the last run, in order; of the hypervisor stand-in,
    // those "at" counts (countedSimLines).
    std::vector<Request> requests() const;
    // The fault rule that acts on request `at` of a run in the given way:
    // "busy", "failure", "garbage" or "short".
    std::string fault(const std::string &how, size_t at, const Request &request) const;
    // The fault rule that fails every request of this one's kind, as
    // fault() fails one.
    std::string faultAlways(const Request &request) const;

    const testsupport::TempRoot &root() const { return root_; }
    // The stand-in's scenario of the runs from now on with the first `from`
    // written as `to` (an answer spoilt); false when it holds no `from`.
    bool spoil(const std::string &from, const std::string &to);

private:
    void restore(const std::string &faults);
    void prepareRaid();
    void setFaults(const std::string &faults);

    Family family_;
    testsupport::TempRoot root_;
    std::string scenario_;                    // with the fault list left out
    std::map<std::string, std::string> keep_; // files of the starting state, by path in the root
};

// The lines of the last run's RAID library journal.
std::vector<std::string> raidJournal(const FamilyRoot &root);
// Whether a RAID journal line is a request that may change the controller: a
// firmware command that does not only read, or a command that sends data to
// a device.
bool raidWrite(const std::string &line);

} // namespace answers
