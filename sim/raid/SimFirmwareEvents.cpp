/*
 * Turns the scenario's event records and the logged configuration events into one list of 256-byte
 * entries and answers log requests from it. eventRequest rebuilds the list for each request it
 * serves, so the numbering depends on the view alone. Clearing deletes no entries; it moves the
 * "clear" number in the view and reports the change so that the caller stores it. Counting and
 * listing share one filter on start number, class and locale.
 */
#include "SimFirmwareEvents.h"

#include <string>

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const size_t kEventSize = 256;

void put(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) { putLe(b, off, width, v); }

uint32_t word(const uint8_t *p) { return wordLe(p); }

// The first three members repeat what goes into bytes, so filtering need not decode the entry. A
// patch changes bytes alone and does not affect the filter.
struct Event {
    uint32_t seq;
    int cls;
    uint16_t locale;
    std::vector<uint8_t> bytes;
};

// Every event held: the scenario's records, then one per event the
// configuration rules logged (info, configuration locale).
std::vector<Event> events(const Json &view) {
    std::vector<Event> out;
    const Json *ev = view.get("events");
    uint32_t seq = 0;
    if (ev != nullptr)
        for (const Json &r : ev->list("records")) {
            Event e;
            // A record without "seq" follows its predecessor, so 11 comes after 10; the first one
            // falls back to 0.
            e.seq = static_cast<uint32_t>(r.u("seq", seq));
            const Json *cls = r.get("class");
            // Read as a signed number because a class may be negative; -1 ends up as byte 0xFF.
            e.cls = cls != nullptr ? static_cast<int>(cls->num) : 0;
            e.locale = static_cast<uint16_t>(r.u("locale", 0x20));
            e.bytes.assign(kEventSize, 0);
            put(e.bytes, 0, 4, e.seq);
            put(e.bytes, 4, 4, r.u("time"));
            put(e.bytes, 8, 4, r.u("code"));
            put(e.bytes, 12, 2, e.locale);
            put(e.bytes, 15, 1, static_cast<uint8_t>(static_cast<int8_t>(e.cls)));
            put(e.bytes, 16, 1, r.u("argType"));
            std::string d = r.s("description");
            for (size_t k = 0; k < d.size() && k < 128; ++k)
                e.bytes[128 + k] = static_cast<uint8_t>(d[k]);
            // Each patch is [offset, width, value] and runs last, so it can override the fields
            // set above.
            for (const Json &p : r.list("patch"))
                if (p.kind == Json::Array && p.arr.size() == 3)
                    put(e.bytes, static_cast<size_t>(p.arr[0].num), static_cast<size_t>(p.arr[1].num),
                        static_cast<uint64_t>(p.arr[2].num));
            out.push_back(e);
            seq = e.seq + 1;
        }
    // Logged events are numbered on from the last scenario record, so the last element's number
    // can serve as the newest.
    for (const Json &logged : view.list("eventLog")) {
        Event e{seq, 0, 0x40, std::vector<uint8_t>(kEventSize, 0)};
        put(e.bytes, 0, 4, e.seq);
        put(e.bytes, 4, 4, 0xFF000000u | (e.seq & 0xFFFFFF));
        put(e.bytes, 12, 2, e.locale);
        std::string d = logged.kind == Json::String ? logged.str : std::string();
        // One byte less than for a scenario record, so a zero byte always ends the text.
        for (size_t k = 0; k < d.size() && k < 127; ++k)
            e.bytes[128 + k] = static_cast<uint8_t>(d[k]);
        out.push_back(e);
        ++seq;
    }
    return out;
}

// The class in the word is the lowest one wanted; the locale bits the
// areas wanted.
bool matches(const Event &e, uint32_t classLocale) {
    uint16_t locale = static_cast<uint16_t>(classLocale & 0xFFFF);
    // The top byte is signed: 0xFE00FFFF asks for class -2 and above with any locale bit.
    int cls = static_cast<int8_t>(static_cast<uint8_t>(classLocale >> 24));
    return e.cls >= cls && (e.locale & locale) != 0;
}

} // namespace

bool eventRequest(Json &view, uint32_t opcode, const uint8_t *mbox, uint32_t len, bool overCount,
                  std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &st) {
    if (opcode != 0x01040100 && opcode != 0x01040200 && opcode != 0x01040300 && opcode != 0x01040400)
        return false;
    st = kFwOk;
    read = true;
    changed = false;
    std::vector<Event> all = events(view);
    const Json *ev = view.get("events");
    // With no entries held, a stated "newest" is used, so a log can have a number without having
    // records.
    uint32_t newest = all.empty() ? (ev ? static_cast<uint32_t>(ev->u("newest")) : 0) : all.back().seq;
    switch (opcode) {
    case 0x01040100: {
        reply.assign(20, 0);
        put(reply, 0, 4, newest);
        if (ev != nullptr) {
            put(reply, 4, 4, ev->u("oldest", all.empty() ? 0 : all.front().seq));
            put(reply, 8, 4, ev->u("clear"));
            put(reply, 12, 4, ev->u("shutdown"));
            put(reply, 16, 4, ev->u("boot"));
        }
        break;
    }
    case 0x01040200: {
        read = false;
        Json *e = member(view, "events");
        if (e == nullptr) {
            Json fresh;
            fresh.kind = Json::Object;
            setMember(view, "events", fresh);
            e = member(view, "events");
        }
        // The mark goes one past the newest event, so a listing started there leaves out the
        // events held now.
        setMember(*e, "clear", jsonNumber(newest + 1.0));
        changed = true;
        break;
    }
    case 0x01040300:
    case 0x01040400: {
        uint32_t start = word(mbox), classLocale = word(mbox + 4);
        std::vector<const Event *> hits;
        for (const Event &e : all)
            if (e.seq >= start && matches(e, classLocale))
                hits.push_back(&e);
        if (opcode == 0x01040400) {
            reply.assign(4, 0);
            put(reply, 0, 4, hits.size());
            break;
        }
        // Room is counted in whole events behind the 8-byte header: 600 bytes hold (600 - 8) / 256
        // = 2.
        size_t room = len >= 8 ? (len - 8) / kEventSize : 0;
        size_t n = hits.size() < room ? hits.size() : room;
        reply.assign(8 + n * kEventSize, 0);
        // The false count exceeds what the buffer could hold, while the data stays n events long.
        put(reply, 0, 4, overCount ? room + 1000 : n);
        for (size_t k = 0; k < n; ++k)
            for (size_t b = 0; b < kEventSize; ++b)
                reply[8 + k * kEventSize + b] = hits[k]->bytes[b];
        break;
    }
    }
    return true;
}

} // namespace parvelsim
