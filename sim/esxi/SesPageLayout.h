#pragma once
// Layouts of the SCSI Enclosure Services diagnostic pages an SES processor
// behind a SEP device serves: the 8-byte page heads and the parts of the
// Configuration page. Their numbers are big-endian, and the parts stand at
// offsets of their own within a page of varying length.
#include "SasPageLayout.h"

namespace esxisim {
namespace layout {

// The head of the Configuration page (0x01).
inline constexpr Field kSesConfigHeadFields[] = {
    {"PageCode", 0, 1},
    {"SecondarySubenclosures", 1, 1},
    {"PageLength", 2, 2},
    {"GenerationCode", 4, 4},
};
inline constexpr Layout kSesConfigHead{"SES configuration page head", 8, kSesConfigHeadFields,
                                       std::end(kSesConfigHeadFields)};

// The head of the other pages: byte 1 holds the summary flags of the
// Enclosure Status page (INVOP, INFO, NON-CRIT, CRIT, UNRECOV).
inline constexpr Field kSesPageHeadFields[] = {
    {"PageCode", 0, 1},
    {"Flags", 1, 1},
    {"PageLength", 2, 2},
    {"GenerationCode", 4, 4},
};
inline constexpr Layout kSesPageHead{"SES page head", 8, kSesPageHeadFields, std::end(kSesPageHeadFields)};

// An enclosure descriptor of the Configuration page, one per subenclosure,
// the primary first; vendor-specific bytes may follow its fixed part, and
// DescriptorLength counts the bytes after the first four.
inline constexpr Field kSesEnclDescriptorFields[] = {
    {"ProcessIds", 0, 1}, // relative process identifier, number of processes
    {"SubenclosureId", 1, 1}, {"TypeDescriptorHeaders", 2, 1}, {"DescriptorLength", 3, 1}, {"LogicalIdentifier", 4, 8},
    {"VendorId", 12, 8},      {"ProductId", 20, 16},           {"ProductRevision", 36, 4},
};
inline constexpr Layout kSesEnclDescriptor{"SES enclosure descriptor", 40, kSesEnclDescriptorFields,
                                           std::end(kSesEnclDescriptorFields)};

// A type descriptor header; every subenclosure's follow all the enclosure
// descriptors, in their order.
inline constexpr Field kSesTypeHeaderFields[] = {
    {"ElementType", 0, 1},
    {"PossibleElements", 1, 1},
    {"SubenclosureId", 2, 1},
    {"TextLength", 3, 1},
};
inline constexpr Layout kSesTypeHeader{"SES type descriptor header", 4, kSesTypeHeaderFields,
                                       std::end(kSesTypeHeaderFields)};

inline constexpr const Layout *kSesLayouts[] = {&kSesConfigHead, &kSesPageHead, &kSesEnclDescriptor, &kSesTypeHeader};

// A number written big-endian over the field of a part that starts at `base`.
inline void setBe(std::vector<uint8_t> &b, size_t base, const Layout &l, const char *name, uint64_t v) {
    const Field &f = field(l, name);
    if (b.size() < base + f.offset + f.size)
        b.resize(base + f.offset + f.size, 0);
    for (uint32_t i = 0; i < f.size; ++i)
        b[base + f.offset + i] = static_cast<uint8_t>(f.size - 1 - i < 8 ? v >> (8 * (f.size - 1 - i)) : 0);
}

// A text padded with blanks over the field of a part that starts at `base`.
inline void setText(std::vector<uint8_t> &b, size_t base, const Layout &l, const char *name, const char *s) {
    const Field &f = field(l, name);
    if (b.size() < base + f.offset + f.size)
        b.resize(base + f.offset + f.size, 0);
    const size_t n = std::strlen(s);
    for (uint32_t i = 0; i < f.size; ++i)
        b[base + f.offset + i] = static_cast<uint8_t>(i < n ? s[i] : ' ');
}

} // namespace layout
} // namespace esxisim
