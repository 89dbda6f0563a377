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

// The hidden temporary name beside the target: ".name.XXXXXX".
std::string temporaryTemplate(const std::string &path) {
    const auto slash = path.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
}

bool writeTemporary(const std::string &path, const void *data, size_t size, mode_t mode, const uid_t *owner,
                    const gid_t *group, std::string *error) {
    if (path.empty() || path.back() == '/') {
        errno = EINVAL;
        return fail(error, "path");
    }
    std::string tmpl = temporaryTemplate(path);
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, "create");
    bool good = ::fchmod(fd, mode) == 0;
    const char *step = "chmod";
    if (good && owner) {
        good = ::fchown(fd, *owner, *group) == 0;
        step = "chown";
    }
    if (good) {
        good = writeAll(fd, static_cast<const char *>(data), size);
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

} // namespace

bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, std::string *error) {
    return writeTemporary(path, bytes.data(), bytes.size(), mode, nullptr, nullptr, error);
}

bool writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode, std::string *error) {
    return writeTemporary(path, data, size, mode, nullptr, nullptr, error);
}

bool writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode, uid_t owner, gid_t group,
                         std::string *error) {
    return writeTemporary(path, data, size, mode, &owner, &group, error);
}

} // namespace kavri::platform
