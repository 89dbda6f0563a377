#include "DeployCompletion.h"

#include "BootTime.h"
#include "CQarnVrellAdapter.h"
#include "CStagingFolder.h"
#include "DeployShared.h"
#include "MessageId.h"
#include "StopAwareWait.h"
#include "TimeScale.h"
#include "StopRequest.h"

#include <QDir>
#include <QFileInfo>

using namespace deploy;

namespace {

struct DeployResults {
    int code = 1;
    QString text;
    QStringList failed;
};

DeployResults recordDeployResults(const QString &staging, bool offline, IKavriMetadataAccess *facade) {
    DeployResults out;
    CQarnVrellAdapter adapter(staging, staging, facade, offline, CQarnVrellAdapter::isNewVrellBuild(staging));
    CHIntent inventory(QStringLiteral("CQarnToolsSystemInventoryNS"));
    const bool read = facade->readSystemInventory(inventory) == 0;
    bool ok = false;
    const QDateTime start =
        QDateTime::fromString(inventory.getString(QStringLiteral("DeployStartTime"), ok), kBootTimeFormat);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 total = start.isValid() ? start.msecsTo(now) / 1000 : 0;
    inventory.setLongLong(QStringLiteral("TotalDeployTimeInSecs"), total);
    inventory.setString(QStringLiteral("DeployEndTime"), now.toString(kBootTimeFormat));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy End time - %1").arg(now.toString(kBootTimeFormat)));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Total Deploy time - %1").arg(total));
    out.code = adapter.updateDeployResults(inventory);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Return code from Vrell %1\n").arg(out.code));
    if (inventory.hasMember(QStringLiteral("FailedComponents"))) {
        out.failed = inventory.getStringList(QStringLiteral("FailedComponents"), ok);
        inventory.removeMember(QStringLiteral("FailedComponents"));
    }
    if (read) {
        if (out.code == 1) {
            out.text = QStringLiteral("Failed to update deploy results");
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Failed to update the System Inventory name space after deploy\n"));
        } else if (facade->setSystemInventory(inventory) != 0) {
            out.text = QStringLiteral("Failed to update deploy results");
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Failed to update the deployment result in System Inventory namespace\n"));
        }
    }
    flushAudit();
    return out;
}

QString recordActivationResults(const QString &staging, IKavriMetadataAccess *facade) {
    CQarnVrellAdapter adapter(staging, staging, facade, false, false);
    CHIntent inventory(QStringLiteral("CQarnToolsSystemInventoryNS"));
    if (facade->readSystemInventory(inventory) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read the System Inventory name space\n"));
        return QStringLiteral("Failed to update activation results");
    }
    if (adapter.updateActivationResults(inventory, false) == 0 && facade->setSystemInventory(inventory) != 0)
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Failed to update the System Inventory name space after activation\n"));
    return QString();
}

void saveLastBootUptime(IKavriMetadataAccess *facade) {
    const QDateTime boot = boottime::currentBootTime();
    const QString text = boot.isValid() ? boot.toString(kBootTimeFormat) : QString();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Last boot uptime detected as %1. Saving it in Lumo\n").arg(text));
    facade->setString(kTool, QStringLiteral("LastBootUptime"), text);
}

QString registerAutoVerify(IKavriMetadataAccess *facade, CCommandExecutor &registerExecutor) {
    const QString verify = facade->getString(kTool, QStringLiteral("Verify"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("auto verify is :%1 \n").arg(verify));
    const QString mode = facade->getString(kTool, QStringLiteral("Mode"));
    const QString status = facade->getString(kSettings, QStringLiteral("RequestStatus"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("status is :%1 \n").arg(status));
    if (!has(mode, "ondemand") || !same(verify, "autoVerify") ||
        (!same(status, "InstalledPendingReboot") && !same(status, "Activating")))
        return QString();
    if (registerExecutor.execute() == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully installed the service"));
    return QStringLiteral("Registering Kavri service for autoVerification");
}

void waitForClientResults(IKavriMetadataAccess *facade) {
    int seconds = 0;
    try {
        seconds = facade->getInteger(kSettings, QStringLiteral("WaitTimeInSeconds"));
    } catch (const std::exception &) {
        seconds = 0;
    }
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Waiting for %1 seconds for the client to read system inventory results").arg(seconds));
    if (seconds <= 0)
        return;
    // A stop ends the wait: the results stand as they are.
    kavri::platform::StopAwareWait wait([] { return std::string("the client to read the system inventory results"); });
    wait.pause(kavri::platform::scaled(std::chrono::milliseconds(static_cast<qint64>(seconds) * 1000)));
}

QString writeDeployResultsReport(const DeployCompletionLinks &links) {
    const QString path = deployResultsReportPath();
    // Written only into a "logs" folder that is there; the writer replaces
    // the file whole and leaves a link at its name untouched. The hint names
    // the file only when this run wrote it: one an earlier run left is no
    // report of this one.
    if (links.writeReport && QFileInfo(QFileInfo(path).path()).isDir() && links.writeReport(path))
        return QStringLiteral("For more details use kavri -status command or review %1").arg(path);
    return QStringLiteral("For more details use kavri -status command");
}

} // namespace

QString deployResultsReportPath() {
    return QDir(QStringLiteral("logs")).absolutePath() + QStringLiteral("/kavri_deploy_results.txt");
}

int reportDeployFailure(CCommandExecutor &executor, bool newEngine, int code, const QStringList &failed) {
    const int id = newEngine ? MessageId::VrellDeploymentFailed : MessageId::QarnVrellDeploymentFailed;
    int moved;
    if (code == 7) {
        QList<int> extra{MessageId::ComponentFailedToDeploy};
        QList<QStringList> args{failed.isEmpty() ? QStringList() : QStringList{failed.join(QLatin1Char(','))}};
        moved = executor.updateInstallState(QStringLiteral("InstallFailed"), id, extra, args, QString());
    } else {
        QList<int> extra;
        QList<QStringList> args;
        moved = executor.updateInstallState(QStringLiteral("InstallFailed"), id, extra, args,
                                            CQarnVrellAdapter::readExecutionDetailsError());
    }
    if (moved != 0)
        return sayNotStored(executor, moved, QStringLiteral("InstallFailed"));
    show(executor, QStringLiteral("Deployment Failed"), 1);
    return id;
}

int reportEngineTimeout(CCommandExecutor &executor, bool newEngine) {
    show(executor, QStringLiteral("Vrell process is still running after 6 hour; timeout happened"), 1);
    const int id = newEngine ? MessageId::VrellDeploymentFailed : MessageId::QarnVrellDeploymentFailed;
    const int moved = moveRequest(executor, QStringLiteral("InstallFailed"), id);
    if (moved != 0)
        return sayNotStored(executor, moved, QStringLiteral("InstallFailed"));
    show(executor, QStringLiteral("Deployment Failed"), 1);
    return id;
}

int completeDeployment(CCommandExecutor &executor, const DeployCompletionLinks &links) {
    IKavriMetadataAccess *facade = links.facade;
    if (!facade)
        return 1;
    if (links.restoreBackup)
        links.restoreBackup();
    // The engine's reports are read from the folder the deploy held, or the
    // one the value reaches now under the rule.
    CStagingFolder::Hold hold;
    const CStagingFolder &folder = hold.folder(facade->getString(kTool, QStringLiteral("StagingDirectory")));
    if (!folder.held())
        show(executor, folder.refusal(), 1);
    const QString staging = folder.path();
    const DeployResults results = recordDeployResults(staging, links.offline, facade);
    show(executor, results.text);

    int rc;
    if (results.code == 3) {
        if (links.offline) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy finished, putting the F/W deployment status to ACTIVATED "
                                                    "since Mode is Offline"));
            show(executor, recordActivationResults(staging, facade));
            saveLastBootUptime(facade);
            const int moved = moveRequest(executor, QStringLiteral("Activated"), MessageId::Success);
            if (moved != 0) {
                waitForClientResults(facade);
                return moved;
            }
        } else {
            saveLastBootUptime(facade);
            const QString sub = facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
            const QString mode = facade->getString(kTool, QStringLiteral("Mode"));
            int moved;
            if (same(mode, "autodeploy") && has(sub, "reboot")) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Higher Kavri mode is needed to perform reboot"));
                moved =
                    moveRequest(executor, QStringLiteral("InstalledPendingReboot"), MessageId::HigherKavriModeIsNeeded);
            } else {
                moved = moveRequest(executor, QStringLiteral("InstalledPendingReboot"), MessageId::Success);
            }
            if (moved != 0)
                return moved;
        }
        show(executor, QStringLiteral("Deployment successful"));
        show(executor, QStringLiteral("Reboot required"));
        show(executor, writeDeployResultsReport(links));
        show(executor, registerAutoVerify(facade, *links.registerExecutor));
        // After a stop the host is not rebooted: the request waits for its
        // activation as after a deploy without reboot.
        const bool stopped = kavri::platform::stopRequested();
        if (links.rebootAfterDeploy && stopped) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("A stop was requested; the reboot is left for the activation"));
            show(executor, QStringLiteral("Reboot not done as a stop was requested. Use -activate command to reboot"));
        }
        rc = links.rebootAfterDeploy && !stopped ? links.rebootExecutor->execute() : MessageId::Success;
    } else if (results.code == 2 || results.code == 4) {
        if (links.offline) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Deploy finished, putting the F/W deployment status to ACTIVATED "
                                                    "since Mode is Offline"));
            show(executor, recordActivationResults(staging, facade));
            rc = sayNotStored(executor, moveRequest(executor, QStringLiteral("Activated"), MessageId::Success),
                              QStringLiteral("Activated"));
            waitForClientResults(facade);
            return rc;
        }
        moveRequest(executor, QStringLiteral("Activating"), MessageId::Success);
        KAVRI_LOG(CLogger::Info, QStringLiteral("reboot not required"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("verifying before moving the state to activated"));
        show(executor, QStringLiteral("Deployment successful"));
        show(executor, writeDeployResultsReport(links));
        const int verified = links.verifyExecutor->execute();
        // A second stop signal ended the verification: the request stays
        // Activating for the next one.
        if (kavri::platform::endRequested())
            return 1;
        if (verified == MessageId::Success) {
            const int moved = moveRequest(executor, QStringLiteral("Activated"), MessageId::Success);
            return moved != 0 ? moved : MessageId::Success;
        }
        const int moved = moveRequest(executor, QStringLiteral("ActivateFailed"), verified);
        return moved != 0 ? moved : MessageId::ActivationFailed;
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed Components are ") + results.failed.join(QLatin1Char(',')));
        rc = reportDeployFailure(executor, CQarnVrellAdapter::isNewVrellBuild(staging), results.code, results.failed);
    }
    if (links.offline)
        waitForClientResults(facade);
    return rc;
}
