#include "CCryptoInterface.h"

#include "CGlobal.h"
#include "CLogger.h"
#include "FileOpen.h"
#include "Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const char *kSource = "service/src/cryptointerface";
void logError(int line, const QString &message) { CGlobal::writeLog(CLogger::Error, kSource, line, message, 7); }

bool isKeyText(const QString &key) {
    if (key.size() != 64)
        return false;
    for (const QChar c : key)
        if (!c.isDigit() && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F'))
            return false;
    return true;
}

void wipe(QString &text) {
    text.fill(QChar('0'));
    text.clear();
}
} // namespace

CCryptoInterface::CCryptoInterface() : m_keySize(32) {}
CCryptoInterface::CCryptoInterface(int keySize) : m_keySize(keySize) {}
CCryptoInterface::~CCryptoInterface() {
    wipe(m_passPhrase);
    wipe(m_aesKey);
}

int CCryptoInterface::generateKey(int type) {
    if (type != 0 && type != 1) {
        logError(__LINE__, QString("Key generation of an unknown type [%1] is requested").arg(type));
        logError(__LINE__, "Failed to generate key");
        return 1;
    }
    if (m_keySize <= 0 || m_keySize > 32) {
        logError(__LINE__, QString("Key Size [%1] is not supported").arg(m_keySize));
        logError(__LINE__, "Failed to generate key");
        return 1;
    }
    const int random = kavri::platform::openDeviceNode(kavri::platform::hostPath("/dev/urandom"), O_RDONLY);
    if (random < 0) {
        logError(__LINE__, "Unable to open /dev/urandom to generate the key");
        logError(__LINE__, "Failed to generate key");
        return 1;
    }
    QByteArray bytes(m_keySize, '\0');
    int got = 0;
    while (got < m_keySize) {
        const ssize_t n = ::read(random, bytes.data() + got, static_cast<size_t>(m_keySize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<int>(n);
    }
    ::close(random);
    if (got != m_keySize) {
        logError(__LINE__, "Unable to read /dev/urandom");
        logError(__LINE__, "Failed to generate key");
        return 1;
    }
    int length = bytes.size();
    char *hex = CGlobal::hexEncode(reinterpret_cast<const unsigned char *>(bytes.constData()), length);
    bytes.fill('\0');
    if (!hex) {
        logError(__LINE__, "Failed to generate key");
        return 1;
    }
    const QString text = QString::fromLatin1(hex, length);
    memset(hex, 0, (size_t)length);
    delete[] hex;
    (type == 0 ? m_aesKey : m_passPhrase) = text;
    return 0;
}

int CCryptoInterface::exportKey(int type, QString &out, bool encrypted) {
    if (type == 1) {
        out = m_passPhrase;
        return 0;
    }
    if (type != 0) {
        logError(__LINE__, QString("Export operation of an unknown type [%1] is requested").arg(type));
        return 1;
    }
    if (!encrypted) {
        out = m_aesKey;
        return 0;
    }
    // The pass phrase is the wrapping key: it must be a whole 32-byte key.
    if (!isKeyText(m_passPhrase) || m_aesKey.isEmpty() || !CGlobal::encryptData(m_aesKey, m_passPhrase, out, true)) {
        logError(__LINE__, "Failed to encrypt the session key");
        return 1;
    }
    return 0;
}

int CCryptoInterface::importKey(int type, const QString &in, bool encrypted) {
    if (type == 1) {
        m_passPhrase = in;
        return 0;
    }
    if (type != 0) {
        logError(__LINE__, QString("Import operation of an unknown type [%1] is requested").arg(type));
        return 1;
    }
    if (!encrypted) {
        m_aesKey = in;
        return 0;
    }
    QString plain;
    if (!isKeyText(m_passPhrase) || !CGlobal::decryptData(in.trimmed(), m_passPhrase, plain, true) || plain.isEmpty()) {
        logError(__LINE__, "Failed to decrypt the session key");
        return 1;
    }
    // Decryption gives the zero-padded block back; the key is its first bytes.
    const int keyLength = 2 * (m_keySize > 0 && m_keySize <= 32 ? m_keySize : 32);
    if (plain.size() > keyLength)
        plain.truncate(keyLength);
    m_aesKey = plain;
    return 0;
}

int CCryptoInterface::encrypt(const QString &plainText, QString &cipherText) {
    if (m_keySize == 16) {
        QString result;
        const int rc = CGlobal::encryptBuffer(plainText, result, m_aesKey);
        if (rc == 0)
            cipherText = result;
        return rc;
    }
    if (m_keySize == 32) {
        if (!isKeyText(m_aesKey))
            return 1;
        return CGlobal::encryptData(plainText, m_aesKey, cipherText, false) ? 0 : 1;
    }
    logError(__LINE__, QString("Key Size [%1] is not supported").arg(m_keySize));
    return 1;
}

int CCryptoInterface::decrypt(const QString &cipherText, QString &plainText) {
    if (!isKeyText(m_aesKey))
        return 1;
    return CGlobal::decryptData(cipherText, m_aesKey, plainText, false) ? 0 : 1;
}
