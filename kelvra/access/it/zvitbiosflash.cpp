// Flashing option-ROM images: the checks of an x86 BIOS, EFI, FCode or
// combined image, and the rebuild of the BIOS region that keeps the kinds of
// image already in the flash.
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

using Bytes = std::vector<U8>;

enum : U32 {
    ZV_ERR_ROM_SIGNATURE = 0x810C,
    ZV_ERR_ROM_CHECKSUM = 0x810D,
    ZV_ERR_ROM_INVALID = 0x810E,
    ZV_ERR_ROM_CRC = 0x8109,
    kBlank = 0xBB55,
    kRom = 0xAA55,
};

U32 getCompatible(U16 id) {
    if ((id >= 0x00AA && id <= 0x00AF) || (id >= 0x00D0 && id <= 0x00D2))
        return 6;
    switch (id) {
    case 0x00E1:
        return 7;
    case 0x00E2:
        return 8;
    case 0x00E5:
        return 9;
    case 0x00E6:
        return 10;
    default:
        return static_cast<U32>(id) + 100;
    }
}

bool checkCompatible(U16 imageId, U16 controllerId, U8 codeType) {
    return codeType == 3 || getCompatible(imageId) == getCompatible(controllerId);
}

// Offset of the image's PCI data structure, or -1 when it has none inside `size` bytes.
long pcirOf(const ByteReader &rom) {
    const size_t p = rom.le16(24);
    return rom.has(p, 24) && rom.text(p, 4) == "PCIR" ? static_cast<long>(p) : -1;
}

size_t imageLength(const ByteReader &rom, long pcir) { return static_cast<size_t>(rom.le16(pcir + 16)) * 512; }

U8 codeTypeOf(U8 flashType) {
    switch (flashType) {
    case ZV_FLASH_TYPE_BIOS:
        return 0;
    case ZV_FLASH_TYPE_FCODE:
        return 1;
    case ZV_FLASH_TYPE_EFI_BIOS:
        return 3;
    case ZV_FLASH_TYPE_COMBINED_BIOS:
        return 6;
    default:
        return 0xFF;
    }
}

// The new file's last image of each code type, and the data from the first image of another type on.
struct CoreImages {
    Bytes x86, efi, fcode, extra;
};

void GetCoreImage(const Bytes &file, CoreImages &out) {
    size_t at = 0;
    while (at < file.size()) {
        const ByteReader rom(file.data() + at, file.size() - at);
        const long pcir = pcirOf(rom);
        const size_t len = pcir < 0 ? 0 : imageLength(rom, pcir);
        const U8 type = pcir < 0 ? 0xFF : rom.u8(pcir + 20);
        if (pcir < 0 || (type != 0 && type != 1 && type != 3)) {
            if (pcir < 0 && at != 0)
                break; // a position without a ROM image ends the walk
            out.extra.assign(file.begin() + static_cast<long>(at), file.end());
            DebugLog(2, "%s: EXTRA BUFFER ", __func__);
            break;
        }
        if (len == 0 || !rom.has(0, len))
            break;
        Bytes &dst = type == 0 ? out.x86 : type == 3 ? out.efi : out.fcode;
        DebugLog(2, type == 0 ? "%s: BIOS Image " : type == 3 ? "%s: EFI Image " : "%s: FCODE image", __func__);
        dst.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + len));
        at += len;
    }
}

const char *kindName(U8 codeType) { return codeType == 0 ? "x86 BIOS" : codeType == 3 ? "EFI BIOS" : "FCODE"; }

void splitBiosImage(Bytes &image, Bytes &tail) {
    const ByteReader rom(image.data(), image.size());
    const long pcir = pcirOf(rom);
    if (pcir < 0)
        return;
    const size_t len = imageLength(rom, pcir);
    if (len == 0 || image.size() <= len)
        return;
    tail.assign(image.begin() + static_cast<long>(len), image.end());
    image.resize(len);
}

void fixupBiosFcodeImage(U16 deviceId, Bytes &image, bool last) {
    if (image.empty())
        return;
    const ByteReader rom(image.data(), image.size());
    const long pcir = pcirOf(rom);
    size_t len = image.size();
    if (pcir >= 0) {
        if (rom.u8(pcir + 20) != 0xFF) {
            DebugLog(2, "%s: before pcir->deviceId 0x%x", __func__, rom.le16(pcir + 6));
            st16(image.data() + pcir + 6, deviceId);
            DebugLog(2, "%s: after pcir->deviceId 0x%x", __func__, deviceId);
        }
        U8 &indicator = image[pcir + 21];
        indicator = static_cast<U8>(last ? (indicator | 0x80) : (indicator & 0x7F));
        const size_t l = imageLength(rom, pcir);
        if (l != 0 && l <= image.size())
            len = l;
    }
    U8 sum = 0;
    for (size_t i = 0; i + 1 < len; ++i)
        sum = static_cast<U8>(sum + image[i]);
    image[len - 1] = static_cast<U8>(0 - sum);
}

// One kind of image from the BIOS region of the flash; empty when there is none.
U32 doBiosFcodeUpload(U32 ctrlId, Bytes &out, U8 codeType) {
    out.clear();
    U32 region = 0;
    U32 st = UploadImage(ctrlId, 2, nullptr, 0, 0, &region);
    // A controller without a BIOS region refuses the query as an invalid
    // field; one that refuses the empty buffer still gives the size.
    if (st == (ZV_IOC_STATUS_FLAG | 0x07u)) {
        DebugLog(4, "%s: no BIOS region in the flash", __func__);
        return 0;
    }
    if (st == ZV_ERR_INCORRECT_DATA_SIZE && region != 0)
        st = 0;
    if (st != 0) {
        DebugLog(8, "%s: Upload failed, retVal = 0x%x", __func__, st);
        return st;
    }
    if (region == 0)
        return 0;
    Bytes all(region, 0);
    U32 got = 0;
    st = UploadImage(ctrlId, 2, all.data(), region, 0, &got);
    if (st != 0) {
        DebugLog(8, "%s: Upload failed, retVal = 0x%x", __func__, st);
        return st;
    }
    size_t at = 0;
    while (at < all.size()) {
        size_t header = ByteReader(all.data() + at, all.size() - at).le32(0) == 0xEB000042u ? 256 : 0;
        const ByteReader rom(all.data() + at + header, all.size() - at - std::min(all.size() - at, header));
        const U16 sig = rom.le16(0);
        if (sig != kRom && sig != kBlank) {
            DebugLog(8, "%s: Image's ROM signature %04x is invalid, retVal = 0x%x", __func__, sig,
                     ZV_ERR_ROM_SIGNATURE);
            return ZV_ERR_ROM_SIGNATURE;
        }
        const long pcir = pcirOf(rom);
        if (pcir < 0) {
            DebugLog(8, "%s: Image's PCIR signature is invalid, retVal = 0x%x", __func__, ZV_ERR_ROM_SIGNATURE);
            return ZV_ERR_ROM_SIGNATURE;
        }
        const size_t len = imageLength(rom, pcir);
        if (len == 0 || !rom.has(0, len))
            break;
        const U8 type = rom.u8(pcir + 20);
        if (type == codeType) {
            out.assign(rom.data(), rom.data() + len);
        } else if (type == 0xFF && rom.text(4, 4) == "DvnL" && rom.u8(52) == 2) {
            const U8 kind = rom.u8(59) >> 4;
            if ((codeType == 3 && kind == 3) || (codeType == 0 && kind == 1))
                out.insert(out.end(), rom.data(), rom.data() + len);
        }
        at += len;
    }
    return 0;
}

} // namespace

U32 verifyBiosFcodeImage(U16 deviceId, const U8 *image, U32 size, U8 codeType, U8 basicOnly) {
    static const char *const fn = "verifyBiosFcodeImage";
    if (codeType == 6)
        return 0;
    const ByteReader rom(image, size);
    const U16 sig = rom.le16(0);
    if (sig == kBlank) {
        DebugLog(2, "%s: This appears to be the special non-functional (blank) image!", fn);
        return 0;
    }
    if (sig != kRom) {
        DebugLog(8, "%s: Image's ROM signature %04x is invalid!", fn, sig);
        return ZV_ERR_ROM_SIGNATURE;
    }
    const size_t p = rom.le16(24);
    if (p + 24 >= size) {
        DebugLog(8, "%s: Image's PCIR offset %04x is invalid!", fn, static_cast<unsigned>(p));
        return ZV_ERR_ROM_INVALID;
    }
    if (rom.text(p, 4) != "PCIR") {
        DebugLog(8, "%s: Image's PCIR signature is invalid!", fn);
        return ZV_ERR_ROM_SIGNATURE;
    }
    if (!checkCompatible(rom.le16(p + 6), deviceId, codeType)) {
        DebugLog(8, "%s: Image's PCI Device ID %04x is not compatible!", fn, rom.le16(p + 6));
        return ZV_ERR_ROM_INVALID;
    }
    if (basicOnly)
        return 0;
    if (rom.u8(p + 20) != codeType) {
        DebugLog(8, "%s: Image's PCI Type 0x%x is not correct!", fn, rom.u8(p + 20));
        return ZV_ERR_ROM_INVALID;
    }
    U8 sum = 0;
    for (U32 i = 0; i < size; ++i)
        sum = static_cast<U8>(sum + image[i]);
    if (sum != 0) {
        DebugLog(8, "%s: Image's checksum is invalid!", fn);
        DebugLog(8, "%s: The image appears to be corrupted, proceed with caution", fn);
        return ZV_ERR_ROM_CHECKSUM;
    }
    return 0;
}

U32 ValidateBiosImage(const U8 *image, U32 size, U32 ctrlId) {
    const ByteReader img(image, size);
    if ((img.le32(0) >> 24) != 0xEB)
        return 0;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: Error: Invalid ctrlId 0x%x", __func__, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    const ByteReader rom = img.sub(256, size > 256 ? size - 256 : 0);
    const long pcir = pcirOf(rom);
    const U16 imageId = pcir < 0 ? 0 : rom.le16(pcir + 6);
    if (!DeviceIdCompare(imageId, static_cast<U16>(ctrl->pciDeviceId), 1)) {
        DebugLog(8, "%s: Bios image(imageDeviceID)%x does not support Target Adapter Device ID %x", __func__, imageId,
                 ctrl->pciDeviceId);
        return ZV_ERR_ROM_INVALID;
    }
    if (size < 60) {
        DebugLog(8, "%s: CRC check failed", __func__);
        return ZV_ERR_ROM_CRC;
    }
    const U32 fromImage = img.le32(56);
    const U32 calculated = genCrc32Seed(image + 60, size - 60, genCrc32(image, 56));
    DebugLog(2, "%s: crcFromImage = 0x%x", __func__, fromImage);
    DebugLog(2, "%s: crcCalculated = 0x%x", __func__, calculated);
    if (fromImage != calculated) {
        DebugLog(8, "%s: CRC check failed", __func__);
        return ZV_ERR_ROM_CRC;
    }
    return 0;
}

U32 doBiosFcodeDownload(const ZV_LIB_CMD_PARAM_T *request, U16 deviceId, U8 component) {
    static const char *const fn = "doBiosFcodeDownload";
    const U32 ctrlId = request->ctrlId;
    const U8 flashType = request->cmdParam_1b[0];
    const U8 codeType = codeTypeOf(flashType);
    const Bytes file(static_cast<const U8 *>(request->pData),
                     static_cast<const U8 *>(request->pData) + request->dataSize);
    DebugLog(2, "%s: Entry, Full length of the image = %x", fn, request->dataSize);
    if (codeType == 0xFF) {
        DebugLog(8, "%s: Invalid Type = 0x%x", fn, flashType);
        return ZV_ERR_ROM_INVALID;
    }
    if (component && flashType == ZV_FLASH_TYPE_BIOS) {
        const U32 size = static_cast<U32>(file.size());
        // The component header's CRC covers its FlashSize bytes, less the CRC field.
        const ByteReader head(file.data(), size);
        const U32 covered = head.le32(24);
        if (size < 256 || covered < 60 || !head.has(0, covered) ||
            genCrc32Seed(file.data() + 60, covered - 60, genCrc32(file.data(), 56)) != head.le32(56)) {
            DebugLog(8, "%s: CRC check failed", fn);
            return ZV_ERR_ROM_CHECKSUM;
        }
        U32 st = verifyBiosFcodeImage(deviceId, file.data() + 256, size - 256, 0, 1);
        return st != 0 ? st : doFwDownload(ctrlId, 2, file.data(), size, 0);
    }
    if (codeType == 6)
        return doFwDownload(ctrlId, 2, file.data(), static_cast<U32>(file.size()), 0);
    U32 st = verifyBiosFcodeImage(deviceId, file.data(), static_cast<U32>(file.size()), codeType, component);
    if (st != 0)
        return st;
    CoreImages n;
    GetCoreImage(file, n);
    Bytes i1, i2, i3, t1, t2;
    bool foundInFlash = false;
    // Each kind not in the new file is taken from the flash. A region whose
    // images fail their signature checks, or that cannot be read, ends the
    // download before anything is written: the kinds it holds would be lost.
    auto fetch = [&](U8 type, Bytes &image, Bytes *tail, const char *missing) -> U32 {
        const U32 up = doBiosFcodeUpload(ctrlId, image, type);
        if (up != 0) {
            image.clear();
            DebugLog(8, "%s: the BIOS region cannot be read, nothing written, retVal = 0x%x", fn, up);
            return up;
        }
        if (image.empty()) {
            DebugLog(4, "%s: %s", fn, missing);
            return 0;
        }
        foundInFlash = true;
        if (tail)
            splitBiosImage(image, *tail);
        printWhatString(kindName(type), image.data(), static_cast<U32>(image.size()));
        return 0;
    };
    if (flashType == ZV_FLASH_TYPE_BIOS) {
        i1 = n.x86;
        printWhatString(kindName(0), i1.data(), static_cast<U32>(i1.size()));
        st = verifyBiosFcodeImage(deviceId, i1.data(), static_cast<U32>(i1.size()), 0, 0);
        if (st != 0)
            return st;
    } else {
        st = fetch(0, i1, &t1, "No x86 BIOS image exists in FLASH, and image won't be downloaded");
        if (st != 0)
            return st;
    }
    if (flashType == ZV_FLASH_TYPE_EFI_BIOS) {
        i2 = n.efi;
        printWhatString(kindName(3), i2.data(), static_cast<U32>(i2.size()));
        st = verifyBiosFcodeImage(deviceId, i2.data(), static_cast<U32>(i2.size()), 3, 0);
        if (st != 0)
            return st;
    } else {
        st = fetch(3, i2, &t2, "No EFI BIOS image exists in FLASH, and image won't be downloaded");
        if (st != 0)
            return st;
    }
    if (flashType == ZV_FLASH_TYPE_FCODE) {
        i3 = n.fcode;
        printWhatString(kindName(1), i3.data(), static_cast<U32>(i3.size()));
        st = verifyBiosFcodeImage(deviceId, i3.data(), static_cast<U32>(i3.size()), 1, 0);
        if (st != 0)
            return st;
    } else {
        st = fetch(1, i3, nullptr, "No FCODE image exists in FLASH, and image won't be downloaded");
        if (st != 0)
            return st;
    }
    if (!n.x86.empty())
        i1 = n.x86;
    if (!n.efi.empty())
        i2 = n.efi;
    if (!n.fcode.empty())
        i3 = n.fcode;
    fixupBiosFcodeImage(deviceId, i1, i2.empty() && i3.empty());
    fixupBiosFcodeImage(deviceId, i2, i3.empty());
    fixupBiosFcodeImage(deviceId, i3, true);
    Bytes region;
    for (const Bytes *part : {&i1, &i2, &i3, &n.extra, &t1, &t2})
        region.insert(region.end(), part->begin(), part->end());
    DebugLog(2,
             "%s: image1Len = 0x%zx, image2Len = 0x%zx, image3Len = 0x%zx extraSize = 0x%zx image4Len = 0x%zx "
             "image5Len = 0x%zx",
             fn, i1.size(), i2.size(), i3.size(), n.extra.size(), t1.size(), t2.size());
    if (region.empty()) {
        if (!foundInFlash)
            return 1;
        region.assign(512, 0xFF);
    }
    return doFwDownload(ctrlId, 2, region.data(), static_cast<U32>(region.size()), 0);
}

} // namespace parvelit
