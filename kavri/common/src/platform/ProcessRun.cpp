#include "ProcessRun.h"

#include "ChildWait.h"
#include "Entries.h"
#include "FileOpen.h"
#include "StopAwareWait.h"
#include "StopRequest.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <paths.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kavri::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a runner waiting on its child looks at it and at a stop.
constexpr milliseconds kLook{20};

std::mutex heldMutex;
std::map<int, std::string> &heldNames() {
    static std::map<int, std::string> names;
    return names;
}

bool ownedByRootOrUser(const struct stat &st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// "/proc/<this pid or self>/fd/N" and the rest after it, as the host's name
// registered for that folder; false for another path, `known` false when it
// is a descriptor path with no name.
bool heldName(const std::string &path, std::string &named, bool &known) {
    known = false;
    const std::string self = "/proc/self/fd/", mine = "/proc/" + std::to_string(::getpid()) + "/fd/";
    size_t at = 0;
    if (path.compare(0, self.size(), self) == 0)
        at = self.size();
    else if (path.compare(0, mine.size(), mine) == 0)
        at = mine.size();
    else
        return false;
    const size_t end = path.find('/', at);
    const std::string number = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return true;
    std::lock_guard<std::mutex> guard(heldMutex);
    const auto found = heldNames().find(std::stoi(number));
    if (found == heldNames().end())
        return true;
    known = true;
    named = found->second + (end == std::string::npos ? std::string() : path.substr(end));
    return true;
}

// Any other process's descriptors: never a name to hand.
bool isDescriptorPath(const std::string &path) {
    if (path.compare(0, 6, "/proc/") != 0)
        return false;
    const size_t slash = path.find('/', 6);
    return slash != std::string::npos && path.compare(slash, 4, "/fd/") == 0;
}

std::vector<std::string> namesOf(const std::string &path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start && path.compare(start, end - start, ".") != 0)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string modeText(const struct stat &st) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// The walk of handedPathProblem over an absolute path: the reason, or empty.
std::string wayProblem(std::string path) {
    for (int links = 0; links < 40; ++links) {
        const std::vector<std::string> names = namesOf(path);
        int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            return "not to be looked at";
        }
        if (names.empty()) {
            ::close(fd);
            return changeableByOwnerAlone(st) ? std::string() : std::string("changeable by others than root");
        }
        std::string walked, followed;
        bool again = false;
        std::string problem;
        for (size_t i = 0; i < names.size() && problem.empty() && !again; ++i) {
            const std::string &name = names[i];
            const bool last = i + 1 == names.size();
            if (name == "..") {
                problem = "a path holding ..";
                break;
            }
            if (!changeableByOwnerAlone(st)) {
                problem = "changeable by others than root at " + (walked.empty() ? std::string("/") : walked);
                break;
            }
            walked += "/" + name;
            struct stat entry {};
            if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                // What is missing can be made there by root alone, or by
                // nobody else.
                if (errno != ENOENT)
                    problem = std::string(std::strerror(errno)) + " at " + walked;
                else if (!writableByOwnerAlone(st))
                    problem =
                        "missing at " + walked + ", in a folder others than root may write (mode " + modeText(st) + ")";
                break;
            }
            if (S_ISLNK(entry.st_mode)) {
                std::string target;
                if (!ownedByRootOrUser(entry)) {
                    problem = "a symbolic link of user " + std::to_string(entry.st_uid) + " at " + walked;
                    break;
                }
                if (!linkTargetOf(walked, target) || target.empty()) {
                    problem = "an unreadable link at " + walked;
                    break;
                }
                // Root's own link, in a folder only root can change: followed
                // as the system follows it.
                std::string rest;
                for (size_t j = i + 1; j < names.size(); ++j)
                    rest += "/" + names[j];
                const size_t cut = walked.rfind('/');
                followed = (target[0] == '/' ? target : walked.substr(0, cut) + "/" + target) + rest;
                again = true;
                break;
            }
            if (!last) {
                if (!S_ISDIR(entry.st_mode)) {
                    problem = "not a folder at " + walked;
                    break;
                }
                const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0 || ::fstat(next, &st) != 0) {
                    problem = "changed while it was looked at, at " + walked;
                    if (next >= 0)
                        ::close(next);
                    break;
                }
                ::close(fd);
                fd = next;
                continue;
            }
            // The entry itself.
            if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) {
                if (entry.st_uid != 0)
                    problem = "a device of user " + std::to_string(entry.st_uid);
            } else if (S_ISDIR(entry.st_mode)) {
                if (!changeableByOwnerAlone(entry))
                    problem = ownedByRootOrUser(entry) ? "changeable by others than root (mode " + modeText(entry) + ")"
                                                       : "owned by user " + std::to_string(entry.st_uid);
            } else if (S_ISREG(entry.st_mode)) {
                problem = ownFileProblem(entry, false);
            } else {
                problem = entryKindName(entry.st_mode);
            }
        }
        ::close(fd);
        if (!again)
            return problem;
        path = followed;
    }
    return "a path of too many links";
}

} // namespace

void nameHeldFolder(int fd, const std::string &hostName) {
    std::lock_guard<std::mutex> guard(heldMutex);
    if (hostName.empty())
        heldNames().erase(fd);
    else
        heldNames()[fd] = hostName;
}

std::string handedText(const std::string &text, bool shell, bool &named) {
    named = true;
    std::string out;
    const std::string mine = "/proc/" + std::to_string(::getpid()) + "/fd/";
    size_t at = 0;
    for (;;) {
        size_t self = text.find("/proc/self/fd/", at), own = text.find(mine, at);
        const size_t found = std::min(self, own);
        if (found == std::string::npos) {
            out += text.substr(at);
            return out;
        }
        const size_t digits = found + (found == self ? std::string("/proc/self/fd/").size() : mine.size());
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        out += text.substr(at, found - at);
        std::string name;
        bool known = false;
        heldName(text.substr(found, end - found), name, known);
        // In a shell line the name goes where the descriptor's path stood,
        // inside its quotes: one that would end them is not put there.
        if (!known || (shell && name.find_first_of("'\"\\$`") != std::string::npos)) {
            named = false;
            out += text.substr(found, end - found);
        } else {
            out += name;
        }
        at = end;
    }
}

std::string handedPathProblem(const std::string &given, const std::string &base) {
    if (given == "/dev/null")
        return std::string();
    std::string path = given;
    if (path.empty() || path[0] != '/') {
        std::string from = base.empty() ? workingFolder() : base;
        std::string named;
        bool known = false;
        if (heldName(from, named, known) && known)
            from = named;
        path = from + "/" + path;
    }
    std::string named;
    bool known = false;
    if (heldName(path, named, known)) {
        if (!known)
            return given + " is refused as a descriptor of this process, whose host's name is not known";
        path = named;
    } else if (isDescriptorPath(path)) {
        return given + " is refused as a descriptor of another process";
    }
    const std::string problem = wayProblem(path);
    return problem.empty() ? std::string() : given + " is refused as " + problem;
}

std::vector<std::string> pathsInWord(const std::string &word) {
    std::vector<std::string> paths;
    const auto isPath = [](const std::string &w) {
        return w.compare(0, 1, "/") == 0 || w.compare(0, 2, "./") == 0 || w.compare(0, 3, "../") == 0;
    };
    if (isPath(word)) {
        paths.push_back(word);
        return paths;
    }
    // An option's value: "key=/path".
    const size_t equals = word.find('=');
    if (equals != std::string::npos && word.find_first_of(" \t") == std::string::npos &&
        isPath(word.substr(equals + 1)))
        paths.push_back(word.substr(equals + 1));
    return paths;
}

std::vector<std::string> pathsInShellLine(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    const auto end = [&] {
        if (inWord)
            words.push_back(word);
        word.clear();
        inWord = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            word += line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            inWord = true;
            if (close == std::string::npos)
                break;
            i = close;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '|' || c == ';' || c == '&' || c == '>' || c == '<' ||
                   c == '(' || c == ')') {
            end();
        } else {
            word += c;
            inWord = true;
        }
    }
    end();
    std::vector<std::string> paths;
    for (const std::string &w : words)
        for (const std::string &p : pathsInWord(w))
            paths.push_back(p);
    return paths;
}

std::string handedWordsProblem(const std::string &program, const std::vector<std::string> &args,
                               const std::string &workingFolder) {
    if (!workingFolder.empty()) {
        const std::string problem = handedPathProblem(workingFolder);
        if (!problem.empty())
            return problem;
    }
    if (program.find('/') != std::string::npos) {
        const std::string problem = handedPathProblem(program, workingFolder);
        if (!problem.empty())
            return problem;
    }
    // The shell's "-c" takes a line: its words are looked at as the shell
    // reads them.
    const std::string name = program.substr(program.rfind('/') + 1);
    const bool shell = (name == "sh" || name == "bash" || name == "dash") && !args.empty() && args[0] == "-c";
    for (size_t i = 0; i < args.size(); ++i)
        for (const std::string &path : shell &&i == 1 ? pathsInShellLine(args[i]) : pathsInWord(args[i])) {
            const std::string problem = handedPathProblem(path, workingFolder);
            if (!problem.empty())
                return problem;
        }
    return std::string();
}

namespace {

// Counts a child as running for the stop handlers while it lives.
struct HostCommandMark {
    HostCommandMark() { hostCommandBegins(); }
    ~HostCommandMark() { hostCommandEnds(); }
    HostCommandMark(const HostCommandMark &) = delete;
    HostCommandMark &operator=(const HostCommandMark &) = delete;
};

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The environment a child gets: the process's own with `added` in place.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>> &added) {
    std::vector<std::string> out;
    for (char **e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto &a : added)
            replaced = replaced || a.first == key;
        if (!replaced)
            out.push_back(entry);
    }
    for (const auto &a : added)
        out.push_back(a.first + "=" + a.second);
    return out;
}

std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> out;
    for (std::string &t : texts)
        out.push_back(&t[0]);
    out.push_back(nullptr);
    return out;
}

// The standard input of a child: the file named, else /dev/null; -1 (with
// `problem`) when the file is refused.
int inputOf(const ChildRun &run, std::string &problem) {
    if (run.inputFile.empty())
        return openNullDevice(O_RDONLY);
    problem = handedPathProblem(run.inputFile, run.workingFolder);
    if (!problem.empty())
        return -1;
    std::string error;
    const int fd = openLinkedInputFile(run.inputFile, &error);
    if (fd < 0)
        problem = run.inputFile + " is refused as " + error;
    return fd;
}

struct Pipe {
    int read = -1, write = -1;
    bool make() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    ~Pipe() {
        closeFd(read);
        closeFd(write);
    }
};

// Reads what the pipe holds now into `into`; false at its end.
bool drain(int fd, std::string &into) {
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
    }
}

bool hasEnded(pid_t pid) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0)
        return info.si_pid == pid;
    return errno != EINTR;
}

// What the forked child does before it runs the program: only
// async-signal-safe calls; on a failure its errno goes to `report`.
[[noreturn]] void becomeChild(int folder, int in, int out, int err, int report, const char *program, char *const *argv,
                              char *const *envp, bool group) {
    if (group)
        ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int e = 0;
    if ((folder >= 0 && ::fchdir(folder) != 0) || (in >= 0 && ::dup2(in, STDIN_FILENO) < 0) ||
        (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) || (err >= 0 && ::dup2(err, STDERR_FILENO) < 0))
        e = errno;
    if (e == 0) {
        ::execvpe(program, argv, envp);
        e = errno;
    }
    while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The errno a child reported before it could run its program: 0 when it ran.
int startReport(int fd) {
    int e = 0;
    ssize_t n;
    do {
        n = ::read(fd, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

} // namespace

void runChild(const ChildRun &run, ChildResult &result) {
    result = ChildResult();
    const HostCommandMark mark;
    if (endRequested())
        return;
    // Each path as the host names it, never as this process's descriptor.
    ChildRun named = run;
    bool known = true, all = true;
    named.program = handedText(run.program, false, known);
    all = all && known;
    named.workingFolder = handedText(run.workingFolder, false, known);
    all = all && known;
    named.inputFile = handedText(run.inputFile, false, known);
    all = all && known;
    for (std::string &arg : named.args) {
        arg = handedText(arg, false, known);
        all = all && known;
    }
    named.shellLine = handedText(run.shellLine, true, known);
    all = all && known;
    if (!all) {
        result.refused = "a path of this process's descriptors, whose host's name is not known, is refused";
        return;
    }
    const std::string program = named.shellLine.empty() ? named.program : std::string(_PATH_BSHELL);
    std::vector<std::string> argv;
    if (named.shellLine.empty()) {
        argv.push_back(program);
        argv.insert(argv.end(), named.args.begin(), named.args.end());
        result.refused = handedWordsProblem(program, named.args, named.workingFolder);
    } else {
        argv = {"sh", "-c", named.shellLine};
        result.refused = handedWordsProblem(std::string(), {}, named.workingFolder);
        for (const std::string &path : pathsInShellLine(named.shellLine))
            if (result.refused.empty())
                result.refused = handedPathProblem(path, named.workingFolder);
    }
    if (!result.refused.empty())
        return;
    int folder = -1;
    if (!named.workingFolder.empty()) {
        folder = openFolder(named.workingFolder);
        if (folder < 0) {
            result.refused = named.workingFolder + ": " + std::strerror(errno);
            return;
        }
    }
    struct FolderCloser {
        int &fd;
        ~FolderCloser() { closeFd(fd); }
    } closeFolder{folder};
    int in = -1;
    Pipe input, output, errors, report;
    if (run.withInput) {
        if (!input.make()) {
            result.refused = std::strerror(errno);
            return;
        }
    } else if ((in = inputOf(named, result.refused)) < 0) {
        if (result.refused.empty())
            result.refused = std::strerror(errno);
        return;
    }
    struct InCloser {
        int &fd;
        ~InCloser() { closeFd(fd); }
    } closeIn{in};
    if (!output.make() || (!run.mergeErrors && !errors.make()) || !report.make()) {
        result.refused = std::strerror(errno);
        return;
    }
    std::vector<std::string> env = environmentWith(named.environment);
    std::vector<char *> argp = pointers(argv), envp = pointers(env);
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(folder, run.withInput ? input.read : in, output.write,
                    run.mergeErrors ? output.write : errors.write, report.write, program.c_str(), argp.data(),
                    envp.data(), true);
    if (pid < 0) {
        result.refused = std::strerror(errno);
        return;
    }
    // Set on both sides, so that the group exists before either goes on.
    ::setpgid(pid, pid);
    closeFd(report.write);
    closeFd(output.write);
    closeFd(errors.write);
    closeFd(input.read);
    const int failed = startReport(report.read);
    if (failed != 0) {
        reapChild(pid);
        result.refused = program + ": " + std::strerror(failed);
        return;
    }
    result.started = true;
    if (run.withInput) {
        const std::string bytes = run.input + "\n";
        writeOpenFile(input.write, bytes.data(), bytes.size());
    }
    for (int fd : {output.read, errors.read})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto group = [pid](int sig) { ::killpg(pid, sig); };
    const Clock::time_point start = Clock::now();
    Clock::time_point termAt;
    bool termSent = false, killSent = false, stopSeen = false;
    // A stop that came before the child started was said before.
    const bool stoppedBefore = stopRequested();
    bool outOpen = true, errOpen = errors.read >= 0;
    for (;;) {
        pollfd fds[2] = {{output.read, POLLIN, 0}, {errors.read, POLLIN, 0}};
        const nfds_t count = errOpen ? 2 : 1;
        if (outOpen || errOpen) {
            if (!outOpen)
                fds[0].fd = -1;
            ::poll(fds, count, static_cast<int>(kLook.count()));
        } else {
            const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(kLook).count())};
            ::nanosleep(&pause, nullptr);
        }
        if (outOpen)
            outOpen = drain(output.read, result.out);
        if (errOpen)
            errOpen = drain(errors.read, result.err);
        if (hasEnded(pid))
            break;
        if (!stopSeen && stopRequested()) {
            stopSeen = true;
            // Not once the end has come with it.
            if (!endRequested()) {
                if (run.onStop)
                    run.onStop();
                else if (!stoppedBefore && !run.atStop.empty())
                    sayWaitingFor(run.atStop);
            }
        }
        if (endRequested()) {
            if (!termSent) {
                group(SIGTERM);
                termSent = true;
                termAt = Clock::now();
            } else if (!killSent && Clock::now() - termAt >= run.grace) {
                group(SIGKILL);
                killSent = true;
            }
        } else if (run.runLimit.count() >= 0 && Clock::now() - start >= run.runLimit) {
            group(SIGKILL);
            reapChild(pid);
            result.timedOut = true;
            return;
        }
    }
    // What the pipes still hold; a program the child left running may keep
    // them open, so they are not waited on.
    if (outOpen)
        drain(output.read, result.out);
    if (errOpen)
        drain(errors.read, result.err);
    const int status = reapChild(pid);
    if (termSent) {
        // What of the group outlived the child.
        group(SIGKILL);
        result.ended = true;
        return;
    }
    result.finished = status != -1;
    result.crashed = status != -1 && WIFSIGNALED(status);
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool startDetachedChild(const ChildRun &given, pid_t &pid, std::string *refused) {
    pid = 0;
    const auto refuse = [&](const std::string &why) {
        if (refused)
            *refused = why;
        return false;
    };
    ChildRun run = given;
    bool known = true, all = true;
    run.program = handedText(given.program, false, known);
    all = all && known;
    run.workingFolder = handedText(given.workingFolder, false, known);
    all = all && known;
    for (std::string &arg : run.args) {
        arg = handedText(arg, false, known);
        all = all && known;
    }
    if (!all)
        return refuse("a path of this process's descriptors, whose host's name is not known, is refused");
    std::string problem = handedWordsProblem(run.program, run.args, run.workingFolder);
    if (!problem.empty())
        return refuse(problem);
    int folder = run.workingFolder.empty() ? -1 : openFolder(run.workingFolder);
    if (!run.workingFolder.empty() && folder < 0)
        return refuse(run.workingFolder + ": " + std::strerror(errno));
    const int null = openNullDevice(O_RDWR);
    Pipe report, started;
    if (null < 0 || !report.make() || !started.make()) {
        closeFd(folder);
        if (null >= 0)
            ::close(null);
        return refuse(std::strerror(errno));
    }
    std::vector<std::string> argv{run.program};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    std::vector<std::string> env = environmentWith(run.environment);
    std::vector<char *> argp = pointers(argv), envp = pointers(env);
    const pid_t middle = ::fork();
    if (middle == 0) {
        // A session of its own, so that it outlives kavri and its terminal.
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0)
            becomeChild(folder, null, null, null, report.write, run.program.c_str(), argp.data(), envp.data(), false);
        ::close(report.write);
        int e = child < 0 ? errno : startReport(report.read);
        const pid_t told = e == 0 ? child : -e;
        while (::write(started.write, &told, sizeof told) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    closeFd(folder);
    ::close(null);
    closeFd(report.write);
    closeFd(started.write);
    if (middle < 0)
        return refuse(std::strerror(errno));
    pid_t told = 0;
    ssize_t n;
    do {
        n = ::read(started.read, &told, sizeof told);
    } while (n < 0 && errno == EINTR);
    reapChild(middle);
    if (n != static_cast<ssize_t>(sizeof told) || told <= 0)
        return refuse(run.program + ": " + std::strerror(n == static_cast<ssize_t>(sizeof told) ? -told : EIO));
    pid = told;
    return true;
}

int runShellLine(const std::string &given, const ShellRun &how, bool &ended, std::string *refused) {
    ended = false;
    const HostCommandMark mark;
    if (endRequested()) {
        ended = true;
        return -1;
    }
    bool known = true;
    const std::string line = handedText(given, true, known);
    if (!known) {
        if (refused)
            *refused = "a path of this process's descriptors, whose host's name is not known, is refused";
        return -1;
    }
    for (const std::string &path : pathsInShellLine(line)) {
        const std::string problem = handedPathProblem(path);
        if (!problem.empty()) {
            if (refused)
                *refused = problem;
            return -1;
        }
    }
    const int in = openNullDevice(O_RDONLY);
    Pipe report;
    if (in < 0 || !report.make()) {
        if (in >= 0)
            ::close(in);
        return -1;
    }
    std::vector<std::string> argv{"sh", "-c", line};
    std::vector<char *> argp = pointers(argv);
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(-1, in, how.output, how.output >= 0 && !how.outputOnly ? how.output : -1, report.write,
                    _PATH_BSHELL, argp.data(), environ, true);
    ::close(in);
    closeFd(report.write);
    if (pid < 0)
        return -1;
    // Set on both sides, so that the group exists before either goes on.
    ::setpgid(pid, pid);
    if (startReport(report.read) != 0) {
        reapChild(pid);
        return -1;
    }
    ChildWaitRule rule;
    rule.query = how.query;
    rule.limit = how.limit;
    rule.atStop = how.atStop;
    rule.grace = how.grace;
    // The question as the host is asked it, up to its first pipe.
    const size_t bar = line.find('|');
    rule.name = how.query ? line.substr(0, bar) : line.substr(0, line.find(' '));
    while (!rule.name.empty() && rule.name.back() == ' ')
        rule.name.pop_back();
    return awaitChild(pid, rule, ended);
}

} // namespace kavri::platform
