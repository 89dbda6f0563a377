#include "Entries.h"
#include "FileOpen.h"
#include "FolderTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kavri::platform {

namespace {

// Closes `fd` keeping errno; passes `result` on.
template <typename T>
T closing(int fd, T result) {
    const int e = errno;
    if (fd >= 0)
        ::close(fd);
    errno = e;
    return result;
}

// The folder of `path` and its last name, as the entry's own folder is
// opened ("." for a bare name); false for a path that names no entry.
bool splitPath(const std::string &given, std::string &folder, std::string &name) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The folder holding the entry at `path`, its links followed as a path a
// user gives leads: -1 with errno set.
int openHoldingFolder(const std::string &path, std::string &name) {
    std::string folder;
    if (!splitPath(path, folder, name))
        return -1;
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

bool statusOf(const std::string &path, struct stat &st) { return ::lstat(path.c_str(), &st) == 0; }

bool followedStatusOf(const std::string &path, struct stat &st) { return ::stat(path.c_str(), &st) == 0; }

bool statusAt(int folder, const std::string &name, struct stat &st, bool follow) {
    return ::fstatat(folder, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool linkTargetOf(const std::string &path, std::string &target) {
    target.clear();
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= (1u << 20)) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string realPathOf(const std::string &path) {
    char real[PATH_MAX];
    return !path.empty() && ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string workingFolder() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

int openFolder(const std::string &path, bool pathOnly) {
    return ::open(path.c_str(), (pathOnly ? O_PATH : O_RDONLY | O_NONBLOCK) | O_DIRECTORY | O_CLOEXEC);
}

int openEntryAt(int folder, const std::string &name, int flags, mode_t mode) {
    const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0 && (flags & O_NONBLOCK) == 0) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0)
            ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

bool removeFileAt(int folder, const std::string &name) { return ::unlinkat(folder, name.c_str(), 0) == 0; }

std::vector<pid_t> processIds() {
    std::vector<pid_t> ids;
    std::vector<std::string> names;
    const int proc = openFolder("/proc");
    if (proc < 0 || !namesInFolder(proc, names))
        return closing(proc, ids);
    for (const std::string &name : names) {
        char *end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (pid > 0 && *end == '\0')
            ids.push_back(static_cast<pid_t>(pid));
    }
    return closing(proc, ids);
}

bool changeInto(const std::string &path) {
    const int fd = openFolder(path);
    if (fd < 0)
        return false;
    return closing(fd, ::fchdir(fd) == 0);
}

WorkingFolderChange::WorkingFolderChange(const std::string &path)
    : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    entered_ = previous_ >= 0 && changeInto(path);
}

WorkingFolderChange::~WorkingFolderChange() {
    if (previous_ < 0)
        return;
    if (entered_ && ::fchdir(previous_) != 0) {
        // Where it was can no longer be entered: it stays where it is.
    }
    ::close(previous_);
}

std::string programOnPath(const std::string &name) {
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char *path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

std::string programFile() { return realPathOf("/proc/self/exe"); }

std::string programFolder() {
    const std::string program = programFile();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : program.substr(0, slash);
}

bool entriesAt(int folder, std::vector<FolderEntry> &entries) {
    entries.clear();
    std::vector<std::string> names;
    if (!namesInFolder(folder, names))
        return false;
    for (const std::string &name : names) {
        FolderEntry entry;
        entry.name = name;
        // Gone meanwhile: not listed.
        if (::fstatat(folder, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entry.target = entry.st;
        if (S_ISLNK(entry.st.st_mode))
            entry.resolved = ::fstatat(folder, name.c_str(), &entry.target, 0) == 0;
        entries.push_back(entry);
    }
    return true;
}

bool entriesOf(const std::string &path, std::vector<FolderEntry> &entries) {
    entries.clear();
    // Never waits on a FIFO at the name: only a folder opens.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    return closing(fd, entriesAt(fd, entries));
}

bool makeFolderAt(int folder, const std::string &name, mode_t mode) {
    if (::mkdirat(folder, name.c_str(), mode) != 0)
        return false;
    const int made = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made >= 0) {
        ::fchmod(made, mode);
        ::close(made);
    }
    return true;
}

bool makeFolder(const std::string &path, mode_t mode) {
    std::string name;
    const int parent = openHoldingFolder(path, name);
    if (parent < 0)
        return false;
    return closing(parent, ::mkdirat(parent, name.c_str(), mode) == 0);
}

bool removeEmptyFolderAt(int folder, const std::string &name) {
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

bool exchangeEntriesAt(int folder, const std::string &a, const std::string &b) {
    return ::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool makeFolderPath(const std::string &path, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    int fd = ::open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (fd >= 0 && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && (::mkdirat(fd, name.c_str(), mode) == 0 || errno == EEXIST))
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
    }
    return fd >= 0 && closing(fd, true);
}

bool removeFile(const std::string &path) {
    std::string name;
    const int parent = openHoldingFolder(path, name);
    if (parent < 0)
        return errno == ENOENT;
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return closing(parent, errno == ENOENT);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return closing(parent, false);
    }
    return closing(parent, ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT);
}

bool renameEntry(const std::string &from, const std::string &to, bool replace) {
    if (replace) {
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without the flag: the name is looked at first.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool setModeOf(const std::string &path, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return ::fchmodat(AT_FDCWD, path.c_str(), mode, 0) == 0;
}

bool copyNewFile(const std::string &from, const std::string &to, const mode_t *mode) {
    const int in = openLinkedInputFile(from);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return closing(in, false);
    const mode_t bits = mode ? *mode : (st.st_mode & 07777);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (out < 0)
        return closing(in, false);
    bool ok = true;
    off_t left = st.st_size;
    // In the kernel where it can be, then whatever is left to the end.
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !(errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP))
            ok = false;
        if (n <= 0)
            break;
        left -= n;
    }
    while (ok) {
        char buffer[1 << 16];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeOpenFile(out, buffer, static_cast<size_t>(n));
    }
    const int e = errno;
    ok = ::fchmod(out, bits) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        std::string name;
        const int parent = openHoldingFolder(to, name);
        if (parent >= 0) {
            ::unlinkat(parent, name.c_str(), 0);
            ::close(parent);
        }
    }
    errno = e;
    return ok;
}

int makeScratchFile(const std::string &folder, const std::string &stem, std::string &path) {
    std::string name = folder + "/" + stem + ".XXXXXX";
    const int fd = ::mkostemp(&name[0], O_CLOEXEC);
    path = fd < 0 ? std::string() : name;
    return fd;
}

std::string makeScratchFolder(const std::string &folder, const std::string &stem) {
    std::string name = folder + "/" + stem + ".XXXXXX";
    return ::mkdtemp(&name[0]) ? name : std::string();
}

} // namespace kavri::platform
