#include "HttpMessage.h"

#include <cctype>
#include <cstdlib>

namespace zuvsim {

namespace {
bool iequals(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
std::string find(const HeaderList &h, const std::string &name) {
    for (const auto &kv : h)
        if (iequals(kv.first, name))
            return kv.second;
    return std::string();
}
} // namespace

std::string HttpRequest::header(const std::string &name) const { return find(headers, name); }
std::string HttpResponse::header(const std::string &name) const { return find(headers, name); }

void HttpResponse::setHeader(const std::string &name, const std::string &value) {
    for (auto &kv : headers)
        if (iequals(kv.first, name)) {
            kv.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

bool parseRequest(const std::string &text, HttpRequest &out, size_t *consumed) {
    size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    HttpRequest r;
    size_t lineEnd = text.find("\r\n");
    std::string start = text.substr(0, lineEnd);
    size_t s1 = start.find(' ');
    size_t s2 = start.rfind(' ');
    if (s1 == std::string::npos || s2 == s1)
        return false;
    r.method = start.substr(0, s1);
    r.target = start.substr(s1 + 1, s2 - s1 - 1);
    r.version = start.substr(s2 + 1);
    size_t pos = lineEnd + 2;
    while (pos < headEnd + 2) {
        size_t e = text.find("\r\n", pos);
        std::string line = text.substr(pos, e - pos);
        pos = e + 2;
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        r.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    size_t bodyStart = headEnd + 4;
    if (iequals(r.header("Transfer-Encoding"), "chunked")) {
        size_t p = bodyStart;
        for (;;) {
            size_t e = text.find("\r\n", p);
            if (e == std::string::npos)
                return false;
            char *end = nullptr;
            std::string sizeText = text.substr(p, e - p);
            unsigned long n = std::strtoul(sizeText.c_str(), &end, 16);
            if (end == sizeText.c_str())
                return false;
            p = e + 2;
            if (n == 0) {
                size_t fin = text.find("\r\n", p);
                if (fin == std::string::npos)
                    return false;
                p = fin + 2;
                break;
            }
            if (text.size() < p + n + 2)
                return false;
            r.body.append(text, p, n);
            p += n + 2;
        }
        if (consumed)
            *consumed = p;
    } else {
        std::string cl = r.header("Content-Length");
        size_t n = cl.empty() ? 0 : std::strtoul(cl.c_str(), nullptr, 10);
        if (text.size() < bodyStart + n)
            return false;
        r.body = text.substr(bodyStart, n);
        if (consumed)
            *consumed = bodyStart + n;
    }
    out = std::move(r);
    return true;
}

std::string reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 207:
        return "Multi-Status";
    case 304:
        return "Not Modified";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 412:
        return "Precondition Failed";
    case 415:
        return "Unsupported Media Type";
    case 418:
        return "I'm a teapot";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

std::string serialize(const HttpResponse &r) {
    std::string out = r.version + " " + std::to_string(r.status) + " " + r.reason + "\r\n";
    bool chunked = iequals(r.header("Transfer-Encoding"), "chunked");
    for (const auto &kv : r.headers)
        if (!iequals(kv.first, "Content-Length"))
            out += kv.first + ": " + kv.second + "\r\n";
    if (!chunked)
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "\r\n";
    if (chunked) {
        if (!r.body.empty()) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", r.body.size());
            out += size + r.body + "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        out += r.body;
    }
    return out;
}

HttpResponse jsonResponse(int status, const std::string &body) {
    HttpResponse r;
    r.status = status;
    r.reason = reasonPhrase(status);
    r.setHeader("Content-Type", "application/json");
    r.body = body;
    return r;
}

} // namespace zuvsim
