// The driver's host diagnostic buffers and their triggers, and the IO unit's
// event counters (pages 250) that IO UNIT CONTROL clears. Buffers and
// triggers persist in the state file.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

namespace {

// Application flags of the query answer and release conditions.
enum : uint16_t {
    // Two separate bit sets share this enum and their values overlap. The APP_ bits go into bytes
    // 2 and 3 of the query payload, the REL_ bits into DiagBuffer::condition, so the two must not
    // be mixed.
    APP_OWNED = 0x1,
    APP_VALID = 0x2,
    APP_FW_ACCESS = 0x4,
    APP_DYNAMIC = 0x8,
    REL_RELEASED = 0x1,
    REL_USER = 0x2,
    REL_TRIGGER = 0x4,
    REL_SYSFS = 0x8,
};
// Every stored trigger record is resized to this length on load, import and use, because the
// trigger handler copies exactly this many bytes in and out without looking at the record's size.
const size_t TRIGGER_BYTES = 164;

uint64_t get(const uint8_t *p, size_t width) { return leValue(p, width); }

} // namespace

// "diag": {"dynamic": bool, "triggerFails": [types],
//          "buffers": [{"type", "size", "uid", "app", "released": "user"|"trigger"|"sysfs",
//                       "trigger": [type, info0, info1], "recorded": "hex"}],
//          "triggers": [{"type", "hex"}]}
void SimIoc::loadDiag(const Json &j) {
    const Json *d = j.get("diag");
    if (!d)
        return;
    diagDynamic_ = d->flag("dynamic");
    for (const Json &t : d->list("triggerFails"))
        diagTriggerFails_.push_back(static_cast<uint32_t>(num(&t)));
    for (const Json &b : d->list("buffers")) {
        const uint8_t type = static_cast<uint8_t>(num(b.get("type")));
        DiagBuffer &x = diag_[type];
        x.size = static_cast<uint32_t>(num(b.get("size")));
        // A buffer without a "uid" gets 0x1000 plus its type, so type 2 becomes 0x1002. The
        // register call applies the same default when the caller passes uid 0.
        x.uid = static_cast<uint32_t>(num(b.get("uid"), 0x1000u + type));
        x.appOwned = b.flag("app");
        const std::string how = b.s("released");
        x.released = !how.empty();
        // Any non-empty word other than "trigger" and "sysfs" counts as a user release. "trigger"
        // gives 0x1 | 0x4 = 0x5.
        x.condition = !x.released        ? 0
                      : how == "trigger" ? REL_RELEASED | REL_TRIGGER
                      : how == "sysfs"   ? REL_RELEASED | REL_SYSFS
                                         : REL_RELEASED | REL_USER;
        // The first number is the trigger type, the next two fill triggerInfo[0] and [1]; further
        // ones are ignored and absent ones keep their default.
        const std::vector<Json> &t = b.list("trigger");
        for (size_t i = 0; i < t.size() && i < 3; ++i)
            (i == 0 ? x.triggerType : x.triggerInfo[i - 1]) = static_cast<uint32_t>(num(&t[i]));
        if (const Json *r = b.get("recorded"))
            x.recorded = unhex(r->str);
    }
    for (const Json &t : d->list("triggers")) {
        Bytes &rec = triggers_[static_cast<uint32_t>(num(t.get("type")))];
        rec = unhex(t.s("hex"));
        // Short hex is padded with zeros and long hex is cut.
        rec.resize(TRIGGER_BYTES, 0);
    }
}

// The descriptor names the request record (length, address); the payload
// starts 12 bytes in; the status word is cleared on success.
void SimIoc::diagnostic(Call &c) {
    const uint64_t length = get(c.params[0].data(), 8);
    // The record is the caller's own memory, so answers written through p below reach the caller
    // without a copy back.
    uint8_t *rec = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(get(c.params[0].data() + 8, 8)));
    Bytes &status = c.params[1];
    // Failure is assumed up front: each path that leaves without calling ok() reports status 1.
    // The length test that follows also keeps n from wrapping below zero.
    put(status, 0, 8, 1);
    if (!rec || length < 12)
        return;
    uint8_t *p = rec + 12;
    const size_t n = length - 12;
    char buf[192];
    auto ok = [&] { put(status, 0, 8, 0); };
    // diag_ is keyed by type, so a lookup by uid has to scan; the lowest type wins if two buffers
    // share a uid.
    auto byUid = [&](uint32_t uid) -> DiagBuffer * {
        for (auto &kv : diag_)
            if (kv.second.uid == uid)
                return &kv.second;
        return nullptr;
    };
    switch (c.id) {
    case 0x1e: { // register
        // The last field read is the uid at offset 104, four bytes wide, hence 108.
        if (n < 108)
            return;
        const uint8_t type = p[1];
        DiagBuffer &d = diag_[type];
        // Registering a type again starts from a fresh buffer: release state, trigger and recorded
        // bytes of the earlier one are dropped.
        d = DiagBuffer();
        d.size = static_cast<uint32_t>(get(p + 100, 4));
        d.uid = static_cast<uint32_t>(get(p + 104, 4));
        if (d.uid == 0)
            d.uid = 0x1000u + type;
        d.appOwned = true;
        std::snprintf(buf, sizeof buf, "\tdiag=register\ttype=%u\tsize=%u\tuid=0x%x\tflags=%u\tps=", type, d.size,
                      d.uid, static_cast<unsigned>(get(p + 4, 4)));
        c.journal += buf;
        for (int i = 0; i < 7; ++i) {
            std::snprintf(buf, sizeof buf, i ? ",%x" : "%x", static_cast<unsigned>(get(p + 8 + 4 * i, 4)));
            c.journal += buf;
        }
        dirty_ = true;
        ok();
        break;
    }
    case 0x21: { // query
        if (n < 112)
            return;
        auto it = diag_.find(p[1]);
        uint16_t flags = diagDynamic_ ? APP_DYNAMIC : 0;
        if (it != diag_.end()) {
            const DiagBuffer &d = it->second;
            // An owned, unreleased buffer on a dynamic unit answers 0x8 | 0x2 | 0x1 | 0x4 = 0xF;
            // once released it loses APP_FW_ACCESS and answers 0xB.
            flags |= APP_VALID | (d.appOwned ? APP_OWNED : 0) | (d.released ? 0 : APP_FW_ACCESS);
            std::memcpy(p + 100, &d.size, 4);
            std::memcpy(p + 108, &d.uid, 4);
        } else {
            // A type with no buffer is still a successful query. The caller recognizes it by the
            // missing APP_VALID bit and by size and uid being zero.
            std::memset(p + 100, 0, 4);
            std::memset(p + 108, 0, 4);
        }
        p[2] = static_cast<uint8_t>(flags);
        p[3] = static_cast<uint8_t>(flags >> 8);
        std::snprintf(buf, sizeof buf, "\tdiag=query\ttype=%u\tappflags=0x%x", p[1], flags);
        c.journal += buf;
        ok();
        break;
    }
    case 0x22: { // read into the caller's transfer area
        if (n < 28)
            return;
        const uint32_t offset = static_cast<uint32_t>(get(p + 4, 4)), bytes = static_cast<uint32_t>(get(p + 8, 4));
        const uint32_t uid = static_cast<uint32_t>(get(p + 12, 4));
        uint8_t *area = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(get(p + 20, 8)));
        // The record's own length (its third word): the payload and the 12-byte head.
        std::snprintf(buf, sizeof buf, "\tdiag=read\tuid=0x%x\toffset=%u\tbytes=%u\treclen=%u", uid, offset, bytes,
                      static_cast<unsigned>(get(rec + 8, 4)));
        // Journaled before the checks below, so a read that is turned down leaves a trace too.
        c.journal += buf;
        for (auto &kv : diag_) {
            const DiagBuffer &d = kv.second;
            // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in
            // 32 bits and pass the size test.
            if (d.uid != uid || !area || offset + static_cast<uint64_t>(bytes) > d.size)
                continue;
            // What the firmware recorded, then a pattern of the offset.
            for (uint32_t i = 0; i < bytes; ++i) {
                const uint64_t at = static_cast<uint64_t>(offset) + i;
                // The pattern depends on the absolute offset and the type, so reading in pieces
                // gives the same bytes as one large read. Type 1 at offset 100 gives 701, stored
                // as 0xBD.
                area[i] = at < d.recorded.size() ? d.recorded[at] : static_cast<uint8_t>(at * 7 + kv.first);
            }
            ok();
        }
        break;
    }
    case 0x1f:   // unregister
    case 0x20: { // release
        const uint32_t uid = static_cast<uint32_t>(get(p, 4));
        std::snprintf(buf, sizeof buf, "\tdiag=%s\tuid=0x%x", c.id == 0x1f ? "unregister" : "release", uid);
        c.journal += buf;
        for (auto it = diag_.begin(); it != diag_.end(); ++it)
            if (it->second.uid == uid) {
                if (c.id == 0x1f) {
                    // Erasing invalidates the iterator, so the loop must be left before its
                    // increment; the break below does that. An unknown uid runs off the end and
                    // keeps status 1.
                    diag_.erase(it);
                } else {
                    // A released buffer stays in the map with its size, uid and contents, so it
                    // can still be queried and read. Only unregister removes it.
                    it->second.released = true;
                    it->second.condition = REL_RELEASED | REL_USER;
                }
                dirty_ = true;
                ok();
                break;
            }
        break;
    }
    case 0x23: { // extended query
        if (n < 28)
            return;
        const uint32_t uid = static_cast<uint32_t>(get(p, 4));
        if (const DiagBuffer *d = byUid(uid)) {
            // The condition fills just two of the four bytes before the trigger type, so the area
            // is cleared first to keep stale caller bytes out of the answer.
            std::memset(p + 4, 0, 16);
            std::memcpy(p + 4, &d->condition, 2);
            std::memcpy(p + 8, &d->triggerType, 4);
            std::memcpy(p + 12, d->triggerInfo, 8);
            ok();
        }
        std::snprintf(buf, sizeof buf, "\tdiag=extquery\tuid=0x%x", uid);
        c.journal += buf;
        break;
    }
    case 0x1c: { // triggers: set, get, clear
        if (n < 8 + TRIGGER_BYTES)
            return;
        const uint32_t action = static_cast<uint32_t>(get(p, 4)), type = static_cast<uint32_t>(get(p + 4, 4));
        static const char *const names[] = {"write", "read", "clear"};
        std::snprintf(buf, sizeof buf, "\ttrigger=%s\ttype=%u", action < 3 ? names[action] : "other", type);
        c.journal += buf;
        // The refusal comes before triggers_[type] is touched, so a refused type creates no
        // record. It applies to reads and clears as well as writes.
        for (uint32_t t : diagTriggerFails_)
            if (t == type) {
                c.journal += "\trefused=1";
                return;
            }
        // Indexing creates the record on first use, so reading a type that was never set returns
        // 164 zero bytes.
        Bytes &t = triggers_[type];
        t.resize(TRIGGER_BYTES, 0);
        if (action == 0) {
            std::memcpy(t.data(), p + 8, TRIGGER_BYTES);
            std::snprintf(buf, sizeof buf, "\tentries=%u", static_cast<unsigned>(get(t.data(), 4)));
            c.journal += buf;
            dirty_ = true;
        } else if (action == 1) {
            std::memcpy(p + 8, t.data(), TRIGGER_BYTES);
        } else if (action == 2) {
            // The entry stays in the map as zeros and is exported in that form.
            std::fill(t.begin(), t.end(), 0);
            dirty_ = true;
        } else {
            return;
        }
        ok();
        break;
    }
    default:
        break;
    }
}

// IO UNIT CONTROL operations 0x85 and 0x86 clear the SAS and the PCIe event
// counters of the pages 250 (the words after the flags).
void SimIoc::clearEventCounters(uint8_t operation, std::string &j) {
    const uint8_t ext = operation == 0x85 ? 0x10 : operation == 0x86 ? 0x1B : 0;
    Page *p = ext ? findPage(0x0F, ext, 250, 0) : nullptr;
    if (!p)
        return;
    // Clearing starts at byte 12 and stops at 48 or 24, or at the end of a shorter page. Only the
    // current image changes; the nvram and default images keep their values.
    const size_t end = ext == 0x10 ? 48 : 24;
    for (size_t i = 12; i < end && i < p->current.size(); ++i)
        p->current[i] = 0;
    j += "\tcounters=cleared";
    dirty_ = true;
}

// Writes one text line per buffer and per trigger. importDiag reads the fields back by position,
// so the order here and there must change together.
void SimIoc::exportDiag(std::map<std::string, Bytes> &out) const {
    std::string t = "diag\n";
    char line[128];
    for (const auto &kv : diag_) {
        const DiagBuffer &d = kv.second;
        std::snprintf(line, sizeof line, "buf %u %u %u %d %d %u %u %u %u ", kv.first, d.uid, d.size, d.appOwned ? 1 : 0,
                      d.released ? 1 : 0, d.condition, d.triggerType, d.triggerInfo[0], d.triggerInfo[1]);
        // The hex text is appended outside the fixed line buffer because recorded data can be of
        // any length.
        t += line + hex(d.recorded.data(), d.recorded.size()) + "\n";
    }
    for (const auto &kv : triggers_)
        t += "trig " + std::to_string(kv.first) + " " + hex(kv.second.data(), kv.second.size()) + "\n";
    // The instance number in the key lets several controllers keep their state in one map.
    out["inst" + std::to_string(instance_) + ":diag"] = Bytes(t.begin(), t.end());
}

void SimIoc::importDiag(const std::map<std::string, Bytes> &in) {
    auto it = in.find("inst" + std::to_string(instance_) + ":diag");
    if (it == in.end())
        return;
    // Saved state replaces what was there instead of merging with it; otherwise a buffer
    // unregistered before the save would come back.
    diag_.clear();
    triggers_.clear();
    for (const std::string &line : textLines(it->second)) {
        std::istringstream in(line);
        std::string kind, h;
        // Read as unsigned because extracting into a uint8_t would take a single character, not a
        // number. The leading "diag" line has no number and matches neither kind, so it is
        // skipped.
        unsigned type = 0;
        in >> kind >> type;
        if (kind == "buf") {
            DiagBuffer &d = diag_[static_cast<uint8_t>(type)];
            int app = 0, rel = 0;
            in >> d.uid >> d.size >> app >> rel >> d.condition >> d.triggerType >> d.triggerInfo[0] >>
                d.triggerInfo[1] >> h;
            d.appOwned = app != 0;
            d.released = rel != 0;
            // With nothing recorded the line ends after the numbers, and h stays empty.
            d.recorded = unhex(h);
        } else if (kind == "trig") {
            in >> h;
            Bytes &t = triggers_[type];
            t = unhex(h);
            t.resize(TRIGGER_BYTES, 0);
        }
    }
}

} // namespace esxisim
