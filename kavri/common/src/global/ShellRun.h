#pragma once
// The shell runner behind CGlobal::runSystemCommand, for the common layer's
// own host queries that hand over their line as it is (UTF-8).
#include <QByteArray>

namespace kavri {

// Runs `line` with the system shell in a process group of its own, with the
// caller's stop handlers in place; `ended` tells that an end request ended
// it or kept it from starting. With `output` (an open file), the command's
// standard output is written to it, and its standard error too unless
// `outputOnly`. The raw wait status, -1 when it did not run. A `query` (a
// question to the host whose answer is read) is a wait like the others: it
// says what it waits for once it lasts and is ended, `ended` set, at a stop
// that comes while it runs or at the limit of a host command's run.
int runShellLine(const QByteArray &line, bool &ended, int output = -1, bool outputOnly = false, bool query = false);

} // namespace kavri
