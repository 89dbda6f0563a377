#include "SimCtrlSchedule.h"

namespace parvelsim {

bool ctrlScheduleStatus(const Json &c, uint32_t opcode, std::vector<uint8_t> &reply) {
    // The patrol-read status is answered with the patrol-read commands.
    const char *key = opcode == 0x01140100 ? "ccStatus" : nullptr;
    if (key == nullptr)
        return false;
    reply.assign(16, 0);
    const Json *s = c.get(key);
    if (s == nullptr)
        return true;
    uint64_t n = s->u("iterations");
    for (int k = 0; k < 4; ++k)
        reply[k] = static_cast<uint8_t>(n >> (8 * k));
    reply[4] = static_cast<uint8_t>(s->u("state"));
    reply[5] = static_cast<uint8_t>(s->u("done"));
    return true;
}

} // namespace parvelsim
