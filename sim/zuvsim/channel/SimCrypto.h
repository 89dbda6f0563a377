#pragma once
// The stand-in controller's own cryptography: its certificates, ECDH, key
// derivation and AES-256-GCM, written on OpenSSL independently of the library.
#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace zuvsim {

using Bytes = std::vector<uint8_t>;

// Test PKI made at start-up: a CA, the controller certificate (issued by the CA,
// self-signed, with the factory-default issuer, or by an unknown CA) and a
// client certificate with its key.
class Pki {
public:
    Pki();
    ~Pki();
    Pki(const Pki &) = delete;
    Pki &operator=(const Pki &) = delete;

    // Writes ca.pem, client.pem, client.key (PEM), client.der, client.p12
    // (password "clientpass") and controller-selfsigned.pem (the self-signed
    // controller certificate, as an operator would take it from the
    // controller) into the folder.
    bool writeFiles(const std::string &dir) const;
    // Selects the controller certificate: "ca", "selfsigned", "default", "unknown".
    bool selectCertificate(const std::string &mode);
    const std::string &certificateMode() const { return mode_; }
    Bytes controllerCertDer() const;
    // ECDSA signature (DER) of a digest with the controller certificate's key.
    Bytes signDigest(const Bytes &digest) const;
    // Checks that a client certificate (DER) was issued by the test CA and that
    // `signature` is its key's signature over `digest` (SHA-384 for RSA keys).
    bool verifyClient(const Bytes &certDer, const Bytes &digest, const Bytes &signature) const;

private:
    EVP_PKEY *caKey_ = nullptr, *ctlKey_ = nullptr, *clientKey_ = nullptr, *otherCaKey_ = nullptr;
    X509 *ca_ = nullptr, *client_ = nullptr, *ctlCa_ = nullptr, *ctlSelf_ = nullptr, *ctlDefault_ = nullptr,
         *ctlUnknown_ = nullptr;
    X509 *current_ = nullptr;
    std::string mode_ = "ca";
};

// One P-384 ECDH key pair.
class EcdhKey {
public:
    EcdhKey();
    ~EcdhKey();
    EcdhKey(const EcdhKey &) = delete;
    EcdhKey &operator=(const EcdhKey &) = delete;
    Bytes publicPoint() const; // uncompressed octets
    bool sharedSecret(const Bytes &peerPoint, Bytes &secret) const;

private:
    EVP_PKEY *key_ = nullptr;
};

Bytes sha384(const Bytes &data);
Bytes sha512(const Bytes &data);
// The channel key from an ECDH shared secret.
Bytes deriveChannelKey(const Bytes &secret);
bool gcmEncrypt(const Bytes &key, const uint8_t iv[12], const uint8_t *in, size_t n, uint8_t *out, uint8_t tag[16]);
bool gcmDecrypt(const Bytes &key, const uint8_t iv[12], const uint8_t *in, size_t n, uint8_t *out,
                const uint8_t tag[16]);
Bytes randomBytes(size_t n);

} // namespace zuvsim
