// The upgrade hook, the run lock of stage and verification runs, and the
// service-mode flag.
#include "CGlobal.h"
#include "FileOpen.h"
#include "Paths.h"
#include "RunLockHolder.h"
#include "StopAwareWait.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool CGlobal::isUpgradeInProgress() { return false; }

namespace {
std::mutex lockMutex;
int lockFd = -1;
int lockDepth = 0;
pid_t lockPid = 0;
// Why the last try refused the run lock file; empty when it was held or busy.
QString runLockProblem;
} // namespace

QString CGlobal::runLockRefusedOr(const QString &busy) {
    std::lock_guard<std::mutex> guard(lockMutex);
    return runLockProblem.isEmpty() ? busy : runLockProblem;
}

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
    runLockProblem.clear();
    int fd = -1;
    // A lock taken on a file that no longer stands at the name keeps no
    // other run out: the name is opened again.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        // A file of the tool's own: never through a link, never another
        // user's file or one with another name, never one another user may
        // hold (such a file is replaced); what stands there instead is named.
        std::string problem, replaced;
        fd = kavri::platform::openOwnLockFile(path.toStdString(), 0600, problem, &replaced);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
            runLockProblem = QStringLiteral("The run lock file %1 is refused as %2; remove what stands there, then "
                                            "retry the command.")
                                 .arg(hostForm(QFile::decodeName(path)),
                                      QString::fromStdString(problem.empty() ? std::string("owned by root") : problem));
            KAVRI_LOG(CLogger::Error, runLockProblem);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        if (!replaced.empty())
            KAVRI_LOG(CLogger::Warn, QStringLiteral("The run lock file %1 was not fit to be locked (%2); a new lock "
                                                    "file takes its name, the old one is left as it is")
                                         .arg(hostForm(QFile::decodeName(path)), QString::fromStdString(replaced)));
        int rc;
        if (wait) {
            // As long as another run holds it, unless a stop ends the wait.
            rc = kavri::platform::lockFileWaiting(fd, QFileInfo(QFile::decodeName(path)).fileName().toStdString());
        } else {
            rc = kavri::platform::tryLockFile(fd);
        }
        if (rc != 0) {
            ::close(fd);
            return false;
        }
        if (!kavri::platform::lockStandsAt(fd, path.toStdString())) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return false;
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
        kavri::platform::unlockFile(lockFd);
        ::close(lockFd);
        lockFd = -1;
    }
}

bool CGlobal::closeStandardFds() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: closeStandardFds\n"));
    return true;
}

bool CGlobal::isServiceMode() { return serviceMode; }

void CGlobal::setServiceMode(bool on) { serviceMode = on; }
