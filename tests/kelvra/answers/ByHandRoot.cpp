/*
 * Keeps a simulator scenario in memory as the lasting text and, for each run, writes a copy with
 * that run's fault rules into the root before starting kelvra. Faults therefore end with their
 * run, while edits, added members and the legacy switch last. A run also drops the old journal, so
 * the questions about calls concern the last run and must be put after it. A journal line of one
 * run can be turned by everyAskFailing into a fault rule for another.
 */
#include "ByHandRoot.h"

#include <unistd.h>

#include <stdexcept>

#include "AnswerRoot.h"
#include "E2EHelpers.h"
#include "EsxiSimScenario.h"
#include "JournalQuestion.h"
#include "KelvraRuns.h"

namespace answers {

using testsupport::RunResult;

ByHandRoot::ByHandRoot(const std::map<unsigned, std::string> &more, bool fresh, bool legacy) : fresh_(fresh) {
    const std::string failed = fe::fourControllers(root_);
    if (!failed.empty())
        throw std::runtime_error(failed);
    scenario_ = root_.readFile("/esxisim/scenario.json");
    // The script changes the scenario text, so it goes first and the added members land in its
    // result.
    if (legacy)
        legacyIr();
    for (const auto &m : more) {
        const std::string head = "{\"instance\": " + std::to_string(m.first) + ", ";
        // The separating comma is added here, so the members' text must not end in one: for
        // instance 1, "x": 2 gives {"instance": 1, "x": 2, followed by the root's members. The
        // scenario must spell the head exactly this way.
        scenario_.insert(scenario_.find(head) + head.size(), m.second + ", ");
    }
    root_.mkdirs("/work");
}

RunResult ByHandRoot::run(const std::vector<std::string> &args, const std::map<unsigned, std::string> &faults,
                          bool leakCheck) {
    std::string s = scenario_;
    for (const auto &f : faults) {
        const std::string head = "{\"instance\": " + std::to_string(f.first) + ", ";
        s.insert(s.find(head) + head.size(), "\"faults\": " + f.second + ", ");
    }
    root_.writeFile("/esxisim/scenario.json", s);
    ::unlink(root_.at("/esxisim/journal.log").c_str());
    // Unless fresh_ is set, the state left by one run carries over to the next.
    if (fresh_)
        ::unlink(root_.at("/esxisim/state.json").c_str());
    return forked_ ? runKelvraForked(root_, args, leakCheck) : runKelvraIn(root_, args);
}

void ByHandRoot::edit(const std::string &from, const std::string &to) {
    const size_t at = scenario_.find(from);
    // Throwing keeps a test from running on an unchanged scenario when its text is not there.
    if (at == std::string::npos)
        throw std::runtime_error("no " + from + " in the scenario");
    scenario_.replace(at, from.size(), to);
}

void ByHandRoot::legacyIr() {
    // The script works on the file, so changes held in memory are written out first; its result is
    // read back because the next run overwrites the file from memory.
    root_.writeFile("/esxisim/scenario.json", scenario_);
    testsupport::RunOptions opts;
    opts.env = root_.env();
    const RunResult r = testsupport::runProgram(
        "/bin/bash", {testsupport::sourceDir() + "/scripts/kelvra-sim-root.sh", "legacy-ir", root_.path()}, opts);
    if (r.exitCode != 0)
        throw std::runtime_error("legacy-ir: " + r.err);
    scenario_ = root_.readFile("/esxisim/scenario.json");
}

long ByHandRoot::at(unsigned instance, const std::string &part) const {
    long n = 0;
    for (const std::string &l : calls(instance)) {
        if (l.find(part) != std::string::npos)
            return n;
        ++n;
    }
    return -1;
}

bool ByHandRoot::called(unsigned instance, const std::vector<std::string> &parts) const {
    for (const std::string &l : calls(instance)) {
        // The parts must all stand in one line; parts spread over several calls do not count.
        bool all = true;
        for (const std::string &p : parts)
            all = all && l.find(p) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

long ByHandRoot::asks(unsigned instance, const std::string &part) const {
    long n = 0;
    std::string before;
    for (const std::string &l : calls(instance)) {
        const std::string question = testsupport::journalQuestion(l);
        if (l.find(part) != std::string::npos && question != before)
            ++n;
        // Set for non-matching calls too, so only neighbours fold together: A, A, B, A counts A
        // twice.
        before = question;
    }
    return n;
}

std::vector<std::string> ByHandRoot::calls(unsigned instance) const {
    // The closing tab keeps instance 1 from matching inst=10.
    const std::string head = "inst=" + std::to_string(instance) + "\t";
    std::vector<std::string> out;
    for (const std::string &l : testsupport::simJournal(root_))
        if (l.compare(0, head.size(), head) == 0 && l.find("\tcb=") != std::string::npos &&
            testsupport::commandsCall(l))
            out.push_back(l);
    return out;
}

std::string lineField(const std::string &line, const std::string &name) {
    // Tabs at both ends let the first and last fields match like the others, and by whole name: cb
    // is not found inside xcb.
    const std::string t = "\t" + line + "\t";
    size_t at = t.find("\t" + name + "=");
    if (at == std::string::npos)
        return "";
    at += name.size() + 2;
    return t.substr(at, t.find('\t', at) - at);
}

namespace {

// Base 0 reads the journal's hex, which JSON cannot hold: 0x0a becomes 10. Text without a number
// throws.
std::string decimal(const std::string &text) { return std::to_string(std::stoull(text, nullptr, 0)); }

} // namespace

std::string everyAskFailing(const std::string &line, bool byObject) {
    const std::string cb = lineField(line, "cb"), fn = lineField(line, "fn");
    if (cb.empty())
        return "";
    if (cb != "0x1b") {
        // IOC and PCI information, driver settings, the event queue and the
        // device map; the diagnostic buffer queries and reads, triggers read.
        const bool reads = cb == "0x10" || cb == "0x11" || cb == "0x13" || cb == "0x15" || cb == "0x17" ||
                           cb == "0x1a" || cb == "0x21" || cb == "0x22" || cb == "0x23" ||
                           (cb == "0x1c" && lineField(line, "trigger") == "read");
        return reads ? "{\"callback\": " + decimal(cb) + ", \"errno\": \"EIO\"}" : "";
    }
    const std::string failing = ", \"iocStatus\": 4}";
    if (fn == "0x04") {
        const std::string action = lineField(line, "action"), page = lineField(line, "page");
        if (action != "0" && action != "1" && action != "5" && action != "6")
            return "";
        // page=0x0a.0 splits at the dot into type 10, number 0. The action is left out of the
        // rule.
        return "{\"function\": 4, \"pageType\": " + decimal(page.substr(0, page.find('.'))) +
               ", \"pageNumber\": " + decimal(page.substr(page.find('.') + 1)) +
               (byObject ? ", \"address\": " + decimal(lineField(line, "addr")) : "") + failing;
    }
    if (fn == "0x00" || fn == "0x16") {
        // The reading commands these answers send: INQUIRY, MODE SENSE,
        // RECEIVE DIAGNOSTIC RESULTS, READ CAPACITY, REPORT LUNS, ATA
        // PASS-THROUGH (IDENTIFY DEVICE).
        const std::string op = lineField(line, "cdb").substr(0, 2);
        const char *const reads[] = {"12", "1a", "1c", "25", "5a", "9e", "a0", "a1", "85"};
        for (const char *r : reads)
            if (op == r)
                return "{\"function\": " + decimal(fn) + ", \"device\": " + decimal(lineField(line, "dev")) +
                       ", \"cdb\": " + decimal("0x" + op) + failing;
        return "";
    }
    // The RAID actions that only read: the compatibility check and the
    // operation indicator.
    const std::string raid = lineField(line, "raid");
    // Without byObject these actions match nothing below and get no rule.
    if (byObject && fn == "0x15" && (raid == "0x23" || raid == "0x01"))
        return "{\"function\": 21, \"action\": " + decimal(raid) + ", \"device\": " + decimal(lineField(line, "vol")) +
               failing;
    // Must precede the general test, which also takes 0x12 but drops the image.
    if (byObject && fn == "0x12")
        return "{\"function\": 18, \"image\": " + lineField(line, "image") + failing;
    if (fn == "0x03" || fn == "0x05" || fn == "0x12" || fn == "0x1a" ||
        (fn == "0x17" && lineField(line, "istwi") != "0x02") ||
        (fn == "0x18" && line.find("sep=read") != std::string::npos))
        return "{\"function\": " + decimal(fn) + failing;
    return "";
}

} // namespace answers
