#pragma once
// Value checks of settings by kind: 2 update mode word, 3 staging directory,
// 8 reboot message, 10 baseline URI. Kinds above 24, and kinds not checked
// here, are accepted.
#include <QString>

enum SettingValueKind {
    kSettingMode = 2,
    kSettingStagingDirectory = 3,
    kSettingRebootMessage = 8,
    kSettingBaselineUri = 10,
};

// True when the value is acceptable for the kind. A rejection is logged at
// INFO level and, unless `quiet`, printed on standard output.
bool validateSettingValue(int kind, const QString &value, bool quiet);

// The text a refusal of the kind prints and logs (empty for other kinds).
QString settingRefusalText(int kind);
