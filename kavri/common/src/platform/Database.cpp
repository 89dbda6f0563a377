#include "Database.h"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::platform {

int openDatabaseFile(const std::string &path, sqlite3 **db, bool create, bool fullMutex) {
    *db = nullptr;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : (errno != ENOENT || !create))
        return SQLITE_CANTOPEN;
    const int rc = sqlite3_open_v2(
        path.c_str(), db,
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | (fullMutex ? SQLITE_OPEN_FULLMUTEX : 0), nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // Private to the tool, set on the file itself: never through a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
        ::fchmod(fd, 0600);
    if (fd >= 0)
        ::close(fd);
    return rc;
}

} // namespace kavri::platform
