#pragma once
// Snapshots, views and virtual-function maps of the simulated firmware.
// A virtual drive with a "snapshot" member ({"maxPits", "maxViews",
// "repository", "repositoryBlocks"}) takes point-in-time copies, each
// optionally with a view under a free target id; they are kept on the drive
// ("pits": [{"rtc", "description", "viewTarget", "viewRtc"}]). A drive's
// virtual-function map ("vfMap": {"count", "policy"}) defaults to the
// controller's "vfCount" functions (1) with policy 0. An "overCount" fault
// poisons the counts of the answers: snapshot information "pits"/"views"
// (255), view list and affiliation list "count" (real + 1000), map "count"
// (255).
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when `opcode` is one of these requests; `changed` when the view must
// be stored.
bool snapRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len, const Json *fault,
                 std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status);

} // namespace parvelsim
