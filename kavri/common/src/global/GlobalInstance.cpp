#include "CGlobal.h"
#include "Paths.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString pidFilePath() {
    return QString::fromStdString(kavri::platform::hostPath("/var/run/vmware/daemon-kavri-kavri.pid"));
}
} // namespace

bool CGlobal::isAnotherInstanceRunning(int) { return false; }

int CGlobal::releaseInstanceLock(int) { return 0; }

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
    return true;
}

void CGlobal::unlockFileForConcurrency() {
    std::lock_guard<std::mutex> guard(lockMutex);
    if (lockDepth == 0 || lockPid != ::getpid())
        return;
    if (--lockDepth == 0) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        lockFd = -1;
    }
}

bool CGlobal::writeLinuxServicePidToFile() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: writeLinuxServicePidToFile\n"));
    QFile file(pidFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << static_cast<qlonglong>(::getpid());
    out.flush();
    file.close();
    return true;
}

void CGlobal::deleteLinuxServicePidFile() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: deleteLinuxServicePidFile\n"));
    QFile::remove(pidFilePath());
}

bool CGlobal::closeStandardFds() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("QarnTools: closeStandardFds\n"));
    return true;
}

bool CGlobal::isServiceMode() { return serviceMode; }

void CGlobal::setServiceMode(bool on) { serviceMode = on; }
