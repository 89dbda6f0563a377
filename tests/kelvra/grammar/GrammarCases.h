// The rows of cases.txt.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct GrammarCase {
    int line = 0;
    std::string input;
    int result = 0;
    std::string printed;
    unsigned verb = 65535;
    unsigned proc = 0;
    int objType = 0;
    int writer = 2;
    unsigned page = 0;
    std::vector<std::pair<unsigned, std::string>> attrs;
};

std::vector<GrammarCase> loadGrammarCases();

#include <ostream>
// gtest finds this overload through the argument's type and prints the row's line number for a
// failing case instead of its raw bytes.
inline void PrintTo(const GrammarCase &c, std::ostream *os) { *os << "cases.txt:" << c.line; }
