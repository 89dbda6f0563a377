#pragma once
// Update-result set: result words of one component update.
#include <QString>

namespace kavri::updateresult {
inline const QString kSuccess = QStringLiteral("Success");
inline const QString kSuccessFeedback = QStringLiteral("SuccessFeedback");
inline const QString kSystemResetRequired = QStringLiteral("SystemResetRequired");
inline const QString kDeviceResetRequired = QStringLiteral("DeviceResetRequired");
inline const QString kResetRequired = QStringLiteral("ResetRequired");
inline const QString kAlreadyUpToDate = QStringLiteral("AlreadyUpToDate");
inline const QString kUpdateFailed = QStringLiteral("UpdateFailed");
inline const QString kUpdateRepositoryUnavailable = QStringLiteral("UpdateRepositoryUnavailable");
inline const QString kUpdateNotApplicable = QStringLiteral("UpdateNotApplicable");
inline const QString kUpdateBadParameter = QStringLiteral("UpdateBadParameter");
inline const QString kUpdateInvalidOS = QStringLiteral("UpdateInvalidOS");
inline const QString kUpdateInvalidFile = QStringLiteral("UpdateInvalidFile");
inline const QString kUpdateCancelled = QStringLiteral("UpdateCancelled");
inline const QString kUpdateDependencyFailure = QStringLiteral("UpdateDependencyFailure");
inline const QString kInternalError = QStringLiteral("InternalError");
inline const QString kTpmOverrideEnabled = QStringLiteral("FWFlashTPMOverrideEnabled");
} // namespace kavri::updateresult
