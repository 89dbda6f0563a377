// Enclosures behind an IR controller, through the SES diagnostic pages of
// each enclosure's SEP device: the configuration, basic and extended element
// status, temperature thresholds, power-off, the two enclosure lists, and the
// health overviews of a controller and of all controllers.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "SesConfigRecord.h"
#include "TolvStatus.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

using Bytes = std::vector<U8>;

// The page buffer is the record less its first 16 bytes (2048 - 16 = 2032). A controller's health
// record has 16 bytes of head, 32 enclosures of 64 bytes up to 2064, and a last 16-bit counter at
// 2068, so it ends at 2070. The system record is 4 + 64 * 2070 = 132484 bytes.
enum : U32 {
    kConfigRecord = 2048, // ZV_ENCL_CONFIG_T
    kConfigPage = 2032,   // its page buffer, from offset 16
    kStatusPage = 2048,
    kStatusHead = 28,
    kStatusExHead = 132,
    kCtrlHealthSize = 2070,
    kSystemHealthSize = 4 + 64 * kCtrlHealthSize,
    kMaxClassicEncl = 32,
    kSepDevice = 0x4000, // DeviceInfo: an SEP target
};

// SES pages hold their numbers high byte first, while st32 and ld32 use the host's order for the
// records. Those two copy bytes because an offset need not be aligned.
U16 be16(const U8 *p) { return static_cast<U16>(p[0] << 8 | p[1]); }
void st32(U8 *p, U32 v) { std::memcpy(p, &v, 4); }
U32 ld32(const U8 *p) {
    U32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The type descriptor headers of a configuration record, bounded by the record.
struct Config {
    // Borrowed, not owned: the record must outlive this view and hold kConfigRecord bytes, since
    // the fields are read without a further check.
    const U8 *c;
    U8 pageCode() const { return c[16]; }
    U32 vendorLen() const { return ld32(c + 4); }
    U8 typeCount() const { return c[26]; }
    bool header(U32 i, U8 *type, U8 *count, U8 *textLen = nullptr) const {
        // The page starts at offset 16 of the record, and its headers follow 48 fixed bytes and
        // the vendor text, hence 64 plus that length. With 8 vendor bytes, header 2 is at 64 + 8 +
        // 8 = 80.
        const size_t off = 64 + static_cast<size_t>(vendorLen()) + 4 * static_cast<size_t>(i);
        // False ends the callers' loops, either past the last header or where a large vendor
        // length would lead out of the record. The outputs are then left untouched.
        if (i >= typeCount() || off + 4 > kConfigRecord)
            return false;
        *type = c[off];
        *count = c[off + 1];
        if (textLen)
            *textLen = c[off + 3];
        return true;
    }
    // Possible elements of a type; the last header of the type wins.
    U32 elements(U8 wanted, bool *present = nullptr) const {
        // A type may be listed with zero elements, so a count of 0 does not show that it is
        // missing; `present` does. It is set to true but not cleared here, so the caller starts it
        // as false.
        U32 n = 0;
        U8 t, k;
        for (U32 i = 0; header(i, &t, &k); ++i)
            if (t == wanted) {
                n = k;
                if (present)
                    *present = true;
            }
        return n;
    }
};

// A copy of a drive record, or false when the controller or device is unknown.
bool driveRecord(U32 ctrlId, U16 deviceId, ZV_IR_PD_INFO_T *out) {
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return false;
    // The record is copied out so that callers do not depend on the table while they talk to the
    // device. `out` is untouched when false is returned.
    const std::optional<ZV_IR_PD_INFO_T> r = GetPdInfoByDeviceId(&c->m_irPdInfo, deviceId);
    if (r)
        *out = *r;
    return r.has_value();
}

// One SES command to the SEP's target; `data` holds `length` bytes either way.
U32 sesCommand(U32 ctrlId, const ZV_IR_PD_INFO_T &sep, bool receive, U8 page, U32 length, U8 *data) {
    // Head and data share one zeroed block, which is freed below on success and failure alike.
    auto *pt = static_cast<ZV_SCSI_PASSTHRU_T *>(std::calloc(1, ZV_SCSI_PASSTHRU_HDR_LEN + length));
    if (!pt) {
        DebugLog("%s: Memory alloc failed\n", receive ? "GetEnclosurePages" : "SetEnclosurePages");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    pt->targetId = sep.targetId;
    pt->cmd = 1;
    pt->lun = 0;
    pt->dir = receive ? ZV_DIR_READ : ZV_DIR_WRITE;
    pt->timeout = 180;
    pt->cdbLength = 6;
    // 0x1C is RECEIVE DIAGNOSTIC RESULTS and 0x1D is SEND DIAGNOSTIC. When receiving, byte 1 marks
    // the page code as valid for a non-zero page; when sending, 0x10 says the data is in page
    // format, and the page code travels as the first data byte.
    pt->cdb[0] = receive ? 0x1C : 0x1D;
    pt->cdb[1] = receive ? (page ? 0x01 : 0x00) : 0x10;
    pt->cdb[2] = receive ? page : 0;
    // The length goes in high byte first, 2048 as 08 00, and has to fit in 16 bits.
    pt->cdb[3] = static_cast<U8>(length >> 8);
    pt->cdb[4] = static_cast<U8>(length);
    pt->dataSize = length;
    if (!receive)
        std::memcpy(pt->data, data, length);
    const U32 st = FireScsiCmd(ctrlId, 0, pt, false);
    // The size left in the block after the command bounds the copy. A shorter answer leaves the
    // tail of `data` as the caller had it, so callers pass zeroed buffers.
    if (st == 0 && receive)
        std::memcpy(data, pt->data, pt->dataSize < length ? pt->dataSize : length);
    std::free(pt);
    return st;
}

// The element at `off` of a status page and its status code, into an 8-byte entry.
void fillEntry(U8 *entry, const U8 *page, U32 pageLen, U32 off, bool voltage) {
    if (off + 4 > pageLen)
        off = 0; // beyond the page read: taken from its start
    U8 el[4];
    std::memcpy(el, page + off, 4);
    // A voltage reading is a two-byte number with its high byte first; the swap puts it into
    // little-endian order.
    if (voltage)
        std::swap(el[2], el[3]);
    std::memcpy(entry, el, 4);
    st32(entry + 4, el[0] & 0x0F);
}

U32 readPdList(U32 ctrlId, Bytes &buf, std::vector<TZ_PD_ADDRESS> &pds) {
    // Room for an 8-byte head and 256 entries of 24 bytes: 8 + 6144 = 6152.
    buf.assign(6152, 0);
    // The enclosures of the devices a walk found, as the drive list has them.
    const U32 st = GetPDListKept(ctrlId, buf.data(), static_cast<U32>(buf.size()));
    if (st != 0)
        return st;
    const ByteReader r(buf.data(), buf.size());
    const U32 n = r.le32(4);
    DebugLog("GetEnclListFunc: pPdList->count: %d (dec)\n", static_cast<int>(n));
    // The count comes from the buffer, so the loop also stops where an entry would pass its end.
    // Entries are appended to `pds`, which is not cleared here.
    for (U32 i = 0; i < n && r.has(8 + 24 * static_cast<size_t>(i), 24); ++i) {
        TZ_PD_ADDRESS a;
        std::memcpy(&a, buf.data() + 8 + 24 * static_cast<size_t>(i), sizeof a);
        pds.push_back(a);
    }
    return 0;
}

// A processor the drive list leaves out, its INQUIRY unanswered, is asked
// again (once in a command): while it does not answer, nothing is sent to it
// and what rests on it fails with that INQUIRY's status. One left out as its
// enclosure page could not be read is unknown: what rests on it fails with
// that read's status.
U32 processorAnswers(U32 ctrlId, const ZV_IR_PD_INFO_T &sep) {
    // Tested first, so a processor with both marks reports the page's status and no INQUIRY goes
    // out.
    if (sep.enclosureUnread != 0)
        return sep.enclosureUnread;
    if (!sep.inquiryFailed)
        return 0;
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return ZV_ERR_INVALID_CTRL;
    const U32 st = AskInquiryAgain(c, sep.deviceId);
    if (st != 0)
        DebugLog("GetEnclosurePages: enclosure device %d does not answer its INQUIRY, rval 0x%x: nothing sent to it\n",
                 sep.deviceId, st);
    return st;
}

// Management types 1 and 2 map to 2 and 3 without a command. Otherwise the text SAF at byte 44 of
// the INQUIRY data makes a processor device (type 3) a 1, and whatever is left is 0. `answers`
// stands first in the condition so that a silent processor is sent nothing.
U8 enclosureType(U32 ctrlId, const ZV_IR_PD_INFO_T &sep, U8 scsiDevType, bool answers) {
    if (sep.enclMgmtType == 1)
        return 2;
    if (sep.enclMgmtType == 2)
        return 3;
    DebugLog("GetEnclListFunc: Unknown Enclosure Type %d", sep.enclMgmtType);
    U8 inq[96] = {};
    if (answers && FireSCSIInquiry(ctrlId, &sep, sizeof inq, inq, 0) == 0 && scsiDevType == 3 &&
        std::memcmp(inq + 44, "SAF", 3) == 0)
        return 1;
    return 0;
}

// The enclosures of the lists, in the drive list's order: the processors the
// drive list holds and those it leaves out for an INQUIRY unanswered or an
// enclosure page unread, which are enclosures all the same (their reads of
// the processor fail).
struct Enclosure {
    // The drive record is a copy, so the lists can use it after the read access that covered the
    // table has ended.
    U16 id;
    U8 scsiDevType;
    ZV_IR_PD_INFO_T rec;
};
std::vector<Enclosure> enclosuresOf(U32 ctrlId, const std::vector<TZ_PD_ADDRESS> &pds) {
    std::vector<Enclosure> out;
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c)
        return out;
    // Held until the function returns, which covers the whole walk of the shared table. No device
    // is asked for anything in this loop.
    ReadAccess read;
    const CZVIRPDInfo &l = c->m_irPdInfo;
    for (U32 i = 0; i < l.m_count && i < 256; ++i) {
        const ZV_IR_PD_INFO_T &r = l.m_pdInfo[i];
        const bool unread = r.enclosureUnread != 0 && (r.deviceInfo & kSepDevice);
        // An enclosure is a record whose own id is also its enclosure id. An SEP target whose
        // enclosure page was not read may lack that match and is let in by `unread`. Handle 0xFFFF
        // is passed over in both cases.
        if (r.deviceHandle == 0xFFFF || (r.deviceId != r.enclDeviceId && !unread))
            continue;
        const TZ_PD_ADDRESS *listed = nullptr;
        for (const TZ_PD_ADDRESS &a : pds)
            if (a.deviceId == r.deviceId && a.enclDeviceId == r.deviceId)
                listed = &a;
        // A processor missing from the drive list has no listed device type, so the type in its
        // own record is used instead.
        if (listed || r.inquiryFailed || unread)
            out.push_back({r.deviceId, listed ? listed->scsiDevType : r.devType, r});
    }
    return out;
}

// The receptacle of the controller connector that leads to the SEP, as an
// index; 0 when a page it rests on cannot be read.
U8 receptacleIndex(U32 ctrlId, const ZV_IR_PD_INFO_T &sep) {
    // Works in three steps: the SEP's device page gives the handle of its parent, the parent's
    // page gives a connector name, and that name is looked up in Manufacturing Page 7.
    PageBuf dev(56), parent(56), man7(64);
    if (!dev.p || !parent.p || GetSASDevicePage0(ctrlId, sep.deviceHandle, &dev.p, &dev.len) != 0)
        return 0;
    const U16 parentHandle = ByteReader(dev.p, dev.len).le16(20);
    if (GetSASDevicePage0(ctrlId, parentHandle, &parent.p, &parent.len) != 0 ||
        GetManufacturingPage7(ctrlId, man7) != 0)
        return 0;
    const char *name = reinterpret_cast<const char *>(parent.p + 48);
    const U32 n = Man7ConnectorCount(man7);
    // The connector entries start at 0x24 and are 28 bytes long, with the name at 4 and the
    // receptacle id at 21. A parent name that starts with a blank ends the search at once.
    for (U32 i = 0; i < n && name[0] != ' '; ++i) {
        const size_t e = 0x24 + 28 * static_cast<size_t>(i);
        const char *conn = reinterpret_cast<const char *>(man7.p + e + 4);
        if (conn[0] == 0 || conn[0] != name[0])
            continue;
        bool same = true;
        for (int k = 1; k < 4 && same; ++k) {
            // Names are padded differently, zeros in the table and blanks in the device page, so
            // the end of either one ends the comparison as a match. Thus C0 followed by a zero
            // matches C0 followed by two blanks.
            if (conn[k] == 0 || name[k] == ' ')
                break;
            same = conn[k] == name[k];
        }
        if (!same)
            continue;
        // The first matching name decides. Ids 1 to 8 become 0 to 7, so a 0 can mean receptacle 1
        // as well as no usable answer.
        const U8 rid = man7.p[e + 21];
        if (rid >= 1 && rid <= 8)
            return static_cast<U8>(rid - 1);
        DebugLog("GetEnclListFunc: RceptacalID Invalid! 0x%x\n", rid);
        return 0;
    }
    return 0;
}

// A page that cannot be read leaves the index 0 and fails no enclosure.
U8 connectorIndex(U32 ctrlId, const ZV_IR_PD_INFO_T &sep) {
    return LibraryReads::answering([&] { return receptacleIndex(ctrlId, sep); });
}

struct Counts {
    U32 slots = 0, ps = 0, fan = 0, temp = 0, alarm = 0, sim = 0;
};

// Device elements (1) and array device elements (23) both fill the slot count. A later header
// replaces an earlier count and is not added to it: headers of 12 and then 8 slots give 8.
Counts basicCounts(const Config &c) {
    Counts n;
    U8 t, k;
    for (U32 i = 0; c.header(i, &t, &k); ++i)
        switch (t) {
        case 1:
        case 23:
            n.slots = k;
            break;
        case 2:
            n.ps = k;
            break;
        case 3:
            n.fan = k;
            break;
        case 4:
            n.temp = k;
            break;
        case 6:
            n.alarm = k;
            break;
        case 7:
            n.sim = k;
            break;
        default:
            break;
        }
    return n;
}

// The Enclosure Status page into `page`, judged against the elements of
// the configuration record `config` (null when it was not read: the page is
// judged by itself). A page that contradicts them is not held.
U32 readStatusPage(U32 ctrlId, U16 deviceId, const U8 *config, Bytes &page) {
    namespace ses = kelvra::util::ses;
    // Until accept() is called the answer counts as not judged, which is how the return for a
    // contradicting page below keeps it from being held.
    HeldCheck check;
    const U32 st = GetEnclosurePages(ctrlId, deviceId, 0x02, static_cast<U32>(page.size()), page.data());
    // A page that failed twice stays failed for the command: no answer to reject.
    if (st != 0) {
        check.accept();
        return st;
    }
    // With a configuration record, the number of status elements it calls for is compared too;
    // npos stands for no such number.
    const std::string bad = ses::statusContradiction(
        page.data(), page.size(), config ? kelvra::access::sesRecordStatusElements(config) : ses::npos);
    if (!bad.empty())
        return InconsistentAnswer("GetEnclosurePages", "the Enclosure Status page of enclosure %u %s",
                                  static_cast<unsigned>(deviceId), bad.c_str());
    check.accept();
    return 0;
}

// The flag is bit 0 of the page's second byte, the unrecoverable condition in SES: 0x03 gives 1,
// 0x02 gives 0. On failure *isFault keeps the value the caller set.
U32 readFault(U32 ctrlId, U16 deviceId, const U8 *config, U8 *isFault) {
    Bytes page(kStatusPage, 0);
    const U32 st = readStatusPage(ctrlId, deviceId, config, page);
    if (st == 0)
        *isFault = page[1] & 1;
    return st;
}

} // namespace

// ---- pages ----

U32 GetEnclosurePages(U32 ctrlId, U16 deviceId, U8 pageCode, U32 length, U8 *out) {
    ZV_IR_PD_INFO_T sep;
    if (!driveRecord(ctrlId, deviceId, &sep))
        return ZV_ERR_DEVICE_NOT_FOUND;
    // Pages are read from the enclosure's own processor alone. A drive inside the enclosure has a
    // different enclosure id and is refused before a command goes out.
    if (sep.deviceId != sep.enclDeviceId)
        return ZV_ERR_INVALID_CMD;
    // Asked before the page, so a processor known not to answer costs no page command and its own
    // status is what the caller gets.
    if (const U32 unanswered = processorAnswers(ctrlId, sep))
        return unanswered;
    return sesCommand(ctrlId, sep, true, pageCode, length, out);
}

// The page code is taken from the page's first byte, so the caller must have filled that in.
// `length` covers the whole page with its four-byte head.
U32 SetEnclosurePages(U32 ctrlId, U16 deviceId, U32 length, U8 *page) {
    ZV_IR_PD_INFO_T sep;
    if (!driveRecord(ctrlId, deviceId, &sep))
        return ZV_ERR_DEVICE_NOT_FOUND;
    if (const U32 unanswered = processorAnswers(ctrlId, sep))
        return unanswered;
    return sesCommand(ctrlId, sep, false, page[0], length, page);
}

// Turns 1 2 3 into 3 2 1. Source and target must not overlap, because bytes are written before the
// rest has been read.
void SwapBytes(const U8 *source, U8 *target, U32 n) {
    for (U32 i = 0; i < n; ++i)
        target[i] = source[n - 1 - i];
}

U32 FireEnclConfig(U32 ctrlId, U16 deviceId, U8 *config) {
    // The record is cleared first and filled last. After a failure it is all zeros, its page code
    // is not 1, and SESEnclGetElemOffset answers 0 for it. The caller must supply kConfigRecord
    // bytes.
    std::memset(config, 0, kConfigRecord);
    Bytes page(kConfigPage, 0);
    // A page that contradicts itself is not held: the next ask reads it again.
    HeldCheck check;
    const U32 st = GetEnclosurePages(ctrlId, deviceId, 0x01, kConfigPage, page.data());
    if (st != 0) {
        DebugLog("GetEnclConfig: Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, rval 0x%X\n", 1,
                 deviceId, st);
        // A page that failed twice stays failed for the command: no answer
        // to reject.
        check.accept();
        return st;
    }
    const std::string bad = kelvra::util::ses::configContradiction(page.data(), page.size());
    if (!bad.empty())
        return InconsistentAnswer("FireEnclConfig", "the Configuration page of enclosure %u %s",
                                  static_cast<unsigned>(deviceId), bad.c_str());
    check.accept();
    // The primary descriptor and its headers, whatever secondary descriptors
    // follow it; the size from the page length's value.
    kelvra::access::buildSesConfigRecord(page.data(), page.size(), config, true);
    return 0;
}

// Gives the byte offset of an element in a status or threshold page. After the 8-byte head, each
// type has one overall element and then its individual ones, four bytes apiece. With 12 slots
// listed before the power supplies, the first supply is at 4 * (0 + 12 + 1 + 3) = 64 and their
// overall element at 60.
U16 SESEnclGetElemOffset(const U8 *config, U8 elementType, U32 index) {
    const Config c{config};
    if (c.pageCode() != 1)
        return 0;
    U32 s = 0, t = 0;
    U8 type, n;
    // A type the record does not list runs through all headers and yields an offset behind the
    // last element, not 0. Callers that act on the offset must check separately that the type is
    // present.
    for (U32 i = 0; c.header(i, &type, &n); ++i) {
        if (type == elementType)
            break;
        s += n;
        ++t;
    }
    return static_cast<U16>(4 * (index + s + t + 3));
}

U32 getEnclSlotCount(U32 ctrlId, U16 deviceId, U32 *status) {
    Bytes config(kConfigRecord, 0);
    const U32 st = FireEnclConfig(ctrlId, deviceId, config.data());
    // `status` may be null. Without it a failed read and an enclosure without slots both look like
    // 0.
    if (status)
        *status = st;
    if (st != 0)
        return 0;
    const Config c{config.data()};
    U32 n = 0;
    U8 t, k;
    for (U32 i = 0; c.header(i, &t, &k); ++i)
        if (t == 1 || t == 23)
            n = k;
    return n;
}

// Code 1 (OK) counts in counters[0] and code 7 in counters[6]. Code 0 and codes above 7 are
// dropped, which keeps the index inside the block of eight.
void FillEnclElemHealth(U32 statusCode, U16 *counters) {
    if (statusCode >= 1 && statusCode <= 7)
        ++counters[statusCode - 1];
}

// ---- status ----

U32 FillEnclStatus(const U8 *config, U8 *status, const U8 *page) {
    struct Kind {
        U8 type;
        U32 countAt;
        const char *name;
    };
    // The order must match the counts in the head that GetEnclStatusFunc writes, because entries
    // are placed one kind after another with nothing to mark where a kind begins.
    const Kind kinds[] = {{23, 4, "slot"},        {2, 8, "ps"},     {3, 12, "fan"},
                          {4, 16, "temp sensor"}, {6, 20, "alarm"}, {7, 24, "sim"}};
    // With 12 slots and 2 supplies, the supplies start at 28 + 96 = 124 and the fans at 140. The
    // caller must have set the counts and left room for the entries.
    U32 at = kStatusHead;
    for (const Kind &k : kinds) {
        const U32 n = ld32(status + k.countAt);
        for (U32 i = 0; i < n; ++i) {
            const U16 off = SESEnclGetElemOffset(config, k.type, i);
            if (off == 0)
                DebugLog("FillEnclStatus: SESEnclGetElemOffset returned 0 for %s %d!!!\n", k.name, static_cast<int>(i));
            fillEntry(status + at + 8 * i, page, kStatusPage, off, false);
        }
        at += 8 * n;
    }
    return 0;
}

// `status` has room for the header and the entries of the counts it holds.
U32 FillEnclStatusEx(const U8 *config, U8 *status, const U8 *page, U32 pageLen) {
    U32 at = kStatusExHead;
    for (U8 type = 1; type <= 25; ++type) {
        // The head keeps one count byte per type at type + 5, so types 1 to 25 use bytes 6 to 30.
        const U32 n = status[type + 5];
        // Types 14 to 17 and 19 to 25 get no element data: their entries stay zero. Type 18 is the
        // voltage sensor, whose reading is swapped by fillEntry.
        if ((type <= 13 || type == 18))
            for (U32 i = 0; i < n; ++i) {
                const U16 off = SESEnclGetElemOffset(config, type, i);
                if (off == 0)
                    break;
                fillEntry(status + at + 8 * i, page, pageLen, off, type == 18);
            }
        // Moves on for skipped types too, so the entries of later types stay where the counts say
        // they are.
        at += 8 * n;
    }
    return 0;
}

U32 GetEnclStatusFunc(U32 ctrlId, U16 deviceId, U32 bufferSize, U8 *record) {
    Bytes config(kConfigRecord, 0);
    U32 st = FireEnclConfig(ctrlId, deviceId, config.data());
    if (st != 0)
        return st;
    const Counts n = basicCounts(Config{config.data()});
    const U32 total = n.slots + n.ps + n.fan + n.temp + n.alarm + n.sim;
    // With 24 slots, 2 supplies, 4 fans, 3 sensors, 1 alarm and 2 SIMs there are 36 entries: 28 +
    // 288 = 316 bytes.
    const U32 size = kStatusHead + 8 * total;
    std::memset(record, 0, kStatusHead);
    st32(record, size);
    st32(record + 4, n.slots);
    st32(record + 8, n.ps);
    st32(record + 12, n.fan);
    st32(record + 16, n.temp);
    st32(record + 20, n.alarm);
    st32(record + 24, n.sim);
    // A buffer too small is not an error: the head with the needed size and the counts is
    // delivered and the status page is not read. Callers must compare the size field with their
    // buffer before they use entries. The head itself needs 28 bytes in `record` in either case.
    if (size > bufferSize)
        return 0;
    Bytes page(kStatusPage, 0);
    st = readStatusPage(ctrlId, deviceId, config.data(), page);
    if (st != 0)
        return st;
    return FillEnclStatus(config.data(), record, page.data());
}

// The record is built in `record` (grown to its entries); the size field says
// what the caller needs.
U32 GetEnclStatusExFunc(U32 ctrlId, U16 deviceId, U32 bufferSize, Bytes &record) {
    Bytes config(kConfigRecord, 0);
    U32 st = FireEnclConfig(ctrlId, deviceId, config.data());
    if (st != 0)
        return st;
    record.assign(kStatusExHead, 0);
    const Config c{config.data()};
    bool device = false, array = false;
    U8 t, k;
    for (U32 i = 0; c.header(i, &t, &k); ++i) {
        // The type is an index into the head, so types outside 1 to 25 are passed over before they
        // can touch other fields.
        if (t < 1 || t > 25) {
            DebugLog("GetEnclStatusExFunc: Unknown SES element type %d", t);
            continue;
        }
        record[t + 5] = k;
        device = device || t == 1;
        array = array || t == 23;
    }
    if (device && array)
        DebugLog("GetEnclStatusExFunc: Both Array Device and Device Elements were found!! One will override the other "
                 "depending upon occurrence in config struct");
    U32 total = 0;
    for (U8 type = 1; type <= 25; ++type)
        total += record[type + 5];
    st32(record.data(), kStatusHead + 8 * total);
    if (kStatusHead + 8 * total > bufferSize)
        return 0;
    Bytes page(4096, 0);
    st = readStatusPage(ctrlId, deviceId, config.data(), page);
    if (st != 0)
        return st;
    // Growing the vector keeps the head written above and zeroes the entries, which the skipped
    // types rely on.
    record.resize(kStatusExHead + 8 * total, 0);
    return FillEnclStatusEx(config.data(), record.data(), page.data(), static_cast<U32>(page.size()));
}

// ---- lists ----

// The enclosure lists answer for every enclosure: one whose reads failed
// (its processor unanswered, its status page unread) is listed with what was
// read and its status, and the list goes on. In the classic list such an
// entry has `index` 1 (else left 0) and the list's `pad` holds the status of
// its first such entry; an extended entry holds its status in its reserved
// bytes (offset 22). A page that contradicts itself answers for no enclosure.
U32 GetEnclListFunc(U32 ctrlId, TZ_ENCL_LIST *list) {
    std::memset(list, 0, sizeof *list);
    Bytes buf;
    std::vector<TZ_PD_ADDRESS> pds;
    U32 st = readPdList(ctrlId, buf, pds);
    if (st != 0)
        return st;
    Bytes config(kConfigRecord, 0);
    for (const Enclosure &s : enclosuresOf(ctrlId, pds)) {
        // The loop goes on after the limit so that each enclosure left out is logged; `count`
        // stays at 32.
        if (list->count >= kMaxClassicEncl) {
            DebugLog("GetEnclListFunc: more than %d enclosures, enclosure %d left out\n", kMaxClassicEncl, s.id);
            continue;
        }
        const ZV_IR_PD_INFO_T &sep = s.rec;
        TZ_ENCL_INFO &e = list->encl[list->count];
        std::memset(&e, 0, sizeof e);
        e.deviceId = s.id;
        // Taken ahead of this entry's reads, so that reads.failed() further down speaks for them,
        // including those whose status is not looked at here.
        const LibraryReads::Mark reads;
        const U32 unanswered = processorAnswers(ctrlId, sep);
        e.type = enclosureType(ctrlId, sep, s.scsiDevType, unanswered == 0);
        PageBuf ep(40);
        const bool known = sep.enclosureUnread == 0;
        // The page is addressed by the enclosure's index, which is not used when the enclosure
        // page of the device went unread. A failed read leaves the position 0.
        if (known && ep.p && GetSASEnclosurePage0(ctrlId, 0x10000000u | sep.enclIndex, &ep.p, &ep.len) == 0)
            e.enclPosition = ByteReader(ep.p, ep.len).u8(29);
        e.enclConnectorIndex = known ? connectorIndex(ctrlId, sep) : 0;
        // A silent processor is not asked for its configuration; its status stands in, and the
        // counts and drive ids stay at zero.
        st = unanswered != 0 ? unanswered : FireEnclConfig(ctrlId, s.id, config.data());
        // A configuration that contradicts itself answers for no enclosure;
        // a processor unread (its enclosure page spoilt) fails its entry.
        if (known && st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        if (st == 0) {
            const Counts n = basicCounts(Config{config.data()});
            e.slotCount = static_cast<U8>(n.slots);
            e.psCount = static_cast<U8>(n.ps);
            e.fanCount = static_cast<U8>(n.fan);
            e.tempSensorCount = static_cast<U8>(n.temp);
            e.alarmCount = static_cast<U8>(n.alarm);
            e.SIMCount = static_cast<U8>(n.sim);
            // 0xFFFF marks a slot without a drive, since 0 could be taken for a device id.
            for (U16 &id : e.pdId)
                id = 0xFFFF;
            for (const TZ_PD_ADDRESS &d : pds) {
                // The processor itself is in the drive list with its own id as enclosure id and
                // must not count as a drive.
                if (d.enclDeviceId != s.id || d.deviceId == s.id)
                    continue;
                // There are 64 places. A drive in slot 70 gets no place but still counts in
                // pdCount, so pdCount can exceed the number of ids filled in.
                if (d.slotNumber < 64)
                    e.pdId[d.slotNumber] = d.deviceId;
                else
                    DebugLog("GetEnclListFunc: Enclosure slot count is outside the pdIn[0-%d] range", 63);
                ++e.pdCount;
            }
        }
        // The status page is tried even when the configuration failed, and is then judged without
        // it. The new status replaces the configuration's, so an earlier failure has to be picked
        // up from reads.failed().
        if (unanswered == 0)
            st = readFault(ctrlId, s.id, st == 0 ? config.data() : nullptr, &e.isFault);
        // A status page that contradicts itself answers for no enclosure.
        if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        if (const U32 failed = st != 0 ? st : reads.failed()) {
            DebugLog("GetEnclListFunc: enclosure %d listed without what it could not read, rval 0x%x\n", s.id, failed);
            e.index = 1;
            // Later failures do not overwrite the status of the first.
            if (list->pad == 0)
                list->pad = failed;
            reads.answer();
        }
        ++list->count;
    }
    DebugLog("GetEnclListFunc: pEnclList->count %d", static_cast<int>(list->count));
    return 0;
}

U32 GetEnclListFuncExt(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request) {
    if (!GetCtrl(ctrlId))
        return ZV_ERR_INVALID_CTRL;
    Bytes buf;
    std::vector<TZ_PD_ADDRESS> pds;
    U32 st = readPdList(ctrlId, buf, pds);
    if (st != 0)
        return st;
    // The first pass over the enclosures finds the slot counts and so the size of the answer; the
    // second fills the entries. The record and what failed are carried from one to the other.
    struct Sep {
        Enclosure encl;
        U32 slots;
        U32 failed; // what the slot count could not read
    };
    std::vector<Sep> seps;
    U32 total = 0;
    for (const Enclosure &e : enclosuresOf(ctrlId, pds)) {
        Sep s{e, 0, 0};
        const LibraryReads::Mark reads;
        s.failed = processorAnswers(ctrlId, e.rec);
        if (s.failed == 0)
            s.slots = getEnclSlotCount(ctrlId, e.id, &st);
        if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        // A slot count that cannot be read is no enclosure without slots.
        if (s.failed == 0)
            s.failed = st != 0 ? st : reads.failed();
        reads.answer();
        // A successful read that shows no slots ends the whole request, unlike a failed read,
        // which is kept as an entry with its status.
        if (s.slots == 0 && s.failed == 0) {
            DebugLog("GetEnclListFuncExt : Failed to get the slotCount value for Enclosure\n");
            return ZV_ERR_ENCL_NO_SLOTS;
        }
        // An entry is 30 bytes plus two for each slot, with room for at least one: 12 slots take
        // 54 bytes, an enclosure whose count failed takes 32.
        total += 30 + 2 * (s.slots ? s.slots : 1);
        seps.push_back(s);
    }
    U8 *out = static_cast<U8 *>(request->pData);
    // The answer for no enclosures is 40 bytes with size 40 and count 0. It is written in full, so
    // the caller's buffer must hold 40 bytes, as GetEnclList checks.
    if (seps.empty()) {
        U8 empty[40] = {};
        st32(empty, 40);
        std::memcpy(out, empty, sizeof empty);
        return 0;
    }
    // Each entry keeps the room the first pass gave it, so none overruns the next.
    Bytes ext(8 + total + 2, 0);
    Bytes config(kConfigRecord, 0);
    U32 at = 8, count = 0;
    for (const Sep &s : seps) {
        U8 *p = ext.data() + at;
        const ZV_IR_PD_INFO_T &rec = s.encl.rec;
        TZ_ENCL_INFO_EXT e;
        std::memset(&e, 0, sizeof e);
        e.deviceId = s.encl.id;
        const LibraryReads::Mark reads;
        // A failure in the first pass is carried over, so neither the configuration nor the status
        // page of that enclosure is asked for in this pass.
        const U32 unanswered = s.failed != 0 ? s.failed : processorAnswers(ctrlId, rec);
        e.type = enclosureType(ctrlId, rec, s.encl.scsiDevType, unanswered == 0);
        PageBuf ep(40);
        const bool known = rec.enclosureUnread == 0;
        if (known && ep.p && GetSASEnclosurePage0(ctrlId, 0x10000000u | rec.enclIndex, &ep.p, &ep.len) == 0) {
            ByteReader r(ep.p, ep.len);
            // The flags choose which byte holds the position: 28 with 0x20, 32 with 0x80, else 29.
            // Since 0x20 is tested first, it wins when both are set. The 0x80 branch also replaces
            // the type found above with 2.
            const U16 flags = r.le16(20);
            if (flags & 0x20) {
                e.enclPosition = r.u8(28);
                e.subtype = 2;
            } else if (flags & 0x80) {
                if (flags & 0x40) {
                    // Blocks the calling thread for five seconds per enclosure with both 0x80 and
                    // 0x40 set, then reads the page again. If 0x40 is still set the position comes
                    // from byte 29, else from byte 32.
                    kelvra::seams::sleepMs(5000);
                    if (GetSASEnclosurePage0(ctrlId, 0x10000000u | rec.enclIndex, &ep.p, &ep.len) == 0)
                        r = ByteReader(ep.p, ep.len);
                    e.enclPosition = (r.le16(20) & 0x40) ? r.u8(29) : r.u8(32);
                } else {
                    e.enclPosition = r.u8(32);
                }
                e.type = 2;
                e.subtype = 0;
            } else {
                e.enclPosition = r.u8(29);
                e.subtype = (flags & 0x0F) == 1 ? 5 : 0;
            }
        }
        e.enclConnectorIndex = known ? connectorIndex(ctrlId, rec) : 0;
        // A slot count that grew since the first pass is held to the room given.
        const U32 room = s.slots ? s.slots : 1;
        // Sized by the first pass, not by the configuration read below, and filled with 0xFFFF for
        // slots without a drive.
        std::vector<U16> ids(room, 0xFFFF);
        U32 slots = s.slots;
        st = unanswered != 0 ? unanswered : FireEnclConfig(ctrlId, s.encl.id, config.data());
        if (known && st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        if (st == 0) {
            const Counts n = basicCounts(Config{config.data()});
            // The count can shrink but not grow: with 12 slots from the first pass, a new count of
            // 8 gives 8, while 16 stays at 12.
            if (n.slots < slots)
                slots = n.slots;
            e.psCount = static_cast<U8>(n.ps);
            e.fanCount = static_cast<U8>(n.fan);
            e.tempSensorCount = static_cast<U8>(n.temp);
            e.alarmCount = static_cast<U8>(n.alarm);
            e.SIMCount = static_cast<U8>(n.sim);
            for (const TZ_PD_ADDRESS &d : pds) {
                if (d.enclDeviceId != s.encl.id || d.deviceId == s.encl.id)
                    continue;
                // A drive beyond the slot count has no place but is counted.
                if (d.slotNumber < slots)
                    ids[d.slotNumber] = d.deviceId;
                else
                    DebugLog("GetEnclListFuncExt: Enclosure slot count is outside the pdIn[0-%d] range",
                             static_cast<int>(slots) - 1);
                ++e.pdCount;
            }
        }
        e.slotCount = static_cast<U16>(slots);
        // The size follows the room, not the slot count, as a reader steps by it to the next
        // entry: 12 places that shrank to 8 slots still take 54 bytes.
        e.sizeOfThisEnclInfo = 30 + 2 * room;
        if (unanswered == 0)
            st = readFault(ctrlId, s.encl.id, st == 0 ? config.data() : nullptr, &e.isFault);
        // A status page that contradicts itself answers for no enclosure.
        if (known && st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        // st holds the last read's status alone, so reads.failed() is asked as well for a failure
        // before it.
        if (const U32 failed = st != 0 ? st : reads.failed()) {
            DebugLog("GetEnclListFuncExt: enclosure %d listed without what it could not read, rval 0x%x\n", s.encl.id,
                     failed);
            std::memcpy(e.reserved, &failed, 4);
            reads.answer();
        }
        // Exactly 30 bytes are copied, because the slot ids follow directly at offset 30.
        std::memcpy(p, &e, 30);
        std::memcpy(p + 30, ids.data(), 2 * ids.size());
        at += 30 + 2 * room;
        ++count;
    }
    // The size field gives the full answer even if the copy below is cut to the caller's buffer.
    // The call returns 0 in that case too, so the caller has to compare the two sizes.
    st32(ext.data(), 8 + total);
    st32(ext.data() + 4, count);
    const U32 n = 8 + total < request->dataSize ? 8 + total : request->dataSize;
    std::memcpy(out, ext.data(), n);
    return 0;
}

// ---- health ----

U32 GetCtrlHealth(U32 ctrlId, U8 *record) {
    // Cleared before the controller is looked up, so an unknown controller leaves zeros and not
    // old contents.
    std::memset(record, 0, kCtrlHealthSize);
    CZVCtrl *c = GetCtrl(ctrlId);
    if (!c) {
        DebugLog("GetCtrlHealth: pCtrl is NULL, ctrlId %d\n", static_cast<int>(ctrlId));
        return ZV_ERR_INVALID_CTRL;
    }
    // Counters in this record are 16 bits wide; the upper half of a larger value is cut off.
    auto put16 = [&](size_t off, U32 v) {
        const U16 x = static_cast<U16>(v);
        std::memcpy(record + off, &x, 2);
    };
    TZ_CTRL_INFO *info = static_cast<TZ_CTRL_INFO *>(std::calloc(1, sizeof(TZ_CTRL_INFO)));
    if (!info)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    // A failure is logged and the health record goes on with what `info` holds, which started out
    // zeroed. The enclosure part is still worth having.
    const U32 infoSt = GetCtrlInfoFunc(ctrlId, info);
    if (infoSt != 0)
        DebugLog("GetCtrlHealth: GetCtrlInfoFunc failed, rval 0x%x\n", infoSt);
    // The difference is unsigned, so it is guarded: 3 present with 4 degraded or offline gives 0
    // and not a huge number.
    const U32 present = info->ldPresentCount, bad = info->ldDegradedCount + info->ldOfflineCount;
    put16(0, present > bad ? present - bad : 0);
    put16(2, info->ldDegradedCount);
    put16(4, info->ldOfflineCount);
    put16(10, info->pdDiskPredFailureCount);
    put16(12, info->pdDiskFailedCount);
    put16(2068, info->memUnCorrectableErrorCount);
    std::free(info);
    U32 optimal = 0;
    {
        // The inner braces end the read access before the enclosure reads below, so the table is
        // not held while devices are asked.
        ReadAccess read;
        const CZVIRPDInfo &l = c->m_irPdInfo;
        for (U32 i = 0; i < l.m_count && i < 256; ++i) {
            const ZV_IR_PD_INFO_T &r = l.m_pdInfo[i];
            // Counts records of device type 0 with a valid handle, leaving out disk states 1 and
            // 2.
            if (r.deviceHandle != 0xFFFF && r.devType == 0 && r.physDiskState != 1 && r.physDiskState != 2)
                ++optimal;
        }
    }
    put16(8, optimal);
    TZ_ENCL_LIST *list = static_cast<TZ_ENCL_LIST *>(std::calloc(1, sizeof(TZ_ENCL_LIST)));
    if (!list)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    const U32 listSt = GetEnclListFunc(ctrlId, list);
    if (listSt != 0)
        DebugLog("GetCtrlHealth: GetEnclListFunc failed, rval 0x%x\n", listSt);
    Bytes status(2048, 0);
    U32 encl = 0;
    for (U32 i = 0; listSt == 0 && i < list->count && i < kMaxClassicEncl; ++i) {
        const TZ_ENCL_INFO &e = list->encl[i];
        // An enclosure has 64 bytes from offset 16: four blocks of eight 16-bit counters, for
        // supplies, fans, temperature sensors and SIMs. The second enclosure starts at 80.
        U16 *blocks = reinterpret_cast<U16 *>(record + 16 + 64 * static_cast<size_t>(encl));
        // Cleared for each enclosure so that entries of the one before cannot be counted again.
        std::fill(status.begin(), status.end(), 0);
        const U32 st = GetEnclStatusFunc(ctrlId, e.deviceId, static_cast<U32>(status.size()), status.data());
        // A status of 0 can come with the head alone. If the size field exceeds the 2048 bytes
        // here, which hold at most 252 entries, no entries were filled in and the other branch is
        // taken.
        if (st == 0 && ld32(status.data()) <= status.size()) {
            // Power supplies, fans, temperature sensors and SIMs; alarms are not counted.
            const U32 slots = ld32(&status[4]), ps = ld32(&status[8]), fan = ld32(&status[12]),
                      temp = ld32(&status[16]), alarm = ld32(&status[20]), sim = ld32(&status[24]);
            // Index of the first entry of each kind, past the slots and, for the SIMs, past the
            // alarms too. With 12 slots, 2 supplies, 4 fans, 3 sensors and 1 alarm these are 12,
            // 14, 18 and 22.
            const U32 first[4] = {slots, slots + ps, slots + ps + fan, slots + ps + fan + temp + alarm};
            const U32 n[4] = {ps, fan, temp, sim};
            for (int b = 0; b < 4; ++b)
                for (U32 k = 0; k < n[b]; ++k)
                    FillEnclElemHealth(ld32(&status[kStatusHead + 8 * (first[b] + k) + 4]), blocks + 8 * b);
        } else {
            DebugLog("GetCtrlHealth: GetEnclStatusFunc failed. Encl deviceId %d may be turned off, rval 0x%x\n",
                     e.deviceId, st);
            // Counter 5 is where FillEnclElemHealth puts status code 6, unknown in SES. Elements
            // whose status was not read are thus reported as unknown, with the counts from the
            // enclosure list.
            blocks[0 * 8 + 5] = e.psCount;
            blocks[1 * 8 + 5] = e.fanCount;
            blocks[2 * 8 + 5] = e.tempSensorCount;
            blocks[3 * 8 + 5] = e.SIMCount;
        }
        ++encl;
    }
    put16(14, encl);
    std::free(list);
    return 0;
}

// ---- requests ----

U32 GetEnclConfig(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < 16)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    Bytes config(kConfigRecord, 0);
    const U32 st = FireEnclConfig(r->ctrlId, r->enclRef.deviceId, config.data());
    // A buffer shorter than the full record gets just the 16 bytes ahead of the page, even at 2047
    // bytes; from 2048 on it gets the whole record.
    if (st == 0)
        std::memcpy(r->pData, config.data(), r->dataSize < kConfigRecord ? 16u : U32(kConfigRecord));
    return st;
}

U32 GetEnclStatus(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < kStatusHead)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    // Cleared before the read, so the caller sees no old contents after a failure.
    std::memset(r->pData, 0, r->dataSize);
    const U32 st = GetEnclStatusFunc(r->ctrlId, r->enclRef.deviceId, r->dataSize, static_cast<U8 *>(r->pData));
    if (st == 0) {
        // dataSize changes from the size offered to the size needed. It can be larger than the
        // buffer, and then the head alone was written.
        r->dataSize = ld32(static_cast<U8 *>(r->pData));
        DebugLog("GetEnclStatus: data size %d\n", static_cast<int>(r->dataSize));
    }
    return st;
}

U32 GetEnclStatusEx(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < kStatusHead)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    // Built apart from the caller's buffer, since the record can be longer than that buffer.
    Bytes record;
    const U32 st = GetEnclStatusExFunc(r->ctrlId, r->enclRef.deviceId, r->dataSize, record);
    if (st == 0) {
        // Nothing is written past the caller's buffer.
        std::memset(r->pData, 0, r->dataSize);
        std::memcpy(r->pData, record.data(), record.size() < r->dataSize ? record.size() : r->dataSize);
        r->dataSize = ld32(record.data());
    }
    return st;
}

U32 SetEnclElement(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < 32)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const U8 type = r->cmdParam_1b[0];
    // Temperature sensors (type 4) are the one kind whose thresholds can be set here.
    if (type != 4) {
        DebugLog("SetEnclElement: invalid element type %d\n", type);
        return ZV_ERR_INVALID_PARAMETER;
    }
    const U16 encl = r->enclRef.deviceId;
    Bytes config(kConfigRecord, 0), in(kStatusPage, 0), out(kStatusPage, 0);
    U32 st = FireEnclConfig(r->ctrlId, encl, config.data());
    if (st != 0)
        return st;
    // Page 5 supplies the present thresholds. Its elements lie at the same offsets as in the
    // status page, so SESEnclGetElemOffset serves for both.
    st = GetEnclosurePages(r->ctrlId, encl, 0x05, kStatusPage, in.data());
    if (st != 0)
        return st;
    // Needed because the offset of a missing type is not 0; without this test the write could land
    // behind the last element.
    bool present = false;
    Config{config.data()}.elements(4, &present);
    const U16 off = SESEnclGetElemOffset(config.data(), 4, 0);
    // Without a temperature sensor on the page there is nothing to set.
    if (!present || off < 4 || off + 4u > kStatusPage)
        return ZV_ERR_INVALID_PARAMETER;
    const U8 *el = in.data() + off;
    const U8 *data = static_cast<const U8 *>(r->pData);
    // A threshold element holds high critical, high warning, low warning and low critical, in that
    // order. The critical values are kept as the enclosure has them; the caller supplies the two
    // warnings as raw page bytes.
    const U8 highCrit = el[0], lowCrit = el[3], highWarn = data[0], lowWarn = data[1];
    // Both limits are strict. With critical values 80 and 20, warnings of 75 and 25 pass, while a
    // high warning of 80 or a low one of 20 is refused.
    if (!(highWarn < highCrit && lowWarn > lowCrit)) {
        DebugLog("SetEnclElement: Temperature values are not within permissible limits!!!\n Encl Dev Id %d, element "
                 "index %d High Critical Temp %d, Low Critical %d, High Warning %d, Low Warning %d\n",
                 encl, 0, highCrit, lowCrit, highWarn, lowWarn);
        return ZV_ERR_INVALID_PARAMETER;
    }
    // Bytes 4 to 7 are the generation code, which SES expects back in a page sent to the
    // enclosure; bytes 2 and 3 keep the page length.
    std::memcpy(out.data(), in.data(), 8);
    out[0] = 5;
    out[1] = 0;
    out[2] = in[2];
    out[3] = in[3];
    // The four bytes before the first sensor are the type's overall element, so the new values are
    // addressed to the sensors as a group and not to a single one.
    out[off - 4] = highCrit;
    out[off - 3] = highWarn;
    out[off - 2] = lowWarn;
    out[off - 1] = lowCrit;
    // The length field does not count the first four bytes: a value of 100 means 104 bytes to
    // send. The result is capped at the buffer when it is sent.
    const U32 len = be16(out.data() + 2) + 4u;
    st = SetEnclosurePages(r->ctrlId, encl, len < kStatusPage ? len : U32(kStatusPage), out.data());
    if (st == 0)
        DebugLog("SetEnclElement: Send Threshold out succeeded. page code %d, Encl Dev Id %d, element index %d, rval "
                 "0x%X\n",
                 5, encl, 0, st);
    else
        DebugLog("SetEnclElement: Send Threshold out failed. page code %d, Encl Dev Id %d, element index %d, rval "
                 "0x%X\n",
                 5, encl, 0, st);
    return st;
}

U32 ShutdownEncl(U32 ctrlId, U16 deviceId) {
    Bytes config(kConfigRecord, 0);
    U32 st = FireEnclConfig(ctrlId, deviceId, config.data());
    if (st != 0)
        return st;
    bool present = false;
    const U32 supplies = Config{config.data()}.elements(2, &present);
    // Offset of the first power supply; the overall element that is written below lies four bytes
    // before it, hence the check for at least 4.
    const U16 off = SESEnclGetElemOffset(config.data(), 2, 0);
    // An enclosure without power supplies has none to switch off.
    if (!present || supplies == 0 || off < 4 || off > kStatusPage) {
        DebugLog("ShutdownEncl: SESEnclGetElemOffset returned 0!!! Encl Dev Id %d, rval 0x%X\n", deviceId,
                 ZV_ERR_INVALID_PARAMETER);
        return ZV_ERR_INVALID_PARAMETER;
    }
    Bytes page(kStatusPage, 0);
    st = readStatusPage(ctrlId, deviceId, config.data(), page);
    if (st != 0)
        return st;
    // The control page has the same layout and length as the status page, so the length just read
    // is saved before the buffer is cleared for reuse.
    const U8 l0 = page[2], l1 = page[3];
    // Clearing matters: status bytes left in the page would be sent as control settings. An
    // element whose SELECT bit is zero is left alone by the enclosure.
    std::fill(page.begin(), page.end(), 0);
    page[0] = 2;
    page[2] = l0;
    page[3] = l1;
    page[off - 4] |= 0x80; // SELECT; RQST ON stays clear
    const U32 len = be16(page.data() + 2) + 4u;
    st = SetEnclosurePages(ctrlId, deviceId, len < kStatusPage ? len : U32(kStatusPage), page.data());
    if (st != 0)
        DebugLog("ShutdownEncl: Send Diagnostic failed. Encl Dev Id %d, rval 0x%X\n", deviceId, st);
    return st;
}

U32 ShutdownEncl(ZV_LIB_CMD_PARAM_T *r) { return ShutdownEncl(r->ctrlId, r->enclRef.deviceId); }

U32 GetEnclList(ZV_LIB_CMD_PARAM_T *r) {
    const bool ext = r->cmdParam_1b[0] == 1;
    // The classic list is written as a whole structure and needs its full size. The extended one
    // is cut to the buffer, but its answer for no enclosures takes 40 bytes.
    if (r->dataSize < (ext ? 40u : U32(sizeof(TZ_ENCL_LIST))))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    return ext ? GetEnclListFuncExt(r->ctrlId, r) : GetEnclListFunc(r->ctrlId, static_cast<TZ_ENCL_LIST *>(r->pData));
}

U32 GetCtrlHealth(ZV_LIB_CMD_PARAM_T *r) {
    if (r->dataSize < kCtrlHealthSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    return GetCtrlHealth(r->ctrlId, static_cast<U8 *>(r->pData));
}

U32 GetSystemHealth(ZV_LIB_CMD_PARAM_T *r) {
    // The full size for 64 controllers is asked for, however few are present, as the whole area is
    // cleared below.
    if (r->dataSize < kSystemHealthSize)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    if (!r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U8 *out = static_cast<U8 *>(r->pData);
    std::memset(out, 0, kSystemHealthSize);
    U32 count = 0, st = 0;
    // Positions may have gaps, so they are walked up to the maximum while `count` numbers the
    // records written; the walk stops early once as many as GetCount() are done.
    for (U32 pos = 0; pos < ZV_MAX_CONTROLLERS && count < GetCount(); ++pos) {
        CZVCtrl *c = GetCtrlByPosition(pos);
        if (!c)
            continue;
        // Each controller's reads run under its own request lock.
        if (ZVAcquireMutex(&c->m_mutex) != 0)
            continue;
        // Placed by count and not by position: the third record starts at 4 + 2 * 2070 = 4144.
        st = GetCtrlHealth(c->m_id, out + 4 + static_cast<size_t>(count) * kCtrlHealthSize);
        ZVReleaseMutex(&c->m_mutex);
        if (st != 0)
            DebugLog("GetSystemHealth: GetCtrlHealth failed, rval = %X\n", st);
        // A controller whose health call failed is counted as well, and its record stays in the
        // list with what was filled in.
        ++count;
    }
    st32(out, count);
    return st;
}

} // namespace parvelir
