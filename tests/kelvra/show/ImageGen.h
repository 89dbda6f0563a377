#pragma once
// Builds controller firmware image files for the "show file=" tests: RAID
// component images, IT firmware images with NVDATA and IT complete flash
// images with option ROMs. Written from the image layouts, byte by byte.
#include <cstdint>
#include <cstring>
#include <string>

namespace imagegen {

// A growable little-endian byte image.
class Bytes {
public:
    explicit Bytes(size_t size = 0, uint8_t fill = 0) : b_(size, static_cast<char>(fill)) {}
    void u8(size_t o, uint8_t v) {
        fit(o + 1);
        b_[o] = static_cast<char>(v);
    }
    void u16(size_t o, uint16_t v) {
        u8(o, v & 0xFF);
        u8(o + 1, v >> 8);
    }
    void u32(size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(o + i, (v >> (8 * i)) & 0xFF);
    }
    uint32_t get32(size_t o) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(b_[o + i]);
        return v;
    }
    void text(size_t o, const std::string &s) {
        fit(o + s.size());
        std::memcpy(&b_[o], s.data(), s.size());
    }
    void fit(size_t n) {
        if (b_.size() < n)
            b_.resize(n, '\0');
    }
    size_t size() const { return b_.size(); }
    std::string &str() { return b_; }

private:
    std::string b_;
};

// One component of a RAID image.
struct Component {
    std::string name;    // four bytes, e.g. "APP " or std::string("SBR\0", 4)
    std::string version; // version text
    std::string env;     // NAME=value strings, each ended by NUL
    uint32_t envSizeOverride = 0;
};

// The check word of the first chip code: "KVC0".
const uint32_t kCheckWord = 0x3043564Bu;
const uint32_t kComponentSize = 4096;

// A RAID image: each component a 1084-byte header followed by its version
// text, environment block and (for SBR) the PCI settings block.
inline Bytes raidImage(const Component *parts, size_t n) {
    Bytes img;
    for (size_t i = 0; i < n; ++i) {
        const size_t at = i * kComponentSize;
        const Component &c = parts[i];
        img.fit(at + kComponentSize);
        img.u32(at, kCheckWord);
        img.text(at + 16, c.name);
        img.u32(at + 24, kComponentSize);
        img.u32(at + 28, 1100);
        img.text(at + 1100, c.version);
        img.u32(at + 40, 1200);
        img.u32(at + 1200, c.envSizeOverride ? c.envSizeOverride : static_cast<uint32_t>(c.env.size() + 1));
        img.text(at + 1204, c.env);
        if (c.name.compare(0, 3, "SBR") == 0) {
            const size_t block = at + 0x400;
            // PCI settings at block + 64: 34 bytes of their own header, then two elements.
            img.u32(block + 4, 64);
            img.u32(block + 8, 34 + 12);
            const size_t e = block + 64 + 34;
            img.u32(e, 0x10E21000u); // register 0: device 0x10E2, vendor 0x1000
            img.u8(e + 4, 0);
            img.u8(e + 5, 0);
            img.u32(e + 6, 0x40021000u); // register 0x0B: subsystem 0x4002, vendor 0x1000
            img.u8(e + 10, 0x0B);
            img.u8(e + 11, 0);
        }
    }
    return img;
}

// A 256-byte ZMI 2.6 image header at `at`.
inline void imageHeader(Bytes &img, size_t at, uint32_t imageSize, uint32_t fwVersion, uint32_t package,
                        uint32_t nextExt) {
    img.fit(at + 256);
    img.u32(at + 4, 0x5AEAA500u);
    img.u32(at + 8, 0xA55AEAA5u);
    img.u32(at + 12, 0x5AA55AEAu);
    img.u32(at + 20, fwVersion);
    img.u32(at + 28, package);
    img.u32(at + 44, imageSize);
    img.u32(at + 48, nextExt);
}

// An NVDATA extended image at `ext`: extended header, directory, product id.
inline void nvdata(Bytes &img, size_t ext, uint32_t next, uint32_t version) {
    img.fit(ext + 64 + 36 + 64);
    img.u8(ext, 3);
    img.u32(ext + 12, next);
    const size_t dir = ext + 64;
    img.u32(dir + 8, version);
    img.u16(dir + 28, 9); // product identity right after the 36-byte directory
    const size_t prod = dir + 36;
    img.u16(prod + 40, 0x1234);
    img.u16(prod + 42, 0x00AB);
    img.u16(prod + 44, 0x5678);
    img.u16(prod + 46, 0x0C0D);
}

// Makes the file's 32-bit words add up to 0 through the word at `at`.
inline void balance(Bytes &img, size_t at) {
    img.u32(at, 0);
    uint32_t sum = 0;
    for (size_t o = 0; o + 4 <= img.size(); o += 4)
        sum += img.get32(o);
    img.u32(at, 0u - sum);
}

const size_t kBootSize = 1024;
const size_t kFwSize = 4096;

// Unsigned IT firmware: boot block, firmware image, NVDATA in its chain.
inline Bytes itFirmware(bool withNvdata) {
    Bytes img(kBootSize + kFwSize);
    imageHeader(img, 0, kBootSize, 0, 0, 0);
    imageHeader(img, kBootSize, kFwSize, 0x10000300u, 0x0F020100u, withNvdata ? 512 : 0);
    if (withNvdata)
        nvdata(img, kBootSize + 512, 0, 0x0E000003u);
    balance(img, kBootSize + kFwSize - 4);
    return img;
}

// A PCI expansion ROM image of `blocks` × 512 bytes at `at`.
inline void optionRom(Bytes &img, size_t at, uint8_t type, uint16_t revision, bool last, uint16_t blocks = 2) {
    img.fit(at + blocks * 512u);
    img.u16(at, 0xAA55);
    img.u16(at + 0x18, 0x20);
    const size_t p = at + 0x20;
    img.text(p, "PCIR");
    img.u8(p + 12, 3);
    img.u16(p + 16, blocks);
    img.u16(p + 18, revision);
    img.u8(p + 20, type);
    img.u8(p + 21, last ? 0x80 : 0);
}

const size_t kFlashSize = 0x100000;
const size_t kFirstImage = 0x1000;
const size_t kLayoutHolder = kFirstImage + 0x40000;
const size_t kFwRegion = 0x10000;
const size_t kBiosRegion = 0xC0000;

// An unsigned IT complete flash image of 1 MiB: a 512 KiB layout that is
// checked, then the matching 1 MiB layout with a firmware and a BIOS region.
inline Bytes completeFlash() {
    Bytes img(kFlashSize);
    imageHeader(img, 0, kFirstImage, 0, 0, 0);
    // Erased flash after the boot block: not a firmware header.
    img.u32(kFirstImage + 4, 0xFFFFFFFFu);
    const size_t fw = kFirstImage + kFwRegion;
    imageHeader(img, fw, 0x8000, 0x10000300u, 0x0F020100u, 256);
    nvdata(img, fw + 256, 0, 0x0E000003u);
    // The header whose chain holds the flash layout.
    imageHeader(img, kLayoutHolder, 0x1000, 0, 0, 256);
    const size_t ext = kLayoutHolder + 256;
    img.u8(ext, 6);
    const size_t data = ext + 64;
    img.u8(data + 2, 16);
    img.u16(data + 4, 2);
    img.u16(data + 6, 2);
    size_t layout = data + 16;
    const uint32_t sizes[2] = {0x80000, static_cast<uint32_t>(kFlashSize)};
    const uint32_t regions[2][2][3] = {{{1, 0, 0x40000}, {2, 0x40000, 0x40000}},
                                       {{1, kFwRegion, kBiosRegion - kFwRegion}, {2, kBiosRegion, 0x40000}}};
    for (int l = 0; l < 2; ++l) {
        img.u32(layout, sizes[l]);
        for (int r = 0; r < 2; ++r) {
            const size_t rec = layout + 16 + r * 16;
            img.u8(rec, static_cast<uint8_t>(regions[l][r][0]));
            img.u32(rec + 4, regions[l][r][1]);
            img.u32(rec + 8, regions[l][r][2]);
        }
        layout += 16 + 2 * 16;
    }
    // Legacy BIOS 08.16.05.00, EFI 07.20.02.00, FCode 4.12.05.01.
    optionRom(img, kBiosRegion, 0, 0x0810, false);
    img.u8(kBiosRegion + 0x20 + 28, 0x05);
    img.u8(kBiosRegion + 0x20 + 29, 0x00);
    optionRom(img, kBiosRegion + 1024, 3, 0x0714, false);
    img.u8(kBiosRegion + 1024 + 0x1A, 0x00);
    img.u8(kBiosRegion + 1024 + 0x1B, 0x02);
    optionRom(img, kBiosRegion + 2048, 1, 0x0001, true);
    img.text(kBiosRegion + 2048 + 0x60, std::string("@(#) FCode Version 4.12.05.01 build\0", 36));
    return img;
}

// Offset of the region records of the 512 KiB layout in completeFlash().
const size_t kFirstLayoutRegions = kLayoutHolder + 256 + 64 + 16 + 16;
const size_t kSecondLayoutRegions = kFirstLayoutRegions + 2 * 16 + 16;

} // namespace imagegen
