// Physical drives of an IR controller: drive information emulated from the
// device, enclosure and RAID pages and SCSI commands; online, offline,
// rebuild, hot spares, locate through the enclosure processor, and the
// preparation of a RAID member for a drive firmware download.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kByHandle = 0x10000000, kByDevHandle = 0x20000000, kActiveConfig = 0x20000000;

// SAS IO unit page 1: the device-missing delays.
enum : size_t { kIoUnit1ReportMissingDelay = 18, kIoUnit1IoMissingDelay = 19 };

enum : U8 {
    kActIndicator = 0x01,
    kActPhysDiskOffline = 0x0A,
    kActPhysDiskOnline = 0x0B,
    kActDeviceFwUpdateMode = 0x15,
    kActCompatibilityCheck = 0x23,
};

U32 readPage(U32 ctrlId, PageBuf &b, U8 type, U8 ext, U8 number, U32 address) {
    if (!b.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    return ReadPage(ctrlId, &b.p, &b.len, type, ext, number, address, ReadKind::RestsOn);
}

// RAID pages are refused on IT firmware.
U32 readRaidPage(U32 ctrlId, PageBuf &b, U8 type, U8 number, U32 address) {
    if (IsCtrlIT(ctrlId))
        return ZV_ERR_INVALID_CONFIG_PAGE;
    return readPage(ctrlId, b, type, 0, number, address);
}

// RAID physical disk page 0 by number below 0xFF, else by device handle.
U32 physDiskPage0(U32 ctrlId, U8 num, U16 devHandle, PageBuf &b) {
    return readRaidPage(ctrlId, b, 0x0A, 0, num < 0xFF ? (kByHandle | num) : (kByDevHandle | devHandle));
}

U16 maxDevHandle(U32 ctrlId) {
    const CZVCtrl *c = GetCtrl(ctrlId);
    return c ? MaxDevHandle(c) : 0;
}

// Physical disk numbers of a volume page 0, bounded by the page read.
std::vector<U8> memberNumbers(const PageBuf &vol) {
    ByteReader v(vol.p, vol.len);
    const U32 fit = vol.len > 40 ? (vol.len - 40) / 4 : 0;
    const U32 n = v.u8(36) < fit ? v.u8(36) : fit;
    std::vector<U8> out;
    // 0xFF: a member without a disk number, which has no disk page.
    for (U32 i = 0; i < n; ++i)
        if (v.u8(40 + 4 * static_cast<size_t>(i) + 2) != 0xFF)
            out.push_back(v.u8(40 + 4 * static_cast<size_t>(i) + 2));
    return out;
}

// Elements (flags, volume handle, disk number, disk's device handle) of a
// RAID configuration page 0.
struct Element {
    U8 kind;
    U16 volHandle;
    U8 physDiskNum;
    U16 devHandle;
};

std::vector<Element> elements(const PageBuf &cfg) {
    ByteReader r(cfg.p, cfg.len);
    const U32 fit = cfg.len > 48 ? (cfg.len - 48) / 8 : 0;
    const U32 n = r.u8(44) < fit ? r.u8(44) : fit;
    std::vector<Element> out;
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        out.push_back({static_cast<U8>(r.le16(e) & 0x0F), r.le16(e + 2), r.u8(e + 5), r.le16(e + 6)});
    }
    return out;
}

U16 progressValue(U64 total, U64 remaining) {
    if (!total)
        return 0;
    const U64 done = total - (remaining < total ? remaining : total);
    return static_cast<U16>(static_cast<float>(done) * 65535.0f / static_cast<float>(total));
}

// SCSI command to a drive with data in; the data actually returned is copied to `out`.
U32 scsiIn(U32 ctrlId, const ZV_IR_PD_INFO_T *d, const U8 *cdb, U8 cdbLen, U8 *out, U32 len, bool physDisk) {
    std::memset(out, 0, len);
    std::vector<U8> buf(64 + static_cast<size_t>(len), 0);
    ZV_SCSI_PASSTHRU_T *pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(buf.data());
    pt->cmd = 1;
    pt->dir = ZV_DIR_READ;
    pt->timeout = 10;
    pt->cdbLength = cdbLen;
    std::memcpy(pt->cdb, cdb, cdbLen);
    pt->dataSize = len;
    const bool byDisk = physDisk && d->physDiskNum != 0xFF;
    pt->targetId = byDisk ? d->physDiskNum : d->targetId;
    const U32 st = FireScsiCmd(ctrlId, byDisk ? d->deviceHandle : 0, pt, byDisk);
    if (st == 0)
        std::memcpy(out, pt->data, pt->dataSize < len ? pt->dataSize : len);
    return st;
}

// Last LBA and block length from READ CAPACITY(10), and (16) when (10) overflows.
U32 readCapacity(U32 ctrlId, const ZV_IR_PD_INFO_T *d, U64 *lastLba, U32 *blockLen, U8 *exponent, bool physDisk) {
    const U8 rc10[10] = {0x25};
    U8 data[32];
    U32 st = scsiIn(ctrlId, d, rc10, 10, data, 8, physDisk);
    if (st != 0)
        return st;
    ByteReader r(data, 8);
    *lastLba = r.be32(0);
    *blockLen = r.be32(4);
    *exponent = 0;
    if (*lastLba != 0xFFFFFFFFu)
        return 0;
    U8 rc16[16] = {0x9E, 0x10};
    rc16[13] = 32;
    const U32 st16 = scsiIn(ctrlId, d, rc16, 16, data, 32, physDisk);
    if (st16 != 0)
        return *lastLba == 0xFFFFFFFFu ? st16 : 0;
    ByteReader r16(data, 32);
    if (*lastLba == 0xFFFFFFFFu) {
        *lastLba = r16.be64(0);
        *blockLen = r16.be32(8);
    }
    *exponent = data[13] & 0x0F;
    return 0;
}

// COMPATIBILITY_CHECK of a drive or a volume, its input structure
// (SourceDevHandle, CandidateDevHandle, Flags, 8 reserved bytes) sent to the
// controller; the 44-byte reply.
U32 compatibilityCheck(U32 ctrlId, U16 devHandle, U8 physDiskNum, U16 source, U16 candidate, U8 flags, U8 *reply44) {
    ZV_IR_CMD_PARAM_T icp;
    std::memset(&icp, 0, sizeof icp);
    icp.ctrlId = ctrlId;
    icp.zmiRequest[0] = kActCompatibilityCheck;
    std::memcpy(icp.zmiRequest + 4, &devHandle, 2);
    icp.zmiRequest[6] = physDiskNum;
    U8 input[16] = {};
    std::memcpy(input + kCompatSourceDevHandle, &source, 2);
    std::memcpy(input + kCompatCandidateDevHandle, &candidate, 2);
    const U32 inputFlags = flags;
    std::memcpy(input + kCompatFlags, &inputFlags, 4);
    icp.pData = input;
    icp.dataLen = sizeof input;
    icp.dir = 1;
    const U32 st = RaidActionRequest(&icp);
    std::memcpy(reply44, icp.zmiReply, 44);
    return st;
}

// Manufacturing page 10 says the controller handles protection information.
bool piCapable(U32 ctrlId) {
    PageBuf mfg10(104);
    if (readPage(ctrlId, mfg10, 0x09, 0, 10, 0) != 0)
        return false;
    ByteReader m(mfg10.p, mfg10.len);
    if (m.u8(4) == 0) {
        DebugLog("OEM identifier not found\n");
        return false;
    }
    return (m.u8(13) & 0x01) != 0;
}

U8 mapLinkRate(U8 rate) {
    switch (rate) {
    case 8:
        return 1;
    case 9:
        return 2;
    case 10:
        return 3;
    case 11:
        return 4;
    default:
        return 0;
    }
}

std::optional<ZV_IR_PD_INFO_T> driveRecord(U32 ctrlId, U16 deviceId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    return c ? GetPdInfoByDeviceId(&c->m_irPdInfo, deviceId) : std::nullopt;
}

// Waits for a drive-list refresh; ours never aborts, so one refresh suffices.
// A read that fails there is no failure of the change before it, which went
// in; the list keeps the failure and is walked again when next asked.
void refreshDrives(U32 ctrlId) {
    if (CZVCtrl *c = GetCtrl(ctrlId)) {
        const U32 st = LibraryReads::answering([c] { return UpdateCtrlCache(c); });
        if (st != 0)
            DebugLog("UpdateCtrlCache failed, rval 0x%x\n", st);
    }
}

} // namespace

U32 CompatibilityCheck(U32 ctrlId, U16 devHandle, U8 physDiskNum, U16 source, U16 candidate, U8 flags, U8 *reply44) {
    return compatibilityCheck(ctrlId, devHandle, physDiskNum, source, candidate, flags, reply44);
}

U32 GetSASEnclosurePage0(U32 ctrlId, U32 address, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x0F, 0x15, 0, address, ReadKind::RestsOn);
}

U32 FireSCSIInquiry(U32 ctrlId, const ZV_IR_PD_INFO_T *drive, U32 length, U8 *data, U8 page, bool physDisk) {
    const U8 cdb[6] = {0x12,
                       static_cast<U8>(page ? 1 : 0),
                       static_cast<U8>(page == 0x84 ? 0 : page),
                       0,
                       static_cast<U8>(length > 255 ? 255 : length),
                       0};
    return scsiIn(ctrlId, drive, cdb, 6, data, length, physDisk);
}

namespace {

// What the configuration pages, read by the drive-list walk, make a drive:
// member `num` of the volume of handle `volHandle`, or nothing (0xFF).
struct ConfiguredMember {
    U8 num = 0xFF;
    U16 volHandle = 0xFFFF;
};

// Whether the walk marked a device as disk `num` of the configuration.
bool diskOfTheWalk(U32 ctrlId, U8 num) {
    const CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return false;
    ReadAccess read;
    for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256; ++i)
        if (c->m_irPdInfo.m_pdInfo[i].deviceHandle != 0xFFFF && c->m_irPdInfo.m_pdInfo[i].physDiskNum == num)
            return true;
    return false;
}

ConfiguredMember configuredMember(U32 ctrlId, U16 targetId) {
    ConfiguredMember m;
    const CZVCtrl *c = GetCtrl(ctrlId);
    const std::optional<ZV_IR_PD_INFO_T> r = c ? GetPdInfoByTargetId(&c->m_irPdInfo, targetId) : std::nullopt;
    if (r && r->physDiskNum != 0xFF && r->volTargetId != 0xFFFF) {
        m.num = r->physDiskNum;
        m.volHandle = static_cast<U16>(MaxDevHandle(c) - r->volTargetId);
    }
    return m;
}

} // namespace

// The first volume (walked by next handle) that holds the drive and has not
// lost it; 0 with no volume when none does. The walk's end, or a step or a
// member's page that fails, places the drive only with the configuration
// pages: a drive they make a member of a volume is in no volume only where
// the walk read that volume and its page (else 248), and has no membership
// while that volume or its disk page is unread (the read's status). A
// failure the drive does not rest on is answered for here.
U32 GetPDVolumeInfo(U32 ctrlId, U16 targetId, ZV_PD_VOLUME_INFO_T *info) {
    std::memset(info, 0, sizeof *info);
    info->volTargetId = 0xFFFF;
    info->volType = 0xFF;
    PageBuf ioc6(60);
    if (!ioc6.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetIOCPage6(ctrlId, &ioc6.p, &ioc6.len);
    // Firmware without the page has no volumes.
    if (st == kNoSuchPage || st == ZV_ERR_INVALID_CONFIG_PAGE)
        return 0;
    if (st != 0)
        return st;
    if (ByteReader(ioc6.p, ioc6.len).u8(22) == 0)
        return 0;
    const ConfiguredMember configured = configuredMember(ctrlId, targetId);
    const LibraryReads::Mark walk;
    U32 address = 0xFFFF;
    U32 stepFailed = 0;   // a step that failed other than at the walk's end
    U32 memberFailed = 0; // the configured disk's page, when it failed
    bool brought = false; // the walk brought the configured volume
    bool missing = false; // a member of the walk that names the drive is missing
    for (U32 guard = 0; guard < 256; ++guard) {
        PageBuf vol(44);
        st = readRaidPage(ctrlId, vol, 0x08, 0, address);
        if (st != 0) {
            if (st != kNoSuchPage)
                stepFailed = st;
            break;
        }
        ByteReader v(vol.p, vol.len);
        const U16 handle = v.le16(4);
        if (handle == address)
            break;
        address = handle;
        brought = brought || handle == configured.volHandle;
        for (U8 num : memberNumbers(vol)) {
            PageBuf pd(120);
            const PageReads pages;
            const U32 ps = readRaidPage(ctrlId, pd, 0x0A, 0, kByHandle | num);
            // A member's page that came back as another page or short is a
            // failed read of that member, as a failed status is.
            if (ps == TOLV_STATUS_INCONSISTENT_ANSWER && !pages.spoilt(ps))
                return ps;
            // A member the firmware has no physical disk page of is no
            // member: the drives would read as in no volume. A disk of the
            // configuration whose page by number answers so is a read of
            // that disk that failed.
            if (ps == kNoSuchPage && !diskOfTheWalk(ctrlId, num))
                return InconsistentAnswer("GetPDVolumeInfo",
                                          "RAID volume page 0 of volume 0x%x names member %u, which is no disk", handle,
                                          num);
            if (ps != 0) {
                if (num == configured.num && handle == configured.volHandle)
                    memberFailed = ps;
                continue;
            }
            ByteReader p(pd.p, pd.len);
            // The page of another member, or of none, says nothing of this one.
            if (p.u8(kPd0PhysDiskNum) != num)
                return InconsistentAnswer("GetPDVolumeInfo", "RAID physical disk page 0 of member %u names member %u",
                                          num, p.u8(kPd0PhysDiskNum));
            if (p.le16(kPd0DevHandle) != targetId)
                continue;
            if (p.u8(kPd0OfflineReason) == 1) {
                missing = true;
                continue;
            }
            if (configured.volHandle != 0xFFFF && handle != configured.volHandle)
                return InconsistentAnswer("GetPDVolumeInfo",
                                          "RAID volume page 0 of volume 0x%x holds device 0x%x, which the "
                                          "configuration makes a member of volume 0x%x",
                                          handle, targetId, configured.volHandle);
            p.copy(0, sizeof info->physDiskPage0, info->physDiskPage0);
            const U32 flags = v.le32(8);
            info->badBlockTableFull = (flags & 0x08) ? 1 : 0;
            const U64 dev = p.le64(kPd0DeviceMaxLBA), host = p.le64(kPd0HostMaxLBA);
            info->metadataReserveMiB = static_cast<U32>(((dev > host ? dev - host : 0) * v.le16(kVol0BlockSize)) >> 20);
            info->inVolume = (flags & 0x04) ? 2 : 1;
            info->volState = v.u8(6);
            info->volType = v.u8(7);
            info->volMaxLba = v.le64(16);
            U8 target = 0;
            st = VolumeHandleToTarget(ctrlId, handle, &target);
            info->volTargetId = target;
            walk.answer();
            return st;
        }
    }
    if (configured.volHandle == 0xFFFF || missing) {
        walk.answer();
        return 0;
    }
    if (memberFailed != 0)
        return memberFailed;
    // The steps read handles in order: the volumes after a failed one are unread.
    if (stepFailed != 0 && !brought && (address == 0xFFFF || configured.volHandle > address))
        return stepFailed;
    walk.answer();
    return InconsistentAnswer("GetPDVolumeInfo", "the configuration makes device 0x%x member %u of volume 0x%x, %s",
                              targetId, configured.num, configured.volHandle,
                              brought ? "whose RAID volume page 0 in the walk does not hold it"
                                      : "which the walk of RAID volume pages 0 does not bring");
}

// Hot-spare elements of every configuration; 1 with the spare's disk number
// when the drive is one, else 0 with the drive's device handle.
int IsPdHSPByTargetId(U32 ctrlId, U16 targetId, U8 *physDiskNum) {
    *physDiskNum = 0xFF;
    U32 address = 0xFF;
    for (U32 guard = 0; guard < 64 && !IsCtrlIT(ctrlId); ++guard) {
        PageBuf cfg(56);
        if (!cfg.p || GetRaidConfigPage(ctrlId, address, &cfg.p, &cfg.len) != 0)
            break;
        const std::vector<Element> elems = elements(cfg);
        for (const Element &e : elems) {
            if (e.kind != 2)
                continue;
            PageBuf pd(120);
            const LibraryReads::Mark page;
            const U32 st = readRaidPage(ctrlId, pd, 0x0A, 0, kByHandle | e.physDiskNum);
            if (st == 0 && ByteReader(pd.p, pd.len).le16(kPd0DevHandle) == targetId) {
                *physDiskNum = ByteReader(pd.p, pd.len).u8(kPd0PhysDiskNum);
                return 1;
            }
            // The page of a spare the element gives another device is that
            // spare's: its failure says nothing of this drive.
            if (st != 0 && e.devHandle != targetId && e.devHandle != 0xFFFF && e.devHandle != 0)
                page.answer();
        }
        const U8 next = ByteReader(cfg.p, cfg.len).u8(11);
        if (elems.empty() || next == address)
            break;
        address = next;
    }
    if (CZVCtrl *c = GetCtrl(ctrlId))
        if (const std::optional<ZV_IR_PD_INFO_T> r = GetPdInfoByTargetId(&c->m_irPdInfo, targetId))
            *physDiskNum = static_cast<U8>(r->deviceHandle);
    return 0;
}

int IsPdHSP(U32 ctrlId, U16 deviceId, U8 *physDiskNum) {
    *physDiskNum = 0xFF;
    const std::optional<ZV_IR_PD_INFO_T> r = driveRecord(ctrlId, deviceId);
    if (!r)
        return 0;
    return IsPdHSPByTargetId(ctrlId, r->targetId, physDiskNum);
}

U32 IsPdOutOfSync(U32 ctrlId, U8 ldTargetId, U16 pdTargetId, U8 *outOfSync) {
    *outOfSync = 0;
    U16 volHandle = 0;
    U32 st = VolumeTargetToHandle(ctrlId, ldTargetId, &volHandle);
    if (st != 0)
        return st;
    PageBuf vol(44);
    st = GetActiveRaidVolumePage0(ctrlId, volHandle, vol);
    if (st != 0) {
        DebugLog("IsPdOutOfSync: GetActiveRaidVolumePage0 with ldTargetId %d failed with rval = %d", ldTargetId,
                 static_cast<int>(st));
        return st;
    }
    for (U8 num : memberNumbers(vol)) {
        PageBuf pd(120);
        st = readRaidPage(ctrlId, pd, 0x0A, 0, kByHandle | num);
        if (st != 0) {
            DebugLog("IsPdOutOfSync: GetPhysDiskPage0 with physdisknum %d failed with rval = %d", num,
                     static_cast<int>(st));
            continue;
        }
        ByteReader p(pd.p, pd.len);
        // The cache follows the firmware's disk number of a member.
        if (CZVCtrl *c = GetCtrl(ctrlId)) {
            const auto differs = [&](const ZV_IR_PD_INFO_T &r) {
                return r.deviceHandle != 0xFFFF && r.targetId == p.le16(kPd0DevHandle) && r.volTargetId == ldTargetId &&
                       r.physDiskNum != p.u8(kPd0PhysDiskNum);
            };
            bool stale = false;
            {
                ReadAccess read;
                for (U32 i = 0; i < c->m_irPdInfo.m_count && i < 256 && !stale; ++i)
                    stale = differs(c->m_irPdInfo.m_pdInfo[i]);
            }
            std::optional<ListsWrite> write;
            if (stale)
                write.emplace();
            for (U32 i = 0; stale && i < c->m_irPdInfo.m_count && i < 256; ++i) {
                ZV_IR_PD_INFO_T &r = c->m_irPdInfo.m_pdInfo[i];
                if (!differs(r))
                    continue;
                DebugLog("IsPdOutOfSync: PhysDiskNum mismatch detected between cached and FW, pdTargetId %d, "
                         "oldPhyDiskNum %d, newPhyDiskNum %d. Updating cache with FW's value.\n",
                         r.targetId, r.physDiskNum, p.u8(kPd0PhysDiskNum));
                r.physDiskNum = p.u8(kPd0PhysDiskNum);
            }
        }
        if (p.le16(kPd0DevHandle) == pdTargetId && p.u8(kPd0PhysDiskState) == 6) {
            DebugLog("IsPdOutOfSync: pd with physdisknum %d out of sync", num);
            *outOfSync = 1;
        }
    }
    return st;
}

namespace {

// Rebuild progress of a drive in the first logical drive that holds it.
U32 FillPdProgressInfo(U32 ctrlId, const ZV_IR_PD_INFO_T *d, TZ_PD_PROGRESS *prog, U8 *notRebuilding) {
    U8 lds[260];
    U32 st = GetLDOfPDFunc(ctrlId, d->deviceId, lds);
    U32 count = 0;
    std::memcpy(&count, lds, 4);
    if (st != 0 || count == 0)
        return st;
    const U8 ld = lds[4];
    U8 outOfSync = 0, rebuilding = 0;
    st = IsPdOutOfSync(ctrlId, ld, d->targetId, &outOfSync);
    if (st != 0 || !outOfSync)
        return st;
    st = IsLdRebuildActive(ctrlId, ld, &rebuilding);
    if (st != 0)
        return st;
    if (!rebuilding) {
        *notRebuilding = 1;
        return 0;
    }
    prog->active |= 1; // rbld
    U16 handle = 0;
    if ((st = VolumeTargetToHandle(ctrlId, ld, &handle)) != 0)
        return st;
    U8 reply[44];
    st = SendRaidAction(ctrlId, kActIndicator, handle, 0, 0, reply);
    if (st != 0)
        return st;
    ByteReader r(reply, sizeof reply);
    prog->rbld.progress = progressValue(r.le64(20), r.le64(28));
    const U32 flags = r.le32(36);
    prog->rbld.elapsedSecs = (flags & 0x80000000u) ? static_cast<U16>(r.le32(40) > 65535 ? 65535 : r.le32(40)) : 0;
    return 0;
}

// Non-rotating medium from VPD page 0xB1, when the drive lists it.
U8 GetPDMediaType(U32 ctrlId, const ZV_IR_PD_INFO_T *d, bool physDisk) {
    // A drive that did not answer what it is, while nothing changed, is not
    // asked again (each ask may wait out a drive becoming ready).
    U32 unanswered = 0;
    if (Unanswered::already(Unanswered::device(2, ctrlId, d->deviceHandle), unanswered))
        return 0;
    U8 pages[64];
    if (FireSCSIInquiry(ctrlId, d, sizeof pages, pages, 0x84, physDisk) != 0)
        return 0;
    const U32 n = pages[3] < sizeof pages - 4 ? pages[3] : sizeof pages - 4;
    bool listed = false;
    for (U32 i = 0; i < n; ++i)
        listed = listed || pages[4 + i] == 0xB1;
    U8 b1[64];
    if (!listed || FireSCSIInquiry(ctrlId, d, sizeof b1, b1, 0xB1, physDisk) != 0)
        return 0;
    return ByteReader(b1, sizeof b1).be16(4) == 0x0001 ? 1 : 0;
}

// A partition entry marked active on the drive's host disk (or no way to
// tell: the map, or the drive's own VPD page 0x83, cannot be read) makes it
// bootable.
bool IsDiskBootable(U32 ctrlId, U16 deviceId) {
    std::vector<U8> map(kDriveDistributionSize, 0);
    std::vector<U16> unanswered;
    if (GetDriveMapInfoFunc(ctrlId, map.data(), &unanswered) != 0 ||
        std::find(unanswered.begin(), unanswered.end(), deviceId) != unanswered.end())
        return true;
    ByteReader m(map.data(), map.size());
    const U32 count = m.le32(0) < 300 ? m.le32(0) : 300;
    for (U32 i = 0; i < count; ++i) {
        const size_t e = 4 + 36 * static_cast<size_t>(i);
        if (m.le32(e) != deviceId)
            continue;
        std::vector<U8> parts(14344, 0);
        if (GetPartitionInfoFunc(ctrlId, m.le32(e + 4), parts.data(), static_cast<U32>(parts.size())) != 0)
            return false;
        ByteReader p(parts.data(), parts.size());
        const U32 n = p.le32(4) < (parts.size() - 8) / 112 ? p.le32(4) : U32((parts.size() - 8) / 112);
        for (U32 k = 0; k < n; ++k)
            if (p.u8(8 + 112 * static_cast<size_t>(k)) != 0)
                return true;
        return false;
    }
    return false;
}

// The drive may become a global hot spare: a redundant volume it can serve,
// room for one more spare, and no active partition on it.
bool IsSpareAllowed(U32 ctrlId, const TZ_PD_INFO *cand, U32 candDeviceInfo) {
    PageBuf ioc6(60), cfg(56);
    if (!ioc6.p || GetIOCPage6(ctrlId, &ioc6.p, &ioc6.len) != 0 || ByteReader(ioc6.p, ioc6.len).u8(22) == 0)
        return false;
    if (!cfg.p || GetRaidConfigPage(ctrlId, kActiveConfig, &cfg.p, &cfg.len) != 0)
        return false;
    bool qualifies = false;
    for (const Element &e : elements(cfg)) {
        if (e.kind != 0)
            continue;
        PageBuf vol(44);
        // A volume whose page cannot be read does not qualify.
        if (LibraryReads::answering([&] { return readRaidPage(ctrlId, vol, 0x08, 0, kByHandle | e.volHandle); }) != 0)
            continue;
        ByteReader v(vol.p, vol.len);
        const U64 size = v.le64(16) ? v.le64(16) + 1 : 0;
        const U32 disks = v.u8(36);
        if (v.u8(7) == 0 || !size || !disks || size * 2 / disks > cand->coercedSize)
            continue;
        const std::vector<U8> members = memberNumbers(vol);
        if (members.empty())
            continue;
        PageBuf pd(120), dev(56);
        if (readRaidPage(ctrlId, pd, 0x0A, 0, kByHandle | members[0]) != 0 ||
            GetSASDevicePage0(ctrlId, ByteReader(pd.p, pd.len).le16(kPd0DevHandle), &dev.p, &dev.len) != 0)
            continue;
        TZ_CTRL_INFO info;
        if (GetCtrlInfoFunc(ctrlId, &info) != 0)
            continue;
        const U32 memberInfo = ByteReader(dev.p, dev.len).le32(28);
        if (!(info.pdMixSupport & (1u << 3)) && !(memberInfo & candDeviceInfo & 0x680))
            continue;
        if (!(info.pdMixSupport & (1u << 6))) {
            std::optional<ZV_IR_PD_INFO_T> m;
            if (CZVCtrl *c = GetCtrl(ctrlId))
                m = GetPdInfoByTargetId(&c->m_irPdInfo, ByteReader(pd.p, pd.len).le16(kPd0DevHandle));
            // The member's medium that cannot be read reads as rotating: the
            // candidate's information does not rest on that drive's asks.
            if (!m || LibraryReads::answering([&] { return GetPDMediaType(ctrlId, &*m, true); }) != cand->mediaType)
                continue;
        }
        const U32 volBlock = v.le16(kVol0BlockSize);
        if ((cand->userDataBlockSize == 4096) != (volBlock == 4096)) {
            DebugLog("PD sector mismatch\n");
            continue;
        }
        qualifies = true;
        break;
    }
    if (!qualifies)
        return false;
    U32 maxSpares = 1, maxDisks = 0;
    PageBuf again(60);
    if (again.p && GetIOCPage6(ctrlId, &again.p, &again.len) == 0) {
        maxSpares = ByteReader(again.p, again.len).u8(20);
        maxDisks = ByteReader(again.p, again.len).u8(21);
    }
    PageBuf cfg2(56);
    if (!cfg2.p || GetRaidConfigPage(ctrlId, kActiveConfig, &cfg2.p, &cfg2.len) != 0)
        return false;
    ByteReader c2(cfg2.p, cfg2.len);
    const U32 spares = c2.u8(8), members = c2.u8(9);
    if (!(maxSpares > spares && maxDisks > spares + members))
        return false;
    return !IsDiskBootable(ctrlId, cand->ref.deviceId);
}

// Position of the drive in its enclosure, from the enclosure page's flags.
U8 enclosurePosition(U32 ctrlId, U8 enclIndex) {
    PageBuf encl(40);
    if (!encl.p || GetSASEnclosurePage0(ctrlId, kByHandle | enclIndex, &encl.p, &encl.len) != 0)
        return 0;
    ByteReader e(encl.p, encl.len);
    const U16 flags = e.le16(0x14);
    if (flags & 0x20)
        return e.u8(0x1C);
    if (!(flags & 0x80))
        return e.u8(0x1D);
    if (flags & 0x40) {
        kelvra::seams::sleepMs(5000);
        PageBuf again(40);
        if (!again.p || GetSASEnclosurePage0(ctrlId, kByHandle | enclIndex, &again.p, &again.len) != 0)
            return 0;
        ByteReader a(again.p, again.len);
        return (a.le16(0x14) & 0x40) ? a.u8(0x1D) : a.u8(0x20);
    }
    return e.u8(0x20);
}

// Negotiated link rate of the drive's attached PHY.
U8 linkSpeed(U32 ctrlId, const ByteReader &dev) {
    const U16 handle = dev.le16(24), parent = dev.le16(20);
    const U8 phy = dev.u8(22);
    if (dev.le16(10) != 1) {
        PageBuf exp(44);
        const U32 address = kByHandle | parent | (static_cast<U32>(phy) << 16);
        if (readPage(ctrlId, exp, 0x0F, 0x11, 1, address) != 0) {
            DebugLog("GetPDInfoFunc: GetSASExpanderPage1 failed for handle 0x%x phy %d\n", parent, phy);
            return 0;
        }
        ByteReader x(exp.p, exp.len);
        return x.le16(18) == handle ? mapLinkRate(x.u8(31) >> 4) : 0;
    }
    PageBuf p0(32);
    if (readPage(ctrlId, p0, 0x0F, 0x13, 0, phy) != 0) {
        DebugLog("GetPDInfoFunc: GetSASPhyPage0 failed for phy %d\n", phy);
        return 0;
    }
    return mapLinkRate(ByteReader(p0.p, p0.len).u8(kPhy0NegotiatedLinkRate) & 0x0F);
}

// One build of TZ_PD_INFO: the drive record and what the steps learn on the
// way. m is the volume membership: 0 none, 1 member or spare, 2 foreign.
struct PdInfoBuild {
    U32 ctrlId;
    U16 deviceId;
    TZ_PD_INFO *info;
    CZVCtrl *c;
    ZV_IR_PD_INFO_T rec;
    bool it;
    ZV_PD_VOLUME_INFO_T vi;
    U8 m = 0;
    bool spare = false;
    bool physDisk = false;
    PageBuf pd0{120};
    PageBuf devPage{56};
    U32 devStatus = 0;
    U32 deviceInfo = 0;
    U16 type = 0;
    PageBuf vol{44};
    bool volRead = false;
    bool inquiryRead = false;
    U32 result = 0; // the status of a step that ends the build
    // The information a volume made over the drive rests on: what the
    // compatibility check says of its protection information too.
    bool forVolume = false;
    ByteReader pd() const { return ByteReader(pd0.p, pd0.len); }
    ByteReader dev() const { return ByteReader(devPage.p, devPage.len); }
    ByteReader v() const { return ByteReader(vol.p, vol.len); }
    bool end(U32 status) {
        result = status;
        return false;
    }
};

// Each step gives false when the build ends there, with `result`. The
// first: a drive whose enclosure page could not be read has no information
// but that failure.
bool enclosureRead(PdInfoBuild &b) { return b.rec.enclosureUnread == 0 || b.end(b.rec.enclosureUnread); }

// A drive kept without its INQUIRY is asked again, since until it answers
// what it is, and so the rest of its information, is unknown.
bool askInquiryAgain(PdInfoBuild &b) {
    if (!b.rec.inquiryFailed)
        return true;
    if (const U32 st = AskInquiryAgain(b.c, b.deviceId))
        return b.end(st);
    if (const std::optional<ZV_IR_PD_INFO_T> r = GetPdInfoByDeviceId(&b.c->m_irPdInfo, b.deviceId)) {
        b.rec.devType = r->devType;
        b.rec.inquiryFailed = r->inquiryFailed;
    }
    return true;
}

bool readVolumeMembership(PdInfoBuild &b) {
    // A drive whose volume or disk pages cannot be read, or that the pages
    // cannot place, has no state to show.
    if (b.rec.marksUnread != 0)
        return b.end(b.rec.marksUnread);
    const U32 st = GetPDVolumeInfo(b.ctrlId, b.rec.targetId, &b.vi);
    if (st != 0 && b.vi.inVolume == 0)
        return b.end(st);
    b.m = b.vi.inVolume;
    if (b.pd0.p)
        std::memcpy(b.pd0.p, b.vi.physDiskPage0, 120);
    if (b.m == 0) {
        U8 num = 0xFF;
        b.spare = IsPdHSP(b.ctrlId, b.deviceId, &num) == 1;
        if (b.spare) {
            physDiskPage0(b.ctrlId, num, 0, b.pd0);
            b.m = (b.pd().le32(kPd0PhysDiskStatusFlags) & 0x04) ? 2 : 1;
        } else if (b.rec.devType != 0) {
            // No size rests on the page of a device that is no disk (an
            // enclosure's processor): a failure leaves it zero.
            LibraryReads::answering([&] { return physDiskPage0(b.ctrlId, 0xFF, b.rec.deviceHandle, b.pd0); });
        } else {
            physDiskPage0(b.ctrlId, 0xFF, b.rec.deviceHandle, b.pd0);
        }
    }
    b.physDisk = b.m != 0;
    return true;
}

bool readBlockSize(PdInfoBuild &b) {
    if (b.rec.devType != 0)
        return true;
    if (!b.it && (b.c->m_ioc6CapabilitiesFlags & 0x20)) {
        U8 reply[44];
        const U32 st =
            compatibilityCheck(b.ctrlId, b.rec.deviceHandle, b.rec.physDiskNum, b.rec.deviceHandle, 0, 1, reply);
        if (st != 0)
            return b.end(st);
        b.info->userDataBlockSize = (ByteReader(reply, 44).le32(24) & 0x10) ? 4096 : 512;
        return true;
    }
    const U8 rc10[10] = {0x25};
    U8 data[8];
    if (LibraryReads::answering([&] { return scsiIn(b.ctrlId, &b.rec, rc10, 10, data, 8, b.physDisk); }) == 0)
        b.info->userDataBlockSize = ByteReader(data, 8).be16(6);
    else
        DebugLog("GetPDInfoFunc: READ CAPACITY failed for device %d\n", b.deviceId);
    return true;
}

bool setState(PdInfoBuild &b) {
    if (b.m != 1)
        return true;
    const ByteReader pd = b.pd();
    const U8 state = pd.u8(kPd0PhysDiskState);
    b.info->fwState = b.spare && (state == 3 || state == 7)
                          ? U16(TZ_PD_STATE_HOT_SPARE)
                          : MapPdState(state, pd.u8(kPd0OfflineReason), b.info->fwState);
    return true;
}

// An INQUIRY or VPD page 0x83 that cannot be read leaves its data zero; the
// drive's type stays the one its record holds.
bool readInquiry(PdInfoBuild &b) {
    const LibraryReads::Mark logged;
    b.inquiryRead = FireSCSIInquiry(b.ctrlId, &b.rec, 96, b.info->inquiryData, 0, b.physDisk) == 0;
    if (!b.inquiryRead)
        DebugLog("GetPDInfoFunc: INQUIRY failed for device %d\n", b.deviceId);
    if (FireSCSIInquiry(b.ctrlId, &b.rec, 64, b.info->vpdPage83, 0x83, b.physDisk) != 0)
        DebugLog("GetPDInfoFunc: VPD page 0x83 failed for device %d\n", b.deviceId);
    logged.answer();
    return true;
}

bool setBadBlockAndCertified(PdInfoBuild &b) {
    b.info->badBlockTableFull = b.vi.badBlockTableFull;
    b.info->notCertified = (b.pd().le32(kPd0PhysDiskStatusFlags) & 0x40) ? 1 : 0;
    return true;
}

bool readDevicePage(PdInfoBuild &b) {
    if (!b.devPage.p)
        return b.end(ZV_ERR_MEMORY_ALLOC_FAILED);
    b.devStatus = GetSASDevicePage0(b.ctrlId, b.rec.deviceHandle, &b.devPage.p, &b.devPage.len);
    if (b.devStatus != 0)
        return b.end(b.devStatus);
    // The page of another device is no answer for this one.
    const U16 handle = b.dev().le16(24);
    const U64 sas = b.dev().le64(12);
    if (handle != b.rec.deviceHandle || (sas != b.rec.sasAddr && sas != b.rec.sasAddr2)) {
        char what[128];
        std::snprintf(what, sizeof what, "SAS device page 0 of device 0x%x names device 0x%x at 0x%llx",
                      b.rec.deviceHandle, handle, static_cast<unsigned long long>(sas));
        DebugLog("GetPDInfoFunc: %s\n", what);
        failedReads().inconsistent(what);
        b.devStatus = TOLV_STATUS_INCONSISTENT_ANSWER;
        return b.end(TOLV_STATUS_INCONSISTENT_ANSWER);
    }
    b.info->linkSpeed = LibraryReads::answering([&] { return linkSpeed(b.ctrlId, b.dev()); });
    b.info->linkSpeedOther = b.info->linkSpeed;
    return true;
}

bool copyFromRecord(PdInfoBuild &b) {
    TZ_PD_INFO *info = b.info;
    const ZV_IR_PD_INFO_T &rec = b.rec;
    info->enclDeviceId = rec.enclDeviceId;
    info->enclIndex = rec.enclIndex;
    info->slotNumber = rec.slotNumber;
    info->enclPartnerDeviceId = rec.partnerEnclDeviceId;
    std::memcpy(info->pathInfo.enclLogicalID, &rec.enclLogicalId, 8);
    info->pathInfo.count = rec.pathCount;
    info->pathInfo.isPathBroken = rec.brokenPathMask & 0x0F;
    info->pathInfo.sasAddr[0] = rec.sasAddr;
    info->pathInfo.sasAddr[1] = rec.sasAddr2;
    info->scsiDevType = b.inquiryRead ? info->inquiryData[0] & 0x1F : rec.devType;
    if (info->scsiDevType == 0x14)
        info->scsiDevType = 0;
    // The ports are logged when the topology cannot be read.
    const U32 ports = LibraryReads::answering(
        [&] { return GetConnectedPortBitmap(b.ctrlId, b.deviceId, &info->connectedPortBitmap); });
    if (ports != 0)
        DebugLog("GetPDInfoFunc: GetConnectedPortBitmap failed for device %d, rval 0x%x\n", b.deviceId, ports);
    return true;
}

bool setInterfaceAndType(PdInfoBuild &b) {
    b.deviceInfo = b.dev().le32(28);
    U16 intf = (b.deviceInfo & 0x400) ? 2 : (b.deviceInfo & 0x280) ? 3 : 0;
    b.info->interfaceType = static_cast<U8>(intf);
    U16 type = static_cast<U16>(intf << 12);
    if (b.rec.devType == 0) {
        if (b.m != 0 && !b.spare)
            type |= 1u << 1; // inVD
        if (b.spare)
            type |= 1u << 2; // isGlobalSpare
        if (b.m == 2)
            type |= 1u << 4; // isForeign
    }
    b.type = type;
    b.info->state.ddf.pdType = type;
    return true;
}

bool readSizes(PdInfoBuild &b) {
    if (b.rec.devType != 0)
        return true;
    TZ_PD_INFO *info = b.info;
    if (b.it) {
        U64 last = 0;
        U32 blockLen = 0;
        U8 exp = 0;
        if (readCapacity(b.ctrlId, &b.rec, &last, &blockLen, &exp, false) == 0)
            info->rawSize = info->nonCoercedSize = info->coercedSize = last;
    } else {
        PageBuf sz(120);
        const U32 st = physDiskPage0(b.ctrlId, b.m ? b.pd().u8(kPd0PhysDiskNum) : 0xFF, b.rec.deviceHandle, sz);
        if (st == 0) {
            ByteReader s(sz.p, sz.len);
            info->coercedSize = s.le64(kPd0CoercedMaxLBA);
            info->nonCoercedSize = s.le64(kPd0HostMaxLBA);
            info->rawSize = s.le64(kPd0DeviceMaxLBA);
        } else if (st == kNoSuchPage && b.m == 0) {
            // A disk's page by its device handle that the controller says it
            // does not have is a failed read of its sizes, not a disk of none.
            return b.end(st);
        }
    }
    if (info->rawSize == 0)
        info->fwState = TZ_PD_STATE_UNCONFIGURED_BAD;
    return true;
}

// Progress that cannot be read is left zero.
bool readProgress(PdInfoBuild &b) {
    if (!b.it && b.info->fwState != TZ_PD_STATE_FAILED) {
        U8 notRebuilding = 0;
        const U32 st = LibraryReads::answering(
            [&] { return FillPdProgressInfo(b.ctrlId, &b.rec, &b.info->progInfo, &notRebuilding); });
        if (st != 0) {
            DebugLog("GetPDInfoFunc: progress of device %d not read, rval 0x%x\n", b.deviceId, st);
            std::memset(&b.info->progInfo, 0, sizeof b.info->progInfo);
        }
    }
    return true;
}

// Firmware download needs a healthy volume; a volume page that cannot be
// read leaves the flag and the volume's operations clear.
bool readFwDownloadVolume(PdInfoBuild &b) {
    b.volRead = b.rec.volTargetId != 0xFFFF &&
                LibraryReads::answering([&] {
                    return readRaidPage(b.ctrlId, b.vol, 0x08, 0,
                                        kByHandle | static_cast<U16>(maxDevHandle(b.ctrlId) - b.rec.volTargetId));
                }) == 0;
    if (b.volRead) {
        const ByteReader v = b.v();
        const U8 st = v.u8(6);
        const bool healthy = (st == 4 || st == 5) && !(v.le32(8) & 0x06);
        b.info->allowedOps.fwDownloadNotAllowed = healthy ? 0 : 1;
    }
    return true;
}

bool setOperations(PdInfoBuild &b) {
    TZ_PD_INFO *info = b.info;
    if (b.it) {
        info->allowedOps.foreignImportNotAllowed = 1;
        return true;
    }
    const ByteReader v = b.v();
    const bool inVD = (b.type >> 1) & 1;
    if ((b.type >> 4) & 1) { // isForeign, a spare of an inactive volume too
        if (b.volRead && (v.u8(39) & 0x05)) {
            info->allowedOps.foreignImportNotAllowed = 1;
            DebugLog("GetPDInfoFunc: volume 0x%x is not importable since it has invalid metadata\n", v.le16(4));
        }
        return b.end(0);
    }
    if (inVD && b.volRead && info->fwState == TZ_PD_STATE_OFFLINE && v.u8(6) == 4) {
        info->allowedOps.startRebuild = 1;
        info->allowedOps.makeOnline = 1;
    } else if (inVD && b.volRead && v.u8(7) != 0 && v.u8(6) == 5) {
        info->allowedOps.makeOffline = 1;
    }
    return true;
}

// Locate goes through the enclosure.
bool setLocate(PdInfoBuild &b) {
    const ZV_IR_PD_INFO_T &rec = b.rec;
    b.info->allowedOps.locate = rec.enclMgmtType != 0 && (rec.enclDeviceId < 0xFFFF || rec.enclMgmtType == 2) ? 1 : 0;
    return true;
}

bool readMediaType(PdInfoBuild &b) {
    b.info->mediaType = LibraryReads::answering([&] { return GetPDMediaType(b.ctrlId, &b.rec, b.physDisk); });
    return true;
}

bool setSpareOperations(PdInfoBuild &b) {
    if (b.it)
        return true;
    // What the rule reads is about the volumes and their members: a read
    // that fails there only leaves the drive no spare.
    if (b.m == 0)
        b.info->allowedOps.makeSpare =
            LibraryReads::answering([&] { return IsSpareAllowed(b.ctrlId, b.info, b.deviceInfo); }) ? 1 : 0;
    if (b.spare)
        b.info->allowedOps.removeSpare = 1;
    return true;
}

// Protection information that cannot be read is none; for a volume made over
// the drive, whose drives' mix rests on it, the check's failure ends the
// drive's information.
bool readProtectionInfo(PdInfoBuild &b) {
    b.info->properties &= ~0x1Fu;
    if (!LibraryReads::answering([&] { return piCapable(b.ctrlId); }))
        return true;
    U8 reply[44];
    const auto check = [&] {
        return compatibilityCheck(b.ctrlId, b.rec.deviceHandle, b.rec.physDiskNum, b.rec.deviceHandle, 0, 1, reply);
    };
    const U32 st = b.forVolume ? check() : LibraryReads::answering(check);
    if (st != 0 && b.forVolume) {
        // The answer of the volume's creation names it.
        char what[96];
        std::snprintf(what, sizeof what, "the compatibility check of drive %u (status 0x%X)", b.deviceId, st);
        failedReads().note(std::hash<std::string>()(what), st, what);
        return b.end(st);
    }
    if (st == 0) {
        const U32 oem = ByteReader(reply, 44).le32(28);
        if (oem & 0x01) {
            b.info->properties |= 2u | (1u << 3) | (1u << 4); // piType 2, formatted, eligible
            DebugLog((oem & 0x02) ? "PD is PI Enabled\n" : "PD is PI Disabled\n");
        }
    }
    return true;
}

bool readLogicalBlocksPerPhysical(PdInfoBuild &b) {
    if (b.rec.devType != 0)
        return true;
    U8 rc16[16] = {0x9E, 0x10};
    rc16[13] = 32;
    U8 data[32];
    if (LibraryReads::answering([&] { return scsiIn(b.ctrlId, &b.rec, rc16, 16, data, 32, b.physDisk); }) == 0)
        b.info->emulatedBlockSize = data[13] & 0x0F;
    else
        DebugLog("GetPDInfoFunc: READ CAPACITY(16) failed for device %d\n", b.deviceId);
    return true;
}

bool readEnclosurePosition(PdInfoBuild &b) {
    b.info->enclPosition = LibraryReads::answering([&] { return enclosurePosition(b.ctrlId, b.rec.enclIndex); });
    return true;
}

// The steps in their order.
using PdInfoStep = bool (*)(PdInfoBuild &);
const PdInfoStep kPdInfoSteps[] = {
    enclosureRead,
    askInquiryAgain, // before anything that depends on what the drive is
    readVolumeMembership,
    readBlockSize,
    setState,
    readInquiry,
    setBadBlockAndCertified,
    readDevicePage,
    copyFromRecord,
    setInterfaceAndType,
    readSizes,
    readProgress,
    readFwDownloadVolume,
    setOperations,
    setLocate,
    readMediaType,
    setSpareOperations,
    readProtectionInfo,
    readLogicalBlocksPerPhysical,
    readEnclosurePosition,
};

} // namespace

namespace {

U32 buildPdInfo(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info, bool forVolume) {
    std::memset(info, 0, sizeof *info);
    info->ref.deviceId = deviceId;
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const std::optional<ZV_IR_PD_INFO_T> found = GetPdInfoByDeviceId(&c->m_irPdInfo, deviceId);
    if (!found)
        return ZV_ERR_DEVICE_NOT_FOUND;
    PdInfoBuild b{ctrlId, deviceId, info, c, *found, IsCtrlIT(ctrlId) != 0, {}};
    b.forVolume = forVolume;
    for (auto step : kPdInfoSteps)
        if (!step(b))
            return b.result;
    return b.devStatus;
}

} // namespace

U32 GetPDInfoFunc(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info) { return buildPdInfo(ctrlId, deviceId, info, false); }

U32 GetPDInfoForVolume(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info) { return buildPdInfo(ctrlId, deviceId, info, true); }

U32 GetPDInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, sizeof(TZ_PD_INFO)))
        return bad;
    return GetPDInfoFunc(request->ctrlId, request->pdRef.deviceId, static_cast<TZ_PD_INFO *>(request->pData));
}

U32 GetPDAllowedOperation(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 4))
        return bad;
    std::memset(request->pData, 0, 4);
    const std::optional<ZV_IR_PD_INFO_T> r = driveRecord(request->ctrlId, request->pdRef.deviceId);
    if (r && r->enclDeviceId == r->deviceId)
        return ZV_ERR_INVALID_PARAMETER;
    TZ_PD_INFO info;
    const U32 st = GetPDInfoFunc(request->ctrlId, request->pdRef.deviceId, &info);
    if (st == 0)
        std::memcpy(request->pData, &info.allowedOps, 4);
    return st;
}

U32 GetPDProgress(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, sizeof(TZ_PD_PROGRESS)))
        return bad;
    TZ_PD_PROGRESS *prog = static_cast<TZ_PD_PROGRESS *>(request->pData);
    std::memset(prog, 0, sizeof *prog);
    const std::optional<ZV_IR_PD_INFO_T> r = driveRecord(request->ctrlId, request->pdRef.deviceId);
    if (!r)
        return ZV_ERR_DEVICE_NOT_FOUND;
    const ZV_IR_PD_INFO_T rec = *r;
    U8 notRebuilding = 0;
    return FillPdProgressInfo(request->ctrlId, &rec, prog, &notRebuilding);
}

namespace {

// The volumes holding the drive, by handle, and its disk number: what its
// state actions rest on.
U32 drivesVolumes(U32 ctrlId, U16 deviceId, std::vector<U16> &handles, U8 *num) {
    U8 lds[260];
    U32 st = GetLDOfPDFunc(ctrlId, deviceId, lds);
    if (st != 0)
        return st;
    U32 count = 0;
    std::memcpy(&count, lds, 4);
    if (count == 0) {
        DebugLog("PD not in any LD\n");
        return 0x8108;
    }
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c || GetPhysDiskNumByDeviceId(&c->m_irPdInfo, deviceId, num) != 0)
        return ZV_ERR_DEVICE_NOT_FOUND;
    for (U32 i = 0; i < count && i < 256; ++i) {
        U16 handle = 0;
        if ((st = VolumeTargetToHandle(ctrlId, lds[4 + i], &handle)) != 0)
            return st;
        handles.push_back(handle);
    }
    return 0;
}

// PHYSDISK_ONLINE or PHYSDISK_OFFLINE in each of the volumes; the status of
// the last action.
U32 physDiskState(U32 ctrlId, const std::vector<U16> &handles, U8 num, U8 action) {
    U32 st = 0;
    for (U16 handle : handles) {
        st = SendRaidAction(ctrlId, action, handle, num, 0);
        if (st != 0)
            DebugLog("%s: RAID action failed for volume 0x%x, rval 0x%x\n",
                     action == kActPhysDiskOnline ? "MakePDOnline" : "MakePDOffline", handle, st);
    }
    return st;
}

} // namespace

// The drive list is walked again once the states are set, so that its
// records carry them.
U32 MakePDOffline(ZV_LIB_CMD_PARAM_T *request) {
    std::vector<U16> handles;
    U8 num = 0xFF;
    if (const U32 st = drivesVolumes(request->ctrlId, request->pdRef.deviceId, handles, &num))
        return st;
    const U32 st = physDiskState(request->ctrlId, handles, num, kActPhysDiskOffline);
    refreshDrives(request->ctrlId);
    return st;
}

// Offline, then online, in the volumes the drive's reads gave before the
// first action: nothing read after a change decides the step that follows.
// The drive list is walked once after both.
U32 StartRebuild(ZV_LIB_CMD_PARAM_T *request) {
    std::vector<U16> handles;
    U8 num = 0xFF;
    if (const U32 st = drivesVolumes(request->ctrlId, request->pdRef.deviceId, handles, &num))
        return st;
    const U32 off = physDiskState(request->ctrlId, handles, num, kActPhysDiskOffline);
    if (off != 0)
        DebugLog("StartRebuild: MakePDOffline failed, rval 0x%x\n", off);
    const U32 st = physDiskState(request->ctrlId, handles, num, kActPhysDiskOnline);
    refreshDrives(request->ctrlId);
    return st;
}

namespace {

// Offsets of the enclosure processor request and reply (32 bytes each).
enum : size_t { kSepAction = 4, kSepFlags = 5, kSepSlotStatus = 12, kSepSlot = 28, kSepEnclosure = 30 };
enum : size_t { kSepReplySlotStatus = 20 };

U32 FireSEPRequest(U32 ctrlId, std::vector<U8> &req) {
    req[2] = 0;
    req[3] = 0x18;
    req[8] = req[9] = 0;
    std::vector<U8> reply(32, 0);
    U32 ioc = 0;
    const U32 direction = req[kSepAction] == 1 ? 0 : 1;
    // A slot status written: what was read before is read again.
    if (direction == 1) {
        if (const U32 blocked = WriteBlocked("FireSEPRequest"))
            return blocked;
        ++heldAnswers().generation;
    }
    auto send = [&] {
        const U32 st = SendZmiMessage(ctrlId, req, reply, nullptr, 0, nullptr, 0, direction, 10, &ioc);
        if (st != 0)
            return st;
        if (ioc != 0)
            return ioc | ZV_IOC_STATUS_FLAG;
        std::memcpy(req.data() + kSepSlotStatus, reply.data() + kSepReplySlotStatus, 4);
        return U32(0);
    };
    // A slot status read is a read of the request that runs: its failure
    // fails it (LibraryReads.h).
    if (direction == 1)
        return send();
    return LibraryReads::read(HeldKey()(ctrlId)(U8(0x18)).bytes(req.data(), req.size()).hash(), ReadKind::RestsOn, send,
                              [](unsigned) { return false; });
}

// A slot status built from the drive's RAID physical disk page 0; 0 when
// it is made, else the status of the read (a page naming another disk is
// no answer for this one).
U32 GetSlotStatus(U32 ctrlId, U8 physDiskNum, U32 *slotStatus) {
    PageBuf pd(120);
    if (const U32 st = readRaidPage(ctrlId, pd, 0x0A, 0, kByHandle | physDiskNum))
        return st;
    ByteReader p(pd.p, pd.len);
    if (p.u8(kPd0PhysDiskNum) != physDiskNum)
        return InconsistentAnswer("LocatePD", "RAID physical disk page 0 of member %u names member %u", physDiskNum,
                                  p.u8(kPd0PhysDiskNum));
    U32 status = p.u8(kPd0HotSparePool) ? 0x100u : (p.le32(kPd0PhysDiskStatusFlags) & 0x01) ? 0x04u : 0u;
    const U8 state = p.u8(kPd0PhysDiskState);
    if (state == 3 || state == 7)
        status |= 0x01;
    switch (p.u8(kPd0OfflineReason)) {
    case 4:
        status |= 0x01;
        break;
    case 1:
        status = 0x80;
        break;
    case 3:
    case 6:
        status = 0x02;
        break;
    case 5:
    case 0xFF:
        status |= 0x80;
        break;
    default:
        break;
    }
    *slotStatus = status;
    return 0;
}

} // namespace

U32 LocatePD(U32 ctrlId, U16 deviceId, bool stop) {
    const std::optional<ZV_IR_PD_INFO_T> r = driveRecord(ctrlId, deviceId);
    if (!r)
        return ZV_ERR_DEVICE_NOT_FOUND;
    const ZV_IR_PD_INFO_T rec = *r;
    if (rec.enclDeviceId == 0xFFFF && rec.enclMgmtType != 2) {
        DebugLog("LocatePD: Device Not Within Enclosure\n");
        return 0x8107;
    }
    if (rec.enclMgmtType == 0) {
        DebugLog("LocatePD: Device within Enclosure, but Enclosure management type is UNKNOWN, can not locate\n");
        return 0x8107;
    }
    // The slot status goes through the enclosure's processor: one the drive
    // list leaves out, its INQUIRY unanswered, is sent nothing.
    if (CZVCtrl *c = rec.enclMgmtType == 1 ? GetCtrl(ctrlId) : nullptr)
        if (const U32 unanswered = AskInquiryAgain(c, rec.enclDeviceId)) {
            DebugLog("LocatePD: enclosure device %u does not answer, rval 0x%x\n", rec.enclDeviceId, unanswered);
            return unanswered;
        }
    std::vector<U8> req(32, 0);
    req[kSepFlags] = 1; // by enclosure and slot
    const U16 encl = rec.enclMgmtType == 2 ? rec.sgpioEnclIndex : rec.enclIndex;
    std::memcpy(req.data() + kSepEnclosure, &encl, 2);
    const U16 slot = rec.slotNumber;
    std::memcpy(req.data() + kSepSlot, &slot, 2);
    req[kSepAction] = 1; // READ_STATUS
    // The write carries the slot's other bits as read, or as the drive's
    // RAID physical disk page gives them; with neither it is not sent.
    U32 status = 0;
    const LibraryReads::Mark slotRead;
    const U32 read = FireSEPRequest(ctrlId, req);
    if (read == 0) {
        std::memcpy(&status, req.data() + kSepSlotStatus, 4);
    } else {
        const U32 page = rec.physDiskNum == 0xFF ? read : GetSlotStatus(ctrlId, rec.physDiskNum, &status);
        if (page != 0) {
            DebugLog("LocatePD: slot status read failed rval 0x%x, nothing written\n", read);
            return page == TOLV_STATUS_INCONSISTENT_ANSWER ? page : read;
        }
        // The member's page answers for the slot status read.
        slotRead.answer();
    }
    status = stop ? (status & ~0x00020000u) : (status | 0x00020000u);
    req[kSepAction] = 0; // WRITE_STATUS
    std::memcpy(req.data() + kSepSlotStatus, &status, 4);
    return FireSEPRequest(ctrlId, req);
}

U32 LocatePD(ZV_LIB_CMD_PARAM_T *request) {
    return LocatePD(request->ctrlId, request->pdRef.deviceId, request->cmd == ZV_STOP_LOCATE_PD);
}

U32 MakeGlobalHotspare(ZV_LIB_CMD_PARAM_T *request) {
    TZ_SPARE spare;
    std::memset(&spare, 0, sizeof spare);
    spare.ref.deviceId = request->pdRef.deviceId;
    spare.ref.seqNum = request->pdRef.seqNum;
    return CreateHotSpareFunc(request->ctrlId, &spare);
}

U32 RemoveHotspare(ZV_LIB_CMD_PARAM_T *request) {
    CZVCtrl *c = GetCtrl(request->ctrlId);
    U8 num = 0xFF;
    if (!c || GetPhysDiskNumByDeviceId(&c->m_irPdInfo, request->pdRef.deviceId, &num) != 0)
        return ZV_ERR_DEVICE_NOT_FOUND;
    const U32 st = DeleteRAIDPhysicalDisk(request->ctrlId, num);
    if (st == 0)
        refreshDrives(request->ctrlId);
    return st;
}

// Drives whose information says unconfigured good disk, in list order.
U32 GetUnconfigPds(U32 ctrlId, U8 *list) {
    if (!list)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(list, 0, 4 + 2 * 256);
    std::vector<U8> buf(6152, 0);
    U32 st = GetPDListIR(ctrlId, buf.data(), static_cast<U32>(buf.size()));
    if (st != 0)
        return st;
    ByteReader l(buf.data(), buf.size());
    const U32 fit = static_cast<U32>((buf.size() - 8) / 24);
    const U32 n = l.le32(4) < fit ? l.le32(4) : fit;
    U32 count = 0;
    for (U32 i = 0; i < n; ++i) {
        TZ_PD_INFO info;
        st = GetPDInfoFunc(ctrlId, l.le16(8 + 24 * static_cast<size_t>(i)), &info);
        if (st == 0 && info.scsiDevType == 0 && info.fwState == 0 && count < 256) {
            std::memcpy(list + 4 + 2 * count, &info.ref.deviceId, 2);
            ++count;
        }
    }
    std::memcpy(list, &count, 4);
    return st;
}

// Device-missing delays long enough for the download, and the member put into update mode.
U32 PrepareForPDFirmwareDownload(ZV_LIB_CMD_PARAM_T *request) {
    const ZV_DCMD_INPUT_T *in = static_cast<const ZV_DCMD_INPUT_T *>(request->pData);
    if (!in)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (!GetCtrl(request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    const U16 deviceId = in->mbox.s[0];
    const std::optional<ZV_IR_PD_INFO_T> r = driveRecord(request->ctrlId, deviceId);
    if (!r)
        return ZV_ERR_DEVICE_NOT_FOUND;
    const U8 physDiskNum = r->physDiskNum;
    U8 timeout = 10;
    if (in->pData && in->dataTransferLength >= 2 && static_cast<const U8 *>(in->pData)[1] != 0)
        timeout = static_cast<const U8 *>(in->pData)[1];
    PageBuf io1(64);
    U32 st = readPage(request->ctrlId, io1, 0x0F, 0x10, 1, 0);
    if (st != 0)
        return st;
    ByteReader u(io1.p, io1.len);
    if (u.u8(kIoUnit1ReportMissingDelay) == 0 || u.u8(kIoUnit1IoMissingDelay) == 0) {
        // Only a delay of 0 is replaced; a delay already set is kept.
        st = SetIOUnitPage1(request->ctrlId, io1.p, io1.len);
        if (st != 0)
            return st;
    }
    if (physDiskNum >= 0xFF)
        return 0;
    const U32 data = 1u | (static_cast<U32>(timeout) << 8);
    st = SendRaidAction(request->ctrlId, kActDeviceFwUpdateMode, 0, physDiskNum, data);
    switch (st & ~U32(ZV_IOC_STATUS_FLAG)) {
    case 7:
        return 3;
    case 8:
        return 50;
    case 2:
        return 7;
    default:
        return st;
    }
}

} // namespace parvelir
