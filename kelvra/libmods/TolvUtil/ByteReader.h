#pragma once
// Bounds-checked reads of little- and big-endian numbers from a byte buffer
// that came from outside (a device reply, a file, a page, an image file). Every read checks
// offset and length without overflow; a read past the end returns 0 and marks
// the reader failed, so a parser can read a record and test ok() once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvra::util {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void *data, size_t size) : p_(static_cast<const uint8_t *>(data)), n_(data ? size : 0) {}

    size_t size() const { return n_; }
    const uint8_t *data() const { return p_; }
    // False once any read went past the end.
    bool ok() const { return ok_; }
    // True when `count` bytes start at `offset` inside the buffer.
    bool has(size_t offset, size_t count) const { return offset <= n_ && count <= n_ - offset; }

    uint8_t u8(size_t o) const { return check(o, 1) ? p_[o] : 0; }
    uint16_t le16(size_t o) const { return check(o, 2) ? static_cast<uint16_t>(p_[o] | (p_[o + 1] << 8)) : 0; }
    uint32_t le32(size_t o) const { return check(o, 4) ? raw32le(o) : 0; }
    uint64_t le64(size_t o) const {
        return check(o, 8) ? (static_cast<uint64_t>(raw32le(o + 4)) << 32) | raw32le(o) : 0;
    }
    uint16_t be16(size_t o) const { return check(o, 2) ? static_cast<uint16_t>((p_[o] << 8) | p_[o + 1]) : 0; }
    uint32_t be32(size_t o) const { return check(o, 4) ? raw32be(o) : 0; }
    uint64_t be64(size_t o) const {
        return check(o, 8) ? (static_cast<uint64_t>(raw32be(o)) << 32) | raw32be(o + 4) : 0;
    }
    // Copies `count` bytes into `out`; on a short buffer copies nothing.
    bool copy(size_t o, size_t count, void *out) const {
        if (!check(o, count))
            return false;
        if (count)
            std::memcpy(out, p_ + o, count);
        return true;
    }
    // The bytes as text, cut at the first NUL.
    std::string text(size_t o, size_t count) const {
        // Without a buffer there is nothing to search, not even 0 bytes.
        if (p_ == nullptr || !check(o, count))
            return std::string();
        const void *nul = std::memchr(p_ + o, 0, count);
        return std::string(reinterpret_cast<const char *>(p_ + o),
                           nul ? static_cast<const uint8_t *>(nul) - (p_ + o) : count);
    }
    // A reader over `count` bytes from `o`; empty and failed when they are not all there.
    ByteReader sub(size_t o, size_t count) const {
        if (!check(o, count)) {
            ByteReader r;
            r.ok_ = false;
            return r;
        }
        return ByteReader(p_ + o, count);
    }

private:
    bool check(size_t o, size_t count) const {
        if (has(o, count))
            return true;
        ok_ = false;
        return false;
    }
    uint32_t raw32le(size_t o) const {
        return static_cast<uint32_t>(p_[o]) | (static_cast<uint32_t>(p_[o + 1]) << 8) |
               (static_cast<uint32_t>(p_[o + 2]) << 16) | (static_cast<uint32_t>(p_[o + 3]) << 24);
    }
    uint32_t raw32be(size_t o) const {
        return (static_cast<uint32_t>(p_[o]) << 24) | (static_cast<uint32_t>(p_[o + 1]) << 16) |
               (static_cast<uint32_t>(p_[o + 2]) << 8) | static_cast<uint32_t>(p_[o + 3]);
    }

    const uint8_t *p_ = nullptr;
    size_t n_ = 0;
    mutable bool ok_ = true;
};

} // namespace kelvra::util
