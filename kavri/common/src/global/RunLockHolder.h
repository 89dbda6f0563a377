#pragma once
// Who holds the run lock of CGlobal (lockFileForConcurrency): while a process
// holds it, its process id stands in the lock file.

namespace kavri {

// Called once the lock could not be taken: whether what holds it is a live
// process that this process descends from (its parent, or a parent of
// that, and so on; never process 1).
bool runLockHeldByAncestor();

} // namespace kavri
