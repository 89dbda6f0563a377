// Requests moving between the appliance's namespace and the tool's: the pull
// of an appliance request, the requestor, the publication of the tool's state
// and the small page operations around them.
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "KavriRestConstants.h"
#include "TextCompare.h"
#include "MessageId.h"

namespace {

using kavri::rest::kToolPage;
const QString kSettings = QStringLiteral("Settings");
const QString kAppliance = QStringLiteral("QarnServerSettings");

using kavri::text::same;

void flushAudit() {
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
}

} // namespace

bool CLumoInterface::requestorIsAppliance(const QString &requestor) const {
    return same(requestor, QStringLiteral("Orvanta"));
}

int CLumoInterface::pullOrvoRequest(QString &etag, bool taskQueue) {
    struct Flush {
        ~Flush() { flushAudit(); }
    } flush;
    if (!m_applianceValid)
        return 1;
    bool ok = false;
    const HSharedPtr installState = m_appliance.getHIntent(QStringLiteral("InstallState"), ok);
    if (!installState) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Could not get Install state from Orvo namespace"));
        return 1;
    }
    const QString state = installState->getString(QStringLiteral("State"), ok);
    const QString toolStatus = getStringFromNamespace(kSettings, QStringLiteral("RequestStatus"), etag);

    if (!same(state, QStringLiteral("Uninitialized"))) {
        bool allowed = true;
        const QString installType = m_appliance.getString(QStringLiteral("InstallType"), ok);
        if (same(installType, QStringLiteral("FirmwareOnlyOffline")) && !m_offline) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral(
                          "Not syncing the values from Orvo, as Environment is Online but the request is Offline"));
            allowed = false;
        }
        if (taskQueue && same(toolStatus, state)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Not syncing the values from Orvo, as the State in Kavri Settings "
                                                    "and Orvo namespace are same."));
            allowed = false;
        }
        bool copy = true;
        if (taskQueue || m_adapter->isRedfishGeneration()) {
            const QString queuedKey = QStringLiteral("EnableZuvQueuedUpdates");
            const bool present = m_appliance.hasMember(queuedKey);
            const bool queued = m_appliance.getBool(queuedKey, ok);
            if (present && !queued) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Not syncing the values from Orvo, as enable zuv queued update "
                                                        "value is false in Halvarn Mode in Orvo namespace."));
                copy = false;
            } else if (!allowed || !present) {
                copy = false;
            } else {
                setBoolInNamespace(kSettings, queuedKey, true, etag);
            }
        } else if (!allowed || !m_appliance.hasMember(QStringLiteral("InstallType"))) {
            copy = false;
        }
        if (copy && !(same(state, QStringLiteral("Pending")) || (taskQueue && !same(state, QStringLiteral("Idle"))))) {
            KAVRI_LOG(CLogger::Warn,
                      QStringLiteral("Could not sync the values as OS Settings State is: %1").arg(state));
            copy = false;
        }
        if (copy) {
            auto check = [](int result, const QString &text) {
                if (result != 0)
                    KAVRI_LOG(CLogger::Error, text.arg(result));
                return result;
            };
            const int statusResult = setStringInNamespace(kSettings, QStringLiteral("RequestStatus"), state, etag);
            if (statusResult == 0)
                KAVRI_LOG_AUDIT(CLogger::Info,
                                QStringLiteral("Successfully set the requestStatus in Kavri settings to %1").arg(state),
                                CLogger::ServiceLogs);
            else
                KAVRI_LOG(CLogger::Error,
                          QStringLiteral("Setting requestStatus in Kavri settings failed and retCode = %1")
                              .arg(statusResult));
            check(setBoolInNamespace(kSettings, QStringLiteral("IgnoreWarnings"), true, etag),
                  QStringLiteral("Setting ignoreWarnings in Kavri settings failed and retCode = %1"));
            if (taskQueue) {
                check(setStringInNamespace(kSettings, QStringLiteral("UriBaseline"), QStringLiteral("None"), etag),
                      QStringLiteral("Clearing UriBaseline in Kavri settings failed and retCode = %1"));
                check(setStringInNamespace(kSettings, QStringLiteral("UriBaselineVersion"), QString(""), etag),
                      QStringLiteral("Clearing UriBaselineVersion in Kavri settings failed and retCode = %1"));
                check(setStringInNamespace(kSettings, QStringLiteral("MessageID"),
                                           installState->getString(QStringLiteral("MessageID"), ok), etag),
                      QStringLiteral("Syncing MessageID to Kavri settings failed and retCode = %1"));
                check(setHIntentListInNamespace(kSettings, QStringLiteral("AdditionalMessageIDs"),
                                                m_appliance.getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok),
                                                etag),
                      QStringLiteral("Syncing Additional MessageIDs to Kavri settings failed and retCode = %1"));
            } else {
                QString baseline = m_appliance.getString(QStringLiteral("BaselineUri"), ok);
                if (baseline.isEmpty() || same(baseline, QStringLiteral("null")))
                    baseline = QStringLiteral("None");
                check(setStringInNamespace(kSettings, QStringLiteral("UriBaseline"), baseline, etag),
                      QStringLiteral("Setting UriBaseline in qarnkavri settings failed and retCode = %1"));
                check(setStringInNamespace(kSettings, QStringLiteral("UriBaselineVersion"), QString(""), etag),
                      QStringLiteral("Resetting UriBaselineVersion in Kavri settings failed and retCode = %1"));
                check(setStringInNamespace(kSettings, QStringLiteral("MessageID"), QString(""), etag),
                      QStringLiteral("Resetting MessageID in Kavri settings failed and retCode = %1"));
                setHIntentListInNamespace(kSettings, QStringLiteral("AdditionalMessageIDs"),
                                          installState->getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok),
                                          etag);
                setStringInNamespace(kSettings, QStringLiteral("InstallOrStageOccurredViaMode"), QString(""), etag);
            }
            HSharedPtr options(new CHIntent(QStringLiteral("InstallationOptions")));
            mapOrvoInstallType(m_appliance, *options);
            check(setHIntentInNamespace(kSettings, QStringLiteral("InstallationOptions"), options, etag),
                  QStringLiteral("Setting InstallationOptions in Kavri settings failed and retCode = %1"));
            if (m_offline) {
                if (m_appliance.hasMember(QStringLiteral("WaitTimeInSeconds"))) {
                    const int wait = static_cast<int>(m_appliance.getLongLong(QStringLiteral("WaitTimeInSeconds"), ok));
                    if (setIntegerInNamespace(kSettings, QStringLiteral("WaitTimeInSeconds"), wait, etag) != 0)
                        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to set WAITTIMEINSECONDS in Kavri settings"));
                } else {
                    setIntegerInNamespace(kSettings, QStringLiteral("WaitTimeInSeconds"), 0, etag);
                }
            }
            const bool offlineRequest = same(installType, QStringLiteral("FirmwareOnlyOffline"));
            check(setStringInNamespace(kSettings, QStringLiteral("OperationMode"),
                                       offlineRequest ? QStringLiteral("Offline") : QStringLiteral("Online"), etag),
                  offlineRequest
                      ? QStringLiteral("Setting OperationMode to offline in Kavri settings failed and retCode = %1")
                      : QStringLiteral("Setting OperationMode to online in Kavri settings failed and retCode = %1"));
            KAVRI_LOG_AUDIT(CLogger::Info,
                            offlineRequest ? QStringLiteral("Zuv Interface : Set the Operation mode to Offline")
                                           : QStringLiteral("Zuv Interface : Set the Operation mode to Online"),
                            CLogger::ServiceLogs);
        }
    }

    QString error;
    HSharedPtr schedule(new CHIntent(QStringLiteral("Schedule")));
    syncInstallSchedule(state, m_appliance, *schedule, error);
    int result = setHIntentInNamespace(kSettings, QStringLiteral("Schedule"), schedule, etag);
    const QString subOperation = installState->getString(QStringLiteral("UpdateSubOperationAllowed"), ok);
    if (!subOperation.isEmpty())
        result = setStringInNamespace(kSettings, QStringLiteral("UpdateSubOperationAllowed"), subOperation, etag);
    return result;
}

int CLumoInterface::syncTaskSettings(int index) {
    CTaskSettingsNS record;
    QString etag;
    const int result = getTaskSettingsPage(record, etag);
    bool ok = false;
    const HIntentList tasks = record.getHIntentList(QStringLiteral("TaskSettings"), ok);
    if (record.hasMember(QStringLiteral("TaskSettings")) && index >= 0 && index < tasks.size())
        return setHIntentListInNamespace(QStringLiteral("orvotasksettings"), QStringLiteral("TaskSettings"), tasks,
                                         etag);
    KAVRI_LOG(CLogger::Error, QStringLiteral("Nothing to sync"));
    return result;
}

int CLumoInterface::resetRequestState(QString &etag) {
    setStringInNamespace(kSettings, QStringLiteral("RequestStatus"), QStringLiteral("Idle"), etag);
    setStringInNamespace(kSettings, QStringLiteral("MessageID"), QString(""), etag);
    setHIntentListInNamespace(kSettings, QStringLiteral("AdditionalMessageIDs"), HIntentList(), etag);
    setStringInNamespace(kSettings, QStringLiteral("UriBaseline"), QStringLiteral("None"), etag);
    return setStringInNamespace(kSettings, QStringLiteral("UriBaselineVersion"), QString(""), etag);
}

bool CLumoInterface::isApplianceSettingsValid() {
    QString etag;
    readNamespaceIfNeeded(kAppliance, etag, false);
    return m_applianceValid;
}

int CLumoInterface::updateOperationRequestor(QString &etag) {
    const QString key = QStringLiteral("OperationRequestor");
    const QString requestor = getStringFromNamespace(kToolPage, key, etag);
    const bool byAppliance = requestorIsAppliance(requestor);
    if (!isApplianceSettingsValid() && byAppliance)
        return setStringInNamespace(kToolPage, key, QStringLiteral("OS Administrator"), etag);
    bool ok = false;
    const HSharedPtr installState = m_appliance.getHIntent(QStringLiteral("InstallState"), ok);
    if (!installState) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to read from qarnserversettings"));
        return 0;
    }
    const bool queued = m_appliance.getBool(QStringLiteral("EnableZuvQueuedUpdates"), ok);
    const QString state = installState->getString(QStringLiteral("State"), ok);
    KAVRI_LOG(CLogger::Info, QStringLiteral("state is  %1").arg(state));
    if (same(state, QStringLiteral("Pending")))
        return setStringInNamespace(kToolPage, key, QStringLiteral("Orvanta"), etag);
    if (same(state, QStringLiteral("Uninitialized"))) {
        if (!byAppliance)
            return 0;
        const int result = setStringInNamespace(kToolPage, key, QStringLiteral("OS Administrator"), etag);
        resetRequestState(etag);
        return result;
    }
    return queued ? setStringInNamespace(kToolPage, key, QStringLiteral("Orvanta"), etag) : 0;
}

int CLumoInterface::refreshNamespaces(bool taskQueue, bool requestor, QString &etag) {
    int result = 0;
    if (taskQueue)
        result = m_adapter->readTaskQueueNamespace(m_taskQueue, etag);
    if (requestor) {
        if (updateOperationRequestor(etag) == 0) {
            bool ok = false;
            KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully set the Operation Requestor to %1")
                                         .arg(m_tool.getString(QStringLiteral("OperationRequestor"), ok)));
        } else {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to set the operation requestor"));
        }
        QString error;
        setLastOperationTime(error);
        setControllerLastOperationTime(error);
    }
    return result;
}

int CLumoInterface::clearSystemInventoryPage() {
    const QString name = m_inventory.getClassName();
    m_inventory.assign(CQarnToolsSystemInventoryNS());
    m_inventory.setClassName(name);
    QString etag;
    return m_adapter->putSystemInventoryNamespace(m_inventory, etag);
}

int CLumoInterface::syncToolToOrvo(QString &etag, bool messageIdOnly, bool wholePage) {
    readNamespaceIfNeeded(kSettings, etag, false);
    readNamespaceIfNeeded(kToolPage, etag, false);
    bool ok = false;
    const QString status = m_settings.getString(QStringLiteral("RequestStatus"), ok);
    const QString requestor = m_tool.getString(QStringLiteral("OperationRequestor"), ok);
    if (!m_tool.hasMember(QStringLiteral("OperationRequestor")) || !requestorIsAppliance(requestor)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Operation requestor is not Orvo; skipping update to Orvo namespace"));
        return 0;
    }
    COperatingSystemSettingsNS fresh;
    if (m_adapter->readBaselineSettingsNamespace(fresh, etag) != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read OS Settings name space"));
        return 1;
    }
    if (compareInstallStates(fresh, m_appliance) != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("State mismatch in Orvo detected"));
        QString failed;
        const QString lower = status.toLower();
        if (lower == QLatin1String("staging") || lower == QLatin1String("staged"))
            failed = QStringLiteral("StageFailed");
        else if (lower == QLatin1String("installing") || lower == QLatin1String("installedpendingreboot"))
            failed = QStringLiteral("InstallFailed");
        else if (lower == QLatin1String("activating") || lower == QLatin1String("activated"))
            failed = QStringLiteral("ActivateFailed");
        if (!failed.isEmpty()) {
            const int written = setStringInNamespace(kSettings, QStringLiteral("RequestStatus"), failed, etag);
            if (written == 0)
                KAVRI_LOG_AUDIT(
                    CLogger::Info,
                    QStringLiteral("Successfully set the requestStatus in Kavri settings to %1").arg(failed),
                    CLogger::ServiceLogs);
            if (setStringInNamespace(kSettings, QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("Ignore"),
                                     etag) == 0)
                KAVRI_LOG_AUDIT(
                    CLogger::Info,
                    QStringLiteral("Successfully set the Update sub Operation allowed in Kavri settings to %1")
                        .arg(QStringLiteral("Ignore")),
                    CLogger::ServiceLogs);
            if (written != 0)
                return written;
        }
        pushInstallStateToOrvo(fresh, false, wholePage);
        return MessageId::StateChangedInServerSettings;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("No state mismatch in Orvo"));
    if (isQueuedUpdateMode() || messageIdOnly)
        pushMessageIdToOrvo(fresh);
    else
        pushInstallStateToOrvo(fresh, false, wholePage);
    return 0;
}

int CLumoInterface::addAdditionalMessageId(const QString &messageId, const QString &arguments, bool split) {
    HIntentList list;
    for (int i = 0; i < 10; ++i) {
        HSharedPtr record(new CHIntent(QStringLiteral("AdditionalMessageID")));
        record->setString(QStringLiteral("MessageID"), i == 0 ? messageId : QString(""));
        if (i == 0 && !arguments.isEmpty())
            record->setStringList(QStringLiteral("MessageArgs"),
                                  split ? arguments.split(QLatin1Char(','), Qt::KeepEmptyParts)
                                        : QStringList{arguments});
        list << record;
    }
    clearAdditionalMessageIds(false);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Additional Messsage id is = %1").arg(messageId));
    QString etag;
    const int written = setHIntentListInNamespace(kSettings, QStringLiteral("AdditionalMessageIDs"), list, etag);
    if (written != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to set additional message\n"));
        return written;
    }
    const int result = syncToolToOrvo(etag, false, true);
    if (result != 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to sync data from Kavri namespace to Orvo namespace\n"));
    return result;
}
