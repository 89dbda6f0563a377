#include "CQarnToolsLinuxServiceManager.h"

#include "CGlobal.h"
#include "Paths.h"

CQarnToolsLinuxServiceManager::CQarnToolsLinuxServiceManager(IStateSyncAccess *stateSync) : m_stateSync(stateSync) {}

int CQarnToolsLinuxServiceManager::getServiceState() {
    const QString folder =
        isSystemdLinux() ? CGlobal::hostFile("/usr/lib/systemd/scripts/") : CGlobal::hostFile("/opt/kavri/bin/");
    const QString script = QStringLiteral("%1%2").arg(folder, QStringLiteral("kavrid.sh"));
    if (!kavri::files::exists(script))
        return kServiceNotInstalled;
    // A pid file that a service left when it was killed, or that names a
    // process of another program now, is no running service.
    if (CGlobal::runningServicePid() != 0) {
        if (m_stopPending) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri Stop service request pending"));
            return kServiceStopPending;
        }
        return kServiceRunning;
    }
    if (m_startPending) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri Start service request pending"));
        return kServiceStartPending;
    }
    return kServiceStopped;
}

int CQarnToolsLinuxServiceManager::controlDaemon(const char *action) {
    qint64 pid = 0;
    const QStringList args{QStringLiteral("daemon"), QStringLiteral("control"), QString::fromLatin1(action),
                           QStringLiteral("-s"), QStringLiteral("kavri")};
    return CGlobal::startDetachedProcess(CGlobal::hostFile("/opt/kavri/bin/"), QStringLiteral("esxcli"), args, pid) ? 0
                                                                                                                    : 1;
}

int CQarnToolsLinuxServiceManager::startService() {
    // Taken before the request: a service that refuses or ends at once is seen.
    m_refusalMark = CGlobal::serviceRefusalMark();
    m_watch.reset(new ServiceStartWatch);
    m_unheard.clear();
    if (!m_watch->listen(m_unheard)) {
        KAVRI_LOG(CLogger::Warn,
                  QStringLiteral("The start report %1; the start is followed by the pid file alone").arg(m_unheard));
        m_watch.reset();
    }
    if (controlDaemon("start") == 0) {
        m_startPending = true;
        KAVRI_LOG(CLogger::Info, QStringLiteral("Starting Kavri service Succeeded"));
        return 0;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Starting Kavri service failed"));
    return 1;
}

QString CQarnToolsLinuxServiceManager::startRefusal() {
    if (!m_startPending)
        return QString();
    QString reason;
    if (m_watch && m_watch->look(reason) == ServiceStartWatch::Outcome::Ended)
        return reason;
    return CGlobal::serviceRefusalSince(m_refusalMark);
}

QString CQarnToolsLinuxServiceManager::startUnheard() { return m_startPending ? m_unheard : QString(); }

qint64 CQarnToolsLinuxServiceManager::startingService() { return CGlobal::startingServicePid(); }

int CQarnToolsLinuxServiceManager::stopService() {
    if (controlDaemon("stop") == 0) {
        m_stopPending = true;
        return 0;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Stopping Kavri service failed \n"));
    return 1;
}

int CQarnToolsLinuxServiceManager::reservedOperation() { return 0; }

int CQarnToolsLinuxServiceManager::deregisterService() { return 0; }

int CQarnToolsLinuxServiceManager::installService(const QString &programPath) {
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("The host service of %1 is installed by the host's package").arg(programPath));
    return 0;
}

bool CQarnToolsLinuxServiceManager::isSystemdLinux() {
    QString name, version;
    if (!CGlobal::isVMwareEsxi(name, version))
        return false;
    bool ok = false;
    const double v = version.toDouble(&ok);
    const int major = ok ? static_cast<int>(v) : 0;
    return (name == QLatin1String("Red Hat Linux") && major > 6) || (name == QLatin1String("SUSE Linux") && major > 14);
}
