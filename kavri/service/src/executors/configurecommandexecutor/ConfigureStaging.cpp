// The staging run: the signature files of the configuration programs, from
// the floppy image named in the task settings, into the signature folder.
#include "CConfigureCommandExecutor.h"

#include "CGlobal.h"
#include "CIsoMounter.h"
#include "CLumoAdapter.h"
#include "CLumoInterface.h"
#include "KavriConfigureArchiveConstants.h"
#include "Paths.h"

#include <QDir>

namespace {

const int kMountAttempts = 3;
const int kRetryPauseMs = 60000;
const int kAfterDetachPauseMs = 15000;
const char *kFloppy = "Floppy";

QStringList identifyingFiles() {
    return {kavri::configurearchive::kBiosSignature, kavri::configurearchive::kStorageSignature};
}

} // namespace

int CConfigureCommandExecutor::stageSignatureFiles() {
    QString path;
    bool mountedHere = false;
    const bool usbPresent = getUsbMountPoints(path, identifyingFiles());
    if (path.isEmpty()) {
        bool detachFailed = false;
        if (usbPresent) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Required files are not available at mounted location."));
            QString etag;
            if (m_adapter.getVirtualMediaStatus(QLatin1String(kFloppy), etag)) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri will dismount the existing image."));
                if (dismountFloppy() != 0) {
                    KAVRI_LOG(CLogger::Error, QStringLiteral("Dismounting the existing path failed. Cannot continue "
                                                             "with configure."));
                    detachFailed = true;
                } else {
                    CGlobal::sleepMilliseconds(
                        kAfterDetachPauseMs, [] { return std::string("the host to let go of the dismounted floppy"); });
                    KAVRI_LOG(CLogger::Info, QStringLiteral("Floppy dismounted successfully"));
                }
            } else {
                KAVRI_LOG(CLogger::Info,
                          QStringLiteral("Zuv Virtual Media USB/Floppy is not mounted, dismount not required."));
            }
        }
        if (!detachFailed) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri will mount the correct image available in TaskSettings."));
            path = mountFloppyAndFindPath();
            mountedHere = true;
        }
    }
    if (path.isEmpty()) {
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("Staging for configuration operation failed. The discovered floppy path is incorrect"));
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Floppy location = %1").arg(path));
    if (!kavri::files::makeFolderPath(signatureFolder())) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The creation of the signature folder failed. Cannot continue with configure."));
        return 1;
    }
    int result;
    if (copySignatureFiles(path)) {
        KAVRI_LOG(
            CLogger::Info,
            QStringLiteral("The contents of the floppy image have been copied from %1 to /opt/kavri/signature_files")
                .arg(path));
        result = 0;
    } else {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The copy of signature files from [%1] failed. Signature verification "
                                                 "will fail during configure.")
                                      .arg(path));
        result = 1;
    }
    if (mountedHere) {
        if (dismountFloppy() == 0) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Floppy dismounted successfully"));
        } else {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Dismounting the Floppy failed."));
            result = 1;
        }
    }
    return result;
}

QString CConfigureCommandExecutor::getFloppyUri() {
    QString etag;
    const HIntentList tasks = m_lumo.getHIntentListFromNamespace(taskPage(), QStringLiteral("TaskSettings"), etag);
    for (const HSharedPtr &task : tasks) {
        bool ok = false;
        const HSharedPtr properties = task ? task->getHIntent(QStringLiteral("Properties"), ok) : HSharedPtr();
        const HSharedPtr settings =
            properties ? properties->getHIntent(QStringLiteral("BaselineSettings"), ok) : HSharedPtr();
        const QString uri = settings ? settings->getString(QStringLiteral("SourceUri"), ok) : QString();
        if (!uri.isEmpty()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Floppy URI found = [%1]").arg(uri));
            return uri;
        }
    }
    KAVRI_LOG(CLogger::Error, QStringLiteral("Floppy URI not found in TaskSettings."));
    return QString();
}

int CConfigureCommandExecutor::mountFloppy() {
    const QString uri = getFloppyUri();
    if (uri.isEmpty())
        return 1;
    const bool web = uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (!web || !uri.endsWith(QLatin1String(".img"), Qt::CaseInsensitive))
        return 1;
    for (int attempt = 1; attempt <= kMountAttempts; ++attempt) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Floppy URI [%1] mount attempt %2 retry count %3\n")
                                     .arg(uri)
                                     .arg(attempt)
                                     .arg(kMountAttempts));
        CIsoMounter mounter(m_adapter);
        QStringList paths;
        const int result = mounter.mount(uri, paths, QLatin1String(kFloppy));
        if (result == 0) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully mounted the floppy drive."));
            return 0;
        }
        if (result == 29)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Zuv Virtual Media is busy."));
        if (attempt == kMountAttempts)
            break;
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mount attempt failed sleeping for %1 seconds before retry %2 out of "
                                                "total %3 retries.")
                                     .arg(kRetryPauseMs / 1000)
                                     .arg(attempt + 1)
                                     .arg(kMountAttempts));
        CGlobal::sleepMilliseconds(kRetryPauseMs,
                                   [] { return std::string("the next attempt to mount the staging path"); });
    }
    return 0;
}

QString CConfigureCommandExecutor::mountFloppyAndFindPath() {
    QString path;
    if (mountFloppy() != 0)
        return path;
    getUsbMountPoints(path, identifyingFiles());
    return path;
}

int CConfigureCommandExecutor::dismountFloppy() {
    CIsoMounter mounter(m_adapter);
    return mounter.dismount(QLatin1String(kFloppy));
}

bool CConfigureCommandExecutor::copySignatureFiles(const QString &mountPoint) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("The Floppy image has been successfully mounted on [%1]").arg(mountPoint));
    CGlobal::recreateDirectory(signatureFolder());
    return CGlobal::copyDirectoryContents(mountPoint, signatureFolder(), QStringList(), false, true, false,
                                          QStringList(), 0);
}
