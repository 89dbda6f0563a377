#pragma once
// Messages of the tool's message registry and their registry names.
#include "HIntent.h"

#include <QString>
#include <QStringList>

// The enumerators live in their own namespace; write MessageId::Success.
namespace MessageIds {
enum MessageId {
    ComponentFailedToDeploy = 7,
    QarnVrellUnSupportedOSError = 8,
    StateChangedInServerSettings = 17,
    Success = 34,
    ClearStagingFailed = 35,
    InvalidBaselineUri = 36,
    InvalidBaselineUriDetail = 37,
    InsufficientDiskSpace = 38,
    InsufficientDiskSpaceDetail = 39,
    VirtualMediaMountingFailed = 40,
    VirtualMediaBusy = 41,
    BaselineUriIsNotAnTrova = 43,
    BaselineUriIsNotAnTrovaDetail = 44,
    FileCopyError = 45,
    QarnVrellExecutionError = 46,
    QarnVrellInventoryFailed = 47,
    QarnVrellDeploymentFailed = 48,
    QarnVrellVersionMismatch = 49,
    VrellRunningInstanceFound = 50,
    StagingDirectoryValidationFailed = 51,
    StagingDirectoryValidationFailedDetail = 52,
    StagingDirectoryCreationFailed = 53,
    StagingDirectoryCreationFailedDetail = 54,
    StagingTimeOutOccurred = 55,
    RebootError = 56,
    RecoveryStageFailed = 57,
    RecoveryDeployFailed = 58,
    UnknownDataInQarnServerSettings = 59,
    ScheduleMissed = 64,
    UnsupportedModeForSchedule = 65,
    InvalidScheduleTime = 66,
    StagedInOnDemandMode = 67,
    StagedInAutoMode = 68,
    DeployedInOnDemandMode = 69,
    DeployedInAutoMode = 70,
    RetryStageAtScheduleTime = 71,
    VrellSecurityVerficationFailed = 73,
    ActivationFailed = 74,
    ActivationFailedDetail = 75,
    ActivationFailedDueToMissingFiles = 76,
    VrellDebrandedVersion = 77,
    VrellPreviousVersion = 78,
    InstallFailedDueToMissingFiles = 79,
    CompSecurityVerficationFailed = 80,
    RebootDetectionFailed = 81,
    WaitingForUpdateManagerInstruction = 82,
    HigherKavriModeIsNeeded = 83,
    ZuvQueuedUpdatePending = 86,
    ZuvQueuedUpdateRebootRequired = 87,
    ZuvQueuedUpdateInProgress = 88,
    ZuvQueuedUpdateCompleted = 89,
    LegacyAndZuvQueuedUpdatesRequested = 90,
    ZuvQueuedUpdateDisabled = 91,
    VrellExecutionError = 101,
    VrellInventoryFailed = 102,
    VrellDeploymentFailed = 103,
    StagedInOnDemandZuvQueuedMode = 104,
    StagedInAutoZuvQueuedMode = 105,
    DeployedInOnDemandZuvQueuedMode = 106,
    DeployedInAutoZuvQueuedMode = 107,
    VrellVersionMismatchInHighSecurityMode = 108,
    SystemNotInMaintenanceMode = 109,
    FailedDependencyComponent = 111,
    RebootCouldNotBeHonored = 113,
    PendingRequestAccepted = 114,
    VirtualMediaMountSuccesfull = 115,
    VirtualMediaMountRetry = 116,
    CopyingRequiredFiles = 117,
    LaunchVrellStaging = 118,
    LaunchVrellInstall = 119,
    LaunchVrellVerify = 120,
    StageComponent = 121,
    VerifyStagedFiles = 122,
    RebootingSystem = 123,
    ComponentUptoDate = 126,
    ShutDownError = 129,
    ShuttingDown = 130,
};
} // namespace MessageIds
using MessageId = MessageIds::MessageId;

// Registry name of a message value; empty for a value without a name.
QString messageIdToName(int value);

// The "MessageID" texts of the records of `list`, in order; null records and
// records without one are passed over.
QStringList messageIdsOf(const HIntentList &list);
