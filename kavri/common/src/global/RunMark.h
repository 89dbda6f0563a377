#pragma once
// The mark a stage or deploy run of this host keeps beside the run lock while
// it runs. It names the operation, so that a later command can tell a run of
// this host that ended without finishing from a request state that another
// party (the appliance, the controller page) set.
#include <QString>

class CRunMark {
public:
    enum class Operation { None, Stage, Deploy };

    // The request state a run of `op` writes as it starts: "Staging" or
    // "Installing"; empty for None.
    static QString stateOf(Operation op);
    static QString path();
    // True when anything lies at the mark's path.
    static bool exists();
    // The operation the mark names; None when there is no mark or it names
    // no operation.
    static Operation read();
    // Written with the atomic writer; a failure is logged.
    static bool write(Operation op);
    static void remove();
};

// Holds the mark for one scope: written when the run starts its operation,
// removed on every way out.
class RunMarkScope {
public:
    explicit RunMarkScope(CRunMark::Operation op) { CRunMark::write(op); }
    ~RunMarkScope() { CRunMark::remove(); }
    RunMarkScope(const RunMarkScope &) = delete;
    RunMarkScope &operator=(const RunMarkScope &) = delete;
};
