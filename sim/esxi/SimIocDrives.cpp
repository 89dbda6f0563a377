// Drives of the IT firmware model: capacity of each LUN, REPORT LUNS, VPD
// pages 0x83, 0x89 and 0xB1, the phy control mode page, level 0 security
// discovery; the enclosure processor's slot status; SAS PHY page 0, SAS
// expander pages 0 and 1 and PCIe device page 2 of the topology model.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ItPageLayout.h"
#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

namespace {

// Stores v with its most significant byte first: 7200 in two bytes becomes 1C 20.
void be(uint8_t *p, size_t width, uint64_t v) {
    for (size_t i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

} // namespace

void SimIoc::dataInReply(const Bytes &data, uint32_t length, uint8_t *reply, uint8_t *dataIn, uint32_t inLen) {
    // The smallest of three limits wins: what the device has, what the command asked for and what
    // the caller's buffer holds. A 512-byte answer to a 36-byte request copies 36 bytes, and that
    // count goes into the reply, low byte first, even without a buffer.
    const size_t n = std::min<size_t>({data.size(), length, inLen});
    if (dataIn)
        std::memcpy(dataIn, data.data(), n);
    reply[20] = static_cast<uint8_t>(n);
    reply[21] = static_cast<uint8_t>(n >> 8);
}

// Most numbers fall back to the value already in d, so defaults set before the call survive a
// missing key. Flags and strings do not: a missing key resets them to false or empty.
void SimIoc::loadDrive(Device &d, const Json &j) {
    if (const Json *lj = j.get("luns")) {
        // A given list replaces the default LUNs. An empty one leaves the device without LUNs, and
        // both capacity commands then refuse.
        d.luns.clear();
        for (const Json &v : lj->arr)
            d.luns.push_back(num(&v));
    }
    d.blockSize = static_cast<uint32_t>(num(j.get("blockSize"), d.blockSize));
    loadDeviceVpd(d, j);
    d.exponent = static_cast<uint8_t>(num(j.get("exponent"), d.exponent));
    d.readCap16Fails = j.flag("readCap16Fails");
    // Records whether the key was there at all, so that an explicit phy 0 can be told from no phy.
    d.phyGiven = j.has("phy");
    d.hostHidden = j.flag("hostHidden");
    d.smpSasStatus = static_cast<uint8_t>(num(j.get("smpSasStatus")));
    d.smpEmpty = j.flag("smpEmpty");
    d.attachedPhy = static_cast<uint8_t>(num(j.get("attachedPhy")));
    d.ssd = j.flag("ssd");
    d.linkRate = static_cast<uint8_t>(num(j.get("linkRate"), d.linkRate));
    d.maxRate = static_cast<uint8_t>(num(j.get("maxRate"), d.maxRate));
    d.sataCaps = static_cast<uint8_t>(num(j.get("sataCaps"), d.sataCaps));
    // -1 means the device reports no locking descriptor. That differs from an explicit 0, which
    // yields a descriptor whose flags are zero.
    d.locking = j.has("locking") ? static_cast<int>(num(j.get("locking"))) : -1;
    d.securityRejected = j.flag("securityRejected");
    d.supportedRates = static_cast<uint8_t>(num(j.get("supportedRates"), d.supportedRates));
    d.maxWidth = static_cast<uint8_t>(num(j.get("maxWidth"), d.maxWidth));
    d.width = static_cast<uint8_t>(num(j.get("width"), d.width));
    d.level = static_cast<uint8_t>(num(j.get("level"), d.level));
    // The order is vendor, device, subsystem vendor, subsystem, as PCIe device page 2 reads them
    // in drivePage. Missing entries keep their defaults.
    if (const Json *pj = j.get("pciIds"))
        for (size_t i = 0; i < 4 && i < pj->arr.size(); ++i)
            d.pciIds[i] = static_cast<uint16_t>(num(&pj->arr[i]));
    d.revision = static_cast<uint8_t>(num(j.get("revision"), d.revision));
    if (const Json *nj = j.get("nvme")) {
        d.nvme.resetTimeout = static_cast<uint8_t>(num(nj->get("resetTimeout"), d.nvme.resetTimeout));
        d.nvme.maxTransfer = static_cast<uint32_t>(num(nj->get("maxTransfer"), d.nvme.maxTransfer));
        d.nvme.capabilities = static_cast<uint32_t>(num(nj->get("capabilities"), d.nvme.capabilities));
        d.nvme.noiob = static_cast<uint16_t>(num(nj->get("noiob"), d.nvme.noiob));
        d.nvme.shutdownLatency = static_cast<uint16_t>(num(nj->get("shutdownLatency"), d.nvme.shutdownLatency));
    }
    d.model = j.s("model", "");
    d.serialNumber = j.s("serialNumber", "");
    d.firmware = j.s("firmware", "");
}

namespace {

// This and the next two helpers supply the fallbacks for absent scenario strings, so the ATA and
// NVMe identities of a device agree.
std::string modelOf(const Device &d) { return d.model.empty() ? d.product : d.model; }

// Without a serial number one is made from the SAS address, padded to 16 digits:
// 0x5000C500A1B2C3D4 gives SN5000C500A1B2C3D4. Its 18 characters fit the 20-byte serial fields.
std::string serialOf(const Device &d) {
    if (!d.serialNumber.empty())
        return d.serialNumber;
    char text[24];
    std::snprintf(text, sizeof text, "SN%016llX", static_cast<unsigned long long>(d.sas));
    return text;
}

std::string firmwareOf(const Device &d) {
    return !d.firmware.empty() ? d.firmware : !d.productRev.empty() ? d.productRev : "1.0";
}

// An ATA string: blank-filled, the two bytes of each word exchanged.
void ataText(Bytes &b, size_t at, size_t width, const std::string &s) {
    // i ^ 1 swaps neighbours, so "AB" is stored as 'B', 'A'. The width must be even, or the last
    // byte would land one past the field. Longer text is cut.
    for (size_t i = 0; i < width; ++i)
        b[at + (i ^ 1)] = static_cast<uint8_t>(i < s.size() ? s[i] : ' ');
}

} // namespace

Bytes SimIoc::ataIdentify(const Device &d) {
    // Offsets 20, 46 and 54 are words 10, 23 and 27 of the IDENTIFY DEVICE data; the rest stays
    // zero.
    Bytes b(512, 0);
    ataText(b, 20, 20, serialOf(d));
    ataText(b, 46, 8, firmwareOf(d));
    ataText(b, 54, 40, modelOf(d));
    return b;
}

// Unlike the ATA strings, these keep their byte order. Each byte is checked against len, so a
// short buffer gets a cut field, and bytes outside the three fields are left as the caller had
// them.
void SimIoc::nvmeIdentity(const Device &d, uint8_t *data, uint32_t len) {
    const struct {
        uint32_t at, width;
        std::string text;
    } fields[] = {{4, 20, serialOf(d)}, {24, 40, modelOf(d)}, {64, 8, firmwareOf(d)}};
    for (const auto &f : fields)
        for (uint32_t i = 0; i < f.width && f.at + i < len; ++i)
            data[f.at + i] = static_cast<uint8_t>(i < f.text.size() ? f.text[i] : ' ');
}

// Returns true when the command was answered, refusals included, and false when the caller has to
// handle it. The LUN is journaled in both cases.
bool SimIoc::driveCommand(const Device &d, const uint8_t *cdb, uint8_t lun, uint32_t length, uint8_t *reply,
                          uint8_t *dataIn, uint32_t inLen, uint8_t *sense, uint32_t senseLen, std::string &j) {
    Bytes data;
    // Fills the status bytes of the reply and fixed-format sense data, with the key in byte 2 and
    // the additional code in byte 12. It returns true so that "return refuse(...)" means answered.
    // Key 5 with 0x24 is an illegal request with an invalid field in the CDB.
    auto refuse = [&](uint8_t key, uint8_t asc) {
        reply[12] = 2;
        reply[13] = 0x01;
        uint8_t s[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
        if (sense)
            std::memcpy(sense, s, std::min<size_t>(senseLen, sizeof s));
        return true;
    };
    char buf[64];
    std::snprintf(buf, sizeof buf, "\tlun=%u", lun);
    j += buf;
    const bool lunKnown = lun < d.luns.size();
    switch (cdb[0]) {
    case 0x12: { // INQUIRY, vital product data
        // Without the EVPD bit this is a standard INQUIRY, which is left to the caller.
        if (!(cdb[1] & 1))
            return false;
        if (cdb[2] == 0x83) {
            data = vpd83(d);
        } else if (cdb[2] == 0xB1) {
            data.assign(64, 0);
            data[1] = 0xB1;
            data[3] = 0x3C;
            // A rotation rate of 1 marks a non-rotating medium; other drives report 7200 rpm. The
            // page length 0x3C is the 64 bytes less the 4-byte header.
            be(data.data() + 4, 2, d.ssd ? 1 : 7200);
        } else if (cdb[2] == 0x89 && (d.deviceInfo & 0x280)) {
            data.assign(572, 0);
            data[1] = 0x89;
            // 568 is the page without its 4-byte header. The IDENTIFY data starts at byte 60 of
            // this page, so byte 212 is the low byte of its word 76, the SATA capabilities.
            be(data.data() + 2, 2, 568);
            data[212] = d.sataCaps;
        } else if (!deviceVpd(d, cdb[2], data)) {
            return refuse(5, 0x24);
        }
        break;
    }
    case 0x3C: // READ BUFFER
        if (!psocBuffer(d, cdb, data))
            return refuse(5, 0x24);
        break;
    case 0xA0: { // REPORT LUNS
        // An 8-byte header and 8 bytes per LUN, with the length field leaving out the header: two
        // LUNs give 24 bytes and a length of 16. LUN numbers are positions in d.luns.
        data.assign(8 + 8 * d.luns.size(), 0);
        be(data.data(), 4, 8 * d.luns.size());
        for (size_t i = 0; i < d.luns.size(); ++i)
            data[8 + 8 * i + 1] = static_cast<uint8_t>(i);
        break;
    }
    case 0x9E: { // READ CAPACITY(16)
        // An unknown LUN gets 0x25 even when the command is set to fail; 0x20, unsupported
        // command, is for a LUN that exists.
        if (d.readCap16Fails || !lunKnown)
            return refuse(5, lunKnown ? 0x20 : 0x25);
        data.assign(32, 0);
        // The stored value is sent unchanged, and the command returns the last block address, so
        // d.luns holds last addresses and not block counts.
        be(data.data(), 8, d.luns[lun]);
        be(data.data() + 8, 4, d.blockSize);
        data[13] = d.exponent;
        break;
    }
    case 0x25: { // READ CAPACITY(10)
        if (!lunKnown)
            return refuse(5, 0x25);
        data.assign(8, 0);
        // A larger capacity is reported as 0xFFFFFFFF, which by the SCSI standard tells the host
        // to use READ CAPACITY(16).
        be(data.data(), 4, std::min<uint64_t>(d.luns[lun], 0xFFFFFFFFu));
        be(data.data() + 4, 4, d.blockSize);
        break;
    }
    case 0x1A: { // MODE SENSE(6): phy control and discover, one descriptor per path
        // The whole of byte 2 is compared, page control bits included, so only current values of
        // page 0x19, subpage 0x01 are served.
        if (cdb[2] != 0x19 || cdb[3] != 0x01)
            return refuse(5, 0x24);
        // The size is 108 bytes, so the mode data length is 107 and the page length 100, after a
        // 4-byte mode header and a 4-byte subpage header. 0x59 is page 0x19 with the subpage bit
        // 0x40.
        data.assign(12 + 2 * 48, 0);
        data[0] = static_cast<uint8_t>(data.size() - 1);
        data[4] = 0x59;
        data[5] = 0x01;
        be(data.data() + 6, 2, data.size() - 8);
        data[11] = 2;
        for (int i = 0; i < 2; ++i) {
            uint8_t *desc = data.data() + 12 + 48 * i;
            desc[1] = static_cast<uint8_t>(i);
            // The second port's address is the device's SAS address plus one.
            be(desc + 8, 8, i == 0 ? d.sas : d.sas + 1);
            desc[33] = d.maxRate;
        }
        break;
    }
    case 0xA2: { // SECURITY PROTOCOL IN, level 0 discovery
        if (d.securityRejected)
            return refuse(5, 0x20);
        data.assign(512, 0);
        size_t end = 48;
        if (d.locking >= 0) {
            be(data.data() + 48, 2, 0x0002);
            data[51] = 12;
            data[52] = static_cast<uint8_t>(d.locking);
            end += 16;
        }
        // The length leaves out its own four bytes: 60 with the 16-byte locking descriptor, 44
        // with the header alone.
        be(data.data(), 4, end - 4);
        break;
    }
    default:
        return false;
    }
    dataInReply(data, length, reply, dataIn, inLen);
    return true;
}

// Reads or writes the status of one slot and returns 0, or a non-zero status with the reply
// untouched. The size test covers the last field used, at bytes 30 and 31.
uint16_t SimIoc::sepRequest(const Bytes &req, Bytes &reply, std::string &j) {
    if (req.size() < 32 || reply.size() < 32)
        return 0x0007;
    const uint8_t action = req[4], flags = req[5];
    uint16_t encl = static_cast<uint16_t>(leValue(req.data() + 30, 2)),
             slot = static_cast<uint16_t>(leValue(req.data() + 28, 2));
    if (!(flags & 1)) { // addressed by the device's handle
        const uint16_t handle = static_cast<uint16_t>(leValue(req.data(), 2));
        auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device &d) { return d.handle == handle; });
        if (it == devices_.end())
            return 0x0043;
        // The device's own position replaces the slot and enclosure taken from the request, so
        // both ways of addressing reach the same slotStatus_ entry.
        encl = it->enclosure;
        slot = it->slot;
    }
    if (std::none_of(enclosures_.begin(), enclosures_.end(), [&](const Enclosure &e) { return e.handle == encl; }))
        return 0x0007;
    // Enclosure in the upper half, slot in the lower: enclosure 2, slot 5 gives 0x00020005.
    const uint32_t key = static_cast<uint32_t>(encl) << 16 | slot;
    auto it = slotStatus_.find(key);
    // A status written earlier wins, even if it was 0. Otherwise a slot holding a device reads as
    // 1 and an empty one as 0.
    uint32_t status = 0;
    if (it != slotStatus_.end())
        status = it->second;
    else if (std::any_of(devices_.begin(), devices_.end(),
                         [&](const Device &d) { return d.enclosure == encl && d.slot == slot; }))
        status = 0x01; // no error
    char buf[96];
    if (action == 0) {
        status = static_cast<uint32_t>(leValue(req.data() + 12, 4));
        slotStatus_[key] = status;
    }
    std::snprintf(buf, sizeof buf, "\tsep=%s\tencl=0x%x\tslot=%u\tstatus=0x%08x", action == 0 ? "write" : "read", encl,
                  slot, status);
    j += buf;
    // The resolved slot and enclosure are returned too, which tells a caller that used a handle
    // where the device sits.
    put(reply, 20, 4, status);
    put(reply, 28, 2, slot);
    put(reply, 30, 2, encl);
    return 0;
}

void SimIoc::pcieFields(const Device &d, Bytes &b) {
    using namespace layout;
    const Layout &l = kPcieDevice0;
    set(b, l, "SupportedLinkRates", d.supportedRates);
    set(b, l, "MaxPortWidth", d.maxWidth);
    set(b, l, "NegotiatedPortWidth", d.width);
    set(b, l, "NegotiatedLinkRate", d.linkRate & 0x0F);
    set(b, l, "EnclosureLevel", d.level);
}

// The controller's phy count: NumPhys of its SAS IO unit page 0, else of
// manufacturing page 5; 0 when it has neither.
uint32_t SimIoc::controllerPhys() const {
    // The SAS IO unit page takes precedence even if its count is 0; page 5 is consulted only if
    // that page is missing or too short.
    for (const Page &p : pages_)
        if (p.type == 0x0F && p.ext == 0x10 && p.number == 0 && p.current.size() > 12)
            return p.current[12];
    for (const Page &p : pages_)
        if (p.type == 0x09 && p.number == 5 && p.current.size() > 4)
            return p.current[4];
    return 0;
}

// Builds a page on demand from the topology. It returns false, with out untouched, when the
// address names nothing. For expander page 1 the address holds the phy in bits 16 to 23 and the
// handle below: 0x00050009 is phy 5 of handle 9.
bool SimIoc::drivePage(uint8_t ext, uint8_t number, uint32_t address, Page &out) const {
    const uint16_t handle = static_cast<uint16_t>(address & 0xFFFF);
    const uint8_t phy = static_cast<uint8_t>((address >> 16) & 0xFF);
    const Device *pick = nullptr;
    Bytes b;
    if (ext == 0x13 && number == 0) { // SAS PHY page 0 of a controller phy
        // Every phy below the count has the page; one with nothing attached
        // names no device.
        uint8_t attachedPhy = 0;
        pick = linkedTo(0, static_cast<uint8_t>(address & 0xFF), attachedPhy);
        // The count matters only when nothing is linked: with 8 phys, address 7 then gives a page
        // naming no device, and address 8 is refused.
        if (!pick && (address > 0xFF || address >= controllerPhys()))
            return false;
        using namespace layout;
        b = blank(kSasPhy0);
        if (pick) {
            set(b, kSasPhy0, "AttachedDevHandle", pick->handle);
            set(b, kSasPhy0, "AttachedPhyIdentifier", attachedPhy);
            set(b, kSasPhy0, "NegotiatedLinkRate", pick->linkRate);
        }
    } else if (ext == 0x11 && number == 1) { // SAS expander page 1: the device behind one phy
        if (!expanderPage1(handle, phy, b))
            return false;
    } else if (ext == 0x11 && number == 0) { // SAS expander page 0
        if (!expanderPage0(address, b))
            return false;
    } else if (ext == 0x1D && number == 2 && !ir_) { // PCIe device page 2: the NVMe controller and its PCI ids
        for (const Device &d : devices_)
            if (d.pcie && d.handle == handle && !pick)
                pick = &d;
        if (!pick)
            return false;
        using namespace layout;
        const Layout &l = kPcieDevice2;
        b = blank(l);
        set(b, l, "DevHandle", pick->handle);
        set(b, l, "ControllerResetTO", pick->nvme.resetTimeout);
        set(b, l, "MaximumDataTransferSize", pick->nvme.maxTransfer);
        set(b, l, "Capabilities", pick->nvme.capabilities);
        set(b, l, "NOIOB", pick->nvme.noiob);
        set(b, l, "ShutdownLatency", pick->nvme.shutdownLatency);
        set(b, l, "VendorID", pick->pciIds[0]);
        set(b, l, "DeviceID", pick->pciIds[1]);
        set(b, l, "SubsystemVendorID", pick->pciIds[2]);
        set(b, l, "SubsystemID", pick->pciIds[3]);
        set(b, l, "RevisionID", pick->revision);
    } else {
        return false;
    }
    out.type = 0x0F;
    out.ext = ext;
    out.number = number;
    out.address = address;
    out.attr = 0;
    out.current = b;
    setConfigHeader(out, out.current);
    // The copies are taken after setConfigHeader has run, so all three images start out equal.
    out.nvram = out.dflt = out.current;
    return true;
}

} // namespace esxisim
