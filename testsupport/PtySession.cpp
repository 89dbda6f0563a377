#include "PtySession.h"

#include "ExecArgs.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

PtySession::PtySession(const std::string &program, const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env, const std::string &cwd) {
    ExecArgs exec(program, args, env, {});

    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), exec.argv(), exec.envp());
        _exit(127);
    }
}

PtySession::~PtySession() {
    if (pid_ > 0) {
        int st;
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
    }
    if (master_ >= 0)
        close(master_);
}

bool PtySession::readSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r <= 0)
        return r == 0; // time-out: nothing yet, still open
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0)
        return false; // EIO: the other side closed
    output_.append(buf, (size_t)n);
    return true;
}

bool PtySession::expect(const std::string &text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readSome((int)std::min<long long>(left, 100)))
            return output_.find(text) != std::string::npos;
    }
    return true;
}

void PtySession::send(const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = write(master_, bytes.data() + off, bytes.size() - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        off += (size_t)w;
    }
}

int PtySession::wait(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int st = 0;
    for (;;) {
        while (readSome(0) && master_ >= 0) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                break;
        }
        pid_t w = waitpid(pid_, &st, WNOHANG);
        if (w == pid_) {
            readSome(50);
            pid_ = -1;
            endSignal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            pid_ = -1;
            return -1;
        }
        readSome(50);
    }
}

} // namespace testsupport
