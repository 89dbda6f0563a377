/*
 * Answers error-counter requests from a drive's JSON description, so a test sets the counters in
 * its configuration. pdErrorStats finds a drive by device id or bay and either builds the
 * statistics record or zeroes the JSON member, setting `changed` for the caller. pdCounterPage
 * works on a read-only drive: it recognizes three CDBs, fills `reply` and returns true, or returns
 * false so that another handler can take the CDB.
 */
#include "SimFirmwarePd.h"

#include "SimFirmware.h"

namespace parvelsim {

namespace {

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Unlike putBe, this does not check the buffer's end, so callers size the buffer or test the
// offset first.
void put16(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putBe(std::vector<uint8_t> &b, size_t at, unsigned width, uint64_t v) {
    for (unsigned k = 0; k < width; ++k)
        if (at + k < b.size())
            b[at + k] = static_cast<uint8_t>(v >> (8 * (width - 1 - k)));
}

} // namespace

uint32_t pdErrorStats(Json &view, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read, bool &changed) {
    const uint8_t action = mbox[0], kind = mbox[1];
    const uint16_t id = rd16(mbox + 2), encl = rd16(mbox + 4);
    if (action > 1 || (kind != 1 && kind != 2))
        return kFwBadParameter;
    Json *drive = nullptr;
    for (Json &d : arrayMember(view, "drives")->arr) {
        // Device ids are matched alone, slots together with their enclosure. A drive without
        // "enclDeviceId" matches a request for enclosure 0xFFFF.
        bool hit = kind == 1 ? d.u("deviceId") == id : d.u("slot") == id && d.u("enclDeviceId", 0xFFFF) == encl;
        if (hit)
            drive = &d;
    }
    // A bay without a drive keeps a slot counter of 0.
    if (drive == nullptr && kind == 1)
        return kFwUnknownDevice;
    const char *key = kind == 1 ? "driveErrors" : "slotErrors";
    read = action == 0;
    if (action == 1) {
        if (drive != nullptr && drive->u(key, 0) != 0) {
            setMember(*drive, key, jsonNumber(0));
            changed = true;
        }
        return kFwOk;
    }
    // 516 is a 4-byte head plus 256 counters of 2 bytes. Id 255 lands at 514, the last one that
    // fits; a higher id gets the record with zero counters.
    reply.assign(516, 0);
    put16(reply, 0, 516);
    // The counter sits at the index the request named (device id or slot).
    if (id < 256)
        put16(reply, 4 + 2u * id, drive != nullptr ? drive->u(key, 0) : 0);
    return kFwOk;
}

bool pdCounterPage(const Json &drive, const uint8_t *cdb, uint8_t cdbLen, std::vector<uint8_t> &reply) {
    if (cdbLen >= 10 && cdb[0] == 0x4C) { // LOG SELECT: parameters reset
        reply.clear();
        return true;
    }
    if (cdbLen >= 10 && cdb[0] == 0x4D && (cdb[2] & 0x3F) == 0x18) { // protocol-specific port page
        // One port parameter with a descriptor per phy: "phyCounters" lists
        // [invalid dword, running disparity, loss of sync, phy reset] per phy.
        std::vector<std::vector<uint64_t>> phys;
        for (const Json &p : drive.list("phyCounters")) {
            std::vector<uint64_t> v;
            for (const Json &n : p.arr)
                v.push_back(static_cast<uint64_t>(n.num));
            // Short rows are padded with zeros and long ones cut, so the loop below can read four
            // counters per phy.
            v.resize(4, 0);
            phys.push_back(v);
        }
        if (phys.empty())
            phys.push_back({drive.u("phyErrors", 0), 0, 0, 0});
        // With two phys paramLen is 100, the reply 108 bytes and the page length field 104, which
        // leaves out the 4-byte page header.
        const size_t paramLen = 4 + 48 * phys.size();
        reply.assign(4 + 4 + paramLen, 0);
        reply[0] = static_cast<uint8_t>(drive.u("portPageCode", 0x18));
        // "portPageExtraLength" raises the reported length without adding bytes to the reply.
        putBe(reply, 2, 2, 4 + paramLen + drive.u("portPageExtraLength", 0));
        putBe(reply, 4, 2, drive.u("portNumber", 1));
        reply[7] = static_cast<uint8_t>(paramLen);
        reply[11] = static_cast<uint8_t>(phys.size());
        for (size_t i = 0; i < phys.size(); ++i) {
            size_t d = 12 + 48 * i;
            reply[d + 1] = static_cast<uint8_t>(i);
            reply[d + 3] = 44;
            for (size_t k = 0; k < 4; ++k)
                putBe(reply, d + 32 + 4 * k, 4, phys[i][k]);
        }
        return true;
    }
    if (cdbLen >= 16 && cdb[0] == 0x85 && cdb[8] == 0x11) { // READ LOG EXT of the SATA PHY event log
        // "phyEvents": [[identifier, value], ...]; the identifier carries the
        // value length in bits 12-14 (in units of 2 bytes).
        reply.assign(512, 0);
        reply[0] = 1;
        size_t at = 4;
        for (const Json &e : drive.list("phyEvents")) {
            if (e.arr.size() != 2)
                continue;
            uint16_t id = static_cast<uint16_t>(e.arr[0].num);
            // Identifier 0x2001 has 2 in these bits, so its value takes 4 bytes and the entry 6.
            size_t len = 2u * ((id >> 12) & 7);
            if (at + 2 + len > 512)
                break;
            put16(reply, at, id);
            uint64_t v = static_cast<uint64_t>(e.arr[1].num);
            for (size_t k = 0; k < len && k < 8; ++k)
                reply[at + 2 + k] = static_cast<uint8_t>(v >> (8 * k));
            at += 2 + len;
        }
        if (drive.list("phyEvents").empty()) {
            put16(reply, 4, 0x1009);
            put16(reply, 6, drive.u("phyErrors", 0));
        }
        return true;
    }
    return false;
}

} // namespace parvelsim
