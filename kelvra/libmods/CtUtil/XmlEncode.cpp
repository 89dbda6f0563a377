#include "XmlEncode.h"

#include <cctype>
#include <cstring>

std::string xml_encode(const std::string &in) {
    std::string out;
    out.reserve(in.size());
    for (char ch : in) {
        if (ch == '\0')
            break;
        signed char c = static_cast<signed char>(ch);
        if (c < 32 && !(c >= 0 && std::isspace(static_cast<unsigned char>(c)))) {
            out += ' ';
            continue;
        }
        switch (ch) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += ch; break;
        }
    }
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
