#pragma once
// Another writer of the controller properties: after the n-th properties read
// the firmware takes a change of its own and moves the sequence number on.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {
// `props` is the scenario's "properties" record; its "raceAfterRead":
// {"read": n, "patch": [[offset, width, value], ...]} fires once, after read
// number n (counted in `reads`). Changes `current` and answers true then.
bool propsRaceAfterRead(const Json *props, uint64_t reads, std::vector<uint8_t> &current);
} // namespace parvelsim
