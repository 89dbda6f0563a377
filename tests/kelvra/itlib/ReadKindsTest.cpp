// Every read of the IT and IR libraries' read helpers says what it is to the
// request that makes it (ReadKind, LibraryReads.h): the helpers are the
// functions the libraries' headers declare with a ReadKind parameter, and
// LibraryReads::read; none of them gives that parameter a default, and every
// call of one in the libraries' sources names a kind (ReadKind::RestsOn or
// ReadKind::Answered) or passes on the kind its own caller named.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TempRoot.h"

namespace itlib {
namespace {

std::string source(const std::string &path) { return testsupport::slurp(testsupport::sourceDir() + "/" + path); }

// The text with comments and string literals blanked, so that what remains
// is code.
std::string code(const std::string &text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const size_t end = out.find("*/", i + 2);
            for (; i < out.size() && i < end + 2; ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
        } else if (out.compare(i, 3, "R\"(") == 0) {
            const size_t end = out.find(")\"", i + 3);
            for (; i < out.size() && i < end + 2; ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
        } else if (out[i] == '\'') {
            for (++i; i < out.size() && out[i] != '\''; ++i)
                out[i] = out[i] == '\\' ? (out[i + 1] = ' ', ' ') : ' ';
        } else if (out[i] == '"') {
            for (++i; i < out.size() && out[i] != '"'; ++i)
                out[i] = out[i] == '\\' ? (out[i + 1] = ' ', ' ') : ' ';
        }
    }
    return out;
}

// The files of a folder and its subfolders whose names end in .cpp or .h.
void sources(const std::string &folder, std::vector<std::string> &out) {
    DIR *d = opendir((testsupport::sourceDir() + "/" + folder).c_str());
    if (d == nullptr)
        return;
    for (dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        if (e->d_type == DT_DIR)
            sources(path, out);
        else if (name.size() > 4 &&
                 (name.compare(name.size() - 4, 4, ".cpp") == 0 || name.compare(name.size() - 2, 2, ".h") == 0))
            out.push_back(path);
    }
    closedir(d);
}

// The arguments of the call whose '(' is at `open`, at the top level.
std::vector<std::string> arguments(const std::string &text, size_t open) {
    std::vector<std::string> out;
    int depth = 0;
    size_t from = open + 1;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                out.push_back(text.substr(from, i - from));
                return out;
            }
        } else if (c == ',' && depth == 1) {
            out.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    return out;
}

// The helpers: the functions the headers declare with a ReadKind parameter.
// A declaration that gives it a default is named in `defaulted`.
std::set<std::string> helpers(const std::vector<std::string> &headers, std::vector<std::string> &defaulted) {
    std::set<std::string> out;
    const std::regex decl(R"((\w+)\s*\(([^;{}()]*\bReadKind\s+\w+[^;{}()]*)\))");
    for (const std::string &h : headers) {
        const std::string text = code(source(h));
        for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) {
            out.insert((*it)[1]);
            if (std::regex_search((*it)[2].str(), std::regex(R"(\bReadKind\s+\w+\s*=)")))
                defaulted.push_back(h + ": " + (*it)[1].str());
        }
    }
    return out;
}

TEST(ReadKinds, EveryReadOfTheHelpersNamesItsKind) {
    std::vector<std::string> defaulted;
    std::set<std::string> names = helpers(
        {"kelvra/access/it/zvit.h", "kelvra/access/ir/zvir.h", "kelvra/libmods/TolvUtil/LibraryReads.h"}, defaulted);
    EXPECT_TRUE(defaulted.empty()) << "a read helper's kind has a default: " << defaulted.front();
    // The configuration-page helpers of both libraries and the library read
    // itself are among them.
    for (const char *known : {"GetConfigPage", "GetConfigPageSize", "ReadPage", "read"})
        EXPECT_TRUE(names.count(known)) << known << " declares no ReadKind";
    std::vector<std::string> files;
    for (const char *folder : {"kelvra/access/it", "kelvra/access/ir", "kelvra/access/platform"})
        sources(folder, files);
    ASSERT_FALSE(files.empty());
    size_t calls = 0;
    std::vector<std::string> unnamed;
    for (const std::string &f : files) {
        const std::string text = code(source(f));
        const std::regex call(R"((?:LibraryReads::(read)|\b(\w+))\s*\()");
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const bool library = (*it)[1].matched;
            const std::string name = library ? "read" : (*it)[2].str();
            if (!library && (name == "read" || !names.count(name)))
                continue;
            const size_t open = static_cast<size_t>(it->position() + it->length() - 1);
            // A definition or declaration: its parameter list names the type.
            const std::vector<std::string> args = arguments(text, open);
            bool declares = false, named = false;
            for (const std::string &a : args) {
                declares = declares || std::regex_search(a, std::regex(R"(\bReadKind\s+\w+)"));
                named = named || std::regex_search(a, std::regex(R"(^\s*(ReadKind::(RestsOn|Answered)|kind)\s*$)"));
            }
            if (declares)
                continue;
            ++calls;
            if (!named) {
                const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + it->position(), '\n'));
                unnamed.push_back(f + ":" + std::to_string(line + 1) + " " + name);
            }
        }
    }
    EXPECT_GT(calls, 50u);
    for (const std::string &u : unnamed)
        ADD_FAILURE() << "a read that names no kind: " << u;
}

} // namespace
} // namespace itlib
