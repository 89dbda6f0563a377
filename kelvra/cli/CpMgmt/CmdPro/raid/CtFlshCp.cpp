/*
 * Checks a firmware image file against the controller, then downloads and flashes it. process
 * lists a fixed chain of steps that hand their findings on through one FlashRun, while the headers
 * found in the file stay in headers_. A step returns kStepGoOn to pass control on; another value
 * ends the work with that status. The steps before closeLeftDownload only read and compare. Once
 * openDownload succeeds the controller holds an open download, so a failed transfer or flash
 * command is followed by a close command.
 */
#include "CtFlshCp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "RaidManager.h"
#include "UserFile.h"
#include "Resource.h"
#include "RunOptions.h"
#include "System.h"
#include "TzDcmd.h"
#include "CmdDcmd.h"
#include "json/elements.h"

using kelvra::util::ByteReader;

namespace fwimage {

namespace {

// Family words of the header search: the chip and board generation tags
// ("KVC0".."KVC9", "KVB0".."KVB7") and the signed-image word.
const U32 kFlashCheckword[19] = {0x3043564Bu, 0x3143564Bu, 0x3243564Bu, 0x3343564Bu, 0x3443564Bu,
                                 0x3543564Bu, 0x3643564Bu, 0x3743564Bu, 0x3843564Bu, 0x3943564Bu,
                                 0x3042564Bu, 0x3142564Bu, 0x3242564Bu, 0x3342564Bu, 0x3442564Bu,
                                 0x3542564Bu, 0x3642564Bu, 0x3742564Bu, 0xEB000042u};
// Offsets within a block at which findFlashHdr looks for a header word, tried in this order.
const U16 kFlashLocs[4] = {0, 0x20, 0x2020, 0xFF80};

bool isCheckword(U32 w) {
    for (U32 c : kFlashCheckword)
        if (c == w)
            return true;
    return false;
}

} // namespace

// These fields are read from fixed offsets of the stored header bytes, numbers as little-endian.
// The name is always four characters, so a shorter one must be compared with its padding, as in
// "APP ".
U32 FoundHeader::checkWord() const { return ByteReader(bytes.data(), bytes.size()).le32(0); }
std::string FoundHeader::name() const { return ByteReader(bytes.data(), bytes.size()).text(16, 4); }
U32 FoundHeader::flashSize() const { return ByteReader(bytes.data(), bytes.size()).le32(24); }
U32 FoundHeader::versionOffset() const { return ByteReader(bytes.data(), bytes.size()).le32(28); }
U32 FoundHeader::environmentOffset() const { return ByteReader(bytes.data(), bytes.size()).le32(40); }

// The offset counts from the start of the header bytes, and the text runs to a NUL or to the end
// of those bytes. An offset at or past the end gives false and leaves out untouched.
bool FoundHeader::version(std::string &out) const {
    ByteReader r(bytes.data(), bytes.size());
    U32 at = versionOffset();
    if (at >= bytes.size())
        return false;
    size_t n = 0;
    while (at + n < bytes.size() && r.u8(at + n) != 0)
        ++n;
    out = r.text(at, n);
    return true;
}

// Compares number by number, so "5.10" beats "5.9" because 10 - 9 is 1, where a text comparison
// would say the opposite. The characters between numbers are stepped over without being compared.
// The result is negative, zero or positive for a older than, equal to or newer than b.
short CompareVersion(const char *a, const char *b) {
    short pending = 0;
    for (;;) {
        U16 va = 0, vb = 0;
        while (std::isdigit(static_cast<unsigned char>(*a)))
            va = static_cast<U16>(va * 10 + (*a++ - '0'));
        while (std::isdigit(static_cast<unsigned char>(*b)))
            vb = static_cast<U16>(vb * 10 + (*b++ - '0'));
        if (*a == '\0' && *b != '\0')
            pending = -1;
        else if (*b == '\0' && *a != '\0')
            pending = 1;
        // A numeric difference outranks a difference in length. "5.1" against "5.1.2" has equal
        // numbers when a ends, so pending gives -1; "6" against "5.9" gives 1 although a is the
        // shorter text.
        short diff = static_cast<short>(va - vb);
        if (diff != 0 || *a == '\0' || *b == '\0') {
            const short result = diff != 0 ? diff : pending;
            DEBUG_LOG(3, "Exiting CtFlshCp::CompareVersion with result:%d", result);
            return result;
        }
        ++a;
        ++b;
    }
}

// Index 3 writes TempRom_3.bin, and the longest name, with index 255, still fits the array. A
// failure is only printed, so the caller does not learn of it.
void DumpImage(const U8 *data, U32 length, U8 index) {
    char name[32];
    std::snprintf(name, sizeof name, "TempRom_%d.bin", index);
    ReplaceFile out;
    if (!out.open(name) || !out.write(data, length) || !out.commit())
        printOutsideAnswer("Failed to dump temp ROM image!\n");
}

} // namespace fwimage

namespace {

using fwimage::FoundHeader;
using fwimage::kBlockSize;
using fwimage::kChunkSize;
using fwimage::kFlashHdrSize;

// Status reported when the image cannot be opened or its size is not a whole number of blocks.
const int kFlashImageBad = 17;
// A flash status that flashImage counts as success; reportSuccess then asks for a shutdown instead
// of a reboot.
const int kShutdownRequired = 0x99;

// `count` bytes at `offset` of the file, only when they lie within `size`.
bool readAt(std::FILE *file, U32 size, U64 offset, U64 count, std::vector<U8> &out) {
    // The first test keeps the subtraction from wrapping: with size 0x100 and offset 0xFC, 4 bytes
    // remain and a count of 8 is refused. Both tests come before the buffer is sized, so a wild
    // length taken from the file allocates nothing.
    if (offset > size || count > size - offset)
        return false;
    out.assign(static_cast<size_t>(count), 0);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    return count == 0 || std::fread(out.data(), 1, out.size(), file) == out.size();
}

// Tests bit b of the 32-bit word that starts at a byte offset into the controller information.
// Copying the word avoids an unaligned access. The caller must keep offset + 4 within the
// structure.
bool bit(const TZ_CTRL_INFO &info, size_t offset, unsigned b) {
    U32 w = 0;
    std::memcpy(&w, reinterpret_cast<const U8 *>(&info) + offset, 4);
    return (w >> b) & 1;
}

// A field that is filled completely has no NUL, so the length is capped at n.
std::string fixedText(const char *p, size_t n) { return std::string(p, strnlen(p, n)); }

// The value of `name` among the NUL-ended "name=value" strings of `env`.
bool envValue(const std::string &env, const std::string &name, std::string &value) {
    size_t p = 0;
    // An empty string ends the list, as does the end of env, so bytes after a double NUL are not
    // looked at.
    while (p < env.size() && env[p] != '\0') {
        size_t end = env.find('\0', p);
        if (end == std::string::npos)
            end = env.size();
        std::string entry = env.substr(p, end - p);
        // The '=' must follow the name directly. For "PACKAGE=24.1" the name "PACKAGE" gives
        // "24.1", while "PACK" does not match because the character after it is 'A'.
        if (entry.compare(0, name.size(), name) == 0 && entry.size() > name.size() && entry[name.size()] == '=') {
            value = entry.substr(name.size() + 1);
            return true;
        }
        p = end + 1;
    }
    return false;
}

} // namespace

CtFlshCp::~CtFlshCp() {}

// Types other than 7 give null, so the caller has to test the result.
CtFlshCp *CtFlshCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new CtFlshCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *CtFlshCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(104);
    return list;
}

// 0xFFFFFFFF stands for a file that could not be opened. checkImageSize and openImageFile both
// test for it, so it must not be taken for a real size.
U32 CtFlshCp::getFileSize(const std::string &path, InputFile &image) {
    // Only regular files: a link, a FIFO, a directory or a device has no
    // image size. The file stays open for the download.
    if (!image.open(path, 0xFFFFFFFEu, true))
        return 0xFFFFFFFFu;
    DEBUG_LOG(3, "Exiting CtFlshCp::getFileSize - Length of the file=%ld", static_cast<long>(image.size()));
    return static_cast<U32>(image.size());
}

// length serves both as the buffer's capacity and as the request's length. Open, close and flash
// pass a null buffer with length 0, and open and flash carry their argument in the mailbox word.
// ctrl must not be null, which process checks before the steps run.
int CtFlshCp::SendFlashCmd(U32 opcode, U32 mboxWord0, const void *data, CpController *ctrl, U32 length) {
    if (length)
        DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - Executing command - Data length=%ld", static_cast<long>(length));
    else
        DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - Executing command - Data length is zero");
    DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - opcode=0x%08X mbox0=0x%X", opcode, mboxWord0);
    DCMD_MBOX m = zfi::mboxW0(mboxWord0);
    int st = cmddcmd::send(ctrl->getController(), opcode, m, const_cast<void *>(data), length, length);
    DEBUG_LOG(4, "CtFlshCp::SendFlashCmd - opcode=0x%08X status=0x%X", opcode, st);
    return st;
}

// Returns the status it reports, so a step can refuse and leave in one statement.
int CtFlshCp::refuse(int status, const std::string &text) {
    failedReads().refuse();
    handleOuput(status, text);
    return status;
}

// Walks the range block by block and probes the offsets of kFlashLocs in each. An empty component
// name accepts the first header found. out is written only on a match.
bool CtFlshCp::findFlashHdr(std::FILE *file, U32 size, U32 start, U32 length, const std::string &component,
                            FoundHeader &out) {
    // Kept in 64 bits, because start plus length may pass the 32-bit range.
    const U64 end = static_cast<U64>(start) + length;
    for (U64 base = start; base < end && base < size; base += kBlockSize) {
        for (U16 loc : fwimage::kFlashLocs) {
            std::vector<U8> word;
            if (!readAt(file, size, base + loc, 4, word))
                continue;
            if (!fwimage::isCheckword(ByteReader(word.data(), 4).le32(0)))
                continue;
            // A header cut short by the end of the file is no header.
            FoundHeader h;
            if (!readAt(file, size, base + loc, kFlashHdrSize, h.bytes))
                break;
            // This is the start of the block, not the place where the word was found: a header at
            // 0x20 of the first block has base 0. Component size and environment offset are
            // counted from here.
            h.base = static_cast<U32>(base);
            if (component.empty() || h.name() == component) {
                out = h;
                return true;
            }
            // The first header word settles the block. A header with another name moves the search
            // on to the next block, not to the next offset.
            break;
        }
    }
    return false;
}

int CtFlshCp::findFlashHdrList(std::FILE *file, U32 size) {
    // Type 1 images may have any length; the others must be a whole number of blocks. fwType_ must
    // therefore be set by checkImageSize before this runs.
    if (fwType_ != 1 && size % kBlockSize != 0)
        return 1;
    headers_.clear();
    U64 offset = 0;
    while (offset < size) {
        FoundHeader h;
        if (!findFlashHdr(file, size, static_cast<U32>(offset), static_cast<U32>(size - offset), "", h))
            break;
        headers_.push_back(h);
        // A component of no length would never move the walk on.
        if (h.flashSize() == 0)
            break;
        // The next search starts behind this component: base 0x10000 with size 0x40000 goes on at
        // 0x50000. The sum is 64-bit and cannot wrap, and one past the file's end finishes the
        // loop.
        offset = static_cast<U64>(h.base) + h.flashSize();
    }
    // Success means at least one header, which lets checkFamilyWord use headers_[0] without a
    // test.
    return headers_.empty() ? 1 : 0;
}

// The environment is a 4-byte little-endian length followed by that many bytes, located from the
// component's base. The result is 0 with the text, 1 when the file has no such component, and -1
// when the data does not lie within the file. env is changed only on 0.
int CtFlshCp::readFlashImgEnvData(std::FILE *file, U32 size, const std::string &component, std::string &env) {
    FoundHeader h;
    if (!findFlashHdr(file, size, 0, size, component, h))
        return 1;
    const U64 at = static_cast<U64>(h.base) + h.environmentOffset();
    std::vector<U8> word, text;
    if (!readAt(file, size, at, 4, word))
        return -1;
    const U32 length = ByteReader(word.data(), 4).le32(0);
    if (!readAt(file, size, at + 4, length, text))
        return -1;
    env.assign(text.begin(), text.end());
    return 0;
}

// The status of the close is dropped, so the report shows the failure that led here.
int CtFlshCp::closeAndReport(CpController *ctrl, int status, const std::string &text) {
    SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
    return refuse(status, text);
}

// State of one run, filled step by step. app, module and cpldHdr point into headers_, so that
// vector must not be changed once classifyHeaders has run.
struct CtFlshCp::FlashRun {
    CpController *ctrl = nullptr;
    KeyValueAdapter *kv = nullptr;
    Adapter *adp = nullptr;
    std::string path;
    bool noSigChk = false, noVerChk = false, resetNow = false, force = false, locale = false;
    InputFile image;
    U32 size = 0;
    std::FILE *file = nullptr;
    TZ_CTRL_INFO info;
    int oem = 0;
    // The headers the version walk chose.
    const FoundHeader *app = nullptr, *module = nullptr, *cpldHdr = nullptr;
    bool cpldSupported = false;
    bool older = false, pkgFound = false, fwFound = false, shutdown = false;
    std::string current, fresh;
    U32 downloadStart = 0, downloadSize = 0;
};

int CtFlshCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CtFlshCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd)
        return -1;
    std::memset(msgStr, 0, sizeof msgStr);
    KeyValueAdapter kv(*cmd->getAttributeList());
    FlashRun run;
    run.ctrl = ctrl;
    run.kv = &kv;
    std::memset(&run.info, 0, sizeof run.info);
    using Step = int (CtFlshCp::*)(FlashRun &);
    // The order matters. The controller information must be there before its option bits are
    // tested, the headers before they are classified and compared, and each refusal based on the
    // image must come before openDownload. closeLeftDownload has to precede the open, and
    // choosePsocComponent sets the range that the open and the download use.
    const Step steps[] = {&CtFlshCp::refuseUnsupportedOptions,
                          &CtFlshCp::connectAdapter,
                          &CtFlshCp::readFlags,
                          &CtFlshCp::checkImageSize,
                          &CtFlshCp::readControllerInfo,
                          &CtFlshCp::openImageFile,
                          &CtFlshCp::findHeaders,
                          &CtFlshCp::checkFamilyWord,
                          &CtFlshCp::classifyHeaders,
                          &CtFlshCp::compareVersions,
                          &CtFlshCp::refuseOlderImage,
                          &CtFlshCp::closeLeftDownload,
                          &CtFlshCp::choosePsocComponent,
                          &CtFlshCp::openDownload,
                          &CtFlshCp::downloadImage,
                          &CtFlshCp::flashImage,
                          &CtFlshCp::reportSuccess};
    return runDownloadSteps(*this, run, steps);
}

int CtFlshCp::refuseUnsupportedOptions(FlashRun &run) {
    // One of these options is enough to refuse, and being the first step this happens before the
    // adapter is fetched or the file opened.
    for (U16 t : {TOKEN_BIOS, TOKEN_EFIBIOS, TOKEN_FCODE, TOKEN_PSOC, TOKEN_CPLD, TOKEN_FORCE_HCB})
        if (run.kv->count(t) > 0) {
            DEBUG_LOG(4,
                      "CtFlshCp::process - TOKEN_BIOS/TOKEN_EFIBIOS/TOKEN_FCODE/TOKEN_PSOC/TOKEN_CPLD/TOKEN_FORCE_HCB "
                      "- options are not supported");
            return refuse(-1, "Un-supported command");
        }
    return kStepGoOn;
}

int CtFlshCp::connectAdapter(FlashRun &run) {
    RaidManager *rm = RaidManager::getInstance(run.ctrl->getController());
    if (!rm)
        return -1;
    // This failure is passed on as a bare status, without an answer text; only a missing adapter
    // is reported here.
    int st = rm->initialize();
    if (st != 0)
        return st;
    if (rm->getAdapter(&run.adp) != 0 || !run.adp) {
        Resource *r = Resource::getInstance();
        std::snprintf(msgStr, sizeof msgStr, "%s", r && r->getCliMessage(61) ? r->getCliMessage(61) : "");
        return refuse(-1, msgStr);
    }
    return kStepGoOn;
}

int CtFlshCp::readFlags(FlashRun &run) {
    if (const char *refusal = imagePathOption(*run.kv, run.path))
        return refuse(-1, refusal);
    KeyValueAdapter &kv = *run.kv;
    run.noSigChk = kv.count(TOKEN_NOSIGCHK) > 0;
    run.noVerChk = kv.count(TOKEN_NOVERCHK) > 0;
    run.resetNow = kv.count(TOKEN_RESETNOW) > 0;
    run.force = kv.count(TOKEN_FORCE) > 0;
    // The three options are merged because they are refused alike later: readControllerInfo or
    // openImageFile stops the run, and only the message differs.
    run.locale = kv.count(TOKEN_DUAL) > 0 || kv.count(TOKEN_ACTIVE) > 0 || kv.count(TOKEN_BACKUP) > 0;
    return kStepGoOn;
}

int CtFlshCp::checkImageSize(FlashRun &run) {
    run.size = getFileSize(run.path, run.image);
    DEBUG_LOG(4, "CtFlshCp::process - FileSize=%d", static_cast<int>(run.size));
    fwType_ = 0;
    if (run.kv->count(TOKEN_FWTYPE) > 0) {
        int t = run.kv->get(TOKEN_FWTYPE, 0)->getIntValue();
        // Values other than 0, 1 and 3 become 4, which is refused below. For example, 2 and 7 both
        // end as an invalid type, while a missing option leaves 0.
        fwType_ = t == 0 ? 0 : t == 1 ? 1 : t == 3 ? 3 : 4;
    }
    DEBUG_LOG(4, "CtFlshCp::process - FW Type=%d", fwType_);
    if (fwType_ == 4)
        return refuse(-1, "Invalid FW Type");
    // A type 1 file that could not be opened passes here and is caught in openImageFile.
    if (fwType_ != 1 && fwType_ != 3 && (run.size == 0xFFFFFFFFu || run.size % kBlockSize != 0)) {
        std::snprintf(msgStr, sizeof msgStr, "Failed to validate Image file %s", run.path.c_str());
        return refuse(kFlashImageBad, msgStr);
    }
    if (fwType_ == 3)
        return refuse(-1, "Unsupported Command.");
    return kStepGoOn;
}

int CtFlshCp::readControllerInfo(FlashRun &run) {
    int st = cmddcmd::send(run.ctrl->getController(), TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &run.info, sizeof run.info);
    if (st != 0)
        return refuse(st, "Failed to get controller information");
    const bool dual = (run.info.adapterOperations4 >> 9) & 1;
    if (run.locale && dual)
        return refuse(-1, "Unsupported Command.");
    return kStepGoOn;
}

int CtFlshCp::openImageFile(FlashRun &run) {
    // For an unopened file the stream is not asked for; the null pointer leads to the refusal
    // below.
    run.file = run.size == 0xFFFFFFFFu ? nullptr : run.image.stream();
    if (!run.file) {
        std::snprintf(msgStr, sizeof msgStr, "Image file %s open failed", run.path.c_str());
        return refuse(-1, msgStr);
    }
    if (run.locale)
        return refuse(-1, "Dual FW update not supported");
    // Tested before the download so that an impossible request costs no transfer. flashImage tests
    // the same bit again on information read afresh.
    if (run.resetNow && !bit(run.info, 1956, 16))
        return refuse(-1, "Online FW update not supported");
    int st = run.adp->getOem(&run.oem);
    if (st != 0)
        return refuse(st, "Failed to get controller information");
    return kStepGoOn;
}

int CtFlshCp::findHeaders(FlashRun &run) {
    DEBUG_LOG(4, "CtFlshCp::process - Finding flash headers");
    if (findFlashHdrList(run.file, run.size) != 0)
        return refuse(-1, "The image file is invalid!!!");
    return kStepGoOn;
}

int CtFlshCp::checkFamilyWord(FlashRun &run) {
    // With this option the image's family is not compared at all. Otherwise only the first header
    // of the file is compared with the running firmware's word.
    if (run.noSigChk)
        return kStepGoOn;
    DEBUG_LOG(4, "CtFlshCp::process - Current firmware Image's Checkword=0x%x", run.info.imageCheckWord);
    DEBUG_LOG(4, "CtFlshCp::process - New firmware Image's Checkword=0x%x", headers_[0].checkWord());
    if (headers_[0].checkWord() != run.info.imageCheckWord)
        return refuse(-1, "checkword not matched. Image file is invalid!!!");
    return kStepGoOn;
}

// The application or module header ends the walk; a CPLD header counts only
// as the last one of a list without either.
int CtFlshCp::classifyHeaders(FlashRun &run) {
    if (run.noVerChk)
        return kStepGoOn;
    bool cpldSeen = false;
    // A name other than CPLD clears cpldHdr again, so "CPLD" followed by an unrelated component
    // leaves it null while cpldSeen stays true. An "APP " header after "CPLD" ends the walk with
    // both pointers set, and compareVersions then prefers the application.
    for (const FoundHeader &h : headers_) {
        std::string n = h.name();
        if (n == "APP ") {
            run.app = &h;
            break;
        }
        if (n == "TMMC") {
            run.module = &h;
            break;
        }
        if (n == "CPLD") {
            cpldSeen = true;
            run.cpldHdr = &h;
        } else {
            run.cpldHdr = nullptr;
        }
    }
    // Only the version comparison is dropped for this OEM value; cpldSeen still counts in the
    // refusal below.
    if (run.oem == 2)
        run.cpldHdr = nullptr;
    // Zero until the adapter says otherwise, so a query that sets nothing counts as not
    // upgradable.
    U32 upgradable = 0;
    run.adp->isupgradableCPLD(&upgradable);
    run.adp->isCpldSupported(&run.cpldSupported);
    if (cpldSeen && run.cpldSupported && !upgradable)
        return refuse(-1, "UpgradableCPLD is not supported on this controller");
    return kStepGoOn;
}

int CtFlshCp::compareVersions(FlashRun &run) {
    if (run.noVerChk)
        return kStepGoOn;
    // One comparison at most is made, with the application first. An image without a recognised
    // component passes with older still false.
    if (run.app)
        return compareAppVersions(run);
    // force, or bit 0 of the cpld field, skips this comparison, and a module header is then
    // considered if there is one.
    if (run.cpldHdr && run.cpldSupported && !(run.info.cpld & 1) && !run.force)
        return compareCpldVersions(run);
    if (run.module)
        return compareModuleVersions(run);
    return kStepGoOn;
}

// The package version of the environment first, else the running application.
int CtFlshCp::compareAppVersions(FlashRun &run) {
    const TZ_CTRL_INFO &info = run.info;
    std::string version;
    if (!run.app->version(version))
        return refuse(-1, "The image file is invalid!!!");
    const TZ_FLASH_COMP_INFO *running = nullptr;
    // The reported count is capped at the eight entries looked at, so a larger value cannot lead
    // past them.
    const U32 n = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
    DEBUG_LOG(4, "CtFlshCp::process - Image component count=%d", static_cast<int>(n));
    for (U32 i = 0; i < n && !running; ++i)
        if (std::strncmp(reinterpret_cast<const char *>(info.imageComponent[i].name), "APP", 3) == 0) {
            running = &info.imageComponent[i];
            DEBUG_LOG(4, "CtFlshCp::process - APP image found");
        }
    const std::string pkg = fixedText(info.packageVersion, sizeof info.packageVersion);
    // Package versions are compared only if the controller reports one and the environment starts
    // inside the component.
    if (!pkg.empty() && run.app->environmentOffset() < run.app->flashSize()) {
        std::string env, value;
        // Only a negative result means a broken image. A result of 1 leaves env empty, so no
        // PACKAGE value is found and the application version decides.
        if (readFlashImgEnvData(run.file, run.size, "APP ", env) < 0)
            return refuse(-1, "The image file is invalid!!!");
        if (envValue(env, "PACKAGE", value)) {
            DEBUG_LOG(4, "CtFlshCp::process - PACKAGE string found in the firmware environment variable");
            run.current = pkg;
            run.fresh = value;
            run.pkgFound = true;
            DEBUG_LOG(4, "CtFlshCp::process - currPkg=%s newPkg=%s ", run.current.c_str(), run.fresh.c_str());
            // Equal counts as old too. A new "24.7" against a running "24.10" gives 7 - 10 = -3
            // and is refused later by refuseOlderImage.
            if (fwimage::CompareVersion(run.fresh.c_str(), run.current.c_str()) <= 0) {
                run.older = true;
                DEBUG_LOG(4, "CtFlshCp::process - New firmware package version is old");
            }
        }
    }
    // Used only when no package version was found. If the controller lists no application either,
    // nothing is compared and reportSuccess names no versions.
    if (!run.pkgFound && running) {
        run.current = fixedText(reinterpret_cast<const char *>(running->version), sizeof running->version);
        run.fresh = version;
        run.fwFound = true;
        if (fwimage::CompareVersion(run.fresh.c_str(), run.current.c_str()) <= 0) {
            run.older = true;
            DEBUG_LOG(4, "CtFlshCp::process - New firmware version is old");
        }
    }
    return kStepGoOn;
}

// Base part and revision: "<base>-<revision>" on both sides.
int CtFlshCp::compareCpldVersions(FlashRun &run) {
    std::string version;
    if (!run.cpldHdr->version(version))
        return refuse(-1, "The image file is invalid!!!");
    run.current = fixedText(reinterpret_cast<const char *>(run.info.cpldUserCodeDefinition),
                            sizeof run.info.cpldUserCodeDefinition);
    run.fresh = version;
    const std::string &fresh = run.fresh, &current = run.current;
    size_t dn = fresh.find('-'), dc = current.find('-');
    // The image needs text on both sides of the dash: "25-004" passes, while "-004", "25-" and
    // "25004" are refused.
    if (dn == std::string::npos || dn == 0 || dn + 1 >= fresh.size())
        return refuse(-1, "The Image does not have basePart number revision number");
    if (fresh.substr(0, dn) != current.substr(0, dc))
        return refuse(-1, "The Image basePart number and controller basePart are different");
    run.fwFound = true;
    // A controller text without a dash is taken whole as the base part, and its revision is empty.
    std::string currentRev = dc == std::string::npos ? "" : current.substr(dc + 1);
    // The running revision is the first argument here, so zero or more means the image is not
    // newer. Running "25-003" against a new "25-004" gives 3 - 4 = -1 and goes on.
    if (fwimage::CompareVersion(currentRev.c_str(), fresh.substr(dn + 1).c_str()) >= 0) {
        run.older = true;
        DEBUG_LOG(4, "CtFlshCp::process - New CPLD version is old");
    }
    return kStepGoOn;
}

int CtFlshCp::compareModuleVersions(FlashRun &run) {
    TZ_BBU_DESIGN_INFO design;
    std::memset(&design, 0, sizeof design);
    int st = cmddcmd::send(run.ctrl->getController(), TZ_DCMD_BBU_GET_DESIGN_INFO, zfi::mbox(), &design, sizeof design);
    if (st != 0)
        return refuse(st, "Get BBU Design Information Failed");
    std::string version;
    if (!run.module->version(version))
        return refuse(-1, "The image file is invalid!!!");
    run.current = fixedText(reinterpret_cast<const char *>(design.moduleVersion), sizeof design.moduleVersion);
    run.fresh = version;
    run.fwFound = true;
    // Only the first six characters are compared, and as text. An equal version passes here,
    // unlike in the application and CPLD comparisons.
    if (std::strncmp(run.fresh.c_str(), run.current.c_str(), 6) < 0) {
        run.older = true;
        DEBUG_LOG(4, "CtFlshCp::process - BBU module version is old");
    }
    return kStepGoOn;
}

int CtFlshCp::refuseOlderImage(FlashRun &run) {
    // The comparisons only set the flag and the refusal happens here. Under noVerChk they do not
    // run, so the flag stays false.
    if (run.older)
        return refuse(-1, "The image file has older version than or same as that on the controller. The controller is "
                          "not flashed");
    return kStepGoOn;
}

int CtFlshCp::closeLeftDownload(FlashRun &run) {
    if (run.kv->count(TOKEN_FORCECLOSE) > 0) {
        // The status is only logged, so a failed close does not stop the run; openDownload meets a
        // download that is still open.
        int cst = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, run.ctrl, 0);
        DEBUG_LOG(4, "CtFlshCp::process - forceclose status=0x%X", cst);
    }
    return kStepGoOn;
}

// A PSoC package: the component whose part number is the board's, after its
// version is compared with the running one.
int CtFlshCp::choosePsocComponent(FlashRun &run) {
    // The whole file is the default range. Only a matching PSoC component narrows it, so both
    // values must be set before the early return below.
    run.downloadStart = 0;
    run.downloadSize = run.size;
    bool psoc = false;
    for (const FoundHeader &h : headers_)
        psoc = psoc || h.name() == "PBLP";
    if (!psoc)
        return kStepGoOn;
    const TZ_CTRL_INFO &info = run.info;
    const std::string partText =
        fixedText(reinterpret_cast<const char *>(info.pSoCPartNumber), sizeof info.pSoCPartNumber);
    const long ctrlPart = std::strtol(partText.c_str(), nullptr, 10);
    DEBUG_LOG(3, "CtFlashCp::process - ctrlPartNumber:%d", static_cast<int>(ctrlPart));
    // Both bits are required; either one missing refuses the image.
    if (!(bit(info, 2120, 11) && bit(info, 1456, 15)))
        return refuse(-1, "Controller does not support PSOC Upgrade");
    DEBUG_LOG(3, "CtFlashCp::process - Reading file to buffer to process the image via image handler");
    if (!imgHandler.readFile2Buffer(run.path.c_str())) {
        DEBUG_LOG(3, "CtFlashCp::process - Could not read the file to buffer.");
        return refuse(-1, "Read File failed");
    }
    const int count = imgHandler.getFlashHeadersInMem();
    DEBUG_LOG(3, "CtFlashCp::process - Number of flash headers in the image::%d", count);
    // Part numbers are compared as decimal numbers, so leading zeros make no difference: "00123"
    // matches 123.
    const ImageHandler::PsocComponent found =
        imgHandler.findPsocComponent([ctrlPart](const char *bpn) { return std::strtol(bpn, nullptr, 10) == ctrlPart; });
    if (found.envMissing)
        return refuse(-1, "The image file is invalid!!!");
    if (found.header) {
        // A refusal inside is already reported, so its status is passed up unchanged.
        const int st = takePsocComponent(run, *found.header, ctrlPart);
        if (st != kStepGoOn)
            return st;
        if (!bit(info, 2124, 13))
            return refuse(-1, "Controller does not support PSOC Part Information");
    } else if (found.partFound) {
        // The image names a part number, but none equals the controller's. If it names no part at
        // all, the run goes on with the whole file.
        return refuse(-1, "Controller base part number does not match with the image Base part number");
    }
    return kStepGoOn;
}

// Narrows the download to the matching component and then checks its version against the running
// one. p points into the memory that imgHandler read, so that buffer must stay in place while this
// runs.
int CtFlshCp::takePsocComponent(FlashRun &run, FlashHdrInfo &p, long ctrlPart) {
    const long imageBpn = std::strtol(imgHandler.EnvGet("BASE_PART_NUMBER", p.envData), nullptr, 10);
    DEBUG_LOG(3,
              "CtFlashCp::process - Environmental variable BASE_PART_NUMBER is present in the image "
              "ctrlPartNumber:%d imageBPN:%d",
              static_cast<int>(ctrlPart), static_cast<int>(imageBpn));
    if (runOptions().isOEMqarn && run.resetNow)
        return refuse(-1, "Controller does not support PSOC flash with Reset Now option");
    // Where the component lies: after filler this is past its file_offset.
    const U32 at = static_cast<U32>(p.mem_location - imgHandler.file_buffer);
    // The sum is made in 64 bits so it cannot wrap. With a file of 0x100000 bytes, a component at
    // 0xF0000 of 0x20000 bytes ends at 0x110000 and is refused.
    if (static_cast<U64>(at) + p.hdr.flashSize > run.size)
        return refuse(-1, "The image file is invalid!!!");
    run.downloadStart = at;
    run.downloadSize = p.hdr.flashSize;
    DEBUG_LOG(3, "CtFlashCp::process - psocBPNFound:%d psocImageOffset:0x%x fileSize:0x%x", 1, run.downloadStart,
              run.downloadSize);
    // The version entry is required even under noVerChk, because this test comes before that
    // option is looked at.
    const char *fw = imgHandler.EnvGet("FW", p.envData);
    if (!fw) {
        DEBUG_LOG(3, "CtFlashCp::process - Could not read the PSOC FW Versio from env.data .");
        return refuse(-1, "Failed to read the PSOC FW version from the file.");
    }
    const U16 imageFw = static_cast<U16>(std::strtoul(fw, nullptr, 10));
    DEBUG_LOG(3, "CtFlashCp::process - imagePSOCFWVersion:%d ctrlPSOCFWVersion:%d", imageFw, run.info.pSoCFirmwareVer);
    if (run.noVerChk)
        return kStepGoOn;
    if (imageFw == run.info.pSoCFirmwareVer) {
        DEBUG_LOG(3, "CtFlashCp::process - Same PSOC is being downloaded. Failing the call.");
        return refuse(-1, "The image file has PSOC version which is same as that on the controller. The PSOC "
                          "image is not flashed.");
    }
    if (imageFw < run.info.pSoCFirmwareVer) {
        DEBUG_LOG(3, "CtFlashCp::process - Same PSOC is being downloaded. Failing the call.");
        return refuse(-1, "Critical! The image file has PSOC version which is less than that on the "
                          "controller. The PSOC image is not flashed.");
    }
    return kStepGoOn;
}

// Three tries 30 seconds apart.
int CtFlshCp::openDownload(FlashRun &run) {
    // The size sent with the open is that of the chosen range, which may be smaller than the file.
    // A failing status of any kind is retried, and the status of the last try picks the message.
    int st = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_OPEN, run.downloadSize, nullptr, run.ctrl, 0);
        if (st == 0)
            break;
        printOutsideAnswer("Controller FLASH Open Failed. Retrying...\n");
        System::getInstance()->sysSleep(30);
    }
    if (st == 0)
        return kStepGoOn;
    if (st == 14)
        return refuse(st, "Firmware Failed to Allocate Memory for Flash. Stop!!!");
    if (st == 15)
        return refuse(st, "Flash download is already in progress. Stop!!!");
    if (st == 84) {
        Resource *r = Resource::getInstance();
        std::snprintf(msgStr, sizeof msgStr, "Controller has preserved cache for offline or missing %s's.",
                      r && r->STR_VD_OBJ ? r->STR_VD_OBJ : "VD");
        return refuse(st, msgStr);
    }
    std::string text = getfwerrordescription(st);
    return refuse(st, text.empty() ? "Firmware flash failed" : text);
}

// 32 KiB pieces; the progress moves in steps of 5 percent.
int CtFlshCp::downloadImage(FlashRun &run) {
    std::FILE *file = run.file;
    std::vector<U8> chunk(kChunkSize);
    // The stream was moved about by the header search, so it is set to the start of the chosen
    // range.
    std::fseek(file, static_cast<long>(run.downloadStart), SEEK_SET);
    U64 sent = 0;
    unsigned progress = 0;
    bool readError = false;
    for (U32 k = 0;; ++k) {
        const U64 left = run.downloadSize - sent;
        const size_t want = static_cast<size_t>(left < kChunkSize ? left : kChunkSize);
        if (want == 0)
            break;
        size_t got = std::fread(chunk.data(), 1, want, file);
        if (got == 0 || std::ferror(file)) {
            readError = true;
            break;
        }
        // The offset counts from the start of the chosen range, not of the file. A range of
        // 0x12000 bytes goes out as pieces at 0, 0x8000 and 0x10000, the last 0x2000 bytes long.
        // Multiplying by k is right only because a short piece ends the loop.
        int st =
            SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_DOWNLOAD, k * kChunkSize, chunk.data(), run.ctrl, static_cast<U32>(got));
        if (st != 0) {
            handleOuput(st, getfwerrordescription(st));
            // Without the close the controller would keep the download open. A failed close
            // replaces the result with its own status.
            int cst = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, run.ctrl, 0);
            if (cst != 0)
                return refuse(cst, getfwerrordescription(cst));
            return -1;
        }
        sent += got;
        // Moves at most one step per piece. For 1 MiB a piece is 3.125 percent: the first shows
        // nothing, the second reaches 6.25 and shows 5, the fourth reaches 12.5 and shows 10. The
        // products are 64-bit, so large images do not overflow.
        if (sent * 100 > static_cast<U64>(progress + 5) * run.downloadSize) {
            progress += 5;
            char line[64];
            std::snprintf(line, sizeof line, "\r%u %%  Download Completed", progress);
            PRINT_MESSAGE(MSGID_COMMON_ANYSTR, line);
        }
        // A short read before the end means the file changed under us.
        if (got < want) {
            readError = true;
            break;
        }
    }
    // Covers a failed read as well as a file that ended early. The open download is closed here
    // too, and no flash command is sent.
    if (readError) {
        printOutsideAnswer("\nFile Read Error!!!!!!\n");
        PRINT_MESSAGE(MSGID_CP_ADP_FLS_DL_FAIL);
        int cst = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, run.ctrl, 0);
        DEBUG_LOG(4, "CtFlshCp::process - close after read error status=0x%X", cst);
        if (cst != 0)
            return refuse(cst, getfwerrordescription(cst));
        return -1;
    }
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "\rDownload Completed.     \n");
    // The file is not needed after the last piece. Clearing the pointer keeps later steps from
    // using the closed stream.
    run.image.close();
    run.file = nullptr;
    return kStepGoOn;
}

// The controller information read again, then the flash command.
int CtFlshCp::flashImage(FlashRun &run) {
    CpController *ctrl = run.ctrl;
    TZ_CTRL_INFO &info = run.info;
    // Cleared before the new read so that the bits tested below come only from this reply.
    std::memset(&info, 0, sizeof info);
    int st = cmddcmd::send(ctrl->getController(), TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return refuse(st, getfwerrordescription(st));
    PRINT_MESSAGE(MSGID_CP_ADP_FLS_START);
    const bool resetNow = run.resetNow, force = run.force;
    // Reset now is bit 0 and force is bit 8, so both together give 0x101.
    U32 mbox0 = (resetNow ? 1u : 0u) | (force ? 0x100u : 0u);
    // The download is already open at this point, so these refusals go through closeAndReport
    // instead of refuse.
    if (force && !bit(info, 2024, 15))
        return closeAndReport(ctrl, -1, "FW force flash is not supported");
    // Ends the message for some failures; the hint to use force is left out when force was already
    // given.
    const std::string tail = force ? "." : ", Try 'force' option.";
    if (resetNow && !bit(info, 1956, 16))
        return closeAndReport(ctrl, -1, "Online FW update not supported");
    st = SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_FLASH, mbox0, nullptr, ctrl, 0);
    // Goes on to reportSuccess. With reset now the download is closed here, since no failure path
    // will do it.
    if (st == kShutdownRequired) {
        run.shutdown = true;
        if (resetNow)
            SendFlashCmd(TZ_DCMD_CTRL_FLASH_FW_CLOSE, 0, nullptr, ctrl, 0);
    } else if (st != 0) {
        std::string text = getfwerrordescription(st);
        // Statuses 0x69 and 0x68 have texts of their own only with reset now. Without it, 0x68
        // joins 0x9E below and gets the firmware's text with the force hint, while 0x69 falls
        // through to the general report.
        if (resetNow && st == 0x69)
            return closeAndReport(ctrl, st,
                                  "Online FW update is not possible.Please reboot the system for the changes to take "
                                  "effect\n");
        if (resetNow && st == 0x68)
            return closeAndReport(ctrl, st, "flash image is not supported\n");
        if (st == 0x9E || (!resetNow && st == 0x68))
            return closeAndReport(ctrl, st, text + tail);
        return closeAndReport(ctrl, st, text.empty() ? "Firmware flash failed" : text);
    }
    return kStepGoOn;
}

int CtFlshCp::reportSuccess(FlashRun &run) {
    std::string done;
    // The shutdown request outranks reset now, so both together still ask the user to shut down.
    if (run.shutdown)
        done = "F/W Flash Completed. Please shutdown the system for the changes to take effect";
    else
        done = run.resetNow ? "F/W Flash Completed."
                            : "F/W Flash Completed. Please reboot the system for the changes to "
                              "take effect";
    // Versions are shown only if they were compared. current and fresh serve both pairs, so
    // pkgFound and fwFound tell which label fits them; they must be in the object before
    // handleOuput gives the answer.
    if (!run.noVerChk) {
        if (run.pkgFound) {
            objObj["Current package version"] = json::String(run.current);
            objObj["New package version"] = json::String(run.fresh);
        } else if (run.fwFound) {
            objObj["Current FW version"] = json::String(run.current);
            objObj["New FW version"] = json::String(run.fresh);
        }
    }
    SplFlag = false;
    handleOuput(0, done);
    DEBUG_LOG(3, "Exiting CtFlshCp::process with retCode=%d", 0);
    return 0;
}
