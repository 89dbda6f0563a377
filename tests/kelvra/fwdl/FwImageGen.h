#pragma once
// Builds controller firmware image files for the download tests, byte by
// byte from the image layout: components that start on 64 KiB boundaries,
// each with a 1084-byte header (at the boundary or at one of the probe
// offsets), its version text inside the header and an environment block.
#include <cstdint>
#include <string>
#include <vector>

#include "../show/ImageGen.h"

namespace fwgen {

// The family word of the first chip code ("KVC0") and one the controller
// does not run ("KVC5").
const uint32_t kFamily = 0x3043564Bu;
const uint32_t kOtherFamily = 0x3543564Bu;

struct Part {
    std::string name;    // four characters, e.g. "APP "
    std::string version; // at header offset 64
    std::string env;     // NAME=value strings, each ended by NUL
    uint32_t size = 0x20000;
    uint32_t probe = 0; // 0, 0x20, 0x2020 or 0xFF80
    uint32_t family = kFamily;
    uint32_t envOffset = 4096;
    uint32_t envSize = 0;        // 0: the strings' own length
    uint32_t versionOffset = 64; // from the header
    int32_t sizeField = -1;      // flashSize written, -1: size
    uint32_t gapBefore = 0;      // zero filler before the component
};

inline std::string image(const std::vector<Part> &parts) {
    imagegen::Bytes img;
    size_t at = 0;
    for (const Part &p : parts) {
        at += p.gapBefore;
        img.fit(at + p.size);
        // Filler the download must carry unchanged.
        for (size_t k = 8192; k < p.size; ++k)
            img.u8(at + k, static_cast<uint8_t>((k * 7 + at) & 0xFF));
        const size_t h = at + p.probe;
        img.u32(h, p.family);
        img.text(h + 16, p.name);
        img.u32(h + 24, p.sizeField < 0 ? p.size : static_cast<uint32_t>(p.sizeField));
        img.u32(h + 28, p.versionOffset);
        img.text(h + 64, p.version);
        img.u8(h + 64 + p.version.size(), 0);
        img.u32(h + 40, p.envOffset);
        if (at + p.envOffset + 4 <= at + p.size) {
            img.u32(at + p.envOffset, p.envSize ? p.envSize : static_cast<uint32_t>(p.env.size() + 1));
            img.text(at + p.envOffset + 4, p.env);
        }
        at += p.size;
    }
    return img.str();
}

} // namespace fwgen
