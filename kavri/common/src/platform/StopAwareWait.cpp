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
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

std::atomic<void (*)(const std::string &)> s_reporter{nullptr};
thread_local StopAwareWait *t_innermost = nullptr;

void wake(int) {}

// Sends the wake signal to this thread every look while it lives.
class WakeTimer {
public:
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
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            return;
        const long ns = static_cast<long>(std::chrono::nanoseconds(kLook).count());
        const itimerspec every{{0, ns}, {0, ns}};
        armed_ = ::timer_settime(timer_, 0, &every, nullptr) == 0;
        if (!armed_)
            ::timer_delete(timer_);
    }
    ~WakeTimer() {
        const int e = errno;
        if (armed_)
            ::timer_delete(timer_);
        // What the timer sent last is taken here, not by a later call.
        const timespec none{0, 0};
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

void sayWaitingFor(const std::string &subject) {
    if (void (*reporter)(const std::string &) = s_reporter.load())
        reporter("waiting for " + subject);
}

StopAwareWait::StopAwareWait(WaitSubject subject, milliseconds limit)
    : subject_(std::move(subject)), limit_(limit), start_(Clock::now()), outer_(t_innermost) {
    t_innermost = this;
}

StopAwareWait::~StopAwareWait() { t_innermost = outer_; }

milliseconds StopAwareWait::elapsed() const { return std::chrono::duration_cast<milliseconds>(Clock::now() - start_); }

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

bool StopAwareWait::goesOn() {
    if (end_ != End::Going)
        return false;
    if (stopRequested()) {
        // The last attempt's requests wait for what they need, briefly.
        const Clock::time_point now = Clock::now();
        if (inLastAttempt() && !lastAttemptSeenSet_) {
            lastAttemptSeen_ = now;
            lastAttemptSeenSet_ = true;
        }
        if (!inLastAttempt() || now - lastAttemptSeen_ >= kLastAttemptWait) {
            end_ = End::Stopped;
            return false;
        }
    }
    if (limit_.count() >= 0 && elapsed() >= limit_) {
        end_ = End::TimedOut;
        return false;
    }
    if (outer_ && !outer_->goesOn()) {
        end_ = outer_->end();
        return false;
    }
    sayWhenDue();
    return true;
}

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
        if (rc != -1 || errno != EINTR)
            return rc;
        if (!goesOn()) {
            errno = EINTR;
            return -1;
        }
    }
}

std::vector<pid_t> flockHolders(int fd) {
    std::vector<pid_t> sameDevice, sameInode;
    struct stat st {};
    std::string locks;
    if (::fstat(fd, &st) != 0 || !readInputFile("/proc/locks", 16u << 20, locks))
        return sameInode;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:", major(st.st_dev), minor(st.st_dev));
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::istringstream lines(locks);
    for (std::string line; std::getline(lines, line);) {
        // "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"; "N: -> FLOCK ..." is a waiter.
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, where;
        if (!(fields >> id >> kind >> mode >> access >> pid >> where) || kind != "FLOCK" ||
            where.size() <= inode.size() || where.compare(where.size() - inode.size(), inode.size(), inode) != 0)
            continue;
        const long holder = std::strtol(pid.c_str(), nullptr, 10);
        if (holder <= 0 || holder == ::getpid())
            continue;
        // A file system may name its device otherwise than stat does.
        (where.compare(0, std::string(device).size(), device) == 0 ? sameDevice : sameInode)
            .push_back(static_cast<pid_t>(holder));
    }
    return sameDevice.empty() ? sameInode : sameDevice;
}

std::string lockWaitSubject(const std::string &name, int fd) {
    const std::vector<pid_t> holders = flockHolders(fd);
    return holders.empty() ? name + ", held by another process"
                           : name + ", held by process " + std::to_string(holders.front());
}

int lockFileWaiting(int fd, const std::string &name, milliseconds limit) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno != EWOULDBLOCK)
        return rc;
    StopAwareWait wait([fd, name] { return lockWaitSubject(name, fd); }, limit);
    return wait.blockingCall([fd] { return ::flock(fd, LOCK_EX); });
}

} // namespace kavri::platform
