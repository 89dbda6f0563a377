// The IR side of a simulated driver instance: the management interface the
// IR library opens, integrated-RAID facts and IOC page 6.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "IrPageLayout.h"
#include "SasPageLayout.h"
#include "SimIoc.h"

namespace esxisim {

namespace L = irlayout;

// Builds the value byte by byte, so the result does not depend on the host's byte order: the bytes
// 34 12 with width 2 give 0x1234. There is no length check; the caller must have width readable
// bytes, and width may be 8 at most.
uint64_t leValue(const uint8_t *p, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

namespace {

// The WWID of a volume, from its handle.
uint64_t volumeWwid(uint16_t handle) { return 0x600A0B0000000000ull | handle; }

// Clears the page to len zero bytes and writes its header, so it has to run before any field is
// put. Type 0x0F has the extended form with a 16-bit length at byte 4 and the extended type at
// byte 6; other types have an 8-bit length at byte 1. Lengths count 4-byte words, so 64 bytes are
// stored as 16. The attribute bits come from out.attr as the caller left it.
void header(Page &out, uint8_t type, uint8_t ext, uint8_t number, size_t len) {
    out.type = type;
    out.ext = ext;
    out.number = number;
    out.current.assign(len, 0);
    out.current[2] = number;
    if (type == 0x0F) {
        out.current[3] = static_cast<uint8_t>(0x0F | out.attr);
        put(out.current, 4, 2, len / 4);
        out.current[6] = ext;
    } else {
        out.current[1] = static_cast<uint8_t>(len / 4);
        out.current[3] = static_cast<uint8_t>(type | out.attr);
    }
    // At this point the three copies hold the header alone. A caller that fills in fields
    // afterwards must copy current to the other two again.
    out.nvram = out.dflt = out.current;
}

} // namespace

// The IR driver's interface (11 entries); PCI information declares 152 bytes,
// so the driver moves the first 140 bytes of the space behind the header.
std::vector<Entry> irTable() {
    // Ten entries take a single parameter block of the listed size; the eleventh, 0x18, differs in
    // location, is not synchronous and takes no parameters.
    std::vector<Entry> t;
    const std::pair<uint64_t, uint32_t> kernel[] = {{0x10, 92},    {0x11, 152}, {0x12, 56}, {0x13, 32}, {0x14, 28},
                                                    {0x15, 40012}, {0x16, 12},  {0x17, 24}, {0x1b, 96}, {0x1a, 32}};
    for (const auto &k : kernel) {
        Entry e;
        e.id = k.first;
        e.sizes[0] = k.second;
        e.types[0] = 2;
        t.push_back(e);
    }
    Entry up;
    up.id = 0x18;
    up.location = 2;
    up.synchronous = 0;
    up.numParams = 0;
    up.types[0] = 2;
    t.push_back(up);
    return t;
}

// Adds the RAID part to an instance whose devices, enclosures, facts and pages are already loaded:
// it edits devices_ by list position and fills in defaults only where the scenario or the loaded
// pages have nothing.
void SimIoc::loadIr(const parvelsim::Json &j) {
    ir_ = true;
    // A device that names no enclosure sits in the controller's own (handle 1,
    // not managed); "enclosure": 0 is kept as given.
    bool direct = false;
    // k walks devices_ in step with the scenario's list, so both must have the same order. It
    // advances for skipped devices too, otherwise the later ones would be matched with the wrong
    // entry.
    size_t k = 0;
    for (const parvelsim::Json &dj : j.list("devices")) {
        if (k < devices_.size() && !dj.has("enclosure") && !devices_[k].pcie) {
            devices_[k].enclosure = 1;
            direct = true;
        }
        ++k;
    }
    // From here direct means that the controller's own enclosure still has to be added: some
    // device was put in handle 1 and no loaded enclosure has that handle.
    for (const Enclosure &e : enclosures_)
        direct = direct && e.handle != 1;
    if (direct) {
        Enclosure own;
        own.handle = 1;
        // The instance number in the low bits gives each simulated controller a different logical
        // id.
        own.logicalId = 0x5000000000E00000ull | instance_;
        enclosures_.push_back(own);
    }
    for (const parvelsim::Json &vj : j.list("volumes")) {
        Volume v;
        v.type = static_cast<uint8_t>(num(vj.get("type")));
        v.state = static_cast<uint8_t>(num(vj.get("state"), 5));
        v.inactive = vj.flag("inactive");
        v.maxLba = num(vj.get("maxLba"), 0x1FFFFF);
        v.name = vj.s("name");
        for (const parvelsim::Json &d : vj.list("disks"))
            v.disks.push_back(newPhysDisk(static_cast<uint16_t>(num(&d))));
        // The volume joins volumes_ only at the end of the loop body, so freeVolumeHandle sees the
        // earlier volumes but not this one. With a MaxDevHandle of 0x20, two volumes without a
        // handle get 0x1F and then 0x1E. The handle must be settled before the spares below, which
        // refer to it.
        v.handle = static_cast<uint16_t>(num(vj.get("handle"), freeVolumeHandle()));
        // The hot spares of an inactive volume's foreign configuration.
        for (const parvelsim::Json &h : vj.list("spares")) {
            // The record is looked up again by number because newPhysDisk returns no pointer. The
            // pointer is good only until the next disk is added, since the vector may move its
            // elements.
            PhysDisk *d = physDisk(newPhysDisk(static_cast<uint16_t>(num(&h))));
            d->foreignSpareOf = v.handle;
            d->state = 4;
        }
        volumes_.push_back(v);
    }
    for (const parvelsim::Json &h : j.list("hotSpares")) {
        PhysDisk *d = physDisk(newPhysDisk(static_cast<uint16_t>(num(&h))));
        d->hotSpare = true;
        d->state = 4;
    }
    loadIrDrives(j);
    for (const parvelsim::Json &a : j.list("physDiskAs"))
        if (a.arr.size() == 2)
            physDiskAs_[static_cast<uint8_t>(num(&a.arr[0]))] = static_cast<uint8_t>(num(&a.arr[1]));
    const parvelsim::Json *io = j.get("ioc");
    // An adapter type or capability value named in the scenario is left alone; the defaults here
    // and below apply only when it is absent.
    if (!io || !io->get("adapterType"))
        put(iocInfo_, 0, 4, 6);
    const parvelsim::Json *f = j.get("facts");
    if (!f || !f->get("capabilities"))
        layout::set(facts_, layout::kIocFactsReply, "IOCCapabilities", 0x00001000);
    // Manufacturing page 4 unless the scenario gives one: each field the
    // firmware's volumes take a value of its own.
    bool mfg4 = false, ioc6 = false;
    // Pages already in pages_ win over the built-in ones. A second page with the same type and
    // number would leave two candidates for one request.
    for (const Page &p : pages_) {
        mfg4 = mfg4 || (p.type == 0x09 && p.number == 4);
        ioc6 = ioc6 || (p.type == 0x01 && p.number == 6);
    }
    if (!mfg4) {
        Page m;
        header(m, 0x09, 0, 4, L::mfg4::kSize);
        Bytes &b = m.current;
        static const char kInquiry[] = "SIMIR   RAID VOLUME     1.00";
        L::put(b, L::mfg4::Flags, 0x00000001);
        L::put(b, L::mfg4::InquirySize, sizeof kInquiry - 1);
        // The length leaves out the terminating zero, in step with InquirySize above.
        std::memcpy(b.data() + L::mfg4::InquiryData.offset, kInquiry, sizeof kInquiry - 1);
        L::put(b, L::mfg4::RAID0VolumeSettings, 0x00000010);
        L::put(b, L::mfg4::RAID1EVolumeSettings, 0x00000020);
        L::put(b, L::mfg4::RAID1VolumeSettings, 0x00000040);
        L::put(b, L::mfg4::RAID10VolumeSettings, 0x00000080);
        L::put(b, L::mfg4::MaxOCEDisks, 4);
        L::put(b, L::mfg4::ResyncRate, 0x1E);
        L::put(b, L::mfg4::DataScrubDuration, 0x00A8);
        L::put(b, L::mfg4::MaxHotSpares, 2);
        L::put(b, L::mfg4::MaxPhysDisksPerVol, 10);
        L::put(b, L::mfg4::MaxPhysDisks, 12);
        L::put(b, L::mfg4::MaxVolumes, 3);
        // The header call copied a page without fields, so the stored and default copies are taken
        // again now that the fields are in.
        m.nvram = m.dflt = m.current;
        pages_.push_back(m);
    }
    // IOC page 6 unless the scenario gives one (MaxVolumes 2, MaxPhysDisks 10 by default).
    if (ioc6)
        return;
    Page p;
    header(p, 0x01, 0, 6, L::ioc6::kSize);
    Bytes &b = p.current;
    // RAID 0, 1E and 1; their drive limits; hot spares, disks, volumes; the stripe of 64 KiB.
    L::put(b, L::ioc6::CapabilitiesFlags, 0x0000000E);
    L::put(b, L::ioc6::MaxDrivesRAID0, 10);
    L::put(b, L::ioc6::MaxDrivesRAID1, 2);
    L::put(b, L::ioc6::MaxDrivesRAID1E, 10);
    L::put(b, L::ioc6::MinDrivesRAID0, 2);
    L::put(b, L::ioc6::MinDrivesRAID1, 2);
    L::put(b, L::ioc6::MinDrivesRAID1E, 3);
    L::put(b, L::ioc6::MaxGlobalHotSpares, 2);
    // The scenario can change just these two limits, maxPhysDisks and maxVolumes; the other fields
    // of this built-in page are fixed. To vary those, a scenario has to bring its own IOC page 6.
    L::put(b, L::ioc6::MaxPhysDisks, num(j.get("maxPhysDisks"), 10));
    L::put(b, L::ioc6::MaxVolumes, num(j.get("maxVolumes"), 2));
    L::put(b, L::ioc6::SupportedStripeSizeMapRAID0, 0x80);
    p.nvram = p.dflt = p.current;
    pages_.push_back(p);
}

// A new physical disk record; gives its number (one above the highest in use).
uint8_t SimIoc::newPhysDisk(uint16_t devHandle) {
    // Numbers are not reused from gaps: with disks 0, 1 and 2, deleting 1 makes the next one 3.
    // Deleting the highest frees its number again. The caller sets state and spare role afterwards
    // through physDisk.
    PhysDisk d;
    for (const PhysDisk &x : physDisks_)
        d.num = std::max<uint8_t>(d.num, static_cast<uint8_t>(x.num + 1));
    d.devHandle = devHandle;
    physDisks_.push_back(d);
    return d.num;
}

// The highest handle below MaxDevHandle that no volume holds (target id =
// MaxDevHandle - handle, from 1 up).
uint16_t SimIoc::freeVolumeHandle() const {
    // The search goes downwards, so the first volume gets target id 1: with MaxDevHandle 0x20 it
    // takes handle 0x1F, and 0x20 - 0x1F is 1. Only volumes are compared, not device handles. 0
    // means that no handle is free.
    const uint16_t maxDev =
        static_cast<uint16_t>(layout::get(facts_.data(), facts_.size(), layout::kIocFactsReply, "MaxDevHandle"));
    for (uint16_t h = static_cast<uint16_t>(maxDev - 1); h > 0; --h) {
        bool used = false;
        for (const Volume &v : volumes_)
            used = used || v.handle == h;
        if (!used)
            return h;
    }
    return 0;
}

// The pointer goes into physDisks_, so adding or erasing a disk makes it invalid. Null means no
// record has this number.
const PhysDisk *SimIoc::physDisk(uint8_t num) const {
    for (const PhysDisk &d : physDisks_)
        if (d.num == num)
            return &d;
    return nullptr;
}

// RAID configuration page 0 (active: form 2; next configuration after a
// number: form 0 from 0xFF), RAID volume page 0 (form 0 next handle, form 1
// by handle), RAID physical disk pages 0 and 1 (form 1 by number).
bool SimIoc::raidPage(uint8_t type, uint8_t ext, uint8_t number, uint32_t address, Page &out) const {
    // The top four bits of the address choose how the rest is read: 0x1000001F is form 1 with
    // handle 0x1F, and 0x0000FFFF is form 0, which asks for the first volume. False tells the
    // caller that this page or form is not answered here.
    const uint32_t form = address >> 28;
    if (type == 0x0F && ext == 0x16 && number == 0) {
        // Configuration 1 holds the active volumes and the hot spares; each
        // inactive volume is a foreign configuration of its own (2, 3, ...).
        std::vector<const Volume *> inactive;
        // Pointers into volumes_ are fine here because this const method does not change the list.
        // Their order sets the foreign numbers: the first inactive volume is configuration 2, the
        // second 3. Activating the first one therefore moves the second down to 2.
        for (const Volume &v : volumes_)
            if (v.inactive)
                inactive.push_back(&v);
        bool native = false;
        for (const Volume &v : volumes_)
            native = native || !v.inactive;
        for (const PhysDisk &d : physDisks_)
            native = native || d.hotSpare;
        std::vector<int> nums; // existing configurations: 1 native, 2 and up foreign
        // Configuration 1 is listed only if there is an active volume or a hot spare. With nothing
        // but foreign volumes, the walk from 0xFF starts at 2.
        if (native)
            nums.push_back(1);
        for (size_t k = 0; k < inactive.size(); ++k)
            nums.push_back(static_cast<int>(2 + k));
        int config = 0; // 0: past the last, an empty page
        if (form == 2) {
            config = 1;
        } else if (form == 0) {
            // The numbers are in rising order, so the first one above the given number is the
            // next. For configurations 1, 2 and 3, after 1 comes 2; after 3 nothing matches,
            // config stays 0 and the empty page ends the walk.
            const int after = static_cast<int>(address & 0xFF);
            for (int n : nums)
                if (after == 0xFF || n > after) {
                    config = n;
                    break;
                }
        } else {
            return false;
        }
        std::vector<std::array<uint16_t, 3>> elements; // flags, volume handle, disk number
        uint8_t volumes = 0, disks = 0, spares = 0;
        const bool foreign = config > 1;
        if (config == 1) {
            for (const Volume &v : volumes_) {
                if (v.inactive)
                    continue;
                // Each volume element comes directly before the elements of its member disks, and
                // the spares come after all the volumes.
                elements.push_back({0, v.handle, 0});
                ++volumes;
                for (uint8_t n : v.disks) {
                    elements.push_back({1, v.handle, n});
                    ++disks;
                }
            }
            for (const PhysDisk &d : physDisks_)
                if (d.hotSpare) {
                    elements.push_back({2, 0, d.num});
                    ++spares;
                }
        } else if (static_cast<size_t>(config - 2) < inactive.size()) {
            const Volume &v = *inactive[config - 2];
            elements.push_back({0, v.handle, 0});
            volumes = 1;
            for (uint8_t n : v.disks) {
                elements.push_back({1, v.handle, n});
                ++disks;
            }
            for (const PhysDisk &d : physDisks_)
                if (d.foreignSpareOf == v.handle) {
                    elements.push_back({2, 0, d.num});
                    ++spares;
                }
        }
        // The page keeps room for one element even when there are none, so its size does not fall
        // below the head plus one zeroed element.
        header(out, 0x0F, 0x16, 0, L::cfg0::kHeadSize + L::cfg0::kElementSize * std::max<size_t>(elements.size(), 1));
        Bytes &b = out.current;
        L::put(b, L::cfg0::NumHotSpares, spares);
        L::put(b, L::cfg0::NumPhysDisks, disks);
        L::put(b, L::cfg0::NumVolumes, volumes);
        // An empty result reports configuration 0, also for form 2 when no native configuration
        // exists. NumElements is then 0 although the page has room for one.
        L::put(b, L::cfg0::ConfigNum, elements.empty() ? 0 : config);
        L::put(b, L::cfg0::Flags, foreign && !elements.empty() ? 1 : 0);
        L::put(b, L::cfg0::NumElements, elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            const size_t e = L::cfg0::kHeadSize + L::cfg0::kElementSize * i;
            L::put(b, L::cfg0::ElementFlags, elements[i][0], e);
            L::put(b, L::cfg0::VolDevHandle, elements[i][1], e);
            L::put(b, L::cfg0::PhysDiskNum, elements[i][2], e);
            // Volume elements have flag 0 and a disk number that is only a filler, so they must
            // not be looked up as disks. A disk element without a record keeps device handle 0.
            if (const PhysDisk *d = elements[i][0] ? physDisk(static_cast<uint8_t>(elements[i][2])) : nullptr)
                L::put(b, L::cfg0::PhysDiskDevHandle, d->devHandle, e);
        }
        out.nvram = out.dflt = b;
        return true;
    }
    if (type == 0x08 && number == 0) {
        const uint16_t handle = static_cast<uint16_t>(address & 0xFFFF);
        const Volume *pick = nullptr;
        for (const Volume &v : volumes_) {
            // Form 0 takes the lowest handle above the given one, whatever the order in volumes_.
            // With volumes 0x1E and 0x1F, 0xFFFF gives 0x1E, 0x1E gives 0x1F, and 0x1F finds
            // nothing, which ends the walk.
            if (form == 1 ? v.handle == handle
                          : form == 0 && (handle == 0xFFFF || v.handle > handle) && (!pick || v.handle < pick->handle))
                pick = &v;
        }
        if (!pick)
            return false;
        header(out, 0x08, 0, 0, L::vol0::kHeadSize + L::vol0::kPhysDiskSize * std::max<size_t>(pick->disks.size(), 1));
        Bytes &b = out.current;
        L::put(b, L::vol0::DevHandle, pick->handle);
        L::put(b, L::vol0::VolumeState, pick->state);
        L::put(b, L::vol0::VolumeType, pick->type);
        // The base flag follows the inactive state, and the volume's own status flags are added.
        // That is how a consistency check or capacity expansion started through raidAction shows
        // up in this page.
        L::put(b, L::vol0::VolumeStatusFlags, (pick->inactive ? 0x04u : 0x01u) | pick->statusFlags);
        // Settings, HotSparePool and the reserved byte as the creation gave them.
        L::put(b, L::vol0::Settings, pick->settings);
        L::put(b, L::vol0::HotSparePool, pick->settings >> 16);
        L::put(b, L::vol0::SettingsReserved, pick->settings >> 24);
        L::put(b, L::vol0::MaxLBA, pick->maxLba);
        L::put(b, L::vol0::StripeSize, pick->stripe);
        L::put(b, L::vol0::BlockSize, 512);
        L::put(b, L::vol0::NumPhysDisks, pick->disks.size());
        L::put(b, L::vol0::InactiveStatus, pick->inactive ? 0x02 : 0);
        for (size_t i = 0; i < pick->disks.size(); ++i) {
            // The member entries follow the head at a fixed stride, and the map value is simply
            // the member's position in the volume.
            const size_t e = L::vol0::kHeadSize + L::vol0::kPhysDiskSize * i;
            L::put(b, L::vol0::PhysDiskMap, i, e);
            L::put(b, L::vol0::PhysDiskNum, pick->disks[i], e);
        }
        out.nvram = out.dflt = b;
        return true;
    }
    if (type == 0x08 && number == 1 && form == 1) {
        const Volume *v = nullptr;
        for (const Volume &x : volumes_)
            if (x.handle == (address & 0xFFFF))
                v = &x;
        if (!v)
            return false;
        header(out, 0x08, 0, 1, L::vol1::kSize);
        Bytes &b = out.current;
        L::put(b, L::vol1::DevHandle, v->handle);
        // The page starts out zeroed, so a short name is padded with zeros. A name that fills the
        // field has no terminator.
        std::memcpy(b.data() + L::vol1::Name.offset, v->name.data(), std::min(L::vol1::Name.size, v->name.size()));
        L::put(b, L::vol1::WWID, volumeWwid(v->handle));
        out.nvram = out.dflt = b;
        return true;
    }
    if (type == 0x0A && number == 0 && form == 2) {
        Bytes b;
        if (!physDiskByHandle(static_cast<uint16_t>(address & 0xFFFF), b))
            return false;
        header(out, 0x0A, 0, 0, L::pd0::kSize);
        // The copy starts behind the first four bytes so that the header just written, with its
        // attribute bits, stays in place.
        std::memcpy(out.current.data() + 4, b.data() + 4, L::pd0::kSize - 4);
        out.nvram = out.dflt = out.current;
        return true;
    }
    if (type == 0x0A && (number == 0 || number == 1) && form == 1) {
        const PhysDisk *d = physDisk(static_cast<uint8_t>(address & 0xFF));
        if (!d)
            return false;
        // A page that names another member: that member's page.
        const auto as = physDiskAs_.find(d->num);
        // The substitution applies to page 0 alone and only if the named member exists; page 1
        // still describes the disk that was asked for.
        if (number == 0 && as != physDiskAs_.end() && physDisk(as->second))
            d = physDisk(as->second);
        header(out, 0x0A, 0, number, number == 0 ? L::pd0::kSize : L::pd1::kSize);
        Bytes &b = out.current;
        if (number == 0) {
            physDiskFields(b, *d);
        } else {
            // One healthy path, owned by no one.
            L::put(b, L::pd1::NumPhysDiskPaths, 1);
            L::put(b, L::pd1::PhysDiskNum, d->num);
            L::put(b, L::pd1::DevHandle, d->devHandle, L::pd1::kHeadSize);
            // The disk record holds only a device handle, so the address comes from the matching
            // device. If no device has that handle, the WWID stays zero.
            for (const Device &x : devices_)
                if (x.handle == d->devHandle)
                    L::put(b, L::pd1::WWID, x.sas, L::pd1::kHeadSize);
        }
        out.nvram = out.dflt = b;
        return true;
    }
    return false;
}

// Gives a pointer into volumes_, or null for an unknown handle. It must not be used after a volume
// has been added or erased.
Volume *SimIoc::volume(uint16_t handle) {
    for (Volume &v : volumes_)
        if (v.handle == handle)
            return &v;
    return nullptr;
}

// The disk records of a deleted volume are dropped.
void SimIoc::removeDisks(const std::vector<uint8_t> &nums) {
    // Disks are matched by number and not by position, since each erase shifts the records behind
    // it. The break leaves the inner loop right after the erase, and numbers without a record are
    // passed over.
    for (uint8_t n : nums)
        for (size_t i = 0; i < physDisks_.size(); ++i)
            if (physDisks_[i].num == n) {
                physDisks_.erase(physDisks_.begin() + static_cast<long>(i));
                break;
            }
}

// Returns the status for the reply, 0 being success. A case that changes the configuration leaves
// the switch with break and reaches the dirty_ mark at the end; refusals return directly, so a
// failed request does not mark the state as changed. Actions not listed here go to irDriveAction,
// whose result is passed on as it is.
uint16_t SimIoc::raidAction(const Bytes &req, Bytes &reply, const uint8_t *dataOut, uint32_t outLen, std::string &j) {
    if (req.size() < L::action::kRequestSize)
        return 0x0007;
    const uint8_t action = static_cast<uint8_t>(L::get(req.data(), req.size(), L::action::Action));
    const uint16_t volHandle = static_cast<uint16_t>(L::get(req.data(), req.size(), L::action::VolDevHandle));
    const uint8_t diskNum = static_cast<uint8_t>(L::get(req.data(), req.size(), L::action::PhysDiskNum));
    const uint32_t adw = static_cast<uint32_t>(L::get(req.data(), req.size(), L::action::ActionDataWord));
    char buf[128];
    std::snprintf(buf, sizeof buf, "	raid=0x%02x	vol=0x%x	disk=%u	adw=0x%x", action, volHandle, diskNum,
                  adw);
    j += buf;
    // Volume handle and disk number are echoed before the action is looked at, so refused requests
    // carry them too.
    L::put(reply, L::action::ReplyVolDevHandle, volHandle);
    L::put(reply, L::action::ReplyPhysDiskNum, diskNum);
    switch (action) {
    case 0x02: { // CREATE_VOLUME
        if (!dataOut || outLen < L::create::kHeadSize)
            return 0x0007;
        // The structure as it came, for the journal.
        j += "\tdata=";
        for (uint32_t i = 0; i < outLen; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", dataOut[i]);
            j += buf;
        }
        const auto field = [&](const L::Field &f, size_t base = 0) { return L::get(dataOut, outLen, f, base); };
        const uint8_t n = static_cast<uint8_t>(field(L::create::NumPhysDisks));
        // The head has to be complete before the disk count can be read from it, and the count
        // then tells how long the whole structure must be. Both checks come before the first disk
        // record is made, so a short structure leaves no stray disks.
        if (outLen < L::create::kHeadSize + L::create::kPhysDiskSize * n)
            return 0x0007;
        Volume v;
        v.type = static_cast<uint8_t>(field(L::create::VolumeType));
        // Three fields are packed into one word: settings in the low bits, the hot spare pool from
        // bit 16, the reserved byte from bit 24. Settings 0x0002 with pool 0x01 give 0x00010002.
        // raidPage takes the word apart with the same shifts, so both places must change together.
        v.settings = static_cast<uint32_t>(field(L::create::Settings) | field(L::create::HotSparePool) << 16 |
                                           field(L::create::SettingsReserved) << 24);
        v.maxLba = field(L::create::VolumeMaxLBA);
        v.stripe = static_cast<uint32_t>(field(L::create::StripeSize));
        const char *name = reinterpret_cast<const char *>(dataOut + L::create::Name.offset);
        // The length is bounded by the field because a name that fills it has no terminating zero.
        v.name.assign(name, strnlen(name, L::create::Name.size));
        for (uint8_t k = 0; k < n; ++k)
            v.disks.push_back(newPhysDisk(static_cast<uint16_t>(
                field(L::create::PhysDiskDevHandle, L::create::kHeadSize + L::create::kPhysDiskSize * k))));
        // The handle is picked before the volume joins the list, then returned in the action data
        // so that the caller can address the new volume.
        v.handle = freeVolumeHandle();
        volumes_.push_back(v);
        std::snprintf(buf, sizeof buf, "\tcreated=0x%x\ttype=%u\tmaxlba=%llu\tstripe=%u\tflags=0x%x", v.handle, v.type,
                      static_cast<unsigned long long>(v.maxLba), v.stripe,
                      static_cast<unsigned>(field(L::create::VolumeCreationFlags)));
        j += buf;
        L::put(reply, L::action::CreatedVolDevHandle, v.handle, L::action::kActionData);
        break;
    }
    case 0x01: { // INDICATOR_STRUCT
        Volume *v = volume(volHandle);
        if (!v)
            return 0x0007;
        // This only reads the volume, so it returns at once and does not reach the dirty_ mark.
        indicatorReply(*v, reply);
        return 0;
    }
    case 0x03: { // DELETE_VOLUME
        Volume *v = volume(volHandle);
        if (!v)
            return 0x0007;
        // The member numbers are copied first: v points into volumes_ and is no longer valid after
        // the erase.
        std::vector<uint8_t> disks = v->disks;
        for (size_t i = 0; i < volumes_.size(); ++i)
            if (volumes_[i].handle == volHandle) {
                volumes_.erase(volumes_.begin() + static_cast<long>(i));
                break;
            }
        removeDisks(disks);
        break;
    }
    case 0x11: { // ACTIVATE_VOLUME
        Volume *v = volume(volHandle);
        if (!v || !v->inactive)
            return 0x0008;
        v->inactive = false;
        break;
    }
    case 0x17: { // CHANGE_VOL_WRITE_CACHE: bits 0-1 of the settings
        Volume *v = volume(volHandle);
        // The two refusals differ: an unknown volume gives 0x0008, a value other than 1 or 2 gives
        // 0x0007.
        if (!v || adw < 1 || adw > 2)
            return v ? 0x0007 : 0x0008;
        // Only the two low bits are replaced: settings 0x12 with a value of 1 become 0x11.
        v->settings = (v->settings & ~3u) | adw;
        break;
    }
    case 0x18: { // SET_VOLUME_NAME
        Volume *v = volume(volHandle);
        if (!v || !dataOut)
            return 0x0007;
        // The text ends at the first zero, at 16 bytes or at the end of the data, whichever comes
        // first, so no terminator is required.
        v->name.assign(reinterpret_cast<const char *>(dataOut),
                       strnlen(reinterpret_cast<const char *>(dataOut), std::min<size_t>(outLen, 16)));
        std::snprintf(buf, sizeof buf, "\tname=%s", v->name.c_str());
        j += buf;
        break;
    }
    case 0x21:   // START_RAID_FUNCTION
    case 0x22: { // STOP_RAID_FUNCTION: action data 2 is the consistency check, 1 the capacity expansion
        Volume *v = volume(volHandle);
        if (v && action == 0x21 && adw == 1) {
            // The expansion starts only if status bit 0x40 is set and bit 0x00040000 is still
            // clear; that second bit is set here, so a repeated start is refused. A stop with data
            // 1 does not enter this branch and ends in 0x0007 below.
            if (!(v->statusFlags & 0x40u) || (v->statusFlags & 0x00040000u))
                return 0x0008;
            v->statusFlags |= 0x00040000u;
            break;
        }
        if (!v || adw != 2)
            return 0x0007;
        const bool running = (v->statusFlags & 0x00080000u) != 0;
        // Refuses a start while the check is running and a stop while it is not. What remains is
        // always a real change, which is why the toggle below can serve both directions.
        if ((action == 0x21) == running)
            return 0x0008;
        v->statusFlags ^= 0x00080000u;
        break;
    }
    case 0x1D: { // CREATE_HOT_SPARE
        // A volume member or a spare already: invalid state.
        const uint16_t handle = static_cast<uint16_t>(adw >> 16);
        for (const PhysDisk &x : physDisks_)
            if (x.devHandle == handle)
                return 0x0008;
        PhysDisk *d = physDisk(newPhysDisk(handle));
        d->hotSpare = true;
        d->state = 4;
        break;
    }
    case 0x1E: { // DELETE_HOT_SPARE
        bool found = false;
        // The number alone is not enough: the record must also be a hot spare, so a volume member
        // cannot be removed by this action.
        for (size_t i = 0; i < physDisks_.size(); ++i)
            if (physDisks_[i].num == diskNum && physDisks_[i].hotSpare) {
                physDisks_.erase(physDisks_.begin() + static_cast<long>(i));
                found = true;
                break;
            }
        if (!found)
            return 0x0007;
        break;
    }
    default:
        return irDriveAction(action, volHandle, diskNum, adw, reply, dataOut, outLen, j);
    }
    dirty_ = true;
    return 0;
}

// Function 0x17 is the toolbox request; any other function is taken as a firmware download.
// Download chunks gather in staged_, and the last one puts the result into images_ under its type.
uint16_t SimIoc::firmwareMessage(int fn, const Bytes &req, const uint8_t *dataOut, uint32_t outLen, std::string &j) {
    char buf[128];
    if (fn == 0x17) { // TOOLBOX clean: 0x04000000 erases the persistent manufacturing pages
        // A request under 16 bytes has no complete flags word; it counts as flags 0 and erases
        // nothing.
        const uint32_t flags = req.size() >= 16 ? static_cast<uint32_t>(leValue(req.data() + 12, 4)) : 0;
        std::snprintf(buf, sizeof buf, "\ttool=%u\tclean=0x%x", req.empty() ? 0u : req[0], flags);
        j += buf;
        if (flags & 0x04000000u) {
            for (Page &p : pages_)
                if (p.type == 0x09)
                    p.nvram = p.dflt;
            dirty_ = true;
        }
        return 0;
    }
    if (req.size() < 32)
        return 0x0007;
    const uint8_t type = req[0];
    const bool last = (req[7] & 0x01) != 0;
    const uint32_t total = static_cast<uint32_t>(leValue(req.data() + 12, 4));
    const uint32_t offset = static_cast<uint32_t>(leValue(req.data() + 24, 4));
    const uint32_t size = static_cast<uint32_t>(leValue(req.data() + 28, 4));
    std::snprintf(buf, sizeof buf, "\tdownload=%u\toffset=%u\tsize=%u\ttotal=%u\tlast=%d", type, offset, size, total,
                  last ? 1 : 0);
    j += buf;
    // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10
    // and pass the test against total.
    if (!dataOut || size > outLen || offset + static_cast<uint64_t>(size) > total)
        return 0x0007;
    // The chunk at offset 0 starts a new image and sizes the buffer for the whole of it, dropping
    // anything gathered earlier. Later chunks are placed by their offset and must declare the same
    // total, which also keeps the copy below inside the buffer.
    if (offset == 0)
        staged_.assign(total, 0);
    if (staged_.size() != total)
        return 0x0007;
    std::memcpy(staged_.data() + offset, dataOut, size);
    if (last) {
        images_[type] = staged_;
        // With the buffer empty again, a later chunk with a nonzero total is refused until one at
        // offset 0 starts the next image.
        staged_.clear();
    }
    return 0;
}

// An expander answers every SMP request as accepted (its function echoed);
// a SATA drive answers with a good status FIS and, for reads, a pattern.
uint16_t SimIoc::passThrough(int fn, const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen, std::string &j) {
    char buf[96];
    if (fn == 0x1A) {
        // The target address takes request bytes 16 to 23 and the SMP frame starts at 32; in the
        // reply the response data starts at 24. These sizes are what the fixed offsets below rely
        // on.
        if (req.size() < 32 || reply.size() < 24)
            return 0x0007;
        const uint64_t sas = leValue(req.data() + 16, 8);
        std::snprintf(buf, sizeof buf, "\tsmp=0x%llx\tfunction=0x%02x", static_cast<unsigned long long>(sas),
                      req.size() > 33 ? req[33] : 0);
        j += buf;
        const Device *d = nullptr;
        for (const Device &x : devices_)
            if (x.sas == sas && ((x.deviceInfo & 7) == 2 || (x.deviceInfo & 7) == 3))
                d = &x;
        if (!d) {
            // The missing target is reported inside the reply, while the message itself still
            // returns 0. The SATA path does it differently and returns 0x0043 for an unknown
            // handle.
            reply[13] = 0x02; // SASStatus: no such SMP target
            return 0;
        }
        // irSmp has the first say; the general answer below is built only for functions it does
        // not take.
        if (irSmp(*d, req, reply, j))
            return 0;
        const size_t room = reply.size() - 24, n = std::min<size_t>(room, 28);
        // The counting pattern fills what room there is, up to 28 bytes, and the first three bytes
        // are then overwritten with the response header. With room for 10 bytes, ten are written,
        // yet the length field still says 28.
        for (size_t i = 0; i < n; ++i)
            reply[24 + i] = static_cast<uint8_t>(i);
        if (n >= 3) {
            reply[24] = 0x41;
            reply[25] = req.size() > 33 ? req[33] : 0;
            reply[26] = 0;
        }
        put(reply, 4, 2, 28); // the full response, which may exceed the room given
        return 0;
    }
    // SATA: the command FIS in the request, the status FIS in the reply.
    if (req.size() < layout::kSataRequest.size || reply.size() < layout::kSataReply.size)
        return 0x0007;
    const SataRequest r = sataRequest(req);
    std::snprintf(buf, sizeof buf, "\tstp=0x%x\tcommand=0x%02x\tdatalen=%u", r.handle, r.command, r.dataLength);
    j += buf;
    bool found = false;
    for (const Device &x : devices_)
        found = found || x.handle == r.handle;
    if (!found)
        return 0x0043;
    // The pattern fills all of inLen and repeats every 16 bytes, from 0xA0 to 0xAF. The reply, in
    // contrast, is built from the length the request names.
    if (dataIn)
        for (uint32_t i = 0; i < inLen; ++i)
            dataIn[i] = static_cast<uint8_t>(0xA0 + i % 16);
    sataGoodReply(reply, r.dataLength);
    return 0;
}

// Builds a device identification page with one descriptor: 4 header bytes and the 8-byte SAS
// address make up the page length of 12. The address is stored with its highest byte first, unlike
// the little-endian fields of the driver's messages.
Bytes SimIoc::vpd83(const Device &d) {
    Bytes b(16, 0);
    b[0] = d.type;
    b[1] = 0x83;
    b[3] = 12;
    b[4] = 0x01;
    b[5] = 0x03;
    b[7] = 8;
    for (int i = 0; i < 8; ++i)
        b[8 + i] = static_cast<uint8_t>(d.sas >> (56 - 8 * i));
    return b;
}

bool SimIoc::atPci(uint32_t bus, uint32_t device, uint32_t function) const {
    // The word packs the device in bits 0 to 4, the function in bits 5 to 7 and the bus from bit 8
    // up: 0x0362 is bus 3, device 2, function 3.
    const uint32_t at = static_cast<uint32_t>(leValue(iocInfo_.data() + 72, 4));
    return (at & 0x1F) == device && ((at >> 5) & 7) == function && (at >> 8) == bus;
}

std::vector<HostVolume> SimIoc::activeVolumes() const {
    std::vector<HostVolume> out;
    const uint16_t maxDev =
        static_cast<uint16_t>(layout::get(facts_.data(), facts_.size(), layout::kIocFactsReply, "MaxDevHandle"));
    // Inactive volumes are left out, and an instance without the IR part gives an empty list. The
    // target id runs against the handle: with MaxDevHandle 0x20, handle 0x1E is target 2.
    for (const Volume &v : volumes_)
        if (ir_ && !v.inactive)
            out.push_back({v.handle, volumeWwid(v.handle), static_cast<uint16_t>(maxDev - v.handle)});
    return out;
}

// The configuration as text under the instance's key: one line per disk
// ("d num handle state reason spare flags foreignSpareOf") and per volume ("v handle type state
// inactive settings maxLba stripe disks... name").
void SimIoc::exportRaid(std::map<std::string, Bytes> &out) const {
    if (!ir_)
        return;
    std::string t;
    char buf[160];
    for (const PhysDisk &d : physDisks_) {
        // importRaid reads these fields back by position, so a new one belongs at the end of the
        // line, where older text simply lacks it.
        std::snprintf(buf, sizeof buf, "d %u %u %u %u %u %u %u\n", d.num, d.devHandle, d.state, d.offlineReason,
                      d.hotSpare ? 1u : 0u, d.statusFlags, d.foreignSpareOf);
        t += buf;
    }
    for (const Volume &v : volumes_) {
        // The disk count stands before the disk numbers because a name may itself begin with
        // digits; without the count the reader could not tell where the numbers end.
        std::snprintf(buf, sizeof buf, "v %u %u %u %u %u %llu %u %zu", v.handle, v.type, v.state, v.inactive ? 1u : 0u,
                      v.settings, static_cast<unsigned long long>(v.maxLba), v.stripe, v.disks.size());
        t += buf;
        for (uint8_t n : v.disks)
            t += " " + std::to_string(n);
        // The name comes last and unquoted, so it may contain spaces; the line break ends it.
        t += " " + v.name + "\n";
    }
    out["inst" + std::to_string(instance_) + ":raid"] = Bytes(t.begin(), t.end());
}

void SimIoc::importRaid(const std::map<std::string, Bytes> &in) {
    auto it = in.find("inst" + std::to_string(instance_) + ":raid");
    // Without saved text the volumes and disks loaded from the scenario stay. With it, both lists
    // are replaced as a whole, since merging would mix up the disk numbers the volumes refer to.
    if (!ir_ || it == in.end())
        return;
    physDisks_.clear();
    volumes_.clear();
    for (const std::string &line : textLines(it->second)) {
        unsigned a[7] = {};
        if (line[0] == 'd' &&
            std::sscanf(line.c_str(), "d %u %u %u %u %u %u %u", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6]) >= 5) {
            PhysDisk d;
            d.num = static_cast<uint8_t>(a[0]);
            d.devHandle = static_cast<uint16_t>(a[1]);
            d.state = static_cast<uint8_t>(a[2]);
            d.offlineReason = static_cast<uint8_t>(a[3]);
            d.hotSpare = a[4] != 0;
            d.statusFlags = a[5];
            d.foreignSpareOf = static_cast<uint16_t>(a[6]);
            physDisks_.push_back(d);
        } else if (line[0] == 'v') {
            Volume v;
            unsigned h, t, st, ina, set, stripe;
            unsigned long long lba;
            size_t n;
            int used = 0;
            // The trailing %n stores how many characters were read and is not counted in the
            // result, so a complete head gives 8. An incomplete volume line is skipped and the
            // loop goes on with the next.
            if (std::sscanf(line.c_str(), "v %u %u %u %u %u %llu %u %zu%n", &h, &t, &st, &ina, &set, &lba, &stripe, &n,
                            &used) != 8)
                continue;
            v.handle = static_cast<uint16_t>(h);
            v.type = static_cast<uint8_t>(t);
            v.state = static_cast<uint8_t>(st);
            v.inactive = ina != 0;
            v.settings = set;
            v.maxLba = lba;
            v.stripe = stripe;
            const char *p = line.c_str() + used;
            // For "v 31 1 5 0 0 2097151 128 2 0 1 DATA 7" the count 2 takes disks 0 and 1, and the
            // rest, "DATA 7", is the name. The pointer advances by what each read consumed.
            for (size_t k = 0; k < n; ++k) {
                unsigned num = 0;
                int adv = 0;
                if (std::sscanf(p, " %u%n", &num, &adv) != 1)
                    break;
                v.disks.push_back(static_cast<uint8_t>(num));
                p += adv;
            }
            // Only the one separating space is dropped, so a name with leading spaces of its own
            // comes back unchanged.
            v.name = *p == ' ' ? p + 1 : p;
            volumes_.push_back(v);
        }
    }
}

} // namespace esxisim
