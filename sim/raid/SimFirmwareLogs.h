#pragma once
// The terminal log and the debug queue of the simulated firmware:
// "tty": {"text", "bbu", "endless", "stuck", "setStatus"} read in pieces of
// at most 1016 bytes (mailbox word 0 the offset; "endless" answers full
// pieces forever, "stuck" always names offset 0), its setting and clearing
// (kept); "debugQueue": {"metaStrColumn", "metaStrRowSize", "actualSize",
// "data" (hex, zero-filled to the size)} read with mailbox word 1 = 1 (the
// 192-byte description) or 2 (the data); the snapshot dumps ("snapdump":
// settings, stored dumps whose byte k is (31 k + 7 id) mod 256, clearing
// and the on-demand dump, all kept).
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

bool logRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status);

} // namespace parvelsim
