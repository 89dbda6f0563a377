#pragma once
// A drive's answer to READ DEFECT DATA (10): the list header only, from the
// drive's "defects": {"primary", "grown"} counts; absent: not supported.
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

bool pdDefectList(const Json &drive, const uint8_t *cdb, uint8_t cdbLen, std::vector<uint8_t> &reply);

} // namespace parvelsim
