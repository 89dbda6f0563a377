// What a controller is: IOC and PORT FACTS, the page readers, and the
// firmware-interface controller information built from them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "IocStatus.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

// Reads what a controller says about itself and gathers it into one TZ_CTRL_INFO record. Facts go
// through sendFacts and pages through readPage, with small wrappers that fix the page's identity
// and starting length. GetCtrlInfoFunc zeroes the record and runs the steps of kCtrlInfoSteps in
// order over one shared CtrlInfoBuild, where later steps use what earlier ones left. A non-zero
// status from a step ends the build: IOC page 0 and manufacturing pages 0 and 5 must be read,
// while steps that read through LibraryReads::answering go on without their page.
U32 readFacts(U32 ctrlId, U8 function, U8 *reply, U32 replyLen) {
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 12);
    if (!zmi.pMessageFrame) {
        DebugLog(8, "%s: [zmiIoctl.pMessageFrame] Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    zmi.pReplyFrame = std::calloc(1, replyLen);
    if (!zmi.pReplyFrame) {
        DebugLog(8, "%s: [zmiIoctl.pReplyFrame] Memory alloc failed", __func__);
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    static_cast<U8 *>(zmi.pMessageFrame)[3] = function;
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 12;
    zmi.replySize = replyLen;
    // A reply with an IOC status other than success holds no facts.
    U32 st = SendZmiMessage(&zmi, true);
    if (st == 0)
        std::memcpy(reply, zmi.pReplyFrame, replyLen);
    FreeZmiIOCTL(&zmi);
    return st;
}

// The facts as a read of the request that runs: a failure fails it
// (LibraryReads.h).
U32 sendFacts(U32 ctrlId, U8 function, U8 *reply, U32 replyLen) {
    // Controller and function code make the key. The last argument answers false for every status,
    // so no failure of a facts request passes as something the controller merely lacks, unlike a
    // missing page in requestRead.
    return LibraryReads::read(
        HeldKey()(ctrlId)(function).hash(), ReadKind::RestsOn,
        [&] { return readFacts(ctrlId, function, reply, replyLen); }, [](unsigned) { return false; });
}

// One page reader: the page identity, the buffer length and the action; the
// (possibly enlarged) buffer goes back through `page`, the length read to `got`.
U32 readPage(U32 ctrlId, U8 **page, U8 type, U8 ext, U8 number, U32 length, U8 action, U32 address,
             U32 *got = nullptr) {
    ZV_IT_CONFIG_PAGE_T icp;
    // Mind the order of arguments: readPage takes the extended type before the page number,
    // InitConfigPage the number before the extended type.
    InitConfigPage(&icp, ctrlId, type, number, ext, address, *page, length);
    // The buffer pointer goes back to the caller whatever the status is. GetConfigPage can enlarge
    // the buffer and still fail because the page names another one, and the old pointer would then
    // be dead.
    U32 st = GetConfigPage(&icp, action, ReadKind::RestsOn);
    *page = icp.pData;
    // On failure the length is 0, so a caller that bounds its reads by it reads nothing.
    if (got)
        *got = st == 0 ? icp.dataLen : 0;
    return st;
}

// A zeroed page buffer freed when the scope ends.
struct PageBuf {
    // Null when the allocation failed, so it is tested before use. Page readers get its address
    // and may put a larger block here; the destructor frees whichever block it then holds.
    U8 *p;
    // Stays at the size first asked for even when the block has grown. reader() is bounded by it,
    // so code that wants the bytes beyond builds its own ByteReader.
    U32 len;
    explicit PageBuf(U32 n) : p(static_cast<U8 *>(std::calloc(1, n))), len(n) {}
    ~PageBuf() { std::free(p); }
    // A copy would free the same block a second time.
    PageBuf(const PageBuf &) = delete;
    PageBuf &operator=(const PageBuf &) = delete;
    ByteReader reader() const { return ByteReader(p, len); }
};

// Bits count from the lowest bit of the byte at `offset`, on through the bytes after it. Bit 26 at
// offset 1504 is mask 0x04 in byte 1507.
void setBit(U8 *base, size_t offset, unsigned bit) {
    base[offset + bit / 8] = static_cast<U8>(base[offset + bit / 8] | (1u << (bit % 8)));
}

// Clears as well as sets, so the bit ends up as `on` whatever it was; the other bits of the byte
// are kept.
void setBitTo(U8 *base, size_t offset, unsigned bit, bool on) {
    if (on)
        setBit(base, offset, bit);
    else
        base[offset + bit / 8] = static_cast<U8>(base[offset + bit / 8] & ~(1u << (bit % 8)));
}

// Offsets of TZ_CTRL_INFO fields kept in its tail.
enum : size_t {
    // Byte offsets from the start of the record, used through the `raw` pointer. They must be
    // changed together with the layout of TZ_CTRL_INFO, as the compiler does not check them.
    kAdapterOperations = 1504,
    kAdapterOperations2 = 1956,
    kAdapterOperations3 = 2024,
    kAdapterOperations5 = 2120,
    kAdapterOperations6 = 2124,
    kHwPresent = 1456,
    kMaxDaSpinup60 = 1992,
    kTemperatureRoc = 1993,
    kTemperatureCtrl = 1994,
    kAdapterStatus2 = 2381,
    kSecureBootSlots = 2382,
    kSecureBootDetails = 2383,
};

// Unit code 1 is converted from Fahrenheit; a value with another code is taken as it is, low 8
// bits kept. The conversion drops the fraction: 100 gives 37.
U8 toCelsius(U16 value, U8 units) {
    if (units != 1)
        return static_cast<U8>(value);
    double c = (static_cast<double>(value) - 32.0) / 1.8;
    long t = static_cast<long>(c);
    // Held between 0 and 254, so a converted value cannot equal 0xFF, which readTemperatures
    // stores when there is no reading.
    if (t < 0)
        t = 0;
    if (t > 254)
        t = 254;
    return static_cast<U8>(t);
}

// Shows each byte in decimal with at least two digits: 0x18000A02 gives 24.00.10.02. The longest
// text, four times 255 with dots, needs 16 bytes with its end mark.
void versionText(U32 v, char *out, size_t n) {
    std::snprintf(out, n, "%.2d.%.2d.%.2d.%.2d", static_cast<int>((v >> 24) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                  static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

void addComponent(TZ_CTRL_INFO *info, const char *name, const char *version) {
    // The record has eight places, and a component that comes after they are filled is dropped
    // without a message.
    if (info->imageComponentCount >= 8)
        return;
    TZ_FLASH_COMP_INFO &c = info->imageComponent[info->imageComponentCount++];
    std::memset(c.name, 0, sizeof c.name);
    // The name field is zeroed first, so a short name is padded; a name beyond 8 characters is
    // cut.
    std::memcpy(c.name, name, std::strlen(name) < 8 ? std::strlen(name) : 8);
    std::snprintf(c.version, sizeof c.version, "%.31s", version);
}

// The PSoC behind the controller: its data read once per controller record,
// then shown as a component with its part number and firmware version. A
// PSoC that does not answer (none on the bus) gives no component.
void addPsocComponent(CZVCtrl *ctrl, TZ_CTRL_INFO *info, U8 *raw, bool psocAllowed) {
    // The flag is set after a successful read alone, so a PSoC that failed to answer is tried
    // again at the next build, while good data is reused from the controller record.
    if (!ctrl->psocRead) {
        const U32 dev = ctrl->pciDeviceId;
        // Facts that could not be read name no message version.
        const U16 msgVersion =
            ctrl->m_iocFactsRead ? ByteReader(ctrl->m_iocFactsReply, sizeof ctrl->m_iocFactsReply).le16(0) : 0;
        U32 st = 0;
        // These three device ids read the version whatever psocAllowed says. Other controllers
        // need message version 0x0206 and then psocAllowed as well.
        if (dev == 0x00AC || dev == 0x00AF || dev == 0x00D1) {
            st = LibraryReads::answering([&] { return psocReadVersion(ctrl->ctrlId, ctrl->psocData); });
        } else if (msgVersion == 0x0206) {
            if (!psocAllowed) {
                DebugLog(2, "%s: PSOC reading part number is not supported", __func__);
                return;
            }
            st = LibraryReads::answering([&] { return psocGetPartNo(ctrl->ctrlId, ctrl->psocData); });
        } else {
            return;
        }
        if (st != 0) {
            DebugLog(8, "%s: Reading PSOC version failed 0x%x", __func__, st);
            return;
        }
        ctrl->psocRead = 1;
    }
    // Sized for the worst case: eight bytes, then three, of up to three decimal digits each, plus
    // the end mark.
    char v[8 * 3 + 1] = {0}, f[3 * 3 + 1] = {0};
    bool any = false;
    // The bytes are joined as decimal numbers without padding: 1 to 8 give 12345678, and the last
    // three give 678 for the firmware version.
    for (int i = 0; i < 8; ++i) {
        std::snprintf(v + std::strlen(v), sizeof v - std::strlen(v), "%d", ctrl->psocData[i]);
        any = any || ctrl->psocData[i] != 0;
    }
    for (int i = 5; i < 8; ++i)
        std::snprintf(f + std::strlen(f), sizeof f - std::strlen(f), "%d", ctrl->psocData[i]);
    // Data that is all zero adds no component, although it still counts as read.
    if (!any)
        return;
    addComponent(info, "PSOC", v);
    std::memset(info->pSoCPartNumber, 0, sizeof info->pSoCPartNumber);
    // The part number is the first five characters of the joined text, 12345 in the example above.
    std::memcpy(info->pSoCPartNumber, v, std::strlen(v) < 5 ? std::strlen(v) : 5);
    setBit(raw, kAdapterOperations5, 11);
    setBit(raw, kAdapterOperations6, 10);
    setBit(raw, kAdapterOperations6, 13);
    // Base 10 is given outright because the text may start with 0: bytes 0, 1 and 8 give 018,
    // which must read as 18 and not as octal.
    info->pSoCFirmwareVer = static_cast<U16>(std::strtoul(f, nullptr, 10));
}

} // namespace

// reply68 must have room for 68 bytes and is left alone on failure. This asks without keeping the
// answer; ReadIocFacts is the call that stores it in the controller record.
U32 GetIOCFacts(U32 ctrlId, U8 *reply68) {
    DebugLog(1, "%s: Entry", __func__);
    U32 st = sendFacts(ctrlId, 0x03, reply68, 68);
    if (st == 0) {
        ByteReader r(reply68, 68);
        DebugLog(2, "%s: *  IOC Facts Reply - ZMI Adapter 0x%x", __func__, ctrlId);
        DebugLog(2, "%s: FW Version 0x%x", __func__, r.le32(32));
        DebugLog(2, "%s: IOCRequestFrameSize 0x%x", __func__, r.le16(36));
        DebugLog(2, "%s: IOCMaxChainSegmentSize 0x%x", __func__, r.le16(38));
        DebugLog(2, "%s: MaxInitiators 0x%x", __func__, r.le16(40));
        DebugLog(2, "%s: MaxTargets 0x%x", __func__, r.le16(42));
        DebugLog(2, "%s: MaxSasExpanders 0x%x", __func__, r.le16(44));
        DebugLog(2, "%s: MaxEnclosures 0x%x", __func__, r.le16(46));
        DebugLog(2, "%s: HighPriorityCredit 0x%x", __func__, r.le16(50));
        DebugLog(2, "%s: ReplyFrameSize 0x%x", __func__, r.u8(54));
        DebugLog(2, "%s: MaxDevHandle 0x%x", __func__, r.le16(56));
        DebugLog(2, "%s: MaxPersistentEntries 0x%x", __func__, r.le16(58));
    }
    DebugLog(1, "%s: Exit rval = 0x%x", __func__, st);
    return st;
}

U32 ReadIocFacts(CZVCtrl *ctrl) {
    if (ctrl->m_iocFactsRead)
        return 0;
    // Facts that did not answer a request are not asked again while nothing
    // changed (the tag 3: the IT controller's own facts).
    const unsigned long long key = Unanswered::device(3, ctrl->ctrlId, 0);
    U32 st = 0;
    // An earlier failure is handed back as the result here, with no new message sent.
    if (Unanswered::already(key, st))
        return st;
    // The answer lands in a local buffer first. The controller's copy changes, and m_iocFactsRead
    // is set, only after success, so readers that test the flag do not meet half-read facts. The
    // buffer must hold the 68 bytes GetIOCFacts writes.
    U8 reply[sizeof ctrl->m_iocFactsReply] = {};
    st = GetIOCFacts(ctrl->ctrlId, reply);
    Unanswered::note(key, st);
    if (st != 0) {
        DebugLog(8, "%s: GetIOCFacts failed rval 0x%x ctrlId 0x%x", __func__, st, ctrl->ctrlId);
        return st;
    }
    std::memcpy(ctrl->m_iocFactsReply, reply, sizeof reply);
    ctrl->m_iocFactsRead = 1;
    return 0;
}

U32 GetPortFacts(U32 ctrlId, U8 *reply28) { return sendFacts(ctrlId, 0x05, reply28, 28); }

// As in the other page wrappers, *page must be a heap block of at least the length given, here 28.
// It may come back as another block, and freeing it is up to the caller.
U32 GetIOCPage0(U32 ctrlId, U8 **page) {
    U32 st = readPage(ctrlId, page, 1, 0, 0, 28, 1, 0);
    if (st == 0) {
        ByteReader r(*page, 28);
        DebugLog(2, "%s: *  IOC Page 0 Settings - ZMI Adapter 0x%x", __func__, ctrlId);
        DebugLog(2,
                 "%s: VendorID 0x%x DeviceID 0x%x RevisionID 0x%x ClassCode 0x%x SubsystemVendorID 0x%x "
                 "SubsystemID 0x%x",
                 __func__, r.le16(12), r.le16(14), r.u8(16), r.le32(20), r.le16(24), r.le16(26));
    }
    return st;
}

// In these wrappers the length is the size of the caller's buffer. When the controller reports a
// longer page, the buffer grows to it.
U32 GetManufacturingPage0(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 9, 0, 0, 76, 1, 0); }
U32 GetManufacturingPage2(U32 ctrlId, U8 **page, U8 action) { return readPage(ctrlId, page, 9, 0, 2, 12, action, 0); }
U32 GetManufacturingPage10(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 9, 0, 10, 104, 1, 0); }
// Numbers from 16 up have no place in the page-size cache, so for this page and page 30 the length
// written here is the length requested.
U32 GetManufacturingPage19(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 9, 0, 19, 48, 1, 0); }
U32 GetManufacturingPage30(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 9, 0, 30, 40, 1, 0); }
U32 GetIoUnitPage3(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0, 0, 3, 10, 1, 0); }
U32 GetIoUnitPage8(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0, 0, 8, 40, 1, 0); }
U32 GetManufacturingPage5(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 9, 0, 5, 32, 1, 0); }
U32 GetManufacturingPage9(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 9, 0, 9, 356, 1, 0); }
U32 GetIoUnitPage0(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0, 0, 0, 20, 1, 0); }
U32 GetIoUnitPage7(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0, 0, 7, 40, 1, 0); }
U32 GetIoUnitPage11(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0, 0, 11, 48, 1, 0); }
U32 GetIoUnitPage12(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0, 0, 12, 88, 1, 0); }
U32 GetSasIOUnitPage1(U32 ctrlId, U8 **page) { return readPage(ctrlId, page, 0x0F, 0x10, 1, 32, 1, 0); }
// The phy number is the page address that picks which phy the page describes.
U32 GetSASPhyPage0(U32 ctrlId, U8 **page, U32 phy) { return readPage(ctrlId, page, 0x0F, 0x13, 0, 32, 1, phy); }

U32 GetSASDevicePage0(U32 ctrlId, U16 handle, U8 form, U8 **page) {
    // Form 2 puts 0x20000000 above the handle, so handle 9 is asked as 0x20000009; another form
    // sends the bare handle.
    const U32 address = (form == 2 ? 0x20000000u : 0u) + handle;
    return readPage(ctrlId, page, 0x0F, 0x12, 0, 56, 1, address);
}

U32 GetManufacturingPage7(U32 ctrlId, U8 **page, U8 action) {
    U32 got = 0;
    U32 st = readPage(ctrlId, page, 9, 0, 7, 64, action, 0, &got);
    if (st == 0) {
        U8 *p = *page;
        // Entries of 28 bytes start at byte 36, so 64 bytes read hold one entry and 148 hold four.
        // A larger count in byte 32 is lowered in the buffer itself, because the loop below and
        // readConnectors both size their reads by it.
        const U32 room = got > 36 ? (got - 36) / 28 : 0;
        if (p[32] > room) {
            p[32] = static_cast<U8>(room);
            DebugLog(2, "%s: \tRevised NumPhys 0x%x", __func__, p[32]);
        }
        ByteReader r(p, got);
        for (U32 i = 0; i < p[32]; ++i)
            DebugLog(2, "%s: Pinout 0x%x Connector %.16s Location 0x%x ReceptacleID 0x%x Slot 0x%x", __func__,
                     r.le32(36 + 28 * i), reinterpret_cast<const char *>(p + 40 + 28 * i), r.u8(56 + 28 * i),
                     r.u8(57 + 28 * i), r.le16(58 + 28 * i));
    }
    return st;
}

U32 GetSasIOUnitPage0(U32 ctrlId, U8 **page) {
    U32 got = 0;
    U32 st = readPage(ctrlId, page, 0x0F, 0x10, 0, 36, 1, 0, &got);
    if (st != 0) {
        DebugLog(8, "%s: Error getting SAS IO UNIT Page 0: 0x%x", __func__, st);
        return st;
    }
    U8 *p = *page;
    // The same limit with entries of 20 bytes from byte 16: 36 bytes hold one, 96 hold four.
    // Callers can then loop to byte 12 without passing the end of what was read.
    const U32 room = got > 16 ? (got - 16) / 20 : 0;
    if (p[12] > room) {
        p[12] = static_cast<U8>(room);
        DebugLog(2, "%s: \tRevised NumPhys 0x%x", __func__, p[12]);
    }
    return st;
}

// The phy count in byte 12 is passed on as the controller gave it. readPcieLinkSpeed tests each
// entry against the length of page 1.
U32 GetPcieIOUnitPage0(U32 ctrlId, U8 **page) {
    U32 st = readPage(ctrlId, page, 0x0F, 0x1B, 0, 36, 1, 0);
    if (st == 0)
        DebugLog(2, "%s: NumPhys 0x%x", __func__, (*page)[12]);
    return st;
}

// The length read goes back through `got`, as the page may hold more phy entries than the 32 bytes
// first allowed for.
U32 GetPcieIOUnitPage1(U32 ctrlId, U8 **page, U32 *got) {
    U32 st = readPage(ctrlId, page, 0x0F, 0x1B, 1, 32, 1, 0, got);
    DebugLog(st ? 8 : 2, st ? "%s: failed return value 0x%x" : "%s: success return value 0x%x", __func__, st);
    return st;
}

U32 GetIOCExtMfgPage49(U32 ctrlId, U8 **page) {
    U32 st = readPage(ctrlId, page, 0x0F, 0x1A, 49, 16, 1, 0);
    if (st == 0)
        DebugLog(2, "%s: Flags 0x%x", __func__, ByteReader(*page, 16).le16(8));
    return st;
}

U32 GetEKMHelperExtendedPage(U32 ctrlId, U8 pageNumber, U8 **page) {
    U32 st = readPage(ctrlId, page, 0x0F, 0xE1, pageNumber, 16, 1, 0);
    if (st == 0)
        DebugHexDump(16, "PtrIOCEKMHelperPg0: ", *page, 16);
    return st;
}

U32 GetSecurityPage0(U32 ctrlId, U8 **page, U8 slotGroup, U8 slot) {
    // Extended type 0x1F lies outside the page-size cache, so 4264 bytes are requested as written.
    // Group and slot share the address: group 1, slot 2 gives 0x10000102.
    return readPage(ctrlId, page, 0x0F, 0x1F, 0, 4264, 6, 0x10000000u | (static_cast<U32>(slotGroup) << 8) | slot);
}

U32 SetIOUnitPage1(U32 ctrlId, U8 *page) {
    DebugLog(1, "%s: Entry ReportDeviceMissingDelay: 0x%x IODeviceMissingDelay: 0x%x", __func__, page[18], page[19]);
    // Zero delays are replaced in the caller's own buffer, by 60 and 25, so the caller sees the
    // values that are to be written.
    if (page[18] == 0)
        page[18] = 60;
    if (page[19] == 0)
        page[19] = 25;
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, 0x0F, 1, 0x10, 0, page, 32);
    // Asked for the header: the write needs the controller's length bytes, and the attributes in
    // the high half of byte 23 decide whether it is sent.
    U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    const U8 attr = icp.request[23] & 0xF0;
    // The write is sent for attribute 0x10 or 0x20 alone. With another value no message goes out
    // and the result stays 0.
    if (st == 0 && (attr == 0x10 || attr == 0x20)) {
        page[4] = icp.request[4];
        page[5] = icp.request[5];
        page[6] = 0x10;
        icp.pData = page;
        // The size query has set dataLen to the controller's length, while `page` holds 32 bytes.
        // Without this line the write could read past the buffer.
        icp.dataLen = 32;
        st = WriteConfigPage(&icp, 2);
    }
    DebugLog(1, "%s: Exit rval: 0x%X", __func__, st);
    return st;
}

// Writes exactly two characters to `out` and no end mark. Device 0x00C4 with revision 1 gives A1.
// A revision outside the device's table gives X and its first hex digit, so 5 gives X5 and 0x12
// gives X1.
U32 GetChipName(U32 deviceId, U32 revisionId, char *out) {
    char *work = static_cast<char *>(std::calloc(1, 6));
    if (!work) {
        DebugLog(8, "%s: [chipNameRev] Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    const char *name = nullptr;
    static const char *const kAa[] = {"A0", "B0", "C0"};
    static const char *const kC0[] = {"A0", "A1", "B0", "C0"};
    // In this family revisions 0 and 1 carry the same name.
    static const char *const kD0[] = {"A0", "A0", "B0", "C0"};
    if (deviceId >= 0x00AA && deviceId <= 0x00AF) {
        if (revisionId < 3)
            name = kAa[revisionId];
    } else if (deviceId >= 0x00C0 && deviceId <= 0x00C9) {
        if (revisionId < 4)
            name = kC0[revisionId];
    } else if (deviceId >= 0x00D0 && deviceId <= 0x00D2) {
        if (revisionId < 4)
            name = kD0[revisionId];
    } else if (deviceId == 0x00E1 || deviceId == 0x00E2 || deviceId == 0x00E5 || deviceId == 0x00E6) {
        if (revisionId == 0)
            name = "A0";
    }
    if (name)
        std::snprintf(work, 6, "%s", name);
    else
        std::snprintf(work, 6, "X%x", revisionId);
    out[0] = work[0];
    out[1] = work[1];
    std::free(work);
    return 0;
}

// Bit 15 is no part of the status code and is masked off before the text is looked up, so 0x8022
// is found as 0x0022.
const char *translateIocStatus(U32 status) { return kelvra::access::iocStatusText(status & 0x7FFF); }

namespace {

// The name GetCtrlInfoFunc's log lines carry, whichever step writes them.
const char kCtrlInfoFn[] = "GetCtrlInfoFunc";

// A page a step reads: false when there is nothing to take from it, `st` then
// being the step's result: the failed allocation, or 0 after a failed read
// (logged with `failure`), which leaves the step's fields as they are.
template <typename Read>
bool stepPage(PageBuf &pg, Read read, const char *failure, U32 &st) {
    st = 0;
    // A failed allocation is the one case that leaves a non-zero st and so ends the build.
    if (!pg.p) {
        st = ZV_ERR_MEMORY_ALLOC_FAILED;
        return false;
    }
    // The address of pg.p is passed on, so a buffer the reader enlarges stays owned by the
    // PageBuf.
    const U32 s = LibraryReads::answering([&] { return read(&pg.p); });
    if (s != 0) {
        // `failure` is a printf format that must take the function name and then the status.
        DebugLog(8, failure, kCtrlInfoFn, s);
        return false;
    }
    return true;
}

// One build of TZ_CTRL_INFO: what its steps share.
struct CtrlInfoBuild {
    U32 ctrlId;
    CZVCtrl *ctrl;
    TZ_CTRL_INFO *info;
    // The same memory as `info`, seen as bytes, for the fields reached by offset.
    U8 *raw;
    // False until addFirmwareComponent has read a firmware version that is new enough;
    // addPsocComponent uses it after that.
    bool psocAllowed;
};

// Runs first, and its failure ends the build. setPackageStampReporting depends on the device id
// stored here.
U32 readIocPage0(CtrlInfoBuild &b) {
    PageBuf pg(28);
    if (!pg.p) {
        DebugLog(8, "%s: Memory alloc pIOCPage0 failed", kCtrlInfoFn);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = GetIOCPage0(b.ctrlId, &pg.p);
    if (st != 0) {
        DebugLog(8, "%s: GetIOCPage0 failed rval 0x%x", kCtrlInfoFn, st);
        return st;
    }
    ByteReader r = pg.reader();
    b.info->pci.vendorId = r.le16(12);
    b.info->pci.devId = r.le16(14);
    b.info->pci.subVendorId = r.le16(24);
    b.info->pci.subDevId = r.le16(26);
    char chip[2] = {0, 0};
    if (GetChipName(r.le16(14), r.u8(16), chip) == 0)
        std::memcpy(b.info->pci.chipRevision, chip, 2);
    // Ignoring bit 2 makes one test match both 0x00E2 and 0x00E6.
    if ((r.le16(14) & ~4u) == 0x00E2)
        setBit(b.raw, kAdapterOperations5, 12);
    return 0;
}

U32 setFixedValues(CtrlInfoBuild &b) {
    b.info->hostInterface |= 0x02;
    b.info->hostPortCount = 1;
    setBit(b.raw, kAdapterOperations2, 28);
    b.info->deviceInterface |= 0x02 | 0x08 | 0x10 | 0x20 | 0x40;
    return 0;
}

U32 readManufacturingPage9(CtrlInfoBuild &b) {
    PageBuf pg(356);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetManufacturingPage9(b.ctrlId, p); },
            "%s: GetManufacturingPage9 failed rval 0x%x", st))
        return st;
    setBitTo(b.raw, kAdapterOperations5, 4, (pg.reader().le16(14) >> 4) & 1);
    return 0;
}

// The link-speed code of a PCIe IO unit page 1 PHY entry's rate byte.
U8 pcieSpeedCode(U8 rate) {
    // Faster rates give larger codes, so the caller can keep the maximum. An unknown rate gives 0
    // and cannot win.
    switch (rate) {
    case 0x20:
        return 1;
    case 0x30:
        return 2;
    case 0x40:
        return 4;
    case 0x50:
        return 8;
    default:
        return 0;
    }
}

U32 readPcieLinkSpeed(CtrlInfoBuild &b) {
    PageBuf p0(36), p1(32);
    if (!p0.p || !p1.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 s0 = LibraryReads::answering([&] { return GetPcieIOUnitPage0(b.ctrlId, &p0.p); });
    if (s0 != 0)
        DebugLog(8, "%s: GetPcieIOUnitPage0 failed 0x%x", kCtrlInfoFn, s0);
    // Page 1 as the controller returned it: its PHY entries past the
    // buffer asked for count too.
    U32 got1 = 0;
    // Page 1 is asked for after page 0 has answered, as its entries are counted by page 0.
    // Otherwise s1 takes over the failure and no second message is sent.
    U32 s1 = s0 == 0 ? LibraryReads::answering([&] { return GetPcieIOUnitPage1(b.ctrlId, &p1.p, &got1); }) : s0;
    if (s0 == 0 && s1 != 0)
        DebugLog(8, "%s: GetPcieIOUnitPage1 failed 0x%x", kCtrlInfoFn, s1);
    U8 best = 0;
    if (s0 == 0 && s1 == 0) {
        // Page 1 is bounded by the length really read and not by the 32 bytes of the PageBuf,
        // which would cover a single entry.
        const ByteReader r0 = p0.reader(), r1(p1.p, got1);
        for (U32 i = 0; i < r0.u8(12); ++i) {
            // Entries of 12 bytes start at 16, so entry 2 begins at 40 and its rate is byte 47.
            // The loop stops at the first entry that is not wholly in the page.
            const size_t e = 16 + 12 * static_cast<size_t>(i);
            if (!r1.has(e, 12))
                break;
            const U8 code = pcieSpeedCode(r1.u8(e + 7));
            if (code > best)
                best = code;
        }
    }
    b.info->deviceMaxPciLinkSpeed = best;
    return 0;
}

// The SAS ports, then the logical-drive limits.
U32 fillSasPorts(CtrlInfoBuild &b) {
    CZVCtrl *ctrl = b.ctrl;
    // Ports whose reads failed before are read now; still failing, the
    // record shows the ports that could be read.
    if (ctrl->portsStatus != 0 &&
        (ctrl->portsStatus = LibraryReads::answering([&] { return SetSASAddresses(ctrl); })) != 0)
        DebugLog(8, "%s: the ports cannot be read: 0x%x", kCtrlInfoFn, ctrl->portsStatus);
    DebugLog(2, "%s: m_portCount: %d", kCtrlInfoFn, ctrl->m_portCount);
    b.info->devicePortCount = ctrl->m_portCount;
    setBit(b.raw, kAdapterOperations5, 26);
    // The first 8 addresses go to one array and the next 16 to a second, which starts again from
    // 0: port 9 lands in its slot 1. Ports from 24 on have no place.
    for (U32 i = 0; i < ctrl->m_portCount && i < 24; ++i) {
        if (i < 8)
            b.info->devicePortAddr[i] = ctrl->sasAddr[i];
        else
            b.info->deviceInterfacePortAddr2[i - 8] = ctrl->sasAddr[i];
    }
    b.info->maxLDs = 0;
    b.info->maxLdsPerArray = 0;
    return 0;
}

U32 readManufacturingPage0(CtrlInfoBuild &b) {
    PageBuf pg(76);
    if (!pg.p) {
        DebugLog(8, "%s: Memory alloc pManPage0 failed", kCtrlInfoFn);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U32 st = GetManufacturingPage0(b.ctrlId, &pg.p);
    if (st != 0) {
        DebugLog(8, "%s: GetManufacturingPage0 failed rval 0x%x", kCtrlInfoFn, st);
        return st;
    }
    pg.reader().copy(28, 16, b.info->productName);
    // A copy of the name is also kept in the controller record, where it outlasts this build.
    std::memcpy(b.ctrl->productName, b.info->productName, sizeof b.ctrl->productName);
    // Must be stored before readManufacturingPage5 runs, which tests whether the serial number is
    // empty.
    pg.reader().copy(60, 16, b.info->serialNo);
    return 0;
}

U32 readManufacturingPage5(CtrlInfoBuild &b) {
    PageBuf pg(32);
    if (!pg.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetManufacturingPage5(b.ctrlId, &pg.p);
    if (st != 0) {
        DebugLog(8, "%s: GetManufacturingPage5 failed rval 0x%x", kCtrlInfoFn, st);
        return st;
    }
    ByteReader r = pg.reader();
    const U64 a = r.le64(16);
    // A serial number that is all zero bytes is replaced by the SAS address as text, so the field
    // still identifies the controller.
    bool serialEmpty = true;
    for (char ch : b.info->serialNo)
        serialEmpty = serialEmpty && ch == 0;
    if (serialEmpty)
        FormatSASAddr(a, b.info->serialNo);
    b.info->hostPortAddr[0] = a;
    // Byte 4 is compared with 8 and 16: 8 sets neither bit, 12 sets bit 18 alone, and 24 sets
    // both.
    if (r.u8(4) > 8)
        setBit(b.raw, kAdapterOperations, 18);
    if (r.u8(4) > 16)
        setBit(b.raw, kAdapterOperations3, 26);
    return 0;
}

U32 fillHardwareAndLimits(CtrlInfoBuild &b) {
    CZVCtrl *ctrl = b.ctrl;
    setBit(b.raw, kHwPresent, 5);
    b.info->currentFwTime = 0;
    // Facts that discovery could not read are asked for now. Facts that
    // cannot be read leave the limits, the capabilities and exceptions they
    // give and the PSoC their message version decides unset, and the record
    // says so; the rest of the information answers.
    if (const U32 st = LibraryReads::answering([&] { return ReadIocFacts(ctrl); })) {
        DebugLog(8, "%s: GetIOCFacts failed rval 0x%x", kCtrlInfoFn, st);
        // Tells the reader of the record that the limits are zero because the facts are unread,
        // not because the controller reported zero.
        b.info->itFactsStatus = st;
    } else {
        ByteReader facts(ctrl->m_iocFactsReply, sizeof ctrl->m_iocFactsReply);
        b.info->maxConcurrentCmds = facts.le16(24);
        b.info->maxSGECount = facts.u8(20);
        b.info->maxRequestSize = facts.le16(36);
    }
    b.info->maxPds = 256;
    // Both counts of one cache, read under read access.
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    b.info->pdPresentCount = static_cast<U16>(GetPDCount(&ctrl->cache));
    b.info->pdDiskPresentCount = static_cast<U16>(GetPdDiskPresentCount(&ctrl->cache));
    StopAccess(&gZVCacheInfo, 0);
    return 0;
}

void addFirmwareComponent(CtrlInfoBuild &b) {
    char text[64];
    std::memset(text, 0, sizeof text);
    U32 st = LibraryReads::answering([&] { return GetFirmwareVersion(b.ctrlId, text); });
    // `text` was zeroed, so an empty first byte means that no version was given, and then no
    // component is added.
    if (st == 0 && text[0]) {
        addComponent(b.info, "APP ", text);
        int v[4] = {0, 0, 0, 0};
        std::sscanf(text, "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
        b.psocAllowed = v[0] > 23;
        DebugLog(2, "%s: readPSOC 0x%x", kCtrlInfoFn, b.psocAllowed ? 1u : 0u);
        DebugLog(2, "%s: %d %d %d %d", kCtrlInfoFn, v[0], v[1], v[2], v[3]);
    } else if (st != 0) {
        DebugLog(8, "%s: Getfirmware version failed rval 0x%x", kCtrlInfoFn, st);
    }
}

void addOptionRomComponent(CtrlInfoBuild &b) {
    CZVCtrl *ctrl = b.ctrl;
    U32 romStatus = 0;
    // A BIOS version of 0 means unread or absent, so such a controller is asked again at each
    // build. Once it is non-zero, the three stored versions are reused.
    if (ctrl->biosVersion == 0) {
        romStatus = LibraryReads::answering(
            [&] { return GetBIOSVersion(b.ctrlId, &ctrl->biosVersion, &ctrl->efiVersion, &ctrl->fcodeVersion); });
        if (romStatus != 0)
            DebugLog(8, "%s: Get BIOS version failed rval1 0x%x", kCtrlInfoFn, romStatus);
    }
    if (romStatus != 0 || !(ctrl->biosVersion || ctrl->efiVersion || ctrl->fcodeVersion))
        return;
    char part[16];
    std::string bios;
    if (ctrl->biosVersion) {
        versionText(ctrl->biosVersion, part, sizeof part);
        bios += part;
    }
    if (ctrl->efiVersion || ctrl->fcodeVersion)
        bios += "_";
    if (ctrl->efiVersion) {
        versionText(ctrl->efiVersion, part, sizeof part);
        bios += part;
    }
    if (ctrl->fcodeVersion) {
        std::snprintf(part, sizeof part, "_%08X", ctrl->fcodeVersion);
        bios += part;
    }
    addComponent(b.info, "BIOS", bios.c_str());
}

U32 addNvdataComponent(CtrlInfoBuild &b) {
    PageBuf pg(20);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetIoUnitPage0(b.ctrlId, p); }, "%s: IO Unite Page 0 failed rval 0x%x", st))
        return st;
    ByteReader r = pg.reader();
    const U32 d = r.le32(12), p = r.le32(16);
    char dv[16], pv[16], nv[48];
    versionText(d, dv, sizeof dv);
    versionText(p, pv, sizeof pv);
    // Equal versions are shown once, different ones side by side with their letters. With
    // two-digit parts the long form has 31 characters, which is just what addComponent keeps.
    if (d == p)
        std::snprintf(nv, sizeof nv, "%s", dv);
    else
        std::snprintf(nv, sizeof nv, "%s (D) %s (P)", dv, pv);
    addComponent(b.info, "NVDATA", nv);
    return 0;
}

// Firmware, option ROMs, the package version discovery read, NVDATA and the
// PSoC.
U32 addImageComponents(CtrlInfoBuild &b) {
    // Comes first because it sets psocAllowed, which the PSoC part at the end depends on. The
    // order of the calls is also the order of the components in the record.
    addFirmwareComponent(b);
    addOptionRomComponent(b);
    // The size is that of the controller's field, so the record's field must be at least as large.
    std::memcpy(b.info->packageVersion, b.ctrl->packageVersion, sizeof b.ctrl->packageVersion);
    U32 st = addNvdataComponent(b);
    // An NVDATA page that cannot be read gives 0 here, so the PSoC is still added; a failed
    // allocation stops the step.
    if (st != 0)
        return st;
    addPsocComponent(b.ctrl, b.info, b.raw, b.psocAllowed);
    return 0;
}

U32 readTemperatures(CtrlInfoBuild &b) {
    U8 *raw = b.raw;
    // Set before the page is read, so that the early return below leaves 0xFF and cleared presence
    // bits, and not a believable 0 degrees.
    raw[kTemperatureRoc] = 0xFF;
    raw[kTemperatureCtrl] = 0xFF;
    setBitTo(raw, kHwPresent, 10, false);
    setBitTo(raw, kHwPresent, 11, false);
    PageBuf pg(40);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetIoUnitPage7(b.ctrlId, p); }, "%s: Get IOUnitPage7 failed rval 0x%x", st))
        return st;
    ByteReader r = pg.reader();
    b.info->devicePciLinkSpeed = r.u8(7);
    // A unit code of 0 means no reading: the presence bit stays clear and 0xFF stays in place.
    // Byte 22 does the same for the second sensor.
    if (r.u8(18)) {
        setBit(raw, kHwPresent, 10);
        raw[kTemperatureRoc] = toCelsius(r.le16(16), r.u8(18));
    }
    if (r.u8(22)) {
        setBit(raw, kHwPresent, 11);
        raw[kTemperatureCtrl] = toCelsius(r.le16(20), r.u8(22));
    }
    DebugLog(2, "%s: IOCTemperature = 0x%x Board Temperature = 0x%x", kCtrlInfoFn, r.le16(16), r.le16(20));
    return 0;
}

U32 readSecureBoot(CtrlInfoBuild &b) {
    PageBuf pg(88);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetIoUnitPage12(b.ctrlId, p); }, "%s: GetIoUnitPage12 failed rval 0x%x", st))
        return st;
    ByteReader r = pg.reader();
    b.raw[kSecureBootSlots] = r.u8(5);
    const U32 w = r.le32(8);
    // Bits 1 and 2 form one number. Values 1 and 2 each set a bit of their own, while 0 and 3 set
    // none. For w = 0x0B the mode is 1 and bits 0 and 3 are set, so details is 1 + 4 + 8 = 0x0D.
    const U32 mode = (w >> 1) & 3;
    U8 details = 0;
    if (mode == 1)
        details |= 1;
    if (mode == 2)
        details |= 2;
    if (w & 1)
        details |= 4;
    if (w & 8)
        details |= 8;
    b.raw[kSecureBootDetails] = details;
    return 0;
}

U32 readFlashSize(CtrlInfoBuild &b) {
    U32 actual = 0;
    // With no buffer and length 0 no image data is kept; the call is made for the size it reports
    // in `actual`.
    U32 s = LibraryReads::answering([&] { return UploadImage(b.ctrlId, 10, nullptr, 0, 0, &actual); });
    DebugLog(2, "%s: Upload Image for flashSize=0x%x, bytesRead=0x%x", kCtrlInfoFn, s, actual);
    // The shift turns bytes into MiB, so 0x1000000 gives 16. A failed call gives 0 and does not
    // end the build.
    b.info->flashSize = s == 0 ? static_cast<U16>(actual >> 20) : 0;
    return 0;
}

U32 readSasIoUnitPage1(CtrlInfoBuild &b) {
    PageBuf pg(32);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetSasIOUnitPage1(b.ctrlId, p); }, "%s: GetSasIOUnitPage1 failed rval 0x%x", st))
        return st;
    const U16 c = pg.reader().le16(8);
    // With bits 9 and 10 both clear, both mix bits are set. Bit 9 gives 0x1, also when bit 10 is
    // set with it; bit 10 alone gives 0x2.
    if ((c & 0x0600) == 0)
        b.info->pdMixSupport |= 0x3;
    else if (c & 0x0200)
        b.info->pdMixSupport |= 0x1;
    else
        b.info->pdMixSupport |= 0x2;
    return 0;
}

U32 setItProperties(CtrlInfoBuild &b) {
    if (!IsCtrlIT(b.ctrlId))
        return 0;
    TZ_CTRL_PROP &p = b.info->properties;
    p.disableAutoRebuild = 1;
    p.rebuildRate = p.ccRate = p.bgiRate = p.coercionMode = 0;
    p.loadBalanceMode = 1;
    p.disableBatteryWarning = 1;
    p.OnOffProperties |= 1u | (1u << 13);
    p.OnOffProperties &= ~(1u << 16);
    b.info->ddfSize = 0;
    // Clears bits 3, 5 and 6 and leaves the two low bits that readSasIoUnitPage1 has just set.
    b.info->pdMixSupport &= ~((1u << 3) | (1u << 5) | (1u << 6));
    return 0;
}

U32 setEveryController(CtrlInfoBuild &b) {
    b.info->adapterStatus |= 1;
    b.info->adapterOperations |= (1u << 24) | (1u << 22);
    b.info->raidLevels |= 1u << 9;
    b.info->pdMixSupport &= ~(1u << 4);
    b.info->partitionsInDDF = 0;
    return 0;
}

U32 readConnectors(CtrlInfoBuild &b) {
    PageBuf pg(64);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetManufacturingPage7(b.ctrlId, p, 1); }, "%s: Error getting Man page 7 0x%x", st))
        return st;
    // The reader may have enlarged the buffer; NumPhys counts the entries it read.
    const U32 entries = pg.p[32];
    // The PageBuf's own reader would end at 64 bytes, after one entry. This length is covered by
    // the page because GetManufacturingPage7 has already lowered the count to what was read.
    ByteReader r(pg.p, 36 + 28 * entries);
    for (U32 i = 0; i < entries; ++i) {
        const U8 rid = r.u8(36 + 28 * i + 21);
        // One valid receptacle is enough to set the bit. Invalid ones are logged and do not fail
        // the step.
        if (rid >= 1 && rid <= 8)
            setBit(b.raw, kAdapterOperations, 21);
        else
            DebugLog(8, "%s: Error Invalid ReceptacleID 0x%x for Ph 0x%x in Man Page 7 must be between (1..%x)",
                     kCtrlInfoFn, rid, i, 8u);
    }
    return 0;
}

U32 readPlatformSecurity(CtrlInfoBuild &b) {
    // Uses the facts fillHardwareAndLimits tried to read. Without them the capability is unknown
    // and the bits stay clear.
    if (!b.ctrl->m_iocFactsRead)
        return 0;
    const U32 caps = ByteReader(b.ctrl->m_iocFactsReply, sizeof b.ctrl->m_iocFactsReply).le32(28);
    if (!(caps & (1u << 22)))
        return 0;
    U8 *raw = b.raw;
    setBit(raw, kAdapterOperations5, 30);
    PageBuf pg(16);
    if (!pg.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    // The security page is asked for only when page 49 was read and has bit 2 set in its flags.
    if (LibraryReads::answering([&] { return GetIOCExtMfgPage49(b.ctrlId, &pg.p); }) == 0 &&
        (pg.reader().le16(8) & 4)) {
        DebugLog(2, "%s: Security Protocol: SPDM", kCtrlInfoFn);
        PageBuf sec(4264);
        if (!sec.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        // The mask keeps the low 14 bits, the same part readConfigPageSize logs as the firmware
        // status, for the comparison with 8 and 15.
        U32 s = LibraryReads::answering([&] { return GetSecurityPage0(b.ctrlId, &sec.p, 0, 0); }) & 0x3FFF;
        // These refusals are the firmware's answer: a certificate is to be provisioned.
        if (s == 8 || s == 15)
            setBit(raw, kAdapterStatus2, 1);
    }
    // The shifts pick single bits back out of the bytes: bit 30 of a field is bit 6 of its byte 3.
    DebugLog(2,
             "%s: pCtrl->m_iocFactsReply.IOCCapabilities 0x%x,  "
             "pCtrlInfo->adapterOperationExt.adapterOperations5.supportPlatformSec %d "
             "pCtrlInfo->adapterStatus2.certificateProvision %d",
             kCtrlInfoFn, caps, (raw[kAdapterOperations5 + 3] >> 6) & 1, (raw[kAdapterStatus2] >> 1) & 1);
    return 0;
}

U32 setPackageStampReporting(CtrlInfoBuild &b) {
    // Taken from the record, so this step must run after readIocPage0 has filled it.
    const U16 dev = b.info->pci.devId;
    if (dev != 0x00E1 && dev != 0x00E2 && dev != 0x00E5 && dev != 0x00E6)
        return 0;
    setBit(b.raw, kAdapterOperations6, 2);
    // Unread facts leave the mismatch unknown (the record says they are unread).
    if (b.ctrl->m_iocFactsRead) {
        ByteReader facts(b.ctrl->m_iocFactsReply, sizeof b.ctrl->m_iocFactsReply);
        // Bit 11 of the word at byte 12 of the facts goes to bit 2 of the status byte.
        setBitTo(b.raw, kAdapterStatus2, 2, (facts.le16(12) >> 11) & 1);
    }
    return 0;
}

U32 readSpinup(CtrlInfoBuild &b) {
    PageBuf pg(48);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetIoUnitPage11(b.ctrlId, p); }, "%s: GetIoUnitPage11 failed rval 0x%x", st))
        return st;
    ByteReader r = pg.reader();
    b.info->properties.spinupDriveCount = r.u8(8);
    b.info->properties.spinupDelay = r.u8(9);
    // Drives per minute from drives per interval: 4 drives every 15 seconds give 16. A delay of 0
    // gives 0 and avoids a division by zero.
    b.raw[kMaxDaSpinup60] = r.u8(9) ? static_cast<U8>(r.u8(8) * 60u / r.u8(9)) : 0;
    return 0;
}

U32 readKeyManagement(CtrlInfoBuild &b) {
    PageBuf pg(16);
    U32 st;
    if (!stepPage(
            pg, [&](U8 **p) { return GetEKMHelperExtendedPage(b.ctrlId, 0, p); },
            "%s: GetEKMHelperExtendedPage failed rval 0x%x", st))
        return st;
    const U8 flags = pg.reader().u8(10);
    // Flag bits 0 and 1 go to bits 26 and 29 of the operations field. When the page cannot be read
    // both stay 0 from the zeroed record.
    setBitTo(b.raw, kAdapterOperations, 26, flags & 1);
    setBitTo(b.raw, kAdapterOperations, 29, (flags >> 1) & 1);
    DebugLog(2, "%s: supportSecurity: %d, supportEKM: %d", kCtrlInfoFn, flags & 1, (flags >> 1) & 1);
    return 0;
}

// The steps in their order; a step's non-zero status ends the build with it.
using CtrlInfoStep = U32 (*)(CtrlInfoBuild &);
// The order matters. IOC page 0 comes before the package stamp step, which needs the device id;
// manufacturing page 0 before page 5, which may fill in the serial number; and the facts of
// fillHardwareAndLimits before the PSoC, platform security and package stamp steps.
const CtrlInfoStep kCtrlInfoSteps[] = {
    readIocPage0,           setFixedValues,         readManufacturingPage9,   readPcieLinkSpeed,  fillSasPorts,
    readManufacturingPage0, readManufacturingPage5, fillHardwareAndLimits,    addImageComponents, readTemperatures,
    readSecureBoot,         readFlashSize,          readSasIoUnitPage1,       setItProperties,    setEveryController,
    readConnectors,         readPlatformSecurity,   setPackageStampReporting, readSpinup,         readKeyManagement,
};

} // namespace

U32 GetCtrlInfoFunc(U32 ctrlId, TZ_CTRL_INFO *info) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl is NULL", __func__);
        return ZV_ERR_INVALID_CTRL;
    }
    // Steps that skip a failed page rely on this: their fields stay 0 and the bits they would set
    // stay clear. The memory behind `info` must be a whole TZ_CTRL_INFO.
    std::memset(info, 0, sizeof *info);
    CtrlInfoBuild b{ctrlId, ctrl, info, reinterpret_cast<U8 *>(info), false};
    for (auto step : kCtrlInfoSteps) {
        U32 st = step(b);
        // The record is then filled up to the step that failed, so a caller has to check the
        // status before using it.
        if (st != 0)
            return st;
    }
    return 0;
}

} // namespace parvelit
