// The IT library's system record: controller table, initialisation,
// discovery, the controller list and the end of the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "zvit.h"

namespace parvelit {

// Holds the table of controllers and runs the library from start to end. InitLib sets up
// debugging, mutexes and the host interface, then discovery fills each controller's record with
// its PCI location, facts, ports and drives before the event registration. Lookups by id or
// position go through the one global system record, under its mutex once that is ready.
// CleanLibrary takes everything down again, both for ExitLib and for a start that failed, and a
// later InitLib begins afresh.
CZVSystem gZVSystemIT;
// InitLib clears this flag and the next one, and ExitLib raises them.
std::atomic<U32> gQuitAEN{0};
std::atomic<U8> gZVExitEnclosureMonitor{0};
// Set once CleanLibrary has run, which turns further cleanups into no-ops until InitLib clears it.
static U32 gExitLib = 0;

using kelvra::util::ByteReader;

// Returns a pointer into the fixed table, or null for an unknown id. The mutex covers the search
// alone, not the caller's later use of the record. If the mutex cannot be taken, the search still
// runs.
CZVCtrl *GetCtrl(CZVSystem *sys, U32 ctrlId) {
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    if (sys->mutexesReady && !locked)
        DebugLog(8, "%s: ZVAcquireMutex Failed", __func__);
    CZVCtrl *found = nullptr;
    U32 used = 0;
    // Free slots are skipped without being counted, so the scan ends after the last occupied one:
    // with slots 0 and 2 in use and count 2, it stops after slot 2.
    for (U32 pos = 0; pos < ZV_MAX_CONTROLLERS && used < sys->count; ++pos) {
        CZVCtrl *c = &sys->ctrl[pos];
        if (c->ctrlId == kFreeCtrlId)
            continue;
        ++used;
        if (c->ctrlId == ctrlId) {
            found = c;
            break;
        }
    }
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
    return found;
}

CZVCtrl *GetCtrlByPosition(CZVSystem *sys, U32 position) {
    // Only the low byte counts: 0x102 is read as position 2.
    position &= 0xFF;
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    CZVCtrl *c = nullptr;
    if (position < sys->count && position < ZV_MAX_CONTROLLERS && sys->ctrl[position].ctrlId != kFreeCtrlId)
        c = &sys->ctrl[position];
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
    return c;
}

// Takes no lock, looks at the first count slots and answers 255 when the id is not among them.
U8 GetCtrlIndex(CZVSystem *sys, U32 ctrlId) {
    U32 n = sys->count < ZV_MAX_CONTROLLERS ? sys->count : U32(ZV_MAX_CONTROLLERS);
    for (U32 i = 0; i < n; ++i)
        if (sys->ctrl[i].ctrlId == ctrlId)
            return static_cast<U8>(i);
    return 255;
}

namespace {

// Clears a record for its next controller. Its drive tables keep their memory
// (and entries their addresses), zeroed; enclosure records are freed.
void resetRecord(CZVCtrl *c) {
    // Must come before the memset, which wipes both the mutex and the flag saying it exists.
    if (c->mutexReady)
        ZVDestroyMutex(&c->mutex);
    for (void *b : c->cache.enclStatus)
        if (b)
            std::free(b);
    // Held aside across the memset, which would otherwise lose the tables' hold on their memory;
    // clear() then empties them once they are back in place.
    const ItPdTable pds = c->cache.m_itPdInfo, removed = c->cache.m_removed_pdInfo;
    const auto revisions = c->pdFwRev;
    std::memset(static_cast<void *>(c), 0, sizeof *c);
    c->cache.m_itPdInfo = pds;
    c->cache.m_removed_pdInfo = removed;
    c->pdFwRev = revisions;
    c->cache.m_itPdInfo.clear();
    c->cache.m_removed_pdInfo.clear();
    c->pdFwRev.clear();
}

} // namespace

// Sets up the slot at position count. Returns null with *status set when the table is full or the
// record's mutex cannot be made.
CZVCtrl *AddCtrl(CZVSystem *sys, U32 handle, U32 *status) {
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    CZVCtrl *slot = nullptr;
    *status = ZV_ERR_INVALID_CTRL;
    if (sys->count < ZV_MAX_CONTROLLERS) {
        slot = &sys->ctrl[sys->count];
        resetRecord(slot);
        slot->handle = handle;
        SetCtrlId(slot, sys->count);
        *status = ZVInitMutex(&slot->mutex);
        if (*status == 0) {
            slot->mutexReady = true;
            // Counted only once its mutex exists; on failure the slot is marked free and the count
            // stays as it was.
            ++sys->count;
        } else {
            slot->ctrlId = kFreeCtrlId;
            slot = nullptr;
        }
    }
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
    return slot;
}

// Marks the slot free but leaves its cache and the system's count alone. The count is the caller's
// to correct, and resetRecord clears the rest when the slot is used again.
void CtrlCleanUp(CZVCtrl *record) {
    record->ctrlId = kFreeCtrlId;
    record->protocolType = 0;
    if (record->mutexReady) {
        // Dropped before the destroy, so that resetRecord does not destroy the same mutex a second
        // time.
        record->mutexReady = false;
        U32 st = ZVDestroyMutex(&record->mutex);
        if (st != 0)
            DebugLog(8, "%s: Ctrl Mutex ZVDestroyMutex Failed 0x%x", __func__, st);
    }
}

void RemoveCtrl(CZVSystem *sys, U32 ctrlId) {
    // Looked up before the lock is taken below, because GetCtrl takes and releases the same mutex
    // itself.
    CZVCtrl *c = GetCtrl(sys, ctrlId);
    if (!c)
        return;
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    CtrlCleanUp(c);
    --sys->count;
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
}

// The table position sits in the low bits of the id; DiscoverCtrl takes it back out with id &
// 0xFFFF to choose the native handle.
void SetCtrlId(CZVCtrl *record, U32 position) { record->ctrlId = kItCtrlIdBase | position; }
U32 GetCtrlId(const CZVCtrl *record) { return record->ctrlId; }
pthread_mutex_t *GetCtrlMutex(CZVCtrl *record) { return &record->mutex; }

// This and the three getters below answer 0 for an unknown controller, which cannot be told from a
// real value of 0.
U32 GetCtrlHandle(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(&gZVSystemIT, ctrlId);
    return c ? c->handle : 0;
}
U8 GetCtrlBus(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(&gZVSystemIT, ctrlId);
    return c ? c->bus : 0;
}
U8 GetCtrlDev(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(&gZVSystemIT, ctrlId);
    return c ? c->dev : 0;
}
U8 GetCtrlFunc(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(&gZVSystemIT, ctrlId);
    return c ? c->func : 0;
}

U32 CZVSystem_GetCount(CZVSystem *sys) { return sys->count; }
U32 CZVSystem_IsInitDone(CZVSystem *sys) { return sys->initDone; }
void CZVSystem_SetInitDone(CZVSystem *sys, U32 value) { sys->initDone = value; }

// Tests bit 12 (0x1000) of the word at offset 28. Without facts that were read the answer is
// false, which then means unknown rather than no.
bool FactsNameIntegratedRaid(const CZVCtrl *ctrl) {
    return ctrl->m_iocFactsRead &&
           (ByteReader(ctrl->m_iocFactsReply, sizeof ctrl->m_iocFactsReply).le32(28) & (1u << 12)) != 0;
}

// Answers 1 for an unknown id and for a controller whose protocol is not set, too; only a protocol
// that is set and differs from 2 gives 0.
int IsCtrlIT(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(&gZVSystemIT, ctrlId);
    if (!c) {
        DebugLog(8, "%s: cannot find controller ID 0x%x", __func__, ctrlId);
        return 1;
    }
    if (c->protocolType == 0) {
        DebugLog(8, "%s: Protocol not setup for ctrlID:0x%x", __func__, ctrlId);
        return 1;
    }
    return c->protocolType == 2 ? 1 : 0;
}

// out must have room for kLibParamSize bytes; the whole block is copied under the mutex, so it is
// not seen half written.
void CZVSystem_GetLibParam(CZVSystem *sys, U8 *out) {
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    std::memcpy(out, sys->libParam, kLibParamSize);
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
}

void CZVSystem_SetLibParam(CZVSystem *sys, const U8 *in) {
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    std::memcpy(sys->libParam, in, kLibParamSize);
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
}

// *flag is written only when the port facts match, so the caller must set it to 0 beforehand.
U32 isSwitchController(U32 ctrlId, U32 *flag) {
    U8 reply[28];
    std::memset(reply, 0, sizeof reply);
    U32 st = GetPortFacts(ctrlId, reply);
    if (st != 0) {
        DebugLog(8, "%s: GetPortFacts failed rval 0x%x ctrlId 0x%x", __func__, st, ctrlId);
        return st;
    }
    if (reply[21] == 0x31) {
        *flag = 1;
        DebugLog(2, "%s: Switch Id = 0x%x found", __func__, ctrlId);
    }
    return 0;
}

U32 GetAdapterInfoCommon(U32 ctrlId, U8 *info80) {
    // Cleared first because the log line below prints the fields even when the pass-through fails.
    std::memset(info80, 0, 80);
    U32 st = DriverPassThru(ctrlId, 0x10, info80, 80, nullptr);
    ByteReader r(info80, 80);
    // The precision in %.32s bounds the driver version, which need not end in a null byte within
    // its field.
    DebugLog(2,
             "%s: AdapterType 0x%x PortNumber 0x%x PciDeviceId 0x%x PciRevision 0x%x SubSystemId 0x%x "
             "SubSystemVendorId 0x%x NumDevicesAttached 0x%x ZmiVersion 0x%x BiosVersion 0x%x "
             "DriverVersion %.32s PciInfo 0x%x SegmentId 0x%x",
             __func__, r.le32(0), r.le32(4), r.le32(8), r.le32(12), r.le32(16), r.le32(20), r.le32(24), r.le32(28),
             r.le32(32), reinterpret_cast<const char *>(info80 + 36), r.le32(72), r.le32(76));
    return st;
}

// Fills in the SAS address of each usable PHY and the port count without virtual PHYs. One
// unreadable page does not end the walk: the first failure is kept and returned at the end, and a
// page that does not exist is no failure.
U32 SetSASAddresses(CZVCtrl *record) {
    U8 *unit = static_cast<U8 *>(std::calloc(1, 36));
    if (!unit)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    // Passed by address because the read may put a larger buffer in its place; the pointer freed
    // later is the one it left.
    U32 st = GetSasIOUnitPage0(record->ctrlId, &unit);
    if (st != 0) {
        std::free(unit);
        // A controller without the page has no ports.
        return st == kNoSuchPage ? 0 : st;
    }
    // The read keeps NumPhys within the page it returns, which may be
    // larger than the buffer first given.
    const U8 numPhys = unit[12];
    // A 16-byte header and 20 bytes for each PHY: 8 PHYs make 176 bytes. The floor of 36 is the
    // buffer allocated above, one PHY's worth.
    const size_t held = 16 + 20 * static_cast<size_t>(numPhys);
    ByteReader page(unit, held > 36 ? held : 36);
    record->m_portCount = numPhys;
    U32 virtualPhys = 0;
    U32 failed = 0; // the first PHY or device page that could not be read
    for (U32 i = 0; i < numPhys && i < 24; ++i) {
        const size_t e = 16 + 20 * static_cast<size_t>(i);
        if (!page.has(e, 20))
            break;
        // Phy data: port, port flags, phy flags, link rate, then the
        // controller phy's device information.
        const U8 phyFlags = page.u8(e + 2);
        const U32 devInfo = page.le32(e + 4);
        // A PHY skipped here gets no address but stays in m_portCount.
        if (!(devInfo & 0x70) || (phyFlags & 0x08))
            continue;
        U8 *phy = static_cast<U8 *>(std::calloc(1, 32));
        if (!phy) {
            std::free(unit);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        st = GetSASPhyPage0(record->ctrlId, &phy, i);
        if (failed == 0 && st != kNoSuchPage)
            failed = st;
        if (st == 0) {
            // Made after the read, as GetSASPhyPage0 is also free to replace the buffer.
            ByteReader pr(phy, 32);
            U8 *dev = static_cast<U8 *>(std::calloc(1, 56));
            if (!dev) {
                std::free(phy);
                std::free(unit);
                return ZV_ERR_MEMORY_ALLOC_FAILED;
            }
            const U32 ds = GetSASDevicePage0(record->ctrlId, pr.le16(12), 2, &dev);
            if (ds == 0)
                record->sasAddr[i] = ByteReader(dev, 56).le64(12);
            else
                DebugLog(8, "%s: failed to get GetSASDevicePage0, retVal = 0x%x", __func__, ds);
            if (failed == 0 && ds != kNoSuchPage)
                failed = ds;
            std::free(dev);
            // Counted whether or not the device page could be read.
            if (pr.le32(24) & (1u << 12))
                ++virtualPhys;
        }
        std::free(phy);
    }
    // Nine PHYs with one of them virtual leave a port count of 8.
    record->m_portCount = static_cast<U8>(record->m_portCount - virtualPhys);
    std::free(unit);
    return failed;
}

// Writes the ids without holes, in table order. The whole structure is zeroed first, so unused
// entries read 0.
void FillCtrlList(ZV_CTRL_LIST_T *list) {
    std::memset(list, 0, sizeof *list);
    list->count = static_cast<U16>(gZVSystemIT.count);
    U32 written = 0;
    for (U32 pos = 0; pos < ZV_MAX_CONTROLLERS && written < gZVSystemIT.count; ++pos) {
        CZVCtrl *c = GetCtrlByPosition(&gZVSystemIT, pos);
        if (!c)
            continue;
        list->ctrlId[written++] = (c->ctrlId & 0x00FFFFFF) | kItCtrlIdBase;
    }
}

U32 GetCtrlList(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    // The check must come before the fill, which clears a full ZV_CTRL_LIST_T whatever the request
    // holds.
    if (request->dataSize < sizeof(ZV_CTRL_LIST_T))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    FillCtrlList(static_cast<ZV_CTRL_LIST_T *>(request->pData));
    return 0;
}

// Finds the controllers, then completes their records one by one. Trouble with one controller's
// pages is logged or kept in its record and the walk goes on; a failed host discovery or
// allocation ends it with an error.
U32 DiscoverCtrl(ZV_CTRL_LIST_T *list) {
    // Discovery only reads: each page and device identity is read once.
    Discovering discovery;
    U32 st = vmwareNativeDriverDiscovery();
    if (st != 0)
        DebugLog(8, "%s: vmwareNativeDriverDiscovery failed with rval = 0x%x", __func__, st);
    // A failed native discovery is not fatal: without the native channel the host's own driver
    // interface is tried.
    if (!gItChannel.native()) {
        st = OSSpecificInit();
        if (st != 0)
            return st;
        st = OSSpecificDiscoverCtrl();
        if (st != 0)
            return st;
    }
    // No controllers is a success with an empty list.
    if (gZVSystemIT.count == 0) {
        FillCtrlList(list);
        DebugLog(1, "%s: Exit with success", __func__);
        return 0;
    }
    for (U32 pos = 0; pos < gZVSystemIT.count && pos < ZV_MAX_CONTROLLERS; ++pos) {
        CZVCtrl *c = GetCtrlByPosition(&gZVSystemIT, pos);
        if (!c || c->discoveryStatus != 0)
            continue;
        const U32 id = c->ctrlId;
        if (gItChannel.native()) {
            U8 info[92];
            std::memset(info, 0, sizeof info);
            int rc = InvokeIocInfo(gItChannel.handle(id & 0xFFFF), info);
            if (rc != 0) {
                DebugLog(8, "%s: Invoke failed rc : 0x%x", __func__, static_cast<U32>(rc));
            } else {
                ByteReader r(info, sizeof info);
                DebugLog(2,
                         "%s: BIOS version 0x%x PCI id 0x%x SubSystemDevice 0x%x SubSystemVendor 0x%x "
                         "FW version 0x%x Driver version %.32s",
                         __func__, r.le32(44), r.le32(20), r.le32(28), r.le32(32), r.le32(40),
                         reinterpret_cast<const char *>(info + 48));
                if (r.le32(12) == 7) {
                    // The low five bits are the device and the top three the function: 0x2B gives
                    // device 11, function 1. This differs from the usual PCI devfn byte, which has
                    // the function in the low bits.
                    c->dev = r.u8(84) & 0x1F;
                    c->func = static_cast<U8>(r.u8(84) >> 5);
                    c->bus = r.u8(85);
                    c->domainId = r.le32(88);
                } else {
                    DebugLog(8, "%s: GetAdapterInfo failed rval 0x%x; pCtrl 0x%x", __func__, r.le32(12), id);
                }
            }
        } else {
            U8 info[80];
            U32 rv = GetAdapterInfo(id, info);
            ByteReader r(info, sizeof info);
            if (rv == 0 && r.le32(0) == 7) {
                c->dev = r.u8(72) & 0x1F;
                c->func = static_cast<U8>(r.u8(72) >> 5);
                c->bus = r.u8(73);
                c->domainId = r.le32(76);
                DebugLog(2, "%s: The kernel has provided segmentID: 0x%x", __func__, c->domainId);
                c->pciDeviceId = r.le32(8);
                c->pciRevisionId = r.le32(12);
            } else {
                DebugLog(8, "%s: GetAdapterInfo failed rval 0x%x; pCtrl 0x%x", __func__, rv, id);
            }
        }
        DebugLog(2, "%s: Memsetting the m_iocFactsReply", __func__);
        // Read aside: a failed read leaves no zeroed facts behind.
        U8 reply[sizeof c->m_iocFactsReply] = {};
        U32 rv = GetIOCFacts(id, reply);
        if (rv != 0) {
            DebugLog(8, "%s: GetIOCFacts failed rval 0x%x ctrlId 0x%x", __func__, rv, id);
            // The rest of the position is left: the controller information
            // asks for the facts and the ports, the drive list walks the drives.
            c->portsStatus = rv;
            // protocolType stays 0 here, and the controller keeps its place in the table and the
            // list.
            continue;
        }
        std::memcpy(c->m_iocFactsReply, reply, sizeof c->m_iocFactsReply);
        // Set before the RAID test below, which answers false as long as this flag is clear.
        c->m_iocFactsRead = 1;
        ByteReader facts(c->m_iocFactsReply, sizeof c->m_iocFactsReply);
        if (FactsNameIntegratedRaid(c)) {
            DebugLog(4, "%s: Unsupported IR CONTROLLER", __func__);
            continue;
        }
        DebugLog(2, "%s: I am an IT CONTROLLER", __func__);
        // The value IsCtrlIT looks for; controllers left by the continue statements above do not
        // get it here.
        c->protocolType = 2;
        DebugLog(2, "%s: ProductID = 0x%08x", __func__, facts.le16(26));
        c->is64Bit = static_cast<U8>(is64BitProcessorCapable(id));
        UpdateCtrlCache(c);
        // Ports that could not be read are read again when asked for.
        c->portsStatus = SetSASAddresses(c);
        // A version that cannot be read stays empty.
        GetPackageVersion(id, c->packageVersion);
        U8 *ioc0 = static_cast<U8 *>(std::calloc(1, 28));
        if (!ioc0) {
            DebugLog(8, "%s: [pIOCPage0] Memory alloc failed", __func__);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        // Ids that cannot be read stay as the driver gave them.
        if (GetIOCPage0(id, &ioc0) == 0) {
            ByteReader p(ioc0, 28);
            // Replaces what the adapter information gave. The native branch above sets no PCI ids,
            // so there this page supplies them.
            c->pciDeviceId = p.le16(14);
            c->pciRevisionId = p.u8(16);
        }
        std::free(ioc0);
        std::unique_ptr<U8[]> pdList(new (std::nothrow) U8[kPdListSize]);
        if (!pdList) {
            DebugLog(8, "%s: [ptrPdList] Memory alloc failed", __func__);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        std::memset(pdList.get(), 0, kPdListSize);
        const U32 listed = GetPDListIT(id, pdList.get(), kPdListSize);
        // Only a whole list: a walk that failed is walked again when asked.
        WaitAndGetReadAccess(&gZVCacheInfo, 0);
        const bool walked = c->cache.m_buildStatus == 0;
        StopAccess(&gZVCacheInfo, 0);
        // A zeroed list has a count of 0, so the loop below does nothing. If the cache was built
        // although the listing reported an error, the entries that were returned are still used.
        if (listed != 0 && !walked)
            std::memset(pdList.get(), 0, kPdListSize);
        ByteReader pl(pdList.get(), kPdListSize);
        // The count is at offset 4 and entries of 24 bytes start at 8, so entry 2 is at 56. The
        // has() test stops a count larger than the buffer.
        for (U32 k = 0; k < pl.le32(4) && pl.has(8 + 24 * k, 24); ++k) {
            TZ_PD_ADDRESS a;
            std::memcpy(&a, pdList.get() + 8 + 24 * k, sizeof a);
            // SCSI type 0 is a direct access device such as a disk. 0x1F is SCSI's unknown type
            // and is accepted only if the caller of InitLib asked for it.
            if ((a.scsiDevType == 0 || (a.scsiDevType == 0x1F && gZVSystemIT.supportUnknownScsi)) &&
                initPdFwRevList(id, a.deviceId) == 0)
                DebugLog(2, "%s: initPdFwRevList is success", __func__);
            // An entry that names itself as its enclosure is the enclosure device, and only that
            // one gets a status record.
            if (a.deviceId != a.enclDeviceId)
                continue;
            // The record goes where the monitor looks: the cache's enclosure index
            // (the list gives the position instead when receptacles are described).
            WaitAndGetReadAccess(&gZVCacheInfo, 0);
            const ItPdInfo *e = GetPdInfoByDeviceId(&c->cache, a.deviceId);
            // Copied while read access is held, because e points into the shared cache. A device
            // absent from the cache falls back on the list's index.
            const U16 index = e ? static_cast<U8>(e->enclIndex) : a.enclIndex;
            StopAccess(&gZVCacheInfo, 0);
            if (initEnclosureStatus(id, a.deviceId, index) == 0)
                DebugLog(2, "%s: initEnclosureStatus is success", __func__);
        }
    }
    FillCtrlList(list);
    DebugLog(1, "%s: Exit with success", __func__);
    return 0;
}

namespace {

// The controllers were found but the library's own event registration
// failed: the next start asks for the registration again.
bool gRegistrationPending = false;

// A start that failed leaves the library as before it: nothing it set up
// stays, so the next start begins again. `osReady`: the host interface was
// taken.
U32 FailedStart(U32 st, bool osReady) {
    // Runs while the host interface is still up; OSSpecificUninitialize follows only if that
    // interface was taken.
    CleanLibrary();
    if (osReady)
        OSSpecificUninitialize();
    return st;
}

} // namespace

// Starts the library, or on a running one just fills the list and retries a pending registration.
// The order matters: logging comes before the steps that report through it, the mutexes before the
// table is shared, and discovery before the event registration that needs its list.
U32 InitLib(ZV_LIB_CMD_PARAM_T *request, ZV_CTRL_LIST_T *list) {
    if (!list)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (gZVSystemIT.initDone) {
        FillCtrlList(list);
        if (!gRegistrationPending)
            return 0;
        // Asked once more; failing again, the controllers answer without
        // the library's own events, as for firmware without an event log.
        const U32 st = InternalRegisterForAEN(list);
        if (st != 0)
            DebugLog(
                8, "%s: Internal AEN registration failed again, rval=0x%x; the internal cache is not updated on events",
                __func__, st);
        // Cleared whether or not the retry worked, so a failed registration is repeated once and
        // later starts simply return 0.
        gRegistrationPending = false;
        return 0;
    }
    gRegistrationPending = false;
    // Must be cleared before anything can fail into FailedStart, since CleanLibrary returns at
    // once while it is set.
    gExitLib = 0;
    gQuitAEN = 0;
    gZVExitEnclosureMonitor = 0;
    U32 st = DebugInit();
    if (st != 0)
        return st;
    CZVDebug_ReadIniFile();
    st = CAenRegistration_InitMutex();
    if (st != 0)
        return st;
    st = ZVInitMutex(&gZVSystemIT.m_mutex);
    if (st != 0) {
        DebugLog(8, "%s: [gZVSystemIT.m_mutex] ZVInitMutex failed retVal 0x%x", __func__, st);
        return st;
    }
    st = ZVInitMutex(&gZVSystemIT.m_CacheUpdateMutex);
    if (st != 0) {
        DebugLog(8, "%s: [m_CacheUpdateMutex] ZVInitMutex Failed, retVal 0x%x", __func__, st);
        // Undone by hand: mutexesReady is still false, so CleanLibrary would not destroy it.
        ZVDestroyMutex(&gZVSystemIT.m_mutex);
        return st;
    }
    // From here on the table functions lock, which is why both mutexes must exist first.
    gZVSystemIT.mutexesReady = true;
    U8 params[kLibParamSize];
    // Read, changed and written back, so that parameters not touched here keep their values.
    CZVSystem_GetLibParam(&gZVSystemIT, params);
    params[0] = CZVDebug_GetLevel();
    // Bit 0 is the inverse of append mode and the other bits stay: 0x07 becomes 0x06 when
    // appending.
    params[1] = static_cast<U8>((params[1] & ~1u) | (CZVDebug_IsAppend() ? 0 : 1));
    params[2089] = CZVDebug_GetDisableLogVal();
    std::memset(params + 9, 0, 1024);
    // At most 1023 characters and the terminator fill the 1024 bytes from offset 9.
    std::snprintf(reinterpret_cast<char *>(params + 9), 1024, "%.1023s", CZVDebug_GetDebugDirPath());
    CZVSystem_SetLibParam(&gZVSystemIT, params);
    // Needed before DiscoverCtrl, which reads it when choosing the drives to track.
    gZVSystemIT.supportUnknownScsi = request->cmdParam_1b[0];
    st = OSSpecificInitialize();
    if (st != 0) {
        DebugLog(8, "%s: OSSpecificInitialize failed, retVal=0x%x", __func__, st);
        return FailedStart(st, false);
    }
    st = DiscoverCtrl(list);
    if (st != 0) {
        DebugLog(8, "%s: DiscoveryCtrl failed, retVal=0x%x", __func__, st);
        return FailedStart(st, true);
    }
    // Set before the registration, so that if it fails the next InitLib takes the short path and
    // does not discover again.
    CZVSystem_SetInitDone(&gZVSystemIT, 1);
    PrintVersions();
    // Set before the event machinery and its threads start.
    MAX_U32_SEQUENCE_SPACE = 0x100000000ull;
    MAX_U16_SEQUENCE_SPACE = 0x10000ull;
    CAenRegistration_Initialize();
    if (list->count == 0) {
        DebugLog(2, "%s: Skipping Internal AEN reg, pCtrlList->count=0x%x", __func__, list->count);
    } else {
        st = InternalRegisterForAEN(list);
        if (st != 0) {
            DebugLog(8, "%s: Failed to internally register for AEN! rval=0x%x. Internal cache may not be updated!!",
                     __func__, st);
            // The controllers stay found: their count answers, and the next
            // start asks for the registration again.
            gRegistrationPending = true;
            // An error is returned although the library stays initialised, with list filled in.
            return st;
        }
    }
    return 0;
}

// Closes the library: the next initialisation starts from the beginning.
void ExitLib() {
    gQuitAEN = 1;
    gZVExitEnclosureMonitor = 1;
    // Saved first because CleanLibrary clears initDone. A start that failed has already given the
    // host interface back through FailedStart, so it is not released twice.
    const U32 wasInit = gZVSystemIT.initDone;
    CleanLibrary();
    if (wasInit)
        OSSpecificUninitialize();
    gExitLib = 1;
}

// Takes the library down in reverse: events first, then the driver channel, the controller
// records, the mutexes and last the debug log. A second call does nothing.
U32 CleanLibrary() {
    if (gExitLib)
        return 0;
    CAenRegistration_CleanUp();
    // Asked before the reset below, after which the channel can no longer tell whether there are
    // native handles to destroy.
    if (gItChannel.native())
        DestroyMgmtHandles();
    gItChannel.reset();
    CloseDriverDevice();
    CZVSystem *sys = &gZVSystemIT;
    bool locked = sys->mutexesReady && ZVAcquireMutex(&sys->m_mutex) == 0;
    // The count must stay unchanged until the loop ends, as it bounds the scan; CtrlCleanUp
    // therefore does not lower it.
    for (U32 pos = 0, used = 0; pos < ZV_MAX_CONTROLLERS && used < sys->count; ++pos) {
        CZVCtrl *c = &sys->ctrl[pos];
        if (c->ctrlId == kFreeCtrlId)
            continue;
        ++used;
        for (void *&b : c->cache.enclStatus) {
            std::free(b);
            // Nulled so that resetRecord does not free the same block when the slot is used again.
            b = nullptr;
        }
        CtrlCleanUp(c);
    }
    sys->count = 0;
    sys->initDone = 0;
    gRegistrationPending = false;
    // Page sizes belong to the controllers of this initialisation.
    std::memset(sys->pageSizeCache, 0, sizeof sys->pageSizeCache);
    if (locked)
        ZVReleaseMutex(&sys->m_mutex);
    if (sys->mutexesReady) {
        // Cleared before the mutexes go, so that later lookups do without them instead of locking
        // a destroyed mutex.
        sys->mutexesReady = false;
        ZVDestroyMutex(&sys->m_mutex);
        ZVDestroyMutex(&sys->m_CacheUpdateMutex);
    }
    // Comes last because the steps above may still write to the log.
    CZVDebug_CleanUp();
    gExitLib = 1;
    return 0;
}

} // namespace parvelit
