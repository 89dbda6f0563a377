#pragma once
// The host's view of a controller's disks through the hypervisor's storage
// library: the controller's host adapter with its active device UIDs, each
// device's VPD page 0x83 and first path, and the entries of the drive map
// (ZV_DRIVE_DISTRIBUTION_T: a count, then 300 entries of 36 bytes).
#include <cstdint>
#include <vector>

namespace kelvra::access {

enum : uint32_t { kDriveMapSize = 10804, kDriveMapEntries = 300, kMaxHostUids = 1000 };

// The adapter at a PCI location and its active device UIDs, freed on destruction.
class HostAdapterDisks {
public:
    enum class Failure { None, NoLocation, NoAdapter, NoDevices };
    HostAdapterDisks() = default;
    ~HostAdapterDisks();
    HostAdapterDisks(const HostAdapterDisks &) = delete;
    HostAdapterDisks &operator=(const HostAdapterDisks &) = delete;

    Failure open(uint8_t bus, uint8_t device, uint8_t function);
    const char *name() const { return name_; }
    int count() const { return count_; }
    const char *uid(int i) const { return uids_[i]; }

private:
    char name_[32] = {};
    char *uids_[kMaxHostUids] = {};
    int count_ = 0;
};

struct HostDiskPath {
    bool ok = false;     // the query succeeded with at least one path
    bool failed = false; // the platform refused the query
    int channel = 0, target = 0, lun = 0;
};

// The first of the device's paths; every name the platform returns is freed.
HostDiskPath firstHostPath(const char *uid);

// The device's VPD page 0x83 (2048 bytes, zero-padded); false when the platform fails.
bool hostVpd83(const char *uid, std::vector<uint8_t> &page);

// A host page against a drive's page: equal page lengths, then equal first
// length + 4 bytes, compared within the drive's page.
bool sameVpd83(const std::vector<uint8_t> &host, const std::vector<uint8_t> &drive);

// Appends one entry (id, OS drive number, the path's channel and target, the
// UID's last 16 characters); nothing once the map is full.
void addDriveMapEntry(uint8_t *map, uint32_t id, uint32_t number, const HostDiskPath &path, const char *uid);

} // namespace kelvra::access
