#pragma once
// Whether the host has booted since a recorded boot time ("yyyyMMddhhmmss").
#include <QDateTime>
#include <QString>

namespace boottime {

enum class Since { Later, Same, Earlier, Unknown };

// Later: the current boot lies more than 5 seconds after the recorded one
// (a reboot happened); Same: within 5 seconds; Earlier: before it. Unknown
// when either time is missing or unreadable; that never counts as a reboot.
Since compare(const QString &recorded, const QDateTime &current);

// The host's current boot time; invalid when it cannot be read.
QDateTime currentBootTime();

} // namespace boottime
