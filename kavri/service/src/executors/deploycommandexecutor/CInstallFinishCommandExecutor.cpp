#include "CInstallFinishCommandExecutor.h"

#include "CQarnVrellAdapter.h"
#include "CStagingFolder.h"
#include "DeployCompletion.h"
#include "DeployShared.h"
#include "KavriBaseConstants.h"
#include "KavriUpdateModes.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using namespace deploy;

namespace {

const char *kBackupConfig = "/usr/local/kavri/kavri_cfg_bkp.dat";
const char *kUserConfig = "/usr/local/kavri/kavri_cfg.dat";
const char *kOldStaging = "/opt/qarn/qarnkavri/stagingdirectory";

QString host(const char *path) { return CGlobal::hostFile(QLatin1String(path)); }

FinishHooks requireHooks(FinishHooks hooks) {
    requireLink(hooks.importConfiguration, "The settings import of deploy finish");
    requireLink(hooks.restoreAutoStage, "The automatic-stage restore of deploy finish");
    requireLink(hooks.runQueuedUpdate, "The controller-queue runner of deploy finish");
    requireLink(hooks.isRedfishGeneration, "The controller generation check of deploy finish");
    requireLink(hooks.writeReport, "The report writer of deploy finish");
    return hooks;
}

} // namespace

CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool serviceRun, bool quiet, IKavriMetadataAccess *facade, CCommandExecutorSharedPtr rebootExecutor,
    CCommandExecutorSharedPtr registerExecutor, CCommandExecutorSharedPtr verifyExecutor,
    CCommandExecutorSharedPtr registerProviderExecutor, CCommandExecutorSharedPtr deployExecutor,
    const QString &returnCode, bool postInstallInit, bool rebootAfterFinish, bool offline, FinishHooks hooks)
    : CCommandExecutor(serviceRun, quiet, facade),
      m_reboot(requireLink(std::move(rebootExecutor), "The reboot executor of deploy finish")),
      m_register(requireLink(std::move(registerExecutor), "The register executor of deploy finish")),
      m_verify(requireLink(std::move(verifyExecutor), "The verify executor of deploy finish")),
      m_registerProvider(
          requireLink(std::move(registerProviderExecutor), "The register-provider executor of deploy finish")),
      m_deploy(requireLink(std::move(deployExecutor), "The deploy executor of deploy finish")),
      m_returnCode(returnCode), m_postInstallInit(postInstallInit), m_rebootAfterFinish(rebootAfterFinish),
      m_offline(offline), m_hooks(requireHooks(std::move(hooks))) {}

CInstallFinishCommandExecutor::~CInstallFinishCommandExecutor() = default;

int CInstallFinishCommandExecutor::execute() {
    if (!isCommandAllowed() || !m_facade)
        return 1;
    if (m_postInstallInit && !performInstallInitialisation())
        return 1;
    const int mode = m_facade->checkUpdateMode();
    KAVRI_LOG(CLogger::Info, QStringLiteral("update mode is detected as : %1").arg(mode));
    if (mode == UpdateMode::ZuvQueuedUpdateInProgress)
        return m_hooks.runQueuedUpdate(m_returnCode);
    const QString via = m_facade->getString(kSettings, QStringLiteral("InstallOrStageOccurredViaMode"));
    const QString status = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    if (same(status, "Installing")) {
        m_facade->syncFromLumo(true, true, true, true);
        return waitForEngineExit();
    }
    if (same(status, "Staged") || same(status, "Scheduled")) {
        if (!same(m_facade->getString(kTool, QStringLiteral("SelfUpdateStatus")), "InProgress"))
            return 1;
        m_facade->syncFromLumo(true, true, true, true);
        completeSelfUpdate();
        const QString toolMode = m_facade->getString(kTool, QStringLiteral("Mode"));
        if (same(toolMode, "ondemand") || same(via, "DeployedInOnDemandZuvQueuedMode") ||
            same(via, "DeployedInOnDemandMode")) {
            m_deploy->execute();
        } else {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Mode is not ondemand; so exiting"));
        }
        return 1;
    }
    return 0;
}

int CInstallFinishCommandExecutor::importIfPresent(const QString &path, const char *what) {
    if (!QFileInfo::exists(path))
        return 0;
    KAVRI_LOG(CLogger::Info, QLatin1String(what));
    return m_hooks.importConfiguration(path);
}

bool CInstallFinishCommandExecutor::performInstallInitialisation() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Performing the initialization related to installation"));
    m_registerProvider->execute();
    const int backup = importIfPresent(host(kBackupConfig), "Importing backup config");
    const bool redfish = m_hooks.isRedfishGeneration();
    if (redfish && !m_offline) {
        const QString mode = m_facade->getString(kTool, QStringLiteral("Mode"));
        const QString serviceState = m_facade->getString(kTool, QStringLiteral("ServiceState"));
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Current Mode is %1 current service state  is %2 \n").arg(mode, serviceState));
        if (same(mode, "autostage") && same(serviceState, "Disabled"))
            m_hooks.restoreAutoStage();
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mode is offline or system is not Zel10 or above \n"));
    }
    const int user = importIfPresent(host(kUserConfig), "Importing user config");
    if (backup == 0 && CGlobal::removeFile(host(kBackupConfig)))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Backup config file successfully deleted after import"));
    if (user != 0)
        return false;
    if (CGlobal::removeFile(host(kUserConfig)))
        KAVRI_LOG(CLogger::Info, QStringLiteral("User config file successfully deleted after import"));
    if (backup != 0)
        return false;
    const QString recovery = CGlobal::hostFile(kavri::base::kRecoveryFile);
    if (!QFileInfo::exists(recovery))
        return false;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Recovery file exists, removing it"));
    if (!CGlobal::removeFile(recovery))
        return false;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Recovery file successfully deleted after initialisation"));
    return true;
}

bool CInstallFinishCommandExecutor::isEngineProcess(int pid) {
    if (pid < 1 || !CGlobal::isProcessAlive(pid))
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = cmdline.readAll().split('\0').value(0);
    const QString name = QFileInfo(QString::fromLocal8Bit(first)).fileName();
    return name == QLatin1String("vrell_bin_x64") || name == QLatin1String("qarnvrell_bin_x64");
}

int CInstallFinishCommandExecutor::waitForEngineExit() {
    const bool selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    int pid = 0;
    try {
        pid = m_facade->getInteger(kTool, QStringLiteral("QARNVRELLPID"));
    } catch (const std::exception &) {
        pid = 0;
    }
    // Held for the wait and the completion that follows it.
    CStagingFolder::Hold hold;
    const QString staging = hold.folder(m_facade->getString(kTool, QStringLiteral("StagingDirectory"))).path();
    const bool newEngine = CQarnVrellAdapter::isNewVrellBuild(staging);
    // The engine's own time to finish: the time scale shortens the pauses
    // between the looks, never the limit.
    const qint64 limit = kavri::platform::patience(std::chrono::milliseconds(m_offline ? 3600000 : 21600000),
                                                   "KAVRI_TEST_ENGINE_LIMIT_MS")
                             .count();
    int rc = 1;
    if (pid < 1) {
        show(*this, QStringLiteral("Invalid Vrell pid found"), 1);
    } else {
        QElapsedTimer timer;
        timer.start();
        KAVRI_LOG(CLogger::Info, QStringLiteral("Check for Vrell PID %1").arg(pid));
        if (isEngineProcess(pid))
            show(*this, QStringLiteral("Deployment in progress..."), 0, false);
        kavri::platform::StopAwareWait wait([pid] { return "Vrell (process " + std::to_string(pid) + ") to end"; });
        while (isEngineProcess(pid) && timer.elapsed() < limit) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Waiting for Vrell to exit"));
            // A stop leaves the deployment as it stands, for the next run to finish.
            if (!wait.pause(kavri::platform::scaled(std::chrono::milliseconds(10000)))) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Stop requested while Vrell runs; the deployment is finished "
                                                        "by a later run"));
                return 1;
            }
            show(*this, QStringLiteral("."), 0, false);
        }
        if (timer.elapsed() < limit) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Vrell process finished"));
            removeOldStagingDirectoryLock();
            DeployCompletionLinks links;
            links.facade = m_facade;
            links.offline = m_offline;
            links.rebootAfterDeploy = m_rebootAfterFinish;
            links.registerExecutor = m_register;
            links.rebootExecutor = m_reboot;
            links.verifyExecutor = m_verify;
            links.writeReport = m_hooks.writeReport;
            rc = completeDeployment(*this, links);
        } else {
            rc = reportEngineTimeout(*this, newEngine);
        }
    }
    m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
    m_facade->setInteger(kTool, QStringLiteral("QARNVRELLPID"), 0);
    if (selfUpdate && m_facade->getBool(kSettings, QStringLiteral("SaveLogs"))) {
        QString target;
        CQarnVrellAdapter::gatherlogs(QStringLiteral("Deploy"), true, true, staging, target, false, newEngine);
    }
    return rc;
}

void CInstallFinishCommandExecutor::completeSelfUpdate() {
    const bool halvarn = m_facade->checkUpdateMode() == UpdateMode::ZuvQueuedUpdateInProgress;
    if (halvarn) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri is in halvarn mode, not setting self-update flag to false"));
    } else {
        CHIntent inventory(QStringLiteral("CQarnToolsSystemInventoryNS"));
        if (m_facade->readSystemInventory(inventory) != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read the System Inventory name space"));
        } else {
            bool ok = false;
            const int code = m_returnCode.trimmed().toInt(&ok, 10);
            if (ok && code == 1) {
                m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
                m_facade->setString(kTool, QStringLiteral("SelfUpdateStatus"), QStringLiteral("Completed"));
                updateKavriStatus(inventory, true);
            } else {
                updateKavriStatus(inventory, false);
                KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri installation failed"));
            }
            if (m_facade->setSystemInventory(inventory) != 0) {
                show(*this, QStringLiteral("Failed to update deploy results"));
                KAVRI_LOG(CLogger::Error,
                          QStringLiteral("Failed to update the Kavri deployment result in System Inventory namespace"));
            }
        }
    }
    m_facade->setString(kTool, QStringLiteral("SelfUpdateStatus"), QStringLiteral("Completed"));
    if (!halvarn)
        m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), false);
    const QString own = m_facade->getString(kTool, QStringLiteral("KavriCompName"));
    const CStagingFolderPtr folder =
        CStagingFolder::open(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), false);
    const QString staging = folder->path();
    // Only a plain file name inside the staging directory is removed.
    if (!own.isEmpty() && !own.contains(QLatin1Char('/')) && own != QLatin1String("..") && !staging.isEmpty()) {
        const QString path = QDir(staging).filePath(own);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        CGlobal::removeFile(path);
    }
}

void CInstallFinishCommandExecutor::removeOldStagingDirectoryLock() {
    const QString old = host(kOldStaging);
    if (!QFileInfo(old).isDir()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Old staging directory is not present"));
        return;
    }
    const QString command = QStringLiteral("%1 %2").arg(QStringLiteral("chattr -R -i "), CGlobal::shellQuote(old));
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Removing the lock created on qarnkavri staging directory using %1").arg(command));
    if (CGlobal::runSystemCommand(command, true) == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("qarnkavri staging directory lock successfully removed"));
    else
        KAVRI_LOG(CLogger::Info, QStringLiteral("Could not remove qarnkavri staging directory lock"));
}

void CInstallFinishCommandExecutor::updateKavriStatus(CHIntent &inventory, bool success) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CInstallFinishCommandExecutor::updateKavriStatus()"));
    bool ok = false;
    HIntentList components = inventory.getHIntentList(QStringLiteral("ComponentInventory"), ok);
    if (components.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component inventory is empty"));
        return;
    }
    const QString own = m_facade->getString(kTool, QStringLiteral("KavriCompName"));
    // An empty name would match every component.
    if (own.isEmpty())
        return;
    for (const HSharedPtr &c : components) {
        if (!c)
            continue;
        if (!c->getString(QStringLiteral("ComponentFileName"), ok).contains(own))
            continue;
        if (success) {
            const QString installed = c->getString(QStringLiteral("InstalledVersion"), ok);
            c->setString(QStringLiteral("PreviousInstalledVersion"),
                         installed.isEmpty() ? QStringLiteral("NotInstalled") : installed);
            c->setString(QStringLiteral("InstalledVersion"), c->getString(QStringLiteral("VersionInBaseline"), ok));
            c->setString(QStringLiteral("DeploymentResult"), QStringLiteral("Success"));
        } else {
            c->setString(QStringLiteral("InstalledVersion"), QString());
            c->setString(QStringLiteral("DeploymentResult"), QStringLiteral("Failed"));
        }
    }
    inventory.setHIntentList(QStringLiteral("ComponentInventory"), components, true);
}
