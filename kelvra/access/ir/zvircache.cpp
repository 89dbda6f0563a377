// The drive list of a controller: the SAS end devices behind it with their
// RAID membership, rebuilt from the device and RAID pages; and its lookups.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ByteReader.h"
#include "DeviceIds.h"
#include "DriveWalkCheck.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::access::DeviceIds;
using kelvra::util::ByteReader;

namespace {

const U32 kMaxPds = 256;
const U32 kRefreshHolds = 65535;

// The state behind gZVCacheInfo; the count changes under its mutex.
struct CacheAccess {
    std::mutex m;
    std::condition_variable changed;
    U32 pdInfoAccess = 0;
    U32 updateInProgress = 0, updateAborted = 0, abortRequested = 0, updateCompleted = 0;
};
CacheAccess gAccess;
// Set on the thread that runs a refresh: its own reads do not wait for it.
thread_local int tRefreshing = 0;

void emptyRecord(ZV_IR_PD_INFO_T *r) {
    std::memset(r, 0, sizeof *r);
    r->deviceId = r->deviceHandle = r->targetId = r->volTargetId = r->enclDeviceId = 0xFFFF;
    r->partnerEnclDeviceId = r->sepDevHandle = 0xFFFF;
    r->physDiskNum = 0xFF;
}

ZV_IR_PD_INFO_T *byHandle(CZVIRPDInfo *list, U16 handle) {
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle == handle)
            return &list->m_pdInfo[i];
    return nullptr;
}

// The next SAS address of a record (first, then second).
void appendSasAddress(ZV_IR_PD_INFO_T *rec, U64 sas) {
    if (rec->pathCount == 0)
        rec->sasAddr = sas;
    else
        rec->sasAddr2 = sas;
    ++rec->pathCount;
}

// Paths of RAID physical disk page 1 marked broken and not invalid; the
// read's status (a disk of a number has the page: one the controller does
// not give is a failed read, the paths unknown).
U32 recordBrokenPaths(U32 ctrlId, ZV_IR_PD_INFO_T *rec) {
    PageBuf pg(36);
    rec->brokenPathMask = 0;
    if (!pg.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    if (const U32 st = ReadPage(ctrlId, &pg.p, &pg.len, 0x0A, 0, 1, 0x10000000u | rec->physDiskNum, ReadKind::RestsOn))
        return st;
    ByteReader p(pg.p, pg.len);
    const U32 fit = pg.len > kPd1Paths ? static_cast<U32>((pg.len - kPd1Paths) / kPd1PathSize) : 0;
    const U32 paths = p.u8(kPd1NumPhysDiskPaths) < fit ? p.u8(kPd1NumPhysDiskPaths) : fit;
    for (U32 i = 0; i < paths && i < 8; ++i) {
        const size_t e = kPd1Paths + kPd1PathSize * static_cast<size_t>(i);
        const U16 flags = p.le16(e + kPd1PathFlags);
        if (!(flags & kPd1PathBroken) || (flags & kPd1PathInvalid))
            continue;
        rec->brokenPathMask = static_cast<U8>(rec->brokenPathMask | (1u << i));
        if (rec->pathCount < 2)
            appendSasAddress(rec, p.le64(e + kPd1PathWWID));
    }
    return 0;
}

// VolumeState of a volume, 0xFF when its page cannot be read (`*st` the
// read's status, `*spoilt` whether the page came back as another or short).
U8 volumeState(U32 ctrlId, U16 volHandle, U32 *st, bool *spoilt) {
    PageBuf vol(44);
    const PageReads pages;
    *st = vol.p ? GetRaidVolumePage0(ctrlId, 0x10000000u | volHandle, &vol.p, &vol.len) : ZV_ERR_MEMORY_ALLOC_FAILED;
    *spoilt = pages.spoilt(*st);
    return *st == 0 ? ByteReader(vol.p, vol.len).u8(6) : 0xFF;
}

// A member that is no device the walk found is what a pulled, failed or
// rebuilt member looks like; only an optimal volume over an online member
// cannot have one. `*st`: the status of the volume's page, when read.
bool memberCannotBeMissing(U32 ctrlId, const ByteReader &cfg, size_t e, const ByteReader &pd, U32 *st, bool *spoilt) {
    const U8 state = pd.u8(kPd0PhysDiskState);
    if (state != 0x03 && state != 0x07)
        return false;
    return volumeState(ctrlId, cfg.le16(e + 2), st, spoilt) == 0x05;
}

bool isSepRecord(const ZV_IR_PD_INFO_T &r) { return r.enclDeviceId == r.deviceId; }

// Where a read begins whose failure, or answer that cannot be so, the walk
// keeps as one device's own (RecordMark): that device's information fails
// with it, and neither the request nor the command's answer rests on it.

// What a read of the members' marks leaves them: incomplete after a failure;
// a page that cannot be so was noted where it was read.
U32 incompleteBy(U32 st) { return st == TOLV_STATUS_INCONSISTENT_ANSWER ? 0 : st; }

// A read of a volume's or a disk's page that failed as a read of it: a
// failed status, the page by number the controller does not give, a page
// that came back as another page or short (`spoilt`, asked just after the
// read). It fails what rests on that page; a page whose content cannot be
// so is an inconsistent answer.
bool failedAsRead(U32 st, bool spoilt) {
    return st != 0 && st != ZV_ERR_MEMORY_ALLOC_FAILED && (st != TOLV_STATUS_INCONSISTENT_ANSWER || spoilt);
}

// A physical disk element of the configuration pages that names a device of
// the walk.
struct Marked {
    U16 handle;
    U8 num;
    U8 kind; // 1 volume member, 2 hot spare
    U16 volHandle;
};

// "member 0 of volume 0x3ff" or "hot spare 2".
std::string elementText(const Marked &m) {
    char text[40];
    if (m.kind == 1)
        std::snprintf(text, sizeof text, "member %u of volume 0x%x", m.num, m.volHandle);
    else
        std::snprintf(text, sizeof text, "hot spare %u", m.num);
    return text;
}

// What makes a physical disk element of a device of the walk impossible: the
// device is an enclosure's processor, or another element names it too.
void checkElement(char *inconsistent, size_t room, const ZV_IR_PD_INFO_T &rec, const Marked &m,
                  const std::vector<Marked> &before) {
    if (inconsistent[0] != '\0')
        return;
    if (isSepRecord(rec)) {
        std::snprintf(inconsistent, room, "%s is device 0x%x, the processor of enclosure %u", elementText(m).c_str(),
                      m.handle, static_cast<unsigned>(rec.deviceId));
        return;
    }
    for (const Marked &b : before)
        if (b.handle == m.handle) {
            std::snprintf(inconsistent, room, "device 0x%x is %s and %s", m.handle, elementText(b).c_str(),
                          elementText(m).c_str());
            return;
        }
}

// Keeps in the list that a RAID page read for it cannot be so (`st` 248,
// not `spoilt`).
void noteInconsistentPage(CZVCtrl *ctrl, U32 st, bool spoilt = false) {
    char *inconsistent = ctrl->m_irPdInfo.m_inconsistent;
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER && !spoilt && inconsistent[0] == '\0')
        std::snprintf(inconsistent, sizeof ctrl->m_irPdInfo.m_inconsistent, "%s",
                      failedReads().lastInconsistent().c_str());
}

// A volume page the walk's checks could not read leaves them unmade for
// that volume: the list answers without them, and the walk is made again
// when the list is asked (a volume without the page has none to check). The
// read's failure is answered here: it fails no drive.
void noteUnmadeCheck(CZVCtrl *ctrl, U32 st, bool spoilt = false) {
    if (st != kNoSuchPage && failedAsRead(st, spoilt))
        ctrl->m_irPdInfo.m_checkUnmade = 1;
}

// The page of each volume of a configuration page lists the member disks the
// configuration gives that volume, no more and no fewer; a volume whose page
// cannot be read is left unchecked.
void checkVolumePages(CZVCtrl *ctrl, const ByteReader &cfg, U32 n) {
    char *inconsistent = ctrl->m_irPdInfo.m_inconsistent;
    const size_t room = sizeof ctrl->m_irPdInfo.m_inconsistent;
    for (U32 i = 0; i < n && inconsistent[0] == '\0'; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        if ((cfg.le16(e) & 0x0F) != 0)
            continue;
        const U16 vol = cfg.le16(e + 2);
        // Its members, then the disks an expansion adds to it, which its page
        // may list already.
        std::vector<U8> members;
        size_t added = 0;
        for (int kind : {1, 3})
            for (U32 j = 0; j < n; ++j) {
                const size_t f = 48 + 8 * static_cast<size_t>(j);
                if ((cfg.le16(f) & 0x0F) == kind && cfg.le16(f + 2) == vol) {
                    members.push_back(cfg.u8(f + 5));
                    added += kind == 3 ? 1 : 0;
                }
            }
        PageBuf page(44);
        bool spoilt = false;
        const U32 st = page.p ? LibraryReads::answering([&] {
            const PageReads pages;
            const U32 read = GetRaidVolumePage0(ctrl->m_id, 0x10000000u | vol, &page.p, &page.len);
            spoilt = pages.spoilt(read);
            return read;
        })
                              : ZV_ERR_MEMORY_ALLOC_FAILED;
        noteInconsistentPage(ctrl, st, spoilt);
        if (st != 0) {
            noteUnmadeCheck(ctrl, st, spoilt);
            continue;
        }
        const ByteReader v(page.p, page.len);
        if (v.u8(36) != members.size() && v.u8(36) != members.size() - added) {
            std::snprintf(inconsistent, room,
                          "RAID volume page 0 of volume 0x%x counts %u members, the configuration %u", vol, v.u8(36),
                          static_cast<unsigned>(members.size() - added));
            return;
        }
        const U32 holds = page.len > 40 ? (page.len - 40) / 4 : 0;
        for (U32 k = 0; k < v.u8(36) && k < holds; ++k) {
            const U8 num = v.u8(40 + 4 * k + 2);
            if (std::find(members.begin(), members.end(), num) != members.end())
                continue;
            bool listed = false;
            for (U32 j = 0; j < n; ++j)
                listed = listed || ((cfg.le16(48 + 8 * j) & 0x0F) != 0 && cfg.u8(48 + 8 * j + 5) == num);
            if (listed)
                std::snprintf(
                    inconsistent, room,
                    "RAID volume page 0 of volume 0x%x names disk %u, which the configuration does not give it", vol,
                    num);
            else
                std::snprintf(inconsistent, room, "RAID volume page 0 of volume 0x%x names member %u, which is no disk",
                              vol, num);
            return;
        }
    }
}

// A disk element whose page cannot be read (`spoilt`: came back as another
// page or short; a page by number the controller says it does not have is
// such a read too) marks the device the element names, as the element gives
// it: that drive's information fails with the read, the list answers and is
// walked again when asked. False when the element names no device of the
// walk: the marks are incomplete.
bool markUnread(CZVCtrl *ctrl, const ByteReader &cfg, size_t e, U32 st, bool spoilt) {
    if (!failedAsRead(st, spoilt))
        return false;
    const U16 handle = cfg.le16(e + 6);
    ZV_IR_PD_INFO_T *rec = handle != 0xFFFF ? byHandle(&ctrl->m_irPdInfo, handle) : nullptr;
    if (!rec || isSepRecord(*rec))
        return false;
    rec->physDiskNum = cfg.u8(e + 5);
    if ((cfg.le16(e) & 0x0F) == 1)
        rec->volTargetId = static_cast<U16>(MaxDevHandle(ctrl) - cfg.le16(e + 2));
    rec->marksUnread = st;
    ctrl->m_irPdInfo.m_checkUnmade = 1;
    return true;
}

// The marks of the configuration pages so far: the elements that name a
// device of the walk; `last`, the last device the walk brought; `afterEnd`,
// set when a member that cannot be missing is a device after it.
struct Marks {
    std::vector<Marked> marked;
    U16 last = 0xFFFF;
    bool afterEnd = false;
};

// RAID member disks and hot spares of one configuration page, after the
// elements of the pages before (`marks`). The status of the first read that
// failed: the marks are incomplete.
U32 markMembers(CZVCtrl *ctrl, const ByteReader &cfg, U32 length, Marks &marks) {
    std::vector<Marked> &marked = marks.marked;
    const U32 fit = length > 48 ? (length - 48) / 8 : 0;
    const U32 n = cfg.u8(44) < fit ? cfg.u8(44) : fit;
    U32 failed = 0;
    checkVolumePages(ctrl, cfg, n);
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        const U8 kind = cfg.le16(e) & 0x0F;
        // 0xFF: a member without a disk number, no disk to read or mark.
        if ((kind != 1 && kind != 2) || cfg.u8(e + 5) == 0xFF)
            continue;
        U32 plen = 120;
        U8 *pd = static_cast<U8 *>(std::calloc(1, plen));
        const RecordMark page;
        const PageReads pages;
        const U32 read = pd ? GetPhysDiskPage0(ctrl->m_id, cfg.u8(e + 5), &pd, &plen) : ZV_ERR_MEMORY_ALLOC_FAILED;
        if (read != 0 && markUnread(ctrl, cfg, e, read, pages.spoilt(read)))
            page.answer();
        else
            failed = failed != 0 ? failed : incompleteBy(read);
        if (read == 0) {
            ByteReader p(pd, plen);
            // The page of another member cannot be so, nor an online member
            // of an optimal volume that is no device the walk found.
            char *inconsistent = ctrl->m_irPdInfo.m_inconsistent;
            const size_t room = sizeof ctrl->m_irPdInfo.m_inconsistent;
            ZV_IR_PD_INFO_T *rec = byHandle(&ctrl->m_irPdInfo, p.le16(kPd0DevHandle));
            if (inconsistent[0] == '\0' && p.u8(kPd0PhysDiskNum) != cfg.u8(e + 5))
                std::snprintf(inconsistent, room, "RAID physical disk page 0 of member %u names member %u",
                              cfg.u8(e + 5), p.u8(kPd0PhysDiskNum));
            else if (inconsistent[0] == '\0' && kind == 1 && !rec) {
                U32 volume = 0;
                bool spoilt = false;
                if (LibraryReads::answering(
                        [&] { return memberCannotBeMissing(ctrl->m_id, cfg, e, p, &volume, &spoilt); })) {
                    std::snprintf(
                        inconsistent, room,
                        "member %u of the configuration is device 0x%x, which is no device, in an optimal volume",
                        cfg.u8(e + 5), p.le16(kPd0DevHandle));
                    marks.afterEnd = marks.last != 0xFFFF && p.le16(kPd0DevHandle) > marks.last;
                } else {
                    noteInconsistentPage(ctrl, volume, spoilt);
                    noteUnmadeCheck(ctrl, volume, spoilt);
                }
            }
            if (rec) {
                const Marked m{p.le16(kPd0DevHandle), p.u8(kPd0PhysDiskNum), kind,
                               static_cast<U16>(kind == 1 ? cfg.le16(e + 2) : 0)};
                checkElement(inconsistent, room, *rec, m, marked);
                marked.push_back(m);
                rec->physDiskNum = p.u8(kPd0PhysDiskNum);
                rec->physDiskState = p.u8(kPd0PhysDiskState);
                rec->offlineReason = p.u8(kPd0OfflineReason);
                const RecordMark page1;
                if (const U32 paths = recordBrokenPaths(ctrl->m_id, rec)) {
                    // The drive's paths are unknown: its own failure.
                    rec->marksUnread = paths;
                    ctrl->m_irPdInfo.m_checkUnmade = 1;
                    page1.answer();
                }
                if (kind == 1)
                    rec->volTargetId = static_cast<U16>(MaxDevHandle(ctrl) - cfg.le16(e + 2));
            }
        }
        std::free(pd);
    }
    return failed;
}

// Members of every configuration, the native one and the foreign ones, walked
// by next configuration number, into `marks` (empty, its `last` set); the
// status of the first read that failed.
U32 markRaidMembers(CZVCtrl *ctrl, Marks &marks) {
    // Firmware without integrated RAID has no configuration to mark.
    if (IsCtrlIT(ctrl->m_id))
        return 0;
    std::vector<bool> walked(256, false); // configuration numbers
    U32 address = 0xFF;
    U32 failed = 0;
    for (int guard = 0; guard < 64; ++guard) {
        U32 len = 56;
        U8 *page = static_cast<U8 *>(std::calloc(1, len));
        const U32 st = page ? GetRaidConfigPage(ctrl->m_id, address, &page, &len) : ZV_ERR_MEMORY_ALLOC_FAILED;
        if (st != 0) {
            noteInconsistentPage(ctrl, st);
            std::free(page);
            return failed != 0 ? failed : incompleteBy(st);
        }
        ByteReader cfg(page, len);
        // The walk does not come back to a configuration it passed.
        char *inconsistent = ctrl->m_irPdInfo.m_inconsistent;
        if (cfg.u8(44) != 0 && walked[cfg.u8(11)]) {
            if (inconsistent[0] == '\0')
                std::snprintf(inconsistent, sizeof ctrl->m_irPdInfo.m_inconsistent,
                              "RAID configuration page after configuration %u is configuration %u again", address,
                              cfg.u8(11));
            std::free(page);
            return failed;
        }
        walked[cfg.u8(11)] = true;
        const bool last = cfg.u8(44) == 0 || cfg.u8(11) == address;
        const U32 members = markMembers(ctrl, cfg, len, marks);
        failed = failed != 0 ? failed : members;
        address = cfg.u8(11);
        std::free(page);
        if (last)
            return failed;
    }
    return failed;
}

} // namespace

namespace {

// One device of SAS device page 0.
struct DevicePage {
    U16 handle = 0, enclHandle = 0, slot = 0;
    U64 sas = 0;
    U32 deviceInfo = 0;
    U8 access = 0;
};

// The device after `after` in handle order (0xFFFF: the first); the read's status.
U32 readNextDevice(U32 ctrlId, U16 after, DevicePage *out) {
    PageBuf page(56);
    if (!page.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    const U32 st = ReadPage(ctrlId, &page.p, &page.len, 0x0F, 0x12, 0, after, ReadKind::RestsOn);
    if (st != 0)
        return st;
    ByteReader r(page.p, page.len);
    out->slot = r.le16(8);
    out->enclHandle = r.le16(10);
    out->sas = r.le64(12);
    out->access = r.u8(23);
    out->handle = r.le16(24);
    out->deviceInfo = r.le32(28);
    return 0;
}

ZV_IR_PD_INFO_T *bySasAddress(CZVIRPDInfo *list, U64 sas) {
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].sasAddr == sas || list->m_pdInfo[i].sasAddr2 == sas)
            return &list->m_pdInfo[i];
    return nullptr;
}

// Adds the record of one device, or refreshes the one that holds its SAS
// address; null when the list is full. A device that does not answer INQUIRY
// keeps a record all the same, its type unknown, so that no device's id
// depends on what another one answered; the drive list leaves it out until it
// answers.
ZV_IR_PD_INFO_T *addPd(CZVCtrl *ctrl, DeviceIds &ids, const DevicePage &dev, const ByteReader *encl) {
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    ZV_IR_PD_INFO_T *rec = bySasAddress(list, dev.sas);
    const bool isNew = rec == nullptr;
    if (isNew) {
        if (list->m_count >= kMaxPds)
            return nullptr;
        rec = &list->m_pdInfo[list->m_count];
        emptyRecord(rec);
        rec->deviceId = ids.next(dev.handle, dev.sas);
    }
    rec->bus = 0;
    rec->enclDeviceId = rec->partnerEnclDeviceId = 0xFFFF;
    rec->enclIndex = rec->enclMgmtType = rec->sgpioEnclIndex = rec->pathCount = rec->brokenPathMask = 0;
    rec->sepBus = rec->sepTargetId = 0xFF;
    rec->enclHandle = dev.enclHandle;
    rec->deviceInfo = dev.deviceInfo;
    rec->enclosureUnread = 0;
    if (encl) {
        const U8 kind = encl->le16(20) & 0x0F;
        const U16 sep = encl->le16(30);
        const bool isSep = dev.handle == sep;
        if (kind != 0 || isSep) {
            rec->enclIndex = static_cast<U8>(dev.enclHandle);
            rec->enclLogicalId = encl->le64(12);
            rec->sepDevHandle = sep;
        }
        if (isSep) {
            rec->enclDeviceId = rec->deviceId;
            rec->sepBus = 0;
            rec->sepTargetId = static_cast<U8>(sep);
            rec->enclMgmtType = (kind == 1 || kind == 4) ? 1 : 0;
        } else if (kind == 2) {
            rec->enclMgmtType = 2;
            rec->sgpioEnclIndex = static_cast<U8>(dev.enclHandle);
            rec->enclIndex = 0;
        }
    }
    rec->slotNumber = static_cast<U8>(dev.slot);
    appendSasAddress(rec, dev.sas);
    rec->targetId = dev.handle;
    U8 inquiry[96];
    // A failed INQUIRY leaves the device flagged (asked again when listed)
    // or with the type read before: the walk answers for it.
    const LibraryReads::Mark asked;
    const U32 st = FireSCSIInquiry(ctrl->m_id, rec, sizeof inquiry, inquiry, 0);
    asked.answer();
    if (st == 0) {
        rec->devType = inquiry[0] & 0x1F;
        if (rec->devType == 0x14)
            rec->devType = 0;
        rec->inquiryFailed = 0;
    } else if (isNew || rec->inquiryFailed) {
        DebugLog("AddPd: INQUIRY failed for DevHandle 0x%x, rval 0x%x: asked again when listed\n", dev.handle, st);
        rec->devType = 0x1F;
        rec->inquiryFailed = 1;
    } else {
        DebugLog("AddPd: INQUIRY failed for DevHandle 0x%x, rval 0x%x: the device keeps its type\n", dev.handle, st);
    }
    rec->deviceHandle = dev.handle;
    if (isNew)
        ++list->m_count;
    return rec;
}

// A device whose enclosure page could not be read (`st`): only it is left
// out of the list. It keeps a record without what the page gives, and
// without asking its INQUIRY, so that it holds its id, no other device's id
// moves and a volume finds its member; its information fails with `st`.
// Another view of a device listed adds nothing.
void addUnlisted(CZVCtrl *ctrl, DeviceIds &ids, const DevicePage &dev, U32 st) {
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    if (bySasAddress(list, dev.sas) || list->m_count >= kMaxPds)
        return;
    ZV_IR_PD_INFO_T *rec = &list->m_pdInfo[list->m_count];
    emptyRecord(rec);
    rec->deviceId = ids.next(dev.handle, dev.sas);
    rec->bus = 0;
    rec->sepBus = rec->sepTargetId = 0xFF;
    rec->enclHandle = dev.enclHandle;
    rec->deviceInfo = dev.deviceInfo;
    rec->slotNumber = static_cast<U8>(dev.slot);
    appendSasAddress(rec, dev.sas);
    rec->targetId = dev.handle;
    rec->devType = 0x1F;
    rec->enclosureUnread = st;
    rec->deviceHandle = dev.handle;
    ++list->m_count;
}

// Where a drive stands in the removed list: its slot, 0xFFFF when it is not
// there, 0xFFFE when it is seen through another path and stays listed.
U32 removedPosition(const CZVIRPDInfo *list, const ZV_IR_PD_INFO_T &rec) {
    const U64 own[2] = {rec.sasAddr, rec.sasAddr2};
    for (U64 k : own)
        for (U32 i = 0; i < list->m_pdRmvdCount && i < kMaxPds; ++i) {
            const ZV_IR_PD_INFO_T &gone = list->m_removed_pdInfo[i];
            const U64 theirs[2] = {gone.sasAddr, gone.sasAddr2};
            for (U64 j : theirs) {
                if (isSepRecord(rec) && gone.sasAddr2 == rec.sasAddr) {
                    DebugLog("PD in multipath hence dont remove it\n");
                    return 0xFFFE;
                }
                if (j != k || j == 0)
                    continue;
                if (rec.sasAddr2 == 0 && gone.sasAddr2 != 0)
                    return 0xFFFE;
                return i;
            }
        }
    return 0xFFFF;
}

void invalidate(CZVIRPDInfo *list) {
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i) {
        ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
        r.deviceHandle = r.targetId = r.volTargetId = r.enclDeviceId = 0xFFFF;
        r.partnerTargetId = r.partnerEnclDeviceId = 0xFFFF;
        r.sepBus = r.sepTargetId = r.physDiskNum = 0xFF;
        r.enclLogicalId = 0xFFFFFFFFull;
        r.enclIndex = r.pathCount = r.brokenPathMask = r.partnerEnclIndex = 0;
        r.sasAddr = r.sasAddr2 = 0;
        r.marksUnread = 0;
    }
    list->m_count = 0;
}

// Every drive of a SEP's enclosure takes the SEP's enclosure fields.
void propagateEnclosures(CZVIRPDInfo *list) {
    const U32 n = list->m_count < kMaxPds ? list->m_count : kMaxPds;
    for (U32 i = 0; i < n; ++i) {
        const ZV_IR_PD_INFO_T &sep = list->m_pdInfo[i];
        if (sep.deviceHandle == 0xFFFF || !isSepRecord(sep))
            continue;
        for (U32 k = 0; k < n; ++k) {
            ZV_IR_PD_INFO_T &x = list->m_pdInfo[k];
            if (k == i || x.deviceHandle == 0xFFFF)
                continue;
            const bool sameIndex = x.enclIndex == sep.enclIndex;
            if (sameIndex || (x.sepDevHandle != 0xFFFF && x.sepDevHandle == sep.sepDevHandle)) {
                x.enclDeviceId = sep.enclDeviceId;
                x.partnerEnclDeviceId = sep.partnerEnclDeviceId;
                x.enclMgmtType = sep.enclMgmtType;
                x.sgpioEnclIndex = sep.sgpioEnclIndex;
            }
            if (sameIndex) {
                x.enclIndex = sep.enclIndex;
                x.partnerEnclIndex = sep.partnerEnclIndex;
            }
        }
    }
}

// A drive of a managed enclosure keeps the enclosure id its processor's
// device id gives, whatever else failed: from the processor's record when
// the walk kept it without its enclosure page; when the walk never brought
// the processor, as it failed before it, the drive is left out with `st`
// (the walk's failure), not shown outside an enclosure under a number
// another drive has. (An enclosure may name a processor the walk does not
// list: its drives then show by slot.)
void placeUnderProcessors(CZVIRPDInfo *list, U32 st) {
    const U32 n = list->m_count < kMaxPds ? list->m_count : kMaxPds;
    for (U32 k = 0; k < n; ++k) {
        ZV_IR_PD_INFO_T &x = list->m_pdInfo[k];
        if (x.deviceHandle == 0xFFFF || isSepRecord(x) || x.enclDeviceId != 0xFFFF || x.enclIndex == 0 ||
            x.sepDevHandle == 0 || x.sepDevHandle == 0xFFFF || x.enclosureUnread != 0)
            continue;
        const ZV_IR_PD_INFO_T *sep = byHandle(list, x.sepDevHandle);
        if (sep != nullptr && sep->enclosureUnread != 0) {
            x.enclDeviceId = sep->deviceId;
            continue;
        }
        if (sep == nullptr && st != 0)
            x.enclosureUnread = st;
    }
}

// A walk that ended as the controller ends it (no device after `last`)
// before the processor an enclosure of its drives names, a processor whose
// device page by handle answers: the walk and that page contradict each
// other about the enclosure, whose drives are left out with 248 (their
// enclosure id, the processor's device id, is unknown), `what` saying so;
// when that page cannot be read, with its status. A processor the
// controller has no page of is absent: its drives show by slot. The status
// the drives are left out with, 0 when none is.
U32 endedBeforeProcessor(CZVCtrl *ctrl, U16 last, char *what, size_t room) {
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    const U32 n = list->m_count < kMaxPds ? list->m_count : kMaxPds;
    U32 result = 0;
    for (U32 k = 0; k < n; ++k) {
        const ZV_IR_PD_INFO_T &x = list->m_pdInfo[k];
        const U16 sep = x.sepDevHandle;
        if (x.deviceHandle == 0xFFFF || isSepRecord(x) || x.enclIndex == 0 || sep == 0 || sep == 0xFFFF ||
            x.enclosureUnread != 0 || sep <= last || byHandle(list, sep) != nullptr)
            continue;
        PageBuf page(56);
        U32 st = page.p
                     ? LibraryReads::answering([&] { return GetSASDevicePage0(ctrl->m_id, sep, &page.p, &page.len); })
                     : ZV_ERR_MEMORY_ALLOC_FAILED;
        if (st == kNoSuchPage)
            continue;
        if (st == 0) {
            st = TOLV_STATUS_INCONSISTENT_ANSWER;
            if (what[0] == '\0')
                std::snprintf(what, room, "enclosure %u names processor 0x%x, a device after the walk's last 0x%x",
                              x.enclIndex, sep, last);
        }
        for (U32 j = 0; j < n; ++j) {
            ZV_IR_PD_INFO_T &y = list->m_pdInfo[j];
            if (y.deviceHandle != 0xFFFF && !isSepRecord(y) && y.sepDevHandle == sep && y.enclosureUnread == 0)
                y.enclosureUnread = st;
        }
        result = result != 0 ? result : st;
    }
    return result;
}

// The live slots at which a device of one enclosure slot was listed before.
ZV_IR_PD_INFO_T *sameSlot(CZVIRPDInfo *list, U32 from, U64 logicalId, U16 slot, U32 *at) {
    for (U32 i = from; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].enclLogicalId == logicalId && list->m_pdInfo[i].slotNumber == static_cast<U8>(slot)) {
            *at = i;
            return &list->m_pdInfo[i];
        }
    return nullptr;
}

void recordSecondPath(ZV_IR_PD_INFO_T *found, const DevicePage &dev) {
    found->sasAddr2 = dev.sas;
    found->partnerEnclIndex = static_cast<U8>(dev.enclHandle);
    found->partnerTargetId = dev.handle;
    ++found->pathCount;
}

// One end device: a new record, or the second path of a device already listed.
void addDevice(CZVCtrl *ctrl, DeviceIds &ids, const DevicePage &dev, const ByteReader &encl) {
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    const bool managed = (encl.le16(20) & 0x0F) != 0;
    const bool isSep = dev.handle == encl.le16(30);
    const U64 logicalId = encl.le64(12);
    U32 at = 0;
    for (ZV_IR_PD_INFO_T *found = sameSlot(list, 0, logicalId, dev.slot, &at); found;
         found = sameSlot(list, at + 1, logicalId, dev.slot, &at)) {
        if (managed && isSep) {
            if (dev.sas != found->sasAddr) {
                ZV_IR_PD_INFO_T *added = addPd(ctrl, ids, dev, &encl);
                if (added && added != found) {
                    found->partnerEnclDeviceId = added->deviceId;
                    added->partnerEnclDeviceId = found->deviceId;
                    added->sasAddr2 = found->sasAddr;
                    added->partnerTargetId = found->targetId;
                    added->partnerEnclIndex = found->enclIndex;
                    ++added->pathCount;
                }
            }
            recordSecondPath(found, dev);
            return;
        }
        if (!isSep) {
            recordSecondPath(found, dev);
            return;
        }
        addPd(ctrl, ids, dev, &encl);
    }
    addPd(ctrl, ids, dev, &encl);
}

// Waits for the readers inside a lookup to leave, then holds the lists.
void holdLists() {
    std::unique_lock<std::mutex> lock(gAccess.m);
    while (gAccess.pdInfoAccess != 0 && gAccess.pdInfoAccess < kRefreshHolds) {
        DebugLog("%d instances reading m_pdInfo. Waiting to get access to update....",
                 static_cast<int>(gAccess.pdInfoAccess));
        gAccess.changed.wait_for(lock, std::chrono::seconds(1));
    }
    gAccess.pdInfoAccess = kRefreshHolds;
    lock.unlock();
    gZVCacheInfo.StartCacheUpdate();
}

// Hands the lists back to the readers.
void releaseLists() {
    gZVCacheInfo.setPdInfoAccess(0);
    gZVCacheInfo.CompleteCacheUpdate();
}

void finishUpdate(CZVIRPDInfo *list) {
    // A list of the whole topology numbers the walks after it.
    if (list->m_buildStatus == 0)
        list->m_idsKept = 1;
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i) {
        const ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
        if (r.deviceHandle != 0xFFFF)
            DebugLog("Printing DeviceId:%u deviceHandle:0x%x EnclDeviceId: %u PartnerEnclDeviceId: %u EnclIndex: %u "
                     "PartnerEnclIndex: %u slotNumber:%d \n",
                     r.deviceId, r.deviceHandle, r.enclDeviceId, r.partnerEnclDeviceId, r.enclIndex, r.partnerEnclIndex,
                     r.slotNumber);
    }
    // The lists go back before the mutex does, so the next writer finds them free.
    releaseLists();
    ZVReleaseMutex(&gZVSystemIR.m_CacheUpdateMutex);
    DebugLog("Updation completed, access to read is available\n");
}

} // namespace

CZVCacheInfo gZVCacheInfo;

U32 CZVCacheInfo::getPdInfoAccess() {
    std::lock_guard<std::mutex> lock(gAccess.m);
    return gAccess.pdInfoAccess;
}

void CZVCacheInfo::setPdInfoAccess(U32 count) {
    {
        std::lock_guard<std::mutex> lock(gAccess.m);
        gAccess.pdInfoAccess = count;
    }
    gAccess.changed.notify_all();
}

void CZVCacheInfo::waitAndGetReadAccess(bool force) {
    std::unique_lock<std::mutex> lock(gAccess.m);
    while (!force && tRefreshing == 0 && gAccess.pdInfoAccess >= kRefreshHolds) {
        DebugLog("Waiting for Read Access ... ");
        gAccess.changed.wait_for(lock, std::chrono::seconds(1));
    }
    const U32 n = ++gAccess.pdInfoAccess;
    lock.unlock();
    DebugLog("Got Access, no of threads reading m_pdinfo : %d", static_cast<int>(n));
}

void CZVCacheInfo::stopAccess() {
    U32 n;
    {
        std::lock_guard<std::mutex> lock(gAccess.m);
        n = --gAccess.pdInfoAccess;
    }
    gAccess.changed.notify_all();
    DebugLog("Accessing stopped, no of threads reading m_pdinfo : %d", static_cast<int>(n));
}

namespace {
bool isSet(U32 CacheAccess::*flag) {
    std::lock_guard<std::mutex> lock(gAccess.m);
    return gAccess.*flag != 0;
}
} // namespace

bool CZVCacheInfo::IsUpdateCtrlCacheCompleted() { return isSet(&CacheAccess::updateCompleted); }
bool CZVCacheInfo::IsUpdateCtrlCacheInProgress() { return isSet(&CacheAccess::updateInProgress); }
bool CZVCacheInfo::IsUpdateCtrlCacheAborted() { return isSet(&CacheAccess::updateAborted); }
bool CZVCacheInfo::IsUpdateCtrlCacheAbortRequested() { return isSet(&CacheAccess::abortRequested); }

void CZVCacheInfo::StartCacheUpdate() {
    DebugLog("In StartCacheUpdate");
    std::lock_guard<std::mutex> lock(gAccess.m);
    gAccess.updateInProgress = 1;
    gAccess.updateCompleted = 0;
}

void CZVCacheInfo::CompleteCacheUpdate() {
    DebugLog("In CompleteCacheUpdate");
    {
        std::lock_guard<std::mutex> lock(gAccess.m);
        gAccess.updateInProgress = gAccess.updateAborted = gAccess.abortRequested = 0;
        gAccess.updateCompleted = 1;
    }
    gAccess.changed.notify_all();
}

void CZVCacheInfo::RequestAbortCacheUpdate() {
    DebugLog("In RequestAbortCacheUpdate");
    std::lock_guard<std::mutex> lock(gAccess.m);
    gAccess.abortRequested = 1;
}

void CZVCacheInfo::AbortCacheUpdate() {
    DebugLog("In AbortCacheUpdate");
    {
        std::lock_guard<std::mutex> lock(gAccess.m);
        gAccess.updateAborted = 1;
        gAccess.abortRequested = 0;
        gAccess.pdInfoAccess = 0;
    }
    gAccess.changed.notify_all();
}

namespace {
U32 refresh(CZVCtrl *ctrl);
} // namespace

// Rebuilds a controller's drive list; a caller of an aborted refresh waits
// until one completes.
U32 UpdateCtrlCache(CZVCtrl *ctrl) {
    const U32 st = refresh(ctrl);
    while (gZVCacheInfo.IsUpdateCtrlCacheAborted() && !gZVCacheInfo.IsUpdateCtrlCacheCompleted()) {
        DebugLog("Waiting for UpdateCtrlCache to complete");
        kelvra::seams::sleepMs(1000);
    }
    return st;
}

namespace {

// Rebuilds a controller's drive list from SAS device page 0 in handle order.
// The drives listed before are first copied to the removed list; those found
// again leave it, so it keeps the drives that are gone for the events that
// name them.
U32 refresh(CZVCtrl *ctrl) {
    DebugLog("UpdateCtrlCache Entry\n");
    if (ZVAcquireMutex(&gZVSystemIR.m_CacheUpdateMutex) != 0) {
        DebugLog("UpdateCtrlCache: could not take the cache update mutex\n");
        gZVCacheInfo.CompleteCacheUpdate();
        return 0;
    }
    struct Refreshing {
        Refreshing() { ++tRefreshing; }
        ~Refreshing() { --tRefreshing; }
    } refreshing;
    holdLists();
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    if (list->m_pdRmvdCount > 255) {
        DebugLog("UpdateCtrlCache: Remove Count %d >= Max Count %d\n", static_cast<int>(list->m_pdRmvdCount),
                 static_cast<int>(kMaxPds));
        list->m_pdRmvdCount = 0;
    }
    // The ids of this walk: those the devices listed now and the drives that
    // left before had.
    std::vector<DeviceIds::Known> before, gone;
    for (U32 i = 0; list->m_idsKept && i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle != 0xFFFF)
            before.push_back({list->m_pdInfo[i].deviceId, list->m_pdInfo[i].deviceHandle, list->m_pdInfo[i].sasAddr});
    for (U32 i = 0; list->m_idsKept && i < list->m_pdRmvdCount && i < kMaxPds; ++i)
        gone.push_back({list->m_removed_pdInfo[i].deviceId, list->m_removed_pdInfo[i].deviceHandle,
                        list->m_removed_pdInfo[i].sasAddr});
    DeviceIds ids(std::move(before), std::move(gone));
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i) {
        const ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
        const U32 pos = removedPosition(list, r);
        if (pos == 0xFFFE)
            continue;
        if (pos != 0xFFFF) {
            list->m_removed_pdInfo[pos] = r;
            continue;
        }
        // A full list makes room by dropping its oldest entry.
        if (list->m_pdRmvdCount >= kMaxPds) {
            std::memmove(&list->m_removed_pdInfo[0], &list->m_removed_pdInfo[1],
                         sizeof(ZV_IR_PD_INFO_T) * (kMaxPds - 1));
            list->m_pdRmvdCount = kMaxPds - 1;
        }
        list->m_removed_pdInfo[list->m_pdRmvdCount++] = r;
    }
    invalidate(list);
    list->m_buildStatus = 0;
    list->m_checkUnmade = 0;
    list->m_stepFailed = 0;
    list->m_endedBeforeProcessor = 0;
    list->m_inconsistent[0] = '\0';
    PageBuf encl(40);
    if (!encl.p) {
        DebugLog("UpdateCtrlCache: Memory alloc failed\n");
        list->m_buildStatus = ZV_ERR_MEMORY_ALLOC_FAILED;
        finishUpdate(list);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    DevicePage dev;
    U32 result = readNextDevice(ctrl->m_id, 0xFFFF, &dev);
    const U32 first = result;
    // A read that failed leaves the list incomplete: the page past the last
    // handle (invalid page) is the walk's end, no failure.
    const auto failedRead = [](U32 st) { return st != 0 && !((st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG)); };
    U32 incomplete = failedRead(first) ? first : 0;
    U32 held = 0;      // enclosure handle of the page in `encl`; 0 none
    U16 last = 0xFFFF; // the last device the walk brought
    for (U32 guard = 0; first == 0 && guard < 0x10000 && list->m_count <= 255; ++guard) {
        const bool endDevice = (dev.deviceInfo & 7) == 1 && (dev.deviceInfo & 0x4680) != 0;
        if (endDevice && dev.access != 7) {
            if (dev.enclHandle == 0) {
                DebugLog("UpdateCtrlCache: Enclosure handle was 0 for DevHandle 0x%x  This should not happen\n",
                         dev.handle);
                // The list stops short of the devices after it: the views
                // over it fail with the refresh.
                list->m_buildStatus = ZV_ERR_INVALID_CTRL;
                finishUpdate(list);
                return ZV_ERR_INVALID_CTRL;
            }
            if (dev.enclHandle != held) {
                std::memset(encl.p, 0, encl.len);
                const RecordMark page;
                result = GetSASEnclosurePage0(ctrl->m_id, 0x10000000u | dev.enclHandle, &encl.p, &encl.len);
                page.answer();
                held = result == 0 ? dev.enclHandle : 0;
                if (result != 0)
                    DebugLog("UpdateCtrlCache: GetSasEnclosurePage0 returned rval: 0x%x\n", result);
            }
            if (held == 0) {
                addUnlisted(ctrl, ids, dev, result);
            } else {
                const ByteReader e(encl.p, encl.len);
                // A drive may hold no address another device of the walk
                // holds; an enclosure's processor only that of another view
                // of a processor.
                const ZV_IR_PD_INFO_T *same = bySasAddress(list, dev.sas);
                if (dev.handle != e.le16(30))
                    kelvra::access::checkWalkedDevice(list->m_inconsistent, sizeof list->m_inconsistent, dev.handle,
                                                      dev.slot, dev.sas, same ? same->deviceHandle : -1);
                else if (same && !isSepRecord(*same))
                    kelvra::access::checkSharedAddress(list->m_inconsistent, sizeof list->m_inconsistent, dev.handle,
                                                       dev.sas, same->deviceHandle);
                addDevice(ctrl, ids, dev, e);
            }
        }
        const U16 after = dev.handle;
        last = after;
        const U32 next = readNextDevice(ctrl->m_id, after, &dev);
        if (failedRead(next) && incomplete == 0) {
            incomplete = next;
            list->m_stepFailed = next;
            list->m_stepAfter = after;
        }
        if (next != 0 ||
            !kelvra::access::walkAdvances(list->m_inconsistent, sizeof list->m_inconsistent, after, dev.handle))
            break;
    }
    // Kept as a walk that ended at a step: the drives found answer, the
    // answers resting on the whole list fail with the contradiction.
    if (incomplete == 0 && first == 0 && list->m_inconsistent[0] == '\0') {
        if (const U32 st = endedBeforeProcessor(ctrl, last, list->m_inconsistent, sizeof list->m_inconsistent)) {
            incomplete = list->m_stepFailed = st;
            list->m_stepAfter = last;
            list->m_endedBeforeProcessor = 1;
        }
    }
    if (incomplete != 0)
        DebugLog("UpdateCtrlCache: drive walk incomplete rval 0x%x\n", incomplete);
    // The members' marks are the list's too: a read they failed leaves it
    // incomplete.
    Marks marked;
    marked.last = last;
    const U32 marks = markRaidMembers(ctrl, marked);
    // The devices kept are not whole then either.
    if (marks != 0)
        list->m_stepFailed = 0;
    if (incomplete == 0 && marks != 0) {
        DebugLog("UpdateCtrlCache: RAID members incomplete rval 0x%x\n", marks);
        incomplete = marks;
    }
    // A member the configuration gives after the walk's end contradicts the
    // walk there: the drives found answer, as after a step that failed.
    if (incomplete == 0 && marked.afterEnd) {
        incomplete = list->m_stepFailed = TOLV_STATUS_INCONSISTENT_ANSWER;
        list->m_stepAfter = last;
    }
    list->m_buildStatus = incomplete;
    if (incomplete == 0 && list->m_inconsistent[0] != '\0') {
        DebugLog("UpdateCtrlCache: inconsistent pages: %s\n", list->m_inconsistent);
        list->m_buildStatus = TOLV_STATUS_INCONSISTENT_ANSWER;
        // The pages read are no answer: the next walk reads them again.
        ++heldAnswers().generation;
    }
    // Drives listed again leave the removed list.
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i) {
        const U32 pos = removedPosition(list, list->m_pdInfo[i]);
        if (pos == 0xFFFF || pos == 0xFFFE)
            continue;
        std::memmove(&list->m_removed_pdInfo[pos], &list->m_removed_pdInfo[pos + 1],
                     sizeof(ZV_IR_PD_INFO_T) * (list->m_pdRmvdCount - pos - 1));
        --list->m_pdRmvdCount;
    }
    DebugLog("UpdateCtrlCache: m_count %d,  m_pdRmvdCount %d \n", static_cast<int>(list->m_count),
             static_cast<int>(list->m_pdRmvdCount));
    propagateEnclosures(list);
    placeUnderProcessors(list, incomplete);
    finishUpdate(list);
    return result;
}

} // namespace

std::optional<ZV_IR_PD_INFO_T> GetPdInfoForEventByTargetId(const CZVIRPDInfo *list, U16 targetId) {
    ReadAccess read;
    for (U32 i = 0; i < list->m_pdRmvdCount && i < kMaxPds; ++i)
        if (list->m_removed_pdInfo[i].targetId == targetId)
            return list->m_removed_pdInfo[i];
    return std::nullopt;
}

std::optional<ZV_IR_PD_INFO_T> GetPdInfoForEventByPartnerTargetId(const CZVIRPDInfo *list, U16 targetId) {
    ReadAccess read;
    for (U32 i = 0; i < list->m_pdRmvdCount && i < kMaxPds; ++i)
        if (list->m_removed_pdInfo[i].partnerTargetId == targetId)
            return list->m_removed_pdInfo[i];
    return std::nullopt;
}

// A record's id is mostly its slot (a device that another one left before
// keeps a higher id), so that slot is looked at first; the walk is for a
// record that is not there.
std::optional<ZV_IR_PD_INFO_T> GetPdInfoByDeviceId(const CZVIRPDInfo *list, U16 deviceId) {
    ReadAccess read;
    if (deviceId < list->m_count && deviceId < kMaxPds && list->m_pdInfo[deviceId].deviceHandle != 0xFFFF &&
        list->m_pdInfo[deviceId].deviceId == deviceId)
        return list->m_pdInfo[deviceId];
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].deviceId == deviceId)
            return list->m_pdInfo[i];
    return std::nullopt;
}

std::optional<ZV_IR_PD_INFO_T> GetPdInfoByTargetId(const CZVIRPDInfo *list, U16 targetId) {
    ReadAccess read;
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        if (list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].targetId == targetId)
            return list->m_pdInfo[i];
    return std::nullopt;
}

U32 GetPhysDiskNumByDeviceId(const CZVIRPDInfo *list, U16 deviceId, U8 *physDiskNum) {
    const std::optional<ZV_IR_PD_INFO_T> r = GetPdInfoByDeviceId(list, deviceId);
    if (!r || r->physDiskNum == 0xFF)
        return ZV_ERR_DEVICE_NOT_FOUND;
    *physDiskNum = r->physDiskNum;
    return 0;
}

bool IsListedPd(const ZV_IR_PD_INFO_T &r) {
    return r.deviceHandle != 0xFFFF && !r.inquiryFailed && r.enclosureUnread == 0;
}

U32 GetPdCount(const CZVIRPDInfo *list) {
    ReadAccess read;
    U32 n = 0;
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        n += IsListedPd(list->m_pdInfo[i]);
    return n;
}

U32 GetPdDiskPresentCount(const CZVIRPDInfo *list) {
    ReadAccess read;
    U32 n = 0;
    for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
        n += IsListedPd(list->m_pdInfo[i]) && list->m_pdInfo[i].devType == 0;
    return n;
}

U16 MapPdState(U8 physDiskState, U8 offlineReason, U16 state) {
    const bool failedReason = offlineReason == 0x01 || offlineReason == 0x03 || offlineReason == 0x06;
    switch (physDiskState) {
    case 0x01:
        return 17;
    case 0x02:
        return failedReason ? 17 : 16;
    case 0x03:
    case 0x07:
        return 24;
    case 0x04:
        return 2;
    case 0x05:
    case 0x06:
        return 20;
    default:
        return state == 16 && failedReason ? 17 : state;
    }
}

} // namespace parvelir

namespace parvelir {

ListsWrite::ListsWrite()
    : locked_(ZVAcquireMutex(&gZVSystemIR.m_CacheUpdateMutex) == 0), own_(locked_ && tRefreshing == 0) {
    if (own_)
        holdLists();
}

ListsWrite::~ListsWrite() {
    if (own_)
        releaseLists();
    if (locked_)
        ZVReleaseMutex(&gZVSystemIR.m_CacheUpdateMutex);
}

U32 AskInquiryAgain(CZVCtrl *ctrl, U16 deviceId) {
    CZVIRPDInfo *list = &ctrl->m_irPdInfo;
    const auto find = [&](U16 handle) -> ZV_IR_PD_INFO_T * {
        for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i) {
            ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
            if (r.deviceHandle != 0xFFFF && r.deviceId == deviceId && (handle == 0xFFFF || r.deviceHandle == handle))
                return &r;
        }
        return nullptr;
    };
    ZV_IR_PD_INFO_T rec;
    {
        ReadAccess read;
        const ZV_IR_PD_INFO_T *r = find(0xFFFF);
        if (!r || !r->inquiryFailed)
            return 0;
        rec = *r;
    }
    const unsigned long long key = Unanswered::device(2, ctrl->m_id, rec.deviceHandle);
    U32 st = 0;
    if (Unanswered::already(key, st))
        return st;
    U8 inquiry[96];
    st = FireSCSIInquiry(ctrl->m_id, &rec, sizeof inquiry, inquiry, 0);
    Unanswered::note(key, st);
    if (st != 0) {
        DebugLog("AskInquiryAgain: INQUIRY failed again for DeviceId %u, rval 0x%x\n", deviceId, st);
        return st;
    }
    const U8 type = inquiry[0] & 0x1F;
    ListsWrite write;
    if (!write.held()) {
        DebugLog("AskInquiryAgain: could not take the cache update mutex\n");
        return 0;
    }
    if (ZV_IR_PD_INFO_T *r = find(rec.deviceHandle)) {
        r->devType = type == 0x14 ? 0 : type;
        r->inquiryFailed = 0;
    }
    return 0;
}

// The lists are read under read access: a refresh (the event thread's too)
// rewrites them. A refresh and a late INQUIRY take the lists themselves, so
// no read access is held around them.
U32 DriveListStatus(CZVCtrl *c) {
    const CZVIRPDInfo *list = &c->m_irPdInfo;
    const auto buildStatus = [list] {
        ReadAccess read;
        return list->m_buildStatus;
    };
    // A walk that left a volume's check unmade is made again once while
    // nothing changed: the page may be read now.
    const auto walkAgain = [list] {
        ReadAccess read;
        return list->m_buildStatus == 0 && list->m_checkUnmade &&
               !(heldAnswers().mayHold && list->m_uncheckedWalkAt == heldAnswers().anyChange() + 1);
    };
    if (buildStatus() != 0) {
        UpdateCtrlCache(c);
    } else if (walkAgain()) {
        UpdateCtrlCache(c);
        c->m_irPdInfo.m_uncheckedWalkAt = heldAnswers().anyChange() + 1;
    }
    const U32 st = buildStatus();
    // A contradiction of the walk is noted here; a step whose page came
    // back as another page or short was noted, as a failed read, where it
    // was read. One that ends the walk before a processor its drives'
    // enclosure names is a failed step: a caller over the drives found
    // before answers for it, and no library read's answer does (a write or
    // a view over drives the walk did not bring fails with it). A member of
    // an optimal volume the walk did not bring stays a contradiction of the
    // configuration.
    ReadAccess read;
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER && list->m_inconsistent[0] != '\0')
        failedReads().inconsistent(
            std::string(list->m_inconsistent, strnlen(list->m_inconsistent, sizeof list->m_inconsistent)));
    return st;
}

bool DriveWalkEndedAtStep(CZVCtrl *c, U32 st) {
    ReadAccess read;
    return st != 0 && c->m_irPdInfo.m_stepFailed != 0 && st == c->m_irPdInfo.m_buildStatus;
}

namespace {

// A walk that ended at a failed device page keeps the devices it found: the
// drive-list request lists them, and the answer that rests on the list fails
// with that read unless it rests on those drives alone (a lookup that finds
// the drives it names).
bool endedAtStep(const CZVIRPDInfo *list, U32 st) {
    U16 after = 0;
    bool noted = false; // a contradiction ended it, noted with the list's status
    {
        ReadAccess read;
        if (st == 0 || list->m_stepFailed == 0 || st != list->m_buildStatus)
            return false;
        after = list->m_stepAfter;
        noted = st == TOLV_STATUS_INCONSISTENT_ANSWER && list->m_inconsistent[0] != '\0';
    }
    if (noted)
        return true;
    char what[96];
    std::snprintf(what, sizeof what, "SAS device page 0 after device 0x%x (status 0x%X)", after, st);
    failedReads().note(std::hash<std::string>()(what), st, what);
    return true;
}

// The valid drive records as a firmware-interface drive list; `kept`: a
// walk that ended at a failed device page lists the devices it found.
U32 listDrives(U32 ctrlId, void *buffer, U32 length, bool kept) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const CZVIRPDInfo *list = &c->m_irPdInfo;
    const LibraryReads::Mark walk;
    const U32 status = DriveListStatus(c);
    const bool partial = kept && endedAtStep(list, status);
    if (status != 0 && !partial)
        return status;
    // The answer answers for the step that ended the walk.
    if (partial)
        walk.answer();
    // A drive that did not answer its INQUIRY is asked again; one that still
    // does not keeps its record, so that no other device's id moves, and is
    // left out of the list: the list answers for that INQUIRY.
    std::vector<U16> unanswered;
    {
        ReadAccess read;
        for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
            if (list->m_pdInfo[i].deviceHandle != 0xFFFF && list->m_pdInfo[i].inquiryFailed)
                unanswered.push_back(list->m_pdInfo[i].deviceId);
    }
    const LibraryReads::Mark asked;
    for (U16 id : unanswered)
        AskInquiryAgain(c, id);
    asked.answer();
    std::vector<U8> out;
    {
        // The count and the records of one list.
        ReadAccess read;
        if (const U32 st = list->m_buildStatus; st != 0 && !(partial && st == status))
            return st;
        U32 count = 0;
        for (U32 i = 0; i < list->m_count && i < kMaxPds; ++i)
            count += IsListedPd(list->m_pdInfo[i]);
        out.assign(24 * static_cast<size_t>(count) + 32, 0);
        TZ_PD_LIST *pl = reinterpret_cast<TZ_PD_LIST *>(out.data());
        pl->size = static_cast<U32>(out.size());
        pl->count = count;
        U32 k = 0;
        for (U32 i = 0; i < list->m_count && i < kMaxPds && k < count; ++i) {
            const ZV_IR_PD_INFO_T &r = list->m_pdInfo[i];
            if (!IsListedPd(r))
                continue;
            TZ_PD_ADDRESS *a = reinterpret_cast<TZ_PD_ADDRESS *>(out.data() + 8 + 24 * static_cast<size_t>(k++));
            a->deviceId = r.deviceId;
            a->enclDeviceId = r.enclDeviceId;
            a->enclIndex = r.enclIndex;
            a->slotNumber = r.slotNumber;
            a->scsiDevType = r.devType;
            a->sasAddr[0] = r.sasAddr;
            a->sasAddr[1] = r.sasAddr2;
        }
    }
    std::memcpy(buffer, out.data(), length < out.size() ? length : out.size());
    return 0;
}

} // namespace

U32 GetPDListIR(U32 ctrlId, void *buffer, U32 length) { return listDrives(ctrlId, buffer, length, false); }

U32 GetPDListKept(U32 ctrlId, void *buffer, U32 length) { return listDrives(ctrlId, buffer, length, true); }

U32 GetPDList(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 4))
        return bad;
    return GetPDListKept(request->ctrlId, request->pData, request->dataSize);
}

} // namespace parvelir
