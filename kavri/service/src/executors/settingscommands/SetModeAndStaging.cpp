// The MODE and STAGINGDIRECTORY keys of SET.
#include "CCommand.h"
#include "CKavriMetadataInterface.h"
#include "CStagingFolder.h"
#include "FileOpen.h"
#include "Paths.h"
#include "SetRun.h"
#include "SettingsCommon.h"

#include "Entries.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace settingscmd;

namespace {

bool isAuto(const QString &mode) { return has(mode, "auto"); }

bool inList(const QString &state, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (same(state, w))
            return true;
    return false;
}

// The path with one trailing slash, for containment tests.
QString asFolder(const QString &path) {
    const QString clean = QDir::cleanPath(path);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

// True when one folder is the other or lies inside it.
bool nested(const QString &one, const QString &other) {
    if (one.isEmpty() || other.isEmpty())
        return false;
    return asFolder(one).startsWith(asFolder(other)) || asFolder(other).startsWith(asFolder(one));
}

// True when the folder at the opened path `inner` is the folder at `outer`
// or lies inside it, by the identities of the folders on its way: another
// name of a folder (another letter case on a case-insensitive mount, a bind
// mount) counts too. A part of `inner` not made yet is looked past.
bool insideFolder(const QString &inner, const QString &outer) {
    struct stat o {};
    if (inner.isEmpty() || outer.isEmpty() || !kavri::platform::followedStatusOf(kavri::files::native(outer), o) ||
        !S_ISDIR(o.st_mode))
        return false;
    for (QString path = QDir::cleanPath(inner);;) {
        struct stat st {};
        if (kavri::platform::followedStatusOf(kavri::files::native(path), st) && st.st_dev == o.st_dev &&
            st.st_ino == o.st_ino)
            return true;
        const QString up = kavri::files::folderOf(path);
        if (up == path)
            return false;
        path = up;
    }
}

// The folder a staging value names as the rule opens it (links on the way
// followed as the host sees them, none at the folder itself); none when the
// rule refuses the value or no folder is there.
kavri::platform::FolderId folderNamed(const QString &value) {
    const kavri::platform::FolderId none(0, 0);
    if (value.isEmpty() || !CKavriMetadataInterface::stagingPathProblem(value).isEmpty())
        return none;
    const std::string resolved =
        kavri::platform::resolvedHostPath(QFile::encodeName(CGlobal::hostForm(QDir::cleanPath(value))).toStdString());
    const int fd = resolved.empty() ? -1 : kavri::platform::openHostFolderWithoutLinks(resolved);
    if (fd < 0)
        return none;
    const kavri::platform::FolderId id = kavri::platform::folderIdOf(fd);
    ::close(fd);
    return id;
}

// Whether two staging values name one folder: by the folders' identities
// where both are there (a case-insensitive mount gives one folder two
// names), another folder where only one is, else by the paths as named,
// ignoring case.
bool sameFolder(const QString &value, const QString &named, const QString &other, const QString &otherNamed) {
    const kavri::platform::FolderId none(0, 0), one = folderNamed(value), two = folderNamed(other);
    if (one != none || two != none)
        return one == two;
    return QDir::cleanPath(named).compare(QDir::cleanPath(otherNamed), Qt::CaseInsensitive) == 0;
}

} // namespace

bool CSetCommandExecutor::isModeTransitionAllowed(const QString &requested) {
    const QString current = m_facade->getString(kTool, QStringLiteral("Mode"));
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    if (requested.compare(current, Qt::CaseInsensitive) == 0)
        return true;
    if (same(current, "ondemand")) {
        if (same(state, "Pending") || !endsWithIng(state))
            return true;
    } else if (same(state, "Idle")) {
        return true;
    }
    bool allowed = false;
    if (same(current, "autostage")) {
        allowed = same(requested, "ondemand") ? !same(state, "Staging")
                                              : (same(requested, "autodeploy") || same(requested, "autodeployreboot"));
    } else if (same(current, "autodeploy")) {
        allowed =
            (same(requested, "ondemand") || same(requested, "autostage") || same(requested, "autodeployreboot")) &&
            inList(state, {"Pending", "StageFailed", "InstallFailed", "InstalledPendingReboot", "Activated",
                           "ActivateFailed", "Scheduled", "ScheduleFailed"});
    } else if (same(current, "autodeployreboot")) {
        allowed = (same(requested, "ondemand") || same(requested, "autostage") || same(requested, "autodeploy")) &&
                  inList(state, {"Pending", "StageFailed", "InstallFailed", "Activated", "ActivateFailed", "Scheduled",
                                 "ScheduleFailed"});
    }
    if (allowed)
        return true;
    if (m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate")) && same(state, "Installing"))
        return true;
    showMessage(QStringLiteral("Mode cannot be set from %1 to %2 in the %3 state").arg(current, requested, state), true,
                true, 2, 0);
    return false;
}

bool CSetCommandExecutor::setMode(QString requested, CHIntent &tool, QString &buffer, Run &run) {
    IControllerRestAccess *rest = m_facade->restAdapter();
    bool ok = false;
    const QString occurred =
        run.settings ? run.settings->getString(QStringLiteral("InstallOrStageOccurredViaMode"), ok) : QString();
    if (m_restore && m_selfUpdateRun && rest && rest->isRedfishGeneration() &&
        (same(occurred, "DeployedInOnDemandZuvQueuedMode") || same(occurred, "DeployedInOnDemandMode"))) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mode value in backup config is %1").arg(requested));
        if (same(requested, "ondemand"))
            requested = QStringLiteral("autostage");
    }
    const QString current = m_facade->getString(kTool, QStringLiteral("Mode"));
    const QString serviceState = m_facade->getString(kTool, QStringLiteral("ServiceState"));
    if (requested.compare(current, Qt::CaseInsensitive) == 0) {
        if (isAuto(current) && same(serviceState, "Disabled")) {
            run.registerRequest = true;
            CGlobal::setServiceMode(true);
            KAVRI_LOG(CLogger::Info, QStringLiteral("Current service state is disabled. Service will be started."));
            return true;
        }
        run.modeUnchanged = true;
        const QString already = QStringLiteral("Mode already set to %1").arg(requested);
        showMessage(already, true, true, 0, 0);
        KAVRI_LOG(CLogger::Info, already);
        return false;
    }
    if (!tool.setString(QStringLiteral("Mode"), requested)) {
        buffer += QStringLiteral("Failed to set Mode");
        return false;
    }
    buffer += QStringLiteral("Set Mode: %1\n").arg(requested);
    run.previousMode = current;
    bool serviceChange = true;
    if (same(current, "ondemand") && isAuto(requested)) {
        if (!g_hypervisor700) {
            run.registerRequest = true;
            buffer += QStringLiteral("Service will be registered and started");
        }
        CGlobal::setServiceMode(true);
    } else if (isAuto(current) && same(requested, "ondemand")) {
        if (!g_hypervisor700) {
            run.deregisterRequest = true;
            buffer += QStringLiteral("Service will be stopped and unregistered");
        }
        CGlobal::setServiceMode(false);
    } else if (isAuto(current) && isAuto(requested) && same(serviceState, "Disabled")) {
        if (!g_hypervisor700) {
            run.registerRequest = true;
            buffer += QStringLiteral("Service will be registered and started");
        }
        CGlobal::setServiceMode(true);
    } else {
        serviceChange = false;
    }
    if (serviceChange) {
        const QString change =
            QStringLiteral("Kavri's mode of operation is changing from %1 to %2").arg(current, requested);
        KAVRI_LOG_AUDIT(CLogger::Info, change, CLogger::ServiceLogs);
        auditRecord(change);
    }
    return true;
}

bool CSetCommandExecutor::setStagingDirectory(const QString &previous, const QString &given, CHIntent &tool,
                                              QString &buffer, Run &run) {
    // Doubled or trailing slashes name the same folder: the rules decide on
    // it and it is stored so.
    const QString next = CGlobal::singleSlashed(given);
    // The paths as named, inside the test root as the stored one is; the
    // new one is stored so.
    const QString named = CGlobal::hostFile(next), wasNamed = CGlobal::hostFile(previous);
    // The folders as they are opened.
    const QString target = CGlobal::stagingFolder(next), current = CGlobal::stagingFolder(previous);
    if (!next.isEmpty() && sameFolder(next, named, previous, wasNamed)) {
        showMessage(QStringLiteral("Set StagingDirectory: %1\n").arg(next), true, true, 0, 0);
        return true;
    }
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    if (next.startsWith(QLatin1Char('\\'))) {
        buffer += QStringLiteral("Failed to set StagingDirectory: Target directory cannot be a UNC path\n");
        return false;
    }
    const QString problem = CKavriMetadataInterface::stagingPathProblem(next);
    if (!problem.isEmpty()) {
        buffer += QStringLiteral("Failed to set StagingDirectory: Target directory is refused as %1\n").arg(problem);
        return false;
    }
    // As given, once links are resolved and by the folders themselves: a link
    // or another name on the way may lead into the current folder, whose
    // removal would then take the new one along.
    const QString resolvedTarget = CGlobal::resolvedPath(target);
    if (!previous.isEmpty() &&
        (nested(named, wasNamed) || nested(resolvedTarget, CGlobal::resolvedPath(current)) ||
         insideFolder(target, current) || insideFolder(resolvedTarget, current) || insideFolder(current, target))) {
        buffer += QStringLiteral(
            "Failed to set StagingDirectory: Target directory and current staging directory cannot be nested\n");
        return false;
    }
    // From here the folder the value reaches now, held open and held to the
    // rule again; only the folder itself is made, in its parent as it is,
    // and only once the way to it keeps to the rule.
    CStagingFolderPtr into = CStagingFolder::open(next, false);
    bool created = false;
    if (into->verdict() == CStagingFolder::Verdict::Missing) {
        if (kavri::files::isFolder(kavri::files::folderOf(target)))
            into = CStagingFolder::open(next, true);
        created = into->held();
        if (!created && into->verdict() != CStagingFolder::Verdict::Refused) {
            buffer += QStringLiteral("Failed to set StagingDirectory: Target directory could not be created\n");
            // Only the folder itself is made: the first folder missing on its way is named.
            const auto stands = [](const QString &folder) {
                return kavri::files::isFolder(CGlobal::stagingFolder(folder));
            };
            QString missing = kavri::files::folderOf(next);
            for (QString up = kavri::files::folderOf(missing); up != missing && !stands(up);
                 up = kavri::files::folderOf(up))
                missing = up;
            if (!stands(missing))
                buffer += QStringLiteral("The folder %1 does not exist; only the staging folder itself is made\n")
                              .arg(missing);
            return false;
        }
    }
    if (!into->held()) {
        buffer +=
            QStringLiteral("Failed to set StagingDirectory: Target directory is refused as %1\n").arg(into->problem());
        return false;
    }
    const bool empty = kavri::files::namesIn(into->path(), QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    if (!m_restore && !m_selfUpdateRun && !empty) {
        buffer += QStringLiteral("Failed to set StagingDirectory: Target directory is not empty\n");
        return false;
    }
    // A folder the tool made or found empty becomes its own.
    if ((created || empty) && !into->mark())
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to mark staging dir %1").arg(next));
    if (same(state, "Staged") || same(state, "Scheduled") || same(state, "InstalledPendingReboot")) {
        // Copied from the current folder as held to the same rule.
        const CStagingFolderPtr from = CStagingFolder::open(previous, false);
        if (!from->held())
            buffer += from->refusal() + QLatin1Char('\n');
        if (!from->held() || !CGlobal::copyDirectoryContents(from->path(), into->path(), QStringList(), true, false,
                                                             false, QStringList(), 0)) {
            buffer += QStringLiteral("Failed to set StagingDirectory: Copy operation Failed\n");
            return false;
        }
        buffer += QStringLiteral("Staged components moved to %1\n").arg(next);
    }
    if (!tool.setString(QStringLiteral("StagingDirectory"), named)) {
        buffer += QStringLiteral("Failed to set StagingDirectory\n");
        return false;
    }
    buffer += QStringLiteral("Set StagingDirectory: %1\n").arg(next);
    run.removalRequest = true;
    run.previousDirectory = previous;
    return true;
}

// The same command given again then makes the whole change, the start of
// the service with it.
void CSetCommandExecutor::keepPreviousMode(const QString &previous) {
    if (m_facade->setString(kTool, QStringLiteral("Mode"), previous) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to set Mode back to %1").arg(previous));
        return;
    }
    CGlobal::setServiceMode(isAuto(previous));
    showMessage(QStringLiteral("Mode is left at %1, as the service did not start").arg(previous), true, true, 0, 0);
}

void CSetCommandExecutor::removePreviousStagingDirectory(const QString &previous) {
    const QString folder = CGlobal::stagingFolder(previous);
    if (previous.isEmpty() || !kavri::files::isFolder(folder))
        return;
    // Only a folder the tool made or adopted is deleted with its contents.
    if (!CKavriMetadataInterface::isMarkedStagingDirectory(previous)) {
        showMessage(
            QStringLiteral("Previous staging directory %1 was not created by Kavri and is left in place").arg(previous),
            true, true, 0, 0);
        return;
    }
    // Held open from the rule's check to the folder's removal: a link put
    // there on the way is removed, never followed.
    QString problem;
    if (CKavriMetadataInterface::clearMarkedStagingFolder(previous, true, problem)) {
        showMessage(QStringLiteral("Previous staging directory %1 deleted").arg(previous), true, true, 0, 0);
        return;
    }
    if (!problem.isEmpty())
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Previous staging directory %1 not removed: %2").arg(previous, problem));
    showMessage(QStringLiteral("Failed to remove previous staging directory %1").arg(previous), true, true, 1, 0);
}
