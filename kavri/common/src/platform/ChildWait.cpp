#include "ChildWait.h"

#include "StopRequest.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace kavri::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the child is looked at.
constexpr milliseconds kStep{20};

// True once the child has ended (it is not reaped: its pid still names its
// group); also when it cannot be waited for.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0)
        return info.si_pid == pid;
    return errno != EINTR;
}

void nap() {
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(kStep).count())};
    ::nanosleep(&pause, nullptr);
}

// A host command: it runs to its end unless an end is requested.
int awaitCommand(pid_t pid, const ChildWaitRule &rule, bool &ended) {
    bool termSent = false, killSent = false;
    // A stop that came before the command started was said before.
    bool stopSeen = stopRequested();
    Clock::time_point termAt;
    while (!hasEnded(pid)) {
        if (!stopSeen && stopRequested()) {
            stopSeen = true;
            if (!endRequested() && !rule.atStop.empty())
                sayWaitingFor(rule.atStop);
        }
        if (endRequested()) {
            if (!termSent) {
                ::killpg(pid, SIGTERM);
                termSent = true;
                termAt = Clock::now();
            } else if (!killSent && Clock::now() - termAt >= rule.grace) {
                ::killpg(pid, SIGKILL);
                killSent = true;
            }
        }
        nap();
    }
    if (endRequested()) {
        // Children of the command that outlived it.
        ::killpg(pid, SIGKILL);
        ended = true;
    }
    return reapChild(pid);
}

// A query: a stop that comes while it runs, or its limit, ends it.
int awaitQuery(pid_t pid, const ChildWaitRule &rule, bool &ended) {
    const bool stoppedBefore = stopRequested();
    const std::string subject = rule.name + " to answer";
    StopAwareWait wait([subject] { return subject; }, rule.limit);
    for (;;) {
        if (hasEnded(pid))
            break;
        // Started after a stop, it is ended only by an end request.
        const bool goesOn =
            stoppedBefore ? !endRequested() && (rule.limit.count() < 0 || wait.elapsed() < rule.limit) : wait.goesOn();
        if (!goesOn) {
            ::killpg(pid, SIGKILL);
            ended = true;
            break;
        }
        nap();
    }
    const int status = reapChild(pid);
    if (ended)
        ::killpg(pid, SIGKILL);
    return status;
}

} // namespace

int awaitChild(pid_t pid, const ChildWaitRule &rule, bool &ended) {
    ended = false;
    return rule.query ? awaitQuery(pid, rule, ended) : awaitCommand(pid, rule, ended);
}

int reapChild(pid_t pid) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped == pid ? status : -1;
}

} // namespace kavri::platform
