#include "redfish/Url.h"

#include "redfish/RfBase.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace qarnsrv {

namespace {
size_t findFirstOf(const std::string &s, const char *set, size_t from) {
    size_t p = s.find_first_of(set, from);
    return p == std::string::npos ? s.size() : p;
}
} // namespace

bool URL::Parse(const char *text) {
    kvrf::RfTrace trace("URL::Parse");
    scheme.clear();
    userName.clear();
    password.clear();
    host.clear();
    path.clear();
    query.clear();
    fragment.clear();
    port = 0;
    const std::string s = text ? text : "";
    size_t pos = 0;
    size_t stop = findFirstOf(s, ":/?#", 0);
    if (stop < s.size() && s[stop] == ':') {
        if (stop == 0)
            return false;
        if (stop + 1 >= s.size() || !std::isdigit((unsigned char)s[stop + 1])) {
            scheme = s.substr(0, stop);
            pos = stop + 1;
        }
    }
    if (s.compare(pos, 2, "//") == 0) {
        pos += 2;
        size_t at = findFirstOf(s, "@/?#", pos);
        if (at < s.size() && s[at] == '@') {
            size_t u = findFirstOf(s, ":@", pos);
            userName = s.substr(pos, u - pos);
            if (s[u] == ':')
                password = s.substr(u + 1, at - u - 1);
            pos = at + 1;
        }
    }
    size_t h = findFirstOf(s, ":/?#", pos);
    host = s.substr(pos, h - pos);
    pos = h;
    if (pos < s.size() && s[pos] == ':') {
        size_t e = findFirstOf(s, "/?#", pos + 1);
        std::string p = s.substr(pos + 1, e - pos - 1);
        if (p.empty())
            return false;
        unsigned long v = 0;
        for (char c : p) {
            if (!std::isdigit((unsigned char)c))
                return false;
            if (v <= 65535) // larger values fail below; stop growing
                v = v * 10 + (unsigned long)(c - '0');
        }
        if (v < 1 || v > 65535)
            return false;
        port = (unsigned)v;
        pos = e;
    }
    size_t q = findFirstOf(s, "?#", pos);
    path = s.substr(pos, q - pos);
    pos = q;
    if (pos < s.size() && s[pos] == '?') {
        size_t f = findFirstOf(s, "#", pos);
        query = s.substr(pos, f - pos);
        pos = f;
    }
    if (pos < s.size() && s[pos] == '#')
        fragment = s.substr(pos);
    return true;
}

std::string URL::ToString() const {
    kvrf::RfTrace trace("URL::ToString");
    if (host.empty() && path.empty() && fragment.empty())
        return std::string();
    std::string out;
    if (!scheme.empty())
        out += scheme + ":";
    if (!scheme.empty() || !host.empty())
        out += "//";
    if (!host.empty()) {
        if (!userName.empty()) {
            out += userName;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += host;
        if (port)
            out += ":" + std::to_string(port);
    }
    out += path;
    if (!query.empty())
        out += (query[0] == '?' ? "" : "?") + query;
    if (!fragment.empty())
        out += (fragment[0] == '#' ? "" : "#") + fragment;
    return out;
}

std::string URL::GetRequestPath() const {
    kvrf::RfTrace trace("URL::GetRequestPath");
    std::string out = path.empty() ? "/" : path;
    if (!query.empty())
        out += (query[0] == '?' ? "" : "?") + query;
    return out;
}

namespace {
bool needs(unsigned char c) { return c < 0x21 || c >= 0x80 || std::strchr("!*'();:@&=+$,/?%#[]", c) != nullptr; }
} // namespace

bool URL::NeedsEncoding(const std::string &text) {
    kvrf::RfTrace trace("URL::NeedsEncoding");
    for (unsigned char c : text)
        if (needs(c))
            return true;
    return false;
}

std::string URL::Encode(const std::string &text) {
    kvrf::RfTrace trace("URL::Encode");
    size_t count = 0;
    for (unsigned char c : text)
        count += needs(c);
    if (count == 0)
        return text;
    std::string out;
    out.reserve(text.size() + 2 * count);
    for (unsigned char c : text) {
        if (needs(c)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", (unsigned)c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool IsNumericIPv4Address(const std::string &t) {
    kvrf::RfTrace trace("IsNumericIPv4Address");
    if (t.empty() || t.find('.') == std::string::npos)
        return false;
    for (char c : t)
        if (!std::isdigit((unsigned char)c) && c != '.')
            return false;
    return true;
}

bool IsNumericIPv6Address(const std::string &t) {
    kvrf::RfTrace trace("IsNumericIPv6Address");
    if (t.empty() || t.find(':') == std::string::npos)
        return false;
    for (char c : t)
        if (!std::isxdigit((unsigned char)c) && (c == '\0' || !std::strchr(":[]%", c)))
            return false;
    return true;
}

bool IsNumericAddress(const std::string &t) {
    kvrf::RfTrace trace("IsNumericAddress");
    return IsNumericIPv4Address(t) || IsNumericIPv6Address(t);
}

std::string GetApplicationPath() {
    kvrf::RfTrace trace("GetApplicationPath");
    return std::string();
}

std::string GetApplicationDirectory() {
    kvrf::RfTrace trace("GetApplicationDirectory");
    return ".";
}

} // namespace qarnsrv
