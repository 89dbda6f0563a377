/*
 * Serves one SMP request in place: the caller's record supplies the header and the request, and
 * the answer is written into the response area between them. The request is checked for size,
 * journalled, matched to an expander by SAS address and controller port, then answered from that
 * expander's JSON entry. Failures come out in two ways: an early return with a status leaves the
 * record untouched, while a refusal by the expander itself returns 0 and carries its result code
 * in byte 2 of the response frame.
 */
#include "SimFirmwareSmp.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "SimBytes.h"

namespace parvelsim {

namespace {

const uint32_t kHdr = 24;
const uint32_t kDeviceNotFound = 0x0C;
const uint32_t kBadSize = 0x800C;

void putBe(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) {
    for (size_t k = 0; k < width && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(v >> (8 * (width - 1 - k)));
}

uint64_t le64(const uint8_t *p) {
    return static_cast<uint64_t>(wordLe(p)) | static_cast<uint64_t>(wordLe(p + 4)) << 32;
}

// Byte 3 counts the 4-byte words after the first 8 bytes, so 44 bytes give 9 and 64 give 14. `len`
// must be at least 8, or the subtraction wraps.
std::vector<uint8_t> frame(uint8_t function, uint8_t result, size_t len) {
    std::vector<uint8_t> b(len, 0);
    b[0] = 0x41;
    b[1] = function;
    b[2] = result;
    b[3] = static_cast<uint8_t>((len - 8) / 4);
    return b;
}

} // namespace

uint32_t smpPassThrough(const Json &ctrl, uint8_t *rec, uint32_t size, std::string &journal) {
    if (!rec || size < kHdr)
        return kBadSize;
    const uint64_t addr = le64(rec);
    const uint8_t port = rec[12];
    const uint32_t respLen = wordLe(rec + 16), reqLen = wordLe(rec + 20);
    // The sum is taken in 64 bits so that two large lengths cannot wrap past the check. Two
    // request bytes are the minimum because the function code is read from req[1].
    if (static_cast<uint64_t>(kHdr) + respLen + reqLen > size || reqLen < 2)
        return kBadSize;
    const uint8_t *req = rec + kHdr + respLen;
    const uint8_t function = req[1];
    const uint8_t phy = reqLen > 9 ? req[9] : 0;
    char b[96];
    std::snprintf(b, sizeof b, "\tsasAddr=0x%016llX\tfunction=0x%02X\tphy=%u", static_cast<unsigned long long>(addr),
                  function, phy);
    // Journalled before the lookup, so requests to unknown expanders are recorded too.
    journal += b;

    const Json *exp = nullptr;
    for (const Json &e : ctrl.list("expanders"))
        if (e.u("sasAddr") == addr)
            exp = &e;
    if (!exp)
        return kDeviceNotFound;
    // Port 0xFF skips this check, as does an expander without "ports"; an empty list refuses every
    // other port.
    if (port != 0xFF && exp->has("ports")) {
        bool reaches = false;
        for (const Json &p : exp->list("ports"))
            if (static_cast<uint8_t>(p.num) == port)
                reaches = true;
        if (!reaches)
            return static_cast<uint32_t>(exp->u("portStatus", kDeviceNotFound));
    }
    const auto &phys = exp->list("phys");
    const Json *entry = phy < phys.size() ? &phys[phy] : nullptr;
    std::vector<uint8_t> reply;
    switch (function) {
    case 0x00: {
        if (exp->has("generalStatus"))
            return static_cast<uint32_t>(exp->u("generalStatus"));
        reply = frame(function, 0, 44);
        reply[9] = static_cast<uint8_t>(exp->u("numPhys", phys.size()));
        putBe(reply, 12, 8, exp->u("enclLogId"));
        reply[36] = static_cast<uint8_t>(exp->u("zoning"));
        break;
    }
    case 0x10: {
        if (!entry) {
            reply = frame(function, 0x10, 8); // phy does not exist
            break;
        }
        if (entry->has("discoverStatus"))
            return static_cast<uint32_t>(entry->u("discoverStatus"));
        reply = frame(function, 0, 64);
        reply[9] = phy;
        reply[12] = static_cast<uint8_t>((entry->u("type") & 7) << 4);
        reply[14] = static_cast<uint8_t>(entry->u("initiators") & 0x0F);
        reply[15] = static_cast<uint8_t>(entry->u("targets") & 0x0F);
        putBe(reply, 16, 8, addr);
        putBe(reply, 24, 8, entry->u("sasAddr"));
        reply[32] = static_cast<uint8_t>(entry->u("phyId"));
        reply[43] = entry->flag("virtual") ? 0x80 : 0;
        break;
    }
    case 0x11: {
        if (!entry) {
            reply = frame(function, 0x10, 8);
            break;
        }
        if (entry->has("errorStatus"))
            return static_cast<uint32_t>(entry->u("errorStatus"));
        reply = frame(function, static_cast<uint8_t>(entry->u("errorResult")), 32);
        reply[9] = phy;
        const auto &errors = entry->list("errors");
        for (size_t k = 0; k < 4; ++k)
            putBe(reply, 12 + 4 * k, 4, k < errors.size() ? static_cast<uint64_t>(errors[k].num) : 0);
        break;
    }
    default:
        reply = frame(function, 0x01, 8); // unknown function
        break;
    }
    // A response area shorter than the frame gets only its start, and the header's response length
    // becomes the bytes copied: 32 offered for a 64-byte DISCOVER frame gives 32.
    const uint32_t n = reply.size() < respLen ? static_cast<uint32_t>(reply.size()) : respLen;
    std::memcpy(rec + kHdr, reply.data(), n);
    std::memcpy(rec + 16, &n, 4);
    return 0;
}

} // namespace parvelsim
