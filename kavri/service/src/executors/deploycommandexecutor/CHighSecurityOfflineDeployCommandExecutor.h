#pragma once
// CHighSecurityOfflineDeployCommandExecutor: DEPLOY with "offlinehighsecurity"
// in the offline environment. Reads the install-set file from the USB
// medium, copies the listed packages into the offline staging directory and
// takes the components in list order, each followed by its wait.
#include "CCommandExecutor.h"

#include <functional>

struct InstallSetEntry {
    QString fileName;
    QString executionParameters;
    int waitTime = 0;
};

class CHighSecurityOfflineDeployCommandExecutor : public CCommandExecutor {
public:
    // Finds the USB mount point holding one of the files: false when there
    // is no USB mount point, true with an empty path when none holds them.
    using MountPointFinder = std::function<bool(QString &path, const QStringList &fileNames)>;

    CHighSecurityOfflineDeployCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool offline,
                                              MountPointFinder findMountPoint);
    ~CHighSecurityOfflineDeployCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    static QList<InstallSetEntry> readInstallSet(const QString &path);
    // The offline staging directory, created open to the owner only; empty
    // when the path is a symbolic link or belongs to someone else.
    static QString prepareStagingDirectory();

private:
    void deployComponent(const QString &stagingDirectory, const QString &fileName, const QStringList &arguments);

    bool m_offline;
    MountPointFinder m_findMountPoint;
};
