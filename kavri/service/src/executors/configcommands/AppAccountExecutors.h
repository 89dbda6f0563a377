#pragma once
// The tool's app account on the newest controller generation: creating and
// deleting it over the virtual NIC, and the controller detection both do
// first.
#include "AppIdentity.h"
#include "CCommandExecutor.h"

#include <QString>

class CZuvSeven {
public:
    enum Result { Success = 0, Failure = 1, AccountExists = 132, AccountMissing = 133, VnicUnreachable = 134 };
    int detectType(int &type);
    int createAppAccount(const QString &userName, const QString &password);
    int removeAppAccount();
};

class CCreateAppAccountCommandExecutor : public CCommandExecutor {
public:
    CCreateAppAccountCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, const QString &userName,
                                     const QString &password);
    ~CCreateAppAccountCommandExecutor() override;
    int execute() override;
    bool isCommandAllowed() override;

private:
    QString m_userName;
    QString m_password;
};

class CDeleteAppAccountCommandExecutor : public CCommandExecutor {
public:
    CDeleteAppAccountCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade);
    int execute() override;
    bool isCommandAllowed() override;
};
