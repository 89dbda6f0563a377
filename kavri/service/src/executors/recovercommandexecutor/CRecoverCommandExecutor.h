#pragma once
// Repairs the request state after a stage or deploy run that ended without
// finishing (the host or the service stopped while it ran).
#include "CCommandExecutor.h"
#include "IBaselineMounter.h"

class CRecoverCommandExecutor : public CCommandExecutor {
public:
    // The mounter ejects a baseline an interrupted stage may have left;
    // `deployFinish` runs when an interrupted self-update finished its deploy.
    CRecoverCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, IBaselineMounter *mounter,
                            CCommandExecutorSharedPtr deployFinish);
    ~CRecoverCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    IBaselineMounter *m_mounter;
    CCommandExecutorSharedPtr m_deployFinish;
};
