#pragma once
// REST-tool command set: command words of the controller's REST tool, which
// are also the operation names of every controller REST call.
#include <QString>

namespace kavri::resttool {
inline const QString kRawGet = QStringLiteral("rawget");
inline const QString kRawPost = QStringLiteral("rawpost");
inline const QString kRawPut = QStringLiteral("rawput");
inline const QString kRawPatch = QStringLiteral("rawpatch");
inline const QString kRawDelete = QStringLiteral("rawdelete");
inline const QString kDownloadComponent = QStringLiteral("downloadcomp");
inline const QString kBlobStore = QStringLiteral("qarngooey");
// Capture 1: controller generation digit, capture 2: firmware version.
inline const QString kFirmwareVersionPattern = QStringLiteral("Zuv ([4567]) version ([0-9]+\\.[0-9][0-9])");
} // namespace kavri::resttool
