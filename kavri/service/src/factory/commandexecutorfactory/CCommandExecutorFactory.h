#pragma once
// Builds the one executor of a command index, with its inner executors.
#include "CCommandExecutor.h"
#include "CQarnToolsLinuxServiceManager.h"
#include "KavriCommandIndexes.h"

#include <functional>

class CInstallCommandExecutor;
class CZUVQueuedUpdateExecutor;
class CSecurityUtility;

class CCommandExecutorFactory {
public:
    struct ApplicationHooks;
    CCommandExecutorFactory(IKavriMetadataAccess *facade, IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                            bool serviceRun, bool cindra, bool quiet, bool queuedMode);
    // As above, with the application's steps the deploy executors call.
    CCommandExecutorFactory(IKavriMetadataAccess *facade, IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                            bool serviceRun, bool cindra, bool quiet, bool queuedMode, ApplicationHooks hooks);
    ~CCommandExecutorFactory();

    // True when an executor was stored in `executor`; false, leaving it as it
    // was, when none can be built for the index here. Throws
    // std::runtime_error for an index outside the command table.
    bool createExecutors(int commandIndex, HIntentList parameters, CCommandExecutorSharedPtr &executor, bool installer);

    static CCommandExecutorSharedPtr createBackupExporter(bool serviceRun, bool internalBackup, const QString &fileName,
                                                          IKavriMetadataAccess *facade, bool exportEverything);
    // The file a backup of the given name is written to.
    static QString backupFilePath(const QString &fileName);

    static bool parseAppAccountCredentials(const HIntentList &parameters, QString &user, QString &password);
    static void parseDeployOptions(const HIntentList &parameters, bool &noAutoVerify, bool &offlineHighSecurity);
    static bool hasParameter(const HIntentList &parameters, const QString &name);
    static bool firstParameterIs(const HIntentList &parameters, const QString &name, QString *value = nullptr);

    // What the deploy executors borrow from the application object, which
    // hands them to every factory it builds.
    struct ApplicationHooks {
        // Restores "../config/backup_cfg_installing.dat" once the engine has run.
        std::function<void(bool serviceRun, IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                           IStateSyncAccess *stateSync, bool cindra)>
            restoreInstallingBackup;
        // An internal IMPORTCONFIG of a settings file; 0 on success.
        std::function<int(bool serviceRun, IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                          IStateSyncAccess *stateSync, bool cindra, const QString &file, bool importEverything)>
            importBackupConfiguration;
        // The internal "mode=autostage" SET.
        std::function<void(IKavriMetadataAccess *facade, IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                           bool cindra, bool internalCall)>
            runSetAutoStage;
        // The controller-queue runner.
        std::function<int(bool internalCall, IKavriMetadataAccess *facade, IControllerRestAccess *rest,
                          IStateSyncAccess *stateSync, bool cindra, const QString &returnCode)>
            runZuvQueuedUpdate;
    };

private:
    // Deploy, deploy-finish and verify.
    bool createDeployExecutor(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor);
    bool createOfflineHighSecurityDeploy(CCommandExecutorSharedPtr &executor);
    void writeVerifyField(int commandIndex, const HIntentList &parameters);
    // The verify step over a deregister executor that shares `manager`.
    CCommandExecutorSharedPtr buildVerifyExecutor(const CQarnToolsServiceManagerSharedPtr &manager, bool afterDeploy,
                                                  bool forceActivate);
    CCommandExecutorSharedPtr buildRegisterExecutor(const CQarnToolsServiceManagerSharedPtr &manager, bool chain);
    // The objects of one update command, each built once and shared by the
    // executors that use it.
    struct UpdateWiring {
        CCommandExecutorSharedPtr stage, reboot, registration, verify;
        QSharedPointer<CInstallCommandExecutor> install;
    };
    // `chain`: the register and verify steps of a deploy command's wiring
    // (not the recovery's).
    UpdateWiring buildUpdateWiring(bool rebootAfter, bool cindra, bool confirmReboot, bool rebootQueued, bool chain);
    // The staging-folder clear that other commands run as their step;
    // `allowAlways`: it clears in every request state, past the state gate.
    CCommandExecutorSharedPtr buildClearStagingStep(bool allowAlways) const;
    // The stage run over the baseline mounter, with its clear-staging step.
    CCommandExecutorSharedPtr buildStageExecutor(bool cindra, bool queuedMode,
                                                 QSharedPointer<CSecurityUtility> security);
    // Writes the status report into the deploy results file.
    std::function<bool(const QString &)> deployReportWriter() const;
    CCommandExecutorSharedPtr buildFinishExecutor(const QString &returnCode, bool postInstallInit);
    // The controller task-queue wirings.
    bool createQueuedExecutor(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor);
    // ACTIVATE: the reboot executor, asking first unless `confirm` is false.
    void createActivation(bool confirm, CCommandExecutorSharedPtr &executor);
    QSharedPointer<CZUVQueuedUpdateExecutor> buildQueuedExecutor(bool rebootAllowed, bool cindra,
                                                                 const QString &returnCode,
                                                                 const CCommandExecutorSharedPtr &reboot);
    // The settings, schedule, activation, service and status executors.
    static bool isSettingsIndex(int commandIndex);
    bool createSettingsExecutor(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor);
    // The SET executor with its register, stop and backup executors; with
    // `restore` it applies an imported configuration.
    CCommandExecutorSharedPtr buildSetExecutor(const HIntentList &parameters, bool quiet, bool restore);
    // The automatic-deploy chain headed by the schedule executor.
    bool createAutoDeployExecutor(const HIntentList &parameters, CCommandExecutorSharedPtr &executor);
    // IMPORTCONFIG and IMPORTCONFIGFROMTROVA over a restoring SET executor.
    bool createImportExecutor(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor);

    IKavriMetadataAccess *m_facade;
    IControllerRestAccess *m_rest;
    IStateSyncAccess *m_stateSync;
    bool m_serviceRun;
    bool m_cindra;
    bool m_quiet;
    bool m_queuedMode;
    ApplicationHooks m_app;
};
