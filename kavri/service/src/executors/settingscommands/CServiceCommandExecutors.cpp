#include "CServiceCommandExecutors.h"

#include "AtomicFile.h"
#include "CKavriMetadataInterface.h"
#include "CStagingFolder.h"
#include "KavriBaseConstants.h"
#include "SettingsCommon.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <stdexcept>

using namespace settingscmd;
using std::chrono::milliseconds;

namespace {

void requireManager(const CQarnToolsServiceManagerSharedPtr &manager) {
    if (!manager)
        throw std::runtime_error("Uninitialized pointer of type CQarnToolsServiceManagerSharedPtr");
}

// The commands' pause: only a stop ends it early.
void waitMs(int ms) { kavri::platform::sleepUnlessStopped(milliseconds(ms)); }

// The service's own time to start.
milliseconds serviceStartLimit() {
    return kavri::platform::patience(milliseconds(20000), "KAVRI_TEST_SERVICE_START_LIMIT_MS");
}
std::string serviceStartSubject() { return "the Kavri service to start"; }
std::string serviceStopSubject() { return "the Kavri service to stop"; }

} // namespace

// ---- START ------------------------------------------------------------------------------

// The service's own time to start, ended once it runs or has refused (or by
// a stop): the time scale shortens the pauses between the looks, never the
// limit. Answers the service state then.
int CStartCommandExecutor::awaitStart() {
    kavri::platform::StopAwareWait wait(serviceStartSubject, serviceStartLimit());
    for (;;) {
        const bool going = wait.pause(kavri::platform::scaled(milliseconds(1000)));
        const int state = m_manager->getServiceState();
        if (!going || state != kServiceStartPending || !m_manager->startRefusal().isEmpty())
            return state;
    }
}

CStartCommandExecutor::CStartCommandExecutor(bool serviceRun, bool quiet,
                                             const CQarnToolsServiceManagerSharedPtr &manager,
                                             IKavriMetadataAccess *facade, bool allowDuringOperation)
    : CCommandExecutor(serviceRun, quiet, facade), m_manager(manager), m_allowDuringOperation(allowDuringOperation) {
    requireManager(m_manager);
}

CStartCommandExecutor::~CStartCommandExecutor() = default;

bool CStartCommandExecutor::isCommandAllowed() {
    if (!m_controllerAccessible)
        return true;
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const bool selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    if (same(state, "Pending") || same(state, "Activating"))
        return true;
    if (endsWithIng(state)) {
        if ((same(state, "Installing") && selfUpdate) || m_allowDuringOperation)
            return true;
        showMessage(QStringLiteral("Current deploy status is %1. start command is not allowed").arg(state), true, true,
                    0, 0);
        return false;
    }
    return true;
}

int CStartCommandExecutor::execute() {
    m_controllerAccessible = m_facade && m_facade->checkControllerFirmware() == 0;
    if (!isCommandAllowed())
        return 1;
    if (m_controllerAccessible && !has(m_facade->getString(kTool, QStringLiteral("Mode")), "auto")) {
        showMessage(QStringLiteral("This operation is not allowed as the mode is onDemand"), true, true, 0, 0);
        return 1;
    }
    switch (m_manager->getServiceState()) {
    case kServiceRunning:
        showMessage(QStringLiteral("Kavri Service is already running"), true, true, 0, 0);
        return 0;
    case kServiceNotInstalled:
        showMessage(QStringLiteral("Failed to get details of Kavri Service; Kavri may not be registered as a service"),
                    true, true, 0, 0);
        return 1;
    case kServiceStopped:
        break;
    default:
        return 1;
    }
    if (m_manager->startService() != 0) {
        showMessage(QStringLiteral("Failed to start Kavri Service"), true, true, 1, 0);
        auditRecord(QStringLiteral("Kavri failed to start its service"));
        return 1;
    }
    QString console, audit, refusal;
    int result = 1;
    switch (awaitStart()) {
    case kServiceRunning:
        if (m_facade) {
            m_facade->loginWithStoredCredentials();
            if (m_facade->getString(kTool, QStringLiteral("ServiceState")) != QLatin1String("Running"))
                m_facade->setString(kTool, QStringLiteral("ServiceState"), QStringLiteral("Running"));
        }
        console = audit = QStringLiteral("Kavri Service started successfully");
        result = 0;
        break;
    case kServiceStartPending:
        console = audit = QStringLiteral(
            "Kavri Service accepted the start request successfully\nCheck the service status after some time");
        result = 0;
        // The service started ended without running: the start failed.
        refusal = m_manager->startRefusal();
        if (!refusal.isEmpty()) {
            console = QStringLiteral("Failed to start Kavri Service");
            audit = QStringLiteral("Kavri failed to start its service");
            result = 1;
        } else if (!m_manager->startUnheard().isEmpty()) {
            // Nothing tells a start still under way from one refused.
            console = audit = QStringLiteral("The outcome of the start of Kavri Service could not be learned (the "
                                             "start report %1); check the service status")
                                  .arg(m_manager->startUnheard());
            result = 1;
        }
        break;
    default:
        console = QStringLiteral("Failed to start Kavri Service");
        audit = QStringLiteral("Kavri failed to start its service");
        break;
    }
    showMessage(console, true, true, 0, CLogger::ServiceLogs);
    if (!refusal.isEmpty())
        showMessage(QStringLiteral("Kavri Service did not start: %1").arg(refusal), true, true, 1, 0);
    // A service that did not start leaves the service state saying that it
    // does not run.
    if (result != 0 && m_facade && same(m_facade->getString(kTool, QStringLiteral("ServiceState")), "Running"))
        m_facade->setString(kTool, QStringLiteral("ServiceState"),
                            has(m_facade->getString(kTool, QStringLiteral("Mode")), "onDemand")
                                ? QStringLiteral("Disabled")
                                : QStringLiteral("Stopped"));
    auditRecord(audit);
    return result;
}

// ---- STOP -------------------------------------------------------------------------------

CStopCommandExecutor::CStopCommandExecutor(bool serviceRun, bool quiet,
                                           const CQarnToolsServiceManagerSharedPtr &manager,
                                           IKavriMetadataAccess *facade)
    : CCommandExecutor(serviceRun, quiet, facade), m_manager(manager) {
    requireManager(m_manager);
}

CStopCommandExecutor::~CStopCommandExecutor() = default;

bool CStopCommandExecutor::isCommandAllowed() {
    IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr;
    QString etag;
    if (!rest || !rest->probeKavriNamespace(etag) || !m_controllerAccessible)
        return true;
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const int mode = m_facade->getUpdateMode();
    const QString requestor = m_facade->getString(kTool, QStringLiteral("OperationRequestor"));
    const bool selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    if (mode == 88 && !same(requestor, "OS Administrator")) {
        // A self-update passes at once, without the notices.
        if (selfUpdate)
            return true;
        showMessage(QStringLiteral("Stop command is not allowed when Zuv queued update is in progress"), true, true, 0,
                    0);
        return false;
    }
    const bool passes = same(state, "Pending") || same(state, "Activating") || !endsWithIng(state) ||
                        (same(state, "Installing") && selfUpdate) || (mode != 85 && mode != 88);
    if (!passes) {
        showMessage(QStringLiteral("Current deploy status is %1. stop command is not allowed").arg(state), true, true,
                    0, 0);
        return false;
    }
    if (same(state, "Scheduled"))
        showMessage(QStringLiteral("A deploy request has been Scheduled at %1. Scheduled deploy request will not be "
                                   "processed when the service is stopped.")
                        .arg(m_facade->getScheduledDateTime()),
                    true, true, 0, 0);
    // Said once there is a service to stop.
    m_acceptance = true;
    return true;
}

void CStopCommandExecutor::accept() {
    if (m_acceptance)
        showMessage(QStringLiteral("Kavri Service accepted the stop request successfully"), true, true, 0, 0);
    m_acceptance = false;
}

int CStopCommandExecutor::execute() {
    m_controllerAccessible = m_facade && m_facade->checkControllerFirmware() == 0;
    const QString mode = m_facade ? m_facade->getString(kTool, QStringLiteral("Mode")) : QString();
    m_acceptance = false;
    if (!isCommandAllowed())
        return 15;
    IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr;
    int state = m_manager->getServiceState();
    if (state == kServiceStopped && m_manager->startingService() != 0) {
        // A service starting now is waited for, as long as its start may
        // take, and stopped once it is up; one that ends meanwhile runs none.
        accept();
        showMessage(QStringLiteral("Kavri Service is starting; it is stopped once it is up"), true, true, 0, 0);
        kavri::platform::StopAwareWait wait(serviceStartSubject, serviceStartLimit());
        for (;;) {
            const bool going = wait.pause(kavri::platform::scaled(milliseconds(1000)));
            state = m_manager->getServiceState();
            if (state != kServiceStopped || m_manager->startingService() == 0)
                break;
            if (!going) {
                showMessage(QStringLiteral("Kavri Service could not be stopped"), true, true, 0, 0);
                return 1;
            }
        }
    }
    if (state == kServiceRunning) {
        accept();
        if (rest)
            rest->lockRest();
        showMessage(QStringLiteral("Kavri Service is running; stopping it"), true, true, 0, 0);
        m_manager->stopService();
        if (rest)
            rest->unlockRest();
        kavri::platform::StopAwareWait wait(serviceStopSubject);
        wait.pause(kavri::platform::scaled(milliseconds(20000)));
        int after = m_manager->getServiceState();
        if (after == kServiceStopPending) {
            // The service's own time to stop: the time scale shortens the
            // pauses between the looks, never the limit.
            const kavri::platform::PatienceWatch watch;
            const milliseconds limit =
                kavri::platform::patience(milliseconds(300000), "KAVRI_TEST_SERVICE_STOP_LIMIT_MS");
            if (wait.end() != kavri::platform::StopAwareWait::End::Stopped)
                showMessage(QStringLiteral("Waiting for Kavri Service to stop"), true, true, 0, 0);
            do {
                if (!wait.pause(kavri::platform::scaled(milliseconds(10000))))
                    break;
                after = m_manager->getServiceState();
            } while (after == kServiceStopPending && !watch.hasExpired(limit));
            if (wait.end() == kavri::platform::StopAwareWait::End::Stopped) {
                // A wait the operator ended is no stop of the service: nothing
                // of one is said or recorded.
                showMessage(QStringLiteral("The wait for Kavri Service to stop has ended before the service stopped; "
                                           "check the service status"),
                            true, true, 1, 0);
                return 1;
            }
            if (after == kServiceStopPending) {
                showMessage(QStringLiteral("Kavri Service is performing an operation, Check the service status after "
                                           "the operation is completed"),
                            true, true, 0, 0);
            } else if (after != kServiceStopped) {
                showMessage(QStringLiteral("Kavri Service could not be stopped"), true, true, 0, 0);
                return 1;
            } else {
                showMessage(QStringLiteral("Kavri Service stopped successfully"), true, true, 0, 0);
            }
        } else if (after == kServiceStopped) {
            showMessage(QStringLiteral("Kavri Service stopped successfully"), true, true, 0, 0);
        } else {
            showMessage(QStringLiteral("Kavri Service could not be stopped"), true, true, 0, 0);
            return 1;
        }
    } else if (state == kServiceStopped) {
        showMessage(QStringLiteral("Kavri is not running as a service"), true, true, 0, 0);
    } else {
        // A failing stop says why on the console.
        if (state == kServiceNotInstalled)
            showMessage(
                QStringLiteral("Failed to get details of Kavri Service; Kavri may not be registered as a service"),
                true, true, 2, 0);
        if (has(mode, "onDemand"))
            showMessage(QStringLiteral("This operation is not allowed as the mode is onDemand"), true, true, 0, 0);
        return 1;
    }
    if (m_facade)
        m_facade->setString(kTool, QStringLiteral("ServiceState"),
                            has(mode, "onDemand") ? QStringLiteral("Disabled") : QStringLiteral("Stopped"));
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Kavri Service stopped successfully"), CLogger::ServiceLogs);
    auditRecord(QStringLiteral("Kavri Service stopped successfully"));
    return 0;
}

// ---- REGISTER ---------------------------------------------------------------------------

CRegisterCommandExecutor::CRegisterCommandExecutor(bool serviceRun, bool quiet,
                                                   const CQarnToolsServiceManagerSharedPtr &manager,
                                                   const CCommandExecutorSharedPtr &startExecutor,
                                                   const QString &programPath, IKavriMetadataAccess *facade,
                                                   bool alwaysHandleService, bool installOnly)
    : CCommandExecutor(serviceRun, quiet, facade), m_manager(manager), m_start(startExecutor),
      m_programPath(programPath), m_alwaysHandleService(alwaysHandleService), m_installOnly(installOnly) {
    requireManager(m_manager);
}

CRegisterCommandExecutor::~CRegisterCommandExecutor() = default;

bool CRegisterCommandExecutor::isCommandAllowed() {
    if (!m_controllerAccessible)
        return true;
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const bool selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    if (same(state, "Pending") || !endsWithIng(state) || (same(state, "Installing") && selfUpdate))
        return true;
    showMessage(QStringLiteral("Current deploy status is %1. Register command is not allowed").arg(state), true, true,
                0, 0);
    return false;
}

int CRegisterCommandExecutor::execute() {
    m_controllerAccessible = m_facade && m_facade->checkControllerFirmware() == 0;
    if (!isCommandAllowed())
        return 15;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Zuv Accessibility = %1").arg(m_controllerAccessible ? 1 : 0));
    const QString mode = m_controllerAccessible ? m_facade->getString(kTool, QStringLiteral("Mode")) : QString();
    int result = 0;
    if (m_alwaysHandleService || !m_controllerAccessible || has(mode, "auto")) {
        const int state = m_manager->getServiceState();
        bool start = false;
        if (state == kServiceRunning || state == kServiceStopped) {
            showMessage(QStringLiteral("Service already registered"), true, true, 0, 0);
            start = !m_installOnly;
        } else {
            result = m_manager->installService(m_programPath);
            waitMs(5000);
            KAVRI_LOG(CLogger::Info, QStringLiteral("installService status is = %1").arg(result));
            start = !m_installOnly && result == 0;
        }
        if (start) {
            result = m_start ? m_start->execute() : 1;
            KAVRI_LOG(CLogger::Info, QStringLiteral("start command retCode is = %1").arg(result));
        }
    }
    if (result != 0) {
        showMessage(QStringLiteral("Registration failed"), true, true, 1, 0);
        auditRecord(QStringLiteral("Kavri service registration failed"));
    } else {
        showMessage(QStringLiteral("Registration successful"), true, true, 0, 0);
        auditRecord(QStringLiteral("Kavri service is registered successfully"));
    }
    if (m_controllerAccessible) {
        const QString staging = m_facade->getString(kTool, QStringLiteral("StagingDirectory"));
        // A folder the tool makes again is its own; it is made only where
        // the staging rule lets it, through the folders as they are.
        if (!staging.isEmpty()) {
            CStagingFolderPtr folder = CStagingFolder::open(staging, false);
            if (folder->verdict() == CStagingFolder::Verdict::Missing) {
                folder = CStagingFolder::open(staging, true);
                if (folder->held() && !folder->mark())
                    KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to mark staging dir %1").arg(staging));
            }
            if (!folder->held())
                KAVRI_LOG(CLogger::Error, folder->refusal());
        }
    }
    return result;
}

// ---- provider registration ---------------------------------------------------------------

CRegisterProviderCommandExecutor::CRegisterProviderCommandExecutor(bool serviceRun, bool quiet,
                                                                   IKavriMetadataAccess *facade)
    : CCommandExecutor(serviceRun, quiet, facade) {}

CRegisterProviderCommandExecutor::~CRegisterProviderCommandExecutor() = default;

int CRegisterProviderCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Performing provider registration"));
    const int result = m_facade ? m_facade->initialize(true) : 1;
    // The recovery file marks the initialisation as in progress until the
    // deploy finish that runs this registration has completed it.
    if (result == 0)
        writeRecoveryFile();
    return result;
}

void CRegisterProviderCommandExecutor::writeRecoveryFile() {
    const QString path = CGlobal::hostFile(kavri::base::kRecoveryFile);
    std::string error;
    if (QDir().mkpath(QFileInfo(path).absolutePath()) &&
        kavri::platform::writeFileAtomically(QFile::encodeName(path).toStdString(), std::string(), 0600, &error))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Recovery file %1 is created").arg(path));
    else
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Recovery file %1 creation failed: %2").arg(path, QString::fromStdString(error)));
}

// ---- VERSION ----------------------------------------------------------------------------

CVersionCommandExecutor::CVersionCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                 bool shortForm)
    : CCommandExecutor(serviceRun, quiet, facade), m_short(shortForm) {}

CVersionCommandExecutor::~CVersionCommandExecutor() = default;

int CVersionCommandExecutor::execute() {
    const QString version = QStringLiteral("6.2.0.");
    if (!m_short)
        showMessage(QStringLiteral("Copyright (C) Dunmar. All rights reserved."), true, true, 0, 0);
    showMessage(m_short ? version : QStringLiteral("%1 version %2").arg(QStringLiteral("Kavri"), version), true, true,
                0, 0);
    return 0;
}
