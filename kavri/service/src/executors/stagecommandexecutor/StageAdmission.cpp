/*
 * Decides whether a stage run may start, whether the disk has room for what it copies, and how its
 * outcome is recorded. isCommandAllowed compares the stored mode and deploy status with the way
 * the command was started. The space checks ask for at least twice the size of the files and let
 * the run go on when the free space cannot be read. finishStage is the common way out: it may
 * rewrite the state for a waiting schedule, gathers detail messages and records everything through
 * updateInstallState.
 */
#include "CStageCommandExecutor.h"
#include "StageCommon.h"

using namespace stage;

CStageCommandExecutor::CStageCommandExecutor(bool serviceRun, bool quiet, IBaselineMounter *mounter,
                                             IKavriMetadataAccess *facade, bool offline, bool queuedMode,
                                             CCommandExecutorSharedPtr clearStaging,
                                             QSharedPointer<CSecurityUtility> security)
    : CCommandExecutor(serviceRun, quiet, facade), m_mounter(mounter), m_offline(offline), m_queuedMode(queuedMode),
      m_clearStaging(std::move(clearStaging)), m_security(std::move(security)) {}

CStageCommandExecutor::~CStageCommandExecutor() = default;

// The checks run from the environment to the permitted operation, and the first that fails refuses
// the command. A stored mode other than "Offline", an empty one included, counts as online.
bool CStageCommandExecutor::isCommandAllowed() {
    const QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const QString mode = m_facade->getString(kSettings, QStringLiteral("OperationMode"));
    const bool offlineMode = mode.compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0;
    if (m_offline) {
        if (!offlineMode) {
            showError(
                QStringLiteral("Mode is recognised as Online but Environment is Offline. Command will not proceed"));
            return false;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Stage Command, Mode is recognised as Offline"));
    } else if (offlineMode) {
        showError(
            QStringLiteral("Mode is recognised as Offline, but the Environment is Online. Command will not proceed"));
        return false;
    }
    bool admitted = false;
    for (const char *s : {"Pending", "Staged", "Scheduled"})
        admitted = admitted || status.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    if (!admitted) {
        showInfo(QStringLiteral("Current deploy status is %1. Staging not allowed").arg(status));
        return false;
    }
    if (CGlobal::isVrellServiceRunning()) {
        showInfo(QStringLiteral("An instance of VRELL is already running. Staging not allowed"));
        return false;
    }
    // Only tool modes containing "Auto" need the permission read below; other modes are admitted
    // here.
    const QString toolMode = m_facade->getString(kTool, QStringLiteral("Mode"));
    if (!toolMode.contains(QLatin1String("Auto"), Qt::CaseInsensitive))
        return true;
    const QString sub = m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
    if (sub.contains(QLatin1String("Ignore"), Qt::CaseInsensitive) ||
        sub.contains(QLatin1String("Stage"), Qt::CaseInsensitive))
        return true;
    // The status is written back as it was read; what is new is the message that an instruction is
    // awaited. The command is still refused.
    QList<int> none;
    QList<QStringList> noArgs;
    updateInstallState(status, MessageId::WaitingForUpdateManagerInstruction, none, noArgs, QString());
    return false;
}

bool CStageCommandExecutor::hasSpaceForVrellFiles(const QString &sourceDir, const QStringList &patterns,
                                                  const QString &stagingDir, quint64 &requiredBytes) {
    quint64 freeBytes = 0;
    // Unknown free space does not block the run, and requiredBytes keeps the caller's value.
    if (!CGlobal::getFreeDiskSpace(stagingDir, freeBytes))
        return true;
    quint64 size = 0;
    CGlobal::calculateDirectorySize(sourceDir, patterns, size);
    // Twice the files plus a fixed margin of 1000000000 bytes: 3000000000 bytes of files need
    // 7000000000 free. Exactly that much is enough.
    const quint64 required = 2 * size + 1000000000ULL;
    if (required > freeBytes) {
        requiredBytes = required;
        KAVRI_LOG(CLogger::Info, QStringLiteral("Available disk space is less than required space to copy VRELL\n"));
        return false;
    }
    return true;
}

namespace {

bool enoughForFiles(const QString &sourceDir, const QStringList &names, const QString &stagingDir,
                    quint64 &requiredBytes) {
    quint64 freeBytes = 0;
    if (!CGlobal::getFreeDiskSpace(stagingDir, freeBytes))
        return true;
    quint64 total = 0;
    for (const QString &name : names) {
        const QString path = joined(sourceDir, name);
        // A name that is not a file in sourceDir adds nothing to the total, so a missing file does
        // not show up here.
        if (kavri::files::isFile(path))
            total += static_cast<quint64>(kavri::files::sizeOf(path));
    }
    // Files of 400 MB need 800 MB free, and exactly 800 MB passes. An empty list needs nothing and
    // passes too.
    if (freeBytes < 2 * total) {
        requiredBytes = 2 * total;
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Insufficient available disk space to copy the components; Staging Failed"));
        return false;
    }
    return true;
}

} // namespace

bool CStageCommandExecutor::hasSpaceForInstallSet(const QString &sourceDir, const QStringList &fileNames,
                                                  const QString &stagingDir, quint64 &requiredBytes) {
    return enoughForFiles(sourceDir, fileNames, stagingDir, requiredBytes);
}

bool CStageCommandExecutor::hasSpaceForComponents(const QString &sourceDir, const HIntentList &components,
                                                  const QString &stagingDir) {
    QStringList names;
    for (const HSharedPtr &c : components) {
        bool ok = false;
        // Records that are null or have no file name are left out of the sum.
        const QString name = c ? c->getString(QStringLiteral("filename"), ok) : QString();
        if (ok && !name.isEmpty())
            names << name;
    }
    quint64 unused = 0;
    return enoughForFiles(sourceDir, names, stagingDir, unused);
}

// `state` is changed in place, so the caller's string may read "Scheduled" afterwards. A failure
// to record the state is returned in place of messageId; otherwise the caller gets messageId back
// and can tell by it that the state was written.
int CStageCommandExecutor::finishStage(QString &state, const QString &message, int messageId, bool, int detailId,
                                       const QStringList &detailArgs, const QString &errorText) {
    QList<int> ids;
    QList<QStringList> args;
    // While the schedule is waiting, "Staged" and "StageFailed" alike become "Scheduled"; only
    // "Activated" is left as it is. The retry detail must be chosen before the rewrite, because it
    // depends on the state still being "StageFailed".
    if (m_facade->isStateCodeActive() && state != QLatin1String("Activated") &&
        m_facade->getScheduleStatus().compare(QLatin1String("Waiting"), Qt::CaseInsensitive) == 0) {
        if (m_facade->getScheduleOptions().compare(QLatin1String("StageImmediatelyAndRetryAtDeployTime"),
                                                   Qt::CaseInsensitive) == 0 &&
            state.compare(QLatin1String("StageFailed"), Qt::CaseInsensitive) == 0) {
            ids << MessageId::RetryStageAtScheduleTime;
            args << QStringList();
        }
        state = QStringLiteral("Scheduled");
    }
    if (m_failedDependency && state.compare(QLatin1String("StageFailed"), Qt::CaseInsensitive) == 0) {
        QString names;
        for (const HSharedPtr &c : m_failedDependencyComponents) {
            bool ok = false;
            // A comma goes before each name, so files a and b give ",a,b".
            names += QLatin1Char(',') + (c ? c->getString(QStringLiteral("ComponentFileName"), ok) : QString());
        }
        ids << MessageId::FailedDependencyComponent;
        args << QStringList{names};
    }
    // ids and args grow together: the arguments at an index belong to the message id at the same
    // index, so each id needs an entry in args even when it takes none.
    if (detailId != kNoDetail) {
        ids << detailId;
        args << detailArgs;
    }
    const int r = updateInstallState(state, messageId, ids, args, errorText);
    if (r != 0)
        return r;
    // Shown only once the state has been recorded.
    showInfo(message);
    return messageId;
}
