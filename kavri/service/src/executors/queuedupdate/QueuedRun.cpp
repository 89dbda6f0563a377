// The queued-update executor: gate, preparation, the walk over the task
// queue and the end-of-run decision.
#include "CZUVQueuedUpdateExecutor.h"
#include "QueuedCommon.h"

#include "CGlobal.h"
#include "CInstall.h"
#include "CSecurityUtility.h"
#include "CStagingFolder.h"
#include "KavriRestConstants.h"
#include "KavriRestResults.h"
#include "MessageId.h"
#include "Paths.h"
#include "RunLockHolder.h"
#include "StopRequest.h"

#include <QDateTime>
#include <QDir>

using namespace queued;

namespace {
QString flag(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }
} // namespace

CZUVQueuedUpdateExecutor::CZUVQueuedUpdateExecutor(bool autoMode, bool internalRun, IKavriMetadataAccess *facade,
                                                   CLumoAdapter *rest, CCommandExecutorSharedPtr clearStaging,
                                                   CCommandExecutorSharedPtr reboot,
                                                   QSharedPointer<CSecurityUtility> security, bool rebootAllowed,
                                                   bool offline, const QString &returnCodeText)
    : CCommandExecutor(autoMode, internalRun, facade), m_rest(rest), m_clearStaging(std::move(clearStaging)),
      m_reboot(std::move(reboot)), m_security(std::move(security)), m_rebootAllowed(rebootAllowed), m_offline(offline),
      m_returnCodeText(returnCodeText), m_tasks(new CZUVUpdateTask(rest)), m_install(new CInstall()),
      m_body(new CHIntent()) {}

CZUVQueuedUpdateExecutor::~CZUVQueuedUpdateExecutor() = default;

void CZUVQueuedUpdateExecutor::show(const QString &text, int severity, bool audit) {
    showMessage(text, false, true, severity, audit ? CLogger::ServiceLogs : 0);
}

void CZUVQueuedUpdateExecutor::logInfo(const QString &text, bool audit) {
    KAVRI_LOG_AUDIT(CLogger::Info, text, audit ? CLogger::ServiceLogs : 0);
}

QString CZUVQueuedUpdateExecutor::stored(const QString &classKey, const char *name) {
    return m_facade ? m_facade->getString(classKey, QLatin1String(name)) : QString();
}

void CZUVQueuedUpdateExecutor::setMessageId(int code) {
    if (m_facade)
        m_facade->setString(kSettings, QStringLiteral("MessageID"), messageIdToName(code));
}

int CZUVQueuedUpdateExecutor::toTaskCommand(const QString &command) {
    static const char *names[] = {"ApplyUpdate", "ResetServer", "HostPoweroff", "ResetBmc", "HardPowerCycle", "Wait"};
    for (int i = 0; i < 6; ++i)
        if (same(command, names[i]))
            return i;
    return OtherCommand;
}

bool CZUVQueuedUpdateExecutor::isUpdatableByAgent(const HSharedPtr &record) {
    bool ok = false;
    const QStringList by = record ? record->getStringList(QStringLiteral("updatableby"), ok) : QStringList();
    return by.contains(QStringLiteral("RuntimeAgent"), Qt::CaseInsensitive) ||
           by.contains(QStringLiteral("VRELL/KAVRI"), Qt::CaseInsensitive);
}

bool CZUVQueuedUpdateExecutor::isUpdatableByUefiOnly(const HSharedPtr &task) {
    bool ok = false;
    const QStringList by = task ? task->getStringList(QStringLiteral("updatableby"), ok) : QStringList();
    return by.size() == 1 && same(by.first(), "Uefi");
}

CZUVQueuedUpdateExecutor::Schedule CZUVQueuedUpdateExecutor::scheduleAt(const HSharedPtr &task, const QString &now) {
    const QDateTime current = QDateTime::fromString(now.trimmed(), Qt::ISODate);
    const QDateTime start = QDateTime::fromString(member(task, "StartAfter").trimmed(), Qt::ISODate);
    const QDateTime expire = QDateTime::fromString(member(task, "Expire").trimmed(), Qt::ISODate);
    if (!current.isValid())
        return Schedule::Due;
    if (expire.isValid() && expire < current)
        return Schedule::Expired;
    if (start.isValid() && current < start)
        return Schedule::NotReached;
    return Schedule::Due;
}

CZUVQueuedUpdateExecutor::Schedule CZUVQueuedUpdateExecutor::checkTaskSchedule(const HSharedPtr &task) {
    return scheduleAt(task, m_facade ? m_facade->getControllerTime() : QString());
}

void CZUVQueuedUpdateExecutor::clearBody() { m_body.reset(new CHIntent()); }

void CZUVQueuedUpdateExecutor::setBody(const QString &state, const QString &resultLog, const QString &messageId) {
    if (!state.isNull())
        m_body->setString(QStringLiteral("State"), state);
    if (!resultLog.isNull())
        m_body->setString(QStringLiteral("ResultLog"), resultLog);
    if (!messageId.isNull()) {
        bool ok = false;
        HSharedPtr result = m_body->getHIntent(QStringLiteral("Result"), ok);
        if (!result)
            result.reset(new CHIntent());
        result->setString(QStringLiteral("MessageId"), messageId);
        m_body->setHIntent(QStringLiteral("Result"), result, true);
    }
}

QString CZUVQueuedUpdateExecutor::bodyJson() const { return m_body->toJson(); }

int CZUVQueuedUpdateExecutor::patch(const QString &uri) { return m_tasks->updateTask(uri, m_body); }

bool CZUVQueuedUpdateExecutor::isCommandAllowed() {
    bool ok = false;
    bool offline = m_offline;
    if (qEnvironmentVariable("MINISOCINDRA").trimmed().toInt(&ok, 10) == 1 && ok) {
        logInfo(QStringLiteral("MINISOCINDRA flag is enabled\n"), true);
        offline = true;
    }
    if (!m_facade)
        return false;
    if (!offline && stored(kSettings, "OperationMode") == QLatin1String("Offline")) {
        show(QStringLiteral("Deploy Command, Mode is recognised as Offline, but the Environment is Online. Command "
                            "will not proceed"),
             1);
        return false;
    }
    if (CGlobal::isVrellServiceRunning()) {
        show(QStringLiteral("An instance of Vrell is already running. Deployment not allowed"));
        return false;
    }
    const QString requestor = stored(kTool, "OperationRequestor");
    const QString state = stored(kSettings, "RequestStatus");
    if (!same(requestor, "OS Administrator") && !same(state, "Staged") && !same(state, "Installing") &&
        !same(state, "InstalledPendingReboot") && !same(state, "Scheduled")) {
        show(QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment until staged "
                            "or installing or scheduled state is reached")
                 .arg(requestor, state));
        return false;
    }
    return true;
}

int CZUVQueuedUpdateExecutor::execute() {
    // One walk of the queue at a time, and none beside a stage or deploy:
    // the service's and a command's would take over the same tasks. A run
    // with a return code finishes the tool's own update: its installer
    // starts it from inside the walk that installs the tool, which holds
    // the lock. Only a run that descends from the lock's holder is that one.
    ConcurrencyLockGuard lock(false);
    const bool finishesOwnUpdate = !lock.held() && !m_returnCodeText.isEmpty() && kavri::runLockHeldByAncestor();
    if (!lock.held() && !finishesOwnUpdate) {
        show(CGlobal::runLockRefusedOr(QStringLiteral("Another Kavri operation is in progress. Deploy not allowed")),
             1);
        return 1;
    }
    if (!isCommandAllowed()) {
        if (m_facade && CGlobal::isVrellServiceRunning())
            return setAdditionalMessageIds({MessageId::VrellRunningInstanceFound}) == 0
                       ? int(MessageId::VrellRunningInstanceFound)
                       : 1;
        return 15;
    }
    const int mode = m_facade->getUpdateMode();
    if (mode == 86 || mode == 88)
        m_facade->setString(kTool, QStringLiteral("LastBootUptime"), QStringLiteral("None"));
    const QString staging = stored(kTool, "StagingDirectory");
    if (CGlobal::stagingFolder(staging).contains(
            QLatin1String("Windows\\System32\\config\\systemprofile\\AppData\\Local\\kavri"), Qt::CaseInsensitive)) {
        // Downloads stay in the configured folder; the tool's temporary
        // folder is only made sure to exist.
        const QString temp = QString::fromStdString(kavri::platform::hostPath("/opt/kavri/tmp"));
        logInfo(QStringLiteral("Current Staging directory is %1, installation might fail for some components.")
                    .arg(CGlobal::stagingFolder(staging)),
                true);
        logInfo(QStringLiteral("Changing the Staging directory to %1.").arg(temp), true);
        CGlobal::createDirectoryPath(temp);
    }
    // Held for the walk: downloads, checks, configuration files and installs
    // go into the folder the value reaches now under the staging rule, and
    // the executors the walk runs get the same folder.
    CStagingFolder::Hold hold;
    const CStagingFolder *folder = &hold.folder(staging);
    const bool existed = folder->held();
    if (folder->verdict() == CStagingFolder::Verdict::Missing)
        folder = &hold.folder(staging, true);
    if (folder->verdict() == CStagingFolder::Verdict::Refused ||
        folder->verdict() == CStagingFolder::Verdict::Changed) {
        show(folder->refusal(), 1, true);
        logInfo(QStringLiteral("Clearing Staging directory failed"), true);
        return 1;
    }
    m_stagingDirectory = folder->path();
    if (existed) {
        const int rc = m_clearStaging ? m_clearStaging->execute() : 0;
        if (rc != 0) {
            logInfo(QStringLiteral("Clearing Staging directory failed"), true);
            return rc;
        }
    }
    const HIntentList members = m_facade->getHIntentList(QStringLiteral("updatetaskqueue"), QStringLiteral("Members"));
    if (members.isEmpty())
        return 0;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Number of entries in the task queue is %1").arg(members.size()));
    m_updateModeCode = 88;
    for (const HSharedPtr &m : members) {
        if (kavri::platform::stopRequested())
            break;
        if (walkMember(m) == Walk::Stop)
            break;
    }
    // A stopped walk decides nothing: no reboot, no message of the run.
    if (kavri::platform::stopRequested()) {
        logInfo(QStringLiteral("Stop requested; the walk of the task queue ends here"), true);
        return m_lastResult == 0 ? 1 : m_lastResult;
    }
    endOfRun();
    return m_lastResult;
}

void CZUVQueuedUpdateExecutor::logCumulative() {
    logInfo(QStringLiteral("Cumulative Reboot  : %1").arg(flag(m_cumulativeReboot)), true);
    logInfo(QStringLiteral("Cumulative Failure : %1").arg(flag(m_cumulativeFailure)), true);
}

CZUVQueuedUpdateExecutor::Walk CZUVQueuedUpdateExecutor::walkMember(const HSharedPtr &entry) {
    const QString uri = member(entry, "@odata.id");
    HSharedPtr task;
    m_lastReadResult = m_tasks->readTask(uri, task);
    if (m_lastReadResult != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Querying %1 Failed with %2").arg(uri).arg(m_lastReadResult));
    logInfo(QStringLiteral("Querying %1").arg(uri), true);
    logInfo(QStringLiteral("Content : %1").arg(CZUVUpdateTask::loggable(task)), true);
    bool ok = false;
    qlonglong minutes = task->getLongLong(QStringLiteral("executiontimeoutminutes"), ok);
    if (!ok)
        minutes = 0;
    const qint64 limit = minutes > 0 ? minutes * 60000 : 3600000;
    logInfo(QStringLiteral("Component Execution Timeout is %1 milliseconds.").arg(limit), true);
    qlonglong code = task->getLongLong(QStringLiteral("state"), ok);
    const int state = ok ? static_cast<int>(code) : TaskUnknown;
    const bool tool = isUpdatableByAgent(task);
    const QString fileName = member(task, "Filename");
    const int command = toTaskCommand(member(task, "command"));
    const auto waitRule = [&]() {
        int last = TaskUnknown;
        m_lastResult = waitForControllerTask(uri, last);
        if (m_lastResult == 1)
            return Walk::Stop;
        if (last == TaskException) {
            m_cumulativeFailure = true;
            m_cumulativeReboot = false;
            logInfo(QStringLiteral("Component state is Exception : further processing of the Zuv queue is skipped"),
                    true);
            return Walk::Stop;
        }
        logCumulative();
        return Walk::Next;
    };
    const auto awaitComponent = [&]() {
        show(QStringLiteral("Wait for the component %1 to be updated").arg(fileName), 0, true);
        return waitRule();
    };
    switch (state) {
    case TaskPending: {
        const Schedule schedule = checkTaskSchedule(task);
        if (tool) {
            if (schedule == Schedule::Due)
                return takeOverToolTask(task, uri, limit);
            m_cumulativeReboot = false;
            if (schedule == Schedule::Expired) {
                clearBody();
                setBody(QStringLiteral("Expired"), QStringLiteral("!KAVRI!"), QString());
                show(QStringLiteral("Component schedule expired for component %1, skip polling").arg(fileName), 1,
                     true);
                KAVRI_LOG(CLogger::Error, QStringLiteral("Component state to be set to %1").arg("Expired"));
                const int rc = patch(uri);
                if (rc != 0)
                    KAVRI_LOG(CLogger::Error,
                              QStringLiteral("Updating task queue item failed with return code %1").arg(rc));
            } else {
                logInfo(QStringLiteral("Component state is %1 : updatable by agent but component schedule is not "
                                       "reached, skip polling")
                            .arg("Pending"),
                        true);
            }
            return Walk::Stop;
        }
        if (schedule == Schedule::Expired) {
            logCumulative();
            return Walk::Next;
        }
        if (schedule == Schedule::NotReached) {
            m_cumulativeReboot = false;
            return Walk::Stop;
        }
        if (command == ResetServer) {
            writeBootTime();
            m_cumulativeReboot = false;
            show(QStringLiteral("There is a Reboot action to be performed but not owned by Kavri"));
            show(QStringLiteral("Kavri is not performing the reboot, user needs to wait till the system is rebooted"));
            return Walk::Stop;
        }
        if (command == HostPoweroff) {
            show(QStringLiteral("There is a hostpoweroff action to be performed but not owned by Kavri"));
            show(QStringLiteral(
                "Kavri is not performing the hostpoweroff, user needs to wait till the system is shutting down"));
            m_lastResult = performHostPowerOff();
            logInfo(QStringLiteral("The hostpoweroff action return code [%1]").arg(m_lastResult), true);
            return Walk::Stop;
        }
        if (isUpdatableByUefiOnly(task)) {
            show(QStringLiteral("Updating the component %1 requires reboot").arg(fileName), 0, true);
            m_cumulativeReboot = true;
            m_updateModeCode = 87;
            m_pendingFirmwareTask = true;
            return Walk::Stop;
        }
        return awaitComponent();
    }
    case TaskInProgress:
        if (tool) {
            const Walk w = resumeToolTask(task, uri);
            logCumulative();
            return w;
        }
        return awaitComponent();
    case TaskComplete:
        rebootBookkeeping(task);
        return Walk::Next;
    case TaskExpired:
    case TaskException:
        m_cumulativeReboot = false;
        m_cumulativeFailure = true;
        logInfo(QStringLiteral("Component state is %1 : further processing of the Zuv queue is skipped")
                    .arg(CZUVUpdateTask::taskStateName(state)),
                true);
        return Walk::Stop;
    default:
        m_cumulativeReboot = false;
        m_cumulativeFailure = true;
        if (m_lastReadResult == REST_NOT_FOUND && !uri.isEmpty())
            return awaitComponent();
        logInfo(QStringLiteral("Component state %1 is unknown : further processing of the Zuv queue is skipped")
                    .arg(CZUVUpdateTask::taskStateName(state)),
                true);
        return Walk::Stop;
    }
}

void CZUVQueuedUpdateExecutor::rebootBookkeeping(const HSharedPtr &task) {
    if (m_cumulativeFailure) {
        m_cumulativeReboot = false;
        return;
    }
    if (!m_cumulativeReboot)
        m_cumulativeReboot = isSystemResetRequired(task);
    if (!m_cumulativeReboot)
        return;
    if (m_rebootSeen) {
        m_cumulativeReboot = false;
    } else if (isRequestedRebootPerformed()) {
        m_rebootSeen = true;
        m_cumulativeReboot = false;
    }
}

void CZUVQueuedUpdateExecutor::endOfRun() {
    if (m_facade->syncFromLumo(true, true, true, true) == 0)
        m_facade->syncOrvoToTool(true);
    bool resetRequest = false;
    if (m_pendingFirmwareTask) {
        if (m_rebootAllowed)
            show(QStringLiteral(
                "There is a Component exists in the Zuv Repository which will be deployed by UEFI after a reboot."));
        m_cumulativeReboot = true;
        m_cumulativeFailure = false;
        m_updateModeCode = 87;
        resetRequest = true;
    } else if (m_cumulativeFailure) {
        m_updateModeCode = 89;
        if (m_lastResult == 96 && m_cumulativeReboot)
            writeBootTime();
        m_cumulativeReboot = false;
    } else if (m_cumulativeReboot) {
        if (isRequestedRebootPerformed()) {
            m_cumulativeReboot = false;
            m_updateModeCode = 89;
        } else {
            m_updateModeCode = 87;
            resetRequest = true;
        }
    } else {
        const HSharedPtr options = m_facade->getHIntent(kSettings, QStringLiteral("RebootOptions"));
        bool ok = false;
        const QString action = options ? options->getString(QStringLiteral("Action"), ok) : QString();
        if (!same(stored(kTool, "OperationRequestor"), "OS Administrator") || action != QLatin1String("Always") ||
            isRequestedRebootPerformed()) {
            m_updateModeCode = 89;
        } else {
            m_updateModeCode = 87;
            m_cumulativeReboot = true;
            resetRequest = true;
        }
    }
    if (resetRequest) {
        const int rc = executeResetServerTask(false);
        logInfo(QStringLiteral("The reboot action return code [%1]").arg(rc), true);
    }
    setMessageId(m_updateModeCode);
}
