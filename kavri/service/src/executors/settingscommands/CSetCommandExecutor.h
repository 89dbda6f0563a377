#pragma once
// SET: applies name=value settings to the tool and settings records, writes
// each changed record back once, and carries out the follow-up actions
// (request back to Pending, service registration or removal, removal of the
// previous staging folder, backup of the configuration).
#include "CCommandExecutor.h"

class CSetCommandExecutor : public CCommandExecutor {
public:
    // The three executors may be null: a missing one is not run.
    CSetCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, const HIntentList &parameters,
                        const CCommandExecutorSharedPtr &registerExecutor,
                        const CCommandExecutorSharedPtr &deregisterExecutor,
                        const CCommandExecutorSharedPtr &backupExporter, bool restore);
    ~CSetCommandExecutor() override;

    int execute() override;
    void setParameters(const HIntentList &parameters) override;

    // Exit codes of a run that applied and wrote what it could but refused a
    // value: 15 by its state check, 16 by its value check.
    enum Refusal : int { RefusedByState = 15, RefusedValue = 16 };
    // The exit code of a run: a failed write or follow-up action (`outcome`)
    // first, else the last refusal, else 0. A refusal is never success.
    static int exitCodeOf(int outcome, int refusal) { return outcome != 0 ? outcome : refusal; }
    static bool isRefusal(int exitCode) { return exitCode == RefusedByState || exitCode == RefusedValue; }

private:
    struct Run;
    bool isAllowed(int key, const QString &value, Run &run);
    bool isModeTransitionAllowed(const QString &requested);

    bool setMode(QString requested, CHIntent &tool, QString &buffer, Run &run);
    bool setStagingDirectory(const QString &previous, const QString &given, CHIntent &tool, QString &buffer, Run &run);
    void removePreviousStagingDirectory(const QString &previous);
    // Stores `previous` as the mode again: the service the change asked for
    // did not start.
    void keepPreviousMode(const QString &previous);
    bool setPollingInterval(int value, CHIntent &tool, QString &buffer);
    bool setStageRetryCount(int value, CHIntent &settings, QString &buffer);
    bool setFlag(const QString &member, const QString &value, CHIntent &settings, QString &buffer);
    bool setReportedFlag(bool queued, const QString &value, CHIntent &settings, QString &buffer);
    bool setRebootOptions(const QString &action, const QString &message, int delay, CHIntent &settings,
                          QString &buffer);
    bool setOptionSet(bool force, const QString &value, CHIntent &settings, QString &buffer);
    bool setBaselineUri(const QString &value, CHIntent &settings, QString &buffer, bool &pending, bool internal);
    bool setPlain(int key, const QString &value, CHIntent &tool, CHIntent &settings);
    bool storeBaselineUserInfo();

    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_register;
    CCommandExecutorSharedPtr m_deregister;
    CCommandExecutorSharedPtr m_backup;
    bool m_restore;
    bool m_selfUpdateRun = false;
    // A new baseline URI: kept in the credential store before the settings
    // are written, beside the value the page held before.
    bool m_userInfoPending = false;
    QString m_baselineUri;
    QString m_previousBaseline;
};
