/*
 * Waits that end at a stop, at their limit or with the wait around them, together with the file
 * locks and /proc lookups built on them. A StopAwareWait links itself to the innermost one of its
 * thread, and goesOn() alone decides when it ends; pause(), blockingCall() and poll() loop around
 * it. blockingCall() runs a system call under a timer signal sent to its own thread, so that the
 * call returns EINTR and goesOn() can look again. lockFileWaiting() tries the lock first and
 * builds a wait only when it is held, with a subject that names the holder found through /proc.
 */
#include "StopAwareWait.h"

#include "FileOpen.h"
#include "StopRequest.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace kavri::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the stop request.
constexpr milliseconds kLook{50};
// The signal that interrupts a wait's blocking call; it reaches only the
// waiting thread, and only while it is in the call.
constexpr int kWakeSignal = SIGURG;

// Atomic, since waits on several threads may read it while it is set.
std::atomic<void (*)(const std::string &)> s_reporter{nullptr};
// Head of this thread's chain of nested waits. Each wait keeps the former head in outer_ and puts
// it back, so waits must be destroyed in the reverse order of their making.
thread_local StopAwareWait *t_innermost = nullptr;
thread_local int t_putOff = 0;

// Does nothing, but must be installed: SIGURG is ignored by default, and an ignored signal
// interrupts no call.
void wake(int) {}

// Sends the wake signal to this thread every look while it lives.
class WakeTimer {
public:
    // The signal is blocked before the timer is armed, so a tick outside around() stays pending
    // instead of interrupting something else.
    WakeTimer() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            struct sigaction action {};
            action.sa_handler = &wake;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0; // no restart: the call returns EINTR
            ::sigaction(kWakeSignal, &action, nullptr);
        });
        sigemptyset(&wakeSet_);
        sigaddset(&wakeSet_, kWakeSignal);
        ::pthread_sigmask(SIG_BLOCK, &wakeSet_, &before_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kWakeSignal;
        event.sigev_notify_thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
        // On failure armed_ stays false, which keeps the destructor from deleting a timer that
        // does not exist.
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            return;
        const long ns = static_cast<long>(std::chrono::nanoseconds(kLook).count());
        // Periodic, not one shot: a tick handled just before the call blocks is lost on it, and
        // the next one, 50 ms later, interrupts it.
        const itimerspec every{{0, ns}, {0, ns}};
        armed_ = ::timer_settime(timer_, 0, &every, nullptr) == 0;
        if (!armed_)
            ::timer_delete(timer_);
    }
    // Runs after blockingCall() has set its result, so errno is put back for the caller to read.
    ~WakeTimer() {
        const int e = errno;
        if (armed_)
            ::timer_delete(timer_);
        // What the timer sent last is taken here, not by a later call.
        const timespec none{0, 0};
        // Must stand between deleting the timer and restoring the mask: no new tick can come any
        // more, and one still pending would be delivered as soon as the signal is unblocked. The
        // zero time-out ends the loop when nothing is pending.
        while (::sigtimedwait(&wakeSet_, nullptr, &none) == kWakeSignal) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = e;
    }
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;

    // The call, with the wake signal let through to it alone.
    int around(const std::function<int()> &call) {
        ::pthread_sigmask(SIG_UNBLOCK, &wakeSet_, nullptr);
        const int rc = call();
        // Kept across the mask change, because blockingCall() tells an interruption from a real
        // error by it.
        const int e = errno;
        ::pthread_sigmask(SIG_BLOCK, &wakeSet_, nullptr);
        errno = e;
        return rc;
    }

private:
    sigset_t wakeSet_{};
    sigset_t before_{};
    timer_t timer_{};
    bool armed_ = false;
};

} // namespace

void setWaitReporter(void (*reporter)(const std::string &line)) { s_reporter = reporter; }

PutOffWhenBusy::PutOffWhenBusy() { ++t_putOff; }
PutOffWhenBusy::~PutOffWhenBusy() { --t_putOff; }
bool putOffWhenBusy() { return t_putOff > 0; }

void sayWaitingFor(const std::string &subject) {
    // Loaded once, so that the pointer tested is the pointer called.
    if (void (*reporter)(const std::string &) = s_reporter.load())
        reporter("waiting for " + subject);
}

// The limit counts from here, not from the first goesOn().
StopAwareWait::StopAwareWait(WaitSubject subject, milliseconds limit)
    : subject_(std::move(subject)), limit_(limit), start_(Clock::now()), outer_(t_innermost) {
    t_innermost = this;
}

// The empty subject makes due() false for this wait; goesOn() still asks the outer wait, which
// says its own.
StopAwareWait::StopAwareWait(OuterSubject, milliseconds limit) : StopAwareWait(WaitSubject(), limit) {}

StopAwareWait::~StopAwareWait() { t_innermost = outer_; }

milliseconds StopAwareWait::elapsed() const { return std::chrono::duration_cast<milliseconds>(Clock::now() - start_); }

// With a limit of 200 ms and 150 ms gone this is 50 ms; past the limit it is 0, never negative,
// which poll would take as no time-out.
milliseconds StopAwareWait::left() const {
    if (limit_.count() < 0)
        return kLook;
    return std::max(milliseconds(0), limit_ - elapsed());
}

bool StopAwareWait::due() const { return subject_ && !said_ && elapsed() >= kSayWaitAfter; }

void StopAwareWait::sayWhenDue() {
    if (!due())
        return;
    said_ = true;
    sayWaitingFor(subject_());
}

// An end is final: once end_ is set, later calls answer false without looking again. The stop is
// tested before the limit, so a wait that meets both reports Stopped.
bool StopAwareWait::goesOn() {
    if (end_ != End::Going)
        return false;
    if (stopRequested()) {
        // The last attempt's requests wait for what they need, briefly.
        const Clock::time_point now = Clock::now();
        // The time of the last attempt runs from when this wait first sees it, not from when the
        // attempt began. First seen at 10 s, the wait ends at the first look from 16 s on.
        if (inLastAttempt() && !lastAttemptSeenSet_) {
            lastAttemptSeen_ = now;
            lastAttemptSeenSet_ = true;
        }
        if (!inLastAttempt() || now - lastAttemptSeen_ >= kLastAttemptWait) {
            end_ = End::Stopped;
            return false;
        }
    }
    // A limit of 0 ends the wait at its first look; a negative one never does.
    if (limit_.count() >= 0 && elapsed() >= limit_) {
        end_ = End::TimedOut;
        return false;
    }
    // Asks up the whole chain, so an outer limit also bounds this wait and an outer subject is
    // said from here. The outer reason is taken over: end() may say TimedOut although this wait's
    // own limit has not passed.
    if (outer_ && !outer_->goesOn()) {
        end_ = outer_->end();
        return false;
    }
    sayWhenDue();
    return true;
}

// A pause of 120 ms sleeps about 50, 50 and 20 ms. The rest is worked out anew from the fixed end
// each time, so a sleep cut short by a signal does not shorten the pause. goesOn() comes before
// the time test, so even a pause of 0 answers false for an ended wait.
bool StopAwareWait::pause(milliseconds d) {
    const Clock::time_point until = Clock::now() + d;
    while (goesOn()) {
        const auto rest = until - Clock::now();
        if (rest.count() <= 0)
            return true;
        const long long ns = std::min<std::chrono::nanoseconds>(rest, kLook).count();
        const timespec step{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
        ::nanosleep(&step, nullptr);
    }
    return false;
}

int StopAwareWait::blockingCall(const std::function<int()> &call) {
    if (!goesOn()) {
        errno = EINTR;
        return -1;
    }
    WakeTimer timer;
    for (;;) {
        const int rc = timer.around(call);
        // Success and real errors go straight to the caller; only an interruption, by the timer or
        // by another signal, leads to another look.
        if (rc != -1 || errno != EINTR)
            return rc;
        // errno is set again, since saying the subject in goesOn() may have changed it.
        if (!goesOn()) {
            errno = EINTR;
            return -1;
        }
    }
}

int StopAwareWait::poll(pollfd *fds, nfds_t count) {
    for (;;) {
        // left() is read inside the call, so a retry after an interruption gets only the time that
        // remains. At least 1 ms is given, so that the last fraction before the limit does not
        // become a busy loop.
        const int rc = blockingCall([&] {
            // Within what is left of the limit, and in steps when there is none.
            return ::poll(fds, count, static_cast<int>(std::max<long long>(1, left().count())));
        });
        if (rc < 0 && errno == EINTR)
            return 0;
        // A 0 from poll only means that this step ran out; the loop goes on until the wait itself
        // ends.
        if (rc != 0 || !goesOn())
            return rc;
    }
}

int pollNow(pollfd *fds, nfds_t count) {
    int rc;
    do {
        rc = ::poll(fds, count, 0);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// With nothing arrived this is -1 with EAGAIN; 0 from a stream socket means that the peer has
// closed its side.
ssize_t receiveNow(int fd, void *buffer, size_t size, int flags) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, flags | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

std::vector<pid_t> processesHolding(dev_t device, ino_t inode, bool socket) {
    std::vector<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Names that are no process number, such as "self", and this process itself are passed
        // over.
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const std::string fds = std::string("/proc/") + e->d_name + "/fd";
        const int folder = ::open(fds.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // fdopendir takes over the descriptor on success, and closedir then closes it; only on
        // failure is it closed here.
        DIR *list = folder >= 0 ? ::fdopendir(folder) : nullptr;
        if (!list) {
            if (folder >= 0)
                ::close(folder);
            continue;
        }
        while (const dirent *fd = ::readdir(list)) {
            struct stat st {};
            // A descriptor's link is looked at, never opened.
            if (fd->d_name[0] == '.' || ::fstatat(::dirfd(list), fd->d_name, &st, 0) != 0 || st.st_ino != inode)
                continue;
            // A file must match on the device too, since inode numbers repeat between file
            // systems; for a socket `device` is not used.
            if (socket ? S_ISSOCK(st.st_mode) : (S_ISREG(st.st_mode) && st.st_dev == device)) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
        }
        ::closedir(list);
    }
    ::closedir(proc);
    return found;
}

namespace {

// The process /proc/locks names as the taker of the whole-file lock on the
// inode (not a waiter's line); 0 when none.
pid_t flockTaker(ino_t inode) {
    std::string locks;
    if (!readInputFile("/proc/locks", 16u << 20, locks))
        return 0;
    // The colon keeps inode 42 from matching a field that ends in ":142". The device is not
    // compared here; flockHolders() uses the answer only if it is among the holders it found by
    // device and inode.
    const std::string tail = ":" + std::to_string(inode);
    std::istringstream lines(locks);
    for (std::string line; std::getline(lines, line);) {
        // "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"; "N: -> FLOCK ..." is a waiter.
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, where;
        // On a waiter's line the second field is "->", so the test for FLOCK drops it.
        if (!(fields >> id >> kind >> mode >> access >> pid >> where) || kind != "FLOCK" ||
            where.size() <= tail.size() || where.compare(where.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const long taker = std::strtol(pid.c_str(), nullptr, 10);
        if (taker > 0)
            return static_cast<pid_t>(taker);
    }
    return 0;
}

// Whether a descriptor of `pid` on the inode carries a whole-file lock:
// its entry in /proc/PID/fdinfo lists the locks of its open file.
bool holdsFlock(pid_t pid, dev_t device, ino_t inode) {
    // Having the file open is not enough, so each matching descriptor is looked at: a process may
    // have the file open twice, with the lock on one only.
    const std::string base = "/proc/" + std::to_string(pid);
    const int folder = ::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *list = folder >= 0 ? ::fdopendir(folder) : nullptr;
    if (!list) {
        if (folder >= 0)
            ::close(folder);
        return false;
    }
    bool holds = false;
    while (const dirent *fd = ::readdir(list)) {
        struct stat st {};
        if (fd->d_name[0] == '.' || ::fstatat(::dirfd(list), fd->d_name, &st, 0) != 0 || st.st_ino != inode ||
            st.st_dev != device || !S_ISREG(st.st_mode))
            continue;
        std::string info;
        if (readInputFile(base + "/fdinfo/" + fd->d_name, 1u << 20, info) &&
            info.find("\nlock:") != std::string::npos && info.find("FLOCK") != std::string::npos) {
            holds = true;
            break;
        }
    }
    ::closedir(list);
    return holds;
}

} // namespace

std::vector<pid_t> flockHolders(int fd) {
    std::vector<pid_t> holders;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return holders;
    for (const pid_t pid : processesHolding(st.st_dev, st.st_ino, false))
        if (holdsFlock(pid, st.st_dev, st.st_ino))
            holders.push_back(pid);
    // Of those sharing the lock, the one that took it.
    const pid_t taker = flockTaker(st.st_ino);
    // Moves the taker to the front and keeps the order of the rest: 12, 30, 45 with taker 45
    // becomes 45, 12, 30. A taker of 0 is never found.
    const auto at = std::find(holders.begin(), holders.end(), taker);
    if (at != holders.end())
        std::rotate(holders.begin(), at, at + 1);
    return holders;
}

std::string lockWaitSubject(const std::string &name, int fd) {
    const std::vector<pid_t> holders = flockHolders(fd);
    return holders.empty() ? name + ", held by another process"
                           : name + ", held by process " + std::to_string(holders.front());
}

// Only an interruption is tried again; a lock held elsewhere comes back at once as EWOULDBLOCK.
int tryLockFile(int fd, bool exclusive) {
    int rc;
    do {
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int unlockFile(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_UN);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int lockFileWaiting(int fd, const std::string &name, milliseconds limit, bool exclusive) {
    const int rc = tryLockFile(fd, exclusive);
    // Errors other than a held lock, such as a bad descriptor, are returned without waiting.
    if (rc == 0 || errno != EWOULDBLOCK)
        return rc;
    StopAwareWait wait([fd, name] { return lockWaitSubject(name, fd); }, limit);
    return wait.blockingCall([fd, exclusive] { return ::flock(fd, exclusive ? LOCK_EX : LOCK_SH); });
}

} // namespace kavri::platform
