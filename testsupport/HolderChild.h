#pragma once
// A forked child that takes hold of something (a lock, a socket name) and
// keeps it until it is killed, for tests of what a program does beside a
// holder.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testsupport {

// A child that runs `take` and, once that answers true, tells the parent
// through a pipe and waits until it is killed; `then`, when given, runs in
// the child after that (an exec in place of the wait). Answers the child's
// pid once it holds what it took, else -1 (none started, or `take` failed:
// the child is reaped).
inline pid_t holderChild(const std::function<bool()> &take, const std::function<void()> &then = {}) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (!take() || ::write(ready[1], "r", 1) != 1)
            ::_exit(1);
        ::close(ready[1]);
        if (then)
            then();
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    const bool held = pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (pid > 0 && !held) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Takes the flock of the file at `path` in this process, creating it at
// mode 0600 and not following a link; the descriptor stays open. False when
// it could not.
inline bool flockFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
}

// Opens the file at `path` read-only, not following a link, then becomes
// user `uid` (not when -1) and takes its flock: a descriptor kept from when
// the file could be read. The descriptor, or -1 when it could not.
inline int flockReadOnlyAs(const std::string &path, int uid) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0 || (uid >= 0 && (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)) ||
        ::flock(fd, LOCK_EX) != 0)
        return -1;
    return fd;
}

// A child holding, as user `uid`, the flock of the file at `path` opened
// read-only (see flockReadOnlyAs) until it is killed; -1 when none started.
inline pid_t holdReadOnlyAs(const std::string &path, int uid) {
    return holderChild([&] { return flockReadOnlyAs(path, uid) >= 0; });
}

// A child holding the flock of the file at `path` (see flockFile) until it
// is killed; -1 when none could be started.
inline pid_t holdLockFile(const std::string &path) {
    return holderChild([&] { return flockFile(path); });
}

} // namespace testsupport
