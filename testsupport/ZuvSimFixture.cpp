/*
 * Runs zuvsim as a child process and drives it over a Unix socket with a line protocol. The
 * constructor returns once the socket is connected, the mount is visible and a ping is answered.
 * tryCommand() sends one line and gathers reply lines up to the closing OK or ERR; command() turns
 * a failure into an exception, and the log helpers build on it. A failed start and the destructor
 * share stop(), which ends the child, closes the socket and unmounts.
 */
#include "ZuvSimFixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;

bool waitExit(int pid, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        int st = 0;
        const int r = ::waitpid(pid, &st, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as having exited.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

ZuvSim::ZuvSim(const TempRoot &root, const ZuvSimOptions &options) {
    root_ = root.path();
    mountPoint_ = root.at("/vmfs/devices/char/vmkdriver");
    socketPath_ = root.at("/zuvsim/control.sock");
    pkiDir_ = root.at("/zuvsim/pki");
    repoDir_ = root.at("/zuvsim/repo");
    logFile_ = root.at("/zuvsim/zuvsim.out");
    root.mkdirs("/zuvsim");
    root.mkdirs("/vmfs/devices/char/vmkdriver");

    std::vector<std::string> args = {binDir() + "/zuvsim", "--root", root_, "--control", socketPath_};
    if (!options.nodes.empty()) {
        args.push_back("--nodes");
        args.push_back(options.nodes);
    }
    if (options.noPoll)
        args.push_back("--no-poll");
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // Built before the fork: the child only opens, duplicates and execs.
    std::vector<char *> argv;
    // These pointers refer to the strings in `args`, which must not change or go away before
    // execv.
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        pid_ = -1;
        throw std::runtime_error("zuvsim: fork failed");
    }
    if (pid_ == 0) {
        // The stand-in stops (and unmounts) when the test process dies.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the log cannot be opened, the child keeps the test's own output streams.
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            // The child has just been reaped, so its number is cleared to keep stop() from
            // signalling a process that may have reused it.
            pid_ = -1;
            stop(); // closes the control connection and removes a mount left behind
            throw std::runtime_error("zuvsim exited at start: " + output());
        }
        // Connecting fails until the simulator listens, so it is tried again each round with a new
        // socket; once made, the connection is kept.
        if (fd_ < 0) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath_.c_str());
            if (::connect(fd, (sockaddr *)&addr, sizeof addr) == 0)
                fd_ = fd;
            else
                ::close(fd);
        }
        if (fd_ >= 0 && mounted() && tryCommand("ping"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The destructor will not run after the throw, so the child, socket and mount are cleaned up
    // here.
    stop();
    throw std::runtime_error("zuvsim did not become ready: " + output());
}

ZuvSim::~ZuvSim() { stop(); }

// Asks with "quit" when connected, otherwise with SIGTERM, and turns to SIGKILL after 5 seconds.
// The members are reset on the way, so a second call finds no child or socket to deal with.
void ZuvSim::stop() {
    if (pid_ > 0) {
        if (fd_ >= 0) {
            const char *q = "quit\n";
            (void)!::write(fd_, q, std::strlen(q));
        } else {
            ::kill(pid_, SIGTERM);
        }
        if (!waitExit(pid_, 5000)) {
            ::kill(pid_, SIGKILL);
            waitExit(pid_, 5000);
        }
        pid_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Repeats because mounts can be stacked on one point. A plain unmount is tried first; a busy
    // mount is detached lazily.
    for (int i = 0; i < 3 && mounted(); ++i) {
        if (::umount2(mountPoint_.c_str(), 0) != 0)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
}

bool ZuvSim::mounted() const {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    // The blanks make the whole field match, so a mount point that merely begins with this path is
    // not counted.
    const std::string needle = " " + mountPoint_ + " ";
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

bool ZuvSim::tryCommand(const std::string &line, std::vector<std::string> *lines, std::string *error) {
    if (fd_ < 0) {
        if (error)
            *error = "not connected";
        return false;
    }
    const std::string msg = line + "\n";
    size_t off = 0;
    // A write may take only part of the message; `off` marks where the next one goes on.
    while (off < msg.size()) {
        const ssize_t w = ::write(fd_, msg.data() + off, msg.size() - off);
        if (w <= 0) {
            if (error)
                *error = "write failed";
            return false;
        }
        off += (size_t)w;
    }
    std::vector<std::string> got;
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        size_t nl;
        // A read can end in the middle of a line, so the rest waits in pending_: "a" newline "O"
        // followed by "K" newline yields "a" and then "OK". Bytes after the closing line stay
        // there for the next call.
        while ((nl = pending_.find('\n')) != std::string::npos) {
            std::string l = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            // "OK" alone or followed by a blank ends the reply, so a line such as "OKAY" is still
            // data. Text after "OK " is not passed on.
            if (l == "OK" || l.rfind("OK ", 0) == 0) {
                if (lines)
                    *lines = got;
                return true;
            }
            if (l.rfind("ERR", 0) == 0) {
                if (error)
                    *error = l;
                return false;
            }
            got.push_back(l);
        }
        if (Clock::now() > end) {
            if (error)
                *error = "no reply";
            return false;
        }
        // Waits at most 100 ms at a time, so that the 30-second limit above is checked regularly
        // even when nothing arrives.
        struct pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[8192];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            if (error)
                *error = "connection closed";
            return false;
        }
        pending_.append(buf, (size_t)n);
    }
}

std::vector<std::string> ZuvSim::command(const std::string &line) {
    std::vector<std::string> lines;
    std::string error;
    // The command is cut to 80 characters to keep the message short.
    if (!tryCommand(line, &lines, &error))
        throw std::runtime_error("zuvsim command '" + line.substr(0, 80) + "' failed: " + error);
    return lines;
}

std::vector<std::string> ZuvSim::log() { return command("log"); }

// Fetches the log anew on each call and keeps the order of the lines.
std::vector<std::string> ZuvSim::logMatching(const std::string &needle) {
    std::vector<std::string> out;
    for (const auto &l : log())
        if (l.find(needle) != std::string::npos)
            out.push_back(l);
    return out;
}

void ZuvSim::clearLog() { command("log.clear"); }

std::string ZuvSim::nodePath(int n) const { return mountPoint_ + "/qarnzuv-d0ccb" + std::to_string(n); }

std::string ZuvSim::output() const { return slurp(logFile_); }

} // namespace testsupport
