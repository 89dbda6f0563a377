/*
 * Flashes a firmware, BIOS, EFI BIOS, Fcode, CPLD or PSoC image to a controller. process runs a
 * fixed chain of steps that share one FlashRun: read options and file, query the controller, check
 * the image, settle the reset and downgrade rules, then build and send the request. A step returns
 * kStepGoOn to pass control on, and another value as the command's result. The PSoC option leaves
 * the chain early through psocDownload, which picks its own part out of the file. Signature,
 * checksum and version checks apply to firmware images, not to the other kinds.
 */
#include "ITCtFlshCp.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "CtMesg.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "PsocHandler.h"
#include "UserFile.h"

using kelvra::util::ByteReader;

namespace {

// The one controller model that takes CPLD images.
const char *const kCpldProductName = "KVHBA 4400-16x";

// This status from the information query marks a controller whose firmware does not run properly.
// It is noted in ctrlInvalid and does not stop the flash.
const U32 kCtrlInvalid = 0x8135;
// A status other than 0 that still counts as success: the flash worked but needs a power cycle.
const U32 kCriticalFlashOk = 0x8160;

const U32 kCbbSignature0 = 0xEB000042u;
const U32 kCbbSignature1 = 0x20424243u; // "CBB "

// The format must contain exactly one %s. Results longer than 599 characters are cut.
std::string fmt(const char *format, const std::string &a) {
    char buf[600];
    std::snprintf(buf, sizeof buf, format, a.c_str());
    return buf;
}

// Leading decimal numbers of the pieces of a dotted version text.
std::vector<int> versionNumbers(const std::string &text) {
    std::vector<int> out;
    size_t p = 0;
    while (p <= text.size()) {
        size_t dot = text.find('.', p);
        if (dot == std::string::npos)
            dot = text.size();
        out.push_back(std::atoi(text.substr(p, dot - p).c_str()));
        p = dot + 1;
    }
    return out;
}

// A missing piece reads as 0, so versions of different length can be compared, and so can the
// empty lists left when the controller could not be queried.
int at(const std::vector<int> &v, size_t i) { return i < v.size() ? v[i] : 0; }

bool bitOf(U32 word, unsigned b) { return (word >> b) & 1; }

// Download statuses and their texts; `fw` takes the firmware status text first.
struct StatusText {
    U32 status;
    const char *text;
    // When set, getfwerrordescription is asked first, and text is used if that comes back empty.
    bool fw;
};
// Searched from the top by sendRequest for an exact status. A status not listed here ends as
// "Flash failed." with result -1.
const StatusText kStatusTexts[] = {
    {0x800A, "Invalid controller", false},
    {0x800F, "The firmware flash image is invalid", false},
    {0x8010, "Invalid Flash Image Signature", false},
    {0x8011, "Invalid Flash Image Size", false},
    {0x8012, "Invalid Flash Image FW Section", false},
    {0x8013, "Invalid Flash Image BIOS Section", false},
    {0x8014, "Invalid Flash Image Boot Block Section", false},
    {0x8044, "Unsupported flash type", false},
    {0x8047, "Controller Slot mapping is changed. Firmware download is not allowed.", false},
    {0x8049, "Flash image PNP details are not matching with controller. Firmware download is not allowed.", false},
    {0x8050, "Flash image contains invalid secure hash key.", false},
    {0x8109, "Invalid Flash Image Check Sum", false},
    {0x810A, "Invalid Flash Image Product Id", false},
    {0x810B, "Invalid Flash Image NVDATA", false},
    {0x810C, "Invalid Flash Image BIOS Signature", false},
    {0x810D, "Invalid Flash Image BIOS Check Sum", false},
    {0x810E, "Invalid BIOS Flash Image. Possible reasons may be due to invalid PCI Device Id, PCI type or PCIR offset",
     false},
    {0x810F, "Invalid Flash Image, Chip or revision is not matching", false},
    {0x8110, "Invalid Flash Image, Flash memory size is not matching", false},
    {ZV_ERR_MAN_PAGES_NOT_RESTORED,
     "Firmware flashed, but the manufacturing pages were not all restored; the file saved in the working directory "
     "holds them",
     false},
    {0x8135, "Controller is in invalid state. Please flash the firmware.", false},
    {0x8157, "Reset controller failed. Please restart the system.", false},
    {0x8160, "CRITICAL! Flash successful. Please power cycle the system for the changes to take effect", false},
    {0x4002, "Controller is busy. Please retry after sometime", false},
    {0x69, "newly flashed FW does not support OFU and a system reboot is required....", false},
    {3, "User specified size > whole image size", true},
    {14, "Cannot allocate memory", true},
    {15, "Flash download already in progress", true},
    {16, "Flash operation failed; See event log for details", true},
    {17, "Corrupt Image\n", true},
    {18, "Firmware Image download not complete", true},
    {19, "Firmware OPEN was not done", true},
    {20, "Flash not issued", true},
};

void say(const char *text) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text); }

} // namespace

ITCtFlshCp *ITCtFlshCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITCtFlshCp() : nullptr;
}

ArrayList<unsigned short> *ITCtFlshCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_CTRL_FWFLASH);
    return list;
}

// Sets *length on success alone and returns -1 otherwise. An empty file is not refused here;
// readImage does that.
int ITCtFlshCp::getFileLength(const char *fileName, int *length) {
    // A link, FIFO, directory or device has no image length; nor has a file
    // beyond int.
    InputFile f;
    if (!fileName || !f.open(fileName, INT_MAX, true))
        return -1;
    *length = static_cast<int>(f.size());
    return 0;
}

// State of one command, filled step by step. It lives on the stack of process, and so does the
// adapter that kv points to, so neither may be kept beyond that call.
struct ITCtFlshCp::FlashRun {
    int ctrlType = 0;
    U32 ctrlId = 0;
    KeyValueAdapter *kv = nullptr;
    std::string path;
    bool noResetFlagSet = false, noVerChk = false;
    std::unique_ptr<U8[]> image;
    U32 size = 0;
    // Has no initial value: readControllerState zeroes and fills it, so steps that use it must
    // come later in the chain.
    TZ_CTRL_INFO info;
    int infoSt = 0;
    bool ctrlInvalid = false;
    // The controller's firmware, NVDATA and package version numbers.
    std::vector<int> F, N, P;
    // fwFound means that none of the four other kinds was asked for. The image checks and version
    // rules hang on it.
    bool bios = false, efibios = false, fcode = false, cpld = false, fwFound = false;
    bool isOndraImage = false, isIT3Image = false, isIT35Image = false, isPackage = false;
    bool isFWOld = false, isFWSame = false, isPackageOld = false, doNotPerformReset = false;
    U8 nvMajor = 0, nvMinor = 0;
    // Also without initial value; gateVersions zeroes it before buildRequest adds its fields.
    ZV_LIB_CMD_PARAM_T req;
};

int ITCtFlshCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ITCtFlshCp::process");
    FlashRun run;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ITUtils::ctrlOf(cpController, run.ctrlType, run.ctrlId) || !cmd || !cmd->getAttributeList() ||
        !ParvelItDp::getInstance(static_cast<U32>(run.ctrlType)))
        return handleOuput(-1, "\nFailed to get ParvelIt data provider");
    KeyValueAdapter kv(*cmd->getAttributeList());
    run.kv = &kv;
    using Step = int (ITCtFlshCp::*)(FlashRun &);
    // The order matters. The PSoC branch needs the image and the controller state,
    // readImageVersions compares against the versions read before it, and decideReset and
    // gateVersions use its results. gateVersions clears the request, so buildRequest must follow
    // it.
    const Step steps[] = {
        &ITCtFlshCp::readOptions,   &ITCtFlshCp::readImage,           &ITCtFlshCp::readControllerState,
        &ITCtFlshCp::takePsocPath,  &ITCtFlshCp::readCurrentVersions, &ITCtFlshCp::classifyImage,
        &ITCtFlshCp::checkChecksum, &ITCtFlshCp::readImageVersions,   &ITCtFlshCp::decideReset,
        &ITCtFlshCp::gateVersions,  &ITCtFlshCp::buildRequest,        &ITCtFlshCp::sendRequest};
    return runDownloadSteps(*this, run, steps);
}

int ITCtFlshCp::readOptions(FlashRun &run) {
    KeyValueAdapter &kv = *run.kv;
    if (const char *refusal = imagePathOption(kv, run.path))
        return handleOuput(-1, refusal);
    run.noResetFlagSet = kv.count(TOKEN_NORESET) > 0;
    run.noVerChk = kv.count(TOKEN_NOVERCHK) > 0;
    const bool forceHCB = kv.count(TOKEN_FORCE_HCB) > 0;
    // The option is refused for both controller types; they differ in the message.
    if (forceHCB)
        return handleOuput(-1, run.ctrlType == 16 ? "ForceHCB option is unsupported."
                                                  : "ForceHCB option is unsupported in this platform.");
    return kStepGoOn;
}

int ITCtFlshCp::readImage(FlashRun &run) {
    int length = 0;
    if (getFileLength(run.path.c_str(), &length) != 0)
        return handleOuput(-1, fmt("\nFile doesn't exists or not a regular file. Name %s.\n\n", run.path));
    // At least one byte is allocated, so an empty file gets as far as the read check below and is
    // refused there.
    run.image.reset(new (std::nothrow) U8[length > 0 ? length : 1]);
    if (!run.image)
        return handleOuput(-1, "Buffer allocation failed for fileBufferPtr");
    InputFile file;
    // getFileLength closed its own handle, so the file is opened anew. If it has shrunk since,
    // readAll cannot fill the buffer and the flash is refused.
    if (!file.open(run.path, INT_MAX, true)) {
        PRINT_MESSAGE(MSGID_CP_FILEOPEN_FAIL, run.path.c_str());
        return -1;
    }
    std::memset(run.image.get(), 0, static_cast<size_t>(length > 0 ? length : 1));
    // Only the whole file is an image: a short read would flash zeros.
    if (length == 0 || !file.readAll(run.image.get(), static_cast<size_t>(length)))
        return handleOuput(-1, "File read failed.");
    file.close();
    run.size = static_cast<U32>(length);
    return kStepGoOn;
}

// Lets the chain go on whatever the query returns, because a controller in a bad state is one that
// needs a flash. Later steps look at infoSt and ctrlInvalid themselves.
int ITCtFlshCp::readControllerState(FlashRun &run) {
    std::memset(&run.info, 0, sizeof run.info);
    run.infoSt = ITUtils::getZvCtrlInfo(run.ctrlType, run.ctrlId, &run.info);
    run.ctrlInvalid = static_cast<U32>(run.infoSt) == kCtrlInvalid;
    DEBUG_LOG(4, "ITCtFlshCp::process - controller information status=0x%x", run.infoSt);
    return kStepGoOn;
}

int ITCtFlshCp::takePsocPath(FlashRun &run) {
    // Branches off before the firmware steps, so a PSoC file is not held against firmware
    // signatures or checksums.
    if (run.kv->count(TOKEN_PSOC) > 0)
        return psocDownload(run.ctrlType, run.ctrlId, run.path, run.image.get(), run.size, run.info, run.ctrlInvalid);
    return kStepGoOn;
}

int ITCtFlshCp::readCurrentVersions(FlashRun &run) {
    // Without a good query F, N and P stay empty and read as version 0 through at().
    if (!run.ctrlInvalid && run.infoSt == 0) {
        std::string app, nvdata;
        ITUtils::lastComponent(run.info, "APP", app);
        ITUtils::lastComponent(run.info, "NVDATA", nvdata);
        run.F = versionNumbers(app);
        run.N = versionNumbers(nvdata);
        run.P = versionNumbers(ITUtils::fieldText(run.info.packageVersion, sizeof run.info.packageVersion));
    }
    KeyValueAdapter &kv = *run.kv;
    run.bios = kv.count(TOKEN_BIOS) > 0;
    run.efibios = kv.count(TOKEN_EFIBIOS) > 0;
    run.fcode = kv.count(TOKEN_FCODE) > 0;
    run.cpld = kv.count(TOKEN_CPLD) > 0;
    run.fwFound = !(run.bios || run.efibios || run.fcode || run.cpld);
    return kStepGoOn;
}

// The image kind by its signature words, and whether it fits the controller.
int ITCtFlshCp::classifyImage(FlashRun &run) {
    if (!run.fwFound)
        return kStepGoOn;
    const ByteReader img(run.image.get(), run.size);
    // This first word leads to one kind alone: if the second signature is missing at offset 16, no
    // flag is set and the image is refused below.
    if (img.le32(0) == kCbbSignature0) {
        if (img.le32(16) == kCbbSignature1)
            run.isIT35Image = run.isOndraImage = true;
    } else {
        run.isPackage = img.le32(0) == 0x5ABC1234u && img.le32(4) == 0x5ADE5678u;
        // Refused here with its own message, ahead of the general signature error.
        if (run.isPackage && run.ctrlType == 16)
            return handleOuput(-1, "Unsupported image.");
        run.isIT3Image = img.le32(0) == 0xEA000000u && img.le32(4) == 0x5AFAA55Au && img.le32(8) == 0xA55AFAA5u &&
                         img.le32(12) == 0x5AA55AFAu;
        // Tests the second word whatever the first one holds: the bits kept by the mask must come
        // to 0 or 1. A file shorter than eight bytes cannot be of this kind.
        run.isIT35Image = img.has(4, 4) && (img.le32(4) & 0xA5155AFFu) <= 1;
    }
    const int ctrlType = run.ctrlType;
    // Type 16 takes the isIT3Image kind; type 15 takes the isIT35Image kind or a package.
    const bool signaturePassed =
        (run.isIT3Image && ctrlType == 16) || (run.isIT35Image && ctrlType == 15) || (run.isPackage && ctrlType == 15);
    if (!signaturePassed)
        return handleOuput(-1, "The image signature is invalid.");
    return kStepGoOn;
}

// The sum over the whole file must come to zero. Packages are summed by bytes modulo 256, so 0x01
// and 0xFF cancel out. Other images are summed as 32-bit little-endian words. An isOndraImage file
// is passed without a sum.
int ITCtFlshCp::checkChecksum(FlashRun &run) {
    if (!run.fwFound)
        return kStepGoOn;
    const ByteReader img(run.image.get(), run.size);
    bool validChecksum = run.isOndraImage;
    if (!run.isOndraImage && run.isPackage) {
        U8 sum = 0;
        for (U32 i = 0; i < run.size; ++i)
            sum = static_cast<U8>(sum + run.image[i]);
        validChecksum = sum == 0;
    } else if (!run.isOndraImage) {
        U32 sum = 0;
        // Stops at the last complete word; one to three trailing bytes are not counted.
        for (U32 i = 0; i + 4 <= run.size; i += 4)
            sum += img.le32(i);
        validChecksum = sum == 0;
    }
    if (!validChecksum)
        return handleOuput(-1, "The image checksum is invalid.");
    return kStepGoOn;
}

// Compares the image's version with the controller's and leaves flags for the next two steps. An
// invalid controller has no version to compare, so its flags stay false and no downgrade rule
// applies.
int ITCtFlshCp::readImageVersions(FlashRun &run) {
    if (!run.fwFound || run.ctrlInvalid)
        return kStepGoOn;
    const ByteReader img(run.image.get(), run.size);
    if (run.isPackage) {
        // Major and minor are packed into one number so that a single comparison orders them. A
        // controller at 16.12 gives 0x100C; an image with 16 in byte 15 and 0 in byte 14 gives
        // 0x1000 and counts as older.
        const U16 current = static_cast<U16>((at(run.P, 0) << 8) | at(run.P, 1));
        const U16 fresh = static_cast<U16>((img.u8(15) << 8) | img.u8(14));
        run.isPackageOld = current > fresh;
        return kStepGoOn;
    }
    // The header that carries the versions must lie inside the file.
    U64 hdr = 0, fwAt = 20, nvAt = 24;
    // Where the header starts depends on the image: its offset is stored at 24 or at 44, or it is
    // the start of the file for type 16. There the firmware major is byte 23 and the NVDATA major
    // and minor are bytes 27 and 26.
    if (run.isOndraImage) {
        hdr = img.le32(24);
        fwAt = 84;
        nvAt = 88;
    } else if (run.ctrlType == 15) {
        hdr = img.le32(44);
    }
    // nvAt is the larger field offset, so this bound covers the firmware field too. The 64-bit sum
    // keeps a huge header offset from wrapping past the test.
    if (hdr + nvAt + 4 > run.size)
        return handleOuput(-1, "The firmware header lies outside the image file.");
    const int major = img.u8(static_cast<size_t>(hdr + fwAt + 3));
    run.nvMajor = img.u8(static_cast<size_t>(hdr + nvAt + 3));
    run.nvMinor = img.u8(static_cast<size_t>(hdr + nvAt + 2));
    DEBUG_LOG(4, "ITCtFlshCp::process - image major=%d controller major=%d", major, at(run.F, 0));
    // Major numbers alone decide. A controller at 16.12 and an image at 16.0 count as the same
    // version, not as a downgrade.
    run.isFWOld = at(run.F, 0) > major;
    run.isFWSame = at(run.F, 0) == major;
    return kStepGoOn;
}

// Whether noreset may keep the controller from being reset.
int ITCtFlshCp::decideReset(FlashRun &run) {
    // For an invalid controller the noreset option has no effect: doNotPerformReset stays false
    // and sendRequest may reset it.
    if (run.ctrlInvalid || !run.noResetFlagSet)
        return kStepGoOn;
    if (!run.fwFound) {
        run.doNotPerformReset = true;
    } else if (run.isPackage) {
        if (run.isPackageOld)
            return handleOuput(-1, "noreset option is not allowed during package downgrade.");
        run.doNotPerformReset = true;
    } else if (run.isFWOld) {
        return handleOuput(-1, "noreset option is not allowed during firmware downgrade");
    } else if (run.isFWSame && run.ctrlType == 15) {
        // With equal majors on type 15, NVDATA must not go backwards without a reset. The versions
        // are packed as for packages, so 14.2 against an image with 14.1 is 0x0E02 over 0x0E01 and
        // is refused.
        const U16 current = static_cast<U16>((at(run.N, 0) << 8) | at(run.N, 1));
        if (current > static_cast<U16>((run.nvMajor << 8) | run.nvMinor))
            return handleOuput(-1, "NVDATA mismatch found.noreset option is not allowed");
        run.doNotPerformReset = true;
    } else {
        run.doNotPerformReset = true;
    }
    return kStepGoOn;
}

int ITCtFlshCp::gateVersions(FlashRun &run) {
    ZV_LIB_CMD_PARAM_T &req = run.req;
    // Clears every parameter, so those that later steps do not set go out as 0.
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_FLASH_CTRL_FIRMWARE;
    req.ctrlId = run.ctrlId;
    if (!run.fwFound)
        return kStepGoOn;
    const char *older = "The image file has older version than that of the controller. The firmware is not flashed.";
    // On type 16 a permitted downgrade must also be flagged in the request. On type 15 noverchk
    // merely skips the refusal and no flag is set.
    if (run.ctrlType == 16 && run.isFWOld) {
        if (!run.noVerChk)
            return handleOuput(-1, older);
        req.cmdParam_1b[1] = 1;
    } else if (run.ctrlType == 15 && (run.isFWOld || run.isPackageOld) && !run.noVerChk) {
        return handleOuput(-1, older);
    }
    return kStepGoOn;
}

int ITCtFlshCp::buildRequest(FlashRun &run) {
    ZV_LIB_CMD_PARAM_T &req = run.req;
    // If several kinds are given, bios wins over efibios and efibios over fcode; cpld then
    // overrides them all. Firmware is type 0.
    U8 flashType = run.bios ? 1 : run.efibios ? 3 : run.fcode ? 2 : 0;
    if (run.cpld) {
        // CPLD images are accepted for one product name, and not on type 16.
        if (run.ctrlType == 16 ||
            ITUtils::fieldText(run.info.productName, sizeof run.info.productName) != kCpldProductName)
            return handleOuput(-1, "CPLD download is un-supported");
        flashType = 5;
    }
    req.cmdParam_1b[0] = flashType;
    // doNotPerformReset is the verdict of decideReset; the option by itself is not enough to set
    // the parameter.
    if (run.noResetFlagSet && run.doNotPerformReset)
        req.cmdParam_1b[2] = 1;
    if (run.kv->count(TOKEN_FORCE) > 0)
        req.cmdParam_1b[4] = 8;
    req.dataSize = run.size;
    // The request borrows the buffer, so run.image must be kept until the request has returned.
    req.pData = run.image.get();
    DEBUG_LOG(4, "ITCtFlshCp::process - flash type=%d downgrade=%d noreset=%d force=%d size=%u", flashType,
              req.cmdParam_1b[1], req.cmdParam_1b[2], req.cmdParam_1b[4], run.size);
    return kStepGoOn;
}

// The flash request, the reset an IR controller needs, and the outcome.
int ITCtFlshCp::sendRequest(FlashRun &run) {
    say("Downloading image.Please wait...\n\n");
    const U32 st = ITUtils::sendRequest(run.ctrlType, run.req);
    DEBUG_LOG(4, "ITCtFlshCp::process - flash status=0x%x", st);
    if (st == 0) {
        // Type 16 gets its reset as a separate request here. For type 15 no reset is sent from
        // this code; the noreset parameter goes along with the flash itself.
        if (run.ctrlType == 16 && !run.doNotPerformReset) {
            const int rst = ITUtils::zvResetCtrl(run.ctrlType, run.ctrlId);
            // At this point the image is already flashed, yet the command ends with -1 because the
            // reset failed.
            if (rst != 0) {
                char text[80];
                std::snprintf(text, sizeof text, "Reset Controller failed. Return code = 0x%x\n",
                              static_cast<unsigned>(rst));
                handleOuput(rst, text);
                return -1;
            }
        }
        const char *done = run.bios      ? "Bios Flash Successful"
                           : run.efibios ? "EFI Bios Flash Successful"
                           : run.fcode   ? "Fcode Flash Successful"
                           : run.cpld    ? "CPLD Flash Successful"
                                         : "Firmware Flash Successful";
        handleOuput(0, done);
        DEBUG_LOG(3, "Exiting ITCtFlshCp::process retCode=0");
        return 0;
    }
    for (const StatusText &t : kStatusTexts) {
        if (t.status != st)
            continue;
        std::string text = t.fw ? getfwerrordescription(static_cast<int>(st)) : "";
        if (text.empty())
            text = t.text;
        // Reported with its warning text, but with result 0.
        if (st == kCriticalFlashOk) {
            handleOuput(0, text);
            return 0;
        }
        DEBUG_LOG(3, "Exiting ITCtFlshCp::process retCode=0x%x", st);
        return handleOuput(static_cast<int>(st), text);
    }
    handleOuput(static_cast<int>(st), "Flash failed.");
    DEBUG_LOG(3, "Exiting ITCtFlshCp::process retCode=-1");
    return -1;
}

// Flashes the PSoC. The matching part is cut out of the file when one is found; otherwise the
// whole file as read by readImage is handed over. Capability checks come before the copy, so a
// refusal sends nothing.
int ITCtFlshCp::psocDownload(int ctrlType, U32 ctrlId, const std::string &path, const U8 *image, U32 size,
                             const TZ_CTRL_INFO &info, bool ctrlInvalid) {
    DEBUG_LOG(3, "Entering ITCtFlshCp::psocDownload");
    if (ctrlType == 16)
        return handleOuput(-1, "PSoC programming is not supported on this controller");
    if (ctrlInvalid) {
        char text[120];
        std::snprintf(text, sizeof text, "Controller %d is in invalid state.Un-supported command to flash PSoC.",
                      static_cast<int>(ctrlId));
        return handleOuput(-1, text);
    }
    // Whether a PSoC is there and its part rest on the IOC facts (its message
    // version) unless its data was read.
    if (info.itFactsStatus != 0 && !bitOf(info.adapterOperations6, 13) && !bitOf(info.adapterOperations6, 10)) {
        char text[96];
        std::snprintf(text, sizeof text, "Failed to read IOC FACTS (status 0x%X)", info.itFactsStatus);
        return handleOuput(static_cast<int>(info.itFactsStatus), text);
    }
    const bool isPSOCUpdateSupported = bitOf(info.adapterOperations5, 11);
    const bool isPSOCPartInfoSupported = bitOf(info.adapterOperations6, 13);
    // Part numbers are compared as 16-bit numbers on both sides, so leading zeros make no
    // difference: "05123" equals "5123".
    const U16 ctrlPartNumber =
        static_cast<U16>(std::atoi(ITUtils::fieldText(info.pSoCPartNumber, sizeof info.pSoCPartNumber).c_str()));
    DEBUG_LOG(3, "ITCtFlshCp::psocDownload - ctrlPartNumber:%d", ctrlPartNumber);
    // The handler reads the file again into a buffer of its own, and the offset and size found
    // below refer to that buffer, not to image.
    if (!imgHandler.readFile2Buffer(path.c_str()))
        return handleOuput(-1, "Read File failed");
    imgHandler.getFlashHeadersInMem();
    const ImageHandler::PsocComponent found = imgHandler.findPsocComponent(
        [ctrlPartNumber](const char *bpn) { return static_cast<U16>(std::atoi(bpn)) == ctrlPartNumber; });
    // partFound switches on the capability checks, while a header says there is a part to cut out.
    // Without a header the size stays 0 and is not used.
    const bool bpnPresent = found.partFound, psocBPNFound = found.header != nullptr;
    const U32 psocImageOffset = found.offset, fileSize = found.header ? found.header->hdr.flashSize : 0;
    DEBUG_LOG(3, "ITCtFlshCp::psocDownload - psocBPNFound:%d psocImageOffset:0x%x fileSize:0x%x", psocBPNFound,
              psocImageOffset, fileSize);
    if (bpnPresent && !isPSOCUpdateSupported)
        return handleOuput(-1, "Controller does not support PSOC Update.");
    if (bpnPresent && !isPSOCPartInfoSupported)
        return handleOuput(-1, "Controller does not support PSOC Part Information.");
    std::unique_ptr<U8[]> part;
    const U8 *psocImage = image;
    U64 psocSize = size;
    if (psocBPNFound) {
        // Added in 64 bits: as 32-bit numbers 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the
        // test.
        if (static_cast<U64>(psocImageOffset) + fileSize > imgHandler.file_size)
            return handleOuput(-1, "The PSoC image lies outside the image file.");
        // part owns the copy and must outlive PSOCProgramming, since psocImage points into it.
        part.reset(new (std::nothrow) U8[fileSize]);
        if (!part)
            return handleOuput(-1, "Buffer allocation failed for fileBufferPtr");
        std::memcpy(part.get(), imgHandler.file_buffer + psocImageOffset, fileSize);
        psocImage = part.get();
        psocSize = fileSize;
    }
    // This hash goes to the log alone, to identify the bytes handed over; it decides nothing.
    U32 sum = 0;
    for (U64 i = 0; i < psocSize; ++i)
        sum = sum * 31 + psocImage[i];
    DEBUG_LOG(3, "ITCtFlshCp::psocDownload - image handed over: %llu bytes, hash 0x%08x",
              static_cast<unsigned long long>(psocSize), sum);
    say("Downloading image.Please wait...\n\n");
    // The cast is there because the function takes a non-const pointer, while image arrives as
    // const.
    const int rc = PSOCProgramming(ctrlId, const_cast<U8 *>(psocImage), psocSize);
    DEBUG_LOG(3, "Exiting ITCtFlshCp::psocDownload retCode=%d", rc);
    if (rc == 0)
        return handleOuput(0, "CRITICAL! PSoC programming successful. Please power cycle the system for changes to "
                              "take effect.");
    return handleOuput(rc, "PSoC programming failed.");
}
