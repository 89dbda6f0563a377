#pragma once
// Results of a command run besides the executors' own message codes.

namespace RunResults {
enum RunResult : int {
    Success = 0,
    // Every refusal and every failure found before execution.
    Failed = 1,
    // Nothing to do: the update mode refuses a stage or deploy, no executor
    // was built after the update-mode step, or a recovery found nothing.
    NothingToDo = 28,
    // The executors' success message code; the process still exits with 0.
    SuccessMessage = 34,
};
} // namespace RunResults
using RunResult = RunResults::RunResult;
