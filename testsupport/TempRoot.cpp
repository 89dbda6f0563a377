/*
 * Builds a private folder tree and exports the variables that point programs and fake host
 * commands at it. The file helpers map their paths through at(), so "/etc/x" lands under the root.
 * Fake answers are plain files below /.hostbin/<command>, and calls are read back from calls.log
 * beside them. Teardown restores the environment, stops processes that carry the root in their
 * environment, detaches mounts inside it, and then deletes the tree; the last three are skipped
 * when KV_KEEP_ROOT is set.
 */
#include "TempRoot.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "WaitFor.h"

namespace testsupport {

std::string sourceDir() { return KV_SOURCE_DIR; }
std::string binDir() { return KV_BIN_DIR; }
std::string libDir() { return KV_LIB_DIR; }
std::string hostbinDir() { return std::string(KV_SOURCE_DIR) + "/sim/hostbin/bin"; }

// A file that cannot be opened gives an empty string, not an error. The /proc scan below relies on
// this when a process ends while it is being looked at.
std::string slurp(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static int removeEntry(const char *p, const struct stat *, int, struct FTW *) {
    ::remove(p);
    // Zero keeps the walk going even if this entry could not be removed.
    return 0;
}

// FTW_DEPTH visits a folder after its contents, so it is empty when its turn comes. FTW_PHYS does
// not follow symbolic links, so what they point to outside the tree is left alone.
void removeTree(const std::string &path) {
    if (!path.empty() && path != "/")
        nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

static void mkdirsAbs(const std::string &full) {
    std::string cur;
    std::stringstream ss(full);
    std::string part;
    // Creates one level at a time: "/a//b/" makes "/a" and then "/a/b", as empty parts are
    // skipped. Levels that exist already are accepted.
    while (std::getline(ss, part, '/')) {
        if (part.empty())
            continue;
        cur += "/" + part;
        if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("mkdir " + cur + ": " + std::strerror(errno));
    }
}

namespace {

// Processes that run for `root` outside this process's session: a service the
// fake host commands started detached, say. Children of this process are the
// test's own to stop.
std::vector<pid_t> escapedProcessesOf(const std::string &root) {
    // Compared with whole environment entries, so a root ending in "kvroot.A" does not match a
    // process of "kvroot.AB".
    const std::string marks[] = {"KAVRI_TEST_ROOT=" + root, "KELVRA_TEST_ROOT=" + root,
                                 "HOSTBIN_STATE=" + root + "/.hostbin"};
    const pid_t self = ::getpid(), session = ::getsid(0);
    std::vector<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        // "pid (name) state ppid pgrp session ...": the name may hold blanks.
        const std::string stat = slurp(dir + "/stat");
        // The name may hold ")" too, so the last one counts: "12 (a) b) S 1 12 12" leaves "S 1 12
        // 12".
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long ppid = 0, pgrp = 0, sid = 0;
        // A zombie has already ended and no signal would make it go away; counting it would make
        // the waits below run to their timeout.
        if (!(fields >> state >> ppid >> pgrp >> sid) || state == 'Z' || ppid == self || sid == session)
            continue;
        const std::string env = slurp(dir + "/environ");
        // Entries in environ are separated by NUL bytes; the last one is also taken when no NUL
        // follows it.
        for (size_t at = 0; at < env.size();) {
            const size_t next = env.find('\0', at);
            const std::string entry = env.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (std::find(std::begin(marks), std::end(marks), entry) != std::end(marks)) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
            at = next == std::string::npos ? env.size() : next + 1;
        }
    }
    ::closedir(proc);
    return found;
}

// Asks each such process to stop, kills what is left, and detaches what is
// still mounted inside the root, so that the root can go and stays gone.
void stopWhatRunsIn(const std::string &root) {
    // The processes are listed afresh for each signal, so the SIGKILL round also catches one
    // started since SIGTERM. Each round waits up to 2 seconds for the list to become empty.
    for (int sig : {SIGTERM, SIGKILL}) {
        const std::vector<pid_t> pids = escapedProcessesOf(root);
        if (pids.empty())
            break;
        for (pid_t pid : pids)
            ::kill(pid, sig);
        waitFor([&] { return escapedProcessesOf(root).empty(); }, 2000, 10);
    }
    std::ifstream mounts("/proc/self/mountinfo");
    std::vector<std::string> inside;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, source, point;
        // The fifth field of mountinfo is the mount point. The added "/" keeps out a neighbour
        // whose name merely begins with the root's.
        if (fields >> id >> parent >> device >> source >> point && point.rfind(root + "/", 0) == 0)
            inside.push_back(point);
    }
    // Later mounts come first, so that one nested in another is detached before its parent.
    for (auto it = inside.rbegin(); it != inside.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
}

} // namespace

std::string tempFolder(const std::string &prefix) {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + tmpl);
    return buf.data();
}

TempRoot::TempRoot() {
    root_ = tempFolder("kvroot.");
    ::chmod(root_.c_str(), 0755);
    mkdirs("/.hostbin");

    const char *oldPath = std::getenv("PATH");
    env_["KAVRI_TEST_ROOT"] = root_;
    env_["KELVRA_TEST_ROOT"] = root_;
    env_["HOSTBIN_STATE"] = root_ + "/.hostbin";
    env_["PATH"] = hostbinDir() + ":" + (oldPath ? oldPath : "/usr/bin:/bin");
    scoped_.reserve(env_.size());
    for (const auto &kv : env_)
        scoped_.emplace_back(kv.first, kv.second);
}

TempRoot::~TempRoot() {
    // Done before the check below, so a kept root does not leave its variables set for the next
    // test.
    scoped_.clear();
    if (std::getenv("KV_KEEP_ROOT"))
        return;
    stopWhatRunsIn(root_);
    removeTree(root_);
}

std::string TempRoot::at(const std::string &absPath) const {
    if (absPath.empty() || absPath[0] != '/')
        return root_ + "/" + absPath;
    return root_ + absPath;
}

void TempRoot::mkdirs(const std::string &absPath) const { mkdirsAbs(at(absPath)); }

std::string TempRoot::writeFile(const std::string &absPath, const std::string &content, int mode) const {
    std::string full = at(absPath);
    mkdirsAbs(full.substr(0, full.rfind('/')));
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // Checked after close(), because a write error may show only when the buffer is flushed.
    if (!out)
        throw std::runtime_error("cannot write " + full);
    ::chmod(full.c_str(), mode);
    return full;
}

std::string TempRoot::charDevice(const std::string &absPath, unsigned major, unsigned minor) const {
    std::string full = at(absPath);
    mkdirsAbs(full.substr(0, full.rfind('/')));
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
        throw std::runtime_error("mknod " + full + ": " + std::strerror(errno));
    return full;
}

std::string TempRoot::readFile(const std::string &absPath) const { return slurp(at(absPath)); }

bool TempRoot::exists(const std::string &absPath) const {
    // lstat looks at the entry itself, so a dangling symbolic link counts as existing.
    struct stat st;
    return ::lstat(at(absPath).c_str(), &st) == 0;
}

void TempRoot::fakeAnswer(const std::string &command, const std::string &glob, const std::string &out, int exitCode,
                          const std::string &err) const {
    std::string dir = "/.hostbin/" + command;
    // The counter is shared by all commands of this root: the first answer is "a0", the next "a1",
    // whichever command they belong to. The rule line is appended after the answer files are
    // written, so a fake command running meanwhile finds no rule without its files.
    std::string name = "a" + std::to_string(const_cast<TempRoot *>(this)->answerSeq_++);
    writeFile(dir + "/" + name + ".out", out);
    writeFile(dir + "/" + name + ".err", err);
    writeFile(dir + "/" + name + ".rc", std::to_string(exitCode) + "\n");
    std::ofstream rules(at(dir + "/answers"), std::ios::app);
    rules << name << '\t' << glob << '\n';
}

void TempRoot::fakeDefault(const std::string &command, const std::string &out, int exitCode) const {
    std::string dir = "/.hostbin/" + command;
    writeFile(dir + "/default.out", out);
    writeFile(dir + "/default.rc", std::to_string(exitCode) + "\n");
}

std::vector<std::vector<std::string>> TempRoot::fakeCalls(const std::string &command) const {
    // One call a line: the fields are separated by US (0x1f); field 0 is the command.
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(readFile("/.hostbin/calls.log"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string f;
        std::istringstream ls(line);
        while (std::getline(ls, f, '\x1f'))
            fields.push_back(f);
        // getline yields nothing after a final separator, so an empty last argument is added by
        // hand: "ls" followed by US becomes {"ls", ""}.
        if (line.size() && line.back() == '\x1f')
            fields.push_back("");
        if (!fields.empty() && (command.empty() || fields[0] == command))
            calls.push_back(fields);
    }
    return calls;
}

} // namespace testsupport
