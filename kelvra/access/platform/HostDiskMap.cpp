/*
 * Asks the hypervisor's storage library which disks sit behind a controller, and records matches
 * in a flat drive map. An adapter is found by its PCI location and yields device UIDs; a UID then
 * gives a first path and a VPD page, which can be compared with a drive's own page before an entry
 * is appended.
 */
#include "HostDiskMap.h"

#include <cstdlib>
#include <cstring>

#include "VmkUser.h"

namespace kelvra::access {

namespace {
const int kMaxPaths = 16;
}

HostAdapterDisks::~HostAdapterDisks() {
    for (int i = 0; i < count_ && i < static_cast<int>(kMaxHostUids); ++i)
        std::free(uids_[i]);
}

// On a new object, each failure return leaves the count at 0, so the destructor frees nothing;
// location 0:0:0 is taken as no location given.
HostAdapterDisks::Failure HostAdapterDisks::open(uint8_t bus, uint8_t device, uint8_t function) {
    if (bus == 0 && device == 0 && function == 0)
        return Failure::NoLocation;
    if (VmkuserStorage_MapBusSlotFuncToVmkernelAdapterIdentifier(bus, device, function, name_, sizeof name_) != 0)
        return Failure::NoAdapter;
    int n = 0;
    if (VmkuserStorage_GetActiveDeviceUIDsFromVmkernelAdapterIdentifier(name_, uids_, kMaxHostUids, &n) != 0)
        return Failure::NoDevices;
    // The count bounds both the callers' loops and the destructor's frees, so it is held within 0
    // to 1000, the size of the UID array.
    count_ = n < 0 ? 0 : n > static_cast<int>(kMaxHostUids) ? static_cast<int>(kMaxHostUids) : n;
    return Failure::None;
}

HostDiskPath firstHostPath(const char *uid) {
    char *names[kMaxPaths] = {};
    std::vector<int> ch(kMaxPaths), tg(kMaxPaths), ln(kMaxPaths);
    int *c = ch.data(), *t = tg.data(), *l = ln.data();
    int n = 0;
    HostDiskPath p;
    // A query that succeeds with no path leaves both `ok` and `failed` false, which lets a caller
    // tell it from a refused one.
    if (VmkuserStorage_GetAllChannelsTargetsLunsForVmkernelDeviceUID(uid, names, &c, &t, &l, kMaxPaths, &n) != 0)
        p.failed = true;
    else if (n > 0) {
        p.ok = true;
        p.channel = c[0];
        p.target = t[0];
        p.lun = l[0];
    }
    for (char *name : names)
        std::free(name);
    return p;
}

bool hostVpd83(const char *uid, std::vector<uint8_t> &page) {
    page.assign(2048, 0);
    unsigned char *p = page.data();
    return VmkuserStorage_GetVPD83ForVmkernelDeviceUID(uid, &p, 256) == 0;
}

bool sameVpd83(const std::vector<uint8_t> &host, const std::vector<uint8_t> &drive) {
    if (host.size() < 4 || drive.size() < 4 || host[3] != drive[3])
        return false;
    // Byte 3 holds the page length after a 4-byte header: a value of 36 compares 40 bytes.
    const size_t len = static_cast<size_t>(host[3]) + 4;
    return len <= drive.size() && len <= host.size() && std::memcmp(host.data(), drive.data(), len) == 0;
}

void addDriveMapEntry(uint8_t *map, uint32_t id, uint32_t number, const HostDiskPath &path, const char *uid) {
    uint32_t count = 0;
    std::memcpy(&count, map, 4);
    if (count >= kDriveMapEntries)
        return;
    // Entry 299, the last, starts at 4 + 36 * 299 = 10768 and ends at 10804, the size of the map.
    uint8_t *e = map + 4 + 36 * static_cast<size_t>(count);
    std::memcpy(e, &id, 4);
    std::memcpy(e + 4, &number, 4);
    std::memcpy(e + 8, &path.channel, 4);
    std::memcpy(e + 12, &path.target, 4);
    const size_t n = std::strlen(uid);
    std::memset(e + 16, 0, 16);
    // A 20-character UID is copied from its character 4 on; a shorter one is padded with zeros,
    // and a full 16 has no terminator.
    std::memcpy(e + 16, uid + (n > 16 ? n - 16 : 0), n > 16 ? 16 : n);
    ++count;
    std::memcpy(map, &count, 4);
}

} // namespace kelvra::access
