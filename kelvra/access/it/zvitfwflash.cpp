// The flash request: image checks against their format and the controller,
// packages, the firmware download with the downgrade rules, and the upload
// of images from the controller's flash.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

extern U8 gMaxManPage;

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    kCbbSignature = 0xEB000042u,
    kCbbText = 0x20424243u, // "CBB "
    kAppText = 0x20505041u, // "APP "
    kPackageMagic0 = 0x5ABC1234u,
    kPackageMagic1 = 0x5ADE5678u,
    ZV_ERR_IMAGE_HW_MISMATCH = 0x800F,
    ZV_ERR_CBB_FLASH_TYPE = 0x8044,
    ZV_ERR_PACKAGE_PCI_IDS = 0x8049,
    ZV_ERR_IMAGE_CHECKSUM = 0x8109,
    ZV_ERR_IMAGE_NVDATA = 0x810B,
    ZV_ERR_IMAGE_DEVICE = 0x810F,
    ZV_ERR_IMAGE_TYPE = 0x8113,
    ZV_ERR_NO_SUCH_IMAGE = 0x8128,
    ZV_ERR_IR_FIRMWARE = 0x8149,
    ZV_ERR_IMAGE_SIGNATURE = 0x8155,
    ZV_ERR_NO_EXT_IMAGE = 0x8158,
};

struct IocIds {
    U16 vendor = 0, device = 0, subVendor = 0, subsystem = 0;
    U8 revision = 0;
};

U32 readIocIds(U32 ctrlId, IocIds &ids) {
    U8 *p = static_cast<U8 *>(std::calloc(1, 28));
    if (!p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetIOCPage0(ctrlId, &p);
    if (st == 0) {
        ByteReader r(p, 28);
        ids.vendor = r.le16(12);
        ids.device = r.le16(14);
        ids.revision = r.u8(16);
        ids.subVendor = r.le16(24);
        ids.subsystem = r.le16(26);
    }
    std::free(p);
    return st;
}

bool isCbbImage(const ByteReader &img) { return img.le32(0) == kCbbSignature; }

// Offset of the firmware header of a file that starts with a leading image.
size_t firmwareHeader(const ByteReader &img) { return img.le32(44); }

bool acceptedSignature(const ByteReader &h) {
    if (h.le32(0) == 0xEA000000u && h.le32(4) == 0x5AFAA55Au && h.le32(8) == 0xA55AFAA5u && h.le32(12) == 0x5AA55AFAu)
        return true;
    return (h.le32(4) & 0xA5155AFFu) <= 1;
}

bool sumsToZero(const ByteReader &img, U32 size) {
    U32 sum = 0;
    for (U32 i = 0; i + 4 <= size; i += 4)
        sum += img.le32(i);
    return sum == 0;
}

U32 logInvalid(const char *fn, U32 status, const char *text) {
    DebugLog(8, "%s: %s", fn, text);
    return status;
}

} // namespace

static bool IsImageCrcGood(const ByteReader &img) {
    const U32 flashSize = img.le32(24);
    if (flashSize < 60 || !img.has(0, flashSize))
        return false;
    const U32 head = genCrc32(img.data(), 56);
    return genCrc32Seed(img.data() + 60, flashSize - 60, head) == img.le32(56);
}

U32 DeviceIdCompare(U16 f, U16 h, U8 isCbb) {
    DebugLog(2, "%s: HwDeviceId 0x%x FwDeviceID 0x%x", __func__, h, f);
    auto family = [](U16 id, U8 cbb) {
        if (cbb)
            return id == 0x00E1 || id == 0x00E2 || id == 0x00E5 || id == 0x00E6;
        return (id >= 0x00AA && id <= 0x00AF) || (id >= 0x00D0 && id <= 0x00D2);
    };
    if (family(h, isCbb)) {
        const bool match = family(f, isCbb) || (isCbb && f == 0x00A0);
        if (match)
            DebugLog(2, "%s: Device Ids matches with the support list", __func__);
        return match ? 1 : 0;
    }
    return f == h ? 1 : 0;
}

// The extended image of the wanted type inside the image: its offset in
// `*found` and its ImageSize in `*size`. Every header must lie in the image.
U32 GetFirmwareExtendedImage(U32 ctrlId, const U8 *image, U32 length, size_t *found, U32 *size, U8 wanted, U8 isCbb) {
    static const char *const fn = "GetFirmwareExtendedImage";
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    IocIds ids;
    U32 st = readIocIds(ctrlId, ids);
    if (st != 0)
        return st;
    const ByteReader img(image, length);
    size_t base = 0;
    if (isCbb) {
        base = img.le32(24);
        if (img.le32(16) != kCbbText || img.le32(base + 16) != kAppText || !img.has(base, 256))
            return ZV_ERR_IMAGE_SIGNATURE;
        U8 *ekm = static_cast<U8 *>(std::calloc(1, 16));
        if (ekm && GetEKMHelperExtendedPage(ctrlId, 0, &ekm) == 0 && (ekm[10] & 0x03) == 0x03 &&
            !(img.le16(base + 62) & 1)) {
            std::free(ekm);
            DebugLog(8, "%s: key management is enforced and the image does not support it", fn);
            return ZV_ERR_IMAGE_HW_MISMATCH;
        }
        std::free(ekm);
    } else {
        base = firmwareHeader(img);
        if (!img.has(base, 256) || !acceptedSignature(img.sub(base, 256)))
            return ZV_ERR_IMAGE_SIGNATURE;
    }
    U32 next = img.le32(base + (isCbb ? 124 : 48));
    if (next == 0)
        return ZV_ERR_NO_EXT_IMAGE;
    size_t at = base + next;
    for (U32 hops = 0; hops < 1024; ++hops) {
        if (!img.has(at, 64)) {
            DebugLog(8, "%s: extended image header at 0x%zx lies outside the image", fn, at);
            return ZV_ERR_NO_EXT_IMAGE;
        }
        const U8 type = img.u8(at);
        const U32 imageSize = img.le32(at + 8);
        DebugLog(2, "%s: ExtImageType 0x%x ImageSize 0x%x", fn, type, imageSize);
        if (type == wanted && type != 3) {
            DebugLog(2, "%s: Found required ImageType 0x%x", fn, type);
            *found = at;
            if (size)
                *size = imageSize;
            return 0;
        }
        if (type == wanted) {
            DebugLog(2, "%s: ExtImageType is NVDATA", fn);
            const size_t rec = at + 64 + 4 * static_cast<size_t>(img.le16(at + 92));
            if (img.has(rec, 51)) {
                const U8 rid = img.u8(rec + 48), maxRev = img.u8(rec + 50);
                DebugLog(2, "%s: cfgiProdIdFile [DID:VID:SSID:SSVID:RID] [0x%x:0x%x:0x%x:0x%x:0x%x]", fn,
                         img.le16(rec + 42), img.le16(rec + 40), img.le16(rec + 46), img.le16(rec + 44), rid);
                const bool match = rid != 0xFF && (maxRev != 0 ? maxRev >= ids.revision : rid == ids.revision);
                if (match) {
                    DebugLog(2,
                             isCbb ? "%s: Rev IDs Matched for generic image"
                                   : "%s: Rev IDs Matched for non-generic image",
                             fn);
                    *found = at;
                    if (size)
                        *size = imageSize;
                    return 0;
                }
            }
        }
        const U32 step = img.le32(at + 12);
        if (step == 0) {
            DebugLog(8, "%s: NextImageHeaderOffset is zero", fn);
            return ZV_ERR_NO_EXT_IMAGE;
        }
        at = base + step;
    }
    return ZV_ERR_NO_EXT_IMAGE;
}

U32 DoesFwImageMatchController(U32 ctrlId, const U8 *image, U32 length, const CZVCtrl *ctrl, U8 isCbb) {
    static const char *const fn = "DoesFwImageMatchController";
    size_t at = 0;
    if (GetFirmwareExtendedImage(ctrlId, image, length, &at, nullptr, 7, isCbb) != 0) {
        DebugLog(8, "%s: ERROR: Failed to find Supported Devices Extended Image", fn);
        return 0;
    }
    const ByteReader img(image, length);
    const U8 n = img.u8(at + 66);
    bool idPassed = false;
    U8 low = 0, high = 0;
    for (U32 i = 0; i < n; ++i) {
        const size_t e = at + 72 + 16 * static_cast<size_t>(i);
        if (!img.has(e, 16))
            break;
        if (!DeviceIdCompare(img.le16(e), static_cast<U16>(ctrl->pciDeviceId), isCbb))
            continue;
        idPassed = true;
        low = img.u8(e + 8);
        high = img.u8(e + 9);
        DebugLog(2, "%s: DeviceID 0x%x LowPCIRev 0x%x HighPCIRev 0x%x", fn, img.le16(e), low, high);
        if (ctrl->pciRevisionId >= low && ctrl->pciRevisionId <= high)
            return 1;
    }
    if (!idPassed) {
        DebugLog(8, "%s: ERROR: Firmware image does not support Target Adapter Device ID (%x) ", fn, ctrl->pciDeviceId);
        for (U32 i = 0; i < n && img.has(at + 72 + 16 * static_cast<size_t>(i), 2); ++i)
            DebugLog(8, "%s: 0x%x ", fn, img.le16(at + 72 + 16 * static_cast<size_t>(i)));
    } else {
        DebugLog(8, "%s: Firmware revision out of supported range HighPCIRev 0x%x LowPCIRev 0x%x ", fn, high, low);
    }
    return 0;
}

U32 ValidateFirmwareImage(const U8 *image, U32 size, U32 ctrlId, U8 *imageFlag, U8 flashMask) {
    static const char *const fn = "ValidateFirmwareImage";
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    const ByteReader img(image, size);
    size_t nvdata = 0;
    if (isCbbImage(img)) {
        if (img.le32(16) != kCbbText) {
            DebugLog(8, "%s: Failed  0x%x", fn, img.le32(16));
            return ZV_ERR_IMAGE_SIGNATURE;
        }
        if (!IsImageCrcGood(img))
            return logInvalid(fn, ZV_ERR_IMAGE_CHECKSUM, "CRC check failed");
        DebugLog(2, "%s: Firmware Version %02d.%02d.%02d.%02d", fn, img.u8(87), img.u8(86), img.u8(85), img.u8(84));
        if (!DoesFwImageMatchController(ctrlId, image, size, ctrl, 1))
            return logInvalid(fn, ZV_ERR_IMAGE_DEVICE, "Firmware Image not compatible with Controller.");
        if (GetFirmwareExtendedImage(ctrlId, image, size, &nvdata, nullptr, 3, 1) != 0)
            return logInvalid(fn, ZV_ERR_IMAGE_NVDATA, "ERROR: Firmware Image does not have a valid NVDATA image! ");
        DebugLog(2, "%s: NVDATA Version 0x%x ", fn, img.le32(nvdata + 72));
        *imageFlag = 1;
    } else {
        if ((img.le32(4) & 0x5AEAA500u) != 0x5AEAA500u) {
            DebugLog(8, "%s: Failed  0x%x", fn, img.le32(4) & 0xA5155AFFu);
            return ZV_ERR_IMAGE_SIGNATURE;
        }
        DebugLog(2, "%s: STAGE 1: Check for Firmware header signature", fn);
        const size_t h = firmwareHeader(img);
        if (!img.has(h, 256) || (img.le32(h + 4) & 0xA5155AFFu) > 1)
            return logInvalid(fn, ZV_ERR_IMAGE_SIGNATURE, "Failed");
        DebugLog(2, "%s: STAGE 2: Check for Firmware image checksum", fn);
        if (size > 3 && !sumsToZero(img, size))
            return logInvalid(fn, ZV_ERR_IMAGE_CHECKSUM, "Image's checksum is invalid!");
        if ((img.le16(h + 34) & 0x0F00) == 0x0700)
            return logInvalid(fn, ZV_ERR_IR_FIRMWARE, "IR FW flashing unsupported!!!");
        DebugLog(2, "%s: Firmware Version %02d.%02d.%02d.%02d", fn, img.u8(h + 23), img.u8(h + 22), img.u8(h + 21),
                 img.u8(h + 20));
        DebugLog(2, "%s: STAGE 3: Check for supported devices", fn);
        if (!DoesFwImageMatchController(ctrlId, image, size, ctrl, 0))
            return logInvalid(fn, ZV_ERR_IMAGE_DEVICE, "Firmware Image not compatible with Controller.");
        DebugLog(2, "%s: STAGE 4: Check for NVDATA image", fn);
        if (GetFirmwareExtendedImage(ctrlId, image, size, &nvdata, nullptr, 3, 0) != 0)
            return logInvalid(fn, ZV_ERR_IMAGE_NVDATA, "ERROR: Firmware Image does not have a valid NVDATA image! ");
        DebugLog(2, "%s: NVDATA Version %02x.%02x.%02x.%02x ", fn, img.u8(h + 27), img.u8(h + 26), img.u8(h + 25),
                 img.u8(h + 24));
        *imageFlag = 0;
    }
    IocIds ids;
    U32 st = readIocIds(ctrlId, ids);
    if (st != 0)
        return st;
    // Hardware settings: every element must lie inside the image.
    if (img.le16(0x400) != 0xA51C || img.le32(0x404) == 0)
        return ZV_ERR_IMAGE_HW_MISMATCH;
    const U32 settings = img.le32(0x408);
    const U32 elements = settings >= 40 ? (settings - 40) / 6 : 0;
    const size_t first = 0x428 + static_cast<size_t>(img.le32(0x404));
    if (!img.has(first, static_cast<size_t>(elements) * 6))
        return ZV_ERR_IMAGE_HW_MISMATCH;
    const U16 deviceMask = *imageFlag ? 0xFFFC : 0xFFFF;
    for (U32 i = 0; i < elements; ++i) {
        const size_t e = first + 6 * static_cast<size_t>(i);
        const U16 a = img.le16(e), b = img.le16(e + 2), where = img.le16(e + 4);
        if (where == 0) {
            DebugLog(2, "%s: From SBR [DID:VID] [0x%x:0x%x]", fn, b, a);
            DebugLog(2, "%s: From IOC [DID:VID] [0x%x:0x%x]", fn, ids.device, ids.vendor);
            if ((b & deviceMask) != (ids.device & deviceMask) || a != ids.vendor)
                return ZV_ERR_IMAGE_HW_MISMATCH;
        } else if (where == 11 && flashMask != 8) {
            DebugLog(2, "%s: From SBR [SSDID:SSVID] [0x%x:0x%x]", fn, b, a);
            DebugLog(2, "%s: From IOC [SSDID:SSVID] [0x%x:0x%x]", fn, ids.subsystem, ids.subVendor);
            if (b != ids.subsystem || a != ids.subVendor)
                return ZV_ERR_IMAGE_HW_MISMATCH;
        }
    }
    DebugLog(1, "%s: Exit imageFlag 0x%x retVal 0x%x", fn, *imageFlag, 0u);
    return 0;
}

// One record per package image; the firmware image goes last. Offsets and
// sizes must lie inside the package.
U32 ImageDecode(const ZV_LIB_CMD_PARAM_T *request, std::vector<ZV_LIB_CMD_PARAM_T> &records) {
    static const char *const fn = "ImageDecode";
    static const U8 fmpImageTypes[] = {0, 0, 1, 3, 3, 2, 6};
    const U8 *pkg = static_cast<const U8 *>(request->pData);
    const ByteReader r(pkg, request->dataSize);
    U8 sum = 0;
    for (U32 i = 0; i < request->dataSize; ++i)
        sum = static_cast<U8>(sum + pkg[i]);
    if (sum != 0)
        return logInvalid(fn, ZV_ERR_IMAGE_CHECKSUM, "Image's checksum is invalid!");
    static const char *const names[] = {"", "Gen3 Package", "Gen35 Package", "eMaxPkgType Package "};
    const U8 type = r.u8(8);
    if (type < 1 || type > 3) {
        DebugLog(8, "%s: Unknown Package PackageType = 0x%x", fn, type);
        return ZV_ERR_IMAGE_CHECKSUM;
    }
    DebugLog(2, "%s: %s", fn, names[type]);
    const U8 count = r.u8(52);
    records.assign(count, ZV_LIB_CMD_PARAM_T());
    size_t front = 0, back = count;
    for (U32 i = 0; i < count; ++i) {
        const size_t e = 56 + 16 * static_cast<size_t>(i);
        const U8 imageType = r.u8(e);
        const U32 offset = r.le32(e + 4), size = r.le32(e + 8);
        if (!r.has(e, 16) || imageType > 6) {
            DebugLog(8, "%s: Image Type unknown 0x%x", fn, imageType);
            return ZV_ERR_IMAGE_TYPE;
        }
        if (!r.has(offset, size)) {
            DebugLog(8, "%s: image 0x%x at 0x%x of 0x%x bytes lies outside the package", fn, i, offset, size);
            return ZV_ERR_IMAGE_CHECKSUM;
        }
        DebugLog(2, "%s: Image Offset:0x%x Image Size:0x%x", fn, offset, size);
        ZV_LIB_CMD_PARAM_T &rec = records[imageType == 1 ? --back : front++];
        std::memcpy(&rec, request, 32);
        rec.cmdParam_1b[0] = fmpImageTypes[imageType];
        rec.pData = const_cast<U8 *>(pkg) + offset;
        rec.dataSize = size;
    }
    return 0;
}

U32 DownloadFirmware(U32 ctrlId, const U8 *image, U32 size, bool *keepFile) {
    static const char *const fn = "DownloadFirmware";
    *keepFile = false;
    ResetManPageSaveState();
    if (gMaxManPage != 0) {
        DebugLog(2, "%s: Saving man pages gMaxManPage = 0x%x.", fn, gMaxManPage);
        StoreOrRestoreConfigPage(ctrlId, 1);
    }
    DebugLog(2, "%s: Erasing Persistent Configuration Pages Region...", fn);
    DebugLog(2, "%s: Do Not Power Off Or Unplug Your Computer", fn);
    U32 st = UseToolBoxToClean(ctrlId, 0x04000000u);
    if (st != 0) {
        DebugLog(8, "%s: Failed Erase Persistent region", fn);
        return st;
    }
    DebugLog(2, "%s: Done with the cleaning of the persistent data in NVRAM", fn);
    // From here on the save file is the only copy of the saved pages until
    // they are written back.
    st = doFwDownload(ctrlId, 1, image, size, 0);
    if (st != 0 && st != ZV_ERR_POWER_ON_RESET) {
        ResetControllerFunc(ctrlId);
        DebugLog(8, "%s: Firmware Download Failed retVal 0x%x ", fn, st);
        *keepFile = ManPagesNotRestored() != 0;
        return st;
    }
    DebugLog(2, "%s: Downgrading of the Firmware is completed succesfully", fn);
    DebugLog(2, "%s: Resetting Adapter...", fn);
    const U32 reset = ResetControllerFunc(ctrlId);
    DebugLog(reset ? 8 : 2, reset ? "%s: Adapter Reset Failed!" : "%s: Adapter Successfully Reset.", fn);
    StoreOrRestoreConfigPage(ctrlId, 2);
    *keepFile = ManPagesNotRestored() != 0;
    if (st != 0)
        return st;
    // The firmware went in; pages left at their defaults are told as such.
    return reset != 0 ? reset : *keepFile ? U32(ZV_ERR_MAN_PAGES_NOT_RESTORED) : 0;
}

namespace {

// The firmware record of a flash request: checks, the downgrade rules, the
// download. `*sent` tells a failed download from a refusal before it;
// `*ends` is set by a downgrade, which ends the request.
U32 flashFirmware(const ZV_LIB_CMD_PARAM_T *rec, U8 downgrade, U8 noReset, U8 flashMask, bool *sent, bool *ends) {
    *sent = false;
    *ends = false;
    static const char *const fn = "FlashCtrlFirmware";
    const U32 ctrlId = rec->ctrlId;
    const U8 *data = static_cast<const U8 *>(rec->pData);
    U8 imageFlag = 0;
    U32 st = ValidateFirmwareImage(data, rec->dataSize, ctrlId, &imageFlag, flashMask);
    if (st != 0) {
        DebugLog(8, "%s: ValidateFirmware failed, retVal = 0x%x", fn, st);
        return st;
    }
    std::vector<U8> running(256, 0);
    U32 got = 0;
    st = UploadImage(ctrlId, 1, running.data(), 256, 0, &got);
    if (st != 0) {
        DebugLog(8, "%s: UploadImage failed, retVal = 0x%x", fn, st);
        return st;
    }
    const ByteReader img(data, rec->dataSize);
    U32 n0 = 0, n1 = 0;
    if (imageFlag) {
        const ByteReader cur(running.data(), running.size());
        DebugLog(2, "%s: Current FW img ver: %x, new FW img ver: %x", fn, cur.le32(84), img.le32(84));
        U8 *io0 = static_cast<U8 *>(std::calloc(1, 20));
        if (!io0)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        st = GetIoUnitPage0(ctrlId, &io0);
        n0 = st == 0 ? ByteReader(io0, 20).le16(14) : 0;
        std::free(io0);
        if (st != 0)
            return logInvalid(fn, st, "GetIoUnitPage0 failed");
        size_t at = 0;
        st = GetFirmwareExtendedImage(ctrlId, data, rec->dataSize, &at, nullptr, 3, 1);
        if (st != 0)
            return logInvalid(fn, st, "GetFirmwareExtendedImage failed");
        n1 = img.le32(at + 72) >> 16;
        if (downgrade == 1 && !(cur.u8(87) > img.u8(87)))
            return logInvalid(fn, ZV_ERR_IMAGE_TYPE, "Downgrading is not possible. Invalid firmware image");
    } else {
        const U32 lead = ByteReader(running.data(), running.size()).le32(44);
        if (lead > got || static_cast<U64>(lead) + 256 > 0x7FFFFFFF)
            return logInvalid(fn, ZV_ERR_INVALID_PARAMETER, "running image header lies outside the image");
        running.assign(static_cast<size_t>(lead) + 256, 0);
        st = UploadImage(ctrlId, 1, running.data(), lead + 256, 0, &got);
        if (st != 0) {
            DebugLog(8, "%s: UploadImage failed, retVal = 0x%x", fn, st);
            return st;
        }
        const ByteReader cur = ByteReader(running.data(), running.size()).sub(lead, 256);
        const size_t h = firmwareHeader(img);
        DebugLog(2, "%s: Current FW img ver: %x, new FW img ver: %x", fn, cur.le32(20), img.le32(h + 20));
        DebugLog(2, "%s: Current FW package ver: %x, new FW package ver: %x", fn, cur.le32(28), img.le32(h + 28));
        n0 = cur.le16(26);
        n1 = img.le16(h + 26);
        if (downgrade == 1 && !(cur.u8(23) > img.u8(h + 23)))
            return logInvalid(fn, ZV_ERR_IMAGE_TYPE, "Downgrading is not possible. Invalid firmware image");
    }
    DebugLog(2, "%s: Current NVDATA:%d", fn, n0);
    DebugLog(2, "%s: New NVDATA:%d", fn, n1);
    if (n0 > n1) {
        if (noReset)
            return logInvalid(fn, ZV_ERR_INVALID_PARAMETER, "Reset required ");
        DebugLog(2, "%s: Downgrading !!!", fn);
        *sent = true;
        *ends = true;
        bool keepFile = false;
        st = DownloadFirmware(ctrlId, data, rec->dataSize, &keepFile);
        if (st != 0)
            DebugLog(8, "%s: DownloadFirmware failed retVal 0x%x", fn, st);
        else
            DebugLog(2, "%s: Firmware downgrade is successful", fn);
        // A file holding pages that were erased and not written back stays.
        if (keepFile) {
            DebugLog(8, "%s: keeping the file = %s: it holds pages not restored", fn, SaveFileName());
        } else if (SaveFileName()[0]) {
            const std::string path = SaveFilePath();
            DebugLog(2, "%s: Deleting the file = %s", fn, SaveFileName());
            if (::unlink(path.c_str()) != 0)
                DebugLog(8, "%s: unlink() failed, errno = 0x%x", fn, static_cast<U32>(errno));
            else
                DebugLog(2, "%s: File deleted successfully", fn);
        }
        return st;
    }
    *sent = true;
    st = doFwDownload(ctrlId, 1, data, rec->dataSize, 0);
    if (st != 0)
        DebugLog(8, "%s: doFwDownload failed retVal = 0x%x ", fn, st);
    if (!noReset)
        ResetControllerFunc(ctrlId);
    DebugLog(2, "%s: Flashing firmware - retVal 0x%x noReset 0x%x", fn, st, noReset);
    return st;
}

} // namespace

U32 FlashCtrlFirmware(ZV_LIB_CMD_PARAM_T *request) {
    static const char *const fn = "FlashCtrlFirmware";
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, request->ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl is Null, ctrlId 0x%x", fn, request->ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const ByteReader head(request->pData, request->dataSize);
    const bool package =
        request->cmdParam_1b[0] == 0 && head.le32(0) == kPackageMagic0 && head.le32(4) == kPackageMagic1;
    std::vector<ZV_LIB_CMD_PARAM_T> records;
    U8 packageType = 0;
    U32 st = 0;
    if (package) {
        packageType = head.u8(8);
        if (head.u8(9) > 1) {
            const U16 vendor = head.le16(16), device = head.le16(18), subVendor = head.le16(20),
                      subsystem = head.le16(22);
            if (device != ctrl->infoPciIds[0] || vendor != ctrl->infoPciIds[1] || subsystem != ctrl->infoPciIds[2] ||
                subVendor != ctrl->infoPciIds[3]) {
                DebugLog(8, "%s: From ctrl, 0x%x, 0x%x, 0x%x, 0x%x ", fn, ctrl->infoPciIds[0], ctrl->infoPciIds[1],
                         ctrl->infoPciIds[2], ctrl->infoPciIds[3]);
                DebugLog(8, "%s: From image, 0x%x, 0x%x, 0x%x, 0x%x ", fn, device, vendor, subsystem, subVendor);
                return ZV_ERR_PACKAGE_PCI_IDS;
            }
        }
        st = ImageDecode(request, records);
        if (st != 0)
            return st;
    } else {
        records.push_back(*request);
    }
    IocIds ids;
    st = readIocIds(request->ctrlId, ids);
    if (st != 0) {
        DebugLog(8, "%s: GetIOCPage0 Failed, ctrlId 0x%x, retVal 0x%x", fn, request->ctrlId, st);
        return st;
    }
    U32 result = 0;
    bool component = false;
    for (const ZV_LIB_CMD_PARAM_T &rec : records) {
        if (ByteReader(rec.pData, rec.dataSize).le32(0) == kCbbSignature)
            component = true;
        const U8 type = rec.cmdParam_1b[0];
        switch (type) {
        case ZV_FLASH_TYPE_FW: {
            bool sent = false, ends = false;
            const U32 st = flashFirmware(&rec, request->cmdParam_1b[1], request->cmdParam_1b[2],
                                         request->cmdParam_1b[4], &sent, &ends);
            if ((st != 0 && !sent) || ends)
                return st;
            result = st;
            break;
        }
        case ZV_FLASH_TYPE_CPLD:
            DebugLog(2, "%s: Programming CPLD...", fn);
            result = doFwDownload(rec.ctrlId, 21, static_cast<const U8 *>(rec.pData), rec.dataSize, 0);
            DebugLog(2, "%s: CPLD Programming: doFwDownload returned with retVal: 0x%x ", fn, result);
            break;
        case 1:
        case 2:
        case 3:
        case 6:
            if (component && (type == 2 || type == 3 || (type == 6 && packageType != 3))) {
                DebugLog(8, "%s:  Unsupported flash type 0x%x", fn, type);
                return ZV_ERR_CBB_FLASH_TYPE;
            }
            DebugLog(2, "%s: Flashing BIOS - Type 0x%x ", fn, type);
            st = ValidateBiosImage(static_cast<const U8 *>(rec.pData), rec.dataSize, rec.ctrlId);
            if (st != 0) {
                DebugLog(8, "%s: ValidateFirmware failed, retVal = 0x%x", fn, st);
                return st;
            }
            st = doBiosFcodeDownload(&rec, ids.device, component ? 1 : 0);
            DebugLog(2, "%s: Flashed BIOS - retVal 0x%x ", fn, st);
            if (st != 0)
                return st;
            // Read afresh next time.
            ctrl->biosVersion = ctrl->efiVersion = ctrl->fcodeVersion = 0;
            std::memset(ctrl->packageVersion, 0, sizeof ctrl->packageVersion);
            break;
        default:
            DebugLog(8, "%s: Unsupported flash type 0x%x ", fn, type);
            break;
        }
    }
    return result;
}

U32 UploadCtrlImage(ZV_LIB_CMD_PARAM_T *request) {
    static const char *const fn = "UploadCtrlImage";
    const U8 type = request->cmdParam_1b[0];
    DebugLog(2, "%s: Image type to be uploaded = 0x%x", fn, type);
    if (!GetCtrl(&gZVSystemIT, request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    const U32 ctrlId = request->ctrlId;
    U32 actual = 0;
    std::vector<U8> image;
    size_t from = 0;
    U32 length = 0;
    if (type == 3) {
        DebugLog(2, "%s: ZMI2_EXT_IMAGE_TYPE_NVDATA", fn);
        U32 st = UploadImage(ctrlId, 1, nullptr, 0, 0, &actual);
        if (st == 0 && actual) {
            image.assign(actual, 0);
            st = UploadImage(ctrlId, 1, image.data(), actual, 0, &actual);
        }
        if (st != 0 || image.empty()) {
            DebugLog(8, "%s: Requested image does not exist", fn);
            return ZV_ERR_NO_SUCH_IMAGE;
        }
        const U8 cbb = ByteReader(image.data(), image.size()).le32(0) == kCbbSignature ? 1 : 0;
        if (GetFirmwareExtendedImage(ctrlId, image.data(), static_cast<U32>(image.size()), &from, &length, 3, cbb) !=
                0 ||
            !ByteReader(image.data(), image.size()).has(from, length)) {
            DebugLog(8, "%s: GetFirmwareExtendedImage not present", fn);
            return ZV_ERR_NO_SUCH_IMAGE;
        }
        if (request->dataSize == 0) {
            DebugLog(2, "%s: GetFirmwareExtendedImage present", fn);
            request->dataSize = length;
            return 0;
        }
    } else {
        const bool refused = type == 4 || type == 7 || type == 8 || type == 12 || (type >= 24 && type <= 239) ||
                             (type >= 241 && type <= 254);
        if (refused) {
            DebugLog(8, "%s: imagetype entered is not Supported", fn);
            return ZV_ERR_INVALID_PARAMETER;
        }
        // The size comes back also when the controller refuses the empty buffer.
        U32 st = UploadImage(ctrlId, type, nullptr, 0, 0, &actual);
        DebugLog(2, "%s: imagetype = 0x%x imageLen 0x%x actualImageLen 0x%x", fn, type, request->dataSize, actual);
        if (!request->pData) {
            request->dataSize = actual;
            DebugLog(2, "%s: pData is NULL: actualImageLen 0x%x retVal 0x%x", fn, actual, st);
            return 0;
        }
        if (actual == 0 || request->dataSize == 0) {
            DebugLog(8, "%s: Requested image does not exist", fn);
            return ZV_ERR_NO_SUCH_IMAGE;
        }
        image.assign(actual, 0);
        st = UploadImage(ctrlId, type, image.data(), actual, 0, &actual);
        if (st != 0)
            return st;
        length = static_cast<U32>(image.size());
    }
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const U32 n = request->dataSize < length ? request->dataSize : length;
    std::memcpy(request->pData, image.data() + from, n);
    DebugLog(2,
             request->dataSize == length  ? "%s: Uploaded the image to buffer "
             : request->dataSize > length ? "%s: Buffer OverRun"
                                          : "%s: Buffer UnderRun",
             fn);
    return 0;
}

} // namespace parvelit
