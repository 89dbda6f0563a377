#pragma once
// Whether the kavri daemon runs on the host, and starting and stopping it.
#include <QSharedPointer>
#include <QString>

class IStateSyncAccess;

class CQarnToolsServiceManager {
public:
    virtual int getServiceState() = 0;
    virtual int startService() = 0;
    virtual int stopService() = 0;
    virtual int reservedOperation() = 0;
    virtual int deregisterService() = 0;
    virtual ~CQarnToolsServiceManager() = default;
    virtual bool isSystemdLinux() = 0;
    // Installs the host service that runs `programPath`; 0 on success.
    virtual int installService(const QString &programPath) = 0;
    // Why the service this manager asked to start refused to run, once it
    // has; empty otherwise.
    virtual QString startRefusal() { return QString(); }
};

// State codes of getServiceState.
enum KavriServiceState {
    kServiceRunning = 9,
    kServiceStopped = 10,
    kServiceNotInstalled = 11,
    kServiceStartPending = 13,
    kServiceStopPending = 14,
};

class CQarnToolsLinuxServiceManager : public CQarnToolsServiceManager {
public:
    explicit CQarnToolsLinuxServiceManager(IStateSyncAccess *stateSync);
    int getServiceState() override;
    int startService() override;
    int stopService() override;
    int reservedOperation() override;
    int deregisterService() override;
    bool isSystemdLinux() override;
    // The host's package installs the service script and daemon control
    // knows the daemon by name: there is nothing to install here.
    int installService(const QString &programPath) override;
    // What the refused service noted, when it refused after this manager's
    // start request.
    QString startRefusal() override;

private:
    int controlDaemon(const char *action);

    IStateSyncAccess *m_stateSync;
    bool m_startPending = false;
    bool m_stopPending = false;
    // The refusal note as it stood at the start request.
    QString m_refusalMark;
};

using CQarnToolsServiceManagerSharedPtr = QSharedPointer<CQarnToolsServiceManager>;
