#pragma once
// Attaches a baseline ISO ("DVD") or a floppy image ("Floppy") as the
// management controller's virtual media and finds where the host shows its
// contents; mounts the controller's virtual DVD-ROM device itself when the
// host does not.
#include <QString>
#include <QStringList>

class CLumoAdapter;

class CIsoMounter {
public:
    explicit CIsoMounter(CLumoAdapter &adapter);
    ~CIsoMounter();

    // 0 mounted (the list holds the new mount points, ending with the media
    // folder after a device mount of our own); 29 the controller's virtual
    // media is busy; any other value: failure.
    int mount(const QString &imageUrl, QStringList &mountPaths, const QString &mediaType);
    // Unmounts the media folder when this mounter mounted it, then ejects;
    // the eject's result.
    int dismount(const QString &mediaType);
    // True when the controller's virtual media of `mediaType` holds
    // `imageUrl` (user information, when there is any, not compared).
    bool holds(const QString &imageUrl, const QString &mediaType);
    // Media a run of this tool left behind: the tool's media folder is
    // unmounted when it is mounted, then the media is ejected; the eject's result.
    int ejectLeftover(const QString &mediaType);
    // Appends the mount points of the host's listing; count is the number added.
    void listMountPoints(int &count, QStringList &mountPoints);

private:
    CLumoAdapter &m_adapter;
    int m_driveCountBeforeMount = 0;
    int m_driveCountAfterMount = 0;
    QStringList m_drivesBeforeMount;
    QStringList m_drivesAfterMount;
    bool m_mountedByMounter = false;
};

// The USB mount point (virtual floppy or USB key) that holds one of the
// files: false when there is no USB mount point; true otherwise, with the
// path empty when none holds the files.
bool getUsbMountPoints(QString &path, const QStringList &fileNames);
// The USB mount points of the host, separated by blanks (empty on failure).
QString readUsbMountPoints();
// The first folder holding a file that matches one of the names.
QString findFolderWithFiles(const QStringList &folders, const QStringList &fileNames);
