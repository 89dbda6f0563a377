#pragma once
// Export set.
#include <QString>

namespace kavri::exportfile {
inline const QString kConfigurationBase = QStringLiteral("KavriConfiguration");
inline const QString kSystemInventoryFile = QStringLiteral("ExportedSystemInventoryData.json");
} // namespace kavri::exportfile
