#include "SimFirmwarePd.h"

#include "SimFirmware.h"

namespace parvelsim {

namespace {

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put16(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

uint32_t pdErrorStats(Json &view, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read, bool &changed) {
    const uint8_t action = mbox[0], kind = mbox[1];
    const uint16_t id = rd16(mbox + 2), encl = rd16(mbox + 4);
    if (action > 1 || (kind != 1 && kind != 2))
        return kFwBadParameter;
    Json *drive = nullptr;
    for (Json &d : arrayMember(view, "drives")->arr) {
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
        reply.assign(64, 0);
        reply[0] = 0x18;
        put16(reply, 2, 60);
        reply[8] = static_cast<uint8_t>(drive.u("phyErrors", 0));
        return true;
    }
    if (cdbLen >= 16 && cdb[0] == 0x85 && cdb[8] == 0x11) { // READ LOG EXT of the SATA PHY event log
        reply.assign(512, 0);
        reply[0] = 1;
        reply[4] = static_cast<uint8_t>(drive.u("phyErrors", 0));
        return true;
    }
    return false;
}

} // namespace parvelsim
