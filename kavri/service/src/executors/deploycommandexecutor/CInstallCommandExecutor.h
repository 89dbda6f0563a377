#pragma once
// CInstallCommandExecutor: the DEPLOY and DEPLOYREBOOT commands and the
// deploy step of the automatic modes. Stages first when the request is not
// staged yet, checks the staged engine and components, runs the engine in
// deploy mode and hands over to the deploy completion.
#include "CCommandExecutor.h"
#include "DeployCompletion.h"

#include <functional>

class CQarnVrellAdapter;

class CInstallCommandExecutor : public CCommandExecutor {
public:
    // 0 when the package at the path carries a good signature.
    using PackageCheck = std::function<int(const QString &packagePath)>;

    // The four inner executors are required; a missing package check fails
    // every self-update.
    CInstallCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                            CCommandExecutorSharedPtr stageExecutor, CCommandExecutorSharedPtr rebootExecutor,
                            CCommandExecutorSharedPtr registerExecutor, CCommandExecutorSharedPtr verifyExecutor,
                            PackageCheck packageCheck, bool rebootAfterDeploy, bool offline);
    ~CInstallCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    // The settings backup taken just before the engine runs, and the writer
    // of the deploy results report; either may be left empty.
    void setDeploySupport(CCommandExecutorSharedPtr settingsBackup,
                          std::function<bool(const QString &path)> reportWriter) {
        m_settingsBackup = std::move(settingsBackup);
        m_reportWriter = std::move(reportWriter);
    }
    // Restores the settings backup once the engine has run; may be left empty.
    void setBackupRestorer(std::function<void()> restorer) { m_restoreBackup = std::move(restorer); }

private:
    int stageIfPending(const QString &status, const QStringList &additionalIds);
    int handleSelfUpdate(const QString &staging);
    bool verifyStagedFiles(CQarnVrellAdapter &adapter);
    int reportVersionCheckFailure(int code);
    void cleanEngineDatabaseJournals(CQarnVrellAdapter &adapter, const QString &staging);
    int runInstall(CQarnVrellAdapter &adapter);
    void gatherDeployLogs(const QString &staging, bool newEngine);
    int reportNotAllowed();
    int failInstall(int code, const QString &text, QList<int> extra = {}, QList<QStringList> args = {});

    CCommandExecutorSharedPtr m_stage;
    CCommandExecutorSharedPtr m_reboot;
    CCommandExecutorSharedPtr m_register;
    CCommandExecutorSharedPtr m_verify;
    CCommandExecutorSharedPtr m_settingsBackup;
    std::function<bool(const QString &path)> m_reportWriter;
    std::function<void()> m_restoreBackup;
    PackageCheck m_packageCheck;
    bool m_rebootAfterDeploy;
    bool m_offline;
};
