#include "CScheduleCommandExecutor.h"

#include "MessageId.h"
#include "ScheduleStatus.h"
#include "SettingsCommon.h"

#include <QDateTime>

using namespace settingscmd;

namespace {

QString nameOf(int code) {
    QString id;
    CGlobal::buildMessageId(code, id);
    return id.section(QLatin1Char('.'), 4);
}

bool refused(int rc) { return rc == 15 || rc == MessageId::VrellRunningInstanceFound; }

} // namespace

CScheduleCommandExecutor::CScheduleCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                   const CCommandExecutorSharedPtr &stageExecutor,
                                                   const CCommandExecutorSharedPtr &deployExecutor)
    : CCommandExecutor(serviceRun, quiet, facade), m_stage(stageExecutor), m_deploy(deployExecutor) {}

CScheduleCommandExecutor::~CScheduleCommandExecutor() = default;

bool CScheduleCommandExecutor::isCommandAllowed() {
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    if (same(state, "Pending") || same(state, "Scheduled") || same(state, "Staged"))
        return true;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Command is not allowed when the request status is %1.").arg(state));
    return false;
}

bool CScheduleCommandExecutor::minutesToScheduleTime(qint64 &minutes) {
    const QDateTime scheduled = QDateTime::fromString(m_facade->getScheduledDateTime(), Qt::ISODate);
    const QDateTime now = QDateTime::fromString(m_controllerTime, Qt::ISODate);
    if (!now.isValid()) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Zuv DateTime [%1] is not valid at this moment.").arg(m_controllerTime));
        return false;
    }
    minutes = scheduled.isValid() ? now.secsTo(scheduled) / 60 : 0;
    return true;
}

bool CScheduleCommandExecutor::isScheduleTimePassed() {
    qint64 m = 0;
    if (!minutesToScheduleTime(m) || m >= -15)
        return false;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Scheduled time passed by %1 minutes.").arg(-m));
    return true;
}

bool CScheduleCommandExecutor::isScheduleTimeArrived() {
    qint64 m = 0;
    if (!minutesToScheduleTime(m))
        return false;
    if (m > 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Waiting .... %1 minutes left for schedule time.").arg(m));
        return false;
    }
    if (m < -15)
        return false;
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Schedule time arrived with %1 minutes difference in scheduled time.").arg(m));
    return true;
}

bool CScheduleCommandExecutor::isAutoDeployMode() {
    const QString mode = m_facade->getString(kTool, QStringLiteral("Mode"));
    return same(mode, "autodeploy") || same(mode, "autodeployreboot");
}

bool CScheduleCommandExecutor::isBaselineUriChanged() {
    QString mine = m_facade->getString(kSettings, QStringLiteral("UriBaseline"));
    QString theirs = m_facade->getString(kAppliance, QStringLiteral("BaselineUri"));
    if (mine == theirs)
        return false;
    CGlobal::maskUriCredentials(mine);
    CGlobal::maskUriCredentials(theirs);
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("Baseline URI has been changed from %1 to %2 in onDemand command/mode.").arg(theirs, mine));
    return true;
}

bool CScheduleCommandExecutor::wasScheduleOverridden() {
    const HSharedPtr appliance = m_facade->getOrvoData();
    bool ok = false;
    const HSharedPtr install = appliance ? appliance->getHIntent(QStringLiteral("InstallState"), ok) : HSharedPtr();
    if (!install)
        return true;
    const QString state = install->getString(QStringLiteral("State"), ok);
    if (state == QLatin1String("Pending"))
        return false;
    if (isBaselineUriChanged())
        return true;
    return !(state == QLatin1String("Scheduled") || state == QLatin1String("Staged") ||
             state == QLatin1String("Staging") || state == QLatin1String("StageFailed"));
}

int CScheduleCommandExecutor::performScheduleStage() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Performing schedule stage."));
    const int rc = m_stage ? m_stage->execute() : 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule stage completed with return code : %1.").arg(nameOf(rc)));
    return rc;
}

int CScheduleCommandExecutor::performScheduleDeploy() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Performing schedule deploy."));
    const int rc = m_deploy ? m_deploy->execute() : 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule deploy completed with return code %1.").arg(nameOf(rc)));
    return rc;
}

void CScheduleCommandExecutor::reportScheduleFailure(int messageId, const QList<QStringList> &arguments) {
    m_facade->setScheduleStatus(3);
    QList<int> extra{messageId};
    QList<QStringList> args = arguments;
    updateInstallState(QStringLiteral("ScheduleFailed"), messageId, extra, args, QString());
}

void CScheduleCommandExecutor::afterDeploy() {
    if (m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"))) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("This is self update case, deploy is in progress."));
        m_facade->setScheduleStatus(7);
    } else {
        m_facade->setScheduleStatus(8);
    }
}

int CScheduleCommandExecutor::execute() {
    if (!m_facade)
        return 1;
    m_controllerTime = m_facade->getControllerTime();
    const int status = m_facade->getCurrentStateCode();
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Schedule current State = %1.").arg(kavri::datamodel::scheduleStatusWord(status)));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule Option = %1.").arg(m_facade->getScheduleOptions()));
    const QString request = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const QString selfUpdate = m_facade->getString(kTool, QStringLiteral("SelfUpdateStatus"));
    if (isAutoDeployMode()) {
        switch (status) {
        case 2:
            return processPendingSchedule();
        case 4:
        case 5:
            return processWaitingForStageAndDeploy();
        case 6:
            return processWaitingForDeploy();
        case 7:
            if (same(selfUpdate, "Completed") && same(request, "Staged")) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Self update completed."));
                const int rc = performScheduleDeploy();
                m_facade->setScheduleStatus(8);
                return rc;
            }
            KAVRI_LOG(CLogger::Info, QStringLiteral("Scheduled deploy in progress."));
            return 0;
        default:
            KAVRI_LOG(CLogger::Info, QStringLiteral("Nothing to do... Schedule request completed or discarded."));
            return 0;
        }
    }
    if (isScheduleTimePassed()) {
        reportScheduleFailure(MessageId::ScheduleMissed);
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Unable to honor the schedule request, it can happen if service is not "
                                 "running or the mode is not AutoDeploy/AutoDeployReboot at the "
                                 "schedule time."));
    } else {
        setAdditionalMessageIds({MessageId::UnsupportedModeForSchedule});
        KAVRI_LOG(CLogger::Info, QStringLiteral("Cannot process schedule request at this moment as the current mode is "
                                                "not supported for schedule."));
    }
    return 0;
}

int CScheduleCommandExecutor::processPendingSchedule() {
    const QString when = m_facade->getScheduledDateTime();
    if (!QDateTime::fromString(when, Qt::ISODate).isValid()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule time is not valid, can not accept the request."));
        m_facade->setScheduleStatus(1);
        reportScheduleFailure(MessageId::InvalidScheduleTime, {QStringList{when}});
        return 1;
    }
    const QString options = m_facade->getScheduleOptions();
    if (isScheduleTimePassed()) {
        reportScheduleFailure(MessageId::ScheduleMissed);
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to honor the schedule request, it can happen if schedule time "
                                                 "selected is already passed."));
        return 1;
    }
    if (same(options, "StageImmediately") || same(options, "StageImmediatelyAndRetryAtDeployTime")) {
        const int rc = performScheduleStage();
        if (refused(rc)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy not permitted at this moment."));
            return rc;
        }
        if (rc == MessageId::Success) {
            if (same(m_facade->getString(kSettings, QStringLiteral("RequestStatus")), "Activated")) {
                m_facade->setScheduleStatus(8);
                return rc;
            }
            m_controllerTime = m_facade->getControllerTime();
            qint64 m = 0;
            if (minutesToScheduleTime(m) && m <= 0) {
                m_facade->setScheduleStatus(7);
                const int deployed = performScheduleDeploy();
                afterDeploy();
                return deployed;
            }
            m_facade->setScheduleStatus(6);
            return rc;
        }
        if (same(options, "StageImmediately")) {
            reportScheduleFailure(rc);
            KAVRI_LOG(CLogger::Info, QStringLiteral("Could not honor the schedule as schedule stage failed."));
        } else {
            m_facade->setScheduleStatus(5);
        }
        return rc;
    }
    m_facade->setScheduleStatus(4);
    if (!isScheduleTimeArrived())
        return 1;
    m_facade->setScheduleStatus(7);
    const int rc = performScheduleDeploy();
    afterDeploy();
    return rc;
}

int CScheduleCommandExecutor::notArrived() {
    if (wasScheduleOverridden()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to honor the schedule request as onDemand stage/deploy was "
                                                 "executed."));
        m_facade->setScheduleStatus(3);
        setAdditionalMessageIds({MessageId::ScheduleMissed});
        return 1;
    }
    if (isScheduleTimePassed()) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Unable to honor the schedule request, it can happen if service is not "
                                 "running or the mode is not AutoDeploy/AutoDeployReboot at the "
                                 "schedule time."));
        reportScheduleFailure(MessageId::ScheduleMissed);
    }
    return 1;
}

int CScheduleCommandExecutor::processWaitingForDeploy() {
    if (!isScheduleTimeArrived())
        return notArrived();
    if (!isCommandAllowed()) {
        m_facade->setScheduleStatus(3);
        setAdditionalMessageIds({MessageId::ScheduleMissed});
        return 1;
    }
    if (!same(m_facade->getString(kTool, QStringLiteral("OperationRequestor")), "Orvanta") && isBaselineUriChanged()) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Unable to honor the schedule request, baseline URI has been changed."));
        m_facade->setScheduleStatus(3);
        reportScheduleFailure(MessageId::ScheduleMissed);
        return 1;
    }
    m_facade->setScheduleStatus(7);
    const int rc = performScheduleDeploy();
    if (refused(rc)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy not permitted at this moment."));
        m_facade->setScheduleStatus(6);
    } else {
        afterDeploy();
    }
    return rc;
}

int CScheduleCommandExecutor::processWaitingForStageAndDeploy() {
    if (!isScheduleTimeArrived())
        return notArrived();
    if (!isCommandAllowed()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to honor the schedule request as deploy not allowed in the "
                                                 "state %1")
                                      .arg(m_facade->getString(kSettings, QStringLiteral("RequestStatus"))));
        m_facade->setScheduleStatus(3);
        setAdditionalMessageIds({MessageId::ScheduleMissed});
        return 1;
    }
    m_facade->setScheduleStatus(7);
    const int rc = performScheduleDeploy();
    if (refused(rc)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Stage/Deploy not permitted at this moment."));
        m_facade->setScheduleStatus(4);
    } else {
        afterDeploy();
    }
    return rc;
}
