#pragma once
// Runs a host utility by absolute path with an argument vector (no shell, no
// PATH search) and collects the first bytes of its standard output; finds a
// utility on PATH.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kelvra::access {

struct HostCommandResult {
    bool started = false; // the program could be run
    bool readFailed = false;
    int exitStatus = -1; // wait status decoded: exit code, or -1 for a signal
    std::string out;     // at most the requested number of bytes
};

// `searchPath`: `program` is a bare name looked up on PATH.
HostCommandResult runHostCommand(const std::string &program, const std::vector<std::string> &args, size_t maxOut,
                                 bool searchPath = false);

// GetPathOfUtility: the path `which` gives for the utility named in `buffer`
// (a fixed name), read up to `capacity` - 1 bytes with its line end removed,
// is written back into `buffer`. Null when it is not found or the look-up
// fails; each failure is told to `log` as one line.
char *GetPathOfUtility(char *buffer, size_t capacity, const std::function<void(const std::string &)> &log);

} // namespace kelvra::access
