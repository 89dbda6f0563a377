#pragma once
// The two ways a read of the running command stays pending and stops the
// library's writes: an answer found that cannot be so, and a failed read.
#include <functional>
#include <vector>

#include "FailedReads.h"
#include "TolvStatus.h"

namespace kelvra_test {

struct PendingRead {
    const char *what;
    std::function<void()> note; // puts the read in the command's record
    unsigned status;            // the status a stopped write answers
};

inline std::vector<PendingRead> pendingReads() {
    return {
        {"an answer that cannot be so", [] { failedReads().inconsistent("a page names another device"); },
         TOLV_STATUS_INCONSISTENT_ANSWER},
        {"a failed read", [] { failedReads().note(1, 0x4004, "a page"); }, 0x4004},
    };
}

} // namespace kelvra_test
