/*
 * Picks the race record when the read count equals its "read", 1 if absent.
 */
#include "SimPropsRace.h"

namespace parvelsim {

const Json *propsRaceAfterRead(const Json *props, uint64_t reads) {
    const Json *race = props ? props->get("raceAfterRead") : nullptr;
    return race && reads == race->u("read", 1) ? race : nullptr;
}

} // namespace parvelsim
