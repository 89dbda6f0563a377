/*
 * Finds the CD-ROM drive that is a virtual media device and mounts and unmounts it on one fixed
 * folder. Drive names come from the kernel's cdrom info file, and each can be checked against its
 * vendor and model under /sys/block, which turns the name into a device path fit for mounting. The
 * mount folder must be held and empty before a mount and is removed again after an unmount. Host
 * paths go through hostPath(), so the lookups and the mount folder follow the same root.
 */
#include "CGlobal.h"
#include "FolderTree.h"
#include "Paths.h"
#include "ToolFolders.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>
#include <vector>

using kavri::platform::hostPath;

namespace {

const char *const kMediaFolder = "/media/qarnkavrivmediaiso";

// The media folder held to the tool folders' rule, made when missing and
// empty, so that what is mounted lands in a folder of the tool's own: never
// through a link, never on what another user put there. The refusal, said
// in the log and on standard error, or empty.
QString holdMediaFolder() {
    int fd = -1;
    QString refusal = kavri::folders::holdToolFolder(kMediaFolder, true, 0755, &fd);
    std::vector<std::string> names;
    // The listing goes through the descriptor the hold returned, not the name, so the folder
    // checked is the one that was held. A folder that cannot be listed is refused just like one
    // with entries.
    if (refusal.isEmpty() && (!kavri::platform::namesInFolder(fd, names) || !names.empty()))
        refusal = QStringLiteral("The tool's folder %1 is refused as not empty (it holds %2)")
                      .arg(QLatin1String(kMediaFolder), names.empty() ? QStringLiteral("what cannot be listed")
                                                                      : QFile::decodeName(names.front().c_str()));
    // Closed on both outcomes: the descriptor can be open even when the emptiness check has
    // refused the folder.
    if (fd >= 0)
        ::close(fd);
    if (!refusal.isEmpty()) {
        KAVRI_LOG(CLogger::Error, refusal);
        std::fprintf(stderr, "%s.\n", refusal.toUtf8().constData());
    }
    return refusal;
}

} // namespace

QString CGlobal::mediaFolder() { return QString::fromStdString(hostPath(kMediaFolder)); }

// Leaves `drives` as the caller passed it when the info file cannot be read or has no drive name
// line.
void CGlobal::findCdromDevices(QStringList &drives) {
    const QString info = QString::fromStdString(hostPath("/proc/sys/dev/cdrom/info"));
    QStringList lines;
    if (readFileLines(info, lines) != 0)
        return;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Searching file [%1] contents").arg(info));
    for (const QString &line : lines) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Line %1").arg(line));
        if (line.startsWith(QStringLiteral("drive name:"), Qt::CaseInsensitive)) {
            // The names are separated by tabs, which simplified() turns into single spaces: "drive
            // name:", tabs, "sr1", tab, "sr0" becomes the list sr1, sr0.
            drives = line.split(QLatin1Char(':')).last().simplified().split(QLatin1Char(' '));
            break;
        }
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Found [%1] number of CDROm devices").arg(drives.size()));
}

// `drive` is both input and output: on a match sr0 becomes /dev/sr0 (below the host root) and 0 is
// returned, otherwise it stays as given and 1 is returned. A path that was already rewritten is
// turned down on a second call, because it contains a slash.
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
    // Only the first line of each file counts, and both comparisons are exact and case-sensitive;
    // the joined texts above serve the log alone.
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
    // Must come before the mount: afterwards the folder would show the medium's content and fail
    // the emptiness check. For the same reason a medium with files that is still mounted there
    // makes a second call return 1.
    if (!holdMediaFolder().isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Creating path [%1] failed").arg(folder));
        return 1;
    }
    // Device and folder are quoted because the line is run by a shell; the redirection is left
    // unquoted so that the shell acts on it.
    const QString line = QStringLiteral("%1 %2 %3 %4")
                             .arg(QStringLiteral("mount"), shellQuote(devicePath), shellQuote(folder),
                                  QStringLiteral("> /dev/null 2>&1"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Mounting virtual media using command [%1]").arg(line));
    const int result = runSystemCommand(line, true);
    if (result == 0)
        return 0;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Mount command failed with status [%1]").arg(result));
    // Only the empty mount folder is removed, never anything inside it.
    if (!kavri::platform::removeEmptyFolder(QFile::encodeName(folder).toStdString()))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(folder));
    return 0;
}

// True means that the unmount worked and the media folder was removed. False can therefore also
// follow a successful unmount, when only the removal failed.
bool CGlobal::unmountIsoImage(const QString &mountPoint) {
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(QStringLiteral("umount"), shellQuote(mountPoint), QStringLiteral("> /dev/null 2>&1"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Unmounting virtual media using command [%1]").arg(line));
    const int result = runSystemCommand(line, true);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Unmount command returned %1").arg(result));
    // The folder is left alone after a failed unmount, since the medium may still be mounted on
    // it.
    if (result != 0)
        return false;
    const QString folder = mediaFolder();
    if (!kavri::platform::removeEmptyFolder(QFile::encodeName(folder).toStdString())) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Removing path [%1] failed").arg(folder));
        return false;
    }
    return true;
}
