#include "XmlEncode.h"

#include <cstring>

namespace {
// What a character becomes, by code: 0 it stays, 1 a blank (control
// characters other than white space, and bytes from 0x80 on), then the
// entities of the quote, ampersand, apostrophe and angle brackets.
const char *const kReplacement[] = {nullptr, " ", "&quot;", "&amp;", "&apos;", "&lt;", "&gt;"};

constexpr unsigned char codeOf(int b) {
    return b >= 0x80 || (b < 32 && !(b >= '\t' && b <= '\r')) ? 1
           : b == '"'                                         ? 2
           : b == '&'                                         ? 3
           : b == '\''                                        ? 4
           : b == '<'                                         ? 5
           : b == '>'                                         ? 6
                                                              : 0;
}

struct Codes {
    unsigned char of[256];
    constexpr Codes() : of() {
        for (int b = 0; b < 256; ++b)
            of[b] = codeOf(b);
    }
};
constexpr Codes kCodes;
} // namespace

// Ends at the first NUL. Runs of plain characters are copied in one piece.
std::string xml_encode(const std::string &in) {
    std::string out;
    out.reserve(in.size());
    const char *p = in.c_str(), *plain = p;
    for (; *p != '\0'; ++p) {
        const unsigned char code = kCodes.of[static_cast<unsigned char>(*p)];
        if (code == 0)
            continue;
        out.append(plain, static_cast<size_t>(p - plain));
        out += kReplacement[code];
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
