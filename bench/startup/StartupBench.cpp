// Start-up cost of kelvra: four short commands against the floor program
// (start, load the RAID library, init and exit requests), run in turns in one
// temporary root with the simulated controllers. Each command is first run once
// and its answer checked (a failing controller would time an error path).
// Prints per command the median wall and CPU time and their ratio to the floor.
// Two more rows show fixed costs: the floor with the hypervisor's libraries
// linked, as kelvra links them, and kelvra -v, which only prints the version.
// The last rows run the two show commands in a root that also has the
// hypervisor host's marker /etc/vmware, so that the IT and IR libraries
// discover too (here they find no controller).
//
//     kelvra_startup_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProcessRuns.h"
#include "SimRaidScenarios.h"

namespace {

struct Case {
    const bench::Root *root;
    const char *label;
    std::vector<std::string> argv;
    bool mustSucceed;              // a failure means it measured nothing
    const char *expect;            // text the answer must hold
    std::vector<double> wall, cpu; // milliseconds
};

// One run of each command with its answer read back.
void checkAnswers(std::vector<Case> &cases) {
    for (Case &c : cases) {
        const std::string out = c.root->path() + "/answer.txt";
        bench::RunTimes t = bench::runOnce(*c.root, c.argv, out.c_str());
        const std::string text = bench::slurp(out);
        if ((c.mustSucceed && t.exitCode != 0) || text.find(c.expect) == std::string::npos ||
            text.find("Failure") != std::string::npos)
            throw std::runtime_error(std::string(c.label) + " did not answer \"" + c.expect + "\" (exit code " +
                                     std::to_string(t.exitCode) + ")");
    }
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
        return 2;
    }
    try {
        bench::Root root("klvstartup");
        root.write("/parvelsim/scenario.json", testsupport::kTwoBareControllersSmallIds);
        bench::Root host("klvstartuphv");
        host.write("/parvelsim/scenario.json", testsupport::kTwoBareControllersSmallIds);
        host.write("/etc/vmware/config", "");
        const std::string kelvra = KELVRA_BIN;
        std::vector<Case> cases = {
            {&root, "floor", {FLOOR_BIN}, true, "2 controllers", {}, {}},
            {&root, "kelvra /call show", {kelvra, "/call", "show"}, true, "Status = Success", {}, {}},
            {&root, "kelvra /c0 show J", {kelvra, "/c0", "show", "J"}, true, "&quot;Success&quot;", {}, {}},
            {&root, "kelvra help", {kelvra, "help"}, true, "nolog", {}, {}},
            {&root, "kelvra /c0 shwo (syntax error)", {kelvra, "/c0", "shwo"}, false, "syntax error", {}, {}},
            // Fixed costs, for comparison.
            {&root, "floor + hypervisor libraries", {FLOOR_HV_BIN}, true, "2 controllers", {}, {}},
            {&root, "kelvra -v", {kelvra, "-v"}, true, "Ver ", {}, {}},
            // On a hypervisor host.
            {&host, "hypervisor: kelvra /call show", {kelvra, "/call", "show"}, true, "Status = Success", {}, {}},
            {&host, "hypervisor: kelvra /c0 show J", {kelvra, "/c0", "show", "J"}, true, "&quot;Success&quot;", {}, {}},
        };
        checkAnswers(cases);
        // A few turns first so the page cache and the library are warm.
        for (int i = 0; i < 5; ++i)
            for (Case &c : cases)
                bench::runOnce(*c.root, c.argv);
        // Turns interleave the programs so load on the machine hits all alike.
        for (int i = 0; i < rounds; ++i)
            for (Case &c : cases) {
                bench::RunTimes t = bench::runOnce(*c.root, c.argv);
                c.wall.push_back(t.wallMs);
                c.cpu.push_back(t.cpuMs);
            }
        const double floorWall = bench::median(cases[0].wall), floorCpu = bench::median(cases[0].cpu);
        std::printf("%d rounds; median per run\n", rounds);
        std::printf("%-32s %10s %10s %10s %10s\n", "program", "wall ms", "x floor", "cpu ms", "x floor");
        for (const Case &c : cases) {
            double w = bench::median(c.wall), u = bench::median(c.cpu);
            std::printf("%-32s %10.3f %10.2f %10.3f %10.2f\n", c.label, w, w / floorWall, u, u / floorCpu);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kelvra_startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
