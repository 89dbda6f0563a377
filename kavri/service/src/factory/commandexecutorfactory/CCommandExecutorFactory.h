#pragma once
// Builds the one executor of a command index, with its inner executors.
#include "CCommandExecutor.h"
#include "KavriCommandIndexes.h"

#include <functional>

class CInstallCommandExecutor;
class CZUVQueuedUpdateExecutor;
class CSecurityUtility;

class CCommandExecutorFactory {
public:
    CCommandExecutorFactory(IKavriMetadataAccess *facade, IControllerRestAccess *rest, IStateSyncAccess *stateSync,
                            bool serviceRun, bool cindra, bool quiet, bool queuedMode);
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
    // installs them when it is built, before any executor runs.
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
    static void setApplicationHooks(ApplicationHooks hooks);

private:
    // Deploy, deploy-finish and verify.
    bool createDeployExecutor(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor);
    bool createOfflineHighSecurityDeploy(CCommandExecutorSharedPtr &executor);
    void writeVerifyField(int commandIndex, const HIntentList &parameters);
    CCommandExecutorSharedPtr buildVerifyExecutor(bool afterDeploy, bool forceActivate);
    // `chain`: the register and verify steps of a deploy command's wiring
    // (not the recovery's).
    QSharedPointer<CInstallCommandExecutor> buildInstallExecutor(bool rebootAfter, bool cindra, bool confirmReboot,
                                                                 bool rebootQueued, bool chain);
    CCommandExecutorSharedPtr buildRegisterExecutor(bool chain);
    // The stage run over the baseline mounter, with its staging-folder cleaner.
    CCommandExecutorSharedPtr buildStageExecutor(bool cindra, bool queuedMode,
                                                 QSharedPointer<CSecurityUtility> security);
    // Writes the status report into the deploy results file.
    std::function<void(const QString &)> deployReportWriter() const;
    CCommandExecutorSharedPtr buildFinishExecutor(const QString &returnCode, bool postInstallInit);
    // The controller task-queue wirings.
    bool createQueuedExecutor(int commandIndex, const HIntentList &parameters, CCommandExecutorSharedPtr &executor);
    bool createQueuedActivation(CCommandExecutorSharedPtr &executor);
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
};
