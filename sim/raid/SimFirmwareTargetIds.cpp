/*
 * Gathers ids in the order first met, without repeats, then writes one byte for each from offset
 * 11, behind the reply's length and the count.
 */
#include "SimFirmwareTargetIds.h"

#include <algorithm>

#include "SimBytes.h"

namespace parvelsim {

uint32_t targetIdList(const Json &c, const uint8_t *mbox, bool overCount, std::vector<uint8_t> &reply) {
    std::vector<uint8_t> ids;
    auto add = [&ids](uint64_t t) {
        // Compared after the cut to one byte, so 256 counts as a repeat of 0.
        if (std::find(ids.begin(), ids.end(), static_cast<uint8_t>(t)) == ids.end())
            ids.push_back(static_cast<uint8_t>(t));
    };
    if (mbox[0] == 1) {
        for (const Json &t : c.list("exposedTargetIds"))
            add(static_cast<uint64_t>(t.num));
    } else if (mbox[0] == 2) {
        for (const Json &v : c.list("vds"))
            add(v.u("targetId"));
        for (const Json &t : c.list("usedTargetIds"))
            add(static_cast<uint64_t>(t.num));
    } else {
        return 0x02;
    }
    // Sixteen bytes per id keep offset 11 + k inside the reply; an empty list still needs room for
    // the two leading fields.
    reply.assign(ids.empty() ? 16 : 16 * ids.size(), 0);
    putLe(reply, 0, 4, reply.size());
    putLe(reply, 4, 4, overCount ? 1000 + ids.size() : ids.size());
    for (size_t k = 0; k < ids.size(); ++k)
        putLe(reply, 11 + k, 1, ids[k]);
    return 0;
}

} // namespace parvelsim
