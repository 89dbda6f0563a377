// Edits the simulated RAID library's persisted state between kelvra runs:
//   simctl [--dir DIR] pull CTRL DEVICE      the drive is gone
//   simctl [--dir DIR] fail CTRL DEVICE      the drive fails
//   simctl [--dir DIR] rebuild CTRL DEVICE   a rebuild starts on a failed member
//   simctl [--dir DIR] foreign CTRL DEVICE.. the drives carry a foreign configuration
// DIR defaults to $PARVEL_SIM_DIR, else $KELVRA_TEST_ROOT/parvelsim.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "MiniJson.h"
#include "SimFirmware.h"

using parvelsim::Json;

namespace {

int usage() {
    std::fprintf(stderr, "usage: simctl [--dir DIR] pull|fail|rebuild|foreign CTRL DEVICE...\n");
    return 2;
}

} // namespace

// Edits a view in memory and writes state.json once at the very end, so a wrong verb, an unknown
// controller or a missing drive part-way through the list leaves the file unchanged. It returns 2
// for wrong usage and 1 for a failed lookup or file.
int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string dir;
    // Taken off the front so that args becomes verb, controller, devices. The option counts only
    // as the first argument and beats both environment variables.
    if (args.size() >= 2 && args[0] == "--dir") {
        dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    } else if (const char *d = std::getenv("PARVEL_SIM_DIR")) {
        dir = d;
    } else if (const char *r = std::getenv("KELVRA_TEST_ROOT")) {
        dir = std::string(r) + "/parvelsim";
    }
    if (dir.empty() || args.size() < 3)
        return usage();
    std::string text, err;
    Json scenario, state;
    if (!parvelsim::readFile(dir + "/scenario.json", text) || !parvelsim::parseJson(text, scenario, err)) {
        std::fprintf(stderr, "simctl: cannot read %s/scenario.json %s\n", dir.c_str(), err.c_str());
        return 1;
    }
    // A state.json that cannot be read is no error: this empty object then stands for no changes
    // yet. One that is read but does not parse ends the run, so it is not overwritten below.
    state.kind = Json::Object;
    if (parvelsim::readFile(dir + "/state.json", text) && !parvelsim::parseJson(text, state, err)) {
        std::fprintf(stderr, "simctl: cannot read %s/state.json: %s\n", dir.c_str(), err.c_str());
        return 1;
    }
    // Base 0 takes decimal and hex, so 256 and 0x100 name the same controller; a leading 0 means
    // octal, and text that is no number gives 0.
    uint32_t ctrlId = static_cast<uint32_t>(std::strtoul(args[1].c_str(), nullptr, 0));
    const Json *ctrl = nullptr;
    const std::vector<Json> &ctrls = scenario.list("controllers");
    // A controller without an "id" gets 0x100 plus its position, so the second one answers to 257.
    // There is no break: of two with equal ids the last is taken.
    for (size_t i = 0; i < ctrls.size(); ++i)
        if (ctrls[i].u("id", 0x100 + i) == ctrlId)
            ctrl = &ctrls[i];
    if (!ctrl) {
        std::fprintf(stderr, "simctl: no controller %u\n", ctrlId);
        return 1;
    }
    Json view = parvelsim::controllerView(state, *ctrl, ctrlId);
    Json *drives = parvelsim::member(view, "drives");
    // Gives an index, looked up afresh for each device, because pull shifts the later drives down.
    // Without a "drives" member it reports not found, which keeps the null pointer from being used
    // below.
    auto find = [&](uint16_t id) -> size_t {
        for (size_t i = 0; drives && i < drives->arr.size(); ++i)
            if (drives->arr[i].u("deviceId") == id)
                return i;
        return static_cast<size_t>(-1);
    };
    const std::string &verb = args[0];
    for (size_t k = 2; k < args.size(); ++k) {
        uint16_t id = static_cast<uint16_t>(std::strtoul(args[k].c_str(), nullptr, 0));
        size_t at = find(id);
        // A drive named twice with pull is gone the second time, and the run ends here without
        // saving anything.
        if (at == static_cast<size_t>(-1)) {
            std::fprintf(stderr, "simctl: no drive %u on controller %u\n", id, ctrlId);
            return 1;
        }
        Json &d = drives->arr[at];
        if (verb == "pull") {
            // From here on d no longer refers to the drive that was found, so nothing may use it
            // after the erase.
            drives->arr.erase(drives->arr.begin() + static_cast<long>(at));
        } else if (verb == "fail") {
            parvelsim::setMember(d, "state", parvelsim::jsonNumber(0x11));
            // The sequence number moves on with the state; a drive that had none goes from 1 to 2.
            parvelsim::setMember(d, "seqNum", parvelsim::jsonNumber(static_cast<double>(d.u("seqNum", 1) + 1)));
        } else if (verb == "rebuild") {
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            parvelsim::setMember(d, "state", parvelsim::jsonNumber(0x14));
            // Milliseconds since the epoch: 5 s and 250000000 ns give 5250.
            parvelsim::setMember(d, "rebuildStartMs",
                                 parvelsim::jsonNumber(static_cast<double>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000));
        } else if (verb == "foreign") {
            parvelsim::setMember(d, "foreign", parvelsim::jsonNumber(1));
        } else {
            return usage();
        }
    }
    if (verb == "foreign") {
        // The drives carry one foreign configuration: an array of them all
        // with one RAID 0 drive over it.
        Json ids, array, span, spans, vd, entry;
        ids.kind = spans.kind = Json::Array;
        array.kind = span.kind = vd.kind = entry.kind = Json::Object;
        uint64_t size = 0;
        // The first loop found every id and foreign erases nothing, so find cannot miss here.
        for (size_t k = 2; k < args.size(); ++k) {
            uint16_t id = static_cast<uint16_t>(std::strtoul(args[k].c_str(), nullptr, 0));
            ids.arr.push_back(parvelsim::jsonNumber(id));
            uint64_t s = drives->arr[find(id)].u("size");
            // The smallest drive sets the size, with 0 standing for none seen yet: 100, 80 and 120
            // leave 80.
            size = (size == 0 || s < size) ? s : size;
        }
        parvelsim::setMember(array, "ref", parvelsim::jsonNumber(0));
        parvelsim::setMember(array, "size", parvelsim::jsonNumber(static_cast<double>(size)));
        parvelsim::setMember(array, "drives", ids);
        parvelsim::setMember(span, "start", parvelsim::jsonNumber(0));
        parvelsim::setMember(span, "blocks", parvelsim::jsonNumber(static_cast<double>(size)));
        parvelsim::setMember(span, "array", parvelsim::jsonNumber(0));
        spans.arr.push_back(span);
        parvelsim::setMember(vd, "targetId", parvelsim::jsonNumber(0));
        parvelsim::setMember(vd, "name", parvelsim::jsonString("foreign"));
        parvelsim::setMember(vd, "raid", parvelsim::jsonNumber(0));
        parvelsim::setMember(vd, "drivesPerSpan", parvelsim::jsonNumber(static_cast<double>(ids.arr.size())));
        parvelsim::setMember(vd, "spans", spans);
        Json arrays, vds;
        arrays.kind = vds.kind = Json::Array;
        arrays.arr.push_back(array);
        vds.arr.push_back(vd);
        parvelsim::setMember(entry, "arrays", arrays);
        parvelsim::setMember(entry, "vds", vds);
        parvelsim::arrayMember(view, "foreignConfigs")->arr.push_back(entry);
    }
    // Comes after the edits and before storeView, so that the view is stored with its states
    // recomputed.
    parvelsim::recomputeVdStates(view);
    parvelsim::storeView(state, ctrlId, view);
    if (!parvelsim::writeFileAtomic(dir + "/state.json", parvelsim::writeJson(state))) {
        std::fprintf(stderr, "simctl: cannot write %s/state.json\n", dir.c_str());
        return 1;
    }
    return 0;
}
