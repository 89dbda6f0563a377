#pragma once
// What follows an engine deploy run: results into the stored inventory, the
// request's final state, the outcome on the console, the preparation of the
// verification after the reboot, and activation (verify or reboot).
#include "CCommandExecutor.h"

#include <functional>

struct DeployCompletionLinks {
    IKavriMetadataAccess *facade = nullptr;
    bool offline = false;
    bool rebootAfterDeploy = false;
    // The executors that built the links hold all three.
    CCommandExecutorSharedPtr registerExecutor;
    CCommandExecutorSharedPtr rebootExecutor;
    CCommandExecutorSharedPtr verifyExecutor;
    // Writes the status report into the file; true when this call wrote it.
    // May be empty.
    std::function<bool(const QString &path)> writeReport;
    // Restores the settings backup taken before the engine ran; may be empty.
    std::function<void()> restoreBackup;
};

// The file the deploy results report is written to: in the folder "logs"
// of the working directory.
QString deployResultsReportPath();

int completeDeployment(CCommandExecutor &executor, const DeployCompletionLinks &links);
// An engine still running after its limit: the request fails, the engine is
// left running.
int reportEngineTimeout(CCommandExecutor &executor, bool newEngine);
// The failure report of a deploy; `code` 7 names the failed components.
int reportDeployFailure(CCommandExecutor &executor, bool newEngine, int code, const QStringList &failedComponents);
