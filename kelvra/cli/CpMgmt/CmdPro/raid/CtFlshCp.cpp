#include "CtFlshCp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "RaidManager.h"
#include "UserFile.h"
#include "Resource.h"
#include "RunOptions.h"
#include "System.h"
#include "TzDcmd.h"
#include "CmdDcmd.h"
#include "json/elements.h"

using kelvra::util::ByteReader;

namespace fwimage {

namespace {

// Family words of the header search: the chip and board generation tags
// ("KVC0".."KVC9", "KVB0".."KVB7") and the signed-image word.
const U32 kFlashCheckword[19] = {0x3043564Bu, 0x3143564Bu, 0x3243564Bu, 0x3343564Bu, 0x3443564Bu,
                                 0x3543564Bu, 0x3643564Bu, 0x3743564Bu, 0x3843564Bu, 0x3943564Bu,
                                 0x3042564Bu, 0x3142564Bu, 0x3242564Bu, 0x3342564Bu, 0x3442564Bu,
                                 0x3542564Bu, 0x3642564Bu, 0x3742564Bu, 0xEB000042u};
const U16 kFlashLocs[4] = {0, 0x20, 0x2020, 0xFF80};

bool isCheckword(U32 w) {
    for (U32 c : kFlashCheckword)
        if (c == w)
            return true;
    return false;
}

} // namespace

U32 FoundHeader::checkWord() const { return ByteReader(bytes.data(), bytes.size()).le32(0); }
std::string FoundHeader::name() const { return ByteReader(bytes.data(), bytes.size()).text(16, 4); }
U32 FoundHeader::flashSize() const { return ByteReader(bytes.data(), bytes.size()).le32(24); }
U32 FoundHeader::versionOffset() const { return ByteReader(bytes.data(), bytes.size()).le32(28); }
U32 FoundHeader::environmentOffset() const { return ByteReader(bytes.data(), bytes.size()).le32(40); }

bool FoundHeader::version(std::string &out) const {
    ByteReader r(bytes.data(), bytes.size());
    U32 at = versionOffset();
    if (at >= bytes.size())
        return false;
    size_t n = 0;
    while (at + n < bytes.size() && r.u8(at + n) != 0)
        ++n;
    out = r.text(at, n);
    return true;
}

short CompareVersion(const char *a, const char *b) {
    short pending = 0;
    for (;;) {
        U16 va = 0, vb = 0;
        while (std::isdigit(static_cast<unsigned char>(*a)))
            va = static_cast<U16>(va * 10 + (*a++ - '0'));
        while (std::isdigit(static_cast<unsigned char>(*b)))
            vb = static_cast<U16>(vb * 10 + (*b++ - '0'));
        if (*a == '\0' && *b != '\0')
            pending = -1;
        else if (*b == '\0' && *a != '\0')
            pending = 1;
        short diff = static_cast<short>(va - vb);
        if (diff != 0 || *a == '\0' || *b == '\0') {
            const short result = diff != 0 ? diff : pending;
            DEBUG_LOG(3, "Exiting CtFlshCp::CompareVersion with result:%d", result);
            return result;
        }
        ++a;
        ++b;
    }
}

void DumpImage(const U8 *data, U32 length, U8 index) {
    char name[32];
    std::snprintf(name, sizeof name, "TempRom_%d.bin", index);
    ReplaceFile out;
    if (!out.open(name) || !out.write(data, length) || !out.commit())
        printOutsideAnswer("Failed to dump temp ROM image!\n");
}

} // namespace fwimage

namespace {

using fwimage::FoundHeader;
using fwimage::kBlockSize;
using fwimage::kChunkSize;
using fwimage::kFlashHdrSize;

const int kFlashImageBad = 17;
const int kShutdownRequired = 0x99;

// `count` bytes at `offset` of the file, only when they lie within `size`.
bool readAt(std::FILE *file, U32 size, U64 offset, U64 count, std::vector<U8> &out) {
    if (offset > size || count > size - offset)
        return false;
    out.assign(static_cast<size_t>(count), 0);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    return count == 0 || std::fread(out.data(), 1, out.size(), file) == out.size();
}

bool bit(const TZ_CTRL_INFO &info, size_t offset, unsigned b) {
    U32 w = 0;
    std::memcpy(&w, reinterpret_cast<const U8 *>(&info) + offset, 4);
    return (w >> b) & 1;
}

std::string fixedText(const char *p, size_t n) { return std::string(p, strnlen(p, n)); }

// The value of `name` among the NUL-ended "name=value" strings of `env`.
bool envValue(const std::string &env, const std::string &name, std::string &value) {
    size_t p = 0;
    while (p < env.size() && env[p] != '\0') {
        size_t end = env.find('\0', p);
        if (end == std::string::npos)
            end = env.size();
        std::string entry = env.substr(p, end - p);
        if (entry.compare(0, name.size(), name) == 0 && entry.size() > name.size() && entry[name.size()] == '=') {
            value = entry.substr(name.size() + 1);
            return true;
        }
        p = end + 1;
    }
    return false;
}

} // namespace

CtFlshCp::~CtFlshCp() {}

CtFlshCp *CtFlshCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new CtFlshCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *CtFlshCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(104);
    return list;
}

U32 CtFlshCp::getFileSize(const std::string &path, InputFile &image) {
    // Only regular files: a link, a FIFO, a directory or a device has no
    // image size. The file stays open for the download.
    if (!image.open(path, 0xFFFFFFFEu, true))
        return 0xFFFFFFFFu;
    DEBUG_LOG(3, "Exiting CtFlshCp::getFileSize - Length of the file=%ld", static_cast<long>(image.size()));
    return static_cast<U32>(image.size());
}

int CtFlshCp::SendFlashCmd(U32 opcode, U32 mboxWord0, const void *data, CpController *ctrl, U32 length) {
    if (length)
        DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - Executing command - Data length=%ld", static_cast<long>(length));
    else
        DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - Executing command - Data length is zero");
    DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - opcode=0x%08X mbox0=0x%X", opcode, mboxWord0);
    DCMD_MBOX m = zfi::mboxW0(mboxWord0);
    int st = cmddcmd::send(ctrl->getController(), opcode, m, const_cast<void *>(data), length, length);
    DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - opcode=0x%08X status=0x%X", opcode, st);
    return st;
}

int CtFlshCp::refuse(int status, const std::string &text) {
    handleOuput(status, text);
    return status;
}

bool CtFlshCp::findFlashHdr(std::FILE *file, U32 size, U32 start, U32 length, const std::string &component,
                            FoundHeader &out) {
    const U64 end = static_cast<U64>(start) + length;
    for (U64 base = start; base < end && base < size; base += kBlockSize) {
        for (U16 loc : fwimage::kFlashLocs) {
            std::vector<U8> word;
            if (!readAt(file, size, base + loc, 4, word))
                continue;
            if (!fwimage::isCheckword(ByteReader(word.data(), 4).le32(0)))
                continue;
            // A header cut short by the end of the file is no header.
            FoundHeader h;
            if (!readAt(file, size, base + loc, kFlashHdrSize, h.bytes))
                break;
            h.base = static_cast<U32>(base);
            if (component.empty() || h.name() == component) {
                out = h;
                return true;
            }
            break;
        }
    }
    return false;
}

int CtFlshCp::findFlashHdrList(std::FILE *file, U32 size) {
    if (fwType_ != 1 && size % kBlockSize != 0)
        return 1;
    headers_.clear();
    U64 offset = 0;
    while (offset < size) {
        FoundHeader h;
        if (!findFlashHdr(file, size, static_cast<U32>(offset), static_cast<U32>(size - offset), "", h))
            break;
        headers_.push_back(h);
        // A component of no length would never move the walk on.
        if (h.flashSize() == 0)
            break;
        offset = static_cast<U64>(h.base) + h.flashSize();
    }
    return headers_.empty() ? 1 : 0;
}

int CtFlshCp::readFlashImgEnvData(std::FILE *file, U32 size, const std::string &component, std::string &env) {
    FoundHeader h;
    if (!findFlashHdr(file, size, 0, size, component, h))
        return 1;
    const U64 at = static_cast<U64>(h.base) + h.environmentOffset();
    std::vector<U8> word, text;
    if (!readAt(file, size, at, 4, word))
        return -1;
    const U32 length = ByteReader(word.data(), 4).le32(0);
    if (!readAt(file, size, at + 4, length, text))
        return -1;
    env.assign(text.begin(), text.end());
    return 0;
}

int CtFlshCp::closeAndReport(CpController *ctrl, int status, const std::string &text) {
    SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
    return refuse(status, text);
}

int CtFlshCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CtFlshCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd)
        return -1;
    std::memset(msgStr, 0, sizeof msgStr);
    KeyValueAdapter kv(*cmd->getAttributeList());
    for (U16 t : {TOKEN_BIOS, TOKEN_EFIBIOS, TOKEN_FCODE, TOKEN_PSOC, TOKEN_CPLD, TOKEN_FORCE_HCB})
        if (kv.count(t) > 0) {
            DEBUG_LOG(4,
                      "CtFlshCp::process - TOKEN_BIOS/TOKEN_EFIBIOS/TOKEN_FCODE/TOKEN_PSOC/TOKEN_CPLD/TOKEN_FORCE_HCB "
                      "- options are not supported");
            return refuse(-1, "Un-supported command");
        }
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    if (!rm)
        return -1;
    int st = rm->initialize();
    if (st != 0)
        return st;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        Resource *r = Resource::getInstance();
        std::snprintf(msgStr, sizeof msgStr, "%s", r && r->getCliMessage(61) ? r->getCliMessage(61) : "");
        return refuse(-1, msgStr);
    }
    if (kv.count(TOKEN_FILEPATH) == 0)
        return refuse(-1, "File option is missing");
    const std::string path = kv.get(TOKEN_FILEPATH, 0)->getValue();
    if (path.empty())
        return refuse(-1, "source file name is missing");
    const bool noSigChk = kv.count(TOKEN_NOSIGCHK) > 0, noVerChk = kv.count(TOKEN_NOVERCHK) > 0;
    const bool resetNow = kv.count(TOKEN_RESETNOW) > 0, force = kv.count(TOKEN_FORCE) > 0;
    const bool locale = kv.count(TOKEN_DUAL) > 0 || kv.count(TOKEN_ACTIVE) > 0 || kv.count(TOKEN_BACKUP) > 0;
    InputFile image;
    const U32 size = getFileSize(path, image);
    DEBUG_LOG(4, "CtFlshCp::process - FileSize=%d", static_cast<int>(size));
    fwType_ = 0;
    if (kv.count(TOKEN_FWTYPE) > 0) {
        int t = kv.get(TOKEN_FWTYPE, 0)->getIntValue();
        fwType_ = t == 0 ? 0 : t == 1 ? 1 : t == 3 ? 3 : 4;
    }
    DEBUG_LOG(4, "CtFlshCp::process - FW Type=%d", fwType_);
    if (fwType_ == 4)
        return refuse(-1, "Invalid FW Type");
    if (fwType_ != 1 && fwType_ != 3 && (size == 0xFFFFFFFFu || size % kBlockSize != 0)) {
        std::snprintf(msgStr, sizeof msgStr, "Failed to validate Image file %s", path.c_str());
        return refuse(kFlashImageBad, msgStr);
    }
    if (fwType_ == 3)
        return refuse(-1, "Unsupported Command.");
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    st = cmddcmd::send(ctrl->getController(), TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return refuse(st, "Failed to get controller information");
    const bool dual = (info.adapterOperations4 >> 9) & 1;
    if (locale && dual)
        return refuse(-1, "Unsupported Command.");
    std::FILE *file = size == 0xFFFFFFFFu ? nullptr : image.stream();
    if (!file) {
        std::snprintf(msgStr, sizeof msgStr, "Image file %s open failed", path.c_str());
        return refuse(-1, msgStr);
    }
    if (locale)
        return refuse(-1, "Dual FW update not supported");
    if (resetNow && !bit(info, 1956, 16))
        return refuse(-1, "Online FW update not supported");
    int oem = 0;
    st = adp->getOem(&oem);
    if (st != 0)
        return refuse(st, "Failed to get controller information");
    DEBUG_LOG(4, "CtFlshCp::process - Finding flash headers");
    if (findFlashHdrList(file, size) != 0)
        return refuse(-1, "The image file is invalid!!!");

    bool older = false, pkgFound = false, fwFound = false;
    std::string current, fresh;
    if (!(noSigChk && noVerChk)) {
        if (!noSigChk) {
            DEBUG_LOG(4, "CtFlshCp::process - Current firmware Image's Checkword=0x%x", info.imageCheckWord);
            DEBUG_LOG(4, "CtFlshCp::process - New firmware Image's Checkword=0x%x", headers_[0].checkWord());
            if (headers_[0].checkWord() != info.imageCheckWord)
                return refuse(-1, "checkword not matched. Image file is invalid!!!");
        }
        if (!noVerChk) {
            const FoundHeader *app = nullptr, *module = nullptr, *cpldHdr = nullptr;
            bool cpldSeen = false;
            for (const FoundHeader &h : headers_) {
                std::string n = h.name();
                if (n == "APP ") {
                    app = &h;
                    break;
                }
                if (n == "TMMC") {
                    module = &h;
                    break;
                }
                if (n == "CPLD") {
                    cpldSeen = true;
                    cpldHdr = &h;
                } else {
                    cpldHdr = nullptr;
                }
            }
            if (oem == 2)
                cpldHdr = nullptr;
            U32 upgradable = 0;
            bool cpldSupported = false;
            adp->isupgradableCPLD(&upgradable);
            adp->isCpldSupported(&cpldSupported);
            if (cpldSeen && cpldSupported && !upgradable)
                return refuse(-1, "UpgradableCPLD is not supported on this controller");
            if (app) {
                std::string version;
                if (!app->version(version))
                    return refuse(-1, "The image file is invalid!!!");
                const TZ_FLASH_COMP_INFO *running = nullptr;
                const U32 n = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
                DEBUG_LOG(4, "CtFlshCp::process - Image component count=%d", static_cast<int>(n));
                for (U32 i = 0; i < n && !running; ++i)
                    if (std::strncmp(reinterpret_cast<const char *>(info.imageComponent[i].name), "APP", 3) == 0) {
                        running = &info.imageComponent[i];
                        DEBUG_LOG(4, "CtFlshCp::process - APP image found");
                    }
                const std::string pkg = fixedText(info.packageVersion, sizeof info.packageVersion);
                if (!pkg.empty() && app->environmentOffset() < app->flashSize()) {
                    std::string env, value;
                    if (readFlashImgEnvData(file, size, "APP ", env) < 0)
                        return refuse(-1, "The image file is invalid!!!");
                    if (envValue(env, "PACKAGE", value)) {
                        DEBUG_LOG(4, "CtFlshCp::process - PACKAGE string found in the firmware environment variable");
                        current = pkg;
                        fresh = value;
                        pkgFound = true;
                        DEBUG_LOG(4, "CtFlshCp::process - currPkg=%s newPkg=%s ", current.c_str(), fresh.c_str());
                        if (fwimage::CompareVersion(fresh.c_str(), current.c_str()) <= 0) {
                            older = true;
                            DEBUG_LOG(4, "CtFlshCp::process - New firmware package version is old");
                        }
                    }
                }
                if (!pkgFound && running) {
                    current = fixedText(reinterpret_cast<const char *>(running->version), sizeof running->version);
                    fresh = version;
                    fwFound = true;
                    if (fwimage::CompareVersion(fresh.c_str(), current.c_str()) <= 0) {
                        older = true;
                        DEBUG_LOG(4, "CtFlshCp::process - New firmware version is old");
                    }
                }
            } else if (cpldHdr && cpldSupported && !(info.cpld & 1) && !force) {
                std::string version;
                if (!cpldHdr->version(version))
                    return refuse(-1, "The image file is invalid!!!");
                current = fixedText(reinterpret_cast<const char *>(info.cpldUserCodeDefinition),
                                    sizeof info.cpldUserCodeDefinition);
                fresh = version;
                size_t dn = fresh.find('-'), dc = current.find('-');
                if (dn == std::string::npos || dn == 0 || dn + 1 >= fresh.size())
                    return refuse(-1, "The Image does not have basePart number revision number");
                if (fresh.substr(0, dn) != current.substr(0, dc))
                    return refuse(-1, "The Image basePart number and controller basePart are different");
                fwFound = true;
                std::string currentRev = dc == std::string::npos ? "" : current.substr(dc + 1);
                if (fwimage::CompareVersion(currentRev.c_str(), fresh.substr(dn + 1).c_str()) >= 0) {
                    older = true;
                    DEBUG_LOG(4, "CtFlshCp::process - New CPLD version is old");
                }
            } else if (module) {
                TZ_BBU_DESIGN_INFO design;
                std::memset(&design, 0, sizeof design);
                st = cmddcmd::send(ctrl->getController(), TZ_DCMD_BBU_GET_DESIGN_INFO, zfi::mbox(), &design,
                                   sizeof design);
                if (st != 0)
                    return refuse(st, "Get BBU Design Information Failed");
                std::string version;
                if (!module->version(version))
                    return refuse(-1, "The image file is invalid!!!");
                current = fixedText(reinterpret_cast<const char *>(design.moduleVersion), sizeof design.moduleVersion);
                fresh = version;
                fwFound = true;
                if (std::strncmp(fresh.c_str(), current.c_str(), 6) < 0) {
                    older = true;
                    DEBUG_LOG(4, "CtFlshCp::process - BBU module version is old");
                }
            }
        }
    }
    if (older)
        return refuse(-1, "The image file has older version than or same as that on the controller. The controller is "
                          "not flashed");
    if (kv.count(TOKEN_FORCECLOSE) > 0) {
        int cst = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
        DEBUG_LOG(4, "CtFlshCp::process - forceclose status=0x%X", cst);
    }
    U32 downloadStart = 0, downloadSize = size;
    for (const FoundHeader &h : headers_) {
        if (h.name() != "PBLP")
            continue;
        // PSoC components: the part number of the board and its version.
        const std::string partText =
            fixedText(reinterpret_cast<const char *>(info.pSoCPartNumber), sizeof info.pSoCPartNumber);
        const long ctrlPart = std::strtol(partText.c_str(), nullptr, 10);
        DEBUG_LOG(3, "CtFlashCp::process - ctrlPartNumber:%d", static_cast<int>(ctrlPart));
        if (!(bit(info, 2120, 11) && bit(info, 1456, 15)))
            return refuse(-1, "Controller does not support PSOC Upgrade");
        DEBUG_LOG(3, "CtFlashCp::process - Reading file to buffer to process the image via image handler");
        if (!imgHandler.readFile2Buffer(path.c_str())) {
            DEBUG_LOG(3, "CtFlashCp::process - Could not read the file to buffer.");
            return refuse(-1, "Read File failed");
        }
        const int count = imgHandler.getFlashHeadersInMem();
        DEBUG_LOG(3, "CtFlashCp::process - Number of flash headers in the image::%d", count);
        bool partFound = false, matched = false;
        for (int i = 0; i < count; ++i) {
            FlashHdrInfo &p = imgHandler.FlashHeader[i];
            if (std::memcmp(p.hdr.name, "PBLP", 4) != 0)
                continue;
            p.envData = imgHandler.envBlock(p);
            if (!p.envData)
                return refuse(-1, "The image file is invalid!!!");
            const char *bpn = imgHandler.EnvGet("BASE_PART_NUMBER", p.envData);
            if (!bpn)
                continue;
            partFound = true;
            const long imageBpn = std::strtol(bpn, nullptr, 10);
            if (imageBpn != ctrlPart)
                continue;
            DEBUG_LOG(3,
                      "CtFlashCp::process - Environmental variable BASE_PART_NUMBER is present in the image "
                      "ctrlPartNumber:%d imageBPN:%d",
                      static_cast<int>(ctrlPart), static_cast<int>(imageBpn));
            if (runOptions().isOEMqarn && resetNow)
                return refuse(-1, "Controller does not support PSOC flash with Reset Now option");
            // Where the component lies: after filler this is past its file_offset.
            const U32 at = static_cast<U32>(p.mem_location - imgHandler.file_buffer);
            if (static_cast<U64>(at) + p.hdr.flashSize > size)
                return refuse(-1, "The image file is invalid!!!");
            matched = true;
            downloadStart = at;
            downloadSize = p.hdr.flashSize;
            DEBUG_LOG(3, "CtFlashCp::process - psocBPNFound:%d psocImageOffset:0x%x fileSize:0x%x", 1, downloadStart,
                      downloadSize);
            const char *fw = imgHandler.EnvGet("FW", p.envData);
            if (!fw) {
                DEBUG_LOG(3, "CtFlashCp::process - Could not read the PSOC FW Versio from env.data .");
                return refuse(-1, "Failed to read the PSOC FW version from the file.");
            }
            const U16 imageFw = static_cast<U16>(std::strtoul(fw, nullptr, 10));
            DEBUG_LOG(3, "CtFlashCp::process - imagePSOCFWVersion:%d ctrlPSOCFWVersion:%d", imageFw,
                      info.pSoCFirmwareVer);
            if (noVerChk)
                break;
            if (imageFw == info.pSoCFirmwareVer) {
                DEBUG_LOG(3, "CtFlashCp::process - Same PSOC is being downloaded. Failing the call.");
                return refuse(-1, "The image file has PSOC version which is same as that on the controller. The PSOC "
                                  "image is not flashed.");
            }
            if (imageFw < info.pSoCFirmwareVer) {
                DEBUG_LOG(3, "CtFlashCp::process - Same PSOC is being downloaded. Failing the call.");
                return refuse(-1, "Critical! The image file has PSOC version which is less than that on the "
                                  "controller. The PSOC image is not flashed.");
            }
            break;
        }
        if (matched && !bit(info, 2124, 13))
            return refuse(-1, "Controller does not support PSOC Part Information");
        if (partFound && !matched)
            return refuse(-1, "Controller base part number does not match with the image Base part number");
        break;
    }

    // Open the download, three tries 30 seconds apart.
    for (int attempt = 0; attempt < 3; ++attempt) {
        st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_OPEN, downloadSize, nullptr, ctrl, 0);
        if (st == 0)
            break;
        printOutsideAnswer("Controller FLASH Open Failed. Retrying...\n");
        System::getInstance()->sysSleep(30);
    }
    if (st != 0) {
        if (st == 14)
            return refuse(st, "Firmware Failed to Allocate Memory for Flash. Stop!!!");
        if (st == 15)
            return refuse(st, "Flash download is already in progress. Stop!!!");
        if (st == 84) {
            Resource *r = Resource::getInstance();
            std::snprintf(msgStr, sizeof msgStr, "Controller has preserved cache for offline or missing %s's.",
                          r && r->STR_VD_OBJ ? r->STR_VD_OBJ : "VD");
            return refuse(st, msgStr);
        }
        std::string text = getfwerrordescription(st);
        return refuse(st, text.empty() ? "Firmware flash failed" : text);
    }
    // Download in 32 KiB pieces; the progress moves in steps of 5 percent.
    std::vector<U8> chunk(kChunkSize);
    std::fseek(file, static_cast<long>(downloadStart), SEEK_SET);
    U64 sent = 0;
    unsigned progress = 0;
    bool readError = false;
    for (U32 k = 0;; ++k) {
        const U64 left = downloadSize - sent;
        const size_t want = static_cast<size_t>(left < kChunkSize ? left : kChunkSize);
        if (want == 0)
            break;
        size_t got = std::fread(chunk.data(), 1, want, file);
        if (got == 0 || std::ferror(file)) {
            readError = true;
            break;
        }
        st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_DOWNLOAD, k * kChunkSize, chunk.data(), ctrl, static_cast<U32>(got));
        if (st != 0) {
            handleOuput(st, getfwerrordescription(st));
            int cst = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
            if (cst != 0)
                return refuse(cst, getfwerrordescription(cst));
            return -1;
        }
        sent += got;
        if (sent * 100 > static_cast<U64>(progress + 5) * downloadSize) {
            progress += 5;
            char line[64];
            std::snprintf(line, sizeof line, "\r%u %%  Download Completed", progress);
            PRINT_MESSAGE(MSGID_COMMON_ANYSTR, line);
        }
        // A short read before the end means the file changed under us.
        if (got < want) {
            readError = true;
            break;
        }
    }
    if (readError) {
        printOutsideAnswer("\nFile Read Error!!!!!!\n");
        PRINT_MESSAGE(MSGID_CP_ADP_FLS_DL_FAIL);
        int cst = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
        DEBUG_LOG(4, "CtFlshCp::process - close after read error status=0x%X", cst);
        return -1;
    }
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "\rDownload Completed.     \n");
    image.close();
    std::memset(&info, 0, sizeof info);
    st = cmddcmd::send(ctrl->getController(), TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return refuse(st, getfwerrordescription(st));
    PRINT_MESSAGE(MSGID_CP_ADP_FLS_START);
    U32 mbox0 = (resetNow ? 1u : 0u) | (force ? 0x100u : 0u);
    if (force && !bit(info, 2024, 15))
        return closeAndReport(ctrl, -1, "FW force flash is not supported");
    bool shutdown = false;
    const std::string tail = force ? "." : ", Try 'force' option.";
    if (resetNow && !bit(info, 1956, 16))
        return closeAndReport(ctrl, -1, "Online FW update not supported");
    st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_FLASH, mbox0, nullptr, ctrl, 0);
    if (st == kShutdownRequired) {
        shutdown = true;
        if (resetNow)
            SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
    } else if (st != 0) {
        std::string text = getfwerrordescription(st);
        if (resetNow && st == 0x69)
            return closeAndReport(ctrl, st,
                                  "Online FW update is not possible.Please reboot the system for the changes to take "
                                  "effect\n");
        if (resetNow && st == 0x68)
            return closeAndReport(ctrl, st, "flash image is not supported\n");
        if (st == 0x9E || (!resetNow && st == 0x68))
            return closeAndReport(ctrl, st, text + tail);
        return closeAndReport(ctrl, st, text.empty() ? "Firmware flash failed" : text);
    }
    std::string done;
    if (shutdown)
        done = "F/W Flash Completed. Please shutdown the system for the changes to take effect";
    else
        done = resetNow ? "F/W Flash Completed."
                        : "F/W Flash Completed. Please reboot the system for the changes to "
                          "take effect";
    if (!noVerChk) {
        if (pkgFound) {
            objObj["Current package version"] = json::String(current);
            objObj["New package version"] = json::String(fresh);
        } else if (fwFound) {
            objObj["Current FW version"] = json::String(current);
            objObj["New FW version"] = json::String(fresh);
        }
    }
    SplFlag = false;
    handleOuput(0, done);
    DEBUG_LOG(3, "Exiting CtFlshCp::process with retCode=%d", 0);
    return 0;
}
