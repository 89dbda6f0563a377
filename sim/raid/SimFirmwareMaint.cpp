/*
 * Serves patrol-read, VPD and maintenance commands from the JSON view. maintRequest first checks
 * the opcode against a fixed list and leaves the outputs alone when it is not there. It then takes
 * the stored patrol state once and either builds a reply or changes the view, raising `changed`
 * with it. A command that the current state forbids still returns true, with the reason in
 * `status`.
 */
#include "SimFirmwareMaint.h"

#include <string>

#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kNotAllowed = 0x32;

void setState(Json &view, uint64_t state, bool &changed) {
    setMember(view, "prState", jsonNumber(static_cast<double>(state)));
    changed = true;
}

} // namespace

bool maintRequest(Json &view, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read,
                  bool &changed, uint32_t &status) {
    // A new opcode needs a place in this list as well as a case below.
    if (opcode != 0x01070100 && opcode != 0x01070400 && opcode != 0x01070500 && opcode != 0x01070600 &&
        opcode != 0x010D0000 && opcode != 0x01190000 && opcode != 0x010E0384)
        return false;
    status = 0;
    changed = false;
    read = false;
    const uint64_t state = view.u("prState", 0);
    switch (opcode) {
    case 0x01070100: { // patrol-read status: the scenario's "prStatus", with the state the commands left
        reply.assign(16, 0);
        const Json *given = view.get("prStatus");
        const uint64_t iterations = given ? given->u("iterations") : view.u("prIterations", 0);
        // Low byte first: 0x0102 iterations become 02 01 00 00.
        for (int k = 0; k < 4; ++k)
            reply[k] = static_cast<uint8_t>(iterations >> (8 * k));
        // A stored "prState" wins over the scenario's own state: if "prStatus" says 3, a start
        // command makes this byte 2.
        reply[4] = static_cast<uint8_t>(view.get("prState") || !given ? state : given->u("state"));
        reply[5] = static_cast<uint8_t>(given ? given->u("done") : 0);
        read = true;
        return true;
    }
    case 0x01070400:
        setState(view, 2, changed);
        return true;
    case 0x01070500:
        setState(view, 0, changed);
        return true;
    case 0x01070600:
        if (mbox[0] == 0) { // suspend a running patrol read
            if (state != 2) {
                status = kNotAllowed;
                return true;
            }
            setState(view, 4, changed);
        } else {
            // The commands here store only 0, 2 and 4, so state 3 has to come with the view.
            if (state != 3 && state != 4) {
                status = kNotAllowed;
                return true;
            }
            setState(view, 2, changed);
        }
        return true;
    case 0x010E0384: { // VPD of the region in mailbox byte 0: "vpd": {"region0", "region1"} (hex)
        const Json *vpd = view.get("vpd");
        if (!vpd) {
            status = 0x22;
            return true;
        }
        reply = unhex(vpd->s("region" + std::to_string(mbox[0])));
        // The reply is 256 bytes whatever the region holds: shorter data is padded with zeros,
        // longer data is cut.
        reply.resize(256, 0);
        read = true;
        return true;
    }
    case 0x010D0000:
    case 0x01190000: {
        Json *log = arrayMember(view, "maintenance");
        log->arr.push_back(jsonString(opcode == 0x010D0000 ? "factoryDefaults" : "transform"));
        changed = true;
        return true;
    }
    default:
        return false;
    }
}

} // namespace parvelsim
