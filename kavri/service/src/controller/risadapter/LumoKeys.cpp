// Stored controller credentials and certificate: the controller-details
// record with its secrets encrypted by an AES key that lies, wrapped by the
// pass phrase, in the key file.
#include "AtomicFile.h"
#include "FileOpen.h"
#include "CCryptoInterface.h"
#include "CLumoAdapter.h"
#include "CRedfishLib.h"
#include "LumoLog.h"
#include "PassPhraseSeal.h"

#include "Files.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *kDetails = "CKavriZuvDetails";

HSharedPtr loadDetails() {
    bool found = false;
    HSharedPtr record = CHIntent::loadMetadataFile(kDetails, found);
    return found ? record : HSharedPtr();
}

HSharedPtr newDetails() {
    HSharedPtr record(new CHIntent(QString::fromLatin1(kDetails)));
    record->setString("zuvname", "localzuv");
    record->setString("kavriversionDB", "6.2.0.");
    record->setString("passphrase", QString());
    record->setString("username", QString());
    record->setString("password", QString());
    record->setString("certificatepath", QString());
    record->setString("privatekeypath", QString());
    record->setString("privatekeypassword", QString());
    record->setBool("isread", false);
    return record;
}

bool writeDetails(const HSharedPtr &record) {
    bool ok = false;
    CHIntent::writeMetadataFile(record, kDetails, ok);
    return ok;
}

QString text(const HSharedPtr &record, const char *member) {
    bool found = false;
    return record ? record->getString(member, found) : QString();
}

// The key file holds key material: it must be a regular file of this user
// (not a link), readable by nobody else. A file of this user that others may
// read (an older or restored install) is narrowed to owner-only and used.
bool readKeyFile(const QString &path, QString &content) {
    content.clear();
    const int fd = kavri::platform::openInputFile(QFile::encodeName(path).toStdString());
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0) {
        ok = ::fchmod(fd, 0600) == 0;
        if (ok)
            LUMO_LOG(CLogger::Warn, "The AES key file was open to other users; its mode is narrowed to 0600");
        else
            LUMO_LOG(CLogger::Error, "The AES key file is open to other users and its mode cannot be narrowed");
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    std::string bytes;
    if (!kavri::platform::readOpenFile(fd, 1 << 16, bytes))
        return false;
    content = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

// Written whole beside the target and renamed over it, owner-only.
bool writeKeyFile(const QString &path, const QString &content) {
    const QByteArray data = content.toUtf8();
    return kavri::platform::writeFileAtomically(QFile::encodeName(path).toStdString(), data.constData(),
                                                static_cast<size_t>(data.size()), 0600);
}
} // namespace

int CLumoAdapter::storeCredentialDetails(const QString &passPhrase, const QString &userName,
                                         const QString &encryptedPassword) {
    HSharedPtr record = loadDetails();
    if (record) {
        LUMO_LOG(CLogger::Info, "DB contain Zuv credentials, updating the entry");
    } else {
        LUMO_LOG(CLogger::Info, "DB does not contain Zuv credentials, creating a new entry");
        record = newDetails();
    }
    if (!passPhrase.isEmpty())
        record->setString("passphrase", passPhrase);
    if (!userName.isEmpty())
        record->setString("username", userName);
    if (!encryptedPassword.isEmpty())
        record->setString("password", encryptedPassword);
    record->setBool("isread", false);
    return writeDetails(record) ? 0 : 1;
}

int CLumoAdapter::storeCertificateDetails(const QString &passPhrase, const QString &certificatePath,
                                          const QString &privateKeyPath, const QString &encryptedKeyPassword) {
    HSharedPtr record = loadDetails();
    if (record) {
        LUMO_LOG(CLogger::Info, "DB contain Zuv certificate, updating the entry");
    } else {
        LUMO_LOG(CLogger::Info, "DB does not contain Zuv certificate, creating a new entry");
        record = newDetails();
    }
    if (!passPhrase.isEmpty())
        record->setString("passphrase", passPhrase);
    if (!certificatePath.isEmpty())
        record->setString("certificatepath", certificatePath);
    if (!privateKeyPath.isEmpty())
        record->setString("privatekeypath", privateKeyPath);
    if (!encryptedKeyPassword.isEmpty())
        record->setString("privatekeypassword", encryptedKeyPassword);
    record->setBool("isread", false);
    return writeDetails(record) ? 0 : 1;
}

int CLumoAdapter::initializeKeys() {
    LUMO_LOG(CLogger::Info, "Initializing keys");
    // Secrets stored under the keys held now are carried over to the new ones.
    QString oldPassword, oldKeyPassword;
    HSharedPtr record = loadDetails();
    if (m_cryptointerface && record) {
        const QString p = text(record, "password"), k = text(record, "privatekeypassword");
        if (!p.isEmpty() && m_cryptointerface->decrypt(p, oldPassword) != 0)
            oldPassword.clear();
        if (!k.isEmpty() && m_cryptointerface->decrypt(k, oldKeyPassword) != 0)
            oldKeyPassword.clear();
    }
    delete m_cryptointerface;
    m_cryptointerface = new CCryptoInterface();
    LUMO_LOG(CLogger::Debug, "Generate pass phrase using generateKey");
    int rc = m_cryptointerface->generateKey(1);
    if (rc != 0)
        return rc;
    LUMO_LOG(CLogger::Debug, "Generate AES key");
    rc = m_cryptointerface->generateKey(0);
    if (rc != 0)
        return rc;
    LUMO_LOG(CLogger::Info, "Export the AES key using passphrase");
    QString wrapped;
    rc = m_cryptointerface->exportKey(0, wrapped, true);
    if (rc != 0)
        return rc;
    LUMO_LOG(CLogger::Info, "Export the passphrase");
    QString passPhrase;
    rc = m_cryptointerface->exportKey(1, passPhrase, false);
    if (rc != 0)
        return rc;
    // The record goes first: a key file that no record matches would lose
    // every stored secret.
    LUMO_LOG(CLogger::Info, "Store passphrase in DB");
    if (record) {
        LUMO_LOG(CLogger::Info, "DB contain Zuv credentials, updating the entry");
    } else {
        LUMO_LOG(CLogger::Info, "DB does not contain Zuv credentials, creating a new entry");
        record = newDetails();
    }
    QString sealed;
    const bool isSealed = passphraseseal::seal(passPhrase, sealed);
    if (!isSealed)
        LUMO_LOG(CLogger::Info, "No TPM key to seal the passphrase with: it is stored unsealed");
    record->setString("passphrase", isSealed ? sealed : passPhrase);
    QString cipher;
    if (!oldPassword.isEmpty() && m_cryptointerface->encrypt(oldPassword, cipher) == 0)
        record->setString("password", cipher);
    if (!oldKeyPassword.isEmpty() && m_cryptointerface->encrypt(oldKeyPassword, cipher) == 0)
        record->setString("privatekeypassword", cipher);
    oldPassword.fill(QChar('\0'));
    oldKeyPassword.fill(QChar('\0'));
    record->setBool("isread", false);
    if (!writeDetails(record)) {
        LUMO_LOG(CLogger::Error, "Failed to update Zuv credentials to DB");
        return 1;
    }
    LUMO_LOG(CLogger::Info, "Store AES key in file");
    if (!writeKeyFile(lumolog::hostQ(m_aeskeyfile), wrapped)) {
        LUMO_LOG(CLogger::Error, "Failed to write AES key to file");
        return 1;
    }
    return 0;
}

int CLumoAdapter::loadKeys(bool loadCredentials) {
    delete m_cryptointerface;
    m_cryptointerface = new CCryptoInterface();
    const HSharedPtr record = loadDetails();
    if (!record)
        return 1;
    QString passPhrase;
    if (!passphraseseal::open(text(record, "passphrase"), passPhrase)) {
        LUMO_LOG(CLogger::Error, "Failed to import passphrase key");
        return 1;
    }
    int rc = m_cryptointerface->importKey(1, passPhrase, false);
    passPhrase.fill(QChar('0'));
    if (rc != 0) {
        LUMO_LOG(CLogger::Error, "Failed to import passphrase key");
        return rc;
    }
    QString wrapped;
    if (!readKeyFile(lumolog::hostQ(m_aeskeyfile), wrapped)) {
        LUMO_LOG(CLogger::Error, "Failed to read from AES file");
        return rc;
    }
    rc = m_cryptointerface->importKey(0, wrapped.trimmed(), true);
    if (rc != 0) {
        LUMO_LOG(CLogger::Error, "Failed to import session key");
        return rc;
    }
    if (loadCredentials) {
        LUMO_LOG(CLogger::Info, "Loading zuv credentials");
        const QString user = text(record, "username");
        QString password;
        const QString storedPassword = text(record, "password");
        if (!storedPassword.isEmpty() && m_cryptointerface->decrypt(storedPassword, password) != 0) {
            LUMO_LOG(CLogger::Error, "Unable to decrypt zuv credentials");
            password.clear();
        }
        LUMO_LOG(CLogger::Info, "Loading zuv certificate");
        const QString certificate = text(record, "certificatepath");
        const QString keyPath = text(record, "privatekeypath");
        QString keyPassword;
        const QString storedKeyPassword = text(record, "privatekeypassword");
        if (!storedKeyPassword.isEmpty() && m_cryptointerface->decrypt(storedKeyPassword, keyPassword) != 0) {
            LUMO_LOG(CLogger::Error, "Unable to decrypt zuv certificate");
            keyPassword.clear();
        }
        if (!certificate.isEmpty())
            setControllerCertificate(certificate, keyPath, keyPassword);
        if (!user.isEmpty())
            setControllerCredentials(user, password);
        password.fill(QChar('\0'));
        keyPassword.fill(QChar('\0'));
    }
    return 0;
}

int CLumoAdapter::ensureKeyMaterial() {
    QString content;
    if (!readKeyFile(lumolog::hostQ(m_aeskeyfile), content))
        return initializeKeys();
    if (content.trimmed().isEmpty()) {
        LUMO_LOG(CLogger::Info, "File content is empty");
        return initializeKeys();
    }
    if (m_cryptointerface)
        return 0;
    const int rc = loadKeys(false);
    return rc == 1 ? initializeKeys() : rc;
}

int CLumoAdapter::saveControllerCredentials(const QString &userName, const QString &password) {
    int rc = ensureKeyMaterial();
    if (rc != 0)
        return rc;
    QString cipher;
    rc = m_cryptointerface->encrypt(password, cipher);
    if (rc != 0)
        return rc;
    rc = storeCredentialDetails(QString(), userName, cipher);
    if (rc != 0) {
        LUMO_LOG(CLogger::Error, "Failed to update Zuv credentials to DB");
        return rc;
    }
    setControllerCredentials(userName, password);
    return 0;
}

int CLumoAdapter::saveControllerCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                            const QString &privateKeyPassword) {
    int rc = ensureKeyMaterial();
    if (rc != 0)
        return rc;
    QString cipher;
    rc = m_cryptointerface->encrypt(privateKeyPassword, cipher);
    if (rc != 0)
        return rc;
    rc = storeCertificateDetails(QString(), certificatePath, privateKeyPath, cipher);
    if (rc != 0) {
        LUMO_LOG(CLogger::Error, "Failed to update Zuv certificate to DB");
        return rc;
    }
    setControllerCertificate(certificatePath, privateKeyPath, privateKeyPassword);
    return 0;
}

int CLumoAdapter::saveBaselineUserInfo(const QString &userInfo) {
    HSharedPtr record = loadDetails();
    if (userInfo.isEmpty()) {
        if (!record || text(record, "baselineuserinfo").isEmpty())
            return 0;
        return record->setString("baselineuserinfo", QString()) && writeDetails(record) ? 0 : 1;
    }
    int rc = ensureKeyMaterial();
    if (rc != 0)
        return rc;
    QString cipher;
    rc = m_cryptointerface->encrypt(userInfo, cipher);
    if (rc != 0)
        return rc;
    record = loadDetails();
    if (!record)
        record = newDetails();
    record->setString("baselineuserinfo", cipher);
    return writeDetails(record) ? 0 : 1;
}

int CLumoAdapter::loadBaselineUserInfo(QString &userInfo) {
    userInfo.clear();
    const HSharedPtr record = loadDetails();
    const QString cipher = text(record, "baselineuserinfo");
    if (cipher.isEmpty())
        return 1;
    if (ensureKeyMaterial() != 0 || m_cryptointerface->decrypt(cipher, userInfo) != 0) {
        userInfo.clear();
        LUMO_LOG(CLogger::Error, "Unable to read the stored baseline credentials");
        return 1;
    }
    return 0;
}

int CLumoAdapter::removeStoredCredentials() {
    HSharedPtr record = loadDetails();
    if (!record) {
        LUMO_LOG(CLogger::Info, "DB does not contain Zuv credentials, doing nothing");
        return 1;
    }
    LUMO_LOG(CLogger::Info, "DB contain Zuv credentials, removing it");
    if (!record->setString("username", QString()) || !record->setString("password", QString()) || !writeDetails(record))
        return 1;
    LUMO_LOG(CLogger::Info, "In success");
    if (text(record, "certificatepath").isEmpty())
        CGlobal::removeFile(lumolog::hostQ(m_aeskeyfile));
    return 0;
}

int CLumoAdapter::removeStoredCertificate() {
    HSharedPtr record = loadDetails();
    if (!record) {
        LUMO_LOG(CLogger::Info, "DB does not contain Zuv certificate, doing nothing");
        return 1;
    }
    LUMO_LOG(CLogger::Info, "DB contain Zuv certificate, removing it");
    if (!record->setString("certificatepath", QString()) || !record->setString("privatekeypath", QString()) ||
        !record->setString("privatekeypassword", QString()) || !writeDetails(record))
        return 1;
    LUMO_LOG(CLogger::Info, "In success");
    if (text(record, "username").isEmpty())
        CGlobal::removeFile(lumolog::hostQ(m_aeskeyfile));
    return 0;
}

int CLumoAdapter::loginWithStoredCredentials() {
    const HSharedPtr record = loadDetails();
    const QString storedUser = text(record, "username");
    const QString storedPassword = text(record, "password");
    QString user, password;
    copyControllerLoginFields(user, password);
    const bool holdsAny = !user.isEmpty() || !password.isEmpty();
    const bool holdsBoth = !user.isEmpty() && !password.isEmpty();
    password.fill(QChar('\0'));
    if (!kavri::files::exists(lumolog::hostQ(m_aeskeyfile))) {
        if (holdsAny)
            dropLoginData();
        return 0;
    }
    if (storedUser.isEmpty() || storedPassword.isEmpty())
        return 1;
    if (m_cryptointerface && holdsBoth)
        return 1;
    if (m_cryptointerface)
        dropLoginData();
    return loadKeys(true);
}
