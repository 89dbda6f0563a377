// Every row of cases.txt: a command line (or token list) and the command
// object and message that the grammar must leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GrammarCases.h"
#include "GrammarHarness.h"
#include "KlvTokenNames.h"

namespace {

// "KEY=value; ..." with runs of one attribute shown once with their count.
std::string attrText(const std::vector<std::pair<unsigned, std::string>> &attrs) {
    std::string s;
    // Only neighbouring equal pairs are joined, so the order of the attributes still counts: A, A,
    // B gives "A (x2); B", while A, B, A stays three items.
    for (std::size_t i = 0; i < attrs.size();) {
        std::size_t j = i;
        while (j < attrs.size() && attrs[j] == attrs[i])
            ++j;
        const char *name = klvTokenName(attrs[i].first);
        if (!s.empty())
            s += "; ";
        // substr(6) drops the first six characters, the length of "TOKEN_", and throws if a name
        // is shorter. A code without a name is shown as its number.
        s += (name != nullptr ? std::string(name).substr(6) : std::to_string(attrs[i].first)) + "=" + attrs[i].second;
        if (j - i > 1)
            s += " (x" + std::to_string(j - i) + ")";
        i = j;
    }
    return s;
}

class GrammarTable : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTable, LeavesTheExpectedCommandObject) {
    const GrammarCase &c = GetParam();
    // Each failure below carries the row's line in cases.txt and at most 200 characters of its
    // input.
    SCOPED_TRACE("cases.txt:" + std::to_string(c.line) + ": " + c.input.substr(0, 200));
    ParseOutcome out = runGrammar(c.input);
    EXPECT_EQ(c.result, out.result);
    EXPECT_EQ(c.printed, out.printed);
    EXPECT_EQ(c.verb, out.verb);
    EXPECT_EQ(c.proc, out.proc);
    EXPECT_EQ(c.objType, out.objType);
    EXPECT_EQ(c.writer, out.writer);
    EXPECT_EQ(c.page, out.page);
    EXPECT_TRUE(out.mwcli);
    EXPECT_EQ(attrText(c.attrs), attrText(out.attrs));
    // Prints what the grammar really left, as one line with " | " between the fields. This needs
    // both a failed check and the environment variable, whose value does not matter.
    if (::testing::Test::HasFailure() && std::getenv("GRAMMAR_SHOW_ROWS") != nullptr) {
        std::string msg = out.printed;
        // Blank lines must go first, because the next loop deletes single newlines: "a\n\nb\n"
        // becomes "a && b\n" and then "a && b".
        for (std::size_t p; (p = msg.find("\n\n")) != std::string::npos;)
            msg.replace(p, 2, " && ");
        for (std::size_t p; (p = msg.find('\n')) != std::string::npos;)
            msg.erase(p, 1);
        // A message that ended in a blank line now ends in " && ", so those four characters are
        // cut.
        if (msg.size() >= 4 && msg.compare(msg.size() - 4, 4, " && ") == 0)
            msg.resize(msg.size() - 4);
        const char *v = klvTokenName(out.verb);
        const char *p = klvCpIdName(out.proc);
        std::printf("ROW %d: %s | %d | %s | %s | %s | %d | %d | %u | %s\n", c.line, c.input.c_str(), out.result,
                    msg.c_str(), out.verb == 65535 ? "-" : (v ? v + 6 : "?"), out.proc == 0 ? "-" : (p ? p + 11 : "?"),
                    out.objType, out.writer, out.page, attrText(out.attrs).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GrammarTable, ::testing::ValuesIn(loadGrammarCases()),
                         [](const ::testing::TestParamInfo<GrammarCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

} // namespace
