#include "CRebootCommandExecutor.h"

#include <functional>

#include "BootTime.h"
#include "CStagingFolder.h"
#include "MessageId.h"
#include "SettingsCommon.h"

#include <QDir>

#include <iostream>
#include <string>

using namespace settingscmd;

CRebootCommandExecutor::CRebootCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool prompt,
                                               bool stateKeptByCaller)
    : CCommandExecutor(serviceRun, quiet, facade), m_prompt(prompt), m_stateKeptByCaller(stateKeptByCaller) {}

CRebootCommandExecutor::~CRebootCommandExecutor() = default;

void CRebootCommandExecutor::setRebootFlag(bool reboot) { m_rebootFlag = reboot; }

void CRebootCommandExecutor::setResetServerTask(bool reset) {
    m_taskQueueRequest = reset;
    KAVRI_LOG_AUDIT(
        CLogger::Info,
        QStringLiteral("Overriding the present Kavri settings to perform reboot action due to reset server task"),
        CLogger::ServiceLogs);
    if (!m_facade)
        return;
    KAVRI_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("The present Kavri mode value is (%1)").arg(m_facade->getString(kTool, "Mode")),
                    CLogger::ServiceLogs);
    KAVRI_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("The present suboperation allowed value is (%1)")
                        .arg(m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"))),
                    CLogger::ServiceLogs);
}

bool CRebootCommandExecutor::isCommandAllowed() {
    if (!m_facade)
        return false;
    const QString requestor = m_facade->getString(kTool, QStringLiteral("OperationRequestor"));
    if (m_taskQueueRequest)
        return true;
    const bool miniIso = CGlobal::miniIso;
    if (miniIso)
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("MINISOCINDRA flag is enabled\n"), CLogger::ServiceLogs);
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const QString subOperation = m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
    const QString lastBoot = m_facade->getString(kTool, QStringLiteral("LastBootUptime"));
    const QString mode = m_facade->getString(kTool, QStringLiteral("Mode"));
    if (same(requestor, "OS Administrator") && !miniIso && m_stateKeptByCaller)
        return m_rebootFlag;
    if (!same(state, "InstalledPendingReboot")) {
        if (miniIso) {
            KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("MINISOCINDRA flag is enabled\n"), CLogger::ServiceLogs);
            return true;
        }
        showMessage(QStringLiteral("Current deploy status is %1. Activation cannot be performed.").arg(state), true,
                    true, 0, 0);
        return false;
    }
    // An unreadable boot time never counts as a reboot.
    if (boottime::compare(lastBoot, boottime::currentBootTime()) == boottime::Since::Later) {
        showMessage(QStringLiteral("Reboot detected. Use -verify command to move the state to activated"), true, true,
                    0, CLogger::ServiceLogs);
        return false;
    }
    if (!has(mode, "Auto"))
        return true;
    if (has(subOperation, "Ignore"))
        return true;
    QList<int> none;
    QList<QStringList> noArgs;
    if (!has(subOperation, "Reboot")) {
        updateInstallState(state, MessageId::WaitingForUpdateManagerInstruction, none, noArgs, QString());
        return false;
    }
    if (has(mode, "Reboot"))
        return true;
    updateInstallState(state, MessageId::HigherKavriModeIsNeeded, none, noArgs, QString());
    return false;
}

int CRebootCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    m_facade->syncFromLumo(true, false, false, true);
    const HSharedPtr options = m_facade->getHIntent(kSettings, QStringLiteral("RebootOptions"));
    bool ok = false;
    // Without the record the defaults of the reboot options hold.
    const QString action = options ? options->getString(QStringLiteral("Action"), ok) : QStringLiteral("IfNeeded");
    QString reason = options ? options->getString(QStringLiteral("RebootMessage"), ok) : QString();
    if (!options)
        reason = QStringLiteral("Rebooting this server");
    m_writeStates = !m_stateKeptByCaller;
    if (action != QLatin1String("Always") && action != QLatin1String("IfNeeded") && action != QLatin1String("Yes") &&
        action != QLatin1String("No")) {
        showMessage(QStringLiteral("Manual reboot is required as Operation requestor requested a manual reboot"), true,
                    true, 1, 0);
        return 1;
    }
    if (m_prompt && !m_serviceRun) {
        showMessage(QStringLiteral("Ready to activate\nneed to reboot the server\nproceed with reboot?[yes/no]:"), true,
                    false, 0, 0);
        std::string line;
        if (!std::getline(std::cin, line))
            line.clear();
        if (!QString::fromLocal8Bit(line.c_str()).contains(QLatin1String("yes"), Qt::CaseInsensitive)) {
            showMessage(QStringLiteral("Activate aborted"), true, true, 1, 0);
            return 1;
        }
    }
    return carryOut(
        QStringLiteral("Kavri is requesting system reboot"), QStringLiteral(" in order to perform reset server task"),
        [this, &reason] { return rebootHostWithStatus(reason); },
        QStringLiteral("System is going to be rebooted in 10 seconds"), QStringLiteral("Reboot Failed"),
        MessageId::RebootError);
}

int CRebootCommandExecutor::performShutdown() {
    if (!m_facade)
        return MessageId::ShutDownError;
    m_facade->syncFromLumo(true, false, false, true);
    m_writeStates = !m_stateKeptByCaller;
    return carryOut(
        QStringLiteral("Kavri is requesting system shutdown"),
        QStringLiteral(" in order to perform host power off task"),
        [this] { return powerOffHostWithStatus(QStringLiteral("ShutdownMessage")); },
        QStringLiteral("System is going to be Shutdown in 10 seconds"), QStringLiteral("Shutdown Failed"),
        MessageId::ShutDownError);
}

int CRebootCommandExecutor::carryOut(const QString &audit, const QString &taskQueueSuffix,
                                     const std::function<bool()> &hostAction, const QString &doneText,
                                     const QString &failedText, int failedId) {
    QList<int> none;
    QList<QStringList> noArgs;
    if (m_writeStates) {
        const int rc = updateInstallState(QStringLiteral("Activating"), MessageId::Success, none, noArgs, QString());
        if (rc != 0)
            return rc;
    }
    if (CGlobal::globalLogger) {
        auditRecord(m_taskQueueRequest ? audit + taskQueueSuffix : audit);
        CGlobal::globalLogger->flushAuditLog();
    }
    if (hostAction()) {
        showMessage(doneText, true, true, 0, 0);
        return MessageId::Success;
    }
    if (m_writeStates) {
        const int rc = updateInstallState(QStringLiteral("ActivateFailed"), failedId, none, noArgs, QString());
        if (rc != 0)
            return rc;
    }
    showMessage(failedText, true, true, 1, 0);
    return failedId;
}

bool CRebootCommandExecutor::rebootHostWithStatus(const QString &reason) {
    setGranularStatus(MessageId::RebootingSystem, QString(), true);
    return rebootHost(reason, 10);
}

bool CRebootCommandExecutor::powerOffHostWithStatus(const QString &reason) {
    setGranularStatus(MessageId::ShuttingDown, QString(), true);
    return powerOffHost(reason, 10);
}

bool CRebootCommandExecutor::rebootHost(const QString &reason, int delaySeconds) {
    return runHostCommand("reboot", reason, delaySeconds);
}

bool CRebootCommandExecutor::powerOffHost(const QString &reason, int delaySeconds) {
    return runHostCommand("poweroff", reason, delaySeconds);
}

bool CRebootCommandExecutor::runHostCommand(const char *action, const QString &reason, int delaySeconds) {
    const bool reboot = qstrcmp(action, "reboot") == 0;
    // The staging folder as the rule accepts it, by the host's checked path
    // for it, held while the command writes its log, else the tool's
    // temporary folder.
    const CStagingFolderPtr held = CStagingFolder::open(
        m_facade ? m_facade->getString(kTool, QStringLiteral("StagingDirectory")) : QString(), false);
    QString why;
    const QString staging = CGlobal::consoleLogFolder(held->handedName(why));
    if (held->held() && !why.isEmpty())
        KAVRI_LOG(CLogger::Error, why);
    const QString logPath = kavri::files::joined(staging, QStringLiteral("kavrisystemreboot.log"));
    const QString command = QStringLiteral("esxcli system shutdown %1 -d %2 -r %3")
                                .arg(QLatin1String(action))
                                .arg(delaySeconds)
                                .arg(CGlobal::shellQuote(reason));
    const QString line = QStringLiteral("%1 > %2 2>&1").arg(command, CGlobal::shellQuote(logPath));
    KAVRI_LOG_AUDIT(CLogger::Info,
                    (reboot ? QStringLiteral("Rebooting the system using command (%1)")
                            : QStringLiteral("Shutting down the system using command (%1)"))
                        .arg(line),
                    CLogger::ServiceLogs);
    // Each output file is made anew and written by the runner, never reopened by name.
    QByteArray bytes;
    const int rc = CGlobal::runSystemCommandToFile(command, logPath, bytes, true);
    if (rc == 0)
        return true;
    KAVRI_LOG(CLogger::Error, (reboot ? QStringLiteral("Rebooting the system using command (%1) failed")
                                      : QStringLiteral("Shutting down the system using command (%1) failed"))
                                  .arg(line));
    QString content = CGlobal::textOf(bytes);
    if (rc > 0)
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Console log content for the command is : [%1]").arg(content),
                        CLogger::ServiceLogs);
    const QString maintenanceFile = kavri::files::joined(staging, QStringLiteral("kavrimaintenancemode.log"));
    const QString query =
        QStringLiteral("esxcli system maintenanceMode get > %1 2>&1").arg(CGlobal::shellQuote(maintenanceFile));
    bytes.clear();
    const bool ran = CGlobal::runSystemCommandToFile(QStringLiteral("esxcli system maintenanceMode get"),
                                                     maintenanceFile, bytes, true) >= 0;
    content = CGlobal::textOf(bytes);
    if (ran) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Console log content for the command (%1) is : %2").arg(query, content));
        if (content.contains(QLatin1String("Disabled"), Qt::CaseInsensitive) && m_facade) {
            QString id;
            CGlobal::buildMessageId(MessageId::SystemNotInMaintenanceMode, id);
            m_facade->setString(kSettings, QStringLiteral("MessageID"), id.section(QLatin1Char('.'), 4));
            if (m_facade->syncToolToOrvoInHalvarnMode(true, false) != 0)
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to patch Maintenance mode information to Orvo"));
        }
    }
    return false;
}
