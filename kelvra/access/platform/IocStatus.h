#pragma once
// Texts of the controller's IOC status codes, shared by the access libraries.
#include <cstdint>

namespace kelvra::access {

// Text of an IOC status code as given (no bits masked); "" when unknown.
const char *iocStatusText(std::uint32_t code);

} // namespace kelvra::access
