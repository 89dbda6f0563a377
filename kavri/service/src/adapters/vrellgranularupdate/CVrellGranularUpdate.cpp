/*
 * A background thread looks into a log folder about every ten seconds, picks the newest matching
 * XML file that was not there beforehand, and from then on reads it when its modification time has
 * moved forward. run() drives this: after each wait it either searches for a file or hands the
 * chosen one to checkWatchedFile(), which leads to processStatusFile() and the two update methods.
 * These compare a status with the last one kept in the members and send changes through forward().
 * Callers use start(), then stop(), then finish().
 */
#include "CVrellGranularUpdate.h"

#include "CGlobal.h"
#include "KavriServiceLinks.h"
#include "Paths.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QDir>

#include <algorithm>

namespace {
const QString kDetailsFilter = QStringLiteral("VRELL_Execution_Details*.xml");
const std::chrono::milliseconds kPollInterval(10000);

QString detailsFolder() { return QString::fromStdString(kavri::platform::hostPath("/var/log/vrell")); }
} // namespace

CVrellGranularUpdate::CVrellGranularUpdate(const QStringList &preexisting, IKavriMetadataAccess *facade)
    : preexistingFiles(preexisting), metadata(facade) {}

// Destroying a std::thread that is still joinable terminates the program, so the thread is told to
// end and joined before the members it uses go away.
CVrellGranularUpdate::~CVrellGranularUpdate() {
    if (thread.joinable()) {
        stopRequested = true;
        thread.join();
    }
}

void CVrellGranularUpdate::start() {
    // The lambda holds a bare `this`, so the object must outlive the thread. A second start()
    // before finish() would assign to a joinable std::thread, which terminates the process.
    thread = std::thread([this] { run(); });
}

void CVrellGranularUpdate::stop() {
    stopRequested = true;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Stopped File Watcher"));
}

void CVrellGranularUpdate::finish() {
    // The check makes the call harmless before start() and when repeated, since join() on a thread
    // that is not joinable throws.
    if (thread.joinable())
        thread.join();
}

void CVrellGranularUpdate::run() {
    QDateTime lastModified;
    // Short pauses, so that the watcher's own end and a stop end the wait
    // between two looks at once.
    const std::chrono::milliseconds step(100);
    while (!stopRequested) {
        const std::chrono::milliseconds interval = kavri::platform::scaled(kPollInterval);
        kavri::platform::StopAwareWait pause(
            [] { return std::string("the next look at the execution details of Vrell"); });
        bool going = true;
        // The wait comes before the look, so the first look happens one interval after the start.
        // With an interval of 250 ms the pauses would be 100, 100 and 50 ms: std::min keeps the
        // last one inside the interval.
        for (std::chrono::milliseconds waited(0); going && !stopRequested && waited < interval; waited += step)
            going = pause.pause(std::min(step, interval - waited));
        if (!going || stopRequested)
            break;
        // One look either finds a file or reads it, so a newly chosen file is first read one
        // interval later, or by the check after the loop. Once chosen, it is not exchanged for a
        // newer one.
        if (watchedFile.isEmpty()) {
            QString latest;
            findLatestExecutionDetailsFile(latest);
            if (!latest.isEmpty() && !preexistingFiles.contains(kavri::files::fileNameOf(latest)))
                watchedFile = latest;
        } else {
            checkWatchedFile(lastModified);
        }
    }
    // Picks up a change written between the last look and the stop, which would otherwise go
    // unreported.
    if (!watchedFile.isEmpty())
        checkWatchedFile(lastModified);
}

void CVrellGranularUpdate::checkWatchedFile(QDateTime &lastModified) {
    if (!kavri::files::exists(watchedFile))
        return;
    const QDateTime modified = kavri::files::modifiedAt(watchedFile);
    // An invalid lastModified means that nothing has been read yet, so the first check goes
    // through.
    if (lastModified.isValid() && modified <= lastModified)
        return;
    // The time was taken before the file is read, so a write during the parse leaves a later time
    // and is seen at the next look.
    lastModified = modified;
    processStatusFile();
}

void CVrellGranularUpdate::findLatestExecutionDetailsFile(QString &path) {
    path.clear();
    kavri::files::Folder dir(detailsFolder());
    // QDir::Time asks for the newest first, which is why first() is taken. The result may be a
    // file from before the start; run() sorts that out by name.
    const QStringList files = dir.entryList(QStringList() << kDetailsFilter, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return;
    path = dir.absoluteFilePath(files.first());
    if (kavri::files::exists(path))
        KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL_Execution_Details xml %1 exists.\n").arg(path));
}

void CVrellGranularUpdate::processStatusFile() {
    HSharedPtr record = CHIntent::parseXmlFile(watchedFile);
    if (!record) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Error in reading the file %1\n").arg(watchedFile));
        return;
    }
    // The baseline is looked at only when the node part had nothing to report, so one read
    // forwards at most one status.
    if (!updateNodeStatus(record))
        updateBaselineStatus(record);
}

void CVrellGranularUpdate::forward(const QString &id, const QString &arguments, bool split) {
    if (metadata)
        metadata->setAdditionalMessageIDs(id, arguments, split);
}

bool CVrellGranularUpdate::updateNodeStatus(const HSharedPtr &record) {
    bool ok = false;
    const HSharedPtr node =
        record->getHIntentByPath(QStringList() << QStringLiteral("noderesults") << QStringLiteral("node"));
    if (!node)
        return false;
    QString code = node->getString(QStringLiteral("status_code"), ok);
    if (!ok)
        return false;
    bool hasArgs = false;
    const QString args = node->getString(QStringLiteral("status_args"), hasArgs);
    // Without arguments the code alone decides whether something changed; with them, a new
    // argument under the same code counts as a change too.
    if (code == lastNodeStatus && (!hasArgs || args == lastNodeArgs))
        return false;
    lastNodeStatus = code;
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("VRELL Granular status update Node Status Code is  %1\n").arg(code),
                    7);
    if (!hasArgs) {
        forward(code, QString(), false);
        return true;
    }
    // A completed deployment with new arguments is reported as still in progress:
    // "A.DeploymentCompleted" goes out as "A.ComponentDeploymentInProgress", keeping the prefix up
    // to the last dot. At the next read with the same arguments the code differs from the one
    // kept, but nothing is forwarded; a third such read returns false and lets the baseline have
    // its turn.
    if (code.contains(QLatin1String("DeploymentCompleted"))) {
        if (args == lastNodeArgs)
            return true;
        const int dot = code.lastIndexOf(QLatin1Char('.'));
        code = (dot >= 0 ? code.left(dot + 1) : QString()) + QStringLiteral("ComponentDeploymentInProgress");
        lastNodeStatus = code;
    }
    lastNodeArgs = args;
    forward(code, args, true);
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("VRELL Granular status update Node Args are is  %1\n").arg(args), 7);
    return true;
}

bool CVrellGranularUpdate::updateBaselineStatus(const HSharedPtr &record) {
    bool ok = false;
    const HSharedPtr baseline =
        record->getHIntentByPath(QStringList() << QStringLiteral("baselineresults") << QStringLiteral("baseline"));
    if (!baseline)
        return false;
    const QString code = baseline->getString(QStringLiteral("status_code"), ok);
    // Only the code is compared here, and a repeated one is not forwarded again.
    if (!ok || code == lastBaselineStatus)
        return false;
    lastBaselineStatus = code;
    forward(code, QString(), false);
    KAVRI_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("VRELL Granular status update Baseline Status Code is  %1\n").arg(code), 7);
    return true;
}
