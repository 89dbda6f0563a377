#include "FileOpen.h"
#include "HolderChild.h"
#include "Paths.h"
#include "ProcessState.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TempRoot.h"
#include "TimeScale.h"
#include "WaitFor.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace kavri::platform;
using namespace std::chrono;

namespace {

// What the pauses of these tests wait for.
const WaitSubject kTestPause = [] { return std::string("the test pause"); };

struct EnvGuard {
    std::string name;
    std::string old;
    bool had;
    EnvGuard(const char *n, const char *value) : name(n) {
        const char *o = std::getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

const char *kFixedPaths[] = {
    "/opt/kavri/tmp", "/opt/kavri/vital/kavri.pdb", "/var/run/vmware/daemon-kavri-kavri.pid", "/tmp/installer.lock",
    "/dev/vosk0",     "/proc/sys/dev/cdrom/info"};

} // namespace

TEST(KavriPaths, NoRootGivesSpecifiedPathExactly) {
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        EnvGuard g("KAVRI_TEST_ROOT", value);
        EXPECT_EQ(rootPrefix(), "");
        for (const char *p : kFixedPaths)
            EXPECT_EQ(hostPath(p), p);
    }
}

TEST(KavriPaths, RootPrefixAppliesToEveryFixedPath) {
    testsupport::TempRoot root;
    for (const char *p : kFixedPaths)
        EXPECT_EQ(hostPath(p), root.path() + p) << p;
}

TEST(KavriPaths, EdgeCases) {
    EnvGuard g("KAVRI_TEST_ROOT", "/r/x//");
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"/", "/r/x/"},
        {"relative/file", "relative/file"},
        {"", ""},
        {"/r/x/opt/a", "/r/x/opt/a"},   // already inside the root
        {"/r/xy/opt", "/r/x/r/xy/opt"}, // only a whole folder counts as inside
        {"/r/x", "/r/x"},
        // A process's open descriptor is no file of the root.
        {"/proc/123/fd/7", "/proc/123/fd/7"},
        {"/proc/123/fd/7/x64/file", "/proc/123/fd/7/x64/file"},
        {"/proc/self/fd/3/a", "/proc/self/fd/3/a"},
        {"/proc/123/fdinfo/7", "/r/x/proc/123/fdinfo/7"},
        {"/proc/12a/fd/7", "/r/x/proc/12a/fd/7"},
        {"/proc/sys/dev/cdrom/info", "/r/x/proc/sys/dev/cdrom/info"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostPath(c.in), c.out) << c.in;
}

// The host's name of a path: the root taken off a path inside it, as given
// or with the root's links resolved; anything else as it is.
TEST(KavriPaths, HostFormTakesTheRootOff) {
    for (const char *p : kFixedPaths)
        EXPECT_EQ(hostForm(p), p) << "with no root";
    testsupport::TempRoot root;
    root.mkdirs("/real");
    const std::string link = root.at("/real/linked-root");
    ASSERT_EQ(::symlink(root.path().c_str(), link.c_str()), 0);
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(root.path().c_str(), resolved), nullptr);
    for (const char *p : kFixedPaths) {
        EXPECT_EQ(hostForm(hostPath(p)), p) << p;
        EXPECT_EQ(hostForm(p), p) << p;
    }
    struct Case {
        std::string in, out;
    } cases[] = {
        {root.path(), "/"},
        {root.path() + "/", "/"},
        {root.path() + "/etc", "/etc"},
        {std::string(resolved) + "/etc", "/etc"},
        {root.path() + "x/etc", root.path() + "x/etc"}, // only a whole folder counts as inside
        {"relative/etc", "relative/etc"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostForm(c.in), c.out) << c.in;
    // A root named through a link: its resolved form is taken off as well.
    EnvGuard g("KAVRI_TEST_ROOT", link.c_str());
    EXPECT_EQ(hostForm(link + "/opt/kavri"), "/opt/kavri");
    EXPECT_EQ(hostForm(std::string(resolved) + "/opt/kavri"), "/opt/kavri");
}

TEST(KavriPaths, HostFormIsTheInverseOfTheMapping) {
    EnvGuard g("KAVRI_TEST_ROOT", "/r/x//");
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"/r/x/opt/a", "/opt/a"},   {"/r/x", "/"},        {"/r/x/", "/"},
        {"/r/xy/opt", "/r/xy/opt"}, {"/opt/a", "/opt/a"}, {"rel", "rel"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostForm(c.in), c.out) << c.in;
    EnvGuard none("KAVRI_TEST_ROOT", nullptr);
    EXPECT_EQ(hostForm("/r/x/opt/a"), "/r/x/opt/a");
}

// Links are read inside the root, and their absolute targets are names of
// the host, whichever form the link text has.
TEST(KavriPaths, ResolvedHostPathFollowsLinksAsTheHostSeesThem) {
    testsupport::TempRoot root;
    root.mkdirs("/opt/kavri/bin");
    root.mkdirs("/etc");
    ASSERT_EQ(::symlink("/opt/kavri", root.at("/etc/host-named").c_str()), 0);
    ASSERT_EQ(::symlink(root.at("/opt/kavri").c_str(), root.at("/etc/root-named").c_str()), 0);
    ASSERT_EQ(::symlink("../opt/./kavri/bin/..", root.at("/etc/relative").c_str()), 0);
    ASSERT_EQ(::symlink("loop-b", root.at("/etc/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", root.at("/etc/loop-b").c_str()), 0);
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"/etc/host-named/bin/kavri", "/opt/kavri/bin/kavri"},
        {"/etc/root-named/bin", "/opt/kavri/bin"},
        {"/etc/relative/bin/x", "/opt/kavri/bin/x"},
        {"/etc/host-named/../kavri/bin", "/opt/kavri/bin"},
        {"//etc/./missing/../host-named", "/opt/kavri"},
        {"/etc/missing/a/b", "/etc/missing/a/b"},
        {"/..", "/"},
        {"/etc/loop-a/x", ""},
        {"etc/host-named", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolvedHostPath(c.in), c.out) << c.in;
    EXPECT_EQ(resolvedHostPath(root.at("/etc/host-named")), "/opt/kavri");
}

// A stored path is opened in the root with its links resolved as the host
// sees them; with no root it is kept as it is.
TEST(KavriPaths, OpenedPathLeadsAnAbsoluteLinkIntoTheRoot) {
    testsupport::TempRoot root;
    root.mkdirs("/opt/kavri/tmp/stage");
    root.mkdirs("/var/tmp");
    ASSERT_EQ(::symlink("/opt/kavri/tmp", root.at("/var/tmp/abs").c_str()), 0);
    EXPECT_EQ(openedPath("/var/tmp/abs/stage"), root.at("/opt/kavri/tmp/stage"));
    EXPECT_EQ(openedPath(root.at("/var/tmp/abs/stage/new")), root.at("/opt/kavri/tmp/stage/new"));
    EXPECT_EQ(openedPath("relative/stage"), "relative/stage");
    EnvGuard none("KAVRI_TEST_ROOT", nullptr);
    EXPECT_EQ(openedPath("/var/tmp/abs/stage"), "/var/tmp/abs/stage");
}

// The held-open clear acts only on a marked folder reached with no link on
// the way, and removes the links it holds without following them.
TEST(KavriFolderClear, ActsOnlyOnAMarkedFolderReachedWithoutLinks) {
    testsupport::TempRoot root;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(root.path().c_str(), real), nullptr);
    const std::string b = std::string(real) + "/data";
    ASSERT_EQ(std::system(("mkdir -p '" + b + "/outside/sub' '" + b + "/marked/sub' '" + b + "/plain' && touch '" + b +
                           "/outside/keep' '" + b + "/outside/sub/keep' '" + b + "/marked/.m' '" + b +
                           "/marked/sub/.hidden' '" + b + "/marked/file' '" + b + "/plain/file' && ln -s '" + b +
                           "/outside' '" + b + "/marked/escape' && ln -s '" + b + "/outside' '" + b +
                           "/marked/sub/escape' && ln -s '" + b + "' '" + b + "/via'")
                              .c_str()),
              0);
    const auto present = [](const std::string &p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    };
    EXPECT_EQ(clearMarkedFolder(b + "/via/marked", ".m", false), MarkedFolder::NotOpened);
    EXPECT_EQ(clearMarkedFolder(b + "/marked/escape", ".m", true), MarkedFolder::NotOpened);
    EXPECT_EQ(clearMarkedFolder(b + "/missing", ".m", true), MarkedFolder::NotOpened);
    EXPECT_EQ(clearMarkedFolder(b + "/plain", ".m", false), MarkedFolder::NoMarker);
    EXPECT_TRUE(present(b + "/plain/file"));
    EXPECT_TRUE(present(b + "/marked/file"));
    EXPECT_EQ(clearMarkedFolder(b + "/marked/", ".m", false), MarkedFolder::Done);
    EXPECT_TRUE(present(b + "/marked/.m"));
    EXPECT_FALSE(present(b + "/marked/file"));
    EXPECT_FALSE(present(b + "/marked/sub"));
    EXPECT_FALSE(present(b + "/marked/escape"));
    EXPECT_EQ(clearMarkedFolder(b + "/marked", ".m", true), MarkedFolder::Done);
    EXPECT_FALSE(present(b + "/marked"));
    EXPECT_TRUE(present(b + "/outside/keep"));
    EXPECT_TRUE(present(b + "/outside/sub/keep"));
}

// Only a regular file by the marker's name marks a folder as the tool's: a
// folder or a link by that name (to a regular file or to nothing) leaves the
// folder and everything in it as it was, opened by path or held open.
TEST(KavriFolderClear, OnlyARegularFileIsTheMarker) {
    testsupport::TempRoot root;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(root.path().c_str(), real), nullptr);
    const std::string base = std::string(real) + "/data";
    const auto present = [](const std::string &p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    };
    struct Case {
        const char *what;
        std::string make; // shell words that put the marker into FOLDER
        MarkedFolder verdict;
    } cases[] = {
        {"a regular file", "touch \"$F/.kavri_staging\"", MarkedFolder::Done},
        {"a folder", "mkdir \"$F/.kavri_staging\" && touch \"$F/.kavri_staging/inside\"", MarkedFolder::NoMarker},
        {"a link to a regular file", "ln -s \"$B/elsewhere\" \"$F/.kavri_staging\"", MarkedFolder::NoMarker},
        {"a relative link to a regular file", "ln -s ../elsewhere \"$F/.kavri_staging\"", MarkedFolder::NoMarker},
        {"a link to nothing", "ln -s \"$B/nothing\" \"$F/.kavri_staging\"", MarkedFolder::NoMarker},
        {"a FIFO", "mkfifo \"$F/.kavri_staging\"", MarkedFolder::NoMarker},
    };
    for (const bool held : {false, true}) {
        for (const Case &c : cases) {
            const std::string trace = std::string(c.what) + (held ? ", held open" : ", by path");
            const std::string folder = base + "/user";
            ASSERT_EQ(std::system(("rm -rf '" + base + "' && mkdir -p '" + folder + "/sub' && touch '" + base +
                                   "/elsewhere' '" + folder + "/file' '" + folder + "/sub/file' && B='" + base +
                                   "' F='" + folder + "' && " + c.make)
                                      .c_str()),
                      0)
                << trace;
            MarkedFolder verdict;
            if (held) {
                const int fd = openFolderWithoutLinks(folder);
                ASSERT_GE(fd, 0) << trace;
                verdict = clearMarkedFolderAt(fd, ".kavri_staging");
                ::close(fd);
            } else {
                verdict = clearMarkedFolder(folder, ".kavri_staging", false);
            }
            EXPECT_EQ(verdict, c.verdict) << trace;
            const bool kept = c.verdict != MarkedFolder::Done;
            EXPECT_EQ(present(folder + "/file"), kept) << trace;
            EXPECT_EQ(present(folder + "/sub/file"), kept) << trace;
            EXPECT_TRUE(present(folder + "/.kavri_staging")) << trace;
            EXPECT_TRUE(present(base + "/elsewhere")) << trace;
            if (std::string(c.what) == "a folder") {
                EXPECT_TRUE(present(folder + "/.kavri_staging/inside")) << trace;
            }
        }
    }
}

// A folder held open is emptied again after it was listed through the same
// descriptor, and a missing name on the way is made only when asked.
TEST(KavriFolderClear, AHeldFolderIsClearedEachTimeAndMadeOnlyWhenAsked) {
    testsupport::TempRoot root;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(root.path().c_str(), real), nullptr);
    const std::string folder = std::string(real) + "/made/stage";
    EXPECT_LT(openFolderWithoutLinks(folder), 0);
    EXPECT_EQ(errno, ENOENT);
    const int fd = openFolderWithoutLinks(folder, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(std::system(("touch '" + folder + "/.m' '" + folder + "/first'").c_str()), 0);
    EXPECT_EQ(clearMarkedFolderAt(fd, ".m"), MarkedFolder::Done);
    ASSERT_EQ(std::system(("touch '" + folder + "/second'").c_str()), 0);
    EXPECT_EQ(clearMarkedFolderAt(fd, ".m"), MarkedFolder::Done);
    ::close(fd);
    struct stat st {};
    EXPECT_NE(::lstat((folder + "/first").c_str(), &st), 0);
    EXPECT_NE(::lstat((folder + "/second").c_str(), &st), 0);
    EXPECT_EQ(::lstat((folder + "/.m").c_str(), &st), 0);
    // A link on the way is not followed, not even to make the rest.
    ASSERT_EQ(::symlink(folder.c_str(), (std::string(real) + "/link").c_str()), 0);
    EXPECT_LT(openFolderWithoutLinks(std::string(real) + "/link/new", true), 0);
    EXPECT_NE(::lstat((folder + "/new").c_str(), &st), 0);
}

// A way only root (or the user running) can change: each folder from "/"
// down owned so and writable by group or others only when sticky, the last
// one writable by that owner alone, no link on it, every name a folder.
TEST(KavriTrustedWay, EachFolderFromTheTopIsChangeableOnlyByItsTrustedOwner) {
    testsupport::TempRoot root;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(root.path().c_str(), real), nullptr);
    const std::string b = std::string(real) + "/way";
    ASSERT_EQ(std::system(("mkdir -p '" + b + "/a/stage' '" + b + "/open/stage' '" + b + "/group/stage' '" + b +
                           "/sticky/stage' '" + b + "/other/stage' && touch '" + b + "/file' && ln -s a '" + b +
                           "/link' && chmod 0777 '" + b + "/open' && chmod 0775 '" + b +
                           "/group/stage' && chmod 01777 '" + b + "/sticky'")
                              .c_str()),
              0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown((b + "/other").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char *path;
        Way way;
        const char *where; // below b, for an open or failing way
    } cases[] = {
        {"/a/stage", Way::Trusted, nullptr},
        {"/sticky/stage", Way::Trusted, nullptr},
        {"/sticky", Way::Open, "/sticky"},
        {"/sticky/", Way::Open, "/sticky"},
        {"/open/stage", Way::Open, "/open"},
        {"/group/stage", Way::Open, "/group/stage"},
        {"/other/stage", asRoot ? Way::Open : Way::Trusted, asRoot ? "/other" : nullptr},
        {"/link/stage", Way::Link, "/link"},
        {"/missing/stage", Way::Missing, "/missing"},
        {"/file/stage", Way::NotFolder, "/file"},
        {"/a/../a/stage", Way::NotFolder, "/a/.."},
    };
    for (const Case &c : cases) {
        struct stat reached {
        }, expected{};
        std::string where;
        EXPECT_EQ(trustedWay(b + c.path, reached, where), c.way) << c.path;
        if (c.where) {
            EXPECT_EQ(where, b + c.where) << c.path;
        }
        if (c.way == Way::Trusted) {
            ASSERT_EQ(::stat((b + c.path).c_str(), &expected), 0) << c.path;
            EXPECT_EQ(reached.st_ino, expected.st_ino) << c.path;
        }
    }
}

TEST(KavriTimeScale, ParsesFactorAndIgnoresBadValues) {
    struct Case {
        const char *value;
        double scale;
    } cases[] = {{nullptr, 1.0}, {"", 1.0},    {"60", 60.0}, {"2.5", 2.5}, {"0.5", 1.0},
                 {"-3", 1.0},    {"abc", 1.0}, {"10x", 1.0}, {"inf", 1.0}};
    for (const auto &c : cases) {
        EnvGuard g("KAVRI_TEST_TIME_SCALE", c.value);
        EXPECT_DOUBLE_EQ(timeScale(), c.scale) << (c.value ? c.value : "(unset)");
    }
}

TEST(KavriTimeScale, ScalesWaitsAndStopwatches) {
    EnvGuard g("KAVRI_TEST_TIME_SCALE", "1000");
    EXPECT_EQ(scaled(hours(1)).count(), 3600);
    EXPECT_EQ(scaled(milliseconds(1)).count(), 1); // never rounds a wait away
    EXPECT_EQ(scaled(milliseconds(0)).count(), 0);

    Stopwatch sw;
    auto before = steady_clock::now();
    EXPECT_TRUE(sleepUnlessStopped(seconds(10), kTestPause)); // 10 ms of real time
    auto real = duration_cast<milliseconds>(steady_clock::now() - before);
    EXPECT_GE(real.count(), 10);
    EXPECT_LT(real.count(), 2000);
    EXPECT_TRUE(sw.hasExpired(seconds(10)));
    EXPECT_FALSE(sw.hasExpired(hours(10)));
}

// The wait for another program or a peer keeps its whole time at any scale;
// only a test's own variable shortens it, never lengthens it.
TEST(KavriTimeScale, PatienceIsLeftWholeByTheScale) {
    EnvGuard g("KAVRI_TEST_TIME_SCALE", "1000");
    struct Case {
        const char *limit;
        long long nominal, expected;
    } cases[] = {{nullptr, 300000, 300000}, {"", 30000, 30000},   {"2000", 300000, 2000}, {"2000", 500, 500},
                 {"0", 30000, 30000},       {"-5", 30000, 30000}, {"abc", 30000, 30000},  {"900000", 30000, 30000}};
    for (const auto &c : cases) {
        EnvGuard limit("KAVRI_TEST_SOME_LIMIT_MS", c.limit);
        EXPECT_EQ(patience(milliseconds(c.nominal), "KAVRI_TEST_SOME_LIMIT_MS").count(), c.expected)
            << (c.limit ? c.limit : "(unset)") << " " << c.nominal;
    }
    EXPECT_EQ(patience(milliseconds(30000)).count(), 30000);

    PatienceWatch watch;
    const auto before = steady_clock::now();
    EXPECT_TRUE(waitUnlessStopped(milliseconds(50), kTestPause));
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - before).count(), 50);
    EXPECT_GE(watch.elapsed().count(), 50);
    EXPECT_FALSE(watch.hasExpired(seconds(50)));
}

TEST(KavriTimeScale, UnscaledSleepKeepsItsTime) {
    EnvGuard g("KAVRI_TEST_TIME_SCALE", nullptr);
    auto before = steady_clock::now();
    EXPECT_TRUE(sleepUnlessStopped(milliseconds(50), kTestPause));
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - before).count(), 50);
}

namespace {

void stopOnSignal(int) { requestStop(); }

long long msSince(steady_clock::time_point start) {
    return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// Runs `body` in a child process, since the stop request is process-wide and
// never cleared; the child ends with 0 when every check of it held and names
// the first that did not.
template <typename F>
void inChild(F body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char *failed = body();
            if (failed)
                std::fprintf(stderr, "failed: %s\n", failed);
            std::exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

#define CHECK_OR_NAME(cond)                                                                                            \
    if (!(cond))                                                                                                       \
        return #cond;

} // namespace

// A stop signal taken by another thread ends a stop-aware sleep of this one;
// after it requests are refused, the last attempt lets them go until one
// fails, and only once; retry pauses end at once throughout.
TEST(KavriStopRequest, EndsStopAwareSleepsAndGatesRequests) {
    EnvGuard g("KAVRI_TEST_TIME_SCALE", nullptr);
    inChild([]() -> const char * {
        CHECK_OR_NAME(!stopRequested() && requestsAllowed() && !inLastAttempt());
        beginLastAttempt(); // nothing to attempt before a stop
        requestFailed();
        CHECK_OR_NAME(!stopRequested() && requestsAllowed() && !inLastAttempt());
        auto start = steady_clock::now();
        CHECK_OR_NAME(sleepUnlessStopped(milliseconds(50), kTestPause));
        CHECK_OR_NAME(msSince(start) >= 50);

        struct sigaction action {};
        action.sa_handler = &stopOnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr); // the helper thread takes it
        // The helper signals once this thread is asleep in the sleep.
        const std::string sleeper = "self/task/" + std::to_string(::syscall(SYS_gettid));
        std::atomic<bool> sleeping{false}, signalled{false};
        steady_clock::time_point sent;
        std::thread helper([&] {
            pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
            if (!testsupport::waitFor(
                    [&] {
                        const auto f = testsupport::statFields(sleeper);
                        return sleeping && !f.empty() && f[0] == "S";
                    },
                    20000, 5))
                return;
            sent = steady_clock::now();
            signalled = true;
            pthread_kill(pthread_self(), SIGUSR1);
        });
        sleeping = true;
        const bool slept = sleepUnlessStopped(seconds(20), kTestPause);
        const auto ended = steady_clock::now();
        helper.join();
        CHECK_OR_NAME(signalled);
        CHECK_OR_NAME(!slept);
        CHECK_OR_NAME(duration_cast<milliseconds>(ended - sent).count() < 5000);

        CHECK_OR_NAME(stopRequested() && !requestsAllowed() && !inLastAttempt());
        start = steady_clock::now();
        CHECK_OR_NAME(!sleepUnlessStopped(seconds(20), kTestPause));
        CHECK_OR_NAME(msSince(start) < 1000);
        beginLastAttempt();
        CHECK_OR_NAME(stopRequested() && requestsAllowed() && inLastAttempt());
        CHECK_OR_NAME(!sleepUnlessStopped(seconds(20), kTestPause));
        requestFailed();
        CHECK_OR_NAME(!requestsAllowed() && !inLastAttempt());
        beginLastAttempt(); // tried once
        requestStop();
        CHECK_OR_NAME(stopRequested() && !requestsAllowed() && !inLastAttempt());
        return nullptr;
    });
}

namespace {

// The lines the waits say, as the program's reporter gets them.
std::mutex s_saidMutex;
std::vector<std::string> s_said;
void keepSaid(const std::string &line) {
    const std::lock_guard<std::mutex> lock(s_saidMutex);
    s_said.push_back(line);
}
size_t saidCount() {
    const std::lock_guard<std::mutex> lock(s_saidMutex);
    return s_said.size();
}

// A process that holds the whole-file lock on `path` until it is killed.
pid_t lockHolder(const std::string &path) {
    return testsupport::holderChild([&path] { return testsupport::flockFile(path); });
}

void endHolder(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Ends the holder however the check ends, so that it keeps no pipe of the
// test's open.
struct HolderGuard {
    pid_t pid;
    ~HolderGuard() {
        if (pid > 0)
            endHolder(pid);
    }
};

// Whether this process waits in the system for a whole-file lock.
bool waitsInTheSystem() {
    std::ifstream locks("/proc/locks");
    const std::string self = std::to_string(::getpid());
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, arrow, kind, mode, access, owner;
        if (fields >> id >> arrow >> kind >> mode >> access >> owner && arrow == "->" && kind == "FLOCK" &&
            owner == self)
            return true;
    }
    return false;
}

// Runs `act` on a thread that takes SIGUSR1 (this one blocks it) once
// `ready` holds.
template <typename Ready, typename Act>
std::thread whenReady(Ready ready, Act act) {
    return std::thread([ready, act] {
        while (!ready())
            std::this_thread::sleep_for(milliseconds(10));
        act();
    });
}

} // namespace

// A wait for a lock another process holds says, after a few seconds, which
// process holds it; it takes the lock once the holder lets go, and ends at
// a stop taken by another thread. After the stop it does not wait, except
// in the last attempt, which takes the lock once it is let go.
TEST(KavriStopAwareWait, ALockWaitSaysItsHolderAndEndsAtAStop) {
    testsupport::TempRoot root;
    const std::string path = root.writeFile("/the.lock", "", 0600);
    inChild([&path]() -> const char * {
        setWaitReporter(&keepSaid);
        struct sigaction action {};
        action.sa_handler = &stopOnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        CHECK_OR_NAME(fd >= 0);

        // The holder lets go after the wait has said it.
        pid_t holder = lockHolder(path);
        CHECK_OR_NAME(holder > 0);
        std::thread letGo = whenReady([] { return saidCount() == 1; }, [holder] { endHolder(holder); });
        int rc = lockFileWaiting(fd, "the.lock");
        letGo.join();
        CHECK_OR_NAME(rc == 0);
        CHECK_OR_NAME(s_said.front() == "waiting for the.lock, held by process " + std::to_string(holder));
        ::flock(fd, LOCK_UN);

        // A stop ends the wait; the holder keeps the lock.
        holder = lockHolder(path);
        CHECK_OR_NAME(holder > 0);
        HolderGuard ends{holder};
        std::thread stop = whenReady([] { return saidCount() == 2; },
                                     [&usr1] {
                                         pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
                                         pthread_kill(pthread_self(), SIGUSR1);
                                     });
        rc = lockFileWaiting(fd, "the.lock");
        const int e = errno;
        stop.join();
        CHECK_OR_NAME(rc == -1 && e == EINTR);
        CHECK_OR_NAME(stopRequested());
        CHECK_OR_NAME(s_said.back() == "waiting for the.lock, held by process " + std::to_string(holder));

        // After the stop a held lock is not waited for.
        rc = lockFileWaiting(fd, "the.lock");
        CHECK_OR_NAME(rc == -1 && errno == EINTR);
        // The last attempt waits for it.
        beginLastAttempt();
        std::thread lastLetGo = whenReady(waitsInTheSystem, [&ends] {
            endHolder(ends.pid);
            ends.pid = -1;
        });
        rc = lockFileWaiting(fd, "the.lock");
        lastLetGo.join();
        CHECK_OR_NAME(rc == 0);
        CHECK_OR_NAME(saidCount() == 2);
        return nullptr;
    });
}

namespace {
// What stands at a file's name before one of the tool's openers takes it.
enum class Entry {
    Nothing,
    Own,
    Link,
    HardLink,
    Fifo,
    Folder,
    Device,
    OtherUsers,
    OthersWrite,
    OthersRead,
    GroupWrite,
    GroupWriteOnly
};

void makeEntry(const std::string &path, const std::string &bait, Entry entry) {
    switch (entry) {
    case Entry::Nothing:
        return;
    case Entry::Own:
    case Entry::OtherUsers:
    case Entry::OthersWrite:
    case Entry::OthersRead:
    case Entry::GroupWrite:
    case Entry::GroupWriteOnly: {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("old\n", f);
        std::fclose(f);
        const mode_t mode = entry == Entry::OthersWrite      ? 0666
                            : entry == Entry::Own            ? 0600
                            : entry == Entry::GroupWrite     ? 0660
                            : entry == Entry::GroupWriteOnly ? 0620
                                                             : 0644;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (entry == Entry::OtherUsers) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        return;
    }
    case Entry::Link:
        ASSERT_EQ(::symlink(bait.c_str(), path.c_str()), 0);
        return;
    case Entry::HardLink:
        ASSERT_EQ(::link(bait.c_str(), path.c_str()), 0);
        return;
    case Entry::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        return;
    case Entry::Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        return;
    case Entry::Device:
        // A null device of the root's own: a command's output never takes its place.
        ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        return;
    }
}
} // namespace

// The openers of the tool's own files, each over every entry a local user or
// an older release can leave at the name: what each takes, what it refuses
// and why, and that the file another name leads to is never changed and a
// FIFO never waited on.
TEST(KavriOwnFiles, EachOpenerTakesOnlyWhatItsRuleLetsThrough) {
    testsupport::TempRoot root;
    const std::string bait = root.writeFile("/bait", "bait\n", 0640);
    struct stat baitBefore {};
    ASSERT_EQ(::stat(bait.c_str(), &baitBefore), 0);
    // Per entry: what the in-place opener says (empty: opened), what the
    // reader says (empty: opened; "-": missing), what the fresh writer says.
    struct Row {
        const char *what;
        Entry entry;
        const char *inPlace;
        const char *reader;
        const char *fresh;
        mode_t after; // the mode the in-place opener leaves; 0: unchanged
    } rows[] = {
        {"nothing", Entry::Nothing, "", "-", "", 0644},
        {"the tool's file", Entry::Own, "", "", "", 0600},
        {"a symbolic link", Entry::Link, "a symbolic link", "a symbolic link", "", 0},
        {"a hard link", Entry::HardLink, "a file with 2 names", "", "", 0},
        {"a FIFO", Entry::Fifo, "a FIFO", "a FIFO", "", 0},
        {"a folder", Entry::Folder, "a folder", "a folder", "a folder", 0},
        {"a device", Entry::Device, "a device", "a device", "a device", 0},
        {"a file of another user", Entry::OtherUsers, "owned by user 65534", "owned by user 65534", "", 0},
        {"a file others may write", Entry::OthersWrite, "", "changeable by others than root (mode 0666)", "", 0644},
        {"a file others may read", Entry::OthersRead, "", "", "", 0644},
        {"a file its group may write", Entry::GroupWrite, "", "changeable by others than root (mode 0660)", "", 0640},
        {"a file its group may write alone", Entry::GroupWriteOnly, "", "changeable by others than root (mode 0620)",
         "", 0600},
    };
    const bool asRoot = ::geteuid() == 0;
    int n = 0;
    for (const Row &row : rows) {
        if ((row.entry == Entry::OtherUsers || row.entry == Entry::Device) && !asRoot)
            continue;
        for (int opener = 0; opener < 3; ++opener) {
            const std::string path = root.at("/f" + std::to_string(n++));
            makeEntry(path, bait, row.entry);
            struct stat before {};
            ::lstat(path.c_str(), &before);
            std::string problem;
            int fd = -1;
            const char *expected = nullptr;
            if (opener == 0) {
                fd = openOwnFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644, problem);
                expected = row.inPlace;
            } else if (opener == 1) {
                fd = openOwnInputFile(path, problem);
                expected = row.reader;
            } else {
                fd = openFreshOutputFile(path, 0644, problem);
                expected = row.fresh;
            }
            const std::string what = std::string(row.what) + ", opener " + std::to_string(opener);
            struct stat now {};
            const bool stands = ::lstat(path.c_str(), &now) == 0;
            if (std::string(expected) == "-") {
                EXPECT_LT(fd, 0) << what;
                EXPECT_EQ(problem, "") << what;
            } else if (*expected) {
                EXPECT_LT(fd, 0) << what;
                EXPECT_EQ(problem, expected) << what;
                // Left as it stood.
                EXPECT_TRUE(stands && now.st_ino == before.st_ino && now.st_mode == before.st_mode) << what;
            } else {
                EXPECT_GE(fd, 0) << what << ": " << problem;
                struct stat opened {};
                ASSERT_EQ(::fstat(fd, &opened), 0) << what;
                EXPECT_TRUE(S_ISREG(opened.st_mode)) << what;
                if (opener != 1) {
                    EXPECT_EQ(opened.st_nlink, 1u) << what;
                }
                EXPECT_EQ(opened.st_uid, ::geteuid()) << what;
                EXPECT_TRUE(stands && now.st_ino == opened.st_ino) << what;
                if (opener == 2) {
                    // Made anew: nothing of what stood there.
                    EXPECT_EQ(opened.st_size, 0) << what;
                    EXPECT_EQ(opened.st_mode & 07777, 0644u) << what;
                } else if (opener == 0 && row.after) {
                    EXPECT_EQ(opened.st_mode & 07777, row.after) << what;
                }
                ::close(fd);
            }
            struct stat baitNow {};
            ASSERT_EQ(::stat(bait.c_str(), &baitNow), 0);
            EXPECT_EQ(root.readFile("/bait"), "bait\n") << what;
            EXPECT_EQ(baitNow.st_mode, baitBefore.st_mode) << what;
            EXPECT_EQ(baitNow.st_uid, baitBefore.st_uid) << what;
        }
    }
}

// The lock opener over every mode and entry a lock file may be found in: one
// fit to be locked as it stands (the tool's, one name, opened by nobody else
// because neither group nor others may open it) is kept; any other regular
// file is never changed, a new one takes its name; a link, a FIFO or a
// folder is refused and left as it is.
TEST(KavriOwnFiles, LockOpenerKeepsOnlyAFileNobodyElseMayOpen) {
    testsupport::TempRoot root;
    const std::string bait = root.writeFile("/bait", "bait\n", 0640);
    const bool asRoot = ::geteuid() == 0;
    struct Row {
        const char *what;
        Entry entry;
        mode_t mode;          // a regular file's mode (0: as the entry makes it)
        const char *refusal;  // null: opened
        const char *replaced; // null: kept as it stands (or made)
    } rows[] = {
        {"nothing", Entry::Nothing, 0, nullptr, nullptr},
        {"the tool's at 0600", Entry::Own, 0600, nullptr, nullptr},
        {"the tool's at 0700", Entry::Own, 0700, nullptr, nullptr},
        {"readable by its group", Entry::Own, 0640, nullptr, "open to others than root (mode 0640)"},
        {"readable by others", Entry::Own, 0604, nullptr, "open to others than root (mode 0604)"},
        {"readable by all", Entry::Own, 0644, nullptr, "open to others than root (mode 0644)"},
        {"writable by its group", Entry::Own, 0660, nullptr, "open to others than root (mode 0660)"},
        {"writable by others", Entry::Own, 0602, nullptr, "open to others than root (mode 0602)"},
        {"writable by all", Entry::Own, 0666, nullptr, "open to others than root (mode 0666)"},
        {"a hard link", Entry::HardLink, 0, nullptr, "a file with 2 names"},
        {"another user's", Entry::OtherUsers, 0600, nullptr, "owned by user 65534"},
        {"a symbolic link", Entry::Link, 0, "a symbolic link", nullptr},
        {"a FIFO", Entry::Fifo, 0, "a FIFO", nullptr},
        {"a folder", Entry::Folder, 0, "a folder", nullptr},
    };
    int n = 0;
    for (const Row &row : rows) {
        if (row.entry == Entry::OtherUsers && !asRoot)
            continue;
        const std::string path = root.at("/lock" + std::to_string(n++));
        makeEntry(path, bait, row.entry);
        if (row.mode) {
            ASSERT_EQ(::chmod(path.c_str(), row.mode), 0) << row.what;
        }
        struct stat before {};
        const bool stood = ::lstat(path.c_str(), &before) == 0;
        // A descriptor kept from before, as another user may hold one.
        const int old = stood && S_ISREG(before.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        std::string problem, replaced;
        const int fd = openOwnLockFile(path, 0600, problem, &replaced);
        struct stat now {};
        ASSERT_EQ(::lstat(path.c_str(), &now), 0) << row.what;
        if (row.refusal) {
            EXPECT_LT(fd, 0) << row.what;
            EXPECT_EQ(problem, row.refusal) << row.what;
            EXPECT_TRUE(now.st_ino == before.st_ino && now.st_mode == before.st_mode) << row.what;
        } else {
            ASSERT_GE(fd, 0) << row.what << ": " << problem;
            struct stat opened {};
            ASSERT_EQ(::fstat(fd, &opened), 0);
            EXPECT_TRUE(lockStandsAt(fd, path)) << row.what;
            EXPECT_EQ(opened.st_nlink, 1u) << row.what;
            EXPECT_EQ(opened.st_uid, ::geteuid()) << row.what;
            EXPECT_EQ(opened.st_mode & 077, 0u) << row.what;
            EXPECT_EQ(replaced, row.replaced ? row.replaced : "") << row.what;
            EXPECT_EQ(opened.st_ino == before.st_ino, stood && !row.replaced) << row.what;
            if (row.entry == Entry::Nothing || row.replaced) {
                EXPECT_EQ(opened.st_mode & 07777, 0600u) << row.what;
            }
            ::close(fd);
        }
        if (old >= 0) {
            // The old file keeps its contents, mode and owner.
            struct stat after {};
            ASSERT_EQ(::fstat(old, &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode) << row.what;
            EXPECT_EQ(after.st_uid, before.st_uid) << row.what;
            char text[16] = {};
            EXPECT_GT(::pread(old, text, sizeof text - 1, 0), 0) << row.what;
            EXPECT_STREQ(text, row.entry == Entry::HardLink ? "bait\n" : "old\n") << row.what;
            ::close(old);
        }
        EXPECT_EQ(root.readFile("/bait"), "bait\n") << row.what;
    }
}
