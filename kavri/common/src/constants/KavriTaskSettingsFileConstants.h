#pragma once
// Task-settings file set: packaged initial values of the task-settings page.
#include <QString>

namespace kavri::tasksettingsfile {
inline const QString kTaskSettingsDefaults = QStringLiteral("../data/KAVRITasksettings.json");
} // namespace kavri::tasksettingsfile
