/*
 * Holds three hand-written controller scenarios, each as JSON text and as a small C++ model of the
 * same drives and virtual drives, and turns the syntax table into concrete command lines. Each
 * scenario's text is a shared head, its own enclosures, drives, arrays and virtual drives, and a
 * shared tail. The scenarios are built once on first use and handed out by reference, while the
 * command list is worked out afresh on every call. That list crosses each syntax row with the
 * scenarios it names and the paths its kind and selection forms give. Model and JSON are not
 * derived from each other, so a change to a drive or virtual drive has to be made in both.
 */
#include "RaidScopeCases.h"

#include <sstream>
#include <stdexcept>

namespace answers {
namespace raidscope {
namespace {

// /c0 as the by-hand root has it, and the head of /c1 (library id 17): the
// records that let its commands answer: the controller information's
// hardware, capability and support bits (every feature the commands ask
// for, none of the bits that deny one), the flash components, lock keys, a
// battery, events, a terminal log and a snapshot dump.
const char *const kHead = R"({"controllers": [
  {"id": 16, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100"}},
  {"id": 17, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60},
   "info": {"productName": "SimRAID 4160", "packageVersion": "52.26.0-5179", "maxLDs": 64,
            "patch": [[176, 4, 809719371], [1888, 2, 513], [1890, 2, 514], [1892, 2, 515], [1894, 2, 515],
                      [1896, 2, 516], [1898, 2, 516], [1900, 2, 518], [1902, 2, 520],
                      [1456, 4, 11319], [1504, 4, 888168383], [1508, 4, 103830335], [1516, 4, 5236999],
                      [1520, 4, 15], [1528, 2, 1], [1956, 4, 553872275], [2024, 4, 1476896525], [2044, 2, 3104],
                      [2120, 4, 807428370], [2124, 4, 680542346]]},
   "flash": {"running": [{"name": "APP", "version": "5.260.02-3745"}]},
   "mfcDefaults": {"stripeSize": 7, "writeBack": 1, "readAhead": 1},
   "security": true,
   "battery": {"type": 2, "voltage": 4012, "current": -200, "temperature": 35, "fwStatus": 24, "retentionTime": 49,
               "design": {"designCapacity": 1700, "designVoltage": 4100, "mfgName": "SIMCELLS"},
               "capacity": {"relativeStateOfCharge": 85, "remainingCapacity": 1200, "fullChargeCapacity": 1500},
               "properties": {"learnDelayInterval": 4, "bbuMode": 1},
               "modes": [{"id": 1, "retention": 48, "serviceLife": 3, "transparent": true}]},
   "events": {"oldest": 10, "shutdown": 11, "boot": 12, "clear": 10, "records": [
     {"seq": 10, "time": 0, "code": 1, "class": 0, "locale": 32, "argType": 0,
      "description": "Firmware initialization started"},
     {"seq": 11, "time": 5097600, "code": 96, "class": 3, "locale": 2, "argType": 1,
      "description": "Unexpected sense"}]},
   "tty": {"text": "boot ok\n"},
   "alarm": 1,
   "nvmeErrors": [{"encl": 252, "slot": 5, "code": 1}],
   "propertiesExt": true,
   "nvcache": {"total": 8, "bad": 0, "blockSize": 512, "allowErase": true},
   "vpd": {"region0": "0102030405060708", "region1": "1112131415161718"},
   "debugQueue": {"metaStrColumn": 1, "metaStrRowSize": 16, "actualSize": 64, "data": "41424344"},
   "personality": {"bitmap": 9, "requested": 2},
   "dpm": {"longCmds": 5, "tUnits": 1000000},
   "phys": [{"sasAddr": 77, "connector": 0, "port": 0, "linkSpeed": 4},
            {"sasAddr": 77, "connector": 0, "port": 0, "linkSpeed": 4}],
   "connectors": [{"name": "C0.0", "location": 0}],
   "lanes": [{"connector": 0}, {"connector": 0}],
   "muxes": [1, 1],
   "snapdump": {"dumps": [{"id": 1, "time": [2026, 1, 2, 3, 4, 5], "trigger": 1, "format": 1, "size": 4096}]},
)";

// Closes the /c1 object and the controllers array that the head opens. The head ends in a comma,
// so the piece between them must begin with a member and must not end with a comma. With %FAULTS%
// still in place the text is not valid JSON; the marker has to be replaced before parsing.
const char *const kTail = R"(}
], "faults": %FAULTS%})";

// A: enclosures 252 (8 slots) and 253 (4 slots) with their status pages; the RAID 1 VD 0 over
// 252:0-1 (drive group 0), the RAID 5 VD 1 over 252:2-3 and 253:0 (drive
// group 1), the global spare 252:4, the free drives 252:5, 252:6 and 253:1,
// the JBOD drive 252:7 and a foreign RAID 0 over 253:2-3.
Scenario scenarioA() {
    Scenario s;
    s.name = "A";
    s.enclosures = {252, 253};
    // Goes with the foreignConfigs member of the JSON below; the other scenarios have none and
    // keep the default false.
    s.foreign = true;
    // Each row is device id, enclosure, slot, kind, then virtual drive and drive group, which stay
    // -1 when left out. The ids are the deviceId values of the JSON: {14, 253, 0, "member", 1, 1}
    // is deviceId 14 in slot 253:0, listed in array 1, which carries virtual drive 1. The foreign
    // drives keep -1, as the foreign virtual drive is not part of this model.
    s.drives = {{10, 252, 0, "member", 0, 0}, {11, 252, 1, "member", 0, 0}, {12, 252, 2, "member", 1, 1},
                {13, 252, 3, "member", 1, 1}, {14, 253, 0, "member", 1, 1}, {15, 252, 4, "spare"},
                {16, 252, 5, "free"},         {17, 252, 6, "free"},         {18, 253, 1, "free"},
                {19, 252, 7, "jbod"},         {20, 253, 2, "foreign"},      {21, 253, 3, "foreign"}};
    // Target id, drive group, member device ids. The members must agree with the drives above that
    // name the same virtual drive, and with the JSON arrays behind its spans.
    s.vds = {{0, 0, {10, 11}}, {1, 1, {12, 13, 14}}};
    // The head is wrapped in std::string because two character pointers cannot be added. The
    // foreign configuration numbers its arrays and targets on its own, so its array 0 and target 0
    // are not the local ones of the same number.
    s.json = std::string(kHead) + R"(
   "enclosures": [{"deviceId": 252, "slotCount": 8, "psCount": 1, "fanCount": 1, "tempSensorCount": 1,
                   "ses": {"types": [{"type": 1, "status": ["01000000"], "count": 8},
                                     {"type": 2, "status": ["01000000", "01000000"]},
                                     {"type": 3, "status": ["01000007", "01000000"]},
                                     {"type": 4, "status": ["01002D00", "01000000"]}]}},
                  {"deviceId": 253, "slotCount": 4, "psCount": 1, "fanCount": 0, "tempSensorCount": 1,
                   "ses": {"types": [{"type": 1, "status": ["01000000"], "count": 4},
                                     {"type": 2, "status": ["01000000", "01000000"]},
                                     {"type": 4, "status": ["01002D00", "01000000"]}]}}],
   "drives": [
     {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 14, "enclDeviceId": 253, "slot": 0, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 15, "enclDeviceId": 252, "slot": 4, "state": "HotSpare", "size": 3000000, "globalSpare": true, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 16, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 17, "enclDeviceId": 252, "slot": 6, "state": "UGood", "size": 3000000, "sata": true, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 18, "enclDeviceId": 253, "slot": 1, "state": "UGood", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 19, "enclDeviceId": 252, "slot": 7, "state": "JBOD", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 20, "enclDeviceId": 253, "slot": 2, "state": "UGood", "size": 3000000, "foreign": 1, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 21, "enclDeviceId": 253, "slot": 3, "state": "UGood", "size": 3000000, "foreign": 1, "patch": [[360, 4, 4294967295]]}],
   "arrays": [{"ref": 0, "size": 3000000, "drives": [10, 11]}, {"ref": 1, "size": 3000000, "drives": [12, 13, 14]}],
   "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5, "patch": [[368, 4, 4294967295]],
            "spans": [{"start": 0, "blocks": 2000000, "array": 0}]},
           {"targetId": 1, "name": "parity", "raid": 5, "drivesPerSpan": 3, "seqNum": 2, "patch": [[368, 4, 4294967295]],
            "spans": [{"start": 0, "blocks": 2000000, "array": 1}]}],
   "spares": [{"deviceId": 15, "type": 4}],
   "foreignConfigs": [{"arrays": [{"ref": 0, "size": 2000000, "drives": [20, 21]}],
                       "vds": [{"targetId": 0, "name": "foreign", "raid": 0, "drivesPerSpan": 2,
                                "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}]}])" +
             kTail;
    return s;
}

// B: enclosures 252 and 253 (8 slots each); the RAID 0 VD 0 over 252:0
// (drive group 0, its disk a protective MBR with no GUID partition table
// behind it), the two-span RAID 10 VD 1 over 252:1-2 and 252:3, 253:0 (drive
// group 1) with the dedicated spare 252:4, the degraded RAID 1 VD 2 over
// 253:1, its other member missing (drive group 2), the RAID 1 VD 3
// rebuilding onto 253:4 beside 253:3 (drive group 3), the JBOD drive 252:5
// and the free drive 253:2.
Scenario scenarioB() {
    Scenario s;
    s.name = "B";
    s.enclosures = {252, 253};
    // The dedicated spare passes -1, -1 only to reach the last argument, the drive groups it
    // serves. Drive 20 counts as a member here although its JSON state is Rebuild.
    s.drives = {{10, 252, 0, "member", 0, 0}, {11, 252, 1, "member", 1, 1}, {12, 252, 2, "member", 1, 1},
                {13, 252, 3, "member", 1, 1}, {14, 253, 0, "member", 1, 1}, {15, 252, 4, "dspare", -1, -1, {1}},
                {16, 252, 5, "jbod"},         {17, 253, 1, "member", 2, 2}, {18, 253, 2, "free"},
                {19, 253, 3, "member", 3, 3}, {20, 253, 4, "member", 3, 3}};
    // Virtual drive 2 lists only drive 17: its missing member has no model entry and shows up in
    // the JSON as 65535 in array 3.
    s.vds = {{0, 0, {10}}, {1, 1, {11, 12, 13, 14}}, {2, 2, {17}}, {3, 3, {19, 20}}};
    // Array refs and drive groups part ways here. The two spans of virtual drive 1 take arrays 1
    // and 2 but form one drive group, so drive group 2 is array 3 and drive group 3 is array 4.
    // For the same reason the spare lists arrays 1 and 2 in the JSON while the model says it
    // serves group 1. The RAID 10 is written as raid 1 with two spans.
    s.json = std::string(kHead) + R"(
   "enclosures": [{"deviceId": 252, "slotCount": 8}, {"deviceId": 253, "slotCount": 8}],
   "drives": [
     {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 14, "enclDeviceId": 253, "slot": 0, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 15, "enclDeviceId": 252, "slot": 4, "state": "HotSpare", "size": 3000000, "dedicatedSpare": true, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 16, "enclDeviceId": 252, "slot": 5, "state": "JBOD", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 17, "enclDeviceId": 253, "slot": 1, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 18, "enclDeviceId": 253, "slot": 2, "state": "UGood", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 19, "enclDeviceId": 253, "slot": 3, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 20, "enclDeviceId": 253, "slot": 4, "state": "Rebuild", "size": 3000000, "patch": [[360, 4, 4294967295]]}],
   "arrays": [{"ref": 0, "size": 2000000, "drives": [10]}, {"ref": 1, "size": 2000000, "drives": [11, 12]},
              {"ref": 2, "size": 2000000, "drives": [13, 14]}, {"ref": 3, "size": 2000000, "drives": [17, 65535]},
              {"ref": 4, "size": 2000000, "drives": [19, 20]}],
   "vds": [{"targetId": 0, "name": "stripe", "raid": 0, "drivesPerSpan": 1, "seqNum": 3, "patch": [[368, 4, 4294967295]],
            "spans": [{"start": 0, "blocks": 2000000, "array": 0}],
            "disk": {"mbr": [{"status": 0, "type": 238, "start": 1, "count": 4294967295}]}},
           {"targetId": 1, "name": "spanned", "raid": 1, "drivesPerSpan": 2, "seqNum": 4, "patch": [[368, 4, 4294967295]],
            "spans": [{"start": 0, "blocks": 2000000, "array": 1}, {"start": 0, "blocks": 2000000, "array": 2}]},
           {"targetId": 2, "name": "degraded", "raid": 1, "drivesPerSpan": 2, "seqNum": 6, "patch": [[368, 4, 4294967295]], "state": 2,
            "spans": [{"start": 0, "blocks": 2000000, "array": 3}]},
           {"targetId": 3, "name": "rebuilding", "raid": 1, "drivesPerSpan": 2, "seqNum": 7, "patch": [[368, 4, 4294967295]], "state": 2,
            "spans": [{"start": 0, "blocks": 2000000, "array": 4}]}],
   "spares": [{"deviceId": 15, "type": 3, "arrays": [1, 2]}])" +
             kTail;
    return s;
}

// C: enclosure 252 (4 slots); the EPD 252:0, its own RAID 0 VD 0 (drive
// group 0), beside the free drive 252:1.
Scenario scenarioC() {
    Scenario s;
    s.name = "C";
    s.enclosures = {252};
    // Drive 10 is the sole member of virtual drive 0, so slot 252:0 and that virtual drive stand
    // for the same storage.
    s.drives = {{10, 252, 0, "member", 0, 0}, {11, 252, 1, "free"}};
    s.vds = {{0, 0, {10}}};
    s.json = std::string(kHead) + R"(
   "enclosures": [{"deviceId": 252, "slotCount": 4}],
   "drives": [
     {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 3000000, "patch": [[360, 4, 4294967295]]},
     {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 3000000, "patch": [[360, 4, 4294967295]]}],
   "arrays": [{"ref": 0, "size": 3000000, "drives": [10]}],
   "vds": [{"targetId": 0, "name": "epd", "raid": 0, "drivesPerSpan": 1, "seqNum": 2,
            "patch": [[368, 4, 4294967295], [52, 1, 4]], "spans": [{"start": 0, "blocks": 3000000, "array": 0}]}])" +
             kTail;
    return s;
}

} // namespace

// Looks a drive up by device id, not by slot: in scenario A, id 14 is the drive in 253:0. The
// pointer leads into this scenario's own vector, so it lasts only as long as the scenario and its
// drive list stay unchanged.
const ModelDrive *Scenario::drive(unsigned id) const {
    for (const ModelDrive &d : drives)
        if (d.id == id)
            return &d;
    // An unknown id is an ordinary result, so callers have to test for null.
    return nullptr;
}

// Searches by target id, not by position or drive group, and gives null when there is none.
// Foreign virtual drives are not in the list: in scenario A, target 0 finds the local mirror.
const ModelVd *Scenario::vd(unsigned target) const {
    for (const ModelVd &v : vds)
        if (v.target == target)
            return &v;
    return nullptr;
}

const std::vector<Scenario> &scenarios() {
    // A function-local static is built on the first call, once even with several threads, so other
    // static initialisers may call this too. References and pointers into it hold until the
    // program's static objects are destroyed.
    static const std::vector<Scenario> all = {scenarioA(), scenarioB(), scenarioC()};
    return all;
}

const Scenario &scenario(const std::string &name) {
    // The loop variable must stay a reference: the function returns it, and a copy would be gone
    // by then.
    for (const Scenario &s : scenarios())
        if (s.name == name)
            return s;
    // Unlike the drive and virtual drive lookups, a wrong name throws, since there is no scenario
    // to refer to. The match is exact, so "a" does not find "A".
    throw std::runtime_error("no scenario " + name);
}

// Splits on any run of whitespace and knows no quoting: a value with a space in it becomes two
// arguments. An empty or blank line gives an empty list.
std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

namespace {

// Empty pieces are dropped, so "A,,B" gives A and B, and an empty text gives nothing. Spaces are
// kept: "A, B" would give " B", which matches no scenario.
std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, by);)
        if (!w.empty())
            out.push_back(w);
    return out;
}

// The paths of a syntax's forms: name and path.
std::vector<std::pair<std::string, std::string>> pathsOf(const Syntax &s) {
    std::vector<std::pair<std::string, std::string>> out;
    // Paths other than the system's start at the second controller, the one the scenarios fill
    // with drives and virtual drives.
    const std::string c = "/c1";
    // At most the first two values are used; they name both the ends of a range and the entries of
    // a list.
    const std::vector<std::string> v = split(s.values, ',');
    // Drops a path whose form bit the row does not set. The cases that push straight into the list
    // skip this test, so the forms of such a row have no effect on its paths.
    auto add = [&](unsigned form, const std::string &name, const std::string &path) {
        if (s.forms & form)
            out.push_back({name, path});
    };
    switch (s.kind) {
    case kSys:
        // The empty path tells commands() to use the line alone, with no path in front.
        out.push_back({"system", ""});
        break;
    case kCtrl:
        out.push_back({"controller", c});
        break;
    case kBbu:
        out.push_back({"battery", c + "/bbu"});
        break;
    case kVlt:
        out.push_back({"cache module", c + "/vlt"});
        break;
    case kForeign:
        out.push_back({"all", c + "/fall"});
        break;
    case kVd:
    case kDg:
    case kPhy:
    case kLane:
    case kMux: {
        // The last arm catches whatever is left, which is kLane today. A kind added to this group
        // of cases needs its own arm, or it would get lane paths.
        const std::string p = s.kind == kVd    ? "/v"
                              : s.kind == kDg  ? "/d"
                              : s.kind == kPhy ? "/p"
                              : s.kind == kMux ? "/m"
                                               : "/ln";
        // A row without values can only give the "all" path.
        if (!v.empty())
            add(kOne, "one", c + p + v[0]);
        // With values "0,1" a virtual drive row gives /c1/v0,1 and /c1/v0-1. With "0,3" the list
        // would still select two objects, while the range would also cover 1 and 2.
        if (v.size() > 1) {
            add(kList, "list", c + p + v[0] + "," + v[1]);
            add(kRange, "range", c + p + v[0] + "-" + v[1]);
        }
        add(kAll, "all", c + p + "all");
        break;
    }
    // Enclosures have no list or range path; those bits, if set, add nothing.
    case kEncl:
        if (!v.empty())
            add(kOne, "one", c + "/e" + v[0]);
        add(kAll, "all", c + "/eall");
        break;
    // Only the first value carries the enclosure: "252:5,6" splits at the comma into "252:5" and
    // "6", giving enclosure 252 with slots 5 and 6. Both slots must therefore be in one enclosure.
    case kDrive: {
        // "E:s1,s2": slots of enclosure E.
        const std::string e = v.empty() ? "252" : v[0].substr(0, v[0].find(':'));
        // The first value needs its colon. Without one, find returns npos, npos + 1 wraps to 0,
        // and the whole text would serve as enclosure and as slot. With no values at all the path
        // falls back to 252:0, which is occupied in each of the three scenarios.
        const std::string s1 = v.empty() ? "0" : v[0].substr(v[0].find(':') + 1);
        add(kOne, "one", c + "/e" + e + "/s" + s1);
        // For "252:5,6" these are /c1/e252/s5,6 and /c1/e252/s5-6.
        if (v.size() > 1) {
            add(kList, "list", c + "/e" + e + "/s" + s1 + "," + v[1]);
            add(kRange, "range", c + "/e" + e + "/s" + s1 + "-" + v[1]);
        }
        // The enclosure is the one from the first value, so the values matter here even when the
        // single-slot form is not asked for.
        add(kEnclAll, "enclosure's slots", c + "/e" + e + "/sall");
        add(kAll, "all", c + "/eall/sall");
        break;
    }
    }
    return out;
}

} // namespace

// The order is by row, then scenario, then form. A virtual drive row with values "0,1", every form
// and scenarios "A,B" gives six commands: one, list, range and all over A, then one and all over
// B. The same values serve each scenario, so the objects they name must exist in all the scenarios
// of the row.
std::vector<Command> commands() {
    std::vector<Command> out;
    // A row with no scenario name yields no command. This also keeps the [0] below in range, since
    // the body runs only when the split gave at least one name. The battery, cache module and
    // enclosure's slots forms, like list and range, come only from the first scenario.
    for (const Syntax &s : syntaxes())
        for (const std::string &sc : split(s.scenarios, ','))
            for (const auto &p : pathsOf(s)) {
                // A second scenario brings its objects to the one and the
                // all forms; the list and range forms are the first's.
                if (sc != split(s.scenarios, ',')[0] && p.first != "one" && p.first != "all" &&
                    p.first != "controller" && p.first != "system")
                    continue;
                Command c;
                // A path "/c1/v0" with the line "show" becomes "/c1/v0 show". The std::string
                // conversion gives both branches the same type.
                c.args = p.second.empty() ? std::string(s.line) : p.second + " " + s.line;
                c.form = p.first;
                c.scenario = sc;
                c.setup = s.setup;
                c.usage = s.usage;
                c.tier = s.tier;
                c.cleanFails = s.cleanFails;
                // The kinds with a single fixed path have to be excluded by name: forms defaults
                // to kOne, so a controller row that leaves it alone would otherwise count as
                // having a one-object sibling. In the six-command example above, the flag is true
                // for four: list, range and both all forms.
                c.besideOne = p.first != "one" && (s.forms & kOne) && s.kind != kSys && s.kind != kCtrl &&
                              s.kind != kBbu && s.kind != kVlt && s.kind != kForeign;
                out.push_back(c);
            }
    return out;
}

} // namespace raidscope
} // namespace answers
