#pragma once
// The request states a settings page may hold besides "Idle", in order.
#include <QStringList>

namespace kavri::requeststate {
inline const QStringList kRequestStates = {
    QStringLiteral("Pending"),       QStringLiteral("Staging"),        QStringLiteral("Staged"),
    QStringLiteral("StageFailed"),   QStringLiteral("Installing"),     QStringLiteral("InstalledPendingReboot"),
    QStringLiteral("InstallFailed"), QStringLiteral("Activating"),     QStringLiteral("ActivateFailed"),
    QStringLiteral("Activated"),     QStringLiteral("ScheduleFailed"), QStringLiteral("Scheduled")};
} // namespace kavri::requeststate
