#include "CGlobal.h"
#include "Paths.h"

using kavri::platform::hostPath;

QString CGlobal::mediaFolder() { return QString::fromStdString(hostPath("/media/qarnkavrivmediaiso")); }

void CGlobal::findCdromDevices(QStringList &drives) {
    const QString info = QString::fromStdString(hostPath("/proc/sys/dev/cdrom/info"));
    QStringList lines;
    if (readFileLines(info, lines) != 0)
        return;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Searching file [%1] contents").arg(info));
    for (const QString &line : lines) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Line %1").arg(line));
        if (line.startsWith(QStringLiteral("drive name:"), Qt::CaseInsensitive)) {
            drives = line.split(QLatin1Char(':')).last().simplified().split(QLatin1Char(' '));
            break;
        }
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Found [%1] number of CDROm devices").arg(drives.size()));
}

int CGlobal::findZuvVirtualMediaDevice(QString &drive) {
    // A drive name is one folder name below /sys/block.
    if (drive.contains(QLatin1Char('/')) || drive == QLatin1String("..") || drive == QLatin1String("."))
        return 1;
    const QString base = QString::fromStdString(hostPath("/sys/block/"));
    QStringList vendor, model;
    if (readFileLines(base + drive + QStringLiteral("/device/vendor"), vendor) != 0 ||
        readFileLines(base + drive + QStringLiteral("/device/model"), model) != 0)
        return 1;
    const QString vendorText = vendor.join(QLatin1Char(' '));
    const QString modelText = model.join(QLatin1Char(' '));
    KAVRI_LOG(CLogger::Info, QStringLiteral("CDROM device %1 vendor %2 model %3").arg(drive, vendorText, modelText));
    static const QStringList vendors = {QStringLiteral("Qarn"), QStringLiteral("Dunmar"), QStringLiteral("Zuv"),
                                        QStringLiteral("BMC")};
    if (vendors.contains(vendor.first()) && model.first() == QLatin1String("Virtual DVD-ROM")) {
        drive = QStringLiteral("%1%2%3").arg(QString::fromStdString(hostPath("/dev")), QStringLiteral("/"), drive);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Found Zuv virtual media created device at %1").arg(drive));
        return 0;
    }
    KAVRI_LOG(CLogger::Error, QStringLiteral("Mounted devices does not match Zuv virtual media"));
    KAVRI_LOG(CLogger::Error, QStringLiteral("CDROM device %1 vendor %2 model %3").arg(drive, vendorText, modelText));
    return 1;
}

int CGlobal::mountVirtualMedia(const QString &devicePath) {
    const QString folder = mediaFolder();
    if (!QDir().mkpath(folder)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Creating path [%1] failed").arg(folder));
        return 1;
    }
    const QString line = QStringLiteral("%1 %2 %3 %4")
                             .arg(QStringLiteral("mount"), shellQuote(devicePath), shellQuote(folder),
                                  QStringLiteral("> /dev/null 2>&1"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Mounting virtual media using command [%1]").arg(line));
    const int result = runSystemCommand(line, true);
    if (result == 0)
        return 0;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Mount command failed with status [%1]").arg(result));
    // Only the empty mount folder is removed, never anything inside it.
    if (!QDir().rmdir(folder))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(folder));
    return 0;
}

bool CGlobal::unmountIsoImage(const QString &mountPoint) {
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(QStringLiteral("umount"), shellQuote(mountPoint), QStringLiteral("> /dev/null 2>&1"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Unmounting virtual media using command [%1]").arg(line));
    const int result = runSystemCommand(line, true);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Unmount command returned %1").arg(result));
    if (result != 0)
        return false;
    const QString folder = mediaFolder();
    if (!QDir().rmdir(folder)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(folder));
        return false;
    }
    return true;
}
