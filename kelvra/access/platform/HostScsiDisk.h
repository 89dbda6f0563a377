#pragma once
// Host SCSI disks by node: the letters of a disk number, a node's SCSI
// address, and INQUIRY through the node. Nodes are found under the root prefix.
#include <cstdint>
#include <string>

namespace kelvra::access {

// "a" to "z" for 0-25, "aa" to "zz" for 26-701; false (empty text) otherwise.
bool hostDiskLetters(int number, std::string &letters);

struct HostScsiAddress {
    uint8_t target = 0, lun = 0, pathId = 0, portNumber = 0;
};

enum class HostScsiResult { Ok, OpenFailed, IoctlFailed };

// The node's address through SCSI_IOCTL_GET_IDLUN.
HostScsiResult hostScsiAddress(const std::string &node, HostScsiAddress *address, int *error);

// A 6-byte INQUIRY through SCSI_IOCTL_SEND_COMMAND; `length` (at most 96)
// bytes of the answer into `data`, which is zeroed first.
HostScsiResult hostScsiInquiry(const std::string &node, uint8_t page, uint32_t length, uint8_t *data);

} // namespace kelvra::access
