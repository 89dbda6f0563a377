#pragma once
// Whether the kavri daemon runs on the host, and starting and stopping it.
#include "ServiceStartWatch.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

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
    // Why the service this manager asked to start did not run, once it has
    // ended without running (refused, failed, or ended for any other
    // reason); empty otherwise.
    virtual QString startRefusal() { return QString(); }
    // Why the outcome of that start cannot be heard from the service (it is
    // then learnt only from its pid file); empty when it can.
    virtual QString startUnheard() { return QString(); }
    // A service that is starting (it has not written its pid file yet), or
    // ending after its pid file went: its pid, 0 when none.
    virtual qint64 startingService() { return 0; }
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
    // What the service started said when it ended without running (or,
    // where its report could not be heard, what a refused one noted).
    QString startRefusal() override;
    QString startUnheard() override;
    qint64 startingService() override;

private:
    int controlDaemon(const char *action);

    IStateSyncAccess *m_stateSync;
    bool m_startPending = false;
    bool m_stopPending = false;
    // The refusal note as it stood at the start request.
    QString m_refusalMark;
    // The started service's report, when it can be heard.
    std::unique_ptr<ServiceStartWatch> m_watch;
    QString m_unheard;
};

using CQarnToolsServiceManagerSharedPtr = QSharedPointer<CQarnToolsServiceManager>;
