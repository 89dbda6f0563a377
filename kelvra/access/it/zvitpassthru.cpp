// Pass-through past the controller: SATA commands, NVMe commands and SMP
// frames in their ZMI messages, the caller's pass-through requests, and the
// PHY link reset.
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "NonDataCommands.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    kSmpHeader = 24,     // both SMP records
    kSataStatusFis = 20, // the SATA reply's status FIS: its offset and size
    kSataFisLen = 20,
    kNvmeMaxCmd = 128,
    kNvmeMaxErr = 32,
};

thread_local HeldSmp gHeldSmp;

// The buffers of one exchange, freed when the scope ends.
struct Exchange {
    ZV_ZMI_IOCTL_T zmi;
    bool ok = true;
    Exchange(U32 ctrlId, U32 message, U32 reply, U32 sense, U32 readLen, U32 writeLen, U32 timeout) {
        zmi.pMessageFrame = std::calloc(1, message);
        zmi.pReplyFrame = std::calloc(1, reply);
        zmi.pSenseData = std::calloc(1, sense ? sense : 1);
        zmi.pDataRead = std::calloc(1, readLen ? readLen : 1);
        zmi.pDataWrite = std::calloc(1, writeLen ? writeLen : 1);
        ok = zmi.pMessageFrame && zmi.pReplyFrame && zmi.pSenseData && zmi.pDataRead && zmi.pDataWrite;
        zmi.ctrlId = ctrlId;
        zmi.messageSize = message;
        zmi.replySize = reply;
        zmi.senseSize = sense;
        zmi.dataReadSize = readLen;
        zmi.dataWriteSize = writeLen;
        zmi.timeout = timeout;
    }
    ~Exchange() { FreeZmiIOCTL(&zmi); }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;
    U8 *msg() { return static_cast<U8 *>(zmi.pMessageFrame); }
    U8 *reply() { return static_cast<U8 *>(zmi.pReplyFrame); }
    U16 iocStatus() const { return ByteReader(zmi.pReplyFrame, zmi.replySize).le16(14) & 0x7FFF; }
};

// A record's own lengths must lie within the request's buffer.
bool fits(U32 dataSize, U64 header, U64 a, U64 b = 0) { return header + a + b <= dataSize; }

} // namespace

U32 FireSATACmd(U32 ctrlId, ZV_STP_PASSTHRU_T *stp) {
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    if (stp->dir == ZV_DIR_BOTH) {
        DebugLog(8, "%s: Invalid direction. Must be either read or write. dir 0x%x", __func__, stp->dir);
        return 0x8104;
    }
    const bool read = stp->dir == ZV_DIR_READ;
    if (kelvra::access::ataChangesDevice(stp->dir, reinterpret_cast<const U8 *>(stp->fis))) {
        if (const U32 blocked = WriteBlocked("FireSATACmd"))
            return blocked;
    }
    U8 *base = reinterpret_cast<U8 *>(stp);
    U8 *fisOut = base + ZV_STP_PASSTHRU_HDR_LEN, *data = fisOut + stp->fisResponseLen;
    Exchange x(ctrlId, 48, 48, 256, read ? stp->dataLen : 0, read ? 0 : stp->dataLen, stp->timeout);
    if (!x.ok) {
        DebugLog(8, "%s: Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    x.zmi.dataDirection = stp->dir == ZV_DIR_WRITE ? 1 : 0;
    if (!read && stp->dataLen)
        std::memcpy(x.zmi.pDataWrite, data, stp->dataLen);
    U8 *m = x.msg();
    st16(m, stp->targetId); // a drive's handle equals its target id
    m[3] = 0x1C;
    st16(m + 4, static_cast<U16>(stp->stpFlags));
    st32(m + 24, stp->dataLen);
    std::memcpy(m + 28, stp->fis, 20);
    U32 st = SendZmiMessage(&x.zmi, false);
    if (st != 0)
        return st;
    stp->connectionStatus = x.reply()[13];
    if (const U16 s = x.iocStatus()) {
        DebugLog(8, "%s: STP Passthru failed!! maskedIOCStatus 0x%x", __func__, s);
        return ZV_IOC_STATUS_FLAG + s;
    }
    std::memcpy(fisOut, x.reply() + kSataStatusFis,
                stp->fisResponseLen < kSataFisLen ? stp->fisResponseLen : kSataFisLen);
    if (read && stp->dataLen)
        std::memcpy(data, x.zmi.pDataRead, stp->dataLen);
    return 0;
}

U32 FireNVMECmd(U32 ctrlId, ZV_NVME_ENCAPSULATION_T *nvme) {
    DebugLog(1, "%s: Entry: nvmeRequestLen 0x%x nvmeErrReplyLength 0x%x", __func__, nvme->encapsulatedCmdLength,
             nvme->errorResponseAllocationLength);
    if (nvme->encapsulatedCmdLength > kNvmeMaxCmd) {
        DebugLog(8, "%s: pnvme->encapsulatedCmdLength 0x%X should be less than equal to ZV_NVME_MAX_CMD_LENGTH 0x%x",
                 __func__, nvme->encapsulatedCmdLength, kNvmeMaxCmd);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (nvme->errorResponseAllocationLength > kNvmeMaxErr) {
        DebugLog(8,
                 "%s: pnvme->errorResponseAllocationLength 0x%X should be less than equal to "
                 "ZV_NVME_MAX_ERR_RSP_LENGTH 0x%x",
                 __func__, nvme->errorResponseAllocationLength, kNvmeMaxErr);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (!GetCtrl(&gZVSystemIT, ctrlId)) {
        DebugLog(8, "%s: mapBusTargetToDevHandle failed targetId: 0x%x ", __func__, nvme->targetId);
        return ZV_ERR_INVALID_CTRL;
    }
    if (nvme->dir == ZV_DIR_BOTH) {
        DebugLog(8, "%s: Invalid direction. Must be either read or write. dir 0x%x", __func__, nvme->dir);
        return 0x8104;
    }
    const bool read = nvme->dir == ZV_DIR_READ;
    if (kelvra::access::nvmeChangesDevice(nvme->dir, nvme->encapsulatedNVMeCmd)) {
        if (const U32 blocked = WriteBlocked("FireNVMECmd"))
            return blocked;
    }
    U8 *data = reinterpret_cast<U8 *>(nvme) + ZV_NVME_ENCAPSULATION_HDR_LEN;
    Exchange x(ctrlId, nvme->encapsulatedCmdLength + 36u, 24, nvme->errorResponseAllocationLength,
               read ? nvme->dataSize : 0, read ? 0 : nvme->dataSize, nvme->timeout);
    if (!x.ok) {
        DebugLog(8, "%s: Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    x.zmi.dataDirection = nvme->dir == ZV_DIR_WRITE ? 1 : 0;
    if (!read && nvme->dataSize)
        std::memcpy(x.zmi.pDataWrite, data, nvme->dataSize);
    U8 *m = x.msg();
    st16(m, nvme->targetId);
    m[3] = 0x33;
    st16(m + 4, nvme->encapsulatedCmdLength);
    st16(m + 26, nvme->encapsulatedNVMeFlags);
    st32(m + 28, nvme->dataSize);
    std::memcpy(m + 32, nvme->encapsulatedNVMeCmd, nvme->encapsulatedCmdLength);
    DebugLog(2, "%s: Sending sendmpiIoctl", __func__);
    U32 st = SendZmiMessage(&x.zmi, false);
    if (st != 0) {
        DebugLog(8, "%s: NVME Encapsulated passthru failed", __func__);
        return st;
    }
    std::memcpy(nvme->encapsulatedZMTErrorResponse, x.reply(), 24);
    std::memcpy(nvme->errorResponseData, x.zmi.pSenseData, nvme->errorResponseAllocationLength);
    DebugHexDump(2, "NVMe error reply", x.reply(), 24);
    DebugHexDump(2, "NVMe error response", nvme->errorResponseData, nvme->errorResponseAllocationLength);
    if (const U16 s = x.iocStatus()) {
        DebugLog(8, "%s: NVME Encapsulated Passthru failed!! maskedIOCStatus %x", __func__, s);
        return ZV_IOC_STATUS_FLAG + s;
    }
    if (read && nvme->dataSize)
        std::memcpy(data, x.zmi.pDataRead, nvme->dataSize);
    return 0;
}

namespace {

// The SMP frame to an expander. Both record forms share the layout from byte 16
// (response length, request length, response buffer, request).
U32 fireSMPCmd(U32 ctrlId, U8 *record, U8 withPort) {
    const ByteReader r(record, kSmpHeader);
    const U64 sas = r.le64(0);
    const U16 timeout = withPort ? r.le16(8) : r.le16(10);
    const U32 responseLen = r.le32(16), requestLen = r.le32(20);
    U8 *response = record + kSmpHeader, *request = response + responseLen;
    const U32 replyLen = responseLen ? responseLen + 24 : 28;
    Exchange x(ctrlId, requestLen + 32, replyLen, 256, 0, 0, timeout);
    if (!x.ok) {
        DebugLog(8, "%s: Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *m = x.msg();
    m[0] = 0x80; // request data immediate
    m[1] = withPort ? record[12] : 0xFF;
    m[3] = 0x1A;
    st16(m + 4, static_cast<U16>(requestLen));
    std::memcpy(m + 16, &sas, 8);
    std::memcpy(m + 32, request, requestLen);
    DebugHexDump(2, "MSG_SMP_PASSTHROUGH_REQUEST", m, requestLen + 32);
    U32 st = SendZmiMessage(&x.zmi, false);
    if (st != 0)
        return st;
    DebugHexDump(2, "ZMI2_SMP_PASSTHROUGH_REPLY", x.reply(), replyLen);
    const ByteReader rep(x.reply(), replyLen);
    const U8 sasStatus = rep.u8(13);
    record[withPort ? 11 : 9] = sasStatus; // connectionStatus
    const U16 s = x.iocStatus();
    if (s != 0 && s != 4 && s != 7 && s != 0x91) {
        DebugLog(8, "%s: SMP Passthru failed!! maskedIOCStatus 0x%x", __func__, s);
        return ZV_IOC_STATUS_FLAG + s;
    }
    if (s == 4 || s == 7) {
        // Whether the reply frame cut the response rests on the IOC facts;
        // unread, the IOC status stands.
        CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
        if (!ctrl || ReadIocFacts(ctrl) != 0)
            return ZV_IOC_STATUS_FLAG + s;
        const U32 frame = ctrl->m_iocFactsReply[54] * 4u;
        if (responseLen + 24 <= frame)
            return ZV_IOC_STATUS_FLAG + s;
        DebugLog(4, "%s: requested reply frame size (0x%x) is greater than iocfacts reply frame size (0x%x)", __func__,
                 responseLen + 24, frame);
    }
    // The expander's own refusal and an empty answer are failures, not
    // successes: the caller has no response to read.
    if (sasStatus != 0) {
        DebugLog(8, "%s: Non zero SASStatus. SASStatus from reply frame = 0x%X", __func__, sasStatus);
        return ZV_ERR_OS_CMD_FAILED;
    }
    const U16 got = rep.le16(4);
    if (got == 0) {
        DebugLog(8, "%s: IOCStatus is SUCCESS but response data length from reply frame is zero", __func__);
        return ZV_ERR_OS_CMD_FAILED;
    }
    if (got > responseLen)
        DebugLog(4,
                 "%s: response data len is greater than response len expected, response data len from FW = 0x%x, "
                 "response data len expected = 0x%x",
                 __func__, got, responseLen);
    const U32 n = got < responseLen ? got : responseLen;
    rep.copy(24, n < replyLen - 24 ? n : replyLen - 24, response);
    return s == 0x91 ? ZV_IOC_STATUS_FLAG + 0x91u : 0u;
}

} // namespace

// An SMP function that reports (function codes below 0x80) is a read of the
// request that runs: its failure fails the request (LibraryReads.h), but the
// target's own refusal (a connection status), which is its answer. One that
// configures is a write.
U32 FireSMPCmd(U32 ctrlId, U8 *record, U8 withPort) {
    const ByteReader r(record, kSmpHeader);
    const U32 requestLen = r.le32(20);
    const U8 *request = record + kSmpHeader + r.le32(16);
    if (requestLen < 2 || request[1] >= 0x80) {
        if (const U32 blocked = WriteBlocked(__func__))
            return blocked;
        return fireSMPCmd(ctrlId, record, withPort);
    }
    const std::size_t key =
        HeldKey()(ctrlId)(r.le64(0))(withPort ? record[12] : 0xFF).bytes(request, requestLen).hash();
    record[withPort ? 11 : 9] = 0;
    return LibraryReads::read(
        key, ReadKind::RestsOn, [&] { return fireSMPCmd(ctrlId, record, withPort); },
        [&](unsigned) { return record[withPort ? 11 : 9] != 0; });
}

U32 SendSTPPassthru(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < ZV_STP_PASSTHRU_HDR_LEN)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    ZV_STP_PASSTHRU_T *stp = static_cast<ZV_STP_PASSTHRU_T *>(request->pData);
    if (!fits(request->dataSize, ZV_STP_PASSTHRU_HDR_LEN, stp->fisResponseLen, stp->dataLen)) {
        DebugLog(8, "%s: Error: fisResponseLen 0x%x and dataLen 0x%x do not fit the request of 0x%x bytes", __func__,
                 stp->fisResponseLen, stp->dataLen, request->dataSize);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    U16 target = 0;
    const U32 st = PassThroughTarget(request->ctrlId, stp->targetId, &target, __func__);
    if (st != 0)
        return st;
    stp->targetId = static_cast<U8>(target);
    return FireSATACmd(request->ctrlId, stp);
}

U32 SendNVMEEncapPassthru(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < ZV_NVME_ENCAPSULATION_HDR_LEN)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    ZV_NVME_ENCAPSULATION_T *nvme = static_cast<ZV_NVME_ENCAPSULATION_T *>(request->pData);
    if (!fits(request->dataSize, ZV_NVME_ENCAPSULATION_HDR_LEN, nvme->dataSize)) {
        DebugLog(8, "%s: Error: dataSize 0x%x does not fit the request of 0x%x bytes", __func__, nvme->dataSize,
                 request->dataSize);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    U16 target = 0;
    const U32 st = PassThroughTarget(request->ctrlId, nvme->targetId, &target, __func__);
    if (st != 0)
        return st;
    nvme->targetId = target;
    return FireNVMECmd(request->ctrlId, nvme);
}

U32 SendSMPPassthru(ZV_LIB_CMD_PARAM_T *request, U8 ext) {
    if (request->dataSize < kSmpHeader) {
        if (ext)
            DebugLog(8, "%s: Error: Invalid dataSize 0x%x", __func__, request->dataSize);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (!request->pData) {
        if (ext)
            DebugLog(8, "%s: Error: pData is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    U8 *record = static_cast<U8 *>(request->pData);
    const ByteReader r(record, kSmpHeader);
    if (!fits(request->dataSize, kSmpHeader, r.le32(16), r.le32(20))) {
        DebugLog(8, "%s: Error: responseLen 0x%x and requestLen 0x%x do not fit the request of 0x%x bytes", __func__,
                 r.le32(16), r.le32(20), request->dataSize);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    // The topology reads are asked once in a command.
    const U32 responseLen = r.le32(16), requestLen = r.le32(20);
    return gHeldSmp.exchange(request->ctrlId, record, kSmpHeader + responseLen + requestLen, ext ? 11 : 9, kSmpHeader,
                             kSmpHeader + responseLen, [&] { return FireSMPCmd(request->ctrlId, record, ext); });
}

U32 ResetPhyLink(ZV_LIB_CMD_PARAM_T *request) {
    const U8 operation = request->cmdParam_1b[0], phy = request->cmdParam_1b[1];
    DebugLog(1, "%s: Entry operation 0x%x, PhyNum 0x%x", __func__, operation, phy);
    static const U8 kOperations[] = {0, 0x06, 0x07, 0x08, 0x85, 0x86};
    const U8 op = operation < sizeof kOperations ? kOperations[operation] : 0;
    U8 reply[28];
    const U32 st = DoIoUnitControlRequestResponse(phy, request->ctrlId, op, reply);
    if (st != 0)
        DebugLog(8, "%s: DoIoUnitControlRequestResponse failed, retVal 0x%x", __func__, st);
    return st;
}

} // namespace parvelit
