#pragma once
// kelvra's own main run in a child forked from the test process: many
// commands in one test process, each in a fresh copy of the process the
// program starts as (its statics as built, nothing of an earlier command),
// without loading the program and its sanitizer anew for each. The test
// process itself runs no kelvra code, so every child starts where the
// program starts; the child ends as the program's main returns, its output
// flushed and the leak check run, but without the test process's static
// destructors (they are the parent's: a root they would remove).
#include <functional>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempRoot.h"

namespace answers {

// Runs `body` in a child forked from this process, in its own process
// group, standard input empty and its output captured; the child exits
// with what `body` returns, after the leak check when `leakCheck`. Killed
// after `timeoutMs`.
testsupport::RunResult runForked(const std::function<int()> &body, int timeoutMs = 60000, bool leakCheck = true);

// kelvra with `args`, as runKelvraIn (AnswerRoot.h) runs the program: in
// <root>/work, with the root's environment and the stand-ins' time scale;
// the leak check, the most of a run's cost, when `leakCheck`.
testsupport::RunResult runKelvraForked(const testsupport::TempRoot &root, const std::vector<std::string> &args,
                                       bool leakCheck = true);

// The processor id the grammar gives a command line (its arguments after
// the program's name), read in a forked child as kelvra reads its command
// line; 0 when the line does not parse to a command of the object syntax.
unsigned processorOf(const std::vector<std::string> &args);

} // namespace answers
