/*
 * Answers reads of fixed-size controller records by building each one from the scenario object on
 * the same subject. ctrlRecord picks the object by opcode, fills a zeroed Record at fixed offsets
 * and copies its bytes into the reply. It also hands back a pointer to that object so the caller
 * can apply its patches; the pointer lives no longer than the controller view it came from. An
 * opcode it does not know returns false and leaves the reply untouched.
 */
#include "SimFirmwareCtrl.h"

#include <string>

namespace parvelsim {

namespace {

const uint32_t kInvalidCommand = 0x01;

// Little-endian fields of one reply record.
class Record {
public:
    explicit Record(size_t size) : bytes(size, 0) {}
    void set(size_t off, size_t width, uint64_t v) {
        // Bytes past the record's end are dropped, so an overhanging field is cut and the buffer
        // keeps its size.
        for (size_t k = 0; k < width && off + k < bytes.size(); ++k)
            bytes[off + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    void text(size_t off, size_t width, const std::string &s) {
        // No terminator is written and longer text is cut at the width; behind shorter text the
        // zeros of the fresh record remain.
        for (size_t k = 0; k < width && k < s.size() && off + k < bytes.size(); ++k)
            bytes[off + k] = static_cast<uint8_t>(s[k]);
    }
    std::vector<uint8_t> bytes;
};

// A manufacturing date [year, month, day] as the firmware packs it.
uint64_t packedDate(const Json *rec, const char *key) {
    const Json *d = rec != nullptr ? rec->get(key) : nullptr;
    if (d == nullptr || d->kind != Json::Array || d->arr.size() != 3)
        return 0;
    uint64_t year = static_cast<uint64_t>(d->arr[0].num) & 0x7F;
    uint64_t month = static_cast<uint64_t>(d->arr[1].num) & 0xF;
    uint64_t day = static_cast<uint64_t>(d->arr[2].num) & 0x1F;
    // Day takes bits 0-4, month bits 5-8 and year bits 9-15: [26, 3, 5] gives 5 + 96 + 13312 =
    // 0x3465.
    return day | (month << 5) | (year << 9);
}

} // namespace

bool ctrlRecord(const Json &c, uint32_t opcode, const uint8_t *, std::vector<uint8_t> &reply, uint32_t &status,
                const Json *&source) {
    status = 0;
    source = nullptr;
    switch (opcode) {
    case 0x010E0301: { // manufacturing record
        const Json *m = c.get("mfg");
        Record r(32);
        r.set(0, 2, packedDate(m, "mfgDate"));
        if (m != nullptr) {
            r.text(2, 16, m->s("sn"));
            r.text(20, 8, m->s("rev"));
        }
        r.set(18, 2, packedDate(m, "reworkDate"));
        reply = r.bytes;
        source = m;
        return true;
    }
    case 0x010E0302: { // second manufacturing record
        const Json *m = c.get("mfg2");
        Record r(32);
        if (m != nullptr) {
            r.text(0, 8, m->s("batteryFRU"));
            r.text(8, 8, m->s("tmmFRU"));
        }
        reply = r.bytes;
        source = m;
        return true;
    }
    case 0x010C0700: { // host information
        const Json *h = c.get("hostInfo");
        Record r(64);
        if (h != nullptr) {
            r.set(0, 1, h->u("pciSlot"));
            r.text(1, 16, h->s("serial"));
            r.text(17, 32, h->s("assetTag"));
        }
        reply = r.bytes;
        source = h;
        return true;
    }
    case 0x011C0100: { // personality
        const Json *p = c.get("personality");
        // Unlike the other records, an absent one is refused here. The opcode still counts as
        // handled, so the result is true with a failing status.
        if (p == nullptr) {
            status = kInvalidCommand;
            return true;
        }
        Record r(24);
        r.set(0, 1, p->u("bitmap", 1));
        r.set(1, 1, p->u("requested", 1));
        reply = r.bytes;
        source = p;
        return true;
    }
    case 0x01080101: { // controller time
        const Json *t = c.get("time");
        Record r(8);
        if (t != nullptr) {
            r.set(0, 2, t->u("year", 2026));
            r.set(2, 1, t->u("month", 1));
            r.set(3, 1, t->u("day", 1));
            r.set(4, 1, t->u("hour"));
            r.set(5, 1, t->u("min"));
            r.set(6, 1, t->u("sec"));
        }
        reply = r.bytes;
        source = t;
        return true;
    }
    default:
        return false;
    }
}

} // namespace parvelsim
