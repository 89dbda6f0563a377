#include "SimFirmwareLogs.h"

#include <string>

#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kInvalidCommand = 0x01;
const size_t kPieceText = 1016;

void put(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) {
    for (size_t k = 0; k < width && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t word(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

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
    std::vector<uint8_t> b(len < 8 ? 8 : len, 0);
    const std::string text = tty.s("text");
    size_t room = b.size() - 8 < kPieceText ? b.size() - 8 : kPieceText;
    size_t n = 0;
    if (tty.flag("endless")) {
        n = room;
        for (size_t k = 0; k < n; ++k)
            b[8 + k] = static_cast<uint8_t>('a' + (offset + k) % 26);
    } else if (offset < text.size()) {
        n = text.size() - offset < room ? text.size() - offset : room;
        for (size_t k = 0; k < n; ++k)
            b[8 + k] = static_cast<uint8_t>(text[offset + k]);
    }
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

} // namespace

bool logRequest(Json &view, uint32_t opcode, const uint8_t *mbox, uint32_t len, std::vector<uint8_t> &reply, bool &read,
                bool &changed, uint32_t &st) {
    st = kFwOk;
    read = true;
    changed = false;
    switch (opcode) {
    case 0x01090200: {
        const uint32_t what = word(mbox + 4);
        if (what == 0) {
            const Json *tty = view.get("tty");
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
