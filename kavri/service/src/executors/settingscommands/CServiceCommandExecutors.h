#pragma once
// START, STOP, REGISTER, the provider registration and VERSION.
#include "CCommandExecutor.h"
#include "CQarnToolsLinuxServiceManager.h"

class CStartCommandExecutor : public CCommandExecutor {
public:
    // Throws std::runtime_error when `manager` is null.
    CStartCommandExecutor(bool serviceRun, bool quiet, const CQarnToolsServiceManagerSharedPtr &manager,
                          IKavriMetadataAccess *facade, bool allowDuringOperation);
    ~CStartCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override;

private:
    int awaitStart();
    CQarnToolsServiceManagerSharedPtr m_manager;
    bool m_controllerAccessible = false;
    bool m_allowDuringOperation;
};

class CStopCommandExecutor : public CCommandExecutor {
public:
    // Throws std::runtime_error when `manager` is null.
    CStopCommandExecutor(bool serviceRun, bool quiet, const CQarnToolsServiceManagerSharedPtr &manager,
                         IKavriMetadataAccess *facade);
    ~CStopCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override;

private:
    // Shows that the stop is accepted, once, when there is a service to stop.
    void accept();

    CQarnToolsServiceManagerSharedPtr m_manager;
    bool m_controllerAccessible = false;
    // The gate let the stop through with its acceptance still to be shown.
    bool m_acceptance = false;
};

class CRegisterCommandExecutor : public CCommandExecutor {
public:
    // Throws std::runtime_error when `manager` is null.
    CRegisterCommandExecutor(bool serviceRun, bool quiet, const CQarnToolsServiceManagerSharedPtr &manager,
                             const CCommandExecutorSharedPtr &startExecutor, const QString &programPath,
                             IKavriMetadataAccess *facade, bool alwaysHandleService, bool installOnly);
    ~CRegisterCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override;

private:
    CQarnToolsServiceManagerSharedPtr m_manager;
    CCommandExecutorSharedPtr m_start;
    QString m_programPath;
    bool m_controllerAccessible = false;
    bool m_alwaysHandleService;
    bool m_installOnly;
};

class CRegisterProviderCommandExecutor : public CCommandExecutor {
public:
    CRegisterProviderCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade);
    ~CRegisterProviderCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    static void writeRecoveryFile();
};

class CVersionCommandExecutor : public CCommandExecutor {
public:
    CVersionCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool shortForm);
    ~CVersionCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    bool m_short;
};
