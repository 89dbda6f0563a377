/*
 * Reads the rows of cases.txt from the source tree and turns each into a GrammarCase that tests
 * can compare field by field. loadGrammarCases splits a row into its fields, code() turns token
 * names into numbers, and the repeat and range shorthands are written out in full, so the
 * attribute list has one entry per expected attribute. A wrong field count or an unknown name
 * throws with the line number, while numeric fields go through atoi or atol and become 0 when they
 * hold no digits. Nothing is cached: each call reads the file again.
 */
#include "GrammarCases.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "KlvTokenNames.h"
#include "TempRoot.h"

// Row: input | result | messages | verb | processor | object type | writer |
//      page size | attributes
// "-" is the command object's default; messages are separated by " && ";
// attributes are "KEY=value" separated by "; ", keys without "TOKEN_";
// "KEY=a..b" stands for the values a to b, "KEY=v*n" and "KEY=v (xn)" for
// n times v.
// In the input, "{n*text}" stands for text repeated n times.
namespace {

std::string trim(const std::string &s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return "";
    auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Keeps empty pieces and returns at least one, so an empty string gives one empty piece. Callers
// that want no entries for an empty field have to test for that first.
std::vector<std::string> split(const std::string &s, const std::string &sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            break;
        start = p + sep.size();
    }
    return out;
}

// Digits are taken as the number itself; any other name is looked up with the prefix in front, so
// HELP with "TOKEN_CPID_" finds TOKEN_CPID_HELP. `line` serves the error text alone.
unsigned code(const std::string &name, const char *prefix, int line) {
    if (name == "-")
        return 0;
    if (name.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<unsigned>(std::atoi(name.c_str()));
    int c = klvTokenCode((std::string(prefix) + name).c_str());
    if (c < 0)
        throw std::runtime_error("cases.txt:" + std::to_string(line) + ": unknown name " + name);
    return static_cast<unsigned>(c);
}

std::string expandInput(const std::string &in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i] == '{') {
            // "{3*ab}" becomes "ababab": the count runs up to the star, the text up to the first
            // closing brace, so groups cannot be nested.
            auto star = in.find('*', i), close = in.find('}', i);
            int n = std::atoi(in.substr(i + 1, star - i - 1).c_str());
            std::string text = in.substr(star + 1, close - star - 1);
            for (int k = 0; k < n; ++k)
                out += text;
            i = close + 1;
        } else {
            out += in[i++];
        }
    }
    return out;
}

} // namespace

std::vector<GrammarCase> loadGrammarCases() {
    std::vector<GrammarCase> cases;
    std::ifstream in(testsupport::sourceDir() + "/tests/kelvra/grammar/cases.txt");
    if (!in)
        throw std::runtime_error("cases.txt not found");
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        // Skipped lines are still counted, so `no` matches the line shown in an editor. A comment
        // needs its '#' in the first column.
        if (trim(line).empty() || line[0] == '#')
            continue;
        auto f = split(line, " | ");
        // The separator includes its blanks, so a row without attributes still has to end in " | "
        // to have nine fields.
        if (f.size() != 9)
            throw std::runtime_error("cases.txt:" + std::to_string(no) + ": expected 9 fields");
        GrammarCase c;
        c.line = no;
        c.input = expandInput(trim(f[0]));
        c.result = std::atoi(trim(f[1]).c_str());
        // Not trimmed, because blanks may belong to the message. Each message gets the line feeds
        // that mwerror prints around it.
        const std::string &msgs = f[2];
        if (!msgs.empty())
            for (const auto &m : split(msgs, " && "))
                c.printed += "\n" + m + "\n\n";
        std::string v = trim(f[3]);
        // "-" has to be caught before code(), which would turn it into 0 instead of the default
        // 65535.
        c.verb = v == "-" ? 65535 : code(v, "TOKEN_", no);
        c.proc = code(trim(f[4]), "TOKEN_CPID_", no);
        std::string o = trim(f[5]), w = trim(f[6]), p = trim(f[7]);
        c.objType = o == "-" ? 0 : std::atoi(o.c_str());
        c.writer = w == "-" ? 2 : std::atoi(w.c_str());
        c.page = p == "-" ? 0 : static_cast<unsigned>(std::atol(p.c_str()));
        std::string attrs = trim(f[8]);
        if (!attrs.empty()) {
            for (const auto &a : split(attrs, "; ")) {
                std::string item = a;
                int times = 1;
                // The suffix repeats the whole item, ranges included: "A=1..2 (x2)" gives 1, 2, 1,
                // 2.
                auto rep = item.rfind(" (x");
                if (rep != std::string::npos && item.back() == ')') {
                    times = std::atoi(item.substr(rep + 3).c_str());
                    item = item.substr(0, rep);
                }
                for (int t = 0; t < times; ++t) {
                    auto eq = item.find('=');
                    std::string key = trim(item.substr(0, eq)),
                                val = eq == std::string::npos ? "" : item.substr(eq + 1);
                    unsigned k = code(key, "TOKEN_", no);
                    auto dots = val.find("..");
                    // A star counts as a repeat only when digits alone follow it: "5*3" gives "5"
                    // three times, while "a*b" stays as it is. A range is tested first and
                    // includes both ends.
                    auto star = val.rfind('*');
                    if (dots != std::string::npos && dots > 0) {
                        long lo = std::atol(val.substr(0, dots).c_str()), hi = std::atol(val.substr(dots + 2).c_str());
                        for (long n = lo; n <= hi; ++n)
                            c.attrs.emplace_back(k, std::to_string(n));
                    } else if (star != std::string::npos && star > 0 && val.size() > star + 1 &&
                               val.find_first_not_of("0123456789", star + 1) == std::string::npos) {
                        int n = std::atoi(val.substr(star + 1).c_str());
                        for (int i = 0; i < n; ++i)
                            c.attrs.emplace_back(k, val.substr(0, star));
                    } else {
                        c.attrs.emplace_back(k, val);
                    }
                }
            }
        }
        cases.push_back(c);
    }
    return cases;
}
