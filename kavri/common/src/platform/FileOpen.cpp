#include "FileOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::platform {

namespace {

int failed(std::string *error, const char *step, int e, int fd = -1) {
    if (fd >= 0)
        ::close(fd);
    errno = e;
    if (error)
        *error = std::string(step) + ": " + std::strerror(e);
    return -1;
}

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
    if (followLinks) {
        if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
            return failed(error, "open", EINVAL);
    } else if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return failed(error, "open", S_ISLNK(before.st_mode) ? ELOOP : EINVAL);
    }
    const int fd = ::open(path.c_str(), flags | (followLinks ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return failed(error, "open", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(error, "open", errno, fd);
    if (!S_ISREG(st.st_mode))
        return failed(error, "open", EINVAL, fd);
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

} // namespace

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
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > limit)
        return refuse(error, "size", EFBIG, fd);
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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

bool readOpenFile(int fd, size_t limit, std::string &bytes, std::string *error) {
    bytes.clear();
    return readWhole(fd, limit, bytes, error);
}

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

int openOutputFile(const std::string &path, mode_t mode, bool append, std::string *error) {
    const int fd = openRegular(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), mode, error);
    if (fd >= 0 && !append && ::ftruncate(fd, 0) != 0)
        return failed(error, "truncate", errno, fd);
    return fd;
}

} // namespace kavri::platform
