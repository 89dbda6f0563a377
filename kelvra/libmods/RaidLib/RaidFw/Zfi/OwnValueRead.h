#pragma once
// A read whose failure its caller answers with a value of its own (a fixed
// text, a fallback to other data, a key left out): the failure fails no
// answer and stops no write. An answer that cannot be so is no failure the
// value stands for: it stays pending.
#include <type_traits>

#include "FailedReads.h"

namespace zfi {

// Runs `read` and answers for what failed in it; returns what it returns.
template <class Read>
auto ownValue(Read read) -> decltype(read()) {
    const FailureMark mark;
    if constexpr (std::is_void<decltype(read())>::value) {
        read();
        mark.answerFailed();
    } else {
        auto result = read();
        mark.answerFailed();
        return result;
    }
}

} // namespace zfi
