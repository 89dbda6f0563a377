#pragma once
// ACTIVATE: decides whether activation may happen now, asks the operator,
// moves the request to Activating and reboots the host through esxcli; also
// the host reboot and power-off of the controller task-queue path.
#include "CCommandExecutor.h"

#include <functional>

class CRebootCommandExecutor : public CCommandExecutor {
public:
    CRebootCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool prompt,
                           bool stateKeptByCaller);
    ~CRebootCommandExecutor() override;

    int execute() override;
    int performShutdown() override;
    void setResetServerTask(bool reset) override;
    void setRebootFlag(bool reboot) override;
    bool isCommandAllowed() override;

    bool rebootHostWithStatus(const QString &reason);
    bool powerOffHostWithStatus(const QString &reason);
    bool rebootHost(const QString &reason, int delaySeconds);
    bool powerOffHost(const QString &reason, int delaySeconds);

private:
    // Activating, the audit record, the host action, then its text; on a
    // failed action ActivateFailed with `failedId`.
    int carryOut(const QString &audit, const QString &taskQueueSuffix, const std::function<bool()> &hostAction,
                 const QString &doneText, const QString &failedText, int failedId);
    bool runHostCommand(const char *action, const QString &reason, int delaySeconds);

    bool m_prompt;
    bool m_stateKeptByCaller;
    bool m_rebootFlag = true;
    bool m_taskQueueRequest = false;
    bool m_writeStates = true;
};
