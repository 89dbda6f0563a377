// Signals, waits, the service loop and its poll cycle.
#include "CCommandExecutorFactory.h"
#include "CQARNTOOLSApplication.h"

#include "CGlobal.h"
#include "CStagingFolder.h"
#include "KavriCommandIndexes.h"
#include "KavriUpdateModes.h"
#include "MessageId.h"
#include "Paths.h"
#include "StopRequest.h"
#include "TimeScale.h"
#include "KavriBaseConstants.h"
#include "KavriRestConstants.h"
#include "RestCollectionConstants.h"

#include <csignal>
#include <limits>
#include <stdexcept>

using kavri::platform::Stopwatch;
using std::chrono::milliseconds;

namespace {

qint64 elapsedMs(const Stopwatch &w) { return static_cast<qint64>(w.elapsed().count()); }

using kavri::rest::kToolPage;

template <typename F>
void guarded(F &&f) {
    try {
        f();
    } catch (const std::exception &e) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unknown application error\n"));
    }
}

} // namespace

bool CQARNTOOLSApplication::refuseServiceStart() {
    bool another = false;
    const QString refusal = CGlobal::serviceStartRefusal(another);
    if (another) {
        const QString text = QStringLiteral("Another Instance of Kavri service is running already.");
        CGlobal::printMessage(text, true);
        KAVRI_LOG_AUDIT(CLogger::Info, text, CLogger::ServiceLogs);
        CGlobal::reportServiceStart(CGlobal::StartReport::Another);
        return true;
    }
    if (refusal.isEmpty())
        return false;
    CGlobal::printMessage(refusal, true);
    KAVRI_LOG_AUDIT(CLogger::Error, refusal, CLogger::ServiceLogs);
    CGlobal::reportServiceStart(CGlobal::StartReport::Refused, refusal);
    return true;
}

// A stage or deploy run that ended without finishing: the recovery chain
// repairs the request first; the automatic mode runs after 57, 58 or 28.
bool CQARNTOOLSApplication::recoverInterruptedRun(bool serviceRun) {
    // A stage or deploy holds the run lock while it runs: its state is live.
    ConcurrencyLockGuard lock(false);
    if (!lock.held()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("A stage or deploy is running; no recovery needed"));
        return true;
    }
    CCommandExecutorFactory factory(m_facade, m_rest, m_stateSync, serviceRun, m_cindra, false, false,
                                    applicationHooks());
    CCommandExecutorSharedPtr executor;
    const int rc = factory.createExecutors(CommandIndex::Recovery, HIntentList(), executor, false) && executor
                       ? executor->execute()
                       : 1;
    if (rc == MessageId::RecoveryStageFailed || rc == MessageId::RecoveryDeployFailed || rc == 28)
        return true;
    KAVRI_LOG(CLogger::Error, QStringLiteral("Kavri Recovery failed"));
    return false;
}

// The channel and the request path below see the same flag: their waits end
// and they send nothing new.
void CQARNTOOLSApplication::killSignalHandler(int) { kavri::platform::requestStop(); }

namespace {
// A hang-up the caller ignores (a run under nohup) stays ignored.
bool keptIgnored(int sig) {
    struct sigaction current {};
    return sig == SIGHUP && sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
} // namespace

// The terminal's signals and a hang-up too: a service run in the
// foreground and stopped with Ctrl-C, or whose session ends, ends as a
// stopped one does, its pid file removed.
bool CQARNTOOLSApplication::installSignalHandlers() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kavri::platform::kStopSignals)
        sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    struct sigaction action {};
    action.sa_handler = &CQARNTOOLSApplication::killSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int sig : kavri::platform::kStopSignals)
        if (!keptIgnored(sig))
            sigaction(sig, &action, nullptr);
    return true;
}

namespace {
// The first signal asks for a stop; a second one ends the run: at once, or,
// while a host command or program runs, once the runner has ended it and
// the run has left its task (the program entry then ends by the signal).
void commandSignalHandler(int sig) {
    if (!kavri::platform::stopRequested()) {
        kavri::platform::requestStop();
        // The console may be gone with the session that hung up: a write
        // to it fails from now on instead of ending the run mid-record.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
        return;
    }
    if (!kavri::platform::endRequested() && kavri::platform::hostCommandRunning()) {
        kavri::platform::requestEnd(sig);
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}
} // namespace

void CQARNTOOLSApplication::installCommandSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &commandSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int sig : kavri::platform::kStopSignals)
        if (!keptIgnored(sig))
            sigaction(sig, &action, nullptr);
}

bool CQARNTOOLSApplication::isStopRequested() { return kavri::platform::stopRequested(); }

int CQARNTOOLSApplication::readPollingInterval() {
    const int interval = m_facade->getInteger(kToolPage, QStringLiteral("PollingIntervalInMinutes"));
    // The stored value is waited as it is, inside the range the setters keep
    // or not. A missing or damaged value (below 1) would make every poll a
    // full cycle, and one above the longest interval would overflow the
    // wait's milliseconds: those are replaced.
    constexpr int kLongestInterval = std::numeric_limits<int>::max() / 60;
    if (interval >= 1 && interval <= kLongestInterval) {
        m_poll.replacedInterval.reset();
        return interval;
    }
    int replacement = kLongestInterval;
    if (interval < 1) {
        // The packaged default, or the shortest valid interval.
        replacement = 2;
        HSharedPtr defaults;
        if (!loadSchemaDefaults(
                QDir::cleanPath(CGlobal::applicationDir.absoluteFilePath(QStringLiteral("../data/KAVRI_Zel10.json"))),
                defaults) &&
            defaults) {
            bool ok = false;
            const qlonglong packaged = defaults->getLongLong(QStringLiteral("PollingIntervalInMinutes"), ok);
            if (ok && packaged >= 2 && packaged <= 1440)
                replacement = static_cast<int>(packaged);
        }
    }
    // Said once for each value, not at every wait.
    if (m_poll.replacedInterval != interval)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("PollingIntervalInMinutes value %1 is outside 2-1440; using %2")
                                     .arg(interval)
                                     .arg(replacement));
    m_poll.replacedInterval = interval;
    return replacement;
}

void CQARNTOOLSApplication::waitPollingInterval() {
    int interval = 2;
    try {
        interval = readPollingInterval();
    } catch (const std::exception &e) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())));
        interval = 5;
    } catch (...) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unknown application error\n"));
        interval = 0;
    }
    // Minutes times 60 as milliseconds is intended: the poll cycle times itself and needs this short pace.
    waitInSteps(interval * 60);
}

void CQARNTOOLSApplication::waitInSteps(int limitMs) {
    Stopwatch watch;
    for (;;) {
        processEvents(QEventLoop::AllEvents, 1000);
        // Ended by a stop whichever thread the signal reached.
        kavri::platform::sleepUnlessStopped(milliseconds(5000),
                                            [] { return std::string("the next poll of the task queue"); });
        if (elapsedMs(watch) >= limitMs)
            return;
        if (isStopRequested())
            return;
    }
}

void CQARNTOOLSApplication::waitMilliseconds(int ms) {
    CGlobal::waitWithEvents(ms, [] { return std::string("the next step of the service"); });
}

bool CQARNTOOLSApplication::startOnLinuxAsService() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("KAVRI: startOnLinuxAsService\n"));
    g_application = static_cast<CQARNTOOLSApplication *>(QCoreApplication::instance());
    CGlobal::closeStandardFds();
    installSignalHandlers();
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Service started\n"), CLogger::ServiceLogs);
    // Asked again: a service that started since the start-up gate.
    if (refuseServiceStart())
        return false;
    QString pidError;
    if (!CGlobal::writeLinuxServicePidToFile(&pidError)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("writeLinuxServicePidToFile:not able to create a pid file\n"));
        QString failure =
            QStringLiteral("Unable to write the pid file /var/run/vmware/daemon-kavri-kavri.pid (%1)").arg(pidError);
        if (CGlobal::globalLogger)
            failure += QStringLiteral("; the log %1 holds what the service met")
                           .arg(CGlobal::hostForm(CGlobal::tempDir.absoluteFilePath(CGlobal::globalLogFileName)));
        CGlobal::reportServiceStart(CGlobal::StartReport::Failed, failure);
        return false;
    }
    CGlobal::reportServiceStart(CGlobal::StartReport::Running);
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Starting polling loop\n"), CLogger::ServiceLogs);
    while (!isStopRequested()) {
        // A malformed controller page must not end the service.
        guarded([this]() { pollOnce(); });
        releaseControllerChannels();
        CGlobal::keepLinuxServicePidFile();
        waitPollingInterval();
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("In killSignalHandler(); received kill signal\n"));
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Service stopped\n"), CLogger::ServiceLogs);
    CGlobal::deleteLinuxServicePidFile();
    // One try at the controller, which may be gone: its first failure (logged
    // by the write) ends it, and the audit records are written out still.
    kavri::platform::beginLastAttempt();
    guarded([this]() { setServiceState(QStringLiteral("Stopped")); });
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
    return true;
}

// The controller has few channel nodes, and a command run beside the
// service opens its own: between two polls the service holds none, neither
// for its session nor for the audit log; the next use opens them again.
void CQARNTOOLSApplication::releaseControllerChannels() {
    guarded([this]() { m_rest->closeControllerChannel(); });
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->releaseAuditLog();
}

bool CQARNTOOLSApplication::isSelfUpdateInProgress() {
    const QString status = m_facade->getString(kToolPage, QStringLiteral("SelfUpdateStatus"));
    if (status.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0)
        return status.compare(QLatin1String("InProgress"), Qt::CaseInsensitive) == 0;
    if (!m_facade->getBool(kToolPage, QStringLiteral("IsSelfUpdate")))
        return false;
    const QString requestor = m_facade->getString(kToolPage, QStringLiteral("OperationRequestor"));
    const auto engineAlive = [this]() {
        const int pid = m_facade->getInteger(kToolPage, QStringLiteral("QARNVRELLPID"));
        return pid > 0 && CGlobal::isProcessAlive(pid);
    };
    if (m_rest->isRedfishGeneration() &&
        m_facade->getInteger(QStringLiteral("updatetaskqueue"), QLatin1String(restconst::kMembersCount)) > 0 &&
        requestor.compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) == 0)
        return engineAlive();
    if (m_facade->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"))
            .compare(QLatin1String("Installing"), Qt::CaseInsensitive) == 0)
        return engineAlive();
    return false;
}

int CQARNTOOLSApplication::setServiceState(const QString &state) {
    m_facade->loginWithStoredCredentials();
    int rc = 0;
    if (m_facade->getString(kToolPage, QStringLiteral("ServiceState")).compare(state, Qt::CaseInsensitive) != 0)
        rc = m_facade->setString(kToolPage, QStringLiteral("ServiceState"), state);
    if (state == QLatin1String("Stopped")) {
        bool ok = false;
        const HSharedPtr details = CHIntent::loadMetadataFile(QStringLiteral("CKavriZuvDetails"), ok);
        if (ok && details) {
            details->setBool(QStringLiteral("isread"), false);
            CHIntent::writeMetadataFile(details, QStringLiteral("CKavriZuvDetails"), ok);
            if (ok)
                KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully set the isread flag to false"));
        }
    }
    return rc;
}

void CQARNTOOLSApplication::pollOnce() {
    PollState &s = m_poll;
    {
        bool ok = false;
        const HSharedPtr details = CHIntent::loadMetadataFile(QStringLiteral("CKavriZuvDetails"), ok);
        if (ok && details && !details->getBool(QStringLiteral("isread"), ok)) {
            m_facade->loginWithStoredCredentials();
            details->setBool(QStringLiteral("isread"), true);
            CHIntent::writeMetadataFile(details, QStringLiteral("CKavriZuvDetails"), ok);
            if (ok)
                KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully set the isread flag to true"));
        }
    }
    seedLocalStore();
    int interval = 2;
    guarded([&]() {
        interval = readPollingInterval();
        const bool inProgress = isSelfUpdateInProgress();
        if (s.selfUpdate) {
            // A self-update is given at most 6 hours (21,599,999 ms is intended).
            if (!inProgress || elapsedMs(s.selfUpdateWatch) > 21599999) {
                s.selfUpdate = false;
            } else if (s.sinceLastCycle > 29999) { // the 30-second self-update check
                m_facade->syncFromLumo(true, false, false, false);
                if (isSelfUpdateInProgress()) {
                    KAVRI_LOG_AUDIT(CLogger::Info,
                                    QStringLiteral("Self update is in progress; waiting for completion before resuming "
                                                   "normal auto mode execution.\n"),
                                    CLogger::ServiceLogs);
                    s.cycle.restart();
                } else {
                    KAVRI_LOG_AUDIT(CLogger::Info,
                                    QStringLiteral("Self update process is completed and Kavri Service is going to "
                                                   "resume the normal mode of operation"),
                                    CLogger::ServiceLogs);
                    s.selfUpdate = false;
                    interval = 0;
                }
            }
        } else if (inProgress) {
            s.selfUpdateWatch.restart();
            s.selfUpdate = true;
        }
    });
    if (s.sinceLastCycle == 0) {
        guarded([&]() {
            if (s.selfUpdate) {
                KAVRI_LOG_AUDIT(CLogger::Info,
                                QStringLiteral("Self update is in progress; skipping automode execution\n"),
                                CLogger::ServiceLogs);
            } else {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Running automode on service start\n"));
                logSystemDetails();
                runServiceCycle();
            }
        });
        KAVRI_LOG(CLogger::Info, QStringLiteral("PollingIntervalInMinutes=%1 minutes\n").arg(interval));
        s.cycle.restart();
        s.cycleStarted = true;
    }
    {
        qint64 limit = static_cast<qint64>(interval) * 60000;
        bool pending = false;
        guarded([&]() { pending = interval > 14 && m_facade->isStateCodeActive(); });
        if (pending) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Polling interval is %1 and there is a schedule deploy pending, "
                                                    "sync will happen in every 10 minutes.")
                                         .arg(interval));
            limit = 600000;
        }
        if (s.sinceLastCycle >= limit) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Polling interval reached\n"));
            if (!s.selfUpdate) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Running automode\n"));
                guarded([&]() { runServiceCycle(); });
            }
            s.cycle.restart();
        }
    }
    // One more than measured, so that a later poll never reads 0 (the first poll).
    s.sinceLastCycle = elapsedMs(s.cycle) + 1;
}

void CQARNTOOLSApplication::runServiceCycle() {
    CGlobal::deleteGlobalLogger();
    CGlobal::initGlobalLogger(QStringLiteral("kavriservice"));
    const QString componentLog = CGlobal::hostFile("/var/zorn/Component.log");
    if (kavri::files::sizeOf(componentLog) > 1048575)
        kavri::files::removeFile(componentLog);
    const auto finish = []() {
        if (CGlobal::globalLogger)
            CGlobal::globalLogger->flushAuditLog();
    };
    // A stop ends the cycle before its next step, as a failed step ends it:
    // the controller gets no new request and the service loop stops.
    const auto stopping = []() {
        if (!isStopRequested())
            return false;
        KAVRI_LOG(CLogger::Info, QStringLiteral("Stop requested; the service cycle ends here"));
        return true;
    };
    if (stopping())
        return finish();
    if (kavri::files::exists(CGlobal::hostFile(kavri::base::kRecoveryFile))) {
        if (CGlobal::isUpgradeInProgress()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri initialization is being done by an onDemand command"));
            return finish();
        }
        if (recoverInitialisation() != 0)
            return finish();
    }
    if (m_rest->detectControllerType(true) && m_rest->isControllerType7()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("ReadytoUse called."));
        m_rest->initRedfishLib();
    }
    if (stopping())
        return finish();
    initializeProvider(true);
    if (stopping())
        return finish();
    // A failed recovery holds back the automatic mode alone: the request it
    // left is not deployed over, and the cycle's other steps run.
    const bool recovered = recoverInterruptedRun(true);
    const QString mode = m_facade->getString(kToolPage, QStringLiteral("Mode"));
    setServiceState(mode.compare(QLatin1String("ondemand"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Disabled")
                                                                                      : QStringLiteral("Running"));
    if (m_facade->getString(kToolPage, QStringLiteral("OperationRequestor"))
            .compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) == 0)
        m_facade->validateStagingDirectory();
    m_facade->syncFromLumo(true, true, true, true);
    if (stopping())
        return finish();
    // The console log goes into the staging folder as the rule accepts it,
    // by the host's checked path for it, held while the command writes it,
    // else the tool's temporary folder.
    const CStagingFolderPtr staging =
        CStagingFolder::open(m_facade->getString(kToolPage, QStringLiteral("StagingDirectory")), false);
    QString why;
    const QString logFolder = staging->handedName(why);
    if (staging->held() && !why.isEmpty())
        KAVRI_LOG(CLogger::Error, why);
    if (CGlobal::isMaintenanceModeSet(logFolder)) {
        m_facade->setBool(kToolPage, QStringLiteral("IsMaintenanceModeSet"), true);
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting IsMaintenanceModeSet flag to false"));
        m_facade->setBool(kToolPage, QStringLiteral("IsMaintenanceModeSet"), false);
    }
    bool loaded = false, enabled = false;
    readFirewallState(loaded, enabled);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Setting IsFirewallLoaded flag to %1").arg(loaded ? "true" : "false"));
    m_facade->setBool(kToolPage, QStringLiteral("IsFirewallLoaded"), loaded);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Setting IsFirewallEnabled flag to %1").arg(enabled ? "true" : "false"));
    m_facade->setBool(kToolPage, QStringLiteral("IsFirewallEnabled"), enabled);
    const int updateMode = m_facade->checkUpdateMode();
    if (stopping())
        return finish();
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Mode of update is detected as %1.").arg(updateMode),
                    CLogger::ServiceLogs);
    if (m_cindra)
        m_facade->readApplianceTaskSettings();
    switch (updateMode) {
    case UpdateMode::Undetermined:
        KAVRI_LOG(CLogger::Error, QStringLiteral("Not able to determine the update mode"));
        break;
    case UpdateMode::NoQueuedUpdate:
        m_facade->syncOrvoToTool(true);
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("No action needed, firmware deployment request is empty and Zuv queue is empty."));
        break;
    case UpdateMode::LegacyUpdate:
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"));
        break;
    case UpdateMode::ZuvQueuedUpdatePending:
    case UpdateMode::ZuvQueuedUpdateRebootRequired:
    case UpdateMode::ZuvQueuedUpdateInProgress:
        m_facade->syncOrvoToTool(true);
        if (updateMode == UpdateMode::ZuvQueuedUpdatePending &&
            m_facade->getString(kToolPage, QStringLiteral("OperationRequestor"))
                    .compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) == 0)
            m_facade->pushUnsyncedSettings();
        if (recovered)
            runAutoMode();
        break;
    case UpdateMode::ZuvQueuedUpdateCompleted:
        m_facade->syncOrvoToTool(true);
        KAVRI_LOG(CLogger::Info, QStringLiteral("No action needed, Zuv queued firmware/software update is completed."));
        if (const HSharedPtr options =
                m_facade->getHIntent(QStringLiteral("Settings"), QStringLiteral("RebootOptions"))) {
            bool ok = false;
            const QString action = options->getString(QStringLiteral("Action"), ok);
            if (action != QLatin1String("IfNeeded") && action != QLatin1String("No")) {
                options->setString(QStringLiteral("Action"), QStringLiteral("IfNeeded"));
                options->setInt(QStringLiteral("DelaySeconds"), 60);
                options->setString(QStringLiteral("RebootMessage"), QStringLiteral("Rebooting this server"));
                m_facade->setHIntent(QStringLiteral("Settings"), QStringLiteral("RebootOptions"), options);
            }
        }
        break;
    default:
        break;
    }
    // A pending schedule outside the task-queue modes is carried out by the
    // automatic chain; in modes 86-88 the queued deployment above owns it.
    if (updateMode != UpdateMode::Undetermined && updateMode != UpdateMode::LegacyUpdate &&
        updateMode != UpdateMode::ZuvQueuedUpdatePending && updateMode != UpdateMode::ZuvQueuedUpdateRebootRequired &&
        updateMode != UpdateMode::ZuvQueuedUpdateInProgress && recovered)
        runPendingSchedule();
    finish();
}

int CQARNTOOLSApplication::runPendingSchedule() {
    if (CGlobal::isUpgradeInProgress() || !m_facade->isStateCodeActive())
        return 0;
    const QString mode = m_facade->getString(kToolPage, QStringLiteral("Mode"));
    if (!mode.contains(QLatin1String("auto"), Qt::CaseInsensitive))
        return 0;
    CCommandExecutorFactory factory(m_facade, m_rest, m_stateSync, true, m_cindra, false, false, applicationHooks());
    CCommandExecutorSharedPtr executor;
    if (!factory.createExecutors(CommandIndex::AutoDeploy, HIntentList(), executor, false) || !executor)
        return 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Running the pending schedule"));
    return executor->execute();
}

int CQARNTOOLSApplication::recoverInitialisation() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQARNTOOLSApplication::recoverInitialisation()"));
    CCommandExecutorFactory factory(m_facade, m_rest, m_stateSync, true, m_cindra, false, false, applicationHooks());
    CCommandExecutorSharedPtr executor;
    if (!factory.createExecutors(CommandIndex::DeployFinish, HIntentList(), executor, false) || !executor)
        return 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Performing recovery of initialisation"));
    return executor->execute();
}
