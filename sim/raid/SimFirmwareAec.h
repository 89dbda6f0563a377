#pragma once
// Automatic event capture of the simulated firmware. A controller captures
// only when its scenario has an "aec" member ({"segments": [hex, ...]}); the
// control state ("aecState": control, mode, events, maskHost, maskFw) is
// kept in the view between processes.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when `opcode` is one of the capture commands; `changed` when the view
// must be stored, `reply` the data of a read.
bool aecRequest(Json &view, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read,
                bool &changed, uint32_t &status);

} // namespace parvelsim
