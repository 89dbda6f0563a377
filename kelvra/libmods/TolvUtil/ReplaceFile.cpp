/*
 * Builds the output in a temporary file next to the target and renames it into place. A caller
 * runs open, then write as often as needed, then commit. An fd_ of -1 means nothing is open, and a
 * non-empty tmp_ names a file that discard() still has to unlink.
 */
#include "ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool ReplaceFile::open(const std::string &path) {
    discard();
    if (path.empty())
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    // sizeof counts the terminating zero, which mkstemp needs.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644);
    fd_ = fd;
    path_ = path;
    tmp_ = name.data();
    return true;
}

bool ReplaceFile::write(const void *data, size_t size) {
    if (fd_ < 0)
        return false;
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Earlier bytes stay in the temporary file and commit() does not notice the failure, so a
        // caller must not commit after false.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReplaceFile::commit() {
    if (fd_ < 0)
        return false;
    bool ok = ::fsync(fd_) == 0;
    // close() comes first in the condition so that the descriptor is released even when fsync
    // failed.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    // The name may have become a link since open: refuse to replace it then.
    struct stat st;
    if (ok && ::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        ok = false;
    if (ok && ::rename(tmp_.c_str(), path_.c_str()) == 0) {
        tmp_.clear();
        return true;
    }
    discard();
    return false;
}

void ReplaceFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty())
        ::unlink(tmp_.c_str());
    tmp_.clear();
}
