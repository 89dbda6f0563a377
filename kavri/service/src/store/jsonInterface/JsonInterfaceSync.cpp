// Take-over of an appliance request from the stored appliance record into
// the stored tool settings.
#include "JsonInterface.h"
#include "LocalStoreFiles.h"

#include "CGlobal.h"
#include "MessageId.h"
#include "TextCompare.h"

#include <QDateTime>

using namespace localstore;

namespace {

using kavri::text::oneOf;
using kavri::text::same;

bool holds(const QStringList &ids, int message) { return ids.contains(messageIdToName(message), Qt::CaseInsensitive); }

// Whole minutes from the controller's time to the schedule's time; 0 when
// either does not parse.
qint64 minutesUntil(const QString &scheduleTime, const QString &controllerTime) {
    const QDateTime schedule = QDateTime::fromString(scheduleTime, Qt::ISODate);
    const QDateTime now = QDateTime::fromString(controllerTime, Qt::ISODate);
    if (!schedule.isValid() || !now.isValid())
        return 0;
    return now.secsTo(schedule) / 60;
}

} // namespace

QStringList CJsonInterface::collectMessageIds(const HIntentList &list) { return messageIdsOf(list); }

void CJsonInterface::fillInstallationOptionsFromOrvo(CHIntent &options) {
    QString type;
    bool force = false, downgrade = false, rewrite = false;
    if (const HSharedPtr orvo = loadFile(kApplianceClass)) {
        bool ok = false;
        type = orvo->getString(QStringLiteral("InstallType"), ok);
        force = orvo->getBool(QStringLiteral("ForceInstall"), ok);
        if (!force) {
            downgrade = orvo->getBool(QStringLiteral("Downgrade"), ok);
            rewrite = orvo->getBool(QStringLiteral("Rewrite"), ok);
        }
    }
    const bool firmwareOnly = oneOf(type, {"FirmwareOnly", "FirmwareOnlyOffline"});
    const bool firmwareAndDrivers = same(type, QStringLiteral("FirmwareAndOSDrivers"));
    bool setRewrite = false, setDowngrade = false, setFirmware = false, setSoftware = false;
    if (force) {
        setRewrite = setDowngrade = setFirmware = firmwareOnly || firmwareAndDrivers;
        setSoftware = firmwareAndDrivers;
    } else {
        setRewrite = rewrite;
        setDowngrade = downgrade;
        setFirmware = firmwareOnly;
    }
    options.setBool(QStringLiteral("Rewrite"), setRewrite);
    options.setBool(QStringLiteral("Downgrade"), setDowngrade);
    options.setBool(QStringLiteral("FirmwareOnly"), setFirmware);
    options.setBool(QStringLiteral("SoftwareOnly"), setSoftware);
}

void CJsonInterface::updateScheduleFromRequestState(const QString &state, CHIntent &schedule) {
    QString dateTime, options;
    const HSharedPtr orvo = loadFile(kApplianceClass);
    if (orvo) {
        bool ok = false;
        QStringList ids;
        QString via;
        if (const HSharedPtr install = orvo->getHIntent(QStringLiteral("InstallState"), ok)) {
            ids = collectMessageIds(install->getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok));
            via = install->getString(QStringLiteral("InstallOrStageOccurredViaMode"), ok);
        }
        const HSharedPtr planned = orvo->getHIntent(QStringLiteral("InstallSchedule"), ok);
        if (!planned || !planned->hasMember(QStringLiteral("DateTime"))) {
            m_scheduleStatus = 1;
            KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule State reset to  Idle"));
        } else {
            dateTime = planned->getString(QStringLiteral("DateTime"), ok);
            options = planned->getString(QStringLiteral("ScheduleOptions"), ok);
            KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule info available with Datetime=%1 and ScheduleOption=%2.")
                                         .arg(dateTime, options));

            const bool autoStaged = same(via, messageIdToName(MessageId::StagedInAutoMode));
            const bool autoDeployed = same(via, messageIdToName(MessageId::DeployedInAutoMode));
            const bool alongWithDeploy = same(options, QStringLiteral("StageAlongWithDeploy"));
            const bool missed = holds(ids, MessageId::ScheduleMissed);
            const bool retry = holds(ids, MessageId::RetryStageAtScheduleTime);
            int code = 0; // 0: unchanged
            if (same(state, QStringLiteral("Pending"))) {
                code = alongWithDeploy ? 4 : 2;
            } else if (oneOf(state, {"Staging", "Staged"})) {
                if (autoStaged) {
                    QString now;
                    if (m_clock)
                        m_clock->getControllerDateTime(now);
                    else
                        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to get ZUV Time at this moment."));
                    const bool late = minutesUntil(dateTime, now) < 0;
                    if (alongWithDeploy ||
                        (same(options, QStringLiteral("StageImmediatelyAndRetryAtDeployTime")) && late))
                        code = 7;
                    else
                        code = 6;
                } else {
                    code = alongWithDeploy ? 4 : 6;
                }
            } else if (same(state, QStringLiteral("StageFailed"))) {
                if (autoStaged)
                    code = same(options, QStringLiteral("StageImmediately")) ? 3 : 8;
            } else if (same(state, QStringLiteral("Scheduled"))) {
                code = missed ? 3 : retry ? 5 : 6;
            } else if (same(state, QStringLiteral("Installing"))) {
                if (autoDeployed || getBool(QStringLiteral("CKavriData"), QStringLiteral("IsSelfUpdate")))
                    code = 7;
            } else if (oneOf(state, {"InstallFailed", "InstalledPendingReboot", "Activating", "Activated",
                                     "ActivateFailed"})) {
                if (autoDeployed || getBool(QStringLiteral("CKavriData"), QStringLiteral("IsSelfUpdate")))
                    code = 8;
                else
                    code = missed ? 3 : retry ? 5 : alongWithDeploy ? 4 : 6;
            } else if (same(state, QStringLiteral("ScheduleFailed"))) {
                code = 3;
            } else {
                code = 1;
            }
            if (code != 0)
                setScheduleStatus(code);
        }
    }
    schedule.setString(QStringLiteral("DateTime"), dateTime);
    schedule.setString(QStringLiteral("ScheduleOptions"), options);
    schedule.setString(QStringLiteral("ScheduleType"), QString(""));
    schedule.setInt(QStringLiteral("Recurrence"), 1);
    schedule.setString(QStringLiteral("ScheduledDelayedDateTime"), QString(""));
    schedule.setString(QStringLiteral("ScheduleStatus"), getScheduleStatusText());
}

void CJsonInterface::applyOperationMode(CHIntent &settings, const QString &installType) {
    if (same(installType, QStringLiteral("FirmwareOnlyOffline"))) {
        settings.setString(QStringLiteral("OperationMode"), QStringLiteral("Offline"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("Zuv Interface : Set the Operation mode to Offline"));
    } else {
        settings.setString(QStringLiteral("OperationMode"), QStringLiteral("Online"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("Zuv Interface : Set the Operation mode to Online"));
    }
}

int CJsonInterface::syncOrvoRequestToSettings(const QString &etag, bool queuedUpdates) {
    ensureClassInitialized(kApplianceClass);
    const HSharedPtr orvo = loadFile(kApplianceClass);
    if (!orvo)
        return 1;
    const HSharedPtr settings = loadFile(kSettingsClass);
    if (!settings)
        return 1;
    bool ok = false;
    if (queuedUpdates && orvo->hasMember(QStringLiteral("EnableZuvQueuedUpdates")))
        settings->setBool(QStringLiteral("EnableZuvQueuedUpdates"),
                          orvo->getBool(QStringLiteral("EnableZuvQueuedUpdates"), ok));
    const HSharedPtr install = orvo->getHIntent(QStringLiteral("InstallState"), ok);
    if (install && install->hasMember(QStringLiteral("State"))) {
        const QString state = install->getString(QStringLiteral("State"), ok);
        const bool takeOver =
            same(state, QStringLiteral("Pending")) || (queuedUpdates && !oneOf(state, {"Uninitialized", "Idle"}));
        if (takeOver) {
            // The request brings its own message ids; ids the tool stored as
            // texts are replaced.
            settings->setString(QStringLiteral("RequestStatus"), state);
            settings->setBool(QStringLiteral("IgnoreWarnings"), true);
            if (queuedUpdates) {
                settings->setString(QStringLiteral("UriBaseline"), QStringLiteral("None"));
                settings->setString(QStringLiteral("UriBaselineVersion"), QString(""));
                settings->setString(QStringLiteral("MessageID"), install->getString(QStringLiteral("MessageID"), ok));
                setRecordList(*settings, QStringLiteral("AdditionalMessageIDs"),
                              orvo->getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok), true);
            } else {
                settings->setString(QStringLiteral("UriBaseline"), orvo->getString(QStringLiteral("BaselineUri"), ok));
                settings->setString(QStringLiteral("UriBaselineVersion"), QString(""));
                settings->setString(QStringLiteral("MessageID"), QString(""));
                setRecordList(*settings, QStringLiteral("AdditionalMessageIDs"),
                              install->getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok), true);
                settings->setString(QStringLiteral("InstallOrStageOccurredViaMode"), QString(""));
                CHIntent options(QStringLiteral("InstallationOptions"));
                fillInstallationOptionsFromOrvo(options);
                settings->setHIntentObject(QStringLiteral("InstallationOptions"), &options, true);
            }
            applyOperationMode(*settings, orvo->getString(QStringLiteral("InstallType"), ok));
        }
        CHIntent schedule(QStringLiteral("Schedule"));
        updateScheduleFromRequestState(state, schedule);
        settings->setHIntentObject(QStringLiteral("Schedule"), &schedule, true);
    }
    if (!etag.isEmpty())
        settings->setString(QStringLiteral("etag"), etag);
    CHIntent::writeMetadataFile(settings, kSettingsClass, ok);
    return 0;
}

int CJsonInterface::syncOrvoStagingRequestToSettings(const QString &etag) {
    ensureClassInitialized(kApplianceClass);
    const HSharedPtr orvo = loadFile(kApplianceClass);
    if (!orvo)
        return 1;
    bool ok = false;
    const bool queued = orvo->getBool(QStringLiteral("EnableZuvQueuedUpdates"), ok);
    const HSharedPtr settings = loadFile(kSettingsClass);
    if (!settings) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Unable to initialized qarnserversettings/firmwaredriversettings namespace"));
        return 1;
    }
    settings->setBool(QStringLiteral("EnableZuvQueuedUpdates"), queued);
    const HSharedPtr install = orvo->getHIntent(QStringLiteral("InstallState"), ok);
    if (install && install->hasMember(QStringLiteral("State"))) {
        const QString state = install->getString(QStringLiteral("State"), ok);
        settings->setString(QStringLiteral("RequestStatus"), state);
        if (oneOf(state, {"Pending", "Staging", "Staged"})) {
            settings->setBool(QStringLiteral("IgnoreWarnings"), true);
            settings->setString(QStringLiteral("UriBaseline"), QStringLiteral("None"));
            settings->setString(QStringLiteral("UriBaselineVersion"), QString(""));
            settings->setString(QStringLiteral("MessageID"), QString(""));
            setRecordList(*settings, QStringLiteral("AdditionalMessageIDs"), HIntentList(), true);
            settings->setString(QStringLiteral("InstallOrStageOccurredViaMode"), QString(""));
            CHIntent options(QStringLiteral("InstallationOptions"));
            fillInstallationOptionsFromOrvo(options);
            settings->setHIntentObject(QStringLiteral("InstallationOptions"), &options, true);
            // The type comes from the appliance model the store holds.
            applyOperationMode(*settings, m_applianceModel.getString(QStringLiteral("InstallType"), ok));
        }
        CHIntent schedule(QStringLiteral("Schedule"));
        updateScheduleFromRequestState(state, schedule);
        settings->setHIntentObject(QStringLiteral("Schedule"), &schedule, true);
    }
    if (!etag.isEmpty())
        settings->setString(QStringLiteral("etag"), etag);
    CHIntent::writeMetadataFile(settings, kSettingsClass, ok);
    return 0;
}
