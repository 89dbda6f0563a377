#include "ImageHandler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ByteReader.h"
#include "CmdDcmd.h"
#include "CpController.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "ImageFamilyWords.h"
#include "KlvTokens.h"
#include "CmdObject.h"
#include "TzDcmd.h"
#include "UserFile.h"

using kelvra::util::ByteReader;

namespace {

constexpr U32 tag(const char (&t)[5]) {
    return static_cast<U32>(static_cast<U8>(t[0])) | static_cast<U32>(static_cast<U8>(t[1])) << 8 |
           static_cast<U32>(static_cast<U8>(t[2])) << 16 | static_cast<U32>(static_cast<U8>(t[3])) << 24;
}

// Component tags, compared with the header's name as one word.
const U32 AppChkWord[16] = {tag("SBR\0"), tag("APP "), tag("CTLR"), tag("BCON"), tag("BIOS"), tag("HIIM"),
                            tag("PCLI"),  tag("BOOT"), tag("NVDT"), tag("CBB "), tag("BQMI"), tag("TMMC"),
                            tag("TMMB"),  tag("CBB "), tag("BTBL"), tag("PBLP")};

bool inTable(const U32 *table, size_t n, U32 w) {
    for (size_t i = 0; i < n; ++i)
        if (table[i] == w)
            return true;
    return false;
}

} // namespace

ImageHandler::ImageHandler() : TotalFlashHeaders(0), isPadded(false), file_buffer(nullptr), file_size(0) {
    std::memset(static_cast<void *>(FlashHeader), 0, sizeof FlashHeader);
}

ImageHandler::~ImageHandler() { delete[] file_buffer; }

U8 *ImageHandler::readFile2Buffer(const char *path) {
    DEBUG_LOG(3, "Entering ImageHandler::readFile2Buffer");
    // Only a regular file has an image size; a size must fit 32 bits.
    InputFile file;
    if (!file.open(path ? path : "", 0xFFFFFFFFu, true)) {
        printOutsideAnswer(std::string("Image file ") + (path ? path : "") + " open failed \n\n");
        return nullptr;
    }
    const U32 size = static_cast<U32>(file.size());
    if (size == 0)
        return nullptr;
    U8 *buffer = new (std::nothrow) U8[size];
    if (!buffer) {
        printOutsideAnswer("Could not allocate buffer of " + std::to_string(size) + " bytes \n\n");
        return nullptr;
    }
    // The whole length or nothing: a short read is no image.
    if (!file.readAll(buffer, size)) {
        printOutsideAnswer("Could not read file into buffer \n\n");
        delete[] buffer;
        return nullptr;
    }
    delete[] file_buffer;
    file_buffer = buffer;
    file_size = size;
    DEBUG_LOG(3, "Exiting ImageHandler::readFile2Buffer");
    return file_buffer;
}

int ImageHandler::getFlashHeadersInMem() {
    DEBUG_LOG(3, "Entering ImageHandler::getFlashHeadersInMem");
    std::memset(static_cast<void *>(FlashHeader), 0, sizeof FlashHeader);
    TotalFlashHeaders = 0;
    isPadded = false;
    const ByteReader image(file_buffer, file_buffer ? file_size : 0);
    U64 cursor = 0, runningOffset = 0, previousEnd = 0;
    U32 family = 0;
    bool fixed = false;
    while (TotalFlashHeaders < kMaxHeaders && image.has(cursor, 4)) {
        const U64 p = cursor;
        const U32 word = image.le32(p);
        cursor += 4;
        if (fixed ? word != family : imagewords::familyWordIndex(word) < 0)
            continue;
        // A header cut short by the end of the buffer is no header.
        if (!image.has(p, kHeaderSize))
            continue;
        _FlashHdrInfo &info = FlashHeader[TotalFlashHeaders];
        std::memcpy(&info.hdr, file_buffer + p, kHeaderSize);
        info.phdr = file_buffer + p;
        info.file_offset = static_cast<U32>(runningOffset);
        cursor = p + kHeaderSize;
        U32 name;
        std::memcpy(&name, info.hdr.name, 4);
        if (!inTable(AppChkWord, 16, name))
            continue;
        // The component must hold its header and end inside the buffer.
        if (info.hdr.flashSize < kHeaderSize || !image.has(p, info.hdr.flashSize))
            continue;
        info.mem_location = file_buffer + p;
        if (TotalFlashHeaders > 0 && p > previousEnd)
            isPadded = true;
        previousEnd = p + info.hdr.flashSize;
        cursor = previousEnd;
        runningOffset += info.hdr.flashSize;
        family = info.hdr.checkWord;
        fixed = true;
        ++TotalFlashHeaders;
    }
    // An entry left over by a skipped header is not part of the table.
    if (TotalFlashHeaders < kMaxHeaders)
        std::memset(static_cast<void *>(&FlashHeader[TotalFlashHeaders]), 0, sizeof(_FlashHdrInfo));
    DEBUG_LOG(3, "Exiting ImageHandler::getFlashHeadersInMem - Total flash headers:%d",
              static_cast<int>(TotalFlashHeaders));
    return static_cast<int>(TotalFlashHeaders);
}

_FW_ENV_DATA *ImageHandler::envBlock(const _FlashHdrInfo &info) const {
    if (!file_buffer || !info.mem_location || info.mem_location < file_buffer)
        return nullptr;
    const U64 at = static_cast<U64>(info.mem_location - file_buffer);
    const U64 offset = info.hdr.environmentOffset;
    if (offset + 4 > info.hdr.flashSize || at + offset + 4 > file_size)
        return nullptr;
    return reinterpret_cast<_FW_ENV_DATA *>(info.mem_location + offset);
}

ImageHandler::PsocComponent ImageHandler::findPsocComponent(const std::function<bool(const char *)> &fits) {
    PsocComponent found;
    for (U32 i = 0; i < TotalFlashHeaders && i < kMaxHeaders; ++i) {
        _FlashHdrInfo &h = FlashHeader[i];
        if (std::memcmp(h.hdr.name, "PBLP", 4) != 0)
            continue;
        h.envData = envBlock(h);
        if (!h.envData)
            found.envMissing = true;
        const char *bpn = EnvGet("BASE_PART_NUMBER", h.envData);
        if (!bpn)
            continue;
        found.partFound = true;
        if (!fits(bpn))
            continue;
        found.header = &h;
        found.partNumber = bpn;
        found.offset = static_cast<U32>(h.mem_location - file_buffer);
        break;
    }
    return found;
}

const char *imagePathOption(KeyValueAdapter &kv, std::string &path) {
    if (kv.count(TOKEN_FILEPATH) == 0)
        return "File option is missing";
    path = kv.get(TOKEN_FILEPATH, 0)->getValue();
    return path.empty() ? "source file name is missing" : nullptr;
}

const char *ImageHandler::EnvGet(const char *name, const _FW_ENV_DATA *env) const {
    if (!name || !env)
        return nullptr;
    const U8 *head = reinterpret_cast<const U8 *>(env);
    const bool inBuffer = file_buffer && head >= file_buffer && head <= file_buffer + file_size;
    if (inBuffer && static_cast<U64>(file_buffer + file_size - head) < 4)
        return nullptr;
    const char *text = env->data;
    U64 limit = env->size;
    if (inBuffer) {
        const U64 room = static_cast<U64>(file_buffer + file_size - head) - 4;
        if (limit > room)
            limit = room;
    }
    const size_t nameLen = std::strlen(name);
    U64 p = 0;
    while (p < limit && text[p] != '\0') {
        const void *nul = std::memchr(text + p, 0, static_cast<size_t>(limit - p));
        // An entry without its end inside the block is not read.
        if (!nul)
            return nullptr;
        const U64 len = static_cast<U64>(static_cast<const char *>(nul) - (text + p));
        if (len > nameLen && std::strncmp(text + p, name, nameLen) == 0 && text[p + nameLen] == '=')
            return text + p + nameLen + 1;
        p += len + 1;
    }
    return nullptr;
}

int ImageHandler::SendFlashCmd(U32 opcode, U32 mboxWord0, const void *data, CpController *ctrl, U32 length) {
    DEBUG_LOG(3, "Entering ImageHandler::SendFlashCmd");
    if (!ctrl)
        return -1;
    DCMD_MBOX m = zfi::mboxW0(mboxWord0);
    return cmddcmd::send(ctrl->getController(), opcode, m, const_cast<void *>(data), length, length);
}

int ImageHandler::FlashImage(_FlashHdrInfo &info, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ImageHandler::FlashImage");
    SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
    const U32 size = info.hdr.flashSize;
    // Only a component that lies inside the buffer is sent.
    if (!file_buffer || !info.mem_location || info.mem_location < file_buffer ||
        static_cast<U64>(info.mem_location - file_buffer) + size > file_size)
        return -1;
    int st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_OPEN, size, nullptr, ctrl, 0);
    if (st != 0)
        return st;
    for (U32 offset = 0; offset < size;) {
        const U32 length = size - offset < kChunkSize ? size - offset : kChunkSize;
        st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_DOWNLOAD, offset, info.mem_location + offset, ctrl, length);
        if (st != 0) {
            SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
            return st;
        }
        offset += length;
    }
    st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_FLASH, 0, nullptr, ctrl, 0);
    if (st != 0) {
        SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
        return st;
    }
    DEBUG_LOG(3, "Exiting ImageHandler::FlashImage");
    return 0;
}
