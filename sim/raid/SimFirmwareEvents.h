#pragma once
// The event log of the simulated firmware ("events": {"oldest", "clear",
// "shutdown", "boot", "records": [{"seq", "time", "code", "class", "locale",
// "argType", "description", "patch"}]}, and the events the configuration
// rules logged): its sequence numbers, the count and list of the events from
// a start on that match a class/locale word, and its clearing (kept).
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// False when `opcode` is not an event request. `overCount` poisons the
// count of a list.
bool eventRequest(Json &view, uint32_t opcode, const uint8_t *mbox, uint32_t len, bool overCount,
                  std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status);

} // namespace parvelsim
