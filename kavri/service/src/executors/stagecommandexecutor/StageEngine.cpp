#include "CQarnVrellAdapter.h"
#include "CStageCommandExecutor.h"
#include "KavriEngineConstants.h"
#include "StageCommon.h"
#include "StopRequest.h"

#include <QDir>

using namespace stage;

void CStageCommandExecutor::clearStagingAfter(const QString &what) {
    const int r = m_clearStaging ? m_clearStaging->execute() : 1;
    if (r == 0)
        KAVRI_LOG(
            CLogger::Info,
            QStringLiteral("Successfully cleared staging directory after %1 signature verify failure\n").arg(what));
    else
        KAVRI_LOG(CLogger::Info, QStringLiteral("Could not clear the staging directory after stage failure\n"));
}

bool CStageCommandExecutor::endedWithTheEngine() {
    if (!kavri::platform::endRequested())
        return false;
    KAVRI_LOG(CLogger::Warn, QStringLiteral("The stage was ended while VRELL ran; the request is left to the "
                                            "recovery of the next run"));
    showMessage(QStringLiteral("Staging ended before Vrell finished; the next Kavri command records it as failed"),
                false, true, 2, 0);
    return true;
}

namespace {

// A failed copy of the engine or its support files, judged by the staging clock.
int copyFailure(CStageCommandExecutor &e) {
    QString state = QStringLiteral("StageFailed");
    const qint64 elapsed = stageTimer.elapsed();
    if (elapsed <= kStageBudgetMs)
        return e.finishStage(state, QStringLiteral("VRELL could not be copied to staging directory; Staging Failed"),
                             MessageId::FileCopyError, false, kNoDetail, QStringList(), QString());
    KAVRI_LOG(CLogger::Error,
              QStringLiteral("TimeOut occured; total time elapsed = %1 minutes, staging allowed time = 120 minutes")
                  .arg(elapsed / 60000));
    return e.finishStage(state,
                         QStringLiteral("VRELL could not be copied to staging directory in the alloted time for "
                                        "Staging; Staging Failed"),
                         MessageId::StagingTimeOutOccurred, false, kNoDetail, QStringList(), QString());
}

} // namespace

int CStageCommandExecutor::stageEngine(Run &run) {
    QString state = QStringLiteral("StageFailed");
    // A folder the run makes is the tool's own, as one the service makes.
    const bool missing =
        !holdStagingFolder(run, false) && run.staging.last()->verdict() == CStagingFolder::Verdict::Missing;
    if (missing && holdStagingFolder(run, true) && !run.staging.last()->mark())
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to mark staging dir %1").arg(run.staging.last()->name()));
    if (!holdStagingFolder(run, true)) {
        const CStagingFolder &folder = *run.staging.last();
        if (folder.verdict() != CStagingFolder::Verdict::Missing)
            showError(folder.refusal());
        return finishStage(state, QStringLiteral("Staging directory creation failed; stage failed"),
                           MessageId::StagingDirectoryCreationFailed, false,
                           MessageId::StagingDirectoryCreationFailedDetail, QStringList{folder.name()}, QString());
    }
    const QString x64 = joined(run.bundleRoot, QStringLiteral("x64"));
    run.newEngine = CQarnVrellAdapter::isNewVrellBuild(run.bundleRoot);
    run.sourceDir = run.stagingDir;
    run.bundleSource = false;
    run.selfDiscoveryRead = false;
    if (run.newEngine || m_offline) {
        run.sourceDir = run.bundleRoot;
        run.bundleSource = run.newEngine;
    } else if (kavri::files::exists(joined(run.bundleRoot, QStringLiteral("db")))) {
        const QString db = joined(run.stagingDir, QStringLiteral("db"));
        CGlobal::createDirectoryPath(db);
        if (!CGlobal::copyDirectoryContents(joined(run.bundleRoot, QStringLiteral("db")), db,
                                            QStringList{QStringLiteral("BaselineDB.pdb")}, false, false, false,
                                            QStringList(), kStageBudgetMs)) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Copying BaselineDB.pdb file to staging directory failed."));
        } else if (kavri::files::exists(joined(db, QStringLiteral("BaselineDB.pdb")))) {
            if (readSelfDiscoveryComponents(run.selfDiscovery, joined(db, QStringLiteral("BaselineDB.pdb")),
                                            run.bundleRoot) == 0) {
                run.sourceDir = run.bundleRoot;
                run.bundleSource = true;
                run.selfDiscoveryRead = true;
            } else {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to read self discovery components from BaselineDB.pdb, "
                                                        "all components will be downloaded."));
            }
        }
    }
    delete run.adapter;
    run.adapter = new CQarnVrellAdapter(run.stagingDir, run.sourceDir, m_facade, m_offline, run.newEngine);
    if (!m_serviceRun)
        run.adapter->setConsole([this](const QString &text) { showMessage(text, false, true, 0, 0); });
    KAVRI_LOG(CLogger::Info, QStringLiteral("qarnvrellPath=%1").arg(run.bundleRoot));

    if (run.adapter->isBundleXmlMissing(run.bundleRoot))
        return finishStage(state, QStringLiteral("Mounted ISO is not an Trova image\nStaging Failed"),
                           MessageId::BaselineUriIsNotAnTrova, false, MessageId::BaselineUriIsNotAnTrovaDetail,
                           QStringList{run.maskedUri}, QString());
    const QString engine = run.newEngine ? QStringLiteral("vrell_bin_x64") : QStringLiteral("qarnvrell_bin_x64");
    if (!kavri::files::exists(joined(x64, engine)))
        return finishStage(state, QStringLiteral("Mounted Trova does not contain VRELL; Staging Failed"),
                           MessageId::QarnVrellExecutionError, false, kNoDetail, QStringList(), QString());
    const QStringList engineFiles = engineFileList(run.newEngine);
    const QStringList restFiles = run.newEngine ? restFileList() : QStringList();
    const QStringList supportFiles = supportFileList();
    const QString &registry = kavri::engine::kMessageRegistry;
    const QString registrySource = joined(joined(run.bundleRoot, QStringLiteral("assets")), registry);
    if (kavri::files::exists(registrySource) &&
        !CGlobal::copyFile(registrySource, joined(run.stagingDir, registry), false))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to copy %1 to staging directory").arg(registry));
    quint64 required = 0;
    if (!hasSpaceForVrellFiles(run.bundleRoot, engineFiles + supportFiles, run.stagingDir, required))
        return finishStage(state,
                           QStringLiteral("Insufficient available disk space to copy VRELL files; Staging Failed"),
                           MessageId::InsufficientDiskSpace, false, MessageId::InsufficientDiskSpaceDetail,
                           QStringList{run.staging.last()->name(), QString::number(required)}, QString());
    if (copyVrellFiles(run.bundleRoot, run.stagingDir, run.newEngine, engineFiles, restFiles) != 0)
        return copyFailure(*this);
    if (m_security->verifyVrellFiles(run.stagingDir) != 0) {
        const int r =
            finishStage(state, QStringLiteral("Signature verification of VRELL files failed; Staging Failed"),
                        MessageId::VrellSecurityVerficationFailed, false, kNoDetail, QStringList(), QString());
        if (r == MessageId::VrellSecurityVerficationFailed)
            clearStagingAfter(QStringLiteral("VRELL"));
        return r;
    }
    const int version = run.adapter->getVrellVersion();
    if (endedWithTheEngine())
        return 1;
    if (version != 0) {
        QString message = QStringLiteral("Unable to execute VRELL to verify VRELL version; Staging Failed");
        if (version == MessageId::QarnVrellVersionMismatch)
            message = QStringLiteral("Version of VRELL in the baseline ISO is lower than 7.4; Staging Failed");
        else if (version == MessageId::VrellVersionMismatchInHighSecurityMode)
            message = QStringLiteral("Version of VRELL in the baseline ISO is lower than 8.1.0; in higher security "
                                     "modes, the minimum required version of VRELL is 8.1.0; Staging Failed");
        return finishStage(state, message, version, false, kNoDetail, QStringList(), QString());
    }
    if (copyVrellSupportFiles(run.bundleRoot, run.stagingDir, run.newEngine, supportFiles) != 0)
        return copyFailure(*this);
    run.componentPhaseReached = true;
    return 0;
}
