#include "PassPhraseSeal.h"

#include "CGlobal.h"
#include "CRedfishLib.h"
#include "redfish/AppTokenStore.h"

#include <QCryptographicHash>

namespace passphraseseal {

namespace {
const char *kPrefix = "tpm1:";

// 64 hex digits from the TPM's signature over a fixed text; empty without a TPM key.
QString sealingKey() {
    auto store = Zuv::VNIC::CreateTPMUtility();
    if (!store)
        return QString();
    const std::string id = kavriHostApplicationId();
    std::string signature;
    bool keyPresent = false;
    const int rc =
        Zuv::VNIC::TPMRequestHandler::Sign(*store, id, "kavri pass phrase seal " + id, signature, keyPresent);
    if (rc != 0 || !keyPresent || signature.empty())
        return QString();
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(signature), QCryptographicHash::Sha256);
    const QString key = QString::fromLatin1(digest.toHex());
    digest.fill('\0');
    return key;
}
} // namespace

bool isSealed(const QString &stored) { return stored.startsWith(QLatin1String(kPrefix)); }

bool seal(const QString &clearHex, QString &sealed) {
    QString key = sealingKey();
    if (key.isEmpty())
        return false;
    QString cipher;
    const bool ok = CGlobal::encryptData(clearHex, key, cipher, true);
    key.fill(QChar('0'));
    if (!ok)
        return false;
    // Only a text that opens again is kept.
    QString check;
    if (!open(QLatin1String(kPrefix) + cipher, check) || check != clearHex)
        return false;
    sealed = QLatin1String(kPrefix) + cipher;
    return true;
}

bool open(const QString &stored, QString &clearHex) {
    if (!isSealed(stored)) {
        clearHex = stored;
        return true;
    }
    QString key = sealingKey();
    if (key.isEmpty())
        return false;
    QString plain;
    const bool ok = CGlobal::decryptData(stored.mid((int)strlen(kPrefix)), key, plain, true);
    key.fill(QChar('0'));
    if (!ok || plain.size() < 64)
        return false;
    clearHex = plain.left(64);
    return true;
}

} // namespace passphraseseal
