#pragma once
// Model names of the IT controller chips by PCI device id.
#include <string>

#include "ZfiTypes.h"

namespace itchip {

// The chip's model name; two ids name a different chip when manufacturing
// page 5 counts 16 PHYs. `leadingBlank` tells whether the name is shown
// after one further blank. Ids without an entry read "UNKNOWN".
std::string modelName(U16 devId, U8 numPhys, bool *leadingBlank = nullptr);

} // namespace itchip
