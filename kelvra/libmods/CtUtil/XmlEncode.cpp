#include "XmlEncode.h"

#include <cctype>
#include <cstring>

namespace {
// What the character becomes, or nullptr when it stays as it is: control
// characters other than white space, and bytes from 0x80 on, become blanks.
const char *replacement(char ch) {
    signed char c = static_cast<signed char>(ch);
    if (c < 32 && !(c >= 0 && std::isspace(static_cast<unsigned char>(c))))
        return " ";
    switch (ch) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}
} // namespace

// Ends at the first NUL. Runs of plain characters are copied in one piece.
std::string xml_encode(const std::string &in) {
    std::string out;
    out.reserve(in.size());
    const char *p = in.c_str(), *plain = p;
    for (; *p != '\0'; ++p) {
        const char *r = replacement(*p);
        if (r == nullptr)
            continue;
        out.append(plain, static_cast<size_t>(p - plain));
        out += r;
        plain = p + 1;
    }
    out.append(plain, static_cast<size_t>(p - plain));
    return out;
}

void xml_encode(const char *in, char *out) {
    if (out == nullptr)
        return;
    if (in == nullptr) {
        *out = '\0';
        return;
    }
    std::string enc = xml_encode(std::string(in));
    std::memcpy(out, enc.c_str(), enc.size() + 1);
}
