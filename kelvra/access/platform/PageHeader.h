#pragma once
// The header of a configuration page as read (type, extended type, number)
// against the page asked for: a page that answers as another is no answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvra::access {

// Whether `page` (`length` bytes) is page `type`.`number` (`ext` for an
// extended page, type 0x0F); when it is not, `what` says which page it
// answers as.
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
    if (gotType == (type & 0x0F) && at(2) == number && (!extended || at(6) == ext))
        return true;
    std::snprintf(what, room, "page 0x%x.%u answers as page 0x%x.%u", extended ? ext : type & 0x0F, number,
                  gotType == 0x0F ? at(6) : gotType, at(2));
    return false;
}

} // namespace kelvra::access
