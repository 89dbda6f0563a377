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
// 1000 times faster, killed after 60 s), through this process's runner; the
// leak check at its exit, the most of a run's cost, when `leakCheck` (a
// runner of its own, started without it, runs the others).
testsupport::RunResult runKelvraForked(const testsupport::TempRoot &root, const std::vector<std::string> &args,
                                       bool leakCheck = true);

// The processor id the grammar gives a command line (its arguments after
// the program's name), read as kelvra reads its command line; 0 when the
// line does not parse to a command of the object syntax.
unsigned processorOf(const std::vector<std::string> &args);

// The product's own tables as the started program holds them: a line
// "raid N" per processor id the registration makes for a RAID controller,
// and "usage N\tLINE" per usage entry the help of this build shows (its
// first line).
std::string productTables();

// A command that leaks 64 bytes and ends as a forked command does, with the
// leak check when `leakCheck`.
testsupport::RunResult runLeakingCommand(bool leakCheck);

} // namespace answers
