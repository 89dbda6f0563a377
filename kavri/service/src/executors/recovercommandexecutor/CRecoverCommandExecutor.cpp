#include "CRecoverCommandExecutor.h"
#include "CGlobal.h"
#include "CQarnVrellAdapter.h"
#include "CStagingFolder.h"
#include "MessageId.h"
#include "RunMark.h"

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kTool = QStringLiteral("QARNKAVRI");

bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
} // namespace

CRecoverCommandExecutor::CRecoverCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                 IBaselineMounter *mounter, CCommandExecutorSharedPtr deployFinish)
    : CCommandExecutor(serviceRun, quiet, facade), m_mounter(mounter),
      m_deployFinish(requireLink(std::move(deployFinish), "The deploy finish executor of recovery")) {}

CRecoverCommandExecutor::~CRecoverCommandExecutor() = default;

int CRecoverCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    const QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const bool selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    // The staging folder as the rule accepts it, held for the recovery and
    // the deploy finish it may run.
    CStagingFolder::Hold hold;
    const QString stagingDir = hold.folder(m_facade->getString(kTool, QStringLiteral("StagingDirectory"))).path();
    const bool staging = same(status, "Staging");
    // A stage or deploy of this host marks its operation and request before
    // it writes Staging or Installing; a mark whose state or request the
    // request has left goes.
    const CRunMark::Request request = storedRunRequest();
    const bool marked = CRunMark::read().isFor(status, request);
    if (!marked && CRunMark::exists()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Request state is %1 requested by %2; the run that left the mark %3 "
                                                "is over")
                                     .arg(status, request.requestor, CRunMark::path()));
        CRunMark::remove();
    }
    if (!staging && !same(status, "Installing"))
        return 28;
    // Unmarked, the request is another party's: the service recovers, as a
    // command does, only a run of this host, whoever asked for it.
    if (!marked) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Request state %1 was not left by a run of this host; no recovery").arg(status));
        return 28;
    }
    // An engine still at work or an upgrade of the tool owns the request.
    if (m_serviceRun && CGlobal::isUpgradeInProgress())
        return 28;
    if (CGlobal::isQarnVrellRunning())
        return 28;
    QList<QStringList> noArgs;
    if (staging) {
        QString state = QStringLiteral("StageFailed");
        QList<int> ids;
        if (m_facade->isStateCodeActive()) {
            const QString scheduleStatus = m_facade->getScheduleStatus();
            if (same(scheduleStatus, "In Progress")) {
                // StageFailed, no additional id
            } else if (same(scheduleStatus, "Waiting") &&
                       same(m_facade->getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime")) {
                state = QStringLiteral("Scheduled");
                ids << MessageId::RetryStageAtScheduleTime;
                if (m_mounter && m_mounter->dismount(QStringLiteral("DVD")) == 0)
                    KAVRI_LOG(CLogger::Info, QStringLiteral("Dismounting ISO Success\n"));
                else
                    KAVRI_LOG(CLogger::Error, QStringLiteral("Dismounting ISO failed\n"));
            } else {
                state = QStringLiteral("ScheduleFailed");
                ids << MessageId::ScheduleMissed;
            }
        }
        // The baseline the interrupted stage inserted goes, unless the
        // schedule branch above has taken it out already.
        if (state != QLatin1String("Scheduled") && m_mounter &&
            m_mounter->ejectLeftover(m_facade->getString(kSettings, QStringLiteral("UriBaseline")),
                                     QStringLiteral("DVD")) == 0)
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Ejected the baseline the interrupted stage left in the virtual media"));
        const int r = updateInstallState(state, MessageId::RecoveryStageFailed, ids, noArgs, QString());
        if (r != 0)
            return r;
        CRunMark::remove();
        if (state == QLatin1String("StageFailed"))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully recovered from staging; state set to StageFailed"));
        return MessageId::RecoveryStageFailed;
    }
    if (selfUpdate) {
        const bool newEngine = CQarnVrellAdapter::isNewVrellBuild(stagingDir);
        if (kavri::files::exists(CQarnVrellAdapter::getInstallDetailsFilePath(newEngine))) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("VRELL_InstallDetails.xml exists; running deploy finish as part of recovery\n"));
            m_deployFinish->execute();
            CRunMark::remove();
            return 28;
        }
        if (CGlobal::isVrellServiceRunning()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL is running; no recovery needed\n"));
            return 28;
        }
    }
    QList<int> none;
    const int r =
        updateInstallState(QStringLiteral("InstallFailed"), MessageId::RecoveryDeployFailed, none, noArgs, QString());
    if (r != 0)
        return r;
    CRunMark::remove();
    if (selfUpdate)
        m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully recovered from installing; state set to InstallFailed"));
    return MessageId::RecoveryDeployFailed;
}
