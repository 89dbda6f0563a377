// The deploy, deploy-finish and verify wirings of the factory.
#include "CCommandExecutorFactory.h"

#include "CGlobal.h"
#include "CHighSecurityOfflineDeployCommandExecutor.h"
#include "CInstallCommandExecutor.h"
#include "CIsoMounter.h"
#include "CInstallFinishCommandExecutor.h"
#include "CQarnToolsLinuxServiceManager.h"
#include "CSecurityUtilityLinux.h"
#include "CStageCommandExecutor.h"
#include "CStagingDirectoryCleaner.h"
#include "CVerifyCommandExecutor.h"
#include "KavriRestConstants.h"

namespace {

QString firstName(const HIntentList &parameters, QString *value) {
    if (parameters.isEmpty() || !parameters.first())
        return QString();
    bool ok = false;
    if (value)
        *value = parameters.first()->getString(QStringLiteral("parameter_value"), ok).trimmed();
    return parameters.first()->getString(QStringLiteral("parameter_name"), ok);
}

} // namespace

void CCommandExecutorFactory::writeVerifyField(int commandIndex, const HIntentList &parameters) {
    QString value;
    if (commandIndex == CommandIndex::Deploy) {
        bool noAutoVerify = false, offlineHighSecurity = false;
        parseDeployOptions(parameters, noAutoVerify, offlineHighSecurity);
        value = noAutoVerify ? QStringLiteral("noAutoVerify") : QStringLiteral("autoVerify");
        if (m_stateSync &&
            m_stateSync->setStringInNamespace(kavri::rest::kToolPage, QStringLiteral("Verify"), value, QString()) == 0)
            KAVRI_LOG(CLogger::Info, QStringLiteral("successfully set verify field to %1\n").arg(value));
        return;
    }
    if (parameters.isEmpty())
        value = QStringLiteral("autoVerify");
    else if (firstName(parameters, nullptr).compare(QLatin1String("noautoverify"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("noAutoVerify");
    else
        return;
    if (m_facade && m_facade->setString(kavri::rest::kToolPage, QStringLiteral("Verify"), value) == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("successfully set verify field to %1%2")
                                     .arg(value.toLower(), m_queuedMode ? QStringLiteral("\n") : QString()));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildVerifyExecutor(bool afterDeploy, bool forceActivate) {
    QSharedPointer<CQarnToolsServiceManager> manager(new CQarnToolsLinuxServiceManager(m_stateSync));
    // The deregister executor belongs to the small commands; without it the
    // service is left as it is.
    return CCommandExecutorSharedPtr(new CVerifyCommandExecutor(
        m_serviceRun, m_quiet, m_facade, CCommandExecutorSharedPtr(), manager, afterDeploy, forceActivate));
}

QSharedPointer<CInstallCommandExecutor> CCommandExecutorFactory::buildInstallExecutor(bool rebootAfter, bool cindra) {
    QSharedPointer<CSecurityUtility> security(new CSecurityUtilityLinux());
    CCommandExecutorSharedPtr stage(new CStageCommandExecutor(
        m_serviceRun, m_quiet, nullptr, m_facade, cindra, false,
        CCommandExecutorSharedPtr(new CStagingDirectoryCleaner(m_serviceRun, m_quiet, m_facade)), security));
    // The check answers true when the signature does not verify.
    CInstallCommandExecutor::PackageCheck check = [security](const QString &path) {
        return security->verifyRpmChecksig(path) ? 1 : 0;
    };
    // Reboot and register executors join here as their areas are built into
    // the program.
    return QSharedPointer<CInstallCommandExecutor>(new CInstallCommandExecutor(
        m_serviceRun, m_quiet, m_facade, stage, CCommandExecutorSharedPtr(), CCommandExecutorSharedPtr(),
        buildVerifyExecutor(true, false), check, rebootAfter, cindra));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildFinishExecutor(const QString &returnCode,
                                                                       bool postInstallInit) {
    FinishHooks hooks;
    IControllerRestAccess *rest = m_rest;
    hooks.isRedfishGeneration = [rest] { return rest && rest->isRedfishGeneration(); };
    return CCommandExecutorSharedPtr(new CInstallFinishCommandExecutor(
        m_serviceRun, m_quiet, m_facade, CCommandExecutorSharedPtr(), CCommandExecutorSharedPtr(),
        buildVerifyExecutor(true, false), CCommandExecutorSharedPtr(), buildInstallExecutor(true, false), returnCode,
        postInstallInit, false, false, hooks));
}

bool CCommandExecutorFactory::createDeployExecutor(int commandIndex, const HIntentList &parameters,
                                                   CCommandExecutorSharedPtr &executor) {
    switch (commandIndex) {
    case CommandIndex::Verify:
        executor = buildVerifyExecutor(false, hasParameter(parameters, QStringLiteral("force")));
        return true;
    case CommandIndex::Deploy:
    case CommandIndex::DeployReboot: {
        bool noAutoVerify = false, offlineHighSecurity = false;
        parseDeployOptions(parameters, noAutoVerify, offlineHighSecurity);
        if (commandIndex == CommandIndex::Deploy && offlineHighSecurity)
            return createOfflineHighSecurityDeploy(executor);
        writeVerifyField(commandIndex, parameters);
        if (m_queuedMode)
            return createQueuedExecutor(commandIndex, parameters, executor);
        const bool reboot = commandIndex == CommandIndex::DeployReboot;
        executor = buildInstallExecutor(reboot, reboot ? false : m_cindra);
        return true;
    }
    case CommandIndex::DeployFinish: {
        if (m_queuedMode)
            return createQueuedExecutor(commandIndex, parameters, executor);
        QString returnCode = QStringLiteral("1");
        QString value;
        if (firstName(parameters, &value).compare(QLatin1String("kavrireturncode"), Qt::CaseInsensitive) == 0)
            returnCode = value;
        executor = buildFinishExecutor(returnCode, true);
        return true;
    }
    default:
        return false;
    }
}

bool CCommandExecutorFactory::createOfflineHighSecurityDeploy(CCommandExecutorSharedPtr &executor) {
    executor = CCommandExecutorSharedPtr(new CHighSecurityOfflineDeployCommandExecutor(
        m_serviceRun, m_quiet, m_facade, m_cindra,
        [](QString &path, const QStringList &names) { return getUsbMountPoints(path, names); }));
    return true;
}
