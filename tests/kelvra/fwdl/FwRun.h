#pragma once
// One run of the real program for the download tests: a fresh simulator
// journal, the waits scaled down, a time limit for the long downloads.
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace fwrun {

inline fe::Run kelvra(const testsupport::TempRoot &root, const std::vector<std::string> &args) {
    root.writeFile("/parvelsim/journal.log", "");
    fe::Run r;
    r.cwd = root.path() + "/work";
    root.mkdirs("/work");
    testsupport::RunOptions opts;
    opts.env = root.env();
    opts.env["KELVRA_TEST_TIME_SCALE"] = "1000";
    opts.cwd = r.cwd;
    opts.timeoutMs = 60000;
    r.r = testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
    return r;
}

} // namespace fwrun
