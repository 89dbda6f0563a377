#pragma once
// Base set: installation root, default staging folder name and the pattern
// and mask of URIs that carry credentials.
#include <QString>

namespace kavri::base {
inline const QString kInstallRoot = QStringLiteral("/opt/kavri/");
inline const QString kStagingDirectoryName = QStringLiteral("stagingdirectory");
inline const QString kUriWithCredentialsPattern = QStringLiteral("htt[ps]+://.*:.*@.*");
inline const QString kCredentialMask = QStringLiteral("<********>");
} // namespace kavri::base
