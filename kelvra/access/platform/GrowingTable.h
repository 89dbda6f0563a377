#pragma once
// A table of up to N plain records whose memory grows with the positions
// used: blocks of B records, each made zeroed when a position in it is first
// written. A record keeps its address for the life of the process, so the
// blocks are never freed; clear() zeroes them for the table's next use. A
// position not yet written reads as a zeroed record.
//
// The table is plain data (its block addresses): zeroed memory is an empty
// table, so it lives in zeroed storage (a static record, or one cleared with
// memset) and costs the program's start nothing. Two copies share their blocks.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelvra::access {

template <typename T, uint32_t N, uint32_t B = 32>
class GrowingTable {
    static_assert(std::is_trivially_copyable<T>::value, "records are plain data");
    static_assert(N % B == 0, "whole blocks");

public:
    T &operator[](uint32_t i) {
        T *&block = blocks_[(i % N) / B];
        if (!block) {
            block = new T[B]();
            ++made_;
        }
        return block[i % B];
    }
    const T &operator[](uint32_t i) const {
        static const T kNone{};
        const T *block = blocks_[(i % N) / B];
        return block ? block[i % B] : kNone;
    }
    // Zeroes every record made so far; their memory stays.
    void clear() {
        if (made_ == 0)
            return;
        for (T *block : blocks_)
            if (block)
                std::memset(static_cast<void *>(block), 0, sizeof(T) * B);
    }

private:
    T *blocks_[N / B];
    uint32_t made_;
};

} // namespace kelvra::access
