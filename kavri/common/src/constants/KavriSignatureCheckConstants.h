#pragma once
// Signature-check set: checksum and package-signature commands and names.
#include <QString>

namespace kavri::signature {
inline const QString kChecksumVerify = QStringLiteral("sha512sum -c");
inline const QString kChecksumListExtension = QStringLiteral(".sha512");
inline const QString kEngineListBase = QStringLiteral("vrell");
inline const QString kBundleListBase = QStringLiteral("trova");
inline const QString kPackageTool = QStringLiteral("rpm");
inline const QString kCheckSignature = QStringLiteral("--checksig");
inline const QString kSignatureOkPattern = QStringLiteral("^(.*\\.rpm):((?!NOT OK)[\\s\\S])*OK$");
inline const QString kQueryPackageInfo = QStringLiteral("-qpi");
inline const QString kSignatureFilter = QStringLiteral("| grep -i signature");
inline const QString kQuery = QStringLiteral("-q");
inline const QString kSigningKeyPackage = QStringLiteral("gpg-pubkey");
inline const QString kQueryAllFiltered = QStringLiteral("-qa | grep");
inline const QString kImport = QStringLiteral("--import");
inline const QString kTar = QStringLiteral("tar");
inline const QString kTarExtract = QStringLiteral("-xvf");
inline const QString kTarTouch = QStringLiteral("--touch");
inline const QString kImportedKeysRecord = QStringLiteral(".GPGimportkeys");
} // namespace kavri::signature
