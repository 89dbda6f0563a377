#pragma once
// The one runner of other programs in kavri. Every child runs in a process
// group of its own, its standard input /dev/null (or the bytes or the file
// given), never kavri's; after an end request (a second stop signal) the
// one running is ended with its group, and none is started.
//
// A path a child is handed (a word of its arguments or of a shell line, its
// program, its working folder, its input file) is the host's name of an
// entry the tool would open as its own: absolute, or taken below the
// child's working folder; a folder this process holds ("/proc/<pid>/fd/N")
// given by the host's name registered for it (nameHeldFolder), never by the
// descriptor; every folder on the way changeable by root alone (a link on
// the way only when root's); the entry itself, when it stands there, root's
// (or the user running's), no FIFO or socket, a folder or a file only that
// owner may write (a device of the system aside); where it does not stand
// yet (a file the child makes), its folder writable by that owner alone.
// A path that keeps to none of this keeps the child from starting, with
// the reason (handedPathProblem).
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kavri::platform {

// Why `path` is no path to hand to another program (empty when it is one):
// "<path> is refused as <why>". A relative path is taken below `base` (the
// child's working folder; the process's own when empty).
std::string handedPathProblem(const std::string &path, const std::string &base = std::string());
// The paths among one word of an argument vector and among the words of a
// shell line (each word as the shell reads it, quotes taken off): a word
// that begins with "/", "./" or "../", or the value of an option written
// "key=/path"; other text is no path the child is handed.
std::vector<std::string> pathsInWord(const std::string &word);
std::vector<std::string> pathsInShellLine(const std::string &line);
// The first handed path of an argument vector (and its program and working
// folder) that is refused, as handedPathProblem says; empty when none is.
std::string handedWordsProblem(const std::string &program, const std::vector<std::string> &args,
                               const std::string &workingFolder);

// The host's name of the folder this process holds open as `fd`, for the
// children it runs: "/proc/<pid>/fd/<fd>" in their words is replaced by it
// (and judged there). An empty name forgets it.
void nameHeldFolder(int fd, const std::string &hostName);
// `text` (a word, or a shell line with `shell`) with each path of this
// process's descriptors replaced by the host's name registered for the
// folder; `named` false when one has no name (or, in a shell line, one that
// would end its quotes), which is then left as it stands.
std::string handedText(const std::string &text, bool shell, bool &named);

struct ChildRun {
    // A name looked up on PATH, or the path of a program.
    std::string program;
    std::vector<std::string> args;
    // When given, the program is the system shell run with "-c" and this
    // line (`program` and `args` aside).
    std::string shellLine;
    // Where it runs (opened by the runner, entered by the child); empty: the
    // caller's working folder.
    std::string workingFolder;
    // Added to the environment it inherits.
    std::vector<std::pair<std::string, std::string>> environment;
    // Its standard input: `input` and a line feed when `withInput`, else the
    // regular file `inputFile` (links followed, never a FIFO), else /dev/null.
    bool withInput = false;
    std::string input;
    std::string inputFile;
    // Its standard error into its output.
    bool mergeErrors = false;
    // How long it may take to start and to end (real time; negative: no end).
    std::chrono::milliseconds startLimit{30000};
    std::chrono::milliseconds runLimit{-1};
    // As a stop is first seen while it runs: runs once on the caller's
    // thread when given, else the wait says `atStop` ("NAME to finish").
    std::function<void()> onStop;
    std::string atStop;
    // Between SIGTERM and SIGKILL to its group at an end request.
    std::chrono::milliseconds grace{5000};
};

struct ChildResult {
    // It started, and ended by itself within its limit.
    bool started = false;
    bool finished = false;
    // An end request ended it; its limit passed first.
    bool ended = false;
    bool timedOut = false;
    // A signal ended it.
    bool crashed = false;
    int exitCode = -1;
    std::string out, err;
    // Why it did not start: a handed path refused, or the system's reason.
    std::string refused;
};

// Runs `run` to its end (or its limit, or an end request).
void runChild(const ChildRun &run, ChildResult &result);

// Starts `run` detached: not a child to wait for, it goes on once kavri
// ends; its output goes to /dev/null. False, `refused` set, when it did not
// start; `pid` is the started program's.
bool startDetachedChild(const ChildRun &run, pid_t &pid, std::string *refused = nullptr);

struct ShellRun {
    // Written to standard output (and standard error unless `outputOnly`):
    // a file open, or -1 for kavri's own.
    int output = -1;
    bool outputOnly = false;
    // A question to the host whose answer is read: a wait like the others
    // (ChildWait.h), ended at a stop that comes while it runs and at
    // `limit`. A host command runs on after a first stop, which it says as
    // `atStop`, and has no limit.
    bool query = false;
    std::chrono::milliseconds limit{-1};
    std::string atStop;
    std::chrono::milliseconds grace{5000};
};

// Runs `line` with the system shell, as system() does, but as the children
// above run, the caller's stop handlers left in place: its raw wait status,
// -1 when it did not run (`refused` says why when a handed path kept it from
// starting); `ended` tells that an end request or its limit ended it or
// kept it from starting.
int runShellLine(const std::string &line, const ShellRun &how, bool &ended, std::string *refused = nullptr);

} // namespace kavri::platform
