#include "CGlobal.h"
#include "Paths.h"

#include <QFile>
#include <QTextStream>

#include <unistd.h>

namespace {
QString pidFilePath() { return QString::fromStdString(kavri::platform::hostPath("/var/run/vmware/daemon-kavri-kavri.pid")); }
} // namespace

bool CGlobal::isAnotherInstanceRunning(int) { return false; }

int CGlobal::releaseInstanceLock(int) { return 0; }

bool CGlobal::isUpgradeInProgress() { return false; }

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
