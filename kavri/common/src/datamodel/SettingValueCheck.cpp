#include "SettingValueCheck.h"

#include "CGlobal.h"

#include <QStringList>

namespace {

constexpr int kMaxRebootMessageLength = 256;

bool modeWordAccepted(const QString &value) {
    static const QStringList words = {QStringLiteral("AUTOSTAGE"), QStringLiteral("AUTODEPLOY"),
                                      QStringLiteral("AUTODEPLOYREBOOT"), QStringLiteral("ONDEMAND")};
    return words.contains(value, Qt::CaseInsensitive);
}

bool baselineUriAccepted(const QString &value) {
    if (value.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return true;
    const bool scheme = value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                        value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    return scheme && value.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
}

} // namespace

QString settingRefusalText(int kind) {
    switch (kind) {
    case kSettingMode:
        return QStringLiteral("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or "
                              "AutoDeployReboot");
    case kSettingStagingDirectory:
        return QStringLiteral("Invalid options: Staging directory path cannot be empty");
    case kSettingRebootMessage:
        return QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is %1 characters")
            .arg(kMaxRebootMessageLength);
    case kSettingBaselineUri:
        return QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso");
    default:
        return QString();
    }
}

bool validateSettingValue(int kind, const QString &value, bool quiet) {
    bool accepted = true;
    switch (kind) {
    case kSettingMode:
        accepted = modeWordAccepted(value);
        break;
    case kSettingStagingDirectory:
        accepted = !value.isEmpty();
        break;
    case kSettingRebootMessage:
        accepted = value.size() <= kMaxRebootMessageLength;
        break;
    case kSettingBaselineUri:
        accepted = baselineUriAccepted(value);
        break;
    default:
        break;
    }
    if (accepted)
        return true;
    const QString message = settingRefusalText(kind);
    if (!quiet)
        CGlobal::printMessage(message, true);
    KAVRI_LOG(CLogger::Info, message);
    return false;
}
