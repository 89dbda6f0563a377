// Seconds and peak resident memory of one kelvra run (a child process with
// an empty test root, so no controller library is found), for command lines
// whose attribute lists are long, each beside a short line as its baseline.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Sandbox {
    std::string root;
    Sandbox() {
        char tmpl[] = "/tmp/kelvra-bench.XXXXXX";
        root = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        ::setenv("KELVRA_TEST_ROOT", root.c_str(), 1);
    }
    ~Sandbox() {
        std::string cmd = "rm -rf '" + root + "'";
        if (root != "/tmp" && std::system(cmd.c_str()) != 0)
            std::abort();
    }
};

Sandbox &sandbox() {
    static Sandbox s;
    return s;
}

// Runs the program once with its output thrown away; the peak resident set
// of the child in KiB.
long runOnce(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    std::string program = KELVRA_PROGRAM;
    argv.push_back(&program[0]);
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string cwd = sandbox().root;
    if (::chdir(cwd.c_str()) != 0)
        return -1;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

void runLine(benchmark::State &state, const std::vector<std::string> &args) {
    long peak = 0;
    for (auto _ : state) {
        long kib = runOnce(args);
        if (kib < 0) {
            state.SkipWithError("kelvra did not run");
            return;
        }
        if (kib > peak)
            peak = kib;
    }
    state.counters["peak_rss_KiB"] = static_cast<double>(peak);
    state.counters["words"] = static_cast<double>(args.size());
}

std::vector<std::string> helpWords(int n) {
    std::vector<std::string> args = {"help"};
    for (int i = 0; i < n; ++i)
        args.push_back("show");
    return args;
}

void BM_EnclosureRangeShort(benchmark::State &state) { runLine(state, {"/c0/e0-15", "show"}); }
BENCHMARK(BM_EnclosureRangeShort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnclosureRangeFull(benchmark::State &state) { runLine(state, {"/c0/e0-65535", "show"}); }
BENCHMARK(BM_EnclosureRangeFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HelpShort(benchmark::State &state) { runLine(state, {"help"}); }
BENCHMARK(BM_HelpShort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HelpSixteenThousandWords(benchmark::State &state) {
    static const std::vector<std::string> args = helpWords(16000);
    runLine(state, args);
}
BENCHMARK(BM_HelpSixteenThousandWords)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
