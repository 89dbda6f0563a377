#pragma once
// Replies of the controller channel, read through the bounds-checked reader.
#include "ByteReader.h"

#include <algorithm>
#include <cstddef>

namespace vosk_reply {

// Every packet, request or reply, starts with this many header bytes.
constexpr size_t kHeaderSize = 8;

// A status reply holds its fields up to the security state byte at 72.
constexpr size_t kStatusFieldsEnd = 73;

// The header of a packet whose length is not known yet.
inline kavri::platform::ByteReader header(const void *packet) {
    return kavri::platform::ByteReader(packet, kHeaderSize);
}

// A finished exchange's reply as the controller sent it: the length its header
// declares (the first two bytes), at most the `capacity` of the buffer.
inline kavri::platform::ByteReader of(const void *reply, size_t capacity) {
    const kavri::platform::ByteReader all(reply, capacity);
    return all.sub(0, std::min<size_t>(all.le16(0), capacity));
}

} // namespace vosk_reply
