// SCSI commands to drives: SCSI IO, or RAID SCSI IO pass-through for RAID
// members and hot spares, with the retries of a drive becoming ready.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CheckedInquiry.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "NonDataCommands.h"
#include "SenseKey.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

bool notReadyRetry(U8 asc, U8 ascq) {
    if ((asc == 0 && ascq == 0) || asc == 0x29)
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
    case 0xF2:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

U32 sendScsiCmd(U32 ctrlId, U16 devHandle, ZV_SCSI_PASSTHRU_T *pt, bool physDisk) {
    if (pt->dir == ZV_DIR_BOTH) {
        DebugLog("FireScsiCmd: Invalid direction. Must be either read or write. dir %d\n", pt->dir);
        return 0x8104;
    }
    const U32 size = pt->dataSize;
    const bool read = pt->dir == ZV_DIR_READ, write = pt->dir == ZV_DIR_WRITE;
    const U8 cdbLen = pt->cdbLength > 16 ? 16 : pt->cdbLength;
    const U16 handle = physDisk ? devHandle : pt->targetId; // a drive's handle equals its target id
    bool retryAsked = false;
    U32 st = 0;
    for (U32 attempt = 0;; ++attempt) {
        ZV_ZMI_IOCTL_T zmi;
        if (!kelvra::access::allocScsiPassThrough(&zmi, read, write, size, pt->data))
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
        std::memcpy(msg, &handle, 2);
        msg[3] = physDisk ? 0x16 : 0x00;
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
        U8 *reply = static_cast<U8 *>(zmi.pReplyFrame);
        if (gIrChannel.native())
            reply[14] = reply[15] = 0xFF;
        const U32 sent = SendZmiIoctl(&zmi);
        if (sent != 0) {
            FreeZmiIOCTL(&zmi);
            if (!retryAsked || attempt >= gZVSystemIR.scsiRetryCount)
                return sent;
            retryAsked = false;
            continue;
        }
        ByteReader r(reply, 256);
        const U8 scsiStatus = r.u8(12), scsiState = r.u8(13);
        const U16 iocStatus = r.le16(14) & 0x7FFF;
        const U32 transfer = r.le32(20);
        pt->scsiStatus = scsiStatus;
        if (read && size)
            std::memcpy(pt->data, zmi.pDataRead, size);
        retryAsked = false;
        bool senseFailure = false; // a CHECK CONDITION the drive did not recover from
        if (scsiStatus == 2 && (scsiState & 0x01)) {
            const U8 *sense = static_cast<U8 *>(zmi.pSenseData);
            std::memcpy(pt->pRequestSenseData, sense, 32);
            const U8 code = sense[0] & 0x7F;
            U8 key = 5, asc = 0x20, ascq = 0;
            bool valid = true;
            if (code == 0x70 || code == 0x71) {
                key = sense[2] & 0x0F;
                asc = sense[12];
                ascq = sense[13];
            } else if (code == 0x72 || code == 0x73) {
                key = sense[1] & 0x0F;
                asc = sense[2];
                ascq = sense[3];
            } else {
                DebugLog("Sense data does not have valid response format\n");
                valid = false;
            }
            senseFailure = key != 0 && key != 1;
            if (valid &&
                ((key == 2 && notReadyRetry(asc, ascq)) || asc == 0x29 || (key == 6 && asc == 0x2A && ascq == 0x10))) {
                DebugLog("FireScsiCmd: set busy_state\n");
                kelvra::seams::sleepMs(1000);
                retryAsked = true;
            }
        }
        FreeZmiIOCTL(&zmi);
        if (iocStatus == 0 && senseFailure) {
            // The transport delivered the command but the drive refused it: a failure,
            // with the SCSI status and the sense bytes kept for the caller. The IOC's
            // status 0 ends the command: a drive becoming ready had its pause.
            return kCheckConditionStatus;
        } else if (iocStatus == 0 && scsiStatus != 0 && scsiStatus != 2) {
            // BUSY, RESERVATION CONFLICT, TASK SET FULL...: nothing was done.
            st = ZV_IOC_STATUS_FLAG;
        } else if (iocStatus == 0) {
            pt->scsiStatus = 0;
            return 0;
        } else if (iocStatus == 0x0045 && transfer && !senseFailure) {
            // A short transfer; with a CHECK CONDITION the data is not the
            // drive's and the IOC's status stands.
            pt->dataSize = transfer < size ? transfer : size;
            return 0;
        } else {
            st = iocStatus | ZV_IOC_STATUS_FLAG;
        }
        if (!retryAsked || attempt >= gZVSystemIR.scsiRetryCount)
            return st;
    }
}

// What a device says of itself (INQUIRY, REPORT LUNS, its capacity) and the
// diagnostic pages it sends (an enclosure's SES pages), answered cleanly in
// requests that may hold, for the generation it was read in.
struct HeldScsiRead {
    U32 ctrlId;
    U16 handle;
    bool physDisk;
    U8 lun, cdbLength;
    U8 cdb[16];
    U32 asked;            // the data length asked for
    U32 got;              // the length the device gave
    std::vector<U8> data; // as the read left the data area
    U32 status = 0;       // of a diagnostic page that failed twice: that failure
};
thread_local HeldList<HeldScsiRead> gHeldScsi;

bool holdsRead(const ZV_SCSI_PASSTHRU_T &pt) {
    const U8 op = pt.cdb[0];
    return pt.dir == ZV_DIR_READ && (op == 0x12 || op == 0xA0 || op == 0x25 || op == 0x9E || op == 0x1C);
}

bool sameRead(const HeldScsiRead &h, U32 ctrlId, U16 handle, bool physDisk, const ZV_SCSI_PASSTHRU_T &pt) {
    return h.ctrlId == ctrlId && h.handle == handle && h.physDisk == physDisk && h.lun == pt.lun &&
           h.cdbLength == pt.cdbLength && h.asked == pt.dataSize && std::memcmp(h.cdb, pt.cdb, sizeof h.cdb) == 0;
}

std::size_t readKey(U32 ctrlId, U16 handle, bool physDisk, const ZV_SCSI_PASSTHRU_T &pt) {
    return HeldKey()(ctrlId)(handle)(physDisk)(pt.lun)(pt.cdbLength)(pt.dataSize).bytes(pt.cdb, sizeof pt.cdb).hash();
}

U32 fireScsiCmd(U32 ctrlId, U16 devHandle, ZV_SCSI_PASSTHRU_T *pt, bool physDisk);

} // namespace

// A read is a read of the request that runs: a failure but a command or page
// the device does not have fails the request (LibraryReads.h).
U32 FireScsiCmd(U32 ctrlId, U16 devHandle, ZV_SCSI_PASSTHRU_T *pt, bool physDisk) {
    if (pt->dir != ZV_DIR_READ)
        return fireScsiCmd(ctrlId, devHandle, pt, physDisk);
    return LibraryReads::read(
        readKey(ctrlId, physDisk ? devHandle : pt->targetId, physDisk, *pt), ReadKind::RestsOn,
        [&] {
            return kelvra::access::checkedInquiry(
                pt, [&] { return fireScsiCmd(ctrlId, devHandle, pt, physDisk); },
                [](const char *what) { DebugLog("FireScsiCmd: %s\n", what); });
        },
        [&](unsigned st) { return kelvra::access::refusedAsUnknown(*pt, st); });
}

namespace {

U32 fireScsiCmd(U32 ctrlId, U16 devHandle, ZV_SCSI_PASSTHRU_T *pt, bool physDisk) {
    const U16 handle = physDisk ? devHandle : pt->targetId;
    if (!holdsRead(*pt) || !heldAnswers().mayHold) {
        if (kelvra::access::scsiChangesDevice(*pt)) {
            if (const U32 blocked = WriteBlocked("FireScsiCmd"))
                return blocked;
        }
        const U32 st = sendScsiCmd(ctrlId, devHandle, pt, physDisk);
        // The device changed: what was read before is read again.
        if (kelvra::access::scsiChangesDevice(*pt))
            ++heldAnswers().generation;
        return st;
    }
    const std::size_t key = readKey(ctrlId, handle, physDisk, *pt);
    if (const HeldScsiRead *h =
            gHeldScsi.find(key, [&](const HeldScsiRead &x) { return sameRead(x, ctrlId, handle, physDisk, *pt); })) {
        if (h->status != 0)
            return h->status;
        std::memcpy(pt->data, h->data.data(), h->data.size());
        pt->dataSize = h->got;
        pt->scsiStatus = 0;
        return 0;
    }
    HeldScsiRead h{ctrlId, handle, physDisk, pt->lun, pt->cdbLength, {}, pt->dataSize, 0, {}};
    std::memcpy(h.cdb, pt->cdb, sizeof h.cdb);
    U32 st = sendScsiCmd(ctrlId, devHandle, pt, physDisk);
    // A diagnostic page the transport could not bring is asked again at
    // once; one that fails again stays failed for the command, which so
    // asks an enclosure each question once and lists it alike in each of
    // its requests.
    const bool transport = st != 0 && st != kCheckConditionStatus && pt->scsiStatus == 0;
    if (transport && pt->cdb[0] == 0x1C) {
        pt->dataSize = h.asked;
        st = sendScsiCmd(ctrlId, devHandle, pt, physDisk);
        if (st != 0 && st != kCheckConditionStatus && pt->scsiStatus == 0) {
            h.status = st;
            gHeldScsi.add(key, std::move(h), HeldKind::RaidState);
            return st;
        }
    }
    if (st == 0 && pt->scsiStatus == 0 && pt->dataSize <= h.asked) {
        h.got = pt->dataSize;
        h.data.assign(pt->data, pt->data + h.asked);
        // An enclosure's status may show a RAID action's change (a spare, a
        // rebuild); what a device says of itself no action changes.
        const HeldKind kind = pt->cdb[0] == 0x1C ? HeldKind::RaidState : HeldKind::Fixed;
        gHeldScsi.add(key, std::move(h), kind);
    } else if (pt->cdb[0] == 0x1C && pt->scsiStatus != 0) {
        // Sense from an enclosure (it changed): what was received before is
        // received again.
        ++heldAnswers().generation;
    }
    return st;
}

} // namespace

U32 SendSCSIPassthru(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 64))
        return bad;
    CZVCtrl *c = GetCtrl(request->ctrlId);
    if (!c) {
        DebugLog("SendSCSIPassthru: pCtrl is NULL, ctrlId %d\n", request->ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    ZV_SCSI_PASSTHRU_T *pt = static_cast<ZV_SCSI_PASSTHRU_T *>(request->pData);
    // The data follows the record at byte 64; it must lie inside the caller's buffer.
    if (pt->dir != ZV_DIR_NONE && pt->dataSize > request->dataSize - 64)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    const std::optional<ZV_IR_PD_INFO_T> d = GetPdInfoByDeviceId(&c->m_irPdInfo, pt->targetId);
    if (!d)
        return ZV_ERR_DEVICE_NOT_FOUND;
    // A device the drive list leaves out, its INQUIRY unanswered (an
    // enclosure's processor), is sent nothing while it does not answer.
    if (const U32 unanswered = AskInquiryAgain(c, d->deviceId)) {
        DebugLog("SendSCSIPassthru: device %d does not answer, rval 0x%x: not sent\n", d->deviceId, unanswered);
        return unanswered;
    }
    if (d->physDiskNum == 0xFF) {
        pt->targetId = d->targetId;
        return FireScsiCmd(request->ctrlId, 0, pt, false);
    }
    pt->targetId = d->physDiskNum;
    return FireScsiCmd(request->ctrlId, d->deviceHandle, pt, true);
}

} // namespace parvelir
