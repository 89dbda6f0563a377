#pragma once
// The tool's app account on the newest controller generation: creating and
// deleting it over the virtual NIC, and the controller detection both do
// first.
#include "CCommandExecutor.h"

#include <QString>

// The tool's application identity. Identifier and key are secrets of the
// product: they come from a setting file that only root may read or write,
// and are never shown or logged.
struct AppIdentity {
    QString identifier;
    QString name;
    QString key;
    // The identity from the setting file; false (with the reason logged)
    // when the file is missing, not root's alone, or incomplete.
    static bool load(AppIdentity &out);
    static QString settingFile();
};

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
