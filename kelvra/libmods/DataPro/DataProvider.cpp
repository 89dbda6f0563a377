/*
 * Carries requests from the program to the controller libraries and brings the answers back. For
 * RAID controllers, execute() picks a handler by parameter type; the handler has the frame rebuilt
 * as a library request, sends it through LibRequestCache and copies the result into the caller's
 * buffers. IT and IR controllers skip the frame step, since their parameters already hold a
 * library request. Providers are made on first use and kept in static pointers, and a library must
 * have answered its init request before other requests make sense. The RAID library is loaded at
 * run time, while the IT and IR libraries are linked in.
 */
#include "DataProvider.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "ControllerId.h"
#include "DcmdTable.h"
#include "DebugLog.h"
#include "LibRequestCache.h"
#include "RunOptions.h"
#include "FileIO/FileIO.h"
#include "System.h"
#include "TolvStatus.h"
#include "TzDcmd.h"
#include "UserFile.h"
#include "ZvLibEntries.h"

// The compiled-in libraries are optional at link time: a missing one leaves
// its provider without an entry, so it is treated as absent.
U32 ProcessLibCommandIT(ZV_LIB_CMD_PARAM_T *request) __attribute__((weak));
// An undefined weak function has a null address. The ParvelItDp constructor copies that address
// into pLibCmdPtr_, which is tested before each call.
U32 ProcessLibCommandIR3(ZV_LIB_CMD_PARAM_T *request) __attribute__((weak));

namespace {

// The library's own busy status. returnDcmd() turns it into the raw DCMD busy code, which
// executeDcmd() turns into the status callers see.
const U32 kLibBusy = 0x8046;

// Direction is tested by bit, not by equality, so a transfer that goes both ways counts as a write
// and as a read.
bool dirWrites(U8 dir) { return (dir & ZFI_DIR_WRITE) != 0; }
bool dirReads(U8 dir) { return (dir & ZFI_DIR_READ) != 0; }

// Both id classes carry a library number but are told apart only by cast; a null or other id gives
// 0.
U32 libCtrlId(ControllerId *id) {
    ZvCtrlId *zv = dynamic_cast<ZvCtrlId *>(id);
    if (zv)
        return zv->getCtrlId();
    ZvItCtrlId *it = dynamic_cast<ZvItCtrlId *>(id);
    return it ? it->getCtrlId() : 0;
}

// Affects the log alone, not the result of the command. A status outside the table is printed as a
// number: 1 appears as 0x1 (Not Defined).
void logScsiStatus(U8 status) {
    const char *text = nullptr;
    switch (status) {
    case 0:
        text = "Success";
        break;
    case 2:
        text = "Check condition";
        break;
    case 4:
        text = "Condition met";
        break;
    case 8:
        text = "Busy";
        break;
    case 16:
        text = "Intermediate";
        break;
    case 20:
        text = "Intermediate condition met";
        break;
    case 24:
        text = "Reservation conflict";
        break;
    case 34:
        text = "Command terminated";
        break;
    case 40:
        text = "Task set full";
        break;
    case 48:
        text = "ACA active";
        break;
    }
    if (text)
        DEBUG_LOG(1, "Returned SCSI status for the command : %s\n", text);
    else
        DEBUG_LOG(1, "Returned SCSI status for the command : 0x%X (Not Defined)\n", status);
}

U32 minLen(U32 a, U32 b) { return a < b ? a : b; }

} // namespace

// ---- ZfiDpErrors ----

ZfiDpErrors *ZfiDpErrors::getInstance() {
    static ZfiDpErrors instance;
    return &instance;
}

// ---- execute-method list ----

void ZfiDPExecuteMethodList::add(U16 methodId, const ZfiDpExecuteMethod &method) {
    // A full list ignores further methods without telling the caller, so MAX_METHODS must cover
    // every registration.
    if (executeMethodCount_ >= MAX_METHODS)
        return;
    entries_[executeMethodCount_].methodId = methodId;
    entries_[executeMethodCount_].method = method;
    ++executeMethodCount_;
}

// Searches from the end, so a later registration for the same id replaces an earlier one in
// effect. The pointer returned leads into the list and dies with it.
const ZfiDpExecuteMethod *ZfiDPExecuteMethodList::find(U16 methodId) const {
    for (int i = executeMethodCount_ - 1; i >= 0; --i)
        if (entries_[i].methodId == methodId)
            return &entries_[i].method;
    return nullptr;
}

// ---- ZfiDataProvider ----

ZfiDPExecuteMethodList *ZfiDataProvider::executeMethodListPtr_ = nullptr;

ZfiDataProvider::ZfiDataProvider(ZfiDpErrors *errors) : zfiDpErrorPtr_(errors) {
    // The method list is static and shared: building a provider throws away the previous list, and
    // its functors are bound to the new object. Only one ZfiDataProvider can therefore be in use
    // at a time.
    delete executeMethodListPtr_;
    executeMethodListPtr_ = new ZfiDPExecuteMethodList();
    // Stays null and is not dereferenced here; it tells makeFunctor which functor type to build.
    ZfiDpExecuteMethod *kind = nullptr;
    registerExecuteMethod(SMPPRMTYPE, makeFunctor(kind, *this, &ZfiDataProvider::executeSmp));
    registerExecuteMethod(NVMEPRMTYPE, makeFunctor(kind, *this, &ZfiDataProvider::executeNVMe));
    registerExecuteMethod(DCMDPRMTYPE, makeFunctor(kind, *this, &ZfiDataProvider::executeDcmd));
    registerExecuteMethod(DCDBPRMTYPE, makeFunctor(kind, *this, &ZfiDataProvider::executeDcdb));
    registerExecuteMethod(DRVIOCTLPRMTYPE, makeFunctor(kind, *this, &ZfiDataProvider::executeDrv));
    registerExecuteMethod(STPPRMTYPE, makeFunctor(kind, *this, &ZfiDataProvider::executeStp));
}

ZfiDataProvider::~ZfiDataProvider() {
    // The pointer is nulled after the delete because execute() and isSupported() test it; the
    // functors refer to this object and must not outlive it.
    delete executeMethodListPtr_;
    executeMethodListPtr_ = nullptr;
}

void ZfiDataProvider::registerExecuteMethod(U16 methodId, const ZfiDpExecuteMethod &method) {
    if (executeMethodListPtr_)
        executeMethodListPtr_->add(methodId, method);
}

// Returns -1 when no handler ran: no parameters, no method list or an unregistered type.
int ZfiDataProvider::execute(DpParams *params) {
    if (!params || !executeMethodListPtr_)
        return -1;
    const ZfiDpExecuteMethod *m = executeMethodListPtr_->find(static_cast<U16>(params->getPrmType()));
    if (!m)
        return -1;
    // The handler's result is cut to 16 bits, so a -1 from a handler arrives as 65535 and stays
    // distinct from the -1 above.
    return static_cast<unsigned short>((*m)(params));
}

int ZfiDataProvider::isSupported(int prmType) {
    return executeMethodListPtr_ && executeMethodListPtr_->find(static_cast<U16>(prmType)) ? 1 : 0;
}

ZfiDataProvider *ZfiDataProvider::getInstance(U8 id) { return ParvelDp::getInstance(id); }

// ---- ParvelDp ----

ParvelDp::ParvelDp(const std::string &libraryName, const std::string &entryName)
    : ZfiDataProvider(ZfiDpErrors::getInstance()), parvelHandle_(nullptr), pLibCmdPtr_(nullptr) {
    // Each early return leaves pLibCmdPtr_ null, and the object still exists; its requests then
    // end with status 1 instead of reaching a library.
    System *sys = System::getInstance();
    if (!sys)
        return;
    parvelHandle_ = sys->loadLibrary(libraryName);
    if (!parvelHandle_)
        return;
    TolvProcAddrT entry = sys->getFuncAddress(parvelHandle_, entryName);
    pLibCmdPtr_ = reinterpret_cast<PROCESSLIBCOMMANDPTR>(entry);
    if (!pLibCmdPtr_)
        return;
    // The platform's driver queries go to the same library.
    driverQueries = this;
    // Bound before the init request, so a driver query raised while the library starts already
    // finds this provider.
    System::setRaidLibCommand(&askForDriver);
    startAgain();
}

// Sends the init request and keeps its status, which cleanUp() needs later. The controller list is
// only a receiving buffer here: its content is dropped on return.
U32 ParvelDp::startAgain() {
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    ZV_CTRL_LIST_T list;
    std::memset(&list, 0, sizeof list);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_INIT_LIB;
    req.AppsSupportEXTConfig = 1;
    req.dataSize = sizeof list;
    req.pData = &list;
    startStatus_ = processLibCommand(&req);
    return startStatus_;
}

// Removes the callback but neither ends nor unloads the library; that is the work of cleanUp().
ParvelDp::~ParvelDp() { unbindDriverQueries(); }

void ParvelDp::unbindDriverQueries() {
    // Only the provider that is bound may clear the binding, so destroying one does not cut off
    // another that took over.
    if (driverQueries == this) {
        System::setRaidLibCommand(nullptr);
        driverQueries = nullptr;
    }
}

// Ids 0 and 255 both mean the single RAID provider; any other id has none.
ParvelDp *ParvelDp::getInstance(U8 id) {
    if (id == 0 || id == 255)
        return ParvelZfiDp::getInstance();
    return nullptr;
}

// Every request passes the cache, which is given askLibrary() as the way to reach the library.
// Status 1 means there is no library entry.
U32 ParvelDp::processLibCommand(ZV_LIB_CMD_PARAM_T *request) {
    if (!pLibCmdPtr_)
        return 1;
    return LibRequestCache::sendThroughCurrent(
        this, request, [this](ZV_LIB_CMD_PARAM_T *r) { return askLibrary(r); }, false, true);
}

U32 ParvelDp::askLibrary(ZV_LIB_CMD_PARAM_T *request) {
    DEBUG_LOG(1, "ParvelDp::processLibCommand - Entering CmdType:%d Cmd:%d", request->cmdType, request->cmd);
    U32 status = pLibCmdPtr_(request);
    DEBUG_LOG(1, "ParvelDp::processLibCommand - Exiting CmdType:%d Cmd:%d", request->cmdType, request->cmd);
    return status;
}

// The same route as processLibCommand() without its log lines. It does not test pLibCmdPtr_, so
// callers must have done so.
U32 ParvelDp::sendRequest(ZV_LIB_CMD_PARAM_T *request) {
    return LibRequestCache::sendThroughCurrent(
        this, request, [this](ZV_LIB_CMD_PARAM_T *r) { return pLibCmdPtr_(r); }, false, true);
}

// A static function because System holds a plain callback with no object; driverQueries supplies
// the object. Status 1 means that no provider is bound or its entry is gone.
U32 ParvelDp::askForDriver(void *request) {
    if (!driverQueries || !driverQueries->pLibCmdPtr_)
        return 1;
    return driverQueries->sendRequest(static_cast<ZV_LIB_CMD_PARAM_T *>(request));
}

int ParvelDp::executeDcmd(DpParams *params) {
    if (!params)
        return -1;
    int status = Send_ZfiFrame(params);
    // Translated before it is recorded, so the stored error code and the returned status agree.
    if (status == TOLV_STATUS_DCMD_BUSY_RAW)
        status = TOLV_STATUS_CTRL_BUSY;
    zfiDpErrorPtr_->setZfiDpErrorCode(status);
    return status;
}

// Also serves STP, SMP and NVMe, since Send_ZfiFrame() tells them apart by the frame's first byte.
// No busy translation is needed: only DCMD answers are given the raw busy code.
int ParvelDp::executeDcdb(DpParams *params) {
    if (!params)
        return -1;
    int status = Send_ZfiFrame(params);
    zfiDpErrorPtr_->setZfiDpErrorCode(status);
    return status;
}

int ParvelDp::executeStp(DpParams *params) { return executeDcdb(params); }

int ParvelDp::executeSmp(DpParams *params) { return executeDcdb(params); }

int ParvelDp::executeNVMe(DpParams *params) { return executeDcdb(params); }

// Driver commands take their own path, because their opcode comes from the parameters rather than
// from a frame.
int ParvelDp::executeDrv(DpParams *params) {
    if (!params)
        return -1;
    int status = Send_ZfiFrame_Drv(params);
    zfiDpErrorPtr_->setZfiDpErrorCode(status);
    return status;
}

namespace {

// One frame on its way through the RAID library: the library request, the
// pass-through record it points to, and the caller's side of the exchange.
struct FrameExchange {
    ZfiDpParams *zp;
    const ZFI_CMD *frame;
    U8 code;
    // The length on the wire; callerLen below may be smaller.
    U32 dataLen;
    U8 *buffer;
    U16 timeout;
    U8 dir;
    ZV_LIB_CMD_PARAM_T req;
    std::vector<U8> record;
    // Kept in the exchange because req.pData points at it until the library has answered. Copying
    // the exchange would leave that pointer on the old object.
    ZV_DCMD_INPUT_T dcmdIn;
    std::vector<U8> bounce;
    U32 callerLen = 0;

    // The copies may hold key material: overwritten before they are freed.
    ~FrameExchange() {
        for (std::vector<U8> *v : {&bounce, &record}) {
            // Writing through a volatile pointer keeps the compiler from dropping stores to memory
            // that is about to be freed. Each vector is sized once per exchange; growing it later
            // could free an earlier block without this overwrite.
            volatile U8 *p = v->data();
            for (size_t i = 0; i < v->size(); ++i)
                p[i] = 0;
        }
    }

    // Called after the record has its final size, since a later resize could move the data and
    // leave pData pointing at freed memory.
    void sendRecord() {
        req.dataSize = static_cast<U32>(record.size());
        req.pData = record.data();
    }
};

void buildScsi(FrameExchange &x) {
    DcdbZfiDpParams *sp = static_cast<DcdbZfiDpParams *>(x.zp);
    x.req.cmd = ZV_SCSI_PASSTHRU;
    // The record is one block, header first and data directly behind it, zeroed so that unset
    // fields reach the library as 0.
    x.record.assign(ZV_SCSI_PASSTHRU_HDR_LEN + static_cast<size_t>(x.dataLen), 0);
    ZV_SCSI_PASSTHRU_T *r = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(x.record.data());
    r->targetId = x.frame->hdr.targetID;
    // Physical and logical targets share this record; 1 marks a physical drive and 0 a logical
    // one.
    r->cmd = x.code == ZFI_CMD_OP_PD_SCSI ? 1 : 0;
    r->lun = x.frame->hdr.LUN;
    r->dir = x.dir;
    r->timeout = x.timeout;
    r->cdbLength = sp->getCdbLen();
    // The command block is taken from byte 32 of the raw frame, its length from the parameters.
    std::memcpy(r->cdb, x.frame->b + 32, r->cdbLength);
    r->dataSize = x.dataLen;
    if (dirWrites(x.dir) && x.dataLen && x.buffer)
        std::memcpy(x.record.data() + ZV_SCSI_PASSTHRU_HDR_LEN, x.buffer, x.dataLen);
    x.req.pdRef.deviceId = r->targetId;
    x.sendRecord();
}

void buildDcmd(FrameExchange &x, int controlCode) {
    DcmdZfiDpParams *dp = static_cast<DcmdZfiDpParams *>(x.zp);
    x.req.cmd = ZV_DCMD_PASSTHRU;
    DEBUG_LOG(1, "ParvelDp::Send_ZfiFrame DCMD=%lx mbox.w[0]=%lx mbox.w[1]=%lx mbox.w[2]=%lx",
              static_cast<unsigned long>(dp->getDcmd()), static_cast<unsigned long>(dp->getmboxW0()),
              static_cast<unsigned long>(dp->getmboxW1()), static_cast<unsigned long>(dp->getmboxW2()));
    ZV_DCMD_INPUT_T &in = x.dcmdIn;
    std::memset(&in, 0, sizeof in);
    in.opCode = dp->getDcmd();
    in.dataTransferLength = x.dataLen;
    in.controlCode = static_cast<U32>(controlCode);
    in.flags = x.dir;
    in.mbox.w[0] = dp->getmboxW0();
    in.mbox.w[1] = dp->getmboxW1();
    in.mbox.w[2] = dp->getmboxW2();
    // The library writes the wire length, which may exceed what the caller
    // holds: it works on a buffer of that length, and only the caller's
    // share is copied in and back.
    x.callerLen = dp->getCallerDataLen() ? minLen(dp->getCallerDataLen(), x.dataLen) : x.dataLen;
    // With a wire length of 4096 and a caller length of 512, the library gets 4096 bytes, of which
    // the first 512 come from the caller and the rest are zero. A caller length of 0 means the
    // whole wire length.
    if (x.buffer) {
        x.bounce.assign(x.dataLen, 0);
        if (dirWrites(x.dir))
            std::memcpy(x.bounce.data(), x.buffer, x.callerLen);
        in.pData = x.bounce.data();
    } else {
        // A null buffer stays null, so a DCMD without data allocates nothing, and returnDcmd()
        // skips the copy back.
        in.pData = nullptr;
    }
    x.req.dataSize = sizeof in;
    x.req.pData = &in;
}

// False when data to send has no buffer.
bool buildSmp(FrameExchange &x) {
    SMPZfiDpParams *mp = static_cast<SMPZfiDpParams *>(x.zp);
    x.req.cmd = ZV_SMP_PASSTHRU_EXT;
    U32 reqLen = mp->getRequestLen();
    U32 respLen = mp->getResponseLen();
    // The response area comes first and the request follows it: with a response of 8 bytes, the
    // request starts 8 bytes past the header. returnSmp() reads the response from the header's end
    // and relies on this order.
    x.record.assign(static_cast<size_t>(reqLen) + respLen + ZV_SMP_PASSTHRU_EXT_DECLARED_LEN, 0);
    ZV_SMP_PASSTHRU_EXT_T *r = reinterpret_cast<ZV_SMP_PASSTHRU_EXT_T *>(x.record.data());
    r->sasAddr = mp->getSASAddress();
    // 0xFF stands in when the parameters do not mark their port number as valid.
    r->sasPortNumber = mp->getPortValidity() ? mp->getPortNumber() : 0xFF;
    r->dir = x.dir;
    r->requestLen = reqLen;
    r->responseLen = respLen;
    if (dirWrites(x.dir) && x.dataLen != 0) {
        if (!mp->getRequestBufferPtr())
            return false;
        std::memcpy(x.record.data() + ZV_SMP_PASSTHRU_EXT_HDR_LEN + respLen, mp->getRequestBufferPtr(), reqLen);
    }
    x.sendRecord();
    return true;
}

// False when data to send has no buffer.
bool buildStp(FrameExchange &x) {
    StpZfiDpParams *tp = static_cast<StpZfiDpParams *>(x.zp);
    x.req.cmd = ZV_STP_PASSTHRU;
    U32 fisLen = tp->getSTPfisResponseLen();
    // Behind the header lie the FIS response, then the data. With a 20-byte FIS response the data
    // starts 20 bytes past the header, and returnStp() uses the same offset.
    x.record.assign(static_cast<size_t>(fisLen) + x.dataLen + ZV_STP_PASSTHRU_DECLARED_LEN, 0);
    ZV_STP_PASSTHRU_T *r = reinterpret_cast<ZV_STP_PASSTHRU_T *>(x.record.data());
    r->targetId = static_cast<U8>(tp->getTargetId());
    r->dir = x.dir;
    std::memcpy(&r->stpFlags, x.frame->b + 44, 4);
    // Copied from the raw frame: the FIS is bytes 24 to 43 and the flags are the four bytes after
    // it.
    std::memcpy(r->fis, x.frame->b + 24, 20);
    r->fisResponseLen = fisLen;
    r->dataLen = x.dataLen;
    if (x.dir == ZFI_DIR_WRITE && x.dataLen != 0) {
        if (!x.buffer)
            return false;
        std::memcpy(x.record.data() + ZV_STP_PASSTHRU_HDR_LEN + fisLen, x.buffer, x.dataLen);
    }
    x.sendRecord();
    return true;
}

void buildNvme(FrameExchange &x) {
    NvmeZfiDpParams *np = static_cast<NvmeZfiDpParams *>(x.zp);
    x.req.cmd = ZV_NVME_ENCAP_PASSTHRU;
    x.record.assign(ZV_NVME_ENCAPSULATION_HDR_LEN + static_cast<size_t>(x.dataLen), 0);
    ZV_NVME_ENCAPSULATION_T *r = reinterpret_cast<ZV_NVME_ENCAPSULATION_T *>(x.record.data());
    r->targetId = x.frame->nvme.targetId;
    r->dir = x.dir;
    r->timeout = x.timeout;
    r->dataSize = x.dataLen;
    // The encapsulated command has a fixed size of 64 bytes; if the parameters hold none, the
    // record's zeros are sent.
    r->encapsulatedCmdLength = 64;
    if (np->getNVMeCapslCmd())
        std::memcpy(r->encapsulatedNVMeCmd, np->getNVMeCapslCmd()->NVMeEncapCommand, 64);
    r->encapsulatedNVMeFlags = np->getNVMeFlags();
    if (dirWrites(x.dir) && x.dataLen && x.buffer)
        std::memcpy(x.record.data() + ZV_NVME_ENCAPSULATION_HDR_LEN, x.buffer, x.dataLen);
    x.req.pdRef.deviceId = r->targetId;
    x.sendRecord();
}

// The library's answer back into the caller's buffers; returns the status.
U32 returnScsi(FrameExchange &x, U32 status) {
    ZV_SCSI_PASSTHRU_T *r = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(x.record.data());
    logScsiStatus(r->scsiStatus);
    // The library may change dataSize in the record, so the copy is limited to what the caller
    // asked for. Of 512 bytes asked, a reported 96 copies 96 and a reported 1024 copies 512. The
    // copy happens whatever the status.
    U32 n = minLen(r->dataSize, x.dataLen);
    if (x.buffer && n)
        std::memcpy(x.buffer, x.record.data() + ZV_SCSI_PASSTHRU_HDR_LEN, n);
    return status;
}

// Read data is copied back even when the status reports an error. Only the caller's share leaves
// the bounce buffer, so the caller's memory is not overrun by a longer wire length.
U32 returnDcmd(FrameExchange &x, U32 status) {
    if (x.buffer && dirReads(x.dir) && x.callerLen)
        std::memcpy(x.buffer, x.bounce.data(), x.callerLen);
    return status == kLibBusy ? static_cast<U32>(TOLV_STATUS_DCMD_BUSY_RAW) : status;
}

U32 returnSmp(FrameExchange &x, U32 status) {
    // On failure the caller's response buffer stays untouched.
    if (status != 0)
        return status;
    SMPZfiDpParams *mp = static_cast<SMPZfiDpParams *>(x.zp);
    ZV_SMP_PASSTHRU_EXT_T *r = reinterpret_cast<ZV_SMP_PASSTHRU_EXT_T *>(x.record.data());
    U32 n = minLen(r->responseLen, mp->getResponseLen());
    if (mp->getResponseBufferPtr() && n)
        std::memcpy(mp->getResponseBufferPtr(), x.record.data() + ZV_SMP_PASSTHRU_EXT_HDR_LEN, n);
    return status;
}

U32 returnStp(FrameExchange &x, U32 status) {
    if (status != 0)
        return status;
    StpZfiDpParams *tp = static_cast<StpZfiDpParams *>(x.zp);
    ZV_STP_PASSTHRU_T *r = reinterpret_cast<ZV_STP_PASSTHRU_T *>(x.record.data());
    // Limited by both the reported and the requested length, as for SCSI; a failed request has
    // already returned without a copy.
    U32 n = minLen(r->dataLen, x.dataLen);
    if (x.buffer && n)
        std::memcpy(x.buffer, x.record.data() + ZV_STP_PASSTHRU_HDR_LEN + tp->getSTPfisResponseLen(), n);
    return status;
}

U32 returnNvme(FrameExchange &x, U32 status) {
    if (status != 0)
        return status;
    ZV_NVME_ENCAPSULATION_T *r = reinterpret_cast<ZV_NVME_ENCAPSULATION_T *>(x.record.data());
    U32 n = minLen(r->dataSize, x.dataLen);
    if (x.buffer && n)
        std::memcpy(x.buffer, x.record.data() + ZV_NVME_ENCAPSULATION_HDR_LEN, n);
    return status;
}

} // namespace

// Turns one frame into one library request in three steps: a builder for the frame's code, the
// send, and the matching return step. Anything that cannot be sent ends before the library is
// called, so the caller's buffers are unchanged then.
int ParvelDp::Send_ZfiFrame(DpParams *params) {
    ZfiDpParams *zp = dynamic_cast<ZfiDpParams *>(params);
    if (!zp)
        return 1;
    FrameExchange x;
    x.zp = zp;
    x.dataLen = zp->getDataLen();
    x.buffer = static_cast<U8 *>(zp->getBufferPtr());
    int controlCode = zp->getControlcode();
    x.timeout = zp->getDpTimeOut();
    // Bits 3 and 4 of the frame flags hold the direction: flags of 0x10 give 2, and 0x18 gives 3,
    // which is both bits.
    x.dir = static_cast<U8>((zp->getflag() >> 3) & 3);
    ControllerId *cid = zp->getControllerId();
    if (!cid || !pLibCmdPtr_)
        return 1;
    if (zp->targetBeyondFrame()) {
        DEBUG_LOG(1, "ParvelDp::Send_ZfiFrame device beyond the frame's one-byte target id: not reachable, not sent");
        return ZFI_STAT_INVALID_PARAMETER;
    }

    // Cleared before the builders run, because each sets only the fields its request type uses.
    std::memset(&x.req, 0, sizeof x.req);
    x.req.ctrlId = libCtrlId(cid);
    x.req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    x.code = zp->getZfiFrame()->getFramePtr()->b[0];
    x.frame = zp->getZfiFrame()->getFramePtr();

    // The code selects the real parameter class as well: the builders cast without a check, so a
    // frame's first byte must agree with the type of the object that carries it.
    switch (x.code) {
    case ZFI_CMD_OP_LD_SCSI:
    case ZFI_CMD_OP_PD_SCSI:
        buildScsi(x);
        break;
    case ZFI_CMD_OP_DCMD:
        buildDcmd(x, controlCode);
        break;
    case ZFI_CMD_OP_SMP:
        if (!buildSmp(x))
            return 1;
        break;
    case ZFI_CMD_OP_STP:
        if (!buildStp(x))
            return 1;
        break;
    case ZFI_CMD_OP_NVME:
        buildNvme(x);
        break;
    default:
        return 1;
    }

    U32 status = sendRequest(&x.req);
    // The log shows just the low byte: 0x8046 appears as 70.
    DEBUG_LOG(1, "ParvelDp::Send_ZfiFrame returnValueFromParvel=%d ", static_cast<int>(status & 0xFF));

    // Needs no default, since a code without a builder has already returned.
    switch (x.code) {
    case ZFI_CMD_OP_LD_SCSI:
    case ZFI_CMD_OP_PD_SCSI:
        status = returnScsi(x, status);
        break;
    case ZFI_CMD_OP_DCMD:
        status = returnDcmd(x, status);
        break;
    case ZFI_CMD_OP_SMP:
        status = returnSmp(x, status);
        break;
    case ZFI_CMD_OP_STP:
        status = returnStp(x, status);
        break;
    case ZFI_CMD_OP_NVME:
        status = returnNvme(x, status);
        break;
    }
    return static_cast<int>(status);
}

// Sends a driver command as a DCMD pass-through, filling the request directly because there is no
// frame to take apart. The library's status is returned as it came.
int ParvelDp::Send_ZfiFrame_Drv(DpParams *params) {
    DriverZfiDPParams *dp = dynamic_cast<DriverZfiDPParams *>(params);
    if (!dp || !dp->getControllerId() || !pLibCmdPtr_)
        return 1;
    U32 dataLen = dp->getDataLen();
    U8 dir = static_cast<U8>((dp->getflag() >> 3) & 3);
    ZV_DCMD_INPUT_T in;
    std::memset(&in, 0, sizeof in);
    in.opCode = dp->getDrDcmd();
    in.dataTransferLength = dataLen;
    in.controlCode = static_cast<U32>(dp->getControlcode());
    in.flags = dir;
    in.mbox.w[0] = dp->getmboxW0();
    in.mbox.w[1] = dp->getmboxW1();
    in.mbox.w[2] = dp->getmboxW2();
    // Same bounded exchange as a DCMD: the library sees a buffer of the wire length.
    U8 *buffer = static_cast<U8 *>(dp->getBufferPtr());
    U32 callerLen = dp->getCallerDataLen() ? minLen(dp->getCallerDataLen(), dataLen) : dataLen;
    std::vector<U8> bounce;
    // Without a buffer, in.pData keeps the null from the memset.
    if (buffer) {
        bounce.assign(dataLen, 0);
        if (dirWrites(dir))
            std::memcpy(bounce.data(), buffer, callerLen);
        in.pData = bounce.data();
    }
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    req.cmd = ZV_DCMD_PASSTHRU;
    req.ctrlId = libCtrlId(dp->getControllerId());
    req.dataSize = sizeof in;
    req.pData = &in;
    U32 status = sendRequest(&req);
    // Done whatever the status, and limited to the caller's share.
    if (buffer && dirReads(dir) && callerLen)
        std::memcpy(buffer, bounce.data(), callerLen);
    return static_cast<int>(status);
}

U32 ParvelDp::exitLib() {
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_EXIT_LIB;
    return processLibCommand(&req);
}

// Ends the library, then unloads it. A second call finds no handle and returns 0.
int ParvelDp::cleanUp() {
    if (!parvelHandle_)
        return 0;
    // Without its driver's interface on this host the library did not
    // start: there is nothing to end.
    U32 status = startStatus_ == ZV_ERR_NO_HOST_INTERFACE ? 0 : exitLib();
    // A refused exit leaves the library loaded and both pointers set, so the call can be repeated.
    if (status != 0)
        return static_cast<int>(status);
    System *sys = System::getInstance();
    if (!sys)
        return -1;
    // The callback is removed before the unload; otherwise a driver query could jump into code
    // that is no longer mapped.
    unbindDriverQueries();
    int r = sys->freeLibrary(parvelHandle_);
    parvelHandle_ = nullptr;
    pLibCmdPtr_ = nullptr;
    return r;
}

U8 ParvelDp::GetParvelCommandType(U32 op) { return zfi::dcmdCommandType(op); }

// The first two arguments are ignored. Logging is best effort: with no FileIO or no file, the
// message is dropped without an error.
void ParvelDp::WriteLog(const char *, int, const char *message) {
    FileIO *io = FileIO::getInstance();
    if (!io)
        return;
    // Appended in place; a link or a special file at the name is refused.
    FileHandle *f = openOutputAppend("Parvel.txt");
    if (!f)
        return;
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char stamp[64];
    // struct tm counts months from 0 and years from 1900, so month 0 prints as 01 and year 124 as
    // 2024.
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %2.2d:%2.2d:%2.2d ", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    io->fprintf(f, "%s : %s\n", stamp, message ? message : "");
    io->fclose(f);
}

// ---- ParvelZfiDp ----

ParvelDp *ParvelDp::driverQueries = nullptr;

ParvelZfiDp *ParvelZfiDp::instance_ = nullptr;

// The object is made even if its library does not load, so a missing library shows in the status
// of its requests, not as a null pointer.
ParvelZfiDp *ParvelZfiDp::getInstance() {
    if (!instance_)
        instance_ = new ParvelZfiDp();
    return instance_;
}

// The next getInstance() builds a new provider, which loads the library and sends the init request
// again.
void ParvelZfiDp::releaseInstance() {
    delete instance_;
    instance_ = nullptr;
}

// ---- ParvelItDp ----

bool ParvelItDp::zvIt35InitStatus_ = false;
// Set once a library has accepted its init request and cleared only by releaseInstances();
// getInstance() wants it together with the object's own flag.
bool ParvelItDp::zvIt3InitStatus_ = false;
ParvelItDp *ParvelItDp::instanceIT_ = nullptr;
ParvelItDp *ParvelItDp::instanceIR3_ = nullptr;
U32 ParvelItDp::itStartFailure_ = 0;
U32 ParvelItDp::irStartFailure_ = 0;

ParvelItDp::ParvelItDp(const std::string &libraryName, const std::string &)
    : parvelHandle_(nullptr), pLibCmdPtr_(nullptr), ccohCtrlId_(0), zvInitStatus_(true) {
    // The name selects a linked-in entry and nothing is loaded. An unknown name or an absent
    // library leaves the pointer null, and the start then counts as failed with status 1.
    if (libraryName == "parvelit")
        pLibCmdPtr_ = ProcessLibCommandIT;
    else if (libraryName == "parvelir-3")
        pLibCmdPtr_ = ProcessLibCommandIR3;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    ZV_CTRL_LIST_T list;
    std::memset(&list, 0, sizeof list);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_INIT_LIB;
    req.AppsSupportEXTConfig = 1;
    req.dataSize = sizeof list;
    req.pData = &list;
    // The start only discovers: what it reads answers the command's shows.
    U32 status =
        pLibCmdPtr_
            ? LibRequestCache::startThroughCurrent(this, &req, [this](ZV_LIB_CMD_PARAM_T *r) { return askLibrary(r); })
            : 1;
    startStatus_ = status;
    // The object's flag began as true, so failure must clear it; success also sets the flag of the
    // library concerned.
    if (status != 0) {
        zvInitStatus_ = false;
    } else if (libraryName == "parvelit") {
        zvIt35InitStatus_ = true;
    } else if (libraryName == "parvelir-3") {
        zvIt3InitStatus_ = true;
    }
}

// Type 16 gives the IR provider and type 15 the IT one; other types give null, as does a run
// limited by isTZOnly. Only a provider that started is kept, so a non-null result has passed its
// init request.
ParvelItDp *ParvelItDp::getInstance(U32 ctrlType) {
    if (runOptions().isTZOnly)
        return nullptr;
    // A start that found no driver interface on this host is not asked
    // again: that cannot change while the process runs.
    if (ctrlType == 16) {
        if (!instanceIR3_ && irStartFailure_ != ZV_ERR_NO_HOST_INTERFACE) {
            // A library that is not linked in records 0, not its start status of 1, so
            // startFailure() does not report mere absence as a failed start.
            ParvelItDp *p = new ParvelItDp("parvelir-3", "ProcessLibCommandIR3");
            if (p->zvInitStatus_ && zvIt3InitStatus_)
                instanceIR3_ = p;
            // The status of the last start that failed; the next call tries again.
            irStartFailure_ = instanceIR3_ || !p->pLibCmdPtr_ ? 0 : p->startStatus_ != 0 ? p->startStatus_ : 1;
            if (!instanceIR3_)
                delete p;
        }
        return instanceIR3_;
    }
    if (ctrlType == 15) {
        if (!instanceIT_ && itStartFailure_ != ZV_ERR_NO_HOST_INTERFACE) {
            ParvelItDp *p = new ParvelItDp("parvelit", "ProcessLibCommandIT");
            if (p->zvInitStatus_ && zvIt35InitStatus_)
                instanceIT_ = p;
            // The status of the last start that failed; the next call tries again.
            itStartFailure_ = instanceIT_ || !p->pLibCmdPtr_ ? 0 : p->startStatus_ != 0 ? p->startStatus_ : 1;
            // A provider that did not start is discarded, and a later call builds a fresh one
            // unless the recorded failure rules that out.
            if (!instanceIT_)
                delete p;
        }
        return instanceIT_;
    }
    return nullptr;
}

// Tells why getInstance() gave null: 0 means no start has failed or the library is absent.
U32 ParvelItDp::startFailure(U32 ctrlType) {
    return ctrlType == 16 ? irStartFailure_ : ctrlType == 15 ? itStartFailure_ : 0;
}

// Clears the recorded failures too, so the next getInstance() tries again even where a missing
// host interface had stopped further starts. Pointers obtained earlier are invalid afterwards.
void ParvelItDp::releaseInstances() {
    delete instanceIT_;
    delete instanceIR3_;
    instanceIT_ = nullptr;
    instanceIR3_ = nullptr;
    zvIt35InitStatus_ = false;
    zvIt3InitStatus_ = false;
    itStartFailure_ = 0;
    irStartFailure_ = 0;
}

// Returns what exists without starting a library, which suits callers that only want to know.
ParvelItDp *ParvelItDp::madeInstance(U32 ctrlType) {
    return ctrlType == 16 ? instanceIR3_ : ctrlType == 15 ? instanceIT_ : nullptr;
}

U32 ParvelItDp::processLibCommand(ZV_LIB_CMD_PARAM_T *request) {
    if (!pLibCmdPtr_)
        return 1;
    // The IT and IR libraries drop what they hold at every change they send.
    return LibRequestCache::sendThroughCurrent(
        this, request, [this](ZV_LIB_CMD_PARAM_T *r) { return askLibrary(r); }, true);
}

U32 ParvelItDp::askLibrary(ZV_LIB_CMD_PARAM_T *request) {
    if (!pLibCmdPtr_)
        return 1;
    DEBUG_LOG(1, "ParvelItDp::processLibCommand ZV request sent");
    U32 status = pLibCmdPtr_(request);
    DEBUG_LOG(1, "ParvelItDp::processLibCommand ZV responded with retcode=%d", static_cast<int>(status));
    return status;
}

// Takes no frame: the parameters carry a finished library request. -1 means nothing was sent,
// while other results are the library's status.
int ParvelItDp::execute(DpParams *params) {
    if (!pLibCmdPtr_ || !zvInitStatus_)
        return -1;
    ParvelItDpParams *ip = dynamic_cast<ParvelItDpParams *>(params);
    if (!ip || !ip->getLibCmdParam())
        return -1;
    ZV_LIB_CMD_PARAM_T *req = ip->getLibCmdParam();
    // The caller's own request is changed: a CCOH command always goes to the provider's stored
    // controller number, whatever id the caller set.
    if (req->cmdType == ZV_CCOH_CMD_TYPE)
        req->ctrlId = ccohCtrlId_;
    return static_cast<int>(processLibCommand(req));
}
