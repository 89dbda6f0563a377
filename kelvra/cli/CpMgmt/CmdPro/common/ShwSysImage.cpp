// "show file=<filepath>": the component versions of a controller firmware
// image file. The file is read whole and parsed in memory through one
// bounds-checked reader; a read outside the file, a length running past it
// or a looping header chain ends the command with "Invalid image".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "CmdObject.h"
#include "CtError.h"
#include "DebugLog.h"
#include "ImageFamilyWords.h"
#include "KlvTokens.h"
#include "ShwSysCp.h"
#include "UserFile.h"

namespace {

const U32 kSignedWord = imagewords::kSignedComponent;
const size_t kFlashHdrSize = 1084;
const size_t kImageHdrSize = 256;
const size_t kExtHdrSize = 64;
const U32 kMaxFlashHeaders = 64;
// Longest chain of extended headers followed in one image.
const unsigned kMaxChainSteps = 256;

const char kAppChkWordver[13][5] = {{'S', 'B', 'R', '\0', '\0'},
                                    "APP ",
                                    "CTLR",
                                    "BCON",
                                    "BIOS",
                                    "HIIM",
                                    "PCLI",
                                    "BOOT",
                                    "NVDT",
                                    "BTBL",
                                    "PSIC",
                                    "CBB ",
                                    "PBLP"};

U32 word4(const char *s) {
    return static_cast<U32>(static_cast<U8>(s[0])) | (static_cast<U32>(static_cast<U8>(s[1])) << 8) |
           (static_cast<U32>(static_cast<U8>(s[2])) << 16) | (static_cast<U32>(static_cast<U8>(s[3])) << 24);
}

bool zmi2Words(const kelvra::util::ByteReader &r, size_t o) {
    return r.le32(o) == 0xEA000000u && r.le32(o + 4) == 0x5AFAA55Au && r.le32(o + 8) == 0xA55AFAA5u &&
           r.le32(o + 12) == 0x5AA55AFAu;
}

std::string versionText(U32 v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2d.%.2d.%.2d.%.2d", static_cast<int>((v >> 24) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    return out;
}

std::string rtrim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

int digit(const kelvra::util::ByteReader &r, size_t o) {
    if (!r.has(o, 1))
        return 0;
    U8 c = r.u8(o);
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The FCode version from the "@(#)" text of one ROM image.
U32 fcodeVersion(const kelvra::util::ByteReader &rom) {
    const std::string bytes(reinterpret_cast<const char *>(rom.data()), rom.size());
    if (bytes.size() < 4)
        return 0;
    size_t at = bytes.find("@(#)");
    if (at == std::string::npos || at >= bytes.size() - 3)
        return 0;
    size_t begin = at + 4;
    size_t end = bytes.find_first_of(std::string("\0\">\n", 4), begin);
    if (end == std::string::npos)
        end = bytes.size();
    size_t v = bytes.find("Version", begin);
    if (v == std::string::npos || v >= end || v + 7 > end)
        return 0;
    size_t d = v + 8;
    U32 major = static_cast<U32>(digit(rom, d));
    U32 minor = static_cast<U32>(10 * digit(rom, d + 2) + digit(rom, d + 3));
    U32 unit = static_cast<U32>(10 * digit(rom, d + 5) + digit(rom, d + 6));
    U32 dev = 0;
    if (!(rom.has(d + 8, 1) && rom.u8(d + 8) == '('))
        dev = static_cast<U32>(10 * digit(rom, d + 8) + digit(rom, d + 9));
    return (major << 24) | (minor << 16) | (unit << 8) | dev;
}

// The NVDATA version and the PCI identity it is built for.
void nvdataTexts(U32 version, U16 vendor, U16 device, U16 subVendor, U16 subDevice, std::string &versionOut,
                 std::string &pnpOut) {
    char text[128];
    std::snprintf(text, sizeof text, "%.2x.%.2x.%.2x.%.2x", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
                  (version >> 8) & 0xFF, version & 0xFF);
    versionOut = text;
    std::snprintf(text, sizeof text, "%x_%x_%x_%x", vendor, device, subVendor, subDevice);
    pnpOut = text;
}

// Adds the status keys of an IT image answer; the description is kept as given.
int buildITStatusJson(int statusCode, const std::string &description, json::Object &cmdInfo, json::Object &srcObj) {
    srcObj["Status Code"] = json::Number(statusCode);
    srcObj["Status"] = json::String(statusCode != 0 ? "Failure" : "Success");
    srcObj["Description"] = json::String(description);
    if (!cmdInfo.Empty())
        srcObj["Object Information"] = cmdInfo;
    return 0;
}

} // namespace

void ShowSystemCp::imageFailure(const char *text) {
    json::Object status, info;
    getHeadline(status);
    CtError::getInstance()->buildStatusJson(-1, text, info, status);
    objObj.Clear();
    buildnPrintObj(status, objObj);
}

int ShowSystemCp::ShowFirmwareImage(CpController *, ParsedObject *parsed) {
    DEBUG_LOG(3, "Entering ShowSystemCp::ShowFirmwareImage");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsed);
    if (cmd == nullptr)
        return -1;
    KeyValueAdapter attrs(*cmd->getAttributeList());
    if (attrs.count(TOKEN_FILEPATH) == 0) {
        imageFailure("File option is missing");
        return -1;
    }
    KeyValue *kv = attrs.get(TOKEN_FILEPATH, 0);
    std::string path = kv != nullptr ? kv->getValue() : std::string();
    if (path.empty()) {
        imageFailure("source file name is missing");
        return -1;
    }
    if (!readFile2Buffer(path.c_str())) {
        imageFailure("Reading File failed");
        return -1;
    }
    DEBUG_LOG(3, "ShowSysCp::ShowFirmwareImage - Calling getFlashHeadersInMem...");
    getFlashHeadersInMem();
    int sig = CheckSignatureFields();
    DEBUG_LOG(3, "ShowSystemCp::ShowFirmwareIMage CheckSignatureFields - TotalFlashHeaders:%d retCode:%d",
              static_cast<int>(TotalFlashHeaders), sig);
    if (badImage()) {
        imageFailure("Invalid image");
        return -1;
    }
    auto firstNamed = [this](const char *name) {
        return TotalFlashHeaders > 0 && std::memcmp(FlashHeader[0].hdr + 16, name, 4) == 0;
    };
    if (TotalFlashHeaders <= 1 && !firstNamed("BIOS") && sig != 0) {
        imageFailure("Invalid image");
        return -1;
    }
    if (isSignedFirmware() && firstNamed("BIOS")) {
        kelvra::util::ByteReader h(FlashHeader[0].hdr, kFlashHdrSize);
        std::string region;
        bool found = EnvGet(FlashHeader[0].mem_location + h.le32(40), "FlashRegion", region);
        if (!found || badImage()) {
            imageFailure("Invalid image");
            DEBUG_LOG(3, "ShowSystemCp::ShowFirmwareIMage - Exiting as it's a IT Signed BIOS");
            return -1;
        }
    }
    bool it = isITFirmware(TotalFlashHeaders);
    DEBUG_LOG(3, "ShowSysCp::ShowFirmwareImage - isITImage:%d", it ? 1 : 0);
    if (badImage()) {
        imageFailure("Invalid image");
        return -1;
    }
    if (it) {
        DEBUG_LOG(3, "ShowSysCp::ShowFirmwareImage - Calling readITImageContents");
        int rc = readITImageContents();
        DEBUG_LOG(3, "ShowSysCp::ShowFirmwareImage - readITImageContents retCode:%d", rc);
        return rc;
    }
    if (TotalFlashHeaders == 0) {
        imageFailure("Invalid image");
        return -1;
    }
    listRaidImage();
    if (badImage()) {
        imageFailure("Invalid image");
        return -1;
    }
    return 0;
}

bool ShowSystemCp::readFile2Buffer(const char *file_name) {
    // Through the input opener: links followed, only a regular file. The
    // size is kept in 32 bits: files of 4 GiB or more do not fit.
    try {
        if (!readInputFile(file_name, 0xFFFFFFFFull, file_buffer))
            return false;
    } catch (const std::bad_alloc &) {
        file_buffer.clear();
        return false;
    }
    img_ = kelvra::util::ByteReader(file_buffer.data(), file_buffer.size());
    return true;
}

void ShowSystemCp::getFlashHeadersInMem() {
    DEBUG_LOG(3, "Entering ShowSystemCp::getFlashHeadersInMem");
    TotalFlashHeaders = 0;
    FlashHeader.assign(kMaxFlashHeaders, FlashHdrInfo{});
    const size_t size = img_.size();
    size_t pos = 0;
    int matched = -1;
    while (pos < size && TotalFlashHeaders < kMaxFlashHeaders) {
        const size_t start = pos;
        if (!img_.has(pos, 4))
            break;
        const U32 word = img_.le32(pos);
        pos += 4;
        int hit = -1;
        if (matched < 0)
            hit = imagewords::familyWordIndex(word);
        else if (imagewords::kFamilyWords[matched] == word)
            hit = matched;
        if (hit < 0)
            continue;
        // The fields read lie in the first 64 bytes; a shorter header is cut off.
        if (!img_.has(start, 64)) {
            badImage_ = true;
            return;
        }
        FlashHdrInfo &rec = FlashHeader[TotalFlashHeaders];
        std::memset(rec.hdr, 0, sizeof rec.hdr);
        size_t avail = size - start < kFlashHdrSize ? size - start : kFlashHdrSize;
        img_.copy(start, avail, rec.hdr);
        pos = start + kFlashHdrSize;
        const U32 name = img_.le32(start + 16);
        bool known = false;
        for (const char *n : kAppChkWordver)
            known = known || word4(n) == name;
        if (!known)
            continue;
        rec.mem_location = start;
        pos = start + static_cast<size_t>(img_.le32(start + 24));
        if (matched < 0)
            matched = hit;
        ++TotalFlashHeaders;
    }
}

bool ShowSystemCp::isSignedFirmware() const { return img_.has(0, 4) && img_.le32(0) == kSignedWord; }

int ShowSystemCp::CheckSignatureFields() {
    if (!img_.has(0, 16))
        return -1;
    if (isSignedFirmware())
        return 0;
    const U32 w1 = img_.le32(4), w2 = img_.le32(8), w3 = img_.le32(12);
    if (w1 == 0x5AEAA500u && w2 == 0xA55AEAA5u && w3 == 0x5AA55AEAu)
        return 0;
    if (TotalFlashHeaders == 1 && std::memcmp(FlashHeader[0].hdr + 16, "BOOT", 4) == 0 && zmi2Words(img_, 0)) {
        DEBUG_LOG(3, "ShowSystemCp::CheckSignatureFields - a lone BOOT component in a ZMI 2 image");
        return -1;
    }
    if (w1 == 0x5AFAA55Au && w2 == 0xA55AFAA5u && w3 == 0x5AA55AFAu)
        return 0;
    return -1;
}

bool ShowSystemCp::EnvGet(size_t env, const char *name, std::string &value) {
    if (!img_.has(env, 4)) {
        badImage_ = true;
        return false;
    }
    const size_t size = img_.le32(env);
    kelvra::util::ByteReader strings = img_.sub(env + 4, size);
    if (!strings.ok()) {
        badImage_ = true;
        return false;
    }
    const std::string key = std::string(name) + "=";
    size_t pos = 0;
    while (pos < strings.size()) {
        const U8 *p = strings.data() + pos;
        const void *nul = std::memchr(p, 0, strings.size() - pos);
        // A string not ended inside the block is not read.
        if (nul == nullptr)
            return false;
        size_t len = static_cast<const U8 *>(nul) - p;
        if (len == 0)
            return false;
        if (len >= key.size() && std::memcmp(p, key.data(), key.size()) == 0) {
            value.assign(reinterpret_cast<const char *>(p) + key.size(), len - key.size());
            return true;
        }
        pos += len + 1;
    }
    return false;
}

void ShowSystemCp::extractSBRPnPId(size_t sbrHeader) {
    kelvra::util::ByteReader block = img_.sub(sbrHeader + 0x400, 1280);
    U16 vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    if (!block.ok()) {
        badImage_ = true;
        return;
    }
    const size_t list = static_cast<size_t>(block.le32(4)) + 34;
    const size_t length = (block.le32(8) - 34u) & 0xFFu;
    kelvra::util::ByteReader elements = block.sub(list, length);
    if (!elements.ok()) {
        badImage_ = true;
        return;
    }
    for (size_t at = 0; at < length; at += 6) {
        if (!elements.has(at, 6)) {
            badImage_ = true;
            return;
        }
        const U32 data = elements.le32(at);
        const U32 reg = ((elements.u8(at + 5) & 0x3u) << 8) | elements.u8(at + 4);
        if (reg == 0) {
            vendor = static_cast<U16>(data & 0xFFFF);
            device = static_cast<U16>(data >> 16);
        } else if (reg == 0x0B) {
            subVendor = static_cast<U16>(data & 0xFFFF);
            subDevice = static_cast<U16>(data >> 16);
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "%04X_%04X_%04X_%04X", vendor, device, subVendor, subDevice);
    pnpId = text;
}

void ShowSystemCp::listRaidImage() {
    json::Object status, info, data;
    json::Array rows;
    for (U32 i = 0; i < TotalFlashHeaders && !badImage(); ++i) {
        const FlashHdrInfo &rec = FlashHeader[i];
        kelvra::util::ByteReader h(rec.hdr, kFlashHdrSize);
        objObj.Clear();
        const size_t verAt = rec.mem_location + h.le32(28);
        if (!img_.has(verAt, 1)) {
            badImage_ = true;
            break;
        }
        const size_t room = img_.size() - verAt;
        const std::string ver = img_.text(verAt, room < 49 ? room : 49);
        const std::string name = h.text(16, 4);
        DEBUG_LOG(4, "ShowSystemCp::ShowFirmwareImage name=%s ver=%s", name.c_str(), ver.c_str());
        objObj["Component"] = json::String(name);
        if (name == "SBR") {
            objObj["Version"] = json::String(ver);
            rows.Insert(objObj);
            extractSBRPnPId(rec.mem_location);
            objObj["Component"] = json::String("PnP ID");
            objObj["Version"] = json::String(pnpId);
        } else if (name == "BIOS") {
            objObj["Version"] = json::String(rtrim(ver));
        } else if (name != "BOOT" && name != "BCON" && name != "PSIC") {
            objObj["Version"] = json::String(ver);
        }
        if (name == "APP " && TotalFlashHeaders > 1) {
            std::string package;
            if (!EnvGet(rec.mem_location + h.le32(40), "PACKAGE", package))
                package = "NA";
            json::Object version;
            version["Version"] = json::String(package);
            data["Firmware Package Version"] = version;
        }
        rows.Insert(objObj);
    }
    if (badImage())
        return;
    if (!rows.Empty())
        data["Image Overview"] = rows;
    getHeadline(status);
    CtError::getInstance()->buildStatusJson(0, "", info, status);
    buildnPrintObj(status, data);
}

bool ShowSystemCp::itTest(U64 header) {
    if (!img_.has(header, kImageHdrSize)) {
        badImage_ = true;
        return false;
    }
    return (img_.le32(header + 4) & 0xA5155AFFu) <= 1;
}

bool ShowSystemCp::isITFirmware(U32 flashHeaders) {
    DEBUG_LOG(3, "ShowSystemCp::isITFirmware Entering");
    const bool isSigned = isSignedFirmware();
    DEBUG_LOG(3, "ShowSystemCp::isITFirmware isSignedImage:%d", isSigned ? 1 : 0);
    if (isSigned) {
        if (flashHeaders == 0)
            return false;
        bool layout = false;
        isCompleteFlashImage(&layout, true);
        DEBUG_LOG(3, "ShowSystemCp::isITFirmware isLayoutPresent:%d", layout ? 1 : 0);
        return layout;
    }
    if (flashHeaders > 0)
        return false;
    bool it = zmi2Words(img_, 0) || itTest(0);
    DEBUG_LOG(3, "ShowSystemCp::isITFirmware isITImage:%d", it ? 1 : 0);
    return it;
}

int ShowSystemCp::determineValidCompImageType(size_t header, U32 maxSize) {
    if (maxSize < kImageHdrSize)
        return -3;
    if (!img_.has(header, kImageHdrSize)) {
        badImage_ = true;
        return -1;
    }
    const size_t h = header;
    if (img_.le32(h + 4) == 0x5AEAA500u && img_.le32(h + 8) == 0xA55AEAA5u && img_.le32(h + 12) == 0x5AA55AEAu &&
        img_.le32(h + 100) == 0x29232840u && img_.le32(h + 136) == 0x29232840u && img_.le32(h + 44) <= maxSize)
        return img_.le16(h + 36) == 0 ? 1 : 0;
    if (img_.le32(h) != kSignedWord || img_.le32(h + 48) != 0x50584546u || img_.le32(h + 52) != 0x100u ||
        img_.le32(h + 24) > maxSize)
        return -1;
    const U32 kind = img_.le32(h + 16);
    if (kind == word4("CBB "))
        return 3;
    if (kind == word4("APP "))
        return 2;
    return -1;
}

int ShowSystemCp::checkITNVDATASignature(U32 &nvdataVersion, U16 &vendor, U16 &device, U16 &subVendor, U16 &subDevice,
                                         U64 regionOffset) {
    DEBUG_LOG(3, "ShowSystemCp::checkITNVDATASignature Entering");
    int rc = -1;
    U64 base = 0;
    U32 next = 0;
    if (isSignedFirmware()) {
        DEBUG_LOG(3, "ShowSystemCp::checkITNVDATASignature - It's a signed image");
        if (img_.le32(16) == word4("CBB ")) {
            base = static_cast<U64>(img_.le32(24)) + regionOffset;
            if (!img_.has(base, kImageHdrSize))
                badImage_ = true;
            else
                next = img_.le32(base + 124);
        }
    } else {
        base = static_cast<U64>(img_.le32(44)) + regionOffset;
        if (itTest(base))
            next = img_.le32(base + 48);
    }
    std::set<U64> visited;
    while (next != 0 && !badImage()) {
        const U64 ext = base + next;
        if (!visited.insert(ext).second || visited.size() > kMaxChainSteps || !img_.has(ext, kExtHdrSize)) {
            badImage_ = true;
            break;
        }
        if (img_.u8(ext) == 3) {
            DEBUG_LOG(3, "ShowSystemCp::checkITNVDATASignature - Found NVDATA EXT image type");
            const U64 dir = ext + kExtHdrSize;
            if (!img_.has(dir, 36)) {
                badImage_ = true;
                break;
            }
            const U64 prod = dir + static_cast<U64>(img_.le16(dir + 28)) * 4;
            if (!img_.has(prod, 64)) {
                badImage_ = true;
                break;
            }
            nvdataVersion = img_.le32(dir + 8);
            vendor = img_.le16(prod + 40);
            device = img_.le16(prod + 42);
            subVendor = img_.le16(prod + 44);
            subDevice = img_.le16(prod + 46);
            rc = 0;
            break;
        }
        next = img_.le32(ext + 12);
    }
    DEBUG_LOG(3, "ShowSystemCp::checkITNVDATASignature - Exiting - retCode:%d\n", rc);
    return rc;
}

bool ShowSystemCp::findFlashLayout(size_t &layout) {
    const U64 size = img_.size();
    if (isSignedFirmware()) {
        for (U64 pos = 0; pos < size; pos += 0x20000) {
            if (!img_.has(pos, 4) || img_.le32(pos) != kSignedWord)
                continue;
            if (!img_.has(pos, kImageHdrSize))
                return false;
            const U64 comp = pos + img_.le32(pos + 24);
            if (!img_.has(comp, kImageHdrSize))
                return false;
            const U32 next = img_.le32(comp + 124);
            if (next == 0xFFFFFFFFu)
                continue;
            const U64 ext = comp + next;
            if (!img_.has(ext, kExtHdrSize))
                return false;
            if (img_.u8(ext) == 6) {
                layout = ext;
                return true;
            }
        }
        return false;
    }
    if (!img_.has(0, kImageHdrSize))
        return false;
    const U64 first = img_.le32(44);
    for (U64 pos = first + 0x40000; pos < size; pos += 0x40000) {
        if (!img_.has(pos, kImageHdrSize))
            return false;
        if (img_.le32(pos + 44) == 0xFFFFFFFFu)
            continue;
        if (!zmi2Words(img_, pos) && (img_.le32(pos + 4) & 0xA5155AFFu) > 1)
            continue;
        std::set<U64> visited;
        for (U32 next = img_.le32(pos + 48); next != 0;) {
            const U64 ext = pos + next;
            if (!visited.insert(ext).second || visited.size() > kMaxChainSteps || !img_.has(ext, kExtHdrSize)) {
                badImage_ = true;
                return false;
            }
            if (img_.u8(ext) == 6) {
                layout = ext;
                return true;
            }
            next = img_.le32(ext + 12);
        }
    }
    return false;
}

bool ShowSystemCp::isCompleteFlashImage(bool *flashLayout, bool determineTzIt) {
    size_t ext = 0;
    if (!findFlashLayout(ext))
        return determineTzIt ? false : isFlashImage;
    if (determineTzIt) {
        *flashLayout = true;
        return true;
    }
    const size_t data = ext + kExtHdrSize;
    if (!img_.has(data, 16)) {
        badImage_ = true;
        return false;
    }
    const size_t regionSize = img_.u8(data + 2);
    const U32 layouts = img_.le16(data + 4);
    const U32 regions = img_.le16(data + 6);
    // A region record holds at least its type, offset and size.
    if (regions > 0 && regionSize < 12) {
        badImage_ = true;
        return false;
    }
    size_t layout = data + 16;
    for (U32 l = 0; l < layouts; ++l) {
        if (!img_.has(layout, 16) || !img_.has(layout + 16, regions * regionSize)) {
            badImage_ = true;
            return false;
        }
        const U32 flashSize = img_.le32(layout);
        const size_t first = layout + 16;
        if (flashSize == img_.size()) {
            for (U32 r = 0; r < regions && !badImage(); ++r) {
                const size_t rec = first + r * regionSize;
                isFlashImage = true;
                const U8 type = img_.u8(rec);
                const U32 offset = img_.le32(rec + 4), size = img_.le32(rec + 8);
                if (type == 1) {
                    DEBUG_LOG(3, "ShowSystemCp::isCompleteFlashImage - Found FIRMWARE region");
                    readFWVersionFromFlash(offset);
                    readNVDATAVersionFromFlash(offset);
                } else if (type == 2) {
                    readBIOSVersionFromFlash(offset, size);
                }
            }
            return isFlashImage;
        }
        U32 total = 0;
        for (U32 r = 0; r < regions; ++r) {
            const size_t rec = first + r * regionSize;
            const U32 offset = img_.le32(rec + 4), size = img_.le32(rec + 8);
            total += size;
            if (r + 1 < regions && offset + size != img_.le32(rec + regionSize + 4))
                return false;
        }
        if (total != flashSize)
            return false;
        layout = first + regions * regionSize;
    }
    return isFlashImage;
}

void ShowSystemCp::readFirmwareVersions(U64 header, bool component) {
    const size_t version = component ? 84 : 20, package = component ? 44 : 28;
    fwVersion = versionText(img_.le32(header + version));
    if (img_.le32(header + package) != 0)
        fwPackageVersion = versionText(img_.le32(header + package));
}

void ShowSystemCp::readFWVersionFromFlash(U64 regionOffset) {
    DEBUG_LOG(3, "ShowSystemCp::readFWVersionFromFlash Entering");
    if (isSignedFirmware()) {
        DEBUG_LOG(3, "ShowSystemCp::readFWVersionFromFlash - It's a signed image");
        const U64 comp = static_cast<U64>(img_.le32(24)) + regionOffset;
        if (!img_.has(comp, kImageHdrSize)) {
            badImage_ = true;
            return;
        }
        fwVerified = isFWPresent = true;
        readFirmwareVersions(comp, true);
        return;
    }
    const U64 header = static_cast<U64>(img_.le32(44)) + regionOffset;
    if (itTest(header))
        fwVerified = isFWPresent = true;
    else
        fwVerified = false;
    if (isFWPresent && !badImage())
        readFirmwareVersions(header, false);
}

void ShowSystemCp::readNVDATAVersionFromFlash(U64 regionOffset) {
    DEBUG_LOG(3, "ShowSystemCp::readNVDATAVersionFromFlash Entering");
    if (isSignedFirmware())
        fwVerified = true;
    else
        fwVerified = itTest(static_cast<U64>(img_.le32(44)) + regionOffset);
    U32 version = 0;
    U16 vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    int rc = 0;
    if (fwVerified)
        rc = checkITNVDATASignature(version, vendor, device, subVendor, subDevice, regionOffset);
    DEBUG_LOG(4, "IT NVData signature checks fwVerified=%d ", fwVerified ? 1 : 0);
    if (rc == 0 && !badImage()) {
        isNVDATAPresent = true;
        nvdataTexts(version, vendor, device, subVendor, subDevice, nvdataVersion, pnpId);
    }
}

void ShowSystemCp::readBIOSVersionFromFlash(U64 regionOffset, U64 regionSize) {
    U32 legacy = 0, efi = 0, fcode = 0;
    // The whole region lies inside the file.
    if (!img_.has(regionOffset, regionSize)) {
        badImage_ = true;
        return;
    }
    U64 roms = regionOffset;
    if (img_.has(regionOffset, 4) && img_.le32(regionOffset) == kSignedWord)
        roms += kImageHdrSize;
    for (U64 i = 0; i < regionSize;) {
        const U64 rom = roms + i;
        if (!img_.has(rom, 0x1C)) {
            badImage_ = true;
            return;
        }
        const U16 sig = img_.le16(rom);
        if (sig != 0xAA55 && sig != 0xBB55) {
            i += 512;
            continue;
        }
        const U64 pcirOff = img_.le16(rom + 0x18);
        if (regionSize <= pcirOff + 24)
            break;
        DEBUG_LOG(3, "ShowSystemCp::readBIOSVersionFromFlash IT-BIOS is present in flash");
        const U64 pcir = rom + pcirOff;
        if (!img_.has(pcir, 30)) {
            badImage_ = true;
            return;
        }
        if (img_.text(pcir, 4) != "PCIR") {
            i += 512;
            continue;
        }
        const U64 length = static_cast<U64>(img_.le16(pcir + 16)) * 512;
        if (regionSize < length)
            break;
        const U8 type = img_.u8(pcir + 20);
        if (type == 0) {
            const U64 after = img_.u8(pcir + 12) <= 2 ? pcir + 24 : pcir + 28;
            legacy = (static_cast<U32>(img_.le16(pcir + 18)) << 16) | (static_cast<U32>(img_.u8(after)) << 8) |
                     img_.u8(after + 1);
        } else if (type == 3) {
            efi = (static_cast<U32>(img_.le16(pcir + 18)) << 16) | (static_cast<U32>(img_.u8(rom + 0x1B)) << 8) |
                  img_.u8(rom + 0x1A);
        } else if (type == 1) {
            kelvra::util::ByteReader image = img_.sub(rom, length);
            if (!image.ok()) {
                badImage_ = true;
                return;
            }
            fcode = fcodeVersion(image);
        }
        // An image of length 0 would hold the walk in place.
        if ((img_.u8(pcir + 21) & 0x80) || length == 0)
            break;
        i += length;
    }
    const U32 versions[3] = {legacy, efi, fcode};
    const int types[3] = {0, 3, 1};
    const char *names[3] = {"Legacy BIOS", "EFI BIOS", "FCODE"};
    for (int r = 0; r < 3; ++r) {
        OpromTable &t = opromData[r];
        std::memset(&t, 0, sizeof t);
        t.opromType = types[r];
        std::snprintf(t.opromName, sizeof t.opromName, "%s", names[r]);
        t.opromPresent = versions[r] != 0;
        if (!t.opromPresent)
            continue;
        if (r < 2)
            std::snprintf(t.opromVersion, sizeof t.opromVersion, "%s", versionText(versions[r]).c_str());
        else
            std::snprintf(t.opromVersion, sizeof t.opromVersion, "%08X", versions[r]);
    }
}

int ShowSystemCp::readITImageContents() {
    DEBUG_LOG(3, "ShowSystemCp::readITImageContents Entering");
    json::Object status, info, data, oprom;
    json::Array imageRows, opromRows;
    std::string message;
    int rc = 0;
    fwVersion.clear();
    nvdataVersion.clear();
    fwPackageVersion.clear();
    pnpId.clear();
    opromData.assign(3, OpromTable{});
    getHeadline(status);
    DEBUG_LOG(3, "ShowSystemCp::readITImageContents CheckSignatureFields retCode:%d", CheckSignatureFields());
    const bool isSigned = isSignedFirmware();
    DEBUG_LOG(3, "ShowSystemCp::readITImageContents isSignedImage:%d", isSigned ? 1 : 0);
    const U64 size = img_.size();
    if (isSigned) {
        bootBlockVerified = img_.le32(16) == word4("CBB ");
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents bootBlockVerified:%d", bootBlockVerified ? 1 : 0);
        fwVerified = determineValidCompImageType(0, 0x800000) == 3 && size <= 8191999;
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents fwVerified:%d", fwVerified ? 1 : 0);
        isValidFWChecksum = true;
    } else {
        bootBlockVerified = itTest(0);
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents bootBlockVerified:%d", bootBlockVerified ? 1 : 0);
        if (badImage()) {
            imageFailure("Invalid image");
            return -1;
        }
        if (!bootBlockVerified) {
            buildITStatusJson(-1, "Invalid CBB signature", info, status);
            objObj.Clear();
            buildnPrintObj(status, objObj);
            return -1;
        }
        fwVerified = itTest(img_.le32(44));
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents fwVerified:%d", fwVerified ? 1 : 0);
        if (fwVerified) {
            U32 sum = 0;
            for (U64 o = 0; o + 4 <= size; o += 4)
                sum += img_.le32(o);
            if (sum != 0)
                isValidFWChecksum = false;
        }
    }
    if (!fwVerified && !badImage()) {
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents - Checking if the image is a complete flash image");
        isFlashImage = isCompleteFlashImage(nullptr, false);
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents - isFlashImage:%d", isFlashImage ? 1 : 0);
    }
    DEBUG_LOG(3, "ShowSystemCp::readITImageContents - fwVerified:%d isValidFWChecksum:%d isFlashImage:%d",
              fwVerified ? 1 : 0, isValidFWChecksum ? 1 : 0, isFlashImage ? 1 : 0);
    if (fwVerified && isValidFWChecksum && !isFlashImage && !badImage()) {
        isFWPresent = true;
        const U64 fw = isSigned ? img_.le32(24) : img_.le32(44);
        if (!img_.has(fw, kImageHdrSize))
            badImage_ = true;
        else
            readFirmwareVersions(fw, isSigned);
    }
    DEBUG_LOG(3, "ShowSystemCp::readITImageContents - isFlashImage:%d", isFlashImage ? 1 : 0);
    if (!isFlashImage && !badImage()) {
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents - Calling checkITNVDATASignature");
        rc = checkITNVDATASignature(nvdataVersionInt, vendorId, deviceId, subVendorId, subDeviceId, 0);
        DEBUG_LOG(3, "ShowSystemCp::readITImageContents - checkITNVDATASignature retCode:%d", rc);
        if (rc == 0) {
            isNVDATAPresent = true;
            nvdataTexts(nvdataVersionInt, vendorId, deviceId, subVendorId, subDeviceId, nvdataVersion, pnpId);
        }
    }
    if (badImage()) {
        imageFailure("Invalid image");
        return -1;
    }
    if (isFWPresent && isNVDATAPresent && !isFlashImage)
        message = "File is a IT Firmware image with NVDATA";
    else if (isFWPresent && !isNVDATAPresent && !isFlashImage)
        message = "File is a IT Firmware image without NVDATA";
    else if (isFlashImage)
        message = "File is a IT Complete flash image";
    else
        message = "Unknown file";
    arrStat.Clear();
    arrObjObj.Clear();
    objObj.Clear();
    auto addRow = [&](const char *component, const std::string &version) {
        objObj.Clear();
        objObj["Component"] = json::String(component);
        objObj["Version"] = json::String(version);
        imageRows.Insert(objObj);
    };
    if (isFWPresent)
        addRow("Firmware", fwVersion);
    if (isFWPresent && !fwPackageVersion.empty())
        addRow("FW Package", fwPackageVersion);
    if (isNVDATAPresent)
        addRow("NVDATA", nvdataVersion);
    if (isNVDATAPresent && !pnpId.empty())
        addRow("PnP ID", pnpId);
    if (!imageRows.Empty())
        data["Image Overview"] = imageRows;
    if (isFlashImage) {
        for (const OpromTable &t : opromData) {
            oprom.Clear();
            oprom["OpROM"] = json::String(std::string(t.opromName, strnlen(t.opromName, sizeof t.opromName)));
            oprom["Present"] = json::String(t.opromPresent ? "Yes" : "No");
            oprom["Version"] = json::String(
                t.opromPresent ? std::string(t.opromVersion, strnlen(t.opromVersion, sizeof t.opromVersion)) : "-");
            opromRows.Insert(oprom);
        }
        data["OpROM Overview"] = opromRows;
    }
    buildITStatusJson(0, message, info, status);
    buildnPrintObj(status, data);
    return rc;
}
