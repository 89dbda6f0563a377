// Schedule status of an appliance request: codes, texts, publication and the
// rule that derives the status from the request state and the schedule.
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "ScheduleStatus.h"
#include "MessageId.h"
#include "KavriRestConstants.h"
#include "TextCompare.h"

#include <QDateTime>

namespace {

using kavri::text::oneOf;
using kavri::text::same;

QString fullId(int message) {
    QString id;
    CGlobal::buildMessageId(message, id);
    return id;
}

} // namespace

QString CLumoInterface::scheduleStatusWord(unsigned code) {
    return kavri::datamodel::scheduleStatusWord(static_cast<int>(code));
}

QString CLumoInterface::scheduleStatusText(unsigned code) {
    return kavri::datamodel::scheduleStatusText(static_cast<int>(code));
}

QString CLumoInterface::scheduleStatusText() const { return scheduleStatusText(m_scheduleStatus); }

int CLumoInterface::setScheduleStatus(unsigned code, QString &etag) {
    m_scheduleStatus = code;
    const QString text = scheduleStatusText(code);
    const HSharedPtr schedule = getHIntentFromNamespace(QStringLiteral("Settings"), QStringLiteral("Schedule"), etag);
    if (!schedule) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Schedule is null in Kavri settings unable to set status = %1.").arg(text));
        return 1;
    }
    schedule->setString(QStringLiteral("ScheduleStatus"), text);
    const int result = setHIntentInNamespace(QStringLiteral("Settings"), QStringLiteral("Schedule"), schedule, etag);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule status set = %1. retCode=%2").arg(text).arg(result));
    return result;
}

QStringList CLumoInterface::collectMessageIds(const HIntentList &list) { return messageIdsOf(list); }

void CLumoInterface::syncInstallSchedule(const QString &status, const CHIntent &appliance, CHIntent &schedule,
                                         QString &error) {
    bool ok = false;
    QStringList ids;
    QString mode;
    if (const HSharedPtr state = appliance.getHIntent(QStringLiteral("InstallState"), ok)) {
        ids = collectMessageIds(state->getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok));
        mode = state->getString(QStringLiteral("InstallOrStageOccurredViaMode"), ok);
    }
    const HSharedPtr installSchedule = appliance.getHIntent(QStringLiteral("InstallSchedule"), ok);
    QString when, option;
    if (!installSchedule || !installSchedule->hasMember(QStringLiteral("DateTime"))) {
        m_scheduleStatus = 1;
        KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule State reset to  Idle"));
    } else {
        when = installSchedule->getString(QStringLiteral("DateTime"), ok);
        option = installSchedule->getString(QStringLiteral("ScheduleOptions"), ok);
        const QDateTime scheduled = QDateTime::fromString(when, Qt::ISODate);
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Schedule info available with Datetime=%1 and ScheduleOption=%2.").arg(when, option));
        const bool autoStage = same(mode, QStringLiteral("StagedInAutoMode"));
        const bool missed = ids.contains(fullId(MessageIds::ScheduleMissed), Qt::CaseInsensitive);
        const bool retry = ids.contains(fullId(MessageIds::RetryStageAtScheduleTime), Qt::CaseInsensitive);
        const bool alongWithDeploy = same(option, QStringLiteral("StageAlongWithDeploy"));
        auto autoDeploy = [&]() {
            if (same(mode, QStringLiteral("DeployedInAutoMode")))
                return true;
            QString etag;
            return getBoolFromNamespace(kavri::rest::kToolPage, QStringLiteral("IsSelfUpdate"), etag);
        };
        int code = -1; // -1: unchanged
        if (same(status, QStringLiteral("Pending"))) {
            code = alongWithDeploy ? 4 : 2;
        } else if (oneOf(status, {"Staging", "Staged"})) {
            if (!autoStage) {
                code = alongWithDeploy ? 4 : 6;
            } else {
                const QDateTime now = QDateTime::fromString(getControllerTime(error), Qt::ISODate);
                qint64 minutes = 0;
                if (now.isValid() && scheduled.isValid())
                    minutes = now.secsTo(scheduled) / 60;
                const bool past = minutes < 0;
                if (alongWithDeploy)
                    code = 7;
                else if (same(option, QStringLiteral("StageImmediatelyAndRetryAtDeployTime")) && past)
                    code = 7;
                else
                    code = 6;
            }
        } else if (same(status, QStringLiteral("StageFailed"))) {
            if (autoStage)
                code = same(option, QStringLiteral("StageImmediately")) ? 3 : 8;
        } else if (same(status, QStringLiteral("Scheduled"))) {
            code = missed ? 3 : retry ? 5 : 6;
        } else if (same(status, QStringLiteral("Installing"))) {
            if (autoDeploy())
                code = 7;
        } else if (oneOf(status, {"InstallFailed", "InstalledPendingReboot", "Activating", "Activated",
                                  "ActivateFailed", "ActivationFailed"})) {
            if (autoDeploy())
                code = 8;
            else
                code = missed ? 3 : retry ? 5 : alongWithDeploy ? 4 : 6;
        } else if (same(status, QStringLiteral("ScheduleFailed"))) {
            code = 3;
        } else {
            code = 1;
        }
        if (code >= 0) {
            QString etag;
            setScheduleStatus(static_cast<unsigned>(code), etag);
        }
    }
    schedule.setString(QStringLiteral("DateTime"), when);
    schedule.setString(QStringLiteral("ScheduleOptions"), option);
    schedule.setString(QStringLiteral("ScheduleType"), QString(""));
    schedule.setInt(QStringLiteral("Recurrence"), 1);
    schedule.setString(QStringLiteral("ScheduledDelayedDateTime"), QString(""));
    schedule.setString(QStringLiteral("ScheduleStatus"), scheduleStatusText());
}
