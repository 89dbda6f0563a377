#pragma once
// What a drive walk's pages may not say of a device: an end device (not an
// enclosure's processor) at a slot beyond the 8-bit slots of the drive
// records, or any device at the SAS address of another device of the same
// walk that is no second view of it (an enclosure's processor seen under two
// enclosures keeps one address); nor may the walk list a device twice. A walk
// keeps the first such text, and a drive list made from it is no answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvra::access {

// Keeps in `text` (`size` bytes, empty while nothing was found) that device
// `handle` shares its SAS address with device `other` (-1: none).
inline void checkSharedAddress(char *text, std::size_t size, uint16_t handle, uint64_t sas, long other) {
    if (text[0] == '\0' && other >= 0 && other != handle)
        std::snprintf(text, size, "devices 0x%lx and 0x%x have one SAS address 0x%llx",
                      static_cast<unsigned long>(other), handle, static_cast<unsigned long long>(sas));
}

// The same for an end device, which also may not sit beyond slot 255.
inline void checkWalkedDevice(char *text, std::size_t size, uint16_t handle, uint16_t slot, uint64_t sas, long other) {
    if (text[0] != '\0')
        return;
    if (slot > 0xFF)
        std::snprintf(text, size, "device 0x%x sits at slot 0x%x", handle, slot);
    else
        checkSharedAddress(text, size, handle, sas, other);
}

// Whether the next page of a walk by handle moves it on from the page after
// `asked` (0xFFFF: the first); one that names `asked` again, or a handle
// before it, lists a device twice: `text` keeps that, and the walk ends.
inline bool walkAdvances(char *text, std::size_t size, uint16_t asked, uint16_t handle) {
    if (asked == 0xFFFF || handle > asked)
        return true;
    if (text[0] == '\0' && handle == asked)
        std::snprintf(text, size, "the device walk lists device 0x%x twice", handle);
    else if (text[0] == '\0')
        std::snprintf(text, size, "the device walk goes back from device 0x%x to device 0x%x", asked, handle);
    return false;
}

} // namespace kelvra::access
