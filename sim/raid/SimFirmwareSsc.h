#pragma once
// SSD-cache flush state of the simulated firmware: the scenario's
// "sscFlush": {"windowSize", "forceFlushCount", "dirtyWindows"}; without it
// the request is an invalid command.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when `opcode` is the flush-state read.
bool sscFlushRecord(const Json &c, uint32_t opcode, std::vector<uint8_t> &reply, uint32_t &status);

} // namespace parvelsim
