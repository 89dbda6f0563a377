// One service at a time: from the start-up gate on the service holds the
// lock of a file only root may take and the name of a socket, so services
// started at the same instant leave one running, also when the pid file is
// written late, and whatever becomes of the files beside it; a lock held by
// a process of another user is not obeyed, one held by a process of this
// user that is no service refuses the start; a pid file name holding no
// regular file is refused at start; a stop removes the pid file only when it
// names the service that stops.
#include "AppcoreTestUtil.h"
#include "HolderChild.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

using appcoretest::KavriRoot;

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char *kPidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
// The lock file, which earlier releases lock too.
const char *kLockFile = "/var/run/vmware/daemon-kavri-kavri.lock";
const char *kAnother = "Another Instance of Kavri service is running already.\n";
// How long one poll cycle of a service without a controller may take on a
// loaded machine.
constexpr int kPollLimitMs = 300000;

// Removes whatever stands at `path`: a file, a link, a FIFO or a folder.
void clear(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        testsupport::removeTree(path);
    else
        ::unlink(path.c_str());
}

// True when the log holds an entry of `level` with `text`, however the
// logger wrapped it (a blank at a break may go).
bool logged(const std::string &log, const std::string &level, std::string text) {
    const auto blanksOut = [](std::string &t) {
        t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                t.end());
    };
    blanksOut(text);
    for (auto entry : testsupport::parseKavriLog(log)) {
        blanksOut(entry.text);
        if (entry.level == level && entry.text == text)
            return true;
    }
    return false;
}

std::set<pid_t> flockHolders(const std::string &path);

// The kind of entry at `path`, 0 when none.
mode_t kindAt(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class ServiceLock : public KavriRoot {
protected:
    // The controller is found on the bus, so that a poll's detection of the
    // missing controller fails at once instead of retrying the bus: the
    // rows wait on many polls.
    void SetUp() override {
        KavriRoot::SetUp();
        root.fakeAnswer("esxcli", "hardware pci list", testsupport::controllerPciListing());
    }
    void TearDown() override {
        endAll();
        KavriRoot::TearDown();
    }
    // Starts `count` services that all leave the starting line when the
    // pipe they wait on is closed; each one's console goes to a file.
    void startTogether(int count, const std::string &pidWriteDelayMs) {
        int line[2];
        ASSERT_EQ(::pipe(line), 0);
        for (int i = 0; i < count; ++i) {
            const std::string console = root.at("/console" + std::to_string(started.size()));
            const pid_t p = ::fork();
            ASSERT_GE(p, 0);
            if (p == 0) {
                ::close(line[1]);
                char c;
                while (::read(line[0], &c, 1) > 0) {
                }
                const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (out < 0)
                    ::_exit(126);
                ::dup2(out, 1);
                ::setenv("KAVRI_TEST_PID_WRITE_DELAY_MS", pidWriteDelayMs.c_str(), 1);
                ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
                ::_exit(127);
            }
            started.push_back(p);
            status.push_back(-1);
        }
        ::close(line[0]);
        ::close(line[1]);
    }
    std::string console(size_t i) const { return root.readFile("/console" + std::to_string(i)); }
    // True once service `i` has ended; its exit status (128 + the signal for
    // a killed one) is then in `status`.
    bool ended(size_t i) {
        int s = 0;
        if (status[i] == -1 && started[i] > 0 && ::waitpid(started[i], &s, WNOHANG) == started[i]) {
            status[i] = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            started[i] = -1;
        }
        return status[i] != -1;
    }
    size_t endedCount() {
        size_t n = 0;
        for (size_t i = 0; i < started.size(); ++i)
            n += ended(i) ? 1 : 0;
        return n;
    }
    // The one service still running; started.size() when none or several.
    size_t survivor() {
        size_t running = started.size();
        for (size_t i = 0; i < started.size(); ++i)
            if (!ended(i)) {
                if (running != started.size())
                    return started.size();
                running = i;
            }
        return running;
    }
    // Ends every service still running and forgets them all.
    void endAll() {
        for (pid_t p : started)
            if (p > 0) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
        started.clear();
        status.clear();
    }

    std::vector<pid_t> started;
    std::vector<int> status;
};

// With the pid file's write delayed well past the others' gate, only one of
// three services started at once runs; the others are refused at the gate.
TEST_F(ServiceLock, ServicesStartedAtOnceLeaveOneRunning) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    ASSERT_NO_FATAL_FAILURE(startTogether(3, "1500"));
    // Two are refused; the one left writes its pid after the delay.
    ASSERT_TRUE(waitFor([&] { return endedCount() >= 2; }, 30000)) << logs("kavriservice");
    size_t running = started.size();
    for (size_t i = 0; i < started.size(); ++i) {
        if (started[i] > 0) {
            running = i;
            continue;
        }
        EXPECT_EQ(status[i], 1) << i;
        EXPECT_EQ(console(i), "Another Instance of Kavri service is running already.\n") << i;
    }
    ASSERT_LT(running, started.size());
    const pid_t survivor = started[running];
    ASSERT_TRUE(waitFor([&] { return pidText() == std::to_string(survivor); })) << pidText();
    ASSERT_TRUE(testsupport::waitForFirstPoll(root)) << logs("kavriservice");
    EXPECT_EQ(endedCount(), 2u) << "a second service runs";
    ::kill(survivor, SIGTERM);
    ASSERT_TRUE(waitFor([&] { return ended(running); })) << logs("kavriservice");
    EXPECT_EQ(status[running], 0);
    EXPECT_FALSE(root.exists(kPidFile));
}

// A pid file that no longer names the stopping service stays as it is.
TEST_F(ServiceLock, StopRemovesThePidFileOnlyWhenItNamesTheService) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    const pid_t other = appcoretest::pausedChild();
    ASSERT_GE(other, 0);
    started.push_back(other);
    const struct {
        const char *what;
        std::string text; // written over the pid file while the service runs; empty: left as written
        bool kept;
    } rows[] = {
        {"the service's own pid", "", false},
        {"another live process", std::to_string(other), true},
        {"no number", "none", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink(root.at(kPidFile).c_str());
        testsupport::KavriService service(root, program);
        ASSERT_TRUE(waitFor([&] { return pidText() == std::to_string(service.pid()); })) << pidText();
        ASSERT_TRUE(service.waitForFirstPoll()) << logs("kavriservice");
        if (!row.text.empty())
            root.writeFile(kPidFile, row.text);
        EXPECT_EQ(service.stop(), 0);
        EXPECT_EQ(root.exists(kPidFile), row.kept);
        if (row.kept) {
            EXPECT_EQ(pidText(), row.text);
            EXPECT_TRUE(contains(logs("kavriservice"), "\", not this service; it is left in place"))
                << logs("kavriservice");
        }
    }
    ::unlink(root.at(kPidFile).c_str());
}

// While a service runs, its pid file is removed, replaced, rewritten or
// linked: a second service is refused each time, and the pid file that was
// removed or replaced names the running service again, so that the host's
// stop and state query reach it.
TEST_F(ServiceLock, SecondServiceIsRefusedWhateverBecomesOfThePidFile) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    const pid_t ended = appcoretest::endedPid();
    ASSERT_GE(ended, 0);
    const pid_t other = appcoretest::pausedChild();
    ASSERT_GE(other, 0);
    started.push_back(other);
    const std::string pidFile = root.at(kPidFile);
    // A new file put in place of the pid file.
    const auto replaceWith = [&](const std::string &text) {
        root.writeFile("/var/run/vmware/.replacement", text);
        ASSERT_EQ(::rename(root.at("/var/run/vmware/.replacement").c_str(), pidFile.c_str()), 0);
    };
    testsupport::KavriService service(root, program);
    const std::string self = std::to_string(service.pid());
    ASSERT_TRUE(waitFor([&] { return pidText() == self; })) << pidText();
    ASSERT_TRUE(service.waitForFirstPoll()) << logs("kavriservice");
    const struct {
        const char *what;
        std::function<void()> change;
        bool writtenAgain; // else left as the change made it
    } rows[] = {
        {"removed", [&] { ::unlink(pidFile.c_str()); }, true},
        {"replaced, naming another live process", [&] { replaceWith(std::to_string(other)); }, true},
        {"replaced, naming an ended process", [&] { replaceWith(std::to_string(ended)); }, true},
        {"replaced, naming the service", [&] { replaceWith(self); }, true},
        {"rewritten with another live process's pid", [&] { root.writeFile(kPidFile, std::to_string(other)); }, false},
        {"rewritten with an ended process's pid", [&] { root.writeFile(kPidFile, std::to_string(ended)); }, false},
        {"a link to a copy",
         [&] {
             root.writeFile("/pidcopy", self);
             // Put in place at once: the service writes a removed pid file again.
             const std::string link = root.at("/var/run/vmware/.link");
             ASSERT_EQ(::symlink(root.at("/pidcopy").c_str(), link.c_str()), 0);
             ASSERT_EQ(::rename(link.c_str(), pidFile.c_str()), 0);
         },
         false},
        {"a second hard link", [&] { ASSERT_EQ(::link(pidFile.c_str(), root.at("/pidlink").c_str()), 0); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        struct stat before {};
        ASSERT_EQ(::lstat(pidFile.c_str(), &before), 0);
        row.change();
        struct stat changed {};
        ::lstat(pidFile.c_str(), &changed); // nothing when removed
        const auto r = run({"/svc"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "Another Instance of Kavri service is running already.\n");
        // A poll that waits out the missing controller's connect attempts
        // may take minutes on a loaded machine: the rewrite follows it.
        if (row.writtenAgain) {
            EXPECT_TRUE(waitFor([&] { return pidText() == self; }, kPollLimitMs)) << pidText();
        } else {
            struct stat now {};
            ASSERT_EQ(::lstat(pidFile.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, changed.st_ino);
            EXPECT_EQ(S_ISLNK(now.st_mode), S_ISLNK(changed.st_mode));
        }
        // Back to a pid file of the service's own for the next row.
        ::unlink(root.at("/pidlink").c_str());
        ::unlink(pidFile.c_str());
        ASSERT_TRUE(waitFor(
            [&] {
                struct stat now {};
                return pidText() == self && ::lstat(pidFile.c_str(), &now) == 0 && S_ISREG(now.st_mode);
            },
            kPollLimitMs))
            << pidText();
    }
    EXPECT_TRUE(contains(logs("kavriservice"), "The pid file was removed or replaced; it names this service again"))
        << logs("kavriservice");
    EXPECT_EQ(service.stop(), 0);
    EXPECT_FALSE(root.exists(kPidFile));
}

// Whatever becomes of the lock file's name (removed or replaced while a
// service runs, which then holds a file there again; a FIFO, a folder or a
// dangling link there before any starts, left as it is), of several services
// started together exactly one runs: the others are refused, and no two of
// them fight over the pid file.
TEST_F(ServiceLock, OneServiceWhateverStandsAtTheLockFileName) {
    processTimeScale.set("1000");
    const std::string lockFile = root.at(kLockFile);
    const struct {
        const char *what;
        bool whileRunning; // the change made while a first service runs, else before any starts
        std::function<void()> change;
        mode_t left; // what stands at the name afterwards, 0 for nothing
    } rows[] = {
        // The running service takes it again.
        {"removed", true, [&] { clear(lockFile); }, S_IFREG},
        {"replaced", true,
         [&] {
             root.writeFile("/var/run/vmware/.lock.new", "");
             ASSERT_EQ(::rename(root.at("/var/run/vmware/.lock.new").c_str(), lockFile.c_str()), 0);
         },
         S_IFREG},
        {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }, S_IFIFO},
        {"a folder", false, [&] { ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0); }, S_IFDIR},
        {"a dangling link", false, [&] { ASSERT_EQ(::symlink(root.at("/nowhere/lock").c_str(), lockFile.c_str()), 0); },
         S_IFLNK},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        endAll();
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
        root.mkdirs("/var/run/vmware");
        clear(lockFile);
        ::unlink(root.at(kPidFile).c_str());
        if (row.whileRunning) {
            ASSERT_NO_FATAL_FAILURE(startTogether(1, "0"));
            ASSERT_TRUE(waitFor([&] { return pidText() == std::to_string(started[0]); })) << pidText();
            ASSERT_TRUE(testsupport::waitForFirstPoll(root)) << logs("kavriservice");
        }
        ASSERT_NO_FATAL_FAILURE(row.change());
        ASSERT_NO_FATAL_FAILURE(startTogether(3, "1500"));
        ASSERT_TRUE(waitFor([&] { return endedCount() >= started.size() - 1; }, 30000))
            << "more than one service runs\n"
            << logs("kavriservice");
        const size_t running = survivor();
        ASSERT_LT(running, started.size());
        if (row.whileRunning) {
            EXPECT_EQ(running, 0u);
        }
        for (size_t i = 0; i < started.size(); ++i) {
            if (i == running)
                continue;
            EXPECT_EQ(status[i], 1) << i;
            EXPECT_EQ(console(i), kAnother) << i;
        }
        const pid_t pid = started[running];
        ASSERT_TRUE(waitFor([&] { return pidText() == std::to_string(pid); })) << pidText();
        if (!row.whileRunning) {
            ASSERT_TRUE(testsupport::waitForFirstPoll(root)) << logs("kavriservice");
        } else {
            // The running service holds the file at the name again, its own
            // 0600 one, by its next poll.
            EXPECT_TRUE(waitFor([&] { return flockHolders(lockFile).count(pid) == 1; }, kPollLimitMs))
                << logs("kavriservice");
            struct stat now {};
            EXPECT_TRUE(::lstat(lockFile.c_str(), &now) == 0 && (now.st_mode & 07777) == 0600 && now.st_nlink == 1);
        }
        EXPECT_EQ(endedCount(), started.size() - 1) << "a second service runs";
        EXPECT_EQ(pidText(), std::to_string(pid));
        EXPECT_FALSE(contains(logs("kavriservice"), "The pid file was removed or replaced")) << logs("kavriservice");
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(waitFor([&] { return ended(running); })) << logs("kavriservice");
        EXPECT_EQ(status[running], 0);
        EXPECT_FALSE(root.exists(kPidFile));
        EXPECT_EQ(kindAt(lockFile), row.left);
    }
    clear(lockFile);
}

// Something other than a regular file at the pid file's name: every one of
// several services started together is refused, with a line on the console
// and in the log, and the entry is left as it was, never opened.
TEST_F(ServiceLock, PidFileNameHoldingNoRegularFileIsRefusedAtStart) {
    processTimeScale.set("1000");
    const std::string pidFile = root.at(kPidFile);
    const std::string refusal =
        "The pid file /var/run/vmware/daemon-kavri-kavri.pid is not a regular file; the service does not start.\n";
    root.writeFile("/pidcopy", "1");
    const struct {
        const char *what;
        std::function<void()> make;
        mode_t kind;
    } rows[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(pidFile.c_str(), 0600), 0); }, S_IFIFO},
        {"a folder", [&] { ASSERT_EQ(::mkdir(pidFile.c_str(), 0700), 0); }, S_IFDIR},
        {"a dangling link", [&] { ASSERT_EQ(::symlink(root.at("/nowhere/pid").c_str(), pidFile.c_str()), 0); },
         S_IFLNK},
        {"a link to a file", [&] { ASSERT_EQ(::symlink(root.at("/pidcopy").c_str(), pidFile.c_str()), 0); }, S_IFLNK},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        endAll();
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
        root.mkdirs("/var/run/vmware");
        clear(pidFile);
        ASSERT_NO_FATAL_FAILURE(row.make());
        ASSERT_NO_FATAL_FAILURE(startTogether(3, "1500"));
        ASSERT_TRUE(waitFor([&] { return endedCount() == started.size(); }, 30000)) << logs("kavriservice");
        size_t refused = 0;
        for (size_t i = 0; i < started.size(); ++i) {
            EXPECT_EQ(status[i], 1) << i;
            // One that asked while another held the lock to its refusal.
            EXPECT_TRUE(console(i) == refusal || console(i) == kAnother) << i << ": " << console(i);
            refused += console(i) == refusal ? 1 : 0;
        }
        EXPECT_GE(refused, 1u);
        const std::string log = logs("kavriservice");
        EXPECT_TRUE(logged(log, "ERROR", refusal.substr(0, refusal.size() - 1))) << log;
        EXPECT_FALSE(contains(log, "Starting polling loop")) << log;
        EXPECT_EQ(kindAt(pidFile), row.kind);
    }
    clear(pidFile);
    EXPECT_EQ(root.readFile("/pidcopy"), "1");
}

// The service's own lock, as its process holds it: the name of the abstract
// socket it listens on.
std::string heldLockName(pid_t service) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(service) + "/fd";
    for (int fd = 0; fd < 1024; ++fd) {
        char target[64] = {};
        const std::string path = fds + "/" + std::to_string(fd);
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n > 8 && std::strncmp(target, "socket:[", 8) == 0)
            inodes.insert(std::string(target + 8, static_cast<size_t>(n) - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::vector<std::string> words;
        size_t at = 0;
        while (at < line.size()) {
            const size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos)
                break;
            const size_t end = line.find(' ', start);
            words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            at = end == std::string::npos ? line.size() : end;
        }
        if (words.size() >= 8 && inodes.count(words[6]) && words[7].size() > 1 && words[7][0] == '@' &&
            words[7].find("kavri") != std::string::npos)
            return words[7].substr(1);
    }
    return std::string();
}

// A child holding the service's lock as user `uid` when not -1: the abstract
// socket `name`, listening or not, or with `file` the lock of that file; -1
// when it could not be started. It signals through the pipe once it holds it.
pid_t holdLock(const std::string &name, const std::string &file, int uid, bool listening) {
    return testsupport::holderChild([&] {
        if (uid >= 0 && (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0))
            return false;
        if (!file.empty())
            return testsupport::flockFile(file);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
               (!listening || ::listen(fd, 4) == 0);
    });
}

// What holds the service's lock at its start: another user's process on the
// lock's name, which any local user may bind, is named in a warning and not
// obeyed; a process of this user that is no service, on the name or on the
// lock file, refuses the start with the holder named on the console.
TEST_F(ServiceLock, WhatHoldsTheLockAtStart) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    std::string name;
    {
        testsupport::KavriService service(root, program);
        ASSERT_TRUE(service.waitForFirstPoll()) << logs("kavriservice");
        name = heldLockName(service.pid());
        EXPECT_EQ(service.stop(), 0);
    }
    ASSERT_FALSE(name.empty()) << "the service holds no abstract socket";
    const std::string self = std::to_string(::geteuid());
    const std::string notOurs =
        ", not by a service of this tool; end that process, then start the service again; the service does not start.\n";
    const struct {
        const char *what;
        int uid; // -1: this user
        bool onFile, listening;
        std::string lock; // named in the refusal; empty: the service runs
    } rows[] = {
        {"another user listening on the name", 65534, false, true, ""},
        {"this user's socket bound to the name", -1, false, false, name},
        {"this user's process holding the lock file", -1, true, false, kLockFile},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.uid >= 0 && ::geteuid() != 0) {
            std::printf("skipped: %s needs root\n", row.what);
            continue;
        }
        clear(root.at(kLockFile));
        const pid_t holder = holdLock(name, row.onFile ? root.at(kLockFile) : "", row.uid, row.listening);
        ASSERT_GT(holder, 0);
        started.push_back(holder);
        status.push_back(-1);
        const std::string held = "is held by process " + std::to_string(holder) + " of user ";
        if (row.lock.empty()) {
            testsupport::KavriService service(root, program);
            EXPECT_TRUE(waitFor([&] { return pidText() == std::to_string(service.pid()); })) << logs("kavriservice");
            EXPECT_TRUE(logged(logs("kavriservice"), "WARN",
                               "The service's instance lock " + name + " " + held + std::to_string(row.uid) +
                                   ", not by a service of this tool; it is not obeyed"))
                << logs("kavriservice");
            EXPECT_EQ(service.stop(), 0);
        } else {
            const auto r = run({"/svc"});
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_EQ(r.out, "The service's instance lock " + row.lock + " " + held + self + notOurs);
            EXPECT_FALSE(root.exists(kPidFile));
        }
        endAll();
    }
    clear(root.at(kLockFile));
}

// A service held between taking the lock's name and answering on it keeps a
// second one out, which is refused as beside a running service.
TEST_F(ServiceLock, ServiceBetweenTakingItsNameAndAnsweringKeepsASecondOut) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    root.writeFile("/gate/armed", "");
    testsupport::KavriService first(root, program, {{"KAVRI_TEST_LOCK_ANSWER_GATE", root.at("/gate")}});
    ASSERT_TRUE(waitFor([&] { return root.exists("/gate/reached"); })) << logs("kavriservice");
    ASSERT_NO_FATAL_FAILURE(startTogether(1, "0"));
    EXPECT_TRUE(waitFor([&] { return ended(0); }, 30000)) << "a second service runs";
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(console(0), kAnother);
    ::unlink(root.at("/gate/reached").c_str());
    EXPECT_TRUE(waitFor([&] { return pidText() == std::to_string(first.pid()); })) << pidText();
    EXPECT_EQ(first.stop(), 0);
}

// The pids /proc/locks names for an flock on the file at `path`.
std::set<pid_t> flockHolders(const std::string &path) {
    std::set<pid_t> pids;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return pids;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino);
    for (std::string line; std::getline(locks, line);) {
        // "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"
        std::istringstream words(line);
        std::string n, kind, advisory, access, pid, where;
        if (words >> n >> kind >> advisory >> access >> pid >> where && kind == "FLOCK" &&
            where.size() > inode.size() && where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
            pids.insert(static_cast<pid_t>(std::atoi(pid.c_str())));
    }
    return pids;
}

// A child holding an flock on the file at `path`, opened read-only as root:
// as user `uid` when not -1 (a descriptor kept from when the file could be
// read), or as an earlier release's service shows itself, a program named
// kavri run with an argument ending in /svc (`service`, a script that
// waits). It leads a process group of its own; -1 when it did not start.
pid_t holdFile(const std::string &path, int uid, const std::string &service) {
    return testsupport::holderChild(
        [&] {
            ::setpgid(0, 0);
            return testsupport::flockReadOnlyAs(path, uid) >= 0;
        },
        [&] {
            if (!service.empty())
                ::execl("/bin/sh", "kavri", service.c_str(), static_cast<char *>(nullptr));
        });
}

// A lock file that is no regular file of the service's user at mode 0600
// with one link (readable by others or by a group, a second link, another
// user's) is never changed: a new file takes its name, so that another
// user's descriptor of the old one holds nothing the service heeds. A holder
// of another user is not obeyed; a root process that is no service refuses
// the start, an earlier release's service keeps it out, both leaving the
// file as it is.
TEST_F(ServiceLock, LockFileUnfitToBeLockedIsReplacedNeverChanged) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    if (::geteuid() != 0) {
        std::printf("skipped: the files and holders of another user need root\n");
        return;
    }
    const std::string lockFile = root.at(kLockFile), other = root.at("/precious");
    root.writeFile("/svc", "sleep 3600\n", 0755);
    const struct {
        const char *what;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        bool secondLink;
    } files[] = {
        {"at 0644", 0644, 0, 0, false},
        {"at 0640 of another user's group", 0640, 0, 65534, false},
        {"at 0600 with two links", 0600, 0, 0, true},
        {"owned by another user", 0600, 65534, 65534, false},
    };
    enum Holder { None, Stranger, RootProcess, EarlierService };
    const struct {
        const char *what;
        Holder holder;
    } holders[] = {{"no holder", None},
                   {"another user's read-only flock", Stranger},
                   {"a root process that is no service", RootProcess},
                   {"an earlier release's service", EarlierService}};
    for (const auto &file : files) {
        for (const auto &h : holders) {
            SCOPED_TRACE(std::string(file.what) + ", " + h.what);
            clear(lockFile);
            ::unlink(other.c_str());
            ::unlink(root.at(kPidFile).c_str());
            root.writeFile(kLockFile, "precious\n");
            ASSERT_EQ(::chown(lockFile.c_str(), file.uid, file.gid), 0);
            ASSERT_EQ(::chmod(lockFile.c_str(), file.mode), 0);
            if (file.secondLink) {
                ASSERT_EQ(::link(lockFile.c_str(), other.c_str()), 0);
            }
            // The old file as the test keeps it.
            const int old = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(old, 0);
            struct stat before {};
            ASSERT_EQ(::fstat(old, &before), 0);
            pid_t holder = 0;
            if (h.holder != None) {
                holder = holdFile(lockFile, h.holder == Stranger ? 65534 : -1,
                                  h.holder == EarlierService ? root.at("/svc") : "");
                ASSERT_GT(holder, 0);
            }
            if (h.holder == None || h.holder == Stranger) {
                testsupport::KavriService service(root, program);
                EXPECT_TRUE(waitFor([&] { return pidText() == std::to_string(service.pid()); }))
                    << logs("kavriservice");
                struct stat now {};
                ASSERT_EQ(::lstat(lockFile.c_str(), &now), 0);
                EXPECT_TRUE(S_ISREG(now.st_mode));
                EXPECT_NE(now.st_ino, before.st_ino);
                EXPECT_EQ(now.st_mode & 07777, 0600u);
                EXPECT_EQ(now.st_uid, ::geteuid());
                EXPECT_EQ(now.st_nlink, 1u);
                EXPECT_EQ(flockHolders(lockFile).count(service.pid()), 1u) << "the service holds not the new file";
                EXPECT_TRUE(contains(logs("kavriservice"), "a new lock file takes its name")) << logs("kavriservice");
                EXPECT_EQ(service.stop(), 0);
            } else {
                const auto r = run({"/svc"});
                EXPECT_EQ(r.exitCode, 1) << r.out;
                EXPECT_EQ(r.out, h.holder == EarlierService
                                     ? std::string(kAnother)
                                     : "The service's instance lock " + std::string(kLockFile) +
                                           " is held by process " + std::to_string(holder) +
                                           " of user 0, not by a service of this tool; end that process, then start "
                                           "the service again; the service does not start.\n");
                struct stat now {};
                ASSERT_EQ(::lstat(lockFile.c_str(), &now), 0);
                EXPECT_EQ(now.st_ino, before.st_ino);
                EXPECT_FALSE(root.exists(kPidFile));
            }
            // The old file: its contents, mode, owner and other link as they were.
            struct stat after {};
            ASSERT_EQ(::fstat(old, &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            char bytes[64] = {};
            EXPECT_EQ(::pread(old, bytes, sizeof bytes, 0), 9);
            EXPECT_STREQ(bytes, "precious\n");
            if (file.secondLink) {
                struct stat linked {};
                ASSERT_EQ(::lstat(other.c_str(), &linked), 0);
                EXPECT_EQ(linked.st_ino, before.st_ino);
            }
            ::close(old);
            if (holder > 0) {
                ::kill(-holder, SIGKILL);
                ::waitpid(holder, nullptr, 0);
            }
        }
    }
    clear(lockFile);
    ::unlink(other.c_str());
}

// A lock file others may open, its flock held by another user through a
// descriptor passed into a socket and closed (no process holds it open, so
// none can be named): not obeyed, a new lock file takes its name.
TEST_F(ServiceLock, UnfitLockFileHeldByAProcessThatCannotBeNamedIsReplaced) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    if (::geteuid() != 0) {
        std::printf("skipped: a holder of another user needs root\n");
        return;
    }
    const std::string lockFile = root.at(kLockFile);
    clear(lockFile);
    root.writeFile(kLockFile, "precious\n", 0644);
    struct stat before {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);
    const pid_t holder = testsupport::holderChild([&] {
        const int fd = testsupport::flockReadOnlyAs(lockFile, 65534);
        int pair[2];
        if (fd < 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return false;
        char byte = 'x', control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{&byte, 1};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        return ::sendmsg(pair[0], &message, 0) == 1 && ::close(fd) == 0;
    });
    ASSERT_GT(holder, 0);
    {
        testsupport::KavriService service(root, program);
        EXPECT_TRUE(waitFor([&] { return pidText() == std::to_string(service.pid()); })) << logs("kavriservice");
        struct stat now {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, before.st_ino);
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        EXPECT_EQ(flockHolders(lockFile).count(service.pid()), 1u) << "the service holds not the new file";
        // The logger wraps long lines, dropping a blank at the break: blanks do not count.
        const auto flat = [](std::string text) {
            text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
                       text.end());
            return text;
        };
        EXPECT_TRUE(contains(flat(logs("kavriservice")),
                             flat("held by a process that cannot be named and not fit to be locked (its mode is 0644); "
                                  "it is not obeyed: a new lock file takes its name")))
            << logs("kavriservice");
        EXPECT_EQ(service.stop(), 0);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    clear(lockFile);
}

} // namespace
