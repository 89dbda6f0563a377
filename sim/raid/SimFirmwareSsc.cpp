/*
 * Places the three scenario numbers at offsets 0, 4 and 8 of a 24-byte reply, the rest staying
 * zero; a refusal leaves the reply alone.
 */
#include "SimFirmwareSsc.h"

#include "SimBytes.h"

namespace parvelsim {

bool sscFlushRecord(const Json &c, uint32_t opcode, std::vector<uint8_t> &reply, uint32_t &status) {
    if (opcode != 0x01102000)
        return false;
    const Json *f = c.get("sscFlush");
    if (!f) {
        status = 0x02;
        return true;
    }
    status = 0;
    reply.assign(24, 0);
    putLe(reply, 0, 4, f->u("windowSize"));
    putLe(reply, 4, 4, f->u("forceFlushCount"));
    putLe(reply, 8, 4, f->u("dirtyWindows"));
    return true;
}

} // namespace parvelsim
