#pragma once
// Runs a built program as a child process and captures what it did.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int exitCode = -1; // exit status, or -1 when killed by a signal
    int signal = 0;    // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::map<std::string, std::string> env; // added to (or replacing) this process's environment
    std::vector<std::string> unsetEnv;
    std::string input;     // fed to standard input, then closed
    std::string cwd;       // working folder; empty: this process's
    int timeoutMs = 60000; // killed with SIGKILL after this
};

RunResult runProgram(const std::string &program, const std::vector<std::string> &args, const RunOptions &opts = {});

} // namespace testsupport
