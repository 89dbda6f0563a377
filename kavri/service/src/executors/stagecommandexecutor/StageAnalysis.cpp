/*
 * Takes a run whose folders are prepared through to its final state. stageComponents may first
 * copy install set components, then lets the engine pick the applicable ones or, for a direct
 * deploy, takes them from the install set, and brings the staging folder into line with that list.
 * The Run object carries the folders, the engine adapter and the self-discovery names between the
 * steps. The inventory has to be finished before a final state is recorded, because a signature
 * failure found there records its own state and ends the run. An empty component list at any of
 * the later checks means there is nothing to install, and the state becomes "Activated".
 */
#include "CQarnVrellAdapter.h"
#include "CStageCommandExecutor.h"
#include "StageCommon.h"

#include <QDir>

using namespace stage;

namespace {

// Failures are only logged, since the callers use this for tidying up that must not decide the
// outcome of the run.
void removeOrLog(const QString &path, bool folder) {
    const bool ok = folder ? CGlobal::removeDirectory(path) : CGlobal::removeFile(path);
    if (!ok)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to delete %1.").arg(path));
}

} // namespace

int CStageCommandExecutor::failComponentSignatures() {
    QList<int> none;
    QList<QStringList> noArgs;
    const int r = updateInstallState(QStringLiteral("StageFailed"), MessageId::CompSecurityVerficationFailed, none,
                                     noArgs, QString());
    // When the state cannot be recorded, that error goes back and the staging folder is not
    // cleared.
    if (r != 0)
        return r;
    showInfo(QStringLiteral("Signature verification of components failed; Staging Failed"));
    clearStagingAfter(QStringLiteral("component"));
    return MessageId::CompSecurityVerficationFailed;
}

// The engine's inventory of a run whose selected components fail their
// signature check is still written; its own signature report settles first.
int CStageCommandExecutor::failSignaturesAfterInventory(Run &run) {
    // A nonzero answer means the signature failure has already been recorded, so it must not be
    // recorded a second time.
    const int inv = finishInventory(run, 0);
    if (inv != 0)
        return inv;
    return failComponentSignatures();
}

// Reads the engine's inventory into the system-inventory record before the
// final state is recorded, so that a signature failure the engine reported
// becomes the one state published. Answers 0 to go on, or the result of the
// recorded signature failure.
int CStageCommandExecutor::finishInventory(Run &run, int) {
    CHIntent inventory;
    const int answer = run.adapter->getInventoryResults(inventory);
    // Taken after the engine's results were read, so the stage time includes that reading.
    const QDateTime end = QDateTime::currentDateTime();
    const qint64 seconds = run.start.secsTo(end);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Total stage time - %1").arg(seconds));
    if (answer == MessageId::CompSecurityVerficationFailed) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Inventory Results reported signature verification failures, Staging will fail"));
        failComponentSignatures();
        // The signature code is returned whatever the recording answered, so the callers stop here
        // in either case.
        return MessageId::CompSecurityVerficationFailed;
    }
    // An unreadable inventory does not fail the stage: the answer is 0, and the system inventory
    // record is not touched.
    if (answer != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Reading inventory results from VRELL failed"));
        return 0;
    }
    inventory.setLongLong(QStringLiteral("TotalStageTimeInSecs"), seconds);
    inventory.setString(QStringLiteral("StageStartTime"), run.start.toString(QStringLiteral("yyyyMMddhhmmss")));
    inventory.setString(QStringLiteral("StageEndTime"), end.toString(QStringLiteral("yyyyMMddhhmmss")));
    QString bundleVersion;
    run.adapter->readBundleVersion(run.bundleRoot, bundleVersion);
    inventory.setString(QStringLiteral("BundleVersion"), bundleVersion);
    int generation = 0;
    float firmware = 0;
    IControllerRestAccess *rest = m_facade->restAdapter();
    QString zuv;
    // Generation 5 with firmware 2.7 gives "Zuv5 2.70". Without a REST adapter, or when the
    // version cannot be read, the value is written as an empty string.
    if (rest && rest->getFirmwareVersion(generation, firmware, false) == 0)
        zuv = QStringLiteral("Zuv%1 %2").arg(generation).arg(static_cast<double>(firmware), 0, 'f', 2);
    inventory.setString(QStringLiteral("ZuvVersion"), zuv);
    QString os, version;
    CGlobal::isVMwareEsxi(os, version);
    inventory.setString(QStringLiteral("OSVersion"), QStringLiteral("VMware ESXi ") + version);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Updating inventory results to systeminventory"));
    if (m_facade->setSystemInventory(inventory) != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Updating inventory results to systeminventory failed"));
    return 0;
}

// `staged` is the list all later decisions rest on. The engine fills it on a normal run; for a
// direct deploy it can only come from copyInstallSetComponents. The steps after that may shorten
// it, which is why it is tested for emptiness again and again.
int CStageCommandExecutor::stageComponents(Run &run) {
    bool movedToActivated = false;
    HIntentList staged;
    const bool directDeploy = m_facade->getBool(kSettings, QStringLiteral("DirectDeploy"));
    bool copyInstallSets;
    // An older engine online skips the copy only when self-discovery was read, named nothing, and
    // no direct deploy is asked for. With a new engine or offline, only a direct deploy copies. A
    // direct deploy therefore copies in both branches, which it depends on, as no engine run fills
    // the list for it.
    if (!run.newEngine && !m_offline)
        copyInstallSets = !(run.selfDiscoveryRead && run.selfDiscovery.isEmpty() && !directDeploy);
    else
        copyInstallSets = directDeploy;

    if (copyInstallSets) {
        int result = copyInstallSetComponents(run.bundleRoot, run.stagingDir, staged, run.selfDiscovery, directDeploy,
                                              run.newEngine, movedToActivated);
        int signatures = 0;
        // The signatures are checked while the self-discovery files are still in the folder. The
        // outcome is kept until those files have been removed, so the tidying happens for a failed
        // check as well.
        if (result == MessageId::Success && !movedToActivated && !run.newEngine && !m_offline)
            signatures = m_security->verifyComponents(run.stagingDir);
        if (!run.selfDiscovery.isEmpty()) {
            const QStringList xml =
                kavri::files::Folder(run.stagingDir).entryList(QStringList{QStringLiteral("bp*.xml")}, QDir::Files);
            if (!xml.isEmpty())
                removeOrLog(joined(run.stagingDir, xml.first()), false);
            removeOrLog(joined(run.stagingDir, QStringLiteral("db")), true);
            for (const QString &name : run.selfDiscovery) {
                // A name with a slash could lead out of the staging folder, so nothing is deleted
                // for it.
                if (name.contains(QLatin1Char('/')))
                    continue;
                removeOrLog(joined(run.stagingDir, name), false);
                // The folder name is built from the part before the first dot: "a.pcxe" gives
                // "a_conf".
                const QString conf =
                    joined(run.stagingDir, name.section(QLatin1Char('.'), 0, 0) + QStringLiteral("_conf"));
                if (kavri::files::isFolder(conf))
                    removeOrLog(conf, true);
            }
        }
        // A failed copy, or a state already moved to activated, ends the run here, after the
        // tidying above.
        if (result != MessageId::Success || movedToActivated)
            return result;
        if (signatures != 0) {
            run.installSetSignatureFailed = true;
            return failComponentSignatures();
        }
    }

    showInfo(QStringLiteral("Analyzing applicable components..."));
    QString bundleVersion;
    // A nonzero answer from readBundleVersion means the version could not be read, and "Unknown"
    // is stored.
    m_facade->setString(kSettings, QStringLiteral("UriBaselineVersion"),
                        run.adapter->readBundleVersion(run.bundleRoot, bundleVersion) ? QStringLiteral("Unknown")
                                                                                      : bundleVersion);
    if (kavri::files::exists(joined(joined(run.stagingDir, QStringLiteral("db")), QStringLiteral("BaselineDB.pdb")))) {
        QString dbDir;
        // The path has to be found first, because it fills dbDir for the removal. A failure of
        // either call is logged and the run goes on.
        if (!run.adapter->getVrellDbPath(false, dbDir) || !run.adapter->removeDbJournalFiles(dbDir))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to remove .pdb-wal and .pdb-shm files\n"));
    }
    bool selfUpdate = false, nameValid = true;
    QString selfName;
    const qint64 remaining = kStageBudgetMs - stageTimer.elapsed();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Remaining time = %1").arg(remaining));
    int result;
    QString state = QStringLiteral("StageFailed");
    // Staged only where the value still leads: into the folder the run
    // staged into, under the rule, by the name the engine was given.
    QString changed;
    // A run without a last staging folder counts as not moved. inPlace is handed `changed` for its
    // explanation, so failMoved belongs only after moved() has answered true: it shows that text
    // and uses the last folder without testing it.
    const auto moved = [&]() { return run.staging.last() && !run.staging.last()->inPlace(changed); };
    const auto failMoved = [&]() {
        showError(changed);
        return finishStage(state, QStringLiteral("Staging directory changed during staging; Staging Failed"),
                           MessageId::StagingDirectoryValidationFailed, false,
                           MessageId::StagingDirectoryValidationFailedDetail, QStringList{run.staging.last()->name()},
                           QString());
    };
    // With five minutes (300000 ms) or less left the engine is not started at all; 300001 ms would
    // still start it. The result set here skips the success branch and reaches the time-out report
    // below. A direct deploy is held to the same limit.
    if (remaining <= 300000) {
        result = MessageId::StagingTimeOutOccurred;
    } else if (!directDeploy) {
        // The staged engine is checked again right before it is started.
        if (m_security->verifyVrellFiles(run.stagingDir) != 0) {
            const int r =
                finishStage(state, QStringLiteral("Signature verification of VRELL files failed; Staging Failed"),
                            MessageId::VrellSecurityVerficationFailed, false, kNoDetail, QStringList(), QString());
            // finishStage returns this id only when the state was recorded, so the staging folder
            // is cleared only after the failure has been published.
            if (r == MessageId::VrellSecurityVerficationFailed)
                clearStagingAfter(QStringLiteral("VRELL"));
            return r;
        }
        setGranularStatus(MessageId::LaunchVrellStaging, QString(), true);
        result = run.adapter->stage(staged, selfUpdate, selfName, static_cast<int>(remaining));
        // Leaves without recording a state here, and before any result of the engine is used.
        if (endedWithTheEngine())
            return 1;
        // The engine may have run for a long time, so the folder is checked again before its
        // results are acted on.
        if (moved())
            return failMoved();
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("selfupdateflag=%1 kavricomponentname=%2").arg(selfUpdate).arg(selfName));
        // finishStage adds the names of these components to the details when the run ends as
        // "StageFailed".
        setFailedDependencies(run.adapter->hasFailedDependencies(), run.adapter->hasFailedDependencies()
                                                                        ? run.adapter->getFailedDependencyComponents()
                                                                        : HIntentList());
    } else {
        // No engine runs for a direct deploy. The self-update flag and name come from the stored
        // settings, and the fixed result 2 leads into the same branch as a finished engine run.
        selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
        selfName = m_facade->getString(kTool, QStringLiteral("KavriCompName"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("ISSELFUPDATE=%1 KAVRICOMPNAME=%2").arg(selfUpdate).arg(selfName));
        result = 2;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("stage() returned retCode=%1").arg(result));

    if (result == 2 || result == 3 || result == 4) {
        // The inventory goes first, so a signature failure found there wins over "Activated".
        // finishStage leaves that state alone even when a schedule is waiting.
        auto activated = [&]() {
            KAVRI_LOG(
                CLogger::Info,
                QStringLiteral("Components are not applicable/up to date; moving the deploy status to activated\n"));
            showInfo(QStringLiteral("No applicable components found"));
            const int r = finishInventory(run, 0);
            if (r != 0)
                return r;
            QString done = QStringLiteral("Activated");
            return finishStage(done,
                               QStringLiteral("Moving the firmware Install state to activated as the server is "
                                              "up-to-date"),
                               MessageId::Success, true, kNoDetail, QStringList(), QString());
        };
        if (staged.isEmpty())
            return activated();
        // With a bundle source or offline, the chosen files are fetched from the source folder. In
        // the next branch the staging folder already holds the packages, and those not chosen are
        // deleted.
        if (!directDeploy && (run.bundleSource || m_offline)) {
            const int r =
                copyApplicableComponents(staged, run.stagingDir, run.sourceDir, selfName, selfUpdate, nameValid);
            // Copying may take the tool's own package out of the list. If it was the only entry,
            // nothing is left to install, and that is settled before the copy result is looked at.
            if (staged.isEmpty())
                return activated();
            // A shortage of space, which copyApplicableComponents answers with 1, is also reported
            // as FileCopyError.
            if (r != 0) {
                const int inv = finishInventory(run, 0);
                if (inv != 0)
                    return inv;
                return finishStage(state,
                                   QStringLiteral("Components could not be copied to staging directory/swpackages; "
                                                  "Staging Failed"),
                                   MessageId::FileCopyError, false, kNoDetail, QStringList(), QString());
            }
            if (!run.newEngine && run.selfDiscoveryRead && m_security->verifyComponents(run.stagingDir) != 0)
                return failSignaturesAfterInventory(run);
        } else if (!directDeploy) {
            // A package that could not be deleted does not fail the stage.
            if (removeInapplicableComponents(run.stagingDir, staged) != 0)
                KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to delete inapplicable components"));
            // This call may clear selfUpdate and remove an entry from `staged`, so the emptiness
            // test has to follow it.
            if (selfUpdate)
                handleSelfUpdateComponent(selfUpdate, selfName, staged, run.stagingDir, nameValid);
            if (staged.isEmpty())
                return activated();
        } else {
            // Nothing is deleted from the folder as inapplicable on a direct deploy; only the
            // tool's own package may be taken out.
            if (selfUpdate)
                handleSelfUpdateComponent(selfUpdate, selfName, staged, run.stagingDir, nameValid);
            if (staged.isEmpty())
                return activated();
            if (!run.newEngine && run.selfDiscoveryRead && m_security->verifyComponents(run.stagingDir) != 0)
                return failSignaturesAfterInventory(run);
        }
        const int inv = finishInventory(run, 0);
        if (inv != 0)
            return inv;
        // Copying and deleting took place since the last check, so the folder is checked once more
        // before "Staged" is published.
        if (moved())
            return failMoved();
        const QString message = QStringLiteral("Staged %1 components to [%2]")
                                    .arg(staged.size())
                                    .arg(CStagingFolder::shown(run.stagingDir));
        KAVRI_LOG(CLogger::Info, message);
        // For a direct deploy the flag was read from this same setting, and
        // handleSelfUpdateComponent writes it itself when it clears it.
        if (!directDeploy)
            m_facade->setBool(kTool, QStringLiteral("IsSelfUpdate"), selfUpdate);
        // selfUpdate is still set only if the tool's own package was not taken out of the list, so
        // no pending update is recorded for a removed package.
        if (selfUpdate && nameValid) {
            m_facade->setString(kTool, QStringLiteral("KavriCompName"), selfName);
            m_facade->setString(kTool, QStringLiteral("SelfUpdateStatus"), QStringLiteral("Pending"));
        }
        QString done = QStringLiteral("Staged");
        // The components stay staged and the state is the same; only the message differs, saying
        // that this mode cannot carry on to the deployment the settings allow.
        if (m_facade->getString(kTool, QStringLiteral("Mode"))
                    .compare(QLatin1String("autostage"), Qt::CaseInsensitive) == 0 &&
            m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"))
                .contains(QLatin1String("Deploy"), Qt::CaseInsensitive)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Higher Kavri mode is needed to proceed to deployment"));
            return finishStage(done, message, MessageId::HigherKavriModeIsNeeded, false, kNoDetail, QStringList(),
                               QString());
        }
        return finishStage(done, message, MessageId::Success, false, kNoDetail, QStringList(), QString());
    }
    // Covers a run that was not started for lack of time and an engine that failed after the
    // budget was used up. Results 2, 3 and 4 have returned above, so a late success still counts.
    // Elapsed time is in milliseconds: 7260000 is shown as 121 minutes.
    if (result == MessageId::StagingTimeOutOccurred || stageTimer.elapsed() > kStageBudgetMs) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("TimeOut occured; total time elapsed = %1 minutes, staging allowed time = 120 minutes")
                      .arg(stageTimer.elapsed() / 60000));
        return finishStage(state,
                           QStringLiteral("VRELL Inventory could not be completed successfully because of time out "
                                          "occured; Staging Failed"),
                           MessageId::StagingTimeOutOccurred, false, kNoDetail, QStringList(), QString());
    }
    // The engine's own error text goes along with the failed state.
    const QString error = CQarnVrellAdapter::readExecutionDetailsError();
    return finishStage(state, QStringLiteral("VRELL Inventory could not be completed successfully; Staging Failed"),
                       run.newEngine ? MessageId::VrellInventoryFailed : MessageId::QarnVrellInventoryFailed, false,
                       kNoDetail, QStringList(), error);
}
