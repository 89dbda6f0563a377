#pragma once
// The SAS expanders of a simulated controller, answering SMP REPORT GENERAL,
// DISCOVER and REPORT PHY ERROR LOG sent through the firmware's SMP
// pass-through. A controller's "expanders": [{"sasAddr", "enclLogId",
// "zoning" (byte 36 of REPORT GENERAL, bit 0 zoning enabled), "numPhys"
// (default: the number of "phys"), "ports" (the controller ports that reach
// it; a request naming another port fails with "portStatus", default 0x0C),
// "generalStatus", "phys": [{"type" (0 none, 1 end device, 2 edge, 3 fan-out
// expander), "sasAddr", "phyId", "virtual", "initiators", "targets" (bits
// 3..0: SSP, STP, SMP, SATA), "errors": [4 counters], "discoverStatus",
// "errorStatus", "errorResult"}]}].
#include <cstdint>
#include <string>

#include "MiniJson.h"

namespace parvelsim {

// Serves the pass-through record `rec` of `size` bytes (header, response
// area, request) and returns the request's status; `journal` gets the
// address, function and PHY.
uint32_t smpPassThrough(const Json &ctrl, uint8_t *rec, uint32_t size, std::string &journal);

} // namespace parvelsim
