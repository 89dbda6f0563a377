#pragma once
// Controller maintenance and patrol-read control of the simulated firmware:
// factory defaults and the firmware transform (recorded in the view's
// "maintenance" list), and the patrol-read state ("prState": 0 stopped,
// 2 active, 4 paused by the user) kept between processes.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when `opcode` is one of them; `changed` when the view must be stored,
// `reply` the data of a read.
bool maintRequest(Json &view, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read,
                  bool &changed, uint32_t &status);

} // namespace parvelsim
