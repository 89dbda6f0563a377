#pragma once
// The process's stop request: a service or an on-demand run told to stop.
// Set once, also from a signal handler, and never cleared. From then on the
// stop-aware waits (`sleepUnlessStopped`) end at once and the controller
// libraries start no new request, except in the one last attempt (the
// stopping steps' own, the queue walk's report of the task it leaves, or
// the record of what the update engine did when the stop let it end).
// Tests that set it do so in a child process.

#include <csignal>

namespace kavri::platform {

// The signals that ask for a stop, in the service and in an on-demand run:
// the host's stop (TERM), the service control's (USR1), the terminal's
// interrupt and quit (INT, QUIT) and a hang-up of the session (HUP).
inline constexpr int kStopSignals[] = {SIGUSR1, SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Sets the stop request; async-signal-safe.
void requestStop();
bool stopRequested();

// Whether a request to the controller may start or wait on for its reply:
// always before a stop; after it only in the last attempt, until a request
// of it failed.
bool requestsAllowed();
// True in a last attempt that no failure has ended: it retries nothing and
// waits for a reply no longer than the shortest limit.
bool inLastAttempt();
// The stopping steps' one attempt at the controller, after a stop request
// (nothing otherwise, nor a second time): requests may go again until one of
// them fails, for the rest of the process, so that its closing requests
// reach a controller that answers.
void beginLastAttempt();
// A request or channel step that failed: ends the last attempt, so that
// nothing after it is tried; no effect otherwise.
void requestFailed();

// An on-demand run's second stop signal that came while a host command or
// program ran: the runner ends it with its process group (and starts none
// after it), the run leaves its task or request where the next run goes on
// and then ends by `sig`.
// Async-signal-safe; the first end counts.
void requestEnd(int sig);
bool endRequested();
// The signal the run ends by; 0 when no end was asked for.
int endSignal();

// Host commands and programs the runners wait on now, so that the handler
// of a second stop signal can tell whether one is there to end.
void hostCommandBegins();
void hostCommandEnds();
bool hostCommandRunning();

} // namespace kavri::platform
