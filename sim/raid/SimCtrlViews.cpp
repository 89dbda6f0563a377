/*
 * Answers a few controller requests straight from the scenario's Json and changes nothing in it.
 * ctrlViewRecord picks the record by opcode, starts from a zeroed reply and writes the scenario's
 * values over it; the IOV and power records start from patched. The return value only says whether
 * the request was recognised, so a refused request also returns true and status has to be looked
 * at as well. A false return and a refusal both leave reply as it was.
 */
#include "SimCtrlViews.h"

#include "SimBytes.h"

namespace parvelsim {

namespace {
const uint32_t kInvalidCommand = 0x01;
const uint32_t kInvalidParameter = 0x03;
const uint32_t kNoHwPresent = 0x22;
const uint8_t kSbrDevice = 4;
// Bytes ahead of the page data in an SBR reply: the length fills the first four, the other three
// stay zero.
const size_t kRawHeader = 7;

// A zeroed record with the scenario's [offset, width, value] patches.
std::vector<uint8_t> patched(size_t size, const Json *rec) {
    std::vector<uint8_t> b(size, 0);
    if (rec == nullptr)
        return b;
    // A patch of [4, 2, 300] puts 300 into the two bytes at offset 4. Entries that are not arrays
    // of three are skipped.
    for (const Json &p : rec->list("patch"))
        if (p.kind == Json::Array && p.arr.size() == 3)
            putLe(b, static_cast<size_t>(p.arr[0].num), static_cast<size_t>(p.arr[1].num),
                  static_cast<uint64_t>(p.arr[2].num));
    return b;
}
} // namespace

bool ctrlViewRecord(const Json &c, uint32_t opcode, const uint8_t *mbox, uint32_t len, std::vector<uint8_t> &reply,
                    uint32_t &status) {
    status = 0;
    switch (opcode) {
    case 0x01190200:
        // A scenario without "iov" still succeeds, with 32 zero bytes.
        reply = patched(32, c.get("iov"));
        return true;
    case 0x01170300: {
        const Json *p = c.get("powerUsage");
        if (p == nullptr || mbox[0] != 0) {
            status = kInvalidCommand;
            return true;
        }
        reply = patched(44, p);
        // Written after the patches, so the length and the milliwatts win over a patch at offset 0
        // or 16.
        putLe(reply, 0, 2, 44);
        putLe(reply, 16, 2, p->u("milliwatts"));
        return true;
    }
    case 0x010EE100: {
        // Another device under this opcode is not recognised here, which differs from a refusal.
        if (mbox[0] != kSbrDevice)
            return false;
        const Json *sbr = c.get("sbr");
        if (sbr == nullptr) {
            status = kNoHwPresent;
            return true;
        }
        uint32_t want = wordLe(mbox + 8);
        // The buffer must hold the header too: a read of 256 bytes needs a length of at least 263.
        if (len < want + kRawHeader) {
            status = kInvalidParameter;
            return true;
        }
        reply.assign(want + kRawHeader, 0);
        putLe(reply, 0, 4, want);
        const std::vector<Json> &bytes = sbr->list("bytes");
        // A longer scenario list is cut at the requested length; a shorter one leaves zeros at the
        // end.
        for (size_t k = 0; k < bytes.size() && k < want; ++k)
            reply[kRawHeader + k] = static_cast<uint8_t>(bytes[k].num);
        return true;
    }
    case 0x011C0300: { // profile list: header, then 64-byte entries
        const Json *p = c.get("profiles");
        if (p == nullptr) {
            status = kInvalidCommand;
            return true;
        }
        const std::vector<Json> &entries = p->list("entries");
        size_t entrySize = p->u("entrySize", 64);
        // Two entries of 64 bytes make a reply of 144 bytes, the second entry starting at 80.
        reply.assign(16 + entrySize * entries.size(), 0);
        putLe(reply, 0, 2, p->u("current"));
        putLe(reply, 2, 2, p->u("requested", 0xFFFF));
        putLe(reply, 4, 2, entrySize);
        // A scenario "count" changes only the number reported; the reply is still sized by the
        // entries present.
        putLe(reply, 6, 2, p->has("count") ? p->u("count") : entries.size());
        for (size_t k = 0; k < entries.size(); ++k) {
            size_t at = 16 + entrySize * k;
            const Json &e = entries[k];
            putLe(reply, at, 2, e.u("id"));
            putLe(reply, at + 2, 1, e.u("mode", 1));
            putLe(reply, at + 8, 2, e.u("maxPd"));
            putLe(reply, at + 10, 2, e.u("maxLd"));
            putLe(reply, at + 12, 2, e.u("maxAhci"));
            putLe(reply, at + 14, 2, e.u("maxNvme"));
            putLe(reply, at + 16, 4, e.u("flags"));
        }
        return true;
    }
    case 0x0B060000:
    case 0x0B050000: { // out-of-band method: the values in force or the defaults
        const Json *oob = c.get("oob");
        if (oob == nullptr) {
            status = kInvalidCommand;
            return true;
        }
        // A set stores nothing: it is answered with the scenario's status alone, and the values
        // read back stay the same.
        if (opcode == 0x0B050000) {
            status = static_cast<uint32_t>(oob->u("setStatus", 0));
            return true;
        }
        const Json *v = oob->get(mbox[0] == 1 ? "default" : "current");
        if (v == nullptr) {
            status = kInvalidCommand;
            return true;
        }
        reply.assign(8, 0);
        putLe(reply, 0, 2, v->u("payload"));
        putLe(reply, 2, 2, v->u("packet"));
        putLe(reply, 4, 1, v->u("mode"));
        return true;
    }
    default:
        return false;
    }
}

} // namespace parvelsim
