#pragma once
// Configure-archive set: names, chunk-key patterns and signatures of the
// BIOS and storage configuration archives.
#include <QString>

namespace kavri::configurearchive {
inline const QString kBiosArchive = QStringLiteral("biosActuatorZIP");
inline const QString kStorageArchive = QStringLiteral("localStorageActuatorZIP");
inline const QString kBiosChunkPattern = QStringLiteral("(biosActuatorZIP[0-9]*)");
inline const QString kStorageChunkPattern = QStringLiteral("(localStorageActuatorZIP[0-9]*)");
inline const QString kBiosSignature = QStringLiteral("biosActuatorZIP.sig");
inline const QString kStorageSignature = QStringLiteral("localStorageActuatorZIP.sig");
} // namespace kavri::configurearchive
