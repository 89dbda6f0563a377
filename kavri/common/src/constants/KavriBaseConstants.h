#pragma once
// Base set: installation root, default staging folder name, the pattern and
// mask of URIs that carry credentials, and the recovery file that marks an
// initialisation in progress.
#include <QString>

namespace kavri::base {
inline const QString kInstallRoot = QStringLiteral("/opt/kavri/");
inline const QString kStagingDirectoryName = QStringLiteral("stagingdirectory");
inline const QString kUriWithCredentialsPattern = QStringLiteral("htt[ps]+://.*:.*@.*");
inline const QString kCredentialMask = QStringLiteral("<********>");
inline const QString kRecoveryFile = QStringLiteral("/usr/local/kavri/kavri_recovery.dat");
} // namespace kavri::base
