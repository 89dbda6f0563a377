#pragma once
// Firmware time stamps count seconds from 2000-01-01 00:00:00 local time.
#include <ctime>

#include "TolvTypes.h"

namespace fwtime {

// The time value of 2000-01-01 00:00:00 local time, daylight saving off.
time_t y2kLocal();
// The local zone's daylight-saving shift in seconds (0 where it has none).
long dstShiftSeconds();
// The local breakdown of 2000-01-01 plus `seconds`; with `dstCorrection`
// an instant in daylight-saving time is moved back by the shift first.
struct tm localOf(U32 seconds, bool dstCorrection);

} // namespace fwtime
