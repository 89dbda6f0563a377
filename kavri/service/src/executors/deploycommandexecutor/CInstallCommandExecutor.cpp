#include "CInstallCommandExecutor.h"

#include "CQarnVrellAdapter.h"
#include "CStagingFolder.h"
#include "DeployShared.h"
#include "MessageId.h"
#include "StopRequest.h"
#include "RunMark.h"

#include <QDir>

using namespace deploy;

CInstallCommandExecutor::CInstallCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                 CCommandExecutorSharedPtr stageExecutor,
                                                 CCommandExecutorSharedPtr rebootExecutor,
                                                 CCommandExecutorSharedPtr registerExecutor,
                                                 CCommandExecutorSharedPtr verifyExecutor, PackageCheck packageCheck,
                                                 bool rebootAfterDeploy, bool offline)
    : CCommandExecutor(serviceRun, quiet, facade), m_stage(requireLink(std::move(stageExecutor), "The stage executor")),
      m_reboot(requireLink(std::move(rebootExecutor), "The reboot executor")),
      m_register(requireLink(std::move(registerExecutor), "The register executor")),
      m_verify(requireLink(std::move(verifyExecutor), "The verify executor")), m_packageCheck(std::move(packageCheck)),
      m_rebootAfterDeploy(rebootAfterDeploy), m_offline(offline) {}

CInstallCommandExecutor::~CInstallCommandExecutor() = default;

bool CInstallCommandExecutor::isCommandAllowed() {
    if (!m_facade)
        return false;
    const QString operationMode = m_facade->getString(kSettings, QStringLiteral("OperationMode"));
    if (m_offline) {
        if (operationMode != QLatin1String("Offline")) {
            show(*this,
                 QStringLiteral("Mode is recognised as Online but Environment is Offline. Command will not proceed"),
                 1);
            return false;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy Command, Mode is recognised as Offline"));
        if (m_facade->setString(kTool, QStringLiteral("Verify"), QStringLiteral("noVerify")) == 0)
            KAVRI_LOG(CLogger::Info, QStringLiteral("successfully set verify field to noverify\n"));
    } else if (operationMode == QLatin1String("Offline")) {
        show(*this,
             QStringLiteral("Mode is recognised as Offline, but the Environment is Online. Command will not proceed"),
             1);
        return false;
    }
    const QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const bool candidate = same(status, "Pending") || same(status, "Staged") || same(status, "Scheduled") ||
                           (m_rebootAfterDeploy && same(status, "InstalledPendingReboot"));
    if (!candidate) {
        show(*this, QStringLiteral("Current deploy status is %1. Deployment not allowed").arg(status));
        return false;
    }
    if (CGlobal::isVrellServiceRunning()) {
        show(*this, QStringLiteral("An instance of Vrell is already running. Deployment not allowed"));
        return false;
    }
    const QString mode = m_facade->getString(kTool, QStringLiteral("Mode"));
    const QString sub = m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
    if (has(mode, "Auto") && !has(sub, "Ignore")) {
        if (!has(sub, "Deploy") && !has(sub, "Stage")) {
            moveRequest(*this, status, MessageId::WaitingForUpdateManagerInstruction);
            return false;
        }
        if (!has(mode, "Deploy")) {
            moveRequest(*this, status, MessageId::HigherKavriModeIsNeeded);
            return false;
        }
    }
    return true;
}

int CInstallCommandExecutor::reportNotAllowed() {
    if (CGlobal::isVrellServiceRunning())
        return setAdditionalMessageIds({MessageId::VrellRunningInstanceFound}) == 0
                   ? MessageId::VrellRunningInstanceFound
                   : 1;
    return 15;
}

int CInstallCommandExecutor::failInstall(int code, const QString &text, QList<int> extra, QList<QStringList> args) {
    const int moved = updateInstallState(QStringLiteral("InstallFailed"), code, extra, args, QString());
    if (moved != 0)
        return moved;
    show(*this, text, 1);
    return code;
}

int CInstallCommandExecutor::stageIfPending(const QString &status, const QStringList &additionalIds) {
    QString retryId;
    CGlobal::buildMessageId(MessageId::RetryStageAtScheduleTime, retryId);
    const bool needed = same(status, "Pending") || (same(status, "Scheduled") && additionalIds.contains(retryId));
    if (!needed)
        return MessageId::Success;
    setGranularStatus(MessageId::PendingRequestAccepted, QString(), false);
    const int rc = m_stage->execute();
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CInstallCommandExecutor::execute(); After stage retCode=%1").arg(rc));
    return rc;
}

int CInstallCommandExecutor::execute() {
    // Held for the whole run, so that a later command can tell a deploy in
    // progress from one that ended without finishing.
    ConcurrencyLockGuard lock(false);
    if (!lock.held()) {
        show(*this,
             CGlobal::runLockRefusedOr(QStringLiteral("Another Kavri operation is in progress. Deploy not allowed")),
             1);
        return 1;
    }
    if (!isCommandAllowed())
        return reportNotAllowed();

    QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    QStringList additionalIds;
    for (const HSharedPtr &r : m_facade->getHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs"))) {
        bool ok = false;
        const QString id = r ? r->getString(QStringLiteral("MessageID"), ok) : QString();
        if (!id.isEmpty())
            additionalIds << id;
    }
    // The staging folder, held from its first use on (after a stage this run
    // makes, which may make it); a refused value holds none.
    CStagingFolder::Hold hold;
    const auto folder = [&]() -> const CStagingFolder & {
        return hold.folder(m_facade->getString(kTool, QStringLiteral("StagingDirectory")));
    };
    bool newEngine = false;
    int rc = 1;

    if (same(status, "InstalledPendingReboot")) {
        rc = 1;
        if (m_rebootAfterDeploy)
            rc = m_reboot->execute();
        gatherDeployLogs(folder().path(), newEngine);
        return rc;
    }
    const int staged = stageIfPending(status, additionalIds);
    const QString staging = folder().path();
    if (staged != 2 && staged != 3 && staged != 4 && staged != MessageId::Success) {
        show(*this, QStringLiteral("Staging failed; could not proceed to deploy"), 1);
        gatherDeployLogs(staging, newEngine);
        return staged;
    }
    {
        CHIntent inventory(QStringLiteral("CQarnToolsSystemInventoryNS"));
        m_facade->readSystemInventory(inventory);
        const QString start = QDateTime::currentDateTime().toString(kBootTimeFormat);
        inventory.setString(QStringLiteral("DeployStartTime"), start);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy Start time - %1").arg(start));
        if (m_facade->setSystemInventory(inventory) != 0)
            KAVRI_LOG(CLogger::Error, QStringLiteral("Updating inventory results to systeminventory failed"));
    }
    status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    if (!same(status, "Staged") && !same(status, "Scheduled")) {
        gatherDeployLogs(staging, newEngine);
        return staged;
    }
    const QString sub = m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
    if (!has(sub, "Ignore") && !has(sub, "Deploy")) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Deploy is not performed since the updatesuboperationallowed is %1").arg(sub));
        moveRequest(*this, status, MessageId::WaitingForUpdateManagerInstruction);
        return staged;
    }
    if (!m_serviceRun && m_facade->isStateCodeActive())
        show(*this, QStringLiteral("There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand "
                                   "deploy will start."));
    if (m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"))) {
        rc = handleSelfUpdate(staging);
        gatherDeployLogs(staging, newEngine);
        return rc;
    }
    const RunMarkScope mark(CRunMark::Operation::Deploy, storedRunRequest());
    rc = moveRequest(*this, QStringLiteral("Installing"), MessageId::Success);
    if (rc != 0) {
        gatherDeployLogs(staging, newEngine);
        return rc;
    }
    show(*this, QStringLiteral("Deploying using baseline %1")
                    .arg(m_facade->getString(kSettings, QStringLiteral("UriBaselineVersion"))));
    newEngine = CQarnVrellAdapter::isNewVrellBuild(staging);
    if (!folder().held()) {
        // A refused value says why; the engine runs from no folder but the
        // one the rule accepts.
        const bool missing = folder().verdict() == CStagingFolder::Verdict::Missing ||
                             folder().verdict() == CStagingFolder::Verdict::NotSet;
        rc = failInstall(MessageId::StagingDirectoryValidationFailed,
                         missing ? QStringLiteral("Staging directory does not exists; deploy failed")
                                 : folder().refusal() + QStringLiteral("; deploy failed"),
                         {MessageId::StagingDirectoryValidationFailedDetail}, {QStringList{folder().name()}});
        gatherDeployLogs(staging, newEngine);
        return rc;
    }
    CQarnVrellAdapter adapter(staging, staging, m_facade, m_offline, newEngine);
    if (!m_serviceRun)
        adapter.setConsole([this](const QString &text) { show(*this, text); });
    if (!verifyStagedFiles(adapter)) {
        rc = failInstall(MessageId::InstallFailedDueToMissingFiles,
                         QStringLiteral("Deployment failed due to missing Vrell files/components in the staging "
                                        "directory"));
    } else if (const int version = adapter.getVrellVersion()) {
        rc = reportVersionCheckFailure(version);
    } else {
        if (CQarnVrellAdapter::removeExecutionDetailsFiles() == 1)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to remove VRELL_Execution_Details.xml from path %1\n")
                                         .arg(CGlobal::hostFile(QStringLiteral("/var/log/vrell"))));
        if (adapter.removeInstallDetailsFile(newEngine)) {
            KAVRI_LOG(
                CLogger::Error,
                QStringLiteral("Failed to remove %1\n").arg(CQarnVrellAdapter::getInstallDetailsFilePath(newEngine)));
            rc = reportDeployFailure(*this, newEngine, 112, QStringList());
        } else {
            cleanEngineDatabaseJournals(adapter, staging);
            if (m_settingsBackup)
                m_settingsBackup->execute();
            rc = runInstall(adapter);
        }
    }
    gatherDeployLogs(staging, newEngine);
    return rc;
}

int CInstallCommandExecutor::handleSelfUpdate(const QString &staging) {
    if (!same(m_facade->getString(kTool, QStringLiteral("SelfUpdateStatus")), "Pending")) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Self-update is in progress; doing nothing"));
        return 0;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Self-update is Pending; Running Kavri component for self-update"));
    const QString own = m_facade->getString(kTool, QStringLiteral("KavriCompName"));
    // Only a plain file name inside the staging directory is checked.
    const bool plainName = !own.isEmpty() && !own.contains(QLatin1Char('/')) && own != QLatin1String("..");
    const QString package = kavri::files::joined(staging, own);
    if (!plainName || !m_packageCheck || m_packageCheck(package) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component verification failed for %1").arg(own));
        return failInstall(MessageId::CompSecurityVerficationFailed,
                           QStringLiteral("Signature verification of components failed; Staging Failed"));
    }
    CGlobal::resetCommandFlags();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Setting SelfUpdateStatus to InProgress"));
    m_facade->setString(kTool, QStringLiteral("SelfUpdateStatus"), QStringLiteral("InProgress"));
    show(*this,
         QStringLiteral("Another version of Kavri is about to get deployed. Kavri will now exit for self-update. "
                        "Use status command after sometime to know the deployment status"));
    return 0;
}

bool CInstallCommandExecutor::verifyStagedFiles(CQarnVrellAdapter &adapter) {
    setGranularStatus(MessageId::VerifyStagedFiles, QString(), false);
    if (adapter.compareQarnVrellFiles())
        return false;
    if (m_facade->getBool(kSettings, QStringLiteral("DirectDeploy")))
        return true;
    CHIntent inventory(QStringLiteral("CQarnToolsSystemInventoryNS"));
    if (m_facade->readSystemInventory(inventory) != 0)
        return false;
    QStringList exclusions;
    const QString own = m_facade->getString(kTool, QStringLiteral("KavriCompName"));
    if (!own.isEmpty() && same(m_facade->getString(kTool, QStringLiteral("SelfUpdateStatus")), "Completed"))
        exclusions << own;
    return !adapter.compareComponents(inventory, exclusions);
}

int CInstallCommandExecutor::reportVersionCheckFailure(int code) {
    switch (code) {
    case MessageId::QarnVrellVersionMismatch:
        return failInstall(code,
                           QStringLiteral("Version of Vrell in the baseline ISO is lower than 7.4; Deploy Failed"));
    case MessageId::VrellVersionMismatchInHighSecurityMode:
        return failInstall(code, QStringLiteral("Version of Vrell in the baseline ISO is lower than 8.1.0; in higher "
                                                "security modes, the minimum required version of Vrell is 8.1.0; "
                                                "Deploy Failed"));
    case MessageId::QarnVrellExecutionError:
    case MessageId::VrellExecutionError:
        return failInstall(code, QStringLiteral("Unable to execute Vrell to verify Vrell version; Deploy Failed"));
    default:
        return 1;
    }
}

void CInstallCommandExecutor::cleanEngineDatabaseJournals(CQarnVrellAdapter &adapter, const QString &staging) {
    if (!kavri::files::exists(staging + QStringLiteral("/db/BaselineDB.pdb")))
        return;
    QString directory;
    if (!adapter.getVrellDbPath(m_serviceRun, directory) || !adapter.removeDbJournalFiles(directory))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to remove .db and .shm files\n"));
}

int CInstallCommandExecutor::runInstall(CQarnVrellAdapter &adapter) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Calling install() in qarnvrell adapter\n"));
    setGranularStatus(MessageId::LaunchVrellInstall, QString(), false);
    const int engine = adapter.install();
    KAVRI_LOG(CLogger::Info, QStringLiteral("install() returned retCode=%1\n").arg(engine));
    // A second stop signal ended the engine: what it installed is unknown.
    // The request stays Installing under the run mark, which the next run's
    // recovery takes up once no engine runs.
    if (kavri::platform::endRequested()) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The deploy was ended while VRELL ran; the request is left to the "
                                                "recovery of the next run"));
        show(*this, QStringLiteral("Deploy ended before Vrell finished; the next Kavri command records it as failed"),
             2);
        return 1;
    }
    DeployCompletionLinks links;
    links.facade = m_facade;
    links.offline = m_offline;
    links.rebootAfterDeploy = m_rebootAfterDeploy;
    links.registerExecutor = m_register;
    links.rebootExecutor = m_reboot;
    links.verifyExecutor = m_verify;
    links.writeReport = m_reportWriter;
    links.restoreBackup = m_restoreBackup;
    return completeDeployment(*this, links);
}

void CInstallCommandExecutor::gatherDeployLogs(const QString &staging, bool newEngine) {
    if (m_offline || m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate")) ||
        !m_facade->getBool(kSettings, QStringLiteral("SaveLogs")))
        return;
    QString target;
    CQarnVrellAdapter::gatherlogs(QStringLiteral("Deploy"), true, true, staging, target, false, newEngine);
}
