#pragma once
// The wait for a child program of the tool that runs in a process group of
// its own: a host command, which a first stop lets run to its end, or a
// query to the host, which is a wait like the others (StopAwareWait.h).
#include "StopAwareWait.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace kavri::platform {

struct ChildWaitRule {
    // The program as a wait names it ("vmware -v").
    std::string name;
    // A query to the host: it says "waiting for NAME to answer" once it has
    // lasted a few seconds, and its group is ended at `limit` and at a stop
    // that comes while it runs. A host command runs on after a first stop,
    // which it says once as `atStop` (when given); it has no limit.
    bool query = false;
    std::chrono::milliseconds limit = kNoWaitLimit;
    std::string atStop;
    // Between SIGTERM and SIGKILL to its group at an end request (a second
    // stop signal): real time, since the other program needs it.
    std::chrono::milliseconds grace{5000};
};

// Waits for the child `pid`, the leader of a group of its own, to end and
// reaps it; what is left of its group goes too when it was ended. Its raw
// wait status, or -1 when it could not be reaped; `ended` tells that it was
// ended (by an end request, or a query at a stop or its limit).
int awaitChild(pid_t pid, const ChildWaitRule &rule, bool &ended);

// Reaps the ended child `pid`: its raw wait status, or -1 when it could not
// be reaped.
int reapChild(pid_t pid);

} // namespace kavri::platform
