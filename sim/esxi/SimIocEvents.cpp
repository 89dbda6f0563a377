// The driver's event queue: the event query, the event enable mask and the
// event report, with the records of the scenario and those posted later.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SasPageLayout.h"
#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

namespace {

// Little-endian read at off that stops at the end of b, so a short record gives zeros for the
// bytes it lacks instead of reading past the vector.
uint32_t word(const Bytes &b, size_t off) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && off + i < b.size(); ++i)
        v |= static_cast<uint32_t>(b[off + i]) << (8 * i);
    return v;
}

} // namespace

// "events": {"queueSize": N (reported), "depth": N (kept), "enabled": [w0, w1, w2, w3],
//            "queue": [{"event": code, "context": seq, "set"/"hex" over the 200-byte record}]}
// Log page 0 is there unless the scenario has its own or says "noLogPage".
void SimIoc::loadEvents(const Json &j) {
    // This runs before the check for "events", so the log page exists even when the scenario has
    // no events section.
    if (!j.flag("noLogPage") && !findPage(0x0F, 0x14, 0, 0)) {
        Page p;
        p.type = 0x0F;
        p.ext = 0x14;
        p.current = layout::blank(layout::kLog0Head);
        setConfigHeader(p, p.current);
        p.nvram = p.dflt = p.current;
        pages_.push_back(p);
    }
    const Json *e = j.get("events");
    if (!e)
        return;
    eventQueueSize_ = static_cast<uint16_t>(num(e->get("queueSize"), 200));
    // A missing "depth" falls back to the reported queue size, and to 200 when that size is 0. The
    // two stay separate so that a scenario can report one size and keep another.
    eventDepth_ = static_cast<uint32_t>(num(e->get("depth"), eventQueueSize_ ? eventQueueSize_ : 200));
    const std::vector<Json> &en = e->list("enabled");
    for (size_t i = 0; i < en.size() && i < 4; ++i)
        eventMask_[i] = static_cast<uint32_t>(num(&en[i]));
    for (const Json &r : e->list("queue")) {
        Bytes rec(200, 0);
        put(rec, 0, 4, num(r.get("event")));
        put(rec, 4, 4, num(r.get("context")));
        Json data;
        if (const Json *h = r.get("hex")) {
            Bytes raw = unhex(h->str);
            // The raw bytes go over event and context first and the "set" triples come after, so a
            // triple wins over "hex" and "hex" wins over the two named fields.
            std::memcpy(rec.data(), raw.data(), std::min<size_t>(raw.size(), 200));
        }
        for (const Json &s : r.list("set"))
            if (s.arr.size() == 3)
                put(rec, num(&s.arr[0]), num(&s.arr[1]), num(&s.arr[2]));
        // The report copies exactly 200 bytes from each record, so the length is fixed again after
        // the edits.
        rec.resize(200);
        events_.push_back(rec);
    }
}

// Journals the event whether or not it is enabled, then queues it only if its mask bit is set. The
// result tells whether it was queued.
bool SimIoc::postEvent(const Bytes &record, std::string &j) {
    Bytes rec = record;
    rec.resize(200, 0);
    const uint32_t code = word(rec, 0);
    // The mask is four 32-bit words, one bit per code: code 33 is bit 1 of word 1. The bound of
    // 128 comes first because a larger code would index past the fourth word.
    const bool on = code < 128 && (eventMask_[code / 32] >> (code % 32) & 1);
    char buf[96];
    std::snprintf(buf, sizeof buf, "inst=%u\tevent=post\tcode=0x%x\tcontext=%u\tqueued=%d", instance_, code,
                  word(rec, 4), on ? 1 : 0);
    j = buf;
    if (!on)
        return false;
    events_.push_back(rec);
    // The oldest records make room. With a depth of 2, a third event drops the first.
    while (events_.size() > eventDepth_)
        events_.pop_front();
    return true;
}

bool SimIoc::postLogEntry(const Bytes &entry, std::string &j) {
    Page *p = findPage(0x0F, 0x14, 0, 0);
    char buf[96];
    using namespace layout;
    std::snprintf(buf, sizeof buf, "inst=%u\tlog=post\tseq=%u", instance_,
                  static_cast<unsigned>(get(entry.data(), entry.size(), kLog0Entry, "LogSequence")));
    j = buf;
    if (!p)
        return false;
    // The entry goes into both the current and the stored copy, each at its own count, while the
    // default copy stays as it was.
    for (Bytes *b : {&p->current, &p->nvram}) {
        const size_t n = get(b->data(), b->size(), kLog0Head, "NumLogEntries");
        // Entries follow the head without gaps, so the present count gives the offset of the next
        // one; the count is raised only after the entry is in place.
        const size_t at = kLog0Head.size + kLog0Entry.size * n;
        b->resize(std::max<size_t>(b->size(), at + kLog0Entry.size), 0);
        Bytes e = entry;
        e.resize(kLog0Entry.size, 0);
        std::memcpy(b->data() + at, e.data(), e.size());
        set(*b, kLog0Head, "NumLogEntries", n + 1);
        setConfigHeader(*p, *b);
    }
    dirty_ = true;
    return true;
}

// False means the call is none of the three event calls. A parameter too short for its 12-byte
// header still counts as handled, but nothing is journalled.
bool SimIoc::eventCallback(Call &c) {
    if (c.id != 0x13 && c.id != 0x14 && c.id != 0x15)
        return false;
    Bytes &p = c.params[0];
    if (p.size() < 12)
        return true;
    uint8_t *payload = p.data() + 12;
    const size_t room = p.size() - 12;
    char buf[160];
    if (c.id == 0x13) { // query: queue size, the four enabled-type masks
        if (room >= 12) {
            std::memset(payload, 0, room);
            payload[0] = static_cast<uint8_t>(eventQueueSize_);
            payload[1] = static_cast<uint8_t>(eventQueueSize_ >> 8);
            std::memcpy(payload + 4, eventMask_, std::min<size_t>(room - 4, sizeof eventMask_));
        }
        c.journal += "\tevents=query";
    } else if (c.id == 0x14) { // enable
        // A payload under 16 bytes leaves the mask unchanged, and the journal then shows the mask
        // still in force.
        if (room >= 16)
            std::memcpy(eventMask_, payload, 16);
        std::snprintf(buf, sizeof buf, "\tevents=enable\tmask=%08x,%08x,%08x,%08x", eventMask_[0], eventMask_[1],
                      eventMask_[2], eventMask_[3]);
        c.journal += buf;
    } else { // report: the queued records, oldest first
        std::memset(payload, 0, room);
        size_t n = 0;
        for (const Bytes &r : events_) {
            // Only whole records are copied: a room of 500 bytes takes two. Reading does not
            // remove them, so a second report gives the same records again.
            if ((n + 1) * 200 > room)
                break;
            std::memcpy(payload + n * 200, r.data(), 200);
            ++n;
        }
        std::snprintf(buf, sizeof buf, "\tevents=read\tcount=%zu", n);
        c.journal += buf;
    }
    return true;
}

} // namespace esxisim
