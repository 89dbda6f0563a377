/*
 * Turns JSON text into a tree of Json values and back, and offers helpers for whole files and hex
 * strings. parseJson drives a recursive-descent parser that moves one cursor through the text and
 * reports the first error with its offset; writeJson walks the tree and emits compact text. Object
 * members are kept as a list in input order, and lookups scan it from the front. The reading
 * accessors fall back to a default or an empty list when a member is missing or of an unsuitable
 * kind, while the editing helpers change the tree in place and hand out pointers into it.
 */
#include "MiniJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace parvelsim {

namespace {

// Lets list() return a reference even when there is no array; being static, it outlives the call.
const std::vector<Json> kEmpty;

// The text is held by reference and must outlive the parser. Methods advance the shared cursor i
// and return false on failure, without moving it back.
struct Parser {
    const std::string &t;
    size_t i = 0;
    std::string err;

    explicit Parser(const std::string &text) : t(text) {}

    void ws() {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t'))
            ++i;
    }
    // The first message is kept, as it is the one closest to the cause. Returning false lets
    // callers fail and return in one statement.
    bool fail(const std::string &m) {
        if (err.empty())
            err = m + " at offset " + std::to_string(i);
        return false;
    }
    // Near the end of the text compare() sees a shorter piece, so "tru" fails cleanly. What
    // follows the word is left to the caller: in "truex" the x is rejected there.
    bool lit(const char *w) {
        size_t n = std::char_traits<char>::length(w);
        if (t.compare(i, n, w) != 0)
            return fail("bad literal");
        i += n;
        return true;
    }
    bool str(std::string &out) {
        if (i >= t.size() || t[i] != '"')
            return fail("expected string");
        ++i;
        while (i < t.size() && t[i] != '"') {
            char c = t[i++];
            if (c == '\\') {
                if (i >= t.size())
                    return fail("bad escape");
                char e = t[i++];
                switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (i + 4 > t.size())
                        return fail("bad unicode escape");
                    unsigned v = std::stoul(t.substr(i, 4), nullptr, 16);
                    i += 4;
                    // Encodes the code unit as one, two or three UTF-8 bytes depending on its
                    // size: 00e9 becomes C3 A9 and 20ac becomes E2 82 AC.
                    if (v < 0x80) {
                        out += static_cast<char>(v);
                    } else if (v < 0x800) {
                        out += static_cast<char>(0xC0 | (v >> 6));
                        out += static_cast<char>(0x80 | (v & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (v >> 12));
                        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (v & 0x3F));
                    }
                    break;
                }
                // Quote, backslash and slash stand for themselves, and so does any letter not
                // listed above.
                default:
                    out += e;
                }
            } else {
                out += c;
            }
        }
        // The loop stops at a closing quote or at the end of the text; this test tells the two
        // apart.
        if (i >= t.size())
            return fail("unterminated string");
        ++i;
        return true;
    }
    // Expects a freshly constructed v, because members and elements are appended and the false
    // literal sets just the kind. It calls itself for nested values with depth one higher.
    bool value(Json &v, int depth) {
        // Bounds the recursion so that deeply nested input cannot exhaust the stack. The outermost
        // value has depth 0, so a value inside 65 containers is refused.
        if (depth > 64)
            return fail("nesting too deep");
        ws();
        if (i >= t.size())
            return fail("unexpected end");
        char c = t[i];
        if (c == '{') {
            v.kind = Json::Object;
            ++i;
            ws();
            // The empty object is handled before the loop because the loop insists on a key. For
            // the same reason a comma right before the closing brace is an error.
            if (i < t.size() && t[i] == '}') {
                ++i;
                return true;
            }
            for (;;) {
                ws();
                std::string k;
                if (!str(k))
                    return false;
                ws();
                if (i >= t.size() || t[i] != ':')
                    return fail("expected ':'");
                ++i;
                Json m;
                if (!value(m, depth + 1))
                    return false;
                // A repeated key is stored again rather than merged; get() then finds the first
                // one, and writing the tree emits both.
                v.obj.emplace_back(k, std::move(m));
                ws();
                if (i < t.size() && t[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < t.size() && t[i] == '}') {
                    ++i;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++i;
            ws();
            // As with objects, the empty case must be caught here, since the loop requires an
            // element after the bracket and after each comma.
            if (i < t.size() && t[i] == ']') {
                ++i;
                return true;
            }
            for (;;) {
                Json m;
                if (!value(m, depth + 1))
                    return false;
                v.arr.push_back(std::move(m));
                ws();
                if (i < t.size() && t[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < t.size() && t[i] == ']') {
                    ++i;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return str(v.str);
        }
        if (c == 't') {
            v.kind = Json::Bool;
            v.b = true;
            return lit("true");
        }
        if (c == 'f') {
            v.kind = Json::Bool;
            return lit("false");
        }
        if (c == 'n') {
            v.kind = Json::Null;
            return lit("null");
        }
        // Anything not recognised so far is tried as a number. The characters a number can contain
        // are collected first and then converted by strtod to a double, which holds whole numbers
        // exactly up to 2^53.
        size_t start = i;
        if (t[i] == '-')
            ++i;
        while (i < t.size() && (isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.' || t[i] == 'e' ||
                                t[i] == 'E' || t[i] == '+' || t[i] == '-'))
            ++i;
        // The cursor did not move, so the character cannot start any value. A comma followed by a
        // closing square bracket ends up here.
        if (start == i)
            return fail("unexpected character");
        v.kind = Json::Number;
        v.num = std::strtod(t.substr(start, i - start).c_str(), nullptr);
        return true;
    }
};

void escape(const std::string &s, std::string &out) {
    out += '"';
    // Iterating as unsigned char matters: with a signed char, bytes from 0x80 up would be negative
    // and be taken for control characters. As it is, UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void write(const Json &v, std::string &out) {
    switch (v.kind) {
    case Json::Null:
        out += "null";
        break;
    case Json::Bool:
        out += v.b ? "true" : "false";
        break;
    case Json::Number: {
        char b[40];
        // Whole numbers are printed without exponent or fraction, so 4096 stays 4096; the limit
        // keeps them to 20 digits, well within b. Others get 17 significant digits, enough to read
        // back the same double: 0.1 is written as 0.10000000000000001.
        if (std::floor(v.num) == v.num && std::fabs(v.num) < 1.8e19)
            std::snprintf(b, sizeof b, "%.0f", v.num);
        else
            std::snprintf(b, sizeof b, "%.17g", v.num);
        out += b;
        break;
    }
    case Json::String:
        escape(v.str, out);
        break;
    case Json::Array:
        out += '[';
        for (size_t k = 0; k < v.arr.size(); ++k) {
            if (k)
                out += ',';
            write(v.arr[k], out);
        }
        out += ']';
        break;
    case Json::Object:
        out += '{';
        for (size_t k = 0; k < v.obj.size(); ++k) {
            if (k)
                out += ',';
            escape(v.obj[k].first, out);
            out += ':';
            write(v.obj[k].second, out);
        }
        out += '}';
        break;
    }
}

} // namespace

// Returns null for a missing key and also when this value is not an object. The pointer refers
// into the tree and is valid until the member list changes.
const Json *Json::get(const std::string &key) const {
    if (kind != Object)
        return nullptr;
    for (const auto &m : obj)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

uint64_t Json::u(const std::string &key, uint64_t dflt) const {
    const Json *v = get(key);
    if (!v)
        return dflt;
    if (v->kind == Number)
        return static_cast<uint64_t>(v->num);
    // Base 0 accepts prefixes, so "0x1000" gives 4096 and "010" gives 8. A string also carries
    // 64-bit values that a double could not hold exactly. Text with no digits gives 0, not the
    // default.
    if (v->kind == String)
        return std::strtoull(v->str.c_str(), nullptr, 0);
    if (v->kind == Bool)
        return v->b ? 1 : 0;
    return dflt;
}

// Does no conversion: a number or boolean under this key yields the default.
std::string Json::s(const std::string &key, const std::string &dflt) const {
    const Json *v = get(key);
    return (v && v->kind == String) ? v->str : dflt;
}

// Accepts booleans and numbers, where nonzero means true. A string such as "true" yields the
// default.
bool Json::flag(const std::string &key, bool dflt) const {
    const Json *v = get(key);
    if (!v)
        return dflt;
    if (v->kind == Bool)
        return v->b;
    if (v->kind == Number)
        return v->num != 0;
    return dflt;
}

// Callers can loop over the result without checking that the member exists or is an array.
const std::vector<Json> &Json::list(const std::string &key) const {
    const Json *v = get(key);
    return (v && v->kind == Array) ? v->arr : kEmpty;
}

bool parseJson(const std::string &text, Json &out, std::string &error) {
    Parser p(text);
    // Clears what an earlier use left in out. After a failure it may hold the part parsed so far,
    // so the return value must be checked first.
    out = Json();
    if (!p.value(out, 0)) {
        error = p.err;
        return false;
    }
    p.ws();
    // One value must fill the whole text apart from surrounding whitespace: "{} x" fails at offset
    // 3.
    if (p.i != text.size()) {
        error = "trailing characters at offset " + std::to_string(p.i);
        return false;
    }
    return true;
}

std::string writeJson(const Json &value) {
    std::string out;
    write(value, out);
    return out;
}

bool readFile(const std::string &path, std::string &out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    // Cleared after the file has been opened, so a failed open leaves the caller's string as it
    // was.
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return true;
}

// Writes a temporary file next to the target and renames it over the target, so a reader sees
// either the old or the new content. The shared directory keeps the rename within one filesystem,
// and the process id keeps two processes from using the same temporary name.
bool writeFileAtomic(const std::string &path, const std::string &content) {
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose flushes buffered data, so its failure counts as a write failure. It stands first in
    // the condition so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // The target has not been touched on this path; just the temporary file has to go.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Gives two lower-case digits per byte, high half first, so 0x0F becomes "0f".
std::string hexOf(const uint8_t *p, size_t n) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Converts digit pairs and drops an unpaired last character: "abc" gives the single byte 0xAB.
std::vector<uint8_t> unhex(const std::string &s) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return b;
}

Json jsonNumber(double v) {
    Json j;
    j.kind = Json::Number;
    j.num = v;
    return j;
}

Json jsonString(const std::string &v) {
    Json j;
    j.kind = Json::String;
    j.str = v;
    return j;
}

// The modifiable counterpart of Json::get. Adding a member to the same object can move the list
// and invalidate the returned pointer.
Json *member(Json &obj, const std::string &key) {
    for (auto &m : obj.obj)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

// An existing member keeps its position and a new one goes to the end. A value of another kind is
// first turned into an object.
void setMember(Json &obj, const std::string &key, const Json &value) {
    if (obj.kind != Json::Object)
        obj.kind = Json::Object;
    if (Json *m = member(obj, key)) {
        *m = value;
        return;
    }
    obj.obj.emplace_back(key, value);
}

Json *arrayMember(Json &obj, const std::string &key) {
    Json *l = member(obj, key);
    if (!l) {
        Json a;
        a.kind = Json::Array;
        setMember(obj, key, a);
        // setMember stored a copy of a, so the pointer to the stored array has to be looked up
        // again.
        l = member(obj, key);
    }
    // A member of another kind is turned into an empty array, so the caller gets a usable array
    // and not null.
    if (l->kind != Json::Array) {
        l->kind = Json::Array;
        l->arr.clear();
    }
    return l;
}

} // namespace parvelsim
