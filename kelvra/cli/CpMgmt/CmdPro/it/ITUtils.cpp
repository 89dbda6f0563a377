/*
 * Turns queries about controllers, drives, enclosures and configuration pages into library
 * requests and shapes the answers for the commands. Each request is a zeroed ZV_LIB_CMD_PARAM_T
 * that passes through sendRequest(), which picks the library by controller type; firmware commands
 * are first wrapped by sendDcmd(). A configuration page travels in a record of a 31-byte head
 * followed by the page, read in one step when its size is known or in two when the header must
 * give the length. Drive information and controller properties are kept in runHeld() and dropped
 * when the change count moves.
 */
#include "ITUtils.h"
#include "CtrlPropRow.h"

#include <cstdio>
#include <cstring>

#include "Controller.h"
#include "ControllerId.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DataProvider.h"
#include "ByteReader.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "MWCliRootCp.h"
#include "MessageIds.h"
#include "ArList.h"
#include "StrFunc.h"
#include "PdLegend.h"

namespace ITUtils {

// A controller type without a library instance answers ZV_ERR_INVALID_CMD, so callers treat it
// like any other failed request.
U32 sendRequest(int ctrlType, ZV_LIB_CMD_PARAM_T &req) {
    ParvelItDp *dp = ParvelItDp::getInstance(static_cast<U32>(ctrlType));
    if (dp == nullptr)
        return ZV_ERR_INVALID_CMD;
    return dp->processLibCommand(&req);
}

// Two levels of pointers are passed: the request points to the local input block, which points to
// the caller's data. The block lives on this stack frame, so it is valid only until sendRequest()
// returns. The caller's buffer is used for both directions.
U32 sendDcmd(int ctrlType, U32 ctrlId, U32 opCode, U8 flags, void *data, U32 length, bool pageAction) {
    ZV_DCMD_INPUT_T in;
    std::memset(&in, 0, sizeof in);
    in.dataTransferLength = length;
    in.opCode = opCode;
    in.flags = flags;
    in.pData = data;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    req.cmd = ZV_DCMD_PASSTHRU;
    req.ctrlId = ctrlId;
    if (pageAction)
        req.cmdParam_1b[0] = 1;
    req.dataSize = sizeof in;
    req.pData = &in;
    return sendRequest(ctrlType, req);
}

namespace {

// One buffer shared by all calls of getZvCtrlInfo(). Each call overwrites it, so callers work on
// the copy they are given.
TZ_CTRL_INFO gCtrlInfo;

// What the helpers keep between requests lasts one command run: it is dropped
// when a command starts or ends and at every change to a controller, of any
// kind.
struct HeldPdInfo {
    int ctrlType;
    U32 ctrlId;
    TZ_PD_INFO info;
};
struct RunHeld {
    unsigned changes = 0; // heldAnswers().anyChange() when last good
    // Device ids are the controller's own: each record with its controller.
    std::vector<HeldPdInfo> pdInfo;
    // The controller whose properties the copy holds, if any.
    bool propHeld = false;
    int propType = 0;
    U32 propFor = 0;
};

// The one way to the held data. Staleness is checked on each access by comparing change counts, so
// code that changes a controller need not clear anything here. Do not keep a reference to an entry
// of pdInfo across another call, since that call may empty the list.
RunHeld &runHeld() {
    static RunHeld held;
    if (held.changes != heldAnswers().anyChange()) {
        held.pdInfo.clear();
        held.propHeld = false;
        held.changes = heldAnswers().anyChange();
    }
    return held;
}

// Head of the page record of the configuration-page pass-through.
const U32 PAGE_HEAD = 31;
// The first code is the default of sendPage(); the second is used by getExtPage() for its one-step
// reads.
const U32 DCMD_SAS_CONFIG_PAGE_PASSTHROUGH = 0x07040000;
const U32 DCMD_CTRL_CONFIG_PAGE_GET = 0x01400100;
const U8 EXT_MANUFACTURING = 0x1A;
// The firmware's own device-not-found status.
const U32 kFwDeviceNotFound = 12;

// The action is byte 0 of the page record. The same record can therefore be read and then sent
// back as a write by changing that byte alone, as setPcieIoUnitPage1() and SetHTBInfo() do.
enum PageAction : U8 { ACT_HEADER = 0, ACT_READ_CURRENT = 1, ACT_WRITE_NVRAM = 4, ACT_READ_NVRAM = 6 };
const U8 PAGE_TYPE_IOC = 1, PAGE_TYPE_BIOS = 2, PAGE_TYPE_MANUFACTURING = 9, PAGE_TYPE_EXTENDED = 15;
const U8 EXT_PCIE_IO_UNIT = 0x1B;
const U8 EXT_SAS_IO_UNIT = 0x10;

// extType counts only when type is PAGE_TYPE_EXTENDED; pageRecord() ignores it for other types.
struct PageAddr {
    U8 type;
    U8 extType;
    U8 number;
    U8 version;
};

// A zero-filled page record of 31 + pageBytes with the addressing fields set.
std::vector<U8> pageRecord(const PageAddr &a, U8 action, U32 pageBytes, U16 lengthWords) {
    std::vector<U8> rec(PAGE_HEAD + pageBytes, 0);
    rec[0] = action;
    rec[1] = 1;
    // Extended pages have a 16-bit length in bytes 4 and 5, low byte first: 300 words (0x012C)
    // give 0x2C and 0x01. Other pages have one length byte at 21, so their length must not go
    // above 255 words, or 1020 bytes.
    if (a.type == PAGE_TYPE_EXTENDED) {
        rec[4] = static_cast<U8>(lengthWords);
        rec[5] = static_cast<U8>(lengthWords >> 8);
        rec[6] = a.extType;
    } else {
        rec[21] = static_cast<U8>(lengthWords);
    }
    rec[20] = a.version;
    rec[22] = a.number;
    rec[23] = a.type;
    return rec;
}

U32 sendPage(int ctrlType, U32 ctrlId, std::vector<U8> &rec, U8 flags, U32 opCode = DCMD_SAS_CONFIG_PAGE_PASSTHROUGH) {
    const FailureMark sent;
    // The IR library honours the page action only with the parameter set.
    U32 st = sendDcmd(ctrlType, ctrlId, opCode, flags, rec.data(), static_cast<U32>(rec.size()), true);
    // A page whose header could not be read answers as an invalid page; the
    // header read that failed (noted by the library) gives its own status.
    const U32 kInvalidConfigPage = 0x8111;
    // Only this status is replaced, and only when a failed read is pending. Any other status
    // reaches the caller as it came.
    if (st == kInvalidConfigPage)
        if (const FailedRead *f = sent.pending())
            st = f->status;
    return st;
}

// The header step's record: the page length 4 words, for extended pages too.
std::vector<U8> headerRecord(const PageAddr &a, U32 headerBytes) {
    // headerBytes is only the room given for the answer, not the page length. For an extended page
    // bytes 4 and 5 start at zero because the length is not known yet; readTwoStep() takes it from
    // there after the answer.
    std::vector<U8> rec = pageRecord(a, ACT_HEADER, headerBytes, a.type == PAGE_TYPE_EXTENDED ? 0 : 4);
    rec[21] = 4;
    return rec;
}

// Header step, then the page with the action given, in `rec`. -1 when the
// header step fails.
int readTwoStep(int ctrlType, U32 ctrlId, const PageAddr &a, U32 headerBytes, U8 action, std::vector<U8> &rec) {
    rec = headerRecord(a, headerBytes);
    U32 st = sendPage(ctrlType, ctrlId, rec, ZV_DIR_BOTH);
    DEBUG_LOG(INFO, "ITUtils page %u/%u header retCode=%u", a.type, a.number, st);
    if (st != 0)
        return -1;
    // The header answer tells the length in 4-byte words: an extended page in bytes 4 and 5 of the
    // head, another page in the second byte of the page itself. A length of 21 words gives a page
    // of 84 bytes and a record of 115.
    U16 words = a.type == PAGE_TYPE_EXTENDED ? static_cast<U16>(rec[4] | (rec[5] << 8)) : rec[PAGE_HEAD + 1];
    // The record is built anew with the real length, so nothing of the header answer is sent
    // along. After a failure of the second step, rec holds this record and not a valid page.
    rec = pageRecord(a, action, 4u * words, words);
    st = sendPage(ctrlType, ctrlId, rec, ZV_DIR_BOTH);
    DEBUG_LOG(INFO, "ITUtils page %u/%u length=%u retCode=%u", a.type, a.number, 4u * words, st);
    return static_cast<int>(st);
}

// One-step read into a record of the declared size.
int readOneStep(int ctrlType, U32 ctrlId, const PageAddr &a, U8 action, U32 bytes, U8 *out) {
    // The size is declared in words, so bytes should be a multiple of 4, and out must have room
    // for all of them. On failure out is left as it was.
    std::vector<U8> rec = pageRecord(a, action, bytes, static_cast<U16>(bytes / 4));
    U32 st = sendPage(ctrlType, ctrlId, rec, ZV_DIR_BOTH);
    DEBUG_LOG(INFO, "ITUtils page %u/%u length=%u retCode=%u", a.type, a.number, bytes, st);
    if (st == 0)
        std::memcpy(out, rec.data() + PAGE_HEAD, bytes);
    return static_cast<int>(st);
}

// Copies what the page holds, at most n bytes, into out (zero-filled rest).
void copyPage(const std::vector<U8> &rec, U8 *out, size_t n) {
    std::memset(out, 0, n);
    // A page may be shorter than the caller's structure. With n = 84 and a page of 60 bytes, 60
    // are copied and the last 24 stay zero.
    size_t have = rec.size() > PAGE_HEAD ? rec.size() - PAGE_HEAD : 0;
    std::memcpy(out, rec.data() + PAGE_HEAD, have < n ? have : n);
}

// Wipes the whole request first, so device ids, sequence numbers and parameter bytes must be set
// after this call, not before.
void clearRequest(ZV_LIB_CMD_PARAM_T &req, U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size) {
    std::memset(&req, 0, sizeof req);
    req.cmdType = cmdType;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.pData = data;
    req.dataSize = size;
}

// Replaces each byte outside 0x20 to 0x7E, zero bytes included, with a blank. The text is
// therefore always n characters long, unlike that of fieldText(), which ends at the first zero
// byte.
std::string printable(const U8 *p, size_t n) {
    std::string s(reinterpret_cast<const char *>(p), n);
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = ' ';
    return s;
}

// The name serves the log only. The library gets the caller's buffer directly, and it is not
// cleared here, so after a failure its content must not be relied on.
int simpleRequest(const char *name, int ctrlType, U32 ctrlId, U8 cmdType, U8 cmd, void *data, U32 size) {
    DEBUG_LOG(INFO, "Entering ITUtils::%s", name);
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, cmdType, cmd, ctrlId, data, size);
    U32 st = sendRequest(ctrlType, req);
    DEBUG_LOG(INFO, "Exiting ITUtils::%s retCode=%u", name, st);
    return static_cast<int>(st);
}

// Sends the sequence number along with the device id and carries no data buffer. The caller
// supplies both values, normally from the drive information it has read.
int driveStateRequest(const char *name, int ctrlType, U32 ctrlId, U8 cmd, U16 devId, U16 seqNum) {
    DEBUG_LOG(INFO, "Entering ITUtils::%s", name);
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, ZV_PD_CMD_TYPE, cmd, ctrlId, nullptr, 0);
    req.pdRef.deviceId = devId;
    req.pdRef.seqNum = seqNum;
    U32 st = sendRequest(ctrlType, req);
    DEBUG_LOG(INFO, "Exiting ITUtils::%s retCode=%u", name, st);
    return static_cast<int>(st);
}

} // namespace

std::vector<TZ_PD_ADDRESS> pdListEntries(const std::vector<U8> &list) {
    const kelvra::util::ByteReader r(list.data(), list.size());
    std::vector<TZ_PD_ADDRESS> v;
    // Stops at the count in the second word or at the end of the buffer, whichever comes first, so
    // a count larger than the list cannot lead past its end. An incomplete last entry is left out.
    for (U32 i = 0; i < r.le32(4) && r.has(8 + i * sizeof(TZ_PD_ADDRESS), sizeof(TZ_PD_ADDRESS)); ++i) {
        TZ_PD_ADDRESS a;
        r.copy(8 + i * sizeof(TZ_PD_ADDRESS), sizeof a, &a);
        v.push_back(a);
    }
    return v;
}

// The message is used only for a failure; on success ErrMsg is "-" whatever text was passed.
void crtDtldStatus(U8 adpDisplayId, int retCode, const std::string &opStat, json::Object &objStat) {
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["Status"] = json::String(retCode != 0 ? "Failed" : "Success");
    objStat["ErrCd"] = json::Number(retCode);
    objStat["ErrMsg"] = json::String(retCode != 0 ? opStat : "-");
}

void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg, json::Object &objStat) {
    formCtrlPropRow(adpDisplayId, retCode, key, msg, objStat);
}

// Enclosure id 0xFFFF stands for a drive without an enclosure, and the path then has no enclosure
// part: /c0/s3 instead of /c0/e252/s3.
std::string pdPath(U16 enclDeviceId, U16 slot) {
    char path[64];
    if (enclDeviceId == 0xFFFF)
        std::snprintf(path, sizeof path, "/c%d/s%d", MWCliRootCp::getctrlId(), slot);
    else
        std::snprintf(path, sizeof path, "/c%d/e%d/s%d", MWCliRootCp::getctrlId(), enclDeviceId, slot);
    return path;
}

// With found set, a walk that failed part way still fills list and count with the entries it
// reached, while the failing status is returned. Such callers must look at both status and count.
// Without it, a failure leaves list unchanged and count at 0.
int readPdList(int ctrlType, U32 ctrlId, std::vector<U8> &list, U32 &count, bool found) {
    count = 0;
    std::vector<U8> before;
    const int st = GetPdList(ctrlType, ctrlId, list, found ? &before : nullptr);
    if (st != 0 && !before.empty())
        list.swap(before);
    else if (st != 0)
        return st;
    // Runs for a good list and for a partial one alike; in both, the second word is the number of
    // entries present.
    std::memcpy(&count, list.data() + 4, 4);
    return st;
}

// Codes 125 and 126 mean that the drives or enclosures could not be read, which is reported as a
// failure. Other codes mean that nothing matched, and the caller decides through noDrive which
// result that gives.
int reportSelection(MWCliRootCp &cp, int rc, int noDrive) {
    if (rc == 125)
        return cp.handleOuput(-1, "Failed to get drive information");
    if (rc == 126)
        return cp.handleOuput(-1, "Failed to get enclosure information");
    return cp.handleOuput(noDrive, "No drive found!");
}

// Gives the same text for each code, but for 125 and 126, where a read failed, also calls refuse()
// on the failed reads before the output is made.
int refuseUnselected(MWCliRootCp &cp, int rc) {
    if (rc == 125 || rc == 126)
        failedReads().refuse();
    return cp.handleOuput(-1, "No drive found!");
}

// The variant for commands that write: it refuses on a failed read first, then reports as
// reportSelection() does.
int reportWriteSelection(MWCliRootCp &cp, int rc, int noDrive) {
    if (rc == 125 || rc == 126)
        failedReads().refuse();
    return reportSelection(cp, rc, noDrive);
}

// The list is filled on the first call only. The static pointer guards this, since the same types
// would otherwise be added again at each call.
bool servesItType(unsigned short controllerType) {
    static ArrayList<unsigned short> *supported = nullptr;
    if (supported == nullptr) {
        static ArrayList<unsigned short> types(2);
        types.add(15);
        types.add(16);
        supported = &types;
    }
    for (U16 i = 0; i < supported->getCount(); ++i)
        if (supported->get(i) == controllerType)
            return true;
    return false;
}

void printDriverQueryError(const char *command, int status) {
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, (std::string("\nError executing command ") + command + ".\n").c_str());
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Return Code: 0x");
    PRINT_MESSAGE(MSGID_COMMON_HEX16, status);
    PRINT_MESSAGE(MSGID_COMMON_NEWLINE);
}

// Each link may be missing: no controller object, no id, or an id of another kind, which the
// dynamic_cast turns into null. On false ctrlType and ctrlId are not set, so callers must test the
// result before using them.
bool ctrlOf(CpController *cpController, int &ctrlType, U32 &ctrlId) {
    Controller *c = cpController != nullptr ? cpController->getController() : nullptr;
    ZvItCtrlId *id = c != nullptr ? dynamic_cast<ZvItCtrlId *>(c->getControllerId()) : nullptr;
    if (id == nullptr)
        return false;
    ctrlType = id->getControllerType();
    ctrlId = id->getCtrlId();
    return true;
}

int getZvCtrlInfo(int ctrlType, U32 ctrlId, TZ_CTRL_INFO *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::getZvCtrlInfo");
    // Cleared so that a failed request does not hand out the information of the controller asked
    // before. The copy below is made on failure too, so the status decides whether out means
    // anything.
    std::memset(&gCtrlInfo, 0, sizeof gCtrlInfo);
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, ctrlId, &gCtrlInfo, sizeof gCtrlInfo);
    U32 st = sendRequest(ctrlType, req);
    if (out != nullptr)
        std::memcpy(out, &gCtrlInfo, sizeof gCtrlInfo);
    DEBUG_LOG(INFO, "Exiting ITUtils::getZvCtrlInfo retCode=%u", st);
    return static_cast<int>(st);
}

// Asks with the standard room first and once more if the library reports more entries than fit.
// The caller's list is replaced only on success; a partial result of a failed read goes to found,
// when given, and never to out.
int GetPdList(int ctrlType, U32 ctrlId, std::vector<U8> &out, std::vector<U8> *found) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetPdList");
    // Read into a list of our own: a failed read leaves the caller's as it was.
    std::vector<U8> list;
    // Resizes and clears the list on each call. count() reads this same list, so its value always
    // belongs to the latest request.
    auto ask = [&](size_t room) {
        list.assign(room, 0);
        ZV_LIB_CMD_PARAM_T req;
        clearRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, ctrlId, list.data(), static_cast<U32>(list.size()));
        return sendRequest(ctrlType, req);
    };
    auto count = [&] { return static_cast<U64>(kelvra::util::ByteReader(list.data(), list.size()).le32(4)); };
    // The library reports every entry it holds: a count beyond the first
    // record's room is asked for again with room for all of them.
    U32 st = ask(PD_LIST_BUFFER_SIZE);
    const U64 need = 8 + count() * sizeof(TZ_PD_ADDRESS);
    // The limit of 0xFFFF entries keeps an unreasonable count from causing a huge allocation. Such
    // a count falls through to the correction below.
    if (st == 0 && need > list.size() && count() <= 0xFFFF)
        st = ask(static_cast<size_t>(need));
    const U64 held = (list.size() - 8) / sizeof(TZ_PD_ADDRESS);
    // The list can still be too small, because it grew between the two requests or because the
    // count was over the limit. The count word is lowered to the entries held, so that readers who
    // go by it stay within the buffer.
    if (st == 0 && count() > held) {
        DEBUG_LOG(INFO, "ITUtils::GetPdList count %llu above the %llu entries held",
                  static_cast<unsigned long long>(count()), static_cast<unsigned long long>(held));
        const U32 kept = static_cast<U32>(held);
        std::memcpy(list.data() + 4, &kept, 4);
    }
    if (st == 0) {
        out.swap(list);
    } else if (found != nullptr) {
        // What the library holds of a walk that failed, its count held to the entries returned.
        found->clear();
        // A count larger than the room is not believed here: found stays empty, and readPdList()
        // then treats the read as a plain failure.
        const U64 n = count(), room = (list.size() - 8) / sizeof(TZ_PD_ADDRESS);
        if (list.size() >= 8 && n > 0 && n <= room) {
            found->assign(list.begin(), list.begin() + 8 + static_cast<size_t>(n) * sizeof(TZ_PD_ADDRESS));
        }
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::GetPdList retCode=%u", st);
    return static_cast<int>(st);
}

// The configuration itself is dropped. Only the status is of use to the caller, as the answer to
// whether this enclosure's configuration can be read.
int getEnclConfig(int ctrlType, U32 ctrlId, U16 enclDeviceId) {
    std::vector<U8> config(2048, 0);
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_CONFIG, ctrlId, config.data(), static_cast<U32>(config.size()));
    req.enclRef.deviceId = enclDeviceId;
    U32 st = sendRequest(ctrlType, req);
    DEBUG_LOG(INFO, "ITUtils::getEnclConfig encl=%u retCode=%u", enclDeviceId, st);
    return static_cast<int>(st);
}

// Asks the library only when the held copy belongs to another controller or was dropped by a
// change. Type and id must both match, as ids may repeat between controller types.
int getZvCtrlProp(int ctrlType, U32 ctrlId, TZ_CTRL_PROP *out) {
    static TZ_CTRL_PROP prop;
    DEBUG_LOG(INFO, "Entering ITUtils::getZvCtrlProp");
    U32 st = 0;
    const RunHeld &now = runHeld();
    if (!now.propHeld || now.propFor != ctrlId || now.propType != ctrlType) {
        std::memset(&prop, 0, sizeof prop);
        // The copy has just been cleared, so it must stop counting as held before the request. If
        // the request fails, the next call asks again instead of giving out zeros as properties.
        runHeld().propHeld = false;
        ZV_LIB_CMD_PARAM_T req;
        clearRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_PROPERTIES, ctrlId, &prop, sizeof prop);
        st = sendRequest(ctrlType, req);
        if (st == 0) {
            // runHeld() is called again after the request, so that a change counted meanwhile is
            // taken in before the copy is marked as held.
            RunHeld &held = runHeld();
            held.propHeld = true;
            held.propType = ctrlType;
            held.propFor = ctrlId;
        }
    }
    // Also runs after a failure, and out is then overwritten with the cleared buffer or whatever
    // the request left in it. out must not be null.
    std::memcpy(out, &prop, sizeof prop);
    DEBUG_LOG(INFO, "Exiting ITUtils::getZvCtrlProp retCode=%u", st);
    return static_cast<int>(st);
}

int GetLdList(int ctrlType, U32 ctrlId, TZ_LD_LIST *out) {
    if (out == nullptr)
        return -1;
    return simpleRequest("GetLdList", ctrlType, ctrlId, ZV_CTRL_CMD_TYPE, ZV_GET_LD_LIST, out, sizeof *out);
}

int getCtrlPciIds(int ctrlType, U32 ctrlId, TZ_DRV_PCI_INFORMATION &out) {
    return simpleRequest("getCtrlPciIds", ctrlType, ctrlId, ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, &out, sizeof out);
}

int getDriverVersion(int ctrlType, U32 ctrlId, TZ_DRV_DRIVER_VERSION *out) {
    return simpleRequest("getDriverVersion", ctrlType, ctrlId, ZV_CTRL_CMD_TYPE, ZV_GET_DRIVER_VER, out, sizeof *out);
}

int zvResetCtrl(int ctrlType, U32 ctrlId) {
    return simpleRequest("zvResetCtrl", ctrlType, ctrlId, ZV_CTRL_CMD_TYPE, ZV_RESET_CONTROLLER, nullptr, 0);
}

int makeDriveOnline(int ctrlType, U32 ctrlId, U16 devId, U16 seqNum) {
    return driveStateRequest("makeDriveOnline", ctrlType, ctrlId, ZV_MAKE_ONLINE, devId, seqNum);
}

int makeDriveOffline(int ctrlType, U32 ctrlId, U16 devId, U16 seqNum) {
    return driveStateRequest("makeDriveOffline", ctrlType, ctrlId, ZV_MAKE_OFFLINE, devId, seqNum);
}

// Drops the drive records only; the held controller properties stay. The next getPdInfo() of each
// drive goes to the library.
void resetPdInfoList() { runHeld().pdInfo.clear(); }
// Looks for a held record of the same controller and device unless force is set. A forced read
// still adds its answer to the held records. A failed read is neither held nor copied, so out
// keeps what it had and the callers here clear it beforehand.
int getPdInfo(int ctrlType, U32 ctrlId, U16 devId, TZ_PD_INFO *out, bool force) {
    DEBUG_LOG(INFO, "Entering ITUtils::getPdInfo for devid=%d", devId);
    if (!force)
        for (const HeldPdInfo &p : runHeld().pdInfo)
            if (p.ctrlType == ctrlType && p.ctrlId == ctrlId && p.info.ref.deviceId == devId) {
                std::memcpy(out, &p.info, sizeof p.info);
                return 0;
            }
    TZ_PD_INFO info;
    std::memset(&info, 0, sizeof info);
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, ZV_PD_CMD_TYPE, ZV_GET_PD_INFO, ctrlId, &info, sizeof info);
    req.pdRef.deviceId = devId;
    U32 st = sendRequest(ctrlType, req);
    if (st == 0) {
        runHeld().pdInfo.push_back(HeldPdInfo{ctrlType, ctrlId, info});
        std::memcpy(out, &info, sizeof info);
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::getPdInfo");
    return static_cast<int>(st);
}

// Unlike getPdInfo(), this neither uses nor fills the held records. It clears out, reads straight
// into it and prints a message itself for the two statuses tested below.
int FirePDInfo(int ctrlType, TZ_PD_INFO *out, U16 deviceId, U32 ctrlId) {
    if (out == nullptr)
        return -1;
    std::memset(out, 0, sizeof *out);
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, ZV_PD_CMD_TYPE, ZV_GET_PD_INFO, ctrlId, out, sizeof *out);
    req.pdRef.deviceId = deviceId;
    const U32 st = sendRequest(ctrlType, req);
    if (st == ZV_ERR_INVALID_CTRL)
        PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Invalid controller ID\n");
    else if (st == kFwDeviceNotFound)
        PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Device ID not found\n");
    return static_cast<int>(st);
}

// A null buffer is sent with size 0 whatever bufferSize says, which suits trace commands that
// return no data.
int GetRTTDumpRequest(int ctrlType, U32 ctrlId, U8 rttCommandType, U8 *bufferData, U32 bufferSize) {
    DEBUG_LOG(INFO, "ITUtils::issueRTTDumpRequest Entering");
    ZV_LIB_CMD_PARAM_T req;
    clearRequest(req, ZV_CTRL_CMD_TYPE, ZV_RTTRACE_ALL, ctrlId, bufferData, bufferData != nullptr ? bufferSize : 0);
    req.cmdParam_1b[0] = rttCommandType;
    const U32 st = sendRequest(ctrlType, req);
    DEBUG_LOG(INFO, "ITUtils::issueRTTDumpRequest Exiting retCode:%d", static_cast<int>(st));
    return static_cast<int>(st);
}

// Gives retCode back unchanged, so a caller can record the error and return in one statement. A
// null processor is allowed and skips the recording.
U32 SetErrorResponse(MWCliRootCp *processor, U32 retCode) {
    DEBUG_LOG(INFO, "Entering ITUtils::SetErrorResponse");
    char text[64];
    if (retCode == ZV_ERR_INVALID_PARAMETER)
        std::snprintf(text, sizeof text, "Invalid input parameter");
    else
        std::snprintf(text, sizeof text, "Command Failed. error 0x%x", retCode);
    if (processor != nullptr)
        processor->setError(static_cast<int>(retCode), text);
    DEBUG_LOG(INFO, "Exiting ITUtils::SetErrorResponse");
    return retCode;
}

int GetDeviceIdFromSlot(U32, U16) { return -1; }

int GetManufacturingPage0(int ctrlType, U32 ctrlId, U8 *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetManufacturingPage0");
    return readOneStep(ctrlType, ctrlId, {PAGE_TYPE_MANUFACTURING, 0, 0, 0}, ACT_READ_NVRAM, MAN0_SIZE, out);
}

// The page length is taken from the controller, and copyPage() fits it to MAN5_SIZE: a longer page
// is cut, a shorter one filled with zeros. out is written on success only.
int GetManufacturingPage5(int ctrlType, U32 ctrlId, U8 *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetManufacturingPage5");
    std::vector<U8> rec;
    int st = readTwoStep(ctrlType, ctrlId, {PAGE_TYPE_MANUFACTURING, 0, 5, 0}, MAN5_SIZE, ACT_READ_NVRAM, rec);
    if (st == 0)
        copyPage(rec, out, MAN5_SIZE);
    return st;
}

int getConfigPageBios2(int ctrlType, U32 ctrlId, U8 *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::getConfigPageBios2");
    return readOneStep(ctrlType, ctrlId, {PAGE_TYPE_BIOS, 0, 2, 0}, ACT_READ_CURRENT, BIOS2_SIZE, out);
}

int getIOCPage8(int ctrlType, U32 ctrlId, U8 *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::getIOCPage8");
    return readOneStep(ctrlType, ctrlId, {PAGE_TYPE_IOC, 0, 8, 0}, ACT_READ_CURRENT, IOC8_SIZE, out);
}

// The result differs by step: when the header step fails, out is left alone; when the page read
// fails, out is resized and filled with zeros.
int getPcieIoUnitPage1(int ctrlType, U32 ctrlId, std::vector<U8> &out) {
    DEBUG_LOG(INFO, "Entering ITUtils::getPcieIoUnitPage1");
    std::vector<U8> rec;
    int st = readTwoStep(ctrlType, ctrlId, {PAGE_TYPE_EXTENDED, EXT_PCIE_IO_UNIT, 1, 0}, PIOUNIT1_SIZE,
                         ACT_READ_CURRENT, rec);
    if (st == -1)
        return -1;
    // out is larger than the page: it has at least 31 bytes more than PIOUNIT1_SIZE, with the page
    // at its start. Use the constant and not out.size() as the page length.
    out.assign(rec.size() < PAGE_HEAD + PIOUNIT1_SIZE ? PAGE_HEAD + PIOUNIT1_SIZE : rec.size(), 0);
    if (st == 0)
        copyPage(rec, out.data(), PIOUNIT1_SIZE);
    return st;
}

int setPcieIoUnitPage1(int ctrlType, U32 ctrlId, const U8 *page) {
    DEBUG_LOG(INFO, "Entering ITUtils::setPcieIoUnitPage1");
    std::vector<U8> rec;
    PageAddr a{PAGE_TYPE_EXTENDED, EXT_PCIE_IO_UNIT, 1, 0};
    // The page is read first so that the record has the length the controller reports. The write
    // then sends the same record with another action and content.
    int st = readTwoStep(ctrlType, ctrlId, a, PIOUNIT1_SIZE, ACT_READ_CURRENT, rec);
    if (st != 0)
        return st;
    // Replaces no more than the controller's page holds. If that page is longer than
    // PIOUNIT1_SIZE, its tail goes back as it was read.
    size_t n = rec.size() - PAGE_HEAD < PIOUNIT1_SIZE ? rec.size() - PAGE_HEAD : PIOUNIT1_SIZE;
    std::memcpy(rec.data() + PAGE_HEAD, page, n);
    rec[0] = ACT_WRITE_NVRAM;
    return static_cast<int>(sendPage(ctrlType, ctrlId, rec, ZV_DIR_BOTH));
}

// Fills the three outputs on success only. The sizes are 16-bit values stored low byte first:
// bytes 0x00 and 0x04 at 80 and 81 give a maximum of 1024.
int getHTBInfo(int ctrlType, U32 ctrlId, int *maxSize, int *minSize, int *decSize) {
    DEBUG_LOG(INFO, "Entering ITUtils::getHTBInfo");
    std::vector<U8> rec;
    int st = readTwoStep(ctrlType, ctrlId, {PAGE_TYPE_MANUFACTURING, 0, 11, 0}, MAN11_SIZE, ACT_READ_NVRAM, rec);
    if (st != 0)
        return st;
    U8 page[MAN11_SIZE];
    copyPage(rec, page, sizeof page);
    *maxSize = page[80] | (page[81] << 8);
    *minSize = page[82] | (page[83] << 8);
    *decSize = page[78];
    return 0;
}

// Reads the page, changes five bytes and writes it back, so all other settings on the page are
// kept. maxSize and minSize are stored in 16 bits and decSize in 8; higher bits are dropped, so
// the caller must keep to 65535 and 255.
int SetHTBInfo(int ctrlType, U32 ctrlId, int maxSize, int minSize, int decSize) {
    DEBUG_LOG(INFO, "Entering ITUtils::SetHTBInfo");
    std::vector<U8> rec;
    {
        // A page shorter than its record cannot hold the fields: nothing is
        // written, and it is read again when next asked.
        HeldCheck check;
        int st = readTwoStep(ctrlType, ctrlId, {PAGE_TYPE_MANUFACTURING, 0, 11, 0}, MAN11_SIZE, ACT_READ_NVRAM, rec);
        if (st != 0)
            return st;
        // The last byte changed below is page[83], so the page needs at least 84 bytes. A page of
        // 20 words, 80 bytes, is turned down here.
        if (rec.size() < PAGE_HEAD + 84)
            return -1;
        check.accept();
    }
    U8 *page = rec.data() + PAGE_HEAD;
    page[80] = static_cast<U8>(maxSize);
    page[81] = static_cast<U8>(maxSize >> 8);
    page[82] = static_cast<U8>(minSize);
    page[83] = static_cast<U8>(minSize >> 8);
    page[78] = static_cast<U8>(decSize);
    rec[0] = ACT_WRITE_NVRAM;
    return static_cast<int>(sendPage(ctrlType, ctrlId, rec, ZV_DIR_BOTH));
}

// For fixed-size text fields that need not end in a zero byte: a field filled to its last byte
// gives all n characters.
std::string fieldText(const void *field, size_t n) {
    const char *p = static_cast<const char *>(field);
    size_t len = 0;
    while (len < n && p[len] != '\0')
        ++len;
    return std::string(p, len);
}

// Scans to the end without stopping at a match, so the last component whose name starts with the
// prefix wins. version is left as it was when none matches.
bool lastComponent(const TZ_CTRL_INFO &info, const char *prefix, std::string &version) {
    bool found = false;
    // The count comes from the controller and is held to the 8 entries read here.
    const U32 n = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
    for (U32 i = 0; i < n; ++i)
        if (std::strncmp(reinterpret_cast<const char *>(info.imageComponent[i].name), prefix, std::strlen(prefix)) ==
            0) {
            version = fieldText(info.imageComponent[i].version, sizeof info.imageComponent[i].version);
            found = true;
        }
    return found;
}

// Fills one table row for a device. isEncl is only ever set to true, so the caller chooses its
// starting value. Devices of other kinds return 0 with an empty row, which means that status 0
// alone does not prove there is a row to show.
int zvGetPdInfo(int ctrlType, U32 ctrlId, U16 deviceId, json::Object &objPd, bool &isEncl, U64 &enclLogicalId) {
    DEBUG_LOG(INFO, "Entering ITUtils::zvGetPdInfo deviceId=%d", deviceId);
    TZ_PD_INFO pd;
    std::memset(&pd, 0, sizeof pd);
    int st = getPdInfo(ctrlType, ctrlId, deviceId, &pd, false);
    if (st != 0) {
        DEBUG_LOG(INFO, "Exiting ITUtils::zvGetPdInfo getPdInfo retCode=%d", st);
        return st;
    }
    // An enclosure's own processor is listed as a device whose id equals its enclosure id. Its row
    // shows dashes where a drive has a state, size, interface and sector size.
    const bool ownEncl = deviceId == pd.enclDeviceId;
    if (ownEncl)
        isEncl = true;
    DEBUG_LOG(EVERYTHING, "ITUtils::zvGetPdInfo  pdfwstate=%d scsiDevType =%d", deviceId, pd.scsiDevType);
    const bool disk = pd.scsiDevType == 0 || pd.scsiDevType == 5 || pd.scsiDevType == 20;
    const bool tape = pd.scsiDevType == 1;
    if (!disk && !tape) {
        DEBUG_LOG(INFO, "Exiting ITUtils::zvGetPdInfo");
        return 0;
    }
    char buf[64];
    std::string pos = pd.enclDeviceId == 0xFFFF ? std::string(" ") : std::to_string(pd.enclDeviceId);
    U64 logical = 0;
    std::memcpy(&logical, pd.pathInfo.enclLogicalID, sizeof logical);
    enclLogicalId = logical;
    // The test is on isEncl and not ownEncl, so a caller that passes true gets the enclosure
    // heading for each device.
    if (isEncl)
        objPd["EID"] = json::String(pos);
    else
        objPd["EID:Slt"] = json::String(pos + ":" + std::to_string(pd.slotNumber));
    objPd["DID"] = json::Number(deviceId);
    // The interface is in bits 12 to 15 of pdType and the foreign mark in bit 4: 0x3010 means
    // interface 3, SATA, on a foreign drive.
    const unsigned intf = (pd.state.ddf.pdType >> 12) & 0xF;
    const bool foreign = (pd.state.ddf.pdType >> 4) & 1;
    if (tape) {
        const char *state = pd.fwState == 0 ? "UGood" : pd.fwState == 1 ? "UBad" : pd.fwState == 64 ? "JBOD" : "-";
        objPd["State"] = json::String(state);
        objPd["DG"] = json::String("-");
        objPd["Size"] = json::String("-");
        static const char *const intfs[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe", "AHCI"};
        // Tape rows use the separate interfaceType field, and the bound keeps the index within the
        // seven names. Disks use the number taken from pdType instead.
        objPd["Intf"] = json::String(pd.interfaceType <= 6 ? intfs[pd.interfaceType] : "Unknown");
        objPd["Med"] = json::String("TAPE");
        objPd["SED"] = json::String("-");
        objPd["PI"] = json::String("-");
        objPd["SeSz"] = json::String("-");
        objPd["Model"] = json::String(fieldText(pd.inquiryData + 16, 16));
        objPd["Sp"] = json::String("-");
        DEBUG_LOG(INFO, "Exiting ITUtils::zvGetPdInfo");
        return 0;
    }
    DEBUG_LOG(EVERYTHING, "ITUtils::zvGetPdInfo  pdfwstate=%d", pd.fwState);
    const char *state = "-";
    if (!ownEncl)
        switch (pd.fwState) {
        case 0:
            state = "UGood";
            break;
        case 1:
            state = "UBad";
            break;
        case 2:
            state = "Hotspare";
            break;
        case 16:
            state = "Offline";
            break;
        case 17:
            state = "Failed";
            break;
        case 24:
            state = "Online";
            break;
        case 64:
            state = "JBOD";
            break;
        default:
            break;
        }
    objPd["State"] = json::String(state);
    objPd["DG"] = json::String("-");
    if (foreign)
        objPd["DG"] = json::String("F");
    const bool block512 = pd.userDataBlockSize == 0 || pd.userDataBlockSize == 512;
    // Brings the block count to KB. With 512-byte blocks two make one KB, so 2000 blocks give
    // 1000. With 4096-byte blocks each counts as 4 KB, so 1000 blocks give 4000.
    U64 sizeKB = block512 ? pd.coercedSize >> 1 : static_cast<U64>(pd.userDataBlockSize / 1024) * pd.coercedSize;
    if (ownEncl) {
        objPd["Size"] = json::String("-");
    } else {
        ConvertSizetoUnits(sizeKB, buf);
        objPd["Size"] = json::String(buf);
    }
    const char *intfText = intf == 2 ? "SAS" : intf == 3 ? "SATA" : intf == 5 ? "NVMe" : "Unknown";
    objPd["Intf"] = json::String(ownEncl ? "-" : intfText);
    // The order matters: media type 1 gives SSD even for an enclosure's own entry, and ENCL is
    // tried before HDD because an enclosure may report type 0 too. A value outside those tested
    // leaves Med out of the row.
    if (pd.mediaType == 1)
        objPd["Med"] = json::String("SSD");
    else if (ownEncl)
        objPd["Med"] = json::String("ENCL");
    else if (pd.mediaType == 0)
        objPd["Med"] = json::String("HDD");
    else if (pd.mediaType == 255)
        objPd["Med"] = json::String("Unknown");
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    // The controller is needed for the SED column. When this fails, the row already has the
    // columns set above, so the caller must go by the status and not by whether the row is empty.
    st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    const bool ctrlSecurity = (info.adapterOperations >> 26) & 1;
    const bool validHba = (pd.security >> 10) & 1;
    // Y or N appears only if the controller supports security and bit 10 of the drive's field is
    // set. With controller support, 0x401 gives Y, 0x400 gives N and 0x001 gives a dash.
    objPd["SED"] = json::String(ctrlSecurity && validHba ? ((pd.security & 1) ? "Y" : "N") : "-");
    objPd["PI"] = json::String(ctrlType == 16 ? (((pd.properties >> 4) & 1) ? "Y" : "N") : "-");
    if (ownEncl) {
        objPd["SeSz"] = json::String("-");
    } else if (block512) {
        objPd["SeSz"] = json::String("512B");
    } else {
        // The helper is given KB, as for the size above: a block of 4096 bytes is passed as 4.
        ConvertSizetoUnits(pd.userDataBlockSize / 1024, buf);
        objPd["SeSz"] = json::String(buf);
    }
    const std::string inquiryModel = printable(pd.inquiryData + 16, 16);
    // An empty vector means that no NVMe identity is at hand. It is emptied again after a failed
    // request, so the model below falls back to the inquiry data.
    std::vector<U8> nvme;
    if (intf == 5) {
        DEBUG_LOG(EVERYTHING, "ITUtils::zvGetPdInfo - Issuing getNVMEIdentify");
        nvme.assign(4096, 0);
        st = getNVMEIdentify(ctrlType, ctrlId, deviceId, nvme.data());
        DEBUG_LOG(EVERYTHING, "ITUtils::zvGetPdInfo - getNVMEIdentify retCode:%d", st);
        if (st != 0)
            nvme.clear();
    }
    // An ATA model drops its trailing blanks as long as one character
    // remains; an NVMe model keeps all 40 characters.
    auto trimmed = [](std::string model) {
        while (model.size() > 1 && model.back() == ' ')
            model.pop_back();
        return model;
    };
    // SAS and NVMe drives, and drives behind a SATA bridge, take this branch, so a bridged SATA
    // drive is not asked for its ATA identity. An interface other than 2, 3 or 5 without a bridge
    // gets no Model column.
    if (intf == 2 || intf == 5 || pd.satBridgeExists != 0) {
        if (!nvme.empty()) {
            DEBUG_LOG(EVERYTHING, "ITUtils::zvGetPdInfo - Data transfer size:%d", nvme[77]);
            objPd["Model"] = json::String(printable(nvme.data() + 24, 40));
        } else {
            objPd["Model"] = json::String(inquiryModel);
        }
    } else if (intf == 3) {
        // A directly attached SATA drive: the ATA model; without its
        // identity, the inquiry model.
        U8 ata[68] = {0};
        std::string model = inquiryModel;
        const FailureMark identity;
        if (getSATAPDRevision(ctrlType, ctrlId, 3, deviceId, ata) == 0)
            model = trimmed(printable(ata + 20, 40));
        identity.answer();
        objPd["Model"] = json::String(model);
    }
    objPd["Sp"] = json::String("-");
    DEBUG_LOG(INFO, "Exiting ITUtils::zvGetPdInfo");
    // For an NVMe drive whose identify request failed, this is that request's status, although the
    // row is complete with the inquiry model. In other cases it is 0 here.
    return st;
}

std::string getPdlegend() {
    return "EID-Enclosure Device ID|Slt-Slot No|DID-Device ID|DG-DriveGroup\n"
           "UGood-Unconfigured Good|UBad-Unconfigured Bad|Intf-Interface\n"
           "Med-Media Type|SED-Self Encryptive Drive|PI-Protection Info\n"
           "SeSz-Sector Size|Sp-Spun|U-Up|D-Down|T-Transition\n";
}

// The standard drive legend, whatever the edition.
std::string getPdLegends() { return pdDriveLegend(false); }

std::string getPhylegend() {
    return "PhyNo-Phy Number|HBASASADDR-HBA SAS ADDRESS|Enbl-Enable|APhy-Attached Phy Identifier\n"
           "AhDH-Attached Device Handle|AhDevAddr-Attached Enclosure Device Address\n"
           "SMPT-SMP Target|SMPI-SMP Initiator|STPT-STP Target|STPI-STP Initiator|SSPT-SSP Target\n"
           "SSPI-SSP Initiator|SEPDI-SEP Device|ATAPT-ATAP Target|DIRAD-Device Info Direct Attached\n"
           "DTYPE-Device Type|ABS-Access Status Device Blocked|SATAH-SATA Host|SATAE-SATA Device\n";
}

std::string getLanelegend() {
    return "LaneNo-Lane Number|LaneId-Lane Identifier||Enbl-Enable|Conn-Connector Index|Link-PCIE LinkNumber\n"
           "CurrSpeed-Current Speed|Wwid-WWID|SupSpeed-Supported Lane Speed|Device_Type-PCIE Device Type\n"
           "Attach_PhyID-Attached Phy Identifier|Attach_DevHndl-Attached Device Handle|Port-Physical Port\n"
           "DIRAD-Device Info Direct Attached|DTYPE-Device Type|ABS-Access Status Device Blocked\n";
}

// Gives other code a page record with version 0. The page content starts at byte 31 of the vector,
// and sendPageRecord() sends it.
std::vector<U8> newPageRecord(U8 pageType, U8 extType, U8 number, U8 action, U32 pageBytes, U16 lengthWords) {
    return pageRecord({pageType, extType, number, 0}, action, pageBytes, lengthWords);
}

int sendPageRecord(int ctrlType, U32 ctrlId, std::vector<U8> &record) {
    return static_cast<int>(sendPage(ctrlType, ctrlId, record, ZV_DIR_BOTH));
}

// The page handed out begins with its own header, the 31-byte record head removed, and is as long
// as the controller declares. It is replaced on success only, and a failed header step gives -1
// instead of the library's status.
int readConfigPage(int ctrlType, U32 ctrlId, U8 pageType, U8 extType, U8 number, U8 action, std::vector<U8> &page,
                   U32 headerBytes) {
    std::vector<U8> rec;
    int st = readTwoStep(ctrlType, ctrlId, {pageType, extType, number, 0}, headerBytes, action, rec);
    if (st != 0)
        return st;
    page.assign(rec.begin() + PAGE_HEAD, rec.end());
    return 0;
}

namespace {
// A page of the given address read whole: header step (room for the header
// and a little of the page), then the current page.
int readPageAt(int ctrlType, U32 ctrlId, const PageAddr &a, U32 address, U8 flags, std::vector<U8> &page,
               int *headerStatus) {
    // Bytes 24 to 27 hold the page address, low byte first: 0x10000203 becomes 03 02 00 10. It has
    // to be set on both records, because the second one is built from scratch.
    auto setAddress = [address](std::vector<U8> &rec) {
        for (int i = 0; i < 4; ++i)
            rec[24 + i] = static_cast<U8>(address >> (8 * i));
    };
    std::vector<U8> rec = headerRecord(a, 36);
    setAddress(rec);
    U32 st = sendPage(ctrlType, ctrlId, rec, flags);
    // The function itself returns -1 for any header failure, so this is the only way for a caller
    // to learn the real status of that step. It is written on success too.
    if (headerStatus != nullptr)
        *headerStatus = static_cast<int>(st);
    if (st != 0) {
        DEBUG_LOG(EVERYTHING, "ITUtils page %u/0x%x.%u addr=0x%x header retCode=%u", a.type, a.extType, a.number,
                  address, st);
        return -1;
    }
    const U16 words = a.type == PAGE_TYPE_EXTENDED ? static_cast<U16>(rec[4] | (rec[5] << 8)) : rec[PAGE_HEAD + 1];
    rec = pageRecord(a, ACT_READ_CURRENT, 4u * words, words);
    setAddress(rec);
    // Sent with the same direction flags as the header step; page is assigned only after this
    // succeeds, so a failure leaves the caller's page alone.
    st = sendPage(ctrlType, ctrlId, rec, flags);
    DEBUG_LOG(EVERYTHING, "ITUtils page %u/0x%x.%u addr=0x%x length=%u retCode=%u", a.type, a.extType, a.number,
              address, 4u * words, st);
    if (st != 0)
        return static_cast<int>(st);
    page.assign(rec.begin() + PAGE_HEAD, rec.end());
    return 0;
}
} // namespace

int GetConfigPageByPagenum(int ctrlType, U32 ctrlId, U8 pageType, U8 extType, U8 number, U32 address,
                           std::vector<U8> &page, int *headerStatus) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetConfigPageByPagenum");
    return readPageAt(ctrlType, ctrlId, {pageType, extType, number, 0}, address, ZV_DIR_READ, page, headerStatus);
}

int GetSasIoUnitPage0(int ctrlType, U32 ctrlId, std::vector<U8> &page) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetSasIoUnitPage0");
    // Version 5 goes into the record's version byte, while the PCIe page below is asked for with
    // 0. Both are read at address 0 and drop the header status.
    return readPageAt(ctrlType, ctrlId, {PAGE_TYPE_EXTENDED, EXT_SAS_IO_UNIT, 0, 5}, 0, ZV_DIR_BOTH, page, nullptr);
}

int GetPcieIoUnitPage0(int ctrlType, U32 ctrlId, std::vector<U8> &page) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetPcieIoUnitPage0");
    return readPageAt(ctrlType, ctrlId, {PAGE_TYPE_EXTENDED, EXT_PCIE_IO_UNIT, 0, 0}, 0, ZV_DIR_BOTH, page, nullptr);
}

// Reads the stored copy of the page, not the current one that GetSasIoUnitPage0() asks for, and
// leaves page as it was on failure.
int GetSasIoUnit1(int ctrlType, U32 ctrlId, std::vector<U8> &page) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetSasIoUnit1");
    std::vector<U8> rec;
    const int st = readTwoStep(ctrlType, ctrlId, {PAGE_TYPE_EXTENDED, EXT_SAS_IO_UNIT, 1, 9}, SASIOUNIT1_SIZE,
                               ACT_READ_NVRAM, rec);
    if (st == 0)
        page.assign(rec.begin() + PAGE_HEAD, rec.end());
    return st;
}

// The page must be whole, its own header included, because its size alone sets the declared
// length. The length is in words, so the size should be a multiple of 4: 84 bytes are sent as 21
// words.
int writeConfigPage(int ctrlType, U32 ctrlId, U8 pageType, U8 extType, U8 number, const std::vector<U8> &page) {
    std::vector<U8> rec = pageRecord({pageType, extType, number, 0}, ACT_WRITE_NVRAM, static_cast<U32>(page.size()),
                                     static_cast<U16>(page.size() / 4));
    std::memcpy(rec.data() + PAGE_HEAD, page.data(), page.size());
    U32 st = sendPage(ctrlType, ctrlId, rec, ZV_DIR_BOTH);
    DEBUG_LOG(INFO, "ITUtils page %u/%u write length=%zu retCode=%u", pageType, number, page.size(), st);
    return static_cast<int>(st);
}

namespace {
// The fields both enclosure lists share.
template <typename E>
CLI_ENCL_INFO cliEnclInfo(const E &e) {
    CLI_ENCL_INFO c;
    // Clearing matters beyond the copied fields: GetCLIEnclListFunc() takes a status of 0 to mean
    // that no read of the entry has failed.
    std::memset(&c, 0, sizeof c);
    c.deviceId = e.deviceId;
    c.slotCount = e.slotCount;
    c.psCount = e.psCount;
    c.fanCount = e.fanCount;
    c.tempSensorCount = e.tempSensorCount;
    c.alarmCount = e.alarmCount;
    c.SIMCount = e.SIMCount;
    c.isFault = e.isFault;
    c.type = e.type;
    c.pdCountSpinup60 = e.pdCountSpinup60;
    c.enclPosition = e.enclPosition;
    c.enclConnectorIndex = e.enclConnectorIndex;
    c.pdCount = e.pdCount;
    return c;
}
} // namespace

// Reads the enclosures in the basic or the extended list form, as the controller's capability bits
// say, and brings both to one type. With removePartner, two entries that are partners become one
// with the drive counts added. out is empty after any failure, and a single unreadable enclosure
// is marked in its entry and does not fail the call.
int GetCLIEnclListFunc(int ctrlType, U32 ctrlId, std::vector<CLI_ENCL_INFO> &out, bool removePartner, U32 *unlisted) {
    DEBUG_LOG(INFO, "Entering GetCLIEnclListFunc removePartner=%d", removePartner ? 1 : 0);
    out.clear();
    U32 leftOut = 0;
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    const bool partnerIds = (info.adapterOperations >> 24) & 1;
    const bool extended = (info.adapterOperations2 >> 28) & 1;
    std::vector<CLI_ENCL_INFO> list;
    ZV_LIB_CMD_PARAM_T req;
    if (!extended) {
        std::vector<U8> buf(sizeof(TZ_ENCL_LIST), 0);
        clearRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, ctrlId, buf.data(), static_cast<U32>(buf.size()));
        st = static_cast<int>(sendRequest(ctrlType, req));
        if (st == 0x800A)
            PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Invalid controller ID\n");
        if (st != 0)
            return st;
        U32 count = 0, failed = 0;
        std::memcpy(&count, buf.data(), 4);
        std::memcpy(&failed, buf.data() + 4, 4);
        // With no entry to mark, the second word is passed on through unlisted, so the caller can
        // tell a controller without enclosures from one whose enclosures could not be listed.
        if (count == 0)
            leftOut = failed;
        // The list holds 32 entries. One whose reads failed is marked, the
        // list's second word the status.
        for (U32 i = 0; i < count && i < 32; ++i) {
            TZ_ENCL_INFO e;
            std::memcpy(&e, buf.data() + 8 + i * sizeof e, sizeof e);
            list.push_back(cliEnclInfo(e));
            // An entry marked failed must not look good, so -1 is used as its status when the list
            // gives no status of its own.
            if (e.index == 1)
                list.back().status = failed != 0 ? failed : static_cast<U32>(-1);
        }
    } else {
        // Extended list: its size first, then the whole list; a list that
        // grew meanwhile is asked again, and one still larger than the room
        // given is no answer (its last entries would be lost).
        std::vector<U8> buf(sizeof(TZ_ENCL_LIST_EXT), 0);
        for (int pass = 0; pass < 3; ++pass) {
            clearRequest(req, ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, ctrlId, buf.data(), static_cast<U32>(buf.size()));
            req.cmdParam_1b[0] = 1;
            // The first word tells the library how much room there is and comes back as the size
            // of the whole list. It is written again on each pass because the buffer may have been
            // replaced by a larger one.
            std::memcpy(buf.data(), &req.dataSize, 4);
            st = static_cast<int>(sendRequest(ctrlType, req));
            if (st != 0)
                return st;
            U32 total = 0, count = 0;
            std::memcpy(&total, buf.data(), 4);
            std::memcpy(&count, buf.data() + 4, 4);
            // Done when the whole list fitted. A list of at most one entry is accepted whatever
            // total it reports.
            if (count <= 1 || total <= buf.size())
                break;
            if (pass == 2)
                return ZV_ERR_INCORRECT_DATA_SIZE;
            // Grows to the size just reported, so a list of 12000 bytes is asked again with
            // exactly that room.
            buf.assign(total, 0);
        }
        U32 count = 0;
        std::memcpy(&count, buf.data() + 4, 4);
        if (count == 0)
            std::memcpy(&leftOut, buf.data() + 8, 4);
        size_t at = 8;
        // Entries are walked by their own size, within what was returned.
        for (U32 i = 0; i < count && at + sizeof(TZ_ENCL_INFO_EXT) <= buf.size(); ++i) {
            TZ_ENCL_INFO_EXT e;
            std::memcpy(&e, buf.data() + at, sizeof e);
            CLI_ENCL_INFO c = cliEnclInfo(e);
            c.subtype = e.subtype;
            // The status of the entry's reads that failed.
            std::memcpy(&c.status, e.reserved, 4);
            list.push_back(c);
            // A size of zero would leave the position unchanged and repeat this entry until the
            // count ran out.
            if (e.sizeOfThisEnclInfo == 0)
                break;
            at += e.sizeOfThisEnclInfo;
        }
    }
    if (removePartner)
        for (size_t i = 0; i < list.size(); ++i) {
            DEBUG_LOG(INFO, "GetCLIEnclListFunc processing eDevID=%d connIdx=%d pos=%d", list[i].deviceId,
                      list[i].enclConnectorIndex, list[i].enclPosition);
            // This id marks an entry already folded into its partner earlier in the loop, as well
            // as one that came without a valid id.
            if (list[i].deviceId == 0xFFFF) {
                DEBUG_LOG(INFO, "skipping enclID=%d Continuing.. ", list[i].deviceId);
                continue;
            }
            TZ_PD_INFO pd;
            std::memset(&pd, 0, sizeof pd);
            const FailureMark read;
            // Forced, so the partner id is read from the controller and not taken from a record
            // held earlier in the run.
            st = getPdInfo(ctrlType, ctrlId, list[i].deviceId, &pd, true);
            if (st != 0) {
                // An enclosure whose reads failed, or whose processor's own
                // information cannot be read, is listed failed, unfolded; the
                // other enclosures answer.
                if (extended)
                    DEBUG_LOG(INFO, "failed getting pdinfo for enclID=%d retCode=%d", list[i].deviceId, st);
                // A status that came with the list is kept. processorStatus is set only when this
                // read is the sole failure known for the enclosure.
                if (list[i].status == 0)
                    list[i].status = list[i].processorStatus = static_cast<U32>(st);
                read.answer();
                continue;
            }
            if (pd.enclPartnerDeviceId == 0xFFFF || !partnerIds)
                continue;
            // Searching forward is enough: a partner earlier in the list has been through this
            // loop already.
            for (size_t j = i + 1; j < list.size(); ++j) {
                if (list[j].deviceId != pd.enclPartnerDeviceId)
                    continue;
                CLI_ENCL_INFO &a = list[i], &b = list[j];
                // The lower connector index survives, and with equal indexes the lower device id.
                // For ids 60 and 50 on connectors 0 and 1, 60 is kept; on the same connector 50 is
                // kept. With 12 drives each, the kept entry shows 24.
                const bool firstSurvives = a.enclConnectorIndex < b.enclConnectorIndex ||
                                           (a.enclConnectorIndex == b.enclConnectorIndex && a.deviceId < b.deviceId);
                CLI_ENCL_INFO &keep = firstSurvives ? a : b, &drop = firstSurvives ? b : a;
                keep.pdCount = static_cast<U16>(keep.pdCount + drop.pdCount);
                DEBUG_LOG(INFO, "Removing partner enclID=%d ", drop.deviceId);
                // Marked instead of erased, so that the indexes and references in use stay valid.
                // The loop at the end leaves out all entries with this id.
                drop.deviceId = 0xFFFF;
                break;
            }
        }
    for (const CLI_ENCL_INFO &c : list)
        if (c.deviceId != 0xFFFF)
            out.push_back(c);
    DEBUG_LOG(INFO, "Exiting GetCLIEnclListFunc enclCount=%zu", out.size());
    // Set only when no enclosure is returned; as soon as there is one, the caller gets 0.
    if (unlisted != nullptr)
        *unlisted = out.empty() ? leftOut : 0;
    return 0;
}

// False can mean that the controller lacks the feature or that its information could not be read.
// factsUnread does not separate the two, since it is 0 after a failed read.
bool isPlatformSecSupported(int ctrlType, U32 ctrlId, U32 *factsUnread) {
    DEBUG_LOG(INFO, "ITUtils::isPlatformSecSupported - Getting controller information...");
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    DEBUG_LOG(INFO, "ITUtils::isPlatformSecSupported - getZvCtrlInfo retCode:%d", st);
    if (factsUnread != nullptr)
        *factsUnread = st == 0 ? info.itFactsStatus : 0;
    return st == 0 && ((info.adapterOperations5 >> 30) & 1);
}

namespace {
const U8 EXT_SECURITY = 0x1F;

// One-step read of an extended page through the configuration-page command;
// the caller's record is left as it was on failure.
int getExtPage(const char *name, int ctrlType, U32 ctrlId, U8 extType, U8 number, U8 action, U32 address, U32 bytes,
               U8 *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::%s", name);
    std::vector<U8> rec =
        pageRecord({PAGE_TYPE_EXTENDED, extType, number, 0}, action, bytes, static_cast<U16>(bytes / 4));
    // Sets the page address as readPageAt() does, but on a single record: there is no header step
    // here, so bytes must already be the right page size.
    for (int i = 0; i < 4; ++i)
        rec[24 + i] = static_cast<U8>(address >> (8 * i));
    DEBUG_LOG(INFO, "ITUtils::%s Getting extended page length", name);
    int st = static_cast<int>(sendPage(ctrlType, ctrlId, rec, ZV_DIR_READ, DCMD_CTRL_CONFIG_PAGE_GET));
    if (st != 0) {
        DEBUG_LOG(INFO, "ITUtils::%s retCode=%d", name, st);
        return st;
    }
    // Copies exactly bytes bytes, so out must be that large.
    std::memcpy(out, rec.data() + PAGE_HEAD, bytes);
    DEBUG_LOG(INFO, "Exiting ITUtils::%s ret=%d", name, st);
    return 0;
}

int getMfgExtPage(const char *name, int ctrlType, U32 ctrlId, U8 number, U32 bytes, U8 *out) {
    // Manufacturing pages are read at address 0 in their current form, whereas getSecurityPage0()
    // below asks for the stored copy and builds an address.
    return getExtPage(name, ctrlType, ctrlId, EXT_MANUFACTURING, number, ACT_READ_CURRENT, 0, bytes, out);
}
} // namespace

int GetMfgExtPage49(int ctrlType, U32 ctrlId, U8 *out) {
    return getMfgExtPage("GetMfgExtPage49", ctrlType, ctrlId, 49, MFG49_SIZE, out);
}

int GetMfgExtPage50(int ctrlType, U32 ctrlId, U8 *out) {
    return getMfgExtPage("GetMfgExtPage50", ctrlType, ctrlId, 50, MFG50_SIZE, out);
}

int GetMfgExtPage51(int ctrlType, U32 ctrlId, U8 *out) {
    return getMfgExtPage("GetMfgExtPage51", ctrlType, ctrlId, 51, MFG51_SIZE, out);
}

int GetMfgExtPage52(int ctrlType, U32 ctrlId, U8 *out) {
    return getMfgExtPage("GetMfgExtPage52", ctrlType, ctrlId, 52, MFG52_SIZE, out);
}

int getSecurityPage0(int ctrlType, U32 ctrlId, U8 slotGroupNo, U8 slotNo, U8 *out) {
    // The slot number takes the lowest byte and the group the next one: group 2, slot 3 gives
    // 0x10000203.
    const U32 address = 0x10000000u | (U32(slotGroupNo) << 8) | slotNo;
    return getExtPage("getSecurityPage0", ctrlType, ctrlId, EXT_SECURITY, 0, ACT_READ_NVRAM, address, SECURITY0_SIZE,
                      out);
}

// Adds to driveCount without resetting it, so the caller must start it at 0 or may sum over
// several enclosures. On failure it returns -1 and the count is unchanged.
int getPdCountinEncl(int ctrlType, int ctrlId, U64 enclId, U64 &driveCount) {
    std::vector<U8> buffer;
    if (GetPdList(ctrlType, static_cast<U32>(ctrlId), buffer) != 0)
        return -1;
    // Only device types 0 and 1 count, which keeps the enclosure's own processor out of the number
    // unless it reports one of them.
    for (const TZ_PD_ADDRESS &a : pdListEntries(buffer))
        if ((a.scsiDevType == 0 || a.scsiDevType == 1) && a.enclDeviceId == enclId)
            ++driveCount;
    return 0;
}

} // namespace ITUtils
