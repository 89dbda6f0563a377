// Waits for controller-side tasks, judging a finished task, server reset and
// host power-off through the reboot executor, and reboot detection.
#include "CZUVQueuedUpdateExecutor.h"
#include "QueuedCommon.h"

#include "BootTime.h"
#include "CGlobal.h"
#include "KavriRestConstants.h"
#include "KavriRestResults.h"
#include "MessageId.h"
#include "StopRequest.h"
#include "TimeScale.h"

#include <chrono>

using namespace queued;

namespace {
QString resultMessageId(const HSharedPtr &task, bool &present) {
    bool ok = false;
    const HSharedPtr result = task ? task->getHIntent(QStringLiteral("result"), ok) : HSharedPtr();
    present = result && !result->getMemberNames().isEmpty();
    return present ? result->getString(QStringLiteral("MessageId"), ok) : QString();
}
int stateOf(const HSharedPtr &task) {
    bool ok = false;
    const qlonglong code = task ? task->getLongLong(QStringLiteral("state"), ok) : 0;
    return ok ? static_cast<int>(code) : 0;
}
QString bootText(const QDateTime &t) { return t.toString(QStringLiteral("yyyyMMddhhmmss")); }
} // namespace

bool CZUVQueuedUpdateExecutor::isTaskResultFailure(const HSharedPtr &task) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Task Queue Item Contents : [%1]").arg(CZUVUpdateTask::loggable(task)));
    bool present = false;
    const QString id = resultMessageId(task, present);
    if (!present)
        return false;
    static const char *ok[] = {"Success",         "SuccessFeedback", "SystemResetRequired",      "DeviceResetRequired",
                               "AlreadyUpToDate", "ResetRequired",   "FWFlashTPMOverrideEnabled"};
    for (const char *s : ok)
        if (id.contains(QLatin1String(s), Qt::CaseInsensitive))
            return false;
    return true;
}

bool CZUVQueuedUpdateExecutor::isSystemResetRequired(const HSharedPtr &task) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Task Queue Item Contents : [%1]").arg(CZUVUpdateTask::loggable(task)));
    bool present = false;
    return resultMessageId(task, present).contains(QLatin1String("SystemResetRequired"), Qt::CaseInsensitive);
}

int CZUVQueuedUpdateExecutor::waitForControllerTask(const QString &uri, int &lastState) {
    using std::chrono::milliseconds;
    // The controller's time for its task and for bringing a task back: the
    // time scale shortens the pauses between the reads, never these limits.
    const milliseconds hour = kavri::platform::patience(milliseconds(3600000), "KAVRI_TEST_TASK_LIMIT_MS");
    const milliseconds gone = kavri::platform::patience(milliseconds(300000), "KAVRI_TEST_TASK_GONE_LIMIT_MS");
    const kavri::platform::PatienceWatch clock;
    milliseconds limit = hour;
    int polls = 1;
    bool notFoundNoted = false;
    int lastRead = 0;
    HSharedPtr task;
    for (;;) {
        lastRead = m_tasks->readTask(uri, task);
        lastState = stateOf(task);
        // A task whose component alone could not be read still tells its
        // state; only a failed read of the task itself leaves it empty.
        const bool taskRead = lastRead == 0 || (task && !task->getMemberNames().isEmpty());
        if (taskRead && (lastState == TaskComplete || lastState == TaskExpired || lastState == TaskException)) {
            show(QStringLiteral("Component [%1] deployment completed").arg(member(task, "Filename")), 1);
            if (!m_cumulativeFailure) {
                if (lastState != TaskComplete)
                    m_cumulativeFailure = isTaskResultFailure(task);
                logInfo(
                    QStringLiteral("Non type D Component state is %1.").arg(CZUVUpdateTask::taskStateName(lastState)),
                    true);
                if (m_cumulativeFailure)
                    m_cumulativeReboot = false;
                else if (!m_cumulativeReboot)
                    m_cumulativeReboot = isSystemResetRequired(task);
            }
            return 0;
        }
        if (taskRead) {
            limit = hour;
        } else if (lastRead == REST_NOT_FOUND && !notFoundNoted) {
            notFoundNoted = true;
            limit = clock.elapsed() + gone;
        }
        if (!kavri::platform::sleepUnlessStopped(
                milliseconds(30000), [&uri] { return "the update request " + uri.toStdString() + " to end"; })) {
            logInfo(QStringLiteral("Stop requested; the wait for %1 ends").arg(uri), true);
            return 1;
        }
        ++polls;
        if (polls % 20 == 0)
            show(QStringLiteral("Waited for the Zuv task queue for %1 minutes").arg(polls * 30 / 60), 0, true);
        if (clock.elapsed() > limit) {
            if (!taskRead && lastRead == REST_NOT_FOUND)
                show(QStringLiteral("GET command for %1 failed with return code 404, Task queue URI might have "
                                    "deleted. Please retry the operation to update other pending task queue items.")
                         .arg(uri),
                     1);
            else
                show(QStringLiteral("Component %1 not completed within one hour timeout period")
                         .arg(member(task, "Filename")),
                     1);
            return 1;
        }
    }
}

void CZUVQueuedUpdateExecutor::writeBootTime() {
    const QDateTime boot = boottime::currentBootTime();
    m_facade->setString(kTool, QStringLiteral("LastBootUptime"), boot.isValid() ? bootText(boot) : QString());
}

int CZUVQueuedUpdateExecutor::executeResetServerTask(bool permitted) {
    writeBootTime();
    if (!boottime::currentBootTime().isValid()) {
        show(QStringLiteral("Reset server request is not processed by Kavri as server uptime is empty or cannot be "
                            "read"));
        return 1;
    }
    if (!permitted && !m_rebootAllowed) {
        m_updateModeCode = 87;
        setMessageId(87);
        writeBootTime();
        show(QStringLiteral("Reset server request is not processed by Kavri"));
        show(QStringLiteral("Set the kavri service mode to autodeployreboot using command kavri -set "
                            "mode=autodeployreboot or issue kavri -deployreboot ondemand command"));
        return 1;
    }
    const QString requestor = stored(kTool, "OperationRequestor");
    if (same(requestor, "Dunmar Orvanta") || same(requestor, "Orvanta") || same(requestor, "Zuv Rallypack")) {
        QString state = stored(kSettings, "RequestStatus");
        if (!same(state, "InstalledPendingReboot")) {
            show(QStringLiteral("Current state is %1, Kavri will Wait for 30 seconds for the state to be moved to "
                                "InstalledPendingReboot by Orvanta.")
                     .arg(state),
                 1);
            if (!kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(30000), [] {
                    return std::string("the appliance to move the update request to InstalledPendingReboot");
                })) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Stop requested; the reset server request is not carried out"));
                return kStoppedBeforeWork;
            }
            if (m_facade->syncFromLumo(true, true, true, true) == 0)
                m_facade->syncOrvoToTool(true);
            state = stored(kSettings, "RequestStatus");
        }
        if (!same(state, "InstalledPendingReboot")) {
            show(QStringLiteral("Operation requestor is %1 and state is %2, could not honor the reset server request")
                     .arg(requestor, state));
            show(QStringLiteral("Manually reboot the server or set the kavri service mode to autodeployreboot using "
                                "command kavri -set mode=autodeployreboot or issue kavri -deployreboot ondemand "
                                "command once the state is changed to InstalledPendingReboot by Orvanta"));
            QList<int> none;
            QList<QStringList> noArgs;
            updateInstallState(state, MessageId::RebootCouldNotBeHonored, none, noArgs, QString());
            return 1;
        }
        show(QStringLiteral("Operation requestor is %1 and state is %2 continue processing reset server request")
                 .arg(requestor, state));
    } else {
        show(QStringLiteral("Processing reset server request"));
        m_updateModeCode = 87;
        setMessageId(87);
    }
    if (!m_reboot)
        return 1;
    if (kavri::platform::stopRequested())
        return kStoppedBeforeWork;
    if (permitted)
        m_reboot->setResetServerTask(true);
    return m_reboot->execute();
}

int CZUVQueuedUpdateExecutor::performHostPowerOff() { return m_reboot ? m_reboot->performShutdown() : 1; }

bool CZUVQueuedUpdateExecutor::isRequestedRebootPerformed() {
    const QDateTime boot = boottime::currentBootTime();
    const QString recorded = stored(kTool, "LastBootUptime");
    if (recorded.isEmpty() || same(recorded, "none")) {
        logInfo(QStringLiteral("Last reboot time is not set, reboot is not yet performed"), true);
        return false;
    }
    if (boottime::compare(recorded, boot) != boottime::Since::Later)
        return false;
    logInfo(QStringLiteral("Requested reboot is already performed"), true);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Recorded last boot time : %1").arg(recorded));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Actual last boot time   : %1").arg(bootText(boot)));
    return true;
}

bool CZUVQueuedUpdateExecutor::checkActivationState() {
    if (!m_facade)
        return false;
    const QString recorded = stored(kTool, "LastBootUptime");
    const int mode = m_facade->checkUpdateMode();
    logInfo(QStringLiteral("Mode of update is detected as %1.").arg(mode), true);
    if (mode == 87) {
        // A recorded time that is no date never counts as a reboot.
        if (boottime::compare(recorded, boottime::currentBootTime()) == boottime::Since::Later) {
            show(QStringLiteral("Reboot detected. Use -verify command to move the state to activated"), 0, true);
            return false;
        }
        return true;
    }
    const HIntentList members = m_facade->getHIntentList(QStringLiteral("updatetaskqueue"), QStringLiteral("Members"));
    int previousState = -1;
    for (int i = 0; i < members.size(); ++i) {
        HSharedPtr task;
        if (m_tasks->readTask(member(members[i], "@odata.id"), task) != 0 && stateOf(task) == TaskUnknown)
            continue;
        const int state = stateOf(task);
        if (state == TaskPending && isUpdatableByUefiOnly(task) && (i == 0 || previousState == TaskComplete))
            return true;
        previousState = state;
    }
    show(QStringLiteral("Current deploy status is %1. Activation cannot be performed.")
             .arg(stored(kSettings, "RequestStatus")));
    return false;
}
