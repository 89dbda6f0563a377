#pragma once
// The cases of the RAID scope table (RaidScopeE2ETest.cpp): the stand-in's
// controllers and what they hold, the command syntaxes of the RAID
// processors (one row per usage entry of the help table, or a reason why
// the table has none), and the commands they make: each syntax in each
// selection form it takes, its values from the scenario.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace answers {
namespace raidscope {

// ---- The controllers ----------------------------------------------------

// A drive of /c1 as the table names it ("drive 252:0"), its kind, and of a
// member its virtual drive and drive group; of a dedicated spare the drive
// groups it serves.
struct ModelDrive {
    ModelDrive(unsigned i, unsigned e, unsigned s, const std::string &k, int v = -1, int g = -1,
               std::vector<int> sv = {})
        : id(i), encl(e), slot(s), kind(k), vd(v), dg(g), serves(sv) {}
    unsigned id;
    unsigned encl, slot;
    std::string kind; // "member", "spare" (global), "dspare" (dedicated), "free", "jbod", "foreign"
    int vd = -1, dg = -1;
    std::vector<int> serves;
    std::string object() const { return "drive " + std::to_string(encl) + ":" + std::to_string(slot); }
};

struct ModelVd {
    unsigned target;
    unsigned dg;
    std::vector<unsigned> members; // device ids
    std::string object() const { return "vd " + std::to_string(target); }
    std::string group() const { return "dg " + std::to_string(dg); }
};

// /c0 (library id 16, as the by-hand root has it) beside /c1 (library id 17)
// with the objects below; the scenario text holds %FAULTS% where the fault
// rules go.
struct Scenario {
    std::string name;
    std::string json;
    std::vector<ModelDrive> drives;
    std::vector<ModelVd> vds;
    std::vector<unsigned> enclosures;
    bool foreign = false;

    const ModelDrive *drive(unsigned id) const;
    const ModelVd *vd(unsigned target) const;
};

const std::vector<Scenario> &scenarios();
const Scenario &scenario(const std::string &name);

// ---- The syntaxes and their commands ------------------------------------

// What a syntax's path selects.
enum Kind { kSys, kCtrl, kVd, kDrive, kDg, kEncl, kForeign, kBbu, kVlt, kPhy, kLane, kMux };

// The selection forms: one object, a list, a range, all of an enclosure's
// slots, all (vall, eall/sall, dall, fall, pall).
enum Forms : unsigned { kOne = 1, kList = 2, kRange = 4, kEnclAll = 8, kAll = 16, kEvery = 31 };

// How much of the fault table a command runs: every form of failure on
// every read, or (lean) a firmware status once and on every ask, and a
// spoilt answer.
enum Tier { kFull, kLean };

struct Syntax {
    const char
        *usage;       // the help table's usage line ("/cx/vx set wrcache=WT|WB|AWB"), as it shows it; "": none lists it
    Kind kind;        // what the path selects
    const char *line; // the words after the path
    const char *values; // the objects of the forms: "0,1" (virtual drives, drive groups), "252:5,6" (slots)
    unsigned forms = kOne;
    const char *scenarios = "A"; // the scenarios it runs over, by name
    const char *setup = "";      // commands run first over a clean controller, ';'-separated
    Tier tier = kFull;
    const char *cleanFails = ""; // why the stand-in cannot make it succeed ("": it succeeds)
};

const std::vector<Syntax> &syntaxes();

// A usage entry of the help table with no row, and why.
struct Without {
    const char *usage;
    const char *reason;
};
const std::vector<Without> &syntaxesWithout();

// A RAID processor with no row, and why.
struct ProcessorWithout {
    unsigned id;
    const char *reason;
};
const std::vector<ProcessorWithout> &processorsWithout();

struct Command {
    std::string args;     // after the program's name
    std::string form;     // the selection form's name
    std::string scenario; // by name
    std::string setup;
    std::string usage;
    Tier tier;
    std::string cleanFails;
    bool besideOne = false; // a form of a selection whose one-object form the table also runs
};

// Every syntax in each of its forms over each of its scenarios.
std::vector<Command> commands();

// A command's arguments.
std::vector<std::string> wordsOf(const std::string &line);

} // namespace raidscope
} // namespace answers
