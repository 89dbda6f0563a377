/*
 * Bounded text copy for log fields; `size` must be at least 1 to hold the terminator.
 */
#include "LogFile.h"

#include <algorithm>
#include <cstring>

namespace kelvra::access {

void copyText(char *dst, std::size_t size, const char *src) {
    const std::size_t len = src ? std::min(std::strlen(src), size - 1) : 0;
    // memmove allows the two texts to overlap.
    if (len)
        std::memmove(dst, src, len);
    dst[len] = 0;
}

} // namespace kelvra::access
