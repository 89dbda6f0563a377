#include "RunProgram.h"

#include "ExecArgs.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Test roots have a random name: one mark for all, so that records compare.
std::string withoutRoots(std::string s) {
    const std::string mark = "/kvroot.";
    for (size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at)) {
        size_t from = at;
        while (from > 0 && s[from - 1] != ' ' && s[from - 1] != '"' && s[from - 1] != '=' && s[from - 1] != '\n' &&
               s[from - 1] != '\'' && s[from - 1] != ':')
            --from;
        size_t end = std::min(s.size(), at + mark.size() + 6);
        s.replace(from, end - from, "<root>");
        at = from + 6;
    }
    return s;
}

// With KV_RUN_RECORD=<folder>, every run a test makes is appended to
// <folder>/<suite>.<test>.txt: the command, how it ended, what it wrote. Two
// such folders from two builds tell whether their outputs are the same.
void record(const std::string &program, const std::vector<std::string> &args, const RunResult &r) {
    const char *folder = getenv("KV_RUN_RECORD");
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    if (!folder || !*folder || !test)
        return;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    std::ofstream out(std::string(folder) + "/" + name + ".txt", std::ios::app | std::ios::binary);
    std::string line = "$ " + program.substr(program.rfind('/') + 1);
    for (const std::string &a : args)
        line += " " + a;
    out << withoutRoots(line) << "\n"
        << "exit " << r.exitCode << " signal " << r.signal << (r.timedOut ? " timed out" : "") << "\n--- out\n"
        << withoutRoots(r.out) << "\n--- err\n"
        << withoutRoots(r.err) << "\n";
}

} // namespace

RunResult runProgram(const std::string &program, const std::vector<std::string> &args, const RunOptions &opts) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    ExecArgs exec(program, args, opts.env, opts.unsetEnv);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), exec.argv(), exec.envp());
        dprintf(2, "exec %s: %s\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

    RunResult r;
    size_t written = 0;
    int inFd = inPipe[1];
    if (opts.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.timeoutMs);
    char buf[65536];
    while (outFd >= 0 || errFd >= 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        int pr = poll(fds, n, (int)std::min<long long>(left, 200));
        if (pr < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, opts.input.data() + written, opts.input.size() - written);
                if (w > 0)
                    written += (size_t)w;
                if (w < 0 && errno != EAGAIN)
                    written = opts.input.size();
                if (written >= opts.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[i].fd == outFd ? r.out : r.err).append(buf, (size_t)got);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (fds[i].fd == outFd) {
                    close(outFd);
                    outFd = -1;
                } else {
                    close(errFd);
                    errFd = -1;
                }
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    record(program, args, r);
    return r;
}

} // namespace testsupport
