/*
 * Keeps up to two long-lived kelvra_runner child processes and passes commands to them one at a
 * time over a pair of pipes. The public functions build a one-line request, a Runner sends it and
 * waits for a one-line answer with the exit code, signal and time-out flag, and the command's
 * output is then read from files in the runner's folder. A runner starts at its first request and
 * is reused until it fails or the test process exits.
 */
#include "KelvraRuns.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

namespace answers {
namespace {

const int kCommandMs = 60000;

// The runner of this process, started at the first command.
class Runner {
public:
    explicit Runner(bool leakCheck) : leakCheck_(leakCheck) {}
    ~Runner() { stop(); }

    // The out and err files are read before returning, since the next request uses the same
    // folder.
    testsupport::RunResult run(const std::string &request) {
        // Also true after a failed run, because stop() resets pid_, so the next command gets a new
        // runner.
        if (pid_ <= 0)
            start();
        testsupport::RunResult r;
        std::string line;
        if (!send(request) || !receive(line)) {
            // The runner itself is gone: the command is not known to have run.
            stop();
            throw std::runtime_error("kelvra_runner ended");
        }
        std::istringstream in(line);
        int code = -1, sig = 0, timedOut = 0;
        in >> code >> sig >> timedOut;
        r.exitCode = code;
        r.signal = sig;
        r.timedOut = timedOut != 0;
        r.out = testsupport::slurp(folder_ + "/out");
        r.err = testsupport::slurp(folder_ + "/err");
        return r;
    }

private:
    void start() {
        folder_ = testsupport::tempFolder("kvrunner.");
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of the other runner, where a copy of the write
        // end would hold this pipe open after stop() closes it. The dup2 copies on 0 and 1 do not
        // carry the flag and survive the exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const std::string program = testsupport::binDir() + "/kelvra_runner";
        const std::string timeout = std::to_string(kCommandMs);
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // Set in the child only, so the test process keeps its environment; options already
            // there stay in front of the added one.
            if (!leakCheck_) {
                const char *const was = std::getenv("ASAN_OPTIONS");
                const std::string options = std::string(was != nullptr ? was : "") + ":detect_leaks=0";
                ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            ::execl(program.c_str(), program.c_str(), folder_.c_str(), timeout.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }

    // Closes the pipes first, so the runner sees the end of its input, then reaps it, and only
    // then removes the folder it may still be using. A second call does nothing.
    void stop() {
        if (pid_ <= 0)
            return;
        ::close(to_);
        ::close(from_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        testsupport::removeTree(folder_);
    }

    bool send(const std::string &request) {
        // A pipe may take only part of a long request, so the rest is sent from where the last
        // write ended.
        size_t done = 0;
        while (done < request.size()) {
            const ssize_t n = ::write(to_, request.data() + done, request.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The answer line; the runner kills a command at its time-out, so a
    // runner that says nothing for longer than that has stopped.
    bool receive(std::string &line) {
        line.clear();
        for (;;) {
            pollfd p = {from_, POLLIN, 0};
            // 60000 + 30000 gives 90 s of silence, counted anew for each byte.
            const int r = ::poll(&p, 1, kCommandMs + 30000);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                ::kill(pid_, SIGKILL);
                return false;
            }
            char c;
            // One byte at a time, so nothing after the newline is taken and no buffer has to
            // outlive the call.
            const ssize_t n = ::read(from_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
    }

    bool leakCheck_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string folder_;
};

Runner &runner(bool leakCheck) {
    // Both objects are built at the first call, but a process starts only when one is run; their
    // destructors stop them at exit.
    static Runner checked(true), unchecked(false);
    return leakCheck ? checked : unchecked;
}

// Fields are joined by the byte 0x1f and ended by a newline: folder, number of variables, the
// variables, the arguments. With A=b and the arguments /c0 show, the fields are folder, 1, A=b,
// /c0, show; the count tells where the variables end.
std::string request(const std::string &folder, const std::map<std::string, std::string> &env,
                    const std::vector<std::string> &args) {
    std::string line = folder + "\x1f" + std::to_string(env.size());
    for (const auto &e : env)
        line += "\x1f" + e.first + "=" + e.second;
    for (const std::string &a : args) {
        // Either byte inside an argument would split it or end the request early.
        if (a.find_first_of("\x1f\n") != std::string::npos)
            throw std::runtime_error("an argument the runner cannot carry: " + a);
        line += "\x1f" + a;
    }
    return line + "\n";
}

} // namespace

testsupport::RunResult runKelvraForked(const testsupport::TempRoot &root, const std::vector<std::string> &args,
                                       bool leakCheck) {
    std::map<std::string, std::string> env = root.env();
    env["KELVRA_TEST_TIME_SCALE"] = "1000";
    return runner(leakCheck).run(request(root.at("/work"), env, args));
}

unsigned processorOf(const std::vector<std::string> &args) {
    const testsupport::RunResult r = runner(false).run(request("?processor", {}, args));
    // The last match is taken, so earlier output does not matter; 10 below is the length of
    // "processor=", and "processor=12" gives 12.
    const size_t at = r.out.rfind("processor=");
    if (r.exitCode != 0 || at == std::string::npos)
        return 0;
    return static_cast<unsigned>(std::strtoul(r.out.c_str() + at + 10, nullptr, 10));
}

std::string productTables() {
    const testsupport::RunResult r = runner(false).run(request("?tables", {}, {}));
    if (r.exitCode != 0)
        throw std::runtime_error("kelvra_runner could not list the tables: " + r.err);
    return r.out;
}

testsupport::RunResult runLeakingCommand(bool leakCheck) { return runner(leakCheck).run(request("?leak", {}, {})); }

} // namespace answers
