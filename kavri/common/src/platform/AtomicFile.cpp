#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::platform {

namespace {

bool fail(std::string *error, const char *step) {
    if (error)
        *error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

bool writeAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string folderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, std::string *error) {
    if (path.empty() || path.back() == '/') {
        errno = EINVAL;
        return fail(error, "path");
    }
    std::string tmpl = path + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return fail(error, "create");
    bool good = ::fchmod(fd, mode) == 0;
    const char *step = "chmod";
    if (good) {
        good = writeAll(fd, bytes.data(), bytes.size());
        step = "write";
    }
    if (good) {
        good = ::fsync(fd) == 0;
        step = "fsync";
    }
    const int savedErrno = errno;
    if (::close(fd) != 0 && good) {
        good = false;
        step = "close";
    } else {
        errno = savedErrno;
    }
    if (good && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        good = false;
        step = "rename";
    }
    if (!good) {
        const int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        return fail(error, step);
    }
    const int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace kavri::platform
