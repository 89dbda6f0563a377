/*
 * Applies firmware requests to a Json view of one simulated controller. controllerView lays the
 * stored state over the scenario, an apply function checks the request and edits the view, and
 * storeView keeps the listed members, so an edit lasts only once it is stored. Requests on a
 * single drive name it by id and sequence number; setDriveState raises that number, which makes
 * references read earlier stale. Virtual drive states are derived from their member drives by
 * recomputeVdStates. Lock keys are handled apart, in a store of their own, by applyLockKey. The
 * event text is set only on success.
 */
#include "SimFirmware.h"

#include <ctime>
#include <set>
#include <vector>

namespace parvelsim {

namespace {

// Puts the value together from single bytes, so the pointer needs no alignment and the host's byte
// order does not matter: 34 12 gives 0x1234.
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The upper half is widened before the shift; as a plain int, a value with its top bit set would
// overflow.
uint32_t rd32(const uint8_t *p) { return static_cast<uint32_t>(rd16(p)) | (static_cast<uint32_t>(rd16(p + 2)) << 16); }
uint64_t rd64(const uint8_t *p) { return static_cast<uint64_t>(rd32(p)) | (static_cast<uint64_t>(rd32(p + 4)) << 32); }

Json *list(Json &view, const std::string &key) { return arrayMember(view, key); }

// The pointer goes into the drives list itself, so edits through it change the view. It holds only
// as long as that list is not resized. Null means the id is unknown.
Json *findDrive(Json &view, uint16_t id) {
    for (Json &d : list(view, "drives")->arr)
        if (d.u("deviceId") == id)
            return &d;
    return nullptr;
}

// The state may be a number or a name in the scenario, while setDriveState writes numbers. A
// missing state and an unlisted name both read as 0x00, the same as UGood.
uint64_t driveState(const Json &d) {
    const Json *s = d.get("state");
    if (!s)
        return 0;
    if (s->kind == Json::Number)
        return static_cast<uint64_t>(s->num);
    static const struct {
        const char *n;
        uint16_t v;
    } names[] = {
        {"UGood", 0x00},  {"UBad", 0x01},    {"HotSpare", 0x02}, {"Offline", 0x10},
        {"Failed", 0x11}, {"Rebuild", 0x14}, {"Online", 0x18},   {"JBOD", 0x40},
    };
    for (const auto &n : names)
        if (s->str == n.n)
            return n.v;
    return 0;
}

// The sequence number moves with the state. A drive without one counts as 1 and goes to 2, so a
// request still carrying 1 is then refused as stale.
void setDriveState(Json &d, uint16_t state) {
    setMember(d, "state", jsonNumber(state));
    setMember(d, "seqNum", jsonNumber(static_cast<double>(d.u("seqNum", 1) + 1)));
}

// Array members and spares together. A drive in this set cannot join a new array or become a
// spare, even when its state reads 0x00.
std::set<uint16_t> usedDrives(const Json &view) {
    std::set<uint16_t> used;
    for (const Json &a : view.list("arrays"))
        for (const Json &id : a.list("drives"))
            used.insert(static_cast<uint16_t>(id.num));
    for (const Json &s : view.list("spares"))
        used.insert(static_cast<uint16_t>(s.u("deviceId")));
    return used;
}

} // namespace

uint32_t firmwareClock(const Json &view) {
    // A clock given by the scenario replaces the host's, so results that carry a time can be
    // repeated.
    if (view.has("fwClock"))
        return static_cast<uint32_t>(view.u("fwClock"));
    // Seconds since 2000-01-01 00:00 on the host's local clock.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // timegm reads the local wall-clock fields as if they were UTC, which keeps the zone offset in
    // the result: local midnight at the start of 2000 gives 0 in any zone.
    return static_cast<uint32_t>(timegm(&local) - 946684800);
}

// The cache policy a drive runs with under default policy `dflt`: write back
// falls back to write through while the battery cannot protect the cache
// (absent, missing pack or to be replaced), unless the policy keeps write
// back on a bad battery (0x10). Without a battery in the scenario the cache
// counts as protected.
uint8_t runningCachePolicy(const Json &ctrl, uint8_t dflt) {
    const Json *bat = ctrl.get("battery");
    if (!(dflt & 0x01) || (dflt & 0x10) || bat == nullptr)
        return dflt;
    const uint64_t fw = bat->u("fwStatus");
    // A battery entry without "present" counts as fitted. With status bit 10 set, policy 0x05 runs
    // as 0x04, while 0x15 was already returned unchanged above.
    const bool unprotected = !bat->flag("present", true) || (fw & 0x1) || (fw & (1u << 10));
    return unprotected ? static_cast<uint8_t>(dflt & ~0x01) : dflt;
}

// Checks the whole record first, collecting new arrays, virtual drives and spares in local lists,
// and changes the configuration only after the last check. A refusal at the third virtual drive
// therefore leaves no array behind from the same record. The record is a 32-byte header followed
// by the arrays, the virtual drives and the spares, in that order.
uint32_t applyCfgAdd(Json &view, const uint8_t *rec, uint32_t len, bool extArrays, std::string &event) {
    if (!rec || len < 32)
        return kFwBadParameter;
    uint64_t size = rd32(rec), arrays = rd16(rec + 4), arraySize = rd16(rec + 6), lds = rd16(rec + 8),
             ldSize = rd16(rec + 10), spares = rd16(rec + 12), spareSize = rd16(rec + 14);
    // Both forms have a 32-byte head and 32 member slots: 32 + 32 * 16 = 544 with the long slots,
    // 32 + 32 * 8 = 288 with the short ones.
    uint64_t wantArray = extArrays ? 544 : 288;
    // An entry size is checked only when its count is not zero; with a zero count it adds nothing
    // to the total below.
    if ((arrays && arraySize != wantArray) || (lds && ldSize != 256) || (spares && spareSize != 40))
        return kFwBadParameter;
    // One short array and one virtual drive end at 32 + 288 + 256 = 576. The entries must fit the
    // size the record states, and that size must fit the buffer, so the reads below stay inside
    // it. The sum is done in 64 bits and cannot wrap with 16-bit counts and sizes.
    uint64_t end = 32 + arrays * arraySize + lds * ldSize + spares * spareSize;
    if (end > size || size > len)
        return kFwBadParameter;

    std::set<uint16_t> used = usedDrives(view);
    std::set<uint64_t> refs;
    for (const Json &a : view.list("arrays"))
        refs.insert(a.u("ref"));
    std::set<uint64_t> targets;
    for (const Json &v : view.list("vds"))
        targets.insert(v.u("targetId"));

    struct NewArray {
        uint16_t ref;
        uint64_t size;
        std::vector<uint16_t> drives;
    };
    std::vector<NewArray> newArrays;
    // These two sets track what the record itself has named so far. The view does not know of it
    // yet, so a repeated array reference or a drive given two roles would otherwise pass.
    std::set<uint64_t> recordRefs;
    std::set<uint16_t> claimed;
    for (uint64_t i = 0; i < arrays; ++i) {
        const uint8_t *a = rec + 32 + i * arraySize;
        // The long form has a 16-bit drive count at byte 8 and the reference at 12; the short form
        // has an 8-bit count and the reference at 10.
        uint16_t ref = rd16(a + (extArrays ? 12 : 10));
        unsigned n = extArrays ? rd16(a + 8) : a[8];
        // The array entry has room for 32 members, so a higher count would read into the next
        // entry.
        if (n == 0 || n > 32 || recordRefs.count(ref))
            return kFwBadParameter;
        recordRefs.insert(ref);
        if (refs.count(ref)) {
            // An existing array, named again for a drive in its free space:
            // it must name the same drives.
            for (const Json &ea : view.list("arrays")) {
                if (ea.u("ref") != ref)
                    continue;
                const std::vector<Json> &ids = ea.list("drives");
                if (ids.size() != n)
                    return kFwNotAllowed;
                // Order counts as well: an array of drives 4 and 5 named as 5 and 4 is refused.
                for (unsigned k = 0; k < n; ++k)
                    if (rd16(a + 32 + k * (extArrays ? 16 : 8)) != static_cast<uint16_t>(ids[k].num))
                        return kFwNotAllowed;
            }
            // Its drives are in use already and would fail the checks for new members, so nothing
            // more is done with it.
            continue;
        }
        NewArray na{ref, rd64(a), {}};
        for (unsigned k = 0; k < n; ++k) {
            const uint8_t *m = a + 32 + k * (extArrays ? 16 : 8);
            uint16_t id = rd16(m);
            Json *d = findDrive(view, id);
            if (!d)
                return kFwUnknownDevice;
            // A new member must be unconfigured and good, in no array or spare entry of the view,
            // and not taken earlier in this record.
            if (driveState(*d) != 0x00 || used.count(id) || claimed.count(id))
                return kFwNotAllowed;
            // The caller must have seen the drive's latest state; a change since then has raised
            // the number.
            if (rd16(m + 2) != d->u("seqNum", 1))
                return kFwStaleSequence;
            // The array size is what is taken from each member, so the smallest drive sets the
            // limit.
            if (na.size > d->u("size"))
                return kFwBadParameter;
            claimed.insert(id);
            na.drives.push_back(id);
        }
        newArrays.push_back(na);
    }
    std::vector<Json> newVds;
    for (uint64_t i = 0; i < lds; ++i) {
        const uint8_t *l = rec + 32 + arrays * arraySize + i * 256;
        uint8_t target = l[0];
        unsigned depth = l[37];
        if (targets.count(target))
            return kFwNotAllowed;
        // The spans start at byte 64 and take 24 bytes each, so 8 of them fill the 256-byte entry
        // exactly: 64 + 8 * 24 = 256.
        if (depth == 0 || depth > 8)
            return kFwBadParameter;
        // Added at once, so a second entry with the same target in this record is refused too.
        targets.insert(target);
        Json v;
        v.kind = Json::Object;
        setMember(v, "targetId", jsonNumber(target));
        setMember(v, "seqNum", jsonNumber(1));
        std::string name;
        // A name of the full 16 characters has no terminator, hence the second limit.
        for (int k = 0; k < 16 && l[4 + k]; ++k)
            name += static_cast<char>(l[4 + k]);
        setMember(v, "name", jsonString(name));
        setMember(v, "defaultCachePolicy", jsonNumber(l[20]));
        setMember(v, "accessPolicy", jsonNumber(l[21]));
        setMember(v, "diskCachePolicy", jsonNumber(l[22]));
        // The default policy is kept as asked for, next to the one in effect given the battery at
        // this moment.
        setMember(v, "currentCachePolicy", jsonNumber(runningCachePolicy(view, l[20])));
        setMember(v, "raid", jsonNumber(l[32]));
        setMember(v, "rlq", jsonNumber(l[33]));
        setMember(v, "srl", jsonNumber(l[34]));
        setMember(v, "stripe", jsonNumber(l[35]));
        setMember(v, "drivesPerSpan", jsonNumber(l[36]));
        // The same value recomputeVdStates gives a virtual drive with no failed member; new
        // members were checked to be good.
        setMember(v, "state", jsonNumber(3));
        // The property bit byte (access, emulation, unmap) is kept as given.
        if (l[25] != 0) {
            Json patch, one;
            patch.kind = one.kind = Json::Array;
            // Offset 25, width 1 and the value: the byte's place in the entry it came from.
            one.arr = {jsonNumber(25), jsonNumber(1), jsonNumber(l[25])};
            patch.arr.push_back(one);
            setMember(v, "patch", patch);
        }
        Json spans;
        spans.kind = Json::Array;
        for (unsigned s = 0; s < depth; ++s) {
            const uint8_t *sp = l + 64 + 24 * s;
            uint16_t ref = rd16(sp + 16);
            // A span may lie on an array the view has or on one defined earlier in this same
            // record.
            if (!refs.count(ref) && !recordRefs.count(ref))
                return kFwBadParameter;
            Json span;
            span.kind = Json::Object;
            setMember(span, "start", jsonNumber(static_cast<double>(rd64(sp))));
            setMember(span, "blocks", jsonNumber(static_cast<double>(rd64(sp + 8))));
            setMember(span, "array", jsonNumber(ref));
            spans.arr.push_back(span);
        }
        setMember(v, "spans", spans);
        // Other values are dropped, and the member is then absent rather than zero.
        if (l[47] == 1 || l[47] == 2)
            setMember(v, "sscd", jsonNumber(l[47]));
        setMember(v, "created", jsonNumber(firmwareClock(view)));
        newVds.push_back(v);
    }
    std::vector<Json> newSpares;
    for (uint64_t i = 0; i < spares; ++i) {
        const uint8_t *sp = rec + 32 + arrays * arraySize + lds * 256 + i * 40;
        uint16_t id = rd16(sp);
        Json *d = findDrive(view, id);
        if (!d)
            return kFwUnknownDevice;
        // Because claimed also holds the members of this record's new arrays, one drive cannot be
        // both member and spare.
        if (driveState(*d) != 0x00 || used.count(id) || claimed.count(id))
            return kFwNotAllowed;
        claimed.insert(id);
        Json s;
        s.kind = Json::Object;
        setMember(s, "deviceId", jsonNumber(id));
        setMember(s, "type", jsonNumber(sp[4]));
        Json a;
        a.kind = Json::Array;
        // Sixteen 2-byte references from byte 8 end at byte 40, the end of the entry, so a larger
        // count is cut there.
        for (unsigned k = 0; k < sp[7] && k < 16; ++k)
            a.arr.push_back(jsonNumber(rd16(sp + 8 + 2 * k)));
        setMember(s, "arrays", a);
        newSpares.push_back(s);
    }

    // Everything checked: the configuration changes as a whole.
    for (const NewArray &na : newArrays) {
        Json a;
        a.kind = Json::Object;
        setMember(a, "ref", jsonNumber(na.ref));
        setMember(a, "size", jsonNumber(static_cast<double>(na.size)));
        Json ids;
        ids.kind = Json::Array;
        // Each id was found during the checks, so the lookup cannot fail here. Going to Online
        // also raises each drive's sequence number.
        for (uint16_t id : na.drives) {
            ids.arr.push_back(jsonNumber(id));
            setDriveState(*findDrive(view, id), 0x18);
        }
        setMember(a, "drives", ids);
        list(view, "arrays")->arr.push_back(a);
    }
    for (const Json &v : newVds)
        list(view, "vds")->arr.push_back(v);
    for (const Json &s : newSpares) {
        Json *d = findDrive(view, static_cast<uint16_t>(s.u("deviceId")));
        setDriveState(*d, 0x02);
        setMember(*d, (s.u("type") & 1) ? "dedicatedSpare" : "globalSpare", [] {
            Json t;
            t.kind = Json::Bool;
            t.b = true;
            return t;
        }());
        list(view, "spares")->arr.push_back(s);
    }
    // Only new arrays are counted; an existing array named again is not.
    event = "Configuration added: " + std::to_string(newVds.size()) + " virtual drive(s), " +
            std::to_string(newArrays.size()) + " array(s), " + std::to_string(newSpares.size()) + " spare(s)";
    return kFwOk;
}

// Mailbox byte 0 is the target and bytes 2-3 the sequence number the caller last saw. Removing the
// virtual drive can also free arrays, their drives and dedicated spares, in that order, because
// each step depends on what the one before took away.
uint32_t applyLdDelete(Json &view, const uint8_t *mbox, std::string &event) {
    uint8_t target = mbox[0];
    uint16_t seq = rd16(mbox + 2);
    std::vector<Json> &vds = list(view, "vds")->arr;
    // The list size stands for "not found".
    size_t at = vds.size();
    for (size_t i = 0; i < vds.size(); ++i)
        if (vds[i].u("targetId") == target)
            at = i;
    if (at == vds.size())
        return kFwUnknownDevice;
    if (seq != vds[at].u("seqNum", 1))
        return kFwStaleSequence;
    vds.erase(vds.begin() + static_cast<long>(at));
    // Arrays no virtual drive uses any more are freed with their drives.
    std::set<uint64_t> inUse;
    // Gathered after the erase, so the deleted drive no longer holds its arrays. With two virtual
    // drives on array 0, deleting the first keeps the array and deleting the second frees it.
    for (const Json &v : vds)
        for (const Json &s : v.list("spans"))
            inUse.insert(s.u("array"));
    std::vector<Json> &arrays = list(view, "arrays")->arr;
    std::set<uint64_t> freed;
    // The index moves on only past an array that stays; an erase brings the next one into the same
    // place.
    for (size_t i = 0; i < arrays.size();) {
        if (inUse.count(arrays[i].u("ref"))) {
            ++i;
            continue;
        }
        freed.insert(arrays[i].u("ref"));
        // Every member found goes back to 0x00 whatever state it was in, a failed one included,
        // and gets a new sequence number.
        for (const Json &id : arrays[i].list("drives"))
            if (Json *d = findDrive(view, static_cast<uint16_t>(id.num)))
                setDriveState(*d, 0x00);
        arrays.erase(arrays.begin() + static_cast<long>(i));
    }
    // Dedicated spares lose the arrays that went; one left with none is free.
    std::vector<Json> &spares = list(view, "spares")->arr;
    for (size_t i = 0; i < spares.size();) {
        Json &s = spares[i];
        // Bit 0 of the type marks a dedicated spare. Global spares are tied to no array and stay.
        if (!(s.u("type") & 1)) {
            ++i;
            continue;
        }
        Json *refs = member(s, "arrays");
        if (refs) {
            std::vector<Json> kept;
            // A spare dedicated to arrays 0 and 1 keeps 1 when only 0 was freed, and stays a
            // spare.
            for (const Json &r : refs->arr)
                if (!freed.count(static_cast<uint64_t>(r.num)))
                    kept.push_back(r);
            refs->arr = kept;
        }
        // A spare entry without an "arrays" list is left alone; only a list that is present and
        // empty releases the drive.
        if (refs && refs->arr.empty()) {
            if (Json *d = findDrive(view, static_cast<uint16_t>(s.u("deviceId")))) {
                setDriveState(*d, 0x00);
                setMember(*d, "dedicatedSpare", jsonNumber(0));
            }
            spares.erase(spares.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
    event = "Virtual drive " + std::to_string(target) + " deleted, " + std::to_string(freed.size()) + " array(s) freed";
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

namespace {

// Offline, Failed and Rebuild. A rebuilding drive counts as failed because its data is not
// complete yet.
bool failedState(uint64_t s) { return s == 0x10 || s == 0x11 || s == 0x14; }

bool isMember(const Json &view, uint16_t id) {
    for (const Json &a : view.list("arrays"))
        for (const Json &m : a.list("drives"))
            if (static_cast<uint16_t>(m.num) == id)
                return true;
    return false;
}

} // namespace

// Bytes 0-1 are the drive id and bytes 2-3 its sequence number. The apply functions for single
// drives call this first, and after kFwOk they use findDrive's result without a null check.
uint32_t checkPdRef(Json &view, const uint8_t *mbox) {
    Json *d = findDrive(view, rd16(mbox));
    if (!d)
        return kFwUnknownDevice;
    if (rd16(mbox + 2) != d->u("seqNum", 1))
        return kFwStaleSequence;
    return kFwOk;
}

// Works the states out afresh from the member drives, so it must run after the drive states have
// been changed, not before.
void recomputeVdStates(Json &view) {
    std::vector<Json> &vds = list(view, "vds")->arr;
    for (Json &v : vds) {
        unsigned failed = 0;
        for (const Json &s : v.list("spans"))
            for (const Json &a : view.list("arrays"))
                if (a.u("ref") == s.u("array"))
                    for (const Json &m : a.list("drives")) {
                        Json *d = findDrive(view, static_cast<uint16_t>(m.num));
                        // A member the view does not list counts as failed, as when an array is
                        // imported without all its drives.
                        if (!d || failedState(driveState(*d)))
                            ++failed;
                    }
        uint64_t raid = v.u("raid");
        // The failures are summed over all spans. RAID 6 with two failed members gets state 2 and
        // with three state 0; RAID 0 goes to 0 with the first one.
        unsigned tolerated = raid == 0 ? 0 : raid == 6 ? 2 : 1;
        setMember(v, "state", jsonNumber(failed == 0 ? 3 : failed <= tolerated ? 2 : 0));
    }
}

uint32_t applyPdStateSet(Json &view, const uint8_t *mbox, std::string &event) {
    uint32_t st = checkPdRef(view, mbox);
    if (st != kFwOk)
        return st;
    uint16_t id = rd16(mbox);
    Json *d = findDrive(view, id);
    uint64_t from = driveState(*d), to = rd32(mbox + 4);
    bool member = isMember(view, id);
    bool ok = false;
    // A drive outside the arrays moves between good and bad or good and JBOD, but not from bad to
    // JBOD directly. A member moves between Online and Offline or Failed. A hot spare fits neither
    // set and is refused, and so is a rebuilding member.
    if (!member)
        ok = (from == 0x00 && (to == 0x01 || to == 0x40)) || (from == 0x01 && to == 0x00) ||
             (from == 0x40 && to == 0x00);
    else
        ok = (from == 0x18 && (to == 0x10 || to == 0x11)) || ((from == 0x10 || from == 0x11) && to == 0x18);
    if (!ok)
        return kFwNotAllowed;
    setDriveState(*d, static_cast<uint16_t>(to));
    // Needs the new drive state in place: one RAID 5 member set Offline takes its virtual drive
    // from 3 to 2.
    recomputeVdStates(view);
    event = "Drive " + std::to_string(id) + " state " + std::to_string(from) + " to " + std::to_string(to);
    return kFwOk;
}

// The record starts with a drive reference as checkPdRef reads it, then the type at byte 4, the
// array count at 7 and the array references from 8.
uint32_t applyMakeSpare(Json &view, const uint8_t *rec, uint32_t len, std::string &event) {
    if (!rec || len < 40)
        return kFwBadParameter;
    uint32_t st = checkPdRef(view, rec);
    if (st != kFwOk)
        return st;
    uint16_t id = rd16(rec);
    Json *d = findDrive(view, id);
    // The state alone is not enough, as a scenario may list a drive in an array while its state
    // reads 0x00.
    if (driveState(*d) != 0x00 || usedDrives(view).count(id))
        return kFwNotAllowed;
    uint8_t type = rec[4];
    unsigned count = rec[7];
    // A dedicated spare needs at least one array, and 16 references fill the record up to byte 40.
    if ((type & 1) && (count == 0 || count > 16))
        return kFwBadParameter;
    Json refs;
    refs.kind = Json::Array;
    // For a global spare the loop does not run, so its list stays empty whatever count the record
    // carries.
    for (unsigned k = 0; (type & 1) && k < count; ++k) {
        uint16_t ref = rd16(rec + 8 + 2 * k);
        bool found = false;
        for (const Json &a : view.list("arrays"))
            found = found || a.u("ref") == ref;
        // Refused before anything is stored, so one unknown array rejects the whole request.
        if (!found)
            return kFwBadParameter;
        refs.arr.push_back(jsonNumber(ref));
    }
    Json s;
    s.kind = Json::Object;
    setMember(s, "deviceId", jsonNumber(id));
    setMember(s, "type", jsonNumber(type));
    setMember(s, "arrays", refs);
    list(view, "spares")->arr.push_back(s);
    setDriveState(*d, 0x02);
    setMember(*d, (type & 1) ? "dedicatedSpare" : "globalSpare", jsonNumber(1));
    event = "Drive " + std::to_string(id) + ((type & 1) ? " dedicated" : " global") + " hot spare";
    return kFwOk;
}

uint32_t applyRemoveSpare(Json &view, const uint8_t *mbox, std::string &event) {
    uint32_t st = checkPdRef(view, mbox);
    if (st != kFwOk)
        return st;
    uint16_t id = rd16(mbox);
    std::vector<Json> &spares = list(view, "spares")->arr;
    // The spares list decides here, not the drive's state: a drive without an entry is refused
    // even if its state says hot spare.
    for (size_t i = 0; i < spares.size(); ++i)
        if (spares[i].u("deviceId") == id) {
            spares.erase(spares.begin() + static_cast<long>(i));
            Json *d = findDrive(view, id);
            setDriveState(*d, 0x00);
            // Both marks are cleared, so the entry's type need not be looked at.
            setMember(*d, "globalSpare", jsonNumber(0));
            setMember(*d, "dedicatedSpare", jsonNumber(0));
            event = "Drive " + std::to_string(id) + " no longer a hot spare";
            return kFwOk;
        }
    return kFwNotAllowed;
}

uint32_t applyRebuildStart(Json &view, const uint8_t *mbox, uint64_t nowMs, std::string &event) {
    uint32_t st = checkPdRef(view, mbox);
    if (st != kFwOk)
        return st;
    uint16_t id = rd16(mbox);
    Json *d = findDrive(view, id);
    uint64_t s = driveState(*d);
    // Only an array member that is Offline or Failed can be rebuilt; a second start on the same
    // drive is refused, as its state is then 0x14.
    if (!isMember(view, id) || (s != 0x10 && s != 0x11))
        return kFwNotAllowed;
    setDriveState(*d, 0x14);
    // Only the start time is recorded. Nothing here moves the drive on from 0x14, and its virtual
    // drive goes on counting it as failed.
    setMember(*d, "rebuildStartMs", jsonNumber(static_cast<double>(nowMs)));
    recomputeVdStates(view);
    event = "Rebuild started on drive " + std::to_string(id);
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

namespace {

const uint32_t kKeyExists = 0x43, kVerifyNotAllowed = 0x45, kVerifyFailed = 0x46, kRekeyNotAllowed = 0x47,
               kKeyInvalid = 0x48;

// A salted, iterated 64-bit digest: enough for a stand-in to compare keys
// without keeping them.
std::string digest(const std::string &salt, const std::string &text) {
    // Each character is folded in by xor and multiply. The shift at the end of a round brings high
    // bits back down, since multiplying carries changes only upwards. The result is 8 bytes as
    // hex, low byte first, and must stay the same for stored digests to match.
    uint64_t h = 1469598103934665603ull;
    for (int round = 0; round < 1000; ++round) {
        for (char c : salt + text) {
            h ^= static_cast<uint8_t>(c);
            h *= 1099511628211ull;
        }
        h ^= h >> 29;
    }
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(h >> (8 * i));
    return hexOf(b, 8);
}

// Reads text that ends at the first zero byte or at the end of its room, so a full field needs no
// terminator.
std::string field(const uint8_t *p, size_t room) {
    size_t n = 0;
    while (n < room && p[n])
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// The firmware's rule for a security key: 8 to 32 characters with an upper-
// and a lower-case letter, a digit and another character.
bool goodKey(const std::string &k) {
    bool up = false, low = false, dig = false, other = false;
    for (char c : k) {
        if (c >= 'A' && c <= 'Z')
            up = true;
        else if (c >= 'a' && c <= 'z')
            low = true;
        else if (c >= '0' && c <= '9')
            dig = true;
        else
            other = true;
    }
    // Length is counted in bytes, and each byte outside A-Z, a-z and 0-9 counts as the other kind,
    // a space included. "Abcdef1" fails on its length, "Abcdefg1" for want of the other kind.
    return k.size() >= 8 && k.size() <= 32 && up && low && dig && other;
}

std::string newSalt() {
    static uint64_t counter = 0;
    // The counter makes two salts from the same second differ within one process.
    uint64_t v = (static_cast<uint64_t>(time(nullptr)) << 20) ^ (++counter * 0x9E3779B97F4A7C15ull);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return hexOf(b, 8);
}

} // namespace

// Keeps only digests of the key and pass phrase in the store, so a check digests what it is given
// with the stored salt and compares. Replacing a key takes two requests, create and rekey, and
// either may come first.
uint32_t applyLockKey(Json &store, uint32_t opcode, const uint8_t *mbox, uint8_t *data, uint32_t len) {
    if (store.kind != Json::Object)
        store.kind = Json::Object;
    bool assigned = store.flag("assigned", false);
    auto matches = [&](const std::string &key) {
        return assigned && digest(store.s("salt"), key) == store.s("keyDigest");
    };
    switch (opcode) {
    case 0x01150100: { // create
        // The last field, the key id, starts at 108 and has 256 bytes, so it ends at 364.
        if (!data || len < 364)
            return kFwBadParameter;
        bool replace = (mbox[0] & 0x04) != 0;
        // A change either follows a rekey with the current key, or comes
        // first and waits for that rekey (staged below).
        bool staged = assigned && replace && !store.flag("rekeyAllowed", false);
        // With a key assigned and the replace bit set, the new key is written directly if a rekey
        // came before, and staged if not. Without the bit it is refused.
        if (assigned && !replace)
            return kKeyExists;
        bool ekms = (mbox[0] & 0x10) != 0;
        // One byte more than the longest key is read, so a key of 33 characters reaches goodKey as
        // too long rather than being cut to a valid 32.
        std::string key = field(data, 33), phrase = field(data + 36, 33), id = field(data + 108, 256);
        if (!ekms && !goodKey(key))
            return kKeyInvalid;
        std::string salt = newSalt();
        if (staged) {
            // The pending values have their own salt and names because the current key must still
            // match until the rekey confirms the change.
            setMember(store, "pendingSalt", jsonString(salt));
            setMember(store, "pendingKeyDigest", jsonString(ekms ? "" : digest(salt, key)));
            setMember(store, "pendingPhraseDigest", jsonString(phrase.empty() ? "" : digest(salt, phrase)));
            setMember(store, "pendingKeyId", jsonString(id));
            setMember(store, "pending", jsonNumber(1));
            return kFwOk;
        }
        setMember(store, "assigned", jsonNumber(1));
        setMember(store, "salt", jsonString(salt));
        setMember(store, "keyDigest", jsonString(ekms ? "" : digest(salt, key)));
        setMember(store, "phraseDigest", jsonString(phrase.empty() ? "" : digest(salt, phrase)));
        setMember(store, "keyId", jsonString(id));
        setMember(store, "volatile", jsonNumber((mbox[0] >> 5) & 1));
        // The permission from a rekey serves for one change; the next needs another.
        setMember(store, "rekeyAllowed", jsonNumber(0));
        return kFwOk;
    }
    case 0x01150500: // verify
        if (!data || len < 104)
            return kFwBadParameter;
        if (!assigned)
            return kVerifyNotAllowed;
        return matches(field(data, 33)) ? kFwOk : kVerifyFailed;
    case 0x01150700: // rekey: the current key must be given
        if (!data || len < 104)
            return kFwBadParameter;
        if (!assigned)
            return kRekeyNotAllowed;
        // A wrong key also cancels a staged change, so the create must then be sent again before a
        // rekey can complete it.
        if (!matches(field(data, 33))) {
            setMember(store, "pending", jsonNumber(0));
            return kVerifyFailed;
        }
        // Create came first: its staged values take over now, salt included, as the new digests
        // match only with it.
        if (store.flag("pending", false)) {
            setMember(store, "salt", jsonString(store.s("pendingSalt")));
            setMember(store, "keyDigest", jsonString(store.s("pendingKeyDigest")));
            setMember(store, "phraseDigest", jsonString(store.s("pendingPhraseDigest")));
            setMember(store, "keyId", jsonString(store.s("pendingKeyId")));
            setMember(store, "pending", jsonNumber(0));
            return kFwOk;
        }
        // No change is waiting, so this rekey only lets the next create write directly.
        setMember(store, "rekeyAllowed", jsonNumber(1));
        return kFwOk;
    case 0x01150800: { // from escrow: the pass phrase unlocks
        if (!data || len < 104)
            return kFwBadParameter;
        std::string phrase = field(data, 33);
        // Checked against the digest of the pass phrase, not that of the key. A store without a
        // pass phrase is refused.
        if (!assigned || store.s("phraseDigest").empty() || digest(store.s("salt"), phrase) != store.s("phraseDigest"))
            return 0x49;
        return kFwOk;
    }
    case 0x01150900: // destroy
        if (!assigned)
            return kFwNotAllowed;
        // Takes everything with it, the salt and a staged change included, so the next create
        // starts as on a controller without a key.
        store.obj.clear();
        return kFwOk;
    case 0x01150301: { // key id
        if (!data || len < 256)
            return kFwBadParameter;
        std::string id = assigned ? store.s("keyId") : std::string(mbox[2] ? "SimKeyId" : "");
        // All 256 bytes are written, so nothing of the caller's earlier data remains after the id.
        for (size_t k = 0; k < 256; ++k)
            data[k] = k < id.size() ? static_cast<uint8_t>(id[k]) : 0;
        return kFwOk;
    }
    case 0x01150302:
        if (!data || len < 256)
            return kFwBadParameter;
        if (!assigned)
            return kFwNotAllowed;
        // Changes the id alone; the salt and the digests stay, and the same key still verifies.
        setMember(store, "keyId", jsonString(field(data, 256)));
        return kFwOk;
    case 0x01150200: { // a key the firmware suggests
        if (!data || len < 256)
            return kFwBadParameter;
        static const char suggestion[] = "Sim-Suggest-7q";
        // The size of the array includes the terminator, which is left out here; the rest of the
        // buffer becomes zero.
        for (size_t k = 0; k < 256; ++k)
            data[k] = k < sizeof suggestion - 1 ? static_cast<uint8_t>(suggestion[k]) : 0;
        return kFwOk;
    }
    default:
        return 0x02;
    }
}

} // namespace parvelsim

namespace parvelsim {

namespace {
// The members that outlast a request, used both for loading and for storing. A top-level member
// that an apply function changes must be named here, or storeView drops the change.
const char *const kViewKeys[] = {
    "arrays", "vds", "spares", "drives", "eventLog", "foreignConfigs", "pinned", "phys", "lanes", "muxes", "prState",
    "maintenance", "battery", "events", "tty", "snapdump", "dpm",
    // settings written at once (SimCtrlSettings.cpp)
    "debugWrites", "maintenanceModeSet", "personalitySet", "personality", "mfcRecord", "autoCfgRecord", "autoConfig",
    "autoCfgReads", "linkConfigSet", "cfgPages", "aecState"};
}

Json controllerView(const Json &state, const Json &c, uint32_t id) {
    // Starts from the scenario, and each kept member replaces the scenario's as a whole. An
    // emptied "vds" list thus stays empty and the scenario's drives do not come back.
    Json view = c;
    const Json *cfg = state.get("cfg" + std::to_string(id));
    if (cfg && cfg->kind == Json::Object)
        for (const char *key : kViewKeys)
            if (const Json *v = cfg->get(key))
                setMember(view, key, *v);
    const Json *keys = state.get("keys" + std::to_string(id));
    // Derived on each load from the key store. It is not among the kept keys, so storeView does
    // not write it.
    if (keys && keys->flag("assigned", false))
        setMember(view, "lockKeyAssigned", jsonNumber(1));
    return view;
}

void storeView(Json &state, uint32_t id, const Json &view) {
    // Built afresh, so a member the view no longer has is dropped from the state too, and the next
    // load shows the scenario's value again.
    Json cfg;
    cfg.kind = Json::Object;
    for (const char *key : kViewKeys)
        if (const Json *v = view.get(key))
            setMember(cfg, key, *v);
    if (state.kind != Json::Object)
        state.kind = Json::Object;
    setMember(state, "cfg" + std::to_string(id), cfg);
}

} // namespace parvelsim

namespace parvelsim {

uint32_t applyOperationStart(Json &view, uint32_t opcode, const uint8_t *mbox, uint64_t nowMs, std::string &event) {
    uint32_t st = checkPdRef(view, mbox);
    if (st != kFwOk)
        return st;
    // This operation names a second drive at mailbox byte 4. It only has to exist with the right
    // sequence number; the progress is recorded on the first.
    if (opcode == 0x020B0100 && (st = checkPdRef(view, mbox + 4)) != kFwOk)
        return st;
    Json *d = findDrive(view, rd16(mbox));
    unsigned bit;
    switch (opcode) {
    case 0x02050100:
        bit = 2;
        break;
    case 0x020B0100:
        bit = 3;
        break;
    case 0x020F0300:
        bit = 6;
        break;
    default:
        bit = (mbox[4] & 0x40) ? 6 : 4;
        break; // sanitize types carry 0x40
    }
    // A drive holds one running operation: a later start replaces both the number and the start
    // time. The drive's state and sequence number stay as they are, so the same reference can be
    // used again.
    setMember(*d, "progressOp", jsonNumber(bit));
    setMember(*d, "progressStartMs", jsonNumber(static_cast<double>(nowMs)));
    event = "Operation " + std::to_string(bit) + " started on drive " + std::to_string(rd16(mbox));
    return kFwOk;
}

} // namespace parvelsim

namespace parvelsim {

namespace {

// The positions come out in ascending order, which the import and the clear rely on when they
// erase from the back. Index 255 takes all configurations; one past the end gives an empty result.
std::vector<size_t> chosen(const Json &view, uint8_t index) {
    std::vector<size_t> idx;
    size_t n = view.list("foreignConfigs").size();
    for (size_t i = 0; i < n; ++i)
        if (index == 255 || i == index)
            idx.push_back(i);
    return idx;
}

} // namespace

bool foreignView(const Json &view, uint8_t index, Json &out) {
    std::vector<size_t> idx = chosen(view, index);
    if (idx.empty())
        return false;
    // The copy keeps the controller's other members, the drives among them, so the foreign arrays
    // can be looked up against the same drives. When nothing was chosen, out is left untouched.
    out = view;
    Json arrays, vds, spares;
    arrays.kind = vds.kind = spares.kind = Json::Array;
    const std::vector<Json> &fc = view.list("foreignConfigs");
    for (size_t i : idx) {
        for (const Json &a : fc[i].list("arrays"))
            arrays.arr.push_back(a);
        for (const Json &v : fc[i].list("vds"))
            vds.arr.push_back(v);
        for (const Json &s : fc[i].list("spares"))
            spares.arr.push_back(s);
    }
    // These replace the controller's own lists rather than add to them, so out shows only foreign
    // entries.
    setMember(out, "arrays", arrays);
    setMember(out, "vds", vds);
    setMember(out, "spares", spares);
    setMember(out, "foreignMembers", jsonNumber(1));
    return true;
}

uint32_t applyForeignImport(Json &view, uint8_t index, std::string &event) {
    std::vector<size_t> idx = chosen(view, index);
    if (idx.empty())
        return kFwBadParameter;
    // Both sets grow during the import, so several configurations taken at once do not get the
    // same numbers.
    std::set<uint64_t> refs, targets;
    for (const Json &a : view.list("arrays"))
        refs.insert(a.u("ref"));
    for (const Json &v : view.list("vds"))
        targets.insert(v.u("targetId"));
    // A copy: adding a list the view lacks ("arrays", "vds") moves its
    // members, the foreign list among them.
    const std::vector<Json> fcList = view.list("foreignConfigs");
    unsigned imported = 0;
    for (size_t i : idx) {
        const Json &fc = fcList[i];
        std::vector<std::pair<uint64_t, uint64_t>> renamed;
        for (Json a : fc.list("arrays")) {
            uint64_t ref = 0;
            // The lowest free number is used, even if the old one was free: with 0 and 2 taken,
            // the next array becomes 1.
            while (refs.count(ref))
                ++ref;
            refs.insert(ref);
            // Old and new number of each array, kept per configuration, since two configurations
            // may both use reference 0.
            renamed.emplace_back(a.u("ref"), ref);
            setMember(a, "ref", jsonNumber(static_cast<double>(ref)));
            // Drives named by the array but not in the view are passed over here;
            // recomputeVdStates counts them as failed later.
            for (const Json &m : a.list("drives"))
                if (Json *d = findDrive(view, static_cast<uint16_t>(m.num))) {
                    setDriveState(*d, 0x18);
                    setMember(*d, "foreign", jsonNumber(0));
                }
            list(view, "arrays")->arr.push_back(a);
        }
        for (Json v : fc.list("vds")) {
            uint64_t t = 0;
            while (targets.count(t))
                ++t;
            targets.insert(t);
            setMember(v, "targetId", jsonNumber(static_cast<double>(t)));
            if (Json *spans = member(v, "spans"))
                for (Json &s : spans->arr)
                    for (const auto &r : renamed)
                        if (s.u("array") == r.first) {
                            setMember(s, "array", jsonNumber(static_cast<double>(r.second)));
                            // Stops at the first match. With 0 renamed to 1 and 1 to 2, a span on
                            // 0 would otherwise go on from 1 to 2.
                            break;
                        }
            list(view, "vds")->arr.push_back(v);
            ++imported;
        }
    }
    Json *left = member(view, "foreignConfigs");
    // Goes from the highest position down, so an erase does not shift the ones still to come.
    for (auto it = idx.rbegin(); it != idx.rend(); ++it)
        left->arr.erase(left->arr.begin() + static_cast<long>(*it));
    // Comes after all drives were set Online and all arrays added, replacing the states the
    // foreign records carried.
    recomputeVdStates(view);
    event = "Foreign configuration imported: " + std::to_string(imported) + " virtual drive(s)";
    return kFwOk;
}

uint32_t applyForeignClear(Json &view, uint8_t index, std::string &event) {
    std::vector<size_t> idx = chosen(view, index);
    if (idx.empty())
        return kFwBadParameter;
    // A copy, as for the import (a view without drives gains the list).
    const std::vector<Json> fcList = view.list("foreignConfigs");
    // Only the foreign mark goes. Drive states and sequence numbers stay, so references the caller
    // holds remain valid.
    for (size_t i : idx)
        for (const Json &a : fcList[i].list("arrays"))
            for (const Json &m : a.list("drives"))
                if (Json *d = findDrive(view, static_cast<uint16_t>(m.num)))
                    setMember(*d, "foreign", jsonNumber(0));
    Json *left = member(view, "foreignConfigs");
    // From the back, for the same reason as in the import.
    for (auto it = idx.rbegin(); it != idx.rend(); ++it)
        left->arr.erase(left->arr.begin() + static_cast<long>(*it));
    event = "Foreign configuration cleared";
    return kFwOk;
}

} // namespace parvelsim
