#pragma once
// The root of scripts/kelvra-sim-root.sh (RAID /c0 and /c1, IT /c2, IR /c3)
// with fault rules for the driver instances, kelvra run in it; and the fault
// rules made from the stand-in's journal lines.
#include <map>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempRoot.h"

namespace answers {

class ByHandRoot {
public:
    // `more`: members added to a driver instance (0 the IT controller, 1 the
    // IR one), before those of the root, which they replace; `fresh`: each run
    // starts from the stand-in's first state; `legacy`: the IR controller
    // behind the legacy driver (legacyIr()).
    explicit ByHandRoot(const std::map<unsigned, std::string> &more = {}, bool fresh = false, bool legacy = false);
    // `faults` by driver instance; a forked run's leak check at its exit
    // when `leakCheck` (the most of a forked run's cost).
    testsupport::RunResult run(const std::vector<std::string> &args, const std::map<unsigned, std::string> &faults = {},
                               bool leakCheck = true);
    const testsupport::TempRoot &root() const { return root_; }
    // The runs from now on over the stand-in's scenario with its first `from`
    // written as `to`.
    void edit(const std::string &from, const std::string &to);
    // The IR controller behind the legacy driver from now on (the script's
    // legacy-ir): its requests through the root's control device.
    void legacyIr();
    // The runs from now on forked from this process's started copy of the
    // program (KelvraRuns.h), or (false) each started anew.
    void forked(bool on = true) { forked_ = on; }
    // The number of the first call of an instance in the last run's journal
    // that holds `part`, as the stand-in's "at" counts; -1 when none does.
    long at(unsigned instance, const std::string &part) const;
    // Whether the last run's command made a call of an instance holding
    // every one of `parts`.
    bool called(unsigned instance, const std::vector<std::string> &parts) const;
    // The times the last run asked what `part` marks of an instance: its
    // command's calls holding it, a call the same as the one before (the
    // retry of a drive becoming ready) counted with it.
    long asks(unsigned instance, const std::string &part) const;
    // The last run's journal lines of an instance's calls that its command
    // made, as "at" counts them.
    std::vector<std::string> calls(unsigned instance) const;

private:
    testsupport::TempRoot root_;
    std::string scenario_;
    bool fresh_;
    bool forked_ = false;
};

// The value of `name` in a journal line ("name=value", tab-separated), "" when none.
std::string lineField(const std::string &line, const std::string &name);

// The fault rule that fails every ask of the read a journal line records
// (the driver's failure for its own callbacks, the firmware's internal error
// for a message), or "" when the line records no read. With `byObject` the
// rule fails that read of that object only: a configuration page at its
// address, a RAID action on its device.
std::string everyAskFailing(const std::string &line, bool byObject = false);

} // namespace answers
