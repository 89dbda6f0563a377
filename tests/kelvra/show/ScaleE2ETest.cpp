// The show commands over small and large configurations: their answers
// match the golden files, and the library requests and debug-log lines they
// cost grow with the size of the configuration, not faster.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "JournalQuestion.h"
#include "KelvraWithSims.h"
#include "ScaleScenarios.h"
#include "ShowGolden.h"
#include "TempRoot.h"
#include "ScopedEnv.h"

namespace showtest {
namespace {

using testsupport::TempRoot;

enum class Kind { Raid, It, Ir };

struct Config {
    Kind kind;
    int drives;
    int groups;             // RAID only
    bool mixed = false;     // every second drive SATA (on IT the last one NVMe)
    bool volumes = false;   // IR: two volumes and two hot spares
    bool expanders = false; // IT and IR: each enclosure behind an expander
};

// One command run on a fresh root with the configuration.
struct Outcome {
    testsupport::RunResult r;
    std::string journal;    // the stand-in's request journal
    size_t requests = 0;    // its lines
    size_t debugLines = 0;  // lines of the tool's debug log
    std::string libraryLog; // the IT or IR library's own debug log
};

size_t lineCount(const std::string &text) {
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

Outcome runOn(const Config &c, const std::vector<std::string> &args, const testsupport::RootFiles &more = {}) {
    TempRoot root;
    for (const std::string &d : testsupport::scaleFolders())
        root.mkdirs(d);
    const testsupport::RootFiles files = c.kind == Kind::Raid ? testsupport::raidScaleFiles(c.drives, c.groups, c.mixed)
                                         : c.kind == Kind::It
                                             ? testsupport::itScaleFiles(c.drives, c.mixed, c.expanders)
                                             : testsupport::irScaleFiles(c.drives, c.mixed, c.volumes, c.expanders);
    for (const auto &f : files)
        root.writeFile(f.first, f.second);
    for (const auto &f : more)
        root.writeFile(f.first, f.second);
    if (symlink((testsupport::libDir() + "/libparvel.so").c_str(), root.at("/opt/kelvra/lib64/libparvel.so").c_str()) !=
        0)
        ADD_FAILURE() << "cannot link the RAID stand-in";
    Outcome o;
    o.r = testsupport::runKelvraInRoot(root, args);
    o.journal = testsupport::slurp(root.at(c.kind == Kind::Raid ? "/parvelsim/journal.log" : "/esxisim/journal.log"));
    o.requests = lineCount(o.journal);
    o.debugLines = lineCount(testsupport::slurp(root.at("/work/kelvra.log")));
    o.libraryLog =
        testsupport::slurp(root.at(c.kind == Kind::It ? "/var/log/parveldebugit.txt" : "/work/parveldebugir-3.txt"));
    return o;
}

// The show reports' normal form, and the host's clock in the IT summary.
std::string normalForm(const std::string &out) {
    return std::regex_replace(normalised(out), std::regex("System Time = [^\n]*"), "System Time = <now>");
}

std::string configName(const Config &c) {
    std::string s = (c.kind == Kind::Raid ? "raid-" : c.kind == Kind::It ? "it-" : "ir-") + std::to_string(c.drives);
    if (c.kind == Kind::Raid)
        s += "-g" + std::to_string(c.groups);
    return s;
}

std::string commandName(const std::vector<std::string> &args) {
    std::string s;
    for (const std::string &a : args)
        for (char ch : a)
            s += (ch == '/' || ch == ' ') ? '_' : ch;
    return s;
}

const std::vector<std::vector<std::string>> kRaidShows = {
    {"/c0/vall", "show"}, {"/c0/dall", "show"}, {"/c0/eall/sall", "show"}, {"/c0", "show", "all"}};
const std::vector<std::vector<std::string>> kItShows = {
    {"/c0", "show"}, {"/c0/eall/sall", "show"}, {"/c0", "show", "all"}};

// Drives in groups of four, and 256 drives in one spanned group and in 240 groups.
const std::vector<Config> kRaidConfigs = {
    {Kind::Raid, 8, 2}, {Kind::Raid, 64, 16}, {Kind::Raid, 256, 64}, {Kind::Raid, 256, 1}, {Kind::Raid, 256, 240}};
// 240 drives: with their ten enclosure processors the largest list the IT
// library's drive list holds.
const std::vector<Config> kItConfigs = {{Kind::It, 8, 0}, {Kind::It, 64, 0}, {Kind::It, 240, 0},
                                        {Kind::Ir, 8, 0}, {Kind::Ir, 64, 0}, {Kind::Ir, 240, 0}};

struct GoldenCase {
    Config config;
    std::vector<std::string> args;
};

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases;
    for (const Config &c : kRaidConfigs)
        for (const auto &a : kRaidShows)
            cases.push_back({c, a});
    for (const Config &c : kItConfigs)
        for (const auto &a : kItShows)
            cases.push_back({c, a});
    return cases;
}

void PrintTo(const GoldenCase &g, std::ostream *os) { *os << configName(g.config) << commandName(g.args); }

class ScaleGolden : public testing::TestWithParam<GoldenCase> {
protected:
    testsupport::ScopedEnv zone{"TZ", "UTC"};
};

TEST_P(ScaleGolden, AnswerMatches) {
    const GoldenCase &g = GetParam();
    Outcome o = runOn(g.config, g.args);
    EXPECT_EQ(o.r.exitCode, 0) << o.r.out;
    expectGolden("scale/" + configName(g.config) + commandName(g.args) + ".txt", normalForm(o.r.out));
}

INSTANTIATE_TEST_SUITE_P(Shows, ScaleGolden, testing::ValuesIn(goldenCases()),
                         [](const testing::TestParamInfo<GoldenCase> &i) {
                             std::string n = configName(i.param.config) + commandName(i.param.args);
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Costs of one show at three sizes: the largest costs at most what the first
// two, extended in a straight line, predict, with a quarter more on the growth
// and a twentieth of the smallest cost for noise.
struct GrowthCase {
    const char *name;
    std::vector<Config> sizes; // small, middle, large
    std::vector<std::string> args;
};

void PrintTo(const GrowthCase &g, std::ostream *os) { *os << g.name; }

double sizeOf(const Config &c, bool byGroups) { return byGroups ? c.groups : c.drives; }

void expectLinear(const GrowthCase &g, const char *what, size_t Outcome::*field) {
    const bool byGroups = g.sizes[0].drives == g.sizes[2].drives;
    std::vector<double> cost;
    for (const Config &c : g.sizes) {
        Outcome o = runOn(c, g.args);
        ASSERT_EQ(o.r.exitCode, 0) << o.r.out;
        cost.push_back(static_cast<double>(o.*field));
    }
    const double s0 = sizeOf(g.sizes[0], byGroups), s1 = sizeOf(g.sizes[1], byGroups),
                 s2 = sizeOf(g.sizes[2], byGroups);
    const double growth = (cost[1] - cost[0]) * (s2 - s0) / (s1 - s0);
    EXPECT_LE(cost[2], cost[0] + 1.25 * std::max(growth, 0.0) + 0.05 * cost[0])
        << what << " at the three sizes: " << cost[0] << ", " << cost[1] << ", " << cost[2];
}

class ScaleGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(ScaleGrowth, LibraryRequestsPerDriveStayConstant) { expectLinear(GetParam(), "requests", &Outcome::requests); }

TEST_P(ScaleGrowth, DebugLinesGrowWithTheConfiguration) {
    expectLinear(GetParam(), "debug-log lines", &Outcome::debugLines);
}

const std::vector<Config> kRaidDrives = {{Kind::Raid, 8, 2}, {Kind::Raid, 64, 16}, {Kind::Raid, 256, 64}};
const std::vector<Config> kRaidGroups = {{Kind::Raid, 256, 1}, {Kind::Raid, 256, 16}, {Kind::Raid, 256, 240}};
const std::vector<Config> kItDrives = {{Kind::It, 8, 0}, {Kind::It, 64, 0}, {Kind::It, 240, 0}};
const std::vector<Config> kIrDrives = {{Kind::Ir, 8, 0}, {Kind::Ir, 64, 0}, {Kind::Ir, 240, 0}};

INSTANTIATE_TEST_SUITE_P(Shows, ScaleGrowth,
                         testing::Values(GrowthCase{"RaidVdsByDrives", kRaidDrives, {"/c0/vall", "show"}},
                                         GrowthCase{"RaidVdsByGroups", kRaidGroups, {"/c0/vall", "show"}},
                                         GrowthCase{"RaidGroupsByDrives", kRaidDrives, {"/c0/dall", "show"}},
                                         GrowthCase{"RaidGroupsByGroups", kRaidGroups, {"/c0/dall", "show"}},
                                         GrowthCase{"RaidDrivesByDrives", kRaidDrives, {"/c0/eall/sall", "show"}},
                                         GrowthCase{"RaidDrivesByGroups", kRaidGroups, {"/c0/eall/sall", "show"}},
                                         GrowthCase{"RaidAllByDrives", kRaidDrives, {"/c0", "show", "all"}},
                                         GrowthCase{"RaidAllByGroups", kRaidGroups, {"/c0", "show", "all"}},
                                         GrowthCase{"ItCtrlByDrives", kItDrives, {"/c0", "show"}},
                                         GrowthCase{"ItDrivesByDrives", kItDrives, {"/c0/eall/sall", "show"}},
                                         GrowthCase{"ItAllByDrives", kItDrives, {"/c0", "show", "all"}},
                                         GrowthCase{"IrCtrlByDrives", kIrDrives, {"/c0", "show"}},
                                         GrowthCase{"IrDrivesByDrives", kIrDrives, {"/c0/eall/sall", "show"}},
                                         GrowthCase{"IrAllByDrives", kIrDrives, {"/c0", "show", "all"}}),
                         [](const testing::TestParamInfo<GrowthCase> &i) { return std::string(i.param.name); });

using testsupport::journalQuestion;

// How often each question of `journal` whose line `counts` takes was asked.
template <class Counts>
std::map<std::string, size_t> askedQuestions(const std::string &journal, Counts counts) {
    std::map<std::string, size_t> asked;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);)
        if (counts(line))
            ++asked[journalQuestion(line)];
    return asked;
}

std::map<std::string, size_t> askedQuestions(const std::string &journal) {
    return askedQuestions(journal, [](const std::string &) { return true; });
}

void expectEachOnce(const std::map<std::string, size_t> &asked) {
    for (const auto &q : asked)
        EXPECT_EQ(q.second, 1u) << q.first;
}

// A RAID show asks each question its stand-in answered once: the firmware
// commands that only read (the automatic-configuration read, the flash-cache
// examine) keep what the command holds, and a SATA drive's IDENTIFY DEVICE
// data is read once for its row, its detail and its connector. A battery read
// refused because no battery is there is a definite answer too; other failures
// are asked again.
struct RaidOnceCase {
    std::vector<std::string> args;
    std::vector<std::string> readOnlyForms; // requests the show must send
    bool mixed = false;                     // every second drive SATA
};

void PrintTo(const RaidOnceCase &c, std::ostream *os) { *os << (c.mixed ? "mixed" : "") << commandName(c.args); }

class RaidAskedOnce : public testing::TestWithParam<RaidOnceCase> {};

TEST_P(RaidAskedOnce, EachAnsweredQuestionOnce) {
    const RaidOnceCase &c = GetParam();
    const Outcome o = runOn({Kind::Raid, 8, 2, c.mixed}, c.args);
    ASSERT_EQ(o.r.exitCode, 0) << o.r.out;
    for (const std::string &form : c.readOnlyForms)
        EXPECT_NE(o.journal.find(form), std::string::npos) << form;
    // Each answered request (status 0, or no battery for a battery read) and
    // how often it was sent.
    const std::map<std::string, size_t> asked = askedQuestions(o.journal, [](const std::string &line) {
        const std::string fields = "\t" + line + "\t";
        return fields.find("\tstatus=0x0\t") != std::string::npos ||
               (fields.find("\topcode=0x050") != std::string::npos &&
                fields.find("\tstatus=0x22\t") != std::string::npos);
    });
    EXPECT_FALSE(asked.empty());
    expectEachOnce(asked);
}

INSTANTIATE_TEST_SUITE_P(Shows, RaidAskedOnce,
                         testing::Values(RaidOnceCase{{"/c0", "show", "all"},
                                                      {"opcode=0x04070100\tmbox=000000000000000000000000\tdir=3",
                                                       "opcode=0x010F0600\tmbox=010000000000000000000000\tdir=3"}},
                                         RaidOnceCase{{"/c0", "show"}, {}}, RaidOnceCase{{"/c0/vall", "show"}, {}},
                                         RaidOnceCase{{"/c0/vall", "show", "all"}, {}},
                                         RaidOnceCase{{"/c0/dall", "show"}, {}},
                                         RaidOnceCase{{"/c0/eall/sall", "show"}, {}},
                                         RaidOnceCase{{"/c0/eall/sall", "show", "all"}, {}},
                                         RaidOnceCase{{"/c0/pall", "show", "all"}, {}},
                                         // The battery status and properties, which find no battery.
                                         RaidOnceCase{{"/c0", "show", "all"},
                                                      {"opcode=0x05010000\tmbox=000000000000000000000000\tdir=2",
                                                       "opcode=0x05050100\tmbox=000000000000000000000000\tdir=2",
                                                       "cdbAll=a1080b000000000000ec0000"},
                                                      true},
                                         RaidOnceCase{{"/c0/eall/sall", "show"}, {}, true},
                                         RaidOnceCase{{"/c0/eall/sall", "show", "all"},
                                                      {"target=0xB\tlun=0\tdir=2\tcdbAll=a1080b000000000000ec0000"},
                                                      true}),
                         [](const testing::TestParamInfo<RaidOnceCase> &i) {
                             std::string n = (i.param.mixed ? "mixed" : "") + commandName(i.param.args);
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The IT and IR libraries log every request they serve at debug level 1.
struct OnceCase {
    Kind kind;
    std::vector<std::string> args;
    bool mixed = false; // every second drive SATA (on IT the last one NVMe)
};

std::string onceName(const OnceCase &c) {
    return std::string(c.kind == Kind::It ? "it" : "ir") + (c.mixed ? "mixed" : "") + commandName(c.args);
}

void PrintTo(const OnceCase &c, std::ostream *os) { *os << onceName(c); }

class LibraryAskedOnce : public testing::TestWithParam<OnceCase> {};

// One command reads the controller information once, and the enclosure list
// once (in its two steps: the size, then the list), however many drives and
// sections ask for them.
TEST_P(LibraryAskedOnce, ControllerInformationAndEnclosureList) {
    const OnceCase &c = GetParam();
    const testsupport::RootFiles ini =
        c.kind == Kind::It
            ? testsupport::RootFiles{{"/var/log/parvelconfit.ini", "DEBUGLEVEL=1\nROTATELOGSIZE=100000\n"}}
            : testsupport::RootFiles{{"/var/log/parvelconf.ini", "DEBUGLEVEL=1\n"}};
    Outcome o = runOn({c.kind, 64, 0, c.mixed}, c.args, ini);
    ASSERT_EQ(o.r.exitCode, 0) << o.r.out;
    const std::string sep = c.kind == Kind::It ? " " : ": ";
    EXPECT_EQ(testsupport::occurrences(o.libraryLog, "Exit" + sep + "cmdType = 0x1, cmd = 0x0,"), 1u);
    EXPECT_LE(testsupport::occurrences(o.libraryLog, "Exit" + sep + "cmdType = 0x1, cmd = 0x5,"), 2u);
}

// What the library reads while it starts (each drive's INQUIRY, the
// enclosures' SES pages, configuration pages and their headers, what the
// driver says of the controller, the controller's images or that it has
// none) the show answers from: each of these questions is asked once in the
// command. So are a SATA drive's IDENTIFY DEVICE data and an NVMe drive's
// Identify data, which its row, its detail and its model read.
TEST_P(LibraryAskedOnce, DiscoveryReadsAreNotAskedAgainInTheShow) {
    const OnceCase &c = GetParam();
    Outcome o = runOn({c.kind, 64, 0, c.mixed}, c.args);
    ASSERT_EQ(o.r.exitCode, 0) << o.r.out;
    const std::map<std::string, size_t> asked = askedQuestions(o.journal, [](const std::string &line) {
        return line.find("\tcdb=12") != std::string::npos || line.find("\tcdb=a1080b") != std::string::npos ||
               line.find("\tfn=0x33\t") != std::string::npos || line.find("\tses=receive") != std::string::npos ||
               line.find("\tfn=0x04\t") != std::string::npos || line.find("\tcb=0x11") != std::string::npos ||
               line.find("\tfn=0x12\t") != std::string::npos || (line + "\t").find("\tcb=0x10\t") != std::string::npos;
    });
    // The standard INQUIRY of every drive and enclosure processor is among
    // them, and the image reads, which find no image here.
    EXPECT_GE(testsupport::occurrences(o.journal, "cdb=120000006000"), 64u);
    EXPECT_GE(testsupport::occurrences(o.journal, "\tfn=0x12\t"), 2u);
    if (c.mixed) {
        // Each SATA drive's IDENTIFY DEVICE, and on IT the NVMe drive's Identify.
        EXPECT_EQ(testsupport::occurrences(o.journal, "\tcdb=a1080b000000\tlen=128\t"), c.kind == Kind::It ? 31u : 32u);
        EXPECT_EQ(testsupport::occurrences(o.journal, "\topcode=0x06\t"), c.kind == Kind::It ? 1u : 0u);
    }
    expectEachOnce(asked);
}

INSTANTIATE_TEST_SUITE_P(
    Shows, LibraryAskedOnce,
    testing::Values(OnceCase{Kind::It, {"/c0", "show"}}, OnceCase{Kind::It, {"/c0/eall/sall", "show"}},
                    OnceCase{Kind::It, {"/c0", "show", "all"}}, OnceCase{Kind::It, {"/c0/eall/sall", "show", "all"}},
                    OnceCase{Kind::Ir, {"/c0", "show"}}, OnceCase{Kind::Ir, {"/c0/eall/sall", "show"}},
                    OnceCase{Kind::Ir, {"/c0", "show", "all"}}, OnceCase{Kind::Ir, {"/c0/eall/sall", "show", "all"}},
                    OnceCase{Kind::It, {"/c0", "show"}, true}, OnceCase{Kind::It, {"/c0/eall/sall", "show"}, true},
                    OnceCase{Kind::It, {"/c0", "show", "all"}, true},
                    OnceCase{Kind::It, {"/c0/eall/sall", "show", "all"}, true},
                    OnceCase{Kind::It, {"/c0/eall", "show"}}, OnceCase{Kind::It, {"/c0/eall", "show", "all"}},
                    OnceCase{Kind::Ir, {"/c0/eall", "show"}}, OnceCase{Kind::Ir, {"/c0/eall", "show", "all"}},
                    OnceCase{Kind::Ir, {"/c0", "show"}, true}, OnceCase{Kind::Ir, {"/c0", "show", "all"}, true},
                    OnceCase{Kind::Ir, {"/c0/eall/sall", "show", "all"}, true}),
    [](const testing::TestParamInfo<OnceCase> &i) {
        std::string n = onceName(i.param);
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// An IR controller with a RAID 1 and a RAID 1E volume and two hot spares:
// a show asks each question once, the volume and physical disk pages, IOC
// page 6 and the volumes' progress indicators among them, also where the
// foreign scan walks the volume pages again.
class IrVolumesAskedOnce : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(IrVolumesAskedOnce, EachQuestionOnce) {
    const Outcome o = runOn({Kind::Ir, 8, 0, false, true}, GetParam());
    ASSERT_EQ(o.r.exitCode, 0) << o.r.out;
    EXPECT_GE(testsupport::occurrences(o.journal, "\tpage=0x08.0\t"), 1u);
    EXPECT_GE(testsupport::occurrences(o.journal, "\tpage=0x0a.0\t"), 1u);
    expectEachOnce(askedQuestions(o.journal));
}

INSTANTIATE_TEST_SUITE_P(
    Shows, IrVolumesAskedOnce,
    testing::Values(std::vector<std::string>{"/c0", "show"}, std::vector<std::string>{"/c0", "show", "all"},
                    std::vector<std::string>{"/c0/eall/sall", "show"},
                    std::vector<std::string>{"/c0/eall/sall", "show", "all"},
                    std::vector<std::string>{"/c0/vall", "show"}, std::vector<std::string>{"/c0/vall", "show", "all"},
                    std::vector<std::string>{"/c0/v2", "show", "all"},
                    std::vector<std::string>{"/c0/eall", "show", "all"}, std::vector<std::string>{"/c0/fall", "show"},
                    std::vector<std::string>{"/c0/fall", "show", "all"}),
    [](const testing::TestParamInfo<std::vector<std::string>> &i) {
        std::string n = commandName(i.param);
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// IT and IR controllers whose drives sit behind chained expanders (the IR
// one with its volumes and hot spares): a show asks each question once, the
// expanders' REPORT GENERAL and DISCOVER, the controller's SAS IO unit and
// PHY pages and the firmware's log page among them.
struct ExpanderCase {
    Kind kind;
    std::vector<std::string> args;
};

std::string expanderName(const ExpanderCase &c) { return (c.kind == Kind::It ? "it" : "ir") + commandName(c.args); }

void PrintTo(const ExpanderCase &c, std::ostream *os) { *os << expanderName(c); }

class ExpandersAskedOnce : public testing::TestWithParam<ExpanderCase> {};

TEST_P(ExpandersAskedOnce, EachQuestionOnce) {
    const ExpanderCase &c = GetParam();
    const Outcome o = runOn({c.kind, 30, 0, false, c.kind == Kind::Ir, true}, c.args);
    ASSERT_EQ(o.r.exitCode, 0) << o.r.out;
    expectEachOnce(askedQuestions(o.journal));
}

std::vector<ExpanderCase> expanderCases() {
    const std::vector<std::vector<std::string>> both = {{"/c0", "show"},           {"/c0", "show", "all"},
                                                        {"/c0/eall/sall", "show"}, {"/c0/eall/sall", "show", "all"},
                                                        {"/c0/pall", "show"},      {"/c0", "show", "events"}};
    std::vector<ExpanderCase> cases;
    for (Kind k : {Kind::It, Kind::Ir})
        for (const auto &a : both)
            cases.push_back({k, a});
    for (const auto &a : std::vector<std::vector<std::string>>{
             {"/c0/vall", "show"}, {"/c0/vall", "show", "all"}, {"/c0/v1", "show", "all"}})
        cases.push_back({Kind::Ir, a});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shows, ExpandersAskedOnce, testing::ValuesIn(expanderCases()),
                         [](const testing::TestParamInfo<ExpanderCase> &i) {
                             std::string n = expanderName(i.param);
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace
} // namespace showtest
