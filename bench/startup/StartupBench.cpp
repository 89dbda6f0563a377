// Start-up cost of kelvra: four short commands against the floor program
// (start, load the RAID library, init and exit requests), run in turns in one
// temporary root with the simulated controllers. Prints per command the median
// wall and CPU time and their ratio to the floor.
//
//     kelvra_startup_bench [rounds]
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimRaidScenarios.h"

extern char **environ;

namespace {

struct Case {
    const char *label;
    std::vector<std::string> argv;
    bool mustSucceed;              // the floor: a failure means it measured nothing
    std::vector<double> wall, cpu; // milliseconds
};

void check(bool ok, const std::string &what) {
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

void mkdirs(const std::string &path) {
    for (std::size_t p = path.find('/', 1);; p = path.find('/', p + 1)) {
        std::string part = path.substr(0, p);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            check(false, "mkdir " + part);
        if (p == std::string::npos)
            return;
    }
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

class Root {
public:
    Root() {
        char tmpl[] = "/tmp/klvstartup.XXXXXX";
        check(mkdtemp(tmpl) != nullptr, "mkdtemp");
        path_ = tmpl;
        mkdirs(path_ + "/opt/kelvra/lib64");
        mkdirs(path_ + "/parvelsim");
        mkdirs(path_ + "/work");
        mkdirs(path_ + "/.hostbin");
        check(symlink(PARVEL_LIB, (path_ + "/opt/kelvra/lib64/libparvel.so").c_str()) == 0, "symlink");
        std::ofstream(path_ + "/parvelsim/scenario.json") << testsupport::kTwoBareControllers;
        setenv("KELVRA_TEST_ROOT", path_.c_str(), 1);
        setenv("HOSTBIN_STATE", (path_ + "/.hostbin").c_str(), 1);
        const char *old = std::getenv("PATH");
        setenv("PATH", (std::string(HOSTBIN_DIR) + ":" + (old != nullptr ? old : "/usr/bin:/bin")).c_str(), 1);
    }
    ~Root() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

double ms(const timespec &a, const timespec &b) {
    return (static_cast<double>(b.tv_sec - a.tv_sec) * 1e3) + (static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6);
}

double ms(const timeval &t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// Runs the program with its output thrown away; records wall and CPU time.
void runOnce(Case &c) {
    std::vector<char *> argv;
    for (std::string &a : c.argv)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        check(false, std::string("spawn ") + argv[0]);
    }
    int status = 0;
    rusage usage;
    check(wait4(pid, &status, 0, &usage) == pid, "wait4");
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (WIFSIGNALED(status))
        throw std::runtime_error(std::string(c.label) + " died of signal " + std::to_string(WTERMSIG(status)));
    if (c.mustSucceed && WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(c.label) + " failed with exit code " +
                                 std::to_string(WEXITSTATUS(status)));
    c.wall.push_back(ms(start, end));
    c.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
        return 2;
    }
    try {
        Root root;
        const std::string kelvra = KELVRA_BIN;
        std::vector<Case> cases = {
            {"floor", {FLOOR_BIN}, true, {}, {}},
            {"kelvra /call show", {kelvra, "/call", "show"}, false, {}, {}},
            {"kelvra /c0 show J", {kelvra, "/c0", "show", "J"}, false, {}, {}},
            {"kelvra help", {kelvra, "help"}, false, {}, {}},
            {"kelvra /c0 shwo (syntax error)", {kelvra, "/c0", "shwo"}, false, {}, {}},
        };
        check(chdir((root.path() + "/work").c_str()) == 0, "chdir");
        // A few turns first so the page cache and the library are warm.
        for (int i = 0; i < 5; ++i)
            for (Case &c : cases) {
                runOnce(c);
                c.wall.clear();
                c.cpu.clear();
            }
        // Turns interleave the programs so load on the machine hits all alike.
        for (int i = 0; i < rounds; ++i)
            for (Case &c : cases)
                runOnce(c);
        const double floorWall = median(cases[0].wall), floorCpu = median(cases[0].cpu);
        std::printf("%d rounds; median per run\n", rounds);
        std::printf("%-32s %10s %10s %10s %10s\n", "program", "wall ms", "x floor", "cpu ms", "x floor");
        for (const Case &c : cases) {
            double w = median(c.wall), u = median(c.cpu);
            std::printf("%-32s %10.3f %10.2f %10.3f %10.2f\n", c.label, w, w / floorWall, u, u / floorCpu);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kelvra_startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
