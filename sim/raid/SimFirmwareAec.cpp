/*
 * Answers the three event-capture commands by reading and changing JSON rather than any device.
 * What can be read, the segments and the captured count, comes from the controller's "aec" member,
 * while what requests change lives in "aecState". The request handler picks the command, and the
 * control path writes state through one helper that also raises the flag telling the caller to
 * store the view. A value never set reads as 0, so a fresh controller reports itself disabled.
 */
#include "SimFirmwareAec.h"

#include <string>

#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kInvalidDcmd = 0x02;
const uint32_t kNotStopped = 0x61;
const size_t kSegmentBytes = 32768;
const uint64_t kStarted = 2;

uint32_t word(const uint8_t *mbox, int n) {
    const uint8_t *p = mbox + 4 * n;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Little-endian, with no growth or bounds check: the caller must have sized the vector to at least
// at + 4 bytes.
void put(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

uint64_t stateOf(const Json &view, const char *key) {
    const Json *st = view.get("aecState");
    return st ? st->u(key, 0) : 0;
}

void store(Json &view, const char *key, uint64_t v, bool &changed) {
    Json *st = member(view, "aecState");
    if (!st) {
        Json fresh;
        fresh.kind = Json::Object;
        setMember(view, "aecState", fresh);
        // The new object was a local, so the pointer has to come from the view itself for the next
        // write to land there.
        st = member(view, "aecState");
    }
    setMember(*st, key, jsonNumber(static_cast<double>(v)));
    changed = true;
}

size_t segmentCount(const Json &aec) {
    const Json *segs = aec.get("segments");
    return segs ? segs->arr.size() : 0;
}

// Sub-operations of the control command: 0 disable, 1 stop, 2 start (w1 the
// number of events), 3 capture mode (w1), 4 add and 5 clear filter bits (w1
// the group: 0 host, 1 firmware; w2 the bits). Start and a mode change are
// refused while capturing.
uint32_t control(Json &view, const uint8_t *mbox, bool &changed) {
    const uint32_t op = word(mbox, 0), arg = word(mbox, 1), bits = word(mbox, 2);
    const bool running = stateOf(view, "control") == kStarted;
    switch (op) {
    case 0:
    case 1:
        store(view, "control", op, changed);
        return kFwOk;
    case 2:
        // Refused before either write, so a running capture keeps its event count. Operation 0 or
        // 1 must come first.
        if (running)
            return kNotStopped;
        store(view, "control", kStarted, changed);
        store(view, "events", arg, changed);
        return kFwOk;
    case 3:
        if (running)
            return kNotStopped;
        // The settings record returns the mode in a single byte, so a larger value could not be
        // read back.
        if (arg > 0xFF)
            return kFwBadParameter;
        store(view, "mode", arg, changed);
        return kFwOk;
    case 4:
    case 5: {
        if (arg > 1)
            return kFwBadParameter;
        const char *key = arg == 0 ? "maskHost" : "maskFw";
        const uint64_t mask = stateOf(view, key);
        // The bits are widened before inversion so the complement covers the whole 64-bit mask.
        // Clearing 0x05 from 0x0F leaves 0x0A.
        store(view, key, op == 4 ? (mask | bits) : (mask & ~static_cast<uint64_t>(bits)), changed);
        return kFwOk;
    }
    default:
        return kFwBadParameter;
    }
}

} // namespace

bool aecRequest(Json &view, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, bool &read,
                bool &changed, uint32_t &status) {
    if (opcode != 0x01180100 && opcode != 0x01180200 && opcode != 0x01180300)
        return false;
    changed = false;
    read = false;
    const Json *aec = view.get("aec");
    if (!aec) {
        status = kInvalidDcmd;
        return true;
    }
    status = kFwOk;
    switch (opcode) {
    case 0x01180100:
        status = control(view, mbox, changed);
        return true;
    case 0x01180200: { // one captured segment, numbered from 0
        const uint32_t seg = word(mbox, 0);
        // A missing list counts as 0 segments, so this test also guarantees that the lookup below
        // finds one.
        if (seg >= segmentCount(*aec)) {
            status = kFwBadParameter;
            return true;
        }
        reply = unhex(aec->get("segments")->arr[seg].str);
        // Every segment is sent at full length: a 3-byte one is followed by 32765 zeros, and a
        // longer one is cut.
        reply.resize(kSegmentBytes, 0);
        read = true;
        return true;
    }
    default: { // the settings record
        reply.assign(40, 0);
        const uint64_t ctl = stateOf(view, "control");
        reply[0] = ctl == kStarted ? 1 : 0;
        reply[1] = static_cast<uint8_t>(ctl);
        reply[2] = static_cast<uint8_t>(stateOf(view, "mode"));
        put(reply, 4, static_cast<uint32_t>(stateOf(view, "events")));
        put(reply, 8, static_cast<uint32_t>(aec->u("captured", 0)));
        put(reply, 12, static_cast<uint32_t>(segmentCount(*aec)));
        put(reply, 16, static_cast<uint32_t>(stateOf(view, "maskHost")));
        put(reply, 20, static_cast<uint32_t>(stateOf(view, "maskFw")));
        read = true;
        return true;
    }
    }
}

} // namespace parvelsim
