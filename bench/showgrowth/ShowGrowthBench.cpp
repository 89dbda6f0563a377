// Cost of kelvra's show commands by the size of the configuration, against
// the start-up floor program in the same run: RAID `/c0/vall show`,
// `/c0/dall show`, `/c0/eall/sall show` and `/c0 show all` over 8 to 256
// drives (in groups of four) and over 1 to 240 drive groups of 256 drives; IT
// and IR `/c0 show`, `/c0/eall/sall show` and `/c0 show all` over 8 to 240
// drives; each drive series again with every second drive SATA (and on IT the
// last one NVMe); IR again with a RAID 1 and a RAID 1E volume and two hot
// spares, adding `/c0/vall show`; IT, and IR with those volumes, again with
// each enclosure behind an expander of its own, adding `/c0/pall show` and
// `/c0 show events`. Every case runs once first: its answer must succeed, and the
// stand-in's request journal gives the library requests of one run. Then all
// cases run in turns, the floor among them, so load on the machine hits all
// alike. Per case: the median CPU time, its ratio to the floor, the cost above
// the smallest size of its series, the requests, the distinct requests (what
// the journal names, without the answer's status) and the requests per drive;
// per series the exponent of the cost above the smallest size against the
// size above the smallest (least squares over the sizes, and the largest of
// the exponents between neighbouring sizes).
//
//     [KELVRA_BENCH_PROGRAM=/path/to/kelvra] kelvra_showgrowth_bench [rounds] [filter]
//     [KELVRA_BENCH_PROGRAM=...] [KELVRA_BENCH_BEFORE=/path/to/kelvra] [KELVRA_BENCH_JOURNALS=/folder]
//         kelvra_showgrowth_bench requests [filter]
//
// `filter` keeps the series whose name contains it ("it", "raid-groups", ...);
// KELVRA_BENCH_PROGRAM times another build of the program (an earlier one).
// `requests` times nothing: it counts the requests of every show the scale
// configurations serve, also the detail shows (`/c0/vall show all`,
// `/c0/eall/sall show all`, and behind expanders `/c0/v1 show all`), and with
// KELVRA_BENCH_BEFORE those of another build beside them; it ends with the
// rows whose requests are not all distinct (a question asked twice) and
// fails when there is one. Then the write forms on IT and IR (a volume made,
// a drive set offline and online, a spare added and deleted, locate, the boot
// drive, the foreign configuration imported and cleared) over 32 drives, each
// run from the starting state: their requests, the distinct ones, the
// repeats asked again after a change to the controller, each with the reason
// the table gives (what the change can have changed), those among them whose
// answer no change of the command can have changed (a device, enclosure or
// expander page, INQUIRY), and those with no change between; a repeat of the
// last two kinds fails it.
// With KELVRA_BENCH_BEFORE the earlier build's beside them; with
// KELVRA_BENCH_JOURNALS the stand-in's journal of each write form's run is
// left in that folder.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "JournalQuestion.h"
#include "ProcessRuns.h"
#include "ScaleScenarios.h"

namespace {

enum class Kind { Raid, It, Ir };

struct Config {
    Kind kind;
    int drives, groups;
    bool mixed = false;     // SATA drives among the SAS ones (and an NVMe drive on IT)
    bool volumes = false;   // IR: two volumes and two hot spares
    bool expanders = false; // IT and IR: each enclosure behind an expander
    bool writes = false;    // IT and IR: with the pages the write forms need
    bool foreign = false;   // IR with volumes: a foreign RAID 1 on two free drives
};

struct Case {
    const Config *config;
    std::vector<std::string> args;
    double size = 0; // drives or groups
    size_t requests = 0, distinct = 0;
    size_t requestsBefore = 0, distinctBefore = 0; // of KELVRA_BENCH_BEFORE
    bool beforeFailed = false;                     // its answer was not a success
    std::vector<double> cpu;
};

struct Series {
    std::string name;
    std::vector<Case> cases;
};

std::string configKey(const Config &c) {
    return std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(c.drives) + "/" + std::to_string(c.groups) +
           (c.mixed ? "/mixed" : "") + (c.volumes ? "/volumes" : "") + (c.expanders ? "/expanders" : "") +
           (c.writes ? "/writes" : "") + (c.foreign ? "/foreign" : "");
}

std::unique_ptr<bench::Root> makeRoot(const Config &c) {
    std::unique_ptr<bench::Root> root(new bench::Root("klvgrowth"));
    for (const std::string &d : testsupport::scaleFolders())
        bench::mkdirs(root->path() + d);
    const testsupport::RootFiles files = c.kind == Kind::Raid ? testsupport::raidScaleFiles(c.drives, c.groups, c.mixed)
                                         : c.kind == Kind::It
                                             ? testsupport::itScaleFiles(c.drives, c.mixed, c.expanders)
                                             : testsupport::irScaleFiles(c.drives, c.mixed, c.volumes, c.expanders);
    for (const auto &f : files) {
        std::string content = f.second;
        // Manufacturing page 10 (protection information, which a volume's
        // creation asks for) and IOC page 8 (the boot drive's mapping).
        const std::string page5 =
            R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})";
        const size_t at = content.find(page5);
        if (c.writes && at != std::string::npos)
            content.insert(at + page5.size(),
                           R"(, {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]},
      {"type": 1, "number": 8, "length": 24})");
        const std::string volumes = R"("volumes": [)";
        const size_t list = content.find(volumes);
        if (c.foreign && list != std::string::npos)
            content.insert(list + volumes.size(), R"({"type": 2, "disks": [107, 108], "inactive": true}, )");
        root->write(f.first, content);
    }
    // No enclosure monitor in the runs: its passes are not the command's questions.
    root->write("/var/log/parvelconfit.ini", "ENCLOSUREPOLLING=0\n");
    return root;
}

const char *journalOf(const Config &c) {
    return c.kind == Kind::Raid ? "/parvelsim/journal.log" : "/esxisim/journal.log";
}

// What earlier runs leave behind goes before the next one, outside the timing.
void clean(const bench::Root &root) {
    for (const char *f : {"/parvelsim/journal.log", "/parvelsim/state.json", "/esxisim/journal.log",
                          "/esxisim/state.json", "/var/log/parveldebugit.txt", "/var/log/parveldebugit.txt.1",
                          "/work/kelvra.log", "/work/kelvra.log.1", "/work/kelvra.log.2", "/work/kelvra.log.3"})
        std::remove((root.path() + f).c_str());
}

using testsupport::journalQuestion;

// Requests of a journal, and how many of them differ.
void countRequests(const std::string &journal, size_t &total, size_t &distinct) {
    std::set<std::string> asked;
    total = 0;
    size_t at = 0;
    while (at < journal.size()) {
        size_t end = journal.find('\n', at);
        if (end == std::string::npos)
            end = journal.size();
        ++total;
        asked.insert(journalQuestion(journal.substr(at, end - at)));
        at = end + 1;
    }
    distinct = asked.size();
}

// A journal line that changes the controller: a RAID action that changes
// the configuration (not refused), a configuration page written, a slot
// status written.
bool changes(const std::string &line) {
    static const char *const writes[] = {
        "\traid=0x02\t", "\traid=0x03\t", "\traid=0x0a\t",     "\traid=0x0b\t",     "\traid=0x11\t",
        "\traid=0x1d\t", "\traid=0x1e\t", "\taction=2\tpage=", "\taction=4\tpage=", "\tsep=write\t"};
    if (line.find("\trefused=1") != std::string::npos)
        return false;
    for (const char *w : writes)
        if (line.find(w) != std::string::npos)
            return true;
    return false;
}

// Why a question is asked again after a change, by what it asks: what the
// changes of the write forms (a RAID action, a page written) can have
// changed. Null for a question whose answer none of them changes: a device,
// enclosure, expander or PHY page, the controller's own pages, what a
// device says of itself.
const char *reasonFor(const std::string &line) {
    struct Reason {
        const char *asks, *why;
    };
    static const Reason reasons[] = {
        {"\tpage=0x16.0\t", "RAID configuration page: the change gives it other elements or states"},
        {"\tpage=0x08.0\t", "RAID volume page 0: the volume's state and its members' states"},
        {"\tpage=0x0a.0\t", "RAID physical disk page 0: a disk's state (another member's too: a spare may take over)"},
        {"\tpage=0x0a.1\t", "RAID physical disk page 1 by number: a deleted disk frees its number (every number is "
                            "read again, not only the freed one)"},
        {"\tpage=0x08.1\t", "RAID volume page 1 by handle: a deleted volume frees its handle"},
        {"\traid=0x23\t", "compatibility check: answered from the drive's and the volume's state"},
        {"\traid=0x01\t", "a volume's progress indicator: its state"},
        {"\tpage=0x14.0\t", "the firmware's log: it gains entries at the change"},
        {"\tses=receive\t", "an enclosure's status: it may show a spare or a rebuild"},
        {"\taction=4\tpage=0x02.2\t", "BIOS page 2 written again, as the command writes it twice"},
        {"\taction=6\tpage=0x02.2\t", "BIOS page 2's non-volatile copy, which the first write changed, read for "
                                      "the second"},
        {"\taction=0\tpage=0x02.2\t", "BIOS page 2's header, read for the second write (in doubt: the page "
                                      "written holds it)"},
    };
    for (const Reason &r : reasons)
        if (line.find(r.asks) != std::string::npos)
            return r.why;
    return nullptr;
}

// The repeats of a write's journal: questions asked again after a change,
// with the reason for them, those among them whose answer no change of the
// command can have changed, and those asked again with no change between
// (each question once is broken).
struct Repeats {
    size_t afterChange = 0, cannotChange = 0, unexplained = 0;
    std::vector<std::string> kinds;        // of the changes, as the journal names them
    std::map<std::string, size_t> reasons; // of the repeats after a change ("" none), and how many
};

Repeats repeatsOf(const std::string &journal) {
    Repeats r;
    std::map<std::string, size_t> stretch; // question -> stretch it was last asked in
    size_t now = 0, at = 0;
    while (at < journal.size()) {
        size_t end = journal.find('\n', at);
        if (end == std::string::npos)
            end = journal.size();
        const std::string line = journal.substr(at, end - at);
        at = end + 1;
        if (changes(line)) {
            ++now;
            for (const char *k : {"raid=0x", "action=", "sep=write"}) {
                const size_t p = line.find(k);
                if (p == std::string::npos)
                    continue;
                std::string kind = line.substr(p, line.find('\t', p) - p);
                if (*k == 'a')
                    kind += " " + line.substr(line.find("page=", p),
                                              line.find('\t', line.find("page=", p)) - line.find("page=", p));
                if (std::find(r.kinds.begin(), r.kinds.end(), kind) == r.kinds.end())
                    r.kinds.push_back(kind);
                break;
            }
        }
        const std::string q = journalQuestion(line);
        const auto seen = stretch.find(q);
        if (seen != stretch.end() && seen->second == now) {
            ++r.unexplained;
        } else if (seen != stretch.end()) {
            ++r.afterChange;
            const char *why = reasonFor(line);
            r.cannotChange += why == nullptr;
            // The header of a page (action 0) is asked again with the page.
            const bool header = line.find("\taction=0\t") != std::string::npos && why != nullptr &&
                                line.find("page=0x02.2") == std::string::npos;
            ++r.reasons[why == nullptr ? "" : std::string(why) + (header ? " (its header)" : "")];
        }
        stretch[q] = now;
    }
    return r;
}

// Least-squares slope of log(cost above the first) against log(size above the first).
double fittedExponent(const std::vector<double> &size, const std::vector<double> &cost) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t i = 1; i < size.size(); ++i) {
        const double dx = size[i] - size[0], dy = cost[i] - cost[0];
        if (dx <= 0 || dy <= 0)
            continue;
        const double x = std::log(dx), y = std::log(dy);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    if (n < 2)
        return 0;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

double largestStepExponent(const std::vector<double> &size, const std::vector<double> &cost) {
    double worst = 0;
    for (size_t i = 2; i < size.size(); ++i) {
        const double a = cost[i - 1] - cost[0], b = cost[i] - cost[0];
        if (a > 0 && b > 0)
            worst = std::max(worst, std::log(b / a) / std::log((size[i] - size[0]) / (size[i - 1] - size[0])));
    }
    return worst;
}

// The write forms, each run once from the starting state of its
// configuration (32 drives, with the pages the writes need), with the
// requests of that run: total and distinct, and of the repeats those asked
// again after a change to the controller (the reason the table gives: what
// a change can have changed is read again, and the libraries read the
// drive list whole after each one) and those with no change between them.
// True when no row has a repeat with no change between.
bool countWrites(const std::string &kelvra, const std::string &before, const std::string &filter) {
    struct Write {
        const char *series = "";
        Config config{};
        std::vector<std::string> command;
        size_t total = 0, distinct = 0, totalBefore = 0, distinctBefore = 0;
        bool beforeFailed = false;
        Repeats repeats, repeatsBefore;
    };
    // On IR the volumes and spares of the scale configuration (a RAID 1 on
    // slots 0-1, a RAID 1E on 2-4, spares in 5 and 6, free drives from 7 on)
    // behind expanders, for a new volume the drives without volumes, and for
    // the foreign configuration's import and clear a foreign RAID 1 on 7-8.
    const Config irVolumes{Kind::Ir, 32, 0, false, true, true, true};
    const Config irFree{Kind::Ir, 32, 0, false, false, true, true};
    const Config irForeign{Kind::Ir, 32, 0, false, true, true, true, true};
    const Config itExpanders{Kind::It, 32, 0, false, false, true, true};
    const Config itDirect{Kind::It, 32, 0, false, false, false, true};
    std::vector<Write> writes;
    auto add = [&writes](const char *series, const Config &config, std::vector<std::string> command) {
        Write w;
        w.series = series;
        w.config = config;
        w.command = std::move(command);
        writes.push_back(w);
    };
    add("ir-writes", irFree, {"/c0", "add", "vd", "r1", "drives=32:0-1"});
    add("ir-writes", irVolumes, {"/c0/e32/s0", "set", "offline"});
    add("ir-writes", irVolumes, {"/c0/e32/s0", "set", "online"});
    add("ir-writes", irVolumes, {"/c0/e32/s7", "add", "hotsparedrive"});
    add("ir-writes", irVolumes, {"/c0/e32/s5", "delete", "hotsparedrive"});
    add("ir-writes", irVolumes, {"/c0/e32/s7", "start", "locate"});
    add("ir-writes", irVolumes, {"/c0/e32/s7", "stop", "locate"});
    add("ir-writes", irVolumes, {"/c0/e32/s7", "set", "bootdrive=on"});
    add("ir-writes", irForeign, {"/c0/fall", "import"});
    add("ir-writes", irForeign, {"/c0/fall", "del"});
    add("it-writes", itExpanders, {"/c0/e32/s1", "start", "locate"});
    add("it-writes", itExpanders, {"/c0/e32/s1", "stop", "locate"});
    add("it-writes", itExpanders, {"/c0/e32/s1", "set", "bootdrive=on"});
    add("it-writes", itDirect, {"/c0/e32/s1", "set", "bootdrive=on"});
    std::map<std::string, std::unique_ptr<bench::Root>> roots;
    auto run = [&](Write &w, const std::string &program, size_t &total, size_t &distinct, Repeats &repeats,
                   bool *failed) {
        std::unique_ptr<bench::Root> &root = roots[configKey(w.config)];
        if (!root)
            root = makeRoot(w.config);
        clean(*root);
        const std::string out = root->path() + "/answer.txt";
        std::vector<std::string> args = w.command;
        args.insert(args.begin(), program);
        const bench::RunTimes t = bench::runOnce(*root, args, out.c_str());
        const bool ok = t.exitCode == 0 && bench::slurp(out).find("Status = Success") != std::string::npos;
        if (failed != nullptr)
            *failed = !ok;
        else if (!ok)
            throw std::runtime_error(std::string(w.series) + " " + w.command[0] + " by " + program + " failed");
        const std::string journal = bench::slurp(root->path() + journalOf(w.config));
        if (const char *dir = std::getenv("KELVRA_BENCH_JOURNALS")) {
            std::string name = std::string(dir) + "/" + (failed ? "before-" : "") + w.series;
            for (const std::string &word : w.command) {
                name += '-';
                for (char ch : word)
                    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
            }
            std::ofstream(name + ".log") << journal;
        }
        countRequests(journal, total, distinct);
        repeats = repeatsOf(journal);
    };
    bool good = true;
    std::string series;
    for (Write &w : writes) {
        std::string name = w.series;
        for (const std::string &word : w.command)
            name += " " + word;
        if (!filter.empty() && name.find(filter) == std::string::npos)
            continue;
        run(w, kelvra, w.total, w.distinct, w.repeats, nullptr);
        if (!before.empty())
            run(w, before, w.totalBefore, w.distinctBefore, w.repeatsBefore, &w.beforeFailed);
        if (series != w.series) {
            series = w.series;
            std::printf("\n%s at 32 drives%s\n%-34s %16s %16s %16s %16s %16s\n", w.series,
                        before.empty() ? "" : " (before -> now)", "command", "requests", "distinct", "after a change",
                        "unchanged asked", "no change between");
        }
        std::string command;
        for (const std::string &word : w.command)
            command += (command.empty() ? "" : " ") + word;
        char cells[5][40];
        const size_t now[5] = {w.total, w.distinct, w.repeats.afterChange, w.repeats.cannotChange,
                               w.repeats.unexplained};
        const size_t was[5] = {w.totalBefore, w.distinctBefore, w.repeatsBefore.afterChange,
                               w.repeatsBefore.cannotChange, w.repeatsBefore.unexplained};
        for (int i = 0; i < 5; ++i) {
            if (before.empty())
                std::snprintf(cells[i], sizeof cells[i], "%zu", now[i]);
            else
                std::snprintf(cells[i], sizeof cells[i], "%s%zu -> %zu", i == 0 && w.beforeFailed ? "*" : "", was[i],
                              now[i]);
        }
        std::printf("%-34s %16s %16s %16s %16s %16s\n", command.c_str(), cells[0], cells[1], cells[2], cells[3],
                    cells[4]);
        std::string kinds;
        for (const std::string &k : w.repeats.kinds)
            kinds += (kinds.empty() ? "" : ", ") + k;
        std::printf("%-34s changes: %s\n", "", kinds.empty() ? "none" : kinds.c_str());
        for (const auto &reason : w.repeats.reasons)
            std::printf("%-34s %4zu x %s\n", "", reason.second,
                        reason.first.empty() ? "NO REASON: no change of the command changes its answer"
                                             : reason.first.c_str());
        if (w.repeats.unexplained != 0 || w.repeats.cannotChange != 0)
            good = false;
    }
    std::printf("\nwrites: %s\n", good ? "every repeat asked again after a change that can have changed its answer"
                                       : "a question repeated whose answer nothing between can have changed");
    return good;
}

} // namespace

int main(int argc, char **argv) {
    const bool countOnly = argc > 1 && std::string(argv[1]) == "requests";
    const int rounds = countOnly ? 0 : argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string filter = argc > 2 ? argv[2] : "";
    if (rounds < 1 && !countOnly) {
        std::fprintf(stderr, "usage: %s [rounds|requests] [filter]\n", argv[0]);
        return 2;
    }
    try {
        const char *other = std::getenv("KELVRA_BENCH_PROGRAM");
        const std::string kelvra = other != nullptr && *other != '\0' ? other : KELVRA_BIN;
        const char *before = std::getenv("KELVRA_BENCH_BEFORE");
        std::vector<std::vector<std::string>> raidShows = {
            {"/c0/vall", "show"}, {"/c0/dall", "show"}, {"/c0/eall/sall", "show"}, {"/c0", "show", "all"}};
        std::vector<std::vector<std::string>> itShows = {
            {"/c0", "show"}, {"/c0/eall/sall", "show"}, {"/c0", "show", "all"}};
        if (countOnly) {
            raidShows.push_back({"/c0/vall", "show", "all"});
            raidShows.push_back({"/c0/eall/sall", "show", "all"});
            itShows.push_back({"/c0/eall/sall", "show", "all"});
        }
        std::vector<std::vector<std::string>> irVolumeShows = itShows;
        irVolumeShows.push_back({"/c0/vall", "show"});
        if (countOnly) {
            irVolumeShows.push_back({"/c0/vall", "show", "all"});
            irVolumeShows.push_back({"/c0/fall", "show"});
        }
        // Behind expanders also the PHYs and the events.
        std::vector<std::vector<std::string>> itExpanderShows = itShows, irExpanderShows = irVolumeShows;
        for (auto *shows : {&itExpanderShows, &irExpanderShows}) {
            shows->push_back({"/c0/pall", "show"});
            shows->push_back({"/c0", "show", "events"});
        }
        if (countOnly)
            irExpanderShows.push_back({"/c0/v1", "show", "all"});
        std::vector<Config> configs;
        std::vector<std::pair<std::string, std::vector<size_t>>> axes; // series name, config indexes
        auto axis = [&](const std::string &name, const std::vector<Config> &list) {
            std::vector<size_t> idx;
            for (const Config &c : list) {
                idx.push_back(configs.size());
                configs.push_back(c);
            }
            axes.push_back({name, idx});
        };
        axis("raid-drives", {{Kind::Raid, 8, 2},
                             {Kind::Raid, 32, 8},
                             {Kind::Raid, 64, 16},
                             {Kind::Raid, 128, 32},
                             {Kind::Raid, 256, 64}});
        axis("raid-groups",
             {{Kind::Raid, 256, 1}, {Kind::Raid, 256, 16}, {Kind::Raid, 256, 64}, {Kind::Raid, 256, 240}});
        axis("it-drives",
             {{Kind::It, 8, 0}, {Kind::It, 32, 0}, {Kind::It, 64, 0}, {Kind::It, 128, 0}, {Kind::It, 240, 0}});
        axis("ir-drives",
             {{Kind::Ir, 8, 0}, {Kind::Ir, 32, 0}, {Kind::Ir, 64, 0}, {Kind::Ir, 128, 0}, {Kind::Ir, 240, 0}});
        // Every second drive SATA, and on IT the last one NVMe.
        axis("raid-mixed-drives", {{Kind::Raid, 8, 2, true},
                                   {Kind::Raid, 32, 8, true},
                                   {Kind::Raid, 64, 16, true},
                                   {Kind::Raid, 128, 32, true},
                                   {Kind::Raid, 256, 64, true}});
        axis("it-mixed-drives", {{Kind::It, 8, 0, true},
                                 {Kind::It, 32, 0, true},
                                 {Kind::It, 64, 0, true},
                                 {Kind::It, 128, 0, true},
                                 {Kind::It, 240, 0, true}});
        axis("ir-mixed-drives", {{Kind::Ir, 8, 0, true},
                                 {Kind::Ir, 32, 0, true},
                                 {Kind::Ir, 64, 0, true},
                                 {Kind::Ir, 128, 0, true},
                                 {Kind::Ir, 240, 0, true}});
        // A RAID 1 and a RAID 1E volume and two hot spares among the drives.
        axis("ir-volumes", {{Kind::Ir, 8, 0, false, true},
                            {Kind::Ir, 32, 0, false, true},
                            {Kind::Ir, 64, 0, false, true},
                            {Kind::Ir, 128, 0, false, true},
                            {Kind::Ir, 240, 0, false, true}});

        // Each enclosure behind an expander; on IR with the volumes and spares.
        axis("it-expanders", {{Kind::It, 8, 0, false, false, true},
                              {Kind::It, 32, 0, false, false, true},
                              {Kind::It, 64, 0, false, false, true},
                              {Kind::It, 128, 0, false, false, true},
                              {Kind::It, 240, 0, false, false, true}});
        axis("ir-expanders", {{Kind::Ir, 8, 0, false, true, true},
                              {Kind::Ir, 32, 0, false, true, true},
                              {Kind::Ir, 64, 0, false, true, true},
                              {Kind::Ir, 128, 0, false, true, true},
                              {Kind::Ir, 240, 0, false, true, true}});

        std::vector<Series> series;
        for (const auto &a : axes) {
            const Config &first = configs[a.second[0]];
            const bool raid = first.kind == Kind::Raid;
            const bool byGroups = a.first == "raid-groups";
            const auto &shows = raid              ? raidShows
                                : first.expanders ? (first.volumes ? irExpanderShows : itExpanderShows)
                                : first.volumes   ? irVolumeShows
                                                  : itShows;
            for (const auto &show : shows) {
                std::string cmd;
                for (const std::string &w : show)
                    cmd += " " + w;
                Series s{a.first + cmd, {}};
                if (!filter.empty() && s.name.find(filter) == std::string::npos)
                    continue;
                for (size_t i : a.second) {
                    Case c;
                    c.config = &configs[i];
                    c.args = show;
                    c.args.insert(c.args.begin(), kelvra);
                    c.size = byGroups ? configs[i].groups : configs[i].drives;
                    s.cases.push_back(c);
                }
                series.push_back(s);
            }
        }
        std::map<std::string, std::unique_ptr<bench::Root>> roots;
        for (Series &s : series)
            for (Case &c : s.cases)
                if (!roots.count(configKey(*c.config)))
                    roots[configKey(*c.config)] = makeRoot(*c.config);
        bench::Root floorRoot("klvgrowthfloor");
        floorRoot.write("/parvelsim/scenario.json", testsupport::raidScaleScenario(8, 2));
        std::vector<double> floorCpu;

        // The check run of each case: a successful answer, and its requests.
        // The earlier build's failures are counted and marked, not fatal.
        auto check = [&](const Series &s, const Case &c, const std::string &program, size_t &total, size_t &distinct,
                         bool *failed = nullptr) {
            const bench::Root &root = *roots[configKey(*c.config)];
            clean(root);
            const std::string out = root.path() + "/answer.txt";
            std::vector<std::string> args = c.args;
            args[0] = program;
            bench::RunTimes t = bench::runOnce(root, args, out.c_str());
            const std::string text = bench::slurp(out);
            const bool ok = t.exitCode == 0 && text.find("Status = Success") != std::string::npos;
            if (failed != nullptr)
                *failed = !ok;
            else if (!ok)
                throw std::runtime_error(s.name + " at " + std::to_string(static_cast<int>(c.size)) + " by " + program +
                                         " failed (exit code " + std::to_string(t.exitCode) + ")");
            countRequests(bench::slurp(root.path() + journalOf(*c.config)), total, distinct);
        };
        for (Series &s : series)
            for (Case &c : s.cases) {
                check(s, c, kelvra, c.requests, c.distinct);
                if (countOnly && before != nullptr && *before != '\0')
                    check(s, c, before, c.requestsBefore, c.distinctBefore, &c.beforeFailed);
            }
        if (countOnly) {
            const bool beside = before != nullptr && *before != '\0';
            std::printf("library requests of one run%s\n",
                        beside ? " (before -> now; * the earlier build's answer failed)" : "");
            for (const Series &s : series) {
                std::printf("\n%s\n%8s %18s %18s %18s\n", s.name.c_str(), "size", "requests", "distinct", "req/drive");
                for (const Case &c : s.cases) {
                    char total[40], distinct[40], perDrive[40];
                    const double now = static_cast<double>(c.requests) / c.config->drives;
                    if (beside) {
                        std::snprintf(total, sizeof total, "%s%zu -> %zu", c.beforeFailed ? "*" : "", c.requestsBefore,
                                      c.requests);
                        std::snprintf(distinct, sizeof distinct, "%zu -> %zu", c.distinctBefore, c.distinct);
                        std::snprintf(perDrive, sizeof perDrive, "%.2f -> %.2f",
                                      static_cast<double>(c.requestsBefore) / c.config->drives, now);
                    } else {
                        std::snprintf(total, sizeof total, "%zu", c.requests);
                        std::snprintf(distinct, sizeof distinct, "%zu", c.distinct);
                        std::snprintf(perDrive, sizeof perDrive, "%.2f", now);
                    }
                    std::printf("%8d %18s %18s %18s\n", static_cast<int>(c.size), total, distinct, perDrive);
                }
            }
            // Each question once: every row's requests are all distinct.
            size_t rows = 0;
            std::vector<std::string> repeated;
            for (const Series &s : series)
                for (const Case &c : s.cases) {
                    ++rows;
                    if (c.requests != c.distinct)
                        repeated.push_back(s.name + " at " + std::to_string(static_cast<int>(c.size)) + ": " +
                                           std::to_string(c.requests) + " requests, " + std::to_string(c.distinct) +
                                           " distinct");
                }
            std::printf("\ntotal = distinct: %zu of %zu rows\n", rows - repeated.size(), rows);
            for (const std::string &r : repeated)
                std::printf("  repeated: %s\n", r.c_str());
            return countWrites(kelvra, beside ? before : "", filter) && repeated.empty() ? 0 : 1;
        }
        for (int r = 0; r < rounds; ++r) {
            floorCpu.push_back(bench::runOnce(floorRoot, {FLOOR_BIN}).cpuMs);
            for (Series &s : series)
                for (Case &c : s.cases) {
                    const bench::Root &root = *roots[configKey(*c.config)];
                    clean(root);
                    c.cpu.push_back(bench::runOnce(root, c.args).cpuMs);
                }
        }
        const double floor = bench::median(floorCpu);
        std::printf("%d rounds; median CPU time per run; floor %.3f ms\n", rounds, floor);
        for (const Series &s : series) {
            std::printf("\n%s\n%8s %10s %9s %12s %10s %10s %12s\n", s.name.c_str(), "size", "cpu ms", "x floor",
                        "above first", "requests", "distinct", "req/drive");
            std::vector<double> sizes, costs;
            for (const Case &c : s.cases) {
                const double m = bench::median(c.cpu);
                sizes.push_back(c.size);
                costs.push_back(m);
                std::printf("%8d %10.3f %9.2f %12.3f %10zu %10zu %12.2f\n", static_cast<int>(c.size), m, m / floor,
                            m - costs[0], c.requests, c.distinct, static_cast<double>(c.requests) / c.config->drives);
            }
            std::printf("exponent of the cost above the first size: fitted %.2f, largest step %.2f\n",
                        fittedExponent(sizes, costs), largestStepExponent(sizes, costs));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kelvra_showgrowth_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
