#include "CQarnVrellAdapter.h"
#include "CStageCommandExecutor.h"
#include "RunMark.h"
#include "StageCommon.h"

#include <QDir>
#include <QFileInfo>

using namespace stage;

namespace {

// Runs the end of every admitted run and leaves with the result.
struct AuditFlush {
    ~AuditFlush() {
        if (CGlobal::globalLogger)
            CGlobal::globalLogger->flushAuditLog();
    }
};

} // namespace

bool CStageCommandExecutor::holdStagingFolder(Run &run, bool make) {
    const CStagingFolder &folder =
        run.staging.folder(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), make);
    run.stagingDir = folder.path();
    return folder.held();
}

int CStageCommandExecutor::execute() {
    AuditFlush flush;
    if (m_queuedMode) {
        // The stage does not run: a command leaves the folder as it is, for
        // an install that may read it or a request staged before.
        if (m_serviceRun && (!m_clearStaging || m_clearStaging->execute() != 0))
            showInfo(QStringLiteral("Failed to clear staging directory"));
        showInfo(QStringLiteral("Zuv queued updates mode is enabled, staging operation is not required"));
        return 1;
    }
    // Two kavri processes must not stage at once: the run changes the
    // working folder and uses fixed scratch names.
    ConcurrencyLockGuard lock(false);
    if (!lock.held()) {
        showError(
            CGlobal::runLockRefusedOr(QStringLiteral("Another Kavri operation is in progress. Staging not allowed")));
        return 1;
    }
    if (!isCommandAllowed()) {
        if (!CGlobal::isVrellServiceRunning())
            return 15;
        return setAdditionalMessageIds(QList<int>{MessageId::VrellRunningInstanceFound}) == 0
                   ? MessageId::VrellRunningInstanceFound
                   : 1;
    }
    if (!m_serviceRun && m_facade->isStateCodeActive())
        showInfo(
            QStringLiteral("There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand stage "
                           "will start"));
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Clearing existing system inventory and deploy results in Kavri namespace\n"));
    m_facade->clearSystemInventory();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Clearing previous Additional Message ID's from Kavri Settings \n"));
    m_facade->setHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs"), HIntentList());
    m_facade->setString(kTool, QStringLiteral("LastBootUptime"), QStringLiteral("None"));
    HSharedPtr reboot = m_facade->getHIntent(kSettings, QStringLiteral("RebootOptions"));
    bool ok = false;
    const QString action = reboot ? reboot->getString(QStringLiteral("Action"), ok) : QString();
    if (action != QLatin1String("IfNeeded") && action != QLatin1String("No")) {
        if (!reboot)
            reboot = HSharedPtr(new CHIntent());
        reboot->setString(QStringLiteral("Action"), QStringLiteral("IfNeeded"));
        reboot->setInt(QStringLiteral("DelaySeconds"), 60);
        reboot->setString(QStringLiteral("RebootMessage"), QStringLiteral("Rebooting this server"));
        m_facade->setHIntent(kSettings, QStringLiteral("RebootOptions"), reboot);
    }

    Run run;
    int result = 0;
    QString state = QStringLiteral("StageFailed");
    run.uri = m_facade->getString(kSettings, QStringLiteral("UriBaseline"));
    run.maskedUri = run.uri;
    CGlobal::maskUriCredentials(run.maskedUri);
    bool mounted = false;
    if (m_facade->getString(kTool, QStringLiteral("OperationRequestor"))
                .compare(QLatin1String("Orvanta"), Qt::CaseInsensitive) == 0 &&
        m_facade->hasUnknownApplianceSettings()) {
        result = finishStage(state,
                             QStringLiteral("Kavri could not understand request received from Dunmar Orvanta. Staging "
                                            "failed"),
                             MessageId::UnknownDataInQarnServerSettings, false, kNoDetail, QStringList(), QString());
    } else if (!holdStagingFolder(run, false) && run.staging.last()->verdict() != CStagingFolder::Verdict::Missing &&
               run.staging.last()->verdict() != CStagingFolder::Verdict::NotSet) {
        // Decided here, on the folder the value reaches now; the engine
        // staging makes a missing one.
        showError(run.staging.last()->refusal());
        result = finishStage(state, QStringLiteral("Could not clear the staging directory. Staging failed"),
                             MessageId::ClearStagingFailed, false, kNoDetail, QStringList(), QString());
    } else if (!m_clearStaging || m_clearStaging->execute() != 0) {
        result = finishStage(state, QStringLiteral("Could not clear the staging directory. Staging failed"),
                             MessageId::ClearStagingFailed, false, kNoDetail, QStringList(), QString());
    } else {
        const QString debugDir = CGlobal::tempDir.canonicalPath() + QStringLiteral("/vrell");
        KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL debugLogDir is %1").arg(debugDir));
        if (QFileInfo::exists(debugDir)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Removing VRELL debugLogDir before the update"));
            QString why;
            if (CGlobal::removeDirectory(debugDir, &why)) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully removed VRELL debug log dir folder"));
            } else {
                KAVRI_LOG(CLogger::Warn, QStringLiteral("Failed to remove VRELL debug log dir folder"));
                KAVRI_LOG(CLogger::Warn, QStringLiteral("The VRELL debug log dir folder is kept: %1").arg(why));
            }
        }
        if (!CGlobal::removeVrellTempDirectory(m_serviceRun))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to remove QARNVRELL directory."));
        stageTimer.start();
        run.start = QDateTime::currentDateTime();
        QList<int> ids{MessageId::Success};
        QList<QStringList> args;
        const RunMarkScope mark(CRunMark::Operation::Stage,
                                {m_facade->getString(kTool, QStringLiteral("OperationRequestor")), run.uri});
        const int r = updateInstallState(QStringLiteral("Staging"), MessageId::Success, ids, args, QString());
        if (r == MessageId::StateChangedInServerSettings) {
            showInfo(QStringLiteral("Operation request was changed unexpectedly while processing previous request. "
                                    "stage failed"));
            result = r;
        } else if (r != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to update OS Settings name space"));
            result = r;
        } else {
            showInfo(QStringLiteral("Staging in progress..."));
            result = acquireBaseline(run.uri, run.maskedUri, run.mountPoints, run.bundleRoot, mounted);
            const bool visible = result == 0;
            if (visible) {
                result = stageEngine(run);
                if (result == 0)
                    result = stageComponents(run);
            }
            if (visible || mounted) {
                if (result != 0 && result != MessageId::Success && m_offline) {
                    if (m_facade->gatherOfflineLogs(run.stagingDir, QStringLiteral("Stage")) == 0)
                        showInfo(QStringLiteral("Successful collection of gatherlogs during offline mode"));
                    else
                        showError(QStringLiteral("Collection of gatherlogs during offline mode failed"));
                } else if (!m_offline) {
                    dismountBaseline();
                }
            }
        }
    }
    if (m_facade->getBool(kSettings, QStringLiteral("SaveLogs"))) {
        // The folder the run held while the value stays the same; a refused
        // value gives no folder to run the staged script from.
        const CStagingFolderPtr staging =
            CStagingFolder::open(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), false);
        const bool prefer = run.componentPhaseReached && !run.installSetSignatureFailed;
        QString archive;
        CQarnVrellAdapter::gatherlogs(QStringLiteral("Stage"), prefer && staging->held(), true, staging->path(),
                                      archive, false, !(prefer && !run.newEngine));
    }
    delete run.adapter;
    return result;
}
