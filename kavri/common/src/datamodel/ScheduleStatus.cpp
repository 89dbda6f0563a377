#include "ScheduleStatus.h"

namespace kavri::datamodel {

QString scheduleStatusWord(int code) {
    switch (code) {
    case 2:
        return QStringLiteral("Pending");
    case 3:
        return QStringLiteral("CouldNotHonor");
    case 4:
        return QStringLiteral("WaitingForStageAndDeploy");
    case 5:
        return QStringLiteral("WaitingForRetryStageAndDeploy");
    case 6:
        return QStringLiteral("WaitingForDeploy");
    case 7:
        return QStringLiteral("ScheduleDeployInProgress");
    case 8:
        return QStringLiteral("Completed");
    default:
        return QStringLiteral("Idle");
    }
}

QString scheduleStatusText(int code) {
    switch (code) {
    case 2:
    case 4:
    case 5:
    case 6:
        return QStringLiteral("Waiting");
    case 3:
        return QStringLiteral("Missed");
    case 7:
        return QStringLiteral("In Progress");
    case 8:
        return QStringLiteral("Completed");
    default:
        return QStringLiteral("Idle");
    }
}

} // namespace kavri::datamodel
