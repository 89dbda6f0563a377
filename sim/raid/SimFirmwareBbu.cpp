/*
 * Simulates the battery unit's commands, plus a controller clock read, from the JSON view of one
 * controller. The clock is answered first because it needs no battery; battery commands then need
 * a "battery" member that is not marked absent. Reads build fixed-layout little-endian records
 * from that member, with optional "patch" entries written over the result. The two commands that
 * alter anything, a properties write and a learn start, edit the battery in place and set the
 * changed flag, and later reads pick up what they left. Other opcodes return false for the caller
 * to handle.
 */
#include "SimFirmwareBbu.h"

#include <string>

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kNoHwPresent = 0x22;
const uint32_t kInvalidCommand = 0x01;
const uint32_t kLearnActive = 1u << 6;

void put(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) { putLe(b, off, width, v); }

// Copies without a terminator: text longer than the field is cut at its width, and shorter text
// leaves the remaining zeros of the record.
void text(std::vector<uint8_t> &b, size_t off, size_t width, const std::string &s) {
    for (size_t k = 0; k < width && k < s.size() && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(s[k]);
}

// Each entry is [offset, width, value]; entries of another shape are skipped. Builders call this
// last so that a scenario can override any computed field or fill one that has no name.
void patch(std::vector<uint8_t> &b, const Json *rec) {
    if (rec == nullptr)
        return;
    for (const Json &p : rec->list("patch"))
        if (p.kind == Json::Array && p.arr.size() == 3)
            put(b, static_cast<size_t>(p.arr[0].num), static_cast<size_t>(p.arr[1].num),
                static_cast<uint64_t>(p.arr[2].num));
}

// A date [year, month, day]: the design record's 32-bit form (year in full)
// or the VPD's 16-bit one (year counted from 1980).
uint64_t packed(const Json *rec, const char *key, bool vpd) {
    const Json *d = rec != nullptr ? rec->get(key) : nullptr;
    if (d == nullptr || d->kind != Json::Array || d->arr.size() != 3)
        return 0;
    // For [2020, 6, 15] the full-year form gives 2020 * 512 + 6 * 32 + 15 = 1034447. The VPD form
    // counts 40 years and gives 20687, which fits its 16 bits; its 7-bit year reaches 2107.
    uint64_t year = static_cast<uint64_t>(d->arr[0].num);
    if (vpd)
        year = (year - 1980) & 0x7F;
    return (static_cast<uint64_t>(d->arr[2].num) & 0x1F) | ((static_cast<uint64_t>(d->arr[1].num) & 0xF) << 5) |
           (year << 9);
}

// The end of a learn is not an event but follows from the clock: the start time stays stored and
// the answer turns false once enough scaled time has passed. With the default 100 seconds and a
// scale of 10, that takes 10 real seconds.
bool learning(const Json &bat, uint64_t nowMs, double scale) {
    if (!bat.has("learnStartMs"))
        return false;
    double elapsed = static_cast<double>(nowMs - bat.u("learnStartMs")) * scale;
    return elapsed < static_cast<double>(bat.u("learnSeconds", 100)) * 1000.0;
}

std::vector<uint8_t> status(const Json &bat, uint64_t nowMs, double scale) {
    std::vector<uint8_t> b(64, 0);
    put(b, 0, 1, bat.u("type", 2));
    put(b, 1, 1, bat.u("subType"));
    put(b, 2, 2, bat.u("voltage"));
    const Json *current = bat.get("current");
    // The current may be negative, and converting a negative double straight to an unsigned type
    // is undefined, so it passes through a signed integer. For -500 the low 16 bits are 0xFE0C.
    put(b, 4, 2, current != nullptr ? static_cast<uint64_t>(static_cast<int64_t>(current->num)) : 0);
    put(b, 6, 2, bat.u("temperature"));
    // The learn bit is added to this copy only, so it disappears by itself when the learn ends.
    uint64_t fw = bat.u("fwStatus");
    if (learning(bat, nowMs, scale))
        fw |= kLearnActive;
    put(b, 8, 4, fw);
    put(b, 32 + 14, 1, bat.u("retentionTime"));
    patch(b, &bat);
    return b;
}

std::vector<uint8_t> design(const Json *d) {
    std::vector<uint8_t> b(64, 0);
    if (d == nullptr)
        return b;
    put(b, 0, 4, packed(d, "mfgDate", false));
    put(b, 4, 2, d->u("designCapacity"));
    put(b, 6, 2, d->u("designVoltage"));
    put(b, 8, 2, d->u("specificationInfo"));
    put(b, 10, 2, d->u("serialNumber"));
    put(b, 12, 2, d->u("packStatConfiguration"));
    text(b, 14, 12, d->s("mfgName"));
    text(b, 26, 8, d->s("deviceName"));
    text(b, 34, 5, d->s("deviceChemistry"));
    put(b, 47, 1, d->u("bbuMode"));
    put(b, 48, 1, d->u("transparentLearns"));
    text(b, 49, 8, d->s("moduleVersion"));
    put(b, 57, 1, d->u("appData"));
    patch(b, d);
    return b;
}

std::vector<uint8_t> capacity(const Json *c) {
    static const char *const kFields[] = {"relativeStateOfCharge",
                                          "absoluteStateOfCharge",
                                          "remainingCapacity",
                                          "fullChargeCapacity",
                                          "runTimeToEmpty",
                                          "averageTimeToEmpty",
                                          "averageTimeToFull",
                                          "cycleCount",
                                          "maxError",
                                          "remainingCapacityAlarm",
                                          "remainingTimeAlarm"};
    std::vector<uint8_t> b(48, 0);
    // A name's position in the table is its place in the record: cycleCount, at index 7, lands at
    // byte 14. Reordering the names would change the layout.
    for (size_t k = 0; k < sizeof kFields / sizeof kFields[0]; ++k)
        put(b, 2 * k, 2, c->u(kFields[k]));
    patch(b, c);
    return b;
}

std::vector<uint8_t> properties(const Json &bat) {
    std::vector<uint8_t> b(32, 0);
    // A record written by the host replaces the scenario's "properties" completely, patches
    // included.
    std::string kept = bat.s("propertiesRecord");
    if (!kept.empty()) {
        b = unhex(kept);
        b.resize(32, 0);
        return b;
    }
    const Json *p = bat.get("properties");
    if (p == nullptr)
        return b;
    put(b, 0, 4, p->u("autoLearnPeriod"));
    put(b, 4, 4, p->u("nextLearnTime"));
    put(b, 8, 1, p->u("learnDelayInterval"));
    put(b, 9, 1, p->u("autoLearnMode"));
    put(b, 10, 1, p->u("bbuMode"));
    put(b, 12, 4, p->u("lastSuccessfulLearnTime"));
    patch(b, p);
    return b;
}

// Entries {"id", "retention", "serviceLife", "transparent"}; "count"
// overrides the count the list reports.
std::vector<uint8_t> modes(const Json &bat) {
    const std::vector<Json> &list = bat.list("modes");
    std::vector<uint8_t> b(4 + 8 * list.size(), 0);
    // An overriding count changes this field alone; the buffer is still sized by the list. Two
    // modes make 20 bytes, with the second entry at byte 12.
    put(b, 0, 4, bat.has("modeCount") ? bat.u("modeCount") : list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        size_t o = 4 + 8 * k;
        put(b, o, 1, list[k].u("id"));
        put(b, o + 1, 1, list[k].u("retention"));
        put(b, o + 2, 1, list[k].u("serviceLife"));
        put(b, o + 4, 2, list[k].flag("transparent") ? 1 : 0);
    }
    return b;
}

std::vector<uint8_t> vpd(const Json *v) {
    std::vector<uint8_t> b(64, 0);
    text(b, 2, 2, v->s("pcbVersion"));
    text(b, 4, 2, v->s("batVersion"));
    put(b, 6, 2, v->u("serialNo"));
    put(b, 8, 2, packed(v, "date", true));
    text(b, 10, 11, v->s("pcbAssmNo"));
    text(b, 21, 10, v->s("batPackAssmNo"));
    patch(b, v);
    return b;
}

// Days from 2000-01-01 to the date (Gregorian).
uint64_t daysSince2000(uint64_t y, uint64_t m, uint64_t d) {
    // Days before each month in a common year; the leap day is added separately from March on.
    // 2024-03-01 gives 8766 days for the 24 years before it, plus 59 + 1 + 1 - 1, or 8826.
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    uint64_t days = 0;
    for (uint64_t year = 2000; year < y; ++year)
        days += (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    days += kBefore[(m - 1) % 12] + (leap && m > 2 ? 1 : 0) + d - 1;
    return days;
}

} // namespace

bool bbuRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len, uint64_t nowMs,
                double scale, std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &st) {
    st = kFwOk;
    read = true;
    changed = false;
    if (opcode == 0x01080201) { // controller clock, seconds since 2000-01-01
        const Json *t = view.get("time");
        uint64_t secs = 0;
        // The clock stands still at the scenario's time and reads 0 without one. Missing date
        // parts default to 2026-01-01, which is 9497 days or 820540800 seconds.
        if (t != nullptr)
            secs = daysSince2000(t->u("year", 2026), t->u("month", 1), t->u("day", 1)) * 86400 + t->u("hour") * 3600 +
                   t->u("min") * 60 + t->u("sec");
        reply.assign(4, 0);
        put(reply, 0, 4, secs);
        return true;
    }
    bool battery = (opcode >> 24) == 0x05 || (opcode == 0x010EE100 && mbox[0] != 4); // 4: the SBR device
    if (!battery)
        return false;
    // A mutable pointer into the view, so the write commands below change the stored battery
    // directly.
    Json *bat = member(view, "battery");
    if (bat == nullptr || !bat->flag("present", true)) {
        st = kNoHwPresent;
        return true;
    }
    switch (opcode) {
    case 0x05010000:
        reply = status(*bat, nowMs, scale);
        break;
    case 0x05020000:
        // The capacity builder dereferences its argument, so absence is refused here; the design
        // builder instead accepts null and returns zeros.
        if (!bat->has("capacity")) {
            st = kInvalidCommand;
            break;
        }
        reply = capacity(bat->get("capacity"));
        break;
    case 0x05030000:
        reply = design(bat->get("design"));
        break;
    case 0x05050100:
        reply = properties(*bat);
        break;
    case 0x05050200:
        read = false;
        if (data == nullptr || len < 32) {
            st = kFwBadParameter;
            break;
        }
        // Exactly 32 bytes are kept, as hex text, whatever longer length the host sent.
        setMember(*bat, "propertiesRecord", jsonString(hexOf(data, 32)));
        changed = true;
        break;
    case 0x05040000:
        read = false;
        // Starting again during a learn restarts its full duration from now.
        setMember(*bat, "learnStartMs", jsonNumber(static_cast<double>(nowMs)));
        changed = true;
        break;
    case 0x05060100:
    case 0x05060200:
        read = false;
        // Type 6 refuses both commands; other types accept them with no change to the view. The
        // default type matches the one the status record reports.
        if (bat->u("type", 2) == 6)
            st = kInvalidCommand;
        break;
    case 0x05070100:
        if (!bat->has("modes")) {
            st = 0x02; // invalid DCMD: no mode information
            break;
        }
        reply = modes(*bat);
        break;
    case 0x05070200: {
        const Json *v = bat->get("vpd");
        // Selector 1 or 2 names its own record and every other value falls to the third. Checking
        // for it here keeps null from the builder.
        const char *kind = mbox[0] == 1 ? "tfm" : mbox[0] == 2 ? "scap" : "plovik";
        if (v == nullptr || !v->has(kind)) {
            st = kInvalidCommand;
            break;
        }
        reply = vpd(v->get(kind));
        break;
    }
    case 0x010EE100:
        if (!bat->has("gasGauge")) {
            st = kInvalidCommand;
            break;
        }
        reply.assign(9, 0);
        // The gauge value sits in the last two of the nine bytes; the first seven stay zero.
        put(reply, 7, 2, bat->u("gasGauge"));
        break;
    default:
        st = 0x02;
        break;
    }
    return true;
}

} // namespace parvelsim
