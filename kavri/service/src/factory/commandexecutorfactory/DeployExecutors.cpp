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
#include "CStagingDirectoryCleaner.h"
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
    const CQarnToolsServiceManagerSharedPtr manager(new CQarnToolsLinuxServiceManager(m_stateSync));
    const CCommandExecutorSharedPtr stop(new CStopCommandExecutor(m_serviceRun, m_quiet, manager, m_facade));
    const CCommandExecutorSharedPtr deregister(
        new CDeregisterCommandExecutor(m_serviceRun, m_quiet, manager, stop, m_rest, m_facade, false, false));
    return CCommandExecutorSharedPtr(
        new CVerifyCommandExecutor(m_serviceRun, m_quiet, m_facade, deregister, manager, afterDeploy, forceActivate));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildRegisterExecutor(bool chain) {
    const CQarnToolsServiceManagerSharedPtr manager(new CQarnToolsLinuxServiceManager(m_stateSync));
    const CCommandExecutorSharedPtr start(new CStartCommandExecutor(m_serviceRun, m_quiet, manager, m_facade, false));
    return CCommandExecutorSharedPtr(new CRegisterCommandExecutor(
        m_serviceRun, m_quiet, manager, start, QCoreApplication::applicationFilePath(), m_facade, chain, chain));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildStageExecutor(bool cindra, bool queuedMode,
                                                                      QSharedPointer<CSecurityUtility> security) {
    return makeMountingStageExecutor(
        m_serviceRun, m_quiet, m_rest, m_facade, cindra, queuedMode,
        CCommandExecutorSharedPtr(new CStagingDirectoryCleaner(m_serviceRun, m_quiet, m_facade)), std::move(security));
}

QSharedPointer<CInstallCommandExecutor> CCommandExecutorFactory::buildInstallExecutor(bool rebootAfter, bool cindra,
                                                                                      bool confirmReboot,
                                                                                      bool rebootQueued, bool chain) {
    QSharedPointer<CSecurityUtility> security(new CSecurityUtilityLinux());
    const CCommandExecutorSharedPtr stage = buildStageExecutor(cindra, false, security);
    // The check answers true when the signature does not verify.
    CInstallCommandExecutor::PackageCheck check = [security](const QString &path) {
        return security->verifyRpmChecksig(path) ? 1 : 0;
    };
    const CCommandExecutorSharedPtr reboot(
        new CRebootCommandExecutor(m_serviceRun, m_quiet, m_facade, confirmReboot, rebootQueued));
    QSharedPointer<CInstallCommandExecutor> install(
        new CInstallCommandExecutor(m_serviceRun, m_quiet, m_facade, stage, reboot, buildRegisterExecutor(chain),
                                    buildVerifyExecutor(chain, false), check, rebootAfter, cindra));
    install->setDeploySupport(createBackupExporter(m_serviceRun, true,
                                                   QStringLiteral("../config/backup_cfg_installing.dat"), m_facade,
                                                   false),
                              deployReportWriter());
    IKavriMetadataAccess *facade = m_facade;
    IControllerRestAccess *rest = m_rest;
    IStateSyncAccess *stateSync = m_stateSync;
    const bool serviceRun = m_serviceRun;
    const bool offline = m_cindra;
    const auto &restore = m_app.restoreInstallingBackup;
    install->setBackupRestorer([restore, serviceRun, facade, rest, stateSync, offline] {
        restore(serviceRun, facade, rest, stateSync, offline);
    });
    return install;
}

std::function<void(const QString &)> CCommandExecutorFactory::deployReportWriter() const {
    IKavriMetadataAccess *facade = m_facade;
    const bool offline = m_cindra;
    return [facade, offline](const QString &path) {
        CReport report(facade, path, true);
        report.generateStatusReport(offline);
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
    // The command's own wiring chains register and verify; the recovery's does not.
    const bool chain = postInstallInit;
    const CCommandExecutorSharedPtr reboot(
        new CRebootCommandExecutor(m_serviceRun, m_quiet, m_facade, false, chain ? false : m_queuedMode));
    return CCommandExecutorSharedPtr(new CInstallFinishCommandExecutor(
        m_serviceRun, m_quiet, m_facade, reboot, buildRegisterExecutor(chain), buildVerifyExecutor(chain, false),
        CCommandExecutorSharedPtr(new CRegisterProviderCommandExecutor(m_serviceRun, m_quiet, m_facade)),
        buildInstallExecutor(true, false, false, chain ? false : m_queuedMode, chain), returnCode, postInstallInit,
        false, false, hooks));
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
        executor = buildInstallExecutor(reboot, reboot ? false : m_cindra, !reboot, false, true);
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
