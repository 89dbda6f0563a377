#pragma once
// State of one SET run, shared by the units of the SET executor.
#include "CSetCommandExecutor.h"

struct CSetCommandExecutor::Run {
    HSharedPtr tool, settings;
    QString settingsBuffer, toolBuffer;
    bool toolChanged = false, settingsChanged = false;
    bool baselinePending = false;
    bool registerRequest = false, deregisterRequest = false;
    bool removalRequest = false;
    QString previousDirectory;
    bool modeSeen = false;
    // MODE named the mode in force: nothing to do, and no refusal.
    bool modeUnchanged = false;
    // The mode before this run changed it (empty when it did not): stored
    // again when the service it asks for does not start.
    QString previousMode;
    // Of the writes and follow-up actions.
    int exitCode = 0;
    // The last refused value, 0 when none was.
    int refusal = 0;
};
