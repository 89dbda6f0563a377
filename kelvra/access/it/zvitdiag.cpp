// Diagnostic buffers (trace, snapshot, extended) that the driver manages, and
// their triggers, through the driver's two-parameter diagnostic callbacks.
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    kDiagUnsupportedType = 0x8120,
    kDiagInvalid = 0x8121,
    kDiagRegisterFailed = 0x8163,
    kDiagReadChunk = 65536,
    kDiagReadHead = 40, // a read's payload before the chunk's room
};

void put32(U8 *p, U32 v) { std::memcpy(p, &v, 4); }
U32 get32(const U8 *p) {
    U32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Two-parameter callback: a 16-byte descriptor (length, record address) and
// an 8-byte status word the driver clears on success.
int invokeDiag(U32 ctrlId, U64 callback, U8 *record, U64 descriptorLength, U64 *status) {
    U8 descriptor[16];
    const U64 address = reinterpret_cast<uintptr_t>(record);
    std::memcpy(descriptor, &descriptorLength, 8);
    std::memcpy(descriptor + 8, &address, 8);
    *status = 1;
    return gItChannel.invoke(gItChannel.handle(ctrlId & 0xFFFF), callback, descriptor, status);
}

// A unique id of 0 names the buffer type's default id.
U32 uniqueId(U8 type, const U8 *field) {
    const U32 id = get32(field);
    return id != 0 ? id : 0xABCDEF00u | type;
}

// Why a diagnostic buffer request of `type` is refused, or 0: the types the
// IOC capabilities name, which are read now when discovery could not read
// them (their failure refuses with its status).
U32 diagTypeRefusal(U32 ctrlId, U8 type, const char *fn) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl is NULL", "IsDiagBufferTypeSupported");
        return kDiagUnsupportedType;
    }
    if (const U32 st = ReadIocFacts(ctrl)) {
        DebugLog(8, "%s: the IOC facts could not be read, retVal 0x%x", fn, st);
        return st;
    }
    const U32 caps = ByteReader(ctrl->m_iocFactsReply, sizeof ctrl->m_iocFactsReply).le32(28);
    DebugLog(2, "%s: CtrlId is 0x%x, DiagBufferType is 0x%x, IOCCapabilities is 0x%x", "IsDiagBufferTypeSupported",
             ctrlId, type, caps);
    if (type > 2)
        DebugLog(8, "%s: Invalid diag buffer type! 0x%x", "IsDiagBufferTypeSupported", type);
    if (type > 2 || !((caps >> (3 + type)) & 1)) {
        DebugLog(8, "%s: diag buffer type not supported by the driver", fn);
        return kDiagUnsupportedType;
    }
    return 0;
}

} // namespace

U32 SendDiagnosticIoctl(U32 ctrlId, U32 operation, U8 *buffer, U32 length) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl is NULL", __func__);
        return ZV_ERR_INVALID_CTRL;
    }
    U64 callback = 0;
    switch (operation) {
    case 1:
        callback = 0x1e;
        break;
    case 2:
        callback = 0x1f;
        break;
    case 3:
        callback = 0x21;
        break;
    case 4:
        callback = 0x22;
        break;
    case 5:
        callback = 0x20;
        break;
    case 6: {
        callback = 0x23;
        U32 st = GetDriverParams(gItChannel.handle(ctrlId & 0xFFFF));
        if (st != 0) {
            DebugLog(8, "%s: This driver does not support additional query status 0x%x", __func__, st);
            return st;
        }
        break;
    }
    default:
        return ZV_ERR_INVALID_PARAMETER;
    }
    // Register, unregister and release change the driver's buffers.
    if (operation == 1 || operation == 2 || operation == 5) {
        if (const U32 blocked = WriteBlocked(__func__))
            return blocked;
    }
    const U32 size = length + 12;
    U8 *record = static_cast<U8 *>(std::calloc(1, size));
    if (!record)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    put32(record + 8, size);
    std::memcpy(record + 12, buffer, length);
    auto send = [&] {
        U64 status = 1;
        int rc = invokeDiag(ctrlId, callback, record, operation == 4 ? 40 : size, &status);
        DebugLog(2, "%s: VMware IOCTL Status %x-%x", "SendDiagnosticIoctl", static_cast<U32>(rc),
                 static_cast<U32>(status));
        if (rc < 0) {
            DebugLog(8, "%s: Exit [retVal:status] [0x%x:0x%x]", "SendDiagnosticIoctl", static_cast<U32>(rc),
                     ZV_ERR_OS_CMD_FAILED);
            return U32(ZV_ERR_OS_CMD_FAILED);
        }
        if (status != 0) {
            DebugLog(8, "%s: Exit [ioctlStatus:status] [0x%x:0x%x]", "SendDiagnosticIoctl", static_cast<U32>(status),
                     ZV_ERR_OS_CMD_FAILED);
            return U32(ZV_ERR_OS_CMD_FAILED);
        }
        std::memcpy(buffer, record + 12, length);
        return U32(0);
    };
    // A query or read of the driver's buffers is a read of the request that
    // runs: its failure fails it (LibraryReads.h).
    const bool reads = operation == 3 || operation == 4 || operation == 6;
    const U32 st = !reads ? send()
                          : LibraryReads::read(HeldKey()(ctrlId)(operation).bytes(buffer, length).hash(),
                                               ReadKind::RestsOn, send, [](unsigned) { return false; });
    std::free(record);
    return st;
}

U32 SendDiagnosticTriggerIoctl(U32 ctrlId, U32 type, U32 direction, U8 *buffer, U32 length) {
    if (!GetCtrl(&gZVSystemIT, ctrlId)) {
        DebugLog(8, "%s: pCtrl is NULL", __func__);
        return ZV_ERR_INVALID_CTRL;
    }
    if (direction != 1) { // triggers set or cleared
        if (const U32 blocked = WriteBlocked(__func__))
            return blocked;
    }
    U8 record[184];
    std::memset(record, 0, sizeof record);
    put32(record + 12, direction);
    put32(record + 16, type);
    const U32 n = length < 164 ? length : 164;
    const bool data = type >= 1 && type <= 4 && buffer;
    if (direction == 0 && data)
        std::memcpy(record + 20, buffer, n);
    auto send = [&] {
        U64 status = 1;
        int rc = invokeDiag(ctrlId, 0x1c, record, sizeof record, &status);
        if (direction == 1 && status == 0 && data)
            std::memcpy(buffer, record + 20, n);
        if (status == 0)
            return static_cast<U32>(rc);
        DebugLog(8, "%s: Exit retVal 0x%x", "SendDiagnosticTriggerIoctl", ZV_ERR_OS_CMD_FAILED);
        return U32(ZV_ERR_OS_CMD_FAILED);
    };
    // The triggers read back are a read of the request that runs.
    if (direction != 1)
        return send();
    return LibraryReads::read(HeldKey()(ctrlId)(U8(0x1c))(type).hash(), ReadKind::RestsOn, send,
                              [](unsigned) { return false; });
}

U32 DiagBufferSizeCheck(const U8 *registerRecord) {
    ByteReader r(registerRecord, 108);
    const U8 type = r.u8(0);
    const U32 size = r.le32(4);
    if (size == 0)
        return 0;
    const char *why = nullptr;
    if (size % 4 != 0)
        why = "%s: Size provided by user is not proper";
    else if (type == 0 && size < 0x20000)
        why = "%s: Invalid size specified for Trace Buffer. Size should be greater than 128KiB";
    else if (type == 1 && size < 0x200000)
        why = "%s: Invalid size specified for Snapshot Buffer";
    else if (size > 0x4003FF)
        why = "%s: User specified buffer size unsupported";
    if (!why)
        return 0;
    DebugLog(8, why, __func__);
    return kDiagInvalid;
}

U32 PrintExtendedQueryDetails(const U8 *extendedQueryRecord) {
    ByteReader r(extendedQueryRecord, 24);
    const U16 condition = r.le16(4);
    if (condition & 0x2)
        DebugLog(2, "%s: Buffer released by user", __func__);
    if (condition & 0x4) {
        DebugLog(2, "%s: Buffer released because of trigger condition set by user", __func__);
        DebugLog(2, "%s: Trigger Details", __func__);
        static const char *const kNames[] = {"Master", "Event", "SCSI Sense", "ZMI"};
        const U32 type = r.le32(8);
        if (type >= 1 && type <= 4) {
            DebugLog(2, "%s: %-20s : %s", __func__, "Trigger Type", kNames[type - 1]);
            // Master and ZMI triggers carry two words, event and sense triggers one.
            const int words = type == 1 || type == 4 ? 2 : 1;
            for (int i = 0; i < words; ++i)
                DebugLog(2, "%s: %-20s : %x ", __func__, "Trigger Entry Details", r.le32(12 + 4 * i));
        }
    } else {
        DebugLog(2, "%s: Buffer not released because of any trigger condition", __func__);
    }
    if (condition & 0x8)
        DebugLog(2, "%s: Buffer released by user using Linux SysFs Interface", __func__);
    return 0;
}

U32 SendReceiveDiagBufferQueryExtFunc(U32 ctrlId, U8 *rec) {
    if (!rec) {
        DebugLog(8, "%s: PtrDiagnosticBufferQuery is NULL", __func__);
        return kDiagInvalid;
    }
    if (const U32 refused = diagTypeRefusal(ctrlId, rec[0], __func__))
        return refused;
    U8 p[112];
    std::memset(p, 0, sizeof p);
    p[1] = rec[0];
    put32(p + 108, uniqueId(rec[0], rec + 108));
    U32 st = SendDiagnosticIoctl(ctrlId, 3, p, sizeof p);
    if (st == 0) {
        std::memcpy(rec + 2, p + 2, 2);
        std::memcpy(rec + 100, p + 100, 4);
    }
    std::memcpy(rec + 108, p + 108, 4);
    DebugLog(1, "%s: Exit [AppFlags:Size:UniqueId:retVal] [0x%x:0x%x:0x%x:0x%x]", __func__,
             static_cast<U32>(rec[2] | (rec[3] << 8)), get32(rec + 100), get32(rec + 108), st);
    return st;
}

U32 SendReceiveDiagBufferExtendedQueryExtFunc(U32 ctrlId, U8 *rec) {
    if (!rec) {
        DebugLog(8, "%s: PtrDiagnosticBufferExtendedQuery is NULL", __func__);
        return kDiagInvalid;
    }
    if (const U32 refused = diagTypeRefusal(ctrlId, rec[0], __func__))
        return refused;
    U8 p[28];
    std::memset(p, 0, sizeof p);
    put32(p, uniqueId(rec[0], rec + 20));
    U32 st = SendDiagnosticIoctl(ctrlId, 6, p, sizeof p);
    if (st == 0) {
        std::memcpy(rec + 4, p + 4, 4);   // released condition and the half-word after it
        std::memcpy(rec + 8, p + 8, 4);   // trigger type
        std::memcpy(rec + 12, p + 12, 8); // trigger information
    }
    std::memcpy(rec + 20, p, 4);
    return st;
}

U32 SendDiagBufferRegisterExtFunc(U32 ctrlId, U8 *rec) {
    if (!rec) {
        DebugLog(8, "%s: PtrDiagnosticBufferRegister is NULL", __func__);
        return kDiagInvalid;
    }
    if (const U32 refused = diagTypeRefusal(ctrlId, rec[0], __func__))
        return refused;
    U8 q[112];
    std::memset(q, 0, sizeof q);
    q[0] = rec[0];
    // The unique id the query gives back decides, also after a failed query.
    {
        const LibraryReads::Mark query;
        if (const U32 st = SendReceiveDiagBufferQueryExtFunc(ctrlId, q))
            DebugLog(8, "%s: the buffer query failed, retVal 0x%x", __func__, st);
        query.answer();
    }
    U32 size = get32(rec + 4);
    const U32 registered = get32(q + 100);
    if (get32(q + 108) != 0) {
        if (size != 0 && size != registered) {
            DebugLog(8, "Size mis-match between user provided size [%d] and registered buffer size [%d]",
                     static_cast<int>(size), static_cast<int>(registered));
            return kDiagInvalid;
        }
        size = registered;
    } else if (size == 0) {
        DebugLog(8, "User provided BufferSize is zero");
        return kDiagInvalid;
    }
    U8 p[108];
    std::memset(p, 0, sizeof p);
    p[0] = rec[1];
    p[1] = rec[0];
    std::memcpy(p + 4, rec + 8, 4);
    std::memcpy(p + 8, rec + 12, 92);
    put32(p + 100, size);
    put32(p + 104, uniqueId(rec[0], rec + 104));
    U32 st = SendDiagnosticIoctl(ctrlId, 1, p, sizeof p);
    if (st == kDiagInvalid || st == 0x8165 || st == ZV_ERR_OS_CMD_FAILED)
        st = kDiagRegisterFailed;
    DebugLog(1, "%s: Exit retVal 0x%x ", __func__, st);
    return st;
}

U32 SendReceiveDiagBufferReadExtFunc(U32 ctrlId, U8 *rec) {
    if (!rec) {
        DebugLog(8, "%s: PtrDiagnosticBufferRead is NULL", __func__);
        return kDiagInvalid;
    }
    U8 *out = nullptr;
    std::memcpy(&out, rec + 12, sizeof out);
    const U32 total = get32(rec + 8);
    if (!out || total == 0) {
        DebugLog(8, "%s: PtrDiagnosticBufferRead is NULL or BufferLength is zero", __func__);
        return kDiagInvalid;
    }
    if (const U32 refused = diagTypeRefusal(ctrlId, rec[0], __func__))
        return refused;
    // The transfer area the driver writes each chunk into, and the payload
    // of 40 bytes and the chunk's room that each read hands the driver (held
    // apart: the payload comes back over itself).
    U8 *area = static_cast<U8 *>(std::calloc(1, kDiagReadChunk));
    U8 *p = static_cast<U8 *>(std::calloc(1, kDiagReadHead + kDiagReadChunk));
    if (!area || !p) {
        DebugLog(8, "%s: ptrDiagReadBuffer memory allocation failed", __func__);
        std::free(area);
        std::free(p);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = 0;
    for (U32 offset = 0; offset < total;) {
        const U32 chunk = total - offset < kDiagReadChunk ? total - offset : U32(kDiagReadChunk);
        std::memset(p, 0, kDiagReadHead + chunk);
        put32(p + 4, offset);
        put32(p + 8, chunk);
        put32(p + 12, uniqueId(rec[0], rec + 4));
        const U64 address = reinterpret_cast<uintptr_t>(area);
        std::memcpy(p + 20, &address, 8);
        st = SendDiagnosticIoctl(ctrlId, 4, p, kDiagReadHead + chunk);
        if (st != 0)
            break;
        std::memcpy(out + offset, area, chunk);
        std::memset(area, 0, chunk);
        offset += chunk;
    }
    std::free(p);
    std::free(area);
    return st;
}

static U32 unregisterOrRelease(U32 ctrlId, U8 *rec, U32 operation, const char *fn) {
    if (!rec) {
        DebugLog(8, "%s: PtrDiagnosticBuffer is NULL", fn);
        return kDiagInvalid;
    }
    if (const U32 refused = diagTypeRefusal(ctrlId, rec[0], fn))
        return refused;
    U8 p[4];
    put32(p, uniqueId(rec[0], rec + 4));
    return SendDiagnosticIoctl(ctrlId, operation, p, sizeof p);
}

U32 SendDiagBufferUnregisterExtFunc(U32 ctrlId, U8 *rec) { return unregisterOrRelease(ctrlId, rec, 2, __func__); }
U32 SendDiagBufferReleaseExtFunc(U32 ctrlId, U8 *rec) { return unregisterOrRelease(ctrlId, rec, 5, __func__); }

U32 SendDiagBufferTriggerExtFunc(U32 ctrlId, U8 *rec) {
    if (!rec)
        return kDiagInvalid;
    U8 *buffer = nullptr;
    std::memcpy(&buffer, rec + 12, sizeof buffer);
    return SendDiagnosticTriggerIoctl(ctrlId, get32(rec), get32(rec + 4), buffer, get32(rec + 8));
}

} // namespace parvelit
