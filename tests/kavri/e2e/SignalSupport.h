#pragma once
// The signals a host sends a command run, and what the tests read of the
// processes: whether a signal was taken, whether a process is gone, which
// processes are left in a session.
#include "CaseName.h"
#include "ProcessState.h"
#include "PtySession.h"
#include "TempRoot.h"
#include "WaitFor.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <dirent.h>
#include <sstream>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2esignal {

// Who sends which stop signal: the host to the run alone (a hang-up, the
// terminal's quit, an interrupt, the host's stop), or the terminal to the
// run's whole foreground process group (Ctrl-C on a pseudo-terminal).
struct Sender {
    const char *name;
    int sig;
    bool terminal;
};

inline void PrintTo(const Sender &s, std::ostream *os) { testsupport::printCaseName(s, os); }

inline const Sender kSenders[] = {
    {"Hup", SIGHUP, false},   {"Quit", SIGQUIT, false},      {"Int", SIGINT, false},
    {"Term", SIGTERM, false}, {"TerminalInt", SIGINT, true},
};

using testsupport::statFields;

// A process that no longer runs (gone, or a zombie left for its reaper).
inline bool gone(const std::string &pid) { return testsupport::processGone(pid); }

// Whether `pid` has taken `sig`: it is pending for the process no longer.
inline bool signalTaken(pid_t pid, int sig) {
    std::istringstream status(testsupport::slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    bool pending = false;
    while (std::getline(status, line))
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
    return !pending;
}

// The live processes whose stat field `index` (after the command name: 0
// state, 1 ppid, 2 process group, 3 session) is `id`.
inline std::vector<std::string> processesWith(size_t index, pid_t id) {
    std::vector<std::string> out;
    DIR *d = ::opendir("/proc");
    while (d) {
        const dirent *e = ::readdir(d);
        if (!e)
            break;
        const std::string name = e->d_name;
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        const auto f = statFields(name);
        if (f.size() > index && f[index] == std::to_string(id) && !gone(name))
            out.push_back(name);
    }
    if (d)
        ::closedir(d);
    return out;
}

inline std::vector<std::string> groupMembers(pid_t pgid) { return processesWith(2, pgid); }
inline std::vector<std::string> sessionMembers(pid_t sid) { return processesWith(3, sid); }

// Ends `pid`, the leader of its own process group, and everything it
// started, whatever their process groups, with SIGKILL. The group is stopped
// first and each process found after it, so that none starts another
// meanwhile; a child forked as the stop came is still in the group.
inline void killTree(pid_t pid) {
    ::kill(-pid, SIGSTOP);
    testsupport::waitFor(
        [&] {
            const auto f = statFields(std::to_string(pid));
            return f.empty() || f[0] == "T" || f[0] == "Z";
        },
        10000, 5);
    std::vector<std::string> tree = groupMembers(pid);
    if (std::find(tree.begin(), tree.end(), std::to_string(pid)) == tree.end())
        tree.push_back(std::to_string(pid));
    for (size_t known = 0; known != tree.size();) {
        known = tree.size();
        for (const auto &parent : std::vector<std::string>(tree))
            for (const auto &child : processesWith(1, std::stoi(parent)))
                if (std::find(tree.begin(), tree.end(), child) == tree.end()) {
                    ::kill(std::stoi(child), SIGSTOP);
                    tree.push_back(child);
                }
    }
    for (const auto &p : tree)
        ::kill(std::stoi(p), SIGKILL);
    ::kill(-pid, SIGKILL);
}

inline size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Ctrl-C on the terminal: once the terminal has echoed it, the interrupt has
// gone to the foreground group; answers once the run has taken it.
inline bool pressCtrlC(testsupport::PtySession &session, pid_t run) {
    const size_t before = count(session.output(), "^C");
    session.send("\x03");
    const bool echoed = testsupport::waitFor(
        [&] {
            session.expect("\x01", 50); // reads what the terminal shows
            return count(session.output(), "^C") > before;
        },
        10000);
    return echoed && testsupport::waitFor([&] { return signalTaken(run, SIGINT); }, 10000);
}

} // namespace e2esignal
