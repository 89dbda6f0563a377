// Help, self-update query, key import, and clearing stored credentials,
// certificates and the staging folder; deregistration.
#include "ConfigCommandExecutors.h"

#include "CGlobal.h"
#include "CKavriMetadataInterface.h"
#include "KavriBaseConstants.h"
#include "KavriHelpFileConstants.h"
#include "KavriRestConstants.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace {

// The folder at an absolute path that holds no link, opened name by name
// from "/" with no link followed; -1 when a name is missing, no folder or a
// link.
int openFolderWithoutLinks(const QString &absolute) {
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString &name : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0)
            break;
        const int next =
            ::openat(fd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Empties the folder held open as `folder` but for the entry `keep`: each
// entry is removed relative to the folder it stands in, a sub-folder opened
// without following a link and emptied the same way. False at the first
// entry that cannot go.
bool emptyFolderAt(int folder, const char *keep) {
    const int listing = ::dup(folder);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !(keep && name == keep))
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
                return false;
            continue;
        }
        const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return false;
        const bool emptied = emptyFolderAt(sub, nullptr);
        ::close(sub);
        if (!emptied || ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
            return false;
    }
    return true;
}

// Empties the staging folder `path` names when it is the tool's own: the
// path is resolved once, and the rule, the marker check, the removal and the
// marker act on the folder reached by that resolution and held open, with no
// link followed at any step. Empty `problem` and true when cleared.
bool clearMarkedFolder(const QString &path, QString &problem) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    problem =
        resolved.isEmpty() ? QStringLiteral("not resolved") : CKavriMetadataInterface::stagingPathProblem(resolved);
    if (!problem.isEmpty())
        return false;
    const int folder = openFolderWithoutLinks(resolved);
    if (folder < 0) {
        problem = QStringLiteral("changed while it was opened");
        return false;
    }
    const QByteArray marker = QFile::encodeName(CKavriMetadataInterface::stagingMarkerName());
    struct stat st {};
    bool cleared = false;
    if (::fstatat(folder, marker.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        problem = QStringLiteral("no marker");
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Directory: %1 exists. Deleting it.").arg(path));
        // The marker stays: the folder is the tool's own all along.
        cleared = emptyFolderAt(folder, marker.constData());
        if (!cleared)
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to empty staging directory %1: %2")
                                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(folder);
    return cleared;
}

} // namespace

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
    const QString folder = CGlobal::hostFile(path);
    if (path.isEmpty() || !QFileInfo(folder).isDir()) {
        // Nothing to clear: told as an error, yet the command has nothing
        // left undone.
        showMessage(QStringLiteral("Clear staging: Staging directory %1 does not exist").arg(path), true, true, 1, 0);
        return 0;
    }
    // Only a folder the tool marked as its own is emptied; any other folder
    // the setting may name keeps its contents.
    QString problem = CKavriMetadataInterface::stagingPathProblem(path);
    if (!problem.isEmpty() || !clearMarkedFolder(folder, problem)) {
        if (!problem.isEmpty())
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Staging directory %1 is not a folder the tool made for staging (%2); not cleared")
                          .arg(path, problem));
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
    if (!stopFailed) {
        CGlobal::sleepMilliseconds(60000);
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
