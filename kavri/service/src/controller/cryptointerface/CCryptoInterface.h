#pragma once
// Holds the service's two symmetric keys as lower-case hex text: the AES key
// (type 0) that encrypts data and the pass phrase (type 1) that wraps the AES
// key when it is exported or imported.
#include <QString>

class CCryptoInterface {
public:
    CCryptoInterface();
    explicit CCryptoInterface(int keySize);
    ~CCryptoInterface();
    CCryptoInterface(const CCryptoInterface &) = delete;
    CCryptoInterface &operator=(const CCryptoInterface &) = delete;

    int generateKey(int type);
    int exportKey(int type, QString &out, bool encrypted);
    int importKey(int type, const QString &in, bool encrypted);
    int encrypt(const QString &plainText, QString &cipherText);
    int decrypt(const QString &cipherText, QString &plainText);

private:
    QString m_passPhrase;
    int m_keySize;
    QString m_aesKey;
};
