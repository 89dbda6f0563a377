#pragma once
// Works through the controller's update task queue from the host: performs
// the tasks that belong to the tool (component deployment, server reset,
// host power-off, waits), waits for the tasks the controller performs,
// writes each outcome back to the task, and at the end records the run's
// update-mode message and decides whether the host must be rebooted.
#include "CCommandExecutor.h"
#include "CZUVUpdateTask.h"

#include <QSharedPointer>

#include <memory>

class CInstall;
class CLumoAdapter;
class CSecurityUtility;
class CStagingFolder;

class CZUVQueuedUpdateExecutor : public CCommandExecutor {
public:
    enum TaskCommand { ApplyUpdate = 0, ResetServer, HostPoweroff, ResetBmc, HardPowerCycle, Wait, OtherCommand };
    enum class Schedule { Due, NotReached, Expired };

    CZUVQueuedUpdateExecutor(bool autoMode, bool internalRun, IKavriMetadataAccess *facade, CLumoAdapter *rest,
                             CCommandExecutorSharedPtr clearStaging, CCommandExecutorSharedPtr reboot,
                             QSharedPointer<CSecurityUtility> security, bool rebootAllowed, bool offline,
                             const QString &returnCodeText);
    ~CZUVQueuedUpdateExecutor() override;

    bool isCommandAllowed() override;
    int execute() override;
    bool checkActivationState() override;

    static int toTaskCommand(const QString &command);
    static bool isUpdatableByAgent(const HSharedPtr &record);
    static bool isUpdatableByUefiOnly(const HSharedPtr &task);
    // Due, not reached or expired against the controller's clock `now`
    // (ISO 8601); unreadable times take no part.
    static Schedule scheduleAt(const HSharedPtr &task, const QString &now);
    Schedule checkTaskSchedule(const HSharedPtr &task);
    static bool isNewerVersion(const QString &available, const QString &installed);
    static QString resultLogTail(const QString &text);
    static QString taskStateForResult(int result);
    static bool isTaskResultFailure(const HSharedPtr &task);
    static bool isSystemResetRequired(const HSharedPtr &task);
    // The file `FileName` names: an absolute name at that path, a relative
    // one below the held staging folder; missing folders are made. A link at
    // the path is removed, never followed; the file is replaced whole (a new
    // one 0600). Never anywhere in the tool's tree or its settings (decided
    // on the host's name, links followed), but for the staging folder.
    // False (logged) for a refused name and for a failed write.
    static bool writeComponentConfigurationFile(const CStagingFolder *staging, const CHIntent &configuration);

private:
    // The walk's verdict for one member.
    enum class Walk { Next, Stop };
    // A task action's result when a stop came before its work began.
    static constexpr int kStoppedBeforeWork = -2;

    Walk walkMember(const HSharedPtr &member);
    void endOfRun();
    void logCumulative();
    void rebootBookkeeping(const HSharedPtr &task);
    int patch(const QString &uri);
    void clearBody();
    void setBody(const QString &state, const QString &resultLog, const QString &messageId);
    QString bodyJson() const;

    // Queued component deployment and resumption.
    int executeApplyUpdateTask(const HSharedPtr &task, qint64 limitMs);
    int failTask(const QString &messageId);
    int completeSelfUpdateTask(const HSharedPtr &task);
    int recoverInterruptedTask(const HSharedPtr &task);
    bool isSelfUpdatePending();

    // Waits, resets and power actions.
    int waitForControllerTask(const QString &uri, int &lastState);
    int executeResetServerTask(bool permitted);
    int performHostPowerOff();
    bool isRequestedRebootPerformed();
    void writeBootTime();

    // Taking over and resuming tool tasks.
    Walk takeOverToolTask(const HSharedPtr &task, const QString &uri, qint64 limitMs);
    // After a stop: the task taken over goes back to Pending, for the next
    // walk to take it up; the walk stops.
    Walk putBack(const QString &uri);
    Walk resumeToolTask(const HSharedPtr &task, const QString &uri);

    void show(const QString &text, int severity = 0, bool audit = false);
    void logInfo(const QString &text, bool audit);
    QString stored(const QString &classKey, const char *member);
    void setMessageId(int code);

    CLumoAdapter *m_rest;
    CCommandExecutorSharedPtr m_clearStaging;
    CCommandExecutorSharedPtr m_reboot;
    QSharedPointer<CSecurityUtility> m_security;
    bool m_rebootAllowed;
    bool m_offline;
    QString m_returnCodeText;
    std::unique_ptr<CZUVUpdateTask> m_tasks;
    std::unique_ptr<CInstall> m_install;
    HSharedPtr m_body;

    QString m_stagingDirectory;
    bool m_cumulativeReboot = false;
    bool m_cumulativeFailure = false;
    int m_updateModeCode = 1;
    bool m_executeHostPowerOffTask = false;
    bool m_firstTaskHandled = false;
    bool m_rebootSeen = false;
    bool m_pendingFirmwareTask = false;
    int m_lastResult = 0;
    int m_lastReadResult = 0;
};
