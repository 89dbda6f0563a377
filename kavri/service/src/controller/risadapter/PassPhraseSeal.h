#pragma once
// The pass phrase in the controller-details record is sealed with the host's
// TPM when one with the signing key is there: the AES key that wraps it comes
// from the TPM's signature over a fixed text, so only this host's TPM opens it.
#include <QString>

namespace passphraseseal {
// "tpm1:" and the cipher text; false when no TPM (or no signing key) can seal.
bool seal(const QString &clearHex, QString &sealed);
// A sealed text is opened with the TPM; any other text is the clear form of
// an earlier version and comes back as it is. False when a sealed text cannot be opened.
bool open(const QString &stored, QString &clearHex);
bool isSealed(const QString &stored);
} // namespace passphraseseal
