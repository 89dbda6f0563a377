/*
 * Sleeps in short steps that a stop request ends, and offers test hooks that pause, kill or hold
 * the process. The hooks and the time scale read the environment on each call, and only when
 * KAVRI_TEST_SEAMS is defined; otherwise the scale is 1 and the hooks do nothing.
 * sleepUnlessStopped() divides its time by the scale, waitUnlessStopped() keeps real time, and
 * Stopwatch multiplies real time back up to match the scaled sleeps.
 */
#include "TimeScale.h"

#include "StopRequest.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace kavri::platform {

double timeScale() {
#ifdef KAVRI_TEST_SEAMS
    const char *text = std::getenv("KAVRI_TEST_TIME_SCALE");
    if (text && *text) {
        char *end = nullptr;
        double v = std::strtod(text, &end);
        // The whole text must be a finite number of at least 1, so time is never stretched: "0.5",
        // "2x" and "inf" all leave the scale at 1.
        if (end && *end == '\0' && std::isfinite(v) && v >= 1.0)
            return v;
    }
#endif
    return 1.0;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds d) {
    const double s = timeScale();
    if (s == 1.0 || d.count() <= 0)
        return d;
    // Rounded up, so that a positive time never becomes 0: 5 ms at scale 1000 is 1 ms.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(d.count() / s)));
}

namespace {
// Sleeps for `d` as it is given, ending early once a stop is requested;
// says `subject` once it has gone on for a while.
bool sleepWholeUnlessStopped(std::chrono::milliseconds d, const WaitSubject &subject) {
    using clock = std::chrono::steady_clock;
    // The flag is looked at this often, since the signal may wake another thread.
    constexpr std::chrono::milliseconds kLook(50);
    const clock::time_point start = clock::now();
    const clock::time_point end = start + d;
    bool said = false;
    for (;;) {
        // Tested before the time, so a sleep of 0 still answers false after a stop.
        if (stopRequested())
            return false;
        const clock::time_point now = clock::now();
        const std::chrono::nanoseconds left = end - now;
        if (left.count() <= 0)
            return true;
        // Measured in real time, so a sleep scaled down to less than 3 s says nothing.
        if (!said && subject && now - start >= kSayWaitAfter) {
            said = true;
            sayWaitingFor(subject());
        }
        const long long ns = std::min<std::chrono::nanoseconds>(left, kLook).count();
        timespec req{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
        nanosleep(&req, nullptr);
    }
}
} // namespace

bool sleepUnlessStopped(std::chrono::milliseconds d, const WaitSubject &subject) {
    return sleepWholeUnlessStopped(scaled(d), subject);
}

bool waitUnlessStopped(std::chrono::milliseconds d, const WaitSubject &subject) {
    return sleepWholeUnlessStopped(d, subject);
}

std::chrono::milliseconds testPause(const char *name) {
#ifdef KAVRI_TEST_SEAMS
    const char *text = std::getenv(name);
    if (text && *text) {
        char *end = nullptr;
        const long long v = std::strtoll(text, &end, 10);
        if (end && *end == '\0' && v > 0 && v <= 600000)
            return std::chrono::milliseconds(v);
    }
#else
    (void)name;
#endif
    return std::chrono::milliseconds(0);
}

std::chrono::milliseconds patience(std::chrono::milliseconds nominal, const char *name) {
    if (name) {
        const std::chrono::milliseconds set = testPause(name);
        // The setting can only shorten: with 5000 nominal, 200 gives 200 and 9000 gives 5000.
        if (set.count() > 0)
            return std::min(set, nominal);
    }
    return nominal;
}

void testKillPoint(const char *name, const char *point) {
#ifdef KAVRI_TEST_SEAMS
    const char *text = std::getenv(name);
    // SIGKILL cannot be caught, so the process ends here with no destructor or exit handler run.
    if (text && point && std::strcmp(text, point) == 0)
        ::raise(SIGKILL);
#else
    (void)name;
    (void)point;
#endif
}

void testGate(const char *name) {
#ifdef KAVRI_TEST_SEAMS
    const char *folder = std::getenv(name);
    if (!folder || !*folder)
        return;
    const std::string armed = std::string(folder) + "/armed", reached = std::string(folder) + "/reached";
    // The rename is atomic: of several callers at an armed gate one succeeds and is held, and the
    // others go on.
    if (::rename(armed.c_str(), reached.c_str()) != 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Held until `reached` is removed, looking every 10 ms, but for a minute at most.
    while (::access(reached.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until) {
        timespec req{0, 10 * 1000 * 1000};
        nanosleep(&req, nullptr);
    }
#else
    (void)name;
#endif
}

std::chrono::milliseconds Stopwatch::elapsed() const {
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    const double s = timeScale();
    if (s == 1.0)
        return real;
    // At scale 100, 30 ms of real time count as 3000 ms.
    return std::chrono::milliseconds(static_cast<long long>(real.count() * s));
}

} // namespace kavri::platform
