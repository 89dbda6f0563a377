// A failure changes only its object, over the RAID family: the RAID
// controller /c1 of the by-hand root (beside /c0 and the IT and IR
// controllers) with two enclosures, a RAID 1 and a RAID 5, a global hot
// spare, two free drives, a JBOD drive and a foreign configuration on two
// more drives, answers the system views, every show form of the
// controller, its drives, virtual drives, drive groups, enclosures and
// foreign configuration, and the main writes; each command runs clean and
// then once per distinct read of /c1 in its journal with that read failing:
// a firmware status once (its first ask) and on every ask, busy once, and
// on every ask short and spoilt (every byte 0xFF). The table below says, per
// kind of read and kind of object, which objects the failure may change and
// whether the answer may fail; the answer is compared with the clean one
// object by object (AnswerCheck.h, objectRows):
// - every object outside the scope has the rows of the clean answer (in the
//   system views, the other controllers' rows; the counts are the
//   controller's own, as its lists give them), and a write on an object
//   outside the scope is sent as in the clean run and answers Success;
// - the answer fails only where the table lets it; a system view lists /c1
//   whatever fails, as a row or a failed controller's entry;
// - a read that comes after the write of a command fails neither the write
//   nor its answer;
// - what fails on every ask is not shown as read: an object whose
//   information fails keeps no unchanged row in a list that fails with it;
// - the command asks each question once before its write, a failed one too
//   (an answer it rejects as spoilt is asked again).
// A row with `known` set names a finding today's build still has: in each
// command of its `knownIn` its runs may break the rules, and at least one of
// them must; clearing the two fields checks the row there. To look at runs
// while mending: RAID_SCOPE_ONLY=TEXT runs only the faults whose run names
// TEXT ("drive information of drive 252:5, status on every ask");
// RAID_SCOPE_SHOW_KNOWN set lists the runs a known finding breaks, "out" with
// their answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "ByHandRoot.h"
#include "E2EHelpers.h"
#include "JournalQuestion.h"

namespace answers {
namespace {

using testsupport::RunResult;

// ---- The controller -----------------------------------------------------

// /c0 as the by-hand root has it; /c1 (library id 17): enclosures 252 (8
// slots) and 253 (4 slots), the RAID 1 VD 0 over 252:0-1 (drive group 0),
// the RAID 5 VD 1 over 252:2-3 and 253:0 (drive group 1), the global spare
// 252:4, the free drives 252:5 and 253:1, the JBOD drive 252:6 and a foreign
// RAID 0 over 253:2-3.
const char *const kScenario = R"({"controllers": [
  {"id": 16, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100"}},
  {"id": 17, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60},
   "info": {"productName": "SimRAID 4160", "maxLDs": 64, "adapterOperations": 1048576,
            "patch": [[1888, 2, 513], [1890, 2, 514], [1892, 2, 515], [1894, 2, 515], [1896, 2, 516],
                      [1898, 2, 516], [1900, 2, 518], [1902, 2, 520], [1956, 4, 128], [1508, 4, 2]]},
   "mfcDefaults": {"stripeSize": 7, "writeBack": 1, "readAhead": 1},
   "enclosures": [{"deviceId": 252, "slotCount": 8}, {"deviceId": 253, "slotCount": 4}],
   "drives": [
     {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
     {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
     {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
     {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
     {"deviceId": 14, "enclDeviceId": 253, "slot": 0, "state": "Online", "size": 2000000},
     {"deviceId": 15, "enclDeviceId": 252, "slot": 4, "state": "HotSpare", "size": 2000000, "globalSpare": true},
     {"deviceId": 16, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000},
     {"deviceId": 17, "enclDeviceId": 253, "slot": 1, "state": "UGood", "size": 2000000},
     {"deviceId": 18, "enclDeviceId": 252, "slot": 6, "state": "JBOD", "size": 2000000},
     {"deviceId": 19, "enclDeviceId": 253, "slot": 2, "state": "UGood", "size": 2000000, "foreign": 1},
     {"deviceId": 20, "enclDeviceId": 253, "slot": 3, "state": "UGood", "size": 2000000, "foreign": 1}],
   "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [12, 13, 14]}],
   "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
            "spans": [{"start": 0, "blocks": 2000000, "array": 0}]},
           {"targetId": 1, "name": "parity", "raid": 5, "drivesPerSpan": 3, "seqNum": 2,
            "spans": [{"start": 0, "blocks": 4000000, "array": 1}]}],
   "spares": [{"deviceId": 15, "type": 4}],
   "foreignConfigs": [{"arrays": [{"ref": 0, "size": 2000000, "drives": [19, 20]}],
                       "vds": [{"targetId": 0, "name": "foreign", "raid": 0, "drivesPerSpan": 2,
                                "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}]}]}
], "faults": %FAULTS%})";

const unsigned kLibraryId = 17;

// A drive as the oracle names it, its kind for the table and, of a member,
// its virtual drive and drive group.
struct Drive {
    unsigned id;
    const char *object;
    const char *kind; // "member", "spare", "free", "jbod", "foreign"
    const char *vd = "";
    const char *dg = "";
};

const std::vector<Drive> kDriveList = {{10, "drive 252:0", "member", "vd 0", "dg 0"},
                                       {11, "drive 252:1", "member", "vd 0", "dg 0"},
                                       {12, "drive 252:2", "member", "vd 1", "dg 1"},
                                       {13, "drive 252:3", "member", "vd 1", "dg 1"},
                                       {14, "drive 253:0", "member", "vd 1", "dg 1"},
                                       {15, "drive 252:4", "spare"},
                                       {16, "drive 252:5", "free"},
                                       {17, "drive 253:1", "free"},
                                       {18, "drive 252:6", "jbod"},
                                       {19, "drive 253:2", "foreign"},
                                       {20, "drive 253:3", "foreign"}};

struct Vd {
    unsigned target;
    const char *object;
    const char *dg;
};
const std::vector<Vd> kVdList = {{0, "vd 0", "dg 0"}, {1, "vd 1", "dg 1"}};
const std::vector<unsigned> kEnclosures = {252, 253};

struct Command {
    const char *args;    // after the program's name
    const char *targets; // the objects a write names, '|'-separated
    bool listsFail;      // a list whose answer fails with the information of one of its objects
    const char *setup;   // run first over a clean controller: the state the runs start from
};

bool systemView(const Command &cmd) { return std::string(cmd.args).compare(0, 3, "/c1") != 0; }

const std::vector<Command> kCommands = {
    {"show", "", false, ""},
    {"show all", "", false, ""},
    {"/c1 show", "", false, ""},
    {"/c1 show all", "", false, ""},
    {"/c1/eall/sall show", "", true, ""},
    {"/c1/eall/sall show all", "", true, ""},
    {"/c1/vall show", "", true, ""},
    {"/c1/vall show all", "", true, ""},
    {"/c1/dall show", "", true, ""},
    {"/c1/eall show", "", true, ""},
    {"/c1/eall show all", "", true, ""},
    {"/c1/fall show", "", false, ""},
    {"/c1/e252/s5 start locate", "drive 252:5", false, ""},
    {"/c1/e252/s5 add hotsparedrive", "drive 252:5", false, ""},
    {"/c1 add vd r1 drives=252:5,253:1", "drive 252:5|drive 253:1", false, ""},
    {"/c1/e252/s1 set offline", "drive 252:1", false, ""},
    {"/c1/e252/s1 set online", "drive 252:1", false, "/c1/e252/s1 set offline"},
    {"/c1/v0 set wrcache=wt", "vd 0", false, ""},
    {"/c1/v1 del", "vd 1", false, ""},
};

// ---- The table ----------------------------------------------------------

// Which objects a failed read may change. kOwn: its object (an enclosure's
// own rows); kItsVd, kItsDg: of a member, its virtual drive and drive
// group, of a virtual drive its drive group; kItsMembers: the members of
// that virtual drive; kItsDrives: of an enclosure, its drives; kDrives,
// kVds, kEncls, kForeign: every drive, virtual drive with its drive group,
// enclosure, foreign drive group; kCtrl: the controller's own members;
// kAnswer: the whole answer of /c1.
enum Scope : unsigned {
    kOwn = 1,
    kItsVd = 2,
    kItsDg = 4,
    kItsMembers = 8,
    kItsDrives = 16,
    kDrives = 32,
    kVds = 64,
    kEncls = 128,
    kForeign = 256,
    kCtrl = 512,
    kAnswer = 1024
};

// What the failure does to the requests: kLogged, nothing fails (the
// fields it gives are left as the Part states); kLeftOut, the object is
// left out of the lists; kFails, the object's own information fails (a list
// that fails with it fails, a write on it is refused); kEnds, a request of
// the controller that every answer may rest on ends.
enum Effect { kLogged, kLeftOut, kFails, kEnds };

struct Row {
    const char *read;       // the kind of read (classify); a trailing '*' matches any end
    const char *objectKind; // "" any
    unsigned scope;
    Effect effect;
    const char *commands = ""; // the command forms the row is for, '|'-separated; "" all
    const char *known = "";    // a finding today's build has: its runs may break the rules
    const char *knownIn = "";  // where: the command forms, '|'-separated; "*" every one
};

// The failure handling of the RAID model and of its commands: what each
// read failing leaves changed. One row per kind of read and kind of object
// (and, where the commands differ, per command); the first that matches is
// taken.
// The views that show the controller's health.
const char *const kHealth = "show|show all|/c1 show all";
// The controller summaries.
const char *const kSummaries = "/c1 show|/c1 show all";
// The commands that select drives by enclosure and slot: they rest on the
// enclosure list.
const char *const kByEnclosure = "/c1/eall/sall show|/c1/eall/sall show all|/c1/e252/s5 start locate|"
                                 "/c1/e252/s5 add hotsparedrive|/c1 add vd r1 drives=252:5,253:1|"
                                 "/c1/e252/s1 set offline|/c1/e252/s1 set online";

const Row kTable[] = {
    // The controller's records and information, the lists the model is
    // built from: every answer of /c1 rests on them.
    {"controller record", "ctrl", kAnswer, kEnds},
    {"controller information", "ctrl", kAnswer, kEnds},
    {"drive list*", "ctrl", kAnswer, kEnds},
    {"configuration", "ctrl", kAnswer, kEnds},
    {"virtual drive list", "ctrl", kAnswer, kEnds},
    {"enclosure list", "ctrl", kAnswer, kEnds},
    {"OEM record", "ctrl", kAnswer, kEnds},
    // The consistency-check schedule: the virtual drives' "sCC".
    {"consistency check schedule", "ctrl", kCtrl | kVds, kEnds},
    // The foreign configuration: its own views and section.
    {"foreign*", "ctrl", kCtrl | kForeign, kEnds},
    // The controller properties and its manufacturing defaults: besides its
    // own members, the virtual drives' properties rest on them.
    {"controller properties", "ctrl", kCtrl | kVds, kEnds},
    {"manufacturing defaults", "ctrl", kCtrl | kVds, kEnds},
    // The controller's other records: its own members, the section of the
    // summary that shows them.
    {"*", "ctrl", kCtrl, kEnds},
    // An enclosure's own record: the enclosure list is built from every
    // enclosure's, and a view that rests on the list fails with it (the
    // enclosure views and the summaries' enclosure section; the drive
    // selection by enclosure fails whole); the health rests on it.
    {"drive information", "encl", kAnswer, kEnds, kByEnclosure},
    {"drive information", "encl", kEncls | kCtrl, kEnds},
    // The controller's health rests on every drive's state: the views that
    // show it fail, showing it unknown.
    {"drive information", "", kOwn | kItsVd | kItsDg | kCtrl, kEnds, kHealth},
    // The information of the drive a write names: the write is refused, and
    // its failure row names that drive.
    {"drive information", "target", kOwn | kItsVd | kItsDg, kFails},
    // A drive's information: an unconfigured drive (free, spare, JBOD,
    // foreign) whose information cannot be read is left out of the drive
    // lists; a member is shown missing in its drive group's rows, its
    // virtual drive and drive group answer.
    {"drive information", "member", kOwn | kItsVd | kItsDg, kFails},
    {"drive information", "", kOwn, kLeftOut},
    // A drive's progress: its topology row's "BT", "N" when unread.
    {"drive progress", "", kOwn | kItsDg, kLogged},
    // A virtual drive's information fails its row and, in the summaries,
    // their virtual-drive section; its drive group's rows rest on it.
    {"virtual drive information", "vd", kOwn | kItsDg | kItsMembers, kEnds, kSummaries},
    {"virtual drive information", "vd", kOwn | kItsDg | kItsMembers, kFails},
    // A virtual drive's progress: its drive group's "BT", "N" when unread;
    // in its detailed report, the report fails.
    {"virtual drive progress", "vd", kOwn | kItsDg, kEnds, "/c1/vall show all"},
    {"virtual drive progress", "vd", kOwn | kItsDg, kLogged},
    // What a drive or an enclosure answers to SCSI commands: its detailed
    // report fails with them.
    {"INQUIRY*", "", kOwn, kFails},
    // A drive's temperature page: its detailed report shows "N/A" without it.
    {"LOG SENSE page 0x4d", "", kOwn, kLogged},
    {"LOG SENSE*", "", kOwn, kFails},
    {"*", "", kOwn, kFails},
};

// Whether a '|'-separated list names `what`; "*" names every command.
bool listed(const std::string &list, const std::string &what) {
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, '|');)
        if (w == what || w == "*")
            return true;
    return false;
}

bool kindMatches(const std::string &pattern, const std::string &kind) {
    if (!pattern.empty() && pattern.back() == '*')
        return kind.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == kind;
}

// The first row for a read; "target" is the kind of an object a write
// names.
const Row *rowFor(const std::string &kind, const std::string &objectKind, const std::string &form, bool target) {
    for (const Row &r : kTable)
        if (kindMatches(r.read, kind) &&
            (*r.objectKind == '\0' || objectKind == r.objectKind ||
             (target && std::string(r.objectKind) == "target")) &&
            (*r.commands == '\0' || listed(r.commands, form)))
            return &r;
    return nullptr;
}

std::string rowName(const Row &r) {
    return std::string(r.read) + " of " + (*r.objectKind ? r.objectKind : "any") +
           (*r.commands ? std::string(" in ") + r.commands : std::string());
}

// ---- Reads --------------------------------------------------------------

// A read of a journal line: its kind, its object and that object's kind.
struct Read {
    std::string kind, object, objectKind;
};

unsigned number(const std::string &text) { return static_cast<unsigned>(std::stoul(text, nullptr, 0)); }

// The object of a device id: a drive, an enclosure.
Read deviceRead(const std::string &kind, unsigned id) {
    for (const Drive &d : kDriveList)
        if (d.id == id)
            return {kind, d.object, d.kind};
    for (unsigned e : kEnclosures)
        if (e == id)
            return {kind, "encl " + std::to_string(e), "encl"};
    return {kind, "new", "new"};
}

Read vdRead(const std::string &kind, unsigned target) {
    for (const Vd &v : kVdList)
        if (v.target == target)
            return {kind, v.object, "vd"};
    return {kind, "new", "new"};
}

// The bytes of a mailbox in hex ("0a00..."): the first two as a
// little-endian number.
unsigned mboxWord(const std::string &mbox) { return number("0x" + mbox.substr(2, 2) + mbox.substr(0, 2)); }

Read classify(const std::string &line) {
    const std::string type = lineField(line, "type"), cmd = lineField(line, "cmd");
    if (type == "1") {
        const std::map<std::string, std::string> names = {
            {"0", "controller record"}, {"11", "PCI record"}, {"19", "driver record"}};
        const auto it = names.find(cmd);
        return {it == names.end() ? "controller request " + cmd : it->second, "ctrl", "ctrl"};
    }
    if (type == "6" && cmd == "0") {
        const std::string cdb = lineField(line, "cdbAll"), op = cdb.substr(0, 2);
        std::string kind = "SCSI 0x" + op;
        if (op == "12")
            kind = cdb.substr(2, 2) == "00" ? "INQUIRY" : "INQUIRY VPD page 0x" + cdb.substr(4, 2);
        else if (op == "4d")
            kind = "LOG SENSE page 0x" + cdb.substr(4, 2);
        return deviceRead(kind, number(lineField(line, "target")));
    }
    const unsigned opcode = number(lineField(line, "opcode"));
    const std::string mbox = lineField(line, "mbox");
    const std::map<unsigned, std::string> names = {
        {0x01010000, "controller information"},
        {0x01020100, "controller properties"},
        {0x01030100, "alarm"},
        {0x01070200, "patrol read properties"},
        {0x01080101, "controller time"},
        {0x010C0100, "BIOS data"},
        {0x010E0201, "manufacturing defaults"},
        {0x010E0301, "manufacturing record"},
        {0x010E8481, "OEM record"},
        {0x010F0600, "cache flash"},
        {0x01140200, "consistency check schedule"},
        {0x02010000, "drive list"},
        {0x02010100, "drive list query"},
        {0x02020000, "drive information"},
        {0x02060000, "drive progress"},
        {0x03010000, "virtual drive list"},
        {0x03020000, "virtual drive information"},
        {0x03080000, "virtual drive progress"},
        {0x04010000, "configuration"},
        {0x04060100, "foreign scan"},
        {0x04060200, "foreign configuration"},
        {0x04060300, "foreign configuration after import"},
        {0x04070100, "automatic configuration"},
        {0x05010000, "battery status"},
        {0x05050100, "battery properties"},
        {0x09010000, "enclosure list"},
    };
    const auto it = names.find(opcode);
    char hexName[32];
    std::snprintf(hexName, sizeof hexName, "DCMD 0x%08X", opcode);
    const std::string kind = it == names.end() ? hexName : it->second;
    // The drive commands name a device in their mailbox's first word, the
    // virtual-drive commands a target id in its first byte.
    if ((opcode >> 24) == 0x02 && opcode != 0x02010000 && opcode != 0x02010100)
        return deviceRead(kind, mboxWord(mbox));
    if ((opcode >> 24) == 0x03 && opcode != 0x03010000)
        return vdRead(kind, number("0x" + mbox.substr(0, 2)));
    return {kind, "ctrl", "ctrl"};
}

// The objects of /c1 in a scope of a read.
std::set<std::string> objectsOf(const Read &r, unsigned scope) {
    std::set<std::string> out;
    const auto addVd = [&](const std::string &v, bool members) {
        out.insert(v);
        for (const Vd &x : kVdList)
            if (x.object == v)
                out.insert(x.dg);
        if (members)
            for (const Drive &d : kDriveList)
                if (v == d.vd)
                    out.insert(d.object);
    };
    if (scope & kAnswer) {
        scope |= kDrives | kVds | kEncls | kForeign | kCtrl;
        out.insert("new");
    }
    if (scope & kOwn)
        out.insert(r.object);
    for (const Drive &d : kDriveList) {
        if (r.object != d.object)
            continue;
        if ((scope & kItsVd) && *d.vd)
            out.insert(d.vd);
        if ((scope & kItsDg) && *d.dg)
            out.insert(d.dg);
        if ((scope & kItsMembers) && *d.vd)
            addVd(d.vd, true);
    }
    if (r.objectKind == "vd") {
        for (const Vd &v : kVdList)
            if (v.object == r.object && (scope & kItsDg))
                out.insert(v.dg);
        if (scope & kItsMembers)
            addVd(r.object, true);
    }
    if (r.objectKind == "encl" && (scope & kItsDrives))
        for (const Drive &d : kDriveList)
            if (std::string(d.object).compare(0, r.object.size() + 2, "drive " + r.object.substr(5) + ":") == 0)
                out.insert(d.object);
    if (scope & kDrives)
        for (const Drive &d : kDriveList)
            out.insert(d.object);
    if (scope & kVds)
        for (const Vd &v : kVdList)
            addVd(v.object, false);
    if (scope & kEncls)
        for (unsigned e : kEnclosures)
            out.insert("encl " + std::to_string(e));
    if (scope & kForeign)
        out.insert("foreign 0");
    if (scope & kCtrl)
        out.insert("ctrl");
    return out;
}

// ---- The runs -----------------------------------------------------------

// The lines of /c1 in a run's journal.
std::vector<std::string> callsOf(const testsupport::TempRoot &root) {
    std::vector<std::string> out;
    std::istringstream in(testsupport::slurp(root.at("/parvelsim/journal.log")));
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

bool ofController(const std::string &line) { return lineField(line, "ctrl") == "0x11"; }

// A DCMD that sends the firmware data or nothing: a change.
bool isWrite(const std::string &line) {
    const std::string dir = lineField(line, "dir");
    return ofController(line) && lineField(line, "type") == "6" && lineField(line, "cmd") == "3" &&
           (dir == "0" || dir == "1");
}

// A request of /c1 that reads: a controller record, a DCMD that reads, a
// SCSI command that reads.
bool isRead(const std::string &line) {
    if (!ofController(line))
        return false;
    const std::string type = lineField(line, "type"), cmd = lineField(line, "cmd");
    if (type == "1")
        return true;
    if (type == "6" && cmd == "3")
        return !isWrite(line);
    return type == "6" && cmd == "0" && line.find("\tdir=2\tcdbAll=") != std::string::npos;
}

// The questions of /c1 a run asked more than once before its first write,
// with the times asked; but the progress of a drive or a virtual drive,
// which moves, SCSI commands, and the OEM query, which discovery asks once
// more when it fails.
std::string askedAgain(const std::vector<std::string> &lines) {
    std::map<std::string, int> asked;
    for (const std::string &l : lines) {
        if (isWrite(l))
            break;
        const std::string opcode = lineField(l, "opcode");
        if (!isRead(l) || lineField(l, "cmd") == "0" || opcode == "0x02060000" || opcode == "0x03080000" ||
            opcode == "0x010E8481")
            continue;
        ++asked[testsupport::journalQuestion(l)];
    }
    std::string out;
    for (const auto &q : asked)
        if (q.second > 1)
            out += classify(q.first).kind + " of " + classify(q.first).object + " asked " + std::to_string(q.second) +
                   " times; ";
    return out;
}

std::vector<std::string> writesOf(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (isWrite(l))
            out.push_back(testsupport::journalQuestion(l));
    return out;
}

struct FaultRun {
    std::string what;
    std::string form; // how the read fails
    Read read;
    const Row *row;
    bool every;
    bool afterWrite; // the read comes after the command's write
    RunResult result;
    std::vector<std::string> writes;
    std::string askedAgain; // the questions asked more than once
};

std::set<std::string> splitSet(const std::string &list) {
    std::set<std::string> out;
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, '|');)
        if (!w.empty())
            out.insert(w);
    return out;
}

// The objects a system view shows of /c1: its row, its drives.
bool ofC1(const std::string &object) {
    if (object == "ctl 1")
        return true;
    for (const Drive &d : kDriveList)
        if (object == d.object)
            return true;
    return false;
}

// What is wrong with a faulted run (empty: nothing), by the rules at the top.
std::string judge(const Command &cmd, const FaultRun &run, const ObjectRows &clean, const ObjectRows &faulted,
                  const std::vector<std::string> &cleanWrites) {
    const Row &row = *run.row;
    const bool ok = run.result.exitCode == 0;
    const std::set<std::string> targets = splitSet(cmd.targets);
    const bool system = systemView(cmd);
    const bool whole = (row.scope & kAnswer) != 0 && !system;
    std::set<std::string> scope = objectsOf(run.read, row.scope);
    // In the system views /c1 is its row, which rests on every read of it,
    // and its drives; the rest is the system's and the other controllers'.
    if (system) {
        std::set<std::string> shownOfC1 = {"ctl 1"};
        for (const std::string &o : scope)
            if (ofC1(o))
                shownOfC1.insert(o);
        scope = shownOfC1;
    }
    bool targetInScope = false;
    for (const std::string &t : targets)
        targetInScope = targetInScope || scope.count(t) || scope.count("new");
    // Every object the clean answer shows is in the scope: the answer is
    // theirs alone.
    size_t shown = 0, inScope = 0;
    for (const auto &o : clean)
        if (o.first != "ctrl" && o.first != "count" && o.first.compare(0, 6, "status") != 0) {
            ++shown;
            inScope += scope.count(o.first);
        }
    const bool theirs = shown > 0 && inScope == shown;
    std::ostringstream bad;
    // Each question is asked once, a failed one too.
    bad << run.askedAgain;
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
    // on, or where the object it names is left out; a system view with /c1
    // when its row rests on a read that failed.
    // An answer that cannot be so (spoilt, or short of what it holds) fails
    // what rests on it, when the program sees it.
    const bool spoilt = run.form == "short" || run.form == "garbage";
    const bool mayFail = row.effect == kEnds || spoilt || (whole && row.effect == kFails) ||
                         (row.effect == kFails && (cmd.listsFail || targetInScope || system)) ||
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
    if (whole && !ok)
        return bad.str();
    // A system view lists /c1, as a row or a failed controller's entry.
    if (system && !faulted.count("ctl 1"))
        bad << "/c1 is not listed; ";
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
            // A write resting on a request that ended fails its own row.
            const bool resting = row.effect == kEnds && targets.count(of);
            if (failed && !scope.count(of) && !whole && of != "ctrl" && !resting)
                bad << "a failed status row for " << of << "; ";
            continue;
        }
        if (whole || scope.count(o))
            continue;
        const auto a = clean.find(o), b = faulted.find(o);
        const std::vector<std::string> x = a == clean.end() ? std::vector<std::string>() : a->second;
        const std::vector<std::string> y = b == faulted.end() ? std::vector<std::string>() : b->second;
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
    // that fails with it keeps no row of the clean answer's unchanged (a
    // spoilt answer the program cannot tell from a good one aside).
    if (row.effect == kFails && run.every && !spoilt && cmd.listsFail && ok && clean.count(run.read.object) &&
        faulted.count(run.read.object) && clean.at(run.read.object) == faulted.at(run.read.object))
        bad << run.read.object << " shown as read; ";
    return bad.str();
}

// The journal's fault points of a command: each distinct read of /c1
// failing in the forms it can fail in, once (at its first ask) and on every
// ask.
struct Point {
    std::string form; // how it fails, for the report
    bool every;
    std::string rule; // the fault rule
    std::string line; // the journal line of its first ask
    bool afterWrite;
};

// The fields a rule matches a read by on every ask, "" for a read of another kind.
std::string matchOf(const std::string &line) {
    const std::string ctrl = "\"ctrlId\": " + std::to_string(kLibraryId) + ", ";
    const std::string type = lineField(line, "type"), cmd = lineField(line, "cmd");
    if (type == "1")
        return ctrl + "\"cmdType\": 1, \"cmd\": " + cmd;
    if (type == "6" && cmd == "3")
        return ctrl + "\"cmdType\": 6, \"cmd\": 3, \"opcode\": " + std::to_string(number(lineField(line, "opcode"))) +
               ", \"mbox\": \"" + lineField(line, "mbox") + "\"";
    return ctrl + "\"cmdType\": 6, \"cmd\": 0, \"target\": " + std::to_string(number(lineField(line, "target"))) +
           ", \"cdb\": \"" + lineField(line, "cdbAll") + "\"";
}

std::vector<Point> pointsOf(const std::vector<std::string> &lines) {
    std::vector<Point> out;
    std::set<std::string> seen;
    long firstWrite = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (firstWrite < 0 && isWrite(lines[i]))
            firstWrite = static_cast<long>(i);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (!isRead(l) || !seen.insert(matchOf(l)).second)
            continue;
        const bool after = firstWrite >= 0 && static_cast<long>(i) > firstWrite;
        const bool dcmd = lineField(l, "type") == "6" && lineField(l, "cmd") == "3";
        const bool scsi = lineField(l, "type") == "6" && lineField(l, "cmd") == "0";
        // A firmware status for a DCMD, CHECK CONDITION with a hardware
        // error for a SCSI command, a library status for a record.
        const std::string failing = scsi ? "\"sense\": [4, 68, 0]" : dcmd ? "\"status\": 45" : "\"status\": 32769";
        const std::string at = "{\"at\": " + std::to_string(i) + ", ";
        const std::string every = "{" + matchOf(l) + ", ";
        out.push_back({"status", false, at + failing + "}", l, after});
        out.push_back({"status", true, every + failing + "}", l, after});
        if (dcmd)
            out.push_back({"busy", false, at + "\"busy\": true}", l, after});
        out.push_back({"short", true, every + "\"short\": 4}", l, after});
        out.push_back({"garbage", true, every + "\"garbage\": true}", l, after});
    }
    return out;
}

// The form as the table names it: the command's words.
std::string formOf(const Command &cmd) { return cmd.args; }

// The by-hand root with /c1 as above; every run starts from the state the
// command's setup leaves.
class RaidRoot {
public:
    RaidRoot() : root_({}, true) {}
    const testsupport::TempRoot &root() const { return root_.root(); }
    // The state the runs start from: what `setup` leaves.
    void start(const std::string &setup) {
        state_.clear();
        if (setup.empty())
            return;
        run(words(setup), "[]");
        state_ = root().readFile("/parvelsim/state.json");
    }
    RunResult run(const std::vector<std::string> &args, const std::string &faults) {
        std::string s = kScenario;
        s.replace(s.find("%FAULTS%"), 8, faults);
        root().writeFile("/parvelsim/scenario.json", s);
        if (state_.empty())
            ::unlink(root().at("/parvelsim/state.json").c_str());
        else
            root().writeFile("/parvelsim/state.json", state_);
        ::unlink(root().at("/parvelsim/journal.log").c_str());
        return root_.run(args);
    }

private:
    ByHandRoot root_;
    std::string state_;
};

void PrintTo(const Command &c, std::ostream *os) { *os << c.args; }

class RaidScope : public testing::TestWithParam<Command> {};

TEST_P(RaidScope, AFailureChangesOnlyItsObject) {
    const Command &cmd = GetParam();
    RaidRoot root;
    root.start(cmd.setup);
    std::vector<std::string> args = words(cmd.args);
    args.push_back("J");
    const std::string form = formOf(cmd);

    const RunResult clean = root.run(args, "[]");
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const std::vector<std::string> lines = callsOf(root.root());
    const std::vector<std::string> cleanWrites = writesOf(lines);
    EXPECT_EQ(askedAgain(lines), "") << "the clean run of " << cmd.args;
    if (*cmd.targets) {
        ASSERT_FALSE(cleanWrites.empty()) << "the write of " << cmd.args;
    }

    // RAID_SCOPE_ONLY set: only the faulted runs whose name holds it (a look
    // at one while mending it).
    const char *const only = std::getenv("RAID_SCOPE_ONLY");
    std::vector<FaultRun> runs;
    std::vector<std::string> outs = {clean.out};
    for (const Point &p : pointsOf(lines)) {
        FaultRun run;
        run.every = p.every;
        run.form = p.form;
        run.read = classify(p.line);
        run.row = rowFor(run.read.kind, run.read.objectKind, form, splitSet(cmd.targets).count(run.read.object) > 0);
        run.afterWrite = p.afterWrite;
        run.what = run.read.kind + " of " + run.read.object + ", " + p.form + (run.every ? " on every ask" : " once");
        EXPECT_NE(run.row, nullptr) << "no row of the table for " << run.read.kind << " of a " << run.read.objectKind
                                    << " (" << p.line << ")";
        if (run.row == nullptr || (only != nullptr && run.what.find(only) == std::string::npos))
            continue;
        run.result = root.run(args, "[" + p.rule + "]");
        run.writes = writesOf(callsOf(root.root()));
        // An answer the program rejects is asked again.
        if (run.form != "short" && run.form != "garbage")
            run.askedAgain = askedAgain(callsOf(root.root()));
        outs.push_back(run.result.out);
        runs.push_back(run);
    }

    std::vector<Answer> answers;
    for (const FaultRun &r : runs)
        answers.push_back({r.what, true, r.result});
    const std::vector<std::string> wellFormed = checkAnswers(answers);
    const std::vector<ObjectRows> rows = objectRows(outs, true);
    ASSERT_EQ(rows.size(), runs.size() + 1);

    // RAID_SCOPE_SHOW_KNOWN set: the runs a known finding breaks are listed too.
    const bool showKnown = std::getenv("RAID_SCOPE_SHOW_KNOWN") != nullptr;
    std::map<const Row *, size_t> knownSeen;
    size_t bad = 0, known = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const FaultRun &r = runs[i];
        std::string verdict = wellFormed[i];
        if (verdict.empty())
            verdict = judge(cmd, r, rows[0], rows[i + 1], cleanWrites);
        const bool isKnown = *r.row->known && listed(r.row->knownIn, form);
        if (verdict.empty())
            continue;
        if (isKnown && wellFormed[i].empty()) {
            ++knownSeen[r.row];
            ++known;
            if (showKnown)
                std::cout << "known: " << cmd.args << ", " << r.what << " [" << rowName(*r.row) << "]: " << verdict
                          << "\n"
                          << (std::string(std::getenv("RAID_SCOPE_SHOW_KNOWN")) == "out"
                                  ? "--- out\n" + fe::unescape(r.result.out) + "\n--- err\n" + r.result.err + "\n"
                                  : std::string());
            continue;
        }
        ++bad;
        ADD_FAILURE() << cmd.args << ", " << r.what << " [" << rowName(*r.row) << "]: " << verdict << "\n--- out\n"
                      << fe::unescape(r.result.out).substr(0, 2500);
    }
    // A finding the table names for this command still shows in it.
    for (const Row &row : kTable)
        if (*row.known && only == nullptr && listed(row.knownIn, form)) {
            EXPECT_GT(knownSeen[&row], 0u) << "the row " << rowName(row) << " (" << row.known << ") holds in "
                                           << cmd.args << ": take it out of its knownIn";
        }
    std::cout << "raid scope " << cmd.args << ": " << runs.size() << " runs, " << bad << " bad, " << known
              << " known\n";
}

#if RAID_SCOPE_GROUP == 0
// A drive whose information fails on every ask, as not there (0x0C) or
// with an error (0x2D), is asked once in a command.
TEST(RaidScopeAsks, AFailedDriveReadIsAskedOnce) {
    RaidRoot root;
    for (const char *status : {"12", "45"})
        for (const char *command : {"show", "/c1 show", "/c1 show all", "/c1/eall/sall show", "/c1/vall show all"}) {
            SCOPED_TRACE(std::string(command) + ", status " + status);
            std::vector<std::string> args = words(command);
            args.push_back("J");
            const RunResult r = root.run(
                args, R"([{"ctrlId": 17, "cmdType": 6, "cmd": 3, "opcode": 33685504, "mbox": "1000", "status": )" +
                          std::string(status) + "}]");
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            size_t asked = 0;
            for (const std::string &l : callsOf(root.root()))
                asked += l.find("opcode=0x02020000\tmbox=1000") != std::string::npos ? 1 : 0;
            EXPECT_EQ(asked, 1u) << r.out;
        }
}

// A drive whose information cannot be read, named by a command, fails with a
// row that names its place.
TEST(RaidScopeAsks, ADriveThatCannotBeReadIsNamedByItsPlace) {
    RaidRoot root;
    for (const char *status : {"12", "45"})
        for (const char *command : {"/c1/e252/s5 start locate", "/c1/e252/s5 show"}) {
            SCOPED_TRACE(std::string(command) + ", status " + status);
            std::vector<std::string> args = words(command);
            args.push_back("J");
            const RunResult r = root.run(args, R"([{"ctrlId": 17, "cmdType": 6, "cmd": 3, "opcode": 33685504, )"
                                               R"("mbox": "1000", "status": )" +
                                                   std::string(status) + "}]");
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            EXPECT_NE(r.exitCode, 0) << r.out;
            const std::string text = fe::unescape(r.out);
            EXPECT_NE(text.find("\"Drive\" : \"/c1/e252/s5\""), std::string::npos) << text;
            EXPECT_EQ(text.find("/c1/e0/s0"), std::string::npos) << text;
        }
}
#endif

// The commands, dealt out in turn to the RAID_SCOPE_GROUPS executables
// built from this file; this one runs those of RAID_SCOPE_GROUP.
std::vector<Command> cases() {
    std::vector<Command> mine;
    for (size_t i = RAID_SCOPE_GROUP; i < kCommands.size(); i += RAID_SCOPE_GROUPS)
        mine.push_back(kCommands[i]);
    return mine;
}

INSTANTIATE_TEST_SUITE_P(Commands, RaidScope, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Command> &info) {
                             std::string n = info.param.args;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace
} // namespace answers
