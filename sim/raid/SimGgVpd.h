#pragma once
// The energy pack's VPD write of the simulated firmware (opcode 0x010EE101,
// device 5): the bytes received are kept as "ggvpd<ctrl>.bin" in the
// simulator's folder, for the tests to compare with the image.
#include <cstdint>
#include <string>

#include "MiniJson.h"

namespace parvelsim {

// True when the request is the VPD write, with `status` the answer.
bool ggVpdWrite(const std::string &dir, uint32_t ctrlId, const Json &ctrl, uint32_t opcode, const uint8_t *mbox,
                const uint8_t *data, uint32_t len, uint32_t &status);

} // namespace parvelsim
