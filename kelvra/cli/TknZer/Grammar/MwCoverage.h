// Rule coverage of the instrumented parser (test builds only).
#pragma once

void mwNoteReduction(int rule);

int mwCoverageRuleCount(); // rules, including rule 0
const char *mwCoverageRuleLhs(int rule);

namespace kelvra {
namespace grammar {
// Times each rule was reduced since the process started.
unsigned long coverageHits(int rule);
} // namespace grammar
} // namespace kelvra
