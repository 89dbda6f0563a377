// The service's one-instance lock and its pid file.
#include "AtomicFile.h"
#include "CGlobal.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Files.h"
#include "Paths.h"
#include "ServiceStartWatch.h"
#include "StopAwareWait.h"
#include "TimeScale.h"
#include "ToolFolders.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *kPidFileHostName = "/var/run/vmware/daemon-kavri-kavri.pid";
// The lock file, in a folder only root may change: the one earlier releases
// lock too, so that an old and a new service keep each other out.
constexpr const char *kLockFileHostName = "/var/run/vmware/daemon-kavri-kavri.lock";
// Why the last refused start was refused, for the command that started it.
constexpr const char *kRefusalHostName = "/var/run/vmware/daemon-kavri-kavri.refusal";
// A second sign beside the lock file: a listening socket of a fixed name in
// the abstract namespace, which covers the moment between a removal of the
// lock file and its re-take. Any local user may bind such a name: only a
// holder of this service's own user is obeyed.
constexpr const char *kServiceInstanceName = "kavri.service.instance";

std::string hostPathOf(const char *hostName) { return kavri::platform::hostPath(hostName); }

// The last start was refused for the runtime folder: nothing is written there.
bool runtimeFolderRefused = false;

QString lastError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// ---- who holds a file or a name ---------------------------------------------

// What `pid` runs: a kavri program as the service (named kavri, with no
// argument, an empty first one or one holding "/svc"), another program, or
// nothing any more (ended, or ending: a zombie has no arguments). With no
// process table to read, a live process counts as the service.
enum class Runs { Service, Other, Gone };

Runs whatRuns(pid_t pid) {
    std::string read;
    if (!kavri::platform::readInputFile("/proc/" + std::to_string(pid) + "/cmdline", 1u << 20, read))
        return !kavri::files::exists(QStringLiteral("/proc/self")) && CGlobal::isProcessAlive(static_cast<int>(pid))
                   ? Runs::Service
                   : Runs::Gone;
    const QByteArray text = QByteArray::fromStdString(read).left(65536);
    if (text.isEmpty())
        return Runs::Gone;
    const QList<QByteArray> args = text.split('\0');
    if (kavri::files::fileNameOf(QString::fromLocal8Bit(args.first())) != QLatin1String("kavri"))
        return Runs::Other;
    const QString first = args.size() > 1 ? QString::fromLocal8Bit(args.at(1)) : QString();
    return first.isEmpty() || first.contains(QLatin1String("/svc"), Qt::CaseInsensitive) ? Runs::Service : Runs::Other;
}

// The effective user of `pid` as the process table gives it.
bool userOf(pid_t pid, uid_t &uid) {
    std::string text;
    if (!kavri::platform::readInputFile("/proc/" + std::to_string(pid) + "/status", 65536, text))
        return false;
    const size_t at = text.find("\nUid:");
    if (at == std::string::npos)
        return false;
    // "Uid:" real, effective, saved, file system.
    unsigned long real = 0, effective = 0;
    if (std::sscanf(text.c_str() + at + 5, "%lu %lu", &real, &effective) != 2)
        return false;
    uid = static_cast<uid_t>(effective);
    return true;
}

using kavri::platform::processesHolding;

// The inodes of the sockets bound to the abstract `name` in this network
// namespace.
std::vector<ino_t> socketsNamed(const std::string &name) {
    std::vector<ino_t> inodes;
    std::string table;
    if (!kavri::platform::readInputFile("/proc/net/unix", 64u << 20, table))
        return inodes;
    const std::string path = " @" + name;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // Num RefCount Protocol Flags Type St Inode Path
        if (line.size() < path.size() || line.compare(line.size() - path.size(), path.size(), path) != 0)
            continue;
        const char *field = line.c_str();
        for (int skip = 0; skip < 6 && field; ++skip) {
            field = std::strchr(field, ' ');
            while (field && *field == ' ')
                ++field;
        }
        if (field)
            inodes.push_back(static_cast<ino_t>(std::strtoull(field, nullptr, 10)));
    }
    return inodes;
}

// The process that holds a lock or a name; `pid` 0 when none could be
// found. `gone`: it ended while it was looked at.
struct Holder {
    pid_t pid = 0;
    uid_t uid = 0;
    bool service = false;
    bool gone = false;
};

Holder holderNamed(pid_t pid, uid_t uid, bool uidKnown) {
    Holder holder;
    if (pid <= 0)
        return holder;
    const Runs runs = whatRuns(pid);
    if (runs == Runs::Gone || (!uidKnown && !userOf(pid, uid))) {
        holder.gone = true;
        return holder;
    }
    holder.pid = pid;
    holder.uid = uid;
    holder.service = runs == Runs::Service;
    return holder;
}

Holder holderNamed(pid_t pid) { return holderNamed(pid, 0, false); }

// What "is held by ..." says of a holder.
QString heldBy(const Holder &holder) {
    return holder.pid > 0 ? QStringLiteral("held by process %1 of user %2").arg(holder.pid).arg(holder.uid)
                          : QStringLiteral("held by a process that cannot be named");
}

// The holder of the regular file `held`: of the processes holding it open,
// the one /proc/locks names for its lock, else a service, else the first;
// none (`gone`) when no process holds it open any more.
Holder lockFileHolder(const struct stat &held) {
    const std::vector<pid_t> open = processesHolding(held.st_dev, held.st_ino, false);
    std::string locks;
    if (kavri::platform::readInputFile("/proc/locks", 16u << 20, locks)) {
        const std::string inode = ":" + std::to_string(held.st_ino) + " ";
        std::istringstream lines(locks);
        for (std::string line; std::getline(lines, line);) {
            // "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"; "->" marks a waiter.
            if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos ||
                line.find(inode) == std::string::npos)
                continue;
            const size_t write = line.find("WRITE");
            const pid_t pid =
                write == std::string::npos ? 0 : static_cast<pid_t>(std::strtol(line.c_str() + write + 5, nullptr, 10));
            if (std::find(open.begin(), open.end(), pid) != open.end())
                return holderNamed(pid);
        }
    }
    for (pid_t pid : open)
        if (whatRuns(pid) == Runs::Service)
            return holderNamed(pid);
    if (!open.empty())
        return holderNamed(open.front());
    // None holds it open: its holder has just let it go.
    Holder none;
    none.gone = true;
    return none;
}

// The holder of the abstract `name`: the listening process's credentials,
// else the process found holding a socket bound to it (one between its bind
// and its listen, or one that never listens); none (`gone`) when no process
// holds such a socket any more.
Holder nameHolder(const std::string &name, socklen_t length, const sockaddr_un &address) {
    Holder holder;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool answered = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
                              ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer;
        ::close(fd);
        if (answered)
            return holderNamed(peer.pid, peer.uid, true);
    }
    for (ino_t inode : socketsNamed(name))
        for (pid_t pid : processesHolding(0, inode, true)) {
            holder = holderNamed(pid);
            if (holder.pid > 0 || holder.gone)
                return holder;
        }
    // No socket of that name is held open: its holder has just let it go.
    holder.gone = true;
    return holder;
}

// ---- the lock --------------------------------------------------------------------

std::mutex serviceLockMutex;
pid_t serviceLockPid = 0;
// The lock file held (-1 when none), its identity and path.
int lockFileFd = -1;
dev_t lockFileDevice = 0;
ino_t lockFileInode = 0;
std::string lockFilePath;
bool lockFileWarned = false;
// The socket holding the name (-1 when none) and the name.
int lockNameFd = -1;
std::string lockName;
// Why the lock was not taken; empty when a service of ours holds it.
QString serviceLockRefusal;
// The pid file this service wrote last (device and inode), 0 when none.
dev_t pidFileDevice = 0;
ino_t pidFileInode = 0;
bool pidFileWarned = false;

enum class ServiceLock { Taken, HeldByService, Refused };

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void dropServiceLock() {
    closeFd(lockFileFd);
    closeFd(lockNameFd);
    serviceLockPid = 0;
    lockFileDevice = 0;
    lockFileInode = 0;
    lockFilePath.clear();
    lockFileWarned = false;
    lockName.clear();
    pidFileDevice = 0;
    pidFileInode = 0;
    pidFileWarned = false;
}

bool holdsServiceLock(const std::string &path, const std::string &name) {
    return serviceLockPid == ::getpid() && (lockFileFd >= 0 || lockNameFd >= 0) && lockFilePath == path &&
           lockName == name;
}

socklen_t abstractAddress(const std::string &name, sockaddr_un &address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Binds and listens on the name; -1 with errno set when it cannot. A test
// may hold a start between the two steps.
int bindName(const std::string &name, bool gate) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        if (gate)
            kavri::platform::testGate("KAVRI_TEST_LOCK_ANSWER_GATE");
        if (::listen(fd, SOMAXCONN) == 0)
            return fd;
    }
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
}

enum class LockFile { Taken, Held, Unusable };

// What stands at `name` of `folder` when it is no regular file: "a FIFO"...
QString entryKind(const struct stat &st) {
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a link stands there");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO stands there");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder stands there");
    return QStringLiteral("no regular file stands there");
}

// Why a lock file may not be locked as it stands: empty for a regular file
// of this user, mode 0600, with one link. Another user may hold a
// descriptor of any other, or the name may lead to a file kept elsewhere.
QString unfitLockFile(const struct stat &st) {
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it is owned by user %1").arg(st.st_uid);
    if (st.st_nlink != 1)
        return QStringLiteral("it has %1 links").arg(static_cast<qulonglong>(st.st_nlink));
    if ((st.st_mode & 07777) != 0600)
        return QStringLiteral("its mode is %1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

bool standsAt(int folder, const std::string &name, const struct stat &held) {
    struct stat now {};
    return kavri::platform::statusAt(folder, name, now) && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

// How a lock file was taken or why not: `why` for one that cannot be held,
// `stands` when something stands at the name (else its folder is missing
// or no folder), `replaced` the warning for one put in place of a file
// unfit to be locked or held by another user.
struct LockFileTry {
    QString why, replaced;
    bool stands = false;
    Holder holder; // Held: the process holding it
};

// Takes the lock of the lock file without waiting. A file of this user at
// mode 0600 with one link is locked as it is; any other regular file (or
// one another user holds) is never changed: a new file, locked before it
// takes the name, is put in its place, so that a descriptor of the old one
// holds nothing the service heeds. A link or any other entry is left as it
// is (Unusable). The lock counts only on the file that still stands at the
// name once it is taken. Held: `fd` and `held` name the file a process of
// this user locks (closed by the caller).
LockFile takeLockFile(const std::string &path, int &fd, struct stat &held, LockFileTry &t) {
    fd = -1;
    const size_t slash = path.find_last_of('/');
    const std::string folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const QString shown = QString::fromLatin1(kLockFileHostName);
    const int folder = kavri::platform::openFolder(folderPath);
    if (folder < 0) {
        const int e = errno;
        t.why = e == ENOENT    ? QStringLiteral("its folder is missing")
                : e == ENOTDIR ? QStringLiteral("its folder is no folder")
                               : QStringLiteral("its folder cannot be opened: %1").arg(lastError(e));
        return LockFile::Unusable;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{folder};
    const auto fresh = [&](const QString &replacing) {
        std::string error;
        fd = kavri::platform::replaceWithLockedFileAt(folder, name, 0600, &error);
        if (fd < 0 || ::fstat(fd, &held) != 0) {
            closeFd(fd);
            t.why = QString::fromStdString(error);
            return false;
        }
        t.replaced = replacing;
        return true;
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat at {};
        if (!kavri::platform::statusAt(folder, name, at)) {
            if (errno != ENOENT) {
                t.why = lastError(errno);
                return LockFile::Unusable;
            }
            if (!fresh(QString())) {
                struct stat now {};
                if (kavri::platform::statusAt(folder, name, now))
                    continue; // something else took the name meanwhile
                return LockFile::Unusable;
            }
        } else if (!S_ISREG(at.st_mode)) {
            t.why = entryKind(at);
            t.stands = true;
            return LockFile::Unusable;
        } else {
            // Read-only: nothing of it is changed.
            fd = kavri::platform::openEntryAt(folder, name, O_RDONLY | O_NONBLOCK);
            if (fd < 0)
                continue;
            if (::fstat(fd, &held) != 0 || held.st_dev != at.st_dev || held.st_ino != at.st_ino) {
                closeFd(fd);
                continue;
            }
            const int rc = kavri::platform::tryLockFile(fd);
            QString replacing;
            if (rc != 0) {
                if (errno != EWOULDBLOCK) {
                    t.why = lastError(errno);
                    t.stands = true;
                    closeFd(fd);
                    return LockFile::Unusable;
                }
                t.holder = lockFileHolder(held);
                const bool named = !t.holder.gone && t.holder.pid > 0;
                // A holder that cannot be named (its descriptor passed on
                // and closed) may be another user's where others may open it.
                const QString unfit = named ? QString() : unfitLockFile(held);
                if ((named && t.holder.uid == ::geteuid()) || (!named && unfit.isEmpty()))
                    return LockFile::Held;
                replacing = named ? QStringLiteral("The service's instance lock %1 is %2, not by a service of this "
                                                   "tool; it is not obeyed: a new lock file takes its name")
                                        .arg(shown, heldBy(t.holder))
                                  : QStringLiteral("The service's instance lock %1 is %2 and not fit to be locked "
                                                   "(%3); it is not obeyed: a new lock file takes its name")
                                        .arg(shown, heldBy(t.holder), unfit);
            } else {
                const QString unfit = unfitLockFile(held);
                if (unfit.isEmpty()) {
                    if (standsAt(folder, name, held))
                        return LockFile::Taken;
                    closeFd(fd);
                    continue;
                }
                replacing = QStringLiteral("The service's instance lock %1 is not fit to be locked (%2); a new lock "
                                           "file takes its name, the old one is left as it is")
                                .arg(shown, unfit);
            }
            // The old file is let go only once the new one, locked, holds the name.
            const int old = fd;
            const bool made = fresh(replacing);
            ::close(old);
            if (!made) {
                t.why = QStringLiteral("it cannot be replaced: %1").arg(t.why);
                t.stands = true;
                return LockFile::Unusable;
            }
        }
        if (standsAt(folder, name, held))
            return LockFile::Taken;
        // Removed or replaced since it was made: taken again at the name.
        closeFd(fd);
        t.replaced.clear();
    }
    t.why = QStringLiteral("it was replaced again and again");
    t.stands = true;
    return LockFile::Unusable;
}

QString noStart(const QString &text) { return text + QStringLiteral("; the service does not start."); }

// One try at the lock; `again` when a holder ended while it was looked at
// (not on the `last` try, where it counts as one that cannot be named).
ServiceLock lockOnce(const std::string &path, const std::string &name, bool last, bool &again) {
    const QString shownPath = QString::fromLatin1(kLockFileHostName);
    const QString shownName = QString::fromStdString(name);

    // The name first: a service between taking it and answering holds it.
    QString nameWhy;
    int nameFd = bindName(name, true);
    if (nameFd < 0 && errno == EADDRINUSE) {
        sockaddr_un address;
        const Holder holder = nameHolder(name, abstractAddress(name, address), address);
        if (holder.gone && !last) {
            again = true;
            return ServiceLock::Refused;
        }
        if (holder.pid > 0 && holder.uid == ::geteuid()) {
            if (holder.service) {
                KAVRI_LOG(CLogger::Info,
                          QStringLiteral("The service's instance lock %1 is held by the service process %2")
                              .arg(shownName)
                              .arg(holder.pid));
                return ServiceLock::HeldByService;
            }
            serviceLockRefusal =
                noStart(QStringLiteral("The service's instance lock %1 is %2, not by a service of this tool; end that "
                                       "process, then start the service again")
                            .arg(shownName, heldBy(holder)));
            return ServiceLock::Refused;
        }
        nameWhy = heldBy(holder);
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The service's instance lock %1 is %2, not by a service of this tool; "
                                                "it is not obeyed")
                                     .arg(shownName, nameWhy));
    } else if (nameFd < 0) {
        nameWhy = QStringLiteral("not to be taken (%1)").arg(lastError(errno));
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The service's instance lock %1 is %2").arg(shownName, nameWhy));
    }

    // Then the file, which only root can take.
    int fileFd = -1;
    struct stat held {};
    LockFileTry file;
    switch (takeLockFile(path, fileFd, held, file)) {
    case LockFile::Taken:
        if (!file.replaced.isEmpty())
            KAVRI_LOG(CLogger::Warn, file.replaced);
        break;
    case LockFile::Held: {
        const Holder &holder = file.holder;
        closeFd(fileFd);
        closeFd(nameFd);
        if (holder.gone && !last) {
            again = true;
            return ServiceLock::Refused;
        }
        if (holder.service) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("The service's instance lock %1 is held by the service process %2")
                                         .arg(shownPath)
                                         .arg(holder.pid));
            return ServiceLock::HeldByService;
        }
        serviceLockRefusal = noStart(
            holder.pid > 0 ? QStringLiteral("The service's instance lock %1 is %2, not by a service of this tool; end "
                                            "that process, then start the service again")
                                 .arg(shownPath, heldBy(holder))
                           : QStringLiteral("The service's instance lock %1 is %2; end the process that holds it, then "
                                            "start the service again")
                                 .arg(shownPath, heldBy(holder)));
        return ServiceLock::Refused;
    }
    case LockFile::Unusable:
        if (nameFd < 0) {
            serviceLockRefusal = noStart(
                file.stands ? QStringLiteral("The service's instance lock %1 cannot be held (%2) and its name %3 is "
                                             "%4; remove what stands at %1, then start the service again")
                                  .arg(shownPath, file.why, shownName, nameWhy)
                            : QStringLiteral("The service's instance lock %1 cannot be held (%2) and its name %3 is "
                                             "%4; start the service again once one of them can be held")
                                  .arg(shownPath, file.why, shownName, nameWhy));
            return ServiceLock::Refused;
        }
        KAVRI_LOG(CLogger::Warn,
                  file.stands ? QStringLiteral("The service's instance lock %1 cannot be held (%2); one service at a "
                                               "time rests on its name %3 alone until it can: remove what stands at %1")
                                    .arg(shownPath, file.why, shownName)
                              : QStringLiteral("The service's instance lock %1 cannot be held (%2); one service at a "
                                               "time rests on its name %3 alone until it can")
                                    .arg(shownPath, file.why, shownName));
        break;
    }
    serviceLockPid = ::getpid();
    lockFileFd = fileFd;
    lockFileDevice = fileFd >= 0 ? held.st_dev : 0;
    lockFileInode = fileFd >= 0 ? held.st_ino : 0;
    lockFilePath = path;
    lockFileWarned = fileFd < 0;
    lockNameFd = nameFd;
    lockName = name;
    // A refusal noted before is no longer the service's state.
    kavri::platform::removeFile(hostPathOf(kRefusalHostName));
    return ServiceLock::Taken;
}

ServiceLock takeServiceLock() {
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    const std::string path = hostPathOf(kLockFileHostName);
    const std::string name = kavri::platform::instanceName(kServiceInstanceName);
    if (holdsServiceLock(path, name))
        return ServiceLock::Taken;
    // Inherited over fork, or of another root: not this process's lock.
    dropServiceLock();
    serviceLockRefusal.clear();
    // The runtime folder first: made when missing, held to the folders' rule.
    runtimeFolderRefused = false;
    const QString folder = kavri::folders::holdToolFolder("/var/run/vmware", true);
    if (!folder.isEmpty()) {
        runtimeFolderRefused = true;
        serviceLockRefusal = noStart(folder);
        return ServiceLock::Refused;
    }
    // A holder that ends while it is looked at (its descriptors no longer
    // shown, its lock not yet let go) leaves the lock free within moments,
    // or to another: asked again. Not scaled: it is another process's pace.
    for (int attempt = 0;; ++attempt) {
        bool again = false;
        const ServiceLock lock = lockOnce(path, name, attempt >= 100, again);
        if (!again)
            return lock;
        kavri::platform::waitUnlessStopped(std::chrono::milliseconds(10), [&name] { return name + " to be let go"; });
    }
}

// The running service takes its lock file again when it was removed or
// replaced (or could not be held at the start), and its name once it is
// free. Under serviceLockMutex.
void keepServiceLock() {
    struct stat now {};
    if (lockFileFd < 0 || !kavri::platform::statusOf(lockFilePath, now) || now.st_dev != lockFileDevice ||
        now.st_ino != lockFileInode) {
        int fd = -1;
        struct stat held {};
        LockFileTry file;
        const LockFile taken = takeLockFile(lockFilePath, fd, held, file);
        if (taken == LockFile::Taken) {
            closeFd(lockFileFd);
            lockFileFd = fd;
            lockFileDevice = held.st_dev;
            lockFileInode = held.st_ino;
            lockFileWarned = false;
            if (!file.replaced.isEmpty())
                KAVRI_LOG(CLogger::Warn, file.replaced);
            KAVRI_LOG(CLogger::Info, QStringLiteral("The service holds its instance lock %1 again")
                                         .arg(QString::fromLatin1(kLockFileHostName)));
        } else {
            if (taken == LockFile::Held) {
                file.why = heldBy(file.holder);
                closeFd(fd);
            }
            if (!lockFileWarned)
                KAVRI_LOG(CLogger::Warn, QStringLiteral("The service's instance lock %1 cannot be held again (%2); "
                                                        "the service keeps what it holds")
                                             .arg(QString::fromLatin1(kLockFileHostName), file.why));
            lockFileWarned = true;
        }
    }
    if (lockNameFd < 0) {
        lockNameFd = bindName(lockName, false);
        if (lockNameFd >= 0)
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("The service holds its instance lock %1").arg(QString::fromStdString(lockName)));
    }
}

// Writes the pid file anew (a new file renamed over the name, so that a
// second hard link keeps what it held; a link or other non-regular entry at
// the name is refused) and notes which file it is. Under serviceLockMutex.
bool writePidFile(const std::string &path, std::string *error = nullptr) {
    const std::string pid = std::to_string(::getpid());
    // The identity of the file written, not of what the name holds by the
    // time it is looked at: a file put there meanwhile is another's.
    struct stat written {};
    if (!kavri::platform::writeFileAtomically(path, pid, 0644, written, error))
        return false;
    pidFileDevice = written.st_dev;
    pidFileInode = written.st_ino;
    return true;
}

// The pid a pid file holds (decimal digits, blanks around them allowed);
// 0 when it holds no such number.
qint64 pidIn(const std::string &text) {
    bool ok = false;
    const qint64 pid = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
    return ok && pid > 0 ? pid : 0;
}

QString pidFilePath() { return QString::fromStdString(hostPathOf(kPidFileHostName)); }

} // namespace

qint64 CGlobal::runningServicePid() {
    std::string text;
    if (!kavri::platform::readInputFile(pidFilePath().toStdString(), 64, text))
        return 0;
    const qint64 pid = pidIn(text);
    if (pid < 1 || !isProcessAlive(static_cast<int>(pid)))
        return 0;
    return whatRuns(static_cast<pid_t>(pid)) == Runs::Service ? pid : 0;
}

// A second service would overwrite the running one's pid file and leave
// that one out of every later start, stop and state query.
bool CGlobal::isAnotherInstanceRunning(int instanceKind) {
    return instanceKind == 0 && takeServiceLock() != ServiceLock::Taken;
}

QString CGlobal::serviceStartRefusal(bool &anotherService) {
    const ServiceLock lock = takeServiceLock();
    anotherService = lock == ServiceLock::HeldByService;
    QString refusal;
    if (lock == ServiceLock::Refused) {
        std::lock_guard<std::mutex> guard(serviceLockMutex);
        refusal = serviceLockRefusal;
    } else if (lock == ServiceLock::Taken && !kavri::platform::isReplaceableTarget(pidFilePath().toStdString())) {
        // The service writes nothing through a link and never waits on a FIFO.
        struct stat st {};
        const std::string path = pidFilePath().toStdString();
        refusal = !kavri::platform::statusOf(path, st) && errno == ENOTDIR
                      ? QStringLiteral("The pid file %1 cannot be written: its folder is no folder; the service does "
                                       "not start.")
                            .arg(QLatin1String(kPidFileHostName))
                      : QStringLiteral("The pid file %1 is not a regular file; the service does not start.")
                            .arg(QLatin1String(kPidFileHostName));
    }
    if (!refusal.isEmpty() && !runtimeFolderRefused)
        kavri::platform::writeFileAtomically(hostPathOf(kRefusalHostName), refusal.toStdString(), 0600);
    return refusal;
}

int CGlobal::releaseInstanceLock(int instanceKind) {
    if (instanceKind == 0) {
        std::lock_guard<std::mutex> guard(serviceLockMutex);
        if (serviceLockPid == ::getpid())
            dropServiceLock();
    }
    return 0;
}

namespace {
// The note's identity: its device, inode and modification time; empty when none.
QString refusalMarkOf(const std::string &path) {
    struct stat st {};
    if (!kavri::platform::statusOf(path, st) || !S_ISREG(st.st_mode))
        return QString();
    return QStringLiteral("%1:%2:%3.%4")
        .arg(static_cast<qulonglong>(st.st_dev))
        .arg(static_cast<qulonglong>(st.st_ino))
        .arg(static_cast<qlonglong>(st.st_mtim.tv_sec))
        .arg(static_cast<qlonglong>(st.st_mtim.tv_nsec));
}
} // namespace

QString CGlobal::serviceRefusalMark() { return refusalMarkOf(hostPathOf(kRefusalHostName)); }

QString CGlobal::serviceRefusalSince(const QString &mark) {
    const std::string path = hostPathOf(kRefusalHostName);
    const QString now = refusalMarkOf(path);
    std::string text;
    if (now.isEmpty() || now == mark || !kavri::platform::readInputFile(path, 4096, text))
        return QString();
    return QString::fromStdString(text).trimmed();
}

bool CGlobal::writeLinuxServicePidToFile(QString *error) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: writeLinuxServicePidToFile\n"));
    const std::chrono::milliseconds pause = kavri::platform::testPause("KAVRI_TEST_PID_WRITE_DELAY_MS");
    if (pause.count() > 0)
        kavri::platform::waitUnlessStopped(pause,
                                           [] { return std::string("the test to let the pid file be written"); });
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    std::string why;
    const bool written = writePidFile(pidFilePath().toStdString(), &why);
    if (!written && error)
        *error = QString::fromStdString(why);
    return written;
}

void CGlobal::keepLinuxServicePidFile() {
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    if (!holdsServiceLock(hostPathOf(kLockFileHostName), kavri::platform::instanceName(kServiceInstanceName)))
        return;
    // Askers of the lock's holder that the gate left queued.
    if (lockNameFd >= 0)
        for (int asker; (asker = ::accept4(lockNameFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(asker);
    keepServiceLock();
    if (pidFileDevice == 0 && pidFileInode == 0)
        return;
    const std::string path = pidFilePath().toStdString();
    struct stat now {};
    if (kavri::platform::statusOf(path, now)) {
        // The file this service wrote: what it holds now is left as it is.
        if (now.st_dev == pidFileDevice && now.st_ino == pidFileInode)
            return;
        if (!S_ISREG(now.st_mode)) {
            if (!pidFileWarned)
                KAVRI_LOG(CLogger::Warn, QStringLiteral("The pid file %1 is no regular file; it is not written again")
                                             .arg(QString::fromStdString(path)));
            pidFileWarned = true;
            return;
        }
    } else if (errno != ENOENT) {
        return;
    }
    if (writePidFile(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("The pid file was removed or replaced; it names this service again"));
        pidFileWarned = false;
    } else if (!pidFileWarned) {
        KAVRI_LOG(CLogger::Warn,
                  QStringLiteral("Unable to write the pid file %1 again").arg(QString::fromStdString(path)));
        pidFileWarned = true;
    }
}

void CGlobal::deleteLinuxServicePidFile() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: deleteLinuxServicePidFile\n"));
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    const std::string path = pidFilePath().toStdString();
    std::string text;
    if (!kavri::platform::readInputFile(path, 64, text))
        return;
    if (pidIn(text) != ::getpid()) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The pid file names \"%1\", not this service; it is left in place")
                                     .arg(QString::fromStdString(text).trimmed().left(24)));
        return;
    }
    kavri::platform::removeFile(path);
}

// ---- the start report ---------------------------------------------------------------

namespace {

// The start report: a socket the starting command listens on in the tool's
// folder for temporary files, which only root may change, so that no other
// user can take its name or answer in its place.
constexpr const char *kStartReportFolder = "/opt/kavri/tmp";
constexpr const char *kStartReportName = "kavri-start.sock";
int startReportFd = -1;
// The process that opened it: a child forked since reports nothing.
pid_t startReportPid = 0;

const char *const kReportWords[] = {"log", "another", "refused", "failed", "running"};

// The report socket's address; a path too long for an address is reached
// through the folder held open as `folder` (closed by the caller).
socklen_t startReportAddress(sockaddr_un &address, int &folder) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    folder = -1;
    std::string path = hostPathOf(kStartReportFolder) + "/" + kStartReportName;
    if (path.size() >= sizeof address.sun_path) {
        folder = kavri::platform::openFolder(hostPathOf(kStartReportFolder), true);
        path = "/proc/self/fd/" + std::to_string(folder) + "/" + kStartReportName;
    }
    const size_t length = std::min(path.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, path.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + 1);
}

// The user of the process listening on the socket connected as `fd`.
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

} // namespace

void CGlobal::beginServiceStartReport() {
    if (startReportFd >= 0)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    sockaddr_un address;
    int folder = -1;
    const socklen_t length = startReportAddress(address, folder);
    // Only a listener of this user hears how the start goes.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    closeFd(folder);
    if (!connected || !peerIsThisUser(fd)) {
        ::close(fd);
        return;
    }
    startReportFd = fd;
    startReportPid = ::getpid();
}

void CGlobal::reportServiceStart(StartReport what, const QString &text) {
    if (startReportFd < 0 || startReportPid != ::getpid())
        return;
    QString said = text.simplified();
    std::string line = kReportWords[static_cast<int>(what)];
    if (!said.isEmpty())
        line += " " + said.toStdString();
    line += "\n";
    // A few short lines: the socket's buffer holds them; a listener gone
    // loses them.
    const ssize_t sent = ::send(startReportFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
    if (what != StartReport::Log) {
        ::close(startReportFd);
        startReportFd = -1;
    }
}

ServiceStartWatch::~ServiceStartWatch() {
    for (Reporter &r : m_reporters)
        closeFd(r.fd);
    closeFd(m_fd);
    // Its name goes with it, unless another start's socket took it meanwhile.
    const int folder = m_inode ? kavri::platform::openFolder(hostPathOf(kStartReportFolder)) : -1;
    struct stat st {};
    if (folder >= 0 && kavri::platform::statusAt(folder, kStartReportName, st) && S_ISSOCK(st.st_mode) &&
        st.st_dev == m_device && st.st_ino == m_inode)
        kavri::platform::removeFileAt(folder, kStartReportName);
    if (folder >= 0)
        ::close(folder);
}

bool ServiceStartWatch::listen(QString &why) {
    const QString shown =
        QStringLiteral("%1/%2").arg(QLatin1String(kStartReportFolder), QLatin1String(kStartReportName));
    const int folder = kavri::platform::openFolder(hostPathOf(kStartReportFolder));
    if (folder < 0) {
        why = QStringLiteral("%1 cannot be made (%2)").arg(shown, lastError(errno));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{folder};
    sockaddr_un address;
    int via = -1;
    const socklen_t length = startReportAddress(address, via);
    struct Via {
        int &fd;
        ~Via() { closeFd(fd); }
    } viaCloser{via};
    // What stands at the name is not the report of this start: a socket a
    // start of this user listens on is another start's; anything else but a
    // folder goes (the name only, never what a link leads to).
    struct stat st {};
    if (kavri::platform::statusAt(folder, kStartReportName, st)) {
        if (S_ISDIR(st.st_mode)) {
            why = QStringLiteral("%1 cannot be made (a folder stands there)").arg(shown);
            return false;
        }
        if (S_ISSOCK(st.st_mode)) {
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ucred peer{};
            socklen_t size = sizeof peer;
            const bool ours = probe >= 0 &&
                              ::connect(probe, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
                              ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
                              peer.uid == ::geteuid();
            if (probe >= 0)
                ::close(probe);
            if (ours) {
                why = QStringLiteral("%1 is %2").arg(shown, heldBy(holderNamed(peer.pid, peer.uid, true)));
                return false;
            }
        }
        if (!kavri::platform::removeFileAt(folder, kStartReportName) && errno != ENOENT) {
            why = QStringLiteral("%1 cannot be made (%2)").arg(shown, lastError(errno));
            return false;
        }
    }
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
        ::listen(m_fd, SOMAXCONN) != 0) {
        why = QStringLiteral("%1 cannot be made (%2)").arg(shown, lastError(errno));
        closeFd(m_fd);
        return false;
    }
    if (kavri::platform::statusAt(folder, kStartReportName, st) && S_ISSOCK(st.st_mode)) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    return true;
}

void ServiceStartWatch::read(Reporter &r) {
    char buffer[4096];
    while (r.fd >= 0) {
        const ssize_t n = kavri::platform::receiveNow(r.fd, buffer, sizeof buffer);
        if (n > 0) {
            // More than a report holds is no report.
            if (r.received.size() < 65536)
                r.received.append(buffer, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        r.closed = true;
        closeFd(r.fd);
    }
    for (int end; (end = r.received.indexOf('\n')) >= 0; r.received.remove(0, end + 1)) {
        const QString line = QString::fromUtf8(r.received.left(end));
        const int blank = line.indexOf(QLatin1Char(' '));
        const QString word = blank < 0 ? line : line.left(blank), text = blank < 0 ? QString() : line.mid(blank + 1);
        if (word == QLatin1String(kReportWords[static_cast<int>(CGlobal::StartReport::Log)]))
            r.log = text;
        else if (word == QLatin1String(kReportWords[static_cast<int>(CGlobal::StartReport::Another)]))
            r.another = true;
        else if (word == QLatin1String(kReportWords[static_cast<int>(CGlobal::StartReport::Running)]))
            r.runs = true;
        else if (!text.isEmpty() &&
                 (word == QLatin1String(kReportWords[static_cast<int>(CGlobal::StartReport::Refused)]) ||
                  word == QLatin1String(kReportWords[static_cast<int>(CGlobal::StartReport::Failed)])))
            r.end = text;
    }
}

ServiceStartWatch::Outcome ServiceStartWatch::look(QString &reason) {
    if (m_fd < 0)
        return Outcome::None;
    for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        ucred peer{};
        socklen_t size = sizeof peer;
        // Only a service of this user reports (or one that has ended since).
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
            peer.uid != ::geteuid() || whatRuns(peer.pid) == Runs::Other) {
            ::close(fd);
            continue;
        }
        Reporter r;
        r.fd = fd;
        r.pid = peer.pid;
        m_reporters.push_back(r);
    }
    bool ended = !m_reporters.empty(), gaveWay = true;
    const Reporter *told = nullptr;
    for (Reporter &r : m_reporters) {
        read(r);
        if (r.runs)
            return Outcome::Running;
        if (!r.closed && r.end.isEmpty() && !r.another)
            ended = false;
        if (!r.another)
            gaveWay = false;
        if (!told && !r.end.isEmpty())
            told = &r;
    }
    if (!ended || gaveWay)
        return Outcome::None;
    if (told) {
        reason = told->end;
    } else {
        const Reporter &r = m_reporters.front();
        reason = r.log.isEmpty()
                     ? QStringLiteral("the service (process %1) ended at its start, before it could log").arg(r.pid)
                     : QStringLiteral("the service (process %1) ended at its start; the log %2 holds why")
                           .arg(r.pid)
                           .arg(r.log);
    }
    return Outcome::Ended;
}

// ---- a service starting -------------------------------------------------------------

qint64 CGlobal::startingServicePid() {
    struct stat self {};
    if (!kavri::platform::followedStatusOf("/proc/self/exe", self))
        return 0;
    qint64 found = 0;
    for (const pid_t pid : kavri::platform::processIds()) {
        if (pid == ::getpid())
            continue;
        struct stat exe {};
        uid_t uid = 0;
        if (!kavri::platform::followedStatusOf("/proc/" + std::to_string(pid) + "/exe", exe) ||
            exe.st_dev != self.st_dev || exe.st_ino != self.st_ino || !userOf(static_cast<pid_t>(pid), uid) ||
            uid != ::geteuid() || whatRuns(static_cast<pid_t>(pid)) != Runs::Service)
            continue;
        found = pid;
        break;
    }
    return found;
}
