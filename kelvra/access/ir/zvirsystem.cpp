// The IR library's system record: controller registry, initialisation,
// discovery, the controller list, versions, parameters and the end of the
// library.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "StrFunc.h"
#include "zvcircularqueue.h"
#include "zvir.h"

namespace parvelir {

// Keeps the registry of controllers and drives the library's life from first start to shutdown.
// InitLib sets up debugging and the mutexes, takes the host interface and runs DiscoverCtrl, which
// fills in every registered record it can through enrich; ExitLib and CleanLibrary undo that. The
// lookups, version calls and parameter calls then work on the one shared gZVSystemIR, mostly under
// RegistryLock. Records live in fixed slots, are marked free rather than deleted, and are used
// again by the next start. A controller whose identity pages cannot be read stays listed, with the
// failure kept in its discoveryStatus.
CZVSystem gZVSystemIR;
std::atomic<U32> gQuitAEN{0};
std::atomic<U8> gZVExitEnclosureMonitor{0};
// Set to 1 once the library is cleaned, so that a second CleanLibrary returns at once. InitLib
// puts it back to 0 before it sets anything up.
static U32 gExitLib = 0;

using kelvra::util::ByteReader;

namespace {

// Holds the registry mutex while alive (once the library made it).
class RegistryLock {
public:
    // Before InitLib has made the mutexes, and after CleanLibrary has dropped them, the guard does
    // nothing and the caller goes on unlocked. A failed acquire leaves held_ false too, so the
    // destructor releases only what was really taken.
    RegistryLock() : held_(gZVSystemIR.mutexesReady && ZVAcquireMutex(&gZVSystemIR.m_mutex) == 0) {}
    ~RegistryLock() {
        if (held_)
            ZVReleaseMutex(&gZVSystemIR.m_mutex);
    }
    RegistryLock(const RegistryLock &) = delete;
    RegistryLock &operator=(const RegistryLock &) = delete;

private:
    bool held_;
};

} // namespace

// Walks the slots under the lock and stops after as many live records as the registry counts. Free
// slots are passed over without being counted. The pointer is used after the lock is gone; that
// works because a record stays allocated when it is freed, though its m_id then becomes
// kFreeCtrlId.
CZVCtrl *GetCtrl(U32 ctrlId) {
    RegistryLock lock;
    U32 used = 0;
    for (U32 pos = 0; pos < ZV_MAX_CONTROLLERS && used < gZVSystemIR.count; ++pos) {
        CZVCtrl *c = gZVSystemIR.ctrl[pos];
        if (!c || c->m_id == kFreeCtrlId)
            continue;
        ++used;
        if (c->m_id == ctrlId)
            return c;
    }
    return nullptr;
}

// Only the low byte of the position counts, so 0x102 is looked up as 2. A position at or past the
// count gives null, as does a slot marked free, and loops over positions must expect that.
CZVCtrl *GetCtrlByPosition(U32 position) {
    position &= 0xFF;
    RegistryLock lock;
    CZVCtrl *c = position < gZVSystemIR.count && position < ZV_MAX_CONTROLLERS ? gZVSystemIR.ctrl[position] : nullptr;
    if (c && c->m_id != kFreeCtrlId)
        return c;
    return nullptr;
}

// Looks among the first count slots, with the count clamped to the size of the array. 255 means
// the id was not found, so it must not be used as an index.
U8 GetCtrlIndex(U32 ctrlId) {
    const U32 n = gZVSystemIR.count < ZV_MAX_CONTROLLERS ? gZVSystemIR.count : U32(ZV_MAX_CONTROLLERS);
    for (U32 i = 0; i < n; ++i)
        if (gZVSystemIR.ctrl[i] && gZVSystemIR.ctrl[i]->m_id == ctrlId)
            return static_cast<U8>(i);
    return 255;
}

// The record at position count is made afresh in place: its fields before the
// drive cache zeroed and the cache emptied (entries past its counts are never
// read), so a port that holds no controller costs little to probe.
CZVCtrl *AddCtrl(U32 handle, U32 *status) {
    RegistryLock lock;
    *status = ZV_ERR_INVALID_CTRL;
    // The status is set ahead of the check it belongs to, so a null return carries its reason: a
    // full registry gives ZV_ERR_INVALID_CTRL, a failed allocation ZV_ERR_MEMORY_ALLOC_FAILED.
    if (gZVSystemIR.count >= ZV_MAX_CONTROLLERS)
        return nullptr;
    // A reference to the slot itself, so a new record is in the registry as soon as it is
    // allocated and stays there for later calls, even if the mutex cannot be made.
    CZVCtrl *&held = gZVSystemIR.ctrl[gZVSystemIR.count];
    if (!held)
        held = new (std::nothrow) CZVCtrl();
    *status = ZV_ERR_MEMORY_ALLOC_FAILED;
    if (!held)
        return nullptr;
    CZVCtrl *slot = held;
    // A mutex still marked ready from an earlier use is destroyed before the slot is wiped, as a
    // new one is initialised in its place below.
    if (slot->mutexReady)
        ZVDestroyMutex(&slot->m_mutex);
    // Clears only what is declared before m_irPdInfo. A field added after that point is not reset
    // here and needs its own line below, like the cache's counts and flags.
    std::memset(static_cast<void *>(slot), 0, offsetof(CZVCtrl, m_irPdInfo));
    slot->m_irPdInfo.m_count = 0;
    slot->m_irPdInfo.m_pdRmvdCount = 0;
    slot->m_irPdInfo.m_buildStatus = 0;
    slot->m_irPdInfo.m_inconsistent[0] = '\0';
    slot->m_irPdInfo.m_idsKept = 0;
    slot->m_irPdInfo.m_checkUnmade = 0;
    slot->m_irPdInfo.m_uncheckedWalkAt = 0;
    slot->m_irPdInfo.m_stepFailed = 0;
    slot->m_irPdInfo.m_endedBeforeProcessor = 0;
    slot->m_handle = handle;
    // The id carries the slot's position: the third controller, at position 2, gets kIrCtrlIdBase
    // | 2.
    slot->m_id = kIrCtrlIdBase | gZVSystemIR.count;
    *status = ZVInitMutex(&slot->m_mutex);
    if (*status != 0) {
        slot->m_id = kFreeCtrlId;
        return nullptr;
    }
    slot->mutexReady = true;
    // The count rises only once the record is complete. After a failed mutex it is unchanged, so
    // the next call takes the same slot again.
    ++gZVSystemIR.count;
    return slot;
}

// Marks the record free without releasing its memory, and leaves the registry's count to the
// caller. mutexReady is dropped before the destroy, so a repeated call does not destroy the mutex
// twice; a failed destroy is only logged.
void CtrlCleanUp(CZVCtrl *record) {
    record->m_id = kFreeCtrlId;
    record->m_ctrlType = 0;
    if (record->mutexReady) {
        record->mutexReady = false;
        U32 st = ZVDestroyMutex(&record->m_mutex);
        if (st != 0)
            DebugLog("CleanUp: ZVDestroyMutex Failed %d\n", static_cast<int>(st));
    }
}

// An unknown id is ignored. GetCtrl has already released its own lock when the one here is taken,
// so the two do not nest.
void RemoveCtrl(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return;
    RegistryLock lock;
    CtrlCleanUp(c);
    --gZVSystemIR.count;
}

U32 GetCtrlHandle(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    return c ? c->m_handle : 0;
}
// 0 is returned for an unknown controller but is also a valid bus number; a caller that has to
// tell the two apart must use GetCtrl. The same holds for the device and function below.
U8 GetCtrlBus(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    return c ? c->m_pciBus : 0;
}
U8 GetCtrlDev(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    return c ? c->m_pciDevice : 0;
}
U8 GetCtrlFunc(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    return c ? c->m_pciFunction : 0;
}
U32 GetCount() { return gZVSystemIR.count; }

// An unknown controller gives 0, the same answer as one of another type.
int IsCtrlIT(U32 ctrlId) {
    CZVCtrl *c = GetCtrl(ctrlId);
    return c && c->m_ctrlType == kCtrlTypeIT;
}

// The caller's buffer must hold kLibParamSize bytes; the whole block is copied under the lock, so
// it is not seen half changed by SetLibParam.
void GetLibParam(U8 *out) {
    RegistryLock lock;
    std::memcpy(out, gZVSystemIR.libParam, kLibParamSize);
}

void SetLibParam(const U8 *in) {
    RegistryLock lock;
    std::memcpy(gZVSystemIR.libParam, in, kLibParamSize);
}

namespace {

// The distinct addresses of the devices behind the enabled initiator PHYs, read.
struct Ports {
    // Counts the enabled PHYs, not the stored addresses: with 8 PHYs, one of them disabled, it is
    // 7 even if all 7 lead to the same device and sas holds a single address.
    U32 count = 0;
    U64 sas[kMaxSasAddresses] = {};
};

// Goes from the IO unit page to the PHY page of each usable PHY, takes the device handle there and
// reads the address from that device's page. One unreadable PHY does not stop the walk: the other
// addresses are still collected and the first failure is returned with them.
U32 readPorts(const CZVCtrl *record, Ports &ports) {
    U32 unitLen = 36;
    U8 *unit = static_cast<U8 *>(std::calloc(1, unitLen));
    if (!unit) {
        DebugLog("GetSASPhyConnection: Memory alloc failed\n");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = GetSasIOUnitPage0(record->m_id, &unit, &unitLen);
    if (st != 0) {
        DebugLog("GetSASPhyConnection: GetSasIOUnitPage0 failed\n");
        std::free(unit);
        // A controller without the page has no ports.
        return st == kNoSuchPage ? 0 : st;
    }
    ByteReader page(unit, unitLen);
    // PHY entries of 20 bytes from offset 16, as many as the page holds:
    // port, port flags, phy flags, link rate, then the controller phy's
    // device information.
    U32 numPhys = page.u8(12);
    // The PHY count comes from the page itself, so it is cut to the entries that the returned
    // length can hold: 176 bytes give (176 - 16) / 20 = 8, and 36 bytes give 1.
    const U32 fit = unitLen > 16 ? (unitLen - 16) / 20 : 0;
    if (numPhys > fit)
        numPhys = fit;
    U32 disabled = 0;
    for (U32 i = 0; i < numPhys; ++i)
        if (page.u8(16 + 20 * i + 2) & 0x08)
            ++disabled;
    ports.count = numPhys - disabled;
    U32 stored = 0;
    U32 failed = 0; // the first PHY or device page that could not be read
    for (U32 i = 0; i < numPhys; ++i) {
        const size_t e = 16 + 20 * static_cast<size_t>(i);
        // A PHY with none of the 0x70 device information bits is skipped here but still counted in
        // ports.count; one with the disabled flag 0x08 is in neither.
        if (!(page.le32(e + 4) & 0x70) || (page.u8(e + 2) & 0x08))
            continue;
        U32 phyLen = 32, devLen = 56;
        U8 *phy = static_cast<U8 *>(std::calloc(1, phyLen));
        U8 *dev = static_cast<U8 *>(std::calloc(1, devLen));
        if (!phy || !dev) {
            DebugLog("GetSASPhyConnection: Memory alloc failed\n");
            std::free(phy);
            std::free(dev);
            std::free(unit);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        // The device page is asked for only when the PHY page was read, because its handle is
        // taken from offset 12 of that page.
        st = GetSASPhyPage0(record->m_id, i, &phy, &phyLen);
        if (st == 0)
            st = GetSASDevicePage0(record->m_id, ByteReader(phy, phyLen).le16(12), &dev, &devLen);
        // A page the firmware does not have is no failure. Only the first real status is kept, and
        // a later success does not clear it.
        if (failed == 0 && st != kNoSuchPage)
            failed = st;
        if (st == 0) {
            const U64 sas = ByteReader(dev, devLen).le64(12);
            // Several PHYs can lead to one device, as in a wide port: four PHYs with the same
            // address store it once. Addresses beyond kMaxSasAddresses are dropped without an
            // error.
            bool known = false;
            for (U32 k = 0; k < stored; ++k)
                known = known || ports.sas[k] == sas;
            if (!known && stored < kMaxSasAddresses)
                ports.sas[stored++] = sas;
        }
        std::free(phy);
        std::free(dev);
    }
    std::free(unit);
    return failed;
}

} // namespace

// Readers of the ports take read access: the event thread reads them again.
U32 SetSASAddresses(CZVCtrl *record) {
    Ports ports;
    const U32 st = readPorts(record, ports);
    // Write access is taken only after the pages have been read into the local copy, so readers
    // are not held up by the device. The results are stored on failure too, with portsStatus
    // saying whether they can be relied on.
    ListsWrite write;
    record->m_portCount = ports.count;
    std::memcpy(record->m_sasAddress, ports.sas, sizeof ports.sas);
    record->portsStatus = st;
    return st;
}

void FillCtrlList(ZV_CTRL_LIST_T *list) {
    DebugLog("Filling controller list\n");
    std::memset(list, 0, sizeof *list);
    list->count = static_cast<U16>(gZVSystemIR.count);
    U32 written = 0;
    for (U32 pos = 0; pos < ZV_MAX_CONTROLLERS && written < gZVSystemIR.count; ++pos) {
        CZVCtrl *c = GetCtrlByPosition(pos);
        // Entries are packed from the front of the list even when a position yields no record. The
        // id's low 24 bits are kept and the base is set again.
        if (c)
            list->ctrlId[written++] = (c->m_id & 0x00FFFFFF) | kIrCtrlIdBase;
    }
}

U32 GetCtrlList(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(ZV_CTRL_LIST_T))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    FillCtrlList(static_cast<ZV_CTRL_LIST_T *>(request->pData));
    return 0;
}

namespace {

// PCI location, IOC FACTS, IOC page 6 and the derived controller type.
U32 enrich(CZVCtrl *c) {
    // The only error returned is a failed allocation, which ends discovery. Failed reads of the
    // IOC facts or of page 6 go into discoveryStatus with a return of 0, and other failed reads
    // leave the controller in use.
    const U32 id = c->m_id;
    U32 rv;
    U32 location = 0, type = 0;
    // The two interfaces place the same values differently: type and location are at 12 and 84 in
    // the native record, at 0 and 72 in the other one.
    if (gIrChannel.native()) {
        DebugLog("DiscoverCtrl: Adapter Info \n");
        U8 info[92];
        rv = GetNativeIocInfo(id, info);
        if (rv == 0) {
            ByteReader r(info, sizeof info);
            DebugLog("GetIocInfo: The kernel has provided bios version back %d\n", r.le32(44));
            DebugLog("GetIocInfo: The kernel has provided pci_id %d\n", r.le32(20));
            DebugLog("GetIocInfo: The kernel has provided subsystem_device %d\n", r.le32(28));
            DebugLog("GetIocInfo: The kernel has provided subsystem_vendor %d\n", r.le32(32));
            DebugLog("GetIocInfo: The kernel has provided firmware_version %d -- %8x\n", r.le32(40), r.le32(40));
            DebugLog("GetIocInfo: The kernel has provided driver_version %d ---  %x \n", r.le32(48), r.le32(48));
            type = r.le32(12);
            location = r.le32(84);
        } else {
            DebugLog("DiscoverCtrl: Invoke failed rc : %d\n", static_cast<int>(rv));
        }
    } else {
        U8 info[80];
        rv = GetAdapterInfo(id, info);
        ByteReader r(info, sizeof info);
        type = r.le32(0);
        location = r.le32(72);
    }
    if (rv == 0 && type == 6) {
        // The bus is in bits 8 to 15, the function in bits 5 to 7 and the device in bits 0 to 4:
        // 0x0321 is bus 3, device 1, function 1. This is not the usual order of a PCI devfn byte,
        // which has the function lowest.
        c->m_pciBus = static_cast<U8>(location >> 8);
        c->m_pciDevice = location & 0x1F;
        c->m_pciFunction = (location >> 5) & 0x07;
    } else {
        DebugLog("DiscoverCtrl: GetAdapterInfo failed rval 0x%x; pCtrl %d\n", rv, id);
    }
    // Cleared first, so that a failed read does not leave the facts of an earlier one behind.
    std::memset(c->m_iocFactsReply, 0, sizeof c->m_iocFactsReply);
    rv = GetIOCFacts(id, c->m_iocFactsReply);
    if (rv != 0) {
        DebugLog("DiscoverCtrl: GetIOCFacts failed rval 0x%x; pCtrl %d\n", rv, id);
        // A controller known without its facts keeps its place; every
        // request to it fails with their status.
        c->discoveryStatus = rv;
        return 0;
    }
    DebugLog("DiscoverCtrl: pCtrl->iocState 0x%x\n", c->iocState);
    ByteReader facts(c->m_iocFactsReply, sizeof c->m_iocFactsReply);
    // Page 6 is read only when the facts carry this capability bit; without it the controller is
    // taken as IT, with no volumes or physical disks.
    if (facts.le32(28) & 0x00001000) {
        U32 len = 60;
        U8 *page6 = static_cast<U8 *>(std::calloc(1, len));
        if (!page6) {
            DebugLog("DiscoverCtrl: Memory alloc failed\n");
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        rv = GetIOCPage6(id, &page6, &len);
        if (rv == 0) {
            ByteReader p(page6, len);
            c->m_ioc6CapabilitiesFlags = p.le32(4);
            c->m_maxPhysDisks = p.u8(21);
            c->m_maxVolumes = p.u8(22);
        } else {
            DebugLog("DiscoverCtrl: GetIOCPage6 failed rval 0x%x; pCtrl %d\n", rv, id);
            // Unless the firmware has no such page, whether it has integrated
            // RAID is not known: the controller keeps its place and every
            // request to it fails with the read's status.
            if (rv != kNoSuchPage && rv != ZV_ERR_INVALID_CONFIG_PAGE) {
                std::free(page6);
                c->discoveryStatus = rv;
                return 0;
            }
        }
        std::free(page6);
        // The volume limit decides, not the capability bit alone: firmware that has the bit but
        // allows 0 volumes is treated as IT.
        c->m_ctrlType = c->m_maxVolumes != 0 ? kCtrlTypeIR : kCtrlTypeIT;
    } else {
        DebugLog("DiscoverCtrl: I am an IT controller\n");
        c->m_ioc6CapabilitiesFlags = 0;
        c->m_maxVolumes = c->m_maxPhysDisks = 0;
        c->m_ctrlType = kCtrlTypeIT;
    }
    DebugLog("DiscoverCtrl: pCtrl->m_iocFactsReply.ProductID = 0x%8x\n", facts.le16(26));
    // Entries start as unused before UpdateCtrlCache fills them. A physDiskNum of 0xFF means the
    // drive is no RAID physical disk, and SendSCSIPassthru relies on it to choose plain SCSI IO
    // over the RAID pass-through.
    for (U32 i = 0; i < 256; ++i) {
        std::memset(&c->m_irPdInfo.m_pdInfo[i], 0xFF, 8);
        c->m_irPdInfo.m_pdInfo[i].physDiskNum = 0xFF;
    }
    rv = UpdateCtrlCache(c);
    if (rv != 0)
        DebugLog("DiscoverCtrl: UpdateCtrlCache failed rval 0x%x\n", rv);
    // Ports that could not be read are read again when asked for.
    SetSASAddresses(c);
    // A version that cannot be read stays empty.
    GetPackageVersion(id, c->packageVersion);
    // First snapshots of the monitors: disks' firmware revisions, enclosures' status.
    std::vector<U8> pds(6152, 0);
    // The buffer holds an 8-byte header and 256 entries of 24 bytes, 6152 in all. If the list
    // cannot be read, the first snapshots are left out and discovery still succeeds.
    if (GetPDListIR(id, pds.data(), static_cast<U32>(pds.size())) == 0) {
        const ByteReader r(pds.data(), pds.size());
        // The entry count comes from the reply, so has() also ends the loop at the end of the
        // buffer.
        for (U32 i = 0; i < r.le32(4) && r.has(8 + 24 * static_cast<size_t>(i), 24); ++i) {
            const size_t e = 8 + 24 * static_cast<size_t>(i);
            const U16 deviceId = r.le16(e), enclDeviceId = r.le16(e + 2);
            if (r.u8(e + 6) == 0)
                initPdFwRevList(id, deviceId);
            // An entry that names itself as its enclosure is the enclosure device, so its status
            // is recorded as well.
            if (deviceId == enclDeviceId)
                initEnclosureStatus(id, deviceId, r.u8(e + 4));
        }
    }
    return 0;
}

} // namespace

// Tries the native driver first and falls back to the OS-specific interface, which must come up
// for the call to go on. The found records are then enriched one by one, and the list is filled
// last; after an early return it is still zeroed.
U32 DiscoverCtrl(ZV_CTRL_LIST_T *list) {
    // Discovery only reads: each page and device identity is read once.
    Discovering discovery;
    std::memset(list, 0, sizeof *list);
    DebugLog("DiscoverCtrl: Entry \n");
    U32 st = vmwareNativeDriverDiscovery();
    if (st != 0)
        DebugLog("nativeDriverDiscovery failed with rval = 0x%x\n", st);
    DebugLog("DiscoverCtrl :NativeDriverDiscovery Flag = %d\n", gIrChannel.native() ? 1 : 0);
    if (!gIrChannel.native()) {
        st = OSSpecificInit();
        if (st != 0) {
            DebugLog("OSSpecificInit failed with rval = 0x%x\n", st);
            return st;
        }
        st = OSSpecificDiscoverCtrl();
        if (st != 0) {
            DebugLog("OSSpecificDiscoverCtrl failed with rval = 0x%x\n", st);
            return st;
        }
    }
    for (U32 pos = 0; pos < (gZVSystemIR.count & 0xFF); ++pos) {
        CZVCtrl *c = GetCtrlByPosition(pos);
        // A record that already carries a failure is not asked again, but it keeps its position
        // and still appears in the list.
        if (!c || c->discoveryStatus != 0)
            continue;
        st = enrich(c);
        if (st == ZV_ERR_MEMORY_ALLOC_FAILED)
            return st;
    }
    FillCtrlList(list);
    DebugLog("DiscoverCtrl: Exit\n");
    return 0;
}

namespace {

// A start that failed leaves the library as before it: nothing it set up
// stays, so the next start begins again. `osReady`: the host interface was
// taken.
U32 FailedStart(U32 st, bool osReady) {
    // CleanLibrary goes before the host interface is given back, the same order as in ExitLib. It
    // also leaves gExitLib at 1, which the next InitLib resets.
    CleanLibrary();
    if (osReady)
        OSSpecificUninitialize();
    return st;
}

} // namespace

// The order matters: debugging comes first because later steps log, the mutexes before the
// parameters and the registry, and the host interface before discovery. A call on a started
// library only refills the list.
U32 InitLib(ZV_LIB_CMD_PARAM_T *, ZV_CTRL_LIST_T *list) {
    if (!list)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(list, 0, sizeof *list);
    if (gZVSystemIR.initDone) {
        FillCtrlList(list);
        return 0;
    }
    // Must be 0 before anything can fail: with the 1 left by an earlier shutdown, the CleanLibrary
    // in FailedStart would return at once and keep the half-made state.
    gExitLib = 0;
    gQuitAEN = 0;
    gZVExitEnclosureMonitor = 0;
    U32 st = CZVDebug_Initialize();
    if (st != 0)
        return st;
    st = InitAenMutex();
    if (st != 0) {
        DebugLog("InitLib: ZVInitMutex failed, rval %d\n", static_cast<int>(st));
        return st;
    }
    st = ZVInitMutex(&gZVSystemIR.m_mutex);
    if (st != 0) {
        DebugLog("InitLib: InitMutex Failed Return Value %d!! \n", static_cast<int>(st));
        return st;
    }
    st = ZVInitMutex(&gZVSystemIR.m_CacheUpdateMutex);
    if (st != 0) {
        DebugLog("InitLib: m_CacheUpdateMutex Init Failed Return Value %d!! \n", static_cast<int>(st));
        ZVDestroyMutex(&gZVSystemIR.m_mutex);
        return st;
    }
    // Set only when both mutexes exist. From here on RegistryLock really locks, and a failure has
    // to go through FailedStart to take them down again.
    gZVSystemIR.mutexesReady = true;
    U8 params[kLibParamSize];
    GetLibParam(params);
    params[0] = CZVDebug_GetLevel();
    // Bit 0 of byte 1 means overwrite, the opposite of append, and the other bits are kept: 0x06
    // becomes 0x07 when the log is not appended to and stays 0x06 when it is.
    params[1] = static_cast<U8>((params[1] & ~1u) | (CZVDebug_IsAppend() ? 0 : 1));
    SetLibParam(params);
    st = OSSpecificInitialize();
    if (st != 0) {
        DebugLog("InitLib: OSSpecificInitialize Failed Return Value %d!! \n", static_cast<int>(st));
        return FailedStart(st, false);
    }
    st = DiscoverCtrl(list);
    if (st != 0) {
        DebugLog("InitLib: DiscoveryCtrl Failed Return Value %d!! \n", static_cast<int>(st));
        return FailedStart(st, true);
    }
    gZVSystemIR.initDone = 1;
    PrintVersions();
    setConfigPageSize();
    gSeqSpace32 = 0x100000000ull;
    gSeqSpace16 = 0x10000ull;
    // Finding no controller is a successful start. A failed event registration does not fail it
    // either; the cache may then miss changes.
    if (list->count == 0) {
        DebugLog("InitLib: Skipping Internal AEN reg, pCtrlList->count = %d", list->count);
    } else {
        const U32 aen = InternalRegisterForAEN(list);
        if (aen != 0)
            DebugLog("InitLib: Failed to internally register for AEN!! rval 0x%x. Internal cache may not be updated!!",
                     aen);
    }
    return 0;
}

// Closes the library: the next initialisation starts from the beginning.
void ExitLib() {
    gQuitAEN = 1;
    StopEnclosureFaultMonitor();
    // Remembered now because CleanLibrary clears initDone, while the host interface is given back
    // only after it.
    const U32 wasInit = gZVSystemIR.initDone;
    if (wasInit)
        CAenRegistration_CleanUp();
    // An event monitor started by a registration that failed afterwards ends here.
    CleanupAenHandler();
    CleanLibrary();
    if (wasInit)
        OSSpecificUninitialize();
    gExitLib = 1;
}

// Stops the monitors, then frees the records, then destroys the mutexes. It does not give back the
// host interface; FailedStart and ExitLib do that.
U32 CleanLibrary() {
    if (gExitLib)
        return 0;
    StopEnclosureFaultMonitor();
    ClearMonitorState();
    // Has to be asked before the channel is reset below, since the reset may change the answer.
    if (gIrChannel.native())
        DestroyMgmtHandles();
    gIrChannel.reset();
    {
        // The block ends the guard before the mutex is destroyed further down; without it the
        // destructor would release a mutex that no longer exists.
        RegistryLock lock;
        for (U32 pos = 0, used = 0; pos < ZV_MAX_CONTROLLERS && used < gZVSystemIR.count; ++pos) {
            CZVCtrl *c = gZVSystemIR.ctrl[pos];
            if (!c || c->m_id == kFreeCtrlId)
                continue;
            ++used;
            CtrlCleanUp(c);
        }
        // Lowered only after the loop, whose end depends on the count. The records stay allocated
        // for AddCtrl to use again.
        gZVSystemIR.count = 0;
        gZVSystemIR.initDone = 0;
        // Page lengths learnt from these controllers must not be applied to those found by the
        // next start.
        for (auto &row : gZVSystemIR.pageLengthCache)
            for (auto &length : row)
                length = 0;
    }
    if (gZVSystemIR.mutexesReady) {
        // The flag drops before the mutexes go, so a RegistryLock made from now on does not touch
        // them.
        gZVSystemIR.mutexesReady = false;
        ZVDestroyMutex(&gZVSystemIR.m_mutex);
        ZVDestroyMutex(&gZVSystemIR.m_CacheUpdateMutex);
    }
    // Closed after the steps above because they may still log, for example a mutex that cannot be
    // destroyed.
    CZVDebug_CleanUp();
    gExitLib = 1;
    return 0;
}

U32 GetLibVersion(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, 15))
        return bad;
    char *v = static_cast<char *>(request->pData);
    // The record is two text fields, at offsets 0 and 7. Zeroing it first supplies their
    // terminators, as the copies below bring none.
    std::memset(v, 0, 15);
    // Fixed fields of a zeroed 15-byte record, ended by its zeros.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(v, "16-0", 4);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(v + 7, "16", 2);
    return 0;
}

U32 GetLibParameters(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, kLibParamSize))
        return bad;
    GetLibParam(static_cast<U8 *>(request->pData));
    return 0;
}

// Applies level, append mode and log directory in turn and stores the block only when all three
// were accepted. A failure puts back the settings already changed, so the stored parameters and
// the live ones stay in step.
U32 SetLibParameters(ZV_LIB_CMD_PARAM_T *request) {
    if (const U32 bad = CheckData(request, kLibParamSize))
        return bad;
    const U8 *p = static_cast<const U8 *>(request->pData);
    const U8 oldLevel = CZVDebug_GetLevel();
    // Kept in the sense of bit 0 of byte 1, 1 for overwrite, because the undo below hands it to
    // the same call that takes p[1] & 1.
    const U8 oldOverwrite = CZVDebug_IsAppend() ? 0 : 1;
    U32 st = CZVDebug_SetLevel(p[0]);
    if (st != 0)
        return st;
    st = CZVDebug_SetAppend(p[1] & 1);
    if (st != 0) {
        CZVDebug_SetLevel(oldLevel);
        return st;
    }
    // The directory field is bytes 9 to 1032. A name of 1023 characters with its zero just fits;
    // 1024 bytes without a zero are refused below, so the cut copy is never used.
    char dir[1024];
    std::memcpy(dir, p + 9, sizeof dir - 1);
    dir[sizeof dir - 1] = 0;
    // A directory longer than the field is refused rather than cut.
    st = ::memchr(p + 9, 0, 1024) ? CZVDebug_SetDebugFileName(dir) : U32(ZV_ERR_INVALID_PARAMETER);
    if (st != 0) {
        CZVDebug_SetLevel(oldLevel);
        CZVDebug_SetAppend(oldOverwrite);
        return st;
    }
    SetLibParam(p);
    return 0;
}

U32 GetPCIInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_DRV_PCI_INFORMATION))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    CZVCtrl *c = GetCtrl(request->ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    U8 space[256];
    std::memset(space, 0, sizeof space);
    // Reads the 256 bytes of configuration space, of which the first 64, the standard header, go
    // to the caller. Bus, device and function come from the record that discovery filled. Byte 60
    // is the header's interrupt line.
    U32 st = GetPCIInfoFunc(request->ctrlId, space, sizeof space);
    if (st != 0)
        return st;
    TZ_DRV_PCI_INFORMATION *info = static_cast<TZ_DRV_PCI_INFORMATION *>(request->pData);
    std::memcpy(&info->pciHeaderInfo, space, 64);
    info->busNumber = c->m_pciBus;
    info->deviceNumber = c->m_pciDevice;
    info->functionNumber = c->m_pciFunction;
    info->interruptVector = space[60];
    return 0;
}

// Driver name and version from the driver's IOC information, the OS from the kernel.
U32 GetDriverVersion(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < sizeof(TZ_DRV_DRIVER_VERSION))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    TZ_DRV_DRIVER_VERSION *v = static_cast<TZ_DRV_DRIVER_VERSION *>(request->pData);
    std::memset(v, 0, sizeof *v);
    U8 info[80];
    std::memset(info, 0, sizeof info);
    U32 st = GetAdapterInfo(request->ctrlId, info);
    if (st == 0) {
        // The driver's 32-byte text may fill its field without a terminator, so the copy has one
        // byte more for it.
        char text[33];
        std::memcpy(text, info + 36, 32);
        text[32] = 0;
        SplitNameVersion(text, v->driverName, sizeof v->driverName, v->driverVersion, sizeof v->driverVersion);
    }
    // Filled in even when the driver did not answer: the caller gets the OS version along with the
    // error status. PrintVersions ignores that status and logs what is there.
    GetOSVersion(v);
    return st;
}

void PrintVersions() {
    const U32 count = gZVSystemIR.count;
    DebugLog("PrintVersions : CtrlCount = %d\n", static_cast<int>(count));
    TZ_DRV_DRIVER_VERSION drv;
    std::memset(&drv, 0, sizeof drv);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    CZVCtrl *first = GetCtrlByPosition(0);
    // With no controller the id is 0 and the driver fields may stay empty; the library and OS
    // versions are still logged.
    req.ctrlId = first ? first->m_id : 0;
    req.dataSize = sizeof drv;
    req.pData = &drv;
    GetDriverVersion(&req);
    // Each controller's image components; what is read here is held for the
    // command, as discovery's reads are.
    struct Components {
        U32 position = 0;
        U32 count = 0;
        TZ_FLASH_COMP_INFO c[8];
    };
    std::vector<Components> found;
    {
        Discovering discovery;
        // If this allocation fails, the loop does not run and only the component lines are missing
        // from the log.
        std::unique_ptr<TZ_CTRL_INFO> info(new (std::nothrow) TZ_CTRL_INFO);
        for (U32 pos = 0; info && pos < count && pos < ZV_MAX_CONTROLLERS; ++pos) {
            CZVCtrl *c = GetCtrlByPosition(pos);
            if (!c) {
                DebugLog("PrintVersions: pCtrl is NULL for ctrlIndex = %d\n", static_cast<int>(pos));
                continue;
            }
            // One buffer serves all controllers, so it is cleared to keep one controller's values
            // out of the next.
            std::memset(info.get(), 0, sizeof *info);
            if (GetCtrlInfoFunc(c->m_id, info.get()) != 0)
                continue;
            Components k;
            k.position = pos;
            // Limited to the 8 entries that the array holds: a controller reporting 11 components
            // has its first 8 logged.
            k.count = info->imageComponentCount < 8 ? info->imageComponentCount : 8;
            std::memcpy(k.c, info->imageComponent, sizeof k.c);
            found.push_back(k);
        }
    }
    DebugLog("Library version : %s.%s\n", "16", "16-0");
    DebugLog("OS Name : %s   OS Version : %s\n", drv.osName, drv.osVersion);
    DebugLog("Driver Name : %s   Driver Version : %s\n", drv.driverName, drv.driverVersion);
    for (const Components &k : found) {
        DebugLog("Controller %d\n", static_cast<int>(k.position));
        // The precisions 8 and 32 bound the printing, as a name or version that fills its field
        // need not end in a zero.
        for (U32 i = 0; i < k.count; ++i)
            DebugLog("ImageComponent[%d] => Name : %.8s   Version : %.32s\n", static_cast<int>(i), k.c[i].name,
                     k.c[i].version);
    }
}

} // namespace parvelir
