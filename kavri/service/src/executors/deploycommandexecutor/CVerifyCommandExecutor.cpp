#include "CVerifyCommandExecutor.h"

#include "BootTime.h"
#include "CQarnVrellAdapter.h"
#include "CStagingFolder.h"
#include "DeployShared.h"
#include "MessageId.h"
#include "StopRequest.h"

#include <QDir>
#include <QFileInfo>

using namespace deploy;

namespace {

const QString kVerify = QStringLiteral("Verify");

// What a failed engine verification tells: the components it found not
// installed, or that it did not get to a verdict.
QString engineVerdict(int verified, const QStringList &names) {
    if (verified != MessageId::ActivationFailed)
        return QStringLiteral("Vrell could not complete the verification");
    if (names.isEmpty())
        return QStringLiteral("Vrell reported components not installed");
    return QStringLiteral("Vrell reported %1 not installed").arg(names.join(QStringLiteral(", ")));
}

} // namespace

CVerifyCommandExecutor::CVerifyCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                               CCommandExecutorSharedPtr deregisterExecutor,
                                               QSharedPointer<CQarnToolsServiceManager> serviceManager,
                                               bool afterDeploy, bool forceActivate)
    : CCommandExecutor(serviceRun, quiet, facade), m_forceflag(afterDeploy), m_forceactivateflag(forceActivate),
      m_deregister(requireLink(std::move(deregisterExecutor), "The deregister executor of verify")),
      m_serviceManager(requireLink(std::move(serviceManager), "The service manager of verify")) {}

CVerifyCommandExecutor::~CVerifyCommandExecutor() = default;

bool CVerifyCommandExecutor::isCommandAllowed() {
    if (!m_facade)
        return false;
    const QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    m_facade->syncFromLumoToDB(true, true);
    const QString verify = m_facade->getString(kTool, kVerify);
    KAVRI_LOG(CLogger::Info, QStringLiteral("auto verify value is : %1 \n").arg(verify));
    if (same(verify, "noVerify")) {
        show(*this, QStringLiteral("Verify command is not allowed as verification is already performed"));
        return false;
    }
    if (same(verify, "verifying")) {
        show(*this, QStringLiteral("Verify command is not allowed when verification is in progress"));
        return false;
    }
    if (!same(status, "InstalledPendingReboot") && !same(status, "Activating") && !same(status, "Activated")) {
        show(*this, QStringLiteral("Current deploy status is %1. Verify command is not allowed").arg(status));
        return false;
    }
    return true;
}

bool CVerifyCommandExecutor::serviceInstalled(int &state) {
    state = m_serviceManager->getServiceState();
    return state == 9 || state == 10;
}

int CVerifyCommandExecutor::stopAutoVerifyService() {
    show(*this, QStringLiteral("Stopping and deregistering the service used for autoverification"));
    return m_deregister->execute();
}

int CVerifyCommandExecutor::execute() {
    int rc = 15;
    if (isCommandAllowed()) {
        // Held for the run; the engine checks and runs from that folder.
        CStagingFolder::Hold hold;
        const QString staging = hold.folder(m_facade->getString(kTool, QStringLiteral("StagingDirectory"))).path();
        const QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
        int state = 0;
        const bool installed = serviceInstalled(state);
        const bool onDemand = has(m_facade->getString(kTool, QStringLiteral("Mode")), "onDemand");
        rc = state;
        if (same(status, "Activated")) {
            if (onDemand && installed) {
                rc = stopAutoVerifyService();
            } else {
                show(*this, QStringLiteral("Current deploy status is Activated. Nothing is left to verify"));
                rc = MessageId::Success;
            }
        } else {
            const QString previous = m_facade->getString(kTool, kVerify);
            if (m_facade->setString(kTool, kVerify, QStringLiteral("verifying")) == 0)
                KAVRI_LOG(CLogger::Info, QStringLiteral("successfully set verify field to verifying"));
            else
                KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to set verify field to verifying"));
            const auto resetVerify = [this, &previous]() {
                if (m_facade->setString(kTool, kVerify, previous) == 0)
                    KAVRI_LOG(CLogger::Info, QStringLiteral("successfully reset the verify field to %1").arg(previous));
                else
                    KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to reset the verify field to %1").arg(previous));
            };
            // The service that is to verify after the reboot goes only with
            // a verification that runs: one asked before the reboot leaves
            // it registered.
            const auto deregisterAutoVerify = [&]() {
                if (onDemand && installed)
                    stopAutoVerifyService();
            };
            if (m_forceflag) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Verifying before moving the state to activated"));
                deregisterAutoVerify();
                rc = m_forceactivateflag ? forceActivate() : verifyActivation(staging);
            } else if (m_forceactivateflag) {
                deregisterAutoVerify();
                rc = forceActivate();
            } else {
                KAVRI_LOG(CLogger::Info, QStringLiteral("In else case of m_forceflag"));
                if (detectReboot()) {
                    deregisterAutoVerify();
                    rc = verifyActivation(staging);
                } else {
                    KAVRI_LOG(CLogger::Info, QStringLiteral("Could not detect reboot\n"));
                    show(*this,
                         QStringLiteral(
                             "Requires reboot to activate some of the components. Use -activate command to reboot"));
                    // Nothing was verified.
                    rc = 1;
                    resetVerify();
                }
            }
            if (m_engineEnded) {
                // A second stop signal ended the engine's verification:
                // nothing was verified, and the next verification may run.
                // One last attempt at the controller says so.
                show(*this, QStringLiteral("Verification ended before Vrell finished; nothing was verified"), 2);
                kavri::platform::beginLastAttempt();
                rc = 1;
                resetVerify();
            }
            finishVerify(staging);
        }
    }
    flushAudit();
    return rc;
}

bool CVerifyCommandExecutor::detectReboot() {
    const QString recordedText = m_facade->getString(kTool, QStringLiteral("LastBootUptime"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("In verify; last boot uptime detected as %1\n").arg(recordedText));
    m_bootTime = boottime::currentBootTime();
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("In verify; current boot uptime detected as %1\n").arg(m_bootTime.toString(kBootTimeFormat)));
    switch (boottime::compare(recordedText, m_bootTime)) {
    case boottime::Since::Later:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Current boot uptime is more than last boot uptime; Reboot detected"));
        return true;
    case boottime::Since::Earlier:
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Current boot uptime is less than last boot uptime; Reboot detection failed"));
        m_facade->setString(kSettings, QStringLiteral("MessageID"), QStringLiteral("RebootDetectionFailed"));
        m_facade->syncToolToOrvoInHalvarnMode(true, false);
        return false;
    case boottime::Since::Same:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Server Reboot didn't happen so not verifying"));
        return false;
    case boottime::Since::Unknown:
        break;
    }
    // A time that is not known proves nothing: never count it as a reboot,
    // nor as a failed detection.
    KAVRI_LOG(CLogger::Info, QStringLiteral("Boot time is not known; Server Reboot cannot be detected"));
    return false;
}

int CVerifyCommandExecutor::verifyActivation(const QString &staging) {
    const bool stagingExists = !staging.isEmpty() && QFileInfo(staging).isDir();
    const CStagingFolderPtr folder =
        CStagingFolder::open(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), false);
    const bool refused = !stagingExists && folder->verdict() != CStagingFolder::Verdict::Missing &&
                         folder->verdict() != CStagingFolder::Verdict::NotSet;
    if (refused)
        show(*this, folder->refusal(), 1);
    const bool newEngine = CQarnVrellAdapter::isNewVrellBuild(staging);
    CQarnVrellAdapter adapter(staging, staging, m_facade, false, newEngine);
    if (!m_serviceRun)
        adapter.setConsole([this](const QString &text) { show(*this, text); });

    bool componentsMissing = true;
    CHIntent inventory(QStringLiteral("CQarnToolsSystemInventoryNS"));
    if (m_facade->readSystemInventory(inventory) == 0) {
        QStringList exclusions;
        const QString own = m_facade->getString(kTool, QStringLiteral("KavriCompName"));
        if (!own.isEmpty() && same(m_facade->getString(kTool, QStringLiteral("SelfUpdateStatus")), "Completed"))
            exclusions << own;
        componentsMissing = adapter.compareComponents(inventory, exclusions);
    }
    setGranularStatus(MessageId::VerifyStagedFiles, QString(), false);
    const bool engineFilesDiffer = adapter.compareQarnVrellFiles();
    const int version = adapter.getVrellVersion();

    int rc;
    if (!stagingExists || componentsMissing || engineFilesDiffer || version != 0) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Activation failed due to missing Vrell files\n"));
        // The console says which check failed: the exit code alone tells nothing.
        QStringList why;
        if (!stagingExists)
            why << (refused ? QStringLiteral("the staging directory cannot be used")
                            : QStringLiteral("the staging directory does not exist"));
        if (stagingExists && componentsMissing)
            why << QStringLiteral("staged components are missing");
        if (stagingExists && engineFilesDiffer)
            why << QStringLiteral("Vrell files are missing");
        if (stagingExists && version != 0)
            why << QStringLiteral("the staged Vrell did not give a supported version");
        show(*this, QStringLiteral("Verification failed: %1").arg(why.join(QStringLiteral("; "))), 1);
        const int moved =
            moveRequest(*this, QStringLiteral("ActivateFailed"), MessageId::ActivationFailedDueToMissingFiles);
        sayNotStored(*this, moved, QStringLiteral("ActivateFailed"));
        rc = moved != 0 ? moved : MessageId::ActivationFailedDueToMissingFiles;
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Required Vrell files and components are present\n"));
        HIntentList notInEffect;
        int verified = 0;
        if (newEngine) {
            setGranularStatus(MessageId::LaunchVrellVerify, QString(), false);
            verified = adapter.verify(notInEffect);
            // Ended by a second stop signal: the request stays as it is.
            if (kavri::platform::endRequested()) {
                m_engineEnded = true;
                return 1;
            }
        }
        if (verified != 0) {
            QStringList names;
            for (const HSharedPtr &r : notInEffect) {
                bool ok = false;
                const QString name = r ? r->getString(QStringLiteral("filename"), ok) : QString();
                if (ok)
                    names << name;
            }
            KAVRI_LOG(CLogger::Warn,
                      QStringLiteral(
                          "Activation failed because some installed component versions have not been effected \n"));
            // The engine's verdict, whether or not the new state is stored.
            show(*this, QStringLiteral("Verification failed: %1").arg(engineVerdict(verified, names)));
            QList<int> extra{MessageId::ActivationFailedDetail};
            QList<QStringList> args{names};
            const int moved = updateInstallState(QStringLiteral("ActivateFailed"), MessageId::ActivationFailed, extra,
                                                 args, QString());
            sayNotStored(*this, moved, QStringLiteral("ActivateFailed"));
            rc = moved != 0 ? moved : MessageId::ActivationFailed;
        } else {
            if (m_facade->setString(kSettings, QStringLiteral("RequestStatus"), QStringLiteral("Activated")) == 0)
                KAVRI_LOG(CLogger::Info,
                          QStringLiteral("State successfully set to %1").arg(QStringLiteral("Activated")));
            CHIntent after(QStringLiteral("CQarnToolsSystemInventoryNS"));
            if (m_facade->readSystemInventory(after) != 0) {
                show(*this, QStringLiteral("Failed to update activation results"));
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read the System Inventory name space\n"));
            } else if (adapter.updateActivationResults(after, !newEngine) == 0 &&
                       m_facade->setSystemInventory(after) != 0) {
                KAVRI_LOG(CLogger::Error,
                          QStringLiteral("Failed to update the System Inventory name space after activation\n"));
            }
            const int moved = moveRequest(*this, QStringLiteral("Activated"), MessageId::Success);
            if (moved == 0) {
                show(*this, QStringLiteral("Verification successful"));
                rc = MessageId::Success;
            } else {
                sayNotStored(*this, moved, QStringLiteral("Activated"));
                rc = moved;
            }
        }
    }
    writeNoVerify();
    m_facade->setString(kTool, QStringLiteral("LastBootUptime"),
                        m_bootTime.isValid() ? m_bootTime.toString(kBootTimeFormat) : QString());
    return rc;
}

int CVerifyCommandExecutor::forceActivate() {
    int rc = 1;
    const QString notStored =
        QStringLiteral("Verification failed: the deploy status could not be updated to Activated");
    if (m_facade->setString(kSettings, QStringLiteral("RequestStatus"), QStringLiteral("Activated")) != 0) {
        show(*this, notStored);
    } else if (moveRequest(*this, QStringLiteral("Activated"), MessageId::Success) != 0) {
        show(*this, notStored);
        rc = MessageId::ActivationFailed;
    } else {
        show(*this, QStringLiteral("Force Verification successful"));
        rc = MessageId::Success;
    }
    writeNoVerify();
    return rc;
}

void CVerifyCommandExecutor::writeNoVerify() {
    if (m_facade->setString(kTool, kVerify, QStringLiteral("noVerify")) == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("successfully set verify field to noverify\n"));
}

void CVerifyCommandExecutor::finishVerify(const QString &staging) {
    if (m_facade->getBool(kSettings, QStringLiteral("SaveLogs"))) {
        QString target;
        CQarnVrellAdapter::gatherlogs(QStringLiteral("Verify"), true, true, staging, target, false,
                                      CQarnVrellAdapter::isNewVrellBuild(staging));
    }
    m_facade->setString(kTool, QStringLiteral("KavriCompName"), QString());
}
