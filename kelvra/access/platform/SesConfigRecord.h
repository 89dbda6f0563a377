#pragma once
// The 2048-byte enclosure configuration record both libraries answer with,
// built from an SES Configuration page: the page's length field plus 19, the
// primary descriptor's vendor-specific length, its header and text lengths,
// and from byte 16 the page header, the primary enclosure descriptor, its
// type descriptor headers and their texts. The descriptors of the secondary
// subenclosures and their headers stay out, so the primary's headers always
// follow its descriptor.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SesPages.h"

namespace kelvra::access {

constexpr std::size_t kSesConfigRecord = 2048;

// `page` holds `size` bytes as received; `record` has kSesConfigRecord bytes.
// `lengthAsNumber`: the size is the page length's value plus 19, not its two
// bytes read little-endian as they lie.
inline void buildSesConfigRecord(const uint8_t *page, std::size_t size, uint8_t *record, bool lengthAsNumber) {
    auto st32 = [&](std::size_t off, uint32_t v) { std::memcpy(record + off, &v, 4); };
    std::memset(record, 0, kSesConfigRecord);
    if (!page || size < 8)
        return;
    const std::size_t pageLen = static_cast<std::size_t>(page[2]) << 8 | page[3];
    const std::size_t end = pageLen + 4 < size ? pageLen + 4 : size;
    st32(0, static_cast<uint32_t>(lengthAsNumber ? pageLen : static_cast<std::size_t>(page[2] | page[3] << 8)) + 19);
    std::memcpy(record + 16, page, 8);
    const util::ses::Config c = util::ses::readConfig(page, end);
    if (c.primaryLen == 0)
        return;
    const std::size_t room = kSesConfigRecord - 24;
    std::size_t n = c.primaryLen < room ? c.primaryLen : room;
    if (8 + n > end)
        n = end - 8;
    std::memcpy(record + 24, page + 8, n);
    const uint32_t vendorLen = c.primaryLen >= 40 ? static_cast<uint32_t>(c.primaryLen - 40) : 0;
    st32(4, vendorLen);
    st32(8, 4u * c.primaryTypes);
    if (c.headerCount == 0)
        return;
    const std::size_t dst = 64 + static_cast<std::size_t>(vendorLen);
    uint32_t textLen = 0;
    std::size_t copied = 0;
    for (const util::ses::TypeHeader &h : c.primaryHeaders()) {
        if (dst + 4 * copied + 4 > kSesConfigRecord)
            break;
        const uint8_t b[4] = {h.type, h.possible, h.subEncl, h.textLen};
        std::memcpy(record + dst + 4 * copied, b, 4);
        textLen += h.textLen;
        ++copied;
    }
    // The primary's texts come first in the text area.
    const std::size_t textDst = dst + 4u * c.primaryTypes;
    if (textDst + textLen <= kSesConfigRecord && c.textsAt + textLen <= end) {
        std::memcpy(record + textDst, page + c.textsAt, textLen);
        st32(12, textLen);
    }
}

// The status elements an Enclosure Status page holds for the configuration
// of `record` (one overall element and one per possible element of each of
// the primary's type headers), or util::ses::npos when the record cannot
// tell: secondary subenclosures (their headers stay out of it), a primary
// descriptor shorter than its fixed fields, or headers past the page length
// or the record.
inline std::size_t sesRecordStatusElements(const uint8_t *record) {
    const uint8_t *head = record + 16; // the page's first 12 bytes
    const std::size_t descriptor = 4u + head[11];
    const std::size_t headers = 8 + descriptor, types = head[10];
    const std::size_t pageEnd = 4u + (static_cast<std::size_t>(head[2]) << 8 | head[3]);
    if (head[1] != 0 || descriptor < 40 || headers + 4 * types > pageEnd || 16 + headers + 4 * types > kSesConfigRecord)
        return util::ses::npos;
    std::size_t n = 0;
    for (std::size_t i = 0; i < types; ++i)
        n += 1u + head[headers + 4 * i + 1];
    return n;
}

} // namespace kelvra::access
