// Update mode from the controller's task queue, the controller's clock and
// the two last-operation time stamps of the tool page.
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "KavriRestConstants.h"
#include "TextCompare.h"
#include "KavriUpdateModes.h"
#include "TimeScale.h"

#include <QDateTime>

namespace {
using kavri::text::same;
} // namespace

int CLumoInterface::examineTaskQueue() {
    QString etag;
    m_taskQueueCount = getIntegerFromNamespace(QStringLiteral("updatetaskqueue"), kTaskQueueCountMember, etag);
    if (m_taskQueueCount < 1)
        return UpdateMode::TaskQueueEmpty;
    QSharedPointer<CHIntent> queue(new CHIntent(QStringLiteral("CZUVTaskQueueNS")));
    if (m_adapter->getResource(QStringLiteral("/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=."), queue, etag) ==
        1)
        return UpdateMode::Undetermined;
    bool ok = false;
    const HIntentList members = queue ? queue->getHIntentList(QStringLiteral("Members"), ok) : HIntentList();
    for (const HSharedPtr &entry : members) {
        if (!entry)
            continue;
        const QString state = entry->getString(QStringLiteral("State"), ok);
        if (same(state, QStringLiteral("Pending")))
            return UpdateMode::ZuvQueuedUpdatePending;
        if (same(state, QStringLiteral("InProgress")))
            return UpdateMode::ZuvQueuedUpdateInProgress;
    }
    return UpdateMode::ZuvQueuedUpdateCompleted;
}

unsigned CLumoInterface::determineUpdateMode() {
    if (!m_adapter->isRedfishGeneration()) {
        m_updateMode = UpdateMode::LegacyUpdate;
        return m_updateMode;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("This system generation is Zel10 or Higher."));
    bool ok = false;
    QString applianceState;
    bool applianceSource = false;
    if (m_applianceValid) {
        const HSharedPtr installState = m_appliance.getHIntent(QStringLiteral("InstallState"), ok);
        if (installState) {
            applianceState = installState->getString(QStringLiteral("State"), ok);
            applianceSource = !same(applianceState, QStringLiteral("Uninitialized"));
        }
    }
    QString etag;
    bool queued = false;
    QString baseline;
    if (applianceSource) {
        queued =
            getBoolFromNamespace(QStringLiteral("QarnServerSettings"), QStringLiteral("EnableZuvQueuedUpdates"), etag);
        baseline = getStringFromNamespace(QStringLiteral("QarnServerSettings"), QStringLiteral("BaselineUri"), etag);
    } else {
        queued = getBoolFromNamespace(QStringLiteral("Settings"), QStringLiteral("EnableZuvQueuedUpdates"), etag);
        baseline = getStringFromNamespace(QStringLiteral("Settings"), QStringLiteral("UriBaseline"), etag);
    }
    const bool baselineEmpty = baseline.isEmpty() || same(baseline, QStringLiteral("None"));
    unsigned code = static_cast<unsigned>(examineTaskQueue());
    if (code == UpdateMode::ZuvQueuedUpdateCompleted) {
        if (!applianceSource) {
            const QString message =
                getStringFromNamespace(QStringLiteral("Settings"), QStringLiteral("MessageID"), etag);
            if (!same(message, QStringLiteral("ZuvQueuedUpdateCompleted")))
                code = UpdateMode::ZuvQueuedUpdateRebootRequired;
        } else if (same(applianceState, QStringLiteral("InstalledPendingReboot"))) {
            code = UpdateMode::ZuvQueuedUpdateRebootRequired;
        }
    } else if (code == UpdateMode::Undetermined) {
        m_updateMode = UpdateMode::Undetermined;
        return m_updateMode;
    }
    const QString countText = QStringLiteral("Zuv Task Queue contains %1 number of entries.").arg(m_taskQueueCount);
    KAVRI_LOG(CLogger::Info, countText);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Zuv queued update flag is : %1.").arg(queued ? 1 : 0));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Baseline URI empty is : %1.")
                                 .arg(baselineEmpty ? QStringLiteral("true") : QStringLiteral("false")));
    if (!queued) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Zuv queued update flag is : %1 in halvarn mode.").arg(0));
        code = UpdateMode::NoQueuedUpdate;
    } else if (m_taskQueueCount < 1) {
        code = UpdateMode::NoQueuedUpdate;
    } else {
        KAVRI_LOG(CLogger::Info, countText);
    }
    m_updateMode = code;
    return m_updateMode;
}

QString CLumoInterface::getControllerTime(QString &) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QString etag;
        const QString now = m_adapter->getControllerDateTime(etag);
        if (!now.isEmpty()) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Successfully retrieved the Zuv DateTime, Current Zuv DateTime = %1.").arg(now));
            return now;
        }
        if (attempt == 3) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Try # %1 was unsuccessful to get the current Zuv DateTime, "
                                                     "unable get the current Zuv DateTime after 3 attempts.")
                                          .arg(3));
            break;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Try # %1 was unsuccessful to get the current Zuv DateTime, will retry "
                                                "after %2 seconds again.")
                                     .arg(attempt)
                                     .arg(10));
        if (!kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(10000), [] {
                return std::string("the next attempt to get the current Zuv DateTime");
            }))
            break;
    }
    return QString();
}

void CLumoInterface::setControllerLastOperationTime(QString &error) {
    const QString now = getControllerTime(error);
    if (now.isEmpty())
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to query current Zuv time from DB"));
    QString etag;
    if (setStringInNamespace(kavri::rest::kToolPage, QStringLiteral("LastUpdatedZuvTimeStamp"), now, etag) == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Set Zuv Last Operation Time is set to %1").arg(now));
    else
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Setting Zuv Last Operation Time is failed"));
}

int CLumoInterface::setLastOperationTime(QString &) {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QString etag;
    const int result = setStringInNamespace(kavri::rest::kToolPage, QStringLiteral("LastOperationTime"), now, etag);
    if (result == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Last Operation Time is set to %1").arg(now));
    else
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Setting Last Operation Time is failed"));
    return result;
}
