#pragma once
// Configuration pages of the simulated firmware other than SAS PHY page 1,
// through the configuration-page pass-through: the scenario's "cfgPages":
// [{"type", "number", "address", "ext", "bytes": [...]}]. Action 0 answers
// the four-byte header (its length byte is the page's size), 1 and 6 the
// page, 2 and 4 store the page sent (kept in the view). A page not held is
// an invalid page (IOC status 0x22 in the reply).
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when the request is one of these; `changed` when the view must be stored.
bool cfgPageRequest(Json &view, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                    bool &read, bool &changed, uint32_t &status);

} // namespace parvelsim
