#pragma once
// The flash receiver of the simulated firmware: OPEN with the image size,
// DOWNLOAD pieces in order at their offsets, FLASH once all bytes came,
// CLOSE. The bytes received go to "flash<ctrl>.part" in the simulator's
// folder; a flashed image is kept as "flash<ctrl>.bin" (the dump tests
// compare with the file), and the open download survives between processes
// in "flash<ctrl>.open".
#include <cstdint>
#include <string>

namespace parvelsim {

// True when `opcode` is one of the four flash commands, with `status` the answer.
bool flashRequest(const std::string &dir, uint32_t ctrlId, uint32_t opcode, const uint8_t *mbox, const uint8_t *data,
                  uint32_t len, uint32_t &status);

} // namespace parvelsim
