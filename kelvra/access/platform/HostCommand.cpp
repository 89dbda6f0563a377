/*
 * Runs a host program as a child process with its standard output on a pipe, and builds the lookup
 * of a utility's path on top of that. The runner spawns, drains the pipe to its end, then reaps
 * the child, so no child is left behind once it has started. The lookup runs `which` through the
 * runner and turns its result into a path or null, logging launch, read and exit failures on the
 * way.
 */
#include "HostCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VmkUser.h"

extern char **environ;

namespace kelvra::access {

HostCommandResult runHostCommand(const std::string &program, const std::vector<std::string> &args, size_t maxOut,
                                 bool searchPath) {
    HostCommandResult res;
    int fds[2];
    // Both pipe ends close on exec, so the child keeps just the copy that the dup2 action places
    // on descriptor 1.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return res;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the read loop: while it is open, read() would not
    // report end of file after the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return res;
    }
    res.started = true;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            res.readFailed = true;
            break;
        }
        if (n == 0)
            break;
        // Output past maxOut is read and dropped, so a talkative child does not block on a full
        // pipe. With maxOut 255 and 300 bytes of output, 255 are kept and room is then 0.
        size_t room = maxOut - res.out.size();
        res.out.append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    res.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

char *GetPathOfUtility(char *buffer, size_t capacity, const std::function<void(const std::string &)> &log) {
    // Below 2 bytes there is no room for one character and its terminator; the limit also keeps
    // capacity - 1 at 1 or more for the back() call further down.
    if (!buffer || capacity < 2)
        return nullptr;
    const std::string name(buffer, strnlen(buffer, capacity));
    const std::string command = "which " + name;
    char line[512];
    int inCos = 0;
    if (VmkuserCompat_InCOS(&inCos) != 0) {
        log("GetConfigUtility: VmkuserCompat_InCOS failed!");
        return nullptr;
    }
    // `which` with the name as its one argument: no shell reads the name.
    HostCommandResult r = runHostCommand("which", {name}, capacity - 1, true);
    if (!r.started) {
        if (inCos)
            log("GetConfigUtility: popen call failed\n");
        else {
            std::snprintf(line, sizeof line, "GetConfigUtility: Failed to execute %s\n", command.c_str());
            log(line);
        }
        return nullptr;
    }
    if (r.readFailed) {
        std::snprintf(line, sizeof line, "GetConfigUtility: Failed to read from %s", command.c_str());
        log(line);
    }
    // The command is closed after a failed read too.
    if (!inCos && r.exitStatus != 0) {
        std::snprintf(line, sizeof line, "GetConfigUtility: Failed to close %s (%d)\n", command.c_str(), r.exitStatus);
        log(line);
        return nullptr;
    }
    if (r.readFailed)
        return nullptr;
    // A path cut at the buffer's end would name another program.
    if (r.out.size() == capacity - 1 && r.out.back() != '\n')
        return nullptr;
    // With capacity 16, at most 15 bytes are read; a full 15 must end in a newline, which goes
    // here, so 14 characters and the terminator fit.
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    if (r.out.empty())
        return nullptr;
    std::memcpy(buffer, r.out.data(), r.out.size());
    buffer[r.out.size()] = '\0';
    return buffer;
}

} // namespace kelvra::access
