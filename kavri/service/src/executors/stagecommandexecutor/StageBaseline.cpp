#include "CStageCommandExecutor.h"
#include "Paths.h"
#include "StageCommon.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QFileInfo>

#include <algorithm>

using namespace stage;

namespace {
const QString kDvd = QStringLiteral("DVD");
}

bool CStageCommandExecutor::isValidBaselineUri(const QString &uri) {
    return (uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) &&
           uri.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
}

QString CStageCommandExecutor::findBundleRoot(const QStringList &mountPoints) {
    for (const QString &point : mountPoints) {
        const QString packages = joined(point, QStringLiteral("packages"));
        if (QFileInfo(packages).isDir())
            return packages;
        const QString swpackages = joined(joined(point, QStringLiteral("qarn")), QStringLiteral("swpackages"));
        if (QFileInfo(swpackages).isDir())
            return swpackages;
    }
    return QString();
}

int CStageCommandExecutor::acquireBaseline(const QString &uri, const QString &maskedUri, QStringList &mountPoints,
                                           QString &bundleRoot, bool &mounted) {
    mounted = false;
    if (!isValidBaselineUri(uri)) {
        QString state = QStringLiteral("StageFailed");
        return finishStage(state, QStringLiteral("Invalid baselineuri provided. Staging failed"),
                           MessageId::InvalidBaselineUri, false, MessageId::InvalidBaselineUriDetail,
                           QStringList{maskedUri}, QString());
    }
    int result = 0;
    if (m_offline) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Staging operation being performed in Offline Mode. Mounting of ISO will be skipped"));
        mountPoints = QStringList{QString::fromStdString(kavri::platform::hostPath("/mnt/boot"))};
    } else {
        int retries = 0, delaySeconds = 0;
        try {
            retries = m_facade->getInteger(kSettings, QStringLiteral("StageRetryCount"));
            delaySeconds = m_facade->getInteger(kSettings, QStringLiteral("StageRetryDelay"));
        } catch (const std::exception &) {
        }
        // The stage holds the run lock: a baseline still in the virtual media
        // was left by a run that ended without finishing.
        if (m_mounter && m_mounter->ejectLeftover(uri, kDvd) == 0)
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Ejected the baseline an interrupted run left in the virtual media"));
        // Out-of-range values from elsewhere: the attempts stay bounded and
        // the wait non-negative.
        retries = std::min(std::max(retries, 0), 10);
        delaySeconds = std::max(delaySeconds, 0);
        const int delay = delaySeconds * 1000;
        int remaining = retries;
        const int attempts = retries + 1;
        for (;;) {
            const int k = attempts - remaining;
            showInfo(QStringLiteral("Mounting Baseline URI %1...").arg(maskedUri));
            KAVRI_LOG(CLogger::Info, QStringLiteral("Baseline URI [%1] mount attempt %2 retry count %3\n")
                                         .arg(CGlobal::getLastPathComponent(maskedUri))
                                         .arg(k)
                                         .arg(remaining));
            mountPoints.clear();
            result = m_mounter ? m_mounter->mount(uri, mountPoints, kDvd) : 1;
            if (result == 29)
                showInfo(QStringLiteral("Zuv Virtual Media is busy"));
            if (result == 0 || remaining == 0)
                break;
            setGranularStatus(MessageId::VirtualMediaMountRetry, QString(), true);
            showInfo(QStringLiteral("Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 "
                                    "retries.")
                         .arg(delay / 1000)
                         .arg(k)
                         .arg(retries));
            --remaining;
            // A stop ends the retries: the mount has failed.
            kavri::platform::StopAwareWait pause([] { return std::string("the next attempt to mount the baseline"); });
            if (!pause.pause(kavri::platform::scaled(std::chrono::milliseconds(delay))))
                break;
        }
    }
    if (result != 0) {
        // The mount-successful status is published only after a mount that worked.
        QString state = QStringLiteral("StageFailed");
        return finishStage(state, QStringLiteral("ISO Mounting failed; Staging Failed"),
                           result == 29 ? MessageId::VirtualMediaBusy : MessageId::VirtualMediaMountingFailed, false,
                           kNoDetail, QStringList(), QString());
    }
    setGranularStatus(MessageId::VirtualMediaMountSuccesfull, QString(), true);
    mounted = !m_offline;
    if (m_offline)
        KAVRI_LOG(CLogger::Info, QStringLiteral("ISO already mounted in Offline Mode."));
    else
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mounting ISO successful; mounted at %1\n")
                                     .arg(mountPoints.isEmpty() ? QString() : mountPoints.first()));
    bundleRoot = findBundleRoot(mountPoints);
    return 0;
}

int CStageCommandExecutor::dismountBaseline() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Dismounting ISO\n"));
    const int r = m_mounter ? m_mounter->dismount(kDvd) : 1;
    if (r != 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Dismounting ISO failed\n"));
    return r;
}
