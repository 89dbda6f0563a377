#include "UserFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FailedReads.h"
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
// nothing is there), never a FIFO, a device or a folder: those are refused by
// their entry before any open, and the open itself does not block. With
// `followLinks` a link is resolved and its target must be a regular file;
// without, a link in the last part is refused. The descriptor is blocking
// again when returned; -1 with `why` on refusal.
int openRegular(const char *name, int flags, mode_t mode, FileRefusal &why, struct stat &st, bool followLinks = false) {
    why = FileRefusal::None;
    if (name == nullptr || *name == '\0') {
        why = FileRefusal::Missing;
        return -1;
    }
    struct stat entry;
    if ((followLinks ? ::stat(name, &entry) : ::lstat(name, &entry)) != 0) {
        if (errno != ENOENT || (flags & O_CREAT) == 0) {
            why = refusalOf(errno);
            return -1;
        }
    } else if (!S_ISREG(entry.st_mode)) {
        why = FileRefusal::NotRegular;
        return -1;
    }
    int fd = ::open(name, flags | (followLinks ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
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
    fd_ = openRegular(path.c_str(), O_RDONLY, 0, refusal_, st, true);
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

namespace {

// The temporaries of a target "name" are hidden and carry the program's mark:
// ".name.kelvra-" and six random characters. A name too long for that is
// shortened, a hash of the whole name keeping it the target's own.
const char kTempMark[] = ".kelvra-";
const size_t kRandomChars = 6;

std::string folderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string baseOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryStem(const std::string &base) {
    const std::string mark = kTempMark;
    if (1 + base.size() + mark.size() + kRandomChars <= NAME_MAX)
        return "." + base + mark;
    uint32_t hash = 2166136261u;
    for (unsigned char c : base)
        hash = (hash ^ c) * 16777619u;
    char hex[10];
    std::snprintf(hex, sizeof hex, "~%08x", static_cast<unsigned>(hash));
    const size_t keep = NAME_MAX - 1 - std::strlen(hex) - mark.size() - kRandomChars;
    return "." + base.substr(0, keep) + hex + mark;
}

bool sameFile(int fd, const std::string &name) {
    struct stat byFd, byName;
    return ::fstat(fd, &byFd) == 0 && ::lstat(name.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

// Removes the temporaries of the target that no writer holds: a writer keeps
// its temporary locked while it lives.
void removeStaleTemporaries(const std::string &folder, const std::string &stem) {
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = folder == "." ? std::string() : folder;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != stem.size() + kRandomChars || name.compare(0, stem.size(), stem) != 0)
            continue;
        const std::string path = prefix + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// Makes and locks a new temporary "<folder><stem>XXXXXX" with `mode` (less
// the umask); -1 on failure.
int makeTemporary(const std::string &folder, const std::string &stem, mode_t mode, std::string &name) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937_64 random(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (static_cast<uint64_t>(::getpid()) << 32));
    const std::string prefix = folder == "." ? std::string() : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + stem;
        for (size_t i = 0; i < kRandomChars; ++i)
            name += kChars[random() % (sizeof kChars - 1)];
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Locked before anyone can take it for stale; one that was taken
        // meanwhile is left to its remover.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, name))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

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
    const std::string folder = folderOf(path), stem = temporaryStem(baseOf(path));
    removeStaleTemporaries(folder, stem);
    // A new file gets `newMode` less the umask, a replaced one the old mode.
    std::string name;
    int fd = makeTemporary(folder, stem, old >= 0 ? 0600 : newMode, name);
    if (fd < 0) {
        if (old >= 0)
            ::close(old);
        return false;
    }
    fd_ = fd;
    path_ = path;
    tmp_ = name;
    bool ok = old < 0 || ::fchmod(fd, st.st_mode & 0777) == 0;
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
    // What an answer writes rests on its reads: while one of them failed and
    // nothing answered for it, the answer fails with that read and the name
    // keeps the old file.
    if (failedReads().refusing() != nullptr) {
        discard();
        return false;
    }
    // Renamed while still open, so the lock marks it as in use until then.
    bool ok = true;
    if (handle_ != nullptr) {
        FileIO *io = FileIO::getInstance();
        ok = io->fflush(handle_) == 0 && io->ferror(handle_) == 0;
    }
    ok = ok && ::fsync(fd_) == 0;
    // The name may have become a link or a special file since open: refuse
    // to replace it then.
    struct stat st;
    if (ok && ::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        ok = false;
    if (!ok || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        discard();
        return false;
    }
    tmp_.clear();
    if (handle_ != nullptr)
        FileIO::getInstance()->fclose(handle_);
    else
        ::close(fd_);
    handle_ = nullptr;
    fd_ = -1;
    return true;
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
