#include "HostCommand.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kelvra::access {

HostCommandResult runHostCommand(const std::string &program, const std::vector<std::string> &args, size_t maxOut) {
    HostCommandResult res;
    int fds[2];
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
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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

} // namespace kelvra::access
