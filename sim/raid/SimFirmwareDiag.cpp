/*
 * Serves diagnostic requests from the scenario's "diag" object: self-check and loopback results,
 * the list of test patterns, the choice of one pattern and a retention status. diagRequest filters
 * by opcode group, hands the reads to helpers that shape the reply, and sets read when there is
 * data to return. Self-check and loopback start from a copy of the caller's buffer, while the
 * pattern list starts from zeros. Return value and status are separate: true means the opcode was
 * in the group, even when status refuses it.
 */
#include "SimFirmwareDiag.h"

#include <string>

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kInvalidDcmd = 0x02;

void putName(std::vector<uint8_t> &b, size_t off, size_t width, const std::string &text) {
    for (size_t k = 0; k < width && k < text.size() && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(text[k]);
}

// The caller's buffer as it came, so the size word it set stays.
std::vector<uint8_t> echo(const uint8_t *data, uint32_t len) {
    return data ? std::vector<uint8_t>(data, data + len) : std::vector<uint8_t>(len, 0);
}

uint32_t selfCheck(const Json &d, const uint8_t *mbox, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply) {
    const Json *s = d.get("selfCheck");
    reply = echo(data, len);
    if (!s)
        return kFwOk;
    // Results need the second mailbox word to be 1 and room for the 8-byte header; otherwise the
    // caller gets its own buffer back with just the status.
    if (wordLe(mbox + 4) == 1 && reply.size() >= 8) {
        const auto &tests = s->list("tests");
        size_t n = 0;
        for (const Json &t : tests) {
            // Entries of 72 bytes follow the header, and one that does not fit whole ends the
            // list: 200 bytes have room for two (8 + 144 = 152).
            const size_t o = 8 + 72 * n;
            if (o + 72 > reply.size())
                break;
            putName(reply, o, 64, t.s("name"));
            putLe(reply, o + 64, 1, t.u("type"));
            putLe(reply, o + 65, 1, t.u("status"));
            ++n;
        }
        putLe(reply, 4, 2, s->u("count", n));
    }
    return static_cast<uint32_t>(s->u("status", kFwOk));
}

uint32_t loopback(const Json &d, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply) {
    const Json *l = d.get("loopback");
    reply = echo(data, len);
    if (!l)
        return kFwOk;
    const auto &phys = l->list("phys");
    putName(reply, 4, 64, "PHY loopback");
    bool failed = false;
    size_t n = 0;
    for (const Json &p : phys) {
        const size_t o = 72 + 24 * n;
        if (o + 24 > reply.size())
            break;
        putLe(reply, o, 1, p.flag("disabled", false) ? 1 : 0);
        putLe(reply, o + 1, 1, p.u("status"));
        putLe(reply, o + 2, 2, p.u("rate"));
        const auto &counters = p.list("counters");
        for (size_t k = 0; k < 4; ++k)
            putLe(reply, o + 4 + 4 * k, 4, k < counters.size() ? static_cast<uint64_t>(counters[k].num) : 0);
        // One enabled PHY with a non-zero status fails the whole test; a disabled PHY is listed
        // but does not count as a failure.
        failed = failed || (!p.flag("disabled", false) && p.u("status") != 0);
        ++n;
    }
    putLe(reply, 68, 1, failed ? 1 : 0);
    putLe(reply, 69, 1, l->u("count", n));
    return static_cast<uint32_t>(l->u("status", kFwOk));
}

void patterns(const Json &d, uint32_t len, std::vector<uint8_t> &reply) {
    const auto &list = d.list("patterns");
    reply.assign(len, 0);
    // The size word tells what the full list needs, not what fits in this buffer: three patterns
    // give 8 + 192 = 200. An empty list still counts as one entry.
    putLe(reply, 0, 4, 8 + 64 * (list.empty() ? 1 : list.size()));
    putLe(reply, 4, 4, d.u("patternCount", list.size()));
    for (size_t k = 0; k < list.size(); ++k) {
        const size_t o = 8 + 64 * k;
        if (o + 64 > reply.size())
            break;
        putName(reply, o, 16, list[k].s("name"));
        putName(reply, o + 16, 48, list[k].s("desc"));
    }
}

} // namespace

bool diagRequest(const Json &c, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                 std::vector<uint8_t> &reply, bool &read, uint32_t &status) {
    if ((opcode & 0xFFFF0000u) != 0x01120000u)
        return false;
    const Json *d = c.get("diag");
    read = false;
    if (!d) {
        status = kInvalidDcmd;
        return true;
    }
    status = kFwOk;
    switch (opcode) {
    case 0x01120100:
        status = selfCheck(*d, mbox, data, len, reply);
        read = true;
        break;
    case 0x01120200:
        status = static_cast<uint32_t>(d->u("retentionStatus", kFwOk));
        break;
    case 0x01120400:
        patterns(*d, len, reply);
        read = true;
        break;
    case 0x01120500: {
        // Exactly one offered pattern may be chosen.
        const uint32_t bitmap = wordLe(mbox + 4);
        const size_t offered = d->list("patterns").size();
        // A value with a single bit set shares no bit with itself minus one. Bitmap 4 passes (4 &
        // 3 = 0) and is bit 2, so at least three patterns must be offered.
        if (bitmap == 0 || (bitmap & (bitmap - 1)) != 0)
            status = kFwBadParameter;
        else {
            size_t bit = 0;
            while (!((bitmap >> bit) & 1))
                ++bit;
            status = bit < offered ? kFwOk : kFwBadParameter;
        }
        break;
    }
    case 0x01120600:
        status = loopback(*d, data, len, reply);
        read = true;
        break;
    default:
        status = kInvalidDcmd;
        break;
    }
    return true;
}

} // namespace parvelsim
