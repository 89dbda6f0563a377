#pragma once
// Enclosures and the SAS fabric of the simulated firmware: the controller's
// PHY, connector and lane lists, the path fields of an enclosure's device
// record, and the SES diagnostic pages of its enclosure processor.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The answer to a connector, PHY or lane read or a SAS PHY page 1 request
// (`data`, `len`: the request): true when `opcode` is one.
bool fabricRecord(const Json &c, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply);
// Link-speed, PHY-state, lane-speed and multiplexer-list changes applied to the controller's
// view: true when `opcode` is one of them, with `status` its answer.
bool fabricWrite(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len, uint32_t &status);
// Path, partner-free fields and names of an enclosure's 512-byte device record.
void enclDeviceFields(const Json &encl, std::vector<uint8_t> &rec);
// RECEIVE DIAGNOSTIC RESULTS of an enclosure: true when the CDB asks for a
// page the scenario's "ses" serves, with `reply` the whole page.
bool sesPage(const Json &encl, const uint8_t *cdb, size_t cdbLen, std::vector<uint8_t> &reply);

} // namespace parvelsim
