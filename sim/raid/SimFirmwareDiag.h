#pragma once
// Controller diagnostics of the simulated firmware, from the scenario's
// "diag" object:
//   "selfCheck": {"status", "tests": [{"type", "name", "status"}], "count"}
//     (results only when the request asks for them; "count" poisons the
//     reported number of entries),
//   "loopback": {"status", "phys": [{"disabled", "status", "rate",
//     "counters": [invalid dword, disparity, loss of sync, reset problem]}],
//     "count"},
//   "retentionStatus", "patterns": [{"name", "desc"}], "patternCount".
// Without "diag" the diagnostic group is an invalid command.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when `opcode` belongs to the diagnostic group; `reply` is the data
// of a read, `status` the firmware's answer.
bool diagRequest(const Json &c, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                 std::vector<uint8_t> &reply, bool &read, uint32_t &status);

} // namespace parvelsim
