#include "UserFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileIO/LibStdC/FileIOLibStdC.h"

namespace {

FileRefusal refusalOf(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return FileRefusal::Missing;
    case ELOOP:
    case ENXIO:
    case EISDIR:
    case ENODEV:
        return FileRefusal::NotRegular;
    default:
        return FileRefusal::Unreadable;
    }
}

// Opens `name` when it is a regular file (or, with O_CREAT in `flags`, when
// nothing is there), never through a symbolic link in its last part and
// never a FIFO, a device or a folder: those are refused by their entry before
// any open, and the open itself neither follows a link nor blocks. The
// descriptor is blocking again when returned; -1 with `why` on refusal.
int openRegular(const char *name, int flags, mode_t mode, FileRefusal &why, struct stat &st) {
    why = FileRefusal::None;
    if (name == nullptr || *name == '\0') {
        why = FileRefusal::Missing;
        return -1;
    }
    struct stat entry;
    if (::lstat(name, &entry) != 0) {
        if (errno != ENOENT || (flags & O_CREAT) == 0) {
            why = refusalOf(errno);
            return -1;
        }
    } else if (!S_ISREG(entry.st_mode)) {
        why = FileRefusal::NotRegular;
        return -1;
    }
    int fd = ::open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        why = refusalOf(errno);
        return -1;
    }
    int fl = -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = FileRefusal::NotRegular;
    } else if ((fl = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        why = FileRefusal::Unreadable;
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

bool writeAll(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

FileHandle *handleOver(int fd, const char *mode) {
    FILE *fp = ::fdopen(fd, mode);
    if (fp == nullptr)
        return nullptr;
    FileHandleLibStdC *h = new FileHandleLibStdC();
    h->setFp(fp);
    return h;
}

} // namespace

// ---- input -------------------------------------------------------------------

bool InputFile::open(const std::string &path, uint64_t limit, bool allowEmpty) {
    close();
    struct stat st;
    fd_ = openRegular(path.c_str(), O_RDONLY, 0, refusal_, st);
    if (fd_ < 0)
        return false;
    size_ = static_cast<uint64_t>(st.st_size);
    if (size_ == 0 && !allowEmpty)
        refusal_ = FileRefusal::Empty;
    else if (size_ > limit)
        refusal_ = FileRefusal::TooLarge;
    if (refusal_ == FileRefusal::None)
        return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

std::FILE *InputFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) {
        stream_ = ::fdopen(fd_, "rb");
        if (stream_ == nullptr)
            return nullptr;
    }
    return stream_;
}

bool InputFile::readAll(void *buffer, size_t size) {
    if (fd_ < 0 || size != size_)
        return false;
    char *p = static_cast<char *>(buffer);
    size_t done = 0;
    for (;;) {
        // One byte more than the size shows a file that grew.
        char extra;
        const bool more = done < size;
        ssize_t n = ::pread(fd_, more ? p + done : &extra, more ? size - done : 1, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return done == size;
        if (n < 0 || !more)
            return false;
        done += static_cast<size_t>(n);
    }
}

template <typename Buffer>
bool InputFile::readWhole(Buffer &out) {
    out.clear();
    if (fd_ < 0 || size_ > static_cast<uint64_t>(out.max_size()))
        return false;
    out.resize(static_cast<size_t>(size_));
    if (readAll(static_cast<void *>(out.data()), out.size()))
        return true;
    out.assign(out.size(), 0);
    out.clear();
    return false;
}

bool InputFile::readAll(std::vector<uint8_t> &out) { return readWhole(out); }

bool InputFile::readAll(std::string &out) { return readWhole(out); }

void InputFile::close() {
    if (stream_ != nullptr)
        std::fclose(stream_);
    else if (fd_ >= 0)
        ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    size_ = 0;
}

namespace {

template <typename Buffer>
bool readInto(const std::string &path, uint64_t limit, Buffer &out, FileRefusal *why) {
    out.clear();
    InputFile in;
    bool ok = in.open(path, limit) && in.readAll(out);
    if (why != nullptr)
        *why = !ok && in.refusal() == FileRefusal::None ? FileRefusal::Unreadable : in.refusal();
    return ok;
}

} // namespace

bool readInputFile(const std::string &path, uint64_t limit, std::vector<uint8_t> &out, FileRefusal *why) {
    return readInto(path, limit, out, why);
}

bool readInputFile(const std::string &path, uint64_t limit, std::string &out, FileRefusal *why) {
    return readInto(path, limit, out, why);
}

// ---- output, replaced on commit ----------------------------------------------

bool ReplaceFile::start(const std::string &path, mode_t newMode, bool keepContent) {
    discard();
    if (path.empty())
        return false;
    // The old file, when there is one, is looked at only through a
    // descriptor that cannot be a link, a FIFO or a device.
    FileRefusal why;
    struct stat st;
    int old = openRegular(path.c_str(), O_RDONLY, 0, why, st);
    if (old < 0 && why != FileRefusal::Missing)
        return false;
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        if (old >= 0)
            ::close(old);
        return false;
    }
    fd_ = fd;
    path_ = path;
    tmp_ = name.data();
    bool ok = ::fchmod(fd, old >= 0 ? (st.st_mode & 0777) : newMode) == 0;
    if (old >= 0 && keepContent) {
        char buf[65536];
        for (ssize_t n; ok && (n = ::read(old, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0 && writeAll(fd, buf, static_cast<size_t>(n));
        }
    }
    if (old >= 0)
        ::close(old);
    if (!ok)
        discard();
    return ok;
}

bool ReplaceFile::open(const std::string &path, mode_t newMode) { return start(path, newMode, false); }

bool ReplaceFile::openAppend(const std::string &path, mode_t newMode) { return start(path, newMode, true); }

bool ReplaceFile::write(const void *data, size_t size) {
    if (fd_ < 0)
        return false;
    if (handle_ != nullptr)
        return size == 0 || FileIO::getInstance()->fwrite(data, 1, static_cast<unsigned>(size), handle_) == size;
    return writeAll(fd_, data, size);
}

FileHandle *ReplaceFile::handle() {
    if (handle_ == nullptr && fd_ >= 0) {
        // Writes go to the end whatever the reads before them did.
        int fl = ::fcntl(fd_, F_GETFL);
        if (fl < 0 || ::fcntl(fd_, F_SETFL, fl | O_APPEND) != 0)
            return nullptr;
        handle_ = handleOver(fd_, "a+");
    }
    return handle_;
}

bool ReplaceFile::commit() {
    if (fd_ < 0)
        return false;
    bool ok = true;
    if (handle_ != nullptr) {
        FileIO *io = FileIO::getInstance();
        ok = io->fflush(handle_) == 0 && io->ferror(handle_) == 0;
        ok = ::fsync(fd_) == 0 && ok;
        ok = io->fclose(handle_) == 0 && ok;
        handle_ = nullptr;
    } else {
        ok = ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
    }
    fd_ = -1;
    // The name may have become a link or a special file since open: refuse
    // to replace it then.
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
    if (handle_ != nullptr)
        FileIO::getInstance()->fclose(handle_);
    else if (fd_ >= 0)
        ::close(fd_);
    handle_ = nullptr;
    fd_ = -1;
    if (!tmp_.empty())
        ::unlink(tmp_.c_str());
    tmp_.clear();
}

// ---- output, appended in place -------------------------------------------------

namespace {

FileHandle *openAppendFile(const char *name, mode_t mode, bool singleName, bool truncate, bool readable = false) {
    FileRefusal why;
    struct stat st;
    int fd = openRegular(name, (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND, mode, why, st);
    if (fd < 0)
        return nullptr;
    if ((singleName && st.st_nlink > 1) || (truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    FileHandle *h = handleOver(fd, readable ? "a+" : "a");
    if (h == nullptr)
        ::close(fd);
    return h;
}

} // namespace

FileHandle *openPrivateAppend(const char *name, bool truncate) { return openAppendFile(name, 0600, true, truncate); }

FileHandle *openOutputAppend(const char *name) { return openAppendFile(name, 0666, false, false); }

FileHandle *openOutputReadAppend(const char *name) { return openAppendFile(name, 0666, false, false, true); }
