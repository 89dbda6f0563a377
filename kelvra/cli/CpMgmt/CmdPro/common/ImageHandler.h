#pragma once
// A controller firmware image file held in memory: its flash components found
// by their headers, name=value entries of a component's environment block,
// and one component written into a RAID controller's flash. Every offset and
// size taken from the file is checked against the buffer before it is used.
#include <climits>
#include <cstddef>
#include <functional>
#include <string>

#include "TzStructs.h"

class CpController;
class KeyValueAdapter;

#pragma pack(push, 1)
// The 1084-byte header at the first byte of every component.
struct _FLASH_HDR {
    U32 checkWord;
    U32 loadAddress;
    U32 dataSize;
    U32 startAddress;
    char name[4];
    U32 flashAddress;
    U32 flashSize; // the whole component, this header included
    U32 versionOffset;
    U32 buildDataOffset;
    U32 buildTimeOffset;
    U32 environmentOffset; // from the component's first byte
    U32 appSpecific;
    U32 expandedCheckWord;
    U32 headerSize;
    U32 crc;
    U8 doNotUseTheImage;
    U8 compressed;
    U8 reserved[1022];
};
// A component's environment block: `size` bytes of NUL-ended strings follow.
struct _FW_ENV_DATA {
    U32 size;
    char data[1];
};
#pragma pack(pop)
static_assert(sizeof(_FLASH_HDR) == 1084, "flash header layout");
typedef _FLASH_HDR FLASH_HDR;
typedef _FW_ENV_DATA FW_ENV_DATA;

// One accepted component.
struct _FlashHdrInfo {
    _FLASH_HDR hdr;
    U8 *phdr;
    _FW_ENV_DATA *envData;
    U32 file_offset; // total flashSize of the components before this one
    U8 *mem_location;
};
typedef _FlashHdrInfo FlashHdrInfo;

class ImageHandler {
public:
    static const U32 kMaxHeaders = 64;
    static const U32 kHeaderSize = sizeof(_FLASH_HDR);
    static const U32 kChunkSize = 32768;

    ImageHandler();
    ~ImageHandler();
    ImageHandler(const ImageHandler &) = delete;
    ImageHandler &operator=(const ImageHandler &) = delete;

    // The whole file; null (and no buffer kept) when it cannot be read whole.
    U8 *readFile2Buffer(const char *path);
    // Scans the buffer; fills FlashHeader, TotalFlashHeaders and isPadded.
    int getFlashHeadersInMem();
    // Writes one component: close, open, 32 KiB downloads, flash.
    int FlashImage(_FlashHdrInfo &info, CpController *ctrl);
    int SendFlashCmd(U32 opcode, U32 mboxWord0, const void *data, CpController *ctrl, U32 length);
    // The value of `name` in the block, or null. A block inside the file
    // buffer is read only up to the buffer's end.
    const char *EnvGet(const char *name, const _FW_ENV_DATA *env) const;
    // The environment block of a component, or null when its offset and size
    // field do not lie inside the component and the buffer.
    _FW_ENV_DATA *envBlock(const _FlashHdrInfo &info) const;

    // The first "PBLP" component of the scan whose BASE_PART_NUMBER `fits`;
    // the search sets the environment block of each one it passes.
    struct PsocComponent {
        _FlashHdrInfo *header = nullptr; // null: none fits
        const char *partNumber = nullptr;
        U32 offset = 0;          // in the file: after filler, past its file_offset
        bool partFound = false;  // a component up to the match carries a part number
        bool envMissing = false; // a component before the match has no environment block
    };
    PsocComponent findPsocComponent(const std::function<bool(const char *partNumber)> &fits);

    _FlashHdrInfo FlashHeader[kMaxHeaders];
    U32 TotalFlashHeaders;
    bool isPadded;
    U8 *file_buffer;
    U32 file_size;
};

// The path of the file= option; the refusal text when it is missing or
// empty, else null.
const char *imagePathOption(KeyValueAdapter &kv, std::string &path);

// A download processor's steps, run in order until one gives the command's
// result; a step answers kStepGoOn to let the run go on.
const int kStepGoOn = INT_MIN;
template <class Cp, class Run, std::size_t N>
int runDownloadSteps(Cp &cp, Run &run, int (Cp::*const (&steps)[N])(Run &)) {
    for (int (Cp::*step)(Run &) : steps) {
        const int st = (cp.*step)(run);
        if (st != kStepGoOn)
            return st;
    }
    return 0;
}
