// Versions of the option-ROM images (x86 BIOS, EFI, FCode) in the
// controller's BIOS region or in an image held in memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

int CharToInt(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// The FCode version word from the image's "@(#)" text, inside the bytes read.
U32 fcodeVersion(const ByteReader &img) {
    const std::string bytes(reinterpret_cast<const char *>(img.data()), img.size());
    size_t at = bytes.find("@(#)");
    if (at == std::string::npos)
        return 0;
    at += 4;
    size_t end = bytes.find_first_of(std::string("\0\n\">", 4), at);
    if (end == std::string::npos)
        end = bytes.size();
    size_t v = bytes.find("Version", at);
    if (v != std::string::npos && v < end)
        at = v + 7 + 1;
    if (at >= bytes.size() || bytes.size() - at < 9)
        return 0;
    const char *t = bytes.data() + at;
    const U32 major = static_cast<U32>(CharToInt(t[0]));
    const U32 minor = static_cast<U32>(CharToInt(t[2]) * 10 + CharToInt(t[3]));
    const U32 sub = static_cast<U32>(CharToInt(t[5]) * 10 + CharToInt(t[6]));
    U32 build = 0;
    if (t[8] != '(' && bytes.size() - at >= 10)
        build = static_cast<U32>(CharToInt(t[8]) * 10 + CharToInt(t[9]));
    return (major << 24) | (minor << 16) | (sub << 8) | build;
}

// The x86 BIOS version word: the revision above the two bytes after the PCI data structure.
U32 x86Version(const ByteReader &rom, size_t pcir) {
    const size_t after = rom.u8(pcir + 12) <= 2 ? pcir + 24 : pcir + 28;
    return (static_cast<U32>(rom.le16(pcir + 18)) << 16) | (static_cast<U32>(rom.u8(after)) << 8) | rom.u8(after + 1);
}

// The code revision's four parts (bits 15-13, 12-8, 7-4, 3-0).
void revisionParts(U16 revision, U32 part[4]) {
    part[0] = (revision >> 13) & 0x07;
    part[1] = (revision >> 8) & 0x1F;
    part[2] = (revision >> 4) & 0x0F;
    part[3] = revision & 0x0F;
}

// The PCI data structure's offset, or 0 when the image has none inside its bytes.
size_t pcirOf(const ByteReader &rom) {
    const size_t pcir = rom.le16(24);
    return pcir != 0 && rom.has(pcir, 24) && rom.text(pcir, 4) == "PCIR" ? pcir : 0;
}

U32 read(U32 ctrlId, std::vector<U8> &buf, U32 offset, U32 length, U32 regionSize) {
    if (offset + length > regionSize)
        length = regionSize - offset;
    buf.assign(length, 0);
    U32 got = 0;
    return UploadImage(ctrlId, 2, buf.data(), length, offset, &got);
}

} // namespace

U32 GetAllBiosVersions(U32 ctrlId, U32 *x86, U32 *fcode, U32 *efi) {
    U32 region = 0;
    U32 st = UploadImage(ctrlId, 2, nullptr, 0, 0, &region);
    if (st != 0)
        return st;
    U32 bios = 0, fc = 0, ef = 0;
    U32 offset = 0;
    std::vector<U8> win;
    while (offset < region) {
        st = read(ctrlId, win, offset, 512, region);
        if (st != 0) {
            DebugLog(8, "%s: UploadImage failed. Return value = 0x%x", __func__, st);
            break;
        }
        ByteReader w(win.data(), win.size());
        // A component header puts this image 256 bytes into its window.
        const U32 header = w.le32(0) == 0xEB000042u ? 256 : 0;
        ByteReader rom = w.sub(header, w.size() > header ? w.size() - header : 0);
        const U16 sig = rom.le16(0);
        if (sig != 0xAA55 && sig != 0xBB55) {
            offset += 512;
            continue;
        }
        const U32 pcir = rom.le16(24);
        // The whole image, so that the structure and the FCode text lie inside what was read.
        U32 length = header + pcir + 32;
        if (rom.has(pcir, 24) && rom.text(pcir, 4) == "PCIR") {
            const U32 image = static_cast<U32>(rom.le16(pcir + 16)) * 512;
            if (image + header > length)
                length = image + header;
        }
        if (length > win.size()) {
            st = read(ctrlId, win, offset, length, region);
            if (st != 0) {
                DebugLog(8, "%s: UploadImage failed. Return value = 0x%x", __func__, st);
                break;
            }
            w = ByteReader(win.data(), win.size());
            rom = w.sub(header, w.size() > header ? w.size() - header : 0);
        }
        if (!rom.has(pcir, 24) || rom.text(pcir, 4) != "PCIR")
            break;
        const U16 revision = rom.le16(pcir + 18);
        const U8 type = rom.u8(pcir + 20);
        const U8 indicator = rom.u8(pcir + 21);
        const U32 image = static_cast<U32>(rom.le16(pcir + 16)) * 512;
        if (type == 0) {
            bios = x86Version(rom, pcir);
            DebugLog(2, "%s: pcir->type = X86  BiosVersion = 0x%x", __func__, bios);
        } else if (type == 3) {
            ef = (static_cast<U32>(revision) << 16) | rom.le16(26);
            DebugLog(2, "%s: efiVersion = 0x%x", __func__, ef);
        } else if (type == 1) {
            fc = fcodeVersion(rom.sub(0, image < rom.size() ? image : rom.size()));
            DebugLog(2, "%s: pcir->type = FCODE  fcodeVersion = 0x%x", __func__, fc);
        }
        if ((indicator & 0x80) || image == 0)
            break;
        offset += image + header;
    }
    *x86 = bios;
    *fcode = fc;
    *efi = ef;
    DebugLog(2, "%s: Versions: BIOS:0x%x, EFI:0x%x FCODE:0x%x", __func__, bios, ef, fc);
    return st;
}

void printWhatString(const char *name, const U8 *image, U32 size) {
    static const char *const fn = "printWhatString";
    if (!image)
        return;
    const std::string bytes(reinterpret_cast<const char *>(image), size);
    const std::string ends("\0\n\">", 4);
    bool found = false;
    for (size_t at = bytes.find("@(#)"); at != std::string::npos; at = bytes.find("@(#)", at + 4)) {
        size_t end = bytes.find_first_of(ends, at + 4);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string text = bytes.substr(at + 4, end - at - 4);
        if (!found)
            DebugLog(2, "%s: %s image's version is %s", fn, name, text.c_str());
        else
            DebugLog(2, "%s: 'buf + i + 4' contains string %s", fn, text.c_str());
        found = true;
    }
    if (found)
        return;
    const ByteReader rom(image, size);
    const size_t pcir = pcirOf(rom);
    if (!pcir)
        return;
    const U8 type = rom.u8(pcir + 20);
    if (type == 3 && rom.le16(4) == 0x0EF1) {
        U32 part[4];
        revisionParts(rom.le16(pcir + 18), part);
        DebugLog(2, "%s: %s image's version is %d.%02d.%02d.%02d", fn, name, part[0], part[1], part[2], part[3]);
    } else if (type == 1) {
        // A counted text: 0x12, its length, then "Dvn...".
        for (size_t i = 0; i + 5 <= bytes.size(); ++i) {
            if (static_cast<U8>(bytes[i]) != 0x12 || bytes.compare(i + 2, 3, "Dvn") != 0)
                continue;
            const size_t length = std::min<size_t>(static_cast<U8>(bytes[i + 1]), bytes.size() - i - 2);
            DebugLog(2, "%s image's version is %s", name, bytes.substr(i + 2, length).c_str());
            return;
        }
    }
}

U32 GetPciOptionRomImageVersion(U8 codeType, const U8 *image, U32 size) {
    if (!image || (codeType != 0 && codeType != 3))
        return 0;
    const ByteReader region(image, size);
    size_t offset = 0;
    while (offset < size) {
        const ByteReader rom = region.sub(offset, size - offset);
        const size_t pcir = pcirOf(rom);
        if (!pcir)
            return 0;
        const U32 length = static_cast<U32>(rom.le16(pcir + 16)) * 512;
        if (rom.u8(pcir + 20) == codeType) {
            if (codeType == 0)
                return x86Version(rom, pcir);
            U32 part[4];
            revisionParts(rom.le16(pcir + 18), part);
            return (part[0] << 24) | (part[1] << 16) | (part[2] << 8) | part[3];
        }
        if ((rom.u8(pcir + 21) & 0x80) || length == 0)
            return 0;
        offset += length;
    }
    return 0;
}

U32 GetBIOSVersion(U32 ctrlId, U32 *x86, U32 *efi, U32 *fcode) {
    U32 b = 0, f = 0, e = 0;
    U32 st = GetAllBiosVersions(ctrlId, &b, &f, &e);
    if (st == 0) {
        *x86 = b;
        *efi = e;
        *fcode = f;
    }
    return st;
}

} // namespace parvelit
