#pragma once
// The SCSI Enclosure Services diagnostic pages walked as the SES standard lays
// them out: the Configuration page (01h) descriptor by descriptor, the
// Enclosure Status page (02h) against the elements the Configuration page
// counts, and the Element Descriptor page (07h) descriptor by descriptor.
// Every read stays within the bytes given.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvra::util::ses {

// One type descriptor header of the Configuration page.
struct TypeHeader {
    uint8_t type = 0;
    uint8_t possible = 0; // NUMBER OF POSSIBLE ELEMENTS
    uint8_t subEncl = 0;  // SUBENCLOSURE IDENTIFIER
    uint8_t textLen = 0;  // TYPE DESCRIPTOR TEXT LENGTH
};

// The Configuration page: an 8-byte header (page code, NUMBER OF SECONDARY
// SUBENCLOSURES at byte 1, page length, generation code), one enclosure
// descriptor per subenclosure, the primary first (each a 4-byte header, whose
// byte 2 is its NUMBER OF TYPE DESCRIPTOR HEADERS and byte 3 its ENCLOSURE
// DESCRIPTOR LENGTH, then that many bytes), then the type descriptor headers of
// every subenclosure in the order of the descriptors, then the type texts.
struct Config {
    bool primaryWhole = false; // the primary descriptor lies within the bytes given
    uint8_t secondaries = 0;
    std::size_t primaryLen = 0;      // the primary descriptor with its header
    uint8_t primaryTypes = 0;        // its NUMBER OF TYPE DESCRIPTOR HEADERS
    std::size_t headersAt = 0;       // first type descriptor header
    std::size_t headerCount = 0;     // of every subenclosure, as the descriptors count them
    std::size_t textsAt = 0;         // first type text (past every header)
    std::vector<TypeHeader> headers; // those within the bytes given, in page order

    // The primary subenclosure's headers (the first ones of the list).
    std::vector<TypeHeader> primaryHeaders() const {
        std::vector<TypeHeader> out;
        for (std::size_t i = 0; i < headers.size() && i < primaryTypes; ++i)
            out.push_back(headers[i]);
        return out;
    }
};

// `page` holds `size` bytes of a Configuration page (the page code is not tested).
inline Config readConfig(const uint8_t *page, std::size_t size) {
    Config c;
    if (!page || size < 8)
        return c;
    c.secondaries = page[1];
    std::size_t at = 8;
    for (unsigned d = 0; d <= c.secondaries && at + 4 <= size; ++d) {
        const std::size_t len = 4u + page[at + 3];
        if (d == 0) {
            c.primaryLen = len;
            c.primaryTypes = page[at + 2];
            c.primaryWhole = at + len <= size;
        }
        c.headerCount += page[at + 2];
        at += len;
    }
    c.headersAt = at;
    c.textsAt = at + 4 * c.headerCount;
    for (std::size_t i = 0; i < c.headerCount && at + 4 * i + 4 <= size; ++i) {
        const uint8_t *h = page + at + 4 * i;
        c.headers.push_back(TypeHeader{h[0], h[1], h[2], h[3]});
    }
    return c;
}

// The Element Descriptor page: an 8-byte header, then for each type
// descriptor header of the Configuration page, in its order, the type's
// overall descriptor and one descriptor per possible element; each descriptor
// is a 4-byte header (bytes 2-3: DESCRIPTOR LENGTH, big-endian) and that many
// bytes. The offset of descriptor `element` (0: the overall one) of header
// `header`, or `npos` when its header lies past the bytes given.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
inline std::size_t elementDescriptorAt(const uint8_t *page, std::size_t size, const std::vector<TypeHeader> &headers,
                                       std::size_t header, std::size_t element) {
    if (!page || header >= headers.size())
        return npos;
    std::size_t at = 8;
    for (std::size_t h = 0; h <= header; ++h) {
        const std::size_t count = h == header ? element : 1u + headers[h].possible;
        for (std::size_t k = 0; k < count; ++k) {
            if (at + 4 > size)
                return npos;
            at += 4u + (static_cast<std::size_t>(page[at + 2]) << 8 | page[at + 3]);
        }
    }
    return at + 4 <= size ? at : npos;
}

// The page length field (bytes 2-3, big-endian) plus the 4 bytes before it.
inline std::size_t pageEnd(const uint8_t *page) { return 4u + (static_cast<std::size_t>(page[2]) << 8 | page[3]); }

// `text` with each "#" replaced by the next number, in decimal.
inline std::string says(const char *text, std::initializer_list<std::size_t> numbers) {
    std::string out;
    auto n = numbers.begin();
    for (const char *c = text; *c; ++c)
        if (*c == '#' && n != numbers.end())
            out += std::to_string(*n++);
        else
            out += *c;
    return out;
}

// How a Configuration page of which `size` bytes were read contradicts its
// own page length or counts, or "" when it does not. What lies past the bytes
// read is not judged: a page longer than the read is told only by what was
// read of it.
inline std::string configContradiction(const uint8_t *page, std::size_t size) {
    if (!page || size < 8)
        return "";
    const std::size_t end = pageEnd(page);
    if (end < 8)
        return says("has a page length of #, shorter than its header", {end - 4});
    const unsigned secondaries = page[1];
    std::size_t at = 8, headers = 0;
    for (unsigned d = 0; d <= secondaries; ++d) {
        const std::string which =
            d == 0 ? std::string("has its primary enclosure descriptor")
                   : says("counts # enclosure descriptors and has descriptor #", {secondaries + 1u, d});
        if (at + 4 > end)
            return which + " past its page length";
        if (at + 4 > size)
            return "";
        const std::size_t len = page[at + 3];
        if (len < 36)
            return which + says(" # bytes long, shorter than its fixed fields", {len});
        if (at + 4 + len > end)
            return which + " running past its page length";
        headers += page[at + 2];
        at += 4 + len;
    }
    if (at + 4 * headers > end)
        return says("counts # type descriptor headers where its page length holds #", {headers, (end - at) / 4});
    if (at + 4 * headers > size)
        return "";
    std::size_t texts = 0;
    for (std::size_t i = 0; i < headers; ++i)
        texts += page[at + 4 * i + 3];
    const std::size_t filled = at + 4 * headers + texts;
    if (filled != end)
        return says("has a page length of # where its descriptors, headers and texts fill #", {end - 4, filled - 4});
    return "";
}

// How an Element Descriptor page of which `size` bytes were read contradicts
// its own page length or the elements the Configuration page `config` counts
// (one overall descriptor and one per possible element of each type
// header), or "" when it does not.
inline std::string elementDescriptorContradiction(const uint8_t *page, std::size_t size, const Config &config) {
    if (!page || size < 8 || config.headers.size() < config.headerCount)
        return "";
    const std::size_t end = pageEnd(page);
    if (end < 8)
        return says("has a page length of #, shorter than its header", {end - 4});
    std::size_t at = 8;
    for (std::size_t h = 0; h < config.headers.size(); ++h)
        for (std::size_t k = 0; k <= config.headers[h].possible; ++k) {
            if (at + 4 > end)
                return says("ends before descriptor # of type header #, short of the elements the Configuration page "
                            "counts",
                            {k, h});
            if (at + 4 > size)
                return "";
            const std::size_t len = static_cast<std::size_t>(page[at + 2]) << 8 | page[at + 3];
            if (at + 4 + len > end)
                return says("has descriptor # of type header # running past its page length", {k, h});
            at += 4 + len;
        }
    if (at != end)
        return says("has a page length of # where the descriptors of the elements fill #", {end - 4, at - 4});
    return "";
}

// The status elements an Enclosure Status page holds for `config`: one
// overall element and one per possible element of each type header; `npos`
// when the headers do not all lie within the bytes read.
inline std::size_t statusElements(const Config &config) {
    if (config.headers.size() < config.headerCount)
        return npos;
    std::size_t n = 0;
    for (const TypeHeader &h : config.headers)
        n += 1u + h.possible;
    return n;
}

// How an Enclosure Status page of which `size` bytes were read contradicts
// its own page code, its page length or the `elements` status elements of
// the Configuration page (4 bytes each; `npos`: not known, only the page
// itself is judged), or "" when it does not.
inline std::string statusContradiction(const uint8_t *page, std::size_t size, std::size_t elements) {
    if (!page || size < 8)
        return "";
    if (page[0] != 0x02)
        return says("has page code #", {page[0]});
    const std::size_t end = pageEnd(page);
    if (end < 8)
        return says("has a page length of #, shorter than its header", {end - 4});
    if (elements != npos && end != 8 + 4 * elements)
        return says("has a page length of # where the status elements the Configuration page counts fill #",
                    {end - 4, 4 + 4 * elements});
    return "";
}

} // namespace kelvra::util::ses
