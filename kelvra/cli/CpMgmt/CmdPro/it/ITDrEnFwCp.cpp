#include "ITDrEnFwCp.h"

#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "UserFile.h"

namespace {

const U32 kPrepareOpcode = 0x01130200;
// The WRITE BUFFER offset and length fields hold 24 bits.
const U32 kMaxImage = 0xFFFFFF;
const int kTooLarge = -4;

void be24(U8 *p, U32 v) {
    p[0] = static_cast<U8>(v >> 16);
    p[1] = static_cast<U8>(v >> 8);
    p[2] = static_cast<U8>(v);
}

const char *scsiStatusText(int st) {
    switch (st) {
    case 0:
        return "Success";
    case 4:
        return "Condition met";
    case 0x10:
        return "Intermediate";
    case 0x14:
        return "Intermediate condition met";
    case 2:
        return "Check condition";
    case 0x22:
        return "Command terminated";
    case 0x28:
        return "Task set full";
    case 0x30:
        return "ACA active";
    case 8:
        return "Busy";
    case 0x18:
        return "Reservation conflict";
    default:
        return nullptr;
    }
}

// The file's size; -1 when it is not a regular file that can be opened.
std::string prepareText(int rc) {
    return rc == -2          ? "File not present"
           : rc == -3        ? "Empty File provided"
           : rc == kTooLarge ? "Image file is larger than 16 MiB."
                             : "Prepare for download failed.";
}

} // namespace

ITDrEnFwCp::ITDrEnFwCp() : ctrlType(0), _bufferID(0), forceActivate(false), chunkSize(32768), lunNo(0) {
    OprStr = "Firmware Download";
}

ITDrEnFwCp *ITDrEnFwCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITDrEnFwCp() : nullptr;
}

ArrayList<unsigned short> *ITDrEnFwCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_PD_FW_DOWNLOAD);
    return list;
}

int ITDrEnFwCp::IssueSCSIPassthroughCmd(ZV_LIB_CMD_PARAM_T *request) {
    const U32 st = ITUtils::sendRequest(ctrlType, *request);
    if (st != 0)
        return static_cast<int>(st);
    const int scsi = static_cast<ZV_SCSI_PASSTHRU_T *>(request->pData)->scsiStatus;
    const char *text = scsiStatusText(scsi);
    if (text)
        DEBUG_LOG(4, "Returned SCSI status for the command : %s", text);
    else
        DEBUG_LOG(4, "Returned SCSI status for the command : 0x%X (Not Defined)", scsi);
    return scsi;
}

int ITDrEnFwCp::transfer(U16 deviceID, U32 ctrlId, const U8 *cdb, U8 cdbLength, const U8 *data, U32 length, U8 dir) {
    // Mode F carries no data but a record of 96 bytes.
    const U32 room = length ? length : 32;
    std::vector<U8> record(ZV_SCSI_PASSTHRU_HDR_LEN + room, 0);
    ZV_SCSI_PASSTHRU_T *p = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(record.data());
    p->targetId = deviceID;
    p->cmd = 1;
    p->lun = lunNo;
    p->dir = dir;
    p->timeout = 0;
    p->cdbLength = cdbLength;
    std::memcpy(p->cdb, cdb, cdbLength);
    p->dataSize = length;
    if (length)
        std::memcpy(record.data() + ZV_SCSI_PASSTHRU_HDR_LEN, data, length);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    req.cmd = ZV_SCSI_PASSTHRU;
    req.ctrlId = ctrlId;
    req.pdRef.deviceId = deviceID;
    req.dataSize = static_cast<U32>(record.size());
    req.pData = record.data();
    return IssueSCSIPassthroughCmd(&req);
}

int ITDrEnFwCp::PrepareForPDFirmwareDownload(int type, U32 ctrlId, U16 deviceID, U8 modeType,
                                             TZ_PD_FW_DOWNLOAD_PARAMS *params, const std::string &fileName) {
    DEBUG_LOG(3, "Entering ITDrEnFwCp::PrepareForPDFirmwareDownload");
    params->updateTime = 0;
    if (modeType != 15) {
        InputFile f;
        if (!f.open(fileName, kMaxImage))
            return f.refusal() == FileRefusal::Empty ? -3 : f.refusal() == FileRefusal::TooLarge ? kTooLarge : -2;
        params->imageSize = static_cast<U32>(f.size());
        params->cdbCount = static_cast<U8>(modeType == 5 ? 1 : (params->imageSize + chunkSize - 1) / chunkSize);
    }
    ZV_DCMD_INPUT_T in;
    std::memset(&in, 0, sizeof in);
    in.dataTransferLength = sizeof *params;
    in.opCode = kPrepareOpcode;
    in.flags = 1;
    in.mbox.b[0] = static_cast<U8>(deviceID);
    in.mbox.b[1] = static_cast<U8>(deviceID >> 8);
    in.pData = params;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    req.cmd = ZV_DCMD_PASSTHRU;
    req.ctrlId = ctrlId;
    req.dataSize = sizeof in;
    req.pData = &in;
    const U32 st = ITUtils::sendRequest(type, req);
    DEBUG_LOG(3, "Exiting ITDrEnFwCp::PrepareForPDFirmwareDownload status=0x%x", st);
    return static_cast<int>(st);
}

int ITDrEnFwCp::DoPDFirmwareDownloadMode7(U16 deviceID, U32 ctrlId, U8 devType, TZ_PD_FW_DOWNLOAD_PARAMS,
                                          std::FILE *file, U32 dataOffset, U32 dataLength) {
    // A SATA drive counts in whole 512-byte blocks: a short last piece is padded.
    const U32 room = devType == 3 ? (dataLength + 511) / 512 * 512 : dataLength;
    std::vector<U8> data(room, 0);
    if (std::fseek(file, static_cast<long>(dataOffset), SEEK_SET) != 0 ||
        std::fread(data.data(), 1, dataLength, file) != dataLength)
        return -1;
    U8 cdb[12] = {0};
    if (devType == 3) {
        const U32 blocks = room / 512, at = dataOffset / 512;
        const U8 c[12] = {0xA1,
                          0x0A,
                          0xC6,
                          0x03,
                          static_cast<U8>(blocks),
                          static_cast<U8>(blocks >> 8),
                          static_cast<U8>(at),
                          static_cast<U8>(at >> 8),
                          0xA0,
                          0x92,
                          0,
                          0};
        std::memcpy(cdb, c, sizeof c);
        return transfer(deviceID, ctrlId, cdb, 12, data.data(), room, ZV_DIR_WRITE);
    }
    cdb[0] = 0x3B;
    cdb[1] = forceActivate ? 0x0E : 0x07;
    cdb[2] = _bufferID;
    be24(cdb + 3, dataOffset);
    be24(cdb + 6, dataLength);
    return transfer(deviceID, ctrlId, cdb, 10, data.data(), dataLength, ZV_DIR_WRITE);
}

int ITDrEnFwCp::DoPDFirmwareDownloadMode5(U16 deviceID, U32 ctrlId, U8 devType, TZ_PD_FW_DOWNLOAD_PARAMS,
                                          std::FILE *file, U32 dataLength) {
    const U32 padded = devType == 3 ? (dataLength + 511) / 512 * 512 : dataLength;
    std::vector<U8> data(padded, 0);
    // Only the whole image is sent, never a zero-padded short read.
    if (std::fread(data.data(), 1, dataLength, file) != dataLength)
        return -1;
    if (devType == 3) {
        const U32 blocks = padded / 512;
        const U8 cdb[12] = {0xA1, 0x0A, 0x06, 0x07, static_cast<U8>(blocks), static_cast<U8>(blocks >> 8), 0, 0,
                            0xA0, 0x92, 0,    0};
        return transfer(deviceID, ctrlId, cdb, 12, data.data(), padded, ZV_DIR_WRITE);
    }
    U8 cdb[16] = {0x3B, 0x05, _bufferID};
    be24(cdb + 6, dataLength);
    return transfer(deviceID, ctrlId, cdb, 16, data.data(), dataLength, ZV_DIR_WRITE);
}

int ITDrEnFwCp::DoPDFirmwareDownload(U16 deviceID, U32 ctrlId, U8 devType, U8 modeType, TZ_PD_FW_DOWNLOAD_PARAMS params,
                                     const std::string &fileName) {
    DEBUG_LOG(3, "Entering ITDrEnFwCp::DoPDFirmwareDownload mode=%d", modeType);
    InputFile image;
    std::FILE *file = image.open(fileName, kMaxImage) ? image.stream() : nullptr;
    if (!file) {
        PRINT_MESSAGE(MSGID_CP_FILEOPEN_FAIL, fileName.c_str());
        return -1;
    }
    int st = 0;
    if (modeType == 7) {
        for (U32 offset = 0; offset < params.imageSize && st == 0;) {
            // A chunk never runs past the image, however short it is.
            const U32 length = params.imageSize - offset < chunkSize ? params.imageSize - offset : chunkSize;
            st = DoPDFirmwareDownloadMode7(deviceID, ctrlId, devType, params, file, offset, length);
            offset += length;
        }
    } else {
        st = DoPDFirmwareDownloadMode5(deviceID, ctrlId, devType, params, file, params.imageSize);
    }
    DEBUG_LOG(3, "Exiting ITDrEnFwCp::DoPDFirmwareDownload status=%d", st);
    return st;
}

int ITDrEnFwCp::ModeEPdFwdownLoad(U16 deviceID, U32 ctrlId, U8, TZ_PD_FW_DOWNLOAD_PARAMS, const std::string &fileName) {
    DEBUG_LOG(3, "Entering ITDrEnFwCp::ModeEPdFwdownLoad");
    InputFile image;
    std::FILE *file = image.open(fileName, InputFile::kNoLimit, true) ? image.stream() : nullptr;
    if (!file) {
        PRINT_MESSAGE(MSGID_CP_FILEOPEN_FAIL, fileName.c_str());
        return -1;
    }
    if (image.size() == 0 || image.size() > kMaxImage)
        return -1;
    const U32 total = static_cast<U32>(image.size());
    int st = 0;
    std::vector<U8> data;
    for (U32 offset = 0; offset < total && st == 0;) {
        const U32 length = total - offset < chunkSize ? total - offset : chunkSize;
        data.assign(length, 0);
        if (std::fread(data.data(), 1, length, file) != length) {
            st = -1;
            break;
        }
        U8 cdb[10] = {0x3B, 0x0E, _bufferID};
        be24(cdb + 3, offset);
        be24(cdb + 6, length);
        st = transfer(deviceID, ctrlId, cdb, 10, data.data(), length, ZV_DIR_WRITE);
        offset += length;
    }
    return st;
}

int ITDrEnFwCp::ModeFPdFwdownLoad(U16 deviceID, U32 ctrlId, U8) {
    // Sent as a write like every other transfer, though it carries no data.
    const U8 cdb[10] = {0x3B, 0x0F, _bufferID};
    return transfer(deviceID, ctrlId, cdb, 10, nullptr, 0, ZV_DIR_WRITE);
}

int ITDrEnFwCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ITDrEnFwCp::process");
    int type = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ITUtils::ctrlOf(cpController, type, ctrlId) || !cmd || !cmd->getAttributeList())
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (kv.count(TOKEN_STATUS) > 0)
        return handleOuput(-1, "Un-supported command");
    TZ_CTRL_INFO info;
    const int infoSt = ITUtils::getZvCtrlInfo(type, ctrlId, &info);
    if (infoSt != 0)
        return handleOuput(infoSt, "Failed to get controller information.");
    if (kv.count(TOKEN_CHUNK_SIZE) > 0) {
        const U64 kib = static_cast<unsigned int>(*kv.get(TOKEN_CHUNK_SIZE, 0));
        // The length field of the transfer holds 24 bits.
        if (kib == 0 || kib * 1024 > kMaxImage)
            return handleOuput(-1, "Chunksize given is invalid");
        chunkSize = static_cast<U32>(kib * 1024);
    }
    std::string fileName;
    if (kv.count(TOKEN_SOURCE_PATH) > 0) {
        fileName = kv.get(TOKEN_SOURCE_PATH, 0)->getValue();
        if (fileName.empty())
            return handleOuput(-1, "source file name is missing");
    } else if (kv.count(TOKEN_MODE_F) == 0) {
        return handleOuput(-1, "File option is missing");
    }
    for (U16 t : {TOKEN_SATA_BRIDGE, TOKEN_PARALLEL, TOKEN_FORCE, TOKEN_DELAY})
        if (kv.count(t) > 0)
            return handleOuput(-1, "Unsupported command for IT controller");
    U8 mode = 7;
    bool defaultMode = true;
    if (kv.count(TOKEN_MODE) > 0) {
        defaultMode = false;
        mode = static_cast<unsigned char>(*kv.get(TOKEN_MODE, 0));
        if (mode == 0) {
            if (kv.count(TOKEN_MODE_E) > 0)
                mode = 14;
            else if (kv.count(TOKEN_MODE_F) > 0)
                mode = 15;
            else
                return handleOuput(-1, "Unsupported mode.");
        }
        if (mode != 5 && mode != 7 && mode != 14 && mode != 15)
            return handleOuput(-1, "Unsupported mode.");
        if (mode == 5 && kv.count(TOKEN_CHUNK_SIZE) > 0)
            return handleOuput(-1, "Chunksize is not supported for this Mode.");
    }
    forceActivate = kv.count(TOKEN_FORCEACTIVATE) > 0;
    if (forceActivate && mode == 5)
        return handleOuput(-1, "Unsupported mode with forceactivate.");
    const bool activateNow = kv.count(TOKEN_ACTIVATENOW) > 0;
    setCtrlType(type);
    DEBUG_LOG(4, "ITDrEnFwCp::process - mode=%d chunk=%u", mode, chunkSize);
    if (kv.count(TOKEN_OBJ_SLOT) > 0)
        return drivePath(cpController, cmd, ctrlId, mode, defaultMode, activateNow, fileName);
    return enclosurePath(cmd, ctrlId, mode, fileName);
}

int ITDrEnFwCp::drivePath(CpController *cpController, CmdObject *cmd, U32 ctrlId, U8 mode, bool defaultMode,
                          bool activateNow, const std::string &fileName) {
    ArrayList<unsigned short> drives(4);
    const int rc = zvExtractDriveList(cpController, cmd, &drives);
    if (rc != 0 && drives.getCount() == 0)
        return ITUtils::refuseUnselected(*this, rc);
    int overall = arrStat.Empty() ? 0 : -1;
    printOutsideAnswer("Starting microcode update.please wait...\n");
    for (U16 i = 0; i < drives.getCount(); ++i) {
        const U16 devId = drives.get(i);
        // A drive's failed row answers for the reads of that drive that
        // failed: the next drive's download does not rest on them (the last
        // drive's stay, and the answer names them).
        const FailureMark own;
        const bool more = i + 1 < drives.getCount();
        TZ_PD_INFO pd;
        std::memset(&pd, 0, sizeof pd);
        if (ITUtils::getPdInfo(ctrlType, ctrlId, devId, &pd, false) != 0) {
            buildDrvCmdStatus("", "Failed to get PD Info", -1);
            if (more)
                own.answer();
            overall = -1;
            continue;
        }
        const U8 intf = static_cast<U8>((pd.state.ddf.pdType >> 12) & 0xF);
        // The LUN look-up's status is not looked at: LUNs that cannot be
        // read leave LUN 0.
        lunNo = 0;
        if (intf == 2)
            handledRead([&] { return ITUtils::GetPDLunInfo(ctrlType, ctrlId, intf, devId, lunNo); });
        const std::string label = ITUtils::pdPath(pd.enclDeviceId, pd.slotNumber);
        auto fail = [&](const std::string &text, int code) {
            buildDrvCmdStatus(label.c_str(), text.c_str(), code);
            if (more)
                own.answer();
            overall = -1;
        };
        if (intf != 2 && intf != 3 && intf != 5) {
            fail("Device type should be either SAS or SATA or NVMe", -1);
            continue;
        }
        TZ_PD_FW_DOWNLOAD_PARAMS params;
        std::memset(&params, 0, sizeof params);
        int st = PrepareForPDFirmwareDownload(ctrlType, ctrlId, devId, mode, &params, fileName);
        if (st != 0) {
            fail(prepareText(st), st);
            continue;
        }
        if (mode == 5 || mode == 7) {
            st = mode == 7 ? DoPDFirmwareDownload(devId, ctrlId, intf, 7, params, fileName) : -1;
            if (mode == 5 || (st != 0 && defaultMode)) {
                std::memset(&params, 0, sizeof params);
                st = PrepareForPDFirmwareDownload(ctrlType, ctrlId, devId, 5, &params, fileName);
                if (st != 0) {
                    fail(prepareText(st), st);
                    continue;
                }
                st = DoPDFirmwareDownload(devId, ctrlId, intf, 5, params, fileName);
            }
            if (st != 0) {
                fail("PD firmware download failed.", st);
                continue;
            }
        } else if (mode == 14) {
            if (intf == 3) {
                fail("ModeE PD FW Flash is not supported on SATA Drives.", -1);
                continue;
            }
            st = ModeEPdFwdownLoad(devId, ctrlId, intf, params, fileName);
            if (st != 0) {
                fail("Mode E download failed.", st);
                continue;
            }
            if (activateNow && (st = ModeFPdFwdownLoad(devId, ctrlId, intf)) != 0) {
                fail("Mode F activate failed.", st);
                continue;
            }
        } else {
            if (intf == 3) {
                fail("ModeF PD FW Flash is not supported on SATA Drives.", -1);
                continue;
            }
            st = ModeFPdFwdownLoad(devId, ctrlId, intf);
            if (st != 0) {
                fail("Mode F activate failed.", st);
                continue;
            }
        }
        buildDrvCmdStatus(label.c_str(), "-", 0);
    }
    DEBUG_LOG(3, "Exiting ITDrEnFwCp::process retCode=%d", overall);
    return handleOuput(overall, "");
}

int ITDrEnFwCp::enclosurePath(CmdObject *cmd, U32 ctrlId, U8 mode, const std::string &fileName) {
    KeyValueAdapter kv(*cmd->getAttributeList());
    lunNo = 0;
    if (kv.count(TOKEN_BUFFERID) > 0)
        _bufferID = static_cast<unsigned char>(*kv.get(TOKEN_BUFFERID, 0));
    std::vector<CLI_ENCL_INFO> encls;
    const int est = ITUtils::GetCLIEnclListFunc(ctrlType, ctrlId, encls, false);
    if (est != 0)
        return handleOuput(est, "Failed to get expander information");
    const char *const inProgress = "Expander FW update is in progress. It takes several minutes to complete";
    bool allGood = true;
    for (U16 i = 0; i < kv.count(TOKEN_OBJ_ENCLOSURE); ++i) {
        const U16 devId = static_cast<unsigned short>(*kv.get(TOKEN_OBJ_ENCLOSURE, i));
        char label[64];
        std::snprintf(label, sizeof label, "/c%d/e%d", getctrlId(), devId);
        auto fail = [&](const char *text, int code) {
            buildDrvCmdStatus(label, text, code);
            allGood = false;
        };
        bool known = false;
        for (const CLI_ENCL_INFO &e : encls)
            known = known || e.deviceId == devId;
        if (!known) {
            fail("Invalid expander Device ID.", -1);
            continue;
        }
        TZ_PD_FW_DOWNLOAD_PARAMS params;
        std::memset(&params, 0, sizeof params);
        int st = 0;
        if (mode != 15 && (st = PrepareForPDFirmwareDownload(ctrlType, ctrlId, devId, mode, &params, fileName)) != 0) {
            fail(prepareText(st).c_str(), st);
            continue;
        }
        if (mode == 5 || mode == 7) {
            if ((st = DoPDFirmwareDownload(devId, ctrlId, 2, mode, params, fileName)) != 0) {
                fail("Expander firmware download failed.", st);
                continue;
            }
        } else if (mode == 14 && (st = ModeEPdFwdownLoad(devId, ctrlId, 2, params, fileName)) != 0) {
            fail("Mode E download failed.", st);
            continue;
        }
        if ((mode == 15 || kv.count(TOKEN_FORCEACTIVATE) > 0) && (st = ModeFPdFwdownLoad(devId, ctrlId, 2)) != 0) {
            fail("Mode F activate failed.", st);
            continue;
        }
        buildDrvCmdStatus(label, inProgress, 0);
    }
    if (kv.count(TOKEN_OBJ_ENCLOSURE) == 0)
        allGood = false;
    return allGood ? handleOuput(0, inProgress) : handleOuput(-1, "");
}
