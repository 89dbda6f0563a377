#pragma once
// Controller records of the simulated firmware that the controller reports
// read: manufacturing records, host information, personality, time.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The answer to a controller-record DCMD: true when `opcode` is one of them,
// with `reply` and `status` set; `source` is the scenario record whose
// "patch" applies to the reply (may be null).
bool ctrlRecord(const Json &c, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, uint32_t &status,
                const Json *&source);

} // namespace parvelsim
