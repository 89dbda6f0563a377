#include "AtomicFile.h"
#include "FileOpen.h"
#include "TimeScale.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::platform {

namespace {

bool fail(std::string *error, const char *step) {
    if (error)
        *error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

std::string folderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when nothing or a regular file (not a link to one) is at `name`.
bool replaceableAt(int folder, const std::string &name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Makes the hidden temporary ".name.XXXXXX" in `folder`, the X replaced as
// mkostemp does; its name in `made`.
int makeTemporaryAt(int folder, const std::string &name, std::string &made) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 200; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            for (size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>((now.tv_nsec >> (i * 5)) + attempt * 31 + i);
        }
        made = "." + name + ".";
        for (const unsigned char r : random)
            made += letters[r % (sizeof letters - 1)];
        const int fd =
            ::openat(folder, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Renames the temporary file over the target; where nothing was there, the
// rename does not replace what another process put there meanwhile.
bool renameOverAt(int folder, const std::string &from, const std::string &to) {
    struct stat st {};
    if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// True for the names the writer gives the hidden temporary: ".name.XXXXXX".
bool isTemporaryName(const std::string &name) {
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.')
        return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool writeTemporaryAt(int folder, const std::string &name, const void *data, size_t size, mode_t mode,
                      const uid_t *owner, const gid_t *group, std::string *error, struct stat *written = nullptr) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return fail(error, "path");
    }
    if (!replaceableAt(folder, name)) {
        errno = EEXIST;
        if (error)
            *error = "target: Not a regular file";
        return false;
    }
    std::string tmp;
    const int fd = makeTemporaryAt(folder, name, tmp);
    if (fd < 0)
        return fail(error, "create");
    // Held until the descriptor closes (or the process dies): the sign of a
    // write in progress to removeStaleTemporaries.
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool good = ::fchmod(fd, mode) == 0;
    const char *step = "chmod";
    if (good && owner) {
        good = ::fchown(fd, *owner, *group) == 0;
        step = "chown";
    }
    if (good) {
        good = writeOpenFile(fd, data, size);
        step = "write";
    }
    if (good) {
        good = ::fsync(fd) == 0;
        step = "fsync";
    }
    // The file put in place, whatever stands at the name once it is there.
    if (good && written) {
        good = ::fstat(fd, written) == 0;
        step = "write";
    }
    if (good && !replaceableAt(folder, name)) {
        good = false;
        step = "target";
        errno = EEXIST;
    }
    if (good && !renameOverAt(folder, tmp, name)) {
        good = false;
        step = "rename";
    }
    const int savedErrno = errno;
    if (::close(fd) != 0 && good) {
        good = false;
        step = "close";
    } else {
        errno = savedErrno;
    }
    if (!good) {
        const int e = errno;
        ::unlinkat(folder, tmp.c_str(), 0);
        errno = e;
        return fail(error, step);
    }
    ::fsync(folder);
    return true;
}

// The folder of `path` is opened once (its links followed, as the path
// names it) and the whole write is done inside it.
bool writeTemporary(const std::string &path, const void *data, size_t size, mode_t mode, const uid_t *owner,
                    const gid_t *group, std::string *error, struct stat *written = nullptr) {
    if (path.empty() || path.back() == '/') {
        errno = EINVAL;
        return fail(error, "path");
    }
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(error, "create");
    const bool done = writeTemporaryAt(folder, baseOf(path), data, size, mode, owner, group, error, written);
    const int e = errno;
    ::close(folder);
    errno = e;
    return done;
}

long long ageMs(const timespec &now, const timespec &then) {
    return (static_cast<long long>(now.tv_sec) - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

} // namespace

namespace {

// Removes the stale temporaries of the folder held as `folder` whose name
// begins with `prefix`.
size_t removeStaleAt(int folder, const std::string &prefix) {
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    ::rewinddir(dir);
    const long long minimumAgeMs = scaled(std::chrono::milliseconds(5000)).count();
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    size_t removed = 0;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!isTemporaryName(name) ||
            (!prefix.empty() && (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)))
            continue;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ageMs(now, st.st_mtim) >= minimumAgeMs &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && ::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

size_t removeStale(const std::string &folder, const std::string &prefix) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const size_t removed = removeStaleAt(fd, prefix);
    ::close(fd);
    return removed;
}

} // namespace

size_t removeStaleTemporaries(const std::string &folder) { return removeStale(folder, std::string()); }

size_t removeStaleTemporariesAt(int folder, const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return 0;
    return removeStaleAt(folder, "." + name + ".");
}

size_t removeStaleTemporariesOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (base == path.size())
        return 0;
    return removeStale(folderOf(path), "." + path.substr(base) + ".");
}

bool writeFileAtomicallyAt(int folder, const std::string &name, const std::string &bytes, mode_t mode,
                           std::string *error) {
    return writeTemporaryAt(folder, name, bytes.data(), bytes.size(), mode, nullptr, nullptr, error);
}

namespace {
bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Puts the temporary `tmp` at `name` in place of the file `replacing` only:
// exchanged in one step, and what came back put back when it is another
// entry (errno EAGAIN). Where the folder cannot exchange, the file is looked
// at just before the rename.
bool exchangeAt(int folder, const std::string &tmp, const std::string &name, const struct stat &replacing) {
    if (::renameat2(folder, tmp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        struct stat now {};
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, replacing)) {
            errno = EAGAIN;
            return false;
        }
        return ::renameat(folder, tmp.c_str(), folder, name.c_str()) == 0;
    }
    struct stat back {};
    if (::fstatat(folder, tmp.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(back, replacing)) {
        // Only the name goes: the file keeps its contents, mode and other names.
        ::unlinkat(folder, tmp.c_str(), 0);
        return true;
    }
    // Put back; should that fail, the new file keeps the name.
    if (::renameat2(folder, tmp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
        return true;
    errno = EAGAIN;
    return false;
}
} // namespace

int replaceWithLockedFileAt(int folder, const std::string &name, mode_t mode, std::string *error,
                            const struct stat *replacing) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        fail(error, "path");
        return -1;
    }
    if (!replaceableAt(folder, name)) {
        errno = EEXIST;
        if (error)
            *error = "target: Not a regular file";
        return -1;
    }
    std::string tmp;
    const int fd = makeTemporaryAt(folder, name, tmp);
    if (fd < 0) {
        fail(error, "create");
        return -1;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const char *step = rc == 0 ? nullptr : "lock";
    if (!step && ::fchmod(fd, mode) != 0)
        step = "chmod";
    if (!step && !replaceableAt(folder, name)) {
        errno = EEXIST;
        step = "target";
    }
    if (!step && !(replacing ? exchangeAt(folder, tmp, name, *replacing) : renameOverAt(folder, tmp, name)))
        step = "rename";
    if (step) {
        const int e = errno;
        ::unlinkat(folder, tmp.c_str(), 0);
        ::close(fd);
        errno = e;
        fail(error, step);
        return -1;
    }
    ::fsync(folder);
    return fd;
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, std::string *error) {
    return writeTemporary(path, bytes.data(), bytes.size(), mode, nullptr, nullptr, error);
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, struct stat &written,
                         std::string *error) {
    return writeTemporary(path, bytes.data(), bytes.size(), mode, nullptr, nullptr, error, &written);
}

bool writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode, std::string *error) {
    return writeTemporary(path, data, size, mode, nullptr, nullptr, error);
}

bool writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode, uid_t owner, gid_t group,
                         std::string *error) {
    return writeTemporary(path, data, size, mode, &owner, &group, error);
}

} // namespace kavri::platform
