#pragma once
// Test helper shared by the kavri test areas: a text cut into its lines.
#include <sstream>
#include <string>
#include <vector>

namespace kavritest {

// The lines of the text without their line breaks; a last line without a
// break counts too.
inline std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

} // namespace kavritest
