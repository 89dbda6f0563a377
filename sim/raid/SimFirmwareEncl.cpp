/*
 * Builds the binary lists of the controller's PHYs, connectors, lanes and multiplexers from its
 * JSON view, and applies changes to that kind of view. fabricRecord picks a builder by opcode;
 * fabricWrite edits the "phys", "lanes" and "muxes" members those reads draw on, so a later read
 * shows the change once the view is kept. enclDeviceFields works apart from both and overlays path
 * and name fields on a device record that the caller has already sized. Numbers go out low byte
 * first, except the enclosure's logical id.
 */
#include "SimFirmwareEncl.h"

#include <string>

#include "SimFirmware.h"

namespace parvelsim {

namespace {

// Writes the low byte first and drops what falls past the end of the buffer.
void putLe(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) {
    for (size_t k = 0; k < width && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

void putBe(std::vector<uint8_t> &b, size_t off, size_t width, uint64_t v) {
    // The highest byte goes first: width 2 and value 0x1234 store 0x12, then 0x34.
    for (size_t k = 0; k < width && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(v >> (8 * (width - 1 - k)));
}

void putText(std::vector<uint8_t> &b, size_t off, size_t width, const std::string &s, char pad) {
    // The whole width is written, padding included, so older text in the field cannot show behind
    // a shorter one.
    for (size_t k = 0; k < width && off + k < b.size(); ++k)
        b[off + k] = static_cast<uint8_t>(k < s.size() ? s[k] : pad);
}

// PHY connections: "phys": [{"sasAddr", "connector", "port", "portValid",
// "linkSpeed", "speed", "disabled", "sata"}], at most 24.
std::vector<uint8_t> phyConnections(const Json &c) {
    // 392 bytes are the 8-byte header and 24 entries of 16, whether filled or not.
    std::vector<uint8_t> b(392, 0);
    const auto &phys = c.list("phys");
    size_t n = phys.size() < 24 ? phys.size() : 24;
    // "phyCount" overrides the reported number alone; the entries written still follow the list.
    putLe(b, 0, 4, c.u("phyCount", n));
    for (size_t i = 0; i < n; ++i) {
        const Json &p = phys[i];
        size_t o = 8 + 16 * i;
        putLe(b, o, 8, p.u("sasAddr"));
        b[o + 8] = static_cast<uint8_t>(p.u("phyId", i));
        b[o + 11] = static_cast<uint8_t>(p.u("connector", 0xFF));
        // The last word packs bit fields: device type in bits 0-2, SATA in 3, disabled in 10, port
        // in 11-16, port valid in 17, link speed in 18-23 and speed in 24-31. Port 2 with the
        // default valid flag gives 0x1000 + 0x20000 = 0x21000.
        uint32_t w = static_cast<uint32_t>(p.u("deviceType", 0) & 7);
        w |= (p.flag("sata") ? 1u : 0u) << 3;
        w |= (p.flag("disabled") ? 1u : 0u) << 10;
        w |= static_cast<uint32_t>(p.u("port") & 0x3F) << 11;
        w |= (p.flag("portValid", true) ? 1u : 0u) << 17;
        w |= static_cast<uint32_t>(p.u("linkSpeed") & 0x3F) << 18;
        w |= static_cast<uint32_t>(p.u("speed") & 0xFF) << 24;
        putLe(b, o + 12, 4, w);
    }
    return b;
}

// Connectors: "connectors": [{"name", "location", "quadPhyMap", "mux"}], at most 8.
std::vector<uint8_t> connectors(const Json &c) {
    // Eight entries of 20 bytes follow the 8-byte header, which makes 168.
    std::vector<uint8_t> b(168, 0);
    const auto &list = c.list("connectors");
    size_t n = list.size() < 8 ? list.size() : 8;
    putLe(b, 0, 4, n);
    for (size_t i = 0; i < n; ++i) {
        size_t o = 8 + 20 * i;
        b[o] = static_cast<uint8_t>(list[i].u("location", 2));
        putLe(b, o + 1, 2, list[i].u("quadPhyMap"));
        b[o + 3] = static_cast<uint8_t>(list[i].u("mux"));
        putText(b, o + 4, 16, list[i].s("name"), '\0');
    }
    return b;
}

// Lanes: "lanes": [{"wwid", "connector", "link", "linkValid", "speedControl",
// "speed", "supported", "disabled", "clock", "deviceType"}], at most 24.
std::vector<uint8_t> laneConnections(const Json &c) {
    std::vector<uint8_t> b(392, 0);
    const auto &lanes = c.list("lanes");
    size_t n = lanes.size() < 24 ? lanes.size() : 24;
    putLe(b, 0, 4, n);
    for (size_t i = 0; i < n; ++i) {
        const Json &l = lanes[i];
        size_t o = 8 + 16 * i;
        putLe(b, o, 8, l.u("wwid"));
        putLe(b, o + 8, 2, i);
        b[o + 10] = static_cast<uint8_t>((l.u("clock") & 3) | ((l.u("deviceType") & 0xF) << 2));
        b[o + 11] = static_cast<uint8_t>(l.u("connector", 0xFF));
        // The layout differs from the PHY word: supported in bits 0-7, disabled in 8, link in
        // 9-14, link valid in 15, speed control in 16-23 and speed in 24-31.
        uint32_t w = static_cast<uint32_t>(l.u("supported") & 0xFF);
        w |= (l.flag("disabled") ? 1u : 0u) << 8;
        w |= static_cast<uint32_t>(l.u("link") & 0x3F) << 9;
        w |= (l.flag("linkValid", true) ? 1u : 0u) << 15;
        w |= static_cast<uint32_t>(l.u("speedControl") & 0xFF) << 16;
        w |= static_cast<uint32_t>(l.u("speed") & 0xFF) << 24;
        putLe(b, o + 12, 4, w);
    }
    return b;
}

// SAS PHY page 1 of a PHY: "errors": [invalid dword, disparity, loss of
// sync, reset problem] of its entry in "phys".
bool phyPage(const Json &c, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply) {
    // The minimum of 59 bytes is what the four counters need: they start at 31 + 12 = 43 and end
    // at 59. The direct reads of the request below rely on it too.
    if (!data || len < 31 + 28 || data[6] != 0x13 || data[22] != 1)
        return false;
    // The reply starts as a copy of the request, so fields not set here return as they came.
    reply.assign(data, data + len);
    uint32_t addr = data[24] | (data[25] << 8) | (data[26] << 16) | (static_cast<uint32_t>(data[27]) << 24);
    if (data[1] == 0 && data[28] == 1)
        addr += 8;
    const auto &phys = c.list("phys");
    if (addr >= phys.size()) {
        // An address beyond the list is still a handled request; its failure travels inside the
        // reply, hence true and not false.
        putLe(reply, 14, 2, 0x22); // invalid page
        return true;
    }
    const auto &errors = phys[addr].list("errors");
    for (size_t k = 0; k < 4; ++k)
        putLe(reply, 31 + 12 + 4 * k, 4, k < errors.size() ? static_cast<uint64_t>(errors[k].num) : 0);
    return true;
}

} // namespace

bool fabricRecord(const Json &c, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply) {
    switch (opcode) {
    case 0x07040000:
        return phyPage(c, data, len, reply);
    case 0x07020100: {
        // "muxes": the mode of each connector multiplexer, at most 4.
        const auto &muxes = c.list("muxes");
        reply.assign(5, 0);
        reply[0] = static_cast<uint8_t>(muxes.size() < 4 ? muxes.size() : 4);
        for (size_t i = 0; i < reply[0]; ++i)
            reply[1 + i] = static_cast<uint8_t>(muxes[i].num);
        return true;
    }
    case 0x07010000:
        reply = phyConnections(c);
        return true;
    case 0x07030000:
        reply = connectors(c);
        return true;
    case 0x0C010000:
        reply = laneConnections(c);
        return true;
    default:
        return false;
    }
}

bool fabricWrite(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                 uint32_t &status) {
    if (opcode == 0x07020200) {
        // The whole multiplexer list; modes of connectors without one stay 0.
        status = 0;
        const auto &muxes = view.list("muxes");
        // The number of entries sent must equal the number held, so a write can change modes but
        // neither add nor remove a multiplexer.
        if (!data || len < 5 || data[0] != muxes.size()) {
            status = 0x03;
            return true;
        }
        Json *list = arrayMember(view, "muxes");
        for (size_t i = 0; i < list->arr.size() && i < 4; ++i) {
            if (list->arr[i].num == 0 && data[1 + i] != 0) {
                status = 0x03;
                return true;
            }
            list->arr[i] = jsonNumber(data[1 + i]);
        }
        return true;
    }
    const char *list = opcode == 0x0C040000 ? "lanes" : "phys";
    if (opcode != 0x07050000 && opcode != 0x07060000 && opcode != 0x0C040000)
        return false;
    status = 0;
    Json *items = arrayMember(view, list);
    // 0xFF means all PHYs for the state change alone; for the two speed changes it is an ordinary
    // index and must be in range.
    const bool all = opcode == 0x07060000 && mbox[0] == 0xFF;
    if (!all && mbox[0] >= items->arr.size()) {
        status = 0x03;
        return true;
    }
    for (size_t i = 0; i < items->arr.size(); ++i) {
        if (!all && i != mbox[0])
            continue;
        Json &p = items->arr[i];
        if (opcode == 0x07050000)
            setMember(p, "linkSpeed", jsonNumber(mbox[1]));
        else if (opcode == 0x0C040000)
            setMember(p, "speedControl", jsonNumber(mbox[1]));
        else {
            Json flag;
            flag.kind = Json::Bool;
            // The view keeps the opposite of the mailbox byte: 0 stores disabled as true, another
            // value stores false.
            flag.b = mbox[1] == 0;
            setMember(p, "disabled", flag);
        }
    }
    return true;
}

void enclDeviceFields(const Json &encl, std::vector<uint8_t> &rec) {
    const auto &paths = encl.list("paths");
    size_t n = paths.size() < 2 ? paths.size() : 2;
    putLe(rec, 192, 1, encl.u("pathCount", paths.size()));
    // Both connector bytes start as 0xFF, and the paths that are present then replace theirs.
    putLe(rec, 194, 2, 0xFFFF);
    uint8_t bitmap = 0;
    for (size_t i = 0; i < n; ++i) {
        rec[194 + i] = static_cast<uint8_t>(paths[i].u("connector", 0xFF));
        rec[196 + i] = static_cast<uint8_t>(paths[i].u("port"));
        // Each path has one nibble, the first path the low one: ports 1 and 2 give 0x21.
        bitmap |= static_cast<uint8_t>((paths[i].u("port") & 0xF) << (4 * i));
        putLe(rec, 200 + 8 * i, 8, paths[i].u("sasAddr"));
    }
    if (n > 0)
        rec[166] = bitmap;
    putBe(rec, 216, 8, encl.u("logicalId"));
    if (encl.has("name"))
        putText(rec, 4, 64, encl.s("name"), '\0');
    if (encl.has("totalSlots"))
        rec[259] = static_cast<uint8_t>(encl.u("totalSlots"));
}

} // namespace parvelsim
