#pragma once
// URL record with its parser, text builders and percent-encoder, and the
// numeric-address tests.
#include <string>

namespace qarnsrv {

struct URL {
    std::string scheme, userName, password, host;
    unsigned port = 0; // 0: none given
    std::string path, query, fragment;

    bool Parse(const char *text);
    std::string ToString() const;
    std::string GetRequestPath() const;
    static bool NeedsEncoding(const std::string &text);
    static std::string Encode(const std::string &text);
};

bool IsNumericIPv4Address(const std::string &text);
bool IsNumericIPv6Address(const std::string &text);
bool IsNumericAddress(const std::string &text);

std::string GetApplicationPath();
std::string GetApplicationDirectory();

} // namespace qarnsrv
