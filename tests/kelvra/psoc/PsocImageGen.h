#pragma once
// Test-side builder of PSoC images: application images in the text layout
// (a hex header line, then ":" row lines) and the flash-headed files that
// carry one ("PSOC") or two ("PBLP") of them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace psoctest {

struct Row {
    uint8_t array = 0;
    uint16_t row = 0;
    std::vector<uint8_t> data;
};

inline std::string hexOf(const std::vector<uint8_t> &b) {
    std::string s;
    char t[3];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, "%02X", v);
        s += t;
    }
    return s;
}

// A row whose bytes are a pattern of its number.
inline Row patternRow(uint16_t row, size_t size, uint8_t array = 0) {
    Row r;
    r.array = array;
    r.row = row;
    for (size_t i = 0; i < size; ++i)
        r.data.push_back(static_cast<uint8_t>(row * 7 + i * 13 + 1));
    return r;
}

// One row line; its checksum is the two's complement of the line's byte total.
inline std::string rowLine(const Row &r, int lengthDelta = 0) {
    const uint16_t len = static_cast<uint16_t>(r.data.size() + lengthDelta);
    std::vector<uint8_t> b = {r.array, static_cast<uint8_t>(r.row >> 8), static_cast<uint8_t>(r.row),
                              static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    b.insert(b.end(), r.data.begin(), r.data.end());
    uint8_t sum = 0;
    for (uint8_t v : b)
        sum = static_cast<uint8_t>(sum + v);
    b.push_back(static_cast<uint8_t>(0x100 - sum));
    return ":" + hexOf(b);
}

inline std::string headerLine(uint32_t siliconId, uint8_t rev, int checksumType) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(siliconId >> 24), static_cast<uint8_t>(siliconId >> 16),
                              static_cast<uint8_t>(siliconId >> 8), static_cast<uint8_t>(siliconId), rev};
    if (checksumType >= 0)
        b.push_back(static_cast<uint8_t>(checksumType));
    return hexOf(b);
}

// An application image; checksumType -1 leaves the byte out of the header.
inline std::string appImage(uint32_t siliconId, uint8_t rev, int checksumType, const std::vector<Row> &rows,
                            const char *eol = "\r\n") {
    std::string s = headerLine(siliconId, rev, checksumType) + eol;
    for (const Row &r : rows)
        s += rowLine(r) + eol;
    return s;
}

inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void putName(std::vector<uint8_t> &b, const char *name) {
    for (int i = 0; i < 4; ++i)
        b[16 + i] = static_cast<uint8_t>(name[i]);
}

// A one-image file: a 256-byte flash header named "PSOC" with the image's size and offset.
inline std::vector<uint8_t> psocFile(const std::string &app, const char *name = "PSOC") {
    std::vector<uint8_t> f(256, 0);
    putName(f, name);
    put32(f, 8, static_cast<uint32_t>(app.size()));
    put32(f, 12, 256);
    f.insert(f.end(), app.begin(), app.end());
    return f;
}

// A two-image file: a 256-byte header named "PBLP" naming the first of two
// 64-byte extended headers, each ahead of its application image.
inline std::vector<uint8_t> pblpFile(const std::string &app0, const std::string &app1) {
    std::vector<uint8_t> f(256, 0);
    putName(f, "PBLP");
    put32(f, 124, 256);
    const uint32_t second = static_cast<uint32_t>(256 + 64 + app0.size());
    std::vector<uint8_t> ext(64, 0);
    put32(ext, 8, static_cast<uint32_t>(64 + app0.size()));
    put32(ext, 12, second);
    f.insert(f.end(), ext.begin(), ext.end());
    f.insert(f.end(), app0.begin(), app0.end());
    ext.assign(64, 0);
    put32(ext, 8, static_cast<uint32_t>(64 + app1.size()));
    f.insert(f.end(), ext.begin(), ext.end());
    f.insert(f.end(), app1.begin(), app1.end());
    return f;
}

// What the simulated PSoC's dump holds after these rows were programmed.
inline std::string rowsDump(std::vector<Row> rows) {
    std::string s;
    std::vector<std::pair<uint32_t, std::string>> lines;
    for (const Row &r : rows) {
        char head[16];
        std::snprintf(head, sizeof head, "%02x %04x ", r.array, r.row);
        std::string h = hexOf(r.data);
        for (char &c : h)
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        lines.emplace_back(static_cast<uint32_t>(r.array) << 16 | r.row, head + h + "\n");
    }
    std::sort(lines.begin(), lines.end());
    for (const auto &l : lines)
        s += l.second;
    return s;
}

} // namespace psoctest
