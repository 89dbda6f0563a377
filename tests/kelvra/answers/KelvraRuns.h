#pragma once
// Many kelvra commands from one loaded program: kelvra_runner (KelvraRunner.cpp)
// forks each command from a copy of the program that has only started, so a
// run answers as a fresh kelvra process does (its own stand-in state, its
// own exit) without the cost of loading and starting the program each time.
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempRoot.h"

namespace answers {

// Runs kelvra in `root` as runKelvraIn does (from its folder /work, its sleeps
// 1000 times faster, killed after 60 s), through this process's runner.
testsupport::RunResult runKelvraForked(const testsupport::TempRoot &root, const std::vector<std::string> &args);

} // namespace answers
