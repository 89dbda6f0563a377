// Requests of the simulated firmware around virtual drives and the
// configuration as a whole: manufacturing defaults, configuration clear, and
// background operations of virtual drives (initialisation, consistency
// check) whose progress runs on the scaled clock.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"

namespace parvelsim {

namespace {

void put8(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    if (at < b.size())
        b[at] = static_cast<uint8_t>(v);
}

void put16(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    put8(b, at, v);
    put8(b, at + 1, v >> 8);
}

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Returns a pointer into the view, so changes through it change the view. It holds only as long as
// the "vds" array is not resized.
Json *findLd(Json &view, uint8_t target) {
    Json *vds = arrayMember(view, "vds");
    for (Json &v : vds->arr)
        if (v.u("targetId") == target)
            return &v;
    return nullptr;
}

// The virtual drive named by the reference of mailbox bytes 0-3, or the refusal.
uint32_t checkLdRef(Json &view, const uint8_t *mbox, Json **out) {
    // An unknown target is told apart from a stale reference: the sequence number in bytes 2-3
    // must match the drive's, which counts as 1 when the scenario gives none. The out pointer is
    // set on success alone, so callers must test the status before using it.
    Json *vd = findLd(view, mbox[0]);
    if (!vd)
        return kFwUnknownDevice;
    if (rd16(mbox + 2) != vd->u("seqNum", 1))
        return kFwStaleSequence;
    *out = vd;
    return kFwOk;
}

// Progress words of the LD progress record: consistency check at 4,
// background initialisation at 8, foreground initialisation at 12.
size_t progressOffset(uint64_t op) { return 4 + 4 * op; }

// These numbers are stored in "ldOp" and also serve as bit and word positions in buildLdProgress:
// reconstruction, 3, becomes bit value 8 and the word at 4 + 4 * 3 = 16. Renumbering would move
// both.
const uint64_t kOpCc = 0, kOpBgi = 1, kOpInit = 2, kOpRecon = 3;

// Whether an operation runs (or is paused) on the drive.
bool hasOp(const Json &vd) { return vd.get("ldOp") && vd.get("ldOp")->kind == Json::Number; }

} // namespace

std::vector<uint8_t> buildMfcDefaults(const Json &c) {
    std::vector<uint8_t> b(80, 0);
    const Json *m = c.get("mfcDefaults");
    uint64_t sas = m ? m->u("sasAddr") : 0;
    for (size_t k = 0; k < 8; ++k)
        put8(b, k, sas >> (8 * k));
    put8(b, 10, m ? m->u("stripeSize", 7) : 7);
    put8(b, 12, m ? m->u("writeBack", 1) : 1);
    put8(b, 13, m ? m->u("readAhead", 1) : 1);
    put8(b, 14, m ? m->u("cacheWhenBBUBad", 0) : 0);
    put8(b, 55, m ? m->u("disablePowerSavings", 0xFF) : 0xFF);
    // Patches go in last and override the fields above: [10, 1, 8] puts 8 in byte 10. Entries
    // without exactly three elements are skipped.
    if (m && m->has("patch"))
        for (const Json &p : m->list("patch")) {
            if (p.arr.size() != 3)
                continue;
            size_t at = static_cast<size_t>(p.arr[0].num);
            uint64_t v = static_cast<uint64_t>(p.arr[2].num);
            for (size_t k = 0; k < static_cast<size_t>(p.arr[1].num); ++k)
                put8(b, at + k, v >> (8 * k));
        }
    return b;
}

uint32_t applyCfgClear(Json &view, std::string &event) {
    // The loop walks a copy, because applyLdDelete is given the view itself and removing drives
    // there would disturb a walk over its own array.
    std::vector<Json> vds = arrayMember(view, "vds")->arr;
    for (const Json &v : vds) {
        uint8_t mbox[12] = {0};
        // Each deletion gets a reference built from the drive's own target id and sequence number,
        // low byte first, in the form checkLdRef reads.
        mbox[0] = static_cast<uint8_t>(v.u("targetId"));
        uint16_t seq = static_cast<uint16_t>(v.u("seqNum", 1));
        mbox[2] = static_cast<uint8_t>(seq);
        mbox[3] = static_cast<uint8_t>(seq >> 8);
        std::string ignored;
        applyLdDelete(view, mbox, ignored);
    }
    event = "Configuration cleared, " + std::to_string(vds.size()) + " virtual drive(s) deleted";
    return kFwOk;
}

// The first mailbox word names the drive and the second selects a variant. The state lives in four
// members of the drive: the operation, the start of its current stretch, the milliseconds done
// before that, and a paused flag. The start and stop lambdas and the pause branch change them;
// buildLdProgress reads them later.
uint32_t applyLdOperation(Json &view, uint32_t opcode, const uint8_t *mbox, uint64_t nowMs, std::string &event) {
    Json *vd = nullptr;
    uint32_t st = checkLdRef(view, mbox, &vd);
    if (st != kFwOk)
        return st;
    uint32_t w1 = static_cast<uint32_t>(mbox[4] | (mbox[5] << 8) | (mbox[6] << 16) | (mbox[7] << 24));
    const std::string target = std::to_string(mbox[0]);
    auto running = [&](uint64_t op) { return hasOp(*vd) && vd->u("ldOp") == op; };
    auto start = [&](uint64_t op, const char *what) {
        // A drive holds one operation at a time, and a paused one blocks a new start too.
        if (hasOp(*vd))
            return kFwNotAllowed;
        setMember(*vd, "ldOp", jsonNumber(static_cast<double>(op)));
        setMember(*vd, "ldOpStartMs", jsonNumber(static_cast<double>(nowMs)));
        setMember(*vd, "ldOpDoneMs", jsonNumber(0));
        setMember(*vd, "ldOpPaused", jsonNumber(0));
        event = std::string(what) + " started on virtual drive " + target;
        return kFwOk;
    };
    auto stop = [&](uint64_t op, const char *what) {
        if (!running(op))
            return kFwNotAllowed;
        // hasOp takes a drive as busy only while "ldOp" is a number, so a fresh value in its place
        // ends the operation. The time members may stay, as the next start resets them.
        Json none;
        setMember(*vd, "ldOp", none);
        event = std::string(what) + " stopped on virtual drive " + target;
        return kFwOk;
    };
    switch (opcode) {
    case 0x03060100:
        return start(kOpInit, w1 ? "Full initialisation" : "Fast initialisation");
    case 0x03060200:
        return stop(kOpInit, "Initialisation");
    case 0x03050100:
        return start(kOpCc, "Consistency check");
    case 0x03050200:
        return stop(kOpCc, "Consistency check");
    // This opcode serves a reconstruction, the next one a consistency check or background
    // initialisation; each refuses the other's operations.
    case 0x03120100:
    case 0x03120200: {
        // Pause (0) or resume (1) of a consistency check or background
        // initialisation, or of a reconstruction.
        if (opcode == 0x03120100 ? !running(kOpRecon) : (!running(kOpCc) && !running(kOpBgi)))
            return kFwNotAllowed;
        bool paused = vd->u("ldOpPaused") != 0;
        // True when the request would change nothing: a pause of a paused operation or a resume of
        // a running one.
        if ((w1 == 0) == paused)
            return kFwNotAllowed;
        // Time is kept in two parts so that a pause does not count. Started at 1000 and paused at
        // 4000, 3000 ms are done; resumed at 9000, the operation stands at 3000 + 1000 = 4000 ms
        // when the clock shows 10000.
        if (w1 == 0) {
            setMember(*vd, "ldOpDoneMs",
                      jsonNumber(static_cast<double>(vd->u("ldOpDoneMs") + (nowMs - vd->u("ldOpStartMs")))));
            setMember(*vd, "ldOpPaused", jsonNumber(1));
        } else {
            setMember(*vd, "ldOpStartMs", jsonNumber(static_cast<double>(nowMs)));
            setMember(*vd, "ldOpPaused", jsonNumber(0));
        }
        event = std::string(w1 ? "Operation resumed" : "Operation paused") + " on virtual drive " + target;
        return kFwOk;
    }
    default:
        return kFwBadParameter;
    }
}

// Progress is worked out from the stored times at each call, and nothing advances in between. The
// drive is not changed here, so an operation past its end stays at full progress while its "ldOp"
// remains.
std::vector<uint8_t> buildLdProgress(const Json &vd, uint64_t nowMs, double scale) {
    std::vector<uint8_t> b(36, 0);
    if (!hasOp(vd))
        return b;
    uint64_t op = vd.u("ldOp");
    uint64_t elapsedMs = vd.u("ldOpDoneMs");
    if (!vd.u("ldOpPaused"))
        elapsedMs += nowMs - vd.u("ldOpStartMs");
    uint64_t scaled = static_cast<uint64_t>(static_cast<double>(elapsedMs) * scale);
    uint64_t total = vd.u("operationSeconds", 100) * 1000;
    // 65535 stands for complete. After 25 s at scale 2, with the default 100 s, this is 50000 *
    // 65535 / 100000 = 32767. A duration of 0 counts as complete at once, which also avoids a
    // division by zero.
    uint64_t prog = total ? scaled * 65535 / total : 65535;
    if (prog > 65535)
        prog = 65535;
    // A paused operation shows in the pause bits only.
    b[vd.u("ldOpPaused") ? 24 : 0] = static_cast<uint8_t>(1u << op);
    put16(b, progressOffset(op), prog);
    put16(b, progressOffset(op) + 2, scaled / 1000);
    return b;
}

} // namespace parvelsim

namespace parvelsim {

// A bitmap of 256 target ids, one bit each: id 10 sets bit 2 of byte 1. Larger ids have no bit and
// are left out.
std::vector<uint8_t> buildPinnedList(const Json &c) {
    std::vector<uint8_t> b(32, 0);
    for (const Json &t : c.list("pinned")) {
        uint64_t id = t.u("targetId");
        if (id < 256)
            b[id / 8] = static_cast<uint8_t>(b[id / 8] | (1u << (id % 8)));
    }
    return b;
}

uint32_t applyDiscardPinned(Json &view, const uint8_t *mbox, std::string &event) {
    Json *pinned = arrayMember(view, "pinned");
    for (size_t i = 0; i < pinned->arr.size(); ++i)
        if (pinned->arr[i].u("targetId") == mbox[0]) {
            // "keep": true makes the firmware refuse the discard.
            if (pinned->arr[i].flag("keep", false))
                return kFwNotAllowed;
            // The erase shifts the later elements, so the loop must not go on with this index; the
            // return below ends it.
            pinned->arr.erase(pinned->arr.begin() + static_cast<long>(i));
            event = "Preserved cache of virtual drive " + std::to_string(mbox[0]) + " discarded";
            return kFwOk;
        }
    return kFwUnknownDevice;
}

} // namespace parvelsim

namespace parvelsim {

namespace {
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    for (int k = 0; k < 8; ++k)
        put8(b, at + k, v >> (8 * k));
}
} // namespace

// A drive without a "bbm" object yields 32 zero bytes. The length is the same either way, which
// lets buildBbmLogList copy each result into a fixed slot.
std::vector<uint8_t> buildBbmLog(const Json &vd) {
    std::vector<uint8_t> b(32, 0);
    if (const Json *bbm = vd.get("bbm")) {
        put64(b, 0, bbm->u("corrected"));
        put64(b, 8, bbm->u("uncorrected"));
    }
    return b;
}

std::vector<uint8_t> buildBbmLogList(const Json &c) {
    // Entry n belongs to the drive with display number (target id) n.
    const size_t entries = 8192;
    std::vector<uint8_t> b(8 + 32 * entries, 0);
    // The count is the highest target id plus one, not the number of drives: ids 0 and 5 give 6,
    // with zeros in entries 1 to 4.
    uint64_t count = 0;
    for (const Json &v : c.list("vds")) {
        uint64_t t = v.u("targetId");
        // Keeps the copy below inside the buffer: the last entry, 8191, finishes exactly at its
        // end.
        if (t >= entries)
            continue;
        std::vector<uint8_t> one = buildBbmLog(v);
        std::copy(one.begin(), one.end(), b.begin() + static_cast<long>(8 + 32 * t));
        if (t + 1 > count)
            count = t + 1;
    }
    b[0] = static_cast<uint8_t>(count);
    b[1] = static_cast<uint8_t>(count >> 8);
    return b;
}

uint32_t applyBbmClear(Json &view, const uint8_t *mbox, std::string &event) {
    Json *vd = nullptr;
    uint32_t st = checkLdRef(view, mbox, &vd);
    if (st != kFwOk)
        return st;
    Json none;
    // The log and the separate "badBlocks" count are reset together, so that they do not disagree.
    setMember(*vd, "bbm", none);
    setMember(*vd, "badBlocks", jsonNumber(0));
    event = "Bad-block log of virtual drive " + std::to_string(mbox[0]) + " cleared";
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

namespace {

uint64_t rd64(const uint8_t *p) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | p[k];
    return v;
}

Json *findArray(Json &view, uint64_t ref) {
    for (Json &a : arrayMember(view, "arrays")->arr)
        if (a.u("ref") == ref)
            return &a;
    return nullptr;
}

} // namespace

uint32_t applyArrayResize(Json &view, const uint8_t *rec, uint32_t len, std::string &event) {
    if (!rec || len < 288)
        return kFwBadParameter;
    uint64_t size = rd64(rec);
    uint16_t ref = rd16(rec + 10);
    Json *a = findArray(view, ref);
    if (!a)
        return kFwUnknownDevice;
    // An array grows up to its smallest drive and never shrinks.
    uint64_t smallest = UINT64_MAX;
    for (const Json &d : a->list("drives"))
        for (const Json &pd : view.list("drives"))
            if (pd.u("deviceId") == static_cast<uint64_t>(d.num))
                smallest = std::min<uint64_t>(smallest, pd.u("size"));
    // Both limits are included: an array of 600 blocks on drives of 1000 and 800 takes sizes from
    // 600 to 800.
    if (size < a->u("size") || size > smallest)
        return kFwNotAllowed;
    setMember(*a, "size", jsonNumber(static_cast<double>(size)));
    event = "Array " + std::to_string(ref) + " resized to " + std::to_string(size) + " blocks";
    return kFwOk;
}

// Changes the configuration at once and then starts a timed reconstruction over it, so the view
// holds the new layout while the progress still runs. Operation 0 enlarges the last span; 1 adds
// and 2 removes array members, and both set the RAID level. Bytes 4 to 7 of the record hold
// operation, level, drive count and percentage.
uint32_t applyReconStart(Json &view, const uint8_t *mbox, const uint8_t *rec, uint32_t len, uint64_t nowMs,
                         std::string &event) {
    Json *vd = nullptr;
    uint32_t st = checkLdRef(view, mbox, &vd);
    if (st != kFwOk)
        return st;
    // 136 bytes are 8 plus 32 drive entries of 4, so with the count held to 32 the reads in the
    // member loop stay inside the record.
    if (!rec || len < 136 || rec[6] == 0 || rec[6] > 32)
        return kFwBadParameter;
    if (hasOp(*vd))
        return kFwNotAllowed;
    uint8_t operation = rec[4], percent = rec[7];
    Json *spans = arrayMember(*vd, "spans");
    if (spans->arr.empty())
        return kFwBadParameter;
    if (operation == 0) {
        // Growth into the free space after the drive's last span.
        if (percent == 0 || percent > 100)
            return kFwBadParameter;
        Json &last = spans->arr.back();
        Json *a = findArray(view, last.u("array"));
        if (!a)
            return kFwUnknownDevice;
        // Free space runs from the end of the span to the nearest later span on the same array, or
        // to the array's end. A span ending at 1000, with another at 2000 in an array of 3000, can
        // grow by 1000, and 50 percent adds 500.
        uint64_t end = last.u("start") + last.u("blocks"), limit = a->u("size");
        for (const Json &v : view.list("vds"))
            for (const Json &s : v.list("spans"))
                if (s.u("array") == last.u("array") && s.u("start") >= end && s.u("start") < limit)
                    limit = s.u("start");
        if (limit <= end)
            return kFwNotAllowed;
        uint64_t grow = (limit - end) * percent / 100;
        setMember(last, "blocks", jsonNumber(static_cast<double>(last.u("blocks") + grow)));
        // Only a stated size needs this; without one ldBlocks derives it from the spans. At RAID 5
        // with four drives, 500 more blocks per drive add 1500.
        if (vd->has("size"))
            setMember(*vd, "size",
                      jsonNumber(static_cast<double>(vd->u("size") +
                                                     dataBlocks(vd->u("raid", 0), vd->u("drivesPerSpan", 1), grow))));
    } else {
        // Drives added to or removed from the drive's array.
        if (operation > 2)
            return kFwBadParameter;
        Json *a = findArray(view, spans->arr.front().u("array"));
        if (!a)
            return kFwUnknownDevice;
        Json *members = arrayMember(*a, "drives");
        for (uint8_t k = 0; k < rec[6]; ++k) {
            uint16_t id = rd16(rec + 8 + 4 * k);
            Json *pd = nullptr;
            for (Json &d : arrayMember(view, "drives")->arr)
                if (d.u("deviceId") == id)
                    pd = &d;
            if (!pd || rd16(rec + 10 + 4 * k) != pd->u("seqNum", 1))
                return kFwUnknownDevice;
            auto at = std::find_if(members->arr.begin(), members->arr.end(),
                                   [&](const Json &m) { return static_cast<uint64_t>(m.num) == id; });
            // Membership and state change together: a drive must be UGood to join and becomes
            // Online, and it goes back to UGood when it leaves.
            if (operation == 1) {
                if (at != members->arr.end() || pd->s("state") != "UGood")
                    return kFwNotAllowed;
                members->arr.push_back(jsonNumber(id));
                setMember(*pd, "state", jsonString("Online"));
            } else {
                if (at == members->arr.end())
                    return kFwNotAllowed;
                members->arr.erase(at);
                setMember(*pd, "state", jsonString("UGood"));
            }
        }
        // Taken from the array after the loop, so it includes the drives just added and leaves out
        // those removed.
        setMember(*vd, "drivesPerSpan", jsonNumber(static_cast<double>(members->arr.size())));
        setMember(*vd, "raid", jsonNumber(rec[5]));
    }
    // Sets the same four members as the start in applyLdOperation, whose pause and resume then
    // work on this operation.
    setMember(*vd, "ldOp", jsonNumber(static_cast<double>(kOpRecon)));
    setMember(*vd, "ldOpStartMs", jsonNumber(static_cast<double>(nowMs)));
    setMember(*vd, "ldOpDoneMs", jsonNumber(0));
    setMember(*vd, "ldOpPaused", jsonNumber(0));
    event = "Reconstruction started on virtual drive " + std::to_string(mbox[0]);
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

uint32_t applyMakeEpd(Json &view, const uint8_t *mbox, std::string &event) {
    uint16_t id = rd16(mbox);
    Json *pd = nullptr;
    for (Json &d : arrayMember(view, "drives")->arr)
        if (d.u("deviceId") == id)
            pd = &d;
    if (!pd)
        return kFwUnknownDevice;
    if (rd16(mbox + 2) != pd->u("seqNum", 1))
        return kFwStaleSequence;
    // The drive is set Online at the end, so it no longer passes this test once it has been
    // converted.
    if (pd->s("state") != "UGood")
        return kFwNotAllowed;
    // The drive becomes a one-drive volume of its own under the lowest free
    // target id and array reference, marked as an EPD in its parameters.
    uint64_t target = 0, ref = 0;
    auto used = [&](const char *list, const char *key, uint64_t v) {
        for (const Json &x : view.list(list))
            if (x.u(key) == v)
                return true;
        return false;
    };
    // Both searches run before the new array and drive are added. With target ids 0, 1 and 3
    // taken, this one ends at 2.
    while (used("vds", "targetId", target))
        ++target;
    while (used("arrays", "ref", ref))
        ++ref;
    Json array;
    setMember(array, "ref", jsonNumber(static_cast<double>(ref)));
    setMember(array, "size", jsonNumber(static_cast<double>(pd->u("size"))));
    Json drives;
    drives.kind = Json::Array;
    drives.arr.push_back(jsonNumber(id));
    setMember(array, "drives", drives);
    arrayMember(view, "arrays")->arr.push_back(array);
    Json vd, span, spans, patch, entry;
    setMember(vd, "targetId", jsonNumber(static_cast<double>(target)));
    setMember(vd, "raid", jsonNumber(0));
    setMember(vd, "drivesPerSpan", jsonNumber(1));
    // One drive at RAID 0, from block 0 over its full size, so the volume has the capacity of the
    // drive.
    setMember(span, "start", jsonNumber(0));
    setMember(span, "blocks", jsonNumber(static_cast<double>(pd->u("size"))));
    setMember(span, "array", jsonNumber(static_cast<double>(ref)));
    spans.kind = Json::Array;
    spans.arr.push_back(span);
    setMember(vd, "spans", spans);
    entry.kind = Json::Array;
    for (double v : {52.0, 1.0, 4.0})
        entry.arr.push_back(jsonNumber(v));
    patch.kind = Json::Array;
    patch.arr.push_back(entry);
    setMember(vd, "patch", patch);
    arrayMember(view, "vds")->arr.push_back(vd);
    setMember(*pd, "state", jsonString("Online"));
    event = "Drive " + std::to_string(id) + " made an EPD, target id " + std::to_string(target);
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

namespace {

bool isCache(const Json &v) { return v.u("sscd", 0) == 1 || v.u("sscd", 0) == 2; }

} // namespace

bool hasSscd(const Json &c) {
    for (const Json &v : c.list("vds"))
        if (isCache(v))
            return true;
    return false;
}

// Pools of SSD caching drives ("sscd": 1 or 2 and "sscdPool": [target ids]).
std::vector<uint8_t> buildSscdList(const Json &c, uint8_t target) {
    // The target picks one of three questions: 0xFF lists the caching drives themselves, a caching
    // drive lists its pool, and another target gets its own id once for each pool entry that names
    // it, or nothing.
    std::vector<uint8_t> ids;
    for (const Json &v : c.list("vds")) {
        if (target == 0xFF) {
            if (isCache(v))
                ids.push_back(static_cast<uint8_t>(v.u("targetId")));
        } else if (v.u("targetId") == target && isCache(v)) {
            for (const Json &t : v.list("sscdPool"))
                ids.push_back(static_cast<uint8_t>(t.num));
        } else if (isCache(v)) {
            for (const Json &t : v.list("sscdPool"))
                if (static_cast<uint8_t>(t.num) == target)
                    ids.push_back(target);
        }
    }
    // Each id accounts for 16 bytes, and an empty list still gets 16. Three ids make 48 bytes,
    // with the size at 0, the count at 4 and the ids in bytes 11 to 13.
    std::vector<uint8_t> b(ids.size() < 1 ? 16 : ids.size() * 16, 0);
    put16(b, 0, b.size());
    put16(b, 4, ids.size());
    for (size_t k = 0; k < ids.size(); ++k)
        put8(b, 11 + k, ids[k]);
    return b;
}

uint32_t applySscdSet(Json &view, const uint8_t *mbox, const uint8_t *rec, uint32_t len, std::string &event) {
    if (!rec || len < 11)
        return kFwBadParameter;
    uint32_t count = static_cast<uint32_t>(rec[4] | (rec[5] << 8) | (rec[6] << 16) | (rec[7] << 24));
    // Added in 64 bits, because a count near the 32-bit limit would otherwise wrap and pass.
    if (11 + static_cast<uint64_t>(count) > len)
        return kFwBadParameter;
    // The first caching drive is the fallback; one whose target id is in the mailbox takes its
    // place.
    Json *cache = nullptr;
    for (Json &v : arrayMember(view, "vds")->arr)
        if (isCache(v) && (!cache || v.u("targetId") == mbox[0]))
            cache = &v;
    if (!cache)
        return kFwNotAllowed;
    // The pool is built aside and stored after the loop, so one refused member leaves the old pool
    // as it was. Members must exist and may not be caching drives themselves. A count of 0 empties
    // the pool.
    Json pool;
    pool.kind = Json::Array;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t t = rec[11 + k];
        Json *vd = findLd(view, t);
        if (!vd || isCache(*vd))
            return kFwUnknownDevice;
        pool.arr.push_back(jsonNumber(t));
    }
    setMember(*cache, "sscdPool", pool);
    event = "SSD cache pool of virtual drive " + std::to_string(cache->u("targetId")) + " holds " +
            std::to_string(count) + " virtual drive(s)";
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

// Turns blocks per drive into the data blocks of a span. Four drives of 1000 give 4000 at level 0,
// 2000 at 1, 3000 at 5 and 2000 at 6; an unknown level counts like 0. The tests at 5 and 6 keep
// the unsigned subtraction from wrapping when there are too few drives.
uint64_t dataBlocks(uint64_t prl, uint64_t drives, uint64_t blocks) {
    switch (prl) {
    case 0:
        return drives * blocks;
    case 1:
    case 0x11:
        return drives * blocks / 2;
    case 5:
        return drives > 1 ? (drives - 1) * blocks : 0;
    case 6:
        return drives > 2 ? (drives - 2) * blocks : 0;
    default:
        return drives * blocks;
    }
}

// A stated size wins over the spans. Otherwise the spans are added up: two of 1000 blocks on three
// drives each at level 5 give 2000 + 2000 = 4000.
uint64_t ldBlocks(const Json &ctrl, const Json &vd) {
    if (vd.has("size"))
        return vd.u("size");
    uint64_t total = 0;
    for (const Json &span : vd.list("spans")) {
        uint64_t drives = vd.u("drivesPerSpan", 0);
        // Without a drive count on the volume, the members of the span's own array are counted,
        // since arrays may differ in width.
        if (drives == 0)
            for (const Json &a : ctrl.list("arrays"))
                if (a.u("ref") == span.u("array"))
                    drives = a.list("drives").size();
        total += dataBlocks(vd.u("raid", 0), drives, span.u("blocks"));
    }
    return total;
}

} // namespace parvelsim
