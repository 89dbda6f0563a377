// Operation requestor, schedule status and operation time of the local store.
#include "JsonInterface.h"
#include "LocalStoreFiles.h"

#include "CGlobal.h"
#include "ScheduleStatus.h"

#include <QDateTime>

using namespace localstore;

namespace {
const QString kSchedule = QStringLiteral("Schedule");
} // namespace

QString CJsonInterface::scheduleStatusName(int code) { return kavri::datamodel::scheduleStatusWord(code); }

QString CJsonInterface::scheduleStatusText(int code) { return kavri::datamodel::scheduleStatusText(code); }

QString CJsonInterface::getScheduleStatusText() const { return scheduleStatusText(m_scheduleStatus); }

bool CJsonInterface::isScheduleActive() const {
    switch (m_scheduleStatus) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

void CJsonInterface::setScheduleStatus(int code) {
    m_scheduleStatus = code;
    const QString text = scheduleStatusText(code);
    const HSharedPtr schedule = getSettingsSubRecord(kSettingsClass, kSchedule);
    if (!schedule) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Schedule is null in Kavri settings unable to set status = %1.").arg(text));
        return;
    }
    schedule->setString(QStringLiteral("ScheduleStatus"), text);
    const int result = setSettingsSubRecord(kSettingsClass, kSchedule, schedule, QString(), false);
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Schedule status set = %1. retCode=%2").arg(text).arg(result),
                    CLogger::ServiceLogs);
}

QString CJsonInterface::getScheduleOptions() {
    bool ok = false;
    const HSharedPtr settings = CHIntent::loadMetadataFile(kSettingsClass, ok);
    if (!ok || !settings)
        return QStringLiteral("StageImmediatelyAndRetryAtDeployTime");
    const HSharedPtr schedule = settings->getHIntent(kSchedule, ok);
    if (!schedule)
        return QStringLiteral("StageImmediatelyAndRetryAtDeployTime");
    return schedule->getString(QStringLiteral("ScheduleOptions"), ok);
}

QString CJsonInterface::getScheduleDateTime() {
    if (!hasClassFile(kSettingsClass))
        return QString();
    const HSharedPtr schedule = getSettingsSubRecord(kSettingsClass, kSchedule);
    if (!schedule) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Schedule is null in Kavri settings unable to get scheduled date time"));
        return QString();
    }
    bool ok = false;
    const QString when = schedule->getString(QStringLiteral("DateTime"), ok);
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Schedule time read from DB = %1.").arg(when), CLogger::ServiceLogs);
    return when;
}

void CJsonInterface::setLastOperationTime() {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (setString(kToolClass, QStringLiteral("LastOperationTime"), now, QString(), false) == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Last Operation Time is set to %1").arg(now));
    else
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Setting Last Operation Time is failed"));
}

int CJsonInterface::setOperationRequestor(const QString &etag, bool synced) {
    const QString administrator = QStringLiteral("OS Administrator");
    const QString appliance = QStringLiteral("Orvanta");
    const QString requestorKey = QStringLiteral("OperationRequestor");
    const QString requestor = getString(kToolClass, requestorKey);
    const bool byAppliance = requestor.compare(appliance, Qt::CaseInsensitive) == 0;
    int result = 0;
    if (byAppliance && !m_defaultsApplied) {
        result = setString(kToolClass, requestorKey, administrator, QString(), false);
    } else {
        bool ok = false;
        const HSharedPtr orvo = CHIntent::loadMetadataFile(QStringLiteral("COrvoData"), ok);
        if (!ok || !orvo) {
            result = 1;
        } else {
            const HSharedPtr state = orvo->getHIntent(QStringLiteral("InstallState"), ok);
            if (!state) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to read from qarnserversettings"));
            } else {
                const QString installState = state->getString(QStringLiteral("State"), ok);
                if (installState.compare(QLatin1String("Pending"), Qt::CaseInsensitive) == 0)
                    result = setString(kToolClass, requestorKey, appliance, QString(), false);
                else if (installState.compare(QLatin1String("Uninitialized"), Qt::CaseInsensitive) == 0 && byAppliance)
                    result = setString(kToolClass, requestorKey, administrator, QString(), false);
            }
        }
    }
    if (!etag.isEmpty()) {
        bool ok = false;
        const HSharedPtr tool = CHIntent::loadMetadataFile(kToolClass, ok);
        if (ok && tool) {
            tool->setString(QStringLiteral("etag"), etag);
            tool->setBool(QStringLiteral("isWriteSynced"), synced);
            CHIntent::writeMetadataFile(tool, kToolClass, ok);
        }
    }
    return result;
}
