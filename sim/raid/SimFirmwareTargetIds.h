#pragma once
// Target-id lists of the simulated firmware (TZ_DCMD_LD_LIST_QUERY), by the
// query type in mailbox byte 0: 1, the ids exposed to the host (the
// controller's "exposedTargetIds"); 2, the ids in use (those of its virtual
// drives and the other node's "usedTargetIds"). Any other type is an
// invalid command.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The list (16 x count bytes, at least 16) or the status refusing the query;
// `overCount` poisons its count.
uint32_t targetIdList(const Json &c, const uint8_t *mbox, bool overCount, std::vector<uint8_t> &reply);

} // namespace parvelsim
