#pragma once
// The one wait of a run for what another party holds or does: a lock
// file's holder, a free channel node, the controller's answer, a service's
// start or stop. It ends once a stop is requested (StopRequest.h), within a
// fraction of a second whichever thread took the signal, or once its limit
// has passed; when it has gone on for a few seconds it says once, on the
// console and in the log, what it waits for. In the last attempt after a
// stop it goes on for at most the last attempt's time.
//
// Waits nest: a wait made inside another (a device read inside the wait for
// the controller's answer) ends with it; one made with kOuterSubject says
// the outer one's subject, which the outer wait says.
#include <chrono>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavri::platform {

// What a wait waits for, as it is said after "waiting for ": made when it is
// said, so that it names the holder of that moment.
using WaitSubject = std::function<std::string()>;

// Says "waiting for ..." on the console and in the log; the program sets it
// once both are up. Unset: the waits say nothing.
void setWaitReporter(void (*reporter)(const std::string &line));

// Says "waiting for SUBJECT" at once, as a wait does when it is due: what a
// run waits for after a stop before it can end.
void sayWaitingFor(const std::string &subject);

// How long a wait goes on before it says what it waits for.
inline constexpr std::chrono::milliseconds kSayWaitAfter{3000};
// How long a wait goes on in the last attempt after a stop.
inline constexpr std::chrono::milliseconds kLastAttemptWait{6000};
// No limit but a stop.
inline constexpr std::chrono::milliseconds kNoWaitLimit{-1};

class StopAwareWait {
public:
    enum class End { Going, Stopped, TimedOut };
    // The subject of a wait made inside another that waits for the same.
    struct OuterSubject {};
    static constexpr OuterSubject kOuterSubject{};

    // `limit` in real time (the time scale never shortens it).
    explicit StopAwareWait(WaitSubject subject, std::chrono::milliseconds limit = kNoWaitLimit);
    // A wait inside another: the outer one says what both wait for.
    explicit StopAwareWait(OuterSubject, std::chrono::milliseconds limit = kNoWaitLimit);
    ~StopAwareWait();
    StopAwareWait(const StopAwareWait &) = delete;
    StopAwareWait &operator=(const StopAwareWait &) = delete;

    // True while the wait may go on; says its subject once when it is due.
    bool goesOn();
    // Pauses for `d` (real time) or until the wait ends; answers goesOn().
    bool pause(std::chrono::milliseconds d);
    // Makes the blocking system call `call` (an flock, a poll) again after
    // each interruption until it returns anything but -1 with EINTR or the
    // wait ends: a signal of the wait's own interrupts the call often enough
    // for a stop to end it at once. Its last result; -1 with EINTR when the
    // wait ended it (`end()` says why).
    int blockingCall(const std::function<int()> &call);
    // Waits for one of `fds` to be ready, as poll does, until the wait ends:
    // poll's answer; 0 once the wait has ended first (`end()` says why).
    int poll(pollfd *fds, nfds_t count);
    // What is left of the limit (a call's own time-out); the look interval
    // when there is no limit.
    std::chrono::milliseconds left() const;
    End end() const { return end_; }
    std::chrono::milliseconds elapsed() const;

private:
    bool due() const;
    void sayWhenDue();

    WaitSubject subject_;
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastAttemptSeen_{};
    bool lastAttemptSeenSet_ = false;
    bool said_ = false;
    End end_ = End::Going;
    StopAwareWait *outer_ = nullptr;
};

// Looks at `fds` without waiting: poll with no time.
int pollNow(pollfd *fds, nfds_t count);
// Takes from the socket at `fd` what has arrived, without waiting (recv
// with MSG_DONTWAIT added to `flags`).
ssize_t receiveNow(int fd, void *buffer, size_t size, int flags = 0);

// While one lives, this thread does not wait for a resource that other
// processes hold (a free channel node of the controller): what needs it
// fails at once and is put off by its caller (a record kept for a later
// send). A wait for an answer is no such wait. Scopes nest.
class PutOffWhenBusy {
public:
    PutOffWhenBusy();
    ~PutOffWhenBusy();
    PutOffWhenBusy(const PutOffWhenBusy &) = delete;
    PutOffWhenBusy &operator=(const PutOffWhenBusy &) = delete;
};
// True while such a scope lives on this thread.
bool putOffWhenBusy();

// The processes but this one holding a descriptor on the regular file
// (`socket` false: its device and inode) or the socket (its inode), as far
// as this user may look into them.
std::vector<pid_t> processesHolding(dev_t device, ino_t inode, bool socket);
// The processes that hold a whole-file lock (flock) on the file open at
// `fd` now, this one left out: the ones whose open file carries the lock,
// the one that took it first when it still lives (a holder may have handed
// its descriptor to a child and ended); empty when none can be named.
std::vector<pid_t> flockHolders(int fd);
// "NAME, held by process N" (or "by another process" when none can be
// named): the subject of a wait for the lock on the file open at `fd`.
std::string lockWaitSubject(const std::string &name, int fd);
// Takes the whole-file lock (exclusive, or shared) on the file open at `fd`
// when it is free, without waiting: 0; -1 with EWOULDBLOCK while another
// process holds it.
int tryLockFile(int fd, bool exclusive = true);
// Lets go of the whole-file lock on the file open at `fd`.
int unlockFile(int fd);
// Takes the whole-file lock on the file open at `fd`: at once when it is
// free, else as long as another process holds it, unless the wait ends
// first (a stop); it says "waiting for NAME, held by process N". 0 when
// taken; -1 with errno otherwise (EINTR: the wait ended).
int lockFileWaiting(int fd, const std::string &name, std::chrono::milliseconds limit = kNoWaitLimit,
                    bool exclusive = true);

} // namespace kavri::platform
