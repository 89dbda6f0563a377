/*
 * Keeps one phase for the whole process that only moves forward: Running, Stopping, Attempting,
 * Tried. Each step is a compare-exchange from the one phase it may leave, so a repeated or late
 * call changes nothing. The end signal and the count of running host commands stand beside it.
 */
#include "StopRequest.h"

#include <atomic>

namespace kavri::platform {

namespace {

// Stopping and Tried refuse requests; Attempting is the last attempt.
enum Phase : int { Running, Stopping, Attempting, Tried };

// Lock-free, so a signal handler may set it.
std::atomic<int> s_phase{Running};
static_assert(std::atomic<int>::is_always_lock_free, "the stop request is set from a signal handler");
std::atomic<int> s_endSignal{0};
std::atomic<int> s_hostCommands{0};

} // namespace

void requestStop() {
    int expected = Running;
    s_phase.compare_exchange_strong(expected, Stopping);
}

bool stopRequested() { return s_phase.load() != Running; }

bool requestsAllowed() {
    const int phase = s_phase.load();
    return phase == Running || phase == Attempting;
}

bool inLastAttempt() { return s_phase.load() == Attempting; }

void beginLastAttempt() {
    int expected = Stopping;
    s_phase.compare_exchange_strong(expected, Attempting);
}

void requestFailed() {
    int expected = Attempting;
    s_phase.compare_exchange_strong(expected, Tried);
}

void requestEnd(int sig) {
    requestStop();
    int expected = 0;
    // A number not above 0 is stored as -1, because 0 means that no end was asked for;
    // endRequested() is then true while endSignal() gives 0.
    s_endSignal.compare_exchange_strong(expected, sig > 0 ? sig : -1);
}

bool endRequested() { return s_endSignal.load() != 0; }

int endSignal() {
    const int sig = s_endSignal.load();
    return sig > 0 ? sig : 0;
}

void hostCommandBegins() { s_hostCommands.fetch_add(1); }

void hostCommandEnds() { s_hostCommands.fetch_sub(1); }

bool hostCommandRunning() { return s_hostCommands.load() > 0; }

} // namespace kavri::platform
