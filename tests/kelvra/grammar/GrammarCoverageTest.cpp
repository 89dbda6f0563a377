// Every rule of the grammar is reduced by some row of cases.txt.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "GrammarCases.h"
#include "GrammarHarness.h"
#include "MwCoverage.h"

namespace {

// Rules that no input can reduce, by their left-hand side, with the reason.
const std::map<std::string, std::string> kUnreachable = {
    {"$accept", "the start rule is accepted, never reduced"},
    // After a JBOD address and SHOW only INIT and ERASE select the progress
    // view; every other token (the end included) selects the JBOD view, so
    // the empty progress option is never reduced.
    {"EpdShowOptions", "empty alternative shadowed by the JBOD view"},
};

TEST(GrammarCoverage, EveryRuleIsReducedByTheTable) {
    for (const GrammarCase &c : loadGrammarCases())
        runGrammar(c.input);
    std::string missing;
    std::map<std::string, int> unreached;
    for (int rule = 1; rule < mwCoverageRuleCount(); ++rule) {
        if (kelvra::grammar::coverageHits(rule) > 0)
            continue;
        const std::string lhs = mwCoverageRuleLhs(rule);
        if (kUnreachable.count(lhs) != 0) {
            ++unreached[lhs];
            continue;
        }
        missing += "rule " + std::to_string(rule) + " (" + mwCoverageRuleLhs(rule) + ")\n";
    }
    EXPECT_EQ("", missing);
    // exactly one rule of each listed nonterminal stays unreduced
    for (const auto &u : kUnreachable)
        EXPECT_EQ(1, unreached[u.first]) << u.first;
}

} // namespace
