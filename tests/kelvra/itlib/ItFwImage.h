#pragma once
// Test-side builders of IT controller firmware files: a firmware image of the
// controller family and a package of images, written byte by byte.
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HexText.h"
#include "ZvLibCmd.h"

namespace itlib {

inline void put(std::vector<U8> &b, size_t off, size_t width, U64 v) {
    for (size_t i = 0; i < width; ++i)
        b[off + i] = static_cast<U8>(v >> (8 * i));
}

// A firmware file of the controller family: leading image, firmware header at
// 0x100, hardware settings at 0x400, supported devices at 0x600 and NVDATA at
// 0x700, words summing to 0.
struct Fw {
    U8 major = 6;
    U16 nvdata = 3;
    U16 product = 0x2221;
    U16 device = 0xE6; // supported device
    U8 lowRev = 0, highRev = 5;
    U8 nvdataRev = 0, nvdataMaxRev = 0;
    U16 subsystem = 2;
    size_t size = 40000;
    std::vector<U8> build() const {
        std::vector<U8> b(size, 0);
        put(b, 4, 4, 0x5AEAA500);
        put(b, 44, 4, 0x100);
        put(b, 0x104, 4, 0x5AEAA500);
        put(b, 0x114, 4, static_cast<U64>(major) << 24 | 0x000100);
        put(b, 0x118, 4, static_cast<U64>(nvdata) << 16);
        put(b, 0x120, 2, 0x1000);
        put(b, 0x122, 2, product);
        put(b, 0x12C, 4, size);
        put(b, 0x130, 4, 0x500);
        put(b, 0x400, 2, 0xA51C);
        put(b, 0x404, 4, 8);
        put(b, 0x408, 4, 40 + 12);
        const U16 elements[] = {0x1000, 0xE6, 0, 7000, subsystem, 11};
        for (size_t i = 0; i < 6; ++i)
            put(b, 0x430 + 2 * i, 2, elements[i]);
        b[0x600] = 7;
        put(b, 0x608, 4, 0x100);
        put(b, 0x60C, 4, 0x600);
        b[0x600 + 66] = 1;
        put(b, 0x600 + 72, 2, device);
        b[0x600 + 80] = lowRev;
        b[0x600 + 81] = highRev;
        b[0x700] = 3;
        put(b, 0x708, 4, 0x100);
        put(b, 0x700 + 92, 2, 32);
        put(b, 0x700 + 72, 4, static_cast<U64>(nvdata) << 16);
        b[0x7C0 + 48] = nvdataRev;
        b[0x7C0 + 50] = nvdataMaxRev;
        seal(b);
        return b;
    }
    static void seal(std::vector<U8> &b) {
        put(b, b.size() - 4, 4, 0);
        U32 sum = 0;
        for (size_t i = 0; i + 4 <= b.size(); i += 4) {
            U32 w;
            std::memcpy(&w, &b[i], 4);
            sum += w;
        }
        put(b, b.size() - 4, 4, static_cast<U32>(0u - sum));
    }
};

inline std::string hexOf(const std::vector<U8> &b) { return testsupport::hexText(b); }

// A package of the given (type, image) pairs, its bytes summing to 0.
// `version`: the package version word (major in the high byte).
inline std::vector<U8> package(const std::vector<std::pair<U8, std::vector<U8>>> &images, U8 revision = 1,
                               U16 version = 0) {
    std::vector<U8> p(56 + 16 * images.size(), 0);
    put(p, 0, 4, 0x5ABC1234);
    put(p, 4, 4, 0x5ADE5678);
    p[8] = 1;
    p[9] = revision;
    put(p, 14, 1, version & 0xFF);
    put(p, 15, 1, version >> 8);
    put(p, 16, 8, 0xFFFFFFFFFFFFFFFFull);
    p[52] = static_cast<U8>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        p[56 + 16 * i] = images[i].first;
        put(p, 56 + 16 * i + 4, 4, p.size());
        put(p, 56 + 16 * i + 8, 4, images[i].second.size());
        p.insert(p.end(), images[i].second.begin(), images[i].second.end());
    }
    p.push_back(0);
    U8 sum = 0;
    for (U8 c : p)
        sum = static_cast<U8>(sum + c);
    p.back() = static_cast<U8>(0 - sum);
    return p;
}

// Sets the last byte so that the image's bytes sum to 0.
inline std::vector<U8> summed(std::vector<U8> r) {
    U8 sum = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        sum = static_cast<U8>(sum + r[i]);
    r.back() = static_cast<U8>(0 - sum);
    return r;
}

// One option-ROM image of 512 bytes: code type, device id, last-image bit,
// summing to 0.
inline std::vector<U8> rom(U8 codeType, U16 device, bool last = false, U8 fill = 0) {
    std::vector<U8> r(512, fill);
    r[0] = 0x55;
    r[1] = 0xAA;
    put(r, 24, 2, 0x40);
    std::memcpy(&r[0x40], "PCIR", 4);
    put(r, 0x40 + 6, 2, device);
    r[0x40 + 12] = 3;
    put(r, 0x40 + 16, 2, 1);
    put(r, 0x40 + 18, 2, 0x0102);
    r[0x40 + 20] = codeType;
    r[0x40 + 21] = last ? 0x80 : 0;
    return summed(r);
}

inline std::vector<U8> concat(std::initializer_list<std::vector<U8>> parts) {
    std::vector<U8> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace itlib
