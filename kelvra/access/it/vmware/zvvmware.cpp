// ESXi platform layer of the IT library: the native driver's management
// interface (one per driver instance), the legacy control device, the driver
// and ZMI pass-throughs, reset, PCI configuration space and the exit hook.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "DriverReads.h"
#include "HeldAnswers.h"
#include "HostCommand.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

kelvra::access::MgmtChannel gItChannel;
int ghTessDev = -1;
pid_t gParentPid = 0;

U32 zv_proc_get_host_no(U32 ctrlId, U32 *hostNo);

namespace {

const U32 kIocInfoCallback = kelvra::access::kDriverIocInfo;
const U32 kPciInfoCallback = kelvra::access::kDriverPciInfo;
const U32 kEventEnableCallback = kelvra::access::kDriverEventEnable;
const U32 kResetCallback = 0x16;
const U32 kZmiCallback = 0x1b;
const U32 kDriverParamsCallback = 0x1a;
const U32 kIocInfoRecord = 92;

void upcall(uint64_t, uint64_t) { RetrieveNewAens(); }

constexpr vmk_MgmtCallbackInfo kernelEntry(uint64_t id, uint32_t size) {
    vmk_MgmtCallbackInfo e{};
    e.location = VMK_MGMT_CALLBACK_KERNEL;
    e.synchronous = 1;
    e.numParams = 1;
    e.paramSizes[0] = size;
    e.paramTypes[0] = 2;
    e.callbackId = id;
    return e;
}

constexpr vmk_MgmtCallbackInfo diagEntry(uint64_t id) {
    vmk_MgmtCallbackInfo e = kernelEntry(id, 16);
    e.numParams = 2;
    e.paramTypes[0] = 5;
    e.paramSizes[1] = 8;
    e.paramTypes[1] = 1;
    return e;
}

// The callback table of the IT library's management interface; a constant
// made by the compiler, so no start of the program writes it.
struct CallbackTable {
    vmk_MgmtCallbackInfo e[18];
    constexpr CallbackTable() : e{} {
        const std::pair<uint64_t, uint32_t> kernel[] = {{0x10, 92},    {0x11, 152}, {0x12, 56}, {0x13, 32}, {0x14, 28},
                                                        {0x15, 40012}, {0x16, 12},  {0x17, 24}, {0x1b, 96}, {0x1a, 32}};
        int i = 0;
        for (const auto &k : kernel)
            e[i++] = kernelEntry(k.first, k.second);
        for (uint64_t id : {0x1cu, 0x1eu, 0x1fu, 0x20u, 0x21u, 0x22u, 0x23u})
            e[i++] = diagEntry(id);
        e[i].location = VMK_MGMT_CALLBACK_USER;
        e[i].callback = upcall;
        e[i].synchronous = 0;
        e[i].numParams = 0;
        e[i].paramTypes[0] = 2;
        e[i].callbackId = 0x18;
    }
};
CallbackTable msgptIoctl;
static_assert(CallbackTable().e[17].callbackId == 0x18, "the table is a compile-time constant");

// The size the interface declares for a one-parameter callback.
uint32_t declaredSize(U32 id) {
    for (const vmk_MgmtCallbackInfo &e : msgptIoctl.e)
        if (e.callbackId == id && e.numParams == 1)
            return e.paramSizes[0];
    return 0;
}

// The event monitor's block; its thread only runs with the control device. A
// pipe wakes its poll for the stop, so it is joined between two turns, never
// left polling a device the library closes, and its block is freed.
struct MonitorArgs {
    int descriptor;
    int wake[2];
    pthread_t thread;
    bool started;
};
MonitorArgs *gpThreadArgs = nullptr;
std::mutex gEventMonitorMutex;

void closeWake(MonitorArgs *a) {
    for (int &fd : a->wake)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

struct EnclosureMonitorArgs {
    pthread_t thread;
    U8 reserved[32 - sizeof(pthread_t)];
};
EnclosureMonitorArgs *gpThreadEnclosureMonitorArgs = nullptr;
std::mutex gEnclosureMonitorMutex;
// Whether the monitor thread still runs; it ends when the interval is 0.
std::mutex gEnclosureMonitorStateMutex;
bool gEnclosureMonitorRunning = false;

U16 enclosurePollingInterval() {
    U8 params[kLibParamSize];
    CZVSystem_GetLibParam(&gZVSystemIT, params);
    return static_cast<U16>(params[2085] | params[2086] << 8);
}

void *enclosureMonitor(void *) {
    for (;;) {
        monitorEnclosureFault();
        // An interval set again while the monitor was ending keeps it on.
        std::lock_guard<std::mutex> g(gEnclosureMonitorStateMutex);
        if (gZVExitEnclosureMonitor.load() || enclosurePollingInterval() == 0) {
            gEnclosureMonitorRunning = false;
            return nullptr;
        }
    }
}

void *vm_monitor(void *arg) {
    if (!arg) {
        DebugLog(8, "vm_monitor:gpThreadArgs is NULL, exiting...");
        return nullptr;
    }
    // The block stays until the monitor is joined.
    const MonitorArgs *args = static_cast<const MonitorArgs *>(arg);
    while (!gQuitAEN.load()) {
        DebugLog(2, "vm_monitor: pending for poll ");
        struct pollfd fds[2] = {{args->descriptor, POLLIN, 0}, {args->wake[0], POLLIN, 0}};
        const int rc = poll(fds, 2, -1);
        if (gQuitAEN.load() || fds[1].revents != 0)
            break;
        if (rc < 0 && errno == EINTR) {
            DebugLog(2, "vm_monitor: poll interrupted continuing to poll");
            continue;
        }
        const struct pollfd &pfd = fds[0];
        // A failed wait, or a closed or failed device, ends the monitor.
        if (rc < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            DebugLog(8, "vm_monitor: poll error, halting thread...");
            break;
        }
        if (rc > 0 && !gQuitAEN.load())
            RetrieveNewAens();
    }
    return nullptr;
}

U32 rd32(const U8 *p) {
    return static_cast<U32>(p[0]) | (static_cast<U32>(p[1]) << 8) | (static_cast<U32>(p[2]) << 16) |
           (static_cast<U32>(p[3]) << 24);
}

// Control-device request codes of the driver pass-through requests.
unsigned long controlCode(U32 request) {
    switch (request) {
    case 0x10:
        return 0xC05C4C11ul;
    case 0x11:
        return 0xC1184C11ul;
    case 0x13:
        return 0xC0204C15ul;
    case 0x14:
        return 0xC01C4C16ul;
    case 0x15:
        return 0xC0D44C17ul;
    default:
        return 0;
    }
}

void logIocInfo(const U8 *r) {
    DebugLog(2, "%s: IOCNumber 0x%x AdapterType 0x%x PortNumber 0x%x PCIId 0x%x HwRev 0x%x",
             "vmwareNativeDriverDiscovery", rd32(r), rd32(r + 12), rd32(r + 16), rd32(r + 20), rd32(r + 24));
    DebugLog(2, "%s: SubSystemDevice 0x%x SubSystemVendor 0x%x FWVersion 0x%x BIOSVersion 0x%x DriverVersion %.32s",
             "vmwareNativeDriverDiscovery", rd32(r + 28), rd32(r + 32), rd32(r + 40), rd32(r + 44),
             reinterpret_cast<const char *>(r + 48));
    DebugLog(2, "%s: PciInfo 0x%x SegmentId 0x%x", "vmwareNativeDriverDiscovery", rd32(r + 84), rd32(r + 88));
}

} // namespace

U32 OSSpecificInitialize() {
    gParentPid = getpid();
    struct stat st;
    if (stat(kelvra::seams::hostPath("/etc/vmware").c_str(), &st) == 0)
        return 0;
    DebugLog(8, "\n VmWare Library on Non VmWare System Exiting..");
    return ZV_ERR_NOT_VMWARE_HOST;
}

void OSSpecificUninitialize() {}

void CloseDriverDevice() {
    if (ghTessDev >= 0) {
        close(ghTessDev);
        ghTessDev = -1;
    }
}

U32 vmwareNativeDriverDiscovery() {
    DebugLog(1, "%s: Entry", __func__);
    bool firstAdapter = true;
    for (U32 n = 0; n < kelvra::access::kMgmtHandleSlots; ++n) {
        vmk_MgmtUserHandle handle = 0;
        int rc = gItChannel.open("msgptIoctlInterface", n, 0xFC000000u | ((n & 0xFF) << 16), "DVN", msgptIoctl.e, 18,
                                 &handle);
        if (rc != 0)
            continue;
        DebugLog(2, "nativeDriverDiscovery: Adapter with minor version %d rc %d", static_cast<int>(n), rc);
        rc = vmk_MgmtUserBegin(handle);
        if (rc != 0) {
            DebugLog(8, "%s: vmk_MgmtUserBegin failed rc = %d", __func__, rc);
            continue;
        }
        gItChannel.setNative();
        U8 info[kIocInfoRecord];
        std::memset(info, 0, sizeof info);
        // An answer whose adapter type does not fit its byte is no answer: it
        // is not held, and the instance is not taken for one of another kind.
        bool failed;
        {
            HeldCheck check;
            rc = InvokeIocInfo(handle, info);
            failed = rc != 0 || rd32(info + 12) > 0xFF;
            if (!failed)
                check.accept();
        }
        if (rc != 0) {
            DebugLog(8, "%s : vmk_MgmtUserCallbackInvoke failed, rc = %d", __func__, rc);
        } else if (failed) {
            DebugLog(8, "%s: unreadable IOC information, adapter type 0x%x", __func__, rd32(info + 12));
        } else {
            logIocInfo(info);
            if (rd32(info + 12) != 7) {
                DebugLog(4, "%s: UNMANAGED controller", __func__);
                return 0;
            }
        }
        const U32 count = CZVSystem_GetCount(&gZVSystemIT);
        if (count > 63) {
            DebugLog(4, "%s: controller count has reached ZV_MAX_CONTROLLERS", __func__);
            break;
        }
        gItChannel.setHandle(count, handle);
        U32 st = 0;
        CZVCtrl *rec = AddCtrl(&gZVSystemIT, n, &st);
        if (!rec) {
            DebugLog(8, "DiscoverCtrl: InitMutex Failed Return Value 0x%x!! ", st);
            gItChannel.setHandle(count, 0);
            return st;
        }
        if (failed) {
            // The instance is there: it keeps its place in the list, as a
            // controller that answers nothing, so that no other takes it.
            rec->discoveryStatus = ZV_ERR_OS_CMD_FAILED;
            DebugLog(8, "%s: controller 0x%x listed as failed", __func__, rec->ctrlId);
            continue;
        }
        rec->adapterType = static_cast<U8>(rd32(info + 12));
        rec->portNum = rd32(info + 16);
        rec->iocNumber = rd32(info);
        DebugLog(2, "%s: GetPortNo = %d, id = 0x%X, handle = 0x%x", __func__, static_cast<int>(rec->portNum),
                 rec->ctrlId, rec->handle);
        if (firstAdapter) {
            U8 params[32];
            std::memset(params, 0, sizeof params);
            rc = gItChannel.invoke(handle, kDriverParamsCallback, params);
            if (rc != 0) {
                // What the driver supports is not known: the controller is
                // listed as failed, and the next one's driver is asked.
                DebugLog(8, "%s: GetNativeDriverParameters failed. rval = 0x%x", __func__, static_cast<U32>(rc));
                rec->discoveryStatus = ZV_ERR_OS_CMD_FAILED;
                DebugLog(8, "%s: controller 0x%x listed as failed", __func__, rec->ctrlId);
                continue;
            }
            DebugLog(2, "%s: support64BitMptCommand = 0x%x", __func__, params[12]);
            if (params[12] == 0) {
                DebugLog(8, "%s: Driver doesn't support 64 bit application, please update the driver.", __func__);
                // Not registered after all.
                RemoveCtrl(&gZVSystemIT, rec->ctrlId);
                gItChannel.setHandle(count, 0);
                return ZV_ERR_DRIVER_NOT_64BIT;
            }
        }
        firstAdapter = false;
        const U32 id = kItCtrlIdBase | count;
        U32 flag = 0;
        // A switch test that fails (logged) leaves a controller.
        if (isSwitchController(id, &flag) == 0 && flag == 1) {
            RemoveCtrl(&gZVSystemIT, id);
            DebugLog(4, "%s: Switch id 0x%x removed", __func__, id);
        }
    }
    DebugLog(1, "%s: EXIT", __func__);
    return 0;
}

U32 OSSpecificInit() {
    const std::string dev = kelvra::seams::hostPath("/dev/zmt3ctl");
    U32 st = 0;
    struct stat sb;
    if (stat(dev.c_str(), &sb) == 0) {
        ghTessDev = open(dev.c_str(), O_RDWR | O_CLOEXEC);
        if (ghTessDev < 0)
            st = ZV_ERR_NOT_VMWARE_HOST;
    } else {
        DebugLog(2, "%s: %s does not exist", __func__, "/dev/zmt3ctl");
    }
    DebugLog(2, "%s: init_ioctl_handler returned 0x%x\n", __func__, st);
    return st;
}

U32 OSSpecificDiscoverCtrl() {
    for (U32 port = 0; port < 128; ++port) {
        const U32 count = CZVSystem_GetCount(&gZVSystemIT);
        if (count >= ZV_MAX_CONTROLLERS) {
            DebugLog(4, "%s: controller count has reached ZV_MAX_CONTROLLERS", __func__);
            break;
        }
        // The port is probed through a record of its own, removed again when it holds no controller.
        U32 st = 0;
        CZVCtrl *rec = AddCtrl(&gZVSystemIT, port, &st);
        if (!rec) {
            DebugLog(8, "DiscoverCtrl: InitMutex Failed Return Value 0x%x!! ", st);
            return st;
        }
        U8 info[80];
        std::memset(info, 0, sizeof info);
        st = GetAdapterInfo(rec->ctrlId, info);
        rec->adapterType = static_cast<U8>(rd32(info));
        DebugLog(2, "%s: AdapterType is %d ", __func__, rec->adapterType);
        const U32 id = rec->ctrlId;
        if (st == 0 && rec->adapterType == 7) {
            U32 flag = 0;
            // A switch test that fails (logged) leaves a controller.
            if (isSwitchController(id, &flag) == 0 && flag == 1) {
                RemoveCtrl(&gZVSystemIT, id);
                DebugLog(4, "%s: Switch id 0x%x removed", __func__, id);
                continue;
            }
            U32 hostNo = 0;
            if (zv_proc_get_host_no(id, &hostNo) == 0)
                rec->portNum = hostNo;
            DebugLog(2, "%s: GetPortNo = %d, id = 0x%X, handle = %d", __func__, static_cast<int>(rec->portNum), id,
                     static_cast<int>(rec->handle));
        } else {
            RemoveCtrl(&gZVSystemIT, id);
            DebugLog(2, "%s: GetAdapterInfo failed for scsi port %d. rval 0x%x", __func__, static_cast<int>(port), st);
        }
    }
    DebugLog(2, "%s: Controller count = %d", __func__, static_cast<int>(CZVSystem_GetCount(&gZVSystemIT)));
    return 0;
}

U32 GetAdapterInfo(U32 ctrlId, U8 *info80) {
    DebugLog(1, "%s: Entry ", __func__);
    return GetAdapterInfoCommon(ctrlId, info80);
}

// What the driver says of a controller, read once in requests that may hold.
static thread_local HeldRecords gHeldDriverInfo;
// The whole IOC information record of each interface, held the same way.
static thread_local HeldRecords gHeldIocRecord;

int InvokeIocInfo(vmk_MgmtUserHandle handle, U8 *record) {
    return gHeldIocRecord.call(handle, record, kIocInfoRecord,
                               [&] { return gItChannel.invoke(handle, kIocInfoCallback, record); });
}

static U32 vmwareDriverPassThru(int descriptor, U32 ctrlId, U32 request, void *buffer, U32 length) {
    std::vector<uint8_t> rec = kelvra::access::MgmtChannel::passThruRecord(GetCtrlHandle(ctrlId), buffer, length);
    // The driver copies the declared size: the record is at least that long.
    if (rec.size() < declaredSize(request))
        rec.resize(declaredSize(request), 0);
    int rc;
    if (gItChannel.native() && request == kIocInfoCallback && rec.size() == kIocInfoRecord) {
        rc = InvokeIocInfo(gItChannel.handle(ctrlId & 0xFFFF), rec.data());
    } else if (gItChannel.native()) {
        rc = gItChannel.invoke(gItChannel.handle(ctrlId & 0xFFFF), request, rec.data());
    } else {
        unsigned long code = controlCode(request);
        rc = code && descriptor >= 0 ? ioctl(descriptor, code, rec.data()) : -1;
    }
    if (rc != 0) {
        DebugLog(8, "%s: IOCTL Failed, rval = %d, errno = %d", __func__, rc, errno);
        return ZV_ERR_OS_CMD_FAILED;
    }
    if (buffer && length)
        std::memcpy(buffer, rec.data() + kelvra::access::kDriverRecordHeader, length);
    DebugHexDump(16, "EventData", buffer, length);
    return 0;
}

U32 DriverPassThru(U32 ctrlId, U32 request, void *buffer, U32 length, U32 *returned) {
    if (returned)
        *returned = 0;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    if (ctrl->adapterType == 0 && request == kIocInfoCallback && ghTessDev == -1 && !gItChannel.native()) {
        DebugLog(8, "DriverPassThru: Invalid device handle for Gen2 controller scan.");
        return ZV_ERR_INVALID_CTRL;
    }
    return kelvra::access::driverRead(gHeldDriverInfo, ctrlId, request, buffer, length,
                                      [&] { return vmwareDriverPassThru(ghTessDev, ctrlId, request, buffer, length); });
}

static U32 SendMsgptIoctl(ZV_ZMI_IOCTL_T *req) {
    DebugLog(1, "%s: Entry. ZV_ARCH_64", __func__);
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, req->ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    kelvra::access::MgmtCallResult r =
        gItChannel.sendZmi(gItChannel.handle(req->ctrlId & 0xFFFF), kZmiCallback, ctrl->iocNumber, *req);
    if (r.rc == 0)
        return 0;
    if (r.err == EAGAIN)
        return static_cast<U32>(r.rc);
    DebugLog(8, "%s: Vmware Native Driver IOCTL Failed, rval = 0x%x, errno = 0x%x", __func__, static_cast<U32>(r.rc),
             static_cast<U32>(r.err));
    return ZV_ERR_OS_CMD_FAILED;
}

U32 SendZmiIoctl(ZV_ZMI_IOCTL_T *req) {
    if (gItChannel.native())
        return SendMsgptIoctl(req);
    kelvra::access::MgmtCallResult r =
        kelvra::access::sendZmiOverControlDevice(ghTessDev, GetCtrlHandle(req->ctrlId), *req);
    if (r.noMemory) {
        DebugLog(8, "%s: Memory Alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    if (r.rc == 0)
        return 0;
    if (r.err == EAGAIN)
        return static_cast<U32>(r.rc);
    DebugLog(8, "%s: Linux IOCTL Failed, rval = 0x%x, errno = 0x%x", __func__, static_cast<U32>(r.rc),
             static_cast<U32>(r.err));
    return ZV_ERR_OS_CMD_FAILED;
}

U32 ResetControllerFunc(U32 ctrlId) {
    DebugLog(1, "%s: Entry", __func__);
    if (const U32 blocked = WriteBlocked(__func__))
        return blocked;
    U8 rec[12];
    std::memset(rec, 0, sizeof rec);
    int rc;
    if (gItChannel.native()) {
        rc = gItChannel.invoke(gItChannel.handle(ctrlId & 0xFFFF), kResetCallback, rec);
        if (rc != 0)
            DebugLog(8, "%s: Vmware Native Driver ioctl for ZMT3HARDRESET failed. retVal = 0x%x", __func__,
                     static_cast<U32>(rc));
    } else {
        U32 handle = GetCtrlHandle(ctrlId);
        std::memcpy(rec, &handle, 4);
        rc = ghTessDev >= 0 ? ioctl(ghTessDev, 0xC00C4C18ul, rec) : -1;
        if (rc != 0)
            DebugLog(8, "%s: ioctl for ZMT3HARDRESET failed. Return value = 0x%x", __func__, static_cast<U32>(rc));
    }
    DebugLog(1, "%s: Exit", __func__);
    return static_cast<U32>(rc);
}

// PCI configuration space from the driver, else from the host's pci-info
// utility (found on PATH, else the fixed one), run by its path with an
// argument vector.
U32 GetPCIInfoFunc(U32 ctrlId, U8 *buffer, U32 length) {
    if (!buffer)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U8 payload[268];
    std::memset(payload, 0, sizeof payload);
    const U32 n = length < sizeof payload ? length : static_cast<U32>(sizeof payload);
    // The host's utility answers for the driver's failure.
    const LibraryReads::Mark driver;
    if (DriverPassThru(ctrlId, kPciInfoCallback, payload, sizeof payload, nullptr) == 0) {
        std::memcpy(buffer, payload, n);
        DebugLog(2, "%s: Obtained pPciConfigSpace successfuly ", __func__);
        return 0;
    }
    DebugLog(4, "%s: PCI_CONFIG_SPACE Page is not supported by driver ", __func__);
    char utility[200] = "pci-info";
    const char *found = kelvra::access::GetPathOfUtility(
        utility, sizeof utility, [](const std::string &line) { DebugLog(8, "%s", line.c_str()); });
    const std::string tool = found ? std::string(found) : kelvra::seams::hostPath("/usr/libexec/pci-info");
    int inCos = 0;
    if (VmkuserCompat_InCOS(&inCos) != 0) {
        DebugLog(8, "GetConfigSpaceFromBSF: VmkuserCompat_InCOS failed!");
        DebugLog(8, "%s: Getting ConfigSpace From BSF failed ", __func__);
        return ZV_ERR_OS_CMD_FAILED;
    }
    kelvra::access::HostCommandResult r = kelvra::access::runHostCommand(
        tool,
        {"-b", std::to_string(GetCtrlBus(ctrlId)), "-s", std::to_string(GetCtrlDev(ctrlId)), "-f",
         std::to_string(GetCtrlFunc(ctrlId)), "-c"},
        256);
    if (!r.started) {
        if (inCos)
            DebugLog(8, "GetConfigSpaceFromBSF: popen call failed");
        else
            DebugLog(8, "Failed to execute %s", "/usr/libexec/pci-info");
    } else {
        if (r.readFailed)
            DebugLog(8, "GetConfigSpaceFromBSF: Failed to read from %s", "/usr/libexec/pci-info");
        // In the service console the exit status is not asked for.
        if (!inCos && r.exitStatus != 0)
            DebugLog(8, "GetConfigSpaceFromBSF: Failed to close %s (%d)", "/usr/libexec/pci-info", r.exitStatus);
    }
    if (!r.started || r.readFailed || (!inCos && r.exitStatus != 0)) {
        DebugLog(8, "%s: Getting ConfigSpace From BSF failed ", __func__);
        return ZV_ERR_OS_CMD_FAILED;
    }
    U8 space[256];
    std::memset(space, 0, sizeof space);
    // A byte image, not a string: the whole buffer was zeroed first.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(space, r.out.data(), r.out.size() < sizeof space ? r.out.size() : sizeof space);
    std::memcpy(buffer, space, length < sizeof space ? length : sizeof space);
    driver.answer();
    return 0;
}

void DestroyMgmtHandles() {
    gItChannel.destroyHandles(CZVSystem_GetCount(&gZVSystemIT), [](uint32_t i, int rc) {
        if (rc != 0)
            DebugLog(8, "%s: vmk_MgmtUserDestroy failed for the mgmtHandle[%d] and rval = %d", "DestroyMgmtHandles",
                     static_cast<int>(i), rc);
        else
            DebugLog(2, "%s: vmk_MgmtUserDestroy is successful for the mgmtHandle[%d] and rval = %d",
                     "DestroyMgmtHandles", static_cast<int>(i), rc);
    });
}

U32 GetDriverParams(vmk_MgmtUserHandle handle) {
    DebugLog(2, "%s:zmtGetDriverParams ()", __func__);
    U8 rec[32];
    std::memset(rec, 0, sizeof rec);
    if (gItChannel.invoke(handle, kDriverParamsCallback, rec) != 0) {
        DebugLog(8, "%s:zmtGetDriverParams (Status %x)", __func__, ZV_ERR_NO_EXT_DIAG_QUERY);
        return ZV_ERR_NO_EXT_DIAG_QUERY;
    }
    DebugLog(2, "%s: Driver Params Value %x-%x", __func__, (rec[13] >> 1) & 1, rec[13] & 1);
    return (rec[13] & 0x02) ? 0u : U32(ZV_ERR_NO_EXT_DIAG_QUERY);
}

U32 SetupAenHandler() {
    std::lock_guard<std::mutex> lock(gEventMonitorMutex);
    DebugLog(1, "RegisterMonitorSignal: Entry");
    if (gpThreadArgs)
        return 0;
    gpThreadArgs = static_cast<MonitorArgs *>(std::calloc(1, sizeof(MonitorArgs)));
    if (!gpThreadArgs) {
        DebugLog(8, "RegisterMonitorSignal: memory alloc failed!!");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    gpThreadArgs->wake[0] = gpThreadArgs->wake[1] = -1;
    int inCos = 0;
    if (VmkuserCompat_InCOS(&inCos) != 0) {
        std::free(gpThreadArgs);
        gpThreadArgs = nullptr;
        return ZV_ERR_THREAD_FAILED;
    }
    gpThreadArgs->descriptor = ghTessDev;
    // The native driver calls up itself; a poll on no descriptor would never wake.
    if (ghTessDev >= 0) {
        DebugLog(2, "RegisterMonitorSignal: Register Hardware Dev");
        if (pipe2(gpThreadArgs->wake, O_CLOEXEC) != 0 ||
            pthread_create(&gpThreadArgs->thread, nullptr, vm_monitor, gpThreadArgs) != 0) {
            DebugLog(8, "RegisterMonitorSignal: pthread_create failed");
            closeWake(gpThreadArgs);
            std::free(gpThreadArgs);
            gpThreadArgs = nullptr;
            return ZV_ERR_THREAD_FAILED;
        }
        gpThreadArgs->started = true;
    }
    DebugLog(1, "RegisterMonitorSignal: Exit");
    return 0;
}

U32 setupEnclosureFaultMonitor() {
    std::lock_guard<std::mutex> g(gEnclosureMonitorMutex);
    if (gpThreadEnclosureMonitorArgs) {
        {
            std::lock_guard<std::mutex> state(gEnclosureMonitorStateMutex);
            if (gEnclosureMonitorRunning)
                return 0;
        }
        // The last monitor ended on an interval of 0: it is joined and a new one started.
        pthread_join(gpThreadEnclosureMonitorArgs->thread, nullptr);
        std::free(gpThreadEnclosureMonitorArgs);
        gpThreadEnclosureMonitorArgs = nullptr;
    }
    auto *args = static_cast<EnclosureMonitorArgs *>(std::calloc(1, sizeof(EnclosureMonitorArgs)));
    if (!args)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    {
        std::lock_guard<std::mutex> state(gEnclosureMonitorStateMutex);
        gEnclosureMonitorRunning = true;
    }
    if (pthread_create(&args->thread, nullptr, enclosureMonitor, nullptr) != 0) {
        std::lock_guard<std::mutex> state(gEnclosureMonitorStateMutex);
        gEnclosureMonitorRunning = false;
        std::free(args);
        return ZV_ERR_THREAD_FAILED;
    }
    gpThreadEnclosureMonitorArgs = args;
    return 0;
}

void CleanupAenHandler() {
    gQuitAEN = 1;
    gZVExitEnclosureMonitor = 1;
    // Taken out under the lock, joined outside it: the monitor may be waiting
    // for the registration table, whose holder may be waiting for this lock.
    MonitorArgs *ending = nullptr;
    {
        std::lock_guard<std::mutex> lock(gEventMonitorMutex);
        if (gpThreadArgs) {
            int inCos = 0;
            if (VmkuserCompat_InCOS(&inCos) != 0) {
                DebugLog(8, "%s: VmkuserCompat_InCOS failed!", __func__);
                return;
            }
            std::swap(ending, gpThreadArgs);
        }
    }
    if (ending) {
        if (ending->started) {
            const char wake = 1;
            if (write(ending->wake[1], &wake, 1) != 1)
                DebugLog(8, "%s: wake failed, errno = 0x%x", __func__, static_cast<U32>(errno));
            DebugLog(2, "%s: Calling pthread_join", __func__);
            int rc = pthread_join(ending->thread, nullptr);
            if (rc != 0)
                DebugLog(8, "%s: pthread_join failed with return value = 0x%x", __func__, rc);
        }
        closeWake(ending);
        std::free(ending);
    }
    std::lock_guard<std::mutex> g(gEnclosureMonitorMutex);
    if (gpThreadEnclosureMonitorArgs) {
        int inCos = 0;
        if (VmkuserCompat_InCOS(&inCos) != 0) {
            DebugLog(8, "%s: VmkuserCompat_InCOS failed!", __func__);
            return;
        }
        // The monitor sees the flag between its steps; it is joined, not cancelled,
        // so that it never ends holding a controller's lock.
        DebugLog(2, "%s: Calling pthread_join", __func__);
        pthread_join(gpThreadEnclosureMonitorArgs->thread, nullptr);
        DebugLog(2, "%s: After Join, freeing gpThreadEnclosureMonitorArgs", __func__);
        std::free(gpThreadEnclosureMonitorArgs);
        gpThreadEnclosureMonitorArgs = nullptr;
    }
    gQuitAEN = 0;
}

// Process-exit hook: cleans up once, in the process that initialised the library.
// The hook keeps the name the library has always given it.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
__attribute__((destructor)) static void _Parvelit_fini() {
    DebugLog(1, "%s: Entry pid 0x%x", __func__, static_cast<U32>(getpid()));
    if (gParentPid != 0 && gParentPid == getpid()) {
        DebugLog(1, "%s: Calling CleanLibrary", __func__);
        CleanLibrary();
    }
}

} // namespace parvelit
