// The factory's controller task-queue wirings: DEPLOY, DEPLOYREBOOT and
// DEPLOYFINISH in queued mode, the internal queue run and the ACTIVATE check.
#include "CCommandExecutorFactory.h"

#include "CGlobal.h"
#include "ConfigCommandExecutors.h"
#include "CRebootCommandExecutor.h"
#include "CSecurityUtilityLinux.h"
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
    // The queue run clears the folder once its own gate has let it deploy:
    // it is the install, and it downloads its components there next, in
    // whatever state the requestor gave it.
    const CCommandExecutorSharedPtr clear = buildClearStagingStep(true);
    return QSharedPointer<CZUVQueuedUpdateExecutor>(new CZUVQueuedUpdateExecutor(
        m_serviceRun, m_quiet, m_facade, m_rest ? m_rest->lumoAdapter() : nullptr, clear, reboot,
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

void CCommandExecutorFactory::createActivation(bool confirm, CCommandExecutorSharedPtr &executor) {
    // Only while the controller's task queue drives the update (86 to 89)
    // does the queue decide; otherwise (84: nothing queued, 85, or a mode
    // that could not be determined) the reboot executor's own gate decides
    // and the activation moves the request itself.
    const bool taskQueue = m_queuedMode && m_stateSync && m_stateSync->isQueuedUpdateMode();
    const QSharedPointer<CRebootCommandExecutor> reboot(
        new CRebootCommandExecutor(m_serviceRun, m_quiet, m_facade, confirm, taskQueue));
    executor = reboot;
    const QString requestor =
        m_facade ? m_facade->getString(kavri::rest::kToolPage, QStringLiteral("OperationRequestor")) : QString();
    if (!taskQueue || requestor.compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) != 0)
        return;
    // The queue executor only answers the check and is dropped; the reboot
    // executor is what runs. Without the controller's adapter the queue
    // cannot be read, so activation is not allowed.
    if (!m_rest || !m_rest->lumoAdapter()) {
        reboot->setRebootFlag(false);
        return;
    }
    reboot->setRebootFlag(buildQueuedExecutor(true, false, QString(), reboot)->checkActivationState());
}
