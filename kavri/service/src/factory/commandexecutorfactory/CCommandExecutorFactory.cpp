#include "CCommandExecutorFactory.h"

#include "AppAccountExecutors.h"
#include "BaselineMounting.h"
#include "CHalvarnStatusCommandExecutor.h"
#include "ConfigCommandExecutors.h"
#include "CConfigureCommandExecutor.h"
#include "SettingsFileExecutors.h"

#include "CGlobal.h"
#include "CRecoverCommandExecutor.h"
#include "CReport.h"
#include "CServiceCommandExecutors.h"
#include "CSecurityUtilityLinux.h"
#include "CStageCommandExecutor.h"
#include "Paths.h"

#include <stdexcept>

namespace {

QString parameterName(const HSharedPtr &p) {
    bool ok = false;
    return p ? p->getString(QStringLiteral("parameter_name"), ok) : QString();
}

// The status table of the controller-managed report: the report writer's.
class CReportStatusTable : public IStatusReport {
public:
    explicit CReportStatusTable(IKavriMetadataAccess *facade) : m_facade(facade) {}
    void generateStatusReport(bool offline) override {
        CReport(m_facade, QString(), false).generateStatusReport(offline);
    }

private:
    IKavriMetadataAccess *m_facade;
};

// IMPORTKEYS' key import: the verification utility's signing-key import.
class CSigningKeyImporter : public IKeyBundleImporter {
public:
    int importPublicKeyBundle(const QString &directory, bool fromDirectory) override {
        const int rc = m_utility.importPublicKeyBundle(directory, fromDirectory);
        return rc == CSecurityUtilityLinux::kRunLockHeld ? kBusy : rc;
    }

private:
    CSecurityUtilityLinux m_utility;
};

// The indexes of the command table: 1 to 30 without 24.
bool isCommandIndex(int index) {
    return index >= CommandIndex::Help && index <= CommandIndex::AppAccountCreate && index != 24;
}

QString parameterValue(const HSharedPtr &p) {
    bool ok = false;
    return p ? p->getString(QStringLiteral("parameter_value"), ok).trimmed() : QString();
}

} // namespace

CCommandExecutorFactory::CCommandExecutorFactory(IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                                                 IStateSyncAccess *stateSync, bool serviceRun, bool cindra, bool quiet,
                                                 bool queuedMode)
    : m_facade(facade), m_rest(rest), m_stateSync(stateSync), m_serviceRun(serviceRun), m_cindra(cindra),
      m_quiet(quiet), m_queuedMode(queuedMode) {}

CCommandExecutorFactory::CCommandExecutorFactory(IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                                                 IStateSyncAccess *stateSync, bool serviceRun, bool cindra, bool quiet,
                                                 bool queuedMode, ApplicationHooks hooks)
    : CCommandExecutorFactory(facade, rest, stateSync, serviceRun, cindra, quiet, queuedMode) {
    m_app = std::move(hooks);
}

CCommandExecutorFactory::~CCommandExecutorFactory() = default;

bool CCommandExecutorFactory::hasParameter(const HIntentList &parameters, const QString &name) {
    for (const HSharedPtr &p : parameters)
        if (parameterName(p).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool CCommandExecutorFactory::firstParameterIs(const HIntentList &parameters, const QString &name, QString *value) {
    if (parameters.isEmpty() || parameterName(parameters.first()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = parameterValue(parameters.first());
    return true;
}

bool CCommandExecutorFactory::parseAppAccountCredentials(const HIntentList &parameters, QString &user,
                                                         QString &password) {
    bool found = false;
    for (const HSharedPtr &p : parameters) {
        const QString name = parameterName(p);
        if (name.compare(QLatin1String("-u"), Qt::CaseInsensitive) == 0) {
            user = parameterValue(p);
        } else if (name.compare(QLatin1String("-p"), Qt::CaseInsensitive) == 0) {
            password = parameterValue(p);
            found = true;
        }
    }
    return found;
}

void CCommandExecutorFactory::parseDeployOptions(const HIntentList &parameters, bool &noAutoVerify,
                                                 bool &offlineHighSecurity) {
    for (const HSharedPtr &p : parameters) {
        const QString name = parameterName(p);
        if (name.compare(QLatin1String("noautoverify"), Qt::CaseInsensitive) == 0)
            noAutoVerify = true;
        if (name.compare(QLatin1String("offlinehighsecurity"), Qt::CaseInsensitive) == 0)
            offlineHighSecurity = true;
    }
}

QString CCommandExecutorFactory::backupFilePath(const QString &fileName) {
    if (fileName == QLatin1String("backup_cfg.dat"))
        return QString::fromStdString(kavri::platform::hostPath("/opt/kavri/vital/backup_cfg.dat"));
    return CGlobal::tempDir.canonicalPath() + QLatin1Char('/') + fileName;
}

CCommandExecutorSharedPtr CCommandExecutorFactory::createBackupExporter(bool serviceRun, bool, const QString &fileName,
                                                                        IKavriMetadataAccess *facade, bool) {
    HSharedPtr file(new CHIntent());
    file->setString(QStringLiteral("parameter_name"), QStringLiteral("FILENAME"));
    file->setString(QStringLiteral("parameter_value"), backupFilePath(fileName));
    return CCommandExecutorSharedPtr(
        new CExportConfigCommandExecutor(serviceRun, true, true, facade, HIntentList{file}));
}

bool CCommandExecutorFactory::createExecutors(int commandIndex, HIntentList parameters,
                                              CCommandExecutorSharedPtr &executor, bool installer) {
    if (!isCommandIndex(commandIndex))
        throw std::runtime_error("Failed to initialize command execution object; unsupported command");
    if (commandIndex == CommandIndex::ZuvQueuedUpdate && !m_queuedMode)
        return false;
    QString user, password;
    if (commandIndex == CommandIndex::AppAccountCreate && !parseAppAccountCredentials(parameters, user, password))
        return false;
    if (commandIndex == CommandIndex::Status && m_stateSync && m_stateSync->isQueuedUpdateMode()) {
        executor.reset(new CHalvarnStatusCommandExecutor(
            m_serviceRun, m_quiet, m_facade, m_cindra, hasParameter(parameters, QStringLiteral("serversettings")),
            QSharedPointer<IStatusReport>(new CReportStatusTable(m_facade))));
        return true;
    }
    if (isSettingsIndex(commandIndex))
        return createSettingsExecutor(commandIndex, parameters, executor);
    switch (commandIndex) {
    case CommandIndex::Help:
        executor.reset(new CHelpCommandExecutor(m_serviceRun, m_quiet, m_facade));
        return true;
    case CommandIndex::IsSelfUpdate:
        executor.reset(new CIsSelfUpdateCommandExecutor(m_serviceRun, m_quiet, m_facade));
        return true;
    case CommandIndex::ImportKeys:
        executor.reset(new CImportKeysCommandExecutor(m_serviceRun, m_quiet, m_facade, m_stateSync,
                                                      IKeyBundleImporterSharedPtr(new CSigningKeyImporter()),
                                                      parameters));
        return true;
    case CommandIndex::ClearZuvCreds:
        executor.reset(new CClearZUVCredsCommandExecutor(m_serviceRun, m_quiet, m_facade));
        return true;
    case CommandIndex::ClearStaging:
        executor.reset(new CClearStagingDirectoryCommandExecutor(m_serviceRun, m_quiet, m_facade, false, false));
        return true;
    case CommandIndex::Deregister: {
        const CQarnToolsServiceManagerSharedPtr manager(new CQarnToolsLinuxServiceManager(m_stateSync));
        executor.reset(new CDeregisterCommandExecutor(
            m_serviceRun, m_quiet, manager,
            CCommandExecutorSharedPtr(new CStopCommandExecutor(m_serviceRun, m_quiet, manager, m_facade)), m_rest,
            m_facade, true, installer));
        return true;
    }
    case CommandIndex::AddCertificate:
        executor.reset(new CAddCertificateCommandExecutor(m_serviceRun, m_quiet, m_facade, m_rest, parameters));
        return true;
    case CommandIndex::ClearCertificate:
        executor.reset(new CDeleteCertificateCommandExecutor(m_serviceRun, m_quiet, m_facade, m_rest));
        return true;
    case CommandIndex::AppAccountDelete:
        executor.reset(new CDeleteAppAccountCommandExecutor(m_serviceRun, m_quiet, m_facade));
        return true;
    case CommandIndex::AppAccountCreate:
        executor.reset(new CCreateAppAccountCommandExecutor(m_serviceRun, m_quiet, m_facade, user, password));
        password.fill(QLatin1Char('\0'));
        return true;
    case CommandIndex::ExportConfig:
        executor.reset(new CExportConfigCommandExecutor(m_serviceRun, m_quiet, false, m_facade, parameters));
        return true;
    case CommandIndex::ImportConfig:
    case CommandIndex::ImportConfigFromTrova:
        return createImportExecutor(commandIndex, parameters, executor);
    case CommandIndex::AutoDeploy:
        return createAutoDeployExecutor(parameters, executor);
    case CommandIndex::Configure: {
        CLumoAdapter *adapter = m_rest ? m_rest->lumoAdapter() : nullptr;
        CLumoInterface *lumo = m_stateSync ? m_stateSync->lumoInterface() : nullptr;
        if (!adapter || !lumo)
            return false;
        executor = CCommandExecutorSharedPtr(
            new CConfigureCommandExecutor(m_serviceRun, m_quiet, parameters, m_facade, *lumo, *adapter, m_cindra,
                                          hasParameter(parameters, QStringLiteral("serversettings"))));
        return true;
    }
    case CommandIndex::Stage:
        executor =
            buildStageExecutor(m_cindra, m_queuedMode, QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux()));
        return true;
    case CommandIndex::Recovery:
        executor =
            makeMountingRecoverExecutor(m_serviceRun, m_quiet, m_rest, m_facade, buildFinishExecutor("1", false));
        return true;
    case CommandIndex::ZuvQueuedUpdate:
        return createQueuedExecutor(commandIndex, parameters, executor);
    case CommandIndex::Deploy:
    case CommandIndex::DeployReboot:
    case CommandIndex::DeployFinish:
    case CommandIndex::Verify:
        return createDeployExecutor(commandIndex, parameters, executor);
    default:
        return false;
    }
}
