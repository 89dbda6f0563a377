#include "AtomicFile.h"
#include "CGlobal.h"
#include "FileOpen.h"
#include "Paths.h"
#include "RunLockHolder.h"
#include "TimeScale.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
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

QString pidFilePath() { return QString::fromStdString(kavri::platform::hostPath(kPidFileHostName)); }
} // namespace

qint64 CGlobal::runningServicePid() {
    std::string text;
    if (!kavri::platform::readInputFile(pidFilePath().toStdString(), 64, text))
        return 0;
    bool ok = false;
    const qint64 pid = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
    if (!ok || pid < 1 || !isProcessAlive(static_cast<int>(pid)))
        return 0;
    // Of the process's own arguments: a kavri program run with /svc, or with
    // no argument (or an empty first one), which runs the service.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        // With no process table to read, a live process counts.
        return QFileInfo::exists(QStringLiteral("/proc/self")) ? 0 : pid;
    const QList<QByteArray> args = cmdline.read(65536).split('\0');
    if (args.isEmpty() || QFileInfo(QString::fromLocal8Bit(args.first())).fileName() != QLatin1String("kavri"))
        return 0;
    const QString first = args.size() > 1 ? QString::fromLocal8Bit(args.at(1)) : QString();
    return first.isEmpty() || first.contains(QLatin1String("/svc"), Qt::CaseInsensitive) ? pid : 0;
}

namespace {

// The service's instance lock: a listening socket bound to a fixed name in
// the abstract namespace, which the kernel holds for the life of the
// process and no file operation can take away; taken at the start-up gate
// and held to the end of the process, so that the check for a running
// service and the writing of the pid file are one step whatever becomes of
// the files beside it. Any local user may bind such a name: a holder that
// is not of this service's user is named in the refusal, never obeyed.
constexpr const char *kServiceInstanceName = "kavri.service.instance";

std::mutex serviceLockMutex;
int serviceLockFd = -1;
pid_t serviceLockPid = 0;
std::string serviceLockName;
// Why the lock was not taken; empty when a service of ours holds it.
QString serviceLockRefusal;
// The pid file this service wrote last (device and inode), 0 when none.
dev_t pidFileDevice = 0;
ino_t pidFileInode = 0;
bool pidFileWarned = false;

enum class ServiceLock { Taken, HeldByService, Refused };

void dropServiceLock() {
    if (serviceLockFd >= 0)
        ::close(serviceLockFd);
    serviceLockFd = -1;
    serviceLockPid = 0;
    serviceLockName.clear();
    pidFileDevice = 0;
    pidFileInode = 0;
    pidFileWarned = false;
}

bool holdsServiceLock(const std::string &name) {
    return serviceLockFd >= 0 && serviceLockPid == ::getpid() && serviceLockName == name;
}

socklen_t abstractAddress(const std::string &name, sockaddr_un &address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// The credentials of the process listening on `name`; false when none answers.
bool holderOf(const std::string &name, ucred &holder) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    socklen_t size = sizeof holder;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
                          ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &holder, &size) == 0 && size == sizeof holder;
    ::close(fd);
    return answered;
}

QString lastError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

ServiceLock takeServiceLock() {
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    const std::string name = kavri::platform::instanceName(kServiceInstanceName);
    if (holdsServiceLock(name))
        return ServiceLock::Taken;
    // Inherited over fork, or of another root: not this process's lock.
    dropServiceLock();
    serviceLockRefusal.clear();
    // A holder between its bind and its listen, or one just ending, answers
    // within moments; not scaled, since it is another process's pace.
    for (int attempt = 0;; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            serviceLockRefusal =
                QStringLiteral("Unable to take the service's instance lock (%1); the service does not start.")
                    .arg(lastError(errno));
            return ServiceLock::Refused;
        }
        sockaddr_un address;
        const socklen_t length = abstractAddress(name, address);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            serviceLockFd = fd;
            serviceLockPid = ::getpid();
            serviceLockName = name;
            return ServiceLock::Taken;
        }
        const int e = errno;
        ::close(fd);
        if (e != EADDRINUSE) {
            serviceLockRefusal =
                QStringLiteral("Unable to take the service's instance lock (%1); the service does not start.")
                    .arg(lastError(e));
            return ServiceLock::Refused;
        }
        ucred holder{};
        if (holderOf(name, holder)) {
            if (holder.uid == ::geteuid())
                return ServiceLock::HeldByService;
            serviceLockRefusal = QStringLiteral("The service's instance lock is held by process %1 of user %2, not by "
                                                "a service of this tool; the service does not start.")
                                     .arg(holder.pid)
                                     .arg(holder.uid);
            return ServiceLock::Refused;
        }
        if (attempt >= 100) {
            serviceLockRefusal = QStringLiteral(
                "The service's instance lock is held by a process that does not answer; the service does not start.");
            return ServiceLock::Refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Writes the pid file anew (a new file renamed over the name, so that a
// second hard link keeps what it held; a link or other non-regular entry at
// the name is refused) and notes which file it is. Under serviceLockMutex.
bool writePidFile(const std::string &path) {
    const std::string pid = std::to_string(::getpid());
    if (!kavri::platform::writeFileAtomically(path, pid, 0644))
        return false;
    struct stat written {};
    if (::lstat(path.c_str(), &written) == 0) {
        pidFileDevice = written.st_dev;
        pidFileInode = written.st_ino;
    }
    return true;
}

// The pid a pid file holds (decimal digits, blanks around them allowed);
// 0 when it holds no such number.
qint64 pidIn(const std::string &text) {
    bool ok = false;
    const qint64 pid = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

// A second service would overwrite the running one's pid file and leave
// that one out of every later start, stop and state query.
bool CGlobal::isAnotherInstanceRunning(int instanceKind) {
    return instanceKind == 0 && takeServiceLock() != ServiceLock::Taken;
}

QString CGlobal::serviceStartRefusal(bool &anotherService) {
    const ServiceLock lock = takeServiceLock();
    anotherService = lock == ServiceLock::HeldByService;
    if (lock != ServiceLock::Taken) {
        std::lock_guard<std::mutex> guard(serviceLockMutex);
        return serviceLockRefusal;
    }
    // The service writes nothing through a link and never waits on a FIFO.
    if (!kavri::platform::isReplaceableTarget(pidFilePath().toStdString()))
        return QStringLiteral("The pid file %1 is not a regular file; the service does not start.")
            .arg(QLatin1String(kPidFileHostName));
    return QString();
}

int CGlobal::releaseInstanceLock(int instanceKind) {
    if (instanceKind == 0) {
        std::lock_guard<std::mutex> guard(serviceLockMutex);
        if (serviceLockPid == ::getpid())
            dropServiceLock();
    }
    return 0;
}

bool CGlobal::isUpgradeInProgress() { return false; }

namespace {
std::mutex lockMutex;
int lockFd = -1;
int lockDepth = 0;
pid_t lockPid = 0;
} // namespace

QString CGlobal::concurrencyLockPath() {
    const QString base = tempDir.path() == QLatin1String(".")
                             ? QString::fromStdString(kavri::platform::hostPath("/opt/kavri/tmp"))
                             : tempDir.absolutePath();
    return base + QStringLiteral("/kavri-run.lock");
}

bool CGlobal::lockFileForConcurrency(bool wait) {
    std::lock_guard<std::mutex> guard(lockMutex);
    if (lockDepth > 0 && lockPid == ::getpid()) {
        ++lockDepth;
        return true;
    }
    if (lockDepth > 0) {
        // Inherited over fork: the parent's lock is not ours.
        ::close(lockFd);
        lockFd = -1;
        lockDepth = 0;
    }
    const QByteArray path = QFile::encodeName(concurrencyLockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to open the lock file %1").arg(QFile::decodeName(path)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("The lock file %1 is not a file of this tool; refusing it").arg(QFile::decodeName(path)));
        ::close(fd);
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    lockFd = fd;
    lockDepth = 1;
    lockPid = ::getpid();
    const std::string pid = std::to_string(lockPid) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        KAVRI_LOG(CLogger::Warn,
                  QStringLiteral("Unable to record this process in the lock file %1").arg(QFile::decodeName(path)));
    return true;
}

namespace {

// The parent of `pid` as the machine's process table gives it (the process
// table is never a test root's); 0 when unknown.
pid_t parentOf(pid_t pid) {
    std::string text;
    if (!kavri::platform::readInputFile("/proc/" + std::to_string(pid) + "/status", 65536, text))
        return 0;
    const std::string key = "\nPPid:";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return 0;
    const long long parent = std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
    return parent > 0 && parent <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(parent) : 0;
}

} // namespace

bool kavri::runLockHeldByAncestor() {
    const int fd = kavri::platform::openInputFile(QFile::encodeName(CGlobal::concurrencyLockPath()).toStdString());
    if (fd < 0)
        return false;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return false;
    }
    if (!kavri::platform::readOpenFile(fd, 32, text) || text.empty())
        return false;
    const char *buffer = text.c_str();
    char *end = nullptr;
    const long long recorded = std::strtoll(buffer, &end, 10);
    if (end == buffer || (*end != '\n' && *end != '\0') || recorded <= 1 ||
        recorded > std::numeric_limits<pid_t>::max())
        return false;
    const pid_t holder = static_cast<pid_t>(recorded);
    if (holder == ::getpid() || !CGlobal::isProcessAlive(holder))
        return false;
    pid_t pid = ::getppid();
    for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
        if (pid == holder)
            return true;
        pid = parentOf(pid);
    }
    return false;
}

void CGlobal::unlockFileForConcurrency() {
    std::lock_guard<std::mutex> guard(lockMutex);
    if (lockDepth == 0 || lockPid != ::getpid())
        return;
    if (--lockDepth == 0) {
        if (::ftruncate(lockFd, 0) != 0)
            KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to clear the lock file"));
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        lockFd = -1;
    }
}

bool CGlobal::writeLinuxServicePidToFile() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: writeLinuxServicePidToFile\n"));
    const std::chrono::milliseconds pause = kavri::platform::testPause("KAVRI_TEST_PID_WRITE_DELAY_MS");
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    return writePidFile(pidFilePath().toStdString());
}

void CGlobal::keepLinuxServicePidFile() {
    std::lock_guard<std::mutex> guard(serviceLockMutex);
    if (!holdsServiceLock(kavri::platform::instanceName(kServiceInstanceName)))
        return;
    // Askers of the lock's holder that the gate left queued.
    for (int asker; (asker = ::accept4(serviceLockFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(asker);
    if (pidFileDevice == 0 && pidFileInode == 0)
        return;
    const std::string path = pidFilePath().toStdString();
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0) {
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
    ::unlink(path.c_str());
}

bool CGlobal::closeStandardFds() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: closeStandardFds\n"));
    return true;
}

bool CGlobal::isServiceMode() { return serviceMode; }

void CGlobal::setServiceMode(bool on) { serviceMode = on; }
