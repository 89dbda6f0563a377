#pragma once
// Little-endian fields of the simulated firmware's records.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace parvelsim {

// Stores the low `width` bytes of `v` at `off`; bytes beyond the record are
// dropped.
inline void putLe(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) {
    for (size_t k = 0; k < width && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

inline uint32_t wordLe(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace parvelsim
