// Queued component deployment and the resumption of interrupted ApplyUpdate
// tasks.
#include "CZUVQueuedUpdateExecutor.h"
#include "QueuedCommon.h"

#include "AtomicFile.h"
#include "CCommand.h"
#include "CGlobal.h"
#include "CInstall.h"
#include "CSecurityUtility.h"
#include "CStagingFolder.h"
#include "KavriRestConstants.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Paths.h"
#include "StopRequest.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace queued;

namespace {
const QString kInstalledVersion = QStringLiteral("2025.07.00");
bool isOwnComponent(const HSharedPtr &component) {
    return member(component, "name").trimmed().contains(QLatin1String("Kavri"), Qt::CaseInsensitive);
}
// The tool's tree, its settings and its second tree, with the tool's folders
// in them (a tool folder may be a link to another place).
const std::vector<const char *> &toolFolders() {
    static const std::vector<const char *> folders = {
        "/opt/kavri",           "/opt/kavri/bin",    "/opt/kavri/vital",
        "/opt/kavri/data",      "/opt/kavri/config", "/opt/kavri/tmp",
        "/opt/kavri/resources", "/opt/kavri/rest",   "/opt/kavri/signature_files",
        "/etc/kavri",           "/usr/local/kavri"};
    return folders;
}
// True when a resolved host-named path lies in one of them, each resolved or
// as named.
bool insideToolTree(const std::string &resolved) {
    for (const char *folder : toolFolders())
        if (kavri::platform::insideHostFolders(resolved, {folder}))
            return true;
    return false;
}
// The tool's folders by what they are (device and inode): every folder of
// its trees but the staging folder held and what lies below it.
std::set<kavri::platform::FolderId> toolFolderIds(const CStagingFolder *staging) {
    const kavri::platform::FolderId held = staging && staging->held()
                                               ? kavri::platform::folderIdOf(staging->descriptor())
                                               : kavri::platform::FolderId(0, 0);
    return kavri::platform::hostFolderTreeIds(toolFolders(), held);
}
// The part of a resolved host-named path below the staging folder as it was
// reached ("/name..."), or a null string when it does not lie below it.
QString belowStaging(const CStagingFolder *staging, const std::string &resolved) {
    if (!staging || !staging->held())
        return QString();
    const QString path = QFile::decodeName(resolved.c_str());
    const QString folder = staging->reached() == QLatin1String("/") ? QString() : staging->reached();
    if (!path.startsWith(folder + QLatin1Char('/')) || path.size() == folder.size() + 1)
        return QString();
    return path.mid(folder.size());
}
// A bare file name: no folder part, not "." or "..".
bool isPlainName(const QString &name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}
} // namespace

bool CZUVQueuedUpdateExecutor::isNewerVersion(const QString &available, const QString &installed) {
    const QStringList a = available.split(QLatin1Char('.'));
    const QStringList b = installed.split(QLatin1Char('.'));
    // Missing fields count as 0.
    for (int i = 0; i < 3; ++i) {
        const int x = i < a.size() ? a[i].toInt() : 0;
        const int y = i < b.size() ? b[i].toInt() : 0;
        if (x != y)
            return x > y;
    }
    KAVRI_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("Upgrade is not allowed if Component versions are same and only build no is "
                                   "different"),
                    CLogger::ServiceLogs);
    return false;
}

QString CZUVQueuedUpdateExecutor::resultLogTail(const QString &text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > 2048)
        bytes = bytes.right(2048);
    QString tail = QString::fromUtf8(bytes);
    const int nul = tail.indexOf(QChar(0));
    return nul >= 0 ? tail.left(nul) : tail;
}

QString CZUVQueuedUpdateExecutor::taskStateForResult(int result) {
    return result == 96 ? QStringLiteral("Exception") : QStringLiteral("Complete");
}

bool CZUVQueuedUpdateExecutor::writeComponentConfigurationFile(const CStagingFolder *staging,
                                                               const CHIntent &configuration) {
    bool ok = false;
    const QString name = configuration.getString(QStringLiteral("FileName"), ok);
    const QString content = configuration.getString(QStringLiteral("Content"), ok);
    // The controller's name as a log line may show it.
    const QString shown = CCommand::escapeControlCharacters(name);
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || name.contains(QChar(0)) ||
        name.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component configuration file name %1 is refused").arg(shown));
        return false;
    }
    QString hostNamed;
    if (name.startsWith(QLatin1Char('/')))
        hostNamed = name;
    else if (staging && staging->held())
        hostNamed = kavri::files::joined(staging->reached(), name);
    else
        return false;
    // Into the staging folder only while the value still leads to the folder
    // held: its links are followed from where it was reached.
    QString why;
    if (!name.startsWith(QLatin1Char('/')) && !staging->inPlace(why)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component configuration file %1 not written: %2").arg(shown, why));
        return false;
    }
    // Decided on where the name leads as the host follows it: the file
    // itself, and the folder it goes into with the name kept (a link at the
    // name is replaced, not followed).
    const std::string resolved = kavri::platform::resolvedHostPath(QFile::encodeName(hostNamed).toStdString());
    const int slash = hostNamed.lastIndexOf(QLatin1Char('/'));
    const std::string parent = kavri::platform::resolvedHostPath(
        QFile::encodeName(slash <= 0 ? QStringLiteral("/") : hostNamed.left(slash)).toStdString());
    if (resolved.empty() || parent.empty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component configuration file name %1 is refused").arg(shown));
        return false;
    }
    const std::string base = QFile::encodeName(hostNamed.mid(slash + 1)).toStdString();
    const std::string target = (parent == "/" ? std::string() : parent) + "/" + base;
    // A component's configuration never rewrites the tool, its trust, its
    // locks or its settings; the staging folder is the component's to use.
    const QString inside = belowStaging(staging, target);
    const QString refusedOwn =
        QStringLiteral("Component configuration file %1 lies in the tool's own folders; not written").arg(shown);
    if ((insideToolTree(resolved) && belowStaging(staging, resolved).isNull()) ||
        (insideToolTree(target) && inside.isNull())) {
        KAVRI_LOG(CLogger::Error, refusedOwn);
        return false;
    }
    // Into the staging folder through the folder held open, once it is
    // checked to be where the value leads; elsewhere where the name led.
    if (!inside.isNull() && !staging->inPlace(why)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component configuration file %1 not written: %2").arg(shown, why));
        return false;
    }
    const QString path = CCommand::escapeControlCharacters(
        inside.isNull() ? QDir::cleanPath(CGlobal::hostFile(QFile::decodeName(target.c_str())))
                        : CStagingFolder::shown(staging->path() + inside));
    // The folder is opened once, no link followed on the way, each folder
    // judged by what it is as it is opened (a link swapped in, or a tool's
    // folder mounted at an allowed name, stops the walk before anything is
    // made in it); the file is then made and renamed inside it.
    const std::set<kavri::platform::FolderId> own = toolFolderIds(staging);
    bool ownFolder = false;
    const auto accept = [&](int fd) {
        ownFolder = own.count(kavri::platform::folderIdOf(fd)) > 0;
        return !ownFolder;
    };
    const int folder =
        inside.isNull()
            ? kavri::platform::openHostFolderWithoutLinks(parent, true, accept)
            : kavri::platform::openFolderBelow(
                  staging->descriptor(),
                  QFile::encodeName(inside.left(inside.lastIndexOf(QLatin1Char('/')))).toStdString(), true, accept);
    if (folder < 0) {
        const int e = errno;
        if (ownFolder)
            KAVRI_LOG(CLogger::Error, refusedOwn);
        else
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Unable to create directory for generating component configuration files %1 (%2)")
                          .arg(path, QString::fromLocal8Bit(std::strerror(e))));
        return false;
    }
    // A link planted at the name goes; what it points to is left alone. A
    // file that is there keeps its mode.
    struct stat st {};
    mode_t mode = 0600;
    if (kavri::platform::statusAt(folder, base, st)) {
        if (S_ISLNK(st.st_mode))
            kavri::platform::removeFileAt(folder, base);
        else if (S_ISREG(st.st_mode))
            mode = st.st_mode & 07777;
    }
    QByteArray bytes = content.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    std::string error;
    const bool written = kavri::platform::writeFileAtomicallyAt(folder, base, bytes.toStdString(), mode, &error);
    ::close(folder);
    if (!written) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to open component configuration file for edit %1. (%2)")
                                      .arg(path, QString::fromStdString(error)));
        return false;
    }
    return true;
}

int CZUVQueuedUpdateExecutor::failTask(const QString &messageId) {
    setBody(QStringLiteral("Exception"), QString(), messageId);
    m_cumulativeFailure = true;
    return 96;
}

int CZUVQueuedUpdateExecutor::executeApplyUpdateTask(const HSharedPtr &task, qint64 limitMs) {
    bool ok = false;
    const HSharedPtr component = task ? task->getHIntent(QStringLiteral("component"), ok) : HSharedPtr();
    const auto exception = [&](const QString &messageId) {
        logInfo(QStringLiteral("Updating taskqueue state to %1").arg("Exception"), true);
        return failTask(messageId);
    };
    if (!component) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("%1 entry is NULL").arg("component"));
        return exception(QStringLiteral("UpdateBadParameter"));
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Component Content  : %1").arg(CZUVUpdateTask::loggable(component)));
    if (!isUpdatableByAgent(component)) {
        logInfo(QStringLiteral("Component state is set to %1, Component not to be updated by Agent").arg("Exception"),
                true);
        return failTask(QStringLiteral("UpdateBadParameter"));
    }
    const QString fileName = member(component, "filename");
    show(QStringLiteral("Downloading component %1 to staging directory").arg(fileName), 0, true);
    const QString target = kavri::files::joined(m_stagingDirectory, fileName);
    bool downloaded = false;
    if (!isPlainName(fileName)) {
        // A controller-given name must not lead out of the staging folder.
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component file name %1 is not a plain file name").arg(fileName));
        return exception(QStringLiteral("UpdateBadParameter"));
    }
    if (!kavri::files::isFolder(m_stagingDirectory)) {
        show(QStringLiteral("Component %1 could not be downloaded as staging directory %2 does not exist.")
                 .arg(fileName, CStagingFolder::shown(m_stagingDirectory)),
             0, true);
    } else if (m_tasks->downloadComponent(member(component, "componenturi"), target) == 0) {
        show(QStringLiteral("Downloading component %1 to staging directory successful").arg(fileName), 0, true);
        downloaded = true;
    }
    if (!downloaded && kavri::platform::stopRequested()) {
        if (kavri::files::exists(target))
            kavri::files::removeFile(target);
        return kStoppedBeforeWork;
    }
    if (!downloaded) {
        show(QStringLiteral("Downloading component %1 to staging directory failed").arg(fileName), 1, true);
        logInfo(QStringLiteral("Component state is set to %1, Component download failed").arg("Exception"), true);
        if (kavri::files::exists(target) && !kavri::files::removeFile(target))
            logInfo(QStringLiteral("Failed to delete partially downloaded file %1").arg(target), true);
        return exception(QStringLiteral("UpdateRepositoryUnavailable"));
    }
    if (!fileName.contains(QLatin1String(".zip"))) {
        show(QStringLiteral("The component is not a VMWARE component : %1").arg(fileName), 1, true);
        if (CGlobal::globalLogger)
            CGlobal::globalLogger->logAudit(QStringLiteral("%1 does not apply to VMWARE").arg(fileName), 0, QString(),
                                            false, 3, QStringLiteral("1"));
        return exception(QStringLiteral("UpdateInvalidOS"));
    }
    // Components from the repository pass the staging checks before they
    // are deployed.
    if (m_security && m_security->verifyComponents(m_stagingDirectory) != 0) {
        show(QStringLiteral("Signature verification of component %1 failed").arg(fileName), 1, true);
        return exception(QStringLiteral("UpdateInvalidFile"));
    }
    // Nothing is installed after a stop.
    if (kavri::platform::stopRequested())
        return kStoppedBeforeWork;
    const bool own = isOwnComponent(component);
    if (own) {
        logInfo(QStringLiteral("Self Update is detected"), true);
        const QString available = member(component, "version").trimmed();
        logInfo(
            QStringLiteral("Available version is %1 and Installed version is %2.").arg(available, kInstalledVersion),
            true);
        if (!isNewerVersion(available, kInstalledVersion)) {
            const QString text =
                QStringLiteral("Component (%1) is already up to date. skipping the update").arg(fileName);
            logInfo(QStringLiteral("Updating taskqueue state to %1 as Kavri installed version is higher or equal to "
                                   "available version.")
                        .arg("Complete"),
                    true);
            setBody(QStringLiteral("Complete"), text, QStringLiteral("AlreadyUpToDate"));
            logInfo(QStringLiteral("Component state to be set to %1").arg("Complete"), true);
            logInfo(QStringLiteral("Component results set to %1").arg("AlreadyUpToDate"), true);
            show(text, 0, true);
            if (CGlobal::globalLogger)
                CGlobal::globalLogger->logAudit(text, 101, QStringLiteral("Application Log"), false, 3,
                                                QStringLiteral("1"));
            return 0;
        }
        logInfo(QStringLiteral("Available version %1 greater than Installed version %2. Setting %3 flag to true")
                    .arg(available, kInstalledVersion, QStringLiteral("IsSelfUpdate")),
                true);
        m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), true);
    }
    const QString parameters = member(component, "executionparameters");
    QStringList arguments;
    if (!parameters.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Execution Parameters is [%1]").arg(parameters));
        arguments = parameters.split(QLatin1Char(' '));
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Execution Parameters is empty"));
    }
    qint64 size = component->getLongLong(QStringLiteral("sizebytes"), ok);
    if (!ok)
        size = 0;
    KAVRI_LOG(CLogger::Info, QStringLiteral("component size is [%1]").arg(size));
    const QString configuration = member(component, "configuration");
    if (configuration.isEmpty()) {
        logInfo(QStringLiteral("Component configuration is empty"), true);
    } else {
        const HSharedPtr record = CHIntent::parseJson(configuration);
        if (!record) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Component configuration data can not be converted to JSON data"));
        } else if (member(record, "Type").compare(QLatin1String("File"), Qt::CaseInsensitive) != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Only file variable type is supported for component "
                                                     "configuration"));
        } else {
            // A file that cannot be written leaves the installation to go on
            // without it.
            if (!writeComponentConfigurationFile(CStagingFolder::open(stored(kTool, "StagingDirectory"), false).get(),
                                                 *record))
                KAVRI_LOG(CLogger::Error, QStringLiteral("Component Configuration file generation failed."));
        }
    }
    show(
        QStringLiteral("Deploying component (%1) with parameters (%2)").arg(fileName, arguments.join(QLatin1Char(' '))),
        0, true);
    (void)limitMs;
    QString logText, messageId;
    const int result = m_install->deployComponent(m_stagingDirectory, fileName, arguments, logText, messageId, size);
    // A second stop signal ended the install: its outcome is unknown, and
    // the task is left for the next walk.
    if (kavri::platform::endRequested())
        return kStoppedBeforeWork;
    const QString state = taskStateForResult(result);
    setBody(state, resultLogTail(logText), messageId);
    logInfo(QStringLiteral("Component state to be set to %1").arg(state), true);
    logInfo(QStringLiteral("Component results set to %1").arg(messageId), true);
    if (CInstall::createComponentLogFile(fileName, logText) == 1)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Writing component log failed for component %1").arg(fileName));
    if (!m_cumulativeReboot && messageId.contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive))
        m_cumulativeReboot = true;
    show(QStringLiteral("Component (%1) deployment completed with (%2)").arg(fileName, messageId), 0, true);
    if (result == 96 && own) {
        logInfo(QStringLiteral("Setting isselfupdate flag to false as Kavri component went into exception state"),
                true);
        m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
    }
    return result;
}

bool CZUVQueuedUpdateExecutor::isSelfUpdatePending() {
    return m_facade && m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
}

int CZUVQueuedUpdateExecutor::completeSelfUpdateTask(const HSharedPtr &task) {
    clearBody();
    bool ok = false;
    const int code = m_returnCodeText.trimmed().toInt(&ok, 10);
    const QString state = taskStateForResult(ok ? code : 0);
    const QString logText = CInstall::readComponentLog();
    logInfo(QStringLiteral("Updating taskqueue state to %1").arg(state), true);
    setBody(state, resultLogTail(logText), QStringLiteral("Success"));
    m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
    m_facade->setInteger(kTool, QStringLiteral("QARNVRELLPID"), 0);
    const QString fileName = member(task, "Filename");
    if (!isPlainName(fileName) || CInstall::createComponentLogFile(fileName, logText) == 1)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Writing compont log failed for component %1").arg(fileName));
    m_rebootAllowed = m_facade->getBool(kSettings, QStringLiteral("RebootAllowed"));
    return 0;
}

int CZUVQueuedUpdateExecutor::recoverInterruptedTask(const HSharedPtr &task) {
    clearBody();
    if (member(task, "resultlog").trimmed().startsWith(QLatin1String("!KAVRI!"), Qt::CaseInsensitive)) {
        setBody(QStringLiteral("Exception"), QString(), QStringLiteral("UpdateFailed"));
        return 96;
    }
    return 1;
}
