#pragma once
// STATUS: the status report, or with "serversettings" the short screen of
// the appliance's server-settings request.
#include "CCommandExecutor.h"

#include <functional>

class CStatusCommandExecutor : public CCommandExecutor {
public:
    CStatusCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool offline,
                           bool serverSettings);
    ~CStatusCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override { return true; }

    int printServerSettingsStatus();
    void printHighSecurityStatus();

    // Finds the first USB mount point holding one of the files; the
    // virtual-media side installs it. Without one, no device is found.
    using UsbMountPointFinder = std::function<bool(QString &mountPoint, const QStringList &fileNames)>;
    static void setUsbMountPointFinder(UsbMountPointFinder finder);

private:
    bool m_offline;
    bool m_serverSettings;
};
