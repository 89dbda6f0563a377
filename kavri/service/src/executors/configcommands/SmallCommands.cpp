// Help, self-update query, key import, and clearing stored credentials,
// certificates and the staging folder; deregistration.
#include "ConfigCommandExecutors.h"

#include "CGlobal.h"
#include "CKavriMetadataInterface.h"
#include "CStagingFolder.h"
#include "KavriBaseConstants.h"
#include "KavriHelpFileConstants.h"
#include "KavriRestConstants.h"
#include "Paths.h"
#include "RunLockHolder.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <string>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kTool = QStringLiteral("QARNKAVRI");

bool isOneOf(const QString &state, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (state.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString requestStatus(IKavriMetadataAccess *facade) {
    return facade ? facade->getString(kSettings, QStringLiteral("RequestStatus")) : QString();
}

QString programFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

void audit(const QString &text) {
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->logAudit(text, 0, QString(), false, 3, QString());
}

} // namespace

// ---- HELP ------------------------------------------------------------------------

CHelpCommandExecutor::CHelpCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade)
    : CCommandExecutor(serviceRun, quiet, facade) {}

QString CHelpCommandExecutor::notice() { return QStringLiteral("Kavri on-demand commands and their parameters:"); }

int CHelpCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 0;
    showMessage(notice(), true, true, 0, 0);
    QString text;
    if (!CGlobal::readFile(text, programFolder() + QLatin1Char('/') + kavri::helpfile::kOnDemandHelp)) {
        showMessage(QStringLiteral("Failed to read the %1 content").arg(kavri::helpfile::kOnDemandHelp), true, true, 0,
                    0);
        return 1;
    }
    showMessage(text, false, true, 3, 0);
    return 0;
}

// ---- ISSELFUPDATE --------------------------------------------------------------------

CIsSelfUpdateCommandExecutor::CIsSelfUpdateCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade)
    : CCommandExecutor(serviceRun, quiet, facade) {}

int CIsSelfUpdateCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    const bool selfUpdate = m_facade && m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    showMessage(selfUpdate ? QStringLiteral("yes") : QStringLiteral("no"), true, true, 0, 0);
    return 1;
}

// ---- IMPORTKEYS -----------------------------------------------------------------------

CImportKeysCommandExecutor::CImportKeysCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                       IStateSyncAccess *stateSync,
                                                       IKeyBundleImporterSharedPtr importer,
                                                       const HIntentList &parameters)
    : CCommandExecutor(serviceRun, quiet, facade), m_stateSync(stateSync),
      m_importer(requireLink(std::move(importer), "The signing-key importer")), m_parameters(parameters) {}

bool CImportKeysCommandExecutor::isCommandAllowed() {
    bool answer = false;
    for (const HSharedPtr &p : m_parameters) {
        bool ok = false;
        const QString value = p ? p->getString(QStringLiteral("parameter_value"), ok) : QString();
        if (ok && !value.isEmpty()) {
            m_keyDirectory = value;
            answer = true;
        }
    }
    if (requestStatus(m_facade).compare(QLatin1String("Installing"), Qt::CaseInsensitive) == 0) {
        showMessage(QStringLiteral("The Import of public keys has failed since the status is Installing."), true, true,
                    0, 0);
        answer = false;
    }
    return answer;
}

int CImportKeysCommandExecutor::execute() {
    if (!isCommandAllowed()) {
        showMessage(QStringLiteral("The Import of public keys has failed. The command was not structured correctly."),
                    true, true, 0, 0);
        return 1;
    }
    const int rc = m_importer->importPublicKeyBundle(m_keyDirectory, true);
    if (rc == IKeyBundleImporter::kBusy) {
        showMessage(CGlobal::runLockRefusedOr(
                        QStringLiteral("Another Kavri operation is in progress. Import of public keys not allowed")),
                    true, true, 0, 0);
        return 1;
    }
    showMessage(rc == 0 ? QStringLiteral("The Import of the public keys has been successfully done.")
                        : QStringLiteral("The Import of public keys has failed. Check Logs for more details."),
                true, true, 0, 0);
    return rc;
}

// ---- CLEARZUVCREDS ---------------------------------------------------------------------

CClearZUVCredsCommandExecutor::CClearZUVCredsCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade)
    : CCommandExecutor(serviceRun, quiet, facade) {}

bool CClearZUVCredsCommandExecutor::isCommandAllowed() {
    const QString state = requestStatus(m_facade);
    if (!isOneOf(state, {"Staging", "Installing", "Activating"}))
        return true;
    showMessage(
        QStringLiteral("Current deploy status is %1. Zuv credentials cannot be cleared in this state").arg(state), true,
        true, 0, 0);
    return false;
}

int CClearZUVCredsCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    if (m_facade && m_facade->removeStoredCredentials() == 0) {
        showMessage(QStringLiteral("Removed Zuv credentials from database."), true, true, 0, 0);
        return 0;
    }
    showMessage(QStringLiteral("Unable to remove Zuv credentials from database."), true, true, 0, 0);
    return 1;
}

// ---- CLEARSTAGING -----------------------------------------------------------------------

CClearStagingDirectoryCommandExecutor::CClearStagingDirectoryCommandExecutor(bool serviceRun, bool quiet,
                                                                             IKavriMetadataAccess *facade,
                                                                             bool allowStaged, bool allowAlways)
    : CCommandExecutor(serviceRun, quiet, facade), m_allowStaged(allowStaged), m_allowAlways(allowAlways) {}

QString CClearStagingDirectoryCommandExecutor::brandedStagingDirectory() {
    return QStringLiteral("/opt/qarnkavri/tmp/") + kavri::base::kStagingDirectoryName;
}

bool CClearStagingDirectoryCommandExecutor::isBrandedStagingDirectory(const QString &path) {
    return !path.isEmpty() &&
           CGlobal::hostForm(QDir::cleanPath(path)).compare(brandedStagingDirectory(), Qt::CaseInsensitive) == 0;
}

bool CClearStagingDirectoryCommandExecutor::isCommandAllowed() {
    const QString state = requestStatus(m_facade);
    bool allowed = true;
    if (isOneOf(state, {"Staging", "Installing", "InstalledPendingReboot"}))
        allowed = m_allowAlways;
    else if (isOneOf(state, {"Staged"}))
        allowed = m_allowStaged || m_allowAlways;
    if (!allowed)
        showMessage(
            QStringLiteral("Current deploy status is %1. Staging directory cannot be cleared in this state").arg(state),
            true, true, 0, 0);
    return allowed;
}

int CClearStagingDirectoryCommandExecutor::execute() {
    // Never beside a stage, a deploy or a walk of the queue, which work in
    // the folder; a run that the lock's holder started itself (the tool's
    // own update finishing) clears for it.
    ConcurrencyLockGuard lock(false);
    if (!lock.held() && !kavri::runLockHeldByAncestor()) {
        showMessage(CGlobal::runLockRefusedOr(
                        QStringLiteral("Another Kavri operation is in progress. Clear staging not allowed")),
                    true, true, 0, 0);
        return 1;
    }
    if (!isCommandAllowed())
        return 1;
    QString path = m_facade ? m_facade->getString(kTool, QStringLiteral("StagingDirectory")) : QString();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Clearing staging directory %1").arg(path));
    if (isBrandedStagingDirectory(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Updating branded staging directory to debranded one"));
        path = CGlobal::tempDir.absoluteFilePath(kavri::base::kStagingDirectoryName);
        KAVRI_LOG(CLogger::Info, QStringLiteral("The new staging directory is: %1").arg(path));
        if (!m_facade || m_facade->setString(kTool, QStringLiteral("StagingDirectory"), path) != 0)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to update the new staging directory in Lumo"));
    }
    // Resolved once, held to the rule, and cleared through the folder held
    // open; a command that holds the folder already hands over that one.
    const CStagingFolderPtr folder = CStagingFolder::open(path, false);
    if (folder->verdict() == CStagingFolder::Verdict::NotSet || folder->verdict() == CStagingFolder::Verdict::Missing) {
        // Nothing to clear: told as an error, yet the command has nothing
        // left undone.
        showMessage(QStringLiteral("Clear staging: Staging directory %1 does not exist").arg(path), true, true, 1, 0);
        return 0;
    }
    // Only a folder the tool marked as its own is emptied; any other folder
    // the setting may name keeps its contents. The marker stays: the folder
    // is the tool's own all along.
    QString problem = folder->problem();
    if (folder->held())
        KAVRI_LOG(CLogger::Info, QStringLiteral("Directory: %1 exists. Deleting it.").arg(folder->name()));
    if (!folder->held() || !folder->clearMarked(problem)) {
        const QString why =
            QStringLiteral("Staging directory %1 is not a folder the tool made for staging (%2); not cleared")
                .arg(path, problem);
        KAVRI_LOG(CLogger::Error, why);
        showMessage(folder->held() ? why : folder->refusal(), true, true, 1, 0);
        showMessage(QStringLiteral("Failed to clear staging directory"), true, true, 1, 0);
        return 1;
    }
    showMessage(QStringLiteral("Cleared Staging directory"), true, true, 0, 0);
    return 0;
}

// ---- DEREGISTER -------------------------------------------------------------------------

CDeregisterCommandExecutor::CDeregisterCommandExecutor(bool serviceRun, bool quiet,
                                                       CQarnToolsServiceManagerSharedPtr serviceManager,
                                                       CCommandExecutorSharedPtr stopExecutor,
                                                       IControllerRestAccess *rest, IKavriMetadataAccess *facade,
                                                       bool removeProvider, bool removeLockFiles)
    : CCommandExecutor(serviceRun, quiet, facade), m_serviceManager(std::move(serviceManager)),
      m_stopExecutor(std::move(stopExecutor)), m_rest(rest), m_removeProvider(removeProvider),
      m_removeLockFiles(removeLockFiles) {
    if (!m_serviceManager)
        throw std::runtime_error("Uninitialized pointer of type CQarnToolsServiceManagerSharedPtr");
}

int CDeregisterCommandExecutor::execute() {
    int result = 0;
    QString auditText, userText;
    bool stopFailed = false;
    if (m_serviceManager->getServiceState() == kServiceRunning) {
        const int rc = m_serviceManager->stopService();
        if (rc != 0) {
            result = rc;
            stopFailed = true;
            auditText = QStringLiteral("Kavri failed to stop its service. Service deregistration failed");
            userText = QStringLiteral("Failed to stop service. Service deregistration failed");
        }
    } else {
        showMessage(QStringLiteral("Kavri is not running as a service"), true, true, 0, 0);
    }
    // The stopped service's time to end; a stop of this command ends the
    // wait, and nothing is deregistered then.
    kavri::platform::StopAwareWait settle([] { return std::string("the Kavri service to end"); });
    if (!stopFailed && !settle.pause(kavri::platform::scaled(std::chrono::milliseconds(60000)))) {
        result = 1;
        auditText = QStringLiteral("Kavri service deregistration failed");
        userText = QStringLiteral("Stop requested; the service is not deregistered");
    } else if (!stopFailed) {
        result = m_serviceManager->deregisterService();
        if (result == 0) {
            auditText = QStringLiteral("Kavri service deregistration successful");
            userText = QStringLiteral("Service deregistration successful");
        } else {
            auditText = QStringLiteral("Kavri service deregistration failed");
            userText = QStringLiteral("Service deregistration failed");
        }
    }
    showMessage(userText, true, true, 0, CLogger::ServiceLogs);
    audit(auditText);

    QString etag;
    if (m_removeProvider && m_rest && m_rest->probeKavriNamespace(etag)) {
        QString response;
        if (m_rest->deleteProvider(response) != 0) {
            showMessage(QStringLiteral("Failed to remove the Kavri Lumo Provider"), true, true, 1, 0);
        } else {
            // The service steps' result stands: a removed provider does not
            // turn a failed deregistration into a success.
            showMessage(QStringLiteral("Successfully removed Kavri Lumo Provider"), true, true, 0, 0);
            // The local records stay: the next command finds the provider
            // gone and registers the tool again from them.
            if (m_facade)
                for (const QString &ns :
                     {kavri::rest::kToolPage, QStringLiteral("Settings"), QStringLiteral("SystemInventory")})
                    m_facade->resetNamespaceReads(ns);
        }
    }
    if (m_removeLockFiles) {
        const QDir lockDir = CGlobal::tempDir;
        if (!lockDir.exists()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to access folder  %1").arg(lockDir.absolutePath()));
        } else {
            // The run lock of this tool goes with the three the uninstaller
            // names.
            const QStringList names{QStringLiteral("zuvrest.lock"), QStringLiteral("ondemand.lock"),
                                    QStringLiteral("service.lock"),
                                    QFileInfo(CGlobal::concurrencyLockPath()).fileName()};
            for (const QString &name : names) {
                const QString file = lockDir.absoluteFilePath(name);
                if (!QFileInfo::exists(file))
                    continue;
                KAVRI_LOG(CLogger::Info,
                          (QFile::remove(file) ? QStringLiteral("Deleted %1") : QStringLiteral("Failed to delete %1"))
                              .arg(name));
            }
        }
    }
    return result;
}
