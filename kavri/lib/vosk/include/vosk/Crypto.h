#pragma once
// The libraries' cryptography layer: digests and HMACs, ECDH with key
// derivation, certificates and key pairs, symmetric keys and ciphers, random
// bytes. Callers never see the back end's types.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qarnsrv {
namespace crypto {

// Algorithm identifiers.
enum : uint32_t {
    ALG_SHA1 = 0x00A00002,
    ALG_SHA256 = 0x01000002,
    ALG_SHA384 = 0x01800002,
    ALG_SHA512 = 0x02000002,
    ALG_KEYED = 0x00000100,
    ALG_MD5 = 0x00800001,
    ALG_ECDH_P384 = 0x01808006,
    ALG_ECDSA_P384 = 0x01808005,
    ALG_RSA1024 = 0x04000004,
    ALG_RSA2048 = 0x08000004,
    ALG_RSA4096 = 0x10000004,
    ALG_AES256_GCM = 0x01000203,
};
enum : uint32_t { DERIVE_DIRECT = 0x108, DERIVE_CHANNEL = 0x208 };
enum : int { ENCODING_DETECT = 0, ENCODING_DER = 1, ENCODING_PEM = 2 };

int Initialize();
bool GetBackEndVersion();
const char *GetBackEndName();
int _CreateMsgDigest(uint32_t identifier, const void *data, size_t length, void *output, size_t outputLength,
                     const void *key = nullptr, size_t keyLength = 0);
int GenerateRandomBytes(void *buffer, size_t count);
void DebugPrintCryptoErrorMsg(const char *name);
void DebugPrintX509StoreErrorMsg(void *storeContext, const char *name);

// The trust store of controller certificates: the controller CA files
// ("/etc/zuv-ca.pem", "/etc/bmc-ca.pem") that exist and, with `withDefaults`,
// the back end's default trust locations (in a test root, those below the
// root). The back end's store object, or null; released by FreeTrustStore.
// The CA files are read only as regular files of root that only root may
// change; another one is refused, and no certificate verifies against it.
void *NewTrustStore(bool withDefaults);
// Why the last trust store made left a controller CA file out ("The
// controller's CA file F is refused as ..."); empty when none was refused.
std::string ControllerCaRefusal();
void FreeTrustStore(void *store);
// The back end's default trust file and folder, as the host names them.
void DefaultTrustLocations(std::string &file, std::string &folder);

class SymmetricKey {
public:
    explicit SymmetricKey(uint32_t identifier, bool keepBytes = false);
    ~SymmetricKey();
    SymmetricKey(const SymmetricKey &) = delete;
    SymmetricKey &operator=(const SymmetricKey &) = delete;
    int SetIdentifier(uint32_t identifier);
    uint32_t GetIdentifier() const;
    size_t GetKeySize() const;
    int Generate();
    int SetKeyBytes(const void *bytes, size_t length);
    int ExportKeyBytes(void *bytes, size_t length) const;
    const uint8_t *KeyBytes() const;

    class ImplBase;
    ImplBase *m_pImpl;
};

class SymmetricCipher {
public:
    SymmetricCipher();
    ~SymmetricCipher();
    SymmetricCipher(const SymmetricCipher &) = delete;
    SymmetricCipher &operator=(const SymmetricCipher &) = delete;
    int SetKey(const SymmetricKey &key);
    int Encrypt(const void *in, size_t inLength, void *out, size_t *outLength, const void *iv, size_t ivLength);
    int EncryptAuthenticated(const void *in, size_t inLength, void *out, size_t *outLength, const void *iv,
                             size_t ivLength, void *tag, size_t tagLength);
    int Decrypt(const void *in, size_t inLength, void *out, size_t *outLength, const void *iv, size_t ivLength);
    int DecryptAuthenticated(const void *in, size_t inLength, void *out, size_t *outLength, const void *iv,
                             size_t ivLength, const void *tag, size_t tagLength);

    class ImplBase;
    ImplBase *m_pImpl;
};

class MsgDigest {
public:
    explicit MsgDigest(uint32_t identifier, const void *key = nullptr, size_t keyLength = 0);
    ~MsgDigest();
    MsgDigest(const MsgDigest &) = delete;
    MsgDigest &operator=(const MsgDigest &) = delete;
    size_t GetSize() const;
    int Update(const void *data, size_t length);
    int Finish(void *buffer, size_t length);

    class ImplBase;
    ImplBase *m_pImpl;
};

class ECDH {
public:
    ECDH();
    ~ECDH();
    ECDH(const ECDH &) = delete;
    ECDH &operator=(const ECDH &) = delete;
    int SetCurve(uint32_t identifier);
    int GenerateKeyPair();
    int ExportOurPublicKey(void *buffer, size_t *length);
    int ImportPeerPublicKey(const void *bytes, size_t length);
    int ComputeSharedSecret();
    int DeriveKey(uint32_t method, SymmetricKey &key);

    class ImplBase;
    ImplBase *m_pImpl;
};

int DeriveKey(uint32_t method, const void *secret, size_t length, SymmetricKey &key);

class PublicKeyContext {
public:
    PublicKeyContext();
    ~PublicKeyContext();
    PublicKeyContext(const PublicKeyContext &) = delete;
    PublicKeyContext &operator=(const PublicKeyContext &) = delete;
    int ImportCertificate(const void *bytes, size_t length, int encoding = ENCODING_DETECT);
    int ImportPFX(const void *bytes, size_t length, const char *password, int encoding = ENCODING_DETECT);
    int ImportPrivateKey(const void *bytes, size_t length, const char *password, int encoding = ENCODING_DETECT);
    bool HasCertificate() const;
    bool HasPublicKey() const;
    bool HasPrivateKey() const;
    uint32_t GetPublicKeyIdentifier() const;
    int GetSignatureAlgorithm(int *keyKind, uint32_t *digest) const;
    int ExportCertificate(void *buffer, size_t *length, int encoding = ENCODING_DER) const;
    void *GetCertificate() const; // the back end's certificate object
    void *GetPrivateKey() const;  // the back end's private-key object
    bool IsSelfSigned() const;
    bool IsDefaultCertificate() const;
    int ValidateCertificate() const;
    int Encrypt(const void *in, size_t inLength, void *out, size_t *outLength) const;
    int Decrypt(const void *in, size_t inLength, void *out, size_t *outLength) const;
    size_t GetSignatureSize() const;
    int SignMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength, void *signature,
                      size_t *signatureLength) const;
    int VerifyMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength, const void *signature,
                        size_t signatureLength) const;

    class ImplBase;
    ImplBase *m_pImpl;
};

// Whether the context's certificate verifies against the controller CA files
// alone, self-signed or not (a file may hold the certificate itself, pinned
// by the operator). False without a certificate or a controller CA file.
bool VerifiesAgainstControllerCa(const PublicKeyContext &certificate);

} // namespace crypto
} // namespace qarnsrv
