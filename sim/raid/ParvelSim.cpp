// Stand-in for the RAID controller-access library. It answers library
// requests from a scenario file, keeps changes in a state file, appends every
// request to a journal and injects faults that a scenario asks for.
// Records are encoded here by byte offset, independently of the tool's headers.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "MiniJson.h"
#include "SimFirmware.h"
#include "SimPropsRace.h"
#include "SimFirmwareBbu.h"
#include "SimFirmwareEvents.h"
#include "SimFirmwareLogs.h"
#include "SimCtrlPages.h"
#include "SimCtrlSchedule.h"
#include "SimCtrlViews.h"
#include "SimFirmwareCtrl.h"
#include "SimFirmwareEncl.h"
#include "SimFirmwareFlash.h"
#include "SimGgVpd.h"
#include "SimFirmwareMicrocode.h"
#include "SimFirmwareSmp.h"
#include "SimFirmwareMaint.h"
#include "SimFirmwareAec.h"
#include "SimFirmwareDefects.h"
#include "SimCtrlCfgPages.h"
#include "SimFirmwareDiag.h"
#include "SimFirmwareSpans.h"
#include "SimFirmwareSsc.h"
#include "SimFirmwareTargetIds.h"
#include "SimFirmwareSnap.h"
#include "SimFirmwarePd.h"
#include "SimFirmwarePdPages.h"
#include "SimCtrlSettings.h"

using parvelsim::Json;
using parvelsim::readFile;
using parvelsim::unhex;
using parvelsim::writeFileAtomic;

namespace {

// Library statuses.
const uint32_t kOk = 0;
// Given when the request's controller id matches no entry of the scenario's controllers; a
// controller without an "id" still has one, made from its position.
const uint32_t kInvalidCtrl = 0x800A;
const uint32_t kBadPointer = 0x800B;
const uint32_t kBadSize = 0x800C;
const uint32_t kInvalidCmd = 0x800E;
// Given before the first successful start (type 0, command 0), after a stop (type 0, command 9),
// and when the simulation cannot load because no test root is set or the scenario does not parse.
const uint32_t kNotInitialized = 0x801A;
// Comes from a fault rule with "busy"; the request is turned away before it is served, so it
// changes no state.
const uint32_t kBusy = 0x8046;
// Firmware statuses.
const uint32_t kFwInvalidDcmd = 0x02;
// Mostly for data that is missing or shorter than the record a write expects; the BIOS write also
// gives it for a wrong checksum.
const uint32_t kFwInvalidParameter = 0x03;
const uint32_t kFwDeviceNotFound = 0x0C;
// A write that names a sequence number other than the current one gets this, which forces the
// caller to read again first.
const uint32_t kFwStaleSequence = 0x04;
const uint32_t kFwNoHwPresent = 0x22;
// The SCSI request reached its target and ended in CHECK CONDITION; the reason is in the sense
// bytes of the pass-through record, not in this status.
const uint32_t kFwScsiDoneWithError = 0x2D;

// Record sizes.
const uint32_t kCtrlListLen = 260;
// Requests of type 1 must bring at least this much room. The DCMD form of the same record has no
// such minimum: its reply is cut to the length in the frame.
const uint32_t kCtrlInfoLen = 2488;
const uint32_t kPciInfoLen = 112;
const uint32_t kDriverVersionLen = 112;
// The frame ends with the data pointer: it starts at byte 28 and takes 8 bytes on a 64-bit host,
// so 28 + 8 = 36. The 12 mailbox bytes lie just before it, at 16 to 27.
const uint32_t kDcmdInputLen = 36;
// Data of a SCSI pass-through starts right behind this header, in the same buffer. The room for
// data is therefore the request's data size less 64.
const uint32_t kScsiHdrLen = 64;

// ---- byte helpers ----
void put8(std::vector<uint8_t> &b, size_t off, uint64_t v) {
    // A write past the end is dropped. The other put helpers and the scenario patches go through
    // here, so a record too small for a field loses the bytes that do not fit: put32 at offset 254
    // of a 256-byte record stores its two low bytes.
    if (off < b.size())
        b[off] = static_cast<uint8_t>(v);
}
// Little-endian, lowest byte first, whatever the host's order: 0x1234 is stored as 34 12. Higher
// bits are cut, so 0x12345 is stored as 0x2345.
void put16(std::vector<uint8_t> &b, size_t off, uint64_t v) {
    for (int k = 0; k < 2; ++k)
        put8(b, off + k, v >> (8 * k));
}
void put32(std::vector<uint8_t> &b, size_t off, uint64_t v) {
    for (int k = 0; k < 4; ++k)
        put8(b, off + k, v >> (8 * k));
}
void put64(std::vector<uint8_t> &b, size_t off, uint64_t v) {
    for (int k = 0; k < 8; ++k)
        put8(b, off + k, v >> (8 * k));
}
// Writes no terminator and leaves the bytes behind a shorter text as they were. The builders start
// from zeroed records, so a text shorter than its field ends in a zero, while one that fills the
// width has none.
void putText(std::vector<uint8_t> &b, size_t off, size_t width, const std::string &s) {
    for (size_t k = 0; k < width && k < s.size(); ++k)
        put8(b, off + k, static_cast<uint8_t>(s[k]));
}
// The rest of the field is filled with spaces rather than zeros, as SCSI inquiry data has its
// vendor, product and revision texts.
void putPadded(std::vector<uint8_t> &b, size_t off, size_t width, const std::string &s) {
    for (size_t k = 0; k < width; ++k)
        put8(b, off + k, k < s.size() ? static_cast<uint8_t>(s[k]) : ' ');
}
// Reads without a bounds check: the caller must have made sure that two bytes are there.
uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The pointer is copied bytewise because it may lie at an unaligned offset, such as byte 28 of a
// DCMD frame, where a direct load through a cast would be undefined behaviour.
void *getPtr(const uint8_t *p) {
    void *v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Scenario records may patch any bytes: "patch": [[offset, width, value], ...].
void applyPatch(std::vector<uint8_t> &b, const Json *rec) {
    // A missing record means no patches, so callers can pass the result of a lookup unchecked.
    if (!rec)
        return;
    for (const Json &p : rec->list("patch")) {
        // Entries that are not arrays of exactly three elements are passed over, and the rest of
        // the list still applies.
        if (p.kind != Json::Array || p.arr.size() != 3)
            continue;
        size_t off = static_cast<size_t>(p.arr[0].num);
        int width = static_cast<int>(p.arr[1].num);
        uint64_t v = static_cast<uint64_t>(p.arr[2].num);
        // The value is laid down lowest byte first, at most 8 bytes wide: [10, 2, 4660] puts 0x34
        // at offset 10 and 0x12 at 11. It passes through a double, which holds whole numbers
        // exactly up to 2^53.
        for (int k = 0; k < width && k < 8; ++k)
            put8(b, off + k, v >> (8 * k));
    }
}

std::string hex(const std::vector<uint8_t> &b) { return parvelsim::hexOf(b.data(), b.size()); }

// ---- the simulated system ----

struct Fault {
    // Points into the "faults" list of the loaded scenario, so it is good until the next load
    // replaces that scenario; load() builds the rules anew for this reason.
    const Json *rule;
    long remaining; // -1: unlimited
    long skip;      // matching requests served before the rule fires
};

// The caller's header taken apart by ProcessLibCommand. The two pointers refer to the caller's own
// memory, so what handlers write through them is what the caller sees.
struct Request {
    uint8_t cmdType, cmd;
    uint32_t ctrlId;
    uint32_t dataSize;
    // In and out at once: a DCMD frame or a pass-through record is read from here, and SCSI
    // results are written back into the same bytes.
    uint8_t *pData;
    uint8_t *raw;
};

struct JournalEntry {
    // A dash stands for a column that does not apply, so a journal line has the same leading
    // columns for requests that are not DCMDs.
    std::string opcode = "-", mbox = "-", dir = "-", len = "-", extra;
    std::string target; // the device or reference a request names, after its status
};

struct Drive {
    // Points into the controller the list was made from. A list must not outlive that controller
    // or a change to its "drives" and "enclosures" arrays.
    const Json *j;
    uint16_t deviceId;
    // For an enclosure this is its own device id; for a drive without an enclosure it is 0xFFFF.
    uint16_t enclDeviceId;
    uint8_t slot;
    bool isEnclosure;
};

// The state of the simulation, one instance per process (see sim()). load() fills it from the test
// directory; handlers read a controller through currentView() and put changes back through
// stateSet() or saveView(), which both write the state file at once. A later process over the same
// directory therefore sees the changes.
struct Sim {
    bool loaded = false;
    // Set by a successful start and cleared by a stop. load() does not touch it, so a scenario
    // loaded by some earlier request does not count as a start.
    bool initialized = false;
    std::string dir;
    Json scenario;
    std::string scenarioText; // what `scenario` was read from
    Json state;               // object: key -> hex bytes
    std::vector<Fault> faults;
    long requests = 0;           // requests of this process so far
    const Json *fired = nullptr; // the fault rule the current request met

    // Looked up in the scenario for each request; deliver() then writes the full length that the
    // caller named instead of just the reply.
    bool strict() const { return scenario.flag("strict", false); }

    std::string path(const char *name) const { return dir + "/" + name; }

    // Reads scenario and state and builds the fault rules. A missing scenario file is accepted and
    // leaves no controllers; a file that does not parse makes the load fail. PARVEL_SIM_DIR goes
    // before the directory under KELVRA_TEST_ROOT, and an empty variable counts as unset.
    bool load() {
        const char *d = std::getenv("PARVEL_SIM_DIR");
        const char *root = std::getenv("KELVRA_TEST_ROOT");
        if (d && *d)
            dir = d;
        else if (root && *root)
            dir = std::string(root) + "/parvelsim";
        else
            return false; // never acts outside a test root
        std::string text, err, read;
        scenario = Json();
        scenario.kind = Json::Object;
        if (readFile(path("scenario.json"), read) && !parseJson(read, scenario, err)) {
            std::fprintf(stderr, "parvelsim: scenario.json: %s\n", err.c_str());
            return false;
        }
        // The directory is put in front after parsing, for the comparison below: the same scenario
        // text in another directory is then a different scenario, and its rules start with fresh
        // counts.
        read = dir + "\n" + read;
        state = Json();
        state.kind = Json::Object;
        // An absent or unreadable state does not stop the load. The kind is set back to an object
        // because stateSet() adds its members there.
        if (readFile(path("state.json"), text) && !parseJson(text, state, err))
            state.kind = Json::Object;
        // Another start of the library in this process, over the same
        // scenario, keeps what each rule has fired.
        const bool again = loaded && read == scenarioText;
        // The earlier rules, kept for their counts alone: their rule pointers refer to the
        // scenario that was replaced above. The swap also leaves `faults` empty for the loop.
        std::vector<Fault> before;
        before.swap(faults);
        size_t k = 0;
        for (const Json &f : scenario.list("faults")) {
            // Without "times" a rule has no limit (-1), while "times": 0 switches it off from the
            // start.
            faults.push_back({&f, f.has("times") ? static_cast<long>(f.u("times")) : -1,
                              f.has("skip") ? static_cast<long>(f.u("skip")) : 0});
            // Old and new rules are paired by position, which holds because `again` requires an
            // unchanged scenario text. A test that starts the library twice thus does not get a
            // one-time fault twice.
            if (again && k < before.size()) {
                faults.back().remaining = before[k].remaining;
                faults.back().skip = before[k].skip;
            }
            ++k;
        }
        scenarioText = read;
        loaded = true;
        // The kept view was derived from the replaced scenario, so the next request has to build
        // it again.
        viewValid = false;
        return true;
    }

    // An empty string means that nothing is stored; storedOr() and the alarm and read-count code
    // depend on that.
    std::string stateGet(const std::string &key) const { return state.s(key); }
    // Replaces the value or adds the key, then writes the state file before it returns. Two calls
    // in one handler are two writes of the file, as in propsSet() with the extended form.
    void stateSet(const std::string &key, const std::string &value) {
        for (auto &m : state.obj)
            if (m.first == key) {
                m.second.kind = Json::String;
                m.second.str = value;
                save();
                return;
            }
        Json v;
        v.kind = Json::String;
        v.str = value;
        state.obj.emplace_back(key, v);
        save();
    }
    // Marks the view stale but leaves the object in place. A handler's reference to it stays
    // readable until the next request asks currentView(), though it then shows the controller as
    // it was before the change.
    void save() {
        viewValid = false;
        writeFileAtomic(path("state.json"), writeJson(state));
    }

    // The controller as the firmware sees it now: the scenario with the
    // configuration that earlier requests changed (kept in the state file).
    Json ctrlView(const Json &c, uint32_t id) const { return parvelsim::controllerView(state, c, id); }
    // The same, kept between requests until the state changes: a request
    // then costs no copy of the whole controller.
    const Json &currentView(const Json &c, uint32_t id) {
        // One view is kept, for one controller. Rebuilding it also drops the device list and the
        // volume index, because both hold pointers into the previous view's contents.
        if (!viewValid || viewId != id) {
            view = ctrlView(c, id);
            viewId = id;
            viewValid = true;
            viewDevicesValid = false;
            viewVdsValid = false;
        }
        return view;
    }
    Json view;
    uint32_t viewId = 0;
    bool viewValid = false;
    // The drives and enclosures of the view, listed once per view.
    std::vector<Drive> viewDevices;
    bool viewDevicesValid = false;
    // The first volume of each target id of the view.
    std::unordered_map<unsigned, const Json *> viewVds;
    bool viewVdsValid = false;
    // Stores a changed copy of the controller. The handlers' pattern is to copy the view, change
    // the copy and call this once the change has succeeded, so a refused request leaves no
    // half-made change behind. The parameter hides the member of the same name.
    void saveView(uint32_t id, const Json &view) {
        parvelsim::storeView(state, id, view);
        save();
    }

    const std::vector<Json> &controllers() const { return scenario.list("controllers"); }
    // A controller without an "id" gets 0x100 plus its position: the third one is 0x102.
    uint32_t ctrlIdOf(size_t index) const { return static_cast<uint32_t>(controllers()[index].u("id", 0x100 + index)); }
    // Gives the scenario's own entry, not the view with its stored changes. When two entries share
    // an id, the first one answers.
    const Json *findCtrl(uint32_t id) const {
        for (size_t i = 0; i < controllers().size(); ++i)
            if (ctrlIdOf(i) == id)
                return &controllers()[i];
        return nullptr;
    }

    void journal(const Request &r, const JournalEntry &e, uint32_t status) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "type=%u\tcmd=%u\tctrl=0x%X\topcode=%s\tmbox=%s\tdir=%s\tlen=%s\tdataSize=%u%s\tstatus=0x%X%s\n",
                      r.cmdType, r.cmd, r.ctrlId, e.opcode.c_str(), e.mbox.c_str(), e.dir.c_str(), e.len.c_str(),
                      r.dataSize, e.extra.c_str(), status, e.target.c_str());
        // With O_APPEND and a single write, the line goes to the end of the file even when another
        // process appends to it too. A journal that cannot be opened or written does not change
        // the request's status.
        int fd = open(path("journal.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ssize_t n = write(fd, line, std::strlen(line));
            (void)n;
            close(fd);
        }
    }

    // The first fault rule that matches the request, consumed once.
    const Json *matchFault(const Request &r, long opcode) {
        // Rules are tried in scenario order. Each condition that a rule names must hold, and one
        // that it leaves out matches everything, so an empty rule meets every request that gets
        // this far.
        for (Fault &f : faults) {
            // A used-up rule is passed over rather than ending the search, so a later rule can
            // take its place.
            if (f.remaining == 0)
                continue;
            const Json &m = *f.rule;
            // These rules belong to ProcessLibCommand, which applies them after the request was
            // served; here they neither fire nor use up a count.
            if (m.has("failAfter"))
                continue;
            if (m.has("cmdType") && m.u("cmdType") != r.cmdType)
                continue;
            if (m.has("cmd") && m.u("cmd") != r.cmd)
                continue;
            if (m.has("ctrlId") && m.u("ctrlId") != r.ctrlId)
                continue;
            // The opcode is -1 for requests that are not complete DCMD frames, so a rule that
            // names one cannot meet them.
            if (m.has("opcode") && (opcode < 0 || m.u("opcode") != static_cast<uint64_t>(opcode)))
                continue;
            // The front of a DCMD's mailbox, in hex ("0f00": drive 15).
            if (m.has("mbox")) {
                // Compared as text against the start of the 24 digits of the 12 mailbox bytes. The
                // digits are lower-case, so a rule has to write "0f00" and not "0F00".
                const std::string want = m.s("mbox");
                if (opcode < 0 ||
                    hex(std::vector<uint8_t>(r.pData + 16, r.pData + 28)).compare(0, want.size(), want) != 0)
                    continue;
            }
            // A SCSI pass-through's device and the front of its CDB, in hex.
            const bool scsi = r.cmdType == 6 && r.cmd == 0 && r.pData && r.dataSize >= kScsiHdrLen;
            // The device id is the first word of the pass-through record. For a request that is
            // not a SCSI pass-through the condition fails, and the record is not read.
            if (m.has("target") && !(scsi && get16(r.pData) == m.u("target")))
                continue;
            if (m.has("cdb")) {
                // The command is taken at its declared length (byte 11), cut to 16 bytes. A
                // pattern longer than the command therefore does not match.
                const std::string want = m.s("cdb");
                if (!scsi || hex(std::vector<uint8_t>(r.pData + 12, r.pData + 12 + std::min<uint8_t>(r.pData[11], 16)))
                                     .compare(0, want.size(), want) != 0)
                    continue;
            }
            if (m.has("cdbLen") && !(scsi && std::min<uint8_t>(r.pData[11], 16) == m.u("cdbLen")))
                continue;
            // Counted from 0 over the requests of this process. process() has already added the
            // current one, hence the minus one: "at": 0 is the first request.
            if (m.has("at") && m.u("at") != static_cast<uint64_t>(requests - 1))
                continue;
            // Counted down after the other conditions hold, so requests that do not match do not
            // use it up. With "skip": 1 and "times": 2, the first matching request passes, the
            // second and third meet the rule, and the fourth passes again.
            if (f.skip > 0) {
                --f.skip;
                continue;
            }
            // An unlimited rule keeps its -1.
            if (f.remaining > 0)
                --f.remaining;
            return &m;
        }
        return nullptr;
    }
};

// Built on first use and kept for the life of the process, so separate library calls share the
// loaded scenario, the counts and the view.
Sim &sim() {
    static Sim s;
    return s;
}

// The factor by which running operations go faster than the clock. A value below 1, or text that
// is no number (atof gives 0), counts as 1, so progress is not slowed down.
double timeScale() {
    const char *scale = std::getenv("KELVRA_TEST_TIME_SCALE");
    double sc = scale ? std::atof(scale) : 1.0;
    return sc >= 1 ? sc : 1.0;
}

// Wall-clock time, not time since start-up: start times such as "rebuildStartMs" are kept with a
// drive and subtracted from this, and the difference must still make sense in another process.
uint64_t nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

// Divides the wait by the same variable that timeScale() reads, but without the floor of 1: with
// 10, a wait of 5000 ms takes 500 ms; with 0.5 it takes twice as long. Zero or a negative value
// leaves the time unscaled.
void sleepScaled(uint64_t ms) {
    const char *scale = std::getenv("KELVRA_TEST_TIME_SCALE");
    double sc = scale ? std::atof(scale) : 1.0;
    if (sc > 0)
        ms = static_cast<uint64_t>(ms / sc);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    // An interrupted sleep leaves the time still to go in `ts`, so the loop goes on with the rest
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- record builders ----

const Json *child(const Json *o, const char *key) { return o ? o->get(key) : nullptr; }

// Builds the controller information from zeros, so a field that the scenario leaves out reads 0
// unless a default is given here. sscdList() reads the cache size back from this record, which
// makes its offsets matter beyond the read itself.
std::vector<uint8_t> buildCtrlInfo(const Json &c, size_t index) {
    std::vector<uint8_t> b(kCtrlInfoLen, 0);
    const Json *pci = c.get("pci");
    if (pci) {
        put16(b, 0, pci->u("vendorId"));
        put16(b, 2, pci->u("deviceId"));
        put16(b, 4, pci->u("subVendorId"));
        put16(b, 6, pci->u("subDeviceId"));
    }
    put16(b, 8, index);
    const Json *info = c.get("info");
    if (const Json *flash = c.get("flash")) {
        // The running image's components also appear in the information record.
        const std::vector<Json> &comps = flash->list("running");
        // Room for eight components of 72 bytes, from byte 184 to 759, with the name at +0 and the
        // version at +8. The count is capped the same way, so it does not promise entries that are
        // not there.
        put32(b, 180, comps.size() < 8 ? comps.size() : 8);
        for (size_t k = 0; k < comps.size() && k < 8; ++k) {
            putText(b, 184 + 72 * k, 8, comps[k].s("name"));
            putText(b, 192 + 72 * k, 32, comps[k].s("version"));
        }
    }
    if (info) {
        putText(b, 1344, 80, info->s("productName"));
        putText(b, 1424, 32, info->s("serialNo"));
        putText(b, 1600, 96, info->s("packageVersion"));
        put8(b, 1340, info->u("maxArms", 32));
        put8(b, 1341, info->u("maxSpans", 8));
        put8(b, 1342, info->u("maxArrays", 128));
        put8(b, 1343, info->u("maxLDs", 64));
        put32(b, 1500, info->u("raidLevels", 0xFF));
        put8(b, 1496, info->u("maxHANodes", 0));
        // Writes the whole word, so it has to come before the security bit, which is added to the
        // same word below.
        put32(b, 1504, info->u("adapterOperations", 0) | (info->flag("supportSnapshot", false) ? 1u << 30 : 0));
        put32(b, 1520, info->u("pdMixSupport", 3));
        put8(b, 1512, info->u("stripeMin", 3));
        put8(b, 1513, info->u("stripeMax", 11));
        put16(b, 1920, info->u("maxPds", 240));
        put8(b, 1928, info->u("maxLdsPerArray", 16));
        // SSD caching: the largest configurable and the used cache size (GB).
        put16(b, 1936, info->u("maxSSCSize", 0));
        put16(b, 1938, info->u("currentSSCSize", 0));
    }
    // Runs after the "info" block and ORs into the word at 1504, which keeps the operations that
    // were written there.
    if (c.flag("security", false))
        put32(b, 1504, get32(b.data() + 1504) | (1u << 26));
    if (c.flag("lockKeyAssigned", false))
        put16(b, 1528, 1u << 1);
    if (c.flag("propertiesExt", false))
        put32(b, 2124, 1u << 3);
    // The same flag makes buildConfig() use the larger array records. Both places must follow it,
    // or the announced form and the configuration read would disagree.
    if (c.flag("extArrays", false)) {
        put16(b, 2044, 1);
        put32(b, 2120, 1);
    }
    // The counts come from the lists themselves, so they follow volumes and drives that earlier
    // requests added or removed.
    put16(b, 1472, c.list("vds").size());
    put16(b, 1478, c.list("drives").size());
    put16(b, 1480, c.list("drives").size());
    // Applied last, so a scenario can overrule any byte set above, the counts included.
    applyPatch(b, info);
    return b;
}

std::vector<uint8_t> buildPciInfo(const Json &c) {
    std::vector<uint8_t> b(kPciInfoLen, 0);
    const Json *pci = c.get("pci");
    if (pci) {
        put32(b, 0, pci->u("bus"));
        put8(b, 4, pci->u("device"));
        put8(b, 5, pci->u("function"));
        put16(b, 8, pci->u("vendorId"));
        put16(b, 10, pci->u("deviceId"));
        put32(b, 80, pci->u("domain"));
    }
    applyPatch(b, pci);
    return b;
}

// Fixed-width texts laid end to end. The defaults apply field by field: a "driver" entry with just
// a version still gets the default signature and system name.
std::vector<uint8_t> buildDriverVersion(const Json &c) {
    std::vector<uint8_t> b(kDriverVersionLen, 0);
    const Json *d = c.get("driver");
    putText(b, 0, 12, d ? d->s("signature", "parvelsim") : "parvelsim");
    putText(b, 12, 16, d ? d->s("osName", "VMkernel") : "VMkernel");
    putText(b, 28, 12, d ? d->s("osVersion", "7.0.3") : "7.0.3");
    putText(b, 40, 20, d ? d->s("name") : "");
    putText(b, 60, 32, d ? d->s("version") : "");
    putText(b, 92, 20, d ? d->s("releaseDate") : "");
    return b;
}

// Drives and enclosure devices of a controller, in scenario order.
std::vector<Drive> listDevices(const Json &c) {
    std::vector<Drive> out;
    // Enclosures come first. It matters when an enclosure and a drive share a device id: pdRead()
    // and handleScsi() keep the last match, which is then the drive, while pdIdOperation() stops
    // at the first.
    for (const Json &e : c.list("enclosures"))
        out.push_back({&e, static_cast<uint16_t>(e.u("deviceId")), static_cast<uint16_t>(e.u("deviceId")), 0, true});
    for (const Json &d : c.list("drives"))
        out.push_back({&d, static_cast<uint16_t>(d.u("deviceId")), static_cast<uint16_t>(d.u("enclDeviceId", 0xFFFF)),
                       static_cast<uint8_t>(d.u("slot")), false});
    return out;
}

// The same list; for the current view it is made once and kept with it.
std::vector<Drive> devices(const Json &c) {
    Sim &s = sim();
    // The kept list belongs to the view object itself, recognised by its address. A copy that a
    // handler is changing, or the view after a save, gets a list made afresh.
    if (&c != &s.view || !s.viewValid)
        return listDevices(c);
    if (!s.viewDevicesValid) {
        s.viewDevices = listDevices(c);
        s.viewDevicesValid = true;
    }
    return s.viewDevices;
}

// Enclosures without an "index" count from 1 by position, so the second one is 2. 0 means that no
// enclosure has this id, as for a drive whose enclosure id is 0xFFFF.
uint8_t enclIndexOf(const Json &c, uint16_t enclDeviceId) {
    const auto &encls = c.list("enclosures");
    for (size_t i = 0; i < encls.size(); ++i)
        if (encls[i].u("deviceId") == enclDeviceId)
            return static_cast<uint8_t>(encls[i].u("index", i + 1));
    return 0;
}

// A scenario may give the state as a number, taken as it is, or as one of the names below. A
// missing state and an unknown name both give 0, the same code as "UGood".
uint64_t stateCode(const Json &d) {
    const Json *s = d.get("state");
    if (!s)
        return 0;
    if (s->kind == Json::Number)
        return static_cast<uint64_t>(s->num);
    static const struct {
        const char *n;
        uint16_t v;
    } names[] = {
        {"UGood", 0x00},  {"UBad", 0x01},    {"HotSpare", 0x02}, {"Offline", 0x10},
        {"Failed", 0x11}, {"Rebuild", 0x14}, {"Online", 0x18},   {"JBOD", 0x40},
    };
    for (const auto &n : names)
        if (s->str == n.n)
            return n.v;
    return 0;
}

// Unknown names give 0. buildPdInfo() uses the code twice: in the top four bits of the type word
// and as a byte of its own.
uint16_t interfaceCode(const std::string &s) {
    if (s == "SCSI")
        return 1;
    if (s == "SAS")
        return 2;
    if (s == "SATA")
        return 3;
    if (s == "NVMe")
        return 5;
    return 0;
}

// Whether the drive is held by a volume whose parameters mark it an EPD
// (byte 52, bit 2): the firmware then marks the drive too.
bool heldByEpd(const Json &c, uint64_t deviceId) {
    // Goes from each marked volume through its spans to the arrays they name, and from there to
    // the member drives. A volume counts as marked when its patch list has an entry at exactly
    // offset 52 whose value has bit 2 set, such as [52, 1, 4].
    for (const Json &v : c.list("vds")) {
        bool epd = false;
        for (const Json &e : v.list("patch"))
            if (e.arr.size() == 3 && e.arr[0].num == 52 && (static_cast<uint64_t>(e.arr[2].num) & 4))
                epd = true;
        if (!epd)
            continue;
        for (const Json &span : v.list("spans"))
            for (const Json &a : c.list("arrays"))
                if (a.u("ref") == span.u("array"))
                    for (const Json &m : a.list("drives"))
                        if (static_cast<uint64_t>(m.num) == deviceId)
                            return true;
    }
    return false;
}

// Builds the 512-byte drive information. The steps run from general to particular: fixed fields,
// the enclosure or drive extras, the EPD bit, then the scenario's patch, which has the last word.
std::vector<uint8_t> buildPdInfo(const Json &c, const Drive &d) {
    std::vector<uint8_t> b(512, 0);
    const Json &j = *d.j;
    put16(b, 0, d.deviceId);
    put16(b, 2, j.u("seqNum", 1));
    uint8_t devType = d.isEnclosure ? 0x0D : static_cast<uint8_t>(j.u("scsiDevType", 0));
    put8(b, 4, devType);
    // Inquiry data begins at byte 4 of the record, so vendor, product and revision sit at 4 + 8, 4
    // + 16 and 4 + 32. handleScsi() cuts its answer out of these bytes, so a change here shows in
    // the pass-through too.
    putPadded(b, 4 + 8, 8, j.s("vendor", d.isEnclosure ? "SIMENCL" : "SIMDISK"));
    putPadded(b, 4 + 16, 16, j.s("product", d.isEnclosure ? "Backplane" : "Disk"));
    putPadded(b, 4 + 32, 4, j.s("revision", "0001"));
    put8(b, 165, devType);
    put8(b, 166, j.u("portBitmap", 1));
    // An enclosure reports state 0 whatever its entry says.
    put16(b, 184, d.isEnclosure ? 0 : stateCode(j));
    // The interface goes into the top four bits and the flags below are ORed in: an online SAS
    // drive gets 0x2000 | 0x2 = 0x2002.
    uint16_t pdType = static_cast<uint16_t>(interfaceCode(j.s("interface", "SAS")) << 12);
    uint64_t st = stateCode(j);
    // Online, Rebuild and Offline, by the table in stateCode(): these three set bit 1 of the type
    // word.
    if (st == 0x18 || st == 0x14 || st == 0x10)
        pdType |= 1 << 1;
    if (j.flag("globalSpare"))
        pdType |= 1 << 2;
    if (j.flag("dedicatedSpare"))
        pdType |= 1 << 3;
    if (j.flag("foreign"))
        pdType |= 1 << 4;
    put16(b, 188, pdType);
    // The raw and non-coerced sizes fall back to this one, so a scenario need name them just where
    // they differ.
    uint64_t size = j.u("size", 0);
    put64(b, 232, j.u("rawSize", size));
    put64(b, 240, j.u("nonCoercedSize", size));
    put64(b, 248, size);
    put16(b, 256, d.enclDeviceId);
    put8(b, 258, enclIndexOf(c, d.enclDeviceId));
    put8(b, 259, d.slot);
    put8(b, 359, j.u("enclPosition", 1));
    put16(b, 364, j.u("copyBackPartner", 0xFFFF));
    put16(b, 366, j.u("partner", 0xFFFF));
    put8(b, 370, j.s("media", "HDD") == "SSD" ? 1 : 0);
    put8(b, 401, interfaceCode(j.s("interface", "SAS")));
    put16(b, 404, j.u("blockSize", 512));
    if (d.isEnclosure || j.has("paths"))
        parvelsim::enclDeviceFields(j, b);
    // The drive-report fields, the paths among them, as the drive's entry names them.
    if (!d.isEnclosure)
        parvelsim::pdInfoExtras(j, b);
    // Comes after the extras and ORs into the word, so bits already set at 408 remain.
    if (!d.isEnclosure && heldByEpd(c, d.deviceId))
        put32(b, 408, get32(b.data() + 408) | 1u << 15);
    applyPatch(b, &j);
    return b;
}

// A header with the total size and the count, then 24 bytes per device: two devices make 56 bytes.
// With `overCount` the count is 1000 too high while the size stays true, so a reader that believes
// the count runs past the record.
std::vector<uint8_t> buildPdList(const Json &c, bool overCount) {
    std::vector<Drive> devs = devices(c);
    std::vector<uint8_t> b(8 + 24 * devs.size(), 0);
    put32(b, 0, b.size());
    put32(b, 4, overCount ? devs.size() + 1000 : devs.size());
    for (size_t i = 0; i < devs.size(); ++i) {
        size_t o = 8 + 24 * i;
        put16(b, o, devs[i].deviceId);
        put16(b, o + 2, devs[i].enclDeviceId);
        put8(b, o + 4, enclIndexOf(c, devs[i].enclDeviceId));
        put8(b, o + 5, devs[i].slot);
        put8(b, o + 6, devs[i].isEnclosure ? 0x0D : devs[i].j->u("scsiDevType", 0));
        put8(b, o + 7, devs[i].j->u("portBitmap", 1));
        // Devices without an address get one made from their device id, so distinct ids have
        // distinct addresses.
        put64(b, o + 8, devs[i].j->u("sasAddr", 0x5000000000000000ull + devs[i].deviceId));
        put64(b, o + 16, devs[i].j->u("sasAddr2", 0));
    }
    return b;
}

const Json *findVdIn(const Json &c, unsigned targetId) {
    for (const Json &v : c.list("vds"))
        if (v.u("targetId") == targetId)
            return &v;
    return nullptr;
}

// The first volume of a target id; for the current view through an index of
// its volumes, made once per view.
const Json *findVd(const Json &c, unsigned targetId) {
    // The index is used for the current view alone, recognised by its address as in devices();
    // other controllers are searched directly.
    Sim &s = sim();
    if (&c != &s.view || !s.viewValid)
        return findVdIn(c, targetId);
    if (!s.viewVdsValid) {
        // emplace() leaves an existing entry alone, so the first volume of a target id wins here
        // just as in findVdIn().
        s.viewVds.clear();
        for (const Json &v : c.list("vds"))
            s.viewVds.emplace(static_cast<unsigned>(v.u("targetId")), &v);
        s.viewVdsValid = true;
    }
    auto it = s.viewVds.find(targetId);
    return it != s.viewVds.end() ? it->second : nullptr;
}

std::vector<uint8_t> buildLdList(const Json &c, bool overCount) {
    // The reply has a fixed size: 8 bytes of header and room for 256 entries of 16 bytes, 8 + 4096
    // = 4104.
    std::vector<uint8_t> b(4104, 0);
    const auto &vds = c.list("vds");
    put32(b, 0, overCount ? vds.size() + 1000 : vds.size());
    for (size_t i = 0; i < vds.size() && i < 256; ++i) {
        size_t o = 8 + 16 * i;
        put8(b, o, vds[i].u("targetId"));
        put16(b, o + 2, vds[i].u("seqNum", 1));
        put8(b, o + 4, vds[i].u("state", 3));
        put64(b, o + 8, parvelsim::ldBlocks(c, vds[i]));
    }
    return b;
}

// Writes a volume's 256-byte configuration part at `o`. The information record, the configuration
// record and, by its first 32 bytes, the properties record are all made from it, so an offset
// changed here changes in the three of them.
void fillLdConfig(std::vector<uint8_t> &b, size_t o, const Json &v) {
    put8(b, o, v.u("targetId"));
    put16(b, o + 2, v.u("seqNum", 1));
    // At most 15 characters in a 16-byte field, so byte 19 stays zero and ends the name.
    putText(b, o + 4, 15, v.s("name"));
    put8(b, o + 20, v.u("defaultCachePolicy", 1));
    put8(b, o + 21, v.u("accessPolicy", 0));
    put8(b, o + 22, v.u("diskCachePolicy", 0));
    put8(b, o + 23, v.u("currentCachePolicy", 1));
    put8(b, o + 24, v.u("noBgi", 0));
    put8(b, o + 25, v.u("propertyBits", 0));
    put8(b, o + 28, v.u("cacheBypass", 0));
    put8(b, o + 32, v.u("raid", 0));
    put8(b, o + 33, v.u("rlq", 0));
    put8(b, o + 34, v.u("srl", 0));
    put8(b, o + 35, v.u("stripe", 7));
    const auto &spans = v.list("spans");
    put8(b, o + 36, v.u("drivesPerSpan", 0));
    put8(b, o + 37, spans.size());
    put8(b, o + 38, v.u("state", 3));
    put8(b, o + 44, v.u("badBlocks", 0));
    put8(b, o + 47, v.u("sscd", 0));
    put8(b, o + 50, v.u("accessPolicyStatus", 0));
    put8(b, o + 51, v.u("currentAccessPolicy", 0));
    // Eight spans of 24 bytes from byte 64 end at 64 + 192 = 256, exactly the end of this part.
    // Further spans would run into what follows and are left out, though the count above still
    // includes them.
    for (size_t s = 0; s < spans.size() && s < 8; ++s) {
        size_t so = o + 64 + 24 * s;
        put64(b, so, spans[s].u("start"));
        put64(b, so + 8, spans[s].u("blocks"));
        put16(b, so + 16, spans[s].u("array"));
    }
}

std::vector<uint8_t> buildLdInfo(const Json &c, const Json &v) {
    std::vector<uint8_t> b(384, 0);
    fillLdConfig(b, 0, v);
    // The first bytes behind the 256-byte configuration part.
    put64(b, 256, parvelsim::ldBlocks(c, v));
    // The creation time, big-endian, in bytes 16-19 of the identification page.
    if (v.has("created"))
        for (int k = 0; k < 4; ++k)
            put8(b, 320 + k, (v.u("created") >> (8 * (3 - k))) & 0xFF);
    applyPatch(b, &v);
    return b;
}

// The id is also compared with the scenario's full number, so an entry with device id 0x10005,
// which is 5 when cut to 16 bits, is not taken for drive 5. Enclosures do not count.
const Json *findDrive(const Json &c, uint16_t id) {
    for (const Drive &d : devices(c))
        if (!d.isEnclosure && d.deviceId == id && d.j->u("deviceId") == id)
            return d.j;
    return nullptr;
}

// A 32-byte header, then the arrays, the volumes and the spares with no gaps. A reader finds its
// way by the counts and sizes in the header, so these and the order of the three loops must agree.
// foreignRead() uses this builder for foreign configurations too.
std::vector<uint8_t> buildConfig(const Json &c) {
    bool ext = c.flag("extArrays", false);
    // Both forms have a 32-byte head and room for 32 members, of 8 bytes (32 + 256 = 288) or 16
    // bytes (32 + 512 = 544).
    uint32_t arraySize = ext ? 544 : 288;
    const auto &arrays = c.list("arrays");
    const auto &vds = c.list("vds");
    const auto &spares = c.list("spares");
    // One array of the small form, two volumes and one spare give 32 + 288 + 512 + 40 = 872 bytes.
    size_t total = 32 + arrays.size() * arraySize + vds.size() * 256 + spares.size() * 40;
    std::vector<uint8_t> b(total, 0);
    put32(b, 0, total);
    put16(b, 4, arrays.size());
    put16(b, 6, arraySize);
    put16(b, 8, vds.size());
    put16(b, 10, 256);
    put16(b, 12, spares.size());
    put16(b, 14, 40);
    size_t o = 32;
    for (const Json &a : arrays) {
        const auto &drives = a.list("drives");
        put64(b, o, a.u("size"));
        // The extended form has a 16-bit drive count, which moves the array's reference from +10
        // to +12.
        if (ext) {
            put16(b, o + 8, drives.size());
            put16(b, o + 12, a.u("ref"));
        } else {
            put8(b, o + 8, drives.size());
            put16(b, o + 10, a.u("ref"));
        }
        for (size_t k = 0; k < drives.size() && k < 32; ++k) {
            uint16_t id = static_cast<uint16_t>(drives[k].num);
            const Json *d = findDrive(c, id);
            size_t e = o + 32 + k * (ext ? 16 : 8);
            put16(b, e, id);
            put16(b, e + 2, d ? d->u("seqNum", 1) : 0);
            // A member that is not among the drives is listed as online (0x18), with sequence
            // number 0. "foreignMembers" gives this state to every member, whatever the drives
            // themselves say.
            put16(b, e + 4, c.flag("foreignMembers", false) ? 0x18 : d ? stateCode(*d) : 0x18);
            if (ext) {
                put16(b, e + 6, d ? d->u("enclDeviceId", 0xFFFF) : 0xFFFF);
                put16(b, e + 8, d ? d->u("slot") : 0);
            } else {
                put8(b, e + 6, d ? enclIndexOf(c, static_cast<uint16_t>(d->u("enclDeviceId", 0xFFFF))) : 0);
                put8(b, e + 7, d ? d->u("slot") : 0);
            }
        }
        o += arraySize;
    }
    for (const Json &v : vds) {
        // Patches with an offset of 256 or more belong to the information record alone and are not
        // applied here.
        fillLdConfig(b, o, v);
        // A drive's patch of its first 256 bytes (its configuration part)
        // shows in the configuration record as well.
        for (const Json &p : v.list("patch"))
            if (p.kind == Json::Array && p.arr.size() == 3 && p.arr[0].num < 256)
                for (int k = 0; k < static_cast<int>(p.arr[1].num) && k < 8; ++k)
                    put8(b, o + static_cast<size_t>(p.arr[0].num) + k, static_cast<uint64_t>(p.arr[2].num) >> (8 * k));
        o += 256;
    }
    for (const Json &s : spares) {
        uint16_t id = static_cast<uint16_t>(s.u("deviceId"));
        const Json *d = findDrive(c, id);
        put16(b, o, id);
        put16(b, o + 2, d ? d->u("seqNum", 1) : 0);
        put8(b, o + 4, s.u("type", 0));
        put8(b, o + 5, s.u("usable", 1));
        const auto &refs = s.list("arrays");
        put8(b, o + 7, refs.size());
        // Sixteen references of 2 bytes from +8 fill the 40-byte record exactly.
        for (size_t k = 0; k < refs.size() && k < 16; ++k)
            put16(b, o + 8 + 2 * k, static_cast<uint64_t>(refs[k].num));
        o += 40;
    }
    // Offsets of this patch count from the start of the whole configuration, not of a single array
    // or volume.
    applyPatch(b, c.get("config"));
    return b;
}

// One device id per slot, with 0xFFFF for an empty one. Drives whose slot number is not below
// "slotCount" are left out, and of two drives in the same slot the later one in the scenario
// stays.
std::vector<uint16_t> slotMap(const Json &c, const Json &e) {
    uint16_t id = static_cast<uint16_t>(e.u("deviceId"));
    size_t slots = e.u("slotCount", 0);
    std::vector<uint16_t> map(slots, 0xFFFF);
    for (const Json &d : c.list("drives"))
        if (d.u("enclDeviceId", 0xFFFF) == id && d.u("slot") < slots)
            map[d.u("slot")] = static_cast<uint16_t>(d.u("deviceId"));
    return map;
}

std::vector<uint8_t> buildEnclList(const Json &c, bool overCount) {
    // A fixed size again: 8 + 32 entries of 144 bytes = 4616. An entry is 16 bytes of fields and
    // 64 slots of 2 bytes.
    std::vector<uint8_t> b(4616, 0);
    const auto &encls = c.list("enclosures");
    size_t n = encls.size() < 32 ? encls.size() : 32;
    // 40 is more than the 32 entries the record has room for, so a reader has to check the count
    // against the record's own limit.
    put32(b, 0, overCount ? 40 : n);
    for (size_t i = 0; i < n; ++i) {
        const Json &e = encls[i];
        size_t o = 8 + 144 * i;
        std::vector<uint16_t> map = slotMap(c, e);
        unsigned pdCount = 0;
        for (uint16_t id : map)
            pdCount += id != 0xFFFF;
        put16(b, o, e.u("deviceId"));
        put8(b, o + 3, e.u("slotCount"));
        put8(b, o + 4, e.u("psCount"));
        put8(b, o + 5, e.u("fanCount"));
        put8(b, o + 6, e.u("tempSensorCount"));
        put8(b, o + 7, e.u("alarmCount"));
        put8(b, o + 8, e.u("simCount"));
        put8(b, o + 9, e.u("isFault"));
        put8(b, o + 10, e.u("type"));
        put8(b, o + 12, e.u("position", 1));
        put8(b, o + 13, e.u("connectorIndex"));
        put8(b, o + 14, e.u("slotOffset"));
        put8(b, o + 15, pdCount);
        // Slots beyond the enclosure's own are filled with 0xFFFF, since 0 would be a valid device
        // id.
        for (size_t s = 0; s < 64; ++s)
            put16(b, o + 16 + 2 * s, s < map.size() ? map[s] : 0xFFFF);
    }
    return b;
}

std::vector<uint8_t> buildEnclListExt(const Json &c, bool overCount) {
    const auto &encls = c.list("enclosures");
    // Without enclosures the answer is not just the header: it is 40 bytes long and says so in its
    // first word, with a count of 0.
    if (encls.empty()) {
        std::vector<uint8_t> b(40, 0);
        put32(b, 0, 40);
        return b;
    }
    std::vector<uint8_t> b(8, 0);
    for (const Json &e : encls) {
        std::vector<uint16_t> map = slotMap(c, e);
        // Entries vary in length: 30 bytes of fields and 2 per slot, but at least 32. With 24
        // slots an entry is 78 bytes, so a reader must step by the size word at the start of each
        // one.
        size_t size = map.empty() ? 32 : 30 + 2 * map.size();
        size_t o = b.size();
        b.resize(o + size, 0);
        unsigned pdCount = 0;
        for (uint16_t id : map)
            pdCount += id != 0xFFFF;
        put32(b, o, size);
        put16(b, o + 6, e.u("deviceId"));
        put16(b, o + 8, map.size());
        put8(b, o + 11, e.u("psCount"));
        put8(b, o + 12, e.u("fanCount"));
        put8(b, o + 13, e.u("tempSensorCount"));
        put8(b, o + 14, e.u("alarmCount"));
        put8(b, o + 15, e.u("simCount"));
        put8(b, o + 16, e.u("isFault"));
        put8(b, o + 17, e.u("type"));
        put8(b, o + 19, e.u("position", 1));
        put8(b, o + 20, e.u("connectorIndex"));
        put8(b, o + 21, e.u("subtype"));
        put16(b, o + 26, e.u("slotOffset"));
        put16(b, o + 28, pdCount);
        for (size_t s = 0; s < map.size(); ++s)
            put16(b, o + 30 + 2 * s, map[s]);
    }
    // Filled in at the end, once the entries have been appended and the total is known.
    put32(b, 0, b.size());
    put32(b, 4, overCount ? encls.size() + 1000 : encls.size());
    return b;
}

// The id is written in decimal: the properties of controller 0x100 are kept under "ctrl256.props".
std::string ctrlKey(uint32_t id, const char *what) { return "ctrl" + std::to_string(id) + "." + what; }

// A stored record (changed by a write) or the scenario's one.
std::vector<uint8_t> storedOr(Sim &s, uint32_t id, const char *what, std::vector<uint8_t> dflt) {
    // Once a record has been stored, the scenario's one no longer shows, not even if the scenario
    // is edited later. The stored bytes are brought to the default's size, so readers can rely on
    // that length even if a shorter record was saved.
    std::string h = s.stateGet(ctrlKey(id, what));
    if (h.empty())
        return dflt;
    std::vector<uint8_t> b = unhex(h);
    b.resize(dflt.size(), 0);
    return b;
}

// For records that have no fields known here: zeros, plus what the scenario patches in. `rec` may
// be null.
std::vector<uint8_t> simple(size_t size, const Json *rec) {
    std::vector<uint8_t> b(size, 0);
    applyPatch(b, rec);
    return b;
}

// ---- request handlers ----

// Copies a reply into the caller's buffer: the wire length in strict mode
// (the rest zero), else at most the reply's own size; `shortLen` >= 0 cuts it.
void deliver(uint8_t *dst, uint32_t wireLen, const std::vector<uint8_t> &reply, bool strict, long shortLen) {
    // With a reply of 40 bytes and a wire length of 64, strict mode writes 64 bytes, the last 24
    // of them zero, while the normal mode writes 40 and leaves the rest of the caller's buffer
    // alone. A `shortLen` of 10 stops both after 10.
    size_t n = strict ? wireLen : (reply.size() < wireLen ? reply.size() : wireLen);
    if (shortLen >= 0 && static_cast<size_t>(shortLen) < n)
        n = static_cast<size_t>(shortLen);
    for (size_t k = 0; k < n; ++k)
        dst[k] = k < reply.size() ? reply[k] : 0;
}

// One DCMD request: the frame's fields, the controller's view and the reply
// a handler builds. A handler gives the status; with kOk a reply is
// delivered when `read` stays set.
struct Dcmd {
    Sim &s;
    // The controller's current view, read-only here. A handler that changes something works on a
    // copy and saves that.
    const Json &c;
    size_t index;
    uint32_t ctrlId;
    // The data length from the frame: the size of the caller's data for a write, the limit of the
    // reply for a read.
    uint32_t len;
    uint32_t opcode;
    // Twelve bytes inside the caller's frame. Drive requests have the device id in the first word;
    // volume requests have the target id in byte 0 and, where they check it, the sequence number
    // in bytes 2 and 3.
    const uint8_t *mbox;
    // Taken from the frame and possibly null. Handlers that need it check it themselves; for a
    // reply handleDcmd() does.
    uint8_t *data;
    const Json *fault;
    bool overCount;
    // -1 for no cut; otherwise the number of reply bytes to deliver, from the fault's "short".
    long shortLen;
    bool strict;
    std::vector<uint8_t> reply;
    bool read = true;
};

using DcmdHandler = uint32_t (*)(Dcmd &);

// The default properties record with its sequence number.
std::vector<uint8_t> defaultProps(const Json &c) {
    // The sequence number is written after the patch, so "seqNum" decides it even if a patch
    // touches the first two bytes.
    std::vector<uint8_t> p = simple(64, c.get("properties"));
    put16(p, 0, child(&c, "properties") ? c.get("properties")->u("seqNum", 1) : 1);
    return p;
}

std::vector<uint8_t> mfcRecord(const Json &c) {
    // The record is kept in the controller's model as hex text, written by mfcSetSasAddress(), or
    // else built from defaults. It is 80 bytes in both cases.
    std::vector<uint8_t> rec = c.has("mfcRecord") ? unhex(c.s("mfcRecord")) : parvelsim::buildMfcDefaults(c);
    rec.resize(80, 0);
    return rec;
}

uint32_t ctrlInfo(Dcmd &d) {
    d.reply = buildCtrlInfo(d.c, d.index);
    return kOk;
}

// As last written, else the scenario's.
uint32_t mfcRead(Dcmd &d) {
    d.reply = mfcRecord(d.c);
    return kOk;
}

// The SAS address alone: upper word, then lower word.
uint32_t mfcSetSasAddress(Dcmd &d) {
    d.read = false;
    std::vector<uint8_t> rec = mfcRecord(d.c);
    // The mailbox holds the lower word first and the record the upper word first, so the two
    // change places. The rest of the record is read and written back as it was.
    put32(rec, 0, get32(d.mbox + 4));
    put32(rec, 4, get32(d.mbox));
    Json view = d.c;
    parvelsim::setMember(view, "mfcRecord", parvelsim::jsonString(hex(rec)));
    d.s.saveView(d.ctrlId, view);
    return kOk;
}

uint32_t pinnedList(Dcmd &d) {
    d.reply = parvelsim::buildPinnedList(d.c);
    return kOk;
}

uint32_t targetIdList(Dcmd &d) { return parvelsim::targetIdList(d.c, d.mbox, d.overCount, d.reply); }

uint32_t bbmLogList(Dcmd &d) {
    d.reply = parvelsim::buildBbmLogList(d.c);
    return kOk;
}

uint32_t bbmLog(Dcmd &d) {
    const Json *v = findVd(d.c, d.mbox[0]);
    if (!v)
        return kFwDeviceNotFound;
    d.reply = parvelsim::buildBbmLog(*v);
    return kOk;
}

// Reads the properties as last written, else the scenario's. With "raceAfterRead" it also plays
// another party that changes them right after the read.
uint32_t propsGet(Dcmd &d) {
    Sim &s = d.s;
    const Json &c = d.c;
    d.reply = storedOr(s, d.ctrlId, "props", defaultProps(c));
    if (child(&c, "properties") && c.get("properties")->has("raceAfterRead")) {
        // The number of reads is kept in the state file, as decimal text, so that it goes on over
        // several processes.
        std::string n = s.stateGet(ctrlKey(d.ctrlId, "propsReads"));
        uint64_t reads = (n.empty() ? 0 : std::stoull(n)) + 1;
        s.stateSet(ctrlKey(d.ctrlId, "propsReads"), std::to_string(reads));
        if (const Json *race = parvelsim::propsRaceAfterRead(c.get("properties"), reads)) {
            // The change goes into a copy that is stored, while the reply keeps the old bytes. If
            // the caller read sequence number 5, the store now holds 6, and a write that names 5
            // ends in kFwStaleSequence.
            std::vector<uint8_t> raced = d.reply;
            applyPatch(raced, race);
            put16(raced, 0, get16(raced.data()) + 1);
            s.stateSet(ctrlKey(d.ctrlId, "props"), hex(raced));
        }
    }
    if (d.mbox[0] == 1) {
        // The extended form: the properties and their second record.
        if (!c.flag("propertiesExt", false))
            return kFwInvalidParameter;
        // The second record has its own key and is appended, which makes the extended reply 128
        // bytes.
        std::vector<uint8_t> second = storedOr(s, d.ctrlId, "props2", simple(64, c.get("properties2")));
        d.reply.insert(d.reply.end(), second.begin(), second.end());
    }
    return kOk;
}

// The firmware takes properties only with its current sequence number, and
// moves the number on with every change.
uint32_t propsSet(Dcmd &d) {
    d.read = false;
    bool ext = d.mbox[0] == 1;
    // The extended form brings both 64-byte records in one buffer. The length is checked before a
    // byte is read.
    if (!d.data || d.len < (ext ? 128u : 64u))
        return kFwInvalidParameter;
    std::vector<uint8_t> current = storedOr(d.s, d.ctrlId, "props", defaultProps(d.c));
    if (get16(d.data) != get16(current.data()))
        return kFwStaleSequence;
    std::vector<uint8_t> next(d.data, d.data + 64);
    // The next number is counted from the stored record and kept in 16 bits, so 65535 is followed
    // by 0. A second write with the same data is then refused as stale.
    put16(next, 0, get16(current.data()) + 1);
    d.s.stateSet(ctrlKey(d.ctrlId, "props"), hex(next));
    if (ext)
        d.s.stateSet(ctrlKey(d.ctrlId, "props2"), hex(std::vector<uint8_t>(d.data + 64, d.data + 128)));
    return kOk;
}

uint32_t biosSet(Dcmd &d) {
    d.read = false;
    if (!d.data || d.len < 64)
        return kFwInvalidParameter;
    // The bytes must add up to a multiple of 256, which the caller reaches with a checksum byte:
    // if the other 63 add up to 300, the remainder is 44 and that byte has to be 212.
    unsigned sum = 0;
    for (size_t k = 0; k < 64; ++k)
        sum += d.data[k];
    if (sum % 256 != 0)
        return kFwInvalidParameter;
    d.s.stateSet(ctrlKey(d.ctrlId, "bios"), hex(std::vector<uint8_t>(d.data, d.data + 64)));
    return kOk;
}

// Flash components of the running (0), pending (1) or backup (2) image.
uint32_t flashComponents(Dcmd &d) {
    const Json *flash = d.c.get("flash");
    // Any mailbox value other than 1 or 2 reads the running image.
    const char *which = d.mbox[0] == 1 ? "pending" : d.mbox[0] == 2 ? "backup" : "running";
    // Either branch yields a temporary list, which the reference keeps alive to the end of the
    // function. A controller without "flash" answers an empty list.
    const std::vector<Json> &comps = flash ? flash->list(which) : std::vector<Json>();
    std::vector<uint8_t> &reply = d.reply;
    reply.assign(8 + 72 * comps.size(), 0);
    // Counts the entries alone, without the 8-byte header.
    put32(reply, 0, 72 * comps.size());
    // "countOverride" makes the stated count differ from the entries really sent, to see how a
    // reader copes.
    put32(reply, 4, flash && flash->has("countOverride") ? flash->u("countOverride") : comps.size());
    for (size_t k = 0; k < comps.size(); ++k) {
        putText(reply, 8 + 72 * k, 8, comps[k].s("name"));
        putText(reply, 16 + 72 * k, 32, comps[k].s("version"));
    }
    return kOk;
}

// NVMe initialisation errors: 16-byte header, 16 bytes per device.
uint32_t nvmeErrors(Dcmd &d) {
    const Json &c = d.c;
    const auto &errs = c.list("nvmeErrors");
    std::vector<uint8_t> &reply = d.reply;
    // At least 32 bytes even with no error to report: none or one gives 32, three give 64.
    reply.assign(16 + 16 * errs.size() < 32 ? 32 : 16 + 16 * errs.size(), 0);
    put16(reply, 0, reply.size());
    // "nvmeErrorCount" can state a number other than the entries that follow.
    put16(reply, 2, c.has("nvmeErrorCount") ? c.u("nvmeErrorCount") : errs.size());
    for (size_t k = 0; k < errs.size(); ++k) {
        put16(reply, 16 + 16 * k, errs[k].u("encl"));
        put16(reply, 18 + 16 * k, errs[k].u("slot"));
        put8(reply, 21 + 16 * k, errs[k].u("code"));
        put8(reply, 20 + 16 * k, (errs[k].flag("inProgress") ? 1 : 0) | (errs[k].flag("repairable") ? 2 : 0));
        put8(reply, 22 + 16 * k, errs[k].u("connector", 0));
    }
    return kOk;
}

uint32_t platformSecurity(Dcmd &d) {
    uint32_t st = kOk;
    parvelsim::psecRequest(d.c, d.opcode, d.data, d.len, d.reply, st);
    // Status 0x59 comes with data. Since handleDcmd() delivers a reply just for kOk, the reply is
    // delivered below, before the status is returned; other failures carry no data.
    if (st != kOk && st != 0x59)
        return st;
    d.read = !d.reply.empty();
    if (st == 0x59 && d.read && d.data)
        deliver(d.data, d.len, d.reply, d.strict, d.shortLen);
    return st;
}

// NVMe repair: the drive's enclosure and slot in the data.
uint32_t nvmeRepair(Dcmd &d) {
    d.read = false;
    return parvelsim::nvmeRepair(d.c, d.mbox, d.data, d.len);
}

// Foreign configurations found on the drives.
uint32_t foreignScan(Dcmd &d) {
    // 4 bytes for the count and eight names of 24 bytes: 4 + 192 = 196. Further configurations are
    // left out of the count as well.
    d.reply.assign(196, 0);
    const auto &fc = d.c.list("foreignConfigs");
    size_t n = fc.size() < 8 ? fc.size() : 8;
    put32(d.reply, 0, n);
    for (size_t k = 0; k < n; ++k)
        putText(d.reply, 4 + 24 * k, 24, "SIMFOREIGN" + std::to_string(k));
    return kOk;
}

uint32_t foreignRead(Dcmd &d) {
    // The foreign configuration is turned into a view of a controller, so the ordinary
    // configuration builder can lay it out.
    Json fv;
    if (!parvelsim::foreignView(d.c, d.mbox[0], fv))
        return kFwDeviceNotFound;
    d.reply = buildConfig(fv);
    return kOk;
}

uint32_t foreignImportOrClear(Dcmd &d) {
    d.read = false;
    // Import and clear work on a copy that is saved on success alone. The opcode tells the two
    // apart, as both are routed here.
    Json view = d.c;
    std::string event;
    uint32_t st = d.opcode == 0x04060400 ? parvelsim::applyForeignImport(view, d.mbox[0], event)
                                         : parvelsim::applyForeignClear(view, d.mbox[0], event);
    if (st != kOk)
        return st;
    d.s.saveView(d.ctrlId, view);
    return kOk;
}

uint32_t alarmGet(Dcmd &d) {
    if (!d.c.has("alarm"))
        return kFwNoHwPresent;
    // Kept as a decimal digit, not in hex like the stored records, so it must not be read through
    // storedOr(). Once set, it goes before the scenario's value.
    std::string stored = d.s.stateGet(ctrlKey(d.ctrlId, "alarm"));
    d.reply.assign(1, static_cast<uint8_t>(stored.empty() ? d.c.u("alarm") : std::stoul(stored)));
    return kOk;
}

uint32_t alarmSet(Dcmd &d) {
    d.read = false;
    if (!d.c.has("alarm"))
        return kFwNoHwPresent;
    // The three set opcodes differ in nothing but the value they store: 1, 0 and, for 0x01030400,
    // 2.
    d.s.stateSet(ctrlKey(d.ctrlId, "alarm"), d.opcode == 0x01030200 ? "1" : d.opcode == 0x01030300 ? "0" : "2");
    return kOk;
}

uint32_t noData(Dcmd &d) {
    // Accepted without effect; clearing `read` keeps a null data pointer from being reported as an
    // error.
    d.read = false;
    return kOk;
}

// Byte 0 = 1 asks what an erase would find; 0 erases, which this stand-in
// does only when the scenario allows it. Both answer the bad blocks of the
// flash: an erase does not mend them.
uint32_t nvcacheErase(Dcmd &d) {
    const Json *nv = d.c.get("nvcache");
    if (!nv)
        return kFwNoHwPresent;
    // The refusal comes before the reply is built, so the caller's buffer stays as it was.
    if (d.mbox[0] == 0 && !nv->flag("allowErase", false))
        return 0x32;
    d.reply.assign(24, 0);
    put64(d.reply, 0, nv->u("total"));
    put64(d.reply, 8, nv->u("bad"));
    put8(d.reply, 16, nv->u("blockSize", 9));
    return kOk;
}

uint32_t autoConfig(Dcmd &d) {
    Json view = d.c;
    uint32_t st = kOk;
    bool changed = false;
    parvelsim::autoConfigRequest(view, d.mbox, d.data, d.len, d.reply, d.read, changed, st);
    if (changed)
        d.s.saveView(d.ctrlId, view);
    return st;
}

// Patrol-read and consistency-check schedules, in the extended form when the
// mailbox asks for it: the stored record's name and size.
const char *scheduleKey(bool patrolRead, bool ext) {
    // The two forms are stored under separate names: a schedule written in the extended form does
    // not show when the plain form is read.
    return patrolRead ? (ext ? "prExt" : "pr") : (ext ? "ccExt" : "cc");
}
// Read and write take the size from here. They have to agree, because storedOr() cuts or pads the
// stored record to the size that the read expects.
size_t scheduleSize(bool patrolRead, bool ext) { return ext ? 120 : (patrolRead ? 208 : 168); }

uint32_t scheduleGet(Dcmd &d) {
    bool ext = d.mbox[0] == 1;
    bool pr = d.opcode == 0x01070200;
    // Until a write has stored one, the schedule is zeros with the scenario's patches applied.
    d.reply = storedOr(d.s, d.ctrlId, scheduleKey(pr, ext),
                       simple(scheduleSize(pr, ext), d.c.get(pr ? "patrolRead" : "ccSchedule")));
    return kOk;
}

uint32_t scheduleSet(Dcmd &d) {
    d.read = false;
    bool ext = d.mbox[0] == 1;
    bool pr = d.opcode == 0x01070300;
    size_t size = scheduleSize(pr, ext);
    // Longer data is accepted, and the bytes beyond the record's size are not stored.
    if (!d.data || d.len < size)
        return kFwInvalidParameter;
    d.s.stateSet(ctrlKey(d.ctrlId, scheduleKey(pr, ext)), hex(std::vector<uint8_t>(d.data, d.data + size)));
    return kOk;
}

uint32_t biosGet(Dcmd &d) {
    d.reply = storedOr(d.s, d.ctrlId, "bios", simple(64, d.c.get("bios")));
    return kOk;
}

// The controller's clock: as last set, else the scenario's.
uint32_t timeGet(Dcmd &d) {
    uint32_t st = kOk;
    const Json *source = nullptr;
    parvelsim::ctrlRecord(d.c, d.opcode, d.mbox, d.reply, st, source);
    applyPatch(d.reply, source);
    // The record built above serves as the default and also sets the length of the reply when a
    // time was stored.
    d.reply = storedOr(d.s, d.ctrlId, "time", d.reply);
    return kOk;
}

uint32_t timeSet(Dcmd &d) {
    d.read = false;
    if (!d.data || d.len < 8)
        return kFwInvalidParameter;
    d.s.stateSet(ctrlKey(d.ctrlId, "time"), hex(std::vector<uint8_t>(d.data, d.data + 8)));
    return kOk;
}

uint32_t oemRecord(Dcmd &d) {
    d.reply.assign(24, 0);
    put8(d.reply, 0, d.c.u("oem", 0));
    applyPatch(d.reply, d.c.get("oemRecord"));
    return kOk;
}

// The query form too; type 0 (all drives) is the one asked.
uint32_t pdList(Dcmd &d) {
    d.reply = buildPdList(d.c, d.overCount);
    return kOk;
}

// Progress on the scaled clock, 0 to 65535 over `total` ms since `startMs`,
// into the words at `at`; `bit` marks the operation.
void putProgress(std::vector<uint8_t> &reply, uint64_t startMs, uint64_t total, size_t at, uint32_t bit) {
    // Real milliseconds since the start, times the scale. With a total of 100000 ms, a start 2.5 s
    // ago and a scale of 10, `elapsed` is 25000, the progress is 25000 * 65535 / 100000 = 16383
    // and the seconds word is 25.
    uint64_t elapsed = static_cast<uint64_t>((nowMs() - startMs) * timeScale());
    // An operation without a duration counts as complete, which also avoids a division by zero.
    uint64_t prog = total ? elapsed * 65535 / total : 65535;
    put32(reply, 0, get32(reply.data()) | bit);
    // Held at 65535 once the time is over, as a larger value would wrap round in the 16-bit word.
    put16(reply, at, prog > 65535 ? 65535 : prog);
    put16(reply, at + 2, elapsed / 1000);
}

std::vector<uint8_t> pdProgress(const Json &j) {
    // The scenario's fixed progress comes first; operations that run on the clock are then written
    // over it.
    std::vector<uint8_t> reply = simple(32, j.get("progress"));
    // Rebuild progress over the drive's rebuild time.
    if (j.has("rebuildStartMs"))
        putProgress(reply, j.u("rebuildStartMs"), j.u("rebuildSeconds", 100) * 1000, 4, 1);
    if (j.has("progressOp")) {
        // Clear, erase and sanitize report in the third progress word,
        // copyback in the first.
        uint64_t op = j.u("progressOp");
        // Operation 3 reports at byte 4 and the others at byte 12, and bit `op` of the first word
        // marks which one runs: operation 1 sets the value 2. As operation 3 uses the rebuild's
        // place, it overwrites that if both are present.
        putProgress(reply, j.u("progressStartMs"), j.u("operationSeconds", 100) * 1000, op == 3 ? 4 : 12, 1u << op);
    }
    return reply;
}

// Drive information, progress and allowed operations of the drive in mailbox word 0.
uint32_t pdRead(Dcmd &d) {
    uint16_t id = get16(d.mbox);
    const Drive *found = nullptr;
    // Held in a local because devices() returns the list by value and `found` points into it until
    // the reply is built.
    std::vector<Drive> devs = devices(d.c);
    for (const Drive &dev : devs)
        if (dev.deviceId == id)
            found = &dev;
    if (!found)
        return kFwDeviceNotFound;
    if (d.opcode == 0x02020000) {
        d.reply = buildPdInfo(d.c, *found);
    } else if (d.opcode == 0x02060000) {
        d.reply = pdProgress(*found->j);
    } else {
        // Reached for 0x020A0000, the one other opcode routed here: the allowed operations, with
        // all bits set unless the drive's entry restricts them.
        d.reply.assign(4, 0);
        put32(d.reply, 0, found->j->u("allowedOps", 0xFFFFFFFF));
    }
    return kOk;
}

uint32_t ldList(Dcmd &d) {
    d.reply = buildLdList(d.c, d.overCount);
    return kOk;
}

// Information, properties, progress and allowed operations of the virtual
// drive in mailbox byte 0.
uint32_t ldRead(Dcmd &d) {
    const Json *v = findVd(d.c, d.mbox[0]);
    if (!v)
        return kFwDeviceNotFound;
    if (d.opcode == 0x03020000) {
        d.reply = buildLdInfo(d.c, *v);
    } else if (d.opcode == 0x03030000) {
        // The properties record is the first 32 bytes of the configuration part, so it is cut from
        // there and need not be kept in step by hand.
        std::vector<uint8_t> cfg(256, 0);
        fillLdConfig(cfg, 0, *v);
        d.reply.assign(cfg.begin(), cfg.begin() + 32);
    } else if (d.opcode == 0x03080000) {
        // An operation given as a number in "ldOp" runs on the clock; otherwise the progress is
        // the fixed record that the scenario patches.
        d.reply = v->get("ldOp") && v->get("ldOp")->kind == Json::Number
                      ? parvelsim::buildLdProgress(*v, nowMs(), timeScale())
                      : simple(36, v->get("progress"));
    } else {
        d.reply.assign(4, 0);
        put32(d.reply, 0, v->u("allowedOps", 0xFFFFFFFF));
    }
    return kOk;
}

uint32_t configRead(Dcmd &d) {
    d.reply = buildConfig(d.c);
    return kOk;
}

// A controller that can hold an SSD caching drive answers its pools, an empty
// list while it has none; one that cannot refuses the read.
uint32_t sscdList(Dcmd &d) {
    if (!parvelsim::hasSscd(d.c)) {
        // The largest configurable cache size of the controller information.
        const std::vector<uint8_t> info = buildCtrlInfo(d.c, d.index);
        // Taken from the built record, not from "maxSSCSize", so a scenario's patch of bytes 1936
        // and 1937 counts as well.
        if ((info[1936] | info[1937] << 8) == 0)
            return kFwInvalidDcmd;
    }
    d.reply = parvelsim::buildSscdList(d.c, d.mbox[0]);
    return kOk;
}

uint32_t lockKey(Dcmd &d) {
    if (!d.c.flag("security", false))
        return kFwInvalidDcmd;
    d.read = false;
    // Key data is kept as an object of its own in the state, outside the controller's model, so
    // handlers that change the view do not carry it along.
    std::string key = "keys" + std::to_string(d.ctrlId);
    Json store;
    if (const Json *k = d.s.state.get(key))
        store = *k;
    uint32_t st = parvelsim::applyLockKey(store, d.opcode, d.mbox, d.data, d.len);
    // The change is made on a copy and put into the state on success alone; a refused key request
    // leaves the stored keys as they were.
    if (st == kOk) {
        parvelsim::setMember(d.s.state, key, store);
        d.s.save();
    }
    return st;
}

// Operations on a drive named by its reference: the firmware checks the
// reference; the journal keeps the mailbox.
uint32_t pdRefOperation(Dcmd &d) {
    d.read = false;
    // The copy is there for the check and is not saved: these operations leave the model
    // unchanged.
    Json view = d.c;
    return parvelsim::checkPdRef(view, d.mbox);
}

uint32_t pdIdOperation(Dcmd &d) {
    d.read = false;
    // The full word is the device id here. Enclosures are accepted as well as drives, unlike in
    // findDrive().
    uint16_t id = get16(d.mbox);
    for (const Drive &dev : devices(d.c))
        if (dev.deviceId == id)
            return kOk;
    return kFwDeviceNotFound;
}

// A task-management request to the drive of mailbox word 0: byte 3 names
// the task (1 stop, 2 reset, 3 logical-unit reset).
uint32_t pdTaskMgmt(Dcmd &d) {
    d.read = false;
    if (d.mbox[3] < 1 || d.mbox[3] > 3)
        return kFwInvalidParameter;
    return pdIdOperation(d);
}

// Operations on a virtual drive named by its reference (target id 0xFF: all
// of them, where the operation allows it).
uint32_t ldRefOperation(Dcmd &d) {
    d.read = false;
    // For these two opcodes 0xFF needs neither a volume nor a sequence number. For the others it
    // is an ordinary target id and has to exist.
    if ((d.opcode == 0x03040010 || d.opcode == 0x03160100) && d.mbox[0] == 0xFF)
        return kOk;
    const Json *vd = findVd(d.c, d.mbox[0]);
    if (!vd)
        return kFwDeviceNotFound;
    // A reference is the target id together with the volume's sequence number, so one that was
    // read before the number changed is refused.
    if (get16(d.mbox + 2) != vd->u("seqNum", 1))
        return kFwStaleSequence;
    return kOk;
}

// Virtual-drive properties: name and policies of the drive named by the
// reference in mailbox word 0. The running cache policy is the firmware's
// own, not what the record carries.
uint32_t ldPropsSet(Dcmd &d) {
    d.read = false;
    if (!d.data || d.len < 32)
        return kFwInvalidParameter;
    Json view = d.c;
    // Points into the copy, so the members set below change `view` directly. The pointer is null
    // if the controller has no "vds".
    Json *vds = parvelsim::member(view, "vds");
    Json *vd = nullptr;
    for (size_t k = 0; vds && k < vds->arr.size(); ++k)
        if (vds->arr[k].u("targetId") == d.mbox[0])
            vd = &vds->arr[k];
    if (!vd)
        return kFwDeviceNotFound;
    if (get16(d.mbox + 2) != vd->u("seqNum", 1))
        return kFwStaleSequence;
    const uint8_t *data = d.data;
    std::string name;
    // Ends at the first zero or after the field's 16 bytes, as a name that fills the field has no
    // terminator.
    for (int k = 0; k < 16 && data[4 + k]; ++k)
        name += static_cast<char>(data[4 + k]);
    parvelsim::setMember(*vd, "name", parvelsim::jsonString(name));
    parvelsim::setMember(*vd, "defaultCachePolicy", parvelsim::jsonNumber(data[20]));
    parvelsim::setMember(*vd, "accessPolicy", parvelsim::jsonNumber(data[21]));
    parvelsim::setMember(*vd, "diskCachePolicy", parvelsim::jsonNumber(data[22]));
    // Worked out from the requested default policy in byte 20; byte 23, where the record has the
    // running policy, is not read.
    parvelsim::setMember(*vd, "currentCachePolicy",
                         parvelsim::jsonNumber(parvelsim::runningCachePolicy(d.c, data[20])));
    parvelsim::setMember(*vd, "noBgi", parvelsim::jsonNumber(data[24]));
    parvelsim::setMember(*vd, "propertyBits", parvelsim::jsonNumber(data[25]));
    parvelsim::setMember(*vd, "cacheBypass", parvelsim::jsonNumber(data[28]));
    d.s.saveView(d.ctrlId, view);
    return kOk;
}

// The change a configuration-changing command makes to the view, with its
// event text.
uint32_t applyChange(const Dcmd &d, Json &view, std::string &event) {
    // Maps an opcode to the function that makes its change. It just edits `view`; saving and
    // logging are left to configChange(), which does so for success alone.
    const uint32_t opcode = d.opcode;
    const uint8_t *mbox = d.mbox;
    switch (opcode) {
    case 0x02030100:
        return parvelsim::applyPdStateSet(view, mbox, event);
    case 0x04040000:
        return parvelsim::applyMakeSpare(view, d.data, d.len, event);
    case 0x04050000:
        return parvelsim::applyRemoveSpare(view, mbox, event);
    case 0x02040100:
        return parvelsim::applyRebuildStart(view, mbox, nowMs(), event);
    case 0x02050100:
    case 0x020B0100:
    case 0x020F0100:
    case 0x020F0300:
        return parvelsim::applyOperationStart(view, opcode, mbox, nowMs(), event);
    case 0x04020000:
        return parvelsim::applyCfgAdd(view, d.data, d.len, d.c.flag("extArrays", false), event);
    case 0x04030000:
        return parvelsim::applyCfgClear(view, event);
    case 0x030D0100:
        return parvelsim::applyDiscardPinned(view, mbox, event);
    case 0x030E0000:
        return parvelsim::applyBbmClear(view, mbox, event);
    case 0x03060100:
    case 0x03060200:
    case 0x03050100:
    case 0x03050200:
    case 0x03120200:
    case 0x03120100:
        return parvelsim::applyLdOperation(view, opcode, mbox, nowMs(), event);
    case 0x03070100:
        return parvelsim::applyReconStart(view, mbox, d.data, d.len, nowMs(), event);
    case 0x04060000:
        return parvelsim::applyArrayResize(view, d.data, d.len, event);
    case 0x04070200:
        return parvelsim::applyMakeEpd(view, mbox, event);
    case 0x03100100:
        return parvelsim::applySscdSet(view, mbox, d.data, d.len, event);
    default:
        // Meant for 0x03090000, the one opcode routed to configChange() without a case above. An
        // opcode added to the route table but not to this switch would end here and delete a
        // volume.
        return parvelsim::applyLdDelete(view, mbox, event);
    }
}

// A configuration change: applied to the view and logged as an event.
uint32_t configChange(Dcmd &d) {
    d.read = false;
    Json view = d.c;
    std::string event;
    // The change runs on a copy, so a refusal halfway through leaves the controller as it was and
    // logs no event.
    uint32_t st = applyChange(d, view, event);
    if (st != kOk)
        return st;
    // The event goes into the same copy as the change, so one save stores both. arrayMember()
    // makes the log if the controller has none yet.
    parvelsim::arrayMember(view, "eventLog")->arr.push_back(parvelsim::jsonString(event));
    d.s.saveView(d.ctrlId, view);
    return kOk;
}

uint32_t pdErrorStats(Dcmd &d) {
    Json view = d.c;
    bool changed = false;
    // A read and a change in one: the call says through `changed` whether the view has to be
    // saved, and through `read` whether there is data to deliver.
    uint32_t st = parvelsim::pdErrorStats(view, d.mbox, d.reply, d.read, changed);
    if (st != kOk)
        return st;
    if (changed)
        d.s.saveView(d.ctrlId, view);
    return kOk;
}

// Spin-up of the drives of a device-id list: each listed drive that was spun
// down comes up (power state 0); the answer is the list with the number of
// drives spun up in its count.
uint32_t pdSpinUp(Dcmd &d) {
    if (!d.data || d.len < 10)
        return kFwInvalidParameter;
    // The count is a 32-bit little-endian word read in two halves; the device ids start at byte
    // 10.
    const uint32_t count = static_cast<uint32_t>(get16(d.data + 4)) | static_cast<uint32_t>(get16(d.data + 6)) << 16;
    // Dividing the room rather than multiplying the count keeps a huge count from overflowing the
    // test. With 16 bytes of data, (16 - 10) / 2 = 3 ids fit.
    if (count > (d.len - 10) / 2)
        return kFwInvalidParameter;
    Json view = d.c;
    Json *drives = parvelsim::member(view, "drives");
    uint32_t spun = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = get16(d.data + 10 + 2 * i);
        for (size_t k = 0; drives && k < drives->arr.size(); ++k) {
            Json &drive = drives->arr[k];
            if (drive.u("deviceId") != id)
                continue;
            if (drive.u("powerState") != 0)
                parvelsim::setMember(drive, "powerState", parvelsim::jsonNumber(0));
            ++spun;
        }
    }
    // The answer is the caller's own list, copied before delivery writes over the same buffer.
    d.reply.assign(d.data, d.data + d.len);
    put32(d.reply, 4, spun);
    d.s.saveView(d.ctrlId, view);
    return kOk;
}

uint32_t configAllowedOps(Dcmd &d) {
    d.reply.assign(4, 0);
    put32(d.reply, 0, d.c.u("configAllowedOps", 0xFFFFFFFF));
    return kOk;
}

uint32_t enclList(Dcmd &d) {
    // Mailbox byte 0 asks for the extended list with entries of varying size; other values get the
    // fixed-size one.
    d.reply = d.mbox[0] == 1 ? buildEnclListExt(d.c, d.overCount) : buildEnclList(d.c, d.overCount);
    return kOk;
}

// Rows are searched from the top and the first match serves, so an opcode listed twice would reach
// its first handler alone.
struct DcmdRoute {
    uint32_t opcode;
    DcmdHandler handler;
};

// The opcodes served here; every other one goes to the record families (otherDcmd).
const DcmdRoute kDcmdRoutes[] = {
    {0x01010000, ctrlInfo},
    {0x010E0201, mfcRead},
    {0x010E0204, mfcSetSasAddress},
    {0x030D0000, pinnedList},
    {0x03010100, targetIdList},
    {0x030E0200, bbmLogList},
    {0x030E0100, bbmLog},
    {0x01020100, propsGet},
    {0x01020200, propsSet},
    {0x010C0200, biosSet},
    {0x010F0500, flashComponents},
    {0x0C050000, nvmeErrors},
    {0x01300100, platformSecurity},
    {0x01300200, platformSecurity},
    {0x01300300, platformSecurity},
    {0x0C060000, nvmeRepair},
    {0x04060100, foreignScan},
    {0x04060200, foreignRead},
    {0x04060300, foreignRead},
    {0x04060400, foreignImportOrClear},
    {0x04060500, foreignImportOrClear},
    {0x01030100, alarmGet},
    {0x01030200, alarmSet},
    {0x01030300, alarmSet},
    {0x01030400, alarmSet},
    {0x01050000, noData},
    {0x01101000, noData},
    {0x010F0600, nvcacheErase},
    {0x04070100, autoConfig},
    {0x01070200, scheduleGet},
    {0x01140200, scheduleGet},
    {0x01070300, scheduleSet},
    {0x01140300, scheduleSet},
    {0x010C0100, biosGet},
    {0x01080101, timeGet},
    {0x01080102, timeSet},
    {0x010E8481, oemRecord},
    {0x02010000, pdList},
    {0x02010100, pdList},
    {0x02020000, pdRead},
    {0x02060000, pdRead},
    {0x020A0000, pdRead},
    {0x03010000, ldList},
    {0x03020000, ldRead},
    {0x03030000, ldRead},
    {0x020D0200, pdSpinUp},
    {0x03080000, ldRead},
    {0x030B0000, ldRead},
    {0x04010000, configRead},
    {0x03100200, sscdList},
    {0x01150100, lockKey},
    {0x01150200, lockKey},
    {0x01150301, lockKey},
    {0x01150302, lockKey},
    {0x01150500, lockKey},
    {0x01150700, lockKey},
    {0x01150800, lockKey},
    {0x01150900, lockKey},
    {0x02040200, pdRefOperation},
    {0x02050200, pdRefOperation},
    {0x02080100, pdRefOperation},
    {0x02080200, pdRefOperation},
    {0x02090100, pdRefOperation},
    {0x02090200, pdRefOperation},
    {0x020B0200, pdRefOperation},
    {0x020C0100, pdRefOperation},
    {0x020C0300, pdRefOperation},
    {0x020C0500, pdRefOperation},
    {0x020E0100, pdRefOperation},
    {0x020E0200, pdRefOperation},
    {0x020F0200, pdRefOperation},
    {0x02020400, pdRefOperation},
    {0x02070100, pdIdOperation},
    {0x0200E100, pdTaskMgmt},
    {0x02070200, pdIdOperation},
    {0x030C0000, ldRefOperation},
    {0x03040010, ldRefOperation},
    {0x03040020, ldRefOperation},
    {0x03040030, ldRefOperation},
    {0x03040070, ldRefOperation},
    {0x03040080, ldRefOperation},
    {0x03110100, ldRefOperation},
    {0x03110300, ldRefOperation},
    {0x03130100, ldRefOperation},
    {0x03130200, ldRefOperation},
    {0x03140100, ldRefOperation},
    {0x03160100, ldRefOperation},
    {0x03040000, ldPropsSet},
    {0x02050100, configChange},
    {0x020B0100, configChange},
    {0x020F0100, configChange},
    {0x020F0300, configChange},
    {0x02030100, configChange},
    {0x04040000, configChange},
    {0x04050000, configChange},
    {0x02040100, configChange},
    {0x04020000, configChange},
    {0x04030000, configChange},
    {0x030D0100, configChange},
    {0x030E0000, configChange},
    {0x03060100, configChange},
    {0x03060200, configChange},
    {0x03050100, configChange},
    {0x03050200, configChange},
    {0x03120200, configChange},
    {0x03120100, configChange},
    {0x03070100, configChange},
    {0x04060000, configChange},
    {0x04070200, configChange},
    {0x03100100, configChange},
    {0x03090000, configChange},
    {0x02020200, pdErrorStats},
    {0x04070000, configAllowedOps},
    {0x09010000, enclList},
};

// What a record family made of a request it was offered.
enum class Served { kNotMine, kReply, kEnd };

// The families that change or read the controller's model: battery, events,
// logs, settings, snapshots and the AEC.
Served modelFamilies(Dcmd &d, uint32_t &st) {
    // The families share one copy of the controller, and `||` stops at the first that recognises
    // the opcode. The order therefore decides if two of them should know the same one.
    Json view = d.c;
    bool changed = false;
    const uint32_t op = d.opcode;
    if (!(parvelsim::bbuRequest(view, op, d.mbox, d.data, d.len, nowMs(), timeScale(), d.reply, d.read, changed, st) ||
          parvelsim::eventRequest(view, op, d.mbox, d.len, d.overCount, d.reply, d.read, changed, st) ||
          parvelsim::logRequest(view, op, d.mbox, d.data, d.len, d.reply, d.read, changed, st) ||
          parvelsim::settingsRequest(view, op, d.mbox, d.data, d.len, d.reply, d.read, changed, st) ||
          parvelsim::snapRequest(view, op, d.mbox, d.data, d.len, d.fault, d.reply, d.read, changed, st) ||
          parvelsim::aecRequest(view, op, d.mbox, d.reply, d.read, changed, st)))
        return Served::kNotMine;
    // Depends on `changed` alone, not on the status, so a change reported together with an error
    // is stored too.
    if (changed)
        d.s.saveView(d.ctrlId, view);
    return st != kOk ? Served::kEnd : Served::kReply;
}

Served configPages(Dcmd &d, uint32_t &st) {
    if (d.opcode != 0x07040000)
        return Served::kNotMine;
    Json view = d.c;
    bool changed = false;
    if (!parvelsim::cfgPageRequest(view, d.opcode, d.data, d.len, d.reply, d.read, changed, st))
        return Served::kNotMine;
    if (changed)
        d.s.saveView(d.ctrlId, view);
    return Served::kReply;
}

Served diagAndLayouts(Dcmd &d, uint32_t &st) {
    // These get the view as read-only and have no `changed` flag, so no copy is made and nothing
    // is saved.
    if (!(parvelsim::diagRequest(d.c, d.opcode, d.mbox, d.data, d.len, d.reply, d.read, st) ||
          parvelsim::sscFlushRecord(d.c, d.opcode, d.reply, st) ||
          parvelsim::spanLayout(d.opcode, d.data, d.len, d.reply, st)))
        return Served::kNotMine;
    return st != kOk ? Served::kEnd : Served::kReply;
}

Served performanceMonitor(Dcmd &d, uint32_t &st) {
    Json view = d.c;
    bool changed = false;
    if (!parvelsim::dpmControl(view, d.opcode, d.mbox, changed, st))
        return Served::kNotMine;
    if (changed)
        d.s.saveView(d.ctrlId, view);
    if (st != kOk)
        return Served::kEnd;
    // The control command has no answer, so a missing data pointer is no error.
    d.read = false;
    return Served::kReply;
}

Served pdRecords(Dcmd &d, uint32_t &st) {
    if (!parvelsim::pdRecord(d.c, d.opcode, d.mbox, d.reply, st))
        return Served::kNotMine;
    if (st != kOk)
        return Served::kEnd;
    // A record that was recognised but left empty is a command without data; nothing is delivered
    // then.
    d.read = !d.reply.empty();
    return Served::kReply;
}

Served maintenance(Dcmd &d, uint32_t &st) {
    Json view = d.c;
    // A status of its own, so that `st`, which goes on to the next families, is untouched when the
    // request is not for this one.
    uint32_t mst = kOk;
    bool changed = false;
    if (!parvelsim::maintRequest(view, d.opcode, d.mbox, d.reply, d.read, changed, mst))
        return Served::kNotMine;
    // A failed request leaves before the save, so a change it made to the copy is dropped.
    if (mst != kOk) {
        st = mst;
        return Served::kEnd;
    }
    if (changed)
        d.s.saveView(d.ctrlId, view);
    return Served::kReply;
}

Served microcode(Dcmd &d, uint32_t &st) {
    uint32_t mst = kOk;
    // Gets the simulation directory and the controller's id besides the request, since this family
    // is not confined to the controller's model.
    if (!parvelsim::microcodeDcmd(d.s.path("."), d.ctrlId, d.c, d.opcode, d.mbox, d.data, d.len, d.reply, d.read, mst))
        return Served::kNotMine;
    st = mst;
    return mst != kOk ? Served::kEnd : Served::kReply;
}

Served vpdWrite(Dcmd &d, uint32_t &st) {
    uint32_t vst = kOk;
    if (!parvelsim::ggVpdWrite(d.s.path("."), d.ctrlId, d.c, d.opcode, d.mbox, d.data, d.len, vst))
        return Served::kNotMine;
    d.read = false;
    st = vst;
    return vst != kOk ? Served::kEnd : Served::kReply;
}

Served flashImage(Dcmd &d, uint32_t &st) {
    uint32_t fst = kOk;
    if (!parvelsim::flashRequest(d.s.path("."), d.ctrlId, d.opcode, d.mbox, d.data, d.len, fst))
        return Served::kNotMine;
    d.read = false;
    st = fst;
    return fst != kOk ? Served::kEnd : Served::kReply;
}

Served fabricWrite(Dcmd &d, uint32_t &st) {
    Json view = d.c;
    uint32_t fst = kOk;
    if (!parvelsim::fabricWrite(view, d.opcode, d.mbox, d.data, d.len, fst))
        return Served::kNotMine;
    d.read = false;
    if (fst != kOk) {
        st = fst;
        return Served::kEnd;
    }
    // There is no `changed` flag here: a request served without an error is saved in each case.
    d.s.saveView(d.ctrlId, view);
    return Served::kReply;
}

Served fabricRecord(Dcmd &d, uint32_t &) {
    return parvelsim::fabricRecord(d.c, d.opcode, d.data, d.len, d.reply) ? Served::kReply : Served::kNotMine;
}

Served securityRecord(Dcmd &d, uint32_t &st) {
    // The opcode is tested first because psecRequest() also serves the 0x0130 opcodes, which the
    // route table sends to platformSecurity().
    if (d.opcode != 0x01400100 || !parvelsim::psecRequest(d.c, d.opcode, d.data, d.len, d.reply, st))
        return Served::kNotMine;
    return st != kOk ? Served::kEnd : Served::kReply;
}

// The controller's records, pages, schedule status and views; the last
// family: an opcode none of them knows is refused.
Served ctrlRecords(Dcmd &d, uint32_t &st) {
    // Set by ctrlRecord() to the scenario entry whose patches belong to the reply. For the other
    // three sources it is not passed on and stays null, and the patch step does nothing.
    const Json *source = nullptr;
    if (!parvelsim::ctrlRecord(d.c, d.opcode, d.mbox, d.reply, st, source) &&
        !parvelsim::ctrlPageRecord(d.c, d.opcode, d.data, d.len, d.reply, st) &&
        !parvelsim::ctrlScheduleStatus(d.c, d.opcode, d.reply) &&
        !parvelsim::ctrlViewRecord(d.c, d.opcode, d.mbox, d.len, d.reply, st)) {
        st = kFwInvalidDcmd;
        return Served::kEnd;
    }
    if (st != kOk)
        return Served::kEnd;
    applyPatch(d.reply, source);
    // Without this a successful command that has neither data nor a buffer would end in
    // kBadPointer, because handleDcmd() wants a buffer for each reply.
    if (d.reply.empty() && d.data == nullptr)
        d.read = false; // a command without data
    return Served::kReply;
}

// The record families in the order they are asked.
using DcmdFamily = Served (*)(Dcmd &, uint32_t &);
// ctrlRecords must stay last: it answers kReply or kEnd for whatever it is given and does not pass
// a request on, so a family placed behind it would not be reached.
const DcmdFamily kDcmdFamilies[] = {
    modelFamilies, configPages, diagAndLayouts, performanceMonitor, pdRecords,      maintenance, microcode,
    vpdWrite,      flashImage,  fabricWrite,    fabricRecord,       securityRecord, ctrlRecords,
};

uint32_t otherDcmd(Dcmd &d) {
    // One status variable goes through the whole chain. It is returned for kEnd alone; kReply
    // means kOk.
    uint32_t st = kOk;
    for (auto family : kDcmdFamilies) {
        Served served = family(d, st);
        if (served == Served::kEnd)
            return st;
        if (served == Served::kReply)
            return kOk;
    }
    return kFwInvalidDcmd;
}

uint32_t handleDcmd(Sim &s, const Json &c, size_t index, uint32_t ctrlId, uint8_t *in, const Json *fault) {
    // Reads the frame: length at 0, opcode at 4, mailbox at 16, data pointer at 28. The direction
    // in byte 12 is not looked at here; whether data goes back is the handler's decision, through
    // `read`.
    Dcmd d{s,
           c,
           index,
           ctrlId,
           get32(in),
           get32(in + 4),
           in + 16,
           static_cast<uint8_t *>(getPtr(in + 28)),
           fault,
           fault && fault->flag("overCount"),
           (fault && fault->has("short")) ? static_cast<long>(fault->u("short")) : -1,
           s.strict(),
           {}};
    // The default for opcodes that are not in the route table.
    DcmdHandler handler = otherDcmd;
    for (const DcmdRoute &route : kDcmdRoutes) {
        if (route.opcode == d.opcode) {
            handler = route.handler;
            break;
        }
    }
    uint32_t st = handler(d);
    // On an error the caller's buffer is left as it was, apart from what a handler has delivered
    // itself, as platformSecurity() does.
    if (st != kOk)
        return st;
    if (d.read) {
        // Checked after the handler has run, because the handler decides whether there is a reply.
        if (!d.data)
            return kBadPointer;
        deliver(d.data, d.len, d.reply, d.strict, d.shortLen);
    }
    return kOk;
}

// CHECK CONDITION with ILLEGAL REQUEST sense and the given additional sense code.
uint32_t scsiFail(uint8_t *rec, uint8_t asc, uint32_t status) {
    // Fills the SCSI status at byte 10 and the 32 sense bytes at 28, and sets the length at 60 to
    // 0, since no data came back. The status goes back unchanged so that callers can fail in one
    // return statement.
    rec[10] = 2;
    uint8_t *sense = rec + 28;
    std::memset(sense, 0, 32);
    sense[0] = 0x70;
    sense[2] = 0x05;
    sense[12] = asc;
    std::memset(rec + 60, 0, 4);
    return status;
}

// A SCSI request served, then ended in CHECK CONDITION with the fault's
// "sense" [key, asc, ascq]: fixed format, or descriptor format with
// "descriptor".
uint32_t senseFault(uint8_t *rec, const Json &fault) {
    const auto &k = fault.list("sense");
    // Without exactly three sense values the record keeps what the served request left there, and
    // just the returned status reports an error.
    if (k.size() != 3)
        return kFwScsiDoneWithError;
    rec[10] = 2;
    uint8_t *sense = rec + 28;
    std::memset(sense, 0, 32);
    const uint8_t key = static_cast<uint8_t>(k[0].num), asc = static_cast<uint8_t>(k[1].num),
                  ascq = static_cast<uint8_t>(k[2].num);
    if (fault.flag("descriptor")) {
        sense[0] = 0x72;
        sense[1] = key;
        sense[2] = asc;
        sense[3] = ascq;
    } else {
        sense[0] = 0x70;
        sense[2] = key;
        // The additional length of fixed-format sense: 10 bytes follow the first 8, which takes in
        // the two codes at 12 and 13.
        sense[7] = 10;
        sense[12] = asc;
        sense[13] = ascq;
    }
    std::memset(rec + 60, 0, 4);
    return kFwScsiDoneWithError;
}

// One block of a drive's sparse disk image: zeros unless the scenario's
// "disk" describes a partition table ("mbr" entries, a "gpt" with entries)
// or gives raw "blocks"; LBAs listed in "unreadable" cannot be read.
bool diskBlock(const Json &drive, uint64_t lba, size_t bs, std::vector<uint8_t> &out) {
    // Builds a block in layers: zeros, then the partition structures, then the raw bytes from
    // "blocks", which win. Returns false for an unreadable block, and readImage() turns that into
    // a medium failure.
    out.assign(bs, 0);
    const Json *disk = drive.get("disk");
    if (!disk)
        return true;
    for (const Json &u : disk->list("unreadable"))
        if (static_cast<uint64_t>(u.num) == lba)
            return false;
    const auto &mbr = disk->list("mbr");
    const Json *gpt = disk->get("gpt");
    // A GPT disk has something in block 0 too, hence the test for either table.
    if (lba == 0 && (!mbr.empty() || gpt)) {
        for (size_t k = 0; k < mbr.size() && k < 4; ++k) {
            size_t o = 446 + 16 * k;
            put8(out, o, mbr[k].u("status"));
            put8(out, o + 4, mbr[k].u("type", 0x83));
            put32(out, o + 8, mbr[k].u("start"));
            put32(out, o + 12, mbr[k].u("count"));
        }
        // With a GPT and no "mbr" entries, block 0 gets the protective entry: type 0xEE from block
        // 1 over the largest count that the field can hold.
        if (mbr.empty()) {
            put8(out, 446 + 4, 0xEE);
            put32(out, 446 + 8, 1);
            put32(out, 446 + 12, 0xFFFFFFFF);
        }
        put8(out, 510, 0x55);
        put8(out, 511, 0xAA);
    }
    if (gpt) {
        uint64_t entryLba = gpt->u("entryLba", 2);
        const auto &entries = gpt->list("entries");
        // Just the fields needed to find the entries are filled: signature, first entry block,
        // count and entry size. The rest of the header, its checksums among them, stays zero.
        if (lba == 1) {
            putText(out, 0, 8, gpt->s("signature", "EFI PART"));
            put64(out, 72, entryLba);
            put32(out, 80, gpt->u("entryCount", entries.size()));
            put32(out, 84, 128);
        }
        static const uint8_t efi[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                        0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
        static const uint8_t data[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                         0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
        for (size_t k = 0; k < entries.size(); ++k) {
            // The entry's byte position on the disk, from which block and offset follow. With
            // 512-byte blocks and entries from block 2, entry 5 is at 1024 + 640 = 1664, so it is
            // in block 3 at offset 128.
            uint64_t at = entryLba * bs + 128 * k;
            if (at / bs != lba)
                continue;
            size_t o = at % bs;
            // Types other than "efi" are written as data partitions.
            const uint8_t *type = entries[k].s("type", "data") == "efi" ? efi : data;
            for (int i = 0; i < 16; ++i)
                put8(out, o + i, type[i]);
            put64(out, o + 32, entries[k].u("first"));
            put64(out, o + 40, entries[k].u("last"));
        }
    }
    if (const Json *blocks = disk->get("blocks")) {
        // Keyed by the block number in decimal. Fewer bytes than a block replace just its
        // beginning, and the partition data behind them stays visible.
        std::string h = blocks->s(std::to_string(lba));
        std::vector<uint8_t> raw = unhex(h);
        for (size_t k = 0; k < raw.size() && k < bs; ++k)
            out[k] = raw[k];
    }
    return true;
}

// GOOD status with the first `n` bytes of `reply` as the data returned.
uint32_t scsiReply(uint8_t *rec, const std::vector<uint8_t> &reply, size_t n) {
    // The caller must have limited `n` to the reply's size and to the room behind the header;
    // neither is checked here. The copy is skipped for 0 bytes, where an empty vector may have no
    // storage to point to.
    if (n > 0)
        std::memcpy(rec + kScsiHdrLen, reply.data(), n);
    rec[60] = static_cast<uint8_t>(n);
    rec[61] = static_cast<uint8_t>(n >> 8);
    rec[62] = static_cast<uint8_t>(n >> 16);
    rec[63] = static_cast<uint8_t>(n >> 24);
    rec[10] = 0;
    return kOk;
}

// Serves a SCSI pass-through in the caller's own record: request fields and results share the
// 64-byte header, and the data follows it. Byte 2 chooses between a virtual drive and a physical
// device; the device's commands are then offered to one page function after another.
uint32_t handleScsi(const Json &c, Request &r, JournalEntry &e, const std::string &dir) {
    if (!r.pData || r.dataSize < kScsiHdrLen)
        return r.pData ? kBadSize : kBadPointer;
    uint8_t *rec = r.pData;
    uint16_t target = get16(rec);
    uint8_t cdbLen = rec[11];
    const uint8_t *cdb = rec + 12;
    // The length is room for data on the way in and the number of bytes returned on the way out.
    // It has to be read here, before a reply or a failure overwrites it.
    uint32_t dataSize = get32(rec + 60);
    // Cannot wrap round, as the data size was checked to be at least the header's 64. It ensures
    // that the room the record claims lies inside the caller's buffer.
    if (dataSize > r.dataSize - kScsiHdrLen)
        return kBadSize;
    char buf[64];
    std::snprintf(buf, sizeof buf, "\tcdb=%02X%02X%02X", cdb[0], cdb[1], cdb[2]);
    e.extra = buf;
    // READ(10) of the disk image of a drive or a virtual drive.
    auto readImage = [&](const Json &src, size_t bs) {
        // CDB fields are big-endian, unlike the rest of the record. The bytes 28 00 00 00 08 00 00
        // 00 02 00 read 2 blocks from block 0x800 = 2048, which needs 1024 bytes of room with
        // 512-byte blocks.
        uint64_t lba = (static_cast<uint64_t>(cdb[2]) << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
        unsigned blocks = (cdb[7] << 8) | cdb[8];
        // A read that does not fit is refused whole, not cut to the room there is.
        if (static_cast<uint64_t>(blocks) * bs > dataSize)
            return scsiFail(rec, 0x24, kFwScsiDoneWithError);
        std::vector<uint8_t> image;
        for (unsigned k = 0; k < blocks; ++k) {
            std::vector<uint8_t> one;
            // One unreadable block fails the whole read, and the blocks gathered before it are not
            // returned.
            if (!diskBlock(src, lba + k, bs, one))
                return scsiFail(rec, 0x11, kFwScsiDoneWithError);
            image.insert(image.end(), one.begin(), one.end());
        }
        return scsiReply(rec, image, image.size());
    };
    if (rec[2] == 0) {
        // Logical-drive pass-through: the target id names a virtual drive.
        const Json *v = findVd(c, target & 0xFF);
        if (!v)
            return scsiFail(rec, 0x25, kFwDeviceNotFound);
        if (cdbLen >= 10 && cdb[0] == 0x28)
            return readImage(*v, v->u("blockSize", 512));
        // A virtual drive serves READ(10) and nothing else.
        return scsiFail(rec, 0x24, kFwScsiDoneWithError);
    }
    std::vector<Drive> devs = devices(c);
    const Drive *d = nullptr;
    for (const Drive &x : devs)
        if (x.deviceId == target)
            d = &x;
    if (!d)
        return scsiFail(rec, 0x25, kFwDeviceNotFound);
    std::vector<uint8_t> reply;
    if (cdbLen >= 10 && cdb[0] == 0x28 && !d->isEnclosure)
        return readImage(*d->j, d->j->u("blockSize", 512));
    if (cdbLen >= 6 && cdb[0] == 0x12) {
        // The allocation length from the CDB. The reply is cut to the smallest of its own size,
        // this and the room in the record.
        uint16_t alloc = static_cast<uint16_t>((cdb[3] << 8) | cdb[4]);
        // Built even for the serial and page-list answers, which take the device type from byte 4
        // of it.
        std::vector<uint8_t> pd = buildPdInfo(c, *d);
        if (cdb[1] & 1) {
            if (cdb[2] == 0x80) {
                std::string serial = d->j->s("serial", "SIM" + std::to_string(d->deviceId));
                reply.assign(4 + serial.size(), 0);
                // The page header: device type, page code and, at byte 3, the length of the serial
                // number behind it. A drive without a "serial" gets "SIM" and its device id, such
                // as SIM12.
                reply[0] = pd[4];
                reply[1] = 0x80;
                reply[3] = static_cast<uint8_t>(serial.size());
                std::memcpy(reply.data() + 4, serial.data(), serial.size());
            } else if (cdb[2] == 0x00) {
                reply = parvelsim::vpdPageList(*d->j, pd[4]);
            }
        } else {
            // The 96 inquiry bytes of the drive information, so a scenario's patch of that record
            // shows here too. Three header bytes are then set for the pass-through.
            reply.assign(pd.begin() + 4, pd.begin() + 4 + 96);
            reply[2] = 6;
            reply[3] = 2;
            reply[4] = 91;
        }
        // Pages other than the two above leave the reply empty, and the request goes on to the
        // page functions below.
        if (!reply.empty()) {
            size_t n = reply.size();
            if (n > alloc)
                n = alloc;
            if (n > dataSize)
                n = dataSize;
            return scsiReply(rec, reply, n);
        }
    }
    // Lets pdDrivePage() tell "not my command" (returns false, and the search goes on) from "my
    // command, but refused" (returns true with this set).
    bool rejected = false;
    if (!d->isEnclosure && parvelsim::pdDrivePage(*d->j, cdb, cdbLen, reply, rejected)) {
        if (rejected)
            return scsiFail(rec, 0x24, kFwScsiDoneWithError);
        return scsiReply(rec, reply, reply.size() < dataSize ? reply.size() : dataSize);
    }
    if (!d->isEnclosure && parvelsim::pdCounterPage(*d->j, cdb, cdbLen, reply)) {
        return scsiReply(rec, reply, reply.size() < dataSize ? reply.size() : dataSize);
    }
    if (!d->isEnclosure && parvelsim::pdDefectList(*d->j, cdb, cdbLen, reply)) {
        return scsiReply(rec, reply, reply.size() < dataSize ? reply.size() : dataSize);
    }
    if (d->isEnclosure && parvelsim::sesPage(*d->j, cdb, cdbLen, reply)) {
        // Enclosure pages are cut to the CDB's allocation length as well; a CDB too short to hold
        // one gets no data.
        size_t alloc = cdbLen >= 5 ? static_cast<size_t>((cdb[3] << 8) | cdb[4]) : 0;
        size_t n = reply.size() < alloc ? reply.size() : alloc;
        return scsiReply(rec, reply, n < dataSize ? n : dataSize);
    }
    {
        bool ok = false;
        uint8_t asc = 0;
        // Comes last and takes drives and enclosures alike. It reads the caller's data behind the
        // header and may add to the journal's `extra`. On success the reply is empty and the
        // length returned is 0.
        if (parvelsim::microcodeScsi(dir, r.ctrlId, *d->j, d->deviceId, d->isEnclosure, cdb, cdbLen, rec + kScsiHdrLen,
                                     dataSize, ok, asc, e.extra))
            return ok ? scsiReply(rec, reply, 0) : scsiFail(rec, asc, kFwScsiDoneWithError);
    }
    // Unsupported command: INVALID FIELD IN CDB.
    return scsiFail(rec, 0x24, kFwScsiDoneWithError);
}

// SATA and NVMe pass-through to the drive whose device id the record names.
uint32_t drivePassThrough(const Json &c, Request &r) {
    // The SATA record names the drive in a single byte, the NVMe record in a 16-bit word.
    uint16_t target = r.cmd == 2 ? r.pData[0] : get16(r.pData);
    for (const Drive &d : devices(c))
        if (!d.isEnclosure && d.deviceId == target)
            return r.cmd == 2 ? parvelsim::pdStp(*d.j, r.pData, r.dataSize)
                              : parvelsim::pdNvme(*d.j, r.pData, r.dataSize);
    return kFwDeviceNotFound;
}

// Carries one request through its fixed order: load if needed, journal fields, fault rule, start
// and stop, controller lookup, then the handler for its type. `e` is filled before faults are
// applied, so a request that a fault turns away is still described in the journal.
uint32_t process(Request &r, JournalEntry &e) {
    Sim &s = sim();
    // A start reloads the files each time, so a scenario changed between two starts in one process
    // takes effect.
    if (r.cmdType == 0 && r.cmd == 0) {
        if (!s.load())
            return kNotInitialized;
    }
    // A request that comes before a start still needs the scenario for its fault rules and the
    // journal's directory, although it then gets kNotInitialized.
    if (!s.loaded && !s.load())
        return kNotInitialized;

    // Stays -1 unless a complete DCMD frame is there. This also tells matchFault() whether the
    // mailbox may be read.
    long opcode = -1;
    uint8_t *dcmd = nullptr;
    if (r.cmdType == 6 && r.cmd == 3 && r.pData && r.dataSize >= kDcmdInputLen) {
        dcmd = r.pData;
        opcode = get32(dcmd + 4);
        char b[40];
        std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(opcode));
        e.opcode = b;
        e.mbox = hex(std::vector<uint8_t>(dcmd + 16, dcmd + 28));
        e.dir = std::to_string(dcmd[12]);
        e.len = std::to_string(get32(dcmd));
        uint32_t wlen = get32(dcmd);
        uint8_t *wdata = static_cast<uint8_t *>(getPtr(dcmd + 28));
        // The data of the 0x0115 group, the lock-key commands, is kept out of the journal.
        bool keyGroup = (static_cast<uint32_t>(opcode) & 0xFFFF0000u) == 0x01150000u;
        // Small data is noted before the request runs, because a handler may write its reply over
        // the same buffer.
        if ((dcmd[12] == 1 || dcmd[12] == 3) && wdata && wlen <= 64 && !keyGroup)
            e.extra += "\tdata=" + hex(std::vector<uint8_t>(wdata, wdata + wlen));
    }
    // Counted before matching, which "at" takes into account. Requests that are refused later
    // count too; those for which nothing could be loaded do not.
    ++s.requests;
    const Json *fault = s.matchFault(r, opcode);
    s.fired = fault;
    // The delay comes first and can go together with the other two. "busy" and "status" end the
    // request here, before it has an effect; the rule's other effects are applied while it is
    // served or afterwards.
    if (fault) {
        if (fault->has("delayMs"))
            sleepScaled(fault->u("delayMs"));
        if (fault->flag("busy"))
            return kBusy;
        if (fault->has("status"))
            return static_cast<uint32_t>(fault->u("status"));
    }

    if (r.cmdType == 0) {
        switch (r.cmd) {
        case 0:
        case 3: {
            if (!r.pData)
                return kBadPointer;
            if (r.dataSize < kCtrlListLen)
                return kBadSize;
            // Listing the controllers needs a start, while the start itself returns the same list.
            if (r.cmd == 3 && !s.initialized)
                return kNotInitialized;
            // A count in the first two bytes and up to 64 ids from byte 4: 4 + 64 * 4 = 260.
            // Clearing it first leaves the unused ids at 0.
            std::memset(r.pData, 0, kCtrlListLen);
            size_t n = s.controllers().size();
            if (n > 64)
                n = 64;
            r.pData[0] = static_cast<uint8_t>(n);
            r.pData[1] = static_cast<uint8_t>(n >> 8);
            for (size_t i = 0; i < n; ++i) {
                uint32_t id = s.ctrlIdOf(i);
                std::memcpy(r.pData + 4 + 4 * i, &id, 4);
            }
            // Set once the buffer has been accepted, so a start that failed on its buffer does not
            // count as one.
            if (r.cmd == 0)
                s.initialized = true;
            return kOk;
        }
        case 9:
            if (!s.initialized)
                return kNotInitialized;
            // The scenario stays loaded, so later requests are still journalled and the fault
            // rules keep their counts.
            s.initialized = false;
            return kOk;
        default:
            return kInvalidCmd;
        }
    }
    if (!s.initialized)
        return kNotInitialized;
    const Json *c = s.findCtrl(r.ctrlId);
    size_t index = 0;
    // The position is found by address in the scenario's list. This has to happen before `c` is
    // turned to the view below, which is no element of that list.
    for (size_t i = 0; i < s.controllers().size(); ++i)
        if (&s.controllers()[i] == c)
            index = i;
    if (!c)
        return kInvalidCtrl;
    // From here on the handlers see the controller with the changes of earlier requests.
    c = &s.currentView(*c, r.ctrlId);
    long shortLen = (fault && fault->has("short")) ? static_cast<long>(fault->u("short")) : -1;

    if (r.cmdType == 1) {
        std::vector<uint8_t> reply;
        uint32_t need = 0;
        switch (r.cmd) {
        case 0:
            reply = buildCtrlInfo(*c, index);
            need = kCtrlInfoLen;
            break;
        case 11:
            reply = buildPciInfo(*c);
            need = kPciInfoLen;
            break;
        case 19:
            reply = buildDriverVersion(*c);
            need = kDriverVersionLen;
            break;
        default:
            return kInvalidCmd;
        }
        if (!r.pData)
            return kBadPointer;
        if (r.dataSize < need)
            return kBadSize;
        // The limit is the caller's whole buffer, not `need`: in strict mode the bytes beyond the
        // record are zeroed too.
        deliver(r.pData, r.dataSize, reply, s.strict(), shortLen);
        return kOk;
    }
    if (r.cmdType == 6) {
        if (r.cmd == 3) {
            if (!r.pData)
                return kBadPointer;
            if (r.dataSize < kDcmdInputLen)
                return kBadSize;
            // `dcmd` is set here: the pointer and size tests just passed are the ones under which
            // it was filled in above.
            return handleDcmd(s, *c, index, r.ctrlId, dcmd, fault);
        }
        if (r.cmd == 0) {
            const uint32_t st = handleScsi(*c, r, e, s.path("."));
            // The sense replaces the result after the request ran, so an effect that the command
            // had remains. It applies whatever status the command itself ended with.
            if (fault && fault->has("sense") && r.pData && r.dataSize >= kScsiHdrLen)
                return senseFault(r.pData, *fault);
            // "short": the device sent that many bytes and no more.
            if (st == kOk && shortLen >= 0 && r.pData && r.dataSize >= kScsiHdrLen &&
                static_cast<uint32_t>(shortLen) < get32(r.pData + 60)) {
                // Clears the bytes beyond the cut so that they do not show what the device "did
                // not send", and must come before the length is replaced. With 96 bytes returned
                // and "short": 36, bytes 36 to 95 become zero and the length becomes 36.
                std::memset(r.pData + kScsiHdrLen + shortLen, 0, get32(r.pData + 60) - static_cast<uint32_t>(shortLen));
                const uint32_t n = static_cast<uint32_t>(shortLen);
                std::memcpy(r.pData + 60, &n, 4);
            }
            return st;
        }
        // SMP goes to the expanders; SATA and NVMe pass-through to the drives.
        if (r.cmd == 5 && r.pData && r.dataSize >= 24) {
            char b[96];
            std::snprintf(b, sizeof b, "\tsasPort=0x%02X\tresponseLen=%u\trequestLen=%u", r.pData[12],
                          get32(r.pData + 16), get32(r.pData + 20));
            e.extra = b;
        } else if (r.cmd == 4 && r.pData && r.dataSize >= 228) {
            char b[96];
            std::snprintf(b, sizeof b, "\tcmdLen=%u\tnvmeData=%u", get16(r.pData + 8), get32(r.pData + 224));
            e.extra = b;
        } else if (r.cmd == 2 && r.pData && r.dataSize >= 40) {
            char b[96];
            std::snprintf(b, sizeof b, "\tfisResponseLen=%u\tdataLen=%u", get32(r.pData + 32), get32(r.pData + 36));
            e.extra = b;
        }
        // Records too short for their header are not passed on and end in kInvalidCmd.
        if ((r.cmd == 2 && r.dataSize >= 40) || (r.cmd == 4 && r.dataSize >= 228))
            return drivePassThrough(*c, r);
        if (r.cmd == 5)
            return parvelsim::smpPassThrough(*c, r.pData, r.dataSize, e.extra);
        return kInvalidCmd;
    }
    return kInvalidCmd;
}

// The answer of a served request: the controller list, a controller record,
// or the data of a DCMD that reads; null when it has none.
uint8_t *answerOf(const Request &r, uint32_t &len) {
    // Finds where the answer lies after a request was served, for the rules that spoil or edit it.
    // A null result means there is nothing to touch.
    len = 0;
    if (!r.pData)
        return nullptr;
    if (r.cmdType == 0 && (r.cmd == 0 || r.cmd == 3) && r.dataSize >= kCtrlListLen) {
        len = kCtrlListLen;
        return r.pData;
    }
    if (r.cmdType == 1) {
        len = r.dataSize;
        return r.pData;
    }
    // Direction 1 sends the caller's data to the controller; that buffer is input and must not be
    // changed.
    if (r.cmdType == 6 && r.cmd == 3 && r.dataSize >= kDcmdInputLen && r.pData[12] != 1) {
        uint8_t *data = static_cast<uint8_t *>(getPtr(r.pData + 28));
        len = data ? get32(r.pData) : 0;
        return data;
    }
    // A SCSI pass-through: the data it transferred, behind the request's header.
    if (r.cmdType == 6 && r.cmd == 0 && r.dataSize >= kScsiHdrLen) {
        // The length in the record is capped by the buffer that is really there.
        len = std::min<uint32_t>(get32(r.pData + 60), r.dataSize - kScsiHdrLen);
        return r.pData + kScsiHdrLen;
    }
    return nullptr;
}

void scramble(const Request &r) {
    uint32_t len = 0;
    // Covers the whole length that answerOf() gives. For a controller record or a DCMD that is the
    // caller's full buffer length, even where the reply was shorter.
    if (uint8_t *data = answerOf(r, len))
        std::memset(data, 0xFF, len);
}

// A rule's bytes written over the answer: "set" [[offset, width, value]],
// "text" [[offset, length, "text"]], "hex" [[offset, "hex"]].
void editAnswer(const Request &r, const Json &rule) {
    // Writes the bytes of a rule into an answer that was already delivered. The three lists are
    // applied in the order "set", "text", "hex", so a later one wins where they overlap.
    uint32_t len = 0;
    uint8_t *data = answerOf(r, len);
    // A SCSI pass-through: its data behind the request's header.
    if (r.cmdType == 6 && r.cmd == 0 && r.pData && r.dataSize >= kScsiHdrLen) {
        // The whole room behind the header rather than the length returned, so a rule can also
        // place bytes beyond what the command sent back.
        data = r.pData + kScsiHdrLen;
        len = r.dataSize - kScsiHdrLen;
    }
    if (!data)
        return;
    // Bytes that would fall outside the answer are dropped, so an offset too large for this answer
    // has no effect.
    auto write = [&](size_t off, const std::vector<uint8_t> &bytes) {
        for (size_t k = 0; k < bytes.size() && off + k < len; ++k)
            data[off + k] = bytes[k];
    };
    for (const Json &e : rule.list("set"))
        if (e.arr.size() == 3) {
            // A value is at most 8 bytes wide. It may be given as text, such as
            // "0x5000000000000001", because a JSON number held as a double cannot keep all 64 bits
            // exactly.
            std::vector<uint8_t> v(static_cast<size_t>(std::min(e.arr[1].num, 8.0)));
            const uint64_t value = e.arr[2].kind == Json::String ? std::strtoull(e.arr[2].str.c_str(), nullptr, 0)
                                                                 : static_cast<uint64_t>(e.arr[2].num);
            for (size_t k = 0; k < v.size(); ++k)
                v[k] = static_cast<uint8_t>(value >> (8 * k));
            write(static_cast<size_t>(e.arr[0].num), v);
        }
    for (const Json &e : rule.list("text"))
        if (e.arr.size() == 3) {
            // The text is cut or zero-filled to the stated length, so what was in the field before
            // does not show behind a shorter text.
            std::vector<uint8_t> v(static_cast<size_t>(e.arr[1].num), 0);
            std::memcpy(v.data(), e.arr[2].str.data(), std::min(v.size(), e.arr[2].str.size()));
            write(static_cast<size_t>(e.arr[0].num), v);
        }
    for (const Json &e : rule.list("hex"))
        if (e.arr.size() == 2)
            write(static_cast<size_t>(e.arr[0].num), parvelsim::unhex(e.arr[1].str));
}

// What a request names besides its type and controller: the references and
// parameters of its header, and the device of a pass-through to a drive.
std::string targetOf(const Request &r) {
    std::string t;
    // Both fields come from the 40-byte request header, not from the data, and are journalled when
    // they are not all zero.
    const std::vector<uint8_t> ref(r.raw + 8, r.raw + 16), param(r.raw + 16, r.raw + 24);
    const std::vector<uint8_t> zero(8, 0);
    if (ref != zero)
        t += "\tref=" + hex(ref);
    if (param != zero)
        t += "\tparam=" + hex(param);
    if (r.cmdType != 6 || !r.pData)
        return t;
    char b[64];
    if (r.cmd == 0 && r.dataSize >= kScsiHdrLen) {
        // The CDB area is 16 bytes, so a larger declared length does not make the journal read on
        // into the fields behind it.
        const uint8_t cdbLen = std::min<uint8_t>(r.pData[11], 16);
        std::snprintf(b, sizeof b, "\ttarget=0x%X\tlun=%u\tdir=%u", get16(r.pData), r.pData[3], r.pData[4]);
        t += b + std::string("\tcdbAll=") + hex(std::vector<uint8_t>(r.pData + 12, r.pData + 12 + cdbLen));
    } else if ((r.cmd == 2 && r.dataSize >= 40) || (r.cmd == 4 && r.dataSize >= 228)) {
        // The command it carries, as a digest of what the caller handed in.
        uint32_t digest = 2166136261u;
        // Mixes in each byte in turn, so both the values and their order count. Equal records give
        // equal digests, which lets a test compare long commands by eight digits in the journal.
        for (uint32_t i = 0; i < r.dataSize; ++i)
            digest = (digest ^ r.pData[i]) * 16777619u;
        std::snprintf(b, sizeof b, "\ttarget=0x%X\tin=%08X", r.cmd == 2 ? r.pData[0] : get16(r.pData), digest);
        t += b;
    }
    return t;
}

} // namespace

// The library's one exported entry, with C linkage so that it can be found by its plain name. It
// takes the header apart, serves the request, applies the rules that act on a finished request and
// journals the status that the caller gets.
extern "C" __attribute__((visibility("default"))) uint32_t ProcessLibCommand(void *request) {
    if (!request)
        return kBadPointer;
    uint8_t *raw = static_cast<uint8_t *>(request);
    Request r;
    r.raw = raw;
    r.cmdType = raw[0];
    r.cmd = raw[1];
    r.ctrlId = get32(raw + 4);
    // Header layout: type at 0, command at 1, controller id at 4, data size at 28 and data pointer
    // at 32, which makes 40 bytes with 8-byte pointers.
    r.dataSize = get32(raw + 28);
    r.pData = static_cast<uint8_t *>(getPtr(raw + 32));
    JournalEntry e;
    // Must come before process(): the digest and the CDB describe what the caller handed in, and
    // serving the request writes results into the same record.
    e.target = targetOf(r);
    // Cleared because process() may return before it looks for a rule. The rule of an earlier
    // request would otherwise be applied here, through a pointer that a reload may have made
    // invalid.
    sim().fired = nullptr;
    uint32_t status = process(r, e);
    // "garbage": the request is served, then every byte of its answer is 0xFF.
    if (status == kOk && sim().fired && sim().fired->flag("garbage"))
        scramble(r);
    // Runs after the scramble, so a rule with both "garbage" and "set" leaves its chosen bytes
    // readable among the 0xFF.
    if (status == kOk && sim().fired)
        editAnswer(r, *sim().fired);
    // "failAfter": the request is served, then reported with this status.
    Sim &after = sim();
    // A request that failed by itself keeps its own status. For the others the change has been
    // made and saved by now, so the caller sees an error for something that did happen.
    if (after.loaded && status == kOk) {
        // Matched by type and command alone; the rule's other conditions and its counts are not
        // looked at. The first such rule decides.
        for (const Fault &f : after.faults)
            if (f.rule->has("failAfter") && (!f.rule->has("cmdType") || f.rule->u("cmdType") == r.cmdType) &&
                (!f.rule->has("cmd") || f.rule->u("cmd") == r.cmd)) {
                status = static_cast<uint32_t>(f.rule->u("failAfter"));
                break;
            }
    }
    Sim &s = sim();
    // Without a loaded scenario there is no directory to write the journal to.
    if (s.loaded)
        s.journal(r, e, status);
    return status;
}
