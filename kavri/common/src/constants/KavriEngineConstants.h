#pragma once
// Engine set: update-engine files, arguments and input-file lines.
#include <QString>

namespace kavri::engine {
inline const QString kOldMainProgram = QStringLiteral("qarnvrell_bin_x64");
inline const QString kMainProgram = QStringLiteral("vrell_bin_x64");
inline const QString kConfigUtility = QStringLiteral("qarnoncfg");
inline const QString kConfigUtilityLibrary = QStringLiteral("libqarnoncfg64.so");
inline const QString kGatherLogs = QStringLiteral("gatherlogs.sh");
inline const QString kOldDropTable = QStringLiteral("qarnvrell_drop_table_x64");
inline const QString kOldMigration = QStringLiteral("qarnvrell_migration_x64");
inline const QString kDropTable = QStringLiteral("vrell_drop_table_x64");
inline const QString kMigration = QStringLiteral("vrell_migration_x64");
inline const QString kBuildFilePattern = QStringLiteral("*vrell*_b*.txt");
// The engine's message registry: in the bundle's "assets", staged under the same name.
inline const QString kMessageRegistry = QStringLiteral("VRELLRegistryEN.json");

inline const QString kInputFileEncrypted = QStringLiteral("-inputfileenc");
inline const QString kOverrideDb = QStringLiteral("-overridedb");
inline const QString kIgnoreWarnings = QStringLiteral("-ignore_warnings");
inline const QString kVersionQuery = QStringLiteral("-v");
inline const QString kTpmBypass = QStringLiteral("-tpmbypass");
inline const QString kIgnoreTpm = QStringLiteral("-ignore_tpm");

inline const QString kTargetsSection = QStringLiteral("[TARGETS]");
inline const QString kLocalHostTarget = QStringLiteral("HOST=localhost");
inline const QString kUseCurrentCredential = QStringLiteral("USECURRENTCREDENTIAL=YES");
inline const QString kUserNameKey = QStringLiteral("ZUV_USERNAME");
inline const QString kPasswordKey = QStringLiteral("ZUV_PASSWORD");
inline const QString kSectionEnd = QStringLiteral("[END]");
inline const QString kStageInputFile = QStringLiteral("stageinputfile.txt");
inline const QString kDeployInputFile = QStringLiteral("deployinputfile.txt");
inline const QString kVerifyInputFile = QStringLiteral("verifyinputfile.txt");
inline const QString kProductName = QStringLiteral("Vrell");
inline const QString kReportFolder = QStringLiteral("/tmp/QARNVRELL/localhost/");
} // namespace kavri::engine
