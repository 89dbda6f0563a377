/*
 * Counts reductions per grammar rule in one process-wide vector that grows on demand, and reads
 * the counts back.
 */
#include "MwCoverage.h"

#include <vector>

namespace {
std::vector<unsigned long> &hits() {
    static std::vector<unsigned long> h;
    return h;
}
} // namespace

void mwNoteReduction(int rule) {
    auto &h = hits();
    if (rule < 0)
        return;
    // With an empty vector, rule 40 makes 41 zeros before entry 40 becomes 1.
    if (static_cast<std::size_t>(rule) >= h.size())
        h.resize(rule + 1, 0);
    ++h[rule];
}

namespace kelvra {
namespace grammar {
unsigned long coverageHits(int rule) {
    const auto &h = hits();
    return rule >= 0 && static_cast<std::size_t>(rule) < h.size() ? h[rule] : 0;
}
} // namespace grammar
} // namespace kelvra
