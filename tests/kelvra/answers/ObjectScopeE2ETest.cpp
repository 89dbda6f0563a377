// A failure changes only its object. Over the IT controller (/c2) and the IR
// controller (/c3, through the management interface and through the legacy
// control device) of the by-hand root in the shapes real controllers have,
// every syntax of the IT and IR command processors runs in every selection
// form the grammar takes for it (`kSyntaxes`; a processor the build
// registers for these controllers with no row fails the table, unless
// `kNoRow` gives the reason): each command runs clean and then once per
// distinct read of its journal with that read failing in each fault form its
// kind of read can fail in (kForms: IOC status 4, 1 and 7, EIO, ETIMEDOUT,
// 0x22, a spoilt page, a CHECK CONDITION, data all 0xFF; the driver's EIO for
// its own callbacks): once, at its first ask, on every ask, and twice before
// it answers; and in sampled pairs of two reads failing (a fixed seed), whose
// answer is the two single answers combined. The shapes (`shapes()`): the
// rich controllers (two enclosures, one with an enclosure processor, one
// without, an expander, six or seven drives; on IR two RAID 1 volumes, a
// spare and two free drives, and for the foreign import and clear a foreign
// RAID 1 beside them); the same with the enclosure processor first in the
// device walk; two IR controllers (the second's answers under the first's
// failures); a degraded and a rebuilding volume; two enclosures behind an
// expander with an enclosure processor each; an IT enclosure seen under two
// handles (zoned); a drive outside any enclosure; a drive whose page names
// enclosure handle 0 (a configuration that contradicts itself: every command
// fails and writes nothing); a board with a PSoC. The syntaxes over the
// objects (drives, enclosures, volumes) and the controller views run every
// read; the other controller commands their own reads and a sample of those
// every command starts with (the library's start). The table below says,
// per kind of read, kind of object and, where they differ, fault form,
// which objects the failure may change and whether the answer may fail; the
// answer is compared with the clean one object by object (AnswerCheck.h,
// objectRows):
// - every object outside the scope has the rows of the clean answer, the
//   counts of a table are its rows, and a write on an object outside the
//   scope is sent as in the clean run and answers Success, and one whose
//   object's own information fails on every ask sends nothing and fails;
// - no run sends a write the clean run does not: the device written is the
//   one the clean run names;
// - the answer fails only where the table lets it;
// - a read that comes after the write of a command (the library's look
//   again at what it made) fails neither the write nor its answer;
// - what fails on every ask is not shown as read: an object whose
//   information fails keeps no unchanged row in a list that fails with it.
// The runs of a process are forked from one started copy of the program
// (KelvraRuns.h); each command's clean run is also made by the program
// started anew, and the two must answer and ask alike.
// An entry of `kKnown` names a finding today's build still has: the runs of
// its commands and reads may break the rules in the way it says, and at least
// one of them must; taking it out checks them. To look at runs while mending:
// OBJECT_SCOPE_ONLY=TEXT runs only the faults whose read names TEXT
// ("INQUIRY of drive 7:0, EIO, every ask"); OBJECT_SCOPE_FORMS the forms it
// names ('|'-separated); OBJECT_SCOPE_SHAPES the shapes; OBJECT_SCOPE_EVERY_CASE
// set puts every case in each executable (with a filter);
// OBJECT_SCOPE_SHOW_CLEAN prints the clean answers, OBJECT_SCOPE_SHOW_RUNS the
// faulted ones; OBJECT_SCOPE_SHOW_KNOWN set lists the runs a known finding
// breaks, "out" with their answers; OBJECT_SCOPE_NO_KNOWN set reports them as
// any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "ByHandRoot.h"
#include "CpFactory.h"
#include "E2EHelpers.h"
#include "GrammarHarness.h"
#include "ShapeMembers.h"
#include "JournalQuestion.h"
#include "KlvCpIds.h"
#include "KlvTokenCodes.h"
#include "KlvTokenNames.h"

namespace answers {
namespace {

using testsupport::RunResult;

// ---- The controllers ----------------------------------------------------

unsigned number(const std::string &text) { return static_cast<unsigned>(std::stoul(text, nullptr, 0)); }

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
    std::string form;       // after the controller's path
    std::string targets;    // the objects a write names, or that an enclosure view lists, '|'-separated
    bool listsFail;         // a list whose answer fails with the information of one of its objects
    bool hostDisks = false; // the host sees the volumes' disks (a deletion reads their partitions)
    // A text of the scenario and what it becomes for this command; null: none.
    const std::pair<const char *, const char *> *edit = nullptr;
    bool everyRead = true;  // every read of its journal fails (else its own and a sample of the start's)
    bool clock = false;     // what it writes carries the time
    bool objects = true;    // it names objects or shows the controller's (else a command of the controller alone)
    std::string named;      // of a view, the one object its selection names ("" several or none)
    uint32_t sample = 1;    // one in this many of its reads fail (the walk steps always)
    bool firstForm = true;  // its selection is the first form of its syntax
    bool perObject = false; // a write of its own to each object its selection names (several)
    unsigned processor = 0;
};

// The IR controller's IOC page 8 (device-persistence mapping), which setting
// a boot drive reads.
const std::pair<const char *, const char *> kIrIocPage8 = {
    R"({"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]})",
    R"({"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]},
       {"type": 1, "number": 8, "length": 24})"};

// The IT controller's, which its boot drive's setting reads too.
const std::pair<const char *, const char *> kItIocPage8 = {
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]})",
    R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]},
       {"type": 1, "number": 8, "length": 24})"};

struct Controller {
    std::string name;
    std::string family; // of the table: "IT" or "IR"
    unsigned instance;
    std::string path;
    bool legacy;
    std::vector<Device> devices; // in handle order: the order of the device walk
    std::vector<Volume> volumes; // in handle order: the order of the volume walk
    std::vector<Enclosure> enclosures;
    std::string boot;                        // the object the requested boot drive names
    std::map<unsigned, std::string> members; // of the driver instances in the scenario
    // The objects the syntaxes name: a drive in a managed enclosure
    // ("managed"), any drive ("any"), one outside an enclosure ("loose"), on IR
    // a free drive ("free"), two ("free2", as a drive list), a member and a
    // spare; an enclosure ("encl", its number) and a volume ("vd").
    std::map<std::string, std::string> roles;
    std::vector<std::pair<std::string, std::string>> edits; // of the scenario: a text and what it becomes
    bool everySyntax = true;                                // else the views and the writes over its objects
    bool foreign = false;                                   // the foreign configuration's writes run on it
    bool contradiction = false;  // its configuration contradicts itself: every command fails and writes nothing
    unsigned faulted;            // the driver instance whose reads fail
    std::set<std::string> forms; // the fault forms its reads fail in
    std::vector<Command> commands;
};

// Its SAS IO unit page 0 with four PHYs.
const char *const kItUnitPage =
    R"({"ext": 16, "number": 0, "length": 56, "set": [[12, 1, 2], [19, 1, "0xBB"], [39, 1, "0xBB"]]})";
const char *const kItUnitPage4 = R"({"ext": 16, "number": 0, "length": 96,
     "set": [[12, 1, 4], [19, 1, "0xBB"], [39, 1, "0xBB"], [59, 1, "0xBB"], [79, 1, "0xBB"]]})";

// A text with edits, each `from` found once.
std::string edited(std::string text, const std::vector<std::pair<std::string, std::string>> &edits) {
    for (const auto &e : edits) {
        const size_t at = text.find(e.first);
        if (at == std::string::npos)
            throw std::runtime_error("no " + e.first + " to edit");
        text.replace(at, e.first.size(), e.second);
    }
    return text;
}

// The IR members with a foreign RAID 1 (handle 1021) over two more drives
// of enclosure 3, behind the expander.
const std::string kIrForeignMembers = edited(
    kIrMembers, {{R"({"handle": 20, "sas")",
                  R"({"handle": 16, "sas": "0x5000000000001020", "enclosure": 3, "slot": 1, "parent": 30, "phy": 5},
    {"handle": 17, "sas": "0x5000000000001021", "enclosure": 3, "slot": 2, "parent": 30, "phy": 6},
    {"handle": 20, "sas")"},
                 {R"({"type": 2, "disks": [11, 12], "handle": 1022}])",
                  R"({"type": 2, "disks": [11, 12], "handle": 1022},
              {"type": 2, "disks": [16, 17], "handle": 1021, "inactive": true}])"}});

Controller itController() {
    Controller c;
    c.name = "IT";
    c.family = "IT";
    c.instance = 0;
    c.faulted = 0;
    c.path = "/c2";
    c.legacy = false;
    c.devices = {{9, "drive 6:0", "drive", 1, 0, 0},   {10, "drive 6:1", "drive", 1, 0, 1},
                 {11, "drive 6:2", "drive", 1, 30, 5}, {12, "drive 6:3", "drive", 1, 30, 6},
                 {13, "drive 6:4", "drive", 1, 30, 7}, {14, "drive :0", "drive", 3, 30, 4},
                 {20, "encl 6", "sep", 1, 0, 3},       {30, "", "expander", 0, 0, 2}};
    c.enclosures = {{1, true}, {3, false}};
    c.boot = "drive 6:0";
    c.members = {{0, kItMembers}};
    c.roles = {{"managed", "drive 6:2"}, {"any", "drive 6:2"}, {"loose", "drive :0"}, {"encl", "6"}};
    return c;
}

Controller irController(bool legacy) {
    Controller c;
    c.name = legacy ? "IR legacy" : "IR";
    c.family = "IR";
    c.instance = 1;
    c.faulted = 1;
    c.path = "/c3";
    c.legacy = legacy;
    c.devices = {{9, "drive 7:0", "member", 2, 0, 0, 0, "vd 1"},
                 {10, "drive 7:1", "member", 2, 0, 1, 1, "vd 1"},
                 {11, "drive 7:2", "member", 2, 0, 2, 2, "vd 2"},
                 {12, "drive :0", "member", 3, 30, 4, 3, "vd 2"},
                 {13, "drive 7:3", "spare", 2, 0, 3, 4},
                 {14, "drive 7:4", "free", 2, 0, 5},
                 {15, "drive 7:5", "free", 2, 0, 6},
                 {20, "encl 7", "sep", 2, 0, 7},
                 {30, "", "expander", 0, 0, 4}};
    c.volumes = {{1022, "vd 2"}, {1023, "vd 1"}};
    c.enclosures = {{2, true}, {3, false}};
    c.boot = "drive 7:0";
    c.members = {{1, kIrMembers}};
    c.roles = {{"managed", "drive 7:4"}, {"any", "drive 7:4"}, {"loose", "drive :0"},
               {"free", "drive 7:4"},    {"free2", "7:4-5"},   {"member", "drive 7:2"},
               {"spare", "drive 7:3"},   {"encl", "7"},        {"vd", "1"}};
    if (legacy)
        c.everySyntax = false;
    return c;
}

// A text that lives as long as the test (the renamed objects).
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
    const std::string was = c.name == "IT" ? "6" : "7";
    const auto rename = [&](const std::string &text) {
        return replaced(replaced(text, "drive " + was + ":", "drive " + eid + ":"), "encl " + was, "encl " + eid);
    };
    c.name += " SEP first";
    for (Device &d : c.devices) {
        d.object = kept(rename(d.object));
        if (std::string(d.kind) == "sep")
            d.handle = 8;
    }
    std::stable_sort(c.devices.begin(), c.devices.end(),
                     [](const Device &a, const Device &b) { return a.handle < b.handle; });
    c.boot = rename(c.boot);
    for (auto &r : c.roles) {
        r.second = rename(r.second);
        if (r.first == "encl")
            r.second = eid;
        if (r.first == "free2")
            r.second = replaced(r.second, was + ":", eid + ":");
    }
    for (auto &m : c.members)
        m.second = replaced(replaced(m.second, R"("sep": 20)", R"("sep": 8)"), R"({"handle": 20,)", R"({"handle": 8,)");
    c.everySyntax = false;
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
    c.devices.insert(c.devices.begin() + 7, {{16, "drive :1", "member", 3, 30, 5, 4, "vd 3"},
                                             {17, "drive :2", "member", 3, 30, 6, 5, "vd 3"}});
    c.volumes.insert(c.volumes.begin(), {1021, "vd 3"});
    c.members = {{1, kIrForeignMembers}};
    c.roles["foreign"] = "vd 3|drive :1|drive :2";
    c.foreign = true;
    c.everySyntax = false;
    return c;
}

// The second IR controller (driver instance 2, /c4): a RAID 1 over the
// drives of slots 0 and 1 of its enclosure (SEP 20, device id 3) and a free
// drive in slot 2. Its answers while the first IR controller's reads fail:
// no object of its own is in any scope.
const char *const kIrSecond = R"({"instance": 2, "kind": "ir", "ioc": {"adapterType": 6, "bus": 6},
   "pages": [
     {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 151], [16, 1, 3], [24, 2, 7000], [26, 2, 2]]},
     {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimIR 4000-8q"], [60, 16, "IR00445566"]]},
     {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000654322"]]},
     {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]},
     {"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000002019"]]}],
   "enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E4F00", "flags": 1, "slots": 8, "sep": 20, "level": 3}],
   "devices": [
     {"handle": 9, "sas": "0x5000000000002019", "enclosure": 2, "slot": 0, "parent": 0, "phy": 0},
     {"handle": 10, "sas": "0x500000000000201a", "enclosure": 2, "slot": 1, "parent": 0, "phy": 1},
     {"handle": 11, "sas": "0x500000000000201b", "enclosure": 2, "slot": 2, "parent": 0, "phy": 2},
     {"handle": 20, "sas": "0x500A0B0C0D0E4F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001", "type": 13,
      "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]},
      "parent": 0, "phy": 7}],
   "volumes": [{"type": 2, "disks": [9, 10], "handle": 1023}]})";

Controller irNeighbour() {
    Controller c;
    c.name = "IR second";
    c.family = "IR";
    c.instance = 2;
    c.faulted = 1;
    c.path = "/c4";
    c.legacy = false;
    c.devices = {{9, "drive 3:0", "member", 2, 0, 0, 0, "vd 1"},
                 {10, "drive 3:1", "member", 2, 0, 1, 1, "vd 1"},
                 {11, "drive 3:2", "free", 2, 0, 2},
                 {20, "encl 3", "sep", 2, 0, 7}};
    c.volumes = {{1023, "vd 1"}};
    c.enclosures = {{2, true}};
    c.boot = "drive 3:0";
    c.members = {{1, kIrMembers}};
    c.roles = {{"managed", "drive 3:2"}, {"any", "drive 3:2"}, {"free", "drive 3:2"},
               {"member", "drive 3:1"},  {"encl", "3"},        {"vd", "1"}};
    c.edits = {{R"(
]})",
                ",\n  " + std::string(kIrSecond) + "\n]}"}};
    c.everySyntax = false;
    return c;
}

// IR: v1 degraded (the member in slot 1 offline), v2 rebuilding (the drive
// of enclosure 3 rebuilding, half done).
Controller irDegraded() {
    Controller c = irController(false);
    c.name = "IR degraded";
    c.members = {{1, edited(kIrMembers, {{R"({"type": 2, "disks": [9, 10], "handle": 1023})",
                                          R"({"type": 2, "disks": [9, 10], "handle": 1023, "state": 4,
                                               "diskStates": [7, 2], "offlineReasons": [0, 0]})"},
                                         {R"({"type": 2, "disks": [11, 12], "handle": 1022})",
                                          R"({"type": 2, "disks": [11, 12], "handle": 1022, "state": 4,
                                               "diskStates": [7, 6], "indicator": [1, 2048000, 1024000, 600]})"}})}};
    c.everySyntax = false;
    return c;
}

// IR: a second enclosure with its own enclosure processor (SEP 21, device
// id 8) behind the expander: the v2 member of its slot 0 and the free drives
// in slots 1 and 2.
Controller irTwoEnclosures() {
    Controller c = irController(false);
    c.name = "IR two enclosures";
    c.members = {{1, edited(kIrMembers,
                            {{R"({"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4, "level": 1})",
                              R"({"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 1, "slots": 4, "sep": 21,
                                  "level": 3})"},
                             {R"("enclosure": 2, "slot": 4, "parent": 0, "phy": 5)",
                              R"("enclosure": 3, "slot": 1, "parent": 30, "phy": 5)"},
                             {R"("enclosure": 2, "slot": 5, "parent": 0, "phy": 6)",
                              R"("enclosure": 3, "slot": 2, "parent": 30, "phy": 6)"},
                             {R"({"handle": 30, "sas")",
                              R"({"handle": 21, "sas": "0x500A0B0C0D0E2F3E", "enclosure": 3, "slot": 3,
     "deviceInfo": "0x4001", "type": 13, "vendor": "SIMENCL", "product": "SIM BACKPLANE",
     "ses": {"elements": [[23, 4], [2, 1], [3, 2], [4, 1]]}, "parent": 30, "phy": 7},
    {"handle": 30, "sas")"}})}};
    c.devices = {{9, "drive 7:0", "member", 2, 0, 0, 0, "vd 1"},
                 {10, "drive 7:1", "member", 2, 0, 1, 1, "vd 1"},
                 {11, "drive 7:2", "member", 2, 0, 2, 2, "vd 2"},
                 {12, "drive 8:0", "member", 3, 30, 4, 3, "vd 2"},
                 {13, "drive 7:3", "spare", 2, 0, 3, 4},
                 {14, "drive 8:1", "free", 3, 30, 5},
                 {15, "drive 8:2", "free", 3, 30, 6},
                 {20, "encl 7", "sep", 2, 0, 7},
                 {21, "encl 8", "sep", 3, 30, 7},
                 {30, "", "expander", 0, 0, 4}};
    c.enclosures = {{2, true}, {3, true}};
    c.roles = {{"managed", "drive 8:1"}, {"any", "drive 8:1"},   {"free", "drive 8:1"}, {"free2", "8:1-2"},
               {"member", "drive 8:0"},  {"spare", "drive 7:3"}, {"encl", "8"},         {"vd", "2"}};
    c.everySyntax = false;
    return c;
}

// IR: the free drive of slot 5 outside any enclosure (its page names none:
// the controller's own, handle 1, not managed).
Controller irLoose() {
    Controller c = irController(false);
    c.name = "IR loose";
    c.members = {{1, edited(kIrMembers, {{R"("enclosure": 2, "slot": 5, "parent": 0, "phy": 6)",
                                          R"("slot": 5, "parent": 0, "phy": 6)"}})}};
    for (Device &d : c.devices)
        if (d.handle == 15) {
            d.object = "drive :5";
            d.encl = 1;
        }
    c.enclosures.push_back({1, false});
    c.roles["free2"] = "7:4";
    c.roles["loose"] = "drive :5";
    c.everySyntax = false;
    return c;
}

// IT: enclosure 1 seen under two handles (zoned), its SEP (20) seen again as
// handle 22 under enclosure handle 2, which holds slots 3 and 4: one
// enclosure (device id 5) of five drives.
Controller itZoned() {
    Controller c = itController();
    c.name = "IT zoned";
    c.members = {
        {0,
         edited(kItMembers,
                {{R"({"handle": 3, "logicalId": "0x500A0B0C0D0E3F00", "flags": 0, "slots": 4, "level": 1})",
                  R"({"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 22,
                                  "level": 3})"},
                 {R"("enclosure": 1, "slot": 3, "parent": 30)", R"("enclosure": 2, "slot": 3, "parent": 30)"},
                 {R"("enclosure": 1, "slot": 4, "parent": 30)", R"("enclosure": 2, "slot": 4, "parent": 30)"},
                 {R"({"handle": 14, "sas": "0x5000C5000000000E", "enclosure": 3, "slot": 0, "parent": 30, "phy": 4},)",
                  ""},
                 {R"({"handle": 30, "sas")",
                  R"({"handle": 22, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 12, "deviceInfo": 16385,
     "type": 13, "vendor": "SIMENCL", "product": "SIM BACKPLANE",
     "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}, "parent": 30, "phy": 3},
    {"handle": 30, "sas")"}})}};
    c.devices = {{9, "drive 5:0", "drive", 1, 0, 0},   {10, "drive 5:1", "drive", 1, 0, 1},
                 {11, "drive 5:2", "drive", 1, 30, 5}, {12, "drive 5:3", "drive", 2, 30, 6},
                 {13, "drive 5:4", "drive", 2, 30, 7}, {20, "encl 5", "sep", 1, 0, 3},
                 {22, "encl 5", "sep", 2, 30, 3},      {30, "", "expander", 0, 0, 2}};
    c.enclosures = {{1, true}, {2, true}};
    c.boot = "drive 5:0";
    c.roles = {{"managed", "drive 5:3"}, {"any", "drive 5:3"}, {"encl", "5"}};
    c.everySyntax = false;
    return c;
}

// A drive whose page names enclosure handle 0, which no enclosure has: the
// controller's configuration contradicts itself.
Controller enclosureZero(Controller c) {
    c.name += " enclosure 0";
    c.contradiction = true;
    c.everySyntax = false;
    for (auto &m : c.members)
        m.second = c.family == "IT" ? edited(m.second, {{R"("enclosure": 1, "slot": 3, "parent": 30)",
                                                         R"("enclosure": 0, "slot": 3, "parent": 30)"}})
                                    : edited(m.second, {{R"("enclosure": 2, "slot": 4, "parent": 0, "phy": 5)",
                                                         R"("enclosure": 0, "slot": 4, "parent": 0, "phy": 5)"}});
    return c;
}

// IT: a board with a PSoC (its version register read on a controller of
// device id 0x00AC) and the images its views read.
Controller itPsoc() {
    Controller c = itController();
    c.name = "IT PSoC";
    c.members = {{0, std::string(R"("facts": {"msgVersion": "0x0206", "capabilities": 8},
                "images": [{"type": 0, "size": 1024},
                           {"type": 1, "size": 512, "set": [[20, 4, "0x18010203"], [28, 4, "0x1A000500"]]},
                           {"type": 10, "size": 16777216}],
                "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "version": [0, 0, 0, 0, 0, 3, 1, 4]}, )") +
                         kItMembers}};
    c.edits = {{"[14, 2, 230]", "[14, 2, 172]"}};
    c.everySyntax = false;
    return c;
}

// ---- The syntaxes -------------------------------------------------------

// What a syntax is: a list that fails with the information of one of its
// objects; a view or write over objects, whose every read fails in the runs
// (else a command of the controller alone: its own reads and a sample of
// those every command starts with); what it writes carries the time; the
// host sees the volumes' disks; it reads IOC page 8; it acts on the foreign
// configuration (it runs on the controllers that have one, and only it).
enum SyntaxFlags : unsigned {
    kList = 1,
    kObjects = 2,
    kClock = 4,
    kHostDisks = 8,
    kPage8 = 16,
    kForeign = 32,
};

// One syntax of the IT and IR processors: the families it is for, the line
// after the controller's path with its selection ({drive}, {encl}, {vd},
// {phy}, {lane}; {free2}: two free drives as a drive list) and, for
// {drive}, the role of the drive it names (Controller::roles).
struct Syntax {
    const char *families;
    const char *line;
    const char *role;
    unsigned flags;
};

// In the order of the help table. The files the lines name are made in each
// root (pd.bin, fw.rom, blob.bin, vpd.txt); the others are written.
const Syntax kSyntaxes[] = {
    // Views and writes over the objects.
    {"IT|IR", " show", "", kList | kObjects},
    {"IT|IR", " show all", "", kList | kObjects},
    {"IR", " add vd r1 drives={free2}", "", kObjects},
    {"IT|IR", "{encl} show", "", kObjects},
    {"IT|IR", "{encl} show all", "", kObjects},
    {"IT|IR", "{encl} show status", "", kObjects},
    {"IT|IR", "{encl} show phyerrorcounters", "", kObjects},
    {"IR", "{vd} del", "", kObjects | kHostDisks},
    {"IR", "{vd} del force", "", kObjects | kHostDisks},
    {"IR", " delete config force", "", kObjects | kHostDisks},
    {"IR", "{fall} show all", "", kList | kObjects | kForeign},
    {"IR", "{fall} del", "", kObjects | kForeign},
    {"IR", "{fall} import", "", kObjects | kForeign},
    {"IT|IR", "{drive} show", "any", kList | kObjects},
    {"IT|IR", "{drive} show all", "any", kList | kObjects},
    {"IT|IR", "{drive} start locate", "managed", kObjects},
    {"IT|IR", "{drive} stop locate", "managed", kObjects},
    {"IR", "{drive} add hotsparedrive", "free", kObjects},
    {"IR", "{drive} delete hotsparedrive", "spare", kObjects},
    {"IR", "{drive} set online", "member", kObjects},
    {"IR", "{drive} set offline", "member", kObjects},
    {"IR", "{vd} show", "", kList | kObjects},
    {"IR", "{vd} show all", "", kList | kObjects},
    {"IT", "{drive} download src=pd.bin", "any", kObjects},
    {"IT", "{drive} download src=pd.bin mode=7", "any", kObjects},
    {"IT", "{drive} set bootdrive=on", "any", kObjects | kPage8},
    {"IR", "{drive} set bootdrive=on", "free", kObjects | kPage8},
    {"IR", "{vd} set bootdrive=on", "", kObjects | kPage8},
    // The controller's own.
    {"IT|IR", "{encl} set time=systemtime", "", kClock},
    {"IT|IR", " delete events", "", 0},
    {"IT|IR", " show events", "", 0},
    {"IT", " show eventcounters type=sas", "", 0},
    {"IT", " delete eventcounters type=sas", "", 0},
    {"IR", "{vd} start cc", "", 0},
    {"IR", "{vd} stop cc", "", 0},
    {"IR", "{drive} download src=pd.bin mode=7", "any", 0},
    {"IT|IR", "{encl} download src=pd.bin mode=5", "", 0},
    {"IT|IR", "{encl} download src=pd.bin mode=e", "", 0},
    {"IT|IR", "{encl} download mode=f", "", 0},
    {"IT", "{drive} download src=pd.bin mode=e", "any", 0},
    {"IT", "{drive} download mode=f", "any", 0},
    {"IT|IR", " download file=fw.rom", "", 0},
    {"IT", " set sbr", "", 0},
    {"IT|IR", "{phy} show", "", 0},
    {"IT", "{phy} show phyerrorcounters", "", 0},
    {"IT", "{phy} show phyevents", "", 0},
    {"IT", "{lane} show", "", 0},
    {"IT", "{phy} set state=on", "", 0},
    {"IT", "{phy} reset", "", 0},
    {"IT", "{phy} reset hard", "", 0},
    {"IT|IR", "{phy} reset errorlog", "", 0},
    {"IT|IR", " restart", "", 0},
    {"IT|IR", " set assemblynumber=ASM12345", "", 0},
    {"IT|IR", " show assemblynumber", "", 0},
    {"IT|IR", " set tracernumber=TRC12345", "", 0},
    {"IT|IR", " show tracernumber", "", 0},
    {"IT|IR", " show boardname", "", 0},
    {"IT|IR", " set sasadd=5abcdef000123400", "", 0},
    {"IT|IR", " set sasaddhi=5abcdef sasaddlow=0012340", "", 0},
    {"IT|IR", " show sasadd", "", 0},
    {"IT", "{phy} compare linkspeed=12", "", 0},
    {"IT", " set updatevpd file=vpd.txt", "", 0},
    {"IT", " show vpd", "", 0},
    {"IT", " erase nvsram", "", 0},
    {"IT", " erase fwbackup", "", 0},
    {"IT", " erase bootservices", "", 0},
    {"IT", " erase all excludemfg", "", 0},
    {"IT", " erase perconfpage", "", 0},
    {"IT", " erase mpb", "", 0},
    {"IT", " download efibios file=blob.bin", "", 0},
    {"IT", " download cpld file=blob.bin", "", 0},
    {"IT", " download psoc file=blob.bin", "", 0},
    {"IT", " download bios file=blob.bin", "", 0},
    {"IT", " download fcode file=blob.bin", "", 0},
    {"IT", " compare bios ver=1.0", "", 0},
    {"IT", " compare fwprodid ver=1", "", 0},
    {"IT", " compare ssid ver=1", "", 0},
    {"IT", " compare firmware ver=1.0", "", 0},
    {"IT|IR", " get bios file=bios.out", "", 0},
    {"IT|IR", " get firmware file=fw.out", "", 0},
    {"IT|IR", " get mpb file=mpb.out", "", 0},
    {"IT|IR", " get fwbackup file=backup.out", "", 0},
    {"IT|IR", " get nvdata file=nvdata.out", "", 0},
    {"IT|IR", " get flash file=flash.out", "", 0},
    {"IT", " set oob mode=pcie maxpayloadsize=64 maxpacketsize=64", "", 0},
    {"IT", " show oob", "", 0},
    {"IT", " show htbparams", "", 0},
    {"IT", " set htbparams=off", "", 0},
    {"IT", " set htbparams=on maxsize=8 minsize=1 decrementsize=1", "", 0},
    {"IT", " show security spdm slotgroup=0 slot=0", "", 0},
    {"IT", " export security spdm slotgroup=0 slot=0 subject=blob.bin file=csr.out", "", 0},
    {"IT", " import security spdm slotgroup=0 slot=0 file=blob.bin", "", 0},
    {"IT", " set security spdm slotgroup=0 slot=0 invalidate force", "", 0},
    {"IT", " get security spdm slotgroup=0 slot=0 file=spdm.out", "", 0},
    {"IT|IR", " show temperature", "", 0},
    {"IT", " show refclk", "", 0},
    {"IT", " set refclk=1", "", 0},
    {"IT", " show perst", "", 0},
    {"IT", " set perst=1", "", 0},
    {"IT", " db register type=trace size=64", "", 0},
    {"IT", " db query type=trace", "", 0},
    {"IT", " db read type=trace file=trace.out", "", 0},
    {"IT", " db release type=trace", "", 0},
    {"IT", " db unregister type=trace", "", 0},
    {"IT", " db get type=all", "", 0},
    {"IT", " db delete type=all", "", 0},
    {"IT", " db set master=1", "", 0},
};

// The processors the build registers for IT and IR controllers that no
// syntax above runs, with the reason.
const std::map<unsigned, const char *> kNoRow = {
    {TOKEN_CPID_HELP, "help answers from its own table and reads no controller"},
    {TOKEN_COMPARE, "the compare processor registers this id beside its own, but the grammar gives every compare "
                    "form its own id (80), which the table runs"},
    {TOKEN_CPID_SYSTEM_SHOW,
     "the system views (show, show all, show ctrlcount, show file=) name no controller: they answer for every "
     "controller, the RAID ones too, and the answer table runs them"},
};

bool hasFamily(const char *families, const std::string &family) {
    std::istringstream in(families);
    for (std::string f; std::getline(in, f, '|');)
        if (f == family)
            return true;
    return false;
}

// "drive E:S" as the selection that names it: "/eE/sS", or "/sS" outside an
// enclosure.
std::string drivePath(const std::string &object) {
    const std::string place = object.substr(6);
    const std::string e = place.substr(0, place.find(':')), s = place.substr(place.find(':') + 1);
    return e.empty() ? "/s" + s : "/e" + e + "/s" + s;
}

std::string enclosureOf(const std::string &object) {
    const std::string place = object.substr(6);
    return place.substr(0, place.find(':'));
}

bool isDrive(const Device &d) { return std::string(d.object).compare(0, 6, "drive ") == 0; }

// The drives a selection of all drives names: of enclosure `e` ("*" every
// managed one, "" none).
std::string drivesIn(const Controller &c, const std::string &e) {
    std::string out;
    for (const Device &d : c.devices)
        if (isDrive(d) && (e == "*" ? !enclosureOf(d.object).empty() : enclosureOf(d.object) == e))
            out += (out.empty() ? "" : "|") + std::string(d.object);
    return out;
}

// A selection of a syntax: its text and the objects a write over it names.
struct Selection {
    std::string text, targets;
};

std::vector<Selection> selections(const Controller &c, const std::string &kind, const std::string &role, bool view) {
    std::vector<Selection> out;
    const auto roleOf = [&](const std::string &r) {
        const auto it = c.roles.find(r);
        return it == c.roles.end() ? std::string() : it->second;
    };
    if (kind == "drive") {
        const std::string one = roleOf(role);
        if (one.empty())
            return out;
        std::string targets = one;
        // A member's state rests on its volume's.
        for (const Device &d : c.devices)
            if (d.object == one && *d.volume && role == "member")
                targets += "|" + std::string(d.volume);
        out.push_back({drivePath(one), targets});
        // A range from it to the next slot of its enclosure that holds a drive.
        if (!enclosureOf(one).empty()) {
            const unsigned slot = number(one.substr(one.find(':') + 1));
            for (unsigned next = slot + 1; next < slot + 4; ++next) {
                const std::string other = "drive " + enclosureOf(one) + ":" + std::to_string(next);
                if (drivesIn(c, enclosureOf(one)).find(other) == std::string::npos)
                    continue;
                out.push_back({"/e" + enclosureOf(one) + "/s" + std::to_string(slot) + "-" + std::to_string(next),
                               one + "|" + other});
                break;
            }
        }
        const std::string e = enclosureOf(one).empty() ? roleOf("encl") : enclosureOf(one);
        if (!e.empty())
            out.push_back({"/e" + e + "/sall", drivesIn(c, e)});
        out.push_back({"/eall/sall", drivesIn(c, "*")});
        out.push_back({"/sall", drivesIn(c, "")});
        const std::string loose = roleOf("loose");
        if ((view || role == "any") && !loose.empty() && loose != one)
            out.push_back({drivePath(loose), loose});
    } else if (kind == "encl") {
        const std::string e = roleOf("encl");
        std::string all;
        for (const Device &d : c.devices)
            if (std::string(d.kind) == "sep" && all.find(d.object) == std::string::npos)
                all += (all.empty() ? "" : "|") + std::string(d.object);
        if (!e.empty())
            out.push_back({"/e" + e, "encl " + e});
        out.push_back({"/eall", all});
    } else if (kind == "vd") {
        const std::string v = roleOf("vd");
        std::string all;
        for (const Volume &vol : c.volumes)
            if (c.foreign ? vol.handle != 1021 : true)
                all += (all.empty() ? "" : "|") + std::string(vol.object);
        if (!v.empty())
            out.push_back({"/v" + v, "vd " + v});
        if (all.find('|') != std::string::npos)
            out.push_back({"/v1-2", "vd 1|vd 2"});
        out.push_back({"/vall", all});
    } else if (kind == "fall") {
        out.push_back({"/fall", roleOf("foreign")});
    } else if (kind == "phy") {
        out.push_back({"/p0", "ctrl"});
        out.push_back({"/p0-1", "ctrl"});
        out.push_back({"/pall", "ctrl"});
    } else if (kind == "lane") {
        out.push_back({"/ln0", "ctrl"});
        out.push_back({"/lnall", "ctrl"});
    }
    return out;
}

// The processor the grammar gives a command line, or 0 when it does not
// take the line.
unsigned processorOf(const std::string &line) {
    const ParseOutcome p = runGrammar(line + " J");
    return p.result == 0 && p.mwcli ? p.proc : 0;
}

// The commands of a syntax over a controller: one per selection form the
// grammar takes.
std::vector<Command> commandsOf(const Controller &c, const Syntax &s) {
    std::vector<Command> out;
    std::string line = s.line;
    const size_t open = line.find('{');
    std::vector<Selection> forms = {{"", ""}};
    std::string kind;
    if (open != std::string::npos && line.compare(open, 7, "{free2}") != 0) {
        kind = line.substr(open + 1, line.find('}') - open - 1);
        forms = selections(c, kind, s.role,
                           (s.flags & kList) != 0 || std::string(s.line).find(" show") != std::string::npos);
    }
    for (const Selection &sel : forms) {
        Command cmd;
        cmd.form = line;
        cmd.firstForm = &sel == &forms.front();
        std::string targets = sel.targets;
        if (!kind.empty())
            cmd.form.replace(open, kind.size() + 2, sel.text);
        const size_t free2 = cmd.form.find("{free2}");
        if (free2 != std::string::npos) {
            const auto it = c.roles.find("free2");
            if (it == c.roles.end())
                continue;
            cmd.form.replace(free2, 7, it->second);
            // "E:S-T" names the drives of slots S to T.
            const std::string e = it->second.substr(0, it->second.find(':'));
            const std::string range = it->second.substr(it->second.find(':') + 1);
            const size_t dash = range.find('-');
            const unsigned from = number(range.substr(0, dash)),
                           to = dash == std::string::npos ? from : number(range.substr(dash + 1));
            for (unsigned slot = from; slot <= to; ++slot)
                targets += (targets.empty() ? "" : "|") + std::string("drive ") + e + ":" + std::to_string(slot);
        }
        cmd.processor = processorOf(c.path + cmd.form);
        if (cmd.processor == 0)
            continue;
        const bool show = cmd.form.find(" show") != std::string::npos;
        // A view lists its objects (an enclosure view the enclosures it
        // lists); one that names them, those.
        const bool every = sel.text.find("all") != std::string::npos;
        cmd.perObject = (every || sel.text.find('-') != std::string::npos) && targets.find('|') != std::string::npos;
        cmd.targets = show && kind != "encl" && every ? "" : targets;
        if (show && sel.text.find("all") == std::string::npos && !kind.empty() &&
            targets.find('|') == std::string::npos)
            cmd.named = targets;
        cmd.listsFail = (s.flags & kList) != 0;
        cmd.hostDisks = (s.flags & kHostDisks) != 0;
        cmd.edit = (s.flags & kPage8) == 0 ? nullptr : c.family == "IT" ? &kItIocPage8 : &kIrIocPage8;
        cmd.everyRead = (s.flags & kObjects) != 0;
        cmd.objects = (s.flags & kObjects) != 0 || kind == "drive" || kind == "encl" || kind == "vd" || kind == "fall";
        cmd.clock = (s.flags & kClock) != 0;
        out.push_back(cmd);
    }
    return out;
}

// The commands a controller runs: on a controller with a foreign
// configuration its writes alone; elsewhere every syntax of its family, or
// (everySyntax false) its views and writes over objects.
std::vector<Command> commandsOf(const Controller &c) {
    std::vector<Command> out;
    for (const Syntax &s : kSyntaxes) {
        if (!hasFamily(s.families, c.family) || ((s.flags & kForeign) != 0) != c.foreign)
            continue;
        if (!c.everySyntax && (s.flags & kObjects) == 0)
            continue;
        for (const Command &cmd : commandsOf(c, s))
            out.push_back(cmd);
    }
    return out;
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
    const char *commands = ""; // the command forms the row is for, '|'-separated; "" all; "@ctrl" the controller's own
    const char *forms = "";    // the fault forms the row is for, '|'-separated, a trailing '*' any end; "" all
};

// Command forms, '*' any text but a '/', '**' any text.
const char *const kShowAll = "show all";
const char *const kEnclosureViews = "e* show|e* show all";
const char *const kDriveViews = "e*/s* show|e*/s* show all|s* show|s* show all";
const char *const kAddVd = "add vd **";
const char *const kForeignWrites = "fall import|fall del|fall show all";
const char *const kDriveStates = "e*/s* set offline|e*/s* set online|s* set offline|s* set online";
const char *const kBootDrive = "e*/s* set bootdrive=on|s* set bootdrive=on|v* set bootdrive=on";
const char *const kVolumeReports = "v* show all";

// The failure handling of the IT and IR libraries and of their commands:
// what each read failing leaves changed. One row per kind of read and kind of
// object (and, where the commands differ, per command); the first that
// matches is taken.
const Row kTable[] = {
    // A command of the controller alone (its properties, images, events,
    // PHYs, lanes, diagnostics): its answer rests on what it reads.
    {"", "*", "", kAnswer, kEnds, "@ctrl"},
    // The controller information ends at IOC page 0 and manufacturing
    // pages 0 and 5, on IR also at the RAID configuration; the IT drive list
    // at manufacturing page 7; the drive table of the controller view at BIOS
    // page 2; the IR volume list at IOC page 6, the IR properties at
    // manufacturing page 10, the IR volume creation at manufacturing page 4.
    {"", "IOC page 0", "ctrl", kAnswer, kEnds},
    {"", "manufacturing page 0", "ctrl", kAnswer, kEnds},
    {"", "manufacturing page 5", "ctrl", kAnswer, kEnds},
    {"IT", "manufacturing page 7", "ctrl", kAnswer, kEnds},
    {"", "BIOS page 2", "ctrl", kAnswer, kEnds},
    {"IR", "RAID configuration page", "ctrl", kAnswer, kEnds},
    {"IR", "IOC page 6", "ctrl", kAnswer, kEnds},
    {"IR", "manufacturing page 10", "ctrl", kAnswer, kEnds},
    {"IR", "manufacturing page 4", "ctrl", kAnswer, kEnds},
    // The boot drive is set in the form its mapping mode gives.
    {"", "IOC page 8", "ctrl", kAnswer, kEnds, kBootDrive},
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
    // A drive's download sets the IO unit's missing-device delays first.
    {"IT", "SAS IO unit page 1", "ctrl", kAnswer, kEnds, "e*/s* download **|s* download **|e* download **"},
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
    // The board's PSoC, asked through the IOC's toolbox: what the
    // controller's answer makes of it is not yet told apart.
    {"IT", "toolbox", "ctrl", kAnswer, kEnds},
    // The walks: a step that fails ends the walk; the objects it and the
    // later steps bring are not read. A command that names only devices
    // found before answers for them; a view that rests on the whole list
    // fails with the step, showing what was found (on IT the controller's
    // views; its drive and enclosure views show none of it). Wider, by the
    // IR library: the volumes' member lists and the configuration that a
    // volume's creation reads rest on the whole list, which alone tells a
    // missing member.
    {"IT", "device walk step", "walk", kAnswer, kFails,
     "e*/s* show|e*/s* show all|s* show|s* show all|e* show|e* show all"},
    // So do the writes over every drive of a selection, and an enclosure's
    // download, which rests on the expanders the walk brings.
    {"IT", "device walk step", "walk", kAnswer, kFails, "e*/sall **|sall **"},
    {"", "device walk step", "walk", kAnswer, kFails, "e* download **"},
    {"IT", "device walk step", "walk", kAfter, kFails, "show|show all"},
    {"IR", "device walk step", "walk", kAfter, kEnds, "show all|e* show|e* show all"},
    {"IR", "device walk step", "walk", kAfter | kVolumes, kEnds, kVolumeReports},
    {"IR", "device walk step", "walk", kAnswer, kEnds, kAddVd},
    {"IR", "device walk step", "walk", kAnswer, kEnds, kDriveStates},
    // The IR writes over every drive of a selection rest on the whole list.
    {"IR", "device walk step", "walk", kAnswer, kEnds, "e*/sall **|sall **"},
    // The foreign configuration's view rests on every device of it that the
    // walk brings.
    {"IR", "device walk step", "walk", kAnswer, kEnds, "fall show all"},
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
    {"IR", "SAS device page 0", "member", kOwn | kItsVolume, kFails, kVolumeReports},
    {"IR", "SAS device page 0", "", kOwn, kFails},
    // A member left out fails its volume's report, which lists the members
    // that could be read.
    {"IR", "SAS enclosure page 0", "encl", kOwn | kItsVolume, kFails, kVolumeReports},
    {"", "SAS enclosure page 0", "encl", kOwn, kLeftOut},
    {"", "SAS expander page 1", "", kOwn, kLogged},
    {"", "SAS PHY page 0", "", kOwn, kLogged},
    {"IT", "INQUIRY", "", kOwn, kFails},
    {"IR", "INQUIRY", "sep", kOwn, kFails},
    {"IR", "INQUIRY", "member", kOwn | kItsVolume, kFails, kVolumeReports},
    {"IR", "INQUIRY", "", kOwn, kLeftOut},
    {"", "INQUIRY VPD page *", "", kOwn, kLogged},
    {"", "MODE SENSE", "", kOwn, kLogged},
    // A volume's creation rests on its drives' block size.
    {"IR", "READ CAPACITY(10)", "", kOwn, kFails, kAddVd},
    {"", "READ CAPACITY*", "", kOwn, kLogged},
    {"", "REPORT LUNS", "", kOwn, kLogged},
    // A SATA drive's microcode goes in ATA PASS-THROUGH.
    {"", "ATA PASS-THROUGH", "", kOwn, kFails, "** download **"},
    {"", "ATA PASS-THROUGH", "", kOwn, kLogged},
    {"IR", "compatibility check", "vd", kOwn, kLogged},
    // A volume is made over drives whose checks answered.
    {"IR", "compatibility check", "free", kOwn, kFails, kAddVd},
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
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume | kItsMembers, kFails, kVolumeReports},
    {"IR", "RAID physical disk page *", "spare", kOwn, kLogged, kVolumeReports},
    // Elsewhere a member's or spare's disk pages fail that drive and its
    // volume, the other volume and its members answering; a free drive's
    // own page 0, which gives its sizes, fails that drive; a SEP's is logged
    // (no size rests on it).
    // A member's state rests on its volume's other members.
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume | kItsMembers, kFails, kDriveStates},
    // The foreign view lists a foreign volume's drives from its array.
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume | kItsMembers, kFails, "fall show all"},
    {"IR", "RAID physical disk page *", "member", kOwn | kItsVolume, kFails},
    {"IR", "RAID physical disk page *", "spare", kOwn, kFails},
    {"IR", "RAID physical disk page *", "sep", kOwn, kLogged},
    {"IR", "RAID physical disk page *", "", kOwn, kFails},
    // What a write made, read again after it (the write's answer stands,
    // whatever these do: the rule for the reads after a write).
    {"IR", "*", "new", kOwn, kFails},
};

// Whether a pattern names a text: '*' any text but a '/', '**' any text.
bool globMatches(const char *p, const char *t) {
    if (*p == '\0')
        return *t == '\0';
    if (p[0] == '*' && p[1] == '*')
        return globMatches(p + 2, t) || (*t != '\0' && globMatches(p, t + 1));
    if (*p == '*')
        return globMatches(p + 1, t) || (*t != '\0' && *t != '/' && globMatches(p, t + 1));
    return *p == *t && globMatches(p + 1, t + 1);
}

// Whether a '|'-separated list of patterns names `what`.
bool listed(const std::string &list, const std::string &what) {
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, '|');)
        if (globMatches(w.c_str(), what.c_str()))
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

// The first row for a read of a command.
const Row *rowFor(const Controller &c, const Command &cmd, const std::string &form, const std::string &kind,
                  const std::string &objectKind, const std::string &fault) {
    for (const Row &r : kTable) {
        const bool forCommand =
            std::string(r.commands) == "@ctrl" ? !cmd.objects : *r.commands == '\0' || listed(r.commands, form);
        if ((*r.family == '\0' || c.family == std::string(r.family)) && kindMatches(r.read, kind) &&
            (*r.objectKind == '\0' || objectKind == r.objectKind) && forCommand && formMatches(r.forms, fault))
            return &r;
    }
    return nullptr;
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

// The changes a run's journal records, as the questions they asked: its
// writes (writesOf), microcode, diagnostic pages and time stamps sent,
// firmware downloaded, the toolbox's actions but reads, the IO unit's
// control, diagnostic buffers and triggers changed, events enabled. With
// `clock`, what carries the time is left out of their data.
std::vector<std::string> changesOf(const std::vector<std::string> &lines, bool clock) {
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        const std::string fn = lineField(l, "fn"), op = lineField(l, "cdb").substr(0, 2), istwi = lineField(l, "istwi");
        const bool change =
            !writesOf({l}).empty() || l.find("\tmc=") != std::string::npos || l.find("ses=send") != std::string::npos ||
            op == "a4" || fn == "0x09" ||
            (fn == "0x17" && istwi != "0x10" && istwi != "0x01" && istwi != "0x11" && istwi != "16" && istwi != "1" &&
             istwi != "17") ||
            fn == "0x1b" || l.find("\tdiag=register") != std::string::npos ||
            l.find("\tdiag=release") != std::string::npos || l.find("\tdiag=unregister") != std::string::npos ||
            l.find("\ttrigger=write") != std::string::npos || l.find("\ttrigger=clear") != std::string::npos ||
            l.find("\tevents=enable") != std::string::npos;
        // What the driver or the IOC refused changed nothing.
        const std::string ioc = lineField(l, "ioc");
        if (!change || lineField(l, "rc") != "0" || !lineField(l, "errno").empty() ||
            (!ioc.empty() && ioc != "0x0000") || l.find("\trefused=1") != std::string::npos)
            continue;
        std::string q = testsupport::journalQuestion(l);
        if (clock) {
            const size_t at = q.find("\tdata=");
            if (at != std::string::npos)
                q.erase(at, q.find('\t', at + 1) - at);
        }
        out.push_back(q);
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
    std::vector<std::string> changes;
    std::set<std::string> asked; // the reads its journal asked, as everyAskFailing names them
    std::string rule;            // the fault rule
    std::string match;           // the read it fails, as askedIn names it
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
// What is wrong with the counts of a faulted answer: a table's count is its
// rows.
std::string countsWrong(const ObjectRows &faulted) {
    std::ostringstream bad;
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

// A write of a faulted run that the clean one does not send ("" none).
// (The writes of a faulted run are those of the clean run, in its order,
// some left out.)
std::string unsentWrite(const FaultRun &run, const std::vector<std::string> &cleanChanges) {
    size_t at = 0;
    for (const std::string &w : run.changes) {
        while (at < cleanChanges.size() && cleanChanges[at] != w)
            ++at;
        if (at == cleanChanges.size())
            return "a write the clean run does not send (" + w.substr(0, 300) + "); ";
        ++at;
    }
    return "";
}

std::string judge(const Controller &c, const Command &cmd, const FaultRun &run, const ObjectRows &clean,
                  const ObjectRows &faulted, const std::vector<std::string> &cleanWrites,
                  const std::vector<std::string> &cleanChanges) {
    const Row &row = *run.row;
    const bool ok = run.result.exitCode == 0;
    const std::set<std::string> targets = splitSet(cmd.targets);
    const bool whole = (row.scope & kAnswer) != 0;
    const std::set<std::string> scope = objectsOf(c, run.read, row.scope);
    bool targetInScope = false;
    for (const std::string &t : targets)
        targetInScope = targetInScope || whole || scope.count(t) || scope.count("new");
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
    bad << unsentWrite(run, cleanChanges);
    // A configuration that contradicts itself: every answer fails, nothing
    // is written.
    // (A faulted run whose failure leaves the contradicting page unread may
    // answer as it can.)
    if (c.contradiction) {
        if (ok && run.what == "clean")
            bad << "Success over a configuration that contradicts itself; ";
        size_t writes = 0;
        for (const std::string &w : run.changes)
            writes += w.find("\tevents=enable") == std::string::npos ? 1 : 0;
        if (writes != 0)
            bad << writes << " writes over a configuration that contradicts itself; ";
        return bad.str();
    }
    // A command of the controller alone answers as its reads let it: what
    // it writes is the clean run's.
    if (!cmd.objects)
        return bad.str();
    // A write over several objects: a read after its first write is of
    // another object it writes.
    const bool several = cmd.perObject;
    if (run.afterWrite && !several) {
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
    // Nothing half-done: an answer that fails over a read failing on every
    // ask before the first write sent no write; one that sends none of the
    // clean run's writes does not say Success.
    if (!ok && run.every && !several && !run.writes.empty())
        bad << "Failure (" << statusMember(run.result.out, "Description") << ") after " << run.writes.size()
            << " writes went in; ";
    // (A volume walk that ends at once is a controller without volumes:
    // the foreign writes then find no foreign configuration, a success.)
    const bool noVolumes = run.read.kind == "volume walk step" && run.what.find(", 0x22, ") != std::string::npos &&
                           listed(kForeignWrites, cmd.form.substr(1)) &&
                           statusMember(run.result.out, "Description") == "Couldn't find any foreign Configuration";
    if (ok && !cleanWrites.empty() && run.writes.empty() && !noVolumes)
        bad << "Success with none of the clean run's writes sent; ";
    // A view of one object that says Success shows it.
    if (ok && !cmd.named.empty() && clean.count(cmd.named) && !faulted.count(cmd.named))
        bad << "Success without the row of " << cmd.named << ", which it names; ";
    // Where the controller has enclosures, a failure names what failed, not
    // an enclosure 0 it does not have.
    if (!clean.count("encl 0") && faulted.count("status encl 0"))
        bad << "a status row for enclosure 0, which the controller does not have; ";
    // A write rests on what is read of the objects it names: one of those
    // reads failing on every ask sends nothing, and the answer fails.
    const bool restsOnIt = run.every && !several && targets.count(run.read.object) && row.effect == kFails;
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
    bad << countsWrong(faulted);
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
// (0x45) and a transfer count, its data then not the drive's, or its data
// all 0xFF; a request can also be refused (IOC status 1, 7), time out at
// the driver (ETIMEDOUT), or fail twice and then answer.
enum ReadClass : unsigned { kCallback = 1, kPage = 2, kScsi = 4, kMessage = 8 };

struct Form {
    const char *name;
    const char *action; // the rule's action members; "" made per page (pageForm)
    unsigned classes;
    const char *group;  // the runs of one test: its forms' group
    bool twice = false; // the read fails on its first two asks and then answers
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
    {"all 0xFF", R"("garbage": true)", kScsi, "spoilt"},
    {"IOC status 1", R"("iocStatus": 1)", kPage | kScsi | kMessage, "status"},
    {"IOC status 7", R"("iocStatus": 7)", kPage | kScsi | kMessage, "status"},
    {"ETIMEDOUT", R"("errno": 110)", kCallback | kPage | kScsi | kMessage, "status"},
    {"IOC status 4 twice", R"("iocStatus": 4)", kPage | kScsi | kMessage, "twice", true},
    {"EIO twice", R"("errno": "EIO")", kCallback, "twice", true},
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
    long at;          // -1: on every ask; -2: on the first two asks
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
            if (firstAsk && !f.twice)
                out.push_back(
                    {static_cast<long>(i), "{\"at\": " + std::to_string(i) + ", " + action + "}", l, after, &f});
            if (spoils ? newRead : newRule)
                out.push_back({f.twice ? -2 : -1,
                               matchOf(rule) + (spoils ? ", \"action\": " + lineField(l, "action") : "") + ", " +
                                   action + (f.twice ? ", \"times\": 2" : "") + "}",
                               l, after, &f});
        }
    }
    return out;
}

std::string argsLine(const Controller &c, const Command &cmd) { return c.path + cmd.form; }

// The form as the table names it: without the blank or slash after the path.
std::string formOf(const Command &cmd) { return cmd.form.substr(1); }

// ---- Findings -----------------------------------------------------------

// A finding today's build has: in the commands it names ("CONTROLLER FORM"
// patterns), the runs whose read it names (patterns of FaultRun::what, of a
// pair "A + B") may break the rules in the way it says (a text of the
// verdict; "" any), and in the cases of its group of forms at least one of
// them must.
struct Known {
    const char *name;
    const char *where;
    const char *read;
    const char *says = "";
    const char *group = "failed";
    const char *notIn = ""; // commands its `where` names that do not show it ('|'-separated)
};

const Known kKnown[] = {
    {"the page's header, read again before the second of its two writes, failing once "
     "fails the answer after the "
     "first write went in",
     "IR e7/s4 set bootdrive=on|IR legacy e7/s4 set bootdrive=on|IT s0 set bootdrive=on", "BIOS page 2**", "", "failed",
     "IR legacy e7/s4 set bootdrive=on"},
    {"show all drops the drives found before a failed walk step (its drive details rest on "
     "the enclosure list, "
     "which fails with the walk)",
     "IT** show all", "**device walk step**", "", "failed",
     "IT PSoC e6/s2 show all|IT eall/sall show all|IT enclosure 0 e6 show all|IT e6/s2-3 show all|IT e6/s2 show all"
     "|IT enclosure 0 e6/s2 show all|IT enclosure 0 show all|IT sall show all"
     "|IT zoned e5/s3 show all"},
    // Found by the table over the shapes of real controllers.
    {"writes by slot go to another drive: with the IT walk failing after the drives of an "
     "enclosure whose "
     "processor comes later, /s0 names the drive of slot 0 found before it; its microcode "
     "and the boot drive "
     "go there, Success",
     "IT s0 download **|IT s0 set bootdrive=on|IT sall download **|IT sall set bootdrive=on", "**device walk step**",
     "a write the clean run does not send", "failed",
     "IT s0 download mode=f|IT s0 download src=pd.bin|IT s0 download src=pd.bin mode=7"
     "|IT s0 download src=pd.bin mode=e|IT s0 set bootdrive=on|IT sall download mode=f"
     "|IT sall download src=pd.bin|IT sall download src=pd.bin mode=7"
     "|IT sall download src=pd.bin mode=e|IT sall set bootdrive=on"},
    {"a device page naming enclosure handle 0 (no read failing): the controller views "
     "answer Success without the "
     "drives it hides and writes go by slot, where the walk ends with the controller invalid",
     "IT enclosure 0 **", "", "contradicts itself", "failed",
     "IT enclosure 0 e6 show|IT enclosure 0 e6 show all"
     "|IT enclosure 0 e6 show phyerrorcounters|IT enclosure 0 e6 show status"
     "|IT enclosure 0 e6/s2 download src=pd.bin"
     "|IT enclosure 0 e6/s2 download src=pd.bin mode=7"
     "|IT enclosure 0 e6/s2 set bootdrive=on|IT enclosure 0 e6/s2 show"
     "|IT enclosure 0 e6/s2 show all|IT enclosure 0 e6/s2 start locate"
     "|IT enclosure 0 e6/s2 stop locate|IT enclosure 0 eall show"
     "|IT enclosure 0 eall/sall show|IT enclosure 0 show|IT enclosure 0 show all"},
    {"the deletion of the configuration goes out before the reads it rests on (the walk, "
     "the RAID configuration "
     "page) and then answers Failure",
     "IR** delete config force", "", "writes", "IR two enclosures delete config force"},
    {"the enclosure processor's diagnostic failing twice and then answering leaves the "
     "other enclosure, all of "
     "whose reads answered, out of the enclosure and drive views",
     "IR two enclosures e* show|IR two enclosures e*/s* show all", "**RECEIVE DIAGNOSTIC** of encl 7, **", "8", "twice",
     "IR two enclosures eall show|IR two enclosures eall/sall show all"},
    {"zoned enclosure: the enclosure page of one zone failing renumbers the drives of the "
     "other under another "
     "enclosure",
     "IT zoned show|IT zoned show all|IT zoned eall show|IT zoned eall/sall show"
     "|IT zoned eall/sall show all|"
     "IT zoned e5/s3 **",
     "SAS enclosure page 0 of enclosure 1, **", "", "failed",
     "IT zoned e5/s3 download src=pd.bin mode=7|IT zoned e5/s3 set bootdrive=on"
     "|IT zoned e5/s3 show|IT zoned e5/s3 show all|IT zoned e5/s3 start locate"
     "|IT zoned e5/s3 stop locate|IT zoned eall show|IT zoned eall/sall show"
     "|IT zoned show|IT zoned show all"},
    {"a spoilt physical disk page of one volume and a failed one of the other: the "
     "contradiction lands on the "
     "other volume's row",
     "IR v* show all|IR show", "RAID physical disk page 0 of drive 7:0, another page, ** + **", "", "pairs",
     "IR show|IR vall show all"},
    {"an enclosure's page failing under a locate over every drive: Success, nothing sent", "IR eall/sall stop locate",
     "**SAS enclosure page 0**", "Success with none", "failed"},
    {"the creation of a volume goes out after every compatibility check of its drives was "
     "refused",
     "IR** add vd **", "compatibility check of **", "over a failed read", "failed",
     "IR add vd r1 drives=7:4-5|IR degraded add vd r1 drives=7:4-5"
     "|IR enclosure 0 add vd r1 drives=7:4-5|IR legacy add vd r1 drives=7:4-5"
     "|IR loose add vd r1 drives=7:4|IR two enclosures add vd r1 drives=8:1-2"},
    {"the IT enclosure views answer a walk that fails or ends early with a row for EID 0 "
     "'Enclosure not found', "
     "an enclosure the controller does not have",
     "IT** e* show|IT** e* show all", "**device walk step**", "enclosure 0", "failed",
     "IT PSoC e6 show all|IT SEP first eall show"
     "|IT e6 show all|IT eall show all|IT enclosure 0 e6 show"
     "|IT enclosure 0 e6 show all|IT enclosure 0 eall show|IT enclosure 0 show"
     "|IT enclosure 0 show all|IT zoned e5 show all"},
    {"a drive page and the enclosure processor's INQUIRY failing together: the controller "
     "view counts a drive it "
     "does not list",
     "IR show", "SAS device page 0 of drive 7:0, ** + INQUIRY of encl 7, **", "beside", "pairs", "IR show"},
    {"a member's READ CAPACITY answering all 0xFF (a block 4 GiB long) changes its volume's size",
     "IR show|IR show all|IR v* show all|IR v* show|IR degraded **"
     "|IR two enclosures **|IR loose **",
     "READ CAPACITY(10) of drive **, all 0xFF, **", "vd ", "spoilt", "IR two enclosures eall/sall show all"},
    {"an enclosure processor's Configuration page of all 0xFF fails the whole answer as "
     "inconsistent, where its "
     "failed pages are logged",
     "IR** **|IT** **", "RECEIVE DIAGNOSTIC of encl **, all 0xFF, **", "inconsistent", "spoilt",
     "IR add vd r1 drives=7:4-5|IR degraded vall show all|IR e7/s2 set offline"
     "|IR e7/s2 set online|IR e7/s4 add hotsparedrive|IR e7/s4 set bootdrive=on"
     "|IR e7/s4 show|IR e7/s4 start locate|IR foreign fall del|IR foreign fall import"
     "|IR loose show|IR show|IR two enclosures eall show"
     "|IR two enclosures eall/sall show all|IR two enclosures show|IR vall show all"
     "|IT e6/s2 show|IT e6/s2 start locate|IT show|IT zoned eall show|IT zoned show"},
    {"a write over several drives stops at the first drive whose read fails: the later "
     "drives' rows fail unwritten",
     "IT e6/sall stop locate|IR** e*/s*-* **|IR** e*/sall **|IR** sall **", "", "a failed status row for drive",
     "failed",
     "IR e7/s3-4 delete hotsparedrive|IR e7/sall delete hotsparedrive"
     "|IR e7/sall download src=pd.bin mode=7|IR eall/sall delete hotsparedrive"
     "|IR eall/sall download src=pd.bin mode=7|IR sall download src=pd.bin mode=7"
     "|IR sall set bootdrive=on|IR two enclosures eall/sall show|IR e7/s4-5 download src=pd.bin mode=7"
     "|IR eall/sall set bootdrive=on|IR sall set online|IR e7/sall set bootdrive=on|IR sall start locate"
     "|IR sall add hotsparedrive|IR eall/sall set offline|IR loose eall/sall show|IR e7/s4-5 show all"
     "|IR sall set offline|IR e7/sall show|IR legacy eall/sall show|IR SEP first eall/sall show"
     "|IR two enclosures eall/sall show all|IR e7/sall show all|IR e7/s4-5 stop locate"
     "|IR sall stop locate|IR eall/sall set online|IR e7/s4-5 set bootdrive=on"},
    {"with the IT walk failing after the drive a write names by slot, /s0 names it and the "
     "drive of slot 0 found "
     "before an enclosure processor the walk lost: the write is refused as naming two drives",
     "IT** s0 **|IT** sall **", "**device walk step**", "where the table leaves the answer", "failed",
     "IT s0 download mode=f|IT s0 download src=pd.bin|IT s0 download src=pd.bin mode=7"
     "|IT s0 download src=pd.bin mode=e|IT s0 set bootdrive=on|IT s0 show"
     "|IT s0 show all|IT sall download mode=f|IT sall download src=pd.bin"
     "|IT sall download src=pd.bin mode=7|IT sall download src=pd.bin mode=e"
     "|IT sall set bootdrive=on|IT sall show|IT sall show all|IT sall start locate"
     "|IT sall stop locate"},
    {"the boot device named twice over (every volume) is refused over a clean controller, but with one of them "
     "unread the other becomes the boot device: BIOS page 2 written, Success",
     "IR** vall set bootdrive=on", "", "a write the clean run does not send", "failed"},
    {"two enclosures: one enclosure processor's Configuration page or INQUIRY answering all 0xFF "
     "takes the other enclosure's "
     "row and its drives out of the enclosure and drive views",
     "IR two enclosures eall show|IR two enclosures eall/sall show all",
     "RECEIVE DIAGNOSTIC of encl **, all 0xFF, **|INQUIRY of encl **, all 0xFF, **", "", "spoilt"},
    {"a device page naming enclosure handle 0 on IR: a volume made the boot device goes "
     "in, Success, where the "
     "configuration contradicts itself",
     "IR enclosure 0 v1 set bootdrive=on", "", "contradicts itself"},
    {"two enclosures: the enclosure processor's Configuration page failing twice and then "
     "answering fails the "
     "enclosure view",
     "IR two enclosures eall show", "RECEIVE DIAGNOSTIC page 0x01 of encl 7, **", "where the table leaves the answer",
     "twice"},
    {"IT: an enclosure processor's INQUIRY answering all 0xFF fails the enclosure list, and with it a drive's "
     "download by slot and the enclosure-less drive's rows of the controller view",
     "IT s0 download src=pd.bin|IT s0 set bootdrive=on|IT PSoC show all|IT show all|IR show all",
     "INQUIRY of encl **, all 0xFF, **", "", "spoilt"},
    {"IR degraded: the enclosure views answer a walk that ends early (0x22) with a status row for enclosure 0, "
     "an enclosure the controller does not have",
     "IR degraded e7 show|IR degraded eall show|IR degraded e7 show all", "**device walk step**", "enclosure 0",
     "failed"},
    {"IR two enclosures: a walk that ends early (0x22) before the drive a spare's deletion names refuses it "
     "as inconsistent, where the drive was found",
     "IR two enclosures e7/s3 delete hotsparedrive", "**device walk step**", "where the table leaves the answer",
     "failed"},
};

std::string runKey(const Controller &c, const Command &cmd) { return c.name + " " + formOf(cmd); }

bool knownNames(const Known &k, const Controller &c, const Command &cmd) {
    return listed(k.where, runKey(c, cmd)) && !listed(k.notIn, runKey(c, cmd));
}

// The finding that a verdict of a run is, or null.
const Known *knownFor(const Controller &c, const Command &cmd, const std::string &what, const std::string &verdict) {
    if (std::getenv("OBJECT_SCOPE_NO_KNOWN") != nullptr)
        return nullptr;
    for (const Known &k : kKnown)
        if (knownNames(k, c, cmd) && (*k.read == '\0' || listed(k.read, what)) &&
            verdict.find(k.says) != std::string::npos)
            return &k;
    return nullptr;
}

// ---- Pairs --------------------------------------------------------------

// Failures of one kind of read on every object, always run in the failed
// forms of the commands they name: "CONTROLLER FORM" patterns, the kind of
// read and object, the fault rule.
struct PinnedFault {
    const char *where;
    const char *read, *objectKind;
    const char *rule;
};

const PinnedFault kPinnedFaults[] = {
    {"IR** add vd **", "compatibility check", "free", R"({"function": 21, "action": 35, "iocStatus": 4})"},
};

// Pairs of reads each answer of which the table names, always run beside
// the sample: "CONTROLLER FORM" patterns and the two reads (patterns of
// FaultRun::what).
struct PinnedPair {
    const char *where;
    const char *first, *second;
};

const PinnedPair kPinnedPairs[] = {
    {"IR v* show all|IR show", "RAID physical disk page 0 of drive 7:0, another page, every ask",
     "RAID physical disk page 0 of drive 7:2, IOC status 4, every ask"},
    {"IR show", "SAS device page 0 of drive 7:0, IOC status 4, every ask",
     "INQUIRY of encl 7, IOC status 4, every ask"},
};

// The number of pairs a case samples.
const size_t kPairs = 8;

// A fixed seed per case: the same pairs in every run of the table.
uint32_t seedOf(const std::string &text) {
    uint32_t h = 2166136261u;
    for (unsigned char ch : text)
        h = (h ^ ch) * 16777619u;
    return h;
}

// What is wrong with a pair's answer, made of its two single answers: each
// object as neither changed it is as clean, one that a single changed is as
// that single has it (where the other's failure leaves the first read
// unasked, the other's answer alone); the answer fails where a single
// fails, and says Success where both do; the counts are the rows; no write
// the clean run does not send.
std::string judgePair(const Controller &ctl, const FaultRun &a, const FaultRun &b, const FaultRun &pair,
                      const ObjectRows &clean, const ObjectRows &ra, const ObjectRows &rb, const ObjectRows &rp,
                      const std::vector<std::string> &cleanChanges) {
    std::ostringstream bad;
    bad << unsentWrite(pair, cleanChanges);
    const bool okA = a.result.exitCode == 0, okB = b.result.exitCode == 0, okP = pair.result.exitCode == 0;
    // A read the other's failure leaves unasked: the other alone answers.
    const bool bAsksA = b.asked.count(a.match) != 0, aAsksB = a.asked.count(b.match) != 0;
    const ObjectRows *alone = !bAsksA ? &rb : !aAsksB ? &ra : nullptr;
    const bool aloneOk = !bAsksA ? okB : okA;
    if (alone != nullptr) {
        if (okP != aloneOk)
            bad << (okP ? "Success" : "Failure") << " where the one that leaves the other's read unasked answers "
                << (aloneOk ? "Success" : "Failure") << "; ";
    } else if (okP != (okA && okB)) {
        bad << (okP ? "Success where a single failure fails the answer; "
                    : "Failure where each single failure answers Success; ");
    }
    const std::set<std::string> scopeA = objectsOf(ctl, a.read, a.row->scope),
                                scopeB = objectsOf(ctl, b.read, b.row->scope);
    std::set<std::string> objects;
    for (const ObjectRows *r : {&clean, &ra, &rb, &rp})
        for (const auto &o : *r)
            objects.insert(o.first);
    // Of a status row, whether it fails and with what code: a row that
    // says Success only tells that the answer failed elsewhere.
    const auto leaves = [](const ObjectRows &r, const std::string &o) {
        const auto it = r.find(o);
        std::vector<std::string> all = unwrapped(it == r.end() ? std::vector<std::string>() : it->second);
        if (o.compare(0, 7, "status ") != 0)
            return all;
        std::vector<std::string> code;
        bool failed = false;
        for (const std::string &l : all) {
            failed =
                failed || l.find("=\"Failure\"") != std::string::npos || l.find("=\"Failed\"") != std::string::npos;
            if (l.find("ErrCd=") != std::string::npos)
                code.push_back(l);
        }
        return failed ? code : std::vector<std::string>();
    };
    // (An object's status row too: the command's own status aside.)
    for (const std::string &o : objects) {
        if (o == "count" || o == "status" || o == "status ctrl")
            continue;
        const std::vector<std::string> c = leaves(clean, o), x = leaves(ra, o), y = leaves(rb, o), p = leaves(rp, o);
        // An object (or its status row) in the scope of one of the two is as
        // that one has it (a status row outside both says only how the
        // answer failed).
        const std::string of = o.compare(0, 7, "status ") == 0 ? o.substr(7) : o;
        const bool inA = (a.row->scope & kAnswer) != 0 || scopeA.count(of) != 0;
        const bool inB = (b.row->scope & kAnswer) != 0 || scopeB.count(of) != 0;
        std::vector<std::string> want;
        if (alone != nullptr)
            want = leaves(*alone, o);
        else if (inA && !inB)
            want = x;
        else if (inB && !inA)
            want = y;
        else if ((inA && inB) || of != o)
            continue;
        else if (x == c)
            want = y;
        else if (y == c)
            want = x;
        else
            continue;
        if (p != want) {
            std::string first;
            for (size_t k = 0; k < std::max(p.size(), want.size()) && first.empty(); ++k) {
                const std::string w = k < want.size() ? want[k] : "<none>", q = k < p.size() ? p[k] : "<none>";
                if (w != q)
                    first = q + " (the singles give " + w + ")";
            }
            bad << o << " is not as the single answers give it: " << first << "; ";
        }
    }
    bad << countsWrong(rp);
    return bad.str();
}

// ---- The test -----------------------------------------------------------

struct Case {
    Controller controller;
    Command command;
    const char *group; // of the fault forms
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.controller.name << " " << argsLine(c.controller, c.command) << ", " << c.group;
}

// The reads a journal asked, as everyAskFailing names them (with and
// without their object).
std::set<std::string> askedIn(const std::vector<std::string> &lines) {
    std::set<std::string> out;
    for (const std::string &l : lines) {
        // A call the driver failed before it was made has no fields.
        if (lineField(l, "rc") != "0")
            continue;
        const std::string rule = everyAskFailing(l, true);
        if (!rule.empty())
            out.insert(matchOf(rule));
    }
    return out;
}

// The reads every command of a controller starts with (the library's start
// and its first look at the controllers): those of a command that reads
// nothing else of it.
std::set<std::string> startOf(ByHandRoot &root, const Controller &c) {
    root.run(words(c.path + " show boardname J"));
    std::set<std::string> out;
    for (const std::string &l : root.calls(c.faulted))
        out.insert(testsupport::journalQuestion(l));
    return out;
}

// A command of the controller alone runs one in this many of the reads
// every command starts with, and one in kOwnReads of its own; the forms
// beyond the table's (status) and the legacy control device fail a read
// once only at the walk steps; the commands of a sample (Command::sample) one
// in kOtherForms of their reads in the other selection forms of the rich
// controllers, one in kOnShapes on the other shapes but in their views
// (kShapeViews), one in kContradicted on a configuration that contradicts
// itself or a form the processor refuses, and the forms beyond the table's
// (status and twice) one in kNewForms.
const uint32_t kStartSample = 12;
const char *const kShapeViews = "show|eall show|eall/sall show|vall show all";
const uint32_t kOtherForms = 5, kOnShapes = 3, kContradicted = 8, kNewForms = 2, kOwnReads = 2;

// The read a rule of the table does not answer for: on another controller.
const Row kOtherController = {"", "*", "", 0, kLogged};

// Of each finding: the cases that could show it, and the times they did.
std::map<const Known *, std::pair<std::vector<std::string>, size_t>> &knownCases() {
    static std::map<const Known *, std::pair<std::vector<std::string>, size_t>> cases;
    return cases;
}

// After the cases of this executable: every finding named by one of them
// still shows in one (else it holds there: its commands go).
class KnownShown : public testing::Environment {
public:
    void TearDown() override {
        // Whether a finding still shows is a question of the whole table:
        // a case run alone (CTest's pass) holds too few to tell.
        if (std::getenv("OBJECT_SCOPE_NO_KNOWN") != nullptr || testing::GTEST_FLAG(filter) != "*")
            return;
        for (const auto &k : knownCases())
            if (k.second.second == 0) {
                std::string where;
                for (const std::string &w : k.second.first)
                    where += (where.empty() ? "" : ", ") + w;
                ADD_FAILURE() << "the finding '" << k.first->name << "' holds in " << where
                              << ": take them out of its commands";
            }
    }
};
testing::Environment *const kKnownShown = testing::AddGlobalTestEnvironment(new KnownShown);

class ObjectScope : public testing::TestWithParam<Case> {};

TEST_P(ObjectScope, AFailureChangesOnlyItsObject) {
    const Controller &c = GetParam().controller;
    const Command &cmd = GetParam().command;
    const std::string group = GetParam().group;
    ByHandRoot root(c.members, true);
    root.edit(kItUnitPage, kItUnitPage4);
    for (const auto &e : c.edits)
        root.edit(e.first, e.second);
    if (cmd.edit != nullptr)
        root.edit(cmd.edit->first, cmd.edit->second);
    if (c.legacy)
        root.legacyIr();
    root.forked();
    // The files the commands name.
    const auto pattern = [](size_t n, unsigned seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
        return s;
    };
    root.root().writeFile("/work/pd.bin", pattern(96 * 1024, 7));
    root.root().writeFile("/work/fw.rom", pattern(64 * 1024, 5));
    root.root().writeFile("/work/blob.bin", pattern(4096, 11));
    root.root().writeFile("/work/vpd.txt", "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH=0x0004\n"
                                           "LR_ID_STRING = \"ABCD\"\nSR_END_TAG\n");
    std::vector<std::string> args = words(argsLine(c, cmd));
    args.push_back("J");
    const std::string form = formOf(cmd);

    // The host's disks of the volumes: a creation the controller refuses
    // has the host rescan the adapter, which finds them; each run starts
    // from them.
    std::string hostDisks;
    if (cmd.hostDisks) {
        root.run(words(c.path + " add vd r1 drives=" + c.roles.at("free2")),
                 {{c.instance, R"([{"function": 21, "action": 2, "iocStatus": 4}])"}});
        hostDisks = root.root().readFile("/esxisim/hostdisks.json");
    }
    // Their blank device nodes, which a deletion's rescan takes away.
    std::vector<std::string> nodes;
    for (size_t at = hostDisks.find("\"uid\":\""); at != std::string::npos; at = hostDisks.find("\"uid\":\"", at + 1))
        nodes.push_back(hostDisks.substr(at + 7, hostDisks.find('"', at + 7) - at - 7));
    const auto runWith = [&](const std::map<unsigned, std::string> &faults, bool leakCheck = true) {
        if (!hostDisks.empty())
            root.root().writeFile("/esxisim/hostdisks.json", hostDisks);
        for (const std::string &uid : nodes)
            root.root().writeFile("/dev/disks/" + uid, std::string(1 << 20, '\0'));
        return root.run(args, faults, leakCheck);
    };
    const std::set<std::string> start = cmd.everyRead ? std::set<std::string>() : startOf(root, c);

    // The program started anew answers and asks as the runner's copy does
    // (in the first group of a command).
    const bool startAnew = group == "failed";
    RunResult started;
    std::vector<std::string> startedLines;
    if (startAnew) {
        root.forked(false);
        started = runWith({});
        startedLines = root.calls(c.faulted);
        root.forked(true);
    }
    const RunResult clean = runWith({});
    if (!startAnew) {
        started = clean;
        startedLines = root.calls(c.faulted);
    }
    // A command the processor refuses over a clean controller (a form it
    // does not take there) is checked as a command of the controller alone.
    Command checked = cmd;
    if (!c.contradiction && clean.exitCode != 0 && checked.objects) {
        checked.objects = false;
        checked.sample = std::max<uint32_t>(checked.sample, kContradicted);
    }
    if (std::getenv("OBJECT_SCOPE_SHOW_CLEAN") != nullptr)
        std::cout << "--- clean " << c.name << " " << argsLine(c, cmd) << " (exit " << clean.exitCode << ")\n"
                  << fe::unescape(clean.out) << "\n";
    const std::vector<std::string> lines = root.calls(c.faulted);
    const std::vector<std::string> cleanWrites = writesOf(root.calls(c.instance));
    const std::vector<std::string> cleanChanges = changesOf(root.calls(c.instance), cmd.clock);
    EXPECT_EQ(started.exitCode, clean.exitCode) << "the runner's copy and the program started anew";
    EXPECT_EQ(startedLines, lines) << "the runner's copy and the program started anew ask differently";
    if (!std::string(cmd.targets).empty() && cmd.form.find("show") == std::string::npos && checked.objects &&
        !c.contradiction && c.faulted == c.instance) {
        ASSERT_FALSE(cleanWrites.empty() && cleanChanges.empty()) << "the write of " << argsLine(c, cmd);
    }
    // The reads are named as the controller they are of names them.
    const Controller namer = c.faulted == c.instance ? c : irController(false);

    // OBJECT_SCOPE_ONLY set: only the faulted runs whose read names it (a
    // look at one while mending it).
    const char *const only = std::getenv("OBJECT_SCOPE_ONLY");
    std::vector<FaultRun> runs;
    std::map<std::string, size_t> perForm;
    const auto faultRun = [&](const Point &p) {
        FaultRun run;
        run.every = p.at == -1;
        run.read = classify(namer, p.line, run.every);
        run.row = c.faulted != c.instance ? &kOtherController
                                          : rowFor(c, checked, form, run.read.kind, run.read.objectKind, p.form->name);
        run.afterWrite = p.afterWrite;
        run.rule = p.rule;
        run.match = matchOf(everyAskFailing(p.line, true));
        run.what = run.read.kind + " of " + run.read.object + ", " + p.form->name +
                   (p.at == -1   ? ", every ask"
                    : p.at == -2 ? ", twice"
                                 : ", once at " + std::to_string(p.at));
        return run;
    };
    // The leak check at a run's exit is the most of its cost: it runs on
    // the clean runs and on the first run of each fault form (and of the
    // pairs) of a case.
    std::set<std::string> leakChecked;
    const auto runIt = [&](FaultRun &run, const std::string &rules, const std::string &form) {
        run.result = runWith({{c.faulted, "[" + rules + "]"}}, leakChecked.insert(form).second);
        run.writes = writesOf(root.calls(c.instance));
        run.changes = changesOf(root.calls(c.instance), cmd.clock);
        run.asked = askedIn(root.calls(c.faulted));
        if (std::getenv("OBJECT_SCOPE_SHOW_RUNS") != nullptr)
            std::cout << "--- " << run.what << "\n" << fe::unescape(run.result.out) << "\n";
    };
    // The pairs group: pairs of every-ask failures of every form.
    const bool pairs = group == "pairs";
    std::vector<Point> points = pointsOf(lines, c.forms);
    // A command of the controller alone: its own reads, and one in
    // kStartSample of those every command starts with; a command with a
    // sample, one in that many of its reads, the walk steps always.
    const auto walkStep = [](const std::string &line) {
        const std::string page = lineField(line, "page");
        return (page == "0x12.0" || page == "0x1d.0" || page == "0x08.0") &&
               (number(lineField(line, "addr")) >> 28) == 0;
    };
    // A thin case (a sample, or a shape beside the rich controllers) fails
    // the controller's own reads, which the rich controllers' first forms
    // fail whole, one in kStartSample, and its reads once only at the walk
    // steps.
    const bool rich = c.name == "IT" || c.name == "IR" || c.name == "IR foreign" || c.legacy;
    const bool thin = cmd.everyRead && (checked.sample > 1 || !rich) && c.faulted == c.instance;
    points.erase(std::remove_if(points.begin(), points.end(),
                                [&](const Point &p) {
                                    const bool sampled = seedOf(form + p.rule) % kStartSample == 0;
                                    if (!cmd.everyRead)
                                        return start.count(testsupport::journalQuestion(p.line))
                                                   ? !sampled
                                                   : seedOf(form + p.rule) % kOwnReads != 0;
                                    // The forms beyond the table's fail each read on every ask.
                                    if ((group == "status" || c.legacy) && p.at >= 0 && !walkStep(p.line))
                                        return true;
                                    if (thin && !walkStep(p.line) &&
                                        (p.at >= 0 || (classify(c, p.line, true).objectKind == "ctrl" && !sampled)))
                                        return true;
                                    return checked.sample > 1 && !walkStep(p.line) &&
                                           seedOf(form + p.rule) % checked.sample != 0;
                                }),
                 points.end());
    if (std::getenv("OBJECT_SCOPE_COUNT") != nullptr) {
        std::cout << "count " << c.name << " " << argsLine(c, cmd) << " (" << group
                  << "): " << (pairs ? 3 * kPairs : points.size()) << "\n";
        return;
    }
    for (const Point &p : pairs ? std::vector<Point>() : points) {
        FaultRun run = faultRun(p);
        ++perForm[p.form->name];
        EXPECT_NE(run.row, nullptr) << "no row of the table for " << run.read.kind << " of a " << run.read.objectKind
                                    << " (" << p.line << ")";
        if (run.row == nullptr || (only != nullptr && run.what.find(only) == std::string::npos))
            continue;
        runIt(run, p.rule, p.form->name);
        runs.push_back(run);
    }

    // The failures of a kind of read on every object the table pins beside
    // those of one object (the failed forms).
    for (const PinnedFault &pin : kPinnedFaults) {
        if (group != "failed" || !listed(pin.where, runKey(c, cmd)) || cmd.targets.empty() || pairs)
            continue;
        FaultRun run;
        run.every = true;
        run.afterWrite = false;
        run.read = {pin.read, *splitSet(cmd.targets).begin(), pin.objectKind};
        run.row = rowFor(c, checked, form, pin.read, pin.objectKind, "IOC status 4");
        run.rule = pin.rule;
        run.what = std::string(pin.read) + " of every " + pin.objectKind + " drive, IOC status 4, every ask";
        if (run.row == nullptr || (only != nullptr && run.what.find(only) == std::string::npos))
            continue;
        runIt(run, pin.rule, "IOC status 4");
        ++perForm["IOC status 4"];
        runs.push_back(run);
    }

    // The pairs: a sample, and those the table pins.
    std::vector<std::pair<size_t, size_t>> chosen; // into `singles`
    std::vector<FaultRun> singles;
    if (pairs) {
        std::vector<Point> every;
        for (const Point &p : points)
            if (p.at == -1 && !p.afterWrite)
                every.push_back(p);
        std::vector<FaultRun> candidates;
        for (const Point &p : every)
            candidates.push_back(faultRun(p));
        std::set<std::pair<size_t, size_t>> picked;
        for (const PinnedPair &pin : kPinnedPairs) {
            if (!listed(pin.where, runKey(c, cmd)))
                continue;
            for (size_t i = 0; i < candidates.size(); ++i)
                for (size_t j = 0; j < candidates.size(); ++j)
                    if (candidates[i].what == pin.first && candidates[j].what == pin.second)
                        picked.insert({i, j});
        }
        std::mt19937 random(seedOf(runKey(c, cmd)));
        for (size_t tries = 0; candidates.size() > 1 && picked.size() < kPairs + 2 && tries < 20 * kPairs; ++tries) {
            const size_t i = random() % candidates.size(), j = random() % candidates.size();
            if (i != j && candidates[i].match != candidates[j].match && candidates[i].row && candidates[j].row)
                picked.insert({std::min(i, j), std::max(i, j)});
        }
        std::map<size_t, size_t> single;
        for (const auto &ij : picked)
            for (size_t k : {ij.first, ij.second})
                if (!single.count(k)) {
                    single[k] = singles.size();
                    singles.push_back(candidates[k]);
                    runIt(singles.back(), singles.back().rule, "single");
                }
        for (const auto &ij : picked) {
            const FaultRun &a = singles[single[ij.first]], &b = singles[single[ij.second]];
            FaultRun run = a;
            run.what = a.what + " + " + b.what;
            runIt(run, a.rule + ", " + b.rule, "pairs");
            ++perForm["pairs"];
            chosen.push_back({single[ij.first], single[ij.second]});
            runs.push_back(run);
        }
    }

    std::vector<std::string> outs = {clean.out};
    std::vector<Answer> answers;
    for (const FaultRun &r : runs) {
        answers.push_back({r.what, true, r.result});
        outs.push_back(r.result.out);
    }
    for (const FaultRun &r : singles)
        outs.push_back(r.result.out);
    outs.push_back(started.out);
    const std::vector<std::string> wellFormed = checkAnswers(answers);
    const std::vector<ObjectRows> rows = objectRows(outs);
    ASSERT_EQ(rows.size(), runs.size() + singles.size() + 2);
    EXPECT_EQ(rows.back(), rows[0]) << "the runner's copy and the program started anew answer differently";
    // The clean run as a run whose read fails nothing.
    FaultRun asClean;
    asClean.what = "clean";
    asClean.read = {"", "ctrl", "ctrl"};
    asClean.row = &kTable[0];
    asClean.every = asClean.afterWrite = false;
    asClean.result = clean;
    asClean.writes = cleanWrites;
    asClean.changes = cleanChanges;
    if (checked.objects && !c.contradiction) {
        EXPECT_EQ(judge(c, checked, asClean, rows[0], rows[0], cleanWrites, cleanChanges), "");
    }
    std::map<const Known *, size_t> knownSeen;
    if (c.contradiction) {
        const std::string verdict = judge(c, checked, asClean, rows[0], rows[0], cleanWrites, cleanChanges);
        const Known *k = verdict.empty() ? nullptr : knownFor(c, cmd, "clean", verdict);
        if (k != nullptr)
            ++knownSeen[k];
        if (!verdict.empty() && k == nullptr)
            ADD_FAILURE() << c.name << " " << argsLine(c, cmd) << ", clean: " << verdict << "\n--- out\n"
                          << fe::unescape(clean.out).substr(0, 2500);
    }

    // OBJECT_SCOPE_SHOW_KNOWN set: the runs a known finding breaks are listed too.
    const bool showKnown = std::getenv("OBJECT_SCOPE_SHOW_KNOWN") != nullptr;
    size_t bad = 0, known = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const FaultRun &r = runs[i];
        std::string verdict = wellFormed[i];
        if (verdict.empty())
            verdict = pairs ? judgePair(namer, singles[chosen[i].first], singles[chosen[i].second], r, rows[0],
                                        rows[runs.size() + 1 + chosen[i].first],
                                        rows[runs.size() + 1 + chosen[i].second], rows[i + 1], cleanChanges)
                            : judge(c, checked, r, rows[0], rows[i + 1], cleanWrites, cleanChanges);
        if (verdict.empty())
            continue;
        const Known *k = wellFormed[i].empty() ? knownFor(c, cmd, r.what, verdict) : nullptr;
        if (k != nullptr) {
            ++knownSeen[k];
            ++known;
            if (showKnown)
                std::cout << "known: " << c.name << " " << argsLine(c, cmd) << ", " << r.what << " [" << k->name
                          << "]: " << verdict << "\n"
                          << (std::string(std::getenv("OBJECT_SCOPE_SHOW_KNOWN")) == "out"
                                  ? "--- out\n" + fe::unescape(r.result.out) + "\n--- err\n" + r.result.err + "\n"
                                  : std::string());
            continue;
        }
        ++bad;
        ADD_FAILURE() << c.name << " " << argsLine(c, cmd) << ", " << r.what << " ["
                      << (pairs ? std::string("pair") : rowName(*r.row)) << "]: " << verdict << "\n--- out\n"
                      << fe::unescape(r.result.out).substr(0, 2500);
    }
    // A finding the table names for this command: the cases of its group
    // that run a read it names (KnownShown checks that it shows in one).
    if (only == nullptr)
        for (const Known &k : kKnown) {
            if (!knownNames(k, c, cmd) || group != k.group)
                continue;
            bool runsIt = c.contradiction && *k.read == '\0';
            for (const FaultRun &r : runs)
                runsIt = runsIt || *k.read == '\0' || listed(k.read, r.what);
            if (runsIt) {
                knownCases()[&k].first.push_back(runKey(c, cmd));
                knownCases()[&k].second += knownSeen[&k];
            }
        }
    std::cout << "object scope " << c.name << " " << argsLine(c, cmd) << " (" << group << "): " << runs.size()
              << " runs, " << bad << " bad, " << known << " known;";
    for (const auto &f : perForm)
        std::cout << " " << f.first << " " << f.second;
    std::cout << "\n";
}

// The cases, dealt out in turn to the OBJECT_SCOPE_GROUPS executables built
// from this file; this one runs those of OBJECT_SCOPE_GROUP. A case is one
// command of one controller with the forms of one group. On the rich
// controllers a read fails as a failed request (IOC status 4, EIO, 0x22) in
// every command, and in every form of its kind, once, on every ask and in
// pairs, in the commands that read the most of the controller's objects and
// in its writes (`kEveryForm`); on the other shapes so in their views and
// the commands their findings are of. The commands over objects in their
// first selection form and the views run every read; their other forms one
// in kOtherForms (the walk steps always); on the other shapes one in
// kOnShapes, on a configuration that contradicts itself one in
// kContradicted. The legacy control device carries the same requests and
// answers as the management interface, read by the same library: its reads
// fail in the forms of its own transport (IOC status 4, the driver's EIO) in
// the commands of `kLegacy`. With the enclosure processor first, what its
// place changes in the views of drives and enclosures: a failed read (IOC
// status 4) and the walk's end (0x22). The second IR controller answers
// its views and two writes while the first's reads fail (IOC status 4).
const char *const kEveryForm = "IT show|IT show all|IT e6/s2 start locate|IT s0 download src=pd.bin|"
                               "IT s0 set bootdrive=on|IT e6/s2 show|IR e7/s4 show|IR show|IR show all|"
                               "IR vall show all|IR add vd **|IR e7/s4 add hotsparedrive|IR e7/s4 start locate|"
                               "IR v1 del|IR e7/s2 set offline|IR e7/s2 set online|IR e7/s3 delete hotsparedrive|"
                               "IR e7/s4 set bootdrive=on|IR delete config force|IR foreign fall import|"
                               "IR foreign fall del|IR two enclosures eall show|IR two enclosures show|"
                               "IR two enclosures eall/sall show all|"
                               "IT zoned show|IT zoned eall show|IR degraded vall show all|IR loose show|"
                               "IT PSoC show all";
// The commands of the rich controllers that run every read in the failed
// forms (beside kEveryForm): the views and writes in their first forms.
const char *const kFirstForms = "IT eall show|IT eall show all|IT eall/sall show|IT eall/sall show all|IT sall show|"
                                "IR eall show|IR eall show all|IR eall/sall show|IR eall/sall show all|IR sall show|"
                                "IR vall show|IR v1 set bootdrive=on|IR foreign fall show all";
const char *const kLegacy = "show|show all|eall/sall show|eall/sall show all|sall show|eall show|eall show all|"
                            "vall show|vall show all|add vd **|e7/s4 add hotsparedrive|e7/s4 start locate|v1 del|"
                            "e7/s2 set offline|e7/s2 set online|e7/s3 delete hotsparedrive|e7/s4 set bootdrive=on";
const char *const kNeighbourCommands =
    "show|show all|eall show|vall show all|e3/s2 start locate|e3/s2 add hotsparedrive";
const char *const kPlacedViews = "show|eall/sall show|eall show|vall show all";

// The shapes (OBJECT_SCOPE_SHAPES set: those it names, '|'-separated).
std::vector<Controller> shapes() {
    std::vector<Controller> all = {itController(),
                                   irController(false),
                                   irController(true),
                                   sepFirst(itController(), "0"),
                                   sepFirst(irController(false), "0"),
                                   irForeignController(false),
                                   irForeignController(true),
                                   irNeighbour(),
                                   irDegraded(),
                                   irTwoEnclosures(),
                                   irLoose(),
                                   itZoned(),
                                   enclosureZero(itController()),
                                   enclosureZero(irController(false)),
                                   itPsoc()};
    const char *only = std::getenv("OBJECT_SCOPE_SHAPES");
    std::vector<Controller> out;
    for (Controller &c : all)
        if (only == nullptr || listed(only, c.name)) {
            c.commands = commandsOf(c);
            out.push_back(c);
        }
    return out;
}

std::vector<Case> cases() {
    const std::set<std::string> failed = {"IOC status 4", "EIO", "0x22"};
    const std::set<std::string> transport = {"IOC status 4", "EIO"};
    const std::set<std::string> placing = {"IOC status 4", "0x22"};
    // OBJECT_SCOPE_FORMS set: only the forms it names ('|'-separated).
    const char *only = std::getenv("OBJECT_SCOPE_FORMS");
    std::vector<Case> all;
    for (const Controller &c : shapes()) {
        const bool rich = c.name == "IT" || c.name == "IR" || c.name == "IR foreign";
        const bool placed = c.name.find("SEP first") != std::string::npos;
        const bool neighbour = c.faulted != c.instance;
        for (Command cmd : c.commands) {
            const std::string key = c.name + " " + formOf(cmd);
            std::set<std::string> forms = failed;
            if (c.legacy)
                forms = transport;
            else if (placed)
                forms = placing;
            else if (c.contradiction || neighbour)
                forms = {"IOC status 4"};
            if ((c.legacy && !listed(kLegacy, formOf(cmd))) || (placed && !listed(kPlacedViews, formOf(cmd))) ||
                (neighbour && !listed(kNeighbourCommands, formOf(cmd))))
                continue;
            const bool every = listed(kEveryForm, key);
            // The other shapes: their views and their writes in the first form.
            if (!rich && !c.legacy && !placed && !neighbour && cmd.everyRead && !cmd.firstForm &&
                !listed(kShapeViews, formOf(cmd)) && !every)
                continue;
            if (every)
                for (const Form &f : kForms)
                    forms.insert(f.name);
            if (cmd.everyRead && !every && !c.legacy && !placed && !neighbour)
                cmd.sample = c.contradiction                    ? kContradicted
                             : rich                             ? (listed(kFirstForms, key) ? 1 : kOtherForms)
                             : listed(kShapeViews, formOf(cmd)) ? 1
                                                                : kOnShapes;
            std::vector<const char *> groups = {"failed", "spoilt", "sense", "underrun", "status", "twice"};
            if (every)
                groups.push_back("pairs");
            for (const char *group : groups) {
                Case k{c, cmd, group};
                // The forms beyond the table's: one in two of the reads.
                if (std::string(group) == "status" || std::string(group) == "twice")
                    k.command.sample = std::max<uint32_t>(k.command.sample, kNewForms);
                k.controller.forms.clear();
                k.controller.commands.clear();
                for (const Form &f : kForms)
                    if ((f.group == std::string(group) || std::string(group) == "pairs") && forms.count(f.name) &&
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
                             std::string n =
                                 info.param.controller.name + info.param.command.form + "_" + info.param.group;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

#if OBJECT_SCOPE_GROUP == 0
// Every processor the build registers for IT and IR controllers has a
// syntax of the table, or a reason in kNoRow; every syntax runs on the rich
// controllers of its families in one selection form at least.
TEST(ObjectScopeCommands, EveryProcessorHasARow) {
    initITCmdSubPro();
    std::set<unsigned> registered;
    for (unsigned id = 1; id < CpSubFactory::MAX_PROCESSOR_IDS; ++id)
        if (CpSubFactory::getInstance()->getCount(static_cast<U16>(id)) > 0)
            registered.insert(id);
    std::set<unsigned> run;
    for (const Syntax &s : kSyntaxes) {
        size_t forms = 0;
        for (const Controller &c : {itController(), irController(false), irForeignController(false)}) {
            if (!hasFamily(s.families, c.family) || ((s.flags & kForeign) != 0) != c.foreign)
                continue;
            for (const Command &cmd : commandsOf(c, s)) {
                run.insert(cmd.processor);
                ++forms;
            }
        }
        EXPECT_GT(forms, 0u) << "the grammar takes no form of " << s.line;
    }
    for (unsigned id : registered) {
        const char *name = klvCpIdName(id);
        EXPECT_TRUE(run.count(id) != 0 || kNoRow.count(id) != 0)
            << "no syntax of the table runs processor " << id << " (" << (name ? name : "?") << ")";
        EXPECT_FALSE(run.count(id) != 0 && kNoRow.count(id) != 0)
            << "processor " << id << " (" << (name ? name : "?") << ") runs: its reason in kNoRow goes";
    }
}
#endif

} // namespace
} // namespace answers
