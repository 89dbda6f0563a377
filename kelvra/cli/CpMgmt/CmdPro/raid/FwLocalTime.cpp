#include "FwLocalTime.h"

#include <cstring>

namespace fwtime {

namespace {

struct tm y2kBreakdown(int isdst) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = 100;
    t.tm_mday = 1;
    t.tm_isdst = isdst;
    return t;
}

} // namespace

time_t y2kLocal() {
    struct tm t = y2kBreakdown(0);
    return std::mktime(&t);
}

long dstShiftSeconds() {
    struct tm off = y2kBreakdown(0), on = y2kBreakdown(1);
    long d = static_cast<long>(static_cast<int32_t>(std::mktime(&off) - std::mktime(&on)));
    return d < 0 ? -d : d;
}

struct tm localOf(U32 seconds, bool dstCorrection) {
    time_t at = y2kLocal() + static_cast<time_t>(seconds);
    struct tm t;
    localtime_r(&at, &t);
    if (dstCorrection && t.tm_isdst == 1) {
        at -= dstShiftSeconds();
        localtime_r(&at, &t);
    }
    return t;
}

} // namespace fwtime
