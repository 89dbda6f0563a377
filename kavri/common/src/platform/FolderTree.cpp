#include "FolderTree.h"
#include "FileOpen.h"
#include "Paths.h"
#include "TimeScale.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavri::platform {

bool namesInFolder(int folder, std::vector<std::string> &names) {
    names.clear();
    const int listing = ::dup(folder);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    // The copy shares the held descriptor's place in the listing.
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

namespace {

// Deeper trees are not removed: each level holds a descriptor.
constexpr int kMaxDepth = 256;
// How often an entry that changes while it is removed is looked at again.
constexpr int kAttempts = 4;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool ownedByRootOrUser(const struct stat &st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// The mount a folder held open lies on (0 where the system does not say):
// a bind mount of the same file system has a device of the same number.
uint64_t mountIdOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 ||
        (sx.stx_mask & STATX_MNT_ID) == 0)
        return 0;
    return sx.stx_mnt_id;
}

struct Walk {
    const TreeRemoval &how;
    dev_t device;
    uint64_t mount;
    // Set when a hidden entry was left.
    bool keptHidden = false;
};

// Names the entry `at` + `name` where the removal stopped, the deepest one
// first; errno is kept.
bool stopAt(Walk &walk, const std::string &at, const std::string &name) {
    const int e = errno;
    if (walk.how.stoppedAt && walk.how.stoppedAt->empty())
        *walk.how.stoppedAt = at + name;
    errno = e;
    return false;
}

// `at`: the path of `parent` below the folder asked for ("" or ending in
// "/"); `asked` for the entry the removal was asked for itself.
bool removeEntry(int parent, const std::string &name, Walk &walk, int depth, const std::string &at, bool asked = false);

// Empties the folder held as `folder` (reached as `at`, "" or ending in
// "/"); `top` for the folder the removal was asked for (its `keep` entry
// stays).
bool emptyFolder(int folder, Walk &walk, bool top, int depth, const std::string &at) {
    if (depth > kMaxDepth) {
        errno = ELOOP;
        return false;
    }
    if (walk.how.seize) {
        // Taken first: its former owner may add nothing from now on.
        if (::fchown(folder, ::geteuid(), ::getegid()) != 0 && errno != EPERM)
            return false;
        ::fchmod(folder, 0700);
    }
    std::vector<std::string> names;
    for (int round = 0; round < kAttempts; ++round) {
        if (!namesInFolder(folder, names))
            return false;
        bool left = false;
        for (const std::string &name : names) {
            if (top && walk.how.keep && name == walk.how.keep)
                continue;
            if (walk.how.keepHidden && name[0] == '.') {
                walk.keptHidden = true;
                continue;
            }
            left = true;
            if (!removeEntry(folder, name, walk, depth, at))
                return stopAt(walk, at, name);
        }
        // Listed again until nothing new stands there.
        if (!left)
            return true;
    }
    errno = ENOTEMPTY;
    return false;
}

bool removeEntry(int parent, const std::string &name, Walk &walk, int depth, const std::string &at, bool asked) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
                return true;
            if (errno == EISDIR)
                continue; // swapped for a folder meanwhile
            return false;
        }
        if (st.st_dev != walk.device) {
            errno = EXDEV;
            return false;
        }
        // A test may swap the folder for a link here, as another user could.
        testGate("KAVRI_TEST_TREE_OPEN_GATE");
        const int sub = ::openat(parent, name.c_str(), kFolderFlags);
        if (sub < 0) {
            if (errno == ENOENT)
                return true;
            if (errno == ELOOP || errno == ENOTDIR)
                continue; // swapped for a link or a file: that goes as itself
            return false;
        }
        struct stat opened {};
        if (::fstat(sub, &opened) != 0 || opened.st_dev != walk.device ||
            (walk.mount != 0 && mountIdOf(sub) != walk.mount)) {
            ::close(sub);
            errno = EXDEV;
            return false;
        }
        // A test may swap the folder for a link here, as another user could.
        testGate("KAVRI_TEST_TREE_REMOVAL_GATE");
        const bool keptBefore = walk.keptHidden;
        walk.keptHidden = false;
        const bool emptied = emptyFolder(sub, walk, false, depth + 1, asked ? std::string() : at + name + "/");
        const int e = errno;
        const bool kept = walk.keptHidden;
        walk.keptHidden = keptBefore || kept;
        ::close(sub);
        if (!emptied) {
            errno = e;
            return false;
        }
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return true;
        // A folder that keeps hidden entries stays.
        if (kept && (errno == ENOTEMPTY || errno == EEXIST))
            return false;
        // Exchanged for a link or a file, or filled again: looked at anew.
        if (errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST)
            return false;
    }
    errno = EAGAIN;
    return false;
}

bool plainName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "/proc/self/fd/N/rest" or the same with this process's pid: the folder N
// this process holds, and `rest` below it.
bool heldFolderPath(const std::string &path, int &fd, std::string &rest) {
    std::string tail;
    const std::string self = "/proc/self/fd/", own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    if (path.compare(0, self.size(), self) == 0)
        tail = path.substr(self.size());
    else if (path.compare(0, own.size(), own) == 0)
        tail = path.substr(own.size());
    else
        return false;
    const size_t slash = tail.find('/');
    const std::string number = tail.substr(0, slash);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9)
        return false;
    fd = std::atoi(number.c_str());
    rest = slash == std::string::npos ? std::string() : tail.substr(slash + 1);
    return true;
}

} // namespace

bool emptyTreeAt(int folder, const TreeRemoval &how) {
    if (how.stoppedAt)
        how.stoppedAt->clear();
    struct stat st {};
    if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    Walk walk{how, st.st_dev, mountIdOf(folder)};
    if (!emptyFolder(folder, walk, true, 0, std::string()))
        return false;
    if (walk.keptHidden)
        errno = ENOTEMPTY;
    return !walk.keptHidden;
}

bool removeEntryAt(int parent, const std::string &name, const TreeRemoval &how) {
    if (how.stoppedAt)
        how.stoppedAt->clear();
    if (!plainName(name)) {
        errno = EINVAL;
        return false;
    }
    // No folder is entered on another device or mount than the one holding
    // the entry: a mount at the entry itself neither.
    struct stat here {
    }, st{};
    if (::fstat(parent, &here) != 0)
        return false;
    Walk walk{how, here.st_dev, mountIdOf(parent)};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (how.ownTopOnly && !ownedByRootOrUser(st)) {
        errno = EPERM;
        return false;
    }
    if (how.folderOnly && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (S_ISDIR(st.st_mode) && how.ownTopOnly) {
        const int top = ::openat(parent, name.c_str(), kFolderFlags);
        struct stat opened {};
        const bool ok = top >= 0 && ::fstat(top, &opened) == 0;
        if (top >= 0)
            ::close(top);
        if (!ok)
            return errno == ENOENT;
        if (!ownedByRootOrUser(opened)) {
            errno = EPERM;
            return false;
        }
        st = opened;
    }
    if (!how.folderOnly)
        return removeEntry(parent, name, walk, 0, std::string(), true);
    // The folder itself only: a link or a file put in its place stays.
    const int top = ::openat(parent, name.c_str(), kFolderFlags);
    if (top < 0)
        return false;
    struct stat opened {};
    bool removed = ::fstat(top, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    if (removed && (opened.st_dev != walk.device || (walk.mount != 0 && mountIdOf(top) != walk.mount))) {
        errno = EXDEV;
        removed = false;
    }
    removed = removed && emptyFolder(top, walk, true, 0, std::string());
    if (removed && walk.keptHidden) {
        errno = ENOTEMPTY;
        removed = false;
    }
    const int e = errno;
    ::close(top);
    if (removed && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        removed = false;
    else
        errno = e;
    return removed;
}

std::string removalProblem(const std::string &folder, const std::string &stoppedAt, int error) {
    const std::string at = stoppedAt.empty() ? folder : folder + "/" + stoppedAt;
    if (error == EXDEV)
        return at + " is a mount point, never entered";
    return at + ": " + std::strerror(error);
}

int openFolderOfTree(const std::string &given) {
    std::string path = given;
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return -1;
        path = std::string(cwd) + "/" + path;
    }
    int held = -1;
    std::string rest;
    if (heldFolderPath(path, held, rest))
        return openFolderBelow(held, rest);
    const std::string host = hostForm(path);
    if (!rootPrefix().empty() && host != path)
        return openHostFolderWithoutLinks(host);
    return openFolderWithoutLinks(path);
}

namespace {
// The folder holding the entry at `given`, opened as openFolderOfTree opens
// it, and the entry's bare name: -1 with errno set.
int openHolder(const std::string &given, std::string &name) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    if (!plainName(name)) {
        errno = EINVAL;
        return -1;
    }
    return openFolderOfTree(folder);
}
} // namespace

bool removeEmptyFolder(const std::string &path) {
    std::string name;
    const int parent = openHolder(path, name);
    if (parent < 0)
        return false;
    struct stat st {};
    bool removed = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (removed && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        removed = false;
    }
    removed = removed && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    const int e = errno;
    ::close(parent);
    errno = e;
    return removed;
}

bool removeTree(const std::string &given, const TreeRemoval &how) {
    std::string name;
    const int parent = openHolder(given, name);
    if (parent < 0)
        return false;
    struct stat st {};
    const bool there = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool removed = there && removeEntryAt(parent, name, how);
    const int e = there ? errno : ENOENT;
    ::close(parent);
    errno = e;
    return removed;
}

} // namespace kavri::platform
