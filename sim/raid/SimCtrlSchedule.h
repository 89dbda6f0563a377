#pragma once
// Patrol-read and consistency-check status of the simulated controller.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The answer to a schedule status read: true when `opcode` is one, with the
// 16-byte `reply` from the scenario's "prStatus" or "ccStatus":
// {"iterations": n, "state": s, "done": d}; without one the status is zero.
bool ctrlScheduleStatus(const Json &c, uint32_t opcode, std::vector<uint8_t> &reply);

} // namespace parvelsim
