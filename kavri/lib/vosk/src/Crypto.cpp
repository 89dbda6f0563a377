// OpenSSL back end of the cryptography layer.
#include "Crypto.h"

#include "DebugLog.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Paths.h"
#include "QarnString.h"
#include "VoskConstants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qarnsrv {
namespace crypto {

namespace {

// Wraps OpenSSL's digests, random numbers, AES, ECDH, certificates and trust stores behind small
// classes, each forwarding to a private implementation object it owns. Initialize must succeed
// first for the random source and the one-shot digest, and so for channel key derivation, because
// these test s_ready. A key exchange runs through ECDH to a shared secret, DeriveKey turns that
// into a SymmetricKey, and SymmetricCipher encrypts with it. PublicKeyContext holds one
// certificate with its keys and asks a freshly built trust store whether it verifies. Most
// operations return 0 on success and a negative code on failure, with -20 for a call made in the
// wrong state.
pthread_once_t s_once = PTHREAD_ONCE_INIT;
// Set last in _Initialize, so a true value also means that s_mutex points at a mutex.
// GenerateRandomBytes relies on that when it dereferences the pointer straight after testing the
// flag.
bool s_ready = false;
std::recursive_mutex *s_mutex = nullptr;

void _Initialize_BackEnd() {
    QLOG(DBG_INFO, "crypto::Initialize: Using %s version\n", OpenSSL_version(OPENSSL_VERSION));
}

// Runs under s_once. The mutex is a function-local static, built on the first run, and s_mutex is
// how the other functions reach it.
void _Initialize() {
    s_ready = false;
    static std::recursive_mutex m;
    s_mutex = &m;
    _Initialize_BackEnd();
    QLOG(DBG_INFO, "crypto::Initialize: Cryptography module ready\n");
    s_ready = true;
}

// Masks out ALG_KEYED first, so a keyed and a plain id find the same hash. An id outside the four
// SHA cases gives nullptr, which callers must test. ALG_MD5, which GetSignatureAlgorithm can
// report, is among those that cannot be computed here.
const EVP_MD *GetMsgDigestType(uint32_t id) {
    switch (id & ~ALG_KEYED) {
    case ALG_SHA1:
        return EVP_sha1();
    case ALG_SHA256:
        return EVP_sha256();
    case ALG_SHA384:
        return EVP_sha384();
    case ALG_SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

// Writes through a volatile pointer so that the compiler keeps the stores even when the buffer is
// about to go out of scope; a plain memset there may be optimised away and leave key material in
// memory.
void wipe(void *p, size_t n, uint8_t value) {
    volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        b[i] = value;
}

} // namespace

// Returns the lasting result of the one-time setup: a later call doesn't repeat _Initialize but
// still reads s_ready, so it gets the same answer as the first.
int Initialize() {
    TraceScope trace("crypto::Initialize");
    RunOnce(&s_once, _Initialize);
    if (!s_ready) {
        QLOG(DBG_ERROR, "crypto::Initialize: Cryptography module initialization failed\n");
        return -1;
    }
    return 0;
}

// Despite its name, answers a yes/no question: whether the major version is above 2. The number is
// read from just after the first space of OpenSSL's version text, so a major of 3 gives true and 2
// gives false. Text without a space leaves major at 0 and also gives false.
bool GetBackEndVersion() {
    const char *text = OpenSSL_version(OPENSSL_VERSION);
    const char *sp = text ? std::strchr(text, ' ') : nullptr;
    int major = 0, minor = 0, patch = 0;
    if (sp)
        std::sscanf(sp + 1, "%d.%d.%d", &major, &minor, &patch);
    return major > 2;
}

const char *GetBackEndName() { return "openssl"; }

void DebugPrintCryptoErrorMsg(const char *name) {
    unsigned long e;
    // ERR_get_error removes the entry it returns, so the loop logs the thread's queued errors
    // oldest first and leaves the queue empty. Otherwise a later failure would be logged together
    // with stale causes.
    while ((e = ERR_get_error()) != 0) {
        char buf[512];
        ERR_error_string_n(e, buf, sizeof buf);
        QLOG(DBG_ERROR, "%s: %s\n", name, buf);
    }
}

// Must be called before the context is freed, since the error and depth live in it. Depth 0 is the
// certificate being checked, and higher numbers are its issuers further up the chain.
void DebugPrintX509StoreErrorMsg(void *ctx, const char *name) {
    X509_STORE_CTX *c = static_cast<X509_STORE_CTX *>(ctx);
    QLOG(DBG_ERROR, "%s: %s (depth %d)\n", name, X509_verify_cert_error_string(X509_STORE_CTX_get_error(c)),
         X509_STORE_CTX_get_error_depth(c));
}

// Gives the paths built into the OpenSSL library and doesn't look at the environment variables
// that can override them; NewTrustStore handles those itself.
void DefaultTrustLocations(std::string &file, std::string &folder) {
    file = X509_get_default_cert_file();
    folder = X509_get_default_cert_dir();
}

namespace {
// Guards s_caRefusal, which NewTrustStore writes and ControllerCaRefusal reads, possibly on
// different threads.
std::mutex s_caMutex;
// Holds the outcome of the latest NewTrustStore call. An empty string means that call refused
// neither CA file, so a corrected file clears an old message at the next verification.
std::string s_caRefusal;

// Adds the certificates and revocation lists of PEM `bytes` to `store`.
bool addPem(X509_STORE *store, const std::string &bytes) {
    // The memory BIO reads straight from `bytes` without copying, so the string must stay
    // unchanged until the BIO is freed. By then the parsed entries are objects of their own.
    BIO *bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    STACK_OF(X509_INFO) *infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!infos)
        return false;
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO *info = sk_X509_INFO_value(infos, i);
        // The store takes its own reference to what it accepts, which is why the whole list can be
        // freed below. An entry the store rejects isn't counted, and the loop goes on to the next.
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++added;
        if (info->crl && X509_STORE_add_crl(store, info->crl) == 1)
            ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    // One accepted certificate or revocation list is enough for success. A file that parses but
    // yields nothing usable counts as a failure, just like one that doesn't parse.
    return added > 0;
}

// The certificates of a trust bundle file and of the hashed certificate
// folder ("<hash>.<n>" names), read through the platform's openers: a
// missing one adds nothing.
void addTrustLocations(X509_STORE *store, const std::string &file, const std::string &folder) {
    std::string bytes;
    // The result of addPem is ignored here and in the loop below: one unreadable bundle must not
    // keep the other locations from being loaded. Errors it leaves in OpenSSL's queue are cleared
    // by NewTrustStore.
    if (!file.empty() && kavri::platform::readLinkedInputFile(file, 1u << 26, bytes))
        addPem(store, bytes);
    std::vector<kavri::platform::FolderEntry> entries;
    if (folder.empty() || !kavri::platform::entriesOf(folder, entries))
        return;
    for (const kavri::platform::FolderEntry &e : entries) {
        const size_t dot = e.name.find('.');
        // Accepts eight lower-case hex digits, a dot and at least one decimal digit. "0a1b2c3d.0"
        // passes; "0A1B2C3D.0" fails on the capitals, "0a1b2c3d.r0" on the letter after the dot
        // and "0a1b2c3d." on the missing number. A name without a dot gives npos, which differs
        // from 8, so the test stops before dot + 1 is used.
        if (dot != 8 || e.name.find_first_not_of("0123456789abcdef") != dot ||
            e.name.find_first_not_of("0123456789", dot + 1) != std::string::npos || dot + 1 == e.name.size())
            continue;
        if (kavri::platform::readLinkedInputFile(folder + "/" + e.name, 1u << 24, bytes))
            addPem(store, bytes);
    }
}
} // namespace

// Returns a copy made under the lock, so the caller can use the text while another thread builds a
// new store.
std::string ControllerCaRefusal() {
    std::lock_guard<std::mutex> l(s_caMutex);
    return s_caRefusal;
}

// Builds a new store on each call, reading the CA files again, and hands it to the caller, who
// must release it with FreeTrustStore. A null result means the store itself could not be
// allocated. Unreadable or refused files still give a store, just one without their certificates.
void *NewTrustStore(bool withDefaults) {
    X509_STORE *store = X509_STORE_new();
    if (!store)
        return nullptr;
    // What decides which controller is trusted comes only from root's own
    // files: a link, a FIFO, another user's file or one others may write is
    // refused (and no certificate verifies against it).
    std::string refusal;
    for (const char *ca : {"/etc/zuv-ca.pem", "/etc/bmc-ca.pem"}) {
        std::string bytes, problem;
        if (kavri::platform::readOwnInputFile(kavri::platform::hostPath(ca), 1u << 24, bytes, problem)) {
            // A file that was read but holds no usable entry is logged and skipped. It doesn't
            // become a refusal, so ControllerCaRefusal stays silent about it.
            if (!addPem(store, bytes))
                DebugPrintCryptoErrorMsg("PEM_X509_INFO_read_bio");
        } else if (!problem.empty() && refusal.empty()) {
            refusal = kavri::platform::trustedFileRefusal(std::string("The controller's CA file ") + ca, problem);
            QLOG(DBG_ERROR, "%s\n", refusal.c_str());
        }
    }
    {
        // The result is gathered in a local and stored in one step, so the lock isn't held during
        // file reading and a reader never sees a half-finished state. An empty refusal is stored
        // too, replacing an older one.
        std::lock_guard<std::mutex> l(s_caMutex);
        s_caRefusal = refusal;
    }
    if (withDefaults) {
        if (kavri::platform::rootPrefix().empty()) {
            // The system's locations, as the library's own defaults name them.
            const char *file = std::getenv(X509_get_default_cert_file_env());
            const char *folder = std::getenv(X509_get_default_cert_dir_env());
            addTrustLocations(store, file ? file : X509_get_default_cert_file(),
                              folder ? folder : X509_get_default_cert_dir());
        } else {
            // A test root holds its own default locations.
            std::string file, folder;
            // Under a root prefix the environment variables are left out, and both built-in paths
            // go through hostPath so that they resolve below that root.
            DefaultTrustLocations(file, folder);
            addTrustLocations(store, kavri::platform::hostPath(file), kavri::platform::hostPath(folder));
        }
        // Missing or odd files among the default locations are normal, so their queued errors are
        // dropped here rather than showing up in the log of some later failure.
        ERR_clear_error();
    }
    return store;
}

void FreeTrustStore(void *store) { X509_STORE_free(static_cast<X509_STORE *>(store)); }

namespace {

// Whether `cert` verifies against a trust store (`NewTrustStore`); a failure
// is logged under `name`.
bool verifiesInTrustStore(X509 *cert, bool withDefaults, const char *name) {
    // A null certificate skips everything and yields false. Each call builds its own store, so a
    // changed CA file takes effect at the next check, and the stored refusal text is refreshed as
    // a side effect.
    X509_STORE *store = cert ? static_cast<X509_STORE *>(NewTrustStore(withDefaults)) : nullptr;
    X509_STORE_CTX *ctx = store ? X509_STORE_CTX_new() : nullptr;
    bool verified = false;
    // The last argument would carry extra untrusted certificates. With nullptr, an intermediate
    // issuer has to be in the store itself for the chain to be completed.
    if (ctx && X509_STORE_CTX_init(ctx, store, cert, nullptr) == 1) {
        verified = X509_verify_cert(ctx) == 1;
        if (!verified)
            DebugPrintX509StoreErrorMsg(ctx, name);
    }
    // The context refers to the store without owning it, so it goes first. Both free calls accept
    // null, which covers the paths where either one was not created.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    ERR_clear_error();
    return verified;
}

} // namespace

// Fails with -1 before Initialize has succeeded, for a null buffer, or when the generator reports
// an error. After a failure the buffer must not be used as random data. SymmetricKey's Generate
// gets its bytes here.
int GenerateRandomBytes(void *buffer, size_t count) {
    TraceScope trace("crypto::GenerateRandomBytes");
    if (!s_ready || !buffer)
        return -1;
    std::lock_guard<std::recursive_mutex> l(*s_mutex);
    return RAND_bytes(static_cast<unsigned char *>(buffer), (int)count) == 1 ? 0 : -1;
}

// Digests.

class MsgDigest::ImplBase {
public:
    // Must stay virtual: MsgDigest deletes its implementation through a pointer to this base, and
    // the derived destructor is what frees the OpenSSL contexts. The same holds for the other
    // ImplBase classes below.
    virtual ~ImplBase() {}
    virtual size_t GetSize() const = 0;
    virtual int Update(const void *data, size_t length) = 0;
    virtual int Finish(void *buffer, size_t length) = 0;
};

namespace {
// Serves plain hashes and HMAC through one interface. At most one of ctx_ and mctx_ is set. The
// constructor can't return an error, so a failed setup leaves both null, and Update and Finish
// then answer -1.
class MsgDigestImpl : public MsgDigest::ImplBase {
public:
    MsgDigestImpl(uint32_t id, const void *key, size_t keyLength) {
        // A non-empty key turns the id into a keyed one, so callers who pass a key need not set
        // ALG_KEYED themselves.
        if (key && keyLength)
            id |= ALG_KEYED;
        const EVP_MD *md = GetMsgDigestType(id);
        if (!md) {
            QLOG(DBG_ERROR, "crypto::MsgDigestImpl: Invalid algorithm (0x%08X)\n", id);
            return;
        }
        // An HMAC is as long as its underlying hash, so one size serves both modes: 48 for
        // ALG_SHA384, for example. With an unknown id the constructor returns earlier and the size
        // stays 0.
        size_ = (size_t)EVP_MD_get_size(md);
        if (id & ALG_KEYED) {
            mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
            mctx_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
            // HMAC is fetched without a hash, which is named through this parameter list. The
            // length 0 tells OpenSSL to measure the string itself, and the end marker is required
            // because the list carries no count.
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(EVP_MD_get0_name(md)), 0),
                OSSL_PARAM_construct_end()};
            if (!mctx_ || EVP_MAC_init(mctx_, static_cast<const unsigned char *>(key), keyLength, params) != 1) {
                QLOG(DBG_ERROR, "crypto::MsgDigestImpl: HMAC init failed\n");
                DebugPrintCryptoErrorMsg("crypto::MsgDigestImpl");
                // mctx_ is reset to null after the free, both to mark the object unusable for
                // Update and Finish and to keep the destructor from freeing it twice.
                EVP_MAC_CTX_free(mctx_);
                mctx_ = nullptr;
            }
        } else {
            ctx_ = EVP_MD_CTX_new();
            if (!ctx_ || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
                QLOG(DBG_ERROR, "crypto::MsgDigestImpl: EVP_DigestInit_ex failed\n");
                EVP_MD_CTX_free(ctx_);
                ctx_ = nullptr;
            }
        }
    }
    ~MsgDigestImpl() override {
        EVP_MD_CTX_free(ctx_);
        EVP_MAC_CTX_free(mctx_);
        EVP_MAC_free(mac_);
    }
    size_t GetSize() const override { return size_; }
    int Update(const void *data, size_t length) override {
        if (mctx_)
            return EVP_MAC_update(mctx_, static_cast<const unsigned char *>(data), length) == 1 ? 0 : -1;
        if (ctx_)
            return EVP_DigestUpdate(ctx_, data, length) == 1 ? 0 : -1;
        return -1;
    }
    // Ends the computation. The context isn't started again afterwards, so another message needs a
    // new MsgDigest.
    int Finish(void *buffer, size_t length) override {
        if (!ctx_ && !mctx_)
            return -1;
        // EVP_DigestFinal_ex takes no buffer length, so this check is what prevents an overrun in
        // the plain case. For SHA-384, a 32-byte buffer gives -18 because 32 < 48. The context is
        // untouched at that point, so the caller can try again with a larger buffer.
        if (length < size_) {
            QLOG(DBG_ERROR, "crypto::MsgDigestImpl::Finish: Buffer is too small (%lu < %lu)\n", (unsigned long)length,
                 (unsigned long)size_);
            return -18;
        }
        if (mctx_) {
            size_t n = 0;
            return EVP_MAC_final(mctx_, static_cast<unsigned char *>(buffer), &n, length) == 1 ? 0 : -1;
        }
        unsigned int n = 0;
        return EVP_DigestFinal_ex(ctx_, static_cast<unsigned char *>(buffer), &n) == 1 ? 0 : -1;
    }

private:
    EVP_MD_CTX *ctx_ = nullptr;
    EVP_MAC *mac_ = nullptr;
    EVP_MAC_CTX *mctx_ = nullptr;
    size_t size_ = 0;
};
} // namespace

MsgDigest::MsgDigest(uint32_t id, const void *key, size_t keyLength) : m_pImpl(new MsgDigestImpl(id, key, keyLength)) {}
MsgDigest::~MsgDigest() { delete m_pImpl; }
size_t MsgDigest::GetSize() const { return m_pImpl->GetSize(); }
int MsgDigest::Update(const void *data, size_t length) { return m_pImpl->Update(data, length); }
int MsgDigest::Finish(void *buffer, size_t length) { return m_pImpl->Finish(buffer, length); }

// One-shot form for data that is all in memory. Setup errors of the digest object surface as -1
// from Update. A longer output buffer is allowed, and the bytes past the digest are left alone,
// which DeriveKey_Velk uses.
int _CreateMsgDigest(uint32_t id, const void *data, size_t length, void *output, size_t outputLength, const void *key,
                     size_t keyLength) {
    TraceScope trace("crypto::_CreateMsgDigest");
    if (!s_ready)
        return -1;
    MsgDigest d(id, key, keyLength);
    if (d.Update(data, length))
        return -1;
    return d.Finish(output, outputLength);
}

// Symmetric keys.

class SymmetricKey::ImplBase {
public:
    virtual ~ImplBase() {}
    virtual int SetIdentifier(uint32_t id) = 0;
    virtual uint32_t GetIdentifier() const = 0;
    virtual size_t GetKeySize() const = 0;
    virtual int Generate() = 0;
    virtual int SetKeyBytes(const void *bytes, size_t length) = 0;
    virtual int ExportKeyBytes(void *bytes, size_t length) const = 0;
    virtual const uint8_t *KeyBytes() const = 0;
    virtual int NotSupported() { return -4; }
};

namespace {
// Keeps the key bytes inside the object, with the usable length derived from the identifier. The
// array is 32 bytes whatever that length is, so KeyBytes can be handed to a cipher that reads 32.
class SymmetricKeyImpl final : public SymmetricKey::ImplBase {
public:
    SymmetricKeyImpl(uint32_t id, bool keep) {
        if (!keep)
            std::memset(key_, 0, sizeof key_);
        SetIdentifier(id);
    }
    ~SymmetricKeyImpl() override { wipe(key_, sizeof key_, 0); }
    int SetIdentifier(uint32_t id) override {
        id_ = id;
        // Bits 16 and up of the id hold the key length in bits. Shifting by 19 drops the lower 16
        // bits and divides by 8 in one go: 0x01000200 >> 19 is 32 bytes, from 256 bits. The cap
        // keeps size_ within key_, which the copies below depend on. Bytes already stored are not
        // touched.
        size_ = std::min<size_t>(id >> 19, sizeof key_);
        return 0;
    }
    uint32_t GetIdentifier() const override { return id_; }
    size_t GetKeySize() const override { return size_; }
    int Generate() override { return GenerateRandomBytes(key_, size_); }
    int SetKeyBytes(const void *bytes, size_t length) override {
        // Too short an input is refused before anything is copied, so the old key survives. A
        // longer one is accepted, and its first size_ bytes are used.
        if (length < size_)
            return -17;
        std::memcpy(key_, bytes, size_);
        return 0;
    }
    int ExportKeyBytes(void *bytes, size_t length) const override {
        // The caller's buffer must hold the full key; no partial export takes place.
        if (length < size_)
            return -18;
        std::memcpy(bytes, key_, size_);
        return 0;
    }
    // Points into this object, so the pointer is good only while the key exists, and its contents
    // follow later SetKeyBytes or Generate calls.
    const uint8_t *KeyBytes() const override { return key_; }

private:
    uint32_t id_ = 0;
    uint8_t key_[32];
    size_t size_ = 0;
};
} // namespace

SymmetricKey::SymmetricKey(uint32_t id, bool keepBytes) : m_pImpl(new SymmetricKeyImpl(id, keepBytes)) {}
SymmetricKey::~SymmetricKey() { delete m_pImpl; }
int SymmetricKey::SetIdentifier(uint32_t id) { return m_pImpl->SetIdentifier(id); }
uint32_t SymmetricKey::GetIdentifier() const { return m_pImpl->GetIdentifier(); }
size_t SymmetricKey::GetKeySize() const { return m_pImpl->GetKeySize(); }
int SymmetricKey::Generate() { return m_pImpl->Generate(); }
int SymmetricKey::SetKeyBytes(const void *b, size_t n) { return m_pImpl->SetKeyBytes(b, n); }
int SymmetricKey::ExportKeyBytes(void *b, size_t n) const { return m_pImpl->ExportKeyBytes(b, n); }
const uint8_t *SymmetricKey::KeyBytes() const { return m_pImpl->KeyBytes(); }

// Symmetric ciphers.

class SymmetricCipher::ImplBase {
public:
    virtual ~ImplBase() {}
    virtual int SetKey(const SymmetricKey &key) = 0;
    virtual int Operation(bool encrypt, bool gcm, const void *in, size_t inLength, void *out, size_t *outLength,
                          const void *iv, size_t ivLength, void *tag, size_t tagLength) = 0;
    virtual bool IsGcm() const = 0;
};

namespace {
// Runs AES-256 in GCM or CBC mode, each Operation being a complete message. The context is reused
// between messages, so one object can't serve two threads at once.
class SymmetricCipherImpl : public SymmetricCipher::ImplBase {
public:
    ~SymmetricCipherImpl() override { EVP_CIPHER_CTX_free(ctx_); }
    int SetKey(const SymmetricKey &key) override {
        EVP_CIPHER_CTX_free(ctx_);
        // Stores a pointer, not a copy: the SymmetricKey must outlive the cipher's use of it. New
        // bytes put into that key apply to the next Operation, but the mode below is read just
        // once, so a changed identifier needs another SetKey.
        key_ = &key;
        // The second-lowest byte of the id selects the mode. For 0x01000200, shifting by 8 gives
        // 0x010002 and the mask leaves 2, so GCM is on; other values mean CBC.
        gcm_ = ((key.GetIdentifier() >> 8) & 0xFF) == 2;
        ctx_ = EVP_CIPHER_CTX_new();
        return ctx_ ? 0 : -1;
    }
    bool IsGcm() const override { return gcm_; }
    int Operation(bool encrypt, bool gcm, const void *in, size_t inLength, void *out, size_t *outLength, const void *iv,
                  size_t ivLength, void *tag, size_t tagLength) override {
        if (!key_ || !ctx_)
            return -20;
        // Keeps a GCM key out of the plain calls and a CBC key out of the authenticated ones, so a
        // caller can't drop the tag by picking the wrong method.
        if (gcm != gcm_)
            return -4;
        auto failed = [&](const char *what, int rc) {
            QLOG(DBG_ERROR, "crypto::SymmetricCipherImpl: %s failed\n", what);
            DebugPrintCryptoErrorMsg("crypto::SymmetricCipherImpl");
            return rc;
        };
        const EVP_CIPHER *c = gcm ? EVP_aes_256_gcm() : EVP_aes_256_cbc();
        // Initialisation takes two steps because GCM's IV length has to be set after the cipher is
        // chosen and before the IV is loaded. A single call would load the IV under the default
        // length. CBC has a fixed 16-byte IV and doesn't look at ivLength.
        if (EVP_CipherInit_ex(ctx_, c, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
            (gcm && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, (int)ivLength, nullptr) != 1))
            return failed("EVP_CipherInit_ex[1]", -1);
        // A null cipher argument means the one chosen above is kept; this step adds the key and
        // IV.
        if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, key_->KeyBytes(), static_cast<const unsigned char *>(iv),
                              encrypt ? 1 : 0) != 1)
            return failed("EVP_CipherInit_ex[2]", -1);
        int n = 0;
        if (EVP_CipherUpdate(ctx_, static_cast<unsigned char *>(out), &n, static_cast<const unsigned char *>(in),
                             (int)inLength) != 1)
            return failed("EVP_CipherUpdate", -1);
        size_t total = (size_t)n;
        // When decrypting, the expected tag has to be in place before EVP_CipherFinal_ex, since
        // that call does the comparison.
        if (gcm && !encrypt && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, (int)tagLength, tag) != 1)
            return failed("EVP_CTRL_GCM_SET_TAG", -1);
        // CBC padding is left at OpenSSL's default, so encryption can write up to 16 bytes more
        // than it was given: 20 bytes become 32, and 16 also become 32. In GCM decryption a
        // failure here gives -21. Plaintext has already been written to `out` by then and must be
        // discarded.
        if (EVP_CipherFinal_ex(ctx_, static_cast<unsigned char *>(out) + total, &n) != 1)
            return failed("EVP_CipherFinal_ex", gcm && !encrypt ? -21 : -1);
        total += (size_t)n;
        // When encrypting, the tag exists only after the final step, so it is fetched here.
        if (gcm && encrypt && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, (int)tagLength, tag) != 1)
            return failed("EVP_CTRL_GCM_GET_TAG", -1);
        // Written on success only; after an error the caller's old value still stands.
        if (outLength)
            *outLength = total;
        return 0;
    }

private:
    const SymmetricKey *key_ = nullptr;
    bool gcm_ = false;
    EVP_CIPHER_CTX *ctx_ = nullptr;
};
} // namespace

SymmetricCipher::SymmetricCipher() : m_pImpl(new SymmetricCipherImpl()) {}
SymmetricCipher::~SymmetricCipher() { delete m_pImpl; }
int SymmetricCipher::SetKey(const SymmetricKey &key) {
    TraceScope trace("crypto::SymmetricCipher::SetKey");
    return m_pImpl->SetKey(key);
}
int SymmetricCipher::Encrypt(const void *in, size_t n, void *out, size_t *outLength, const void *iv, size_t ivLength) {
    return m_pImpl->Operation(true, false, in, n, out, outLength, iv, ivLength, nullptr, 0);
}
int SymmetricCipher::EncryptAuthenticated(const void *in, size_t n, void *out, size_t *outLength, const void *iv,
                                          size_t ivLength, void *tag, size_t tagLength) {
    return m_pImpl->Operation(true, true, in, n, out, outLength, iv, ivLength, tag, tagLength);
}
int SymmetricCipher::Decrypt(const void *in, size_t n, void *out, size_t *outLength, const void *iv, size_t ivLength) {
    return m_pImpl->Operation(false, false, in, n, out, outLength, iv, ivLength, nullptr, 0);
}
int SymmetricCipher::DecryptAuthenticated(const void *in, size_t n, void *out, size_t *outLength, const void *iv,
                                          size_t ivLength, const void *tag, size_t tagLength) {
    // The cast is needed because Operation has one tag parameter for both directions. On this path
    // the tag is only read.
    return m_pImpl->Operation(false, true, in, n, out, outLength, iv, ivLength, const_cast<void *>(tag), tagLength);
}

// Key derivation.

namespace {
// Derives a 32-byte key in two stages: a SHA-384 of the secret becomes the HMAC key, and an
// HMAC-SHA-512 over a fixed block gives the output. Both sides must build the same block, so
// changing one byte of it yields a different key.
int DeriveKey_Velk(const void *secret, size_t length, uint8_t *output, size_t outputLength) {
    if (outputLength != 32)
        return -17;
    uint8_t k[64];
    // SHA-384 fills 48 of the 64 bytes, yet all 64 are passed as the HMAC key below. The last 16
    // must therefore be zero, not leftover stack contents.
    std::memset(k, 0, sizeof k);
    int rc = _CreateMsgDigest(ALG_SHA384, secret, length, k, sizeof k);
    // The layout is a 4-byte little-endian counter of 1, an 8-byte label, a zero separator, 14
    // bytes of context and a 4-byte output length: 4 + 8 + 1 + 14 + 4 = 31.
    uint8_t block[31];
    block[0] = 1;
    block[1] = block[2] = block[3] = 0;
    std::memcpy(block + 4, vosk_const::kKdfLabel, 8);
    block[12] = 0;
    std::memcpy(block + 13, vosk_const::kKdfContext, 14);
    block[27] = 0x00;
    block[28] = 0x02; // 512 bits, little-endian
    block[29] = block[30] = 0;
    uint8_t h[64];
    if (!rc)
        rc = _CreateMsgDigest(ALG_SHA512 | ALG_KEYED, block, sizeof block, h, sizeof h, k, sizeof k);
    // The first half of the 64-byte HMAC is the key. One block already covers the 32 bytes wanted,
    // so the counter never advances.
    if (!rc)
        std::memcpy(output, h, 32);
    // The wipes run on the error path too, which is why the steps above are chained through rc
    // instead of returning early.
    wipe(k, sizeof k, 0xFF);
    wipe(h, sizeof h, 0xFF);
    wipe(block, sizeof block, 0xFF);
    return rc;
}
} // namespace

// Works on a local buffer and stores the result in `key` only on success, so a failed derivation
// leaves the old key bytes in place. The key's identifier must be set beforehand, as it decides
// how many bytes are derived.
int DeriveKey(uint32_t method, const void *secret, size_t length, SymmetricKey &key) {
    TraceScope trace("crypto::DeriveKey");
    const size_t n = key.GetKeySize();
    if (n > 32)
        return -17;
    uint8_t work[32];
    std::memset(work, 0, sizeof work);
    int rc;
    if (method == DERIVE_DIRECT) {
        // Uses the secret itself without hashing. A longer secret is cut to the key size and a
        // shorter one is filled up with zeros from the memset: 16 secret bytes in a 32-byte key
        // leave the last 16 at zero.
        std::memcpy(work, secret, std::min(length, n));
        rc = 0;
    } else if (method == DERIVE_CHANNEL) {
        // Succeeds for 32-byte keys alone; another size gives -17. It also needs Initialize to
        // have run, because it goes through _CreateMsgDigest.
        rc = DeriveKey_Velk(secret, length, work, n);
    } else {
        rc = -19;
    }
    if (!rc)
        rc = key.SetKeyBytes(work, n);
    wipe(work, sizeof work, 0xFF);
    return rc;
}

// ECDH.

class ECDH::ImplBase {
public:
    virtual ~ImplBase() {}
    virtual int SetCurve(uint32_t id) = 0;
    virtual int GenerateKeyPair() = 0;
    virtual int NotSupported4() { return -4; }
    virtual int Constant5() { return 129; }
    virtual int ExportOurPublicKey(void *buffer, size_t *length) = 0;
    virtual int NotSupported7() { return -4; }
    virtual int ImportPeerPublicKey(const void *bytes, size_t length) = 0;
    virtual int ComputeSharedSecret() = 0;
    virtual int DeriveKey(uint32_t method, SymmetricKey &key) = 0;
};

namespace {
// Holds one key exchange. The order is SetCurve, then GenerateKeyPair and ImportPeerPublicKey in
// either order, then ComputeSharedSecret and DeriveKey. Neither key can be replaced once set, so a
// new exchange needs a new object.
class ECDHImpl : public ECDH::ImplBase {
public:
    ~ECDHImpl() override {
        EVP_PKEY_free(ours_);
        EVP_PKEY_free(peer_);
        wipe(secret_, sizeof secret_, 0xFF);
    }
    int SetCurve(uint32_t id) override {
        if (id != ALG_ECDH_P384)
            return -1;
        // Serves below as the mark that a curve was chosen. The OpenSSL calls go by the name
        // "P-384", not by this number.
        nid_ = 715;
        return 0;
    }
    int GenerateKeyPair() override {
        if (!nid_ || ours_)
            return -20;
        ours_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
        if (!ours_) {
            DebugPrintCryptoErrorMsg("crypto::ECDH::GenerateKeyPair");
            return -1;
        }
        return 0;
    }
    int ExportOurPublicKey(void *buffer, size_t *length) override {
        if (!ours_)
            return -20;
        size_t n = 0;
        // With a null buffer the call reports just the size. An uncompressed P-384 point takes 1 +
        // 48 + 48 = 97 bytes, so a *length of 96 gives -18, while 97 or more succeeds and is set
        // to 97. On -18 *length is not updated, so the needed size isn't reported back.
        if (EVP_PKEY_get_octet_string_param(ours_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &n) != 1)
            return -1;
        if (!length || *length < n)
            return -18;
        if (EVP_PKEY_get_octet_string_param(ours_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                            static_cast<unsigned char *>(buffer), *length, &n) != 1)
            return -1;
        *length = n;
        return 0;
    }
    int ImportPeerPublicKey(const void *bytes, size_t length) override {
        if (!nid_ || peer_)
            return -20;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        // OSSL_PARAM has no const variant, hence the casts; the import only reads these buffers.
        // The peer's key is the encoded point, in the form that ExportOurPublicKey produces.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>("P-384"), 0),
            OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<void *>(bytes), length),
            OSSL_PARAM_construct_end()};
        EVP_PKEY *peer = nullptr;
        const bool ok =
            ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &peer, EVP_PKEY_PUBLIC_KEY, params) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::ECDH::ImportPeerPublicKey");
            return -1;
        }
        // Assigned only after a successful import, so a rejected key leaves peer_ empty and
        // another one can be tried.
        peer_ = peer;
        return 0;
    }
    int ComputeSharedSecret() override {
        if (!ours_ || !peer_)
            return -20;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(ours_, nullptr);
        size_t n = 0;
        // The final call with a null buffer asks for the secret's length, so it can be compared
        // with secret_ before anything is written. For P-384 that is 48 bytes, well within 128.
        bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer_) == 1 &&
                  EVP_PKEY_derive(ctx, nullptr, &n) == 1;
        if (ok && n > sizeof secret_) {
            EVP_PKEY_CTX_free(ctx);
            secretLength_ = 0;
            return -1;
        }
        ok = ok && EVP_PKEY_derive(ctx, secret_, &n) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::ECDH::ComputeSharedSecret");
            // A length of 0 stands for "no secret", so DeriveKey answers -20 after a failed
            // computation instead of using whatever secret_ holds.
            secretLength_ = 0;
            return -1;
        }
        secretLength_ = n;
        return 0;
    }
    int DeriveKey(uint32_t method, SymmetricKey &key) override {
        if (!secretLength_)
            return -20;
        // The namespace qualifier picks the free function; without it the name would find this
        // class's own member, whose parameters differ.
        return crypto::DeriveKey(method, secret_, (size_t)secretLength_, key);
    }

private:
    EVP_PKEY *ours_ = nullptr, *peer_ = nullptr;
    int nid_ = 0;
    uint8_t secret_[128] = {};
    uint64_t secretLength_ = 0;
};
} // namespace

ECDH::ECDH() : m_pImpl(new ECDHImpl()) {}
ECDH::~ECDH() { delete m_pImpl; }
int ECDH::SetCurve(uint32_t id) {
    TraceScope trace("crypto::ECDH::SetCurve");
    return m_pImpl->SetCurve(id);
}
int ECDH::GenerateKeyPair() {
    TraceScope trace("crypto::ECDH::GenerateKeyPair");
    return m_pImpl->GenerateKeyPair();
}
int ECDH::ExportOurPublicKey(void *b, size_t *n) {
    TraceScope trace("crypto::ECDH::ExportOurPublicKey");
    return m_pImpl->ExportOurPublicKey(b, n);
}
int ECDH::ImportPeerPublicKey(const void *b, size_t n) {
    TraceScope trace("crypto::ECDH::ImportPeerPublicKey");
    return m_pImpl->ImportPeerPublicKey(b, n);
}
int ECDH::ComputeSharedSecret() {
    TraceScope trace("crypto::ECDH::ComputeSharedSecret");
    return m_pImpl->ComputeSharedSecret();
}
int ECDH::DeriveKey(uint32_t method, SymmetricKey &key) {
    TraceScope trace("crypto::ECDH::DeriveKey");
    return m_pImpl->DeriveKey(method, key);
}

// Certificates and keys.

class PublicKeyContext::ImplBase {
public:
    virtual ~ImplBase() {}
    virtual int ImportCertificate(const void *bytes, size_t length, int encoding) = 0;
    virtual int ImportPFX(const void *bytes, size_t length, const char *password, int encoding) = 0;
    virtual int ImportPrivateKey(const void *bytes, size_t length, const char *password, int encoding) = 0;
    virtual bool HasCertificate() const = 0;
    virtual bool HasPublicKey() const = 0;
    virtual bool HasPrivateKey() const = 0;
    virtual uint32_t GetPublicKeyIdentifier() const = 0;
    virtual int GetSignatureAlgorithm(int *kind, uint32_t *digest) const = 0;
    virtual int ExportCertificate(void *buffer, size_t *length, int encoding) const = 0;
    virtual void *Certificate() const = 0;
    virtual void *PrivateKey() const = 0;
    virtual bool IsSelfSigned() const = 0;
    virtual bool IsDefaultCertificate() const = 0;
    virtual int ValidateCertificate() const = 0;
    virtual int Encrypt(const void *in, size_t n, void *out, size_t *outLength) const = 0;
    virtual int Decrypt(const void *in, size_t n, void *out, size_t *outLength) const = 0;
    virtual size_t GetSignatureSize() const = 0;
    virtual int SignMsgDigest(uint32_t alg, const void *d, size_t dl, void *sig, size_t *sl) const = 0;
    virtual int VerifyMsgDigest(uint32_t alg, const void *d, size_t dl, const void *sig, size_t sl) const = 0;
};

namespace {

// An explicit encoding is returned unchecked. Detection looks for the PEM opening at the very
// first byte, so PEM text with anything in front of it is taken for DER. The length test keeps
// memcmp from reading past a short input.
int CheckEncoding(const void *bytes, size_t length, int encoding) {
    if (encoding != ENCODING_DETECT)
        return encoding;
    return length >= 10 && std::memcmp(bytes, "-----BEGIN", 10) == 0 ? ENCODING_PEM : ENCODING_DER;
}

std::string nameText(X509_NAME *name) {
    BIO *b = BIO_new(BIO_s_mem());
    if (!b)
        return std::string();
    std::string out;
    // The flags fix the exact spelling of the name. GetCertificateType compares this text with
    // kDefaultCertIssuer, so another format would change which certificates match.
    if (X509_NAME_print_ex(b, name, 0, 0x2031F) >= 0) {
        char *p = nullptr;
        const long n = BIO_get_mem_data(b, &p);
        // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is
        // freed. An empty result stands for failure as well as for an empty name.
        out.assign(p, (size_t)n);
    }
    BIO_free(b);
    return out;
}

// Owns one certificate, its public key and optionally the matching private key. public_ and id_
// are set together by ProcessCertificate once the key type is recognised, and the signature and
// RSA methods return -20 when the key they need is absent.
class PublicKeyImpl : public PublicKeyContext::ImplBase {
public:
    ~PublicKeyImpl() override {
        EVP_PKEY_free(private_);
        EVP_PKEY_free(public_);
        X509_free(cert_);
    }
    int ImportCertificate(const void *bytes, size_t length, int encoding) override {
        if (cert_)
            return -20;
        X509 *x = nullptr;
        if (CheckEncoding(bytes, length, encoding) == ENCODING_PEM) {
            BIO *b = BIO_new_mem_buf(bytes, (int)length);
            x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
            BIO_free(b);
        } else {
            // d2i_X509 moves the pointer it is given past the parsed data, so it gets a local one.
            const unsigned char *p = static_cast<const unsigned char *>(bytes);
            x = d2i_X509(nullptr, &p, (long)length);
        }
        if (!x) {
            QLOG(DBG_ERROR, "crypto::ImportCertificate: X509 parse failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportCertificate");
            return -3;
        }
        // Stored first because ProcessCertificate reads cert_. If that step then reports an error,
        // the certificate stays in the object without a public key, and a further import answers
        // -20.
        cert_ = x;
        return ProcessCertificate();
    }
    int ImportPFX(const void *bytes, size_t length, const char *password, int encoding) override {
        if (cert_ || public_ || private_)
            return -20;
        if (CheckEncoding(bytes, length, encoding) != ENCODING_DER)
            return -3;
        BIO *b = BIO_new_mem_buf(bytes, (int)length);
        PKCS12 *p12 = b ? d2i_PKCS12_bio(b, nullptr) : nullptr;
        BIO_free(b);
        if (!p12) {
            QLOG(DBG_ERROR, "crypto::ImportPFX: d2i_PKCS12_bio failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPFX");
            return -3;
        }
        EVP_PKEY *key = nullptr;
        X509 *x = nullptr;
        // The null last argument means that additional certificates in the container are not
        // collected. A container without a private key leaves `key` null; the import can still
        // succeed, and HasPrivateKey is then false.
        const int ok = PKCS12_parse(p12, password, &key, &x, nullptr);
        PKCS12_free(p12);
        if (ok != 1) {
            QLOG(DBG_ERROR, "crypto::ImportPFX: PKCS12_parse failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPFX");
            return -3;
        }
        if (!x) {
            // The key may have been parsed even though no certificate was, and nothing owns it
            // yet, so it is freed before returning.
            EVP_PKEY_free(key);
            QLOG(DBG_ERROR, "crypto::ImportPFX: No certificate found\n");
            return -3;
        }
        cert_ = x;
        private_ = key;
        return ProcessCertificate();
    }
    int ImportPrivateKey(const void *bytes, size_t length, const char *password, int encoding) override {
        // A certificate has to be imported first, since the key is checked against it below. A
        // private key already present, for instance from ImportPFX, is not replaced.
        if (!public_ || private_)
            return -20;
        BIO *b = BIO_new_mem_buf(bytes, (int)length);
        EVP_PKEY *key = nullptr;
        if (b) {
            if (CheckEncoding(bytes, length, encoding) == ENCODING_PEM)
                key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, const_cast<char *>(password));
            else
                key = d2i_PKCS8PrivateKey_bio(b, nullptr, nullptr, const_cast<char *>(password));
        }
        BIO_free(b);
        if (!key) {
            QLOG(DBG_ERROR, "crypto::ImportPrivateKey: PKCS #8 import failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPrivateKey");
            return -3;
        }
        if (X509_check_private_key(cert_, key) != 1) {
            EVP_PKEY_free(key);
            QLOG(DBG_ERROR, "crypto::ImportPrivateKey: Private key doesn't match certificate\n");
            // The mismatch has just been logged in plain words, so OpenSSL's own entry is dropped
            // rather than left for a later, unrelated message.
            ERR_clear_error();
            return -3;
        }
        private_ = key;
        return 0;
    }
    bool HasCertificate() const override { return cert_ != nullptr; }
    bool HasPublicKey() const override { return public_ != nullptr; }
    bool HasPrivateKey() const override { return private_ != nullptr; }
    uint32_t GetPublicKeyIdentifier() const override { return id_; }
    // Reports how the issuer signed the certificate, which is separate from the certificate's own
    // key type. Either output may be null. Without a certificate the result is -1 and both outputs
    // are set to 0.
    int GetSignatureAlgorithm(int *kind, uint32_t *digest) const override {
        int k = 0;
        uint32_t d = 0;
        int rc = 0;
        if (!cert_) {
            rc = -1;
        } else {
            // The cases are OpenSSL's numeric algorithm ids; 795, for example, gives kind 7 with
            // ALG_SHA384. An id not listed still returns 0 with kind 0, so callers must look at
            // the kind and not just the return code.
            switch (X509_get_signature_nid(cert_)) {
            case 8:
                k = 4;
                d = ALG_MD5;
                break;
            case 65:
                k = 4;
                d = ALG_SHA1;
                break;
            case 668:
                k = 4;
                d = ALG_SHA256;
                break;
            case 669:
                k = 4;
                d = ALG_SHA384;
                break;
            case 670:
                k = 4;
                d = ALG_SHA512;
                break;
            case 416:
                k = 7;
                d = ALG_SHA1;
                break;
            case 794:
                k = 7;
                d = ALG_SHA256;
                break;
            case 795:
                k = 7;
                d = ALG_SHA384;
                break;
            case 796:
                k = 7;
                d = ALG_SHA512;
                break;
            case 912:
                k = 260;
                d = 0;
                break;
            default:
                break;
            }
        }
        if (kind)
            *kind = k;
        if (digest)
            *digest = d;
        return rc;
    }
    int ExportCertificate(void *buffer, size_t *length, int encoding) const override {
        if (encoding != ENCODING_DER)
            return -3;
        if (!cert_)
            return -1;
        // The null output asks for the encoded size, so a short buffer can be refused with -17
        // before the second call writes. That call moves its pointer forward, hence the local p.
        const int n = i2d_X509(cert_, nullptr);
        if (n <= 0)
            return -1;
        if (!length || *length < (size_t)n)
            return -17;
        unsigned char *p = static_cast<unsigned char *>(buffer);
        i2d_X509(cert_, &p);
        *length = (size_t)n;
        return 0;
    }
    void *Certificate() const override { return cert_; }
    void *PrivateKey() const override { return private_; }
    bool IsSelfSigned() const override { return selfSigned_; }
    bool IsDefaultCertificate() const override { return default_; }
    // Returns 0 when trusted, -26 for the default certificate, -25 for a self-signed one and -27
    // when no chain is found. The default test comes first, so a certificate that is both reports
    // -26. A self-signed certificate never reaches the trust store here. With no certificate at
    // all both flags are false and the result is -27.
    int ValidateCertificate() const override {
        if (default_)
            return -26;
        if (selfSigned_)
            return -25;
        return verifiesInTrustStore(cert_, true, "crypto::ValidateCertificate") ? 0 : -27;
    }
    int Encrypt(const void *in, size_t n, void *out, size_t *outLength) const override {
        return rsaOperation(true, public_, in, n, out, outLength);
    }
    int Decrypt(const void *in, size_t n, void *out, size_t *outLength) const override {
        return rsaOperation(false, private_, in, n, out, outLength);
    }
    size_t GetSignatureSize() const override { return public_ ? (size_t)EVP_PKEY_get_size(public_) : 0; }
    // `sl` is the buffer's capacity on entry and the signature's length on return;
    // GetSignatureSize gives a sufficient capacity. `d` is the finished digest, not the message,
    // and for RSA its length must fit `alg`.
    int SignMsgDigest(uint32_t alg, const void *d, size_t dl, void *sig, size_t *sl) const override {
        if (!private_)
            return -20;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(private_, nullptr);
        bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && setRsa(ctx, private_, alg);
        ok = ok &&
             EVP_PKEY_sign(ctx, static_cast<unsigned char *>(sig), sl, static_cast<const unsigned char *>(d), dl) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::SignMsgDigest");
            return -1;
        }
        return 0;
    }
    int VerifyMsgDigest(uint32_t alg, const void *d, size_t dl, const void *sig, size_t sl) const override {
        if (!public_)
            return -20;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(public_, nullptr);
        bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 && setRsa(ctx, public_, alg);
        // OpenSSL returns 1 for a match, 0 for a mismatch and a negative value for other errors.
        // Comparing with 1 turns the last two into -22, so an error can't pass as a valid
        // signature.
        ok = ok && EVP_PKEY_verify(ctx, static_cast<const unsigned char *>(sig), sl,
                                   static_cast<const unsigned char *>(d), dl) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::VerifyMsgDigest");
            return -22;
        }
        return 0;
    }

private:
    static bool setRsa(EVP_PKEY_CTX *ctx, EVP_PKEY *key, uint32_t alg) {
        // Other key types, such as EC, need no extra settings, and `alg` has no effect on them.
        // For RSA an unknown digest id makes the whole operation fail. The settings apply to an
        // initialised context, so the init call must come first.
        if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
            return true;
        const EVP_MD *md = GetMsgDigestType(alg);
        return EVP_PKEY_CTX_set_rsa_padding(ctx, 1) == 1 && md && EVP_PKEY_CTX_set_signature_md(ctx, md) == 1;
    }
    // Shared by both directions: encryption takes the public key, decryption the private one.
    // Padding stays at OpenSSL's PKCS #1 default, which costs 11 bytes, so a 2048-bit key encrypts
    // at most 256 - 11 = 245 bytes. *outLength is the capacity on entry and the result's length on
    // return.
    int rsaOperation(bool encrypt, EVP_PKEY *key, const void *in, size_t n, void *out, size_t *outLength) const {
        if (!key)
            return -20;
        if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
            return -4;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
        bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1;
        ok = ok && (encrypt ? EVP_PKEY_encrypt(ctx, static_cast<unsigned char *>(out), outLength,
                                               static_cast<const unsigned char *>(in), n)
                            : EVP_PKEY_decrypt(ctx, static_cast<unsigned char *>(out), outLength,
                                               static_cast<const unsigned char *>(in), n)) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) {
            DebugPrintCryptoErrorMsg(encrypt ? "crypto::Encrypt" : "crypto::Decrypt");
            return -1;
        }
        return 0;
    }
    int ProcessCertificate() {
        // Returns a reference the caller owns. It passes to public_ on success and is freed when
        // the key type is refused.
        EVP_PKEY *pub = X509_get_pubkey(cert_);
        if (!pub)
            return -3;
        uint32_t id = 0;
        if (EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA) {
            // The size is in bytes, so 256 means 2048 bits. Lengths outside the three cases, such
            // as 384 bytes for a 3072-bit key, keep id at 0 and end in -19.
            switch (EVP_PKEY_get_size(pub)) {
            case 256:
                id = ALG_RSA2048;
                break;
            case 512:
                id = ALG_RSA4096;
                break;
            case 128:
                id = ALG_RSA1024;
                break;
            default:
                break;
            }
        } else if (EVP_PKEY_get_base_id(pub) == EVP_PKEY_EC) {
            char group[64] = {};
            size_t gl = 0;
            if (EVP_PKEY_get_utf8_string_param(pub, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &gl) == 1 &&
                (std::strcmp(group, "secp384r1") == 0 || std::strcmp(group, "P-384") == 0))
                id = ALG_ECDSA_P384;
        }
        if (!id) {
            EVP_PKEY_free(pub);
            QLOG(DBG_ERROR, "crypto::ProcessCertificate: Unknown public key type\n");
            return -19;
        }
        public_ = pub;
        id_ = id;
        GetCertificateType();
        return 0;
    }
    // Sets the two flags that ValidateCertificate tests before it builds a trust store. The names
    // belong to the certificate and must not be freed here.
    void GetCertificateType() {
        const std::string subject = nameText(X509_get_subject_name(cert_));
        const std::string issuer = nameText(X509_get_issuer_name(cert_));
        if (subject.empty())
            QLOG(DBG_ERROR, "crypto::PublicKeyImpl: Can't get certificate Subject\n");
        else
            QLOG(DBG_SPEW, "crypto::PublicKeyImpl: Subject: %.*s\n", (int)subject.size(), subject.c_str());
        if (issuer.empty())
            QLOG(DBG_ERROR, "crypto::PublicKeyImpl: Can't get certificate Issuer\n");
        else
            QLOG(DBG_SPEW, "crypto::PublicKeyImpl: Issuer:  %.*s\n", (int)issuer.size(), issuer.c_str());
        // Compares the printed names; the signature isn't checked at this point. The empty test
        // keeps two names that could not be read from counting as equal.
        if (!subject.empty() && subject == issuer) {
            selfSigned_ = true;
            QLOG(DBG_SPEW, "crypto::PublicKeyImpl: Self-signed certificate\n");
        }
        if (issuer == vosk_const::kDefaultCertIssuer) {
            default_ = true;
            QLOG(DBG_SPEW, "crypto::PublicKeyImpl: Default Zuv certificate\n");
        }
    }

    X509 *cert_ = nullptr;
    bool selfSigned_ = false, default_ = false;
    uint32_t id_ = 0;
    EVP_PKEY *public_ = nullptr;
    EVP_PKEY *private_ = nullptr;
};

} // namespace

PublicKeyContext::PublicKeyContext() : m_pImpl(new PublicKeyImpl()) {}
PublicKeyContext::~PublicKeyContext() { delete m_pImpl; }
int PublicKeyContext::ImportCertificate(const void *b, size_t n, int e) {
    TraceScope trace("crypto::ImportCertificate");
    return m_pImpl->ImportCertificate(b, n, e);
}
int PublicKeyContext::ImportPFX(const void *b, size_t n, const char *p, int e) {
    TraceScope trace("crypto::ImportPFX");

    return m_pImpl->ImportPFX(b, n, p, e);
}
int PublicKeyContext::ImportPrivateKey(const void *b, size_t n, const char *p, int e) {
    TraceScope trace("crypto::ImportPrivateKey");

    return m_pImpl->ImportPrivateKey(b, n, p, e);
}
bool PublicKeyContext::HasCertificate() const { return m_pImpl->HasCertificate(); }
bool PublicKeyContext::HasPublicKey() const { return m_pImpl->HasPublicKey(); }
bool PublicKeyContext::HasPrivateKey() const { return m_pImpl->HasPrivateKey(); }
uint32_t PublicKeyContext::GetPublicKeyIdentifier() const { return m_pImpl->GetPublicKeyIdentifier(); }
int PublicKeyContext::GetSignatureAlgorithm(int *k, uint32_t *d) const { return m_pImpl->GetSignatureAlgorithm(k, d); }
int PublicKeyContext::ExportCertificate(void *b, size_t *n, int e) const {
    TraceScope trace("crypto::ExportCertificate");
    return m_pImpl->ExportCertificate(b, n, e);
}
// Lends the X509 object, which stays owned by this context: the caller must not free it or use it
// after the context is gone. GetPrivateKey works the same way.
void *PublicKeyContext::GetCertificate() const { return m_pImpl->Certificate(); }
void *PublicKeyContext::GetPrivateKey() const { return m_pImpl->PrivateKey(); }
bool PublicKeyContext::IsSelfSigned() const { return m_pImpl->IsSelfSigned(); }
bool PublicKeyContext::IsDefaultCertificate() const { return m_pImpl->IsDefaultCertificate(); }
int PublicKeyContext::ValidateCertificate() const {
    TraceScope trace("crypto::ValidateCertificate");
    return m_pImpl->ValidateCertificate();
}
int PublicKeyContext::Encrypt(const void *i, size_t n, void *o, size_t *ol) const {
    TraceScope trace("crypto::Encrypt");

    return m_pImpl->Encrypt(i, n, o, ol);
}
int PublicKeyContext::Decrypt(const void *i, size_t n, void *o, size_t *ol) const {
    TraceScope trace("crypto::Decrypt");

    return m_pImpl->Decrypt(i, n, o, ol);
}
size_t PublicKeyContext::GetSignatureSize() const { return m_pImpl->GetSignatureSize(); }
int PublicKeyContext::SignMsgDigest(uint32_t a, const void *d, size_t dl, void *s, size_t *sl) const {
    TraceScope trace("crypto::SignMsgDigest");

    return m_pImpl->SignMsgDigest(a, d, dl, s, sl);
}
int PublicKeyContext::VerifyMsgDigest(uint32_t a, const void *d, size_t dl, const void *s, size_t sl) const {
    TraceScope trace("crypto::VerifyMsgDigest");

    return m_pImpl->VerifyMsgDigest(a, d, dl, s, sl);
}

bool VerifiesAgainstControllerCa(const PublicKeyContext &certificate) {
    // Passing false leaves out the system's default locations, so just the two controller CA files
    // count. The self-signed and default flags aren't consulted, so unlike in ValidateCertificate
    // a self-signed certificate listed in one of those files can verify. A context without a
    // certificate gives false.
    return verifiesInTrustStore(static_cast<X509 *>(certificate.GetCertificate()), false,
                                "crypto::VerifiesAgainstControllerCa");
}

} // namespace crypto
} // namespace qarnsrv
