// The appliance's InstallState: what the tool understands of the appliance
// page, when it may write there, and the publication of the tool's state.
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "TextCompare.h"

namespace {

const QString kAppliance = QStringLiteral("QarnServerSettings");
const QString kAppliancePage =
    QStringLiteral("/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/");

using kavri::text::same;

bool inList(const QString &value, const QStringList &words) { return words.contains(value, Qt::CaseInsensitive); }

const QStringList &applianceStates() {
    static const QStringList words = {QStringLiteral("Uninitialized"),  QStringLiteral("NotFound"),
                                      QStringLiteral("Pending"),        QStringLiteral("Staging"),
                                      QStringLiteral("Staged"),         QStringLiteral("StageFailed"),
                                      QStringLiteral("Installing"),     QStringLiteral("InstalledPendingReboot"),
                                      QStringLiteral("InstallFailed"),  QStringLiteral("Activating"),
                                      QStringLiteral("Activated"),      QStringLiteral("ActivationFailed"),
                                      QStringLiteral("ScheduleFailed"), QStringLiteral("Scheduled")};
    return words;
}

// The appliance's word for a tool request state.
QString applianceWord(const QString &toolState) {
    return same(toolState, QStringLiteral("ActivateFailed")) ? QStringLiteral("ActivationFailed") : toolState;
}

} // namespace

bool CLumoInterface::hasUnknownApplianceSettings() {
    static const QStringList pageMembers = {QStringLiteral("ApplianceUri"),
                                            QStringLiteral("BaselineUri"),
                                            QStringLiteral("BaselineUriTimestamp"),
                                            QStringLiteral("ForceInstall"),
                                            QStringLiteral("InstallSchedule"),
                                            QStringLiteral("InstallState"),
                                            QStringLiteral("InstallType"),
                                            QStringLiteral("EnableZuvQueuedUpdates"),
                                            QStringLiteral("Modified"),
                                            QStringLiteral("Name"),
                                            QStringLiteral("Type"),
                                            QStringLiteral("@odata.type"),
                                            QStringLiteral("Downgrade"),
                                            QStringLiteral("Rewrite")};
    static const QStringList stateMembers = {QStringLiteral("State"),
                                             QStringLiteral("MessageID"),
                                             QStringLiteral("AdditionalMessageIDs"),
                                             QStringLiteral("InstalledStateTimestamp"),
                                             QStringLiteral("UpdateSubOperationAllowed"),
                                             QStringLiteral("InstallOrStageOccurredViaMode")};
    static const QStringList installTypes = {QStringLiteral("FirmwareOnly"), QStringLiteral("FirmwareAndOSDrivers"),
                                             QStringLiteral("FirmwareOnlyOffline")};
    for (const QString &member : m_appliance.getMemberNames()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("member=%1\n").arg(member));
        bool pass = true;
        bool ok = false;
        if (inList(member, {QStringLiteral("ForceInstall"), QStringLiteral("Downgrade"), QStringLiteral("Rewrite")})) {
            pass = m_appliance.getMemberType(member) == QMetaType::Bool;
        } else if (same(member, QStringLiteral("InstallState"))) {
            const HSharedPtr state = m_appliance.getHIntent(member, ok);
            pass = !state.isNull();
            if (state) {
                for (const QString &inner : state->getMemberNames()) {
                    KAVRI_LOG(CLogger::Info, QStringLiteral("installStateMember=%1\n").arg(inner));
                    bool innerPass = inList(inner, stateMembers);
                    if (innerPass && same(inner, QStringLiteral("State"))) {
                        bool read = false;
                        const QString word = state->getString(inner, read);
                        read = read && state->getMemberType(inner) == QMetaType::QString;
                        KAVRI_LOG(CLogger::Info,
                                  QStringLiteral("osSettingsStateStr=%1, ok=%2\n").arg(word).arg(read ? 1 : 0));
                        innerPass = read && inList(word, applianceStates());
                    }
                    if (!innerPass) {
                        KAVRI_LOG(CLogger::Error, QStringLiteral("Kavri cannot understand member %1 in InstallState on "
                                                                 "qarnserversettings\n")
                                                      .arg(inner));
                        pass = false;
                        break;
                    }
                }
            }
        } else if (same(member, QStringLiteral("InstallType"))) {
            bool read = false;
            const QString type = m_appliance.getString(member, read);
            read = read && m_appliance.getMemberType(member) == QMetaType::QString;
            KAVRI_LOG(CLogger::Info, QStringLiteral("installType=%1, ok=%2\n").arg(type).arg(read ? 1 : 0));
            pass = read && inList(type, installTypes);
        } else {
            pass = inList(member, pageMembers);
        }
        if (!pass) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Kavri cannot understand member %1 on qarnserversettings\n").arg(member));
            return true;
        }
    }
    return false;
}

bool CLumoInterface::isOrvoStateWritable(const CHIntent &fresh, const CHIntent &cached) {
    bool ok = false;
    const HSharedPtr state = fresh.getHIntent(QStringLiteral("InstallState"), ok);
    if (!state)
        return false;
    const QString word = state->getString(QStringLiteral("State"), ok);
    KAVRI_LOG(CLogger::Info, QStringLiteral("stateStr=%1\n").arg(word));
    if (!ok)
        return false;
    if (same(word, QStringLiteral("Pending"))) {
        QString old;
        if (const HSharedPtr cachedState = cached.getHIntent(QStringLiteral("InstallState"), ok))
            old = cachedState->getString(QStringLiteral("State"), ok);
        KAVRI_LOG(CLogger::Info, QStringLiteral("oldStateStr=%1\n").arg(old));
        return same(old, QStringLiteral("Pending"));
    }
    return !same(word, QStringLiteral("Uninitialized"));
}

int CLumoInterface::compareInstallStates(const CHIntent &fresh, const CHIntent &cached) {
    if (isQueuedUpdateMode())
        return 0;
    bool ok = false;
    const HSharedPtr freshState = fresh.getHIntent(QStringLiteral("InstallState"), ok);
    if (!freshState)
        return -1;
    const QString freshWord = freshState->getString(QStringLiteral("State"), ok);
    if (!ok)
        return -1;
    const HSharedPtr cachedState = cached.getHIntent(QStringLiteral("InstallState"), ok);
    if (!cachedState)
        return -1;
    const QString cachedWord = cachedState->getString(QStringLiteral("State"), ok);
    return freshWord.compare(cachedWord, Qt::CaseInsensitive);
}

int CLumoInterface::clearAdditionalMessageIds(bool alsoAppliance) {
    QString etag;
    // A page that could not be read is not written back: the PUT would
    // replace the controller's page with an older copy.
    int result = m_adapter->readKavriSettingsNamespace(m_settings, etag);
    if (result == 0) {
        m_settings.removeMember(QStringLiteral("AdditionalMessageIDs"));
        result = m_adapter->putKavriSettingsNamespace(m_settings, etag);
    }
    bool ok = false;
    const QString requestor = m_tool.getString(QStringLiteral("OperationRequestor"), ok);
    if (alsoAppliance &&
        (same(requestor, QStringLiteral("Orvanta")) || same(requestor, QStringLiteral("Dunmar Orvanta")))) {
        QSharedPointer<CHIntent> page(new CHIntent(QStringLiteral("COperatingSystemSettingsNS")));
        result = m_adapter->getResource(kAppliancePage, page, etag);
        if (result == 0 && page) {
            if (const HSharedPtr state = page->getHIntent(QStringLiteral("InstallState"), ok)) {
                state->removeMember(QStringLiteral("AdditionalMessageIDs"));
                page->setHIntent(QStringLiteral("InstallState"), state, false);
            }
            result = m_adapter->putResource(page, kAppliancePage, etag);
        } else if (result == 0) {
            result = 1;
        }
    }
    return result;
}

int CLumoInterface::pushMessageIdToOrvo(const CHIntent &fresh) {
    if (!isOrvoStateWritable(fresh, m_appliance)) {
        KAVRI_LOG(CLogger::Warn,
                  QStringLiteral("State in Orvo name space is pending/uninitialized; skipping update to Orvo\n"));
        return 1;
    }
    bool ok = false;
    if (!m_appliance.getHIntent(QStringLiteral("InstallState"), ok))
        KAVRI_LOG(CLogger::Info, QStringLiteral("InstallState is NUll\n"));
    if (!m_settings.hasMember(QStringLiteral("MessageID")))
        return 1;
    HSharedPtr record(new CHIntent(QStringLiteral("InstallState")));
    record->setString(QStringLiteral("MessageID"), m_settings.getString(QStringLiteral("MessageID"), ok));
    QString etag;
    return setHIntentInNamespace(kAppliance, QStringLiteral("InstallState"), record, etag);
}

int CLumoInterface::pushInstallStateToOrvo(const CHIntent &fresh, bool skipCheck, bool wholePage) {
    bool ok = false;
    QStringList failedFiles;
    {
        bool loaded = false;
        const HSharedPtr inventory = CHIntent::loadMetadataFile(QStringLiteral("CSystemInventory"), loaded);
        if (loaded && inventory && inventory->hasMember(QStringLiteral("ComponentInventory"))) {
            for (const HSharedPtr &item : inventory->getHIntentList(QStringLiteral("FailedDependencyComponents"), ok))
                if (item && item->hasMember(QStringLiteral("ComponentFileName")))
                    failedFiles << item->getString(QStringLiteral("ComponentFileName"), ok);
        }
    }
    if (!skipCheck && !isOrvoStateWritable(fresh, m_appliance)) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("State in Orvo name space is pending/uninitialized; skipping update to Orvo\n"));
        return 1;
    }
    HSharedPtr record(new CHIntent(QStringLiteral("InstallState")));
    const HSharedPtr cached = m_appliance.getHIntent(QStringLiteral("InstallState"), ok);
    if (!cached)
        KAVRI_LOG(CLogger::Info, QStringLiteral("InstallState is NUll\n"));
    HIntentList additional = m_settings.getHIntentList(QStringLiteral("AdditionalMessageIDs"), ok);
    const QString mode = m_settings.getString(QStringLiteral("InstallOrStageOccurredViaMode"), ok);
    const QString status = m_settings.getString(QStringLiteral("RequestStatus"), ok);
    if (!m_settings.hasMember(QStringLiteral("MessageID")))
        return 1;
    const QString messageId = m_settings.getString(QStringLiteral("MessageID"), ok);
    record->setString(QStringLiteral("State"), applianceWord(status));
    record->setString(QStringLiteral("MessageID"), messageId);
    if (cached && cached->hasMember(QStringLiteral("AdditionalMessageIDs"))) {
        if (!failedFiles.isEmpty() && same(status, QStringLiteral("Activated"))) {
            HSharedPtr failed(new CHIntent(QStringLiteral("AdditionalMessageID")));
            failed->setString(QStringLiteral("MessageID"), QStringLiteral("FailedDependencyComponent"));
            failed->setStringList(QStringLiteral("MessageArgs"), failedFiles);
            additional << failed;
            record->setString(QStringLiteral("MessageID"), QStringLiteral("FailedDependencyComponent"));
            record->setString(QStringLiteral("State"), QStringLiteral("InstallFailed"));
        }
        record->setHIntentList(QStringLiteral("AdditionalMessageIDs"), additional, false);
    }
    if (cached && cached->hasMember(QStringLiteral("InstallOrStageOccurredViaMode")))
        record->setString(QStringLiteral("InstallOrStageOccurredViaMode"), mode);
    QString etag;
    if (wholePage) {
        // Without a fresh copy of the page a whole-page PUT would drop the
        // appliance's baseline, install type and schedule.
        QSharedPointer<CHIntent> page(new CHIntent(QStringLiteral("COperatingSystemSettingsNS")));
        const int read = m_adapter->getResource(kAppliancePage, page, etag);
        if (read != 0 || !page)
            return read != 0 ? read : 1;
        page->removeMember(QStringLiteral("InstallState"));
        page->setHIntent(QStringLiteral("InstallState"), record, false);
        return m_adapter->putResource(page, kAppliancePage, etag);
    }
    return setHIntentInNamespace(kAppliance, QStringLiteral("InstallState"), record, etag);
}

bool CLumoInterface::getOrvoInstallTypeOptions() {
    QString etag;
    if (hasMemberInNamespace(kAppliance, QStringLiteral("Downgrade"), etag) &&
        hasMemberInNamespace(kAppliance, QStringLiteral("Rewrite"), etag))
        return true;
    KAVRI_LOG(CLogger::Debug, QStringLiteral("Downgrade or Rewrite or both parameters are not members of Orvo"));
    return false;
}

int CLumoInterface::mapOrvoInstallType(const CHIntent &appliance, CHIntent &options) {
    bool ok = false;
    const QString type = appliance.getString(QStringLiteral("InstallType"), ok);
    const bool force = appliance.getBool(QStringLiteral("ForceInstall"), ok);
    const bool offers = getOrvoInstallTypeOptions();
    const bool downgrade = offers && appliance.getBool(QStringLiteral("Downgrade"), ok);
    const bool rewrite = offers && appliance.getBool(QStringLiteral("Rewrite"), ok);
    const bool firmwareOnly =
        same(type, QStringLiteral("FirmwareOnly")) || same(type, QStringLiteral("FirmwareOnlyOffline"));
    const bool withDrivers = same(type, QStringLiteral("FirmwareAndOSDrivers"));
    bool setDowngrade = false, setFirmware = false, setSoftware = false, setRewrite = false;
    if (offers) {
        setDowngrade = downgrade;
        setRewrite = rewrite;
        setFirmware = firmwareOnly;
    } else if (force) {
        setRewrite = setDowngrade = setFirmware = firmwareOnly || withDrivers;
        setSoftware = withDrivers;
    } else {
        setFirmware = firmwareOnly;
    }
    options.setBool(QStringLiteral("Downgrade"), setDowngrade);
    options.setBool(QStringLiteral("FirmwareOnly"), setFirmware);
    options.setBool(QStringLiteral("SoftwareOnly"), setSoftware);
    options.setBool(QStringLiteral("Rewrite"), setRewrite);
    return 0;
}
