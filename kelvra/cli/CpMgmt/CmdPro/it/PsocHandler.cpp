#include "PsocHandler.h"

#include <cstring>
#include <memory>
#include <new>

#include "ByteReader.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvSeams.h"
#include "ZvLibCmd.h"
#include "psoc/cybtldr_api.h"
#include "psoc/cybtldr_api2.h"
#include "psoc/cybtldr_command.h"
#include "psoc/cybtldr_parse.h"

namespace {

using kelvra::util::ByteReader;

struct CYBTLDR_IMAGES {
    const char *Image;
    U32 ImageSize;
    U32 SiliconId;
    U32 SiliconRev;
    CyBtldr_ChecksumType ChksumType;
};

enum : U32 { PSOC_RESERVE = 0, PSOC_RELEASE = 1, PSOC_READ = 2, PSOC_WRITE = 3 };

// Flash header fields (offsets from the image start).
const size_t HDR_DATA_SIZE = 8, HDR_START_ADDRESS = 12, HDR_NAME = 16, HDR_NEXT_IMAGE = 124;
// Extended image header: its size (header included) and the next one's offset.
const size_t EXT_HDR_SIZE = 64, EXT_IMAGE_SIZE = 8, EXT_NEXT_IMAGE = 12;
const int START_ATTEMPTS = 10;

U32 psocCtrlId = 0;
CYBTLDR_IMAGES fwImages[2];
// Kept for the process: the host holds on to it after a one-image run.
CyBtldr_CommunicationsData comm = {psocReserve, psocRelease, psocRead, psocWrite, 128};

int psocRequest(U32 operation, unsigned char *data, int count, const char *name) {
    ParvelItDp *dp = ParvelItDp::getInstance(15);
    if (!dp)
        return -1;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_PSOC_OPERATION;
    req.ctrlId = psocCtrlId;
    req.reserved1 = operation;
    if (data) {
        req.dataSize = count > 0 ? static_cast<U32>(count) : 0;
        req.pData = data;
    }
    ParvelItDpParams params(&req);
    DEBUG_LOG(3, "%s: sending PSoC operation %u for ctrlId 0x%x", name, operation, psocCtrlId);
    const U32 status = dp->processLibCommand(params.getLibCmdParam());
    DEBUG_LOG(3, "%s: retVal 0x%x", name, status);
    return static_cast<int>(status);
}

// An image of `size` bytes at `offset`, both inside the whole image.
bool slice(const ByteReader &image, size_t offset, size_t size, CYBTLDR_IMAGES &out) {
    if (!image.has(offset, size))
        return false;
    out.Image = reinterpret_cast<const char *>(image.data() + offset);
    out.ImageSize = static_cast<U32>(size);
    return true;
}

// The application image after the extended header at `offset`, and the next header's offset.
bool extImage(const ByteReader &image, size_t offset, CYBTLDR_IMAGES &out, size_t &next) {
    if (!image.has(offset, EXT_HDR_SIZE))
        return false;
    const U32 size = image.le32(offset + EXT_IMAGE_SIZE);
    next = image.le32(offset + EXT_NEXT_IMAGE);
    return size >= EXT_HDR_SIZE && slice(image, offset + EXT_HDR_SIZE, size - EXT_HDR_SIZE, out);
}

// Cuts the application images out of the image: their count, 0 when an
// offset or size lies outside the image, -1 for a header of another name.
int cutImages(const ByteReader &image, unsigned int &maxTransfer) {
    const std::string name = image.has(HDR_NAME, 4) ? image.text(HDR_NAME, 4) : std::string();
    if (name == "PSOC") {
        maxTransfer = 32;
        const U32 size = image.le32(HDR_DATA_SIZE), start = image.le32(HDR_START_ADDRESS);
        return slice(image, start, size, fwImages[0]) ? 1 : 0;
    }
    if (name == "PBLP") {
        maxTransfer = 128;
        if (!image.has(HDR_NEXT_IMAGE, 4))
            return 0;
        size_t next = 0, after = 0;
        if (!extImage(image, image.le32(HDR_NEXT_IMAGE), fwImages[0], next) ||
            !extImage(image, next, fwImages[1], after))
            return 0;
        return 2;
    }
    return -1;
}

void CyBtldr_UpdateCallback(unsigned char appId, unsigned char arrayId, unsigned int rowNum) {
    DEBUG_LOG(3, "CyBtldr: appId = %x, arrayId = %x, rowNum = %x\n", appId, arrayId, rowNum);
}

int CyBtldr_ProcessImage(unsigned char appId, const char *Image, unsigned int ImageSize, unsigned char *buffer) {
    char *line = reinterpret_cast<char *>(buffer);
    uint8_t chksumType = CRC_CHECKSUM;
    DEBUG_LOG(3, "PSOCHandler::CyBtldr_ProcessImage - chksumtype:%d appId:%d ImageSize:%ld", chksumType, appId,
              static_cast<long>(ImageSize));
    CyBtldr_OpenDataFile(Image, ImageSize);
    uint32_t lineLen = 0, siliconId = 0;
    uint8_t siliconRev = 0;
    int err = CyBtldr_ReadLine(&lineLen, line);
    if (err == BTLDR_OK)
        err = CyBtldr_ParseHeader(lineLen, line, &siliconId, &siliconRev, &chksumType);
    if (err == BTLDR_OK) {
        fwImages[appId].Image = Image;
        fwImages[appId].ImageSize = ImageSize;
        fwImages[appId].SiliconId = siliconId;
        fwImages[appId].SiliconRev = siliconRev;
        fwImages[appId].ChksumType = static_cast<CyBtldr_ChecksumType>(chksumType);
    }
    CyBtldr_CloseDataFile();
    return err;
}

bool CyBtldr_ProgramImage(unsigned char appId, unsigned char *buffer) {
    char *line = reinterpret_cast<char *>(buffer);
    for (;;) {
        uint32_t lineLen = 0;
        int err = CyBtldr_ReadLine(&lineLen, line);
        if (err == BTLDR_ERR_EOF)
            return true;
        if (err == BTLDR_OK)
            err = ProcessDataRow_v0(PROGRAM, appId, lineLen, line, CyBtldr_UpdateCallback);
        if (err != BTLDR_OK) {
            DEBUG_LOG(3, "PSOCHandler::CyBtldr_ProgramImage - program operation: failed with error %x\n", err);
            return false;
        }
    }
}

// Opens application image `appId` and passes its header line.
void openImage(unsigned char appId, unsigned char *buffer) {
    CyBtldr_OpenDataFile(fwImages[appId].Image, fwImages[appId].ImageSize);
    uint32_t lineLen = 0;
    CyBtldr_ReadLine(&lineLen, reinterpret_cast<char *>(buffer));
}

int startBootloader() {
    uint32_t blVer = 0;
    int err = BTLDR_OK;
    for (int attempt = 1; attempt <= START_ATTEMPTS; ++attempt) {
        err = CyBtldr_StartBootloadOperation(&comm, fwImages[0].SiliconId,
                                             static_cast<uint8_t>(fwImages[0].SiliconRev & 0xFF), &blVer, nullptr);
        if (err == BTLDR_OK) {
            DEBUG_LOG(3, "PSOCProgramming: bootloader started after %d retries, version 0x%06x", attempt - 1, blVer);
            return BTLDR_OK;
        }
        psocRelease();
        if (attempt < START_ATTEMPTS)
            kelvra::seams::sleepMs(1000);
    }
    DEBUG_LOG(3, "PSOCProgramming: start bootloader operation: failed with error 0x%08x\n", err);
    return err;
}

int programOneImage(unsigned char *buffer) {
    openImage(0, buffer);
    const bool programmed = CyBtldr_ProgramImage(0, buffer);
    CyBtldr_CloseDataFile();
    const int released = psocRelease();
    if (released != 0 || !programmed) {
        DEBUG_LOG(3, "PSOCProgramming: psocReleaseChannel: failed with retVal 0x%08x or programmedDevice=0x%08x",
                  released, programmed ? 1 : 0);
        return -1;
    }
    return 0;
}

int programTwoImages(unsigned char *buffer) {
    bool tried = false, programmed = false;
    unsigned char programmedId = 0;
    for (unsigned char appId = 0; appId < 2 && !tried; ++appId) {
        openImage(appId, buffer);
        uint8_t isValid = 0, isActive = 0;
        const int err = CyBtldr_GetApplicationStatus(appId, &isValid, &isActive);
        if (err != BTLDR_OK) {
            DEBUG_LOG(3, "PSOCProgramming: get app status for appId %d: failed with error 0x%08x", appId, err);
            CyBtldr_CloseDataFile();
            CyBtldr_EndBootloadOperation(); // leave the bootloader and free the channel
            return -1;
        }
        if (!isActive) {
            tried = true;
            programmedId = appId;
            programmed = CyBtldr_ProgramImage(appId, buffer);
        }
        CyBtldr_CloseDataFile();
    }
    if (programmed) {
        const int err = CyBtldr_SetApplicationStatus(programmedId);
        if (err != BTLDR_OK) {
            DEBUG_LOG(3, "PSOCProgramming: CyBtldr_SetApplicationStatus failed with error 0x%08x", err);
            programmed = false;
        }
    }
    if (programmed) {
        const int err = CyBtldr_VerifyApplication();
        if (err != BTLDR_OK) {
            DEBUG_LOG(3, "PSOCProgramming:CyBtldr_VerifyApplication failed with error 0x%08x", err);
            programmed = false;
            CyBtldr_SetApplicationStatus(programmedId == 0 ? 1 : 0);
        }
    }
    const int end = CyBtldr_EndBootloadOperation();
    if (end != BTLDR_OK)
        DEBUG_LOG(3, "PSOCProgramming: CyBtldr_EndBootloadOperation failed with error 0x%08x", end);
    return programmed ? 0 : -1;
}

} // namespace

int psocReserve() { return psocRequest(PSOC_RESERVE, nullptr, 0, "psocReserve"); }

int psocRelease() { return psocRequest(PSOC_RELEASE, nullptr, 0, "psocRelease"); }

int psocRead(unsigned char *PtrData, int ByteCount) {
    if (!PtrData || ByteCount <= 0)
        return -1;
    return psocRequest(PSOC_READ, PtrData, ByteCount, "psocRead");
}

int psocWrite(unsigned char *PtrData, int ByteCount) {
    if (!PtrData || ByteCount <= 0)
        return -1;
    return psocRequest(PSOC_WRITE, PtrData, ByteCount, "psocWrite");
}

int PSOCProgramming(unsigned int ctrlId, unsigned char *psocImage, unsigned long long imageSize) {
    psocCtrlId = ctrlId;
    comm.MaxTransferSize = 128;
    if (!psocImage) {
        DEBUG_LOG(3, "PSOCProgramming:PSOC Image is NULL");
        return -1;
    }
    const ByteReader image(psocImage, static_cast<size_t>(imageSize));
    const int count = cutImages(image, comm.MaxTransferSize);
    if (count < 0) {
        DEBUG_LOG(3, "PSOCProgramming: error in image file");
        return -1;
    }
    if (count == 0) {
        DEBUG_LOG(3, "PSOCProgramming: image offsets lie outside the image");
        return -1;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[BTLDR_LINE_MAX]());
    if (!buffer) {
        DEBUG_LOG(3, "PSOCProgramming: Memory alloc failed");
        return -1;
    }
    int err = CyBtldr_ProcessImage(0, fwImages[0].Image, fwImages[0].ImageSize, buffer.get());
    if (count == 2) {
        const int err1 = CyBtldr_ProcessImage(1, fwImages[1].Image, fwImages[1].ImageSize, buffer.get());
        if (err == BTLDR_OK)
            err = err1;
        if (err == BTLDR_OK &&
            (fwImages[0].SiliconId != fwImages[1].SiliconId || fwImages[0].SiliconRev != fwImages[1].SiliconRev ||
             fwImages[0].ChksumType != fwImages[1].ChksumType)) {
            DEBUG_LOG(3, "PSOCProgramming: failed with app mismatch");
            err = BTLDR_ERR_DEVICE;
        }
    }
    if (err != BTLDR_OK) {
        DEBUG_LOG(3, "PSOCProgramming: error in PSoC image file");
        return -1;
    }
    CyBtldr_SetCheckSumType(fwImages[0].ChksumType);
    if (startBootloader() != BTLDR_OK)
        return -1;
    return count == 1 ? programOneImage(buffer.get()) : programTwoImages(buffer.get());
}
