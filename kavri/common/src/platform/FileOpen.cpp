/*
 * Opens, reads, replaces and clears files and folders through descriptors, judging them by kind,
 * owner, permission bits and number of names. A file opener looks at the name first where opening
 * could already act or wait, then judges the open descriptor again, as the name may lead elsewhere
 * by then. Folder walks take one name at a time from a folder held open: openFolderBelow does this
 * for the plain openers and clearMarkedFolder, while trustedWay walks by itself to tell where and
 * why it stopped. Nothing is shared between calls. A descriptor returned belongs to the caller,
 * and a failed open gives -1.
 */
#include "FileOpen.h"
#include "AtomicFile.h"
#include "FolderTree.h"
#include "Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavri::platform {

namespace {

// Returns -1 so that an opener can end with `return failed(...)`. The descriptor is closed before
// errno is set, because close may change errno; `e` was taken as an argument before that. With
// step "open" and ENOENT the text reads "open: No such file or directory".
int failed(std::string *error, const char *step, int e, int fd = -1) {
    if (fd >= 0)
        ::close(fd);
    errno = e;
    if (error)
        *error = std::string(step) + ": " + std::strerror(e);
    return -1;
}

// The same ending for functions that answer with a bool; `fd` is closed here, so the caller must
// not close it again.
bool refuse(std::string *error, const char *step, int e, int fd) {
    failed(error, step, e, fd);
    return false;
}

// Opens without blocking on a FIFO or device (and, unless asked to follow
// them, without following a link), then keeps the descriptor only when it
// is a regular file.
int openRegular(const std::string &path, int flags, mode_t mode, std::string *error, bool followLinks = false) {
    // Refused before any open: opening some devices already acts.
    struct stat before {};
    // A name that cannot be looked at is no refusal here: the open below then creates the file, if
    // O_CREAT is given, or reports the reason itself.
    if (followLinks) {
        if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
            return failed(error, "open", EINVAL);
    } else if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        // ELOOP is also what open gives for a link under O_NOFOLLOW, so a caller sees one errno
        // whether the link was met here or at the open.
        return failed(error, "open", S_ISLNK(before.st_mode) ? ELOOP : EINVAL);
    }
    // Without O_NONBLOCK, opening a FIFO that took the name after the look above would wait for
    // its other end.
    const int fd = ::open(path.c_str(), flags | (followLinks ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return failed(error, "open", errno);
    // The look above judged the name, this one judges what was really opened; only the second can
    // be relied on for the descriptor handed out.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(error, "open", errno, fd);
    if (!S_ISREG(st.st_mode))
        return failed(error, "open", EINVAL, fd);
    // O_NONBLOCK was wanted for the open alone, so it is taken off again and the caller gets a
    // descriptor with ordinary blocking reads and writes.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

} // namespace

// A free name counts as replaceable, a link does not, as lstat sees the link itself. Failures
// other than ENOENT, such as a folder that may not be searched, answer false.
bool isReplaceableTarget(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

int openInputFile(const std::string &path, std::string *error) { return openRegular(path, O_RDONLY, 0, error); }

int openLinkedInputFile(const std::string &path, std::string *error) {
    return openRegular(path, O_RDONLY, 0, error, true);
}

namespace {
// Reads the open file to its end and closes it.
bool readWhole(const int fd, size_t limit, std::string &bytes, std::string *error) {
    // The limit is inclusive: a file of exactly `limit` bytes passes, one byte more is refused
    // before anything is read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > limit)
        return refuse(error, "size", EFBIG, fd);
    // The size only saves reallocations. The loop goes on until read gives 0, so a file that
    // reports size 0 but has content, as in /proc, is still read whole.
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(error, "read", errno, fd);
        if (n == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() + static_cast<size_t>(n) > limit)
            return refuse(error, "size", EFBIG, fd);
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}
} // namespace

// Takes over `fd`: it is closed whether the reading succeeds or fails. After a failure `bytes` may
// hold the part read so far.
bool readOpenFile(int fd, size_t limit, std::string &bytes, std::string *error) {
    bytes.clear();
    return readWhole(fd, limit, bytes, error);
}

// `bytes` is emptied before the open, so a file that cannot be opened never leaves an earlier
// content behind. A link at `path` is refused; readLinkedInputFile follows it.
bool readInputFile(const std::string &path, size_t limit, std::string &bytes, std::string *error) {
    bytes.clear();
    const int fd = openInputFile(path, error);
    return fd >= 0 && readWhole(fd, limit, bytes, error);
}

bool readLinkedInputFile(const std::string &path, size_t limit, std::string &bytes, std::string *error) {
    bytes.clear();
    const int fd = openLinkedInputFile(path, error);
    return fd >= 0 && readWhole(fd, limit, bytes, error);
}

// What the links lead to is looked at first, so that a device or FIFO is turned away unopened;
// O_DIRECTORY holds the open itself to the same rule.
int openLinkedInputFolder(const std::string &path, std::string *error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return failed(error, "open", ENOTDIR);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? failed(error, "open", errno) : fd;
}

// With -1, `problem` tells two cases apart: empty when no usable regular file is found or opened
// under the name, filled when the entry stands there but its link's owner, or the file's owner or
// mode, is refused.
int openTrustedEntryAt(int folder, const std::string &name, std::string &problem) {
    problem.clear();
    struct stat entry {
    }, st{};
    // Only a bare name is taken, so the lookup cannot leave `folder` except through a link, which
    // is judged next.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    // Whoever owns a link decides where it leads, so only links of root or of the effective user
    // are followed.
    if (S_ISLNK(entry.st_mode) && entry.st_uid != 0 && entry.st_uid != ::geteuid()) {
        problem = "a symbolic link of user " + std::to_string(entry.st_uid);
        return -1;
    }
    // Looked at where it leads before it is opened: a FIFO or a device is
    // never opened.
    if (::fstatat(folder, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // O_NOFOLLOW is left out only when the entry was seen to be an accepted link. If a plain file
    // was seen and a link has taken its place since, the open fails.
    const int fd = ::openat(folder, name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (S_ISLNK(entry.st_mode) ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // The target is judged from the open descriptor. `false` lets a file with several hard links
    // through, unlike openOwnFile.
    problem = ownFileProblem(st, false);
    if (!problem.empty()) {
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// The file is emptied only after openRegular has found it regular, instead of with O_TRUNC at the
// open. With `append` the content stays and writes go to the end.
int openOutputFile(const std::string &path, mode_t mode, bool append, std::string *error) {
    const int fd = openRegular(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), mode, error);
    if (fd >= 0 && !append && ::ftruncate(fd, 0) != 0)
        return failed(error, "truncate", errno, fd);
    return fd;
}

// The last answer stands for whatever no test above it matched, so a caller must pass a full
// st_mode with its type bits, not permission bits alone.
std::string entryKindName(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a regular file";
}

// Gives the first problem found, in the order kind, owner, mode, names; an empty text means fit.
// `oneName` asks for a single hard link, as a second name could change the same file from
// elsewhere.
std::string ownFileProblem(const struct stat &st, bool oneName) {
    if (!S_ISREG(st.st_mode))
        return entryKindName(st.st_mode);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "owned by user " + std::to_string(st.st_uid);
    // Mode 0664 has the group's write bit (0664 & 0022 = 0020) and gives "mode 0664"; 0644 passes.
    // The mask 07777 leaves at most four octal digits, which fit the buffer with their end mark.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("changeable by others than root (mode ") + mode + ")";
    }
    if (oneName && st.st_nlink > 1)
        return "a file with " + std::to_string(st.st_nlink) + " names";
    return std::string();
}

namespace {
// Opens what ownFileProblem lets through; `tighten`: write for group and
// others is taken away from the tool's file instead of refusing it.
int openOwn(const std::string &path, int flags, mode_t mode, bool oneName, bool tighten, std::string &problem) {
    problem.clear();
    // Takes the status by value: with `tighten` the write bits are masked only in this copy, so
    // the caller's status still shows them when the fchmod below is decided.
    const auto check = [&](struct stat st) {
        if (tighten && S_ISREG(st.st_mode))
            st.st_mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
        problem = ownFileProblem(st, oneName);
        return problem.empty();
    };
    // Looked at before any open: a FIFO or a device is never opened.
    struct stat before {};
    // A missing file goes on to the open, which creates it if `flags` has O_CREAT.
    if (::lstat(path.c_str(), &before) == 0 && !check(before)) {
        errno = EPERM;
        return -1;
    }
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int e = errno;
        // A file that is merely missing, when none was to be created, leaves `problem` empty with
        // errno ENOENT, so callers can tell absent from refused.
        if (e != ENOENT || (flags & O_CREAT))
            problem = e == ELOOP ? "a symbolic link" : std::strerror(e);
        errno = e;
        return -1;
    }
    struct stat st {};
    // The same check on the open descriptor catches an entry exchanged since the lstat.
    if (::fstat(fd, &st) != 0 || !check(st)) {
        if (problem.empty())
            problem = std::strerror(errno);
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // An own file with mode 0664 becomes 0644 here, before the descriptor is handed out. If the
    // change fails, the file is refused after all, and ownFileProblem gets the unmasked status so
    // that the text names the mode.
    if (tighten && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        ::fchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) != 0) {
        problem = ownFileProblem(st, oneName);
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}
} // namespace

// The strict form for the tool's own files: one name only, and write bits of group and others are
// taken away. openOwnInputFile instead accepts several names and refuses loose write bits without
// changing them.
int openOwnFile(const std::string &path, int flags, mode_t mode, std::string &problem) {
    return openOwn(path, flags, mode, true, true, problem);
}

namespace {
bool ownedByRootOrUser(const struct stat &st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// Why a lock file may not be locked as it stands (empty when it may): a
// regular file of root (or the user running) with one name that neither
// group nor others may open. Another user may hold a descriptor of any
// other, or its other name may lead to a file kept elsewhere.
std::string unfitLockFile(const struct stat &st) {
    // The kind is not asked here; openOwnLockFile settles that before its first call.
    if (!ownedByRootOrUser(st))
        return "owned by user " + std::to_string(st.st_uid);
    if (st.st_nlink != 1)
        return "a file with " + std::to_string(st.st_nlink) + " names";
    // Stricter than ownFileProblem, as reading counts too: flock works on a descriptor opened only
    // to read. Mode 0640 gives 0640 & 077 = 040 and is unfit, 0600 is fit.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("open to others than root (mode ") + mode + ")";
    }
    return std::string();
}
} // namespace

// Each round looks at the name and then creates the file, opens the fit one or replaces the unfit
// one. The descriptor comes back unlocked; the caller takes the lock and can then ask lockStandsAt
// whether the name still leads to that file.
int openOwnLockFile(const std::string &path, mode_t mode, std::string &problem, std::string *replaced) {
    problem.clear();
    const size_t slash = path.find_last_of('/');
    // The path must hold a slash and a name after it: "lock" and "/run/" are refused with EINVAL,
    // while "/lock" is taken in the folder "/".
    if (slash == std::string::npos || slash + 1 == path.size()) {
        problem = std::strerror(EINVAL);
        errno = EINVAL;
        return -1;
    }
    const std::string name = path.substr(slash + 1);
    const int folder = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int e = errno;
        problem = std::strerror(e);
        errno = e;
        return -1;
    }
    // Every way out from here on passes through this, so the folder is closed once and errno is
    // set after the close that might change it.
    const auto done = [folder](int fd, int e) {
        ::close(folder);
        errno = e;
        return fd;
    };
    // A round is repeated only when the entry changed between two steps; the bound keeps a name
    // that changes all the time from holding the caller forever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat seen {};
        if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                problem = std::strerror(errno);
                return done(-1, errno);
            }
            // O_EXCL makes sure that the file is new. EEXIST means that another process was
            // quicker, and its file is then judged like any other. The fchmod that follows
            // restores mode bits the umask took away.
            const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0) {
                problem = std::strerror(errno);
                return done(-1, errno);
            }
            ::fchmod(fd, mode);
            return done(fd, 0);
        }
        // A link, a FIFO, a folder: left as it is, never followed or opened.
        if (!S_ISREG(seen.st_mode)) {
            problem = entryKindName(seen.st_mode);
            return done(-1, EPERM);
        }
        const std::string unfit = unfitLockFile(seen);
        if (unfit.empty()) {
            const int fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            // Device and inode must match what was judged, and the open file must be fit itself;
            // otherwise the name was exchanged or the file changed, and the next round looks
            // again.
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
                unfitLockFile(st).empty()) {
                const int fl = ::fcntl(fd, F_GETFL);
                if (fl >= 0)
                    ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
                return done(fd, 0);
            }
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        // Never changed: a new file takes the name from that very file, so
        // that a descriptor another user opened holds nothing the tool heeds.
        std::string error;
        // `seen` is passed along as the file to be replaced. The new file comes back locked, and
        // the lock is released below so that this path ends like the others, with an unlocked
        // descriptor.
        const int fresh = replaceWithLockedFileAt(folder, name, mode, &error, &seen);
        if (fresh >= 0) {
            ::flock(fresh, LOCK_UN);
            // Tells the caller why the former file was replaced; it is written only on this path
            // and left untouched otherwise.
            if (replaced)
                *replaced = unfit;
            return done(fresh, 0);
        }
        if (errno == EAGAIN)
            continue;
        const int e = errno;
        problem = unfit + " and not to be replaced (" + error + ")";
        return done(-1, e);
    }
    problem = "replaced again and again";
    return done(-1, EAGAIN);
}

// A lock belongs to the open file, not to its name. If the file was replaced while the caller
// waited for the lock, the inodes differ and the lock guards nothing at `path`. A link there never
// matches, as lstat sees the link.
bool lockStandsAt(int fd, const std::string &path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Never writes into a file found at the name: the old entry is unlinked and a new one made with
// O_EXCL, so other hard links and open descriptors keep the old content. If something takes the
// name in between, the round starts again, at most eight times.
int openFreshOutputFile(const std::string &path, mode_t mode, std::string &problem) {
    problem.clear();
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            // A folder or a device is never removed (a device node is no
            // file a command's output may take the place of).
            if (S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
                problem = entryKindName(st.st_mode);
                errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
                return -1;
            }
            // What remains here is a regular file, link, FIFO or socket; unlink removes a link
            // itself, not its target. ENOENT means that it is already gone, which is just as good.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                problem = std::strerror(errno);
                return -1;
            }
        }
        // The fchmod after this open gives exactly `mode`, whatever the umask took away.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::fchmod(fd, mode);
            return fd;
        }
        if (errno != EEXIST) {
            problem = std::strerror(errno);
            return -1;
        }
    }
    problem = "replaced again and again";
    errno = EEXIST;
    return -1;
}

int openOwnInputFile(const std::string &path, std::string &problem) {
    return openOwn(path, O_RDONLY, 0, false, false, problem);
}

// When the file is missing, the answer is false with an empty `problem`; a refusal or a failed
// read fills it.
bool readOwnInputFile(const std::string &path, size_t limit, std::string &bytes, std::string &problem) {
    bytes.clear();
    const int fd = openOwnInputFile(path, problem);
    if (fd < 0)
        return false;
    std::string error;
    if (readWhole(fd, limit, bytes, &error))
        return true;
    problem = error;
    return false;
}

// With `what` "x", `problem` "a FIFO" and `oneName` set, the text is "x is refused as a FIFO; only
// a regular file of root with no other name that only root may change is used there".
std::string trustedFileRefusal(const std::string &what, const std::string &problem, bool oneName) {
    return what + " is refused as " + problem + "; only a regular file of root" +
           (oneName ? " with no other name" : "") + " that only root may change is used there";
}

int openFolderWithoutLinks(const std::string &absolute, bool make, const std::function<bool(int)> &accept) {
    if (absolute.empty() || absolute[0] != '/')
        return -1;
    const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return -1;
    const int fd = openFolderBelow(top, absolute.substr(1), make, accept);
    // The close of the top folder may change errno, so the walk's own value is kept across it.
    const int e = errno;
    ::close(top);
    errno = e;
    return fd;
}

// Walks on a duplicate, so `folder` stays open for its owner and an empty `relative` gives a
// second descriptor of it. `accept` is asked about each folder entered, not about the starting
// one. Folders made before a failure remain.
int openFolderBelow(int folder, const std::string &relative, bool make, const std::function<bool(int)> &accept) {
    int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    while (fd >= 0 && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        // Doubled slashes and "." add no step: "a//./b" opens "a" and then "b".
        if (name.empty() || name == ".")
            continue;
        // ".." would lead back above folders already accepted, so the walk ends instead of taking
        // it.
        if (name == "..") {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        // O_NOFOLLOW covers only the last name of a path; opening name by name makes it hold for
        // each step of the way.
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // EEXIST counts as made: another process created the entry in between, and the second
        // open, as strict as the first, decides whether it is a folder.
        if (next < 0 && errno == ENOENT && make && (::mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST))
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
        if (fd >= 0 && accept && !accept(fd)) {
            ::close(fd);
            errno = EPERM;
            return -1;
        }
    }
    return fd;
}

// The pair (0, 0) stands for a folder whose status cannot be had; addTreeIds tests for it.
FolderId folderIdOf(int folder) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 ? FolderId(st.st_dev, st.st_ino) : FolderId(0, 0);
}

namespace {
// Adds the folder held as `fd` and the folders below it; closes `fd`.
void addTreeIds(int fd, FolderId skip, std::set<FolderId> &ids, int depth) {
    const FolderId id = folderIdOf(fd);
    // The set also ends the walk: a folder met again, through a bind mount or overlapping tops, is
    // not entered twice. `skip` leaves out that folder with everything below it. Tops have depth
    // 0, so folders down to depth 64 are recorded.
    if (id == FolderId(0, 0) || id == skip || depth > 64 || !ids.insert(id).second) {
        ::close(fd);
        return;
    }
    // From here the stream owns `fd`, and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Some file systems do not tell the kind and give DT_UNKNOWN; such names are kept, and
        // O_DIRECTORY at the open below sorts out what is no folder.
        if (name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
            names.push_back(name);
    }
    for (const std::string &name : names) {
        const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            addTreeIds(sub, skip, ids, depth + 1);
    }
    ::closedir(dir);
}
} // namespace

// Links are followed at the tops themselves but not below them. A top that cannot be opened is
// passed over, so the set may be empty.
std::set<FolderId> folderTreeIds(const std::vector<std::string> &tops, FolderId skip) {
    std::set<FolderId> ids;
    for (const std::string &top : tops) {
        const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            addTreeIds(fd, skip, ids, 0);
    }
    return ids;
}

// A folder is given both as named and as resolved. Where the two lead to the same place, the
// second visit ends at once, as its id is already in the set.
std::set<FolderId> hostFolderTreeIds(const std::vector<const char *> &hostFolders, FolderId skip) {
    std::vector<std::string> tops;
    for (const char *folder : hostFolders) {
        tops.push_back(hostPath(folder));
        const std::string resolved = resolvedHostPath(folder);
        if (!resolved.empty())
            tops.push_back(hostPath(resolved));
    }
    return folderTreeIds(tops, skip);
}

int openHostFolderWithoutLinks(const std::string &hostNamed, bool make, const std::function<bool(int)> &accept) {
    if (hostNamed.empty() || hostNamed[0] != '/')
        return -1;
    std::string prefix = rootPrefix();
    // Links are allowed in the prefix alone, resolved here once; any in `hostNamed` still stop the
    // walk. With the prefix "/mnt/r" and "/etc/x" the walk goes through mnt, r, etc and x, and
    // `accept` is asked about all four.
    if (!prefix.empty()) {
        char real[PATH_MAX];
        if (!::realpath(prefix.c_str(), real))
            return -1;
        prefix = real;
    }
    const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return -1;
    const int fd = openFolderBelow(top, prefix + hostNamed, make, accept);
    const int e = errno;
    ::close(top);
    errno = e;
    return fd;
}

// In a sticky folder others may add entries but not rename or remove those of another owner, so a
// folder on the way may be 1777. writableByOwnerAlone refuses that mode, for a folder whose own
// content matters.
bool changeableByOwnerAlone(const struct stat &st) {
    return ownedByRootOrUser(st) && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

bool writableByOwnerAlone(const struct stat &st) {
    return ownedByRootOrUser(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// True only when the mode was really changed; false also covers a folder that needs nothing.
// `before` and `after` are set once a change is tried, even if fchmod then fails.
bool tightenFolderAt(int folder, mode_t &before, mode_t &after, bool itself) {
    struct stat st {};
    if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || !ownedByRootOrUser(st) ||
        (itself ? writableByOwnerAlone(st) : changeableByOwnerAlone(st)))
        return false;
    before = st.st_mode & 07777;
    // Mode 0775 becomes 0755. With `itself`, 1777 becomes 0755 too, the sticky bit having no use
    // once only the owner writes; without it, 1777 is let through above and stays.
    after = before & ~static_cast<mode_t>(S_IWGRP | S_IWOTH | (itself ? S_ISVTX : 0));
    return ::fchmod(folder, after) == 0;
}

// Walks from "/" and judges each folder once it is open, before looking up the next name in it.
// `where` names the place that decided the answer; `reached` is written only with Way::Trusted.
Way trustedWay(const std::string &absolute, struct stat &reached, std::string &where,
               const std::function<bool(int, const std::string &, bool)> &mend) {
    where = "/";
    if (absolute.empty() || absolute[0] != '/')
        return Way::NotFolder;
    // True when no name follows the offset `from`.
    const auto lastFrom = [&](size_t from) {
        // Trailing slashes and "." are no names, so in "/a/b/." the folder "b" is the last one and
        // gets the stricter rule.
        while (from < absolute.size()) {
            size_t end = absolute.find('/', from);
            if (end == std::string::npos)
                end = absolute.size();
            if (end > from && absolute.compare(from, end - from, ".") != 0)
                return false;
            from = end + 1;
        }
        return true;
    };
    // A folder found open may be mended; it is then judged as it stands.
    const auto trusted = [&](int folder, struct stat &st, const std::string &walked, bool last) {
        const auto keeps = [last](const struct stat &s) {
            return last ? writableByOwnerAlone(s) : changeableByOwnerAlone(s);
        };
        // A folder on the way that others may write but for its sticky bit
        // is shown to `mend` too (the tool's own keep the stricter rule).
        if (keeps(st) && (last || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0))
            return true;
        // When `mend` reports a change, the status is read anew; otherwise the folder is judged by
        // the status already held. Either way the rule decides, not the answer of `mend`.
        if (mend && mend(folder, walked, last) && ::fstat(folder, &st) != 0)
            return false;
        return keeps(st);
    };
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    // The root folder is held to the rules as well: if others could change it, no name below it
    // would be fixed.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !trusted(fd, st, "/", lastFrom(1))) {
        if (fd >= 0)
            ::close(fd);
        return Way::Open;
    }
    size_t start = 1;
    std::string walked;
    while (start < absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string name = absolute.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        walked += "/" + name;
        where = walked;
        struct stat entry {};
        // The fault is noted first and returned after the close below, so `fd` is closed in one
        // place whatever was found.
        Way fault = Way::Trusted;
        if (name == ".." || ::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            fault = name == ".." ? Way::NotFolder : errno == ENOENT ? Way::Missing : Way::NotFolder;
        else if (S_ISLNK(entry.st_mode))
            fault = Way::Link;
        else if (!S_ISDIR(entry.st_mode))
            fault = Way::NotFolder;
        const int next =
            fault == Way::Trusted ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        const int e = errno;
        ::close(fd);
        if (fault != Way::Trusted)
            return fault;
        // The entry may have changed since the look above, so a failed open is sorted into the
        // same answers.
        if (next < 0)
            return e == ELOOP ? Way::Link : e == ENOENT ? Way::Missing : Way::NotFolder;
        fd = next;
        if (::fstat(fd, &st) != 0 || !trusted(fd, st, walked, lastFrom(start))) {
            ::close(fd);
            return Way::Open;
        }
    }
    ::close(fd);
    // This status comes from the open folder and was read again after any mending, so it shows the
    // mode the folder was accepted with.
    reached = st;
    return Way::Trusted;
}

bool emptyFolderAt(int folder, const char *keep, std::string *stoppedAt) {
    TreeRemoval how;
    how.keep = keep;
    how.stoppedAt = stoppedAt;
    return emptyTreeAt(folder, how);
}

namespace {
// Only a regular file by the marker's name marks the folder.
bool holdsMarker(int folder, const std::string &marker) {
    struct stat st {};
    return ::fstatat(folder, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// Without the marker nothing is touched, which keeps a wrong path from being emptied. The marker's
// name is handed on as the one to keep, so that it can go last.
MarkedFolder clearMarkedFolderAt(int folder, const std::string &marker, std::string *stoppedAt) {
    if (!holdsMarker(folder, marker))
        return MarkedFolder::NoMarker;
    return emptyFolderAt(folder, marker.c_str(), stoppedAt) ? MarkedFolder::Done : MarkedFolder::Failed;
}

MarkedFolder clearMarkedFolder(const std::string &absolute, const std::string &marker, bool removeFolder) {
    std::string path = absolute;
    // Trailing slashes would leave an empty name: "/var/x//" becomes "/var/x", with the parent
    // "/var" and the name "x". "/" itself has no name and is answered with NotOpened.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 >= path.size())
        return MarkedFolder::NotOpened;
    const std::string name = path.substr(slash + 1);
    // The parent stays open to the end, as the folder can only be removed by its name in the
    // parent.
    const int parent = openFolderWithoutLinks(slash == 0 ? std::string("/") : path.substr(0, slash));
    if (parent < 0)
        return MarkedFolder::NotOpened;
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        ::close(parent);
        return MarkedFolder::NotOpened;
    }
    MarkedFolder result = clearMarkedFolderAt(folder, marker);
    // The marker goes only after the rest is cleared, then the emptied folder, as AT_REMOVEDIR
    // refuses one that still holds an entry. Without `removeFolder` both the folder and its marker
    // stay.
    if (result == MarkedFolder::Done && removeFolder &&
        (::unlinkat(folder, marker.c_str(), 0) != 0 || ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0))
        result = MarkedFolder::Failed;
    const int e = errno;
    ::close(folder);
    ::close(parent);
    errno = e;
    return result;
}

} // namespace kavri::platform
