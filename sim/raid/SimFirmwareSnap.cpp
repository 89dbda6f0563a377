/*
 * Answers controller requests about drive copies, the views that show them, and per-function
 * policy bytes, working directly on the JSON state. snapRequest picks a handler by opcode;
 * handlers look up drives by target number, check the request, and then build a reply of
 * fixed-size records or store new values in the drive. A copy lives in its drive's "pits", and a
 * view is just a copy that has a "viewTarget", so no separate view list is stored. An optional
 * `fault` entry can change the counts a reply announces without changing its size.
 */
#include "SimFirmwareSnap.h"

#include <string>

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kPitCreate = 0x030F0300;
const uint32_t kSnapInfo = 0x030F0800;
const uint32_t kViewInfo = 0x030F0900;
const uint32_t kViewList = 0x030F0A00;
const uint32_t kMapGet = 0x03150100;
const uint32_t kAffiliationGet = 0x03150200;
const uint32_t kMapSet = 0x03150300;
const uint32_t kAffiliationSet = 0x03150400;

// Record sizes and offsets.
const size_t kParamsLen = 72;
const size_t kInfoLen = 288;
const size_t kPitLen = 88;
const size_t kViewLen = 144;
const size_t kListHeader = 8;
const size_t kMapHeader = 15;
const size_t kAffHeader = 32;
const size_t kAffEntry = 32;
// An entry has 32 bytes and its policies start at byte 8, which leaves room for 24.
const size_t kAffPolicies = 24;
const size_t kDescription = 32;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The result points into the state itself, so handlers can edit the drive through it; if two
// drives share a target number, the first one wins.
Json *findVd(Json &view, uint64_t target) {
    Json *vds = member(view, "vds");
    for (size_t k = 0; vds && k < vds->arr.size(); ++k)
        if (vds->arr[k].u("targetId") == target)
            return &vds->arr[k];
    return nullptr;
}

void putRef(std::vector<uint8_t> &b, size_t off, uint64_t target, uint64_t seq) {
    putLe(b, off, 1, target);
    putLe(b, off + 2, 2, seq);
}

// Writes no padding, so it relies on a zeroed buffer; text that fills the width has no terminator.
void putText(std::vector<uint8_t> &b, size_t off, size_t width, const std::string &s) {
    for (size_t k = 0; k < width && k < s.size(); ++k)
        putLe(b, off + k, 1, static_cast<uint8_t>(s[k]));
}

// A view: the copy it shows and the drive the copy belongs to.
struct View {
    const Json *vd;
    const Json *pit;
};

// The pointers lead into the live state, so the list must not be kept across a change to "vds" or
// "pits".
std::vector<View> views(Json &view) {
    std::vector<View> out;
    Json *vds = member(view, "vds");
    for (size_t k = 0; vds && k < vds->arr.size(); ++k)
        for (const Json &p : vds->arr[k].list("pits"))
            if (p.has("viewTarget"))
                out.push_back({&vds->arr[k], &p});
    return out;
}

// Drives and views share one set of target numbers across the controller, so both are searched.
bool targetInUse(Json &view, uint64_t target) {
    if (findVd(view, target))
        return true;
    for (const View &v : views(view))
        if (v.pit->u("viewTarget") == target)
            return true;
    return false;
}

void putView(const Json &view, std::vector<uint8_t> &b, size_t off, const View &v) {
    putRef(b, off, v.pit->u("viewTarget"), 1);
    putRef(b, off + 4, v.vd->u("targetId"), v.vd->u("seqNum", 1));
    putLe(b, off + 8, 4, v.pit->u("viewRtc"));
    putLe(b, off + 12, 4, v.pit->u("rtc"));
    putLe(b, off + 16, 8, ldBlocks(view, *v.vd));
    putText(b, off + 24, kDescription, v.pit->s("description"));
}

// With "overCount" set, the count comes from `fault` under `key`, or else from `dflt`; otherwise
// `real` is returned. Callers size the reply from the real records either way, so with two views
// and no "count" key viewList announces 1002 while holding two.
size_t poisoned(const Json *fault, const char *key, size_t real, size_t dflt) {
    return fault && fault->flag("overCount") ? static_cast<size_t>(fault->u(key, dflt)) : real;
}

// All checks come before the copy is added, so a refused request stores none. The data gives the
// view's target in byte 12, the view flag in bit 0 of byte 16 and the description from byte 24,
// all within the required 72 bytes.
uint32_t pitCreate(Json &view, const uint8_t *mbox, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply) {
    if (!data || len < kParamsLen)
        return kFwBadParameter;
    Json *vd = findVd(view, wordLe(mbox));
    if (!vd)
        return kFwUnknownDevice;
    const Json *snap = vd->get("snapshot");
    if (!snap)
        return kFwNotAllowed;
    const uint64_t maxPits = snap->u("maxPits", 8), maxViews = snap->u("maxViews", 8);
    Json *pits = arrayMember(*vd, "pits");
    if (pits->arr.size() >= maxPits)
        return kFwNotAllowed;
    const bool withView = (data[16] & 1) != 0;
    size_t viewCount = 0;
    for (const Json &p : pits->arr)
        viewCount += p.has("viewTarget");
    if (withView && viewCount >= maxViews)
        return kFwNotAllowed;
    if (withView && targetInUse(view, data[12]))
        return kFwBadParameter;
    // Times stay distinct even on a fixed clock.
    uint64_t rtc = firmwareClock(view);
    // Each pass leaves rtc above the copy just compared, so the result exceeds all of them in any
    // order: a clock of 100 with copies at 100 and 101 gives 102.
    for (const Json &p : pits->arr)
        if (p.u("rtc") >= rtc)
            rtc = p.u("rtc") + 1;
    Json pit;
    pit.kind = Json::Object;
    setMember(pit, "rtc", jsonNumber(static_cast<double>(rtc)));
    std::string text;
    for (size_t k = 0; k < kDescription && data[24 + k]; ++k)
        text += static_cast<char>(data[24 + k]);
    setMember(pit, "description", jsonString(text));
    reply.assign(data, data + len);
    putLe(reply, 4, 4, rtc);
    putLe(reply, 8, 4, withView ? rtc : 0);
    if (withView) {
        setMember(pit, "viewTarget", jsonNumber(data[12]));
        setMember(pit, "viewRtc", jsonNumber(static_cast<double>(rtc)));
    }
    pits->arr.push_back(pit);
    return kFwOk;
}

uint32_t snapInfo(Json &view, const uint8_t *mbox, const Json *fault, std::vector<uint8_t> &reply) {
    Json *vd = findVd(view, wordLe(mbox));
    if (!vd)
        return kFwUnknownDevice;
    const std::vector<Json> &pits = vd->list("pits");
    std::vector<View> shown;
    for (const Json &p : pits)
        if (p.has("viewTarget"))
            shown.push_back({vd, &p});
    // The header, then all copies, then the views, with no gaps: two copies, one of them with a
    // view, take 288 + 2 * 88 + 144 = 608 bytes.
    reply.assign(kInfoLen + pits.size() * kPitLen + shown.size() * kViewLen, 0);
    putLe(reply, 0, 4, reply.size());
    putLe(reply, 4, 4, 1);
    putRef(reply, 8, vd->u("targetId"), vd->u("seqNum", 1));
    if (const Json *snap = vd->get("snapshot")) {
        putRef(reply, 12, snap->u("repository", 255), 1);
        putLe(reply, 16, 8, snap->u("repositoryBlocks"));
        putLe(reply, 34, 1, snap->u("maxPits", 8));
        putLe(reply, 35, 1, snap->u("maxViews", 8));
    }
    putLe(reply, 32, 1, poisoned(fault, "pits", pits.size(), 255));
    putLe(reply, 33, 1, poisoned(fault, "views", shown.size(), 255));
    size_t at = kInfoLen;
    for (size_t k = 0; k < pits.size(); ++k, at += kPitLen) {
        const Json &p = pits[k];
        putLe(reply, at, 4, p.u("rtc"));
        putLe(reply, at + 4, 1, k);
        if (p.has("viewTarget")) {
            putLe(reply, at + 5, 1, 1);
            putLe(reply, at + 16, 4, p.u("viewRtc"));
            putRef(reply, at + 20, p.u("viewTarget"), 1);
        }
        putText(reply, at + 24, kDescription, p.s("description"));
    }
    for (const View &v : shown) {
        putView(view, reply, at, v);
        at += kViewLen;
    }
    return kFwOk;
}

uint32_t viewInfo(Json &view, const uint8_t *mbox, std::vector<uint8_t> &reply) {
    for (const View &v : views(view))
        if (v.pit->u("viewTarget") == wordLe(mbox)) {
            reply.assign(kViewLen, 0);
            putView(view, reply, 0, v);
            return kFwOk;
        }
    return kFwUnknownDevice;
}

void viewList(Json &view, const Json *fault, std::vector<uint8_t> &reply) {
    const std::vector<View> all = views(view);
    reply.assign(kListHeader + all.size() * kViewLen, 0);
    putLe(reply, 0, 4, reply.size());
    putLe(reply, 4, 4, poisoned(fault, "count", all.size(), all.size() + 1000));
    for (size_t k = 0; k < all.size(); ++k)
        putView(view, reply, kListHeader + k * kViewLen, all[k]);
}

// The drive's functions and their policy bytes.
std::vector<uint8_t> vfPolicies(const Json &ctrl, const Json &vd) {
    // A drive without a stored map reports one zero byte for each of the controller's functions; a
    // stored map with no entries stays empty instead.
    const Json *map = vd.get("vfMap");
    if (!map)
        return std::vector<uint8_t>(static_cast<size_t>(ctrl.u("vfCount", 1)), 0);
    std::vector<uint8_t> p;
    for (const Json &b : map->list("policy"))
        p.push_back(static_cast<uint8_t>(b.num));
    return p;
}

// Replaces the whole map and leaves "seqNum" alone, so a caller can store again with the same
// sequence number.
void storePolicies(Json &vd, const uint8_t *p, size_t n) {
    Json map, list;
    map.kind = Json::Object;
    list.kind = Json::Array;
    for (size_t k = 0; k < n; ++k)
        list.arr.push_back(jsonNumber(p[k]));
    setMember(map, "count", jsonNumber(static_cast<double>(n)));
    setMember(map, "policy", list);
    setMember(vd, "vfMap", map);
}

uint32_t mapGet(Json &view, const uint8_t *mbox, const Json *fault, std::vector<uint8_t> &reply) {
    Json *vd = findVd(view, mbox[0]);
    if (!vd)
        return kFwUnknownDevice;
    const std::vector<uint8_t> p = vfPolicies(view, *vd);
    // An empty map still gets one byte after the header, so the smallest reply is 16 bytes, the
    // same minimum mapSet requires; three functions take 18.
    reply.assign(kMapHeader + (p.empty() ? 1 : p.size()), 0);
    putLe(reply, 0, 4, reply.size());
    putRef(reply, 4, vd->u("targetId"), vd->u("seqNum", 1));
    putLe(reply, 8, 1, poisoned(fault, "count", p.size(), 255));
    for (size_t k = 0; k < p.size(); ++k)
        putLe(reply, kMapHeader + k, 1, p[k]);
    return kFwOk;
}

uint32_t mapSet(Json &view, const uint8_t *mbox, const uint8_t *data, uint32_t len) {
    Json *vd = findVd(view, mbox[0]);
    if (!vd)
        return kFwUnknownDevice;
    if (le16(mbox + 2) != vd->u("seqNum", 1))
        return kFwStaleSequence;
    if (!data || len < kMapHeader + 1)
        return kFwBadParameter;
    const size_t n = data[8];
    // The count is checked against both the 24-policy limit and the data received: 24 policies
    // need 39 bytes, while 0 is accepted and stores an empty map.
    if (n > kAffPolicies || kMapHeader + n > len)
        return kFwBadParameter;
    storePolicies(*vd, data + kMapHeader, n);
    return kFwOk;
}

void affiliationGet(Json &view, const Json *fault, std::vector<uint8_t> &reply) {
    Json *vds = member(view, "vds");
    const size_t n = vds ? vds->arr.size() : 0;
    reply.assign(kAffHeader + n * kAffEntry, 0);
    putLe(reply, 0, 4, reply.size());
    putLe(reply, 4, 4, poisoned(fault, "count", n, n + 1000));
    putLe(reply, 8, 1, view.u("vfCount", 1));
    for (size_t k = 0; k < n; ++k) {
        const Json &vd = vds->arr[k];
        const size_t at = kAffHeader + k * kAffEntry;
        std::vector<uint8_t> p = vfPolicies(view, vd);
        // mapGet reports the full list, but an entry here has room for 24, so longer lists are cut
        // and the count written below is that of the cut list.
        if (p.size() > kAffPolicies)
            p.resize(kAffPolicies);
        putRef(reply, at, vd.u("targetId"), vd.u("seqNum", 1));
        putLe(reply, at + 4, 1, p.size());
        for (size_t j = 0; j < p.size(); ++j)
            putLe(reply, at + 8 + j, 1, p[j]);
    }
}

uint32_t affiliationSet(Json &view, const uint8_t *data, uint32_t len) {
    if (!data || len < kAffHeader)
        return kFwBadParameter;
    // Held in 64 bits so that the multiplication below cannot wrap for a large count; three
    // entries need 32 + 3 * 32 = 128 bytes.
    const uint64_t n = wordLe(data + 4);
    if (kAffHeader + n * kAffEntry > len)
        return kFwBadParameter;
    // Every entry is checked before any is applied.
    for (uint64_t k = 0; k < n; ++k) {
        const uint8_t *e = data + kAffHeader + k * kAffEntry;
        Json *vd = findVd(view, e[0]);
        if (!vd)
            return kFwUnknownDevice;
        if (le16(e + 2) != vd->u("seqNum", 1))
            return kFwStaleSequence;
        if (e[4] > kAffPolicies)
            return kFwBadParameter;
    }
    for (uint64_t k = 0; k < n; ++k) {
        const uint8_t *e = data + kAffHeader + k * kAffEntry;
        // The lookup needs no null check because the first pass found every target, and storing
        // policies changes neither the targets nor the drive list. When a target appears twice,
        // the later entry wins.
        storePolicies(*findVd(view, e[0]), e + 8, e[4]);
    }
    return kFwOk;
}

} // namespace

// Returns false only for an opcode not handled here, with the outputs untouched; a refused request
// returns true with the reason in `status`. The query opcodes leave `read` and `changed` as the
// caller set them, so both need a value beforehand.
bool snapRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len, const Json *fault,
                 std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status) {
    switch (opcode) {
    case kPitCreate:
        status = pitCreate(view, mbox, data, len, reply);
        changed = status == kFwOk;
        read = changed;
        return true;
    case kSnapInfo:
        status = snapInfo(view, mbox, fault, reply);
        return true;
    case kViewInfo:
        status = viewInfo(view, mbox, reply);
        return true;
    case kViewList:
        viewList(view, fault, reply);
        status = kFwOk;
        return true;
    case kMapGet:
        status = mapGet(view, mbox, fault, reply);
        return true;
    case kAffiliationGet:
        affiliationGet(view, fault, reply);
        status = kFwOk;
        return true;
    case kMapSet:
    case kAffiliationSet:
        read = false;
        status = opcode == kMapSet ? mapSet(view, mbox, data, len) : affiliationSet(view, data, len);
        changed = status == kFwOk;
        return true;
    default:
        return false;
    }
}

} // namespace parvelsim
