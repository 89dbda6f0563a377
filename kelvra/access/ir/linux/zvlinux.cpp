// Host services of the IR library that need no driver channel: host SCSI
// disk names, INQUIRY through the host's disk nodes, and the partition
// tables of host disks.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "KlvSeams.h"
#include "VmkUser.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kDetailsSize = 112;
// Requests of the host's SCSI disk nodes.
const unsigned long kScsiIoctlSendCommand = 1, kScsiIoctlGetIdLun = 0x5382;

struct Fd {
    int fd;
    explicit Fd(const std::string &path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// A whole 512-byte block, or false.
bool readBlock(int fd, U8 *block) {
    size_t got = 0;
    while (got < 512) {
        const ssize_t n = ::read(fd, block + got, 512 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got == 512;
}

U8 *details(U8 *info, U32 size, U32 index) {
    const U64 at = 8 + U64(kDetailsSize) * index;
    return at + kDetailsSize <= size ? info + at : nullptr;
}

void setHeader(U8 *info, U32 size, U32 style, U32 count) {
    if (size < 8)
        return;
    std::memcpy(info, &style, 4);
    std::memcpy(info + 4, &count, 4);
}

const U8 kEfiSystemGuid[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                               0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

} // namespace

U32 get_os_device_name_from_device_number(int number, char *letters) {
    letters[0] = 0;
    if (number < 0 || number > 701)
        return 0x8022;
    if (number < 26) {
        letters[0] = static_cast<char>('a' + number);
        letters[1] = 0;
    } else {
        letters[0] = static_cast<char>('a' + number / 26 - 1);
        letters[1] = static_cast<char>('a' + number % 26);
        letters[2] = 0;
    }
    return 0;
}

U32 ProcessMBRPartition(const U8 *sector, U8 *info, U32 size) {
    if (!info)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    ByteReader s(sector, 512);
    U32 count = 0;
    for (int i = 0; i < 4; ++i)
        count += s.le32(446 + 16 * static_cast<size_t>(i) + 12) != 0;
    DebugLog("ProcessMBRPartition: numPartitions %d", static_cast<int>(count));
    setHeader(info, size, 0, count);
    U32 k = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t e = 446 + 16 * static_cast<size_t>(i);
        const U64 sectors = s.le32(e + 12);
        if (!sectors)
            continue;
        U8 *d = details(info, size, k++);
        if (!d)
            continue;
        d[0] = s.u8(e) == 0x80 ? 1 : 0;
        d[1] = s.u8(e + 4);
        const U64 mb = sectors >> 11;
        std::memcpy(d + 8, &sectors, 8);
        std::memcpy(d + 16, &mb, 8);
    }
    return 0;
}

U32 ProcessGPTPartition(int fd, U8 *info, U32 size) {
    U8 header[512];
    if (!readBlock(fd, header)) {
        DebugLog("ProcessGPTPartition: Failed to read GPT Header");
        setHeader(info, size, 1, 0);
        return 0x8023;
    }
    DebugHexDump("GUID Partition Table Header", header, 92);
    if (std::memcmp(header, "EFI PART", 8) != 0) {
        DebugLog("ProcessGPTPartition: Invalid GPT, Partition table header signature is wrong");
        return 0x8023;
    }
    ByteReader h(header, sizeof header);
    const U32 entries = h.le32(80), entrySize = h.le32(84);
    if (entries <= 3) {
        setHeader(info, size, 1, 0);
        return 0;
    }
    // Four entries to a block; an entry size outside 1..128 would leave the block, so such entries are not read.
    const U32 blocks = entries / 4 > 4096 ? 4096 : entries / 4;
    U32 st = 0, count = 0;
    for (U32 b = 0; b < blocks; ++b) {
        U8 block[512];
        if (!readBlock(fd, block)) {
            DebugLog("ProcessGPTPartition: Failed to read GPT Entry... block read #%d", static_cast<int>(b));
            st = 0x8023;
            continue;
        }
        st = 0;
        if (entrySize == 0 || entrySize > 128)
            continue;
        for (U32 i = 0; i < 4; ++i) {
            const U8 *e = block + static_cast<size_t>(i) * entrySize;
            if (e[0] == 0)
                continue;
            ByteReader r(e, 128);
            if (U8 *d = details(info, size, count)) {
                d[0] = std::memcmp(e, kEfiSystemGuid, 16) == 0 ? 1 : 0;
                d[1] = 0xEE;
                const U64 first = r.le64(32), last = r.le64(40);
                const U64 sectors = last + 1 - first, mb = sectors >> 11;
                std::memcpy(d + 8, &sectors, 8);
                std::memcpy(d + 16, &mb, 8);
                std::memcpy(d + 24, e, 16);
                std::memcpy(d + 40, e + 56, 72);
            }
            ++count;
        }
    }
    setHeader(info, size, 1, count);
    return st;
}

U32 GetPartitionInfoFunc(U32 ctrlId, U32 deviceNumber, U8 *info, U32 size) {
    DebugLog("GetPartitionInfoFunc Entry: ctrlId %d, dev_num %d", static_cast<int>(ctrlId),
             static_cast<int>(deviceNumber));
    if (!info) {
        DebugLog("GetPartitionInfoFunc: ZV_PARTITION_INFO_T passed in as NULL");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    int inCos = 0;
    if (VmkuserCompat_InCOS(&inCos) != 0) {
        DebugLog("\n Vmkuser status failed");
        return 0xFFFFFFFF;
    }
    char uid[256] = {};
    U32 st = get_vm_os_device_name_from_device_number(ctrlId, deviceNumber, uid);
    if (st != 0) {
        DebugLog("GetPartitionInfoFunc: get_vm_os_device_name_from_device_number failed, rval 0x%x\n", st);
        return st;
    }
    std::string path;
    if (inCos) {
        char node[32] = {};
        if (map_deviceUID_to_device_node(uid, node) != 0)
            return 0x8023;
        path = "/dev/" + std::string(node);
    } else {
        path = "/dev/disks/" + std::string(uid);
    }
    if (path.find("/../") != std::string::npos || path.find('/', 11) != std::string::npos) {
        DebugLog("GetPartitionInfoFunc: refused device name %s\n", uid);
        return 0x8023;
    }
    Fd disk(kelvra::seams::hostPath(path));
    if (disk.fd < 0) {
        DebugLog("GetPartitionInfoFunc: failed to open handle to device errno %d devname %s\n", errno, path.c_str());
        return 0x8023;
    }
    U8 mbr[512];
    if (!readBlock(disk.fd, mbr)) {
        DebugLog("GetPartitionInfoFunc: failed to read from device %s", path.c_str());
        return 0x8023;
    }
    if (mbr[450] == 0xEE)
        return ProcessGPTPartition(disk.fd, info, size);
    return ProcessMBRPartition(mbr, info, size);
}

namespace {

U32 partitionRequest(ZV_LIB_CMD_PARAM_T *request, U32 deviceNumber) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(request->pData, 0, request->dataSize);
    const U32 st =
        GetPartitionInfoFunc(request->ctrlId, deviceNumber, static_cast<U8 *>(request->pData), request->dataSize);
    if (st != 0)
        DebugLog("GetPartitionInfo: GetPartitionInfoFunc failed rval = 0x%x\n", st);
    return st;
}

} // namespace

U32 GetPartitionInfo(ZV_LIB_CMD_PARAM_T *request) { return partitionRequest(request, request->cmdParam_1b[0]); }

U32 GetPartitionInfoExt(ZV_LIB_CMD_PARAM_T *request) { return partitionRequest(request, request->cmdParam_2b[0]); }

// The host disk /dev/sd<letters> of a device number, and its SCSI address.
U32 get_os_channel_target_lun(const char *path, U8 *address) {
    Fd node(kelvra::seams::hostPath(path));
    if (node.fd < 0) {
        DebugLog("get_os_channel_target_lun: failed to open handle to device %s with errno = %d\n", path, errno);
        return 0x8024;
    }
    U32 idlun[2] = {0, 0};
    if (::ioctl(node.fd, kScsiIoctlGetIdLun, idlun) != 0) {
        DebugLog("get_os_channel_target_lun: ioctl SCSI_IOCTL_GET_IDLUN failed\n");
        return 0x8017;
    }
    address[0] = static_cast<U8>(idlun[0] >> 24); // port (host) number
    address[1] = static_cast<U8>(idlun[0] >> 16); // path id (channel)
    address[2] = static_cast<U8>(idlun[0]);       // target id
    address[3] = static_cast<U8>(idlun[0] >> 8);  // LUN
    return 0;
}

U32 GetDeviceSCSIAddress(U32 hostNo, int deviceNumber, U8 *address, char *name) {
    char letters[4];
    U32 st = get_os_device_name_from_device_number(deviceNumber, letters);
    if (st != 0)
        return st;
    std::snprintf(name, 16, "/dev/sd%s", letters);
    st = get_os_channel_target_lun(name, address);
    DebugLog("GetDeviceSCSIAddress: %s rval 0x%x\n", name, st);
    if (st == 0 && address[0] != hostNo) {
        DebugLog("GetDeviceSCSIAddress: Device %s is attached to ctrl(%d) and not to Ctrl(%d)", name, address[0],
                 static_cast<int>(hostNo));
        return 0x8118;
    }
    return st;
}

U32 FireSCSIInquiryByDevName(const char *path, U8 page, U32 length, U8 *data) {
    if (length > 96)
        length = 96;
    std::memset(data, 0, length);
    Fd node(kelvra::seams::hostPath(path));
    if (node.fd < 0) {
        DebugLog("FireSCSIInquiryByDevName: failed to open handle to device\n");
        return 0xFFFFFFFF;
    }
    U8 record[8 + 96] = {};
    const U32 inLen = 0, outLen = 96;
    std::memcpy(record, &inLen, 4);
    std::memcpy(record + 4, &outLen, 4);
    const U8 cdb[6] = {0x12, static_cast<U8>(page ? 1 : 0), page, 0, 96, 0};
    std::memcpy(record + 8, cdb, 6);
    if (::ioctl(node.fd, kScsiIoctlSendCommand, record) != 0) {
        DebugLog("FireSCSIInquiryByDevName: ioctl SCSI_IOCTL_SEND_COMMAND failed\n");
        return 0xFFFFFFFF;
    }
    std::memcpy(data, record + 8, length);
    DebugHexDump("Vpd83 data for osdrive", data, length);
    return 0;
}

U32 FireScsiInquiryByDevNum(int number, U8 page, U32 length, U8 *data) {
    char letters[4];
    const U32 st = get_os_device_name_from_device_number(number, letters);
    if (st != 0) {
        DebugLog("FireScsiInquiryByDevNum::get_os_device_name_from_device_number dev_num %d failed!! rval %X\n", number,
                 st);
        return st;
    }
    char path[16];
    std::snprintf(path, sizeof path, "/dev/sd%s", letters);
    return FireSCSIInquiryByDevName(path, page, length, data);
}

// Page 0x83 of a host disk on the controller's host.
U32 GetOSVPD83Func(U32 hostNo, int deviceNumber, U8 *address, char *name, U8 *page96) {
    U32 st = GetDeviceSCSIAddress(hostNo, deviceNumber, address, name);
    if (st != 0)
        return st;
    U8 data[96];
    st = FireScsiInquiryByDevNum(deviceNumber, 0x83, sizeof data, data);
    if (st != 0)
        return st;
    if (data[1] != 0x83)
        return 0x8017;
    const U32 n = static_cast<U32>(data[3]) + 4 < 96 ? static_cast<U32>(data[3]) + 4 : 96;
    std::memcpy(page96, data, n);
    return 0;
}

int ParseKernelRelease(const char *release, int *major, int *minor) {
    const char *dot = std::strchr(release, '.');
    if (!dot) {
        DebugLog("zv_get_kernel_version: kernel version has no dots!!\n");
        return -1;
    }
    *major = static_cast<int>(std::strtol(release, nullptr, 10));
    *minor = static_cast<int>(std::strtol(dot + 1, nullptr, 10));
    DebugLog("zv_get_kernel_version: %s, major: %i,  minor: %i\n", release, *major, *minor);
    return 0;
}

int zv_get_kernel_version(int *major, int *minor) {
    struct utsname u;
    if (uname(&u) != 0) {
        std::perror("zv_get_kernel_version: uname failed\n");
        return -1;
    }
    return ParseKernelRelease(u.release, major, minor);
}

U32 GetOSVersion(TZ_DRV_DRIVER_VERSION *version) {
    struct utsname u;
    if (uname(&u) == 0) {
        const size_t n = std::min(std::strlen(u.sysname), sizeof version->osName - 1);
        std::memcpy(version->osName, u.sysname, n);
        version->osName[n] = 0;
    } else {
        DebugLog("GetDriverVersion: uname failed, errno %d\n", errno);
    }
    int major = 0, minor = 0;
    if (zv_get_kernel_version(&major, &minor) == 0)
        std::snprintf(version->osVersion, sizeof version->osVersion, "%d.%d", major, minor);
    DebugLog("GetOSVersion: osname %s, osver %s", version->osName, version->osVersion);
    return 1;
}

} // namespace parvelir
