#pragma once
// CONFIGURE: in the offline environment, runs the BIOS and storage
// configuration tasks of the task-settings page (programs from the
// controller's BLOB store, signature-checked, run with python), or stages the
// signature files from the floppy image the tasks name.
#include "CCommandExecutor.h"

#include <QString>
#include <QStringList>

class CLumoAdapter;
class CLumoInterface;

class CConfigureCommandExecutor : public CCommandExecutor {
public:
    CConfigureCommandExecutor(bool serviceRun, bool quiet, const HIntentList &parameters, IKavriMetadataAccess *facade,
                              CLumoInterface &lumo, CLumoAdapter &adapter, bool offline, bool serverSettings);
    ~CConfigureCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    int processTask(int index);
    // State code 1 Running, 0 Activated, any other Failed.
    void updateTaskResult(int index, const QString &messageId, int stateCode);

    // Program retrieval, verification and run.
    int runConfigureScript(const HSharedPtr &properties, int index);
    QString copyFromBlob(const QString &key, const QString &configureFolder);
    int aggregateChunks(const QString &kind, const QString &configureFolder, const QStringList &pieces);
    int verifySignature(const QString &configureFolder, const QString &fileName);
    static QString exitCodeToMessageId(const QString &taskType, int exitCode);
    // The pieces of a program named in a BLOB listing: whole names only,
    // each once, in the order of their numeric suffix.
    static QStringList findPieces(const QString &listing, const QString &pattern);
    // Pinned signing-key fingerprints (upper-case hex) from the tool's data.
    static QStringList pinnedFingerprints();
    // The signature folder the staging run fills, and the ".pub" files of a folder.
    static QString signatureFolder();
    static QStringList publicKeyFiles(const QString &folder);
    enum class SignatureCheck { Verified, KeyImportFailed, VerifyFailed, UntrustedKey };
    // Checks a detached gpg signature in a keyring of its own holding only
    // `keyFiles`; a good signature counts only from a `pinned` key, or from
    // any of them when none is pinned.
    static SignatureCheck verifyDetachedSignature(const QString &file, const QString &signature,
                                                  const QStringList &keyFiles, const QStringList &pinned);

    // Signature staging.
    int stageSignatureFiles();
    QString getFloppyUri();
    int mountFloppy();
    QString mountFloppyAndFindPath();
    int dismountFloppy();
    bool copySignatureFiles(const QString &mountPoint);

private:
    QString taskPage() const;

    CLumoInterface &m_lumo;
    CLumoAdapter &m_adapter;
    bool m_offline;
    bool m_serverSettings;
    bool m_biosRequested = false;
    bool m_localStorageRequested = false;
    bool m_stageRequested = false;
    HIntentList m_parameters;
    HIntentList m_tasks;
};

// The folder "stagingdirectory" in the current working folder.
QString stagingDirectoryPath();
