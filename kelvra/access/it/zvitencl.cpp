// Enclosure services: SES pages through the enclosure's own device, the
// parsed configuration, slot counts, the two enclosure lists, the classic and
// extended status, temperature thresholds and the power-off; and the decoding
// of status elements.
#include <cstdlib>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "SesConfigRecord.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

// Sizes in bytes. The classic status header is a size word and six 32-bit counts, 4 + 6 * 4 = 28;
// both status records are followed by 8-byte entries.
enum : U32 {
    kConfigSize = 2048,
    kPageSize = 2048,
    kStatusHdr = 28,
    kStatusExHdr = 132,
};

// The length field is big-endian and leaves out the page's first four bytes, so callers add 4 for
// the whole page: 0x01, 0x2C gives 300, a page of 304 bytes.
U16 pageLen(const U8 *page) { return static_cast<U16>(page[2] << 8 | page[3]); }

// The configuration record's fields.
struct Config {
    // Not owned; the buffer must hold kConfigSize bytes and outlive this view, since the accessors
    // read it anew at each call.
    const U8 *c;
    U32 vendorLen() const { return ld32(c + 4); }
    U8 subEnclCnt() const { return c[17]; }
    U8 typeCount() const { return c[26]; }
    // Type descriptor header i (type, possible element count), bounded by the record.
    bool header(U32 i, U8 *type, U8 *count) const {
        // The headers follow a 64-byte fixed part and a vendor part of variable length: with
        // vendorLen 8, header 2 starts at 64 + 8 + 8 = 80.
        const size_t off = 64 + static_cast<size_t>(vendorLen()) + 4 * i;
        // A false return is what ends the callers' loops. It leaves *type and *count as they were,
        // and it also stops a type count or vendor length that would lead past the record.
        if (i >= typeCount() || off + 4 > kConfigSize)
            return false;
        *type = c[off];
        *count = c[off + 1];
        return true;
    }
};

// Hands out a copy taken under the read lock, so callers can send commands afterwards without
// holding the lock. The copy can be out of date by then; code that must change the cache goes
// through the live entry instead.
bool cacheEntry(U32 ctrlId, U16 deviceId, ItPdInfo *out) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return false;
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    ItPdInfo *e = GetPdInfoByDeviceId(&ctrl->cache, deviceId);
    if (e)
        *out = *e;
    StopAccess(&gZVCacheInfo, 0);
    // The lock is already released here, so the pointer is just compared with null and no longer
    // followed.
    return e != nullptr;
}

// A processor the drive list leaves out, its INQUIRY unanswered, is asked
// again (once in a command): while it does not answer, nothing is sent to it
// and what rests on it fails with that INQUIRY's status.
U32 processorAnswers(U32 ctrlId, const ItPdInfo &e) {
    // A listed device is taken as answering and costs no extra command.
    if (IsListedPd(e))
        return 0;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    // The INQUIRY works on a copy, so the caller's entry stays as it was whatever the answer
    // brings.
    ItPdInfo asked = e;
    const U32 st = AskInquiryAgain(ctrl, asked);
    if (st != 0)
        DebugLog(8, "%s: enclosure device 0x%x does not answer its INQUIRY, rval 0x%x: nothing sent to it",
                 "GetEnclosurePages", e.deviceId, st);
    return st;
}

// SES pages received cleanly in requests that may hold, for the generation
// they were received in.
struct HeldSesPage {
    // The length belongs to the key: a page received with a short length may be cut off and must
    // not serve a request for more of it.
    U32 ctrlId;
    U16 targetId;
    U8 page;
    U32 length;
    std::vector<U8> data;
};
// Each thread holds its own pages, so the lookups and additions below need no lock.
thread_local HeldList<HeldSesPage> gHeldSes;

// One SES command to the enclosure's device; the data area follows the header.
U32 sesCommand(U32 ctrlId, const ItPdInfo &e, bool receive, U8 page, U32 length, U8 *data, U8 *key, U8 *asc, U8 *ascq,
               U32 *got) {
    // No sense until a command returned some, also when none could be sent.
    *key = *asc = *ascq = 0;
    // The hash narrows the search and the predicate below compares the four values themselves, so
    // two requests with an equal hash can't be given each other's page.
    const std::size_t heldKey = HeldKey()(ctrlId)(e.targetId)(page)(length).hash();
    if (receive && heldAnswers().mayHold)
        if (const HeldSesPage *h = gHeldSes.find(heldKey, [&](const HeldSesPage &x) {
                return x.ctrlId == ctrlId && x.targetId == e.targetId && x.page == page && x.length == length;
            })) {
            *got = static_cast<U32>(h->data.size());
            std::memcpy(data, h->data.data(), h->data.size());
            return 0;
        }
    // Header and data area are one zeroed block, so the CDB bytes and sense bytes not set here
    // start as 0. From here on the block must be freed on the way out.
    auto *pt = static_cast<ZV_SCSI_PASSTHRU_T *>(std::calloc(1, ZV_SCSI_PASSTHRU_HDR_LEN + length));
    if (!pt) {
        DebugLog(8, "%s: [pspt] Memory alloc failed", receive ? "GetEnclosurePages" : "SetEnclosurePages");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    pt->targetId = e.targetId;
    pt->cmd = 1;
    pt->dir = receive ? ZV_DIR_READ : ZV_DIR_WRITE;
    pt->timeout = 180;
    pt->cdbLength = 6;
    // 0x1C is RECEIVE DIAGNOSTIC RESULTS and 0x1D is SEND DIAGNOSTIC. Receiving names the page in
    // CDB byte 2 and marks it valid with bit 0 of byte 1; sending sets the page format bit
    // instead, as the page code is then the first byte of the data.
    pt->cdb[0] = receive ? 0x1C : 0x1D;
    pt->cdb[1] = receive ? 0x01 : 0x10;
    pt->cdb[2] = receive ? page : 0;
    // The length goes out big-endian: 2048 becomes 0x08, 0x00.
    pt->cdb[3] = static_cast<U8>(length >> 8);
    pt->cdb[4] = static_cast<U8>(length);
    pt->dataSize = length;
    if (!receive)
        std::memcpy(pt->data, data, length);
    U32 st = FireScsiCmd(ctrlId, pt);
    // Status 2 is CHECK CONDITION, the case in which sense data comes with the answer. The three
    // values drive the retry in GetEnclosurePages and SetEnclosurePages.
    if (pt->scsiStatus == 2) {
        const U8 *s = pt->pRequestSenseData;
        // The top bit is not part of the response code. Codes 0x70 and 0x71 are the fixed format,
        // 0x72 and 0x73 the descriptor format, which keep the key and the two codes at different
        // offsets.
        const U8 code = s[0] & 0x7F;
        if (code == 0x70 || code == 0x71) {
            *key = s[2] & 0x0F;
            *asc = s[12];
            *ascq = s[13];
        } else if (code == 0x72 || code == 0x73) {
            *key = s[1] & 0x0F;
            *asc = s[2];
            *ascq = s[3];
        }
    }
    if (st == 0 && receive) {
        *got = pt->dataSize < length ? pt->dataSize : length;
        std::memcpy(data, pt->data, *got);
    }
    // A page sent, or sense (the enclosure changed): what was received
    // before is received again.
    if (!receive || pt->scsiStatus != 0)
        ++heldAnswers().generation;
    else if (st == 0 && heldAnswers().mayHold)
        gHeldSes.add(heldKey, {ctrlId, e.targetId, page, length, std::vector<U8>(data, data + *got)});
    std::free(pt);
    return st;
}

// Key 6 with 0x3F/0 is a unit attention for changed operating conditions; key 5 with 0x35/4 is an
// enclosure services transfer refused. For an enclosure with several sub-enclosures both are met
// by reading the configuration page and repeating the command once.
bool changedOrRefused(U8 key, U8 asc, U8 ascq) {
    return (key == 6 && asc == 0x3F && ascq == 0) || (key == 5 && asc == 0x35 && ascq == 4);
}

// Element type -> position of its count in ENCL_STATUS_EX_T (byte t + 5).
const struct {
    // The table's order is the order of filling and not that of the record: an entry's place
    // follows from the type number, so rows can be moved without changing the layout.
    U8 type;
    const char *name;
} kExKinds[] = {{2, "PowerSupply"},
                {3, "Cooling fans"},
                {4, "temp sensor"},
                {5, "doorlock"},
                {6, "alarm"},
                {7, "SES Ctrl Electronics"},
                {8, "SCC Ctrl Electronics"},
                {9, "Non volatile cache"},
                {10, "invalid operation"},
                {11, "uninterruptible power supply"},
                {12, "Display"},
                {13, "key pad entry"},
                {18, "Voltage entry"},
                {1, "slot"}};

// Finds the connector the enclosure's device hangs on by comparing the four-character name in its
// SAS device page with the names in manufacturing page 7. Gives a zero-based index, or 0xFF when a
// read fails, no name matches or the receptacle number is out of range.
U8 connectorIndex(U32 ctrlId, const ItPdInfo &e) {
    U8 index = 0xFF;
    U8 *dev = static_cast<U8 *>(std::calloc(1, 56));
    U8 *m7 = static_cast<U8 *>(std::calloc(1, 64));
    if (dev && m7 && GetSASDevicePage0(ctrlId, e.deviceHandle, 2, &dev) == 0 &&
        GetManufacturingPage7(ctrlId, &m7, 1) == 0) {
        const char *name = reinterpret_cast<const char *>(dev + 48);
        // Byte 32 holds the number of entries; they are 28 bytes long and start at byte 40, so
        // entry 2 is at 40 + 56 = 96.
        for (U32 n = 0; n < m7[32]; ++n) {
            const char *conn = reinterpret_cast<const char *>(m7 + 40 + 28 * n);
            // An unnamed entry can't match, and neither can a device whose name begins with a
            // blank.
            if (conn[0] == 0 || name[0] == ' ')
                continue;
            bool same = true;
            for (int k = 0; k < 4 && same; ++k) {
                // The device page pads its name with blanks while the manufacturing page ends it
                // with a zero, so the comparison stops at the first of either. "C0" followed by
                // blanks thus matches "C0" followed by a zero. The first character is compared in
                // every case.
                if (k > 0 && (name[k] == ' ' || conn[k] == 0))
                    break;
                same = name[k] == conn[k];
            }
            if (!same)
                continue;
            // Byte 17 of the entry. Receptacles 1 to 8 become indexes 0 to 7; another value is
            // logged and leaves 0xFF.
            const U8 rid = m7[57 + 28 * n];
            if (rid >= 1 && rid <= 8)
                index = static_cast<U8>(rid - 1);
            else
                DebugLog(4, "%s: RceptacalID Invalid! 0x%x", "GetEnclListFunc", rid);
            // The first matching name ends the search, also when its receptacle number was
            // refused.
            break;
        }
    }
    std::free(dev);
    std::free(m7);
    return index;
}

// Maps the cached type 1 to 2 and 2 to 3. Other types are settled by an INQUIRY, which gives 1 for
// a SAF processor and 0 for anything else, including a failed INQUIRY.
U8 enclosureType(U32 ctrlId, const ItPdInfo &e, U32 level, bool answers) {
    if (e.enclType == 1)
        return 2;
    if (e.enclType == 2)
        return 3;
    DebugLog(level, "%s: Unknown Enclosure Type 0x%x", "GetEnclListFunc", e.enclType);
    U8 inq[96];
    // The order of the tests matters: a processor known not to answer is sent nothing, and the
    // buffer, which starts out unset, is read just after a successful INQUIRY. Device type 3 is a
    // processor.
    if (answers && FireSCSIInquiry(ctrlId, e.targetId, 96, inq, 0) == 0 && (inq[0] & 0x1F) == 3 &&
        std::memcmp(inq + 44, "SAF", 3) == 0)
        return 1;
    return 0;
}

// The drive list of the controller: status, and the entries.
U32 readPdList(U32 ctrlId, std::vector<U8> &buf, std::vector<TZ_PD_ADDRESS> &pds) {
    // The buffer is cleared and sized here, but entries are appended to `pds`, so callers hand in
    // an empty vector.
    buf.assign(kPdListSize, 0);
    U32 st = GetPDListIT(ctrlId, buf.data(), kPdListSize);
    if (st != 0)
        return st;
    ByteReader r(buf.data(), buf.size());
    const U32 n = r.le32(4);
    // The count comes from the answer, so it is trusted only as far as whole 24-byte entries fit
    // in the buffer; entry i starts at 8 + 24 * i.
    for (U32 i = 0; i < n && r.has(8 + 24 * i, 24); ++i) {
        TZ_PD_ADDRESS a;
        std::memcpy(&a, buf.data() + 8 + 24 * i, sizeof a);
        pds.push_back(a);
    }
    return 0;
}

// The Enclosure Status page into `page`, judged against the elements of
// the configuration record `config` (null when it was not read: the page is
// judged by itself). A page that contradicts them is not held.
U32 readStatusPage(U32 ctrlId, U16 encl, const U8 *config, std::vector<U8> &page) {
    namespace ses = kelvra::util::ses;
    // Has to exist before the read it watches. Each return before accept() leaves the page
    // unaccepted, so that a doubtful page isn't served again from the held ones.
    HeldCheck check;
    const U32 st = GetEnclosurePages(ctrlId, encl, 0x02, static_cast<U32>(page.size()), page.data());
    if (st != 0)
        return st;
    const std::string bad = ses::statusContradiction(
        page.data(), page.size(), config ? kelvra::access::sesRecordStatusElements(config) : ses::npos);
    if (!bad.empty()) {
        const std::string what = "the Enclosure Status page of enclosure " + std::to_string(encl) + " " + bad;
        DebugLog(8, "%s: %s", __func__, what.c_str());
        // Recorded as well as returned: the two list functions stop on this status, where they
        // would carry on after other failed reads.
        failedReads().inconsistent(what);
        return TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    check.accept();
    return 0;
}

struct CommonInfo {
    // The counts mean something only when configOk is set, and even then stay 0 for an enclosure
    // with several sub-enclosures.
    U8 type, enclConnectorIndex, ps, fan, temp, alarm, sim, isFault;
    bool configOk;
};

// Steps shared by both lists: type, connector, element counts, fault bit. A
// processor that does not answer gives the enclosure only what its pages give.
U32 commonInfo(U32 ctrlId, const ItPdInfo &e, U8 *config, CommonInfo &ci, U32 typeLevel) {
    // Zero is a usable connector index, so the index has to be set to 0xFF after the clearing to
    // mean none.
    std::memset(&ci, 0, sizeof ci);
    ci.enclConnectorIndex = 0xFF;
    const U32 unanswered = processorAnswers(ctrlId, e);
    ci.type = enclosureType(ctrlId, e, typeLevel, unanswered == 0);
    // A connector that cannot be looked up is none; a configuration that
    // cannot be read leaves the counts 0: neither fails the entry.
    if (e.enclPositionKind != 5)
        ci.enclConnectorIndex = LibraryReads::answering([&] { return connectorIndex(ctrlId, e); });
    // Returned this late so that the type and connector are filled in even for a silent processor;
    // callers use them despite the failure status.
    if (unanswered != 0)
        return unanswered;
    ci.configOk = LibraryReads::answering([&] { return FireEnclConfig(ctrlId, e.deviceId, config); }) == 0;
    // With several sub-enclosures the element counts are left at 0, while configOk stays set so
    // that the slots are still looked up.
    if (ci.configOk && !IsEnclHavingMultipleScdnrySubEncl(ctrlId, e.deviceId)) {
        Config c{config};
        U8 t, n;
        // A type that occurs in more than one header keeps the count of the last one; counts are
        // not added up.
        for (U32 i = 0; c.header(i, &t, &n); ++i)
            switch (t) {
            case 2:
                ci.ps = n;
                break;
            case 3:
                ci.fan = n;
                break;
            case 4:
                ci.temp = n;
                break;
            case 6:
                ci.alarm = n;
                break;
            case 7:
                ci.sim = n;
                break;
            default:
                break;
            }
    }
    std::vector<U8> page(kPageSize, 0);
    U32 st = readStatusPage(ctrlId, e.deviceId, ci.configOk ? config : nullptr, page);
    if (st != 0) {
        DebugLog(8, "%s: GetEnclosurePages Failed for page code 0x%x.  Encl Dev Id 0x%x, rval 0x%x", "GetEnclListFunc",
                 2, e.deviceId, st);
        return st;
    }
    // Bit 0 is the unrecoverable condition flag of the status page; the page's other condition
    // bits don't count as a fault here.
    ci.isFault = page[1] & 1;
    return 0;
}

// The enclosures of the lists, in the cache's order: the processors the drive
// list holds and those it leaves out for an INQUIRY unanswered, which are
// enclosures all the same (their reads of the processor fail).
std::vector<U16> enclosureIds(U32 ctrlId, const std::vector<TZ_PD_ADDRESS> &pds) {
    // Collects ids and not entries, because the lock is dropped at the end. Callers fetch the
    // entry by id later and must cope with one that is gone by then.
    std::vector<U16> ids;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ids;
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    for (U32 i = 0; i < ctrl->cache.m_count && i < kMaxPds; ++i) {
        const ItPdInfo &e = ctrl->cache.m_itPdInfo[i];
        // An enclosure's own device is the one whose device id equals its enclosure id; drives
        // carry the id of the enclosure they sit in. Entries with the handle 0xFFFF are passed
        // over.
        if (e.deviceHandle == 0xFFFF || e.deviceId != e.enclDeviceId)
            continue;
        bool listed = false;
        for (const TZ_PD_ADDRESS &a : pds)
            listed = listed || (a.deviceId == e.deviceId && a.enclDeviceId == e.deviceId);
        if (listed || e.inquiryFailed)
            ids.push_back(e.deviceId);
    }
    StopAccess(&gZVCacheInfo, 0);
    return ids;
}

} // namespace

// ---- status decoding ----

U16 SESEnclGetElemOffset(const U8 *config, U8 type, U32 index) {
    // Turns a type and an index within that type into a byte offset in a status or threshold page.
    // A return of 0 means not found and can't be mistaken for an element, as the smallest real
    // offset is 4 * 3 = 12. The index isn't checked against the type's count.
    if (config[16] != 1) {
        DebugLog(8, "%s: Unknown page code 0x%x", __func__, config[16]);
        return 0;
    }
    Config c{config};
    U32 k = 0, s = 0;
    U8 t, n;
    for (; c.header(k, &t, &n); ++k) {
        if (t == type)
            break;
        // Adds up the elements of the types before the wanted one; k counts those types. The first
        // header of the wanted type is used when there are several.
        s += n;
    }
    if (k >= c.typeCount())
        return 0;
    // Counted in 4-byte units: two for the page header, one overall element per type, then the
    // elements. With 2 power supplies before 3 fans, fan 1 has k = 1, s = 2, so 4 * (1 + 2 + 1 +
    // 3) = 28. The overall element of a type lies 4 bytes before its element 0.
    const U16 off = static_cast<U16>(4 * (k + s + index + 3));
    DebugLog(2, "%s: SES element Offset 0x%x", __func__, off);
    return off;
}

// Codes 1 to 7 are counted in counters[0] to counters[6], so the array needs seven places; 0 and
// codes above 7 are ignored.
void FillEnclElemHealth(U32 code, U16 *counters) {
    if (code >= 1 && code <= 7)
        ++counters[code - 1];
}

// The two buffers must not overlap: done in place, the second half would read bytes already
// overwritten.
void SwapBytes(const U8 *src, U8 *dst, U32 n) {
    for (U32 i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
}

void swapShort(U16 *value) {
    const U16 v = *value;
    *value = static_cast<U16>(v << 8 | v >> 8);
}

// Copies the element at `off` of the status page and its status code into entry e.
static void fillEntry(U8 *entry, const U8 *page, U16 off) {
    // An offset whose four bytes would run past the page is replaced by 0, which keeps the read
    // inside the buffer.
    const U8 *el = page + (off + 4u <= kPageSize ? off : 0);
    std::memcpy(entry, el, 4);
    // An entry is 8 bytes: the element's four raw bytes, then its status code, the low four bits
    // of the first byte, as a 32-bit value.
    st32(entry + 4, el[0] & 0x0F);
}

U32 FillEnclStatus(const U8 *config, U8 *status, const U8 *page) {
    struct Group {
        U8 type;
        U32 countAt;
        const char *name;
    };
    // Entries lie in the order slots, power supplies, fans, sensors, alarms, SIMs.
    const Group order[] = {{23, 4, "slot"},        {2, 8, "ps"},     {3, 12, "fan"},
                           {4, 16, "temp sensor"}, {6, 20, "alarm"}, {7, 24, "sim"}};
    // The start of each group follows from the counts the caller has already written to the
    // record's header. With 24 slots and 2 power supplies, slots start at 28, supplies at 28 + 192
    // = 220 and fans at 220 + 16 = 236.
    U32 start[6], at = kStatusHdr;
    for (int g = 0; g < 6; ++g) {
        start[g] = at;
        at += 8 * ld32(status + order[g].countAt);
    }
    // The order of filling is free, since the starts are fixed above.
    for (int g : {1, 2, 3, 4, 5, 0})
        for (U32 i = 0; i < ld32(status + order[g].countAt); ++i) {
            const U16 off = SESEnclGetElemOffset(config, order[g].type, i);
            if (off == 0)
                DebugLog(8, "%s: SESEnclGetElemOffset returned 0 for %s 0x%x!!!", __func__, order[g].name, i);
            fillEntry(status + start[g] + 8 * i, page, off);
        }
    return 0;
}

U32 FillEnclStatusEx(const U8 *config, U8 *statusEx, U8 *page) {
    for (const auto &kind : kExKinds) {
        U32 at = kStatusExHdr;
        // Entries lie in order of type number, so a kind starts after the entries of the lower
        // types. With 2 elements of type 2, 3 of type 3 and none of type 1, type 4 starts at 132 +
        // 8 * 5 = 172. The counts must be in place before this runs.
        for (U8 t = 1; t < kind.type; ++t)
            at += 8u * statusEx[t + 5];
        for (U32 i = 0; i < statusEx[kind.type + 5]; ++i) {
            const U16 off = SESEnclGetElemOffset(config, kind.type, i);
            if (off == 0) {
                DebugLog(8, "%s: SESEnclGetElemOffset returned 0 for %s 0x%x!!!", __func__, kind.name, i);
                // Leaves this kind's remaining entries as they were and goes on with the next
                // kind.
                break;
            }
            // Swaps in the page itself, which is why `page` isn't const. The page must be freshly
            // read, as a second pass over it would swap the bytes back.
            if (kind.type == 18 && off + 4u <= kPageSize)
                std::swap(page[off + 2], page[off + 3]); // the voltage to host order
            fillEntry(statusEx + at + 8 * i, page, off);
        }
    }
    return 0;
}

// ---- page access ----

U32 GetEnclosurePages(U32 ctrlId, U16 encl, U8 page, U32 length, U8 *out) {
    ItPdInfo e;
    if (!cacheEntry(ctrlId, encl, &e))
        return ZV_ERR_DEVICE_NOT_FOUND;
    // SES pages are answered by the enclosure's own device, so the id of a drive in it is refused.
    if (e.deviceId != e.enclDeviceId) {
        DebugLog(8, "%s: Error: Device is not the enclosure device: deviceId:enclDeviceId 0x%x:0x%x", __func__,
                 e.deviceId, e.enclDeviceId);
        return ZV_ERR_INVALID_CMD;
    }
    if (const U32 unanswered = processorAnswers(ctrlId, e))
        return unanswered;
    U8 key = 0, asc = 0, ascq = 0;
    U32 got = 0;
    U32 st = sesCommand(ctrlId, e, true, page, length, out, &key, &asc, &ascq, &got);
    // Page 0x01 is left out because reading it is the remedy itself. The sub-enclosure check comes
    // last, as it may cost a command of its own.
    if (st != 0 && page != 0x01 && changedOrRefused(key, asc, ascq) &&
        IsEnclHavingMultipleScdnrySubEncl(ctrlId, encl)) {
        // The contents are thrown away; the configuration page is read so that the enclosure takes
        // the repeated request.
        std::vector<U8> cfg(length, 0);
        if (sesCommand(ctrlId, e, true, 0x01, length, cfg.data(), &key, &asc, &ascq, &got) != 0) {
            DebugLog(8, "%s: refiring SCSI cmd page code 0x1 inside OEM enclosure scenario", __func__);
            // A failure in the remedy is reported with this one status in place of the command's
            // own, here and in SetEnclosurePages.
            return ZV_ERR_INVALID_PARAMETER;
        }
        if (sesCommand(ctrlId, e, true, page, length, out, &key, &asc, &ascq, &got) != 0) {
            DebugLog(8, "%s: refiring SCSI cmd inside OEM enclosure scenario", __func__);
            return ZV_ERR_INVALID_PARAMETER;
        }
        return 0;
    }
    return st;
}

U32 SetEnclosurePages(U32 ctrlId, U16 encl, U32 length, U8 *page) {
    ItPdInfo e;
    if (!cacheEntry(ctrlId, encl, &e))
        return ZV_ERR_DEVICE_NOT_FOUND;
    if (const U32 unanswered = processorAnswers(ctrlId, e))
        return unanswered;
    U8 key = 0, asc = 0, ascq = 0;
    U32 got = 0;
    // The page code is taken from the data's first byte, so the caller must have filled that in
    // before the call.
    U32 st = sesCommand(ctrlId, e, false, page[0], length, page, &key, &asc, &ascq, &got);
    if (st != 0 && changedOrRefused(key, asc, ascq) && IsEnclHavingMultipleScdnrySubEncl(ctrlId, encl)) {
        std::vector<U8> cfg(kPageSize, 0);
        // The page is sent again only after the configuration page was read; the short circuit
        // keeps that order.
        if (sesCommand(ctrlId, e, true, 0x01, kPageSize, cfg.data(), &key, &asc, &ascq, &got) != 0 ||
            sesCommand(ctrlId, e, false, page[0], length, page, &key, &asc, &ascq, &got) != 0)
            return ZV_ERR_INVALID_PARAMETER;
        return 0;
    }
    return st;
}

// Sends its command through sesCommand and not GetEnclosurePages, which itself calls this function
// and would otherwise recurse. A lookup or read that fails gives 0, so such an enclosure is
// treated like one without several sub-enclosures.
U32 IsEnclHavingMultipleScdnrySubEncl(U32 ctrlId, U16 encl) {
    ItPdInfo e;
    if (!cacheEntry(ctrlId, encl, &e) || e.deviceId != e.enclDeviceId || processorAnswers(ctrlId, e) != 0)
        return 0;
    std::vector<U8> page(kPageSize, 0);
    U8 key = 0, asc = 0, ascq = 0;
    U32 got = 0;
    if (sesCommand(ctrlId, e, true, 0x01, kPageSize, page.data(), &key, &asc, &ascq, &got) != 0)
        return 0;
    // Byte 1 of the configuration page is the number of secondary sub-enclosures; one alone does
    // not count as multiple.
    return page[1] > 1 ? 1 : 0;
}

U32 FireEnclConfig(U32 ctrlId, U16 encl, U8 *config) {
    // Cleared before the read, so after a failure the type count is 0 and loops over the headers
    // do nothing. The caller's buffer must hold kConfigSize bytes.
    std::memset(config, 0, kConfigSize);
    std::vector<U8> page(kPageSize, 0);
    U32 st = GetEnclosurePages(ctrlId, encl, 0x01, kPageSize, page.data());
    if (st != 0) {
        DebugLog(8, "%s: Receive Diagnostic for page code 0x%x failed!!! Encl Dev Id 0x%x, rval 0x%x", __func__, 1,
                 encl, st);
        return st;
    }
    kelvra::access::buildSesConfigRecord(page.data(), page.size(), config, false);
    return 0;
}

// Returns the number of slots and, when `pds` and `pdIdList` are given, also writes the ids of the
// drives found in them, at most `capacity`. The source is chosen by the enclosure page's method
// field: that page's own count, the type 23 count of the configuration, or the descriptors of page
// 0x0A.
U16 GetEnclSlotCount(U32 ctrlId, U16 encl, const U8 *config, U8 *slotOffsetValid, U16 *firstSlot, U16 *pdIdList,
                     U32 capacity, const std::vector<TZ_PD_ADDRESS> *pds) {
    *slotOffsetValid = 0;
    *firstSlot = 0xFFFF;
    ItPdInfo e;
    if (!cacheEntry(ctrlId, encl, &e))
        return 0;
    U8 *ep = static_cast<U8 *>(std::calloc(1, 40));
    if (!ep)
        return 0;
    U32 st = GetSASEnclosurePage0(ctrlId, e.enclHandle, 1, &ep);
    // Both fields are read before the buffer is freed; they are used only if the read turns out to
    // have succeeded.
    const U16 slots = ByteReader(ep, 40).le16(24);
    const U16 method = ByteReader(ep, 40).le16(20) & 0xF;
    std::free(ep);
    if (st != 0)
        return 0;
    // For these methods the enclosure page's count is final and no SES page is asked for. Method 1
    // goes on to look for page 0x0A, the remaining ones go straight to the configuration.
    if (method == 0 || method == 2 || method == 3 || method == 5)
        return slots;
    // The SES pages below only refine the enclosure page's count: one that
    // cannot be read leaves that count.
    const LibraryReads::Mark sesReads;
    const auto enclosurePageCount = [&] {
        sesReads.answer();
        return slots;
    };
    bool addl = false;
    std::vector<U8> page(kPageSize, 0);
    if (method == 1) {
        if (GetEnclosurePages(ctrlId, encl, 0x00, kPageSize, page.data()) != 0)
            return enclosurePageCount();
        U16 len = pageLen(page.data());
        // Page 0x00 lists the supported page codes from byte 4 on; the search is bounded by both
        // the page's length and the buffer.
        for (U32 i = 0; i < len && 4 + i < kPageSize; ++i)
            addl = addl || page[4 + i] == 0x0A;
    }
    if (!addl) {
        std::vector<U8> own;
        // The configuration is read here only when the caller has none, as in the sizing pass of
        // the extended list.
        if (!config) {
            own.assign(kConfigSize, 0);
            if (FireEnclConfig(ctrlId, encl, own.data()) != 0)
                return enclosurePageCount();
            config = own.data();
        }
        Config c{config};
        U8 t, n;
        for (U32 i = 0; c.header(i, &t, &n); ++i)
            if (t == 23)
                return n;
        return slots;
    }
    // The buffer may still hold page 0x00, whose bytes must not be taken for part of a short
    // answer.
    std::fill(page.begin(), page.end(), 0);
    {
        // A page of another code is received again when next asked.
        HeldCheck check;
        if (GetEnclosurePages(ctrlId, encl, 0x0A, kPageSize, page.data()) != 0 || page[0] != 0x0A) {
            DebugLog(8, "%s: Invalid page code 0x%x", __func__, page[0]);
            return enclosurePageCount();
        }
        check.accept();
    }
    U32 total = pageLen(page.data()) + 4u;
    // A page longer than the first read is received again whole: a length field of 3000 gives a
    // total of 3004, above 2048.
    if (total > kPageSize) {
        page.assign(total, 0);
        if (GetEnclosurePages(ctrlId, encl, 0x0A, total, page.data()) != 0)
            return enclosurePageCount();
    }
    // Reading ends at the page's own length, so leftover buffer bytes aren't taken for
    // descriptors.
    ByteReader r(page.data(), total < page.size() ? total : page.size());
    U16 count = 0;
    U32 listed = 0;
    // Descriptors start after the 8-byte page header, and their length byte leaves out the first
    // two bytes: a length of 34 moves on by 36. The step is at least 2, so a zero length can't
    // hold the loop in place.
    for (U32 off = 8; off < r.size(); off += r.u8(off + 1) + 2u) {
        const U8 b0 = r.u8(off), n = r.u8(off + 1);
        // When this bit is set the descriptor carries an element index, which moves the fields
        // after it by two bytes.
        const bool eip = b0 & 0x10;
        // Passes over descriptors marked invalid, those of a protocol other than SAS (6), empty
        // ones, and those whose type bits are not 0.
        if ((b0 & 0x80) || (b0 & 0x0F) != 6 || n == 0 || ((r.u8(off + (eip ? 5 : 3)) >> 6) != 0))
            continue;
        const bool room = pds && pdIdList && listed < capacity;
        if (eip) {
            const U8 slot = r.u8(off + 7);
            const U64 sas = r.le64(off + 20);
            ++count;
            // Keeps the lowest slot number, which becomes the slot offset: slots 6, 4 and 5 give
            // 4. The starting value 0xFFFF is above what a byte can hold, so the first slot is
            // accepted.
            if (slot < *firstSlot) {
                *firstSlot = slot;
                *slotOffsetValid = 1;
            }
            // A slot with a zero SAS address has been counted already but gets no drive.
            if (room && sas)
                for (const TZ_PD_ADDRESS &a : *pds)
                    if (a.enclDeviceId == encl && a.deviceId != encl && a.slotNumber == slot) {
                        // Several descriptors can lead to one drive; its id is listed once.
                        bool dup = false;
                        for (U32 k = 0; k < listed && !dup; ++k)
                            if (pdIdList[k] == a.deviceId) {
                                DebugLog(2, "%s: pd id %d already added to the list at %d, skip!", __func__, a.deviceId,
                                         k);
                                dup = true;
                            }
                        if (!dup)
                            pdIdList[listed++] = a.deviceId;
                        break;
                    }
        } else {
            DebugLog(2, "%s: no slot number exists! use attached sas address instead", __func__);
            const U64 sas = r.le64(off + 16), attached = r.le64(off + 8);
            ++count;
            if (*firstSlot == 0xFFFF)
                *slotOffsetValid = 1;
            if (room && sas)
                for (const TZ_PD_ADDRESS &a : *pds)
                    if (a.enclDeviceId == encl && a.deviceId != encl &&
                        (a.sasAddr[0] == attached || a.sasAddr[1] == attached)) {
                        pdIdList[listed++] = a.deviceId;
                        break;
                    }
        }
    }
    return count;
}

// ---- lists ----

// The enclosure lists answer for every enclosure: one whose reads failed
// (its processor unanswered, its status page unread) is listed with what was
// read and its status, and the list goes on. In the classic list such an
// entry has `index` 1 (else left 0) and the list's `pad` holds the status of
// its first such entry; an extended entry holds its status in its reserved
// bytes (offset 22).
U32 GetEnclListFunc(U32 ctrlId, TZ_ENCL_LIST *list) {
    // Builds an entry per enclosure from cache, enclosure page and SES pages. The list must be a
    // whole TZ_ENCL_LIST, as it is cleared in full before anything is read.
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    if (!list)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memset(list, 0, sizeof *list);
    std::vector<U8> buf;
    std::vector<TZ_PD_ADDRESS> pds;
    U32 st = readPdList(ctrlId, buf, pds);
    if (st != 0)
        return st;
    std::vector<U8> config(kConfigSize, 0);
    for (const U16 id : enclosureIds(ctrlId, pds)) {
        // The classic list has room for 32 enclosures; later ones are passed over without an
        // error.
        if (list->count >= 32)
            continue;
        TZ_ENCL_INFO &info = list->encl[list->count];
        std::memset(&info, 0, sizeof info);
        info.deviceId = id;
        info.enclConnectorIndex = 0xFF;
        ItPdInfo e;
        // The entry can have left the cache since the ids were collected. The count isn't raised,
        // so the next enclosure reuses this place.
        if (!cacheEntry(ctrlId, id, &e))
            continue;
        // Set before this enclosure's first read, so that failed() below speaks for this enclosure
        // alone.
        const LibraryReads::Mark reads;
        U8 *ep = static_cast<U8 *>(std::calloc(1, 40));
        if (ep && GetSASEnclosurePage0(ctrlId, e.enclHandle, 1, &ep) == 0)
            info.enclPosition = ep[29];
        else
            DebugLog(2, "%s: GetSASEnclosurePage0 failed for handle 0x%x", __func__, e.enclHandle);
        std::free(ep);
        CommonInfo ci;
        st = commonInfo(ctrlId, e, config.data(), ci, 2);
        // A status page that contradicts itself answers for no enclosure.
        if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        info.type = ci.type;
        info.enclConnectorIndex = ci.enclConnectorIndex;
        if (ci.configOk) {
            info.psCount = ci.ps;
            info.fanCount = ci.fan;
            info.tempSensorCount = ci.temp;
            info.alarmCount = ci.alarm;
            info.SIMCount = ci.sim;
            U8 valid;
            U16 first;
            info.slotCount =
                static_cast<U8>(GetEnclSlotCount(ctrlId, id, config.data(), &valid, &first, nullptr, 0, nullptr));
            if (valid)
                info.slotOffset = static_cast<U8>(first);
            // 0xFFFF marks a slot without a drive, since 0 could be a device id.
            for (U16 &pd : info.pdId)
                pd = 0xFFFF;
            for (const TZ_PD_ADDRESS &d : pds) {
                if (d.enclDeviceId != id || d.deviceId == id)
                    continue;
                // Positions count from the enclosure's first slot: with an offset of 8, slot
                // number 10 goes to place 2. A drive outside the counted slots or the 64 places is
                // logged and left out of pdCount.
                const int at = static_cast<int>(d.slotNumber) - info.slotOffset;
                if (at < 0 || at > 63 || at >= info.slotCount) {
                    DebugLog(4, "%s: Enclosure slot count is outside the pdIn[0-0x%x] range", __func__, info.slotCount);
                    continue;
                }
                info.pdId[at] = d.deviceId;
                ++info.pdCount;
            }
        }
        info.isFault = ci.isFault;
        // The status from commonInfo comes first; failures noted during the other reads count only
        // when that was 0.
        if (const U32 failed = st != 0 ? st : reads.failed()) {
            DebugLog(8, "%s: enclosure 0x%x listed without what it could not read, rval 0x%x", __func__, id, failed);
            info.index = 1;
            if (list->pad == 0)
                list->pad = failed;
            // The failure is now told in the entry, so it is marked as answered and doesn't fail
            // the whole request.
            reads.answer();
        }
        ++list->count;
    }
    // No enclosure listed while a device was left out as its enclosure page
    // failed: that read's status (the list's second word).
    if (list->count == 0)
        list->pad = LeftOutStatus(ctrlId);
    return 0;
}

U32 GetEnclListFuncExt(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    std::vector<U8> buf;
    std::vector<TZ_PD_ADDRESS> pds;
    U32 st = readPdList(ctrlId, buf, pds);
    if (st != 0)
        return st;
    // The list is made in two passes: the first learns the slot counts and thus the reply's size,
    // the second fills the entries. This carries the first pass's results over.
    struct Sized {
        U16 id;
        ItPdInfo e;
        U16 slots;
        U32 failed; // what the sizing read could not read
    };
    std::vector<Sized> encls;
    U32 size = 0;
    for (const U16 id : enclosureIds(ctrlId, pds)) {
        ItPdInfo e;
        if (!cacheEntry(ctrlId, id, &e))
            continue;
        U8 valid;
        U16 first;
        const LibraryReads::Mark reads;
        const U16 slots = GetEnclSlotCount(ctrlId, id, nullptr, &valid, &first, nullptr, 0, nullptr);
        // Asked before answer(), and kept because the second pass has a mark of its own that
        // starts later.
        const U32 failed = reads.failed();
        reads.answer();
        // Zero slots without a failed read ends the whole request; zero slots after a failed read
        // is listed with that status.
        if (slots == 0 && failed == 0) {
            DebugLog(8, "%s: Failed to get the slotCount value for Enclosure", __func__);
            return ZV_ERR_ENCL_NO_SLOTS;
        }
        // The count goes to the live cache entry, as `e` is just a copy.
        ChangeLiveEntry(&ctrl->cache, e.deviceId, e.deviceHandle,
                        [slots](ItPdInfo &live) { live.enclSlotCount = slots; });
        encls.push_back({id, e, slots, failed});
        // An entry is 30 bytes plus 2 per slot, with a minimum of 32: 24 slots take 78 bytes, one
        // slot or none takes 32.
        size += slots ? 30 + 2u * slots : 32;
    }
    U8 *out = static_cast<U8 *>(request->pData);
    if (encls.empty()) {
        U8 empty[40] = {0};
        st32(empty, 40);
        // The status of an enclosure page read that left a device out.
        st32(empty + 8, LeftOutStatus(ctrlId));
        // Copies no more than the caller's buffer holds; the empty reply is 40 bytes with a count
        // of 0.
        std::memcpy(out, empty, request->dataSize < 40 ? request->dataSize : 40);
        return 0;
    }
    std::vector<U8> ext(8 + size + 2, 0);
    st32(ext.data(), 8 + size);
    std::vector<U8> config(kConfigSize, 0);
    U32 at = 8, count = 0;
    for (const Sized &s : encls) {
        std::vector<U16> ids(s.slots, 0xFFFF);
        const LibraryReads::Mark reads;
        CommonInfo ci;
        st = commonInfo(ctrlId, s.e, config.data(), ci, 4);
        // A status page that contradicts itself answers for no enclosure.
        if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
            return st;
        U8 valid = 0;
        U16 first = 0xFFFF, slots = 0;
        if (ci.configOk)
            slots = GetEnclSlotCount(ctrlId, s.id, config.data(), &valid, &first, ids.data(), s.slots, &pds);
        // The second read may report more slots than the first, but `ids` and the reply were sized
        // by the first.
        if (slots > s.slots)
            slots = s.slots;
        U8 *p = ext.data() + at;
        // Worked out again, because the slot count can be smaller now than in the first pass.
        const U32 entrySize = slots ? 30 + 2u * slots : 32;
        if (at + entrySize > ext.size())
            break;
        st32(p, entrySize);
        std::memcpy(p + 6, &s.id, 2);
        std::memcpy(p + 8, &slots, 2);
        p[11] = ci.ps;
        p[12] = ci.fan;
        p[13] = ci.temp;
        p[14] = ci.alarm;
        p[15] = ci.sim;
        p[16] = ci.isFault;
        p[17] = ci.type;
        p[19] = s.e.enclPosition;
        p[20] = ci.enclConnectorIndex;
        p[21] = s.e.enclPositionKind;
        const U16 offset = valid ? first : 0;
        std::memcpy(p + 26, &offset, 2);
        U16 pdCount = 0;
        for (const TZ_PD_ADDRESS &d : pds) {
            if (d.enclDeviceId != s.id || d.deviceId == s.id)
                continue;
            // With a valid offset GetEnclSlotCount has already put the ids in place, so drives are
            // just counted. Otherwise the drive list's slot number is the index.
            if (valid) {
                for (U16 k = 0; k < slots; ++k)
                    pdCount += ids[k] == d.deviceId;
            } else if (d.slotNumber >= slots) {
                DebugLog(4, "%s: pd id - 0x%x slot number %d is outside the pdIn[0-0x%x] range", __func__, d.deviceId,
                         d.slotNumber, slots);
            } else {
                ids[d.slotNumber] = d.deviceId;
                ++pdCount;
            }
        }
        std::memcpy(p + 28, &pdCount, 2);
        std::memcpy(p + 30, ids.data(), 2u * slots);
        // The sizing pass comes first, then the status page, then the other reads of this pass;
        // the earliest failure is the one reported.
        if (const U32 failed = s.failed != 0 ? s.failed : st != 0 ? st : reads.failed()) {
            DebugLog(8, "%s: enclosure 0x%x listed without what it could not read, rval 0x%x", __func__, s.id, failed);
            st32(p + 22, failed);
            reads.answer();
        }
        at += entrySize;
        ++count;
    }
    st32(ext.data() + 4, count);
    const U32 total = 8 + size;
    // A buffer that is too small gets the front part, whose first word still holds the full size,
    // so the caller can see how much to ask for.
    std::memcpy(out, ext.data(), total < request->dataSize ? total : request->dataSize);
    return 0;
}

// ---- status ----

// Sets the record's size; with room for the entries, fills them from the status page.
static U32 statusEntries(const char *fn, U32 ctrlId, U16 encl, std::vector<U8> &config, U32 size, U32 bufferLength,
                         U8 *status, bool ex) {
    // Written before the size check, so a buffer that is too small still returns success with the
    // header and the size needed.
    st32(status, size);
    if (size > bufferLength) {
        DebugLog(2, "%s: enclStatusLen : 0x%x  < pEnclStatus->Size : 0x%x ", fn, bufferLength, size);
        return 0;
    }
    std::vector<U8> page(kPageSize, 0);
    U32 st = readStatusPage(ctrlId, encl, config.data(), page);
    if (st != 0)
        return st;
    return ex ? FillEnclStatusEx(config.data(), status, page.data())
              : FillEnclStatus(config.data(), status, page.data());
}

U32 GetEnclStatusFunc(U32 ctrlId, U16 encl, U32 bufferLength, U8 *status) {
    std::vector<U8> config(kConfigSize, 0);
    U32 st = FireEnclConfig(ctrlId, encl, config.data());
    if (st != 0)
        return st;
    // With several sub-enclosures the record shows the slots alone; the other counts stay 0.
    const bool multi = IsEnclHavingMultipleScdnrySubEncl(ctrlId, encl) != 0;
    U32 counts[6] = {0};
    Config c{config.data()};
    U8 t, n;
    for (U32 i = 0; c.header(i, &t, &n); ++i) {
        if (t == 1 || t == 23)
            counts[0] = n;
        else if (multi)
            continue;
        else if (t >= 2 && t <= 4)
            counts[t - 1] = n;
        else if (t == 6)
            counts[4] = n;
        else if (t == 7)
            counts[5] = n;
    }
    U32 total = 0;
    for (int i = 0; i < 6; ++i) {
        // These header words must be written before the entries are filled, as FillEnclStatus
        // works out its layout from them. They go in whatever `bufferLength` says, so `status`
        // must have at least 28 bytes.
        st32(status + 4 + 4 * i, counts[i]);
        total += counts[i];
    }
    return statusEntries(__func__, ctrlId, encl, config, kStatusHdr + 8 * total, bufferLength, status, false);
}

U32 GetEnclStatusExFunc(U32 ctrlId, U16 encl, U32 bufferLength, U8 *status) {
    std::vector<U8> config(kConfigSize, 0);
    U32 st = FireEnclConfig(ctrlId, encl, config.data());
    if (st != 0)
        return st;
    const bool multi = IsEnclHavingMultipleScdnrySubEncl(ctrlId, encl) != 0;
    // Clears 132 bytes whatever `bufferLength` says, so `status` must be at least that large.
    std::memset(status, 0, kStatusExHdr);
    Config c{config.data()};
    U8 t, n;
    bool dev = false, arr = false;
    for (U32 i = 0; c.header(i, &t, &n); ++i) {
        if (t < 1 || t > 25 || (multi && t != 23)) {
            DebugLog(2, "%s: Unknown SES element type 0x%x. Anything >= 0x80 is Vendor Defined, so ignore.", __func__,
                     t);
            continue;
        }
        // One byte per type at type + 5, so types 1 to 25 fill bytes 6 to 30. A later header of
        // the same type replaces the count.
        status[t + 5] = n;
        dev = dev || t == 1;
        arr = arr || t == 23;
    }
    if (dev && arr)
        DebugLog(4,
                 "%s: Both Array Device and Device Elements found!! One will override the other depending upon "
                 "occurrence in config struct",
                 __func__);
    U32 total = 0;
    for (U8 k = 1; k <= 25; ++k)
        total += status[k + 5];
    return statusEntries(__func__, ctrlId, encl, config, kStatusExHdr + 8 * total, bufferLength, status, true);
}

U32 ShutdownEnclWithId(U32 ctrlId, U16 encl) {
    std::vector<U8> config(kConfigSize, 0);
    U32 st = FireEnclConfig(ctrlId, encl, config.data());
    if (st != 0) {
        DebugLog(8, "%s: Receive Diagnostic for page code 0x%x failed!!! Encl Dev Id 0x%x, rval 0x%x", __func__, 1,
                 encl, st);
        return st;
    }
    Config c{config.data()};
    if (c.typeCount() == 0)
        return ZV_ERR_INVALID_PARAMETER;
    U32 ps = 0;
    U8 t, n;
    for (U32 i = 0; c.header(i, &t, &n); ++i)
        if (t == 2)
            ps = n;
    if (ps == 0) {
        DebugLog(8, "%s: psCount is %d", __func__, ps);
        return ZV_ERR_INVALID_PARAMETER;
    }
    // Element 0 is looked up to reach the overall element of the power supplies, 4 bytes before
    // it, which addresses them together.
    const U16 off = SESEnclGetElemOffset(config.data(), 2, 0);
    if (off == 0 || off < 4)
        return ZV_ERR_INVALID_PARAMETER;
    std::vector<U8> page(kPageSize, 0);
    st = readStatusPage(ctrlId, encl, config.data(), page);
    if (st != 0)
        return st;
    // The status page is read for its length field: the control page sent back has the same
    // length.
    const U8 l0 = page[2], l1 = page[3];
    // Cleared so that no other element is selected; the enclosure acts on elements whose select
    // bit is set.
    std::fill(page.begin(), page.end(), 0);
    page[0] = 2;
    page[2] = l0;
    page[3] = l1;
    // Sets the select bit of the overall element.
    page[off - 4] |= 0x80;
    page[off - 1] &= static_cast<U8>(~0x10);
    const U32 len = pageLen(page.data()) + 4u;
    return SetEnclosurePages(ctrlId, encl, len < kPageSize ? len : U32(kPageSize), page.data());
}

// ---- requests ----

U32 GetEnclList(ZV_LIB_CMD_PARAM_T *r) {
    if (!r || !r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    const bool ext = r->cmdParam_1b[0] == 1;
    // The lower limit differs by form: 40 is the size of the empty extended reply, while the
    // classic list is written in full into the caller's buffer.
    if (r->dataSize < (ext ? 40u : U32(sizeof(TZ_ENCL_LIST))))
        return ZV_ERR_INCORRECT_DATA_SIZE;
    return ext ? GetEnclListFuncExt(r->ctrlId, r) : GetEnclListFunc(r->ctrlId, static_cast<TZ_ENCL_LIST *>(r->pData));
}

U32 GetEnclConfig(ZV_LIB_CMD_PARAM_T *r) {
    if (!r || !r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (r->dataSize < 16) {
        DebugLog(8, "%s: dataSize (0x%x) < ZV_ENCL_CONFIG_HDR_LEN (0x%lx) ", __func__, r->dataSize, 16ul);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    std::vector<U8> config(kConfigSize, 0);
    U32 st = FireEnclConfig(r->ctrlId, r->enclRef.deviceId, config.data());
    // The caller gets either the 16-byte header or the whole record; a buffer between the two
    // sizes gets the header alone.
    if (st == 0)
        std::memcpy(r->pData, config.data(), r->dataSize < kConfigSize ? 16u : U32(kConfigSize));
    return st;
}

static U32 statusRequest(ZV_LIB_CMD_PARAM_T *r, const char *fn, U32 (*func)(U32, U16, U32, U8 *)) {
    if (!r || !r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (r->dataSize < kStatusHdr) {
        DebugLog(8, "%s: dataSize (0x%x) < ZV_ENCL_STATUS_HDR_SIZE (0x%lx) ", fn, r->dataSize,
                 static_cast<unsigned long>(kStatusHdr));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    // The record is built whole and handed back as far as the caller's buffer goes.
    std::vector<U8> rec(r->dataSize < kStatusExHdr ? kStatusExHdr : r->dataSize, 0);
    U32 st = func(r->ctrlId, r->enclRef.deviceId, r->dataSize, rec.data());
    if (st == 0) {
        // Copied before dataSize is replaced by the record's size. That size can exceed what was
        // passed in, which tells the caller that the entries did not fit.
        std::memcpy(r->pData, rec.data(), r->dataSize);
        r->dataSize = ld32(rec.data());
    }
    return st;
}

U32 GetEnclStatus(ZV_LIB_CMD_PARAM_T *r) { return statusRequest(r, __func__, GetEnclStatusFunc); }
U32 GetEnclStatusEx(ZV_LIB_CMD_PARAM_T *r) { return statusRequest(r, __func__, GetEnclStatusExFunc); }

U32 SetEnclElement(ZV_LIB_CMD_PARAM_T *r) {
    if (!r || !r->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (r->dataSize < 32) {
        DebugLog(8, "%s: dataSize (0x%x) < ZV_ENCL_SET_ELEM_DATA_S (0x%lx) ", __func__, r->dataSize, 32ul);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    const U16 encl = r->enclRef.deviceId;
    // Type 4, the temperature sensors, is the one element type that can be set here.
    if (r->cmdParam_1b[0] != 4) {
        DebugLog(8, "%s: invalid element type 0x%x", __func__, r->cmdParam_1b[0]);
        return ZV_ERR_INVALID_PARAMETER;
    }
    if (IsEnclHavingMultipleScdnrySubEncl(r->ctrlId, encl)) {
        DebugLog(8, "%s: OEM not supported", __func__);
        return ZV_ERR_INVALID_PARAMETER;
    }
    std::vector<U8> config(kConfigSize, 0), in(kPageSize, 0), out(kPageSize, 0);
    U32 st = FireEnclConfig(r->ctrlId, encl, config.data());
    if (st != 0)
        return st;
    // The current thresholds are needed for the critical limits, which are sent back unchanged,
    // and for the page header.
    st = GetEnclosurePages(r->ctrlId, encl, 0x05, kPageSize, in.data());
    if (st != 0) {
        DebugLog(8, "%s: Receive Diagnostic for page code 0x%x failed!!! Encl Dev Id 0x%x, rval 0x%x", __func__, 5,
                 encl, st);
        return st;
    }
    const U16 off = SESEnclGetElemOffset(config.data(), 4, 0);
    // Also refuses the 0 of a type not found, and keeps both the element and the overall element
    // before it inside the page.
    if (off < 4 || off + 4u > kPageSize)
        return ZV_ERR_INVALID_PARAMETER;
    const U8 *el = in.data() + off;
    const U8 *data = static_cast<const U8 *>(r->pData);
    const U8 highCrit = el[0], lowCrit = el[3], highWarn = data[0], lowWarn = data[1];
    // The new warnings must lie strictly inside the critical limits: with criticals of 70 and 5,
    // warnings of 60 and 10 pass, while a high warning of 70 is refused.
    if (!(highWarn < highCrit && lowWarn > lowCrit)) {
        DebugLog(8,
                 "%s: Temperature values not within permissible limits!!! Encl Dev Id 0x%x, element index 0x%x High "
                 "Critical Temp 0x%x, Low Critical 0x%x, High Warning 0x%x, Low Warning 0x%x",
                 __func__, encl, 0u, highCrit, lowCrit, highWarn, lowWarn);
        return ZV_ERR_INVALID_PARAMETER;
    }
    // Takes over the length and the generation code, by which the enclosure can tell that the page
    // fits its present configuration.
    std::memcpy(out.data(), in.data(), 8);
    out[0] = 5;
    out[1] = 0;
    // The limits are read from sensor 0 but written to the overall element before it, so they are
    // sent for the sensor type as a whole.
    out[off - 4] = highCrit;
    out[off - 3] = highWarn;
    out[off - 2] = lowWarn;
    out[off - 1] = lowCrit;
    const U32 len = pageLen(out.data()) + 4u;
    st = SetEnclosurePages(r->ctrlId, encl, len < kPageSize ? len : U32(kPageSize), out.data());
    if (st != 0)
        DebugLog(8, "%s: Send Threshold out failed!!! page code 0x%x, Encl Dev Id 0x%x, rval 0x%x", __func__, 5, encl,
                 st);
    return st;
}

U32 ShutdownEncl(ZV_LIB_CMD_PARAM_T *r) { return ShutdownEnclWithId(r->ctrlId, r->enclRef.deviceId); }

} // namespace parvelit
