#pragma once
// The battery unit of the simulated firmware ("battery" of a controller):
// status, capacity, design, properties (kept after a write), modes, VPD,
// the gas-gauge read, sleep, seal and learn (active for "learnSeconds" on the
// scaled clock), and the controller clock in seconds.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The answer to a battery DCMD: false when `opcode` is not one of them.
// `read` tells whether `reply` goes to the caller; `changed` that `view`
// changed and must be stored.
bool bbuRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len, uint64_t nowMs,
                double scale, std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status);

} // namespace parvelsim
