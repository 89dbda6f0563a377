// Host diagnostic (trace) buffer requests, diagnostic triggers, and SMP and
// STP pass-through to expanders and SATA drives.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "NonDataCommands.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kUniqueId = 0x07075900;
const U32 kReadPiece = 32768;

// Gives 0 when the request's first byte is zero and 0x8120 otherwise. It reads pData at once, so
// callers first check that pointer and size are good.
U32 bufferType(const ZV_LIB_CMD_PARAM_T *r) { return static_cast<const U8 *>(r->pData)[0] == 0 ? 0u : U32(0x8120); }

// Stores v in the host's byte order. The caller must leave four bytes from `at` inside the vector,
// as nothing is checked here.
void put32(std::vector<U8> &b, size_t at, U32 v) { std::memcpy(&b[at], &v, 4); }

// There is one per thread, so an answer held in one thread is not given out in another.
thread_local HeldSmp gHeldSmp;

} // namespace

U32 SendDiagnosticIoctl(U32, U32, U8 *, U32) { return ZV_ERR_INVALID_CMD; }

U32 SendReceiveDiagBufferQuery(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < 8)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData) {
        DebugLog("SendReceiveDiagBufferQueryFunc: Memory alloc failed for PtrDiagnosticBufferQuery\n");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    if (bufferType(r))
        return 0x8120;
    std::vector<U8> rec(112, 0);
    // The id fills the last four bytes, 108 to 111, of the 112-byte record.
    put32(rec, 108, kUniqueId);
    const U32 st = SendDiagnosticIoctl(r->ctrlId, 3, rec.data(), 112);
    if (st == 0) {
        // Bytes 2 to 3 and 4 to 7 of the caller's buffer are written, which is why eight bytes are
        // asked for above. On failure the buffer keeps its contents.
        U8 *p = static_cast<U8 *>(r->pData);
        std::memcpy(p + 2, &rec[2], 2);
        std::memcpy(p + 4, &rec[100], 4);
    }
    return st;
}

U32 SendDiagBufferRegister(ZV_LIB_CMD_PARAM_T *r) {
    if (const U32 bad = CheckData(r, 104))
        return bad;
    if (bufferType(r))
        return 0x8120;
    const ByteReader in(r->pData, r->dataSize);
    const U32 size = in.le32(4);
    // The limit itself is refused: 16384 fails, 16388 is the smallest size taken, and 16390 fails
    // as it is no multiple of 4.
    if (size <= 16384 || size % 4)
        return 0x8121;
    std::vector<U8> rec(108, 0);
    rec[0] = in.u8(1);
    put32(rec, 4, in.le32(8));
    // The 92 bytes from offset 12 end at 104, the size given to CheckData. They land at 8 to 99,
    // just before the size at 100.
    in.copy(12, 92, &rec[8]);
    put32(rec, 100, size);
    put32(rec, 104, kUniqueId);
    return SendDiagnosticIoctl(r->ctrlId, 1, rec.data(), 108);
}

U32 SendDiagBufferRead(ZV_LIB_CMD_PARAM_T *r) {
    if (const U32 bad = CheckData(r, 24))
        return bad;
    if (bufferType(r))
        return 0x8120;
    const ByteReader in(r->pData, r->dataSize);
    // The request carries two addresses in the caller's memory: the destination at offset 8 and,
    // at 16, a pointer to the byte count. Both are followed here, so they must be valid in this
    // process.
    U8 *dest = reinterpret_cast<U8 *>(static_cast<uintptr_t>(in.le64(8)));
    const U32 *countPtr = reinterpret_cast<const U32 *>(static_cast<uintptr_t>(in.le64(16)));
    if (!dest || !countPtr || *countPtr == 0)
        return 0x8121;
    const U32 total = *countPtr;
    std::vector<U8> rec(16 + kReadPiece, 0);
    // The buffer is fetched in pieces of at most 32768 bytes: a count of 70000 gives 32768, 32768
    // and 4464. A piece that fails ends the read, and the pieces before it stay in the
    // destination.
    for (U32 off = 0; off < total; off += kReadPiece) {
        const U32 n = total - off < kReadPiece ? total - off : kReadPiece;
        // The 16-byte head is set anew for each piece, because the same buffer goes out and comes
        // back with the piece's data behind the head.
        put32(rec, 4, off);
        put32(rec, 8, n);
        put32(rec, 12, kUniqueId);
        const U32 st = SendDiagnosticIoctl(r->ctrlId, 4, rec.data(), 16 + n);
        if (st != 0)
            return st;
        std::memcpy(dest + off, &rec[16], n);
    }
    return 0;
}

// Serves operations whose record is the unique id alone; the caller picks the operation code. An
// empty request and a null pointer get different errors.
U32 SendDiagBufferSimple(ZV_LIB_CMD_PARAM_T *r, U32 operation) {
    if (r->dataSize == 0)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (bufferType(r))
        return 0x8120;
    std::vector<U8> rec(4, 0);
    put32(rec, 0, kUniqueId);
    return SendDiagnosticIoctl(r->ctrlId, operation, rec.data(), 4);
}

namespace {

// The record is a 24-byte head, then the response area, then the request. With respLen 4 and
// reqLen 8 the request starts at 28 and the record needs 36 bytes. The response and the SAS status
// (byte 9) are written back into the same record.
U32 fireSMPCmd(U32 ctrlId, U8 *record, U32 size) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    ByteReader rec(record, size);
    const U32 respLen = rec.le32(16), reqLen = rec.le32(20);
    // Both areas must lie inside the caller's record.
    if (static_cast<U64>(respLen) + reqLen + 24 > size)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    // The message is a 32-byte head followed by the request bytes; the eight-byte address from the
    // start of the record goes to offset 16.
    std::vector<U8> msg(32 + static_cast<size_t>(reqLen), 0);
    msg[0] = 0x80;
    msg[1] = 0xFF;
    msg[3] = 0x1A;
    std::memcpy(&msg[4], &reqLen, 2);
    std::memcpy(&msg[16], record, 8);
    std::memcpy(&msg[32], record + 24 + respLen, reqLen);
    std::vector<U8> reply(respLen ? respLen + 24 : 28, 0);
    DebugHexDump("MSG_SMP_PASSTHROUGH_REQUEST", msg.data(), static_cast<U32>(msg.size()));
    U32 ioc = 0;
    const U32 st = SendZmiMessage(ctrlId, msg, reply, nullptr, 0, nullptr, 0, 0, rec.le16(10), &ioc);
    if (st != 0)
        return st;
    DebugHexDump("ZMI2_SMP_PASSTHROUGH_REPLY", reply.data(), static_cast<U32>(reply.size()));
    ByteReader rp(reply.data(), reply.size());
    const U8 sasStatus = rp.u8(13);
    // Stored before the IOC status is judged, so the caller can read it when the call fails as
    // well.
    record[9] = sasStatus;
    if (ioc == 0x0004 || ioc == 0x0007) {
        // Byte 54 counts units of four bytes: 32 gives a frame of 128. With respLen 104 the reply
        // needs just 128, so the IOC status is returned as an error; with 105 it is larger than
        // the frame, and the data that came is still handed over.
        const U32 frame = 4u * ByteReader(c->m_iocFactsReply, sizeof c->m_iocFactsReply).u8(54);
        if (respLen + 24 > frame)
            DebugLog("FireSMPCmd: requested reply frame size (%d) is greater than iocfacts reply frame size (%d)\n",
                     respLen + 24, frame);
        else
            return ioc | ZV_IOC_STATUS_FLAG;
    } else if (ioc != 0 && ioc != 0x0091) {
        DebugLog("FireSMPCmd: SMP Passthru failed!! maskedIOCStatus %x\n", ioc);
        return ioc | ZV_IOC_STATUS_FLAG;
    }
    const U16 dataLen = rp.le16(4);
    if (sasStatus == 0 && dataLen != 0) {
        if (dataLen > respLen)
            DebugLog("FireSMPCmd: response data len is greater than response len expected, response data len from FW "
                     "= %d, response data len expected = %d\n",
                     dataLen, respLen);
        // Copying no more than respLen keeps a longer answer from running over the request that
        // lies behind the response area.
        const U32 n = dataLen < respLen ? dataLen : respLen;
        rp.copy(24, n, record + 24);
        return ioc == 0x0091 ? 0x4091u : 0u;
    }
    if (sasStatus == 0)
        DebugLog("FireSMPCmd: IOCStatus is SUCCESS but response data length from reply frame is zero\n");
    else
        DebugLog("FireSMPCmd: Non zero SASStatus. SASStatus from reply frame = 0x%X\n", sasStatus);
    // A non-zero SAS status is no failure of the call: the caller has to look at byte 9 of the
    // record.
    return 0;
}

} // namespace

// An SMP function that reports (function codes below 0x80) is a read of the
// request that runs: its failure fails the request (LibraryReads.h). One that
// configures is a write.
U32 FireSMPCmd(U32 ctrlId, U8 *record, U32 size) {
    ByteReader rec(record, size);
    const U32 respLen = rec.le32(16), reqLen = rec.le32(20);
    // The function code is the request's second byte, so a request shorter than two bytes, or one
    // that does not fit, goes straight on to fireSMPCmd and its size check.
    if (reqLen < 2 || static_cast<U64>(respLen) + reqLen + 24 > size)
        return fireSMPCmd(ctrlId, record, size);
    if (record[24 + respLen + 1] >= 0x80) {
        if (const U32 blocked = WriteBlocked("FireSMPCmd"))
            return blocked;
        return fireSMPCmd(ctrlId, record, size);
    }
    // The key joins controller, address and request bytes, so reads that differ in one of these
    // count as different reads.
    const std::size_t key = HeldKey()(ctrlId)(rec.le64(0)).bytes(record + 24 + respLen, reqLen).hash();
    return LibraryReads::read(
        key, ReadKind::RestsOn, [&] { return fireSMPCmd(ctrlId, record, size); }, [](unsigned) { return false; });
}

// The sums use U64 so that two large 32-bit lengths cannot wrap past the size check. The numbers
// passed on are the used record length, the SAS status byte 9, the start of the response and the
// start of the request.
U32 FireHeldSMPCmd(U32 ctrlId, U8 *record, U32 size) {
    const ByteReader rec(record, size);
    const U64 respLen = rec.le32(16), reqLen = rec.le32(20);
    if (size < 24 || respLen + reqLen + 24 > size)
        return FireSMPCmd(ctrlId, record, size);
    return gHeldSmp.exchange(ctrlId, record, static_cast<size_t>(24 + respLen + reqLen), 9, 24,
                             static_cast<size_t>(24 + respLen), [&] { return FireSMPCmd(ctrlId, record, size); });
}

U32 SendSMPPassthru(ZV_LIB_CMD_PARAM_T *r) {
    if (const U32 bad = CheckData(r, 24))
        return bad;
    return FireHeldSMPCmd(r->ctrlId, static_cast<U8 *>(r->pData), r->dataSize);
}

U32 SendSTPPassthru(ZV_LIB_CMD_PARAM_T *r) {
    if (const U32 bad = CheckData(r, 24))
        return bad;
    CZVCtrl *c = GetCtrl(r->ctrlId);
    if (!c) {
        DebugLog("SendSTPPassthru: pCtrl is NULL, ctrlId %d\n", r->ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    U8 *record = static_cast<U8 *>(r->pData);
    const std::optional<ZV_IR_PD_INFO_T> d = GetPdInfoByDeviceId(&c->m_irPdInfo, record[0]);
    if (!d)
        return ZV_ERR_DEVICE_NOT_FOUND;
    // The caller's record is changed: byte 0 goes in as a device id and comes back as the target
    // id. A record to be sent again needs its device id set anew.
    record[0] = static_cast<U8>(d->targetId);
    ByteReader rec(record, r->dataSize);
    const U8 dir = rec.u8(1);
    const U32 fisLen = rec.le32(32), dataLen = rec.le32(36);
    if (dir == 3) {
        DebugLog("FireSATACmd: Invalid direction. Must be either read or write. dir %d\n", dir);
        return 0x8104;
    }
    // The head here is 40 bytes, more than CheckData was asked for. Behind it come the status FIS
    // area and then the data: fisLen 20 and dataLen 512 need 572 bytes, with data from offset 60.
    if (r->dataSize < 40 || static_cast<U64>(fisLen) + dataLen + 40 > r->dataSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    std::vector<U8> msg(48, 0), reply(48, 0);
    const U16 handle = d->deviceHandle;
    std::memcpy(&msg[0], &handle, 2);
    std::memcpy(&msg[4], record + 4, 2); // PassthroughFlags: low half of stpFlags
    msg[3] = 0x1C;
    std::memcpy(&msg[24], &dataLen, 4);
    std::memcpy(&msg[28], record + 8, 20); // the command FIS
    U8 *data = record + 40 + fisLen;
    U32 ioc = 0;
    const bool read = dir == 2;
    // Judged from the direction and the command FIS, and before the message is sent, so a blocked
    // write does not reach the drive.
    if (kelvra::access::ataChangesDevice(dir, record + 8)) {
        if (const U32 blocked = WriteBlocked("FireSATACmd"))
            return blocked;
    }
    // For direction 2 the data area receives; for the other directions left it is passed as
    // outgoing data.
    const U32 st = SendZmiMessage(r->ctrlId, msg, reply, read ? nullptr : data, read ? 0 : dataLen,
                                  read ? data : nullptr, read ? dataLen : 0, dir == 1 ? 1 : 0, rec.le16(2), &ioc);
    if (st != 0)
        return st;
    // Set before the IOC status is checked, so it is there on that failure too.
    record[28] = reply[13]; // SASStatus
    if (ioc != 0) {
        DebugLog("FireSATACmd: STP Passthru failed!! maskedIOCStatus %x\n", ioc);
        return ioc | ZV_IOC_STATUS_FLAG;
    }
    // Limited by fisLen so that a short status area does not spill into the data behind it, and by
    // the 20 bytes the reply has for it.
    std::memcpy(record + 40, &reply[20], fisLen < 20 ? fisLen : 20); // StatusFIS
    return 0;
}

} // namespace parvelir
