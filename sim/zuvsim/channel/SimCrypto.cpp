/*
 * Builds the controller side's certificates, ECDH, key derivation and AES-256-GCM on OpenSSL. Pki
 * makes its keys and certificates once in the constructor; selectCertificate() then only moves a
 * pointer among controller certificates that share one key, so signDigest() does not depend on the
 * mode. EcdhKey yields a public point for the peer and a shared secret, which deriveChannelKey()
 * turns into the 32-byte key that gcmEncrypt() and gcmDecrypt() expect.
 */
#include "SimCrypto.h"

#include "ChannelWire.h"

#include <cstring>
#include <fstream>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

namespace zuvsim {

namespace {

EVP_PKEY *newEcKey() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"); }

// Appends the entries in the order given (position -1 means at the end), which fixes the order a
// printed name shows. The caller frees the result.
X509_NAME *makeName(const std::vector<std::pair<std::string, std::string>> &parts) {
    X509_NAME *n = X509_NAME_new();
    for (const auto &p : parts)
        X509_NAME_add_entry_by_txt(n, p.first.c_str(), MBSTRING_ASC, (const unsigned char *)p.second.c_str(), -1, -1,
                                   0);
    return n;
}

// Issuer name and issuer key are independent: nothing checks that they belong together, and
// ctlDefault_ relies on this. OpenSSL copies both names, so the caller still owns them.
X509 *makeCert(EVP_PKEY *subjectKey, X509_NAME *subject, EVP_PKEY *issuerKey, X509_NAME *issuer, long serial, bool ca) {
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_subject_name(x, subject);
    X509_set_issuer_name(x, issuer);
    X509_set_pubkey(x, subjectKey);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION *ext =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ext) {
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (ca) {
        ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        if (ext) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(x, issuerKey, EVP_sha384());
    return x;
}

Bytes der(X509 *x) {
    int n = i2d_X509(x, nullptr);
    if (n <= 0)
        return {};
    Bytes out((size_t)n);
    unsigned char *p = out.data();
    i2d_X509(x, &p);
    return out;
}

bool writePem(const std::string &path, X509 *cert, EVP_PKEY *key) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok =
        cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    fclose(f);
    return ok;
}

Bytes digest(const EVP_MD *md, const Bytes &data) {
    Bytes out((size_t)EVP_MD_get_size(md));
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

} // namespace

Pki::Pki() {
    caKey_ = newEcKey();
    ctlKey_ = newEcKey();
    clientKey_ = newEcKey();
    otherCaKey_ = newEcKey();
    X509_NAME *caName = makeName({{"CN", "Zuvsim Test CA"}, {"O", "Zuvsim"}});
    X509_NAME *otherName = makeName({{"CN", "Zuvsim Unknown CA"}, {"O", "Elsewhere"}});
    X509_NAME *ctlName = makeName({{"CN", "zuv.controller.test"}, {"O", "Zuvsim"}});
    X509_NAME *clientName = makeName({{"CN", "kavri client"}, {"O", "Zuvsim"}});
    // The factory-default issuer, printed in entry order: CN, OU, O.
    X509_NAME *defName = makeName({{"CN", "Zuv Factory Default Certificate Authority"},
                                   {"OU", "Management Controller Unit"},
                                   {"O", "Test Default Issue"}});
    ca_ = makeCert(caKey_, caName, caKey_, caName, 1, true);
    // The four controller certificates hold the same public key and differ in issuer, signer and
    // serial. ctlDefault_ is signed by caKey_ but names defName as issuer, so looking up its
    // issuer by name does not lead to ca_.
    ctlCa_ = makeCert(ctlKey_, ctlName, caKey_, caName, 2, false);
    ctlSelf_ = makeCert(ctlKey_, ctlName, ctlKey_, ctlName, 3, false);
    ctlDefault_ = makeCert(ctlKey_, ctlName, caKey_, defName, 4, false);
    ctlUnknown_ = makeCert(ctlKey_, ctlName, otherCaKey_, otherName, 5, false);
    client_ = makeCert(clientKey_, clientName, caKey_, caName, 6, false);
    current_ = ctlCa_;
    for (X509_NAME *n : {caName, otherName, ctlName, clientName, defName})
        X509_NAME_free(n);
}

// current_ is not freed: it points at one of the four controller certificates in the list.
Pki::~Pki() {
    for (X509 *x : {ca_, client_, ctlCa_, ctlSelf_, ctlDefault_, ctlUnknown_})
        X509_free(x);
    for (EVP_PKEY *k : {caKey_, ctlKey_, clientKey_, otherCaKey_})
        EVP_PKEY_free(k);
}

bool Pki::writeFiles(const std::string &dir) const {
    ::mkdir(dir.c_str(), 0700);
    bool ok = writePem(dir + "/ca.pem", ca_, nullptr) && writePem(dir + "/client.pem", client_, nullptr) &&
              writePem(dir + "/client.key", nullptr, clientKey_) &&
              writePem(dir + "/controller-selfsigned.pem", ctlSelf_, nullptr);
    Bytes d = der(client_);
    std::ofstream(dir + "/client.der", std::ios::binary).write((const char *)d.data(), (std::streamsize)d.size());
    PKCS12 *p12 = PKCS12_create("clientpass", "client", clientKey_, client_, nullptr, 0, 0, 0, 0, 0);
    if (p12) {
        unsigned char *buf = nullptr;
        int n = i2d_PKCS12(p12, &buf);
        if (n > 0)
            std::ofstream(dir + "/client.p12", std::ios::binary).write((const char *)buf, n);
        OPENSSL_free(buf);
        PKCS12_free(p12);
    } else {
        ok = false;
    }
    return ok;
}

// An unknown mode returns false and leaves both current_ and mode_ as they were, so the two stay
// in step.
bool Pki::selectCertificate(const std::string &mode) {
    if (mode == "ca")
        current_ = ctlCa_;
    else if (mode == "selfsigned")
        current_ = ctlSelf_;
    else if (mode == "default")
        current_ = ctlDefault_;
    else if (mode == "unknown")
        current_ = ctlUnknown_;
    else
        return false;
    mode_ = mode;
    return true;
}

Bytes Pki::controllerCertDer() const { return der(current_); }

// Signs dg as it stands, without hashing it, so the caller passes a finished digest. A failure
// gives an empty vector.
Bytes Pki::signDigest(const Bytes &dg) const {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(ctlKey_, nullptr);
    Bytes sig;
    size_t n = 0;
    // The first call reports the largest possible size, 104 bytes for P-384. A DER ECDSA signature
    // can be shorter, so the second call's n trims the vector.
    if (ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_sign(ctx, nullptr, &n, dg.data(), dg.size()) == 1) {
        sig.resize(n);
        if (EVP_PKEY_sign(ctx, sig.data(), &n, dg.data(), dg.size()) == 1)
            sig.resize(n);
        else
            sig.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return sig;
}

bool Pki::verifyClient(const Bytes &certDer, const Bytes &dg, const Bytes &signature) const {
    const unsigned char *p = certDer.data();
    X509 *cert = d2i_X509(nullptr, &p, (long)certDer.size());
    if (!cert)
        return false;
    bool ok = X509_verify(cert, caKey_) == 1;
    // pub is borrowed from cert, so cert must outlive its use and is freed at the very end.
    EVP_PKEY *pub = X509_get0_pubkey(cert);
    if (ok && pub) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pub, nullptr);
        ok = ctx && EVP_PKEY_verify_init(ctx) == 1;
        if (ok && EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA) {
            EVP_PKEY_CTX_set_rsa_padding(ctx, 1);
            EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha384());
        }
        ok = ok && EVP_PKEY_verify(ctx, signature.data(), signature.size(), dg.data(), dg.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
    } else {
        ok = false;
    }
    X509_free(cert);
    return ok;
}

EcdhKey::EcdhKey() { key_ = newEcKey(); }
EcdhKey::~EcdhKey() { EVP_PKEY_free(key_); }

Bytes EcdhKey::publicPoint() const {
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &n);
    Bytes out(n);
    if (EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(), &n) != 1)
        return {};
    out.resize(n);
    return out;
}

bool EcdhKey::sharedSecret(const Bytes &peerPoint, Bytes &secret) const {
    // The peer object must know the curve before it can decode a bare point, hence the parameters
    // copied from key_. A point that does not decode gives false and leaves secret untouched.
    EVP_PKEY *peer = EVP_PKEY_new();
    bool ok = EVP_PKEY_copy_parameters(peer, key_) == 1 &&
              EVP_PKEY_set1_encoded_public_key(peer, peerPoint.data(), peerPoint.size()) == 1;
    EVP_PKEY_CTX *ctx = ok ? EVP_PKEY_CTX_new(key_, nullptr) : nullptr;
    size_t n = 0;
    ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
         EVP_PKEY_derive(ctx, nullptr, &n) == 1;
    if (ok) {
        secret.assign(n, 0);
        ok = EVP_PKEY_derive(ctx, secret.data(), &n) == 1;
        secret.resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    return ok;
}

Bytes sha384(const Bytes &data) { return digest(EVP_sha384(), data); }
Bytes sha512(const Bytes &data) { return digest(EVP_sha512(), data); }

// Runs one round of a counter-mode KDF: HMAC-SHA-512, keyed with the SHA-384 of the secret, over a
// fixed 31-byte block. Both ends must build the same block or their keys differ.
Bytes deriveChannelKey(const Bytes &secret) {
    Bytes k = sha384(secret);
    // Pads the 48-byte hash with zeros to 64. HMAC itself zero-pads a key shorter than its
    // 128-byte block, so the padding does not alter the result.
    k.resize(64, 0);
    // Layout: counter in 0-3, label in 4-11, a zero at 12, context in 13-26, output length in
    // 27-30. 512 is 0x0200, stored as 00 02 00 00, so its one non-zero byte lands at 28.
    uint8_t block[31] = {};
    block[0] = 1; // counter 1, little-endian
    std::memcpy(block + 4, wire::kKdfLabel, 8);
    std::memcpy(block + 13, wire::kKdfContext, 14);
    block[28] = 0x02; // 512 output bits, little-endian
    unsigned char mac[64];
    unsigned int n = 0;
    HMAC(EVP_sha512(), k.data(), (int)k.size(), block, sizeof block, mac, &n);
    return Bytes(mac, mac + 32);
}

// key must hold 32 bytes, as the cipher reads that many whatever the vector's size. When
// decrypting, out is filled before the tag is checked, so its content counts only if the result is
// true.
static bool gcm(bool enc, const Bytes &key, const uint8_t iv[12], const uint8_t *in, size_t n, uint8_t *out,
                uint8_t *tag) {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    int len = 0;
    // The cipher is chosen first, and key and IV follow in a second init, because the IV length
    // has to be set in between.
    bool ok = EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_CipherInit_ex(c, nullptr, nullptr, key.data(), iv, enc ? 1 : 0) == 1 &&
              EVP_CipherUpdate(c, out, &len, in, (int)n) == 1;
    // Decryption needs the expected tag before the final call, which compares it; encryption can
    // read the tag only after that call has computed it.
    if (ok && !enc)
        ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
    ok = ok && EVP_CipherFinal_ex(c, out + len, &len) == 1;
    if (ok && enc)
        ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok;
}

bool gcmEncrypt(const Bytes &key, const uint8_t iv[12], const uint8_t *in, size_t n, uint8_t *out, uint8_t tag[16]) {
    return gcm(true, key, iv, in, n, out, tag);
}

bool gcmDecrypt(const Bytes &key, const uint8_t iv[12], const uint8_t *in, size_t n, uint8_t *out,
                const uint8_t tag[16]) {
    uint8_t t[16];
    std::memcpy(t, tag, 16);
    return gcm(false, key, iv, in, n, out, t);
}

Bytes randomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), (int)n);
    return b;
}

} // namespace zuvsim
