#pragma once
// A driver pass-through request of either controller library, taken as a
// read of the request that runs.
#include <cstdint>

#include "HeldAnswers.h"
#include "LibraryReads.h"

namespace kelvra::access {

const std::uint32_t kDriverIocInfo = 0x10;
const std::uint32_t kDriverPciInfo = 0x11;
const std::uint32_t kDriverEventEnable = 0x14;

// `ask()` sends it to the driver. The IOC and PCI information are held in
// `held` for the command; enabling events is no read. Any other failure
// fails the running request.
template <class Ask>
std::uint32_t driverRead(HeldRecords &held, std::uint32_t ctrlId, std::uint32_t request, void *buffer,
                         std::uint32_t length, Ask ask) {
    auto heldAsk = [&] {
        if ((request == kDriverIocInfo || request == kDriverPciInfo) && buffer && length)
            return held.read(static_cast<unsigned long long>(ctrlId) << 32 | request, buffer, length, ask);
        return ask();
    };
    if (request == kDriverEventEnable)
        return heldAsk();
    return LibraryReads::read(HeldKey()(ctrlId)(request).hash(), ReadKind::RestsOn, heldAsk,
                              [](unsigned) { return false; });
}

} // namespace kelvra::access
