#include "DrEnFwCp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CmdDcmd.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "ExtEnclList.h"
#include "FailedReads.h"
#include "KlvSeams.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "RaidManager.h"
#include "System.h"
#include "TzDcmd.h"
#include "UserFile.h"
#include "DataProvider.h"
#include "TolvStatus.h"
#include "ReadObjects.h"

namespace {

const U32 kPrepare = 0x01130200, kProgress = 0x01130300, kEnable = 0x01130100, kCtrlInfo = 0x01010000;
const int kWrongState = 0x32, kUnsupportedHw = 0x3D;
// WRITE BUFFER offsets and lengths have 24 bits.
const uint64_t kMaxImage = 0xFFFFFF;

void put24(U8 *p, U32 v) {
    p[0] = static_cast<U8>(v >> 16);
    p[1] = static_cast<U8>(v >> 8);
    p[2] = static_cast<U8>(v);
}

void writeBufferCdb(U8 *cdb, U8 mode, U8 bufferId, U32 offset, U32 length) {
    std::memset(cdb, 0, 16);
    cdb[0] = 0x3B;
    cdb[1] = mode;
    cdb[2] = bufferId;
    put24(cdb + 3, offset);
    put24(cdb + 6, length);
}

// DOWNLOAD MICROCODE in ATA PASS-THROUGH(12): the block count in COUNT and
// LBA low (bits 15:8), the block offset in LBA mid and LBA high.
void ataMicrocodeCdb(U8 *cdb, U8 features, U16 blocks, U16 blockOffset) {
    std::memset(cdb, 0, 16);
    cdb[0] = 0xA1;
    cdb[1] = 0x0A;
    cdb[2] = 0x06;
    cdb[3] = features;
    cdb[4] = static_cast<U8>(blocks);
    cdb[5] = static_cast<U8>(blocks >> 8);
    cdb[6] = static_cast<U8>(blockOffset);
    cdb[7] = static_cast<U8>(blockOffset >> 8);
    cdb[8] = 0xA0;
    cdb[9] = 0x92;
}

bool bit(const TZ_CTRL_INFO &info, unsigned b) { return (info.adapterOperations6 >> b) & 1; }

} // namespace

DrvOrEncFWDwnldCp::~DrvOrEncFWDwnldCp() { delete[] pdDwdStatusInfo; }

void DrvOrEncFWDwnldCp::fail(const std::string &name, const std::string &text, int status) {
    failedReads().refuse();
    status_ = 255;
    row(name, text, status);
}

bool DrvOrEncFWDwnldCp::addressable(const std::string &name, U16 devId) {
    // Frames carry the low byte of the id: another device would get the image.
    if (devId <= 255)
        return true;
    fail(name, "Device ID above 255 cannot be addressed.", -1);
    return false;
}

void DrvOrEncFWDwnldCp::row(const std::string &name, const std::string &text, int status) {
    buildDrvCmdStatus(name.c_str(), text.c_str(), status);
}

int DrvOrEncFWDwnldCp::getFileLength(const std::string &fileName, int *fLength) {
    // A regular file only; longer images cannot be addressed by the download
    // commands.
    InputFile f;
    if (!f.open(fileName, kMaxImage, true))
        return f.refusal() == FileRefusal::TooLarge ? -2 : -1;
    *fLength = static_cast<int>(f.size());
    return 0;
}

int DrvOrEncFWDwnldCp::getDwldSizeCnt(const std::string &fileName, int *fLength, int *count, unsigned char mode,
                                      bool isForceActivate) {
    int st = getFileLength(fileName, fLength);
    if (st != 0)
        return st;
    if (mode == 7) {
        *count = static_cast<int>((static_cast<U64>(*fLength) + chunkSize - 1) / chunkSize);
        if (isForceActivate)
            ++*count;
    } else {
        *count = 1;
    }
    return 0;
}

int DrvOrEncFWDwnldCp::sendCmd(unsigned int cmd, unsigned char *dataBuffer, CpController *ctrl, DCMD_MBOX mbox) {
    U32 len = zfi::dcmdDataLength(cmd, 0);
    return cmddcmd::send(ctrl->getController(), cmd, mbox, dataBuffer, len == zfi::DCMD_LENGTH_UNLISTED ? 0 : len);
}

int DrvOrEncFWDwnldCp::preparePDFwDownload(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                                           unsigned char mode, bool isForceActivate, std::string &errMsg) {
    TZ_PD_FW_DOWNLOAD_PARAMS params;
    int length = 0, count = 0;
    int got = getDwldSizeCnt(fwFileName, &length, &count, mode, isForceActivate);
    if (got != 0) {
        errMsg = got == -2 ? "Image file is larger than 16 MiB." : "File open failed.";
        return -1;
    }
    if (length == 0) {
        errMsg = "Empty File provided.";
        return -1;
    }
    if (mode == 5)
        length = (length + 511) / 512 * 512;
    int st = kWrongState;
    for (int attempt = 0; attempt < 11; ++attempt) {
        std::memset(&params, 0, sizeof params);
        params.cdbCount = static_cast<U8>(count);
        params.imageSize = static_cast<U32>(length);
        if (!ZfiDataProvider::getInstance(255))
            return -1;
        DCMD_MBOX m = zfi::mboxS0(devId);
        st = cmddcmd::send(ctrl->getController(), kPrepare, m, &params, sizeof params, sizeof params);
        DEBUG_LOG(4, "DrvOrEncFWDwnldCp::preparePDFwDownload - status=0x%X", st);
        switch (st) {
        case 0:
            return 0;
        case kWrongState:
            errMsg = "A MicroCode Update is already in progress. Retrying...";
            kelvra::seams::sleepMs(30000);
            continue;
        case 0x40:
            errMsg = "Only one Drive can be updated within an array at once";
            return st;
        case kUnsupportedHw:
            errMsg = "Unsupported Hardware";
            return st;
        case 0x20:
            errMsg = "Firmware can't allocate sufficient memory";
            return st;
        case 0x0C:
            errMsg = "Invalid device ID";
            return st;
        case 0x01:
            errMsg = "Firmware doesn't support microcode update to multiple drives";
            return st;
        case 0x03:
            errMsg = "One or more input Parameters is invalid";
            return st;
        default:
            errMsg = "Prepare for download failed";
            return -1;
        }
    }
    errMsg = "MicroCode Update failed due to another microcode update in progress. Try again later";
    return st;
}

int DrvOrEncFWDwnldCp::isAdpFwReadyForDw(CpController *ctrl) {
    const int id = MWCliRootCp::getctrlId();
    if (!ZfiDataProvider::getInstance(255)) {
        PRINT_MESSAGE(MSGID_CP_ZFI_ZFIFAIL, id);
        return -1;
    }
    std::vector<U8> info(sizeof(TZ_CTRL_INFO));
    int st = cmddcmd::send(ctrl->getController(), kCtrlInfo, zfi::mbox(), info.data(), info.size());
    if (st != 0)
        PRINT_MESSAGE(MSGID_CP_COMMON_OPERATION_FAIL, id, "Get Controller Info command failed");
    return st;
}

int DrvOrEncFWDwnldCp::sendEnableOfflineCmd(CpController *ctrl, bool enbl) {
    return cmddcmd::send(ctrl->getController(), kEnable, zfi::mboxB0(enbl ? 1 : 0), nullptr, 0);
}

int DrvOrEncFWDwnldCp::IssueSCSIPassthroughCmd(CpController *ctrl, unsigned short targetId, unsigned char gdpDir,
                                               unsigned char cdbLen, unsigned char *cdb, unsigned int dataLen,
                                               unsigned char *dataBufferPtr, unsigned char *reqSenseBufferPtr,
                                               unsigned char reqSenseLen, std::string &errMsg) {
    if (!ZfiDataProvider::getInstance(255)) {
        errMsg = "Failed to get ZFI DataProvider Instance.";
        return -1;
    }
    if (cdbLen > 16)
        cdbLen = 16;
    DEBUG_LOG(3, "IssueSCSIPassthroughCmd cdb %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X datalength=%lX", cdb[0],
              cdb[1], cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9],
              static_cast<unsigned long>(dataLen));
    DcdbZfiDpParams req(ZFI_CMD_OP_PD_SCSI, targetId, 0, cdbLen, cdb, dataLen, dataBufferPtr, gdpDir, reqSenseLen,
                        reqSenseBufferPtr, 0, 0);
    return ctrl->getController()->execute(&req);
}

int DrvOrEncFWDwnldCp::chunkedDownload(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                                       bool sata, U8 wbMode, std::string &errMsg, bool &readFailed,
                                       const char *openFailText) {
    readFailed = false;
    int length = 0;
    if (getFileLength(fwFileName, &length) != 0 || length == 0) {
        errMsg = "File open failed.";
        readFailed = true;
        return -1;
    }
    InputFile f;
    std::FILE *in = f.open(fwFileName, kMaxImage, true) ? f.stream() : nullptr;
    if (!in) {
        // Mode E names the failure in its row; the others print it.
        if (openFailText)
            errMsg = openFailText;
        else
            PRINT_MESSAGE(MSGID_CP_FILEOPEN_FAIL, fwFileName.c_str());
        readFailed = true;
        return -1;
    }
    // The ATA command counts whole blocks, at most 16 bits of them per chunk.
    if (sata && (chunkSize % 512 != 0 || chunkSize / 512 > 0xFFFF)) {
        errMsg = "Chunksize is not supported for this Mode.";
        readFailed = true;
        return -1;
    }
    std::vector<U8> buffer(chunkSize);
    U8 sense[32];
    const U32 size = static_cast<U32>(length);
    // The first chunk is clamped to a short image, and every chunk must be
    // read in full: a file that shrank is not sent zero-padded.
    for (U32 offset = 0; offset < size;) {
        U32 want = size - offset < chunkSize ? size - offset : chunkSize;
        std::fill(buffer.begin(), buffer.end(), 0);
        size_t got = std::fread(buffer.data(), 1, want, in);
        if (got != want) {
            errMsg = "File read failed.";
            readFailed = true;
            return -1;
        }
        U8 cdb[16];
        U8 cdbLen = 10;
        U32 xfer = want;
        if (sata) {
            // Whole blocks; the last one is padded with zeros.
            const U32 blocks = (want + 511) / 512;
            xfer = blocks * 512;
            ataMicrocodeCdb(cdb, 0x03, static_cast<U16>(blocks), static_cast<U16>(offset / 512));
            cdbLen = 12;
        } else {
            writeBufferCdb(cdb, wbMode, _bufferID, offset, want);
        }
        std::memset(sense, 0, sizeof sense);
        int st = IssueSCSIPassthroughCmd(ctrl, devId, 1, cdbLen, cdb, xfer, buffer.data(), sense, sizeof sense, errMsg);
        if (st != 0)
            return st;
        offset += want;
    }
    return 0;
}

int DrvOrEncFWDwnldCp::activateDeferred(CpController *ctrl, unsigned short devId) {
    U8 cdb[16], sense[32] = {};
    writeBufferCdb(cdb, 0x0F, _bufferID, 0, 0);
    std::string ignored;
    return IssueSCSIPassthroughCmd(ctrl, devId, 1, 10, cdb, 0, nullptr, sense, sizeof sense, ignored);
}

int DrvOrEncFWDwnldCp::Mode7PdFwdownLoad(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                                         unsigned char phyDrvTyp, bool BehindInterposer, bool isForceActivate,
                                         std::string &errMsg) {
    const bool sata = phyDrvTyp == 3 && !BehindInterposer;
    bool readFailed = false;
    int st = chunkedDownload(ctrl, devId, fwFileName, sata, isForceActivate ? 0x0E : 0x07, errMsg, readFailed);
    if (st == 0 && isForceActivate && phyDrvTyp != 3)
        st = activateDeferred(ctrl, devId);
    if (st != 0 && !readFailed)
        errMsg = getfwerrordescription(st);
    return st;
}

int DrvOrEncFWDwnldCp::Mode5PdFwdownLoad(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                                         unsigned char phyDrvTyp, std::string &errMsg) {
    int length = 0;
    if (getFileLength(fwFileName, &length) != 0) {
        errMsg = "File open failed.";
        return -1;
    }
    InputFile f;
    std::FILE *in = f.open(fwFileName, kMaxImage, true) ? f.stream() : nullptr;
    if (!in) {
        PRINT_MESSAGE(MSGID_CP_FILEOPEN_FAIL, fwFileName.c_str());
        return -1;
    }
    const U32 aligned = (static_cast<U32>(length) + 511) / 512 * 512;
    std::vector<U8> buffer(aligned, 0);
    if (length == 0 || std::fread(buffer.data(), 1, static_cast<size_t>(length), in) != static_cast<size_t>(length)) {
        errMsg = "File read failed.";
        return -1;
    }
    U8 cdb[16], sense[32] = {};
    U8 cdbLen = 16;
    if (phyDrvTyp == 3) {
        ataMicrocodeCdb(cdb, 0x07, static_cast<U16>(aligned / 512), 0);
        cdbLen = 12;
    } else {
        writeBufferCdb(cdb, 0x05, _bufferID, 0, static_cast<U32>(length));
    }
    int st = IssueSCSIPassthroughCmd(ctrl, devId, 1, cdbLen, cdb, aligned, buffer.data(), sense, sizeof sense, errMsg);
    errMsg = getfwerrordescription(st);
    return st;
}

int DrvOrEncFWDwnldCp::ModeEPdFwDownload(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                                         unsigned char phyDrvTyp, std::string &errMsg) {
    DEBUG_LOG(3, "Entering DrvOrEncFWDwnldCp::ModeEPdFwDownload");
    if (phyDrvTyp == 3) {
        errMsg = "ModeE PD FW Flash is not supported on SATA Drives.";
        return -1;
    }
    bool readFailed = false;
    int st = chunkedDownload(ctrl, devId, fwFileName, false, 0x0E, errMsg, readFailed, "Failed to open file.");
    if (st != 0 && !readFailed)
        errMsg = "ModeE PD FW Download failed.";
    DEBUG_LOG(3, "Exiting DrvOrEncFWDwnldCp::ModeEPdFwDownload - retCode:%d", st);
    return st;
}

int DrvOrEncFWDwnldCp::ModeFPdFwdownLoad(CpController *ctrl, unsigned short devId, unsigned char, std::string &errMsg) {
    DEBUG_LOG(3, "Entering DrvOrEncFWDwnldCp::ModeFPdFwdownLoad");
    int st = activateDeferred(ctrl, devId);
    if (st != 0)
        errMsg = "ModeF PD FW Download failed.";
    DEBUG_LOG(3, "Exiting DrvOrEncFWDwnldCp::ModeFPdFwdownLoad");
    return st;
}

void DrvOrEncFWDwnldCp::activationWait(int delayInSec) { kelvra::seams::sleepMs(1000LL * delayInSec); }

int DrvOrEncFWDwnldCp::standardInquiry(CpController *ctrl, unsigned short devId) {
    U8 cdb[16] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    std::vector<U8> data(256, 0);
    std::string ignored;
    return IssueSCSIPassthroughCmd(ctrl, devId, 2, 6, cdb, 256, data.data(), nullptr, 0, ignored);
}

int DrvOrEncFWDwnldCp::sendInquiryCommand(CpController *ctrl, unsigned short devId, int delayInSec) {
    activationWait(delayInSec);
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::sendInquiryCommand - Issuing SCSI Passthru - devID:%d", devId);
    int st = standardInquiry(ctrl, devId);
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::sendInquiryCommand - Issuing SCSI Passthru - retCode:%d", st);
    return st;
}

int DrvOrEncFWDwnldCp::enclosureForm(CpController *ctrl, KeyValueAdapter &kv) {
    Controller *c = ctrl->getController();
    ExtEnclList *list = ExtEnclList::getInstance(c);
    int count = 0;
    int read = -1;
    if (list) {
        read = list->EnclosureCompleteList(c);
        count = list->getAllEnclosureCount();
    }
    if (kv.count(TOKEN_BUFFERID) > 0)
        _bufferID = static_cast<U8>(*kv.get(TOKEN_BUFFERID, 0));
    const bool force = kv.count(TOKEN_FORCEACTIVATE) > 0;
    for (U32 k = 0; k < kv.count(TOKEN_OBJ_ENCLOSURE); ++k) {
        const U16 enclId = static_cast<U16>(*kv.get(TOKEN_OBJ_ENCLOSURE, k));
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - EnclId:%d", enclId);
        std::string err;
        char name[32];
        std::snprintf(name, sizeof name, "/c%d/e%d", MWCliRootCp::getctrlId(), enclId);
        CLI_ENCL_INFO *found = nullptr;
        for (int i = 0; i < count && i < 256; ++i) {
            U16 id = 0;
            list->getCompEnclDeviceId(static_cast<U8>(i), &id);
            if (id == enclId)
                list->getCompEnclExtInfo(static_cast<U8>(i), &found);
        }
        if (!found) {
            // An enclosure list that was not read says nothing of the enclosure.
            if (read != 0)
                fail(name, "Failed to get Enclosure Information", read);
            else
                fail(name, "Enclosure Device not present.", -1);
            continue;
        }
        if (!addressable(name, enclId))
            continue;
        int st = 0;
        if (mode_ == 5 || mode_ == 7) {
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing prepare on the drive");
            st = preparePDFwDownload(ctrl, enclId, path_, mode_, force, err);
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Prepare on the drive retCode:%d", st);
            if (st != 0) {
                fail(name, err.empty() ? "Prepare for download failed." : err, st);
                continue;
            }
            if (mode_ == 7) {
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode 7 enclosure firwmare download");
                st = Mode7PdFwdownLoad(ctrl, enclId, path_, 0, false, force, err);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Mode 7 enclosure firwmare download - retCode:%d", st);
            } else {
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode 5 enclosure firwmare download");
                st = Mode5PdFwdownLoad(ctrl, enclId, path_, 0, err);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Mode 5 enclosure firwmare download - retCode:%d", st);
            }
        } else {
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode E/F enclosure firwmare download");
            st = sendEnableOfflineCmd(ctrl, true);
            if (st != 0) {
                fail(name, getfwerrordescription(st), st);
                continue;
            }
            if (modeE_) {
                st = ModeEPdFwDownload(ctrl, enclId, path_, 0, err);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Mode E enclosure firwmare download - retCode:%d", st);
            }
            if (st == 0 && (modeF_ || (modeE_ && force))) {
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode F enclosure firwmare download");
                st = ModeFPdFwdownLoad(ctrl, enclId, 0, err);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Mode F enclosure firwmare download - retCode:%d", st);
                if (st == 0) {
                    int iq = sendInquiryCommand(ctrl, enclId, delay_);
                    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - inquiry command after firwmare download - retCode:%d",
                              iq);
                }
            }
            if (st != 0) {
                fail(name, getfwerrordescription(st), st);
                sendEnableOfflineCmd(ctrl, false);
                continue;
            }
            st = sendEnableOfflineCmd(ctrl, false);
        }
        if (st == 0) {
            row(name, "Expander FW update is in progress. It takes several minutes to complete", 0);
        } else {
            fail(name, getfwerrordescription(st), st);
        }
    }
    if (status_ == 0)
        return handleOuput(0, "Expander FW update is in progress. It takes several minutes to complete");
    return 0;
}

bool DrvOrEncFWDwnldCp::downloadAllowed(PhysicalDevice *pd, const std::string &name, int refusal) {
    for (int check = 0; check < 10; ++check) {
        bool notAllowed = false;
        // The download rests on the query: one that cannot be read refuses
        // the drive with its status, and nothing is sent.
        const FailureMark query;
        const int q = pd->isPdFwDownloadNotAllowed(&notAllowed);
        if (q != 0) {
            query.answer();
            char text[256] = {};
            getFWErrorMsg(static_cast<unsigned>(q), text, sizeof text);
            fail(name, text, q);
            return false;
        }
        if (!notAllowed)
            return true;
        printOutsideAnswer("MicroCode Update Operation not allowed. Retrying...\n");
        System::getInstance()->sysSleep(30);
    }
    fail(name, "Operation not allowed.", refusal);
    return false;
}

int DrvOrEncFWDwnldCp::prepareParallelPDFwDownload(CpController *ctrl, TZ_PD_FW_DOWNLOAD_PARAMS *ptrpdFwDwParams,
                                                   bool isForce, std::string &errMsg) {
    DCMD_MBOX m = zfi::mbox();
    m.b[0] = 1;
    m.b[2] = 1;
    m.b[3] = isForce ? 1 : 0;
    int st = cmddcmd::send(ctrl->getController(), kPrepare, m, ptrpdFwDwParams, sizeof *ptrpdFwDwParams,
                           sizeof *ptrpdFwDwParams);
    char text[256] = {};
    getFWErrorMsg(static_cast<unsigned>(st), text, sizeof text);
    errMsg = text;
    return st;
}

int DrvOrEncFWDwnldCp::DisplayFWDwnloadStatus(CpController *ctrl, ArrayList<PhysicalDevice *> *drvListPtr) {
    DEBUG_LOG(3, "Entering DrvOrEncFWDwnldCp::DisplayFWDwnloadStatus");
    OprStr = "Firmware Download Status";
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return handleOuput(-1, "Failed to communicate with the controller.");
    if (!adp->isParallelPDFwUpdateSupported())
        return handleOuput(-1, "FW does not support Parallel Drive FW Update.");
    std::vector<U8> record(sizeof(TZ_PD_FW_DOWNLOAD_STATUS), 0);
    int st = sendCmd(kProgress, record.data(), ctrl, zfi::mboxS0(0));
    if (st != 0)
        return handleOuput(st, getfwerrordescription(st));
    TZ_PD_FW_DOWNLOAD_STATUS progress;
    std::memcpy(&progress, record.data(), sizeof progress);
    std::vector<DeviceStatusInfo> inProgress;
    for (U16 id = 0; id < 256; ++id)
        if ((progress.pdFwDownloadMap[id / 8] >> (id % 8)) & 1)
            inProgress.push_back({id, progress.pdFwDownloadStatus[id], 0});
    if (inProgress.empty())
        return handleOuput(-1, statusGiven ? "Parallel Drive FW Update is not in progress" : "");
    delete[] pdDwdStatusInfo;
    pdDwdStatusInfo = new DeviceStatusInfo[inProgress.size()];
    std::copy(inProgress.begin(), inProgress.end(), pdDwdStatusInfo);
    json::Array table;
    for (U16 i = 0; i < drvListPtr->getCount(); ++i) {
        PhysicalDevice *pd = drvListPtr->get(i);
        U16 devId = 0xFFFF;
        if (pd->getDeviceId(&devId) != 0)
            devId = 0xFFFF;
        json::Object info;
        pd->PdInfo(info);
        json::Object line;
        line["EID:Slot"] = json::String(drvcmd::memberText(info, "EID:Slt"));
        line["DeviceID"] = json::Number(devId);
        const DeviceStatusInfo *found = nullptr;
        for (size_t k = 0; k < inProgress.size(); ++k)
            if (pdDwdStatusInfo[k].deviceID == devId)
                found = &pdDwdStatusInfo[k];
        if (!found) {
            line["RetCode"] = json::Number(-1);
            line["Description"] = json::String("Firmware update not in progress");
        } else {
            line["RetCode"] = json::Number(found->dwdStatus);
            line["Description"] =
                json::String(found->dwdStatus == 0 ? std::string("Success") : getfwerrordescription(found->dwdStatus));
        }
        table.Insert(line);
        if (statusGiven)
            row(drvcmd::driveName(pd), "-", 0);
    }
    if (!table.Empty()) {
        objObj["Drive Firmware Download status"] = table;
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    }
    DEBUG_LOG(3, "Exiting DrvOrEncFWDwnldCp::DisplayFWDwnloadStatus - retCode:%d", 0);
    return 0;
}

int DrvOrEncFWDwnldCp::parallelForm(CpController *ctrl, KeyValueAdapter &kv, drvcmd::DriveList &drives) {
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Processing parallel firmware download");
    RaidManager *rm = rmPtr_;
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp || !adp->isParallelPDFwUpdateSupported())
        return handleOuput(-1, "FW does not support Parallel Drive FW Update.");
    TZ_PD_FW_DOWNLOAD_PARAMS params;
    std::memset(&params, 0, sizeof params);
    printOutsideAnswer("Starting microcode update .....please wait...\n");
    U8 runIface = 0;
    if (drives.getCount() > 0)
        drives.get(0)->getDeviceInterface(&runIface);
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Drive count:%d", drives.getCount());
    // Every drive is checked before anything is sent.
    for (U16 i = 0; i < drives.getCount(); ++i) {
        U8 iface = 0;
        drives.get(i)->getDeviceInterface(&iface);
        if (iface != runIface)
            return handleOuput(-1, "Mix of SAS and SATA drives in FW download is not allowed");
    }
    int target = -1;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        const std::string name = drvcmd::driveName(pd);
        if (!downloadAllowed(pd, name, 255))
            continue;
        U16 devId = 0;
        int st = pd->getDeviceId(&devId);
        if (st != 0) {
            fail(name, "Failed to get device ID.", st);
            continue;
        }
        if (!addressable(name, devId))
            continue;
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Drive devId:%d", devId);
        if (status_ != 0)
            row(name, "-", 0);
        params.pdFwDownloadMap[devId / 8] |= static_cast<U8>(1u << (devId % 8));
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - ptrpdFwDwParams->pdFwDownloadMap[%d]:%d", devId / 8,
                  params.pdFwDownloadMap[devId / 8]);
        target = devId;
    }
    if (target < 0)
        return handleOuput(status_ ? status_ : -1, "");
    int length = 0, count = 0;
    int sized = getDwldSizeCnt(path_, &length, &count, mode_, kv.count(TOKEN_FORCEACTIVATE) > 0);
    if (sized != 0)
        return handleOuput(-1, sized == -2 ? "Image file is larger than 16 MiB." : "File open failed.");
    if (length == 0)
        return handleOuput(-1, "Empty File provided.");
    if (mode_ == 5)
        length = (length + 511) / 512 * 512;
    params.cdbCount = static_cast<U8>(count);
    params.imageSize = static_cast<U32>(length);
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Preparing for parallel drive firmware download");
    std::string err;
    int st = prepareParallelPDFwDownload(ctrl, &params, kv.count(TOKEN_FORCE) > 0, err);
    if (st != 0) {
        status_ = 255;
        DisplayFWDwnloadStatus(ctrl, &drives);
        return handleOuput(st, err.empty() ? "Prepare for download failed." : err);
    }
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Checking whether adapter is ready for download");
    st = isAdpFwReadyForDw(ctrl);
    if (st != 0) {
        status_ = 255;
        handleOuput(st, "Controller not yet ready for download.");
        return st;
    }
    printOutsideAnswer("Flashing PD image .....please wait...\n");
    err.clear();
    if (mode_ == 7) {
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode 7 pd firmware download");
        st = Mode7PdFwdownLoad(ctrl, static_cast<U16>(target), path_, runIface, false, false, err);
    } else if (mode_ == 5) {
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode 5 pd firmware download");
        st = Mode5PdFwdownLoad(ctrl, static_cast<U16>(target), path_, runIface, err);
    } else {
        handleOuput(-1, "Invalid mode.");
        return -1;
    }
    if (st == 0)
        return handleOuput(status_, "Drive Firmware Download Initiated");
    DisplayFWDwnloadStatus(ctrl, &drives);
    status_ = statusByte(st);
    if (st == 61)
        return handleOuput(st, "Unsupported Hardware");
    if (!err.empty())
        return handleOuput(st, err);
    char text[256] = {};
    getFWErrorMsg(static_cast<unsigned>(st), text, sizeof text);
    return handleOuput(st, text);
}

void DrvOrEncFWDwnldCp::driveForm(CpController *ctrl, KeyValueAdapter &kv, drvcmd::DriveList &drives) {
    const bool force = kv.count(TOKEN_FORCEACTIVATE) > 0;
    const bool activateNow = kv.count(TOKEN_ACTIVATENOW) > 0;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        // The drive's download and row rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        const std::string name = drvcmd::driveName(pd);
        printOutsideAnswer("Starting microcode update .....please wait...\n");
        if (!downloadAllowed(pd, name, -1))
            continue;
        U16 devId = 0;
        U8 iface = 0;
        int st = pd->getDeviceId(&devId);
        if (st != 0) {
            fail(name, "Failed to get device ID.", st);
            continue;
        }
        st = pd->getDeviceInterface(&iface);
        if (st != 0) {
            fail(name, "Failed to get device type.", st);
            continue;
        }
        if (!addressable(name, devId))
            continue;
        std::string err;
        const bool offlineForm = modeE_ || modeF_;
        if (!offlineForm) {
            st = preparePDFwDownload(ctrl, devId, path_, mode_, force, err);
            if (st != 0) {
                fail(name, err.empty() ? "Prepare for download failed." : err, st);
                continue;
            }
            st = isAdpFwReadyForDw(ctrl);
            if (st != 0) {
                fail(name, "Adapter not yet ready for download.", st);
                continue;
            }
        } else {
            if (modeE_ && iface == 3) {
                fail(name, "ModeE PD FW Flash is not supported on SATA Drives.", -1);
                continue;
            }
            if (modeF_)
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Mode F requested");
            st = sendEnableOfflineCmd(ctrl, true);
            if (st != 0) {
                err = getfwerrordescription(st);
                fail(name, err.empty() ? "Enable Offline failed." : err, st);
                continue;
            }
            bool activate = modeF_;
            if (modeE_) {
                st = ModeEPdFwDownload(ctrl, devId, path_, iface, err);
                if (st != 0) {
                    fail(name, err.empty() ? "Mode E download failed." : err, st);
                    sendEnableOfflineCmd(ctrl, false);
                    continue;
                }
                activate = activateNow;
            }
            if (activate) {
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode F pd firmware download");
                st = ModeFPdFwdownLoad(ctrl, devId, iface, err);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing mode F pd firmware download - retCode:%d", st);
                if (st != 0) {
                    status_ = statusByte(st);
                    row(name, err.empty() ? "Mode F activate failed." : err, st);
                    sendEnableOfflineCmd(ctrl, false);
                    continue;
                }
                activationWait(delay_);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing SCSI Passthru");
                st = standardInquiry(ctrl, devId);
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing SCSI Passthru - retCode:%d", st);
                if (st != 0) {
                    fail(name, "Failed in standard Inquiry.", st);
                    continue;
                }
            }
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Disabling offline command on the drive");
            st = sendEnableOfflineCmd(ctrl, false);
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Disabling offline command on the drive - retCode:%d", st);
            if (st != 0) {
                err = getfwerrordescription(st);
                fail(name, err.empty() ? "Disable Offline failed." : err, st);
                continue;
            }
        }
        printOutsideAnswer("Flashing PD image .....please wait...\n");
        U8 useMode = offlineForm ? 0 : mode_;
        st = 0;
        if (useMode == 7) {
            st = Mode7PdFwdownLoad(ctrl, devId, path_, iface, false, force, err);
            if (st != 0 && defaultMode_) {
                DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Default mode set - Mode5");
                useMode = 5;
                err.clear();
                int p = preparePDFwDownload(ctrl, devId, path_, 5, force, err);
                if (p != 0) {
                    fail(name, err.empty() ? "Prepare for download failed." : err, p);
                    continue;
                }
                p = isAdpFwReadyForDw(ctrl);
                if (p != 0) {
                    fail(name, "Controller not yet ready for download.", p);
                    continue;
                }
                st = p;
            }
        }
        if (useMode == 5 && !force) {
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing Mode5 Pd Firmware downLoad");
            st = Mode5PdFwdownLoad(ctrl, devId, path_, iface, err);
            DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing Mode5 Pd Firmware downLoad - retCode:%d", st);
        }
        if (st == 0) {
            row(name, "-", 0);
            continue;
        }
        status_ = statusByte(st);
        if (st == 61) {
            row(name, "Unsupported Hardware", st);
        } else if (!err.empty()) {
            row(name, err, st);
        } else {
            char text[256] = {};
            getFWErrorMsg(static_cast<unsigned>(st), text, sizeof text);
            row(name, text, st);
        }
    }
}

int DrvOrEncFWDwnldCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering DrvOrEncFWDwnldCp::process");
    statusGiven = false;
    status_ = 0;
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (!cmd)
        return answer;
    RaidManager *rm = rmPtr_;
    Adapter *adp = nullptr;
    if (rm->initialize() != 0 || rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to communicate with the Controller.");
        return -1;
    }
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    if (adp->getControllerInfo(&info) != 0)
        std::memset(&info, 0, sizeof info);
    KeyValueAdapter kv(*cmd->getAttributeList());
    const bool slots = kv.count(TOKEN_OBJ_SLOT) > 0;
    std::unique_ptr<drvcmd::DriveList> drives;
    if (slots) {
        drives.reset(new drvcmd::DriveList(4));
        int sel = extractDriveList(cpController, cmd, drives.get(), nullptr, true);
        if (sel != 0) {
            handleOuput(-1, "No drive found!");
            return sel;
        }
        if (!arrStat.Empty())
            status_ = 255;
    }
    if (kv.count(TOKEN_STATUS) > 0) {
        statusGiven = true;
        if (!drives)
            return handleOuput(-1, "reading PD list failed");
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - Issuing command to know the download status");
        int r = DisplayFWDwnloadStatus(cpController, drives.get());
        return handleOuput(r != 0 ? r : status_, "None");
    }
    const bool chunkGiven = kv.count(TOKEN_CHUNK_SIZE) > 0;
    if (chunkGiven) {
        const U64 kib = static_cast<unsigned int>(*kv.get(TOKEN_CHUNK_SIZE, 0));
        // A product that does not fit the 24-bit length field is no chunk size.
        if (kib == 0 || kib * 1024 > 0xFFFFFF)
            return handleOuput(-1, "Chunksize given is invalid");
        chunkSize = static_cast<U32>(kib * 1024);
        DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process - chunkSize :%d", chunkSize);
    }
    if (kv.count(TOKEN_SOURCE_PATH) > 0) {
        path_ = kv.get(TOKEN_SOURCE_PATH, 0)->getValue();
        size_t dot = path_.find('.');
        if (dot != std::string::npos) {
            std::string ext = path_.substr(dot, 4);
            if (ext == ".dlp" || ext == ".DLP")
                return handleOuput(-1, "This command is deprecated.");
        }
    }
    delay_ = 15;
    if (kv.count(TOKEN_DELAY) > 0) {
        delay_ = static_cast<int>(*kv.get(TOKEN_DELAY, 0));
        if (delay_ < 1 || delay_ > 300)
            return handleOuput(-1, "Please enter a delay range between 1 and 300.");
    }
    mode_ = 7;
    defaultMode_ = true;
    modeE_ = modeF_ = false;
    if (kv.count(TOKEN_MODE) > 0) {
        mode_ = static_cast<unsigned char>(*kv.get(TOKEN_MODE, 0));
        if (mode_ == 0) {
            if (kv.count(TOKEN_MODE_E) > 0)
                modeE_ = true;
            else if (kv.count(TOKEN_MODE_F) > 0)
                modeF_ = true;
            else
                return handleOuput(-1, "Unsupported mode.");
            if (kv.count(TOKEN_OFFLINE) == 0)
                return handleOuput(-1, "For Mode-e and mode-f, offline option is mandatory");
        } else if (mode_ != 5 && mode_ != 7) {
            return handleOuput(-1, "Unsupported mode.");
        }
        defaultMode_ = false;
        if (chunkGiven && mode_ == 5)
            return handleOuput(-1, "Chunksize is not supported for this Mode.");
    }
    const bool maskValid = bit(info, 18), fixedChunk = bit(info, 19);
    DEBUG_LOG(3, "DrvOrEncFWDwnldCp::process supportPDFWDownloadModeMask=%d supportchunksize=%d", maskValid ? 1 : 0,
              fixedChunk ? 1 : 0);
    if (maskValid) {
        const U8 disabled = info.pdFwDownloadOptions;
        if ((disabled & 1) && mode_ == 5)
            return handleOuput(-1, "Mode-5 is not supported");
        if ((disabled & 2) && mode_ == 7)
            return handleOuput(-1, "Mode-7 is not supported");
        if ((disabled & 4) && modeE_)
            return handleOuput(-1, "Mode-E is not supported");
    }
    if (fixedChunk) {
        const U32 fixed = static_cast<U32>(info.supportedPDFWDownloadChunkSize) * 1024;
        if (chunkGiven && chunkSize != fixed)
            return handleOuput(-1, "User given chunksize is not supported");
        // A controller that names no size keeps the default.
        if (!chunkGiven && fixed != 0)
            chunkSize = fixed;
    }
    if (!slots) {
        int r = enclosureForm(cpController, kv);
        if (r != 0)
            return r;
    } else if (kv.count(TOKEN_PARALLEL) > 0) {
        return parallelForm(cpController, kv, *drives);
    } else {
        driveForm(cpController, kv, *drives);
    }
    DEBUG_LOG(3, "Exiting DrvOrEncFWDwnldCp::process");
    return handleOuput(status_, "");
}
