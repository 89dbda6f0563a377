#include "CtGGFlashCp.h"

#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdDcmd.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "TzDcmd.h"
#include "json/elements.h"

using kelvra::util::ByteReader;

namespace {

const U32 kExtendedHeader = 0x50584546u; // "FEXP"
const U32 kVersionAt = 62, kFirmwareLengthAt = 78, kVpdLengthAt = 82, kCrcAt = 56;
const U32 kGGVpdWrite = 0x010EE101u;

const U32 *crcTable() {
    static U32 table[256];
    static bool ready = false;
    if (!ready) {
        for (U32 i = 0; i < 256; ++i) {
            U32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    return table;
}

void put32(U8 *p, U32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<U8>(v >> (8 * i));
}

} // namespace

U32 genCrc32Seed(const U8 *data, U32 length, U32 seed) {
    const U32 *table = crcTable();
    U32 reg = seed;
    for (U32 i = 0; i < length; ++i)
        reg = table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

U32 genCrc32(const U8 *data, U32 length) { return genCrc32Seed(data, length, 0); }

U32 getFlashImageCrc(U8 *component, U32) {
    const U32 size = ByteReader(component, ImageHandler::kHeaderSize).le32(24);
    U32 crc = genCrc32(component, kCrcAt);
    crc = genCrc32Seed(component + 60, size - 60, crc);
    put32(component + kCrcAt, crc);
    return crc;
}

CtGGFlashCp::CtGGFlashCp(unsigned short) {
    std::memset(GGVersion, 0, sizeof GGVersion);
    std::memset(GGModuleVersion, 0, sizeof GGModuleVersion);
    std::memset(GGRevision, 0, sizeof GGRevision);
    std::memset(FileVersion, 0, sizeof FileVersion);
    std::memset(FileModuleVersion, 0, sizeof FileModuleVersion);
    std::memset(FileRevision, 0, sizeof FileRevision);
}

CtGGFlashCp::~CtGGFlashCp() {}

CtGGFlashCp *CtGGFlashCp::create(unsigned short controllerType) {
    static std::vector<unsigned short> supported;
    if (supported.empty())
        supported.push_back(7);
    for (unsigned short t : supported)
        if (t == controllerType)
            return new CtGGFlashCp(controllerType);
    return nullptr;
}

ArrayList<unsigned short> *CtGGFlashCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(72);
    return list;
}

void CtGGFlashCp::formOpStat(const std::string &name, const std::string &status, int errCd, json::Object &target,
                             const std::string &imageVersion, const std::string &moduleVersion) {
    target["Image_Name"] = json::String(name);
    target["Status"] = json::String(status);
    target["ImageVersion"] = json::String(imageVersion);
    target["ModuleVersion"] = json::String(moduleVersion);
    target["ErrCd"] = json::Number(errCd);
}

void CtGGFlashCp::extractModuleVersion(const char *text, char *module, char *revision) {
    int i = 0;
    for (; i < 8; ++i) {
        const char c = text[i];
        if (c == '\0' || c == '.' || c == '-' || c == '_')
            break;
        module[i] = c;
    }
    module[i] = '\0';
    int r = 0;
    if (i < 8 && text[i] != '\0')
        for (int k = i + 1; k < 8 && text[k] != '\0'; ++k)
            revision[r++] = text[k];
    revision[r] = '\0';
    if (r > 2)
        revision[2] = '\0';
}

int CtGGFlashCp::getGGDesign(CpController *ctrl) {
    TZ_BBU_DESIGN_INFO design;
    std::memset(&design, 0, sizeof design);
    int st = imgHandler.SendFlashCmd(TZ_DCMD_BBU_GET_DESIGN_INFO, 0, &design, ctrl, sizeof design);
    if (st == 0) {
        std::memcpy(GGVersion, design.moduleVersion, 8);
        GGVersion[8] = '\0';
        extractModuleVersion(GGVersion, GGModuleVersion, GGRevision);
    }
    return st;
}

int CtGGFlashCp::updateGGvpd(const U8 *vpd, U32 length, CpController *ctrl) {
    if (!ctrl || static_cast<U64>(length) + 7 > 0xFFFFFFFFull)
        return -1;
    const U32 total = length + 7;
    std::vector<U8> buffer(total, 0);
    put32(buffer.data(), total);
    if (length)
        std::memcpy(buffer.data() + 7, vpd, length);
    DCMD_MBOX m = zfi::mbox();
    m.b[0] = 5;
    m.b[1] = 'R';
    m.b[2] = 1;
    m.b[3] = 0;
    m.w[1] = 0;
    m.w[2] = length;
    return cmddcmd::send(ctrl->getController(), kGGVpdWrite, m, buffer.data(), total, total);
}

int CtGGFlashCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CtGGFlashCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    if (!rm)
        return -1;
    int st = rm->initialize();
    if (st != 0)
        return st;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return handleOuput(-1, "Failed to communicate with the adapter.");
    const bool resetNow = kv.count(TOKEN_RESETNOW) > 0;
    if (kv.count(TOKEN_FILEPATH) == 0)
        return handleOuput(-1, "File option is missing");
    const std::string path = kv.get(TOKEN_FILEPATH, 0)->getValue();
    if (path.empty())
        return handleOuput(-1, "source file name is missing");
    imgHandler.readFile2Buffer(path.c_str());
    if (!imgHandler.file_buffer)
        return handleOuput(-1, "Read File failed");
    if (imgHandler.getFlashHeadersInMem() <= 0)
        return handleOuput(-1, "Invalid file");

    FlashHdrInfo &comp = imgHandler.FlashHeader[0];
    const std::string name(comp.hdr.name, 4);
    json::Array rows;
    std::string description;
    // One "Flash Details" row; the run's status and description follow it.
    auto row = [&](const std::string &status, int errCd, const std::string &image, const std::string &module) {
        json::Object line;
        formOpStat(name, status, errCd, line, image, module);
        rows.Insert(line);
    };
    auto finish = [&](int status) {
        if (!rows.Empty())
            objObj["Flash Details"] = rows;
        return handleOuput(status, description);
    };

    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    st = imgHandler.SendFlashCmd(TZ_DCMD_CTRL_GET_INFO, 0, &info, ctrl, sizeof info);
    if (st != 0) {
        description = getfwerrordescription(st);
        row(description, st, "-", "-");
        return finish(st);
    }
    if (resetNow && !((info.adapterOperations2 >> 16) & 1))
        return handleOuput(-1, "Reset now is not supported\n");
    if (imgHandler.TotalFlashHeaders != 1 || std::memcmp(comp.hdr.name, "BQMI", 4) != 0) {
        DEBUG_LOG(3, "Exiting CtGGFlashCp::process");
        row("Invalid Image", -1, "-", "-");
        return finish(-1);
    }
    U8 *inFile = comp.mem_location;
    const U64 room = static_cast<U64>(imgHandler.file_buffer + imgHandler.file_size - inFile);
    const bool extended = comp.hdr.expandedCheckWord == kExtendedHeader;
    U32 fwLength = 0, vpdLength = 0;
    if (extended) {
        const ByteReader hdr(reinterpret_cast<const U8 *>(&comp.hdr), ImageHandler::kHeaderSize);
        fwLength = hdr.le32(kFirmwareLengthAt);
        vpdLength = hdr.le32(kVpdLengthAt);
        // The firmware must hold its header and, with the VPD block after
        // it, lie inside the file.
        if (fwLength != 0 && (fwLength < ImageHandler::kHeaderSize || static_cast<U64>(fwLength) + vpdLength > room)) {
            DEBUG_LOG(3, "CtGGFlashCp::process - firmware length %u and VPD length %u lie outside the image", fwLength,
                      vpdLength);
            row("Invalid Image", -1, "-", "-");
            return finish(-1);
        }
        put32(inFile + kFirmwareLengthAt, 0);
        put32(inFile + kVpdLengthAt, 0);
    }
    if (kv.count(TOKEN_NOSIGCHK) == 0 && comp.hdr.checkWord != info.imageCheckWord) {
        row("Invalid Check Word", -1, "-", "-");
        return finish(-1);
    }
    if (extended) {
        std::memcpy(FileVersion, reinterpret_cast<const U8 *>(&comp.hdr) + kVersionAt, 8);
        FileVersion[8] = '\0';
        extractModuleVersion(FileVersion, FileModuleVersion, FileRevision);
        if (getGGDesign(ctrl) != 0) {
            row(getfwerrordescription(-1), -1, "-", "-");
            return finish(-1);
        }
        if (kv.count(TOKEN_NOVERCHK) == 0) {
            const std::string packModule = GGModuleVersion, packRevision = GGRevision;
            if (packModule.size() <= 3) {
                description = "Update adapter firmware (or) try fwtype=0";
                row("Empty ModuleVersion", -1, FileVersion, "-");
                return finish(-1);
            }
            std::string fileModule = FileModuleVersion;
            if (fileModule.size() > packModule.size())
                fileModule = fileModule.substr(fileModule.size() - packModule.size());
            if (info.memorySize > 0x400 && (packModule == "26536" || packModule == "6536")) {
                if (fileModule != "26831" && fileModule != "6831") {
                    row("Module version mismatch", -1, FileVersion, GGVersion);
                    return finish(-1);
                }
            } else if (fileModule == packModule) {
                if (!(std::string(FileRevision) > packRevision)) {
                    row("Doesn't need update", -1, FileVersion, GGVersion);
                    return finish(-1);
                }
            } else {
                row("Module version doesn't match", -1, FileVersion, GGVersion);
                return finish(-1);
            }
        }
    }
    if (extended && fwLength != 0) {
        put32(inFile + 24, fwLength);
        comp.hdr.flashSize = fwLength;
        getFlashImageCrc(inFile, fwLength);
    }
    st = imgHandler.FlashImage(comp, ctrl);
    if (st != 0) {
        description = getfwerrordescription(st);
        row("Firmware update failed", st, FileVersion, GGVersion);
        return finish(st);
    }
    row(resetNow ? "Firmware updated" : "Firmware updated, reboot required", 0, FileVersion, GGVersion);
    if (extended && fwLength != 0 && fwLength < imgHandler.file_size) {
        st = updateGGvpd(inFile + fwLength, vpdLength, ctrl);
        if (st != 0) {
            description = getfwerrordescription(st);
            row("VPD update failed", st, "-", "-");
            return finish(st);
        }
        row("VPD updated", 0, "-", "-");
    }
    if (resetNow)
        adp->adpRestart(true);
    return finish(0);
}
