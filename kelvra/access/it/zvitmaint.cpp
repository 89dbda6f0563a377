// Maintenance exchanges of an IT controller: the PSoC on the controller's
// two-wire bus (reserve, release, read, write, version and part number), the
// platform-security certificate operations, and the programming requests IT
// controllers refuse.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    kPsocNotSupported = 0x8045,
    kPsocInvalidOp = 0x8037,
    kNotSupported = 0x800D,
};

const U8 kBootloader[4] = {0xE1, 0x01, 0x6E, 0x00};
const U8 kPartNumber[4] = {0xE1, 0x01, 0x60, 0x00};
const U8 kVersion[4] = {0xE2, 0x01, 0x60, 0x00};

// One toolbox message with its reply, data and sense buffers, freed on every path.
struct Toolbox {
    std::vector<U8> msg, reply, sense, in, out;
    ZV_ZMI_IOCTL_T zmi;
    Toolbox(U32 ctrlId, U32 msgSize, U32 replySize, U32 readLen, U32 writeLen)
        : msg(msgSize, 0), reply(replySize, 0), sense(256, 0), in(readLen ? readLen : 1, 0),
          out(writeLen ? writeLen : 1, 0) {
        zmi.ctrlId = ctrlId;
        zmi.pMessageFrame = msg.data();
        zmi.pReplyFrame = reply.data();
        zmi.pSenseData = sense.data();
        zmi.pDataRead = in.data();
        zmi.pDataWrite = out.data();
        zmi.messageSize = msgSize;
        zmi.replySize = replySize;
        zmi.senseSize = 256;
        zmi.dataReadSize = readLen;
        zmi.dataWriteSize = writeLen;
        msg[3] = 0x17;
    }
    U16 iocStatus() const { return ByteReader(reply.data(), reply.size()).le16(14) & 0x7FFF; }
};

U32 exchange(U32 ctrlId, const char *fn, const U8 address[4], U8 action, U8 *data, U32 length, bool pause);

// One ISTWI exchange; `data` holds `length` bytes to write or receives those
// read. One that does not write (a read, the bus's reservation and release)
// is a read of the request that runs: its failure fails it (LibraryReads.h).
U32 istwi(U32 ctrlId, const char *fn, const U8 address[4], U8 action, U8 *data, U32 length, bool pause) {
    if (action == 0x02)
        return exchange(ctrlId, fn, address, action, data, length, pause);
    return LibraryReads::read(
        HeldKey()(ctrlId)(U8(0x17))(action).bytes(address, 4)(length).hash(), ReadKind::RestsOn,
        [&] { return exchange(ctrlId, fn, address, action, data, length, pause); }, [](unsigned) { return false; });
}

U32 exchange(U32 ctrlId, const char *fn, const U8 address[4], U8 action, U8 *data, U32 length, bool pause) {
    if (!GetCtrl(&gZVSystemIT, ctrlId)) {
        DebugLog(8, "%s: pCtrl is NULL, ctrlId 0x%x", fn, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    const bool reserve = action == 0x10 || action == 0x11, read = action == 0x01;
    // Data written to the PSOC; the bus's reservation and release around a
    // read are no change.
    if (action == 0x02) {
        if (const U32 blocked = WriteBlocked(fn))
            return blocked;
    }
    Toolbox t(ctrlId, reserve ? 60 : 48, 28, read ? length : 0, action == 0x02 ? length : 0);
    U8 *m = t.msg.data();
    m[0] = 3;
    m[7] = 1;
    m[21] = action;
    std::memcpy(m + 32, address, 4);
    if (read) {
        st16(m + 26, static_cast<U16>(length));
    } else {
        t.zmi.dataDirection = 1;
        if (action == 0x02) {
            st16(m + 24, static_cast<U16>(length));
            std::memcpy(t.out.data(), data, length);
        }
    }
    if (pause)
        kelvra::seams::sleepMs(50);
    const U32 st = SendZmiMessage(&t.zmi, false);
    if (st != 0) {
        DebugLog(8, "%s: failed while programming PSOC", fn);
        return st;
    }
    const U16 s = t.iocStatus();
    if (s != 0) {
        DebugLog(8, "%s: reqStatus == 1 : PSOC Programming failed, maskedIOCStatus=0x%x", fn, s);
        return ZV_IOC_STATUS_FLAG + s;
    }
    if (read)
        std::memcpy(data, t.in.data(), length);
    return 0;
}

// The first number of the running firmware's version text in `major` (-1
// when it has none); the status of the version's read.
U32 firmwareMajor(U32 ctrlId, int &major) {
    major = -1;
    char text[40] = {};
    const U32 st = GetFirmwareVersion(ctrlId, text);
    if (st == 0 && text[0] && std::sscanf(text, "%d", &major) != 1)
        major = -1;
    return st;
}

} // namespace

U32 psocReserveChannel(ZV_LIB_CMD_PARAM_T *request) {
    if (!request) {
        DebugLog(8, "%s: plcp was NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return istwi(request->ctrlId, __func__, kBootloader, 0x10, nullptr, 0, false);
}

U32 psocReleaseChannel(ZV_LIB_CMD_PARAM_T *request) {
    if (!request) {
        DebugLog(8, "%s: plcp was NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return istwi(request->ctrlId, __func__, kBootloader, 0x11, nullptr, 0, false);
}

U32 psocIstwiRead(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData || request->dataSize == 0 || request->dataSize > 0xFFFF) {
        DebugLog(8, "%s: Either plcp or pData/dataSize was NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return istwi(request->ctrlId, __func__, kBootloader, 0x01, static_cast<U8 *>(request->pData), request->dataSize,
                 true);
}

U32 psocIstwiWrite(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData || request->dataSize == 0 || request->dataSize > 0xFFFF) {
        DebugLog(8, "%s: Either plcp or pData/dataSize was NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return istwi(request->ctrlId, __func__, kBootloader, 0x02, static_cast<U8 *>(request->pData), request->dataSize,
                 false);
}

U32 psocReadVersion(U32 ctrlId, U8 *out8) { return istwi(ctrlId, __func__, kVersion, 0x01, out8, 8, false); }

U32 psocGetPartNo(U32 ctrlId, U8 *out8) {
    ZV_LIB_CMD_PARAM_T r;
    std::memset(&r, 0, sizeof r);
    r.ctrlId = ctrlId;
    U32 st = psocReserveChannel(&r);
    if (st != 0) {
        DebugLog(8, "%s: psocReserveChannel failed, rval = 0x%x", __func__, st);
        return st;
    }
    U8 part[8] = {};
    const U32 readSt = istwi(ctrlId, __func__, kPartNumber, 0x01, part, 8, true);
    st = psocReleaseChannel(&r);
    if (readSt != 0)
        return readSt;
    if (st != 0) {
        DebugLog(8, "%s: psocReleaseChannel failed, rval = 0x%x", __func__, st);
        return st;
    }
    DebugHexDump(2, "PSOC part number", part, 8);
    std::memcpy(out8, part, 8);
    return 0;
}

U32 psocWriteSubCmd() { return 1; }

U32 PsocOperation(ZV_LIB_CMD_PARAM_T *request) {
    if (!request)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (!GetCtrl(&gZVSystemIT, request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    int major = -1;
    if (const U32 unread = firmwareMajor(request->ctrlId, major))
        return unread;
    if (major <= 23) {
        DebugLog(8, "%s: PSOC Command not supported.", __func__);
        return kPsocNotSupported;
    }
    U32 st = 0;
    switch (request->reserved1) {
    case 0:
        st = psocReserveChannel(request);
        break;
    case 1:
        st = psocReleaseChannel(request);
        break;
    case 2:
        st = psocIstwiRead(request);
        break;
    case 3:
        st = psocIstwiWrite(request);
        break;
    case 4:
        DebugLog(8, "%s: Unsupported PSOC operation 0x%x", __func__, request->reserved1);
        return kPsocInvalidOp;
    default:
        DebugLog(8, "%s: Invalid PSOC operation 0x%x", __func__, request->reserved1);
        return kPsocInvalidOp;
    }
    DebugLog(2, "%s: Exit rval 0x%x ", __func__, st);
    return st;
}

U32 PsocGetPartNumber(ZV_LIB_CMD_PARAM_T *request) {
    if (!request)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, request->ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    U8 b[8] = {};
    U32 st = 0;
    const U32 dev = ctrl->pciDeviceId;
    if (dev == 0x00AC || dev == 0x00AF || dev == 0x00D1) {
        st = psocReadVersion(request->ctrlId, b);
        if (st != 0) {
            DebugLog(8, "%s: psocReadVersion failed 0x%x", __func__, st);
            return st;
        }
    } else {
        // The message version decides, from facts read now when discovery could not.
        if (const U32 facts = ReadIocFacts(ctrl))
            return facts;
        if (ByteReader(ctrl->m_iocFactsReply, sizeof ctrl->m_iocFactsReply).le16(0) != 0x0206) {
            DebugLog(8, "%s: PSOC not supported", __func__);
            return kPsocNotSupported;
        }
        int major = -1;
        if (const U32 unread = firmwareMajor(request->ctrlId, major))
            return unread;
        if (major < 0) {
            DebugLog(8, "%s: PSOC Command can not be supported.", __func__);
            return kPsocNotSupported;
        }
        if (major <= 23) {
            DebugLog(8, "%s: PSOC Command not supported because of FW issue.", __func__);
            return kPsocNotSupported;
        }
        st = psocGetPartNo(request->ctrlId, b);
        if (st != 0) {
            DebugLog(8, "%s: psocGetPartNo failed 0x%x", __func__, st);
            return st;
        }
    }
    char text[40];
    std::snprintf(text, sizeof text, "%d%d%d%d%d%d%d%d", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    if (std::strtoull(text, nullptr, 10) != 0 && request->pData && request->dataSize) {
        const size_t n = std::strlen(text) + 1;
        std::memcpy(request->pData, text, n < request->dataSize ? n : request->dataSize);
        DebugLog(2, "%s: psocVerString %s", __func__, text);
    }
    return 0;
}

U32 SpdProgramming(ZV_LIB_CMD_PARAM_T *) { return kNotSupported; }
U32 SbrProgramming(ZV_LIB_CMD_PARAM_T *) { return kNotSupported; }

namespace {

// One platform-security toolbox exchange: operation, slot group and slot, the
// words from byte 16, data written and read. `responseLen` gets the reply's length.
U32 psec(U32 ctrlId, const char *fn, U8 op, const U8 *slot, const std::vector<U8> &words, const U8 *write, U32 writeLen,
         U8 *read, U32 readLen, U32 *responseLen, bool native, const char *sendFail, const char *failText) {
    if (readLen == 0) {
        if (const U32 blocked = WriteBlocked(fn))
            return blocked;
    }
    Toolbox t(ctrlId, 44, 24, readLen, writeLen);
    U8 *m = t.msg.data();
    m[0] = 9;
    m[12] = slot[0];
    m[13] = slot[1];
    m[14] = op;
    std::memcpy(m + 16, words.data(), words.size() < 28 ? words.size() : 28);
    if (writeLen)
        std::memcpy(t.out.data(), write, writeLen);
    t.zmi.dataDirection = readLen ? 0 : 1;
    t.zmi.timeout = 180;
    DebugHexDump(2, "PSEC request", m, 44);
    if (writeLen)
        DebugHexDump(2, "PSEC data out", write, writeLen);
    if (!native)
        std::memset(t.reply.data() + 14, 0, 2);
    const U32 st = native ? SendZmiMessage(&t.zmi, false) : SendZmiIoctl(&t.zmi);
    if (st != 0) {
        DebugLog(8, sendFail, fn);
        return st;
    }
    DebugHexDump(2, "PSEC reply", t.reply.data(), 24);
    const ByteReader r(t.reply.data(), t.reply.size());
    DebugLog(2, "%s: IOCStatus = 0x%x, IOCLogInfo = 0x%x", fn, r.le16(14), r.le32(16) & 0x000FFFFFu);
    const U16 s = t.iocStatus();
    if (s != 0) {
        DebugLog(8, failText, fn);
        return ZV_IOC_STATUS_FLAG + s;
    }
    if (responseLen)
        *responseLen = r.le32(20);
    if (readLen) {
        DebugHexDump(2, "PSEC data in", t.in.data(), readLen);
        std::memcpy(read, t.in.data(), readLen);
    }
    return 0;
}

U8 *psecRecord(ZV_LIB_CMD_PARAM_T *request, U32 minimum, const char *fn, const char *structure, U32 *status) {
    ZV_DCMD_INPUT_T *in = static_cast<ZV_DCMD_INPUT_T *>(request->pData);
    if (in->dataTransferLength < minimum) {
        DebugLog(8, "%s: dataTransferLength (0x%x) < %s (0x%lx)", fn, in->dataTransferLength, structure,
                 static_cast<unsigned long>(minimum));
        *status = ZV_ERR_INCORRECT_DATA_SIZE;
        return nullptr;
    }
    if (!in->pData) {
        DebugLog(8, "%s: [pDcmdInput->pData] is NULL", fn);
        *status = ZV_ERR_INCORRECT_DATA_POINTER;
        return nullptr;
    }
    if (!GetCtrl(&gZVSystemIT, request->ctrlId)) {
        *status = ZV_ERR_INVALID_CTRL;
        return nullptr;
    }
    *status = 0;
    return static_cast<U8 *>(in->pData);
}

void word32(std::vector<U8> &w, size_t at, U32 v) { std::memcpy(&w[at - 16], &v, 4); }

} // namespace

U32 ExportCSR(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *rec = psecRecord(request, 1312, __func__, "TZ_CTRL_PSEC_CSR_REQ_RES", &st);
    if (!rec)
        return st;
    const ByteReader r(rec, 1312);
    U32 nameLen = r.le16(16);
    if (nameLen > 256) {
        DebugLog(8, "%s: rSubNameLen 0x%x is beyond the 256-byte name", __func__, nameLen);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    std::vector<U8> w(28, 0);
    word32(w, 16, r.le32(8));
    word32(w, 20, r.le32(12));
    w[32 - 16] = 0x2C;
    w[33 - 16] = 0x38;
    word32(w, 36, nameLen);
    word32(w, 40, 1024);
    std::vector<U8> csr(1024, 0);
    U32 got = 0;
    st = psec(ctrlId, __func__, 1, rec, w, rec + 24, nameLen, csr.data(), 1024, &got, true, "%s: Failed to Export CSR",
              "%s: ExportCSR failed");
    if (st != 0)
        return st;
    U16 len = static_cast<U16>(got & 0xFFFF);
    if (len > 1024)
        len = 1024;
    std::memcpy(rec + 280, &len, 2);
    std::memcpy(rec + 288, csr.data(), len);
    return 0;
}

U32 ImportCertificateChain(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *rec = psecRecord(request, 4104, __func__, "TZ_CTRL_PSEC_CER_CHAIN_REQ", &st);
    if (!rec)
        return st;
    std::vector<U8> w(28, 0);
    w[0] = rec[2] & 1;
    w[32 - 16] = 0x2C;
    word32(w, 36, 4096);
    return psec(ctrlId, __func__, 2, rec, w, rec + 8, 4096, nullptr, 0, nullptr, true,
                "%s: Failed to Import Certificate Chain", "%s: ImportCertificateChain failed");
}

U32 SlotManagement(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *rec = psecRecord(request, 8, __func__, "TZ_CTRL_PSEC_SLOT_MGMT_REQ", &st);
    if (!rec)
        return st;
    std::vector<U8> w(28, 0);
    word32(w, 16, 0x0000FFFFu);
    return psec(ctrlId, __func__, 3, rec, w, nullptr, 0, nullptr, 0, nullptr, false,
                "%s: Failed to manage certificate slots", "%s: SlotManagement failed");
}

} // namespace parvelit
