#pragma once
// CInstallFinishCommandExecutor: the DEPLOYFINISH command. Waits for an
// engine an earlier process started and completes its deploy, completes a
// self-update of the tool's own component, and runs the initialisation
// after the tool's package was installed.
#include "CCommandExecutor.h"

#include <functional>

// The application-level steps the finish hands work to; every one is
// required.
struct FinishHooks {
    // Imports a settings file; 0 on success.
    std::function<int(const QString &path)> importConfiguration;
    // Re-enables the automatic stage mode (the internal set command).
    std::function<void()> restoreAutoStage;
    // The controller-queue runner of the Halvarn update mode.
    std::function<int(const QString &returnCode)> runQueuedUpdate;
    // True when the controller is of the Redfish generation.
    std::function<bool()> isRedfishGeneration;
    // Writes the status report into the deploy results file; true when
    // this call wrote it.
    std::function<bool(const QString &path)> writeReport;
};

class CInstallFinishCommandExecutor : public CCommandExecutor {
public:
    CInstallFinishCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                  CCommandExecutorSharedPtr rebootExecutor, CCommandExecutorSharedPtr registerExecutor,
                                  CCommandExecutorSharedPtr verifyExecutor,
                                  CCommandExecutorSharedPtr registerProviderExecutor,
                                  CCommandExecutorSharedPtr deployExecutor, const QString &returnCode,
                                  bool postInstallInit, bool rebootAfterFinish, bool offline, FinishHooks hooks);
    ~CInstallFinishCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override { return true; }

    void updateKavriStatus(CHIntent &inventory, bool success);
    // True while the process of the id runs the engine (a reused id of
    // another program does not count).
    static bool isEngineProcess(int pid);

private:
    int waitForEngineExit();
    void completeSelfUpdate();
    bool performInstallInitialisation();
    void removeOldStagingDirectoryLock();
    int importIfPresent(const QString &path, const char *what);

    CCommandExecutorSharedPtr m_reboot;
    CCommandExecutorSharedPtr m_register;
    CCommandExecutorSharedPtr m_verify;
    CCommandExecutorSharedPtr m_registerProvider;
    CCommandExecutorSharedPtr m_deploy;
    QString m_returnCode;
    bool m_postInstallInit;
    bool m_rebootAfterFinish;
    bool m_offline;
    FinishHooks m_hooks;
};
