// The factory's controller task-queue wirings: DEPLOY, DEPLOYREBOOT and
// DEPLOYFINISH in queued mode, the internal queue run and the ACTIVATE check.
#include "CCommandExecutorFactory.h"

#include "CGlobal.h"
#include "CRebootCommandExecutor.h"
#include "CSecurityUtilityLinux.h"
#include "CStagingDirectoryCleaner.h"
#include "KavriRestConstants.h"
#include "CZUVQueuedUpdateExecutor.h"

namespace {
QString firstValueNamed(const HIntentList &parameters, const char *name, const QString &fallback) {
    QString value;
    return CCommandExecutorFactory::firstParameterIs(parameters, QLatin1String(name), &value) ? value : fallback;
}
} // namespace

QSharedPointer<CZUVQueuedUpdateExecutor>
CCommandExecutorFactory::buildQueuedExecutor(bool rebootAllowed, bool cindra, const QString &returnCode,
                                             const CCommandExecutorSharedPtr &reboot) {
    return QSharedPointer<CZUVQueuedUpdateExecutor>(new CZUVQueuedUpdateExecutor(
        m_serviceRun, m_quiet, m_facade, m_rest ? m_rest->lumoAdapter() : nullptr,
        CCommandExecutorSharedPtr(new CStagingDirectoryCleaner(m_serviceRun, m_quiet, m_facade)), reboot,
        QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux()), rebootAllowed, cindra, returnCode));
}

bool CCommandExecutorFactory::createQueuedExecutor(int commandIndex, const HIntentList &parameters,
                                                   CCommandExecutorSharedPtr &executor) {
    if (!m_rest || !m_rest->lumoAdapter()) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("The controller task-queue executor needs the controller REST adapter"));
        return false;
    }
    const CCommandExecutorSharedPtr reboot(new CRebootCommandExecutor(m_serviceRun, m_quiet, m_facade, false, true));
    switch (commandIndex) {
    case CommandIndex::Deploy:
        executor = buildQueuedExecutor(false, m_cindra, QString(), reboot);
        return true;
    case CommandIndex::DeployReboot:
        executor = buildQueuedExecutor(true, false, QString(), reboot);
        return true;
    case CommandIndex::DeployFinish:
        executor = buildQueuedExecutor(false, false, firstValueNamed(parameters, "kavrireturncode", "1"), reboot);
        return true;
    case CommandIndex::ZuvQueuedUpdate:
        executor = buildQueuedExecutor(false, false, firstValueNamed(parameters, "kavrireturncode", QString()), reboot);
        return true;
    default:
        return false;
    }
}

bool CCommandExecutorFactory::createQueuedActivation(CCommandExecutorSharedPtr &executor) {
    // Only while the controller's task queue drives the update.
    if (!m_queuedMode || !m_stateSync || !m_stateSync->isQueuedUpdateMode() || !m_facade || !m_rest ||
        !m_rest->lumoAdapter() ||
        m_facade->getString(kavri::rest::kToolPage, QStringLiteral("OperationRequestor"))
                .compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) != 0)
        return false;
    const CCommandExecutorSharedPtr reboot(new CRebootCommandExecutor(m_serviceRun, m_quiet, m_facade, true, true));
    executor = reboot;
    // The queue executor only answers the check; the reboot executor is what
    // runs.
    reboot->setRebootFlag(buildQueuedExecutor(true, false, QString(), reboot)->checkActivationState());
    return true;
}
