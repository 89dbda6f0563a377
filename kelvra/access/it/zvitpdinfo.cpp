// Drive information of the firmware interface built from the device,
// enclosure and manufacturing pages and SCSI commands to the drive, and the
// locate indication through the enclosure processor.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

using Bytes = std::vector<U8>;

// Byte offsets into raw pages, plus bit masks that are tested against the record's deviceInfo or
// set in a slot status.
enum : U32 {
    kExp1AttachedDevHandle = 18, // SAS expander page 1
    kExp1NegotiatedLinkRate = 31,
    kPcie2VendorId = 24, // PCIe device page 2: vendor, device, subsystem vendor and subsystem ids
    kPcie2RevisionId = 32,
    kDevInfoSata = 0x080,
    kDevInfoStp = 0x200,
    kDevInfoSsp = 0x400,
    kIdentifyRequest = 0x00020000,
    // Also the size of the LUN array in measure(). GetLunInfo takes no array size, so its clamp
    // and that array must keep using this same constant.
    kMaxLuns = 32,
};

} // namespace

// Reads one page into out. out is sized and zeroed before anything can fail, so after any failure
// it still holds length zero bytes and fixed offsets below length can be indexed. When the page is
// longer than asked, out grows to the full length.
U32 ReadConfigPageInto(U32 ctrlId, U8 type, U8 ext, U8 number, U32 length, U32 address, std::vector<U8> &out) {
    out.assign(length, 0);
    U8 *buf = static_cast<U8 *>(std::calloc(1, length));
    if (!buf)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, type, number, ext, address, buf, length);
    U32 st = GetConfigPage(&icp, 1, ReadKind::RestsOn);
    // Taking the larger of the two lengths keeps out at least length bytes long even when the page
    // reports itself shorter, because callers index it without checking its size.
    if (st == 0)
        out.assign(icp.pData, icp.pData + std::max(length, icp.dataLen));
    // The buffer is released through the descriptor's pointer, the same one the copy above reads,
    // so nothing here depends on it still being buf.
    std::free(icp.pData);
    return st;
}

namespace {

U32 readPage(U32 ctrlId, U8 type, U8 ext, U8 number, U32 length, U32 address, Bytes &out) {
    return ReadConfigPageInto(ctrlId, type, ext, number, length, address, out);
}

// A page read by handle that names another handle (at `at`) is that one's
// page, no answer for the one asked: the request fails, saying so.
U32 namesAsked(const char *page, const char *thing, const Bytes &out, size_t at, U16 asked) {
    // The handle is little endian in the page. A mismatch gets a status of its own because the
    // fill functions fail on it, while they tolerate other failures of the enclosure and partner
    // pages.
    const U16 named = ByteReader(out.data(), out.size()).le16(at);
    if (named == asked)
        return 0;
    char what[96];
    std::snprintf(what, sizeof what, "%s of %s 0x%x names %s 0x%x", page, thing, asked, thing, named);
    DebugLog(8, "%s: %s", __func__, what);
    failedReads().inconsistent(what);
    return TOLV_STATUS_INCONSISTENT_ANSWER;
}

// The top bits of the page address select lookup by handle and the low 16 bits carry the handle:
// handle 0x000B gives 0x2000000B. Bytes 24-25 of the answer must repeat that handle.
U32 sasDevicePage(U32 ctrlId, U16 handle, Bytes &out) {
    const U32 st = readPage(ctrlId, 0x0F, 0x12, 0, 56, 0x20000000u + handle, out);
    return st != 0 ? st : namesAsked("SAS device page 0", "device", out, 24, handle);
}
// Page 0 is 56 bytes and has its handle checked. Page 2 is 36 bytes and is returned as read, with
// no handle comparison.
U32 pcieDevicePage(U32 ctrlId, U8 number, U16 handle, Bytes &out) {
    const U32 st = readPage(ctrlId, 0x0F, 0x1D, number, number == 2 ? 36 : 56, 0x20000000u + handle, out);
    return st != 0 || number != 0 ? st : namesAsked("PCIe device page 0", "device", out, 24, handle);
}
// The enclosure page uses a different address form from the device pages, and its own handle sits
// at bytes 22-23.
U32 enclosurePage(U32 ctrlId, U16 handle, Bytes &out) {
    const U32 st = readPage(ctrlId, 0x0F, 0x15, 0, 40, 0x10000000u + handle, out);
    return st != 0 ? st : namesAsked("SAS enclosure page 0", "enclosure", out, 22, handle);
}
// The address packs the phy above the handle: phy 4 of expander 0x0009 is 0x10040009. The answer
// is not checked here; the caller compares the attached device handle instead.
U32 expanderPage1(U32 ctrlId, U16 handle, U8 phy, Bytes &out) {
    return readPage(ctrlId, 0x0F, 0x11, 1, 44, 0x10000000u + (static_cast<U32>(phy) << 16) + handle, out);
}

// More than 16 phys on the controller (manufacturing page 5); a failed read counts as not.
bool manyPhys(U32 ctrlId) {
    Bytes p;
    // Exactly 16 phys still counts as not many. The result picks how the fill functions report
    // ports: a full byte per path, or two nibbles in one byte.
    return LibraryReads::answering([&] { return readPage(ctrlId, 9, 0, 5, 32, 0, p); }) == 0 && p[4] > 16;
}

// Manufacturing page 7, its phy count held to the entries read; a failed
// read leaves the connector indexes unknown.
U32 receptacles(U32 ctrlId, Bytes &out) {
    // 64 bytes cover the 36-byte header that is copied whatever the outcome. The read gets the
    // address of p, so p must be used and freed as it stands after the call.
    U8 *p = static_cast<U8 *>(std::calloc(1, 64));
    if (!p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = LibraryReads::answering([&] { return GetManufacturingPage7(ctrlId, &p, 1); });
    out.assign(p, p + 36);
    // Byte 32 is the entry count and each entry takes 28 bytes, so 8 entries make 36 + 224 = 260
    // bytes. On failure the count is forced to zero, which makes a loop over the entries find
    // nothing.
    if (st == 0)
        out.assign(p, p + 36 + 28 * static_cast<size_t>(p[32]));
    else
        out[32] = 0;
    std::free(p);
    return st;
}

// A manufacturing page 7 connector name against the device page's four characters.
bool connectorMatches(const char *entry, const char *device) {
    // An unnamed entry or a blank device name matches nothing; without this test the loop below
    // would report a match at its first character.
    if (entry[0] == '\0' || device[0] == ' ')
        return false;
    for (int i = 0; i < 4; ++i) {
        // The device name is padded with blanks and the entry name ends in a NUL. Whichever ends
        // first ends the comparison as a match, so "C0" followed by two blanks matches the entry
        // "C0".
        if (device[i] == ' ' || entry[i] == '\0')
            return true;
        if (device[i] != entry[i])
            return false;
    }
    return true;
}

// The connector index of a device page, 0xFF when no entry names its connector.
U8 connectorIndex(const Bytes &man7, const Bytes &devicePage) {
    // The name is taken from byte 48, its place in the SAS device page. A page that keeps it
    // elsewhere has to be rearranged first, as fillPcieDeviceInfo does.
    char device[4];
    std::memcpy(device, devicePage.data() + 48, 4);
    for (U32 i = 0; i < man7[32]; ++i) {
        char entry[16];
        std::memcpy(entry, man7.data() + 36 + 28 * i + 4, sizeof entry);
        if (!connectorMatches(entry, device))
            continue;
        // Receptacle ids run from 1 to 8 and are returned as 0 to 7. The first entry whose name
        // matches decides: an id outside that range ends the search with 0xFF and later entries
        // are not tried.
        const U8 rid = man7[36 + 28 * i + 21];
        if (rid >= 1 && rid <= 8)
            return static_cast<U8>(rid - 1);
        DebugLog(8, "%s: RceptacalID Invalid!", "fillSasDeviceInfo");
        return 0xFF;
    }
    return 0xFF;
}

// Maps the SAS rate codes 8 to 12 (1.5 to 22.5 Gb/s) to 1 to 5, so 0x0A, 6 Gb/s, becomes 3. Any
// other code, such as a disabled phy or an unknown rate, becomes 0.
U8 sasLinkSpeed(U8 rate) { return rate >= 8 && rate <= 12 ? static_cast<U8>(rate - 7) : 0; }

// Replaces the masked bits of pdType and keeps the rest. bits is not masked itself, so it must lie
// within mask or it leaks into neighbouring fields.
void setPdType(TZ_PD_INFO *info, U16 bits, U16 mask) {
    info->state.ddf.pdType = static_cast<U16>((info->state.ddf.pdType & ~mask) | bits);
}

// Sends one read command. The size of data on entry sets the transfer length, so the caller sizes
// it to match the allocation length in its CDB. On failure data is left as it was. sense may be
// null; otherwise it needs room for 32 bytes.
U32 scsiIn(U32 ctrlId, U16 targetId, U8 lun, const U8 *cdb, U8 cdbLen, U16 timeout, Bytes &data, U8 *sense) {
    ZV_SCSI_PASSTHRU_T *pt = static_cast<ZV_SCSI_PASSTHRU_T *>(std::calloc(1, ZV_SCSI_PASSTHRU_HDR_LEN + data.size()));
    if (!pt)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    pt->targetId = targetId;
    pt->cmd = 1;
    pt->lun = lun;
    pt->dir = ZV_DIR_READ;
    pt->timeout = timeout;
    pt->cdbLength = cdbLen;
    std::memcpy(pt->cdb, cdb, cdbLen);
    pt->dataSize = static_cast<U32>(data.size());
    U32 st = FireScsiCmd(ctrlId, pt);
    // Sense is copied before the status is looked at, since a failed command is exactly when
    // readSecurity needs it.
    if (sense)
        std::memcpy(sense, pt->pRequestSenseData, 32);
    // The smaller of the two sizes is copied because dataSize may differ after the command from
    // what was asked.
    if (st == 0)
        std::memcpy(data.data(), pt->data, std::min<size_t>(pt->dataSize, data.size()));
    std::free(pt);
    return st;
}

// True for sense key 5 (illegal request) with additional code 20/00 (invalid operation code).
// Descriptor sense (0x72, 0x73) keeps key and codes in bytes 1, 2 and 3, fixed sense in bytes 2,
// 12 and 13. A zeroed buffer gives false, so a command that failed without sense is not taken for
// a rejected one.
bool isInvalidCommand(const U8 *sense) {
    const U8 code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73)
        return (sense[1] & 0x0F) == 5 && sense[2] == 0x20 && sense[3] == 0;
    return (sense[2] & 0x0F) == 5 && sense[12] == 0x20 && sense[13] == 0;
}

// Tries READ CAPACITY(16) first and falls back to READ CAPACITY(10). The short form has no
// exponent, so *exponent then keeps the caller's value. When both fail, none of the outputs is
// touched.
U32 FireReadCapacity(U32 ctrlId, U16 targetId, U64 *size, U16 *blockLength, U8 *exponent, U8 lun) {
    U8 rc16[16] = {0x9E, 0x10};
    rc16[13] = 32;
    Bytes d(32);
    const LibraryReads::Mark longForm;
    U32 st = scsiIn(ctrlId, targetId, lun, rc16, sizeof rc16, 180, d, nullptr);
    if (st == 0) {
        // The block length is the low half of the 32-bit field at bytes 8-11. The exponent is the
        // power of two of logical blocks per physical block: 3 with 512-byte blocks means
        // 4096-byte physical sectors.
        ByteReader r(d.data(), d.size());
        *size = r.be64(0);
        *blockLength = r.be16(10);
        *exponent = r.u8(13) & 0x0F;
        return 0;
    }
    // The short form goes to the LUN being measured as well.
    const U8 rc10[10] = {0x25};
    // The vector shrinks to the 8 bytes this command returns, because scsiIn takes the transfer
    // length from it.
    d.assign(8, 0);
    st = scsiIn(ctrlId, targetId, lun, rc10, sizeof rc10, 180, d, nullptr);
    if (st == 0) {
        ByteReader r(d.data(), d.size());
        // All ones is how the short form says that the address does not fit in 32 bits. *size then
        // stays as the caller set it, while the block length below is still taken and the status
        // is 0.
        if (r.be32(0) == 0xFFFFFFFFu) {
            DebugLog(8, "%s: size was all F's but ReadCap16 failed", __func__);
        } else {
            // The short form's size answers for the long form's failure.
            longForm.answer();
            *size = r.be32(0);
        }
        *blockLength = r.be16(6);
    }
    return st;
}

// The LUN numbers of REPORT LUNS, at most 32.
U32 GetLunInfo(U32 ctrlId, U16 targetId, U32 *count, U8 *luns) {
    *count = 0;
    // Checked after the count is cleared, so every early return leaves *count at 0.
    if (GetDeviceIdByTargetId(ctrlId, targetId) < 0)
        return ZV_ERR_DEVICE_NOT_FOUND;
    // The allocation length goes big endian into CDB bytes 6 to 9 and the buffer gets the same
    // size, so the command and the transfer always agree.
    auto report = [&](U32 length, Bytes &d) {
        U8 cdb[12] = {0xA0};
        cdb[6] = static_cast<U8>(length >> 24);
        cdb[7] = static_cast<U8>(length >> 16);
        cdb[8] = static_cast<U8>(length >> 8);
        cdb[9] = static_cast<U8>(length);
        d.assign(length, 0);
        return scsiIn(ctrlId, targetId, 0, cdb, sizeof cdb, 10, d, nullptr);
    };
    Bytes d;
    // The first request has room for the header and one entry; it serves to learn how long the
    // list is.
    U32 st = report(16, d);
    if (st != 0)
        return st;
    // The header gives the list length in bytes at 8 bytes per LUN: 24 means 3 LUNs, and the
    // second request then asks for 8 * 3 + 8 = 32 bytes.
    U32 n = ByteReader(d.data(), d.size()).be32(0) / 8;
    // The clamp keeps both the second request and the writes into the caller's array within
    // kMaxLuns entries.
    if (n > kMaxLuns) {
        DebugLog(4, "%s: 0x%x LUNs reported, 0x%x measured", __func__, n, kMaxLuns);
        n = kMaxLuns;
    }
    st = report(8 * n + 8, d);
    if (st != 0)
        return st;
    // The second byte of an 8-byte entry is the number of a LUN below 256 in the simple addressing
    // form; the other bytes are ignored.
    for (U32 i = 0; i < n; ++i)
        luns[i] = d[8 + 8 * i + 1];
    *count = n;
    return 0;
}

// Turns a lane count into a 4-bit code. Lane counts other than 1, 2, 4 and 8 give 0. The caller
// packs two of these into one byte, so x4 and x4 become 0x33.
U8 ConvertNVMEWidthZMItoTZ(U8 width) {
    switch (width) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// The hardware maximum physical link rate of a SAS drive, the SATA speed of others.
void GetDeviceSpeed(U32 ctrlId, const ItPdInfo &rec, TZ_PD_INFO *info) {
    // This reads interfaceType, pathInfo.count and the SAS addresses from info, so all of them
    // must be filled in before the call. If the command fails, deviceSpeed keeps its earlier
    // value.
    if (info->interfaceType == 2) {
        // MODE SENSE(6) for page 0x19, subpage 1 (phy control and discover). The 0x08 bit
        // suppresses block descriptors, which puts the first phy descriptor at byte 12: 4 bytes of
        // mode header and 8 of page header. Each descriptor is 48 bytes.
        const U8 cdb[6] = {0x1A, 0x08, 0x19, 0x01, 255, 0};
        Bytes d(255);
        if (scsiIn(ctrlId, rec.targetId, 0, cdb, sizeof cdb, 10, d, nullptr) != 0)
            return;
        ByteReader r(d.data(), d.size());
        auto rate = [&](U32 i) { return static_cast<U8>(r.u8(12 + 48 * i + 33) & 0x0F); };
        auto address = [&](U32 i) { return r.be64(12 + 48 * i + 8); };
        U8 best = 0;
        const U64 a0 = info->pathInfo.sasAddr[0], a1 = info->pathInfo.sasAddr[1];
        // With two live paths the slower phy counts. With one, the phy whose SAS address equals
        // the path's address is used, and if neither matches the speed is 0.
        if (info->pathInfo.count >= 2 && a0 && a1)
            best = std::min(rate(0), rate(1));
        else if (address(0) == a0)
            best = rate(0);
        else if (address(1) == a0)
            best = rate(1);
        info->deviceSpeed = sasLinkSpeed(best);
        return;
    }
    // INQUIRY for the ATA information page 0x89, with an allocation length of 0x0200 = 512 bytes.
    const U8 cdb[6] = {0x12, 0x01, 0x89, 0x02, 0x00, 0};
    Bytes d(512);
    if (scsiIn(ctrlId, rec.targetId, 0, cdb, sizeof cdb, 10, d, nullptr) != 0)
        return;
    // The IDENTIFY data starts at byte 60 of the page, so byte 212 is the low byte of word 76, the
    // supported SATA speeds as a bit mask. The highest bit decides: 0x0E (bits 1 to 3) gives 3.
    // Masks with a gap in them, such as 0x0A, fall to the default.
    switch (d[212]) {
    case 2:
        info->deviceSpeed = 1;
        break;
    case 4:
    case 6:
        info->deviceSpeed = 2;
        break;
    case 8:
    case 12:
    case 14:
        info->deviceSpeed = 3;
        break;
    case 16:
    case 24:
    case 28:
    case 30:
        info->deviceSpeed = 4;
        break;
    default:
        info->deviceSpeed = 0;
        break;
    }
}

U8 GetPDMediaType(U32 ctrlId, U16 targetId) {
    U8 vpd[64];
    if (FireSCSIInquiry(ctrlId, targetId, sizeof vpd, vpd, 0xB1) != 0)
        return 0xFF;
    // Bytes 4-5 of this page are the rotation rate, where 0x0001 means non-rotating. So 1 is solid
    // state, 0 is anything else (7200 rpm reads 0x1C20), and 0xFF above means the page was not
    // answered.
    return vpd[4] == 0x00 && vpd[5] == 0x01 ? 1 : 0;
}

// Walks the Level 0 Discovery answer for the locking feature (code 0x0002) and sets security from
// its flags. Without that feature, security is left as it was.
void populatePDSecurityInfoForSed(TZ_PD_INFO *info, const Bytes &data) {
    ByteReader r(data.data(), data.size());
    // The length in the first four bytes does not count itself, hence the + 4. It is capped at the
    // bytes held, so an overlong claim cannot lead the walk past the buffer.
    const size_t end = std::min<size_t>(static_cast<size_t>(r.be32(0)) + 4, data.size());
    // Features start after the 48-byte header. Each has a 4-byte head whose last byte is its data
    // length, so every step moves on by at least 4 and the loop ends. The bound of 5 makes the
    // flag byte at off + 4 readable.
    for (size_t off = 48; off + 5 <= end; off += static_cast<size_t>(r.u8(off + 3)) + 4) {
        if (r.be16(off) != 0x0002)
            continue;
        // Flags 0x03 (supported, enabled) give 0x443; with the locked bit as well, 0x07 gives
        // 0x46F.
        const U8 b = r.u8(off + 4);
        U16 s = 1;                  // fdeCapable
        s |= (b & 0x02) ? 0x02 : 0; // fdeEnabled
        if (b & 0x04)               // secured, locked, needsEKM
            s |= 0x04 | 0x08 | 0x20;
        s |= 1u << 6;  // fdeType 1
        s |= 1u << 10; // securityInfoValidHBA
        info->security = s;
        return;
    }
}

// The self-encrypting state of a disk; every early end leaves it unknown,
// also the key management page or the driver's mapping failing to answer.
void readSecurity(U32 ctrlId, const ItPdInfo &rec, TZ_PD_INFO *info) {
    Bytes ekm;
    const LibraryReads::Mark reads;
    const U32 page = readPage(ctrlId, 0x0F, 0xE1, 0, 16, 0, ekm);
    reads.answer();
    // Bit 0 of byte 10 gates the whole query; bit 1, tested below, says that the target id must
    // first be translated by the driver.
    if (page != 0 || !(ekm[10] & 0x01))
        return;
    U16 target = rec.targetId;
    if (ekm[10] & 0x02) {
        // The first two words go out as all ones and the device handle goes in at byte 8. A word
        // still all ones on return means there is no mapping, so this fill is what makes the test
        // below work.
        U8 map[12];
        std::memset(map, 0xFF, 8);
        std::memset(map + 8, 0, 4);
        std::memcpy(map + 8, &rec.deviceHandle, 2);
        const U32 mapped = DriverPassThru(ctrlId, 0x17, map, sizeof map, nullptr);
        reads.answer();
        if (mapped != 0 || ld32(map) == 0xFFFFFFFFu || ld32(map + 4) == 0xFFFFFFFFu) {
            DebugLog(4, "%s: drive 0x%x is not mapped by the host", "GetPDInfoFunc", rec.deviceId);
            return;
        }
        // From here the command goes to the target id the driver returned in the first word, not
        // to the one in the record.
        target = static_cast<U16>(ld32(map));
    }
    // A drive that does not answer has no security information.
    const U8 cdb[12] = {0xA2, 0x01, 0x00, 0x01, 0x80, 0, 0, 0, 0, 1, 0, 0};
    Bytes d(512);
    U8 sense[32] = {0};
    if (LibraryReads::answering([&] { return scsiIn(ctrlId, target, 0, cdb, sizeof cdb, 180, d, sense); }) != 0) {
        // A drive that rejects the opcode has in effect answered that it is not self-encrypting,
        // so only the bit marking the information as valid is set. Any other failure leaves even
        // that bit clear.
        if (isInvalidCommand(sense))
            info->security = 1u << 10;
        return;
    }
    populatePDSecurityInfoForSed(info, d);
}

// The device page of a drive's second path: one that cannot be read leaves
// that path's port and connector unknown (logged), the drive's answer stands.
U32 partnerDevicePage(U32 ctrlId, const ItPdInfo &rec, bool partner, bool pcie, Bytes &out) {
    // Without a partner this returns 0 and leaves out empty, so callers have to test partner as
    // well as the status before they index the page.
    if (!partner)
        return 0;
    const U32 st = LibraryReads::answering([&] {
        return pcie ? pcieDevicePage(ctrlId, 0, rec.altDeviceHandle, out)
                    : sasDevicePage(ctrlId, rec.altDeviceHandle, out);
    });
    if (st != 0)
        DebugLog(4, "%s: partner device page of deviceId 0x%x failed rval 0x%x: its port and connector unknown",
                 "GetPDInfoFunc", rec.deviceId, st);
    return st;
}

// A listed device whose own device page the controller says it does not
// have (invalid page) is a drive that is not there: its information fails.
U32 ownPageFailed(U32 st) { return (st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG) ? ZV_ERR_DEVICE_NOT_FOUND : st; }

// Fills the SAS and SATA part of info. Besides the drive's own page, a page that answers for
// another handle fails the call; other failures leave just the fields that depend on the failed
// page at their defaults.
U32 fillSasDeviceInfo(U32 ctrlId, TZ_PD_INFO *info, const ItPdInfo &rec) {
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    Bytes dev;
    U32 st = sasDevicePage(ctrlId, rec.deviceHandle, dev);
    if (st != 0)
        return ownPageFailed(st);
    ByteReader d(dev.data(), dev.size());
    const bool many = manyPhys(ctrlId);
    // The enclosure page gives the link speed's source and the position: one
    // that cannot be read leaves both unknown, and the rest is filled.
    Bytes encl;
    st = LibraryReads::answering(
        [&] { return enclosurePage(ctrlId, rec.enclIndex ? rec.enclIndex : rec.enclHandle, encl); });
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
        return st;
    const bool haveEnclosure = st == 0;
    if (!haveEnclosure)
        DebugLog(4, "%s: enclosure page of deviceId 0x%x failed rval 0x%x: link speed and position unknown", __func__,
                 rec.deviceId, st);
    ByteReader e(encl.data(), encl.size());
    // The link speed: a page that cannot be read leaves it unknown, and
    // manufacturing page 30 unread takes the physical rate.
    U8 rate = 0;
    bool haveRate = false;
    // The drive's page gives its parent's handle at byte 20 and the phy number at byte 22. In this
    // case the controller's own phy page is read by phy number; in the other, the parent is asked
    // as an expander. A drive that is its own enclosure device takes the expander route.
    if (haveEnclosure && (e.le16(20) & 0x0F) == 1 && rec.deviceId != rec.enclDeviceId) {
        Bytes phy;
        if (LibraryReads::answering([&] { return readPage(ctrlId, 0x0F, 0x13, 0, 32, d.u8(22), phy); }) == 0) {
            rate = phy[28];
            haveRate = true;
        }
    } else if (haveEnclosure) {
        Bytes exp;
        // The expander phy's rate is believed only when that phy names this drive as its attached
        // device. Otherwise it may belong to something else, and the speed stays unknown.
        if (LibraryReads::answering([&] { return expanderPage1(ctrlId, d.le16(20), d.u8(22), exp); }) == 0 &&
            ByteReader(exp.data(), exp.size()).le16(kExp1AttachedDevHandle) == rec.deviceHandle) {
            rate = exp[kExp1NegotiatedLinkRate];
            haveRate = true;
        }
    }
    if (haveRate) {
        Bytes man30;
        const bool logical = LibraryReads::answering([&] { return readPage(ctrlId, 9, 0, 30, 40, 0, man30); }) == 0 &&
                             !(man30[8] & 0x01);
        // The rate byte holds the logical rate in its high nibble and the physical rate in the low
        // one: 0xAB gives speed 3 when logical and 4 when physical.
        info->linkSpeed = sasLinkSpeed(logical ? rate >> 4 : rate & 0x0F);
    }
    info->deviceSpeed = 0;
    // A second path needs both a partner target and a second device handle; 0xFFFF marks either as
    // absent.
    const bool partner = rec.partnerTargetId != 0xFFFF && rec.altDeviceHandle != 0xFFFF;
    Bytes partnerPage;
    const U32 partnerSt = partnerDevicePage(ctrlId, rec, partner, false, partnerPage);
    if (partnerSt == TOLV_STATUS_INCONSISTENT_ANSWER)
        return partnerSt;
    const U8 port = d.u8(34), partnerPort = partner && partnerSt == 0 ? partnerPage[34] : 0;
    if (many) {
        info->pathInfo.connectedPortNumbers[0] = port;
        if (partner)
            info->pathInfo.connectedPortNumbers[1] = partnerPort;
    } else {
        // One nibble per path: port 2 with partner port 5 gives 0x52. A partner port that could
        // not be read appears as 0.
        info->connectedPortBitmap = static_cast<U8>((port & 0x0F) | (partnerPort << 4));
    }
    info->enclDeviceId = rec.enclDeviceId;
    info->enclIndex = static_cast<U8>(rec.enclIndex);
    info->slotNumber = rec.slotNumber;
    info->enclPartnerDeviceId = rec.partnerEnclDeviceId;
    std::memcpy(info->pathInfo.enclLogicalID, &rec.enclLogicalId, 8);
    info->mediaErrCount = 0;
    info->scsiDevType = rec.scsiDevType;
    const bool disk = rec.scsiDevType == 0;
    // The SSP test comes after this one on purpose: a device with both kinds of bits ends up as
    // SAS (2), not SATA (3). interfaceType 2 later decides how LUNs are counted and how the speed
    // is read.
    if (rec.deviceInfo & (kDevInfoSata | kDevInfoStp)) {
        setPdType(info, 3u << 12, 0xF000);
        if (disk)
            info->interfaceType = 3;
    }
    if (rec.deviceInfo & kDevInfoSsp) {
        setPdType(info, 2u << 12, 0xF000);
        info->interfaceType = 2;
    }
    if (disk)
        setPdType(info, 0, 0x0006);
    if (haveEnclosure)
        info->enclPosition = e.u8(29);
    Bytes man7;
    if (receptacles(ctrlId, man7) == 0) {
        info->pathInfo.connectorIndex[0] = connectorIndex(man7, dev);
        // Index 1 keeps the 0xFF set by GetPDInfoFunc unless the partner page was really read.
        if (info->enclPartnerDeviceId != 0xFFFF && partner && partnerSt == 0)
            info->pathInfo.connectorIndex[1] = connectorIndex(man7, partnerPage);
    }
    return 0;
}

// PCIe counterpart of fillSasDeviceInfo. It needs no enclosure page, as the link speed and width
// come from the drive's own page. Ports, connectors and the second path follow the same rules.
U32 fillPcieDeviceInfo(U32 ctrlId, TZ_PD_INFO *info, const ItPdInfo &rec) {
    Bytes dev;
    U32 st = pcieDevicePage(ctrlId, 0, rec.deviceHandle, dev);
    if (st != 0)
        return ownPageFailed(st);
    // PCIe speeds are coded from 0x80 up, apart from the SAS codes 1 to 5: rate 2 becomes 0x80 and
    // rate 5 becomes 0x83.
    switch (dev[39] & 0x0F) {
    case 2:
    case 3:
    case 4:
    case 5:
        info->linkSpeed = static_cast<U8>(0x80 + (dev[39] & 0x0F) - 2);
        break;
    default:
        info->linkSpeed = 0;
        break;
    }
    // A mask of supported rates, of which the highest set bit counts: 0x0F gives 0x83, and
    // anything from 0x10 up gives 0x84.
    const U8 rates = dev[36] & 0x1F;
    info->deviceSpeed = rates == 0    ? 0
                        : rates == 1  ? 0x80
                        : rates <= 3  ? 0x81
                        : rates <= 7  ? 0x82
                        : rates <= 15 ? 0x83
                                      : 0x84;
    info->enclDeviceId = rec.enclDeviceId;
    info->enclIndex = static_cast<U8>(rec.enclIndex);
    info->slotNumber = rec.slotNumber;
    info->enclPartnerDeviceId = rec.partnerEnclDeviceId;
    info->mediaErrCount = 0;
    info->scsiDevType = rec.scsiDevType;
    if (rec.scsiDevType == 0 || rec.scsiDevType == 0x0D) {
        setPdType(info, 0, 0xF006);
        info->interfaceType = 0;
        // Device kinds 3 and 4 become interface types 5 and 8. The same number goes into the top
        // nibble of pdType, so the two stay in step.
        const U8 intf = (rec.deviceInfo & 0x0F) == 3 ? 5 : (rec.deviceInfo & 0x0F) == 4 ? 8 : 0;
        if (intf) {
            setPdType(info, static_cast<U16>(intf << 12), 0xF000);
            info->interfaceType = intf;
        }
    }
    info->enclPosition = dev[40];
    info->width = static_cast<U8>(ConvertNVMEWidthZMItoTZ(dev[37]) | (ConvertNVMEWidthZMItoTZ(dev[38]) << 4));
    if (info->interfaceType == 5 || info->deviceSpeed == 0x80) {
        Bytes ids;
        if (LibraryReads::answering([&] { return pcieDevicePage(ctrlId, 2, rec.deviceHandle, ids); }) == 0) {
            std::memcpy(info->nvmePciConfig, ids.data() + kPcie2VendorId, 8);
            info->nvmePciConfig[8] = ids[kPcie2RevisionId];
        }
    }
    const bool partner = rec.partnerTargetId != 0xFFFF && rec.altDeviceHandle != 0xFFFF;
    Bytes partnerPage;
    const U32 partnerSt = partnerDevicePage(ctrlId, rec, partner, true, partnerPage);
    if (partnerSt == TOLV_STATUS_INCONSISTENT_ANSWER)
        return partnerSt;
    Bytes man7;
    if (receptacles(ctrlId, man7) == 0) {
        // connectorIndex looks for the name at byte 48, so a zeroed stand-alone page carries the
        // PCIe name there. The same buffer is then reused for the partner's name.
        Bytes named(56, 0); // the connector name sits at byte 44 of the PCIe page
        std::memcpy(named.data() + 48, dev.data() + 44, 4);
        info->pathInfo.connectorIndex[0] = connectorIndex(man7, named);
        if (partner && partnerSt == 0) {
            std::memcpy(named.data() + 48, partnerPage.data() + 44, 4);
            info->pathInfo.connectorIndex[1] = connectorIndex(man7, named);
        }
    }
    const bool many = manyPhys(ctrlId);
    const U8 port = dev[26], partnerPort = partner && partnerSt == 0 ? partnerPage[26] : 0;
    if (many) {
        info->pathInfo.connectedPortNumbers[0] = port;
        if (partner && partnerSt == 0)
            info->pathInfo.connectedPortNumbers[1] = partnerPort;
    } else {
        info->connectedPortBitmap = static_cast<U8>((port & 0x0F) | (partnerPort << 4));
    }
    return 0;
}

// A copy of the live record of a device, taken under read access.
bool recordOf(CZVCtrl *ctrl, U16 deviceId, ItPdInfo *out) {
    // The record is copied so that the slow drive commands can run without holding the cache lock.
    // The copy may be out of date by the time it is used, which is why results go back through
    // storeRecord.
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    bool found = false;
    for (U32 i = FirstIndexWithDeviceId(&ctrl->cache, deviceId); i < ctrl->cache.m_count && i < kMaxPds && !found;
         ++i) {
        const ItPdInfo &e = ctrl->cache.m_itPdInfo[i];
        // Entries with handle 0xFFFF are passed over as not live, even if their device id matches.
        if (e.deviceHandle != 0xFFFF && e.deviceId == deviceId) {
            *out = e;
            found = true;
        }
    }
    StopAccess(&gZVCacheInfo, 0);
    return found;
}

// Stores what the request measured back into the live record.
void storeRecord(CZVCtrl *ctrl, const ItPdInfo &rec) {
    // The entry is looked up again by id and handle, and only the four measured fields are
    // written. Copying the whole record back would undo changes made to the live entry since
    // recordOf.
    ChangeLiveEntry(&ctrl->cache, rec.deviceId, rec.deviceHandle, [&rec](ItPdInfo &e) {
        e.readCapDone = rec.readCapDone;
        e.blockLength = rec.blockLength;
        e.lbppExponent = rec.lbppExponent;
        e.totalSize = rec.totalSize;
    });
}

// Sizes of a disk: every LUN of a SAS target, LUN 0 of other drives. A disk
// that answers no LUN or no size is unconfigured bad, measured again on the
// next request; one gone fails the request.
U32 measure(U32 ctrlId, ItPdInfo &rec, TZ_PD_INFO *info) {
    // Sizes measured once are reused from the record, so later requests send no capacity commands.
    if (rec.readCapDone)
        return 0;
    const LibraryReads::Mark asked;
    U8 luns[kMaxLuns] = {0};
    U32 count = 1;
    // LUNs are listed for SAS drives only. Others keep the preset count of 1 and the zeroed array,
    // which means LUN 0.
    if (info->interfaceType == 2 && GetLunInfo(ctrlId, rec.targetId, &count, luns) != 0)
        count = 0;
    if (count == 0) {
        asked.answer();
        info->fwState = TZ_PD_STATE_UNCONFIGURED_BAD;
        return 0;
    }
    // The total sums the LUNs. A LUN without a size adds 0, as size is reset on each turn.
    U64 total = 0;
    U32 st = 0;
    for (U32 i = 0; i < count; ++i) {
        U64 size = 0;
        st = FireReadCapacity(ctrlId, rec.targetId, &size, &rec.blockLength, &rec.lbppExponent, luns[i]);
        total += size;
    }
    rec.totalSize = total;
    if (total == 0)
        info->fwState = TZ_PD_STATE_UNCONFIGURED_BAD;
    if (st != 0) {
        if (st == ZV_ERR_DEVICE_NOT_FOUND)
            return st;
        asked.answer();
        // The top three bits of the first INQUIRY byte are the peripheral qualifier, so a value
        // above 0x1F means that no ordinary device is connected there. Such a drive is reported as
        // system, not unconfigured bad.
        if (info->inquiryData[0] > 0x1F)
            info->fwState = TZ_PD_STATE_SYSTEM;
    } else {
        // Set on success alone; this is what makes a drive whose measurement failed be measured
        // again.
        rec.readCapDone = 1;
    }
    return 0;
}

} // namespace

// Builds the whole record in stages that lean on each other: the cached entry gives the target,
// the page fill sets interfaceType, measure() and GetDeviceSpeed branch on that, and the speed
// needs the path addresses too. Keep this order when adding a step.
U32 GetPDInfoFunc(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info) {
    std::memset(info, 0, sizeof *info);
    // Zero is a valid connector index and device id, so the unknown values have to be set
    // explicitly after the memset.
    info->pathInfo.connectorIndex[0] = info->pathInfo.connectorIndex[1] = 0xFF;
    info->enclPartnerDeviceId = 0xFFFF;
    info->fwState = TZ_PD_STATE_SYSTEM;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: No ctrlId found 0x%x", __func__, ctrlId);
        return ZV_ERR_DEVICE_NOT_FOUND;
    }
    ItPdInfo rec{};
    if (!recordOf(ctrl, deviceId, &rec)) {
        DebugLog(8, "%s: No PD found for deviceId 0x%x", __func__, deviceId);
        return ZV_ERR_DEVICE_NOT_FOUND;
    }
    info->ref.deviceId = rec.deviceId;
    info->slotNumber = rec.slotNumber;
    U32 st = FireSCSIInquiry(ctrlId, rec.targetId, sizeof info->inquiryData, info->inquiryData, 0);
    if (st != 0) {
        DebugLog(8, "%s: Inquiry failed for deviceId 0x%x rval 0x%x", __func__, deviceId, st);
        return st;
    }
    // A drive kept without its INQUIRY at the walk takes its type now.
    if (rec.inquiryFailed && rec.scsiDevType == 0x1F)
        TakeInquiryType(ctrl, rec, info->inquiryData);
    const LibraryReads::Mark vpd83;
    U32 vst = FireSCSIInquiry(ctrlId, rec.targetId, sizeof info->vpdPage83, info->vpdPage83, 0x83);
    // These three statuses end the request. Any other failure of this page is logged and the drive
    // is still reported, with whatever the page buffer holds.
    if (vst == 0x7115 || vst == ZV_ERR_DEVICE_NOT_FOUND || vst == 0x7008) {
        storeRecord(ctrl, rec);
        return vst;
    }
    if (vst != 0) {
        DebugLog(4, "%s: VPD page 0x83 failed for deviceId 0x%x rval 0x%x", __func__, deviceId, vst);
        vpd83.answer();
    }
    info->notCertified = 0;
    const U8 kind = rec.deviceInfo & 0x0F;
    const bool pcie = kind == 3 || kind == 4;
    // The drive's own device page that cannot be read leaves no drive record
    // (its interface and place unread); one the controller does not have
    // (invalid page) leaves its fields empty. The enclosure and partner pages
    // are left to the fill.
    st = pcie ? fillPcieDeviceInfo(ctrlId, info, rec) : fillSasDeviceInfo(ctrlId, info, rec);
    if (st != 0 && !((st & 0x3FFF) == 0x22 && (st & ZV_IOC_STATUS_FLAG))) {
        DebugLog(8, "%s: device pages failed for deviceId 0x%x rval 0x%x", __func__, deviceId, st);
        storeRecord(ctrl, rec);
        return st;
    }
    if (rec.scsiDevType == 0) {
        st = measure(ctrlId, rec, info);
        // Stored before the status is tested, so the record keeps the measured values even when
        // the request then fails.
        storeRecord(ctrl, rec);
        if (st != 0)
            return st;
        info->rawSize = info->nonCoercedSize = info->coercedSize = rec.totalSize;
        info->userDataBlockSize = rec.blockLength;
        info->emulatedBlockSize = rec.lbppExponent;
    } else {
        storeRecord(ctrl, rec);
    }
    info->pathInfo.count = rec.pathCount;
    info->pathInfo.isPathBroken = static_cast<U8>((info->pathInfo.isPathBroken & 0xF0) | (rec.brokenPathMask & 0x0F));
    // Must come before GetDeviceSpeed, which matches phys against these addresses.
    info->pathInfo.sasAddr[0] = rec.sasAddr[0];
    info->pathInfo.sasAddr[1] = rec.sasAddr[1];
    info->linkSpeedOther = info->linkSpeed;
    if (!pcie) {
        const bool sepLike = (rec.deviceInfo & 0x480) && (rec.deviceInfo & (0x1000 | 0x4000));
        // A speed that cannot be read is unknown.
        if (!(sepLike && rec.enclType == 1))
            LibraryReads::answering([&] {
                GetDeviceSpeed(ctrlId, rec, info);
                return 0;
            });
    }
    info->allowedOps.w = 0;
    info->allowedOps.foreignImportNotAllowed = 1;
    // This mirrors the refusals in LocatePD: unknown enclosure management, or no enclosure unless
    // the type is 2. Tape drives (type 1) are excluded here as well. Change both places together,
    // or a drive will advertise a locate that is then refused.
    info->allowedOps.locate =
        !(rec.scsiDevType == 1 || rec.enclType == 0 || (rec.enclDeviceId == 0xFFFF && rec.enclType != 2));
    info->mediaType = (rec.scsiDevType == 1 || rec.scsiDevType == 0x0D)
                          ? rec.mediaType
                          : LibraryReads::answering([&] { return GetPDMediaType(ctrlId, rec.targetId); });
    info->properties &= ~0x1Fu;
    info->enclPosition = rec.enclPosition;
    if (rec.scsiDevType == 0)
        readSecurity(ctrlId, rec, info);
    return 0;
}

// Sends one enclosure processor request. request is 32 bytes and works both ways: the caller sets
// the action, addressing, slot and handle, and on success bytes 12-15 are overwritten with the
// slot status from the reply.
U32 FireSEPRequest(U32 ctrlId, U8 *request) {
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 32);
    zmi.pReplyFrame = std::calloc(1, 32);
    zmi.pSenseData = std::calloc(1, 256);
    // All three pointers are assigned before the test, so the cleanup sees each as either
    // allocated or null, never uninitialised.
    if (!zmi.pMessageFrame || !zmi.pReplyFrame || !zmi.pSenseData) {
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    request[2] = 0;
    request[3] = 0x18;
    request[8] = request[9] = 0;
    std::memcpy(zmi.pMessageFrame, request, 32);
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 32;
    zmi.replySize = 32;
    zmi.senseSize = 256;
    zmi.dataDirection = request[4] == 1 ? 0 : 1;
    // A slot status written: what was read before is read again.
    if (request[4] != 1) {
        if (const U32 blocked = WriteBlocked(__func__)) {
            FreeZmiIOCTL(&zmi);
            return blocked;
        }
        // Raised before the send, so earlier reads count as stale even if the write takes effect
        // but its reply fails.
        ++heldAnswers().generation;
    }
    auto send = [&] {
        U32 st = SendZmiMessage(&zmi, false);
        if (st == 0) {
            ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), 32);
            // The top bit of the IOC status is masked off because it is a flag, not part of the
            // code. A nonzero code is returned with ZV_IOC_STATUS_FLAG, which tells controller
            // statuses apart from library ones.
            const U16 ioc = r.le16(14) & 0x7FFF;
            if (ioc)
                st = ioc | ZV_IOC_STATUS_FLAG;
            else
                r.copy(20, 4, request + 12);
        }
        return st;
    };
    // A slot status read is a read of the request that runs: its failure
    // fails it (LibraryReads.h).
    const U32 st = request[4] != 1 ? send()
                                   : LibraryReads::read(HeldKey()(ctrlId)(U8(0x18)).bytes(request, 32).hash(),
                                                        ReadKind::RestsOn, send, [](unsigned) { return false; });
    if (st != 0)
        DebugLog(8, "%s: SEP request action 0x%x failed rval 0x%x", __func__, request[4], st);
    FreeZmiIOCTL(&zmi);
    return st;
}

// Switches the locate indication as read, modify, write of the slot status. A nonzero stop turns
// it off. Each check that fails returns before anything is written.
U32 LocatePD(U32 ctrlId, U16 deviceId, U8 stop) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: invalid ctrl id 0x%x", __func__, ctrlId);
        return ZV_ERR_DEVICE_NOT_FOUND;
    }
    ItPdInfo rec{};
    if (!recordOf(ctrl, deviceId, &rec)) {
        DebugLog(8, "%s: No PD found for deviceId 0x%x", __func__, deviceId);
        return ZV_ERR_DEVICE_NOT_FOUND;
    }
    if (rec.enclDeviceId == 0xFFFF && rec.enclType != 2) {
        DebugLog(8, "LocatePD: Device Not Within Enclosure\n");
        return ZV_ERR_NOT_IN_ENCLOSURE;
    }
    if (rec.enclType == 0) {
        DebugLog(8, "LocatePD: Device within Enclosure, but Enclosure management type is UNKNOWN, can not locate\n");
        return ZV_ERR_NOT_IN_ENCLOSURE;
    }
    // The slot status goes through the enclosure's processor: one the drive
    // list leaves out, its INQUIRY unanswered, is sent nothing.
    ItPdInfo sep{};
    if (rec.enclType == 1 && recordOf(ctrl, rec.enclDeviceId, &sep) && !IsListedPd(sep))
        if (const U32 unanswered = AskInquiryAgain(ctrl, sep)) {
            DebugLog(8, "LocatePD: enclosure device 0x%x does not answer, rval 0x%x", sep.deviceId, unanswered);
            return unanswered;
        }
    // A drive that is itself the enclosure device is addressed by enclIndex; everything else, and
    // every type 2 enclosure, by enclHandle.
    const U16 handle = rec.enclType == 2                  ? rec.enclHandle
                       : rec.deviceId == rec.enclDeviceId ? rec.enclIndex
                                                          : rec.enclHandle;
    U8 req[32] = {0};
    req[4] = 1; // READ_STATUS
    req[5] = 1; // addressed by enclosure and slot
    st16(req + 28, rec.slotNumber);
    st16(req + 30, handle);
    // The write carries the slot's other bits as read: without them it is not sent.
    const U32 read = FireSEPRequest(ctrlId, req);
    if (read != 0) {
        DebugLog(8, "LocatePD: slot status read failed rval 0x%x, nothing written", read);
        return read;
    }
    U32 slotStatus = ld32(req + 12);
    // Only the identify bit changes: 0x00000001 becomes 0x00020001 on start, and goes back to
    // 0x00000001 on stop.
    slotStatus = stop ? (slotStatus & ~kIdentifyRequest) : (slotStatus | kIdentifyRequest);
    // The read left its reply and header bytes in req, so the write is built from a clean buffer
    // and the slot and handle are set again.
    std::memset(req, 0, sizeof req);
    req[4] = 0; // WRITE_STATUS
    req[5] = 1;
    st32(req + 12, slotStatus);
    st16(req + 28, rec.slotNumber);
    st16(req + 30, handle);
    return FireSEPRequest(ctrlId, req);
}

U32 GetPDInfo(ZV_LIB_CMD_PARAM_T *request) {
    // A larger buffer is accepted, and only sizeof(TZ_PD_INFO) bytes of it are written.
    if (request->dataSize < sizeof(TZ_PD_INFO)) {
        DebugLog(8, "%s: dataSize (0x%x) < TZ_D_INFO (0x%lx)", __func__, request->dataSize,
                 static_cast<unsigned long>(sizeof(TZ_PD_INFO)));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (!request->pData) {
        DebugLog(8, "%s: [pclp] OR [pData] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return GetPDInfoFunc(request->ctrlId, request->pdRef.deviceId, static_cast<TZ_PD_INFO *>(request->pData));
}

// Returns the 4-byte operation mask of a drive by building its full information, so it costs the
// same drive commands as GetPDInfo.
U32 GetPDAllowedOperation(ZV_LIB_CMD_PARAM_T *request) {
    if (request->dataSize < 4)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    // Cleared up front, so a caller that ignores a failure sees no operation allowed.
    st32(static_cast<U8 *>(request->pData), 0);
    TZ_PD_INFO info;
    U32 st = GetPDInfoFunc(request->ctrlId, request->pdRef.deviceId, &info);
    if (st != 0)
        return st;
    // A device that is its own enclosure device is refused, and the mask stays 0.
    if (info.enclDeviceId == request->pdRef.deviceId) {
        DebugLog(8, "%s: Device is an Enclosure enclId 0x%x", __func__, info.enclDeviceId);
        return ZV_ERR_INVALID_PARAMETER;
    }
    st32(static_cast<U8 *>(request->pData), info.allowedOps.w);
    return 0;
}

} // namespace parvelit
