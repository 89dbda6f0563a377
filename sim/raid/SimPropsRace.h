#pragma once
// Another writer of the controller properties: after the n-th properties read
// the firmware takes a change of its own and moves the sequence number on.
#include <cstdint>

#include "MiniJson.h"

namespace parvelsim {
// `props` is the scenario's "properties" record; its "raceAfterRead":
// {"read": n, "patch": [[offset, width, value], ...]} fires once, after read
// number n. Answers the record whose patch the firmware applies now, or null.
const Json *propsRaceAfterRead(const Json *props, uint64_t reads);
} // namespace parvelsim
