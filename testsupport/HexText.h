#pragma once
// Bytes as lower-case hex digits, each pair followed by `after`.
#include <string>

namespace testsupport {

template <class Bytes>
std::string hexText(const Bytes &bytes, const std::string &after = "") {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
        s += after;
    }
    return s;
}

} // namespace testsupport
