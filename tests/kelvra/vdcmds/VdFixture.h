#pragma once
// Fixture of the virtual-drive command tests: kelvra runs in a temporary root
// beside the simulated RAID library, one process per command.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "VdScenarios.h"

namespace vdtest {

using fe::unescape;
using testsupport::TempRoot;

// The answer inside the envelope from the controller line on.
inline std::string body(const std::string &out) {
    size_t from = out.find("Controller = ");
    size_t to = out.find("</string>");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return out;
    return unescape(out.substr(from, to - from));
}

inline std::vector<std::string> words(const std::string &command) {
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
    // Starts the simulated firmware afresh from scenario `s`: no state, no journal.
    void useScenario(const std::string &s) {
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        root.writeFile("/parvelsim/scenario.json", s);
    }
    // kelvra in <root>/work with the clock scale of the test.
    fe::Run run(const std::string &command) {
        fe::Run r;
        r.cwd = root.path() + "/work";
        root.mkdirs("/work");
        testsupport::RunOptions opts;
        opts.env = root.env();
        if (!timeScale.empty())
            opts.env["KELVRA_TEST_TIME_SCALE"] = timeScale;
        opts.cwd = r.cwd;
        opts.timeoutMs = 30000;
        r.r = testsupport::runProgram(testsupport::binDir() + "/kelvra", words(command), opts);
        return r;
    }
    std::string timeScale;
    // The "Progress%" of the drive's row in an operation view, -1 when it shows none.
    int progress(const std::string &out) {
        std::smatch m;
        std::string b = body(out);
        if (std::regex_search(b, m, std::regex(" 0 CC +([0-9]+) In progress")))
            return std::stoi(m[1]);
        return -1;
    }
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

// `s` with its first `from` replaced by `to`; a scenario edit that finds
// nothing fails the test.
inline std::string replaced(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

inline const char *const kSuccessHead = "Controller = 0\nStatus = Success\nDescription = ";
inline const char *const kFailureHead = "Controller = 0\nStatus = Failure\nDescription = ";

} // namespace vdtest
