// The value handlers of SET: each applies one key to the run's in-memory
// record and appends its texts to the key's buffer.
#include "BaselineUri.h"
#include "SetRun.h"
#include "SettingsCommon.h"

using namespace settingscmd;

bool CSetCommandExecutor::setPollingInterval(int value, CHIntent &tool, QString &buffer) {
    if (value < 2 || value > 1440) {
        buffer += QStringLiteral("Failed to set PollingIntervalInMinutes: Value given is out of range (%1-%2)\n")
                      .arg(2)
                      .arg(1440);
        return false;
    }
    if (!tool.setInt(QStringLiteral("PollingIntervalInMinutes"), value))
        return false;
    buffer += QStringLiteral("Set PollingIntervalInMinutes : %1\n").arg(value);
    return true;
}

bool CSetCommandExecutor::setStageRetryCount(int value, CHIntent &settings, QString &buffer) {
    if (value < 0 || value > 10) {
        buffer += QStringLiteral("Failed to set StageRetryCount: Value given is out of range (%1-%2)\n").arg(0).arg(10);
        return false;
    }
    if (!settings.setInt(QStringLiteral("StageRetryCount"), value))
        return false;
    buffer += QStringLiteral("Set StageRetryCount: %1\n").arg(value);
    return true;
}

bool CSetCommandExecutor::setFlag(const QString &member, const QString &value, CHIntent &settings, QString &buffer) {
    if (!value.isEmpty() && (same(value, "true") || same(value, "false"))) {
        const bool on = same(value, "true");
        if (settings.setBool(member, on)) {
            buffer += QStringLiteral("Set %1: %2\n").arg(member, on ? QStringLiteral("True") : QStringLiteral("False"));
            return true;
        }
    }
    buffer += QStringLiteral("Failed to set %1\n").arg(member);
    return false;
}

bool CSetCommandExecutor::setReportedFlag(bool queued, const QString &value, CHIntent &settings, QString &buffer) {
    if (queued) {
        IControllerRestAccess *rest = m_facade->restAdapter();
        if (!rest || !rest->isRedfishGeneration()) {
            buffer += QStringLiteral("Set enable Zuv queued flag is valid only on systems Zel10 and above");
            return false;
        }
    }
    const bool on = same(value, "TRUE");
    const QString word = on ? QStringLiteral("true") : QStringLiteral("false");
    const bool stored =
        settings.setBool(queued ? QStringLiteral("EnableZuvQueuedUpdates") : QStringLiteral("RebootAllowed"), on);
    if (queued)
        buffer += (stored ? QStringLiteral("Successfully set Enable Zuv queued update to : %1")
                          : QStringLiteral("Failed to set Enable Zuv queued update to : %1"))
                      .arg(word);
    else
        buffer += (stored ? QStringLiteral("Successfully set reboot allowed flag to : %1")
                          : QStringLiteral("Failed to set reboot allowed flag to : %1"))
                      .arg(word);
    return stored;
}

bool CSetCommandExecutor::setRebootOptions(const QString &action, const QString &message, int delay, CHIntent &settings,
                                           QString &buffer) {
    QString local;
    bool ok = false;
    const HSharedPtr options = settings.getHIntent(QStringLiteral("RebootOptions"), ok);
    bool good = options != nullptr;
    if (good && !action.isEmpty()) {
        good = options->setString(QStringLiteral("Action"), action);
        local += QStringLiteral("Set RebootAction: %1\n").arg(action);
    }
    if (good && !message.isEmpty()) {
        good = options->setString(QStringLiteral("RebootMessage"), message);
        local += QStringLiteral("Set RebootMessage: %1\n").arg(message);
    }
    if (good && delay >= 0) {
        good = options->setInt(QStringLiteral("DelaySeconds"), delay);
        local += QStringLiteral("Set RebootDelay: %1\n").arg(delay);
    }
    if (good)
        good = settings.setHIntent(QStringLiteral("RebootOptions"), options, false);
    if (!good) {
        buffer += QStringLiteral("Failed to set RebootOptions\n");
        return false;
    }
    local += QStringLiteral("RebootOptions settings will take effect during the next activation operation\n");
    buffer += local;
    return true;
}

bool CSetCommandExecutor::setOptionSet(bool force, const QString &value, CHIntent &settings, QString &buffer) {
    const QString name = force ? QStringLiteral("ForceOptions") : QStringLiteral("OptionalComponents");
    const QString failure = QStringLiteral("Failed to set %1\n").arg(name);
    if (value.isEmpty()) {
        buffer += failure;
        return false;
    }
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    bool ok = false;
    const QString child = force ? QStringLiteral("InstallationOptions") : QStringLiteral("OptionalComponents");
    const HSharedPtr set = settings.getHIntent(child, ok);
    if (!set) {
        buffer += failure;
        return false;
    }
    struct Item {
        const char *word;
        QStringList members;
        bool on;
    };
    const QList<Item> items =
        force ? QList<Item>{{"DOWNGRADE", {"Downgrade"}, true},
                            {"REWRITE", {"Rewrite"}, true},
                            {"FIRMWARE", {"FirmwareOnly"}, true},
                            {"SOFTWARE", {"SoftwareOnly"}, true},
                            {"ALL", {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"}, true},
                            {"None", {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"}, false}}
              : QList<Item>{{"NUBO", {"NUBO"}, true},
                            {"SNMP", {"SNMP"}, true},
                            {"WBEM", {"WBEM"}, true},
                            {"None", {"NUBO", "SNMP", "WBEM"}, false}};
    for (const Item &item : items) {
        if (!value.contains(QLatin1String(item.word), Qt::CaseInsensitive))
            continue;
        for (const QString &m : item.members) {
            if (!set->setBool(m, item.on)) {
                buffer += failure;
                return false;
            }
        }
    }
    if (!settings.setHIntent(child, set, false)) {
        buffer += failure;
        return false;
    }
    if (same(state, "staged"))
        buffer += force ? QStringLiteral("Set ForceOptions: %1\nCurrent deploy status is staged. For force options to "
                                         "take effect reissue the stage command\n")
                              .arg(value)
                        : QStringLiteral("Set OptionalComponents: %1\nCurrent deploy status is staged. For "
                                         "OptionalComponents to take effect reissue the stage command\n")
                              .arg(value);
    else if (same(state, "pending"))
        buffer += QStringLiteral("Set %1: %2\n").arg(name, value);
    else
        buffer += force ? QStringLiteral("Set ForceOptions: %1\nForce options will take effect during next "
                                         "stage/deploy operation\n")
                              .arg(value)
                        : QStringLiteral("Set OptionalComponents: %1\nOptionalComponents settings will take effect "
                                         "during next stage/deploy operation\n")
                              .arg(value);
    return true;
}

bool CSetCommandExecutor::setBaselineUri(const QString &value, CHIntent &settings, QString &buffer, bool &pending,
                                         bool internal) {
    // The whole URI goes to the encrypted credential store; the record keeps
    // it with a mask in place of what may be user information.
    QString stored;
    const bool secret = baselineuri::split(value, stored);
    pending = false;
    bool result = true;
    if (secret && !m_facade->restAdapter())
        result = false;
    if (!m_userInfoPending)
        m_previousBaseline = m_facade->getString(kSettings, QStringLiteral("UriBaseline"));
    if (!result || !settings.setString(QStringLiteral("UriBaseline"), stored)) {
        buffer += QStringLiteral("Failed to set Baseline URI\n");
        return false;
    }
    m_userInfoPending = true;
    m_baselineUri = value;
    QString shown = stored;
    CGlobal::maskUriCredentials(shown);
    buffer += QStringLiteral("Set Baseline URI: %1\n").arg(shown);
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const QString mode = m_facade->getString(kTool, QStringLiteral("Mode"));
    if (!internal && !same(state, "pending") && !m_restore) {
        pending = true;
        result = settings.setString(QStringLiteral("UriBaselineVersion"), QString());
        KAVRI_LOG(CLogger::Info, result ? QStringLiteral("Cleared Baseline version")
                                        : QStringLiteral("Failed to clear Baseline version"));
        buffer += mode.startsWith(QLatin1String("Auto"), Qt::CaseInsensitive)
                      ? QStringLiteral("The Mode is already set to Auto. Service will pick up the new baseline setting "
                                       "automatically\n")
                      : QStringLiteral("Issue stage/deploy/deployreboot command for the new baseline setting to take "
                                       "effect\n");
    }
    if (m_facade->getBool(kSettings, QStringLiteral("EnableZuvQueuedUpdates")) && !same(value, "None")) {
        result = settings.setBool(QStringLiteral("EnableZuvQueuedUpdates"), false);
        KAVRI_LOG(CLogger::Info, result ? QStringLiteral("Succesfully disabled enablezuvqueuedupdates flag")
                                        : QStringLiteral("Failed to disable enablezuvqueuedupdates flag"));
    }
    return result;
}

bool CSetCommandExecutor::setPlain(int key, const QString &value, CHIntent &tool, CHIntent &settings) {
    bool ok = false;
    switch (key) {
    case 14:
        return tool.setString(QStringLiteral("OperationRequestor"), value);
    case 15:
        if (!same(value, "true") && !same(value, "false"))
            return false;
        return tool.setBool(QStringLiteral("IsSelfUpdate"), same(value, "true"));
    case 16:
        return tool.setString(QStringLiteral("SelfUpdateStatus"), value);
    case 17:
        return tool.setString(QStringLiteral("KavriCompName"), value);
    case 18: {
        const int pid = value.toInt(&ok, 10);
        return tool.setInt(QStringLiteral("QARNVRELLPID"), ok ? pid : 0);
    }
    case 19:
        return settings.setString(QStringLiteral("RequestStatus"), value);
    case 20:
        return settings.setString(QStringLiteral("UriBaselineVersion"), value);
    case 21:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting occuredmode=%1").arg(value));
        return settings.setString(QStringLiteral("InstallOrStageOccurredViaMode"), value);
    case 22:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting autoVerify=%1").arg(value));
        return tool.setString(QStringLiteral("Verify"), value);
    case 27:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting DIRECT_DEPLOY=%1").arg(same(value, "true") ? 1 : 0));
        return settings.setBool(QStringLiteral("DirectDeploy"), same(value, "true"));
    case 29:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting updatesuboperationallowed = %1").arg(value));
        return settings.setString(QStringLiteral("UpdateSubOperationAllowed"), value);
    default:
        return false;
    }
}
