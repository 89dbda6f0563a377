/*
 * Answers firmware log commands from a JSON view that doubles as the kept state. logRequest sets
 * the default outputs, offers the opcode to snapRequest first, and then handles the terminal log,
 * its setting and the debug queue itself. Reads build the reply bytes from members of the view;
 * writes edit the view in place and raise `changed`. A refused command still returns true and
 * carries its failure in `st`, while false means that the opcode belongs to neither group.
 */
#include "SimFirmwareLogs.h"

#include <algorithm>
#include <string>

#include "SimBytes.h"
#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kInvalidCommand = 0x01;
const size_t kPieceText = 1016;

void put(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) { putLe(b, off, width, v); }

uint32_t word(const uint8_t *p) { return wordLe(p); }

// Returns a pointer into the view for the writers. The member is looked up again after the insert
// because `fresh` is only a local. Readers call view.get instead, so that a read never adds an
// empty "tty".
Json *ttyOf(Json &view) {
    Json *t = member(view, "tty");
    if (t == nullptr) {
        Json fresh;
        fresh.kind = Json::Object;
        setMember(view, "tty", fresh);
        t = member(view, "tty");
    }
    return t;
}

std::vector<uint8_t> ttyPiece(const Json &tty, uint32_t offset, uint32_t len) {
    // The piece opens with an 8-byte header, the offset and then the text count. Raising short
    // lengths to 8 keeps the header inside the buffer and stops `b.size() - 8` from wrapping.
    std::vector<uint8_t> b(len < 8 ? 8 : len, 0);
    const std::string text = tty.s("text");
    size_t room = b.size() - 8 < kPieceText ? b.size() - 8 : kPieceText;
    size_t n = 0;
    if (tty.flag("endless")) {
        n = room;
        // Letters follow the absolute offset, so consecutive pieces join without a seam: offset 24
        // begins "yza".
        for (size_t k = 0; k < n; ++k)
            b[8 + k] = static_cast<uint8_t>('a' + (offset + k) % 26);
    } else if (offset < text.size()) {
        // With 1500 bytes of text and full room, offset 1016 yields the last 484 bytes. Offset
        // 1500 skips this branch and leaves the count 0.
        n = text.size() - offset < room ? text.size() - offset : room;
        for (size_t k = 0; k < n; ++k)
            b[8 + k] = static_cast<uint8_t>(text[offset + k]);
    }
    // "stuck" changes only the offset named in the header; the text still comes from the requested
    // one.
    put(b, 0, 4, tty.flag("stuck") ? 0 : offset);
    put(b, 4, 4, n);
    return b;
}

std::vector<uint8_t> queueConfig(const Json &q) {
    std::vector<uint8_t> b(192, 0);
    put(b, 4, 4, q.u("writeOffset"));
    put(b, 16, 4, q.u("queueSize"));
    put(b, 20, 4, q.u("actualSize"));
    put(b, 24, 4, q.u("metaStrRowSize"));
    put(b, 28, 1, q.u("metaStrColumn"));
    put(b, 29, 1, q.u("wrapCount"));
    return b;
}

// Byte `k` of dump `id`: the data every fetch of it must reproduce.
uint8_t dumpByte(uint64_t id, uint64_t k) { return static_cast<uint8_t>((k * 31 + id * 7) & 0xFF); }

Json *snapOf(Json &view) { return member(view, "snapdump"); }

std::vector<uint8_t> snapProps(const Json &sd) {
    // A record stored by 0x01200200 wins over the single settings below, so a written record reads
    // back byte for byte.
    std::string kept = sd.s("propertiesRecord");
    if (!kept.empty()) {
        std::vector<uint8_t> b = unhex(kept);
        b.resize(16, 0);
        return b;
    }
    std::vector<uint8_t> b(16, 0);
    put(b, 0, 1, sd.u("offloadNum"));
    put(b, 1, 1, sd.u("maxNum", 8));
    put(b, 2, 1, sd.u("curNum", 2));
    put(b, 3, 1, sd.u("delayOcr", 30));
    put(b, 4, 1, sd.u("flags"));
    return b;
}

// Fills one 32-byte header at `o`, and the caller must have that room. The first "time" number
// takes two bytes, the next five take one each; missing ones stay zero and extra ones are ignored.
void putHeader(std::vector<uint8_t> &b, size_t o, const Json &d) {
    put(b, o, 1, d.u("id"));
    const std::vector<Json> &t = d.list("time");
    static const size_t kAt[] = {8, 10, 11, 12, 13, 14};
    static const size_t kWidth[] = {2, 1, 1, 1, 1, 1};
    for (size_t k = 0; k < t.size() && k < 6; ++k)
        put(b, o + kAt[k], kWidth[k], static_cast<uint64_t>(t[k].num));
    put(b, o + 16, 1, d.u("trigger", 1));
    put(b, o + 17, 1, d.u("format"));
    put(b, o + 28, 4, d.u("size"));
}

// The snapshot dump requests ("snapdump": {"offloadNum", "delayOcr",
// "flags", "dumps": [{"id", "time", "trigger", "format", "size"}], "chunk",
// "zeroChunk", "onDemandSize"}); no "snapdump": invalid command.
bool snapRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                 std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &st) {
    // The upper half of the opcode picks the group. From here on each path returns true, even for
    // an unknown opcode, so logRequest does not try its own cases.
    if ((opcode >> 16) != 0x0120)
        return false;
    Json *sd = snapOf(view);
    if (sd == nullptr) {
        st = kInvalidCommand;
        return true;
    }
    switch (opcode) {
    case 0x01200100:
        reply = snapProps(*sd);
        break;
    case 0x01200200:
        read = false;
        if (data == nullptr || len < 16) {
            st = kFwBadParameter;
            break;
        }
        setMember(*sd, "propertiesRecord", jsonString(hexOf(data, 16)));
        changed = true;
        break;
    case 0x01200300: {
        const std::vector<Json> &dumps = sd->list("dumps");
        if (mbox[0] == 1) {
            reply.assign(len < 8 ? 8 : len, 0);
            // The count covers all stored dumps, but headers are written only while a whole one
            // fits: three dumps with len 72 give a count of 3 and two headers (8 + 2 * 32 = 72).
            put(reply, 0, 1, dumps.size());
            for (size_t k = 0; k < dumps.size() && 8 + 32 * (k + 1) <= reply.size(); ++k)
                putHeader(reply, 8 + 32 * k, dumps[k]);
            break;
        }
        const Json *dump = nullptr;
        for (const Json &d : dumps)
            if (d.u("id") == mbox[1])
                dump = &d;
        if (mbox[0] != 2 || dump == nullptr || len < 12) {
            st = kFwBadParameter;
            break;
        }
        const uint64_t offset = word(mbox + 4), size = dump->u("size");
        uint64_t n = offset < size ? size - offset : 0;
        // len is at least 12 here, so the subtraction cannot wrap. For a dump of 40000 bytes read
        // with len 32768, offset 0 returns 32756 bytes and offset 32756 the remaining 7244.
        const uint64_t room = std::min<uint64_t>(len - 12, sd->u("chunk", 32756));
        n = sd->flag("zeroChunk") ? 0 : std::min(n, room);
        reply.assign(12 + n, 0);
        put(reply, 0, 4, dump->u("id"));
        put(reply, 4, 4, offset);
        put(reply, 8, 4, n);
        for (uint64_t k = 0; k < n; ++k)
            reply[12 + k] = dumpByte(dump->u("id"), offset + k);
        break;
    }
    case 0x01200400: {
        read = false;
        Json none;
        none.kind = Json::Array;
        setMember(*sd, "dumps", none);
        changed = true;
        break;
    }
    case 0x01200600: {
        read = false;
        Json *dumps = arrayMember(*sd, "dumps");
        // The new id is one above the highest in use: 0 and 3 give 4, and an empty list gives 0.
        uint64_t id = 0;
        for (const Json &d : dumps->arr)
            id = std::max<uint64_t>(id, d.u("id") + 1);
        Json d;
        d.kind = Json::Object;
        setMember(d, "id", jsonNumber(static_cast<double>(id)));
        setMember(d, "trigger", jsonNumber(2));
        setMember(d, "size", jsonNumber(static_cast<double>(sd->u("onDemandSize", 1000))));
        const Json *t = view.get("time");
        Json when;
        when.kind = Json::Array;
        // The order must match the positions in putHeader, which takes the year as its two-byte
        // first number.
        for (const char *k : {"year", "month", "day", "hour", "min", "sec"})
            when.arr.push_back(jsonNumber(t != nullptr ? static_cast<double>(t->u(k)) : 0));
        setMember(d, "time", when);
        dumps->arr.push_back(d);
        changed = true;
        break;
    }
    default:
        st = 0x02;
        break;
    }
    return true;
}

} // namespace

bool logRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &st) {
    // snapRequest relies on these defaults and sets `read`, `changed` and `st` only where they
    // differ.
    st = kFwOk;
    read = true;
    changed = false;
    if (snapRequest(view, opcode, mbox, data, len, reply, read, changed, st))
        return true;
    switch (opcode) {
    case 0x01090200: {
        const uint32_t what = word(mbox + 4);
        if (what == 0) {
            const Json *tty = view.get("tty");
            // Without a "tty" an empty object stands in, so the answer is a piece with no text
            // instead of an error.
            Json none;
            none.kind = Json::Object;
            reply = ttyPiece(tty != nullptr ? *tty : none, word(mbox), len);
            return true;
        }
        const Json *q = view.get("debugQueue");
        if (q == nullptr || what > 2) {
            st = kInvalidCommand;
            return true;
        }
        if (what == 1) {
            reply = queueConfig(*q);
            return true;
        }
        // The strings and the queue are returned as one block: 4 columns of 16 bytes and an
        // actualSize of 100 make 164 bytes. The resize cuts longer data to that.
        const uint64_t size = q->u("metaStrColumn") * q->u("metaStrRowSize") + q->u("actualSize");
        reply = unhex(q->s("data"));
        reply.resize(static_cast<size_t>(size), 0);
        return true;
    }
    case 0x01090100:
        read = false;
        setMember(*ttyOf(view), "text", jsonString(""));
        changed = true;
        return true;
    case 0x010A0100: {
        const Json *tty = view.get("tty");
        reply.assign(1, 0);
        put(reply, 0, 1, tty != nullptr ? tty->u("bbu") : 0);
        return true;
    }
    case 0x010A0200:
    case 0x010A0300:
    case 0x010A0400: {
        read = false;
        Json *tty = ttyOf(view);
        // "setStatus" lets a scenario choose the answer. The setting is kept only for kFwOk and
        // 116; with another status the view's "bbu" stays as it was.
        st = static_cast<uint32_t>(tty->u("setStatus", 0));
        if (st == kFwOk || st == 116) {
            setMember(*tty, "bbu", jsonNumber(opcode == 0x010A0300 ? 1 : opcode == 0x010A0200 ? 0 : 2));
            changed = true;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace parvelsim
