#pragma once
// The image family words a component header may begin with: the chip and
// board generation tags ("KVC0".."KVC9", "KVB0".."KVB7", "KVA0".."KVA2", each
// read as one little-endian word) and, at entry 20, the first word of a signed
// component. The download's image scan and "show file=" take exactly these.
#include <cstddef>

#include "TolvTypes.h"

namespace imagewords {

inline constexpr U32 kSignedComponent = 0xEB000042u;

inline constexpr U32 kFamilyWords[22] = {
    0x3043564Bu, 0x3143564Bu, 0x3243564Bu, 0x3343564Bu, 0x3443564Bu,      0x3543564Bu, 0x3643564Bu, 0x3743564Bu,
    0x3843564Bu, 0x3943564Bu, 0x3042564Bu, 0x3142564Bu, 0x3242564Bu,      0x3342564Bu, 0x3442564Bu, 0x3542564Bu,
    0x3642564Bu, 0x3742564Bu, 0x3041564Bu, 0x3141564Bu, kSignedComponent, 0x3241564Bu};

inline constexpr std::size_t kFamilyWordCount = sizeof kFamilyWords / sizeof kFamilyWords[0];

// The index of the word in the table, or -1.
inline int familyWordIndex(U32 word) {
    for (std::size_t i = 0; i < kFamilyWordCount; ++i)
        if (kFamilyWords[i] == word)
            return static_cast<int>(i);
    return -1;
}

} // namespace imagewords
