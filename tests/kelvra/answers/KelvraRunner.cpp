#include "KelvraRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sanitizer/lsan_interface.h>

#include "CmdObject.h"
#include "CmdToolManager.h"
#include "Tokenizer.h"

// kelvra's main, built into the test as it is built into the program
// (its source compiled with the name below).
int kelvraMain(int argc, char **argv);

namespace answers {

testsupport::RunResult runForked(const std::function<int()> &body, int timeoutMs, bool leakCheck) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    // What this process has buffered is not the child's to write.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
            _exit(126);
        const int rc = body();
        // The end of the program's main: its output flushed and the leak
        // check run, which reports on standard error and exits with its
        // own code as at the program's exit. The test process's statics
        // are not the child's to destroy.
        std::fflush(nullptr);
        if (leakCheck)
            __lsan_do_leak_check();
        _exit(rc);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    testsupport::RunResult r;
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string *into[2] = {&r.out, &r.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            break;
        }
        pollfd p[2];
        int n = 0, which[2];
        for (int k = 0; k < 2; ++k)
            if (fds[k] >= 0) {
                which[n] = k;
                p[n++] = {fds[k], POLLIN, 0};
            }
        const int got = poll(p, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 200)));
        if (got < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && got > 0; ++i) {
            if (p[i].revents == 0)
                continue;
            const int k = which[i];
            const ssize_t m = read(fds[k], buf, sizeof buf);
            if (m > 0) {
                into[k]->append(buf, static_cast<size_t>(m));
            } else if (m == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[k]);
                fds[k] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

testsupport::RunResult runKelvraForked(const testsupport::TempRoot &root, const std::vector<std::string> &args,
                                       bool leakCheck) {
    const std::string work = root.at("/work"), program = testsupport::binDir() + "/kelvra";
    return runForked([&]() {
        for (const auto &e : root.env())
            setenv(e.first.c_str(), e.second.c_str(), 1);
        setenv("KELVRA_TEST_TIME_SCALE", "1000", 1);
        if (chdir(work.c_str()) != 0)
            return 126;
        std::vector<std::string> words = {program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        return kelvraMain(static_cast<int>(words.size()), argv.data());
    }, 60000, leakCheck);
}

unsigned processorOf(const std::vector<std::string> &args) {
    const testsupport::RunResult r = runForked([&]() {
        // The command string as main builds it from its arguments.
        std::string raw;
        bool help = false, legacy = false;
        for (size_t i = 0; i < args.size(); ++i) {
            raw += (i == 0 && (strcasecmp(args[i].c_str(), "-v") == 0 || strcasecmp(args[i].c_str(), "v") == 0)
                        ? std::string("version")
                        : args[i]) +
                   " ";
            help = help || (i > 0 && (strcasecmp(args[i].c_str(), "help") == 0 || args[i] == "?"));
            legacy = legacy || strcasecmp(args[i].c_str(), "legacy") == 0;
        }
        _gmwcliHelp = help && !legacy;
        std::string command;
        CmdToolManager::getInstance()->createCmdString(raw.c_str(), command);
        Tokenizer tokenizer;
        CmdObject object;
        const bool parsed = tokenizer.tokenize(command, &object) != nullptr && object.isMWCLI();
        std::printf("\nprocessor=%u\n", parsed ? static_cast<unsigned>(object.getCmdProcessorID()) : 0u);
        return 0;
    }, 60000, false);
    const size_t at = r.out.rfind("\nprocessor=");
    if (r.exitCode != 0 || at == std::string::npos)
        return 0;
    return static_cast<unsigned>(std::strtoul(r.out.c_str() + at + 11, nullptr, 10));
}

} // namespace answers
