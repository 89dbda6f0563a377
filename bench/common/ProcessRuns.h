#pragma once
// Whole-process runs for the benchmarks that time kelvra from outside: a
// temporary root with the simulated RAID library linked where kelvra loads it
// and the fake host commands first on PATH, one run of a program with its
// output thrown away or kept, its wall and CPU time, and medians.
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
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

inline void check(bool ok, const std::string &what) {
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

inline void mkdirs(const std::string &path) {
    for (std::size_t p = path.find('/', 1);; p = path.find('/', p + 1)) {
        std::string part = path.substr(0, p);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            check(false, "mkdir " + part);
        if (p == std::string::npos)
            return;
    }
}

inline int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A temporary root: the RAID library's stand-in under /opt/kelvra/lib64 and
// a working folder. Programs started by `run` get it as their test root.
class Root {
public:
    explicit Root(const char *prefix) {
        std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
        check(mkdtemp(&tmpl[0]) != nullptr, "mkdtemp");
        path_ = tmpl;
        mkdirs(path_ + "/opt/kelvra/lib64");
        mkdirs(path_ + "/parvelsim");
        mkdirs(path_ + "/work");
        mkdirs(path_ + "/.hostbin");
        check(symlink(PARVEL_LIB, (path_ + "/opt/kelvra/lib64/libparvel.so").c_str()) == 0, "symlink");
    }
    ~Root() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    Root(const Root &) = delete;
    Root &operator=(const Root &) = delete;

    const std::string &path() const { return path_; }
    void write(const std::string &relative, const std::string &content) const {
        const std::string full = path_ + relative;
        mkdirs(full.substr(0, full.rfind('/')));
        std::ofstream(full, std::ios::binary) << content;
    }
    // The environment of the programs run in this root.
    std::vector<std::string> env() const {
        std::vector<std::string> e;
        for (char **p = environ; *p != nullptr; ++p) {
            const std::string v = *p;
            if (v.rfind("KELVRA_TEST_ROOT=", 0) != 0 && v.rfind("HOSTBIN_STATE=", 0) != 0 && v.rfind("PATH=", 0) != 0)
                e.push_back(v);
        }
        const char *old = std::getenv("PATH");
        e.push_back("KELVRA_TEST_ROOT=" + path_);
        e.push_back("HOSTBIN_STATE=" + path_ + "/.hostbin");
        e.push_back(std::string("PATH=") + HOSTBIN_DIR + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
        return e;
    }

private:
    std::string path_;
};

struct RunTimes {
    int exitCode = 0;
    double wallMs = 0, cpuMs = 0;
};

inline double ms(const timespec &a, const timespec &b) {
    return (static_cast<double>(b.tv_sec - a.tv_sec) * 1e3) + (static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6);
}

inline double ms(const timeval &t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs the program in the root's working folder with its output thrown away
// (or written to `out`).
inline RunTimes runOnce(const Root &root, std::vector<std::string> args, const char *out = "/dev/null") {
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envText = root.env();
    std::vector<char *> env;
    for (std::string &t : envText)
        env.push_back(&t[0]);
    env.push_back(nullptr);
    check(chdir((root.path() + "/work").c_str()) == 0, "chdir");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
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
        throw std::runtime_error(std::string(argv[0]) + " died of signal " + std::to_string(WTERMSIG(status)));
    RunTimes t;
    t.exitCode = WEXITSTATUS(status);
    t.wallMs = ms(start, end);
    t.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return t;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

} // namespace bench
