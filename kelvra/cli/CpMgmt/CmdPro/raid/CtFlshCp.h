#pragma once
// "/cx download file=<path> [fwtype=] [ResetNow] [nosigchk] [noverchk] [force]
// [forceclose]": writes a firmware image into a RAID controller's flash.
// Every offset and length read from the image is checked against the file.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "ArList.h"
#include "ImageHandler.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class CpController;
class InputFile;

namespace fwimage {

// Size of a component header and of the search blocks of an image file.
const U32 kFlashHdrSize = 1084;
const U32 kBlockSize = 0x10000;
const U32 kChunkSize = 32768;

// One component header found in the file: its 1084 bytes and the 64 KiB
// block its sizes count from.
struct FoundHeader {
    std::vector<U8> bytes;
    U32 base = 0;
    U32 checkWord() const;
    std::string name() const;
    U32 flashSize() const;
    U32 versionOffset() const;
    U32 environmentOffset() const;
    // The version text inside the header; false when its offset lies outside.
    bool version(std::string &out) const;
};

// Positive when a is newer than b, 0 when equal, negative when older.
short CompareVersion(const char *a, const char *b);
// Writes the bytes to "TempRom_<index>.bin" in the working directory.
void DumpImage(const U8 *data, U32 length, U8 index);

} // namespace fwimage

class CtFlshCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        CtFlshCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and flash records: every read it makes is one its rows rest on"))
    explicit CtFlshCp(unsigned short) {}
    ~CtFlshCp() override;
    static CtFlshCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static U32 getFileSize(const std::string &path, InputFile &image);
    int SendFlashCmd(U32 opcode, U32 mboxWord0, const void *data, CpController *ctrl, U32 length);

private:
    int refuse(int status, const std::string &text);
    // Fills headers_: 0 when at least one header was found, 1 otherwise.
    int findFlashHdrList(std::FILE *file, U32 size);
    // The header of `component` ("" any) in the blocks from `start` on.
    bool findFlashHdr(std::FILE *file, U32 size, U32 start, U32 length, const std::string &component,
                      fwimage::FoundHeader &out);
    // The environment strings of the first component named `component`;
    // -1 when a length or offset of the block runs past the file.
    int readFlashImgEnvData(std::FILE *file, U32 size, const std::string &component, std::string &env);
    int closeAndReport(CpController *ctrl, int status, const std::string &text);

    // The steps of one download, in the order they run; each answers the
    // command's result, or that the run goes on.
    struct FlashRun;
    int refuseUnsupportedOptions(FlashRun &run);
    int connectAdapter(FlashRun &run);
    int readFlags(FlashRun &run);
    int checkImageSize(FlashRun &run);
    int readControllerInfo(FlashRun &run);
    int openImageFile(FlashRun &run);
    int findHeaders(FlashRun &run);
    int checkFamilyWord(FlashRun &run);
    int classifyHeaders(FlashRun &run);
    int compareVersions(FlashRun &run);
    int compareAppVersions(FlashRun &run);
    int compareCpldVersions(FlashRun &run);
    int compareModuleVersions(FlashRun &run);
    int refuseOlderImage(FlashRun &run);
    int closeLeftDownload(FlashRun &run);
    int choosePsocComponent(FlashRun &run);
    int takePsocComponent(FlashRun &run, FlashHdrInfo &component, long ctrlPart);
    int openDownload(FlashRun &run);
    int downloadImage(FlashRun &run);
    int flashImage(FlashRun &run);
    int reportSuccess(FlashRun &run);

    ImageHandler imgHandler;
    std::vector<fwimage::FoundHeader> headers_;
    U8 fwType_ = 0;
};
