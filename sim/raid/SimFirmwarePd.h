#pragma once
// Drive-side answers of the simulated firmware beyond the configuration
// rules: the controller's drive and slot error statistics and the drive
// pages of the counter commands.
#include <cstdint>
#include <string>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// PD_ERROR_STATS (0x02020200): action 0 reads the 516-byte record of the
// drive (kind 1, by device id) or slot (kind 2, by slot and enclosure)
// counters into `reply`; action 1 resets the counter (`changed` set).
// Counters come from the drive's "driveErrors" and "slotErrors".
uint32_t pdErrorStats(Json &view, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read, bool &changed);

// A drive's answer to LOG SENSE of the port page, LOG SELECT (counter
// reset) and the ATA pass-through read of the SATA PHY event log; false
// for any other CDB.
bool pdCounterPage(const Json &drive, const uint8_t *cdb, uint8_t cdbLen, std::vector<uint8_t> &reply);

} // namespace parvelsim
