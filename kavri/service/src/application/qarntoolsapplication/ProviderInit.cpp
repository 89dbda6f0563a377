// Provider initialisation, backup imports and the automatic mode.
#include "CCommand.h"
#include "CCommandExecutorFactory.h"
#include "CQARNTOOLSApplication.h"
#include "CSetCommandExecutor.h"

#include "CGlobal.h"
#include "KavriRestConstants.h"

namespace {

using kavri::rest::kToolPage;
const QString kVersionDots = QStringLiteral("6.2.0");
const QString kVersionUnderscores = QStringLiteral("6_2_0");

HSharedPtr parameterRecord(const QString &name, const QString *value) {
    HSharedPtr p(new CHIntent());
    p->setString(QStringLiteral("parameter_name"), name);
    if (value)
        p->setString(QStringLiteral("parameter_value"), *value);
    return p;
}

} // namespace

void CQARNTOOLSApplication::setServiceLinks(IControllerRestAccess &rest, IKavriMetadataAccess &facade,
                                            IStateSyncAccess &stateSync) {
    m_rest = &rest;
    m_facade = &facade;
    m_stateSync = &stateSync;
}

bool CQARNTOOLSApplication::loadSchemaDefaults(const QString &path, HSharedPtr &record) {
    QString text;
    if (!CGlobal::readFile(text, path))
        return true;
    const HSharedPtr parsed = CHIntent::parseJson(text);
    if (!parsed)
        return true;
    record = parsed;
    return false;
}

bool CQARNTOOLSApplication::isProviderVersionBelow250(const QString &version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    const auto number = [](const QString &t) {
        bool ok = false;
        const int v = t.toInt(&ok, 10);
        return ok ? v : 0;
    };
    const int major = number(parts.value(0));
    const int minor = number(parts.value(1));
    const int sub = number(parts.value(2).section(QLatin1Char('-'), 0, 0));
    KAVRI_LOG(CLogger::Info, QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(sub));
    return major <= 1 || (major == 2 && minor <= 4);
}

int CQARNTOOLSApplication::importBackupConfiguration(bool serviceRun, IKavriMetadataAccess *facade,
                                                     IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                                                     bool cindra, const QString &file, bool importEverything) {
    CCommandExecutorFactory factory(facade, rest, stateSync, serviceRun, cindra, true, false, applicationHooks());
    HIntentList parameters{parameterRecord(QStringLiteral("FILENAME"), &file)};
    if (importEverything)
        parameters.append(parameterRecord(QStringLiteral("importeverything"), nullptr));
    CCommandExecutorSharedPtr executor;
    if (!factory.createExecutors(CommandIndex::ImportConfig, parameters, executor, false) || !executor) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to create import command executor object"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to import settings from backup"));
        return 1;
    }
    const int rc = executor->execute();
    // Values of the file that SET refused keep their settings; the rest was
    // taken and a second import would change nothing, so the backup counts
    // as taken.
    if (CSetCommandExecutor::isRefusal(rc)) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Imported settings from backup; the values refused keep their current settings"));
        return 0;
    }
    KAVRI_LOG(CLogger::Info, rc == 0 ? QStringLiteral("Imported settings from backup successfully")
                                     : QStringLiteral("Unable to import settings from backup"));
    return rc;
}

void CQARNTOOLSApplication::restoreInstallingBackup(bool serviceRun, IKavriMetadataAccess *facade,
                                                    IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                                                    bool cindra) {
    const QString file = QDir::cleanPath(
        CGlobal::applicationDir.absoluteFilePath(QStringLiteral("../config/backup_cfg_installing.dat")));
    if (!kavri::files::exists(file))
        return;
    QString etag;
    if (rest && rest->probeKavriNamespace(etag)) {
        CGlobal::removeFile(file);
        return;
    }
    // The backup is the only copy of the settings: keep it until an import
    // has taken it.
    if (importBackupConfiguration(serviceRun, facade, rest, stateSync, cindra, file, true) == 0)
        CGlobal::removeFile(file);
    else
        KAVRI_LOG(CLogger::Error, QStringLiteral("Install backup %1 kept for the next attempt").arg(file));
}

void CQARNTOOLSApplication::logAccessGuidance() {
    QString security;
    if (m_rest->isControllerType7()) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral(
                      "Kavri application uses virtual NIC (VNIC) to communicate with Zuv. Virtual NIC requires app "
                      "account or Zuv credentials to communicate to Zuv. Use kavri appacount create -u <username> "
                      "-p <password> to create app account. Use kavri -set zuvusername=<username> "
                      "zuvpassword=<password> to set the Zuv credentials. If Zuv is in CAC mode, then use kavri "
                      "-addcertificate <path_to_certificate_file> to set the certificate details"));
    } else if (m_rest->getSecurityState(security) == 0 &&
               security.compare(QLatin1String("Production"), Qt::CaseInsensitive) != 0) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Zuv is in a higher security mode. Kavri needs credentials to communicate "
                                       "with Zuv. Use kavri -set zuvusername=<username> zuvpassword=<password> to "
                                       "set the Zuv credentials. If Zuv is in CAC mode, then use kavri "
                                       "-addcertificate <path_to_certificate_file> to set the certificate details"),
                        CLogger::ServiceLogs);
    }
}

void CQARNTOOLSApplication::initializeProvider(bool serviceRun) {
    QString etag;
    const QString provider = m_facade->getQARNKAVRIProviderType(etag);
    bool ok = false;
    QString storedEtag;
    const HSharedPtr tool = CHIntent::loadMetadataFile(QStringLiteral("CKavriData"), ok);
    if (ok && tool)
        storedEtag = tool->getString(QStringLiteral("etag"), ok);
    seedLocalStore();
    const QString operationMode = m_facade->getOperationMode();
    const bool offline = operationMode.compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0;
    if (!(!m_cindra && offline) && (!etag.isEmpty() || !storedEtag.isEmpty()) &&
        etag.compare(storedEtag, Qt::CaseInsensitive) != 0)
        m_facade->syncFromLumo(true, true, true, true);
    if (provider.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Could not read provider type from ZUV"));
        if (!serviceRun)
            return;
        logAccessGuidance();
        return;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("The provider type from Lumo is %1 and the qarnkavriversion is %2")
                                 .arg(provider, kVersionUnderscores));
    if (provider.contains(kVersionDots) || provider.contains(kVersionUnderscores)) {
        if (!m_cindra && offline)
            m_facade->initialize(true);
        return;
    }
    const bool selfUpdate = m_facade->getBool(kToolPage, QStringLiteral("IsSelfUpdate"));
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Self Update flag on Lumo is %1").arg(selfUpdate ? 1 : 0),
                    CLogger::ServiceLogs);
    if (selfUpdate) {
        const CCommandExecutorSharedPtr exporter = CCommandExecutorFactory::createBackupExporter(
            serviceRun, true, QStringLiteral("backup_cfg_selfupdate.dat"), m_facade, true);
        if (exporter)
            exporter->execute();
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Provider Migration: Removing Kavri external provider"));
    const QString serviceVersion = m_facade->getString(kToolPage, QStringLiteral("ServiceVersion"));
    QString response;
    if (m_rest->deleteProvider(response) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to remove the Kavri external Provider"));
        return;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully removed Kavri external Provider"));
    for (const QString &cls : {kToolPage, kavri::rest::kSettingsPage, kavri::rest::kSystemInventoryPage})
        m_facade->resetNamespaceCache(cls);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Importing settings from backup"));
    m_facade->initialize(true);
    const QString selfUpdateBackup = CGlobal::tempDir.filePath(QStringLiteral("backup_cfg_selfupdate.dat"));
    if (kavri::files::exists(selfUpdateBackup)) {
        importBackupConfiguration(serviceRun, m_facade, m_rest, m_stateSync, m_cindra, selfUpdateBackup, false);
        m_facade->setBool(kToolPage, QStringLiteral("IsSelfUpdate"), false);
        return;
    }
    QString backup = CCommandExecutorFactory::backupFilePath(QStringLiteral("backup_cfg.dat"));
    if (isProviderVersionBelow250(serviceVersion)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Provider version is lower than 250"));
        const QString older = CGlobal::tempDir.filePath(QStringLiteral("backup_cfg.dat"));
        if (kavri::files::exists(older))
            backup = older;
    }
    importBackupConfiguration(serviceRun, m_facade, m_rest, m_stateSync, m_cindra, backup, false);
}

int CQARNTOOLSApplication::runAutoMode() {
    if (CGlobal::isUpgradeInProgress())
        return 0;
    const QString mode = m_facade->getString(kToolPage, QStringLiteral("Mode"));
    if (!mode.contains(QLatin1String("auto"), Qt::CaseInsensitive)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Mode is not auto mode, exiting"));
        return 1;
    }
    CCommandExecutorFactory factory(m_facade, m_rest, m_stateSync, true, m_cindra, false, true, applicationHooks());
    const auto is = [](const QString &v, const char *w) {
        return v.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    };
    int index = 0;
    if (is(mode, "autostage")) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("auto mode is %1 : nothing to be done").arg(mode));
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Execute deploy or deployreboot command to deploy the components in the "
                                 "task queue or change the auto mode to autodeploy or autodeployreboot."));
        return 0;
    }
    if (is(mode, "autodeploy") || is(mode, "autodeployreboot")) {
        const bool reboot = is(mode, "autodeployreboot");
        const QString requestor = m_facade->getString(kToolPage, QStringLiteral("OperationRequestor"));
        const QString state = m_facade->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
        const bool allowed = is(requestor, "OS Administrator") || is(state, "Staged") || is(state, "Installing") ||
                             is(state, "Scheduled") || (reboot && is(state, "InstalledPendingReboot"));
        if (!allowed) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment")
                          .arg(requestor, state));
            return 1;
        }
        index = reboot ? CommandIndex::DeployReboot : CommandIndex::Deploy;
    } else {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unknown Auto mode : %1").arg(mode));
        return 1;
    }
    CCommandExecutorSharedPtr executor;
    if (!factory.createExecutors(index, HIntentList(), executor, false) || !executor)
        return 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Performing deployment\n"));
    return executor->execute();
}

void CQARNTOOLSApplication::runSetAutoStage(IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                                            IStateSyncAccess *stateSync, bool cindra, bool queuedMode) {
    CCommand command(CommandIndex::Set, QStringLiteral("SET"), QStringLiteral("mode=autostage"), facade);
    command.validate();
    const HSharedPtr record = command.commandRecord();
    if (!record || !record->hasMember(QStringLiteral("command_name")))
        return;
    KAVRI_LOG(CLogger::Info, QStringLiteral("command object is created successfully \n"));
    bool ok = false;
    HIntentList parameters;
    const HSharedPtr holder = record->getHIntent(QStringLiteral("parameters"), ok);
    if (holder)
        parameters = holder->getHIntentList(QStringLiteral("parameter"), ok);
    CCommandExecutorFactory factory(facade, rest, stateSync, false, cindra, true, queuedMode, applicationHooks());
    CCommandExecutorSharedPtr executor;
    if (factory.createExecutors(CommandIndex::Set, parameters, executor, false) && executor)
        executor->execute();
}

int CQARNTOOLSApplication::runZuvQueuedUpdate(bool queuedMode, IKavriMetadataAccess *facade,
                                              IControllerRestAccess *rest, IStateSyncAccess *stateSync, bool cindra,
                                              const QString &returnCode) {
    const HIntentList parameters{parameterRecord(QStringLiteral("kavrireturncode"), &returnCode)};
    CCommandExecutorFactory factory(facade, rest, stateSync, false, cindra, false, queuedMode, applicationHooks());
    CCommandExecutorSharedPtr executor;
    if (factory.createExecutors(CommandIndex::ZuvQueuedUpdate, parameters, executor, false) && executor) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("zuvqueuedupdate object creation successful"));
        return executor->execute();
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("zuvqueuedupdate command executor object creation failed"));
    return 1;
}
