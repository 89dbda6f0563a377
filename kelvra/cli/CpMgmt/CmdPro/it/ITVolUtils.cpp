/*
 * Turns volume, configuration, hot-spare and foreign-configuration operations into library
 * requests. A request is cleared and filled by frame, then gets its target fields, goes out
 * through sendRequest and comes back as an int status, 0 for success. Readers decode their buffer
 * only after a 0 status, and a count used to walk a record is first cut to what the record holds.
 * Configuration records state their own length, so they are read a second time when the first
 * buffer was too small. The last functions prepare a command: they resolve its controller, refuse
 * one without volumes and select the volumes to work on.
 */
#include "ITVolUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "MWCliRootCp.h"
#include "TolvStatus.h"
#include "ArList.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "KlvTokens.h"

namespace ITUtils {

namespace {

// Has to run before any other field of the request is set, because the memset wipes the whole
// structure. The request holds the caller's pointer, not a copy, so the buffer must stay alive and
// must not be reallocated until sendRequest returns. Commands without data pass nullptr and 0.
void frame(ZV_LIB_CMD_PARAM_T &req, U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size) {
    std::memset(&req, 0, sizeof req);
    req.cmdType = cmdType;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.pData = data;
    req.dataSize = size;
}

// Common path of the requests that address one volume. The two reads pass sequence number 0;
// delete and the consistency-check commands pass the one their caller supplies. The name is used
// for tracing only.
int ldRequest(const char *name, int ctrlType, U32 ctrlId, U8 cmd, U8 targetId, U16 seqNum, void *data, U32 size) {
    DEBUG_LOG(INFO, "Entering ITUtils::%s targetId=%d", name, targetId);
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_LD_CMD_TYPE, cmd, ctrlId, data, size);
    req.ldRef.targetId = targetId;
    req.ldRef.seqNum = seqNum;
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    DEBUG_LOG(INFO, "Exiting ITUtils::%s retCode=%d", name, st);
    return st;
}

// Common path of foreign import and clear. The index goes into GUIDIndex to choose the
// configuration, and no data buffer travels with the request.
int foreignRequest(const char *name, int ctrlType, U32 ctrlId, U8 cmd, U8 index) {
    DEBUG_LOG(INFO, "Entering ITUtils::%s index=%d", name, index);
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_CONFIG_CMD_TYPE, cmd, ctrlId, nullptr, 0);
    req.configGUIDRef.GUIDIndex = index;
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    DEBUG_LOG(INFO, "Exiting ITUtils::%s retCode=%d", name, st);
    return st;
}

struct StatusText {
    int status;
    const char *text;
};

// Searched from the top, so the first row with the status gives the text. Rows below 0x8000 serve
// direct calls of getZVErrorString, because statusText sends such statuses to the firmware table
// instead.
const StatusText kTexts[] = {
    {0x03, "User specified size is greater than whole image size"},
    {0x0E, "Cannot allocate memory"},
    {0x0F, "Flash download already in progress"},
    {0x10, "Flash operation failed; See event log for details"},
    {0x11, "Image corrupted "},
    {0x12, "Firmware Image download not complete"},
    {0x13, "Firmware OPEN was not done"},
    {0x14, "Flash not issued"},
    {0x1D, "ZVT_ImportForeignConfig : LD Recognition in Progress"},
    {0x3B, "Incomplete foreign configuration found."},
    {0x59, "To complete the requested operation, please reset the controller."},
    {0x69, "Newly flashed FW does not support OFU. System reboot is required..."},
    {0xA4, "Imported certificate chain failed firmware validation"},
    {0xA5, "Contents of the specified slot cannot be altered"},
    {0xA6, "Import initiated without export or another import in process"},
    {0xA7, "Another export operation in process"},
    {0xA8, "Config page read command failed."},
    {0xA9, "Failed to authenticate due to invalid key pair or certificate"},
    {0x4002, "Controller is busy. Please retry after sometime"},
    {0x4008, "Invalid state."},
    {0x4080, "Import initiated without export or another import in process."},
    {0x4081, "Another export operation in process."},
    {0x40C0, "Imported certificate chain failed firmware validation."},
    {0x40C1, "Cannot seal the slot."},
    {0x40C2, "Contents of the specified slot cannot be altered."},
    {0x800A, "Invalid controller"},
    {0x800B, "Incorrect data pointer"},
    {0x800C, "Incorrect data size"},
    {0x800E, "Invalid Command"},
    {0x800F, "The firmware flash image is invalid"},
    {0x8010, "Invalid Flash Image Signature"},
    {0x8011, "Invalid Flash Image Size"},
    {0x8012, "Invalid Flash Image FW Section"},
    {0x8013, "Invalid Flash Image BIOS Section"},
    {0x8014, "Invalid Flash Image Boot Block Section"},
    {0x8015, "Memory allocation failed"},
    {0x8017, "Command failed by OS"},
    {0x801C, "The LD to OS drive mapping is not complete"},
    {0x8044, "Unsupported flash type"},
    {0x8047, "Controller Slot mapping is changed. Firmware download is not allowed."},
    {0x8050, "Flash image contains invalid secure hash key."},
    {0x8109, "Invalid Flash Image Check Sum"},
    {0x810A, "Invalid Flash Image Product Id"},
    {0x810B, "Invalid Flash Image NVDATA"},
    {0x810C, "Invalid Flash Image BIOS Signature"},
    {0x810D, "Invalid Flash Image BIOS Check Sum"},
    {0x810E, "Invalid BIOS Flash Image. Possible reasons may be due to invalid PCI Device Id, PCI type or PCIR offset"},
    {0x8120, "Invalid buffer type"},
    {0x8121, "Invalid buffer parameter"},
    {0x8125, "Invalid trigger"},
    {0x8126, "Invalid number of trigger entries"},
    {0x8127, "Invalid signature"},
    {0x8135, "Controller is in invalid state. Please flash the firmware."},
    {0x8157, "Reset controller failed. Please restart the system."},
    {0x8160, "CRITICAL! Flash successful. Please power cycle the system for the changes to take effect"},
    {0x8162, "Diag buffer query failed"},
    {0x8163, "Diag buffer not registered"},
    {0x8164, "Diag buffer not released"},
    {0x8165, "Diag buffer release failed "},
    {0x8166, "Diag buffer additional query not available"},
    {0x8167, "Diag buffer post failed"},
    {0x8168, "Diag buffer access denied"},
    {0x8169, "Invalid trigger action"},
    {0x816A, "Invalid trigger ioctl"},
    {0x816B, "Invalid trigger function"},
    {0x816C, "Invalid trigger length"},
    {0x816D, "Invalid trigger entries"},
    {0x816E, "Invalid trigger sign"},
};

} // namespace

// Success gives an empty text rather than "Invalid data", so 0 has to be handled before the table
// search. An unlisted status such as 0x8001 runs through the whole table and ends at the fallback.
std::string getZVErrorString(int status) {
    if (status == 0)
        return "";
    if (status == TOLV_STATUS_INCONSISTENT_ANSWER)
        return inconsistentAnswerText();
    for (const StatusText &t : kTexts)
        if (t.status == status)
            return t.text;
    return "Invalid data";
}

std::string statusText(int status) {
    // The split is by value, not by table content: 0x800A gives "Invalid controller" from kTexts,
    // while 0x3B goes to the firmware table although kTexts has a row for it. Negative statuses
    // also take the firmware branch.
    return status >= 0x8000 ? getZVErrorString(status) : MWCliRootCp::getfwerrordescription(status);
}

int getLdInfo(int ctrlType, U32 ctrlId, U8 targetId, TZ_LD_INFO *out) {
    // Cleared before the request so that nothing from an earlier use of the caller's record
    // remains if the read fails.
    std::memset(out, 0, sizeof *out);
    return ldRequest("getLdInfo", ctrlType, ctrlId, ZV_GET_LD_INFO, targetId, 0, out, sizeof *out);
}

int getPDsInLd(int ctrlType, U32 ctrlId, U8 targetId, ZV_PD_IN_LD_T *out) {
    std::memset(out, 0, sizeof *out);
    return ldRequest("getPDsInLd", ctrlType, ctrlId, ZV_GET_PD_IN_LD, targetId, 0, out, sizeof *out);
}

// The result tells two cases apart: 0 means the drive list itself could not be read, while 512 is
// the fallback once the list is known. With members 0xFFFF, one that fails to read and one
// reporting 4096, the loop passes over the first two and returns 4096.
U32 GetUserDataBlockSizeOfPdInLD(int ctrlType, U32 ctrlId, int targetID) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetUserDataBlockSizeOfPdInLD for targetID=%d", targetID);
    ZV_PD_IN_LD_T drives;
    if (getPDsInLd(ctrlType, ctrlId, static_cast<U8>(targetID & 0xFF), &drives) != 0)
        return 0;
    // The members of a volume share one block size: the first member that
    // is a drive (a missing one has no device id) and whose information is
    // read gives it; with none, 512. A member that cannot be read is traced;
    // one whose answer cannot be so still fails the answer.
    const U32 count = drives.count < 256 ? drives.count : 256;
    const FailureMark members;
    // Run on both ways out of the loop, so failed member reads are settled whether or not a later
    // member gave the size. A pending read marked inconsistent is left pending on purpose, which
    // lets it still fail the command's answer.
    const auto answered = [&members] {
        const FailedRead *f = members.pending();
        if (f == nullptr || !f->inconsistent)
            members.answer();
    };
    for (U32 i = 0; i < count; ++i) {
        if (drives.deviceId[i] == 0xFFFF)
            continue;
        TZ_PD_INFO pd;
        // The trace line below prints the block size even when the read failed, so the record must
        // hold defined values beforehand.
        std::memset(&pd, 0, sizeof pd);
        const int st = getPdInfo(ctrlType, ctrlId, drives.deviceId[i], &pd, false);
        DEBUG_LOG(INFO, "Entering ITUtils::GetUserDataBlockSizeOfPdInLD rval=%d pdDevID=%d blksize=%d\n", st,
                  drives.deviceId[i], pd.userDataBlockSize);
        if (st == 0) {
            answered();
            return pd.userDataBlockSize == 0 ? 512 : pd.userDataBlockSize;
        }
    }
    answered();
    return 512;
}

int deleteLD(int ctrlType, U32 ctrlId, U8 targetId, U16 seqNum) {
    return ldRequest("deleteLD", ctrlType, ctrlId, ZV_DELETE_LD, targetId, seqNum, nullptr, 0);
}

int startCCOnVD(int ctrlType, U32 ctrlId, U8 targetId, U16 seqNum) {
    return ldRequest("startCCOnVD", ctrlType, ctrlId, ZV_START_CHECK_CONSISTENCY, targetId, seqNum, nullptr, 0);
}

int stopCCOnVD(int ctrlType, U32 ctrlId, U8 targetId, U16 seqNum) {
    return ldRequest("stopCCOnVD", ctrlType, ctrlId, ZV_CANCEL_CHECK_CONSISTENCY, targetId, seqNum, nullptr, 0);
}

int clearConfiguration(int ctrlType, U32 ctrlId) {
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_CONFIG_CMD_TYPE, ZV_CLEAR_CONFIG, ctrlId, nullptr, 0);
    return static_cast<int>(sendRequest(ctrlType, req));
}

// The output is emptied first, so a failed request leaves an empty list and not old entries.
// Without forLD both parameter bytes stay 0 from frame and targetId is ignored.
int getLdDistributionList(int ctrlType, U32 ctrlId, std::vector<DriveMapEntry> &out, bool forLD, U8 targetId) {
    out.clear();
    std::vector<U8> map(DRIVE_DISTRIBUTION_SIZE, 0);
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_CTRL_CMD_TYPE, ZV_LD_DISTRIBUTION, ctrlId, map.data(), DRIVE_DISTRIBUTION_SIZE);
    if (forLD) {
        req.cmdParam_1b[0] = 1;
        req.cmdParam_1b[1] = targetId;
    }
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    if (st != 0)
        return st;
    kelvra::util::ByteReader r(map.data(), map.size());
    // The count is signed and comes from the library: hold it to the record.
    const int32_t count = static_cast<int32_t>(r.le32(0));
    // The sign is tested before the cast to unsigned: a count of -1 becomes 0 entries, where
    // casting first would give a huge number that the limit turns into 300.
    const U32 n = count < 0 ? 0 : std::min<U32>(static_cast<U32>(count), DRIVE_DISTRIBUTION_MAX);
    for (U32 i = 0; i < n; ++i) {
        // Entries follow the 4-byte count, 36 bytes apart, and only the first two words of each
        // are used. Entry 2 starts at 4 + 2 * 36 = 76; the last possible one, 299, starts at 10768
        // and ends exactly at the record size of 10804.
        const size_t at = 4 + i * DRIVE_DISTRIBUTION_ENTRY;
        out.push_back({r.le32(at), r.le32(at + 4)});
    }
    return 0;
}

int getLdPartitionInfo(int ctrlType, U32 ctrlId, U32 osDrvNo, U32 ldNumber, bool &bootable) {
    bootable = false;
    std::vector<U8> info(PARTITION_INFO_SIZE, 0);
    ZV_LIB_CMD_PARAM_T req;
    // The plain command carries the disk number in one byte, so larger numbers need the extended
    // command with 16-bit parameters. Disk 300 would be cut to 44 in a byte.
    if (osDrvNo > 254) {
        frame(req, ZV_SYSTEM_CMD_TYPE, ZV_GET_PARTITION_INFO_EXT, ctrlId, info.data(), PARTITION_INFO_SIZE);
        req.cmdParam_2b[0] = static_cast<U16>(osDrvNo);
        req.cmdParam_2b[1] = static_cast<U16>(ldNumber);
    } else {
        frame(req, ZV_SYSTEM_CMD_TYPE, ZV_GET_PARTITION_INFO, ctrlId, info.data(), PARTITION_INFO_SIZE);
        req.cmdParam_1b[0] = static_cast<U8>(osDrvNo);
        req.cmdParam_1b[1] = static_cast<U8>(ldNumber);
    }
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    if (st != 0)
        return st;
    kelvra::util::ByteReader r(info.data(), info.size());
    // Partition style, count, then 112-byte entries (boot mark first).
    const U32 count = std::min<U32>(r.le32(4), (PARTITION_INFO_SIZE - 8) / 112);
    // The record has room for (14344 - 8) / 112 = 128 entries, and the count is already held to
    // that. The boot mark of entry 2 is at byte 8 + 2 * 112 = 232. The loop ends at the first
    // marked entry.
    for (U32 i = 0; i < count && !bootable; ++i)
        bootable = info[8 + i * 112] == 1;
    return 0;
}

// The vector is both input and output: its size on entry sets how much the first read may return,
// so the caller must size it beforehand. When the record fits, the vector keeps that size and may
// be longer than the record.
int getConfigDataInfo(int ctrlType, U32 ctrlId, std::vector<U8> &config) {
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, ctrlId, config.data(), static_cast<U32>(config.size()));
    int st = static_cast<int>(sendRequest(ctrlType, req));
    if (st != 0)
        return st;
    const U32 size = kelvra::util::ByteReader(config.data(), config.size()).le32(0);
    if (size <= config.size())
        return 0;
    config.assign(size, 0);
    // The request is framed again because assign may have moved the buffer, which would leave the
    // old pointer dangling, and because the size has changed.
    frame(req, ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, ctrlId, config.data(), size);
    return static_cast<int>(sendRequest(ctrlType, req));
}

namespace {
// Both hot-spare commands differ only in the command code; the drive is addressed by device id
// together with its sequence number.
int hspRequest(int ctrlType, U32 ctrlId, U8 cmd, U16 deviceId, U16 seqNum) {
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_PD_CMD_TYPE, cmd, ctrlId, nullptr, 0);
    req.pdRef.deviceId = deviceId;
    req.pdRef.seqNum = seqNum;
    return static_cast<int>(sendRequest(ctrlType, req));
}
} // namespace

int makeHotspare(int ctrlType, U32 ctrlId, U16 deviceId, U16 seqNum) {
    return hspRequest(ctrlType, ctrlId, ZV_MAKE_GLOBAL_HOTSPARE, deviceId, seqNum);
}

int removeHotspare(int ctrlType, U32 ctrlId, U16 deviceId, U16 seqNum) {
    return hspRequest(ctrlType, ctrlId, ZV_REMOVE_HOTSPARE, deviceId, seqNum);
}

int getForeignCfgCount(int ctrlType, U32 ctrlId, U16 &count, TZ_FOREIGN_CFG_GUIDS *guids) {
    std::memset(guids, 0, sizeof *guids);
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_CONFIG_CMD_TYPE, ZV_SCAN_FOR_FOREIGN_CONFIG, ctrlId, guids, sizeof *guids);
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    // The count is written only on success, so the caller's variable keeps its earlier value after
    // a failure. It takes the low 16 bits of the count in the record.
    if (st == 0)
        count = static_cast<U16>(guids->count & 0xFFFF);
    return st;
}

int importForeignCfg(int ctrlType, U32 ctrlId, U8 index) {
    return foreignRequest("importForeignCfg", ctrlType, ctrlId, ZV_IMPORT_FOREIGN_CONFIG, index);
}

int clearForeignCfg(int ctrlType, U32 ctrlId, U8 index) {
    return foreignRequest("clearForeignCfg", ctrlType, ctrlId, ZV_CLEAR_FOREIGN_CONFIG, index);
}

int readForeignConfigData(int ctrlType, U32 ctrlId, U8 cmd, std::vector<U8> &out) {
    // The header gives the size, then the record is read whole.
    out.assign(sizeof(U32) * 8, 0);
    ZV_LIB_CMD_PARAM_T req;
    frame(req, ZV_CONFIG_CMD_TYPE, cmd, ctrlId, out.data(), static_cast<U32>(out.size()));
    int st = static_cast<int>(sendRequest(ctrlType, req));
    if (st != 0)
        return st;
    U32 size = kelvra::util::ByteReader(out.data(), out.size()).le32(0);
    DEBUG_LOG(INFO, "   ITUtils::readForeignConfig cmd=%d configSize=%d", cmd, size);
    // A record of up to 32 bytes is already complete after the header read, and the vector then
    // stays 32 bytes long. A stated size of 200 leads to a second read into a fresh 200-byte
    // buffer.
    if (size <= out.size())
        return 0;
    out.assign(size, 0);
    frame(req, ZV_CONFIG_CMD_TYPE, cmd, ctrlId, out.data(), size);
    return static_cast<int>(sendRequest(ctrlType, req));
}

// Nothing is reported here, so a caller that gets null has to answer the command itself. The
// returned pointer is the parsed object under another type, not a new object.
CmdObject *itCommand(CpController *cpController, ParsedObject *parsedObject, int &ctrlType, U32 &ctrlId) {
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrlOf(cpController, ctrlType, ctrlId) || cmd == nullptr || cmd->getAttributeList() == nullptr)
        return nullptr;
    return cmd;
}

// The list is allocated here and no reference to it is kept, so it belongs to the caller.
ArrayList<unsigned short> *tokenIdList(unsigned short id) {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(id);
    return list;
}

bool ctrlHoldsVolumes(MWCliRootCp &cp, int ctrlType, U32 ctrlId, TZ_CTRL_INFO &info) {
    // The status of the read below is not looked at. With the record zeroed, a read that fills in
    // nothing leaves maxLDs at 0 and the controller is refused.
    std::memset(&info, 0, sizeof info);
    getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (info.maxLDs != 0)
        return true;
    cp.handleOuput(-1, "Unsupported command");
    return false;
}

// True means the command may go on, even if the list gained no volumes because the named ones were
// reported as not found. The answer is set only when false is returned.
bool selectVolumes(MWCliRootCp &cp, CpController *cpController, CmdObject *cmd, ArrayList<unsigned short> &lds,
                   int &answer) {
    const int rc = cp.zvExtractVDList(cpController, cmd, &lds);
    if (rc == 0)
        return true;
    // A controller without volumes holds none of the volumes a command
    // names: each is not found, and the command fails.
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const KeyValue *first = attrs.get(TOKEN_OBJ_VD, 0);
    // Status 127 marks a failed list read and must not be turned into not-found rows. The first
    // volume value decides for the whole command: if it is the "all" token, no particular volume
    // was named and the general message below applies.
    if (rc != 127 && first != nullptr && std::atoi(first->getValue().c_str()) != TOKEN_OBJ_ALL) {
        for (U32 n = 0; n < attrs.count(TOKEN_OBJ_VD); ++n) {
            char row[64];
            std::snprintf(row, sizeof row, "/c%d/v%d", MWCliRootCp::getctrlId(),
                          static_cast<int>(static_cast<U8>(*attrs.get(TOKEN_OBJ_VD, n))));
            cp.buildVdCmdStatus(row, "VD not found", -1);
        }
        return true;
    }
    // A failed read is answered with -1, but having no volumes at all is answered with 0.
    answer = rc == 127 ? cp.handleOuput(-1, "Failed to get VD information") : cp.handleOuput(0, "No VD is configured!");
    return false;
}

} // namespace ITUtils
