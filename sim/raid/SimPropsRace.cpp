#include "SimPropsRace.h"

namespace parvelsim {

bool propsRaceAfterRead(const Json *props, uint64_t reads, std::vector<uint8_t> &current) {
    const Json *race = props ? props->get("raceAfterRead") : nullptr;
    if (!race || reads != race->u("read", 1) || current.size() < 2)
        return false;
    for (const Json &p : race->list("patch")) {
        if (p.kind != Json::Array || p.arr.size() != 3)
            continue;
        size_t off = static_cast<size_t>(p.arr[0].num);
        int width = static_cast<int>(p.arr[1].num);
        uint64_t v = static_cast<uint64_t>(p.arr[2].num);
        for (int k = 0; k < width && k < 8 && off + k < current.size(); ++k)
            current[off + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    unsigned seq = (current[0] | (current[1] << 8)) + 1u;
    current[0] = static_cast<uint8_t>(seq);
    current[1] = static_cast<uint8_t>(seq >> 8);
    return true;
}

} // namespace parvelsim
