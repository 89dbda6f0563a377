// Drives behind the simulated IR firmware: capacity and VPD pages of each
// drive, RAID physical disk page 0 of drives outside the configuration, the
// member actions (online, offline, compatibility check, firmware update
// mode), the volume indicator with progress, and the enclosure processor's
// slot status.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "IrPageLayout.h"
#include "SimIoc.h"

namespace esxisim {

namespace L = irlayout;

namespace {

void putBe(uint8_t *p, size_t width, uint64_t v) {
    for (size_t i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

} // namespace

// Scenario members of devices and volumes the IR model adds: `blocks`,
// `blockSize`, `ssd`, `exponent`, `compat` (generic, OEM attribute words);
// volume `statusFlags`, `diskStates`, `offlineReasons`, `diskFlags` (PhysDiskStatusFlags per member),
// `indicator` [flags, total, remaining, elapsed].
void SimIoc::loadIrDrives(const parvelsim::Json &j) {
    for (const parvelsim::Json &dj : j.list("devices")) {
        IrDrive d;
        d.blocks = num(dj.get("blocks"), d.blocks);
        d.blockSize = static_cast<uint32_t>(num(dj.get("blockSize"), d.blockSize));
        d.ssd = dj.flag("ssd");
        d.exponent = static_cast<uint8_t>(num(dj.get("exponent")));
        const std::vector<parvelsim::Json> &c = dj.list("compat");
        if (c.size() >= 2) {
            d.generic = static_cast<uint32_t>(num(&c[0]));
            d.oem = static_cast<uint32_t>(num(&c[1]));
        }
        irDrives_[static_cast<uint16_t>(num(dj.get("handle")))] = d;
    }
    size_t k = 0;
    for (const parvelsim::Json &vj : j.list("volumes")) {
        if (k >= volumes_.size())
            break;
        Volume &v = volumes_[k++];
        v.statusFlags = static_cast<uint32_t>(num(vj.get("statusFlags")));
        const std::vector<parvelsim::Json> &states = vj.list("diskStates");
        for (size_t i = 0; i < states.size() && i < v.disks.size(); ++i)
            if (PhysDisk *d = physDisk(v.disks[i]))
                d->state = static_cast<uint8_t>(num(&states[i]));
        const std::vector<parvelsim::Json> &reasons = vj.list("offlineReasons");
        for (size_t i = 0; i < reasons.size() && i < v.disks.size(); ++i)
            if (PhysDisk *d = physDisk(v.disks[i]))
                d->offlineReason = static_cast<uint8_t>(num(&reasons[i]));
        const std::vector<parvelsim::Json> &flags = vj.list("diskFlags");
        for (size_t i = 0; i < flags.size() && i < v.disks.size(); ++i)
            if (PhysDisk *d = physDisk(v.disks[i]))
                d->statusFlags = static_cast<uint32_t>(num(&flags[i]));
        const std::vector<parvelsim::Json> &ind = vj.list("indicator");
        for (size_t i = 0; i < ind.size() && i < 4; ++i)
            v.indicator[i] = num(&ind[i]);
        if (!ind.empty())
            v.indicator[0] = (v.indicator[0] & 0xFFFFFFFFull) | (1ull << 32); // given
    }
}

const SimIoc::IrDrive &SimIoc::irDrive(uint16_t handle) const {
    static const IrDrive none;
    auto it = irDrives_.find(handle);
    return it == irDrives_.end() ? none : it->second;
}

// The sizes of RAID physical disk page 0: a member keeps 2048 blocks of metadata.
void SimIoc::physDiskSizes(Bytes &b, uint16_t devHandle, bool member) const {
    const IrDrive &d = irDrive(devHandle);
    const uint64_t dev = d.blocks ? d.blocks - 1 : 0;
    const uint64_t host = member && dev > 2048 ? dev - 2048 : dev;
    L::put(b, L::pd0::DeviceMaxLBA, dev);
    L::put(b, L::pd0::HostMaxLBA, host);
    L::put(b, L::pd0::CoercedMaxLBA, host & ~0x7FFull);
    L::put(b, L::pd0::BlockSize, d.blockSize);
}

// RAID physical disk page 0 of a disk of the configuration (after its header).
void SimIoc::physDiskFields(Bytes &b, const PhysDisk &d) const {
    bool inactive = false;
    for (const Volume &v : volumes_)
        inactive = inactive || (v.inactive && std::find(v.disks.begin(), v.disks.end(), d.num) != v.disks.end());
    uint32_t flags = d.statusFlags;
    if (d.state == 6) // rebuilding: not yet in step with its volume
        flags |= L::pd0::kOutOfSync;
    if (inactive)
        flags |= L::pd0::kInactiveVolume;
    L::put(b, L::pd0::DevHandle, d.devHandle);
    L::put(b, L::pd0::PhysDiskNum, d.num);
    L::put(b, L::pd0::HotSparePool, d.hotSpare || d.foreignSpareOf ? 1 : 0);
    L::put(b, L::pd0::PhysDiskState, d.state);
    L::put(b, L::pd0::OfflineReason, d.offlineReason);
    L::put(b, L::pd0::PhysDiskStatusFlags, flags);
    physDiskSizes(b, d.devHandle, true);
}

// RAID physical disk page 0 of a drive by its device handle (form 2).
bool SimIoc::physDiskByHandle(uint16_t devHandle, Bytes &b) const {
    const PhysDisk *pd = nullptr;
    for (const PhysDisk &x : physDisks_)
        if (x.devHandle == devHandle)
            pd = &x;
    bool known = pd != nullptr;
    for (const Device &d : devices_)
        known = known || d.handle == devHandle;
    if (!known)
        return false;
    b.assign(L::pd0::kSize, 0);
    if (pd) {
        physDiskFields(b, *pd);
        return true;
    }
    L::put(b, L::pd0::DevHandle, devHandle);
    L::put(b, L::pd0::PhysDiskNum, 0xFF);
    physDiskSizes(b, devHandle, false);
    return true;
}

bool SimIoc::irScsi(const Device &d, const uint8_t *cdb, uint8_t *dataIn, uint32_t inLen, uint32_t length,
                    uint8_t *reply) {
    const IrDrive &x = irDrive(d.handle);
    Bytes data;
    if (cdb[0] == 0x25) { // READ CAPACITY(10)
        data.assign(8, 0);
        const uint64_t last = x.blocks ? x.blocks - 1 : 0;
        putBe(data.data(), 4, last > 0xFFFFFFFFull ? 0xFFFFFFFFull : last);
        putBe(data.data() + 4, 4, x.blockSize);
    } else if (cdb[0] == 0x9E && (cdb[1] & 0x1F) == 0x10) { // READ CAPACITY(16)
        data.assign(32, 0);
        putBe(data.data(), 8, x.blocks ? x.blocks - 1 : 0);
        putBe(data.data() + 8, 4, x.blockSize);
        data[13] = x.exponent;
    } else if (cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0x00) { // supported VPD pages
        data = {d.type, 0x00, 0, 3, 0x00, 0x83, 0xB1};
    } else if (cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0xB1) { // block device characteristics
        data.assign(64, 0);
        data[0] = d.type;
        data[1] = 0xB1;
        data[3] = 0x3C;
        putBe(data.data() + 4, 2, x.ssd ? 1 : 7200);
    } else {
        return false;
    }
    dataInReply(data, length, reply, dataIn, inLen);
    return true;
}

// Member actions of the IR model; 0x0020 for an action it does not know.
uint16_t SimIoc::irDriveAction(uint8_t action, uint16_t volHandle, uint8_t diskNum, uint32_t adw, Bytes &reply,
                               const uint8_t *dataOut, uint32_t outLen, std::string &j) {
    char buf[96];
    switch (action) {
    case 0x0A:   // PHYSDISK_OFFLINE
    case 0x0B: { // PHYSDISK_ONLINE: the member rebuilds
        Volume *v = volume(volHandle);
        PhysDisk *d = physDisk(diskNum);
        if (!v || !d || std::find(v->disks.begin(), v->disks.end(), diskNum) == v->disks.end())
            return 0x0007;
        if (action == 0x0A) {
            if (d->state == 2)
                return 0x0008;
            d->state = 2;
            d->offlineReason = 5; // requested
            v->state = 4;
        } else {
            if (d->state != 2)
                return 0x0008;
            d->state = 6;
            d->offlineReason = 0;
            v->statusFlags |= 0x00010000u;
        }
        std::snprintf(buf, sizeof buf, "\tdisk_state=%u", d->state);
        j += buf;
        dirty_ = true;
        return 0;
    }
    case 0x23: { // COMPATIBILITY_CHECK: the drive's attribute words (the candidate's when the source is a volume)
        if (!dataOut || outLen < L::action::kCompatibilityInputSize)
            return 0x0007;
        const auto input = [&](const L::Field &f) { return L::get(dataOut, outLen, f); };
        const uint16_t source = static_cast<uint16_t>(input(L::action::SourceDevHandle));
        const uint16_t candidate = static_cast<uint16_t>(input(L::action::CandidateDevHandle));
        const bool volumeSource = (input(L::action::CompatibilityFlags) & L::action::kSourceIsVolume) != 0;
        std::snprintf(buf, sizeof buf, "\tsource=0x%x\tcandidate=0x%x\tflags=0x%x", source, candidate,
                      static_cast<unsigned>(input(L::action::CompatibilityFlags)));
        j += buf;
        const IrDrive &x = irDrive(volumeSource ? candidate : source);
        L::put(reply, L::action::GenericAttributes, x.generic, L::action::kActionData);
        L::put(reply, L::action::OEMSpecificAttributes, x.oem, L::action::kActionData);
        return 0;
    }
    case 0x15: { // DEVICE_FW_UPDATE_MODE
        if (!physDisk(diskNum))
            return 0x0007;
        std::snprintf(buf, sizeof buf, "\tfwmode=%u\ttimeout=%u", adw & 0xFF, (adw >> 8) & 0xFF);
        j += buf;
        return 0;
    }
    default:
        return 0x0020;
    }
}

// The 44-byte indicator reply of a volume: its scenario values, else no operation.
void SimIoc::indicatorReply(const Volume &v, Bytes &reply) const {
    if (reply.size() < L::action::kReplySize)
        return;
    const bool given = (v.indicator[0] >> 32) != 0;
    const size_t at = L::action::kActionData;
    L::put(reply, L::action::TotalBlocks, given ? v.indicator[1] : v.maxLba + 1, at);
    L::put(reply, L::action::BlocksRemaining, given ? v.indicator[2] : 0, at);
    L::put(reply, L::action::IndicatorFlags, given ? (v.indicator[0] & 0xFFFFFFFFull) : 0x0F, at);
    L::put(reply, L::action::ElapsedSeconds, v.indicator[3], at);
}

// Enclosure processor request: slot status read and written by enclosure and slot.
uint16_t SimIoc::irSepRequest(const Bytes &req, Bytes &reply, std::string &j) {
    if (req.size() < 32 || reply.size() < 24)
        return 0x0007;
    const uint8_t action = req[4];
    const uint16_t slot = static_cast<uint16_t>(leValue(req.data() + 28, 2));
    const uint16_t encl = static_cast<uint16_t>(leValue(req.data() + 30, 2));
    bool known = false;
    for (const Enclosure &e : enclosures_)
        known = known || e.handle == encl;
    char buf[128];
    std::snprintf(buf, sizeof buf, "\tsep=%s\tencl=%u\tslot=%u", action == 1 ? "read" : "write", encl, slot);
    j += buf;
    if (!known)
        return 0x0022;
    uint32_t &status = slotStatus_[(static_cast<uint32_t>(encl) << 16) | slot];
    if (action == 0)
        status = static_cast<uint32_t>(leValue(req.data() + 12, 4));
    std::snprintf(buf, sizeof buf, "\tstatus=0x%x", status);
    j += buf;
    put(reply, 20, 4, status);
    return 0;
}

} // namespace esxisim
