#pragma once
// Argument and environment vectors for exec, kept alive with their strings.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ExecArgs {
    // argv = program + args; envp = this process's environment with `add` set and `unset` removed.
    ExecArgs(const std::string &program, const std::vector<std::string> &args,
             const std::map<std::string, std::string> &add, const std::vector<std::string> &unset);
    char **argv() { return argv_.data(); }
    char **envp() { return envp_.data(); }

private:
    std::vector<std::string> argStrings_, envStrings_;
    std::vector<char *> argv_, envp_;
};

} // namespace testsupport
