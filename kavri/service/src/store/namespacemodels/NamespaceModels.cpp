#include "NamespaceModels.h"

#include "CGlobal.h"
#include "KavriRequestStates.h"
#include "SettingValueCheck.h"

namespace {

QString numberText(qlonglong value) { return QString::number(value); }

bool oneOf(const QString &value, const QStringList &words, Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
    return words.contains(value, cs);
}

// Logs a baseline check; the value shows with any user name and password
// hidden.
bool checkBaseline(const CHIntent &model, const QString &member, const QString &missing, const QString &invalid) {
    bool ok = false;
    const QString value = model.getString(member, ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, missing);
        return false;
    }
    if (!validateSettingValue(kSettingBaselineUri, value, false)) {
        KAVRI_LOG(CLogger::Info, invalid.arg(CGlobal::maskBaselineValue(value)));
        return false;
    }
    return true;
}

} // namespace

CQarnToolsNS::CQarnToolsNS() { setClassName(QStringLiteral("CQarnToolsNS")); }

bool CQarnToolsNS::validate() {
    bool valid = true;
    bool ok = false;

    const qlonglong interval = getLongLong(QStringLiteral("PollingIntervalInMinutes"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find polling interval in kavri settings namespace"));
        valid = false;
    } else if (interval < 2 || interval > 1440) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("PollingIntervalInMinutes value %1 is invalid").arg(numberText(interval)));
        valid = false;
    }

    const QString staging = getString(QStringLiteral("StagingDirectory"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find Staging directory in kavri settings namespace"));
        valid = false;
    } else if (!validateSettingValue(kSettingStagingDirectory, staging, false)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Staging directory value %1 is invalid").arg(staging));
        valid = false;
    }

    const QString mode = getString(QStringLiteral("Mode"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find mode in kavri namespace"));
        valid = false;
    } else if (!validateSettingValue(kSettingMode, mode, false)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mode value %1 is invalid").arg(mode));
        valid = false;
    }

    const QString requestor = getString(QStringLiteral("OperationRequestor"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to find OperationRequestor in qarnkavri namespace"));
        valid = false;
    } else if (!oneOf(requestor, {QStringLiteral("Orvanta"), QStringLiteral("OS Administrator"),
                                  QStringLiteral("Zuv Rallypack")})) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("OperationRequestor value %1 is invalid").arg(requestor));
        valid = false;
    }
    return valid;
}

CQarnToolsSettingsNS::CQarnToolsSettingsNS() { setClassName(QStringLiteral("CQarnToolsSettingsNS")); }

bool CQarnToolsSettingsNS::validate() {
    bool valid = true;
    bool ok = false;

    valid &= checkBaseline(*this, QStringLiteral("UriBaseline"),
                           QStringLiteral("Unable to find Baseline uri in kavri settings namespace"),
                           QStringLiteral("Baseline uri value %1 is invalid"));
    valid &= checkBaseline(*this, QStringLiteral("AdditionalBaseline"),
                           QStringLiteral("Unable to find Additional Baseline uri in kavri settings namespace"),
                           QStringLiteral("Additional Baseline uri value %1 is invalid"));

    const QString status = getString(QStringLiteral("RequestStatus"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find request status in kavri settings namespace"));
        valid = false;
    } else if (status.compare(QLatin1String("Idle"), Qt::CaseInsensitive) != 0 &&
               !oneOf(status, kavri::requeststate::kRequestStates)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Request Status value %1 is invalid").arg(status));
        valid = false;
    }

    const QString operationMode = getString(QStringLiteral("OperationMode"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find Operation Mode in kavri settings namespace"));
        valid = false;
    } else if (!oneOf(operationMode, {QStringLiteral("Offline"), QStringLiteral("Online")})) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Operation Mode value %1 is invalid").arg(operationMode));
        valid = false;
    }

    const HSharedPtr reboot = getHIntent(QStringLiteral("RebootOptions"), ok);
    if (!ok || !reboot) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find reboot options in kavri settings namespace"));
        valid = false;
    } else {
        const qlonglong delay = reboot->getLongLong(QStringLiteral("DelaySeconds"), ok);
        if (!ok) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find reboot delay in kavri settings namespace"));
            valid = false;
        } else if (delay < 60 || delay > 3600) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Reboot delay value %1 is invalid").arg(numberText(delay)));
            valid = false;
        }
        const QString message = reboot->getString(QStringLiteral("RebootMessage"), ok);
        if (!ok) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find reboot message in kavri settings namespace"));
            valid = false;
        } else if (!validateSettingValue(kSettingRebootMessage, message, false)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Reboot message value %1 is invalid").arg(message));
            valid = false;
        }
        const QString action = reboot->getString(QStringLiteral("Action"), ok);
        if (!ok) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find reboot action in kavri settings namespace"));
            valid = false;
        } else if (!oneOf(action, {QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("Yes"),
                                   QStringLiteral("No"), QStringLiteral("IfNeeded")})) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Reboot action value %1 is invalid").arg(action));
            valid = false;
        }
    }

    getBool(QStringLiteral("RebootAllowed"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to find reboot allowed flag in kavri settings namespace"));
        valid = false;
    }
    return valid;
}

CQarnToolsSystemInventoryNS::CQarnToolsSystemInventoryNS() {
    setClassName(QStringLiteral("CQarnToolsSystemInventoryNS"));
    if (CGlobal::supportedHardware) {
        setString(QStringLiteral("@odata.id"), QStringLiteral("/redfish/v1/Systems/1/qarnkavri/systeminventory/"));
        setString(QStringLiteral("@odata.context"), QStringLiteral("/redfish/v1/$metadata#kavri.kavri/"));
    }
}

CTaskSettingsNS::CTaskSettingsNS() { setClassName(QStringLiteral("CTaskSettingsNS")); }

COperatingSystemSettingsNS::COperatingSystemSettingsNS() { setClassName(QStringLiteral("COperatingSystemSettingsNS")); }

COrvoTaskSettingsNS::COrvoTaskSettingsNS() { setClassName(QStringLiteral("COrvoTaskSettingsNS")); }

namespace {

const QString kTaskPage = QStringLiteral("qarnserversettings/tasksettings namespace");

// True when the entry passes every check that applies to it.
bool taskEntryPasses(const HSharedPtr &entry) {
    bool ok = false;
    const HSharedPtr properties = entry ? entry->getHIntent(QStringLiteral("Properties"), ok) : HSharedPtr();
    if (!properties) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to read Properties from %1").arg(kTaskPage));
        return false;
    }
    const HSharedPtr baseline = properties->getHIntent(QStringLiteral("BaselineSettings"), ok);
    if (!baseline) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to read BaselineSettings from %1").arg(kTaskPage));
        return false;
    }
    const QString type = baseline->getString(QStringLiteral("Type"), ok);
    if (!ok)
        return false;
    bool passes = true;
    if (oneOf(type, {QStringLiteral("bios"), QStringLiteral("storage")})) {
        const QString program = baseline->getString(QStringLiteral("ProgramName"), ok);
        if (!ok || program.isEmpty()) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Error in ProgramName value %1 read from %2 is invalid").arg(program, kTaskPage));
            passes = false;
        }
        const qlonglong order = baseline->getLongLong(QStringLiteral("Order"), ok);
        if (!ok) {
            KAVRI_LOG(
                CLogger::Error,
                QStringLiteral("Error in Order value %1 read from %2 is invalid").arg(numberText(order), kTaskPage));
            passes = false;
        }
    }
    if (!passes)
        return false;
    const HSharedPtr results = properties->getHIntent(QStringLiteral("TaskResults"), ok);
    if (!results) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to read TaskResults from %1").arg(kTaskPage));
        return false;
    }
    const QString state = results->getString(QStringLiteral("TaskState"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to read TaskSate from %1").arg(kTaskPage));
        return false;
    }
    if (!oneOf(state,
               {QStringLiteral("Pending"), QStringLiteral("Running"), QStringLiteral("Failed"),
                QStringLiteral("Activated"), QStringLiteral("Idle")},
               Qt::CaseSensitive)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("TaskSate value %1 read from %2 is invalid").arg(state, kTaskPage));
        return false;
    }
    return true;
}

} // namespace

bool COrvoTaskSettingsNS::validate() {
    bool ok = false;
    const HIntentList entries = getHIntentList(QStringLiteral("TaskSettings"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to read TaskSettings from %1").arg(kTaskPage));
        return false;
    }
    bool valid = true;
    for (const HSharedPtr &entry : entries)
        valid = taskEntryPasses(entry) && valid;
    return valid;
}

CQarnToolsDeployResultNS::CQarnToolsDeployResultNS() { setClassName(QStringLiteral("CQarnToolsDeployResultNS")); }
