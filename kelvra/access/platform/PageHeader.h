#pragma once
// The header of a configuration page as read (type, extended type, number)
// against the page asked for: a page that answers as another is no answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvra::access {

// The length below which a page of a device, an enclosure, the RAID
// configuration or the volume settings (manufacturing page 4) lacks fields
// every reader of it takes (0: not checked).
inline std::size_t shortestPage(uint8_t type, uint8_t ext, uint8_t number) {
    struct Kind {
        uint8_t type, ext, number;
        uint16_t length;
    };
    static const Kind kinds[] = {{0x0F, 0x12, 0, 56}, {0x0F, 0x15, 0, 40}, {0x0F, 0x16, 0, 48}, {0x08, 0, 0, 40},
                                 {0x08, 0, 1, 64},    {0x0A, 0, 0, 120},   {0x0A, 0, 1, 12},    {0x09, 0, 4, 104}};
    for (const Kind &k : kinds)
        if ((type & 0x0F) == k.type && number == k.number && (k.type != 0x0F || ext == k.ext))
            return k.length;
    return 0;
}

// Whether `page` (`length` bytes read), its header giving its length, is as
// long as its kind (`type`.`number`, `ext` for an extended page); when it is
// shorter, `what` says so.
inline bool pageHoldsItsKind(const uint8_t *page, std::size_t length, uint8_t type, uint8_t ext, uint8_t number,
                             char *what, std::size_t room) {
    const bool extended = (type & 0x0F) == 0x0F;
    const std::size_t shortest = shortestPage(type, ext, number);
    if (shortest == 0 || !page || length < (extended ? 8u : 4u))
        return true;
    std::size_t says = 4u * (extended ? static_cast<std::size_t>(page[4] | (page[5] << 8)) : page[1]);
    says = says < length ? says : length;
    if (says >= shortest)
        return true;
    std::snprintf(what, room, "page 0x%x.%u answers with %u bytes of its %u", extended ? ext : type & 0x0F, number,
                  static_cast<unsigned>(says), static_cast<unsigned>(shortest));
    return false;
}

// Whether `page` (`length` bytes) is page `type`.`number` (`ext` for an
// extended page, type 0x0F), as long as its kind; when it is not, `what`
// says which page it answers as, or how short it is.
inline bool pageIsTheOneAsked(const uint8_t *page, std::size_t length, uint8_t type, uint8_t ext, uint8_t number,
                              char *what, std::size_t room) {
    const bool extended = (type & 0x0F) == 0x0F;
    if (!page || length < (extended ? 8u : 4u)) {
        std::snprintf(what, room, "page 0x%x.%u answers with %u bytes", extended ? ext : type & 0x0F, number,
                      static_cast<unsigned>(page ? length : 0));
        return false;
    }
    auto at = [&](std::size_t i) -> uint8_t { return page[i]; };
    const uint8_t gotType = at(3) & 0x0F;
    if (gotType != (type & 0x0F) || at(2) != number || (extended && at(6) != ext)) {
        std::snprintf(what, room, "page 0x%x.%u answers as page 0x%x.%u", extended ? ext : type & 0x0F, number,
                      gotType == 0x0F ? at(6) : gotType, at(2));
        return false;
    }
    return pageHoldsItsKind(page, length, type, ext, number, what, room);
}

} // namespace kelvra::access
