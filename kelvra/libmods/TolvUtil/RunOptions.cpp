/*
 * Holds the process's single flag set; a reset assigns a default-constructed one.
 */
#include "RunOptions.h"

namespace {
RunOptions gRunOptions;
}

RunOptions &runOptions() { return gRunOptions; }

void resetRunOptions() { gRunOptions = RunOptions(); }
