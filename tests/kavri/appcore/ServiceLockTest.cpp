// One service at a time: a lock file beside the pid file is held locked from
// the start-up gate on, so services started at the same instant leave one
// running, also when the pid file is written late, and whatever becomes of
// the pid file while one runs; a stop removes the pid file only when it
// names the service that stops.
#include "AppcoreTestUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

using appcoretest::KavriRoot;

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char *kPidFile = "/var/run/vmware/daemon-kavri-kavri.pid";

class ServiceLock : public KavriRoot {
protected:
    void TearDown() override {
        for (pid_t p : started)
            if (p > 0) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
        KavriRoot::TearDown();
    }
    // Starts `count` services that all leave the starting line when the
    // pipe they wait on is closed; each one's console goes to a file.
    void startTogether(int count, const std::string &pidWriteDelayMs) {
        int line[2];
        ASSERT_EQ(::pipe(line), 0);
        for (int i = 0; i < count; ++i) {
            const std::string console = root.at("/console" + std::to_string(i));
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
        }
        ::close(line[0]);
        ::close(line[1]);
    }
    std::string console(size_t i) const { return root.readFile("/console" + std::to_string(i)); }

    std::vector<pid_t> started;
};

// With the pid file's write delayed well past the others' gate, only one of
// three services started at once runs; the others are refused at the gate.
TEST_F(ServiceLock, ServicesStartedAtOnceLeaveOneRunning) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    ASSERT_NO_FATAL_FAILURE(startTogether(3, "1500"));
    std::vector<int> status(started.size(), -1);
    const auto ended = [&](size_t i) {
        int s = 0;
        if (status[i] == -1 && started[i] > 0 && ::waitpid(started[i], &s, WNOHANG) == started[i]) {
            status[i] = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            started[i] = -1;
        }
        return status[i] != -1;
    };
    const auto endedCount = [&] {
        size_t n = 0;
        for (size_t i = 0; i < started.size(); ++i)
            n += ended(i) ? 1 : 0;
        return n;
    };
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
             ::unlink(pidFile.c_str());
             ASSERT_EQ(::symlink(root.at("/pidcopy").c_str(), pidFile.c_str()), 0);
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
        if (row.writtenAgain) {
            EXPECT_TRUE(waitFor([&] { return pidText() == self; })) << pidText();
        } else {
            struct stat now {};
            ASSERT_EQ(::lstat(pidFile.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, changed.st_ino);
            EXPECT_EQ(S_ISLNK(now.st_mode), S_ISLNK(changed.st_mode));
        }
        // Back to a pid file of the service's own for the next row.
        ::unlink(root.at("/pidlink").c_str());
        ::unlink(pidFile.c_str());
        ASSERT_TRUE(waitFor([&] {
            struct stat now {};
            return pidText() == self && ::lstat(pidFile.c_str(), &now) == 0 && S_ISREG(now.st_mode);
        })) << pidText();
    }
    EXPECT_TRUE(contains(logs("kavriservice"), "The pid file was removed or replaced; it names this service again"))
        << logs("kavriservice");
    EXPECT_EQ(service.stop(), 0);
    EXPECT_FALSE(root.exists(kPidFile));
}

} // namespace
