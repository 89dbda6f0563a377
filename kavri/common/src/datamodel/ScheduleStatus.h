#pragma once
// Words and display texts of the schedule status codes, shared by the local
// store and the controller namespace layer.
#include <QString>

namespace kavri::datamodel {

// "Pending", "CouldNotHonor", ..., "Completed"; "Idle" for any other code.
QString scheduleStatusWord(int code);
// "Waiting", "Missed", "In Progress", "Completed"; "Idle" for any other code.
QString scheduleStatusText(int code);

} // namespace kavri::datamodel
