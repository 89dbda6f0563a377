#pragma once
// "/cx download [bios|efibios|fcode|cpld|psoc] file=<path> [noverchk]
// [noreset] [forcehcb] [force]" on IT and IR controllers: the image is
// checked against the controller and handed to the library in one flash
// request, or (psoc) the matching PSoC image is programmed.
#include <string>

#include "ArList.h"
#include "ImageHandler.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class ITCtFlshCp : public MWCliRootCp {
public:
    ITCtFlshCp() = default;
    ~ITCtFlshCp() override = default;
    static ITCtFlshCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    // The file's length; -1 when it is not a regular file that can be opened.
    static int getFileLength(const char *fileName, int *length);

private:
    // The steps of one download, in the order they run; each answers the
    // command's result, or that the run goes on.
    struct FlashRun;
    int readOptions(FlashRun &run);
    int readImage(FlashRun &run);
    int readControllerState(FlashRun &run);
    int takePsocPath(FlashRun &run);
    int readCurrentVersions(FlashRun &run);
    int classifyImage(FlashRun &run);
    int checkChecksum(FlashRun &run);
    int readImageVersions(FlashRun &run);
    int decideReset(FlashRun &run);
    int gateVersions(FlashRun &run);
    int buildRequest(FlashRun &run);
    int sendRequest(FlashRun &run);
    int psocDownload(int ctrlType, U32 ctrlId, const std::string &path, const U8 *image, U32 size,
                     const TZ_CTRL_INFO &info, bool ctrlInvalid);

    ImageHandler imgHandler;
};
