#pragma once
// Records of the simulated controller behind the property views: the
// auto-configuration parameters, the IOV information, the power usage and
// the SBR device.
#include <cstdint>
#include <string>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// The 16-byte auto-configuration record. Mailbox word 0 = 3 asks for the
// supported settings ("autoCfgSupported": {"patch": ...}); 0 for the current
// ones ("autoCfg": {"seqNum": n, "patch": ...}), whose option is
// `storedOption` when a write left one, else "autoConfig".
std::vector<uint8_t> autoCfgRecord(const Json &c, uint32_t how, const std::string &storedOption);

// True when the request is one of the records above, with `reply` and
// `status` set: IOV information ("iov": {"patch": ...}), power usage
// ("powerUsage": {"milliwatts": n}), SBR device page reads ("sbr":
// {"bytes": [...]}; mailbox byte 0 = 4, the length at mailbox bytes 8-11),
// the profile list ("profiles": {"current": id, "requested": id, "entrySize":
// n, "count": n, "entries": [{"id", "mode", "maxPd", "maxLd", "maxAhci",
// "maxNvme", "flags"}]}) and the personality choice ("personality":
// {"setStatus": s}), the out-of-band method ("oob": {"current": {"mode",
// "payload", "packet"}, "default": {...}, "setStatus": s}).
bool ctrlViewRecord(const Json &c, uint32_t opcode, const uint8_t *mbox, uint32_t len, std::vector<uint8_t> &reply,
                    uint32_t &status);

} // namespace parvelsim
