// Taking over and performing due tool tasks, and resuming tool tasks that an
// earlier run left in progress.
#include "CZUVQueuedUpdateExecutor.h"
#include "QueuedCommon.h"

#include "BootTime.h"
#include "CGlobal.h"
#include "KavriRestConstants.h"
#include "MessageId.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"

#include <chrono>

using namespace queued;

CZUVQueuedUpdateExecutor::Walk CZUVQueuedUpdateExecutor::takeOverToolTask(const HSharedPtr &task, const QString &uri,
                                                                          qint64 limitMs) {
    const QString requestor = stored(kTool, "OperationRequestor");
    if (!m_firstTaskHandled) {
        m_firstTaskHandled = true;
        m_facade->setString(kSettings, QStringLiteral("InstallOrStageOccurredViaMode"),
                            m_serviceRun ? QStringLiteral("DeployedInAutoZuvQueuedMode")
                                         : QStringLiteral("DeployedInOnDemandZuvQueuedMode"));
        if (same(requestor, "OS Administrator")) {
            m_updateModeCode = 88;
            setMessageId(88);
        }
    }
    clearBody();
    KAVRI_LOG(CLogger::Error, QStringLiteral("Debug log: KAVRI_OS_VMWARE_ALL"));
    const bool autoDeployReboot = same(stored(kTool, "Mode"), "autodeployreboot");
    const bool maintenance = m_facade->getBool(kTool, QStringLiteral("IsMaintenanceModeSet"));
    const QString commandText = member(task, "command");
    const int command = toTaskCommand(commandText);
    const bool orvanta = same(requestor, "Orvanta");
    logInfo(QStringLiteral("Operation Requestor: %1 Kavri mode is autodeployreboot?: %2  isMaintenanceModeset? :%3 "
                           "l_command: %4 requestor_orvanta? : %5")
                .arg(requestor)
                .arg(autoDeployReboot ? 1 : 0)
                .arg(maintenance ? 1 : 0)
                .arg(commandText)
                .arg(orvanta ? 1 : 0),
            true);
    int patchResult = 0;
    if (command == HostPoweroff && orvanta && autoDeployReboot && !maintenance) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("setting executeHostPowerOffTask to false"));
        show(QStringLiteral("Kavri is in Autodeployreboot mode and HostPoweroff request encountered. But, ESXi OS is "
                            "not in maintenance mode"),
             0, true);
        kavri::platform::StopAwareWait hold(
            [] { return std::string("the appliance to move the update request to InstalledPendingReboot"); });
        if (!hold.pause(kavri::platform::scaled(std::chrono::milliseconds(120000)))) {
            // Nothing was written: the task stays Pending.
            m_executeHostPowerOffTask = false;
            return Walk::Stop;
        }
        m_facade->syncFromLumoToDB(true, true);
        if (!same(stored(kSettings, "RequestStatus"), "InstalledPendingReboot")) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Orvo Has not changed the state to InstalledPendingReboot Yet"));
        } else {
            m_facade->setString(kSettings, QStringLiteral("MessageID"),
                                messageIdToName(MessageId::SystemNotInMaintenanceMode));
            if (m_facade->syncToolToOrvoInHalvarnMode(true, false) != 0)
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to patch Maintenance mode information to Orvo"));
            else
                KAVRI_LOG(CLogger::Info, QStringLiteral("Patch Maintenance mode information to Orvo namespace"));
        }
        m_executeHostPowerOffTask = false;
    } else {
        logInfo(QStringLiteral("Component state set from %1 to %2").arg("Pending", "InProgress"), true);
        setBody(QStringLiteral("InProgress"), QStringLiteral("!KAVRI!"), QString());
        patchResult = patch(uri);
        m_executeHostPowerOffTask = true;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("executeHostPowerOffTask %1").arg(m_executeHostPowerOffTask ? 1 : 0));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Querying %1").arg(uri));
    logInfo(QStringLiteral("Content : %1").arg(bodyJson()), true);
    if (patchResult != 0) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Updating task queue item failed with return code %1").arg(patchResult));
        return Walk::Stop;
    }
    logInfo(QStringLiteral("Executing command %1").arg(commandText), true);
    int result = 0;
    bool stopAfter = false;
    switch (command) {
    case ApplyUpdate:
        result = executeApplyUpdateTask(task, limitMs);
        if (result == kStoppedBeforeWork)
            return putBack(uri);
        break;
    case ResetServer: {
        if (kavri::platform::stopRequested())
            return putBack(uri);
        show(QStringLiteral("Processing Reset server request and overriding present Kavri settings"), 0, true);
        setBody(QStringLiteral("Complete"), QString(), QString());
        patch(uri);
        result = executeResetServerTask(true);
        // Also when a second stop signal ended the host's reset command.
        if (result == kStoppedBeforeWork || kavri::platform::endRequested())
            return putBack(uri);
        // Only a reset that was really started counts as done.
        setBody(QString(), QString(),
                result == MessageId::Success ? QStringLiteral("Success") : QStringLiteral("UpdateFailed"));
        stopAfter = true;
        break;
    }
    case HostPoweroff:
        if (!m_executeHostPowerOffTask)
            break;
        if (kavri::platform::stopRequested())
            return putBack(uri);
        show(QStringLiteral("Processing HostPoweroff server request and overriding present Kavri settings"), 0, true);
        setBody(QStringLiteral("Complete"), QString(), QString());
        patch(uri);
        result = performHostPowerOff();
        if (kavri::platform::endRequested())
            return putBack(uri);
        setBody(QString(), QString(),
                result == MessageId::Success ? QStringLiteral("Success") : QStringLiteral("UpdateFailed"));
        stopAfter = true;
        break;
    case Wait: {
        const QString seconds = member(task, "waittimeseconds");
        show(QStringLiteral("Processing wait request, waiting for %1 number of seconds").arg(seconds), 0, true);
        bool ok = false;
        const int n = seconds.toInt(&ok, 10);
        if (ok && n > 0 && !kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(qint64(n) * 1000), [n] {
                return "the requested wait of " + std::to_string(n) + " seconds to pass";
            }))
            return putBack(uri);
        setBody(QStringLiteral("Complete"), QStringLiteral("!KAVRI!"), QStringLiteral("Success"));
        result = 0;
        break;
    }
    default:
        setBody(QStringLiteral("Exception"), QStringLiteral("!KAVRI!"), QStringLiteral("UpdateNotApplicable"));
        show(QStringLiteral("Command is %1 : command execution is not implemented").arg(commandText), 1, true);
        result = 96;
        break;
    }
    m_lastResult = result;
    if (m_executeHostPowerOffTask) {
        // Work that ran to its end beside a stop still reports its outcome.
        if (kavri::platform::stopRequested())
            kavri::platform::beginLastAttempt();
        const int rc = patch(uri);
        if (rc != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Updating task queue item failed with return code %1").arg(rc));
            logInfo(QStringLiteral("Task URI : %1").arg(uri), true);
            logInfo(QStringLiteral("Pay Load : %1").arg(bodyJson()), true);
            return Walk::Stop;
        }
        if (result == 96) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Component state is Exception, further processing of the Zuv queue is skipped"));
            m_cumulativeFailure = true;
            return Walk::Stop;
        }
    }
    logCumulative();
    return stopAfter ? Walk::Stop : Walk::Next;
}

CZUVQueuedUpdateExecutor::Walk CZUVQueuedUpdateExecutor::putBack(const QString &uri) {
    clearBody();
    setBody(QStringLiteral("Pending"), QStringLiteral(""), QString());
    // The one request after the stop, sent before any line for the audit
    // trail: a failed send of that would end the last attempt first.
    kavri::platform::beginLastAttempt();
    const int rc = patch(uri);
    logInfo(QStringLiteral("Stop requested; the task %1 is put back to %2 for the next walk").arg(uri, "Pending"),
            true);
    if (rc != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Updating task queue item failed with return code %1").arg(rc));
    m_lastResult = 1;
    return Walk::Stop;
}

CZUVQueuedUpdateExecutor::Walk CZUVQueuedUpdateExecutor::resumeToolTask(const HSharedPtr &task, const QString &uri) {
    const QString commandText = member(task, "command");
    KAVRI_LOG(CLogger::Info, QStringLiteral("Command is %1").arg(commandText));
    bool send = true;
    switch (toTaskCommand(commandText)) {
    case HostPoweroff: {
        clearBody();
        m_lastResult = performHostPowerOff();
        logInfo(QStringLiteral("The hostpoweroff action return code [%1]").arg(m_lastResult), true);
        send = false;
        break;
    }
    case Wait: {
        clearBody();
        show(QStringLiteral("Wait for the Wait task to be completed"), 0, true);
        int last = TaskUnknown;
        m_lastResult = waitForControllerTask(uri, last);
        send = false;
        break;
    }
    case ResetServer:
        // The task is completed either way; only a reset that has been seen
        // to happen is reported as a success.
        clearBody();
        if (boottime::compare(stored(kTool, "LastBootUptime"), boottime::currentBootTime()) == boottime::Since::Later)
            setBody(QString(), QStringLiteral("!KAVRI!"), QStringLiteral("Success"));
        setBody(QStringLiteral("Complete"), QString(), QString());
        break;
    case ApplyUpdate:
        if (isSelfUpdatePending()) {
            logInfo(QStringLiteral("Component state is %1 : updatable by agent, self update mode").arg("InProgress"),
                    true);
            m_lastResult = completeSelfUpdateTask(task);
        } else {
            logInfo(QStringLiteral("Component state is %1 : updatable by agent, needs recovery").arg("InProgress"),
                    true);
            m_lastResult = recoverInterruptedTask(task);
            send = m_lastResult == 96;
        }
        break;
    default:
        clearBody();
        setBody(QStringLiteral("Exception"), QStringLiteral("!KAVRI!"), QStringLiteral("UpdateNotApplicable"));
        logInfo(QStringLiteral("Command is %1 : command execution is not implemented").arg(commandText), true);
        m_lastResult = 96;
        break;
    }
    if (send) {
        const int rc = patch(uri);
        if (rc != 0)
            KAVRI_LOG(CLogger::Error, QStringLiteral("Updating task queue item failed with return code %1").arg(rc));
    }
    return Walk::Next;
}
