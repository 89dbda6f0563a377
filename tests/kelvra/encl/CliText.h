#pragma once
// Texts of the real program's answers for the enclosure, PHY, lane and
// firmware-download tests: the answer inside the envelope, a JSON answer
// with the host's system text fixed, command words, and golden files
// (KELVRA_UPDATE_GOLDEN=1 writes them anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace clitext {

// The answer from `from` on, entities decoded.
inline std::string body(const std::string &out, const std::string &from = "Controller = ") {
    size_t at = out.find(from);
    size_t to = out.find("</string>");
    if (at == std::string::npos || to == std::string::npos || to < at)
        return out;
    return fe::unescape(out.substr(at, to - at));
}

inline std::string jsonBody(const std::string &out) {
    std::string s = fe::unescape(out);
    const std::string os = fe::osText();
    for (size_t p = s.find(os); p != std::string::npos; p = s.find(os, p))
        s.replace(p, os.size(), "<os>");
    return s;
}

inline std::vector<std::string> words(const std::string &command) {
    std::vector<std::string> w;
    std::istringstream in(command);
    for (std::string x; in >> x;)
        w.push_back(x);
    return w;
}

inline void expectGolden(const std::string &dir, const std::string &name, const std::string &actual) {
    const std::string path = dir + "/" + name;
    if (std::getenv("KELVRA_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "golden " << path;
}

} // namespace clitext
