// A failure changes only its object. The IT controller (/c2) and the IR
// controller (/c3, through the management interface and through the legacy
// control device) of the by-hand root, each with two enclosures (one with an
// enclosure processor, one without), an expander and six or seven drives
// (on IR two RAID 1 volumes, a spare and two free drives; for the foreign
// import and clear a foreign RAID 1 beside them), answer every show form of
// the controller, its drives, volumes and enclosures and the writes (locate,
// volume and hot spare made, a volume deleted, a member set offline and
// online, a spare removed, the boot drive, the foreign configuration
// imported and cleared); each command runs clean and then once per distinct
// read of its journal with that read failing in each fault form its kind of
// read can fail in (kForms: IOC status 4, EIO, 0x22, a spoilt page, a CHECK
// CONDITION; the driver's EIO for its own callbacks): once, at its first
// ask, and on every ask; the same controllers with the enclosure processor
// first in the device walk too. The table below says, per kind of read, kind
// of object and, where they differ, fault form, which
// objects the failure may change and whether the answer may fail; the
// answer is compared with the clean one object by object (AnswerCheck.h,
// objectRows):
// - every object outside the scope has the rows of the clean answer, the
//   counts of a table are its rows, and a write on an object outside the
//   scope is sent as in the clean run and answers Success, and one whose
//   object's own information fails on every ask sends nothing and fails;
// - the answer fails only where the table lets it;
// - a read that comes after the write of a command (the library's look
//   again at what it made) fails neither the write nor its answer;
// - what fails on every ask is not shown as read: an object whose
//   information fails keeps no unchanged row in a list that fails with it.
// A row with `known` set names a finding today's build still has: in each
// command of its `knownIn` its runs may break the rules, and at least one of
// them must; clearing the two fields checks the row there. To look at runs
// while mending: OBJECT_SCOPE_ONLY=TEXT runs only the faults whose read
// names TEXT ("INQUIRY of drive 7:0, EIO, every ask"); OBJECT_SCOPE_FORMS
// the forms it names ('|'-separated); OBJECT_SCOPE_EVERY_CASE set puts every
// case in each executable (with a filter); OBJECT_SCOPE_SHOW_CLEAN prints
// the clean answers, OBJECT_SCOPE_SHOW_RUNS the faulted ones; OBJECT_SCOPE_SHOW_KNOWN set lists the runs a known
// finding breaks, "out" with their answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "ByHandRoot.h"
#include "E2EHelpers.h"
#include "JournalQuestion.h"

namespace answers {
namespace {

using testsupport::RunResult;

// ---- The controllers ----------------------------------------------------

// A device as the oracle names it: the object of its rows ("drive E:S", E
// empty outside a managed enclosure; a SEP's "encl E"), its kind for the
// table, where it sits and, on IR, its RAID role.
struct Device {
    unsigned handle;
    const char *object;
    const char *kind; // "drive"; IR "member", "spare", "free"; "sep", "expander"
    unsigned encl;    // its enclosure's handle
    unsigned parent, phy;
    int physDisk = -1;
    const char *volume = "";
};

struct Volume {
    unsigned handle;
    const char *object;
};

struct Enclosure {
    unsigned handle;
    bool managed;
};

struct Command {
    const char *form;       // after the controller's path
    const char *targets;    // the objects a write names, or that an enclosure view lists, '|'-separated
    bool listsFail;         // a list whose answer fails with the information of one of its objects
    bool hostDisks = false; // the host sees the volumes' disks (a deletion reads their partitions)
    // A text of the scenario and what it becomes for this command; null: none.
    const std::pair<const char *, const char *> *edit = nullptr;
};

// The IR controller's IOC page 8 (device-persistence mapping), which setting
// a boot drive reads.
const std::pair<const char *, const char *> kIrIocPage8 = {
    R"({"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]})",
    R"({"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]},
       {"type": 1, "number": 8, "length": 24})"};

struct Controller {
    const char *name;
    const char *family; // of the table: "IT" or "IR"
    unsigned instance;
    const char *path;
    bool legacy;
    std::vector<Device> devices; // in handle order: the order of the device walk
    std::vector<Volume> volumes; // in handle order: the order of the volume walk
    std::vector<Enclosure> enclosures;
    const char *boot; // the object the requested boot drive names
    std::vector<Command> commands;
    std::string members;         // of its driver instance in the scenario
    std::set<std::string> forms; // the fault forms its reads fail in
};

// IT: enclosure 1 (SEP 20, device id 6) with drives in slots 0 to 4 (9 and
// 10 on PHYs 0 and 1, 11 to 13 behind the expander 30 on PHY 2),
// enclosure 3 (no SEP) with drive 14 behind the expander.
const char *const kItMembers = R"("enclosures": [
    {"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3},
    {"handle": 3, "logicalId": "0x500A0B0C0D0E3F00", "flags": 0, "slots": 4, "level": 1}],
  "devices": [
    {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "phy": 0, "parent": 0, "deviceInfo": "0x1C01"},
    {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "phy": 1, "parent": 0, "deviceInfo": "0x0881",
     "ssd": true, "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD"},
    {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "parent": 30, "phy": 5},
    {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 1, "slot": 3, "parent": 30, "phy": 6},
    {"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 1, "slot": 4, "parent": 30, "phy": 7},
    {"handle": 14, "sas": "0x5000C5000000000E", "enclosure": 3, "slot": 0, "parent": 30, "phy": 4},
    {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
     "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]},
     "parent": 0, "phy": 3},
    {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": "0x113", "numPhys": 8, "parent": 0, "phy": 2}])";
// Its SAS IO unit page 0 with four PHYs.
const char *const kItUnitPage =
    R"({"ext": 16, "number": 0, "length": 56, "set": [[12, 1, 2], [19, 1, "0xBB"], [39, 1, "0xBB"]]})";
const char *const kItUnitPage4 = R"({"ext": 16, "number": 0, "length": 96,
     "set": [[12, 1, 4], [19, 1, "0xBB"], [39, 1, "0xBB"], [59, 1, "0xBB"], [79, 1, "0xBB"]]})";

// IR: enclosure 2 (SEP 20, device id 7): v1 (handle 1023) over slots 0 and
// 1, v2 (1022) over slot 2 and the drive of enclosure 3 (no SEP, behind the
// expander 30), the spare in slot 3, free drives in slots 4 and 5.
const char *const kIrMembers = R"("maxVolumes": 3,
  "enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 1, "slots": 8, "sep": 20, "level": 3},
                 {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4, "level": 1}],
  "devices": [
    {"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0, "parent": 0, "phy": 0},
    {"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 1, "parent": 0, "phy": 1},
    {"handle": 11, "sas": "0x500000000000101b", "enclosure": 2, "slot": 2, "parent": 0, "phy": 2},
    {"handle": 12, "sas": "0x500000000000101c", "enclosure": 3, "slot": 0, "parent": 30, "phy": 4},
    {"handle": 13, "sas": "0x500000000000101d", "enclosure": 2, "slot": 3, "parent": 0, "phy": 3},
    {"handle": 14, "sas": "0x500000000000101e", "enclosure": 2, "slot": 4, "parent": 0, "phy": 5},
    {"handle": 15, "sas": "0x500000000000101f", "enclosure": 2, "slot": 5, "parent": 0, "phy": 6},
    {"handle": 20, "sas": "0x500A0B0C0D0E1F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001", "type": 13,
     "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]},
     "parent": 0, "phy": 7},
    {"handle": 30, "sas": "0x500000000000E030", "deviceInfo": "0x102", "numPhys": 8, "parent": 0, "phy": 4}],
  "volumes": [{"type": 2, "disks": [9, 10], "handle": 1023}, {"type": 2, "disks": [11, 12], "handle": 1022}],
  "hotSpares": [13])";
// The same with a foreign RAID 1 (handle 1021) over two more drives of
// enclosure 3, behind the expander.
const std::string kIrForeignMembers = [] {
    std::string m = kIrMembers;
    const std::pair<std::string, std::string> edits[] = {
        {R"({"handle": 20, "sas")",
         R"({"handle": 16, "sas": "0x5000000000001020", "enclosure": 3, "slot": 1, "parent": 30, "phy": 5},
    {"handle": 17, "sas": "0x5000000000001021", "enclosure": 3, "slot": 2, "parent": 30, "phy": 6},
    {"handle": 20, "sas")"},
        {R"({"type": 2, "disks": [11, 12], "handle": 1022}])",
         R"({"type": 2, "disks": [11, 12], "handle": 1022},
              {"type": 2, "disks": [16, 17], "handle": 1021, "inactive": true}])"}};
    for (const auto &e : edits)
        m.replace(m.find(e.first), e.first.size(), e.second);
    return m;
}();

// The list forms: the drive table of the controller view, the drive section
// of its show all, the drive and volume views fail with an object whose
// information cannot be read; the enclosure views do not.
const std::vector<Command> kItCommands = {
    {" show", "", true},
    {" show all", "", true},
    {"/eall/sall show", "", true},
    {"/eall/sall show all", "", true},
    {"/sall show", "", true},
    {"/eall show", "encl 6", false},
    {"/eall show all", "encl 6", false},
    {"/e6/s2 start locate", "drive 6:2", false},
};
const std::vector<Command> kIrCommands = {
    {" show", "", true},
    {" show all", "", true},
    {"/eall/sall show", "", true},
    {"/eall/sall show all", "", true},
    {"/sall show", "", true},
    {"/eall show", "encl 7", false},
    {"/eall show all", "encl 7", false},
    {"/vall show", "", true},
    {"/vall show all", "", true},
    {" add vd r1 drives=7:4-5", "drive 7:4|drive 7:5", false},
    {"/e7/s4 add hotsparedrive", "drive 7:4", false},
    {"/e7/s4 start locate", "drive 7:4", false},
    {"/v1 del", "vd 1", false, true},
    {"/e7/s2 set offline", "drive 7:2|vd 2", false},
    {"/e7/s2 set online", "drive 7:2|vd 2", false},
    {"/e7/s3 delete hotsparedrive", "drive 7:3", false},
    {"/e7/s4 set bootdrive=on", "drive 7:4", false, false, &kIrIocPage8},
};
// The foreign configuration's writes, over the root that has one.
const std::vector<Command> kIrForeignCommands = {
    {"/fall import", "vd foreign|drive :1|drive :2", false},
    {"/fall del", "vd foreign|drive :1|drive :2", false},
};

Controller itController() {
    return {"IT",
            "IT",
            0,
            "/c2",
            false,
            {{9, "drive 6:0", "drive", 1, 0, 0},
             {10, "drive 6:1", "drive", 1, 0, 1},
             {11, "drive 6:2", "drive", 1, 30, 5},
             {12, "drive 6:3", "drive", 1, 30, 6},
             {13, "drive 6:4", "drive", 1, 30, 7},
             {14, "drive :0", "drive", 3, 30, 4},
             {20, "encl 6", "sep", 1, 0, 3},
             {30, "", "expander", 0, 0, 2}},
            {},
            {{1, true}, {3, false}},
            "drive 6:0",
            kItCommands,
            kItMembers,
            {}};
}

Controller irController(bool legacy) {
    return {legacy ? "IR legacy" : "IR",
            "IR",
            1,
            "/c3",
            legacy,
            {{9, "drive 7:0", "member", 2, 0, 0, 0, "vd 1"},
             {10, "drive 7:1", "member", 2, 0, 1, 1, "vd 1"},
             {11, "drive 7:2", "member", 2, 0, 2, 2, "vd 2"},
             {12, "drive :0", "member", 3, 30, 4, 3, "vd 2"},
             {13, "drive 7:3", "spare", 2, 0, 3, 4},
             {14, "drive 7:4", "free", 2, 0, 5},
             {15, "drive 7:5", "free", 2, 0, 6},
             {20, "encl 7", "sep", 2, 0, 7},
             {30, "", "expander", 0, 0, 4}},
            {{1022, "vd 2"}, {1023, "vd 1"}},
            {{2, true}, {3, false}},
            "drive 7:0",
            kIrCommands,
            kIrMembers,
            {}};
}

// A text that lives as long as the test (the renamed objects and commands).
const char *kept(const std::string &text) {
    static std::deque<std::string> texts;
    texts.push_back(text);
    return texts.back().c_str();
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The same controller with its enclosure processor first in the device walk
// (handle 8, below every drive's): the walk gives it the first device id, so
// its enclosure is `eid` in every object and command.
Controller sepFirst(Controller c, const std::string &eid) {
    const std::string was = std::string(c.name) == "IT" ? "6" : "7";
    const auto rename = [&](const char *text) {
        std::string t =
            replaced(replaced(text, "drive " + was + ":", "drive " + eid + ":"), "encl " + was, "encl " + eid);
        t = replaced(replaced(t, "/e" + was + "/", "/e" + eid + "/"), "=" + was + ":", "=" + eid + ":");
        return kept(t);
    };
    c.name = kept(std::string(c.name) + " SEP first");
    for (Device &d : c.devices) {
        d.object = rename(d.object);
        if (std::string(d.kind) == "sep")
            d.handle = 8;
    }
    std::stable_sort(c.devices.begin(), c.devices.end(),
                     [](const Device &a, const Device &b) { return a.handle < b.handle; });
    c.boot = rename(c.boot);
    for (Command &cmd : c.commands) {
        cmd.form = rename(cmd.form);
        cmd.targets = rename(cmd.targets);
    }
    c.members = replaced(replaced(c.members, R"("sep": 20)", R"("sep": 8)"), R"({"handle": 20,)", R"({"handle": 8,)");
    return c;
}

// The IR controller with the foreign RAID 1 over drives 16 and 17 (disks 4
// and 5, the spare's disk after them).
Controller irForeignController(bool legacy) {
    Controller c = irController(legacy);
    c.name = legacy ? "IR foreign legacy" : "IR foreign";
    for (Device &d : c.devices)
        if (d.handle == 13)
            d.physDisk = 6;
    c.devices.insert(c.devices.begin() + 7, {{16, "drive :1", "member", 3, 30, 5, 4, "vd foreign"},
                                             {17, "drive :2", "member", 3, 30, 6, 5, "vd foreign"}});
    c.volumes.insert(c.volumes.begin(), {1021, "vd foreign"});
    c.commands = kIrForeignCommands;
    c.members = kIrForeignMembers;
    return c;
}

// ---- The table ----------------------------------------------------------

// Which objects a failed read may change. kOwn: its object and what rests
// on it (a volume's members; the drives of an enclosure whose page or SEP
// names them; a drive's enclosure, which counts it); kAfter: of a walk step,
// the objects it and the later steps bring; kDrives, kVolumes: every drive,
// every volume and its members; kCtrl: the controller's own members; kAnswer:
// the whole answer; kItsVolume: the volume of a member in the scope;
// kItsMembers: the other members of that volume.
enum Scope : unsigned {
    kOwn = 1,
    kAfter = 2,
    kDrives = 4,
    kVolumes = 8,
    kCtrl = 16,
    kAnswer = 32,
    kItsVolume = 64,
    kItsMembers = 128
};

// What the failure does to the requests: kLogged, nothing fails (the
// fields it gives are left as the Part states); kLeftOut, the object is
// left out of the lists; kFails, the object's own information fails (a list
// that fails with it fails, a write on it is refused); kEnds, a request of
// the controller that every answer may rest on ends.
enum Effect { kLogged, kLeftOut, kFails, kEnds };

struct Row {
    const char *family;     // "IT", "IR", "" both
    const char *read;       // the kind of read (classify); a trailing '*' matches any end
    const char *objectKind; // "" any
    unsigned scope;
    Effect effect;
    const char *commands = ""; // the command forms the row is for, '|'-separated; "" all
    const char *known = "";    // a finding today's build has: its runs may break the rules
    const char *knownIn =
        ""; // where: "IT show|IR legacy vall show all" (controller and command form), "IR *" every one of IR
    const char *forms = ""; // the fault forms the row is for, '|'-separated, a trailing '*' any end; "" all
};

const char *const kShowAll = "show all";
const char *const kEnclosureViews = "eall show|eall show all";
const char *const kAddVd = "add vd r1 drives=7:4-5";
const char *const kForeignWrites = "fall import|fall del";
const char *const kDriveStates = "e7/s2 set offline|e7/s2 set online";

// The failure handling of the IT and IR libraries and of their commands:
// what each read failing leaves changed. One row per kind of read and kind of
// object (and, where the commands differ, per command); the first that
// matches is taken.
const Row kTable[] = {
    // The controller information ends at IOC page 0 and manufacturing
    // pages 0 and 5, on IR also at the RAID configuration; the IT drive list
    // at manufacturing page 7; the drive table of the controller view at BIOS
    // page 2; the IR volume list at IOC page 6, the IR properties at
    // manufacturing page 10, the IR volume creation at manufacturing page 4.
    {"", "IOC page 0", "ctrl", kAnswer, kEnds},
    {"", "manufacturing page 0", "ctrl", kAnswer, kEnds},
    {"", "manufacturing page 5", "ctrl", kAnswer, kEnds},
    {"IT", "manufacturing page 7", "ctrl", kAnswer, kEnds},
    {"IR", "BIOS page 2", "ctrl", kAnswer, kEnds, "e7/s4 set bootdrive=on",
     "the page's header, read again before the second of its two writes, failing once fails the answer after the "
     "first write went in",
     "IR e7/s4 set bootdrive=on|IR legacy e7/s4 set bootdrive=on"},
    {"", "BIOS page 2", "ctrl", kAnswer, kEnds},
    {"IR", "RAID configuration page", "ctrl", kAnswer, kEnds},
    {"IR", "IOC page 6", "ctrl", kAnswer, kEnds},
    {"IR", "manufacturing page 10", "ctrl", kAnswer, kEnds},
    {"IR", "manufacturing page 4", "ctrl", kAnswer, kEnds},
    // The boot drive is set in the form its mapping mode gives.
    {"IR", "IOC page 8", "ctrl", kAnswer, kEnds, "e7/s4 set bootdrive=on"},
    // The driver's answers of the controller's place and settings, and the
    // IR facts and ports, without which the IR controller is not served.
    {"", "IOC information", "ctrl", kAnswer, kEnds},
    {"", "PCI information", "ctrl", kAnswer, kEnds},
    {"", "driver parameters", "ctrl", kAnswer, kEnds},
    {"IR", "IOC FACTS", "ctrl", kAnswer, kEnds},
    {"IR", "SAS IO unit page 0", "ctrl", kAnswer, kEnds},
    // Logged, their fields left: a drive's link rate nibble and its security
    // (IT manufacturing page 30, the key management page), the controller's
    // other pages, its facts (IT), images and events.
    {"IT", "manufacturing page 30", "ctrl", kDrives, kLogged},
    {"IT", "key management page", "ctrl", kDrives, kLogged},
    {"", "manufacturing page *", "ctrl", kCtrl, kLogged},
    {"", "IO unit page *", "ctrl", kCtrl, kLogged},
    {"", "SAS IO unit page *", "ctrl", kCtrl, kLogged},
    {"", "PCIe IO unit page *", "ctrl", kCtrl, kLogged},
    {"IT", "IOC FACTS", "ctrl", kCtrl, kLogged},
    {"", "PORT FACTS", "ctrl", kCtrl, kLogged},
    {"", "FW UPLOAD", "ctrl", kCtrl, kLogged},
    {"", "event query", "ctrl", kCtrl, kLogged},
    {"", "event read", "ctrl", kCtrl, kLogged},
    {"", "log page 0", "ctrl", kCtrl, kLogged},
    // The walks: a step that fails ends the walk; the objects it and the
    // later steps bring are not read. A command that names only devices
    // found before answers for them; a view that rests on the whole list
    // fails with the step, showing what was found (on IT the controller's
    // views; its drive and enclosure views show none of it). Wider, by the
    // IR library: the volumes' member lists and the configuration that a
    // volume's creation reads rest on the whole list, which alone tells a
    // missing member.
    {"IT", "device walk step", "walk", kAnswer, kFails,
     "eall/sall show|eall/sall show all|sall show|eall show|eall show all"},
    {"IT", "device walk step", "walk", kAfter, kFails, "show|show all",
     "show all drops the drives found before a failed walk step (its drive details rest on the enclosure list, "
     "which fails with the walk)",
     "IT show all"},
    {"IR", "device walk step", "walk", kAfter, kEnds, "show all|eall show|eall show all"},
    {"IR", "device walk step", "walk", kAfter | kVolumes, kEnds, "vall show all"},
    {"IR", "device walk step", "walk", kAnswer, kEnds, kAddVd},
    {"", "device walk step", "walk", kAfter, kFails},
    {"", "PCIe device walk step", "walk", kAfter, kFails},
    // The foreign import and clear act on every foreign configuration the
    // volume walk finds: a step that fails leaves them unknown.
    {"IR", "volume walk step", "walk", kAnswer, kEnds, kForeignWrites},
    {"IR", "volume walk step", "walk", kAfter, kFails},
    // The pages and commands of a device. The IR drive information ends at
    // its SAS device page 0 and its first compatibility check, the IT one at
    // its standard INQUIRY and its own SAS device page 0 (its information
    // would show that page's fields as read; a partner's or its enclosure's
    // page is logged); the rest is logged, the fields left (among them
    // what the detailed report reads itself: the unit serial number, the
    // WWN, the LUNs, the ATA identity). A device whose INQUIRY or enclosure
    // page fails at the walk is left out. A SEP's connector (the device pages
    // of its parent) is left unread. Wider, by the commands: the enclosure
    // views fold partners over each SEP's own information, which fails them
    // whole; a SEP left out takes its enclosure from its drives.
    {"", "INQUIRY", "sep", kAnswer, kFails, kEnclosureViews},
    {"IR", "SAS device page 0", "sep", kAnswer, kFails, kEnclosureViews},
    {"IR", "compatibility check", "sep", kAnswer, kFails, kEnclosureViews},
    {"IT", "SAS device page 0", "", kOwn, kFails},
    {"IR", "SAS device page 0", "parent", kOwn, kLogged},
    {"IR", "SAS device page 0", "", kOwn, kFails},
    // A member left out fails its volume's report, which lists the members
    // that could be read.
    {"IR", "SAS enclosure page 0", "encl", kOwn | kItsVolume, kFails, "vall show all"},
    {"", "SAS enclosure page 0", "encl", kOwn, kLeftOut},
    {"", "SAS expander page 1", "", kOwn, kLogged},
    {"", "SAS PHY page 0", "", kOwn, kLogged},
    {"IT", "INQUIRY", "", kOwn, kFails},
    {"IR", "INQUIRY", "sep", kOwn, kFails},
    {"IR", "INQUIRY", "member", kOwn | kItsVolume, kFails, "vall show all"},
    {"IR", "INQUIRY", "", kOwn, kLeftOut},
    {"", "INQUIRY VPD page *", "", kOwn, kLogged},
    {"", "MODE SENSE", "", kOwn, kLogged},
    // A volume's creation rests on its drives' block size.
    {"IR", "READ CAPACITY(10)", "", kOwn, kFails, kAddVd},
    {"", "READ CAPACITY*", "", kOwn, kLogged},
    {"", "REPORT LUNS", "", kOwn, kLogged},
    {"", "ATA PASS-THROUGH", "", kOwn, kLogged},
    {"IR", "compatibility check", "vd", kOwn, kLogged},
    // A volume's creation rests on what the check says of its drives'
    // protection information.
    {"IR", "compatibility check", "", kOwn, kFails, kAddVd},
    // A drive's protection check is logged; the check that ends its
    // information is sent only where the controller has 4K sectors.
    {"IR", "compatibility check", "", kOwn, kLogged},
    // The slot status a locate writes back: read before, it is a read the
    // write rests on.
    {"", "SEP slot status", "", kOwn, kFails},
    // A SEP's pages: its status page fails only its enclosure's entry (the
    // list goes on; show all, answering with its drive section, leaves the
    // row out); the controller view does not read it. Its other pages leave
    // their counts.
    {"", "RECEIVE DIAGNOSTIC*", "sep", kOwn, kLogged, "show"},
    {"", "RECEIVE DIAGNOSTIC*", "sep", kOwn, kLogged, kShowAll},
    {"", "RECEIVE DIAGNOSTIC page 0x02", "sep", kOwn, kFails},
    {"", "RECEIVE DIAGNOSTIC page *", "sep", kOwn, kLogged},
    {"", "RECEIVE DIAGNOSTIC", "sep", kOwn, kFails},
    // IR volumes: a volume's pages fail its information. Wider, by the
    // library: the configuration that a volume's creation reads is one read
    // of every volume, its members and spares.
    {"IR", "RAID volume page *", "vd", kAnswer, kEnds, kAddVd},
    {"IR", "operation indicator", "vd", kAnswer, kEnds, kAddVd},
    {"IR", "RAID volume page *", "vd", kOwn, kFails},
    {"IR", "operation indicator", "vd", kOwn, kFails},
    {"IR", "RAID physical disk page *", "member", kAnswer, kEnds, kAddVd},
    {"IR", "RAID physical disk page *", "spare", kAnswer, kEnds, kAddVd},
    // A volume's members are read from its array, made of its members' disk
    // pages: one that fails fails that volume's report (the other volume
    // answers).
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume | kItsMembers, kFails, "vall show all"},
    {"IR", "RAID physical disk page *", "spare", kOwn, kLogged, "vall show all"},
    // Elsewhere a member's or spare's disk pages fail that drive and its
    // volume, the other volume and its members answering; a free drive's
    // own page 0, which gives its sizes, fails that drive; a SEP's is logged
    // (no size rests on it).
    // A member's state rests on its volume's other members.
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume | kItsMembers, kFails, kDriveStates},
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume, kFails},
    {"IR", "RAID physical disk page *", "spare", kOwn, kFails},
    {"IR", "RAID physical disk page *", "sep", kOwn, kLogged},
    {"IR", "RAID physical disk page *", "", kOwn, kFails},
    // What a write made, read again after it (the write's answer stands,
    // whatever these do: the rule for the reads after a write).
    {"IR", "*", "new", kOwn, kFails},
};

// Whether a '|'-separated list names `what`; "IT *" names every IT command.
bool listed(const std::string &list, const std::string &what) {
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, '|');)
        if (w == what || (w.size() > 2 && w.compare(w.size() - 2, 2, " *") == 0 &&
                          what.compare(0, w.size() - 1, w, 0, w.size() - 1) == 0))
            return true;
    return false;
}

bool kindMatches(const std::string &pattern, const std::string &kind) {
    if (!pattern.empty() && pattern.back() == '*')
        return kind.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == kind;
}

bool formMatches(const char *forms, const std::string &fault) {
    std::istringstream in(forms);
    for (std::string f; std::getline(in, f, '|');)
        if (kindMatches(f, fault))
            return true;
    return *forms == '\0';
}

const Row *rowFor(const Controller &c, const std::string &kind, const std::string &objectKind, const std::string &form,
                  const std::string &fault) {
    for (const Row &r : kTable)
        if ((*r.family == '\0' || c.family == std::string(r.family)) && kindMatches(r.read, kind) &&
            (*r.objectKind == '\0' || objectKind == r.objectKind) &&
            (*r.commands == '\0' || listed(r.commands, form)) && formMatches(r.forms, fault))
            return &r;
    return nullptr;
}

// Whether a known finding of a row is named for a command of a controller,
// by the controller's name ("IR show", "IR legacy show", "IR SEP first show").
bool knownIn(const Row &r, const Controller &c, const std::string &form) {
    return listed(r.knownIn, std::string(c.name) + " " + form);
}

// Whether the runs over these forms can show a row's finding: a row for
// every form shows it in a failed read.
bool formsIn(const Row &r, const std::set<std::string> &forms) {
    for (const std::string &f : forms)
        if (*r.forms ? formMatches(r.forms, f) : f == "IOC status 4")
            return true;
    return false;
}

std::string rowName(const Row &r) {
    return std::string(*r.family ? r.family : "IT/IR") + " " + r.read + " of " +
           (*r.objectKind ? r.objectKind : "any") + (*r.commands ? std::string(" in ") + r.commands : std::string()) +
           (*r.forms ? std::string(", ") + r.forms : std::string());
}

// ---- Reads --------------------------------------------------------------

// A read of a journal line: its kind, its object and that object's kind.
struct Read {
    std::string kind, object, objectKind;
    unsigned walkFrom = 0; // of a walk step, the handle it walks on from
};

unsigned number(const std::string &text) { return static_cast<unsigned>(std::stoul(text, nullptr, 0)); }

const Device *deviceByHandle(const Controller &c, unsigned h) {
    for (const Device &d : c.devices)
        if (d.handle == h)
            return &d;
    return nullptr;
}

Read deviceRead(const Controller &c, const std::string &kind, unsigned handle) {
    const Device *d = deviceByHandle(c, handle);
    // The device a SEP hangs from (the controller, an expander): the page
    // that names the SEP's connector.
    if (kind == "SAS device page 0" && (d == nullptr || std::string(d->kind) == "expander"))
        for (const Device &sep : c.devices)
            if (std::string(sep.kind) == "sep" && sep.parent == handle)
                return {kind, sep.object, "parent"};
    if (d == nullptr) {
        for (const Volume &v : c.volumes)
            if (v.handle == handle)
                return {kind, v.object, "vd"};
        return {kind, "new", "new"};
    }
    return {kind, *d->object ? d->object : "expander " + std::to_string(handle), d->kind};
}

// The device attached at a PHY of `parent` (0 the controller).
Read attachedRead(const Controller &c, const std::string &kind, unsigned parent, unsigned phy) {
    for (const Device &d : c.devices)
        if (d.parent == parent && d.phy == phy)
            return deviceRead(c, kind, d.handle);
    return {kind, "ctrl", "ctrl"};
}

std::string pageName(const std::string &page) {
    const std::string type = page.substr(0, page.find('.')), n = page.substr(page.find('.') + 1);
    const std::map<std::string, std::string> names = {{"0x00", "IO unit page "},     {"0x01", "IOC page "},
                                                      {"0x02", "BIOS page "},        {"0x09", "manufacturing page "},
                                                      {"0x10", "SAS IO unit page "}, {"0x1b", "PCIe IO unit page "},
                                                      {"0x14", "log page "},         {"0xe1", "key management page"}};
    const auto it = names.find(type);
    if (it == names.end())
        return "page " + page;
    return type == "0xe1" ? it->second : it->second + n;
}

// The read a journal line records; `every`: of a rule that fails it on every
// ask (a SCSI command of any page).
Read classify(const Controller &c, const std::string &line, bool every) {
    const std::string cb = lineField(line, "cb"), fn = lineField(line, "fn");
    if (cb != "0x1b") {
        const std::map<std::string, std::string> names = {{"0x10", "IOC information"},   {"0x11", "PCI information"},
                                                          {"0x1a", "driver parameters"}, {"0x13", "event query"},
                                                          {"0x15", "event read"},        {"0x17", "device map"}};
        const auto it = names.find(cb);
        return {it == names.end() ? "callback " + cb : it->second, "ctrl", "ctrl"};
    }
    if (fn == "0x04") {
        const std::string page = lineField(line, "page");
        const unsigned addr = number(lineField(line, "addr")), form = addr >> 28, handle = addr & 0xFFFF;
        if (page == "0x12.0" || page == "0x1d.0") {
            const std::string what = page == "0x12.0" ? "" : "PCIe ";
            if (form == 0) {
                Read r{what + "device walk step", "walk from " + std::to_string(handle), "walk"};
                r.walkFrom = handle;
                return r;
            }
            return deviceRead(c, page == "0x12.0" ? "SAS device page 0" : "PCIe device page 0", handle);
        }
        if (page == "0x15.0")
            return {"SAS enclosure page 0", "enclosure " + std::to_string(handle), "encl"};
        if (page == "0x11.1")
            return attachedRead(c, "SAS expander page 1", handle, (addr >> 16) & 0xFF);
        if (page == "0x11.0")
            return deviceRead(c, "SAS expander page 0", handle);
        if (page == "0x13.0")
            return attachedRead(c, "SAS PHY page 0", 0, addr & 0xFF);
        if (page == "0x08.0" && form == 0) {
            Read r{"volume walk step", "walk from " + std::to_string(handle), "walk"};
            r.walkFrom = handle;
            return r;
        }
        if (page == "0x08.0" || page == "0x08.1")
            return deviceRead(c, page == "0x08.0" ? "RAID volume page 0" : "RAID volume page 1", handle);
        if (page == "0x0a.0" || page == "0x0a.1") {
            const std::string kind = page == "0x0a.0" ? "RAID physical disk page 0" : "RAID physical disk page 1";
            if (form == 2)
                return deviceRead(c, kind, handle);
            for (const Device &d : c.devices)
                if (d.physDisk == static_cast<int>(addr & 0xFF))
                    return deviceRead(c, kind, d.handle);
            return {kind, "new", "new"};
        }
        if (page == "0x16.0")
            return {"RAID configuration page", "ctrl", "ctrl"};
        return {pageName(page), "ctrl", "ctrl"};
    }
    if (fn == "0x00" || fn == "0x16") {
        const std::string cdb = lineField(line, "cdb"), op = cdb.substr(0, 2);
        const unsigned dev = number(lineField(line, "dev"));
        std::string kind = "SCSI " + op;
        if (op == "12")
            kind = every || cdb.substr(2, 2) == "00" ? "INQUIRY" : "INQUIRY VPD page 0x" + cdb.substr(4, 2);
        else if (op == "1c")
            kind = every ? "RECEIVE DIAGNOSTIC" : "RECEIVE DIAGNOSTIC page 0x" + cdb.substr(4, 2);
        else if (op == "1a")
            kind = "MODE SENSE";
        else if (op == "25")
            kind = "READ CAPACITY(10)";
        else if (op == "9e")
            kind = "READ CAPACITY(16)";
        else if (op == "a0")
            kind = "REPORT LUNS";
        else if (op == "a1" || op == "85")
            kind = "ATA PASS-THROUGH";
        return deviceRead(c, kind, dev);
    }
    if (fn == "0x15") {
        const std::string raid = lineField(line, "raid");
        return deviceRead(c, raid == "0x23" ? "compatibility check" : "operation indicator",
                          number(lineField(line, "vol")));
    }
    if (fn == "0x18") {
        const unsigned encl = number(lineField(line, "encl")), slot = number(lineField(line, "slot"));
        for (const Device &d : c.devices)
            if (d.encl == encl && std::string(d.kind) != "sep" && std::string(d.object).size() > 6) {
                const std::string obj = d.object;
                if (obj.substr(obj.find(':') + 1) == std::to_string(slot))
                    return deviceRead(c, "SEP slot status", d.handle);
            }
        return {"SEP slot status", "ctrl", "ctrl"};
    }
    const std::map<std::string, std::string> names = {
        {"0x03", "IOC FACTS"}, {"0x05", "PORT FACTS"}, {"0x12", "FW UPLOAD"}, {"0x17", "toolbox"}};
    const auto it = names.find(fn);
    return {it == names.end() ? "function " + fn : it->second, "ctrl", "ctrl"};
}

// The objects in a scope of a read.
std::set<std::string> objectsOf(const Controller &c, const Read &r, unsigned scope) {
    std::set<std::string> out;
    const auto addDevice = [&](const Device &d) {
        if (*d.object)
            out.insert(d.object);
        // A drive's enclosure counts it.
        if (std::string(d.object).compare(0, 6, "drive ") == 0)
            for (const Device &e : c.devices)
                if (e.encl == d.encl && std::string(e.kind) == "sep")
                    out.insert(e.object);
        // A SEP names its enclosure's drives (their enclosure id is its
        // device id): they keep their names, or fail, whatever fails.
        if (std::string(d.kind) == "sep")
            for (const Device &e : c.devices)
                if (e.encl == d.encl && *e.object)
                    out.insert(e.object);
    };
    const auto addVolume = [&](const std::string &v) {
        out.insert(v);
        for (const Device &d : c.devices)
            if (v == d.volume)
                out.insert(d.object);
    };
    if (scope & kOwn) {
        out.insert(r.object);
        for (const Device &d : c.devices) {
            if (r.object == d.object)
                addDevice(d);
            // An enclosure's page: its devices; handle 0, those of an
            // enclosure the controller does not manage.
            if (r.objectKind == "encl") {
                const unsigned h = number(r.object.substr(r.object.find(' ') + 1));
                bool managed = true;
                for (const Enclosure &e : c.enclosures)
                    if (e.handle == d.encl)
                        managed = e.managed;
                if (d.encl == h || (h == 0 && !managed))
                    addDevice(d);
            }
            // An expander: the devices below it.
            if (r.object == "expander " + std::to_string(d.parent))
                addDevice(d);
        }
        if (r.objectKind == "vd")
            addVolume(r.object);
    }
    // The volumes of the members in the scope.
    const std::set<std::string> own = out;
    for (const Device &d : c.devices)
        if (own.count(d.object) && *d.volume) {
            if (scope & kItsVolume)
                out.insert(d.volume);
            if (scope & kItsMembers)
                addVolume(d.volume);
        }
    if (scope & kAfter) {
        if (r.kind == "volume walk step") {
            for (const Volume &v : c.volumes)
                if (v.handle > r.walkFrom || r.walkFrom == 0xFFFF)
                    addVolume(v.object);
        } else {
            for (const Device &d : c.devices)
                if (d.handle > r.walkFrom || r.walkFrom == 0xFFFF)
                    addDevice(d);
        }
    }
    if (scope & kDrives)
        for (const Device &d : c.devices)
            if (std::string(d.object).compare(0, 6, "drive ") == 0)
                out.insert(d.object);
    if (scope & kVolumes)
        for (const Volume &v : c.volumes)
            addVolume(v.object);
    if (scope & kCtrl)
        out.insert("ctrl");
    // The requested boot drive rests on the drive it names.
    if (out.count(c.boot) || (scope & kCtrl))
        out.insert("boot");
    return out;
}

// ---- The runs -----------------------------------------------------------

// The lines of a run's journal that record a change: a RAID action other
// than the compatibility check and the operation indicator, a slot status
// or configuration page written.
std::vector<std::string> writesOf(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        const std::string fn = lineField(l, "fn"), raid = lineField(l, "raid"), action = lineField(l, "action");
        if ((fn == "0x15" && raid != "0x23" && raid != "0x01") || l.find("sep=write") != std::string::npos ||
            (fn == "0x04" && (action == "2" || action == "3" || action == "4")))
            out.push_back(testsupport::journalQuestion(l));
    }
    return out;
}

struct FaultRun {
    std::string what;
    Read read;
    const Row *row;
    bool every;
    bool afterWrite; // the read comes after the command's write
    RunResult result;
    std::vector<std::string> writes;
};

std::set<std::string> splitSet(const std::string &list) {
    std::set<std::string> out;
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, '|');)
        if (!w.empty())
            out.insert(w);
    return out;
}

// The number of rows of a table: of its column that each row has once
// ("PD LIST/EID:Slt=..."); two drives outside an enclosure may share an
// object.
size_t rowsIn(const ObjectRows &rows, const std::string &column) {
    size_t n = 0;
    for (const auto &o : rows)
        for (const std::string &leaf : o.second)
            if (leaf.compare(0, column.size(), column) == 0)
                ++n;
    return n;
}

// A member's leaves with the key of the table that holds a view's rows
// taken away: a view whose last row fails may give its rows without it.
std::vector<std::string> unwrapped(const std::vector<std::string> &leaves) {
    std::vector<std::string> out;
    for (const std::string &l : leaves) {
        std::string v = l;
        for (const char *table : {"Drive Information/", "Virtual Drives/"})
            if (v.compare(0, std::strlen(table), table) == 0)
                v = v.substr(std::strlen(table));
        out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What is wrong with a faulted run (empty: nothing), by the rules at the top.
std::string judge(const Controller &c, const Command &cmd, const FaultRun &run, const ObjectRows &clean,
                  const ObjectRows &faulted, const std::vector<std::string> &cleanWrites) {
    const Row &row = *run.row;
    const bool ok = run.result.exitCode == 0;
    const std::set<std::string> targets = splitSet(cmd.targets);
    const bool whole = (row.scope & kAnswer) != 0;
    const std::set<std::string> scope = objectsOf(c, run.read, row.scope);
    bool targetInScope = false;
    for (const std::string &t : targets)
        targetInScope = targetInScope || scope.count(t) || scope.count("new");
    // Every object the clean answer shows is in the scope: the answer is
    // theirs alone (a view of one enclosure, of the drives outside one).
    size_t shown = 0, inScope = 0;
    for (const auto &o : clean)
        if (o.first != "ctrl" && o.first != "count" && o.first != "boot" && o.first.compare(0, 6, "status") != 0) {
            ++shown;
            inScope += scope.count(o.first);
        }
    const bool theirs = shown > 0 && inScope == shown;
    std::ostringstream bad;
    if (run.afterWrite) {
        if (!ok)
            bad << "a read after the write failed the write's answer (" << statusMember(run.result.out, "Description")
                << "); ";
        if (run.writes != cleanWrites)
            bad << "the writes differ from the clean run's; ";
        return bad.str();
    }
    // The answer fails only where a request it rests on ends, or where an
    // object whose information fails is one of its list or what it writes
    // on, or where the object it names is left out.
    const bool mayFail = row.effect == kEnds || (whole && row.effect == kFails) ||
                         (row.effect == kFails && (cmd.listsFail || targetInScope)) ||
                         (row.effect == kLeftOut && targetInScope) ||
                         (theirs && (row.effect == kFails || row.effect == kLeftOut));
    if (!ok && !mayFail)
        bad << "Failure (" << statusMember(run.result.out, "Description") << ") where the table leaves the answer; ";
    // A write on what the failure leaves is sent as over a clean controller.
    const bool writeStands =
        !targets.empty() && row.effect != kEnds && !(targetInScope && (row.effect == kFails || row.effect == kLeftOut));
    if (writeStands && run.writes != cleanWrites)
        bad << "the writes differ from the clean run's (" << run.writes.size() << ", clean " << cleanWrites.size()
            << "); ";
    // A write rests on what is read of the objects it names: one of those
    // reads failing on every ask sends nothing, and the answer fails.
    const bool restsOnIt = run.every && targets.count(run.read.object) && row.effect == kFails;
    if (restsOnIt && !cleanWrites.empty() && !run.writes.empty())
        bad << run.writes.size() << " writes sent over a failed read of " << run.read.object << "; ";
    if (restsOnIt && !cleanWrites.empty() && ok)
        bad << "Success over a failed read of " << run.read.object << "; ";
    if (whole && !ok)
        return bad.str();
    std::set<std::string> objects;
    for (const auto &o : clean)
        objects.insert(o.first);
    for (const auto &o : faulted)
        objects.insert(o.first);
    for (const std::string &o : objects) {
        if (o == "count" || o == "status")
            continue;
        if (o.compare(0, 7, "status ") == 0) {
            // A detailed status row that fails an object outside the scope.
            const std::string of = o.substr(7);
            const auto it = faulted.find(o);
            bool failed = false;
            if (it != faulted.end())
                for (const std::string &leaf : it->second)
                    failed = failed || leaf.find("=\"Failure\"") != std::string::npos ||
                             leaf.find("=\"Failed\"") != std::string::npos;
            // Enclosure 0: the row of a controller without an enclosure, as
            // the clean answer has it; where it had enclosures, a failure
            // names what failed, not an enclosure that does not exist.
            if (failed && !scope.count(of) && !whole && of != "ctrl" && !(of == "encl 0" && clean.count(o)))
                bad << "a failed status row for " << of << "; ";
            continue;
        }
        if (whole || scope.count(o))
            continue;
        const auto a = clean.find(o), b = faulted.find(o);
        const std::vector<std::string> x = unwrapped(a == clean.end() ? std::vector<std::string>() : a->second);
        const std::vector<std::string> y = unwrapped(b == faulted.end() ? std::vector<std::string>() : b->second);
        if (x != y) {
            std::string first;
            for (size_t k = 0; k < std::max(x.size(), y.size()) && first.empty(); ++k) {
                const std::string p = k < x.size() ? x[k] : "<none>", q = k < y.size() ? y[k] : "<none>";
                if (p != q)
                    first = q + " (clean " + p + ")";
            }
            bad << o << " changed: " << first << "; ";
        }
    }
    // What fails on every ask is not shown as read: the object of a list
    // that fails with it keeps no row of the clean answer's unchanged.
    if (row.effect == kFails && run.every && cmd.listsFail && ok && clean.count(run.read.object) &&
        faulted.count(run.read.object) &&
        unwrapped(clean.at(run.read.object)) == unwrapped(faulted.at(run.read.object)))
        bad << run.read.object << " shown as read; ";
    // The counts of the tables are their rows.
    const auto counts = faulted.find("count");
    if (counts != faulted.end())
        for (const std::string &leaf : counts->second) {
            const std::string column = leaf.compare(0, 15, "Physical Drives") == 0 ? "PD LIST/EID:Slt=" : "VD LIST/VD=";
            const size_t n = rowsIn(faulted, column);
            if (leaf.substr(leaf.find('=') + 1) != std::to_string(n))
                bad << leaf << " beside " << n << " rows; ";
        }
    return bad.str();
}

// ---- Fault forms ---------------------------------------------------------

// How a read fails, by what the hardware can answer for that kind of read:
// every request can fail at the IOC (IOC status 4) or at the driver (EIO; a
// driver callback only so); a configuration page can be one the IOC does
// not have (0x22: the end of a walk by next handle, a failed read of any
// other), or come back spoilt (its header naming another page, or a page
// shorter than its kind); a SCSI command can end in
// CHECK CONDITION with valid sense (a medium error, an invalid field, a
// drive becoming ready), delivered at IOC status 0 or with a data underrun
// (0x45) and a transfer count, its data then not the drive's.
enum ReadClass : unsigned { kCallback = 1, kPage = 2, kScsi = 4, kMessage = 8 };

struct Form {
    const char *name;
    const char *action; // the rule's action members; "" made per page (pageForm)
    unsigned classes;
    const char *group; // the runs of one test: its forms' group
};

const Form kForms[] = {
    {"IOC status 4", R"("iocStatus": 4)", kPage | kScsi | kMessage, "failed"},
    {"EIO", R"("errno": "EIO")", kCallback | kPage | kScsi | kMessage, "failed"},
    {"0x22", R"("iocStatus": 34)", kPage, "failed"},
    {"another page", "", kPage, "spoilt"},
    {"a short page", "", kPage, "spoilt"},
    {"CHECK CONDITION 3/11/00", R"("sense": [3, 17, 0])", kScsi, "sense"},
    {"CHECK CONDITION 5/24/00", R"("sense": [5, 36, 0])", kScsi, "sense"},
    {"CHECK CONDITION 2/04/01", R"("sense": [2, 4, 1])", kScsi, "sense"},
    {"CHECK CONDITION 3/11/00 at 0x45",
     R"("sense": [3, 17, 0], "iocStatus": 69, "reply": true, "set": [[20, 4, 8]], "garbage": true)", kScsi, "underrun"},
    {"CHECK CONDITION 5/24/00 at 0x45",
     R"("sense": [5, 36, 0], "iocStatus": 69, "reply": true, "set": [[20, 4, 8]], "garbage": true)", kScsi, "underrun"},
    {"CHECK CONDITION 2/04/01 at 0x45",
     R"("sense": [2, 4, 1], "iocStatus": 69, "reply": true, "set": [[20, 4, 8]], "garbage": true)", kScsi, "underrun"},
};

// The class of read a journal line records.
ReadClass readClass(const std::string &line) {
    const std::string fn = lineField(line, "fn");
    if (lineField(line, "cb") != "0x1b")
        return kCallback;
    if (fn == "0x04")
        return kPage;
    if (fn == "0x00" || fn == "0x16")
        return kScsi;
    return kMessage;
}

// The action of a spoilt page form over the page a journal line reads: its
// header's number another's (the header of another page), or its length
// (byte 1 in words, or bytes 4-5) two words with nothing after them.
std::string pageForm(const std::string &form, const std::string &line) {
    const std::string page = lineField(line, "page");
    const unsigned type = number(page.substr(0, page.find('.')));
    const unsigned n = number(page.substr(page.find('.') + 1));
    if (form == "another page")
        return R"("set": [[2, 1, )" + std::to_string((n + 1) & 0xFF) + "]]";
    return std::string(R"("short": 8, "set": [[)") + (type >= 0x10 ? "4, 2" : "1, 1") + ", 2]]";
}

// The journal's fault points of a command: each distinct read failing once
// (at its first ask; of a configuration page's header and read, the read)
// and on every ask, in each form its class can fail in.
struct Point {
    long at;          // -1: on every ask
    std::string rule; // the fault rule
    std::string line; // the journal line of its first ask
    bool afterWrite;
    const Form *form;
};

// A rule's match: its members but the action everyAskFailing gives it.
std::string matchOf(const std::string &rule) {
    for (const char *action : {R"(, "iocStatus": 4})", R"(, "errno": "EIO"})"}) {
        const size_t at = rule.rfind(action);
        if (at != std::string::npos && at + std::strlen(action) == rule.size())
            return rule.substr(0, at);
    }
    return rule.substr(0, rule.size() - 1);
}

std::vector<Point> pointsOf(const std::vector<std::string> &lines, const std::set<std::string> &forms) {
    std::vector<Point> out;
    std::set<std::string> once, always;
    long firstWrite = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (firstWrite < 0 && !writesOf({lines[i]}).empty())
            firstWrite = static_cast<long>(i);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        const std::string rule = everyAskFailing(l, true);
        if (rule.empty())
            continue;
        // A page's header is the same step as its read that follows.
        const bool header = lineField(l, "action") == "0" && i + 1 < lines.size() &&
                            lineField(lines[i + 1], "action") == "1" &&
                            lineField(lines[i + 1], "page") == lineField(l, "page") &&
                            lineField(lines[i + 1], "addr") == lineField(l, "addr");
        const bool after = firstWrite >= 0 && static_cast<long>(i) > firstWrite;
        const bool firstAsk = !header && once.insert(testsupport::journalQuestion(l)).second;
        const bool newRule = always.insert(rule).second;
        const bool newRead = !header && always.insert(rule + " read").second;
        const ReadClass cls = readClass(l);
        for (const Form &f : kForms) {
            if (!(f.classes & cls) || !forms.count(f.name))
                continue;
            const bool spoils = *f.action == '\0';
            const std::string action = spoils ? pageForm(f.name, l) : f.action;
            // A spoilt page is the data a read brings: its header's request
            // brings none.
            if (spoils && header)
                continue;
            if (firstAsk)
                out.push_back(
                    {static_cast<long>(i), "{\"at\": " + std::to_string(i) + ", " + action + "}", l, after, &f});
            if (spoils ? newRead : newRule)
                out.push_back(
                    {-1,
                     matchOf(rule) + (spoils ? ", \"action\": " + lineField(l, "action") : "") + ", " + action + "}", l,
                     after, &f});
        }
    }
    return out;
}

std::string argsLine(const Controller &c, const Command &cmd) { return std::string(c.path) + cmd.form; }

// The form as the table names it: without the blank or slash after the path.
std::string formOf(const Command &cmd) { return std::string(cmd.form).substr(1); }

struct Case {
    Controller controller;
    Command command;
    const char *group; // of the fault forms
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.controller.name << " " << argsLine(c.controller, c.command) << ", " << c.group;
}

class ObjectScope : public testing::TestWithParam<Case> {};

TEST_P(ObjectScope, AFailureChangesOnlyItsObject) {
    const Controller &c = GetParam().controller;
    const Command &cmd = GetParam().command;
    std::map<unsigned, std::string> members = {{0, kItMembers}, {1, kIrMembers}};
    members[c.instance] = c.members;
    ByHandRoot root(members, true);
    root.edit(kItUnitPage, kItUnitPage4);
    if (cmd.edit != nullptr)
        root.edit(cmd.edit->first, cmd.edit->second);
    if (c.legacy)
        root.legacyIr();
    std::vector<std::string> args = words(argsLine(c, cmd));
    args.push_back("J");
    const std::string form = formOf(cmd);

    // The host's disks of the volumes: a creation the controller refuses
    // has the host rescan the adapter, which finds them; each run starts
    // from them.
    std::string hostDisks;
    if (cmd.hostDisks) {
        root.run(words(std::string(c.path) + " add vd r1 drives=7:4-5"),
                 {{c.instance, R"([{"function": 21, "action": 2, "iocStatus": 4}])"}});
        hostDisks = root.root().readFile("/esxisim/hostdisks.json");
    }
    // Their blank device nodes, which a deletion's rescan takes away.
    std::vector<std::string> nodes;
    for (size_t at = hostDisks.find("\"uid\":\""); at != std::string::npos; at = hostDisks.find("\"uid\":\"", at + 1))
        nodes.push_back(hostDisks.substr(at + 7, hostDisks.find('"', at + 7) - at - 7));
    const auto runWith = [&](const std::map<unsigned, std::string> &faults) {
        if (!hostDisks.empty())
            root.root().writeFile("/esxisim/hostdisks.json", hostDisks);
        for (const std::string &uid : nodes)
            root.root().writeFile("/dev/disks/" + uid, std::string(1 << 20, '\0'));
        return root.run(args, faults);
    };
    const RunResult clean = runWith({});
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    if (std::getenv("OBJECT_SCOPE_SHOW_CLEAN") != nullptr)
        std::cout << "--- clean " << c.name << " " << argsLine(c, cmd) << "\n" << fe::unescape(clean.out) << "\n";
    const std::vector<std::string> lines = root.calls(c.instance);
    const std::vector<std::string> cleanWrites = writesOf(lines);
    if (!std::string(cmd.targets).empty() && std::string(cmd.form).find("show") == std::string::npos) {
        ASSERT_FALSE(cleanWrites.empty()) << "the write of " << argsLine(c, cmd);
    }

    // OBJECT_SCOPE_ONLY set: only the faulted runs whose read names it (a
    // look at one while mending it).
    const char *const only = std::getenv("OBJECT_SCOPE_ONLY");
    std::vector<FaultRun> runs;
    std::map<std::string, size_t> perForm;
    std::vector<std::string> outs = {clean.out};
    for (const Point &p : pointsOf(lines, c.forms)) {
        FaultRun run;
        run.every = p.at < 0;
        run.read = classify(c, p.line, run.every);
        run.row = rowFor(c, run.read.kind, run.read.objectKind, form, p.form->name);
        run.afterWrite = p.afterWrite;
        run.what = run.read.kind + " of " + run.read.object + ", " + p.form->name +
                   (run.every ? ", every ask" : ", once at " + std::to_string(p.at));
        ++perForm[p.form->name];
        EXPECT_NE(run.row, nullptr) << "no row of the table for " << run.read.kind << " of a " << run.read.objectKind
                                    << " (" << p.line << ")";
        if (run.row == nullptr || (only != nullptr && run.what.find(only) == std::string::npos))
            continue;
        run.result = runWith({{c.instance, "[" + p.rule + "]"}});
        run.writes = writesOf(root.calls(c.instance));
        outs.push_back(run.result.out);
        if (std::getenv("OBJECT_SCOPE_SHOW_RUNS") != nullptr)
            std::cout << "--- " << run.what << "\n" << fe::unescape(run.result.out) << "\n";
        runs.push_back(run);
    }

    std::vector<Answer> answers;
    for (const FaultRun &r : runs)
        answers.push_back({r.what, true, r.result});
    const std::vector<std::string> wellFormed = checkAnswers(answers);
    const std::vector<ObjectRows> rows = objectRows(outs);
    ASSERT_EQ(rows.size(), runs.size() + 1);
    EXPECT_EQ(judge(c, cmd, FaultRun{"clean", {"", "ctrl", "ctrl"}, &kTable[0], false, false, clean, cleanWrites},
                    rows[0], rows[0], cleanWrites),
              "");

    // OBJECT_SCOPE_SHOW_KNOWN set: the runs a known finding breaks are listed too.
    const bool showKnown = std::getenv("OBJECT_SCOPE_SHOW_KNOWN") != nullptr;
    std::map<const Row *, size_t> knownSeen;
    size_t bad = 0, known = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const FaultRun &r = runs[i];
        std::string verdict = wellFormed[i];
        if (verdict.empty())
            verdict = judge(c, cmd, r, rows[0], rows[i + 1], cleanWrites);
        const bool isKnown = *r.row->known && knownIn(*r.row, c, form);
        if (verdict.empty())
            continue;
        if (isKnown && wellFormed[i].empty()) {
            ++knownSeen[r.row];
            ++known;
            if (showKnown)
                std::cout << "known: " << c.name << " " << argsLine(c, cmd) << ", " << r.what << " [" << rowName(*r.row)
                          << "]: " << verdict << "\n"
                          << (std::string(std::getenv("OBJECT_SCOPE_SHOW_KNOWN")) == "out"
                                  ? "--- out\n" + fe::unescape(r.result.out) + "\n--- err\n" + r.result.err + "\n"
                                  : std::string());
            continue;
        }
        ++bad;
        ADD_FAILURE() << c.name << " " << argsLine(c, cmd) << ", " << r.what << " [" << rowName(*r.row)
                      << "]: " << verdict << "\n--- out\n"
                      << fe::unescape(r.result.out).substr(0, 2500);
    }
    // A finding the table names for this command still shows in it.
    for (const Row &row : kTable)
        if (*row.known && only == nullptr && knownIn(row, c, form) && formsIn(row, c.forms)) {
            EXPECT_GT(knownSeen[&row], 0u) << "the row " << rowName(row) << " (" << row.known << ") holds in "
                                           << argsLine(c, cmd) << ": take it out of its knownIn";
        }
    std::cout << "object scope " << c.name << " " << argsLine(c, cmd) << ": " << runs.size() << " runs, " << bad
              << " bad, " << known << " known;";
    for (const auto &f : perForm)
        std::cout << " " << f.first << " " << f.second;
    std::cout << "\n";
}

// The cases, dealt out in turn to the OBJECT_SCOPE_GROUPS executables built
// from this file; this one runs those of OBJECT_SCOPE_GROUP. A case is one
// command of one controller with the forms of one group. A read fails in
// every form of its kind in the commands that read the most of the
// controller's objects and in its writes (`kEveryForm`); as a failed request
// (IOC status 4, EIO, 0x22) in every command. The legacy control device
// carries the same requests and answers as the management interface, read
// by the same library: its reads fail in the forms of its own transport
// (IOC status 4, the driver's EIO). With the enclosure processor first, what
// its place changes in the views of drives and enclosures: a failed read
// (IOC status 4) and the walk's end (0x22).
const char *const kEveryForm[] = {"IT show",
                                  "IT show all",
                                  "IT e6/s2 start locate",
                                  "IR show",
                                  "IR show all",
                                  "IR vall show all",
                                  "IR add vd r1 drives=7:4-5",
                                  "IR e7/s4 add hotsparedrive",
                                  "IR e7/s4 start locate",
                                  "IR v1 del",
                                  "IR e7/s2 set offline",
                                  "IR e7/s2 set online",
                                  "IR e7/s3 delete hotsparedrive",
                                  "IR e7/s4 set bootdrive=on",
                                  "IR foreign fall import",
                                  "IR foreign fall del"};
const char *const kPlacedViews[] = {"show", "eall/sall show", "eall show", "vall show all"};

std::vector<Case> cases() {
    const std::set<std::string> failed = {"IOC status 4", "EIO", "0x22"};
    const std::set<std::string> transport = {"IOC status 4", "EIO"};
    const std::set<std::string> placing = {"IOC status 4", "0x22"};
    // Each controller with the forms of its reads (empty: per command, by
    // kEveryForm) and whether only the views its processor's place changes run.
    struct Tried {
        Controller c;
        std::set<std::string> forms;
        bool placedOnly;
    };
    const std::vector<Tried> controllers = {{itController(), {}, false},
                                            {irController(false), {}, false},
                                            {irController(true), transport, false},
                                            {sepFirst(itController(), "0"), placing, true},
                                            {sepFirst(irController(false), "0"), placing, true},
                                            {irForeignController(false), {}, false},
                                            {irForeignController(true), transport, false}};
    // OBJECT_SCOPE_FORMS set: only the forms it names ('|'-separated).
    const char *only = std::getenv("OBJECT_SCOPE_FORMS");
    std::vector<Case> all;
    for (const Tried &t : controllers) {
        for (const Command &cmd : t.c.commands) {
            std::set<std::string> forms = t.forms;
            if (forms.empty()) {
                bool every = false;
                for (const char *e : kEveryForm)
                    every = every || std::string(t.c.name) + " " + formOf(cmd) == e;
                forms = failed;
                for (const Form &f : kForms)
                    if (every)
                        forms.insert(f.name);
            }
            bool placed = !t.placedOnly;
            for (const char *v : kPlacedViews)
                placed = placed || formOf(cmd) == v;
            if (!placed)
                continue;
            for (const char *group : {"failed", "spoilt", "sense", "underrun"}) {
                Case k{t.c, cmd, group};
                k.controller.forms.clear();
                for (const Form &f : kForms)
                    if (f.group == std::string(group) && forms.count(f.name) &&
                        (only == nullptr || splitSet(only).count(f.name)))
                        k.controller.forms.insert(f.name);
                if (!k.controller.forms.empty())
                    all.push_back(k);
            }
        }
    }
    // OBJECT_SCOPE_EVERY_CASE set: every case in this executable (a look at
    // one while mending it, with a filter).
    if (std::getenv("OBJECT_SCOPE_EVERY_CASE") != nullptr)
        return all;
    std::vector<Case> mine;
    for (size_t i = OBJECT_SCOPE_GROUP; i < all.size(); i += OBJECT_SCOPE_GROUPS)
        mine.push_back(all[i]);
    return mine;
}

INSTANTIATE_TEST_SUITE_P(Commands, ObjectScope, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                             std::string n = std::string(info.param.controller.name) + info.param.command.form + "_" +
                                             info.param.group;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace
} // namespace answers
