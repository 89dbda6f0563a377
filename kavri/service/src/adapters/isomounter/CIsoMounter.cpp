#include "CIsoMounter.h"

#include "CGlobal.h"
#include "CLumoAdapter.h"
#include "StopAwareWait.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>

namespace {

const int kDetectWaitMs = 15000;
const int kDeviceMountWaitMs = 5000;
const int kMountListTimeoutMs = 300000;

// The wait for the host to show what the controller's virtual media
// brought. A stop ends it; the mount goes on then, so that the media it
// inserted are found and taken out as after any mount.
void waitForTheHost(int ms) {
    kavri::platform::StopAwareWait wait([] { return std::string("the host to show the virtual media"); });
    wait.pause(kavri::platform::scaled(std::chrono::milliseconds(ms)));
}

bool holdsBaseline(const QString &mountPoint) {
    return QFileInfo(mountPoint + QStringLiteral("/packages")).isDir() ||
           QFileInfo(mountPoint + QStringLiteral("/qarn/swpackages")).isDir();
}

} // namespace

CIsoMounter::CIsoMounter(CLumoAdapter &adapter) : m_adapter(adapter) {}

CIsoMounter::~CIsoMounter() = default;

void CIsoMounter::listMountPoints(int &count, QStringList &mountPoints) {
    count = 0;
    QByteArray output, errors;
    if (!CGlobal::executeProcessWithErrors(QString(), QStringLiteral("mount"), QStringList(), output, errors,
                                           kMountListTimeoutMs)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to execute mount command"));
        return;
    }
    const int nul = output.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? output : output.left(nul));
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 3)
            continue;
        // The host names the folder; it is kept as it is opened, so that it
        // compares with the tool's own media folder.
        const QString mountPath = fields.at(2).isEmpty() ? QString() : CGlobal::hostFile(fields.at(2));
        if (mountPath.isEmpty())
            continue;
        KAVRI_LOG(CLogger::Info, QStringLiteral("Inserting mountPath=%1").arg(mountPath));
        mountPoints.append(mountPath);
        ++count;
    }
}

int CIsoMounter::mount(const QString &imageUrl, QStringList &mountPaths, const QString &mediaType) {
    m_driveCountBeforeMount = 0;
    m_driveCountAfterMount = 0;
    m_drivesBeforeMount.clear();
    m_drivesAfterMount.clear();
    mountPaths.clear();

    listMountPoints(m_driveCountBeforeMount, m_drivesBeforeMount);
    KAVRI_LOG(CLogger::Info, QStringLiteral("driveCountBeforeMount=%1").arg(m_driveCountBeforeMount));
    QStringList devicesBefore;
    CGlobal::findCdromDevices(devicesBefore);

    QString etag;
    const int inserted = m_adapter.insertVirtualMedia(imageUrl, mediaType, etag);
    if (inserted == 29) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Zuv Virtual Media is busy\n"));
        return 29;
    }
    if (inserted != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to mount iso\n"));
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Waiting 15s for the OS to detect the mounted device"));
    waitForTheHost(kDetectWaitMs);
    KAVRI_LOG(CLogger::Info, QStringLiteral("ISO Mounted successfully\n"));

    listMountPoints(m_driveCountAfterMount, m_drivesAfterMount);
    KAVRI_LOG(CLogger::Info, QStringLiteral("driveCountAfterMount=%1").arg(m_driveCountAfterMount));
    if (m_driveCountBeforeMount < m_driveCountAfterMount) {
        for (const QString &drive : m_drivesAfterMount) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Checking whether %1 is there in drivesBeforeMount").arg(drive));
            if (m_drivesBeforeMount.contains(drive)) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("It was present before mount"));
            } else {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Found a new path"));
                mountPaths.append(drive);
            }
        }
        if (mountPaths.isEmpty()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Error in getting drive letter\n"));
        } else {
            for (const QString &path : mountPaths)
                if (holdsBaseline(path))
                    return 0;
            // The package folders mark a baseline ISO only; a floppy or USB
            // image shows itself by its new mount point.
            if (mediaType.compare(QLatin1String("DVD"), Qt::CaseInsensitive) != 0)
                return 0;
        }
    }

    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("No new mount points found, checking whether any new Virtual DVD-ROM device is created\n"));
    QStringList devices;
    CGlobal::findCdromDevices(devices);
    for (const QString &old : devicesBefore)
        devices.removeAll(old);
    if (devices.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("No new Virtual DVD-ROM devices are created"));
        m_adapter.ejectVirtualMedia(mediaType);
        return 1;
    }
    int result = 1;
    const QString folder = CGlobal::mediaFolder();
    for (const QString &name : devices) {
        QString device = name;
        result = CGlobal::findZuvVirtualMediaDevice(device);
        if (result != 0) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Device %1 is not an Zuv virtual device\n").arg(name));
            continue;
        }
        const int mounted = CGlobal::mountIsoImage(device);
        if (mounted != 0) {
            m_adapter.ejectVirtualMedia(mediaType);
            return mounted;
        }
        waitForTheHost(kDeviceMountWaitMs);
        int added = 0;
        listMountPoints(added, m_drivesAfterMount);
        m_driveCountAfterMount += added;
        if (!m_drivesAfterMount.contains(folder)) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Error while mounting the Zuv virtual device %1 at %2\n").arg(device, folder));
            m_adapter.ejectVirtualMedia(mediaType);
            return 1;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mounted %1 at %2 successfully").arg(device, folder));
        mountPaths.append(folder);
        m_mountedByMounter = true;
        return 0;
    }
    return result;
}

int CIsoMounter::dismount(const QString &mediaType) {
    if (m_mountedByMounter)
        CGlobal::unmountIsoImage(CGlobal::mediaFolder());
    return m_adapter.ejectVirtualMedia(mediaType);
}

bool CIsoMounter::holds(const QString &imageUrl, const QString &mediaType) {
    QString uri, etag;
    QSharedPointer<CHIntent> device;
    if (m_adapter.getVirtualMediaUri(uri, mediaType) != 0 || m_adapter.getResourceRecord(uri, device, etag) != 0 ||
        !device)
        return false;
    bool found = false;
    if (!device->getBool(QStringLiteral("Inserted"), found) || !found)
        return false;
    QString image = device->getString(QStringLiteral("Image"), found);
    if (!found || image.isEmpty())
        return false;
    QString wanted = imageUrl;
    CGlobal::maskUriCredentials(image);
    CGlobal::maskUriCredentials(wanted);
    return image.compare(wanted, Qt::CaseInsensitive) == 0;
}

int CIsoMounter::ejectLeftover(const QString &mediaType) {
    int count = 0;
    QStringList points;
    listMountPoints(count, points);
    if (points.contains(CGlobal::mediaFolder()))
        CGlobal::unmountIsoImage(CGlobal::mediaFolder());
    return m_adapter.ejectVirtualMedia(mediaType);
}

QString readUsbMountPoints() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Determining the mounted floppy device location"));
    // The listing goes to a private scratch file of the tool, not to the
    // working folder.
    const QString outputFile = CGlobal::createScratchFile(QStringLiteral("output"));
    if (outputFile.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Mount Command error, the floppy device path could not be found. "
                                                 "Configure Staging will fail."));
        return QString();
    }
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(QStringLiteral("mount"), QStringLiteral(" | grep usb | cut -d \" \" -f3"),
                                  QStringLiteral(" > ") + CGlobal::shellQuote(outputFile));
    QString text;
    if (CGlobal::runSystemCommand(line, true) == 0) {
        QFile file(outputFile);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            text = QString::fromUtf8(file.readAll()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        } else {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Mount Command error, the floppy device path could not be found. "
                                                     "Configure Staging will fail."));
        }
    }
    QFile::remove(outputFile);
    return text;
}

QString findFolderWithFiles(const QStringList &folders, const QStringList &fileNames) {
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.entryList(fileNames, QDir::Files | QDir::NoDotAndDotDot).isEmpty())
            return folder;
    }
    return QString();
}

bool getUsbMountPoints(QString &path, const QStringList &fileNames) {
    const QString text = readUsbMountPoints().trimmed();
    if (text.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("No mount points available for usb"));
        path.clear();
        return false;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Available mount points for usb are %1").arg(text));
    const QStringList candidates = text.contains(QLatin1Char(' ')) ? text.split(QLatin1Char(' ')) : QStringList{text};
    path = findFolderWithFiles(candidates, fileNames);
    return true;
}
