#include "ITGetImageCp.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "UserFile.h"

namespace {

struct ImageKind {
    U16 token;
    int type;
    const char *done;
};
const ImageKind kKinds[] = {
    {TOKEN_BIOS, 2, "Upload BIOS Success "},
    {TOKEN_FIRMWARE, 0, "Upload firmware Success"},
    {TOKEN_FWBACKUP, 5, "Upload firmware Back Up Success"},
    {TOKEN_NVDATA, 3, "Upload NVDATA Success"},
    {TOKEN_MPB, 6, "Upload MPB Success"},
    {TOKEN_FLASH, 10, "Upload Flash Success"},
};

} // namespace

ITGetImageCp *ITGetImageCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITGetImageCp() : nullptr;
}

ArrayList<unsigned short> *ITGetImageCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_GET_IMAGE);
    return list;
}

int ITGetImageCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ITGetImageCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd || !cmd->getAttributeList())
        return handleOuput(-1, "Un-supported Command");
    KeyValueAdapter kv(*cmd->getAttributeList());
    const std::string name = kv.count(TOKEN_FILEPATH) > 0 ? kv.get(TOKEN_FILEPATH, 0)->getValue() : "";
    // The file is replaced only by a whole image; a link at the name is refused.
    ReplaceFile out;
    if (!out.open(name)) {
        const std::string text = "Unable to create temporary file '" + name + "'";
        std::fprintf(stderr, "%s\n", text.c_str());
        // The program ends here; its answer still says why.
        handleOuput(-1, text);
        endProgram(1);
    }
    for (const ImageKind &k : kKinds) {
        if (kv.count(k.token) == 0)
            continue;
        const int st = UploadImages(cpController, k.type, out);
        if (st != 0) {
            out.discard();
            return st;
        }
        if (!out.commit())
            return handleOuput(-1, "Failed to write the image file.");
        DEBUG_LOG(3, "Exiting ITGetImageCp::process retCode=0");
        return handleOuput(0, k.done);
    }
    out.discard();
    return 0;
}

int ITGetImageCp::uploadImage(MWCliRootCp &cp, int ctrlType, U32 ctrlId, U8 imageType, std::vector<U8> &image) {
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_UPLOAD_CTRL_FLASH_IMAGES;
    req.ctrlId = ctrlId;
    req.cmdParam_1b[0] = imageType;
    if (ITUtils::sendRequest(ctrlType, req) != 0)
        return cp.handleOuput(-1, "Failed to Get the Length of Image.\n");
    const U32 length = req.dataSize;
    try {
        // Never a null buffer: with one the library answers a length query.
        image.assign(length ? length : 1, 0);
    } catch (const std::bad_alloc &) {
        return cp.handleOuput(-1, "Failed to Allocate memory.\n");
    }
    req.pData = image.data();
    req.dataSize = length;
    const U32 st = ITUtils::sendRequest(ctrlType, req);
    image.resize(length);
    DEBUG_LOG(4, "ITGetImageCp::uploadImage - type=%d length=%u status=0x%x", imageType, length, st);
    if (st != 0) {
        cp.handleOuput(-1, "Failed to upload the image \n");
        return static_cast<int>(st);
    }
    return 0;
}

int ITGetImageCp::UploadImages(CpController *cpController, int imageType, ReplaceFile &out) {
    int ctrlType = 0;
    U32 ctrlId = 0;
    ITUtils::ctrlOf(cpController, ctrlType, ctrlId);
    std::vector<U8> image;
    const int st = uploadImage(*this, ctrlType, ctrlId, static_cast<U8>(imageType), image);
    if (st != 0)
        return st;
    if (!out.write(image.data(), image.size()))
        return handleOuput(-1, "Failed to write the image file.");
    return 0;
}
