// ESXi platform layer of the IR library: the native driver's management
// interface (one per driver instance), the legacy control device, the driver
// and ZMI pass-throughs, PCI configuration space and the exit hook.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ByteReader.h"
#include "DriverReads.h"
#include "HeldAnswers.h"
#include "HostCommand.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

kelvra::access::MgmtChannel gIrChannel;
static int ghTessDev = -1;
static pid_t gParentPid = 0;

using kelvra::util::ByteReader;

namespace {

const U32 kIocInfoCallback = kelvra::access::kDriverIocInfo;
const U32 kPciInfoCallback = kelvra::access::kDriverPciInfo;
const U32 kEventEnableCallback = kelvra::access::kDriverEventEnable;
const U32 kZmiCallback = 0x1b;
const U32 kDriverParamsCallback = 0x1a;
const U32 kIocInfoRecord = 92;
const U32 kPciInfoPayload = 268;
const U32 kPciInfoDeclared = 152;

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

// The callback table of the IR library's management interface, as the
// driver registers it: the kernel side opens the interface only when every
// entry agrees. The PCI information record sent is longer than the 152 bytes
// declared (see GetPCIInfoFunc). A constant made by the compiler, so no start
// of the program writes it.
struct CallbackTable {
    vmk_MgmtCallbackInfo e[11];
    constexpr CallbackTable() : e{} {
        const std::pair<uint64_t, uint32_t> kernel[] = {{0x10, kIocInfoRecord},
                                                        {0x11, kPciInfoDeclared},
                                                        {0x12, 56},
                                                        {0x13, 32},
                                                        {0x14, 28},
                                                        {0x15, 40012},
                                                        {0x16, 12},
                                                        {0x17, 24},
                                                        {0x1b, 96},
                                                        {0x1a, 32}};
        int i = 0;
        for (const auto &k : kernel)
            e[i++] = kernelEntry(k.first, k.second);
        e[i].location = VMK_MGMT_CALLBACK_USER;
        e[i].callback = upcall;
        e[i].paramTypes[0] = 2;
        e[i].callbackId = 0x18;
    }
};
CallbackTable msgptIoctl;
static_assert(CallbackTable().e[10].callbackId == 0x18, "the table is a compile-time constant");

// The size the interface declares for a one-parameter callback.
uint32_t declaredSize(U32 id) {
    for (const vmk_MgmtCallbackInfo &e : msgptIoctl.e)
        if (e.callbackId == id && e.numParams == 1)
            return e.paramSizes[0];
    return 0;
}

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

void logIocInfo(const U8 *info) {
    ByteReader r(info, kIocInfoRecord);
    DebugLog("vmwareNativeDriverDiscovery: IOCNumber 0x%x AdapterType 0x%x PortNumber 0x%x PCIId 0x%x HwRev 0x%x\n",
             r.le32(0), r.le32(12), r.le32(16), r.le32(20), r.le32(24));
    DebugLog("vmwareNativeDriverDiscovery: SubSystemDevice 0x%x SubSystemVendor 0x%x FWVersion 0x%x BIOSVersion 0x%x "
             "DriverVersion %.32s\n",
             r.le32(28), r.le32(32), r.le32(40), r.le32(44), reinterpret_cast<const char *>(info + 48));
    DebugLog("vmwareNativeDriverDiscovery: ScsiId 0x%x PciInfo 0x%x SegmentId 0x%x\n", r.u8(81), r.le32(84),
             r.le32(88));
}

// The driver's whole IOC information record of each interface, held as the
// other driver records are; the shorter payload read is a part of it.
thread_local HeldRecords gHeldIocRecord;

int InvokeIocInfo(vmk_MgmtUserHandle handle, U8 *record) {
    return gHeldIocRecord.call(handle, record, kIocInfoRecord,
                               [&] { return gIrChannel.invoke(handle, kIocInfoCallback, record); });
}

} // namespace

U32 OSSpecificInitialize() {
    gParentPid = getpid();
    struct stat st;
    if (stat(kelvra::seams::hostPath("/etc/vmware").c_str(), &st) == 0)
        return 0;
    DebugLog("\n VmWare Library on Non VmWare System Exiting..");
    return ZV_ERR_NOT_VMWARE_HOST;
}

void OSSpecificUninitialize() {}

U32 vmwareNativeDriverDiscovery() {
    DebugLog("vmwareNativeDriverDiscovery: Entry");
    bool firstAdapter = true;
    for (U32 n = 0; n < kelvra::access::kMgmtHandleSlots; ++n) {
        vmk_MgmtUserHandle handle = 0;
        int rc = gIrChannel.open("msgptIoctlInterface", n, 0xFA000000u | ((n & 0xFF) << 16), "DVN", msgptIoctl.e, 11,
                                 &handle);
        if (rc != 0)
            continue;
        DebugLog("nativeDriverDiscovery: Adapter with minor version %d rc %d\n", static_cast<int>(n), rc);
        rc = vmk_MgmtUserBegin(handle);
        if (rc != 0) {
            DebugLog("vmwareNativeDriverDiscovery: vmk_MgmtUserBegin failed rc = %d\n", rc);
            continue;
        }
        gIrChannel.setNative();
        U8 info[kIocInfoRecord];
        std::memset(info, 0, sizeof info);
        // An answer whose adapter type does not fit its byte is no answer: it
        // is not held, and the instance is not taken for one of another kind.
        bool failed;
        {
            HeldCheck check;
            rc = InvokeIocInfo(handle, info);
            failed = rc != 0 || ByteReader(info, sizeof info).le32(12) > 0xFF;
            if (!failed)
                check.accept();
        }
        if (rc != 0)
            DebugLog("vmwareNativeDriverDiscovery : vmk_MgmtUserCallbackInvoke failed, rc = %d\n", rc);
        else if (failed)
            DebugLog("vmwareNativeDriverDiscovery: unreadable IOC information\n");
        else
            logIocInfo(info);
        const U32 count = GetCount();
        if (count > 63) {
            DebugLog("vmwareNativeDriverDiscovery: controller count has reached ZV_MAX_CONTROLLERS");
            break;
        }
        gIrChannel.setHandle(count, handle);
        U32 st = 0;
        CZVCtrl *rec = AddCtrl(n, &st);
        if (!rec) {
            DebugLog("DiscoverCtrl: InitMutex Failed Return Value 0x%x!! \n", st);
            gIrChannel.setHandle(count, 0);
            return st;
        }
        rec->m_ctrlType = kCtrlTypeIT;
        if (failed) {
            // The instance is there: it keeps its place in the list, as a
            // controller that answers nothing, so that no other takes it.
            rec->discoveryStatus = ZV_ERR_OS_CMD_FAILED;
            DebugLog("vmwareNativeDriverDiscovery: controller 0x%x listed as failed\n", rec->m_id);
            continue;
        }
        ByteReader r(info, sizeof info);
        rec->m_adapterType = r.u8(12);
        rec->m_portNum = r.le32(16);
        rec->m_iocNumber = r.le32(0);
        DebugLog("vmwareNativeDriverDiscovery: GetPortNo = %d, id = 0x%X, handle = 0x%x\n",
                 static_cast<int>(rec->m_portNum), rec->m_id, rec->m_handle);
        if (firstAdapter) {
            U8 params[32];
            std::memset(params, 0, sizeof params);
            rc = gIrChannel.invoke(handle, kDriverParamsCallback, params);
            if (rc != 0) {
                // What the driver supports is not known: the controller is
                // listed as failed, and the next one's driver is asked.
                DebugLog("vmwareNativeDriverDiscovery: GetNativeDriverParameters failed. rval = 0x%x\n",
                         static_cast<U32>(rc));
                rec->discoveryStatus = ZV_ERR_OS_CMD_FAILED;
                DebugLog("vmwareNativeDriverDiscovery: controller 0x%x listed as failed\n", rec->m_id);
                continue;
            }
            if (params[12] == 0) {
                DebugLog("vmwareNativeDriverDiscovery: Driver doesn't support 64 bit application, please update the "
                         "driver.\n");
                // Not registered after all.
                RemoveCtrl(rec->m_id);
                gIrChannel.setHandle(count, 0);
                return ZV_ERR_DRIVER_NOT_64BIT;
            }
        }
        firstAdapter = false;
    }
    DebugLog("vmwareNativeDriverDiscovery: EXIT");
    return 0;
}

U32 OSSpecificInit() {
    const std::string dev = kelvra::seams::hostPath("/dev/zmt3ctl");
    // A start after an exit opens the device afresh.
    if (ghTessDev >= 0) {
        close(ghTessDev);
        ghTessDev = -1;
    }
    struct stat sb;
    if (stat(dev.c_str(), &sb) != 0)
        return 0;
    ghTessDev = open(dev.c_str(), O_RDWR | O_CLOEXEC);
    return ghTessDev < 0 ? U32(ZV_ERR_NOT_VMWARE_HOST) : 0u;
}

U32 OSSpecificDiscoverCtrl() {
    for (U32 port = 0; port <= 254; ++port) {
        const U32 count = GetCount();
        if (count >= ZV_MAX_CONTROLLERS) {
            DebugLog("OSSpecificDiscoverCtrl: controller count has reached ZV_MAX_CONTROLLERS");
            break;
        }
        // The port is probed through a record of its own, removed again when it holds no controller.
        U32 st = 0;
        CZVCtrl *rec = AddCtrl(port, &st);
        if (!rec) {
            DebugLog("DiscoverCtrl: InitMutex Failed Return Value 0x%x!! \n", st);
            return st;
        }
        rec->m_ctrlType = kCtrlTypeIT;
        U8 info[80];
        std::memset(info, 0, sizeof info);
        st = GetAdapterInfo(rec->m_id, info);
        rec->m_adapterType = info[0];
        DebugLog("OSSpecificDiscoverCtrl: AdapterType is %d \n", rec->m_adapterType);
        if (st == 0 && rec->m_adapterType == 6) {
            // Without sysfs the host number comes from the driver's proc entries; 0 when not found.
            U32 host = 0;
            if (zv_proc_get_host_no(rec->m_id, &host) == 0)
                rec->m_portNum = host;
            DebugLog("OSSpecificDiscoverCtrl: GetPortNo = %d, id = 0x%X, handle = %d\n",
                     static_cast<int>(rec->m_portNum), rec->m_id, static_cast<int>(rec->m_handle));
        } else {
            RemoveCtrl(rec->m_id);
            DebugLog("OSSpecificDiscoverCtrl: GetAdapterInfo failed for scsi port %d. rval 0x%x\n",
                     static_cast<int>(port), st);
        }
    }
    DebugLog("OSSpecificDiscoverCtrl: Controller count = %d\n", static_cast<int>(GetCount()));
    return 0;
}

U32 GetAdapterInfo(U32 ctrlId, U8 *info80) {
    std::memset(info80, 0, 80);
    return DriverPassThru(ctrlId, kIocInfoCallback, info80, 80);
}

// The whole 92-byte IOC information record of the management interface.
U32 GetNativeIocInfo(U32 ctrlId, U8 *info92) {
    std::memset(info92, 0, kIocInfoRecord);
    return InvokeIocInfo(gIrChannel.handle(ctrlId & 0xFFFF), info92) == 0 ? 0u : U32(ZV_ERR_OS_CMD_FAILED);
}

namespace {

// What the driver says of a controller, read once in requests that may hold.
thread_local HeldRecords gHeldDriverInfo;

U32 askDriver(U32 ctrlId, U32 request, void *buffer, U32 length) {
    CZVCtrl *ctrl = GetCtrl(ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    if (!gIrChannel.native() && ghTessDev == -1) {
        if (request == kIocInfoCallback)
            DebugLog("DriverPassThru: Invalid device handle for Gen2 controller scan.\n");
        return ZV_ERR_INVALID_CTRL;
    }
    std::vector<uint8_t> rec = kelvra::access::MgmtChannel::passThruRecord(ctrl->m_handle, buffer, length);
    // The driver copies the declared size: the record is at least that long.
    if (gIrChannel.native() && rec.size() < declaredSize(request))
        rec.resize(declaredSize(request), 0);
    int rc;
    if (gIrChannel.native() && request == kIocInfoCallback && rec.size() == kIocInfoRecord) {
        rc = InvokeIocInfo(gIrChannel.handle(ctrlId & 0xFFFF), rec.data());
    } else if (gIrChannel.native()) {
        rc = gIrChannel.invoke(gIrChannel.handle(ctrlId & 0xFFFF), request, rec.data());
    } else {
        const unsigned long code = controlCode(request);
        rc = code ? ioctl(ghTessDev, code, rec.data()) : -1;
    }
    if (rc != 0) {
        DebugLog("DriverPassThru: IOCTL Failed, rval = %d, errno = %d\n", rc, errno);
        return ZV_ERR_OS_CMD_FAILED;
    }
    if (buffer && length)
        std::memcpy(buffer, rec.data() + kelvra::access::kDriverRecordHeader, length);
    return 0;
}

} // namespace

U32 DriverPassThru(U32 ctrlId, U32 request, void *buffer, U32 length) {
    return kelvra::access::driverRead(gHeldDriverInfo, ctrlId, request, buffer, length,
                                      [&] { return askDriver(ctrlId, request, buffer, length); });
}

U32 SendZmiIoctl(ZV_ZMI_IOCTL_T *req) {
    CZVCtrl *ctrl = GetCtrl(req->ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    if (gIrChannel.native()) {
        DebugLog("SendMsgptIoctl Entry\n");
        kelvra::access::MgmtCallResult r =
            gIrChannel.sendZmi(gIrChannel.handle(req->ctrlId & 0xFFFF), kZmiCallback, ctrl->m_iocNumber, *req);
        if (r.rc == 0)
            return 0;
        if (r.err == EAGAIN)
            return static_cast<U32>(r.rc);
        DebugLog("SendZmiIoctl: Vmware Native Driver IOCTL Failed, rval = %d, errno = %d\n", r.rc, r.err);
        return ZV_ERR_OS_CMD_FAILED;
    }
    // The legacy driver: the control device, addressed by the probed port.
    kelvra::access::MgmtCallResult r = kelvra::access::sendZmiOverControlDevice(ghTessDev, ctrl->m_handle, *req);
    if (r.noMemory) {
        DebugLog("SendZmiIoctl: Memory Alloc failed\n");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    if (r.rc == 0)
        return 0;
    if (r.err == EAGAIN)
        return static_cast<U32>(r.rc);
    DebugLog("SendZmiIoctl: Linux IOCTL Failed, rval = %d, errno = %d\n", r.rc, r.err);
    return ZV_ERR_OS_CMD_FAILED;
}

U32 ResetControllerFunc(U32 ctrlId) {
    DebugLog("ResetControllerFunc: Entry\n");
    if (const U32 blocked = WriteBlocked("ResetControllerFunc"))
        return blocked;
    U8 rec[12];
    std::memset(rec, 0, sizeof rec);
    int rc = -1;
    if (gIrChannel.native()) {
        rc = gIrChannel.invoke(gIrChannel.handle(ctrlId & 0xFFFF), 0x16, rec);
    } else if (ghTessDev >= 0) {
        const U32 handle = GetCtrlHandle(ctrlId);
        std::memcpy(rec, &handle, 4);
        rc = ioctl(ghTessDev, 0xC00C4C18ul, rec);
    }
    if (rc != 0)
        DebugLog("ResetControllerFunc: hard reset failed, rval 0x%x\n", static_cast<U32>(rc));
    return static_cast<U32>(rc);
}

// PCI configuration space from the driver, else from the host's pci-info
// utility. With the management interface the driver moves the size the
// interface declares: the space as far as that record reaches.
U32 GetPCIInfoFunc(U32 ctrlId, U8 *buffer, U32 length, U32 *fromDriver) {
    if (!buffer)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U8 payload[kPciInfoPayload];
    std::memset(payload, 0, sizeof payload);
    const U32 n = length < sizeof payload ? length : static_cast<U32>(sizeof payload);
    const LibraryReads::Mark driver;
    if (DriverPassThru(ctrlId, kPciInfoCallback, payload, sizeof payload) == 0) {
        std::memcpy(buffer, payload, n);
        if (fromDriver) {
            const U32 moved = gIrChannel.native() ? declaredSize(kPciInfoCallback) : kPciInfoPayload + 12;
            *fromDriver = moved > 12 ? moved - 12 : 0;
        }
        DebugLog("GetPCIInfoFunc: Obtained pPciConfigSpace successfuly \n");
        return 0;
    }
    DebugLog("GetPCIInfoFunc: PCI_CONFIG_SPACE Page is not supported by driver \n");
    if (fromDriver)
        *fromDriver = 0;
    // The host's utility answers for the driver's failure.
    const U32 st = GetHostPCIConfigSpace(ctrlId, buffer, length);
    if (st == 0)
        driver.answer();
    return st;
}

namespace {

// The utility found on PATH, else the fixed one, run by its path with an
// argument vector.
U32 readHostPCIConfigSpace(U32 ctrlId, U8 *buffer, U32 length) {
    char utility[200] = "pci-info";
    const char *found = kelvra::access::GetPathOfUtility(utility, sizeof utility,
                                                         [](const std::string &line) { DebugLog("%s", line.c_str()); });
    const std::string tool = found ? std::string(found) : kelvra::seams::hostPath("/usr/libexec/pci-info");
    int inCos = 0;
    kelvra::access::HostCommandResult r;
    if (VmkuserCompat_InCOS(&inCos) != 0) {
        DebugLog("GetConfigSpaceFromBSF: VmkuserCompat_InCOS failed!");
    } else {
        r = kelvra::access::runHostCommand(tool,
                                           {"-b", std::to_string(GetCtrlBus(ctrlId)), "-s",
                                            std::to_string(GetCtrlDev(ctrlId)), "-f",
                                            std::to_string(GetCtrlFunc(ctrlId)), "-c"},
                                           256);
        if (!r.started) {
            if (inCos)
                DebugLog("GetConfigSpaceFromBSF: popen call failed\n");
            else
                DebugLog("Failed to execute %s\n", "/usr/libexec/pci-info");
        } else {
            if (r.readFailed)
                DebugLog("GetConfigSpaceFromBSF: Failed to read from %s", "/usr/libexec/pci-info");
            // In the service console the exit status is not asked for.
            if (!inCos && r.exitStatus != 0)
                DebugLog("GetConfigSpaceFromBSF: Failed to close %s (%d)\n", "/usr/libexec/pci-info", r.exitStatus);
        }
    }
    if (!r.started || r.readFailed || (!inCos && r.exitStatus != 0)) {
        DebugLog("GetPCIInfoFunc: Getting ConfigSpace From BSF failed \n");
        return ZV_ERR_OS_CMD_FAILED;
    }
    U8 space[256];
    std::memset(space, 0, sizeof space);
    // A byte image, not a string: the whole buffer was zeroed first.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(space, r.out.data(), r.out.size() < sizeof space ? r.out.size() : sizeof space);
    std::memcpy(buffer, space, length < sizeof space ? length : sizeof space);
    return 0;
}

// What the host's utility answered for a controller, its failure included.
struct HostSpace {
    U32 ctrlId, length, status;
    std::vector<U8> data;
};

// The host's copy of each controller's configuration space, read once in
// requests that may hold: the utility runs once a command, however many
// requests walk the capabilities past what the driver moved.
thread_local HeldList<HostSpace> gHeldHostSpaces;

} // namespace

U32 GetHostPCIConfigSpace(U32 ctrlId, U8 *buffer, U32 length) {
    if (!heldAnswers().mayHold)
        return readHostPCIConfigSpace(ctrlId, buffer, length);
    const std::size_t key = HeldKey()(ctrlId)(length).hash();
    if (const HostSpace *held =
            gHeldHostSpaces.find(key, [&](const HostSpace &h) { return h.ctrlId == ctrlId && h.length == length; })) {
        if (held->status == 0 && length != 0)
            std::memcpy(buffer, held->data.data(), length);
        return held->status;
    }
    const U32 status = readHostPCIConfigSpace(ctrlId, buffer, length);
    HostSpace read{ctrlId, length, status, {}};
    if (status == 0)
        read.data.assign(buffer, buffer + length);
    gHeldHostSpaces.add(key, std::move(read));
    return status;
}

void DestroyMgmtHandles() {
    gIrChannel.destroyHandles(GetCount(), [](uint32_t i, int rc) {
        if (rc != 0)
            DebugLog("DestroyMgmtHandles: vmk_MgmtUserDestroy failed for the mgmtHandle[%d] and rval = %d\n",
                     static_cast<int>(i), rc);
        else
            DebugLog("DestroyMgmtHandles: vmk_MgmtUserDestroy is successful for the mgmtHandle[%d] and rval = %d\n",
                     static_cast<int>(i), rc);
    });
}

namespace {

// The event monitor's block. It runs only with the control device (the
// native driver calls up itself). A pipe wakes its poll for the stop, so it
// is joined between two turns and never cancelled holding a lock.
struct MonitorArgs {
    struct pollfd pfd;
    int wake[2];
    std::thread *thread;
};
MonitorArgs *gpThreadArgs = nullptr;
std::mutex gEventMonitorMutex;

void closeWake(MonitorArgs *a) {
    for (int fd : a->wake)
        if (fd >= 0)
            close(fd);
}

// Runs on its own copy of the descriptors, taken before the thread starts.
void vm_monitor(MonitorArgs args) {
    while (!gQuitAEN.load()) {
        DebugLog("vm_monitor: pending for poll ");
        struct pollfd fds[2] = {args.pfd, {args.wake[0], POLLIN, 0}};
        fds[0].revents = 0;
        const int rc = poll(fds, 2, -1);
        if (gQuitAEN.load() || fds[1].revents != 0)
            break;
        if (rc < 0 && errno == EINTR) {
            DebugLog("vm_monitor: poll interrupted continuing to poll\n");
            continue;
        }
        const short ev = fds[0].revents;
        // An error or hang-up answers every poll at once: the monitor halts rather than spin.
        if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
            if (ev & POLLERR)
                DebugLog("vm_monitor:  poll failed with return status of POLLERR");
            else if (ev & POLLHUP)
                DebugLog("vm_monitor:  poll failed with return status of POLLHUP");
            else
                DebugLog("vm_monitor:  poll failed with return status of POLL");
            DebugLog("vm_monitor: poll error, halting thread...\n");
            break;
        }
        if (rc == 0) {
            DebugLog("vm_monitor: time out, halting thread ...\n");
            break;
        }
        if (ev & POLLIN) {
            DebugLog("vm_monitor: child has signalled. Check for AEN\n");
            RetrieveNewAens();
            DebugLog("vm_monitor: After processing RetrieveNewAens()\n");
        }
    }
}

} // namespace

U32 SetupAenHandler() {
    std::lock_guard<std::mutex> lock(gEventMonitorMutex);
    DebugLog("RegisterMonitorSignal: Entry\n");
    if (gpThreadArgs)
        return 0;
    gpThreadArgs = new (std::nothrow) MonitorArgs{{ghTessDev, POLLIN, 0}, {-1, -1}, nullptr};
    if (!gpThreadArgs) {
        DebugLog("RegisterMonitorSignal: memory alloc failed!!\n");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    int inCos = 0;
    if (VmkuserCompat_InCOS(&inCos) != 0) {
        delete gpThreadArgs;
        gpThreadArgs = nullptr;
        return ZV_ERR_THREAD_FAILED;
    }
    if (ghTessDev >= 0) {
        DebugLog("RegisterMonitorSignal: Register Hardware Dev");
        bool started = pipe2(gpThreadArgs->wake, O_CLOEXEC) == 0;
        if (started) {
            try {
                gpThreadArgs->thread = new std::thread(
                    vm_monitor,
                    MonitorArgs{gpThreadArgs->pfd, {gpThreadArgs->wake[0], gpThreadArgs->wake[1]}, nullptr});
            } catch (...) {
                started = false;
            }
        }
        if (!started) {
            DebugLog("RegisterMonitorSignal: pthread_create failed\n");
            closeWake(gpThreadArgs);
            delete gpThreadArgs;
            gpThreadArgs = nullptr;
            return ZV_ERR_THREAD_FAILED;
        }
    }
    DebugLog("RegisterMonitorSignal: Exit\n");
    return 0;
}

void CleanupAenHandler() {
    gQuitAEN = 1;
    gZVExitEnclosureMonitor = 1;
    DebugLog("CleanupAenHandler: Entry\n");
    // Taken out under the lock, joined outside it: the monitor may be waiting
    // for the registration table, whose holder may be waiting for this lock.
    MonitorArgs *ending = nullptr;
    {
        std::lock_guard<std::mutex> lock(gEventMonitorMutex);
        std::swap(ending, gpThreadArgs);
    }
    bool existed = ending != nullptr;
    if (ending) {
        if (ending->thread) {
            const char wake = 1;
            if (write(ending->wake[1], &wake, 1) != 1)
                DebugLog("CleanupAenHandler: wake failed, errno = 0x%x\n", errno);
            DebugLog("CleanupAenHandler: Calling pthread_join\n");
            ending->thread->join();
            delete ending->thread;
        }
        DebugLog("CleanupAenHandler: After Join, freeing gpThreadArgs\n");
        closeWake(ending);
        delete ending;
    }
    if (StopEnclosureFaultMonitor()) {
        existed = true;
        DebugLog("CleanupAenHandler: After Join, freeing gpThreadEnclosureMonitorArgs\n");
    }
    if (existed)
        gQuitAEN = 0;
}

// Process-exit hook: cleans up once, in the process that initialised the library.
// The hook keeps the name the library has always given it.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
__attribute__((destructor)) static void _Parvelir_fini() {
    if (gParentPid != 0 && gParentPid == getpid())
        CleanLibrary();
    if (ghTessDev >= 0)
        close(ghTessDev);
    ghTessDev = -1;
}

} // namespace parvelir
