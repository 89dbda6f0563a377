#pragma once
// Span layout of a new virtual drive by the simulated firmware: the drives
// named in the request are laid out two to a span, an odd one joining the
// last span; at most eight spans, more drives are refused.
#include <cstdint>
#include <vector>

namespace parvelsim {

// True when `opcode` is the span-layout request; `reply` is the request
// with its span count and drives per span filled in.
bool spanLayout(uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply, uint32_t &status);

} // namespace parvelsim
