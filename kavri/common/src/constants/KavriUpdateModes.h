#pragma once
// Update-mode codes: which way the server is updated now and, on the
// controller's task-queue path, how far the queue has got.

namespace UpdateModes {
enum UpdateMode : int {
    // Only from examineTaskQueue: the task queue holds no entry.
    TaskQueueEmpty = 0,
    // The task queue was not readable; the mode cannot be determined.
    Undetermined = 1,
    // Queued updates are switched off or the task queue is empty.
    NoQueuedUpdate = 84,
    // The controller has no Redfish interface and no task queue (legacy update).
    LegacyUpdate = 85,
    // The task-queue modes share their values with the registry messages of
    // the same names.
    ZuvQueuedUpdatePending = 86,
    ZuvQueuedUpdateRebootRequired = 87,
    ZuvQueuedUpdateInProgress = 88,
    ZuvQueuedUpdateCompleted = 89,
};

// The controller's task queue is in use (86 to 89).
constexpr bool isTaskQueueMode(int mode) { return mode >= ZuvQueuedUpdatePending && mode <= ZuvQueuedUpdateCompleted; }
} // namespace UpdateModes
using UpdateMode = UpdateModes::UpdateMode;
