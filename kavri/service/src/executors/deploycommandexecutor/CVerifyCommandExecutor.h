#pragma once
// CVerifyCommandExecutor: confirms after the activating reboot (or right
// after a deploy that needs none) that the deployment took effect, and moves
// the request to Activated or ActivateFailed.
#include "CCommandExecutor.h"
#include "CQarnToolsLinuxServiceManager.h"

#include <QDateTime>
#include <QSharedPointer>

class CVerifyCommandExecutor : public CCommandExecutor {
public:
    // `afterDeploy` skips the reboot check; `forceActivate` activates
    // without any check. The deregister executor and the service manager are
    // required.
    CVerifyCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                           CCommandExecutorSharedPtr deregisterExecutor,
                           QSharedPointer<CQarnToolsServiceManager> serviceManager, bool afterDeploy,
                           bool forceActivate);
    ~CVerifyCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

private:
    bool detectReboot();
    int verifyActivation(const QString &stagingDirectory);
    int forceActivate();
    void finishVerify(const QString &stagingDirectory);
    void writeNoVerify();
    bool serviceInstalled(int &state);
    int stopAutoVerifyService();

    bool m_forceflag;
    bool m_forceactivateflag;
    CCommandExecutorSharedPtr m_deregister;
    QSharedPointer<CQarnToolsServiceManager> m_serviceManager;
    QDateTime m_bootTime;
    // A second stop signal ended the engine's verification.
    bool m_engineEnded = false;
};
