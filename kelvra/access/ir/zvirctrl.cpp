// Controller information and properties of an IR controller, built from IOC
// FACTS and the configuration pages, since it has no firmware-interface ones.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "ByteReader.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

// Bits of TZ_CTRL_INFO.
enum : U32 {
    // The values repeat because they belong to different fields: kHw bits go to hwPresent, kRaid
    // to raidLevels, kOp to adapterOperations, kPd to pdOperations, kMix to pdMixSupport and
    // kLdDiskCachePolicy to ldOperations. kEnablePI and kCopyBackDisabled belong to
    // OnOffProperties of the controller properties.
    kHwNvram = 1u << 2,
    kHwFlash = 1u << 5,
    kRaid0 = 1u << 0,
    kRaid1 = 1u << 1,
    kRaid1E = 1u << 3,
    kRaid00Unsupported = 1u << 9,
    kRaid1ERlq0 = 1u << 10,
    kOpForeignImport = 1u << 11,
    kOpGlobalHotSpares = 1u << 14,
    kOpMoreThan8Phys = 1u << 18,
    kOpEnclEnumeration = 1u << 21,
    kOpAllowedOps = 1u << 22,
    kOpMultipath = 1u << 24,
    kOpOddEven1E = 1u << 25,
    kOpOceNoDrive = 1u << 28,
    kPdForceOnline = 1u << 0,
    kPdForceOffline = 1u << 1,
    kPdForceRebuild = 1u << 2,
    kMixSas = 1u << 0,
    kMixSata = 1u << 1,
    kMixSsdInLd = 1u << 5,
    kMixSsdHddInLd = 1u << 6,
    kLdDiskCachePolicy = 1u << 4,
    kEnablePI = 1u << 16,
    kCopyBackDisabled = 1u << 0,
};

// Byte offsets from the start of TZ_CTRL_INFO, reached through CtrlInfoBuild::raw and not through
// named members, so a change of the record's layout must be carried over here by hand.
enum : size_t { kAdapterOperations2 = 1956, kTemperatureRoc = 1993, kTemperatureCtrl = 1994 };

// Reads a page at page address 0. ReadPage takes pointer and length by address and may change
// both, so callers build their ByteReader after this returns and not before.
U32 readInto(U32 ctrlId, PageBuf &pg, U8 type, U8 ext, U8 number) {
    // A PageBuf whose allocation failed has a null pointer; answering it here spares the callers
    // that test.
    if (!pg.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    return ReadPage(ctrlId, &pg.p, &pg.len, type, ext, number, 0, ReadKind::RestsOn);
}

void versionText(U32 v, char *out, size_t n) {
    std::snprintf(out, n, "%.2u.%.2u.%.2u.%.2u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void addComponent(TZ_CTRL_INFO *info, const char *name, const char *version) {
    // The record holds eight components; a ninth is dropped without a status.
    if (info->imageComponentCount >= 8)
        return;
    TZ_FLASH_COMP_INFO &c = info->imageComponent[info->imageComponentCount++];
    std::memset(c.name, 0, sizeof c.name);
    // At most 8 bytes of the name are copied, without a terminator of their own; the zeros set
    // just before fill what a shorter name leaves.
    std::memcpy(c.name, name, std::strlen(name) < 8 ? std::strlen(name) : 8);
    // A version text longer than 31 characters is cut to fit.
    std::snprintf(c.version, sizeof c.version, "%.31s", version);
}

// "x86[_efi][_FCODE]" of the boot ROM, when it holds any of them.
void biosComponent(TZ_CTRL_INFO *info, U32 x86, U32 efi, U32 fcode) {
    // Three zeros mean there is nothing to report, so no entry is added and the component count
    // stays as it was.
    if (!x86 && !efi && !fcode)
        return;
    char part[16] = "";
    std::string text;
    if (x86) {
        versionText(x86, part, sizeof part);
        text += part;
    }
    if (efi || fcode)
        text += "_";
    if (efi) {
        versionText(efi, part, sizeof part);
        text += part;
    }
    if (fcode) {
        std::snprintf(part, sizeof part, "_%08X", fcode);
        text += part;
    }
    addComponent(info, "BIOS", text.c_str());
}

// Units of 1 mean Fahrenheit; a value in other units is taken as it is. The fraction is dropped:
// 100 F gives 37.
U8 toCelsius(U16 value, U8 units) {
    if (units != 1)
        return static_cast<U8>(value);
    long t = static_cast<long>((static_cast<double>(value) - 32.0) / 1.8);
    // A converted value stays within 0 to 254, because readTemperatures uses 255 for a sensor
    // without a reading. For example 14 F would be -10 and becomes 0.
    return static_cast<U8>(t < 0 ? 0 : t > 254 ? 254 : t);
}

// Minimum in bits 0-3, maximum in bits 4-15.
U16 driveRange(U32 minimum, U32 maximum) { return static_cast<U16>((minimum & 0x0F) | ((maximum & 0x0FFF) << 4)); }

// Gives the number of the lowest set bit, and higher bits have no influence: 0x80 and 0x180 both
// give 7. An empty map also gives 7.
U8 ConvertStripeToTZFormat(U32 map) {
    for (U8 i = 0; i < 32; ++i)
        if (map & (1u << i))
            return i;
    return 7;
}

// The image type readFlashSize passes to UploadImage.
enum : U8 { kImageCompleteFlash = 10 };
// Address forms set in the high bits of a page address. kActiveConfig stands alone, while
// kByHandle is combined with a 16-bit handle in the low bits.
enum : U32 { kActiveConfig = 0x20000000, kByHandle = 0x10000000 };

// Volume and member-disk counts of the active configuration: optimal, degraded
// and failed volumes are present; a member neither online nor optimal has failed.
U32 countVolumes(U32 ctrlId, TZ_CTRL_INFO *info) {
    // Room for the 48-byte head and one 8-byte element. Length and pointer are handed over by
    // address, so the element limit below is worked out from the length after the read.
    PageBuf cfg(56);
    if (!cfg.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetRaidConfigPage(ctrlId, kActiveConfig, &cfg.p, &cfg.len);
    if (st != 0)
        return st;
    const ByteReader c(cfg.p, cfg.len);
    // The element count in the page is held to what was really read. With 64 bytes there is room
    // for (64 - 48) / 8 = 2 elements, so a count of 5 is taken as 2.
    const U32 fit = cfg.len > 48 ? (cfg.len - 48) / 8 : 0;
    const U32 elements = c.u8(44) < fit ? c.u8(44) : fit;
    for (U32 i = 0; i < elements; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        if ((c.le16(e) & 0x0F) != 0)
            continue; // not a volume element
        PageBuf vol(44);
        // Running out of memory ends the whole count, unlike an unreadable volume, which is logged
        // and passed over.
        if (!vol.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        // The element's handle is at its byte 2. A volume whose page cannot be read adds nothing
        // to the counts, and the loop goes on with the next element.
        st = LibraryReads::answering(
            [&] { return GetRaidVolumePage0(ctrlId, kByHandle | c.le16(e + 2), &vol.p, &vol.len); });
        if (st != 0) {
            DebugLog("GetCtrlInfoFunc: GetVolumePage0 failed rval %d\n", st);
            continue;
        }
        const ByteReader v(vol.p, vol.len);
        // Volumes in states 0x05, 0x04 and 0x01 together give three present, one degraded and one
        // offline. A volume in another state is not even counted as present, but its disks are
        // still looked at below.
        switch (v.u8(6)) {
        case 0x05:
            ++info->ldPresentCount;
            break;
        case 0x04:
            ++info->ldPresentCount;
            ++info->ldDegradedCount;
            break;
        case 0x01:
            ++info->ldPresentCount;
            ++info->ldOfflineCount;
            break;
        default:
            break;
        }
        // Disk entries are 4 bytes each from offset 40, with the disk number at byte 2 of the
        // entry. As with the elements, the count is limited by the bytes read: 44 bytes hold one
        // entry.
        const U32 room = vol.len > 40 ? (vol.len - 40) / 4 : 0;
        const U32 disks = v.u8(36) < room ? v.u8(36) : room;
        for (U32 k = 0; k < disks; ++k) {
            PageBuf pd(120);
            if (!pd.p)
                return ZV_ERR_MEMORY_ALLOC_FAILED;
            // An unread page counts as failed.
            LibraryReads::answering([&] { return GetPhysDiskPage0(ctrlId, v.u8(40 + 4 * k + 2), &pd.p, &pd.len); });
            const U8 state = ByteReader(pd.p, pd.len).u8(kPd0PhysDiskState);
            if (state != 0x03 && state != 0x07)
                ++info->pdDiskFailedCount;
        }
    }
    return 0;
}

} // namespace

// Walks the PCI capability list for PCI-X (0x07) and PCI Express (0x10). The type is plain PCI
// from the start, so a failed read still leaves a defined value. The walk does not stop at a
// match, so if the list holds both, the later one counts.
U32 GetPCIBusType(U32 ctrlId, U8 *type) {
    *type = kBusPci;
    U8 space[256];
    std::memset(space, 0, sizeof space);
    U32 given = 0;
    const U32 st = GetPCIInfoFunc(ctrlId, space, sizeof space, &given);
    if (st != 0)
        return st;
    // Capabilities from the pointer at 0x34, each naming the next; a list that
    // points back into itself ends after as many steps as the space holds.
    // Past the bytes the driver moved the list goes on in the host's copy of
    // the space; without it, it ends there.
    U8 at = space[0x34];
    // A capability takes at least 4 bytes, so 256 bytes of space hold no more than 64 of them.
    for (int steps = 0; at != 0 && steps < 64; ++steps) {
        // Both the id at this offset and the next pointer after it must lie within the given
        // bytes. With 64 given, offset 62 can be read but 63 cannot, since its pointer would be
        // byte 64. A count of 0 switches the test off.
        if (given != 0 && static_cast<U32>(at) + 1 >= given && given < sizeof space) {
            U8 host[256];
            std::memset(host, 0, sizeof host);
            if (GetHostPCIConfigSpace(ctrlId, host, sizeof host) != 0) {
                DebugLog("GetPCIBusType: capability at 0x%x past the %u bytes the driver gave", at, given);
                break;
            }
            // Only the tail is taken from the host's copy; the bytes the driver moved stay.
            // Setting the count to 0 afterwards keeps the copy from being made again on later
            // steps.
            std::memcpy(space + given, host + given, sizeof space - given);
            given = 0;
        }
        const U8 id = space[at];
        if (id == 0x07) {
            *type = kBusPciX;
            DebugLog("GetPCIBusType: PCI X bus type detected!! cap Id %d", id);
        } else if (id == 0x10) {
            *type = kBusPciExpress;
            DebugLog("GetPCIBusType: PCI Express bus type detected!! cap Id %d", id);
        } else {
            DebugLog("GetPCIBusType: PCI cap Id %d", id);
        }
        // Offset 255 has no following byte in the space, so the list ends there instead of reading
        // past the array.
        at = at < 255 ? space[at + 1] : 0;
    }
    return st;
}

// Writes exactly two characters and no terminator, so the caller must not treat the result as a C
// string. Revision 2 gives "X2"; revision 0xC0 gives "Xc", as just the first hex digit fits.
U32 GetChipName(U32, U32 revisionId, char *out) {
    // No chip of this library's table is known by its id; the revision gives the label.
    char text[16];
    std::snprintf(text, sizeof text, "X%x", revisionId);
    out[0] = text[0];
    out[1] = text[1];
    return 0;
}

// The caller's text must have room for 32 bytes. It is made empty first, so it is a valid string
// even when the upload fails.
U32 GetFirmwareVersion(U32 ctrlId, char *text) {
    text[0] = 0;
    U8 header[512];
    // The first 512 bytes of image type 1 are enough, since the version is the little-endian word
    // at offset 0x14.
    U32 st = UploadImage(ctrlId, 1, header, sizeof header, 0, nullptr);
    if (st != 0) {
        DebugLog("GetFirmwareVersion: UploadImage failed, rval = 0x%x, bytesRead = %d", st, 0);
        return st;
    }
    versionText(ByteReader(header, sizeof header).le32(0x14), text, 32);
    return 0;
}

// SAS IO unit page 1 written back with its zero device-missing delays given
// their defaults, when the controller lets the page change.
U32 SetIOUnitPage1(U32 ctrlId, U8 *page, U32 length) {
    // Byte offsets in the page, and the smallest length accepted, which covers both delay bytes.
    enum : size_t { kReportMissingDelay = 18, kIoMissingDelay = 19, kPageLength = 32 };
    if (!page)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (length < kPageLength)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    DebugLog("SetIOUnitPage1: ReportDeviceMissingDelay: %d IODeviceMissingDelay: %d\n", page[kReportMissingDelay],
             page[kIoMissingDelay]);
    // A delay that is already set is kept. The defaults go straight into the caller's buffer, so
    // it is changed even when the page is not written afterwards.
    if (page[kReportMissingDelay] == 0)
        page[kReportMissingDelay] = 60;
    if (page[kIoMissingDelay] == 0)
        page[kIoMissingDelay] = 25;
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, 0x0F, 1, 0x10, 0, page, length);
    // Only the header is asked for. It comes back in the request itself, where byte 23 holds the
    // attribute in its high four bits: 0x2F gives 2, 0x0F gives 0.
    U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    // Page attribute: 1 changeable, 2 persistent; a read-only page is not written.
    const U8 attribute = static_cast<U8>(icp.zmiRequest[23] >> 4);
    // A page that may not be changed is no error: the status of the header read, 0, is returned
    // and nothing is sent.
    if (st == 0 && (attribute == 1 || attribute == 2)) {
        // The page's own header gets the extended length the controller has just reported and
        // extended type 0x10, so the header written agrees with the page addressed.
        page[4] = icp.zmiRequest[4];
        page[5] = icp.zmiRequest[5];
        page[6] = 0x10;
        // The header read left its own size in dataLen, so the caller's length is set again before
        // the write.
        icp.dataLen = length;
        // This is action 2, not the action 4 with which the pass-through writes the NVRAM copy.
        st = WriteConfigPage(&icp, 2);
    }
    DebugLog("SetIOUnitPage1: rval: 0x%X\n", st);
    return st;
}

// Fills the properties from manufacturing pages 4 and 10. The two pages are treated differently: a
// failure of page 4 is tolerated, while that of page 10 becomes the returned status.
U32 GetCtrlProp(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (request->dataSize < sizeof(TZ_CTRL_PROP))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    TZ_CTRL_PROP *prop = static_cast<TZ_CTRL_PROP *>(request->pData);
    std::memset(prop, 0, sizeof *prop);
    U32 st = 0;
    // An IT controller has neither page read and succeeds with fixed values.
    if (IsCtrlIT(request->ctrlId)) {
        prop->disableAutoRebuild = 1;
    } else {
        // A page 4 that cannot be read leaves its values 0.
        PageBuf mfg4(108);
        if (LibraryReads::answering([&] { return readInto(request->ctrlId, mfg4, 0x09, 0, 4); }) == 0) {
            ByteReader r = ByteReader(mfg4.p, mfg4.len);
            // One resync rate in the page serves rebuild, consistency check and background
            // initialisation alike.
            prop->rebuildRate = prop->ccRate = prop->bgiRate = r.u8(kMfg4ResyncRate);
            // Bits 10 to 12 of the flags: 0x0800 gives mode 2.
            prop->coercionMode = static_cast<U8>((r.le32(kMfg4Flags) >> 10) & 0x07);
            // Bit 2 in the settings of either RAID level is enough to report automatic rebuild as
            // disabled, because the record has one value for both.
            prop->disableAutoRebuild =
                ((r.le32(kMfg4Raid1EVolumeSettings) | r.le32(kMfg4Raid1VolumeSettings)) & 0x04) ? 1 : 0;
        }
        PageBuf mfg10(104);
        st = readInto(request->ctrlId, mfg10, 0x09, 0, 10);
        if (st == 0 && (ByteReader(mfg10.p, mfg10.len).le32(kMfg10Flags) & 0x100))
            prop->OnOffProperties |= kEnablePI;
    }
    // These fixed values are set on every path that gets past the checks above, including a failed
    // page 10.
    prop->loadBalanceMode = 1;
    prop->OnOffProperties |= kCopyBackDisabled;
    prop->disableBatteryWarning = 1;
    return st;
}

namespace {

// One build of TZ_CTRL_INFO: what its steps share. Volumes are supported
// when IOC page 6 reads with a MaxVolumes other than 0.
struct CtrlInfoBuild {
    // The first four members are set by position in GetCtrlInfoFunc, so their order must match the
    // initialiser there; the others start from their defaults.
    U32 ctrlId;
    CZVCtrl *ctrl;
    TZ_CTRL_INFO *info;
    // The same record as info, seen as bytes, for the places addressed by offset.
    U8 *raw;
    // Filled by readIocPage6 and read again by setVolumeOperations and setVolumeLimits, so it
    // lives as long as the build.
    PageBuf ioc6{60};
    bool volumes = false;
    // Stays 0 when manufacturing page 4 cannot be read; setVolumeOperations then masks out no RAID
    // level.
    U32 mfg4Flags = 0;
    // Makes a new reader on each call, as the read of page 6 may have changed the buffer and its
    // length.
    ByteReader page6() const { return ByteReader(ioc6.p, ioc6.len); }
};

// The identity of the controller comes from this page, so a failed read ends the build.
U32 readIocPage0(CtrlInfoBuild &b) {
    PageBuf pg(28);
    U32 st = readInto(b.ctrlId, pg, 0x01, 0, 0);
    if (st != 0)
        return st;
    ByteReader r(pg.p, pg.len);
    b.info->pci.vendorId = r.le16(12);
    b.info->pci.devId = r.le16(14);
    b.info->pci.subVendorId = r.le16(24);
    b.info->pci.subDevId = r.le16(26);
    char chip[2];
    // The chip label is two characters without a terminator, hence the copy of exactly 2 bytes.
    if (GetChipName(r.le16(14), r.u8(16), chip) == 0)
        std::memcpy(b.info->pci.chipRevision, chip, 2);
    return 0;
}

U32 setBusAndInterfaces(CtrlInfoBuild &b) {
    U8 bus = 1;
    // The status is not needed: after a failure the type is still plain PCI, and hostInterface
    // keeps neither bit.
    LibraryReads::answering([&] { return GetPCIBusType(b.ctrlId, &bus); });
    if (bus == kBusPciX)
        b.info->hostInterface |= 0x01;
    else if (bus == kBusPciExpress)
        b.info->hostInterface |= 0x02;
    b.info->hostPortCount = 1;
    // SAS 3G, SATA 1.5G, SATA 3G, SAS 6G, SAS 12G.
    b.info->deviceInterface |= 0x02 | 0x04 | 0x08 | 0x10 | 0x20;
    // Bit 0x10 of the fourth byte is bit 28 counted from kAdapterOperations2 in little-endian
    // order.
    b.raw[kAdapterOperations2 + 3] |= 0x10; // supportExtEnclDrvCount
    return 0;
}

U32 fillSasPorts(CtrlInfoBuild &b) {
    // Ports whose reads failed before are read now; still failing, the
    // record shows the ports that could be read.
    const auto status = [&] {
        // The access lasts for this one read and ends with the lambda, so it is not held while
        // SetSASAddresses runs.
        ReadAccess read;
        return b.ctrl->portsStatus;
    };
    if (status() != 0 && LibraryReads::answering([&] { return SetSASAddresses(b.ctrl); }) != 0)
        DebugLog("GetCtrlInfoFunc: the ports cannot be read: 0x%x\n", status());
    // Held to the end of the step, so that the port count and the addresses are read under the
    // same access.
    ReadAccess read;
    b.info->devicePortCount = static_cast<U8>(b.ctrl->m_portCount);
    // The whole address table is copied, whatever the port count says.
    for (U32 i = 0; i < kMaxSasAddresses; ++i)
        b.info->devicePortAddr[i] = b.ctrl->m_sasAddress[i];
    if (b.ctrl->m_portCount > 8)
        b.info->adapterOperations |= kOpMoreThan8Phys;
    return 0;
}

// Through the IOC FACTS gate: firmware without integrated RAID has no page 6,
// whatever it answers when asked.
U32 readIocPage6(CtrlInfoBuild &b) {
    // Without a buffer no read is tried. Either failure leaves maxLDs at 0 and the volume flag
    // false, and the build goes on as for a controller without volumes.
    const U32 st = b.ioc6.p ? LibraryReads::answering([&] { return GetIOCPage6(b.ctrlId, &b.ioc6.p, &b.ioc6.len); })
                            : U32(ZV_ERR_MEMORY_ALLOC_FAILED);
    const bool page6 = st == 0;
    if (page6)
        b.info->maxLDs = b.page6().u8(22);
    else
        DebugLog("GetCtrlInfoFunc: GetIOCPage6 failed rval 0x%x\n", st);
    b.info->maxLdsPerArray = 1;
    // Later steps decide by this flag, so this step must run before fillHardwareAndLimits,
    // countVolumesWhenSupported, setVolumeOperations and setVolumeLimits.
    b.volumes = page6 && b.info->maxLDs != 0;
    return 0;
}

U32 readManufacturingPage0(CtrlInfoBuild &b) {
    PageBuf pg(76);
    U32 st = readInto(b.ctrlId, pg, 0x09, 0, 0);
    if (st != 0)
        return st;
    ByteReader(pg.p, pg.len).copy(28, 16, b.info->productName);
    // The serial number must be in place before readManufacturingPage5, which looks at it to
    // decide whether a substitute is needed.
    ByteReader(pg.p, pg.len).copy(60, 16, b.info->serialNo);
    return 0;
}

U32 readManufacturingPage5(CtrlInfoBuild &b) {
    PageBuf pg(32);
    U32 st = readInto(b.ctrlId, pg, 0x09, 0, 5);
    if (st != 0)
        return st;
    const U64 wwid = ByteReader(pg.p, pg.len).le64(16);
    // The serial number counts as missing only if all 16 bytes are 0; a single other byte keeps
    // it.
    bool noSerial = true;
    for (size_t i = 0; i < 16; ++i)
        noSerial = noSerial && b.info->serialNo[i] == 0;
    // The substitute is the WWID as 16 hex digits: 0x5000000012345678 gives "5000000012345678". It
    // is written in two 32-bit halves, each padded with zeros so that no digit is lost.
    if (noSerial)
        std::snprintf(b.info->serialNo, sizeof b.info->serialNo, "%.8x%.8x", static_cast<unsigned>(wwid >> 32),
                      static_cast<unsigned>(wwid));
    b.info->hostPortAddr[0] = wwid;
    return 0;
}

U32 fillHardwareAndLimits(CtrlInfoBuild &b) {
    CZVCtrl *ctrl = b.ctrl;
    // This assigns hwPresent as a whole, so steps that add bits to it, such as readTemperatures,
    // have to come later.
    b.info->hwPresent = kHwFlash | (b.volumes ? U32(kHwNvram) : 0u);
    // The limits come from the stored IOC FACTS reply, so no command is sent for them.
    ByteReader facts(ctrl->m_iocFactsReply, sizeof ctrl->m_iocFactsReply);
    b.info->maxConcurrentCmds = facts.le16(24);
    b.info->maxSGECount = facts.u8(20);
    b.info->maxRequestSize = facts.le16(36);
    b.info->maxPds = 256;
    // Both counts of one list.
    ReadAccess read;
    b.info->pdPresentCount = static_cast<U16>(GetPdCount(&ctrl->m_irPdInfo));
    b.info->pdDiskPresentCount = static_cast<U16>(GetPdDiskPresentCount(&ctrl->m_irPdInfo));
    return 0;
}

// Without volume support the counts keep the 0 they were cleared to. With it, an unreadable
// configuration page ends the build.
U32 countVolumesWhenSupported(CtrlInfoBuild &b) { return b.volumes ? countVolumes(b.ctrlId, b.info) : 0; }

void addBiosComponent(CtrlInfoBuild &b) {
    CZVCtrl *ctrl = b.ctrl;
    // The versions are kept in the controller after the first read. Only a non-zero biosX86 marks
    // them as known, so a ROM without that part is asked again on each build.
    if (ctrl->biosX86 != 0) {
        biosComponent(b.info, ctrl->biosX86, ctrl->biosEfi, ctrl->biosFcode);
        return;
    }
    U32 x86 = 0, efi = 0, fcode = 0;
    // A failed read adds no component and leaves the stored versions alone, so the next build
    // tries again.
    if (LibraryReads::answering([&] { return GetBIOSVersion(b.ctrlId, &x86, &efi, &fcode); }) != 0)
        return;
    ctrl->biosX86 = x86;
    ctrl->biosEfi = efi;
    ctrl->biosFcode = fcode;
    biosComponent(b.info, x86, efi, fcode);
}

void addNvdataComponent(CtrlInfoBuild &b) {
    PageBuf pg(20);
    if (LibraryReads::answering([&] { return readInto(b.ctrlId, pg, 0x00, 0, 0); }) != 0)
        return;
    ByteReader r(pg.p, pg.len);
    char dflt[16], pers[16], text[96];
    versionText(r.le32(12), dflt, sizeof dflt);
    versionText(r.le32(16), pers, sizeof pers);
    // Equal default and persistent versions are shown once, without a label; if they differ, both
    // are shown with their names.
    if (r.le32(12) == r.le32(16)) {
        addComponent(b.info, "NVDATA", dflt);
    } else {
        std::snprintf(text, sizeof text, "%s (default) %s (persistent)", dflt, pers);
        addComponent(b.info, "NVDATA", text);
    }
}

// The components take their places in the record in the order of these calls. One that cannot be
// read is left out and the next moves up, so a reader must go by name and not by index.
U32 addImageComponents(CtrlInfoBuild &b) {
    char text[96];
    if (LibraryReads::answering([&] { return GetFirmwareVersion(b.ctrlId, text); }) == 0)
        addComponent(b.info, "APP ", text);
    addBiosComponent(b);
    addNvdataComponent(b);
    return 0;
}

// The package version discovery read.
U32 copyPackageVersion(CtrlInfoBuild &b) {
    std::snprintf(b.info->packageVersion, sizeof b.info->packageVersion, "%s", b.ctrl->packageVersion);
    return 0;
}

U32 readTemperatures(CtrlInfoBuild &b) {
    U8 *raw = b.raw;
    // Set before the read, so that a failed page or an absent sensor leaves 255 in the record.
    raw[kTemperatureRoc] = raw[kTemperatureCtrl] = 255;
    PageBuf pg(40);
    U32 st = LibraryReads::answering([&] { return readInto(b.ctrlId, pg, 0x00, 0, 7); });
    if (st != 0) {
        DebugLog("GetCtrlInfoFunc: GetSasIOUnitPage7 failed rval 0x%x", st);
        return 0;
    }
    ByteReader r(pg.p, pg.len);
    DebugLog("GetCtrlInfoFunc: IOCTemperature = 0x%x Board Temperature = 0x%x", r.le16(16), r.le16(20));
    // The byte after each temperature gives its units, and 0 means there is no reading. The
    // presence bit and the value are set together, so one does not appear without the other.
    if (r.u8(18)) {
        b.info->hwPresent |= 1u << 10;
        raw[kTemperatureRoc] = toCelsius(r.le16(16), r.u8(18));
    }
    if (r.u8(22)) {
        b.info->hwPresent |= 1u << 11;
        raw[kTemperatureCtrl] = toCelsius(r.le16(20), r.u8(22));
    }
    return 0;
}

U32 readFlashSize(CtrlInfoBuild &b) {
    U32 actual = 0;
    // With no buffer and size 0 no image data is stored; just the total size is wanted, which
    // comes back in actual.
    if (LibraryReads::answering([&] { return UploadImage(b.ctrlId, kImageCompleteFlash, nullptr, 0, 0, &actual); }) ==
        0)
        b.info->flashSize = static_cast<U16>(actual / 0x100000);
    return 0;
}

U32 readSasIoUnitPage1(CtrlInfoBuild &b) {
    PageBuf pg(32);
    const U32 st = LibraryReads::answering([&] { return readInto(b.ctrlId, pg, 0x0F, 0x10, 1); });
    if (st != 0) {
        DebugLog("GetCtrlInfoFunc: GetSasIOUnitPage1 failed rval 0x%x\n", st);
        return 0;
    }
    // Bits 9 and 10 of the flags choose the drive types: 0x0400 gives 2, SATA only, and 0 gives
    // both. The values 1 and 3 are reported as SAS only.
    switch ((ByteReader(pg.p, pg.len).le16(8) >> 9) & 0x03) {
    case 0:
        b.info->pdMixSupport |= kMixSas | kMixSata;
        break;
    case 2:
        b.info->pdMixSupport |= kMixSata;
        break;
    default:
        b.info->pdMixSupport |= kMixSas;
        break;
    }
    return 0;
}

U32 readManufacturingPage4(CtrlInfoBuild &b) {
    // The value for a controller whose page 4 cannot be read; after a successful read it is
    // replaced by 512.
    b.info->ddfSize = 64;
    PageBuf pg(108);
    if (LibraryReads::answering([&] { return readInto(b.ctrlId, pg, 0x09, 0, 4); }) != 0) {
        DebugLog("GetCtrlInfoFunc: GetManufacturingPage4 failed\n");
        return 0;
    }
    // The properties are filled by GetCtrlProp through a request built here that points into the
    // record itself, so both commands work out the values in the same way.
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.ctrlId = b.ctrlId;
    req.dataSize = sizeof b.info->properties;
    req.pData = &b.info->properties;
    // A failure here does not end the build; the properties keep whatever GetCtrlProp managed to
    // set.
    LibraryReads::answering([&] { return GetCtrlProp(&req); });
    b.info->ddfSize = 512;
    // Kept for setVolumeOperations, which must therefore run after this step.
    b.mfg4Flags = ByteReader(pg.p, pg.len).le32(kMfg4Flags);
    if (b.mfg4Flags & 0x00400000)
        b.info->pdMixSupport |= kMixSsdHddInLd;
    if (b.mfg4Flags & 0x00800000)
        b.info->pdMixSupport |= kMixSsdInLd;
    return 0;
}

U32 setPdFwDownload(CtrlInfoBuild &b) {
    b.info->adapterStatus |= 1;
    return 0;
}

// Manufacturing page 10's OEM flags and protection information.
void readManufacturingPage10(CtrlInfoBuild &b) {
    PageBuf mfg10(104);
    if (LibraryReads::answering([&] { return readInto(b.ctrlId, mfg10, 0x09, 0, 10); }) != 0)
        return;
    ByteReader r = ByteReader(mfg10.p, mfg10.len);
    const U32 flags = r.le32(kMfg10Flags);
    // The two operation flags count only with a non-zero OEM byte. They can just take bits away,
    // so setVolumeOperations has to set those bits before it calls this.
    if (r.u8(kMfg10Oem)) {
        if (flags & 0x02)
            b.info->adapterOperations &= ~kOpOddEven1E;
        if (flags & 0x01)
            b.info->adapterOperations &= ~kOpOceNoDrive;
    }
    // Protection information is tested whatever the OEM byte is. It is shown both in the adapter
    // operations and in the properties, and both are changed together so that they agree.
    if (flags & 0x100) {
        b.raw[kAdapterOperations2] |= 0x01;
        b.info->properties.OnOffProperties |= kEnablePI;
        DebugLog("GetCtrlInfoFunc: Controller is PI Supported, %d\n", 1);
    } else {
        b.raw[kAdapterOperations2] &= static_cast<U8>(~0x01);
        b.info->properties.OnOffProperties &= ~kEnablePI;
    }
}

U32 setVolumeOperations(CtrlInfoBuild &b) {
    TZ_CTRL_INFO *info = b.info;
    // A controller without volumes gets the multipath bit alone; RAID levels and disk operations
    // stay clear.
    if (!b.volumes) {
        info->adapterOperations |= kOpMultipath;
        return 0;
    }
    const U32 caps = b.page6().le32(4);
    // A level is reported when page 6 offers it and manufacturing page 4 does not rule it out.
    // With capabilities 0x0E and page 4 flags 0x20, RAID 0 and RAID 1 are reported and RAID 1E is
    // not.
    if ((caps & 0x02) && !(b.mfg4Flags & 0x08))
        info->raidLevels |= kRaid0;
    if ((caps & 0x08) && !(b.mfg4Flags & 0x10))
        info->raidLevels |= kRaid1;
    if ((caps & 0x04) && !(b.mfg4Flags & 0x20))
        info->raidLevels |= kRaid1E | kRaid1ERlq0;
    info->adapterOperations |= kOpForeignImport | kOpGlobalHotSpares | kOpMultipath | kOpOddEven1E | kOpOceNoDrive;
    readManufacturingPage10(b);
    info->ldOperations = kLdDiskCachePolicy;
    info->pdOperations |= kPdForceOnline | kPdForceOffline | kPdForceRebuild;
    return 0;
}

U32 setRaid00Unsupported(CtrlInfoBuild &b) {
    // Set for controllers with and without volumes alike.
    b.info->raidLevels |= kRaid00Unsupported;
    return 0;
}

U32 setVolumeLimits(CtrlInfoBuild &b) {
    if (!b.volumes)
        return 0;
    TZ_CTRL_INFO *info = b.info;
    const ByteReader p6 = b.page6();
    // The stripe size comes from the RAID 0 map; the RAID 1E map is only logged. One size serves
    // as both minimum and maximum.
    const U32 stripe = ConvertStripeToTZFormat(p6.le32(28));
    DebugLog("GetCtrlInfoFunc: SupportedStripeSizeMapRAID0 = 0x%x, SupportedStripeSizeMapRAID1E = 0x%x\n", p6.le32(28),
             p6.le32(32));
    info->stripeSizeMin = info->stripeSizeMax = static_cast<U8>(stripe);
    // The minimum comes from bytes 12 to 14 and the maximum from bytes 8 to 10. For 2 to 10 drives
    // the packed value is 2 | (10 << 4) = 0xA2.
    info->pdsForRaidLevels[0] = driveRange(p6.u8(12), p6.u8(8));
    info->pdsForRaidLevels[1] = driveRange(p6.u8(13), p6.u8(9));
    info->pdsForRaidLevels[3] = driveRange(p6.u8(14), p6.u8(10));
    // Entry 8 shares the range of entry 3, since the page is read for three ranges only.
    info->pdsForRaidLevels[8] = info->pdsForRaidLevels[3];
    info->maxGlobalHSPs = p6.u8(20);
    info->maxArms = p6.u8(8);
    info->maxSpans = 1;
    info->maxArrays = 2;
    return 0;
}

U32 setPartitionsAndAllowedOps(CtrlInfoBuild &b) {
    // Takes the volume limit from readIocPage6, and so is 0 if that page could not be read.
    b.info->partitionsInDDF = b.info->maxLDs;
    b.info->adapterOperations |= kOpAllowedOps;
    return 0;
}

// Enclosures can be enumerated when a connector entry names a receptacle.
U32 readConnectors(CtrlInfoBuild &b) {
    // 64 bytes are the 0x24-byte head and one 28-byte entry; GetManufacturingPage7 raises the
    // length when the page is longer.
    PageBuf man7(64);
    U32 st = LibraryReads::answering([&] { return GetManufacturingPage7(b.ctrlId, man7); });
    if (st != 0) {
        DebugLog("GetCtrlInfoFunc: Error getting Man page 7 0x%x", st);
        return 0;
    }
    const ByteReader m(man7.p, man7.len);
    const U32 n = Man7ConnectorCount(man7);
    for (U32 i = 0; i < n; ++i) {
        // The receptacle number is byte 21 of the entry, so for the first entry it is at offset
        // 57. One entry in the range 1 to 8 is enough to set the bit; the others are only logged.
        const U8 r = m.u8(0x24 + 28 * static_cast<size_t>(i) + 21);
        if (r >= 1 && r <= 8)
            b.info->adapterOperations |= kOpEnclEnumeration;
        else
            DebugLog("GetCtrlInfoFunc: Error Invalid ReceptacleID 0x%x for Ph 0x%x in Man Page 7 must be between "
                     "(1..%x)",
                     r, i, 8u);
    }
    return 0;
}

// The steps in their order; a step's non-zero status ends the build with it.
using CtrlInfoStep = U32 (*)(CtrlInfoBuild &);
// The order matters, since steps use what earlier ones left in the build or in the record: the
// volume flag, the serial number, hwPresent and the page 4 flags. A new step must come after those
// whose results it needs.
const CtrlInfoStep kCtrlInfoSteps[] = {
    readIocPage0,
    setBusAndInterfaces,
    fillSasPorts,
    readIocPage6,
    readManufacturingPage0,
    readManufacturingPage5,
    fillHardwareAndLimits,
    countVolumesWhenSupported,
    addImageComponents,
    copyPackageVersion,
    readTemperatures,
    readFlashSize,
    readSasIoUnitPage1,
    readManufacturingPage4,
    setPdFwDownload,
    setVolumeOperations,
    setRaid00Unsupported,
    setVolumeLimits,
    setPartitionsAndAllowedOps,
    readConnectors,
};

} // namespace

// The caller must pass a whole TZ_CTRL_INFO. For a known controller it is cleared first, so a
// field that no step sets reads 0.
U32 GetCtrlInfoFunc(U32 ctrlId, TZ_CTRL_INFO *info) {
    CZVCtrl *ctrl = GetCtrl(ctrlId);
    if (!ctrl) {
        DebugLog("GetCtrlInfoFunc: pCtrl is NULL, ctrlId %d\n", ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    std::memset(info, 0, sizeof *info);
    CtrlInfoBuild b{ctrlId, ctrl, info, reinterpret_cast<U8 *>(info)};
    for (auto step : kCtrlInfoSteps) {
        // A step that can do without its page returns 0 itself, so a status seen here is one the
        // build does not tolerate. What the earlier steps wrote stays in the record.
        U32 st = step(b);
        if (st != 0)
            return st;
    }
    return 0;
}

U32 GetCtrlInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(request->pData, 0, request->dataSize);
    // The steps write the full record, while the caller's buffer may be smaller, so the record is
    // built apart from it.
    TZ_CTRL_INFO *info = new (std::nothrow) TZ_CTRL_INFO;
    if (!info) {
        DebugLog("GetCtrlInfo: Memory alloc failed\n");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    const U32 st = GetCtrlInfoFunc(request->ctrlId, info);
    // The caller gets as much as its buffer holds: one of 100 bytes receives the first 100 of the
    // record, and a larger one keeps zeros after its end.
    std::memcpy(request->pData, info, request->dataSize < sizeof *info ? request->dataSize : sizeof *info);
    delete info;
    return st;
}

} // namespace parvelir
