/*
 * Turns a report into text that is the same on any host and compares it with a stored file. A test
 * passes its output through normalised() first and then hands it to expectGolden(), which reads
 * the stored text with slurpFile() or, in update mode, replaces it.
 */
#pragma once
// Golden files of the show reports: the host's clock, name and system text
// replaced by fixed texts; KELVRA_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "E2EHelpers.h"

namespace showtest {

inline std::string slurpFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string normalised(const std::string &out) {
    std::string s =
        std::regex_replace(out, std::regex("Current System Date/time = [^\n]*"), "Current System Date/time = <now>");
    // In JSON output the value ends at the next "&", the start of the closing &quot;, where the
    // plain text form runs to the line end.
    s = std::regex_replace(s, std::regex("(&quot;Current System Date/time&quot; : &quot;)[^&]*"), "$1<now>");
    s = std::regex_replace(s, std::regex("(&quot;Host Name&quot; : &quot;)[^&]*"), "$1<host>");
    s = std::regex_replace(s, std::regex("Host Name = [^\n]*"), "Host Name = <host>");
    const std::string os = fe::osText();
    for (size_t p = s.find(os); p != std::string::npos; p = s.find(os, p))
        s.replace(p, os.size(), "<os>");
    return s;
}

inline void expectGolden(const std::string &name, const std::string &actual) {
    std::string path = std::string(KELVRA_SHOW_GOLDEN_DIR) + "/" + name;
    // An update run returns before the comparison, so it checks nothing here.
    if (std::getenv("KELVRA_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, slurpFile(path)) << "golden " << path;
}

} // namespace showtest
