// Host SCSI disks of the IT library: names by number, SCSI addresses and
// INQUIRY through the disk nodes, and a disk's VPD page 0x83.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "HostScsiDisk.h"
#include "zvit.h"

namespace parvelit {

namespace kp = kelvra::access;

U32 get_os_device_name_from_device_number(int number, char *letters, U32 size) {
    std::string text;
    const bool ok = kp::hostDiskLetters(number, text);
    // Written before the result is checked, so with a nonzero size the caller holds a terminated
    // string even on failure.
    if (size)
        std::snprintf(letters, size, "%s", text.c_str());
    if (!ok) {
        DebugLog(8, "%s: invalid device number %d", __func__, number);
        return ZV_ERR_OS_DRIVE_NUMBER;
    }
    return 0;
}

// address is filled only when the query succeeds; on both failures it keeps what the caller had in
// it.
U32 get_os_channel_target_lun(const char *path, ZV_OS_SCSI_ADDRESS *address) {
    kp::HostScsiAddress a;
    int error = 0;
    switch (kp::hostScsiAddress(path, &a, &error)) {
    case kp::HostScsiResult::OpenFailed:
        DebugLog(8, "%s: failed to open handle to device %s with errno = %d", __func__, path, error);
        return ZV_ERR_OS_OPEN_FAILED;
    case kp::HostScsiResult::IoctlFailed:
        DebugLog(8, "%s: ioctl SCSI_IOCTL_GET_IDLUN failed", __func__);
        return ZV_ERR_OS_CMD_FAILED;
    case kp::HostScsiResult::Ok:
        break;
    }
    address->targetId = a.target;
    address->lun = a.lun;
    address->pathId = a.pathId;
    address->portNumber = a.portNumber;
    return 0;
}

U32 GetDeviceSCSIAddress(U32 hostNo, int deviceNumber, ZV_OS_SCSI_ADDRESS *address, char *name, U32 size) {
    // Three letters and the terminator; a disk with letters "b" becomes /dev/sdb.
    char letters[4];
    U32 st = get_os_device_name_from_device_number(deviceNumber, letters, sizeof letters);
    if (st != 0)
        return st;
    std::snprintf(name, size, "/dev/sd%s", letters);
    st = get_os_channel_target_lun(name, address);
    DebugLog(2, "%s: %s rval 0x%x target 0x%x lun 0x%x path 0x%x port 0x%x", __func__, name, st, address->targetId,
             address->lun, address->pathId, address->portNumber);
    // The disk exists but hangs on another host adapter. name and address are already filled in at
    // this point, so only the status tells the caller to disregard them.
    if (st == 0 && address->portNumber != hostNo) {
        DebugLog(8, "%s: Port number %d and host number %d of device %s", __func__, address->portNumber, hostNo, name);
        return ZV_ERR_WRONG_HOST;
    }
    return st;
}

U32 FireSCSIInquiryByDevName(const char *path, U8 page, U32 length, U8 *data) {
    switch (kp::hostScsiInquiry(path, page, length, data)) {
    case kp::HostScsiResult::OpenFailed:
        DebugLog(8, "%s: failed to open handle to device", __func__);
        return 0xFFFFFFFF;
    case kp::HostScsiResult::IoctlFailed:
        DebugLog(8, "%s: ioctl SCSI_IOCTL_SEND_COMMAND failed", __func__);
        return 0xFFFFFFFF;
    case kp::HostScsiResult::Ok:
        break;
    }
    // Only the log is limited to 96 bytes; data holds whatever length was asked for.
    DebugHexDump(2, "Vpd83 data for osdrive", data, length > 96 ? 96 : length);
    return 0;
}

// An unknown number returns its own error code, while a failed inquiry returns 0xFFFFFFFF.
U32 FireScsiInquiryByDevNum(int number, U8 page, U32 length, U8 *data) {
    char letters[4];
    const U32 st = get_os_device_name_from_device_number(number, letters, sizeof letters);
    if (st != 0) {
        DebugLog(8, "%s: get_os_device_name_from_device_number dev_num %d failed!! rval %X", __func__, number, st);
        return st;
    }
    return FireSCSIInquiryByDevName((std::string("/dev/sd") + letters).c_str(), page, length, data);
}

// The host check comes first, so a disk of another adapter is not sent the inquiry. out96 must
// have room for 96 bytes.
U32 GetOSVPD83Func(U32 hostNo, int deviceNumber, ZV_OS_SCSI_ADDRESS *address, char *name, U32 size, U8 *out96) {
    U32 st = GetDeviceSCSIAddress(hostNo, deviceNumber, address, name, size);
    if (st != 0)
        return st;
    U8 page[96];
    st = FireScsiInquiryByDevNum(deviceNumber, 0x83, sizeof page, page);
    if (st != 0)
        return st;
    DebugHexDump(2, "Inquiry:", page, sizeof page);
    // A device returns the page code in byte 1; any other value means this is not the page that
    // was asked for.
    if (page[1] != 0x83)
        return ZV_ERR_OS_CMD_FAILED;
    // Byte 3 counts the bytes after the 4-byte header: 48 gives a copy of 52, while 96 gives 100
    // and is cut to 96. Bytes of out96 beyond the copy are not touched.
    const U32 n = static_cast<U32>(page[3]) + 4;
    std::memcpy(out96, page, n > 96 ? 96 : n);
    return 0;
}

} // namespace parvelit
