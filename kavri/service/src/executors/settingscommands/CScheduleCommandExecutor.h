#pragma once
// Head of the automatic chain: carries a scheduled deploy out against the
// controller's clock, running the chain's stage and deploy executors.
#include "CCommandExecutor.h"

class CScheduleCommandExecutor : public CCommandExecutor {
public:
    CScheduleCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                             const CCommandExecutorSharedPtr &stageExecutor,
                             const CCommandExecutorSharedPtr &deployExecutor);
    ~CScheduleCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override;

private:
    int performScheduleStage();
    int performScheduleDeploy();
    bool minutesToScheduleTime(qint64 &minutes);
    bool isScheduleTimePassed();
    bool isScheduleTimeArrived();
    bool isAutoDeployMode();
    bool isBaselineUriChanged();
    bool wasScheduleOverridden();
    void reportScheduleFailure(int messageId, const QList<QStringList> &arguments = {});
    void afterDeploy();
    int processPendingSchedule();
    int processWaitingForDeploy();
    int processWaitingForStageAndDeploy();
    int notArrived();

    CCommandExecutorSharedPtr m_stage;
    CCommandExecutorSharedPtr m_deploy;
    QString m_controllerTime;
};
