#pragma once
// The verification utility on the host: runs sha512sum, rpm, tar and grep
// on the staging directory. Trust anchors (engine keys, checksum lists,
// signing keys) are read from the tool's own resource folder, never from the
// folder under test.
#include "CSecurityUtility.h"

#include <QList>
#include <QString>
#include <QStringList>

class CSecurityUtilityLinux : public CSecurityUtility {
public:
    struct KnownKey {
        QString id;      // last 8 hex digits of the signer's key id, lower case
        QString release; // 8 hex digits of the installed key package
        QString fileName() const { return id.toUpper() + QStringLiteral(".pub"); }
        QString packageName() const { return QStringLiteral("gpg-pubkey-") + id + QLatin1Char('-') + release; }
    };

    // `resourceDir` empty: the tool's resource folder "/opt/kavri/resources".
    explicit CSecurityUtilityLinux(const QString &resourceDir = QString());
    ~CSecurityUtilityLinux() override;

    int verifyComponents(const QString &stagingDirectory) override;
    bool verifyRpmChecksig(const QString &packagePath) override;
    int verifyVrellFiles(const QString &stagingDirectory) override;
    bool importKnownKeys(bool &knownKeyPresent) override;
    bool verifyRpmKnownKey(const QString &packagePath) override;

    // kRunLockHeld, not waited for, while another operation holds the run lock.
    static constexpr int kRunLockHeld = 2;
    int importPublicKeyBundle(const QString &directory, bool useDirectory);
    int importKeysFromDirectory(const QString &directory);
    QStringList readImportedKeys();
    bool appendImportedKey(const QString &entry);

    int verifyAggregateHash(const QString &directory);
    static QString findHashForFile(const QString &hashText, const QString &fileName);
    int verifyVrellHashFile(const QString &directory);
    static QStringList extractVrellVersions(const QStringList &fileNames);
    int verifyVrellVersionChecksums(const QString &version);
    int verifyAnyVrellVersion(const QStringList &versions);

    int verifyRpmPackages();
    bool verifyRpmSigner(const QString &packageName);
    int verifyUnsignedComponents(QStringList components);

    QString resourcePath(const QString &name) const;
    // The known signing keys of the resource "KnownSigningKeys.conf";
    // `unknown`, when given, says why none are known when that file is
    // refused or missing (the refusal itself is logged when it is read).
    QList<KnownKey> knownKeys(QString *unknown = nullptr) const;
    static QString importedKeysFilePath();
    static QString unsignedListName();
    static QStringList newEngineFiles();
    static QStringList oldEngineFiles();
    const QString &stagingDirectory() const { return m_stagingDirectory; }

private:
    QString m_stagingDirectory;
    QString m_resourceDir;
};
