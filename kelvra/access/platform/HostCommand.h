#pragma once
// Runs a host utility by absolute path with an argument vector (no shell, no
// PATH search) and collects the first bytes of its standard output.
#include <string>
#include <vector>

namespace kelvra::access {

struct HostCommandResult {
    bool started = false; // the program could be run
    bool readFailed = false;
    int exitStatus = -1; // wait status decoded: exit code, or -1 for a signal
    std::string out;     // at most the requested number of bytes
};

HostCommandResult runHostCommand(const std::string &program, const std::vector<std::string> &args, size_t maxOut);

} // namespace kelvra::access
