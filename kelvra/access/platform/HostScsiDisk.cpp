/*
 * Turns disk numbers into device letters and sends two SCSI requests through a device node. Both
 * requests open the node under the root prefix, check that it is a block device, issue one ioctl
 * and close it again, so no descriptor outlives a call. A node of another kind is reported as a
 * failed ioctl.
 */
#include "HostScsiDisk.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KlvSeams.h"

namespace kelvra::access {

namespace {

const unsigned long kGetIdLun = 0x5382;
const unsigned long kSendCommand = 1;

int openNode(const std::string &node) {
    return ::open(seams::hostPath(node).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The SCSI requests go only to disk devices: on another kind of file the
// same request codes mean something else.
bool isDisk(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
}

} // namespace

// Numbers from 26 on take a first letter from number / 26 - 1: 27 gives "ab", and 701 gives 26 - 1
// = 25 and remainder 25, so "zz".
bool hostDiskLetters(int number, std::string &letters) {
    letters.clear();
    if (number < 0 || number > 701)
        return false;
    if (number >= 26)
        letters += static_cast<char>('a' + number / 26 - 1);
    letters += static_cast<char>('a' + number % 26);
    return true;
}

// `error` is set when the open fails, and `address` when the whole call succeeds; otherwise each
// keeps its value.
HostScsiResult hostScsiAddress(const std::string &node, HostScsiAddress *address, int *error) {
    const int fd = openNode(node);
    if (fd < 0) {
        if (error)
            *error = errno;
        return HostScsiResult::OpenFailed;
    }
    uint32_t idLun[2] = {0, 0};
    const int rc = isDisk(fd) ? ::ioctl(fd, kGetIdLun, idLun) : -1;
    ::close(fd);
    if (rc != 0)
        return HostScsiResult::IoctlFailed;
    // The first word packs four bytes, lowest first: 0x02010003 gives target 3, lun 0, path 1 and
    // port 2.
    address->target = static_cast<uint8_t>(idLun[0]);
    address->lun = static_cast<uint8_t>(idLun[0] >> 8);
    address->pathId = static_cast<uint8_t>(idLun[0] >> 16);
    address->portNumber = static_cast<uint8_t>(idLun[0] >> 24);
    return HostScsiResult::Ok;
}

HostScsiResult hostScsiInquiry(const std::string &node, uint8_t page, uint32_t length, uint8_t *data) {
    if (length > 96)
        length = 96;
    // Zeroed before the open, so a failed call leaves zeros in `data` rather than old bytes.
    std::memset(data, 0, length);
    const int fd = openNode(node);
    if (fd < 0)
        return HostScsiResult::OpenFailed;
    // Input length, output length, then the command; the answer comes back in its place.
    uint8_t record[8 + 96] = {0};
    const uint32_t in = 0, out = 96;
    std::memcpy(record, &in, 4);
    std::memcpy(record + 4, &out, 4);
    // A nonzero page sets the EVPD bit to ask for that VPD page; page 0 asks for the standard
    // inquiry data. The command requests 96 bytes whatever `length` is, and the copy below cuts
    // the answer.
    const uint8_t cdb[6] = {0x12, static_cast<uint8_t>(page ? 1 : 0), page, 0, 96, 0};
    std::memcpy(record + 8, cdb, sizeof cdb);
    const int rc = isDisk(fd) ? ::ioctl(fd, kSendCommand, record) : -1;
    ::close(fd);
    if (rc != 0)
        return HostScsiResult::IoctlFailed;
    std::memcpy(data, record + 8, length);
    return HostScsiResult::Ok;
}

} // namespace kelvra::access
