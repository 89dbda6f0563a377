#pragma once
// Waits, time-outs and polling intervals of kavri go through here. Release
// builds use the nominal times. Test-seam builds divide every wait by
// KAVRI_TEST_TIME_SCALE (a number >= 1) so that long limits can be tested in
// seconds; stopwatches multiply what they measure by the same factor, so
// "has the limit passed" keeps its meaning.
#include "StopAwareWait.h"

#include <chrono>

namespace kavri::platform {

// The factor in force (1 when unset, invalid, or in release builds).
double timeScale();

// A wait of `d` as it is actually slept.
std::chrono::milliseconds scaled(std::chrono::milliseconds d);

// Sleeps for `d` (scaled), resuming after signals, but ends early once a stop
// is requested (StopRequest.h), whichever thread took the signal: the pause
// before a retry or between polls. Once it has gone on for kSayWaitAfter it
// says `subject` once, as a wait does. False when it ended so or did not
// start for it.
bool sleepUnlessStopped(std::chrono::milliseconds d, const WaitSubject &subject);

// Test-seam builds: the pause (milliseconds, not scaled) that the variable
// `name` asks for at one step of the program, so that a test can widen a
// race; none in release builds or when unset or invalid.
std::chrono::milliseconds testPause(const char *name);

// Test-seam builds: ends the process with SIGKILL when the variable `name`
// holds `point`, so that a test sees what a kill at that step leaves; nothing
// in release builds.
void testKillPoint(const char *name, const char *point);
// Test-seam builds: holds one step of the program until a test has acted.
// When the variable `name` names a folder holding "armed", the first step
// to get here takes it (renames it to "reached") and waits until the test
// removes "reached", at most a minute. Nothing in release builds.
void testGate(const char *name);

// How long another program or a peer is waited for: a child's start and
// run, an answer over the network or on a channel node. The time scale never
// shortens it, since a loaded machine needs the whole of it; the scale is for
// the program's own pauses. Test-seam builds: the variable `name`, set to a
// number of milliseconds (1 to 600000), shortens it to that, for a test whose peer
// keeps silent on purpose; `nominal` in release builds or when unset.
std::chrono::milliseconds patience(std::chrono::milliseconds nominal, const char *name = nullptr);

// As sleepUnlessStopped, but for the whole of `d` (a patience above): the
// wait for another program to let go of something both need.
bool waitUnlessStopped(std::chrono::milliseconds d, const WaitSubject &subject);

// A monotonic stopwatch in real time, for the limits above.
class PatienceWatch {
public:
    PatienceWatch() { restart(); }
    void restart() { start_ = std::chrono::steady_clock::now(); }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    }
    bool hasExpired(std::chrono::milliseconds limit) const { return elapsed() >= limit; }

private:
    std::chrono::steady_clock::time_point start_;
};

// A monotonic stopwatch whose readings are in nominal (unscaled) time.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart() { start_ = std::chrono::steady_clock::now(); }
    std::chrono::milliseconds elapsed() const;
    bool hasExpired(std::chrono::milliseconds limit) const { return elapsed() >= limit; }

private:
    std::chrono::steady_clock::time_point start_;
};

} // namespace kavri::platform
