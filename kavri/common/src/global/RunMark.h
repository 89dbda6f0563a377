#pragma once
// The mark a stage or deploy run of this host keeps beside the run lock while
// it runs. It names the operation and the request it runs for, so that a
// later command can tell a run of this host that ended without finishing from
// a request state that another party (the appliance, the controller page)
// set.
#include "StopRequest.h"

#include <QString>

class CRunMark {
public:
    enum class Operation { None, Stage, Deploy };

    // What tells one request from the next: who asked for it and the
    // baseline it names.
    struct Request {
        QString requestor;
        QString baseline;
    };

    struct Mark {
        Operation operation = Operation::None;
        // A mark of an earlier version names its operation only.
        bool namesRequest = false;
        QString requestor;
        // Hex of the mark's random salt; empty in a mark of an earlier
        // version, whose digest is of the baseline alone.
        QString salt;
        // SHA-256 of the salt and the baseline, so the mark holds no user
        // information of the baseline in the clear.
        QString baselineDigest;
        // True when the request in `state` (as stored now) is the one this
        // mark was written for.
        bool isFor(const QString &state, const Request &now) const;
    };

    // The request state a run of `op` writes as it starts: "Staging" or
    // "Installing"; empty for None.
    static QString stateOf(Operation op);
    static QString path();
    // True when anything lies at the mark's path.
    static bool exists();
    // The mark as written; operation None when there is no mark or it names
    // no operation.
    static Mark read();
    // Written with the atomic writer; a failure is logged.
    static bool write(Operation op, const Request &request);
    static void remove();
};

// Holds the mark for one scope: written when the run starts its operation,
// removed on every way out but a stop's. A stopped run may leave its request
// in progress; the next run's recovery then takes it up, or drops the mark
// of a request that has moved on.
class RunMarkScope {
public:
    RunMarkScope(CRunMark::Operation op, const CRunMark::Request &request) { CRunMark::write(op, request); }
    ~RunMarkScope() {
        if (!kavri::platform::stopRequested())
            CRunMark::remove();
    }
    RunMarkScope(const RunMarkScope &) = delete;
    RunMarkScope &operator=(const RunMarkScope &) = delete;
};
