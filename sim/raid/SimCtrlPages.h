#pragma once
// Extended manufacturing configuration pages of the simulated controller.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The answer to a configuration-page read: true when `opcode` is one, with
// `reply` (the request header, then the page) and `status` set. The
// scenario's "mfgPages": [{"page": n, "patch": [[offset, width, value]]}]
// lists the pages the controller has; offsets count from the page's start.
bool ctrlPageRecord(const Json &c, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                    uint32_t &status);

} // namespace parvelsim
