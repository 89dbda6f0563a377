#pragma once
// Reading members and property rows out of an answer of the real program.
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace rowtext {

// The first string member `key` of the (XML-encoded) answer, or "".
inline std::string member(const std::string &out, const std::string &key) {
    std::smatch m;
    std::string s = fe::unescape(out);
    return std::regex_search(s, m, std::regex("\"" + key + "\" : \"([^\"]*)\"")) ? m[1].str() : "";
}

// The {nameKey, "Value"} rows of the array `key`, as "name=value".
inline std::vector<std::string> section(const std::string &out, const std::string &key, const std::string &nameKey) {
    std::string s = fe::unescape(out);
    std::vector<std::string> rows;
    size_t at = s.find("\"" + key + "\" : [");
    if (at == std::string::npos)
        return rows;
    std::string body = s.substr(at, s.find(']', at) - at);
    std::regex row("\"" + nameKey + "\" : \"([^\"]*)\",\\s*\"Value\" : (\"([^\"]*)\"|(-?[0-9]+))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back((*it)[1].str() + "=" + ((*it)[3].matched ? (*it)[3].str() : (*it)[4].str()));
    return rows;
}

} // namespace rowtext
