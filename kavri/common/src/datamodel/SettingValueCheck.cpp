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

bool validateSettingValue(int kind, const QString &value, bool quiet) {
    QString message;
    switch (kind) {
    case kSettingMode:
        if (!modeWordAccepted(value))
            message = QStringLiteral("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or "
                                     "AutoDeployReboot");
        break;
    case kSettingStagingDirectory:
        if (value.isEmpty())
            message = QStringLiteral("Invalid options: Staging directory path cannot be empty");
        break;
    case kSettingRebootMessage:
        if (value.size() > kMaxRebootMessageLength)
            message = QStringLiteral("Invalid options: Maximum allowed length for rebootmessage is %1 characters")
                          .arg(kMaxRebootMessageLength);
        break;
    case kSettingBaselineUri:
        if (!baselineUriAccepted(value))
            message = QStringLiteral("Invalid options: Baselineuri value must start with http/https and end with .iso");
        break;
    default:
        break;
    }
    if (message.isEmpty())
        return true;
    if (!quiet)
        CGlobal::printMessage(message, true);
    KAVRI_LOG(CLogger::Info, message);
    return false;
}
