#include "CHighSecurityOfflineDeployCommandExecutor.h"

#include "CGlobal.h"
#include "ToolFolders.h"

#include <QDir>

namespace {

const QString kInstallSet = QStringLiteral("installset.json");

bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

CHighSecurityOfflineDeployCommandExecutor::CHighSecurityOfflineDeployCommandExecutor(bool serviceRun, bool quiet,
                                                                                     IKavriMetadataAccess *facade,
                                                                                     bool offline,
                                                                                     MountPointFinder findMountPoint)
    : CCommandExecutor(serviceRun, quiet, facade), m_offline(offline), m_findMountPoint(std::move(findMountPoint)) {}

CHighSecurityOfflineDeployCommandExecutor::~CHighSecurityOfflineDeployCommandExecutor() = default;

bool CHighSecurityOfflineDeployCommandExecutor::isCommandAllowed() {
    if (m_offline)
        return true;
    KAVRI_LOG(CLogger::Info, QStringLiteral("This command is not supported; it is supported only in offline mode"));
    return false;
}

QString CHighSecurityOfflineDeployCommandExecutor::prepareStagingDirectory() {
    // Both are folders of the tool's own, held to the tool folders' one rule
    // and made (private to the tool) when missing; another user's entry at
    // the name of the first, in a folder anyone may write, is set aside.
    for (const char *folder : {"/var/tmp/kavri", "/var/tmp/kavri/stagingdirectory"}) {
        kavri::folders::setAsideOthersFolder(folder, 0700);
        const QString refusal = kavri::folders::holdToolFolder(folder, true, 0700);
        if (!refusal.isEmpty()) {
            KAVRI_LOG(CLogger::Error, refusal);
            return QString();
        }
    }
    return CGlobal::hostFile(QStringLiteral("/var/tmp/kavri/stagingdirectory"));
}

QList<InstallSetEntry> CHighSecurityOfflineDeployCommandExecutor::readInstallSet(const QString &path) {
    QList<InstallSetEntry> entries;
    QString text;
    if (!CGlobal::readFile(text, path))
        return entries;
    const HSharedPtr document = CHIntent::parseJson(text);
    if (!document)
        return entries;
    bool ok = false;
    const HIntentList sequence = document->getHIntentList(QStringLiteral("Sequence"), ok);
    if (!ok)
        return entries;
    for (const HSharedPtr &r : sequence) {
        if (!r)
            continue;
        bool listOk = false, commandOk = false;
        const QStringList by = r->getStringList(QStringLiteral("UpdatableBy"), listOk);
        const QString command = r->getString(QStringLiteral("Command"), commandOk);
        if (!commandOk || !listOk || by.size() != 1 || !same(by.first(), "RuntimeAgent") ||
            !same(command, "ApplyUpdate"))
            continue;
        bool fileOk = false, paramsOk = false, waitOk = false;
        InstallSetEntry e;
        e.fileName = r->getString(QStringLiteral("Filename"), fileOk);
        e.executionParameters = r->getString(QStringLiteral("ExecutionParameters"), paramsOk);
        if (!fileOk || !paramsOk)
            continue;
        const QString wait = r->getString(QStringLiteral("WaitTimeSeconds"), waitOk);
        bool number = false;
        e.waitTime = waitOk ? wait.toInt(&number, 10) : 0;
        if (!number)
            e.waitTime = 0;
        entries.append(e);
    }
    return entries;
}

int CHighSecurityOfflineDeployCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    QString mountPoint;
    if (!m_findMountPoint || !m_findMountPoint(mountPoint, QStringList{kInstallSet})) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to detect floppy mount location"));
        return 1;
    }
    if (mountPoint.isEmpty()) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Could not find the %1 file in all available mount paths").arg(kInstallSet));
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Floppy mounted at %1").arg(mountPoint));
    const QString path = kavri::files::joined(mountPoint, kInstallSet);
    const QList<InstallSetEntry> entries = readInstallSet(path);
    if (entries.isEmpty()) {
        QString text;
        if (CGlobal::readFile(text, path))
            KAVRI_LOG(
                CLogger::Error,
                QStringLiteral("No component found in installset.json or error while parsing file; file content: %1")
                    .arg(text));
        else
            KAVRI_LOG(CLogger::Error, QStringLiteral("Could not read the file %1").arg(path));
        return 1;
    }
    const QString boot = CGlobal::hostFile(QStringLiteral("/mnt/boot"));
    const QString packages = kavri::files::isFolder(boot + QStringLiteral("/packages"))
                                 ? boot + QStringLiteral("/packages")
                                 : boot + QStringLiteral("/qarn/swpackages");
    QStringList names;
    for (const InstallSetEntry &e : entries)
        names << e.fileName;
    // The named packages are copied from every sub-folder too, each into
    // the same sub-folder of the staging directory; a component is taken
    // from the top of it only.
    const QString staging = prepareStagingDirectory();
    if (staging.isEmpty() ||
        !CGlobal::copyDirectoryContents(packages, staging, names, true, false, false, QStringList(), 7200000)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to copy folder"));
        return 1;
    }
    for (const InstallSetEntry &e : entries) {
        if (e.fileName.contains(QLatin1Char('/')) || !kavri::files::isFile(kavri::files::joined(staging, e.fileName))) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Component %1 do not exist in the staging directory").arg(e.fileName));
            continue;
        }
        deployComponent(staging, e.fileName, e.executionParameters.split(QLatin1Char(' ')));
        // A stop ends the wait and takes no further component.
        if (e.waitTime > 0 && !CGlobal::waitWithEvents(e.waitTime * 1000, [] {
                return std::string("the next step of the offline deployment");
            })) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Stop requested; no further component is deployed"));
            break;
        }
    }
    return 1;
}

void CHighSecurityOfflineDeployCommandExecutor::deployComponent(const QString &, const QString &fileName,
                                                                const QStringList &arguments) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying component (%1) with parameters (%2)")
                                 .arg(fileName, arguments.join(QLatin1Char(' '))));
}
