// A failure changes only its object, over the RAID family. The cases come
// from the product's own tables (RaidScopeCases.h): every usage entry of the
// help table that a RAID processor serves has a row (or a reason beside it),
// every RAID processor of the registration is reached by a row, and each row
// runs in each selection form its path takes (one object, a list, a range,
// an enclosure's slots, all) over the by-hand root's /c1 beside /c0, in two
// scenarios that hold every kind of object the model has (RAID 0, 1, 5 and
// a two-span RAID 10; a degraded and a rebuilding volume; a global and a
// dedicated spare; free drives; a JBOD drive; a foreign configuration; two
// enclosures). Each command runs clean and then once per distinct read of
// /c1 in its journal with that read failing in the forms of its tier: a
// firmware status on every ask, once, and twice before it answers, "device
// does not exist" for a drive's or a virtual drive's own record, busy, a
// short and a spoilt answer (every byte 0xFF), and for a pass-through the
// CHECK CONDITION forms; and once per write with that write failing. The
// commands run through kelvra_runner, each forked from one started copy
// of the program (KelvraRuns.h).
// The table below says, per kind of read and kind of object, which objects
// rest on the read (their rows fail, their writes are not sent, the answer
// is not Success where one of them is shown or written) and which the
// failure may change, or that the Part handles the failure itself (a
// degraded value, a fallback, an entry left out: nothing fails, no write is
// refused); the answer is compared with the clean one object by object
// (AnswerCheck.h, objectRows):
// - every object outside what the read may change has the rows of the
//   clean answer, and a write on it is sent as in the clean run;
// - an object that rests on a failed read is not shown as read, keeps its
//   row in a selection, and the answer is not Success;
// - a write that went in answers Success for what it did, a failed write
//   fails its own row alone and every property keeps its row;
// - a read that comes after the write of a command fails neither the write
//   nor its answer; the command asks each question once before its write.
// A row of kKnown names a finding today's build still has: runs it matches
// may break the rules; each command its `commands` names exactly must show
// it, and every row must show somewhere in the table. RAID_SCOPE_ONLY=TEXT
// runs only the faults whose name holds TEXT; RAID_SCOPE_SHOW_KNOWN lists
// the runs a known finding breaks ("out": with their answers);
// RAID_SCOPE_EVERY_CASE puts every command in each executable (with a
// filter, to look at one).
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
#include "KelvraRuns.h"
#include "RaidScopeCases.h"

namespace answers {
namespace {

using raidscope::Command;
using raidscope::ModelDrive;
using raidscope::ModelVd;
using raidscope::Scenario;
using testsupport::RunResult;

const unsigned kLibraryId = 17;

// ---- Matching -----------------------------------------------------------

// Whether a '|'-separated list of shell patterns names `what`; "" names
// everything.
// A scenario's name in brackets ("[A]") is itself, never a bracket pattern.
std::string scenarioTagsPlain(std::string text) {
    for (size_t at = text.find(" ["); at != std::string::npos; at = text.find(" [", at + 1))
        if (at + 3 < text.size() && text[at + 3] == ']' && std::isupper(static_cast<unsigned char>(text[at + 2]))) {
            text[at + 1] = '@';
            text[at + 3] = '@';
        }
    return text;
}

bool matches(const std::string &patterns, const std::string &what) {
    if (patterns.empty())
        return true;
    const std::string plain = scenarioTagsPlain(what);
    std::istringstream in(patterns);
    for (std::string p; std::getline(in, p, '|');)
        if (!p.empty() && fnmatch(scenarioTagsPlain(p).c_str(), plain.c_str(), 0) == 0)
            return true;
    return false;
}

// Whether the list names `what` by itself, not by a pattern.
bool namesExactly(const std::string &patterns, const std::string &what) {
    std::istringstream in(patterns);
    for (std::string p; std::getline(in, p, '|');)
        if (p == what)
            return true;
    return false;
}

unsigned number(const std::string &text) { return static_cast<unsigned>(std::stoul(text, nullptr, 0)); }

// ---- Reads and writes of the journal -------------------------------------

// A request of /c1 as the table names it: its kind, its object and that
// object's kind ("ctrl", "member", "spare", "dspare", "free", "jbod",
// "foreign", "encl", "vd", "new").
struct Read {
    std::string kind, object, objectKind;
};

Read deviceRead(const Scenario &s, const std::string &kind, unsigned id) {
    if (const ModelDrive *d = s.drive(id))
        return {kind, d->object(), d->kind};
    for (unsigned e : s.enclosures)
        if (e == id)
            return {kind, "encl " + std::to_string(e), "encl"};
    return {kind, "new", "new"};
}

// A bay's read: of the drive the bay holds (that drive's row shows the
// bay's counter), else of its enclosure.
Read bayRead(const Scenario &s, const std::string &kind, unsigned encl, unsigned slot) {
    for (const ModelDrive &d : s.drives)
        if (d.encl == encl && d.slot == slot)
            return {kind, d.object(), d.kind};
    return deviceRead(s, kind, encl);
}

Read vdRead(const Scenario &s, const std::string &kind, unsigned target) {
    if (const ModelVd *v = s.vd(target))
        return {kind, v->object(), "vd"};
    return {kind, "new", "new"};
}

// The bytes of a mailbox or data field in hex: the little-endian word at
// byte `at`.
unsigned word(const std::string &hex, size_t at) {
    if (hex.size() < at * 2 + 4)
        return 0;
    return number("0x" + hex.substr(at * 2 + 2, 2) + hex.substr(at * 2, 2));
}

unsigned byteAt(const std::string &hex, size_t at) {
    return hex.size() < at * 2 + 2 ? 0 : number("0x" + hex.substr(at * 2, 2));
}

const std::map<unsigned, std::string> &dcmdNames() {
    static const std::map<unsigned, std::string> names = {
        {0x01010000, "controller information"},
        {0x01020100, "controller properties"},
        {0x01030100, "alarm"},
        {0x01040100, "event log information"},
        {0x01040300, "events"},
        {0x01070100, "patrol read status"},
        {0x01070200, "patrol read properties"},
        {0x01080101, "controller time"},
        {0x01080201, "controller clock"},
        {0x01090200, "terminal log"},
        {0x010A0100, "terminal log battery setting"},
        {0x010C0100, "BIOS data"},
        {0x010C0700, "host information"},
        {0x010E0100, "PCI information"},
        {0x010E0201, "manufacturing defaults"},
        {0x010E0301, "manufacturing record"},
        {0x010E0302, "second manufacturing record"},
        {0x010E8481, "OEM record"},
        {0x010F0500, "flash components"},
        {0x010F0600, "cache flash"},
        {0x01102000, "SSD cache flush state"},
        {0x01130300, "drive download progress"},
        {0x01140100, "consistency check status"},
        {0x01140200, "consistency check schedule"},
        {0x01150301, "lock key id"},
        {0x01170200, "I/O metrics"},
        {0x01180300, "AEC settings"},
        {0x011C0100, "personality"},
        {0x011C0300, "profile list"},
        {0x01200100, "snapshot dump settings"},
        {0x01200300, "snapshot dump"},
        {0x02010000, "drive list"},
        {0x02010100, "drive list query"},
        {0x02020000, "drive information"},
        {0x02020100, "drive SMART information"},
        {0x02020200, "drive error counters"},
        {0x02060000, "drive progress"},
        {0x020A0000, "drive allowed operations"},
        {0x020D0100, "drive power state"},
        {0x03010000, "virtual drive list"},
        {0x03010100, "virtual drive list query"},
        {0x03020000, "virtual drive information"},
        {0x03030000, "virtual drive properties"},
        {0x03080000, "virtual drive progress"},
        {0x030B0000, "virtual drive allowed operations"},
        {0x030D0000, "pinned cache list"},
        {0x030E0100, "bad block log"},
        {0x030E0200, "bad block logs"},
        {0x03100200, "cache pool"},
        {0x03160000, "virtual drive counters"},
        {0x04010000, "configuration"},
        {0x04060100, "foreign scan"},
        {0x04060200, "foreign configuration"},
        {0x04060300, "foreign configuration after import"},
        {0x04070000, "configuration allowed operations"},
        {0x04070100, "automatic configuration"},
        {0x05010000, "battery status"},
        {0x05020000, "battery capacity"},
        {0x05030000, "battery design"},
        {0x05050100, "battery properties"},
        {0x05070100, "battery modes"},
        {0x05070200, "battery VPD"},
        {0x07010000, "PHY connections"},
        {0x07020100, "connector modes"},
        {0x07030000, "connectors"},
        {0x07040000, "SAS configuration page"},
        {0x09010000, "enclosure list"},
        {0x09030000, "backplane data"},
        {0x0A010000, "performance monitor settings"},
        {0x0A020000, "performance monitor data"},
        {0x0C010000, "lane connections"},
        {0x0C020000, "link configuration"},
        {0x0C050000, "NVMe initialisation errors"},
    };
    return names;
}

// The kind and object of a request of /c1.
Read classify(const Scenario &s, const std::string &line) {
    const std::string type = lineField(line, "type"), cmd = lineField(line, "cmd");
    if (type == "1") {
        const std::map<std::string, std::string> names = {
            {"0", "controller record"}, {"11", "PCI record"}, {"19", "driver record"}};
        const auto it = names.find(cmd);
        return {it == names.end() ? "controller request " + cmd : it->second, "ctrl", "ctrl"};
    }
    if (type == "6" && cmd == "0") {
        const std::string cdb = lineField(line, "cdbAll"), op = cdb.substr(0, 2);
        const unsigned target = number(lineField(line, "target"));
        std::string kind = "SCSI 0x" + op;
        // The supported VPD pages: the drive's page support test asks in a
        // ten-byte CDB, the vendor page's look-up in a six-byte one.
        if (op == "12")
            kind = cdb.substr(2, 2) == "00" ? "INQUIRY"
                                            : "INQUIRY VPD page 0x" + cdb.substr(4, 2) +
                                                  (cdb.substr(4, 2) == "00" && cdb.size() == 20 ? " support test" : "");
        else if (op == "4d")
            kind = "LOG SENSE page 0x" + cdb.substr(4, 2);
        else if (op == "28")
            kind = "READ(10)";
        else if (op == "85" || op == "a1")
            kind = "ATA PASS-THROUGH";
        // The pass-through to a virtual drive names its target id; drives
        // and enclosures have device ids above every target id.
        if (s.drive(target) == nullptr && s.vd(target) != nullptr)
            return vdRead(s, "virtual drive " + kind, target);
        return deviceRead(s, kind, target);
    }
    const unsigned opcode = number(lineField(line, "opcode"));
    const std::string mbox = lineField(line, "mbox");
    const auto it = dcmdNames().find(opcode);
    char hexName[32];
    std::snprintf(hexName, sizeof hexName, "DCMD 0x%08X", opcode);
    const std::string kind = it == dcmdNames().end() ? hexName : it->second;
    // The drive commands name a device in their mailbox's first word, the
    // virtual-drive commands a target id in its first byte.
    // A drive's error counters: the drive in the word at byte 2; its bay's
    // by the slot in that word and the enclosure in the word at byte 4.
    if (opcode == 0x02020200)
        return byteAt(mbox, 1) == 2 ? bayRead(s, "slot error counters", word(mbox, 4), word(mbox, 2))
                                    : deviceRead(s, kind, word(mbox, 2));
    if ((opcode >> 24) == 0x02 && opcode != 0x02010000 && opcode != 0x02010100)
        return deviceRead(s, kind, word(mbox, 0));
    if ((opcode >> 24) == 0x03 && opcode != 0x03010000 && opcode != 0x03010100 && opcode != 0x030D0000 &&
        opcode != 0x030E0200 && opcode != 0x03100200)
        return vdRead(s, kind, byteAt(mbox, 0));
    return {kind, "ctrl", "ctrl"};
}

bool ofController(const std::string &line) { return lineField(line, "ctrl") == "0x11"; }

// A DCMD that sends the firmware data or nothing, or a pass-through that
// sends data: a change.
bool isWrite(const std::string &line) {
    if (!ofController(line) || lineField(line, "type") != "6")
        return false;
    const std::string cmd = lineField(line, "cmd");
    if (cmd == "3") {
        // The counters' clears go with the direction of a read: a virtual
        // drive's, and a drive's or bay's error counters (mailbox byte 0
        // is 1, a reset).
        const std::string dir = lineField(line, "dir"), opcode = lineField(line, "opcode");
        return dir == "0" || dir == "1" || opcode == "0x03160100" ||
               (opcode == "0x02020200" && byteAt(lineField(line, "mbox"), 0) == 1);
    }
    return cmd == "0" && line.find("\tdir=1\tcdbAll=") != std::string::npos;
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

// The objects a write changes: a drive (its device id in the mailbox's
// first word; a copyback's source in the second), a virtual drive (its
// target id in the mailbox's first byte), a spare made or removed (the
// device id its record or mailbox names), the foreign configuration, a new
// virtual drive, else the controller.
// The drives a command names in its drives= option ("252:5-6,253:1").
std::set<std::string> namedDrives(const std::string &args) {
    std::set<std::string> out;
    const size_t at = args.find("drives=");
    if (at == std::string::npos)
        return out;
    std::istringstream in(args.substr(at + 7, args.find(' ', at) - at - 7));
    std::string encl = "252";
    for (std::string item; std::getline(in, item, ',');) {
        if (item.find(':') != std::string::npos) {
            encl = item.substr(0, item.find(':'));
            item = item.substr(item.find(':') + 1);
        }
        const unsigned first = number(item.substr(0, item.find('-')));
        const unsigned last = item.find('-') == std::string::npos ? first : number(item.substr(item.find('-') + 1));
        for (unsigned slot = first; slot <= last; ++slot)
            out.insert("drive " + encl + ":" + std::to_string(slot));
    }
    return out;
}

// The drives a command's path selects ("/c1/e252/s0,1", "/c1/eall/sall").
std::set<std::string> pathDrives(const Scenario &s, const std::string &args) {
    std::set<std::string> out;
    const std::string path = args.substr(0, args.find(' '));
    const size_t e = path.find("/e"), sl = path.find("/s");
    if (path.compare(0, 4, "/c1/") != 0 || e == std::string::npos || sl == std::string::npos || sl < e)
        return out;
    const std::string encl = path.substr(e + 2, sl - e - 2), slots = path.substr(sl + 2);
    std::set<unsigned> chosen;
    std::istringstream in(slots);
    for (std::string item; std::getline(in, item, ',');) {
        if (item == "all")
            continue;
        const unsigned first = number(item.substr(0, item.find('-')));
        const unsigned last = item.find('-') == std::string::npos ? first : number(item.substr(item.find('-') + 1));
        for (unsigned slot = first; slot <= last; ++slot)
            chosen.insert(slot);
    }
    for (const ModelDrive &d : s.drives)
        if ((encl == "all" || number(encl) == d.encl) && (slots == "all" || chosen.count(d.slot)))
            out.insert(d.object());
    return out;
}

std::set<std::string> writeObjects(const Scenario &s, const std::string &line, const std::string &args) {
    const std::string mbox = lineField(line, "mbox"), data = lineField(line, "data");
    if (lineField(line, "cmd") == "0")
        return {deviceRead(s, "", number(lineField(line, "target"))).object};
    const unsigned opcode = number(lineField(line, "opcode"));
    const unsigned group = opcode >> 24;
    // An error counter's reset: the drive in the word at byte 2, or the
    // drive in the bay (the slot there, the enclosure in the word at byte 4).
    if (opcode == 0x02020200)
        return {byteAt(mbox, 1) == 2 ? bayRead(s, "", word(mbox, 4), word(mbox, 2)).object
                                     : deviceRead(s, "", word(mbox, 2)).object};
    // A copyback's start: its target's reference in word 0, its source's in word 1.
    if (opcode == 0x020B0100)
        return {deviceRead(s, "", word(mbox, 0)).object, deviceRead(s, "", word(mbox, 4)).object};
    if (group == 0x02)
        return {deviceRead(s, "", word(mbox, 0)).object};
    if (group == 0x03 && opcode != 0x030D0100)
        return {vdRead(s, "", byteAt(mbox, 0)).object};
    if (opcode == 0x04040000 || opcode == 0x04050000)
        return {deviceRead(s, "", data.empty() ? word(mbox, 0) : word(data, 0)).object};
    // A drive made a JBOD or an EPD: its reference in word 0.
    if (opcode == 0x04070200)
        return {deviceRead(s, "", word(mbox, 0)).object};
    if ((opcode & 0xFFFFFF00u) == 0x04060400u || (opcode & 0xFFFFFF00u) == 0x04060500u)
        return {"foreign 0"};
    if (opcode == 0x04020000) {
        std::set<std::string> out = namedDrives(args);
        out.insert("new");
        return out;
    }
    // A controller record a command of virtual drives or drives writes (the
    // boot drive): about them.
    std::set<std::string> out = {"ctrl"};
    if (args.compare(0, 5, "/c1/v") == 0)
        for (const ModelVd &v : s.vds)
            out.insert(v.object());
    // The BIOS data a drive's command writes names that drive as the boot drive.
    if (opcode == 0x010C0200) {
        const std::set<std::string> drives = pathDrives(s, args);
        out.insert(drives.begin(), drives.end());
    }
    return out;
}

// ---- The table ----------------------------------------------------------

// Object sets of a read: kOwn its object; kItsVd, kItsDg of a member its
// virtual drive and drive group, of a virtual drive its drive group, of a
// dedicated spare the groups it serves and their virtual drives;
// kItsMembers the members of that virtual drive; kItsDrives of an enclosure
// its drives; kDrives, kVds (with their drive groups), kEncls, kForeign
// every such object; kCtrl the controller's own members ("ctrl", "boot");
// kAnswer the whole answer of /c1.
enum Scope : unsigned {
    kNone = 0,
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

// kHandled: the Part answers the failure itself (a degraded value, a
// fallback, an entry left out): nothing fails, no write is refused, only
// what `may` names changes. kFails: what `rests` names fails (its rows, its
// writes, the answer where one is shown), what `may` names may change.
// kEnds: a request of the controller that every answer of what `may` names
// rests on ends; anything there may fail.
enum Effect { kHandled, kFails, kEnds };

struct Row {
    const char *read;     // the kind of read; shell patterns, '|'-separated
    const char *object;   // the object's kind; "" any
    const char *commands; // the commands; "" all
    Effect effect;
    unsigned rests;
    unsigned may;
    const char *mustNotSay = ""; // a text the answer never holds when the read fails
    const char *forms = "";      // the fault forms; shell patterns over their names, "" all
};

// The commands that select drives by enclosure and slot: they rest on the
// enclosure list (Part of the drive selection).
const char *const kByEnclosure = "/c1/e*/s* *|/c1/eall/sall *|/c1 add vd *";
// The views that show the controller's health, which rests on every drive's state.
const char *const kHealth = "show|show all|/c1 show all";
const char *const kSummaries = "/c1 show|/c1 show all";
// The views built on the model, whose unconfigured list leaves out a drive
// whose state cannot be read.
const char *const kModelViews = "show|show all|/c1 show|/c1 show all|/c1/d* show*|/c1 show freespace|/c1/v* show*";

const Row kTable[] = {
    // The controller's records and lists the model is built from: every
    // answer of /c1 rests on them.
    {"controller record|controller information|drive list*|configuration|virtual drive list*|enclosure list|OEM record",
     "ctrl", "", kEnds, kAnswer, kAnswer},
    {"consistency check schedule", "ctrl", "", kEnds, kCtrl | kVds, kCtrl | kVds},
    {"foreign*", "ctrl", "/c1/fall *", kEnds, kAnswer, kAnswer},
    {"foreign*", "ctrl", "", kEnds, kCtrl | kForeign, kCtrl | kForeign},
    // The controller properties and the manufacturing defaults: besides the
    // controller's own members, the virtual drives' properties rest on them.
    {"controller properties|manufacturing defaults", "ctrl", "", kEnds, kCtrl | kVds, kCtrl | kVds | kDrives},
    // The key id and the NVMe initialisation errors: the drives they name.
    {"lock key id|NVMe initialisation errors", "ctrl", "", kEnds, kCtrl | kDrives, kCtrl | kDrives},
    // The combined log report gathers every read.
    {"*", "", "/c1 show alilog", kEnds, kAnswer, kAnswer},
    // The alarm, the battery and the cache flash of the report: a degraded
    // value ("Unknown", "N/A", "NA") stands for one that cannot be read.
    {"alarm|battery status|cache flash", "ctrl", "/c1 show all", kHandled, kNone, kCtrl},
    // A property set reads its record for each property: a failing property
    // never stops the others, each keeps its row.
    {"BIOS data|controller properties", "ctrl", "/c1 set *", kFails, kCtrl, kCtrl},
    // The controller's other records: its own members.
    {"*", "ctrl", "", kEnds, kCtrl, kCtrl},
    // An enclosure's own record: the enclosure list is built from every
    // enclosure's, and the selection by enclosure, the enclosure views and
    // the summaries' enclosure section rest on it; a write that names no
    // enclosure does not.
    {"drive information", "encl", kByEnclosure, kEnds, kAnswer, kAnswer},
    {"drive information", "encl", "/c1/e* *|show|show all|/c1 show|/c1 show all", kEnds, kEncls | kCtrl,
     kEncls | kCtrl},
    {"drive information", "encl", "", kFails, kOwn, kOwn | kCtrl},
    // The failed NVMe devices are the initialisation errors' list.
    {"drive information", "", "/c1 show failednvmedevices", kHandled, kNone, kOwn},
    // The controller's health rests on every drive's state.
    {"drive information", "", kHealth, kEnds, kOwn | kItsVd | kItsDg | kCtrl, kOwn | kItsVd | kItsDg | kCtrl},
    // The boot drive's view rests on the boot drive's information: the
    // virtual drive 0 of A, the JBOD drive 252:5 of B.
    {"virtual drive information", "vd 0", "/c1 show bootdrive [A]", kFails, kCtrl, kOwn | kCtrl},
    {"drive information", "drive 252:5", "/c1 show bootdrive [B]", kFails, kCtrl, kOwn | kCtrl},
    // A copyback rests on its target: a failure to read the target's
    // reference is the addressed drive's row, and nothing is sent.
    {"*", "drive 252:5", "/c1/e*/s* start copyback target=252:5", kFails, kOwn, kOwn | kDrives},
    // The JBOD views list the selected drives whose state says JBOD: each
    // selected drive's state decides whether the view lists it, and the
    // answer rests on it, listed or not.
    {"drive information", "", "/c1/e*/s* show jbod*|/c1/eall/sall show jbod*", kFails, kOwn | kCtrl,
     kOwn | kItsVd | kItsDg | kCtrl},
    // A drive selected by its enclosure and slot, alone or in a list, a
    // range or all of them, rests on its own information: still selected
    // (the drive list's entry names its place), it fails alone.
    {"drive information", "member", kByEnclosure, kFails, kOwn, kOwn | kItsVd | kItsDg},
    {"drive information", "dspare", kByEnclosure, kFails, kOwn, kOwn | kItsVd | kItsDg},
    {"drive information", "", kByEnclosure, kFails, kOwn, kOwn},
    // A configuration restored binds each member and spare the backup
    // stores (the scenario's own) to the drive now there by its
    // information: the restore rests on those drives.
    {"drive information", "member|spare|dspare", "/c1 set config file=*", kFails, kAnswer, kAnswer},
    // jbod=off may change a drive the configuration does not place: it
    // rests on each one whose state cannot be read, with force too.
    {"drive information", "free|jbod|foreign", "/c1 set jbod=off*", kFails, kOwn | kCtrl, kOwn | kCtrl},
    // A migration rests on the drive it adds.
    {"drive information", "drive 252:5", "/c1/v* start migrate * drives=252:5", kEnds, kAnswer, kAnswer},
    // A virtual drive's erase and initialisation spin up its members; its
    // properties rest on no member's information.
    {"drive information", "member", "/c1/v* start init*|/c1/v* start erase*", kFails, kOwn | kItsVd,
     kOwn | kItsVd | kItsDg},
    {"drive information", "member", "/c1/v* set *", kFails, kOwn, kOwn},
    // A member is shown missing in its drive group's rows; a dedicated
    // spare fails with the groups it serves.
    {"drive information", "member|dspare", "", kFails, kOwn, kOwn | kItsVd | kItsDg},
    // The drive groups' full view skips a drive whose row cannot be built:
    // out of its unconfigured list, that list's count is one less.
    {"drive information", "free|spare|jbod|foreign", "/c1/d* show all", kHandled, kNone, kOwn | kCtrl},
    // An unconfigured drive (free, a global spare, JBOD, foreign) whose
    // state cannot be read is left out of the model's views.
    {"drive information", "", kModelViews, kHandled, kNone, kOwn},
    {"drive information", "", "", kFails, kOwn, kOwn},
    // An EPD's writes are its volume's: they rest on the drive's reads.
    {"*", "member", "/c1/e*/s* * [C]", kFails, kOwn | kItsVd, kOwn | kItsVd | kItsDg},
    // A drive's progress: its topology row's "BT", "N" when unread.
    {"drive progress", "", kModelViews, kHandled, kNone, kOwn | kItsDg},
    {"drive progress", "", "/c1/fall show*|/c1/fall import preview", kHandled, kNone, kOwn | kItsDg},
    {"virtual drive progress", "vd", "/c1/fall show*|/c1/fall import preview", kHandled, kNone, kOwn | kItsDg},
    {"drive progress", "", "", kFails, kOwn, kOwn | kItsDg},
    // A virtual drive's information fails its row and, in the summaries,
    // their virtual-drive section; its drive group's rows may show it so.
    {"virtual drive information", "vd", kSummaries, kEnds, kOwn | kItsDg | kItsMembers, kOwn | kItsDg | kItsMembers},
    {"virtual drive information", "vd", "", kFails, kOwn, kOwn | kItsDg | kItsMembers},
    // The write-back check reads every virtual drive's operations.
    {"virtual drive progress", "vd", "/c1 show wbsupport", kFails, kCtrl, kOwn | kCtrl},
    // A virtual drive's progress: its drive group's "BT", "N" when unread;
    // the commands of its operations and its detailed report rest on it.
    {"virtual drive progress", "vd", "/c1 show|/c1 show all|/c1/d* show*|/c1/vall show|/c1/v? show", kHandled, kNone,
     kOwn | kItsDg},
    {"virtual drive progress", "vd", "", kFails, kOwn, kOwn | kItsDg},
    // The partition scan before an initialisation: a block that cannot be
    // read fails the command with its status; it is no partition found.
    // Forced, the command does not rest on the scan.
    {"virtual drive READ(10)", "vd", "* force", kHandled, kNone, kOwn},
    {"virtual drive READ(10)", "vd", "", kFails, kOwn, kOwn, "VD has OS/FS"},
    // The write-through probe after a write-back change comes after the
    // write and its status is not tested: unread, its zeroed record says
    // the volume still runs write-through.
    {"virtual drive properties", "vd", "/c1/v* set wrcache=wb", kHandled, kNone, kOwn | kAnswer},
    // The mirror view's row of a drive group rests on whether its first
    // volume's mirror can be joined, its allowed operations.
    {"virtual drive allowed operations", "vd", "/c1/dall show mirror", kFails, kOwn | kItsDg, kOwn | kItsDg},
    // An EPD is its drive's own volume: the drive's rows and writes rest on
    // the volume's reads.
    {"*", "vd", "/c1/e*/s* * [C]", kFails, kOwn | kItsMembers, kOwn | kItsMembers},
    // The other reads of a virtual drive: its own.
    {"*", "vd", "", kFails, kOwn, kOwn | kItsDg},
    // A drive's detailed report rests on its information and on its
    // serial number's page support test and page (unread, the INQUIRY
    // data's bytes would stand for the serial number, and they need not
    // hold one); every other query (its temperature page, SMART record,
    // SATA identity, INQUIRY, the page list of the release number's vendor
    // page and the other VPD pages) only selects another value or drops a
    // key. An ILLEGAL REQUEST, invalid field in the CDB, is the drive
    // saying it has no such page: the serial number's other sources stand.
    {"INQUIRY VPD page 0x00 support test|INQUIRY VPD page 0x80", "", "/c1/e*/s* show all|/c1/eall/sall show all",
     kHandled, kNone, kOwn, "", "CHECK CONDITION 5/24/00 *"},
    {"INQUIRY VPD page 0x00 support test|INQUIRY VPD page 0x80", "", "/c1/e*/s* show all|/c1/eall/sall show all",
     kFails, kOwn, kOwn},
    {"LOG SENSE*|ATA PASS-THROUGH|INQUIRY*|SCSI *|drive SMART information|drive allowed operations", "",
     "/c1/e*/s* show all|/c1/eall/sall show all", kHandled, kNone, kOwn},
    // An enclosure's report: the outside-enclosure check (its standard
    // INQUIRY, its VPD page list and unit serial number page) leaves
    // "Enclosure Serial Number" at "N/A", replaced only when the check
    // answers 0. An ILLEGAL REQUEST, invalid field in the CDB, is the
    // enclosure saying it has no such page: the report's own value stands.
    {"INQUIRY|INQUIRY VPD page 0x00*|INQUIRY VPD page 0x80", "encl", "/c1/e* show all", kHandled, kNone, kOwn, "",
     "CHECK CONDITION 5/24/00 *"},
    // Everything else a drive or an enclosure answers: its own.
    {"*", "", "", kFails, kOwn, kOwn},
};

const Row *rowFor(const Read &r, const Command &cmd, const std::string &form) {
    const std::string scenarioArgs = cmd.args + " [" + cmd.scenario + "]";
    for (const Row &row : kTable)
        if (matches(row.read, r.kind) && matches(row.forms, form) &&
            (*row.object == '\0' || matches(row.object, r.objectKind) || matches(row.object, r.object)) &&
            (matches(row.commands, cmd.args) || matches(row.commands, scenarioArgs)))
            return &row;
    return nullptr;
}

std::string rowName(const Row &r) {
    return std::string(r.read) + " of " + (*r.object ? r.object : "any") +
           (*r.commands ? std::string(" in ") + r.commands : std::string());
}

// The objects of /c1 in a scope of a read.
std::set<std::string> objectsOf(const Scenario &s, const Read &r, unsigned scope) {
    std::set<std::string> out;
    const auto addVd = [&](const ModelVd &v, bool members) {
        out.insert(v.object());
        out.insert(v.group());
        if (members)
            for (unsigned m : v.members)
                if (const ModelDrive *d = s.drive(m))
                    out.insert(d->object());
    };
    if (scope & kAnswer) {
        scope |= kDrives | kVds | kEncls | kForeign | kCtrl;
        out.insert("new");
    }
    if (scope & kOwn)
        out.insert(r.object);
    for (const ModelDrive &d : s.drives) {
        if (r.object != d.object())
            continue;
        if (d.vd >= 0 && (scope & (kItsVd | kItsMembers)))
            addVd(*s.vd(static_cast<unsigned>(d.vd)), (scope & kItsMembers) != 0);
        if (d.dg >= 0 && (scope & kItsDg))
            out.insert("dg " + std::to_string(d.dg));
        for (int g : d.serves)
            if (scope & (kItsVd | kItsDg))
                for (const ModelVd &v : s.vds)
                    if (static_cast<int>(v.dg) == g)
                        addVd(v, false);
    }
    for (const ModelVd &v : s.vds)
        if (v.object() == r.object) {
            if (scope & kItsDg)
                out.insert(v.group());
            if (scope & kItsMembers)
                addVd(v, true);
        }
    if (r.objectKind == "encl" && (scope & kItsDrives))
        for (const ModelDrive &d : s.drives)
            if ("encl " + std::to_string(d.encl) == r.object)
                out.insert(d.object());
    if (scope & kDrives)
        for (const ModelDrive &d : s.drives)
            out.insert(d.object());
    if (scope & kVds)
        for (const ModelVd &v : s.vds)
            addVd(v, false);
    if (scope & kEncls)
        for (unsigned e : s.enclosures)
            out.insert("encl " + std::to_string(e));
    if ((scope & kForeign) && s.foreign)
        out.insert("foreign 0");
    if (scope & kCtrl) {
        out.insert("ctrl");
        out.insert("boot");
    }
    return out;
}

// ---- The findings today's build still has ---------------------------------

// A finding: in the runs of the commands it names ("ARGS" or "ARGS
// [SCENARIO]"), with a read of the kind it names failing in a form it names,
// the complaints it names may stand. Each command of `shows` must show it.
struct Known {
    const char *name;       // the finding, short
    const char *shows;      // commands that show it, '|'-separated ("ARGS" or "ARGS [SCENARIO]")
    const char *commands;   // '|'-separated shell patterns
    const char *reads;      // over "KIND of OBJECT", "write KIND of OBJECT", "clean run"
    const char *says;       // over each complaint of the verdict
    const char *forms = ""; // over the fault form's name
};

// None today; a row names a finding until it is mended.
const std::vector<Known> kKnown = {};

// ---- Faults -------------------------------------------------------------

// A form of failure of a read or a write. The lean tier runs the failed
// requests (a status on every ask and once, "device does not exist"); the
// full tier also the retried, busy, short, spoilt and CHECK CONDITION
// forms. The leak check runs on the clean run and, in the full tier, on one
// form of each kind of request (it is the most of a run's cost).
struct FaultForm {
    const char *name;
    const char *rule;    // the rule's action
    bool every;          // matched on every ask (`times` as the rule says), else at the first ask
    const char *applies; // "dcmd", "record", "scsi", "object" (a drive's or a virtual drive's own record), "write"
    bool full;           // in the full tier only
    bool spoilt = false; // the answer came, but cannot be so
    bool leakCheck = false;
};

const FaultForm kForms[] = {
    {"status 0x2D on every ask", R"("status": 45)", true, "dcmd", false, false, true},
    {"status 0x02 once", R"("status": 2, "times": 1)", false, "dcmd", false},
    {"device does not exist (0x0C) on every ask", R"("status": 12)", true, "object", false},
    {"status 0x2D twice, then answered", R"("status": 45, "times": 2)", true, "dcmd", true},
    {"busy once", R"("busy": true, "times": 1)", false, "dcmd", true},
    {"short on every ask", R"("short": 4)", true, "dcmd", true, true},
    {"spoilt on every ask", R"("garbage": true)", true, "dcmd", true, true},
    {"library status 0x8001 on every ask", R"("status": 32769)", true, "record", false, false, true},
    {"library status 0x8001 once", R"("status": 32769, "times": 1)", false, "record", false},
    {"spoilt record on every ask", R"("garbage": true)", true, "record", true, true},
    {"CHECK CONDITION 4/44/00 on every ask", R"("sense": [4, 68, 0])", true, "scsi", false, false, true},
    {"CHECK CONDITION 4/44/00 once", R"("sense": [4, 68, 0], "times": 1)", false, "scsi", false},
    {"CHECK CONDITION 3/11/00 on every ask", R"("sense": [3, 17, 0])", true, "scsi", true},
    {"CHECK CONDITION 5/24/00 on every ask", R"("sense": [5, 36, 0])", true, "scsi", true},
    {"CHECK CONDITION 2/04/01 in descriptor format on every ask", R"("sense": [2, 4, 1], "descriptor": true)", true,
     "scsi", true},
    {"pass-through status 0x2D on every ask", R"("status": 45)", true, "scsi", true},
    {"short data on every ask", R"("short": 4)", true, "scsi", true, true},
    {"spoilt data on every ask", R"("garbage": true)", true, "scsi", true, true},
    {"write status 0x2D", R"("status": 45)", false, "write", false, false, true},
};

// The fields a rule matches a request by, on every ask.
std::string matchOf(const std::string &line) {
    const std::string ctrl = "\"ctrlId\": " + std::to_string(kLibraryId) + ", ";
    const std::string type = lineField(line, "type"), cmd = lineField(line, "cmd");
    if (type == "1")
        return ctrl + "\"cmdType\": 1, \"cmd\": " + cmd;
    if (type == "6" && cmd == "3")
        return ctrl + "\"cmdType\": 6, \"cmd\": 3, \"opcode\": " + std::to_string(number(lineField(line, "opcode"))) +
               ", \"mbox\": \"" + lineField(line, "mbox") + "\"";
    // The CDB whole: of its length too, not a longer one it begins.
    const std::string cdb = lineField(line, "cdbAll");
    return ctrl + "\"cmdType\": 6, \"cmd\": 0, \"target\": " + std::to_string(number(lineField(line, "target"))) +
           ", \"cdb\": \"" + cdb + "\", \"cdbLen\": " + std::to_string(cdb.size() / 2);
}

// A fault of a run: a read of the clean run or one of its writes, failing
// in one form.
struct Point {
    const FaultForm *form;
    std::string rule;
    std::string line; // the journal line of its first ask
    bool afterWrite;  // a read the command asked before its first write, asked again after it
    bool write;
};

// The lean tier (the forms of a selection beside its one object, and the
// lean rows) fails a read of an object the clean answer neither shows nor
// writes, and each read of the controller, on every ask alone; the forms of
// a selection beside its one object leave the controller's reads to that
// one. The full tier runs its own forms on the reads of the objects the
// answer shows or writes, and on the controller's reads of the writes and
// the summaries; on the controller's other reads and on the reads of the
// objects it neither shows nor writes, a status on every ask.
std::vector<Point> pointsOf(const Scenario &s, const std::vector<std::string> &lines, const Command &cmd,
                            const std::set<std::string> &named) {
    const bool selection = cmd.besideOne;
    const bool lean = cmd.tier == raidscope::kLean || selection;
    const bool summary = matches("show|show all|/c1 show|/c1 show all", cmd.args);
    bool writes = false;
    for (const std::string &l : lines)
        writes = writes || isWrite(l);
    std::vector<Point> out;
    std::set<std::string> seen;
    long firstWrite = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (firstWrite < 0 && isWrite(lines[i]))
            firstWrite = static_cast<long>(i);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        const bool write = isWrite(l), read = isRead(l);
        if ((!write && !read) || !seen.insert(matchOf(l)).second)
            continue;
        // A look again at what the command changed: a question asked before
        // its first write and again after it. A read first asked after a
        // write is one the next write or the answer rests on.
        bool after = false;
        if (read && firstWrite >= 0 && static_cast<long>(i) > firstWrite)
            for (long k = 0; k < firstWrite && !after; ++k)
                after = isRead(lines[static_cast<size_t>(k)]) && matchOf(lines[static_cast<size_t>(k)]) == matchOf(l);
        const std::string type = lineField(l, "type"), c = lineField(l, "cmd");
        const std::string opcode = lineField(l, "opcode");
        std::set<std::string> kinds;
        if (write) {
            kinds = {"write"};
        } else if (type == "1") {
            kinds = {"record"};
        } else if (c == "3") {
            kinds = {"dcmd"};
            if (opcode == "0x02020000" || opcode == "0x03020000")
                kinds.insert("object");
        } else {
            kinds = {"scsi"};
        }
        const Read r = classify(s, l);
        if (selection && !write && r.objectKind == "ctrl")
            continue;
        const bool alone = lean && !write && (r.objectKind == "ctrl" || !named.count(r.object));
        // The full tier's every form: on the reads of what the command names,
        // and on the controller's reads of the writes and the summaries.
        const bool failedOnly = !lean && !write && r.objectKind == "ctrl" && !writes && !summary;
        const bool unnamed = !lean && !write && r.objectKind != "ctrl" && !named.count(r.object);
        for (const FaultForm &f : kForms) {
            if (!kinds.count(f.applies) || (lean && f.full) || ((alone || unnamed || failedOnly) && !f.leakCheck))
                continue;
            // A read after the write: what it is asked for once is enough.
            if (after && f.every != true && std::string(f.applies) != "write")
                continue;
            const std::string head =
                write || !f.every ? "{\"at\": " + std::to_string(i) + ", " : "{" + matchOf(l) + ", ";
            out.push_back({&f, head + f.rule + "}", l, after, write});
        }
    }
    return out;
}

// ---- The runs -----------------------------------------------------------

// The by-hand root with /c1 of a scenario; every run starts from the state
// the command's setup leaves, the files it made in /work kept.
class RaidRoot {
public:
    RaidRoot() : root_({}, true) {}
    const testsupport::TempRoot &root() const { return root_.root(); }

    // The state the runs start from: what the setup commands leave.
    std::string start(const Scenario &s, const std::string &setup) {
        scenario_ = &s;
        state_.clear();
        keep_.clear();
        clearWork();
        std::istringstream in(setup);
        for (std::string c; std::getline(in, c, ';');) {
            if (c.empty())
                continue;
            const RunResult r = run(raidscope::wordsOf(c + " J"), "[]");
            if (r.exitCode != 0)
                return "the setup " + c + " failed: " + fe::unescape(r.out).substr(0, 1500);
            state_ = root().exists("/parvelsim/state.json") ? root().readFile("/parvelsim/state.json") : "";
            keep_ = workFiles();
        }
        return "";
    }
    RunResult run(const std::vector<std::string> &args, const std::string &faults, bool leakCheck = true) {
        prepare(faults);
        return runKelvraForked(root(), args, leakCheck);
    }
    // The root as a run over `faults` starts.
    void prepare(const std::string &faults) {
        std::string s = scenario_->json;
        s.replace(s.find("%FAULTS%"), 8, faults);
        root().writeFile("/parvelsim/scenario.json", s);
        if (state_.empty())
            ::unlink(root().at("/parvelsim/state.json").c_str());
        else
            root().writeFile("/parvelsim/state.json", state_);
        ::unlink(root().at("/parvelsim/journal.log").c_str());
        ::unlink(root().at("/esxisim/journal.log").c_str());
        ::unlink(root().at("/esxisim/state.json").c_str());
        clearWork();
    }
    // The lines of /c1 in the last run's journal.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        if (!root().exists("/parvelsim/journal.log"))
            return out;
        std::istringstream in(root().readFile("/parvelsim/journal.log"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // The files of /work the last run made or changed, ' '-separated.
    std::string newFiles() const {
        std::string out;
        for (const auto &f : workFiles()) {
            const auto it = keep_.find(f.first);
            if (f.first.compare(0, 10, "kelvra.log") != 0 && (it == keep_.end() || it->second != f.second))
                out += (out.empty() ? "" : " ") + f.first;
        }
        return out;
    }
    std::map<std::string, std::string> workFiles() const {
        std::map<std::string, std::string> out;
        DIR *d = ::opendir(root().at("/work").c_str());
        if (d == nullptr)
            return out;
        while (dirent *e = ::readdir(d))
            if (e->d_type == DT_REG && std::string(e->d_name) != "kelvra.log")
                out[e->d_name] = root().readFile("/work/" + std::string(e->d_name));
        ::closedir(d);
        return out;
    }

private:
    // /work as the setup left it.
    void clearWork() {
        for (const auto &f : workFiles())
            if (!keep_.count(f.first))
                ::unlink(root().at("/work/" + f.first).c_str());
        for (const auto &f : keep_)
            root().writeFile("/work/" + f.first, f.second);
    }

    ByHandRoot root_;
    const Scenario *scenario_ = nullptr;
    std::string state_;
    std::map<std::string, std::string> keep_;
};

// The questions of /c1 a run asked more than once before its first write,
// with the times asked; but the progress of a drive or a virtual drive,
// which moves, SCSI commands, the OEM query, which discovery asks once
// more when it fails, and the records the firmware back end reads afresh on
// every call (the patrol-read and consistency-check schedules and status,
// the configuration's allowed operations, the flash components) or asks in
// several steps (the NVMe initialisation errors, the automatic
// configuration's current, supported and base records).
std::string askedAgain(const Scenario &s, const std::vector<std::string> &lines) {
    std::map<std::string, int> asked;
    for (const std::string &l : lines) {
        if (isWrite(l))
            break;
        const std::string opcode = lineField(l, "opcode");
        if (!isRead(l) || lineField(l, "cmd") == "0" || opcode == "0x02060000" || opcode == "0x03080000" ||
            opcode == "0x010E8481" || opcode == "0x01070200" || opcode == "0x01140200" || opcode == "0x04070000" ||
            opcode == "0x010F0500" || opcode == "0x01070100" || opcode == "0x01140100" || opcode == "0x0C050000" ||
            opcode == "0x04070100")
            continue;
        ++asked[testsupport::journalQuestion(l)];
    }
    std::string out;
    for (const auto &q : asked)
        if (q.second > 1) {
            const Read r = classify(s, q.first);
            out += r.kind + " of " + r.object + " asked " + std::to_string(q.second) + " times; ";
        }
    return out;
}

struct Write {
    std::string question;
    std::set<std::string> objects;
};

// A command that sets the controller's clock from the host's sends, and
// shows, the moment it ran: its runs differ in that alone.
bool hostClock(const std::string &args) { return args.find("systemtime") != std::string::npos; }

// The text with each "YYYY/MM/DD hh:mm:ss" of the host's clock as zeros.
std::string clockless(const std::string &args, std::string text) {
    if (!hostClock(args))
        return text;
    const std::string shape = "dddd/dd/dd dd:dd:dd";
    for (size_t at = 0; at + shape.size() <= text.size(); ++at) {
        bool fits = true;
        for (size_t k = 0; k < shape.size() && fits; ++k)
            fits = shape[k] == 'd' ? std::isdigit(static_cast<unsigned char>(text[at + k])) != 0
                                   : text[at + k] == shape[k];
        if (fits)
            for (size_t k = 0; k < shape.size(); ++k)
                if (shape[k] == 'd')
                    text[at + k] = '0';
    }
    return text;
}

std::vector<Write> writesOf(const Scenario &s, const std::vector<std::string> &lines, const std::string &args) {
    std::vector<Write> out;
    for (const std::string &l : lines)
        if (isWrite(l)) {
            std::string question = testsupport::journalQuestion(l);
            // The clock's write carries the host's time: the write is the same without it.
            if (hostClock(args) && lineField(l, "opcode") == "0x01080102") {
                const std::string data = "\tdata=" + lineField(l, "data") + "\t";
                const size_t at = ("\t" + question).find(data);
                if (at != std::string::npos)
                    question.erase(at, data.size() - 1);
            }
            out.push_back({question, writeObjects(s, l, args)});
        }
    return out;
}

// The entries of the answer's "Detailed Status" lists, and those that say
// Success.
std::pair<size_t, size_t> statusRows(const std::string &out) {
    const std::string text = fe::unescape(out);
    size_t rows = 0, ok = 0;
    // A controller's property set answers its rows in "Controller
    // Properties" when every one went in: each a Success row.
    for (const std::string section : {"\"Detailed Status\" : [", "\"Controller Properties\" : ["})
        for (size_t at = text.find(section); at != std::string::npos; at = text.find(section, at + 1)) {
            const bool written = section[1] == 'C';
            int depth = 0;
            size_t open = 0;
            for (size_t i = text.find('[', at); i < text.size(); ++i) {
                const char c = text[i];
                if (c == '[' || c == '{') {
                    if (++depth == 2 && c == '{') {
                        ++rows;
                        open = i;
                    }
                } else if (c == ']' || c == '}') {
                    if (depth == 2 && c == '}') {
                        const std::string entry = text.substr(open, i - open);
                        ok += written || entry.find("\"Success\"") != std::string::npos ? 1 : 0;
                    }
                    if (--depth == 0)
                        break;
                }
            }
        }
    return {rows, ok};
}

struct FaultRun {
    std::string newFiles; // the files the run left in /work beside the setup's
    std::string what;
    const Point *point;
    Read read;
    const Row *row;
    RunResult result;
    std::vector<Write> writes;
    std::string askedAgain;
};

bool failedLeaf(const std::vector<std::string> &leaves) {
    for (const std::string &leaf : leaves)
        if (leaf.find("=\"Failure\"") != std::string::npos || leaf.find("=\"Failed\"") != std::string::npos)
            return true;
    return false;
}

// What is wrong with a faulted run (empty: nothing), by the rules at the top.
std::string judge(const Scenario &s, const Command &cmd, const FaultRun &run, const ObjectRows &clean,
                  const ObjectRows &faulted, const RunResult &cleanResult, const std::vector<Write> &cleanWrites) {
    std::ostringstream bad;
    const bool ok = run.result.exitCode == 0;
    const bool system = cmd.args.compare(0, 3, "/c1") != 0;
    const std::string description = statusMember(run.result.out, "Description");
    bad << run.askedAgain;
    // A write that fails fails its own objects alone; the others are
    // written as in the clean run, and every property keeps its row.
    if (run.point->write) {
        const std::set<std::string> own = writeObjects(s, run.point->line, cmd.args);
        if (ok)
            bad << "Success after a write failed; ";
        for (const Write &w : cleanWrites) {
            // The controller's own sequence (a restore, a property record)
            // may stop at its failed step.
            bool ownObject = w.objects.count("ctrl") || w.objects.count("new");
            for (const std::string &o : w.objects)
                ownObject = ownObject || own.count(o);
            if (!ownObject && std::find_if(run.writes.begin(), run.writes.end(), [&](const Write &x) {
                                  return x.question == w.question;
                              }) == run.writes.end())
                bad << "the write of " << *w.objects.begin() << " was not sent after another's failed; ";
        }
        const auto rowsClean = statusRows(cleanResult.out), rowsNow = statusRows(run.result.out);
        // A property set stages its properties on the controller's property
        // record and writes it once at the end: when that, its one write,
        // fails, none went in; one failed row answers for them all and none
        // is shown set.
        if (cleanWrites.size() == 1 && lineField(run.point->line, "opcode") == "0x01020200" &&
            matches("/c1 set *", cmd.args)) {
            if (rowsNow.second > 0)
                bad << "a property shown set though the one write carrying it failed; ";
            if (rowsNow.first == 0)
                bad << "no failed row for the failed write; ";
            return bad.str();
        }
        if (rowsClean.first > 0 && rowsNow.first < rowsClean.first)
            bad << "the rows of the writes went from " << rowsClean.first << " to " << rowsNow.first << "; ";
        if (rowsClean.second > 1 && rowsNow.second + 1 < rowsClean.second)
            bad << "the writes that went in lost their Success rows (" << rowsNow.second << " of " << rowsClean.second
                << "); ";
        return bad.str();
    }
    const Row &row = *run.row;
    // A read after the write fails neither the write nor its answer.
    if (run.point->afterWrite) {
        if (!ok)
            bad << "a read after the write failed the write's answer (" << description << "); ";
        if (run.writes.size() != cleanWrites.size())
            bad << "the writes differ from the clean run's; ";
        return bad.str();
    }
    const bool spoilt = run.point->form->spoilt;
    const bool absent = std::string(run.point->form->rule).find("\"status\": 12") != std::string::npos;
    std::set<std::string> may = objectsOf(s, run.read, row.may), rests = objectsOf(s, run.read, row.rests);
    if (row.effect == kHandled)
        rests.clear();
    // In the system views /c1 is its row, which rests on every read of it,
    // and its drives; the rest is the system's and the other controllers'.
    if (system) {
        std::set<std::string> shownOfC1 = {"ctl 1"};
        for (const std::string &o : may)
            if (o.compare(0, 6, "drive ") == 0)
                shownOfC1.insert(o);
        may = shownOfC1;
        rests.clear();
    }
    const bool whole = (row.may & kAnswer) != 0 && !system;
    // The objects the clean answer shows and writes.
    std::set<std::string> shown, written;
    for (const auto &o : clean)
        if (o.first != "ctrl" && o.first != "count" && o.first.compare(0, 6, "status") != 0)
            shown.insert(o.first);
    for (const Write &w : cleanWrites)
        written.insert(w.objects.begin(), w.objects.end());
    // Whether the answer rests on the read: an object it shows or writes
    // rests on it (the controller's own members: a view of the controller).
    bool restsShown = false, mayShown = whole || row.effect == kEnds;
    for (const std::string &o : rests)
        restsShown = restsShown || shown.count(o) || written.count(o) ||
                     (o == "ctrl" && (shown.empty() || written.count("ctrl")));
    for (const std::string &o : may)
        mayShown = mayShown || shown.count(o) || written.count(o) || o == "ctrl" || o == "ctl 1";
    if (!ok && !run.newFiles.empty())
        bad << "the file " << run.newFiles << " written by a command that failed; ";
    if (*row.mustNotSay && fe::unescape(run.result.out).find(row.mustNotSay) != std::string::npos)
        bad << "the answer says \"" << row.mustNotSay << "\" for a read that failed; ";
    // The answer's status.
    // A spoilt answer the program cannot trust may fail a view, never a
    // write that rests on nothing it names.
    const bool distrust = spoilt && cleanWrites.empty();
    if (cleanResult.exitCode == 0) {
        if (!ok && !mayShown && !distrust)
            bad << "Failure (" << description << ") where nothing the answer shows rests on the read; ";
        if (!ok && row.effect == kHandled && !distrust)
            bad << "Failure (" << description << ") where the Part answers the failure itself; ";
        if (ok && restsShown && !spoilt && !absent && row.effect == kFails)
            bad << "Success over a read that failed and that " << *rests.begin() << " rests on; ";
    }
    // Writes: one on objects outside what the read may change is sent as
    // in the clean run; one on an object that rests on the read is not.
    for (const Write &w : cleanWrites) {
        bool inRests = false, inMay = false;
        for (const std::string &o : w.objects) {
            inRests = inRests || rests.count(o);
            inMay = inMay || may.count(o);
        }
        const auto same = [&](const Write &x) { return x.question == w.question; };
        const bool sent = std::find_if(run.writes.begin(), run.writes.end(), same) != run.writes.end();
        // A record written once per object named (the boot drive of each
        // volume of a list): one of them held back is that object's.
        const bool everyCopy = std::count_if(run.writes.begin(), run.writes.end(), same) >=
                               std::count_if(cleanWrites.begin(), cleanWrites.end(), same);
        const std::string of = *w.objects.rbegin();
        if (!sent && !inMay && !whole && row.effect != kEnds)
            bad << "the write of " << of << " (outside the read's scope) was not sent; ";
        if (!sent && row.effect == kHandled)
            bad << "the write of " << of << " was refused over a read the Part answers itself; ";
        if (sent && everyCopy && inRests && row.effect == kFails && !spoilt && !absent)
            bad << "the write of " << of << " was sent over a read it rests on that failed; ";
    }
    if (whole && !ok)
        return bad.str();
    // A system view lists /c1, as a row or a failed controller's entry.
    if (system && clean.count("ctl 1") && !faulted.count("ctl 1"))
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
            const bool failed = it != faulted.end() && failedLeaf(it->second);
            const auto was = clean.find(o);
            const bool failedClean = was != clean.end() && failedLeaf(was->second);
            if (failed && !failedClean && !may.count(of) && of != "ctrl" && row.effect != kEnds)
                bad << "a failed status row for " << of << "; ";
            continue;
        }
        if (may.count(o) || (row.effect == kEnds && whole))
            continue;
        const auto a = clean.find(o), b = faulted.find(o);
        const std::vector<std::string> x = a == clean.end() ? std::vector<std::string>() : a->second;
        const std::vector<std::string> y = b == faulted.end() ? std::vector<std::string>() : b->second;
        if (x != y && !(row.effect == kEnds && o == "ctrl")) {
            std::string first;
            for (size_t k = 0; k < std::max(x.size(), y.size()) && first.empty(); ++k) {
                const std::string p = k < x.size() ? x[k] : "<none>", q = k < y.size() ? y[k] : "<none>";
                if (p != q)
                    first = q + " (clean " + p + ")";
            }
            bad << o << " changed: " << first << "; ";
        }
    }
    // What rests on a failed read is not shown as read, and a selected
    // object keeps its row.
    if (row.effect == kFails && !spoilt && !absent)
        for (const std::string &o : rests) {
            if (!shown.count(o))
                continue;
            const auto a = clean.find(o), b = faulted.find(o);
            if (b != faulted.end() && a->second == b->second)
                bad << o << " shown as read; ";
            const bool selection = cmd.form != "controller" && cmd.form != "system";
            if (selection && b == faulted.end() && !faulted.count("status " + o))
                bad << o << " left out of the selection; ";
        }
    // Every property and object keeps its row of the detailed status.
    if (row.effect != kEnds && !spoilt) {
        const auto rowsClean = statusRows(cleanResult.out), rowsNow = statusRows(run.result.out);
        if (rowsClean.first > 1 && rowsNow.first < rowsClean.first)
            bad << "the detailed status went from " << rowsClean.first << " rows to " << rowsNow.first << "; ";
    }
    return bad.str();
}

// ---- The cases ----------------------------------------------------------

class RaidScope : public testing::TestWithParam<Command> {};

// One root for the commands of this process: each run starts from what
// the command's setup left.
RaidRoot &sharedRoot() {
    // Removed at the end of this process, never of a child forked from it.
    struct Holder {
        pid_t owner = ::getpid();
        RaidRoot *root = new RaidRoot();
        ~Holder() {
            if (::getpid() == owner)
                delete root;
        }
    };
    static Holder holder;
    return *holder.root;
}

// Whether the answer says the controller has no such feature: a command
// the stand-in's controller does not offer answers so, and a failure can
// only take that answer away.
bool unsupported(const RunResult &r) {
    std::string text = fe::unescape(r.out);
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *says : {"not support", "unsupported", "un-supported", "no brevo support", "is disabled on this"})
        if (text.find(says) != std::string::npos)
            return true;
    return false;
}

// The complaints of a verdict that no finding names, each finding that
// names one counted in `seen`.
std::string unknownComplaints(const Command &cmd, const std::string &read, const std::string &form,
                              const std::string &verdict, std::map<const Known *, size_t> &seen) {
    std::string unknown;
    const std::string scenarioArgs = cmd.args + " [" + cmd.scenario + "]";
    for (size_t at = 0; at < verdict.size();) {
        size_t end = verdict.find("; ", at);
        if (end == std::string::npos)
            end = verdict.size();
        const std::string complaint = verdict.substr(at, end - at);
        at = end + 2;
        if (complaint.empty())
            continue;
        const Known *finding = nullptr;
        for (const Known &k : kKnown)
            if (finding == nullptr && (matches(k.commands, cmd.args) || matches(k.commands, scenarioArgs)) &&
                matches(k.reads, read) && matches(k.says, complaint) && matches(k.forms, form))
                finding = &k;
        if (finding != nullptr && std::getenv("RAID_SCOPE_SHOW_KNOWN") != nullptr)
            std::cout << "known finding " << finding->name << ": " << scenarioArgs << "\n";
        if (finding != nullptr)
            ++seen[finding];
        else
            unknown += complaint + "; ";
    }
    return unknown;
}

TEST_P(RaidScope, AFailureChangesOnlyItsObject) {
    const Command &cmd = GetParam();
    const Scenario &s = raidscope::scenario(cmd.scenario);
    RaidRoot &root = sharedRoot();
    const std::string setup = root.start(s, cmd.setup);
    ASSERT_EQ(setup, "");
    std::vector<std::string> args = raidscope::wordsOf(cmd.args);
    args.push_back("J");

    RunResult clean = root.run(args, "[]");
    clean.out = clockless(cmd.args, clean.out);
    const std::vector<std::string> lines = root.lines();
    const std::vector<Write> cleanWrites = writesOf(s, lines, cmd.args);
    std::map<const Known *, size_t> knownSeen;
    const char *const showKnown = std::getenv("RAID_SCOPE_SHOW_KNOWN");
    {
        // The clean run: Success (or the controller has no such feature),
        // well formed, each question asked once.
        std::string verdict = checkAnswers({{cmd.args, true, clean}})[0];
        if (clean.exitCode != 0 && !unsupported(clean) && cmd.cleanFails.empty())
            verdict += "the clean run fails (" + statusMember(clean.out, "Description") + "); ";
        verdict += askedAgain(s, lines);
        const std::string unknown = unknownComplaints(cmd, "clean run", "clean", verdict, knownSeen);
        if (!verdict.empty() && unknown.empty() && showKnown != nullptr)
            std::cout << "known: " << cmd.args << " [" << cmd.scenario << "], clean run: " << verdict << "\n";
        ASSERT_EQ(unknown, "") << "the clean run of " << cmd.args << " [" << cmd.scenario << "]\n"
                               << fe::unescape(clean.out) << clean.err;
    }

    const char *const only = std::getenv("RAID_SCOPE_ONLY");
    // The objects the clean answer shows and writes.
    std::set<std::string> named;
    const std::vector<ObjectRows> cleanRows = objectRows({clean.out}, true);
    for (const auto &o : cleanRows[0])
        named.insert(o.first.compare(0, 7, "status ") == 0 ? o.first.substr(7) : o.first);
    for (const Write &w : cleanWrites)
        named.insert(w.objects.begin(), w.objects.end());
    const std::vector<Point> points = pointsOf(s, lines, cmd, named);
    const bool lean = cmd.tier == raidscope::kLean || cmd.besideOne;
    if (std::getenv("RAID_SCOPE_COUNT") != nullptr) {
        std::cout << "raid scope points " << cmd.args << " [" << cmd.scenario << "]: " << points.size() << "\n";
        return;
    }
    std::vector<FaultRun> runs;
    std::vector<std::string> outs = {clean.out};
    for (const Point &p : points) {
        FaultRun run;
        run.point = &p;
        run.read = classify(s, p.line);
        run.row = p.write ? nullptr : rowFor(run.read, cmd, p.form->name);
        run.what = (p.write ? "the write " : "") + run.read.kind + " of " + run.read.object + ", " + p.form->name;
        if (!p.write) {
            EXPECT_NE(run.row, nullptr) << "no row of the table for " << run.read.kind << " of a "
                                        << run.read.objectKind << " (" << p.line << ")";
            if (run.row == nullptr)
                continue;
        }
        if (only != nullptr && run.what.find(only) == std::string::npos)
            continue;
        // The leak check: on the failure paths of the full tier.
        run.result = root.run(args, "[" + p.rule + "]", p.form->leakCheck && !lean);
        run.result.out = clockless(cmd.args, run.result.out);
        const std::vector<std::string> faultedLines = root.lines();
        run.writes = writesOf(s, faultedLines, cmd.args);
        run.newFiles = root.newFiles();
        if (!p.form->spoilt)
            run.askedAgain = askedAgain(s, faultedLines);
        outs.push_back(run.result.out);
        runs.push_back(run);
    }

    std::vector<Answer> answers;
    for (const FaultRun &r : runs)
        answers.push_back({r.what, true, r.result});
    const std::vector<std::string> wellFormed = checkAnswers(answers);
    const std::vector<ObjectRows> rows = objectRows(outs, true);
    ASSERT_EQ(rows.size(), runs.size() + 1);

    size_t bad = 0, known = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const FaultRun &r = runs[i];
        std::string verdict = wellFormed[i];
        if (verdict.empty())
            verdict = judge(s, cmd, r, rows[0], rows[i + 1], clean, cleanWrites);
        if (verdict.empty())
            continue;
        const std::string read = (r.point->write ? "write " : "") + r.read.kind + " of " + r.read.object;
        const std::string unknown =
            wellFormed[i].empty() ? unknownComplaints(cmd, read, r.point->form->name, verdict, knownSeen) : verdict;
        if (unknown.empty()) {
            ++known;
            if (showKnown != nullptr)
                std::cout << "known: " << cmd.args << " [" << cmd.scenario << "], " << r.what << ": " << verdict << "\n"
                          << (std::string(showKnown) == "out"
                                  ? "--- out\n" + fe::unescape(r.result.out) + "\n--- err\n" + r.result.err + "\n"
                                  : std::string());
            continue;
        }
        ++bad;
        ADD_FAILURE() << cmd.args << " [" << cmd.scenario << "], " << r.what << " ["
                      << (r.row ? rowName(*r.row) : std::string("write")) << "]: " << unknown << "\n--- out\n"
                      << fe::unescape(r.result.out).substr(0, 2500);
    }
    // A finding the table names for this command still shows in it.
    for (const Known &k : kKnown)
        if (only == nullptr &&
            (namesExactly(k.shows, cmd.args) || namesExactly(k.shows, cmd.args + " [" + cmd.scenario + "]"))) {
            EXPECT_GT(knownSeen[&k], 0u) << "the finding " << k.name << " holds in " << cmd.args
                                         << ": take the command out of its row";
        }
    std::cout << "raid scope " << cmd.args << " [" << cmd.scenario << "]: " << runs.size() << " runs, " << bad
              << " bad, " << known << " known\n";
}

#if RAID_SCOPE_GROUP == 0
// ---- The product's tables ------------------------------------------------

// A usage entry's first line as the table names it: "%s " and the line end
// left out, blanks run together.
std::string usageLine(const std::string &text) {
    std::string first = text.substr(0, text.find('\n'));
    if (first.compare(0, 3, "%s ") == 0)
        first = first.substr(3);
    std::string out;
    for (char c : first)
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The product's own tables, as the started program holds them
// (KelvraRuns.h): the processor ids whose registered processors serve a
// RAID controller, and the usage entries the help of this build shows, by
// first line.
struct ProductTables {
    std::set<unsigned> raidProcessors;
    std::map<std::string, int> usage; // first line -> entry number
};

ProductTables readTables() {
    ProductTables t;
    std::istringstream in(answers::productTables());
    for (std::string l; std::getline(in, l);) {
        if (l.compare(0, 5, "raid ") == 0)
            t.raidProcessors.insert(number(l.substr(5)));
        else if (l.compare(0, 6, "usage ") == 0 && l.find('\t') != std::string::npos)
            t.usage[usageLine(l.substr(l.find('\t') + 1))] = static_cast<int>(number(l.substr(6, l.find('\t') - 6)));
    }
    return t;
}

// Every usage entry the help of this build shows has a row of the table,
// or a reason beside it; every row and every reason names an entry the help
// shows, and none both.
TEST(RaidScopeTable, EveryUsageEntryHasARow) {
    const ProductTables tables = readTables();
    ASSERT_GT(tables.usage.size(), 200u);
    std::map<std::string, std::string> rows, without;
    for (const raidscope::Syntax &syntax : raidscope::syntaxes())
        if (*syntax.usage)
            rows[usageLine(syntax.usage)] = syntax.line;
    for (const raidscope::Without &w : raidscope::syntaxesWithout())
        without[usageLine(w.usage)] = w.reason;
    for (const auto &u : tables.usage)
        EXPECT_TRUE(rows.count(u.first) || without.count(u.first))
            << "usage entry " << u.second << " has no row of the table: " << u.first;
    for (const auto &r : rows)
        EXPECT_TRUE(tables.usage.count(r.first)) << "the row " << r.second << " names no usage entry: " << r.first;
    for (const auto &w : without) {
        EXPECT_TRUE(tables.usage.count(w.first)) << "the reason names no usage entry: " << w.first;
        EXPECT_FALSE(rows.count(w.first)) << "usage entry with a row and a reason: " << w.first;
    }
}

// Every processor the registration gives a RAID controller is reached by a
// row's command, or a reason stands beside it; a reason names a RAID
// processor that no row reaches.
TEST(RaidScopeTable, EveryRaidProcessorHasARow) {
    const ProductTables tables = readTables();
    ASSERT_GT(tables.raidProcessors.size(), 40u);
    std::map<unsigned, std::string> reached;
    std::set<std::string> asked;
    for (const Command &c : raidscope::commands())
        if (asked.insert(c.usage + "\n" + c.args.substr(c.args.find(' ') + 1)).second) {
            const unsigned id = processorOf(raidscope::wordsOf(c.args));
            EXPECT_NE(id, 0u) << c.args << " does not parse";
            reached[id] = c.args;
        }
    std::map<unsigned, std::string> without;
    for (const raidscope::ProcessorWithout &w : raidscope::processorsWithout())
        without[w.id] = w.reason;
    for (unsigned id : tables.raidProcessors)
        EXPECT_TRUE(reached.count(id) || without.count(id)) << "the RAID processor " << id << " has no row";
    for (const auto &w : without) {
        EXPECT_TRUE(tables.raidProcessors.count(w.first)) << "the reason names no RAID processor: " << w.first;
        EXPECT_FALSE(reached.count(w.first))
            << "processor " << w.first << " has a row (" << reached[w.first] << ") and a reason";
    }
}

// The commands run in a forked child answer as the program does: the same
// output (its clock aside), exit code, standard error and questions, clean
// and with a read failing.
TEST(RaidScopeRunner, AnswersAsTheProgram) {
    const Scenario &s = raidscope::scenario("A");
    RaidRoot &root = sharedRoot();
    ASSERT_EQ(root.start(s, ""), "");
    const auto timeless = [](const std::string &text) {
        std::string out;
        for (char c : text)
            out += std::isdigit(static_cast<unsigned char>(c)) ? '0' : c;
        return out;
    };
    const char *const drive = R"({"ctrlId": 17, "cmdType": 6, "cmd": 3, "opcode": 33685504, "mbox": "1000", )"
                              R"("status": 45})";
    for (const char *command : {"show", "/c1 show", "/c1/eall/sall show all", "/c1/vall show all",
                                "/c1/e252/s5 start locate", "/c1/v0 set wrcache=wt", "/c1/fall import"})
        for (const std::string &faults : {std::string("[]"), "[" + std::string(drive) + "]"}) {
            SCOPED_TRACE(std::string(command) + " " + faults);
            std::vector<std::string> args = raidscope::wordsOf(command);
            args.push_back("J");
            const RunResult forked = root.run(args, faults);
            const std::vector<std::string> forkedLines = root.lines();
            root.prepare(faults);
            const RunResult program = runKelvraIn(root.root(), args);
            EXPECT_EQ(forked.exitCode, program.exitCode);
            EXPECT_EQ(timeless(forked.out), timeless(program.out));
            EXPECT_EQ(forked.err, program.err);
            EXPECT_EQ(forkedLines, root.lines());
        }
}

// A drive whose information fails on every ask, as not there (0x0C) or
// with an error (0x2D), is asked once in a command; the power-on hours view
// asks it after the self tests of the drives before it.
TEST(RaidScopeAsks, AFailedDriveReadIsAskedOnce) {
    RaidRoot &root = sharedRoot();
    ASSERT_EQ(root.start(raidscope::scenario("A"), ""), "");
    for (const char *status : {"12", "45"})
        for (const char *command : {"show", "/c1 show", "/c1 show all", "/c1/eall/sall show", "/c1/vall show all",
                                    "/c1/eall/sall show poh"}) {
            SCOPED_TRACE(std::string(command) + ", status " + status);
            std::vector<std::string> args = raidscope::wordsOf(command);
            args.push_back("J");
            const RunResult r = root.run(
                args, R"([{"ctrlId": 17, "cmdType": 6, "cmd": 3, "opcode": 33685504, "mbox": "1000", "status": )" +
                          std::string(status) + "}]");
            EXPECT_EQ(checkAnswers({{command, true, r}})[0], "") << r.out;
            size_t asked = 0;
            for (const std::string &l : root.lines())
                asked += l.find("opcode=0x02020000\tmbox=1000") != std::string::npos ? 1 : 0;
            EXPECT_EQ(asked, 1u) << r.out;
        }
}

// A drive whose information cannot be read, named by a command, fails with a
// row that names its place.
TEST(RaidScopeAsks, ADriveThatCannotBeReadIsNamedByItsPlace) {
    RaidRoot &root = sharedRoot();
    ASSERT_EQ(root.start(raidscope::scenario("A"), ""), "");
    for (const char *status : {"12", "45"})
        for (const char *command : {"/c1/e252/s5 start locate", "/c1/e252/s5 show"}) {
            SCOPED_TRACE(std::string(command) + ", status " + status);
            std::vector<std::string> args = raidscope::wordsOf(command);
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

// A known finding names the commands that show it, and each is a command of
// the table: only those are checked to show it still, so a row naming none,
// or one the table does not run, would stand unchecked.
TEST(RaidScopeTable, EveryKnownFindingNamesCommandsTheTableRuns) {
    std::set<std::string> run;
    for (const Command &c : raidscope::commands()) {
        run.insert(c.args);
        run.insert(c.args + " [" + c.scenario + "]");
    }
    for (const Known &k : kKnown) {
        EXPECT_NE(*k.shows, '\0') << "the finding " << k.name << " names no command that shows it";
        std::istringstream in(k.shows);
        for (std::string shown; std::getline(in, shown, '|');)
            EXPECT_TRUE(run.count(shown))
                << "the finding " << k.name << " names a command the table does not run: " << shown;
    }
}
#endif

// The commands, dealt out in turn to the RAID_SCOPE_GROUPS executables
// built from this file; this one runs those of RAID_SCOPE_GROUP.
std::vector<Command> cases() {
    const std::vector<Command> all = raidscope::commands();
    if (std::getenv("RAID_SCOPE_EVERY_CASE") != nullptr)
        return all;
    std::vector<Command> mine;
    for (size_t i = RAID_SCOPE_GROUP; i < all.size(); i += RAID_SCOPE_GROUPS)
        mine.push_back(all[i]);
    return mine;
}

std::string caseName(const Command &c) {
    std::string n;
    for (char ch : c.args + " " + c.scenario)
        n += ch == ','                                 ? std::string("_and_")
             : ch == '-'                               ? std::string("_to_")
             : isalnum(static_cast<unsigned char>(ch)) ? std::string(1, ch)
                                                       : std::string("_");
    return n;
}

INSTANTIATE_TEST_SUITE_P(Commands, RaidScope, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Command> &info) { return caseName(info.param); });

} // namespace
} // namespace answers

namespace answers {
namespace raidscope {
void PrintTo(const Command &c, std::ostream *os) { *os << c.args << " [" << c.scenario << "]"; }
} // namespace raidscope
} // namespace answers
