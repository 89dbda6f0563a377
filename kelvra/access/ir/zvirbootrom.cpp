// The controller's boot ROM: x86 BIOS, EFI BIOS and FCode images checked,
// combined with the images already flashed, fixed up for this controller and
// downloaded as one image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

using Bytes = std::vector<U8>;

// Values of the type byte at offset 0x14 of an image's PCIR structure. 0xFE is none of them, so
// codeType() and doBiosFcodeDownload() use it to mean "no type".
enum : U8 { kCodeX86 = 0, kCodeFcode = 1, kCodeEfi = 3, kCodeVendor = 0xFF };

// 16 MiB, for both the flash read back and the file to download. GetAllBiosVersions() cuts a
// larger flash to this size, while doBiosFcodeDownload() refuses a larger file.
const U32 kMaxRom = 16u << 20;
const U32 kMaxImages = 64;

// Controller chip device ids of one boot image family; EFI images also fit the two after it.
const U16 kFamily[16] = {0x0C10, 0x0C11, 0x0C12, 0x0C13, 0x0C14, 0x0C15, 0x0C16, 0x0C17,
                         0x0C18, 0x0C19, 0x0C1A, 0x0C1B, 0x0C1C, 0x0C1D, 0x0C1E, 0x0C1F};
const U16 kEfiExtra[2] = {0x0C20, 0x0C21};

bool inFamily(U16 id) {
    for (U16 f : kFamily)
        if (f == id)
            return true;
    return false;
}

// One family for every id of the list, a family of its own for any other id.
U32 getCompatible(U16 id) { return inFamily(id) ? 0x10000u : id; }

bool checkCompatible(U16 id) { return inFamily(id) || id == kEfiExtra[0] || id == kEfiExtra[1]; }

// The PCI data structure's offset when it lies inside the image and is signed.
bool pcir(const U8 *img, U32 len, U32 *offset) {
    ByteReader r(img, len);
    const U32 off = r.le16(0x18);
    // The first test covers the offset word at 0x18, the second keeps the 24-byte structure inside
    // the image, so callers may index up to off + 0x17 directly. With 512 bytes, offset 487 is the
    // largest accepted: 488 + 24 = 512 fails.
    if (len < 0x1A || off + 24 >= len || std::memcmp(img + off, "PCIR", 4) != 0)
        return false;
    *offset = off;
    return true;
}

U32 romLength(const U8 *img, U32 len) {
    U32 off = 0;
    // The length field counts 512-byte units: 0x80 gives 65536 bytes. The result may exceed `len`,
    // and 0 means there is no valid structure, so callers test for both before they use it.
    return pcir(img, len, &off) ? static_cast<U32>(ByteReader(img, len).le16(off + 0x10)) * 512 : 0;
}

U8 codeType(const U8 *img, U32 len) {
    U32 off = 0;
    return pcir(img, len, &off) ? img[off + 0x14] : 0xFE;
}

bool isCompanion(const U8 *img, U32 len, U8 nibble) {
    // The length test comes first because the fixed offsets up to 0x3B are read without a further
    // check. The high nibble of byte 0x3B tells whose companion it is: 0x31 gives 3, the nibble
    // asked for with EFI images.
    return len > 0x3B && codeType(img, len) == kCodeVendor && std::memcmp(img + 4, "DVNL", 4) == 0 && img[0x34] == 2 &&
           (img[0x3B] >> 4) == nibble;
}

bool contains(const U8 *img, U32 len, const char *what) {
    const size_t n = std::strlen(what);
    // Adding on the left keeps an image shorter than the text from wrapping around: the loop then
    // does not run. Bytes are compared, so zeros in the image do not end the search.
    for (U32 i = 0; i + n <= len; ++i)
        if (std::memcmp(img + i, what, n) == 0)
            return true;
    return false;
}

} // namespace

// Returns 0 when the image may be used, else the status for the caller to return.
// doBiosFcodeDownload() runs it twice: on the whole file, then on the image of the requested type
// cut out of it.
U32 verifyBiosFcodeImage(U16 ctrlDeviceId, const U8 *img, U32 len, U8 code) {
    ByteReader r(img, len);
    const U16 sig = r.le16(0);
    // The blank image is accepted on its signature alone, so a result of 0 does not promise a PCIR
    // structure.
    if (sig == 0xBB55) {
        DebugLog("verifyBiosFcodeImage: This appears to be the special non-functional (blank) image!\n");
        return 0;
    }
    if (sig != 0xAA55) {
        DebugLog("verifyBiosFcodeImage: Image's ROM signature %04x is invalid!\n", sig);
        return 0x810C;
    }
    // An x86 image must sum to zero; one of another type is held to that only when it carries the
    // "@(#)" text.
    if (code == kCodeX86 || contains(img, len, "@(#)")) {
        U8 sum = 0;
        for (U32 i = 0; i < len; ++i)
            sum = static_cast<U8>(sum + img[i]);
        if (sum != 0) {
            DebugLog("verifyBiosFcodeImage: Image's checksum is invalid!\n");
            DebugLog("  The image appears to be corrupted, proceed with caution\n");
            return 0x810D;
        }
    }
    // The same bounds as in pcir(), written out here so that a bad offset and a bad signature are
    // logged and returned as different statuses.
    const U32 off = r.le16(0x18);
    if (len < 0x1A || off + 24 >= len) {
        DebugLog("verifyBiosFcodeImage: Image's PCIR offset %04x is invalid!\n", off);
        return 0x810E;
    }
    if (std::memcmp(img + off, "PCIR", 4) != 0) {
        DebugLog("verifyBiosFcodeImage: Image's PCIR signature is invalid!\n");
        return 0x810C;
    }
    const U16 dev = r.le16(off + 6);
    // For x86 and FCode, image 0x0C12 fits controller 0x0C1A since both map to 0x10000, a value no
    // 16-bit id can have; 0x0C20 fits only itself. An EFI image is judged by its own id, without
    // the controller's.
    const bool compatible = code == kCodeEfi ? checkCompatible(dev) : getCompatible(dev) == getCompatible(ctrlDeviceId);
    if (!compatible) {
        DebugLog("verifyBiosFcodeImage: Image's PCI Device ID %04x is not compatible!\n", dev);
        return 0x810E;
    }
    if (img[off + 0x14] != code) {
        DebugLog("verifyBiosFcodeImage: Image's PCI Type %d is not correct!\n", img[off + 0x14]);
        return 0x810E;
    }
    return 0;
}

// The id and the last-image flag are written before the checksum, which covers both. An image
// without a valid PCIR structure is left as it is.
void fixupBiosFcodeImage(U16 deviceId, Bytes &img, bool last) {
    U32 off = 0;
    if (!pcir(img.data(), static_cast<U32>(img.size()), &off))
        return;
    if (img[off + 0x14] < kCodeVendor) {
        img[off + 6] = static_cast<U8>(deviceId);
        img[off + 7] = static_cast<U8>(deviceId >> 8);
    }
    // Bit 7 marks the last image of the ROM, where GetAllBiosVersions() stops. It must be cleared
    // on the others, or the images after them would not be found.
    img[off + 0x15] = static_cast<U8>(last ? (img[off + 0x15] | 0x80) : (img[off + 0x15] & 0x7F));
    // Only the image's own length is summed. A companion appended behind it, as an FCode image
    // from flash may have, keeps its bytes.
    const U32 len = romLength(img.data(), static_cast<U32>(img.size()));
    if (len == 0 || len > img.size())
        return;
    U8 sum = 0;
    for (U32 i = 0; i + 1 < len; ++i)
        sum = static_cast<U8>(sum + img[i]);
    // The last byte is left out of the sum and then set to its negative, which brings the total to
    // 0 modulo 256: a sum of 0x35 stores 0xCB.
    img[len - 1] = static_cast<U8>(-sum);
}

// The bytes after the image's own length become the tail.
void splitBiosImage(Bytes &img, Bytes &tail) {
    tail.clear();
    const U32 len = romLength(img.data(), static_cast<U32>(img.size()));
    // A length of 0 or one not below the size leaves the image whole and the tail empty. The tail
    // is copied first because the resize discards those bytes.
    if (len && len < img.size()) {
        tail.assign(img.begin() + len, img.end());
        img.resize(len);
    }
}

namespace {

struct Parts {
    Bytes x86, efi, fcode, extra;
};

// The file's images by code type; an image of another type starts the extra part.
Parts GetCoreImage(const U8 *file, U32 size) {
    Parts p;
    U32 at = 0;
    for (U32 n = 0; n < kMaxImages && at < size; ++n) {
        const U8 *img = file + at;
        const U32 rest = size - at;
        const U32 len = romLength(img, rest);
        const U8 code = codeType(img, rest);
        // Everything from the first image that has no usable length or is of another type goes to
        // the extra part unchanged, even if an x86, EFI or FCode image follows it.
        if (len == 0 || len > rest || (code != kCodeX86 && code != kCodeEfi && code != kCodeFcode))
            break;
        Bytes &part = code == kCodeX86 ? p.x86 : code == kCodeEfi ? p.efi : p.fcode;
        // A later image of the same type replaces the earlier one.
        part.assign(img, img + len);
        at += len;
    }
    if (at < size)
        p.extra.assign(file + at, file + size);
    return p;
}

// Logs the image's version: its first "@(#)" text, else an EFI image's code
// revision or an FCode image's counted version text.
void printWhatString(const char *name, const U8 *img, U32 len) {
    const std::string bytes(reinterpret_cast<const char *>(img), len);
    const size_t what = bytes.find("@(#)");
    if (what != std::string::npos) {
        // The explicit count of 4 is needed because the set of end characters starts with a zero
        // byte, which would otherwise end the string at once.
        size_t end = bytes.find_first_of(std::string("\0\n\">", 4), what + 4);
        if (end == std::string::npos)
            end = bytes.size();
        DebugLog("%s image's version is %s\n", name, bytes.substr(what + 4, end - what - 4).c_str());
        return;
    }
    U32 off = 0;
    if (!pcir(img, len, &off))
        return;
    const ByteReader r(img, len);
    if (img[off + 0x14] == kCodeEfi) {
        // The revision packs four numbers in 3, 5, 4 and 4 bits: 0x4A35 prints as 2.10.03.05.
        const U16 rev = r.le16(off + 0x12);
        char text[24];
        std::snprintf(text, sizeof text, "%d.%02d.%02d.%02d", rev >> 13, (rev >> 8) & 0x1F, (rev >> 4) & 0xF,
                      rev & 0xF);
        DebugLog("%s image's version is %s\n", name, text);
    } else if (img[off + 0x14] == kCodeFcode) {
        for (size_t i = 0; i + 5 <= bytes.size(); ++i) {
            if (static_cast<U8>(bytes[i]) != 0x12 || bytes.compare(i + 2, 3, "Dvn") != 0)
                continue;
            // The count byte comes from the image, so it is limited to the bytes left after it.
            const size_t n = std::min<size_t>(static_cast<U8>(bytes[i + 1]), bytes.size() - i - 2);
            DebugLog("%s image's version is %s\n", name, bytes.substr(i + 2, n).c_str());
            return;
        }
    }
}

} // namespace

// The flashed image of a code type (the last one when several), with its companion image appended.
U32 doBiosFcodeUpload(U32 ctrlId, Bytes &out, U8 code) {
    out.clear();
    U32 total = 0;
    // The first call passes no buffer and only asks for the size; the second one reads the data.
    U32 st = UploadImage(ctrlId, 0x02, nullptr, 0, 0, &total);
    if (st != 0) {
        DebugLog("doBiosFcodeUpload: Upload failed, retVal = 0x%x\n", st);
        return st;
    }
    // Leaves `out` empty with status 0, which doBiosFcodeDownload() takes as no image of this type
    // in flash.
    if (total == 0 || total > kMaxRom)
        return 0;
    Bytes rom(total, 0);
    U32 actual = 0;
    if ((st = UploadImage(ctrlId, 0x02, rom.data(), total, 0, &actual)) != 0) {
        DebugLog("doBiosFcodeUpload: Upload failed, retVal = 0x%x\n", st);
        return st;
    }
    U32 at = 0;
    for (U32 n = 0; n < kMaxImages && at + 0x1A <= total; ++n) {
        const U8 *img = rom.data() + at;
        const U32 rest = total - at;
        const U16 sig = ByteReader(img, rest).le16(0);
        // Unlike GetAllBiosVersions(), which steps on by 512 bytes, this walk fails on an unknown
        // signature, and a download that needs the flashed images fails with it.
        if (sig != 0xAA55 && sig != 0xBB55) {
            DebugLog("doBiosFcodeUpload: Image's ROM signature %04x is invalid, retVal = 0x%x\n", sig, 0x810C);
            return 0x810C;
        }
        U32 off = 0;
        if (!pcir(img, rest, &off))
            return 0x810C;
        const U32 len = romLength(img, rest);
        if (len == 0 || len > rest)
            break;
        // A further image of the type replaces the one before together with its companion.
        // Companions count only once an image of the type was found, but need not follow it
        // directly.
        if (img[off + 0x14] == code)
            out.assign(img, img + len);
        else if (!out.empty() && isCompanion(img, len, code == kCodeX86 ? 0x1 : code == kCodeEfi ? 0x3 : 0xF))
            out.insert(out.end(), img, img + len);
        at += len;
    }
    return 0;
}

namespace {

// The FCode version from the "Version" text after the image's first "@(#)".
U32 fcodeVersion(const U8 *img, U32 len) {
    const std::string bytes(reinterpret_cast<const char *>(img), len);
    const size_t what = bytes.find("@(#)");
    if (what == std::string::npos)
        return 0;
    size_t end = bytes.find_first_of(std::string("\0\n\">", 4), what + 4);
    if (end == std::string::npos)
        end = bytes.size();
    const size_t v = bytes.find("Version", what + 4);
    // Skips the seven letters and one separator, and makes sure that t[0] to t[7] can be read.
    if (v == std::string::npos || v >= end || v + 8 + 8 > bytes.size())
        return 0;
    const char *t = bytes.data() + v + 8;
    const U32 d0 = CharToInt(t[0]);
    const U32 d1 = CharToInt(t[2]) * 10 + CharToInt(t[3]);
    const U32 d2 = CharToInt(t[5]) * 10 + CharToInt(t[6]);
    U32 d3 = 0;
    // The fourth number is optional: it stays 0 when a parenthesis follows the third or the text
    // has no room for two more digits. Numbers 4, 3, 12 and 7 pack to 0x04030C07.
    if (t[7] != '(' && v + 8 + 10 <= bytes.size())
        d3 = CharToInt(t[8]) * 10 + CharToInt(t[9]);
    return (d0 << 24) | ((d1 & 0xFF) << 16) | ((d2 & 0xFF) << 8) | (d3 & 0xFF);
}

} // namespace

U32 GetAllBiosVersions(U32 ctrlId, U32 *x86, U32 *efi, U32 *fcode) {
    *x86 = *efi = *fcode = 0;
    U32 total = 0;
    U32 st = UploadImage(ctrlId, 0x02, nullptr, 0, 0, &total);
    if (st != 0)
        return st;
    if (total > kMaxRom)
        total = kMaxRom;
    Bytes rom(total, 0);
    U32 actual = 0;
    if (total && (st = UploadImage(ctrlId, 0x02, rom.data(), total, 0, &actual)) != 0)
        return st;
    U32 at = 0;
    // `n` counts only recognised images; the 512-byte steps over other data are bounded by
    // `total`. Image lengths are multiples of 512 too, so `at` stays on such a boundary.
    for (U32 n = 0; n < kMaxImages && at + 0x1A <= total;) {
        const U8 *img = rom.data() + at;
        const U32 rest = total - at;
        const ByteReader r(img, rest);
        U32 off = 0;
        if ((r.le16(0) != 0xAA55 && r.le16(0) != 0xBB55) || !pcir(img, rest, &off)) {
            at += 512; // the next 512-byte boundary
            continue;
        }
        ++n;
        const U8 code = img[off + 0x14];
        const U32 len = romLength(img, rest);
        if (code == kCodeX86) {
            // Two version bytes follow the structure, which is 0x18 bytes long below revision 3
            // and 0x1C from there on. Code revision 0x0712 with bytes 0x05 and 0x09 gives
            // 0x07120509.
            const U32 tail = r.u8(off + 0x0C) < 3 ? off + 0x18 : off + 0x1C;
            *x86 = (static_cast<U32>(r.le16(off + 0x12)) << 16) | (static_cast<U32>(r.u8(tail)) << 8) | r.u8(tail + 1);
            DebugLog("GetAllBiosVersions: pcir->type = X86");
        } else if (code == kCodeFcode) {
            *fcode = fcodeVersion(img, len < rest ? len : rest);
        } else if (code == kCodeEfi) {
            *efi = (static_cast<U32>(r.le16(off + 0x12)) << 16) | r.le16(0x1A);
            DebugLog("GetAllBiosVersions: efiVersion = 0x%x", *efi);
        }
        // Tested after the version is taken, so the last image counts too. A length of 0 has to
        // end the walk, as `at` would no longer move.
        if ((img[off + 0x15] & 0x80) || len == 0)
            break;
        at += len;
    }
    DebugLog("GetAllBiosVersions: BIOS Version = 0x%x, EFI BIOS Version = 0x%x and FCODE Version = 0x%x ", *x86, *efi,
             *fcode);
    return 0;
}

U32 GetBIOSVersion(U32 ctrlId, U32 *x86, U32 *efi, U32 *fcode) { return GetAllBiosVersions(ctrlId, x86, efi, fcode); }

U32 doBiosFcodeDownload(ZV_LIB_CMD_PARAM_T *request, U16 deviceId) {
    const U8 type = request->cmdParam_1b[0];
    // The request's numbering differs from the image's: type 2 is FCode, whose code is 1, so the
    // two must not be mixed up.
    const U8 code = type == 1 ? kCodeX86 : type == 2 ? kCodeFcode : type == 3 ? kCodeEfi : 0xFE;
    if (code == 0xFE) {
        DebugLog("doBiosFcodeDownload: Invalid Type = 0x%x\n", type);
        return 0x810E;
    }
    const U8 *file = static_cast<const U8 *>(request->pData);
    const U32 size = request->dataSize;
    if (!file || size == 0 || size > kMaxRom)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U32 st = verifyBiosFcodeImage(deviceId, file, size, code);
    if (st != 0)
        return st;
    const U32 ctrlId = request->ctrlId;
    Parts file_ = GetCoreImage(file, size);
    Bytes x86, efi, fcode, x86Tail, efiTail;
    bool fromFlash = false;
    // One row for each image type, pointing at the locals above. The FCode row has no tail, so a
    // companion read with that image stays attached to it.
    struct Want {
        U8 code;
        Bytes *image, *tail, *fileImage;
        const char *name, *none;
    } wants[] = {
        {kCodeX86, &x86, &x86Tail, &file_.x86, "x86 BIOS",
         "doBiosFcodeDownload:No x86 BIOS image exists in FLASH, and image won't be downloaded\n"},
        {kCodeEfi, &efi, &efiTail, &file_.efi, "EFI BIOS",
         "doBiosFcodeDownload:No EFI BIOS image exists in FLASH, and image won't be downloaded\n"},
        {kCodeFcode, &fcode, nullptr, &file_.fcode, "FCODE",
         "doBiosFcodeDownload:No FCODE image exists in FLASH, and image won't be downloaded\n"},
    };
    for (Want &w : wants) {
        if (w.code == code) {
            // The file's own image of the type being flashed, checked again for that type.
            if (!w.fileImage->empty() &&
                (st = verifyBiosFcodeImage(deviceId, w.fileImage->data(), static_cast<U32>(w.fileImage->size()),
                                           w.code)) != 0)
                return st;
            *w.image = *w.fileImage;
        } else {
            // The flashed image of this type, cut at its own length; the file's image of the type replaces it.
            if ((st = doBiosFcodeUpload(ctrlId, *w.image, w.code)) != 0)
                return st;
            if (w.image->empty()) {
                DebugLog("%s", w.none);
            } else {
                fromFlash = true;
                // The companion cut off here is kept even when the file's image replaces the
                // flashed one, and is written back behind the images.
                if (w.tail)
                    splitBiosImage(*w.image, *w.tail);
            }
            if (!w.fileImage->empty())
                *w.image = *w.fileImage;
        }
        if (!w.image->empty())
            printWhatString(w.name, w.image->data(), static_cast<U32>(w.image->size()));
    }
    // The last-image flag depends on which types are present, so the fix-ups wait until all three
    // are settled. With x86 and EFI but no FCode, x86 has it cleared and EFI has it set.
    if (!x86.empty())
        fixupBiosFcodeImage(deviceId, x86, efi.empty() && fcode.empty());
    if (!efi.empty())
        fixupBiosFcodeImage(deviceId, efi, fcode.empty());
    if (!fcode.empty())
        fixupBiosFcodeImage(deviceId, fcode, true);
    Bytes rom;
    // The order must match the flags just set. The extra part and the companions lie behind the
    // flagged image: GetAllBiosVersions() stops before them, while doBiosFcodeUpload() walks by
    // length and still finds them.
    for (const Bytes *b : {&x86, &efi, &fcode, &file_.extra, &x86Tail, &efiTail})
        rom.insert(rom.end(), b->begin(), b->end());
    if (rom.empty()) {
        if (!fromFlash)
            return 1;
        rom.assign(512, 0xFF);
    }
    return doFwDownload(ctrlId, 0x02, rom.data(), static_cast<U32>(rom.size()), 0);
}

} // namespace parvelir
