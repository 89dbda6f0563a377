// The deploy, deploy-finish and verify wirings of the factory.
#include "CCommandExecutorFactory.h"

#include "BaselineMounting.h"
#include "CGlobal.h"
#include "CHighSecurityOfflineDeployCommandExecutor.h"
#include "CInstallCommandExecutor.h"
#include "CInstallFinishCommandExecutor.h"
#include "CIsoMounter.h"
#include "CQarnToolsLinuxServiceManager.h"
#include "CRebootCommandExecutor.h"
#include "CReport.h"
#include "CServiceCommandExecutors.h"
#include "ConfigCommandExecutors.h"
#include "CSecurityUtilityLinux.h"
#include "CVerifyCommandExecutor.h"
#include "KavriRestConstants.h"

#include <QCoreApplication>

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
    // The automatic deploy writes the field only when it has no parameters.
    const bool automatic = commandIndex == CommandIndex::AutoDeploy;
    if (parameters.isEmpty())
        value = QStringLiteral("autoVerify");
    else if (!automatic &&
             firstName(parameters, nullptr).compare(QLatin1String("noautoverify"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("noAutoVerify");
    else
        return;
    if (m_facade && m_facade->setString(kavri::rest::kToolPage, QStringLiteral("Verify"), value) == 0)
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("successfully set verify field to %1%2")
                      .arg(value.toLower(), automatic || m_queuedMode ? QStringLiteral("\n") : QString()));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildVerifyExecutor(const CQarnToolsServiceManagerSharedPtr &manager,
                                                                       bool afterDeploy, bool forceActivate) {
    const CCommandExecutorSharedPtr stop(new CStopCommandExecutor(m_serviceRun, m_quiet, manager, m_facade));
    const CCommandExecutorSharedPtr deregister(
        new CDeregisterCommandExecutor(m_serviceRun, m_quiet, manager, stop, m_rest, m_facade, false, false));
    return CCommandExecutorSharedPtr(
        new CVerifyCommandExecutor(m_serviceRun, m_quiet, m_facade, deregister, manager, afterDeploy, forceActivate));
}

CCommandExecutorSharedPtr
CCommandExecutorFactory::buildRegisterExecutor(const CQarnToolsServiceManagerSharedPtr &manager, bool chain) {
    const CCommandExecutorSharedPtr start(
        new CStartCommandExecutor(m_serviceRun, m_quiet, manager, m_facade, m_queuedMode));
    return CCommandExecutorSharedPtr(new CRegisterCommandExecutor(m_serviceRun, m_quiet, manager, start,
                                                                  kavri::files::programFile(), m_facade, chain, chain));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildClearStagingStep(bool allowAlways) const {
    return CCommandExecutorSharedPtr(
        new CClearStagingDirectoryCommandExecutor(m_serviceRun, m_quiet, m_facade, true, allowAlways));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildStageExecutor(bool cindra, bool queuedMode,
                                                                      QSharedPointer<CSecurityUtility> security) {
    // Only the service's own runs clear in every state; a command keeps the
    // state gate whatever the update mode, so that no command empties the
    // folder while an install may read it.
    return makeMountingStageExecutor(m_serviceRun, m_quiet, m_rest, m_facade, cindra, queuedMode,
                                     buildClearStagingStep(m_serviceRun), std::move(security));
}

CCommandExecutorFactory::UpdateWiring CCommandExecutorFactory::buildUpdateWiring(bool rebootAfter, bool cindra,
                                                                                 bool confirmReboot, bool rebootQueued,
                                                                                 bool chain) {
    UpdateWiring w;
    QSharedPointer<CSecurityUtility> security(new CSecurityUtilityLinux());
    w.stage = buildStageExecutor(cindra, false, security);
    // The check answers true when the signature does not verify.
    CInstallCommandExecutor::PackageCheck check = [security](const QString &path) {
        return security->verifyRpmChecksig(path) ? 1 : 0;
    };
    w.reboot = CCommandExecutorSharedPtr(
        new CRebootCommandExecutor(m_serviceRun, m_quiet, m_facade, confirmReboot, rebootQueued));
    const CQarnToolsServiceManagerSharedPtr manager(new CQarnToolsLinuxServiceManager(m_stateSync));
    w.registration = buildRegisterExecutor(manager, chain);
    w.verify = buildVerifyExecutor(manager, chain, false);
    w.install = QSharedPointer<CInstallCommandExecutor>(new CInstallCommandExecutor(
        m_serviceRun, m_quiet, m_facade, w.stage, w.reboot, w.registration, w.verify, check, rebootAfter, cindra));
    w.install->setDeploySupport(createBackupExporter(m_serviceRun, true,
                                                     QStringLiteral("../config/backup_cfg_installing.dat"), m_facade,
                                                     false),
                                deployReportWriter());
    IKavriMetadataAccess *facade = m_facade;
    IControllerRestAccess *rest = m_rest;
    IStateSyncAccess *stateSync = m_stateSync;
    const bool serviceRun = m_serviceRun;
    const bool offline = m_cindra;
    const auto &restore = m_app.restoreInstallingBackup;
    w.install->setBackupRestorer([restore, serviceRun, facade, rest, stateSync, offline] {
        restore(serviceRun, facade, rest, stateSync, offline);
    });
    return w;
}

std::function<bool(const QString &)> CCommandExecutorFactory::deployReportWriter() const {
    IKavriMetadataAccess *facade = m_facade;
    const bool offline = m_cindra;
    return [facade, offline](const QString &path) {
        CReport report(facade, path, true);
        report.generateStatusReport(offline);
        return report.writeFile();
    };
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildFinishExecutor(const QString &returnCode,
                                                                       bool postInstallInit) {
    FinishHooks hooks;
    IControllerRestAccess *rest = m_rest;
    hooks.isRedfishGeneration = [rest] { return rest && rest->isRedfishGeneration(); };
    hooks.writeReport = deployReportWriter();
    const ApplicationHooks &app = m_app;
    IKavriMetadataAccess *facade = m_facade;
    IStateSyncAccess *stateSync = m_stateSync;
    const bool serviceRun = m_serviceRun;
    const bool cindra = m_cindra;
    hooks.importConfiguration = [import = app.importBackupConfiguration, serviceRun, facade, rest, stateSync,
                                 cindra](const QString &path) {
        return import(serviceRun, facade, rest, stateSync, cindra, path, false);
    };
    hooks.restoreAutoStage = [autoStage = app.runSetAutoStage, facade, rest, stateSync, cindra] {
        autoStage(facade, rest, stateSync, cindra, true);
    };
    hooks.runQueuedUpdate = [queued = app.runZuvQueuedUpdate, facade, rest, stateSync,
                             cindra](const QString &returnCode) {
        return queued(true, facade, rest, stateSync, cindra, returnCode);
    };
    // The command's own wiring chains register and verify; the recovery's
    // does not, and its reboot follows the update mode.
    const bool chain = postInstallInit;
    const UpdateWiring w = buildUpdateWiring(true, false, false, chain ? false : m_queuedMode, chain);
    return CCommandExecutorSharedPtr(new CInstallFinishCommandExecutor(
        m_serviceRun, m_quiet, m_facade, w.reboot, w.registration, w.verify,
        CCommandExecutorSharedPtr(new CRegisterProviderCommandExecutor(m_serviceRun, m_quiet, m_facade)), w.install,
        returnCode, postInstallInit, false, false, hooks));
}

bool CCommandExecutorFactory::createDeployExecutor(int commandIndex, const HIntentList &parameters,
                                                   CCommandExecutorSharedPtr &executor) {
    switch (commandIndex) {
    case CommandIndex::Verify:
        executor =
            buildVerifyExecutor(CQarnToolsServiceManagerSharedPtr(new CQarnToolsLinuxServiceManager(m_stateSync)),
                                false, hasParameter(parameters, QStringLiteral("force")));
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
        executor = buildUpdateWiring(reboot, reboot ? false : m_cindra, !reboot, false, true).install;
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
