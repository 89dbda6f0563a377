#include "MessageId.h"

#include "KavriRunResults.h"
#include "KavriUpdateModes.h"

#include <QHash>

static_assert(int(UpdateMode::ZuvQueuedUpdatePending) == int(MessageId::ZuvQueuedUpdatePending) &&
                  int(UpdateMode::ZuvQueuedUpdateRebootRequired) == int(MessageId::ZuvQueuedUpdateRebootRequired) &&
                  int(UpdateMode::ZuvQueuedUpdateInProgress) == int(MessageId::ZuvQueuedUpdateInProgress) &&
                  int(UpdateMode::ZuvQueuedUpdateCompleted) == int(MessageId::ZuvQueuedUpdateCompleted),
              "task-queue update modes are the values of their registry messages");
static_assert(int(RunResult::SuccessMessage) == int(MessageId::Success), "the success result is the success message");

QString messageIdToName(int value) {
    static const QHash<int, QString> names = {
        {MessageId::ComponentFailedToDeploy, QStringLiteral("ComponentFailedToDeploy")},
        {MessageId::QarnVrellUnSupportedOSError, QStringLiteral("QarnVrellUnSupportedOSError")},
        {MessageId::StateChangedInServerSettings, QStringLiteral("StateChangedInServerSettings")},
        {MessageId::Success, QStringLiteral("Success")},
        {MessageId::ClearStagingFailed, QStringLiteral("ClearStagingFailed")},
        {MessageId::InvalidBaselineUri, QStringLiteral("InvalidBaselineUri")},
        {MessageId::InvalidBaselineUriDetail, QStringLiteral("InvalidBaselineUriDetail")},
        {MessageId::InsufficientDiskSpace, QStringLiteral("InsufficientDiskSpace")},
        {MessageId::InsufficientDiskSpaceDetail, QStringLiteral("InsufficientDiskSpaceDetail")},
        {MessageId::VirtualMediaMountingFailed, QStringLiteral("VirtualMediaMountingFailed")},
        {MessageId::VirtualMediaBusy, QStringLiteral("VirtualMediaBusy")},
        {MessageId::BaselineUriIsNotAnTrova, QStringLiteral("BaselineUriIsNotAnTrova")},
        {MessageId::BaselineUriIsNotAnTrovaDetail, QStringLiteral("BaselineUriIsNotAnTrovaDetail")},
        {MessageId::FileCopyError, QStringLiteral("FileCopyError")},
        {MessageId::QarnVrellExecutionError, QStringLiteral("QarnVrellExecutionError")},
        {MessageId::QarnVrellInventoryFailed, QStringLiteral("QarnVrellInventoryFailed")},
        {MessageId::QarnVrellDeploymentFailed, QStringLiteral("QarnVrellDeploymentFailed")},
        {MessageId::QarnVrellVersionMismatch, QStringLiteral("QarnVrellVersionMismatch")},
        {MessageId::VrellRunningInstanceFound, QStringLiteral("VrellRunningInstanceFound")},
        {MessageId::StagingDirectoryValidationFailed, QStringLiteral("StagingDirectoryValidationFailed")},
        {MessageId::StagingDirectoryValidationFailedDetail, QStringLiteral("StagingDirectoryValidationFailedDetail")},
        {MessageId::StagingDirectoryCreationFailed, QStringLiteral("StagingDirectoryCreationFailed")},
        {MessageId::StagingDirectoryCreationFailedDetail, QStringLiteral("StagingDirectoryCreationFailedDetail")},
        {MessageId::StagingTimeOutOccurred, QStringLiteral("StagingTimeOutOccurred")},
        {MessageId::RebootError, QStringLiteral("RebootError")},
        {MessageId::RecoveryStageFailed, QStringLiteral("RecoveryStageFailed")},
        {MessageId::RecoveryDeployFailed, QStringLiteral("RecoveryDeployFailed")},
        {MessageId::UnknownDataInQarnServerSettings, QStringLiteral("UnknownDataInQarnServerSettings")},
        {MessageId::ScheduleMissed, QStringLiteral("ScheduleMissed")},
        {MessageId::UnsupportedModeForSchedule, QStringLiteral("UnsupportedModeForSchedule")},
        {MessageId::InvalidScheduleTime, QStringLiteral("InvalidScheduleTime")},
        {MessageId::StagedInOnDemandMode, QStringLiteral("StagedInOnDemandMode")},
        {MessageId::StagedInAutoMode, QStringLiteral("StagedInAutoMode")},
        {MessageId::DeployedInOnDemandMode, QStringLiteral("DeployedInOnDemandMode")},
        {MessageId::DeployedInAutoMode, QStringLiteral("DeployedInAutoMode")},
        {MessageId::RetryStageAtScheduleTime, QStringLiteral("RetryStageAtScheduleTime")},
        {MessageId::VrellSecurityVerficationFailed, QStringLiteral("VrellSecurityVerficationFailed")},
        {MessageId::ActivationFailed, QStringLiteral("ActivationFailed")},
        {MessageId::ActivationFailedDetail, QStringLiteral("ActivationFailedDetail")},
        {MessageId::ActivationFailedDueToMissingFiles, QStringLiteral("ActivationFailedDueToMissingFiles")},
        {MessageId::VrellDebrandedVersion, QStringLiteral("VrellDebrandedVersion")},
        {MessageId::VrellPreviousVersion, QStringLiteral("VrellPreviousVersion")},
        {MessageId::InstallFailedDueToMissingFiles, QStringLiteral("InstallFailedDueToMissingFiles")},
        {MessageId::CompSecurityVerficationFailed, QStringLiteral("CompSecurityVerficationFailed")},
        {MessageId::RebootDetectionFailed, QStringLiteral("RebootDetectionFailed")},
        {MessageId::WaitingForUpdateManagerInstruction, QStringLiteral("WaitingForUpdateManagerInstruction")},
        {MessageId::HigherKavriModeIsNeeded, QStringLiteral("HigherKavriModeIsNeeded")},
        {MessageId::ZuvQueuedUpdatePending, QStringLiteral("ZuvQueuedUpdatePending")},
        {MessageId::ZuvQueuedUpdateRebootRequired, QStringLiteral("ZuvQueuedUpdateRebootRequired")},
        {MessageId::ZuvQueuedUpdateInProgress, QStringLiteral("ZuvQueuedUpdateInProgress")},
        {MessageId::ZuvQueuedUpdateCompleted, QStringLiteral("ZuvQueuedUpdateCompleted")},
        {MessageId::LegacyAndZuvQueuedUpdatesRequested, QStringLiteral("LegacyAndZuvQueuedUpdatesRequested")},
        {MessageId::ZuvQueuedUpdateDisabled, QStringLiteral("ZuvQueuedUpdateDisabled")},
        {MessageId::VrellExecutionError, QStringLiteral("VrellExecutionError")},
        {MessageId::VrellInventoryFailed, QStringLiteral("VrellInventoryFailed")},
        {MessageId::VrellDeploymentFailed, QStringLiteral("VrellDeploymentFailed")},
        {MessageId::StagedInOnDemandZuvQueuedMode, QStringLiteral("StagedInOnDemandZuvQueuedMode")},
        {MessageId::StagedInAutoZuvQueuedMode, QStringLiteral("StagedInAutoZuvQueuedMode")},
        {MessageId::DeployedInOnDemandZuvQueuedMode, QStringLiteral("DeployedInOnDemandZuvQueuedMode")},
        {MessageId::DeployedInAutoZuvQueuedMode, QStringLiteral("DeployedInAutoZuvQueuedMode")},
        {MessageId::VrellVersionMismatchInHighSecurityMode, QStringLiteral("VrellVersionMismatchInHighSecurityMode")},
        {MessageId::SystemNotInMaintenanceMode, QStringLiteral("SystemNotInMaintenanceMode")},
        {MessageId::FailedDependencyComponent, QStringLiteral("FailedDependencyComponent")},
        {MessageId::RebootCouldNotBeHonored, QStringLiteral("RebootCouldNotBeHonored")},
        {MessageId::PendingRequestAccepted, QStringLiteral("PendingRequestAccepted")},
        {MessageId::VirtualMediaMountSuccesfull, QStringLiteral("VirtualMediaMountSuccesfull")},
        {MessageId::VirtualMediaMountRetry, QStringLiteral("VirtualMediaMountRetry")},
        {MessageId::CopyingRequiredFiles, QStringLiteral("CopyingRequiredFiles")},
        {MessageId::LaunchVrellStaging, QStringLiteral("LaunchVrellStaging")},
        {MessageId::LaunchVrellInstall, QStringLiteral("LaunchVrellInstall")},
        {MessageId::LaunchVrellVerify, QStringLiteral("LaunchVrellVerify")},
        {MessageId::StageComponent, QStringLiteral("StageComponent")},
        {MessageId::VerifyStagedFiles, QStringLiteral("VerifyStagedFiles")},
        {MessageId::RebootingSystem, QStringLiteral("RebootingSystem")},
        {MessageId::ComponentUptoDate, QStringLiteral("ComponentUptoDate")},
        {MessageId::ShutDownError, QStringLiteral("ShutDownError")},
        {MessageId::ShuttingDown, QStringLiteral("ShuttingDown")},
    };
    return names.value(value);
}

QStringList messageIdsOf(const HIntentList &list) {
    QStringList ids;
    for (const HSharedPtr &record : list) {
        if (!record)
            continue;
        bool ok = false;
        const QString id = record->getString(QStringLiteral("MessageID"), ok);
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}
