#pragma once
// Executors of the configuration, credential and small commands: help,
// self-update query, key import, clearing stored credentials, certificates
// and the staging folder, deregistration and certificate login.
#include "CCommandExecutor.h"
#include "CQarnToolsLinuxServiceManager.h"

#include <QHash>
#include <QSharedPointer>
#include <QString>

// Imports public signing keys from a folder into the host's package-signature
// key store; 0 on success, kBusy while another operation holds the run lock.
class IKeyBundleImporter {
public:
    static constexpr int kBusy = 2;
    virtual ~IKeyBundleImporter() = default;
    virtual int importPublicKeyBundle(const QString &directory, bool fromDirectory) = 0;
};
using IKeyBundleImporterSharedPtr = QSharedPointer<IKeyBundleImporter>;

class CHelpCommandExecutor : public CCommandExecutor {
public:
    CHelpCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade);
    int execute() override;
    bool isCommandAllowed() override { return true; }
    static QString notice();
};

class CIsSelfUpdateCommandExecutor : public CCommandExecutor {
public:
    CIsSelfUpdateCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade);
    int execute() override;
    bool isCommandAllowed() override { return true; }
};

class CImportKeysCommandExecutor : public CCommandExecutor {
public:
    // The importer is required.
    CImportKeysCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, IStateSyncAccess *stateSync,
                               IKeyBundleImporterSharedPtr importer, const HIntentList &parameters);
    int execute() override;
    bool isCommandAllowed() override;
    const QString &keyDirectory() const { return m_keyDirectory; }

private:
    IStateSyncAccess *m_stateSync;
    IKeyBundleImporterSharedPtr m_importer;
    HIntentList m_parameters;
    QString m_keyDirectory;
};

class CClearZUVCredsCommandExecutor : public CCommandExecutor {
public:
    CClearZUVCredsCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade);
    int execute() override;
    bool isCommandAllowed() override;
};

class CClearStagingDirectoryCommandExecutor : public CCommandExecutor {
public:
    CClearStagingDirectoryCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool allowStaged,
                                          bool allowAlways);
    int execute() override;
    bool isCommandAllowed() override;
    // The staging folder of former releases, which a clear moves to the
    // default one, as the host names it.
    static QString brandedStagingDirectory();
    // Whether a stored staging folder is that one, stored raw or inside a
    // test root.
    static bool isBrandedStagingDirectory(const QString &path);

private:
    bool m_allowStaged;
    bool m_allowAlways;
};

class CDeregisterCommandExecutor : public CCommandExecutor {
public:
    // Throws std::runtime_error when no service manager is given.
    CDeregisterCommandExecutor(bool serviceRun, bool quiet, CQarnToolsServiceManagerSharedPtr serviceManager,
                               CCommandExecutorSharedPtr stopExecutor, IControllerRestAccess *rest,
                               IKavriMetadataAccess *facade, bool removeProvider, bool removeLockFiles);
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    CQarnToolsServiceManagerSharedPtr m_serviceManager;
    CCommandExecutorSharedPtr m_stopExecutor;
    IControllerRestAccess *m_rest;
    bool m_removeProvider;
    bool m_removeLockFiles;
};

class CAddCertificateCommandExecutor : public CCommandExecutor {
public:
    CAddCertificateCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                   IControllerRestAccess *rest, const HIntentList &parameters);
    int execute() override;
    bool isCommandAllowed() override;
    // 0 when the connection test passed and the values were stored.
    int addCertificate();

private:
    // Says that the file is not there, and why.
    void sayMissing(const QString &path);

    IControllerRestAccess *m_rest;
    HIntentList m_parameters;
    QString m_certificatePath;
    QString m_privateKeyPath;
    QString m_privateKeyPassword;
};

class CDeleteCertificateCommandExecutor : public CCommandExecutor {
public:
    CDeleteCertificateCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                      IControllerRestAccess *rest);
    int execute() override;
    bool isCommandAllowed() override;

private:
    IControllerRestAccess *m_rest;
};
