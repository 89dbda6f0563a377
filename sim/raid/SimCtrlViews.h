#pragma once
// Records of the simulated controller behind the property views: the
// auto-configuration parameters, the IOV information, the power usage and
// the SBR device.
#include <cstdint>
#include <string>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when the request is one of these records, with `reply` and
// `status` set: IOV information ("iov": {"patch": ...}), power usage
// ("powerUsage": {"milliwatts": n}), SBR device page reads ("sbr":
// {"bytes": [...]}; mailbox byte 0 = 4, the length at mailbox bytes 8-11),
// the profile list ("profiles": {"current": id, "requested": id, "entrySize":
// n, "count": n, "entries": [{"id", "mode", "maxPd", "maxLd", "maxAhci",
// "maxNvme", "flags"}]}) and the out-of-band method ("oob": {"current":
// {"mode", "payload", "packet"}, "default": {...}, "setStatus": s}). The
// personality choice is answered with the settings (SimCtrlSettings.h).
bool ctrlViewRecord(const Json &c, uint32_t opcode, const uint8_t *mbox, uint32_t len, std::vector<uint8_t> &reply,
                    uint32_t &status);

} // namespace parvelsim
