#pragma once
// "/cx get bios|firmware|fwbackup|nvdata|mpb|flash file=<name>" on IT and IR
// controllers: one flash image of the controller copied into a file.
#include <vector>

#include "ArList.h"
#include "MWCliRootCp.h"

class ReplaceFile;

class ITGetImageCp : public MWCliRootCp {
public:
    ITGetImageCp() = default;
    static ITGetImageCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    // The image of `imageType` read in two requests and written to `out`.
    int UploadImages(CpController *cpController, int imageType, ReplaceFile &out);
    // The two requests (length, then data); a failure is reported through `cp`
    // and its status returned.
    static int uploadImage(MWCliRootCp &cp, int ctrlType, U32 ctrlId, U8 imageType, std::vector<U8> &image);
};
