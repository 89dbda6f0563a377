// SCSI commands to the controller's devices as ZMI SCSI IO requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "ByteReader.h"
#include "CheckedInquiry.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "NonDataCommands.h"
#include "SenseKey.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

bool notReadyRetry(U8 asc, U8 ascq) {
    if (asc == 0 && ascq == 0)
        return true;
    if (asc == 0x29)
        return true;
    if (asc != 0x04)
        return false;
    switch (ascq) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x07:
    case 0x09:
    case 0x11:
    case 0x1A:
    case 0x1C:
    case 0xF2:
        return true;
    default:
        return false;
    }
}

} // namespace

static U32 sendScsiCmd(U32 ctrlId, ZV_SCSI_PASSTHRU_T *pt) {
    if (pt->dir == ZV_DIR_BOTH) {
        DebugLog(8, "%s: Invalid direction. Must be either read or write. dir %d", __func__, pt->dir);
        return 0x8104;
    }
    const U32 size = pt->dataSize;
    const bool read = pt->dir == ZV_DIR_READ, write = pt->dir == ZV_DIR_WRITE;
    const U8 limit = pt->cdb[0] == 0x12 ? Debug_GetSCSIInqRetryCount() : Debug_GetSCSIRetryCount();
    const U8 cdbLen = pt->cdbLength > 16 ? 16 : pt->cdbLength;
    U32 st = 0;
    U16 iocStatus = 0;
    bool retryAsked = false; // the attempt before asked for a retry
    for (U32 attempt = 0;; ++attempt) {
        ZV_ZMI_IOCTL_T zmi;
        if (!kelvra::access::allocScsiPassThrough(&zmi, read, write, size, pt->data))
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
        std::memcpy(msg, &pt->targetId, 2); // a drive's handle equals its target id
        msg[3] = 0x00;
        msg[0x14] = 24;
        std::memcpy(msg + 0x1C, &size, 4);
        msg[0x24] = cdbLen;
        msg[0x35] = pt->lun;
        const U32 control = (read && pt->cmd <= 1) ? 0x02000000u : write ? 0x01000000u : 0u;
        std::memcpy(msg + 0x3C, &control, 4);
        std::memcpy(msg + 0x40, pt->cdb, cdbLen);
        zmi.ctrlId = ctrlId;
        zmi.messageSize = 96;
        zmi.replySize = 256;
        zmi.senseSize = 256;
        zmi.dataReadSize = read ? size : 0;
        zmi.dataWriteSize = write ? size : 0;
        zmi.dataDirection = write ? 0x4001 : 0x4000;
        zmi.timeout = pt->timeout;
        // With the native interface the driver must overwrite the marker:
        // a reply that still holds it ends the command at once.
        U8 *reply = static_cast<U8 *>(zmi.pReplyFrame);
        if (gItChannel.native())
            st16(reply + 14, ZV_NATIVE_NO_REPLY);
        const U32 sent = SendZmiIoctl(&zmi);
        if (sent == 0 && gItChannel.native() && ByteReader(reply, 256).le16(14) == ZV_NATIVE_NO_REPLY) {
            FreeZmiIOCTL(&zmi);
            return ZV_ERR_OS_CMD_FAILED;
        }
        if (sent != 0) {
            FreeZmiIOCTL(&zmi);
            // After a retry request a send that fails is a failed attempt.
            if (!retryAsked || attempt >= limit)
                return sent;
            retryAsked = false;
            continue;
        }
        ByteReader r(reply, 256);
        const U8 scsiStatus = r.u8(12), scsiState = r.u8(13);
        iocStatus = r.le16(14) & 0x7FFF;
        const U32 transfer = r.le32(20);
        pt->scsiStatus = scsiStatus;
        if (read && size)
            std::memcpy(pt->data, zmi.pDataRead, size);
        bool retry = false;
        U8 key = 0, asc = 0, ascq = 0;
        st = 0;
        if (scsiStatus == 2 && (scsiState & 0x01)) {
            const U8 *sense = static_cast<U8 *>(zmi.pSenseData);
            std::memcpy(pt->pRequestSenseData, sense, 32);
            const U8 code = sense[0] & 0x7F;
            if (code == 0x70 || code == 0x71) {
                key = sense[2] & 0x0F;
                asc = sense[12];
                ascq = sense[13];
            } else if (code == 0x72 || code == 0x73) {
                key = sense[1] & 0x0F;
                asc = sense[2];
                ascq = sense[3];
            } else {
                key = 5;
                asc = 0x20;
                ascq = 0;
            }
            st = kCheckConditionStatus;
            if ((key == 2 && notReadyRetry(asc, ascq)) || asc == 0x29 || (key == 6 && asc == 0x2A && ascq == 0x10)) {
                DebugLog(2, "%s: set busy_state", __func__);
                Sleep(1000);
                retry = true;
            }
        }
        FreeZmiIOCTL(&zmi);
        if (iocStatus == 0x0043) {
            DebugLog(8, "%s: device is not present, it might be removed", __func__);
            return ZV_ERR_DEVICE_NOT_FOUND;
        }
        if (iocStatus == 0x004B || iocStatus == 0x004C)
            retry = true;
        // The IOC's status replaces that of a CHECK CONDITION, except a short
        // transfer without sense information.
        if (iocStatus == 0x0045 && transfer && key == 0 && asc == 0 && ascq == 0) {
            pt->dataSize = transfer;
            st = 0;
        } else if (iocStatus != 0) {
            st = iocStatus | ZV_IOC_STATUS_FLAG;
        }
        if (scsiStatus != 0 && scsiStatus != 2) {
            st = iocStatus | ZV_IOC_STATUS_FLAG;
            if (attempt <= 2)
                retry = true;
        }
        if (!(retry && st != 0 && attempt < limit))
            break;
        retryAsked = true;
    }
    if (iocStatus == 0x0043)
        return ZV_ERR_DEVICE_NOT_FOUND;
    return st;
}

namespace {

// What a device says of itself (INQUIRY, REPORT LUNS) and its mode pages,
// answered cleanly in requests that may hold, for the generation it was read
// in; that a device has no such vital product data page is held too.
struct HeldScsiRead {
    U32 ctrlId;
    U16 targetId;
    U8 lun, cdbLength;
    U8 cdb[16];
    U32 asked; // the data length asked for
    U32 status;
    U8 scsiStatus;
    U8 sense[32];
    std::vector<U8> data;
};
thread_local HeldList<HeldScsiRead> gHeldScsi;

bool holdsRead(const ZV_SCSI_PASSTHRU_T &pt) {
    const U8 op = pt.cdb[0];
    return pt.dir == ZV_DIR_READ && (op == 0x12 || op == 0xA0 || op == 0x1A || op == 0x5A);
}

// ILLEGAL REQUEST, invalid field in the CDB, to an INQUIRY of a vital product
// data page: the device has no such page.
bool noSuchVpdPage(const ZV_SCSI_PASSTHRU_T &pt, U32 st) {
    if (st != kCheckConditionStatus || pt.scsiStatus != 2 || pt.cdb[0] != 0x12 || !(pt.cdb[1] & 1))
        return false;
    const U8 *sense = pt.pRequestSenseData;
    const U8 code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73)
        return (sense[1] & 0x0F) == 5 && sense[2] == 0x24 && sense[3] == 0;
    return (code == 0x70 || code == 0x71) && (sense[2] & 0x0F) == 5 && sense[12] == 0x24 && sense[13] == 0;
}

bool sameRead(const HeldScsiRead &h, U32 ctrlId, const ZV_SCSI_PASSTHRU_T *pt) {
    return h.ctrlId == ctrlId && h.targetId == pt->targetId && h.lun == pt->lun && h.cdbLength == pt->cdbLength &&
           h.asked == pt->dataSize && std::memcmp(h.cdb, pt->cdb, sizeof h.cdb) == 0;
}

std::size_t readKey(U32 ctrlId, const ZV_SCSI_PASSTHRU_T *pt) {
    return HeldKey()(ctrlId)(pt->targetId)(pt->lun)(pt->cdbLength)(pt->dataSize).bytes(pt->cdb, sizeof pt->cdb).hash();
}

} // namespace

namespace {

U32 fireScsiCmd(U32 ctrlId, ZV_SCSI_PASSTHRU_T *pt);

} // namespace

// A read is a read of the request that runs: a failure but a command or page
// the device does not have fails the request (LibraryReads.h).
U32 FireScsiCmd(U32 ctrlId, ZV_SCSI_PASSTHRU_T *pt) {
    if (pt->dir != ZV_DIR_READ)
        return fireScsiCmd(ctrlId, pt);
    return LibraryReads::read(
        readKey(ctrlId, pt), ReadKind::RestsOn,
        [&] {
            return kelvra::access::checkedInquiry(
                pt, [&] { return fireScsiCmd(ctrlId, pt); },
                [](const char *what) { DebugLog(8, "%s: %s", "FireScsiCmd", what); });
        },
        [&](unsigned st) { return kelvra::access::refusedAsUnknown(*pt, st); });
}

namespace {

U32 fireScsiCmd(U32 ctrlId, ZV_SCSI_PASSTHRU_T *pt) {
    if (!holdsRead(*pt) || !heldAnswers().mayHold) {
        if (kelvra::access::scsiChangesDevice(*pt)) {
            if (const U32 blocked = WriteBlocked("FireScsiCmd"))
                return blocked;
        }
        const U32 st = sendScsiCmd(ctrlId, pt);
        // The device changed: what was read before is read again.
        if (kelvra::access::scsiChangesDevice(*pt))
            ++heldAnswers().generation;
        return st;
    }
    const std::size_t key = readKey(ctrlId, pt);
    if (const HeldScsiRead *h = gHeldScsi.find(key, [&](const HeldScsiRead &x) { return sameRead(x, ctrlId, pt); })) {
        std::memcpy(pt->data, h->data.data(), h->data.size());
        pt->dataSize = static_cast<U32>(h->data.size());
        pt->scsiStatus = h->scsiStatus;
        if (h->scsiStatus != 0)
            std::memcpy(pt->pRequestSenseData, h->sense, sizeof h->sense);
        return h->status;
    }
    HeldScsiRead h{ctrlId, pt->targetId, pt->lun, pt->cdbLength, {}, pt->dataSize, 0, 0, {}, {}};
    std::memcpy(h.cdb, pt->cdb, sizeof h.cdb);
    const U32 st = sendScsiCmd(ctrlId, pt);
    const bool clean = st == 0 && pt->scsiStatus == 0 && pt->dataSize <= h.asked;
    if (clean || noSuchVpdPage(*pt, st)) {
        h.status = st;
        h.scsiStatus = pt->scsiStatus;
        std::memcpy(h.sense, pt->pRequestSenseData, sizeof h.sense);
        h.data.assign(pt->data, pt->data + (clean ? pt->dataSize : h.asked));
        gHeldScsi.add(key, std::move(h));
    }
    return st;
}

} // namespace

U32 FireSCSIInquiry(U32 ctrlId, U16 targetId, U8 allocLen, U8 *buffer, U8 pageCode) {
    std::memset(buffer, 0, allocLen);
    const size_t total = ZV_SCSI_PASSTHRU_HDR_LEN + allocLen;
    ZV_SCSI_PASSTHRU_T *pt = static_cast<ZV_SCSI_PASSTHRU_T *>(std::calloc(1, total));
    if (!pt)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    pt->targetId = targetId;
    pt->cmd = 1;
    pt->dir = ZV_DIR_READ;
    pt->timeout = 180;
    pt->cdbLength = 6;
    pt->cdb[0] = 0x12;
    pt->cdb[1] = pageCode ? 1 : 0;
    pt->cdb[2] = pageCode;
    pt->cdb[4] = allocLen;
    pt->dataSize = allocLen;
    U32 st = FireScsiCmd(ctrlId, pt);
    if (st == 0)
        std::memcpy(buffer, pt->data, allocLen);
    std::free(pt);
    return st;
}

} // namespace parvelit

namespace parvelit {

// The caller's SCSI pass-through: the record's own data length must fit the
// buffer it came in.
U32 SendSCSIPassthru(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < ZV_SCSI_PASSTHRU_HDR_LEN)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    ZV_SCSI_PASSTHRU_T *pt = static_cast<ZV_SCSI_PASSTHRU_T *>(request->pData);
    if (pt->dataSize > request->dataSize - ZV_SCSI_PASSTHRU_HDR_LEN) {
        DebugLog(8, "%s: Error: dataSize 0x%x does not fit the request of 0x%x bytes", __func__, pt->dataSize,
                 request->dataSize);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    U16 target = 0;
    const U32 st = PassThroughTarget(request->ctrlId, pt->targetId, &target, __func__);
    if (st != 0)
        return st;
    pt->targetId = target;
    return FireScsiCmd(request->ctrlId, pt);
}

// The target id of a pass-through's device id, from the controller's drive cache.
U32 PassThroughTarget(U32 ctrlId, U16 deviceId, U16 *targetId, const char *caller) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: Error: Invalid ctrlId 0x%x", caller, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    const ItPdInfo *entry = GetPdInfoByDeviceId(&ctrl->cache, deviceId);
    ItPdInfo found{};
    if (entry)
        found = *entry;
    StopAccess(&gZVCacheInfo, 0);
    if (!entry)
        return ZV_ERR_DEVICE_NOT_FOUND;
    // A device the drive list leaves out, its INQUIRY unanswered (an
    // enclosure's processor), is sent nothing while it does not answer.
    if (!IsListedPd(found))
        if (const U32 unanswered = AskInquiryAgain(ctrl, found)) {
            DebugLog(8, "%s: device 0x%x does not answer, rval 0x%x: not sent", caller, deviceId, unanswered);
            return unanswered;
        }
    *targetId = found.targetId;
    return 0;
}

} // namespace parvelit
